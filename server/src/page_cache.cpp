#include "page_cache.h"

namespace vexlo::server {
namespace {

// A file changed this recently may still be changing, or change again within
// the resolution of its time stamp: its page is not kept until it settles.
constexpr auto kSettle = std::chrono::seconds(2);

}  // namespace

void PageCache::SetLimit(std::size_t pages) {
  std::lock_guard lock(mutex_);
  limit_ = pages;
  while (entries_.size() > limit_) {
    entries_.erase(use_order_.back());
    use_order_.pop_back();
  }
}

bool PageCache::StampOf(const std::filesystem::path& file, Stamp* stamp) {
  std::error_code ec;
  stamp->file = file;
  stamp->modified = std::filesystem::last_write_time(file, ec);
  if (ec) return false;
  stamp->size = std::filesystem::file_size(file, ec);
  return !ec;
}

bool PageCache::Unchanged(const std::vector<Stamp>& stamps) {
  Stamp now;
  for (const Stamp& s : stamps) {
    if (!StampOf(s.file, &now) || !(now == s)) return false;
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
      use_order_.splice(use_order_.begin(), use_order_, it->second.used);
    }
  }
  // The files are looked at, and the page parsed, outside the lock: other
  // workers go on meanwhile.
  if (kept && Unchanged(stamps)) return kept;
  if (!keeping) {
    auto parsed = parse();
    if (auto* e = std::get_if<pages::ParseError>(&parsed)) return std::move(*e);
    return std::make_shared<const pages::Page>(std::move(std::get<pages::Page>(parsed)));
  }
  auto started = std::filesystem::file_time_type::clock::now();
  auto parsed = parse();
  if (auto* e = std::get_if<pages::ParseError>(&parsed)) return std::move(*e);
  auto page = std::make_shared<const pages::Page>(std::move(std::get<pages::Page>(parsed)));
  stamps.clear();
  for (const auto& f : page->files) {
    Stamp s;
    // Not kept: a file that cannot be looked at, or that changed while, or
    // just before, it was read.
    if (!StampOf(f, &s) || s.modified > started - kSettle) return page;
    stamps.push_back(std::move(s));
  }
  std::lock_guard lock(mutex_);
  if (limit_ == 0) return page;
  if (auto it = entries_.find(file); it != entries_.end()) {
    it->second.page = page;
    it->second.stamps = std::move(stamps);
    return page;
  }
  if (entries_.size() >= limit_) {
    entries_.erase(use_order_.back());
    use_order_.pop_back();
  }
  use_order_.push_front(file);
  entries_.emplace(file, Entry{page, std::move(stamps), use_order_.begin()});
  return page;
}

}  // namespace vexlo::server
