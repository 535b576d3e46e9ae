#include <gtest/gtest.h>

#include "site.h"
#include "vexlo/pages/pages.h"

namespace vexlo::test {
namespace {

using namespace vexlo::pages;

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Write("page.asp", "<% %>");
    site_.Write("static.txt", "text");
    site_.Write("dir/default.asp", "");
    site_.Write("dir/x.inc", "");
    site_.Write("inc/a.inc", "");
    site_.Write("\xE4\xB8\xAD\xE6\x96\x87.txt", "");
    site_.Write("sub dir/x.txt", "");
    site_.Write("console.txt", "");
    fs::create_directories(site_.root() / "empty");
    TempSite::WriteAt(site_.base(), "outside/secret.txt", "secret");
    fs::create_directory_symlink(site_.base() / "outside", site_.root() / "link");
    fs::create_symlink(site_.base() / "outside" / "secret.txt", site_.root() / "filelink.txt");
    fs::create_symlink(site_.root() / "static.txt", site_.root() / "inlink.txt");
  }

  TempSite site_;
};

struct RequestCase {
  const char* url;
  int status;
  const char* file;  // under the root, with 200
};

TEST_F(PathsTest, RequestPaths) {
  const RequestCase cases[] = {
      {"/page.asp", 200, "page.asp"},
      {"/static.txt", 200, "static.txt"},
      {"//static.txt", 200, "static.txt"},
      {"/dir/", 200, "dir/default.asp"},
      {"/", 403, nullptr},  // no default page at the top
      {"/empty/", 403, nullptr},
      {"/missing.asp", 404, nullptr},
      {"/console.txt", 200, "console.txt"},
      {"/COM10", 404, nullptr},
      {"/com", 404, nullptr},
      {"/%E4%B8%AD%E6%96%87.txt", 200, "\xE4\xB8\xAD\xE6\x96\x87.txt"},
      {"/sub%20dir/x.txt", 200, "sub dir/x.txt"},
      {"/inlink.txt", 200, "static.txt"},
      // Outside the root, plainly or through links.
      {"/../outside/secret.txt", 400, nullptr},
      {"/dir/../page.asp", 400, nullptr},
      {"/./page.asp", 400, nullptr},
      {"/%2e%2e/outside/secret.txt", 400, nullptr},
      {"/%2E%2e/outside/secret.txt", 400, nullptr},
      {"/.%2e/outside/secret.txt", 400, nullptr},
      {"/link/secret.txt", 403, nullptr},
      {"/filelink.txt", 403, nullptr},
      // Separators in disguise.
      {"/dir%2fdefault.asp", 400, nullptr},
      {"/dir%2Fdefault.asp", 400, nullptr},
      {"/dir%5cdefault.asp", 400, nullptr},
      {"/dir\\default.asp", 400, nullptr},
      {"/..\\outside\\secret.txt", 400, nullptr},
      // Drives and data streams.
      {"/C:/windows/win.ini", 400, nullptr},
      {"/c:%5cwindows", 400, nullptr},
      {"/page.asp::$DATA", 400, nullptr},
      {"/page.asp%3A%3A$DATA", 400, nullptr},
      {"/page.asp:stream", 400, nullptr},
      // Names Windows would read as another file.
      {"/page.asp.", 400, nullptr},
      {"/page.asp%2e", 400, nullptr},
      {"/page.asp%20", 400, nullptr},
      {"/page.asp.%20.", 400, nullptr},
      {"/dir./default.asp", 400, nullptr},
      // Devices, with and without extensions, in any case.
      {"/CON", 400, nullptr},
      {"/con.txt", 400, nullptr},
      {"/NUL.asp", 400, nullptr},
      {"/aux", 400, nullptr},
      {"/prn.html", 400, nullptr},
      {"/COM1", 400, nullptr},
      {"/com9.txt", 400, nullptr},
      {"/LPT1", 400, nullptr},
      {"/lpt9.x.y", 400, nullptr},
      {"/dir/nul", 400, nullptr},
      {"/CON%20.txt", 400, nullptr},
      {"/COM%C2%B9", 400, nullptr},
      {"/conin$", 400, nullptr},
      {"/CONOUT$.log", 400, nullptr},
      // NUL bytes and other control characters.
      {"/page.asp%00", 400, nullptr},
      {"/page%00.asp", 400, nullptr},
      {"/page%01.asp", 400, nullptr},
      {"/a%7Cb", 400, nullptr},
      {"/a*b", 400, nullptr},
      // Broken and overlong escapes, and text that is not UTF-8.
      {"/%", 400, nullptr},
      {"/%4", 400, nullptr},
      {"/%zz", 400, nullptr},
      {"/%%32%65", 400, nullptr},
      {"/%u002e%u002e/outside", 400, nullptr},
      {"/%C0%AE%C0%AE/outside/secret.txt", 400, nullptr},
      {"/%E0%80%AE", 400, nullptr},
      {"/%ED%A0%80", 400, nullptr},
      {"/%FF", 400, nullptr},
      {"/%F4%90%80%80", 400, nullptr},
      // Not a path from the root.
      {"page.asp", 400, nullptr},
      {"", 400, nullptr},
  };
  for (const RequestCase& c : cases) {
    PathResult result = ResolveRequestPath(site_.root(), c.url);
    EXPECT_EQ(result.status, c.status) << c.url << ": " << result.error;
    EXPECT_EQ(result.ok, c.status == 200) << c.url;
    if (c.file != nullptr) {
      EXPECT_EQ(result.file, fs::canonical(site_.root() / fs::path(reinterpret_cast<const char8_t*>(c.file)))) << c.url;
    } else {
      EXPECT_TRUE(result.file.empty()) << c.url;
      EXPECT_FALSE(result.error.empty()) << c.url;
    }
  }
}

