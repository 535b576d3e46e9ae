// Script literals in, values shown the same way out, and the UTF-8 edges.
#include "vexlo/cli/literal.h"

#include <gtest/gtest.h>

#include <string>

#include "vexlo/values/utf8.h"

namespace vexlo::test {

using namespace vexlo::cli;
namespace {

// One script text and its outcome. The shown form is normalised rather than echoed: +7 comes back
// as 7, .5 as 0.5, and ChrW(65) as "A". Number kinds go by magnitude, the same for both signs:
// 32767 is Integer, 32768 is Long and 2147483648 is Double.
struct LiteralCase {
  // UTF-8, like the other two fields; it is turned into UTF-16 for the parser and used as it
  // stands in failure messages.
  const char* text;
  const char* kind;   // TypeName of the value; empty for a malformed text
  const char* shown;  // the value rendered again, or the error message
};

// clang-format off
const LiteralCase kLiterals[] = {
    {R"("ab")",                  "String",  R"("ab")"},
    {R"("say ""hi""")",          "String",  R"("say ""hi""")"},
    {R"("")",                    "String",  R"("")"},
    {R"("  张三 ")",             "String",  R"("  张三 ")"},
    {"0",                        "Integer", "0"},
    {"32767",                    "Integer", "32767"},
    {"32768",                    "Long",    "32768"},
    {"-32767",                   "Integer", "-32767"},
    {"-32768",                   "Long",    "-32768"},
    {"2147483647",               "Long",    "2147483647"},
    {"2147483648",               "Double",  "2147483648"},
    {"-2147483648",              "Double",  "-2147483648"},
    {"+7",                       "Integer", "7"},
    {"1.5",                      "Double",  "1.5"},
    {".5",                       "Double",  "0.5"},
    {"3.",                       "Double",  "3"},
    {"1e3",                      "Double",  "1000"},
    {"2.5E-3",                   "Double",  "0.0025"},
    {"1E+300",                   "Double",  "1E+300"},
    {"True",                     "Boolean", "True"},
    {"false",                    "Boolean", "False"},
    {"EMPTY",                    "Empty",   "Empty"},
    {"null",                     "Null",    "Null"},
    {R"("a" & vbCrLf & "b")",    "String",  R"("a" & vbCrLf & "b")"},
    {"vbCr & vbLf",              "String",  "vbCrLf"},
    {R"(vbLf & vbCr & "x")",     "String",  R"(vbLf & vbCr & "x")"},
    {"vbTab",                    "String",  "vbTab"},
    {"ChrW(65)",                 "String",  R"("A")"},
    {"ChrW(-32768) & ChrW(1)",   "String",  "\"\xE8\x80\x80\" & ChrW(1)"},
    {"ChrW(55296)",              "String",  "ChrW(55296)"},
    {R"(ChrW(55357) & ChrW(56832))", "String", "\"\xF0\x9F\x98\x80\""},
    {"1 & 2",                    "String",  R"("12")"},
    {R"(Null & "a")",            "String",  R"("a")"},
    {"Null & Null",              "Null",    "Null"},
    {R"(  "a"  )",               "String",  R"("a")"},
    {R"("ab)",                   "",        R"(missing closing quote in '"ab')"},
    {"abc",                      "",        R"(unknown word 'abc' (a text needs quotes: "abc"))"},
    {"",                         "",        R"(an empty argument is no value (an empty text is ""))"},
    {"1 2",                      "",        "unexpected '2' after the value"},
    {"1e",                       "",        "an exponent needs digits: '1e'"},
    {"1e999",                    "",        "number out of range: 1e999"},
    {"12abc",                    "",        "malformed number '12abc'"},
    {".",                        "",        "a number needs a digit: '.'"},
    {"-",                        "",        "a number must follow the sign"},
    {"-True",                    "",        "a number must follow the sign"},
    {R"("a" &)",                 "",        "a value is missing"},
    {"ChrW(65536)",              "",        "ChrW needs a whole number from -32768 to 65535"},
    {"ChrW(1.5)",                "",        "ChrW needs a whole number from -32768 to 65535"},
    {"ChrW 65",                  "",        "ChrW needs a code in parentheses: ChrW(65)"},
    {"'a'",                      "",        "unexpected ''a''"},
    // What pages pass besides texts and numbers: a form field's object, an
    // array, the empty object reference.
    {R"(Obj("text"))",           "Object",  "[object]"},
    {R"(obj(Obj(1) & "a"))",     "Object",  "[object]"},
    {R"(Array(1, "a", Null))",   "Variant()", "[array]"},
    {"Array()",                  "Variant()", "[array]"},
    {"Nothing",                  "Object",  "Nothing"},
    {R"(Obj("a") & "b")",        "String",  R"("ab")"},
    {"Obj",                      "",        R"(Obj needs its default value in parentheses: Obj("text"))"},
    {R"(Obj("a")",               "",        "Obj needs a closing parenthesis, not the end"},
    {"Array(1 2)",               "",        "expected ',' or ')' in Array, not '2)'"},
    {"Array(1",                  "",        "expected ',' or ')' in Array, not the end"},
    {R"("a" & Array(1))",        "",        "cannot join with &: Type mismatch"},
    // Dates.
    {"#2026-12-21 10:30:00#",    "Date",    "#2026-12-21 10:30:00#"},
    {"#2026-12-21 10:30#",       "Date",    "#2026-12-21 10:30:00#"},
    {"#2026-12-21#",             "Date",    "#2026-12-21#"},
    {"#1899-12-30#",             "Date",    "#1899-12-30#"},
    {"#1899-12-29 06:00:00#",    "Date",    "#1899-12-29 06:00:00#"},
    {"#0100-01-01#",             "Date",    "#0100-01-01#"},
    {"#9999-12-31 23:59:59#",    "Date",    "#9999-12-31 23:59:59#"},
    {"#2024-02-29#",             "Date",    "#2024-02-29#"},
    {"#2026-02-29#",             "",        "no such date or time: '#2026-02-29#'"},
    {"#0099-12-31#",             "",        "no such date or time: '#0099-12-31#'"},
    {"#2026-12-21 24:00#",       "",        "no such date or time: '#2026-12-21 24:00#'"},
    {"#2026-1-2#",               "",        "a date is #YYYY-MM-DD# or #YYYY-MM-DD HH:MM:SS#, not '#2026-1-2#'"},
    {"#2026-12-21T10:30#",       "",        "a date is #YYYY-MM-DD# or #YYYY-MM-DD HH:MM:SS#, not '#2026-12-21T10:30#'"},
    {"#2026-12-21",              "",        "missing closing # in '#2026-12-21'"},
};
// clang-format on

TEST(LiteralTest, KindsAndRendering) {
  // Adding a row to the table is enough to add a case; the row itself says whether it must parse
  // or fail.
  for (const LiteralCase& c : kLiterals) {
    Result<Variant> literal = ParseLiteral(FromUtf8(c.text));
    // An empty kind can mark a malformed text because the successful rows have a kind name even
    // for Empty, Null and Nothing, the last being an Object.
    if (*c.kind == '\0') {
      // ASSERT leaves the whole test at the first row that parses against expectation, because the
      // error read next exists for a failed result.
      ASSERT_FALSE(literal.ok()) << c.text;
      // The full message is compared, so a change of wording needs a change here. Messages put the
      // offending text in single quotes, which is why 'a' shows up with doubled ones.
      EXPECT_EQ(literal.error(), c.shown) << c.text;
      // A malformed row has no value, so it must not reach the checks of kind and rendering.
      continue;
    }
    ASSERT_TRUE(literal.ok()) << c.text << ": " << literal.error();
    EXPECT_EQ(ToUtf8(KindName(literal->Raw())), c.kind) << c.text;
    // Rendering joins what belongs together: ChrW(55357) & ChrW(56832) is the surrogate pair D83D
    // DE00 and comes out as one four-byte character, while the lone ChrW(55296) has no UTF-8 form
    // and stays a ChrW call. Objects and arrays show as placeholders, so their contents are
    // checked in the next test.
    EXPECT_EQ(ToUtf8(Render(literal->Raw())), c.shown) << c.text;
  }
}

// The pieces of the literals reach the methods as the values they stand for.
TEST(LiteralTest, ObjectsAndArraysHoldTheirValues) {
  // Dates count days from 1899-12-30; before it the time counts away from
  // zero.
  struct DateRow {
    std::u16string_view text;
    // The fractions are exact in binary, so plain equality works: 10:30 is 10.5 / 24 = 0.4375 of a
    // day.
    double value;
  };
  // 1899-12-29 is day -1 and 06:00 a quarter day, which gives -(1 + 0.25) = -1.25. After day zero
  // the time is added: 1900-01-01 is day 2, so noon makes 2.5.
  const DateRow dates[] = {
      {u"#2026-12-21 10:30:00#", 46377.4375}, {u"#1899-12-30#", 0.0},       {u"#1899-12-29 06:00#", -1.25},
      {u"#1900-01-01 12:00#", 2.5},           {u"#0100-01-01#", -657434.0},
  };
  for (const DateRow& row : dates) {
    Result<Variant> date = ParseLiteral(row.text);
    ASSERT_TRUE(date.ok()) << ToUtf8(row.text);
    // The kind is settled before the date is read, since a VARIANT is a union and another member
    // would be read as a meaningless double.
    ASSERT_EQ(date->Kind(), VT_DATE) << ToUtf8(row.text);
    EXPECT_EQ(date->Raw().date, row.value) << ToUtf8(row.text);
  }

  // The two spaces and the one at the end are inside the quotes, so they belong to the text and
  // must survive the trip through the object.
  Result<Variant> object = ParseLiteral(u"Obj(\"  ab \")");
  ASSERT_TRUE(object.ok());
  ASSERT_EQ(object->Kind(), VT_DISPATCH);
  // Borrowed from the variant, which keeps the reference: no Release here, and the variant has to
  // outlive the call.
  IDispatch* p = object->Raw().pdispVal;
  DISPPARAMS none{};
  Variant value;
  // DISPID_VALUE is the default member, the one a script reads when it uses the object as a plain
  // value. Reading it takes no arguments, hence the empty DISPPARAMS.
  ASSERT_EQ(p->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value.Raw(), nullptr, nullptr), S_OK);
  EXPECT_EQ(ToUtf8(Render(value.Raw())), R"("  ab ")");

