// The rules over one page's script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "structure.h"
#include "vexlo/pages/pages.h"

namespace vexlo::pagecheck::detail {

// A finding at a place of the script.
struct ScriptFinding {
  int line = 0;    // the script line, 1-based
  int column = 0;  // 0-based on that line
  std::string rule, message, fix;
};

// Where a token is, for a message: "line 12", or "line 3 of inc/a.inc" for
// a token in another file than the one at.
using Where = std::function<std::string(const Token& token, const Token& at)>;

// The findings of the script rules (all but code-page and page) over
// page, whose script s is the structure of. Errors: none.
std::vector<ScriptFinding> RunRules(const pages::Page& page, const Structure& s, const Where& where);

}  // namespace vexlo::pagecheck::detail
