// Sequences of calls on the component through IDispatch (GetIDsOfNames and
// Invoke on an object from the class factory), against a simulated page
// whose server variables and host faults the input chooses (see script.h).
//
// Checked on every call, each a crash when broken: the status (S_OK, or
// DISP_E_EXCEPTION whose EXCEPINFO carries an Automation error number or a
// host status) and the exact failure where it can be worked out; the kinds
// each method may return and, where cheap, the value; by-value and read-only
// by-reference arguments unchanged; the write-back of ChkLen and formatbody;
// the host calls made (the host's log), the texts written and the ends of the
// response; and every reference count back where it belongs after the call,
// and balanced once the component object is released.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "calls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexlo;
  std::vector<fuzz::Directive> script = fuzz::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size));
  // The tables are built before any allocation can be made to fail: a first
  // use that runs out of memory keeps code page 936 without a word.
  platform::AnsiCodeTable();
  pageobjects::SimPage page;
  {
    fuzz::calls::Harness harness(page);
    harness.Run(script);
  }
  // The code page is the process's: the next input starts with the default.
  platform::SetAnsiCodePage(936);
  return 0;
}
