// The shape of a script the rules read: its tokens without comments, the
// statements they form, and the regions (branches, loops, procedures) each
// token lies in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/pagecheck/blocks.h"
#include "vexlo/pagecheck/tokens.h"

namespace vexlo::pagecheck::detail {

enum class RegionKind : std::uint8_t {
  kRoot,       // the script itself
  kBranch,     // a branch of an If or a Case, or a JScript if/else/switch body
  kLoop,       // For, Do, While bodies
  kProcedure,  // a Sub, Function, Property or Class body; a JScript function
  kPlain,      // With, a JScript block that is always run
};

using Range = std::pair<std::size_t, std::size_t>;  // tokens [first, second)

struct Region {
  int parent = -1;
  RegionKind kind = RegionKind::kRoot;
  std::vector<Range> conditions;  // a branch's tests: its own and those of the branches before it
  std::u16string_view name;       // a procedure's name
  Range with{0, 0};               // a With block's object
  Range span{0, 0};               // the tokens it holds
};

struct Statement {
  std::size_t begin = 0, end = 0;  // tokens [begin, end)
};

struct Structure {
  std::vector<Token> tokens;  // without comments
  std::vector<Token> comments;
  std::vector<int> region;     // per token
  std::vector<int> statement;  // per token: its statement, -1 for none
  std::vector<Statement> statements;
  std::vector<Region> regions;  // regions[0] is the root
  std::vector<OpenBlock> open;  // VBScript: the blocks left open at the end
  bool ignoresCase = true;      // VBScript's names; JScript's keep their case

  // Whether region inner is outer or lies inside it. Errors: none.
  bool Within(int inner, int outer) const noexcept;
  // The innermost procedure region holding region r, or -1. Errors: none.
  int ProcedureOf(int r) const noexcept;
  bool SameName(std::u16string_view a, std::u16string_view b) const noexcept;
};

Structure VBScriptStructure(std::u16string_view script);
Structure JScriptStructure(std::u16string_view script);

}  // namespace vexlo::pagecheck::detail
