// A folder of files made for one test and removed after it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace vexlo::test {

// Owns the folder and all that is put in it, so the object must outlive any use of its files.
// Copying is deleted because the first copy destroyed would remove the folder under the other.
class TempSite {
 public:
  TempSite() {
    // The process id separates test programs running at once, the counter separates sites within
    // one program.
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "vexlo-pages-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                       (info != nullptr ? std::string(info->name()) : std::string("site"));
    // Names of parameterized tests contain '/', which would turn the folder name into nested
    // folders.
    for (char& c : name)
      if (c == '/') c = '_';
    base_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_ / "root");
    // canonical() needs an existing path, so the folder is made first. Links are resolved here but
    // not in base_, so root() need not begin with the text of base().
    root_ = std::filesystem::canonical(base_ / "root");
  }
  ~TempSite() {
    // With an error code the removal reports failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  TempSite(const TempSite&) = delete;
  TempSite& operator=(const TempSite&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The folder that holds the root: files here lie outside it.
  const std::filesystem::path& base() const { return base_; }

  // Writes bytes to a file under the root (relative, '/'-separated, UTF-8).
  std::filesystem::path Write(std::string_view relative, std::string_view bytes) const {
    return WriteAt(root_, relative, bytes);
  }
  static std::filesystem::path WriteAt(const std::filesystem::path& folder, std::string_view relative,
                                       std::string_view bytes) {
    // char8_t makes the path read the bytes as UTF-8 whatever the narrow encoding is.
    std::filesystem::path file = folder / std::filesystem::path(std::u8string(
                                              reinterpret_cast<const char8_t*>(relative.data()), relative.size()));
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path base_, root_;
};

}  // namespace vexlo::test
