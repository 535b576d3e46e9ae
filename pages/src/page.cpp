// A page and its includes turned into one script. Each code block and each
// literal block starts a script line of its own and every line of code stays
// one script line, so the script's line numbers map back through Page::lines
// to the line of the file each came from.
#include <algorithm>
#include <fstream>
#include <system_error>

#include "pages_internal.h"
#include "vexlo/pages/pages.h"
#include "vexlo/values/utf8.h"

namespace vexlo::pages {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxIncludes = 1000;
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text matches an ASCII word at pos, letter case ignored.
template <typename Char>
bool WordAt(std::basic_string_view<Char> text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (UpperAscii(text[pos + i]) != static_cast<Char>(UpperAscii(word[i]))) return false;
  }
  return true;
}

std::string Narrow(std::u16string_view text) { return ToUtf8(text); }

int LineOfByte(std::string_view bytes, std::size_t end) {
  int line = 1;
  for (std::size_t i = 0; i < end && i < bytes.size(); ++i)
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++line;
  return line;
}

std::string Shown(const fs::path& file) {
  std::u8string text = file.filename().u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The directive's settings, read from the page's bytes: the directive is
// ASCII, and it decides the code page the rest is read in. Lead bytes of the
// double-byte code pages are never followed by "<%", so the bytes can be
// searched as they stand.
struct Directive {
  bool present = false;
  std::size_t begin = 0, end = 0;  // "<%" .. after "%>", in bytes
  Language language = Language::kVBScript;
  unsigned codePage = 0;
  bool sessionState = true;
};

// The settings of the directive of the page file, if it has one (present
// tells). Errors (at the line of the directive's "<%"): a directive without
// its "%>", an attribute without a value or with a value not closed, a
// language or code page that is not supported, an unknown attribute.
Result<Directive, ParseError> ReadDirective(const fs::path& file, std::string_view bytes) {
  Directive directive;
  std::size_t open = bytes.find("<%");
  if (open == std::string_view::npos) return directive;
  std::size_t pos = open + 2;
  while (pos < bytes.size() && IsSpace(static_cast<unsigned char>(bytes[pos]))) ++pos;
  if (pos >= bytes.size() || bytes[pos] != '@') return directive;
  directive.begin = open;
  auto refuse = [&](std::string message) {
    return Fail(ParseError{file, LineOfByte(bytes, open), std::move(message)});
  };
  std::size_t close = bytes.find("%>", pos);
  if (close == std::string_view::npos) return refuse("the directive has no \"%>\"");
  directive.present = true;
  directive.end = close + 2;
  std::string_view body = bytes.substr(pos + 1, close - pos - 1);
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < body.size() && IsSpace(static_cast<unsigned char>(body[i]))) ++i;
  };
  for (;;) {
    skipSpace();
    if (i == body.size()) return directive;
    std::size_t nameBegin = i;
    while (i < body.size() && body[i] != '=' && !IsSpace(static_cast<unsigned char>(body[i]))) ++i;
    std::string_view name = body.substr(nameBegin, i - nameBegin);
    skipSpace();
    if (i == body.size() || body[i] != '=') return refuse("the directive's \"" + std::string(name) + "\" has no value");
    ++i;
    skipSpace();
    std::string_view value;
    if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
      std::size_t quoteEnd = body.find(body[i], i + 1);
      if (quoteEnd == std::string_view::npos)
        return refuse("the directive's \"" + std::string(name) + "\" is not closed");
      value = body.substr(i + 1, quoteEnd - i - 1);
      i = quoteEnd + 1;
    } else {
      std::size_t valueBegin = i;
      while (i < body.size() && !IsSpace(static_cast<unsigned char>(body[i]))) ++i;
      value = body.substr(valueBegin, i - valueBegin);
    }
    if (EqualsIgnoringAsciiCase(name, std::string_view("LANGUAGE"))) {
      if (EqualsIgnoringAsciiCase(value, std::string_view("VBScript")) ||
          EqualsIgnoringAsciiCase(value, std::string_view("VBS"))) {
        directive.language = Language::kVBScript;
      } else if (EqualsIgnoringAsciiCase(value, std::string_view("JScript")) ||
                 EqualsIgnoringAsciiCase(value, std::string_view("JavaScript"))) {
        directive.language = Language::kJScript;
      } else {
        return refuse("the script language \"" + std::string(value) + "\" is not supported");
      }
    } else if (EqualsIgnoringAsciiCase(name, std::string_view("CODEPAGE"))) {
      unsigned codePage = 0;
      bool digits = !value.empty() && value.size() <= 5;
      for (char c : value) {
        if (!IsAsciiDigit(c)) digits = false;
        codePage = codePage * 10 + static_cast<unsigned>(c - '0');
      }
      if (!digits || codePage == 0) return refuse("the code page \"" + std::string(value) + "\" is not a number");
      if (!IsSupportedCodePage(codePage)) return refuse(UnsupportedCodePage(codePage));
      directive.codePage = codePage;
    } else if (EqualsIgnoringAsciiCase(name, std::string_view("ENABLESESSIONSTATE"))) {
      bool off = EqualsIgnoringAsciiCase(value, std::string_view("False")) || value == "0";
      bool on = EqualsIgnoringAsciiCase(value, std::string_view("True")) || value == "1";
      if (!off && !on)
        return refuse("the directive's EnableSessionState is \"" + std::string(value) + "\", not True or False");
      directive.sessionState = on;
    } else if (!EqualsIgnoringAsciiCase(name, std::string_view("LCID")) &&
               !EqualsIgnoringAsciiCase(name, std::string_view("TRANSACTION"))) {
      // These two change nothing this host does; anything else is a mistake.
      return refuse("the directive has an unknown attribute \"" + std::string(name) + "\"");
    }
  }
}

