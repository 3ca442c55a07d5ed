#include "dk/lowrank.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dk/simd.h"

namespace dk {

namespace {

// Chosen once when the library is loaded.
const bool kWide = simd::wide();

#if DK_HAS_WIDE
// The rank-r product is bound by its multiply-adds, so it runs eight lanes wide
// where the processor has AVX-512 (on top of what simd::wide() asks for, so that
// DK_PORTABLE selects the portable variant here too; DK_NO_AVX512 selects the
// four-lane one, so that it is tested on such processors). The products of the
// solver are too small to gain from it.
#define DK_WIDEST __attribute__((target("avx512f,avx512vl,avx2,fma")))
const bool kWidest = kWide && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                     !std::getenv("DK_NO_AVX512");

// Always inlined, so the calling convention of vector values that GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double V8 __attribute__((vector_size(64)));
struct W8 {
  typedef V8 T;
  static constexpr int32_t n = 8;
  [[gnu::always_inline]] static T load(const double* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  [[gnu::always_inline]] static void store(double* p, T v) { std::memcpy(p, &v, sizeof v); }
  [[gnu::always_inline]] static T splat(double d) { return T{} + d; }
};
#endif

// A pivot this small against the largest diagonal term 1/g marks the changed
// network as numerically singular (for one change: 1 + g p^T Z0 p near 0).
constexpr double kMinPivot = 1e-9;

// d in every lane; written as a sum so that four-lane code broadcasts it in one instruction.
template <class L>
[[gnu::always_inline]] inline typename L::T splat(double d) {
  return typename L::T{} + d;
}

// Factors m (r x r) in place as P m = L U by Gaussian elimination with partial
// pivoting: L below the diagonal (unit diagonal implied), U on and above it;
// perm[k] is the original row of row k. False when a pivot is below minPivot.
template <class L>
[[gnu::always_inline]] inline bool factor(double* a, int32_t r, int32_t* perm, double minPivot) {
  for (int32_t k = 0; k < r; ++k) perm[k] = k;
  for (int32_t k = 0; k < r; ++k) {
    int32_t p = k;
    double best = std::fabs(a[k * r + k]);
    for (int32_t l = k + 1; l < r; ++l)
      if (std::fabs(a[l * r + k]) > best) {
        best = std::fabs(a[l * r + k]);
        p = l;
      }
    if (!(best > minPivot)) return false;  // NaN fails too
    if (p != k) {
      std::swap_ranges(a + k * r, a + (k + 1) * r, a + p * r);
      std::swap(perm[k], perm[p]);
    }
    const double d = 1.0 / a[k * r + k];
    for (int32_t l = k + 1; l < r; ++l) {
      const double f = a[l * r + k] * d;
      a[l * r + k] = f;
      if (f != 0.0) simd::addScaled<L>(a + l * r + k + 1, -f, a + k * r + k + 1, r - k - 1);
    }
  }
  return true;
}

// Row k of t over columns [c, c + NV lanes): scale (t_k - sum over j in
// [j0, j1) of a(k, j) t_j), the sums running in registers.
template <int32_t NV, class L>
[[gnu::always_inline]] inline void eliminate(const double* a, double* t, int32_t cols, int32_t k, int32_t j0,
                                             int32_t j1, double scale, int32_t c) {
  typename L::T acc[NV];
  double* tk = t + static_cast<size_t>(k) * cols + c;
#pragma GCC unroll 4
  for (int32_t v = 0; v < NV; ++v) acc[v] = L::load(tk + v * L::n);
  for (int32_t j = j0; j < j1; ++j) {
    const typename L::T f = splat<L>(a[j]);
    const double* tj = t + static_cast<size_t>(j) * cols + c;
#pragma GCC unroll 4
    for (int32_t v = 0; v < NV; ++v) acc[v] -= f * L::load(tj + v * L::n);
  }
  const typename L::T sv = L::splat(scale);
#pragma GCC unroll 4
  for (int32_t v = 0; v < NV; ++v) L::store(tk + v * L::n, acc[v] * sv);
}

template <class L>
[[gnu::always_inline]] inline void eliminateRow(const double* a, double* t, int32_t cols, int32_t k, int32_t j0,
                                                int32_t j1, double scale) {
  int32_t c = 0;
  for (; c + 4 * L::n <= cols; c += 4 * L::n) eliminate<4, L>(a, t, cols, k, j0, j1, scale, c);
  switch ((cols - c) / L::n) {
    case 3: eliminate<3, L>(a, t, cols, k, j0, j1, scale, c); break;
    case 2: eliminate<2, L>(a, t, cols, k, j0, j1, scale, c); break;
    case 1: eliminate<1, L>(a, t, cols, k, j0, j1, scale, c); break;
    default: break;
  }
  c += (cols - c) / L::n * L::n;
  for (; c < cols; ++c) {
    double sum = t[static_cast<size_t>(k) * cols + c];
    for (int32_t j = j0; j < j1; ++j) sum -= a[j] * t[static_cast<size_t>(j) * cols + c];
    t[static_cast<size_t>(k) * cols + c] = sum * scale;
  }
}

// Solves L U x = t in place of t (rows already in the factor's order).
template <class L>
[[gnu::always_inline]] inline void substitute(const double* a, double* t, int32_t r, int32_t cols) {
  for (int32_t k = 1; k < r; ++k) eliminateRow<L>(a + k * r, t, cols, k, 0, k, 1.0);
  for (int32_t k = r - 1; k >= 0; --k) eliminateRow<L>(a + k * r, t, cols, k, k + 1, r, 1.0 / a[k * r + k]);
}

// Rows i0 .. i0 + R of y = y0 - U^T T over the column block [c, c + NV lanes of
// L): R x NV running sums in registers over the r terms.
template <int32_t R, int32_t NV, class L>
[[gnu::always_inline]] inline void block(const LowRank& lr, const int32_t* ks, int32_t r, int32_t i0, int32_t c,
                                         Mat& y) {
  const int32_t cols = y.cols, rows = y.rows;
  typename L::T acc[R][NV];
#pragma GCC unroll 4
  for (int32_t i = 0; i < R; ++i)
#pragma GCC unroll 4
    for (int32_t j = 0; j < NV; ++j) acc[i][j] = L::load(&lr.y0.a[static_cast<size_t>(i0 + i) * cols + c + j * L::n]);
  for (int32_t k = 0; k < r; ++k) {
    const double* tk = &lr.t.a[static_cast<size_t>(k) * cols + c];
    const double* uk = &lr.u.a[static_cast<size_t>(ks[k]) * rows + i0];
    typename L::T tv[NV];
#pragma GCC unroll 4
    for (int32_t j = 0; j < NV; ++j) tv[j] = L::load(tk + j * L::n);
#pragma GCC unroll 4
    for (int32_t i = 0; i < R; ++i) {
      const typename L::T ui = splat<L>(uk[i]);
#pragma GCC unroll 4
      for (int32_t j = 0; j < NV; ++j) acc[i][j] -= ui * tv[j];
    }
  }
#pragma GCC unroll 4
  for (int32_t i = 0; i < R; ++i)
#pragma GCC unroll 4
    for (int32_t j = 0; j < NV; ++j) L::store(&y.a[static_cast<size_t>(i0 + i) * cols + c + j * L::n], acc[i][j]);
}

template <int32_t R, class L>
[[gnu::always_inline]] inline void rowsOf(const LowRank& lr, const int32_t* ks, int32_t r, int32_t i0, Mat& y) {
  const int32_t cols = y.cols, rows = y.rows;
  int32_t c = 0;
  for (; c + 4 * L::n <= cols; c += 4 * L::n) block<R, 4, L>(lr, ks, r, i0, c, y);
  switch ((cols - c) / L::n) {
    case 3: block<R, 3, L>(lr, ks, r, i0, c, y); break;
    case 2: block<R, 2, L>(lr, ks, r, i0, c, y); break;
    case 1: block<R, 1, L>(lr, ks, r, i0, c, y); break;
    default: break;
  }
  c += (cols - c) / L::n * L::n;
  if constexpr (L::n == 8) {
    if (c + 4 <= cols) {  // eight lanes: four more columns in one four-lane block
      block<R, 1, simd::W4>(lr, ks, r, i0, c, y);
      c += 4;
    }
  }
  for (; c < cols; ++c)
    for (int32_t i = i0; i < i0 + R; ++i) {
      double sum = lr.y0.a[static_cast<size_t>(i) * cols + c];
      for (int32_t k = 0; k < r; ++k)
        sum -= lr.u.a[static_cast<size_t>(ks[k]) * rows + i] * lr.t.a[static_cast<size_t>(k) * cols + c];
      y.a[static_cast<size_t>(i) * cols + c] = sum;
    }
}

// L: the lanes of the factorization and substitution; P: those of the rank-r product.
template <class L, class P = L>
[[gnu::always_inline]] inline bool correctWith(LowRank& lr, const int32_t* ks, const double* g, int32_t r,
                                               Mat& y) {
  const int32_t n = lr.s.cols, cols = lr.v.cols, rows = lr.u.cols;
  // The scratch keeps the size reserve gave it (so that a copy of it has room
  // too): the first r x r and r x cols entries are in use.
  lr.m.rows = lr.m.cols = r;
  lr.t.rows = r;
  lr.t.cols = cols;
  double biggest = 0;
  for (int32_t a = 0; a < r; ++a) {
    for (int32_t b = 0; b < r; ++b)
      lr.m.a[static_cast<size_t>(a) * r + b] = lr.s.a[static_cast<size_t>(ks[a]) * n + ks[b]];
    lr.m.a[static_cast<size_t>(a) * r + a] += 1.0 / g[a];
    biggest = std::max(biggest, std::fabs(1.0 / g[a]));
  }
  int32_t perm[LowRank::kMaxRank];
  if (r > LowRank::kMaxRank || !factor<L>(lr.m.a.data(), r, perm, kMinPivot * biggest)) return false;
  for (int32_t a = 0; a < r; ++a)
    std::copy_n(&lr.v.a[static_cast<size_t>(ks[perm[a]]) * cols], cols, &lr.t.a[static_cast<size_t>(a) * cols]);
  substitute<L>(lr.m.a.data(), lr.t.a.data(), r, cols);
  y.setShape(rows, cols);
  int32_t i = 0;
  if constexpr (P::n == 8)  // 32 registers: four rows at a time
    for (; i + 4 <= rows; i += 4) rowsOf<4, P>(lr, ks, r, i, y);
  for (; i + 2 <= rows; i += 2) rowsOf<2, P>(lr, ks, r, i, y);
  if (i < rows) rowsOf<1, P>(lr, ks, r, i, y);
  return true;
}

#if DK_HAS_WIDE
DK_WIDE bool correctWide(LowRank& lr, const int32_t* ks, const double* g, int32_t r, Mat& y) {
  return correctWith<simd::W4>(lr, ks, g, r, y);
}
DK_WIDEST bool correctWidest(LowRank& lr, const int32_t* ks, const double* g, int32_t r, Mat& y) {
  return correctWith<simd::W4, W8>(lr, ks, g, r, y);
}
#endif
bool correctNarrow(LowRank& lr, const int32_t* ks, const double* g, int32_t r, Mat& y) {
  return correctWith<simd::W2>(lr, ks, g, r, y);
}

}  // namespace

bool LowRank::correct(const int32_t* ks, const double* g, int32_t r, Mat& y) {
  if (static_cast<size_t>(r) * static_cast<size_t>(v.cols) > t.a.size() ||
      static_cast<size_t>(r) * static_cast<size_t>(r) > m.a.size())
    return false;
#if DK_HAS_WIDE
  if (kWidest) return correctWidest(*this, ks, g, r, y);
  if (kWide) return correctWide(*this, ks, g, r, y);
#endif
  return correctNarrow(*this, ks, g, r, y);
}

void LowRank::support(std::vector<char>& keep) {
  const int32_t n = s.rows, rows = u.cols, cols = v.cols;
  const size_t w = (static_cast<size_t>(n) + 63) / 64;  // words of a set of candidates
  bits.assign((static_cast<size_t>(n) + rows + cols) * w, 0);
  uint64_t* reach = bits.data();           // per candidate b: the candidates a change of b reaches
  uint64_t* rowSet = reach + n * w;        // per row: the candidates it sees
  uint64_t* colSet = rowSet + rows * w;    // per column: the candidates its change reaches
  auto has = [](const uint64_t* set, int32_t k) { return (set[k / 64] >> (k % 64)) & 1; };
  auto put = [](uint64_t* set, int32_t k) { set[k / 64] |= uint64_t{1} << (k % 64); };
  // b reaches a when p_a^T Z0 p_b is not 0, and on through further candidates
  // (the closure): the terms of (diag(1/g) + S)^-1 that can be non-zero.
  for (int32_t b = 0; b < n; ++b) {
    put(reach + b * w, b);
    for (int32_t a = 0; a < n; ++a)
      if (s.at(a, b) != 0.0) put(reach + b * w, a);
  }
  for (int32_t k = 0; k < n; ++k)
    for (int32_t b = 0; b < n; ++b)
      if (has(reach + b * w, k))
        for (size_t x = 0; x < w; ++x) reach[b * w + x] |= reach[k * w + x];
  for (int32_t a = 0; a < n; ++a)
    for (int32_t i = 0; i < rows; ++i)
      if (u.at(a, i) != 0.0) put(rowSet + i * w, a);
  for (int32_t b = 0; b < n; ++b)
    for (int32_t j = 0; j < cols; ++j)
      if (v.at(b, j) != 0.0)
        for (size_t x = 0; x < w; ++x) colSet[j * w + x] |= reach[b * w + x];
  keep.resize(static_cast<size_t>(rows) * cols);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      bool on = y0.at(i, j) != 0.0;
      for (size_t x = 0; x < w && !on; ++x) on = (rowSet[i * w + x] & colSet[j * w + x]) != 0;
      keep[static_cast<size_t>(i) * cols + j] = on;
    }
}

void LowRank::reserve(int32_t r) {
  if (m.a.size() < static_cast<size_t>(r) * r) m.a.resize(static_cast<size_t>(r) * r);
  if (t.a.size() < static_cast<size_t>(r) * v.cols) t.a.resize(static_cast<size_t>(r) * v.cols);
}

}  // namespace dk
