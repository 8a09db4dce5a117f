// The tool's own seeded generator (xoshiro128** with a splitmix seed), so
// every build draws the same numbers.
#pragma once
#include <cstdint>

namespace soundgen {

class Random {
 public:
  explicit Random(uint64_t seed) {
    for (auto& s : m_State) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
    }
    if ((m_State[0] | m_State[1] | m_State[2] | m_State[3]) == 0) m_State[0] = 1;
  }

  uint32_t Next() {
    uint32_t result = Rotl(m_State[1] * 5, 7) * 9;
    uint32_t t = m_State[1] << 9;
    m_State[2] ^= m_State[0];
    m_State[3] ^= m_State[1];
    m_State[1] ^= m_State[2];
    m_State[0] ^= m_State[3];
    m_State[2] ^= t;
    m_State[3] = Rotl(m_State[3], 11);
    return result;
  }

  // Uniform in [0, 1).
  double Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }
  // Uniform in [lo, hi).
  double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Uniform in [-1, 1).
  double Signed() { return Unit() * 2.0 - 1.0; }
  // Integer in [0, n).
  int Below(int n) { return static_cast<int>(Unit() * n); }

 private:
  static uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
  uint32_t m_State[4];
};

}  // namespace soundgen
