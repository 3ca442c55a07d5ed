// Frequency-response curves of the plot on a settled core: normalisation, the
// three output paths, what the controls do to them, and agreement with the
// running simulation.
#include "mv/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "circuit.h"
#include "mv/amp.h"
#include "mv/devices.h"

namespace {

using cd = std::complex<double>;
using Curve = std::vector<double>;
constexpr double TWO_PI = 2 * std::numbers::pi;

constexpr mv::PlotPath DIRECT{true, false};
constexpr mv::PlotPath SPEAKER_OUTS{false, false};
constexpr mv::PlotPath WITH_SPEAKER{false, true};
const mv::PlotPath PATHS[] = {DIRECT, SPEAKER_OUTS, WITH_SPEAKER};

std::string name(mv::PlotPath p) { return p.direct ? "direct" : p.speaker ? "with speaker" : "speaker outputs"; }

// A core settled at its rest point by an amp's warm-up at host rate 48 kHz,
// as the plot job builds it. One per oversampling factor, built once.
const mv::Core& settled(int os) {
  static const mv::Core cores[2] = {[] {
                                      mv::Amp a;
                                      a.init(48000, 1, mv::Parts(), mv::Setting());
                                      return a.core;
                                    }(),
                                    [] {
                                      mv::Amp a;
                                      a.init(48000, 4, mv::Parts(), mv::Setting());
                                      return a.core;
                                    }()};
  return cores[os == 4 ? 1 : 0];
}

Curve curve(const mv::Setting& s, mv::PlotPath path, int os = 1) {
  mv::Core core = settled(os);
  Curve out;
  mv::curveFor(core, s, path, out);
  return out;
}

// The curve's level at f, interpolated linearly in log frequency between its
// neighbouring points.
double levelAt(const Curve& c, double f) {
  const double x = std::log(f / 20) / std::log(1000.0) * (mv::PLOT_POINTS - 1);
  const int i = std::min(int(x), mv::PLOT_POINTS - 2);
  return c[i] + (x - i) * (c[i + 1] - c[i]);
}

// Index of the plot point nearest to f.
int pointNear(double f) { return int(std::lround(std::log(f / 20) / std::log(1000.0) * (mv::PLOT_POINTS - 1))); }

// Settings that shape the response in different ways.
struct Shaped {
  const char* what;
  mv::Setting s;
};
std::vector<Shaped> shapedSettings() {
  std::vector<Shaped> v;
  v.push_back({"reference", mv::Setting()});
  mv::Setting s;
  s.bass = 1, s.treble = 0;
  v.push_back({"bass 10, treble 0", s});
  s = mv::Setting();
  s.loCut = s.hiBoost = s.midContour = true;
  v.push_back({"lo cut, hi boost, mid contour", s});
  s = mv::Setting();
  s.biAmp = true, s.biAmpFreq = 0.8, s.loMaster = 0.9, s.hiMaster = 0.2;
  v.push_back({"bi-amp, masters apart", s});
  s = mv::Setting();
  s.pad = true, s.boostOn = false, s.volume = 1, s.taper = 2, s.loMid = 0, s.hiMid = 1;
  v.push_back({"pad, boost off, volume 10 linear, mids apart", s});
  return v;
}

TEST(PlotCurve, HasOnePointPerPlotFrequencyAndReads0dBAt1kHz) {
  for (const Shaped& sh : shapedSettings())
    for (mv::PlotPath p : PATHS) {
      Curve c(5, 99.0);  // a stale, wrong-sized curve is replaced
      mv::Core core = settled(1);
      mv::curveFor(core, sh.s, p, c);
      ASSERT_EQ(c.size(), size_t(mv::PLOT_POINTS));
      EXPECT_NEAR(levelAt(c, 1000), 0, 0.05) << sh.what << ", " << name(p);
    }
}

TEST(PlotCurve, LinearisesEveryDeviceAtTheSolversRestPoint) {
  const mv::Core& core = settled(1);
  const mv::Linearised lin = mv::linearise(core);
  ASSERT_EQ(lin.Js.size(), core.runner.devs.size());
  for (size_t d = 0; d < core.runner.devs.size(); ++d) {
    const dk::Dev& dev = core.runner.devs[d];
    EXPECT_EQ(lin.ranges[d], std::make_pair(dev.p0, dev.np));
    double i[4], J[16];
    mv::devFn(dev, &core.runner.v[dev.p0], i, J);
    ASSERT_EQ(lin.Js[d].size(), size_t(dev.np * dev.np));
    for (int k = 0; k < dev.np * dev.np; ++k)
      EXPECT_NEAR(lin.Js[d][k], J[k], 1e-9 * std::abs(J[k]) + 1e-15) << "device " << d << " entry " << k;
  }
}

// Each output follows its own path, checked against an independent nodal
// solution of the same netlist at its DC operating point: the direct output is
// node "Z"; the speaker outputs are the two power-amp inputs added and
// amplified by the power-amp network; with the speaker model that is further
// shaped by the speaker.
TEST(PlotCurve, EachOutputFollowsItsOwnPath) {
  mv::Setting s;
  s.biAmp = true, s.biAmpFreq = 0.3, s.loMaster = 0.8, s.bass = 0.7, s.treble = 0.2;
  mv::Core core = settled(1);
  core.apply(s);
  const std::vector<double> V = mvtest::dcSolve(core.built, {0, core.parts.vSupply, -core.parts.vSupply});
  ASSERT_FALSE(V.empty());
  auto gain = [&](int out, double f) { return mvtest::acGain(core.built, V, mv::IN_SIGNAL, out, f); };
  auto direct = [&](double f) { return std::abs(gain(mv::OUT_DIRECT, f)); };
  auto outs = [&](double f) {
    return std::abs(gain(mv::OUT_PIN300, f) + gain(mv::OUT_PIN100, f)) * std::abs(mvtest::powerAmpGain(core.parts, f));
  };
  auto spk = [&](double f) { return outs(f) * mv::speakerGain(TWO_PI * f); };

  const Curve d = curve(s, DIRECT), o = curve(s, SPEAKER_OUTS), w = curve(s, WITH_SPEAKER);
  for (int i = 0; i < mv::PLOT_POINTS; i += 7) {
    const double f = mv::plotFreq(i);
    EXPECT_NEAR(d[i], 20 * std::log10(direct(f) / direct(1000)), 0.02) << f;
    EXPECT_NEAR(o[i], 20 * std::log10(outs(f) / outs(1000)), 0.02) << f;
    EXPECT_NEAR(w[i], 20 * std::log10(spk(f) / spk(1000)), 0.02) << f;
  }
}

// The direct output leaves before the boost stage, the crossover and the
// masters: none of them changes its curve, while they do change the speaker outputs.
TEST(PlotCurve, DirectOutputIgnoresCrossoverAndMasters) {
  mv::Setting s;
  s.biAmp = true, s.biAmpFreq = 0.9, s.loMaster = 0.1, s.hiMaster = 1;
  const Curve ref = curve(mv::Setting(), DIRECT), now = curve(s, DIRECT);
  const Curve refOuts = curve(mv::Setting(), SPEAKER_OUTS), nowOuts = curve(s, SPEAKER_OUTS);
  double outsMoved = 0;
  for (int i = 0; i < mv::PLOT_POINTS; ++i) {
    EXPECT_NEAR(now[i], ref[i], 0.01) << mv::plotFreq(i);
    outsMoved = std::max(outsMoved, std::abs(nowOuts[i] - refOuts[i]));
  }
  EXPECT_GT(outsMoved, 6);
}

// What the controls do, relative to the reference setting, on every path.
TEST(PlotCurve, ControlsShapeTheResponseAsMarked) {
  struct Case {
    const char* what;
    void (*set)(mv::Setting&);
    double f;       // where to look, hertz
    double lo, hi;  // expected change there against the reference, dB
  };
  const Case CASES[] = {
      {"Bass 10 lifts the low end", [](mv::Setting& s) { s.bass = 1; }, 40, 6, 20},
      {"Bass 0 cuts the low end", [](mv::Setting& s) { s.bass = 0; }, 40, -25, -6},
      {"Treble 0 cuts the top", [](mv::Setting& s) { s.treble = 0; }, 10000, -20, -6},
      {"Treble 10 lifts the top", [](mv::Setting& s) { s.treble = 1; }, 10000, 6, 20},
      {"Lo Cut cuts the lows", [](mv::Setting& s) { s.loCut = true; }, 40, -25, -6},
      {"Lo Cut leaves the highs", [](mv::Setting& s) { s.loCut = true; }, 5000, -1, 1},
  };
  for (mv::PlotPath p : PATHS) {
    const Curve ref = curve(mv::Setting(), p);
    for (const Case& c : CASES) {
      mv::Setting s;
      c.set(s);
      const double change = levelAt(curve(s, p), c.f) - levelAt(ref, c.f);
      EXPECT_GT(change, c.lo) << c.what << ", " << name(p);
      EXPECT_LT(change, c.hi) << c.what << ", " << name(p);
    }
  }
}

// Frequency where the 300 W input's response crosses the 100 W input's,
// found by bisection in log frequency; 0 when they do not cross.
double crossover(const mv::Core& core, const mv::Linearised& lin) {
  auto lowOverHigh = [&](double f) {
    return std::log(std::abs(mv::outputResponse(core, lin, mv::OUT_PIN300, f)) /
                    std::abs(mv::outputResponse(core, lin, mv::OUT_PIN100, f)));
  };
  double a = 20, b = 20000;
  if (!(lowOverHigh(a) > 0 && lowOverHigh(b) < 0)) return 0;
  for (int k = 0; k < 50; ++k) {
    const double m = std::sqrt(a * b);
    (lowOverHigh(m) > 0 ? a : b) = m;
  }
  return std::sqrt(a * b);
}

TEST(PlotCurve, BiAmpSplitsTheBandsAndItsKnobMovesTheCrossoverUp) {
  double last = 0;
  for (double knob : {0.0, 0.2, 0.5, 0.8, 1.0}) {
    mv::Setting s;
    s.biAmp = true, s.biAmpFreq = knob;
    mv::Core core = settled(1);
    core.apply(s);
    const mv::Linearised lin = mv::linearise(core);
    const double fx = crossover(core, lin);
    ASSERT_GT(fx, 0) << "no crossover at knob " << knob;
    EXPECT_GT(fx, last * 1.2) << "knob " << knob;
    last = fx;
    // A decade away from the crossover each input carries its own band alone.
    auto db = [&](int out, double f) { return 20 * std::log10(std::abs(mv::outputResponse(core, lin, out, f))); };
    if (fx / 10 >= 20) {
      EXPECT_GT(db(mv::OUT_PIN300, fx / 10) - db(mv::OUT_PIN100, fx / 10), 20) << knob;
    }
    if (fx * 10 <= 20000) {
      EXPECT_GT(db(mv::OUT_PIN100, fx * 10) - db(mv::OUT_PIN300, fx * 10), 20) << knob;
    }
  }
  // Full range: both inputs carry the whole band, level with each other.
  mv::Core core = settled(1);
  const mv::Linearised lin = mv::linearise(core);
  for (double f : {40.0, 1000.0, 10000.0})
    EXPECT_NEAR(std::abs(mv::outputResponse(core, lin, mv::OUT_PIN300, f)),
                std::abs(mv::outputResponse(core, lin, mv::OUT_PIN100, f)),
                0.05 * std::abs(mv::outputResponse(core, lin, mv::OUT_PIN300, f)))
        << f;
}

// Amplitude of the steady-state response to a small sine at f hertz, run
// through a copy of the compiled core: {direct node, sum of the power-amp inputs}.
std::pair<double, double> transientLevels(const mv::Core& settledCore, double f) {
  mv::Core core = settledCore;
  const double fs = core.fs, amp = 0.005;  // 5 mV: small signal
  const int fade = int(0.01 * fs), settle = int(0.06 * fs);
  const int periods = std::max(1, int(std::ceil(0.02 * f)));
  const int n = int(std::lround(periods * fs / f));  // close to a whole number of periods
  double y[mv::N_OUT];
  cd zd = 0, zs = 0;
  for (int k = 0; k < settle + n; ++k) {
    const double t = k / fs, ph = TWO_PI * f * t;
    const double env = k < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * k / fade) : 1.0;
    core.step(amp * env * std::sin(ph), y);
    if (k >= settle) {
      const cd e = std::polar(1.0, -ph);
      zd += y[mv::OUT_DIRECT] * e;
      zs += (y[mv::OUT_PIN300] + y[mv::OUT_PIN100]) * e;
    }
  }
  return {2 * std::abs(zd) / n / amp, 2 * std::abs(zs) / n / amp};
}

