#include "vexlo/server/page/page_run.h"

#include "vexlo/pagecheck/blocks.h"
#include "vexlo/server/http/error_answer.h"
#include "vexlo/server/http/log.h"
#include "vexlo/server/page/object_errors.h"
#include "vexlo/server/page/standard_errors.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/translate.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {

void Site::Apply(const Options& options) {
  sessions.SetLimit(options.maxSessions);
  detailedErrors = options.detailedErrors;
  maxBuffer = options.maxBuffer;
  pageCache.SetLimit(options.pageCache, options.pageCacheBytes);
  // Checked by ParseArguments already.
  for (const auto& [extension, type] : options.staticTypes) (void)staticTypes.Set(extension, type);
}

bool Site::FirstNote(const std::filesystem::path& file) {
  std::lock_guard lock(notedMutex_);
  return noted_.insert(file).second;
}

namespace {

std::string VirtualOf(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::filesystem::path rel = file.lexically_relative(root);
  std::u16string r = rel.generic_u16string();
  if (r.empty() || r.starts_with(u"..")) r = file.filename().u16string();
  return "/" + ToUtf8(r);
}

constexpr std::string_view kHiddenError = "The page could not be shown. The details are in the host's log.";

class PageRun {
 public:
  PageRun(Site& site, ScriptEngine& engine, const HttpRequest& request, PageWatch& watch, AnswerSink& sink)
      : site_(site), engine_(engine), request_(request), watch_(watch), sink_(sink) {}

  void Run(const PageRoute& route);

 private:
  void Execute();
  void EndPage();
  // How the page ended: the status and error block of a failure (status 0
  // when it ended well), and the log note.
  void Outcome(HttpAnswer& ending);
  // The status and headers as the page has set them; charset (UTF-8) names
  // the output's text when the page has not.
  HttpAnswer Head(std::string_view charset = {});
  // The output so far in the response's code page, emptied.
  std::string TakeOutput();
  // Response.Flush: the head once, then the output so far.
  void Flush();
  // Gives the answer: whole, or the end of the streamed one.
  void Compose();
  // The error block a client sees: all of it for a local client (or with
  // --detailed-errors), else a line saying where the details are.
  std::u16string Shown(std::u16string block) const;
  // The log note of a page that Response.End or Response.Redirect ended:
  // by which, where, and for chkrq on a visit that is no post, where to call it.
  std::string EndedNote() const;

