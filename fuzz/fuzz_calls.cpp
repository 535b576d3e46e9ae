// Sequences of calls on the component through IDispatch (GetIDsOfNames and
// Invoke on an object from the class factory), against a simulated page
// whose server variables and host faults the input chooses (see script.h).
//
// Checked on every call, each a crash when broken: the status (S_OK, or
// DISP_E_EXCEPTION whose EXCEPINFO carries an Automation error number or a
// host status) and the exact failure where it can be worked out; the kinds
// each method may return and, where cheap, the value; by-value and read-only
// by-reference arguments unchanged; the write-back of ChkLen and formatbody;
// the host calls made (the host's log), the texts written and the ends of the
// response; and every reference count back where it belongs after the call,
// and balanced once the component object is released.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "script.h"
#include "vexlo/component/function.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/methods.h"
#include "vexlo/component/module.h"
#include "vexlo/host/sim.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/variant.h"

namespace vexlo::fuzz {

namespace {

using platform::Bstr;
using platform::ComPtr;

using component::kFirstDispid;
using component::kMethods;
using component::Pass;

// A method's place in the table, for the oracle's cases.
consteval int M(std::u16string_view name) { return static_cast<int>(component::MethodIndex(name)); }
constexpr int kOnStartPage = M(u"OnStartPage");
constexpr int kChkrq = M(u"chkrq");
constexpr int kChkbool = M(u"chkbool");
constexpr int kChkmoney = M(u"chkmoney");
constexpr int kChkID = M(u"ChkID");
constexpr int kChkStr = M(u"ChkStr");
constexpr int kChkcn = M(u"chkcn");
constexpr int kChkLen = M(u"ChkLen");
constexpr int kChkNum = M(u"ChkNum");
constexpr int kChkEmail = M(u"ChkEmail");
constexpr int kMakeRnd = M(u"MakeRnd");
constexpr int kMakeCard = M(u"makeCard");
constexpr int kGetIP = M(u"getIP");
constexpr int kFormatbody = M(u"formatbody");
constexpr int kOnEndPage = M(u"OnEndPage");
constexpr int kMethodCount = static_cast<int>(component::kMethodCount);
// The longest text a method may make (a larger request fails with 7 first).
constexpr double kMaxText = static_cast<double>(kMaxTextUnits);
// Longer codes than this are not asked for: they would only be slow.
constexpr double kMaxCode = 4096;

bool HasResult(int m) { return kMethods[m].hasResult; }
bool TakesArgument(int m) { return kMethods[m].pass != Pass::kNone; }
bool ByValue(int m) { return kMethods[m].pass == Pass::kValue; }
// The methods that bind, use or drop the page references.
bool PageMethod(int m) { return kMethods[m].needsPage || m == kOnStartPage || m == kOnEndPage; }

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
    if (out.size() > 200) {
      out += "...";
      break;
    }
  }
  return out;
}

struct Where {
  std::size_t step = 0;
  int method = -1;
};
Where where;

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz_calls: step %zu, method %s: %s %s\n", where.step,
               where.method >= 0 ? Narrow(kMethods[where.method].name).c_str() : "-", what, detail.c_str());
  std::abort();
}

