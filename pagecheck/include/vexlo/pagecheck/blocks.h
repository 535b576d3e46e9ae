// The VBScript blocks a script leaves open: what a compile error at the end
// of a page means when the engine names no line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlo::pagecheck {

enum class BlockKind : std::uint8_t { kIf, kFor, kDo, kWhile, kSelect, kSub, kFunction, kProperty, kClass, kWith };

struct OpenBlock {
  BlockKind kind;
  int line;  // the script line (1-based) of the statement that opened it
};

// The blocks still open at the end of a VBScript script, outermost first.
// A single-line If opens none; a closing statement closes the innermost
// block of its kind and any left open inside it; one with no block of its
// kind open is passed over. Errors: none.
std::vector<OpenBlock> OpenBlocks(std::u16string_view script);

// The block's opening word as a script writes it: "If", "For", "Do",
// "While", "Select", "Sub", "Function", "Property", "Class", "With".
// Errors: none.
std::u16string_view BlockName(BlockKind kind) noexcept;

// The statement that closes it: "End If", "Next", "Loop", "Wend", "End
// Select", "End Sub", "End Function", "End Property", "End Class", "End
// With". Errors: none.
std::u16string_view BlockEnd(BlockKind kind) noexcept;

}  // namespace vexlo::pagecheck
