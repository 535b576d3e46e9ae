// The server variables of one request, built once from its line and headers.
#include <algorithm>

#include "pages_internal.h"
#include "vexlo/pages/pages.h"

namespace vexlo::pages {
namespace {

// "User-Agent" gives "HTTP_USER_AGENT". Names that differ only in case give the same result, so
// the constructor can find repeated headers by exact comparison.
std::string HttpName(std::string_view header) {
  std::string name = "HTTP_";
  name.reserve(5 + header.size());
  for (char c : header) name.push_back(c == '-' ? '_' : UpperAscii(c));
  return name;
}

// "localhost:8080" gives "localhost" and "[::1]:8080" gives "[::1]": a bracketed address holds
// colons of its own, so it is cut after the bracket. Text without a closing bracket or a port
// comes back whole. The result points into the argument's text.
std::string_view HostWithoutPort(std::string_view host) {
  if (host.starts_with('['))
    return host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

// Works on a copy, since make_preferred changes the path in place.
std::string Utf8Of(const std::filesystem::path& path) {
  std::u8string text = std::filesystem::path(path).make_preferred().u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

ServerVariables::ServerVariables(const RequestInfo& request) {
  std::string allHttp, allRaw;
  std::string_view host, contentType;
  for (const auto& [name, value] : request.headers) {
    if (IsDroppedHeader(name)) {
      // Skipping here keeps the header out of ALL_RAW, ALL_HTTP and the Host and Content-Type
      // choices below.
      dropped_.push_back(name);
      continue;
    }
    // Keeps the name's own spelling and one line per header, repeats included, unlike ALL_HTTP.
    allRaw += name + ": " + value + "\r\n";
    std::string variable = HttpName(name);
    // Decided before variable is moved from below.
    bool cookie = variable == "HTTP_COOKIE";
    auto same = std::find_if(all_.begin(), all_.end(), [&](const auto& v) { return v.first == variable; });
    if (same == all_.end()) {
      all_.emplace_back(std::move(variable), value);
    } else {
      // Two Cookie headers "a=1" and "b=2" become "a=1; b=2"; other repeats are joined with a
      // comma.
      same->second += cookie ? "; " : ", ";
      same->second += value;
    }
    // The first non-empty value wins; the view stays valid because request outlives the
    // constructor.
    if (EqualsIgnoringAsciiCase(std::string_view(name), std::string_view("Host")) && host.empty()) host = value;
    if (EqualsIgnoringAsciiCase(std::string_view(name), std::string_view("Content-Type")) && contentType.empty())
      contentType = value;
  }
  // Must run before the appends below, while all_ holds header variables alone.
  for (const auto& [name, value] : all_) allHttp += name + ":" + value + "\r\n";
  std::string serverName(host.empty() ? request.localAddr : HostWithoutPort(host));
  std::string translated = request.translated ? Utf8Of(*request.translated) : std::string();
  all_.emplace_back("ALL_HTTP", std::move(allHttp));
  all_.emplace_back("ALL_RAW", std::move(allRaw));
  all_.emplace_back("CONTENT_LENGTH", std::to_string(request.contentLength));
  all_.emplace_back("CONTENT_TYPE", std::string(contentType));
  all_.emplace_back("HTTPS", "off");
  all_.emplace_back("LOCAL_ADDR", request.localAddr);
  all_.emplace_back("PATH_INFO", request.scriptName);
  all_.emplace_back("PATH_TRANSLATED", std::move(translated));
  all_.emplace_back("QUERY_STRING", request.query);
  all_.emplace_back("REMOTE_ADDR", request.remoteAddr);
  all_.emplace_back("REMOTE_HOST", request.remoteAddr);
  all_.emplace_back("REMOTE_PORT", std::to_string(request.remotePort));
  all_.emplace_back("REQUEST_METHOD", request.method);
  all_.emplace_back("SCRIPT_NAME", request.scriptName);
  all_.emplace_back("SERVER_NAME", std::move(serverName));
  all_.emplace_back("SERVER_PORT", std::to_string(request.localPort));
  all_.emplace_back("SERVER_PROTOCOL", request.version);
  all_.emplace_back("SERVER_SOFTWARE", "vexlo-serve/1.0");
  all_.emplace_back("URL", request.scriptName);
}

// A linear search in which the first match wins. An unknown name gives the same empty text as a
// variable with an empty value.
std::string ServerVariables::Get(std::string_view name) const {
  for (const auto& [variable, value] : all_)
    if (EqualsIgnoringAsciiCase(std::string_view(variable), name)) return value;
  return {};
}

}  // namespace vexlo::pages
