/*
 * Plays four posts to a guestbook page against the real component and prints each call with what a
 * page author learns from it. RunDemo makes one ObjectSource for the whole run; for each post,
 * Demo creates a fresh object, starts a simulated page, makes the calls and finishes the page. The
 * order is Post, then Step for each statement, then End. A Step that fails or ends the response
 * closes the page itself and returns false, which stops the statements after it. One failure in
 * any post makes the exit status 1, though the later posts still run.
 */
#include "demo.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "explain.h"
#include "report.h"
#include "vexlo/cli/literal.h"
#include "vexlo/cli/session.h"
#include "vexlo/cli/source.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

namespace {

constexpr std::u16string_view kServer = u"www.example.com";
// The column for the statement; explanations begin two further in, after the margin, and Continued
// indents by the same sum.
constexpr std::size_t kStatementWidth = 26;

std::string Text(std::u16string_view text) { return ToUtf8(text); }
// Shown writes a value as a literal, so blanks and line breaks in it can be seen; Text gives the
// characters as they are.
std::string Shown(const VARIANT& v) { return Text(Render(v)); }
std::string Shown(std::u16string_view text) { return Text(RenderString(text)); }

// Runs one page at a time. It keeps references to the source and the output text, so both must
// outlive it.
class Demo {
 public:
  Demo(ObjectSource& source, std::string& out) : source_(source), out_(out) {}

  int Status() const noexcept { return status_; }

  // Starts the page of one post. False when it cannot run.
  bool Post(std::string_view title, std::vector<ServerVariable> request) {
    // This drops a page left open without calling Finish on it, so End belongs before the next
    // Post.
    page_.reset();
    out_ += "\n";
    out_ += title;
    out_ += "\n";
    // The label stands before the first variable only; the others are indented to the same column.
    const char* lead = "  request  ";
    for (const ServerVariable& v : request) {
      out_ += lead + Text(v.name) + " = " + Shown(v.value) + "\n";
      lead = "           ";
    }
    Result<platform::ComPtr<IDispatch>> object = source_.Create();
    if (!object.ok()) {
      out_ += "  the page cannot create vexlo.function: " + object.error() + "\n";
      status_ = 1;
      return false;
    }
    page_ = std::make_unique<PageRun>(std::move(object).value(), request);
    if (Result<void, CallError> started = page_->Start(); !started.ok()) {
      out_ += "  error in OnStartPage: " + ErrorText(started.error()) + "\n";
      status_ = 1;
      // The page never started, so it is dropped without Finish; with page_ null, Step and End do
      // nothing.
      page_.reset();
      return false;
    }
    return true;
  }

  // One statement of the page: the call and what the author learns from
  // it. False when the page does not go on (an error, or the response ended).
  bool Step(std::string_view statement, std::u16string_view method, std::vector<Variant> args,
            const std::function<std::string(const CallReport&)>& explain) {
    if (!page_) return false;
    CallReport report = page_->Call(method, std::move(args));
    std::string line = "  ";
    line += statement;
    // Pads the line to 28 characters, margin included: "o.chkrq" makes 9 and gets 19 blanks. A
    // statement that fills the column still gets one blank.
    line.append(line.size() < kStatementWidth + 2 ? kStatementWidth + 2 - line.size() : 1, ' ');
    if (report.error) {
      out_ += line + "error " + ErrorText(*report.error) + "\n";
      status_ = 1;
      // The page is finished after a failed call too, so an error in OnEndPage is reported as
      // well.
      End();
      return false;
    }
    out_ += line + explain(report) + "\n";
    // Tested after the explanation is written, so a refusal is shown before the page closes.
    if (report.ended) {
      End();
      return false;
    }
    return true;
  }

  // Finishes the page and lets go of its object. Without a page it does nothing, so RunDemo can
  // call it even after a Step that has already closed the page.
  void End() {
    if (!page_) return;
    if (Result<void, CallError> finished = page_->Finish(); !finished.ok()) {
      out_ += "  error in OnEndPage: " + ErrorText(finished.error()) + "\n";
      status_ = 1;
    }
    page_.reset();
  }

 private:
  ObjectSource& source_;
  std::string& out_;
  std::unique_ptr<PageRun> page_;
  // Set to 1 by a failure and not put back to 0 by a later post.
  int status_ = 0;
};

std::string Continued(std::string_view text) {
  return "\n" + std::string(kStatementWidth + 2, ' ') + std::string(text);
}

// What chkrq did, as the page's visitor and author see it.
std::string Guard(const CallReport& r) {
  // Both signs must be absent: a page that wrote something but did not end counts as refused, and
  // the text then says that the response goes on.
  if (!r.ended && r.output.empty()) return "accepted: nothing written, the page goes on";
  std::string text = "refused: the page wrote" + Continued(Shown(r.output));
  text += Continued(r.ended ? "and the response ended; nothing after chkrq runs" : "but the response goes on");
  return text;
}

Variant TextValue(std::u16string_view text) { return Variant::Text(text); }

std::string ValueOf(const CallReport& r) {
  std::string text = Shown(r.result.Raw());
  std::u16string kind = KindName(r.result.Raw());
  if (kind != u"Empty" && kind != u"Null") text += " (" + Text(kind) + ")";
  return text;
}

// The first argument as the call left it, which shows what the method assigned to it; empty when
// the report holds no argument.
std::string After(const CallReport& r) { return r.after.empty() ? std::string() : Shown(r.after.front().value.Raw()); }

}  // namespace

