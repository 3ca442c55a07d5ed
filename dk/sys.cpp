#include "dk/sys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dk/simd.h"

namespace dk {

bool simd::wide() {
#if DK_HAS_WIDE
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && !std::getenv("DK_PORTABLE");
#else
  return false;
#endif
}

bool simd::widest() {
#if DK_HAS_WIDE
  return wide() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         !std::getenv("DK_NO_AVX512");
#else
  return false;
#endif
}

namespace {

// Chosen once when the library is loaded.
const bool kWide = simd::wide();
const bool kWidest = simd::widest();

// Two interleaved vector sums of L lanes each, then the rest.
template <class L>
[[gnu::always_inline]] inline double dotLanes(const double* a, const double* b, int32_t n) {
  typename L::T s0 = L::splat(0.0), s1 = L::splat(0.0);
  int32_t k = 0;
  for (; k + 2 * L::n <= n; k += 2 * L::n) {
    s0 += L::load(a + k) * L::load(b + k);
    s1 += L::load(a + k + L::n) * L::load(b + k + L::n);
  }
  s0 += s1;
  double t = 0;
  for (int32_t j = 0; j < L::n; ++j) t += s0[j];
  for (; k < n; ++k) t += a[k] * b[k];
  return t;
}

#if DK_HAS_WIDE
DK_WIDE double dotWide(const double* a, const double* b, int32_t n) { return dotLanes<simd::W4>(a, b, n); }
#endif
double dotNarrow(const double* a, const double* b, int32_t n) { return dotLanes<simd::W2>(a, b, n); }

}  // namespace

double simd::dotLong(const double* a, const double* b, int32_t n) {
#if DK_HAS_WIDE
  if (kWide) return dotWide(a, b, n);
#endif
  return dotNarrow(a, b, n);
}

namespace {

// Most rows of a packed product: its sums are collected in a stack scratch of
// this many values.
constexpr int32_t kMaxRows = 256;
// Row blocks of four that one pass over a column group keeps in registers.
constexpr int32_t kPassBlocks = 8;
// Costs that lay out the column form, in instructions: a pass's set-up and
// finish, and a column's place in one more pass (its input and index); a
// block of a column in a pass costs one.
constexpr int64_t kPassCost = 48;
constexpr int64_t kSegCost = 3;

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
template <class L>
[[gnu::always_inline]] inline bool allFinite(const double* x, int32_t n) {
  const typename L::T zero = L::splat(0.0);
  typename L::T t = zero;
  int32_t c = 0;
#pragma GCC unroll 4
  for (; c + L::n <= n; c += L::n) t += L::load(x + c) * zero;
  double u = 0;
  for (int32_t k = 0; k < L::n; ++k) u += t[k];
  for (; c < n; ++c) u += x[c] * 0.0;
  return u == 0.0;
}

// The products row by row over the stored entries (every entry when dense).
// Rows from cut on to y2 (row n at y2[n - cut]).
void rowProducts(const Sys::Csr& s, const double* x, double* y, double* y2, int32_t cut) {
  const int32_t r = s.rows();
  for (int32_t n = 0; n < r; ++n) {
    double* to = n < cut ? y + n : y2 + (n - cut);
    if (s.dense) *to = simd::dot(s.d.data() + static_cast<size_t>(n) * s.cols, x, s.cols);
    else *to = sparseRow(s.ci.data(), s.v.data(), s.rp[n], s.rp[n + 1], x);
  }
}

// The first output's rows: those below cut, or all.
[[gnu::always_inline]] inline int32_t firstRows(const Sys::Csr& s) {
  return s.cut >= 0 ? std::min(s.cut, s.rows()) : s.rows();
}

// A block of four rows' partial sums: one four-lane vector in DK_WIDE code,
// two two-lane vectors in code for any x86-64.
struct Wide {
  using W = simd::W4;
  using T = simd::V4;
  static constexpr int32_t kSets = 4;  // registers for accumulators: 16
  [[gnu::always_inline]] static T zero() { return T{0, 0, 0, 0}; }
  [[gnu::always_inline]] static void madd(T& acc, const double* a, double x) {
    acc += simd::load4(a) * T{x, x, x, x};
  }
  [[gnu::always_inline]] static void addTo(double* y, const T& s) { simd::store4(y, simd::load4(y) + s); }
  [[gnu::always_inline]] static void clear(double* y) { simd::store4(y, zero()); }
  // The first n (1 to 4) sums to y.
  [[gnu::always_inline]] static void put(double* y, const T& s, int32_t n) {
    if (n == 4) {
      simd::store4(y, s);
      return;
    }
    for (int32_t k = 0; k < n; ++k) y[k] = s[k];
  }
};
struct Narrow {
  using W = simd::W2;  // lane layout of the finiteness check
  struct T {
    simd::V2 lo, hi;
    T& operator+=(const T& o) {
      lo += o.lo;
      hi += o.hi;
      return *this;
    }
  };
  static constexpr int32_t kSets = 2;  // registers for accumulators: 16 halves
  [[gnu::always_inline]] static T zero() { return T{{0, 0}, {0, 0}}; }
  [[gnu::always_inline]] static void madd(T& acc, const double* a, double x) {
    const simd::V2 xb = {x, x};
    acc.lo += simd::load2(a) * xb;
    acc.hi += simd::load2(a + 2) * xb;
  }
  [[gnu::always_inline]] static void addTo(double* y, const T& s) {
    simd::store2(y, simd::load2(y) + s.lo);
    simd::store2(y + 2, simd::load2(y + 2) + s.hi);
  }
  [[gnu::always_inline]] static void clear(double* y) {
    simd::store2(y, simd::V2{0, 0});
    simd::store2(y + 2, simd::V2{0, 0});
  }
  [[gnu::always_inline]] static void put(double* y, const T& s, int32_t n) {
    if (n >= 2) simd::store2(y, s.lo);
    else y[0] = s.lo[0];
    if (n == 4) simd::store2(y + 2, s.hi);
    else if (n == 3) y[2] = s.hi[0];
  }
};

// One pass over a column group: the rows of NB blocks of four collect, column
// after column, coefficient times input in vector registers, which are then
// added to the sums y4 of those rows, or (Direct: the only pass, over rows in
// order) stored to the first `rows` of them. S interleaved sets of
// accumulators (columns j mod S) keep the chains of dependent additions short
// while they fit the registers. Returns the coefficients that follow.
template <int32_t NB, class L, bool Direct = false>
[[gnu::always_inline]] inline const double* columnPass(const double* a, const int32_t* col, int32_t ncols,
                                                       const double* x, double* y4, int32_t rows = 0) {
  constexpr int32_t S = NB * 4 <= 3 * L::kSets ? 4 : NB * 2 <= 3 * L::kSets ? 2 : 1;
  typename L::T acc[S][NB];
#pragma GCC unroll 8
  for (int32_t t = 0; t < S; ++t)
#pragma GCC unroll 8
    for (int32_t b = 0; b < NB; ++b) acc[t][b] = L::zero();
  int32_t j = 0;
#pragma GCC unroll 2
  for (; j + S <= ncols; j += S) {
#pragma GCC unroll 4
    for (int32_t t = 0; t < S; ++t, a += 4 * NB) {
      const double xc = x[col[j + t]];
#pragma GCC unroll 8
      for (int32_t b = 0; b < NB; ++b) L::madd(acc[t][b], a + 4 * b, xc);
    }
  }
  for (; j < ncols; ++j, a += 4 * NB) {
    const double xc = x[col[j]];
#pragma GCC unroll 8
    for (int32_t b = 0; b < NB; ++b) L::madd(acc[0][b], a + 4 * b, xc);
  }
#pragma GCC unroll 8
  for (int32_t b = 0; b < NB; ++b) {
    typename L::T sum = acc[0][b];
#pragma GCC unroll 4
    for (int32_t t = 1; t < S; ++t) sum += acc[t][b];
    if constexpr (Direct) {
      if (4 * b < rows) L::put(y4 + 4 * b, sum, std::min(4, rows - 4 * b));
    } else {
      L::addTo(y4 + 4 * b, sum);
    }
  }
  return a;
}

// The products of a column form that is one pass over the rows in order
// (direct > 0): its sums go straight to y.
template <class L>
[[gnu::always_inline]] inline void directProducts(const Sys::Csr& s, const double* x, double* y) {
  const int32_t r = s.rows();
  if (!s.dense && !allFinite<typename L::W>(x, s.cols)) {
    rowProducts(s, x, y, y, r);
    return;
  }
  const int32_t* col = s.px.data() + 4;
  const int32_t ncols = s.px[3];
  switch (s.direct) {
    case 1: columnPass<1, L, true>(s.pv.data(), col, ncols, x, y, r); return;
    case 2: columnPass<2, L, true>(s.pv.data(), col, ncols, x, y, r); return;
    default: columnPass<3, L, true>(s.pv.data(), col, ncols, x, y, r); return;
  }
}

// dst[j] = src[j] for j < n (short runs): vectors of W's lanes, then two
// and one value without a loop.
template <class W>
[[gnu::always_inline]] inline void copyRun(double* dst, const double* src, int32_t n) {
  int32_t j = 0;
#pragma GCC unroll 2
  for (; j + W::n <= n; j += W::n) W::store(dst + j, W::load(src + j));
  if (W::n > 2 && j + 2 <= n) {
    simd::store2(dst + j, simd::load2(src + j));
    j += 2;
  }
  if (j < n) dst[j] = src[j];
}

// The products of the column form (px not empty): rows below firstRows to y,
// the others to y2; L: the lane layout.
template <class L>
[[gnu::always_inline]] inline void columnProducts(const Sys::Csr& s, const double* x, double* y, double* y2) {
  const int32_t r = s.rows(), c = firstRows(s);
  // The column form also multiplies the zeros inside a column's range; with a
  // non-finite input that would spread NaN to rows that do not use it, so
  // such inputs take the row loops over the stored entries.
  if (!s.dense && !allFinite<typename L::W>(x, s.cols)) {
    rowProducts(s, x, y, y2, c);
    return;
  }
  const int32_t* h = s.px.data();
  const int32_t* const hEnd = h + s.px.size();
  alignas(32) double y4[kMaxRows + 4];
#pragma GCC unroll 4
  for (int32_t k = 0; k < r; k += 4) L::clear(y4 + k);
  // Rows not in order: runs of rows whose sums lie side by side (first row, its place, length).
  const int32_t* runs = nullptr;
  int32_t nRuns = 0;
  if (!*h++) {
    nRuns = *h++;
    runs = h;
    h += 3 * nRuns;
  }
  const double* a = s.pv.data();
  while (h < hEnd) {
    const int32_t b0 = h[0], nb = h[1], ncols = h[2];
    const int32_t* col = h + 3;
    h = col + ncols;
    double* out = y4 + 4 * b0;
    switch (nb) {
      case 1: a = columnPass<1, L>(a, col, ncols, x, out); break;
      case 2: a = columnPass<2, L>(a, col, ncols, x, out); break;
      case 3: a = columnPass<3, L>(a, col, ncols, x, out); break;
      case 4: a = columnPass<4, L>(a, col, ncols, x, out); break;
      case 5: a = columnPass<5, L>(a, col, ncols, x, out); break;
      case 6: a = columnPass<6, L>(a, col, ncols, x, out); break;
      case 7: a = columnPass<7, L>(a, col, ncols, x, out); break;
      default: a = columnPass<8, L>(a, col, ncols, x, out); break;
    }
  }
  using W = typename L::W;
  if (!runs) {
    copyRun<W>(y, y4, c);
    copyRun<W>(y2, y4 + c, r - c);
  } else {
    for (int32_t k = 0; k < nRuns; ++k, runs += 3)
      copyRun<W>(runs[0] < c ? y + runs[0] : y2 + (runs[0] - c), y4 + runs[1], runs[2]);
  }
}

#if DK_HAS_WIDE
DK_WIDE void directProductsWide(const Sys::Csr& s, const double* x, double* y) { directProducts<Wide>(s, x, y); }
DK_WIDE void columnProductsWide(const Sys::Csr& s, const double* x, double* y, double* y2) {
  columnProducts<Wide>(s, x, y, y2);
}
#endif
void directProductsNarrow(const Sys::Csr& s, const double* x, double* y) { directProducts<Narrow>(s, x, y); }
void columnProductsNarrow(const Sys::Csr& s, const double* x, double* y, double* y2) {
  columnProducts<Narrow>(s, x, y, y2);
}

// Most blocks of four rows of a whole-rows form (see pack): six eight-lane
// vectors in each of four sets of accumulators: 24 of the 32 vector registers.
constexpr int32_t kWholeBlocks = 12;

#if DK_HAS_WIDE

// The products of a whole-rows form in eight lanes (DK_WIDEST code): one
// pass over all rows in order, NP pairs of blocks of four per column in
// eight-lane vectors (the form keeps each column's coefficients on 64-byte
// boundaries), in four interleaved sets of accumulators (columns j mod 4 in
// full rounds of four, set 0 for the rest). Rows below the cut go to y, the
// others to y2. Check: the inputs are tested on the way, each once, as it
// is taken for its column (sparse forms, whose zeros must not meet an input
// that is not finite, with every column in the pass); when one is not,
// nothing is stored and the result is false. The inputs are loaded one by
// one: the step writes them just before, in stores of other widths, and a
// load across several stores would wait until they are done.
template <int32_t NP, bool AllColumns, bool Check>
[[gnu::always_inline]] inline bool wholePass(const Sys::Csr& s, const double* x, double* y, double* y2) {
  constexpr int32_t S = 4;
  const int32_t r = s.rows(), c = firstRows(s);
  const int32_t* col = s.px.data() + 4;
  const int32_t ncols = s.px[3];
  const double* a = std::assume_aligned<64>(s.pv.data());
  simd::V8 acc[S][NP];
#pragma GCC unroll 4
  for (int32_t t = 0; t < S; ++t)
#pragma GCC unroll 8
    for (int32_t p = 0; p < NP; ++p) acc[t][p] = simd::V8{};
  const auto madd = [&](int32_t t, const double* at, simd::V8 xb) __attribute__((always_inline)) {
#pragma GCC unroll 8
    for (int32_t p = 0; p < NP; ++p) acc[t][p] += simd::load8(at + 8 * p) * xb;
  };
  // Per set 0 times each of its inputs: 0 unless one is infinite or NaN.
  double zero[S] = {};
  int32_t j = 0;
#pragma GCC unroll 2
  for (; j + S <= ncols; j += S) {
#pragma GCC unroll 4
    for (int32_t t = 0; t < S; ++t, a += 8 * NP) {
      const double xc = x[AllColumns ? j + t : col[j + t]];
      if constexpr (Check) zero[t] += xc * 0.0;
      madd(t, a, simd::V8{xc, xc, xc, xc, xc, xc, xc, xc});
    }
  }
  for (; j < ncols; ++j, a += 8 * NP) {
    const double xc = x[AllColumns ? j : col[j]];
    if constexpr (Check) zero[0] += xc * 0.0;
    madd(0, a, simd::V8{xc, xc, xc, xc, xc, xc, xc, xc});
  }
  if constexpr (Check) {
    if ((zero[0] + zero[1]) + (zero[2] + zero[3]) != 0.0) return false;
  }
  // Each pair's sums straight to its rows where they all belong to one
  // output, else value by value.
#pragma GCC unroll 8
  for (int32_t p = 0; p < NP; ++p) {
    const simd::V8 sum = (acc[0][p] + acc[1][p]) + (acc[2][p] + acc[3][p]);
    const int32_t row = 8 * p;
    if (row + 8 <= c) {
      simd::store8(y + row, sum);
    } else if (row >= c && row + 8 <= r) {
      simd::store8(y2 + (row - c), sum);
    } else {
      for (int32_t k = 0; k < 8 && row + k < r; ++k) {
        if (row + k < c) y[row + k] = sum[k];
        else y2[row + k - c] = sum[k];
      }
    }
  }
  return true;
}

// wholePass for the form's count of pairs of blocks.
template <bool AllColumns, bool Check>
[[gnu::always_inline]] inline bool wholePairs(const Sys::Csr& s, const double* x, double* y, double* y2) {
  switch (s.direct / 2) {
    case 1: return wholePass<1, AllColumns, Check>(s, x, y, y2);
    case 2: return wholePass<2, AllColumns, Check>(s, x, y, y2);
    case 3: return wholePass<3, AllColumns, Check>(s, x, y, y2);
    case 4: return wholePass<4, AllColumns, Check>(s, x, y, y2);
    case 5: return wholePass<5, AllColumns, Check>(s, x, y, y2);
    default: return wholePass<6, AllColumns, Check>(s, x, y, y2);
  }
}

DK_WIDEST void wholeProductsWidest(const Sys::Csr& s, const double* x, double* y, double* y2) {
  // Every column, in order: no column list to read, and every input passes
  // through the pass. Dense storage multiplies every entry: no check.
  if (s.px[3] == s.cols) {
    if (s.dense ? wholePairs<true, false>(s, x, y, y2) : wholePairs<true, true>(s, x, y, y2)) return;
  } else if (s.dense || allFinite<simd::W4>(x, s.cols)) {
    wholePairs<false, false>(s, x, y, y2);
    return;
  }
  rowProducts(s, x, y, y2, firstRows(s));
}
#endif

// Coefficients into their places in the column form.
// Four at a time: a knob glide refills every form per update.
void scatter(Sys::Csr& s) {
  const double* from = s.dense ? s.d.data() : s.v.data();
  const int32_t* at = s.pm.data();
  double* to = s.pv.data();
  const size_t n = s.pm.size();
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    to[at[k]] = from[k];
    to[at[k + 1]] = from[k + 1];
    to[at[k + 2]] = from[k + 2];
    to[at[k + 3]] = from[k + 3];
  }
  for (; k < n; ++k) to[at[k]] = from[k];
}

// Column list of a row: its stored columns, or every column when dense.
bool sameColumns(const Sys::Csr& s, int32_t a, int32_t b) {
  if (s.dense) return true;
  const int32_t n = s.rp[a + 1] - s.rp[a];
  return s.rp[b + 1] - s.rp[b] == n && std::equal(s.ci.begin() + s.rp[a], s.ci.begin() + s.rp[a] + n,
                                                   s.ci.begin() + s.rp[b]);
}

// Row blocks the passes multiply when row r sits at place slot[r]: per column
// the blocks from its first to its last stored place. lo and hi receive those
// places (-1: column without entries).
int64_t blocksFor(const Sys::Csr& s, const std::vector<int32_t>& slot, std::vector<int32_t>& lo,
                  std::vector<int32_t>& hi) {
  lo.assign(s.cols, -1);
  hi.assign(s.cols, -1);
  for (int32_t row = 0; row < s.rows(); ++row) {
    const int32_t at = slot[row];
    auto mark = [&](int32_t col) {
      if (lo[col] < 0 || at < lo[col]) lo[col] = at;
      if (at > hi[col]) hi[col] = at;
    };
    if (s.dense) {
      for (int32_t col = 0; col < s.cols; ++col) mark(col);
    } else {
      for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) mark(s.ci[k]);
    }
  }
  int64_t blocks = 0;
  for (int32_t col = 0; col < s.cols; ++col)
    if (lo[col] >= 0) blocks += hi[col] / 4 - lo[col] / 4 + 1;
  return blocks;
}

