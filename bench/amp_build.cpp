// Set-up costs of the amplifier: cold Amp::init, Core::apply while a knob
// glides, and the size and copy time of an initialised Amp.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

#include "mv/amp.h"

namespace {

constexpr double FS = 48000;

void amp_init(benchmark::State& state) {
  const int os = int(state.range(0));
  for (auto _ : state) {
    mv::Amp a;
    a.init(FS, os, mv::Parts(), mv::Setting());
    benchmark::DoNotOptimize(a.core.jdRest);
  }
}
BENCHMARK(amp_init)->ArgName("os")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// One glide update of the Volume knob as the amp performs it every 64 host
// samples: rebuild of the netlist and an incremental recompile.
void amp_core_apply_glide(benchmark::State& state) {
  mv::Core core;
  core.init(FS * 2, mv::Parts(), mv::Setting());
  mv::Setting s = core.setting;
  double dir = 1;
  for (auto _ : state) {
    s.volume += dir * 0.01;
    if (s.volume > 0.95 || s.volume < 0.05) dir = -dir;
    core.apply(s);
  }
  state.counters["fullCompiles"] = core.compiler.updates == 0;
}
BENCHMARK(amp_core_apply_glide)->Unit(benchmark::kMicrosecond);

// Copying an initialised amp (what the plugin does on activation and for
// resets); reports the bytes one amp holds, its record plus its heap.
void amp_copy(benchmark::State& state) {
  const int os = int(state.range(0));
  mv::Amp proto;
  proto.init(FS, os, mv::Parts(), mv::Setting());
  const size_t before = mallinfo2().uordblks;
  auto probe = std::make_unique<mv::Amp>(proto);
  const size_t bytes = mallinfo2().uordblks - before;
  probe.reset();
  for (auto _ : state) {
    mv::Amp copy = proto;
    benchmark::DoNotOptimize(copy.core.jdRest);
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(amp_copy)->ArgName("os")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
