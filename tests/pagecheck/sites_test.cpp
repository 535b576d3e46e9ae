// The pages the examples and the test suites serve, checked as they stand:
// only the misuses tests/pagecheck/deliberate.txt lists are found.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "vexlo/pagecheck/check.h"

namespace vexlo::pagecheck {
namespace {

namespace fs = std::filesystem;

std::string Relative(const fs::path& file, const fs::path& base) {
  std::u8string text = file.lexically_relative(base).generic_u8string();
  return std::string(text.begin(), text.end());
}

TEST(Sites, OnlyTheDeliberateMisusesAreFound) {
  const fs::path source = fs::canonical(VEXLO_SOURCE_DIR);
  std::set<std::string> expected;
  std::ifstream list(source / "tests/pagecheck/deliberate.txt");
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') expected.insert(line);
  ASSERT_FALSE(expected.empty());

  // examples/ and every folder called site under tests/, each its own root.
  std::vector<fs::path> sites{source / "examples"};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(source / "tests"))
    if (e.is_directory() && e.path().filename() == "site") sites.push_back(e.path());
  std::set<std::string> found;
  std::size_t pages = 0;
  for (const fs::path& site : sites) {
    Result<std::vector<fs::path>> files = FindPages(site);
    ASSERT_TRUE(files.ok()) << files.error();
    for (const fs::path& page : *files) {
      ++pages;
      for (const Finding& f : CheckPage(site, page, {})) {
        std::string where = Relative(f.file, source) + ":" + std::to_string(f.line) + ": " + f.rule;
        found.insert(where);
        EXPECT_TRUE(expected.count(where) == 1) << where << ": " << f.message;
      }
    }
  }
  EXPECT_GT(pages, 20u);
  for (const std::string& e : expected) EXPECT_TRUE(found.count(e) == 1) << "no longer found: " << e;
}

}  // namespace
}  // namespace vexlo::pagecheck
