// What the page checker's fuzz targets share: a script of the input's text
// as a page of one file (line n of the script is line n of page.asp), run
// through the tokenizer and every rule, with each token and finding checked
// to lie within the script.
#pragma once

#include <algorithm>
#include <string>

#include "pages_fuzz.h"
#include "vexlo/pagecheck/check.h"
#include "vexlo/pagecheck/tokens.h"

namespace vexlo::fuzz {

inline void CheckScript(const char* target, std::u16string script, pages::Language language) {
  const int lines = static_cast<int>(std::count(script.begin(), script.end(), u'\n')) + 1;
  const std::vector<pagecheck::Token> tokens =
      language == pages::Language::kVBScript ? pagecheck::TokenizeVBScript(script) : pagecheck::TokenizeJScript(script);
  const char16_t* begin = script.data();
  for (const pagecheck::Token& t : tokens) {
    if (t.text.empty() || t.text.data() < begin || t.text.data() + t.text.size() > begin + script.size())
      Broken(target, "a token outside the script", Shown(script));
    if (t.line < 1 || t.line > lines || t.column < 0)
      Broken(target, "a token's place outside the script", Shown(script));
  }
  pages::Page page;
  page.file = "page.asp";
  page.language = language;
  page.script = std::move(script);
  page.files = {page.file};
  for (int n = 1; n <= lines; ++n) page.lines.push_back({0, n, 0});
  // The blocks the script's Response.WriteBlock lines may name.
  page.blocks = {u"<input value=\"", u"\">", u"  \r\n", u"<p>"};
  for (const pagecheck::Finding& f : pagecheck::CheckParsedPage(page, {})) {
    if (f.line < 1 || f.line > lines || f.column < 1 || f.rule.empty() || f.message.empty())
      Broken(target, ("a finding outside the page: " + f.rule + " at " + std::to_string(f.line)).c_str(),
             Shown(page.script));
  }
}

}  // namespace vexlo::fuzz
