// The harness: makes the calls of a script on the component and checks each.
#include "calls.h"

namespace vexlo::fuzz::calls {
namespace {

// Clears a call's arguments however the call ends.
struct ClearArgs {
  std::vector<VARIANT>& argv;
  ~ClearArgs() {
    for (VARIANT& v : argv) {
      Variant owned = Variant::Adopt(v);
    }
  }
};

}  // namespace

void Harness::Run(const std::vector<Directive>& script) {
  Create();
  for (std::size_t k = 0; k < script.size(); ++k) {
    where = Where{k, -1};
    Apply(script[k]);
  }
  where.method = -1;
  Destroy();
  EXPECT(component::LiveObjects() == live0_);
  // With the harness's own copies of the answers gone, no object of the
  // page keeps a reference from outside.
  model_.Faults().Clear();
  EXPECT(page_.Balanced(), page_.Report());
}

void Harness::Create() {
  ComPtr<IClassFactory> factory;
  EXPECT(SUCCEEDED(component::GetClassObject(component::CLSID_function, IID_IClassFactory, factory.PutVoid())));
  EXPECT(SUCCEEDED(factory->CreateInstance(nullptr, IID_IDispatch, object_.PutVoid())) && object_);
  EXPECT(CountOf(object_.Get()) == 1);
}

void Harness::Destroy() {
  EXPECT(CountOf(object_.Get()) == 1, "the component object holds an extra reference");
  object_.Reset();
  model_.Drop();
  CheckReferences();
}

Variant Harness::Owned(const Spec& s) {
  Arena arena(page_, values_, injected_, [this] { OnEnderRead(); });
  Variant v;
  arena.Fill(s, v.Raw(), true, true);
  return v;
}

void Harness::Apply(const Directive& d) {
  using Op = Directive::Op;
  switch (d.op) {
    case Op::kVar: {
      Variant v = Owned(d.value);
      page_.SetServerVariable(d.name, v);
      model_.SetVariable(d.name, v);
      break;
    }
    case Op::kUnset:
      page_.RemoveServerVariable(d.name);
      model_.UnsetVariable(d.name);
      break;
    case Op::kFail:
    case Op::kStatus:
    case Op::kAnswer:
    case Op::kEmptyAnswer: {
      pageobjects::Fault f;
      f.nth = d.nth;
      if (d.op == Op::kFail || d.op == Op::kStatus) {
        f.kind = d.op == Op::kFail ? pageobjects::FaultKind::kException : pageobjects::FaultKind::kStatus;
        f.hr = d.hr;
        if (d.op == Op::kFail) f.description = u"host fault";
        injected_.insert(FAILED(d.hr) ? d.hr : DISP_E_EXCEPTION);
      } else {
        f.kind = pageobjects::FaultKind::kAnswer;
        f.answer = d.op == Op::kAnswer ? Owned(d.value) : Variant::Dispatch(nullptr);
      }
      model_.Faults().Arm(d.name, f);
      page_.Inject(d.name, std::move(f));
      break;
    }
    case Op::kRefuse:
      page_.RefuseInterface(d.name);
      model_.Faults().Refuse(d.name);
      break;
    case Op::kClear:
      page_.ClearFaults();
      model_.Faults().Clear();
      break;
    case Op::kNew:
      Destroy();
      Create();
      break;
    case Op::kAlloc:
      if (test::AllocHookAvailable()) allocNth_ = d.nth;
      break;
    case Op::kQuery:
      Query(d.nth);
      break;
    case Op::kTypeInfo: {
      // The shared library carries no type library.
      UINT count = 7;
      EXPECT(object_->GetTypeInfoCount(&count) == S_OK && count == 0);
      EXPECT(object_->GetTypeInfoCount(nullptr) == E_POINTER);
      ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
      const UINT index = static_cast<UINT>(d.nth % 3);
      EXPECT(object_->GetTypeInfo(index, 0, &info) == (index == 0 ? E_NOTIMPL : DISP_E_BADINDEX) && info == nullptr);
      EXPECT(object_->GetTypeInfo(0, 0, nullptr) == E_POINTER);
      break;
    }
    case Op::kNames:
      Names(d);
      break;
    case Op::kCodePage: {
      static constexpr unsigned kCodePages[] = {936,  932,  949,  950,  874,  1250, 1251,
                                                1252, 1253, 1254, 1255, 1256, 1257, 1258};
      EXPECT(platform::SetAnsiCodePage(kCodePages[static_cast<std::size_t>(d.nth) % std::size(kCodePages)]));
      break;
    }
    case Op::kCall:
    case Op::kId:
    case Op::kVcall:
      Call(d);
      break;
  }
}

DISPID Harness::Lookup(const std::u16string& name, bool otherRiid) {
  Bstr text = Bstr::Alloc(name);
  LPOLESTR names[1] = {text.Get()};
  DISPID id = 12345;
  if (otherRiid) {
    // Names are looked up for IID_NULL only.
    EXPECT(object_->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id) == DISP_E_UNKNOWNINTERFACE);
  }
  HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  std::u16string_view upToNul(name.c_str());  // the name is read to its first NUL
  int expected = -1;
  for (int n = 0; n < kMethodCount; ++n)
    if (EqualsIgnoringAsciiCase(upToNul, kMethods[n].name)) expected = n;
  if (expected >= 0) {
    EXPECT(hr == S_OK && id == kFirstDispid + expected, Narrow(name) + " " + HexCode(hr));
  } else {
    EXPECT(hr == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN, Narrow(name) + " " + HexCode(hr));
  }
  return id;
}

