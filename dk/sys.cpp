#include "dk/sys.h"

#include <algorithm>

#include "dk/simd.h"

// Vector values only pass between always-inlined helpers, so the calling
// convention GCC warns about never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dk {

namespace {

// Most rows of a packed product: its sums are collected in a stack scratch of
// this many values.
constexpr int32_t kMaxRows = 256;
// Row blocks of four that one pass over a column group keeps in registers.
constexpr int32_t kPassBlocks = 8;

// Sum over the stored entries of one row, two partial sums (even and odd positions).
[[gnu::always_inline]] inline double sparseRow(const int32_t* ci, const double* v, int32_t k, int32_t end,
                                               const double* x) {
  double s0 = 0, s1 = 0;
  for (; k + 2 <= end; k += 2) {
    s0 += v[k] * x[ci[k]];
    s1 += v[k + 1] * x[ci[k + 1]];
  }
  if (k < end) s0 += v[k] * x[ci[k]];
  return s0 + s1;
}

// True when x[0 .. n) holds no infinity and no NaN, so that 0 x is 0 for every entry.
[[gnu::always_inline]] inline bool allFinite(const double* x, int32_t n) {
  const simd::V4 zero = {0, 0, 0, 0};
  simd::V4 t = zero;
  int32_t c = 0;
  for (; c + 4 <= n; c += 4) t += simd::load4(x + c) * zero;
  double u = (t[0] + t[1]) + (t[2] + t[3]);
  for (; c < n; ++c) u += x[c] * 0.0;
  return u == 0.0;
}

// One pass over a column group: the rows of NB blocks of four collect, column
// after column, coefficient times input in NB vector registers, which are then
// added to the sums y4 of those rows. Returns the coefficients that follow.
template <int32_t NB>
[[gnu::always_inline]] inline const double* columnPass(const double* a, const int32_t* col, int32_t ncols,
                                                       const double* x, double* y4) {
  simd::V4 acc[NB];
#pragma GCC unroll 8
  for (int32_t b = 0; b < NB; ++b) acc[b] = simd::V4{0, 0, 0, 0};
#pragma GCC unroll 4
  for (int32_t j = 0; j < ncols; ++j, a += 4 * NB) {
    const double xc = x[col[j]];
    const simd::V4 xb = {xc, xc, xc, xc};
#pragma GCC unroll 8
    for (int32_t b = 0; b < NB; ++b) acc[b] += simd::load4(a + 4 * b) * xb;
  }
#pragma GCC unroll 8
  for (int32_t b = 0; b < NB; ++b) simd::store4(y4 + 4 * b, simd::load4(y4 + 4 * b) + acc[b]);
  return a;
}

// Lays out the column form read by apply. Each column with stored entries
// (every column when dense) spans a range of row blocks of four, from its
// first to its last stored row; columns with the same range form a group, cut
// into passes of at most kPassBlocks blocks. A pass stores, column by column,
// the coefficients of its blocks' rows, zeros where nothing is stored; px holds
// per pass: first block, block count, column count, then the columns.
void pack(Sys::Csr& s) {
  s.pv.clear();
  s.px.clear();
  const int32_t r = s.rows();
  if (r == 0 || r > kMaxRows) return;  // nothing to multiply, or too tall: apply uses the row loops

  std::vector<double> full(static_cast<size_t>(r) * s.cols, 0.0);
  std::vector<int32_t> lo(s.cols, -1), hi(s.cols, -1);  // first and last stored row of each column
  auto mark = [&](int32_t row, int32_t col, double value) {
    full[static_cast<size_t>(row) * s.cols + col] = value;
    if (lo[col] < 0) lo[col] = row;
    hi[col] = row;
  };
  for (int32_t row = 0; row < r; ++row) {
    if (s.dense) {
      for (int32_t col = 0; col < s.cols; ++col) mark(row, col, s.d[static_cast<size_t>(row) * s.cols + col]);
    } else {
      for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) mark(row, s.ci[k], s.v[k]);
    }
  }

  std::vector<bool> done(s.cols, false);
  for (int32_t c0 = 0; c0 < s.cols; ++c0) {
    if (done[c0] || lo[c0] < 0) continue;
    const int32_t b0 = lo[c0] / 4, b1 = hi[c0] / 4;
    std::vector<int32_t> group;
    for (int32_t col = c0; col < s.cols; ++col)
      if (!done[col] && lo[col] >= 0 && lo[col] / 4 == b0 && hi[col] / 4 == b1) {
        group.push_back(col);
        done[col] = true;
      }
    for (int32_t first = b0; first <= b1; first += kPassBlocks) {
      const int32_t nb = std::min(kPassBlocks, b1 - first + 1);
      s.px.push_back(first);
      s.px.push_back(nb);
      s.px.push_back(static_cast<int32_t>(group.size()));
      s.px.insert(s.px.end(), group.begin(), group.end());
      for (int32_t col : group)
        for (int32_t row = 4 * first; row < 4 * (first + nb); ++row)
          s.pv.push_back(row < r ? full[static_cast<size_t>(row) * s.cols + col] : 0.0);
    }
  }
}

}  // namespace

