// The serve generator: the game's own pseudo-random source.
//
// It starts from the same fixed state in every run and is never reseeded, so every run of the
// program serves in the same order, on every compiler and platform: the arithmetic is plain
// 64-bit integer work and the conversion to [0, 1) is exact in single precision.
#pragma once

#include <cstdint>

class Rnd {
public:
  // The next value r, 0 <= r < 1, on a grid of 2^-24 so that it is exact as a float.
  float Next();

private:
  static constexpr std::uint64_t kStartState = 0x426F70706C65ULL;
  std::uint64_t state_ = kStartState;
};
