#include "vexlo/pageobjects/sim.h"

#include <cstdint>
#include <map>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "vexlo/pageobjects/page.h"
#include "vexlo/platform/com_object.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/no_type_info.h"
#include "vexlo/values/text.h"

namespace vexlo::pageobjects {

namespace {

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = UpperAscii(c);
  return out;
}

// The text of an argument: a VT_BSTR, by reference, or behind by-reference
// variables.
bool ArgText(const VARIANT& v, std::u16string_view* out) noexcept {
  const VARIANT* p = &v;
  for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (p->pvarVal == nullptr || depth > 16) return false;
    p = p->pvarVal;
  }
  if (p->vt == VT_BSTR) {
    *out = platform::View(p->bstrVal);
    return true;
  }
  if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal != nullptr) {
    *out = platform::View(*p->pbstrVal);
    return true;
  }
  return false;
}

struct Member {
  std::u16string_view name;
  DISPID id;
  bool property;  // a property get; otherwise a method
  UINT args;
  std::u16string_view key;  // in the call log
};

constexpr Member kContextMembers[] = {{u"Application", 1, true, 0, u"Context.Application"},
                                      {u"Request", 2, true, 0, u"Context.Request"},
                                      {u"Response", 3, true, 0, u"Context.Response"},
                                      {u"Server", 4, true, 0, u"Context.Server"},
                                      {u"Session", 5, true, 0, u"Context.Session"}};
constexpr Member kRequestMembers[] = {{u"ServerVariables", 1, true, 0, u"Request.ServerVariables"}};
constexpr Member kCollectionMembers[] = {{u"Item", DISPID_VALUE, true, 1, u"Request.ServerVariables"}};
constexpr Member kValueMembers[] = {{u"Item", DISPID_VALUE, true, 0, {}}};
constexpr Member kResponseMembers[] = {{u"Write", 1, false, 1, u"Response.Write"},
                                       {u"End", 2, false, 0, u"Response.End"}};
constexpr Member kServerMembers[] = {{u"HTMLEncode", 1, false, 1, u"Server.HTMLEncode"}};

enum class Role { kContext, kApplication, kRequest, kResponse, kServer, kSession, kCollection, kItem, kValue };

HRESULT SetResult(VARIANT* result, const VARIANT& value) noexcept {
  if (result == nullptr) return S_OK;
  VariantInit(result);
  return VariantCopy(result, const_cast<VARIANT*>(&value));
}

HRESULT SetText(VARIANT* result, std::u16string_view text) noexcept {
  if (result == nullptr) return S_OK;
  VariantInit(result);
  BSTR b = SysAllocStringLen(platform::AsOle(text.data()), static_cast<UINT>(text.size()));
  if (b == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  result->bstrVal = b;
  return S_OK;
}

HRESULT Raise(const Fault& fault, std::u16string_view source, VARIANT* result, EXCEPINFO* info) noexcept {
  if (fault.during) fault.during();
  switch (fault.kind) {
    case FaultKind::kAnswer:
    case FaultKind::kProceed:  // a value's read; host calls never get here
      return SetResult(result, fault.answer.Raw());
    case FaultKind::kStatus:
      return fault.hr;
    case FaultKind::kException:
      break;
  }
  if (info != nullptr) {
    *info = EXCEPINFO{};
    info->scode = fault.hr;
    info->wCode = fault.wCode;
    info->bstrSource = SysAllocStringLen(platform::AsOle(source.data()), static_cast<UINT>(source.size()));
    if (!fault.description.empty())
      info->bstrDescription =
          SysAllocStringLen(platform::AsOle(fault.description.data()), static_cast<UINT>(fault.description.size()));
  }
  return DISP_E_EXCEPTION;
}

class SimObject;

}  // namespace

bool KeyCovers(std::u16string_view key, std::u16string_view call) noexcept {
  if (EqualsIgnoringAsciiCase(key, call)) return true;
  constexpr std::u16string_view kAny = u"(*)";
  if (key.size() < kAny.size() || key.substr(key.size() - kAny.size()) != kAny) return false;
  std::u16string_view stem = key.substr(0, key.size() - kAny.size() + 1);  // "X("
  return call.size() > stem.size() && call.back() == u')' && EqualsIgnoringAsciiCase(call.substr(0, stem.size()), stem);
}

struct SimPage::State {
  struct Armed {
    std::u16string key;
    Fault fault;
    int seen = 0;
  };

