// vexlo: calls the component on a simulated page from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "vexlo/cli/run.h"
#include "vexlo/cli/system.h"

int main(int argc, char** argv) {
  vexlo::cli::ConsoleScope console;
  std::vector<std::u16string> args = vexlo::cli::CommandLine(argc, argv);
  vexlo::cli::Outcome outcome = vexlo::cli::Run(args, vexlo::cli::ProgramSetup());
  std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
  return outcome.status;
}
