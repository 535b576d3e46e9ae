/*
 * Predicts, step by step, what the component should do for each page method. Model replays the
 * host calls in the component's order and enters each one in its FaultBook, which logs the call
 * and returns the armed fault that answers it, so a prediction stops where the component must
 * stop. OnStartPage stores the page references that the other methods depend on, and OnEndPage and
 * Drop forget them. chkrq and getIP read server variables through Lookup, while formatbody goes to
 * the Server object. Fields, faults, log and variables carry over from one call to the next.
 */
#include "oracle.h"

#include <utility>

#include "vexlo/request/address.h"
#include "vexlo/request/request.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/text.h"

namespace vexlo::fuzz {

namespace {

using request::CreditLine;
using request::IsIpv4Address;
using request::IsIpv6Address;
using request::RefusalWarning;
using request::ShortestIpv6Text;

constexpr std::u16string_view kRoles[6] = {u"Context", u"Application", u"Request", u"Response", u"Server", u"Session"};

// The index follows the order of kRoles and of Model's fields_, so all three must change together.
// Both 5 and an index out of range give the Session.
IDispatch* RoleOf(const pageobjects::SimPage& page, int k) noexcept {
  switch (k) {
    case 0:
      return page.Context();
    case 1:
      return page.Application();
    case 2:
      return page.Request();
    case 3:
      return page.Response();
    case 4:
      return page.Server();
    default:
      return page.Session();
  }
}

// Makes the key for shadows_, so that setting, unsetting and looking up a variable agree on its
// name whatever the ASCII case.
std::u16string UpperText(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = UpperAscii(c);
  return out;
}

// A failing host call as the component hands it on.
Failure HostFailure(const pageobjects::Fault& f) {
  // A record without a failing status still fails the call.
  if (f.kind == pageobjects::FaultKind::kException && !FAILED(f.hr)) return Failure{DISP_E_EXCEPTION, f.description};
  // A plain status has no record to carry text, so the description survives only for an exception.
  return Failure{f.hr, f.kind == pageobjects::FaultKind::kException ? f.description : std::u16string()};
}

Failure StatusFailure(HRESULT hr) { return Failure{hr, {}}; }

Outcome Failed(Failure f) {
  Outcome o;
  o.failure = std::move(f);
  return o;
}

// Trim(text).
std::u16string_view TrimSpaces(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

// Trim(Mid(text, 1, 30)).
std::u16string CutAndTrim(std::u16string_view text) { return std::u16string(TrimSpaces(text.substr(0, 30))); }

// An address that fits 30 code units as it stands, or as its shortest IPv6 form.
std::optional<std::u16string> Fit(std::u16string_view trimmed) {
  // The limit applies after trimming. An IPv6 address written as eight full groups takes 39 units
  // and goes on to the shorter form; a long text that yields no such form gives nullopt, and the
  // caller chooses what to do.
  if (trimmed.size() <= 30) return std::u16string(trimmed);
  std::u16string shortest = ShortestIpv6Text(trimmed);
  if (!shortest.empty() && shortest.size() <= 30) return shortest;
  return std::nullopt;
}

}  // namespace

Failure ValueFailure(ErrorNumber number) { return Failure{HresultOf(number), std::u16string(DescriptionOf(number))}; }

Failure FailureOf(const Error& e) { return Failure{e.Hresult(), std::u16string(e.Description())}; }

// Turns a thrown Error into a stored failure that Model can return. Callers test failure first,
// then null, since text keeps its empty default when TextOf throws.
Text TextOfValue(const VARIANT& v) {
  Text out;
  try {
    TextForm form = TextOf(v);
    out.null = form.IsNull();
    out.text = form.View();
  } catch (const Error& e) {
    out.failure = FailureOf(e);
  }
  return out;
}

// ---- FaultBook ----

void FaultBook::Arm(std::u16string_view key, pageobjects::Fault fault) {
  armed_.push_back(Armed{std::u16string(key), std::move(fault), 0});
}

// The log is left alone: calls already expected still have to be compared after the faults are
// gone.
void FaultBook::Clear() noexcept {
  armed_.clear();
  refused_.clear();
}

// The returned pointer refers into armed_, so it must be used before the next Arm or Clear.
const pageobjects::Fault* FaultBook::Enter(std::u16string_view key) {
  const pageobjects::Fault* hit = nullptr;
  for (Armed& a : armed_) {
    if (!pageobjects::KeyCovers(a.key, key)) continue;
    // Every fault that covers the key is counted, even when an earlier one has already answered,
    // so each nth counts from that fault's own arming. With nth 2 the first call passes, the
    // second is answered and the third passes again; nth 0 answers each call. Among several
    // matches the one armed first wins.
    ++a.seen;
    if (hit == nullptr && (a.fault.nth == 0 || a.seen == a.fault.nth)) hit = &a.fault;
  }
  log_.emplace_back(key);
  return hit;
}

bool FaultBook::Refused(std::u16string_view object) const noexcept {
  for (const auto& r : refused_)
    if (EqualsIgnoringAsciiCase(r, object)) return true;
  return false;
}

// Counts only answers that are themselves a VT_DISPATCH of this object; objects nested deeper in
// an answer are not looked for.
long FaultBook::Holds(const IDispatch* object) const noexcept {
  long n = 0;
  for (const Armed& a : armed_) {
    const VARIANT& v = a.fault.answer.Raw();
    n += v.vt == VT_DISPATCH && v.pdispVal == object ? 1 : 0;
  }
  return n;
}

// ---- Model ----

Model::Model(pageobjects::SimPage& page) : page_(page) {}

void Model::SetVariable(std::u16string_view name, const Variant& value) {
  shadows_[UpperText(name)] = page_.Value(value);
}

void Model::UnsetVariable(std::u16string_view name) { shadows_.erase(UpperText(name)); }

// fields_ are bare pointers and own nothing here. They stand for references the component should
// own, so an object stored in two fields counts twice, and the copies in the fault book are added
// on top.
long Model::Holding(IDispatch* object) const noexcept {
  long n = faults_.Holds(object);
  for (IDispatch* f : fields_) n += f == object ? 1 : 0;
  return n;
}

void Model::Drop() noexcept {
  for (IDispatch*& f : fields_) f = nullptr;
}

// Replays two host calls, first the collection and then the item, and a failure of the first keeps
// the second out of the log. nullopt means success with *value set.
std::optional<Failure> Model::Lookup(std::u16string_view name, Variant* value) {
  if (fields_[2] == nullptr) return ValueFailure(ErrorNumber::kObjectRequired);
  // The collection.
  if (const pageobjects::Fault* f = faults_.Enter(u"Request.ServerVariables")) {
    if (f->kind != pageobjects::FaultKind::kAnswer) return HostFailure(*f);
    const VARIANT& a = f->answer.Raw();
    // The kind is tested before the pointer, so a non-object answer is a type mismatch and an
    // empty object reference is a missing object.
    if (a.vt != VT_DISPATCH) return ValueFailure(ErrorNumber::kTypeMismatch);
    if (a.pdispVal == nullptr) return ValueFailure(ErrorNumber::kObjectRequired);
    // An object that is not a collection: the simulated host's objects refuse
    // the lookup by their own status.
    return StatusFailure(a.pdispVal == page_.Context() ? DISP_E_MEMBERNOTFOUND : DISP_E_BADPARAMCOUNT);
  }
  // The log key keeps the name as the caller wrote it, for example
  // Request.ServerVariables(REMOTE_ADDR); only the map lookup folds case.
  std::u16string key = u"Request.ServerVariables(";
  key += name;
  key += u')';
  if (const pageobjects::Fault* f = faults_.Enter(key)) {
    if (f->kind != pageobjects::FaultKind::kAnswer) return HostFailure(*f);
    *value = f->answer;
    return std::nullopt;
  }
  // A variable that was not set reads as empty text, not as Null or a failure, and so takes the
  // empty-text paths in chkrq and getIP.
  auto it = shadows_.find(UpperText(name));
  *value = it == shadows_.end() ? Variant::Text(u"") : Variant::Dispatch(it->second);
  return std::nullopt;
}

Outcome Model::OnStartPage(const VARIANT& arg) {
  const VARIANT* v = &arg;
  Outcome refused;
  refused.reached = false;
  refused.status = DISP_E_TYPEMISMATCH;
  // One level of by-reference VARIANT is followed. A second level matches none of the kinds below
  // and is refused.
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (v->pvarVal == nullptr) return refused;
    v = v->pvarVal;
  }
  // An IUnknown is asked for IDispatch, which every simulated object gives
  // as the same pointer; an empty one is an empty context.
  IDispatch* context = nullptr;
  if (v->vt == VT_DISPATCH) {
    context = v->pdispVal;
  } else if (v->vt == (VT_BYREF | VT_DISPATCH) && v->ppdispVal != nullptr) {
    context = *v->ppdispVal;
  } else if (v->vt == VT_UNKNOWN) {
    context = static_cast<IDispatch*>(v->punkVal);
  } else if (v->vt == (VT_BYREF | VT_UNKNOWN) && v->ppunkVal != nullptr) {
    context = static_cast<IDispatch*>(*v->ppunkVal);
  } else {
    // A by-reference object whose pointer is null also ends here. A refusal happens before fields_
    // is touched, so the earlier page references remain.
    return refused;
  }

