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
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "alloc_hook.h"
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
#include "vexlo/values/error_record.h"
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
  // onRead: what an ender object does when its value is read.
  Arena(host::SimPage& page, std::vector<IDispatch*>& values, std::set<HRESULT>& statuses, std::function<void()> onRead)
      : page_(page), values_(values), statuses_(statuses), onRead_(std::move(onRead)) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    // The owners free them as they go.
    for (VARIANT& v : slots_) {
      Variant owned = Variant::Adopt(v);
    }
    for (BSTR b : texts_) {
      Bstr owned = Bstr::Adopt(b);
    }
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
        statuses_.insert(FAILED(s.hr) ? s.hr : DISP_E_EXCEPTION);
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
      case K::kWhole:
        out.vt = s.vt;
        switch (s.vt) {
          case VT_I1:
          case VT_UI1:
            out.bVal = static_cast<BYTE>(s.i);
            break;
          case VT_UI2:
            out.uiVal = static_cast<USHORT>(s.i);
            break;
          case VT_I8:
          case VT_UI8:
            out.llVal = s.i;
            break;
          default:  // UI4, INT, UINT
            out.ulVal = static_cast<ULONG>(s.i);
            break;
        }
        break;
      case K::kTagged:
        // Error values and dates carry their bits; any other tag a zero
        // payload, so that nothing is owned or pointed at.
        out.vt = s.vt;
        if (s.vt == VT_ERROR || s.vt == VT_DATE) out.llVal = s.i;
        break;
      case K::kUnknown: {
        Variant inner;
        Fill(s.items[0], inner.Raw(), true, true);
        IDispatch* o = page_.Value(inner);
        values_.push_back(o);
        out = Variant::Dispatch(o).Detach();
        // The same object through its IUnknown; a value the host keeps stays
        // VT_DISPATCH, the only kind whose references the host accounts for.
        if (!kept) out.vt = VT_UNKNOWN;
        break;
      }
      case K::kNullUnknown:
        out.vt = VT_UNKNOWN;
        break;
      case K::kOddText: {
        std::u16string t = s.text + u'x';
        out.vt = VT_BSTR;
        out.bstrVal =
            SysAllocStringByteLen(reinterpret_cast<const char*>(t.data()), static_cast<UINT>(t.size() * 2 - 1));
        break;
      }
      case K::kNullRef:
        if (!owned) {
          out.vt = static_cast<VARTYPE>(VT_BYREF | s.vt);
          out.byref = nullptr;
        }
        break;
      case K::kTypedRef: {
        if (owned) {
          Fill(s.items[0], out, true, kept);
          break;
        }
        VARIANT* cell = Slot();
        Fill(s.items[0], *cell, true);
        const VARTYPE base = cell->vt;
        if (base == VT_EMPTY || base == VT_NULL || base == VT_DECIMAL || base == VT_RECORD || base == VT_VARIANT ||
            (base & (VT_BYREF | (0xF000 & ~VT_ARRAY))) != 0) {
          // No payload to point at: the variable itself.
          out.vt = VT_BYREF | VT_VARIANT;
          out.pvarVal = cell;
        } else if (base == VT_BSTR) {
          // A text the caller keeps on its own, as rs: makes it (a by-reference
          // method may write through it).
          texts_.push_back(cell->bstrVal);
          cell->vt = VT_EMPTY;
          cell->bstrVal = nullptr;
          out.vt = VT_BYREF | VT_BSTR;
          out.pbstrVal = &texts_.back();
        } else {
          // The cell keeps its kind tag; the argument points into its payload.
          out.vt = static_cast<VARTYPE>(VT_BYREF | base);
          out.byref = &cell->llVal;
        }
        break;
      }
      case K::kCycle:
        if (!owned) {
          VARIANT* self = Slot();
          self->vt = VT_BYREF | VT_VARIANT;
          self->pvarVal = self;
          out.vt = VT_BYREF | VT_VARIANT;
          out.pvarVal = self;
        }
        break;
      case K::kNullArray:
        out.vt = static_cast<VARTYPE>(VT_ARRAY | s.vt);
        break;
      case K::kWholeArray: {
        SAFEARRAY* sa = SafeArrayCreateVector(s.vt, 0, static_cast<ULONG>(s.items.size()));
        for (std::size_t k = 0; k < s.items.size(); ++k) {
          if (s.vt == VT_I4) {
            static_cast<LONG*>(sa->pvData)[k] = static_cast<LONG>(s.items[k].i);
          } else {
            static_cast<BYTE*>(sa->pvData)[k] = static_cast<BYTE>(s.items[k].i);
          }
        }
        out.vt = static_cast<VARTYPE>(VT_ARRAY | s.vt);
        out.parray = sa;
        break;
      }
      case K::kUnknownContext:
        out = Variant::Dispatch(page_.Context()).Detach();
        if (!kept) out.vt = VT_UNKNOWN;
        break;
      case K::kEnder: {
        // Ends the page from inside its own read, then answers the value.
        host::Fault f;
        f.kind = host::FaultKind::kProceed;
        Fill(s.items[0], f.answer.Raw(), true, true);
        f.during = onRead_;
        IDispatch* o = page_.FailingValue(std::move(f));
        values_.push_back(o);
        out = Variant::Dispatch(o).Detach();
        break;
      }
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
    if (s.kind == K::kObject || s.kind == K::kFailing || s.kind == K::kContext || s.kind == K::kRefContext ||
        s.kind == K::kUnknown || s.kind == K::kEnder || s.kind == K::kUnknownContext)
      return true;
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
  std::function<void()> onRead_;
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