#define EXPECT(cond, ...)                                 \
  do {                                                    \
    if (!(cond)) Broken("broken: " #cond, ##__VA_ARGS__); \
  } while (0)

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

std::u16string_view TrimSpaces(std::u16string_view t) {
  while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
  return t;
}

// The references held on a COM object, read by the one raw AddRef/Release
// pair of the harness: a count cannot be read any other way.
ULONG CountOf(IUnknown* p) {
  ULONG n = p->AddRef();
  p->Release();
  return n - 1;
}

// ---- Argument storage --------------------------------------------------------

// Owns everything the arguments of one call are made of: the variables that
// by-reference arguments point at, their texts and objects.
class Arena {
 public:
  Arena(host::SimPage& page, std::vector<IDispatch*>& values, std::set<HRESULT>& statuses)
      : page_(page), values_(values), statuses_(statuses) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (VARIANT& v : slots_) VariantClear(&v);
    for (BSTR b : texts_) SysFreeString(b);
  }

  // Fills out (zeroed) with the value. owned: no by-reference forms (the
  // element of an array, a value that a host object keeps); they give the
  // value they would point at. kept: a value the host keeps, where an object
  // inside an array becomes Empty (the host counts the references its values
  // hold only where they are not inside arrays).
  void Fill(const Spec& s, VARIANT& out, bool owned, bool kept = false) {
    std::memset(&out, 0, sizeof out);
    using K = Spec::Kind;
    switch (s.kind) {
      case K::kEmpty:
        break;
      case K::kNull:
        out.vt = VT_NULL;
        break;
      case K::kI2:
        out.vt = VT_I2;
        out.iVal = static_cast<SHORT>(s.i);
        break;
      case K::kI4:
        out.vt = VT_I4;
        out.lVal = static_cast<LONG>(s.i);
        break;
      case K::kR4:
        out.vt = VT_R4;
        out.fltVal = ToFloat(s.d);
        break;
      case K::kR8:
        out.vt = VT_R8;
        out.dblVal = s.d;
        break;
      case K::kCy:
        out.vt = VT_CY;
        out.cyVal.int64 = s.i;
        break;
      case K::kBool:
        out.vt = VT_BOOL;
        out.boolVal = BoolOf(s.i);
        break;
      case K::kText:
        out.vt = VT_BSTR;
        out.bstrVal = Bstr::Alloc(s.text).Detach();
        break;
      case K::kNullText:
        out.vt = VT_BSTR;
        break;
      case K::kObject: {
        Variant inner;
        Fill(s.items[0], inner.Raw(), true, true);
        IDispatch* o = page_.Value(inner);
        values_.push_back(o);
        out = Variant::Dispatch(o).Detach();
        break;
      }
      case K::kFailing: {
        IDispatch* o = page_.FailingValue(s.hr, u"value fails");
        statuses_.insert(s.hr);
        values_.push_back(o);
        out = Variant::Dispatch(o).Detach();
        break;
      }
      case K::kNullObject:
        out.vt = VT_DISPATCH;
        break;
      case K::kContext:
        out = Variant::Dispatch(page_.Context()).Detach();
        break;
      case K::kArray: {
        SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(s.items.size()));
        auto* data = static_cast<VARIANT*>(sa->pvData);
        for (std::size_t k = 0; k < s.items.size(); ++k) {
          if (kept && HoldsObject(s.items[k])) continue;
          Fill(s.items[k], data[k], true, kept);
        }
        out.vt = VT_ARRAY | VT_VARIANT;
        out.parray = sa;
        break;
      }
      case K::kTextArray: {
        SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(s.items.size()));
        auto* data = static_cast<BSTR*>(sa->pvData);
        for (std::size_t k = 0; k < s.items.size(); ++k)
          if (s.items[k].kind == K::kText) data[k] = Bstr::Alloc(s.items[k].text).Detach();
        out.vt = VT_ARRAY | VT_BSTR;
        out.parray = sa;
        break;
      }
      case K::kRef:
        if (owned) {
          Fill(s.items[0], out, true, kept);
        } else {
          VARIANT* target = Slot();
          Fill(s.items[0], *target, false);
          out.vt = VT_BYREF | VT_VARIANT;
          out.pvarVal = target;
        }
        break;
      case K::kRefText:
        if (owned) {
          out.vt = VT_BSTR;
          out.bstrVal = Bstr::Alloc(s.text).Detach();
        } else {
          texts_.push_back(Bstr::Alloc(s.text).Detach());
          out.vt = VT_BYREF | VT_BSTR;
          out.pbstrVal = &texts_.back();
        }
        break;
      case K::kRefI4:
      case K::kRefR8:
      case K::kRefBool: {
        VARIANT* cell = owned ? &out : Slot();
        if (s.kind == K::kRefI4) {
          cell->vt = VT_I4;
          cell->lVal = static_cast<LONG>(s.i);
        } else if (s.kind == K::kRefR8) {
          cell->vt = VT_R8;
          cell->dblVal = s.d;
        } else {
          cell->vt = VT_BOOL;
          cell->boolVal = BoolOf(s.i);
        }
        if (!owned) {
          // The cell keeps its kind tag; the argument points into its payload.
          out.vt = static_cast<VARTYPE>(VT_BYREF | cell->vt);
          out.byref = &cell->lVal;
        }
        break;
      }
      case K::kRefContext:
        if (owned) {
          out = Variant::Dispatch(page_.Context()).Detach();
        } else {
          objects_.emplace_back(page_.Context());
          // The slot is the ComPtr's own pointer; Put would release it first.
          objectSlots_.push_back(objects_.back().Get());
          out.vt = VT_BYREF | VT_DISPATCH;
          out.ppdispVal = &objectSlots_.back();
        }
        break;
    }
  }

  // Every place a call might change: the by-reference targets, texts and
  // object slots.
  std::deque<VARIANT>& Slots() noexcept { return slots_; }
  std::deque<BSTR>& Texts() noexcept { return texts_; }
  std::deque<IDispatch*>& ObjectSlots() noexcept { return objectSlots_; }

 private:
  static bool HoldsObject(const Spec& s) {
    using K = Spec::Kind;
    if (s.kind == K::kObject || s.kind == K::kFailing || s.kind == K::kContext || s.kind == K::kRefContext) return true;
    for (const Spec& i : s.items)
      if (HoldsObject(i)) return true;
    return false;
  }
  static float ToFloat(double d) {
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return d > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(d);
  }
  static VARIANT_BOOL BoolOf(std::int64_t i) { return i == 1 ? VARIANT_TRUE : static_cast<VARIANT_BOOL>(i); }
  VARIANT* Slot() {
    slots_.emplace_back();
    std::memset(&slots_.back(), 0, sizeof(VARIANT));
    return &slots_.back();
  }

  host::SimPage& page_;
  std::vector<IDispatch*>& values_;
  std::set<HRESULT>& statuses_;
  std::deque<VARIANT> slots_;
  std::deque<BSTR> texts_;
  std::deque<ComPtr<IDispatch>> objects_;
  std::deque<IDispatch*> objectSlots_;
};