// Instructions of a column form's products in four lanes: per pass its
// set-up and finish, and per column its input and its blocks; per run of
// rows not in order its copy.
constexpr int64_t kRunCost = 16;
int64_t formCost(const Sys::Csr& s) {
  const int32_t* h = s.px.data();
  const int32_t* const end = h + s.px.size();
  int64_t cost = 0;
  if (!*h++) {
    cost += kRunCost * *h;
    h += 1 + 3 * *h;
  }
  for (; h < end; h += 3 + h[2]) cost += kPassCost + int64_t{h[2]} * (2 + h[1]);
  return cost;
}

// Blocks of four of the whole-rows form of r rows: pairs of them.
int32_t wholeBlocks(int32_t r) { return (r + 7) / 8 * 2; }

// The same in eight lanes for the whole-rows form over r rows and every
// column with entries (lo[col] >= 0), zeros included.
int64_t wholeCost(const std::vector<int32_t>& lo, int32_t r) {
  const int64_t cols = std::count_if(lo.begin(), lo.end(), [](int32_t l) { return l >= 0; });
  return kPassCost + cols * (2 + wholeBlocks(r) / 2);
}

// Lays out the whole-rows form in place of the column form: one pass over
// all rows in order and every column with entries, each column's
// coefficients in pairs of blocks of four (64 bytes each, so that eight-lane
// loads never straddle a cache line); direct is the count of blocks. Only
// for the eight-lane products: the others take at most three blocks straight
// to one result.
void packWhole(Sys::Csr& s, const std::vector<int32_t>& lo) {
  const int32_t r = s.rows(), nb = wholeBlocks(r), cols = s.cols;
  std::vector<int32_t> at(cols, -1);  // place of each column in the pass
  s.px.assign({1, 0, nb, 0});
  for (int32_t col = 0; col < cols; ++col) {
    if (lo[col] < 0) continue;
    at[col] = s.px[3]++;
    s.px.push_back(col);
  }
  s.pm.clear();
  for (int32_t row = 0; row < r; ++row) {
    if (s.dense) {
      for (int32_t col = 0; col < cols; ++col) s.pm.push_back(at[col] * 4 * nb + row);
    } else {
      for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) s.pm.push_back(at[s.ci[k]] * 4 * nb + row);
    }
  }
  s.pv.assign(static_cast<size_t>(s.px[3]) * 4 * nb, 0.0);
  scatter(s);
  s.direct = nb;
}

