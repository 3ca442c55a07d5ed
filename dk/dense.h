// Small dense matrices and their inversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dk {

// Row-major dense matrix: entry (i, j) at a[i * cols + j].
struct Mat {
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<double> a;

  double& at(int32_t i, int32_t j) { return a[static_cast<size_t>(i) * cols + j]; }
  double at(int32_t i, int32_t j) const { return a[static_cast<size_t>(i) * cols + j]; }

  // rows x cols zeros.
  static Mat zeros(int32_t rows, int32_t cols);
  // Becomes rows x cols zeros in its own storage: no allocation when it held at least
  // as many entries before.
  void setZero(int32_t rows, int32_t cols);
  // Becomes rows x cols in its own storage, for a caller that writes every entry.
  void setShape(int32_t rows, int32_t cols);
};

// Pivots smaller than this in magnitude mark a matrix as numerically singular.
inline constexpr double kPivotMin = 1e-300;

// Replaces a square matrix by its inverse (Gauss-Jordan with partial pivoting).
// Returns false when a pivot falls below kPivotMin; the matrix is then left
// partly reduced and must not be used.
bool invert(Mat& m);
// The same, with the inverse built in work (any shape; its storage is reused) and then
// exchanged with m's: no allocation once work has held an inverse of this size.
bool invert(Mat& m, Mat& work);

}  // namespace dk
