// The whole plugin as a host runs it: blocks of 256 samples at 48 kHz through the
// project's host, mono and identical stereo, at each oversampling factor; and the time an
// activation takes with and without the amp cache.
//
//   plugin_process/os:N/stereo:S   one block an iteration; counter rtf = seconds of audio
//                                  per second of CPU (times faster than real time)
//   plugin_activate/cold           activation at a rate the cache has never seen
//   plugin_activate/cached         activation at a rate and factor built before
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "plugin/entry.h"
#include "tools/host/mvhost.h"

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kBlock = 256;

const mvhost::Library &library() {
  static auto lib = mvhost::Library::fromEntry(&clap_entry, "in-process");
  return *lib;
}

double osValue(int factor) { return factor == 1 ? 0 : factor == 2 ? 1 : 2; }

// A bass line's worth of signal: a 55 Hz note with its octave, never silent, so the
// plugin never idles.
void fill(mvhost::AudioBuffers &audio, uint32_t channels, uint64_t &t) {
  for (uint32_t i = 0; i < kBlock; ++i, ++t) {
    const double ph = 2 * std::numbers::pi * 55 * double(t) / kRate;
    const double v = 0.4 * std::sin(ph) + 0.2 * std::sin(2 * ph);
    for (uint32_t c = 0; c < channels; ++c) audio.setIn(0, c, i, v);
  }
}

void plugin_process(benchmark::State &state) {
  const int factor = int(state.range(0));
  const uint32_t channels = state.range(1) ? 2 : 1;
  mvhost::Instance inst(library());
  if (!inst.ok()) return state.SkipWithError("no instance");
  inst.setParam(18, osValue(factor));
  if (!inst.activate(kRate, 1, kBlock) || !inst.startProcessing()) return state.SkipWithError("no activation");
  mvhost::AudioBuffers audio(kBlock, {channels}, {channels});
  uint64_t t = 0;
  // A second of playing first: the input reference has learned the peak and the
  // coupling capacitors carry the signal.
  for (int k = 0; k < int(kRate / kBlock); ++k) {
    fill(audio, channels, t);
    inst.process(audio);
  }
  for (auto _ : state) {
    state.PauseTiming();
    fill(audio, channels, t);
    state.ResumeTiming();
    inst.process(audio);
  }
  state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(plugin_process)->ArgNames({"os", "stereo"})->ArgsProduct({{1, 2, 4}, {0, 1}});

// Activation at the default factor (2x). Cold: each iteration at a new sample rate, so
// the circuit is compiled and settled; cached: a copy of the prototype.
void activate(benchmark::State &state, bool cold) {
  mvhost::Instance inst(library());
  if (!inst.ok()) return state.SkipWithError("no instance");
  static double nextRate = 47000;  // rates nothing else in the program uses
  if (!cold) {
    inst.activate(kRate, 1, kBlock);  // fills the cache
    inst.deactivate();
  }
  for (auto _ : state) {
    const double rate = cold ? (nextRate += 1) : kRate;
    if (!inst.activate(rate, 1, kBlock)) return state.SkipWithError("no activation");
    state.PauseTiming();
    inst.deactivate();
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(activate, cold, true)->Name("plugin_activate/cold")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(activate, cached, false)->Name("plugin_activate/cached")->Unit(benchmark::kMicrosecond);

}  // namespace
