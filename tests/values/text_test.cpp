#include "vexlo/values/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "value_support.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"

namespace vexlo::test {
namespace {

using runtime::Asc;
using runtime::Chr;
using runtime::Element;
using runtime::ForEach;
using runtime::InStr;
using runtime::InStrRev;
using runtime::LBound;
using runtime::LCase;
using runtime::Left;
using runtime::Len;
using runtime::Mid;
using runtime::Replace;
using runtime::Right;
using runtime::Split;
using runtime::Trim;
using runtime::UBound;
// The value library's forms on views, beside the runtime's Variant forms.
using vexlo::InStr;
using vexlo::Mid;
using vexlo::Trim;

constexpr ErrorNumber kOk = ErrorNumber::kNone;
// The largest 64-bit value serves as an extreme start, length or count: adding to it would
// overflow, so the functions must clamp first. It is also the result LoopPasses gives for bounds
// too large to count.
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

// Reads bstrVal without checking the kind, so v must hold a BSTR. The view points into that BSTR
// and is good only while the Variant keeps it.
std::u16string_view ViewOf(const Variant& v) { return platform::View(v.Raw().bstrVal); }

// Collects an array's elements through ForEach so that a whole Split result can be compared at
// once. The kind is checked before ViewOf reads the text.
std::vector<std::u16string> Pieces(const Variant& array) {
  std::vector<std::u16string> out;
  ForEach(array, [&](Variant element) {
    EXPECT_EQ(element.Kind(), VT_BSTR);
    // The element ends with this call, so its text is copied into a string rather than kept as a
    // view.
    out.emplace_back(ViewOf(element));
  });
  return out;
}

// The length is that of the converted text: 123 gives 3, -2.5 gives 4 and False gives 5. U+1D11E
// needs a surrogate pair and so counts as 2. Null gives Null, not a number, and an object is
// measured by the value it returns.
TEST(LenTest, CountsCodeUnitsOfTheTextForm) {
  struct Row {
    Variant x;
    Variant expected;
    // clang-format off
  } rows[] = {
      {Empty(),          I4(0)},
      {T(u""),           I4(0)},
      {T(u"abc"),        I4(3)},
      {I2(123),          I4(3)},
      {R8(-2.5),         I4(4)},
      {Bool(false),      I4(5)},
      {T(u"\U0001D11E"), I4(2)},
      {Null(),           Null()},
      {Obj(T(u"ab")),    I4(2)},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_TRUE(Same(Len(row.x), row.expected)) << Show(row.x);
  EXPECT_EQ(ErrorOf([] { Len(TextArray({u"a"})); }), ErrorNumber::kTypeMismatch);
}

// A start past the end gives empty text and a length past the end is cut to what is left, so start
// 2 with length 5 on "abc" gives "bc". A start below 1 or a negative length is an error.
TEST(MidTest, Edges) {
  struct Row {
    std::u16string_view text;
    std::int64_t start, length;
    std::u16string_view expected;
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {u"abc", 1,     1,     u"a",   kOk},
      {u"abc", 2,     1,     u"b",   kOk},
      {u"abc", 3,     1,     u"c",   kOk},
      {u"abc", 4,     1,     u"",    kOk},
      {u"abc", 2,     5,     u"bc",  kOk},
      {u"abc", 1,     0,     u"",    kOk},
      {u"abc", kHuge, 1,     u"",    kOk},
      {u"abc", 1,     kHuge, u"abc", kOk},
      {u"",    1,     1,     u"",    kOk},
      {u"abc", 0,     1,     u"",    ErrorNumber::kInvalidArgument},
      {u"abc", -1,    1,     u"",    ErrorNumber::kInvalidArgument},
      {u"abc", 1,     -1,    u"",    ErrorNumber::kInvalidArgument},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Stays empty when Mid raises an error, which is why the failing rows also expect empty text.
    std::u16string_view got;
    EXPECT_EQ(ErrorOf([&] { got = Mid(row.text, row.start, row.length); }), row.error)
        << Narrow(row.text) << " " << row.start << " " << row.length;
    EXPECT_EQ(got, row.expected) << Narrow(row.text) << " " << row.start << " " << row.length;
  }
  // Without a length, Mid runs to the end of the text; the rules for the start stay the same.
  EXPECT_EQ(Mid(u"abc", 2), u"bc");
  EXPECT_EQ(Mid(u"abc", 9), u"");
  EXPECT_EQ(ErrorOf([] { Mid(u"abc", 0); }), ErrorNumber::kInvalidArgument);
}

TEST(MidTest, VariantForm) {
  // The number becomes "123" first, and position 2 of that is "2".
  EXPECT_TRUE(Same(Mid(I2(123), 2, 1), T(u"2")));
  EXPECT_TRUE(Same(Mid(Null(), 1, 1), Null()));
  EXPECT_TRUE(Same(Mid(Empty(), 1, 1), T(u"")));
  EXPECT_EQ(ErrorOf([] { Mid(T(u"abc"), 0, 1); }), ErrorNumber::kInvalidArgument);
}

// Left and Right share one table because they follow the same count rules: more than the text
// holds gives the whole text, zero gives none, and a negative count is an error for both.
TEST(LeftRightTest, Edges) {
  struct Row {
    std::u16string_view text;
    std::int64_t n;
    std::u16string_view left, right;
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {u"abc", 1,     u"a",   u"c",   kOk},
      {u"abc", 0,     u"",    u"",    kOk},
      {u"abc", 3,     u"abc", u"abc", kOk},
      {u"abc", 5,     u"abc", u"abc", kOk},
      {u"abc", kHuge, u"abc", u"abc", kOk},
      {u"",    1,     u"",    u"",    kOk},
      {u"abc", -1,    u"",    u"",    ErrorNumber::kInvalidArgument},
  };
  // clang-format on
  for (const auto& row : rows) {
    std::u16string_view left, right;
    EXPECT_EQ(ErrorOf([&] { left = Left(row.text, row.n); }), row.error);
    EXPECT_EQ(ErrorOf([&] { right = Right(row.text, row.n); }), row.error);
    EXPECT_EQ(left, row.left) << Narrow(row.text) << " " << row.n;
    EXPECT_EQ(right, row.right) << Narrow(row.text) << " " << row.n;
  }
}

// Only U+0020 at the ends is removed. Tabs, line breaks, the no-break space and the ideographic
// space U+3000 stay, so "\r\nab " loses just its last character. Spaces inside the text are kept.
TEST(TrimTest, RemovesSpacesOnly) {
  struct Row {
    std::u16string_view text, expected;
    // clang-format off
  } rows[] = {
      {u"  ab  ",         u"ab"},
      {u" a b ",          u"a b"},
      {u"   ",            u""},
      {u"",               u""},
      {u"\tab\t",         u"\tab\t"},
      {u"\u3000ab\u3000", u"\u3000ab\u3000"},
      {u"\r\nab ",        u"\r\nab"},
      {u"\u00A0ab",       u"\u00A0ab"},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(Trim(row.text), row.expected) << Narrow(row.text);
  EXPECT_TRUE(Same(Trim(Empty()), T(u"")));
  EXPECT_TRUE(Same(Trim(Null()), Null()));
  EXPECT_TRUE(Same(Trim(I2(5)), T(u"5")));
  EXPECT_EQ(ErrorOf([] { Trim(TextArray({})); }), ErrorNumber::kTypeMismatch);
}

// Accented, fullwidth and Cyrillic capitals come back unchanged, so the result does not depend on
// a locale.
TEST(LCaseTest, LowersAsciiLettersOnly) {
  struct Row {
    std::u16string_view text, expected;
    // clang-format off
  } rows[] = {
      {u"ABCxyz",             u"abcxyz"},
      {u"@AZ[`az{",           u"@az[`az{"},  // the neighbours of A-Z stay
      {u"\u00C9\uFF21\u0410", u"\u00C9\uFF21\u0410"},
      {u"",                   u""},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(ViewOf(LCase(row.text)), row.expected) << Narrow(row.text);
  EXPECT_TRUE(Same(LCase(Null()), Null()));
  EXPECT_TRUE(Same(LCase(Bool(true)), T(u"true")));
}

// Only A-Z and a-z meet: their neighbours (@ [ ` {) and letters outside
// ASCII stay apart.
TEST(AsciiCaseTest, ComparesAsciiLettersOnly) {
  // '@' and '`', like '[' and '{', differ only in bit 0x20, just as 'A' and 'a' do. Code that
  // merely masked that bit would wrongly call them equal.
  struct Row {
    std::u16string_view a, b;
    bool equal;
    // clang-format off
  } rows[] = {
      {u"GetIP",    u"getip",    true},
      {u"AZaz09",   u"azAZ09",   true},
      {u"",         u"",         true},
      {u"@",        u"`",        false},
      {u"[",        u"{",        false},
      {u"\u00C9",   u"\u00E9",   false},
      {u"\uFF21",   u"\uFF41",   false},
      {u"abc",      u"abcd",     false},
  };
  // clang-format on
  for (const auto& row : rows) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(row.a, row.b), row.equal) << Narrow(row.a) << " / " << Narrow(row.b);
    // The comparison must not depend on which side holds the capitals.
    EXPECT_EQ(EqualsIgnoringAsciiCase(row.b, row.a), row.equal) << Narrow(row.a) << " / " << Narrow(row.b);
  }
  EXPECT_TRUE(StartsWithIgnoringAsciiCase(u"Request.ServerVariables", u"request."));
  EXPECT_TRUE(StartsWithIgnoringAsciiCase(u"abc", u""));
  // A prefix longer than the text is a plain mismatch.
  EXPECT_FALSE(StartsWithIgnoringAsciiCase(u"ab", u"abc"));
  EXPECT_FALSE(StartsWithIgnoringAsciiCase(u"@bc", u"`bc"));
  // These are checked by the compiler, so the functions must stay usable in constant expressions.
  static_assert(EqualsIgnoringAsciiCase(u"OnStartPage", u"onstartpage"));
  static_assert(UpperAscii(u'z') == u'Z' && UpperAscii(u'{') == u'{' && UpperAscii(u'`') == u'`');
}

// The edges of each ASCII range, their neighbours, and letters and digits of
// other scripts (fullwidth, Latin-1), as code units and as bytes.
TEST(AsciiCaseTest, LettersAndDigitsAreAsciiOnly) {
  // U+0130, U+0141, U+015A and U+017A have the low bytes of '0', 'A', 'Z' and 'z'. A classifier
  // that cut the code unit down to a byte would accept them.
  struct Row {
    char16_t c;
    bool digit, letter;
    // clang-format off
  } rows[] = {
      {u'/', false, false}, {u'0', true,  false}, {u'9', true,  false}, {u':', false, false},
      {u'@', false, false}, {u'A', false, true},  {u'Z', false, true},  {u'[', false, false},
      {u'`', false, false}, {u'a', false, true},  {u'z', false, true},  {u'{', false, false},
      {u'_', false, false}, {u'\u00C0', false, false}, {u'\u00E0', false, false},
      {u'\uFF10', false, false}, {u'\uFF21', false, false}, {u'\u0130', false, false},
      {u'\u0141', false, false}, {u'\u015A', false, false}, {u'\u017A', false, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.c));
    EXPECT_EQ(IsAsciiDigit(row.c), row.digit);
    EXPECT_EQ(IsAsciiLetter(row.c), row.letter);
    EXPECT_EQ(IsAsciiLetterOrDigit(row.c), row.digit || row.letter);
    // The byte overloads are compared only where the cast to char keeps the value; higher bytes
    // are covered by the loop below.
    if (row.c < 0x80) {
      const char b = static_cast<char>(row.c);
      EXPECT_EQ(IsAsciiDigit(b), row.digit);
      EXPECT_EQ(IsAsciiLetter(b), row.letter);
      EXPECT_EQ(IsAsciiLetterOrDigit(b), row.digit || row.letter);
    }
  }
  // No byte of a UTF-8 sequence counts.
  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_FALSE(IsAsciiLetterOrDigit(static_cast<char>(b))) << b;
}

// Results are positions in the whole text, not offsets from the start: searching "aXa" from 2
// finds the second 'a' at 3. Zero means not found, also for a start past the end. Empty sought
// text is found at the start itself as long as that lies within the text, so start 2 gives 2 but
// start 4 on "abc" gives 0. The surrogate pair puts 'b' at 4.
TEST(InStrTest, Edges) {
  struct Row {
    std::int64_t start;
    std::u16string_view searched, sought;
    std::int64_t expected;
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {1,     u"abc",          u"b",    2, kOk},
      {1,     u"",             u"a",    0, kOk},
      {3,     u"abc",          u"c",    3, kOk},
      {4,     u"abc",          u"c",    0, kOk},
      {kHuge, u"abc",          u"c",    0, kOk},
      {1,     u"abcabc",       u"ca",   3, kOk},
      {2,     u"aXa",          u"a",    3, kOk},
      {1,     u"abc",          u"ABC",  0, kOk},
      {1,     u"abc",          u"abcd", 0, kOk},
      {1,     u"abc",          u"",     1, kOk},
      {2,     u"abc",          u"",     2, kOk},
      {4,     u"abc",          u"",     0, kOk},
      {1,     u"a\U0001D11Eb", u"b",    4, kOk},
      {0,     u"abc",          u"a",    0, ErrorNumber::kInvalidArgument},
  };
  // clang-format on
  for (const auto& row : rows) {
    // No search returns -1, so a call that leaves got untouched cannot pass for a result.
    std::int64_t got = -1;
    EXPECT_EQ(ErrorOf([&] { got = InStr(row.start, row.searched, row.sought); }), row.error);
    // A failed call assigns nothing, so its expected position is not compared.
    if (row.error == kOk) {
      EXPECT_EQ(got, row.expected) << Narrow(row.searched) << " " << Narrow(row.sought);
    }
  }
}

// Without a start the search begins at 1. Null on either side gives Null, while Empty is searched
// as empty text and finds nothing.
TEST(InStrTest, VariantForm) {
  EXPECT_TRUE(Same(InStr(Null(), T(u"a")), Null()));
  EXPECT_TRUE(Same(InStr(T(u"a"), Null()), Null()));
  EXPECT_TRUE(Same(InStr(Empty(), T(u"a")), I4(0)));
  EXPECT_TRUE(Same(InStr(I2(123), T(u"2")), I4(2)));
  EXPECT_TRUE(Same(InStr(Obj(T(u"x@y")), T(u"@")), I4(2)));
}

// The position is still counted from the front. In "aaa" the last "aa" begins at 2, although it
// overlaps an earlier match. Empty sought text gives the length of the searched text, hence 3 for
// "abc" and 0 for empty text.
TEST(InStrRevTest, LastOccurrence) {
  struct Row {
    std::u16string_view searched, sought;
    std::int64_t expected;
    // clang-format off
  } rows[] = {
      {u"a@b@c", u"@",   4},
      {u"abc",   u"x",   0},
      {u"",      u"a",   0},
      {u"aaa",   u"aa",  2},
      {u"abc",   u"abc", 1},
      {u"abc",   u"",    3},
      {u"",      u"",    0},
      {u"ab",    u"abc", 0},
  };
  // clang-format on
  for (const auto& row : rows)
    EXPECT_EQ(InStrRev(row.searched, row.sought), row.expected) << Narrow(row.searched) << " " << Narrow(row.sought);
}

// Matches are taken from the left without overlap, and n matches give n + 1 pieces, empty ones
// included: "aaa" by "aa" leaves "" and "a". Empty text gives no pieces at all, and an empty
// delimiter leaves the text whole.
TEST(SplitTest, PiecesAndBounds) {
  using P = std::vector<std::u16string>;
  struct Row {
    std::u16string_view text, delimiter;
    P pieces;
    // clang-format off
  } rows[] = {
      {u"a@b",    u"@",  P{u"a", u"b"}},
      {u"",       u"@",  P{}},
      {u"abc",    u"@",  P{u"abc"}},
      {u"@",      u"@",  P{u"", u""}},
      {u"@@",     u"@",  P{u"", u"", u""}},
      {u"a@@b",   u"@",  P{u"a", u"", u"b"}},
      {u"@a",     u"@",  P{u"", u"a"}},
      {u"a<>b<>", u"<>", P{u"a", u"b", u""}},
      {u"aaa",    u"aa", P{u"", u"a"}},
      {u"abc",    u"",   P{u"abc"}},
      {u"",       u"",   P{}},
  };
  // clang-format on
  for (const auto& row : rows) {
    Variant array = Split(row.text, row.delimiter);
    EXPECT_EQ(array.Kind(), VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(LBound(array), 0);
    // The lower bound is 0, so the upper bound is one less than the count, and -1 for an array
    // without pieces.
    EXPECT_EQ(UBound(array), static_cast<std::int32_t>(row.pieces.size()) - 1) << Narrow(row.text);
    EXPECT_EQ(Pieces(array), row.pieces) << Narrow(row.text) << " by " << Narrow(row.delimiter);
  }
}

TEST(ArrayTest, UBoundAndElementErrors) {
  Variant array = Split(u"a@b", u"@");
  EXPECT_EQ(ErrorOf([&] { Element(array, -1); }), ErrorNumber::kSubscript);
  EXPECT_EQ(ErrorOf([&] { Element(array, 2); }), ErrorNumber::kSubscript);
  // An array without elements is still an array, so index 0 is a subscript error and not a type
  // mismatch.
  EXPECT_EQ(ErrorOf([&] { Element(Split(u"", u"@"), 0); }), ErrorNumber::kSubscript);
  EXPECT_TRUE(Same(Element(array, 1), T(u"b")));
  for (const Variant& notArray : {I2(5), Empty(), T(u"abc"), Null()}) {
    EXPECT_EQ(ErrorOf([&] { UBound(notArray); }), ErrorNumber::kTypeMismatch);
    EXPECT_EQ(ErrorOf([&] { Element(notArray, 0); }), ErrorNumber::kTypeMismatch);
  }
  Variant never;
  never.Raw().vt = VT_ARRAY | VT_VARIANT;  // an array variable never dimensioned
  // Only the type tag was set and no SAFEARRAY attached, so there are no bounds to read. The tag
  // still says array, which makes this a subscript error.
  EXPECT_EQ(ErrorOf([&] { UBound(never); }), ErrorNumber::kSubscript);
}

TEST(ArrayTest, ByReferenceAndTypedArrays) {
  Variant array = Split(u"x@y", u"@");
  Variant ref = Ref(array);
  EXPECT_EQ(UBound(ref), 1);
  EXPECT_TRUE(Same(Element(ref, 0), T(u"x")));

  SAFEARRAY* psa = array.Raw().parray;
  Variant byRefArray;
  // VT_BYREF data is borrowed: clearing such a VARIANT does not free the array, which stays with
  // the variable array. psa must outlive this Variant because pparray points at it.
  byRefArray.Raw().vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
  byRefArray.Raw().pparray = &psa;
  EXPECT_EQ(UBound(byRefArray), 1);

  // The vector has two elements and lower bound 1, so slot 0 of pvData is index 1 and slot 1 is
  // index 2. Element must subtract the lower bound, or index 2 would read past the end.
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 1, 2);
  static_cast<std::int32_t*>(numbers->pvData)[0] = 10;
  static_cast<std::int32_t*>(numbers->pvData)[1] = 20;
  Variant typed;
  typed.Raw().vt = VT_ARRAY | VT_I4;
  typed.Raw().parray = numbers;
  EXPECT_EQ(LBound(typed), 1);
  EXPECT_EQ(UBound(typed), 2);
  EXPECT_TRUE(Same(Element(typed, 2), I4(20)));
  // Zero would be valid in a Split result but lies below this array's lower bound.
  EXPECT_EQ(ErrorOf([&] { Element(typed, 0); }), ErrorNumber::kSubscript);

  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 1);
  // The array owns this BSTR from here on; destroying a VT_BSTR array frees its elements.
  static_cast<BSTR*>(texts->pvData)[0] = SysAllocString(platform::AsOle(u"t"));
  Variant bstrs;
  bstrs.Raw().vt = VT_ARRAY | VT_BSTR;
  bstrs.Raw().parray = texts;
  Variant copy = Element(bstrs, 0);
  EXPECT_TRUE(Same(copy, T(u"t")));
  EXPECT_NE(copy.Raw().bstrVal, static_cast<BSTR*>(texts->pvData)[0]);  // a copy, not the element itself
}

TEST(ForEachTest, CopiesInIndexOrder) {
  Variant array = Split(u"1@2@3", u"@");
  std::u16string seen;
  ForEach(array, [&](Variant element) {
    seen += ViewOf(element);
    // The text was added to seen before this change, and the array must still hold "1" afterwards.
    Assign(element.Raw(), T(u"changed"));  // the pass's own copy
  });
  EXPECT_EQ(seen, u"123");
  EXPECT_TRUE(Same(Element(array, 0), T(u"1")));

  int passes = 0;
  // An array without elements runs the body zero times and raises no error, unlike the non-array
  // below.
  ForEach(Split(u"", u"@"), [&](Variant) { ++passes; });
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(ErrorOf([] { ForEach(I2(1), [](Variant) {}); }), ErrorNumber::kTypeMismatch);
}

// The scan resumes after each match in the source text, so "aaaa" with "aa" to "a" finds two
// matches and gives "aa". A lone carriage return or line feed does not match the pair. The search
// is case-sensitive, and an empty find leaves the text as it is.
TEST(ReplaceTest, OnePassLeftToRight) {
  struct Row {
    std::u16string_view text, find, replacement, expected;
    // clang-format off
  } rows[] = {
      {u"line1\r\nline2", u"\r\n", u"<br />", u"line1<br />line2"},
      {u"a\rb\nc",        u"\r\n", u"<br />", u"a\rb\nc"},
      {u"\r\n\r\n",       u"\r\n", u"<br />", u"<br /><br />"},
      {u"\n\r\n\r",       u"\r\n", u"<br />", u"\n<br />\r"},
      {u"",               u"\r\n", u"<br />", u""},
      {u"aaaa",           u"aa",   u"a",      u"aa"},  // not searched again
      {u"aaa",            u"aa",   u"b",      u"ba"},  // no overlap
      {u"ab",             u"a",    u"aa",     u"aab"},  // inserted text not searched
      {u"a-b-c",          u"-",    u"",       u"abc"},
      {u"ABC",            u"b",    u"x",      u"ABC"},
      {u"abc",            u"",     u"x",      u"abc"},
      {u"abc",            u"abc",  u"",       u""},
  };
  // clang-format on
  for (const auto& row : rows) {
    Variant got = Replace(row.text, row.find, row.replacement);
    // Empty results must be a BSTR too, as ViewOf reads that field unchecked.
    EXPECT_EQ(got.Kind(), VT_BSTR);
    EXPECT_EQ(ViewOf(got), row.expected) << Narrow(row.text);
  }
}

// The result is how often a loop from 1 up to the bound runs: the bound is cut to a whole number,
// and anything below 1 gives 0. True converts to -1 and so gives none. Cy(25000) is 2.5, since
// currency is stored in ten-thousandths, and gives 2. Bounds beyond 64 bits, such as 1e300, stop
// at kHuge. Empty counts as zero, but empty text is a type mismatch.
TEST(LoopPassesTest, BoundReadOnceAsANumber) {
  struct Row {
    Variant bound;
    std::int64_t passes;
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {R8(2.9),           2,     kOk},
      {I2(0),             0,     kOk},
      {Empty(),           0,     kOk},
      {T(u"3"),           3,     kOk},
      {T(u" 2.5 "),       2,     kOk},
      {I2(-3),            0,     kOk},
      {R8(0.5),           0,     kOk},
      {R8(1),             1,     kOk},
      {Bool(true),        0,     kOk},
      {Cy(25000),         2,     kOk},
      {R8(1e300),         kHuge, kOk},
      // A decimal is compared exactly, never through the nearest double.
      {Dec(u"1.99999999999999999999"),         1, kOk},
      {Dec(u"0.99999999999999999999"),         0, kOk},
      {Dec(u"3.000000000000000000001"),        3, kOk},
      {Dec(u"-0.0000000000000000000000000001"), 0, kOk},
      {Dec(u"79228162514264337593543950335"),  kHuge, kOk},
      {Null(),            0,     ErrorNumber::kInvalidNull},
      {T(u"abc"),         0,     ErrorNumber::kTypeMismatch},
      {T(u""),            0,     ErrorNumber::kTypeMismatch},
      {TextArray({u"1"}), 0,     ErrorNumber::kTypeMismatch},
  };
  // clang-format on
  for (const auto& row : rows) {
    // No bound gives -1 passes, so an unassigned result shows up as a failure.
    std::int64_t got = -1;
    EXPECT_EQ(ErrorOf([&] { got = LoopPasses(row.bound); }), row.error) << Show(row.bound);
    if (row.error == kOk) {
      EXPECT_EQ(got, row.passes) << Show(row.bound);
    }
  }
}

// Reading the object can run code and give a different value next time, so LoopPasses must fetch
// it once and work on that value.
TEST(LoopPassesTest, ObjectBoundReadOnce) {
  auto object = TestObject::Returning(T(u"4"));
  EXPECT_EQ(LoopPasses(Variant::Dispatch(object.Get())), 4);
  EXPECT_EQ(object->Reads(), 1);
}

// ---------------------------------------------------------------------------
// Asc and Chr depend on the host's ANSI code page.

class CodePageTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs under the wrong code page.
  void SetUp() override { ASSERT_TRUE(platform::SetAnsiCodePage(936)); }
  // Some tests switch to 1252; setting 936 again keeps that from reaching whatever runs next.
  void TearDown() override { platform::SetAnsiCodePage(936); }
};

