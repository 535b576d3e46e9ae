/*
 * Exercises the mapping of request paths, include paths and virtual path specs to files under a
 * site root, along with the refusals. The fixture builds a real tree with symbolic links, and the
 * table tests run their rows through ResolveRequestPath or ResolveInclude and compare a status,
 * with StatusOf folding success into 200. Where a test needs an answer the disk would not give, it
 * passes its own FinalPath function in place of CanonicalPath. The PathKinds and MapVirtualPath
 * tests work on plain strings and use no site folder.
 */
#include <gtest/gtest.h>

#include "site.h"
#include "vexlo/pages/pages.h"
#include "vexlo/values/utf8.h"

namespace vexlo::test {
namespace {

using namespace vexlo::pages;

namespace fs = std::filesystem;

// The status a path is answered with: 200 for a file, else the refusal's.
int StatusOf(const PathResult& result) { return result.ok() ? 200 : result.error().status; }
// Why a path is refused; empty for a file.
std::string WhyOf(const PathResult& result) { return result.ok() ? std::string() : result.error().message; }

// gtest constructs a new fixture object for each test, so files a test adds through site_ are not
// part of the tree another test sees.
class PathsTest : public ::testing::Test {
 protected:
  // The tables below depend on this tree: a row expecting 404 for a hidden name proves something
  // because the file really exists here. The filesystem calls are the throwing overloads, so where
  // links cannot be created the tests fail in SetUp instead of passing without them.
  void SetUp() override {
    site_.Write("page.asp", "<% %>");
    site_.Write("static.txt", "text");
    // Gives "/dir/" a default page. The root gets none, which is why "/" is expected to answer
    // 403.
    site_.Write("dir/default.asp", "");
    site_.Write("dir/x.inc", "");
    site_.Write("inc/a.inc", "");
    // The name is spelled as UTF-8 bytes, matching the escapes %E4%B8%AD%E6%96%87 in the request
    // table.
    site_.Write("\xE4\xB8\xAD\xE6\x96\x87.txt", "");
    site_.Write("sub dir/x.txt", "");
    // Starts with the device name CON but is an ordinary name: the device rule must compare the
    // whole part before the first dot, not a prefix.
    site_.Write("console.txt", "");
    site_.Write("v.mp4", "");
    // These exist on disk, so their 404 comes from the name or type rules and not from a missing
    // file. The two pages inside App_Data and the one in .hidden have extensions that would
    // otherwise be answered, which shows that the folder's name alone is enough to refuse.
    for (const char* never : {".git/config", ".env", "App_Data/db.txt", "web.config", "guestbook.asp~", "conn.asp.old",
                              "app.asp.bak", ".guestbook.asp.swp", "conn.asp.txt", "db.mdb", "noext", "global.asa",
                              ".hidden/page.asp", "App_Data/page.asp", "App_Data/default.htm"})
      site_.Write(never, "");
    // The link's own name is harmless and has a known type; only its target is hidden. It is
    // refused only if the name rules are applied again after links are followed.
    fs::create_symlink(site_.root() / ".env", site_.root() / "env.txt");
    fs::create_directories(site_.root() / "empty");
    // Written with WriteAt on base(), since Write would put it under the root.
    TempSite::WriteAt(site_.base(), "outside/secret.txt", "secret");
    // One link stands for a folder in the middle of a path and the next for the file itself, so
    // both positions are tried for leaving the root.
    fs::create_directory_symlink(site_.base() / "outside", site_.root() / "link");
    fs::create_symlink(site_.base() / "outside" / "secret.txt", site_.root() / "filelink.txt");
    // The counterpart to the links above: it stays inside and leads to a servable file, so links
    // as such are not refused.
    fs::create_symlink(site_.root() / "static.txt", site_.root() / "inlink.txt");
  }

