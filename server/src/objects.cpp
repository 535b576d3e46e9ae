/*
 * Implements the objects a page's script works with, all of them views of one shared PageState. A
 * call arrives in an object's Call by dispatch identifier, after BeforeCall has checked that the
 * page still runs, and reads or changes the state, which decodes the query, form and cookies and
 * makes the session on first use. Output, status, headers and cookies gather there, with the size
 * of the head counted against a limit, until Flush marks the headers as sent. Globals stands in
 * front of the five named objects and forwards calls with arguments to their default member.
 */
#include "objects.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "class_cache.h"
#include "dispatch_object.h"
#include "vexlo/host/page.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {

// A session already in the state is returned as it is; otherwise the first use creates one. When
// Create gives none, no_session is set before Fail leaves the function, so the state keeps the
// cause even if the script carries on past the error. The dereference at the end is therefore
// reached only with a session present.
Session& PageState::SessionData() {
  if (!session) {
    session = sessions->Create();
    if (!session) {
      no_session = true;
      Fail(kNoSession, u"Session: the host keeps as many sessions as it may (--max-sessions), all in use.");
    }
    // Reached only after Create succeeded, so the flag tells a session made during this page from
    // one the state already had.
    session_is_new = true;
  }
  return *session;
}

// Estimates the answer's head in bytes: a fixed allowance for the host's own lines plus the parts
// a script can change. header_bytes and each cookie's bytes are kept current by AddHeaderLine and
// StoreCookie, so a header added without them would not be counted. With reason "OK", type
// "text/html", charset "utf-8" and one 14-byte header line the sum is 256 + 2 + 9 + 5 + 14 = 286.
std::size_t PageState::HeadBytes() const {
  // The status line, Content-Type, the session cookie, Server, Date and the framing headers.
  constexpr std::size_t kHostLines = 256;
  std::size_t n = kHostLines + reason.size() + ToUtf8(content_type).size() + ToUtf8(charset).size() + header_bytes;
  for (const ResponseCookie& c : cookies_out) n += c.bytes;
  return n;
}

