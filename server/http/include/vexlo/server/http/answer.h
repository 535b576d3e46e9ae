// The answer to one request: given once, whole or in parts, from whichever
// thread makes it, and written by its connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "vexlo/server/http/messages.h"

namespace vexlo::server {

// The head of an answer as sent: status line in the request's version, the
// host's own fields, headers, then framing. Empty when it cannot be sent: a
// field or reason with a line break, a name with a colon, or a head past
// limit bytes. Errors: none.
std::string HeadText(unsigned version, int status, const std::string& reason, const Headers& headers,
                     const Headers& framing, std::size_t limit);

class Answer : public std::enable_shared_from_this<Answer> {
 public:
  // waiting: nothing given yet. streaming: the head is given, pieces may
  // follow. done: the whole answer, or the end of the streamed one, is given.
  // aborted: the streamed answer is cut, or the connection gave up on it.
  // Only waiting → streaming → done, waiting → done and
  // waiting/streaming → aborted happen; anything else given is dropped.
  enum class State { kWaiting, kStreaming, kDone, kAborted };

  // What the connection is told, in the order given; called with the
  // answer's lock held, so each must only hand the event on (post it). They
  // are let go with the last event, so what they hold lives no longer.
  struct Events {
    std::function<void(std::shared_ptr<Answer>, HttpAnswer)> whole;
    std::function<void(std::shared_ptr<Answer>, HttpAnswer)> head;
    std::function<void(std::shared_ptr<Answer>, std::string)> piece;
    std::function<void(std::shared_ptr<Answer>, std::string note)> end;
    std::function<void(std::shared_ptr<Answer>, std::string note)> cut;
  };

  // streamLimit: the bytes of streamed pieces that may wait for the client
  // before Drain holds the page back.
  Answer(unsigned version, Events events, std::size_t streamLimit = kDefaultStreamLimit)
      : version_(version), events_(std::move(events)), streamLimit_(streamLimit) {}

  static constexpr std::size_t kDefaultStreamLimit = 4 * 1024 * 1024;

  // The request's HTTP version as 10 or 11: every answer to it says so.
  unsigned version() const { return version_; }
  State state() const;

  // The whole answer. After a head it cuts the streamed answer instead (the
  // client must see an answer given up, not a clean end); a streamed marker
  // ends a streamed answer still open. A 205 (Reset Content) goes without
  // the body it was given, whole or in pieces: it tells the client there is
  // none, and it is framed as empty, not left out as for 204. Errors: none.
  void Give(HttpAnswer answer);
  void Head(HttpAnswer head);
  void Piece(std::string bytes);
  void End(std::string note);
  void Cut(std::string note);

  // For the connection itself: true when the answer was waiting and is now
  // the connection's to give (done); false when something was given already.
  bool Claim();
  // Keeps owner alive until the last event is given (the connection, while
  // a runner has its answer).
  void Keep(std::shared_ptr<void> owner);
  // For the connection: nothing more is taken (it closed, or gave an answer
  // of its own in place of a streamed one).
  void Drop();
  // For the connection: the client has gone (or its connection has ended).
  // Pieces are no longer handed on, a page waiting in Drain wakes, and the
  // other events still come, so the connection can log the answer as not
  // sent. Errors: none.
  void Gone();
  // For the connection: bytes of a piece handed on are written (or dropped).
  void Sent(std::size_t bytes);

  // For the page: waits while more than the stream limit of pieces is still
  // to be written, until until at the latest. Errors: none (the result).
  Drained Drain(std::chrono::steady_clock::time_point until);
  // False once the client has gone. Errors: none.
  bool Connected() const;

  // The parts a page streams through, bound to this answer.
  AnswerParts Parts();

 private:
  // The events and the owner, taken out for the last event (under mutex_):
  // the owner goes once that event is handed on.
  struct Final {
    Events events;
    std::shared_ptr<void> owner;
  };
  Final Last();

  static constexpr int kResetContent = 205;

  const unsigned version_;
  Events events_;
  const std::size_t streamLimit_;
  mutable std::mutex mutex_;
  std::condition_variable room_;  // queued_ fell, or the answer takes no more
  State state_ = State::kWaiting;
  bool noContent_ = false;  // a 205 head: its pieces are dropped
  bool gone_ = false;
  std::size_t queued_ = 0;  // bytes of pieces handed on and not yet written
  std::shared_ptr<void> owner_;
};

}  // namespace vexlo::server
