// Deterministic randomness for the simulated cluster: a small seeded generator
// for events that happen as time passes, and pure hash-based noise for figures
// that are a function of (seed, subject, time), so that the same seed and the
// same clock always give the same cluster.
#pragma once

#include <cmath>
#include <cstdint>

namespace tarvolin::sim {

// SplitMix64 step: a good 64-bit mixer, also used as a stateless hash.
constexpr uint64_t Mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

constexpr uint64_t Hash(uint64_t a, uint64_t b, uint64_t c = 0, uint64_t d = 0) {
  return Mix64(Mix64(Mix64(Mix64(a) ^ b) ^ c) ^ d);
}

// A uniform number in [0, 1) from a hash.
constexpr double Unit(uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

// Smooth noise in [0, 1] of a continuous time `t` (seconds): values drawn at
// every multiple of `period` and joined by a smoothstep, so that figures drift
// instead of jumping.
inline double Noise(uint64_t seed, uint64_t subject, double t, double period) {
  const double x = t / period;
  const double cell = std::floor(x);
  const double f = x - cell;
  const auto c = static_cast<uint64_t>(static_cast<int64_t>(cell));
  const double a = Unit(Hash(seed, subject, c));
  const double b = Unit(Hash(seed, subject, c + 1));
  const double s = f * f * (3 - 2 * f);
  return a + (b - a) * s;
}

// A seeded generator for draws whose order matters (the simulation ticks).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return Mix64(state_);
  }
  double Uniform() { return Unit(Next()); }
  // A whole number in [0, n); n must be positive.
  uint64_t Below(uint64_t n) { return Next() % n; }
  bool Chance(double p) { return Uniform() < p; }

 private:
  uint64_t state_;
};

}  // namespace tarvolin::sim
