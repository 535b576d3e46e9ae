// The system's script engines (VBScript, JScript) behind a page run: the
// script site that hands them the page objects and reports their errors,
// and the stop of a script from the page's thread or the watchdog's.
#pragma once

#include <memory>
#include <string>

#include "vexlo/platform/com.h"
#include "vexlo/server/page/script_engine.h"

struct IActiveScript;

namespace vexlo::server {

class SystemScriptEngine final : public ScriptEngine {
 public:
  Result<std::unique_ptr<PageScript>> Load(const pages::Page& page, const PageObjects& objects,
                                           const std::shared_ptr<PageState>& state) override;
  std::u16string StatusText(HRESULT status) override;
};

// The engine a script of this engine runs in, for the watchdog's freeze;
// null for a script of another engine. Errors: none.
IActiveScript* EngineOf(PageScript* script) noexcept;

}  // namespace vexlo::server