void pack(Sys::Csr& s, bool build = true) {
  s.pv.clear();
  s.px.clear();
  s.pm.clear();
  s.direct = 0;
  if (!build) return;
  const int32_t r = s.rows(), cols = s.cols;
  if (r == 0 || r > kMaxRows) return;  // nothing to multiply, or too tall: apply uses the row loops

  // The rows keep their order, or rows with the same columns are placed side
  // by side (in the order of their first appearance) when that leaves fewer
  // blocks to multiply.
  std::vector<int32_t> slot(r), lo, hi;
  for (int32_t row = 0; row < r; ++row) slot[row] = row;
  const int64_t inOrder = blocksFor(s, slot, lo, hi);
  std::vector<int32_t> clustered(r, -1);
  int32_t next = 0;
  for (int32_t row = 0; row < r; ++row) {
    if (clustered[row] >= 0) continue;
    for (int32_t other = row; other < r; ++other)
      if (clustered[other] < 0 && sameColumns(s, row, other)) clustered[other] = next++;
  }
  std::vector<int32_t> lo2, hi2;
  const bool identity = blocksFor(s, clustered, lo2, hi2) >= inOrder;
  if (!identity) {
    slot.swap(clustered);
    lo.swap(lo2);
    hi.swap(hi2);
  }
  s.px.push_back(identity ? 1 : 0);
  if (!identity) {
    const size_t count = s.px.size();
    s.px.push_back(0);
    for (int32_t row = 0; row < r;) {
      int32_t len = 1;
      while (row + len < r && row + len != s.cut && slot[row + len] == slot[row] + len) ++len;
      s.px.insert(s.px.end(), {row, slot[row], len});
      ++s.px[count];
      row += len;
    }
  }

  // A column whose entries leave whole blocks empty between them may be cut
  // there into segments, each multiplied over its own blocks only, when that
  // is cheaper: each segment costs its blocks and its column, and one whose
  // range no whole column has costs the passes of a group of its own.
  struct Seg {
    int32_t col, b0, b1;  // column, first and last block
    int32_t group = -1, pos = 0;  // its group, its place there
  };
  const int32_t nBlocks = (r + 3) / 4;
  std::vector<uint64_t> used(cols, 0);  // blocks with entries, per column (at most 64 blocks)
  for (int32_t row = 0; row < r; ++row) {
    const uint64_t bit = uint64_t{1} << (slot[row] / 4);
    if (s.dense) {
      for (int32_t col = 0; col < cols; ++col) used[col] |= bit;
    } else {
      for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) used[s.ci[k]] |= bit;
    }
  }
  const auto runsOf = [&](uint64_t m, std::vector<std::pair<int32_t, int32_t>>& out) {
    out.clear();
    for (int32_t b = 0; b < nBlocks;) {
      if (!(m >> b & 1)) {
        ++b;
        continue;
      }
      int32_t e = b;
      while (e + 1 < nBlocks && (m >> (e + 1) & 1)) ++e;
      out.emplace_back(b, e);
      b = e + 1;
    }
  };
  std::vector<std::pair<int32_t, int32_t>> runs, keys;  // keys: block ranges of the groups so far
  const auto known = [&](std::pair<int32_t, int32_t> k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
  };
  for (int32_t col = 0; col < cols; ++col)
    if (lo[col] >= 0) {
      runsOf(used[col], runs);
      if (runs.size() == 1 && !known(runs[0])) keys.push_back(runs[0]);
    }
  const auto passCost = [&](std::pair<int32_t, int32_t> k) {
    return known(k) ? 0 : kPassCost * ((k.second - k.first) / kPassBlocks + 1);
  };
  std::vector<Seg> segs;
  for (int32_t col = 0; col < cols; ++col) {
    if (lo[col] < 0) continue;
    const std::pair<int32_t, int32_t> whole(lo[col] / 4, hi[col] / 4);
    runsOf(used[col], runs);
    int64_t pieces = kSegCost * static_cast<int64_t>(runs.size() - 1);
    for (const auto& k : runs) pieces += k.second - k.first + 1 + passCost(k);
    if (runs.size() > 1 && pieces < whole.second - whole.first + 1 + passCost(whole)) {
      for (const auto& k : runs) {
        segs.push_back({col, k.first, k.second});
        if (!known(k)) keys.push_back(k);
      }
    } else {
      segs.push_back({col, whole.first, whole.second});
      if (!known(whole)) keys.push_back(whole);
    }
  }

  // Groups of segments with the same blocks, in the order of their first
  // column; passes of up to kPassBlocks blocks.
  struct Pass {
    int32_t first, nb;
    size_t at;  // start of its coefficients in pv
  };
  std::vector<std::vector<int32_t>> members;  // per group: its segments
  for (size_t k = 0; k < segs.size(); ++k) {
    Seg& g = segs[k];
    for (size_t m = 0; m < members.size() && g.group < 0; ++m) {
      const Seg& c0 = segs[members[m][0]];
      if (c0.b0 == g.b0 && c0.b1 == g.b1) g.group = static_cast<int32_t>(m);
    }
    if (g.group < 0) {
      g.group = static_cast<int32_t>(members.size());
      members.emplace_back();
    }
    g.pos = static_cast<int32_t>(members[g.group].size());
    members[g.group].push_back(static_cast<int32_t>(k));
  }
  std::vector<std::vector<Pass>> passes(members.size());
  size_t total = 0;
  for (size_t g = 0; g < members.size(); ++g) {
    const int32_t b0 = segs[members[g][0]].b0, b1 = segs[members[g][0]].b1;
    for (int32_t first = b0; first <= b1; first += kPassBlocks) {
      const int32_t nb = std::min(kPassBlocks, b1 - first + 1);
      passes[g].push_back({first, nb, total});
      total += members[g].size() * 4 * static_cast<size_t>(nb);
      s.px.push_back(first);
      s.px.push_back(nb);
      s.px.push_back(static_cast<int32_t>(members[g].size()));
      for (int32_t k : members[g]) s.px.push_back(segs[k].col);
    }
  }

  // Place of every entry, then the coefficients; everything else stays 0.
  std::vector<int32_t> firstSeg(cols + 1, 0);  // segments of column c: firstSeg[c] .. firstSeg[c + 1]
  for (const Seg& g : segs) ++firstSeg[g.col + 1];
  for (int32_t col = 0; col < cols; ++col) firstSeg[col + 1] += firstSeg[col];
  auto place = [&](int32_t row, int32_t col) {
    const int32_t at = slot[row];
    int32_t k = firstSeg[col];
    while (segs[k].b1 < at / 4) ++k;
    const std::vector<Pass>& ps = passes[segs[k].group];
    const Pass& p = ps[static_cast<size_t>(at / 4 - ps[0].first) / kPassBlocks];
    return static_cast<int32_t>(p.at + static_cast<size_t>(segs[k].pos) * 4 * p.nb + (at - 4 * p.first));
  };
  for (int32_t row = 0; row < r; ++row) {
    if (s.dense) {
      for (int32_t col = 0; col < cols; ++col) s.pm.push_back(place(row, col));
    } else {
      for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) s.pm.push_back(place(row, s.ci[k]));
    }
  }
  s.pv.assign(total, 0.0);
  scatter(s);
  // One pass over all rows in order, at most three blocks, one output: straight to the result.
  const int32_t* h = s.px.data();
  const int32_t n = static_cast<int32_t>(s.px.size());
  if (identity && (s.cut < 0 || s.cut >= r) && n >= 4 && h[1] == 0 && h[2] <= 3 && 4 * h[2] >= r && 4 + h[3] == n)
    s.direct = h[2];
  // In the eight-lane variant one pass over all rows, zeros included, often
  // costs less: a pass, a run of rows and a column's input cost more there
  // than the multiply-adds of a few zeros.
  if (kWidest && r <= 4 * kWholeBlocks && wholeCost(lo, r) <= formCost(s)) packWhole(s, lo);
}

}  // namespace

