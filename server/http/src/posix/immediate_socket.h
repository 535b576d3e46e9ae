// A connection's socket. Here the reactor itself tries each operation at
// once before it waits: the plain socket (on Windows, a socket that finishes
// what completes at once without the completion port).
#pragma once

#include <boost/asio.hpp>
#include <utility>

namespace vexlo::server {

class ImmediateSocket : public boost::asio::ip::tcp::socket {
 public:
  explicit ImmediateSocket(boost::asio::ip::tcp::socket&& socket) : boost::asio::ip::tcp::socket(std::move(socket)) {}
};

}  // namespace vexlo::server
