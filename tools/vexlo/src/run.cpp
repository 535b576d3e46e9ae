#include "vexlo/cli/run.h"

#include <cerrno>
#include <charconv>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "check.h"
#include "demo.h"
#include "explain.h"
#include "help.h"
#include "report.h"
#include "usage.h"
#include "version.h"
#include "vexlo/activation/activate.h"
#include "vexlo/cli/literal.h"
#include "vexlo/cli/request_file.h"
#include "vexlo/cli/session.h"
#include "vexlo/cli/source.h"
#include "vexlo/cli/system.h"
#include "vexlo/component/methods.h"
#include "vexlo/pages/pages.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

namespace {

using Args = std::span<const std::u16string>;

struct Options {
  std::vector<ServerVariable> request;
  bool json = false;
  bool verbose = false;
  bool help = false;
  std::optional<std::u16string> file;
  std::optional<unsigned> codePage;
  std::optional<unsigned> pageCodePage;  // for Form() and QueryString()
  std::optional<std::string> body;       // of the request file, as the host reads it
  std::vector<std::string> warnings;     // one line each, for stderr
  // An option that took a command's or a method's name as its value (a
  // value left out: "--remote-addr call getIP"): the option and the word.
  std::u16string tookBy;
  std::optional<std::size_t> tookAt;
};

// A call whose literals are parsed and whose argument count is checked. RunCalls moves args out
// when it runs the call; a skipped call keeps them for its JSON record.
struct PlannedCall {
  std::u16string method;
  std::vector<Variant> args;
  std::u16string shown;  // the call as written, for the header of each call
};

// The system's reason for the last failed file operation.
std::string SystemReason(int error) { return std::generic_category().message(error); }

// The whole of a file (or of stdin for "-"). Errors: the message naming the
// file and the system's reason.
Result<std::string> ReadWholeFile(std::u16string_view file) {
  // Reads stdin to its end, without the file checks below.
  if (file == u"-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  // A directory is tested for first, so that it is reported as one whatever opening it would do.
  // Passing ec keeps a missing file from throwing here; it falls through to the open below, which
  // reports it.
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(std::u16string(file)), ec))
    return Fail("cannot read '" + ToUtf8(file) + "': " + SystemReason(EISDIR));
  // Cleared so that an error left by earlier work is not reported as the reason. The stream gives
  // no reason of its own, and if errno is still 0 after a failed open, ENOENT stands in.
  errno = 0;
  std::ifstream in(std::filesystem::path(std::u16string(file)), std::ios::binary);
  if (!in) {
    int error = errno != 0 ? errno : ENOENT;
    return Fail("cannot read '" + ToUtf8(file) + "': " + SystemReason(error));
  }
  std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) return Fail("cannot read '" + ToUtf8(file) + "': " + SystemReason(errno != 0 ? errno : EIO));
  return bytes;
}

std::filesystem::path PathOf(std::u16string_view text) { return std::filesystem::path(std::u16string(text)); }

// A header given with -H, as curl sends it: Host replaces an earlier Host
// (and sets SERVER_NAME and SERVER_PORT from it); any other header given
// again joins the earlier value with "," as a server joins repeated header
// lines, unless an option other than a header set the variable since.
void AddHeader(std::vector<ServerVariable>& request, std::u16string_view name, std::u16string_view value) {
  const bool replaces = EqualsIgnoringAsciiCase(name, u"Host");
  // One header can give several variables, and each is looked up by itself. The pointer is found
  // afresh each time because push_back may move the elements. A Host header is appended and not
  // written over, so older entries stay in the list ahead of it.
  for (ServerVariable& v : HeaderVariables(name, value)) {
    ServerVariable* last = nullptr;
    // Runs to the end to find the latest entry of the name. After -H 'Referer: a' and --referer b
    // that is the option's entry, which is not marked as a header, so a further -H 'Referer: c'
    // becomes a new entry and does not turn into "b,c".
    for (ServerVariable& earlier : request)
      if (EqualsIgnoringAsciiCase(earlier.name, v.name)) last = &earlier;
    if (!replaces && last != nullptr && last->fromHeader) {
      last->value.append(u",").append(v.value);
    } else {
      request.push_back(std::move(v));
    }
  }
}

// The number a code page option gives: one to five digits; 0 (no code
// page) for anything else. Errors: none.
unsigned CodePageNumber(std::u16string_view text) noexcept {
  if (text.empty() || text.size() > 5) return 0;
  unsigned number = 0;
  for (char16_t c : text) {
    if (!IsAsciiDigit(c)) return 0;
    number = number * 10 + static_cast<unsigned>(c - u'0');
  }
  return number;
}

