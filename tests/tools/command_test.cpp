// The vexlo command: command lines and what they print, run in-process
// against the module the build made (registered in a private store made in
// a temporary folder), and a few through the program itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_test_paths.h"
#include "methods.h"
#include "session.h"
#include "source.h"
#include "vexlo/cli/run.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {
namespace {

namespace fs = std::filesystem;

const std::string kRefusal =
    std::string("警告！不允许从外部提交数据<br><a href='") + kHomeUrl + "'>" + kHomeText + "</a>";

fs::path PathOf(const char8_t* text) { return fs::path(std::u8string(text)); }

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexlo-cli-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A store that does not know vexlo.function: every run registers the
    // built module in a private store of its own below dir_.
    setup_.store = dir_ / "registry";
    setup_.modules = {dir_ / "missing" / "libvexlo.so", PathOf(kModulePath)};
    setup_.scratch = dir_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Outcome Run(const std::vector<std::string>& args) { return RunWith(args, setup_); }

  Outcome RunWith(const std::vector<std::string>& args, const cli::Setup& setup) {
    std::vector<std::u16string> wide;
    for (const std::string& a : args) wide.push_back(FromUtf8(a));
    Outcome o = cli::Run(wide, setup);
    // The private store is gone again; the store looked in was not written.
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_NE(entry.path().filename().string().substr(0, 6), "vexlo-") << entry.path();
    return o;
  }

  std::string Join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " [" + a + "]";
    return text;
  }

  fs::path dir_;
  cli::Setup setup_;
};

struct Case {
  std::vector<std::string> args;
  std::string out;
  int status;
  std::string err;
};

std::string Page(const std::string& output, bool ended) {
  return "output: " + (output.empty() ? std::string("none") : "\"" + output + "\"") +
         (ended ? "\nresponse: ended\n" : "\nresponse: not ended\n");
}

std::string Reads(const std::string& referer, const std::string& server) {
  return "read HTTP_REFERER: \"" + referer + "\"\nread SERVER_NAME: \"" + server + "\"\n";
}

