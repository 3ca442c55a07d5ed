// The solver's products: the column form that fin lays out for apply gives
// the products over the stored entries, whatever the shape of the matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dk/sys.h"

namespace {

// Rows x cols matrix whose entry (r, c) is stored when keep(r, c); the value
// is a fixed pseudo-random number.
template <class Keep>
dk::Sys::Csr matrix(int32_t rows, int32_t cols, Keep keep) {
  dk::Sys::Csr s;
  for (int32_t r = 0; r < rows; ++r) {
    s.rp.push_back(static_cast<int32_t>(s.v.size()));
    for (int32_t c = 0; c < cols; ++c)
      if (keep(r, c)) {
        s.ci.push_back(c);
        s.v.push_back(std::sin(1.0 + 7.0 * r + 3.0 * c));
      }
  }
  s.rp.push_back(static_cast<int32_t>(s.v.size()));
  return s;
}

// The product over the stored entries, one row after the other.
std::vector<double> reference(const dk::Sys::Csr& s, const std::vector<double>& x) {
  std::vector<double> y(s.rows());
  for (int32_t r = 0; r < s.rows(); ++r)
    for (int32_t k = s.rp[r]; k < s.rp[r + 1]; ++k) y[r] += s.v[k] * x[s.ci[k]];
  return y;
}

std::vector<double> inputs(int32_t cols) {
  std::vector<double> x(cols);
  for (int32_t c = 0; c < cols; ++c) x[c] = std::cos(0.7 * c) * (1 + c % 5);
  return x;
}

TEST(ColumnForm, ProductsEqualTheStoredEntriesTimesTheInputs) {
  struct Case {
    const char* what;
    int32_t rows, cols;
    bool (*keep)(int32_t, int32_t);
    bool dense;
  } cases[] = {
      {"two stages, as a DK system couples them", 31, 44,
       [](int32_t r, int32_t c) { return r < 22 ? c < 22 || c == 31 || (c >= 34 && c < 43) : (c >= 22 && c < 31) || c == 43; },
       false},
      {"mostly full: dense", 10, 34, [](int32_t r, int32_t c) { return (r + c) % 3 != 0; }, true},
      {"scattered entries and empty rows", 13, 20, [](int32_t r, int32_t c) { return r % 4 != 1 && (r * c) % 7 == 3; },
       false},
      {"a column spanning more than eight blocks of rows", 70, 9,
       [](int32_t r, int32_t c) { return c == 0 || (r + c) % 11 == 0; }, false},
      {"a single row", 1, 12, [](int32_t, int32_t c) { return c % 2 == 0; }, false},
      {"two patterns taking turns (rows placed side by side)", 24, 16,
       [](int32_t r, int32_t c) { return r % 2 == 0 ? c < 8 : c >= 8; }, false},
      {"taller than the column form takes", 300, 5, [](int32_t r, int32_t c) { return (r + c) % 3 == 0; }, false},
      {"nothing stored", 6, 9, [](int32_t, int32_t) { return false; }, false},
      {"one block of rows, all columns: one pass straight to the result", 3, 9,
       [](int32_t r, int32_t c) { return c % 3 == 0 || r == 1; }, false},
      {"columns with entries in blocks far apart, beside columns of each part", 44, 12,
       [](int32_t r, int32_t c) {
         return c < 5 ? r < 28 : c < 9 ? r >= 38 : c == 9 ? r % 13 == 2 : (r < 6 || r > 40) && (r + c) % 2 == 0;
       },
       false},
  };
  for (const Case& c : cases) {
    dk::Sys::Csr s = matrix(c.rows, c.cols, c.keep);
    s.fin(c.cols, true);
    ASSERT_EQ(s.dense, c.dense) << c.what;
    const std::vector<double> x = inputs(c.cols);
    const std::vector<double> want = reference(s, x);
    std::vector<double> y(c.rows + 1, -7.0);
    s.apply(x.data(), y.data());
    for (int32_t r = 0; r < c.rows; ++r) EXPECT_NEAR(y[r], want[r], 1e-13 * (1 + std::fabs(want[r]))) << c.what;
    EXPECT_EQ(y[c.rows], -7.0) << c.what << ": nothing beyond the last row is written";
  }
}

// Rows from the cut on go to a second output, whatever the cut and the
// order the form places the rows in, also when an input is not finite.
TEST(ColumnForm, RowsFromTheCutOnGoToTheSecondOutput) {
  const auto clusters = [](int32_t r, int32_t c) { return r / 10 == 1 ? c >= 5 : r % 5 == 4 ? c % 4 == 1 : c < 9; };
  const auto dense = [](int32_t r, int32_t c) { return (r + c) % 5 != 0; };
  struct Case {
    const char* what;
    int32_t rows;
    bool (*keep)(int32_t, int32_t);
  } cases[] = {{"runs of rows placed side by side", 30, clusters}, {"dense rows in order", 10, dense}};
  for (const Case& c : cases) {
    for (int32_t cut : {0, 1, 7, c.rows - 1, c.rows}) {
      for (bool finite : {true, false}) {
        dk::Sys::Csr s = matrix(c.rows, 14, c.keep);
        s.cut = cut;
        s.fin(14, true);
        std::vector<double> x = inputs(14);
        if (!finite) x[6] = std::numeric_limits<double>::infinity();
        const std::vector<double> want = reference(s, x);
        std::vector<double> y(cut + 1, -7.0), y2(c.rows - cut + 1, -7.0);
        s.apply(x.data(), y.data(), y2.data());
        for (int32_t r = 0; r < c.rows; ++r) {
          const double got = r < cut ? y[r] : y2[r - cut];
          // Dense storage multiplies every entry: the infinite input reaches every row.
          if (std::isfinite(want[r]) && (finite || !s.dense))
            EXPECT_NEAR(got, want[r], 1e-13 * (1 + std::fabs(want[r]))) << c.what << " " << r;
          else
            EXPECT_FALSE(std::isfinite(got)) << c.what << " " << r;
        }
        EXPECT_EQ(y[cut], -7.0) << c.what << " cut " << cut;
        EXPECT_EQ(y2[c.rows - cut], -7.0) << c.what << " cut " << cut;
      }
    }
  }
}

// A non-finite input reaches exactly the rows that store an entry in its
// column, as in the sum over stored entries; in dense storage every row
// multiplies every column.
TEST(ColumnForm, NonFiniteInputsReachOnlyTheRowsThatUseThem) {
  const auto keep = [](int32_t r, int32_t c) { return r < 8 ? c < 6 : c >= 6; };
  for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    dk::Sys::Csr s = matrix(16, 12, keep);
    s.fin(12, true);
    ASSERT_FALSE(s.dense);
    std::vector<double> x = inputs(12);
    x[2] = bad;
    std::vector<double> y(16);
    s.apply(x.data(), y.data());
    for (int32_t r = 0; r < 16; ++r) EXPECT_EQ(std::isfinite(y[r]), r >= 8) << "row " << r;

    dk::Sys::Csr d = matrix(4, 12, [](int32_t r, int32_t c) { return c != 2 || r == 0; });
    d.fin(12, true);
    ASSERT_TRUE(d.dense);
    std::vector<double> yd(4);
    d.apply(x.data(), yd.data());
    for (int32_t r = 0; r < 4; ++r) EXPECT_TRUE(std::isnan(yd[r]) || std::isinf(yd[r])) << "dense row " << r;
  }
}

