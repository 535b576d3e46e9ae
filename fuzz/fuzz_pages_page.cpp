// The page parser (ParsePage, MapLine): directives, code and literal blocks,
// expressions, includes and the line map, with the files read from memory and
// their final paths chosen by the input. The files stand on disk as well
// (empty), so that include paths resolve as they would on a site: a page,
// includes beside it and in a folder, a folder whose final path leads outside
// the root, a file outside the root and a link to it.
//
// Input: a byte choosing the default code page, a byte of settings (how
// final paths go; whether one include cannot be read; whether the files are
// read from disk instead, where each holds "x"), then the bytes of
// page.asp, a.inc, b.inc, dir/c.inc, dir/d.inc, inner/e.inc and
// outside/o.inc, each ended by two NUL bytes (a file not given is empty);
// deep/1.inc to deep/40.inc each include the next.
//
// Checked on a page: the script ends each line with a line break and has one
// entry of the line map per line; MapLine gives each entry and nothing past
// them; every script line maps to a real line of a file the page read, and
// its text is on that line (code as written, an expression inside its
// Response.Write, a literal block starting there); every literal block is
// written once, in order; every file read lies inside the root. On a
// refusal: the file at fault is one the page names, and the line is one it has.
#include <algorithm>
#include <optional>
#include <set>

#include "pages_fuzz.h"

namespace {

using namespace vexlo;
namespace fs = std::filesystem;

constexpr char kTarget[] = "fuzz_pages_page";

constexpr const char* kFiles[] = {"root/page.asp",  "root/a.inc",       "root/b.inc",   "root/dir/c.inc",
                                  "root/dir/d.inc", "root/inner/e.inc", "outside/o.inc"};

// Beside the files the input gives, a chain of includes deeper than a page
// may nest: deep/N.inc includes deep/N+1.inc.
constexpr int kChain = 40;

const fuzz::DiskSite& Site() {
  static const fuzz::DiskSite site = [] {
    std::vector<std::string> files(std::begin(kFiles), std::end(kFiles));
    for (int n = 1; n <= kChain; ++n) files.push_back("root/deep/" + std::to_string(n) + ".inc");
    return fuzz::DiskSite("vexlo-fuzz-page", files,
                          {{"root/o.inc", "../outside/o.inc"}, {"root/dir/up.inc", "../a.inc"}});
  }();
  return site;
}

struct Files {
  std::map<fs::path, std::string> bytes;  // by final path
  fs::path unreadable;
  bool innerLeadsOutside = false;

  fs::path Final(const fs::path& file) const {
    fs::path canonical = pages::CanonicalPath(file);
    const fuzz::DiskSite& site = Site();
    if (innerLeadsOutside && !canonical.empty() && fuzz::Inside(site.root() / "inner", canonical))
      return site.base() / "outside" / canonical.filename();
    return canonical;
  }
  bool fromDisk = false;  // the files as they stand on disk (each "x")

  Result<std::string> Read(const fs::path& file) const {
    if (file == unreadable) return Fail("unreadable");
    if (fromDisk) return pages::ReadFileFromDisk(file);
    auto it = bytes.find(file);
    if (it == bytes.end()) return Fail("not the site's");
    return it->second;
  }
};

// Offsets of the lines of text: line n (1-based) is [starts[n-1], ends[n-1]).
struct Lines {
  std::vector<std::size_t> starts, ends;
  explicit Lines(std::u16string_view text) {
    starts.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'\n' && text[i] != u'\r') continue;
      ends.push_back(i);
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      starts.push_back(i + 1);
    }
    ends.push_back(text.size());
  }
  std::size_t Count() const { return starts.size(); }
};

// How many lines the bytes have: line breaks are ASCII in every code page.
std::size_t LineCount(std::string_view bytes) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++n;
  return n;
}

