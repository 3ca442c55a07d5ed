// Spectral measurements for the tests of rendered and synthesised audio.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace mvtest {

// Power of x[from, from + count) at frequency f (Hz), Hann-windowed, by the Goertzel
// recursion; the result is normalised so a full-scale sine in the window gives about 0.25.
inline double tonePower(const std::vector<float> &x, double rate, double f, size_t from = 0, size_t count = 0) {
  if (count == 0 || from + count > x.size()) count = x.size() - from;
  const double k = 2.0 * std::cos(2.0 * M_PI * f / rate);
  double s1 = 0, s2 = 0, wsum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / count);
    wsum += w;
    const double s = w * x[from + i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double p = s1 * s1 + s2 * s2 - k * s1 * s2;
  return p / (wsum * wsum);
}

inline double db(double power) { return 10.0 * std::log10(power + 1e-30); }

}  // namespace mvtest
