// What outlives a page: the sessions (by cookie) and the application's
// values. Both are shared by every worker thread, so they hold plain values
// only, never objects (an apartment's object cannot serve other threads).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/values/variant.h"

namespace vexlo::server {

// A table of values by name (ASCII case ignored), safe from any thread.
class ValueTable {
 public:
  // A copy of the value, Empty when absent.
  Variant Get(std::u16string_view name) const;
  // Stores a deep copy. Errors: a clear error when value is or holds an object.
  void Put(std::u16string_view name, const VARIANT& value);
  void Remove(std::u16string_view name);
  void Clear();
  std::vector<std::u16string> Names() const;
  std::size_t Count() const;

 private:
  static std::u16string Key(std::u16string_view name);
  mutable std::mutex mutex_;
  std::map<std::u16string, std::pair<std::u16string, Variant>> values_;
};

// Errors: a clear error when value is or holds an object.
void RefuseObjects(const VARIANT& value, std::u16string_view where);

struct Session {
  long id = 0;
  std::string token;  // the cookie's value: random, not the id
  ValueTable values;
  std::mutex mutex;  // guards the fields below
  unsigned timeoutMinutes = 20;
  unsigned codePage = 0;  // 0: not set
  bool abandoned = false;
  std::chrono::steady_clock::time_point lastUse;
};

class Sessions {
 public:
  // At most limit sessions live at once (see Create).
  void SetLimit(std::size_t limit);
  // The live session of a cookie value, or null.
  std::shared_ptr<Session> Find(std::string_view token);
  // A new session with a fresh token. At the limit, expired sessions go
  // first, then the one idle longest that no running page holds (logged).
  // Errors: null when every session is held by a running page.
  std::shared_ptr<Session> Create();
  // Forgets a session (after an abandoning page has ended).
  void Remove(const Session& session);

 private:
  void PurgeExpired(std::chrono::steady_clock::time_point now);
  // Ends the session idle longest that no page holds; false when there is none.
  bool EndOldestIdle(std::chrono::steady_clock::time_point now);
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
  long nextId_ = 0;
  std::size_t limit_ = 10000;
  std::chrono::steady_clock::time_point lastPurge_{};
  // Early ends are logged at most once in kEndedEarlyNote, with their number.
  std::size_t endedEarly_ = 0;
  std::chrono::steady_clock::time_point lastNote_{};
};

// Application: values shared by every page, with Lock/Unlock held by one page
// at a time (and given back when that page ends).
class Application {
 public:
  ValueTable& Values() { return values_; }
  // Waits until no other page holds the lock; false when deadline passes first.
  bool Lock(const void* page, std::chrono::steady_clock::time_point deadline);
  void Unlock(const void* page);
  // Gives back every Lock of a page that ended.
  void Release(const void* page);
  // Waits like Lock for writers other than the holder.
  bool WaitWritable(const void* page, std::chrono::steady_clock::time_point deadline);

 private:
  ValueTable values_;
  std::mutex mutex_;
  std::condition_variable cv_;
  const void* owner_ = nullptr;
  int depth_ = 0;
};

}  // namespace vexlo::server
