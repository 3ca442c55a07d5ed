#include "mv/plot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <queue>

#include "dk/ac.h"
#include "mv/netlist.h"

namespace mv {

namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;

// Speaker model. Driver resonance 34.2 Hz with total Q 0.34, box tuned to
// 50 Hz with leakage Q 7, compliance ratio 56/13 (time constants in seconds).
constexpr double TS = 0.004653653306780565;
constexpr double QTS = 0.34;
constexpr double TB = 0.0031830988618379067;
constexpr double QL = 7;
constexpr double ALPHA = 4.3076923076923075;
constexpr double COIL_TAU = 3.3e-4 / 6.15;     // voice-coil Le / Re, seconds
constexpr double CONE_W = 25132.741228718343;  // cone break-up, rad/s (4 kHz)
constexpr double CONE_W2 = 631654681.6697189;
constexpr double CONE_Q = 0.7;

// Levels are floored at -240 dB, reference levels at 1e-30.
constexpr double LEVEL_FLOOR = 1e-12;
constexpr double REF_FLOOR = 1e-30;

}  // namespace

double plotFreq(int i, int n) { return 20.0 * std::pow(1000.0, i / double(n - 1)); }

std::complex<double> powerAmpGain(const Parts& p, double w) {
  const double Rf = p.rPaFb, Rg = p.rPaGnd, R = p.rPaGndAc, C = p.cPaGndAc;
  const double G0 = (Rg + Rf) / Rg;                 // DC gain: the capacitor leg is open
  const double M = ((Rg + R) * Rf + Rg * R) / Rg;  // G0 * C * M / (C * R): gain with the leg shorted by C
  return std::complex<double>(G0, w * C * M) / std::complex<double>(1, w * C * R);
}

double speakerGain(double w) {
  const double w2 = w * w;
  // Box: s^4 Ts^2 Tb^2 over (1 + s Ts/Qts + s^2 Ts^2)(1 + s Tb/QL + s^2 Tb^2) + alpha s^2 Tb^2.
  const double ar = 1 - w2 * TS * TS, as = 1 - w2 * TB * TB;
  const double at = w * TS / QTS, bt = w * TB / QL;
  const double box = w2 * w2 * TS * TS * TB * TB / std::hypot(ar * as - at * bt - ALPHA * w2 * TB * TB, as * at + ar * bt);
  const double coil = 1 / std::hypot(1.0, w * COIL_TAU);
  const double cone = CONE_W2 / std::hypot(CONE_W2 - w2, w * CONE_W / CONE_Q);
  return box * coil * cone;
}

Linearised linearise(const Core& core) {
  // The runner keeps, per port row, the derivatives of its device's latest
  // evaluation over the device's own ports, 16 columns a row.
  constexpr size_t STRIDE = 16;
  const dk::Runner& run = core.runner;
  Linearised lin;
  lin.Js.reserve(run.devs.size());
  lin.ranges.reserve(run.devs.size());
  for (const dk::Dev& d : run.devs) {
    std::vector<double> J(size_t(d.np) * d.np, 0.0);
    for (int32_t k = 0; k < d.np; ++k) {
      const size_t row = size_t(d.p0 + k) * STRIDE;
      if (row + d.np <= run.jr.size())
        std::copy_n(run.jr.begin() + row, d.np, J.begin() + size_t(k) * d.np);
    }
    lin.Js.push_back(std::move(J));
    lin.ranges.emplace_back(d.p0, d.np);
  }
  return lin;
}

std::complex<double> outputResponse(const Core& core, const Linearised& lin, int32_t out, double f) {
  const dk::Net::Out& o = core.net.outs[out];
  return dk::acResponse(core.net, lin.Js, lin.ranges, f, IN_SIGNAL, o.a, o.b);
}

