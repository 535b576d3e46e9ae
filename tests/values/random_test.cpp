/*
 * Checks that ScopedRandom swaps the generator CurrentRandom returns for the calling thread and
 * puts the previous one back at scope end, and that the default generator's draws have the right
 * range, grain and spread. ChosenDraws stands in as a generator with known output.
 */
#include "vexlo/values/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <set>
#include <thread>
#include <vector>

namespace vexlo::test {
namespace {

// Yields the draws it was given, in order, and counts reseedings.
class ChosenDraws final : public RandomSource {
 public:
  explicit ChosenDraws(std::vector<float> draws) : draws_(std::move(draws)) {}
  // at() throws once the list is used up, so an unexpected extra draw fails the test.
  float Rnd() override { return draws_.at(next_++); }
  void Randomize() override { ++reseeds; }
  int reseeds = 0;

 private:
  std::vector<float> draws_;
  std::size_t next_ = 0;
};

TEST(RandomTest, ScopedRandomReplacesTheGeneratorOfThisThread) {
  EXPECT_EQ(&CurrentRandom(), &DefaultRandom());
  ChosenDraws outer({0.5f, 0.25f});
  {
    ScopedRandom scope(outer);
    EXPECT_EQ(&CurrentRandom(), &outer);
    CurrentRandom().Randomize();
    EXPECT_EQ(CurrentRandom().Rnd(), 0.5f);
    ChosenDraws inner({0.75f});
    {
      ScopedRandom nested(inner);
      EXPECT_EQ(CurrentRandom().Rnd(), 0.75f);
      // Another thread keeps the default generator.
      const RandomSource* seenThere = nullptr;
      std::thread([&] { seenThere = &CurrentRandom(); }).join();
      EXPECT_EQ(seenThere, &DefaultRandom());
    }
    // The second draw of outer comes next, so the nested draw took nothing from it.
    EXPECT_EQ(CurrentRandom().Rnd(), 0.25f);
  }
  EXPECT_EQ(outer.reseeds, 1);
  EXPECT_EQ(&CurrentRandom(), &DefaultRandom());
}

TEST(RandomTest, DefaultDrawsAreUniformTwentyFourBitFractions) {
  RandomSource& random = DefaultRandom();
  constexpr int kDraws = 20000;
  std::set<float> distinct;
  double sum = 0;
  int low = 0;
  for (int i = 0; i < kDraws; ++i) {
    if (i == kDraws / 2) random.Randomize();
    float r = random.Rnd();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    // Multiplying by 2^24 is exact in a float, so the floor comparison needs no tolerance.
    float scaled = r * 16777216.0f;
    ASSERT_EQ(scaled, std::floor(scaled)) << r;  // a multiple of 2^-24
    distinct.insert(r);
    sum += r;
    if (r < 0.5f) ++low;
  }
  // Loose bounds: many standard deviations wide, so the test does not flake.
  EXPECT_GT(distinct.size(), static_cast<std::size_t>(kDraws * 0.95));
  // The mean of 20000 uniform draws deviates by about 0.002, so 0.02 is roughly ten deviations.
  EXPECT_NEAR(sum / kDraws, 0.5, 0.02);
  EXPECT_NEAR(low, kDraws / 2, kDraws / 20);
}

}  // namespace
}  // namespace vexlo::test
