// Calls through IDispatch as a script engine makes them, for the tests of
// any object (the component, the simulated host): by identifier or by name,
// with every argument a VARIANT of the caller's, and what came back owned.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/variant.h"

namespace vexlo::test {

using platform::ComPtr;

// What one dispatch call gave back.
struct Outcome {
  HRESULT hr = S_OK;
  Variant result;
  // The record's fields as the object left them (read after its deferred
  // fill-in); meaningful when hr is DISP_E_EXCEPTION.
  HRESULT scode = 0;
  WORD wCode = 0;
  std::u16string source;
  std::u16string description;
  UINT argError = ~0u;
};

// The dispatch identifier of a name; a test failure when it is unknown.
inline DISPID IdOf(IDispatch* object, std::u16string_view name) {
  std::u16string text(name);
  LPOLESTR names[1] = {platform::AsOle(text.data())};
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "name lookup";
  return id;
}

// Invoke by identifier; args in the script's order (first argument first).
inline Outcome InvokeId(IDispatch* object, DISPID id, std::vector<VARIANT> args,
                        WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  Outcome out;
  ErrorRecord info;
  out.hr =
      object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result.Raw(), info.Put(), &out.argError);
  out.scode = info.Get().scode;
  out.wCode = info.Get().wCode;
  out.source = info.Source();
  out.description = info.Description();
  return out;
}

// A property put (or, with DISPATCH_PROPERTYPUTREF, a Set) by identifier:
// args in the script's order, then the value assigned, passed as the named
// DISPID_PROPERTYPUT argument.
inline Outcome PutId(IDispatch* object, DISPID id, std::vector<VARIANT> args, const VARIANT& value,
                     WORD flags = DISPATCH_PROPERTYPUT) {
  std::vector<VARIANT> reversed{value};
  reversed.insert(reversed.end(), args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), &named, static_cast<UINT>(reversed.size()), 1};
  Outcome out;
  ErrorRecord info;
  out.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, nullptr, info.Put(), &out.argError);
  out.scode = info.Get().scode;
  out.wCode = info.Get().wCode;
  out.source = info.Source();
  out.description = info.Description();
  return out;
}

// Looks the name up, then puts value into it (Object.Name(args) = value).
inline Outcome Put(IDispatch* object, std::u16string_view name, std::vector<VARIANT> args, const VARIANT& value,
                   WORD flags = DISPATCH_PROPERTYPUT) {
  return PutId(object, IdOf(object, name), std::move(args), value, flags);
}

// Looks the name up, then invokes it as a method or property get.
inline Outcome Call(IDispatch* object, std::u16string_view name, std::vector<VARIANT> args = {}) {
  return InvokeId(object, IdOf(object, name), std::move(args));
}

// An object argument, holding its own reference on p.
inline Variant Obj(IDispatch* p) noexcept { return Variant::Dispatch(p); }

inline std::u16string TextOf(const Variant& v) {
  const VARIANT& raw = v.Raw();
  if (raw.vt != VT_BSTR) return u"<not text>";
  return std::u16string(platform::View(raw.bstrVal));
}

// The reference count of an object, read without changing it.
inline ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace vexlo::test