// A refinish that takes the form over from a matrix of the same pattern
// multiplies the new values; a different pattern is laid out afresh.
TEST(ColumnForm, TakingOverAFormKeepsTheProductsRight) {
  const auto keep = [](int32_t r, int32_t c) { return (r * 3 + c) % 4 != 0; };
  dk::Sys::Csr old = matrix(9, 10, keep);
  old.fin(10, true);

  dk::Sys::Csr scaled = matrix(9, 10, keep);
  for (double& e : scaled.v) e *= -2.5;
  scaled.fin(10, true, old);

  dk::Sys::Csr other = matrix(9, 10, [](int32_t r, int32_t c) { return r == c; });
  other.fin(10, true, scaled);  // different pattern: its own form

  const std::vector<double> x = inputs(10);
  for (const dk::Sys::Csr* s : {&scaled, &other}) {
    const std::vector<double> want = reference(*s, x);
    std::vector<double> y(9);
    s->apply(x.data(), y.data());
    for (int32_t r = 0; r < 9; ++r) EXPECT_NEAR(y[r], want[r], 1e-13 * (1 + std::fabs(want[r])));
  }
}

}  // namespace

// Every height, with and without empty columns, every kind of cut: the rows
// fill one block, several, or more than one pass takes; when a processor's
// products run eight lanes wide, heights up to 48 rows may be one pass over
// all rows, padded to a multiple of eight.
TEST(ColumnForm, EveryHeightAndCutGivesTheProducts) {
  struct Pattern {
    const char* what;
    bool (*keep)(int32_t, int32_t);
  } patterns[] = {
      {"mostly full", [](int32_t r, int32_t c) { return (r + 2 * c) % 7 != 0; }},
      {"sparse, two columns empty", [](int32_t r, int32_t c) { return c != 3 && c != 11 && (r * 5 + c) % 3 == 0; }},
      {"two stages", [](int32_t r, int32_t c) { return r % 16 < 9 ? c < 8 : c >= 6; }},
  };
  for (const Pattern& p : patterns) {
    for (int32_t rows : {1, 4, 5, 8, 9, 12, 13, 17, 31, 40, 47, 48, 49, 64}) {
      for (int32_t cut : {-1, 0, 1, rows / 2 + 1, rows - 1}) {
        dk::Sys::Csr s = matrix(rows, 14, p.keep);
        s.cut = cut;
        s.fin(14, true);
        const std::vector<double> x = inputs(14);
        const std::vector<double> want = reference(s, x);
        const int32_t first = cut < 0 ? rows : std::min(cut, rows);
        std::vector<double> y(first + 1, -7.0), y2(rows - first + 1, -7.0);
        s.apply(x.data(), y.data(), y2.data());
        for (int32_t r = 0; r < rows; ++r)
          EXPECT_NEAR(r < first ? y[r] : y2[r - first], want[r], 1e-13 * (1 + std::fabs(want[r])))
              << p.what << ", " << rows << " rows, cut " << cut << ", row " << r;
        EXPECT_EQ(y[first], -7.0) << p.what << ", " << rows << " rows, cut " << cut;
        EXPECT_EQ(y2[rows - first], -7.0) << p.what << ", " << rows << " rows, cut " << cut;
      }
    }
  }
}

