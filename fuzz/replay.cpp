// A main for a fuzz target without libFuzzer: runs the target once on every
// file named, or in a folder named, in name order, and says how many it ran.
// A broken invariant aborts inside the target, so the exit status is the
// verdict. Built by every test build, so each change replays the corpus.
//
//   fuzz_calls_replay [FILE-OR-FOLDER...]
//
// Without a file or folder, the target's own seed corpus (the folder it was
// built with). Arguments that start with "-" are options of other runners
// (libFuzzer's, a test runner's) and are ignored.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') names.emplace_back(argv[i]);
  if (names.empty()) names.emplace_back(VEXLO_CORPUS_DIR);
  for (const std::string& name : names) {
    const char* arg = name.c_str();
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(arg))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else if (fs::is_regular_file(arg, ec)) {
      inputs.emplace_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", arg);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...  (no input found)\n", argc > 0 ? argv[0] : "replay");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
      return 2;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