namespace {

// The column count and the storage: dense only when allowed, with more than 7
// columns and at least 60 % of the entries stored.
void storage(Sys::Csr& s, int32_t cols, bool allowDense) {
  s.cols = cols;
  const int64_t r = s.rows();
  const int64_t nnz = static_cast<int64_t>(s.v.size());
  s.dense = allowDense && cols > 7 && r > 0 && 10 * nnz >= 6 * r * cols;
  s.d.clear();
  if (s.dense) {
    s.d.assign(static_cast<size_t>(r) * cols, 0.0);
    for (int64_t row = 0; row < r; ++row)
      for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) s.d[row * cols + s.ci[k]] = s.v[k];
  }
}

}  // namespace

// The column form serves the solver's per-sample products; the solver
// finishes its own copy with dense rows allowed. Without it, apply uses the
// row loops.
void Sys::Csr::fin(int32_t c, bool allowDense) {
  storage(*this, c, allowDense);
  if (allowDense) pack(*this);
  else pack(*this, false);
}

void Sys::Csr::fin(int32_t c, bool allowDense, Csr& like) {
  storage(*this, c, allowDense);
  if (allowDense && !like.px.empty() && like.cols == cols && like.dense == dense && like.rp == rp &&
      like.ci == ci && like.cut == cut) {
    // The same stored positions give the same form, padding zeros included:
    // only the coefficients move.
    direct = like.direct;
    px.swap(like.px);
    pm.swap(like.pm);
    pv.swap(like.pv);
    scatter(*this);
    return;
  }
  fin(c, allowDense);
}

