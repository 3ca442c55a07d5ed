#include "dk/sys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One-row CSR whose first `stored` columns hold 1..stored.
dk::Sys::Csr oneRow(int32_t stored) {
  dk::Sys::Csr s;
  s.rp = {0, stored};
  for (int32_t k = 0; k < stored; ++k) {
    s.ci.push_back(k);
    s.v.push_back(k + 1.0);
  }
  return s;
}

TEST(Csr, DenseStorageOnlyWhenAllowedWideAndMostlyFull) {
  struct Case {
    int32_t cols, stored;
    bool allow, dense;
  } cases[] = {
      {8, 5, true, true},    // 50 >= 48
      {8, 4, true, false},   // 40 < 48
      {7, 7, true, false},   // 7 columns is not more than 7
      {8, 8, false, false},  // not allowed
      {20, 12, true, true},  // exactly 60 %
      {20, 11, true, false},
  };
  for (const Case& c : cases) {
    dk::Sys::Csr s = oneRow(c.stored);
    s.fin(c.cols, c.allow);
    EXPECT_EQ(s.cols, c.cols);
    EXPECT_EQ(s.dense, c.dense) << c.cols << " cols, " << c.stored << " stored";
    EXPECT_EQ(s.d.size(), c.dense ? static_cast<size_t>(c.cols) : 0u);
    EXPECT_EQ(s.v.size(), static_cast<size_t>(c.stored));  // sparse arrays stay filled
  }
  dk::Sys::Csr empty;
  empty.rp = {0};
  empty.fin(9, true);
  EXPECT_FALSE(empty.dense);
}

// A system whose matrices have zeros, a NaN and an empty row, laid out by finish.
dk::Sys sample() {
  dk::Sys s;
  s.nx = 2;
  s.nu = 1;
  s.np = 2;
  s.no = 1;
  auto mat = [](int32_t r, int32_t c, std::vector<double> v) {
    dk::Mat m;
    m.rows = r;
    m.cols = c;
    m.a = std::move(v);
    return m;
  };
  s.A = mat(2, 2, {1, 0, 0, 0});  // state row 1 of A is empty
  s.B = mat(2, 1, {2, 0});
  s.C = mat(2, 2, {0, 3, 0, 0});
  s.D = mat(2, 2, {4, 5, 0, 0});
  s.E = mat(2, 1, {6, std::numeric_limits<double>::quiet_NaN()});
  s.F = mat(2, 2, {7, 8, 9, 10});
  s.G = mat(1, 2, {0, 0});
  s.H = mat(1, 1, {11});
  s.K = mat(1, 2, {0, 12});
  s.finish();
  return s;
}

TEST(SysFinish, BlocksAreConcatenatedAndZerosDropped) {
  dk::Sys s = sample();
  EXPECT_EQ(s.cABC.rp, (std::vector<int32_t>{0, 3, 3}));  // row 1 has no entries
  EXPECT_EQ(s.cABC.ci, (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(s.cABC.v, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(s.cABC.cols, 5);
  EXPECT_EQ(s.cDE.rp, (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(s.cDE.ci, (std::vector<int32_t>{0, 1, 2, 2}));
  EXPECT_TRUE(std::isnan(s.cDE.v[3]));  // NaN is not zero: stored
  EXPECT_EQ(s.cF.v, (std::vector<double>{7, 8, 9, 10}));
  EXPECT_EQ(s.cGHK.ci, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(s.Ft.a, (std::vector<double>{7, 9, 8, 10}));
  for (const dk::Sys::Csr* c : {&s.cDE, &s.cF, &s.cABC, &s.cGHK}) EXPECT_FALSE(c->dense);
}

TEST(SysFinish, ApplyWritesOneValuePerRowAndZeroForEmptyRows) {
  dk::Sys s = sample();
  const double x[5] = {1, 10, 100, 1000, 10000};  // [x | u | i]
  double y[3] = {-1, -1, -7};
  s.cABC.apply(x, y);
  EXPECT_EQ(y[0], 1 + 2 * 100 + 3 * 10000);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[2], -7.0);  // untouched beyond the last row

  dk::Sys none;
  none.finish();
  EXPECT_EQ(none.cGHK.rp, (std::vector<int32_t>{0}));
  double guard = 5;
  none.cGHK.apply(x, &guard);
  EXPECT_EQ(guard, 5.0);
}

// Dense and sparse storage compute the same product (up to summation order).
TEST(Csr, DenseAndSparseAgree) {
  const int32_t rows = 5, cols = 11;
  dk::Sys::Csr s;
  for (int32_t r = 0; r < rows; ++r) {
    s.rp.push_back(static_cast<int32_t>(s.v.size()));
    for (int32_t c = 0; c < cols; ++c)
      if ((r + c) % 5 != 0) {
        s.ci.push_back(c);
        s.v.push_back(std::sin(1.0 + r * cols + c));
      }
  }
  s.rp.push_back(static_cast<int32_t>(s.v.size()));
  std::vector<double> x(cols);
  for (int32_t c = 0; c < cols; ++c) x[c] = std::cos(0.3 * c);

  dk::Sys::Csr d = s;
  s.fin(cols, false);
  d.fin(cols, true);
  ASSERT_FALSE(s.dense);
  ASSERT_TRUE(d.dense);
  double ys[rows], yd[rows];
  s.apply(x.data(), ys);
  d.apply(x.data(), yd);
  for (int32_t r = 0; r < rows; ++r) EXPECT_NEAR(ys[r], yd[r], 1e-14);
}

}  // namespace