// Reads the option at args[i] into options and moves i past it (and past its
// value). Errors: the message for a usage fault.
Result<void> TakeOption(Args args, std::size_t& i, Options& options) {
  std::u16string_view word = args[i++];
  if (word == u"-h" || word == u"--help") {
    options.help = true;
    return Ok();
  }
  std::u16string_view name = word;
  std::optional<std::u16string_view> inlineValue;
  if (std::size_t eq = word.find(u'='); eq != std::u16string_view::npos) {
    name = word.substr(0, eq);
    inlineValue = word.substr(eq + 1);
  }
  auto value = [&]() -> Result<std::u16string> {
    if (inlineValue) return std::u16string(*inlineValue);
    if (i < args.size()) {
      const std::u16string_view next = args[i];
      if (IsHelpTopic(next) || next == u"help" || component::FindMethod(next) != nullptr) {
        options.tookBy = name;
        options.tookAt = i;
      }
      return args[i++];
    }
    return Fail("option " + Quote(name) + " needs a value");
  };
  auto variable = [&](std::u16string_view serverName) -> Result<void> {
    VEXLO_ASSIGN_OR_RETURN(std::u16string text, value());
    options.request.push_back(ServerVariable{std::u16string(serverName), std::move(text)});
    return Ok();
  };
  if (name == u"--referer") return variable(u"HTTP_REFERER");
  if (name == u"--server-name") return variable(u"SERVER_NAME");
  if (name == u"--remote-addr") return variable(u"REMOTE_ADDR");
  if (name == u"--forwarded-for") return variable(u"HTTP_X_FORWARDED_FOR");
  if (name == u"--var") {
    VEXLO_ASSIGN_OR_RETURN(std::u16string text, value());
    std::size_t eq = text.find(u'=');
    if (eq == std::u16string::npos || eq == 0) return Fail("--var needs NAME=VALUE, not " + Quote(text));
    std::u16string varName = text.substr(0, eq);
    if (!IsServerVariableName(varName)) {
      std::string warning = "vexlo: warning: no server variable is named " + Quote(varName);
      if (varName.find(u'-') != std::u16string::npos)
        warning += "; the header " + ToUtf8(varName) + " is the server variable " + ToUtf8(HeaderVariable(varName)) +
                   " (or give it as -H '" + ToUtf8(varName) + ": VALUE')";
      else
        warning += "; a page's server never has it (headers are HTTP_NAME)";
      options.warnings.push_back(std::move(warning));
    }
    options.request.push_back(ServerVariable{std::move(varName), text.substr(eq + 1)});
    return Ok();
  }
  if (name == u"-H" || name == u"--header") {
    VEXLO_ASSIGN_OR_RETURN(std::u16string text, value());
    Result<HeaderOption> header = ParseHeaderOption(text);
    if (!header.ok()) {
      std::string problem = ToUtf8(name) + " needs 'Name: value', not " + Quote(text);
      if (!header.error().empty())
        problem += "; did you mean " + ToUtf8(name) + " " + ShellWord(FromUtf8(header.error())) + "?";
      return Fail(std::move(problem));
    }
    AddHeader(options.request, header->name, header->value);
    return Ok();
  }
  if (name == u"--request") {
    VEXLO_ASSIGN_OR_RETURN(std::u16string text, value());
    VEXLO_ASSIGN_OR_RETURN(std::string bytes, ReadWholeFile(text));
    Result<std::vector<ServerVariable>> request = ParseRequest(bytes);
    if (!request.ok()) return Fail(ToUtf8(text) + ": " + request.error());
    // The host reads as many bytes of the body as Content-Length says.
    std::string_view body = RequestBody(bytes);
    for (const ServerVariable& v : *request) {
      if (v.name != u"CONTENT_LENGTH") continue;
      std::size_t length = 0;
      const std::string digits = ToUtf8(v.value);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
      if (ec == std::errc() && end == digits.data() + digits.size() && length < body.size())
        body = body.substr(0, length);
    }
    options.body = std::string(body);
    for (ServerVariable& v : *request) options.request.push_back(std::move(v));
    return Ok();
  }
  if (name == u"--page-codepage") {
    VEXLO_ASSIGN_OR_RETURN(std::u16string given, value());
    const unsigned number = CodePageNumber(given);
    if (!pages::IsSupportedCodePage(number))
      return Fail(
          "--page-codepage takes the page's CodePage: 65001 (UTF-8) or an ANSI code page of Windows (874, "
          "932, 936, 949, 950, 1250 to 1258), not " +
          Quote(given));
    options.pageCodePage = number;
    return Ok();
  }
  if (name == u"--codepage") {
    VEXLO_ASSIGN_OR_RETURN(std::u16string text, value());
    const unsigned number = CodePageNumber(text);
    if (platform::AnsiCodeTableFor(number) == nullptr)
      return Fail("--codepage takes an ANSI code page of Windows (874, 932, 936, 949, 950, 1250 to 1258), not " +
                  Quote(text));
    options.codePage = number;
    return Ok();
  }
  if (name == u"--file") {
    VEXLO_ASSIGN_OR_RETURN(options.file, value());
    return Ok();
  }
  if (name == u"--json" || name == u"--verbose") {
    if (inlineValue) return Fail("option " + Quote(name) + " takes no value");
    (name == u"--json" ? options.json : options.verbose) = true;
    return Ok();
  }
  if (std::u16string_view nearest = NearestOption(name); !nearest.empty())
    return Fail("unknown option " + Quote(word) + "; did you mean " + Quote(nearest) + "? (see 'vexlo --help')");
  return Fail("unknown option " + Quote(word) + "; see 'vexlo --help'");
}

