// What a page host needs that does not depend on the operating system: where a
// request's path leads under the site's root, a page turned into one script,
// request text decoded in a page's code page, and the server variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexlo/values/result.h"

namespace vexlo::pages {

// ---------------------------------------------------------------- code pages

// True for 65001 (UTF-8) and for every ANSI code page the platform has a table for.
bool IsSupportedCodePage(unsigned codePage);

// UTF-16 of bytes in a code page. UTF-8 loses a leading byte-order mark; bytes
// that form no character become U+FFFD (a lead byte alone leaves the byte after
// it to be read again, so markup after a broken character is not swallowed).
// Errors: "the code page N is not supported" when it is not.
Result<std::u16string> DecodeText(std::string_view bytes, unsigned codePage);

// The name of a code page for a content type's charset ("utf-8", "gbk",
// "windows-1252"); empty for one without a name this host knows.
std::string_view CharsetName(unsigned codePage);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF). Errors: none.
bool IsValidUtf8(std::string_view bytes);
// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), 0 when there
// is none (overlong forms, surrogates and values above U+10FFFF included).
// Errors: none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// Bytes of UTF-16 text in a code page; a character the code page lacks becomes '?'.
// Errors: "the code page N is not supported" when it is not.
Result<std::string> EncodeText(std::u16string_view text, unsigned codePage);
// The number of bytes EncodeText gives for text, without making them; 0
// for a code page that is not supported. Errors: none.
std::size_t EncodedSize(std::u16string_view text, unsigned codePage);

// ---------------------------------------------------------------- paths

// Where an accepted path leads.
struct ResolvedPath {
  std::filesystem::path file;  // the file, absolute, inside the root
  std::string virtualPath;     // the decoded path from the root, "/dir/page.asp" (UTF-8)
  std::string contentType;     // when the file is not a page: the type it is sent with
};

// Why a path is refused, with the status to answer.
struct PathError {
  int status = 0;        // 301 (see redirect), 400, 403 or 404
  std::string message;   // why, for the log and the error page
  std::string redirect;  // with 301: the same path with the '/' a directory needs
  // why without the path or name message quotes: for a line that shows the
  // request's path already ("does not exist")
  std::string reason;
};

using PathResult = Result<ResolvedPath, PathError>;

// The extensions served as static files, with their content types. Anything
// else under the root (configuration, databases, editors' backups) is never
// sent.
class StaticTypes {
 public:
  // The built-in table: web documents, styles, scripts, images, fonts, audio and video.
  static const StaticTypes& Builtin();

  // Serves files ending in extension ("mp4" or ".mp4") with type, replacing
  // the built-in type if there is one; a refused pair changes nothing.
  // Errors: a text saying why when the extension is not 1 to 32 letters,
  // digits, '-' and '_', names a page or include source or an editor's
  // backup, or the type is not "kind/subtype" of at most 256 characters free
  // of control characters.
  Result<void> Set(std::string_view extension, std::string_view type);

  // The type of a file by its extension (ASCII case ignored); empty when
  // files of that kind are not served.
  std::string_view Find(const std::filesystem::path& file) const;

 private:
  std::vector<std::pair<std::string, std::string>> types_;  // extension with its dot, lower case
};

// The path a file is finally opened at: links followed, absolute, in one
// spelling per file; empty when the file cannot be opened. Confinement to the
// root is judged on these paths, so the platform's own answer belongs here
// where std::filesystem does not see links (Windows: GetFinalPathNameByHandleW).
using FinalPath = std::function<std::filesystem::path(const std::filesystem::path& file)>;

// std::filesystem::canonical, empty on failure: the default FinalPath.
std::filesystem::path CanonicalPath(const std::filesystem::path& file);

// The file a request's path names under root. urlPath is the target's path
// part, still percent-encoded; a directory gives its default document
// (default.asp, index.asp, default.htm, index.htm, index.html).
// Errors (a PathError with the status and why): 400 for a path not starting
// with '/', a broken or overlong escape, an encoded '/' or '\', a backslash,
// NUL or another control character, a name with ':' (drive letters, alternate
// data streams), < > " | ? *, a name ending in '.' or ' ' (so "." and ".."
// too), a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$,
// with any extension), text that is not UTF-8;
// 403 for a file that leads outside the root (a link) or a directory without a
// default document; 404 for a missing file, and for a file that is never sent
// (see IsHiddenPath) or is neither a page (.asp) nor of a type in types, and
// for a root that cannot be opened; 301 for a directory named without its
// trailing '/', with the redirect.
PathResult ResolveRequestPath(const std::filesystem::path& root, std::string_view urlPath,
                              const FinalPath& finalPath = CanonicalPath,
                              const StaticTypes& types = StaticTypes::Builtin());

