// Host automation of every knob at once against steady playing, blocks of 256 samples at
// 48 kHz through the project's host; and the cost of single glide updates of the circuit.
//
//   plugin_automation/os:N   counters: mean_ratio = mean block time with all nine knobs
//                            automated (new values every block) / mean block time of
//                            steady playing; worst_ratio = the slowest automated block /
//                            the same steady mean (includes the machine's own stalls);
//                            p99_ratio = the 99th percentile automated block / that mean
//   glide_update/os:N        one recompile of the circuit per step of a glide of all
//                            knobs; counter worst_over_mean = the slowest update / the
//                            mean update (each update's time is the least of five runs
//                            of the same sequence, which removes the machine's jitter)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "mv/amp.h"
#include "plugin/builder.h"
#include "plugin/entry.h"
#include "tools/host/mvhost.h"

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kBlock = 256;
constexpr int kKnobs[9] = {1, 5, 6, 7, 8, 9, 12, 13, 14};

const mvhost::Library &library() {
  static auto lib = mvhost::Library::fromEntry(&clap_entry, "in-process");
  return *lib;
}

double osValue(int factor) { return factor == 1 ? 0 : factor == 2 ? 1 : 2; }

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Block times of `blocks` blocks of a bass note; with automate, every knob gets a new
// value every block, on a slow sine of its own.
std::vector<double> blockTimes(mvhost::Instance &inst, uint64_t &t, int blocks, bool automate) {
  mvhost::AudioBuffers audio(kBlock, {1}, {1});
  std::vector<double> times;
  for (int b = 0; b < blocks; ++b) {
    for (uint32_t i = 0; i < kBlock; ++i, ++t) {
      const double ph = 2 * std::numbers::pi * 55 * double(t) / kRate;
      audio.setIn(0, 0, i, 0.4 * std::sin(ph) + 0.2 * std::sin(2 * ph));
    }
    mvhost::InputEvents ev;
    if (automate)
      for (int k = 0; k < 9; ++k)
        ev.paramValue(kKnobs[k], 5 + 5 * std::sin(2 * std::numbers::pi * (0.3 + 0.07 * k) * double(t) / kRate + k));
    const auto a = std::chrono::steady_clock::now();
    inst.process(audio, &ev, nullptr);
    times.push_back(seconds(a, std::chrono::steady_clock::now()));
  }
  return times;
}

double mean(const std::vector<double> &x) {
  double s = 0;
  for (double v : x) s += v;
  return x.empty() ? 0 : s / double(x.size());
}

void plugin_automation(benchmark::State &state) {
  const int factor = int(state.range(0));
  mvhost::Instance inst(library());
  if (!inst.ok()) return state.SkipWithError("no instance");
  inst.setParam(18, osValue(factor));
  if (!inst.activate(kRate, 1, kBlock) || !inst.startProcessing()) return state.SkipWithError("no activation");
  uint64_t t = 0;
  blockTimes(inst, t, int(kRate / kBlock), false);  // a second to settle
  double steady = 0, automated = 0, worst = 0;
  std::vector<double> all;
  for (auto _ : state) {
    // Alternating rounds, so that both see the same state of the machine.
    const std::vector<double> s = blockTimes(inst, t, 400, false);
    const std::vector<double> a = blockTimes(inst, t, 400, true);
    steady += mean(s);
    automated += mean(a);
    worst = std::max(worst, *std::max_element(a.begin(), a.end()));
    all.insert(all.end(), a.begin(), a.end());
  }
  std::sort(all.begin(), all.end());
  const double p99 = all.empty() ? 0 : all[all.size() * 99 / 100];
  const double n = double(state.iterations());
  state.counters["mean_ratio"] = (automated / n) / (steady / n);
  state.counters["worst_ratio"] = worst / (steady / n);
  state.counters["p99_ratio"] = p99 / (steady / n);
}
BENCHMARK(plugin_automation)->ArgName("os")->Arg(1)->Arg(2)->Arg(4)->Iterations(5)->Unit(benchmark::kMillisecond);

void glide_update(benchmark::State &state) {
  const int factor = int(state.range(0));
  std::unique_ptr<mv::Amp> amp(newAmp(kRate, factor, nullptr));
  // A glide of every knob from one end of its travel toward the other, in the steps the
  // amp takes (one update per 64 host samples, 15 ms time constant).
  std::vector<mv::Setting> steps;
  mv::Setting s = amp->core.setting;
  const double e = std::exp(-64 / (0.015 * kRate));
  for (int k = 0; k < 400; ++k) {
    const double goal = (k / 100) % 2 ? 0.9 : 0.1;
    for (double *knob : {&s.volume, &s.treble, &s.hiMid, &s.loMid, &s.bass, &s.boost, &s.biAmpFreq, &s.hiMaster,
                         &s.loMaster})
      *knob += (goal - *knob) * (1 - e);
    steps.push_back(s);
  }
  std::vector<double> best(steps.size(), 1e9);
  for (auto _ : state) {
    mv::Core core = amp->core;
    for (size_t k = 0; k < steps.size(); ++k) {
      const auto a = std::chrono::steady_clock::now();
      core.apply(steps[k]);
      best[k] = std::min(best[k], seconds(a, std::chrono::steady_clock::now()));
    }
  }
  state.counters["mean_us"] = mean(best) * 1e6;
  state.counters["worst_over_mean"] = *std::max_element(best.begin(), best.end()) / mean(best);
}
BENCHMARK(glide_update)->ArgName("os")->Arg(1)->Arg(4)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
