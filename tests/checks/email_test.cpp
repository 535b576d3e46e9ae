#include <string>
#include <vector>

#include "check_support.h"
#include "vexlo/checks/checks.h"

namespace vexlo::test {
namespace {

struct Row {
  Variant arg;
  Outcome verdict;
};

void ExpectVerdicts(const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + Describe(rows[i].arg));
    Variant var = rows[i].arg;  // the caller's variable
    Snapshot before(var.Raw());
    EXPECT_EQ(Call(ChkEmail, var.Raw()), rows[i].verdict);
    EXPECT_TRUE(before.Same(var.Raw()));
  }
}

TEST(ChkEmail, AddressesWithOneAt) {
  // clang-format off
  ExpectVerdicts({
      {Text(u"a@b.cn"),              kTrue},
      {Text(u"a@b.com"),             kTrue},
      {Text(u"a.b@c.cn"),            kTrue},
      {Text(u"A.B@C-D.CN"),          kTrue},
      {Text(u"a_b-c@d_e.cn"),        kTrue},
      {Text(u"-a_@b-.cn"),           kTrue},
      {Text(u"123@456.78"),          kTrue},
      {Text(u"a@b.c.cn"),            kTrue},
      {Text(u"Zz@Y.Zz"),             kTrue},
      {Text(u"a@b.c"),               kFalse},  // a top label of 1 unit
      {Text(u"a@b.info"),            kFalse},  // of 4 units
      {Text(u"a@b.cn.c"),            kFalse},  // the last label counts
      {Text(u"a@b"),                 kFalse},  // no full stop in the domain
      {Text(u"a.b@c"),               kFalse},  // the local part's full stop does not count
      {Text(u"a+b@c.cn"),            kFalse},  // a unit outside the address set
      {Text(u"a b@c.cn"),            kFalse},
      {Text(u"a@b.cn "),             kFalse},
      {Text(u"a@b.c/n"),             kFalse},
      {Text(u"a@b.c[n"),             kFalse},  // [ and ` lie next to the letters
      {Text(u"a`@b.cn"),             kFalse},
      {Text(u"\u4E2D@b.cn"),         kFalse},
      {Text(u"\uFF11@b.cn"),         kFalse},  // a full-width digit is not numeric
      {Text(u"\u212A@b.cn"),         kFalse},  // the Kelvin sign is not lowered to k
      {Text(u"@b.cn"),               kFalse},  // an empty part
      {Text(u"a@"),                  kFalse},
      {Text(u"@"),                   kFalse},
      {Text(u".a@b.cn"),             kFalse},  // a part that begins with a full stop
      {Text(u"a.@b.cn"),             kFalse},
      {Text(u"a@.b.cn"),             kFalse},
      {Text(u"a@b.cn."),             kFalse},
      {Text(u"a..b@c.cn"),           kFalse},  // two full stops side by side
      {Text(u"a@b..cn"),             kFalse},
  });
  // clang-format on
}

TEST(ChkEmail, OtherArguments) {
  // clang-format off
  ExpectVerdicts({
      {Text(u"a@@b.cn"),                 kFalse},
      {Text(u"a@b@c.cn"),                kFalse},
      {Text(u"ab.cn"),                   kFalse},
      {Text(u"a\uFF20b.cn"),             kFalse},
      {Text(u""),                        kFalse},
      {Variant(),                        kFalse},
      {Variant::Null(),                  Fails(ErrorNumber::kInvalidNull)},
      {Array(),                          Fails(ErrorNumber::kTypeMismatch)},
      {Variant::I2(123),                 kFalse},
      {ObjectOf(Text(u"a@b.cn")),        kTrue},
      {ObjectOf(Variant::Null()),        Fails(ErrorNumber::kInvalidNull)},
  });
  // clang-format on
}

// Every code unit inside a local part, against the character test as the
// page code makes it: IsNumeric of the unit, or its LCase in the set.
TEST(ChkEmail, EveryCodeUnitInALocalPart) {
  const std::u16string_view set = u"abcdefghijklmnopqrstuvwxyz_-.";
  int wrong = 0;
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
    const char16_t c = static_cast<char16_t>(u);
    const char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    const bool passes = (c >= u'0' && c <= u'9') || set.find(lower) != std::u16string_view::npos;
    Variant arg = Text(u"a" + std::u16string(1, c) + u"a@b.cn");
    wrong += Call(ChkEmail, arg.Raw()) != (passes ? kTrue : kFalse);
  }
  EXPECT_EQ(wrong, 0);
}

// Long addresses are scanned in blocks; each test still finds its unit
// wherever it stands.
TEST(ChkEmail, LongAddresses) {
  for (std::size_t length : {30u, 31u, 32u, 33u, 64u, 65u, 200u}) {
    const std::u16string local(length, u'x');
    const std::u16string domain = std::u16string(length, u'y') + u".cn";
    Variant good = Text(local + u"@" + domain);
    EXPECT_EQ(Call(ChkEmail, good.Raw()), kTrue) << length;
    for (std::size_t at = 1; at + 1 < length; ++at) {
      std::u16string bad = local;
      bad[at] = u'+';
      Variant plus = Text(bad + u"@" + domain);
      ASSERT_EQ(Call(ChkEmail, plus.Raw()), kFalse) << length << " + at " << at;
      bad[at] = u'@';
      Variant twoAts = Text(bad + u"@" + domain);
      ASSERT_EQ(Call(ChkEmail, twoAts.Raw()), kFalse) << length << " @ at " << at;
      std::u16string dots = domain;
      dots[at] = u'.';
      dots[at - 1] = u'.';
      Variant pair = Text(local + u"@" + dots);
      ASSERT_EQ(Call(ChkEmail, pair.Raw()), kFalse) << length << " .. at " << at;
      dots[at - 1] = u'y';
      Variant label = Text(local + u"@" + dots);  // a single inner full stop: the last label stays cn
      ASSERT_EQ(Call(ChkEmail, label.Raw()), kTrue) << length << " . at " << at;
    }
    Variant longLabel = Text(local + u"@y." + std::u16string(length, u'z'));
    EXPECT_EQ(Call(ChkEmail, longLabel.Raw()), kFalse) << length;
  }
}

// The variable is read through its reference and left as it was.
TEST(ChkEmail, ReadsThroughAReferenceAndLeavesIt) {
  Variant owner = Variant::Text(u"a@b.cn");
  BSTR& held = owner.Raw().bstrVal;
  VARIANT text{};
  text.vt = VT_BYREF | VT_BSTR;
  text.pbstrVal = &held;
  EXPECT_EQ(Call(ChkEmail, text), kTrue);
  EXPECT_EQ(text.vt, VT_BYREF | VT_BSTR);
  EXPECT_EQ(text.pbstrVal, &held);
  EXPECT_EQ(platform::View(held), u"a@b.cn");
}

}  // namespace
}  // namespace vexlo::test
