// A page checked: read as the host reads it, its script's rules run, the
// code page of each of its files judged, every place mapped back to the file
// and line (and column) it came from, and what its comments silence left out.
#include "vexlo/pagecheck/check.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <tuple>

#include "rules.h"
#include "structure.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::pagecheck {
namespace fs = std::filesystem;
namespace {

// RuleIds and IsRuleId both read this table, so an ID added here is listed and accepted at once,
// in this order. "page" is given both by CheckPage, for a page that cannot be parsed, and by
// CheckParsedPage, for a block left open.
constexpr std::string_view kIds[] = {
    "lost-write-back", "jscript-write-back", "double-encode",  "guard-on-get",   "guard-after-output",  "code-page",
    "object-in-state", "unbound-object",     "unknown-member", "argument-count", "encode-in-attribute", "page"};

// Only the last part of the path, as UTF-8 bytes, to keep messages short; the finding itself
// carries the full path.
std::string Shown(const fs::path& file) {
  std::u8string text = file.filename().generic_u8string();
  return std::string(text.begin(), text.end());
}

// The offset of the first byte that does not begin a well-formed UTF-8
// character, or npos.
std::size_t FirstInvalidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // The first byte alone settles the length. Continuation bytes, 0xC0, 0xC1 and anything above
    // 0xF4 can start no character and give 0.
    std::size_t length = b < 0x80                 ? 1
                         : b >= 0xC2 && b <= 0xDF ? 2
                         : b >= 0xE0 && b <= 0xEF ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4
                                                  : 0;
    // A character cut off by the end of the text counts as invalid at its first byte: "a" followed
    // by a lone 0xC3 returns 1, since 1 + 2 exceeds the size of 2.
    if (length == 0 || i + length > bytes.size()) return i;
    if (!pages::IsValidUtf8(bytes.substr(i, length))) return i;
    i += length;
  }
  return std::string_view::npos;
}

// The line and column (1-based, counting characters as UTF-8 reads them)
// of a byte.
std::pair<int, int> PlaceOfByte(std::string_view bytes, std::size_t offset) {
  int line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\n' || (b == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (b != '\r' && (b & 0xC0) != 0x80) {
      // Continuation bytes add nothing, and a four-byte character adds 2 because it takes two
      // UTF-16 units, the unit Finding::column is counted in.
      column += b >= 0xF0 ? 2 : 1;
    }
  }
  return {line, column};
}

void CodePages(const pages::Page& page, std::vector<Finding>& out) {
  std::vector<fs::path> seen;
  for (const fs::path& file : page.files) {
    // A file that page.files lists more than once is judged once.
    if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
    seen.push_back(file);
    Result<std::string> read = pages::ReadFileFromDisk(file);
    if (!read.ok()) continue;
    const std::string& bytes = *read;
    const bool bom = bytes.starts_with("\xEF\xBB\xBF");
    // A file that starts with a UTF-8 byte-order mark gets no finding, whatever code page the page
    // names.
    if (bom) continue;
    // Code page 0 stands for a page without a directive; the empty text then picks the other
    // message below.
    const std::string named = page.codePage == 0 ? "" : std::to_string(page.codePage);
    if (page.readCodePage == 65001) {
      std::size_t bad = FirstInvalidUtf8(bytes);
      if (bad == std::string_view::npos) continue;
      auto [line, column] = PlaceOfByte(bytes, bad);
      out.push_back(
          Finding{file, line, column, "code-page",
                  std::string(page.codePage == 65001 ? "the page says CODEPAGE=65001"
                                                     : "the page is read as UTF-8 (it starts with a byte-order mark)") +
                      ", but this file is not valid UTF-8: its text reads as replacement characters",
                  "save the file as UTF-8, or give the page the code page it is written in"});
      continue;
    }
    // Here the page is read in some other code page. The page library has already listed the files
    // that look like UTF-8, so only those are reported.
    if (std::find(page.utf8Lookalikes.begin(), page.utf8Lookalikes.end(), file) == page.utf8Lookalikes.end()) continue;
    // The place given is the first byte outside ASCII, where the garbling starts to show.
    std::size_t first = 0;
    while (first < bytes.size() && static_cast<unsigned char>(bytes[first]) < 0x80) ++first;
    auto [line, column] = PlaceOfByte(bytes, first);
    std::string cp = std::to_string(page.readCodePage);
    out.push_back(Finding{file, line, column, "code-page",
                          named.empty() ? "the page has no code page directive, so it is read in code page " + cp +
                                              ", but this file is UTF-8: its text is garbled and ChkLen counts it wrong"
                                        : "the page says CODEPAGE=" + named +
                                              ", but this file is UTF-8, not text in that code page: its text is "
                                              "garbled and ChkLen counts it wrong",
                          "give the page CODEPAGE=65001 in its directive (or save the file with a byte-order mark)"});
  }
}

