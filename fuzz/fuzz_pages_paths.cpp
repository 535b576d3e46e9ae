// The request-path rules (ResolveRequestPath) and include paths
// (ResolveInclude), on a small site made on disk: pages, folders with and
// without a default page, UTF-8 names, links inside the root and out of it,
// and files whose names Windows reads as something else (a trailing dot or
// space, a device, a data stream), which must never be reached.
//
// Input: a byte choosing what is resolved and how files are finally opened
// (links followed by the file system; or, as a platform's own final path
// may, a folder inside the root that leads outside it, or files that cannot
// be opened), then the path: a request path, still percent-encoded, or an
// include path with the file that includes it.
//
// Checked: a path accepted resolves to a regular file inside the root, as
// the final path sees both, and is the file its decoded path names; no name
// of the decoded path is one Windows would read as another file; a refusal
// has a known status; a redirect names the folder with its '/', in
// characters that cannot start a new authority or query, and leads to no
// further redirect.
#include "pages_fuzz.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace {

using namespace vexlo;
namespace fs = std::filesystem;

constexpr char kTarget[] = "fuzz_pages_paths";

const fuzz::DiskSite& Site() {
  static const fuzz::DiskSite site("vexlo-fuzz-paths",
                                   {"root/default.asp",
                                    "root/a.asp",
                                    "root/page.htm",
                                    "root/a b.asp",
                                    "root/x.txt",
                                    "root/dir/x.txt",
                                    "root/sub/index.html",
                                    "root/sub/inner/default.htm",
                                    "root/\xC3\xBC/\xC3\xA9.asp",
                                    "root/App_Data/db.mdb",
                                    "root/web.config",
                                    "root/a.asp.bak",
                                    "root/trail.",
                                    "root/trail.asp.",
                                    "root/space ",
                                    "root/CON",
                                    "root/con.txt",
                                    "root/nul .asp",
                                    "root/COM1.asp",
                                    "root/lpt\xC2\xB9",
                                    "root/conin$",
                                    "root/a:b",
                                    "root/dots../default.asp",
                                    "root/AUX/default.asp",
                                    "outside/secret.txt",
                                    "outside/default.asp",
                                    "outside/dir/x.txt"},
                                   {{"root/out", "../outside"},
                                    {"root/secret", "../outside/secret.txt"},
                                    {"root/in", "sub"},
                                    {"root/sub/up", ".."},
                                    {"root/sub/loop", "loop"},
                                    {"root/dangling", "nowhere"}});
  return site;
}

// How files are finally opened, chosen by the input.
enum class Final { kLinks, kInnerLeads, kTextUnopened };

fs::path FinalOf(Final mode, const fs::path& file) {
  fs::path canonical = pages::CanonicalPath(file);
  if (canonical.empty()) return canonical;
  const fuzz::DiskSite& site = Site();
  if (mode == Final::kInnerLeads && fuzz::Inside(site.root() / "sub" / "inner", canonical))
    return site.base() / "outside" / canonical.lexically_relative(site.root() / "sub" / "inner");
  if (mode == Final::kTextUnopened && canonical.extension() == ".txt") return {};
  return canonical;
}

// Whether Windows might read the name as another file or none: the rules a
// page host must apply before any name reaches the file system.
bool WindowsReadsOtherwise(std::string_view name) {
  if (name == "." || name == "..") return true;
  if (ToUtf8(FromUtf8(name)) != name) return true;  // not UTF-8: read in some code page
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || std::string_view("\\:<>\"|?*").find(c) != std::string_view::npos) return true;
  }
  if (name.back() == '.' || name.back() == ' ') return true;
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  if (stem.size() >= 4 && (EqualsIgnoringAsciiCase(stem.substr(0, 3), std::string_view("COM")) ||
                           EqualsIgnoringAsciiCase(stem.substr(0, 3), std::string_view("LPT")))) {
    std::string_view digit = stem.substr(3);
    if ((digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
        digit == "\xC2\xB3")
      return true;
  }
  return false;
}