  TempSite site_;
};

struct RequestCase {
  const char* url;
  int status;
  const char* file;  // under the root, with 200
};

// In this table 400 means the text is not acceptable as a path whatever is on disk, 404 means
// missing, hidden or of no known type, and 403 means a folder without a default page or a target
// outside the root. "/CON" gives 400 while "/com" gives 404, so the device check is decided by the
// name before any look-up result.
TEST_F(PathsTest, RequestPaths) {
  // Some escapes need decoding by hand. "%%32%65" would become "%2e" after one pass and "." after
  // two, so it must fail on the first "%". C0 AE and E0 80 AE are overlong forms of ".", ED A0 80
  // is the surrogate U+D800, and F4 90 80 80 is U+110000, one past the last code point. C2 B9 is a
  // superscript one, which Windows accepts as the digit in a COM device name.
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
      {"/v.mp4", 200, "v.mp4"},
      // Never sent: configuration, data, editors' backups, sources, unknown types.
      {"/.git/config", 404, nullptr},
      {"/.env", 404, nullptr},
      {"/%2egit/config", 404, nullptr},
      {"/App_Data/db.txt", 404, nullptr},
      {"/app_data/db.txt", 404, nullptr},
      {"/App_Data/page.asp", 404, nullptr},
      {"/App_Data/", 404, nullptr},
      {"/App_Data", 404, nullptr},  // not even a redirect to the folder
      {"/.git", 404, nullptr},
      {"/.hidden/page.asp", 404, nullptr},
      {"/web.config", 404, nullptr},
      {"/WEB.CONFIG", 404, nullptr},
      {"/guestbook.asp~", 404, nullptr},
      {"/guestbook.asp%7E", 404, nullptr},
      {"/.guestbook.asp.swp", 404, nullptr},
      {"/conn.asp.old", 404, nullptr},
      {"/app.asp.bak", 404, nullptr},
      {"/conn.asp.txt", 404, nullptr},
      {"/db.mdb", 404, nullptr},
      {"/noext", 404, nullptr},
      {"/global.asa", 404, nullptr},
      {"/inc/a.inc", 404, nullptr},
      {"/env.txt", 404, nullptr},  // a link inside the root to a hidden file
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
    EXPECT_EQ(StatusOf(result), c.status) << c.url << ": " << WhyOf(result);
    // Not the same check as the one above: StatusOf would also give 200 for an error that carried
    // that status.
    EXPECT_EQ(result.ok(), c.status == 200) << c.url;
    if (c.file != nullptr) {
      // An assertion, not an expectation, because the next line reads the value; a failing row
      // therefore ends the whole test.
      ASSERT_TRUE(result.ok()) << c.url;
      // Both sides are canonical, so the comparison holds even if the temporary folder is reached
      // through a link, and "/inlink.txt" must report static.txt, its target. The char8_t cast
      // makes the path read the bytes as UTF-8 on every platform.
      EXPECT_EQ(result->file, fs::canonical(site_.root() / fs::path(reinterpret_cast<const char8_t*>(c.file))))
          << c.url;
    } else {
      EXPECT_FALSE(WhyOf(result).empty()) << c.url;
      // For the request's log line, which shows the path already: no name of it.
      const std::string& reason = result.error().reason;
      EXPECT_FALSE(reason.empty()) << c.url;
      // A double quote is taken as the sign that a name was quoted into the reason.
      EXPECT_EQ(reason.find('"'), std::string::npos) << c.url << ": " << reason;
    }
  }
}

TEST_F(PathsTest, EveryTruncationIsAnswered) {
  // Escapes and characters cut anywhere: a status every time, and a file only
  // inside the root.
  const std::string full = "/%E4%B8%AD%E6%96%87.txt/%2e%2E/%C0%AE/con.txt%00";
  // Resolved files are canonical, so the prefix they are compared with must be too.
  const fs::path root = fs::canonical(site_.root());
  // The bounds take in both ends: 0 gives the empty path and full.size() the whole text. Cut 5
  // leaves "/%E4%", a broken escape, cut 7 leaves "/%E4%B8", a broken character, and cut 23 leaves
  // the complete name of an existing file.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    PathResult result = ResolveRequestPath(site_.root(), full.substr(0, cut));
    EXPECT_NE(StatusOf(result), 0) << cut;
    if (result.ok()) {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(result->file.string().rfind(root.string(), 0), 0u) << cut;
    }
  }
}

TEST_F(PathsTest, FolderWithoutSlashIsRedirected) {
  site_.Write("a b/default.asp", "");
  // The folder exists but the path lacks its final slash; without the redirect, relative links in
  // the default page would resolve against the parent folder.
  PathResult result = ResolveRequestPath(site_.root(), "/a%20b");
  ASSERT_EQ(StatusOf(result), 301);
  // The redirect is a URL again, so the space decoded during resolution must be back as %20.
  EXPECT_EQ(result.error().redirect, "/a%20b/");
  // Empty segments collapse, so the redirect cannot name another host.
  result = ResolveRequestPath(site_.root(), "//dir");
  ASSERT_EQ(StatusOf(result), 301);
  EXPECT_EQ(result.error().redirect, "/dir/");
}

