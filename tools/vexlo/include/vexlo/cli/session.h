// One page of the simulated host with the component on it: the page binds
// the object (OnStartPage with its scripting context), script calls reach it
// by name through IDispatch with every argument a variable of the script,
// and the page lets go of it at the end (OnEndPage).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/result.h"
#include "vexlo/values/variant.h"

namespace vexlo::cli {

struct ServerVariable {
  std::u16string name;
  std::u16string value;
  bool fromHeader = false;  // set from a request header (-H, a request file)
};

// An Automation error as the calling script sees it.
struct CallError {
  // Err.Number: the error number of an Automation error (0x800A0000 + n),
  // the script's own number for the dispatch failures it translates (438,
  // 450, ...), otherwise the status itself.
  int number = 0;
  HRESULT status = S_OK;
  std::u16string description;
  // Whether number is a script error number rather than the status.
  bool IsScriptNumber() const noexcept;
};

// A server variable that a call looked up, with the value the request
// carried for it (none: the request does not carry it).
struct VariableRead {
  std::u16string name;
  std::optional<std::u16string> value;
};

// A by-reference argument after the call.
struct ArgumentAfter {
  int index = 0;
  std::u16string name;  // the parameter's name, or "argument n"
  Variant value;
};

struct CallReport {
  std::u16string method;      // as the method table spells it; as called when unknown
  std::vector<Variant> args;  // the arguments as passed, before the call
  std::optional<CallError> error;
  Variant result;
  // The arguments the method assigns (also after a failure: the assignment
  // stays made) and any other that changed.
  std::vector<ArgumentAfter> after;
  std::vector<VariableRead> reads;  // each name once, in the order first read
  bool usedPage = false;            // looked at the request or wrote to the response
  std::u16string output;            // what the call added to the page's output
  bool ended = false;               // the response has ended (during this call or before)
  std::u16string verdict;           // chkrq: "accepted" or "refused"
  std::u16string reason;            // why the method answered so (empty after an error)
};

class PageRun {
 public:
  // A page whose request carries the variables given (a later one of the
  // same name, ASCII case ignored, wins), for the object given.
  PageRun(platform::ComPtr<IDispatch> object, const std::vector<ServerVariable>& request);
  ~PageRun();
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

  // OnStartPage by name, with the page's scripting context. Errors: the
  // CallError of the name lookup or the call.
  Result<void, CallError> Start();
  // Calls method by name with the arguments as the script's variables.
  // Errors: in the report (the name lookup's and the call's).
  CallReport Call(std::u16string_view method, std::vector<Variant> args);
  // OnEndPage by name; the destructor does it when it has not been done.
  // Errors: the CallError of the name lookup or the call.
  Result<void, CallError> Finish();

  bool Ended() const noexcept { return sim_.Ended(); }
  pageobjects::SimPage& Sim() noexcept { return sim_; }

 private:
  std::optional<std::u16string> RequestValue(std::u16string_view name) const;

  // Declared first, so that it outlives the object and its page references.
  pageobjects::SimPage sim_;
  platform::ComPtr<IDispatch> object_;
  std::vector<ServerVariable> request_;
  bool started_ = false;
  bool finished_ = false;
};

// The error of a failing dispatch call: its status, or for DISP_E_EXCEPTION
// the status and description of the record the object filled in (info may
// be null). Errors: none.
CallError ErrorOf(HRESULT hr, ErrorRecord* info, std::u16string_view member = {});

}  // namespace vexlo::cli