bool Harness::Allowed(HRESULT hr) const {
  // A failure is always a failure, whatever status the host's record held.
  if (!FAILED(hr)) return false;
  auto u = static_cast<std::uint32_t>(hr);
  if ((u & 0xFFFF0000u) == 0x800A0000u) {
    for (unsigned n : {5u, 6u, 7u, 9u, 13u, 94u, 424u})
      if ((u & 0xFFFFu) == n) return true;
  }
  return injected_.count(hr) != 0 || hr == E_NOINTERFACE || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND ||
         hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_NONAMEDARGS || hr == DISP_E_UNKNOWNINTERFACE;
}

void Harness::Call(const Directive& d) {
  CallOnce(d);
  if (afresh_) {
    // Once the arguments are gone. The armed faults go too: how many of
    // their calls the failed one made is not known either.
    afresh_ = false;
    Destroy();
    page_.ClearFaults();
    model_.Faults().Clear();
    Create();
  }
  // The arguments are gone: every count must be what the page references
  // explain, and the object holds only the harness's reference.
  CheckReferences();
  EXPECT(CountOf(object_.Get()) == 1, "the component object's count moved");
  EXPECT(component::LiveObjects() == live0_ + 1);
}

void Harness::CallOnce(const Directive& d) {
  if (d.op == Directive::Op::kVcall) return CallEarly(d);
  DISPID id = d.op == Directive::Op::kCall ? Lookup(d.name, d.otherRiid) : d.id;
  const int m = id >= kFirstDispid && id < kFirstDispid + kMethodCount ? static_cast<int>(id - kFirstDispid) : -1;
  where.method = m;

  Arena arena(page_, values_, injected_, [this] { OnEnderRead(); });
  std::vector<VARIANT> argv(d.args.size());
  // DISPPARAMS holds the arguments last first.
  for (std::size_t k = 0; k < d.args.size(); ++k) arena.Fill(d.args[k], argv[argv.size() - 1 - k], false);
  const ClearArgs clearArgs{argv};
  const Snapshot before = Take(argv, arena);

  // The variable a by-reference method works on in place, or the string
  // slot it writes its text back to.
  Target place;
  if (m >= 0 && m != kOnStartPage && !ByValue(m) && argv.size() == 1 && (argv[0].vt & VT_BYREF) != 0)
    place = TargetOf(argv[0]);
  VARIANT* target = place.variable;

  page_.ClearLog();
  page_.ClearOutput();
  model_.Faults().ClearLog();
  reads_ = Reads::kOracle;
  const Expected want = Expect(d, m, argv, target);
  reads_ = Reads::kIdle;
  if (want.skip) return;

  DISPPARAMS params{};
  params.rgvarg = argv.empty() ? nullptr : argv.data();
  params.cArgs = static_cast<UINT>(argv.size());
  DISPID namedId = 0;
  if (d.named) {
    params.rgdispidNamedArgs = &namedId;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  result.vt = VT_I4;  // a sentinel that needs no clearing
  result.lVal = 0x5EED;
  ErrorRecord info;
  UINT argError = 777;
  const bool starved = ArmAllocation();
  reads_ = Reads::kLive;
  HRESULT hr = object_->Invoke(id, d.otherRiid ? IID_IDispatch : IID_NULL, 0, d.flags, &params,
                               d.noResult ? nullptr : &result, d.noInfo ? nullptr : info.Put(), &argError);
  reads_ = Reads::kIdle;
  const bool failed = starved && DisarmAllocation();
  Variant got = Variant::Adopt(result);

  if (failed)
    return OutOfMemory(want, m, hr, d.noInfo ? hr : info.Get().scode, got, d.noResult, before, Take(argv, arena),
                       target);
  CheckStatus(want, hr, info, d.noInfo);
  if (!d.noResult) CheckResult(want, m, got, hr);
  CheckEffects(want, m, place, before, Take(argv, arena), hr);
}

void Harness::CheckEffects(const Expected& want, int m, const Target& target, const Snapshot& before,
                           const Snapshot& after, HRESULT hr) {
  if (want.reached && (m == kChkLen || m == kFormatbody)) {
    CheckWriteBack(want, m, target, before, after, hr);
  } else {
    ExpectUnchanged(before, after, nullptr);
  }
  if (want.reached && PageMethod(m)) {
    EXPECT(page_.Log() == model_.Faults().Log(), LogText());
  } else {
    EXPECT(page_.Log().empty(), LogText());
  }
  if (want.reached && m == kChkrq) {
    EXPECT(page_.Writes() == want.page.writes);
    EXPECT(page_.Ends() == want.page.ends);
  } else {
    EXPECT(page_.Writes().empty() && page_.Ends() == 0);
  }
}

void Harness::CallEarly(const Directive& d) {
  int m = -1;
  for (int n = 0; n < kMethodCount; ++n)
    if (EqualsIgnoringAsciiCase(d.name, kMethods[n].name)) m = n;
  if (m < 0 || d.args.size() != (TakesArgument(m) ? 1u : 0u)) return;
  where.method = m;
  ComPtr<component::_function> early;
  EXPECT(SUCCEEDED(object_.As(component::IID__function, &early)) && early);

  Arena arena(page_, values_, injected_, [this] { OnEnderRead(); });
  std::vector<VARIANT> argv(d.args.size());
  if (!argv.empty()) arena.Fill(d.args[0], argv[0], false);
  const ClearArgs clearArgs{argv};
  const Snapshot before = Take(argv, arena);
  // The argument is the caller's variable itself, or the first of a chain.
  Target place;
  if (!argv.empty() && m != kOnStartPage && !ByValue(m)) place = TargetOf(argv[0]);
  VARIANT* target = place.variable;
  // OnStartPage takes the context as an IDispatch**: an object argument's
  // pointer, anything else an empty one.
  IDispatch* context = !argv.empty() && argv[0].vt == VT_DISPATCH ? argv[0].pdispVal : nullptr;
  VARIANT contextView;
  VariantInit(&contextView);
  contextView.vt = VT_DISPATCH;
  contextView.pdispVal = context;

  page_.ClearLog();
  page_.ClearOutput();
  model_.Faults().ClearLog();
  Directive plain = d;
  plain.flags = DISPATCH_METHOD;
  plain.named = false;
  plain.otherRiid = false;
  Expected want;
  if (d.noResult && m != kOnEndPage) {
    // A missing out-parameter is refused before anything runs.
    want.reached = false;
    want.status = E_POINTER;
  } else if (m == kOnStartPage) {
    std::vector<VARIANT> view{contextView};
    want = Expect(plain, m, view, nullptr);
  } else {
    reads_ = Reads::kOracle;
    want = Expect(plain, m, argv, target);
    reads_ = Reads::kIdle;
  }
  if (want.skip) return;

  VARIANT result;
  std::memset(&result, 0, sizeof result);
  result.vt = VT_I4;
  result.lVal = 0x5EED;
  VARIANT* out = d.noResult ? nullptr : &result;
  HRESULT hr = E_UNEXPECTED;
  const bool starved = ArmAllocation();
  reads_ = Reads::kLive;
  switch (m) {
    case kOnStartPage:
      hr = early->OnStartPage(d.noResult ? nullptr : &context);
      break;
    case kChkrq:
      hr = early->chkrq(out);
      break;
    case kChkbool:
      hr = early->chkbool(argv[0], out);
      break;
    case kChkmoney:
      hr = early->chkmoney(argv[0], out);
      break;
    case kChkID:
      hr = early->ChkID(argv[0], out);
      break;
    case kChkStr:
      hr = early->ChkStr(argv[0], out);
      break;
    case kChkcn:
      hr = early->chkcn(&argv[0], out);
      break;
    case kChkLen:
      hr = early->ChkLen(&argv[0], out);
      break;
    case kChkNum:
      hr = early->ChkNum(argv[0], out);
      break;
    case kChkEmail:
      hr = early->ChkEmail(&argv[0], out);
      break;
    case kMakeRnd:
      hr = early->MakeRnd(&argv[0], out);
      break;
    case kMakeCard:
      hr = early->makeCard(&argv[0], out);
      break;
    case kGetIP:
      hr = early->getIP(out);
      break;
    case kFormatbody:
      hr = early->formatbody(&argv[0], out);
      break;
    case kOnEndPage:
      hr = early->OnEndPage();
      break;
  }
  reads_ = Reads::kIdle;
  const bool failed = starved && DisarmAllocation();
  Variant got = Variant::Adopt(result);
  if (failed) return OutOfMemory(want, m, hr, hr, got, d.noResult, before, Take(argv, arena), target);
  ErrorRecord none;
  CheckStatus(want, hr, none, true);
  if (m == kOnStartPage) EXPECT(context == contextView.pdispVal, "OnStartPage changed its argument");
  if (!d.noResult) CheckResult(want, m, got, hr);
  CheckEffects(want, m, place, before, Take(argv, arena), hr);
}

void Harness::Query(int n) {
  static const IID* const kIids[] = {&IID_IUnknown,          &IID_IDispatch,     &component::IID__function,
                                     &IID_ISupportErrorInfo, &IID_IClassFactory, &IID_NULL};
  const std::size_t k = static_cast<std::size_t>(n) % std::size(kIids);
  const bool own = k < 4;
  ComPtr<IUnknown> got;
  EXPECT(object_->QueryInterface(*kIids[k], got.PutVoid()) == (own ? S_OK : E_NOINTERFACE) &&
         static_cast<bool>(got) == own);
  EXPECT(object_->QueryInterface(*kIids[k], nullptr) == E_POINTER);
  if (k == 3) {
    ComPtr<ISupportErrorInfo> support;
    EXPECT(SUCCEEDED(got.As(IID_ISupportErrorInfo, &support)) && support);
    EXPECT(support->InterfaceSupportsErrorInfo(component::IID__function) == S_OK);
    EXPECT(support->InterfaceSupportsErrorInfo(IID_IDispatch) == S_FALSE);
  }
}

void Harness::Names(const Directive& d) {
  std::vector<Bstr> texts;
  std::vector<LPOLESTR> names;
  texts.push_back(Bstr::Alloc(d.name));
  for (const std::u16string& n : d.names) texts.push_back(Bstr::Alloc(n));
  for (Bstr& t : texts) names.push_back(t.Get());
  std::vector<DISPID> ids(names.size(), 12345);
  HRESULT hr = object_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data());
  int m = -1;
  for (int n = 0; n < kMethodCount; ++n)
    if (EqualsIgnoringAsciiCase(std::u16string_view(d.name.c_str()), kMethods[n].name)) m = n;
  if (m < 0) {
    EXPECT(hr == DISP_E_UNKNOWNNAME);
    for (DISPID id : ids) EXPECT(id == DISPID_UNKNOWN);
    return;
  }
  bool all = true;
  EXPECT(ids[0] == kFirstDispid + m);
  for (std::size_t k = 1; k < ids.size(); ++k) {
    const std::u16string_view name(d.names[k - 1].c_str());
    const std::u16string_view param = kMethods[m].param;
    const bool known = !param.empty() && EqualsIgnoringAsciiCase(name, param);
    all = all && known;
    EXPECT(ids[k] == (known ? 0 : DISPID_UNKNOWN), Narrow(name));
  }
  EXPECT(hr == (all ? S_OK : DISP_E_UNKNOWNNAME), HexCode(hr));
}

