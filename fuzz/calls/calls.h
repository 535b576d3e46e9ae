// The parts of fuzz_calls, one file a part: the arguments of a call
// (calls_arguments.cpp), snapshots of what a call may change
// (calls_snapshots.cpp), what each method without page is expected to give
// (calls_expectations.cpp) and the harness that makes the calls and checks
// them (calls_harness.cpp); fuzz_calls.cpp is the entry point.
#pragma once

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
#include "shown.h"
#include "vexlo/component/function.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/methods.h"
#include "vexlo/component/module.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/text.h"
#include "vexlo/values/variant.h"

namespace vexlo::fuzz::calls {

using platform::Bstr;
using platform::ComPtr;

using component::kFirstDispid;
using component::kMethods;
using component::Pass;

// A method's place in the table, for the oracle's cases.
consteval int M(std::u16string_view name) { return static_cast<int>(component::MethodIndex(name)); }
inline constexpr int kOnStartPage = M(u"OnStartPage");
inline constexpr int kChkrq = M(u"chkrq");
inline constexpr int kChkbool = M(u"chkbool");
inline constexpr int kChkmoney = M(u"chkmoney");
inline constexpr int kChkID = M(u"ChkID");
inline constexpr int kChkStr = M(u"ChkStr");
inline constexpr int kChkcn = M(u"chkcn");
inline constexpr int kChkLen = M(u"ChkLen");
inline constexpr int kChkNum = M(u"ChkNum");
inline constexpr int kChkEmail = M(u"ChkEmail");
inline constexpr int kMakeRnd = M(u"MakeRnd");
inline constexpr int kMakeCard = M(u"makeCard");
inline constexpr int kGetIP = M(u"getIP");
inline constexpr int kFormatbody = M(u"formatbody");
inline constexpr int kOnEndPage = M(u"OnEndPage");
inline constexpr int kMethodCount = static_cast<int>(component::kMethodCount);
// The longest text a method may make (a larger request fails with 7 first).
inline constexpr double kMaxText = static_cast<double>(kMaxTextUnits);
// Longer codes than this are not asked for: they would only be slow.
inline constexpr double kMaxCode = 4096;

inline bool HasResult(int m) { return kMethods[m].hasResult; }
inline bool TakesArgument(int m) { return kMethods[m].pass != Pass::kNone; }
inline bool ByValue(int m) { return kMethods[m].pass == Pass::kValue; }
// The methods that bind, use or drop the page references.
inline bool PageMethod(int m) { return kMethods[m].needsPage || m == kOnStartPage || m == kOnEndPage; }

inline std::string Narrow(std::u16string_view s) { return Shown(s, 200); }

struct Where {
  std::size_t step = 0;
  int method = -1;
};
inline Where where;

[[noreturn]] inline void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz_calls: step %zu, method %s: %s %s\n", where.step,
               where.method >= 0 ? Narrow(kMethods[where.method].name).c_str() : "-", what, detail.c_str());
  std::abort();
}

