// The compiled amplifier circuit at one sample rate, following the controls.
#pragma once

#include "dk/compiler.h"
#include "dk/net.h"
#include "dk/runner.h"
#include "mv/netlist.h"
#include "mv/parts.h"

namespace mv {

// One compiled instance of the amplifier: parts, setting, netlist, compiler
// and solver. A plain value; copies are deep and re-point the solver's device
// parameters into their own build.
struct Core {
  double fs = 48000;        // sample rate of the compiled system, hertz
  Parts parts;
  Setting setting;          // the setting last compiled
  dk::Net net;              // netlist of the last build
  dk::Runner runner;        // solver with its compiled system and state
  Built built;              // last build; owns the device parameter block
  double jdRest = 0;        // resting JFET drain voltage, volts
  dk::Compiler compiler;    // keeps the previous compilation for incremental updates
  dk::Sys compiled;         // the compiler's last output; its storage is reused (a
                            // correction leaves its sparse forms' values in the compiler)

  Core() = default;
  Core(const Core& o) { *this = o; }
  Core(Core&& o) noexcept { *this = std::move(o); }
  Core& operator=(const Core& o);
  Core& operator=(Core&& o) noexcept;

  // Compiles from scratch at fs hertz and seeds the solver with an estimate of
  // the boost stage's bias point.
  void init(double fs, const Parts& parts, const Setting& setting);

  // Rebuilds and recompiles for a new setting; the solver state carries over.
  // A change of knob positions, switches or taper rewrites the storage the
  // core already holds and allocates nothing.
  void apply(const Setting& setting);

  // One solver step with the instrument voltage x (volts) and the supplies;
  // writes the N_OUT outputs.
  void step(double x, double* y) {
    const double u[N_IN] = {x, parts.vSupply, -parts.vSupply};
    runner.step(u, y);
  }
};

}  // namespace mv
