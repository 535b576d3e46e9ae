/*
 * Reads the class registration from the registry and drives the component through late-bound COM
 * calls. String views are copied into terminated strings before they reach the Windows API, and
 * registry failures come back as false or an empty path. An object made from its programmatic
 * identifier is passed to a call by name, whose HRESULT, result and exception details are gathered
 * in one outcome that can be reduced to a script's error number.
 */
#include "wine_host.h"

#include <algorithm>

#include "vexlo/values/utf8.h"

namespace vexlo::winehost {

using platform::AsOle;
using platform::ComPtr;

namespace {

// A view need not end in a null, but the API calls read up to one, so the copy must outlive the
// call.
std::u16string Terminated(std::u16string_view s) { return std::u16string(s); }

// Folds ASCII letters only; other characters must match exactly.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

bool ReadClassesValue(std::u16string_view key, std::u16string_view name, std::u16string* value) {
  const std::u16string k = Terminated(key);
  const std::u16string n = Terminated(name);
  DWORD bytes = 0;
  const auto* valueName = name.empty() ? nullptr : AsOle(n.c_str());
  if (RegGetValueW(HKEY_CLASSES_ROOT, AsOle(k.c_str()), valueName, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The first call gave the size in bytes. For "ab" with its null, 6 bytes give 6 / 2 + 1 = 4
  // units, and the resize below cuts the text back to 2.
  std::u16string buffer(bytes / sizeof(char16_t) + 1, u'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  if (RegGetValueW(HKEY_CLASSES_ROOT, AsOle(k.c_str()), valueName, RRF_RT_REG_SZ, nullptr, AsOle(buffer.data()),
                   &bytes) != ERROR_SUCCESS) {
    return false;
  }
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  *value = std::move(buffer);
  return true;
}

bool ClassesKeyExists(std::u16string_view key) {
  const std::u16string k = Terminated(key);
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, AsOle(k.c_str()), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

std::u16string RegisteredModule() {
  std::u16string path;
  // The result can be ignored because a failed read leaves path untouched, hence empty.
  ReadClassesValue(std::u16string(kClsidKey) + u"\\InprocServer32", {}, &path);
  return path;
}

bool SamePath(std::u16string_view a, std::u16string_view b) {
  // Wine registers a type library under its long-path form.
  constexpr std::u16string_view kLong = u"\\\\?\\";
  if (a.starts_with(kLong)) a.remove_prefix(kLong.size());
  if (b.starts_with(kLong)) b.remove_prefix(kLong.size());
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

ComPtr<IDispatch> CreateByProgId(HRESULT* hr) {
  CLSID clsid{};
  *hr = CLSIDFromProgID(AsOle(u"vexlo.function"), &clsid);
  ComPtr<IDispatch> obj;
  if (FAILED(*hr)) return obj;
  *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, obj.PutVoid());
  return obj;
}

long Outcome::Number() const noexcept {
  HRESULT status = hr == DISP_E_EXCEPTION ? scode : hr;
  if (SUCCEEDED(status)) return 0;
  // For example, 0x800A01B6 gives 0x1B6, which is 438, while 0x80070057 is returned whole as a
  // negative number.
  if (HRESULT_FACILITY(status) == FACILITY_CONTROL) return HRESULT_CODE(status);
  return status;
}

Outcome Call(IDispatch* obj, std::u16string_view name, std::vector<VARIANT> args, WORD flags) {
  Outcome out;
  std::u16string n = Terminated(name);
  LPOLESTR names[] = {AsOle(n.data())};
  DISPID id = DISPID_UNKNOWN;
  out.hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(out.hr)) return out;
  // DISPPARAMS holds the arguments last to first.
  std::reverse(args.begin(), args.end());
  // The vector is this function's own copy, so reversing it leaves the caller's order alone. It
  // holds plain VARIANTs and clears none of them, so the caller still owns their strings and
  // references.
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  ErrorRecord info;
  UINT argErr = 0;
  out.hr = obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result.Raw(), info.Put(), &argErr);
  if (out.hr == DISP_E_EXCEPTION) {
    out.scode = info.Status();
    out.description = std::u16string(info.Description());
  }
  return out;
}

std::u16string TextOf(const VARIANT& v) {
  if (v.vt == VT_BSTR) return std::u16string(platform::View(v.bstrVal));
  std::u16string s = u"<kind ";
  for (char c : std::to_string(v.vt)) s += static_cast<char16_t>(c);
  return s + u">";
}

std::string Narrow(std::u16string_view text) { return ToUtf8(text); }

}  // namespace vexlo::winehost
