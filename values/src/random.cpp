#include "vexlo/values/random.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vexlo/platform/entropy.h"
#include "vexlo/values/error.h"

namespace vexlo {

namespace {

// Entropy fetched ahead, per thread, so that one draw costs three bytes of
// the buffer. Plain data: no destructor runs at thread exit.
constexpr std::size_t kPoolBytes = 512;
constexpr std::size_t kDrawBytes = 3;  // 24 bits, exact in a float

struct Pool {
  unsigned char bytes[kPoolBytes];
  std::size_t used = kPoolBytes;  // empty until the first draw
};

thread_local Pool gPool;
thread_local RandomSource* gCurrent = nullptr;

void Refill(Pool& p) {
  if (!platform::FillEntropy(p.bytes, sizeof p.bytes)) throw Error::OfStatus(E_FAIL, std::u16string{});
  p.used = 0;
}

class SystemRandom final : public RandomSource {
 public:
  float Rnd() override {
    if (gPool.used + kDrawBytes > kPoolBytes) Refill(gPool);
    const unsigned char* b = gPool.bytes + gPool.used;
    gPool.used += kDrawBytes;
    std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16;
    return static_cast<float>(bits) / 16777216.0f;  // 2^24: 0 <= r < 1
  }

  void Randomize() override {
    Refill(gPool);
    std::uint64_t ticks = platform::ClockTicks();
    for (std::size_t i = 0; i < sizeof ticks; ++i) gPool.bytes[i] ^= static_cast<unsigned char>(ticks >> (8 * i));
  }
};

SystemRandom gSystemRandom;

}  // namespace

RandomSource& DefaultRandom() noexcept { return gSystemRandom; }

RandomSource& CurrentRandom() noexcept { return gCurrent != nullptr ? *gCurrent : gSystemRandom; }

ScopedRandom::ScopedRandom(RandomSource& source) noexcept : previous_(gCurrent) { gCurrent = &source; }

ScopedRandom::~ScopedRandom() { gCurrent = previous_; }

}  // namespace vexlo
