// The reference count of an object the project implements for COM: one
// count, one convention. A new object starts with the one reference its
// maker holds (MakeCom adopts it), so that no object is ever seen at zero.
#pragma once

#include <atomic>
#include <utility>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"

namespace vexlo::platform {

class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

 protected:
  RefCounted() noexcept = default;
  virtual ~RefCounted() = default;
  // For AddRef and Release: the count after the change; the last Release deletes the object.
  ULONG AddReference() noexcept { return ++refs_; }
  ULONG ReleaseReference() noexcept {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // The count now, for objects that report it (test probes). Errors: none.
  ULONG ReferenceCount() const noexcept { return refs_.load(); }

 private:
  std::atomic<ULONG> refs_{1};
};

// A new T, owned by the pointer returned (as I, one of its interfaces).
template <class T, class I = T, class... A>
ComPtr<I> MakeCom(A&&... a) {
  return ComPtr<I>::Adopt(static_cast<I*>(new T(std::forward<A>(a)...)));
}

}  // namespace vexlo::platform
