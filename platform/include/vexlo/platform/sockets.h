// Overlapped socket operations that finish without the completion port when
// they complete as they start. For the files that build for Windows only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo::platform {

// A piece of memory an operation receives into or sends from.
struct IoPiece {
  char* data = nullptr;
  std::size_t size = 0;
};

// The most pieces one operation takes: those past it are left out.
inline constexpr std::size_t kMaxIoPieces = 16;

// What starting an overlapped operation gave.
struct IoStart {
  bool pending = false;   // it completes later, through the socket's port
  std::size_t bytes = 0;  // done at once: the bytes it moved
  int error = 0;          // done at once: its Winsock error, 0 for none
};

// Asks that an operation on socket which completes as it starts queue no
// completion to the socket's port: its result is then only what its start
// gives. True when the mode is set. Errors: false where a protocol provider
// layered over TCP might complete operations the port does not see, or the
// system refuses the mode; every operation then completes through the port.
bool SkipCompletionOnSuccess(std::uintptr_t socket) noexcept;

// Starts an overlapped receive into pieces (count of them), or a send of
// them, with overlapped (an OVERLAPPED that the socket's port completes if
// the operation is pending). Errors: IoStart::error when it fails at once.
IoStart StartReceive(std::uintptr_t socket, const IoPiece* pieces, std::size_t count, void* overlapped) noexcept;
IoStart StartSend(std::uintptr_t socket, const IoPiece* pieces, std::size_t count, void* overlapped) noexcept;

// The Winsock error for the system error an overlapped socket operation
// completed with through the port (a reset connection completes as a
// deleted network name). Errors: none; other errors are given unchanged.
int SocketError(int systemError) noexcept;

}  // namespace vexlo::platform