void CheckAccepted(const pages::ResolvedPath& result, Final mode, std::string_view input) {
  const fuzz::DiskSite& site = Site();
  std::string detail = std::string(input) + " -> " + fuzz::ShownPath(result.file);
  fs::path root = FinalOf(mode, site.root());
  CHECK(fuzz::Inside(root, result.file), detail);
  std::error_code ec;
  CHECK(fs::is_regular_file(result.file, ec), detail);
  // The decoded path names that file, and only names Windows reads as written.
  std::string_view virtualPath = result.virtualPath;
  CHECK(virtualPath.starts_with('/') && !virtualPath.ends_with('/'), detail + " as " + result.virtualPath);
  fs::path named = site.root();
  for (std::size_t begin = 1; begin <= virtualPath.size();) {
    std::size_t end = std::min(virtualPath.find('/', begin), virtualPath.size());
    std::string_view name = virtualPath.substr(begin, end - begin);
    CHECK(!name.empty() && !WindowsReadsOtherwise(name), detail + " as " + result.virtualPath);
    named /= fs::path(std::u8string(name.begin(), name.end()));
    begin = end + 1;
  }
  CHECK(FinalOf(mode, named) == result.file, detail + " as " + result.virtualPath);
  // A page source is never sent as it stands; anything else has a type to be sent as.
  std::string extension = result.file.extension().string();
  bool source = false;
  for (std::string_view e : {".asp", ".inc", ".asa"})
    source = source || EqualsIgnoringAsciiCase(std::string_view(extension), e);
  CHECK(pages::IsSourceFile(result.file) == source, detail);
}

// A request path accepted is a page, which is run, or a file of a served
// type, which is sent with it.
void CheckServed(const pages::ResolvedPath& result, std::string_view input) {
  CHECK(pages::IsPageFile(result.file) ||
            (!result.contentType.empty() && result.contentType == pages::ContentTypeFor(result.file)),
        input);
}

void CheckRefused(const pages::PathError& error, std::string_view input) {
  CHECK(error.status == 301 || error.status == 400 || error.status == 403 || error.status == 404,
        std::string(input) + " -> " + std::to_string(error.status));
  CHECK(!error.message.empty(), input);
  CHECK((error.status == 301) == !error.redirect.empty(), input);
}

void RequestPath(std::string_view path, Final mode) {
  const fuzz::DiskSite& site = Site();
  auto finalPath = [mode](const fs::path& file) { return FinalOf(mode, file); };
  pages::PathResult result = pages::ResolveRequestPath(site.root(), path, finalPath);
  if (result.ok()) {
    CheckServed(*result, path);
    return CheckAccepted(*result, mode, path);
  }
  CheckRefused(result.error(), path);
  if (result.error().status != 301) return;
  const std::string& location = result.error().redirect;
  CHECK(location.starts_with('/') && !location.starts_with("//") && location.ends_with('/'), path);
  for (char c : location) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("/-._~%").find(c) != std::string_view::npos;
    CHECK(safe, std::string(path) + " -> " + location);
  }
  pages::PathResult again = pages::ResolveRequestPath(site.root(), location, finalPath);
  CHECK(again.ok() || again.error().status != 301, std::string(path) + " -> " + location);
  if (!again.ok()) return;
  CheckServed(*again, location);
  CheckAccepted(*again, mode, location);
}

void IncludePath(std::string_view path, bool isVirtual, std::uint8_t from, Final mode) {
  const fuzz::DiskSite& site = Site();
  static const char* const kIncluding[] = {"root/a.asp", "root/sub/index.html", "root/sub/inner/default.htm",
                                           "root/in/index.html", "outside/default.asp"};
  fs::path including = site.base() / kIncluding[from % std::size(kIncluding)];
  auto finalPath = [mode](const fs::path& file) { return FinalOf(mode, file); };
  pages::PathResult result = pages::ResolveInclude(site.root(), including, path, isVirtual, finalPath);
  std::string detail = std::string(isVirtual ? "virtual " : "file ") + std::string(path) + " from " +
                       kIncluding[from % std::size(kIncluding)];
  if (!result.ok()) return CheckRefused(result.error(), detail);
  // Only a virtual path from the root leaves the including file's folder aside.
  CHECK((isVirtual && path.starts_with('/')) ||
            fuzz::Inside(FinalOf(mode, site.root()), FinalOf(mode, including).parent_path()),
        detail);
  CheckAccepted(*result, mode, detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t choice = input.Byte();
  const Final mode = static_cast<Final>(choice % 3);
  std::string_view path = input.Rest();
  if (path.size() > 1024) return 0;  // longer paths add nothing
  switch (choice / 3 % 3) {
    case 0:
      RequestPath(path, mode);
      break;
    case 1:
      IncludePath(path, false, static_cast<std::uint8_t>(choice / 9), mode);
      break;
    default:
      IncludePath(path, true, static_cast<std::uint8_t>(choice / 9), mode);
      break;
  }
  return 0;
}