namespace {

// Copies n's values (value(k) of its stored entry k) into the stored entries of
// m when n's entries are a subset of m's; the others are stored as zeros. A
// recompile can turn an entry into an exact zero that was not one before (or
// back): keeping the wider pattern keeps the result exact and needs no new
// storage. False when n has an entry m lacks (m's values are then partly
// overwritten).
template <class Value>
bool fillSubset(Sys::Csr& m, const Sys::Csr& n, size_t nFirst, size_t nRows, size_t mFirstRow, Value value) {
  for (size_t r = 0; r < nRows; ++r) {
    int32_t j = m.rp[mFirstRow + r];
    const int32_t end = m.rp[mFirstRow + r + 1];
    for (int32_t k = n.rp[nFirst + r]; k < n.rp[nFirst + r + 1]; ++k) {
      while (j < end && m.ci[j] < n.ci[k]) m.v[j++] = 0.0;
      if (j == end || m.ci[j] != n.ci[k]) return false;
      m.v[j++] = value(k);
    }
    while (j < end) m.v[j++] = 0.0;
  }
  return true;
}

// The values of a form's stored entries: value(k) for entry k, its own or
// from[at[k]].
struct OwnValues {
  const double* v;
  double operator()(int32_t k) const { return v[k]; }
};
struct ValuesAt {
  const double* from;
  const int32_t* at;
  double operator()(int32_t k) const { return from[at[k]]; }
};

// Calls f with the values src gives n's stored entries.
template <class F>
bool withValues(const Sys::Csr& n, Sys::Csr::Source src, F f) {
  if (src.from && src.at) return f(ValuesAt{src.from, src.at});
  return f(OwnValues{src.from ? src.from : n.v.data()});
}

// After a refill: the new values of v, in the same places, into the dense
// copy and the column form. Dense rows keep their layout and their zeros (the
// pattern did not change since storage wrote them), so only the stored places
// are rewritten, in d and in pv alike.
void place(Sys::Csr& s) {
  const int32_t r = s.rows();
  const size_t n = static_cast<size_t>(r) * static_cast<size_t>(s.cols);
  const bool laidOut = !s.px.empty();
  if (!s.dense || s.d.size() != n || (laidOut && s.pm.size() != n)) {
    const bool allowDense = s.dense || laidOut;
    storage(s, s.cols, s.dense);
    if (allowDense) scatter(s);
    return;
  }
  for (int32_t row = 0; row < r; ++row) {
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(s.cols);
    double* d = &s.d[at];
    const int32_t* pm = laidOut ? &s.pm[at] : nullptr;
    for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) {
      d[s.ci[k]] = s.v[k];
      if (laidOut) s.pv[pm[s.ci[k]]] = s.v[k];
    }
  }
}

