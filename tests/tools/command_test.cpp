// The vexlo command: command lines and what they print, run in-process
// against the module the build made (registered in a private store made in
// a temporary folder), and a few through the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_test_paths.h"
#include "temp_folder.h"
#include "vexlo/cli/request_file.h"
#include "vexlo/cli/run.h"
#include "vexlo/cli/session.h"
#include "vexlo/cli/source.h"
#include "vexlo/component/methods.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/utf8.h"

namespace vexlo::test {

using namespace vexlo::cli;
namespace {

namespace fs = std::filesystem;

// Drives the vexlo command line from its argument words to the output, error text and exit status
// it gives. Most tests go through Run, which calls cli::Run in this process with a Setup that
// points at the test's temporary folder and the built module; RunProgram starts the executable
// through a shell where a separate process is needed. Some tests call the layers beneath directly:
// ParseRequest, ObjectSource, PageRun and ErrorOf. Expected texts are put together from the small
// builders below. Status 0 is success, 1 a failed call or registration, 2 a command line or input
// file that cannot be used.
const std::string kRefusal =
    std::string("警告！不允许从外部提交数据<br><a href='") + kHomeUrl + "'>" + kHomeText + "</a>";

// The path constants are char8_t. Going through std::u8string makes the library read the bytes as
// UTF-8, whatever the platform's own narrow encoding is.
fs::path PathOf(const char8_t* text) { return fs::path(std::u8string(text)); }

// Fixture of the tests that need the module. The folder dir_ exists once the fixture is
// constructed, SetUp then fills setup_ with paths, and after the test the folder goes with all
// that was written into it. gtest builds a new fixture for each test, so a registration left in
// the store by one test is not there for the next.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A store that does not know vexlo.function: every run registers the
    // built module in a private store of its own below dir_.
    setup_.store = dir_ / "registry";
    // Two candidates, tried in order. The first does not exist, so a run that has to register a
    // module works only if the search passes over a missing file and goes on to the second.
    setup_.modules = {dir_ / "missing" / "libvexlo.so", PathOf(kModulePath)};
    // RunWith lists just the direct entries of dir_ when it looks for leftovers. The scratch
    // folder must therefore be dir_ itself: in a subfolder, a private store that was left behind
    // would go unnoticed.
    setup_.scratch = dir_.path();
  }

  // Runs with the fixture's own setup. Tests that need another one, such as a setup with no module
  // files, call RunWith.
  Outcome Run(const std::vector<std::string>& args) { return RunWith(args, setup_); }

  // Turns the arguments from UTF-8 into the UTF-16 that cli::Run takes, runs the command, and then
  // looks for leftovers whatever the status was. A leftover is an entry of dir_ whose name starts
  // with the six characters vexlo-. Files a test puts there itself, such as calls.txt or copy.so,
  // must not start that way, or the check fails on them.
  Outcome RunWith(const std::vector<std::string>& args, const cli::Setup& setup) {
    std::vector<std::u16string> wide;
    for (const std::string& a : args) wide.push_back(FromUtf8(a));
    Outcome o = cli::Run(wide, setup);
    // The private store is gone again; the store looked in was not written.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      EXPECT_NE(entry.path().filename().string().substr(0, 6), "vexlo-") << entry.path();
    return o;
  }

  // The program itself with the shell words args; its stdout, and its exit
  // status in status.
  std::string RunProgram(const std::string& args, int* status) {
    // The two assignments stand before the program's name, so they hold for that one command and
    // do not touch this process. The paths are in single quotes, which keeps the shell from
    // splitting them at spaces. args goes in as it is, so a caller can write quoted words,
    // redirections and pipes.
    std::string command = "VEXLO_REGISTRY='" + setup_.store.string() + "' XDG_RUNTIME_DIR='" + dir_.path().string() +
                          "' '" + PathOf(kProgramPath).string() + "' " + args;
    FILE* pipe = popen(command.c_str(), "r");
    // On this path the caller's status keeps the value it had. The text returned matches no
    // expected output, so the caller's comparison still fails.
    if (pipe == nullptr) return "(popen failed)";
    std::string out;
    char buffer[4096];
    // fread gives 0 at the end of the output. The last block is usually shorter than the buffer,
    // so n, not the buffer's size, says how much to append; a zero byte in the output is kept as
    // well.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // pclose waits for the shell and gives a wait status, not an exit code: on Linux an exit code
    // of 2 arrives as 512, and WEXITSTATUS brings it back to 2. A shell ended by a signal has no
    // exit code and is reported as -1.
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
  }

  // Puts each argument in brackets for failure messages, so that an empty argument or one with
  // spaces at its ends can be seen: call and ChkNum read [call] [ChkNum].
  std::string Join(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " [" + a + "]";
    return text;
  }

  // The folder's own name starts with vexlo- too. That does not disturb the check in RunWith,
  // which looks at the entries inside the folder and not at the folder.
  TempFolder dir_{"vexlo-cli-test"};
  cli::Setup setup_;
};

// One command line with the whole output, status and error text it must give. The texts are
// compared in full, so a missing line break at the end is a failure. The braces in the table
// follow the order of these members: args, out, status, err.
struct Case {
  std::vector<std::string> args;
  std::string out;
  int status;
  std::string err;
};

// The closing lines of a report on a method that works with the page. Empty output reads as the
// bare word none and other output stands in quotes, so Page("", false) gives "output: none" and
// "response: not ended".
std::string Page(const std::string& output, bool ended) {
  return "output: " + (output.empty() ? std::string("none") : "\"" + output + "\"") +
         (ended ? "\nresponse: ended\n" : "\nresponse: not ended\n");
}

// Both variables are present here, and the referer is read before the server name. A variable the
// request does not carry reads "(not in the request)" without quotes, so the cases that lack one
// write these lines out themselves.
std::string Reads(const std::string& referer, const std::string& server) {
  return "read HTTP_REFERER: \"" + referer + "\"\nread SERVER_NAME: \"" + server + "\"\n";
}

// What chkrq reports after its reads: the verdict in words, why, the page.
std::string Accepted(const std::string& host) {
  return "result: Empty\nverdict: accepted\nreason: accepted: the referer's host '" + host +
         "' is the server name 'www.example.com'\n" + Page("", false);
}
std::string Refused(const std::string& why) {
  // A refusal is not an error of the call. The result is Empty and the status stays 0; what shows
  // it are the verdict, the refusal text as the page's output and the ended response.
  return "result: Empty\nverdict: refused\nreason: refused: " + why + "\n" + Page(kRefusal, true);
}
// For a host that differs from the server name in more than the case of its letters. A difference
// in case alone has a longer reason, so that case calls Refused with its own text.
std::string OtherHost(const std::string& host) {
  return Refused("the referer's host '" + host + "' is not the server name 'www.example.com'");
}

// The reason lines of calls that several cases make.
const std::string kAbWeights =
    "reason: trimmed text \"ab\", 2 characters: \"a\" 1, \"b\" 1; 0 of them double-byte in code page 936 (count 2): "
    "total 2\n";
// A character counts 2 when it is double-byte in the code page and 1 otherwise. Both characters
// are double-byte in 936, so the total is 2 + 2 = 4, while "ab" above comes to 1 + 1 = 2.
const std::string kNameWeights =
    "reason: trimmed text \"张三\", 2 characters: \"张\" 2, \"三\" 2; 2 of them double-byte in code page 936 (count "
    "2): "
    "total 4\n";
const std::string kAllDigits = "reason: every character is a digit 0 to 9\n";
// The number -5 is judged by its text, in which the sign comes first. Positions in the reasons
// count from 1.
const std::string kMinusNotDigit = "reason: character 1, \"-\", is not a digit 0 to 9\n";
// breaks is the number of CR LF pairs in the text given. Only exactly 1 takes the singular, so
// Encoded(0) says "0 CR LF pairs".
std::string Encoded(int breaks) {
  return "reason: encoded by Server.HTMLEncode (str after), then " + std::to_string(breaks) +
         (breaks == 1 ? " CR LF pair" : " CR LF pairs") + " made <br />\n";
}

