// One client's connection: it reads a request, hands it on (an answer of
// its own, a static file, or a page for the runner), writes the answer, and
// reads the next one while the client keeps the connection.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vexlo/server/http/page_runner.h"
#include "vexlo/server/http/router.h"

namespace vexlo::server {

struct HttpLimits {
  std::size_t maxBody = 4 * 1024 * 1024;  // larger bodies get 413
  // No complete request, or no piece of an answer taken, this long: dropped.
  std::chrono::milliseconds readTimeout{20000};
  std::size_t maxConnections = 1024;  // more get 503
  std::uint32_t headerLimit = 32 * 1024;
  // Bytes a streaming page may have waiting for its client before its next
  // Response.Write or Flush waits for the client to take them.
  std::size_t streamQueue = Answer::kDefaultStreamLimit;
};

// Connections alive, counted by the listener and by each connection, whose
// threads differ.
using LiveCount = std::shared_ptr<std::atomic<std::size_t>>;

// Starts serving socket, whose executor is the connection's own strand:
// each step of it runs there, whatever thread the network runs on. live
// counts the connections alive (one more until this one ends). Errors: none
// (each failure ends the connection, logged).
void StartConnection(boost::asio::ip::tcp::socket socket, const HttpLimits& limits, PageRunner& runner,
                     const SiteFiles& files, LiveCount live);

}  // namespace vexlo::server