// The small-signal analysis agrees with the running simulation at 4x
// oversampling, where the bilinear transform barely warps the audio band.
TEST(PlotCurve, AgreesWithASmallSineThroughTheCompiledCore) {
  mv::Setting s;
  s.bass = 0.8, s.treble = 0.3, s.midContour = true;
  mv::Core core = settled(4);
  core.apply(s);
  // Let the new setting's coupling capacitors settle before measuring.
  double y[mv::N_OUT];
  for (int k = 0; k < int(0.2 * core.fs); ++k) core.step(0, y);

  const Curve d = curve(s, DIRECT, 4), o = curve(s, SPEAKER_OUTS, 4);
  const auto [d1k, o1k] = transientLevels(core, 1000);
  const double pa1k = std::abs(mv::powerAmpGain(core.parts, TWO_PI * 1000));
  for (double target : {50.0, 200.0, 600.0, 2500.0, 4500.0}) {
    const int i = pointNear(target);
    const double f = mv::plotFreq(i);
    const auto [df, of] = transientLevels(core, f);
    const double pa = std::abs(mv::powerAmpGain(core.parts, TWO_PI * f));
    EXPECT_NEAR(20 * std::log10(df / d1k), d[i], 0.1) << "direct at " << f;
    EXPECT_NEAR(20 * std::log10(of * pa / (o1k * pa1k)), o[i], 0.1) << "speaker outputs at " << f;
  }
}

}  // namespace