// Runs the rows of the table one after the other on the same fixture. A run makes its own private
// registration and removes it again, so a row does not depend on the rows before it and new ones
// can go anywhere. The calls within one row do share a page: after ChkNum Null fails, the two
// calls behind it are reported as not run and the status is 1, while a refusal by chkrq also stops
// the page but leaves the status at 0.
TEST_F(CommandTest, CallsAndTheirOutput) {
  // The same name stands as a literal in Accepted and OtherHost. The two must stay equal, or the
  // rows that use these builders fail.
  const std::string site = "www.example.com";
  // clang-format off
  const Case cases[] = {
      // Literals of each kind reach the methods as the script's values.
      {{"call", "ChkLen", R"("  ab  ")"},           "result: 2 (Integer)\n" + kAbWeights + "txt after: \"ab\" (String)\n", 0, ""},
      {{"call", "ChkLen", R"("张三")"},             "result: 4 (Integer)\n" + kNameWeights + "txt after: \"张三\" (String)\n", 0, ""},
      {{"call", "ChkLen", R"(" 张三" & ChrW(12288) & " ")"},
       "result: 6 (Integer)\nreason: trimmed text \"张三\" & ChrW(12288), 3 characters: \"张\" 2, \"三\" 2, ChrW(12288) 2; "
       "3 of them double-byte in code page 936 (count 2): total 6 (only spaces ChrW(32) are trimmed: ChrW(12288) at an "
       "end stays)\ntxt after: \"张三\" & ChrW(12288) (String)\n", 0, ""},
      // A tab at an end stays too; what shows as nothing is written ChrW(n)
      // after the call as in the reason.
      {{"call", "ChkLen", R"(" ab" & vbTab & " ")"},
       "result: 3 (Integer)\nreason: trimmed text \"ab\" & vbTab, 3 characters: \"a\" 1, \"b\" 1, vbTab 1; 0 of them "
       "double-byte in code page 936 (count 2): total 3 (only spaces ChrW(32) are trimmed: vbTab at an end stays)\n"
       "txt after: \"ab\" & vbTab (String)\n", 0, ""},
      {{"call", "ChkLen", R"(" a" & ChrW(160) & ChrW(8203) & "b")"},
       "result: 4 (Integer)\nreason: trimmed text \"a\" & ChrW(160) & ChrW(8203) & \"b\", 4 characters: \"a\" 1, "
       "ChrW(160) 1, ChrW(8203) 1, \"b\" 1; 0 of them double-byte in code page 936 (count 2): total 4\n"
       "txt after: \"a\" & ChrW(160) & ChrW(8203) & \"b\" (String)\n", 0, ""},
      {{"call", "ChkLen", "Empty"},                 "result: 0 (Integer)\nreason: trimmed text \"\", 0 characters; 0 of them "
       "double-byte in code page 936 (count 2): total 0\ntxt after: \"\" (String)\n", 0, ""},
      {{"call", "ChkLen", "123"},                   "result: 3 (Integer)\nreason: trimmed text \"123\", 3 characters: \"1\" 1, "
       "\"2\" 1, \"3\" 1; 0 of them double-byte in code page 936 (count 2): total 3\ntxt after: \"123\" (String)\n", 0, ""},
      {{"call", "ChkLen", "Null"},                  "error 94: Invalid use of Null\ntxt after: Null\n", 1, ""},
      {{"call", "chkcn", R"("张三")"},              "result: True (Boolean)\nreason: every character is double-byte in code page 936\n", 0, ""},
      {{"call", "chkcn", R"("张 三")"},             "result: False (Boolean)\nreason: character 2, \" \", is not double-byte in code page 936\n", 0, ""},
      {{"call", "chkcn", R"("  ")"},               "result: False (Boolean)\nreason: the text is empty or spaces only\n", 0, ""},
      {{"call", "chkcn", "Null"},                  "result: False (Boolean)\nreason: Null is no text\n", 0, ""},
      {{"call", "chkcn", "Array(1)"},              "result: False (Boolean)\nreason: the value has no text (error 13, Type mismatch)\n", 0, ""},
      {{"call", "ChkNum", "-5"},                    "result: False (Boolean)\n" + kMinusNotDigit, 0, ""},
      {{"call", "ChkNum", "2147483648"},            "result: True (Boolean)\n" + kAllDigits, 0, ""},
      {{"call", "ChkNum", "2.5"},                   "result: False (Boolean)\nreason: character 2, \".\", is not a digit 0 to 9\n", 0, ""},
      {{"call", "ChkNum", R"("")"},                 "result: True (Boolean)\nreason: the empty text passes\n", 0, ""},
      {{"call", "ChkNum", R"("12" & ChrW(65296))"}, "result: False (Boolean)\nreason: character 3, \"０\", is not a digit 0 to 9\n", 0, ""},
      {{"call", "ChkID", R"("a-b")"},               "result: False (Boolean)\nreason: character 2, \"-\", is not an ASCII letter, a digit or \"_\"\n", 0, ""},
      {{"call", "ChkID", R"("ab_")"},               "result: False (Boolean)\nreason: the last character is \"_\"\n", 0, ""},
      {{"call", "ChkStr", R"("a b")"},              "result: False (Boolean)\nreason: character 2, \" \", is forbidden\n", 0, ""},
      {{"call", "ChkStr", R"("a" & ChrW(12288) & "b")"}, "result: True (Boolean)\nreason: no character is forbidden\n", 0, ""},
      {{"call", "chkbool", "True"},                 "result: True (Boolean)\nreason: CBool(True), a Boolean, gives True\n", 0, ""},
      {{"call", "chkbool", "Null"},                 "result: False (Boolean)\nreason: CBool(Null) fails: error 94, Invalid use of Null\n", 0, ""},
      {{"call", "chkbool", R"("yes")"},             "result: False (Boolean)\nreason: CBool(\"yes\"), a String that reads neither as a "
       "number nor as the word True or False, fails: error 13, Type mismatch\n", 0, ""},
      {{"call", "chkbool", R"("false")"},           "result: True (Boolean)\nreason: CBool(\"false\"), the word false, gives False\n", 0, ""},
      {{"call", "chkmoney", "1e20"},                "result: False (Boolean)\nreason: CCur(1E+20), a Double, fails: error 6, Overflow\n", 0, ""},
      {{"call", "chkmoney", "922337203685477"},     "result: True (Boolean)\nreason: CCur(922337203685477), a Double, gives 922337203685477\n", 0, ""},
      {{"call", "chkmoney", R"("1,000")"},          "result: False (Boolean)\nreason: CCur(\"1,000\"), a String that does not read as a "
       "number, fails: error 13, Type mismatch\n", 0, ""},
      {{"call", "ChkEmail", R"("a@b.cn")"},         "result: True (Boolean)\nreason: one \"@\" between two parts of letters, digits, "
       "\"_\", \"-\" and \".\"; a last label of 2 or 3 characters\n", 0, ""},
      {{"call", "ChkEmail", R"("a@b.info")"},       "result: False (Boolean)\nreason: the last label, \"info\", has 4 characters, not 2 or 3\n", 0, ""},
      {{"call", "ChkEmail", R"("a+b@c.cn")"},       "result: False (Boolean)\nreason: character 2, \"+\", is not a letter, a digit, \"_\", \"-\" or \".\"\n", 0, ""},
      {{"call", "ChkEmail", R"("a..b@c.cn")"},      "result: False (Boolean)\nreason: characters 2 and 3 are \"..\"\n", 0, ""},
      {{"call", "ChkEmail", "Null"},                "error 94: Invalid use of Null\n", 1, ""},
      {{"call", "makeCard", "0"},                   "result: Empty\nreason: strLong 0: the length 0 is not below 0, so no digit: Empty\n", 0, ""},
      {{"call", "makeCard", "Null"},                "result: Empty\nreason: strLong Null: no comparison with Null holds, so no digit: Empty\n", 0, ""},
      {{"call", "MakeRnd", "0.5"},                  "result: Empty\nreason: maxLen 0.5: no whole number lies from 1 to 0.5, so no character: Empty\n", 0, ""},
      {{"call", "MakeRnd", R"("abc")"},             "error 13: Type mismatch\n", 1, ""},
      {{"call", "chkid", R"("abc_1")"},             "result: True (Boolean)\nreason: every character is an ASCII letter, a digit or "
       "\"_\", and neither end is \"_\"\n", 0, ""},
      {{"call", "formatbody", R"("a<b>" & vbCrLf & "c")"},
       "result: \"a&lt;b&gt;<br />c\" (String)\n" + Encoded(1) + "str after: \"a&lt;b&gt;\" & vbCrLf & \"c\" (String)\n", 0, ""},
      {{"call", "ChkLen", R"(Obj("  张三 "))"},    "result: 4 (Integer)\n" + kNameWeights + "txt after: \"张三\" (String)\n", 0, ""},
      {{"call", "chkmoney", R"(Obj("12.50"))"},     "result: True (Boolean)\nreason: CCur([object]), an object whose value is \"12.50\" (a "
       "String that reads as a number), gives 12.5\n", 0, ""},
      {{"call", "ChkNum", R"(Array(1, "a"))"},      "error 13: Type mismatch\n", 1, ""},
      {{"call", "ChkNum", "Nothing"},               "error 424: Object required\n", 1, ""},
      {{"call", "formatbody", "12"},                "result: \"12\" (String)\n" + Encoded(0) + "str after: \"12\" (String)\n", 0, ""},
      {{"call", "formatbody", "Null"},              "error 94: Invalid use of Null\nstr after: Null\n", 1, ""},
      // Names and argument counts outside the table are usage faults that
      // say what to type.
      {{"call", "Foo", "1"},      "", 2, "vexlo: unknown method 'Foo' (vexlo methods lists them)\n"},
      {{"call", "ChkNm", "1"},    "", 2, "vexlo: unknown method 'ChkNm'; did you mean 'ChkNum'? (vexlo methods lists them)\n"},
      {{"call", "FORMATBODDY", "1"}, "", 2, "vexlo: unknown method 'FORMATBODDY'; did you mean 'formatbody'? (vexlo methods lists them)\n"},
      {{"call", "ChkLen"},        "", 2, "vexlo: ChkLen takes 1 argument (txt), got 0\n"},
      {{"call", "ChkNum", "1", "2"}, "", 2, "vexlo: ChkNum takes 1 argument (str), got 2\n"},
      {{"call", "chkrq", "1"},    "", 2, "vexlo: chkrq takes no argument, got 1\n"},
      {{"call", "ChkNum", "1", "--", "getip", "1"}, "", 2, "vexlo: getIP takes no argument, got 1\n"},
      // Options after the method, and a misplaced "--".
      {{"call", "ChkNum", "1", "--json"}, "", 2,
       "vexlo: option '--json' after the method: options go before it (vexlo --json ... call ChkNum ...)\n"},
      {{"call", "ChkNum", "1", "--jsn"}, "", 2,
       "vexlo: unknown option '--jsn' after the method; did you mean '--json'? Options go before the method (vexlo "
       "--json ... call ChkNum ...)\n"},
      {{"call", "getIP", "-H", "X: 1"}, "", 2,
       "vexlo: option '-H' after the method: options go before it (vexlo -H ... call getIP ...)\n"},
      {{"call", "ChkNum", "-5"},  "result: False (Boolean)\n" + kMinusNotDigit, 0, ""},
      {{"call", "--", "ChkNum", "1"}, "", 2,
       "vexlo: '--' separates calls and stands after a call's arguments: vexlo call ChkNum 1 -- call ChkLen '\"a\"'\n"},
      {{"call", "ChkNum", "1", "--", "--", "ChkNum", "2"}, "", 2,
       "vexlo: '--' separates calls and stands after a call's arguments: vexlo call ChkNum 1 -- call ChkLen '\"a\"'\n"},
      // The off-site guard, as it reads the request.
      {{"--referer", "http://www.example.com/gb.asp", "--server-name", site, "call", "chkrq"},
       Reads("http://www.example.com/gb.asp", site) + Accepted("www.example.com"), 0, ""},
      {{"--referer", "HTTPS://www.example.com:443/gb.asp", "--server-name", site, "call", "chkrq"},
       Reads("HTTPS://www.example.com:443/gb.asp", site) + Accepted("www.example.com"), 0, ""},
      {{"--referer", "https://WWW.Example.com/gb.asp", "--server-name", site, "call", "chkrq"},
       Reads("https://WWW.Example.com/gb.asp", site) +
       Refused("the referer's host 'WWW.Example.com' is not the server name 'www.example.com': they differ only in "
               "letter case"), 0, ""},
      {{"--referer", "http://evil.example/", "--server-name", site, "call", "chkrq"},
       Reads("http://evil.example/", site) + OtherHost("evil.example"), 0, ""},
      {{"--referer", "http://www.example.com.attacker.example/", "--server-name", site, "call", "chkrq"},
       Reads("http://www.example.com.attacker.example/", site) + OtherHost("www.example.com.attacker.example"), 0, ""},
      {{"--referer", "http://user@www.example.com/", "--server-name", site, "call", "chkrq"},
       Reads("http://user@www.example.com/", site) + Refused("the referer has a user name"), 0, ""},
      {{"--referer", "ftp://www.example.com/", "--server-name", site, "call", "chkrq"},
       Reads("ftp://www.example.com/", site) + Refused("the referer 'ftp://www.example.com/' is not an http or https address"), 0, ""},
      {{"--referer", "http://www.example.com:/", "--server-name", site, "call", "chkrq"},
       Reads("http://www.example.com:/", site) + Refused("the referer's host 'www.example.com' has a port that is not a number"), 0, ""},
      {{"--server-name", site, "call", "chkrq"},
       "read HTTP_REFERER: (not in the request)\nread SERVER_NAME: \"" + site + "\"\n" + Refused("no referer"), 0, ""},
      {{"--referer", "", "--server-name", site, "call", "chkrq"},
       Reads("", site) + Refused("the referer is empty"), 0, ""},
      {{"call", "chkrq"},
       "read HTTP_REFERER: (not in the request)\nread SERVER_NAME: (not in the request)\n" +
       Refused("the server has no name"), 0, ""},
      {{"--var", "SERVER_NAME=" + site, "--var", "HTTP_REFERER=http://evil.example/",
        "--var", "http_referer=http://www.example.com/", "call", "chkrq"},
       Reads("http://www.example.com/", site) + Accepted("www.example.com"), 0, ""},
      {{"call", "--referer=http://www.example.com/", "--server-name=" + site, "chkrq"},
       Reads("http://www.example.com/", site) + Accepted("www.example.com"), 0, ""},
      // Headers as curl takes them, and a warning for a name no server has.
      {{"-H", "Referer: http://www.example.com/", "--var", "SERVER_NAME=" + site, "call", "chkrq"},
       Reads("http://www.example.com/", site) + Accepted("www.example.com"), 0, ""},
      {{"-H", "x-forwarded-for:192.0.2.10", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"192.0.2.10\"\nresult: \"192.0.2.10\" (String)\n"
       "reason: the first forwarded address '192.0.2.10'\n" + Page("", false), 0, ""},
      // A peer address that does not fit 30 characters: shortened, else cut.
      {{"--remote-addr", "2001:0db8:85a3:0000:0000:8a2e:0370:7334", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: (not in the request)\nread REMOTE_ADDR: \"2001:0db8:85a3:0000:0000:8a2e:0370:7334\"\n"
       "result: \"2001:db8:85a3::8a2e:370:7334\" (String)\nreason: no forwarded address (HTTP_X_FORWARDED_FOR), so "
       "the peer's address (REMOTE_ADDR), in its shortest form\n" + Page("", false), 0, ""},
      {{"--remote-addr", "2001:db8:85a3:1234:5678:8a2e:370:7334", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: (not in the request)\nread REMOTE_ADDR: \"2001:db8:85a3:1234:5678:8a2e:370:7334\"\n"
       "result: \"2001:db8:85a3:1234:5678:8a2e:3\" (String)\nreason: no forwarded address (HTTP_X_FORWARDED_FOR), so "
       "the peer's address (REMOTE_ADDR), cut to its first 30 characters: no form of it fits\n" + Page("", false), 0, ""},
      {{"-H", "Referer"},         "", 2, "vexlo: -H needs 'Name: value', not 'Referer'\n"},
      {{"-H", "Referer http://x/", "call", "chkrq"}, "", 2,
       "vexlo: -H needs 'Name: value', not 'Referer http://x/'; did you mean -H 'Referer: http://x/'?\n"},
      {{"--header", "X Forwarded-For: 1.2.3.4", "call", "getIP"}, "", 2,
       "vexlo: --header needs 'Name: value', not 'X Forwarded-For: 1.2.3.4'; did you mean --header 'X: "
       "Forwarded-For: 1.2.3.4'?\n"},
      // Host sets the server name without its port, as a request file's does;
      // a later Host replaces an earlier one, as curl sends only the last.
      {{"-H", "Host: www.example.com:8080", "-H", "Referer: http://www.example.com:8080/gb.asp", "call", "chkrq"},
       Reads("http://www.example.com:8080/gb.asp", site) + Accepted("www.example.com"), 0, ""},
      {{"-H", "Host: old.example", "-H", "host: www.example.com", "-H", "Referer: http://www.example.com/", "call", "chkrq"},
       Reads("http://www.example.com/", site) + Accepted("www.example.com"), 0, ""},
      {{"--server-name", "old.example", "-H", "Host: www.example.com", "-H", "Referer: http://www.example.com/", "call", "chkrq"},
       Reads("http://www.example.com/", site) + Accepted("www.example.com"), 0, ""},
      // A header given twice is joined, as a server joins two header lines;
      // an option that sets the variable itself replaces it.
      {{"-H", "X-Forwarded-For: 198.51.100.23", "-H", "x-forwarded-for: 10.0.0.1", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"198.51.100.23,10.0.0.1\"\nresult: \"198.51.100.23\" (String)\n"
       "reason: the first forwarded address '198.51.100.23'\n" + Page("", false), 0, ""},
      {{"-H", "X-Forwarded-For: 198.51.100.23", "--forwarded-for", "192.0.2.1", "-H", "X-Forwarded-For: 10.0.0.1", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"10.0.0.1\"\nresult: \"10.0.0.1\" (String)\n"
       "reason: the first forwarded address '10.0.0.1'\n" + Page("", false), 0, ""},
      {{"--var", "X-Forwarded-For=192.0.2.10", "--var", "REMOTE_ADDR=203.0.113.9", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: (not in the request)\nread REMOTE_ADDR: \"203.0.113.9\"\n"
       "result: \"203.0.113.9\" (String)\n"
       "reason: no forwarded address (HTTP_X_FORWARDED_FOR), so the peer's address (REMOTE_ADDR)\n" + Page("", false), 0,
       "vexlo: warning: no server variable is named 'X-Forwarded-For'; the header X-Forwarded-For is the server "
       "variable HTTP_X_FORWARDED_FOR (or give it as -H 'X-Forwarded-For: VALUE')\n"},
      {{"--var", "CLIENT_IP=1", "call", "ChkNum", "1"}, "result: True (Boolean)\n" + kAllDigits, 0,
       "vexlo: warning: no server variable is named 'CLIENT_IP'; a page's server never has it (headers are HTTP_NAME)\n"},
      // The client's address: the forwarded one only when it is an address.
      {{"--forwarded-for", "198.51.100.7, 10.0.0.1", "--remote-addr", "10.0.0.1", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"198.51.100.7, 10.0.0.1\"\nresult: \"198.51.100.7\" (String)\n"
       "reason: the first forwarded address '198.51.100.7'\n" + Page("", false), 0, ""},
      {{"--forwarded-for", "2001:0db8:85a3:0000:0000:8a2e:0370:7334", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"2001:0db8:85a3:0000:0000:8a2e:0370:7334\"\n"
       "result: \"2001:db8:85a3::8a2e:370:7334\" (String)\n"
       "reason: the first forwarded address '2001:0db8:85a3:0000:0000:8a2e:0370:7334', in its shortest form "
       "'2001:db8:85a3::8a2e:370:7334'\n" + Page("", false), 0, ""},
      {{"--forwarded-for", "2001:db8:85a3:1234:5678:8a2e:370:7334", "--remote-addr", "203.0.113.9", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"2001:db8:85a3:1234:5678:8a2e:370:7334\"\nread REMOTE_ADDR: \"203.0.113.9\"\n"
       "result: \"203.0.113.9\" (String)\n"
       "reason: the forwarded address '2001:db8:85a3:1234:5678:8a2e:370:7334' does not fit 30 characters, so the "
       "peer's address (REMOTE_ADDR)\n" + Page("", false), 0, ""},
      {{"--forwarded-for", "<script>", "--remote-addr", "203.0.113.9", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"<script>\"\nread REMOTE_ADDR: \"203.0.113.9\"\n"
       "result: \"203.0.113.9\" (String)\n"
       "reason: the forwarded value '<script>' is not an address, so the peer's address (REMOTE_ADDR)\n" +
       Page("", false), 0, ""},
      {{"--forwarded-for", "unknown, 192.0.2.10", "--remote-addr", "203.0.113.9", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"unknown, 192.0.2.10\"\nread REMOTE_ADDR: \"203.0.113.9\"\n"
       "result: \"203.0.113.9\" (String)\n"
       "reason: the forwarded value 'unknown, 192.0.2.10' holds 'unknown', so the peer's address (REMOTE_ADDR)\n" +
       Page("", false), 0, ""},
      {{"--forwarded-for", "", "call", "getIP"},
       "read HTTP_X_FORWARDED_FOR: \"\"\nread REMOTE_ADDR: (not in the request)\nresult: \"\" (String)\n"
       "reason: the forwarded value is empty, so the peer's address, which the request does not carry "
       "(REMOTE_ADDR)\n" + Page("", false), 0, ""},
      {{"--remote-addr", "203.0.113.9", "call", "GETIP"},
       "read HTTP_X_FORWARDED_FOR: (not in the request)\nread REMOTE_ADDR: \"203.0.113.9\"\n"
       "result: \"203.0.113.9\" (String)\n"
       "reason: no forwarded address (HTTP_X_FORWARDED_FOR), so the peer's address (REMOTE_ADDR)\n" +
       Page("", false), 0, ""},
      // Several calls on one page; a refusal or an error ends the page.
      {{"call", "ChkLen", R"("  ab  ")", "--", "call", "ChkNum", "42", "--", "ChkID", R"("_a")"},
       "> ChkLen \"  ab  \"\nresult: 2 (Integer)\n" + kAbWeights + "txt after: \"ab\" (String)\n"
       "> ChkNum 42\nresult: True (Boolean)\n" + kAllDigits + "> ChkID \"_a\"\nresult: False (Boolean)\n"
       "reason: the first character is \"_\"\n", 0, ""},
      {{"--referer", "http://evil.example/", "--server-name", site, "call", "chkrq", "--", "call", "ChkNum", "5"},
       "> chkrq\n" + Reads("http://evil.example/", site) + OtherHost("evil.example") +
       "the response has ended: the rest of the page does not run (1 call not run)\n", 0, ""},
      {{"call", "ChkNum", "Null", "--", "call", "ChkNum", "5", "--", "call", "ChkNum", "6"},
       "> ChkNum Null\nerror 94: Invalid use of Null\nthe page stops at this error (2 calls not run)\n", 1, ""},
      // JSON for other programs.
      {{"--json", "call", "ChkLen", R"("  ab  ")"},
       R"({"method":"ChkLen","args":[{"position":1,"kind":"String","value":"  ab  "}],"result":{"kind":"Integer","value":2},"args_after":[{"position":1,"name":"txt","kind":"String","value":"ab"}],"output":"","ended":false,"error":null,"verdict":null,"reason":"trimmed text \"ab\", 2 characters: \"a\" 1, \"b\" 1; 0 of them double-byte in code page 936 (count 2): total 2","reads":[]})" "\n", 0, ""},
      {{"--json", "call", "chklen", "Null"},
       R"({"method":"ChkLen","args":[{"position":1,"kind":"Null","value":null}],"result":null,"args_after":[{"position":1,"name":"txt","kind":"Null","value":null}],"output":"","ended":false,"error":{"number":94,"description":"Invalid use of Null","status":"0x800A005E"},"verdict":null,"reason":null,"reads":[]})" "\n", 1, ""},
      {{"--json", "call", "ChkNum", "Null", "--", "makecard", "4", "--", "ChkLen", R"("a")"},
       R"({"method":"ChkNum","args":[{"position":1,"kind":"Null","value":null}],"result":null,"args_after":[],"output":"","ended":false,"error":{"number":94,"description":"Invalid use of Null","status":"0x800A005E"},"verdict":null,"reason":null,"reads":[]})" "\n"
       R"({"method":"makeCard","skipped":true,"args":[{"position":1,"kind":"Integer","value":4}]})" "\n"
       R"({"method":"ChkLen","skipped":true,"args":[{"position":1,"kind":"String","value":"a"}]})" "\n", 1, ""},
      {{"--json", "call", "formatbody", R"("""q""" & vbTab & vbCrLf)", "--", "chkbool", "1.5"},
       R"({"method":"formatbody","args":[{"position":1,"kind":"String","value":"\"q\"\t\r\n"}],"result":{"kind":"String","value":"&quot;q&quot;\t<br />"},"args_after":[{"position":1,"name":"str","kind":"String","value":"&quot;q&quot;\t\r\n"}],"output":"","ended":false,"error":null,"verdict":null,"reason":"encoded by Server.HTMLEncode (str after), then 1 CR LF pair made <br />","reads":[]})" "\n"
       R"({"method":"chkbool","args":[{"position":1,"kind":"Double","value":1.5}],"result":{"kind":"Boolean","value":true},"args_after":[],"output":"","ended":false,"error":null,"verdict":null,"reason":"CBool(1.5), a Double, gives True","reads":[]})" "\n", 0, ""},
      {{"--json", "--referer", "http://evil.example/", "--server-name", site, "call", "chkrq"},
       R"({"method":"chkrq","args":[],"result":{"kind":"Empty","value":null},"args_after":[],"output":")" + kRefusal +
       R"(","ended":true,"error":null,"verdict":"refused","reason":"refused: the referer's host 'evil.example' is not the server name 'www.example.com'","reads":[{"name":"HTTP_REFERER","value":"http://evil.example/"},{"name":"SERVER_NAME","value":"www.example.com"}]})" "\n", 0, ""},
      // Faults of the command line: one line on stderr, status 2.
      {{"--bogus", "call", "chkrq"},     "", 2, "vexlo: unknown option '--bogus'; see 'vexlo --help'\n"},
      {{"call", "--jsn", "chkrq"},       "", 2, "vexlo: unknown option '--jsn'; did you mean '--json'? (see 'vexlo --help')\n"},
      {{"--server_name=x", "call", "chkrq"}, "", 2,
       "vexlo: unknown option '--server_name=x'; did you mean '--server-name'? (see 'vexlo --help')\n"},
      // A method where the command belongs, a slip in a command, and text
      // whose quotes the shell took: each says what to type.
      {{"ChkNum", "1"},                  "", 2, "vexlo: unknown command 'ChkNum'; to call the method ChkNum: vexlo call ChkNum 1\n"},
      {{"--json", "chklen", "张三", "--", "chknm", "1"}, "", 2,
       "vexlo: unknown command 'chklen'; to call the method ChkLen: vexlo --json call ChkLen '\"张三\"' -- chknm 1\n"},
      {{"ChkNm", "2.5"},                 "", 2, "vexlo: unknown command 'ChkNm'; to call the method ChkNum: vexlo call ChkNum 2.5\n"},
      {{"cal", "ChkNum", "1"},           "", 2, "vexlo: unknown command 'cal'; did you mean 'call'? (see 'vexlo --help')\n"},
      {{"call", "ChkLen", "张三"},       "", 2,
       "vexlo: argument 1 of ChkLen, '张三', is no literal: unexpected '张三'; as a text, give it in double quotes "
       "inside the shell's: '\"张三\"'\n"},
      {{"call", "ChkLen", "it's"},       "", 2,
       "vexlo: argument 1 of ChkLen, 'it's', is no literal: unknown word 'it' (a text needs quotes: \"it\"); as a "
       "text, give it in double quotes inside the shell's: '\"it'\\''s\"'\n"},
      {{"call", "ChkLen", R"("ab)"},     "", 2,
       "vexlo: argument 1 of ChkLen, '\"ab', is no literal: missing closing quote in '\"ab'\n"},
      {{"call", "ChkNum", "1", "12abc"}, "", 2,
       "vexlo: argument 2 of ChkNum, '12abc', is no literal: malformed number '12abc'; as a text, give it in double "
       "quotes inside the shell's: '\"12abc\"'\n"},
      {{"call"},                         "", 2, "vexlo: call needs a METHOD; see 'vexlo call --help'\n"},
      {{"call", "ChkNum", "1", "--"},    "", 2, "vexlo: '--' must be followed by another call\n"},
      {{},                               "", 2, "vexlo: missing command; see 'vexlo --help'\n"},
      {{"frob"},                         "", 2, "vexlo: unknown command 'frob'; see 'vexlo --help'\n"},
      {{"--referer"},                    "", 2, "vexlo: option '--referer' needs a value\n"},
      // An option whose value was left out took the next word.
      {{"--remote-addr", "call", "getIP"}, "", 2,
       "vexlo: option '--remote-addr' took 'call' as its value; give it a value first: vexlo --remote-addr ADDR call "
       "getIP\n"},
      {{"call", "--referer", "chkrq"},   "", 2,
       "vexlo: option '--referer' took 'chkrq' as its value; give it a value first: vexlo call --referer URL chkrq\n"},
      {{"--server-name", "call", "call", "ChkNum", "-"}, "", 2,
       "vexlo: argument 1 of ChkNum, '-', is no literal: a number must follow the sign; as a text, give it in double "
       "quotes inside the shell's: '\"-\"'\n"},
      {{"-H", "call", "ChkNum", "1"},     "", 2,
       "vexlo: -H needs 'Name: value', not 'call'\n"},
      {{"--server-name", "methods"},     "", 2,
       "vexlo: option '--server-name' took 'methods' as its value; give it a value first: vexlo --server-name NAME "
       "methods\n"},
      {{"--var", "NAME", "call", "chkrq"}, "", 2, "vexlo: --var needs NAME=VALUE, not 'NAME'\n"},
      {{"--json=yes", "methods"},        "", 2, "vexlo: option '--json' takes no value\n"},
      {{"methods", "extra"},             "", 2, "vexlo: unexpected 'extra' after methods\n"},
      {{"demo", "--json"},               "", 2, "vexlo: unknown option '--json' for demo\n"},
      {{"--file", "calls", "call", "ChkNum", "1"}, "", 2, "vexlo: use either --file or METHOD, not both\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The address rows turn on a limit of 30 characters. The peer
    // 2001:0db8:85a3:0000:0000:8a2e:0370:7334 has 39, but its shortest form
    // 2001:db8:85a3::8a2e:370:7334 has 28 and is used. 2001:db8:85a3:1234:5678:8a2e:370:7334 has
    // 37 and no shorter form, so as a peer address it is cut after 30, at "8a2e:3". The same text
    // as a forwarded address is not cut but passed over, and the peer's address is taken.
    Outcome o = Run(c.args);
    EXPECT_EQ(o.out, c.out) << Join(c.args);
    // Most rows expect an empty error text. A usage fault gives one line here and nothing on out,
    // while a warning about a variable's name appears beside the normal output and leaves the
    // status at 0.
    EXPECT_EQ(o.err, c.err) << Join(c.args);
    EXPECT_EQ(o.status, c.status) << Join(c.args);
  }
}

TEST_F(CommandTest, LoneSurrogatesAndControlCharactersAreShownAsLiterals) {
  // The argument is a space, "a", a lone surrogate, a tab, character 1, "b" and a space. The outer
  // spaces are trimmed, five characters remain, and none is double-byte, so the total is 5.
  // Characters that cannot be shown as themselves come back as ChrW(n) or vbTab joined with &, the
  // form in which they can be typed as an argument again.
  Outcome o = Run({"call", "ChkLen", R"(" a" & ChrW(55296) & vbTab & ChrW(1) & "b ")"});
  EXPECT_EQ(
      o.out,
      "result: 5 (Integer)\nreason: trimmed text \"a\" & ChrW(55296) & vbTab & ChrW(1) & \"b\", 5 characters: \"a\" 1, "
      "ChrW(55296) 1, vbTab 1, ChrW(1) 1, \"b\" 1; 0 of them double-byte in code page 936 (count 2): total 5\n"
      "txt after: \"a\" & ChrW(55296) & vbTab & ChrW(1) & \"b\" (String)\n");
  // JSON strings carry no unpaired surrogate: it becomes U+FFFD.
  o = Run({"--json", "call", "formatbody", R"(ChrW(55296) & ChrW(1))"});
  // The lone surrogate 55296 has no UTF-8 form and turns into the three bytes EF BF BD. Character
  // 1 can be kept, but JSON allows it in a string only as an escape. The value may stand in
  // several parts of the JSON object, and finding it once is enough.
  EXPECT_NE(o.out.find("\"value\":\"\xEF\xBF\xBD\\u0001\""), std::string::npos) << o.out;
}

// The characters are random, so a pattern takes the place of an exact text. regex_match has to
// cover the whole output, which means that a seventh character or an extra line fails as surely as
// a wrong one.
TEST_F(CommandTest, MakeRndGivesSixLettersAndDigits) {
  Outcome o = Run({"call", "MakeRnd", "6"});
  EXPECT_TRUE(
      std::regex_match(o.out, std::regex("result: \"[A-Z0-9]{6}\" \\(String\\)\n"
                                         "reason: maxLen 6: the whole numbers from 1 to 6 are 6, so 6 characters\n")))
      << o.out;
  EXPECT_EQ(o.status, 0);
  // The two methods treat a fraction differently. makeCard takes the smallest length that is not
  // below the number, so 2.5 gives 3 digits. MakeRnd counts the whole numbers from 1 up to its
  // limit, which is why 0.5 in the table above gives no character at all.
  o = Run({"call", "makeCard", "2.5"});
  EXPECT_TRUE(
      std::regex_match(o.out, std::regex("result: \"[0-9]{3}\" \\(String\\)\n"
                                         "reason: strLong 2.5: the smallest length not below 2.5 is 3, so 3 digits\n")))
      << o.out;
}

// Writes one file three times with different contents. Each ofstream is a temporary that closes,
// and so flushes, at the end of its statement; the Run that follows therefore reads the complete
// new text.
TEST_F(CommandTest, CallsFromAFile) {
  const fs::path file = dir_ / "calls.txt";
  // Five lines, of which three are calls. The byte order mark and the comment behind it, the CR LF
  // ending, the empty line and the indent must all be passed over: they leave no trace in the
  // output, and the echo after ">" shows the call without them. Arguments may stand in parentheses
  // or follow the name after a space.
  std::ofstream(file) << "\xEF\xBB\xBF' the post handler\n"
                         "ChkLen \"  ab  \"\r\n"
                         "\n"
                         "  formatbody(\"x\" & vbCrLf & \"y\")\n"
                         "ChkNum 1\n";
  Outcome o = Run({"--file", file.string()});
  EXPECT_EQ(o.out, "> ChkLen \"  ab  \"\nresult: 2 (Integer)\n" + kAbWeights + "txt after: \"ab\" (String)\n" +
                       "> formatbody(\"x\" & vbCrLf & \"y\")\nresult: \"x<br />y\" (String)\n" + Encoded(1) +
                       "str after: \"x\" & vbCrLf & \"y\" (String)\n> ChkNum 1\nresult: True (Boolean)\n" + kAllDigits);
  EXPECT_EQ(o.status, 0);

  // Every line is checked before any runs.
  std::ofstream(file) << "ChkNum 1\nChkNum 1, 2\n";
  o = Run({"--file", file.string()});
  // The first line is a good call that would print True, so an empty out shows that it did not
  // run. The line number in the message counts from 1. The status is 2, as for a fault on the
  // command line, and not the 1 of a call that fails while it runs.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "vexlo: " + file.string() + ":2: ChkNum takes 1 argument (str), got 2\n");
  EXPECT_EQ(o.status, 2);

  std::ofstream(file) << "ChkNum 1\nChkNum (1\n";
  o = Run({"call", "--file", file.string()});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "vexlo: " + file.string() + ":2: expected ',' or ')', not the end\n");
  EXPECT_EQ(o.status, 2);

  // File errors carry the system's reason.
  o = Run({"--file", (dir_ / "none.txt").string()});
  EXPECT_EQ(o.err, "vexlo: cannot read '" + (dir_ / "none.txt").string() + "': No such file or directory\n");
  EXPECT_EQ(o.status, 2);
  // On Linux a directory can be opened for reading, and it is the read that fails. The expected
  // reason therefore depends on errors of the read being reported, not just those of the open.
  o = Run({"--file", dir_.path().string()});
  EXPECT_EQ(o.err, "vexlo: cannot read '" + dir_.path().string() + "': Is a directory\n");
  EXPECT_EQ(o.status, 2);
}

// A raw HTTP request as support gets it: its headers, Host and line become
// the server variables a page's server gives.
TEST_F(CommandTest, RequestFromAFile) {
  const fs::path file = dir_ / "request.txt";
  std::ofstream(file, std::ios::binary) << "POST /guestbook.asp?page=2 HTTP/1.1\r\n"
                                           "Host: www.example.com:8080\r\n"
                                           "Referer: http://www.example.com:8080/form.asp\r\n"
                                           "X-Forwarded-For: 198.51.100.23,\r\n"
                                           "  10.0.0.1\r\n"
                                           "Content-Type: application/x-www-form-urlencoded\r\n"
                                           "\r\n"
                                           "name=%E5%BC%A0";
  // Both calls run on one page, and getIP is reached because chkrq accepts. The referer still
  // carries port 8080 while the server name has lost it, so the guard compares hosts without
  // ports. --remote-addr does not show up among the reads: a usable forwarded address comes first,
  // and the peer's is then not asked for.
  Outcome o = Run({"--request", file.string(), "--remote-addr", "10.0.0.1", "call", "chkrq", "--", "getIP"});
  EXPECT_EQ(o.out, "> chkrq\n" + Reads("http://www.example.com:8080/form.asp", "www.example.com") +
                       Accepted("www.example.com") +
                       "> getIP\nread HTTP_X_FORWARDED_FOR: \"198.51.100.23, 10.0.0.1\"\n"
                       "result: \"198.51.100.23\" (String)\nreason: the first forwarded address '198.51.100.23'\n" +
                       Page("", false));
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);

  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as the
  // declaration of a function named bytes.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Parses the same bytes directly, to see also the variables that neither chkrq nor getIP reads.
  // ASSERT is needed here because the loop below takes the value out of vars.
  Result<std::vector<ServerVariable>> vars = ParseRequest(bytes);
  ASSERT_TRUE(vars.ok()) << vars.error();
  std::string all;
  for (const ServerVariable& v : *vars) all += ToUtf8(v.name) + "=" + ToUtf8(v.value) + "\n";
  // The order is checked too: first what the request line gives, then the variables of each header
  // in turn, then the length. Host gives SERVER_NAME and SERVER_PORT besides its HTTP_ variable,
  // and Content-Type gives CONTENT_TYPE. The request has no Content-Length header; the 14 is
  // counted from the body, 5 bytes for "name=" and 9 for "%E5%BC%A0".
  EXPECT_EQ(all,
            "REQUEST_METHOD=POST\nURL=/guestbook.asp\nPATH_INFO=/guestbook.asp\nQUERY_STRING=page=2\n"
            "SERVER_PROTOCOL=HTTP/1.1\nHTTP_HOST=www.example.com:8080\nSERVER_NAME=www.example.com\n"
            "SERVER_PORT=8080\nHTTP_REFERER=http://www.example.com:8080/form.asp\n"
            "HTTP_X_FORWARDED_FOR=198.51.100.23, 10.0.0.1\n"
            "HTTP_CONTENT_TYPE=application/x-www-form-urlencoded\nCONTENT_TYPE=application/x-www-form-urlencoded\n"
            "CONTENT_LENGTH=14\n");

  // A proxy chain of two header lines reads the same from a file as from
  // two -H options, and -H adds to a file's header.
  std::ofstream(file, std::ios::binary) << "GET / HTTP/1.1\r\nHost: www.example.com\r\n"
                                           "X-Forwarded-For: 198.51.100.23\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n";
  // Kept in a variable because the file is overwritten further down, where this output is needed
  // once more for the comparison.
  const Outcome fromFile = Run({"--request", file.string(), "call", "getIP"});
  EXPECT_EQ(fromFile.out, Run({"-H", "Host: www.example.com", "-H", "X-Forwarded-For: 198.51.100.23", "-H",
                               "X-Forwarded-For: 10.0.0.1", "call", "getIP"})
                              .out);
  // Two separate header lines are joined with a bare comma. The folded header above got a space at
  // its joint, so the two forms read differently although they carry the same addresses.
  EXPECT_NE(fromFile.out.find("read HTTP_X_FORWARDED_FOR: \"198.51.100.23,10.0.0.1\"\n"), std::string::npos)
      << fromFile.out;
  std::ofstream(file, std::ios::binary) << "GET / HTTP/1.1\r\nX-Forwarded-For: 198.51.100.23\r\n\r\n";
  // One address comes from the file and one from -H, joined in that order. The file now has no
  // Host line, but getIP does not read SERVER_NAME, so the outputs can still be equal.
  EXPECT_EQ(Run({"--request", file.string(), "-H", "X-Forwarded-For: 10.0.0.1", "call", "getIP"}).out, fromFile.out);

  // Host's port, an IPv6 host's brackets, and the default port.
  struct HostRow {
    std::u16string host, name, port;
  };
  // The columns are the header's value, then the SERVER_NAME and SERVER_PORT taken from it. An
  // IPv6 address holds colons itself, so the port is what follows the closing bracket:
  // [2001:db8::1]:8443 splits into [2001:db8::1] and 8443, and [2001:db8::1] alone is all name
  // with the port 80.
  const HostRow hosts[] = {
      {u"www.example.com:8080", u"www.example.com", u"8080"},
      {u"www.example.com", u"www.example.com", u"80"},
      {u"[2001:db8::1]:8443", u"[2001:db8::1]", u"8443"},
      {u"[2001:db8::1]", u"[2001:db8::1]", u"80"},
  };
  for (const HostRow& h : hosts) {
    // The name is given in lower case, because header names do not depend on case. One Host header
    // must give exactly three variables in a fixed order; the size is asserted first, since the
    // checks below index them.
    std::vector<ServerVariable> got = HeaderVariables(u"host", h.host);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name + u"=" + got[0].value, u"HTTP_HOST=" + h.host);
    EXPECT_EQ(got[1].name + u"=" + got[1].value, u"SERVER_NAME=" + h.name);
    EXPECT_EQ(got[2].name + u"=" + got[2].value, u"SERVER_PORT=" + h.port);
  }

  // Malformed requests name their line; a missing file its reason.
  struct Bad {
    std::string text;
    std::string message;
  };
  // Lines count from 1, the request line included, and a bare LF ends a line as CR LF does. "
  // folded" follows the request line directly, so there is no header it could continue. In the
  // last row a colon does occur, but in "http:", and the text before it, "Referer http", holds a
  // space and is no header name.
  const Bad bad[] = {
      {"GET /\r\n", "line 1: the request line is 'METHOD TARGET HTTP/1.1', not 'GET /'"},
      {"GET / HTTP/1.1\nHost www.example.com\n", "line 2: a header line is 'Name: value', not 'Host www.example.com'"},
      {"GET / HTTP/1.1\n folded\n", "line 2: a continuation line with no header before it"},
      {"GET / HTTP/1.1\nReferer http://x/\n", "line 2: a header line is 'Name: value', not 'Referer http://x/'"},
  };
  for (const Bad& b : bad) {
    std::ofstream(file, std::ios::binary) << b.text;
    o = Run({"--request", file.string(), "call", "chkrq"});
    EXPECT_EQ(o.err, "vexlo: " + file.string() + ": " + b.message + "\n") << b.text;
    EXPECT_EQ(o.status, 2);
  }
  o = Run({"--request", (dir_ / "none").string(), "call", "chkrq"});
  EXPECT_EQ(o.err, "vexlo: cannot read '" + (dir_ / "none").string() + "': No such file or directory\n");
}

// Form("name") and QueryString("name") read a request file's body and query
// as the page does, decoded in the page's code page.
TEST_F(CommandTest, FormAndQueryFromARequestFile) {
  const fs::path form = dir_ / "form.txt";
  // The bytes behind name are C2 A0 E5 BC A0 E4 B8 89 and, for the plus sign, a space. Read as
  // UTF-8 they are a no-break space, 张, 三 and a space; ChkLen trims the last but not the first.
  // Read in code page 936 the same eight bytes pair up into four other characters, which is what
  // the rows without --page-codepage expect.
  std::ofstream(form, std::ios::binary) << "POST /gb.asp?id=%E5%BC%A0&x=1&x=2 HTTP/1.1\r\n"
                                           "Host: www.example.com\r\n"
                                           "Content-Type: application/x-www-form-urlencoded\r\n"
                                           "\r\n"
                                           "name=%C2%A0%E5%BC%A0%E4%B8%89+&msg=a%0D%0Ab";
  const fs::path cut = dir_ / "cut.txt";  // the host reads Content-Length bytes
  // The body is "name=abc" and a line break, but the length says 6. That leaves "name=a", so the
  // field reads "a". The type carries a charset parameter after it and must still be taken for a
  // form.
  std::ofstream(cut, std::ios::binary) << "POST / HTTP/1.1\nContent-Type: application/x-www-form-urlencoded; "
                                          "charset=utf-8\nContent-Length: 6\n\nname=abc\n";
  const fs::path text = dir_ / "text.txt";
  // A body of another type is not split into fields. Reading one then gives an empty text and a
  // warning, not a usage fault, so the call runs and the status is 0.
  std::ofstream(text, std::ios::binary) << "POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\nname=a";
  const fs::path calls = dir_ / "calls.txt";
  // Run with --request and --file together, to show that Form can be read from a line of a calls
  // file too.
  std::ofstream(calls, std::ios::binary) << "ChkLen Form(\"name\")\n";
  // after has two uses. A text in it must appear in out as a line of its own and means status 0.
  // An empty one means that the command line is turned down with status 2, and out is then not
  // looked at.
  struct Row {
    std::vector<std::string> args;
    std::string after;  // the "txt after:" line, or "" for a usage fault
    std::string err;
  };
  const std::string f = form.string();
  // clang-format off
  const Row rows[] = {
      {{"--request", f, "--page-codepage", "65001", "call", "ChkLen", R"(Form("name"))"},
       "txt after: ChrW(160) & \"张三\" (String)", ""},
      // A page without a CodePage directive reads the ANSI code page's.
      {{"--request", f, "call", "ChkLen", R"(Form("NAME"))"},            "txt after: \"聽寮犱笁\" (String)", ""},
      {{"--request", f, "--page-codepage=65001", "call", "ChkLen", R"(Request.QueryString("id"))"},
       "txt after: \"张\" (String)", ""},
      {{"--request", f, "call", "ChkLen", R"(QueryString("x"))"},        "txt after: \"1, 2\" (String)", ""},
      {{"--request", f, "call", "ChkLen", R"(Form("none"))"},            "txt after: \"\" (String)", ""},
      {{"--request", f, "call", "ChkLen", R"(Form("id") & "|" & QueryString("name"))"}, "txt after: \"|\" (String)", ""},
      {{"--request", cut.string(), "call", "ChkLen", R"(Form("name"))"}, "txt after: \"a\" (String)", ""},
      {{"--var", "QUERY_STRING=a=%E5%BC%A0", "--page-codepage", "65001", "call", "ChkLen", R"(QueryString("a"))"}, "txt after: \"张\" (String)", ""},
      {{"--request", f, "--file", calls.string()},                        "txt after: \"聽寮犱笁\" (String)", ""},
      {{"--request", text.string(), "call", "ChkLen", R"(Form("name"))"}, "txt after: \"\" (String)",
       "vexlo: warning: the request's body is of the type 'text/plain', not application/x-www-form-urlencoded: a "
       "page's Request.Form has no fields\n"},
      // What cannot be read.
      {{"call", "ChkLen", R"(Form("name"))"}, "",
       "vexlo: argument 1 of ChkLen, 'Form(\"name\")', is no literal: Form(\"name\") reads the form in the body of a "
       "request: give --request FILE before the method\n"},
      {{"-H", "Host: x", "call", "ChkLen", R"(QueryString("a"))"}, "",
       "vexlo: argument 1 of ChkLen, 'QueryString(\"a\")', is no literal: QueryString(\"name\") reads the query of a "
       "request: give --request FILE (or --var QUERY_STRING=...) before the method\n"},
      {{"--request", f, "call", "ChkLen", "Form(1)"}, "",
       "vexlo: argument 1 of ChkLen, 'Form(1)', is no literal: Form takes the field's name as a text: Form(\"name\")\n"},
      {{"--request", f, "call", "ChkLen", R"(Request.Cookies("a"))"}, "",
       "vexlo: argument 1 of ChkLen, 'Request.Cookies(\"a\")', is no literal: of the Request object only "
       "Form(\"name\") and QueryString(\"name\") are values here, not 'Cookies'\n"},
      {{"--page-codepage", "1200", "call", "ChkNum", "1"}, "",
       "vexlo: --page-codepage takes the page's CodePage: 65001 (UTF-8) or an ANSI code page of Windows (874, 932, "
       "936, 949, 950, 1250 to 1258), not '1200'\n"},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Form and QueryString do not mix. The field id stands just in the query and name just in the
    // body, so Form("id") & "|" & QueryString("name") leaves "|". A name's case does not matter,
    // as Form("NAME") shows, and a field given twice reads as its values joined, "1, 2" for x.
    Outcome o = Run(row.args);
    EXPECT_EQ(o.err, row.err) << Join(row.args);
    EXPECT_EQ(o.status, row.after.empty() ? 2 : 0) << Join(row.args);
    if (!row.after.empty()) {
      // The line breaks on both sides make this a match of the whole line. A longer value that
      // merely contains the expected text does not pass.
      EXPECT_NE(o.out.find("\n" + row.after + "\n"), std::string::npos) << Join(row.args) << o.out;
    }
  }
  // The value reaches the method as a form field does: an object.
  Outcome o = Run({"--request", f, "--json", "call", "ChkID", R"(Form("name"))"});
  EXPECT_NE(o.out.find(R"("args":[{"position":1,"kind":"Object")"), std::string::npos) << o.out;
}

// Another ANSI code page for the counting methods, and --verbose naming the
// code page and the module in force. The module settles its code page once
// per process, so these run the program itself.
TEST_F(CommandTest, CodePageOption) {
  struct Row {
    std::string args;  // for sh
    std::string out;
    int status;
  };
  // clang-format off
  const Row rows[] = {
      {R"(call ChkLen '"张三"')",                        "result: 4 (Integer)\n" + kNameWeights + "txt after: \"张三\" (String)\n", 0},
      {R"(--codepage 1252 call ChkLen '"张三"')",        "result: 2 (Integer)\nreason: trimmed text \"张三\", 2 characters: "
       "\"张\" 1, \"三\" 1; 0 of them double-byte in code page 1252 (count 2): total 2\ntxt after: \"张三\" (String)\n", 0},
      {R"(--codepage 1252 call chkcn '"张三"')",         "result: False (Boolean)\nreason: character 1, \"张\", is not "
       "double-byte in code page 1252\n", 0},
      {R"(--codepage=932 call ChkLen '"日本"')",         "result: 4 (Integer)\nreason: trimmed text \"日本\", 2 characters: "
       "\"日\" 2, \"本\" 2; 2 of them double-byte in code page 932 (count 2): total 4\ntxt after: \"日本\" (String)\n", 0},
      {"--codepage 1252 --verbose call ChkNum 1 2>&1 >/dev/null | grep -v from", "vexlo: module " +
       fs::canonical(PathOf(kModulePath)).string() + "\nvexlo: code page 1252\n", 0},
      {"--codepage 65001 call ChkNum 1 2>&1",          "vexlo: --codepage takes an ANSI code page of Windows (874, "
       "932, 936, 949, 950, 1250 to 1258), not '65001'\n", 2},
  };
  // clang-format on
  for (const Row& row : rows) {
    // The same text weighs differently by code page: "张三" counts 4 in 936 but 2 in 1252, which has
    // no double-byte characters.
    int status = 0;
    // The --verbose row sends stderr into the pipe and stdout to /dev/null. The order of its
    // redirections matters: 2>&1 comes first and so still points at the pipe when stdout is turned
    // away. grep then drops the lines that contain "from", and the module's path and the code page
    // remain to be compared.
    EXPECT_EQ(RunProgram(row.args, &status), row.out) << row.args;
    // Through a pipe the status is that of its last command.
    if (row.args.find('|') == std::string::npos) {
      EXPECT_EQ(status, row.status) << row.args;
    }
  }
}

// Checks the printed table against fixed rows for its layout and against the object itself for
// names and identifiers. The second half is what keeps the table true: a method renamed or
// renumbered on one side alone no longer gets the listed identifier from GetIDsOfNames.
TEST_F(CommandTest, MethodTableMatchesTheObject) {
  Outcome o = Run({"methods"});
  ASSERT_EQ(o.status, 0);
  // Compares the first line alone, up to its line break. The searches below include the padding
  // between the columns, so a changed width breaks them along with this header.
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
    // The block lets go of the object before the next command runs. source is declared first and
    // so destroyed last, which keeps it alive for as long as the object that came from it is held.
    ObjectSource source(setup_);
    ASSERT_TRUE(source.Ok()) << source.Failure();
    // A failed Create turns into a null pointer here. The ASSERT that follows ends the test at
    // that point, before anything is called through it.
    platform::ComPtr<IDispatch> object = source.Create().value_or(platform::ComPtr<IDispatch>());
    ASSERT_TRUE(object);
    // A plain number, not one taken from the table. A method added or lost is noticed here; the
    // loop alone would just run over more or fewer rows and pass. Adding a method means raising
    // it.
    ASSERT_EQ(component::kMethodCount, 15u);
    for (const component::MethodSpec& m : component::kMethods) {
      // GetIDsOfNames takes names as pointers to writable text that ends in a zero, and this
      // string provides both. names points into it, so it has to live until the call is done.
      std::u16string name(m.name);
      LPOLESTR names[1] = {platform::AsOle(name.data())};
      DISPID id = 0;
      ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << ToUtf8(name);
      EXPECT_EQ(id, m.id) << ToUtf8(name);
      char line[64];
      // Builds the part of a row that ties an identifier to its name, such as "0x60030007
      // ChkLen". Finding the two next to each other shows that they stand in the same row. %lX
      // takes an unsigned long, hence the cast.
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
  // n is decimal and dispid hexadecimal, so row 14 ends in 0E. A method without parameters still
  // has an empty array, and a missing result is null, so a reader of the JSON finds the same keys
  // in both forms.
  EXPECT_NE(o.out.find(R"({"n":14,"dispid":"0x6003000E","name":"OnEndPage","parameters":[],"result":null,)"),
            std::string::npos);
}

// Runs the built-in demo once and looks for single pieces of its text. The order of the pieces and
// whatever stands between them are not checked, so lines can be added to the demo without touching
// this test.
TEST_F(CommandTest, DemoRunsThePostHandler) {
  Outcome o = Run({"demo"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // A piece that ends in a line break also fixes the end of its line; one without leaves open what
  // follows. Leading spaces are part of the search and pin down the columns.
  const char* lines[] = {
      "  o.chkrq                   refused: the page wrote\n",
      "                            and the response ended; nothing after chkrq runs\n",
      "  o.chkrq                   accepted: nothing written, the page goes on\n",
      "           HTTP_REFERER = \"https://www.example.com/guestbook.asp\"\n",
      "  ip = o.getIP              \"198.51.100.23\" (String): the first address the proxy forwarded\n",
      "  ip = o.getIP              \"203.0.113.9\" (String): the forwarded text is no address, so the peer's\n",
      "  ok = o.ChkEmail(email)    True (Boolean) for email = \"zhang.san@example.cn\"\n",
      "  ok = o.ChkEmail(email)    False (Boolean) for email = \"zhang san@example\"\n"
      "                            character 6, \" \", is not a letter, a digit, \"_\", \"-\" or \".\": the page asks "
      "again\n",
      "Post 4: from our own form over https, sent by a client that wrote its own X-Forwarded-For\n",
      "  n = o.ChkLen(name)        4 (Integer) for name = \"  张三 \"",
      "name is now \"张三\" (trimmed)",
      "  cn = o.chkcn(name)        True (Boolean)",
      "  html = o.formatbody(msg)  \"大家好！&lt;b&gt;第一次&lt;/b&gt;来这里<br />下周见\" (String)\n",
      "msg is now \"大家好！&lt;b&gt;第一次&lt;/b&gt;来这里\" & vbCrLf & \"下周见\"",
  };
  for (const char* line : lines) EXPECT_NE(o.out.find(line), std::string::npos) << line;
  EXPECT_NE(o.out.find(kRefusal), std::string::npos);
  // The code is random, so just its form is checked: six capital letters or digits. regex_search
  // is used because the line sits in the middle of a long output.
  EXPECT_TRUE(std::regex_search(o.out, std::regex("code = o\\.MakeRnd\\(6\\) +\"[A-Z0-9]{6}\" \\(String\\)")));
  // Two posts refused, two accepted.
  std::size_t refusals = 0, accepts = 0;
  // at is set inside the condition, to the next place found. The ++at after each round steps past
  // that place; without it find would return the same one for ever. The colon and space belong to
  // the search text, so the word alone elsewhere in the output is not counted.
  for (std::size_t at = 0; (at = o.out.find("refused: ", at)) != std::string::npos; ++at) ++refusals;
  for (std::size_t at = 0; (at = o.out.find("accepted: ", at)) != std::string::npos; ++at) ++accepts;
  EXPECT_EQ(refusals, 2u);
  EXPECT_EQ(accepts, 2u);
}

TEST_F(CommandTest, HelpAndVersion) {
  // clang-format off
  const std::vector<std::string> forms[] = {
      {"--help"}, {"-h"}, {"help"}, {"call", "--help"}, {"help", "call"}, {"--help", "call"},
      {"methods", "--help"}, {"demo", "-h"}, {"register", "--help"}, {"help", "chklen"},
  };
  // Runs parallel to forms: entry i is how the help for forms[i] must begin. The loop takes its
  // length from forms alone, so an entry added there needs its counterpart here at the same place.
  const char* starts[] = {
      "Usage:\n  vexlo [REQUEST OPTIONS] call", "Usage:\n  vexlo [REQUEST OPTIONS] call", "Usage:\n  vexlo [REQUEST OPTIONS] call",
      "Usage:\n  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS]", "Usage:\n  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS]",
      "Usage:\n  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS]", "Usage: vexlo methods", "Usage: vexlo demo",
      "Usage:\n  vexlo register", "ChkLen(txt): trims the text",
  };
  // clang-format on
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    Outcome o = Run(forms[i]);
    EXPECT_EQ(o.status, 0) << Join(forms[i]);
    EXPECT_EQ(o.err, "") << Join(forms[i]);
    // Compares as many characters as the expected start has. If the output is shorter, substr
    // gives what there is and the comparison fails without an exception.
    EXPECT_EQ(o.out.substr(0, std::string(starts[i]).size()), starts[i]) << Join(forms[i]);
  }
  // A method's help is its whole reference, from README.md: what it takes
  // and answers, its errors and an example; every method the page calls
  // has one (the README's tables are found).
  for (const component::MethodSpec& m : component::kMethods) {
    const std::string help = Run({"help", ToUtf8(m.name)}).out;
    // Methods that take the page's context, and OnEndPage, are called by the host and not by a
    // page's script. Their help must lack the three sections, so the comparison below works both
    // ways: it fails when a page's method misses a section and also when a host's method has one.
    const bool host = m.pass == component::Pass::kContext || m.name == u"OnEndPage";
    for (const char* part : {"\nWhat it takes and answers:\n  ", "\nErrors:\n  ", "\nExample (VBScript):\n  "})
      EXPECT_EQ(help.find(part) != std::string::npos, !host) << ToUtf8(m.name) << " " << part << "\n" << help;
  }
  const std::string chkLen = Run({"help", "ChkLen"}).out;
  for (const char* line : {"  94 for Null (txt stays Null), 13; 6 when the trimmed text has more than\n",
                           "  s = \" 张三 \" : n = o.ChkLen(s) → 4, s = \"张三\"\n", "  vexlo call ChkLen ARG\n"})
    EXPECT_NE(chkLen.find(line), std::string::npos) << line << chkLen;
  // Code loses its backticks; a lone mark is quoted, and ``...`` keeps the
  // backtick it holds.
  EXPECT_NE(Run({"help", "getIP"}).out.find("(before\n  the first \",\", else the first \";\")"), std::string::npos);
  EXPECT_NE(Run({"help", "ChkStr"}).out.find("? # ^ % @ ~ ` & * ( )"), std::string::npos);

  // help for a name that is neither a command nor a method.
  Outcome o = Run({"help", "nonsense"});
  EXPECT_EQ(o.err,
            "vexlo: no help on 'nonsense' (topics: call, methods, demo, register, unregister, or a "
            "method's name)\n");
  EXPECT_EQ(o.status, 2);
  o = Run({"help", "getip2"});
  // "getip2" is one character longer than getIP when case is ignored, close enough for a
  // suggestion. "nonsense" above resembles no topic or method, so its message has none.
  EXPECT_EQ(o.err,
            "vexlo: no help on 'getip2'; did you mean 'vexlo help getIP'? (topics: call, methods, demo, "
            "register, unregister, or a method's name)\n");
  // The overview tells what this build does to find the component.
  o = Run({"--help"});
  EXPECT_NE(o.out.find("VEXLO_REGISTRY"), std::string::npos);

  // No --codepage is given, so the last line shows the default. It is the same 936 that the
  // expected reasons in the other tests name.
  o = Run({"--version"});
  // The version, the commit the build comes from (or "unknown" outside a
  // checkout) and the code page in force.
  EXPECT_TRUE(std::regex_match(
      o.out, std::regex("vexlo [0-9]+\\.[0-9]+\\.[0-9]+\ncommit: ([0-9a-f]{12}(-dirty)?|unknown)\ncode page: 936\n")))
      << o.out;
}

// One long sequence in which the store carries over from step to step: register, use, keep the
// registration when another file is named, unregister, fail without a module, turn down files that
// do not load, register a copy and spoil it. A step moved elsewhere finds a different store, so
// new ones belong where their starting state holds.
TEST_F(CommandTest, RegisteredModuleIsUsedAndNoModuleIsAFailure) {
  // The constant holds UTF-8 as char8_t, and the argument list wants char. Reading bytes through a
  // char pointer is allowed in C++, and RunWith takes its arguments as UTF-8 anyway.
  Outcome o = Run({"register", reinterpret_cast<const char*>(kModulePath)});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "registered " + PathOf(kModulePath).string() + " as vexlo.function (" + setup_.store.string() + ")\n");
  EXPECT_TRUE(fs::exists(setup_.store));

  // Registered: the store is used as it is, and no module file is needed.
  cli::Setup registered = setup_;
  // With no module files to try, the registration in the store is the one way left to the
  // component. A call that succeeds with this setup therefore proves that the registration was
  // used.
  registered.modules.clear();
  o = RunWith({"--verbose", "call", "ChkNum", "1"}, registered);
  EXPECT_EQ(o.out, "result: True (Boolean)\n" + kAllDigits);
  // --verbose prints the module's path in canonical form, so the expected text goes through
  // fs::canonical as well. The output of register above shows the path as it was given.
  EXPECT_EQ(o.err, "vexlo: vexlo.function as registered in " + setup_.store.string() + "\nvexlo: module " +
                       fs::canonical(PathOf(kModulePath)).string() + "\nvexlo: code page 936\n");
  EXPECT_EQ(o.status, 0);

  // unregister removes only the named module's registration.
  const fs::path copy = dir_ / "copy.so";
  // The copy has the same contents under another path. A registration belongs to a path, so naming
  // the copy must not remove the one made for the original.
  fs::copy_file(PathOf(kModulePath), copy);
  o = RunWith({"unregister", copy.string()}, setup_);
  EXPECT_EQ(o.err, "vexlo: not unregistering " + copy.string() + ": vexlo.function is registered to " +
                       fs::canonical(PathOf(kModulePath)).string() + " (" + setup_.store.string() +
                       "); that registration stays\n");
  EXPECT_EQ(o.status, 1);
  // The refused unregister must have left the store as it was, so a call that depends on the
  // registration still works.
  EXPECT_EQ(RunWith({"call", "ChkNum", "1"}, registered).status, 0);

  // Without a path, unregister removes the registration that is there, whichever module it names.
  o = RunWith({"unregister"}, setup_);
  EXPECT_EQ(o.out, "unregistered vexlo.function (" + setup_.store.string() + ")\n");
  // Needs registered and not setup_: with module files listed, the command would register one
  // privately and the call would succeed. Here both ways are closed, and the status is 1 because
  // the command line itself is in order.
  o = RunWith({"call", "ChkNum", "1"}, registered);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "vexlo: vexlo.function is not registered in " + setup_.store.string() + ", and no module file was found\n");
  EXPECT_EQ(o.status, 1);

  // Files that are no module are refused, with the loader's reason.
  std::ofstream(dir_ / "broken.so") << "not a module";
  o = RunWith({"register", (dir_ / "broken.so").string()}, setup_);
  // The loader's own words differ between systems, so the text is compared exactly just up to
  // them. If the marker is missing, find gives npos, substr returns the whole message and the
  // comparison fails.
  EXPECT_EQ(o.err.substr(0, o.err.find(": it does not load: ")),
            "vexlo: not registering " + (dir_ / "broken.so").string());
  EXPECT_NE(o.err.find("it does not load: " + (dir_ / "broken.so").string() + ": "), std::string::npos) << o.err;
  EXPECT_EQ(o.status, 1);
  o = RunWith({"register", (dir_ / "none.so").string()}, setup_);
  // A file that is not there is reported with the system's reason, before any talk of loading.
  EXPECT_EQ(o.err, "vexlo: not registering " + (dir_ / "none.so").string() + ": No such file or directory\n");
  // Whether a failed register leaves an empty store behind is left open. What must not happen is
  // that a store exists and a call then works through it. The && skips the run when there is no
  // store.
  EXPECT_FALSE(fs::exists(setup_.store) && RunWith({"call", "ChkNum", "1"}, registered).status == 0);

  // A registration whose module file was replaced by something else.
  o = RunWith({"register", copy.string()}, setup_);
  EXPECT_EQ(o.status, 0) << o.err;
  // The file was a real module when it was registered and is overwritten under the same path. The
  // store's entry is still in order, so the fault shows up when the module is loaded, and demo is
  // a command that has to load it.
  std::ofstream(copy, std::ios::trunc) << "not a module";
  o = RunWith({"demo"}, registered);
  // The module is named, with the loader's reason.
  EXPECT_EQ(o.err.substr(0, o.err.find(" does not load: ")),
            "vexlo: the module registered for vexlo.function cannot be loaded (" + setup_.store.string() +
                "): " + copy.string() + ": it")
      << o.err;
  EXPECT_EQ(o.status, 1);
}

// The page binding the command drives: OnStartPage stores the page's
// objects, OnEndPage gives every reference back.
TEST_F(CommandTest, PageRunGivesThePageBack) {
  // Works below the command line with the two classes directly, because the reference counts of
  // the page's objects cannot be seen in a command's output.
  ObjectSource source(setup_);
  ASSERT_TRUE(source.Ok()) << source.Failure();
  // The request carries REMOTE_ADDR and no forwarded address, so getIP falls back to the peer's
  // address. That makes it a call that must reach the page's Request object to give its answer.
  auto page = std::make_unique<PageRun>(source.Create().value_or(platform::ComPtr<IDispatch>()),
                                        std::vector<ServerVariable>{{u"REMOTE_ADDR", u"192.0.2.1"}});
  ASSERT_TRUE(page->Start().ok());
  // Something must hold the Request object while the page is running. How many references that
  // takes is left open; that they are all returned is checked after Finish.
  EXPECT_GT(page->Sim().RefCount(u"Request"), 0);
  CallReport report = page->Call(u"getIP", {});
  EXPECT_FALSE(report.error);
  // Reads the string member of the variant directly, which is right for a String, the kind of
  // result getIP gives.
  EXPECT_EQ(ToUtf8(platform::View(report.result.Raw().bstrVal)), "192.0.2.1");
  ASSERT_TRUE(page->Finish().ok());
  // page is still alive at this point. The references must therefore have been given back by
  // Finish itself and not by a destructor later on.
  EXPECT_TRUE(page->Sim().Balanced()) << page->Sim().Report();
  // After the page, the page methods fail and the others still answer.
  report = page->Call(u"getIP", {});
  ASSERT_TRUE(report.error);
  // 424 is "Object required". After Finish getIP has no page to read from, while ChkNum below
  // works on its argument alone and so still answers.
  EXPECT_EQ(report.error->number, 424);
  report = page->Call(u"ChkNum", {Variant::Text(u"12")});
  EXPECT_FALSE(report.error);
}

// Plays an object that puts off filling in its error record: the record carries this function's
// address, and the reader of the error calls it for the details. Its signature and calling
// convention are those EXCEPINFO asks for. It sets scode and nothing else, so the number 13 in its
// row can come from no other place.
HRESULT STDMETHODCALLTYPE FillInTypeMismatch(EXCEPINFO* info) {
  info->scode = HresultOf(ErrorNumber::kTypeMismatch);
  return S_OK;
}

// How the error of a failing call reads from the status and the record the
// object left: the record's fill-in runs, a success status in the record
// never stands for the failure, and a host's E_OUTOFMEMORY stays the host's
// status (error 7 is the module's own running out).
TEST(CommandErrors, RecordsReadAsTheScriptSeesThem) {
  // One failing call. hr is the status the call returned; scode, wCode and fillIn are what the
  // object left in its record; the last three are what ErrorOf must make of them. scriptNumber
  // tells whether number is an error number a script knows, such as 13, or a status turned into an
  // int.
  struct Row {
    const char* name;
    HRESULT hr;
    SCODE scode;
    WORD wCode;
    bool fillIn;
    int number;
    bool scriptNumber;
    std::u16string_view description;
  };
  // An error that has no script number is given as its status. A failing HRESULT has its top bit
  // set, so the int is negative: E_OUTOFMEMORY, 0x8007000E, becomes -2147024882.
  const auto raw = [](HRESULT hr) { return static_cast<int>(hr); };
  // clang-format off
  const Row rows[] = {
      {"error number",        DISP_E_EXCEPTION, HresultOf(ErrorNumber::kInvalidNull), 0, false, 94, true, u"Invalid use of Null"},
      {"wCode",               DISP_E_EXCEPTION, 0, 13, false, 13, true, u"Type mismatch"},
      {"deferred fill-in",    DISP_E_EXCEPTION, 0, 0, true, 13, true, u"Type mismatch"},
      {"success scode",       DISP_E_EXCEPTION, S_FALSE, 0, false, raw(DISP_E_EXCEPTION), false, u"Exception occurred"},
      {"host out of memory",  DISP_E_EXCEPTION, E_OUTOFMEMORY, 0, false, raw(E_OUTOFMEMORY), false, u"Out of memory"},
      {"host status",         E_OUTOFMEMORY, 0, 0, false, raw(E_OUTOFMEMORY), false, u"Out of memory"},
      {"module out of memory", DISP_E_EXCEPTION, HresultOf(ErrorNumber::kOutOfMemory), 0, false, 7, true, u"Out of memory"},
      {"dispatch failure",    DISP_E_TYPEMISMATCH, 0, 0, false, 13, true, u"Type mismatch"},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Adds the row's name to the message of any check that fails in this round, so the checks
    // below need no text of their own.
    SCOPED_TRACE(row.name);
    // A new record for each row, so that nothing a previous row wrote can be mistaken for this
    // one's. Put gives the EXCEPINFO to write into, in place of the call that would fill it.
    ErrorRecord record;
    EXCEPINFO* info = record.Put();
    info->scode = row.scode;
    info->wCode = row.wCode;
    if (row.fillIn) info->pfnDeferredFillIn = FillInTypeMismatch;
    // With a success code such as S_FALSE in scode, the call's own status DISP_E_EXCEPTION has to
    // stand in, or a failed call would read as a success. The two out-of-memory rows that go
    // through scode share a description but not a number: E_OUTOFMEMORY stays a status, while the
    // HRESULT made from kOutOfMemory becomes 7.
    CallError e = ErrorOf(row.hr, &record);
    EXPECT_EQ(e.number, row.number);
    EXPECT_EQ(e.IsScriptNumber(), row.scriptNumber);
    // Holds for the rows in which scode is 0 or a success code as well: the status handed on must
    // be a failure whatever the record says.
    EXPECT_TRUE(FAILED(e.status)) << std::hex << e.status;
    EXPECT_EQ(e.description, row.description);
  }
}

// The program itself: arguments read as UTF-8, output written as UTF-8,
// the exit status handed on.
TEST_F(CommandTest, Program) {
  // A row for the executable. args is shell text, so a row can add 2>&1 to bring stderr into out;
  // without it, what the program writes there is not compared.
  struct ProgramCase {
    std::string args;  // for sh
    std::string out;
    int status;
  };
  // clang-format off
  const ProgramCase cases[] = {
      {R"(call ChkLen '"  张三 "')",  "result: 4 (Integer)\n" + kNameWeights + "txt after: \"张三\" (String)\n", 0},
      {"call ChkLen Null",            "error 94: Invalid use of Null\ntxt after: Null\n",     1},
      {"call ChkLen '\"ab' 2>&1",     "vexlo: argument 1 of ChkLen, '\"ab', is no literal: missing closing quote in '\"ab'\n", 2},
      {"call ChkLen $(printf '\"\\377\"')", "result: 1 (Integer)\nreason: trimmed text \"\xEF\xBF\xBD\", 1 character: "
       "\"\xEF\xBF\xBD\" 1; 0 of them double-byte in code page 936 (count 2): total 1\ntxt after: \"\xEF\xBF\xBD\" (String)\n", 0},
  };
  // clang-format on
  for (const ProgramCase& c : cases) {
    // In the last row the shell's printf makes a quote, the byte FF and a quote. FF cannot occur
    // in UTF-8, so the program reads it as U+FFFD. That is one character and not double-byte in
    // 936, hence the result 1.
    int status = 0;
    EXPECT_EQ(RunProgram(c.args, &status), c.out) << c.args;
    // The rows have no pipe, so the shell's exit status is the program's own, and the three values
    // 0, 1 and 2 can be checked here.
    EXPECT_EQ(status, c.status) << c.args;
  }
}

}  // namespace
}  // namespace vexlo::test
