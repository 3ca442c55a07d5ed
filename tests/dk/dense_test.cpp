/*
 * Checks dk::invert, which inverts a square dk::Mat in place and returns false for a singular one.
 * Known inverses are compared entry by entry, singular inputs must be rejected, and a 40-node
 * tridiagonal matrix times its inverse must give the identity.
 */
#include "dk/dense.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Builds an n-by-n matrix from the listed entries; nothing here checks that the list holds n*n of
// them.
dk::Mat make(int32_t n, std::initializer_list<double> v) {
  dk::Mat m;
  m.rows = n;
  m.cols = n;
  m.a = v;
  return m;
}

TEST(Invert, KnownInverses) {
  struct Case {
    const char* what;
    dk::Mat in;
    dk::Mat out;
  } cases[] = {
      {"row exchange", make(2, {0, 2, 3, 0}), make(2, {0, 1.0 / 3, 0.5, 0})},
      {"tiny but regular", make(1, {1e-299}), make(1, {1e299})},
      {"diagonal", make(3, {2, 0, 0, 0, 4, 0, 0, 0, -8}), make(3, {0.5, 0, 0, 0, 0.25, 0, 0, 0, -0.125})},
      {"no rows", make(0, {}), make(0, {})},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(dk::invert(c.in)) << c.what;
    EXPECT_EQ(c.in.rows, c.out.rows);
    EXPECT_EQ(c.in.cols, c.out.cols);
    ASSERT_EQ(c.in.a.size(), c.out.a.size());
    // The tolerance scales with the expected entry, so every expected zero must come out exactly
    // zero.
    for (size_t k = 0; k < c.out.a.size(); ++k)
      EXPECT_NEAR(c.in.a[k], c.out.a[k], 1e-15 * std::fabs(c.out.a[k])) << c.what << " entry " << k;
  }
}

TEST(Invert, SingularMatricesAreRejected) {
  struct Case {
    const char* what;
    dk::Mat in;
  } cases[] = {
      {"dependent rows", make(2, {1, 2, 2, 4})},
      {"tie keeps first row, second pivot 0", make(2, {1, 1, 1, 1})},
      {"pivot below threshold", make(1, {1e-301})},
      {"zero column", make(3, {1, 0, 2, 3, 0, 1, 4, 0, 5})},
  };
  // Since 1e-299 inverts and 1e-301 is rejected, the pivot threshold lies between those two
  // values.
  for (Case& c : cases) EXPECT_FALSE(dk::invert(c.in)) << c.what;
}

// A nodal-like matrix (diagonally dominant, sparse, unsymmetric through a
// controlled source) times its inverse is the identity.
TEST(Invert, ProductWithOriginalIsIdentity) {
  const int32_t n = 40;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> g(1e-6, 1e-2);
  dk::Mat m = dk::Mat::zeros(n, n);
  // Each k adds a conductance c between nodes k and k+1, so every row sums to zero and the matrix
  // stays singular until node 0 is tied to ground below.
  for (int32_t k = 0; k + 1 < n; ++k) {
    double c = g(rng);
    m.at(k, k) += c;
    m.at(k + 1, k + 1) += c;
    m.at(k, k + 1) -= c;
    m.at(k + 1, k) -= c;
  }
  m.at(0, 0) += 1e-3;
  m.at(n - 1, 5) += 0.02;  // controlled source
  dk::Mat z = m;
  ASSERT_TRUE(dk::invert(z));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double s = 0;
      for (int32_t k = 0; k < n; ++k) s += m.at(i, k) * z.at(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9) << i << "," << j;
    }
}

}  // namespace
