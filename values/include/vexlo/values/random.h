// The random generator behind Rnd and Randomize.
#pragma once

namespace vexlo {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // The next number r, 0 <= r < 1, single precision.
  virtual float Rnd() = 0;
  // Reseeds the sequence.
  virtual void Randomize() = 0;
};

// The generator in use on this thread: the default one (below) unless a
// ScopedRandom replaces it.
RandomSource& CurrentRandom() noexcept;

// The default generator: draws from the operating system's cryptographic
// source (buffered, so a draw costs little), 24 random bits scaled into
// [0, 1). Randomize discards buffered bits and mixes a clock reading into
// fresh entropy. Codes made from it cannot be reproduced from the time they
// were made. A failing system source raises the host status E_FAIL.
RandomSource& DefaultRandom() noexcept;

// Replaces the current generator of this thread for its lifetime (tests).
class ScopedRandom {
 public:
  explicit ScopedRandom(RandomSource& source) noexcept;
  ~ScopedRandom();
  ScopedRandom(const ScopedRandom&) = delete;
  ScopedRandom& operator=(const ScopedRandom&) = delete;

 private:
  RandomSource* previous_;
};

}  // namespace vexlo