// New values of the same pattern, or of fewer positions (the others then
// multiply as zeros), refilled into a finished form in its own storage, one
// matrix or two stacked ones with the second from the cut on, as the solver
// refills its forms after a knob moves.
TEST(ColumnForm, RefilledValuesAreMultiplied) {
  const auto keep = [](int32_t r, int32_t c) { return r < 31 ? (r + c) % 4 != 1 : c % 3 != 2; };
  const auto fewer = [](int32_t r, int32_t c) { return (r + c) % 4 != 1 && (r + c) % 4 != 2 && c % 3 != 2; };
  for (int32_t rows : {10, 40, 60}) {
    const int32_t cut = rows * 3 / 4;
    dk::Sys::Csr s = matrix(rows, 20, keep);
    s.cut = cut;
    s.fin(20, true);
    const double* storage = s.pv.data();
    const std::vector<double> x = inputs(20);
    auto check = [&](const dk::Sys::Csr& from, const char* what) {
      const std::vector<double> want = reference(from, x);
      std::vector<double> y(cut), y2(rows - cut);
      s.apply(x.data(), y.data(), y2.data());
      for (int32_t r = 0; r < rows; ++r)
        EXPECT_NEAR(r < cut ? y[r] : y2[r - cut], want[r], 1e-13 * (1 + std::fabs(want[r])))
            << what << ", " << rows << " rows, row " << r;
      EXPECT_EQ(s.pv.data(), storage) << what << ": the form keeps its storage";
    };

    dk::Sys::Csr scaled = matrix(rows, 20, keep);
    for (double& e : scaled.v) e = -3.0 * e + 0.25;
    scaled.cols = 20;
    ASSERT_TRUE(s.refill(scaled));
    check(scaled, "same pattern");

    dk::Sys::Csr sub = matrix(rows, 20, [&](int32_t r, int32_t c) { return keep(r, c) && fewer(r, c); });
    sub.cols = 20;
    ASSERT_TRUE(s.refill(sub));
    check(sub, "fewer positions");

    // The same values as two stacked matrices: rows above the cut, then the rest.
    dk::Sys::Csr top = matrix(cut, 20, keep);
    dk::Sys::Csr bottom = matrix(rows - cut, 20, [&](int32_t r, int32_t c) { return keep(r + cut, c); });
    for (double& e : top.v) e *= 0.5;
    for (double& e : bottom.v) e *= -2.0;
    top.cols = bottom.cols = 20;
    ASSERT_TRUE(s.refill(top, bottom));
    dk::Sys::Csr both = top;
    both.rp.pop_back();
    for (size_t r = 0; r + 1 < bottom.rp.size(); ++r) both.rp.push_back(static_cast<int32_t>(top.v.size()) + bottom.rp[r]);
    both.rp.push_back(static_cast<int32_t>(top.v.size() + bottom.v.size()));
    both.ci.insert(both.ci.end(), bottom.ci.begin(), bottom.ci.end());
    both.v.insert(both.v.end(), bottom.v.begin(), bottom.v.end());
    check(both, "two stacked matrices");
  }
}

