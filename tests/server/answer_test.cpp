// The one-answer rule of a request's answer sink, event by event, and the
// bound a streaming page waits on.
#include "vexlo/server/http/answer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/pages/pages.h"

namespace vexlo::server {
namespace {

using namespace std::chrono_literals;

// An answer that notes each event it hands on, as the connection would take it.
class Recorded final : public Answer {
 public:
  // The 11 stands for HTTP/1.1, as in HeadText below. The limit matters just to the Drain test,
  // which passes 4 so that a few bytes reach it.
  explicit Recorded(std::size_t streamLimit = kDefaultStreamLimit) : Answer(11, streamLimit) {}
  std::vector<std::string> events;

 private:
  // Turns each event into one line of text, so that a test can compare both what was handed on and
  // in which order. The last branch takes the event to be an Ending: std::get throws if it is
  // anything else.
  void HandOn(Event event) override {
    if (auto* whole = std::get_if<HttpAnswer>(&event)) {
      // The body is added with its space only when there is one, so "whole 205" proves that the
      // body was taken off. The log note is not recorded here.
      events.push_back("whole " + std::to_string(whole->status) + (whole->body.empty() ? "" : " " + whole->body));
    } else if (auto* head = std::get_if<AnswerHead>(&event)) {
      events.push_back("head " + std::to_string(head->status));
    } else if (auto* piece = std::get_if<Bytes>(&event)) {
      events.push_back("piece " + piece->bytes);
    } else {
      const auto& ending = std::get<Ending>(event);
      // The space stays when the note is empty, which is why the streamed 205 row expects "end "
      // and not "end".
      events.push_back((ending.cut ? "cut " : "end ") + ending.logNote);
    }
  }
};

// Builds a whole answer. The note matters when the answer comes after a head, since it then turns
// up as the note of the cut.
HttpAnswer Status(int status, std::string body = {}, std::string note = {}) {
  HttpAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.logNote = std::move(note);
  return a;
}

AnswerHead HeadOf(int status) {
  AnswerHead h;
  h.status = status;
  return h;
}

TEST(Answer, GivesOnceInTheOrderOfItsStates) {
  using State = Answer::State;
  // One row is a run of calls on a fresh answer, the events that must come out of it, and the
  // state it must end in. An empty list means that nothing was handed on.
  struct Case {
    const char* name;
    std::function<void(Answer&)> give;
    std::vector<std::string> seen;
    State state;
  } cases[] = {
      {"whole once",
       [](Answer& a) {
         // The first whole answer moves the state to kDone; the three calls after it leave no
         // event, not even a cut.
         a.Give(Status(200, "b"));
         a.Give(Status(500));
         a.Head(HeadOf(200));
         a.End("late");
       },
       {"whole 200 b"},
       State::kDone},
      {"streamed then ended",
       [](Answer& a) {
         a.Head(HeadOf(200));
         a.Piece("x");
         // An empty piece hands nothing on. In chunked framing a chunk of size zero would mark the
         // end of the body.
         a.Piece("");
         a.End("n");
         a.Piece("late");
         a.End("again");
         a.Give(Status(500));
       },
       {"head 200", "piece x", "end n"},
       State::kDone},
      {"a whole answer after the head cuts it",
       [](Answer& a) {
         a.Head(HeadOf(200));
         a.Piece("x");
         // The head has already gone out with 200, so the 500 can no longer be sent: its status is
         // dropped, and its note "timeout" becomes the note of the cut. The End that follows finds
         // the answer over.
         a.Give(Status(500, "", "timeout"));
         a.End("after");
       },
       {"head 200", "piece x", "cut timeout"},
       State::kAborted},
      {"a second head is dropped",
       [](Answer& a) {
         a.Head(HeadOf(200));
         // The 302 leaves no trace, and the state stays kStreaming, so the stream goes on under
         // the first head.
         a.Head(HeadOf(302));
       },
       {"head 200"},
       State::kStreaming},
      {"pieces and an end before a head are dropped",
       [](Answer& a) {
         // Neither call starts or finishes the answer: the state is still kWaiting afterwards.
         a.Piece("x");
         a.End("e");
       },
       {},
       State::kWaiting},
      {"205 whole goes without its body",
       [](Answer& a) { a.Give(Status(205, "forged")); },
       {"whole 205"},
       State::kDone},
      {"205 streamed goes without its pieces",
       [](Answer& a) {
         // The status alone decides this: the piece is swallowed, but the head and the end still
         // go out, so the stream is closed in the normal way.
         a.Head(HeadOf(205));
         a.Piece("forged");
         a.End("");
       },
       {"head 205", "end "},
       State::kDone},
      {"claimed by the connection",
       [](Answer& a) {
         // The first claim takes the answer without handing on an event and leaves it kDone; the
         // second returns false, and a page's Give then comes too late.
         EXPECT_TRUE(a.Claim());
         EXPECT_FALSE(a.Claim());
         a.Give(Status(200));
       },
       {},
       State::kDone},
      {"dropped by the connection",
       [](Answer& a) {
         a.Head(HeadOf(200));
         // Unlike Cut, Drop hands on no event, but it also leaves the state kAborted, so the later
         // piece and whole answer vanish.
         a.Drop();
         a.Piece("x");
         a.Give(Status(500));
       },
       {"head 200"},
       State::kAborted},
      {"cut before anything",
       [](Answer& a) {
         // A cut needs no head before it: it is handed on from the waiting state too, and the 200
         // after it is dropped.
         a.Cut("c");
         a.Give(Status(200));
       },
       {"cut c"},
       State::kAborted},
      {"no pieces once the client has gone, but the end still comes",
       [](Answer& a) {
         a.Head(HeadOf(200));
         // Going away is not a state of its own: Connected turns false and pieces are dropped, yet
         // End still passes and finishes the answer as kDone.
         a.Gone();
         EXPECT_FALSE(a.Connected());
         a.Piece("x");
         a.End("e");
       },
       {"head 200", "end e"},
       State::kDone},
  };
  for (const Case& c : cases) {
    auto answer = std::make_shared<Recorded>();
    EXPECT_TRUE(answer->Connected()) << c.name;
    // Given as a page's handler sees it.
    c.give(*answer);
    EXPECT_EQ(answer->events, c.seen) << c.name;
    EXPECT_EQ(answer->state(), c.state) << c.name;
  }
}

TEST(Answer, LetsGoOfItsOwnerWithTheLastEvent) {
  // Both ways to finish a streamed answer must release the owner, so the same steps run once with
  // End and once with Cut.
  for (bool cut : {false, true}) {
    auto answer = std::make_shared<Recorded>();
    auto owner = std::make_shared<int>(1);
    answer->Keep(owner);
    // One count is this test's own pointer and the other is the answer's. The head below must not
    // release it, since the stream is still open.
    EXPECT_EQ(owner.use_count(), 2);
    answer->Head(HeadOf(200));
    EXPECT_EQ(owner.use_count(), 2);
    cut ? answer->Cut("") : answer->End("");
    EXPECT_EQ(owner.use_count(), 1) << cut;
    // Kept no more once it is over.
    answer->Keep(owner);
    // A finished answer has no last event left to release an owner on, so one kept now would be
    // held for as long as the answer exists.
    EXPECT_EQ(owner.use_count(), 1) << cut;
  }
}

// A page waits while more than the bound is still to be written: until the
// connection has sent enough, the client has gone, the answer is over, or
// its time has passed.
TEST(Answer, DrainWaitsForTheBound) {
  struct Case {
    const char* name;
    std::function<void(Answer&)> meanwhile;  // on another thread, while the page waits
    Drained drained;
  } cases[] = {
      {"sent", [](Answer& a) { a.Sent(6); }, Drained::kYes},
      {"client gone", [](Answer& a) { a.Gone(); }, Drained::kClientGone},
      {"dropped by the connection", [](Answer& a) { a.Drop(); }, Drained::kClientGone},
      {"too little sent", [](Answer& a) { a.Sent(1); }, Drained::kTimedOut},
  };
  for (const Case& c : cases) {
    // A bound of 4 bytes against two pieces of 4: the first just fills it, the second goes past
    // it.
    auto answer = std::make_shared<Recorded>(4);
    answer->Head(HeadOf(200));
    answer->Piece("four");
    // Exactly 4 bytes waiting is still within the bound, so Drain says kYes even though its
    // deadline is already now.
    EXPECT_EQ(answer->Drain(std::chrono::steady_clock::now()), Drained::kYes) << c.name;
    // Now 8 bytes wait. Sent(6) leaves 2, which is within 4 and frees the page; Sent(1) leaves 7,
    // so the page waits until its time is up.
    answer->Piece("more");
    // Only the row that must time out gets a short deadline. The others get 20 s, so that a slow
    // machine does not turn their result into kTimedOut.
    auto until = std::chrono::steady_clock::now() + (c.drained == Drained::kTimedOut ? 100ms : 20s);
    // The async policy forces a thread of its own; a deferred call would not start until get(),
    // after the event it should be waiting for.
    auto waited = std::async(std::launch::async, [&] { return answer->Drain(until); });
    std::this_thread::sleep_for(10ms);
    c.meanwhile(*answer);
    EXPECT_EQ(waited.get(), c.drained) << c.name;
  }
}

TEST(HeadText, SaysTheVersionAndRefusesLineBreaks) {
  auto head = [](int status, std::string reason, Headers headers) {
    AnswerHead h;
    h.status = status;
    h.reason = std::move(reason);
    h.headers = std::move(headers);
    return h;
  };
  // An empty reason is filled in from the status. The 17 is the length of the expected line with
  // its line break, so the rest of the head is not compared.
  EXPECT_EQ(HeadText(10, head(200, "", {}), {}).substr(0, 17), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(HeadText(11, head(404, "Gone Away", {}), {}).substr(0, 24), "HTTP/1.1 404 Gone Away\r\n");
  // Sent as it is, this value would start a second header line, Set-Cookie. The refusal is an
  // empty text rather than a head with the line left out.
  EXPECT_EQ(HeadText(11, head(200, "", {{"X-A", "b\r\nSet-Cookie: c"}}), {}), "");
  EXPECT_EQ(HeadText(11, head(200, "", {{"X:A", "b"}}), {}), "");
  EXPECT_EQ(HeadText(11, head(200, "OK\r\nX: y", {}), {}), "");
  // The framing headers in the third argument are checked like the page's own, and a lone LF is
  // enough to refuse.
  EXPECT_EQ(HeadText(11, head(200, "", {}), {{"X-F", "a\nb"}}), "");
}

// A page's head kept within the bound as it is set (its reason, its lines,
// Content-Type's value, and the room for what the host adds: Content-Type's
// name, the session cookie, the status line, Server, Date, the framing) is
// sent whole however it is framed; one that leaves no room is not.
TEST(HeadText, SendsEveryHeadThePageKeptWithinItsBound) {
  AnswerHead h;
  h.reason = "Fine";
  std::string type = "text/html", charset = "utf-8";
  // What the page itself set, without the fill: 4 + 9 + 5 + 10 = 28 bytes. The "; charset="
  // between the two values is not counted, so it has to fit in kHostHeadBytes.
  std::size_t set = h.reason.size() + type.size() + charset.size() + std::string("X-Fill: \r\n").size();
  h.headers = {{"Content-Type", type + "; charset=" + charset},
               {"X-Fill", std::string(pages::kMaxHeadBytes - pages::kHostHeadBytes - set, 'v')},
               {"Set-Cookie", "VEXLOSESSION=" + std::string(32, 'F') + "; path=/; HttpOnly"}};
  EXPECT_TRUE(HeadFits(h));
  // One framing carries the largest 64-bit length, 20 digits long, and the other is chunked: the
  // kept room must do for either.
  for (const Headers& framing : {Headers{{"Content-Length", "18446744073709551615"}, {"Connection", "keep-alive"}},
                                 Headers{{"Transfer-Encoding", "chunked"}, {"Connection", "close"}}}) {
    std::string text = HeadText(10, h, framing);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), pages::kMaxHeadBytes);
  }
  // This single line with its name and line break fills kMaxHeadBytes to the last byte, leaving
  // nothing for the status line.
  h.headers = {{"X-Fill", std::string(pages::kMaxHeadBytes - std::string("X-Fill: \r\n").size(), 'v')}};
  EXPECT_FALSE(HeadFits(h));
}

}  // namespace
}  // namespace vexlo::server