// The request's fields as the page reads them, decoded in the page's code
// page (by default the ANSI code page, as for a page without a CodePage
// directive): the form of the request file's body, the query of the last
// QUERY_STRING given.
RequestFields FieldsOf(Options& options) {
  RequestFields fields;
  fields.warnings = &options.warnings;
  const unsigned codePage = options.pageCodePage.value_or(options.codePage.value_or(platform::AnsiCodePage()));
  const std::u16string* query = nullptr;
  const std::u16string* type = nullptr;
  for (const ServerVariable& v : options.request) {
    if (EqualsIgnoringAsciiCase(v.name, u"QUERY_STRING")) query = &v.value;
    if (EqualsIgnoringAsciiCase(v.name, u"CONTENT_TYPE")) type = &v.value;
  }
  if (query != nullptr) fields.query = pages::DecodeUrlEncodedFields(ToUtf8(*query), codePage);
  if (options.body) {
    constexpr std::u16string_view kForm = u"application/x-www-form-urlencoded";
    if (type != nullptr && StartsWithIgnoringAsciiCase(*type, kForm)) {
      fields.form = pages::DecodeUrlEncodedFields(*options.body, codePage);
    } else {
      fields.form.emplace();
      if (!options.body->empty())
        fields.formNote = "vexlo: warning: the request's body is " +
                          (type == nullptr ? std::string("of no Content-Type") : "of the type " + Quote(*type)) +
                          ", not application/x-www-form-urlencoded: a page's Request.Form has no fields";
    }
  }
  return fields;
}

// An argument as the shell must be given it to reach the method as the
// literal meant: one that is no literal and has no quote is taken for a
// text and put in the literal's double quotes ('"张三"').
std::string ArgumentWord(std::u16string_view arg) {
  RequestFields anyRequest;  // Form(...) and QueryString(...) are literals too
  anyRequest.form.emplace();
  anyRequest.query.emplace();
  if (ParseLiteral(arg, &anyRequest).ok() || arg.find(u'"') != std::u16string_view::npos) return ShellWord(arg);
  return ShellWord(u"\"" + std::u16string(arg) + u"\"");
}

bool IsNameChar(char16_t c) { return IsAsciiLetterOrDigit(c) || c == u'_'; }

// By this test "-5" is an option too, so it serves only where a command, a method or an operand is
// expected; LooksLikeOption is for the places where literals stand. A lone "-" is not an option.
bool IsOption(std::u16string_view word) { return word.size() > 1 && word[0] == u'-' && word != u"--"; }

// An option where a literal is expected: "--name" or -H; "-5" and "-.5" are
// numbers.
bool LooksLikeOption(std::u16string_view word) {
  if (word == u"-H" || word == u"-h") return true;
  // The letter after "--" is required, so "--5" goes on to the literal parser, as does a short
  // word like "-x".
  return word.size() > 2 && word[0] == u'-' && word[1] == u'-' && IsAsciiLetter(word[2]);
}