// A non-finite input reaches exactly the rows that store an entry in its
// column, whatever the height and the form fin lays out, with the input in
// the first columns, in the middle or among the last ones (which a pass
// over whole rounds of four columns leaves to its end).
TEST(ColumnForm, NonFiniteInputsInAnyColumnAndHeight) {
  const auto keep = [](int32_t r, int32_t c) { return (r * 5 + c) % 3 == 0 || c == 13; };
  for (int32_t rows : {1, 4, 8, 9, 16, 17, 24, 31, 40, 48}) {
    for (int32_t bad : {0, 5, 12, 13}) {
      for (double value : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        dk::Sys::Csr s = matrix(rows, 14, keep);
        s.cut = rows / 2;
        s.fin(14, true);
        ASSERT_FALSE(s.dense);
        std::vector<double> x = inputs(14);
        x[bad] = value;
        const std::vector<double> want = reference(s, x);
        const int32_t first = rows / 2;
        std::vector<double> y(first + 1, -7.0), y2(rows - first + 1, -7.0);
        s.apply(x.data(), y.data(), y2.data());
        for (int32_t r = 0; r < rows; ++r) {
          const double got = r < first ? y[r] : y2[r - first];
          if (keep(r, bad))
            EXPECT_FALSE(std::isfinite(got)) << rows << " rows, column " << bad << ", row " << r;
          else
            EXPECT_NEAR(got, want[r], 1e-13 * (1 + std::fabs(want[r]))) << rows << " rows, column " << bad << ", row " << r;
        }
        EXPECT_EQ(y[first], -7.0) << rows << " rows, column " << bad;
        EXPECT_EQ(y2[rows - first], -7.0) << rows << " rows, column " << bad;
      }
    }
  }
}