// The editor's fine curve: where the response bends sharply (the notch the two
// summed bands leave at the crossover) the points of the plot grid alone miss
// it by decibels; the fine curve follows the true response everywhere, on every
// output path and for smooth settings too.
TEST(PlotCurve, FineCurveFollowsSharpBendsThePlotGridMisses) {
  std::vector<Shaped> settings = shapedSettings();
  mv::Setting notch;
  notch.biAmp = true;  // crossover near 400 Hz, masters level: a deep notch
  settings.push_back({"bi-amp notch", notch});
  for (const Shaped& sh : settings)
    for (mv::PlotPath p : PATHS) {
      SCOPED_TRACE(std::string(sh.what) + ", " + name(p));
      mv::Core core = settled(1);
      Curve fine(3, 0.0), grid;
      mv::fineCurveFor(core, sh.s, p, fine);
      mv::curveFor(core, sh.s, p, grid);
      ASSERT_EQ(fine.size(), size_t(mv::PLOT_FINE_POINTS));
      // The true response at every fine point, relative to 1 kHz.
      core.apply(sh.s);
      const mv::Linearised lin = mv::linearise(core);
      const bool speaker = p.speaker && !p.direct;
      auto level = [&](double f) {
        return mv::pathLevel(core, lin, p.direct, f) * (speaker ? mv::speakerGain(TWO_PI * f) : 1.0);
      };
      const double ref = mv::pathLevel(core, lin, p.direct, 1000) * (speaker ? mv::SPEAKER_GAIN_1K : 1.0);
      double fineMiss = 0, gridMiss = 0;
      for (int j = 0; j < mv::PLOT_FINE_POINTS; ++j) {
        const double truth = 20 * std::log10(level(mv::plotFreq(j, mv::PLOT_FINE_POINTS)) / ref);
        fineMiss = std::max(fineMiss, std::abs(fine[j] - truth));
        const int i = j / mv::PLOT_SUBDIV, k = j % mv::PLOT_SUBDIV;
        const double straight = k == 0 ? grid[i] : grid[i] + (grid[i + 1] - grid[i]) * k / mv::PLOT_SUBDIV;
        gridMiss = std::max(gridMiss, std::abs(straight - truth));
        if (k == 0) {
          EXPECT_EQ(fine[j], grid[i]) << j;  // the plot grid's points are computed alike
        }
      }
      EXPECT_LT(fineMiss, 0.2);
      if (std::string(sh.what) == "bi-amp notch" && !p.direct) {
        EXPECT_GT(gridMiss, 3);
      }
    }
}