// True when place would keep the storage and the column form as they are and
// only write the stored values into them: the dense copy and the column form
// (where there are) have the sizes storage and pack gave them.
bool placesKept(const Sys::Csr& s) {
  const size_t n = static_cast<size_t>(s.rows()) * static_cast<size_t>(s.cols);
  if (s.dense) return s.d.size() == n && (s.px.empty() || s.pm.size() == n);
  return s.px.empty() || s.pm.size() == s.v.size();
}

// The values of rows [r0, r1) (value(k) for the stored entry k, counted from
// the first of row r0) into v and, as place writes them, into the dense
// copy and the column form, in one pass (placesKept must hold). Four at a
// time where the form is not dense: every glide update takes every value.
template <class Value>
void put(Sys::Csr& s, int32_t r0, int32_t r1, Value value) {
  const int32_t first = s.rp[r0];
  const bool laidOut = !s.px.empty();
  double* v = s.v.data() + first;
  if (!s.dense) {
    const int32_t n = s.rp[r1] - first;
    int32_t k = 0;
    if (laidOut) {
      const int32_t* pm = s.pm.data() + first;
      double* pv = s.pv.data();
      for (; k + 4 <= n; k += 4) {
        const double x0 = value(k), x1 = value(k + 1), x2 = value(k + 2), x3 = value(k + 3);
        v[k] = x0;
        v[k + 1] = x1;
        v[k + 2] = x2;
        v[k + 3] = x3;
        pv[pm[k]] = x0;
        pv[pm[k + 1]] = x1;
        pv[pm[k + 2]] = x2;
        pv[pm[k + 3]] = x3;
      }
      for (; k < n; ++k) pv[pm[k]] = v[k] = value(k);
    } else {
      for (; k < n; ++k) v[k] = value(k);
    }
    return;
  }
  v -= first;
  for (int32_t row = r0; row < r1; ++row) {
    const size_t off = static_cast<size_t>(row) * static_cast<size_t>(s.cols);
    double* d = &s.d[off];
    const int32_t* pm = laidOut ? &s.pm[off] : nullptr;
    for (int32_t k = s.rp[row]; k < s.rp[row + 1]; ++k) {
      const double x = value(k - first);
      const int32_t c = s.ci[k];
      v[k] = x;
      d[c] = x;
      if (laidOut) s.pv[pm[c]] = x;
    }
  }
}

