#include "mv/plot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

double plotFreq(int i) { return 20.0 * std::pow(1000.0, i / double(PLOT_POINTS - 1)); }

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

void curveFor(Core& core, const Setting& setting, PlotPath path, std::vector<double>& out) {
  core.apply(setting);
  const Linearised lin = linearise(core);
  const bool speaker = path.speaker && !path.direct;
  const double ref = pathLevel(core, lin, path.direct, 1000.0) * (speaker ? SPEAKER_GAIN_1K : 1.0);
  const double r = std::max(REF_FLOOR, ref);
  out.resize(PLOT_POINTS);
  for (int i = 0; i < PLOT_POINTS; ++i) {
    const double f = plotFreq(i);
    double m = pathLevel(core, lin, path.direct, f, path.amps);
    if (speaker) m *= speakerGain(TWO_PI * f);
    // With the floor first, max() also floors a NaN ratio (a singular linearisation).
    out[i] = 20 * std::log10(std::max(LEVEL_FLOOR, m / r));
  }
}

}  // namespace mv