TEST_F(PathsTest, EveryTruncationIsAnswered) {
  // Escapes and characters cut anywhere: a status every time, and a file only
  // inside the root.
  const std::string full = "/%E4%B8%AD%E6%96%87.txt/%2e%2E/%C0%AE/con.txt%00";
  const fs::path root = fs::canonical(site_.root());
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    PathResult result = ResolveRequestPath(site_.root(), full.substr(0, cut));
    EXPECT_NE(result.status, 0) << cut;
    if (result.ok) {
      EXPECT_EQ(result.file.string().rfind(root.string(), 0), 0u) << cut;
    }
  }
}

TEST_F(PathsTest, FolderWithoutSlashIsRedirected) {
  site_.Write("a b/default.asp", "");
  PathResult result = ResolveRequestPath(site_.root(), "/a%20b");
  EXPECT_EQ(result.status, 301);
  EXPECT_EQ(result.redirect, "/a%20b/");
  // Empty segments collapse, so the redirect cannot name another host.
  result = ResolveRequestPath(site_.root(), "//dir");
  EXPECT_EQ(result.status, 301);
  EXPECT_EQ(result.redirect, "/dir/");
}

TEST_F(PathsTest, VirtualPathIsTheDecodedPath) {
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/sub%20dir//x.txt").virtual_path, "/sub dir/x.txt");
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/dir/").virtual_path, "/dir/default.asp");
}

struct IncludeCase {
  const char* include_path;
  bool is_virtual;
  int status;
  const char* file;
};

TEST_F(PathsTest, IncludePaths) {
  const fs::path including = site_.root() / "dir" / "default.asp";
  const IncludeCase cases[] = {
      {"x.inc", false, 200, "dir/x.inc"},     {"x.inc", true, 200, "dir/x.inc"},
      {"/inc/a.inc", true, 200, "inc/a.inc"}, {"../inc/a.inc", false, 403, nullptr},
      {"../inc/a.inc", true, 403, nullptr},   {"/../outside/secret.txt", true, 403, nullptr},
      {"/inc/a.inc", false, 403, nullptr},    {"/link/secret.txt", true, 403, nullptr},
      {"/dir", true, 403, nullptr},           {"missing.inc", false, 404, nullptr},
      {"C:/x.inc", false, 400, nullptr},      {"..\\inc\\a.inc", false, 400, nullptr},
      {"x.inc::$DATA", false, 400, nullptr},  {"x.inc.", false, 400, nullptr},
      {"nul.inc", false, 400, nullptr},       {"", false, 400, nullptr},
  };
  for (const IncludeCase& c : cases) {
    PathResult result = ResolveInclude(site_.root(), including, c.include_path, c.is_virtual);
    EXPECT_EQ(result.status, c.status) << c.include_path << (c.is_virtual ? " (virtual): " : ": ") << result.error;
    if (c.file != nullptr) {
      EXPECT_EQ(result.file, fs::canonical(site_.root() / c.file)) << c.include_path;
    }
  }
}

TEST_F(PathsTest, ConfinementIsJudgedOnTheFinalPath) {
  // Where the platform sees a link std::filesystem does not, its final path
  // decides: here "static.txt" is finally a file outside the root.
  site_.Write("dir/y.inc", "");
  const fs::path outside = site_.base() / "outside" / "secret.txt";
  FinalPath final_path = [&](const fs::path& file) {
    fs::path canonical = CanonicalPath(file);
    if (canonical.filename() == "static.txt" || canonical.filename() == "y.inc") return outside;
    return canonical;
  };
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/static.txt", final_path).status, 403);
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/page.asp", final_path).status, 200);
  const fs::path including = site_.root() / "dir" / "default.asp";
  EXPECT_EQ(ResolveInclude(site_.root(), including, "y.inc", false, final_path).status, 403);
  EXPECT_EQ(ResolveInclude(site_.root(), including, "x.inc", false, final_path).status, 200);

  FinalPath unopenable = [](const fs::path&) { return fs::path(); };
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/page.asp", unopenable).status, 404);
  EXPECT_EQ(ResolveInclude(site_.root(), including, "x.inc", false, unopenable).status, 403);
}

TEST(PathKinds, SourceFilesAndContentTypes) {
  for (const char* name : {"a.asp", "A.ASP", "x.Inc", "global.asa", "dir.asp/x.inc"})
    EXPECT_TRUE(IsSourceFile(name)) << name;
  for (const char* name : {"a.aspx", "a.asp.txt", "asp", "a.html", ""}) EXPECT_FALSE(IsSourceFile(name)) << name;
  struct Row {
    const char* file;
    std::string_view type;
  };
  const Row rows[] = {{"a.html", "text/html"},
                      {"A.HTM", "text/html"},
                      {"s.css", "text/css"},
                      {"x.js", "text/javascript"},
                      {"p.PNG", "image/png"},
                      {"noext", "application/octet-stream"},
                      {"a.exe", "application/octet-stream"}};
  for (const Row& row : rows) EXPECT_EQ(ContentTypeFor(row.file), row.type) << row.file;
}

}  // namespace
}  // namespace vexlo::test
