/*
 * Keeps the values that outlive a request, finds, creates and ends sessions, and runs the lock
 * that pages take on Application. A session lives in the table under its token, and a page that
 * uses it holds a shared_ptr, so a use count above 1 marks it as in use and keeps it from being
 * ended for age or room. Where both are needed, the mutex of Sessions is taken before that of a
 * session; the reverse order could deadlock. Waits for the Application lock end at the caller's
 * deadline.
 */
#include "vexlo/server/page/sessions.h"

#include <stdexcept>

#include "vexlo/platform/entropy.h"
#include "vexlo/server/http/log.h"
#include "vexlo/server/page/object_errors.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"

namespace vexlo::server {

// Makes names match whatever their case: "UserName" and "username" share one entry. Each lookup
// and change must go through this.
std::u16string ValueTable::Key(std::u16string_view name) {
  std::u16string k(name);
  for (char16_t& c : k) c = LowerAscii(c);
  return k;
}

// An absent name gives an empty Variant. The result is copied while the lock is still held, so a
// later Put cannot disturb it.
Variant ValueTable::Get(std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(Key(name));
  return it == values_.end() ? Variant() : it->second.second;
}

void ValueTable::Put(std::u16string_view name, const VARIANT& value) {
  // Copied before locking, so a large array does not hold up other pages and a failed copy leaves
  // the table unchanged.
  Variant copy = Variant::CopyOf(value);
  std::lock_guard lock(mutex_);
  // The spelling is replaced along with the value: after Put of "A" and then "a" there is one
  // entry, listed as "a".
  values_[Key(name)] = {std::u16string(name), std::move(copy)};
}

void ValueTable::Remove(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  values_.erase(Key(name));
}

void ValueTable::Clear() {
  std::lock_guard lock(mutex_);
  values_.clear();
}

std::vector<std::u16string> ValueTable::Names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::u16string> out;
  for (const auto& [key, entry] : values_) out.push_back(entry.first);
  return out;
}

std::size_t ValueTable::Count() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

namespace {

// Whether value is an object or an array with one at some level; depth counts the arrays already
// entered.
bool HoldsObject(const VARIANT& value, int depth) {
  VARIANT v = Peek(value);
  VARTYPE base = v.vt & VT_TYPEMASK;
  // The mask drops the array and by-reference flags, so an array typed as objects is caught here
  // too, even an empty one.
  if (base == VT_DISPATCH || base == VT_UNKNOWN || base == VT_RECORD) return true;
  // Only an array of VARIANTs can still hide an object, since the elements of other arrays share
  // the type just tested.
  if ((v.vt & VT_ARRAY) == 0 || base != VT_VARIANT) return false;
  SAFEARRAY* a = (v.vt & VT_BYREF) ? *v.pparray : v.parray;
  if (a == nullptr) return false;
  if (depth > 8) return true;  // a value nested this deep is refused rather than walked
  ULONG n = 1;
  // The elements lie in one block, so they are walked flat: 3 by 4 gives 12. A dimension of 0
  // gives 0 and no walk.
  for (UINT d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
  auto* items = static_cast<VARIANT*>(a->pvData);
  for (ULONG i = 0; i < n; ++i) {
    if (HoldsObject(items[i], depth + 1)) return true;
  }
  return false;
}

}  // namespace

void RefuseObjects(const VARIANT& value, std::u16string_view where) {
  if (HoldsObject(value, 0)) {
    ThrowError(HresultOf(ErrorNumber::kInvalidArgument),
               std::u16string(where) +
                   u" cannot hold an object: an object belongs to the thread of the page that made it. Store a value "
                   u"instead.");
  }
}

namespace {

// Gives 32 hex digits for 16 random bytes, the high half of a byte first: 0xA7 becomes "A7".
// Throws if the random source fails, so no token is made from unfilled bytes.
std::string NewToken() {
  unsigned char bytes[16];
  if (!platform::FillEntropy(bytes, sizeof bytes)) {
    throw std::runtime_error("no random bytes for a session token");
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string t;
  for (unsigned char b : bytes) {
    t.push_back(hex[b >> 4]);
    t.push_back(hex[b & 15]);
  }
  return t;
}

}  // namespace

// Gives the session and renews its last use, or null for an unknown token. As the purge runs at
// most once a second, a session just past its timeout may still be found, and is then renewed.
std::shared_ptr<Session> Sessions::Find(std::string_view token) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  PurgeExpired(now);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return nullptr;
  std::shared_ptr<Session> s = it->second;
  std::lock_guard slock(s->mutex);
  s->lastUse = now;
  return s;
}

// Ends nothing by itself; a lower limit takes effect at the next Create.
void Sessions::SetLimit(std::size_t limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

// Gives null when the table is full and every session in it is in use.
std::shared_ptr<Session> Sessions::Create() {
  auto s = std::make_shared<Session>();
  s->token = NewToken();
  s->lastUse = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  PurgeExpired(s->lastUse);
  if (sessions_.size() >= limit_) {
    // Sets aside the once-a-second limit, so that expired sessions go before any live one is
    // ended.
    lastPurge_ = {};
    PurgeExpired(s->lastUse);
  }
  // A loop, because the limit may have been lowered: with 80 idle sessions and a limit of 50, 31
  // end to make room for the new one.
  while (sessions_.size() >= limit_) {
    if (!EndOldestIdle(s->lastUse)) return nullptr;
  }
  s->id = ++nextId_;
  sessions_[s->token] = s;
  return s;
}

void Sessions::Remove(const Session& session) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session.token);
  // The pointer is compared as well as the token, so only this very session is erased. A page that
  // still holds it keeps it alive.
  if (it != sessions_.end() && it->second.get() == &session) sessions_.erase(it);
}

