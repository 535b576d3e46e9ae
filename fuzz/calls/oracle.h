// What the component must do with a page, worked out beside it: the host
// calls it makes (in the simulated host's log form), which of them fail
// under the armed faults, the page references it then holds, and each page
// method's result, writes and failure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/com.h"
#include "vexlo/values/error.h"
#include "vexlo/values/variant.h"

namespace vexlo::fuzz {

// A failing call as the caller sees it: the EXCEPINFO status and description.
struct Failure {
  HRESULT hr = S_OK;
  std::u16string description;
};
Failure ValueFailure(ErrorNumber number);
Failure FailureOf(const Error& e);

// The text form of a value, or the failure of taking it. Null gives a null
// text with no failure.
struct Text {
  std::optional<Failure> failure;
  bool null = false;
  std::u16string text;
};
Text TextOfValue(const VARIANT& v);

// The simulated host's fault arming, replayed: which call a fault answers.
class FaultBook {
 public:
  void Arm(std::u16string_view key, pageobjects::Fault fault);
  void Refuse(std::u16string_view object) { refused_.emplace_back(object); }
  void Clear() noexcept;
  // A host call as the simulated host enters it: logged, and the fault that
  // answers it, if any.
  const pageobjects::Fault* Enter(std::u16string_view key);
  bool Refused(std::u16string_view object) const noexcept;
  // The references the book's copies of answers hold on object.
  long Holds(const IDispatch* object) const noexcept;

  // The calls expected since the last ClearLog.
  const std::vector<std::u16string>& Log() const noexcept { return log_; }
  void ClearLog() noexcept { log_.clear(); }

 private:
  struct Armed {
    std::u16string key;
    pageobjects::Fault fault;
    int seen = 0;
  };
  std::vector<Armed> armed_;
  std::vector<std::u16string> refused_;
  std::vector<std::u16string> log_;
};

// The outcome of one page method.
struct Outcome {
  std::optional<Failure> failure;
  Variant result;                      // on success
  std::vector<std::u16string> writes;  // texts that reach the output
  int ends = 0;
  bool reached = true;    // false: refused at dispatch (no frame, no result slot set)
  HRESULT status = S_OK;  // a dispatch-level status when not reached
};

class Model {
 public:
  explicit Model(pageobjects::SimPage& page);

  void SetVariable(std::u16string_view name, const Variant& value);
  void UnsetVariable(std::u16string_view name);
  FaultBook& Faults() noexcept { return faults_; }
  const FaultBook& Faults() const noexcept { return faults_; }

  // The six references the component should hold, context first.
  IDispatch* Field(int k) const noexcept { return fields_[k]; }
  // The references the component (its six fields) and this model (its
  // copies of the armed answers) should hold on object.
  long Holding(IDispatch* object) const noexcept;
  void Drop() noexcept;  // the component object went away

  // The argument of OnStartPage as it arrives through IDispatch.
  Outcome OnStartPage(const VARIANT& arg);
  Outcome OnEndPage();
  Outcome chkrq();
  Outcome getIP();
  // target: the caller's variable the method works on in place (null when it
  // works on a copy of value).
  Outcome formatbody(const VARIANT* target, const VARIANT& value);

 private:
  // Request.ServerVariables(name): the value answered, or the failure.
  std::optional<Failure> Lookup(std::u16string_view name, Variant* value);

  pageobjects::SimPage& page_;
  FaultBook faults_;
  IDispatch* fields_[6] = {};
  std::map<std::u16string, IDispatch*> shadows_;  // upper-case name -> object with the variable as default value
};

// The referer rule of the off-site guard, written from its description.
bool SameSite(std::u16string_view referer, std::u16string_view serverName);

}  // namespace vexlo::fuzz
