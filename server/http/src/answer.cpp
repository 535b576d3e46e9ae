#include "vexlo/server/http/answer.h"

#include <algorithm>
#include <boost/beast/http/status.hpp>

#include "vexlo/platform/utc.h"

namespace vexlo::server {

// Written by hand, not with Beast's http::fields and serializer: Boost
// 1.81's fields take a value with CR LF as it is (a page's header would
// start fields of its own), trim values, throw past 64 KiB for one value and
// bound no head in all, and each field is an allocation of its own.
std::string HeadText(unsigned version, int status, const std::string& reason, const Headers& headers,
                     const Headers& framing, std::size_t limit) {
  if (reason.find_first_of("\r\n") != std::string::npos) return {};
  std::string text = version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  text += std::to_string(status);
  text += ' ';
  if (!reason.empty()) {
    text += reason;
  } else {
    namespace http = boost::beast::http;
    text += std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status))));
  }
  text += "\r\nServer: vexlo-serve\r\nDate: " + platform::HttpDate() + "\r\n";
  for (const Headers* list : {&headers, &framing}) {
    for (const auto& [name, value] : *list) {
      if (text.size() + name.size() + value.size() + 4 > limit) return {};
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

Answer::State Answer::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Answer::Give(HttpAnswer answer) {
  std::lock_guard lock(mutex_);
  if (answer.status == kResetContent) answer.body.clear();
  if (state_ == State::kWaiting && !answer.streamed) {
    state_ = State::kDone;
    Last().events.whole(shared_from_this(), std::move(answer));
  } else if (state_ == State::kStreaming) {
    state_ = answer.streamed ? State::kDone : State::kAborted;
    if (answer.streamed) {
      Last().events.end(shared_from_this(), std::move(answer.logNote));
    } else {
      Last().events.cut(shared_from_this(), std::move(answer.logNote));
    }
  }
}

void Answer::Head(HttpAnswer head) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kWaiting) return;
  state_ = State::kStreaming;
  noContent_ = head.status == kResetContent;
  events_.head(shared_from_this(), std::move(head));
}

void Answer::Piece(std::string bytes) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kStreaming || bytes.empty() || noContent_ || gone_) return;
  queued_ += bytes.size();
  events_.piece(shared_from_this(), std::move(bytes));
}

void Answer::End(std::string note) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kStreaming) return;
  state_ = State::kDone;
  Last().events.end(shared_from_this(), std::move(note));
}

void Answer::Cut(std::string note) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kStreaming && state_ != State::kWaiting) return;
  state_ = State::kAborted;
  Last().events.cut(shared_from_this(), std::move(note));
}

bool Answer::Claim() {
  std::lock_guard lock(mutex_);
  if (state_ != State::kWaiting) return false;
  state_ = State::kDone;
  Last();
  return true;
}

void Answer::Drop() {
  std::lock_guard lock(mutex_);
  if (state_ != State::kWaiting && state_ != State::kStreaming) return;
  state_ = State::kAborted;
  Last();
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
    queued_ -= std::min(bytes, queued_);
  }
  room_.notify_all();
}

Drained Answer::Drain(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  auto open = [&] { return !gone_ && state_ != State::kAborted; };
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
  if (state_ == State::kWaiting || state_ == State::kStreaming) owner_ = std::move(owner);
}

Answer::Final Answer::Last() {
  Final last{std::move(events_), std::move(owner_)};
  events_ = {};
  owner_.reset();
  // A page waiting for room finds the answer over (given up, or dropped).
  room_.notify_all();
  return last;
}

AnswerParts Answer::Parts() {
  AnswerParts parts;
  std::weak_ptr<Answer> self = weak_from_this();
  parts.head = [self](HttpAnswer head) {
    if (auto a = self.lock()) a->Head(std::move(head));
  };
  parts.piece = [self](std::string bytes) {
    if (auto a = self.lock()) a->Piece(std::move(bytes));
  };
  parts.end = [self](std::string note) {
    if (auto a = self.lock()) a->End(std::move(note));
  };
  parts.abort = [self](std::string note) {
    if (auto a = self.lock()) a->Cut(std::move(note));
  };
  parts.drain = [self](std::chrono::steady_clock::time_point until) {
    auto a = self.lock();
    return a ? a->Drain(until) : Drained::kClientGone;
  };
  parts.connected = [self] {
    auto a = self.lock();
    return a && a->Connected();
  };
  return parts;
}

}  // namespace vexlo::server
