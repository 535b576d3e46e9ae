// Sessions, the application's values and lock, and the refusal of objects.
#include "vexlo/server/page/sessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "vexlo/values/error.h"

namespace vexlo::server {
namespace {

using std::chrono::steady_clock;

// Backdates the last use so that a test can expire a session without waiting. It takes the
// session's mutex itself, so the caller must not hold it.
void Age(Session& s, std::chrono::minutes by) {
  std::lock_guard lock(s.mutex);
  s.lastUse = steady_clock::now() - by;
}

TEST(ValueTable, NamesIgnoreLetterCaseAndKeepTheLastSpelling) {
  ValueTable t;
  t.Put(u"Name", Variant::Text(u"a").Raw());
  t.Put(u"NAME", Variant::Text(u"b").Raw());
  EXPECT_EQ(t.Count(), 1u);
  EXPECT_EQ(t.Get(u"name").Raw().vt, VT_BSTR);
  EXPECT_EQ(std::u16string(platform::View(t.Get(u"nAmE").Raw().bstrVal)), u"b");
  EXPECT_EQ(t.Names(), std::vector<std::u16string>{u"NAME"});
  // A name that was never put reads as Empty instead of throwing.
  EXPECT_EQ(t.Get(u"other").Raw().vt, VT_EMPTY);
  t.Remove(u"name");
  EXPECT_EQ(t.Count(), 0u);
}

TEST(RefuseObjects, ObjectsAndArraysHoldingThemAreRefused) {
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  // The pointer stays null in every case here: the refusal goes by the type tag alone.
  object.pdispVal = nullptr;
  EXPECT_THROW(RefuseObjects(object, u"Session"), Error);
  object.vt = VT_UNKNOWN;
  EXPECT_THROW(RefuseObjects(object, u"Session"), Error);

  SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(values, nullptr);
  Variant array;
  array.Raw().vt = VT_ARRAY | VT_VARIANT;
  array.Raw().parray = values;
  EXPECT_NO_THROW(RefuseObjects(array.Raw(), u"Application"));  // two Empty values
  // Retagged in place: the element was Empty, so there is nothing to release first.
  static_cast<VARIANT*>(values->pvData)[1].vt = VT_DISPATCH;    // a null object
  EXPECT_THROW(RefuseObjects(array.Raw(), u"Application"), Error);
  static_cast<VARIANT*>(values->pvData)[1].vt = VT_EMPTY;

  EXPECT_NO_THROW(RefuseObjects(Variant::Text(u"text").Raw(), u"Session"));
  try {
    // The tag is still VT_UNKNOWN from above. The second argument is the holder's name that the
    // message starts with.
    RefuseObjects(object, u"Application");
  } catch (const Error& e) {
    EXPECT_NE(std::u16string(e.Description()).find(u"Application cannot hold an object"), std::u16string::npos);
  }
}

TEST(Sessions, TokensAreLongRandomAndDistinct) {
  Sessions sessions;
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto s = sessions.Create();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->token.size(), 32u);
    EXPECT_EQ(s->token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    seen.insert(s->token);
    EXPECT_EQ(sessions.Find(s->token), s);
  }
  // The set drops duplicates, so 50 entries from 50 rounds mean that no token came twice.
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(sessions.Find("00000000000000000000000000000000"), nullptr);
}

TEST(Sessions, OneHeldByARunningPageDoesNotExpire) {
  Sessions sessions;
  sessions.SetLimit(2);
  std::shared_ptr<Session> held = sessions.Create();
  // Only the token is kept. The returned pointer dies with this statement, which leaves the
  // session idle, while the one above stays held.
  std::string idleToken = sessions.Create()->token;
  Age(*held, std::chrono::minutes(30));
  Age(*sessions.Find(idleToken), std::chrono::minutes(30));
  // At the limit a new session purges at once: the idle one has expired,
  // the one a page holds has not.
  ASSERT_TRUE(sessions.Create());
  EXPECT_EQ(sessions.Find(idleToken), nullptr);
  EXPECT_EQ(sessions.Find(held->token), held);
}

TEST(Sessions, AtTheCapTheOldestIdleEndsAndHeldOnesStay) {
  Sessions sessions;
  sessions.SetLimit(2);
  std::shared_ptr<Session> a = sessions.Create();
  std::shared_ptr<Session> b = sessions.Create();
  EXPECT_EQ(sessions.Create(), nullptr);  // both held
  // Copied while b still points to its session, since the reset below empties b.
  std::string bToken = b->token;
  Age(*b, std::chrono::minutes(1));
  b.reset();
  std::shared_ptr<Session> c = sessions.Create();
  ASSERT_TRUE(c);
  EXPECT_EQ(sessions.Find(bToken), nullptr);
  EXPECT_EQ(sessions.Find(a->token), a);
  // Removal works on a held session too. The test's own pointer keeps the object alive, so its
  // token can still be read below.
  sessions.Remove(*a);
  EXPECT_EQ(sessions.Find(a->token), nullptr);
}

TEST(Application, OnePageAtATimeHoldsTheLockAndItsEndGivesItBack) {
  Application app;
  // Only the addresses count: each stands for one page as the lock's owner.
  int a = 0, b = 0;
  auto soon = [] { return steady_clock::now() + std::chrono::milliseconds(20); };
  ASSERT_TRUE(app.Lock(&a, soon()));
  ASSERT_TRUE(app.Lock(&a, soon()));  // again by the holder
  EXPECT_FALSE(app.Lock(&b, soon()));
  EXPECT_FALSE(app.WaitWritable(&b, soon()));
  EXPECT_TRUE(app.WaitWritable(&a, soon()));
  // Two locks less one unlock leave one, so the other page is still refused.
  app.Unlock(&a);
  EXPECT_FALSE(app.Lock(&b, soon()));  // held once more
  app.Unlock(&b);                      // not the holder's: ignored

  bool got = false;
  std::thread waiter([&] { got = app.Lock(&b, steady_clock::now() + std::chrono::seconds(30)); });
  // Either order passes: a waiter already blocked is woken, and one that comes later finds the
  // lock free.
  app.Release(&a);  // the page ended holding it
  // The join also orders the thread's write to the plain bool before the read below.
  waiter.join();
  EXPECT_TRUE(got);
  app.Values().Put(u"n", Variant::I4(1).Raw());
  EXPECT_EQ(app.Values().Count(), 1u);
  // The lock was taken on the waiter's thread and is given back on this one: it belongs to the
  // page's address, not to a thread.
  app.Release(&b);
  EXPECT_TRUE(app.Lock(&a, soon()));
}

}  // namespace
}  // namespace vexlo::server
