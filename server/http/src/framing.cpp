#include "framing.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>

namespace vexlo::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool IsSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool IsScheme(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return false;
  for (char c : text)
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// The host part of an authority, without brackets for an IPv6 address: a
// name of unreserved characters, sub-delims and %XX escapes.
bool IsRegName(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%') {
      if (i + 2 >= name.size() || !IsHexDigit(name[i + 1]) || !IsHexDigit(name[i + 2])) return false;
      i += 2;
    } else if (!IsUnreserved(c) && !IsSubDelim(c)) {
      return false;
    }
  }
  return true;
}

// The host of an authority, "" when it has none; the authority is checked.
std::string_view HostOf(std::string_view authority) {
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsAuthority(std::string_view text) {
  std::string_view port;
  if (text.starts_with('[')) {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1))
      if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':') return false;
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    std::size_t colon = text.find(':');
    if (!IsRegName(text.substr(0, colon))) return false;
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  for (char c : port)
    if (!IsDigit(c)) return false;
  return true;
}

RequestFraming::RequestFraming(RequestParser& parser, std::size_t limit) : parser_(parser), limit_(limit) {
  // Beast keeps chunk extensions to the chunk's line, which is bounded only
  // here: many lines each within the limit would hold any amount.
  onChunkHeader_ = [this](std::uint64_t, beast::string_view extensions, beast::error_code& ec) {
    extensions_ += extensions.size();
    if (extensions_ > limit_) {
      Refuse(431, "The request's chunk extensions are larger than this host accepts.", ec);
    }
  };
  parser_.on_chunk_header(onChunkHeader_);
}

void RequestFraming::Refuse(int status, std::string why, beast::error_code& ec) {
  refusal_ = Refusal{status, std::move(why)};
  // Any error stops the parser; the refusal says what is answered.
  ec = http::error::bad_value;
}

std::size_t RequestFraming::StartLine(char* data, std::size_t size, beast::error_code& ec) {
  // Empty lines between requests (after a body, some clients send one)
  // are no request.
  std::size_t skip = 0;
  while (size - skip >= 2 && data[skip] == '\r' && data[skip + 1] == '\n') skip += 2;
  if (skip > 0) {
    scanned_ = 0;
    return skip;
  }
  if (size == 1 && data[0] == '\r') {
    ec = http::error::need_more;
    return 0;
  }
  // The parser takes nothing of a request line until it has all of it, so
  // the line starts at data until then; what was searched is not again.
  std::size_t searched = std::min(size, limit_);
  const void* end = scanned_ < searched ? std::memchr(data + scanned_, '\n', searched - scanned_) : nullptr;
  if (end == nullptr) {
    scanned_ = searched;
    return 0;
  }
  lineRead_ = true;
  scanned_ = 0;
  std::string_view line(data, static_cast<std::size_t>(static_cast<const char*>(end) - data));
  // A line the parser refuses (no CR, no version where it belongs) is its to refuse.
  if (!line.ends_with('\r') || line.size() < 10) return 0;
  std::string_view version = line.substr(line.size() - 9, 8);
  if (line[line.size() - 10] != ' ' || !version.starts_with("HTTP/") || !IsDigit(version[5]) || version[6] != '.' ||
      !IsDigit(version[7])) {
    return 0;
  }
  if (version[5] != '1') {
    Refuse(505, "This host speaks HTTP/1.0 and HTTP/1.1 only.", ec);
    return 0;
  }
  // A later minor version of HTTP/1 is read as the latest this host knows.
  if (version[7] > '1') data[line.size() - 2] = '1';
  return 0;
}

bool RequestFraming::BareLineFeed(const char* rest, std::size_t size) {
  for (std::size_t at = scanned_; at < size;) {
    const void* found = std::memchr(rest + at, '\n', size - at);
    if (found == nullptr) break;
    std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - rest);
    if (lf == 0 || rest[lf - 1] != '\r') return true;
    at = lf + 1;
  }
  // A CR at the end may yet be followed by its LF.
  scanned_ = size;
  return false;
}

