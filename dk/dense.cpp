/*
 * Holds Mat's shape setters and matrix inversion by Gauss-Jordan elimination with partial
 * pivoting; the two-argument invert builds the inverse in caller scratch and then swaps storage
 * with the input.
 */
#include "dk/dense.h"

#include <cmath>
#include <utility>

#include "dk/simd.h"

namespace dk {

Mat Mat::zeros(int32_t rows, int32_t cols) {
  Mat m;
  m.rows = rows;
  m.cols = cols;
  m.a.assign(static_cast<size_t>(rows) * cols, 0.0);
  return m;
}

void Mat::setZero(int32_t r, int32_t c) {
  rows = r;
  cols = c;
  a.assign(static_cast<size_t>(r) * c, 0.0);
}

// Unlike setZero, old values stay in retained storage, so only a caller that writes every entry
// should use it.
void Mat::setShape(int32_t r, int32_t c) {
  rows = r;
  cols = c;
  a.resize(static_cast<size_t>(r) * c);
}

bool invert(Mat& m) {
  Mat work;
  return invert(m, work);
}

bool invert(Mat& m, Mat& inv) {
  const int32_t n = m.rows;
  const int32_t s = m.cols;  // row stride of the input
  inv.setZero(n, n);
  for (int32_t k = 0; k < n; ++k) inv.at(k, k) = 1.0;

  double* a = m.a.data();
  double* e = inv.a.data();
  for (int32_t k = 0; k < n; ++k) {
    // Pivot: the largest magnitude in column k from row k down; ties keep the earlier row.
    int32_t p = k;
    // For [[0,2],[3,1]], column 0 picks row 1 (3 > 0) and swaps it up.
    double best = std::fabs(a[k * s + k]);
    for (int32_t l = k + 1; l < n; ++l) {
      double v = std::fabs(a[l * s + k]);
      if (v > best) {
        best = v;
        p = l;
      }
    }
    if (best < kPivotMin) return false;
    if (p != k) {
      for (int32_t j = 0; j < n; ++j) {
        std::swap(a[k * s + j], a[p * s + j]);
        std::swap(e[k * n + j], e[p * n + j]);
      }
    }
    const double d = 1.0 / a[k * s + k];
    simd::scale(a + k * s, d, n);
    simd::scale(e + k * n, d, n);
    // Clearing column k in the rows above as well as below leaves the identity, so e holds the
    // inverse with no back substitution.
    for (int32_t l = 0; l < n; ++l) {
      if (l == k) continue;
      const double f = a[l * s + k];
      if (f == 0.0) continue;  // nodal matrices are sparse; NaN is not skipped
      simd::addScaled(a + l * s, -f, a + k * s, n);
      simd::addScaled(e + l * n, -f, e + k * n, n);
    }
  }
  // inv now holds the reduced input, and its buffer is reused by the next call.
  std::swap(m, inv);
  return true;
}

}  // namespace dk
