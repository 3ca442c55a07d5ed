#include "dk/sys.h"

#include <algorithm>

#include "dk/simd.h"

// Vector values only pass between always-inlined helpers, so the calling
// convention GCC warns about never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dk {

namespace {

// Widest packed row: the gathered inputs of a bundle live in a scratch of this
// many values on the stack.
constexpr int32_t kGather = 256;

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

[[gnu::always_inline]] inline double hsum(simd::V4 s) { return (s[0] + s[1]) + (s[2] + s[3]); }

// Products of four packed rows of width w (a multiple of 4) with the packed
// inputs xc; row j of the four starts at a + j w. Each row keeps four partial
// sums (positions mod 4).
[[gnu::always_inline]] inline void rows4(const double* a, int32_t w, const double* xc, double* out) {
  using simd::load4;
  simd::V4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
  for (int32_t c = 0; c < w; c += 4) {
    const simd::V4 xv = load4(xc + c);
    s0 += load4(a + c) * xv;
    s1 += load4(a + w + c) * xv;
    s2 += load4(a + 2 * w + c) * xv;
    s3 += load4(a + 3 * w + c) * xv;
  }
  // The four sums at once, each ((s[0] + s[1]) + (s[2] + s[3])).
  typedef int64_t I4 __attribute__((vector_size(32)));
  const simd::V4 t01 = __builtin_shuffle(s0, s1, I4{0, 4, 2, 6}) + __builtin_shuffle(s0, s1, I4{1, 5, 3, 7});
  const simd::V4 t23 = __builtin_shuffle(s2, s3, I4{0, 4, 2, 6}) + __builtin_shuffle(s2, s3, I4{1, 5, 3, 7});
  simd::store4(out, __builtin_shuffle(t01, t23, I4{0, 1, 4, 5}) + __builtin_shuffle(t01, t23, I4{2, 3, 6, 7}));
}

[[gnu::always_inline]] inline double row1(const double* a, int32_t w, const double* xc) {
  simd::V4 s = {0, 0, 0, 0};
  for (int32_t c = 0; c < w; c += 4) s += simd::load4(a + c) * simd::load4(xc + c);
  return hsum(s);
}

// Column list of row r: the stored columns, or every column when dense.
bool sameColumns(const Sys::Csr& s, int32_t a, int32_t b) {
  if (s.dense) return true;
  const int32_t n = s.rp[a + 1] - s.rp[a];
  if (s.rp[b + 1] - s.rp[b] != n) return false;
  return std::equal(s.ci.begin() + s.rp[a], s.ci.begin() + s.rp[a] + n, s.ci.begin() + s.rp[b]);
}

// Lays out the packed form read by apply: rows with identical column lists
// form a bundle; a bundle's inputs are gathered once (as runs of consecutive
// columns) into a contiguous scratch, zero-padded to a multiple of 4, and its
// rows are stored side by side with the same padding, so that every product
// is a plain vector loop over stored entries only.
void pack(Sys::Csr& s) {
  s.pv.clear();
  s.px.clear();
  const int32_t r = s.rows();
  std::vector<bool> done(static_cast<size_t>(r), false);
  for (int32_t r0 = 0; r0 < r; ++r0) {
    if (done[r0]) continue;
    std::vector<int32_t> members;
    for (int32_t q = r0; q < r; ++q)
      if (!done[q] && sameColumns(s, r0, q)) {
        members.push_back(q);
        done[q] = true;
      }
    const int32_t len = s.dense ? s.cols : s.rp[r0 + 1] - s.rp[r0];
    const int32_t w = (len + 3) / 4 * 4;
    if (w > kGather) {
      // Too wide for the scratch: apply falls back to the row loops.
      s.pv.clear();
      s.px.clear();
      return;
    }
    std::vector<std::pair<int32_t, int32_t>> runs;  // (first column, count)
    for (int32_t k = 0; k < len; ++k) {
      const int32_t col = s.dense ? k : s.ci[s.rp[r0] + k];
      if (!runs.empty() && runs.back().first + runs.back().second == col) ++runs.back().second;
      else runs.emplace_back(col, 1);
    }
    s.px.push_back(static_cast<int32_t>(members.size()));
    s.px.push_back(w);
    s.px.push_back(static_cast<int32_t>(runs.size()));
    s.px.insert(s.px.end(), members.begin(), members.end());
    for (auto [c0, n] : runs) {
      s.px.push_back(c0);
      s.px.push_back(n);
    }
    for (int32_t q : members) {
      const size_t at = s.pv.size();
      if (s.dense) s.pv.insert(s.pv.end(), s.d.begin() + static_cast<size_t>(q) * s.cols,
                               s.d.begin() + static_cast<size_t>(q + 1) * s.cols);
      else s.pv.insert(s.pv.end(), s.v.begin() + s.rp[q], s.v.begin() + s.rp[q + 1]);
      s.pv.resize(at + w, 0.0);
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
  if (px.empty()) {
    // Not packed (not finished by fin, or too wide): row by row.
    if (dense) {
      const double* row = d.data();
      for (int32_t n = 0; n < r; ++n, row += cols) y[n] = simd::dot(row, x, cols);
    } else {
      for (int32_t n = 0; n < r; ++n) y[n] = sparseRow(ci.data(), v.data(), rp[n], rp[n + 1], x);
    }
    return;
  }
  alignas(32) double xc[kGather];
  const int32_t* h = px.data();
  const int32_t* const hEnd = h + px.size();
  const double* a = pv.data();
  while (h < hEnd) {
    const int32_t nr = h[0], w = h[1], nRuns = h[2];
    const int32_t* members = h + 3;
    const int32_t* run = members + nr;
    h = run + 2 * nRuns;
    int32_t k = 0;
    for (; run < h; run += 2) {
      const double* src = x + run[0];
      const int32_t n = run[1];
      int32_t t = 0;
      for (; t + 4 <= n; t += 4) simd::store4(xc + k + t, simd::load4(src + t));
      for (; t < n; ++t) xc[k + t] = src[t];
      k += n;
    }
    for (; k < w; ++k) xc[k] = 0.0;
    int32_t j = 0;
    for (; j + 4 <= nr; j += 4, a += 4 * w) {
      double out[4];
      rows4(a, w, xc, out);
      y[members[j]] = out[0];
      y[members[j + 1]] = out[1];
      y[members[j + 2]] = out[2];
      y[members[j + 3]] = out[3];
    }
    for (; j < nr; ++j, a += w) y[members[j]] = row1(a, w, xc);
  }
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
