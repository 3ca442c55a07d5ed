#include "mv/parts.h"

#include <cmath>

namespace mv {

double taperFraction(const Setting& s) {
  const double x = s.volume;
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (s.taper == 2) return x;
  // Exponential law through the mid-rotation fraction m at x = 0.5:
  // base ((1 - m) / m)^2, so 0.15 gives 289/9 and 0.10 gives 81.
  const double b = s.taper == 1 ? 81.0 : 32.111111111111114;
  return (std::pow(b, x) - 1) / (b - 1);
}

}  // namespace mv
