// The runner's behaviour on systems it cannot solve and on inputs it cannot use:
// every step returns, nothing is read outside the system's matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "devices.h"
#include "dk/compiler.h"
#include "dk/runner.h"

namespace {

const double kFs = 48000.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A two-node island floats (its nodal matrix is singular) beside a driven clamp.
dk::Net singularNet() {
  dk::Net net;
  net.srcs.push_back({net.n("in"), 1000, 0});
  net.c("in", "0", 1e-6);
  net.port("in", "0");
  net.r("f1", "f2", 1000);
  net.out("in", "0");
  net.out("f1", "0");
  return net;
}

TEST(RunnerFailure, NotOkSystemGivesSilenceAndHoldsTheState) {
  dk::Compiler comp;
  dk::Sys bad = comp.compile(singularNet(), kFs);
  ASSERT_FALSE(bad.ok);

  dk::Runner run;
  run.devs = {{0, 0, 1, nullptr}};
  run.devGroup = {0};
  run.fn = dkt::devFn;
  run.set(bad);
  ASSERT_EQ(run.x.size(), 1u);
  ASSERT_EQ(run.v.size(), 1u);
  run.x[0] = 2e-3;
  run.v[0] = 0.4;
  run.i[0] = 1e-6;
  double y[2] = {7, 7};
  for (double u : {0.0, 1.0, kNaN}) {
    run.step(&u, y);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 0.0);
  }
  EXPECT_EQ(run.x[0], 2e-3);
  EXPECT_EQ(run.v[0], 0.4);
  EXPECT_EQ(run.i[0], 1e-6);
  EXPECT_EQ(run.solveGroup(0), 0.0);

  // A valid system of the same shape continues from the held state.
  dk::Net good = singularNet();
  good.r("f2", "0", 1000);
  run.set(comp.compile(good, kFs));
  ASSERT_TRUE(run.sys.ok);
  EXPECT_EQ(run.x[0], 2e-3);
  EXPECT_EQ(run.v[0], 0.4);
  const double u = 0.5;
  run.step(&u, y);
  EXPECT_TRUE(std::isfinite(y[0]));
  EXPECT_NE(y[0], 0.0);
}

TEST(RunnerFailure, RunnerWithoutASystemStepsToNothing) {
  dk::Runner run;
  run.step(nullptr, nullptr);
  run.set(dk::Sys{});
  run.step(nullptr, nullptr);
  SUCCEED();
}

// Device evaluations of the last step; bounded even when nothing converges.
int gEvals = 0;
void countingFn(const dk::Dev& d, const double* v, double* i, double* J) {
  ++gEvals;
  dkt::devFn(d, v, i, J);
}
// A device that answers with non-finite or exploding currents.
void wildFn(const dk::Dev& d, const double* v, double* i, double* J) {
  ++gEvals;
  switch (d.kind) {
    case 0:  // negative resistance growing without bound: Newton runs away
      i[0] = -1e3 * std::sinh(v[0]);
      J[0] = -1e3 * std::cosh(v[0]);
      break;
    case 1:  // not a number
      i[0] = kNaN;
      J[0] = kNaN;
      break;
    default:  // infinite
      i[0] = kInf;
      J[0] = kInf;
  }
}

dk::Runner clampRunner(dk::Runner::DevFn fn, int kind) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 1000, 0});
  net.c("a", "0", 1e-7);
  net.port("a", "0");
  net.srcs.push_back({net.n("b"), 1000, 0});
  net.port("b", "0");
  net.out("a", "0");
  dk::Runner run;
  run.devs = {{kind, 0, 1, nullptr}, {kind == 0 ? 1 : kind, 1, 1, nullptr}};
  run.devGroup = {0, 1};
  run.fn = fn;
  run.set(dk::Compiler().compile(net, kFs));
  return run;
}

// The most device evaluations one step can make: sweeps over all groups, the
// global tries, then the fallback with its line search.
int evalBound(const dk::Runner& r) {
  const int devices = static_cast<int>(r.devs.size());
  return devices * (2 + r.sweeps * r.maxIter + r.globalTries * r.maxIter + 4 * 60 * 6);
}

TEST(RunnerFailure, NonFiniteInputsNeverHangTheStep) {
  for (double u : {kNaN, kInf, -kInf, 1e308, -1e308}) {
    dk::Runner run = clampRunner(countingFn, 0);
    double y = 0;
    for (int n = 0; n < 3; ++n) {
      gEvals = 0;
      run.step(&u, &y);
      EXPECT_LE(gEvals, evalBound(run)) << "u " << u;
      EXPECT_EQ(run.maxIter, 12);
      EXPECT_FALSE(run.robust);
    }
  }
}

TEST(RunnerFailure, DivergingOrNonFiniteDevicesNeverHangTheStep) {
  for (int kind : {0, 1, 2}) {
    dk::Runner run = clampRunner(wildFn, kind);
    run.stepMax = 8.0;
    double y = 0;
    for (double u : {0.1, 3.0, -7.0}) {
      gEvals = 0;
      run.step(&u, &y);
      EXPECT_LE(gEvals, evalBound(run)) << "kind " << kind;
      EXPECT_EQ(run.maxIter, 12);
      EXPECT_EQ(run.stepMax, 8.0);
      EXPECT_FALSE(run.robust);
    }
  }
}

// A group whose residuals are all NaN reports 0 and counts as converged.
TEST(RunnerFailure, NaNResidualsDoNotRaiseTheGroupNorm) {
  dk::Runner run = clampRunner(dkt::devFn, 0);
  const double u = 0;
  double y;
  run.step(&u, &y);
  run.v[0] = kNaN;
  EXPECT_EQ(run.solveGroup(0), 0.0);
  run.v[0] = 1e31;
  EXPECT_GE(run.solveGroup(0), 1e30);  // diverged: the norm itself is returned
}

}  // namespace
