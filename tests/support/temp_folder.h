// A folder of a test's own under the system's temporary folder, removed with
// everything in it when its owner goes. The tests and the fuzz targets use
// it, so it needs neither GoogleTest nor the platform layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vexlo::test {

class TempFolder {
 public:
  // Makes a new, empty folder named prefix-N (N a random number, drawn again
  // while that name is taken) under the system's temporary folder. Builds of
  // several presets may run the same tests at once, so the name is never
  // reused and never removed first.
  // Errors: throws std::filesystem::filesystem_error when the system's
  // temporary folder is missing, and one naming the folder when it cannot be
  // made.
  explicit TempFolder(std::string_view prefix = "vexlo-test") {
    namespace fs = std::filesystem;
    std::error_code found;
    const fs::path parent = fs::temp_directory_path(found);
    if (found)
      throw fs::filesystem_error(
          "cannot make a temporary folder: the system's temporary folder (TMPDIR) is missing or not a folder", found);
    static std::atomic<std::uint64_t> made{0};
    std::mt19937_64 draw(std::random_device{}() ^ made.fetch_add(1));
    for (int attempt = 0;; ++attempt) {
      fs::path candidate = parent / (std::string(prefix) + "-" + std::to_string(draw()));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) {
        path_ = fs::canonical(candidate);
        return;
      }
      // Taken by another folder: draw again; anything else is final.
      if ((ec && ec != std::errc::file_exists) || attempt == 100) {
        if (!ec) ec = std::make_error_code(std::errc::file_exists);
        throw fs::filesystem_error("cannot make a temporary folder", candidate, ec);
      }
    }
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder& operator=(TempFolder&& other) noexcept {
    if (this != &other) {
      TempFolder gone(std::move(*this));
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, absolute and canonical; empty once moved from.
  const std::filesystem::path& path() const noexcept { return path_; }
  // A path inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

}  // namespace vexlo::test
