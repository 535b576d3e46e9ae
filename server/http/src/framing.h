// What the host checks of a request beside Beast's parser: the request line
// before the parser sees it (empty lines skipped, the HTTP version), the
// framing as it is parsed (chunk headers, chunk extensions and trailers
// within the head's limit, no line ended by LF alone), the head once read
// (transfer codings, Host) and the target's form.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/server/http/messages.h"
#include "vexlo/values/result.h"

namespace vexlo::server {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
using ParsedRequest = boost::beast::http::request<boost::beast::http::string_body>;

// A request the host refuses: the status it answers and why, as the client
// is told.
struct Refusal {
  int status = 400;
  std::string why;
};

// The reading of one request through its parser. Made for each request
// beside its parser, which must not outlive it (the parser calls back into
// it); neither copied nor moved.
class RequestFraming {
 public:
  // limit: the most a chunk header, a trailer, or the chunk extensions of
  // the whole request may hold (the limit of the request's head).
  RequestFraming(RequestParser& parser, std::size_t limit);
  RequestFraming(const RequestFraming&) = delete;
  RequestFraming& operator=(const RequestFraming&) = delete;

  // Hands data, the unread bytes of the connection, to the parser: first
  // drops the empty lines a client may send before a request line and reads
  // the line's version (a later HTTP/1 minor version is read as 1.1, in
  // place), then parses, and checks what the parser took of a body's
  // framing. Gives the bytes taken; ec is the parser's. Errors: refusal()
  // is set, and ec is set to an error, when the request is refused: 505 for
  // an HTTP major version other than 1; 431 for a chunk header or a trailer
  // past the limit, or chunk extensions past it in all; 400 for a line of
  // the head, of a chunk's framing or of a trailer that ends with LF alone.
  std::size_t Put(boost::asio::mutable_buffer data, boost::beast::error_code& ec);

  // Why the request is refused, once it is.
  const std::optional<Refusal>& refusal() const { return refusal_; }

 private:
  void Refuse(int status, std::string why, boost::beast::error_code& ec);
  // Before the parser has the request line: the bytes to drop, or a
  // refusal. Sets lineRead_ once the line is whole.
  std::size_t StartLine(char* data, std::size_t size, boost::beast::error_code& ec);
  // Whether the bytes the parser left, past the scanned ones, hold a LF
  // with no CR before it.
  bool BareLineFeed(const char* rest, std::size_t size);

  RequestParser& parser_;
  std::size_t limit_;
  std::function<void(std::uint64_t, std::string_view, boost::beast::error_code&)> onChunkHeader_;
  std::uint64_t extensions_ = 0;  // bytes of chunk extensions so far
  std::size_t scanned_ = 0;       // of the bytes left unparsed, those scanned for a bare LF
  bool lineRead_ = false;
  std::optional<Refusal> refusal_;
};

// The checks of a request whose head is read. Errors: 400 for
// Transfer-Encoding beside Content-Length, a Transfer-Encoding whose last
// coding is not a single chunked, no Host in an HTTP/1.1 request, more than
// one Host, or a Host that is not an authority (a host name, an IPv4 address
// or a bracketed IPv6 address, then a port of digits); 501 for a transfer
// coding before chunked (only chunked is undone).
Result<void, Refusal> CheckHead(const RequestParser& parser);

// Whether the connection may go on after this request: as the request asks,
// but never after an HTTP/1.0 request with Transfer-Encoding, whose framing
// an HTTP/1.0 hop between may have read otherwise. Errors: none.
bool KeepsConnection(const ParsedRequest& request);

// Puts an absolute-form target ("http://host/path?query") in origin form
// ("/path?query") and its authority in place of the Host header (added when
// absent); any other target is left as it is. Errors: 400 for a scheme
// other than http or https, no "//", a user name, or an authority that is
// empty or not one.
Result<void, Refusal> ToOriginForm(HttpRequest& request);

// Whether text is an authority as a Host header holds it: a host name
// (letters, digits, "-._~!$&'()*+,;=" and %XX escapes; empty too), an IPv4
// address or a bracketed IPv6 address, then nothing or ':' and digits.
// Errors: none.
bool IsAuthority(std::string_view text);

}  // namespace vexlo::server
