/*
 * The common IDispatch side of the host's script objects, with the helpers that read their
 * arguments. A caller turns a member's name into an id with GetIDsOfNames and passes the id to
 * Invoke, which sorts the arguments into Args, runs BeforeCall and then Call, and turns what they
 * throw into COM results. The argument helpers report a bad value by raising an error, which
 * Invoke passes on when they run inside Call. MakeEnumerator wraps a list of values for callers
 * that walk a collection.
 */
#include "dispatch_object.h"

#include <new>

#include "vexlo/values/convert.h"

namespace vexlo::server {

HRESULT DispatchObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The object's own interface gets the same IDispatch pointer, so own_iid_ may only name an
  // interface that adds no methods to IDispatch.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      (own_iid_ != nullptr && IsEqualIID(iid, *own_iid_))) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;
}

// names[0] is the member and the rest are names of arguments. A known member with one named
// argument still gets its id in ids[0], but the call as a whole returns DISP_E_UNKNOWNNAME.
HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  std::u16string_view name = platform::AsU16(names[0]);
  HRESULT hr = DISP_E_UNKNOWNNAME;
  ids[0] = DISPID_UNKNOWN;
  for (const Member& m : members_) {
    if (EqualsIgnoringAsciiCase(m.name, name)) {
      ids[0] = m.id;
      hr = S_OK;
      break;
    }
  }
  // Named arguments are not supported.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excep, UINT* arg_err) {
  if (arg_err != nullptr) *arg_err = 0;
  // Done before the first check that can fail, so the caller may clear the result whatever is
  // returned. What it held before is not released.
  if (result != nullptr) VariantInit(result);
  // The default member and the enumerator pass without being in members_, so Call has to deal with
  // both ids.
  bool known = id == DISPID_VALUE || id == DISPID_NEWENUM;
  for (const Member& m : members_) known = known || m.id == id;
  if (!known) return DISP_E_MEMBERNOTFOUND;
  Args args;
  args.flags = flags;
  if (params != nullptr) {
    UINT named = params->cNamedArgs;
    UINT first = 0;
    // COM hands over the value of an assignment as one named argument, DISPID_PROPERTYPUT, in
    // rgvarg[0]; the indexes follow it.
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
    // rgvarg holds the arguments last to first. For obj(1, 2) = 9 it is {9, 2, 1} with first = 1,
    // and the loop makes positional {1, 2}. These are pointers into the caller's array, good only
    // during the call.
    for (UINT i = params->cArgs; i > first; --i) args.positional.push_back(&params->rgvarg[i - 1]);
  }
  // C++ exceptions must not cross the COM boundary, so each one thrown here ends as an HRESULT.
  try {
    BeforeCall();
    Variant v = Call(id, args);
    if (result != nullptr) *result = v.Detach();
    return S_OK;
  } catch (const Error& e) {
    HRESULT hr = e.Hresult();
    // Without an EXCEPINFO the error's own HRESULT is all that can be told. With one,
    // DISP_E_EXCEPTION sends the caller to it, and the caller frees its strings.
    if (excep == nullptr) return hr;
    *excep = EXCEPINFO{};
    excep->scode = hr;
    excep->bstrSource = platform::Bstr::Alloc(source_).Detach();
    excep->bstrDescription = platform::Bstr::Alloc(e.Description()).Detach();
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// COM's mark for an argument left out, as the middle one in f(1, , 3).
bool Missing(const VARIANT& v) noexcept { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

std::u16string TextArg(const VARIANT& v) {
  VARIANT seen = Peek(v);
  // Null has no text form and would fail the conversion below; here it reads as empty text, like
  // an omitted argument.
  if (seen.vt == VT_EMPTY || seen.vt == VT_NULL || Missing(seen)) return {};
  if (seen.vt == VT_BSTR) return std::u16string(platform::View(seen.bstrVal));
  VARIANT copy;
  VariantInit(&copy);
  // VARIANT_ALPHABOOL makes a Boolean the word True or False, not -1 or 0.
  HRESULT hr = VariantChangeType(&copy, &seen, VARIANT_ALPHABOOL, VT_BSTR);
  if (FAILED(hr)) RaiseHresult(hr == DISP_E_TYPEMISMATCH ? HresultOf(ErrorNumber::kTypeMismatch) : hr);
  // Adopted before the text is copied, so the BSTR is freed even when that copy throws.
  Variant owned = Variant::Adopt(copy);
  return std::u16string(platform::View(owned.Raw().bstrVal));
}

long LongArg(const VARIANT& v) {
  VARIANT seen = Peek(v);
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantChangeType(&copy, &seen, 0, VT_I4);
  // Told apart from a wrong type: 3000000000 is an overflow, "abc" a type mismatch.
  if (hr == DISP_E_OVERFLOW) Raise(ErrorNumber::kOverflow);
  if (FAILED(hr)) Raise(ErrorNumber::kTypeMismatch);
  return copy.lVal;
}

namespace {

// The argument changed to kind, owned. Errors: 13 when it has no form of that kind.
Variant ChangedTo(const VARIANT& v, VARTYPE kind) {
  VARIANT seen = Peek(v);
  VARIANT copy;
  VariantInit(&copy);
  // Unlike in LongArg, a value out of range is a type mismatch here too.
  if (FAILED(VariantChangeType(&copy, &seen, 0, kind))) Raise(ErrorNumber::kTypeMismatch);
  return Variant::Adopt(copy);
}

}  // namespace

bool BoolArg(const VARIANT& v) { return ChangedTo(v, VT_BOOL).Raw().boolVal != VARIANT_FALSE; }

double DateArg(const VARIANT& v) { return ChangedTo(v, VT_DATE).Raw().date; }

// Goes by the stored type, not by what could be converted: the string "12", a Boolean, a date and
// Empty are not numbers.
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

// Scripts count from 1, the result from 0: with count 3, 1 gives 0 and 3 gives 2, while 0 and 4
// raise. The test for i < 1 comes first, as a negative i would turn huge in the cast.
std::size_t IndexArg(const VARIANT& v, std::size_t count) {
  long i = LongArg(v);
  if (i < 1 || static_cast<std::size_t>(i) > count) Raise(ErrorNumber::kSubscript);
  return static_cast<std::size_t>(i - 1);
}

namespace {

// Walks its own list of values, so later changes to the collection do not show. next_ never passes
// items_.size().
class Enumerator final : public IEnumVARIANT, public platform::RefCounted {
 public:
  explicit Enumerator(std::vector<Variant> items) : items_(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumVARIANT)) {
      *out = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (out == nullptr) return E_POINTER;
    ULONG n = 0;
    try {
      for (; n < count && next_ < items_.size(); ++n, ++next_) {
        // The caller owns what it gets, so each value is copied and the copy detached; the list
        // stays whole for Reset and Clone.
        Variant copy = items_[next_];
        out[n] = copy.Detach();
      }
    } catch (...) {
      for (ULONG i = 0; i < n; ++i) VariantClear(&out[i]);
      return E_OUTOFMEMORY;
    }
    if (fetched != nullptr) *fetched = n;
    // With 3 items, Next(2) gives two and S_OK, and another Next(2) gives one and S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    std::size_t left = items_.size() - next_;
    // Compared with what is left before adding, so a huge count stops at the end and cannot
    // overflow.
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
      return E_OUTOFMEMORY;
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
