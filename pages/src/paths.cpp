// Where a request's path or an include leads under the site's root. Names are
// checked one by one before the file system sees them, so that no form the
// Windows file system reads as something else (a trailing dot dropped, a
// device, a data stream, a drive) ever reaches it.
#include <array>
#include <system_error>

#include "pages_internal.h"
#include "vexlo/pages/pages.h"
#include "vexlo/values/utf8.h"

namespace vexlo::pages {
namespace fs = std::filesystem;
namespace {

// What CheckName returns. A default-built one has status 0, so a plain "return {}" accepts the
// name. An empty reason means error names nothing itself and serves as the reason too, which
// Refused fills in.
struct Refusal {
  int status = 0;  // 0: accepted
  std::string error;
  std::string reason;  // without the name, when error names it
};

PathResult Refused(int status, std::string error) {
  // Copied first, because the next line moves error away.
  std::string reason = error;
  return Fail(PathError{status, std::move(error), {}, std::move(reason)});
}
PathResult Refused(const Refusal& refusal) {
  return Fail(PathError{refusal.status, refusal.error, {}, refusal.reason.empty() ? refusal.error : refusal.reason});
}
// A refusal that names the path shown: "\"/a/b.txt\" does not exist".
PathResult RefusedNaming(int status, std::string_view shown, std::string_view reason) {
  return Fail(PathError{status, "\"" + std::string(shown) + "\" " + std::string(reason), {}, std::string(reason)});
}

// Expects one name without slashes. It is cut at its first dot, not its last, so "con.tar.gz" and
// "aux .txt" come down to "con" and "aux" and match.
bool IsDeviceName(std::string_view name) {
  // Windows opens these whatever extension follows, and ignores spaces before it.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kFixed)
    if (EqualsIgnoringAsciiCase(name, device)) return true;
  // From here on at least one byte follows the three-letter stem, so a bare "COM" is an ordinary
  // name.
  if (name.size() < 4) return false;
  std::string_view stem = name.substr(0, 3);
  if (!EqualsIgnoringAsciiCase(stem, std::string_view("COM")) &&
      !EqualsIgnoringAsciiCase(stem, std::string_view("LPT")))
    return false;
  // What follows the stem must be one digit and nothing more: "COM1" is a device, while "COM0" and
  // "COM10" are not.
  std::string_view digit = name.substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  // Superscript one, two and three count as digits too.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Why a name (one segment between slashes, decoded) may not reach the file
// system, with the status to answer.
Refusal CheckName(std::string_view name) {
  // The trailing dot rule below would refuse both as well; testing them here gives the clearer
  // message.
  if (name == "." || name == "..") return {400, "the path has a '" + std::string(name) + "' segment"};
  for (std::size_t i = 0; i < name.size();) {
    // Unsigned, so that the bytes of non-ASCII characters do not turn negative and pass for
    // control characters where char is signed.
    auto c = static_cast<unsigned char>(name[i]);
    if (c == 0) return {400, "the path has a NUL byte"};
    if (c < 0x20 || c == 0x7F) return {400, "the path has a control character"};
    if (c == '\\') return {400, "the path has a backslash"};
    if (c == ':')
      return {400, "the name \"" + std::string(name) + "\" has a ':' (a drive or a data stream)",
              "a name has a ':' (a drive or a data stream)"};
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
      return {400, "the path has a character no file name may have"};
    // Steps over a whole character at a time. The tests above see just the first byte of each,
    // which is enough: in well-formed UTF-8 the later bytes are all 0x80 or higher, so none can be
    // a separator or a control character.
    std::size_t n = Utf8SequenceAt(name, i);
    if (n == 0) return {400, "the path is not well-formed UTF-8"};
    i += n;
  }
  // back() needs a name that is not empty; both callers drop empty segments before they call.
  if (name.back() == '.' || name.back() == ' ')
    return {400, "the name \"" + std::string(name) + "\" ends in a dot or a space", "a name ends in a dot or a space"};
  if (IsDeviceName(name)) return {400, "the name \"" + std::string(name) + "\" is a device", "a name is a device"};
  return {};
}

// The char8_t string tells the path that the bytes are UTF-8. On Windows a plain char string would
// be read in the system's own code page.
fs::path FromUtf8Name(std::string_view name) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// The generic form has '/' between names on every platform, which IsHiddenPath and the include
// paths rely on to split them.
std::string ToUtf8Name(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Compares whole path elements, not text, so "/site2/a" is not within "/site". Names must match
// exactly, letter case included, so both paths have to come from the same FinalPath.
bool IsWithin(const fs::path& root, const fs::path& file) {
  auto r = root.begin(), f = file.begin();
  for (; r != root.end(); ++r, ++f) {
    // A root ending in a separator has an empty last element.
    if (r->empty() && std::next(r) == root.end()) break;
    // A file path that runs out first lies above the root.
    if (f == file.end() || *r != *f) return false;
  }
  // Every element of the root matched. The root itself counts as within, which a request for "/"
  // depends on.
  return true;
}

// Percent-encodes a decoded path for a Location header: only characters that
// cannot start a new authority or query stay as they are.
std::string EncodeForLocation(std::string_view path) {
  // The space 0x20 becomes "%20": the high four bits pick the first digit, the low four the
  // second. A character of several UTF-8 bytes becomes one escape per byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = IsAsciiLetterOrDigit(ch) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The file at root/segments, once every name is accepted: it must exist and,
// links followed, still lie inside the root.
PathResult Locate(const fs::path& root, const std::vector<std::string_view>& segments, bool directoryAllowed,
                  std::string_view shown, const FinalPath& finalPath) {
  // The root is resolved like the candidate, since a root reached through a link would otherwise
  // never match the final path of a file inside it.
  fs::path finalRoot = finalPath(root);
  if (finalRoot.empty()) return Refused(404, "the site's root \"" + ToUtf8Name(root) + "\" cannot be opened");
  fs::path candidate = root;
  std::string virtualPath;
  for (std::string_view segment : segments) {
    // Appending an absolute path or one with a drive would replace the root instead of extending
    // it. The callers split at '/' and CheckName refuses ':' and '\', so no segment can be either.
    candidate /= FromUtf8Name(segment);
    virtualPath += '/';
    virtualPath += segment;
  }
  // No segments means the root itself. The path then still begins with '/', as it does in every
  // other case.
  if (virtualPath.empty()) virtualPath = "/";
  std::error_code ec;
  // This follows links, so the kind tested further down is that of the target, not of the link.
  fs::file_status status = fs::status(candidate, ec);
  if (ec || !fs::exists(status)) return RefusedNaming(404, shown, "does not exist");
  fs::path file = finalPath(candidate);
  if (file.empty()) return RefusedNaming(404, shown, "cannot be opened");
  // Tested before the kind of file, so a link out of the root gets the same answer whether it
  // leads to a file or to a folder.
  if (!IsWithin(finalRoot, file)) return RefusedNaming(403, shown, "leads outside the root");
  if (fs::is_directory(status) && !directoryAllowed) return RefusedNaming(403, shown, "is a folder");
  // Leaves out whatever is neither file nor folder, such as a pipe or a socket.
  if (!fs::is_directory(status) && !fs::is_regular_file(status)) return RefusedNaming(403, shown, "is not a file");
  return ResolvedPath{std::move(file), std::move(virtualPath), {}};
}

// Only the last extension is judged: "page.asp.bak" is a backup, "page.bak.html" is not.
bool IsBackupName(std::string_view name) {
  if (name.ends_with('~')) return true;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 10> kBackups = {".bak", ".old",  ".orig", ".swp", ".swo",
                                                                ".tmp", ".save", ".sav",  ".rej", ".backup"};
  std::string_view extension = name.substr(dot);
  for (std::string_view backup : kBackups)
    if (EqualsIgnoringAsciiCase(extension, backup)) return true;
  return false;
}

// Takes the extension with its dot, in any letter case.
bool IsSourceExtension(std::string_view extension) {
  for (std::string_view source : {".asp", ".inc", ".asa"})
    if (EqualsIgnoringAsciiCase(extension, source)) return true;
  return false;
}

// A page source under a longer name: "conn.asp.txt", "app.inc.1".
bool IsSourceCopy(std::string_view name) {
  // Looks at each piece between two dots and leaves the last extension alone. In "conn.asp.txt"
  // the piece from the first dot to the second is ".asp", so it is a copy; "conn.asp" has no
  // second dot and stays an ordinary page.
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
    std::size_t next = name.find('.', dot + 1);
    if (next == std::string_view::npos) return false;
    if (IsSourceExtension(name.substr(dot, next - dot))) return true;
  }
  return false;
}

// A found file, if it is one that is sent or run: never a hidden one, judged
// on the requested names and on the final ones (a short 8.3 name or a link
// inside the root leads to another name), and a static file only of a known
// type.
PathResult Served(ResolvedPath found, const fs::path& root, const FinalPath& finalPath, const StaticTypes& types) {
  // The final path is made relative to the final root, so that folders above the site are not
  // judged: a site kept under a folder such as ".sites" is not hidden for that.
  fs::path finalRoot = finalPath(root);
  std::string finalRelative = ToUtf8Name(found.file.lexically_relative(finalRoot));
  if (IsHiddenPath(std::string_view(found.virtualPath).substr(1)) || IsHiddenPath(finalRelative))
    return RefusedNaming(404, found.virtualPath, "is never served");
  // A page leaves here without a content type; only static files get one below.
  if (IsPageFile(found.file)) return found;
  // Include sources end here as well: ".inc" and ".asa" are not in the built-in table and Set
  // refuses to add them, so Find returns nothing for them.
  std::string_view type = types.Find(found.file);
  if (type.empty()) return RefusedNaming(404, found.virtualPath, "is not of a type this host serves");
  found.contentType = std::string(type);
  return found;
}

}  // namespace

// Follows links and needs the file to exist. Failure gives an empty path, which is what the
// resolvers here test for in the answer of a FinalPath.
fs::path CanonicalPath(const fs::path& file) {
  std::error_code ec;
  fs::path canonical = fs::canonical(file, ec);
  return ec ? fs::path() : canonical;
}

// Decodes the path, splits and checks its names, and only then lets Locate ask the file system. A
// file goes on to Served; a folder gets a redirect to its name with a slash, or its first default
// page.
PathResult ResolveRequestPath(const fs::path& root, std::string_view urlPath, const FinalPath& finalPath,
                              const StaticTypes& types) {
  if (urlPath.empty() || urlPath[0] != '/') return Refused(400, "the path does not start with '/'");
  std::string decoded;
  decoded.reserve(urlPath.size());
  // Escapes are decoded once only: "%2541" becomes the name "%41", not "A".
  for (std::size_t i = 0; i < urlPath.size(); ++i) {
    char c = urlPath[i];
    if (c != '%') {
      decoded.push_back(c);
      continue;
    }
    // Both digits must lie inside the path. A failed high digit makes low -1 too, so the one test
    // of low covers both: "%4" at the end and "%G1" are refused alike.
    int high = i + 2 < urlPath.size() ? HexValue(urlPath[i + 1]) : -1;
    int low = high >= 0 ? HexValue(urlPath[i + 2]) : -1;
    if (low < 0) return Refused(400, "the path has a broken %-escape");
    char byte = static_cast<char>(high * 16 + low);
    // An escaped separator would hide one name inside another.
    if (byte == '/' || byte == '\\') return Refused(400, "the path has an escaped slash or backslash");
    decoded.push_back(byte);
    i += 2;
  }
  std::vector<std::string_view> segments;
  // The segments are views into decoded, so it must stay unchanged for as long as they are used.
  std::string_view rest(decoded);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Repeated slashes count as one and a trailing one adds no name: "//a//b/" gives "a" and "b".
    if (name.empty()) continue;
    if (Refusal refusal = CheckName(name); refusal.status != 0) return Refused(refusal);
    segments.push_back(name);
  }
  // Refused before the file system is asked, so that not even a folder's redirect tells it exists.
  if (IsHiddenPath(decoded)) return RefusedNaming(404, decoded, "is never served");
  VEXLO_ASSIGN_OR_RETURN(ResolvedPath found, Locate(root, segments, true, decoded, finalPath));
  if (!fs::is_directory(found.file)) return Served(std::move(found), root, finalPath, types);
  // The redirect is built from virtualPath, which has single slashes, not from the path as
  // requested. For "//docs" it is "/docs/"; a Location of "//docs/" would be read as a host named
  // docs.
  if (!decoded.ends_with('/'))
    return Fail(PathError{301, "a folder is named with a trailing '/'", EncodeForLocation(found.virtualPath + "/"),
                          "a folder is named with a trailing '/'"});
  // The order is the order of preference; the first one found decides the answer, even when Served
  // then refuses it.
  static constexpr std::array<std::string_view, 5> kDefaults = {"default.asp", "index.asp", "default.htm", "index.htm",
                                                                "index.html"};
  for (std::string_view name : kDefaults) {
    std::vector<std::string_view> withDefault = segments;
    withDefault.push_back(name);
    PathResult page = Locate(root, withDefault, false, decoded + std::string(name), finalPath);
    if (page.ok()) return Served(std::move(page).value(), root, finalPath, types);
    // 403 means the name exists but is a folder or leads outside the root, and that ends the
    // search. Only a 404 goes on to the next name.
    if (page.error().status == 403) return page;
  }
  return RefusedNaming(403, decoded, "is a folder without a default page");
}

// Unlike a request, an include is not percent-decoded and not held against IsHiddenPath or the
// static types, so a page may include files from App_Data that no request can fetch.
PathResult ResolveInclude(const fs::path& root, const fs::path& includingFile, std::string_view includePath,
                          bool isVirtual, const FinalPath& finalPath) {
  std::string shown(includePath);
  if (includePath.empty()) return Refused(400, "the include names no file");
  if (!isVirtual && includePath[0] == '/') return Refused(403, "the include \"" + shown + "\" leads outside the root");
  // Every include is resolved as a path from the root: a relative one gets
  // the including file's folder (itself under the root) in front.
  std::string path;
  // Only a virtual path with a leading '/' starts at the root. With the root "/site", the file
  // "/site/a/p.asp" and the include "c.inc", the folder is "a" and the path becomes "a/c.inc".
  if (!(isVirtual && includePath[0] == '/')) {
    fs::path finalRoot = finalPath(root);
    fs::path finalFile = finalPath(includingFile);
    fs::path folder = finalFile.parent_path();
    if (finalRoot.empty() || finalFile.empty() || !IsWithin(finalRoot, folder))
      return Refused(403, "the including file \"" + ToUtf8Name(includingFile) + "\" is outside the root");
    fs::path relative = folder.lexically_relative(finalRoot);
    // A file directly in the root gives ".", which CheckName would refuse as a segment, so it is
    // left out.
    if (relative != ".") path = ToUtf8Name(relative);
    path += '/';
  }
  path += includePath;
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    // Refused wherever it stands, even in "x/../c.inc", which would end up inside the root again.
    if (name == "..") return Refused(403, "the include \"" + shown + "\" leads outside the root");
    if (Refusal refusal = CheckName(name); refusal.status != 0) return Refused(refusal);
    segments.push_back(name);
  }
  // The messages show the include as it was written, not the joined path; Parser::Include searches
  // them for that quoted text to avoid naming it twice.
  return Locate(root, segments, false, shown, finalPath);
}

bool IsSourceFile(const fs::path& file) { return IsSourceExtension(ToUtf8Name(file.extension())); }

// Narrower than IsSourceFile: ".inc" and ".asa" are sources but not pages.
bool IsPageFile(const fs::path& file) {
  return EqualsIgnoringAsciiCase(std::string_view(ToUtf8Name(file.extension())), std::string_view(".asp"));
}

// Expects '/' between names. One hidden name anywhere hides the whole path, so everything below a
// hidden folder is hidden with it.
bool IsHiddenPath(std::string_view relativePath) {
  std::string_view rest = relativePath;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    if (name.front() == '.' || EqualsIgnoringAsciiCase(name, std::string_view("App_Data")) ||
        EqualsIgnoringAsciiCase(name, std::string_view("web.config")) || IsBackupName(name) || IsSourceCopy(name))
      return true;
  }
  return false;
}

