#include "mv/amp.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numbers>

#include "dk/simd.h"

namespace mv {

Iir bilinear(int32_t order, const double* num, const double* den, double K) {
  // Multiplying through by (1 + 1/z)^order turns s^k into
  // K^k (1 - 1/z)^k (1 + 1/z)^(order - k), a polynomial in 1/z.
  Iir f;
  f.order = order;
  double bz[5] = {}, az[5] = {};
  double Kk = 1;
  for (int32_t k = 0; k <= order; ++k, Kk *= K) {
    double p[5] = {1, 0, 0, 0, 0};
    for (int32_t m = 0; m < order; ++m) {
      const double sgn = m < k ? -1 : 1;
      for (int32_t j = m + 1; j > 0; --j) p[j] += sgn * p[j - 1];
    }
    for (int32_t j = 0; j <= order; ++j) {
      bz[j] += num[k] * Kk * p[j];
      az[j] += den[k] * Kk * p[j];
    }
  }
  for (int32_t j = 0; j <= order; ++j) {
    f.b[j] = bz[j] / az[0];
    f.a[j] = az[j] / az[0];
  }
  return f;
}

namespace {

// Closed-loop response of the power amplifiers: a non-inverting stage with
// feedback Rf over a leg Rg in parallel with a series R-C.
Iir powerAmpFilter(const Parts& p, double K) {
  const double Rf = p.rPaFb, Rg = p.rPaGnd, R = p.rPaGndAc, C = p.cPaGndAc;
  const double G0 = (Rg + Rf) / Rg;
  const double M = ((Rg + R) * Rf + Rg * R) / Rg;
  const double num[2] = {G0, C * M}, den[2] = {1, C * R};
  return bilinear(1, num, den, K);
}

// Speaker: vented-box high-pass (34.2 Hz driver, Qts 0.34, 50 Hz box),
// voice-coil inductance low-pass (0.33 mH over 6.15 ohms), cone break-up
// low-pass (4 kHz, Q 0.7).
constexpr double BOX_A[5] = {1, 0.01414194401701212, 8.165862157705583e-05, 1.485283094480904e-07,
                             2.1942611091199713e-10};
constexpr double COIL_TAU = 5.365853658536585e-05;  // seconds
constexpr double CONE_W2 = 631654681.6697189;       // (rad/s)^2
constexpr double CONE_WQ = 35903.916041026205;      // rad/s

using dk::simd::V2;

// A filter's coefficient pairs (see pairCount) into c.
void setPairs(const Iir& f, double* c) {
  for (int32_t k = 0; k <= f.order; ++k) c[2 * k] = c[2 * k + 1] = f.b[k];
  for (int32_t k = 1; k <= f.order; ++k) c[2 * (f.order + k)] = c[2 * (f.order + k) + 1] = f.a[k];
}
[[gnu::always_inline]] inline V2 pairAt(const double* c, int32_t j) {
  return dk::simd::load2(static_cast<const double*>(__builtin_assume_aligned(c, 16)) + 2 * j);
}

// One sample of two signals (the lanes of x) through a filter of order N with
// coefficient pairs c, whose state for both is z (N pairs of values, aligned
// like c); the same operations, in the same order, as Iir::run on each.
template <int32_t N>
[[gnu::always_inline]] inline V2 runTwo(const double* c, double* z, V2 x) {
  z = static_cast<double*>(__builtin_assume_aligned(z, 16));
  const V2 y = pairAt(c, 0) * x + dk::simd::load2(z);
#pragma GCC unroll 4
  for (int32_t k = 1; k < N; ++k)
    dk::simd::store2(z + 2 * (k - 1), pairAt(c, k) * x + dk::simd::load2(z + 2 * k) - pairAt(c, N + k) * y);
  dk::simd::store2(z + 2 * (N - 1), pairAt(c, N) * x - pairAt(c, 2 * N) * y);
  return y;
}

// One sample of two first-order filters with coefficient pairs c and states
// of their own, f's and g's, as Iir::run on each.
[[gnu::always_inline]] inline V2 runTwo(const double* c, Iir& f, Iir& g, V2 x) {
  const V2 y = pairAt(c, 0) * x + V2{f.z[0], g.z[0]};
  const V2 z = pairAt(c, 1) * x - pairAt(c, 2) * y;
  f.z[0] = z[0];
  g.z[0] = z[1];
  return y;
}

// Resampling filter: 32 taps per phase, cut-off at 0.458 of the host rate.
constexpr int32_t PHASE_TAPS = 32;
constexpr double CUTOFF = 0.458;

// The interpolator's values for one host sample, all phases at once: phase p
// of V's lanes gets the dot product of its PHASE_TAPS taps (poly, tap-major:
// one value per phase and tap) with the history h. The sums are those
// dk::simd::dotLong makes for one phase, in the same order: G running partial
// sums (positions k mod G), their halves added lane by lane, then the first
// half's sums one after another; so each lane is that dot product exactly.
template <int32_t G, class V>
[[gnu::always_inline]] inline void interpolate(const double* poly, const double* h, double* u) {
  constexpr int32_t P = sizeof(V) / sizeof(double);
  V s[G] = {};
#pragma GCC unroll 32
  for (int32_t k = 0; k < PHASE_TAPS; ++k) {
    V c;
    std::memcpy(&c, poly + P * k, sizeof c);
    s[k % G] += c * h[k];
  }
  V t = {};
#pragma GCC unroll 8
  for (int32_t j = 0; j < G / 2; ++j) t += s[j] + s[j + G / 2];
  std::memcpy(u, &t, sizeof t);
}

// Built for both lane layouts of dotLong (two interleaved vectors of two or
// four lanes) and chosen the same way, once at load time.
using dk::simd::V4;
#if DK_HAS_WIDE
template <class V>
DK_WIDE void interpolateWide(const double* poly, const double* h, double* u) {
  interpolate<8, V>(poly, h, u);
}
#endif
template <class V>
void interpolateNarrow(const double* poly, const double* h, double* u) {
  interpolate<4, V>(poly, h, u);
}
const bool kWide = dk::simd::wide();
void interpolateAll(const double* poly, const double* h, int32_t os, double* u) {
#if DK_HAS_WIDE
  if (kWide) return os == 4 ? interpolateWide<V4>(poly, h, u) : interpolateWide<V2>(poly, h, u);
#endif
  return os == 4 ? interpolateNarrow<V4>(poly, h, u) : interpolateNarrow<V2>(poly, h, u);
}

// std::max by value: the same result (b only when a < b, so a NaN in b never
// wins), without the references that keep its operands in memory.
[[gnu::always_inline]] inline double maxOf(double a, double b) { return a < b ? b : a; }

// Outputs beyond this magnitude (digital units) mean the simulation diverged.
constexpr double RUNAWAY = 10.0;

// Speaker outputs are digital full scale at 60 V.
constexpr double FULL_SCALE_VOLTS = 60.0;

}  // namespace

void Amp::init(double rate, int32_t factor, const Parts& p, const Setting& setting,
               const std::atomic<bool>* cancel) {
  fs = rate;
  os = std::max<int32_t>(1, factor);
  parts = p;
  target = setting;
  core.init(fs * os, parts, setting);

  // Warm-up: settle the bias points and coupling capacitors with no signal.
  double y[N_OUT];
  const int64_t n = int64_t(0.5 * fs * os);
  bool cancelled = false;
  for (int64_t k = 0; k < n; ++k) {
    if (cancel && k % 2048 == 0 && cancel->load()) {
      cancelled = true;
      break;
    }
    core.step(0, y);
  }
  if (!cancelled) {
    core.step(0, y);
    core.jdRest = y[OUT_JD];
  }
  snapshot = core;

  const double K = 2 * fs * os;
  pa300.gain = pa100.gain = powerAmpFilter(parts, K);
  pa300.limit = parts.vClip300;
  pa300.knee = parts.vKnee300;
  pa100.limit = parts.vClip100;
  pa100.knee = parts.vKnee100;
  {
    const double num[5] = {0, 0, 0, 0, BOX_A[4]};
    spkBox = bilinear(SPK_BOX_ORDER, num, BOX_A, K);
  }
  {
    const double num[2] = {1, 0}, den[2] = {1, COIL_TAU};
    spkCoil = bilinear(SPK_COIL_ORDER, num, den, K);
  }
  {
    const double num[3] = {CONE_W2, 0, 0}, den[3] = {CONE_W2, CONE_WQ, 1};
    spkCone = bilinear(SPK_CONE_ORDER, num, den, K);
  }
  {
    const double tau = 1 / (2 * std::numbers::pi * OUT_COUPLING_HZ);
    const double num[2] = {0, tau}, den[2] = {1, tau};
    outCoupling = bilinear(1, num, den, 2 * fs);
  }
  std::fill(std::begin(spkState), std::end(spkState), 0.0);
  setPairs(pa300.gain, coefPairs);
  setPairs(spkBox, coefPairs + PAIRS_BOX);
  setPairs(spkCoil, coefPairs + PAIRS_COIL);
  setPairs(spkCone, coefPairs + PAIRS_CONE);
  outCoupling100 = outCoupling;
  speakerMix = speakerOn ? 1 : 0;
  directMix = directOn ? 1 : 0;

  nTaps = 0;
  taps.clear();
  poly.clear();
  upHist.clear();
  downHist.clear();
  downHist300.clear();
  downHist100.clear();
  upPos = downPos = 0;
  if (os > 1) {
    // Blackman-windowed sinc, normalised to unity gain at DC.
    nTaps = PHASE_TAPS * os - 1;
    const double c = (nTaps - 1) / 2.0, fc = CUTOFF / os, pi = std::numbers::pi;
    taps.resize(nTaps);
    double sum = 0;
    for (int32_t l = 0; l < nTaps; ++l) {
      const double t = l - c;
      const double h = l == c ? 2 * fc : std::sin(2 * pi * fc * t) / (pi * t);
      const double w = 0.42 - 0.5 * std::cos(2 * pi * l / (nTaps - 1)) + 0.08 * std::cos(4 * pi * l / (nTaps - 1));
      taps[l] = h * w;
      sum += taps[l];
    }
    for (double& t : taps) t /= sum;
    // Tap k of phase ph is taps[ph + k os], here at k os + ph, times os, which
    // restores the level the zeros between the host samples take away (a
    // power of two: the products are the filter's, scaled exactly).
    poly.assign(PHASE_TAPS * os, 0.0);
    for (int32_t ph = 0; ph < os; ++ph)
      for (int32_t k = 0; k < PHASE_TAPS; ++k)
        if (ph + k * os < nTaps) poly[os * k + ph] = os * taps[ph + k * os];
    upHist.assign(2 * PHASE_TAPS, 0.0);
    downHist.assign(2 * nTaps, 0.0);
    downHist300.assign(2 * nTaps, 0.0);
    downHist100.assign(2 * nTaps, 0.0);
  }
  initDone = true;
}

double Amp::run1(double x) {
  double y[N_OUT];
  core.step(x, y);

  peakIn = maxOf(peakIn, std::abs(y[OUT_U1O]));
  peakEq = maxOf(peakEq, maxOf(maxOf(std::abs(y[OUT_X]), std::abs(y[OUT_Y])),
                               maxOf(std::abs(y[OUT_Y2]), std::abs(y[OUT_Y3]))));
  peakBoost = maxOf(peakBoost, std::abs(y[OUT_JD] - core.jdRest));

  // Both power amps have the same closed-loop response.
  const V2 pa = runTwo(coefPairs, pa300.gain, pa100.gain, V2{y[OUT_PIN300], y[OUT_PIN100]});
  double a = pa[0];
  double b = pa[1];
  if (clipOn) {
    a = softClip(a, pa300.knee, pa300.limit);
    b = softClip(b, pa100.knee, pa100.limit);
  }
  peak300 = maxOf(peak300, std::abs(a));
  peak100 = maxOf(peak100, std::abs(b));

  // The speaker filters always run so that switching the speaker in has no
  // start-up transient: on both amps summed, and on the 100 W amp alone; the
  // 300 W amp's speaker is the difference, the speaker being linear. Running the
  // latter on every sample too means splitting has no start-up transient.
  const double s = a + b;
  double* z = spkState;
  const V2 box = runTwo<SPK_BOX_ORDER>(coefPairs + PAIRS_BOX, z, V2{s, b});
  z += 2 * SPK_BOX_ORDER;
  const V2 coil = runTwo<SPK_COIL_ORDER>(coefPairs + PAIRS_COIL, z, box);
  z += 2 * SPK_COIL_ORDER;
  const V2 cone = runTwo<SPK_CONE_ORDER>(coefPairs + PAIRS_CONE, z, coil);
  const double spk = cone[0];
  const double spk100 = cone[1];

  // 20 ms linear crossfades, while a mix is away from its goal.
  if (fading) {
    const double spkGoal = speakerOn ? 1 : 0, dirGoal = directOn ? 1 : 0;
    const double step = 1 / (0.02 * core.fs);
    speakerMix += std::clamp(spkGoal - speakerMix, -step, step);
    directMix += std::clamp(dirGoal - directMix, -step, step);
    fading = awayFromGoals();
  }

  const double G = (s + speakerMix * (spk - s)) * (1 / FULL_SCALE_VOLTS);
  const double direct = 0.5 * y[OUT_DIRECT];
  // Each amp on its own: the direct output, which has no power amp, goes to both.
  const double G100 = (b + speakerMix * (spk100 - b)) * (1 / FULL_SCALE_VOLTS);
  const double G300 = G - G100;
  out300 = G300 + directMix * (direct - G300);
  out100 = G100 + directMix * (direct - G100);
  return G + directMix * (direct - G);
}

bool Amp::awayFromGoals() const {
  return speakerMix != (speakerOn ? 1 : 0) || directMix != (directOn ? 1 : 0);
}

// Moves the core's knobs toward the target with a 15 ms time constant, one
// rebuild per 64 host samples; switches and taper stay as the core has them.
void Amp::glide() {
  const double e = std::exp(-64 / (0.015 * fs));
  Setting s = core.setting;
  bool moved = false;
  auto follow = [&](double& cur, double goal) {
    if (cur == goal) return;
    cur = std::abs(goal - cur) > 1e-4 ? cur + (goal - cur) * (1 - e) : goal;
    moved = true;
  };
  follow(s.volume, target.volume);
  follow(s.treble, target.treble);
  follow(s.hiMid, target.hiMid);
  follow(s.loMid, target.loMid);
  follow(s.bass, target.bass);
  follow(s.boost, target.boost);
  follow(s.biAmpFreq, target.biAmpFreq);
  follow(s.hiMaster, target.hiMaster);
  follow(s.loMaster, target.loMaster);
  if (moved) core.apply(s);
}

// Restores the settled core, keeping the current setting, and clears every
// filter history.
void Amp::reset() {
  const Setting s = core.setting;
  core = snapshot;
  core.apply(s);
  std::fill(upHist.begin(), upHist.end(), 0.0);
  std::fill(downHist.begin(), downHist.end(), 0.0);
  std::fill(downHist300.begin(), downHist300.end(), 0.0);
  std::fill(downHist100.begin(), downHist100.end(), 0.0);
  for (Iir* f : {&pa300.gain, &pa100.gain, &spkBox, &spkCoil, &spkCone, &outCoupling, &outCoupling100}) f->clear();
  std::fill(std::begin(spkState), std::end(spkState), 0.0);
  muteCount = int32_t(0.1 * fs);
}

void Amp::process(float* buffer, int count, float* second) {
  if (!initDone) {
    std::fill(buffer, buffer + count, 0.0f);
    if (second) std::fill(second, second + count, 0.0f);
    return;
  }
  const bool split = splitOn && second;
  fading = awayFromGoals();  // the owner sets goals and mixes between calls only
  for (int n = 0; n < count; ++n) {
    double v = double(buffer[n]) * inScale;
    v = std::isfinite(v) ? std::clamp(v, -20.0, 20.0) : 0.0;

    if (++ctrlCount > 63) {
      ctrlCount = 0;
      glide();
    }

    double y = 0, y100 = 0;
    if (os == 1) {
      y = run1(v);
      if (split) y = out300, y100 = out100;
    } else {
      upPos = upPos == 0 ? PHASE_TAPS - 1 : upPos - 1;
      upHist[upPos] = upHist[upPos + PHASE_TAPS] = v;
      double u[4];
      interpolateAll(poly.data(), &upHist[upPos], os, u);
      for (int32_t ph = 0; ph < os; ++ph) {
        const double r = run1(u[ph]);
        downPos = downPos == 0 ? nTaps - 1 : downPos - 1;
        downHist[downPos] = downHist[downPos + nTaps] = r;
        downHist300[downPos] = downHist300[downPos + nTaps] = out300;
        downHist100[downPos] = downHist100[downPos + nTaps] = out100;
        // Decimating after sub-sample os - 2 makes the total delay exactly
        // RESAMPLER_DELAY host samples at both factors.
        if (ph == os - 2) {
          if (split) {
            y = dk::simd::dotLong(taps.data(), &downHist300[downPos], nTaps);
            y100 = dk::simd::dotLong(taps.data(), &downHist100[downPos], nTaps);
          } else {
            y = dk::simd::dotLong(taps.data(), &downHist[downPos], nTaps);
          }
        }
      }
    }

    // The divergence guard judges what leaves the amp: the coupled output, whose
    // high-pass re-centres a lopsided wave held near the limit.
    y = outCoupling.run(y);
    if (split) y100 = outCoupling100.run(y100);
    if (std::abs(y) < RUNAWAY && std::abs(y100) < RUNAWAY) {
      buffer[n] = float(y);
      if (split) second[n] = float(y100);
    } else {
      buffer[n] = 0.0f;
      if (split) second[n] = 0.0f;
      if (muteCount == 0) reset();
    }
    if (muteCount > 0) --muteCount;
  }
}

}  // namespace mv
