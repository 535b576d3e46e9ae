// Prints the ANSI code table, one line per code unit: the unit in four hex
// digits and its code in decimal ("4E2D -10544"). Compares the tables of two
// builds with a plain diff.
//
//   cpdump [CODEPAGE]
//
// Without CODEPAGE it prints the table of the default code page. The system's
// own ANSI code page and the table's go to stderr. Exit status 2 on a bad
// argument or an unsupported code page.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexlo/platform/codepage.h"

int main(int argc, char** argv) {
  namespace platform = vexlo::platform;
  if (argc > 2) {
    std::fprintf(stderr, "usage: cpdump [CODEPAGE]\n");
    return 2;
  }
  if (argc == 2) {
    char* end = nullptr;
    unsigned long codePage = std::strtoul(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || codePage > 65535 ||
        !platform::SetAnsiCodePage(static_cast<unsigned>(codePage))) {
      std::fprintf(stderr, "cpdump: code page %s is not supported\n", argv[1]);
      return 2;
    }
  }
  std::fprintf(stderr, "system code page %u\ntable code page %u\n", platform::SystemAnsiCodePage(),
               platform::AnsiCodePage());
  const std::int16_t* table = platform::AnsiCodeTable();
  std::string out;
  out.reserve(65536 * 12);
  char line[32];
  for (unsigned u = 0; u < 65536; ++u) {
    int n = std::snprintf(line, sizeof line, "%04X %d\n", u, table[u]);
    out.append(line, static_cast<std::size_t>(n));
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
