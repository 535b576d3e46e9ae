/*
 * Checks the named values that ServerVariables builds from a RequestInfo. Header names become
 * HTTP_ variables in upper case with dashes turned into underscores, repeated headers are joined,
 * and other variables come from the request's own fields. SampleRequest supplies a complete
 * request for the broad checks, while the narrower tests fill in just the fields they need.
 */
#include <gtest/gtest.h>

#include "vexlo/pages/pages.h"

namespace vexlo::test {
namespace {

using namespace vexlo::pages;

using Headers = std::vector<std::pair<std::string, std::string>>;

// The order and spelling matter to the expected values. Accept and Cookie come twice, Cookie in
// two letter cases, so that joining is exercised, and Host is first because a test expects
// HTTP_HOST at the front of All().
const Headers kSampleHeaders = {
    {"Host", "www.example.com:8080"},
    {"Referer", "http://www.example.com:8080/form.asp"},
    {"X-Forwarded-For", "10.0.0.1, 10.0.0.2"},
    {"Cookie", "a=1"},
    {"content-type", "application/x-www-form-urlencoded"},
    {"Content-Length", "7"},
    {"Accept", "text/html"},
    {"Accept", "*/*"},
    {"cookie", "b=2"},
};
// Lives at namespace scope because the request keeps a pointer to it, which must outlast
// SampleRequest.
const std::filesystem::path kSampleFile("/site/dir/page.asp");

// A request over headers (kSampleHeaders unless given).
RequestInfo SampleRequest(const Headers& headers = kSampleHeaders) {
  RequestInfo request;
  request.method = "POST";
  // Holds an escape to show that QUERY_STRING is passed on undecoded.
  request.query = "a=1&b=%20";
  request.version = "HTTP/1.1";
  request.headers = headers;
  request.remoteAddr = "127.0.0.1";
  request.remotePort = 50123;
  request.localAddr = "127.0.0.1";
  request.localPort = 8080;
  request.translated = &kSampleFile;
  request.scriptName = "/dir/page.asp";
  request.contentLength = 7;
  return request;
}

TEST(ServerVariables, Names) {
  ServerVariables variables(SampleRequest());
  struct Row {
    const char* name;
    std::string value;
  };
  // Cookies are joined with "; " and other repeated headers with ", ", so a=1 and b=2 give "a=1;
  // b=2". ALL_HTTP lists each joined header once, at the place of its first occurrence, while
  // ALL_RAW keeps every header line with its original spelling and order.
  const Row rows[] = {
      {"HTTP_HOST", "www.example.com:8080"},
      {"HTTP_REFERER", "http://www.example.com:8080/form.asp"},
      {"HTTP_X_FORWARDED_FOR", "10.0.0.1, 10.0.0.2"},
      {"http_x_forwarded_for", "10.0.0.1, 10.0.0.2"},
      {"HTTP_COOKIE", "a=1; b=2"},
      {"HTTP_ACCEPT", "text/html, */*"},
      {"HTTP_CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
      {"CONTENT_LENGTH", "7"},
      {"HTTPS", "off"},
      {"LOCAL_ADDR", "127.0.0.1"},
      {"PATH_INFO", "/dir/page.asp"},
      {"PATH_TRANSLATED", std::filesystem::path("/site/dir/page.asp").make_preferred().string()},
      {"QUERY_STRING", "a=1&b=%20"},
      {"REMOTE_ADDR", "127.0.0.1"},
      {"REMOTE_HOST", "127.0.0.1"},
      {"REMOTE_PORT", "50123"},
      {"REQUEST_METHOD", "POST"},
      {"SCRIPT_NAME", "/dir/page.asp"},
      {"SERVER_NAME", "www.example.com"},
      {"server_name", "www.example.com"},
      {"SERVER_PORT", "8080"},
      {"SERVER_PROTOCOL", "HTTP/1.1"},
      {"URL", "/dir/page.asp"},
      {"ALL_HTTP",
       "HTTP_HOST:www.example.com:8080\r\nHTTP_REFERER:http://www.example.com:8080/form.asp\r\n"
       "HTTP_X_FORWARDED_FOR:10.0.0.1, 10.0.0.2\r\nHTTP_COOKIE:a=1; b=2\r\n"
       "HTTP_CONTENT_TYPE:application/x-www-form-urlencoded\r\nHTTP_CONTENT_LENGTH:7\r\n"
       "HTTP_ACCEPT:text/html, */*\r\n"},
      {"ALL_RAW",
       "Host: www.example.com:8080\r\nReferer: http://www.example.com:8080/form.asp\r\n"
       "X-Forwarded-For: 10.0.0.1, 10.0.0.2\r\nCookie: a=1\r\ncontent-type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 7\r\nAccept: text/html\r\nAccept: */*\r\ncookie: b=2\r\n"},
      // Not sent, or not a variable: empty text.
      {"HTTP_USER_AGENT", ""},
      {"HTTP_", ""},
      {"NO_SUCH_VARIABLE", ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(variables.Get(row.name), row.value) << row.name;
  // The text itself is left open, so changing it does not break this test.
  EXPECT_FALSE(variables.Get("SERVER_SOFTWARE").empty());
  EXPECT_EQ(variables.All().front().first, "HTTP_HOST");
}

TEST(ServerVariables, ServerNameFromHost) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string serverName;
  };
  // The port is cut off, but colons inside the brackets of an IPv6 address belong to the name.
  // Letter case is kept, the first of two Host headers wins, and without one the local address is
  // used.
  const Row rows[] = {
      {{{"Host", "www.example.com"}}, "www.example.com"},
      {{{"HOST", "Www.Example.com:80"}}, "Www.Example.com"},
      {{{"Host", "[::1]:8080"}}, "[::1]"},
      {{{"Host", "[::1]"}}, "[::1]"},
      {{{"Host", "127.0.0.1:9"}}, "127.0.0.1"},
      {{}, "127.0.0.2"},
      {{{"Host", "first"}, {"Host", "second"}}, "first"},
  };
  for (const Row& row : rows) {
    RequestInfo request;
    request.headers = row.headers;
    request.localAddr = "127.0.0.2";
    EXPECT_EQ(ServerVariables(request).Get("SERVER_NAME"), row.serverName);
  }
}

TEST(ServerVariables, NoQueryNoBody) {
  RequestInfo request;
  request.method = "GET";
  ServerVariables variables(request);
  EXPECT_EQ(variables.Get("QUERY_STRING"), "");
  // With no body the length is the text "0", whereas the other absent values are empty.
  EXPECT_EQ(variables.Get("CONTENT_LENGTH"), "0");
  EXPECT_EQ(variables.Get("CONTENT_TYPE"), "");
  EXPECT_EQ(variables.Get("ALL_HTTP"), "");
}

TEST(ServerVariables, UnderscoreHeadersAreDropped) {
  // Sent before the dash form, an underscore header would become the
  // variable; dropped, it cannot, nor can it reach ALL_HTTP or ALL_RAW.
  Headers headers = kSampleHeaders;
  // Placed first, so it would win over the real header if the first one to claim a variable name
  // kept it.
  headers.insert(headers.begin(), {"X_Forwarded_For", "203.0.113.66"});
  // Mixes both characters: one underscore is enough to drop a header, even beside a dash.
  headers.push_back({"x_forwarded-for", "203.0.113.67"});
  // Has no dash form in the request, so its variable must stay empty and not merely keep another
  // header's value.
  headers.push_back({"Only_Underscore", "1"});
  ServerVariables variables(SampleRequest(headers));
  EXPECT_EQ(variables.Get("HTTP_X_FORWARDED_FOR"), "10.0.0.1, 10.0.0.2");
  EXPECT_EQ(variables.Get("HTTP_ONLY_UNDERSCORE"), "");
  // The searched text is the shared start of both planted addresses, so one search covers them.
  EXPECT_EQ(variables.Get("ALL_HTTP").find("203.0.113"), std::string::npos);
  EXPECT_EQ(variables.Get("ALL_RAW").find("203.0.113"), std::string::npos);
  // Dropped names are reported in order of arrival, with the spelling they were sent in.
  EXPECT_EQ(variables.Dropped(), (std::vector<std::string>{"X_Forwarded_For", "x_forwarded-for", "Only_Underscore"}));
  // The control: the dashed headers of the sample are not reported as dropped.
  EXPECT_TRUE(ServerVariables(SampleRequest()).Dropped().empty());
}

}  // namespace
}  // namespace vexlo::test
