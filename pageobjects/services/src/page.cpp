#include "vexlo/pageobjects/page.h"

#include <span>

#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"

namespace vexlo::pageobjects {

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

IDispatch* PageRef::Next() const {
  if (!held_ || (field_ != nullptr && !*field_)) Raise(ErrorNumber::kObjectRequired);
  return held_.Get();
}

platform::ComPtr<IDispatch> ContextObject(IDispatch* context, std::u16string_view name) {
  if (context == nullptr) Raise(ErrorNumber::kObjectRequired);
  return ObjectOf(InvokeByName(context, name, DISPATCH_PROPERTYGET));
}

Variant ServerVariable(const PageRef& request, std::u16string_view name) {
  // A fresh collection for every lookup, released when it is done.
  platform::ComPtr<IDispatch> variables =
      ObjectOf(InvokeByName(request.Next(), u"ServerVariables", DISPATCH_PROPERTYGET));
  if (!variables) Raise(ErrorNumber::kObjectRequired);
  Variant key = Variant::Text(name);
  // The page may have ended inside the first call.
  request.Next();
  return Invoke(variables.Get(), DISPID_VALUE, DISPATCH_PROPERTYGET, std::span<VARIANT>(&key.Raw(), 1));
}

void Write(const PageRef& response, std::u16string_view text) {
  IDispatch* object = response.Next();
  Variant arg = Variant::Text(text);
  InvokeByName(object, u"Write", DISPATCH_METHOD, std::span<VARIANT>(&arg.Raw(), 1));
}

void End(const PageRef& response) { InvokeByName(response.Next(), u"End", DISPATCH_METHOD); }

platform::Bstr HTMLEncode(const PageRef& server, std::u16string_view text) {
  server.Next();
  Variant arg = Variant::Text(text);
  return HTMLEncode(server, arg.Raw());
}

platform::Bstr HTMLEncode(const PageRef& server, const VARIANT& text) {
  IDispatch* object = server.Next();
  if (text.vt != VT_BSTR) Raise(ErrorNumber::kTypeMismatch);
  // The host only reads its argument; a shallow copy lends it our string.
  VARIANT arg = text;
  Variant result = InvokeByName(object, u"HTMLEncode", DISPATCH_METHOD, std::span<VARIANT>(&arg, 1));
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

}  // namespace vexlo::pageobjects