// ---- Snapshots ---------------------------------------------------------------

void Describe(const VARIANT& v, std::string& out, int depth = 0);

void DescribeText(BSTR b, std::string& out) {
  out.append(reinterpret_cast<const char*>(&b), sizeof b);
  std::u16string_view t = platform::View(b);
  out.append(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(char16_t));
  out += '|';
}

void Describe(const VARIANT& v, std::string& out, int depth) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
  if (v.vt == VT_BSTR) DescribeText(v.bstrVal, out);
  if ((v.vt & VT_ARRAY) != 0 && (v.vt & VT_BYREF) == 0 && v.parray != nullptr && depth < 4) {
    const SAFEARRAY* sa = v.parray;
    ULONG n = sa->rgsabound[0].cElements;
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    for (ULONG k = 0; k < n; ++k) {
      if ((v.vt & VT_TYPEMASK) == VT_VARIANT) Describe(static_cast<const VARIANT*>(sa->pvData)[k], out, depth + 1);
      if ((v.vt & VT_TYPEMASK) == VT_BSTR) DescribeText(static_cast<BSTR*>(sa->pvData)[k], out);
    }
  }
}

struct Snapshot {
  std::vector<std::pair<const void*, std::string>> places;
};

Snapshot Take(const std::vector<VARIANT>& argv, Arena& arena) {
  Snapshot s;
  auto add = [&](const void* where, std::string what) { s.places.emplace_back(where, std::move(what)); };
  for (const VARIANT& v : argv) {
    std::string d;
    Describe(v, d);
    add(&v, std::move(d));
  }
  for (const VARIANT& v : arena.Slots()) {
    std::string d;
    Describe(v, d);
    add(&v, std::move(d));
  }
  for (const BSTR& b : arena.Texts()) {
    std::string d;
    DescribeText(b, d);
    add(&b, std::move(d));
  }
  for (IDispatch* const& p : arena.ObjectSlots()) add(&p, std::string(reinterpret_cast<const char*>(&p), sizeof p));
  return s;
}

// Everything but except is as it was.
void ExpectUnchanged(const Snapshot& before, const Snapshot& after, const void* except) {
  EXPECT(before.places.size() == after.places.size());
  for (std::size_t k = 0; k < before.places.size(); ++k) {
    if (before.places[k].first == except) continue;
    EXPECT(before.places[k].second == after.places[k].second, "an argument changed (place " + std::to_string(k) + ")");
  }
}

// ---- Expectations of the methods without page ---------------------------------

struct TextOutcome {
  std::optional<Failure> failure;
  bool null = false;
  std::u16string text;
};

TextOutcome TextOfInput(const VARIANT& v) {
  TextOutcome out;
  try {
    TextForm t = TextOf(v);
    out.null = t.IsNull();
    out.text = t.View();
  } catch (const Error& e) {
    out.failure = FailureOf(e);
  }
  return out;
}

