/*
 * A fresh simulated page with no calls made reports balanced references.
 */
#include "vexlo/host/sim.h"

#include <gtest/gtest.h>

namespace vexlo::host {
namespace {
TEST(SimPage, Placeholder) { SimPage page; EXPECT_TRUE(page.Balanced()); }
}  // namespace
}  // namespace vexlo::host
