/*
 * Gives VARIANT values C++ ownership: copies are deep in the VariantCopy sense, while moves
 * transfer the raw bits and reset the source to empty, so one side alone frees the contents. The
 * factories build a value by setting its type tag and the matching field. Peek resolves references
 * to a plain VARIANT, CopyOf turns that into an owned value, and Assign hands a finished value to
 * a VARIANT held elsewhere.
 */
#include "vexlo/values/variant.h"

#include <utility>

#include "vexlo/values/error.h"

namespace vexlo {

namespace {
void Check(HRESULT hr) {
  if (FAILED(hr)) {
    if (hr == E_OUTOFMEMORY) Raise(ErrorNumber::kOutOfMemory);
    Raise(ErrorNumber::kTypeMismatch);
  }
}
}  // namespace

Variant::Variant(const Variant& o) {
  // VariantCopy clears its destination first, so the tag must be valid before the call.
  VariantInit(&v_);
  Check(VariantCopy(&v_, const_cast<VARIANT*>(&o.v_)));
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // Copying first means that a failed copy throws while the old value is still in place.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    VariantClear(&v_);
    v_ = o.v_;
    // Without this reset both objects would free the same string or release the same interface.
    VariantInit(&o.v_);
  }
  return *this;
}

Variant Variant::CopyOf(const VARIANT& v) {
  // VariantCopyInd follows one level; Peek follows the whole chain first.
  VARIANT target = Peek(v);
  Variant out;
  // The peeked value is not cleared here, because it may share its contents with v; the copy gets
  // its own.
  Check(VariantCopy(&out.v_, &target));
  return out;
}

Variant Variant::Adopt(VARIANT& v) noexcept {
  Variant out;
  out.v_ = v;
  // Ownership has moved, so the caller may still clear v without effect on the result.
  VariantInit(&v);
  return out;
}

Variant Variant::Null() noexcept {
  Variant out;
  out.v_.vt = VT_NULL;
  return out;
}

Variant Variant::I2(std::int16_t x) noexcept {
  Variant out;
  out.v_.vt = VT_I2;
  out.v_.iVal = x;
  return out;
}

Variant Variant::I4(std::int32_t x) noexcept {
  Variant out;
  out.v_.vt = VT_I4;
  out.v_.lVal = x;
  return out;
}

Variant Variant::R4(float x) noexcept {
  Variant out;
  out.v_.vt = VT_R4;
  out.v_.fltVal = x;
  return out;
}

Variant Variant::R8(double x) noexcept {
  Variant out;
  out.v_.vt = VT_R8;
  out.v_.dblVal = x;
  return out;
}

Variant Variant::Cy(std::int64_t x) noexcept {
  Variant out;
  out.v_.vt = VT_CY;
  // The raw CY count in ten-thousandths: 1.5 is passed as 15000.
  out.v_.cyVal.int64 = x;
  return out;
}

Variant Variant::Bool(bool x) noexcept {
  Variant out;
  out.v_.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1.
  out.v_.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}

Variant Variant::Text(std::u16string_view text) {
  platform::Bstr b = platform::Bstr::Alloc(text);
  if (!b) Raise(ErrorNumber::kOutOfMemory);
  return Text(std::move(b));
}

Variant Variant::Text(platform::Bstr&& text) noexcept {
  Variant out;
  out.v_.vt = VT_BSTR;
  out.v_.bstrVal = text.Detach();
  return out;
}

Variant Variant::Dispatch(IDispatch* p) noexcept {
  Variant out;
  out.v_.vt = VT_DISPATCH;
  out.v_.pdispVal = platform::ComPtr<IDispatch>(p).Detach();
  return out;
}

VARTYPE Variant::Kind() const noexcept {
  const VARIANT* p = &v_;
  while (p->vt == (VT_BYREF | VT_VARIANT)) {
    // Reported as empty because this method cannot throw; Peek raises a type mismatch for the same
    // null pointer.
    if (p->pvarVal == nullptr) return VT_EMPTY;
    p = p->pvarVal;
  }
  return static_cast<VARTYPE>(p->vt & ~VT_BYREF);
}

VARIANT Variant::Detach() noexcept {
  VARIANT out = v_;
  // The caller now owns the contents and has to clear or hand on the returned VARIANT.
  VariantInit(&v_);
  return out;
}

VARIANT Peek(const VARIANT& v) {
  const VARIANT* p = &v;
  // Follow variables that point at variables; a cycle cannot be built by a
  // script, but a bounded walk keeps a hostile caller from hanging us.
  for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    // Depth starts at 0, so 65 links are followed and the next one raises.
    if (p->pvarVal == nullptr || depth > 64) Raise(ErrorNumber::kTypeMismatch);
    p = p->pvarVal;
  }
  VARIANT out;
  VariantInit(&out);
  if ((p->vt & VT_BYREF) == 0) {
    // A bitwise copy that borrows from the source: it must not be cleared, nor used after the
    // source changes.
    out = *p;
    return out;
  }
  if (!platform::ReadReferent(*p, out)) Raise(ErrorNumber::kTypeMismatch);
  return out;
}

void Assign(VARIANT& target, Variant&& value) noexcept {
  // The target must already be initialised, since its tag decides what is freed here.
  VariantClear(&target);
  target = value.Detach();
}

}  // namespace vexlo