std::size_t RequestFraming::Put(boost::asio::mutable_buffer data, beast::error_code& ec) {
  ec = {};
  char* bytes = static_cast<char*>(data.data());
  std::size_t size = data.size();
  if (!lineRead_) {
    std::size_t skip = StartLine(bytes, size, ec);
    if (skip > 0 || ec) return skip;
  }
  bool inBody = parser_.is_header_done();
  std::size_t bodyBefore = inBody ? parser_.get().body().size() : 0;
  std::size_t used = parser_.put(boost::asio::buffer(bytes, size), ec);
  if (refusal_) return used;
  if (used > 0) scanned_ = 0;
  std::size_t rest = size - used;
  // Beast holds a chunk's line or the trailer whole once it has all of it,
  // and asks for more only while it has not: both are checked.
  if (inBody && (used - (parser_.get().body().size() - bodyBefore) > limit_ ||
                 (ec == http::error::need_more && rest >= limit_))) {
    Refuse(431, "A chunk header or trailer of the request is larger than this host accepts.", ec);
  } else if (ec == http::error::need_more && BareLineFeed(bytes + used, rest)) {
    // Beast ends the lines of a head, of a chunk and of a trailer at CR LF
    // only, and would wait for one: what it waits on is all such lines.
    Refuse(400, "A line of the request ends with LF alone, not CR LF.", ec);
  }
  return used;
}

Result<void, Refusal> CheckHead(const RequestParser& parser) {
  const ParsedRequest& request = parser.get();
  // Framing two parsers could read differently is refused (a proxy in
  // front might see a second request where this host sees a body).
  if (request.count(http::field::transfer_encoding) > 0) {
    if (request.count(http::field::content_length) > 0) {
      return Fail(Refusal{400, "A request may not have both Transfer-Encoding and Content-Length."});
    }
    std::string_view last;
    int chunked = 0;
    bool other = false;
    auto [line, lines] = request.equal_range(http::field::transfer_encoding);
    for (; line != lines; ++line) {
      std::string_view codings = line->value();
      while (!codings.empty()) {
        std::size_t comma = codings.find(',');
        std::string_view coding = Trim(codings.substr(0, codings.find_first_of(",;")));
        codings = comma == std::string_view::npos ? std::string_view() : codings.substr(comma + 1);
        if (coding.empty()) continue;
        last = coding;
        if (beast::iequals(coding, "chunked")) {
          ++chunked;
        } else {
          other = true;
        }
      }
    }
    if (!parser.chunked() || !beast::iequals(last, "chunked") || chunked > 1) {
      return Fail(Refusal{400, "A request's Transfer-Encoding must end with chunked, applied once."});
    }
    if (other) return Fail(Refusal{501, "This host undoes no transfer coding but chunked."});
  }
  std::size_t hosts = request.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && request.version() >= 11)) {
    return Fail(Refusal{400, "An HTTP/1.1 request has exactly one Host header."});
  }
  if (hosts == 1 && !IsAuthority(request[http::field::host])) {
    return Fail(Refusal{400, "The request's Host is not a host name or address with an optional port."});
  }
  return Ok();
}

bool KeepsConnection(const ParsedRequest& request) {
  return request.keep_alive() && (request.version() >= 11 || request.count(http::field::transfer_encoding) == 0);
}

Result<void, Refusal> ToOriginForm(HttpRequest& request) {
  std::string_view target = request.target;
  std::size_t colon = target.find(':');
  if (target.starts_with('/') || colon == std::string_view::npos || !IsScheme(target.substr(0, colon))) return Ok();
  std::string_view scheme = target.substr(0, colon);
  if (!beast::iequals(scheme, "http") && !beast::iequals(scheme, "https")) {
    return Fail(Refusal{400, "This host serves http and https addresses only."});
  }
  std::string_view rest = target.substr(colon + 1);
  if (!rest.starts_with("//")) return Fail(Refusal{400, "An address as the request target names its host after '//'."});
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) {
    return Fail(Refusal{400, "The request target may not carry a user name."});
  }
  if (!IsAuthority(authority) || HostOf(authority).empty()) {
    return Fail(Refusal{400, "The request target's host is not a host name or address with an optional port."});
  }
  std::string host(authority);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  std::string origin = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  // The target's authority is the request's host, whatever Host said.
  bool replaced = false;
  for (auto& [name, value] : request.headers) {
    if (beast::iequals(name, "Host")) {
      value = host;
      replaced = true;
    }
  }
  if (!replaced) request.headers.emplace_back("Host", host);
  request.target = std::move(origin);
  return Ok();
}

}  // namespace vexlo::server
