// The answer to one request: given once, whole or in parts, from whichever
// thread makes it, and written by its connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "vexlo/server/http/messages.h"

namespace vexlo::server {

// The head of an answer as sent: status line in the request's version, the
// host's own fields, headers, then framing. Empty when it cannot be sent: a
// field or reason with a line break, a name with a colon, or a head past
// pages::kMaxHeadBytes. Errors: none.
std::string HeadText(unsigned version, const AnswerHead& head, const Headers& framing);

// Whether a handler's head can be sent, whatever framing the connection
// adds: HeadText's own check, for a head before it is given. A page's head
// that was kept within pages::kMaxHeadBytes with pages::kHostHeadBytes of
// room as it was set always fits. Errors: none.
bool HeadFits(const AnswerHead& head);

// Where the handler of a request puts its answer, from any thread: the whole
// of it (Give), or a stream (Head, then Piece as often as needed, then End,
// or Cut for an answer that cannot be finished, so that the client sees it
// cut). The first answer counts: whatever comes after the whole answer or
// the end is dropped, and a whole answer after a head cuts the stream (the
// client must see an answer given up, not a clean end). A 205 (Reset
// Content) goes without the body it was given, whole or in pieces.
class AnswerSink {
 public:
  // Errors: none, for each.
  virtual void Give(HttpAnswer answer) = 0;
  virtual void Head(AnswerHead head) = 0;
  virtual void Piece(std::string bytes) = 0;
  virtual void End(std::string logNote) = 0;
  virtual void Cut(std::string logNote) = 0;
  // After a piece: waits while more than the connection's bound of pieces is
  // still to be written, until until at the latest. Errors: none (the result).
  virtual Drained Drain(std::chrono::steady_clock::time_point until) = 0;
  // False once the client has gone. Errors: none.
  virtual bool Connected() const = 0;

 protected:
  ~AnswerSink() = default;
};

// The sink of one request on its connection's side: it keeps the one-answer
// rule and the stream's bound, and hands each event on to the connection,
// which writes it on its own strand (HandOn).
class Answer : public AnswerSink, public std::enable_shared_from_this<Answer> {
 public:
  // waiting: nothing given yet. streaming: the head is given, pieces may
  // follow. done: the whole answer, or the end of the streamed one, is given.
  // aborted: the streamed answer is cut, or the connection gave up on it.
  // Only waiting → streaming → done, waiting → done and
  // waiting/streaming → aborted happen; anything else given is dropped.
  enum class State { kWaiting, kStreaming, kDone, kAborted };

  // What is handed on: the whole answer, the head, a piece, the end or the cut.
  struct Bytes {
    std::string bytes;
  };
  struct Ending {
    bool cut = false;
    std::string logNote;
  };
  using Event = std::variant<HttpAnswer, AnswerHead, Bytes, Ending>;

  static constexpr std::size_t kDefaultStreamLimit = 4 * 1024 * 1024;

  // streamLimit: the bytes of streamed pieces that may wait for the client
  // before Drain holds the page back.
  explicit Answer(unsigned version, std::size_t streamLimit = kDefaultStreamLimit)
      : version_(version), streamLimit_(streamLimit) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  virtual ~Answer() = default;

  // The request's HTTP version as 10 or 11: every answer to it says so.
  unsigned version() const { return version_; }
  State state() const;

  void Give(HttpAnswer answer) override;
  void Head(AnswerHead head) override;
  void Piece(std::string bytes) override;
  void End(std::string logNote) override;
  void Cut(std::string logNote) override;
  Drained Drain(std::chrono::steady_clock::time_point until) override;
  bool Connected() const override;

  // For the connection itself: true when the answer was waiting and is now
  // the connection's to give (done); false when something was given already.
  bool Claim();
  // Keeps owner alive until the last event is handed on (the connection,
  // while a runner has its answer).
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

 protected:
  // Hands an event on to the connection, in the order given. Called with
  // the answer's lock held: it must only pass the event on (post it).
  virtual void HandOn(Event event) = 0;

 private:
  // Ends the answer in state (under mutex_): a page waiting for room wakes,
  // and the owner is returned, to be let go once the lock is.
  [[nodiscard]] std::shared_ptr<void> Over(State state);

  static constexpr int kResetContent = 205;

  const unsigned version_;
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