// True for a path (relative to the root, '/'-separated, UTF-8) that is never
// served, whatever its type: a name starting with '.' (.git, .env, an editor's
// swap file), a folder App_Data or a file web.config (any letter case), an
// editor's backup (a name ending in '~', or in .bak, .old, .orig, .swp, .swo,
// .tmp, .save, .sav, .rej) and a copy of a page source under a longer name
// (conn.asp.txt, app.inc.1).
bool IsHiddenPath(std::string_view relativePath);

// The file an include directive names: `file` relative to the including file's
// folder, `virtual` from the root when it starts with '/', else from the
// including file's folder. includePath is not percent-encoded; the rules on names are
// those of ResolveRequestPath.
// Errors: as ResolveRequestPath, with 403 for any includePath leading outside the root.
PathResult ResolveInclude(const std::filesystem::path& root, const std::filesystem::path& includingFile,
                          std::string_view includePath, bool isVirtual, const FinalPath& finalPath = CanonicalPath);

// True for page and include sources (.asp, .inc, .asa, any letter case): these
// are run, never sent as they stand.
bool IsSourceFile(const std::filesystem::path& file);

// True for a page (.asp, any letter case): the one kind of file that is run
// rather than sent. Errors: none.
bool IsPageFile(const std::filesystem::path& file);

// The content type of a static file by its extension; empty for a file that is
// not served (neither a page nor of a type in types).
std::string_view ContentTypeFor(const std::filesystem::path& file, const StaticTypes& types = StaticTypes::Builtin());

// Server.MapPath: where a virtual path leads under the root, as names from
// the root joined by '/' ("" for the root itself): from the root when spec
// starts with '/' or '\\', else from the folder of page (the page's virtual
// path, "/dir/page.asp"); '..' may climb within the root. Errors: a text
// saying why for a path leading outside the root, a name with ':', a NUL or
// another control character, or a device name (CON, NUL, COM1, LPT1, ...,
// with or without an extension), which would open a device, not a file.
Result<std::u16string> MapVirtualPath(std::string_view page, std::u16string_view spec);

// ---------------------------------------------------------------- pages

enum class Language { kVBScript, kJScript };

struct PageSource {
  std::filesystem::path file;
  int line = 0;  // 1-based; 0 when unknown
  // Where the script line's units stand on that line: unit k (0-based) of
  // the script line is unit k + columnShift (0-based) of the file's line.
  // Code is copied unit by unit, so one shift holds for the whole line; an
  // expression's line is shifted back by the Response.Write put before it,
  // and a literal block's line by where its text begins.
  int columnShift = 0;
};

// Where one script line comes from, as the line map keeps it: an index
// into Page::files and the line there.
struct LineSource {
  std::uint32_t file = 0;
  int line = 0;         // 1-based
  int columnShift = 0;  // as PageSource's
};

struct Page {
  std::filesystem::path file;               // the page itself
  Language language = Language::kVBScript;  // from the directive, else VBScript
  unsigned codePage = 0;                    // from the directive, 0 = not given
  unsigned readCodePage = 0;                // the code page the page's text was read in
  // False when the directive says EnableSessionState=False: the page has no
  // Session, and so never waits for another page of its client's session.
  bool sessionState = true;
  std::u16string script;                     // the whole page, includes and all, as one script
  std::vector<std::u16string> blocks;        // literal text, written by Response.WriteBlock N
  std::vector<LineSource> lines;             // lines[i]: where script line i+1 comes from (MapLine)
  std::vector<std::filesystem::path> files;  // every file read, once: the page, then its includes
  int endLine = 0;                           // the page file's last line with text (1-based)
  // Files read in an ANSI code page that are not valid in it but are valid
  // UTF-8: most likely saved as UTF-8 without CODEPAGE=65001 or a byte-order mark.
  std::vector<std::filesystem::path> utf8Lookalikes;
};

// The most a composed page may hold (PageBytes): its includes are counted as
// often as they are included, so a small page cannot compose a huge one.
inline constexpr std::size_t kMaxPageBytes = 16u << 20;

// What a composed page holds in memory, near enough: its script and literal
// blocks as UTF-16 and its line map. A page cache counts its pages by it.
// Errors: none.
std::size_t PageBytes(const Page& page);

struct ParseError {
  std::filesystem::path file;
  int line = 0;  // 1-based; 0 when the file itself is at fault
  std::string message;
};

// The whole file's bytes; a failure when it cannot be read.
using ReadFile = std::function<Result<std::string>(const std::filesystem::path& file)>;

