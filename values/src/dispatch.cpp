#include "vexlo/values/dispatch.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"
#include "vexlo/values/error_record.h"

namespace vexlo {

namespace {

// The object's own status and words, E_OUTOFMEMORY included: error 7 is for
// the module's own allocations.
[[noreturn]] void RaiseFailure(HRESULT hr, ErrorRecord& info) {
  throw Error::OfStatus(StatusOf(hr, info), std::u16string(info.Description()));
}

}  // namespace

Variant Invoke(IDispatch* object, DISPID id, WORD flags, std::span<VARIANT> args) {
  if (object == nullptr) Raise(ErrorNumber::kObjectRequired);
  // DISPPARAMS holds the arguments last first.
  VARIANT reversed[8];
  std::vector<VARIANT> many;
  VARIANT* rg = reversed;
  if (args.size() > 8) {
    many.resize(args.size());
    rg = many.data();
  }
  for (std::size_t i = 0; i < args.size(); ++i) rg[args.size() - 1 - i] = args[i];
  DISPPARAMS params{};
  params.rgvarg = args.empty() ? nullptr : rg;
  params.cArgs = static_cast<UINT>(args.size());
  Variant result;
  ErrorRecord info;
  UINT argErr = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result.Raw(), info.Put(), &argErr);
  if (FAILED(hr)) RaiseFailure(hr, info);
  return result;
}

DISPID IdOfName(IDispatch* object, std::u16string_view name) {
  if (object == nullptr) Raise(ErrorNumber::kObjectRequired);
  // GetIDsOfNames wants a zero-terminated name, not a BSTR: short names are
  // copied to the stack, so a call by name allocates nothing for its name.
  OLECHAR local[64];
  platform::Bstr text;
  LPOLESTR names[1] = {local};
  if (name.size() < std::size(local)) {
    std::copy(name.begin(), name.end(), platform::AsU16(local));
    local[name.size()] = 0;
  } else {
    text = platform::Bstr::Alloc(name);
    if (!text) Raise(ErrorNumber::kOutOfMemory);
    names[0] = text.Get();
  }
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) RaiseHresult(hr);
  return id;
}

Variant InvokeByName(IDispatch* object, std::u16string_view name, WORD flags, std::span<VARIANT> args) {
  return Invoke(object, IdOfName(object, name), flags, args);
}

Variant DefaultValue(IDispatch* object) {
  if (object == nullptr) Raise(ErrorNumber::kObjectRequired);
  return Invoke(object, DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
}

}  // namespace vexlo
