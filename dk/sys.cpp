#include "dk/sys.h"

namespace dk {

void Sys::Csr::fin(int32_t c, bool allowDense) {
  cols = c;
  const int64_t r = rows();
  const int64_t nnz = static_cast<int64_t>(v.size());
  dense = allowDense && cols > 7 && r > 0 && 10 * nnz >= 6 * r * cols;
  d.clear();
  if (!dense) return;
  d.assign(static_cast<size_t>(r) * cols, 0.0);
  for (int64_t row = 0; row < r; ++row)
    for (int32_t k = rp[row]; k < rp[row + 1]; ++k) d[row * cols + ci[k]] = v[k];
}

void Sys::Csr::apply(const double* x, double* y) const {
  const int32_t r = rows();
  if (dense) {
    const double* row = d.data();
    for (int32_t n = 0; n < r; ++n, row += cols) {
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      int32_t c = 0;
      for (; c + 4 <= cols; c += 4) {
        s0 += row[c] * x[c];
        s1 += row[c + 1] * x[c + 1];
        s2 += row[c + 2] * x[c + 2];
        s3 += row[c + 3] * x[c + 3];
      }
      for (; c < cols; ++c) s0 += row[c] * x[c];
      y[n] = (s0 + s1) + (s2 + s3);
    }
    return;
  }
  const int32_t* cp = ci.data();
  const double* vp = v.data();
  for (int32_t n = 0; n < r; ++n) {
    int32_t k = rp[n];
    const int32_t end = rp[n + 1];
    double s0 = 0, s1 = 0;
    for (; k + 2 <= end; k += 2) {
      s0 += vp[k] * x[cp[k]];
      s1 += vp[k + 1] * x[cp[k + 1]];
    }
    if (k < end) s0 += vp[k] * x[cp[k]];
    y[n] = s0 + s1;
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