  Result<Variant> array = ParseLiteral(u"Array(1, \"a\")");
  ASSERT_TRUE(array.ok());
  ASSERT_EQ(array->Raw().vt, VT_ARRAY | VT_VARIANT);
  SAFEARRAY* psa = array->Raw().parray;
  // Asserted, not just expected, because two elements are indexed below.
  ASSERT_EQ(psa->rgsabound[0].cElements, 2u);
  EXPECT_EQ(psa->rgsabound[0].lLbound, 0);
  // The element type follows from VT_VARIANT in the tag checked above; the pointer is good for as
  // long as the array variant lives.
  const auto* items = static_cast<const VARIANT*>(psa->pvData);
  EXPECT_EQ(ToUtf8(Render(items[0])), "1");
  EXPECT_EQ(ToUtf8(Render(items[1])), R"("a")");
}

// One argument list. An empty error marks a list that parses. The outer parentheses are optional,
// and a comma inside quotes does not split, so "a, b" is a single argument.
struct ListCase {
  const char* text;
  // Compared just for lists that parse; the failing rows hold 0 as a filler.
  std::size_t count;
  const char* error;
};

// clang-format off
const ListCase kLists[] = {
    {"",                      0, ""},
    {"()",                    0, ""},
    {R"( "a", 1 )",           2, ""},
    {R"(("a" & vbCrLf, 1))",  2, ""},
    {R"("a, b")",             1, ""},
    {R"(("a" "b"))",          0, R"(expected ',' or ')', not '"b")')"},
    {R"("a" "b")",            0, R"(expected ',' between arguments, not '"b"')"},
    {"1,",                    0, "a value is missing"},
    {"() 1",                  0, "unexpected '1' after the arguments"},
};
// clang-format on

TEST(LiteralTest, ArgumentLists) {
  for (const ListCase& c : kLists) {
    Result<ArgumentList> list = ParseArgumentList(FromUtf8(c.text));
    if (*c.error != '\0') {
      ASSERT_FALSE(list.ok()) << c.text;
      EXPECT_EQ(list.error(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(list.ok()) << c.text << ": " << list.error();
    // Values and texts run in parallel, one source text for each value, so both must have the same
    // length.
    EXPECT_EQ(list->values.size(), c.count) << c.text;
    EXPECT_EQ(list->texts.size(), c.count) << c.text;
  }
}

struct Utf8Case {
  // Ends at the first zero byte, so a row cannot contain one.
  const char* bytes;
  std::u16string text;
};

// One replacement may stand for several bytes: F4 90 80 80 gives one, but C0 80 gives two, as C0
// cannot start a sequence and 80 is then read by itself. Literals such as "\xFF" "a" are split
// because a is a hex digit and would be taken into the escape.
TEST(Utf8Test, MalformedBytesBecomeReplacementCharacters) {
  // clang-format off
  const Utf8Case cases[] = {
      {"ab",                   u"ab"},
      {"\xC3\xA9",             u"\u00E9"},
      {"\xE5\xBC\xA0",         u"\u5F20"},
      {"\xF0\x9F\x98\x80",     u"\U0001F600"},
      {"\xFF" "a",             u"\uFFFDa"},
      {"\xE5\xBC" "a",         u"\uFFFDa"},      // cut short: one replacement, the next byte read again
      {"\xC0\x80",             u"\uFFFD\uFFFD"}, // overlong lead and a stray continuation byte
      {"\xE0\x80\x80",         u"\uFFFD"},       // overlong three-byte form
      {"\xED\xA0\x80",         u"\uFFFD"},       // an encoded surrogate
      {"\xF4\x90\x80\x80",     u"\uFFFD"},       // above U+10FFFF
  };
  // clang-format on
  for (const Utf8Case& c : cases) EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.bytes;
}

TEST(Utf8Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  // Covers a high surrogate before a letter, a low one with no high before it, a proper pair, and
  // a high one at the very end, where looking for its partner must not run past the text. There is
  // no terminator, so the length is passed.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0xD83D, 0xDE00, 0xD83D};
  EXPECT_EQ(ToUtf8(std::u16string_view(lone, 7)),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vexlo::test