// Asc looks at the first character alone, so "AB" gives the code of 'A'. A double-byte character
// gives its two bytes as a signed 16-bit number: U+4E2D is D6 D0, and 0xD6D0 is 54992, less 65536
// gives -10544. Characters the code page lacks, and lone surrogates, give 63, the question mark.
TEST_F(CodePageTest, AscUnder936) {
  struct Row {
    std::u16string_view text;
    std::int16_t code;
    // clang-format off
  } rows[] = {
      {u"A",          65},
      {u"AB",         65},
      {u"0",          48},
      {u" ",          32},
      {u"\u4E2D",     -10544},
      {u"\uFF21",     -23615},
      {u"\u3000",     -24159},
      {u"\u00E9",     -22362},
      {u"\uAC00",     63},
      {u"\xD800",     63},
      {u"\U0001D11E", 63},
      {u"\u4E2Da",    -10544},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(Asc(row.text), row.code) << Narrow(row.text);
  EXPECT_EQ(ErrorOf([] { Asc(u""); }), ErrorNumber::kInvalidArgument);
}

// With one byte per character the code stays positive: U+00E9 is 233 here but a negative
// double-byte code under 936.
TEST_F(CodePageTest, AscUnderASingleByteCodePage) {
  ASSERT_TRUE(platform::SetAnsiCodePage(1252));
  EXPECT_EQ(Asc(u"\u00E9"), 233);
  EXPECT_EQ(Asc(u"\u4E2D"), 63);
  EXPECT_EQ(Asc(u"A"), 65);
}

// Codes 0 to 127 give the same code unit under 936, so letters and digits can be built from their
// ASCII codes.
TEST_F(CodePageTest, ChrOfTheCallSitesCodes) {
  for (std::int32_t code = 0; code <= 127; ++code) EXPECT_EQ(Chr(code), static_cast<char16_t>(code));
  EXPECT_EQ(Chr(48), u'0');
  EXPECT_EQ(Chr(57), u'9');
  EXPECT_EQ(Chr(65), u'A');
  EXPECT_EQ(Chr(90), u'Z');
}

TEST_F(CodePageTest, ChrBeyondAscii) {
  EXPECT_EQ(Chr(-10544), u'\u4E2D');
  EXPECT_EQ(Chr(0xD6D0), u'\u4E2D');  // the same two bytes, unsigned
  // 0x81 is a lead byte without its second byte, and -1 is 0xFFFF, which is no valid pair. 65536
  // and -32769 lie just outside the signed and unsigned 16-bit ranges that are accepted.
  for (std::int32_t code : {0x81, -1, 65536, -32769})
    EXPECT_EQ(ErrorOf([&] { Chr(code); }), ErrorNumber::kInvalidArgument) << code;
  // Under 936, 233 is a lead byte like 0x81 above; under 1252 it is a whole character, the reverse
  // of what Asc gives.
  ASSERT_TRUE(platform::SetAnsiCodePage(1252));
  EXPECT_EQ(Chr(233), u'\u00E9');
}

}  // namespace
}  // namespace vexlo::test
