#include "mv/core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "mv/devices.h"

namespace {

constexpr double FS = 48000;

void expectParamsPointInto(const mv::Core& c) {
  ASSERT_EQ(c.runner.devs.size(), 9u);
  for (const dk::Dev& d : c.runner.devs) {
    if (d.kind == mv::DEV_SWING) EXPECT_EQ(d.prm, &c.built.devParams[0]);
    else if (d.kind == mv::DEV_JFET) EXPECT_EQ(d.prm, &c.built.devParams[1]);
    else EXPECT_EQ(d.prm, nullptr);
  }
  EXPECT_EQ(c.runner.fn, &mv::devFn);
}

// A sine of 2 mV at the instrument input, sample n.
double probe(int n) { return 0.002 * std::sin(2 * M_PI * 440 * n / FS); }

TEST(Core, InitSeedsTheBoostStageBiasEstimate) {
  mv::Core c;
  c.init(FS, mv::Parts(), mv::Setting());
  ASSERT_EQ(c.runner.v.size(), 10u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(c.runner.v[k], 0) << "port " << k;
  // 1.35 mA through 12 kohm from -15 V, and through 1 kohm + 4.7 kohm from +15 V.
  EXPECT_NEAR(c.runner.v[8], -1.2, 1e-12);   // gate at 0 V, source at -1.2 V
  EXPECT_NEAR(c.runner.v[9], 6.105, 1e-12);  // drain at 7.305 V
  EXPECT_NEAR(c.jdRest, 7.305, 1e-12);
  EXPECT_EQ(c.runner.vPrev, c.runner.v);
  EXPECT_EQ(c.runner.stepMax, 8.0);
  EXPECT_TRUE(c.runner.sys.ok);
  expectParamsPointInto(c);

  // The supply capacitor holds its seeded voltage: its companion history is
  // -gc * v, so the first step starts from rest at 13.65 V.
  const auto& cs = c.net.cs;
  const int32_t c92 = c.net.nodes.at("c92");
  for (size_t j = 0; j < cs.size(); ++j)
    if (cs[j].a == c92 && cs[j].b == 0) {
      EXPECT_NEAR(c.runner.x[j], -c.runner.sys.gc[j] * 13.65, 1e-9);
    }
}

// The solver's list form of the devices computes what devFn does for each:
// a copy of the amplifier without it runs alike to the last bit, driven
// into clipping.
TEST(Core, DeviceListMatchesTheSingleDeviceFunction) {
  mv::Core a;
  a.init(FS, mv::Parts(), mv::Setting());
  EXPECT_EQ(a.runner.fnList, &mv::devList);
  mv::Core b = a;
  b.runner.fnList = nullptr;
  double ya[mv::N_OUT], yb[mv::N_OUT];
  for (int n = 0; n < 4000; ++n) {
    const double x = 3.0 * std::sin(2 * M_PI * 110 * n / FS);
    a.step(x, ya);
    b.step(x, yb);
    for (int k = 0; k < mv::N_OUT; ++k) ASSERT_EQ(ya[k], yb[k]) << "step " << n << " output " << k;
  }
  EXPECT_EQ(a.runner.newtonIters, b.runner.newtonIters);
  EXPECT_GT(a.runner.newtonIters, 4000u);
}

// After every step each device's currents and Jacobian are those of its
// equations at its final port voltages, to the last bit, whether the solver
// evaluated it or knew them from a limiter's quiet range; driven into
// clipping and back, so that the limiters leave their swing and return. A
// clamp left unevaluated in its small range holds a current and Jacobian
// within the range's bounds instead, as its equations give there.
TEST(Core, DeviceCurrentsAreTheirEquationsAtTheSolution) {
  mv::Core c;
  c.init(FS, mv::Parts(), mv::Setting());
  EXPECT_EQ(c.runner.fnQuiet, &mv::devQuiet);
  EXPECT_EQ(c.runner.fnSmall, &mv::devSmall);
  double y[mv::N_OUT];
  int conducting = 0, kept = 0;
  for (int n = 0; n < 4000; ++n) {
    c.step(3.0 * std::sin(2 * M_PI * 110 * n / FS), y);
    for (const dk::Dev& d : c.runner.devs) {
      double i[2], J[4];
      mv::devFn(d, &c.runner.v[d.p0], i, J);
      const int32_t p = d.p0;
      if (d.np == 1 && c.runner.i[p] != i[0]) {
        ++kept;
        ASSERT_GT(c.runner.v[p], c.runner.smallLo[p]) << "step " << n << " port " << p;
        ASSERT_LT(c.runner.v[p], c.runner.smallHi[p]) << "step " << n << " port " << p;
        ASSERT_LE(std::fabs(c.runner.i[p]), c.runner.smallI[p]) << "step " << n << " port " << p;
        ASSERT_LE(std::fabs(i[0]), c.runner.smallI[p]) << "step " << n << " port " << p;
        ASSERT_LE(std::fabs(c.runner.jr[16 * p]), c.runner.jOff[p]) << "step " << n << " port " << p;
        continue;
      }
      for (int32_t a = 0; a < d.np; ++a) {
        ASSERT_EQ(c.runner.i[d.p0 + a], i[a]) << "step " << n << " port " << d.p0 + a;
        for (int32_t b = 0; b < d.np; ++b)
          ASSERT_EQ(c.runner.jr[16 * (d.p0 + a) + b], J[a * d.np + b]) << "step " << n << " port " << d.p0 + a;
      }
      if (d.kind == mv::DEV_SWING && i[0] != 0) ++conducting;
    }
  }
  EXPECT_GT(conducting, 100);
  EXPECT_GT(kept, 1000);
}

// Clamps below their knees carry currents far too small to matter, and the
// solver stops evaluating them while they stay there: the amplifier then
// plays as one that evaluates them at every step, to far below any audible
// or measurable level, through clipping and back, with fewer evaluations.
int clampEvaluations = 0;
void countingList(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J,
                  int32_t stride) {
  for (int32_t a = 0; a < n; ++a) clampEvaluations += devs[list[a]].kind == mv::DEV_ZENER;
  mv::devList(devs, list, n, v, i, J, stride);
}

TEST(Core, ClampsInTheirSmallRangeNeedNoEvaluation) {
  mv::Core kept, every;
  kept.init(FS, mv::Parts(), mv::Setting());
  every.init(FS, mv::Parts(), mv::Setting());
  // Both take the system again, one without the small ranges.
  every.runner.fnSmall = nullptr;
  for (mv::Core* c : {&kept, &every}) {
    const dk::Sys again = c->runner.sys;
    c->runner.update(again);
  }
  kept.runner.fnList = every.runner.fnList = countingList;
  int calls[2] = {};
  double worst = 0, ya[mv::N_OUT], yb[mv::N_OUT];
  for (int n = 0; n < 6000; ++n) {
    const double x = 4.0 * std::sin(2 * M_PI * 110 * n / FS);
    clampEvaluations = 0;
    kept.step(x, ya);
    calls[0] += clampEvaluations;
    clampEvaluations = 0;
    every.step(x, yb);
    calls[1] += clampEvaluations;
    for (int k = 0; k < mv::N_OUT; ++k) worst = std::max(worst, std::fabs(ya[k] - yb[k]));
  }
  EXPECT_LT(worst, 1e-11);
  EXPECT_LT(calls[0], calls[1] * 3 / 4);
}

TEST(Core, CopiesAreDeepAndIndependent) {
  auto a = std::make_unique<mv::Core>();
  a->init(FS, mv::Parts(), mv::Setting());
  double y[mv::N_OUT], z[mv::N_OUT];
  for (int n = 0; n < 2000; ++n) a->step(probe(n), y);

  mv::Core b = *a;
  expectParamsPointInto(b);
  for (int n = 2000; n < 2500; ++n) {
    a->step(probe(n), y);
    b.step(probe(n), z);
    for (int k = 0; k < mv::N_OUT; ++k) ASSERT_EQ(y[k], z[k]) << n;
  }

  // The copy carries on unchanged when the original is gone.
  mv::Core c = b;
  a.reset();
  for (int n = 2500; n < 3000; ++n) {
    b.step(probe(n), y);
    c.step(probe(n), z);
    for (int k = 0; k < mv::N_OUT; ++k) ASSERT_EQ(y[k], z[k]) << n;
  }

  // Moves keep the parameter pointers inside the moved-to core.
  mv::Core d = std::move(c);
  expectParamsPointInto(d);
  mv::Core e;
  e = std::move(d);
  expectParamsPointInto(e);
}

// Re-applying the same setting rebuilds and recompiles but leaves the running
// circuit where it was.
TEST(Core, ApplyKeepsTheSolverState) {
  mv::Core a;
  a.init(FS, mv::Parts(), mv::Setting());
  // A tight solver tolerance, so that the comparison is not limited by where
  // Newton's method stops.
  a.runner.tol = 1e-11;
  double y[mv::N_OUT], z[mv::N_OUT];
  for (int n = 0; n < 4000; ++n) a.step(probe(n), y);
  mv::Core b = a;
  b.apply(b.setting);
  b.runner.tol = a.runner.tol;
  expectParamsPointInto(b);
  EXPECT_EQ(b.compiler.updates, a.compiler.updates + 1);  // incremental, nothing changed
  double worst[mv::N_OUT] = {};
  for (int n = 4000; n < 4500; ++n) {
    a.step(probe(n), y);
    b.step(probe(n), z);
    for (int k = 0; k < mv::N_OUT; ++k) worst[k] = std::max(worst[k], std::abs(y[k] - z[k]));
  }
  for (int k = 0; k < mv::N_OUT; ++k) EXPECT_LT(worst[k], 1e-9) << "output " << k;
}

// A knob move is an incremental recompile; the circuit follows it.
TEST(Core, ApplyFollowsAKnob) {
  mv::Core a;
  a.init(FS, mv::Parts(), mv::Setting());
  double y[mv::N_OUT];
  for (int n = 0; n < 4000; ++n) a.step(0, y);
  mv::Setting s = a.setting;
  s.loMaster = 0.02;
  a.apply(s);
  EXPECT_EQ(a.setting.loMaster, 0.02);
  EXPECT_GT(a.compiler.updates, 0);
  expectParamsPointInto(a);
  double peak300 = 0, peak100 = 0;
  for (int n = 0; n < 4800; ++n) {
    a.step(100 * probe(n), y);
    if (n > 2400) {
      peak300 = std::max(peak300, std::abs(y[mv::OUT_PIN300]));
      peak100 = std::max(peak100, std::abs(y[mv::OUT_PIN100]));
    }
  }
  // Lo Master at 0.02 against Hi Master at 0.5: the 300 W input is about
  // 0.02 / 0.5 of the 100 W input (the mid-rotation wiper is a little more
  // loaded by the power-amp input network).
  EXPECT_GT(peak100, 0.01);
  EXPECT_NEAR(peak300 / peak100, 0.045, 0.005);
}

// A knob move tells the compiler that resistor values alone changed, and it
// corrects its last full compile. Any other change of the netlist's values
// (here made through the parts) must compile afresh: the system then equals a
// full compile of the new netlist exactly, and the solver's companion
// conductances follow the new capacitors.
TEST(Core, ApplyCorrectsOnlyWhenResistorsAloneChange) {
  struct Case {
    const char* what;
    double mv::Parts::*part;  // null: a knob moves instead
    double factor;
    bool corrected;
  } cases[] = {
      {"a knob", nullptr, 1, true},
      {"a resistor part", &mv::Parts::rDrain, 0.7, true},
      {"a capacitor", &mv::Parts::cIn, 0.47, false},
      {"a source resistance", &mv::Parts::rSrc, 3, false},
      {"the op-amp gain", &mv::Parts::opGain, 0.5, false},
  };
  for (const Case& c : cases) {
    mv::Core core;
    core.init(FS, mv::Parts(), mv::Setting());
    mv::Setting s = core.setting;
    s.bass = 0.8;
    core.apply(s);  // a correction: the next apply follows one
    ASSERT_GT(core.compiler.updates, 0) << c.what;
    if (c.part) core.parts.*c.part *= c.factor;
    else s.treble = 0.3;
    core.apply(s);
    EXPECT_EQ(core.compiler.updates > 0, c.corrected) << c.what;
    expectParamsPointInto(core);
    mv::Built fresh;
    mv::buildInto(fresh, core.parts, s);
    ASSERT_EQ(core.net.cs.size(), fresh.net.cs.size()) << c.what;
    for (size_t k = 0; k < fresh.net.cs.size(); ++k) {
      EXPECT_EQ(core.net.cs[k].value, fresh.net.cs[k].value) << c.what;
      EXPECT_EQ(core.runner.sys.gc[k], 2 * fresh.net.cs[k].value / (1 / FS)) << c.what;
    }
    if (c.corrected) continue;
    const dk::Sys full = dk::Compiler().compile(fresh.net, FS);
    ASSERT_TRUE(full.ok) << c.what;
    EXPECT_EQ(core.runner.sys.F.a, full.F.a) << c.what;
    EXPECT_EQ(core.runner.sys.gc, full.gc) << c.what;
  }
}

}  // namespace

// Driven hard (Volume up, a loud low note), the op-amp limiters that were off
// at one sample's solution turn on within the next. Every step still
// converges in its group sweeps: none ends in the damped restart, and each
// leaves every port voltage within the solver's tolerance of what the linear
// part gives for the device currents.
TEST(Core, HardDriveConvergesWithoutTheDampedRestart) {
  mv::Setting s;
  s.volume = 1.0;
  mv::Core c;
  c.init(FS, mv::Parts(), s);
  double y[mv::N_OUT];
  for (int n = 0; n < 48000; ++n) {
    const double ph = 2 * M_PI * 55 * n / FS;
    c.step(0.4 * std::sin(ph) + 0.2 * std::sin(2 * ph), y);
    for (int32_t k = 0; k < c.runner.sys.np; ++k)
      ASSERT_LT(std::abs(c.runner.v[k] - c.runner.q[k]), c.runner.tol) << "step " << n << " port " << k;
  }
  EXPECT_EQ(c.runner.restarts, 0u);
}
