// The server variables of a request (ServerVariables), built from its line,
// its headers as received and the connection's addresses.
//
// Input: eight bytes for the ports and the content length, then lines: the
// method, the query, the version, the remote and the local address, the
// decoded path, the page's file, then one header a line ("name: value", the
// name up to the first ':').
//
// Checked against a plain reading written here: each header's HTTP_
// variable (upper case, '-' as '_') holds the values of the headers of that
// name in order, joined with ", " ("; " for Cookie); ALL_HTTP and ALL_RAW
// list them; QUERY_STRING is the query as given; SERVER_NAME is
// the first Host header's host without its port, else the local address;
// CONTENT_TYPE the first Content-Type; the HTTP_ variables come first, in the
// order of their headers; Get ignores ASCII case and gives empty text for a
// name it does not know. A header whose name has '_' (which would pass for
// one with '-') may be left out: the variables must then read as if it had
// not been sent.
#include <algorithm>

#include "pages_fuzz.h"
#include "vexlo/values/text.h"

namespace {

using namespace vexlo;

constexpr char kTarget[] = "fuzz_pages_variables";

using Variables = std::vector<std::pair<std::string, std::string>>;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// The HTTP_ variables, ALL_HTTP and ALL_RAW of the headers, read plainly.
struct Plain {
  Variables http;
  std::string allHttp, allRaw;
};

Plain PlainReading(const pages::RequestInfo& request, bool withUnderscores) {
  Plain plain;
  for (const auto& [name, value] : request.headers) {
    if (!withUnderscores && name.find('_') != std::string::npos) continue;
    plain.allRaw += name + ": " + value + "\r\n";
    std::string variable = "HTTP_" + Upper(name);
    std::replace(variable.begin(), variable.end(), '-', '_');
    auto same = std::find_if(plain.http.begin(), plain.http.end(), [&](const auto& v) { return v.first == variable; });
    if (same == plain.http.end()) {
      plain.http.emplace_back(variable, value);
    } else {
      same->second += (variable == "HTTP_COOKIE" ? "; " : ", ") + value;
    }
  }
  for (const auto& [name, value] : plain.http) plain.allHttp += name + ":" + value + "\r\n";
  return plain;
}

bool Matches(const pages::ServerVariables& variables, const Plain& plain) {
  const Variables& all = variables.All();
  if (all.size() < plain.http.size()) return false;
  for (std::size_t i = 0; i < plain.http.size(); ++i)
    if (all[i] != plain.http[i]) return false;
  if (all.size() > plain.http.size() && all[plain.http.size()].first.starts_with("HTTP_")) return false;
  return variables.Get("ALL_HTTP") == plain.allHttp;
}

std::string Described(const pages::RequestInfo& request) {
  std::string out = std::string(request.method) + " ?";
  out += request.query;
  out += " ";
  out += request.version;
  out += "\n";
  for (const auto& [name, value] : request.headers) out += name + ": " + value + "\n";
  return out;
}

void Check(const pages::RequestInfo& request) {
  const pages::ServerVariables variables(request);
  const std::string detail = Described(request);
  const Plain all = PlainReading(request, true), without = PlainReading(request, false);
  CHECK(Matches(variables, all) || Matches(variables, without), detail);
  CHECK(variables.Get("ALL_RAW") == all.allRaw || variables.Get("ALL_RAW") == without.allRaw, detail);
  // The first Host and Content-Type that say something.
  std::string_view host, contentType;
  for (const auto& [name, value] : request.headers) {
    if (host.empty() && EqualsIgnoringAsciiCase(std::string_view(name), std::string_view("Host"))) host = value;
    if (contentType.empty() && EqualsIgnoringAsciiCase(std::string_view(name), std::string_view("Content-Type")))
      contentType = value;
  }
  std::string serverName(request.localAddr);
  if (!host.empty()) {
    std::size_t end = host.starts_with('[') ? host.find(']') : host.find(':');
    serverName = host.substr(0, end == std::string_view::npos ? host.size() : end + (host[0] == '[' ? 1 : 0));
  }
  CHECK(variables.Get("SERVER_NAME") == serverName, detail + " -> " + variables.Get("SERVER_NAME"));
  CHECK(variables.Get("CONTENT_TYPE") == contentType, detail);
  CHECK(variables.Get("QUERY_STRING") == request.query, detail);
  CHECK(variables.Get("CONTENT_LENGTH") == std::to_string(request.contentLength), detail);
  CHECK(variables.Get("REMOTE_PORT") == std::to_string(request.remotePort), detail);
  CHECK(variables.Get("SERVER_PORT") == std::to_string(request.localPort), detail);
  CHECK(variables.Get("REQUEST_METHOD") == request.method && variables.Get("SERVER_PROTOCOL") == request.version,
        detail);
  CHECK(variables.Get("SCRIPT_NAME") == request.scriptName && variables.Get("URL") == request.scriptName, detail);
  // Every variable under any letter case of its name, the first of a name
  // when a header's variable meets another.
  for (const auto& variable : variables.All()) {
    const std::string& name = variable.first;
    auto first = std::find_if(variables.All().begin(), variables.All().end(),
                              [&](const auto& v) { return EqualsIgnoringAsciiCase(std::string_view(v.first), name); });
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    CHECK(variables.Get(lower) == first->second && variables.Get(name) == first->second, detail + " at " + name);
  }
  CHECK(variables.Get("NO_SUCH_VARIABLE").empty() && variables.Get("").empty(), detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  pages::RequestInfo request;
  request.remotePort = input.Byte() | static_cast<unsigned>(input.Byte()) << 8;
  request.localPort = input.Byte() | static_cast<unsigned>(input.Byte()) << 8;
  for (int i = 0; i < 4; ++i) request.contentLength = request.contentLength << 8 | input.Byte();
  for (std::string_view* field : {&request.method, &request.query, &request.version, &request.remoteAddr,
                                  &request.localAddr, &request.scriptName})
    *field = input.Until("\n");
  std::string_view translated = input.Until("\n");
  std::filesystem::path file(std::u8string(translated.begin(), translated.end()));
  request.translated = &file;
  std::vector<std::pair<std::string, std::string>> headers;
  while (!input.empty()) {
    std::string_view line = input.Until("\n");
    std::size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(name, value);
  }
  request.headers = headers;
  Check(request);
  return 0;
}
