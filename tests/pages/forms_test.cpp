/*
 * Runs the decoding and encoding functions of vexlo::pages over tables of inputs: URL-encoded
 * fields, cookie headers, HTML and URL escapes, and conversion between bytes and UTF-16 by code
 * page. Show flattens parsed fields into one string, so a row compares names, values and their
 * order at once. Other tests build long or cut-off inputs in a loop and check a property of the
 * result instead of a fixed text. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vexlo/pages/pages.h"

namespace vexlo::test {
namespace {

using namespace vexlo::pages;

// Fields as "name=value|value;name=..." for one comparison per row.
std::string Show(const std::vector<Field>& fields) {
  std::string shown;
  for (const Field& field : fields) {
    // A field adds at least its '=', so shown is empty only before the first field.
    if (!shown.empty()) shown += ';';
    shown += Narrow(field.name) + '=';
    for (std::size_t i = 0; i < field.values.size(); ++i) shown += (i > 0 ? "|" : "") + Narrow(field.values[i]);
  }
  return shown;
}

struct DecodeCase {
  std::string_view text;
  unsigned codePage;
  std::string fields;
};

TEST(UrlEncoded, Decoding) {
  // Pairs are split before they are unescaped, so "a%3D=b%26c" is one field named "a=" with the
  // value "b&c". A '%' without two hex digits after it stays as text. Under 936, E4 B8 AD reads as
  // the pair E4 B8, which is 涓, and a lone AD, which becomes U+FFFD; the 3C after D6 cannot end a
  // pair and is kept as '<'. Code page 0 and the unsupported 12345 decode as UTF-8.
  const DecodeCase cases[] = {
      {"a=1&b=2", 65001, "a=1;b=2"},
      {"", 65001, ""},
      {"&&a=1&", 65001, "a=1"},
      {"q=a+b%20c", 65001, "q=a b c"},
      {"a+b=1", 65001, "a b=1"},
      {"q=%zz%4%", 65001, "q=%zz%4%"},
      {"q=%g1%1", 65001, "q=%g1%1"},
      {"q=100%", 65001, "q=100%"},
      {"a%3D=b%26c", 65001, "a==b&c"},
      {"a=1=2", 65001, "a=1=2"},
      {"=x&a", 65001, "=x;a="},
      // A repeated name, in any letter case, adds a value; the first spelling stays.
      {"a=1&b=&A=2&a=3", 65001, "a=1|2|3;b="},
      {"q=%E4%B8%AD%e6%96%87", 65001, "q=中文"},
      {"%E5%90%8D=1", 65001, "名=1"},
      {"q=%E4%B8", 65001, "q=\xEF\xBF\xBD"},
      {"q=%D6%D0", 65001, "q=\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"q=%D6%D0%CE%C4", 936, "q=中文"},
      {"%C3%FB=%D6%D0", 936, "名=中"},
      {"q=%D6", 936, "q=\xEF\xBF\xBD"},
      {"q=%D6%3C", 936, "q=\xEF\xBF\xBD<"},
      {"q=%E4%B8%AD", 936, "q=涓\xEF\xBF\xBD"},
      // A leading U+FEFF is part of a name or value, not a byte-order mark.
      {"%EF%BB%BF=%EF%BB%BFx", 65001, "\xEF\xBB\xBF=\xEF\xBB\xBFx"},
      {"%EF%BB%BFa=1", 0, "\uFEFFa=1"},
      {"q=abc", 12345, "q=abc"},
      {"q=%E4%B8%AD", 12345, "q=中"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Show(DecodeUrlEncoded(c.text, c.codePage)), c.fields) << c.text << " in " << c.codePage;
  }
}

TEST(UrlEncoded, ManyValuesOfOneName) {
  std::string text;
  // Even numbers use "a" and odd ones "A", so the 20000 pairs must fold into one field. The '&'
  // after the last pair adds no field.
  for (int i = 0; i < 20000; ++i) text += (i % 2 ? "A=" : "a=") + std::to_string(i) + "&";
  std::vector<Field> fields = DecodeUrlEncoded(text, 65001);
  ASSERT_EQ(fields.size(), 1u);
  ASSERT_EQ(fields[0].values.size(), 20000u);
  EXPECT_EQ(Narrow(fields[0].values[19999]), "19999");
}

TEST(UrlEncoded, FindAndJoin) {
  std::vector<Field> fields = DecodeUrlEncoded("Name=x&tag=a&TAG=b", 65001);
  ASSERT_NE(FindField(fields, u"NAME"), nullptr);
  EXPECT_EQ(Narrow(FindField(fields, u"name")->values.at(0)), "x");
  ASSERT_NE(FindField(fields, u"Tag"), nullptr);
  EXPECT_EQ(Narrow(JoinValues(*FindField(fields, u"Tag"))), "a, b");
  // Names match whole: neither a shorter nor a longer one finds "Name".
  EXPECT_EQ(FindField(fields, u"nam"), nullptr);
  EXPECT_EQ(FindField(fields, u"names"), nullptr);
}

TEST(UrlEncoded, AFieldSetFindsByItsIndexAsFindFieldDoes) {
  const std::string_view text = "Name=x&tag=a&TAG=b&\xC3\xA9=e&\xC3\x89=E";
  FieldSet set = DecodeUrlEncodedFields(text, 65001);
  std::vector<Field> fields = DecodeUrlEncoded(text, 65001);
  ASSERT_EQ(set.size(), fields.size());
  for (std::u16string_view name : {u"name", u"NAME", u"Tag", u"tAG", u"\u00e9", u"\u00c9", u"nam", u""}) {
    const Field* found = set.Find(name);
    const Field* scanned = FindField(fields, name);
    ASSERT_EQ(found == nullptr, scanned == nullptr) << Narrow(std::u16string(name));
    if (found == nullptr) continue;
    EXPECT_EQ(found->values, scanned->values);
    // The two results live in different containers, so positions are compared: the scan's offset
    // from fields.data() must lead to the very element Find returned.
    EXPECT_EQ(found, &set.All()[static_cast<std::size_t>(scanned - fields.data())]);
  }
  // Only ASCII letters fold: \u00e9 and \u00c9 are two names.
  EXPECT_EQ(set.size(), 4u);
  // Past a few fields, by the index.
  std::string many;
  // Each number gives two pairs, such as "Field7=7&FIELD7=again&", so 80 pairs become 40 fields of
  // two values.
  for (int i = 0; i < 40; ++i)
    many += "Field" + std::to_string(i) + "=" + std::to_string(i) + "&FIELD" + std::to_string(i) + "=again&";
  FieldSet big = DecodeUrlEncodedFields(many, 65001);
  ASSERT_EQ(big.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    std::string name = "fIELD" + std::to_string(i);
    const Field* f = big.Find(std::u16string(name.begin(), name.end()));
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f, &big.All()[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Narrow(JoinValues(*f)), std::to_string(i) + ", again");
  }
  EXPECT_EQ(big.Find(u"field40"), nullptr);
  FieldSet cookies = ParseCookieFields("a=1; A=2", 65001);
  ASSERT_NE(cookies.Find(u"a"), nullptr);
  EXPECT_EQ(cookies.Find(u"a")->values.size(), 2u);
}

TEST(UrlEncoded, EveryTruncation) {
  // Cut anywhere, escapes and characters split: values come out, no crash.
  const std::string full = "a=%E4%B8%AD+%D6&b=%2&%=%zz&c";
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    for (unsigned codePage : {65001u, 936u}) {
      // Show prints a field without values and one with a single empty value alike, so the rule
      // that a parsed field has at least one value is checked here.
      for (const Field& field : DecodeUrlEncoded(full.substr(0, cut), codePage)) EXPECT_FALSE(field.values.empty());
      for (const Field& field : ParseCookies(full.substr(0, cut), codePage)) EXPECT_FALSE(field.values.empty());
    }
  }
}

TEST(Cookies, Parsing) {
  // Unlike in URL-encoded text, a pair with an empty name is dropped: "=v" leaves no field.
  const DecodeCase cases[] = {
      {"a=1; b=x%20y; A=3", 65001, "a=1|3;b=x y"},
      {"a=1;b=2", 65001, "a=1;b=2"},
      {"  ; c ; =v; d=", 65001, "c=;d="},
      {"s=a+b", 65001, "s=a b"},
      {"n=%D6%D0", 936, "n=中"},
      {"n=%E4%B8%AD", 65001, "n=中"},
      {"", 65001, ""},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Show(ParseCookies(c.text, c.codePage)), c.fields) << c.text << " in " << c.codePage;
  }
}

TEST(Cookies, OneCookiesBytes) {
  // CookieBytes takes no code page: it undoes %XX and '+' and returns the bytes as they are. The
  // name matches whole and in any letter case, and the first match wins. An absent cookie and one
  // without a value both give an empty result.
  struct Row {
    std::string_view header, name, bytes;
  } rows[] = {
      {"a=1; SID=AB%43+d; sid=later", "sid", "ABC d"},
      {" %53ID = x ;b=2", "SID", "x"},    // the name unescaped, spaces trimmed
      {"SID; SID=2", "SID", ""},          // the first one, without a value
      {"SID=%FF%E4", "SID", "\xFF\xE4"},  // bytes, not text
      {"SIDE=1;XSID=2", "SID", ""},
      {"", "SID", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(CookieBytes(r.header, r.name), r.bytes) << r.header;
}

TEST(Encoders, UrlEncode) {
  struct Row {
    std::u16string_view text;
    unsigned codePage;
    std::string_view encoded;
  };
  // The text is encoded in the code page first and the resulting bytes are escaped after that, '.'
  // included. U+0E01 has no form in 936, so it turns into '?' and then into %3F.
  const Row rows[] = {
      {u"a b&c=中", 65001, "a+b%26c%3D%E4%B8%AD"},
      {u"中文", 936, "%D6%D0%CE%C4"},
      {u"http://x.example/?a=1", 65001, "http%3A%2F%2Fx%2Eexample%2F%3Fa%3D1"},
      {u"AZaz09", 65001, "AZaz09"},
      {u"", 65001, ""},
      {u"中", 12345, "%E4%B8%AD"},
      {u"\u0E01", 936, "%3F"},
  };
  for (const Row& row : rows) EXPECT_EQ(UrlEncode(row.text, row.codePage), row.encoded) << Narrow(row.text);
}

TEST(Encoders, HtmlEncode) {
  EXPECT_EQ(Narrow(HtmlEncode(u"<a href=\"x\">'&'</a>")), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(Narrow(HtmlEncode(u"中文 plain")), "中文 plain");
  EXPECT_EQ(Narrow(HtmlEncode(u"")), "");
  // Text that is already encoded is encoded again, so it must pass through here just once.
  EXPECT_EQ(Narrow(HtmlEncode(u"&amp;")), "&amp;amp;");
  EXPECT_EQ(HtmlEncodeUtf8("<a href=\"x\">'&'</a> \xE4\xB8\xAD \xFF"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt; \xE4\xB8\xAD \xFF");
}

TEST(CodePages, DecodeAndEncode) {
  struct Row {
    std::string_view bytes;
    unsigned codePage;
    std::u16string_view text;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: "\xC4abc"
  // would be one escape. The byte-order mark is dropped under 65001 but is ordinary bytes under
  // 936, where EF BB is U+9518 and BF cannot pair with the CR.
  const Row decoded[] = {
      {"\xD6\xD0\xCE\xC4"
       "abc",
       936, u"中文abc"},
      {"\xEF\xBB\xBF"
       "a",
       65001, u"a"},
      {"\xEF\xBB\xBF\r\n", 936, u"\u9518\uFFFD\r\n"},
      {"a\xD6", 936, u"a\uFFFD"},
      {"\xD6\x7F"
       "b",
       936,
       u"\uFFFD\x7F"
       "b"},
      {"\x80", 1252, u"€"},
      {"\xE9", 1252, u"é"},
      {"\x82\xA0", 932, u"あ"},
  };
  for (const Row& row : decoded) {
    Result<std::u16string> text = DecodeText(row.bytes, row.codePage);
    ASSERT_TRUE(text.ok()) << row.codePage;
    EXPECT_EQ(Narrow(*text), Narrow(row.text)) << row.codePage;
  }
  // A character the code page lacks becomes one '?', even when it is a surrogate pair in UTF-16.
  // Under 65001 a lone surrogate is written as U+FFFD.
  const Row encoded[] = {
      {"\xD6\xD0\xCE\xC4"
       "abc",
       936, u"中文abc"},
      {"?", 936, u"\U0001F600"},
      {"?", 936, u"\u0E01"},
      {"\x80\xE9", 1252, u"€é"},
      {"\xE4\xB8\xAD", 65001, u"中"},
      {"\xF0\x9F\x98\x80", 65001, u"\U0001F600"},
      {"\xEF\xBF\xBD", 65001, u"\xD800"},
  };
  for (const Row& row : encoded) {
    Result<std::string> bytes = EncodeText(row.text, row.codePage);
    ASSERT_TRUE(bytes.ok()) << row.codePage;
    EXPECT_EQ(*bytes, row.bytes) << Narrow(row.text) << " in " << row.codePage;
    // The size must agree with what EncodeText really produces, replacements included.
    EXPECT_EQ(EncodedSize(row.text, row.codePage), row.bytes.size()) << Narrow(row.text) << " in " << row.codePage;
  }
  EXPECT_EQ(DecodeText("a", 12345).error(), "the code page 12345 is not supported");
  EXPECT_EQ(EncodeText(u"a", 12345).error(), "the code page 12345 is not supported");
  EXPECT_EQ(EncodedSize(u"a", 12345), 0u);
  EXPECT_TRUE(IsSupportedCodePage(65001));
  EXPECT_TRUE(IsSupportedCodePage(936));
  EXPECT_FALSE(IsSupportedCodePage(12345));
}

TEST(CodePages, EveryGbkCharacterComesBack) {
  // Each unit the code page has decodes from its own bytes.
  std::u16string units;
  // Covers U+4E00 to U+9FA5. A character without an encoding would come back as '?' and break the
  // comparison.
  for (char32_t u = 0x4E00; u < 0x9FA6; ++u) units.push_back(static_cast<char16_t>(u));
  Result<std::string> bytes = EncodeText(units, 936);
  ASSERT_TRUE(bytes.ok());
  Result<std::u16string> back = DecodeText(*bytes, 936);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, units);
}

}  // namespace
}  // namespace vexlo::test
