// vexlo check: the misuses of vexlo.function a page's text shows before a
// visitor runs into them. Pages are read with the page library, as the page
// host reads them, so each finding names the file and line the host's error
// block would name.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/pages/pages.h"
#include "vexlo/values/result.h"

namespace vexlo::pagecheck {

struct Finding {
  std::filesystem::path file;  // the file that holds it: the page or an include
  int line = 0;                // 1-based; 0 when the file as a whole is at fault
  int column = 0;              // 1-based, in UTF-16 units; 0 with line 0
  std::string rule;            // its ID, "lost-write-back", ...
  std::string message;
  std::string fix;

  friend bool operator==(const Finding&, const Finding&) = default;
};

// The rule IDs, in the order of the README: lost-write-back,
// jscript-write-back, double-encode, guard-on-get, guard-after-output,
// code-page, object-in-state, unbound-object, unknown-member,
// argument-count, encode-in-attribute, and page (a page that cannot be read
// as the host reads it). Errors: none.
const std::vector<std::string_view>& RuleIds();

// Whether id names a rule. Errors: none.
bool IsRuleId(std::string_view id) noexcept;

struct CheckOptions {
  std::set<std::string, std::less<>> only;     // when not empty: these rules alone
  std::set<std::string, std::less<>> ignored;  // these rules never
  unsigned defaultCodePage = 936;              // the host's ANSI code page
};

// The findings of one page file under root (both absolute, in the spelling
// the platform's final path gives), in the order of their places; a page
// the page library refuses gives one "page" finding with its message and
// line. Errors: none.
std::vector<Finding> CheckPage(const std::filesystem::path& root, const std::filesystem::path& file,
                               const CheckOptions& options);

// The findings of a page already read (for tests and callers with their
// own reader). Errors: none.
std::vector<Finding> CheckParsedPage(const pages::Page& page, const CheckOptions& options);

// The pages under folder, recursively, in name order: the files the host
// runs (.asp), leaving out those it never serves (names starting with '.',
// App_Data, editors' backups). Errors: a text naming the folder when it
// cannot be listed.
Result<std::vector<std::filesystem::path>> FindPages(const std::filesystem::path& folder);

// "FILE:LINE:COLUMN: ID: message (fix)" and a line break, file as shown.
// Errors: none.
std::string FindingLine(const Finding& finding, std::string_view shownFile);

// A JSON object {"file", "line", "column", "rule", "message", "fix"}.
// Errors: none.
std::string FindingJson(const Finding& finding, std::string_view shownFile);

}  // namespace vexlo::pagecheck