void Harness::OnEnderRead() {
  switch (reads_) {
    case Reads::kOracle:
      model_.Drop();
      break;
    case Reads::kLive: {
      DISPPARAMS none{};
      EXPECT(object_->Invoke(kFirstDispid + kOnEndPage, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                             nullptr) == S_OK);
      break;
    }
    case Reads::kIdle:
      break;
  }
}

bool Harness::ArmAllocation() {
  if (allocNth_ == 0) return false;
  test::ResetAllocHook();
  test::FailAllocation(allocNth_);
  allocNth_ = 0;
  return true;
}

bool Harness::DisarmAllocation() {
  test::DisarmAllocation();
  return test::AllocationFailed();
}

void Harness::OutOfMemory(const Expected& want, int m, HRESULT hr, HRESULT code, const Variant& got, bool noResult,
                          const Snapshot& before, const Snapshot& after, VARIANT* target) {
  const HRESULT oom = HresultOf(ErrorNumber::kOutOfMemory);
  const bool trapping = m == kChkbool || m == kChkmoney || m == kChkcn;
  // A call that fails anyway may run out while it reports its own error:
  // the report loses its texts, not its status.
  const bool ownFailure =
      (!want.reached && hr == want.status) || (want.reached && want.failure && FAILED(hr) && code == want.failure->hr);
  if (hr == S_OK) {
    EXPECT(trapping, "a call succeeded although an allocation failed");
    if (!noResult) EXPECT(got.Raw().vt == VT_BOOL && got.Raw().boolVal == VARIANT_FALSE);
  } else {
    // The module's own allocation is error 7; a host's, its own status.
    const bool outOfMemory = code == oom || code == E_OUTOFMEMORY;
    EXPECT(ownFailure || (hr == DISP_E_EXCEPTION && outOfMemory) || hr == oom || hr == E_OUTOFMEMORY,
           HexCode(hr) + " " + HexCode(code));
    if (!noResult && m >= 0 && HasResult(m)) EXPECT(got.Raw().vt == VT_EMPTY, "a failing call left a result");
  }
  ExpectUnchanged(before, after, target);
  afresh_ = true;
}

