// A move-only owner of a resource of the system (a handle, a key, a loaded
// module), given back once, when the owner goes (or is reset): no close by
// hand after code that can throw. Each kind is this template with its traits.
#pragma once

#include <utility>

namespace vexlo::platform {

// Traits: `type`, `static type Invalid() noexcept`, `static void Close(type) noexcept`.
template <class Traits>
class UniqueResource {
 public:
  using type = typename Traits::type;

  UniqueResource() noexcept = default;
  explicit UniqueResource(type h) noexcept : h_(h) {}
  UniqueResource(UniqueResource&& o) noexcept : h_(o.release()) {}
  UniqueResource& operator=(UniqueResource&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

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
