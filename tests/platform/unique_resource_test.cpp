// The resource owner: each resource given back once, whoever holds it; and
// the module owner of the POSIX side over dlopen.
#include "vexlo/platform/unique_resource.h"

#include <gtest/gtest.h>

#include <vector>

#include "vexlo/platform/posix_handles.h"

namespace vexlo::platform {
namespace {

// Each close appends its handle, so comparing the whole vector checks how often Close ran and in
// what order.
std::vector<int> gClosed;

struct CountedTraits {
  using type = int;
  // Zero means empty here, so the handles under test are non-zero and an empty owner must never
  // reach Close.
  static type Invalid() noexcept { return 0; }
  static void Close(type h) noexcept { gClosed.push_back(h); }
};
using Counted = UniqueResource<CountedTraits>;

class UniqueResourceTest : public testing::Test {
 protected:
  // gClosed outlives a test, so handles closed by one test would otherwise show up in the next.
  void SetUp() override { gClosed.clear(); }
};

TEST_F(UniqueResourceTest, ClosesOnceWhenItGoes) {
  { Counted h(7); }
  EXPECT_EQ(gClosed, std::vector<int>{7});
  { Counted empty; }
  EXPECT_EQ(gClosed, std::vector<int>{7});
}

TEST_F(UniqueResourceTest, MovesHandOnTheResource) {
  {
    Counted a(3);
    Counted b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
    EXPECT_EQ(b.get(), 3);
    Counted c(4);
    // c must close its own 4 before it takes 3. The emptied a and b add nothing at the end of the
    // scope, which leaves {4, 3}.
    c = std::move(b);
    EXPECT_EQ(gClosed, std::vector<int>{4});
    EXPECT_EQ(c.get(), 3);
  }
  EXPECT_EQ(gClosed, (std::vector<int>{4, 3}));
}

TEST_F(UniqueResourceTest, ReleaseGivesUpOwnership) {
  {
    Counted h(5);
    EXPECT_EQ(h.release(), 5);
    EXPECT_FALSE(h);
  }
  EXPECT_TRUE(gClosed.empty());
}

TEST_F(UniqueResourceTest, ResetAndPutCloseWhatIsHeld) {
  Counted h(1);
  h.reset(2);
  EXPECT_EQ(gClosed, std::vector<int>{1});
  *h.put() = 6;
  // put() has to close 2 before it gives out the address, because writing 6 there overwrites the
  // handle.
  EXPECT_EQ(gClosed, (std::vector<int>{1, 2}));
  h.reset();
  EXPECT_EQ(gClosed, (std::vector<int>{1, 2, 6}));
  EXPECT_FALSE(h);
}

TEST(UniqueModule, HoldsAModuleFromDlopen) {
  // A null name opens the main program itself, so the test needs no library file.
  UniqueModule self(::dlopen(nullptr, RTLD_NOW));
  ASSERT_TRUE(self);
  EXPECT_NE(::dlsym(self.get(), "malloc"), nullptr);
  UniqueModule moved(std::move(self));
  EXPECT_FALSE(self);  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
  EXPECT_TRUE(moved);
  moved.reset();
  EXPECT_FALSE(moved);
  EXPECT_FALSE(UniqueModule(::dlopen("no-such-module.so", RTLD_NOW)));
}

}  // namespace
}  // namespace vexlo::platform
