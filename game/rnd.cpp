#include "game/rnd.h"

// SplitMix64: one add and a few mixes a value; every 64-bit state is visited once per period.
float Rnd::Next() {
  constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ULL;
  constexpr std::uint64_t kMix1 = 0xBF58476D1CE4E5B9ULL;
  constexpr std::uint64_t kMix2 = 0x94D049BB133111EBULL;
  constexpr int kFractionBits = 24; // a float holds 24 significant bits exactly
  constexpr float kUnit = 1.0f / static_cast<float>(1U << kFractionBits);

  state_ += kGamma;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * kMix1;
  z = (z ^ (z >> 27)) * kMix2;
  z ^= z >> 31;
  return static_cast<float>(z >> (64 - kFractionBits)) * kUnit;
}
