/*
 * Builds the help that the command prints. The topics are fixed raw strings that HelpText picks by
 * command name, while MethodHelp puts a method's help together from its row in the method table
 * and from the README's tables, which are built in as build::kMethodReference. For the latter,
 * ReferenceRow finds the method's table row, Plain takes the Markdown marks out of a cell, and
 * Wrapped breaks the result into indented lines. Nothing here keeps state or prints; the functions
 * return text, and a method that the README's tables lack just gets shorter help.
 */
#include "help.h"

#include <string>
#include <vector>

#include "method_reference.h"
#include "vexlo/cli/system.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

namespace {

// The overview is kept in two parts because HelpText puts SystemHelp(), the part that depends on
// the system, between them. This part ends with a line break, so the "\n" that HelpText adds after
// it makes a blank line.
constexpr std::string_view kOverview = R"help(Usage:
  vexlo [REQUEST OPTIONS] call METHOD [ARG]... [-- call METHOD [ARG]...]...
  vexlo [REQUEST OPTIONS] --file CALLS
  vexlo methods [--json]
  vexlo demo
  vexlo register [MODULE]
  vexlo unregister [MODULE]
  vexlo check [--json] [--rule ID]... [--ignore ID]... [--root DIR] PATH...
  vexlo help [COMMAND] | --help | --version

Creates vexlo.function by its programmatic identifier, binds it to a simulated
page and calls its methods by name through IDispatch, as a page script does.

Commands:
  call        call methods on one page (see: vexlo call --help)
  methods     list the method table
  demo        run the sample guestbook post handler
  register    record a module file as the server of vexlo.function
  unregister  remove that record again
  check       find misuses of vexlo.function in a site's pages

Request options (server variables of the page's request; one not given is
not in the request; a later setting wins):
  --referer URL          HTTP_REFERER
  --server-name NAME     SERVER_NAME
  --remote-addr ADDR     REMOTE_ADDR
  --forwarded-for LIST   HTTP_X_FORWARDED_FOR
  -H 'Name: value'       a request header, as HTTP_NAME (curl's form); Host
                         also sets SERVER_NAME (without the port) and
                         SERVER_PORT; a header given again is joined with ","
  --request FILE         a raw HTTP request (request line, headers, body):
                         its method, URL, query, headers, Host and length;
                         Form("name") and QueryString("name") read its fields
  --var NAME=VALUE       any server variable (warns for a name that no
                         server has, such as X-Forwarded-For)
Other options:
  --codepage N           the ANSI code page of the component (Linux)
  --page-codepage N      the page's CodePage (65001 or an ANSI code page), in
                         which Form() and QueryString() decode the request
                         (default: the ANSI code page)
  --json                 one JSON object per call, one per line
  --verbose              tell on stderr where vexlo.function comes from,
                         the module file and the code page in force
)help";

// Starts with a line break of its own, which sets the exit status apart from the system's part
// before it.
constexpr std::string_view kOverviewEnd = R"help(
Exit status: 0 every call answered, 1 a call failed or the component cannot
be created, 2 the command line is wrong.
)help";

// The literal syntax told here is the one that the Reader in literal.cpp accepts: its Number draws
// the lines at 32767 and 2147483647, and its Word holds the names of the constants. This is plain
// text to the compiler, so a change to the Reader has to be carried over by hand.
constexpr std::string_view kCall = R"help(Usage:
  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS] METHOD [ARG]... [-- call METHOD [ARG]...]...
  vexlo [REQUEST OPTIONS] call [REQUEST OPTIONS] --file CALLS

Calls methods of vexlo.function on one page: OnStartPage with the page's
scripting context first, then each call by name, then OnEndPage. METHOD is
found in any letter case (see: vexlo methods).

Each ARG is one value in the literal syntax of page scripts, and is passed
as a variable of the script (by reference):
  "text"                        "" for a quotation mark inside
  12  -5  70000  1.5  .5  1e3   a whole number is an Integer when its digits
                                are at most 32767, a Long up to 2147483647,
                                else a Double; with . or an exponent a Double
  True  False  Empty  Null
  vbCrLf vbCr vbLf vbTab ChrW(n), joined with &:  '"a" & vbCrLf & "b"'
  Obj("text")                   an object whose default value is the text,
                                as a Request.Form item arrives
  Array(1, "a")  Nothing        an array of Variants; the empty object
  Form("name")  QueryString("x")
                                a field of the --request file's form body or
                                query, as the page's Request.Form("name")
                                reads it (an object; Empty for a name it
                                lacks), decoded in the page's code page
                                (--page-codepage); "Request." may stand before
  #2026-12-21 10:30:00#         a date (#YYYY-MM-DD#, #YYYY-MM-DD HH:MM:SS#)