class Parser {
 public:
  // head: the directive an earlier reading found at the head of an include,
  // whose settings this reading takes from the start; null for none.
  Parser(const fs::path& root, const ReadFile& read, const FinalPath& finalPath, std::size_t maxBytes, Page& page,
         const Directive* head)
      : root_(root), read_(read), finalPath_(finalPath), maxBytes_(maxBytes), page_(page), forced_(head) {}

  // The page read into page_. Errors: as ParsePage.
  Result<void, ParseError> Run(unsigned defaultCodePage) {
    Result<std::string> read = read_(page_.file);
    if (!read.ok()) return Fail(ParseError{page_.file, 0, "the page cannot be read"});
    const std::string& bytes = *read;
    VEXLO_ASSIGN_OR_RETURN(const Directive directive, ReadDirective(page_.file, bytes));
    const Directive& settings = forced_ != nullptr ? *forced_ : directive;
    page_.language = settings.language;
    page_.codePage = settings.codePage;
    page_.sessionState = settings.sessionState;
    unsigned codePage = settings.codePage != 0 ? settings.codePage : defaultCodePage;
    if (StartsWithUtf8Bom(bytes)) codePage = kUtf8;
    page_.readCodePage = codePage;
    Result<std::u16string> text = DecodeText(bytes, codePage);
    if (!text.ok()) return Fail(ParseError{page_.file, 0, text.error()});
    NoteLookalike(page_.file, bytes, *text, codePage);
    fs::path finalFile = finalPath_(page_.file);
    chain_.push_back(finalFile.empty() ? page_.file : finalFile);
    page_.files.push_back(page_.file);
    return ParseFile(page_.file, *text, directive);
  }

  // The directive found at the head of an include, when its settings are not
  // those this reading assumed: the page is to be read again with them.
  const Directive* ReadAgainWith() const {
    if (!headInclude_) return nullptr;
    bool same = head_.language == page_.language && head_.codePage == page_.codePage;
    return same ? nullptr : &head_;
  }
  // False when a reading given a head directive did not meet it again as it was.
  bool MetForced() const {
    return forced_ == nullptr ||
           (headInclude_ && head_.language == forced_->language && head_.codePage == forced_->codePage);
  }