  // The context is stored before its properties are read, and each property as soon as it has been
  // accepted. A failure at k = 3 therefore leaves the new context, Application and Request beside
  // the old Response, Server and Session.
  fields_[0] = context;
  for (int k = 1; k < 6; ++k) {
    if (fields_[0] == nullptr) return Failed(ValueFailure(ErrorNumber::kObjectRequired));
    // Only the page's own context knows the property names.
    if (fields_[0] != page_.Context()) return Failed(StatusFailure(DISP_E_UNKNOWNNAME));
    std::u16string key = u"Context.";
    key += kRoles[k];
    IDispatch* read = RoleOf(page_, k);
    if (const pageobjects::Fault* f = faults_.Enter(key)) {
      if (f->kind != pageobjects::FaultKind::kAnswer) return Failed(HostFailure(*f));
      const VARIANT& a = f->answer.Raw();
      if (a.vt != VT_DISPATCH) return Failed(ValueFailure(ErrorNumber::kTypeMismatch));
      // An armed answer replaces the page's own object and must then pass the same interface
      // check.
      read = a.pdispVal;
    }
    if (read != nullptr) {
      // Each page object offers only its own interface.
      if (read != RoleOf(page_, k) || faults_.Refused(kRoles[k])) return Failed(StatusFailure(E_NOINTERFACE));
    }
    // An empty reference is stored without failure; the error appears later, when a method needs
    // that object.
    fields_[k] = read;
  }
  return Outcome{};
}

Outcome Model::OnEndPage() {
  Drop();
  return Outcome{};
}

// The referer is read, converted and tested for Null before SERVER_NAME is asked for, so a bad
// referer leaves one variable lookup in the log.
Outcome Model::chkrq() {
  Variant refererValue, serverValue;
  if (auto f = Lookup(u"HTTP_REFERER", &refererValue)) return Failed(*f);
  Text referer = TextOfValue(refererValue);
  if (referer.failure) return Failed(*referer.failure);
  if (referer.null) return Failed(ValueFailure(ErrorNumber::kInvalidNull));
  if (auto f = Lookup(u"SERVER_NAME", &serverValue)) return Failed(*f);
  Text server = TextOfValue(serverValue);
  if (server.failure) return Failed(*server.failure);
  if (server.null) return Failed(ValueFailure(ErrorNumber::kInvalidNull));

  Outcome out;
  if (SameSite(referer.text, server.text)) return out;
  const std::u16string_view texts[3] = {RefusalWarning(), u"<br>", CreditLine()};
  for (std::u16string_view t : texts) {
    // The Response is needed only for a refusal, so a page without one still succeeds when the
    // referer matches.
    if (fields_[3] == nullptr) {
      out.failure = ValueFailure(ErrorNumber::kObjectRequired);
      return out;
    }
    if (const pageobjects::Fault* f = faults_.Enter(u"Response.Write")) {
      // An answered Write counts as a successful call whose text is swallowed: nothing is added to
      // writes and the loop goes on. A failure keeps the texts already written in the outcome.
      if (f->kind != pageobjects::FaultKind::kAnswer) {
        out.failure = HostFailure(*f);
        return out;
      }
    } else {
      out.writes.emplace_back(t);
    }
  }
  if (const pageobjects::Fault* f = faults_.Enter(u"Response.End")) {
    if (f->kind != pageobjects::FaultKind::kAnswer) out.failure = HostFailure(*f);
  } else {
    out.ends = 1;
  }
  return out;
}

Outcome Model::getIP() {
  // The fallback address is not checked for being an address, and Null is passed through as the
  // result.
  auto peer = [&]() -> Outcome {
    Variant value;
    if (auto f = Lookup(u"REMOTE_ADDR", &value)) return Failed(*f);
    Text t = TextOfValue(value);
    if (t.failure) return Failed(*t.failure);
    Outcome out;
    if (t.null) {
      out.result = Variant::Null();
    } else if (std::optional<std::u16string> fit = Fit(TrimSpaces(t.text))) {
      out.result = Variant::Text(*fit);
    } else {
      // The cut is made before trimming, so leading spaces use up the 30 units: 5 spaces and 40
      // letters give 25 letters.
      out.result = Variant::Text(CutAndTrim(t.text));
    }
    return out;
  };
  Variant value;
  if (auto f = Lookup(u"HTTP_X_FORWARDED_FOR", &value)) return Failed(*f);
  Text fwd = TextOfValue(value);
  if (fwd.failure) return Failed(*fwd.failure);
  if (fwd.null) return peer();
  std::u16string_view t = fwd.text;
  if (t.empty() || t.find(u"unknown") != std::u16string_view::npos) return peer();
  std::u16string_view candidate = t;
  // A comma takes precedence over a semicolon wherever they stand. For "a;b,c" the candidate is
  // "a;b", which is no address, so the peer address is used.
  if (std::size_t p = t.find(u','); p != std::u16string_view::npos) {
    candidate = t.substr(0, p);
  } else if (std::size_t q = t.find(u';'); q != std::u16string_view::npos) {
    candidate = t.substr(0, q);
  }
  std::u16string_view trimmed = TrimSpaces(candidate);
  if (!IsIpv4Address(trimmed) && !IsIpv6Address(trimmed)) return peer();
  std::optional<std::u16string> fit = Fit(trimmed);
  // A forwarded address that cannot fit is dropped in favour of the peer address, not cut short.
  if (!fit) return peer();
  Outcome out;
  out.result = Variant::Text(*fit);
  return out;
}

Outcome Model::formatbody(const VARIANT* target, const VARIANT& value) {
  // Conversion and the Null test come before the Server object is needed, so their failures win
  // when both apply.
  Text text = TextOfValue(target != nullptr ? *target : value);
  if (text.failure) return Failed(*text.failure);
  if (text.null) return Failed(ValueFailure(ErrorNumber::kInvalidNull));
  if (fields_[4] == nullptr) return Failed(ValueFailure(ErrorNumber::kObjectRequired));
  std::u16string encoded;
  if (const pageobjects::Fault* f = faults_.Enter(u"Server.HTMLEncode")) {
    if (f->kind != pageobjects::FaultKind::kAnswer) return Failed(HostFailure(*f));
    const VARIANT& a = f->answer.Raw();
    if (a.vt != VT_BSTR) return Failed(ValueFailure(ErrorNumber::kTypeMismatch));
    encoded = platform::View(a.bstrVal);
  } else {
    encoded = pageobjects::SimHtmlEncode(text.text);
  }
  std::u16string tagged;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Only a CR directly followed by LF becomes a tag; a lone CR or LF is copied. The ++i skips
    // the LF of the pair.
    if (encoded[i] == u'\r' && i + 1 < encoded.size() && encoded[i + 1] == u'\n') {
      tagged += u"<br />";
      ++i;
    } else {
      tagged += encoded[i];
    }
  }
  Outcome out;
  out.writes.push_back(encoded);  // the value written back
  out.result = Variant::Text(tagged);
  return out;
}

// The server name must be the whole host, with at most a numeric port after it. For the name
// "abc", the authority "abc:80" leaves ":80" and passes, while "abcd" leaves "d" and "abc:" leaves
// a bare colon, and both fail.
bool SameSite(std::u16string_view referer, std::u16string_view serverName) {
  if (serverName.empty()) return false;
  std::u16string_view rest;
  if (StartsWithIgnoringAsciiCase(referer, u"http://")) {
    rest = referer.substr(7);
  } else if (StartsWithIgnoringAsciiCase(referer, u"https://")) {
    rest = referer.substr(8);
  } else {
    return false;
  }
  std::u16string_view authority = rest.substr(0, rest.find_first_of(u"/?#"));
  // Text before an @ is user information and not the host, so such a referer is refused before the
  // prefix comparison.
  if (authority.find(u'@') != std::u16string_view::npos) return false;
  if (authority.substr(0, serverName.size()) != serverName) return false;
  std::u16string_view port = authority.substr(serverName.size());
  if (port.empty()) return true;
  if (port[0] != u':' || port.size() == 1) return false;
  for (char16_t c : port.substr(1))
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace vexlo::fuzz
