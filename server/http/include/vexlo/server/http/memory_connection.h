// A client's connection over one end of a pair of streams in memory, for
// the tests and fuzzers of the HTTP side: the same connection as over TCP,
// without sockets. The other end is the client's.
#pragma once

#include <boost/beast/_experimental/test/stream.hpp>

#include "vexlo/server/http/connection.h"

namespace vexlo::server {

// Starts serving stream, as StartConnection does a socket: each step runs
// on the stream's executor, which must be a strand when the io_context has
// more than one thread. The connection has no addresses (its log lines
// name the client "-"); it ends its side with close(), which the other end
// reads as the end once it has read what came before. Errors: none (each
// failure ends the connection, logged).
void StartConnection(boost::beast::test::stream stream, const HttpLimits& limits, PageRunner& runner,
                     const SiteFiles& files, LiveCount live);

}  // namespace vexlo::server
