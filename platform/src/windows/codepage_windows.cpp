// Code page tables from the system's own conversion.
#include "codepage_build.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/platform/com.h"

namespace vexlo::platform {
namespace detail {

bool BuildCodeTable(unsigned codePage, std::int16_t* codes) {
  // CP_ACP and its kin stand for whatever the system uses, not for one code
  // page; the table of a number must not change with the system's setting.
  if (codePage <= CP_THREAD_ACP || codePage == CP_SYMBOL || !IsValidCodePage(codePage)) return false;
  for (std::size_t u = 0; u < kCodeUnits; ++u) {
    const wchar_t unit = static_cast<wchar_t>(u);
    char bytes[8];
    BOOL usedDefault = FALSE;
    // Without best-fit characters an unconvertible unit becomes the default
    // character, and says so, instead of a look-alike.
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, sizeof bytes, nullptr, &usedDefault);
    if (n <= 0) {
      // Code pages that refuse these flags (UTF-7, UTF-8, stateful ones) are
      // not single- or double-byte code pages in the table's sense.
      if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION) return false;
      codes[u] = kQuestionMark;
      continue;
    }
    if (n > 2) return false;
    codes[u] = usedDefault ? kQuestionMark
                           : CodeOfBytes(reinterpret_cast<const unsigned char*>(bytes), static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace detail

unsigned SystemAnsiCodePage() noexcept { return GetACP(); }

}  // namespace vexlo::platform
