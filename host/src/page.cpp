#include "vexlo/host/page.h"

#include <span>

#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"

namespace vexlo::host {

// The host's published identifiers; they differ in single digits of the last
// two groups as well as in the second.
const IID kIID_IScriptingContext = {0xD97A6DA0, 0xA868, 0x11CF, {0x83, 0xAE, 0x00, 0xB0, 0xC9, 0x0C, 0x2B, 0xD8}};
const IID kIID_IApplicationObject = {0xD97A6DA0, 0xA866, 0x11CF, {0x83, 0xAE, 0x10, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
const IID kIID_IRequest = {0xD97A6DA0, 0xA861, 0x11CF, {0x93, 0xAE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
const IID kIID_IResponse = {0xD97A6DA0, 0xA864, 0x11CF, {0x83, 0xBE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
const IID kIID_IServer = {0xD97A6DA0, 0xA867, 0x11CF, {0x83, 0xAE, 0x01, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
const IID kIID_ISessionObject = {0xD97A6DA0, 0xA865, 0x11CF, {0x83, 0xAF, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};

namespace {

// The object a host property answered with: an empty reference stays empty.
// Errors: 13 when the value is not an object reference; the object's status
// when an IUnknown does not offer IDispatch.
platform::ComPtr<IDispatch> ObjectOf(const Variant& value) {
  VARIANT v = Peek(value.Raw());
  if (v.vt == VT_DISPATCH) return platform::ComPtr<IDispatch>(v.pdispVal);
  if (v.vt != VT_UNKNOWN) Raise(ErrorNumber::kTypeMismatch);
  platform::ComPtr<IDispatch> out;
  if (v.punkVal == nullptr) return out;
  HRESULT hr = v.punkVal->QueryInterface(IID_IDispatch, out.PutVoid());
  if (FAILED(hr)) RaiseHresult(hr);
  return out;
}

}  // namespace

platform::ComPtr<IDispatch> ContextObject(IDispatch* context, std::u16string_view name) {
  if (context == nullptr) Raise(ErrorNumber::kObjectRequired);
  return ObjectOf(InvokeByName(context, name, DISPATCH_PROPERTYGET));
}

Variant ServerVariable(IDispatch* request, std::u16string_view name) {
  if (request == nullptr) Raise(ErrorNumber::kObjectRequired);
  // A fresh collection for every lookup, released when it is done.
  platform::ComPtr<IDispatch> variables = ObjectOf(InvokeByName(request, u"ServerVariables", DISPATCH_PROPERTYGET));
  if (!variables) Raise(ErrorNumber::kObjectRequired);
  Variant key = Variant::Text(name);
  return Invoke(variables.Get(), DISPID_VALUE, DISPATCH_PROPERTYGET, std::span<VARIANT>(&key.Raw(), 1));
}

void Write(IDispatch* response, std::u16string_view text) {
  if (response == nullptr) Raise(ErrorNumber::kObjectRequired);
  Variant arg = Variant::Text(text);
  InvokeByName(response, u"Write", DISPATCH_METHOD, std::span<VARIANT>(&arg.Raw(), 1));
}

void End(IDispatch* response) {
  if (response == nullptr) Raise(ErrorNumber::kObjectRequired);
  InvokeByName(response, u"End", DISPATCH_METHOD);
}

platform::Bstr HTMLEncode(IDispatch* server, std::u16string_view text) {
  if (server == nullptr) Raise(ErrorNumber::kObjectRequired);
  Variant arg = Variant::Text(text);
  return HTMLEncode(server, arg.Raw());
}

platform::Bstr HTMLEncode(IDispatch* server, const VARIANT& text) {
  if (server == nullptr) Raise(ErrorNumber::kObjectRequired);
  if (text.vt != VT_BSTR) Raise(ErrorNumber::kTypeMismatch);
  // The host only reads its argument; a shallow copy lends it our string.
  VARIANT arg = text;
  Variant result = InvokeByName(server, u"HTMLEncode", DISPATCH_METHOD, std::span<VARIANT>(&arg, 1));
  VARIANT& raw = result.Raw();
  if (raw.vt == VT_BSTR && raw.bstrVal != nullptr) {
    // Take the host's string over instead of copying it.
    platform::Bstr out = platform::Bstr::Adopt(raw.bstrVal);
    raw.vt = VT_EMPTY;
    raw.bstrVal = nullptr;
    return out;
  }
  VARIANT seen = Peek(raw);
  if (seen.vt != VT_BSTR) Raise(ErrorNumber::kTypeMismatch);
  // A null string is the empty text; callers get a string either way.
  platform::Bstr out = platform::Bstr::Alloc(platform::View(seen.bstrVal));
  if (!out) Raise(ErrorNumber::kOutOfMemory);
  return out;
}

}  // namespace vexlo::host
