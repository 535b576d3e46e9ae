/*
 * Runs tables of UTF-16 texts through the address and referer functions and compares each answer
 * with the one in the row. The address texts go through both the IPv4 and the IPv6 check, and the
 * shortest form of an IPv6 address is fed back in to show that it no longer changes. For referers,
 * one row drives the verdict, the yes-or-no answer and the host, so the three functions cannot
 * drift apart unnoticed. There is no fixture and no shared state, so rows can be added or
 * reordered freely.
 */
#include "vexlo/request/address.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.h"

namespace vexlo::test {
namespace {

using request::CheckReferer;
using request::IsIpv4Address;
using request::IsIpv6Address;
using request::IsSameSiteReferer;
using request::RefererHost;
using request::RefererVerdict;
using request::ShortestIpv6Text;

// Both flags are given for each text because both checkers see it. No row sets both: a dotted
// address is not IPv6, and an IPv6 address with a dotted tail is not IPv4.
struct AddressRow {
  std::u16string_view text;
  bool v4;
  bool v6;
};

TEST(AddressTest, Ipv4AndIpv6Forms) {
  // clang-format off
  const AddressRow rows[] = {
      // text                                        v4     v6
      {u"192.0.2.10",                                true,  false},
      {u"0.0.0.0",                                   true,  false},
      {u"255.255.255.255",                           true,  false},
      {u"256.1.1.1",                                 false, false},
      {u"999.1.1.1",                                 false, false},
      {u"01.2.3.4",                                  false, false},  // leading zero
      {u"1.2.3.04",                                  false, false},
      {u"1.2.3.00",                                  false, false},
      {u"1.2.3",                                     false, false},
      {u"1.2.3.4.5",                                 false, false},
      {u"1.2.3.",                                    false, false},
      {u".1.2.3",                                    false, false},
      {u"1..2.3",                                    false, false},
      {u"1234.1.1.1",                                false, false},
      {u"+1.2.3.4",                                  false, false},
      {u" 1.2.3.4",                                  false, false},
      {u"1.2.3.4 ",                                  false, false},
      {u"1.2.3.4' OR 1=1",                           false, false},
      {u"<script>",                                  false, false},
      {u"",                                          false, false},
      {u"\uFF11.2.3.4",                              false, false},  // full-width digit
      {u"2001:0db8:85a3:0000:0000:8a2e:0370:7334",   false, true},
      {u"2001:DB8:0:0:8:800:200C:417A",              false, true},
      {u"2001:db8::8:800:200c:417a",                 false, true},
      {u"::",                                        false, true},
      {u"::1",                                       false, true},
      {u"1::",                                       false, true},
      {u"1:2:3:4:5:6:7::",                           false, true},
      {u"::2:3:4:5:6:7:8",                           false, true},
      {u"1:2:3:4:5:6:7:8::",                         false, false},  // "::" must stand for a group
      {u"1::2:3:4:5:6:7:8",                          false, false},
      {u"::ffff:1.2.3.4",                            false, true},
      {u"::1.2.3.4",                                 false, true},
      {u"1:2:3:4:5:6:1.2.3.4",                       false, true},
      {u"1:2:3:4:5:6:7:1.2.3.4",                     false, false},
      {u"1:2:3:4:5:1.2.3.4",                         false, false},
      {u"::ffff:1.2.3.04",                           false, false},
      {u"::ffff:1.2.3.4:5",                          false, false},
      {u"::1.2.3",                                   false, false},
      {u"fe80::1%eth0",                              false, false},
      {u"[::1]",                                     false, false},
      {u"::1/128",                                   false, false},
      {u"1:2:3:4:5:6:7",                             false, false},
      {u"1:2:3:4:5:6:7:8:9",                         false, false},
      {u"12345::1",                                  false, false},
      {u"1:::2",                                     false, false},
      {u"1::2::3",                                   false, false},
      {u":1::2",                                     false, false},
      {u"1::2:",                                     false, false},
      {u":::",                                       false, false},
      {u"g::1",                                      false, false},
      {u" ::1",                                      false, false},
  };
  // clang-format on
  for (const AddressRow& row : rows) {
    // This copy only labels a failure. It narrows unit by unit, so the full-width digit U+FF11
    // loses its high byte here, while the checkers still get the full text.
    std::string shown(row.text.begin(), row.text.end());
    EXPECT_EQ(IsIpv4Address(row.text), row.v4) << shown;
    EXPECT_EQ(IsIpv6Address(row.text), row.v6) << shown;
  }
}

// Groups lose their leading zeros, hex digits become lower case, and the longest run of two or
// more zero groups becomes "::", the first one if runs are equally long. "0001:0000:0000:0002::"
// is 1, 0, 0, 2 and four more zeros; the run of four beats the run of two, which gives
// "1:0:0:2::". A tail written in dotted form stays dotted, and a text that is not an IPv6 address
// gives an empty result.
TEST(AddressTest, ShortestIpv6Text) {
  struct Row {
    std::u16string_view text;
    std::u16string_view shortest;  // empty: not an IPv6 address
  };
  // clang-format off
  const Row rows[] = {
      {u"2001:0db8:85a3:0000:0000:8a2e:0370:7334",   u"2001:db8:85a3::8a2e:370:7334"},
      {u"2001:DB8:0:0:8:800:200C:417A",              u"2001:db8::8:800:200c:417a"},
      {u"2001:db8:0:1:1:1:1:1",                      u"2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {u"2001:db8:0:0:1:0:0:1",                      u"2001:db8::1:0:0:1"},     // the first of equal runs
      {u"2001:0:0:1:0:0:0:1",                        u"2001:0:0:1::1"},         // the longest run
      {u"0:0:0:0:0:0:0:0",                           u"::"},
      {u"::",                                        u"::"},
      {u"0:0:0:0:0:0:0:1",                           u"::1"},
      {u"1:0:0:0:0:0:0:0",                           u"1::"},
      {u"1::",                                       u"1::"},
      {u"0001:0000:0000:0002::",                     u"1:0:0:2::"},
      {u"::ffff:1.2.3.4",                            u"::ffff:1.2.3.4"},
      {u"0:0:0:0:0:FFFF:192.168.100.200",            u"::ffff:192.168.100.200"},
      {u"1:2:3:4:5:6:1.2.3.4",                       u"1:2:3:4:5:6:1.2.3.4"},
      {u"1:0:0:4:5:6:0.0.0.0",                       u"1::4:5:6:0.0.0.0"},
      {u"1:2:3:4:0:0:1.2.3.4",                       u"1:2:3:4::1.2.3.4"},
      {u"::1.2.3.4",                                 u"::1.2.3.4"},
      {u"ffff:FFFF:ffff:ffff:ffff:ffff:ffff:ffff",   u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {u"1:2:3:4:5:6:7",                             u""},
      {u"192.0.2.10",                                u""},
      {u"",                                          u""},
      {u"fe80::1%eth0",                              u""},
  };
  // clang-format on
  for (const Row& row : rows) {
    std::string shown(row.text.begin(), row.text.end());
    EXPECT_EQ(ShortestIpv6Text(row.text), row.shortest) << shown;
    // The shortest form is itself an address with the same shortest form.
    if (!row.shortest.empty()) {
      // The second pass starts from a compressed text, which must not move its "::". In
      // "2001:db8::1:0:0:1" the "::" stands for two zero groups and a later run is just as long,
      // so the first must win again.
      EXPECT_EQ(ShortestIpv6Text(row.shortest), row.shortest) << shown;
    }
  }
}

// The rows also fix which rule wins when several apply. With both texts empty the verdict is
// kNoServerName, so the server name is judged before the referer. The scheme is matched in any
// case but the host exactly. A port needs at least one digit and nothing but digits: "8443"
// passes, while an empty port and "8o" give kBadPort.
struct VerdictRow {
  std::u16string_view referer;
  std::u16string_view server;
  RefererVerdict verdict;
  // Given without the port and in the referer's own case, and filled in for most refusals too. It
  // is empty when the referer is missing or does not start with an http or https scheme. After a
  // user name it is the part behind the "@", and the brackets of an IPv6 host belong to it.
  std::u16string_view host;
};

// Each rule of the guard with the host it names; IsSameSiteReferer agrees
// with every verdict.
TEST(AddressTest, RefererVerdictsAndHosts) {
  using V = RefererVerdict;
  // clang-format off
  const VerdictRow rows[] = {
      // referer                                          server               verdict             host
      {u"http://www.example.com/form",                     u"www.example.com",  V::kAccepted,     u"www.example.com"},
      {u"HTTPS://www.example.com:8443?q#f",                u"www.example.com",  V::kAccepted,     u"www.example.com"},
      {u"http://WWW.EXAMPLE.COM/",                         u"www.example.com",  V::kOtherHost,    u"WWW.EXAMPLE.COM"},
      {u"http://www.example.com/",                         u"",                 V::kNoServerName, u"www.example.com"},
      {u"",                                                u"",                 V::kNoServerName, u""},
      {u"",                                                u"www.example.com",  V::kNoReferer,    u""},
      {u"ftp://www.example.com/",                          u"www.example.com",  V::kNotHttp,      u""},
      {u"www.example.com/",                                u"www.example.com",  V::kNotHttp,      u""},
      {u"http://user@www.example.com/",                    u"www.example.com",  V::kUserName,     u"www.example.com"},
      {u"http://www.example.com.attacker.example/",        u"www.example.com",  V::kOtherHost,    u"www.example.com.attacker.example"},
      {u"http://attacker.example:80/",                     u"www.example.com",  V::kOtherHost,    u"attacker.example"},
      {u"http://www.example.com:/",                        u"www.example.com",  V::kBadPort,      u"www.example.com"},
      {u"http://www.example.com:8o/",                      u"www.example.com",  V::kBadPort,      u"www.example.com"},
      {u"http://[::1]:8080/",                              u"[::1]",            V::kAccepted,     u"[::1]"},
  };
  // clang-format on
  for (const VerdictRow& row : rows) {
    const std::string where = Narrow(row.referer);
    EXPECT_EQ(CheckReferer(row.referer, row.server), row.verdict) << where;
    // One accepting verdict maps to true; the others, kNoServerName included, must all give false.
    EXPECT_EQ(IsSameSiteReferer(row.referer, row.server), row.verdict == V::kAccepted) << where;
    // RefererHost is not told the server name, so its answer cannot depend on whether the host
    // matches.
    EXPECT_EQ(RefererHost(row.referer), row.host) << where;
  }
}

}  // namespace
}  // namespace vexlo::test