TEST_F(PathsTest, StaticFilesCarryTheirType) {
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/static.txt")->contentType, "text/plain");
  // A page is answered although its type is empty, whereas for "/noext" an empty type means 404.
  // Callers cannot treat an empty type as a refusal.
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/page.asp")->contentType, "");
  site_.Write("clip.dat", "");
  StaticTypes types = StaticTypes::Builtin();
  // Changes this table object only; the next call still uses the default types and refuses the
  // same file.
  ASSERT_TRUE(types.Set("dat", "application/x-data").ok());
  EXPECT_EQ(StatusOf(ResolveRequestPath(site_.root(), "/clip.dat")), 404);
  // The types parameter follows the final-path one, so CanonicalPath has to be named here to reach
  // it.
  PathResult result = ResolveRequestPath(site_.root(), "/clip.dat", CanonicalPath, types);
  ASSERT_EQ(StatusOf(result), 200);
  EXPECT_EQ(result->contentType, "application/x-data");
}

TEST_F(PathsTest, HiddenNamesAreJudgedOnTheFinalPathToo) {
  // A short 8.3 name (or any other spelling) the file system maps to a
  // hidden folder is refused by the name the file finally has.
  site_.Write("APPDAT~1/db.txt", "");
  // Imitates a file system that maps the short name to the real folder: root/APPDAT~1/db.txt comes
  // back as root/App_Data/db.txt.
  FinalPath finalPath = [&](const fs::path& file) {
    fs::path canonical = CanonicalPath(file);
    if (canonical.parent_path().filename() == "APPDAT~1") return site_.root() / "App_Data" / canonical.filename();
    return canonical;
  };
  // The control: with the ordinary final path the short name is just a folder name and the file is
  // served, so the 404 below is due to the mapping alone.
  EXPECT_EQ(StatusOf(ResolveRequestPath(site_.root(), "/APPDAT~1/db.txt")), 200);
  EXPECT_EQ(StatusOf(ResolveRequestPath(site_.root(), "/APPDAT~1/db.txt", finalPath)), 404);
}

TEST_F(PathsTest, VirtualPathIsTheDecodedPath) {
  // The escape is decoded and the doubled slash collapsed.
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/sub%20dir//x.txt")->virtualPath, "/sub dir/x.txt");
  // The virtual path names the default page that was chosen, not the folder asked for.
  EXPECT_EQ(ResolveRequestPath(site_.root(), "/dir/")->virtualPath, "/dir/default.asp");
}

struct IncludeCase {
  const char* includePath;
  // Decides whether a leading slash is allowed: "/inc/a.inc" is found from the root when true and
  // refused with 403 when false. A path without the slash starts at the including file's folder
  // either way.
  bool isVirtual;
  int status;
  const char* file;
};

TEST_F(PathsTest, IncludePaths) {
  // Relative includes start from this file's folder, so "x.inc" means dir/x.inc.
  const fs::path including = site_.root() / "dir" / "default.asp";
  // The rules differ from those for requests. An include path is not URL-decoded, so
  // "%2e%2e/inc/a.inc" is a literal name that does not exist and gives 404. A ".." step gives 403
  // here, not 400, even where the target would lie inside the root. An .inc file, which a request
  // cannot fetch, is a valid result.
  const IncludeCase cases[] = {
      {"x.inc", false, 200, "dir/x.inc"},
      {"x.inc", true, 200, "dir/x.inc"},
      {"/inc/a.inc", true, 200, "inc/a.inc"},
      {"../inc/a.inc", false, 403, nullptr},
      {"../inc/a.inc", true, 403, nullptr},
      {"/../outside/secret.txt", true, 403, nullptr},
      {"/inc/a.inc", false, 403, nullptr},
      {"/link/secret.txt", true, 403, nullptr},
      {"/dir", true, 403, nullptr},
      {"missing.inc", false, 404, nullptr},
      {"C:/x.inc", false, 400, nullptr},
      {"..\\inc\\a.inc", false, 400, nullptr},
      {"x.inc::$DATA", false, 400, nullptr},
      {"x.inc.", false, 400, nullptr},
      {"nul.inc", false, 400, nullptr},
      {"", false, 400, nullptr},
      {"x.inc ", false, 400, nullptr},
      {"../../outside/secret.txt", false, 403, nullptr},
      {"%2e%2e/inc/a.inc", false, 404, nullptr},
      {"CON", true, 400, nullptr},
      {"/inc/a.inc:x", true, 400, nullptr},
      {"\\\\server\\share\\x.inc", false, 400, nullptr},
  };
  for (const IncludeCase& c : cases) {
    PathResult result = ResolveInclude(site_.root(), including, c.includePath, c.isVirtual);
    // The mode is printed because "x.inc" and "../inc/a.inc" each occur once per mode.
    EXPECT_EQ(StatusOf(result), c.status) << c.includePath << (c.isVirtual ? " (virtual): " : ": ") << WhyOf(result);
    if (c.file != nullptr) {
      ASSERT_TRUE(result.ok()) << c.includePath;
      EXPECT_EQ(result->file, fs::canonical(site_.root() / c.file)) << c.includePath;
    }
  }
}