// The whole file's bytes from disk. Errors: "the file cannot be read" when it
// cannot be, "the file is larger than 16 MiB" past that size.
Result<std::string> ReadFileFromDisk(const std::filesystem::path& file);

// The page at file (already resolved under root) as one script. Its text is
// read in the page's code page: UTF-8 when it starts with a byte-order mark or
// its directive says CODEPAGE=65001, else the directive's code page, else
// defaultCodePage; include files are read in the page's code page too
// (UTF-8 when they carry a byte-order mark). The directive is judged on the
// page as composed: at most one, before any code block or expression, in the
// page itself or at the head of an include (a page that starts by including
// a file that starts with the directive), literal text allowed before it. Each code block and each literal
// block starts a script line of its own, so every script line maps to one line
// of one file: literal text becomes `Response.WriteBlock N` (VBScript) or
// `Response.WriteBlock(N);` (JScript), `<%= e %>` becomes `Response.Write (e)`
// or `Response.Write(e);`, code stays as written, with one move: VBScript
// takes `Option Explicit` only as the script's first statement, so when the
// first code block begins with a line holding only `Option Explicit` (any
// letter case and spacing, a comment allowed) and only literal text came
// before it, that line moves ahead of the text's `Response.WriteBlock` lines,
// keeping its place in the line map.
// Includes are resolved by ResolveInclude with finalPath.
// Errors (a ParseError: the file and line at fault, and why): a file that
// read fails on (its message is not kept: the page's names the file), an
// unsupported code page or language, an unknown directive attribute, a
// directive after code or a second directive, a block without its "%>", a
// malformed include directive, an include leading outside the root or missing,
// an include cycle, includes nested deeper than 32 or more than 1,000 in all,
// a page that with its includes would hold more than maxBytes (PageBytes;
// composing stops there).
Result<Page, ParseError> ParsePage(const std::filesystem::path& root, const std::filesystem::path& file,
                                   unsigned defaultCodePage, const ReadFile& read = ReadFileFromDisk,
                                   const FinalPath& finalPath = CanonicalPath, std::size_t maxBytes = kMaxPageBytes);

// Where a script line (1-based, as the script engine reports it plus one) comes
// from; {page file, 0} for a line the script does not have.
PageSource MapLine(const Page& page, int scriptLine);

// The code of a script line (1-based), without its leading and trailing
// blanks: what the log of a page error shows, so that the member an engine
// does not name can be found; empty for a line the script does not have.
std::u16string_view ScriptLineText(const Page& page, int scriptLine);

// ---------------------------------------------------------------- request text

struct Field {
  std::u16string name;
  std::vector<std::u16string> values;  // in the order given; never empty
};

// Fields of a query string or an application/x-www-form-urlencoded body: '+'
// is a space, %xx a byte, an escape that is not two hex digits stays as
// written; the bytes are read in codePage (an unsupported one as UTF-8).
// Fields keep the order of their first appearance; a repeated name adds a value.
// Names compare ASCII-case-insensitively. Errors: none.
std::vector<Field> DecodeUrlEncoded(std::string_view text, unsigned codePage);

// The cookies of a Cookie header ("a=1; b=2"), values decoded as DecodeUrlEncoded does.
// A name sent twice keeps both values, first the one the client sent first. Errors: none.
std::vector<Field> ParseCookies(std::string_view cookieHeader, unsigned codePage);

// The field of that name (ASCII case ignored), or null.
const Field* FindField(const std::vector<Field>& fields, std::u16string_view name);

// Fields with their index by name (ASCII case ignored), as they are decoded:
// for a page that looks names up many times. A field found stays where it
// is while the set lives.
class FieldSet {
 public:
  // Adds a value to the field of that name, made at its first appearance.
  void Add(std::u16string name, std::u16string value);
  // The field of that name (ASCII case ignored), or null. Errors: none.
  const Field* Find(std::u16string_view name) const;
  const std::vector<Field>& All() const noexcept { return fields_; }
  std::size_t size() const noexcept { return fields_.size(); }
  [[nodiscard]] std::vector<Field> Take() && { return std::move(fields_); }

 private:
  std::vector<Field> fields_;
  std::unordered_map<std::u16string, std::size_t> index_;  // by the name in capitals
};

// The bytes of the first cookie called name (ASCII case ignored) in a Cookie
// header, split and unescaped as ParseCookies does but not decoded as text;
// empty when there is none. Errors: none.
std::string CookieBytes(std::string_view cookieHeader, std::string_view name);

// DecodeUrlEncoded and ParseCookies, with the index kept.
FieldSet DecodeUrlEncodedFields(std::string_view text, unsigned codePage);
FieldSet ParseCookieFields(std::string_view cookieHeader, unsigned codePage);

