// Building blocks of the engine's per-sample kernels: vectors of doubles, and
// the one way a kernel gets code for the processor it runs on.
//
// A kernel that gains from AVX2 and FMA is written once as a template over
// its lane layout and instantiated twice: a variant for any x86-64 processor
// (two lanes, W2) and one marked DK_WIDE (four lanes, W4). A plain function
// calls one of them according to simd::wide(), which is fixed when the
// library is loaded. Kernels bound by their multiply-adds have a third
// variant, marked DK_WIDEST (eight lanes, W8, AVX-512), chosen by
// simd::widest() the same way. Without DK_HAS_WIDE (other processors, or
// builds that define DK_NO_CLONES) only the portable variant exists.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(DK_NO_CLONES)
#define DK_WIDE __attribute__((target("avx2,fma")))
#define DK_WIDEST __attribute__((target("avx512f,avx512vl,avx2,fma")))
#define DK_HAS_WIDE 1
#else
#define DK_WIDE
#define DK_WIDEST
#define DK_HAS_WIDE 0
#endif

// The helpers are always inlined, so the calling convention of vector values
// that GCC warns about never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dk::simd {

// Two doubles (one SSE2 register), four (one AVX register; only in DK_WIDE
// and DK_WIDEST code) and eight (one AVX-512 register; only in DK_WIDEST code).
typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));
typedef double V8 __attribute__((vector_size(64)));

