// The host's command line, now that it builds everywhere.
#include "vexlo/server/http/arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"
#include "vexlo/server/http/log.h"

namespace vexlo::server {
namespace {

// Reads values back from a good command line, then the defaults, then a table of bad ones. A
// refusal must name the argument at fault.
TEST(Arguments, NumbersInRangeAndErrorsNamingTheArgument) {
  // The brackets only set the IPv6 address apart from its port: the address comes back as "::1".
  // Port 0 is accepted; binding to it lets the system pick a free one.
  auto ok = ParseArguments({"--io-threads", "3", "--threads", "2", "--read-timeout", "5", "--listen", "[::1]:0"});
  ASSERT_TRUE(ok.ok());
  const Options& o = *ok;
  EXPECT_EQ(o.ioThreads, 3u);
  EXPECT_EQ(o.threads, 2u);
  EXPECT_EQ(o.readTimeout, std::chrono::seconds(5));
  EXPECT_EQ(o.address, "::1");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(ParseArguments({})->ioThreads, 0u);  // one per usable CPU
  EXPECT_EQ(ParseArguments({"--io-threads", "1"})->ioThreads, 1u);
  EXPECT_EQ(ParseArguments({})->running, std::nullopt);  // the host's choice
  // Zero is a real value here and must stay distinct from an argument not given, which is nullopt.
  EXPECT_EQ(ParseArguments({"--running", "0"})->running, 0u);
  EXPECT_EQ(ParseArguments({"--running", "2"})->running, 2u);
  EXPECT_EQ(ParseArguments({"--page-cache-bytes", "1000"})->pageCacheBytes, 1000u);
  // The default is 4 MiB, 4194304 bytes.
  EXPECT_EQ(ParseArguments({})->maxBuffer, 4u * 1024 * 1024);
  EXPECT_EQ(ParseArguments({"--max-buffer", "1"})->maxBuffer, 1u);
  // Rows with one element lack the value. The others are out of range, empty, or not a number to
  // their last character: "4M" is refused, not read as 4. Zero is refused for --max-buffer
  // although --running takes it.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--io-threads", "-1"},
                                                                            {"--io-threads", "65"},
                                                                            {"--io-threads"},
                                                                            {"--threads", "x"},
                                                                            {"--running", "65"},
                                                                            {"--running"},
                                                                            {"--nothing"},
                                                                            {"--page-cache-bytes", "-1"},
                                                                            {"--log"},
                                                                            {"--log", ""},
                                                                            {"--max-buffer", "0"},
                                                                            {"--max-buffer", "4M"}}) {
    auto got = ParseArguments(bad);
    ASSERT_FALSE(got.ok()) << bad[0];
    // The first element of each row is the argument's name, and the message must contain it as it
    // was typed.
    EXPECT_NE(got.error().find(bad[0]), std::string::npos) << got.error();
  }
}

TEST(Arguments, LogFileTakesTheName) {
  EXPECT_TRUE(ParseArguments({})->logFile.empty());
  // Compared with a UTF-16 literal, because the name must survive as characters: on Windows a path
  // made straight from narrow bytes would be read in the active code page.
  EXPECT_EQ(ParseArguments({"--log", "日志/host.log"})->logFile, std::filesystem::path(u"日志/host.log"));
}

// The log file gets the lines standard error gets, appended after what the
// file held; a name that cannot be opened is refused with the reason.
TEST(Log, FileGetsEachLineAppended) {
  // The open log file is state of the whole process, since Log takes no file. The order of the
  // opens and lines below is therefore part of the test.
  const test::TempFolder dir("vexlo-log-test");
  std::filesystem::path file = dir / "host.log";
  // The unnamed stream closes at the end of this statement, so "kept" is on disk before the log
  // opens the same file.
  std::ofstream(file) << "kept\n";
  ASSERT_TRUE(OpenLogFile(file).ok());
  Log("first line");
  Log("second line");
  ASSERT_TRUE(OpenLogFile(file).ok());  // opened again: appends after both
  Log("third line");
  // The log still has the file open here, so a line has to reach the file as it is logged and not
  // wait in a buffer until the close.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // One line from before and three logged ones. It is an ASSERT because the indexing below would
  // run past the end of a shorter list.
  ASSERT_EQ(lines.size(), 4u) << text.str();
  EXPECT_EQ(lines[0], "kept");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_NE(lines[i].find(' '), std::string::npos) << lines[i];  // the time first
  // The space before the text makes sure that something, the time, stands in front of it as a
  // separate word.
  EXPECT_TRUE(lines[1].ends_with(" first line")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" second line")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with(" third line")) << lines[3];

  auto refused = OpenLogFile(dir.path());  // a folder
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
  Log("not in any file");  // the refused open closed the file before: nothing more goes to it
  std::ifstream again(file);
  std::stringstream after;
  after << again.rdbuf();
  // str() gives the whole buffer, however far getline has read, so this compares the complete file
  // before and after the refused open.
  EXPECT_EQ(after.str(), text.str());
}

}  // namespace
}  // namespace vexlo::server
