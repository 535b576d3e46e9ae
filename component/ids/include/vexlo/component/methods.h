// The fifteen methods of vexlo.function, written once. The dispatch lookup,
// the command's method list, the fuzzers, the benchmarks and the checks of
// the type library read this table; the interface _function (vexlo.idl and
// vexlo/component/function.h) declares the methods in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/values/text.h"

namespace vexlo::component {

// How a method takes its one argument.
enum class Pass : std::uint8_t {
  kNone,       // no argument
  kValue,      // [in] VARIANT: a value of its own, only read
  kReference,  // [in, out] VARIANT*: the caller's variable
  kContext,    // [in] IDispatch**: the page's scripting context
};

struct MethodSpec {
  std::u16string_view name;
  DISPID id;
  std::u16string_view param;  // empty when the method takes none
  Pass pass;
  bool assigns;                 // writes a new value into its by-reference argument
  bool needsPage;               // uses the page references OnStartPage bound
  bool hasResult;               // returns a value ([out, retval] VARIANT*)
  std::u16string_view purpose;  // one line, as the command lists it
};

// The dispatch identifier of the first method; the others follow one by one.
inline constexpr DISPID kFirstDispid = 0x60030000;

// In interface order: entry n has dispatch identifier kFirstDispid + n and
// sits at place n after the IDispatch operations.
inline constexpr MethodSpec kMethods[] = {
    {u"OnStartPage", kFirstDispid + 0, u"PassedScriptingContext", Pass::kContext, false, false, false,
     u"binds the object to the page (the host calls it)"},
    {u"chkrq", kFirstDispid + 1, {}, Pass::kNone, false, true, true, u"refuses a post sent from another site"},
    {u"chkbool", kFirstDispid + 2, u"str", Pass::kValue, false, false, true, u"whether the value reads as a Boolean"},
    {u"chkmoney", kFirstDispid + 3, u"str", Pass::kValue, false, false, true, u"whether the value reads as currency"},
    {u"ChkID", kFirstDispid + 4, u"str", Pass::kValue, false, false, true, u"whether the value is an identifier"},
    {u"ChkStr", kFirstDispid + 5, u"str", Pass::kValue, false, false, true,
     u"whether the text is free of forbidden marks"},
    {u"chkcn", kFirstDispid + 6, u"para", Pass::kReference, false, false, true, u"whether the text is all double-byte"},
    {u"ChkLen", kFirstDispid + 7, u"txt", Pass::kReference, true, false, true,
     u"trims the text; its length, double-byte counted 2"},
    {u"ChkNum", kFirstDispid + 8, u"str", Pass::kValue, false, false, true, u"whether the text is digits only"},
    {u"ChkEmail", kFirstDispid + 9, u"email", Pass::kReference, false, false, true,
     u"whether the text is an e-mail address"},
    {u"MakeRnd", kFirstDispid + 10, u"maxLen", Pass::kReference, false, false, true,
     u"a code of letters A-Z and digits"},
    {u"makeCard", kFirstDispid + 11, u"strLong", Pass::kReference, false, false, true, u"a code of digits"},
    {u"getIP", kFirstDispid + 12, {}, Pass::kNone, false, true, true, u"the client's address, behind a proxy too"},
    {u"formatbody", kFirstDispid + 13, u"str", Pass::kReference, true, true, true,
     u"HTML-encodes the text; line breaks as <br />"},
    {u"OnEndPage", kFirstDispid + 14, {}, Pass::kNone, false, false, false, u"lets go of the page (the host calls it)"},
};
inline constexpr std::size_t kMethodCount = std::size(kMethods);

namespace detail {
constexpr bool WellFormed() noexcept {
  for (std::size_t n = 0; n < kMethodCount; ++n) {
    const MethodSpec& m = kMethods[n];
    if (m.id != kFirstDispid + static_cast<DISPID>(n)) return false;
    if (m.param.empty() != (m.pass == Pass::kNone)) return false;
    if (m.assigns && m.pass != Pass::kReference) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (EqualsIgnoringAsciiCase(kMethods[k].name, m.name)) return false;
  }
  return true;
}
}  // namespace detail
// Consecutive identifiers, a parameter exactly when the method takes one,
// names that differ in more than letter case.
static_assert(detail::WellFormed());

// The place of a method in the table, for code that names a method; a name
// outside the table does not compile.
consteval std::size_t MethodIndex(std::u16string_view name) {
  for (std::size_t n = 0; n < kMethodCount; ++n)
    if (kMethods[n].name == name) return n;
  throw "not a method of vexlo.function";
}

// The entry of a dispatch identifier; null outside the table. Errors: none.
constexpr const MethodSpec* FindMethod(DISPID id) noexcept {
  if (id < kFirstDispid || id >= kFirstDispid + static_cast<DISPID>(kMethodCount)) return nullptr;
  return &kMethods[id - kFirstDispid];
}

// The entry of a name, ASCII letter case ignored as the dispatch lookup
// finds it; null for a name outside the table. Errors: none.
constexpr const MethodSpec* FindMethod(std::u16string_view name) noexcept {
  for (const MethodSpec& m : kMethods)
    if (EqualsIgnoringAsciiCase(m.name, name)) return &m;
  return nullptr;
}

}  // namespace vexlo::component
