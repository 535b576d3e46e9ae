/*
 * Checks which address getIP answers with and which lookups it makes on the way. X-Forwarded-For
 * is read first; its first entry is trimmed, checked as an address and, if longer than 30 code
 * units, put in its shortest form. If that gives nothing usable, REMOTE_ADDR is read and fitted to
 * the same length without being judged as an address. Lookup counts show that the peer is not read
 * when the header suffices. A failed lookup ends the call with its error instead of moving on to
 * the next source.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "test_support.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/request/request.h"
#include "vexlo/values/error.h"

namespace vexlo::test {
namespace {

using pageobjects::SimPage;
using request::ChooseForwarded;
using request::ForwardedUse;
using request::getIP;

// Differs from the addresses in the forwarded rows, so an answer from the wrong source shows.
constexpr std::u16string_view kPeer = u"203.0.113.9";
// Used both to count the lookup and to make it fail, as is the key below.
constexpr std::u16string_view kForwardedLookup = u"Request.ServerVariables(HTTP_X_FORWARDED_FOR)";
constexpr std::u16string_view kPeerLookup = u"Request.ServerVariables(REMOTE_ADDR)";

// bstrVal may be read only when vt is VT_BSTR. Any other type fails the check and gives a text
// that no row expects.
std::u16string TextOfResult(const Variant& v) {
  EXPECT_EQ(v.Raw().vt, VT_BSTR);
  return v.Raw().vt == VT_BSTR ? std::u16string(platform::View(v.Raw().bstrVal)) : u"<not text>";
}

constexpr std::u16string_view kIpv6 = u"2001:0db8:85a3:0000:0000:8a2e:0370:7334";  // 39 code units

TEST(GetIpTest, ForwardedAddressOrPeer) {
  struct Row {
    std::optional<std::u16string_view> forwarded;  // nullopt: header absent
    std::u16string_view expected;                  // empty: the peer address
  };
  // The leading spaces must go before the length is judged, or they would use up room the address
  // needs.
  const std::u16string spaced = u"          " + std::u16string(kIpv6);
  // clang-format off
  const Row rows[] = {
      {std::nullopt,                                   u""},
      {u"",                                            u""},
      {u"192.0.2.10",                                  u"192.0.2.10"},
      {u"unknown",                                     u""},
      {u"Unknown",                                     u""},
      {u"UNKNOWN",                                     u""},
      {u"192.0.2.10, unknown",                         u""},
      {u"unknownhost",                                 u""},
      {u"192.0.2.10, 198.51.100.7",                    u"192.0.2.10"},
      {u"192.0.2.10,198.51.100.7,198.51.100.8",        u"192.0.2.10"},
      {u"192.0.2.10;198.51.100.7",                     u"192.0.2.10"},
      {u"192.0.2.10;198.51.100.7,198.51.100.8",        u""},  // the comma decides: no address
      {u",192.0.2.10",                                 u""},
      {u";192.0.2.10",                                 u""},
      {u"  192.0.2.10  ",                              u"192.0.2.10"},
      {u"192.0.2.10 ,198.51.100.7",                    u"192.0.2.10"},
      {u"   ",                                         u""},
      {u"\t192.0.2.10",                                u""},  // only spaces are trimmed
      // A long IPv6 address is given in its shortest form; one whose
      // shortest form does not fit either gives way to the peer.
      {kIpv6,                                          u"2001:db8:85a3::8a2e:370:7334"},
      {spaced,                                         u"2001:db8:85a3::8a2e:370:7334"},
      {u"2001:db8:85a3:1234:5678:8a2e:370:7334",       u""},  // 37 units, no zero group
      {u"2001:0db8:0000:0000:0000:0000:0000:0001",     u"2001:db8::1"},
      {u"2001:0DB8:0000:0000:0001:0000:0000:0001",     u"2001:db8::1:0:0:1"},
      {u"0000:0000:0000:0000:0000:ffff:192.168.100.200", u"::ffff:192.168.100.200"},
      {u"2001:DB8::1",                                 u"2001:DB8::1"},  // fits: exactly as sent
      {u"                   192.168.1.100",            u"192.168.1.100"},  // trimmed, then checked and kept whole
      {u"  2001:db8:85a3:1234:5678:8a2e::  ",          u"2001:db8:85a3:1234:5678:8a2e::"},  // 30 once trimmed
      {u"2001:db8:85a3:1234:5678:8a2e::1",             u""},  // 31; shortest is 2001:...:0:1, 32
      {u"          1234567890123456789012345",         u""},
      {u"<script>",                                    u""},
      {u"1.2.3.4' OR 1=1",                             u""},
      {u"999.1.1.1",                                   u""},
      {u"01.2.3.4",                                    u""},
      {u"::ffff:1.2.3.4",                              u"::ffff:1.2.3.4"},
      {u"2001:db8::1, 192.0.2.10",                     u"2001:db8::1"},
      {u"fe80::1%eth0",                                u""},
      {u"[2001:db8::1]",                               u""},
      {u"192.0.2.10:8080",                             u""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.forwarded ? Narrow(*row.forwarded) : "(absent)");
    SimPage page;
    page.SetServerVariable(u"REMOTE_ADDR", kPeer);
    if (row.forwarded)
      page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", *row.forwarded);
    else
      page.RemoveServerVariable(u"HTTP_X_FORWARDED_FOR");
    // An empty expectation is a marker for the peer, not an empty answer.
    bool fromPeer = row.expected.empty();
    EXPECT_EQ(TextOfResult(getIP(page.Request())), fromPeer ? kPeer : row.expected);
    EXPECT_EQ(page.Count(kForwardedLookup), 1u);
    // REMOTE_ADDR must stay unread when the header gives the answer.
    EXPECT_EQ(page.Count(kPeerLookup), fromPeer ? 1u : 0u);
    EXPECT_TRUE(page.Balanced()) << page.Report();
    // The rule the command uses to tell why agrees with the answer.
    if (row.forwarded) {
      EXPECT_EQ(ChooseForwarded(*row.forwarded).use == ForwardedUse::kUsed, !fromPeer);
    }
  }
}

// A peer that fits in 30 units once trimmed is kept, and a longer IPv6 address is shortened. If
// neither helps, the untrimmed text is cut to 30 units and then trimmed: ten spaces and 31 digits
// are cut to ten spaces and 20 digits, so 20 digits remain.
TEST(GetIpTest, PeerAddressIsCutAndTrimmedToo) {
  struct Row {
    std::u16string_view peer;
    std::u16string_view expected;
  };
  // clang-format off
  const Row rows[] = {
      {kIpv6,                u"2001:db8:85a3::8a2e:370:7334"},
      {u"                   192.168.1.100", u"192.168.1.100"},
      {u"2001:db8:85a3:1234:5678:8a2e:370:7334", u"2001:db8:85a3:1234:5678:8a2e:3"},  // cut only when nothing fits
      {u"          1234567890123456789012345", u"1234567890123456789012345"},  // fits once trimmed
      {u"          1234567890123456789012345678901", u"12345678901234567890"},  // cut first, then trimmed
      {u"  203.0.113.9 ",    u"203.0.113.9"},
      {u"",                  u""},
      {u"not an address",    u"not an address"},  // the host's own value is not judged
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.peer));
    SimPage page;
    // The forwarded header is not set on this page, so the answer must come from the peer.
    page.SetServerVariable(u"REMOTE_ADDR", row.peer);
    EXPECT_EQ(TextOfResult(getIP(page.Request())), row.expected);
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

TEST(GetIpTest, ObjectAndNullValues) {
  SimPage page;
  page.SetServerVariable(u"REMOTE_ADDR", kPeer);
  // The object's default text is treated like a plain header, so it is cut at the comma too.
  page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", Variant::Dispatch(page.Value(Variant::Text(u"192.0.2.10, x"))));
  EXPECT_EQ(TextOfResult(getIP(page.Request())), u"192.0.2.10");
  // Null holds no address: the peer answers.
  page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", Variant::Null());
  // Unlike chkrq, which raises an error for Null, getIP treats it as a header without an address.
  EXPECT_EQ(TextOfResult(getIP(page.Request())), kPeer);
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

TEST(GetIpTest, FailuresEndTheCall) {
  struct Row {
    std::u16string_view key;
    // Has to steer the call to the lookup that fails. The kPeerLookup rows need an empty or
    // unusable header, since a good one would end the call before the peer is read.
    std::u16string_view forwarded;
  };
  // clang-format off
  const Row rows[] = {
      {kForwardedLookup,            u"192.0.2.10"},
      {kPeerLookup,                 u""},
      {kPeerLookup,                 u"garbage"},
      {u"Request.ServerVariables",  u"192.0.2.10"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.key));
    SimPage page;
    page.SetServerVariable(u"REMOTE_ADDR", kPeer);
    page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", row.forwarded);
    page.Fail(row.key, E_ACCESSDENIED, u"no");
    Error e = Caught([&] { getIP(page.Request()); });
    EXPECT_EQ(e.Hresult(), E_ACCESSDENIED);
    EXPECT_EQ(e.Description(), u"no");
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
  SimPage page;
  page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", u"192.0.2.10");
  page.Fail(kForwardedLookup, E_FAIL);
  Caught([&] { getIP(page.Request()); });
  // The failed header lookup must not be taken for an absent header, which would have led to the
  // peer.
  EXPECT_EQ(page.Count(kPeerLookup), 0u);

  EXPECT_EQ(Caught([] { getIP(nullptr); }).Number(), ErrorNumber::kObjectRequired);
}

}  // namespace
}  // namespace vexlo::test
