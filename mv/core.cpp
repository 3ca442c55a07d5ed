#include "mv/core.h"

#include <utility>
#include <vector>

#include "mv/devices.h"

namespace mv {

namespace {

// The solver's convergence threshold on the port voltages, volts. Far below
// the solver's default: a step whose predicted voltages are within it makes
// no Newton step, and after the power amps' gain a looser threshold leaves an
// audible noise floor once the notes stop.
constexpr double SOLVE_TOL = 1e-8;

}  // namespace

Core& Core::operator=(const Core& o) {
  if (this == &o) return *this;
  fs = o.fs;
  parts = o.parts;
  setting = o.setting;
  net = o.net;
  runner = o.runner;
  built = o.built;
  jdRest = o.jdRest;
  compiler = o.compiler;
  compiled = o.compiled;
  pointDevs(runner.devs, built.devParams);
  return *this;
}

Core& Core::operator=(Core&& o) noexcept {
  if (this == &o) return *this;
  fs = o.fs;
  parts = o.parts;
  setting = o.setting;
  net = std::move(o.net);
  runner = std::move(o.runner);
  built = std::move(o.built);
  jdRest = o.jdRest;
  compiler = std::move(o.compiler);
  compiled = std::move(o.compiled);
  pointDevs(runner.devs, built.devParams);
  return *this;
}

void Core::apply(const Setting& s) {
  setting = s;
  // Every setting gives the same elements in the same order: rewrite the values
  // of the last build instead of building it again, and copy only what changed
  // into net.
  Rewrite rewrite = Rewrite::REBUILT;
  if (built.net.nn > 0 && net.nn == built.net.nn) {
    rewrite = updateInto(built, parts, setting);
  } else {
    built = Built();
    buildInto(built, parts, setting);
  }
  switch (rewrite) {
    case Rewrite::RESISTORS:
      net.rs = built.net.rs;
      break;
    case Rewrite::VALUES:
      net.rs = built.net.rs;
      net.cs = built.net.cs;
      net.srcs = built.net.srcs;
      net.vcs = built.net.vcs;
      break;
    case Rewrite::REBUILT:
      net = built.net;
      // The devices and their groups change with a build alone; the solver's
      // copies read their parameters from built, rewritten in place.
      runner.devs = built.devs;
      runner.devGroup = built.devGroup;
      pointDevs(runner.devs, built.devParams);
      runner.fn = devFn;
      runner.fnList = devList;
      runner.fnQuiet = devQuiet;
      runner.fnSmall = devSmall;
      break;
  }
  // The values of a correction's sparse forms go from the compiler's storage
  // straight into the solver's.
  dk::FormValues values;
  compiler.compileInto(net, fs, compiled, &values,
                       rewrite == Rewrite::RESISTORS ? dk::NetChange::RESISTOR_VALUES : dk::NetChange::ANY);
  runner.update(compiled, values);
  // Smaller Newton steps than the solver's default keep the exponential
  // devices from overshooting when a stage leaves its linear range.
  runner.stepMax = 8.0;
}

void Core::init(double rate, const Parts& p, const Setting& s) {
  fs = rate;
  parts = p;
  net = dk::Net();
  runner = dk::Runner();
  runner.tol = SOLVE_TOL;
  built = Built();
  jdRest = 0;
  compiler = dk::Compiler();
  // A glide of every knob changes the resistors of all ten pots at each update: all
  // of them are corrected from the inverse of the last full compile, never inverted
  // again on the way.
  compiler.fromBase = true;
  // The compiled system goes to the solver's update alone.
  compiler.formsOnly = true;
  compiler.maxChanged = 24;
  // A pot at either end of its travel leaves a 1 ohm half: still corrected, not inverted.
  compiler.minUpdateOhms = 1;
  compiled = dk::Sys();
  // A setting can cancel some coefficients exactly (a pot at mid travel balancing
  // a network), so that its compiled system stores fewer entries than most. A
  // compile at a nearby setting first leaves the solver the wider pattern, which
  // later knob moves refill in place without new storage.
  Setting near = s;
  for (double* k : {&near.volume, &near.treble, &near.hiMid, &near.loMid, &near.bass, &near.boost,
                    &near.biAmpFreq, &near.hiMaster, &near.loMaster})
    *k += *k < 0.5 ? 0.0123 : -0.0123;
  apply(near);
  apply(s);

  // Seed the boost stage at an assumed drain current so that the warm-up
  // starts near its bias point; every other node starts at 0 V.
  const double id = 0.00135;
  std::vector<double> V(net.nn + 1, 0.0);
  auto seed = [&](const char* name, double volts) {
    auto it = net.nodes.find(name);
    if (it != net.nodes.end()) V[it->second] = volts;
  };
  seed("c92", p.vSupply - p.rDrainSupply * id);
  seed("jd", p.vSupply - (p.rDrainSupply + p.rDrain) * id);
  seed("js", p.rSourceSupply * id - p.vSupply);

  const std::vector<double>& gc = runner.sys.gc;
  for (size_t j = 0; j < net.cs.size() && j < runner.x.size(); ++j)
    runner.x[j] = -gc[j] * (V[net.cs[j].a] - V[net.cs[j].b]);
  for (size_t k = 0; k < net.ports.size() && k < runner.v.size(); ++k)
    runner.v[k] = V[net.ports[k].a] - V[net.ports[k].b];
  runner.vPrev = runner.v;
  jdRest = p.vSupply - (p.rDrainSupply + p.rDrain) * id;
}

}  // namespace mv
