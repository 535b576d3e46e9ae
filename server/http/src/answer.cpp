/*
 * Builds the text of an answer's head and keeps the state of one answer, shared by the handler
 * that gives it and the connection that sends it. An answer goes from kWaiting straight to its
 * end, or through kStreaming by Head, Piece and then End or Cut; a call that does not fit the
 * state changes nothing. Events go to HandOn with mutex_ held, so they leave in order. Sent and
 * Gone report back and wake a wait in Drain.
 */
#include "vexlo/server/http/answer.h"

#include <algorithm>
#include <boost/beast/http/status.hpp>
#include <cstdint>

#include "vexlo/pages/pages.h"
#include "vexlo/platform/utc.h"

namespace vexlo::server {

std::string HeadText(unsigned version, const AnswerHead& head, const Headers& framing) {
  const std::string& reason = head.reason;
  // An empty result means the head cannot be sent: a line break in the reason, a name or a value
  // would start a line of its own.
  if (reason.find_first_of("\r\n") != std::string::npos) return {};
  std::string text = version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  text += std::to_string(head.status);
  text += ' ';
  if (!reason.empty()) {
    text += reason;
  } else {
    namespace http = boost::beast::http;
    text += std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(head.status))));
  }
  text += "\r\nServer: vexlo-serve\r\nDate: " + platform::HttpDate() + "\r\n";
  for (const Headers* list : {&head.headers, &framing}) {
    for (const auto& [name, value] : *list) {
      // The 4 counts ": " and the closing CRLF.
      if (text.size() + name.size() + value.size() + 4 > pages::kMaxHeadBytes) return {};
      if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
        return {};
      }
      text += name;
      text += ": ";
      text += value;
      text += "\r\n";
    }
  }
  text += "\r\n";
  return text;
}

bool HeadFits(const AnswerHead& head) {
  // The longest framing the connection adds to a head.
  static const Headers longest = {{"Content-Length", std::to_string(UINT64_MAX)}, {"Connection", "keep-alive"}};
  // These two fields add 38 and 24 bytes; both versions' status lines are equally long, so 11
  // stands for 10 too.
  return !HeadText(11, head, longest).empty();
}

Answer::State Answer::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Call with mutex_ held. Callers declare their owner before the lock, so it is let go after
// unlocking: the last reference may destroy what holds this answer.
std::shared_ptr<void> Answer::Over(State state) {
  state_ = state;
  room_.notify_all();
  return std::move(owner_);
}

void Answer::Give(HttpAnswer answer) {
  std::shared_ptr<void> owner;
  std::lock_guard lock(mutex_);
  if (state_ == State::kWaiting) {
    if (answer.status == kResetContent) answer.body.clear();
    owner = Over(State::kDone);
    HandOn(std::move(answer));
  } else if (state_ == State::kStreaming) {
    // The head is handed on already, so a whole answer cannot replace it: only its log note is
    // kept.
    owner = Over(State::kAborted);
    HandOn(Ending{true, std::move(answer.logNote)});
  }
}

void Answer::Head(AnswerHead head) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kWaiting) return;
  state_ = State::kStreaming;
  noContent_ = head.status == kResetContent;
  HandOn(std::move(head));
}

void Answer::Piece(std::string bytes) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kStreaming || bytes.empty() || noContent_ || gone_) return;
  queued_ += bytes.size();
  HandOn(Bytes{std::move(bytes)});
}

void Answer::End(std::string logNote) {
  std::shared_ptr<void> owner;
  std::lock_guard lock(mutex_);
  if (state_ != State::kStreaming) return;
  owner = Over(State::kDone);
  HandOn(Ending{false, std::move(logNote)});
}

void Answer::Cut(std::string logNote) {
  std::shared_ptr<void> owner;
  std::lock_guard lock(mutex_);
  if (state_ != State::kStreaming && state_ != State::kWaiting) return;
  owner = Over(State::kAborted);
  HandOn(Ending{true, std::move(logNote)});
}

bool Answer::Claim() {
  std::shared_ptr<void> owner;
  std::lock_guard lock(mutex_);
  if (state_ != State::kWaiting) return false;
  owner = Over(State::kDone);
  return true;
}

// Unlike Cut, hands on no event.
void Answer::Drop() {
  std::shared_ptr<void> owner;
  std::lock_guard lock(mutex_);
  if (state_ != State::kWaiting && state_ != State::kStreaming) return;
  owner = Over(State::kAborted);
}

void Answer::Gone() {
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  room_.notify_all();
}

void Answer::Sent(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    // Clamped, as an unsigned count would wrap below zero.
    queued_ -= std::min(bytes, queued_);
  }
  room_.notify_all();
}

Drained Answer::Drain(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  auto open = [&] { return !gone_ && state_ != State::kAborted; };
  // A queue exactly at the limit counts as drained, even when until has passed.
  room_.wait_until(lock, until, [&] { return !open() || queued_ <= streamLimit_; });
  if (!open()) return Drained::kClientGone;
  return queued_ <= streamLimit_ ? Drained::kYes : Drained::kTimedOut;
}

bool Answer::Connected() const {
  std::lock_guard lock(mutex_);
  return !gone_;
}

void Answer::Keep(std::shared_ptr<void> owner) {
  std::lock_guard lock(mutex_);
  // An answer already over never reaches Over again, so it would not let the owner go.
  if (state_ == State::kWaiting || state_ == State::kStreaming) owner_ = std::move(owner);
}

}  // namespace vexlo::server
