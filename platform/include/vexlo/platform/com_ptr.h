// Move-only owners of COM resources. Every AddRef and Release of the project
// goes through ComPtr; every BSTR is owned by a Bstr.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "vexlo/platform/com.h"

namespace vexlo::platform {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  explicit ComPtr(T* p) noexcept : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& o) noexcept {
    // Reference the new object first, then let go of the old one.
    if (o.p_ != nullptr) o.p_->AddRef();
    T* old = std::exchange(p_, o.p_);
    if (old != nullptr) old->Release();
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
      if (old != nullptr) old->Release();
    }
    return *this;
  }

  // Adopts a reference the caller already owns.
  [[nodiscard]] static ComPtr Adopt(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }

  void Reset() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
  // For out-parameters: empties the pointer and hands out its slot.
  T** Put() noexcept {
    Reset();
    return &p_;
  }
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // QueryInterface; an empty pointer narrows to an empty pointer.
  template <class U>
  HRESULT As(const IID& iid, ComPtr<U>* out) const noexcept {
    if (p_ == nullptr) {
      out->Reset();
      return S_OK;
    }
    return p_->QueryInterface(iid, out->PutVoid());
  }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  Bstr() noexcept = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) {
      SysFreeString(b_);
      b_ = std::exchange(o.b_, nullptr);
    }
    return *this;
  }
  ~Bstr() { SysFreeString(b_); }

  [[nodiscard]] static Bstr Adopt(BSTR b) noexcept {
    Bstr s;
    s.b_ = b;
    return s;
  }
  // A null result means the allocation failed.
  [[nodiscard]] static Bstr Alloc(std::u16string_view text) noexcept {
    return Adopt(SysAllocStringLen(AsOle(text.data()), static_cast<UINT>(text.size())));
  }

  BSTR Get() const noexcept { return b_; }
  [[nodiscard]] BSTR Detach() noexcept { return std::exchange(b_, nullptr); }
  BSTR* Put() noexcept {
    SysFreeString(std::exchange(b_, nullptr));
    return &b_;
  }
  std::u16string_view View() const noexcept { return platform::View(b_); }
  explicit operator bool() const noexcept { return b_ != nullptr; }

 private:
  BSTR b_ = nullptr;
};

}  // namespace vexlo::platform
