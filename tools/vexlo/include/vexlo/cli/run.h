// The vexlo command as a function: the command line in, the text for stdout
// and stderr and the exit status out. main() and the tests both call it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vexlo::cli {

// Where the command finds the component.
struct Setup {
  // The registration store looked in first; empty: the default store (the
  // file of VEXLO_REGISTRY or ~/.config/vexlo/registry; on Windows the
  // system registry).
  std::filesystem::path store;
  // Module files, in order of preference, of which the first that exists is
  // registered in a private store when vexlo.function is not registered.
  std::vector<std::filesystem::path> modules;
  // The folder in which the private store is made; empty: $XDG_RUNTIME_DIR,
  // else the system's temporary folder.
  std::filesystem::path scratch;
};

// The setup of the program itself: the default store, and as modules the
// one beside the program, the one in the library folder of an installed
// tree (bin/../lib) and the one the build made. Errors: none.
Setup ProgramSetup();

struct Outcome {
  std::string out;  // UTF-8
  std::string err;  // UTF-8, one line per message
  // 0: every call answered; 1: a call failed or the component could not be
  // reached; 2: the command line is wrong.
  int status = 0;
};

// Runs the command line args (without the program's name). Errors: none
// raised; every failure is reported in the outcome.
Outcome Run(std::span<const std::u16string> args, const Setup& setup);

}  // namespace vexlo::cli
