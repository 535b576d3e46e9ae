// A connection's socket on which a receive or send that completes as it
// starts is finished there, without a completion from the port: under Wine
// taking such a completion costs one to three calls into the Wine server
// (and wakes the network thread when it was waiting). Asio's completion-port
// service waits for a completion of every operation it starts, so with the
// mode set the socket's asynchronous reads and writes are started here, as
// overlapped operations of Asio's port that complete through it only when
// pending. Every asynchronous operation on the socket must come through
// these two.
#pragma once

#include <boost/asio.hpp>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "vexlo/platform/sockets.h"

namespace vexlo::server {

class ImmediateSocket : public boost::asio::ip::tcp::socket {
  using Base = boost::asio::ip::tcp::socket;

 public:
  explicit ImmediateSocket(Base&& socket) : Base(std::move(socket)) {
    skip_ = is_open() && platform::SkipCompletionOnSuccess(static_cast<std::uintptr_t>(native_handle()));
  }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (!skip_) return static_cast<void>(Base::async_read_some(buffers, std::forward<Handler>(handler)));
    Start(false, buffers, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (!skip_) return static_cast<void>(Base::async_write_some(buffers, std::forward<Handler>(handler)));
    Start(true, buffers, std::forward<Handler>(handler));
  }

 private:
  // Operations finished at once that run their handlers on the same stack;
  // past it, the handler is posted (a long body may arrive all at once).
  static constexpr unsigned kMaxDepth = 8;

  // As Asio gives a stream's results: a receive of no bytes into room is the
  // end of the stream.
  static boost::system::error_code Result(boost::system::error_code ec, std::size_t n, bool receivesIntoRoom) {
    if (ec && ec.category() == boost::asio::error::get_system_category()) {
      return {platform::SocketError(ec.value()), boost::asio::error::get_system_category()};
    }
    if (!ec && n == 0 && receivesIntoRoom) return boost::asio::error::eof;
    return ec;
  }

  template <class Buffers, class Handler>
  void Start(bool send, const Buffers& buffers, Handler&& handler) {
    namespace asio = boost::asio;
    platform::IoPiece pieces[platform::kMaxIoPieces];
    std::size_t count = 0;
    std::size_t room = 0;
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && count < platform::kMaxIoPieces; ++it) {
      asio::const_buffer piece(*it);
      pieces[count++] = {static_cast<char*>(const_cast<void*>(piece.data())), piece.size()};
      room += piece.size();
    }
    bool intoRoom = !send && room > 0;
    // Held apart from the operation, which is let go unrun when the
    // operation finishes at once.
    auto kept = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    asio::windows::overlapped_ptr op(get_executor(), [kept, intoRoom](boost::system::error_code ec, std::size_t n) {
      (*kept)(Result(ec, n, intoRoom), n);
    });
    auto socket = static_cast<std::uintptr_t>(native_handle());
    platform::IoStart started = send ? platform::StartSend(socket, pieces, count, op.get())
                                     : platform::StartReceive(socket, pieces, count, op.get());
    if (started.pending) {
      op.release();
      return;
    }
    op.reset();
    boost::system::error_code ec;
    if (started.error != 0) ec = {started.error, asio::error::get_system_category()};
    ec = Result(ec, started.bytes, intoRoom);
    std::size_t n = started.bytes;
    if (depth_ >= kMaxDepth) {
      asio::post(get_executor(), [kept, ec, n] { (*kept)(ec, n); });
      return;
    }
    // kept keeps the handler, and what it holds of this socket's owner,
    // alive past its run.
    ++depth_;
    (*kept)(ec, n);
    --depth_;
  }

  bool skip_ = false;
  unsigned depth_ = 0;
};

}  // namespace vexlo::server