// What an option's value stands for, in a command line to type.
std::string_view ValueWord(std::u16string_view option) {
  struct Row {
    std::u16string_view option;
    std::string_view word;
  };
  static constexpr Row kRows[] = {
      {u"--referer", "URL"},        {u"--server-name", "NAME"}, {u"--remote-addr", "ADDR"},
      {u"--forwarded-for", "LIST"}, {u"-H", "'Name: value'"},   {u"--header", "'Name: value'"},
      {u"--request", "FILE"},       {u"--var", "NAME=VALUE"},   {u"--codepage", "N"},
      {u"--page-codepage", "N"},    {u"--file", "CALLS"},
  };
  for (const Row& row : kRows)
    if (row.option == option) return row.word;
  return "VALUE";
}

// When an option took a command's or a method's name as its value, the
// usage fault told as the value left out: "option '--remote-addr' took
// 'call' as its value", with the line to type; else none. Throws
// std::bad_alloc.
std::optional<std::string> TookHint(Args args, const Options& options) {
  if (!options.tookAt || *options.tookAt >= args.size()) return std::nullopt;
  std::string line = "vexlo";
  for (std::size_t j = 0; j < args.size(); ++j) {
    if (j == *options.tookAt) line += " " + std::string(ValueWord(options.tookBy));
    line += " " + ShellWord(args[j]);
  }
  return "option " + Quote(options.tookBy) + " took " + Quote(args[*options.tookAt]) +
         " as its value; give it a value first: " + line;
}

// A usage fault: the hint of TookHint when there is one, else message.
Outcome UsageAfterOptions(std::string message, Args args, const Options& options) {
  std::optional<std::string> hint = TookHint(args, options);
  return UsageFault(hint ? std::move(*hint) : std::move(message));
}

// The calls of a CALLS file. Errors: the message for a usage fault: the file
// cannot be read, a line is no call, or it holds none.
Result<std::vector<PlannedCall>> ReadCalls(std::u16string_view file, const RequestFields& request) {
  VEXLO_ASSIGN_OR_RETURN(std::string bytes, ReadWholeFile(file));
  std::vector<PlannedCall> calls;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  std::u16string text = FromUtf8(bytes);
  std::size_t at = 0;
  for (int line = 1; at <= text.size(); ++line) {
    std::size_t end = text.find(u'\n', at);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view row = std::u16string_view(text).substr(at, end - at);
    at = end + 1;
    if (!row.empty() && row.back() == u'\r') row.remove_suffix(1);
    std::size_t start = row.find_first_not_of(u" \t");
    if (start == std::u16string_view::npos || row[start] == u'\'') continue;
    row.remove_prefix(start);
    std::size_t nameEnd = 0;
    while (nameEnd < row.size() && IsNameChar(row[nameEnd])) ++nameEnd;
    std::string where = ToUtf8(file) + ":" + std::to_string(line) + ": ";
    if (nameEnd == 0) return Fail(where + "a call begins with a method name, not " + Quote(row.substr(0, 20)));
    Result<ArgumentList> list = ParseArgumentList(row.substr(nameEnd), &request);
    if (!list.ok()) return Fail(where + list.error());
    if (Result<void> checked = CheckCall(row.substr(0, nameEnd), list->values.size()); !checked.ok())
      return Fail(where + checked.error());
    PlannedCall call{std::u16string(row.substr(0, nameEnd)), std::move(list->values), std::u16string(row)};
    calls.push_back(std::move(call));
  }
  if (calls.empty()) return Fail(Quote(file) + " holds no call");
  return calls;
}