TEST_F(PathsTest, ConfinementIsJudgedOnTheFinalPath) {
  // Where the platform sees a link std::filesystem does not, its final path
  // decides: here "static.txt" is finally a file outside the root.
  site_.Write("dir/y.inc", "");
  const fs::path outside = site_.base() / "outside" / "secret.txt";
  // Replaces the result for two file names and passes the others through, so the calls on page.asp
  // and x.inc serve as controls.
  FinalPath finalPath = [&](const fs::path& file) {
    fs::path canonical = CanonicalPath(file);
    if (canonical.filename() == "static.txt" || canonical.filename() == "y.inc") return outside;
    return canonical;
  };
  EXPECT_EQ(StatusOf(ResolveRequestPath(site_.root(), "/static.txt", finalPath)), 403);
  EXPECT_EQ(StatusOf(ResolveRequestPath(site_.root(), "/page.asp", finalPath)), 200);
  const fs::path including = site_.root() / "dir" / "default.asp";
  EXPECT_EQ(StatusOf(ResolveInclude(site_.root(), including, "y.inc", false, finalPath)), 403);
  EXPECT_EQ(StatusOf(ResolveInclude(site_.root(), including, "x.inc", false, finalPath)), 200);

  // An empty final path stands for a file that cannot be opened. It must count as a refusal, with
  // 404 for a request and 403 for an include.
  FinalPath unopenable = [](const fs::path&) { return fs::path(); };
  EXPECT_EQ(StatusOf(ResolveRequestPath(site_.root(), "/page.asp", unopenable)), 404);
  EXPECT_EQ(StatusOf(ResolveInclude(site_.root(), including, "x.inc", false, unopenable)), 403);
}

TEST(PathKinds, SourceFilesAndContentTypes) {
  for (const char* name : {"a.asp", "A.ASP", "x.Inc", "global.asa", "dir.asp/x.inc"})
    EXPECT_TRUE(IsSourceFile(name)) << name;
  // The last extension decides, and it must match in full: "a.aspx" is not "asp", and "asp"
  // without a dot has no extension. "a.asp.txt" is no source file here, but IsHiddenPath refuses
  // names of that form.
  for (const char* name : {"a.aspx", "a.asp.txt", "asp", "a.html", ""}) EXPECT_FALSE(IsSourceFile(name)) << name;
  struct Row {
    const char* file;
    std::string_view type;
  };
  // Only known types are sent: an empty type is a file never sent.
  const Row rows[] = {
      {"a.html", "text/html"}, {"A.HTM", "text/html"}, {"s.css", "text/css"}, {"x.js", "text/javascript"},
      {"p.PNG", "image/png"},  {"v.mp4", "video/mp4"}, {"noext", ""},         {"a.exe", ""},
      {"db.mdb", ""},          {"web.config", ""},     {"a.asp", ""},         {"a.inc", ""}};
  for (const Row& row : rows) EXPECT_EQ(ContentTypeFor(row.file), row.type) << row.file;
}