 private:
  // Counts the line breaks (LF, CR LF, a CR alone) in text[from, to);
  // lineStart becomes the offset after the last one.
  static void CountLines(std::u16string_view text, std::size_t from, std::size_t to, int& line,
                         std::size_t& lineStart) {
    for (std::size_t i = from; i < to; ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
        ++line;
        lineStart = i + 1;
      }
    }
  }

  void StartLine(std::uint32_t file, int line, int columnShift) {
    if (!page_.lines.empty()) page_.script += u'\n';
    page_.lines.push_back({file, line, columnShift});
    size_ += sizeof(LineSource) + sizeof(char16_t);
  }

  // The index of a file read, in page_.files.
  std::uint32_t IndexOf(const fs::path& file) const {
    auto it = std::find(page_.files.begin(), page_.files.end(), file);
    return static_cast<std::uint32_t>(it - page_.files.begin());
  }

  // True once the page holds more than it may; checked as it grows, so a
  // page past the bound stops being composed at once.
  bool TooLarge() const { return size_ > maxBytes_; }
  ParseError TooLargeError(const fs::path& file, int line) const {
    return ParseError{file, line,
                      "the page with its includes holds more than " + std::to_string(maxBytes_) +
                          " bytes (includes count as often as they are included)"};
  }

  void EmitLiteral(std::uint32_t file, std::u16string_view text, int line, int column) {
    if (text.empty()) return;
    std::string number = std::to_string(page_.blocks.size());
    size_ += (text.size() + 32) * sizeof(char16_t);
    if (TooLarge()) return;
    page_.blocks.emplace_back(text);
    StartLine(file, line, column);
    page_.script += u"Response.WriteBlock";
    page_.script += page_.language == Language::kJScript ? u"(" : u" ";
    page_.script.append(number.begin(), number.end());
    if (page_.language == Language::kJScript) page_.script += u");";
  }

  // Code as written, one script line per line of code; column: where the
  // code starts on its first line.
  void EmitCode(std::uint32_t file, std::u16string_view code, int line, int column, std::u16string_view prefix,
                std::u16string_view suffix) {
    StartLine(file, line, column - static_cast<int>(prefix.size()));
    page_.script += prefix;
    for (std::size_t i = 0; i < code.size(); ++i) {
      char16_t c = code[i];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < code.size() && code[i + 1] == '\n') ++i;
        StartLine(file, ++line, 0);
        if (TooLarge()) return;
        continue;
      }
      page_.script += c;
      size_ += sizeof(char16_t);
    }
    page_.script += suffix;
    size_ += (prefix.size() + suffix.size()) * sizeof(char16_t);
  }

  // VBScript takes Option Explicit only as the script's first statement, and
  // pages put it in their first block, after the directive and its line
  // break, which is literal text. When only literal text came before, the
  // block's first line moves ahead of those Response.WriteBlock calls: they
  // write the same output after it, and each line keeps its source.
  void HoistOptionExplicit(std::size_t firstLine, std::size_t offset) {
    if (firstLine == 0) return;
    std::size_t begin = offset + 1;  // past the '\n' that started the block's line
    std::size_t end = page_.script.find(u'\n', begin);
    if (end == std::u16string::npos) end = page_.script.size();
    std::u16string_view statement = std::u16string_view(page_.script).substr(begin, end - begin);
    std::size_t i = 0;
    auto skipSpace = [&] {
      while (i < statement.size() && (statement[i] == ' ' || statement[i] == '\t')) ++i;
    };
    skipSpace();
    if (!WordAt(statement, i, "Option")) return;
    i += 6;
    std::size_t gap = i;
    skipSpace();
    if (i == gap || !WordAt(statement, i, "Explicit")) return;
    i += 8;
    skipSpace();
    if (i < statement.size() && statement[i] != '\'') return;
    std::u16string moved(statement);
    moved += u'\n';
    moved.append(page_.script, 0, offset);
    moved.append(page_.script, end);
    page_.script = std::move(moved);
    std::rotate(page_.lines.begin(), page_.lines.begin() + static_cast<std::ptrdiff_t>(firstLine),
                page_.lines.begin() + static_cast<std::ptrdiff_t>(firstLine) + 1);
  }

  // The text of file, added to the page. Errors: as ParsePage.
  // directive: the file's own, as ReadDirective read it from its bytes.
  Result<void, ParseError> ParseFile(const fs::path& file, std::u16string_view text, const Directive& directive) {
    // The directive's block is the text's first "<%" as it was the bytes' first.
    std::size_t skipBegin = std::u16string_view::npos, skipEnd = 0;
    if (directive.present) {
      skipBegin = text.find(u"<%");
      skipEnd = skipBegin == std::u16string_view::npos ? skipBegin : text.find(u"%>", skipBegin);
      // ASCII reads as itself in every supported code page; this only guards that.
      if (skipEnd == std::u16string_view::npos) return Fail(ParseError{file, 1, "the directive cannot be read"});
      skipEnd += 2;
    }
    int line = 1;
    std::size_t pos = 0, literal = 0;
    int literalLine = 1, literalColumn = 0;
    std::size_t lineStart = 0;  // where the current line begins
    const std::uint32_t index = IndexOf(file);
    const bool js = page_.language == Language::kJScript;
    while (pos < text.size()) {
      if (TooLarge()) return Fail(TooLargeError(file, line));
      std::size_t open = text.find(u'<', pos);
      if (open == std::u16string_view::npos) break;
      CountLines(text, pos, open, line, lineStart);
      pos = open;
      if (text.substr(open, 2) == u"<%") {
        EmitLiteral(index, text.substr(literal, open - literal), literalLine, literalColumn);
        std::size_t close = text.find(u"%>", open + 2);
        if (close == std::u16string_view::npos) return Fail(ParseError{file, line, "a \"<%\" block has no \"%>\""});
        std::u16string_view body = text.substr(open + 2, close - open - 2);
        std::size_t first = 0;
        while (first < body.size() && IsSpace(body[first])) ++first;
        if (first < body.size() && body[first] == '@') {
          // Judged on the page as composed: one directive, before any code,
          // in the page itself or at the head of an include.
          if (directiveSeen_) {
            return Fail(ParseError{file, line,
                                   "a \"<%@\" directive is allowed only once, as the page's first block (the page's is "
                                   "at " +
                                       Shown(directiveAt_.file) + " line " + std::to_string(directiveAt_.line) + ")"});
          }
          if (codeSeen_ || open != skipBegin)
            return Fail(ParseError{file, line, "a \"<%@\" directive is allowed only as the page's first block"});
          directiveSeen_ = true;
          directiveAt_ = {file, line};
          if (file != page_.file) {
            headInclude_ = true;
            head_ = directive;
          }
          pos = skipEnd;
          CountLines(text, open, pos, line, lineStart);
        } else if (!body.empty() && body[0] == '=') {
          EmitCode(index, body.substr(1), line, static_cast<int>(open + 3 - lineStart),
                   js ? u"Response.Write(" : u"Response.Write (", js ? u");" : u")");
          codeSeen_ = true;
          pos = close + 2;
          CountLines(text, open, pos, line, lineStart);
        } else {
          std::size_t firstLine = page_.lines.size(), offset = page_.script.size();
          EmitCode(index, body, line, static_cast<int>(open + 2 - lineStart), {}, {});
          if (!js && !codeSeen_) HoistOptionExplicit(firstLine, offset);
          codeSeen_ = true;
          pos = close + 2;
          CountLines(text, open, pos, line, lineStart);
        }
        literal = pos;
        literalLine = line;
        literalColumn = static_cast<int>(pos - lineStart);
        continue;
      }
      if (text.substr(open, 4) == u"<!--") {
        std::size_t i = open + 4;
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (WordAt(text, i, "#include") && i + 8 < text.size() && IsSpace(text[i + 8])) {
          EmitLiteral(index, text.substr(literal, open - literal), literalLine, literalColumn);
          std::size_t end = 0;
          if (Result<void, ParseError> included = Include(file, text, i + 8, line, end); !included.ok())
            return included;
          CountLines(text, open, end, line, lineStart);
          pos = literal = end;
          literalLine = line;
          literalColumn = static_cast<int>(pos - lineStart);
          continue;
        }
      }
      ++pos;
    }
    CountLines(text, pos, text.size(), line, lineStart);
    EmitLiteral(index, text.substr(literal), literalLine, literalColumn);
    if (TooLarge()) return Fail(TooLargeError(file, line));
    if (file == page_.file) {
      // The last line with text: a final line break ends that line.
      bool broken = !text.empty() && (text.back() == u'\n' || text.back() == u'\r');
      page_.endLine = std::max(1, broken ? line - 1 : line);
    }
    return Ok();
  }

  // The include directive after "#include" at text[pos]: file="..." or
  // virtual="...", then "-->"; end is set past it. Errors: as ParsePage.
  Result<void, ParseError> Include(const fs::path& file, std::u16string_view text, std::size_t pos, int line,
                                   std::size_t& end) {
    auto skipSpace = [&] {
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
    };
    skipSpace();
    bool isVirtual;
    if (WordAt(text, pos, "file")) {
      isVirtual = false;
      pos += 4;
    } else if (WordAt(text, pos, "virtual")) {
      isVirtual = true;
      pos += 7;
    } else {
      return Fail(ParseError{file, line, "an include names neither file=\"...\" nor virtual=\"...\""});
    }
    skipSpace();
    if (pos >= text.size() || text[pos] != '=')
      return Fail(ParseError{file, line, "an include has no '=' after its kind"});
    ++pos;
    skipSpace();
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
      return Fail(ParseError{file, line, "an include's file name is not in quotes"});
    std::size_t quoteEnd = text.find(text[pos], pos + 1);
    if (quoteEnd == std::u16string_view::npos)
      return Fail(ParseError{file, line, "an include's file name is not closed"});
    std::string includePath = Narrow(text.substr(pos + 1, quoteEnd - pos - 1));
    pos = quoteEnd + 1;
    skipSpace();
    if (text.substr(pos, 3) != u"-->") return Fail(ParseError{file, line, "an include has no \"-->\""});
    end = pos + 3;

    PathResult resolved = ResolveInclude(root_, file, includePath, isVirtual, finalPath_);
    if (!resolved.ok()) {
      // Most refusals name the includePath already; the others get it in front.
      const std::string& why = resolved.error().message;
      bool named = why.find("\"" + includePath + "\"") != std::string::npos;
      return Fail(ParseError{file, line, named ? why : "include \"" + includePath + "\": " + why});
    }
    const ResolvedPath& target = *resolved;
    for (const fs::path& open : chain_) {
      if (open != target.file) continue;
      std::string cycle;
      for (const fs::path& f : chain_) cycle += Shown(f) + " -> ";
      return Fail(
          ParseError{file, line, "include \"" + includePath + "\" makes a cycle: " + cycle + Shown(target.file)});
    }
    if (static_cast<int>(chain_.size()) > kMaxIncludeDepth)
      return Fail(ParseError{file, line,
                             "include \"" + includePath + "\" nests deeper than " + std::to_string(kMaxIncludeDepth)});
    if (++includes_ > kMaxIncludes)
      return Fail(ParseError{file, line, "the page has more than " + std::to_string(kMaxIncludes) + " includes"});
    Result<std::string> read = read_(target.file);
    if (!read.ok()) return Fail(ParseError{file, line, "include \"" + includePath + "\" cannot be read"});
    const std::string& bytes = *read;
    VEXLO_ASSIGN_OR_RETURN(const Directive directive, ReadDirective(target.file, bytes));
    unsigned codePage = StartsWithUtf8Bom(bytes) ? kUtf8 : page_.readCodePage;
    Result<std::u16string> included = DecodeText(bytes, codePage);
    if (!included.ok()) return Fail(ParseError{target.file, 0, included.error()});
    // Each file once: the page cache looks at every one on every request.
    if (std::find(page_.files.begin(), page_.files.end(), target.file) == page_.files.end()) {
      NoteLookalike(target.file, bytes, *included, codePage);
      page_.files.push_back(target.file);
    }
    chain_.push_back(target.file);
    Result<void, ParseError> parsed = ParseFile(target.file, *included, directive);
    chain_.pop_back();
    return parsed;
  }

  // A file the code page cannot read (a character became U+FFFD) that reads
  // as UTF-8 was most likely saved as UTF-8.
  void NoteLookalike(const fs::path& file, std::string_view bytes, std::u16string_view text, unsigned codePage) {
    if (codePage == kUtf8 || text.find(u'\uFFFD') == std::u16string_view::npos || !IsValidUtf8(bytes)) return;
    page_.utf8Lookalikes.push_back(file);
  }

  const fs::path& root_;
  const ReadFile& read_;
  const FinalPath& finalPath_;
  std::size_t maxBytes_;
  Page& page_;
  std::vector<fs::path> chain_;  // the files being read, outermost first: a cycle returns to one
  int includes_ = 0;
  std::size_t size_ = 0;        // what the page holds so far (PageBytes)
  bool codeSeen_ = false;       // a code block or an expression has been emitted
  bool directiveSeen_ = false;  // the page's directive has been met
  PageSource directiveAt_;      // where
  const Directive* forced_;     // the settings this reading was given, or null
  bool headInclude_ = false;    // the directive met is at the head of an include,
  Directive head_;              // with these settings
};

}  // namespace