int RunDemo(const Setup& setup, bool verbose, std::string& out, std::string& err) {
  ObjectSource source(setup);
  if (!source.Ok()) {
    err += "vexlo: " + source.Failure() + "\n";
    return 1;
  }
  if (verbose) err += "vexlo: " + source.Origin() + "\n";

  out += "vexlo demo: the post handler of a guestbook page (examples/guestbook.asp)\n";
  out += "Each post below is one request to the page on the server " + Text(kServer) + ".\n";
  out += "The page makes o = Server.CreateObject(\"vexlo.function\") and calls it like this:\n";

  // Declared after source and so destroyed before it: the demo's page is gone by the time the
  // source cleans up.
  Demo demo(source, out);
  const std::u16string server(kServer);

  if (demo.Post("Post 1: sent from a form on another site",
                {{u"SERVER_NAME", server}, {u"HTTP_REFERER", u"http://spam.example.net/guestbook.html"}})) {
    // The result can be ignored, as no statement follows; End closes the page if the component let
    // the request pass.
    demo.Step("o.chkrq", u"chkrq", {}, Guard);
    demo.End();
  }

  // This host starts with the whole server name, so a comparison by beginnings alone would take it
  // for ours.
  if (demo.Post("Post 2: from a host whose name only begins with ours",
                {{u"SERVER_NAME", server}, {u"HTTP_REFERER", u"http://www.example.com.attacker.example/post.asp"}})) {
    demo.Step("o.chkrq", u"chkrq", {}, Guard);
    demo.End();
  }

  if (demo.Post("Post 3: from our own form (http), through the site's proxy",
                {{u"SERVER_NAME", server},
                 {u"HTTP_REFERER", u"http://www.example.com/guestbook.asp"},
                 {u"HTTP_X_FORWARDED_FOR", u"198.51.100.23, 10.0.0.5"},
                 {u"REMOTE_ADDR", u"10.0.0.5"}})) {
    bool go = demo.Step("o.chkrq", u"chkrq", {}, Guard);
    // Each further statement runs only while go is true, as a real page stops at an error or at
    // the end of its response.
    go = go && demo.Step("ip = o.getIP", u"getIP", {},
                         [](const CallReport& r) { return ValueOf(r) + ": the first address the proxy forwarded"; });
    constexpr std::u16string_view email = u"zhang.san@example.cn";
    go = go && demo.Step("ok = o.ChkEmail(email)", u"ChkEmail", {TextValue(email)},
                         [&](const CallReport& r) { return ValueOf(r) + " for email = " + Shown(email); });
    constexpr std::u16string_view name = u"  张三 ";
    go = go && demo.Step("n = o.ChkLen(name)", u"ChkLen", {TextValue(name)}, [&](const CallReport& r) {
      return ValueOf(r) + " for name = " + Shown(name) + ": each Chinese character counts 2" +
             Continued("name is now " + After(r) + " (trimmed): it fits a field of 20");
    });
    // The trimmed name is written out here because ChkLen changed only the copy it was given, not
    // the constant above.
    go = go && demo.Step("cn = o.chkcn(name)", u"chkcn", {TextValue(u"张三")},
                         [](const CallReport& r) { return ValueOf(r) + ": the name is all Chinese (double-byte)"; });
    // Holds both markup and a CR LF pair, so one call shows the encoding and the line break.
    constexpr std::u16string_view message = u"大家好！<b>第一次</b>来这里\r\n下周见";
    go = go && demo.Step("html = o.formatbody(msg)", u"formatbody", {TextValue(message)}, [&](const CallReport& r) {
      return ValueOf(r) + Continued("for msg = " + Shown(message)) +
             Continued("msg is now " + After(r) + " (encoded, its line break kept)");
    });
    go = go && demo.Step("code = o.MakeRnd(6)", u"MakeRnd", {Variant::I2(6)}, [](const CallReport& r) {
      return ValueOf(r) + ": six letters A-Z and digits, the verification code";
    });
    demo.End();
  }

  // A client that wrote X-Forwarded-For itself and reached the server
  // directly: the header is whatever the client put in it.
  if (demo.Post("Post 4: from our own form over https, sent by a client that wrote its own X-Forwarded-For",
                {{u"SERVER_NAME", server},
                 {u"HTTP_REFERER", u"https://www.example.com/guestbook.asp"},
                 {u"HTTP_X_FORWARDED_FOR", u"<script>, 10.0.0.5"},
                 {u"REMOTE_ADDR", u"203.0.113.9"}})) {
    bool go = demo.Step("o.chkrq", u"chkrq", {}, Guard);
    go = go && demo.Step("ip = o.getIP", u"getIP", {}, [](const CallReport& r) {
      return ValueOf(r) + ": the forwarded text is no address, so the peer's" +
             Continued("(a well-formed address written by the client would have been taken as it is)");
    });
    constexpr std::u16string_view email = u"zhang san@example";
    go = go && demo.Step("ok = o.ChkEmail(email)", u"ChkEmail", {TextValue(email)}, [&](const CallReport& r) {
      // Step hands over a report that cannot be changed, while Explain writes its reason into the
      // one it gets, so it works on a copy.
      CallReport explained = r;
      Explain(explained);
      std::string why;
      AppendUtf8(why, explained.reason);
      return ValueOf(r) + " for email = " + Shown(email) + Continued(why + ": the page asks again");
    });
    demo.End();
  }

  out += "\nThe same page in VBScript: examples/guestbook.asp (installed in share/vexlo/examples).\n";
  return demo.Status();
}

}  // namespace vexlo::cli
