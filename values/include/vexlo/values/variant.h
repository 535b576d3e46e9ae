// Variant: the owner of one Automation VARIANT.
#pragma once

#include <cstdint>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"

namespace vexlo {

class Variant {
 public:
  Variant() noexcept { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  // Deep copy (texts and arrays duplicated, objects referenced again);
  // Error(7) when memory runs out.
  Variant(const Variant& o);
  Variant& operator=(const Variant& o);
  Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
  Variant& operator=(Variant&& o) noexcept;

  // The method's own copy of a value: by-reference values are followed and
  // their target copied deeply (VariantCopyInd). Error(7) when memory runs
  // out, Error(13) for a by-reference value with nothing behind it.
  [[nodiscard]] static Variant CopyOf(const VARIANT& v);
  // Takes over v, leaving it Empty.
  [[nodiscard]] static Variant Adopt(VARIANT& v) noexcept;

  static Variant Null() noexcept;
  static Variant I2(std::int16_t x) noexcept;
  static Variant I4(std::int32_t x) noexcept;
  static Variant R4(float x) noexcept;
  static Variant R8(double x) noexcept;
  // Currency as a count of ten-thousandths.
  static Variant Cy(std::int64_t x) noexcept;
  static Variant Bool(bool x) noexcept;
  // Error(7) when the text cannot be allocated.
  [[nodiscard]] static Variant Text(std::u16string_view text);
  [[nodiscard]] static Variant Text(platform::Bstr&& text) noexcept;
  // Takes a new reference on p; a null p gives an empty object reference.
  static Variant Dispatch(IDispatch* p) noexcept;

  // The kind after following by-reference values.
  VARTYPE Kind() const noexcept;
  bool IsEmpty() const noexcept { return Kind() == VT_EMPTY; }

  const VARIANT& Raw() const noexcept { return v_; }
  VARIANT& Raw() noexcept { return v_; }
  operator const VARIANT&() const noexcept { return v_; }
  // Hands the value to the caller, leaving this Empty.
  [[nodiscard]] VARIANT Detach() noexcept;
  void Clear() noexcept { VariantClear(&v_); }

 private:
  VARIANT v_;
};

// A borrowed, non-owning look at the value behind any chain of by-reference
// values: the kind without VT_BYREF and the payload read through the
// pointers. Never clear the result. Error(13) for a null reference.
VARIANT Peek(const VARIANT& v);

// Replaces a caller's variable (the target of a by-reference argument) with
// value, releasing what it held.
void Assign(VARIANT& target, Variant&& value) noexcept;

}  // namespace vexlo