// Built on the first call and shared by all callers after that, hence const; the language makes
// that first call thread-safe.
const StaticTypes& StaticTypes::Builtin() {
  static const StaticTypes kBuiltin = [] {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"htm", "text/html"},
        {"html", "text/html"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"xml", "text/xml"},
        {"vtt", "text/vtt"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"ogg", "audio/ogg"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"webm", "video/webm"},
        {"ogv", "video/ogg"},
        {"mov", "video/quicktime"},
        {"flv", "video/x-flv"},
        {"ts", "video/mp2t"},
        {"m3u8", "application/vnd.apple.mpegurl"},
        {"mpd", "application/dash+xml"},
        {"pdf", "application/pdf"},
        {"wasm", "application/wasm"},
        {"zip", "application/zip"},
    };
    StaticTypes types;
    // Stored with the dot, the form in which fs::path::extension() returns it. Keys in the table
    // must be lower case: Set compares them exactly, and an entry in capitals would not be
    // replaced but shadow the new one.
    for (const auto& [extension, type] : kTypes) types.types_.emplace_back("." + std::string(extension), type);
    return types;
  }();
  return kBuiltin;
}

// Adds a type or replaces the one known for the extension. The table changes only after every
// check has passed, so a refusal leaves it as it was.
Result<void> StaticTypes::Set(std::string_view extension, std::string_view type) {
  // Takes "mp4" and ".mp4" alike. Any further dot is refused below, since Find looks only at a
  // file's last extension and "tar.gz" could never match.
  if (extension.starts_with('.')) extension.remove_prefix(1);
  if (extension.empty() || extension.size() > 32) return Fail("an extension of 1 to 32 characters");
  std::string key = ".";
  for (char c : extension) {
    if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '_') return Fail("an extension is letters, digits, '-' and '_'");
    key.push_back(LowerAscii(c));
  }
  if (IsSourceExtension(key)) return Fail("page and include sources are never sent");
  // IsBackupName takes a whole file name, so a stem is put in front: "bak" is tested as "x.bak".
  if (IsBackupName("x" + key)) return Fail("editors' backups are never sent");
  std::size_t slash = type.find('/');
  // Something must stand on both sides of the first slash: "video/" and "/mp4" are refused.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size() || type.size() > 256)
    return Fail("a content type such as video/mp4");
  for (char c : type) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return Fail("no control characters in a content type");
  }
  // Replaced in place, because Find returns the first match and a second entry for the same key
  // would have no effect.
  for (auto& [known, known_type] : types_) {
    if (known == key) {
      known_type = std::string(type);
      return Ok();
    }
  }
  types_.emplace_back(std::move(key), std::string(type));
  return Ok();
}

