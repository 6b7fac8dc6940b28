#pragma once
// The random numbers of the tests that compare a shortcut with its plain
// twin, of the benchmark songs and of the generated songs: splitmix64,
// small, fast and fully specified, so that a seed gives the same cases on
// every machine and with every standard library.

#include <cstdint>

namespace fx {

class Random {
 public:
  using result_type = std::uint32_t;

  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 32 bits at a time, as a standard random bit generator.
  result_type operator()() { return static_cast<result_type>(next() >> 32); }
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type{0}; }

  // 0 .. n-1 (n > 0); the slight bias of the modulo does not matter here.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

}  // namespace fx
