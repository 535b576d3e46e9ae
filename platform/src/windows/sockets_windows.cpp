// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <vector>

#include "vexlo/platform/sockets.h"

namespace vexlo::platform {
namespace {

// Whether every TCP provider is the system's own, whose sockets are real
// handles: an operation of a layered provider may complete without the
// system's knowing it completed at once, and with the mode set its
// completion would then never come.
bool TcpProvidersAreTheSystems() noexcept {
  int protocols[] = {IPPROTO_TCP, 0};
  DWORD size = 0;
  if (WSAEnumProtocolsW(protocols, nullptr, &size) != SOCKET_ERROR || WSAGetLastError() != WSAENOBUFS) return false;
  try {
    std::vector<WSAPROTOCOL_INFOW> infos(size / sizeof(WSAPROTOCOL_INFOW) + 1);
    size = static_cast<DWORD>(infos.size() * sizeof(WSAPROTOCOL_INFOW));
    int n = WSAEnumProtocolsW(protocols, infos.data(), &size);
    if (n == SOCKET_ERROR || n == 0) return false;
    for (int i = 0; i < n; ++i) {
      if ((infos[static_cast<std::size_t>(i)].dwServiceFlags1 & XP1_IFS_HANDLES) == 0) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

IoStart Started(int result, DWORD bytes) noexcept {
  IoStart started;
  if (result == 0) {
    started.bytes = bytes;
    return started;
  }
  int error = WSAGetLastError();
  if (error == WSA_IO_PENDING) {
    started.pending = true;
    return started;
  }
  started.error = SocketError(error);
  return started;
}

std::size_t Fill(WSABUF (&buffers)[kMaxIoPieces], const IoPiece* pieces, std::size_t count) noexcept {
  std::size_t n = count < kMaxIoPieces ? count : kMaxIoPieces;
  for (std::size_t i = 0; i < n; ++i) {
    buffers[i].buf = pieces[i].data;
    buffers[i].len = static_cast<ULONG>(pieces[i].size);
  }
  return n;
}

}  // namespace

bool SkipCompletionOnSuccess(std::uintptr_t socket) noexcept {
  static const bool kAllowed = TcpProvidersAreTheSystems();
  return kAllowed &&
         SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(socket), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS);
}

IoStart StartReceive(std::uintptr_t socket, const IoPiece* pieces, std::size_t count, void* overlapped) noexcept {
  WSABUF buffers[kMaxIoPieces];
  DWORD n = static_cast<DWORD>(Fill(buffers, pieces, count));
  DWORD bytes = 0;
  DWORD flags = 0;
  int result =
      WSARecv(static_cast<SOCKET>(socket), buffers, n, &bytes, &flags, static_cast<OVERLAPPED*>(overlapped), nullptr);
  return Started(result, bytes);
}

IoStart StartSend(std::uintptr_t socket, const IoPiece* pieces, std::size_t count, void* overlapped) noexcept {
  WSABUF buffers[kMaxIoPieces];
  DWORD n = static_cast<DWORD>(Fill(buffers, pieces, count));
  DWORD bytes = 0;
  int result =
      WSASend(static_cast<SOCKET>(socket), buffers, n, &bytes, 0, static_cast<OVERLAPPED*>(overlapped), nullptr);
  return Started(result, bytes);
}

int SocketError(int systemError) noexcept {
  switch (systemError) {
    case ERROR_NETNAME_DELETED:
      return WSAECONNRESET;
    case ERROR_PORT_UNREACHABLE:
      return WSAECONNREFUSED;
    case ERROR_CONNECTION_ABORTED:
      return WSAECONNABORTED;
    default:
      return systemError;
  }
}

}  // namespace vexlo::platform
