// The host's command line, now that it builds everywhere.
#include <gtest/gtest.h>

#include "vexlo/server/server.h"

namespace vexlo::server {
namespace {

TEST(Arguments, NumbersInRangeAndErrorsNamingTheArgument) {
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
  EXPECT_EQ(ParseArguments({"--page-cache-bytes", "1000"})->pageCacheBytes, 1000u);
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--io-threads", "-1"},
                                                                            {"--io-threads", "65"},
                                                                            {"--io-threads"},
                                                                            {"--threads", "x"},
                                                                            {"--nothing"},
                                                                            {"--page-cache-bytes", "-1"}}) {
    auto got = ParseArguments(bad);
    ASSERT_FALSE(got.ok()) << bad[0];
    EXPECT_NE(got.error().find(bad[0]), std::string::npos) << got.error();
  }
}

}  // namespace
}  // namespace vexlo::server
