// The solver's three products per step on the amplifier's own matrices at
// four times oversampling: [D | E], F, and the stacked output form over
// [A | B | C] and [G | H | K], written to the capacitor voltages and the
// outputs. Each iteration is one product. `fed:1` first writes the inputs
// as the solver step does (states in vectors of four and the circuit's
// inputs one by one, or the device currents in vectors of four), so that the
// product's loads meet stores that have just been made, as in the step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dk/simd.h"
#include "mv/amp.h"

// The vector helpers are inlined, so the calling convention of vector values
// that GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The step's writes of a product's inputs: states, then inputs ([D | E]),
// or the device currents (F and the stacked output form).
DK_WIDE void feed(double* xui, const double* from, int32_t nx, int32_t nu, int32_t np, int32_t form) {
  if (form == 0) {
    dk::simd::copy<dk::simd::W4>(xui, from, nx);
    for (int32_t k = 0; k < nu; ++k) xui[nx + k] = from[nx + k];
  } else {
    dk::simd::copy<dk::simd::W4>(xui + nx + nu, from + nx + nu, np);
  }
}

void solver_products(benchmark::State& state) {
  static mv::Amp amp;
  static bool ready = false;
  if (!ready) {
    amp.init(48000, 4, mv::Parts(), mv::Setting());
    ready = true;
  }
  const dk::Runner& r = amp.core.runner;
  const dk::Sys& s = r.sys;
  const dk::Sys::Csr* forms[] = {&s.cDE, &s.cF, &r.out};
  const int32_t form = static_cast<int32_t>(state.range(0));
  const bool fed = state.range(1) != 0;
  const dk::Sys::Csr& m = *forms[form];
  const int32_t n = s.nx + s.nu + s.np;
  std::vector<double> from(n), x(n), y(m.rows() + 8), y2(m.rows() + 8);
  for (int32_t c = 0; c < n; ++c) from[c] = x[c] = std::sin(0.3 + c);
  const double* in = form == 1 ? x.data() + s.nx + s.nu : x.data();  // F multiplies the device currents
  for (auto _ : state) {
    if (fed) feed(x.data(), from.data(), s.nx, s.nu, s.np, form);
    m.apply(in, y.data(), y2.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::DoNotOptimize(y2.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(solver_products)->ArgNames({"form", "fed"})->ArgsProduct({{0, 1, 2}, {0, 1}});

}  // namespace
