// Calls on the component as a page script makes them: by name through
// IDispatch on an object from the class factory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/component/guids.h"
#include "vexlo/component/module.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/variant.h"

namespace vexlo::faults {

using platform::ComPtr;

struct Outcome {
  HRESULT hr = S_OK;
  Variant result;
  HRESULT scode = 0;  // from the EXCEPINFO
  std::u16string description;
};

inline ComPtr<IDispatch> NewObject() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(component::GetClassObject(component::CLSID_function, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IDispatch> object;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
  }
  return object;
}

// The method by name, with at most one argument.
inline Outcome Call(IDispatch* object, std::u16string_view name, std::vector<VARIANT> args = {}) {
  Outcome out;
  std::u16string text(name);
  LPOLESTR names[1] = {platform::AsOle(text.data())};
  DISPID id = DISPID_UNKNOWN;
  out.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(out.hr)) return out;
  DISPPARAMS params{};
  params.rgvarg = args.empty() ? nullptr : args.data();
  params.cArgs = static_cast<UINT>(args.size());
  EXCEPINFO info{};
  UINT argError = 0;
  out.hr =
      object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &out.result.Raw(), &info, &argError);
  out.scode = info.scode;
  out.description = platform::View(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return out;
}

// A script variable passed by reference.
inline VARIANT Ref(Variant& variable) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = &variable.Raw();
  return v;
}

// A borrowed object argument.
inline VARIANT Obj(IDispatch* p) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = p;
  return v;
}

inline std::u16string Text(const Variant& v) {
  return v.Raw().vt == VT_BSTR ? std::u16string(platform::View(v.Raw().bstrVal)) : u"<not text>";
}

inline std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace vexlo::faults