template <class F>
std::optional<Failure> Fails(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

// What a call is expected to give; a result that is not known exactly is
// checked by kind.
struct Expected {
  bool reached = true;
  HRESULT status = S_OK;  // when not reached
  std::optional<Failure> failure;
  std::optional<Variant> result;
  std::optional<std::size_t> codeLength;  // MakeRnd and makeCard
  std::optional<std::u16string> written;  // what ChkLen and formatbody assign
  VARTYPE resultKind = VT_EMPTY;          // when result is not known exactly
  bool skip = false;                      // a call too slow to make
  Outcome page;                           // page methods: writes and ends
};

std::int32_t Weigh(std::u16string_view t) {
  const std::int16_t* codes = platform::AnsiCodeTable();
  std::int32_t n = 0;
  for (char16_t c : t) n += static_cast<std::uint16_t>(codes[c]) > 255 ? 2 : 1;
  return n;
}

// ---- The harness ---------------------------------------------------------------

class Harness {
 public:
  explicit Harness(host::SimPage& page) : page_(page), model_(page) { live0_ = component::LiveObjects(); }

  void Run(const std::vector<Directive>& script) {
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

 private:
  void Create() {
    ComPtr<IClassFactory> factory;
    EXPECT(SUCCEEDED(component::GetClassObject(component::CLSID_function, IID_IClassFactory, factory.PutVoid())));
    EXPECT(SUCCEEDED(factory->CreateInstance(nullptr, IID_IDispatch, object_.PutVoid())) && object_);
    EXPECT(CountOf(object_.Get()) == 1);
  }

  void Destroy() {
    EXPECT(CountOf(object_.Get()) == 1, "the component object holds an extra reference");
    object_.Reset();
    model_.Drop();
    CheckReferences();
  }

  Variant Owned(const Spec& s) {
    Arena arena(page_, values_, injected_);
    Variant v;
    arena.Fill(s, v.Raw(), true, true);
    return v;
  }

  void Apply(const Directive& d) {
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
        host::Fault f;
        f.nth = d.nth;
        if (d.op == Op::kFail || d.op == Op::kStatus) {
          f.kind = d.op == Op::kFail ? host::FaultKind::kException : host::FaultKind::kStatus;
          f.hr = d.hr;
          if (d.op == Op::kFail) f.description = u"host fault";
          injected_.insert(d.hr);
        } else {
          f.kind = host::FaultKind::kAnswer;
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
      case Op::kCall:
      case Op::kId:
      case Op::kVcall:
        Call(d);
        break;
    }
  }

  // GetIDsOfNames: the fifteen names in any ASCII letter case, nothing else.
  DISPID Lookup(const std::u16string& name) {
    Bstr text = Bstr::Alloc(name);
    LPOLESTR names[1] = {text.Get()};
    DISPID id = 12345;
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    std::u16string_view upToNul(name.c_str());  // the name is read to its first NUL
    int expected = -1;
    for (int n = 0; n < kMethodCount; ++n)
      if (EqualsIgnoringAsciiCase(upToNul, kMethods[n].name)) expected = n;
    if (expected >= 0) {
      EXPECT(hr == S_OK && id == kFirstDispid + expected, Narrow(name) + " " + Hex(hr));
    } else {
      EXPECT(hr == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN, Narrow(name) + " " + Hex(hr));
    }
    return id;
  }

  bool Allowed(HRESULT hr) const {
    auto u = static_cast<std::uint32_t>(hr);
    if ((u & 0xFFFF0000u) == 0x800A0000u) {
      for (unsigned n : {5u, 6u, 7u, 9u, 13u, 94u, 424u})
        if ((u & 0xFFFFu) == n) return true;
    }
    return injected_.count(hr) != 0 || hr == E_NOINTERFACE || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND ||
           hr == DISP_E_BADPARAMCOUNT;
  }

  void Call(const Directive& d) {
    CallOnce(d);
    // The arguments are gone: every count must be what the page references
    // explain, and the object holds only the harness's reference.
    CheckReferences();
    EXPECT(CountOf(object_.Get()) == 1, "the component object's count moved");
    EXPECT(component::LiveObjects() == live0_ + 1);
  }

  void CallOnce(const Directive& d) {
    if (d.op == Directive::Op::kVcall) return CallEarly(d);
    DISPID id = d.op == Directive::Op::kCall ? Lookup(d.name) : d.id;
    const int m = id >= kFirstDispid && id < kFirstDispid + kMethodCount ? static_cast<int>(id - kFirstDispid) : -1;
    where.method = m;

    Arena arena(page_, values_, injected_);
    std::vector<VARIANT> argv(d.args.size());
    // DISPPARAMS holds the arguments last first.
    for (std::size_t k = 0; k < d.args.size(); ++k) arena.Fill(d.args[k], argv[argv.size() - 1 - k], false);
    struct ClearArgs {
      std::vector<VARIANT>& argv;
      ~ClearArgs() {
        for (VARIANT& v : argv) VariantClear(&v);
      }
    } clearArgs{argv};
    const Snapshot before = Take(argv, arena);

    // The variable a by-reference method works on in place.
    VARIANT* target = nullptr;
    if (m >= 0 && m != kOnStartPage && !ByValue(m) && argv.size() == 1 && argv[0].vt == (VT_BYREF | VT_VARIANT) &&
        argv[0].pvarVal != nullptr)
      target = argv[0].pvarVal;

    page_.ClearLog();
    page_.ClearOutput();
    model_.Faults().ClearLog();
    const Expected want = Expect(d, m, argv, target);
    if (want.skip) return;

    DISPPARAMS params{};
    params.rgvarg = argv.empty() ? nullptr : argv.data();
    params.cArgs = static_cast<UINT>(argv.size());
    VARIANT result;
    std::memset(&result, 0, sizeof result);
    result.vt = VT_I4;  // a sentinel that needs no clearing
    result.lVal = 0x5EED;
    EXCEPINFO info{};
    UINT argError = 777;
    HRESULT hr = object_->Invoke(id, IID_NULL, 0, d.flags, &params, d.noResult ? nullptr : &result,
                                 d.noInfo ? nullptr : &info, &argError);
    Bstr source = Bstr::Adopt(info.bstrSource), description = Bstr::Adopt(info.bstrDescription),
         help = Bstr::Adopt(info.bstrHelpFile);
    Variant got = Variant::Adopt(result);

    CheckStatus(want, hr, info, description, d.noInfo);
    if (!d.noResult) CheckResult(want, m, got, hr);
    CheckEffects(want, m, target, before, Take(argv, arena), hr);
  }

  // The arguments, the host calls, the output and the end of the response.
  void CheckEffects(const Expected& want, int m, VARIANT* target, const Snapshot& before, const Snapshot& after,
                    HRESULT hr) {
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

  // The same call through the vtable of _function, as an early-bound
  // caller makes it: a by-value argument as a VARIANT of its own, a
  // by-reference one as the caller's variable itself, the failure as the
  // status returned.
  void CallEarly(const Directive& d) {
    int m = -1;
    for (int n = 0; n < kMethodCount; ++n)
      if (EqualsIgnoringAsciiCase(d.name, kMethods[n].name)) m = n;
    if (m < 0 || d.args.size() != (TakesArgument(m) ? 1u : 0u)) return;
    where.method = m;
    ComPtr<component::_function> early;
    EXPECT(SUCCEEDED(object_.As(component::IID__function, &early)) && early);

    Arena arena(page_, values_, injected_);
    std::vector<VARIANT> argv(d.args.size());
    if (!argv.empty()) arena.Fill(d.args[0], argv[0], false);
    struct ClearArgs {
      std::vector<VARIANT>& argv;
      ~ClearArgs() {
        for (VARIANT& v : argv) VariantClear(&v);
      }
    } clearArgs{argv};
    const Snapshot before = Take(argv, arena);
    VARIANT* target = !argv.empty() && m != kOnStartPage && !ByValue(m) ? &argv[0] : nullptr;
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
    Expected want;
    if (d.noResult && m != kOnEndPage) {
      // A missing out-parameter is refused before anything runs.
      want.reached = false;
      want.status = E_POINTER;
    } else if (m == kOnStartPage) {
      std::vector<VARIANT> view{contextView};
      want = Expect(plain, m, view, nullptr);
    } else {
      want = Expect(plain, m, argv, target);
    }
    if (want.skip) return;

    VARIANT result;
    std::memset(&result, 0, sizeof result);
    result.vt = VT_I4;
    result.lVal = 0x5EED;
    VARIANT* out = d.noResult ? nullptr : &result;
    HRESULT hr = E_UNEXPECTED;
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
    Variant got = Variant::Adopt(result);
    EXCEPINFO none{};
    CheckStatus(want, hr, none, Bstr(), true);
    if (m == kOnStartPage) EXPECT(context == contextView.pdispVal, "OnStartPage changed its argument");
    if (!d.noResult) CheckResult(want, m, got, hr);
    CheckEffects(want, m, target, before, Take(argv, arena), hr);
  }

  std::string LogText() const {
    std::string s = "log:";
    for (const auto& e : page_.Log()) s += " " + Narrow(e);
    s += " / expected:";
    for (const auto& e : model_.Faults().Log()) s += " " + Narrow(e);
    return s;
  }

  void CheckStatus(const Expected& want, HRESULT hr, const EXCEPINFO& info, const Bstr& description, bool noInfo) {
    if (!want.reached) {
      EXPECT(hr == want.status, Hex(hr) + " for " + Hex(want.status));
      return;
    }
    if (!want.failure) {
      EXPECT(hr == S_OK, Hex(hr));
      return;
    }
    HRESULT code = hr;
    if (!noInfo) {
      EXPECT(hr == DISP_E_EXCEPTION, Hex(hr));
      code = info.scode;
    }
    EXPECT(Allowed(code), Hex(code));
    EXPECT(code == want.failure->hr, Hex(code) + " for " + Hex(want.failure->hr));
    if (!noInfo) EXPECT(description.View() == want.failure->description, Narrow(description.View()));
  }

  void CheckResult(const Expected& want, int m, const Variant& got, HRESULT hr) {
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

  void CheckWriteBack(const Expected& want, int m, VARIANT* target, const Snapshot& before, const Snapshot& after,
                      HRESULT hr) {
    ExpectUnchanged(before, after, target);
    if (target == nullptr) return;
    std::string was;
    for (const auto& [place, what] : before.places)
      if (place == target) was = what;
    std::string now;
    Describe(*target, now);
    if (m == kFormatbody) {
      if (FAILED(hr)) {
        EXPECT(now == was, "formatbody changed its variable on failure");
      } else {
        EXPECT(target->vt == VT_BSTR && platform::View(target->bstrVal) == *want.written,
               Narrow(platform::View(target->bstrVal)));
      }
      return;
    }
    // ChkLen: the trimmed text, on success and on overflow; Null stays Null;
    // any other failure leaves the variable as it was.
    const std::u16string trimmed = want.written.value_or(std::u16string());
    const bool wrote = !want.failure || want.failure->hr == HresultOf(ErrorNumber::kOverflow);
    if (wrote) {
      EXPECT(target->vt == VT_BSTR && platform::View(target->bstrVal) == trimmed,
             Narrow(platform::View(target->vt == VT_BSTR ? target->bstrVal : nullptr)));
    } else if (want.failure->hr == HresultOf(ErrorNumber::kInvalidNull)) {
      EXPECT(target->vt == VT_NULL);
    } else {
      EXPECT(now == was, "ChkLen changed its variable on failure");
    }
  }

  // Every object's references are those the component's page references
  // explain: the arguments are gone, and the host keeps its own.
  void CheckReferences() {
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

  Expected Expect(const Directive& d, int m, std::vector<VARIANT>& argv, VARIANT* target);

  host::SimPage& page_;
  Model model_;
  ComPtr<IDispatch> object_;
  std::vector<IDispatch*> values_;  // every object made for a value
  std::set<HRESULT> injected_;
  long live0_ = 0;
};

Expected Harness::Expect(const Directive& d, int m, std::vector<VARIANT>& argv, VARIANT* target) {
  Expected want;
  auto refuse = [&](HRESULT status) {
    want.reached = false;
    want.status = status;
    return want;
  };
  if (m < 0) return refuse(DISP_E_MEMBERNOTFOUND);
  if ((d.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 ||
      (d.flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0)
    return refuse(DISP_E_MEMBERNOTFOUND);
  if (argv.size() != (TakesArgument(m) ? 1u : 0u)) return refuse(DISP_E_BADPARAMCOUNT);

  auto fail = [&](Failure f) {
    want.failure = std::move(f);
    return want;
  };
  auto page = [&](Outcome o) {
    if (!o.reached) return refuse(o.status);
    want.failure = o.failure;
    if (!o.failure && HasResult(m)) want.result = std::move(o.result);
    if (m == kFormatbody && !o.writes.empty()) {
      want.written = o.writes[0];
      o.writes.clear();
    }
    want.page = std::move(o);
    return want;
  };
  auto verdict = [&](bool v) {
    want.result = Variant::Bool(v);
    return want;
  };

  // What the body works on: a view of a by-value argument; the caller's
  // variable, or a copy, for a by-reference one.
  std::optional<Variant> copy;
  VARIANT view;
  const VARIANT* input = nullptr;
  if (TakesArgument(m) && m != kOnStartPage) {
    if (ByValue(m)) {
      if (auto f = Fails([&] { view = Peek(argv[0]); })) return fail(*f);
      input = &view;
    } else if (target != nullptr) {
      input = target;
    } else {
      if (auto f = Fails([&] { copy = Variant::CopyOf(argv[0]); })) return fail(*f);
      input = &copy->Raw();
    }
  }

  switch (m) {
    case kOnStartPage:
      return page(model_.OnStartPage(argv[0]));
    case kOnEndPage:
      return page(model_.OnEndPage());
    case kChkrq:
      return page(model_.chkrq());
    case kGetIP:
      return page(model_.getIP());
    case kFormatbody:
      return page(model_.formatbody(target, *input));
    case kChkbool:
      return verdict(!Fails([&] { CBool(*input); }));
    case kChkmoney:
      return verdict(!Fails([&] { CCur(*input); }));
    case kChkID:
    case kChkStr:
    case kChkNum:
    case kChkEmail: {
      TextOutcome t = TextOfInput(*input);
      if (t.failure) return fail(*t.failure);
      if (t.null) return fail(ValueFailure(ErrorNumber::kInvalidNull));
      want.resultKind = VT_BOOL;
      return want;
    }
    case kChkcn: {
      TextOutcome t = TextOfInput(*input);
      if (t.failure || t.null || TrimSpaces(t.text).empty() || t.text.size() > 32767) return verdict(false);
      const std::int16_t* codes = platform::AnsiCodeTable();
      for (char16_t c : t.text)
        if (codes[c] >= 0) return verdict(false);
      return verdict(true);
    }
    case kChkLen: {
      TextOutcome t = TextOfInput(*input);
      if (t.failure) return fail(*t.failure);
      if (t.null) return fail(ValueFailure(ErrorNumber::kInvalidNull));
      std::u16string_view trimmed = TrimSpaces(t.text);
      want.written = std::u16string(trimmed);
      std::int32_t count = Weigh(trimmed);
      if (trimmed.size() >= 32767 || count > 32767) return fail(ValueFailure(ErrorNumber::kOverflow));
      want.result = Variant::I2(static_cast<std::int16_t>(count));
      return want;
    }
    case kMakeRnd: {
      std::int64_t n = 0;
      if (auto f = Fails([&] { n = LoopPasses(*input); })) return fail(*f);
      if (n <= 0) {
        want.result = Variant();
        return want;
      }
      if (static_cast<double>(n) > kMaxText) return fail(ValueFailure(ErrorNumber::kOutOfMemory));
      if (static_cast<double>(n) > kMaxCode) {
        want.skip = true;
        return want;
      }
      want.resultKind = VT_BSTR;
      want.codeLength = static_cast<std::size_t>(n);
      return want;
    }
    case kMakeCard: {
      // An object stands for its default value; Null makes no code.
      std::optional<Resolved> resolved;
      if (auto f = Fails([&] { resolved.emplace(*input); })) return fail(*f);
      const VARIANT& v = **resolved;
      if (v.vt == VT_NULL) {
        want.result = Variant();
        return want;
      }
      double bound = 0;
      if (auto f = Fails([&] { bound = CDbl(v); })) return fail(*f);
      if (!(bound > 0)) {
        want.result = Variant();
        return want;
      }
      if (bound > kMaxText) return fail(ValueFailure(ErrorNumber::kOutOfMemory));
      if (bound > kMaxCode) {
        want.skip = true;
        return want;
      }
      want.codeLength = static_cast<std::size_t>(std::ceil(bound));
      return want;
    }
    default:
      break;
  }
  return want;
}

}  // namespace

}  // namespace vexlo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexlo;
  std::vector<fuzz::Directive> script = fuzz::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size));
  host::SimPage page;
  {
    fuzz::Harness harness(page);
    harness.Run(script);
  }
  return 0;
}