// The stacked forms whose rows m takes, top to bottom, each with its values.
struct Block {
  const Sys::Csr* n;
  Sys::Csr::Source src;
};

// True when m stores exactly the blocks' positions, one after the other.
bool stacks(const Sys::Csr& m, const Block* b, int32_t nb) {
  size_t row = 0, at = 0;
  for (int32_t k = 0; k < nb; ++k) {
    const Sys::Csr& n = *b[k].n;
    const size_t rows = n.rp.size() - 1, stored = n.ci.size();
    for (size_t r = 0; r <= rows; ++r)
      if (m.rp[row + r] != n.rp[r] + static_cast<int32_t>(at)) return false;
    if (!std::equal(n.ci.begin(), n.ci.end(), m.ci.begin() + static_cast<std::ptrdiff_t>(at))) return false;
    row += rows;
    at += stored;
  }
  return true;
}

// m takes the values of the blocks (see Csr::refill).
bool refillBlocks(Sys::Csr& m, const Block* b, int32_t nb, bool samePlaces) {
  size_t rows = 0, stored = 0;
  for (int32_t k = 0; k < nb; ++k) {
    if (b[k].n->rp.empty() || b[k].n->cols != m.cols) return false;
    rows += b[k].n->rp.size() - 1;
    stored += b[k].n->ci.size();
  }
  if (m.rp.size() != rows + 1 || m.ci.size() != m.v.size()) return false;
  const bool same = samePlaces ? stored == m.v.size() : stored == m.ci.size() && stacks(m, b, nb);
  const bool kept = same && placesKept(m);
  int32_t row = 0;
  for (int32_t k = 0; k < nb; ++k) {
    const Sys::Csr& n = *b[k].n;
    const int32_t r = static_cast<int32_t>(n.rp.size()) - 1;
    const bool ok = withValues(n, b[k].src, [&](auto value) {
      if (kept) {
        put(m, row, row + r, value);
        return true;
      }
      if (same) {
        double* v = m.v.data() + m.rp[row];
        for (int32_t e = 0; e < n.rp[r]; ++e) v[e] = value(e);
        return true;
      }
      return fillSubset(m, n, 0, static_cast<size_t>(r), static_cast<size_t>(row), value);
    });
    if (!ok) return false;
    row += r;
  }
  if (!kept) place(m);
  return true;
}

}  // namespace