Result<std::string> ReadFileFromDisk(const fs::path& file) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return Fail("the file cannot be read");
  if (size > kMaxFileBytes) return Fail("the file is larger than 16 MiB");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("the file cannot be read");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return Fail("the file cannot be read");
  return bytes;
}

Result<Page, ParseError> ParsePage(const fs::path& root, const fs::path& file, unsigned defaultCodePage,
                                   const ReadFile& read, const FinalPath& finalPath, std::size_t maxBytes) {
  Page page;
  page.file = file;
  Parser parser(root, read, finalPath, maxBytes, page, nullptr);
  VEXLO_RETURN_IF_ERROR(parser.Run(defaultCodePage));
  if (const Directive* head = parser.ReadAgainWith()) {
    // The directive at the head of an include sets the language and the
    // code page of everything before it too: read the page again with them.
    Directive settings = *head;
    page = Page{};
    page.file = file;
    Parser again(root, read, finalPath, maxBytes, page, &settings);
    VEXLO_RETURN_IF_ERROR(again.Run(defaultCodePage));
    if (!again.MetForced())
      return Fail(ParseError{file, 0, "the page's directive, in an include, reads differently in its own code page"});
  }
  if (!page.script.empty()) page.script += u'\n';
  return page;
}

std::size_t PageBytes(const Page& page) {
  std::size_t n = sizeof(Page) + page.script.size() * sizeof(char16_t);
  for (const std::u16string& block : page.blocks) n += (block.size() + 32) * sizeof(char16_t);
  n += page.lines.size() * sizeof(LineSource);
  for (const fs::path& file : page.files) n += sizeof(fs::path) + file.native().size();
  return n;
}

PageSource MapLine(const Page& page, int scriptLine) {
  if (scriptLine < 1 || static_cast<std::size_t>(scriptLine) > page.lines.size()) return {page.file, 0};
  const LineSource& source = page.lines[static_cast<std::size_t>(scriptLine) - 1];
  return {page.files[source.file], source.line, source.columnShift};
}

std::u16string_view ScriptLineText(const Page& page, int scriptLine) {
  std::u16string_view rest = page.script;
  for (int line = 1; line < scriptLine && !rest.empty(); ++line) {
    std::size_t end = rest.find(u'\n');
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
  }
  if (scriptLine < 1) return {};
  std::u16string_view text = rest.substr(0, rest.find(u'\n'));
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace vexlo::pages