  std::vector<std::unique_ptr<SimObject>> objects;
  SimObject* roles[6] = {};  // Context .. Session
  SimObject* collection = nullptr;
  std::map<std::u16string, SimObject*> items;   // by upper-case name
  std::map<std::u16string, Variant> variables;  // by upper-case name
  std::u16string output;
  std::vector<std::u16string> writes;
  int ends = 0;
  std::vector<std::u16string> log;
  // Reserved ahead, so that recording a release does not allocate; a release
  // beyond what was reserved is recorded only when memory allows.
  std::vector<std::uint8_t> lastReleases;  // Role values
  std::vector<Armed> faults;
  std::vector<std::u16string> refused;
  long overReleases = 0;
  bool releasesLost = false;
  int values = 0;
  bool logging = true;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  SimObject* Make(Role role, std::u16string name, const IID* iid, std::span<const Member> members);
  SimObject* Item(std::u16string_view name);

  // Logs a call and finds the fault that fires for it, if any. The call's key
  // is stem, or stem(arg) for a lookup; it is only built when it is needed.
  const Fault* Enter(std::u16string_view stem, const std::u16string_view* arg = nullptr) {
    if (faults.empty() && !logging) return nullptr;
    std::u16string key(stem);
    if (arg != nullptr) {
      key += u'(';
      key += *arg;
      key += u')';
    }
    const Fault* hit = nullptr;
    for (Armed& a : faults) {
      if (!KeyCovers(a.key, key)) continue;
      ++a.seen;
      if (hit == nullptr && (a.fault.nth == 0 || a.seen == a.fault.nth)) hit = &a.fault;
    }
    if (logging) log.push_back(std::move(key));
    if (hit != nullptr && hit->kind == FaultKind::kProceed) {
      if (hit->during) hit->during();
      return nullptr;
    }
    return hit;
  }

  // References the page itself holds on an object through the values it
  // keeps (a SimValue made of another object, a server variable, an answer).
  long Internal(const SimObject* o) const noexcept;

  // References held from outside the page.
  long Outside(const SimObject* o) const noexcept;

  bool Refused(std::u16string_view name) const noexcept {
    for (const auto& r : refused)
      if (EqualsIgnoringAsciiCase(r, name)) return true;
    return false;
  }
};

namespace {

// Its interfaces come from the list; its lifetime is the page's (see
// Release), so it keeps a count of its own.
class SimObject final : public platform::ComInterfaces<platform::DispatchWithoutTypeInfo<>> {
 public:
  SimObject(SimPage::State* page, Role role, std::u16string name, const IID* iid, std::span<const Member> members)
      : page_(page), role_(role), name_(std::move(name)), iid_(iid), members_(members) {}
  SimObject(const SimObject&) = delete;
  SimObject& operator=(const SimObject&) = delete;
  ~SimObject() = default;

  const std::u16string& Name() const noexcept { return name_; }
  long Refs() const noexcept { return refs_; }
  long OverReleases() const noexcept { return overReleases_; }
  void SetValue(Variant v) noexcept { value_ = std::move(v); }
  void SetKey(std::u16string key) noexcept { key_ = std::move(key); }
  // Lets go of the values this object keeps, which may refer to other objects.
  void Drop() noexcept {
    value_.Clear();
    fault_.answer.Clear();
  }
  // How many of the values this object keeps refer to target.
  long Holds(const IDispatch* target) const noexcept {
    return Refers(value_, target) + (failing_ ? Refers(fault_.answer, target) : 0);
  }
  static long Refers(const Variant& v, const IDispatch* target) noexcept {
    return v.Raw().vt == VT_DISPATCH && v.Raw().pdispVal == target ? 1 : 0;
  }
  void SetFault(Fault f) noexcept {
    fault_ = std::move(f);
    failing_ = true;
  }

