// The one-answer rule of a request's Answer, event by event.
#include "vexlo/server/http/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo::server {
namespace {

struct Seen {
  std::vector<std::string> events;
  std::shared_ptr<Answer> Make() {
    Answer::Events e;
    e.whole = [this](std::shared_ptr<Answer>, HttpAnswer a) { events.push_back("whole " + std::to_string(a.status)); };
    e.head = [this](std::shared_ptr<Answer>, HttpAnswer a) { events.push_back("head " + std::to_string(a.status)); };
    e.piece = [this](std::shared_ptr<Answer>, std::string b) { events.push_back("piece " + b); };
    e.end = [this](std::shared_ptr<Answer>, std::string n) { events.push_back("end " + n); };
    e.cut = [this](std::shared_ptr<Answer>, std::string n) { events.push_back("cut " + n); };
    return std::make_shared<Answer>(11, std::move(e));
  }
};

HttpAnswer Status(int status, bool streamed = false, std::string note = {}) {
  HttpAnswer a;
  a.status = status;
  a.streamed = streamed;
  a.logNote = std::move(note);
  return a;
}

TEST(Answer, GivesOnceInTheOrderOfItsStates) {
  using State = Answer::State;
  struct Case {
    const char* name;
    std::function<void(Answer&)> give;
    std::vector<std::string> seen;
    State state;
  } cases[] = {
      {"whole once",
       [](Answer& a) {
         a.Give(Status(200));
         a.Give(Status(500));
       },
       {"whole 200"},
       State::kDone},
      {"streamed then ended",
       [](Answer& a) {
         a.Head(Status(200));
         a.Piece("x");
         a.Piece("");
         a.End("n");
         a.Piece("late");
         a.Give(Status(0, true));
       },
       {"head 200", "piece x", "end n"},
       State::kDone},
      {"a whole answer after the head cuts it",
       [](Answer& a) {
         a.Head(Status(200));
         a.Piece("x");
         a.Give(Status(500, false, "timeout"));
         a.End("after");
       },
       {"head 200", "piece x", "cut timeout"},
       State::kAborted},
      {"a streamed marker ends an open stream",
       [](Answer& a) {
         a.Head(Status(200));
         a.Give(Status(0, true, "m"));
       },
       {"head 200", "end m"},
       State::kDone},
      {"a second head is dropped",
       [](Answer& a) {
         a.Head(Status(200));
         a.Head(Status(302));
       },
       {"head 200"},
       State::kStreaming},
      {"pieces before a head are dropped",
       [](Answer& a) {
         a.Piece("x");
         a.End("e");
       },
       {},
       State::kWaiting},
      {"claimed by the connection",
       [](Answer& a) {
         EXPECT_TRUE(a.Claim());
         EXPECT_FALSE(a.Claim());
         a.Give(Status(200));
       },
       {},
       State::kDone},
      {"dropped by the connection",
       [](Answer& a) {
         a.Head(Status(200));
         a.Drop();
         a.Piece("x");
         a.Give(Status(500));
       },
       {"head 200"},
       State::kAborted},
      {"cut before anything",
       [](Answer& a) {
         a.Cut("c");
         a.Give(Status(200));
       },
       {"cut c"},
       State::kAborted},
  };
  for (const Case& c : cases) {
    Seen seen;
    auto answer = seen.Make();
    c.give(*answer);
    EXPECT_EQ(seen.events, c.seen) << c.name;
    EXPECT_EQ(answer->state(), c.state) << c.name;
  }
}

TEST(Answer, LetsGoOfItsOwnerWithTheLastEvent) {
  Seen seen;
  auto answer = seen.Make();
  auto owner = std::make_shared<int>(1);
  answer->Keep(owner);
  EXPECT_EQ(owner.use_count(), 2);
  answer->Head(Status(200));
  EXPECT_EQ(owner.use_count(), 2);
  answer->End("");
  EXPECT_EQ(owner.use_count(), 1);
}

TEST(Answer, PartsReachTheAnswer) {
  Seen seen;
  auto answer = seen.Make();
  AnswerParts parts = answer->Parts();
  parts.head(Status(200));
  parts.piece("a");
  parts.abort("gone");
  EXPECT_EQ(seen.events, (std::vector<std::string>{"head 200", "piece a", "cut gone"}));
}

TEST(HeadText, SaysTheVersionAndRefusesLineBreaks) {
  EXPECT_EQ(HeadText(10, 200, "", {}, {}, 1000).substr(0, 17), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(HeadText(11, 404, "Gone Away", {}, {}, 1000).substr(0, 24), "HTTP/1.1 404 Gone Away\r\n");
  EXPECT_EQ(HeadText(11, 200, "", {{"X-A", "b\r\nSet-Cookie: c"}}, {}, 1000), "");
  EXPECT_EQ(HeadText(11, 200, "", {{"X:A", "b"}}, {}, 1000), "");
  EXPECT_EQ(HeadText(11, 200, "OK\r\nX: y", {}, {}, 1000), "");
  EXPECT_EQ(HeadText(11, 200, "", {{"X-A", std::string(2000, 'v')}}, {}, 1000), "");
}

}  // namespace
}  // namespace vexlo::server
