// The script engine behind a page run, as WorkerPlatform is the threads
// behind the pool: it loads a page's script with the page objects as its
// named items, runs it, and stops it when asked. On Windows it is the
// system's script engine; the tests give one of their own.
#pragma once

#include <memory>
#include <string>

#include "vexlo/pages/pages.h"
#include "vexlo/platform/com.h"
#include "vexlo/server/page/page_objects.h"
#include "vexlo/server/page/page_state.h"
#include "vexlo/values/result.h"

namespace vexlo::server {

// A script error as the engine reported it, with where in the script.
struct ScriptFault {
  bool set = false;
  HRESULT scode = S_OK;
  std::u16string source, description;
  unsigned long scriptLine = 0;  // 0-based, as the engine gives it
  bool positioned = false;       // the engine gave a position
  bool compile = false;          // reported before the script started to run
};

// One page's script, loaded in its engine. Letting it go closes the engine,
// which lets go of the script's variables: the page's created objects are
// given OnEndPage before that.
class PageScript {
 public:
  virtual ~PageScript() = default;
  // Compiles and runs the script, on the page's thread; fault gets the first
  // error the engine reported. Returns the engine's status: a failure with
  // no fault set is a stop the engine did not explain. Errors: none.
  virtual HRESULT Run(ScriptFault& fault) = 0;
  // Asks the running script to stop where it is, once the call it is in
  // returns: from the page's own thread (Response.End, the client gone) or
  // from the watchdog's. Errors: the engine's status when it cannot (the
  // page then stops at its next call into a page object).
  virtual HRESULT Interrupt() = 0;
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  // page's script in the engine of its language, with objects as its named
  // items; the script checks state's time limit as it runs. On the page's
  // thread. Errors: a message for the log when the engine is not there or
  // refuses the objects.
  virtual Result<std::unique_ptr<PageScript>> Load(const pages::Page& page, const PageObjects& objects,
                                                   const std::shared_ptr<PageState>& state) = 0;
  // The system's text for a status, for faults that come without a
  // description. Errors: none.
  virtual std::u16string StatusText(HRESULT status) = 0;
};

}  // namespace vexlo::server