  Site& site_;
  ScriptEngine& engine_;
  const HttpRequest& request_;
  PageWatch& watch_;
  AnswerSink& sink_;
  bool streamed_ = false;
  std::shared_ptr<PageState> state_;
  std::shared_ptr<const pages::Page> page_;
  PageObjects objects_;
  ScriptFault fault_;
  std::string engineFailure_;
  bool details_ = false;     // error details are shown to this client
  bool local_ = false;       // the client is on this machine: the error's code is shown too
  bool noBody_ = false;      // the streamed head has a status without a body
  std::string droppedNote_;  // the request headers left out, for the log
};

std::u16string PageRun::Shown(std::u16string block) const {
  if (details_) return block;
  return u"\r\n<div class=\"vexlo-error\"><p>" + FromUtf8(kHiddenError) + u"</p></div>\r\n";
}

void PageRun::Run(const PageRoute& route) {
  const pages::ResolvedPath& where = route.where;
  local_ = pages::IsLocalClient(request_.remoteAddr, request_.headers);
  details_ = site_.detailedErrors || local_;
  auto parsed = site_.pageCache.Get(where.file, [&] {
    return pages::ParsePage(site_.root, where.file, site_.ansiCodePage, pages::ReadFileFromDisk, site_.finalPath);
  });
  if (const pages::ParseError* e = parsed.ok() ? nullptr : &parsed.error()) {
    std::string page = VirtualOf(site_.root, e->file);
    Log("page error " + page + (e->line > 0 ? " line " + std::to_string(e->line) : "") + ": " + e->message);
    HttpAnswer a = ErrorAnswer(500, kHiddenError);
    if (details_) a.body = ErrorBlockUtf8(page, e->line, "(page)", "", e->message);
    a.logNote = "page error";
    return sink_.Give(std::move(a));
  }
  page_ = std::move(parsed).value();
  for (const auto& file : page_->utf8Lookalikes) {
    if (!site_.FirstNote(file)) continue;
    Log("warning: " + VirtualOf(site_.root, file) + " is not valid text in code page " +
        std::to_string(page_->readCodePage) +
        " but is valid UTF-8: give the page CODEPAGE=65001 in its directive, or save the file with a byte-order mark");
  }

  state_ = std::make_shared<PageState>();
  PageState& st = *state_;
  st.request = &request_;
  st.route = &route;
  st.root = site_.root;
  st.page = page_.get();
  st.application = &site_.application;

  // The session of the cookie, when there is one; a new one is made when the
  // page first uses Session.
  st.sessions = &site_.sessions;
  unsigned sessionCodePage = st.FindSession();
  // One page of a session at a time: when another runs, the pool holds this
  // request and runs it again once that one has ended.
  if (st.session && page_->sessionState && watch_.takeTurn && !watch_.takeTurn(st.session)) return;
  st.takeTurn = watch_.takeTurn;
  st.codePage = page_->codePage != 0 ? page_->codePage : (sessionCodePage != 0 ? sessionCodePage : page_->readCodePage);
  if (st.codePage == 0) st.codePage = site_.ansiCodePage;

  st.variables.emplace(ServerVariablesOf(request_, route));
  if (const auto& dropped = st.variables->Dropped(); !dropped.empty()) {
    // Named in the request's own log line: no line of its own per request.
    droppedNote_ = "dropped " + std::to_string(dropped.size()) + " header(s) with '_' (" +
                   dropped.front().substr(0, 64) + (dropped.size() > 1 ? ", ..." : "") + ")";
  }

  st.maxBuffer = site_.maxBuffer;
  st.flush = [this] { Flush(); };
  st.drain = [this](std::chrono::steady_clock::time_point until) { return sink_.Drain(until); };
  st.clientConnected = [this] { return sink_.Connected(); };
  objects_ = MakePageObjects(state_);
  st.context = objects_.context.Get();
  {
    std::lock_guard lock(watch_.mutex);
    watch_.state = state_;
    watch_.interrupted = false;
  }
  Execute();
  EndPage();
  {
    std::lock_guard lock(watch_.mutex);
    watch_.state.reset();
  }
  Compose();
}

void PageRun::Execute() {
  auto loaded = engine_.Load(*page_, objects_, state_);
  if (!loaded.ok()) {
    engineFailure_ = std::move(loaded).error();
    return;
  }
  std::unique_ptr<PageScript> script = std::move(loaded).value();
  // The script can be stopped while it runs, and only then: however Run
  // returns, the watchdog is not left with a script let go.
  struct Stoppable {
    Stoppable(PageWatch& watch, PageState& state, PageScript* script) : watch_(watch), state_(state) {
      std::lock_guard lock(watch_.mutex);
      state_.interrupt.Set(script);
    }
    ~Stoppable() {
      std::lock_guard lock(watch_.mutex);
      state_.interrupt.Set(nullptr);
    }
    Stoppable(const Stoppable&) = delete;
    Stoppable& operator=(const Stoppable&) = delete;

   private:
    PageWatch& watch_;
    PageState& state_;
  };
  HRESULT hr = S_OK;
  {
    Stoppable stoppable(watch_, *state_, script.get());
    hr = script->Run(fault_);
  }
  if (FAILED(hr) && !fault_.set && !state_->ended && !state_->timedOut) {
    fault_.set = true;
    fault_.scode = hr;
    fault_.description = u"The script engine stopped the page.";
  }
  // OnEndPage is due before the engine lets go of the script's variables.
  EndPage();
}

void PageRun::EndPage() {
  PageState& st = *state_;
  if (st.closed) return;
  st.closed = true;
  // They reach this run and its sink, which the state may outlive.
  st.flush = nullptr;
  st.drain = nullptr;
  st.clientConnected = nullptr;
  // OnEndPage on every object that was given OnStartPage, however the page
  // ended, then the objects are let go.
  std::vector<CreatedObject> created = std::move(st.created);
  for (CreatedObject& c : created) {
    if (!c.started) continue;
    try {
      InvokeByName(c.object.Get(), u"OnEndPage", DISPATCH_METHOD);
    } catch (const Error&) {
      Failure failure = CurrentFailure();
      Log("OnEndPage failed in " + st.VirtualPath() + ": " + HexCode(failure.status) + " " +
          LogQuote(ToUtf8(failure.description)));
    }
  }
  created.clear();
  st.context = nullptr;
  site_.application.Release(&st);
}

void PageRun::Outcome(HttpAnswer& a) {
  PageState& st = *state_;
  if (!engineFailure_.empty()) {
    a.status = 500;
    st.output += Shown(ErrorBlock(st.VirtualPath(), 0, "(host)", u"", FromUtf8(engineFailure_)));
    Log("page error " + st.VirtualPath() + ": " + engineFailure_);
    a.logNote = "engine unavailable";
  } else if (st.timedOut || (fault_.set && !st.ended)) {
    std::string page = st.VirtualPath();
    int line = 0;
    std::string lineNote;
    std::u16string code;
    ScriptContext context;
    context.language = page_->language;
    context.phase = fault_.compile ? ScriptPhase::kCompile : ScriptPhase::kRun;
    context.optionExplicit = page_->language == pages::Language::kVBScript && StartsWithOptionExplicit(*page_);
    if (fault_.set) {
      int scriptLine = fault_.positioned ? static_cast<int>(fault_.scriptLine) + 1 : 0;
      pages::PageSource where = pages::MapLine(*page_, scriptLine);
      page = VirtualOf(site_.root, where.file);
      line = where.line;
      if (line == 0 && fault_.compile) {
        // A compile error the engine places past the script, or nowhere (a
        // block not closed under Wine's VBScript): it is at the page's end.
        std::vector<std::string> openBlocks;  // the blocks not closed there, and where each opened
        if (page_->language == pages::Language::kVBScript) {
          for (const pagecheck::OpenBlock& block : pagecheck::OpenBlocks(page_->script)) {
            pages::PageSource at = pages::MapLine(*page_, block.line);
            std::string in = at.file == page_->file ? "" : VirtualOf(site_.root, at.file) + " ";
            openBlocks.push_back(ToUtf8(pagecheck::BlockName(block.kind)) + " from " + in + "line " +
                                 std::to_string(at.line));
          }
        }
        page = VirtualOf(site_.root, page_->file);
        line = page_->endLine;
        lineNote = EndOfPageNote(openBlocks);
      } else {
        // Bounded: one line of a page may be as long as the page.
        code = pages::ScriptLineText(*page_, scriptLine).substr(0, 200);
      }
    }
    HRESULT hr = fault_.set ? fault_.scode : kPageTimedOut;
    ShownError shown = ShowError(hr, fault_.description, context, engine_.StatusText(hr));
    std::u16string source = fault_.source;
    if (st.timedOut) {
      hr = kPageTimedOut;
      source.clear();
      shown.number = ErrorNumberText(hr);
      shown.description = u"The page ran longer than Server.ScriptTimeout (" +
                          FromUtf8(std::to_string(st.timeoutSeconds.load())) + u" seconds) and was stopped.";
      code.clear();
      lineNote.clear();
    }
    a.status = 500;
    // The page's own code goes only to a client on this machine.
    st.output += Shown(ErrorBlock(page, line, shown.number, source, shown.description, lineNote,
                                  local_ ? std::u16string_view(code) : std::u16string_view()));
    // A description may quote the request (Err.Raise with a form's field): bounded.
    Log("script error " + page + (line > 0 ? " line " + std::to_string(line) : "") +
        (lineNote.empty() ? "" : " (" + lineNote + ")") + ": " + shown.number + " " +
        LogQuote(ToUtf8(shown.description)) + (code.empty() ? "" : " (at: " + ToUtf8(code) + ")"));
    a.logNote = "script error";
  } else if (st.ended) {
    a.logNote = EndedNote();
  }
  // Response.AppendToLog: the page's own words, as many as it wrote; bounded.
  if (!st.logNote.empty()) a.logNote += (a.logNote.empty() ? "" : " ") + LogQuote(st.logNote);
  if (!droppedNote_.empty()) a.logNote += (a.logNote.empty() ? "" : " ") + droppedNote_;
}

std::string PageRun::EndedNote() const {
  const PageState& st = *state_;
  std::string by(st.endedBy.empty() ? std::string_view("Response.End") : st.endedBy);
  if (!fault_.set || !fault_.positioned) {
    // Under On Error Resume Next the engine reports nothing, so no line.
    return "ended by " + by + " in " + st.VirtualPath() + " (no line: the page traps errors)";
  }
  int scriptLine = static_cast<int>(fault_.scriptLine) + 1;
  pages::PageSource where = pages::MapLine(*page_, scriptLine);
  std::u16string code(pages::ScriptLineText(*page_, scriptLine).substr(0, 200));
  std::string note = "ended by " + by + " at " + VirtualOf(site_.root, where.file) +
                     (where.line > 0 ? " line " + std::to_string(where.line) : "") +
                     (code.empty() ? "" : " (at: " + ToUtf8(code) + ")");
  std::u16string upper = code;
  for (char16_t& c : upper) c = UpperAscii(c);
  if (by == "Response.End" && request_.method != "POST" && upper.find(u"CHKRQ") != std::u16string::npos) {
    note += "; chkrq refuses a visit without a referer of this site: call it only where the page handles a post";
  }
  return note;
}

HttpAnswer PageRun::Head(std::string_view charset) {
  PageState& st = *state_;
  HttpAnswer a;
  a.status = st.status;
  a.reason = st.reason;
  std::string type = ToUtf8(st.contentType);
  if (!st.charset.empty()) {
    type += "; charset=" + ToUtf8(st.charset);
  } else if (!charset.empty()) {
    type += "; charset=";
    type += charset;
  }
  a.headers.emplace_back("Content-Type", type);
  for (const auto& h : st.headers) a.headers.push_back(h);
  for (const ResponseCookie& c : st.cookiesOut) a.headers.emplace_back("Set-Cookie", SetCookieValue(c, st.codePage));
  if (std::string cookie = st.NewSessionCookie(); !cookie.empty()) a.headers.emplace_back("Set-Cookie", cookie);
  return a;
}

std::string PageRun::TakeOutput() {
  PageState& st = *state_;
  std::u16string text = st.TakeOutput();
  auto bytes = pages::EncodeText(text, st.codePage);
  return bytes.ok() ? std::move(*bytes) : ToUtf8(text);
}

void PageRun::Flush() {
  if (!streamed_) {
    // The head goes first, with the status and headers as they are now.
    HttpAnswer head = Head();
    if (!HeadFits(head)) {
      BadArguments(u"Response.Flush: the answer's headers pass " + FromUtf8(std::to_string(pages::kMaxHeadBytes)) +
                   u" bytes");
    }
    noBody_ = pages::StatusHasNoBody(head.status);
    sink_.Head(std::move(head));
    streamed_ = true;
  }
  std::string bytes = TakeOutput();
  if (!bytes.empty() && !noBody_) sink_.Piece(std::move(bytes));
}

void PageRun::Compose() {
  PageState& st = *state_;
  HttpAnswer ending;
  Outcome(ending);
  st.EndSession();
  if (streamed_) {
    // The head is gone: an error can only add its block to the body.
    std::string bytes = TakeOutput();
    if (!bytes.empty() && !noBody_) sink_.Piece(std::move(bytes));
    return sink_.End(ending.logNote);
  }
  if (st.noSession) {
    HttpAnswer a = ErrorAnswer(503, "The host keeps as many sessions as it may; try again shortly.");
    a.logNote = "no session (--max-sessions)" + (ending.logNote.empty() ? "" : " " + ending.logNote);
    return sink_.Give(std::move(a));
  }
  bool failed = ending.status != 0 && ending.status != 200;
  if (failed && !details_) {
    HttpAnswer a = ErrorAnswer(ending.status, kHiddenError);
    a.logNote = ending.logNote;
    return sink_.Give(std::move(a));
  }
  // The error block is text in the page's code page: say which.
  HttpAnswer a = Head(failed ? pages::CharsetName(st.codePage) : std::string_view());
  if (failed) {
    a.status = ending.status;
    a.reason = ending.reason;
  }
  a.logNote = ending.logNote;
  a.body = TakeOutput();
  if (!HeadFits(a)) {
    Log("page error " + st.VirtualPath() + ": its headers pass " + std::to_string(pages::kMaxHeadBytes) + " bytes");
    HttpAnswer e = ErrorAnswer(500, details_ ? "The page's headers are larger than the host sends." : kHiddenError);
    e.logNote = "headers too large";
    return sink_.Give(std::move(e));
  }
  // 204 and 304 have no body: what the page wrote is not sent.
  if (pages::StatusHasNoBody(a.status)) a.body.clear();
  sink_.Give(std::move(a));
}

}  // namespace

void HandleRequest(Site& site, ScriptEngine& engine, const HttpRequest& request, const PageRoute& route,
                   PageWatch& watch, AnswerSink& answer) {
  try {
    PageRun run(site, engine, request, watch, answer);
    run.Run(route);
  } catch (const std::bad_alloc&) {
    answer.Give(ErrorAnswer(503, "The host ran out of memory for this request."));
  } catch (const std::exception& e) {
    Log(std::string("internal error: ") + e.what());
    answer.Give(ErrorAnswer(500, "The host failed on this request."));
  }
}

}  // namespace vexlo::server
