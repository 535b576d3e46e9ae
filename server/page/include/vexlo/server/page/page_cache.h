// Parsed pages kept between requests, each with the size and modification
// time of every file it read (the page and its includes): a page is parsed
// again when any of them changed, so an edited include shows on the next
// request.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vexlo/pages/pages.h"
#include "vexlo/values/result.h"

namespace vexlo::server {

class PageCache {
 public:
  using Parse = std::function<vexlo::Result<pages::Page, pages::ParseError>()>;
  using Result = vexlo::Result<std::shared_ptr<const pages::Page>, pages::ParseError>;

  // Keeps at most pages parsed pages holding at most bytes in all
  // (pages::PageBytes), the least recently used going first; a page larger
  // than bytes is not kept, and 0 pages keeps none. Errors: none.
  void SetLimit(std::size_t pages, std::size_t bytes);

  // The pages kept and what they hold. Errors: none.
  std::size_t Count();
  std::size_t Bytes();

  // The page at file: the one kept when none of its files changed since it
  // was parsed, else what parse gives (kept when it is a page whose files
  // have settled). Safe from any thread. Errors: the ParseError of parse.
  Result Get(const std::filesystem::path& file, const Parse& parse);

 private:
  struct Stamp {
    std::filesystem::path file;
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    std::shared_ptr<const pages::Page> page;
    std::vector<Stamp> stamps;
    std::list<std::filesystem::path>::iterator used;
    std::size_t bytes = 0;
  };
  // The stamp of a file now. Errors: "cannot be looked at" when its time or
  // size cannot be read.
  static vexlo::Result<Stamp> StampOf(const std::filesystem::path& file);
  static bool Unchanged(const std::vector<Stamp>& stamps);
  // Lets the least recently used pages go until the limits hold. Under mutex_.
  void Trim();

  std::mutex mutex_;
  std::size_t limit_ = 256;
  std::size_t byteLimit_ = 64u << 20;
  std::size_t bytes_ = 0;  // of the pages kept
  std::map<std::filesystem::path, Entry> entries_;
  std::list<std::filesystem::path> useOrder_;  // most recent first
};

}  // namespace vexlo::server
