#include "vexlo/server/page/page_cache.h"

namespace vexlo::server {
namespace {

// A file changed this recently may still be changing, or change again within
// the resolution of its time stamp: its page is not kept until it settles.
constexpr auto kSettle = std::chrono::seconds(2);

}  // namespace

void PageCache::SetLimit(std::size_t pages, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = pages;
  byteLimit_ = bytes;
  Trim();
}

std::size_t PageCache::Count() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t PageCache::Bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void PageCache::Trim() {
  while (!useOrder_.empty() && (entries_.size() > limit_ || bytes_ > byteLimit_)) {
    auto it = entries_.find(useOrder_.back());
    bytes_ -= it->second.bytes;
    entries_.erase(it);
    useOrder_.pop_back();
  }
}

vexlo::Result<PageCache::Stamp> PageCache::StampOf(const std::filesystem::path& file) {
  std::error_code ec;
  Stamp stamp;
  stamp.file = file;
  stamp.modified = std::filesystem::last_write_time(file, ec);
  if (!ec) stamp.size = std::filesystem::file_size(file, ec);
  if (ec) return Fail("cannot be looked at");
  return stamp;
}

bool PageCache::Unchanged(const std::vector<Stamp>& stamps) {
  for (const Stamp& s : stamps) {
    vexlo::Result<Stamp> now = StampOf(s.file);
    if (!now.ok() || !(*now == s)) return false;
  }
  return true;
}

PageCache::Result PageCache::Get(const std::filesystem::path& file, const Parse& parse) {
  std::shared_ptr<const pages::Page> kept;
  std::vector<Stamp> stamps;
  bool keeping = false;
  {
    std::lock_guard lock(mutex_);
    keeping = limit_ > 0;
    if (auto it = entries_.find(file); it != entries_.end()) {
      kept = it->second.page;
      stamps = it->second.stamps;
      useOrder_.splice(useOrder_.begin(), useOrder_, it->second.used);
    }
  }
  // The files are looked at, and the page parsed, outside the lock: other
  // workers go on meanwhile.
  if (kept && Unchanged(stamps)) return kept;
  if (!keeping) {
    VEXLO_ASSIGN_OR_RETURN(pages::Page parsed, parse());
    return std::make_shared<const pages::Page>(std::move(parsed));
  }
  auto started = std::filesystem::file_time_type::clock::now();
  VEXLO_ASSIGN_OR_RETURN(pages::Page parsed, parse());
  auto page = std::make_shared<const pages::Page>(std::move(parsed));
  stamps.clear();
  for (const auto& f : page->files) {
    // Not kept: a file that cannot be looked at, or that changed while, or
    // just before, it was read.
    vexlo::Result<Stamp> s = StampOf(f);
    if (!s.ok() || s->modified > started - kSettle) return page;
    stamps.push_back(std::move(s).value());
  }
  std::size_t bytes = pages::PageBytes(*page);
  std::lock_guard lock(mutex_);
  if (limit_ == 0 || bytes > byteLimit_) return page;
  if (auto it = entries_.find(file); it != entries_.end()) {
    bytes_ = bytes_ - it->second.bytes + bytes;
    it->second.page = page;
    it->second.stamps = std::move(stamps);
    it->second.bytes = bytes;
    useOrder_.splice(useOrder_.begin(), useOrder_, it->second.used);
  } else {
    useOrder_.push_front(file);
    entries_.emplace(file, Entry{page, std::move(stamps), useOrder_.begin(), bytes});
    bytes_ += bytes;
  }
  Trim();
  return page;
}

}  // namespace vexlo::server
