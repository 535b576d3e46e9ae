// A folder of files made for one test and removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "temp_folder.h"

namespace vexlo::test {

// One file of a test's site: its path under the root ('/'-separated, UTF-8)
// and its bytes.
struct SiteFile {
  const char* path;
  std::string bytes;
};

class TempSite {
 public:
  TempSite() : folder_(FolderName()) {
    std::filesystem::create_directory(folder_ / "root");
    root_ = folder_ / "root";
  }
  TempSite(const TempSite&) = delete;
  TempSite& operator=(const TempSite&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The folder that holds the root: files here lie outside it.
  const std::filesystem::path& base() const { return folder_.path(); }

  // Writes bytes to a file under the root (relative, '/'-separated, UTF-8).
  std::filesystem::path Write(std::string_view relative, std::string_view bytes) const {
    return WriteAt(root_, relative, bytes);
  }
  // Where file lies under the root, '/'-separated, in UTF-8.
  std::string Relative(const std::filesystem::path& file) const {
    std::u8string relative = file.lexically_relative(root_).generic_u8string();
    return std::string(relative.begin(), relative.end());
  }
  // Writes files under the root, the page first; returns the page's path.
  std::filesystem::path WritePage(const std::vector<SiteFile>& files) const {
    for (const SiteFile& f : files) Write(f.path, f.bytes);
    return root_ / files.front().path;
  }
  static std::filesystem::path WriteAt(const std::filesystem::path& folder, std::string_view relative,
                                       std::string_view bytes) {
    std::filesystem::path file = folder / std::filesystem::path(std::u8string(
                                              reinterpret_cast<const char8_t*>(relative.data()), relative.size()));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  // The folder's name starts with the test's, '/' of a parameterized test
  // made '_'.
  static std::string FolderName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "vexlo-pages-" + (info != nullptr ? std::string(info->name()) : std::string("site"));
    for (char& c : name)
      if (c == '/') c = '_';
    return name;
  }

  TempFolder folder_;
  std::filesystem::path root_;
};

}  // namespace vexlo::test
