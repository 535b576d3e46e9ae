// The page cache on files of the test's own: pages kept by count and by the
// bytes they hold, the least recently used going first.
#include "vexlo/server/page/page_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace vexlo::server {
namespace {

namespace fs = std::filesystem;

class PageCacheTest : public testing::Test {
 protected:
  // A page of text characters, old enough to be kept.
  fs::path Write(const std::string& name, std::size_t text) {
    fs::path file = folder_ / name;
    std::ofstream(file, std::ios::binary) << std::string(text, 'x');
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return file;
  }

  // The page at file through the cache; counts the parses.
  std::size_t Get(const fs::path& file) {
    auto got = cache_.Get(file, [&] {
      ++parses_;
      return pages::ParsePage(folder_.path(), file, 65001);
    });
    EXPECT_TRUE(got.ok());
    return got.ok() ? pages::PageBytes(**got) : 0;
  }

  test::TempFolder folder_{"vexlo-page-cache"};
  PageCache cache_;
  int parses_ = 0;
};

TEST_F(PageCacheTest, KeepsPagesWithinItsBytesLeastRecentlyUsedFirst) {
  fs::path a = Write("a.asp", 100 * 1024), b = Write("b.asp", 100 * 1024), c = Write("c.asp", 100 * 1024);
  std::size_t one = Get(a);
  ASSERT_GT(one, 200u * 1024);
  // Room for two such pages, whatever their count.
  cache_.SetLimit(256, 2 * one + one / 2);
  Get(b);
  EXPECT_EQ(cache_.Count(), 2u);
  Get(a);  // a is now the most recently used
  Get(c);  // so b goes
  EXPECT_EQ(cache_.Count(), 2u);
  EXPECT_LE(cache_.Bytes(), 2 * one + one / 2);
  int before = parses_;
  Get(a);
  Get(c);
  EXPECT_EQ(parses_, before);  // both kept
  Get(b);
  EXPECT_EQ(parses_, before + 1);  // parsed again

  // A page larger than the whole cache is served, never kept.
  fs::path big = Write("big.asp", 400 * 1024);
  Get(big);
  Get(big);
  EXPECT_EQ(parses_, before + 3);
  EXPECT_LE(cache_.Bytes(), 2 * one + one / 2);

  // Lowering the limits lets pages go at once.
  cache_.SetLimit(256, one);
  EXPECT_EQ(cache_.Count(), 1u);
  cache_.SetLimit(0, one);
  EXPECT_EQ(cache_.Count(), 0u);
  EXPECT_EQ(cache_.Bytes(), 0u);
}

}  // namespace
}  // namespace vexlo::server
