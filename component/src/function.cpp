#include "function.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include "system.h"
#include "vexlo/checks/checks.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/translate.h"
#include "vexlo/generate/generate.h"
#include "vexlo/pageobjects/page.h"
#include "vexlo/request/request.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"

namespace vexlo::component {

using platform::ComPtr;

// The method bodies, with access to the page references. A page method
// holds its own copy of each reference for the call, so that the host can
// drop the page (OnEndPage from inside a host call) without pulling the
// object from under the method, and watches the field itself: once the page
// has ended it makes no further host call (424). A by-value argument is
// borrowed as given: each method follows a reference itself, chkbool and
// chkmoney inside their trapped step.
struct MethodBodies {
  static Variant OnStartPage(function& f, VARIANT* arg) {
    f.Bind(arg->pdispVal);
    return {};
  }
  static Variant chkrq(function& f, VARIANT*) { return request::chkrq(f.pageRequest, f.pageResponse); }
  static Variant chkbool(function&, VARIANT* arg) { return checks::chkbool(*arg); }
  static Variant chkmoney(function&, VARIANT* arg) { return checks::chkmoney(*arg); }
  static Variant ChkID(function&, VARIANT* arg) { return checks::ChkID(*arg); }
  static Variant ChkStr(function&, VARIANT* arg) { return checks::ChkStr(*arg); }
  static Variant chkcn(function&, VARIANT* arg) { return checks::chkcn(*arg); }
  static Variant ChkLen(function&, VARIANT* arg) { return checks::ChkLen(*arg); }
  static Variant ChkNum(function&, VARIANT* arg) { return checks::ChkNum(*arg); }
  static Variant ChkEmail(function&, VARIANT* arg) { return checks::ChkEmail(*arg); }
  static Variant MakeRnd(function&, VARIANT* arg) { return generate::MakeRnd(*arg); }
  static Variant makeCard(function&, VARIANT* arg) { return generate::makeCard(*arg); }
  static Variant getIP(function& f, VARIANT*) { return request::getIP(f.pageRequest); }
  static Variant formatbody(function& f, VARIANT* arg) { return generate::formatbody(f.pageServer, *arg); }
  static Variant OnEndPage(function& f, VARIANT*) {
    f.Unbind();
    return {};
  }
};

namespace {

using Body = Variant (*)(function& self, VARIANT* arg);

// The body of each method, found by name: the table's order is the only one.
// arg: the prepared argument (null for Pass::kNone); Pass::kContext gets a
// VT_DISPATCH. Only evaluated at compile time, where a method of the table
// without a body stops the build.
constexpr Body BodyOf(std::u16string_view name) {
  using B = MethodBodies;
  if (name == u"OnStartPage") return &B::OnStartPage;
  if (name == u"chkrq") return &B::chkrq;
  if (name == u"chkbool") return &B::chkbool;
  if (name == u"chkmoney") return &B::chkmoney;
  if (name == u"ChkID") return &B::ChkID;
  if (name == u"ChkStr") return &B::ChkStr;
  if (name == u"chkcn") return &B::chkcn;
  if (name == u"ChkLen") return &B::ChkLen;
  if (name == u"ChkNum") return &B::ChkNum;
  if (name == u"ChkEmail") return &B::ChkEmail;
  if (name == u"MakeRnd") return &B::MakeRnd;
  if (name == u"makeCard") return &B::makeCard;
  if (name == u"getIP") return &B::getIP;
  if (name == u"formatbody") return &B::formatbody;
  if (name == u"OnEndPage") return &B::OnEndPage;
  throw "a method of the table without a body";
}

constexpr std::array<Body, kMethodCount> kBodies = [] {
  std::array<Body, kMethodCount> out{};
  for (std::size_t n = 0; n < kMethodCount; ++n) out[n] = BodyOf(kMethods[n].name);
  return out;
}();

Variant Run(const MethodSpec& method, function& self, VARIANT* arg) {
  return kBodies[static_cast<std::size_t>(&method - kMethods)](self, arg);
}

// Whether the zero-terminated name equals expected, ASCII letter case ignored.
bool NameIs(const OLECHAR* name, std::u16string_view expected) noexcept {
  return EqualsIgnoringAsciiCase(std::u16string_view(platform::AsU16(name)), expected);
}

// The scripting context argument of a dispatch call: an object, as
// VT_DISPATCH or VT_UNKNOWN (asked for IDispatch), by reference or not.
// Nothing is an empty context. Errors: DISP_E_TYPEMISMATCH for anything else.
HRESULT ContextArgument(const VARIANT& arg, ComPtr<IDispatch>* out) noexcept {
  const VARIANT* v = &arg;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (v->pvarVal == nullptr) return DISP_E_TYPEMISMATCH;
    v = v->pvarVal;
  }
  IUnknown* unknown = nullptr;
  switch (v->vt) {
    case VT_DISPATCH:
      *out = ComPtr<IDispatch>(v->pdispVal);
      return S_OK;
    case VT_BYREF | VT_DISPATCH:
      if (v->ppdispVal == nullptr) return DISP_E_TYPEMISMATCH;
      *out = ComPtr<IDispatch>(*v->ppdispVal);
      return S_OK;
    case VT_UNKNOWN:
      unknown = v->punkVal;
      break;
    case VT_BYREF | VT_UNKNOWN:
      if (v->ppunkVal == nullptr) return DISP_E_TYPEMISMATCH;
      unknown = *v->ppunkVal;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  return FAILED(ComPtr<IUnknown>(unknown).As(IID_IDispatch, out)) ? DISP_E_TYPEMISMATCH : S_OK;
}

// Named arguments, as standard dispatch takes them: a method's one parameter
// has the identifier 0, and a named argument stands where a positional one
// would (rgvarg[0] for the only argument). Errors: DISP_E_PARAMNOTFOUND for
// a name the method has no parameter for, with its place in rgvarg in
// argError; E_INVALIDARG for named arguments the call does not hold.
HRESULT CheckNamedArguments(const MethodSpec& method, const DISPPARAMS* params, UINT* argError) noexcept {
  if (params == nullptr || params->cNamedArgs == 0) return S_OK;
  if (params->rgdispidNamedArgs == nullptr || params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  for (UINT i = 0; i < params->cNamedArgs; ++i) {
    if (method.param.empty() || params->rgdispidNamedArgs[i] != 0) {
      if (argError != nullptr) *argError = i;
      return DISP_E_PARAMNOTFOUND;
    }
  }
  return S_OK;  // a parameter named twice is two arguments for one: the count refuses it
}

// The longest chain of references to references that is followed, the
// bound Peek reads through: a script makes chains of one or two, and a bound
// keeps a cycle from hanging us.
constexpr int kMaxReferenceChain = 64;

// Stores the text a method assigned to its working copy through a typed
// string reference, on the normal way out and when the method fails after
// the assignment. Nothing is stored when the text is unchanged or the
// method assigned no text.
class TextWriteBack {
 public:
  TextWriteBack(VARIANT& work, BSTR* slot) noexcept : work_(work), slot_(slot) {}
  TextWriteBack(const TextWriteBack&) = delete;
  TextWriteBack& operator=(const TextWriteBack&) = delete;
  ~TextWriteBack() {
    if (work_.vt != VT_BSTR || platform::View(work_.bstrVal) == platform::View(*slot_)) return;
    platform::Bstr old = platform::Bstr::Adopt(*slot_);
    *slot_ = Variant::Adopt(work_).Detach().bstrVal;
  }

 private:
  VARIANT& work_;
  BSTR* slot_;
};

// Runs body on the caller's variable: the last one of a chain of
// references to references, in place, so that an assignment lands there and
// every reference on the way stays as it was. A typed string reference
// (VT_BYREF | VT_BSTR) is worked on through a copy whose new text is written
// back; other typed references through a copy that is dropped.
// Errors: 13 for a reference to nothing; those of Variant::CopyOf and body.
template <class Body>
Variant OnVariable(VARIANT& variable, Body&& body) {
  VARIANT* target = &variable;
  for (int depth = 0; target->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (target->pvarVal == nullptr || depth > kMaxReferenceChain) Raise(ErrorNumber::kTypeMismatch);
    target = target->pvarVal;
  }
  if ((target->vt & VT_BYREF) == 0) return body(target);
  Variant copy = Variant::CopyOf(*target);
  if (target->vt == (VT_BYREF | VT_BSTR)) {
    TextWriteBack writeBack(copy.Raw(), target->pbstrVal);
    return body(&copy.Raw());
  }
  return body(&copy.Raw());
}

// A borrowed VT_DISPATCH view of a context.
VARIANT ContextView(IDispatch* context) noexcept {
  VARIANT view;
  VariantInit(&view);
  view.vt = VT_DISPATCH;
  view.pdispVal = context;
  return view;
}

}  // namespace

// ---- Lifetime ----

function::function() noexcept { CountObject(+1); }

function::~function() {
  Unbind();
  CountObject(-1);
}

ComPtr<function> function::Create() {
  auto* object = new (std::nothrow) function();
  return ComPtr<function>::Adopt(object);
}

HRESULT function::InterfaceSupportsErrorInfo(REFIID iid) noexcept {
  return IsEqualIID(iid, IID__function) ? S_OK : S_FALSE;
}

// ---- Page binding ----

void function::Bind(IDispatch* context) {
  pageContext = ComPtr<IDispatch>(context);
  Narrow(pageApplication, u"Application", pageobjects::kIID_IApplicationObject);
  Narrow(pageRequest, u"Request", pageobjects::kIID_IRequest);
  Narrow(pageResponse, u"Response", pageobjects::kIID_IResponse);
  Narrow(pageServer, u"Server", pageobjects::kIID_IServer);
  Narrow(pageSession, u"Session", pageobjects::kIID_ISessionObject);
}

void function::Narrow(ComPtr<IDispatch>& field, std::u16string_view property, const IID& iid) {
  ComPtr<IDispatch> read = pageobjects::ContextObject(pageContext.Get(), property);
  ComPtr<IDispatch> narrowed;
  if (HRESULT hr = read.As(iid, &narrowed); FAILED(hr)) RaiseHresult(hr);
  // The move takes the new reference before it lets go of the old one.
  field = std::move(narrowed);
}

void function::Unbind() noexcept {
  pageContext.Reset();
  pageApplication.Reset();
  pageRequest.Reset();
  pageResponse.Reset();
  pageServer.Reset();
  pageSession.Reset();
}

// ---- Call frame ----

template <class Body>
HRESULT function::Frame(const MethodSpec& method, VARIANT* result, Body&& body) {
  ComPtr<function> self(this);
  if (method.hasResult && result != nullptr) VariantInit(result);
  Variant value = std::forward<Body>(body)();
  if (method.hasResult && result != nullptr) *result = value.Detach();
  return S_OK;
}

HRESULT function::CallByValue(std::size_t n, const VARIANT& arg, VARIANT* retval) noexcept try {
  if (retval == nullptr) return E_POINTER;
  const MethodSpec& method = kMethods[n];
  return Frame(method, retval, [&] {
    VARIANT view = arg;
    return Run(method, *this, &view);
  });
} catch (...) {
  return FailWith(IID__function, nullptr);
}

HRESULT function::CallByReference(std::size_t n, VARIANT* arg, VARIANT* retval) noexcept try {
  const MethodSpec& method = kMethods[n];
  if ((method.hasResult && retval == nullptr) || (method.pass == Pass::kReference && arg == nullptr)) return E_POINTER;
  return Frame(method, retval, [&] {
    if (method.pass != Pass::kReference) return Run(method, *this, arg);
    return OnVariable(*arg, [&](VARIANT* target) { return Run(method, *this, target); });
  });
} catch (...) {
  return FailWith(IID__function, nullptr);
}

// ---- _function ----

HRESULT function::OnStartPage(IDispatch** PassedScriptingContext) noexcept try {
  if (PassedScriptingContext == nullptr) return E_POINTER;
  const MethodSpec& method = kMethods[MethodIndex(u"OnStartPage")];
  return Frame(method, nullptr, [&] {
    VARIANT view = ContextView(*PassedScriptingContext);
    return Run(method, *this, &view);
  });
} catch (...) {
  return FailWith(IID__function, nullptr);
}

HRESULT function::chkrq(VARIANT* retval) noexcept { return CallByReference(MethodIndex(u"chkrq"), nullptr, retval); }
HRESULT function::chkbool(VARIANT str, VARIANT* retval) noexcept {
  return CallByValue(MethodIndex(u"chkbool"), str, retval);
}
HRESULT function::chkmoney(VARIANT str, VARIANT* retval) noexcept {
  return CallByValue(MethodIndex(u"chkmoney"), str, retval);
}
HRESULT function::ChkID(VARIANT str, VARIANT* retval) noexcept {
  return CallByValue(MethodIndex(u"ChkID"), str, retval);
}
HRESULT function::ChkStr(VARIANT str, VARIANT* retval) noexcept {
  return CallByValue(MethodIndex(u"ChkStr"), str, retval);
}
HRESULT function::chkcn(VARIANT* para, VARIANT* retval) noexcept {
  return CallByReference(MethodIndex(u"chkcn"), para, retval);
}
HRESULT function::ChkLen(VARIANT* txt, VARIANT* retval) noexcept {
  return CallByReference(MethodIndex(u"ChkLen"), txt, retval);
}
HRESULT function::ChkNum(VARIANT str, VARIANT* retval) noexcept {
  return CallByValue(MethodIndex(u"ChkNum"), str, retval);
}
HRESULT function::ChkEmail(VARIANT* email, VARIANT* retval) noexcept {
  return CallByReference(MethodIndex(u"ChkEmail"), email, retval);
}
HRESULT function::MakeRnd(VARIANT* maxLen, VARIANT* retval) noexcept {
  return CallByReference(MethodIndex(u"MakeRnd"), maxLen, retval);
}
HRESULT function::makeCard(VARIANT* strLong, VARIANT* retval) noexcept {
  return CallByReference(MethodIndex(u"makeCard"), strLong, retval);
}
HRESULT function::getIP(VARIANT* retval) noexcept { return CallByReference(MethodIndex(u"getIP"), nullptr, retval); }
HRESULT function::formatbody(VARIANT* str, VARIANT* retval) noexcept {
  return CallByReference(MethodIndex(u"formatbody"), str, retval);
}
HRESULT function::OnEndPage() noexcept { return CallByReference(MethodIndex(u"OnEndPage"), nullptr, nullptr); }

// ---- IDispatch ----

HRESULT function::GetTypeInfoCount(UINT* count) noexcept {
  if (count == nullptr) return E_POINTER;
  *count = TypeInfoCount();
  return S_OK;
}

HRESULT function::GetTypeInfo(UINT index, LCID, ITypeInfo** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return LoadTypeInfo(out);
}

HRESULT function::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  const MethodSpec* method = nullptr;
  if (names[0] != nullptr) {
    method = FindMethod(std::u16string_view(platform::AsU16(names[0])));
    if (method != nullptr) ids[0] = method->id;
  }
  if (method == nullptr) {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // Later names are the method's parameter names: the one parameter is 0.
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    if (names[i] != nullptr && !method->param.empty() && NameIs(names[i], method->param)) {
      ids[i] = 0;
    } else {
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

HRESULT function::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                         UINT* argError) noexcept try {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const MethodSpec* method = FindMethod(id);
  if (method == nullptr) return DISP_E_MEMBERNOTFOUND;
  // Script engines call methods with DISPATCH_METHOD, DISPATCH_PROPERTYGET
  // or both; none of the fifteen can be assigned.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 ||
      (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) {
    return DISP_E_MEMBERNOTFOUND;
  }
  const UINT argc = params != nullptr ? params->cArgs : 0;
  if (HRESULT hr = CheckNamedArguments(*method, params, argError); FAILED(hr)) return hr;
  if (argc != (method->pass == Pass::kNone ? 0u : 1u)) return DISP_E_BADPARAMCOUNT;
  if (argc != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  VARIANT* arg = argc != 0 ? &params->rgvarg[0] : nullptr;

  switch (method->pass) {
    case Pass::kNone:
      return Frame(*method, result, [&] { return Run(*method, *this, nullptr); });
    case Pass::kValue:
      return Frame(*method, result, [&] {
        VARIANT view = *arg;
        return Run(*method, *this, &view);
      });
    case Pass::kReference:
      return Frame(*method, result, [&] {
        // A reference reaches the caller's variable; a value is the caller's
        // to free, so the method works on a copy that is dropped.
        auto run = [&](VARIANT* target) { return Run(*method, *this, target); };
        if ((arg->vt & VT_BYREF) != 0) return OnVariable(*arg, run);
        Variant copy = Variant::CopyOf(*arg);
        return run(&copy.Raw());
      });
    case Pass::kContext: {
      ComPtr<IDispatch> context;
      if (HRESULT hr = ContextArgument(*arg, &context); FAILED(hr)) {
        if (argError != nullptr) *argError = 0;
        return hr;
      }
      return Frame(*method, result, [&] {
        VARIANT view = ContextView(context.Get());
        return Run(*method, *this, &view);
      });
    }
  }
  return E_UNEXPECTED;
} catch (...) {
  return FailWith(IID__function, info);
}

}  // namespace vexlo::component
