/*
 * Holds the fixed table that describes the methods of vexlo.function and answers lookups in it.
 * Methods() hands out the whole table as a view, and FindMethod() scans it by name. Both point
 * into one constant array of static lifetime, so their results stay valid for the whole run and
 * need no release.
 */
#include "methods.h"

#include <iterator>

#include "vexlo/values/text.h"

namespace vexlo::cli {

namespace {

// Entries stand in the order of their first field, so an entry's index equals its n: ChkLen at
// index 7 has dispatch identifier 0x60030007. Being passed by reference does not imply being
// assigned: chkcn takes a reference and has false there, while ChkLen and formatbody have true.
constexpr MethodEntry kMethods[] = {
    {0, u"OnStartPage", u"PassedScriptingContext", u"IScriptingContext", Passing::kReference, false, false,
     u"binds the object to the page (the host calls it)"},
    {1, u"chkrq", {}, {}, Passing::kNone, false, true, u"refuses a post sent from another site"},
    {2, u"chkbool", u"str", u"Variant", Passing::kValue, false, true, u"whether the value reads as a Boolean"},
    {3, u"chkmoney", u"str", u"Variant", Passing::kValue, false, true, u"whether the value reads as currency"},
    {4, u"ChkID", u"str", u"Variant", Passing::kValue, false, true, u"whether the value is an identifier"},
    {5, u"ChkStr", u"str", u"Variant", Passing::kValue, false, true, u"whether the text is free of forbidden marks"},
    {6, u"chkcn", u"para", u"Variant", Passing::kReference, false, true, u"whether the text is all double-byte"},
    {7, u"ChkLen", u"txt", u"Variant", Passing::kReference, true, true,
     u"trims the text; its length, double-byte counted 2"},
    {8, u"ChkNum", u"str", u"Variant", Passing::kValue, false, true, u"whether the text is digits only"},
    {9, u"ChkEmail", u"email", u"Variant", Passing::kReference, false, true, u"whether the text is an e-mail address"},
    {10, u"MakeRnd", u"maxLen", u"Variant", Passing::kReference, false, true, u"a code of letters A-Z and digits"},
    {11, u"makeCard", u"strLong", u"Variant", Passing::kReference, false, true, u"a code of digits"},
    {12, u"getIP", {}, {}, Passing::kNone, false, true, u"the client's address, behind a proxy too"},
    {13, u"formatbody", u"str", u"Variant", Passing::kReference, true, true,
     u"HTML-encodes the text; line breaks as <br />"},
    {14, u"OnEndPage", {}, {}, Passing::kNone, false, false, u"lets go of the page (the host calls it)"},
};

}  // namespace

std::span<const MethodEntry> Methods() noexcept { return kMethods; }

const MethodEntry* FindMethod(std::u16string_view name) noexcept {
  for (const MethodEntry& m : kMethods) {
    if (EqualsIgnoringAsciiCase(m.name, name)) return &m;
  }
  return nullptr;
}

}  // namespace vexlo::cli
