#include "help.h"

#include <string>

#include "system.h"
#include "vexlo/values/error.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

namespace {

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
                         its method, URL, query, headers, Host and length
  --var NAME=VALUE       any server variable (warns for a name that no
                         server has, such as X-Forwarded-For)
Other options:
  --codepage N           the ANSI code page of the component (Linux)
  --json                 one JSON object per call, one per line
  --verbose              tell on stderr where vexlo.function comes from,
                         the module file and the code page in force
)help";

constexpr std::string_view kOverviewEnd = R"help(
Exit status: 0 every call answered, 1 a call failed or the component cannot
be created, 2 the command line is wrong.
)help";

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
  --codepage N, --json, --verbose   as for vexlo --help

Exit status: 0 every call answered, 1 a call failed, 2 the command line is
wrong.
)help";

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

}  // namespace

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
  return std::string(kOverview) + "\n" + std::string(SystemHelp()) + std::string(kOverviewEnd);
}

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
  if (m.pass != Pass::kContext) text += "vexlo call " + ToUtf8(m.name) + (m.param.empty() ? "" : " ARG") + "\n";
  return text;
}

}  // namespace vexlo::cli
