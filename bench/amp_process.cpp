// Real-time cost of the amplifier: Amp::process at 48 kHz on a plucked bass
// note, once at moderate drive and once hot enough to clip, at 1x, 2x and 4x;
// and the hot note with Volume and Boost at 10.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "mv/amp.h"

namespace {

constexpr double FS = 48000;
constexpr int BLOCK = 256;

// An initialised amp per factor, built once; every run works on a copy.
const mv::Amp& ready(int os) {
  static std::map<int, std::unique_ptr<mv::Amp>> amps;
  auto& a = amps[os];
  if (!a) {
    a = std::make_unique<mv::Amp>();
    a->init(FS, os, mv::Parts(), mv::Setting());
  }
  return *a;
}

// One second of a plucked open E string (41.2 Hz): twelve harmonics with
// falling level, the upper ones dying away faster; peak about 1.
std::vector<float> pluck() {
  std::vector<float> x(static_cast<size_t>(FS));
  double peak = 0;
  std::vector<double> s(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = n / FS;
    double v = 0;
    for (int k = 1; k <= 12; ++k)
      v += std::pow(k, -1.2) * std::exp(-t * (0.8 + 0.6 * k)) * std::sin(2 * std::numbers::pi * 41.2 * k * t + 0.3 * k);
    v *= 1 - std::exp(-t / 0.002);  // 2 ms attack
    s[n] = v;
    peak = std::max(peak, std::abs(v));
  }
  for (size_t n = 0; n < x.size(); ++n) x[n] = float(s[n] / peak);
  return x;
}

// Processes the note at the given instrument levels (volts peak), in host
// blocks, at the default setting or the given one; reports seconds of audio per
// second of CPU as `rtf`, CPU nanoseconds per solver step as `ns_step`, Newton
// iterations per solver step as `iter_step` and the steps that needed the
// solver's damped restart as `restarts`.
void processNote(benchmark::State& state, std::initializer_list<double> levels,
                 const mv::Setting* setting = nullptr) {
  const int os = int(state.range(0));
  const std::vector<float> note = pluck();
  std::vector<float> buf(note.size());
  mv::Amp amp = ready(os);
  if (setting) {
    amp.target = *setting;
    amp.core.apply(*setting);
  }
  amp.core.runner.steps = amp.core.runner.newtonIters = amp.core.runner.restarts = 0;
  double audio = 0;
  for (auto _ : state) {
    for (double level : levels) {
      amp.inScale = level;
      buf = note;
      for (size_t at = 0; at < buf.size(); at += BLOCK)
        amp.process(buf.data() + at, int(std::min<size_t>(BLOCK, buf.size() - at)));
      audio += buf.size() / FS;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["rtf"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
  state.counters["peak300"] = amp.peak300;
  // Solver steps: CPU time per step (the whole amp's time, the solver being most of it)
  // and Newton iterations per step.
  const double steps = double(amp.core.runner.steps);
  state.counters["ns_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["iter_step"] = double(amp.core.runner.newtonIters) / std::max(1.0, steps);
  state.counters["restarts"] = double(amp.core.runner.restarts);
}

// Moderate drive (100 mV, the default instrument level: the power amps just
// reach their knee) followed by a hot 1 V note that clips hard.
void amp_process(benchmark::State& state) { processNote(state, {0.1, 1.0}); }
// The hot note alone: every stage clipping.
void amp_process_hot(benchmark::State& state) { processNote(state, {1.0}); }

// The hot note with Volume and Boost at 10: the op-amp limiters switch on and
// off every cycle, the solver's hardest work.
void amp_process_cranked(benchmark::State& state) {
  mv::Setting s;
  s.volume = s.boost = 1.0;
  processNote(state, {1.0}, &s);
}

BENCHMARK(amp_process)->ArgName("os")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(amp_process_hot)->ArgName("os")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(amp_process_cranked)->ArgName("os")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