// `call` from args[i]: groups "[OPTIONS] METHOD [ARG]..." separated by "--".
// The options read go to options; with --help, the calls planned so far.
// Errors: the message for a usage fault.
Result<std::vector<PlannedCall>> PlanCalls(Args args, std::size_t i, Options& options) {
  std::vector<PlannedCall> calls;
  for (;;) {
    while (i < args.size() && IsOption(args[i])) {
      VEXLO_RETURN_IF_ERROR(TakeOption(args, i, options));
    }
    if (options.help) return calls;
    if (i >= args.size()) {
      if (options.file && calls.empty()) return ReadCalls(*options.file, FieldsOf(options));
      if (std::optional<std::string> hint = TookHint(args, options); hint && calls.empty()) return Fail(*hint);
      return Fail(calls.empty() ? "call needs a METHOD; see 'vexlo call --help'"
                                : "'--' must be followed by another call");
    }
    if (options.file) return Fail("use either --file or METHOD, not both");
    if (args[i] == u"--")
      return Fail(
          "'--' separates calls and stands after a call's arguments: vexlo call ChkNum 1 -- call ChkLen '\"a\"'");
    const RequestFields request = FieldsOf(options);
    PlannedCall call;
    call.method = args[i++];
    call.shown = call.method;
    for (int n = 1; i < args.size() && args[i] != u"--"; ++n, ++i) {
      if (LooksLikeOption(args[i])) {
        const std::u16string_view word = args[i];
        const std::string before = " ... call " + ToUtf8(call.method) + " ...)";
        if (IsKnownOption(word))
          return Fail("option " + Quote(word) + " after the method: options go before it (vexlo " + ToUtf8(word) +
                      before);
        const std::u16string_view nearest = NearestOption(word.substr(0, word.find(u'=')));
        if (nearest.empty()) return Fail("unknown option " + Quote(word) + "; see 'vexlo --help'");
        return Fail("unknown option " + Quote(word) + " after the method; did you mean " + Quote(nearest) +
                    "? Options go before the method (vexlo " + ToUtf8(nearest) + before);
      }
      Result<Variant> literal = ParseLiteral(args[i], &request);
      if (!literal.ok()) {
        std::string problem = "argument " + std::to_string(n) + " of " + ToUtf8(call.method) + ", " + Quote(args[i]) +
                              ", is no literal: " + literal.error();
        // The shell takes away quotes of its own: a text needs both kinds
        // (a term with parentheses, as Form(1), is no text meant).
        if (args[i].find_first_of(u"\"(") == std::u16string::npos)
          problem += "; as a text, give it in double quotes inside the shell's: " + ArgumentWord(args[i]);
        return Fail(std::move(problem));
      }
      call.shown += (n == 1 ? u" " : u", ") + args[i];
      call.args.push_back(std::move(literal).value());
    }
    VEXLO_RETURN_IF_ERROR(CheckCall(call.method, call.args.size()));
    calls.push_back(std::move(call));
    if (i >= args.size()) return calls;
    ++i;  // "--"
    if (i < args.size() && args[i] == u"call") ++i;
    if (i >= args.size()) return Fail("'--' must be followed by another call");
  }
}

Outcome RunCalls(const Options& options, std::vector<PlannedCall>& calls, const Setup& setup) {
  Outcome o;
  for (const std::string& warning : options.warnings) o.err += warning + "\n";
  if (options.codePage) {
    if (Result<void> used = UseCodePage(*options.codePage); !used.ok()) {
      Outcome usage = UsageFault(used.error());
      usage.err = o.err + usage.err;
      return usage;
    }
    platform::SetAnsiCodePage(*options.codePage);
  }
  ObjectSource source(setup);
  if (!source.Ok()) {
    o.err += "vexlo: " + source.Failure() + "\n";
    o.status = 1;
    return o;
  }
  // The source has an object once it is Ok().
  platform::ComPtr<IDispatch> object = source.Create().value_or(platform::ComPtr<IDispatch>());
  if (options.verbose) {
    o.err += "vexlo: " + source.Origin() + "\n";
    std::u8string module = ModuleOfObject(object.Get()).u8string();
    o.err += "vexlo: module " +
             (module.empty() ? std::string("(unknown)") : std::string(module.begin(), module.end())) + "\n";
    o.err += "vexlo: code page " + std::to_string(platform::AnsiCodePage()) + "\n";
  }
  PageRun page(std::move(object), options.request);
  if (Result<void, CallError> started = page.Start(); !started.ok()) {
    o.out += "error in OnStartPage: " + ErrorText(started.error()) + "\n";
    o.status = 1;
    return o;
  }
  const bool several = calls.size() > 1;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    PlannedCall& call = calls[k];
    if (several && !options.json) o.out += "> " + ToUtf8(call.shown) + "\n";
    CallReport report = page.Call(call.method, std::move(call.args));
    Explain(report);
    if (options.json) {
      AppendJson(o.out, report);
    } else {
      AppendText(o.out, report);
    }
    const std::size_t left = calls.size() - k - 1;
    const std::string notRun = " (" + std::to_string(left) + (left == 1 ? " call" : " calls") + " not run)\n";
    const bool stops = report.error || (report.ended && left != 0);
    if (report.error) {
      o.status = 1;
      if (left != 0 && !options.json) o.out += "the page stops at this error" + notRun;
    } else if (stops && !options.json) {
      o.out += "the response has ended: the rest of the page does not run" + notRun;
    }
    if (!stops) continue;
    // In JSON each call that did not run has a record of its own.
    if (options.json) {
      for (std::size_t j = k + 1; j < calls.size(); ++j) AppendJsonSkipped(o.out, calls[j].method, calls[j].args);
    }
    break;
  }
  if (Result<void, CallError> finished = page.Finish(); !finished.ok()) {
    o.out += "error in OnEndPage: " + ErrorText(finished.error()) + "\n";
    o.status = 1;
  }
  return o;
}