#define EXPECT(cond, ...)                                 \
  do {                                                    \
    if (!(cond)) Broken("broken: " #cond, ##__VA_ARGS__); \
  } while (0)

inline std::u16string_view TrimSpaces(std::u16string_view t) {
  while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
  return t;
}

// The references held on a COM object, read by the one raw AddRef/Release
// pair of the harness: a count cannot be read any other way.
inline ULONG CountOf(IUnknown* p) {
  ULONG n = p->AddRef();
  p->Release();
  return n - 1;
}

// ---- Argument storage (calls_arguments.cpp) ------------------------------------

// Owns everything the arguments of one call are made of: the variables that
// by-reference arguments point at, their texts and objects.
class Arena {
 public:
  // onRead: what an ender object does when its value is read.
  Arena(pageobjects::SimPage& page, std::vector<IDispatch*>& values, std::set<HRESULT>& statuses,
        std::function<void()> onRead)
      : page_(page), values_(values), statuses_(statuses), onRead_(std::move(onRead)) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Fills out (zeroed) with the value. owned: no by-reference forms (the
  // element of an array, a value that a host object keeps); they give the
  // value they would point at. kept: a value the host keeps, where an object
  // inside an array becomes Empty (the host counts the references its values
  // hold only where they are not inside arrays).
  void Fill(const Spec& s, VARIANT& out, bool owned, bool kept = false);

  // Every place a call might change: the by-reference targets, texts and
  // object slots.
  std::deque<VARIANT>& Slots() noexcept { return slots_; }
  std::deque<BSTR>& Texts() noexcept { return texts_; }
  std::deque<IDispatch*>& ObjectSlots() noexcept { return objectSlots_; }

 private:
  static bool HoldsObject(const Spec& s);
  static float ToFloat(double d);
  static VARIANT_BOOL BoolOf(std::int64_t i) { return i == 1 ? VARIANT_TRUE : static_cast<VARIANT_BOOL>(i); }
  VARIANT* Slot();

  pageobjects::SimPage& page_;
  std::vector<IDispatch*>& values_;
  std::set<HRESULT>& statuses_;
  std::function<void()> onRead_;
  std::deque<VARIANT> slots_;
  std::deque<BSTR> texts_;
  std::deque<ComPtr<IDispatch>> objects_;
  std::deque<IDispatch*> objectSlots_;
};

// ---- Snapshots (calls_snapshots.cpp) --------------------------------------------

void Describe(const VARIANT& v, std::string& out, int depth = 0);
void DescribeText(BSTR b, std::string& out);

// Where a by-reference method's assignment lands: the last variable of a
// chain of references to references, or the string slot of a typed string
// reference (at the end of such a chain). Neither for other typed
// references, which the method works on through a copy.
struct Target {
  VARIANT* variable = nullptr;
  BSTR* text = nullptr;
};

// v is the caller's variable or a reference to it.
Target TargetOf(VARIANT& v);

struct Snapshot {
  std::vector<std::pair<const void*, std::string>> places;
};

Snapshot Take(const std::vector<VARIANT>& argv, Arena& arena);

// Everything but except is as it was.
void ExpectUnchanged(const Snapshot& before, const Snapshot& after, const void* except);

// ---- Expectations of the methods without page (calls_expectations.cpp) ---------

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

// ---- The harness (calls_harness.cpp) --------------------------------------------

class Harness {
 public:
  explicit Harness(pageobjects::SimPage& page) : page_(page), model_(page) { live0_ = component::LiveObjects(); }

  void Run(const std::vector<Directive>& script);

 private:
  void Create();
  void Destroy();
  Variant Owned(const Spec& s);
  void Apply(const Directive& d);

  // GetIDsOfNames: the fifteen names in any ASCII letter case, nothing else.
  DISPID Lookup(const std::u16string& name, bool otherRiid);
  bool Allowed(HRESULT hr) const;

  void Call(const Directive& d);
  void CallOnce(const Directive& d);

  // The arguments, the host calls, the output and the end of the response.
  void CheckEffects(const Expected& want, int m, const Target& target, const Snapshot& before, const Snapshot& after,
                    HRESULT hr);

  // The same call through the vtable of _function, as an early-bound
  // caller makes it: a by-value argument as a VARIANT of its own, a
  // by-reference one as the caller's variable itself, the failure as the
  // status returned.
  void CallEarly(const Directive& d);

  // QueryInterface for one of a few interfaces: the object's four, nothing
  // else; ISupportErrorInfo answers for _function only.
  void Query(int n);

  // GetIDsOfNames with several names: the method's, then its parameter's
  // (0) in any ASCII letter case; any other is unknown.
  void Names(const Directive& d);

  // What an ender object's read does: in the model, while the expectation
  // is worked out, the page ends; during the real call the host ends it,
  // calling OnEndPage on the component from inside the read.
  void OnEnderRead();

  // Arms the allocation failure the script asked for, if any, for one call.
  bool ArmAllocation();
  // Disarms it; whether it happened.
  static bool DisarmAllocation();

  // A call in which an allocation failed: out of memory (error 7), or False
  // from a check that traps its errors; no result on failure, the arguments
  // as they were but for a variable assigned before the failure. How far the
  // call got is not known, so the object is made afresh and the faults cleared.
  void OutOfMemory(const Expected& want, int m, HRESULT hr, HRESULT code, const Variant& got, bool noResult,
                   const Snapshot& before, const Snapshot& after, VARIANT* target);
  std::string LogText() const;

  // The module's record holds the status itself in scode (wCode 0).
  void CheckStatus(const Expected& want, HRESULT hr, ErrorRecord& info, bool noInfo);
  void CheckResult(const Expected& want, int m, const Variant& got, HRESULT hr);
  void CheckWriteBack(const Expected& want, int m, const Target& target, const Snapshot& before, const Snapshot& after,
                      HRESULT hr);

  // Every object's references are those the component's page references
  // explain: the arguments are gone, and the host keeps its own.
  void CheckReferences();
  Expected Expect(const Directive& d, int m, std::vector<VARIANT>& argv, VARIANT* target);

  pageobjects::SimPage& page_;
  Model model_;
  ComPtr<IDispatch> object_;
  std::vector<IDispatch*> values_;  // every object made for a value
  std::set<HRESULT> injected_;
  long live0_ = 0;
  enum class Reads : std::uint8_t { kIdle, kOracle, kLive } reads_ = Reads::kIdle;
  long allocNth_ = 0;    // the next call's allocation that fails; 0 for none
  bool afresh_ = false;  // the object is to be made afresh after the call
};

}  // namespace vexlo::fuzz::calls
