#include "mv/devices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dk/simd.h"

// The four-lane vectors live in always-inlined helpers only, so the calling
// convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace mv {
namespace {

// 2^(j/32) for j = 0 .. 31, each rounded to the nearest double.
constexpr double kExp2Frac[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0};

// Both arguments in one two-lane register: e^x = 2^m 2^(j/32) e^r with
// n = 32 m + j the integer nearest 32 x / ln 2 and r = x - n ln 2 / 32,
// |r| <= ln 2 / 64. ln 2 / 32 is split in two (Cody and Waite): n times the
// upper part, which has 21 trailing zero bits, is exact, and so is its
// difference from x. e^r - 1 is the Taylor polynomial of degree 6
// (truncation below 4e-18 relative); 2^(j/32) comes from the table and 2^m
// is added to the exponent field, which is valid while the result is a
// normal number: |x| < 708 (kExpNormal), which the caller makes sure of.
// Where the processor has fused multiply-adds, the products and sums fuse,
// which moves a result by about a unit in the last place and keeps it
// within two of the exact value.
// Every lane is computed alike, in two lanes or four.
constexpr double kExpNormal = 708.0;
using dk::simd::V2;
using dk::simd::V4;
typedef uint64_t U2 __attribute__((vector_size(16)));
typedef uint64_t U4 __attribute__((vector_size(32)));
template <class V>
[[gnu::always_inline]] inline V expNormal(V x) {
  constexpr int32_t kLanes = sizeof(V) / sizeof(double);
  using U = std::conditional_t<kLanes == 2, U2, U4>;
  // Constants as vectors, so that each is one load.
  const V kScale = V{} + 0x1.71547652b82fep+5;  // 32 / ln 2
  const V kHi = V{} + 0x1.62e42feep-6, kLo = V{} + 0x1.a39ef35793c76p-38;
  // Adding 1.5 * 2^52 rounds to an integer, which then stands in the low
  // bits of the mantissa (two's complement, so the low five bits are j).
  const V kRound = V{} + 0x1.8p52;
  // 1/k! for k = 2 .. 6.
  const V c2 = V{} + 0x1p-1, c3 = V{} + 0x1.5555555555555p-3, c4 = V{} + 0x1.5555555555555p-5,
          c5 = V{} + 0x1.1111111111111p-7, c6 = V{} + 0x1.6c16c16c16c17p-10;
  const V t = x * kScale + kRound;
  const V n = t - kRound;
  const V r = (x - n * kHi) - n * kLo;
  const V r2 = r * r;
  const V p = r + r2 * ((c2 + c3 * r) + r2 * ((c4 + c5 * r) + r2 * c6));  // e^r - 1
  U k;
  std::memcpy(&k, &t, sizeof k);
  V f;
  for (int32_t l = 0; l < kLanes; ++l) f[l] = kExp2Frac[k[l] & 31];
  const V e = f + f * p;
  U bits;
  std::memcpy(&bits, &e, sizeof bits);
  bits += (k >> 5) << 52;  // m = floor(n / 32) added to the exponent
  V out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

// expNormal where it is valid, std::exp for everything else.
[[gnu::always_inline]] inline ExpPair exp2Lanes(double a, double b) {
  if (!(std::fabs(a) < kExpNormal && std::fabs(b) < kExpNormal)) return {std::exp(a), std::exp(b)};
  const V2 e = expNormal(V2{a, b});
  return {e[0], e[1]};
}

// Zener clamp: two diodes back to back that conduct beyond +-12.7 V, emission
// scale 0.05 V, 1 uA scale current. Above an argument of 15 the exponential
// continues along its tangent so that large voltages stay finite.
constexpr double Z_KNEE = 12.7, Z_VT = 0.05, Z_IS = 1e-6;
constexpr double Z_XMAX = 15.0, Z_EXMAX = 3269017.3724721107;  // exp(15)

// Swing limiter: a softplus conductance of 1e4 S that switches in beyond the
// swing voltage over a knee about 2 mV wide.
constexpr double L_VT = 0.002, L_R = 1e-4;

// JFET gate diode: 1 pA scale current, 30 mV emission scale, continued
// linearly above an argument of 22.
constexpr double G_IS = 1e-12, G_VT = 0.03;
constexpr double G_XMAX = 22.0, G_EXMAX = 3584912846.131592;  // exp(22)
constexpr double G_GMAX = 0.11949709487105306;                // G_IS * exp(22) / G_VT

// The scale 1 / Z_VT = 20 is applied as a product: the clamps sit in the
// Newton iterations of their groups, where a division's latency counts.
// Both exponentials are computed together, each argument capped where its
// extension takes over, and raised to Z_XMIN where it is lower. The two
// arguments add up to -2 Z_KNEE / Z_VT = -508, so when one is below Z_XMIN
// the other exceeds Z_XMAX, and its term (above e^15) leaves e^Z_XMIN and
// anything smaller far below its last place: the results are those of the
// exact exponentials, with no argument outside the range of expNormal.
// Each diode's extended exponential E(x) (along the tangent beyond Z_XMAX)
// and its slope, lane by lane; the lanes hold the diode arguments
// (v - Z_KNEE) / Z_VT and (-v - Z_KNEE) / Z_VT of one clamp (two lanes, from
// w = {v, -v}) or of two (four lanes). Returns E and its slope.
constexpr double Z_XMIN = -700.0;
template <class V>
struct Zener {
  V E, D;
};
template <class V>
[[gnu::always_inline]] inline Zener<V> zenerLanes(V w) {
  const V x = (w - Z_KNEE) * (1 / Z_VT);
  const V top = V{} + Z_XMAX, bottom = V{} + Z_XMIN;
  // Written to compile to minimum and maximum instructions; NaN gives top,
  // its result then being the tangent's.
  const V capped = x < top ? x : top;
  const V e = expNormal(capped > bottom ? capped : bottom);
  const auto in = x <= top;
  return {in ? e : Z_EXMAX * (x - (Z_XMAX - 1)), in ? e : V{} + Z_EXMAX};
}
[[gnu::always_inline]] inline void zener(double v, double* i, double* J) {
  const Zener<V2> z = zenerLanes(V2{v, -v});
  i[0] = Z_IS * (z.E[0] - z.E[1]);
  J[0] = (Z_IS / Z_VT) * (z.D[0] + z.D[1]);
}
// Two clamps at once, the first at v, i and J, the second at w, k and L.
// Called out of line from the list in the AVX2 variant (below): a
// four-lane value in the list's own code would make it align its stack
// frame and save more registers on every call.
[[gnu::always_inline]] inline void zenerPair(double v, double w, double* i, double* J, double* k, double* L) {
  const Zener<V4> z = zenerLanes(V4{v, -v, w, -w});
  i[0] = Z_IS * (z.E[0] - z.E[1]);
  J[0] = (Z_IS / Z_VT) * (z.D[0] + z.D[1]);
  k[0] = Z_IS * (z.E[2] - z.E[3]);
  L[0] = (Z_IS / Z_VT) * (z.D[2] + z.D[3]);
}

// The limiter's clipped softplus P(x) and logistic s(x).
struct Soft {
  double p, s;
};
[[gnu::noinline]] Soft softKnee(double x) {
  const double e = std::exp(x);
  return {std::log1p(e), e / (1 + e)};
}
inline Soft soft(double x) {
  if (x < -40) return {0, 0};
  if (x > 35) return {x, 1};
  return softKnee(x);
}

// Beyond the knee on either side: the softplus terms, out of line.
[[gnu::noinline]] void swingKnee(double da, double db, double* i, double* J) {
  const Soft a = soft(da * (1 / L_VT)), b = soft(db * (1 / L_VT));
  i[0] = (L_VT / L_R) * (a.p - b.p);
  J[0] = (a.s + b.s) * (1 / L_R);
}

// Inside the swing by more than this, both of the limiter's terms are 0.
constexpr double L_ZERO = 40.05 * L_VT;

// Inlined into devFn: inside the swing, where a limiter spends most of its
// time, both terms are 0 and neither an exponential nor a call is needed.
inline void swing(double v, double S, double* i, double* J) {
  const double da = v - S, db = -v - S;
  // Both arguments (d / L_VT) certainly below -40: both terms are 0, no division needed.
  if (da < -L_ZERO && db < -L_ZERO) {
    i[0] = 0.0;
    J[0] = 0.0;
    return;
  }
  swingKnee(da, db, i, J);
}

// Square-law JFET with channel-length modulation, symmetric in drain and
// source; v[0] = gate-source, v[1] = drain-source, row a of J at J + stride a.
// Scales by constants are products, as in the zener.
[[gnu::always_inline]] inline void jfet(const double* prm, const double* v, double* i, double* J, int32_t stride) {
  const double idss = prm[0], vto = prm[1], lambda = prm[2];
  const double beta = idss / (vto * vto);

  const double x = v[0] * (1 / G_VT);
  if (x <= G_XMAX) {
    const double e = x > -kExpNormal ? expNormal(V2{x, 0.0})[0] : std::exp(x);
    i[0] = G_IS * (e - 1);
    J[0] = (G_IS / G_VT) * e;
  } else {
    i[0] = G_IS * (G_EXMAX * (x - (G_XMAX - 1)) - 1);
    J[0] = G_GMAX;
  }
  J[1] = 0;

  // With a negative drain-source voltage the source acts as the drain.
  const bool rev = v[1] < 0;
  const double w = rev ? v[0] - v[1] : v[0];
  const double u = rev ? -v[1] : v[1];
  const double a = w - vto;
  double I = 0, gm = 0, gds = 0;
  if (a > 0) {
    const double h = 1 + lambda * u;
    if (u < a) {
      const double q = 2 * a * u - u * u;
      I = beta * q * h;
      gm = 2 * beta * u * h;
      gds = 2 * beta * (a - u) * h + lambda * beta * q;
    } else {
      I = beta * a * a * h;
      gm = 2 * beta * a * h;
      gds = lambda * beta * a * a;
    }
  }
  if (rev) {
    i[1] = -I;
    J[stride] = -gm;
    J[stride + 1] = gm + gds;
  } else {
    i[1] = I;
    J[stride] = gm;
    J[stride + 1] = gds;
  }
}

// One device, row a of its Jacobian at J + stride a. The limiter inside its
// swing is the cheap, frequent case; the others are inlined too, which
// saves the calls.
[[gnu::always_inline]] inline void evalAt(const dk::Dev& dev, const double* v, double* i, double* J,
                                          int32_t stride) {
  switch (dev.kind) {
  case DEV_ZENER: zener(v[0], i, J); break;
  case DEV_SWING: swing(v[0], dev.prm[0], i, J); break;
  default: jfet(dev.prm, v, i, J, stride);
  }
}

}  // namespace

// The limiter's zero range, 0.1 mV narrower than the one swing tests on
// each side, so that the rounding of v - S cannot matter.
bool devQuiet(const dk::Dev& dev, double* lo, double* hi) {
  if (dev.kind != DEV_SWING || dev.np != 1) return false;
  const double edge = dev.prm[0] - (L_ZERO + 1e-4);
  if (!(edge > 0)) return false;
  *lo = -edge;
  *hi = edge;
  return true;
}

// Below its knee a clamp's current is Z_IS (E1 - E2) and its Jacobian
// Z_IS / Z_VT (E1 + E2), with both exponentials at most e^((|v| - Z_KNEE) / Z_VT):
// |v| < w keeps them within 2 Z_IS e^((w - Z_KNEE) / Z_VT) and that over Z_VT.
// Twice that, for the exponential's rounding.
bool devSmall(const dk::Dev& dev, double iMax, double gMax, double* lo, double* hi) {
  if (dev.kind != DEV_ZENER || dev.np != 1 || !(iMax > 0) || !(gMax > 0)) return false;
  const double edge = Z_KNEE + Z_VT * std::log(std::min(iMax, gMax * Z_VT) / (4 * Z_IS));
  if (!(edge > 0 && edge < Z_KNEE)) return false;
  *lo = -edge;
  *hi = edge;
  return true;
}

namespace {

// The devices one after the other; two clamps in a row are evaluated
// together by Pair.
template <void (*Pair)(double, double, double*, double*, double*, double*)>
[[gnu::always_inline]] inline void listWith(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v,
                                            double* i, double* J, int32_t stride) {
  for (int32_t a = 0; a < n; ++a) {
    const dk::Dev& d = devs[list[a]];
    if (d.kind == DEV_ZENER && a + 1 < n && devs[list[a + 1]].kind == DEV_ZENER) {
      // Two clamps in a row: their four exponentials together.
      const dk::Dev& e = devs[list[++a]];
      Pair(v[d.p0], v[e.p0], i + d.p0, J + static_cast<ptrdiff_t>(stride) * d.p0, i + e.p0,
           J + static_cast<ptrdiff_t>(stride) * e.p0);
      continue;
    }
    evalAt(d, v + d.p0, i + d.p0, J + static_cast<ptrdiff_t>(stride) * d.p0, stride);
  }
}

// The list and the exponential in two variants, chosen once when the
// library is loaded like the solver's kernels: the one for processors with
// AVX2 and FMA has the three-operand instructions, one-instruction loads of
// the two-lane constants and fused multiply-adds, so its results may differ
// from the portable one's in the last place. devFn and expPair take the
// same variant as the list, so that all compute the same bits.
#if DK_HAS_WIDE
[[gnu::noinline]] DK_WIDE void pairWide(double v, double w, double* i, double* J, double* k, double* L) {
  zenerPair(v, w, i, J, k, L);
}
[[gnu::noinline]] DK_WIDE void listWide(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v,
                                        double* i, double* J, int32_t stride) {
  listWith<pairWide>(devs, list, n, v, i, J, stride);
}
[[gnu::noinline]] DK_WIDE ExpPair expWide(double a, double b) { return exp2Lanes(a, b); }
#endif
// Without AVX four lanes would be two pairs of two anyway: the clamps one
// after the other, inline.
[[gnu::always_inline]] inline void pairNarrow(double v, double w, double* i, double* J, double* k, double* L) {
  zener(v, i, J);
  zener(w, k, L);
}
[[gnu::noinline]] void listNarrow(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i,
                                  double* J, int32_t stride) {
  listWith<pairNarrow>(devs, list, n, v, i, J, stride);
}
[[gnu::noinline]] ExpPair expNarrow(double a, double b) { return exp2Lanes(a, b); }

const bool kWide = dk::simd::wide();

}  // namespace

void devList(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J,
             int32_t stride) {
#if DK_HAS_WIDE
  if (kWide) return listWide(devs, list, n, v, i, J, stride);
#endif
  listNarrow(devs, list, n, v, i, J, stride);
}

// One device as a list of one, in the variant the list takes.
void devFn(const dk::Dev& dev, const double* v, double* i, double* J) {
  dk::Dev at = dev;
  at.p0 = 0;
  const int32_t first = 0;
  devList(&at, &first, 1, v, i, J, 2);
}

ExpPair expPair(double a, double b) {
#if DK_HAS_WIDE
  if (kWide) return expWide(a, b);
#endif
  return expNarrow(a, b);
}

}  // namespace mv