Quote for the shell too:  vexlo call ChkLen '"  ab  "'

Several calls share one page; separate them with --:
  vexlo call ChkLen '"  ab  "' -- call ChkNum 42
--file CALLS reads one call per line (- reads stdin):  METHOD ARG, ARG ...
or METHOD(ARG, ...); blank lines and lines starting with ' are skipped.
A call that ends the response (chkrq refusing a request) ends the page, as on
the web server: the calls after it do not run. An error also stops the page.

For each call the output shows the server variables it read
("read HTTP_REFERER: ..."), "result: VALUE (Kind)" or "error N: text", for
chkrq its verdict ("verdict: refused"), why the method answered so ("reason:
refused: no referer", "reason: character 2, "-", is not a digit 0 to 9"; for
ChkLen each character's weight, for MakeRnd and makeCard the length made;
none after an error), the argument after the call where the
method assigns it ("txt after: ..."), and for calls that used the request or
the response the page's output and whether the response ended. Values are
written in the literal syntax above. With several calls each begins with
"> METHOD ARGS".

--json prints one JSON object per call and line, with the keys method, args
[{position, kind, value}] (as passed), result {kind, value} (null after an
error), args_after [{position, name, kind, value}], output, ended, error
{number, description, status} (null after success), verdict, reason and
reads [{name, value}]; positions count from 1. A call that did not run has
{"method", "skipped": true, "args"}.

Options go before the METHOD; the method's name and its number of arguments
are checked before anything runs.

Request options:
  --referer URL  --server-name NAME  --remote-addr ADDR  --forwarded-for LIST
  -H 'Name: value'  --request FILE  --var NAME=VALUE
  --codepage N, --page-codepage N, --json, --verbose   as for vexlo --help

Exit status: 0 every call answered, 1 a call failed, 2 the command line is
wrong.
)help";

// The base of the identifiers is written out here, while MethodHelp prints m.id from the method
// table, so the two agree only as long as both are changed together.
constexpr std::string_view kMethods = R"help(Usage: vexlo methods [--json]

Lists the method table of vexlo.function: place n, dispatch identifier
(0x60030000 + n), name, parameter, how it is passed (by value: the method
gets its own copy; by reference: the caller's variable, only read or
assigned) and result. --json prints the table as one JSON array.
)help";

constexpr std::string_view kDemo = R"help(Usage: vexlo demo

Runs the sample page, a guestbook's post handler, on simulated requests: it
refuses posts sent from other sites and accepts same-site ones (http and
https), finds the client's address behind a proxy, checks an e-mail
address, measures a Chinese name, formats a multi-line message and makes a
verification code, printing each step as a page author reads it.
examples/guestbook.asp is the same page written in VBScript.
)help";

// One text for two commands: HelpText returns it for register and for unregister, which is why
// both usage lines stand at its top.
constexpr std::string_view kRegister = R"help(Usage:
  vexlo register [MODULE]
  vexlo unregister [MODULE]

register records MODULE (default: the module beside the program, in
bin/../lib, or the one the build made) as the server of vexlo.function in the
registration store: the file named by VEXLO_REGISTRY, else
~/.config/vexlo/registry. On Windows it runs the module's own
DllRegisterServer, which writes the system registry (as regsvr32 does, and
elevated like it). A file that does not load, or lacks one of the four entry
points of an in-process server, is refused with the loader's reason.
unregister removes the registration of MODULE only: when vexlo.function is
registered to another module file, that registration stays.
)help";

// The text opens right behind the delimiter, so the output has no blank first line.
constexpr std::string_view kCheck =
    R"help(Usage: vexlo check [--json] [--rule ID]... [--ignore ID]... [--root DIR] PATH...

Reads each PATH, a page or a folder of pages (.asp, recursively), with its
includes as the page host reads them, and prints each misuse of
vexlo.function it finds, at the file and line the host's error block would
name:  FILE:LINE:COLUMN: ID: message (fix)