  // IUnknown and IDispatch, and the object's own interface (IRequest, ...),
  // chosen per object, handed out as its IDispatch unless the page refuses it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    const bool own = iid_ != nullptr && IsEqualIID(riid, *iid_) && !page_->Refused(name_);
    return ComInterfaces::QueryInterface(own ? IID_IDispatch : riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Objects live as long as the page, so a release too many is recorded
    // rather than freeing anything.
    if (refs_ == 0) {
      ++overReleases_;
      ++page_->overReleases;
      return 0;
    }
    const ULONG left = static_cast<ULONG>(--refs_);
    // The six page objects only: they are few and released rarely, while
    // items and values come and go with every call.
    if (role_ <= Role::kSession && page_->logging && page_->Outside(this) == 0) {
      try {
        page_->lastReleases.push_back(static_cast<std::uint8_t>(role_));
      } catch (const std::bad_alloc&) {
        page_->releasesLost = true;
      }
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                          DISPID* rgDispId) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (cNames == 0) return S_OK;
    if (rgszNames == nullptr || rgDispId == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
      rgDispId[i] = DISPID_UNKNOWN;
      // Only the member's name; named arguments are not taken.
      if (i > 0) {
        hr = DISP_E_UNKNOWNNAME;
        continue;
      }
      std::u16string_view wanted = rgszNames[i] == nullptr ? std::u16string_view{} : platform::AsU16(rgszNames[i]);
      const Member* m = ByName(wanted);
      if (m == nullptr) {
        hr = DISP_E_UNKNOWNNAME;
      } else {
        rgDispId[i] = m->id;
      }
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const Member* m = ById(dispIdMember);
    if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
    // Properties are only read; a default member read is also taken as a call,
    // as scripts make it.
    WORD accepted = m->property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    if (m->property && m->id == DISPID_VALUE) accepted |= DISPATCH_METHOD;
    if ((wFlags & accepted) == 0 || (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0)
      return DISP_E_MEMBERNOTFOUND;
    if (pDispParams == nullptr) return E_POINTER;
    if (pDispParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (pDispParams->cArgs != m->args) return DISP_E_BADPARAMCOUNT;
    std::u16string_view text;
    if (m->args == 1) {
      if (pDispParams->rgvarg == nullptr) return E_POINTER;
      if (!ArgText(pDispParams->rgvarg[0], &text)) {
        if (puArgErr != nullptr) *puArgErr = 0;
        return DISP_E_TYPEMISMATCH;
      }
    }
    return Call(*m, text, pVarResult, pExcepInfo);
  }

 private:
  const Member* ByName(std::u16string_view name) const noexcept {
    for (const Member& m : members_)
      if (EqualsIgnoringAsciiCase(m.name, name)) return &m;
    return nullptr;
  }
  const Member* ById(DISPID id) const noexcept {
    for (const Member& m : members_)
      if (m.id == id) return &m;
    return nullptr;
  }

  HRESULT Call(const Member& m, std::u16string_view text, VARIANT* result, EXCEPINFO* info) {
    try {
      return CallOrThrow(m, text, result, info);
    } catch (...) {
      // Only allocation can fail here.
      return E_OUTOFMEMORY;
    }
  }

  HRESULT CallOrThrow(const Member& m, std::u16string_view text, VARIANT* result, EXCEPINFO* info) {
    switch (role_) {
      case Role::kContext: {
        if (const Fault* f = page_->Enter(m.key)) return Raise(*f, name_, result, info);
        return SetResult(result, Variant::Dispatch(page_->roles[m.id]).Raw());
      }
      case Role::kRequest: {
        if (const Fault* f = page_->Enter(m.key)) return Raise(*f, name_, result, info);
        return SetResult(result, Variant::Dispatch(page_->collection).Raw());
      }
      case Role::kCollection: {
        if (const Fault* f = page_->Enter(u"Request.ServerVariables", &text))
          return Raise(*f, u"Request", result, info);
        return SetResult(result, Variant::Dispatch(page_->Item(text)).Raw());
      }
      case Role::kItem: {
        auto it = page_->variables.find(key_);
        if (it == page_->variables.end()) return SetText(result, {});
        return SetResult(result, it->second.Raw());
      }
      case Role::kResponse: {
        if (const Fault* f = page_->Enter(m.key)) return Raise(*f, name_, result, info);
        if (m.id == 1) {
          page_->output.append(text);
          if (page_->logging) page_->writes.emplace_back(text);
        } else {
          ++page_->ends;
        }
        return S_OK;
      }
      case Role::kServer: {
        if (const Fault* f = page_->Enter(m.key)) return Raise(*f, name_, result, info);
        return SetText(result, SimHtmlEncode(text));
      }
      case Role::kValue: {
        if (failing_ && (++reads_ == fault_.nth || fault_.nth == 0)) return Raise(fault_, name_, result, info);
        return SetResult(result, value_.Raw());
      }
      case Role::kApplication:
      case Role::kSession:
        break;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 public:
  static constexpr std::u16string_view kItemPrefix = u"ServerVariables(";

 private:
  SimPage::State* page_;
  Role role_;
  std::u16string name_;
  const IID* iid_;
  std::span<const Member> members_;
  long refs_ = 0;
  long overReleases_ = 0;
  std::u16string key_;  // an item's variable name, upper case
  Variant value_;
  Fault fault_;
  bool failing_ = false;
  int reads_ = 0;
};

}  // namespace

SimObject* SimPage::State::Make(Role role, std::u16string name, const IID* iid, std::span<const Member> members) {
  objects.push_back(std::make_unique<SimObject>(this, role, std::move(name), iid, members));
  return objects.back().get();
}

SimPage::State::~State() {
  // Values may refer to objects of the page: release them while every object
  // is still there. Each is taken out of its container first, since a release
  // looks through the containers for what still refers to the object.
  std::map<std::u16string, Variant> oldVariables = std::move(variables);
  variables.clear();
  oldVariables.clear();
  std::vector<Armed> oldFaults = std::move(faults);
  faults.clear();
  oldFaults.clear();
  for (const auto& o : objects) o->Drop();
}

long SimPage::State::Internal(const SimObject* o) const noexcept {
  long n = 0;
  for (const auto& [name, value] : variables) n += SimObject::Refers(value, o);
  for (const Armed& a : faults) n += SimObject::Refers(a.fault.answer, o);
  for (const auto& other : objects) n += other->Holds(o);
  return n;
}

long SimPage::State::Outside(const SimObject* o) const noexcept { return o->Refs() - Internal(o); }

SimObject* SimPage::State::Item(std::u16string_view name) {
  std::u16string key = Upper(name);
  auto it = items.find(key);
  if (it != items.end()) return it->second;
  std::u16string objectName(SimObject::kItemPrefix);
  objectName += key;
  objectName += u')';
  SimObject* item = Make(Role::kItem, std::move(objectName), nullptr, kValueMembers);
  item->SetKey(key);
  items.emplace(std::move(key), item);
  return item;
}

SimPage::SimPage() : s_(std::make_unique<State>()) {
  s_->roles[0] = s_->Make(Role::kContext, u"Context", &kIID_IScriptingContext, kContextMembers);
  s_->roles[1] = s_->Make(Role::kApplication, u"Application", &kIID_IApplicationObject, {});
  s_->roles[2] = s_->Make(Role::kRequest, u"Request", &kIID_IRequest, kRequestMembers);
  s_->roles[3] = s_->Make(Role::kResponse, u"Response", &kIID_IResponse, kResponseMembers);
  s_->roles[4] = s_->Make(Role::kServer, u"Server", &kIID_IServer, kServerMembers);
  s_->roles[5] = s_->Make(Role::kSession, u"Session", &kIID_ISessionObject, {});
  s_->lastReleases.reserve(64);
  s_->collection = s_->Make(Role::kCollection, u"ServerVariables", nullptr, kCollectionMembers);
}

SimPage::~SimPage() = default;

IDispatch* SimPage::Context() const noexcept { return s_->roles[0]; }
IDispatch* SimPage::Application() const noexcept { return s_->roles[1]; }
IDispatch* SimPage::Request() const noexcept { return s_->roles[2]; }
IDispatch* SimPage::Response() const noexcept { return s_->roles[3]; }
IDispatch* SimPage::Server() const noexcept { return s_->roles[4]; }
IDispatch* SimPage::Session() const noexcept { return s_->roles[5]; }

void SimPage::SetServerVariable(std::u16string_view name, std::u16string_view text) {
  SetServerVariable(name, Variant::Text(text));
}

void SimPage::SetServerVariable(std::u16string_view name, const Variant& value) {
  s_->variables.insert_or_assign(Upper(name), value);
}

void SimPage::RemoveServerVariable(std::u16string_view name) { s_->variables.erase(Upper(name)); }

const std::u16string& SimPage::Output() const noexcept { return s_->output; }
const std::vector<std::u16string>& SimPage::Writes() const noexcept { return s_->writes; }
int SimPage::Ends() const noexcept { return s_->ends; }

const std::vector<std::u16string>& SimPage::Log() const noexcept { return s_->log; }

std::size_t SimPage::Count(std::u16string_view entry) const noexcept {
  std::size_t n = 0;
  for (const auto& e : s_->log)
    if (e == entry) ++n;
  return n;
}

void SimPage::ClearLog() noexcept {
  s_->log.clear();
  s_->lastReleases.clear();
  s_->releasesLost = false;
}

std::vector<std::u16string> SimPage::LastReleases() const {
  std::vector<std::u16string> names;
  for (std::uint8_t role : s_->lastReleases) names.push_back(s_->roles[role]->Name());
  if (s_->releasesLost) names.push_back(u"(lost: out of memory)");
  return names;
}

void SimPage::SetLogging(bool on) noexcept { s_->logging = on; }

void SimPage::ClearOutput() noexcept {
  s_->output.clear();
  s_->writes.clear();
  s_->ends = 0;
}

void SimPage::Inject(std::u16string_view key, Fault fault) {
  s_->faults.push_back(State::Armed{std::u16string(key), std::move(fault), 0});
}

void SimPage::Fail(std::u16string_view key, HRESULT hr, std::u16string_view description, int nth) {
  Fault f;
  f.kind = FaultKind::kException;
  f.hr = hr;
  f.description = description;
  f.nth = nth;
  Inject(key, std::move(f));
}

void SimPage::FailStatus(std::u16string_view key, HRESULT hr, int nth) {
  Fault f;
  f.kind = FaultKind::kStatus;
  f.hr = hr;
  f.nth = nth;
  Inject(key, std::move(f));
}

void SimPage::ReturnEmpty(std::u16string_view key, int nth) { Answer(key, Variant::Dispatch(nullptr), nth); }

void SimPage::Answer(std::u16string_view key, const Variant& result, int nth) {
  Fault f;
  f.kind = FaultKind::kAnswer;
  f.answer = result;
  f.nth = nth;
  Inject(key, std::move(f));
}

void SimPage::RefuseInterface(std::u16string_view object) { s_->refused.emplace_back(object); }

void SimPage::ClearFaults() noexcept {
  auto old = std::move(s_->faults);
  s_->faults.clear();
  old.clear();
  s_->refused.clear();
}

namespace {
std::u16string Numbered(std::u16string_view stem, int n) {
  std::u16string out(stem);
  for (char c : std::to_string(n)) out += static_cast<char16_t>(c);
  return out;
}
}  // namespace

IDispatch* SimPage::Value(const Variant& value) {
  SimObject* o = s_->Make(Role::kValue, Numbered(u"Value", ++s_->values), nullptr, kValueMembers);
  o->SetValue(value);
  return o;
}

IDispatch* SimPage::FailingValue(Fault fault) {
  SimObject* o = s_->Make(Role::kValue, Numbered(u"Value", ++s_->values), nullptr, kValueMembers);
  o->SetFault(std::move(fault));
  return o;
}

IDispatch* SimPage::FailingValue(HRESULT hr, std::u16string_view description) {
  Fault f;
  f.hr = hr;
  f.description = description;
  return FailingValue(std::move(f));
}

namespace {
SimObject* Find(const std::vector<std::unique_ptr<SimObject>>& objects, std::u16string_view name) noexcept {
  for (const auto& o : objects)
    if (o->Name() == name) return o.get();
  return nullptr;
}
}  // namespace

long SimPage::RefCount(std::u16string_view object) const noexcept {
  const SimObject* o = Find(s_->objects, object);
  return o == nullptr ? -1 : s_->Outside(o);
}

long SimPage::RefCount(IDispatch* object) const noexcept {
  for (const auto& o : s_->objects)
    if (static_cast<IDispatch*>(o.get()) == object) return s_->Outside(o.get());
  return -1;
}

long SimPage::Outstanding() const noexcept {
  long n = 0;
  for (const auto& o : s_->objects) n += s_->Outside(o.get());
  return n;
}

long SimPage::OverReleases() const noexcept { return s_->overReleases; }

bool SimPage::Balanced() const noexcept {
  if (s_->overReleases != 0) return false;
  // Each object on its own: a reference too few on one must not hide a
  // reference too many on another.
  for (const auto& o : s_->objects)
    if (s_->Outside(o.get()) != 0) return false;
  return true;
}

std::string SimPage::Report() const {
  std::string out;
  for (const auto& o : s_->objects) {
    long refs = s_->Outside(o.get());
    if (refs == 0 && o->OverReleases() == 0) continue;
    if (!out.empty()) out += ", ";
    for (char16_t c : o->Name()) out += c < 0x80 ? static_cast<char>(c) : '?';
    out += " refs " + std::to_string(refs);
    if (o->OverReleases() != 0) out += " over-released " + std::to_string(o->OverReleases());
  }
  return out.empty() ? "balanced" : out;
}

std::u16string SimHtmlEncode(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        out += u"&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vexlo::pageobjects