bool Sys::Csr::refill(const Csr& n, bool samePlaces, Source src) {
  const Block b[] = {{&n, src}};
  return refillBlocks(*this, b, 1, samePlaces);
}

bool Sys::Csr::refill(const Csr& a, const Csr& b, bool samePlaces, Source srcA, Source srcB) {
  const Block bl[] = {{&a, srcA}, {&b, srcB}};
  return refillBlocks(*this, bl, 2, samePlaces);
}

void FormValues::into(Sys& s) const {
  if (!from) return;
  Sys::Csr* forms[4] = {&s.cDE, &s.cF, &s.cABC, &s.cGHK};
  for (int32_t k = 0; k < 4; ++k)
    for (size_t e = 0; e < forms[k]->v.size(); ++e) forms[k]->v[e] = from[at[k][e]];
}

namespace {

// The products into y and y2 (see Csr::apply; null y2: the rows follow
// each other in y), through the variant for this processor.
[[gnu::always_inline]] inline void products(const Sys::Csr& s, const double* x, double* y, double* y2) {
  if (s.direct) {  // only with a column form
#if DK_HAS_WIDE
    // An even count of blocks: a whole-rows form (or, for two, the same layout).
    if (kWidest && s.direct % 2 == 0) {
      wholeProductsWidest(s, x, y, y2 ? y2 : y + firstRows(s));
      return;
    }
    if (kWide) {
      directProductsWide(s, x, y);
      return;
    }
#endif
    directProductsNarrow(s, x, y);
    return;
  }
  if (!y2) y2 = y + firstRows(s);
  if (s.px.empty()) {
    rowProducts(s, x, y, y2, firstRows(s));  // no column form: not finished for the solver, or too tall
    return;
  }
#if DK_HAS_WIDE
  if (kWide) {
    columnProductsWide(s, x, y, y2);
    return;
  }
#endif
  columnProductsNarrow(s, x, y, y2);
}

}  // namespace

void Sys::Csr::apply(const double* x, double* y) const { products(*this, x, y, nullptr); }

void Sys::Csr::apply(const double* x, double* y, double* y2) const { products(*this, x, y, y2); }

namespace {

void clear(Sys::Csr& s) {
  s.rp.clear();
  s.ci.clear();
  s.v.clear();
  s.cols = 0;
  s.dense = false;
  s.d.clear();
  s.pv.clear();
  s.px.clear();
  s.pm.clear();
  s.cut = -1;
  s.direct = 0;
}

// Builds rows of [m0 | m1 | m2] (blocks may be null); every block has `rows`
// rows. Stores every entry that is not exactly 0 (NaN is kept), row by row,
// blocks left to right.
void build(Sys::Csr& s, int32_t rows, const Mat* m0, const Mat* m1, const Mat* m2) {
  clear(s);
  const Mat* const blocks[3] = {m0, m1, m2};
  size_t nnz = 0;
  for (const Mat* m : blocks)
    if (m)
      for (double e : m->a) nnz += e != 0.0;
  s.rp.resize(static_cast<size_t>(rows) + 1);
  // Sized exactly, so that a matrix rebuilt with as many entries into storage
  // copied from another (whose capacity is its size) allocates nothing.
  s.ci.resize(nnz);
  s.v.resize(nnz);
  size_t k = 0;
  for (int32_t r = 0; r < rows; ++r) {
    s.rp[r] = static_cast<int32_t>(k);
    int32_t off = 0;
    for (const Mat* m : blocks) {
      if (!m) continue;
      const double* row = m->a.data() + static_cast<size_t>(r) * m->cols;
      for (int32_t j = 0; j < m->cols; ++j) {
        if (row[j] == 0.0) continue;
        s.ci[k] = off + j;
        s.v[k] = row[j];
        ++k;
      }
      off += m->cols;
    }
  }
  s.rp[rows] = static_cast<int32_t>(k);
}

}  // namespace

void Sys::finish() {
  places = 0;
  Ft.setZero(F.cols, F.rows);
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