Rules (IDs):
  lost-write-back      ChkLen or formatbody given a copy (in parentheses, an
                       expression used again later) in VBScript
  jscript-write-back   ChkLen or formatbody in JScript on a variable used later
  double-encode        formatbody or Server.HTMLEncode of encoded text
  guard-on-get         chkrq outside a branch taken only for posts
  guard-after-output   chkrq after the page wrote something
  code-page            a file whose bytes do not match the page's code page
  object-in-state      the object stored in Session or Application
  unbound-object       chkrq, getIP or formatbody on a CreateObject object
  unknown-member       a name the class does not have (error 438)
  argument-count       a call with the wrong number of arguments (error 450)
  encode-in-attribute  formatbody's output inside an HTML attribute
  page                 a page the host cannot read, or a block left open

Options:
  --json        print one JSON array of {file, line, column, rule, message, fix}
  --rule ID     check only this rule (may be given again)
  --ignore ID   leave this rule out (may be given again)
  --root DIR    the site's root for virtual includes (default: the folder
                given, or the page's folder)

A comment on the line silences a rule there:
  ' vexlo-check: ignore ID        (VBScript)
  // vexlo-check: ignore ID       (JScript)

Exit status: 0 nothing found, 1 findings, 2 the command line is wrong.
)help";

// The cells of the README's table row for the method name: the row whose
// method cell is `name(...)` or `name`, in the table with cells columns;
// none when it is not there.
std::vector<std::string_view> ReferenceRow(std::string_view name, std::size_t cells) {
  // The leading backtick and the "(" make the match exact: for ChkLen the key is "`ChkLen(", which
  // a cell for a longer name such as `ChkLenX(s)` does not start with. The bare form serves cells
  // that give the name without parentheses. Letter case counts in both.
  const std::string key = "`" + std::string(name) + "(";
  const std::string bare = "`" + std::string(name) + "`";
  std::string_view text = build::kMethodReference;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its line break; at then becomes size() + 1, which ends the loop as
    // well.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Moved on before the tests below, so that their continue goes to the next line instead of
    // reading this one for ever.
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);  // a checkout with CR LF
    // Prose and rule lines such as |---|---| drop out here, as a row must have a space inside both
    // outer bars.
    if (!line.starts_with("| ") || !line.ends_with(" |")) continue;
    // Takes off "| " and " |", four characters in all: "| `a` | b | c |" becomes "`a` | b | c".
    line = line.substr(2, line.size() - 4);
    std::vector<std::string_view> row;
    for (std::size_t from = 0;;) {
      // A bar parts two cells only with a space on both sides, so one written without spaces, as
      // in a|b, stays in its cell.
      std::size_t bar = line.find(" | ", from);
      row.push_back(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
      if (bar == std::string_view::npos) break;
      from = bar + 3;
    }
    // The number of cells tells the README's tables apart: a row of three has the method, what it
    // takes and answers, and its errors; a row of four has the method second and an example last.
    if (row.size() != cells) continue;
    const std::string_view method = row[cells == 4 ? 1 : 0];
    // The cells are views into kMethodReference, not copies, so they hold as long as that text
    // does.
    if (method.starts_with(key) || method == bare) return row;
  }
  return {};
}

// A cell as plain text: `code` without its backticks (a lone mark in
// quotes), ``code`` (which may hold a backtick) with its inner text as it
// stands.
std::string Plain(std::string_view cell) {
  // Reads the cell once from left to right. Each step tries the double backtick first, then the
  // quoted mark, and otherwise copies the character unless it is a backtick.
  std::string out;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell.substr(i, 2) == "``") {
      std::size_t close = cell.find("``", i + 2);
      // Without a closing pair the code falls through to the steps for single characters, which
      // drop the stray backticks.
      if (close != std::string_view::npos) {
        std::string_view inner = cell.substr(i + 2, close - i - 2);
        // Markdown sets a space inside the double backticks when the code itself starts or ends
        // with a backtick, so one space at each end belongs to the marks: `` ` `` gives a lone
        // backtick.
        if (inner.starts_with(' ')) inner.remove_prefix(1);
        if (inner.ends_with(' ')) inner.remove_suffix(1);
        out += inner;
        // Stands on the second closing backtick; the loop's ++i then steps past it.
        i = close + 1;
        continue;
      }
    }
    // A lone mark in code is quoted, so that it stands out from the prose:
    // `,` is ",".
    if (cell[i] == '`' && i + 2 < cell.size() && cell[i + 2] == '`' && !IsAsciiLetterOrDigit(cell[i + 1])) {
      out += '"';
      out += cell[i + 1];
      out += '"';
      // Skips the mark and its closing backtick, of which the loop's ++i takes the last step.
      // Letters and digits do not come here, so `n` becomes n without quotes.
      i += 2;
      continue;
    }
    if (cell[i] != '`') out += cell[i];
  }
  return out;
}

