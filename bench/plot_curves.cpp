// The editor's plot request: one call of curves (the current and the reference
// curve, computed at the 120 points of the plot grid and where they bend) on a
// settled plot core at 48 kHz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "plugin/entry.h"
#include "plugin/instance.h"
#include "plugin/plot.h"
#include "tools/host/mvhost.h"

namespace {

// Output selection of each case: the default speaker outputs, the direct output, the
// speaker outputs through the speaker model, and the speaker outputs with Bi-Amp on
// (the notch at the crossover: the most points computed between the grid's).
void plot_curves(benchmark::State& state) {
  static auto lib = mvhost::Library::fromEntry(&clap_entry, "in-process");
  mvhost::Instance inst(*lib);
  Plugin* P = toPlugin(inst.plugin());
  P->params[P_OUTPUT].store(state.range(0) == 1 ? 1 : 0);
  P->params[P_SPEAKER].store(state.range(0) == 2 ? 1 : 0);
  P->params[P_BIAMP].store(state.range(0) == 3 ? 1 : 0);
  std::vector<double> now, ref;
  for (curves(P, now, ref); now.empty(); curves(P, now, ref))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the plot job settles a core
  for (auto _ : state) {
    curves(P, now, ref);
    benchmark::DoNotOptimize(now.data());
    benchmark::DoNotOptimize(ref.data());
  }
}
BENCHMARK(plot_curves)->ArgName("path")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
