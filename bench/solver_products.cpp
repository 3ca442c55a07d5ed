// The solver's three products per step on the amplifier's own matrices at
// four times oversampling: [D | E], F, and the stacked output form over
// [A | B | C] and [G | H | K], written to the capacitor voltages and the
// outputs. Each iteration is one product; inputs stay fixed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "mv/amp.h"

namespace {

void solver_products(benchmark::State& state) {
  static mv::Amp amp;
  static bool ready = false;
  if (!ready) {
    amp.init(48000, 4, mv::Parts(), mv::Setting());
    ready = true;
  }
  const dk::Runner& r = amp.core.runner;
  const dk::Sys::Csr* forms[] = {&r.sys.cDE, &r.sys.cF, &r.out};
  const dk::Sys::Csr& m = *forms[state.range(0)];
  std::vector<double> x(m.cols), y(m.rows() + 8), y2(m.rows() + 8);
  for (int32_t c = 0; c < m.cols; ++c) x[c] = std::sin(0.3 + c);
  const int32_t cut = m.cut >= 0 ? m.cut : m.rows();
  for (auto _ : state) {
    m.apply(x.data(), y.data(), y2.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::DoNotOptimize(y2.data());
    benchmark::ClobberMemory();
  }
  state.counters["rows"] = m.rows();
  state.counters["cut"] = cut;
}
BENCHMARK(solver_products)->ArgName("form")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
