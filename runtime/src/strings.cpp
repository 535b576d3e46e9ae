// The script runtime's text and array functions.
#include <algorithm>
#include <cstring>

#include "vexlo/platform/codepage.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/internal/limits.h"
#include "vexlo/values/text.h"

namespace vexlo::runtime {

namespace {

// Non-overlapping occurrences of a non-empty find, left to right.
std::size_t CountOccurrences(std::u16string_view text, std::u16string_view find) noexcept {
  // A match moves the search on by find's length, so "aa" counts once in "aaa". An empty find
  // would match at the same place for ever; Replace and Split test for it before calling.
  std::size_t count = 0;
  for (std::size_t at = text.find(find); at != std::u16string_view::npos; at = text.find(find, at + find.size()))
    ++count;
  return count;
}

// Holds a SAFEARRAY's data open for the life of the object.
class ArrayData {
 public:
  // If this raises, the destructor does not run, so an access that failed is never undone.
  explicit ArrayData(SAFEARRAY* psa) : psa_(psa) {
    if (FAILED(SafeArrayAccessData(psa_, &data_))) Raise(ErrorNumber::kSubscript);
  }
  ~ArrayData() { SafeArrayUnaccessData(psa_); }
  ArrayData(const ArrayData&) = delete;
  ArrayData& operator=(const ArrayData&) = delete;
  unsigned char* Bytes() const noexcept { return static_cast<unsigned char*>(data_); }

 private:
  SAFEARRAY* psa_;
  void* data_ = nullptr;
};

// The one-dimensional array behind v. Errors: 13 not an array, 9 none made.
SAFEARRAY* ArrayOf(const VARIANT& v) {
  VARIANT x = Peek(v);
  if ((x.vt & VT_ARRAY) == 0) Raise(ErrorNumber::kTypeMismatch);
  if (x.parray == nullptr || SafeArrayGetDim(x.parray) != 1) Raise(ErrorNumber::kSubscript);
  return x.parray;
}

// The array's own record of its element type wins; when it has none, the type bits of the VARIANT
// serve, with VT_ARRAY masked off.
VARTYPE ElementKind(const VARIANT& v, SAFEARRAY* psa) {
  VARTYPE vt = VT_EMPTY;
  if (SUCCEEDED(SafeArrayGetVartype(psa, &vt)) && vt != VT_EMPTY) return vt;
  return static_cast<VARTYPE>(Peek(v).vt & VT_TYPEMASK);
}

// Kinds whose value fits the eight bytes that Element copies into a VARIANT. Others, such as
// VT_DECIMAL or VT_RECORD, end there as error 13.
bool IsPlainElementKind(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::u16string_view Left(std::u16string_view text, std::int64_t n) {
  if (n < 0) Raise(ErrorNumber::kInvalidArgument);
  return text.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), text.size())));
}

std::u16string_view Right(std::u16string_view text, std::int64_t n) {
  if (n < 0) Raise(ErrorNumber::kInvalidArgument);
  return text.substr(text.size() -
                     static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), text.size())));
}

std::int64_t InStrRev(std::u16string_view searched, std::u16string_view sought) noexcept {
  // Positions count from 1 and 0 means not found, so an empty searched text gives 0 even for an
  // empty sought one.
  if (searched.empty()) return 0;
  if (sought.empty()) return static_cast<std::int64_t>(searched.size());
  std::size_t at = searched.rfind(sought);
  return at == std::u16string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

Variant LCase(std::u16string_view text) {
  platform::Bstr out = AllocText(text.size());
  std::transform(text.begin(), text.end(), platform::AsU16(out.Get()), [](char16_t c) { return LowerAscii(c); });
  return Variant::Text(std::move(out));
}

Variant Replace(std::u16string_view text, std::u16string_view find, std::u16string_view replacement) {
  if (find.empty()) return Variant::Text(text);
  // Counting first allows a single allocation of the exact size: "a-b-c" with "-" replaced by
  // "+++" needs 5 - 2 + 6 = 9 units.
  const std::size_t count = CountOccurrences(text, find);
  if (count == 0) return Variant::Text(text);
  // Sizes as 64-bit sums: a text is far below 2^32 units.
  std::uint64_t size = text.size() - std::uint64_t{count} * find.size() + std::uint64_t{count} * replacement.size();
  platform::Bstr out = AllocText(size);
  char16_t* p = platform::AsU16(out.Get());
  std::size_t done = 0;
  // Must find the same matches as CountOccurrences, or the copies would not fit the buffer. The
  // search resumes in text after the match, so a replacement that contains find is not replaced
  // again.
  for (std::size_t at = text.find(find); at != std::u16string_view::npos; at = text.find(find, done)) {
    p = std::copy(text.begin() + static_cast<std::ptrdiff_t>(done), text.begin() + static_cast<std::ptrdiff_t>(at), p);
    p = std::copy(replacement.begin(), replacement.end(), p);
    done = at + find.size();
  }
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(done), text.end(), p);
  return Variant::Text(std::move(out));
}