// What the comments silence: (file, line, rule).
using Silenced = std::vector<std::tuple<fs::path, int, std::string>>;

Silenced Silences(const pages::Page& page, const detail::Structure& s) {
  Silenced out;
  for (const Token& c : s.comments) {
    std::u16string_view text = c.text;
    if (!text.empty() && text[0] == u'\'') {
      text.remove_prefix(1);
    } else if (text.size() >= 3 && EqualsIgnoringAsciiCase(text.substr(0, 3), u"Rem")) {
      text.remove_prefix(3);
    } else if (text.starts_with(u"//")) {
      text.remove_prefix(2);
    } else {
      continue;
    }
    auto trim = [&] {
      while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    };
    trim();
    constexpr std::u16string_view kMark = u"vexlo-check:";
    if (text.size() < kMark.size() || !EqualsIgnoringAsciiCase(text.substr(0, kMark.size()), kMark)) continue;
    text.remove_prefix(kMark.size());
    trim();
    if (text.size() < 6 || !EqualsIgnoringAsciiCase(text.substr(0, 6), u"ignore")) continue;
    text.remove_prefix(6);
    // The comment's line is mapped to its file just as the findings' lines are, so that
    // CheckParsedPage can compare the two directly. A comment therefore silences only its own
    // line.
    pages::PageSource where = pages::MapLine(page, c.line);
    // Each pass drops the separators and then takes one word, so the text shrinks until it is
    // empty. Words are not checked against the rule IDs: one that names no rule simply matches no
    // finding. The case must be that of the ID, although the mark and "ignore" are taken in any
    // case.
    while (!text.empty()) {
      while (!text.empty() &&
             (text.front() == u' ' || text.front() == u',' || text.front() == u'\t' || text.front() == u'\r'))
        text.remove_prefix(1);
      std::size_t end = 0;
      while (end < text.size() && text[end] != u' ' && text[end] != u',' && text[end] != u'\t' && text[end] != u'\r')
        ++end;
      if (end > 0) out.emplace_back(where.file, where.line, ToUtf8(text.substr(0, end)));
      text.remove_prefix(end);
    }
  }
  return out;
}

