// Helpers of the Windows test program: the module's fixed identifiers, the
// registered module's path, and calls by name through IDispatch exactly as a
// page host or a script engine makes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/variant.h"

namespace vexlo::winehost {

// {13B8D035-CD52-4478-8745-37388EFEB9E3}
inline constexpr CLSID kClsid = {0x13B8D035, 0xCD52, 0x4478, {0x87, 0x45, 0x37, 0x38, 0x8E, 0xFE, 0xB9, 0xE3}};
// {1FEB0798-40C6-4566-8C36-61133DC33E57}
inline constexpr GUID kLibid = {0x1FEB0798, 0x40C6, 0x4566, {0x8C, 0x36, 0x61, 0x13, 0x3D, 0xC3, 0x3E, 0x57}};
// {5A7D77C0-775D-4132-86F9-B2400C489A88}
inline constexpr IID kIid = {0x5A7D77C0, 0x775D, 0x4132, {0x86, 0xF9, 0xB2, 0x40, 0x0C, 0x48, 0x9A, 0x88}};

inline constexpr std::u16string_view kClsidKey = u"CLSID\\{13B8D035-CD52-4478-8745-37388EFEB9E3}";
inline constexpr std::u16string_view kInterfaceKey = u"Interface\\{5A7D77C0-775D-4132-86F9-B2400C489A88}";
inline constexpr std::u16string_view kTypeLibKey = u"TypeLib\\{1FEB0798-40C6-4566-8C36-61133DC33E57}";

// A string value under HKEY_CLASSES_ROOT (name empty: the default value);
// false when the key or the value is absent.
bool ReadClassesValue(std::u16string_view key, std::u16string_view name, std::u16string* value);
bool ClassesKeyExists(std::u16string_view key);
// The module registered as the class's in-process server (empty when none).
std::u16string RegisteredModule();
// Case-insensitive equality of two paths.
bool SamePath(std::u16string_view a, std::u16string_view b);

// A new vexlo.function, created by its programmatic identifier.
platform::ComPtr<IDispatch> CreateByProgId(HRESULT* hr);

// The outcome of one IDispatch::Invoke.
struct Outcome {
  HRESULT hr = E_FAIL;
  Variant result;
  SCODE scode = S_OK;          // the record's status when hr is DISP_E_EXCEPTION
  std::u16string description;  // ditto
  // The number a script sees in Err.Number: the low word of a control-facility
  // status (0x800A....), else the status itself; 0 for success.
  long Number() const noexcept;
};

// Looks the name up with GetIDsOfNames and invokes it with args (in call
// order; a VARIANT with VT_BYREF passes a variable). flags: DISPATCH_METHOD by
// default, as a script statement calls.
Outcome Call(IDispatch* obj, std::u16string_view name, std::vector<VARIANT> args = {}, WORD flags = DISPATCH_METHOD);

// A by-reference argument: the tests' shared helper.
using test::Ref;
// The text of a VT_BSTR variant, or "<kind N>" for anything else.
std::u16string TextOf(const VARIANT& v);
// UTF-8 of a text, for test messages.
std::string Narrow(std::u16string_view text);

}  // namespace vexlo::winehost