TEST(PathKinds, ConfiguredTypes) {
  StaticTypes types = StaticTypes::Builtin();
  EXPECT_TRUE(types.Set("dat", "application/x-data").ok());
  // The leading dot and the letter case are ignored, and the entry replaces the built-in
  // video/mp4.
  EXPECT_TRUE(types.Set(".MP4", "video/x-other").ok());
  EXPECT_EQ(ContentTypeFor("a.DAT", types), "application/x-data");
  EXPECT_EQ(ContentTypeFor("a.mp4", types), "video/x-other");
  EXPECT_EQ(ContentTypeFor("a.dat"), "");  // the built-in table is unchanged
  struct Row {
    const char* extension;
    const char* type;
  };
  // Three groups are refused: extensions that are empty or contain a dot or slash inside,
  // extensions of sources and backups that must stay unsendable whatever the configuration says,
  // and types without text on both sides of the slash. The last row holds a line break, which
  // would start a new header line in a response.
  const Row refused[] = {{"", "a/b"},           {".", "a/b"},          {"a.b", "a/b"},        {"a/b", "a/b"},
                         {"asp", "text/plain"}, {"INC", "text/plain"}, {"asa", "text/plain"}, {"bak", "text/plain"},
                         {"swp", "text/plain"}, {"x", "text"},         {"x", "/b"},           {"x", "a/"},
                         {"x", "a/b\r\nX: y"}};
  for (const Row& row : refused) EXPECT_FALSE(types.Set(row.extension, row.type).ok()) << row.extension;
}

TEST(PathKinds, HiddenPaths) {
  // A hidden segment counts at any depth, in any letter case. A source extension followed by
  // another one also hides a file, so "lib.inc.1" is refused though "1" is no known backup
  // extension.
  for (const char* path :
       {".git/config", ".env", "a/.htaccess", ".guestbook.asp.swp", "App_Data/db.mdb", "app_data/x.txt", "x/APP_DATA",
        "web.config", "sub/Web.Config", "guestbook.asp~", "conn.asp.old", "app.asp.bak", "a.ASP.BAK", "x.txt.orig",
        "x.css.swp", "conn.asp.txt", "lib.inc.1", "global.asa.html", "page.asp.save"})
    EXPECT_TRUE(IsHiddenPath(path)) << path;
  // Near misses that must stay visible: a longer folder name, web.config as part of a name, a
  // source extension on a folder, a tilde in the middle, and "bak" or "old" without a dot.
  for (const char* path : {"", "a/b.txt", "page.asp", "App_Data2/x.txt", "my.web.config.txt", "dir.asp/x.txt",
                           "a~b.txt", "bak", "old/x.txt", "x.aspx.txt"})
    EXPECT_FALSE(IsHiddenPath(path)) << path;
}

TEST(MapVirtualPath, PathsUnderTheRoot) {
  struct Row {
    // A view with its own length, so that the row with an embedded NUL is not cut short at it.
    std::u16string_view spec;
    // Empty text is a valid answer, the root itself, so a refusal needs the null pointer.
    const char16_t* relative;  // null: refused
  };
  // The rows are relative to /dir/page.asp, so the starting folder is "dir". "../a.txt" removes it
  // and leaves "a.txt"; "../.." has nothing left to remove at its second step and is refused.
  // Backslashes count as separators here, unlike in request paths, and results use "/" with no
  // leading slash.
  const Row rows[] = {
      {u"/", u""},
      {u"", u"dir"},
      {u".", u"dir"},
      {u"/sub/x.asp", u"sub/x.asp"},
      {u"\\sub\\x.asp", u"sub/x.asp"},
      {u"x/y.txt", u"dir/x/y.txt"},
      {u"../a.txt", u"a.txt"},
      {u"../..", nullptr},
      {u"/../a", nullptr},
      {u"c:/x", nullptr},
      {u"x.txt::$DATA", nullptr},
      {std::u16string_view(u"a\0b", 3), nullptr},
      {u"a\x01b", nullptr},
      {u"con", nullptr},
      {u"/NUL.txt", nullptr},
      {u"x/com1", nullptr},
      {u"LPT1.log", nullptr},
      {u"aux .txt", nullptr},
      {u"CONOUT$", nullptr},
      {u"console.txt", u"dir/console.txt"},
      {u"com10", u"dir/com10"},
  };
  for (const Row& row : rows) {
    std::u16string_view spec = row.spec;
    Result<std::u16string> mapped = MapVirtualPath("/dir/page.asp", spec);
    if (row.relative == nullptr) {
      EXPECT_FALSE(mapped.ok()) << ToUtf8(spec);
    } else {
      ASSERT_TRUE(mapped.ok()) << ToUtf8(spec) << ": " << mapped.error();
      EXPECT_EQ(*mapped, row.relative) << ToUtf8(spec);
    }
  }
}

}  // namespace
}  // namespace vexlo::test
