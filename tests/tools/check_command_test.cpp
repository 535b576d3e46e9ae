// vexlo check from the command line: its output forms, exit statuses and
// usage faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "vexlo/cli/run.h"
#include "vexlo/values/utf8.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;

// Runs the check command in-process over a small site in a temporary folder and compares its exit
// status, its findings on out and its summary on err. The constructor writes the pages afresh for
// each test, Run puts the word check before the arguments, and Site turns a site-relative name
// into a full path. Status 0 means no finding, 1 findings, and 2 a command line that cannot be
// carried out.
class CheckCommand : public ::testing::Test {
 protected:
  CheckCommand() {
    fs::create_directory(site_ / "inc");
    Write("bad.asp", "<%\nSet o = Server.CreateObject(\"vexlo.function\")\nn = o.Nope\n%>");
    Write("good/ok.asp", "<p>ok</p>");
    Write("virt.asp", "<!--#include virtual=\"/inc/a.inc\"-->");
    Write("inc/a.inc", "<% x = 1 %>");
  }
  // Makes missing parent folders first, since an ofstream creates none.
  void Write(const std::string& name, const std::string& bytes) {
    fs::create_directories((site_ / name).parent_path());
    std::ofstream(site_ / name, std::ios::binary) << bytes;
  }
  cli::Outcome Run(std::vector<std::string> args) {
    std::vector<std::u16string> wide{u"check"};
    for (const std::string& a : args) wide.push_back(FromUtf8(a));
    return cli::Run(wide, cli::Setup{});
  }
  std::string Site(const std::string& name = "") const { return (site_ / name).string(); }

  test::TempFolder site_{"vexlo-check"};
};

TEST_F(CheckCommand, FindingsAndStatus) {
  cli::Outcome o = Run({Site("bad.asp")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("bad.asp:3:7: unknown-member: vexlo.function has no member Nope"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("1 page, 1 finding"), std::string::npos) << o.err;

  o = Run({Site("good")});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out, "");

  o = Run({"--json", Site("good")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "[]\n");

  o = Run({"--json", "--ignore", "page", Site()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("\"line\": 3, \"column\": 7, \"rule\": \"unknown-member\""), std::string::npos) << o.out;
  // Four files were written, but inc/a.inc is not counted as a page.
  EXPECT_NE(o.err.find("3 pages"), std::string::npos) << o.err;

  // The page still has its unknown-member finding; naming another rule leaves it out, so the
  // status drops to 0.
  o = Run({"--rule=guard-on-get", Site("bad.asp")});
  EXPECT_EQ(o.status, 0) << o.out;
}

TEST_F(CheckCommand, VirtualIncludesFromTheRoot) {
  EXPECT_EQ(Run({"--root", Site(), Site("virt.asp")}).status, 0);
  Write("sub/v.asp", "<!--#include virtual=\"/inc/a.inc\"-->");
  cli::Outcome o = Run({Site("sub/v.asp")});  // the page's folder is the root: no /inc there
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find(": page: "), std::string::npos) << o.out;
  EXPECT_EQ(Run({"--root", Site(), Site("sub/v.asp")}).status, 0);
}

TEST_F(CheckCommand, UsageFaults) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } const cases[] = {
      {{}, "check needs a PATH"},
      {{"--rule", "guard", Site()}, "unknown rule 'guard'; did you mean 'guard-on-get'?"},
      {{"--ignore"}, "option '--ignore' needs a value"},
      {{"--jsn", Site()}, "unknown option '--jsn' for check; did you mean '--json'?"},
      {{Site("none.asp")}, "no such page or folder"},
      {{"--root", Site("good"), Site("bad.asp")}, "is not inside the root"},
  };
  // The text is searched for in err, so the words around it stay open.
  for (const Case& c : cases) {
    cli::Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.said;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
  }
  cli::Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("vexlo-check: ignore ID"), std::string::npos);
}

}  // namespace
}  // namespace vexlo::test