// The values of a field joined with ", ", as a page reads a repeated name.
std::u16string JoinValues(const Field& field);

// Server.URLEncode: letters and digits as they are, space as '+', every other
// byte of the text in codePage (UTF-8 when unsupported) as %XX. Errors: none.
std::string UrlEncode(std::u16string_view text, unsigned codePage);

// Server.HTMLEncode: & < > " ' as character references. Errors: none.
std::u16string HtmlEncode(std::u16string_view text);
// The same for UTF-8 text: every other byte stays as it is. Errors: none.
std::string HtmlEncodeUtf8(std::string_view text);

// ---------------------------------------------------------------- answers

// The head of an answer: each header line a page sets (name, ": ", value)
// at most kMaxHeaderLine bytes, and the whole head as sent at most
// kMaxHeadBytes: as much as the host accepts in a request's head, and well
// below the 64 KiB at which an HTTP library refuses a field. Of that, a
// page's own lines leave kHostHeadBytes for the host's: the status line's
// number and version, Server, Date, the session cookie, the name of
// Content-Type and the framing.
inline constexpr std::size_t kMaxHeaderLine = 16 * 1024;
inline constexpr std::size_t kMaxHeadBytes = 32 * 1024;
inline constexpr std::size_t kHostHeadBytes = 256;

struct Status {
  int code = 200;
  std::string reason;  // may be empty
};

// The status of a Response.Status text, "404 Not Found" or "404". Errors:
// "not a status from 200 to 599" unless it starts with three digits from 200
// to 599 (1xx would tell the client another answer follows; codes past 599
// are no HTTP status), followed by nothing or by a space and the reason.
Result<Status> ParseStatus(std::string_view text);

// True for the statuses whose answers have no body: 1xx, 204 and 304.
bool StatusHasNoBody(int status);

// True for the headers that say how the message is framed or what becomes of
// the connection (Content-Length, Transfer-Encoding, Connection, Keep-Alive,
// Proxy-Connection, TE, Trailer, Upgrade), ASCII case ignored: the host sets
// these, and a page that set them too could end its answer early or make the
// client read the rest of the connection as another answer.
bool IsFramingHeader(std::string_view name);

// True for a request header name with '_': the host drops those, so that a
// variable such as HTTP_X_FORWARDED_FOR only ever comes from a header
// written with dashes (proxies pass headers on by that spelling).
bool IsDroppedHeader(std::string_view name);

// True when a script error may be shown in full to this client: it connects
// from 127.0.0.1 or ::1 and not through a proxy (no X-Forwarded-For,
// Forwarded or X-Real-IP header: behind a proxy on the same machine every
// client would seem local). Others get a page without the details.
bool IsLocalClient(std::string_view remoteAddr, const std::vector<std::pair<std::string, std::string>>& headers);

// Whether a cookie's Path or Domain can be sent. Errors: a text saying why
// not: a ';' (it would start an attribute of its own, "; Domain=evil.example")
// or a control character.
Result<void> CheckCookieAttribute(std::u16string_view value);

// ---------------------------------------------------------------- server variables

// One request as its server variables see it: views of the request and its
// route, which must outlive it (ServerVariables copies what it keeps).
struct RequestInfo {
  std::string_view method;                                       // "GET"
  std::string_view query;                                        // "a=1": the target after its first '?', as received
  std::string_view version;                                      // "HTTP/1.1"
  std::span<const std::pair<std::string, std::string>> headers;  // as received, in order
  std::string_view remoteAddr;
  unsigned remotePort = 0;
  std::string_view localAddr;
  unsigned localPort = 0;
  const std::filesystem::path* translated = nullptr;  // the page's file, when known
  std::string_view scriptName;                        // the decoded path, "/dir/page.asp"
  std::size_t contentLength = 0;
};

// The server variables of one request. Values are the bytes received (headers)
// or UTF-8 (paths). A header sent twice gives its values joined with ", "
// ("; " for Cookie). Headers with '_' in their names are left out, of
// ALL_HTTP and ALL_RAW too (see IsDroppedHeader).
class ServerVariables {
 public:
  explicit ServerVariables(const RequestInfo& request);

  // The value of a variable, ASCII case ignored; empty text for an unknown name.
  std::string Get(std::string_view name) const;

  // Every variable, HTTP_ ones first in the order of their headers.
  const std::vector<std::pair<std::string, std::string>>& All() const { return all_; }

  // The names of the headers left out, in the order received.
  const std::vector<std::string>& Dropped() const { return dropped_; }

 private:
  std::vector<std::pair<std::string, std::string>> all_;
  std::vector<std::string> dropped_;
};

}  // namespace vexlo::pages
