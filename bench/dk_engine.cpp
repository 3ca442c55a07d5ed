// Engine cost on a generated circuit of the amplifier's size: six op-amp
// stages with RC ladders (about 70 nodes, 30 capacitors) and nine exponential
// devices with ten ports in six solver groups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dk/ac.h"
#include "dk/compiler.h"
#include "dk/runner.h"

namespace {

constexpr double kFs = 192000.0;  // 48 kHz at four times oversampling
constexpr double kIs = 1e-12;     // diode saturation current, amperes
constexpr double kVt = 0.026;     // emission voltage, volts

// Exponential continued along its tangent above x = 40, and its slope.
double ex(double x) { return x <= 40 ? std::exp(x) : std::exp(40.0) * (x - 39.0); }
double exSlope(double x) { return std::exp(std::min(x, 40.0)); }

// kind 0: back-to-back diode clamp, one port.
// kind 1: two ports, a gate diode on port 0 and an exponentially controlled
//         channel i1 = 1e-3 * softplus((v0 + 1) / 0.1) * tanh(v1).
long gEvals = 0;  // device evaluations, for the evaluations-per-step counter

void devFn(const dk::Dev& d, const double* v, double* i, double* J) {
  ++gEvals;
  if (d.kind == 0) {
    const double a = v[0] / kVt;
    i[0] = kIs * (ex(a) - ex(-a));
    J[0] = kIs / kVt * (exSlope(a) + exSlope(-a));
    return;
  }
  const double a = v[0] / kVt;
  i[0] = kIs * (ex(a) - 1.0);
  const double x = (v[0] + 1.0) / 0.1;
  const double sp = x > 35 ? x : std::log1p(std::exp(x));
  const double sg = x > 35 ? 1.0 : 1.0 / (1.0 + std::exp(-x));
  const double t = std::tanh(v[1]);
  i[1] = 1e-3 * sp * t;
  J[0] = kIs / kVt * exSlope(a);
  J[1] = 0;
  J[2] = 1e-3 * sg / 0.1 * t;
  J[3] = 1e-3 * sp * (1 - t * t);
}

struct Circuit {
  dk::Net net;
  std::vector<dk::Dev> devs;
  std::vector<int32_t> groups;
  int32_t out = 0;
};

Circuit ladder() {
  Circuit c;
  dk::Net& net = c.net;
  auto clamp = [&](const std::string& node, int32_t group) {
    c.devs.push_back({0, net.port(node, "0"), 1, nullptr});
    c.groups.push_back(group);
  };
  net.srcs.push_back({net.n("in"), 1000.0, 0});
  std::string prev = "in";
  const int32_t stageGroup[6] = {0, 1, 2, 3, 4, 5};
  for (int s = 0; s < 6; ++s) {
    const std::string p = "s" + std::to_string(s) + "_";
    // RC ladder of eight nodes, five capacitors, a leak to ground on every node.
    for (int j = 0; j < 9; ++j) {
      const std::string n = p + std::to_string(j);
      net.r(prev, n, 1000.0 + 470.0 * j + 90.0 * s);
      net.r(n, "0", 220e3);
      if (j % 2 == 0) net.c(n, j == 4 ? prev : "0", 1e-9 * (1 + j + s));
      prev = n;
      if ((s == 0 && j == 1) || (s == 1 && j == 4) || (s == 5 && j == 3)) clamp(n, stageGroup[s]);
    }
    // Non-inverting op-amp macro-model, gain 1 + 10k/4.7k, clamped output.
    const std::string fb = p + "fb", o = p + "o";
    net.vcs.push_back({0, net.n(o), net.n(prev), net.n(fb), 1e5 / 75.0});
    net.r(o, "0", 75.0);
    net.r(o, fb, 10e3);
    net.r(fb, "0", 4.7e3);
    if (s < 5) clamp(o, stageGroup[s]);
    prev = o;
  }
  // Two-port device in the last group.
  net.r(prev, "g", 10e3);
  net.r("g", "0", 100e3);
  net.srcs.push_back({net.n("d"), 4.7e3, 1});  // drain supply, input 1
  const int32_t p0 = net.port("g", "0");
  net.port("d", "0");
  c.devs.push_back({1, p0, 2, nullptr});
  c.groups.push_back(5);
  net.out(prev, "0");
  net.out("d", "0");
  c.out = net.n("d");
  return c;
}

dk::Runner makeRunner(const Circuit& c) {
  dk::Runner run;
  run.devs = c.devs;
  run.devGroup = c.groups;
  run.fn = devFn;
  run.set(dk::Compiler().compile(c.net, kFs));
  run.stepMax = 8.0;
  return run;
}

// One step per iteration with a 220 Hz input of the given peak (volts) and a 15 V supply.
void runSteps(benchmark::State& state, double peak) {
  const Circuit c = ladder();
  dk::Runner run = makeRunner(c);
  double u[2] = {0, 15.0}, y[2];
  for (int n = 0; n < 20000; ++n) run.step(u, y);  // settle the bias
  const double w = 2 * M_PI * 220.0 / kFs;
  long n = 0;
  double peakOut = 0;
  gEvals = 0;
  for (auto _ : state) {
    u[0] = peak * std::sin(w * static_cast<double>(n++));
    run.step(u, y);
    peakOut = std::max(peakOut, std::fabs(y[0]));
  }
  state.counters["evals/step"] = static_cast<double>(gEvals) / static_cast<double>(std::max<long>(n, 1));
  state.counters["outPeak"] = peakOut;  // volts at the last stage: about 0.6 when clamped
  state.counters["nodes"] = c.net.nn;
  state.counters["caps"] = static_cast<double>(c.net.cs.size());
  state.counters["ports"] = static_cast<double>(c.net.ports.size());
}

void BM_RunnerStepQuiet(benchmark::State& state) { runSteps(state, 0.01); }
void BM_RunnerStepDriven(benchmark::State& state) { runSteps(state, 0.5); }
void BM_RunnerStepClipping(benchmark::State& state) { runSteps(state, 5.0); }
BENCHMARK(BM_RunnerStepQuiet);
BENCHMARK(BM_RunnerStepDriven);
BENCHMARK(BM_RunnerStepClipping);

// One frequency of the small-signal response, devices linearised at rest.
void BM_AcResponse(benchmark::State& state) {
  const Circuit c = ladder();
  dk::Runner run = makeRunner(c);
  double u[2] = {0, 15.0}, y[2];
  for (int n = 0; n < 2000; ++n) run.step(u, y);
  std::vector<std::vector<double>> Js;
  std::vector<std::pair<int32_t, int32_t>> ranges;
  for (const dk::Dev& d : c.devs) {
    std::vector<double> J;
    for (int32_t a = 0; a < d.np; ++a)
      for (int32_t b = 0; b < d.np; ++b) J.push_back(run.jr[16 * (d.p0 + a) + b]);
    Js.push_back(J);
    ranges.emplace_back(d.p0, d.np);
  }
  double f = 20;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dk::acResponse(c.net, Js, ranges, f, 0, c.out, 0));
    f = f < 20000 ? f * 1.06 : 20;
  }
}
BENCHMARK(BM_AcResponse)->Unit(benchmark::kMicrosecond);

// A full compile, and a knob move (two resistors of a pot) by rank-one correction.
void BM_CompileFull(benchmark::State& state) {
  const Circuit c = ladder();
  for (auto _ : state) {
    dk::Compiler comp;
    benchmark::DoNotOptimize(comp.compile(c.net, kFs).ok);
  }
}
BENCHMARK(BM_CompileFull)->Unit(benchmark::kMicrosecond);

void BM_CompileKnobMove(benchmark::State& state) {
  Circuit c = ladder();
  dk::Compiler comp;
  comp.compile(c.net, kFs);
  comp.maxUpdates = 1 << 30;  // measure the correction alone
  double f = 0.5;
  for (auto _ : state) {
    f = f > 0.9 ? 0.1 : f + 0.01;
    c.net.rs[2].value = 50e3 * (1 - f) + 1;
    c.net.rs[4].value = 50e3 * f + 1;
    benchmark::DoNotOptimize(comp.compile(c.net, kFs).ok);
  }
}
BENCHMARK(BM_CompileKnobMove)->Unit(benchmark::kMicrosecond);

}  // namespace
