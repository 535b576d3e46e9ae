/*
 * Table tests for the functions that shape an HTTP answer or judge a request by its headers. They
 * are called directly, without a page or a server. Accepted and refused inputs stand side by side,
 * with the refused ones often a single character or number away from the limit.
 */
#include <gtest/gtest.h>

#include "vexlo/pages/pages.h"

namespace vexlo::test {
namespace {

using namespace vexlo::pages;

TEST(Answers, Status) {
  struct Row {
    const char* text;
    int code;  // 0: refused
    const char* reason;
  };
  // A status is exactly three digits from 200 to 599, followed by the end or by a space and the
  // reason. So 404 alone has an empty reason, while 2000 and 200OK are refused.
  const Row rows[] = {
      {"200 OK", 200, "OK"},
      {"404 Not Found", 404, "Not Found"},
      {"404", 404, ""},
      {"599 Custom", 599, "Custom"},
      {"204 No Content", 204, "No Content"},
      {"199 Early", 0, ""},
      {"100 Continue", 0, ""},
      {"101 Switching Protocols", 0, ""},
      {"600 Past", 0, ""},
      {"999 Past", 0, ""},
      {"000", 0, ""},
      {"20", 0, ""},
      {"2000", 0, ""},
      {"200OK", 0, ""},
      {" 200 OK", 0, ""},
      {"", 0, ""},
  };
  for (const Row& row : rows) {
    Result<Status> status = ParseStatus(row.text);
    if (row.code == 0) {
      EXPECT_FALSE(status.ok()) << row.text;
      continue;
    }
    ASSERT_TRUE(status.ok()) << row.text;
    EXPECT_EQ(status->code, row.code) << row.text;
    EXPECT_EQ(status->reason, row.reason) << row.text;
  }
  for (int code : {100, 101, 199, 204, 304}) EXPECT_TRUE(StatusHasNoBody(code)) << code;
  for (int code : {200, 203, 205, 301, 303, 404, 500}) EXPECT_FALSE(StatusHasNoBody(code)) << code;
}

TEST(Answers, FramingAndDroppedHeaders) {
  for (const char* name : {"Content-Length", "content-length", "Transfer-Encoding", "TRANSFER-ENCODING", "Connection",
                           "Keep-Alive", "Proxy-Connection", "TE", "Trailer", "Upgrade"})
    EXPECT_TRUE(IsFramingHeader(name)) << name;
  // Only whole names match, in any letter case; a longer name that contains one does not.
  for (const char* name : {"Content-Type", "Content-Length2", "X-Transfer-Encoding", "Cache-Control", "Set-Cookie"})
    EXPECT_FALSE(IsFramingHeader(name)) << name;
  // CGI-style variables turn hyphens into underscores, so X_Forwarded_For and X-Forwarded-For
  // would end up under one name.
  for (const char* name : {"X_Forwarded_For", "_", "a_b"}) EXPECT_TRUE(IsDroppedHeader(name)) << name;
  for (const char* name : {"X-Forwarded-For", "Host"}) EXPECT_FALSE(IsDroppedHeader(name)) << name;
}

TEST(Answers, CharsetNames) {
  EXPECT_EQ(CharsetName(65001), "utf-8");
  EXPECT_EQ(CharsetName(936), "gbk");
  EXPECT_EQ(CharsetName(874), "windows-874");
  EXPECT_EQ(CharsetName(1250), "windows-1250");
  EXPECT_EQ(CharsetName(1258), "windows-1258");
  // The Windows range starts at 1250; a code page without a known name gives an empty one.
  EXPECT_EQ(CharsetName(1249), "");
  EXPECT_EQ(CharsetName(0), "");
}

TEST(Answers, LocalClients) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers plain = {{"Host", "x"}};
  for (const char* addr : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(IsLocalClient(addr, plain)) << addr;
  for (const char* addr : {"127.0.0.2", "10.0.0.1", "::2", "", "127.0.0.10"})
    EXPECT_FALSE(IsLocalClient(addr, plain)) << addr;
  for (const char* header : {"X-Forwarded-For", "x-forwarded-for", "Forwarded", "X-Real-IP"})
    EXPECT_FALSE(IsLocalClient("127.0.0.1", {{"Host", "x"}, {header, "203.0.113.5"}})) << header;
}

TEST(Answers, CookieAttributes) {
  for (const char16_t* ok : {u"/", u"/sub dir/", u"example.com", u".example.com", u"/a,b=c"})
    EXPECT_TRUE(CheckCookieAttribute(ok).ok());
  // A semicolon would start another attribute and a line break another header.
  for (const char16_t* bad : {u"/; Domain=evil.example", u"example.com;", u"/\r\nSet-Cookie: x=1", u"/\t", u"a\x7F"})
    EXPECT_FALSE(CheckCookieAttribute(bad).ok());
}

}  // namespace
}  // namespace vexlo::test