std::string Harness::LogText() const {
  std::string s = "log:";
  for (const auto& e : page_.Log()) s += " " + Narrow(e);
  s += " / expected:";
  for (const auto& e : model_.Faults().Log()) s += " " + Narrow(e);
  return s;
}

void Harness::CheckStatus(const Expected& want, HRESULT hr, ErrorRecord& info, bool noInfo) {
  if (!want.reached) {
    EXPECT(hr == want.status, HexCode(hr) + " for " + HexCode(want.status));
    return;
  }
  if (!want.failure) {
    EXPECT(hr == S_OK, HexCode(hr));
    return;
  }
  HRESULT code = hr;
  if (!noInfo) {
    EXPECT(hr == DISP_E_EXCEPTION, HexCode(hr));
    code = info.Get().scode;
    EXPECT(info.Get().wCode == 0, "a record with an error number beside its status");
  }
  EXPECT(Allowed(code), HexCode(code));
  EXPECT(code == want.failure->hr, HexCode(code) + " for " + HexCode(want.failure->hr));
  if (!noInfo) EXPECT(info.Description() == want.failure->description, Narrow(info.Description()));
}

void Harness::CheckResult(const Expected& want, int m, const Variant& got, HRESULT hr) {
  const VARIANT& r = got.Raw();
  if (m < 0 || !want.reached || !HasResult(m)) {
    // Refused at dispatch, or a method without result: the slot is untouched.
    if (m >= 0 && !HasResult(m)) EXPECT(r.vt == VT_I4 && r.lVal == 0x5EED, "a result was written");
    return;
  }
  if (FAILED(hr)) {
    EXPECT(r.vt == VT_EMPTY, "a failing call left a result");
    return;
  }
  if (m == kGetIP && r.vt == VT_BSTR) EXPECT(SysStringLen(r.bstrVal) <= 30, "an address longer than 30 units");
  if (want.result) {
    const VARIANT& e = want.result->Raw();
    EXPECT(r.vt == e.vt, "kind " + std::to_string(r.vt) + " for " + std::to_string(e.vt));
    if (e.vt == VT_BSTR)
      EXPECT(platform::View(r.bstrVal) == platform::View(e.bstrVal),
             Narrow(platform::View(r.bstrVal)) + " for " + Narrow(platform::View(e.bstrVal)));
    if (e.vt == VT_BOOL) EXPECT(r.boolVal == e.boolVal);
    if (e.vt == VT_I2) EXPECT(r.iVal == e.iVal, std::to_string(r.iVal) + " for " + std::to_string(e.iVal));
    return;
  }
  // Known only by kind.
  switch (m) {
    case kMakeRnd:
    case kMakeCard:
      EXPECT(r.vt == VT_EMPTY || r.vt == VT_BSTR);
      if (r.vt == VT_BSTR) {
        std::u16string_view code = platform::View(r.bstrVal);
        EXPECT(!code.empty());
        if (want.codeLength) EXPECT(code.size() == *want.codeLength, Narrow(code));
        for (char16_t c : code)
          EXPECT((c >= u'0' && c <= u'9') || (m == kMakeRnd && c >= u'A' && c <= u'Z'), Narrow(code));
      }
      break;
    case kChkcn:
      EXPECT(r.vt == VT_BOOL && (r.boolVal == VARIANT_TRUE || r.boolVal == VARIANT_FALSE));
      break;
    default:
      EXPECT(r.vt == want.resultKind);
      if (r.vt == VT_BOOL) EXPECT(r.boolVal == VARIANT_TRUE || r.boolVal == VARIANT_FALSE);
  }
}