double pathLevel(const Core& core, const Linearised& lin, bool direct, double f, int32_t amps) {
  if (direct) return std::abs(outputResponse(core, lin, OUT_DIRECT, f));
  std::complex<double> h = 0;
  if (amps != PlotPath::AMP_100) h += outputResponse(core, lin, OUT_PIN300, f);
  if (amps != PlotPath::AMP_300) h += outputResponse(core, lin, OUT_PIN100, f);
  return std::abs(h) * std::abs(powerAmpGain(core.parts, TWO_PI * f));
}

namespace {

// The levels of one setting's curve, in dB relative to the path's level at 1 kHz.
class LevelOf {
 public:
  LevelOf(Core& core, const Setting& setting, PlotPath path) : core_(core) {
    core.apply(setting);
    lin_ = linearise(core);
    direct_ = path.direct;
    amps_ = path.amps;
    speaker_ = path.speaker && !path.direct;
    const double ref = pathLevel(core, lin_, direct_, 1000.0) * (speaker_ ? SPEAKER_GAIN_1K : 1.0);
    ref_ = std::max(REF_FLOOR, ref);
  }
  double operator()(double f) const {
    double m = pathLevel(core_, lin_, direct_, f, amps_);
    if (speaker_) m *= speakerGain(TWO_PI * f);
    // With the floor first, max() also floors a NaN ratio (a singular linearisation).
    return 20 * std::log10(std::max(LEVEL_FLOOR, m / ref_));
  }

 private:
  const Core& core_;
  Linearised lin_;
  bool direct_ = false, speaker_ = false;
  int32_t amps_ = PlotPath::AMPS_BOTH;
  double ref_ = 1;
};

}  // namespace

void curveFor(Core& core, const Setting& setting, PlotPath path, std::vector<double>& out) {
  const LevelOf level(core, setting, path);
  out.resize(PLOT_POINTS);
  for (int i = 0; i < PLOT_POINTS; ++i) out[i] = level(plotFreq(i));
}

void fineCurveFor(Core& core, const Setting& setting, PlotPath path, std::vector<double>& out) {
  const LevelOf level(core, setting, path);
  constexpr int N = PLOT_FINE_POINTS, SUB = PLOT_SUBDIV;
  out.assign(N, 0.0);
  std::vector<char> known(N, 0);
  auto compute = [&](int j) {
    out[j] = level(plotFreq(j, N));
    known[j] = 1;
  };
  for (int i = 0; i < PLOT_POINTS; ++i) compute(i * SUB);

  // Spans between computed points, largest expected miss first. For a curve that
  // bends like a parabola the straight line misses the middle of a span by an
  // eighth of the second difference over spans of its length, and the middle of
  // each half by a quarter of what the whole span missed.
  struct Span {
    double miss;
    int a, b;
    bool operator<(const Span& o) const { return miss < o.miss; }
  };
  std::priority_queue<Span> spans;
  auto base = [&](int i) { return out[std::clamp(i, 0, PLOT_POINTS - 1) * SUB]; };
  for (int i = 0; i + 1 < PLOT_POINTS; ++i) {
    const double bendA = std::abs(base(i - 1) - 2 * base(i) + base(i + 1));
    const double bendB = std::abs(base(i) - 2 * base(i + 1) + base(i + 2));
    spans.push({std::max(bendA, bendB) / 8, i * SUB, (i + 1) * SUB});
  }
  for (int extra = 0; extra < PLOT_EXTRA_POINTS && !spans.empty(); ++extra) {
    const Span s = spans.top();
    if (s.miss <= PLOT_BEND_DB) break;
    spans.pop();
    const int m = (s.a + s.b) / 2;
    compute(m);
    if (s.b - s.a <= 2) continue;  // its halves are single steps of the fine grid
    const double missed = std::abs(out[m] - (out[s.a] + out[s.b]) / 2);
    spans.push({missed / 4, s.a, m});
    spans.push({missed / 4, m, s.b});
  }

  // Straight lines between computed neighbours.
  for (int a = 0; a < N - 1;) {
    int b = a + 1;
    while (!known[b]) ++b;
    for (int j = a + 1; j < b; ++j) out[j] = out[a] + (out[b] - out[a]) * (j - a) / double(b - a);
    a = b;
  }
}

}  // namespace mv
