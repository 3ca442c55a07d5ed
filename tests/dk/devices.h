// Device functions and reference solutions shared by the engine tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

#include "dk/net.h"

namespace dkt {

// Shockley diode: saturation current 1e-12 A, emission voltage n Vt = 0.026 V.
// Above x = v / nVt = 40 (about 1 V, 235 A) the exponential continues along its
// tangent, as circuit models do to keep Newton's method from overflowing.
constexpr double kIs = 1e-12;
constexpr double kVt = 0.026;
constexpr double kXMax = 40.0;

inline double diodeI(double v) {
  const double x = v / kVt;
  return kIs * ((x <= kXMax ? std::exp(x) : std::exp(kXMax) * (x - kXMax + 1.0)) - 1.0);
}
inline double diodeG(double v) { return kIs / kVt * std::exp(std::min(v / kVt, kXMax)); }

// Device kinds of the test circuits:
//   0  diode, one port
//   1  two diodes back to back (a symmetric clamp), one port
//   2  two ports: a diode on each, port 1 also carries prm[0] * v0 (a transconductance)
//   3  linear n-port conductance: i = prm[0] * v on every port (any port count)
//   4  linear one-port conductance prm[0] that reports the slope prm[1] (a wrong Jacobian)
//   5  dead zone, one port: no current within +-prm[0], beyond it a conductance prm[1]
//      on the excess voltage
inline void devFn(const dk::Dev& d, const double* v, double* i, double* J) {
  switch (d.kind) {
    case 0:
      i[0] = diodeI(v[0]);
      J[0] = diodeG(v[0]);
      break;
    case 1:
      i[0] = diodeI(v[0]) - diodeI(-v[0]);
      J[0] = diodeG(v[0]) + diodeG(-v[0]);
      break;
    case 2: {
      const double gm = d.prm ? d.prm[0] : 0.0;
      i[0] = diodeI(v[0]);
      i[1] = diodeI(v[1]) + gm * v[0];
      J[0] = diodeG(v[0]);
      J[1] = 0;
      J[2] = gm;
      J[3] = diodeG(v[1]);
      break;
    }
    case 4:
      i[0] = d.prm[0] * v[0];
      J[0] = d.prm[1];
      break;
    case 5: {
      const double over = std::fabs(v[0]) - d.prm[0];
      i[0] = over > 0 ? std::copysign(d.prm[1] * over, v[0]) : 0.0;
      J[0] = over > 0 ? d.prm[1] : 0.0;
      break;
    }
    default:
      for (int a = 0; a < d.np; ++a) {
        i[a] = d.prm[0] * v[a];
        for (int c = 0; c < d.np; ++c) J[a * d.np + c] = a == c ? d.prm[0] : 0.0;
      }
  }
}

// The quiet range of the dead zone (kind 5): within it the current and the
// Jacobian are zero.
inline bool quietFn(const dk::Dev& d, double* lo, double* hi) {
  if (d.kind != 5) return false;
  *lo = -d.prm[0];
  *hi = d.prm[0];
  return true;
}

// Root of an increasing function f on [lo, hi] by bisection, to the last bit.
inline double bisect(const std::function<double(double)>& f, double lo, double hi) {
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    (f(mid) > 0 ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace dkt
