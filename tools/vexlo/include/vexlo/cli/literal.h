// Values written the way a page script writes them (VBScript literals), and
// values shown the same way.
//
// An argument is one term or several joined by "&" (their text forms
// concatenated, as the script operator does). A term is
//   "text"                 with "" for a quotation mark inside
//   a number               whole: Integer when its digits are at most 32767,
//                          else Long up to 2147483647, else Double; with a
//                          full stop or an exponent (1.5, .5, 3., 1e3,
//                          2.5E-3): Double. A sign may stand before it; as in
//                          VBScript the sign does not change the kind, so
//                          -32768 is a Long
//   True False Empty Null  in any letter case
//   vbCrLf vbCr vbLf vbTab the line-break and tab constants
//   ChrW(n)                the character with code n (-32768 to 65535)
//   Obj(x)                 an object whose default value is x, as a form
//                          field (Request.Form("name")) reaches a method
//   Array(x, ...)          an array of Variants from 0, as Array() makes
//   Nothing                the empty object reference
//   #2026-12-21 10:30:00#  a date (#YYYY-MM-DD#, #YYYY-MM-DD HH:MM[:SS]#)
//   Form("name")           the request's form field (Request.Form("name")),
//   QueryString("name")    or query field, as the page reads it: an object
//                          whose default value is the field's values joined
//                          with ", ", Empty for a name the request lacks;
//                          "Request." may stand before either
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/pages/pages.h"
#include "vexlo/platform/com.h"
#include "vexlo/values/result.h"
#include "vexlo/values/variant.h"

namespace vexlo::cli {

// The request that Form("name") and QueryString("name") read, its fields
// decoded in the page's code page as the page host decodes them.
struct RequestFields {
  std::optional<pages::FieldSet> form;   // none: no request body was given
  std::optional<pages::FieldSet> query;  // none: no query was given
  // A warning for a Form(...) that finds no form (a body of another type),
  // added once to warnings.
  std::string formNote;
  std::vector<std::string>* warnings = nullptr;
};

// The value of one whole argument; request (may be null) is the request that
// Form and QueryString read. Errors: why the text is not a literal (an empty
// text, a malformed term, text after the value, Form or QueryString without
// that part of a request); none raised.
Result<Variant> ParseLiteral(std::u16string_view text, const RequestFields* request = nullptr);

struct ArgumentList {
  std::vector<Variant> values;
  std::vector<std::u16string> texts;  // each argument as written, trimmed
};

// The arguments of a call line: "ARG, ARG, ..." or "(ARG, ARG, ...)", or
// nothing. Errors: why the list is malformed (a malformed argument, a missing
// ',' or ')', text after the list); none raised.
Result<ArgumentList> ParseArgumentList(std::u16string_view text, const RequestFields* request = nullptr);

// The value in literal syntax: texts quoted, with line breaks, tabs and
// other control characters (and unpaired surrogates) as the constants or
// ChrW(n) joined by " & "; numbers in their text form; dates as
// #YYYY-MM-DD HH:MM:SS#; objects, arrays and
// kinds without a literal as a word in brackets ("[object]"). Errors: none.
std::u16string Render(const VARIANT& v);
// A text in the same syntax. Errors: none.
std::u16string RenderString(std::u16string_view text);

// Characters that show nothing, or show as an ordinary space, on a terminal:
// controls, spaces other than U+0020, zero-width and direction marks, the
// byte order mark and unpaired surrogates. Tabs and line breaks are not
// among them: they have constants of their own (vbTab and the like).
// Errors: none.
bool IsInvisible(char16_t c) noexcept;
// A text as RenderString writes it, with every IsInvisible unit as ChrW(n)
// besides: "张三" & ChrW(12288). Throws std::bad_alloc.
std::u16string RenderShown(std::u16string_view text);

// Whether the kind is a number or a Boolean (not by reference), whose text
// form never fails. Errors: none.
bool HasNumberText(VARTYPE vt) noexcept;

// The name a script's TypeName gives the kind: "Empty", "Null", "Integer",
// "Long", "Single", "Double", "Currency", "Date", "String", "Object",
// "Error", "Boolean", "Decimal", "Byte", ...; arrays as "Variant()" and the
// like. Errors: none.
std::u16string KindName(const VARIANT& v);

}  // namespace vexlo::cli