// The block a generated Response.WriteBlock line writes, if it is one.
std::optional<std::size_t> WrittenBlock(std::u16string_view line, pages::Language language) {
  const bool js = language == pages::Language::kJScript;
  std::u16string_view head = js ? u"Response.WriteBlock(" : u"Response.WriteBlock ";
  if (!line.starts_with(head)) return std::nullopt;
  line.remove_prefix(head.size());
  if (js) {
    if (!line.ends_with(u");")) return std::nullopt;
    line.remove_suffix(2);
  }
  if (line.empty() || line.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char16_t c : line) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// Whether a script line's text is on its source line: as written, or inside
// the Response.Write an expression became.
bool OnLine(std::u16string_view scriptLine, std::u16string_view sourceLine, pages::Language language) {
  if (sourceLine.find(scriptLine) != std::u16string_view::npos) return true;
  const bool js = language == pages::Language::kJScript;
  std::u16string_view open = js ? u"Response.Write(" : u"Response.Write (";
  std::u16string_view close = js ? u");" : u")";
  std::u16string_view inner = scriptLine;
  bool opened = inner.starts_with(open);
  if (opened) inner.remove_prefix(open.size());
  if (opened && sourceLine.find(inner) != std::u16string_view::npos) return true;
  if (!inner.ends_with(close)) return false;
  inner.remove_suffix(close.size());
  return sourceLine.find(inner) != std::u16string_view::npos;
}

// Whether a script line's text stands at its column shift on its source
// line: as written, or its expression inside the Response.Write put around it.
bool AtColumn(std::u16string_view scriptLine, std::u16string_view sourceLine, int shift, pages::Language language) {
  auto at = [&](std::u16string_view text, long long column) {
    return column >= 0 && static_cast<std::size_t>(column) <= sourceLine.size() &&
           sourceLine.substr(static_cast<std::size_t>(column), text.size()) == text;
  };
  if (at(scriptLine, shift)) return true;
  const bool js = language == pages::Language::kJScript;
  std::u16string_view open = js ? u"Response.Write(" : u"Response.Write (";
  std::u16string_view close = js ? u");" : u")";
  // The first line of an expression has the call's opening, its last the closing.
  std::u16string_view inner = scriptLine;
  long long column = shift;
  if (inner.starts_with(open)) {
    inner.remove_prefix(open.size());
    column += static_cast<long long>(open.size());
    if (at(inner, column)) return true;
  }
  return inner.ends_with(close) && at(inner.substr(0, inner.size() - close.size()), column);
}

void CheckPage(const pages::Page& page, const Files& files, const fs::path& pageFile) {
  const fuzz::DiskSite& site = Site();
  const std::u16string& script = page.script;
  CHECK(!page.files.empty() && page.files.front() == pageFile, "the page is not its first file");
  std::map<fs::path, std::u16string> texts;
  std::map<fs::path, Lines> linesOf;
  for (std::size_t i = 0; i < page.files.size(); ++i) {
    const fs::path& f = page.files[i];
    CHECK(i == 0 || fuzz::Inside(files.Final(site.root()), f), "an include outside the root: " + fuzz::ShownPath(f));
    Result<std::string> read = files.Read(f);
    CHECK(read.ok(), "a file read that is not the site's: " + fuzz::ShownPath(f));
    const std::string& bytes = *read;
    unsigned codePage = i > 0 && bytes.starts_with("\xEF\xBB\xBF") ? 65001 : page.readCodePage;
    texts[f] = pages::DecodeText(bytes, codePage).value_or(u"");
    linesOf.try_emplace(f, texts[f]);
  }
  const std::size_t breaks = static_cast<std::size_t>(std::count(script.begin(), script.end(), u'\n'));
  // A page of one empty block is an empty script of one (empty) line.
  CHECK(breaks == page.lines.size() || (script.empty() && page.lines.size() == 1),
        "script lines " + std::to_string(breaks) + ", map entries " + std::to_string(page.lines.size()) + ": " +
            fuzz::Shown(script));
  CHECK(script.empty() || script.back() == u'\n', fuzz::Shown(script));
  for (int k : {0, -1, static_cast<int>(page.lines.size()) + 1}) {
    pages::PageSource outside = pages::MapLine(page, k);
    CHECK(outside.file == page.file && outside.line == 0, "a line past the script maps: " + std::to_string(k));
  }
  // Whether the page's own code may name blocks: then lines that look
  // generated are only looked for on their source lines.
  bool writesBlocks = false;
  for (const auto& [file, text] : texts)
    if (text.find(u"WriteBlock") != std::u16string::npos) writesBlocks = true;
  std::vector<int> written(page.blocks.size(), 0);
  std::size_t nextBlock = 0;
  const bool small = script.size() <= (1u << 16);
  std::size_t begin = 0;
  for (std::size_t k = 0; k < page.lines.size(); ++k) {
    const std::size_t end = std::min(script.find(u'\n', begin), script.size());
    const std::u16string_view line = std::u16string_view(script).substr(begin, end - begin);
    begin = end + 1;
    CHECK(page.lines[k].file < page.files.size(), "a line of a file not listed");
    const pages::PageSource source{page.files[page.lines[k].file], page.lines[k].line, page.lines[k].columnShift};
    const pages::PageSource mapped = pages::MapLine(page, static_cast<int>(k + 1));
    CHECK(mapped.file == source.file && mapped.line == source.line && mapped.columnShift == source.columnShift,
          "MapLine differs from the map");
    auto text = texts.find(source.file);
    std::string where = fuzz::ShownPath(source.file) + ":" + std::to_string(source.line) + " for script line " +
                        std::to_string(k + 1) + " \"" + fuzz::Shown(line) + "\"";
    CHECK(text != texts.end(), "a line from a file not read: " + where);
    const Lines& lines = linesOf.at(source.file);
    CHECK(source.line >= 1 && static_cast<std::size_t>(source.line) <= lines.Count(), "no such line: " + where);
    if (!small) continue;
    const std::size_t lineBegin = lines.starts[static_cast<std::size_t>(source.line) - 1];
    const std::size_t lineEnd = lines.ends[static_cast<std::size_t>(source.line) - 1];
    std::optional<std::size_t> block = WrittenBlock(line, page.language);
    if (block && *block < page.blocks.size()) {
      // The block's text starts on the line it maps to.
      const std::u16string& literal = page.blocks[*block];
      const std::size_t at = text->second.find(literal, lineBegin);
      const bool found = at != std::u16string::npos && at <= lineEnd;
      if (found || !writesBlocks) {
        CHECK(found, "block " + std::to_string(*block) + " \"" + fuzz::Shown(literal) + "\" is not at " + where);
        ++written[*block];
        if (!writesBlocks) CHECK(*block == nextBlock++, "blocks out of order at " + where);
        continue;
      }
    }
    const std::u16string_view sourceLine = std::u16string_view(text->second).substr(lineBegin, lineEnd - lineBegin);
    CHECK(OnLine(line, sourceLine, page.language),
          "the text is not on its line: " + where + " (the line: \"" + fuzz::Shown(sourceLine) + "\")");
    CHECK(AtColumn(line, sourceLine, source.columnShift, page.language),
          "the text is not at its column " + std::to_string(source.columnShift + 1) + ": " + where + " (the line: \"" +
              fuzz::Shown(sourceLine) + "\")");
  }
  if (!writesBlocks && small)
    for (std::size_t b = 0; b < written.size(); ++b)
      CHECK(written[b] == 1 && !page.blocks[b].empty(),
            "block " + std::to_string(b) + " written " + std::to_string(written[b]) + " times");
}

void CheckError(const pages::ParseError& error, const Files& files, const fs::path& pageFile) {
  CHECK(!error.message.empty(), "an error without a message");
  if (error.file == pageFile && error.line == 0) return;
  Result<std::string> read = files.Read(error.file);
  CHECK(read.ok() || error.file == pageFile,
        "an error in a file not the site's: " + fuzz::ShownPath(error.file) + ": " + error.message);
  const std::string bytes = read.value_or(std::string());
  CHECK(error.line >= 0 && static_cast<std::size_t>(error.line) <= LineCount(bytes),
        fuzz::ShownPath(error.file) + ":" + std::to_string(error.line) + ": " + error.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::DiskSite& site = Site();
  fuzz::Input input(data, size);
  const unsigned defaultCodePage = fuzz::CodePageOf(input.Byte());
  const std::uint8_t settings = input.Byte();
  Files files;
  files.innerLeadsOutside = (settings & 1) != 0;
  if ((settings & 2) != 0) files.unreadable = site.root() / "b.inc";
  files.fromDisk = (settings & 4) != 0;
  for (const char* name : kFiles)
    files.bytes[site.base() / name] = std::string(input.Until(std::string_view("\0\0", 2)));
  for (int n = 1; n <= kChain; ++n)
    files.bytes[site.root() / "deep" / (std::to_string(n) + ".inc")] =
        n == kChain ? "end" : "<!-- #include file=\"" + std::to_string(n + 1) + ".inc\" -->";
  const fs::path pageFile = site.root() / "page.asp";
  auto read = [&files](const fs::path& file) { return files.Read(file); };
  auto finalPath = [&files](const fs::path& file) { return files.Final(file); };
  Result<pages::Page, pages::ParseError> parsed =
      pages::ParsePage(site.root(), pageFile, defaultCodePage, read, finalPath);
  if (parsed.ok()) {
    CheckPage(*parsed, files, pageFile);
  } else {
    CheckError(parsed.error(), files, pageFile);
  }
  return 0;
}