// The view returned points into the table and holds only until that entry changes or the table
// goes; Served copies it. A file without an extension matches nothing, as every key begins with a
// dot.
std::string_view StaticTypes::Find(const fs::path& file) const {
  std::string extension = ToUtf8Name(file.extension());
  for (const auto& [known, type] : types_)
    if (EqualsIgnoringAsciiCase(std::string_view(extension), std::string_view(known))) return type;
  return {};
}

std::string_view ContentTypeFor(const fs::path& file, const StaticTypes& types) { return types.Find(file); }

// Works on the text alone and does not ask whether anything exists. The result is relative to the
// site's root, without a leading '/', and empty for the root itself. From the page "/a/b/p.asp",
// "..\c.txt" starts with "a" and "b", drops "b" and gives "a/c.txt".
Result<std::u16string> MapVirtualPath(std::string_view page, std::u16string_view spec) {
  std::vector<std::u16string> parts;
  if (spec.empty() || (spec[0] != u'/' && spec[0] != u'\\')) {
    // Relative: from the page's folder.
    std::string_view folder = page.substr(0, page.rfind('/') == std::string_view::npos ? 0 : page.rfind('/'));
    while (!folder.empty()) {
      std::size_t slash = folder.find('/');
      std::string_view name = folder.substr(0, slash);
      folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
      if (!name.empty()) parts.push_back(FromUtf8(name));
    }
  }
  std::u16string_view rest = spec;
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of(u"/\\");
    std::u16string_view part = rest.substr(0, end);
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // Fails at the moment the path climbs above the root, even if later names would lead back
      // down.
      if (parts.empty()) return Fail("the path leads outside the site");
      parts.pop_back();
      continue;
    }
    // Only names from spec are checked; those from the page's folder are taken as they are.
    for (char16_t c : part) {
      if (c == 0) return Fail("a NUL in a path");
      if (c < 0x20 || c == 0x7F) return Fail("a control character in a path");
      if (c == u':') return Fail("':' in a path");
    }
    if (IsDeviceName(ToUtf8(part))) return Fail("\"" + ToUtf8(part) + "\" is a device, not a file");
    parts.emplace_back(part);
  }
  std::u16string joined;
  for (const std::u16string& part : parts) {
    if (!joined.empty()) joined += u'/';
    joined += part;
  }
  return joined;
}

}  // namespace vexlo::pages