using component::MethodSpec;
using component::Pass;

// Empty for a method without a parameter; ListMethods prints "-" in its place.
std::string PassingText(const MethodSpec& m) {
  switch (m.pass) {
    case Pass::kNone:
      return {};
    case Pass::kValue:
      return "by value";
    case Pass::kReference:
    case Pass::kContext:
      return m.assigns ? "by reference, assigned" : "by reference, only read";
  }
  return {};
}

// The parameter's type as a page author reads it.
std::u16string_view ParamType(const MethodSpec& m) {
  return m.pass == Pass::kContext ? u"IScriptingContext" : u"Variant";
}

// The method's place in the interface.
int PlaceOf(const MethodSpec& m) { return static_cast<int>(m.id - component::kFirstDispid); }

std::string Padded(std::string text, std::size_t width) {
  // Text that is as wide as the column or wider is left whole, so it pushes the row out and is not
  // cut.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

Outcome ListMethods(bool json) {
  Outcome o;
  if (json) {
    o.out += "[";
    bool first = true;
    for (const MethodSpec& m : component::kMethods) {
      // The comma is written before each object but the first, so none follows the last one.
      o.out += first ? "\n" : ",\n";
      first = false;
      o.out += "{\"n\":" + std::to_string(PlaceOf(m)) + ",\"dispid\":\"" + HexCode(m.id) + "\",\"name\":";
      AppendJsonString(o.out, m.name);
      o.out += ",\"parameters\":[";
      // Without a parameter the array opened above stays empty; the "]" that closes it comes with
      // the result below.
      if (m.pass != Pass::kNone) {
        o.out += "{\"name\":";
        AppendJsonString(o.out, m.param);
        o.out += ",\"type\":";
        AppendJsonString(o.out, ParamType(m));
        o.out += m.pass == Pass::kValue ? ",\"passed\":\"by value\"" : ",\"passed\":\"by reference\"";
        o.out += m.assigns ? ",\"use\":\"assigned\"}" : ",\"use\":\"only read\"}";
      }
      o.out += m.hasResult ? "],\"result\":\"Variant\",\"purpose\":" : "],\"result\":null,\"purpose\":";
      AppendJsonString(o.out, m.purpose);
      o.out += "}";
    }
    o.out += "\n]\n";
    return o;
  }
  // The header's spacing matches the widths passed to Padded below: 13, 24, 25 and 9. A change to
  // one needs the same change to the other.
  o.out += " n  dispid      method       parameter               passed                   result   what it does\n";
  for (const MethodSpec& m : component::kMethods) {
    std::string line = PlaceOf(m) < 10 ? " " : "";
    line += std::to_string(PlaceOf(m)) + "  " + HexCode(m.id) + "  " + Padded(ToUtf8(m.name), 13);
    line += Padded(m.param.empty() ? std::string("-") : ToUtf8(m.param), 24);
    line += Padded(m.pass == Pass::kNone ? std::string("-") : PassingText(m), 25);
    line += Padded(m.hasResult ? "Variant" : "none", 9);
    line += ToUtf8(m.purpose);
    o.out += line + "\n";
  }
  o.out +=
      "\nEvery parameter is a Variant except PassedScriptingContext (the page's IScriptingContext).\n"
      "By value: the method gets its own copy. By reference: it gets the caller's variable; ChkLen and\n"
      "formatbody assign it, the others only read it. Names are found in any letter case.\n";
  return o;
}

// The same file, however each path names it.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  // With ec, a path that cannot be looked up does not throw but counts as a different file. In
  // Register, a registered module whose file is gone is therefore treated as another module.
  std::error_code ec;
  bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

Outcome Register(bool remove, std::optional<std::u16string_view> moduleArg, const Setup& setup) {
  Outcome o;
  // A module named by the user is taken as given; FindModule is asked only when there is none.
  std::filesystem::path module = moduleArg ? PathOf(*moduleArg) : FindModule(setup);
  if (module.empty()) {
    o.err = "vexlo: no module file found; name one: vexlo register MODULE\n";
    o.status = 1;
    return o;
  }
  std::u8string givenText = module.u8string();
  const std::string given(givenText.begin(), givenText.end());
  // Fills in the shared Outcome and returns a copy, so that each check below can refuse in one
  // statement. Nothing has been written to the store by then.
  auto refuse = [&](const std::string& why) {
    o.err = "vexlo: " + std::string(remove ? "not unregistering " : "not registering ") + given + ": " + why + "\n";
    o.status = 1;
    return o;
  };
  std::error_code ec;
  if (!std::filesystem::exists(module, ec)) return refuse(SystemReason(ENOENT));
  if (!std::filesystem::is_regular_file(module, ec)) return refuse("it is not a file");
  std::filesystem::path store = setup.store.empty() ? activation::DefaultStore() : setup.store;
  if (!remove) {
    // Only a module that loads and serves the class is recorded: a wrong
    // file would make every later creation fail.
    if (Result<void> checked = CheckModule(module); !checked.ok()) return refuse(checked.error());
  } else {
    // Only this module's registration is removed: another module's stays.
    std::filesystem::path registered = RegisteredModule(store);
    // An empty path, meaning no registration was found, does not refuse; the unregister call below
    // then decides the result.
    if (!registered.empty() && !SameFile(registered, module)) {
      std::u8string other = registered.u8string();
      return refuse("vexlo.function is registered to " + std::string(other.begin(), other.end()) + " (" +
                    StoreName(store) + "); that registration stays");
    }
  }
  HRESULT hr = remove ? activation::UnregisterModuleFile(module, store) : activation::RegisterModuleFile(module, store);
  std::u8string moduleText = module.u8string();
  std::string name(moduleText.begin(), moduleText.end());
  if (FAILED(hr)) {
    o.err = "vexlo: " + std::string(remove ? "unregistering " : "registering ") + name + " failed: status " +
            HexCode(hr) + " (" + StoreName(store) + ")\n";
    o.status = 1;
    return o;
  }
  o.out = (remove ? "unregistered vexlo.function (" : "registered " + name + " as vexlo.function (") +
          StoreName(store) + ")\n";
  return o;
}

Outcome Help(std::u16string_view command) {
  Outcome o;
  o.out = HelpText(command);
  return o;
}

Outcome Dispatch(Args args, const Setup& setup) {
  Options options;
  std::size_t i = 0;
  while (i < args.size() && IsOption(args[i])) {
    if (args[i] == u"--version") {
      Outcome o;
      o.out = VersionText();
      return o;
    }
    if (Result<void> taken = TakeOption(args, i, options); !taken.ok()) return UsageFault(std::move(taken).error());
  }
  if (i >= args.size()) {
    if (options.help) return Help({});
    if (!options.file) return UsageAfterOptions("missing command; see 'vexlo --help'", args, options);
    Result<std::vector<PlannedCall>> calls = PlanCalls(args, i, options);
    if (!calls.ok()) return UsageFault(std::move(calls).error());
    return RunCalls(options, *calls, setup);
  }
  std::u16string_view command = args[i++];
  if (command == u"--") return UsageFault("missing command; see 'vexlo --help'");
  if (options.help) return Help(command);
  if (command == u"check") return RunCheck(args.subspan(i), options.json);

  if (command == u"call") {
    Result<std::vector<PlannedCall>> calls = PlanCalls(args, i, options);
    if (!calls.ok()) return UsageFault(std::move(calls).error());
    if (options.help) return Help(u"call");
    return RunCalls(options, *calls, setup);
  }
  // The other commands take few words; options before them are allowed.
  auto rest = [&](bool allowJson, std::optional<std::u16string_view>* operand) -> Result<void> {
    while (i < args.size()) {
      std::u16string_view word = args[i];
      if (word == u"-h" || word == u"--help") {
        options.help = true;
        ++i;
      } else if (word == u"--json" && allowJson) {
        options.json = true;
        ++i;
      } else if (IsOption(word) || operand == nullptr || *operand) {
        return Fail(IsOption(word) ? "unknown option " + Quote(word) + " for " + ToUtf8(command)
                                   : "unexpected " + Quote(word) + " after " + ToUtf8(command));
      } else {
        *operand = word;
        ++i;
      }
    }
    return Ok();
  };
  std::optional<std::u16string_view> operand;
  if (command == u"methods") {
    if (Result<void> checked = rest(true, nullptr); !checked.ok()) return UsageFault(checked.error());
    return options.help ? Help(command) : ListMethods(options.json);
  }
  if (command == u"demo") {
    if (Result<void> checked = rest(false, nullptr); !checked.ok()) return UsageFault(checked.error());
    if (options.help) return Help(command);
    if (options.json) return UsageFault("demo has no --json form");
    Outcome o;
    o.status = RunDemo(setup, options.verbose, o.out, o.err);
    return o;
  }
  if (command == u"register" || command == u"unregister") {
    if (Result<void> checked = rest(false, &operand); !checked.ok()) return UsageFault(checked.error());
    return options.help ? Help(command) : Register(command == u"unregister", operand, setup);
  }
  if (command == u"help") {
    if (Result<void> checked = rest(false, &operand); !checked.ok()) return UsageFault(checked.error());
    if (!operand) return Help({});
    if (IsHelpTopic(*operand)) return Help(*operand);
    if (const component::MethodSpec* m = component::FindMethod(*operand)) {
      Outcome o;
      o.out = MethodHelp(*m);
      return o;
    }
    std::string problem = "no help on " + Quote(*operand);
    if (std::u16string_view nearest = NearestMethod(*operand); !nearest.empty())
      problem += "; did you mean 'vexlo help " + ToUtf8(nearest) + "'?";
    return UsageFault(problem + " (topics: call, methods, demo, register, unregister, or a method's name)");
  }
  // A method named where the command belongs: the same line with "call".
  const component::MethodSpec* method = component::FindMethod(command);
  std::u16string_view nearest = NearestCommand(command);
  if (method != nullptr || nearest.empty()) {
    std::u16string_view name = method != nullptr ? method->name : NearestMethod(command);
    if (!name.empty()) {
      std::string line = "vexlo";
      for (std::size_t j = 0; j + 1 < i; ++j) line += " " + ShellWord(args[j]);
      line += " call " + ShellWord(name);
      // The method's own arguments run to the first "--"; later calls stand as given.
      bool own = true;
      for (std::size_t j = i; j < args.size(); ++j) {
        own = own && args[j] != u"--";
        line += " " + (own ? ArgumentWord(args[j]) : ShellWord(args[j]));
      }
      return UsageAfterOptions(
          "unknown command " + Quote(command) + "; to call the method " + ToUtf8(name) + ": " + line, args, options);
    }
    return UsageAfterOptions("unknown command " + Quote(command) + "; see 'vexlo --help'", args, options);
  }
  return UsageAfterOptions(
      "unknown command " + Quote(command) + "; did you mean " + Quote(nearest) + "? (see 'vexlo --help')", args,
      options);
}

}  // namespace

