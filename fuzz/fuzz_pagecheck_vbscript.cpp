// The page checker over any VBScript: the tokenizer, the block structure and
// every rule, on the input's text as the script of one page. Checked: no
// crash or hang, each token within the script, each finding on a line of the
// page (pagecheck_fuzz.h).
#include "pagecheck_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vexlo::fuzz::CheckScript("fuzz_pagecheck_vbscript", vexlo::fuzz::TextOf(bytes), vexlo::pages::Language::kVBScript);
  return 0;
}