// A rule named in both sets is left out, since ignored is consulted even when only lets the rule
// through.
bool Wanted(const CheckOptions& options, std::string_view rule) {
  if (!options.only.empty() && options.only.find(rule) == options.only.end()) return false;
  return options.ignored.find(rule) == options.ignored.end();
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

const std::vector<std::string_view>& RuleIds() {
  // Built on the first call and kept afterwards, so callers may hold on to the reference.
  static const std::vector<std::string_view> ids(std::begin(kIds), std::end(kIds));
  return ids;
}

bool IsRuleId(std::string_view id) noexcept {
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

std::vector<Finding> CheckParsedPage(const pages::Page& page, const CheckOptions& options) {
  // Any language other than VBScript is read as JScript.
  const bool vb = page.language == pages::Language::kVBScript;
  detail::Structure s = vb ? detail::VBScriptStructure(page.script) : detail::JScriptStructure(page.script);
  auto where = [&page](const Token& token, const Token& at) {
    pages::PageSource a = pages::MapLine(page, token.line);
    pages::PageSource b = pages::MapLine(page, at.line);
    std::string text = "line " + std::to_string(a.line);
    if (a.file != b.file) text += " of " + Shown(a.file);
    return text;
  };
  std::vector<Finding> found;
  for (detail::ScriptFinding& f : detail::RunRules(page, s, where)) {
    pages::PageSource source = pages::MapLine(page, f.line);
    // Script columns count from 0 and findings from 1, hence the added 1; columnShift moves the
    // column from the script to the source line. Column 4 with a shift of 10 becomes 15. Without a
    // line the column must be 0 too.
    found.push_back(Finding{source.file, source.line, source.line > 0 ? f.column + source.columnShift + 1 : 0,
                            std::move(f.rule), std::move(f.message), std::move(f.fix)});
  }
  for (const OpenBlock& b : s.open) {
    pages::PageSource source = pages::MapLine(page, b.line);
    int column = 0;
    // An open block records only its line, so the column is that of the first token on it, even if
    // the block's own keyword comes later. It stays 0 when the line has no token.
    for (const Token& t : s.tokens) {
      if (t.line == b.line) {
        column = t.column + source.columnShift + 1;
        break;
      }
    }
    std::string name = ToUtf8(BlockName(b.kind)), end = ToUtf8(BlockEnd(b.kind));
    found.push_back(
        Finding{source.file, source.line, column, "page",
                "the " + name + " block opened here has no " + end + ": the script engine refuses the whole page",
                "close it with " + end});
  }
  CodePages(page, found);
  // Silencing runs after all findings are collected, so a comment can also quiet an open block or
  // a code page finding on its line.
  const Silenced silenced = Silences(page, s);
  std::vector<Finding> out;
  for (Finding& f : found) {
    if (!Wanted(options, f.rule)) continue;
    bool quiet = std::any_of(silenced.begin(), silenced.end(), [&](const auto& q) {
      return std::get<0>(q) == f.file && std::get<1>(q) == f.line && std::get<2>(q) == f.rule;
    });
    if (!quiet) out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
    return std::tie(a.file, a.line, a.column, a.rule) < std::tie(b.file, b.line, b.column, b.rule);
  });
  // The sort has to come first, because unique removes only neighbours. Two findings of one rule
  // at one place both stay if their message or fix differs.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<Finding> CheckPage(const fs::path& root, const fs::path& file, const CheckOptions& options) {
  auto parsed = pages::ParsePage(root, file, options.defaultCodePage);
  if (!parsed.ok()) {
    const pages::ParseError& e = parsed.error();
    // Without a parsed page there are no comments to read, so only the options can suppress this
    // finding.
    if (!Wanted(options, "page")) return {};
    return {Finding{e.file, e.line, e.line > 0 ? 1 : 0, "page", e.message,
                    "correct the page: the host answers every request for it with this error"}};
  }
  return CheckParsedPage(*parsed, options);
}

Result<std::vector<fs::path>> FindPages(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  // Subfolders that may not be read are skipped instead of ending the listing with an error.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Fail("cannot list the folder " + folder.string() + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return Fail("cannot list the folder " + folder.string() + ": " + ec.message());
    // Judged relative to folder, so a hidden name higher up in the path does not hide every page
    // below it.
    std::u8string relative = it->path().lexically_relative(folder).generic_u8string();
    std::string_view name(reinterpret_cast<const char*>(relative.data()), relative.size());
    if (pages::IsHiddenPath(name)) {
      // Skipping the entry alone would still let the iterator descend into it; this keeps the
      // whole subtree out.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // An entry whose type cannot be determined answers false and is passed over.
    if (it->is_regular_file(ec) && pages::IsPageFile(it->path())) found.push_back(it->path());
  }
  // Directory iteration promises no order, so sorting makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

// For example "a.asp:3:7: code-page: message (fix)"; the brackets are dropped when fix is empty.
std::string FindingLine(const Finding& f, std::string_view shownFile) {
  std::string line(shownFile);
  line += ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.rule + ": " + f.message;
  if (!f.fix.empty()) line += " (" + f.fix + ")";
  return line + "\n";
}

// Unlike FindingLine this adds no line break, which leaves the caller free to join objects into an
// array.
std::string FindingJson(const Finding& f, std::string_view shownFile) {
  std::string out = "{\"file\": ";
  AppendJsonString(out, shownFile);
  out += ", \"line\": " + std::to_string(f.line) + ", \"column\": " + std::to_string(f.column) + ", \"rule\": ";
  AppendJsonString(out, f.rule);
  out += ", \"message\": ";
  AppendJsonString(out, f.message);
  out += ", \"fix\": ";
  AppendJsonString(out, f.fix);
  return out + "}";
}

}  // namespace vexlo::pagecheck