Setup ProgramSetup() {
  Setup setup;
  const std::filesystem::path name(build::kModuleFileName);
  std::filesystem::path self = ExecutablePath();
  // Without the program's own path, only the build's module is left as a candidate.
  if (!self.empty()) {
    std::filesystem::path folder = self.parent_path();
    setup.modules.push_back(folder / name);
    const std::filesystem::path libFromBin(build::kLibDirFromBinDir);
    // An empty library folder is left out because it would only repeat the entry above.
    // lexically_normal folds ".." in the text of the path without touching the disk, so
    // "bin/../lib/m" becomes "lib/m".
    if (!libFromBin.empty()) setup.modules.push_back((folder / libFromBin / name).lexically_normal());
  }
  setup.modules.emplace_back(build::kBuildModule);
  return setup;
}

Outcome Run(std::span<const std::u16string> args, const Setup& setup) {
  // Declared outside the try, so it outlasts the objects that Dispatch makes, also when an
  // exception unwinds them.
  ComScope com;
  // The program's one outer boundary: nothing may leave it as an exception
  // (only running out of memory can throw here).
  try {
    return Dispatch(args, setup);
  } catch (const Error& e) {
    // A new Outcome is built here, so output gathered before the exception is dropped.
    Outcome o;
    o.err = "vexlo: error " + std::to_string(static_cast<int>(e.Number())) + ": " + ToUtf8(e.Description()) + "\n";
    o.status = 1;
    return o;
  } catch (const std::exception& e) {
    Outcome o;
    o.err = std::string("vexlo: ") + e.what() + "\n";
    o.status = 1;
    return o;
  }
}

}  // namespace vexlo::cli
