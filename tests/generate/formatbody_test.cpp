/*
 * Runs formatbody against a simulated page and checks both of its outputs: the caller's variable,
 * which receives the HTML-encoded text, and the returned value, which is that text with each CR LF
 * pair turned into a br tag. The simulated page supplies the Server object, records calls and can
 * be told to fail or to answer with a chosen value, so normal and error paths share one fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support.h"
#include "vexlo/generate/generate.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"

namespace vexlo::test {
namespace {

using generate::formatbody;
using pageobjects::SimPage;
using runtime::Split;

// EXPECT records a wrong type without leaving the function, which ASSERT could not do here because
// a value is returned. The placeholder then keeps bstrVal from being read out of a variant that
// holds no string.
std::u16string Text(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_BSTR);
  return v.vt == VT_BSTR ? std::u16string(platform::View(v.bstrVal)) : u"<not text>";
}

// Text for messages with its line breaks spelled out.
std::string ShowLineBreaks(std::u16string_view s) {
  std::string out;
  // The cast keeps just the low byte of other units, which is enough for the ASCII rows traced
  // here: "a\r\nb" is shown as aCRLFb.
  for (char16_t c : s) out += c == u'\r' ? "CR" : c == u'\n' ? "LF" : std::string(1, static_cast<char>(c));
  return out;
}

class FormatbodyTest : public ::testing::Test {
 protected:
  // Runs after the test body's local Variants are destroyed, so what they held has been released
  // by the time the balance is read.
  void TearDown() override { EXPECT_TRUE(page_.Balanced()) << page_.Report(); }
  SimPage page_;
};

// Only CR directly followed by LF is a break. In "a\r\r\nb" the first CR is followed by another CR
// and stays, while the second one pairs with the LF. The tag has to go in after encoding, or its
// own angle brackets would be escaped like those of the typed tag in the table.
TEST_F(FormatbodyTest, EncodesIntoTheVariableAndTagsTheResult) {
  struct Row {
    std::u16string_view argument;
    std::u16string_view variable;
    std::u16string_view result;
  };
  // clang-format off
  const Row rows[] = {
      {u"Hello",                 u"Hello",                        u"Hello"},
      {u"a\r\nb",                u"a\r\nb",                       u"a<br />b"},
      {u"a\nb",                  u"a\nb",                         u"a\nb"},
      {u"a\rb",                  u"a\rb",                         u"a\rb"},
      {u"a\n\rb",                u"a\n\rb",                       u"a\n\rb"},
      {u"a\r\r\nb",              u"a\r\r\nb",                     u"a\r<br />b"},
      {u"a\r\n\r\nb",            u"a\r\n\r\nb",                   u"a<br /><br />b"},
      {u"\r\n",                  u"\r\n",                         u"<br />"},
      {u"\r\na\r\n",             u"\r\na\r\n",                    u"<br />a<br />"},
      {u"a\r\n\nb\r",            u"a\r\n\nb\r",                   u"a<br />\nb\r"},
      {u"1 < 2",                 u"1 &lt; 2",                     u"1 &lt; 2"},
      {u"<br />",                u"&lt;br /&gt;",                 u"&lt;br /&gt;"},
      {u"x & 'y'\r\n<z>",        u"x &amp; &#39;y&#39;\r\n&lt;z&gt;", u"x &amp; &#39;y&#39;<br />&lt;z&gt;"},
      {u"",                      u"",                             u""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(ShowLineBreaks(row.argument));
    // Stops the test if the simulated encoder disagrees with the table, since the later
    // comparisons would then say nothing about formatbody.
    ASSERT_EQ(pageobjects::SimHtmlEncode(row.argument), row.variable);  // the table's premise
    Variant str = Variant::Text(row.argument);
    Variant result = formatbody(page_.Server(), str.Raw());
    EXPECT_EQ(Text(str.Raw()), row.variable);
    EXPECT_EQ(Text(result.Raw()), row.result);
  }
}

TEST_F(FormatbodyTest, OtherKindsBecomeText) {
  struct Row {
    const char* name;
    Variant argument;
    // Serves for both the variable and the result, which agree because no row contains CR LF.
    std::u16string_view text;
  };
  // clang-format off
  Row rows[] = {
      {"Empty",  Variant(),                                          u""},
      {"12",     Variant::I4(12),                                    u"12"},
      {"-5",     Variant::I2(-5),                                    u"-5"},
      {"object", Variant::Dispatch(page_.Value(Variant::Text(u"<b>"))), u"&lt;b&gt;"},
  };
  // clang-format on
  for (Row& row : rows) {
    // The rows are not const because formatbody overwrites each argument: the number 12 becomes
    // the text "12", and the object is replaced by its encoded value.
    SCOPED_TRACE(row.name);
    Variant result = formatbody(page_.Server(), row.argument.Raw());
    EXPECT_EQ(Text(row.argument.Raw()), row.text);
    EXPECT_EQ(Text(result.Raw()), row.text);
  }
}

// Each pair of two units grows to a six-unit tag and each "<" to four units, so 35003 units of
// input must yield 70003.
TEST_F(FormatbodyTest, ManyLineBreaks) {
  std::u16string argument, expected;
  for (int i = 0; i < 5000; ++i) {
    argument += u"line<\r\n";
    expected += u"line&lt;<br />";
  }
  argument += u"end";
  expected += u"end";
  Variant str = Variant::Text(argument);
  EXPECT_EQ(Text(formatbody(page_.Server(), str.Raw()).Raw()), expected);
}

TEST_F(FormatbodyTest, FailuresLeaveTheVariableAsItWas) {
  // No text form: before the encoder is called.
  Variant null = Variant::Null();
  EXPECT_EQ(Caught([&] { formatbody(page_.Server(), null.Raw()); }).Number(), ErrorNumber::kInvalidNull);
  EXPECT_EQ(null.Raw().vt, VT_NULL);
  Variant array = Split(u"a,b", u",");
  EXPECT_EQ(Caught([&] { formatbody(page_.Server(), array.Raw()); }).Number(), ErrorNumber::kTypeMismatch);
  EXPECT_EQ(array.Raw().vt, VT_ARRAY | VT_VARIANT);
  // Covers both calls above, so it has to come before the cases that do reach the encoder.
  EXPECT_EQ(page_.Count(u"Server.HTMLEncode"), 0u);

  // No server: nothing is called.
  Variant str = Variant::Text(u"a<b");
  EXPECT_EQ(Caught([&] { formatbody(nullptr, str.Raw()); }).Number(), ErrorNumber::kObjectRequired);
  EXPECT_TRUE(page_.Log().empty());

  // The encoder fails, or answers with something that is not text.
  page_.Fail(u"Server.HTMLEncode", E_ACCESSDENIED, u"encoder failed");
  Error e = Caught([&] { formatbody(page_.Server(), str.Raw()); });
  EXPECT_EQ(e.Hresult(), E_ACCESSDENIED);
  EXPECT_EQ(e.Description(), u"encoder failed");
  // Removes the fault so that the next call gets the non-text answer instead of the earlier error.
  page_.ClearFaults();
  page_.Answer(u"Server.HTMLEncode", Variant::I4(1));
  EXPECT_EQ(Caught([&] { formatbody(page_.Server(), str.Raw()); }).Number(), ErrorNumber::kTypeMismatch);
  // The same variable went through the missing server, the failing encoder and the non-text
  // answer, so this one check covers all three.
  EXPECT_EQ(Text(str.Raw()), u"a<b");
}

}  // namespace
}  // namespace vexlo::test