[[gnu::always_inline]] inline V2 load2(const double* p) {
  V2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store2(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline V4 load4(const double* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store4(double* p, V4 v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline V8 load8(const double* p) {
  V8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store8(double* p, V8 v) { std::memcpy(p, &v, sizeof v); }

// The lanes of a comparison's result: all ones or all zeros each.
typedef decltype(V2{} < V2{}) M2;
typedef decltype(V4{} < V4{}) M4;

// |v| lane by lane: the sign bits cleared.
template <class V, class M>
[[gnu::always_inline]] inline V absBits(V v) {
  M m;
  std::memcpy(&m, &v, sizeof v);
  m &= M{} + 0x7fffffffffffffff;
  std::memcpy(&v, &m, sizeof v);
  return v;
}

// Lane layouts for kernels written once for both widths: W2 for any x86-64,
// W4 only inside DK_WIDE code; W1, one value, for what is left over when a
// run is shorter than a vector. Besides loads and stores: strided (lane l
// from p[l S]) and abs.
struct W1 {
  typedef double T;
  static constexpr int32_t n = 1;
  [[gnu::always_inline]] static T load(const double* p) { return *p; }
  [[gnu::always_inline]] static void store(double* p, T v) { *p = v; }
  [[gnu::always_inline]] static T splat(double d) { return d; }
  template <int32_t S>
  [[gnu::always_inline]] static T strided(const double* p) { return p[0]; }
  [[gnu::always_inline]] static T abs(T v) { return v < 0 ? -v : v; }
};
struct W2 {
  typedef V2 T;
  static constexpr int32_t n = 2;
  [[gnu::always_inline]] static T load(const double* p) { return load2(p); }
  [[gnu::always_inline]] static void store(double* p, T v) { store2(p, v); }
  [[gnu::always_inline]] static T splat(double d) { return T{d, d}; }
  template <int32_t S>
  [[gnu::always_inline]] static T strided(const double* p) { return T{p[0], p[S]}; }
  [[gnu::always_inline]] static T abs(T v) { return absBits<T, M2>(v); }
};
struct W4 {
  typedef V4 T;
  static constexpr int32_t n = 4;
  [[gnu::always_inline]] static T load(const double* p) { return load4(p); }
  [[gnu::always_inline]] static void store(double* p, T v) { store4(p, v); }
  [[gnu::always_inline]] static T splat(double d) { return T{d, d, d, d}; }
  template <int32_t S>
  [[gnu::always_inline]] static T strided(const double* p) { return T{p[0], p[S], p[2 * S], p[3 * S]}; }
  [[gnu::always_inline]] static T abs(T v) { return absBits<T, M4>(v); }
};
// Eight lanes, only inside DK_WIDEST code: loads, stores and splat.
struct W8 {
  typedef V8 T;
  static constexpr int32_t n = 8;
  [[gnu::always_inline]] static T load(const double* p) { return load8(p); }
  [[gnu::always_inline]] static void store(double* p, T v) { store8(p, v); }
  [[gnu::always_inline]] static T splat(double d) { return T{} + d; }
};

// Calls f(K{}, j) for lane layouts K and places j so that the K::n values at
// each j together cover 0 .. n - 1: vectors of L, the last one overlapping
// those before when n is not a multiple of L::n; runs shorter than L take
// two lanes, then one. Each value may be visited twice, so f must give the
// same result when it is applied again to what it has written.
template <class L, class Fn>
[[gnu::always_inline]] inline void overLanes(int32_t n, Fn&& f) {
  if (n >= L::n) {
    for (int32_t j = 0;; j += L::n) {
      if (j + L::n > n) j = n - L::n;
      f(L{}, j);
      if (j + L::n == n) return;
    }
  }
  if constexpr (L::n > 2) {
    if (n >= 2) {
      overLanes<W2>(n, f);
      return;
    }
  }
  for (int32_t j = 0; j < n; ++j) f(W1{}, j);
}


// Calls f(K{}, j) as overLanes does, but for places that each value is in
// exactly once: vectors of L from 0, then (Pairs) two lanes, and one value
// at a time for the rest. For operations in place. Without Pairs the rest
// is stored as the products store the rows beyond their last whole block of
// four, so that the loads of the next pass over the same values take them
// over from the stores (a load across several stores waits until they are
// done).
template <class L, bool Pairs = true, class Fn>
[[gnu::always_inline]] inline void eachLane(int32_t n, Fn&& f) {
  int32_t j = 0;
  for (; j + L::n <= n; j += L::n) f(L{}, j);
  if constexpr (Pairs && L::n > 2) {
    if (j + 2 <= n) {
      f(W2{}, j);
      j += 2;
    }
  }
  for (; j < n; ++j) f(W1{}, j);
}

// True when the processor has AVX2 and FMA, so that DK_WIDE code runs; fixed
// when the library is loaded. The environment variable DK_PORTABLE (any
// value) selects the variant for any x86-64 instead, so that it is tested and
// timed on processors that have both.
bool wide();

// True when, on top of wide(), the processor has AVX-512 (F and VL), so that
// DK_WIDEST code runs; fixed when the library is loaded. DK_PORTABLE turns it
// off with wide(), and the environment variable DK_NO_AVX512 (any value)
// alone, so that the four-lane variants are tested and timed on such
// processors too.
bool widest();

// Sum of a[k] b[k] over n entries for long runs (the resampling filters):
// built both ways and chosen at load time like the solver's kernels.
double dotLong(const double* a, const double* b, int32_t n);

// Sum of a[k] b[k] over n entries: four running partial sums (positions k
// mod 4), then the rest.
[[gnu::always_inline]] inline double dot(const double* a, const double* b, int32_t n) {
  V2 s0 = {0, 0}, s1 = {0, 0};
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += load2(a + k) * load2(b + k);
    s1 += load2(a + k + 2) * load2(b + k + 2);
  }
  double t = 0;
  for (; k < n; ++k) t += a[k] * b[k];
  const V2 s = s0 + s1;
  return (s[0] + s[1]) + t;
}

// y[j] += d c[j] for j < n.
template <class L = W2>
[[gnu::always_inline]] inline void addScaled(double* y, double d, const double* c, int32_t n) {
  eachLane<L, false>(n, [&](auto lanes, int32_t j) __attribute__((always_inline)) {
    using K = decltype(lanes);
    K::store(y + j, K::load(y + j) + K::splat(d) * K::load(c + j));
  });
}

// y[j] *= d for j < n.
[[gnu::always_inline]] inline void scale(double* y, double d, int32_t n) {
  const V2 d2 = {d, d};
  int32_t j = 0;
  for (; j + 2 <= n; j += 2) store2(y + j, load2(y + j) * d2);
  if (j < n) y[j] *= d;
}



// y[j] = f(a[j], b[j]) for j < n, L::n values at a time; when n is not a
// multiple of L::n, the last L::n values once more, overlapping those before
// (so no loop over the rest). y must not overlap a or b.
template <class L, class Op>
[[gnu::always_inline]] inline void each(double* y, const double* a, const double* b, int32_t n) {
  if (n < L::n) {
    for (int32_t j = 0; j < n; ++j) y[j] = Op::f(a[j], b[j]);
    return;
  }
  int32_t j = 0;
  for (; j + L::n < n; j += L::n) L::store(y + j, Op::f(L::load(a + j), L::load(b + j)));
  j = n - L::n;
  L::store(y + j, Op::f(L::load(a + j), L::load(b + j)));
}
struct Plus {
  template <class T>
  [[gnu::always_inline]] static T f(T s, T t) { return s + t; }
};
struct Minus {
  template <class T>
  [[gnu::always_inline]] static T f(T s, T t) { return s - t; }
};
struct First {
  template <class T>
  [[gnu::always_inline]] static T f(T s, T) { return s; }
};

// y[j] = a[j] + b[j] for j < n; y must not overlap a or b.
template <class L = W2>
[[gnu::always_inline]] inline void add(double* y, const double* a, const double* b, int32_t n) {
  each<L, Plus>(y, a, b, n);
}

// y[j] = a[j] - b[j] for j < n; y must not overlap a or b.
template <class L = W2>
[[gnu::always_inline]] inline void sub(double* y, const double* a, const double* b, int32_t n) {
  each<L, Minus>(y, a, b, n);
}

// dst[j] = src[j] for j < n; dst must not overlap src.
template <class L = W2>
[[gnu::always_inline]] inline void copy(double* dst, const double* src, int32_t n) {
  each<L, First>(dst, src, src, n);
}

// y[j] += d[0] c[0][j], then d[1] c[1][j], ... up to d[m - 1] c[m - 1][j],
// for j < n: what addScaled does column after column, in one pass over y;
// m at most M.
template <class L, int32_t M>
[[gnu::always_inline]] inline void addColumns(double* y, const double* d, const double* const* c, int32_t m,
                                              int32_t n) {
  if constexpr (M > 1) {
    if (m < M) {
      addColumns<L, M - 1>(y, d, c, m, n);
      return;
    }
  }
  if (m < 1) return;
  eachLane<L, false>(n, [&](auto lanes, int32_t j) __attribute__((always_inline)) {
    using K = decltype(lanes);
    typename K::T s = K::load(y + j);
#pragma GCC unroll 4
    for (int32_t k = 0; k < M; ++k) s = s + K::splat(d[k]) * K::load(c[k] + j);
    K::store(y + j, s);
  });
}

// Linear extrapolation from the last two values: v[j] becomes 2 v[j] - prev[j]
// and prev[j] the old v[j].
template <class L = W2>
[[gnu::always_inline]] inline void extrapolate(double* v, double* prev, int32_t n) {
  eachLane<L>(n, [&](auto lanes, int32_t j) __attribute__((always_inline)) {
    using K = decltype(lanes);
    const typename K::T now = K::load(v + j);
    K::store(v + j, K::splat(2.0) * now - K::load(prev + j));
    K::store(prev + j, now);
  });
}

// Trapezoidal companion histories of n capacitors: x[c] = -(2 gc[c] vb[c] + x[c]).
template <class L = W2>
[[gnu::always_inline]] inline void history(double* x, const double* gc, const double* vb, int32_t n) {
  eachLane<L>(n, [&](auto lanes, int32_t c) __attribute__((always_inline)) {
    using K = decltype(lanes);
    K::store(x + c, -(K::splat(2.0) * K::load(gc + c) * K::load(vb + c) + K::load(x + c)));
  });
}

// y[j] = a[j] + b[j] for j < n, in vectors of L from 0 and one value at a
// time for the rest: for inputs a product has just stored in blocks of
// four (or pairs), whose stores a load of the same places and no wider
// takes the values over from, while a load across several stores waits
// until they are done. y must not overlap a or b.
template <class L>
[[gnu::always_inline]] inline void addBlocks(double* y, const double* a, const double* b, int32_t n) {
  int32_t j = 0;
  for (; j + L::n <= n; j += L::n) L::store(y + j, L::load(a + j) + L::load(b + j));
  for (; j < n; ++j) y[j] = a[j] + b[j];
}

// True when |a[j] - b[j]| >= bound for some j < n; NaN differences count as
// below every bound.
template <class L = W2>
[[gnu::always_inline]] inline bool anyAtLeast(const double* a, const double* b, int32_t n, double bound) {
  using T = typename L::T;
  const T hi = L::splat(bound), lo = L::splat(-bound);
  decltype(hi < lo) hit = {};
  int32_t j = 0;
  for (; j + L::n <= n; j += L::n) {
    const T d = L::load(a + j) - L::load(b + j);
    hit |= (d >= hi) | (d <= lo);
  }
  bool any = false;
  for (int32_t l = 0; l < L::n; ++l) any |= hit[l] != 0;
  for (; j < n; ++j) {
    const double d = a[j] - b[j];
    any |= d >= bound || d <= -bound;
  }
  return any;
}

// Lane by lane and / or of comparisons' results (for one value, of truths).
template <class M>
[[gnu::always_inline]] inline M both(M a, M b) { return a & b; }
[[gnu::always_inline]] inline bool both(bool a, bool b) { return a && b; }
template <class M>
[[gnu::always_inline]] inline M either(M a, M b) { return a | b; }
[[gnu::always_inline]] inline bool either(bool a, bool b) { return a || b; }

// The lanes of a comparison's result as the low bits of an integer, lane 0
// lowest (one value: its truth).
[[gnu::always_inline]] inline uint32_t laneBits(bool m) { return m; }
[[gnu::always_inline]] inline uint32_t laneBits(M2 m) {
#if defined(__x86_64__) && defined(__GNUC__)
  V2 v;
  std::memcpy(&v, &m, sizeof v);
  return static_cast<uint32_t>(__builtin_ia32_movmskpd(v));
#else
  return static_cast<uint32_t>((m[0] & 1) | ((m[1] & 1) << 1));
#endif
}
[[gnu::always_inline]] inline uint32_t laneBits(M4 m) {
  M2 h[2];
  std::memcpy(h, &m, sizeof h);
  return laneBits(h[0]) | laneBits(h[1]) << 2;
}

// Bit j set when |a[j] - b[j]| >= bound, for j < n <= 64; NaN differences
// count as below every bound.
template <class L = W2>
[[gnu::always_inline]] inline uint64_t atLeastMask(const double* a, const double* b, int32_t n, double bound) {
  using T = typename L::T;
  const T hi = L::splat(bound);
  uint64_t bits = 0;
  int32_t j = 0;
  for (; j + L::n <= n; j += L::n) {
    const T d = L::abs(L::load(a + j) - L::load(b + j));
    bits |= uint64_t{laneBits(d >= hi)} << j;
  }
  if (j < n && n >= L::n) {
    // The last lanes once more, overlapping the lanes before.
    j = n - L::n;
    const T d = L::abs(L::load(a + j) - L::load(b + j));
    return bits | uint64_t{laneBits(d >= hi)} << j;
  }
  for (; j < n; ++j) {
    const double d = a[j] - b[j];
    bits |= uint64_t{d >= bound || d <= -bound} << j;
  }
  return bits;
}

}  // namespace dk::simd

#pragma GCC diagnostic pop
