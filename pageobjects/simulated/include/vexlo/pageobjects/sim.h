// A simulated page host: real IDispatch objects for a page's scripting
// context and its Application, Request, Response, Server and Session objects,
// reached by name exactly as on the real host. Tests, benchmarks, fuzzing and
// tools run the component against it; the module never contains it.
//
// Objects and their members (names in any letter case):
//   Context      Application, Request, Response, Server, Session (property gets)
//   Request      ServerVariables (property get: the collection)
//   collection   default member (DISPID_VALUE) with a name: the item
//   item         default member: the variable's value (the empty text when absent)
//   Response     Write(text), End()
//   Server       HTMLEncode(text): & < > " ' as &amp; &lt; &gt; &quot; &#39;
//
// Every call is written to the call log, under the key by which faults are
// armed: "Context.Request", "Request.ServerVariables" (taking the
// collection), "Request.ServerVariables(HTTP_REFERER)" (a lookup, the name as
// passed), "Response.Write", "Response.End", "Server.HTMLEncode". Reading an
// item's or a SimValue's value is not logged.
//
// Reference counts are those held from outside: every object starts at 0 and
// stays allocated until the SimPage is destroyed, so an extra Release is
// counted as an over-release instead of freeing memory twice. Release every
// reference before the SimPage goes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo::pageobjects {

// How an armed fault shows.
enum class FaultKind {
  kException,  // DISP_E_EXCEPTION with an EXCEPINFO carrying the status and description
  kStatus,     // Invoke returns the status itself
  kAnswer,     // the call succeeds with a chosen result and has no effect
  kProceed,    // the call runs as it would unarmed, after the fault's during
};

// Whether a fault armed under key covers a call logged under call: the same
// key without regard to ASCII letter case, or "X(*)" for any "X(...)".
bool KeyCovers(std::u16string_view key, std::u16string_view call) noexcept;

struct Fault {
  FaultKind kind = FaultKind::kException;
  HRESULT hr = E_FAIL;
  std::u16string description;
  Variant answer;  // for kAnswer
  // 0: every matching call; n: only the nth matching call after arming.
  int nth = 0;
  // kException: the error number put in the EXCEPINFO beside the status.
  WORD wCode = 0;
  // Run when the fault fires, before the call answers (after it is logged):
  // a host that calls back into its caller (ends the page) from inside one
  // of its calls. It must not arm or clear faults, nor throw.
  std::function<void()> during;
};

class SimPage {
 public:
  SimPage();
  ~SimPage();
  SimPage(const SimPage&) = delete;
  SimPage& operator=(const SimPage&) = delete;

  // The page's objects, borrowed (no reference taken).
  IDispatch* Context() const noexcept;
  IDispatch* Application() const noexcept;
  IDispatch* Request() const noexcept;
  IDispatch* Response() const noexcept;
  IDispatch* Server() const noexcept;
  IDispatch* Session() const noexcept;

  // Server variables, by name in any letter case. A value that is an object
  // or not text is handed out as it is (the item's default value).
  void SetServerVariable(std::u16string_view name, std::u16string_view text);
  void SetServerVariable(std::u16string_view name, const Variant& value);
  void RemoveServerVariable(std::u16string_view name);

  // What Response received: the output (every Write appended, also after
  // End), each written text, and the number of End calls.
  const std::u16string& Output() const noexcept;
  const std::vector<std::u16string>& Writes() const noexcept;
  int Ends() const noexcept;
  bool Ended() const noexcept { return Ends() > 0; }

  // Empties the output, the written texts and the End count.
  void ClearOutput() noexcept;

  // The call log, in order; failing calls are logged too.
  const std::vector<std::u16string>& Log() const noexcept;
  // How many log entries equal entry.
  std::size_t Count(std::u16string_view entry) const noexcept;
  void ClearLog() noexcept;
  // With logging off (for benchmarks and long fuzz runs) neither the log nor
  // Writes() grow; Output() still does, and armed faults still fire.
  void SetLogging(bool on) noexcept;

  // Arms a fault for calls logged under key (compared without regard to
  // letter case); "Request.ServerVariables(*)" matches a lookup of any name.
  // The first armed fault that fires answers the call.
  void Inject(std::u16string_view key, Fault fault);
  // DISP_E_EXCEPTION, EXCEPINFO with scode hr and the description.
  void Fail(std::u16string_view key, HRESULT hr, std::u16string_view description = {}, int nth = 0);
  // hr returned directly, no EXCEPINFO.
  void FailStatus(std::u16string_view key, HRESULT hr, int nth = 0);
  // Succeeds with an empty object reference (VT_DISPATCH, null).
  void ReturnEmpty(std::u16string_view key, int nth = 0);
  // Succeeds with a chosen result.
  void Answer(std::u16string_view key, const Variant& result, int nth = 0);
  // QueryInterface for the object's own identifier (IRequest, ...) answers
  // E_NOINTERFACE; object is "Context", "Request", ... IUnknown and IDispatch
  // are still given.
  void RefuseInterface(std::u16string_view object);
  void ClearFaults() noexcept;

  // A SimValue: an IDispatch whose default value (DISPID_VALUE, property get
  // or method, no argument) is a copy of value, which may itself be an object.
  // Borrowed, named "Value1", "Value2", ... in creation order.
  IDispatch* Value(const Variant& value);
  // A SimValue whose default value fails as fault says (kAnswer gives its
  // answer; nth counts reads of this value).
  IDispatch* FailingValue(Fault fault);
  IDispatch* FailingValue(HRESULT hr, std::u16string_view description = {});

  // References held from outside on the named object: "Context",
  // "Application", "Request", "Response", "Server", "Session",
  // "ServerVariables" (the collection), "ServerVariables(NAME)" (an item,
  // upper case), "Value1", ... -1 for a name never made.
  long RefCount(std::u16string_view object) const noexcept;
  long RefCount(IDispatch* object) const noexcept;
  // The sum over all objects, and the number of Release calls on an object
  // that held no reference.
  long Outstanding() const noexcept;
  long OverReleases() const noexcept;
  // No object holds an outside reference, none lacks one, none was released
  // too often.
  bool Balanced() const noexcept;
  // The page's six objects ("Context", "Application", ... "Session") in the
  // order in which each let go of its last outside reference, once each time
  // it did: the order a binding releases them in. Grows only with logging on;
  // ClearLog empties it. Recording never fails a Release: a release that
  // finds no memory to be recorded in shows as a last entry
  // "(lost: out of memory)". Throws std::bad_alloc.
  std::vector<std::u16string> LastReleases() const;
  // Every object with references or over-releases, for test messages.
  std::string Report() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// HTML encoding as the simulated Server does it.
std::u16string SimHtmlEncode(std::u16string_view text);

}  // namespace vexlo::pageobjects