// The text in lines of at most 78 characters (counted as code points), each
// indented by two spaces.
std::string Wrapped(std::string_view text) {
  // 76 characters and the indent of two make the 78 of the whole line.
  constexpr std::size_t kWidth = 76;
  std::string out;
  std::string line;
  std::size_t lineWidth = 0;
  auto width = [](std::string_view word) {
    std::size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per code point: "é"
    // is two bytes but counts 1.
    for (char c : word) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Two spaces in a row give an empty word, so runs of spaces shrink to one.
    if (word.empty()) continue;
    // The 1 is the space before the word: with 70 characters in the line a word of 5 still fits
    // (76), one of 6 starts a new line. A word longer than 76 is not cut but gets a line to
    // itself, since an empty line takes any word.
    if (lineWidth != 0 && lineWidth + 1 + width(word) > kWidth) {
      out += "  " + line + "\n";
      line.clear();
      lineWidth = 0;
    }
    if (lineWidth != 0) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += width(word);
  }
  if (!line.empty()) out += "  " + line + "\n";
  return out;
}

}  // namespace

// Names match in lower case only. The list has to agree with HelpText: a topic added here but not
// there would show the overview instead of its own help.
bool IsHelpTopic(std::u16string_view name) noexcept {
  return name == u"call" || name == u"methods" || name == u"demo" || name == u"register" || name == u"unregister" ||
         name == u"check";
}

std::string HelpText(std::u16string_view command) {
  if (command == u"call") return std::string(kCall);
  if (command == u"check") return std::string(kCheck);
  if (command == u"methods") return std::string(kMethods);
  if (command == u"demo") return std::string(kDemo);
  if (command == u"register" || command == u"unregister") return std::string(kRegister);
  // Reached for an empty or unknown name too, so no name makes this function fail.
  return std::string(kOverview) + "\n" + std::string(SystemHelp()) + std::string(kOverviewEnd);
}

// Writes the signature, purpose and facts from the method table first, then what the README adds,
// then the command line to try.
std::string MethodHelp(const component::MethodSpec& m) {
  using component::Pass;
  std::string text = ToUtf8(m.name) + "(" + ToUtf8(m.param) + ")";
  text += ": " + ToUtf8(m.purpose) + "\n";
  text += "dispatch identifier " + HexCode(m.id);
  if (m.pass == Pass::kValue) text += "; " + ToUtf8(m.param) + " is passed by value";
  if (m.pass == Pass::kReference)
    text += "; " + ToUtf8(m.param) + " is passed by reference and " + (m.assigns ? "assigned" : "only read");
  if (m.pass == Pass::kContext) text += "; " + ToUtf8(m.param) + " is the page's scripting context";
  text += m.hasResult ? "; returns a Variant\n" : "; returns nothing\n";
  const std::string name = ToUtf8(m.name);
  // The table of three columns is looked up by the name exactly as the method table spells it. An
  // empty row leaves out both paragraphs and the closing note on their source.
  const std::vector<std::string_view> reference = ReferenceRow(name, 3);
  if (!reference.empty()) {
    text += "\nWhat it takes and answers:\n" + Wrapped(Plain(reference[1]));
    text += "Errors:\n" + Wrapped(Plain(reference[2]));
  }
  // A dash in the last cell stands for no example, so the heading is left out with it.
  if (std::vector<std::string_view> row = ReferenceRow(name, 4); !row.empty() && row[3] != "—")
    text += "Example (VBScript):\n" + Wrapped(Plain(row[3]));
  // A method that takes the scripting context gets no command line, because an ARG cannot express
  // such a context: the page passes it itself.
  if (m.pass != Pass::kContext) {
    // Without a parameter there is no ARG to explain, so the pointer to the literal syntax goes as
    // well.
    text += m.param.empty() ? "From the command:\n" : "From the command (ARG: see vexlo help call):\n";
    text += "  vexlo call " + name + (m.param.empty() ? "" : " ARG") + "\n";
  }
  if (!reference.empty()) text += "(The method reference of README.md.)\n";
  return text;
}

}  // namespace vexlo::cli