void Harness::CheckWriteBack(const Expected& want, int m, const Target& target, const Snapshot& before,
                             const Snapshot& after, HRESULT hr) {
  const void* slot = target.variable != nullptr ? static_cast<const void*>(target.variable) : target.text;
  ExpectUnchanged(before, after, slot);
  if (slot == nullptr) return;
  std::string was;
  for (const auto& [place, what] : before.places)
    if (place == slot) was = what;
  std::string now;
  if (target.variable != nullptr) {
    Describe(*target.variable, now);
  } else {
    DescribeText(*target.text, now);
  }
  // The text the target holds, when it holds one.
  const bool isText = target.variable == nullptr || target.variable->vt == VT_BSTR;
  const std::u16string_view text =
      !isText ? std::u16string_view() : platform::View(target.variable ? target.variable->bstrVal : *target.text);
  if (m == kFormatbody) {
    if (FAILED(hr)) {
      EXPECT(now == was, "formatbody changed its variable on failure");
    } else {
      EXPECT(isText && text == *want.written, Narrow(text));
    }
    return;
  }
  // ChkLen: the trimmed text, on success and on overflow; Null stays Null;
  // any other failure leaves the variable as it was.
  const std::u16string trimmed = want.written.value_or(std::u16string());
  // An overflow of the count comes after the assignment; one of the text
  // form (a date out of range) before it: written says which.
  const bool wrote =
      want.written.has_value() && (!want.failure || want.failure->hr == HresultOf(ErrorNumber::kOverflow));
  if (wrote) {
    EXPECT(isText && text == trimmed, Narrow(text));
  } else if (want.failure->hr == HresultOf(ErrorNumber::kInvalidNull)) {
    EXPECT(target.variable != nullptr && target.variable->vt == VT_NULL);
  } else {
    EXPECT(now == was, "ChkLen changed its variable on failure");
  }
}

void Harness::CheckReferences() {
  EXPECT(page_.OverReleases() == 0, page_.Report());
  IDispatch* pages[6] = {page_.Context(),  page_.Application(), page_.Request(),
                         page_.Response(), page_.Server(),      page_.Session()};
  for (IDispatch* p : pages) EXPECT(page_.RefCount(p) == model_.Holding(p), page_.Report());
  for (IDispatch* v : values_) EXPECT(page_.RefCount(v) == model_.Holding(v), page_.Report());
  EXPECT(page_.RefCount(u"ServerVariables") == 0, page_.Report());
  for (std::u16string_view n : {u"ServerVariables(HTTP_REFERER)", u"ServerVariables(SERVER_NAME)",
                                u"ServerVariables(HTTP_X_FORWARDED_FOR)", u"ServerVariables(REMOTE_ADDR)"})
    EXPECT(page_.RefCount(n) <= 0, page_.Report());
}

}  // namespace vexlo::fuzz::calls
