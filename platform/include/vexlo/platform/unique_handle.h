// A move-only owner of a handle of the system, closed once, when the owner
// goes (or is reset): no close by hand after code that can throw.
#pragma once

#include <utility>

namespace vexlo::platform {

// Traits: `type`, `static type Invalid() noexcept`, `static void Close(type) noexcept`.
template <class Traits>
class UniqueHandle {
 public:
  using type = typename Traits::type;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(type h) noexcept : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  type get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != Traits::Invalid(); }
  void reset(type h = Traits::Invalid()) noexcept {
    type old = std::exchange(h_, h);
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  [[nodiscard]] type release() noexcept { return std::exchange(h_, Traits::Invalid()); }
  // For out-parameters: closes what is held and hands out the slot.
  type* put() noexcept {
    reset();
    return &h_;
  }

 private:
  type h_ = Traits::Invalid();
};

}  // namespace vexlo::platform
