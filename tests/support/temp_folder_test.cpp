// The test support's temporary folder: a new folder each time, removed with
// its contents, and a failure that says why when none can be made.
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;

// Makes TempFolder objects and checks them through the file system: where a folder lies, what it
// holds and when it disappears. Removal is watched from outside, by keeping a copy of the path and
// asking the disk once its owner has gone or changed. The last test makes the constructor throw,
// first through TMPDIR and then through an overlong prefix, and reads the exception. TMPDIR
// belongs to the whole process, so it is put back before anything is checked.
TEST(TempFolder, EachIsNewEmptyAndUnderTheSystemsTemporaryFolder) {
  const TempFolder a("vexlo-support"), b("vexlo-support");
  EXPECT_NE(a.path(), b.path());
  for (const TempFolder* f : {&a, &b}) {
    EXPECT_TRUE(fs::is_directory(f->path())) << f->path();
    EXPECT_TRUE(fs::is_empty(f->path())) << f->path();
    EXPECT_EQ(f->path(), fs::canonical(f->path()));
    EXPECT_EQ(f->path().parent_path(), fs::canonical(fs::temp_directory_path()));
    EXPECT_EQ(f->path().filename().string().rfind("vexlo-support-", 0), 0u) << f->path();
  }
  EXPECT_EQ(a / "x", a.path() / "x");
}

TEST(TempFolder, GoesWithEverythingInIt) {
  fs::path made;
  {
    const TempFolder f("vexlo-support");
    made = f.path();
    fs::create_directories(f / "a" / "b");
    std::ofstream(f / "a" / "b" / "file.txt") << "x";
    fs::create_symlink(f / "a", f / "link");
  }
  EXPECT_FALSE(fs::exists(made)) << made;
}

TEST(TempFolder, AMovedFolderHasOneOwner) {
  TempFolder first("vexlo-support");
  const fs::path firstPath = first.path();
  TempFolder second(std::move(first));
  EXPECT_TRUE(first.path().empty());  // NOLINT(bugprone-use-after-move): moved from, as tested
  EXPECT_EQ(second.path(), firstPath);

  TempFolder third("vexlo-support");
  const fs::path thirdPath = third.path();
  // third already owns a folder, which must go, while the one taken over from second must survive.
  third = std::move(second);
  EXPECT_FALSE(fs::exists(thirdPath)) << "the folder it held goes";
  EXPECT_EQ(third.path(), firstPath);
  EXPECT_TRUE(fs::is_directory(firstPath));
}

TEST(TempFolder, AFolderThatCannotBeMadeFailsWithTheReason) {
  {
    const char* was = getenv("TMPDIR");
    // Copied before setenv, which may invalidate getenv's pointer; nullopt keeps an unset variable
    // apart from an empty one.
    const std::optional<std::string> kept = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
    setenv("TMPDIR", "/nonexistent-vexlo-folder", 1);
    std::string what;
    try {
      TempFolder f("vexlo-support");
      // Reached when nothing was thrown; this text then fails the search below.
      what = "made " + f.path().string();
    } catch (const fs::filesystem_error& e) {
      what = e.what();
    }
    if (kept) {
      setenv("TMPDIR", kept->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_NE(what.find("the system's temporary folder (TMPDIR) is missing"), std::string::npos) << what;
  }
  // A name longer than a file name may be.
  const std::string prefix(300, 'n');
  // 300 characters exceed the usual 255-byte limit on one name.
  try {
    TempFolder f(prefix);
    ADD_FAILURE() << "made " << f.path();
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot make a temporary folder"), std::string::npos) << e.what();
    EXPECT_EQ(e.path1().filename().string().rfind(prefix, 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace vexlo::test
