// Elementary functions computed in plain double arithmetic (no libm), so the
// synthesised samples are the same bits on every machine and C library.
#pragma once
#include <cmath>
#include <cstdint>

namespace soundgen {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn10 = 2.30258509299404568402;
constexpr int kRate = 44100;

// sin(x): reduced to [-pi/2, pi/2], then a Taylor series to x^17.
inline double Sin(double x) {
  x -= kTwoPi * std::nearbyint(x / kTwoPi);
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  double x2 = x * x, term = x, sum = x;
  for (int n = 1; n <= 8; ++n) {
    term *= -x2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

inline double Cos(double x) { return Sin(x + kPi / 2); }

// exp(x) = 2^k * exp(r), |r| <= ln2/2; ldexp is exact.
inline double Exp(double x) {
  if (x < -700) return 0.0;
  if (x > 700) x = 700;
  double k = std::nearbyint(x / kLn2);
  double r = x - k * kLn2, term = 1.0, sum = 1.0;
  for (int n = 1; n <= 14; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

inline double Exp2(double x) { return Exp(x * kLn2); }

// ln(x) for x > 0: x = m * 2^e with m in [0.5, 1), then the atanh series.
inline double Log(double x) {
  if (x <= 0) return -1e300;
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0.7071067811865476) {
    m *= 2;
    --e;
  }
  double z = (m - 1) / (m + 1), z2 = z * z, term = z, sum = z;
  for (int n = 3; n <= 31; n += 2) {
    term *= z2;
    sum += term / n;
  }
  return 2 * sum + e * kLn2;
}

inline double Pow(double a, double b) { return Exp(b * Log(a)); }

// Gain of a level in decibels.
inline double DbToGain(double db) { return Exp(db * kLn10 / 20.0); }

// Frequency of a MIDI note number (69 = A4 = 440 Hz).
inline double NoteHz(double note) { return 440.0 * Exp2((note - 69.0) / 12.0); }

// Per-sample multiplier that decays by 1/e in `seconds`.
inline double DecayCoef(double seconds) { return Exp(-1.0 / (seconds * kRate)); }

// Soft saturation: a rational tanh, exact at 0, flat beyond +-3.
inline double SoftClip(double x) {
  if (x > 3) return 1;
  if (x < -3) return -1;
  double x2 = x * x;
  return x * (27 + x2) / (27 + 9 * x2);
}

}  // namespace soundgen
