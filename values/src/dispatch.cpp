#include "vexlo/values/dispatch.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo {

namespace {

// Frees what an object put into an EXCEPINFO, keeping its description.
class ExcepInfo {
 public:
  ExcepInfo() noexcept { info_ = EXCEPINFO{}; }
  ~ExcepInfo() {
    SysFreeString(info_.bstrSource);
    SysFreeString(info_.bstrDescription);
    SysFreeString(info_.bstrHelpFile);
  }
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;
  EXCEPINFO* Get() noexcept { return &info_; }

  [[noreturn]] void Raise(HRESULT hr) {
    if (hr == DISP_E_EXCEPTION) {
      if (info_.pfnDeferredFillIn != nullptr) info_.pfnDeferredFillIn(&info_);
      // A record whose status is not a failure (S_FALSE, 0x0000FFFF) must
      // not turn the call into a success: it keeps DISP_E_EXCEPTION, or the
      // error number when the record has one.
      if (FAILED(info_.scode)) {
        hr = info_.scode;
      } else if (info_.wCode != 0) {
        hr = HresultOf(ErrorNumber{info_.wCode});
      }
    }
    // The object's own status and words, E_OUTOFMEMORY included: error 7
    // is for the module's own allocations.
    auto desc = platform::View(info_.bstrDescription);
    throw Error::OfStatus(hr, std::u16string(desc));
  }

 private:
  EXCEPINFO info_;
};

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
  ExcepInfo info;
  UINT argErr = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result.Raw(), info.Get(), &argErr);
  if (FAILED(hr)) info.Raise(hr);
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