TEST_F(CommandTest, CallsAndTheirOutput) {
  const std::string site = "www.example.com";
  const std::string accepted = "result: Empty\n" + Page("", false);
  const std::string refused = "result: Empty\n" + Page(kRefusal, true);
  // clang-format off
  const Case cases[] = {
      // Literals of each kind reach the methods as the script's values.
      {{"call", "ChkLen", R"("  ab  ")"},           "result: 2 (Integer)\ntxt after: \"ab\" (String)\n", 0, ""},
      {{"call", "ChkLen", R"("张三")"},             "result: 4 (Integer)\ntxt after: \"张三\" (String)\n", 0, ""},
      {{"call", "ChkLen", "Empty"},                 "result: 0 (Integer)\ntxt after: \"\" (String)\n", 0, ""},
      {{"call", "ChkLen", "123"},                   "result: 3 (Integer)\ntxt after: \"123\" (String)\n", 0, ""},
      {{"call", "ChkLen", "Null"},                  "error 94: Invalid use of Null\ntxt after: Null\n", 1, ""},
      {{"call", "chkcn", R"("张三")"},              "result: True (Boolean)\n", 0, ""},
      {{"call", "ChkNum", "-5"},                    "result: False (Boolean)\n", 0, ""},
      {{"call", "ChkNum", "2147483648"},            "result: True (Boolean)\n", 0, ""},
      {{"call", "ChkNum", "2.5"},                   "result: False (Boolean)\n", 0, ""},
      {{"call", "chkbool", "True"},                 "result: True (Boolean)\n", 0, ""},
      {{"call", "chkbool", "Null"},                 "result: False (Boolean)\n", 0, ""},
      {{"call", "chkmoney", "1e20"},                "result: False (Boolean)\n", 0, ""},
      {{"call", "chkmoney", "922337203685477"},     "result: True (Boolean)\n", 0, ""},
      {{"call", "ChkEmail", R"("a@b.cn")"},         "result: True (Boolean)\n", 0, ""},
      {{"call", "ChkEmail", "Null"},                "error 94: Invalid use of Null\n", 1, ""},
      {{"call", "makeCard", "0"},                   "result: Empty\n", 0, ""},
      {{"call", "MakeRnd", R"("abc")"},             "error 13: Type mismatch\n", 1, ""},
      {{"call", "chkid", R"("abc_1")"},             "result: True (Boolean)\n", 0, ""},
      {{"call", "formatbody", R"("a<b>" & vbCrLf & "c")"},
       "result: \"a&lt;b&gt;<br />c\" (String)\nstr after: \"a&lt;b&gt;\" & vbCrLf & \"c\" (String)\n", 0, ""},
      {{"call", "formatbody", "12"},                "result: \"12\" (String)\nstr after: \"12\" (String)\n", 0, ""},
      {{"call", "formatbody", "Null"},              "error 94: Invalid use of Null\nstr after: Null\n", 1, ""},
      // The dispatch refuses names and argument counts outside the table.
      {{"call", "Foo", "1"},      "error 438: Object doesn't support this property or method: 'Foo'\n", 1, ""},
      {{"call", "ChkLen"},        "error 450: Wrong number of arguments or invalid property assignment\n", 1, ""},
      {{"call", "ChkLen", "1", "2"}, "error 450: Wrong number of arguments or invalid property assignment\n", 1, ""},
      {{"call", "chkrq", "1"},    "error 450: Wrong number of arguments or invalid property assignment\n", 1, ""},
      // The off-site guard, as it reads the request.
      {{"--referer", "http://www.example.com/gb.asp", "--server-name", site, "call", "chkrq"},
       Reads("http://www.example.com/gb.asp", site) + accepted, 0, ""},
      {{"--referer", "https://WWW.Example.com:443/gb.asp", "--server-name", site, "call", "chkrq"},
       Reads("https://WWW.Example.com:443/gb.asp", site) + accepted, 0, ""},
      {{"--referer", "http://evil.example/", "--server-name", site, "call", "chkrq"},
       Reads("http://evil.example/", site) + refused, 0, ""},
      {{"--referer", "http://www.example.com.attacker.example/", "--server-name", site, "call", "chkrq"},
       Reads("http://www.example.com.attacker.example/", site) + refused, 0, ""},
      {{"--referer", "http://user@www.example.com/", "--server-name", site, "call", "chkrq"},
       Reads("http://user@www.example.com/", site) + refused, 0, ""},
      {{"call", "chkrq"},
       "read HTTP_REFERER: (not in the request)\nread SERVER_NAME: (not in the request)\n" + refused, 0, ""},
      {{"--var", "SERVER_NAME=" + site, "--var", "HTTP_REFERER=http://evil.example/",
        "--var", "http_referer=http://www.example.com/", "call", "chkrq"},
       Reads("http://www.example.com/", site) + accepted, 0, ""},
      {{"call", "--referer=http://www.example.com/", "--server-name=" + site, "chkrq"},
       Reads("http://www.example.com/", site) + accepted, 0, ""},
      // The client's address: the forwarded one only when it is an address.
      {{"--forwarded-for", "198.51.100.7, 10.0.0.1", "--remote-addr", "10.0.0.1", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"198.51.100.7, 10.0.0.1\"\nresult: \"198.51.100.7\" (String)\n" + Page("", false),
       0, ""},
      {{"--forwarded-for", "<script>", "--remote-addr", "203.0.113.9", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"<script>\"\nread REMOTE_ADDR: \"203.0.113.9\"\n"
       "result: \"203.0.113.9\" (String)\n" + Page("", false), 0, ""},
      {{"--remote-addr", "203.0.113.9", "call", "GETIP"},
       "read HTTP_X_FORWARDED_FOR: (not in the request)\nread REMOTE_ADDR: \"203.0.113.9\"\n"
       "result: \"203.0.113.9\" (String)\n" + Page("", false), 0, ""},
      // Several calls on one page; a refusal or an error ends the page.
      {{"call", "ChkLen", R"("  ab  ")", "--", "call", "ChkNum", "42", "--", "ChkID", R"("_a")"},
       "> ChkLen \"  ab  \"\nresult: 2 (Integer)\ntxt after: \"ab\" (String)\n"
       "> ChkNum 42\nresult: True (Boolean)\n> ChkID \"_a\"\nresult: False (Boolean)\n", 0, ""},
      {{"--referer", "http://evil.example/", "--server-name", site, "call", "chkrq", "--", "call", "ChkNum", "5"},
       "> chkrq\n" + Reads("http://evil.example/", site) + refused +
       "the response has ended: the rest of the page does not run (1 call not run)\n", 0, ""},
      {{"call", "ChkNum", "Null", "--", "call", "ChkNum", "5", "--", "call", "ChkNum", "6"},
       "> ChkNum Null\nerror 94: Invalid use of Null\nthe page stops at this error (2 calls not run)\n", 1, ""},
      // JSON for other programs.
      {{"--json", "call", "ChkLen", R"("  ab  ")"},
       R"({"method":"ChkLen","result":{"kind":"Integer","value":2},"args_after":[{"index":0,"name":"txt","kind":"String","value":"ab"}],"output":"","ended":false,"error":null,"reads":[]})" "\n", 0, ""},
      {{"--json", "call", "chklen", "Null"},
       R"({"method":"ChkLen","result":null,"args_after":[{"index":0,"name":"txt","kind":"Null","value":null}],"output":"","ended":false,"error":{"number":94,"description":"Invalid use of Null","status":"0x800A005E"},"reads":[]})" "\n", 1, ""},
      {{"--json", "call", "formatbody", R"("""q""" & vbTab & vbCrLf)", "--", "chkbool", "1.5"},
       R"({"method":"formatbody","result":{"kind":"String","value":"&quot;q&quot;\t<br />"},"args_after":[{"index":0,"name":"str","kind":"String","value":"&quot;q&quot;\t\r\n"}],"output":"","ended":false,"error":null,"reads":[]})" "\n"
       R"({"method":"chkbool","result":{"kind":"Boolean","value":true},"args_after":[],"output":"","ended":false,"error":null,"reads":[]})" "\n", 0, ""},
      {{"--json", "--referer", "http://evil.example/", "--server-name", site, "call", "chkrq"},
       R"({"method":"chkrq","result":{"kind":"Empty","value":null},"args_after":[],"output":")" + kRefusal +
       R"(","ended":true,"error":null,"reads":[{"name":"HTTP_REFERER","value":"http://evil.example/"},{"name":"SERVER_NAME","value":"www.example.com"}]})" "\n", 0, ""},
      {{"--json", "call", "Foo"},
       R"({"method":"Foo","result":null,"args_after":[],"output":"","ended":false,"error":{"number":438,"description":"Object doesn't support this property or method: 'Foo'","status":"0x80020006"},"reads":[]})" "\n", 1, ""},
      // Faults of the command line: one line on stderr, status 2.
      {{"--bogus", "call", "chkrq"},     "", 2, "vexlo: unknown option '--bogus'; see 'vexlo --help'\n"},
      {{"call", "--jsn", "chkrq"},       "", 2, "vexlo: unknown option '--jsn'; see 'vexlo --help'\n"},
      {{"call", "ChkLen", R"("ab)"},     "", 2,
       "vexlo: argument 1 of ChkLen, '\"ab', is no literal: missing closing quote in '\"ab'\n"},
      {{"call", "ChkNum", "1", "12abc"}, "", 2,
       "vexlo: argument 2 of ChkNum, '12abc', is no literal: malformed number '12abc'\n"},
      {{"call"},                         "", 2, "vexlo: call needs a METHOD; see 'vexlo call --help'\n"},
      {{"call", "ChkNum", "1", "--"},    "", 2, "vexlo: '--' must be followed by another call\n"},
      {{},                               "", 2, "vexlo: missing command; see 'vexlo --help'\n"},
      {{"frob"},                         "", 2, "vexlo: unknown command 'frob'; see 'vexlo --help'\n"},
      {{"--referer"},                    "", 2, "vexlo: option '--referer' needs a value\n"},
      {{"--var", "NAME", "call", "chkrq"}, "", 2, "vexlo: --var needs NAME=VALUE, not 'NAME'\n"},
      {{"--json=yes", "methods"},        "", 2, "vexlo: option '--json' takes no value\n"},
      {{"methods", "extra"},             "", 2, "vexlo: unexpected 'extra' after methods\n"},
      {{"demo", "--json"},               "", 2, "vexlo: unknown option '--json' for demo\n"},
      {{"--file", "calls", "call", "ChkNum", "1"}, "", 2, "vexlo: use either --file or METHOD, not both\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.out, c.out) << Join(c.args);
    EXPECT_EQ(o.err, c.err) << Join(c.args);
    EXPECT_EQ(o.status, c.status) << Join(c.args);
  }
}

TEST_F(CommandTest, LoneSurrogatesAndControlCharactersAreShownAsLiterals) {
  Outcome o = Run({"call", "ChkLen", R"(" a" & ChrW(55296) & vbTab & ChrW(1) & "b ")"});
  EXPECT_EQ(o.out, "result: 5 (Integer)\ntxt after: \"a\" & ChrW(55296) & vbTab & ChrW(1) & \"b\" (String)\n");
  // JSON strings carry no unpaired surrogate: it becomes U+FFFD.
  o = Run({"--json", "call", "formatbody", R"(ChrW(55296) & ChrW(1))"});
  EXPECT_NE(o.out.find("\"value\":\"\xEF\xBF\xBD\\u0001\""), std::string::npos) << o.out;
}

TEST_F(CommandTest, MakeRndGivesSixLettersAndDigits) {
  Outcome o = Run({"call", "MakeRnd", "6"});
  EXPECT_TRUE(std::regex_match(o.out, std::regex("result: \"[A-Z0-9]{6}\" \\(String\\)\n"))) << o.out;
  EXPECT_EQ(o.status, 0);
  o = Run({"call", "makeCard", "2.5"});
  EXPECT_TRUE(std::regex_match(o.out, std::regex("result: \"[0-9]{3}\" \\(String\\)\n"))) << o.out;
}

TEST_F(CommandTest, CallsFromAFile) {
  const fs::path file = dir_ / "calls.txt";
  std::ofstream(file) << "\xEF\xBB\xBF' the post handler\n"
                         "ChkLen \"  ab  \"\r\n"
                         "\n"
                         "  formatbody(\"x\" & vbCrLf & \"y\")\n"
                         "ChkNum 1, 2\n";
  Outcome o = Run({"--file", file.string()});
  EXPECT_EQ(o.out,
            "> ChkLen \"  ab  \"\nresult: 2 (Integer)\ntxt after: \"ab\" (String)\n"
            "> formatbody(\"x\" & vbCrLf & \"y\")\nresult: \"x<br />y\" (String)\n"
            "str after: \"x\" & vbCrLf & \"y\" (String)\n"
            "> ChkNum 1, 2\nerror 450: Wrong number of arguments or invalid property assignment\n");
  EXPECT_EQ(o.status, 1);

  std::ofstream(file) << "ChkNum 1\nChkNum (1\n";
  o = Run({"call", "--file", file.string()});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "vexlo: " + file.string() + ":2: expected ',' or ')', not the end\n");
  EXPECT_EQ(o.status, 2);

  o = Run({"--file", (dir_ / "none.txt").string()});
  EXPECT_EQ(o.err, "vexlo: cannot read '" + (dir_ / "none.txt").string() + "'\n");
  EXPECT_EQ(o.status, 2);
}

TEST_F(CommandTest, MethodTableMatchesTheObject) {
  Outcome o = Run({"methods"});
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')),
            " n  dispid      method       parameter               passed                   result   what it does");
  EXPECT_NE(o.out.find(" 7  0x60030007  ChkLen       txt                     by reference, assigned   Variant  "),
            std::string::npos);
  EXPECT_NE(o.out.find("13  0x6003000D  formatbody   str                     by reference, assigned   Variant  "),
            std::string::npos);
  EXPECT_NE(o.out.find(" 2  0x60030002  chkbool      str                     by value                 Variant  "),
            std::string::npos);

  // Every name listed is the one the object's dispatch answers, with the
  // identifier listed.
  {
    ObjectSource source(setup_);
    ASSERT_TRUE(source.Ok()) << source.Failure();
    platform::ComPtr<IDispatch> object = source.Create();
    ASSERT_TRUE(object);
    ASSERT_EQ(Methods().size(), 15u);
    for (const MethodEntry& m : Methods()) {
      std::u16string name(m.name);
      LPOLESTR names[1] = {platform::AsOle(name.data())};
      DISPID id = 0;
      ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << ToUtf8(name);
      EXPECT_EQ(id, kFirstDispid + m.n) << ToUtf8(name);
      char line[64];
      std::snprintf(line, sizeof line, "0x%08lX  %s", static_cast<unsigned long>(id), ToUtf8(name).c_str());
      EXPECT_NE(o.out.find(line), std::string::npos) << line;
    }
  }

  o = Run({"--json", "methods"});
  EXPECT_NE(
      o.out.find(
          R"({"n":7,"dispid":"0x60030007","name":"ChkLen","parameters":[{"name":"txt","type":"Variant","passed":"by reference","use":"assigned"}],"result":"Variant",)"),
      std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find(R"({"n":14,"dispid":"0x6003000E","name":"OnEndPage","parameters":[],"result":null,)"),
            std::string::npos);
}

TEST_F(CommandTest, DemoRunsThePostHandler) {
  Outcome o = Run({"demo"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const char* lines[] = {
      "  o.chkrq                   refused: the page wrote\n",
      "                            and the response ended; nothing after chkrq runs\n",
      "  o.chkrq                   accepted: nothing written, the page goes on\n",
      "           HTTP_REFERER = \"https://www.example.com/guestbook.asp\"\n",
      "  ip = o.getIP              \"198.51.100.23\" (String): the first address the proxy forwarded\n",
      "  ip = o.getIP              \"203.0.113.9\" (String): the forwarded text is no address, so the peer's\n",
      "  ok = o.ChkEmail(email)    True (Boolean) for email = \"zhang.san@example.cn\"\n",
      "  ok = o.ChkEmail(email)    False (Boolean) for email = \"zhang san@example\"",
      "  n = o.ChkLen(name)        4 (Integer) for name = \"  张三 \"",
      "name is now \"张三\" (trimmed)",
      "  cn = o.chkcn(name)        True (Boolean)",
      "  html = o.formatbody(msg)  \"大家好！&lt;b&gt;第一次&lt;/b&gt;来这里<br />下周见\" (String)\n",
      "msg is now \"大家好！&lt;b&gt;第一次&lt;/b&gt;来这里\" & vbCrLf & \"下周见\"",
  };
  for (const char* line : lines) EXPECT_NE(o.out.find(line), std::string::npos) << line;
  EXPECT_NE(o.out.find(kRefusal), std::string::npos);
  EXPECT_TRUE(std::regex_search(o.out, std::regex("code = o\\.MakeRnd\\(6\\) +\"[A-Z0-9]{6}\" \\(String\\)")));
  // Two posts refused, two accepted.
  std::size_t refusals = 0, accepts = 0;
  for (std::size_t at = 0; (at = o.out.find("refused: ", at)) != std::string::npos; ++at) ++refusals;
  for (std::size_t at = 0; (at = o.out.find("accepted: ", at)) != std::string::npos; ++at) ++accepts;
  EXPECT_EQ(refusals, 2u);
  EXPECT_EQ(accepts, 2u);
}

TEST_F(CommandTest, HelpAndVersion) {
  // clang-format off
  const std::vector<std::string> forms[] = {
      {"--help"}, {"-h"}, {"help"}, {"call", "--help"}, {"help", "call"}, {"--help", "call"},
      {"methods", "--help"}, {"demo", "-h"}, {"register", "--help"}, {"help", "nonsense"},
  };
  const char* starts[] = {
      "Usage:\n  vexlo [REQUEST OPTIONS] call", "Usage:\n  vexlo [REQUEST OPTIONS] call", "Usage:\n  vexlo [REQUEST OPTIONS] call",
      "Usage:\n  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS]", "Usage:\n  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS]",
      "Usage:\n  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS]", "Usage: vexlo methods", "Usage: vexlo demo",
      "Usage:\n  vexlo register", "Usage:\n  vexlo [REQUEST OPTIONS] call",
  };
  // clang-format on
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    Outcome o = Run(forms[i]);
    EXPECT_EQ(o.status, 0) << Join(forms[i]);
    EXPECT_EQ(o.err, "") << Join(forms[i]);
    EXPECT_EQ(o.out.substr(0, std::string(starts[i]).size()), starts[i]) << Join(forms[i]);
  }
  Outcome o = Run({"--version"});
  // The version, the commit the build comes from (or "unknown" outside a
  // checkout) and the code page in force.
  EXPECT_TRUE(std::regex_match(
      o.out, std::regex("vexlo [0-9]+\\.[0-9]+\\.[0-9]+\ncommit: ([0-9a-f]{12}(-dirty)?|unknown)\ncode page: 936\n")))
      << o.out;
}

TEST_F(CommandTest, RegisteredModuleIsUsedAndNoModuleIsAFailure) {
  Outcome o = Run({"register", reinterpret_cast<const char*>(kModulePath)});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "registered " + PathOf(kModulePath).string() + " as vexlo.function (" + setup_.store.string() + ")\n");
  EXPECT_TRUE(fs::exists(setup_.store));

  // Registered: the store is used as it is, and no module file is needed.
  cli::Setup registered = setup_;
  registered.modules.clear();
  o = RunWith({"--verbose", "call", "ChkNum", "1"}, registered);
  EXPECT_EQ(o.out, "result: True (Boolean)\n");
  EXPECT_EQ(o.err, "vexlo: vexlo.function as registered in " + setup_.store.string() + "\n");
  EXPECT_EQ(o.status, 0);

  o = RunWith({"unregister"}, setup_);
  EXPECT_EQ(o.out, "unregistered vexlo.function (" + setup_.store.string() + ")\n");
  o = RunWith({"call", "ChkNum", "1"}, registered);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "vexlo: vexlo.function is not registered in " + setup_.store.string() + ", and no module file was found\n");
  EXPECT_EQ(o.status, 1);

  // A registration that leads to a file that is not a module.
  std::ofstream(dir_ / "broken.so") << "not a module";
  o = RunWith({"register", (dir_ / "broken.so").string()}, setup_);
  EXPECT_EQ(o.status, 0);
  o = RunWith({"demo"}, registered);
  EXPECT_EQ(o.err,
            "vexlo: the module registered for vexlo.function cannot be loaded (" + setup_.store.string() + ")\n");
  EXPECT_EQ(o.status, 1);
}

// The page binding the command drives: OnStartPage stores the page's
// objects, OnEndPage gives every reference back.
TEST_F(CommandTest, PageRunGivesThePageBack) {
  ObjectSource source(setup_);
  ASSERT_TRUE(source.Ok()) << source.Failure();
  auto page = std::make_unique<PageRun>(source.Create(), std::vector<ServerVariable>{{u"REMOTE_ADDR", u"192.0.2.1"}});
  ASSERT_FALSE(page->Start());
  EXPECT_GT(page->Sim().RefCount(u"Request"), 0);
  CallReport report = page->Call(u"getIP", {});
  EXPECT_FALSE(report.error);
  EXPECT_EQ(ToUtf8(platform::View(report.result.Raw().bstrVal)), "192.0.2.1");
  ASSERT_FALSE(page->Finish());
  EXPECT_TRUE(page->Sim().Balanced()) << page->Sim().Report();
  // After the page, the page methods fail and the others still answer.
  report = page->Call(u"getIP", {});
  ASSERT_TRUE(report.error);
  EXPECT_EQ(report.error->number, 424);
  report = page->Call(u"ChkNum", {Variant::Text(u"12")});
  EXPECT_FALSE(report.error);
}

// The program itself: arguments read as UTF-8, output written as UTF-8,
// the exit status handed on.
TEST_F(CommandTest, Program) {
  struct ProgramCase {
    std::string args;  // for sh
    std::string out;
    int status;
  };
  // clang-format off
  const ProgramCase cases[] = {
      {R"(call ChkLen '"  张三 "')",  "result: 4 (Integer)\ntxt after: \"张三\" (String)\n", 0},
      {"call ChkLen Null",            "error 94: Invalid use of Null\ntxt after: Null\n",     1},
      {"call ChkLen '\"ab' 2>&1",     "vexlo: argument 1 of ChkLen, '\"ab', is no literal: missing closing quote in '\"ab'\n", 2},
      {"call ChkLen $(printf '\"\\377\"')", "result: 1 (Integer)\ntxt after: \"\xEF\xBF\xBD\" (String)\n", 0},
  };
  // clang-format on
  for (const ProgramCase& c : cases) {
    std::string command = "VEXLO_REGISTRY='" + setup_.store.string() + "' XDG_RUNTIME_DIR='" + dir_.string() + "' '" +
                          PathOf(kProgramPath).string() + "' " + c.args;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_EQ(out, c.out) << c.args;
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
  }
}

}  // namespace
}  // namespace vexlo::cli
