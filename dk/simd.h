// Building blocks of the engine's per-sample kernels: vectors of doubles and
// a marker that compiles a kernel once for any x86-64 processor and once for
// AVX2 with FMA, the variant being chosen once when the library is loaded.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(DK_NO_CLONES)
#define DK_HOT __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define DK_HOT
#endif

// The helpers are always inlined, so the calling convention of vector values
// that GCC warns about never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dk::simd {

// Four and two doubles; the compiler maps them onto the registers of the
// variant being built (two SSE2 registers or one AVX register for V4).
typedef double V4 __attribute__((vector_size(32)));
typedef double V2 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V4 load4(const double* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline V2 load2(const double* p) {
  V2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store4(double* p, V4 v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void store2(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }

// Sum of a[k] b[k] over n entries: eight running partial sums (positions
// k mod 8), then the rest.
[[gnu::always_inline]] inline double dot(const double* a, const double* b, int32_t n) {
  V4 s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    s0 += load4(a + k) * load4(b + k);
    s1 += load4(a + k + 4) * load4(b + k + 4);
  }
  if (k + 4 <= n) {
    s0 += load4(a + k) * load4(b + k);
    k += 4;
  }
  double t = 0;
  for (; k < n; ++k) t += a[k] * b[k];
  const V4 s = s0 + s1;
  return ((s[0] + s[1]) + (s[2] + s[3])) + t;
}

// y[j] += d c[j] for j < n.
[[gnu::always_inline]] inline void addScaled(double* y, double d, const double* c, int32_t n) {
  const V4 d4 = {d, d, d, d};
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) store4(y + j, load4(y + j) + d4 * load4(c + j));
  for (; j < n; ++j) y[j] += d * c[j];
}

// dst[j] = src[j] for j < n.
[[gnu::always_inline]] inline void copy(double* dst, const double* src, int32_t n) {
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) store4(dst + j, load4(src + j));
  for (; j < n; ++j) dst[j] = src[j];
}

// y[j] *= d for j < n.
[[gnu::always_inline]] inline void scale(double* y, double d, int32_t n) {
  const V4 d4 = {d, d, d, d};
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) store4(y + j, load4(y + j) * d4);
  for (; j < n; ++j) y[j] *= d;
}

// y[j] = a[j] + b[j] for j < n.
[[gnu::always_inline]] inline void add(double* y, const double* a, const double* b, int32_t n) {
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) store4(y + j, load4(a + j) + load4(b + j));
  for (; j < n; ++j) y[j] = a[j] + b[j];
}

// Linear extrapolation from the last two values: v[j] becomes 2 v[j] - prev[j]
// and prev[j] the old v[j].
[[gnu::always_inline]] inline void extrapolate(double* v, double* prev, int32_t n) {
  const V4 two = {2, 2, 2, 2};
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const V4 now = load4(v + j);
    store4(v + j, two * now - load4(prev + j));
    store4(prev + j, now);
  }
  for (; j < n; ++j) {
    const double next = 2.0 * v[j] - prev[j];
    prev[j] = v[j];
    v[j] = next;
  }
}

// Trapezoidal companion histories of n capacitors: x[c] = -(2 gc[c] vb[c] + x[c]).
[[gnu::always_inline]] inline void history(double* x, const double* gc, const double* vb, int32_t n) {
  const V4 two = {2, 2, 2, 2};
  int32_t c = 0;
  for (; c + 4 <= n; c += 4) store4(x + c, -(two * load4(gc + c) * load4(vb + c) + load4(x + c)));
  for (; c < n; ++c) x[c] = -(2.0 * gc[c] * vb[c] + x[c]);
}

}  // namespace dk::simd

#pragma GCC diagnostic pop