namespace {

// An Automation date as the date form of a Set-Cookie header.
std::string CookieDate(double date) {
  SYSTEMTIME t;
  // A date that SYSTEMTIME cannot hold gives an empty string.
  if (!VariantTimeToSystemTime(date, &t)) return {};
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // The English names come from the tables, because a header date must not follow the system's
  // language. wMonth runs from 1 to 12, so adding 11 and taking the remainder by 12 gives the
  // index: 1 becomes 0 (Jan) and 12 becomes 11 (Dec). Date 0 comes out as "Sat, 30 Dec 1899
  // 00:00:00 GMT", 29 characters, well inside the buffer.
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04u %02u:%02u:%02u GMT", days[t.wDayOfWeek % 7], t.wDay,
                months[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
  return buf;
}

}  // namespace

// Builds what follows "Set-Cookie: ". Name and value are URL-encoded in the given code page, so a
// semicolon in a value does not end it. Path and domain are written as they stand, which is why
// CookieAttribute checks them when they are set. Name a, value b, path / and the secure flag give
// "a=b; path=/; secure".
std::string SetCookieValue(const ResponseCookie& c, unsigned code_page) {
  std::string v = pages::UrlEncode(c.name, code_page) + "=" + pages::UrlEncode(c.value, code_page);
  if (c.expires) v += "; expires=" + CookieDate(*c.expires);
  if (!c.path.empty()) v += "; path=" + ToUtf8(c.path);
  if (!c.domain.empty()) v += "; domain=" + ToUtf8(c.domain);
  if (c.secure) v += "; secure";
  return v;
}

const std::vector<pages::Field>& PageState::QueryFields() {
  // Decoded once, with the code page in force at the first use; a later change of code_page does
  // not decode the query again.
  if (!query_fields) query_fields = pages::DecodeUrlEncoded(query, code_page);
  return *query_fields;
}

const std::vector<pages::Field>& PageState::FormFields() {
  if (!form_fields) {
    // The empty list is put in place first, so that a body of another type is remembered as a form
    // without fields and the header is not examined again.
    form_fields.emplace();
    const std::string* type = request->Header("Content-Type");
    std::string_view t = type != nullptr ? std::string_view(*type) : std::string_view();
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    // Only the start of the header is compared, so parameters after the type, as in
    // "application/x-www-form-urlencoded; charset=UTF-8", do not matter. The body itself is left
    // alone, so BinaryRead and TotalBytes work whether or not the form has been read.
    if (StartsWithIgnoringAsciiCase(t, kForm)) *form_fields = pages::DecodeUrlEncoded(request->body, code_page);
  }
  return *form_fields;
}

const std::vector<pages::Field>& PageState::Cookies() {
  if (!cookies) {
    cookies.emplace();
    std::string header;
    // A request may carry several Cookie headers; they are joined the way one header would list
    // them, so "a=1" and "b=2" are parsed as "a=1; b=2". The separator is added only once there is
    // text before it.
    for (const auto& [name, value] : request->headers) {
      if (EqualsIgnoringAsciiCase(name, "cookie")) {
        if (!header.empty()) header += "; ";
        header += value;
      }
    }
    for (pages::Field& f : pages::ParseCookies(header, code_page)) {
      // The session's own cookie is the host's, not the page's.
      if (!EqualsIgnoringAsciiCase(f.name, FromUtf8(kSessionCookie))) cookies->push_back(std::move(f));
    }
  }
  return *cookies;
}

namespace {

using StatePtr = std::shared_ptr<PageState>;

// Dispatch identifiers of the members; DISPID_VALUE is the default member.
enum : DISPID {
  kItem = DISPID_VALUE,
  // DISPID_VALUE is 0, so counting from 1 keeps clear of it. Each member after this one is one
  // higher: kKey is 2, kServerVariables 3.
  kCount = 1,
  kKey,
  kServerVariables,
  kQueryString,
  kForm,
  kCookies,
  kTotalBytes,
  kBinaryRead,
  kWrite,
  kWriteBlock,
  kEnd,
  kRedirect,
  kClear,
  kFlush,
  kBuffer,
  kContentType,
  kCharset,
  kCodePage,
  kStatus,
  kAddHeader,
  kAppendToLog,
  kIsClientConnected,
  kExpires,
  kPath,
  kDomain,
  kSecure,
  kHasKeys,
  kCreateObject,
  kHTMLEncode,
  kURLEncode,
  kMapPath,
  kScriptTimeout,
  kContents,
  kSessionID,
  kTimeout,
  kAbandon,
  kLock,
  kUnlock,
  kRemove,
  kRemoveAll,
  kApplication,
  kRequest,
  kResponse,
  kServer,
  kSession,
  // A negative number reserved by Automation, so it cannot meet the ones counted up above. For
  // Each asks for the enumerator by this identifier, not by a name.
  kNewEnum = DISPID_NEWENUM,
};

Variant Text(std::u16string_view t) { return Variant::Text(t); }
Variant TextOfBytes(std::string_view utf8) { return Variant::Text(FromUtf8(utf8)); }
Variant Long(long n) { return Variant::I4(static_cast<std::int32_t>(n)); }

// Decides whether an argument is meant as a position or as a name. Only numeric types count as
// positions: the text "1" is a name although it could be converted, and dates and Booleans fall to
// the default and are names too.
bool IsNumberArg(const VARIANT& v) {
  VARIANT seen = Peek(v);
  switch (seen.vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

void NoArgs(const Args& a, std::u16string_view what) {
  if (a.size() != 0) BadArguments(what);
}

// An object that belongs to one page: after the page is over, or once it
// has ended or run out of time, every call fails, so that the script stops.
class PageObject : public DispatchObject {
 public:
  PageObject(std::span<const Member> members, const IID* iid, std::u16string_view source, StatePtr state)
      : DispatchObject(members, iid, source), state_(std::move(state)) {}

 protected:
  // The checks go from the most final state down, so a page that is over says so even if it had
  // ended or timed out before. The flags live in the shared state: once one object sets ended, the
  // next call on another object fails as well. That catches a script that ignores the error raised
  // by Response.End and runs on.
  void BeforeCall() override {
    if (state_->closed) Fail(kPageClosed, u"The page is over: its objects can no longer be used.");
    if (state_->timed_out) Fail(kPageTimedOut, u"The page ran longer than Server.ScriptTimeout allows.");
    if (state_->ended) Fail(kPageEnded, u"Response.End: the page has ended.");
  }
  PageState& S() { return *state_; }
  // Shared ownership, so that an object the script still holds after the page keeps the state
  // alive and BeforeCall can still read closed.
  StatePtr state_;
};

// ------------------------------------------------------------------ values

// The values of one name (Request.Form("a")): the default value is the
// values joined with ", " (Empty when there is none), with Count, Item(i)
// and For Each.
class Values final : public PageObject {
 public:
  // text_always: a server variable, whose value is text even when absent.
  Values(StatePtr s, std::vector<std::u16string> values, bool text_always)
      : PageObject(kMembers, nullptr, u"Request", std::move(s)), values_(std::move(values)), text_(text_always) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    switch (id) {
      case kItem:
        if (a.IsPut()) BadArguments(u"request values cannot be changed");
        if (a.size() == 0 || Missing(a[0])) return Joined();
        { return Text(values_[IndexArg(a[0], values_.size())]); }
      case kCount:
        return Long(static_cast<long>(values_.size()));
      case kNewEnum: {
        // The enumerator gets a list of its own, so a running For Each does not depend on this
        // object.
        std::vector<Variant> items;
        for (const auto& v : values_) items.push_back(Text(v));
        return UnknownOf(MakeEnumerator(std::move(items)));
      }
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  // The number of values decides the form. None gives Empty for a request field but empty text for
  // a server variable, one is returned unchanged, and several go through JoinValues, which takes a
  // Field, so a nameless one is built around a copy of the values.
  Variant Joined() const {
    if (values_.empty()) return text_ ? Text(u"") : Variant();
    if (values_.size() == 1) return Text(values_[0]);
    pages::Field f{u"", values_};
    return Text(pages::JoinValues(f));
  }
  static Variant UnknownOf(const platform::ComPtr<IEnumVARIANT>& e) {
    Variant v;
    VARIANT& raw = v.Raw();
    raw.vt = VT_UNKNOWN;
    // e is const, so a second pointer takes a reference of its own, and Detach hands that one to
    // the variant.
    raw.punkVal = platform::ComPtr<IEnumVARIANT>(e).Detach();
    return v;
  }
  static constexpr Member kMembers[] = {{u"Item", kItem}, {u"Count", kCount}, {u"_NewEnum", kNewEnum}};
  std::vector<std::u16string> values_;
  bool text_;
};

// Wraps the items in an enumerator inside a VT_UNKNOWN variant, as For Each expects from _NewEnum.
// Detach moves the reference into the variant, which releases it later; without it the temporary
// pointer would drop the enumerator at the end of the statement and leave the variant pointing at
// a dead object.
Variant EnumOf(std::vector<Variant> items) {
  Variant v;
  VARIANT& raw = v.Raw();
  raw.vt = VT_UNKNOWN;
  raw.punkVal = MakeEnumerator(std::move(items)).Detach();
  return v;
}

// Makes an object of class T and returns it as an IDispatch variant. p gives up its reference on
// return, so the object lives on only through the one the variant holds.
template <class T, class... A>
Variant NewObject(A&&... a) {
  platform::ComPtr<IDispatch> p = Make<T>(std::forward<A>(a)...);
  return Variant::Dispatch(p.Get());
}

// ------------------------------------------------------------------ collections

enum class Source { kQuery, kForm, kCookies, kVariables };

// Request.QueryString, .Form, .Cookies and .ServerVariables: Item(name or
// index) gives the values of a name, Key(i) the name, Count and For Each the
// names; the collection itself as text is the whole query or body.
class Collection final : public PageObject {
 public:
  Collection(StatePtr s, Source source) : PageObject(kMembers, nullptr, u"Request", std::move(s)), source_(source) {}

  // The values of name (none when absent).
  static Variant Lookup(const StatePtr& s, Source source, const VARIANT& key) {
    PageState& st = *s;
    if (source == Source::kVariables) {
      std::u16string name = TextArg(key);
      // The list has one entry whether or not the variable exists, since Get gives empty text for
      // an absent one. Count is therefore 1 here, and the default value is text, never Empty.
      return NewObject<Values>(s, std::vector<std::u16string>{FromUtf8(st.variables->Get(ToUtf8(name)))}, true);
    }
    const auto& fields = Fields(st, source);
    // A number picks a field by its position, in the same order as Key(i). Anything else is a
    // name, and a name that is not found gives an object with no values instead of an error, so a
    // script can ask for an optional field and compare the result with Empty.
    if (IsNumberArg(key)) {
      return NewObject<Values>(s, fields[IndexArg(key, fields.size())].values, false);
    }
    const pages::Field* f = pages::FindField(fields, TextArg(key));
    return NewObject<Values>(s, f != nullptr ? f->values : std::vector<std::u16string>{}, false);
  }
  // The presence test behind Request(name). A server variable counts only when its value is not
  // empty, because Get does not tell an absent one from an empty one. A field counts by its name
  // alone, whatever its values are.
  static bool Has(PageState& st, Source source, std::u16string_view name) {
    if (source == Source::kVariables) return !st.variables->Get(ToUtf8(name)).empty();
    return pages::FindField(Fields(st, source), name) != nullptr;
  }

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kItem:
        if (a.IsPut()) BadArguments(u"request values cannot be changed");
        if (a.size() == 0 || Missing(a[0])) return Whole(st);
        return Lookup(state_, source_, a[0]);
      case kKey: {
        if (a.size() != 1) BadArguments(u"Key(index)");
        auto names = Names(st);
        return Text(names[IndexArg(a[0], names.size())]);
      }
      case kCount:
        return Long(static_cast<long>(Names(st).size()));
      case kNewEnum: {
        std::vector<Variant> items;
        for (const auto& n : Names(st)) items.push_back(Text(n));
        return EnumOf(std::move(items));
      }
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  // The default covers the cookies. kVariables must not get here, as server variables are not kept
  // as fields; Lookup, Has and Names each deal with that source before calling.
  static const std::vector<pages::Field>& Fields(PageState& st, Source source) {
    switch (source) {
      case Source::kQuery:
        return st.QueryFields();
      case Source::kForm:
        return st.FormFields();
      default:
        return st.Cookies();
    }
  }
  // Count, Key and For Each all take their names from here, so they agree on number and order. The
  // list is built anew for each call; server variable names are stored in UTF-8 and converted,
  // field names already are UTF-16.
  std::vector<std::u16string> Names(PageState& st) const {
    std::vector<std::u16string> out;
    if (source_ == Source::kVariables) {
      for (const auto& [name, value] : st.variables->All()) out.push_back(FromUtf8(name));
    } else {
      for (const auto& f : Fields(st, source_)) out.push_back(f.name);
    }
    return out;
  }
  Variant Whole(PageState& st) const {
    switch (source_) {
      case Source::kQuery:
        // The query as it was sent, before decoding: for "a=%41" the text keeps its escape, while
        // Item("a") gives "A".
        return TextOfBytes(st.query);
      case Source::kForm: {
        // The body is returned as text whatever its content type. If it cannot be decoded in the
        // page's code page, it is read as UTF-8, so the script gets some text and no error.
        auto text = pages::DecodeText(st.request->body, st.code_page);
        return Text(text ? *text : FromUtf8(st.request->body));
      }
      case Source::kCookies:
        return TextOfBytes(st.variables->Get("HTTP_COOKIE"));
      default:
        return TextOfBytes(st.variables->Get("ALL_RAW"));
    }
  }
  static constexpr Member kMembers[] = {{u"Item", kItem}, {u"Key", kKey}, {u"Count", kCount}, {u"_NewEnum", kNewEnum}};
  Source source_;
};

// ------------------------------------------------------------------ Request

class Request final : public PageObject {
 public:
  explicit Request(StatePtr s) : PageObject(kMembers, &host::kIID_IRequest, u"Request", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kServerVariables:
        return Part(Source::kVariables, a);
      case kQueryString:
        return Part(Source::kQuery, a);
      case kForm:
        return Part(Source::kForm, a);
      case kCookies:
        return Part(Source::kCookies, a);
      case kItem: {
        // Request(name): the query, the form, the cookies, then the server variables.
        if (a.size() != 1 || a.IsPut()) BadArguments(u"Request(name)");
        std::u16string name = TextArg(a[0]);
        // The first source that has the name wins and the others are not merged in: with a field
        // in both the query and the form, only the query's values are returned. A later source is
        // decoded only when the earlier ones did not have the name.
        for (Source src : {Source::kQuery, Source::kForm, Source::kCookies, Source::kVariables}) {
          if (Collection::Has(st, src, name)) return Collection::Lookup(state_, src, a[0]);
        }
        return NewObject<Values>(state_, std::vector<std::u16string>{}, false);
      }
      case kTotalBytes:
        NoArgs(a, u"TotalBytes");
        return Long(static_cast<long>(st.request->body.size()));
      case kBinaryRead:
        return BinaryRead(a);
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  // Shared by the four collection members. Without arguments the script gets the Collection
  // itself; with one, Lookup answers at once and no Collection is made. Request.Form is thus a
  // Collection, Request.Form("a") a Values object.
  Variant Part(Source src, const Args& a) {
    if (a.IsPut()) BadArguments(u"request values cannot be changed");
    if (a.size() == 0) return NewObject<Collection>(state_, src);
    if (a.size() != 1) BadArguments(u"one name or index");
    return Collection::Lookup(state_, src, a[0]);
  }
  // BinaryRead(count): up to count bytes of the body not read before, as a
  // byte array; count is set to the number given.
  Variant BinaryRead(const Args& a) {
    if (a.size() != 1) BadArguments(u"BinaryRead(count)");
    long want = LongArg(a[0]);
    // Refused before the cast below, which would turn -1 into a huge count and so return the whole
    // rest of the body.
    if (want < 0) Raise(ErrorNumber::kInvalidArgument);
    const std::string& body = S().request->body;
    // The subtraction cannot go below zero, because read_ grows only by n, which is capped here.
    // With a body of 10 bytes and a count of 4, successive calls return 4, 4, 2 and then 0 bytes;
    // past the end the script gets an empty array, not an error.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(want), body.size() - read_);
    SAFEARRAY* arr = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    if (arr == nullptr) Raise(ErrorNumber::kOutOfMemory);
    if (n > 0) std::memcpy(arr->pvData, body.data() + read_, n);
    read_ += n;
    // From here on the variant owns the array and destroys it with itself.
    Variant out;
    out.Raw().vt = VT_ARRAY | VT_UI1;
    out.Raw().parray = arr;
    // Only an argument passed by reference can be written back; a literal such as BinaryRead(100)
    // has no VT_BYREF and is left alone. A script variable comes as a reference to a VARIANT, a
    // typed caller's as a reference to a 32-bit integer. With 10 bytes left, a variable holding
    // 100 becomes 10, which tells a reading loop how much it got.
    if (a[0].vt & VT_BYREF) {
      VARIANT& target = *const_cast<VARIANT*>(&a[0]);
      if (target.vt == (VT_BYREF | VT_VARIANT)) {
        Assign(*target.pvarVal, Long(static_cast<long>(n)));
      } else if (target.vt == (VT_BYREF | VT_I4)) {
        *target.plVal = static_cast<LONG>(n);
      }
    }
    return out;
  }
  static constexpr Member kMembers[] = {{u"ServerVariables", kServerVariables},
                                        {u"QueryString", kQueryString},
                                        {u"Form", kForm},
                                        {u"Cookies", kCookies},
                                        {u"Item", kItem},
                                        {u"TotalBytes", kTotalBytes},
                                        {u"BinaryRead", kBinaryRead}};
  // Bytes already handed out by BinaryRead, from 0 up to the body's size. It sits in the object,
  // so successive calls on Request continue from one another.
  std::size_t read_ = 0;
};

// ------------------------------------------------------------------ Response

// Text that goes into a header: no line breaks or other control characters.
std::u16string HeaderText(const VARIANT& v, std::u16string_view what) {
  std::u16string t = TextArg(v);
  // Tab is refused too, being below 0x20. A carriage return and line feed let through here would
  // end the header line, and the rest of the text would reach the client as a header of its own.
  for (char16_t c : t) {
    if (c < 0x20 || c == 0x7F) BadArguments(std::u16string(what) + u": no line breaks or control characters");
  }
  return t;
}

// Errors: 5 when a header line of line bytes, in place of one of replacing
// bytes, would be too long or make the head too large for the client to take.
void ReserveHead(const PageState& st, std::size_t line, std::size_t replacing, std::u16string_view what) {
  if (line > pages::kMaxHeaderLine) {
    BadArguments(std::u16string(what) + u": a header line of " + FromUtf8(std::to_string(line)) + u" bytes; at most " +
                 FromUtf8(std::to_string(pages::kMaxHeaderLine)));
  }
  // replacing has to be a size that HeadBytes already includes, or the unsigned subtraction would
  // go wrong: callers pass 0 for a new line and the old size for a changed one. If the head stands
  // at 300 and a 9-byte part becomes 24, the limit is compared with 300 - 9 + 24 = 315. Nothing is
  // stored here; the caller updates the state after this returns.
  if (st.HeadBytes() - replacing + line > pages::kMaxHeadBytes) {
    BadArguments(std::u16string(what) + u": the answer's headers would pass " +
                 FromUtf8(std::to_string(pages::kMaxHeadBytes)) + u" bytes");
  }
}

// Adds a header line. Errors: as ReserveHead.
void AddHeaderLine(PageState& st, std::string name, std::string value, std::u16string_view what) {
  // The first 2 is the colon and space, the second the line end: "Location" with "/a" counts 8 + 2
  // + 2 + 2 = 14. The size is taken before the strings are moved away, and header_bytes grows only
  // once the line is in the list.
  std::size_t line = name.size() + 2 + value.size() + 2;
  ReserveHead(st, line, 0, what);
  st.headers.emplace_back(std::move(name), std::move(value));
  st.header_bytes += line;
}

// Sets a cookie to changed, once its Set-Cookie line fits. Errors: as ReserveHead.
void StoreCookie(PageState& st, ResponseCookie& c, ResponseCookie changed, std::u16string_view what) {
  std::size_t line = std::string_view("Set-Cookie: \r\n").size() + SetCookieValue(changed, st.code_page).size();
  ReserveHead(st, line, c.bytes, what);
  c = std::move(changed);
  c.bytes = line;
}

// Finds the cookie regardless of ASCII case, so "ID" and "id" are one cookie, spelled as on first
// use. A new one goes through StoreCookie while still outside the list, so that it enters with its
// size counted and a refusal leaves the list untouched. Use the returned reference only until
// another cookie is added.
ResponseCookie& CookieNamed(PageState& st, std::u16string_view name) {
  for (ResponseCookie& c : st.cookies_out) {
    if (EqualsIgnoringAsciiCase(c.name, name)) return c;
  }
  ResponseCookie added{std::u16string(name)};
  ResponseCookie empty;
  StoreCookie(st, empty, std::move(added), u"Response.Cookies");
  st.cookies_out.push_back(std::move(empty));
  return st.cookies_out.back();
}

// Response.Cookies(name) = value. A value refused leaves no cookie behind:
// an empty one would clear the client's. Errors: as ReserveHead.
void PutCookie(PageState& st, std::u16string_view name, std::u16string value) {
  for (ResponseCookie& c : st.cookies_out) {
    if (!EqualsIgnoringAsciiCase(c.name, name)) continue;
    // Changing a copy carries over the attributes set earlier, such as Path or Expires, and keeps
    // the stored cookie intact if the new value does not fit.
    ResponseCookie changed = c;
    changed.value = std::move(value);
    StoreCookie(st, c, std::move(changed), u"a cookie's value");
    return;
  }
  ResponseCookie added{std::u16string(name), std::move(value)};
  ResponseCookie stored;
  StoreCookie(st, stored, std::move(added), u"a cookie's value");
  st.cookies_out.push_back(std::move(stored));
}

// A cookie's Path or Domain. Errors: 5 for text that would add attributes of its own.
std::u16string CookieAttribute(const VARIANT& v, std::u16string_view what) {
  std::u16string t = TextArg(v);
  // CheckCookieAttribute returns the reason for a refusal, and nothing when the text may be used.
  if (auto why = pages::CheckCookieAttribute(t)) BadArguments(std::u16string(what) + u": " + FromUtf8(*why));
  return t;
}

// Sends what the page wrote so far; from then on its headers are fixed.
void Flush(PageState& st) {
  // Set before anything is sent, and also when there is no flush callback, so the headers count as
  // fixed in either case.
  st.flushed = true;
  if (st.flush) st.flush();
}

// Once the head has gone out, a change to it could no longer reach the client. Failing here shows
// the script its mistake, where the change would otherwise be lost without a sign.
void RequireHeadersOpen(PageState& st, std::u16string_view what) {
  if (st.flushed) {
    Fail(HresultOf(ErrorNumber::kInvalidArgument),
         std::u16string(what) + u": the headers have already been sent (Response.Flush)");
  }
}

// Response.Cookies(name): Item (the value), Expires, Path, Domain, Secure.
class CookieObject final : public PageObject {
 public:
  CookieObject(StatePtr s, std::u16string name)
      : PageObject(kMembers, nullptr, u"Response", std::move(s)), name_(std::move(name)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    // Only a put needs the headers open; reading a cookie back is still allowed after a flush.
    if (a.IsPut()) RequireHeadersOpen(st, u"Response.Cookies");
    ResponseCookie& c = CookieNamed(st, name_);
    switch (id) {
      case kItem: {
        if (!a.IsPut()) return Text(c.value);
        // The pattern for all the attributes below: copy the cookie, change the copy, and let
        // StoreCookie measure the new line and replace the original. Assigning to c directly would
        // leave its byte count behind and keep a change that was refused.
        ResponseCookie changed = c;
        changed.value = HeaderText(*a.put, u"a cookie's value");
        StoreCookie(st, c, std::move(changed), u"a cookie's value");
        return {};
      }
      case kExpires:
        if (!a.IsPut()) return c.expires ? Date(*c.expires) : Variant();
        {
          VARIANT seen = Peek(*a.put);
          // VariantChangeType clears its destination before writing, so d must be initialized. The
          // conversion accepts what Automation can read as a date, text or a number included; the
          // rest is a type mismatch.
          VARIANT d;
          VariantInit(&d);
          if (FAILED(VariantChangeType(&d, &seen, 0, VT_DATE))) Raise(ErrorNumber::kTypeMismatch);
          ResponseCookie changed = c;
          changed.expires = d.date;
          StoreCookie(st, c, std::move(changed), u"a cookie's expiry");
        }
        return {};
      case kPath: {
        if (!a.IsPut()) return Text(c.path);
        ResponseCookie changed = c;
        changed.path = CookieAttribute(*a.put, u"a cookie's path");
        StoreCookie(st, c, std::move(changed), u"a cookie's path");
        return {};
      }
      case kDomain: {
        if (!a.IsPut()) return Text(c.domain);
        ResponseCookie changed = c;
        changed.domain = CookieAttribute(*a.put, u"a cookie's domain");
        StoreCookie(st, c, std::move(changed), u"a cookie's domain");
        return {};
      }
      case kSecure:
        if (!a.IsPut()) return Variant::Bool(c.secure);
        {
          VARIANT seen = Peek(*a.put);
          VARIANT b;
          VariantInit(&b);
          if (FAILED(VariantChangeType(&b, &seen, 0, VT_BOOL))) Raise(ErrorNumber::kTypeMismatch);
          ResponseCookie changed = c;
          // Automation's True is -1, so the test is against VARIANT_FALSE and not for 1.
          changed.secure = b.boolVal != VARIANT_FALSE;
          StoreCookie(st, c, std::move(changed), u"a cookie's secure flag");
        }
        return {};
      case kHasKeys:
        // A cookie here holds a single value and no named parts, so the answer does not depend on
        // the cookie.
        return Variant::Bool(false);
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static Variant Date(double d) {
    Variant v;
    v.Raw().vt = VT_DATE;
    v.Raw().date = d;
    return v;
  }
  static constexpr Member kMembers[] = {{u"Item", kItem},     {u"Expires", kExpires}, {u"Path", kPath},
                                        {u"Domain", kDomain}, {u"Secure", kSecure},   {u"HasKeys", kHasKeys}};
  // The name is kept and not the cookie itself; each call finds the entry again through
  // CookieNamed.
  std::u16string name_;
};

// The page's answer: text goes into st.output, the rest into the status, header and cookie fields
// of the state. Members that change the head make their checks first, on whether it is still open,
// on the characters and on the size, and store last, so a call that fails leaves the head as it
// was.
class Response final : public PageObject {
 public:
  explicit Response(StatePtr s) : PageObject(kMembers, &host::kIID_IResponse, u"Response", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kWrite: {
        if (a.size() != 1) BadArguments(u"Response.Write(text)");
        st.output += TextArg(a[0]);
        // Without buffering each Write is sent at once, which also means that the first one fixes
        // the headers.
        if (!st.buffer) Flush(st);
        return {};
      }
      case kWriteBlock: {
        if (a.size() != 1) BadArguments(u"Response.WriteBlock(n)");
        long n = LongArg(a[0]);
        // Blocks are numbered from 0, so a page with three takes 0 to 2. The sign is tested before
        // the cast to an unsigned type.
        if (n < 0 || static_cast<std::size_t>(n) >= st.page->blocks.size()) Raise(ErrorNumber::kSubscript);
        st.output += st.page->blocks[static_cast<std::size_t>(n)];
        if (!st.buffer) Flush(st);
        return {};
      }
      case kEnd:
        NoArgs(a, u"Response.End");
        // The flag has to be set before Fail, which does not return: a script that swallows the
        // error is then stopped by BeforeCall at its next call. interrupt is optional and runs in
        // between. The output so far stays in the state.
        st.ended = true;
        if (st.interrupt) st.interrupt();
        Fail(kPageEnded, u"Response.End: the page has ended.");
      case kRedirect: {
        if (a.size() != 1) BadArguments(u"Response.Redirect(url)");
        RequireHeadersOpen(st, u"Response.Redirect");
        std::u16string url = HeaderText(a[0], u"Response.Redirect");
        // The Location line is the last step that can be refused, so it comes before the others.
        // If the address is too long, the page keeps its own status and output and has not ended.
        AddHeaderLine(st, "Location", ToUtf8(url), u"Response.Redirect");
        st.status = 302;
        st.reason = "Found";
        std::u16string href = pages::HtmlEncode(url);
        // Assigned, not appended: whatever the page had written and not sent is dropped. The
        // encoded address stands in a quoted attribute as well as in the text, where a quote or an
        // ampersand, as in /a?x=1&y=2, would otherwise be read as markup.
        st.output =
            u"<html><body><p>This page has moved to <a href=\"" + href + u"\">" + href + u"</a>.</p></body></html>\r\n";
        st.ended = true;
        if (st.interrupt) st.interrupt();
        Fail(kPageEnded, u"Response.Redirect: the page has ended.");
      }
      case kClear:
        NoArgs(a, u"Response.Clear");
        // Unbuffered text has already been sent as it was written, so there would be nothing to
        // take back.
        if (!st.buffer) BadArguments(u"Response.Clear needs Response.Buffer = True");
        st.output.clear();
        return {};
      case kFlush:
        NoArgs(a, u"Response.Flush");
        Flush(st);
        return {};
      case kBuffer:
        if (!a.IsPut()) return Variant::Bool(st.buffer);
        RequireHeadersOpen(st, u"Response.Buffer");
        {
          VARIANT seen = Peek(*a.put);
          VARIANT b;
          VariantInit(&b);
          if (FAILED(VariantChangeType(&b, &seen, 0, VT_BOOL))) Raise(ErrorNumber::kTypeMismatch);
          st.buffer = b.boolVal != VARIANT_FALSE;
        }
        // Text held back so far goes out now, ahead of whatever is written next. If there is none,
        // the headers stay open until the first Write.
        if (!st.buffer && !st.output.empty()) Flush(st);
        return {};
      case kContentType:
        if (!a.IsPut()) return Text(st.content_type);
        RequireHeadersOpen(st, u"Response.ContentType");
        {
          std::u16string type = HeaderText(*a.put, u"Response.ContentType");
          // Only the values are compared, because the header's name is covered by the host's
          // allowance in HeadBytes. Going from "text/html" to "text/plain" takes off 9 bytes and
          // adds 10.
          ReserveHead(st, ToUtf8(type).size(), ToUtf8(st.content_type).size(), u"Response.ContentType");
          st.content_type = std::move(type);
        }
        return {};
      case kCharset:
        if (!a.IsPut()) {
          if (a.size() == 1) {
            // The method form: Response.Charset("utf-8").
            RequireHeadersOpen(st, u"Response.Charset");
            SetCharset(st, HeaderText(a[0], u"Response.Charset"));
            return {};
          }
          return Text(st.charset);
        }
        RequireHeadersOpen(st, u"Response.Charset");
        SetCharset(st, HeaderText(*a.put, u"Response.Charset"));
        return {};
      case kCodePage:
        if (!a.IsPut()) return Long(static_cast<long>(st.code_page));
        {
          long cp = LongArg(*a.put);
          // Zero and negative numbers are refused before the cast to unsigned. A new code page
          // applies to decoding and URL encoding done from now on; query, form and cookie fields
          // already decoded stay as they are.
          if (cp <= 0 || !pages::IsSupportedCodePage(static_cast<unsigned>(cp))) {
            BadArguments(u"Response.CodePage: a code page this host does not have");
          }
          st.code_page = static_cast<unsigned>(cp);
        }
        return {};
      case kStatus:
        // The same form as the put accepts, such as "302 Found", so a script can save the status
        // and set it again.
        if (!a.IsPut()) return Text(FromUtf8(std::to_string(st.status) + " " + st.reason));
        RequireHeadersOpen(st, u"Response.Status");
        SetStatus(st, HeaderText(*a.put, u"Response.Status"));
        return {};
      case kAddHeader: {
        if (a.size() != 2) BadArguments(u"Response.AddHeader(name, value)");
        RequireHeadersOpen(st, u"Response.AddHeader");
        std::u16string name = HeaderText(a[0], u"Response.AddHeader");
        std::u16string value = HeaderText(a[1], u"Response.AddHeader");
        if (name.empty()) BadArguments(u"Response.AddHeader: a header needs a name");
        // A header name is an HTTP token: letters, digits and the punctuation listed here. A space
        // or a colon is not among them, as it would end the name early and change what the client
        // reads as name and value.
        for (char16_t c : name) {
          bool token = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       std::u16string_view(u"!#$%&'*+-.^_`|~").find(c) != std::u16string_view::npos;
          if (!token) BadArguments(u"Response.AddHeader: the name is not a header name");
        }
        std::string header = ToUtf8(name);
        // The host writes these itself, and a second one from the page could contradict it about
        // where the answer ends.
        if (pages::IsFramingHeader(header)) {
          BadArguments(u"Response.AddHeader: " + name + u" frames the answer; the host sets it");
        }
        AddHeaderLine(st, std::move(header), ToUtf8(value), u"Response.AddHeader");
        return {};
      }
      case kAppendToLog:
        if (a.size() != 1) BadArguments(u"Response.AppendToLog(text)");
        // Several notes from one page are joined with a space, so "a" and then "b" give "a b".
        // HeaderText refuses line breaks, which keeps the note on one line.
        if (!st.log_note.empty()) st.log_note += ' ';
        st.log_note += ToUtf8(HeaderText(a[0], u"Response.AppendToLog"));
        return {};
      case kIsClientConnected:
        return Variant::Bool(true);
      case kCookies: {
        if (a.size() < 1) BadArguments(u"Response.Cookies(name)");
        std::u16string name = TextArg(a[0]);
        if (name.empty()) BadArguments(u"Response.Cookies: a cookie needs a name");
        // Refuses the characters that separate names, values and attributes in cookie headers,
        // along with the space and control characters. Letters beyond ASCII pass and are
        // URL-encoded when the line is built.
        for (char16_t c : name) {
          if (c <= 0x20 || c == 0x7F || c == u';' || c == u'=' || c == u',') {
            BadArguments(u"Response.Cookies: the name is not a cookie name");
          }
        }
        if (a.IsPut()) {
          RequireHeadersOpen(st, u"Response.Cookies");
          PutCookie(st, name, HeaderText(*a.put, u"a cookie's value"));
          return {};
        }
        CookieNamed(st, name);
        return NewObject<CookieObject>(state_, name);
      }
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static void SetStatus(PageState& st, const std::u16string& text) {
    std::optional<pages::Status> status = pages::ParseStatus(ToUtf8(text));
    if (!status) BadArguments(u"Response.Status: a status from 200 to 599, such as \"404 Not Found\"");
    // Only the reason is measured. The code has three digits for each status from 200 to 599, so
    // changing it does not alter the length of the head.
    ReserveHead(st, status->reason.size(), st.reason.size(), u"Response.Status");
    st.status = status->code;
    st.reason = std::move(status->reason);
  }
  static void SetCharset(PageState& st, std::u16string charset) {
    ReserveHead(st, ToUtf8(charset).size(), ToUtf8(st.charset).size(), u"Response.Charset");
    st.charset = std::move(charset);
  }
  static constexpr Member kMembers[] = {{u"Write", kWrite},
                                        {u"WriteBlock", kWriteBlock},
                                        {u"End", kEnd},
                                        {u"Redirect", kRedirect},
                                        {u"Clear", kClear},
                                        {u"Flush", kFlush},
                                        {u"Buffer", kBuffer},
                                        {u"ContentType", kContentType},
                                        {u"Charset", kCharset},
                                        {u"CodePage", kCodePage},
                                        {u"Status", kStatus},
                                        {u"AddHeader", kAddHeader},
                                        {u"Cookies", kCookies},
                                        {u"AppendToLog", kAppendToLog},
                                        {u"IsClientConnected", kIsClientConnected}};
};

// ------------------------------------------------------------------ Server

// The path of a virtual path under the root. Errors: 5 as MapVirtualPath refuses it.
std::filesystem::path MapVirtual(const PageState& st, std::u16string_view spec) {
  // The result holds either the mapped path or, as a std::string, the reason it was refused.
  auto mapped = pages::MapVirtualPath(st.virtual_path, spec);
  if (auto* why = std::get_if<std::string>(&mapped)) BadArguments(u"Server.MapPath: " + FromUtf8(*why));
  std::filesystem::path p = st.root;
  std::u16string_view rest = std::get<std::u16string>(mapped);
  // Appends the path to the root one part at a time, cutting at each slash. With the root C:\site
  // and "a/b.txt", the first round appends a and leaves "b.txt"; the second finds no slash, takes
  // all that is left and empties rest, which ends the loop.
  while (!rest.empty()) {
    std::size_t slash = rest.find(u'/');
    std::u16string_view part = rest.substr(0, slash);
    rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
    p /= std::filesystem::path(std::wstring(part.begin(), part.end()));
  }
  // The root may have been given with forward slashes; the result uses backslashes throughout.
  return p.make_preferred();
}

// Helpers that depend on the page: MapPath on its root and virtual path, URLEncode on its code
// page. CreateObject also records what it makes in the state, so that the objects can be told when
// the page ends.
class Server final : public PageObject {
 public:
  explicit Server(StatePtr s) : PageObject(kMembers, &host::kIID_IServer, u"Server", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kCreateObject: {
        if (a.size() != 1) BadArguments(u"Server.CreateObject(progid)");
        return CreateObject(st, TextArg(a[0]));
      }
      case kHTMLEncode:
        if (a.size() != 1) BadArguments(u"Server.HTMLEncode(text)");
        return Text(pages::HtmlEncode(TextArg(a[0])));
      case kURLEncode:
        if (a.size() != 1) BadArguments(u"Server.URLEncode(text)");
        return TextOfBytes(pages::UrlEncode(TextArg(a[0]), st.code_page));
      case kMapPath: {
        if (a.size() != 1) BadArguments(u"Server.MapPath(path)");
        std::wstring w = MapVirtual(st, TextArg(a[0])).wstring();
        return Text(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
      }
      case kScriptTimeout:
        if (!a.IsPut()) return Long(st.timeout_seconds.load());
        {
          long s = LongArg(*a.put);
          if (s < 1) BadArguments(u"Server.ScriptTimeout: at least 1 second");
          st.timeout_seconds = s;
        }
        return {};
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static Variant CreateObject(PageState& st, const std::u16string& progid) {
    platform::ComPtr<IDispatch> obj;
    bool no_class = false;
    HRESULT hr =
        CreateByProgId(progid, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch, obj.PutVoid(), &no_class);
    // Kept apart from the next case so that the message tells a name nobody registered from a
    // class that exists but failed to start.
    if (no_class) Fail(hr, u"Server.CreateObject: no class is registered as '" + progid + u"'");
    if (FAILED(hr)) Fail(hr, u"Server.CreateObject: '" + progid + u"' could not be created");
    // GetIDsOfNames takes names that are not const, hence the local arrays. Its failure is no
    // error here: it means that the object has no OnStartPage, and the call below is skipped.
    OLECHAR name[] = L"OnStartPage";
    LPOLESTR names[] = {name};
    DISPID start_id = DISPID_UNKNOWN;
    bool has_start = SUCCEEDED(obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &start_id));
    // Kept before OnStartPage runs, so that OnEndPage is called even when it fails.
    st.created.push_back({obj, has_start});
    if (has_start) {
      // arg borrows the context pointer without adding a reference, so it must not be cleared
      // either: VariantClear would release a reference that this function never took.
      VARIANT arg;
      VariantInit(&arg);
      arg.vt = VT_DISPATCH;
      arg.pdispVal = st.context;
      vexlo::Invoke(obj.Get(), start_id, DISPATCH_METHOD, std::span<VARIANT>(&arg, 1));
    }
    return Variant::Dispatch(obj.Get());
  }
  static constexpr Member kMembers[] = {{u"CreateObject", kCreateObject},
                                        {u"HTMLEncode", kHTMLEncode},
                                        {u"URLEncode", kURLEncode},
                                        {u"MapPath", kMapPath},
                                        {u"ScriptTimeout", kScriptTimeout}};
};

// ------------------------------------------------------------------ Session, Application

// Item(name) get/put of a value table, Contents, Count, Remove, RemoveAll,
// For Each over the names.
Variant TableCall(ValueTable& table, DISPID id, const Args& a, std::u16string_view where, bool* handled) {
  *handled = true;
  switch (id) {
    case kItem:
    case kContents:
      if (a.size() == 0 && id == kContents) {
        *handled = false;  // the object itself
        return {};
      }
      if (a.size() != 1) BadArguments(std::u16string(where) + u"(name)");
      // A Set assignment offers the object itself, so its default value is not tried. This check
      // comes ahead of the plain assignment below.
      if (a.IsPutRef()) RefuseObjects(*a.put, where);
      if (a.IsPut()) {
        VARIANT seen = Peek(*a.put);
        if (seen.vt == VT_DISPATCH && seen.pdispVal != nullptr) {
          // A plain assignment of an object stores its default value.
          Variant value = DefaultValue(seen.pdispVal);
          // A default value can be an object again, so it is checked like any other value before
          // it is stored.
          RefuseObjects(value.Raw(), where);
          table.Put(TextArg(a[0]), value.Raw());
        } else {
          RefuseObjects(*a.put, where);
          table.Put(TextArg(a[0]), *a.put);
        }
        return {};
      }
      // On a read, a number is a position among the names and text is a name: with "x" and "1"
      // stored, the text "1" finds the second entry by its name. The position is looked up in a
      // copy of the name list, and the value is then fetched by name.
      if (IsNumberArg(a[0])) {
        auto names = table.Names();
        return table.Get(names[IndexArg(a[0], names.size())]);
      }
      return table.Get(TextArg(a[0]));
    case kCount:
      return Long(static_cast<long>(table.Count()));
    case kRemove:
      if (a.size() != 1) BadArguments(std::u16string(where) + u".Remove(name)");
      table.Remove(TextArg(a[0]));
      return {};
    case kRemoveAll:
      table.Clear();
      return {};
    case kNewEnum: {
      std::vector<Variant> items;
      for (const auto& n : table.Names()) items.push_back(Text(n));
      return EnumOf(std::move(items));
    }
  }
  *handled = false;
  return {};
}

// Each call starts with SessionData, so the first use of any member, even reading SessionID,
// creates the session or fails when the host has no room for one. TableCall gets the first chance
// at the call and answers for the stored values; what it leaves unhandled concerns the session
// itself, whose settings are changed under session.mutex.
class SessionObject final : public PageObject {
 public:
  explicit SessionObject(StatePtr s) : PageObject(kMembers, &host::kIID_ISessionObject, u"Session", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    Session& session = st.SessionData();
    bool handled = false;
    Variant v = TableCall(session.values, id, a, u"Session", &handled);
    if (handled) return v;
    switch (id) {
      case kContents:
        // Reached only for Contents without arguments, since Session.Contents("a") is answered by
        // TableCall. The object has the members that Contents needs and so stands for it.
        return Variant::Dispatch(this);
      case kSessionID:
        return Long(session.id);
      case kTimeout: {
        // Held for the read as well as the change. The guard also releases the mutex when the
        // number is refused and the function is left by an error.
        std::lock_guard lock(session.mutex);
        if (!a.IsPut()) return Long(static_cast<long>(session.timeout_minutes));
        long m = LongArg(*a.put);
        if (m < 1 || m > 24 * 60) BadArguments(u"Session.Timeout: 1 to 1440 minutes");
        session.timeout_minutes = static_cast<unsigned>(m);
        return {};
      }
      case kAbandon: {
        std::lock_guard lock(session.mutex);
        // Only a mark: the state keeps its session, so the rest of this page can go on reading and
        // writing the values.
        session.abandoned = true;
        return {};
      }
      case kCodePage: {
        // A session code page of 0 means none was chosen, and the page's own is reported.
        if (!a.IsPut()) return Long(static_cast<long>(session.code_page ? session.code_page : st.code_page));
        long cp = LongArg(*a.put);
        if (cp <= 0 || !pages::IsSupportedCodePage(static_cast<unsigned>(cp))) {
          BadArguments(u"Session.CodePage: a code page this host does not have");
        }
        std::lock_guard lock(session.mutex);
        session.code_page = static_cast<unsigned>(cp);
        // The page's copy has to follow, because decoding and encoding read st.code_page and not
        // the session's.
        st.code_page = session.code_page;
        return {};
      }
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static constexpr Member kMembers[] = {{u"Item", kItem},       {u"Contents", kContents},   {u"Count", kCount},
                                        {u"Remove", kRemove},   {u"RemoveAll", kRemoveAll}, {u"SessionID", kSessionID},
                                        {u"Timeout", kTimeout}, {u"Abandon", kAbandon},     {u"CodePage", kCodePage},
                                        {u"_NewEnum", kNewEnum}};
};

// Values shared by the pages that use the same Application. The address of the page's state names
// the page to WaitWritable, Lock and Unlock alike, so they can tell the lock's holder from the
// others. Waiting ends at the page's deadline and then counts as a timeout of the page.
class ApplicationObject final : public PageObject {
 public:
  explicit ApplicationObject(StatePtr s)
      : PageObject(kMembers, &host::kIID_IApplicationObject, u"Application", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    Application& app = *st.application;
    // Only calls that change the table wait for another page's lock; reading an item, Count and
    // For Each go ahead. The wait comes before TableCall, so a page that runs out of time has
    // changed nothing.
    if ((a.IsPut() || id == kRemove || id == kRemoveAll) && !app.WaitWritable(&st, st.Deadline())) {
      Fail(kPageTimedOut, u"Application: another page held Application.Lock until this page ran out of time.");
    }
    bool handled = false;
    Variant v = TableCall(app.Values(), id, a, u"Application", &handled);
    if (handled) return v;
    switch (id) {
      case kContents:
        return Variant::Dispatch(this);
      case kLock:
        NoArgs(a, u"Application.Lock");
        if (!app.Lock(&st, st.Deadline())) {
          Fail(kPageTimedOut, u"Application.Lock: another page held the lock until this page ran out of time.");
        }
        return {};
      case kUnlock:
        NoArgs(a, u"Application.Unlock");
        app.Unlock(&st);
        return {};
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static constexpr Member kMembers[] = {{u"Item", kItem},     {u"Contents", kContents},   {u"Count", kCount},
                                        {u"Remove", kRemove}, {u"RemoveAll", kRemoveAll}, {u"Lock", kLock},
                                        {u"Unlock", kUnlock}, {u"_NewEnum", kNewEnum}};
};

// ------------------------------------------------------------------ the scripting context

class Context final : public PageObject {
 public:
  Context(StatePtr s, const PageObjects& objects)
      : PageObject(kMembers, &host::kIID_IScriptingContext, u"ScriptingContext", std::move(s)), objects_(objects) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    // Refused here for all five members, so a script cannot put an object of its own in the place
    // of Request or Response.
    if (a.IsPut()) BadArguments(u"the page's objects cannot be replaced");
    switch (id) {
      case kApplication:
        return Variant::Dispatch(objects_.application.Get());
      case kRequest:
        return Variant::Dispatch(objects_.request.Get());
      case kResponse:
        return Variant::Dispatch(objects_.response.Get());
      case kServer:
        return Variant::Dispatch(objects_.server.Get());
      case kSession:
        return Variant::Dispatch(objects_.session.Get());
    }
    Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static constexpr Member kMembers[] = {{u"Application", kApplication},
                                        {u"Request", kRequest},
                                        {u"Response", kResponse},
                                        {u"Server", kServer},
                                        {u"Session", kSession}};
  PageObjects objects_;  // holds the five, not itself
};

// The five objects as global members of the script. A named item that is an
// object of its own cannot be called with arguments by every engine (Wine's
// VBScript refuses Request("name") and Session("name") = value on one), so
// the page's objects are reached through this one: Request alone gives the
// object, Request(...) and Session(...) = ... call its default member.
class Globals final : public DispatchObject {
 public:
  // Built on DispatchObject and not on PageObject, so it makes no page check of its own. After the
  // page has ended the name Request still gives the object, and it is that object's BeforeCall
  // that refuses its use.
  explicit Globals(const PageObjects& objects) : DispatchObject(kMembers, nullptr, u"Page"), objects_(objects) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    IDispatch* target = nullptr;
    switch (id) {
      case kApplication:
        target = objects_.application.Get();
        break;
      case kRequest:
        target = objects_.request.Get();
        break;
      case kResponse:
        target = objects_.response.Get();
        break;
      case kServer:
        target = objects_.server.Get();
        break;
      case kSession:
        target = objects_.session.Get();
        break;
      default:
        Fail(DISP_E_MEMBERNOTFOUND, u"no such member");
    }
    // A bare name gives the object, which is what Response.Write needs first. An assignment
    // without arguments, such as Session = 1, goes on to the default member, which decides about
    // it.
    if (a.size() == 0 && !a.IsPut()) return Variant::Dispatch(target);
    // The default member of the object, with the same arguments.
    std::vector<VARIANT> args;
    // Automation wants the arguments last to first, with the value of a property put in front of
    // them and named DISPID_PROPERTYPUT. Session("a") = 5 is passed as {5, "a"} with one named
    // argument, and a call with (x, y) as {y, x}. The entries are plain copies of the caller's
    // VARIANTs and are not cleared here, since the caller still owns them.
    DISPID put = DISPID_PROPERTYPUT;
    if (a.IsPut()) args.push_back(*a.put);
    for (std::size_t i = a.size(); i > 0; --i) args.push_back(a[i - 1]);
    DISPPARAMS params{args.data(), a.IsPut() ? &put : nullptr, static_cast<UINT>(args.size()), a.IsPut() ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO ei{};
    UINT arg_err = 0;
    HRESULT hr = target->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, a.flags, &params, &result, &ei, &arg_err);
    // Invoke hands over the strings in ei, and adopting them at once frees them on each way out,
    // the failing ones included. ei was zeroed, so fields left unset are null.
    platform::Bstr source = platform::Bstr::Adopt(ei.bstrSource);
    platform::Bstr description = platform::Bstr::Adopt(ei.bstrDescription);
    platform::Bstr help = platform::Bstr::Adopt(ei.bstrHelpFile);
    // The inner object's own error number and text are passed on, so a page that ended or timed
    // out is still reported as such through this extra step. Other failures carry only an HRESULT.
    if (hr == DISP_E_EXCEPTION) Fail(ei.scode, description.View());
    if (FAILED(hr)) RaiseHresult(hr);
    return Variant::Adopt(result);
  }

 private:
  static constexpr Member kMembers[] = {{u"Application", kApplication},
                                        {u"Request", kRequest},
                                        {u"Response", kResponse},
                                        {u"Server", kServer},
                                        {u"Session", kSession}};
  PageObjects objects_;
};

}  // namespace

// Builds the page's objects over one state, in an order that matters. The context copies o while
// o.context is still null, so it holds the five objects but no reference to itself, which would
// keep it alive forever. The globals come last for the same reason: their copy has the context but
// not themselves.
PageObjects MakePageObjects(const std::shared_ptr<PageState>& state) {
  PageObjects o;
  o.request = Make<Request>(state);
  o.response = Make<Response>(state);
  o.server = Make<Server>(state);
  o.session = Make<SessionObject>(state);
  o.application = Make<ApplicationObject>(state);
  o.context = Make<Context>(state, o);
  o.globals = Make<Globals>(o);
  return o;
}

}  // namespace vexlo::server