// The caller must hold mutex_.
void Sessions::PurgeExpired(std::chrono::steady_clock::time_point now) {
  // At most once a second: a walk over every session.
  if (now - lastPurge_ < std::chrono::seconds(1)) return;
  lastPurge_ = now;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // A session held by a running page is in use, so not expired (the page
    // made its last use current when it found it), as the cap counts it.
    bool expired = false;
    // The one reference is the table's own. Find hands out others only under mutex_, so the
    // session cannot come into use during this check.
    if (it->second.use_count() == 1) {
      Session& s = *it->second;
      std::lock_guard slock(s.mutex);
      expired = now - s.lastUse > std::chrono::minutes(s.timeoutMinutes);
    }
    // The session's mutex is released by now, as it must be before erase destroys it.
    it = expired ? sessions_.erase(it) : std::next(it);
  }
}

// Ends the unused session with the oldest last use; false when there is none. The caller must hold
// mutex_.
bool Sessions::EndOldestIdle(std::chrono::steady_clock::time_point now) {
  auto oldest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    // Held elsewhere: a page is running with it.
    if (it->second.use_count() > 1) continue;
    if (oldest == sessions_.end() || it->second->lastUse < oldest->second->lastUse) oldest = it;
  }
  if (oldest == sessions_.end()) return false;
  sessions_.erase(oldest);
  ++endedEarly_;
  // One line now and then, not one per session, when a flood of new clients keeps the table full.
  constexpr auto kEndedEarlyNote = std::chrono::seconds(10);
  // The first ending is logged at once; later ones add up in endedEarly_ until ten seconds have
  // passed.
  if (lastNote_ == std::chrono::steady_clock::time_point{} || now - lastNote_ >= kEndedEarlyNote) {
    Log("sessions: " + std::to_string(limit_) + " live (--max-sessions): " + std::to_string(endedEarly_) +
        " idle session(s) ended early, the one idle longest first");
    endedEarly_ = 0;
    lastNote_ = now;
  }
  return true;
}

bool Application::Lock(const void* page, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // On a timeout neither owner nor depth has changed, so the caller has nothing to undo.
  if (!cv_.wait_until(lock, deadline, [&] { return owner_ == nullptr || owner_ == page; })) return false;
  owner_ = page;
  ++depth_;
  return true;
}

void Application::Unlock(const void* page) {
  std::lock_guard lock(mutex_);
  if (owner_ != page) return;
  if (--depth_ == 0) {
    owner_ = nullptr;
    // Wakes all, because writers in WaitWritable do not take the lock: waking just one of them
    // could leave a page in Lock asleep while the lock is free.
    cv_.notify_all();
  }
}

// Gives up the lock at whatever depth it was taken, where Unlock undoes one Lock at a time.
void Application::Release(const void* page) {
  std::lock_guard lock(mutex_);
  if (owner_ != page) return;
  depth_ = 0;
  owner_ = nullptr;
  cv_.notify_all();
}

bool Application::WaitWritable(const void* page, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return cv_.wait_until(lock, deadline, [&] { return owner_ == nullptr || owner_ == page; });
}

}  // namespace vexlo::server