// The bytes of a kind's payload: only those are ever written (the reserved
// words and the rest of the union may hold anything).
std::size_t PayloadBytes(VARTYPE vt) {
  if ((vt & (VT_BYREF | VT_ARRAY)) != 0) return sizeof(void*);
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return 0;
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    default:
      return 8;
  }
}

void Describe(const VARIANT& v, std::string& out, int depth) {
  out.append(reinterpret_cast<const char*>(&v.vt), sizeof v.vt);
  out.append(reinterpret_cast<const char*>(&v.llVal), PayloadBytes(v.vt));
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

// Where a by-reference method's assignment lands: the last variable of a
// chain of references to references, or the string slot of a typed string
// reference (at the end of such a chain). Neither for other typed
// references, which the method works on through a copy.
struct Target {
  VARIANT* variable = nullptr;
  BSTR* text = nullptr;
};

// v is the caller's variable or a reference to it.
Target TargetOf(VARIANT& v) {
  Target t;
  VARIANT* p = &v;
  for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (p->pvarVal == nullptr || depth > 64) return t;  // as Peek: 13
    p = p->pvarVal;
  }
  if ((p->vt & VT_BYREF) == 0) {
    t.variable = p;
  } else if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal != nullptr) {
    t.text = p->pbstrVal;
  }
  return t;
}

struct Snapshot {
  std::vector<std::pair<const void*, std::string>> places;
};

