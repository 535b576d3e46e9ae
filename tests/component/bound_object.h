// A fixture for tests that call an object bound to a simulated page: the
// object gets the page's context before each test and lets go of it after,
// and the page's references must balance.
#pragma once

#include <gtest/gtest.h>

#include "script.h"
#include "vexlo/pageobjects/sim.h"

namespace vexlo::test {

class BoundObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Variant context = Obj(page_.Context());
    ASSERT_EQ(InvokeId(o_.Get(), 0x60030000, {context}).hr, S_OK);
  }
  void TearDown() override {
    EXPECT_EQ(InvokeId(o_.Get(), 0x6003000E, {}).hr, S_OK);
    EXPECT_TRUE(page_.Balanced()) << page_.Report();
  }

  pageobjects::SimPage page_;
  ComPtr<IDispatch> o_ = NewObject();
};

}  // namespace vexlo::test
