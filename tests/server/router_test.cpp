// The server variables of a page request, taken from the request and the
// route the HTTP side found for it.
#include "vexlo/server/http/router.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vexlo::server {
namespace {

TEST(ServerVariablesOf, TakeEachFromTheRequestOrItsRoute) {
  HttpRequest request;
  request.method = "POST";
  // The target as received: the variables take the route's split of it.
  request.target = "/dir/P%61ge.asp?a=1";
  request.version = "HTTP/1.0";
  request.headers = {{"Host", "example.test:8080"}, {"Cookie", "a=1"}, {"Cookie", "b=2"}};
  request.body = "x=12";
  request.remoteAddr = "192.0.2.7";
  request.remotePort = 50001;
  request.localAddr = "127.0.0.1";
  request.localPort = 8080;
  PageRoute route;
  route.path = "/dir/P%61ge.asp";
  route.query = "a=1";
  route.where.file = std::filesystem::path("/site/dir/Page.asp");
  route.where.virtualPath = "/dir/Page.asp";
  pages::ServerVariables variables = ServerVariablesOf(request, route);
  struct Row {
    const char* name;
    std::string value;
  } rows[] = {
      {"REQUEST_METHOD", "POST"},
      {"QUERY_STRING", "a=1"},
      {"SERVER_PROTOCOL", "HTTP/1.0"},
      {"SCRIPT_NAME", "/dir/Page.asp"},
      {"URL", "/dir/Page.asp"},
      {"PATH_TRANSLATED", std::filesystem::path("/site/dir/Page.asp").make_preferred().string()},
      {"CONTENT_LENGTH", "4"},
      {"REMOTE_ADDR", "192.0.2.7"},
      {"REMOTE_PORT", "50001"},
      {"LOCAL_ADDR", "127.0.0.1"},
      {"SERVER_PORT", "8080"},
      {"SERVER_NAME", "example.test"},
      {"HTTP_COOKIE", "a=1; b=2"},
  };
  for (const Row& row : rows) EXPECT_EQ(variables.Get(row.name), row.value) << row.name;
}

}  // namespace
}  // namespace vexlo::server
