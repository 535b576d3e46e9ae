/*
 * Answers a script's IDispatch calls through the object's virtual IdOf, Has, BeforeCall and Call,
 * reads VARIANT arguments as C++ values, and enumerates lists of values. GetIDsOfNames turns a
 * name into an identifier; Invoke checks that, gathers the arguments into Args and hands both to
 * Call. The argument readers report a bad value by throwing, which Invoke turns into a status and
 * EXCEPINFO when they run beneath Call. An enumerator keeps its own items and position.
 */
#include "vexlo/server/page/dispatch_object.h"

#include <algorithm>
#include <cstddef>

#include "vexlo/platform/datetext.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/translate.h"

namespace vexlo::server {

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  ids[0] = names[0] == nullptr ? DISPID_UNKNOWN : IdOf(platform::AsU16(names[0]));
  HRESULT hr = ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  // Named arguments are not supported.
  for (UINT i = 1; i < count; ++i) {
    // One argument name fails the whole lookup, though ids[0] keeps the identifier found for the
    // member.
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excep, UINT* argErr) {
  if (argErr != nullptr) *argErr = 0;
  if (result != nullptr) VariantInit(result);
  // The default member and the enumerator go on to Call without asking Has; an object of the
  // member table that lacks one throws there, so the script gets a described error.
  if (id != DISPID_VALUE && id != DISPID_NEWENUM && !Has(id)) return DISP_E_MEMBERNOTFOUND;
  Args args;
  args.flags = flags;
  if (params != nullptr) {
    UINT named = params->cNamedArgs;
    UINT first = 0;
    if (args.IsPut()) {
      if (named != 1 || params->rgdispidNamedArgs == nullptr || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT ||
          params->cArgs == 0) {
        return DISP_E_PARAMNOTOPTIONAL;
      }
      args.put = &params->rgvarg[0];
      first = 1;
    } else if (named != 0) {
      return DISP_E_NONAMEDARGS;
    }
    // rgvarg holds the arguments last to first, with the value of a put at index 0. For x(1, 2) =
    // 9 it is {9, 2, 1}: i runs 3, 2 and pushes 1, then 2.
    for (UINT i = params->cArgs; i > first; --i) args.positional.push_back(&params->rgvarg[i - 1]);
  }
  try {
    BeforeCall();
    Variant v = Call(id, args);
    if (result != nullptr) *result = v.Detach();
    return S_OK;
  } catch (...) {
    return FailWith(source_, ownIid_ != nullptr ? *ownIid_ : IID_IDispatch, excep);
  }
}

bool Missing(const VARIANT& v) noexcept { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

std::u16string TextArg(const VARIANT& v) {
  VARIANT seen = Peek(v);
  // Null reads as empty text here, while the number, Boolean and date readers refuse it.
  if (seen.vt == VT_EMPTY || seen.vt == VT_NULL || Missing(seen)) return {};
  if (seen.vt == VT_BSTR) return std::u16string(platform::View(seen.bstrVal));
  TextForm text = TextOf(seen);
  // An object whose default value is Null has no text.
  if (text.IsNull()) Raise(ErrorNumber::kTypeMismatch);
  return std::u16string(text.View());
}

namespace {

// An argument of Null has no number, Boolean or date (13, where the script's
// own conversions say 94). Errors: 13 for Null.
void RefuseNull(const VARIANT& value) {
  if (value.vt == VT_NULL) Raise(ErrorNumber::kTypeMismatch);
}

}  // namespace

long LongArg(const VARIANT& v) {
  Resolved value(v);
  RefuseNull(*value);
  return CLng(*value);
}

bool BoolArg(const VARIANT& v) {
  Resolved value(v);
  RefuseNull(*value);
  return CBool(*value);
}

double DateArg(const VARIANT& v) {
  Resolved value(v);
  RefuseNull(*value);
  if (value->vt == VT_DATE) return value->date;
  double date = 0;
  if (value->vt == VT_BSTR) {
    if (!platform::DateOfText(platform::View(value->bstrVal), &date)) Raise(ErrorNumber::kTypeMismatch);
    return date;
  }
  // The fraction is a time of day and counts away from zero below it, so both bounds lie a day
  // outside and are excluded: were -5 the first day, -5.5 would be its noon and pass, -6 would
  // not.
  date = CDbl(*value);
  // Days before the first date, or at or after the end (NaN among them), are no date.
  if (!(date > static_cast<double>(platform::kFirstDateDay - 1) &&
        date < static_cast<double>(platform::kLastDateDay + 1))) {
    Raise(ErrorNumber::kTypeMismatch);
  }
  return date;
}

bool IsNumberArg(const VARIANT& v) {
  switch (Peek(v).vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

// Turns a script's index from 1 into a place from 0: with count 3, 1 to 3 give 0 to 2, while 0 and
// 4 raise the subscript error, as does every index when count is 0.
std::size_t IndexArg(const VARIANT& v, std::size_t count) {
  long i = LongArg(v);
  if (i < 1 || static_cast<std::size_t>(i) > count) Raise(ErrorNumber::kSubscript);
  return static_cast<std::size_t>(i - 1);
}

namespace {

// next_ never passes items_.size(), so the subtractions that give what is left cannot wrap.
class Enumerator final : public platform::ComObject<IEnumVARIANT> {
 public:
  explicit Enumerator(std::vector<Variant> items) : items_(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (out == nullptr) return E_POINTER;
    try {
      // Copied first and handed out together: a copy that fails leaves the
      // caller's values untouched and the position where it was.
      std::size_t n = std::min<std::size_t>(count, items_.size() - next_);
      std::vector<Variant> copies(items_.begin() + static_cast<std::ptrdiff_t>(next_),
                                  items_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
      // With 5 items and next_ at 3, Next(4) hands out 2, moves to 5 and returns S_FALSE.
      for (std::size_t i = 0; i < n; ++i) out[i] = copies[i].Detach();
      next_ += n;
      if (fetched != nullptr) *fetched = static_cast<ULONG>(n);
      return n == count ? S_OK : S_FALSE;
    } catch (...) {
      return CurrentFailure().status;
    }
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    std::size_t left = items_.size() - next_;
    next_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (out == nullptr) return E_POINTER;
    try {
      platform::ComPtr<Enumerator> copy = platform::MakeCom<Enumerator>(items_);
      copy->next_ = next_;
      *out = copy.Detach();
      return S_OK;
    } catch (...) {
      *out = nullptr;
      return CurrentFailure().status;
    }
  }

 private:
  ~Enumerator() override = default;
  std::vector<Variant> items_;
  std::size_t next_ = 0;
};

}  // namespace

platform::ComPtr<IEnumVARIANT> MakeEnumerator(std::vector<Variant> items) {
  return platform::MakeCom<Enumerator, IEnumVARIANT>(std::move(items));
}

}  // namespace vexlo::server