Snapshot Take(const std::vector<VARIANT>& argv, Arena& arena) {
  Snapshot s;
  auto add = [&](const void* place, std::string what) { s.places.emplace_back(place, std::move(what)); };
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
    Arena arena(page_, values_, injected_, [this] { OnEnderRead(); });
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
          injected_.insert(FAILED(d.hr) ? d.hr : DISP_E_EXCEPTION);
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

  // GetIDsOfNames: the fifteen names in any ASCII letter case, nothing else.
  DISPID Lookup(const std::u16string& name, bool otherRiid) {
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
      EXPECT(hr == S_OK && id == kFirstDispid + expected, Narrow(name) + " " + Hex(hr));
    } else {
      EXPECT(hr == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN, Narrow(name) + " " + Hex(hr));
    }
    return id;
  }

  bool Allowed(HRESULT hr) const {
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

  void Call(const Directive& d) {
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

  void CallOnce(const Directive& d) {
    if (d.op == Directive::Op::kVcall) return CallEarly(d);
    DISPID id = d.op == Directive::Op::kCall ? Lookup(d.name, d.otherRiid) : d.id;
    const int m = id >= kFirstDispid && id < kFirstDispid + kMethodCount ? static_cast<int>(id - kFirstDispid) : -1;
    where.method = m;

    Arena arena(page_, values_, injected_, [this] { OnEnderRead(); });
    std::vector<VARIANT> argv(d.args.size());
    // DISPPARAMS holds the arguments last first.
    for (std::size_t k = 0; k < d.args.size(); ++k) arena.Fill(d.args[k], argv[argv.size() - 1 - k], false);
    struct ClearArgs {
      std::vector<VARIANT>& argv;
      ~ClearArgs() {
        for (VARIANT& v : argv) {
          Variant owned = Variant::Adopt(v);
        }
      }
    } clearArgs{argv};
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

  // The arguments, the host calls, the output and the end of the response.
  void CheckEffects(const Expected& want, int m, const Target& target, const Snapshot& before, const Snapshot& after,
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

    Arena arena(page_, values_, injected_, [this] { OnEnderRead(); });
    std::vector<VARIANT> argv(d.args.size());
    if (!argv.empty()) arena.Fill(d.args[0], argv[0], false);
    struct ClearArgs {
      std::vector<VARIANT>& argv;
      ~ClearArgs() {
        for (VARIANT& v : argv) {
          Variant owned = Variant::Adopt(v);
        }
      }
    } clearArgs{argv};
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

  // QueryInterface for one of a few interfaces: the object's four, nothing
  // else; ISupportErrorInfo answers for _function only.
  void Query(int n) {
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

  // GetIDsOfNames with several names: the method's, then its parameter's
  // (0) in any ASCII letter case; any other is unknown.
  void Names(const Directive& d) {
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
    EXPECT(hr == (all ? S_OK : DISP_E_UNKNOWNNAME), Hex(hr));
  }

  // What an ender object's read does: in the model, while the expectation
  // is worked out, the page ends; during the real call the host ends it,
  // calling OnEndPage on the component from inside the read.
  void OnEnderRead() {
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

  // Arms the allocation failure the script asked for, if any, for one call.
  bool ArmAllocation() {
    if (allocNth_ == 0) return false;
    test::ResetAllocHook();
    test::FailAllocation(allocNth_);
    allocNth_ = 0;
    return true;
  }
  // Disarms it; whether it happened.
  static bool DisarmAllocation() {
    test::DisarmAllocation();
    return test::AllocationFailed();
  }

  // A call in which an allocation failed: out of memory (error 7), or False
  // from a check that traps its errors; no result on failure, the arguments
  // as they were but for a variable assigned before the failure. How far the
  // call got is not known, so the object is made afresh and the faults cleared.
  void OutOfMemory(const Expected& want, int m, HRESULT hr, HRESULT code, const Variant& got, bool noResult,
                   const Snapshot& before, const Snapshot& after, VARIANT* target) {
    const HRESULT oom = HresultOf(ErrorNumber::kOutOfMemory);
    const bool trapping = m == kChkbool || m == kChkmoney || m == kChkcn;
    // A call that fails anyway may run out while it reports its own error:
    // the report loses its texts, not its status.
    const bool ownFailure = (!want.reached && hr == want.status) ||
                            (want.reached && want.failure && FAILED(hr) && code == want.failure->hr);
    if (hr == S_OK) {
      EXPECT(trapping, "a call succeeded although an allocation failed");
      if (!noResult) EXPECT(got.Raw().vt == VT_BOOL && got.Raw().boolVal == VARIANT_FALSE);
    } else {
      // The module's own allocation is error 7; a host's, its own status.
      const bool outOfMemory = code == oom || code == E_OUTOFMEMORY;
      EXPECT(ownFailure || (hr == DISP_E_EXCEPTION && outOfMemory) || hr == oom || hr == E_OUTOFMEMORY,
             Hex(hr) + " " + Hex(code));
      if (!noResult && m >= 0 && HasResult(m)) EXPECT(got.Raw().vt == VT_EMPTY, "a failing call left a result");
    }
    ExpectUnchanged(before, after, target);
    afresh_ = true;
  }

  std::string LogText() const {
    std::string s = "log:";
    for (const auto& e : page_.Log()) s += " " + Narrow(e);
    s += " / expected:";
    for (const auto& e : model_.Faults().Log()) s += " " + Narrow(e);
    return s;
  }

  // The module's record holds the status itself in scode (wCode 0).
  void CheckStatus(const Expected& want, HRESULT hr, ErrorRecord& info, bool noInfo) {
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
      code = info.Get().scode;
      EXPECT(info.Get().wCode == 0, "a record with an error number beside its status");
    }
    EXPECT(Allowed(code), Hex(code));
    EXPECT(code == want.failure->hr, Hex(code) + " for " + Hex(want.failure->hr));
    if (!noInfo) EXPECT(info.Description() == want.failure->description, Narrow(info.Description()));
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

  void CheckWriteBack(const Expected& want, int m, const Target& target, const Snapshot& before, const Snapshot& after,
                      HRESULT hr) {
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
  enum class Reads : std::uint8_t { kIdle, kOracle, kLive } reads_ = Reads::kIdle;
  long allocNth_ = 0;    // the next call's allocation that fails; 0 for none
  bool afresh_ = false;  // the object is to be made afresh after the call
};

Expected Harness::Expect(const Directive& d, int m, std::vector<VARIANT>& argv, VARIANT* target) {
  Expected want;
  auto refuse = [&](HRESULT status) {
    want.reached = false;
    want.status = status;
    return want;
  };
  if (d.otherRiid) return refuse(DISP_E_UNKNOWNINTERFACE);
  if (m < 0) return refuse(DISP_E_MEMBERNOTFOUND);
  if ((d.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 ||
      (d.flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0)
    return refuse(DISP_E_MEMBERNOTFOUND);
  // The argument named as the method's parameter (DISPID 0) stands for the
  // positional one; a method without a parameter has nothing to name.
  if (d.named && argv.empty()) return refuse(E_INVALIDARG);
  if (d.named && kMethods[static_cast<std::size_t>(m)].param.empty()) return refuse(DISP_E_PARAMNOTFOUND);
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

  // What the body works on: a by-value argument as given (each method
  // follows a reference itself, chkbool and chkmoney inside their trapped
  // step); the caller's variable, or a copy, for a by-reference one.
  std::optional<Variant> copy;
  const VARIANT* input = nullptr;
  if (TakesArgument(m) && m != kOnStartPage) {
    if (ByValue(m)) {
      input = &argv[0];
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
  // The tables are built before any allocation can be made to fail: a first
  // use that runs out of memory keeps code page 936 without a word.
  platform::AnsiCodeTable();
  host::SimPage page;
  {
    fuzz::Harness harness(page);
    harness.Run(script);
  }
  // The code page is the process's: the next input starts with the default.
  platform::SetAnsiCodePage(936);
  return 0;
}
