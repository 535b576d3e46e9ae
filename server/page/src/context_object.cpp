// The scripting context handed to OnStartPage, the global members a script
// reaches the objects by, and the set of one page's objects.
#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"
#include "vexlo/values/error_record.h"

namespace vexlo::server {

void PageObject::BeforeCall() {
  if (state_->closed) ThrowError(kPageClosed, u"The page is over: its objects can no longer be used.");
  if (state_->timedOut) ThrowError(kPageTimedOut, u"The page ran longer than Server.ScriptTimeout allows.");
  if (state_->ended) ThrowError(kPageEnded, u"Response.End: the page has ended.");
}

Variant EnumOf(std::vector<Variant> items) {
  Variant v;
  VARIANT& raw = v.Raw();
  raw.vt = VT_UNKNOWN;
  raw.punkVal = MakeEnumerator(std::move(items)).Detach();
  return v;
}

namespace {

// The place in kNamedObjects of a name, ASCII letter case ignored; the
// count for another name.
std::size_t PlaceOf(std::u16string_view name) noexcept {
  std::size_t n = 0;
  while (n < kNamedObjectCount && !EqualsIgnoringAsciiCase(kNamedObjects[n].name, name)) ++n;
  return n;
}

// The five as members 1 to 5, in the order of kNamedObjects.
DISPID NamedId(std::u16string_view name) noexcept {
  std::size_t n = PlaceOf(name);
  return n < kNamedObjectCount ? static_cast<DISPID>(n + 1) : DISPID_UNKNOWN;
}
bool IsNamedId(DISPID id) noexcept { return id >= 1 && static_cast<std::size_t>(id) <= kNamedObjectCount; }
// The one of the five an identifier names, or null.
IDispatch* ObjectOf(const PageObjects& objects, DISPID id) {
  if (!IsNamedId(id)) return nullptr;
  return (objects.*kNamedObjects[static_cast<std::size_t>(id) - 1].object).Get();
}

class Context final : public PageObject {
 public:
  Context(StatePtr s, const PageObjects& objects)
      : PageObject(&pageobjects::kIID_IScriptingContext, u"ScriptingContext", std::move(s)), objects_(objects) {}

 protected:
  DISPID IdOf(std::u16string_view name) const noexcept override { return NamedId(name); }
  bool Has(DISPID id) const noexcept override { return IsNamedId(id); }
  Variant Call(DISPID id, const Args& a) override {
    if (a.IsPut()) BadArguments(u"the page's objects cannot be replaced");
    IDispatch* target = ObjectOf(objects_, id);
    if (target == nullptr) ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
    return Variant::Dispatch(target);
  }

 private:
  PageObjects objects_;  // holds the five, not itself
};

// The five objects as global members of the script. A named item that is an
// object of its own cannot be called with arguments by every engine (Wine's
// VBScript refuses Request("name") and Session("name") = value on one), so
// the page's objects are reached through this one: Request alone gives the
// object, Request(...) and Session(...) = ... call its default member.
class Globals final : public DispatchObject {
 public:
  explicit Globals(const PageObjects& objects) : DispatchObject(nullptr, u"Page"), objects_(objects) {}

 protected:
  DISPID IdOf(std::u16string_view name) const noexcept override { return NamedId(name); }
  bool Has(DISPID id) const noexcept override { return IsNamedId(id); }
  Variant Call(DISPID id, const Args& a) override {
    IDispatch* target = ObjectOf(objects_, id);
    if (target == nullptr) ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
    if (a.size() == 0 && !a.IsPut()) return Variant::Dispatch(target);
    // The default member of the object, with the same arguments.
    std::vector<VARIANT> args;
    DISPID put = DISPID_PROPERTYPUT;
    if (a.IsPut()) args.push_back(*a.put);
    for (std::size_t i = a.size(); i > 0; --i) args.push_back(a[i - 1]);
    DISPPARAMS params{args.data(), a.IsPut() ? &put : nullptr, static_cast<UINT>(args.size()), a.IsPut() ? 1u : 0u};
    Variant result;
    ErrorRecord record;
    UINT argError = 0;
    HRESULT hr = target->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, a.flags, &params, &result.Raw(),
                                record.Put(), &argError);
    if (hr == DISP_E_EXCEPTION) ThrowError(record.Status(), record.Description());
    if (FAILED(hr)) RaiseHresult(hr);
    return result;
  }

 private:
  PageObjects objects_;
};

}  // namespace

IDispatch* PageObjects::Named(std::u16string_view name) const noexcept {
  if (EqualsIgnoringAsciiCase(name, kGlobalsName)) return globals.Get();
  std::size_t n = PlaceOf(name);
  return n < kNamedObjectCount ? (this->*kNamedObjects[n].object).Get() : nullptr;
}

PageObjects MakePageObjects(const std::shared_ptr<PageState>& state) {
  PageObjects o;
  o.request = MakeRequest(state);
  o.response = MakeResponse(state);
  o.server = MakeServer(state);
  o.session = MakeSession(state);
  o.application = MakeApplication(state);
  o.context = Make<Context>(state, o);
  o.globals = Make<Globals>(o);
  return o;
}

}  // namespace vexlo::server
