#include "dk/lowrank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "dk/simd.h"

namespace dk {

namespace {

// Chosen once when the library is loaded.
const bool kWide = simd::wide();

// The rank-r product is bound by its multiply-adds, so it runs eight lanes wide
// where the processor has AVX-512 (simd::widest()).
const bool kWidest = simd::widest();

// Words of a set of n bits.
constexpr size_t words(int32_t n) { return (static_cast<size_t>(n) + 63) / 64; }
// Most words of the sets of rows or columns a correction takes (4096 of either).
constexpr size_t kMaxWords = 64;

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
  if constexpr (L::n == 8) {
    if (c + 4 <= cols) {  // eight lanes: four more columns in one four-lane block
      eliminate<1, simd::W4>(a, t, cols, k, j0, j1, scale, c);
      c += 4;
    }
  }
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

// The rows yr[0 .. R) of y (pointers to their first entries), in NV vectors
// of L lanes from the columns yc[0 .. NV), take one part's term -U^T T: R x NV
// running sums in registers, started from the same entries of the rows sr
// (y's own or y0's), over the part's rc changes (the rows of t, ts apart, from
// the columns tc, and of u on those rows: uk[k nr + i] for row i, from the
// block's first).
template <int32_t R, int32_t NV, class L>
[[gnu::always_inline]] inline void block(const double* uk, int32_t nr, const double* t, int32_t ts, int32_t rc,
                                         const int32_t* tc, const int32_t* yc, const double* const* sr,
                                         double* const* yr) {
  typename L::T acc[R][NV];
#pragma GCC unroll 4
  for (int32_t i = 0; i < R; ++i)
#pragma GCC unroll 4
    for (int32_t j = 0; j < NV; ++j) acc[i][j] = L::load(sr[i] + yc[j]);
  for (int32_t k = 0; k < rc; ++k) {
    const double* tk = t + static_cast<size_t>(k) * ts;
    typename L::T tv[NV];
#pragma GCC unroll 4
    for (int32_t j = 0; j < NV; ++j) tv[j] = L::load(tk + tc[j]);
#pragma GCC unroll 4
    for (int32_t i = 0; i < R; ++i) {
      const typename L::T ui = splat<L>(uk[static_cast<size_t>(k) * nr + i]);
#pragma GCC unroll 4
      for (int32_t j = 0; j < NV; ++j) acc[i][j] -= ui * tv[j];
    }
  }
#pragma GCC unroll 4
  for (int32_t i = 0; i < R; ++i)
#pragma GCC unroll 4
    for (int32_t j = 0; j < NV; ++j) L::store(yr[i] + yc[j], acc[i][j]);
}

template <int32_t R, class L>
[[gnu::always_inline]] inline void blocks(const double* uk, int32_t nr, const double* t, int32_t ts, int32_t rc,
                                          const int32_t* tc, const int32_t* yc, int32_t n, const double* const* sr,
                                          double* const* yr) {
  switch (n) {
    case 4: block<R, 4, L>(uk, nr, t, ts, rc, tc, yc, sr, yr); break;
    case 3: block<R, 3, L>(uk, nr, t, ts, rc, tc, yc, sr, yr); break;
    case 2: block<R, 2, L>(uk, nr, t, ts, rc, tc, yc, sr, yr); break;
    case 1: block<R, 1, L>(uk, nr, t, ts, rc, tc, yc, sr, yr); break;
    default: break;
  }
}

// The members of a set of bits (words of them) into idx, in order; their count.
int32_t members(const uint64_t* set, size_t words, int32_t* idx) {
  int32_t n = 0;
  for (size_t x = 0; x < words; ++x)
    for (uint64_t b = set[x]; b; b &= b - 1) idx[n++] = static_cast<int32_t>(x * 64 + std::countr_zero(b));
  return n;
}

// Rows ri[i .. i + R) of y from the same rows of src take the part's term (T
// solved into lr.t, its runs side by side): the runs' columns cut into vectors
// of P's lanes (and of four lanes, and single columns, where a run ends),
// which go four at a time through one pass over the changes whichever runs
// they come from.
template <int32_t R, class P>
[[gnu::always_inline]] inline void productRows(LowRank& lr, const LowRank::Part& pp, const Mat& src,
                                               const double* uk, const int32_t* ri, int32_t i) {
  const double* sr[R];
  double* yr[R];
  for (int32_t x = 0; x < R; ++x) {
    const size_t e = static_cast<size_t>(ri[i + x]) * lr.y.cols;
    sr[x] = &src.a[e];
    yr[x] = &lr.y.a[e];
  }
  const int32_t nr = pp.nr, rc = pp.rc, ts = pp.tw;
  const double* t = lr.t.a.data();
  uk += i;
  int32_t tcW[4], ycW[4], tcN[4], ycN[4], nW = 0, nN = 0;
  for (int32_t q = 0, tq = 0; q < pp.runs; tq += pp.cw[q], ++q) {
    const int32_t w = pp.cw[q], yq = pp.c0[q];
    int32_t c = 0;
    for (; c + P::n <= w; c += P::n) {
      tcW[nW] = tq + c;
      ycW[nW] = yq + c;
      if (++nW == 4) blocks<R, P>(uk, nr, t, ts, rc, tcW, ycW, nW, sr, yr), nW = 0;
    }
    if constexpr (P::n == 8)
      if (c + 4 <= w) {  // eight lanes: four more columns in a four-lane vector
        tcN[nN] = tq + c;
        ycN[nN] = yq + c;
        if (++nN == 4) blocks<R, simd::W4>(uk, nr, t, ts, rc, tcN, ycN, nN, sr, yr), nN = 0;
        c += 4;
      }
    for (; c < w; ++c)
      for (int32_t x = 0; x < R; ++x) {
        double sum = sr[x][yq + c];
        for (int32_t k = 0; k < rc; ++k) sum -= uk[static_cast<size_t>(k) * nr + x] * t[static_cast<size_t>(k) * ts + tq + c];
        yr[x][yq + c] = sum;
      }
  }
  blocks<R, P>(uk, nr, t, ts, rc, tcW, ycW, nW, sr, yr);
  if constexpr (P::n == 8) blocks<R, simd::W4>(uk, nr, t, ts, rc, tcN, ycN, nN, sr, yr);
}

// n values from `from` to `to` in vectors of L's lanes: the runs are short, so
// in line rather than through a call of memcpy each.
template <class L>
[[gnu::always_inline]] inline void copyRun(const double* from, int32_t n, double* to) {
  int32_t c = 0;
  for (; c + L::n <= n; c += L::n) L::store(to + c, L::load(from + c));
  for (; c < n; ++c) to[c] = from[c];
}

// Adds the term of Y - Y0 of one part of the plan, its changes g at the
// places at[0 .. rc) among ks, to the entries of src it reaches and writes
// them to y (src is y itself or y0): on the rows the part's u reaches, over the
// runs of columns that hold every column its v reaches (T is exactly 0 in the
// columns between that no v reaches). L: the lanes of the factorization; P:
// those of the substitution and the rank-rc product.
template <class L, class P>
[[gnu::always_inline]] inline bool correctPart(LowRank& lr, const LowRank::Part& pp, const int32_t* ks,
                                               const double* g, const Mat& src) {
  const int32_t rc = pp.rc, nr = pp.nr, tw = pp.tw, cols = lr.v.cols;
  const int32_t* at = &lr.planAt[pp.at];
  const int32_t* ri = &lr.planRows[pp.rows];
  const double* uk = &lr.planU[pp.u];
  const double* sk = &lr.planS[pp.s];
  if (nr == 0 || tw == 0) return true;  // the changes reach no entry of Y
  // The scratch keeps the size reserve gave it (so that a copy of it has room
  // too): the first rc x rc and rc x tw entries are in use.
  lr.m.rows = lr.m.cols = rc;
  lr.t.rows = rc;
  lr.t.cols = tw;
  double biggest = 0;
  std::copy_n(sk, static_cast<size_t>(rc) * rc, lr.m.a.data());
  for (int32_t a = 0; a < rc; ++a) {
    const double gi = 1.0 / g[at[a]];
    lr.m.a[static_cast<size_t>(a) * rc + a] += gi;
    biggest = std::max(biggest, std::fabs(gi));
  }
  int32_t perm[LowRank::kMaxRank];
  if (!factor<L>(lr.m.a.data(), rc, perm, kMinPivot * biggest)) return false;
  // t = P V on the runs side by side, solved in place into T = m^-1 V: row a
  // of T belongs to the part's change a, and so does row a of uk.
  for (int32_t a = 0; a < rc; ++a) {
    const double* va = &lr.v.a[static_cast<size_t>(ks[at[perm[a]]]) * cols];
    double* ta = &lr.t.a[static_cast<size_t>(a) * tw];
    for (int32_t q = 0; q < pp.runs; ta += pp.cw[q], ++q) copyRun<P>(va + pp.c0[q], pp.cw[q], ta);
  }
  substitute<P>(lr.m.a.data(), lr.t.a.data(), rc, tw);
  int32_t i = 0;
  if constexpr (P::n == 8)  // 32 registers: four rows at a time
    for (; i + 4 <= nr; i += 4) productRows<4, P>(lr, pp, src, uk, ri, i);
  for (; i + 2 <= nr; i += 2) productRows<2, P>(lr, pp, src, uk, ri, i);
  if (i < nr) productRows<1, P>(lr, pp, src, uk, ri, i);
  return true;
}

// Most columns between two runs of a part that are multiplied rather than
// start a new run.
constexpr int32_t kRunGap = 3;

// The runs of columns [c0[q], c0[q] + cw[q]) of a part that hold the columns
// of set (words of bits over cols): in order, apart, whole four-lane blocks
// where y has the columns, gaps of at most kRunGap columns bridged.
void runsOf(const uint64_t* set, size_t words, int32_t cols, LowRank::Part& pp) {
  int32_t n = 0, end = 0;
  for (size_t x = 0; x < words; ++x)
    for (uint64_t b = set[x]; b; b &= b - 1) {
      const int32_t j = static_cast<int32_t>(x * 64 + std::countr_zero(b));
      if (n > 0 && j < end) continue;
      if (n > 0 && (j - end <= kRunGap || n == LowRank::kMaxRuns))
        end = std::min(cols, pp.c0[n - 1] + (j + 1 - pp.c0[n - 1] + 3) / 4 * 4);
      else
        pp.c0[n++] = j, end = std::min(cols, j + 4);
      pp.cw[n - 1] = end - pp.c0[n - 1];
    }
  // Only the last run can end at y's last column short of a whole block:
  // widened to the left, not into the run before it.
  if (n > 0) {
    const int32_t q = n - 1, lo = q > 0 ? pp.c0[q - 1] + pp.cw[q - 1] : 0;
    const int32_t from = std::max(lo, end - (pp.cw[q] + 3) / 4 * 4);
    pp.cw[q] = end - from;
    pp.c0[q] = from;
  }
  pp.runs = n;
  pp.tw = 0;
  for (int32_t q = 0; q < n; ++q) pp.tw += pp.cw[q];
}

// True when parts a and b reach a common entry of y: a row of both (the rows
// of each in order) in columns of both.
bool meet(const LowRank& lr, const LowRank::Part& a, const LowRank::Part& b) {
  bool cols = false;
  for (int32_t p = 0; p < a.runs; ++p)
    for (int32_t q = 0; q < b.runs; ++q)
      cols = cols || (a.c0[p] < b.c0[q] + b.cw[q] && b.c0[q] < a.c0[p] + a.cw[p]);
  if (!cols) return false;
  const int32_t *ra = &lr.planRows[a.rows], *rb = &lr.planRows[b.rows];
  for (int32_t i = 0, j = 0; i < a.nr && j < b.nr;) {
    if (ra[i] == rb[j]) return true;
    ra[i] < rb[j] ? ++i : ++j;
  }
  return false;
}

// The plan of the changes ks[0 .. r): their parts (changes joined by a
// coupling either way, labelled by their first change; the changes of a part
// in the order given), and per part what correctPart takes. Fills storage that
// reserve sized.
void plan(LowRank& lr, const int32_t* ks, int32_t r) {
  const int32_t n = lr.s.cols, rows = lr.u.cols, cols = lr.v.cols;
  const size_t wr = words(rows), wc = words(cols);
  int32_t first[LowRank::kMaxRank];
  for (int32_t a = 0; a < r; ++a) first[a] = a;
  auto root = [&](int32_t a) {
    while (first[a] != a) a = first[a] = first[first[a]];
    return a;
  };
  for (int32_t a = 0; a < r; ++a)
    for (int32_t b = a + 1; b < r; ++b)
      if (lr.s.a[static_cast<size_t>(ks[a]) * n + ks[b]] != 0.0 || lr.s.a[static_cast<size_t>(ks[b]) * n + ks[a]] != 0.0) {
        const int32_t ra = root(a), rb = root(b);
        first[std::max(ra, rb)] = std::min(ra, rb);
      }
  lr.planParts = 0;
  for (int32_t a = 0; a < r; ++a) {
    if (root(a) != a) continue;
    LowRank::Part& pp = lr.planPart[lr.planParts];
    if (lr.planParts++ == 0) pp.at = pp.rows = pp.u = pp.s = 0;
    pp.held = false;
    int32_t* at = &lr.planAt[pp.at];
    pp.rc = 0;
    for (int32_t b = a; b < r; ++b)
      if (root(b) == a) at[pp.rc++] = b;
    uint64_t rowSet[kMaxWords], colSet[kMaxWords];
    std::fill_n(rowSet, wr, 0);
    std::fill_n(colSet, wc, 0);
    for (int32_t c = 0; c < pp.rc; ++c) {
      for (size_t x = 0; x < wr; ++x) rowSet[x] |= lr.rowBits[ks[at[c]] * wr + x];
      for (size_t x = 0; x < wc; ++x) colSet[x] |= lr.colBits[ks[at[c]] * wc + x];
    }
    int32_t* ri = &lr.planRows[pp.rows];
    pp.nr = members(rowSet, wr, ri);
    // The runs of columns bridge short gaps and fill whole four-lane blocks (T
    // is 0 in the added columns too): few single columns left for scalar loops.
    runsOf(colSet, wc, cols, pp);
    for (int32_t c = 0; c < pp.rc; ++c) {
      const double* uc = &lr.u.a[static_cast<size_t>(ks[at[c]]) * rows];
      for (int32_t i = 0; i < pp.nr; ++i) lr.planU[pp.u + static_cast<size_t>(c) * pp.nr + i] = uc[ri[i]];
      for (int32_t d = 0; d < pp.rc; ++d)
        lr.planS[pp.s + static_cast<size_t>(c) * pp.rc + d] = lr.s.a[static_cast<size_t>(ks[at[c]]) * n + ks[at[d]]];
    }
    // The next part's entries follow this one's.
    if (lr.planParts < r) {
      LowRank::Part& next = lr.planPart[lr.planParts];
      next.at = pp.at + static_cast<size_t>(pp.rc);
      next.rows = pp.rows + static_cast<size_t>(pp.nr);
      next.u = pp.u + static_cast<size_t>(pp.rc) * pp.nr;
      next.s = pp.s + static_cast<size_t>(pp.rc) * pp.rc;
    }
  }
  lr.planApart = true;
  for (int32_t p = 0; p < lr.planParts; ++p)
    for (int32_t q = p + 1; q < lr.planParts; ++q)
      if (meet(lr, lr.planPart[p], lr.planPart[q])) lr.planApart = false;
  std::copy_n(ks, r, lr.lastKs);
  lr.lastR = r;
}

template <class L, class P = L>
[[gnu::always_inline]] inline bool correctWith(LowRank& lr, const int32_t* ks, const double* g, int32_t r) {
  const bool same = r == lr.lastR && std::equal(ks, ks + r, lr.lastKs);
  if (!same) plan(lr, ks, r);
  // While the plan stays and its parts are apart, every entry a part reaches
  // is rewritten from y0 and y holds y0 everywhere else (copied when the plan
  // changed). Parts that share entries add their terms one after the other
  // onto a fresh copy.
  if (!same || !lr.planApart) std::copy(lr.y0.a.begin(), lr.y0.a.end(), lr.y.a.begin());
  const Mat& src = lr.planApart ? lr.y0 : lr.y;
  for (int32_t q = 0; q < lr.planParts; ++q) {
    LowRank::Part& pp = lr.planPart[q];
    const int32_t* at = &lr.planAt[pp.at];
    bool kept = pp.held;
    for (int32_t a = 0; a < pp.rc && kept; ++a) kept = g[at[a]] == lr.lastG[at[a]];
    if (kept) continue;
    pp.held = false;
    if (!correctPart<L, P>(lr, pp, ks, g, src)) return false;
    for (int32_t a = 0; a < pp.rc; ++a) lr.lastG[at[a]] = g[at[a]];
    pp.held = lr.planApart;
  }
  return true;
}

#if DK_HAS_WIDE
DK_WIDE bool correctWide(LowRank& lr, const int32_t* ks, const double* g, int32_t r) {
  return correctWith<simd::W4>(lr, ks, g, r);
}
DK_WIDEST bool correctWidest(LowRank& lr, const int32_t* ks, const double* g, int32_t r) {
  return correctWith<simd::W4, simd::W8>(lr, ks, g, r);
}
#endif
bool correctNarrow(LowRank& lr, const int32_t* ks, const double* g, int32_t r) {
  return correctWith<simd::W2>(lr, ks, g, r);
}

}  // namespace

bool LowRank::correct(const int32_t* ks, const double* g, int32_t r) {
  // Within the scratch reserve sized, and the sets of rows and columns split found.
  if (r > kMaxRank || y.rows != y0.rows || y.cols != y0.cols || y.a.size() != y0.a.size() || static_cast<size_t>(r) * static_cast<size_t>(v.cols) > t.a.size() ||
      static_cast<size_t>(r) * static_cast<size_t>(r) > m.a.size() ||
      planAt.size() < static_cast<size_t>(r) || planRows.size() < static_cast<size_t>(r) * static_cast<size_t>(u.cols) ||
      planU.size() < static_cast<size_t>(r) * static_cast<size_t>(u.cols) ||
      planS.size() < static_cast<size_t>(r) * static_cast<size_t>(r) || words(u.cols) > kMaxWords || words(v.cols) > kMaxWords ||
      rowBits.size() != static_cast<size_t>(u.rows) * words(u.cols) ||
      colBits.size() != static_cast<size_t>(v.rows) * words(v.cols))
    return false;
#if DK_HAS_WIDE
  if (kWidest) return correctWidest(*this, ks, g, r);
  if (kWide) return correctWide(*this, ks, g, r);
#endif
  return correctNarrow(*this, ks, g, r);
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

void LowRank::split() {
  const int32_t n = u.rows, rows = u.cols, cols = v.cols;
  lastR = -1;
  const size_t wr = words(rows), wc = words(cols);
  rowBits.assign(static_cast<size_t>(n) * wr, 0);
  colBits.assign(static_cast<size_t>(n) * wc, 0);
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t i = 0; i < rows; ++i)
      if (u.at(k, i) != 0.0) rowBits[k * wr + i / 64] |= uint64_t{1} << (i % 64);
    for (int32_t j = 0; j < cols; ++j)
      if (v.at(k, j) != 0.0) colBits[k * wc + j / 64] |= uint64_t{1} << (j % 64);
  }
}

void LowRank::reserve(int32_t r) {
  y.setShape(y0.rows, y0.cols);
  lastR = -1;  // y is copied from y0 at the next correction
  if (m.a.size() < static_cast<size_t>(r) * r) m.a.resize(static_cast<size_t>(r) * r);
  if (t.a.size() < static_cast<size_t>(r) * v.cols) t.a.resize(static_cast<size_t>(r) * v.cols);
  if (planAt.size() < static_cast<size_t>(r)) planAt.resize(static_cast<size_t>(r));
  if (planRows.size() < static_cast<size_t>(r) * u.cols) planRows.resize(static_cast<size_t>(r) * u.cols);
  if (planU.size() < static_cast<size_t>(r) * u.cols) planU.resize(static_cast<size_t>(r) * u.cols);
  if (planS.size() < static_cast<size_t>(r) * r) planS.resize(static_cast<size_t>(r) * r);
}

}  // namespace dk
