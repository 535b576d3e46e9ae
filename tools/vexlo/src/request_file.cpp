#include "vexlo/cli/request_file.h"

#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

namespace {

bool IsNameChar(char16_t c) noexcept { return IsAsciiLetterOrDigit(c) || c == u'_'; }

std::u16string_view TrimBlanks(std::u16string_view text) noexcept {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// The server's variables by their names as IIS documents them.
constexpr std::u16string_view kNames[] = {
    u"ALL_HTTP",
    u"ALL_RAW",
    u"APP_POOL_ID",
    u"APPL_MD_PATH",
    u"APPL_PHYSICAL_PATH",
    u"AUTH_PASSWORD",
    u"AUTH_TYPE",
    u"AUTH_USER",
    u"CACHE_URL",
    u"CERT_COOKIE",
    u"CERT_FLAGS",
    u"CERT_ISSUER",
    u"CERT_KEYSIZE",
    u"CERT_SECRETKEYSIZE",
    u"CERT_SERIALNUMBER",
    u"CERT_SERVER_ISSUER",
    u"CERT_SERVER_SUBJECT",
    u"CERT_SUBJECT",
    u"CONTENT_LENGTH",
    u"CONTENT_TYPE",
    u"GATEWAY_INTERFACE",
    u"HTTPS",
    u"HTTPS_KEYSIZE",
    u"HTTPS_SECRETKEYSIZE",
    u"HTTPS_SERVER_ISSUER",
    u"HTTPS_SERVER_SUBJECT",
    u"INSTANCE_ID",
    u"INSTANCE_META_PATH",
    u"LOCAL_ADDR",
    u"LOGON_USER",
    u"PATH_INFO",
    u"PATH_TRANSLATED",
    u"QUERY_STRING",
    u"REMOTE_ADDR",
    u"REMOTE_HOST",
    u"REMOTE_PORT",
    u"REMOTE_USER",
    u"REQUEST_METHOD",
    u"SCRIPT_NAME",
    u"SCRIPT_TRANSLATED",
    u"SERVER_NAME",
    u"SERVER_PORT",
    u"SERVER_PORT_SECURE",
    u"SERVER_PROTOCOL",
    u"SERVER_SOFTWARE",
    u"UNMAPPED_REMOTE_USER",
    u"URL",
};

// Adds a variable, joining a repeated header's values with ",".
void Add(std::vector<ServerVariable>& out, ServerVariable variable) {
  // The comparison is exact, which is enough because HeaderVariable has already put header names
  // in capitals: "Accept: a" and "accept: b" meet as HTTP_ACCEPT with the value "a,b".
  for (ServerVariable& v : out) {
    if (v.name == variable.name) {
      v.value.append(u",").append(variable.value);
      return;
    }
  }
  out.push_back(std::move(variable));
}

void Add(std::vector<ServerVariable>& out, std::u16string name, std::u16string_view value) {
  Add(out, ServerVariable{std::move(name), std::u16string(value)});
}

}  // namespace

std::u16string HeaderVariable(std::u16string_view header) {
  std::u16string name = u"HTTP_";
  for (char16_t c : header) name += c == u'-' ? u'_' : UpperAscii(c);
  return name;
}

bool IsHeaderName(std::u16string_view name) noexcept {
  constexpr std::u16string_view kMarks = u"!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char16_t c : name)
    if (!IsAsciiLetterOrDigit(c) && kMarks.find(c) == std::u16string_view::npos) return false;
  return true;
}

Result<HeaderOption> ParseHeaderOption(std::u16string_view text) {
  std::size_t colon = text.find(u':');
  std::u16string_view header =
      colon == std::u16string_view::npos ? std::u16string_view() : TrimBlanks(text.substr(0, colon));
  if (!IsHeaderName(header)) {
    // "Referer http://x/": the colon after the name is missing.
    std::u16string_view rest = TrimBlanks(text);
    std::size_t blank = rest.find_first_of(u" \t");
    std::u16string_view name = rest.substr(0, blank);
    if (blank == std::u16string_view::npos || !IsHeaderName(name)) return Fail(std::string());
    return Fail(ToUtf8(name) + ": " + ToUtf8(TrimBlanks(rest.substr(blank))));
  }
  return HeaderOption{std::u16string(header), std::u16string(TrimBlanks(text.substr(colon + 1)))};
}

std::vector<ServerVariable> HeaderVariables(std::u16string_view name, std::u16string_view value) {
  std::vector<ServerVariable> out;
  // The third field is the fromHeader mark. AddHeader in run.cpp reads it to decide whether a
  // repeated header may join an earlier value.
  auto add = [&](std::u16string variable, std::u16string_view text) {
    out.push_back(ServerVariable{std::move(variable), std::u16string(text), true});
  };
  add(HeaderVariable(name), value);
  if (EqualsIgnoringAsciiCase(name, u"Content-Type")) add(u"CONTENT_TYPE", value);
  if (EqualsIgnoringAsciiCase(name, u"Content-Length")) add(u"CONTENT_LENGTH", value);
  if (EqualsIgnoringAsciiCase(name, u"Host")) {
    // The port follows the last ":" that is not inside an IPv6 address's
    // brackets ("[2001:db8::1]:8080").
    std::size_t colonAt = value.rfind(u':');
    // In "[2001:db8::1]" the last ":" is at 10, before the "]" at 12, so there is no port and the
    // whole value is the name. With ":8080" added, the last ":" is at 13 and the port is "8080".
    std::size_t bracket = value.rfind(u']');
    bool port = colonAt != std::u16string_view::npos && (bracket == std::u16string_view::npos || colonAt > bracket);
    add(u"SERVER_NAME", port ? value.substr(0, colonAt) : value);
    add(u"SERVER_PORT", port ? value.substr(colonAt + 1) : std::u16string_view(u"80"));
  }
  return out;
}

bool IsServerVariableName(std::u16string_view name) noexcept {
  // This test comes before the prefix test, so HTTP_X-A is refused although it starts with HTTP_.
  // An empty name passes here but matches nothing below.
  for (char16_t c : name)
    if (!IsNameChar(c)) return false;
  for (std::u16string_view known : kNames)
    if (EqualsIgnoringAsciiCase(known, name)) return true;
  // Something must follow the prefix: "HTTP_" alone is no name.
  for (std::u16string_view prefix : {std::u16string_view(u"HTTP_"), std::u16string_view(u"HEADER_")})
    if (name.size() > prefix.size() && StartsWithIgnoringAsciiCase(name, prefix)) return true;
  return false;
}

std::string_view RequestBody(std::string_view bytes) noexcept {
  // Lines end in LF or CR LF; the first is the request line.
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;) {
    const std::size_t at = end + 1;
    end = bytes.find('\n', at);
    const std::string_view row = bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (row.empty() || row == "\r") return end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  return {};
}

Result<std::vector<ServerVariable>> ParseRequest(std::string_view bytes) {
  std::u16string text = FromUtf8(bytes);
  std::u16string_view rest = text;
  int line = 0;
  auto next = [&]() -> std::u16string_view {
    ++line;
    std::size_t end = rest.find(u'\n');
    std::u16string_view row = rest.substr(0, end);
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    if (!row.empty() && row.back() == u'\r') row.remove_suffix(1);
    return row;
  };
  auto where = [&]() { return "line " + std::to_string(line) + ": "; };

  std::u16string_view first = next();
  std::size_t sp1 = first.find(u' ');
  std::size_t sp2 = sp1 == std::u16string_view::npos ? sp1 : first.find(u' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::u16string_view::npos || first.find(u' ', sp2 + 1) != std::u16string_view::npos)
    return Fail(where() + "the request line is 'METHOD TARGET HTTP/1.1', not '" + ToUtf8(first) + "'");
  std::vector<ServerVariable> vars;
  const std::u16string_view target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::size_t query = target.find(u'?');
  Add(vars, u"REQUEST_METHOD", first.substr(0, sp1));
  Add(vars, u"URL", target.substr(0, query));
  Add(vars, u"PATH_INFO", target.substr(0, query));
  Add(vars, u"QUERY_STRING", query == std::u16string_view::npos ? std::u16string_view() : target.substr(query + 1));
  Add(vars, u"SERVER_PROTOCOL", first.substr(sp2 + 1));

  std::u16string lastName;
  bool hasLength = false;
  // Headers up to the empty line (or the end of the file: no body).
  while (!rest.empty()) {
    std::u16string_view row = next();
    if (row.empty()) break;
    if (row.front() == u' ' || row.front() == u'\t') {
      // A folded header line continues the one before.
      if (lastName.empty()) return Fail(where() + "a continuation line with no header before it");
      for (ServerVariable& v : vars)
        if (v.name == lastName) v.value.append(u" ").append(TrimBlanks(row));
      continue;
    }
    std::size_t colon = row.find(u':');
    std::u16string_view name = colon == std::u16string_view::npos ? std::u16string_view() : row.substr(0, colon);
    if (!IsHeaderName(name))
      return Fail(where() + "a header line is 'Name: value', not '" + ToUtf8(row.substr(0, 60)) + "'");
    lastName = HeaderVariable(name);
    for (ServerVariable& v : HeaderVariables(name, TrimBlanks(row.substr(colon + 1)))) Add(vars, std::move(v));
    hasLength = hasLength || EqualsIgnoringAsciiCase(name, u"Content-Length");
  }
  if (!hasLength && !rest.empty()) Add(vars, u"CONTENT_LENGTH", FromUtf8(std::to_string(ToUtf8(rest).size())));
  return vars;
}

}  // namespace vexlo::cli