void Sys::Csr::fin(int32_t c, bool allowDense) {
  cols = c;
  const int64_t r = rows();
  const int64_t nnz = static_cast<int64_t>(v.size());
  dense = allowDense && cols > 7 && r > 0 && 10 * nnz >= 6 * r * cols;
  d.clear();
  if (dense) {
    d.assign(static_cast<size_t>(r) * cols, 0.0);
    for (int64_t row = 0; row < r; ++row)
      for (int32_t k = rp[row]; k < rp[row + 1]; ++k) d[row * cols + ci[k]] = v[k];
  }
  pack(*this);
}

DK_HOT void Sys::Csr::apply(const double* x, double* y) const {
  const int32_t r = rows();
  // The column form also multiplies the zeros inside a column's range; with a
  // non-finite input that would spread NaN to rows that do not use it, so
  // such inputs take the row loops over the stored entries.
  if (px.empty() || (!dense && !allFinite(x, cols))) {
    if (dense) {
      const double* row = d.data();
      for (int32_t n = 0; n < r; ++n, row += cols) y[n] = simd::dot(row, x, cols);
    } else {
      for (int32_t n = 0; n < r; ++n) y[n] = sparseRow(ci.data(), v.data(), rp[n], rp[n + 1], x);
    }
    return;
  }
  alignas(32) double y4[kMaxRows + 4];
  for (int32_t k = 0; k < r; k += 4) simd::store4(y4 + k, simd::V4{0, 0, 0, 0});
  const int32_t* h = px.data();
  const int32_t* const hEnd = h + px.size();
  const double* a = pv.data();
  while (h < hEnd) {
    const int32_t b0 = h[0], nb = h[1], ncols = h[2];
    const int32_t* col = h + 3;
    h = col + ncols;
    double* out = y4 + 4 * b0;
    switch (nb) {
      case 1: a = columnPass<1>(a, col, ncols, x, out); break;
      case 2: a = columnPass<2>(a, col, ncols, x, out); break;
      case 3: a = columnPass<3>(a, col, ncols, x, out); break;
      case 4: a = columnPass<4>(a, col, ncols, x, out); break;
      case 5: a = columnPass<5>(a, col, ncols, x, out); break;
      case 6: a = columnPass<6>(a, col, ncols, x, out); break;
      case 7: a = columnPass<7>(a, col, ncols, x, out); break;
      default: a = columnPass<8>(a, col, ncols, x, out); break;
    }
  }
  simd::copy(y, y4, r);
}

namespace {

// Appends one block of a row (the non-zero entries of row r of m) at column offset off.
void appendRow(Sys::Csr& s, const Mat& m, int32_t r, int32_t off) {
  for (int32_t j = 0; j < m.cols; ++j) {
    const double e = m.at(r, j);
    if (e == 0.0) continue;  // exact zeros only; NaN is kept
    s.ci.push_back(off + j);
    s.v.push_back(e);
  }
}

void clear(Sys::Csr& s) {
  s.rp.clear();
  s.ci.clear();
  s.v.clear();
  s.cols = 0;
  s.dense = false;
  s.d.clear();
  s.pv.clear();
  s.px.clear();
}

// Builds rows of [m0 | m1 | m2] (blocks may be null); every block has `rows` rows.
void build(Sys::Csr& s, int32_t rows, const Mat* m0, const Mat* m1, const Mat* m2) {
  clear(s);
  for (int32_t r = 0; r < rows; ++r) {
    s.rp.push_back(static_cast<int32_t>(s.v.size()));
    int32_t off = 0;
    for (const Mat* m : {m0, m1, m2}) {
      if (!m) continue;
      appendRow(s, *m, r, off);
      off += m->cols;
    }
  }
  s.rp.push_back(static_cast<int32_t>(s.v.size()));
}

}  // namespace

void Sys::finish() {
  Ft = Mat::zeros(F.cols, F.rows);
  for (int32_t i = 0; i < F.rows; ++i)
    for (int32_t j = 0; j < F.cols; ++j) Ft.at(j, i) = F.at(i, j);

  build(cDE, np, &D, &E, nullptr);
  build(cF, np, &F, nullptr, nullptr);
  build(cABC, nx, &A, &B, &C);
  build(cGHK, no, &G, &H, &K);
  cDE.fin(nx + nu, false);
  cF.fin(np, false);
  cABC.fin(nx + nu + np, false);
  cGHK.fin(nx + nu + np, false);
}

}  // namespace dk

#pragma GCC diagnostic pop
