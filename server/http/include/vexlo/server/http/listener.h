// The listening socket: each accepted client becomes a connection, or past
// the connection limit gets a short 503.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <vector>

#include "vexlo/server/http/connection.h"

namespace vexlo::server {

class Listener {
 public:
  // Listens on at, accepting on io. Connections go to the contexts of
  // spread in turn (each run by a network thread of its own), or to io when
  // it is empty. Errors: throws boost::system::system_error when the
  // address cannot be bound or listened on.
  Listener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& at, const HttpLimits& limits,
           PageRunner& runner, const SiteFiles& files, std::vector<boost::asio::io_context*> spread = {});
  boost::asio::ip::tcp::endpoint Endpoint() const;
  // Accepts clients until Close, each on a strand of its own. Call once,
  // before the network runs.
  void Accept();
  // Stops accepting; callable from any thread.
  void Close();

 private:
  boost::asio::io_context& io_;
  std::vector<boost::asio::io_context*> spread_;
  std::size_t turn_ = 0;  // the context of spread_ the next connection goes to
  boost::asio::ip::tcp::acceptor acceptor_;
  const HttpLimits& limits_;
  PageRunner& runner_;
  const SiteFiles& files_;
  LiveCount live_;        // connections alive, shared with them
  LiveCount turnedAway_;  // the same of those being turned away
  bool toldFull_ = false;
};

}  // namespace vexlo::server