Variant Split(std::u16string_view text, std::u16string_view delimiter) {
  std::size_t pieces = 0;
  // "a,,b" split at "," has two delimiters and so three pieces, the middle one empty. An empty
  // text gives an array of no elements, an empty delimiter one piece holding the whole text.
  if (!text.empty()) pieces = delimiter.empty() ? 1 : CountOccurrences(text, delimiter) + 1;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(pieces));
  if (psa == nullptr) Raise(ErrorNumber::kOutOfMemory);
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = VT_ARRAY | VT_VARIANT;
  raw.parray = psa;
  Variant out = Variant::Adopt(raw);
  if (pieces == 0) return out;
  {
    // Declared after out, so a raise in the loop ends the access first: SafeArrayDestroy refuses
    // an array that is still locked.
    ArrayData data(psa);
    auto* elements = reinterpret_cast<VARIANT*>(data.Bytes());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
      // The last piece runs to the end of text without a search, so an empty delimiter, which
      // makes one piece, is never looked for.
      std::size_t end = i + 1 == pieces ? text.size() : text.find(delimiter, begin);
      std::u16string_view piece = text.substr(begin, end - begin);
      BSTR b = SysAllocStringLen(platform::AsOle(piece.data()), static_cast<UINT>(piece.size()));
      if (b == nullptr) Raise(ErrorNumber::kOutOfMemory);  // out frees the pieces made so far
      elements[i].vt = VT_BSTR;
      elements[i].bstrVal = b;
      begin = end + delimiter.size();
    }
  }
  return out;
}

// An array without elements, as Split makes from an empty text, has lower bound 0 and upper bound
// -1, so a loop from lower to upper does not run.
std::int32_t UBound(const VARIANT& v) {
  LONG hi = 0;
  if (FAILED(SafeArrayGetUBound(ArrayOf(v), 1, &hi))) Raise(ErrorNumber::kSubscript);
  return hi;
}

std::int32_t LBound(const VARIANT& v) {
  LONG lo = 0;
  if (FAILED(SafeArrayGetLBound(ArrayOf(v), 1, &lo))) Raise(ErrorNumber::kSubscript);
  return lo;
}

Variant Element(const VARIANT& v, std::int32_t k) {
  SAFEARRAY* psa = ArrayOf(v);
  // Held in 64 bits so that k - lo cannot overflow: with bounds -5 to 5, k = -3 reads the element
  // at offset 2.
  const std::int64_t lo = LBound(v);
  const std::int64_t hi = UBound(v);
  if (k < lo || k > hi) Raise(ErrorNumber::kSubscript);
  const VARTYPE vt = ElementKind(v, psa);
  ArrayData data(psa);
  const unsigned char* at = data.Bytes() + static_cast<std::size_t>(k - lo) * psa->cbElements;
  if (vt == VT_VARIANT) return Variant::CopyOf(*reinterpret_cast<const VARIANT*>(at));
  if (!IsPlainElementKind(vt) || psa->cbElements > sizeof(LONGLONG)) Raise(ErrorNumber::kTypeMismatch);
  VARIANT element;
  VariantInit(&element);
  element.vt = vt;
  // The union's members share one address, so the bytes land in the member that vt names. element
  // is never cleared, since its string or interface pointer still belongs to the array.
  std::memcpy(&element.llVal, at, psa->cbElements);
  return Variant::CopyOf(element);  // a deep copy of the borrowed payload
}

std::int16_t Asc(std::u16string_view text) {
  if (text.empty()) Raise(ErrorNumber::kInvalidArgument);
  return platform::AnsiCodeTable()[text.front()];
}

char16_t Chr(std::int32_t code) {
  if (code >= 0 && code <= 127) return static_cast<char16_t>(code);
  if (code < vexlo::detail::kChrMin || code > vexlo::detail::kChrMax) Raise(ErrorNumber::kInvalidArgument);
  // Codes above 32767 are the same two bytes as their signed 16-bit form.
  const auto wanted = static_cast<std::int16_t>(static_cast<std::uint16_t>(code));
  // Rare path (no call site goes beyond 127): the lowest code unit with that code.
  const std::int16_t* table = platform::AnsiCodeTable();
  // The counter is 32 bits wide because a 16-bit one would wrap after 0xFFFF and the loop would
  // not end.
  for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit)
    if (table[unit] == wanted) return static_cast<char16_t>(unit);
  Raise(ErrorNumber::kInvalidArgument);
}

Variant Len(const VARIANT& x) {
  TextForm t = TextOf(x);
  if (t.IsNull()) return Variant::Null();
  return Variant::I4(static_cast<std::int32_t>(t.View().size()));
}

Variant Mid(const VARIANT& x, std::int64_t start, std::int64_t length) {
  // Checked before the text is looked at, so a bad start or length raises even when x is Null.
  if (start < 1 || length < 0) Raise(ErrorNumber::kInvalidArgument);
  TextForm t = TextOf(x);
  if (t.IsNull()) return Variant::Null();
  // The vexlo:: prefix matters: a bare Mid would find this namespace's own function.
  return Variant::Text(vexlo::Mid(t.View(), start, length));
}

Variant Trim(const VARIANT& x) {
  TextForm t = TextOf(x);
  if (t.IsNull()) return Variant::Null();
  return Variant::Text(vexlo::Trim(t.View()));
}

Variant LCase(const VARIANT& x) {
  TextForm t = TextOf(x);
  if (t.IsNull()) return Variant::Null();
  return LCase(t.View());
}

Variant InStr(const VARIANT& searched, const VARIANT& sought) {
  TextForm s = TextOf(searched);
  TextForm f = TextOf(sought);
  if (s.IsNull() || f.IsNull()) return Variant::Null();
  return Variant::I4(static_cast<std::int32_t>(vexlo::InStr(1, s.View(), f.View())));
}

}  // namespace vexlo::runtime
