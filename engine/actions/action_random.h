#pragma once
// The random numbers of the noise, ripple and spray actions: every call draws from a generator
// of its own, seeded from the clock unless the caller (a test) gives the seed, so that workers
// never share one generator.
#include <chrono>
#include <cstdint>
#include <optional>

namespace pav {

using TActionSeed = std::optional<std::uint64_t>;

class TActionRandom {
 public:
  explicit TActionRandom(TActionSeed seed)
      : fState(seed ? *seed : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {}
  // A generator of its own for one stream (a row, a column), derived from this one's seed, so
  // that streams give the same numbers whichever thread draws them.
  TActionRandom stream(std::uint64_t n) const { return TActionRandom(mix(fState ^ mix(n + 0x9E3779B97F4A7C15ull))); }
  // Uniform in 0 .. n - 1; 0 for n below 1.
  int operator()(int n) {
    if (n < 1) return 0;
    return static_cast<int>((next() >> 32) * static_cast<std::uint64_t>(n) >> 32);
  }

 private:
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // splitmix64
  std::uint64_t next() { return mix(fState += 0x9E3779B97F4A7C15ull); }
  std::uint64_t fState;
};

}  // namespace pav
