#include "dk/runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "devices.h"
#include "dk/compiler.h"
#include "dk/dense.h"

namespace {

const double kFs = 48000.0;

dk::Runner runnerFor(const dk::Net& net, std::vector<dk::Dev> devs = {}, std::vector<int32_t> groups = {},
                     double fs = kFs) {
  dk::Runner run;
  run.devs = std::move(devs);
  run.devGroup = std::move(groups);
  run.fn = dkt::devFn;
  run.tol = 1e-11;  // solve to near rounding so that results compare with references
  run.set(dk::Compiler().compile(net, fs));
  return run;
}

// First-order sections: source behind R, capacitor C; output across C (low-pass)
// or, with the elements swapped, across R (high-pass).
dk::Net rcSection(bool highPass, double R, double C) {
  dk::Net net;
  if (highPass) {
    net.srcs.push_back({net.n("in"), 1e-3, 0});  // near-ideal source
    net.c("in", "out", C);
    net.r("out", "0", R);
  } else {
    net.srcs.push_back({net.n("out"), R, 0});  // Norton: R from the source to "out"
    net.c("out", "0", C);
  }
  net.out("out", "0");
  return net;
}

// The trapezoidal rule is the bilinear transform: the RC section's samples
// must equal the difference equation of H(s) mapped with s = (2/T)(1 - 1/z)/(1 + 1/z).
TEST(RunnerPhysics, RcTransientIsTheBilinearTransform) {
  struct Case {
    bool highPass;
    double R, C, fs;
  } cases[] = {
      {false, 10e3, 10e-9, 48000}, {false, 1e3, 1e-6, 96000}, {true, 22e3, 100e-9, 44100}, {true, 1e3, 4.7e-9, 192000}};
  for (const Case& c : cases) {
    dk::Runner run = runnerFor(rcSection(c.highPass, c.R, c.C), {}, {}, c.fs);
    const double tau = (c.highPass ? c.R + 1e-3 : c.R) * c.C;
    const double k = 2.0 * tau * c.fs;  // (2/T) tau
    // Low-pass 1/(1 + s tau) -> (1 + z^-1) / ((1 + k) + (1 - k) z^-1);
    // high-pass s tau/(1 + s tau) -> k (1 - z^-1) / ((1 + k) + (1 - k) z^-1), times the divider R/(R + 1e-3).
    const double b0 = c.highPass ? k * c.R / (c.R + 1e-3) : 1.0;
    const double b1 = c.highPass ? -b0 : 1.0;
    const double a0 = 1 + k, a1 = 1 - k;
    double xPrev = 0, yPrev = 0;
    double worst = 0;
    for (int n = 0; n < 400; ++n) {
      const double u = std::sin(0.05 * n) + (n > 100 ? 0.5 : 0.0);  // tone plus a step
      double y;
      run.step(&u, &y);
      const double ref = (b0 * u + b1 * xPrev - a1 * yPrev) / a0;
      worst = std::max(worst, std::fabs(y - ref));
      xPrev = u;
      yPrev = ref;
    }
    EXPECT_LT(worst, 1e-12) << (c.highPass ? "high-pass" : "low-pass") << " R " << c.R;
  }
}

TEST(RunnerPhysics, CapacitorHistoryFollowsTheTrapezoidalRule) {
  dk::Runner run = runnerFor(rcSection(false, 1000, 1e-6));
  run.x[0] = 3e-3;  // a history current to start from
  const double u = 2.0;
  double y;
  run.step(&u, &y);
  const double gc = run.sys.gc[0];
  EXPECT_DOUBLE_EQ(gc, 2 * 1e-6 * kFs);
  EXPECT_DOUBLE_EQ(run.x[0], -(2 * gc * run.vb[0] + 3e-3));
  // Node equation at the capacitor: (u - vb)/R = gc vb + h.
  EXPECT_NEAR((u - run.vb[0]) / 1000, gc * run.vb[0] + 3e-3, 1e-15);
  EXPECT_DOUBLE_EQ(y, run.vb[0]);
}

TEST(RunnerPhysics, RcSectionsSettleToTheirDcGain) {
  for (bool hp : {false, true}) {
    dk::Runner run = runnerFor(rcSection(hp, 1000, 1e-6));
    double y = 0;
    const double u = 1.5;
    for (int n = 0; n < 20000; ++n) run.step(&u, &y);  // 20 time constants at 48 kHz
    EXPECT_NEAR(y, hp ? 0.0 : 1.5, 1e-7) << (hp ? "high-pass" : "low-pass");
  }
}

// An amplifier from the op-amp macro-model (VCCS with output resistance):
// non-inverting gain 1 + Rf/Rg, up to the finite open-loop gain.
TEST(RunnerPhysics, NonInvertingAmplifierGain) {
  const double A = 1e6, rout = 75, rf = 33e3, rg = 3.3e3;
  dk::Net net;
  net.srcs.push_back({net.n("in"), 1e-3, 0});
  net.vcs.push_back({0, net.n("o"), net.n("in"), net.n("n"), A / rout});
  net.r("o", "0", rout);
  net.r("o", "n", rf);
  net.r("n", "0", rg);
  net.out("o", "0");
  dk::Runner run = runnerFor(net);
  const double u = 0.1;
  double y;
  run.step(&u, &y);
  const double ideal = 1 + rf / rg;
  EXPECT_NEAR(y / u, ideal, ideal * ideal / A * 1.1);
}

// Diode clamp: source behind R into a node with a diode (or a back-to-back
// pair) to ground. The node voltage must solve (u - v)/R = i(v), found here by bisection.
TEST(RunnerPhysics, DiodeClampMatchesTheScalarSolution) {
  struct Case {
    int kind;
    double R, u;
  } cases[] = {
      {0, 1000, 0.0}, {0, 1000, 0.3}, {0, 1000, 5.0}, {0, 100, 12.0}, {0, 1000, -3.0},
      {1, 1000, 0.7}, {1, 4700, -9.0}, {1, 10, 2.0},
  };
  for (const Case& c : cases) {
    dk::Net net;
    net.srcs.push_back({net.n("a"), c.R, 0});
    net.port("a", "0");
    net.out("a", "0");
    dk::Runner run = runnerFor(net, {{c.kind, 0, 1, nullptr}}, {0});
    double y = 0;
    for (int n = 0; n < 3; ++n) run.step(&c.u, &y);  // from rest and again from the solution
    auto f = [&](double v) {
      const double i = c.kind == 0 ? dkt::diodeI(v) : dkt::diodeI(v) - dkt::diodeI(-v);
      return i - (c.u - v) / c.R;
    };
    const double ref = dkt::bisect(f, -20, 20);
    EXPECT_NEAR(y, ref, 1e-9) << "kind " << c.kind << " R " << c.R << " u " << c.u;
    EXPECT_NEAR(run.v[0], ref, 1e-9);
    EXPECT_NEAR(run.i[0], (c.u - ref) / c.R, 1e-9 / c.R + 1e-12);
  }
}

// Two clamps in different groups, the second driven from the first through a
// transconductance: the block Gauss-Seidel sweeps must solve both, stage by stage.
TEST(RunnerPhysics, CascadedClampsInTwoGroups) {
  const double R = 2200, gm = 0.01, rb = 1000;
  dk::Net net;
  net.srcs.push_back({net.n("a"), R, 0});
  net.port("a", "0");
  net.vcs.push_back({0, net.n("b"), net.n("a"), 0, gm});  // gm V(a) into b
  net.r("b", "0", rb);
  net.port("b", "0");
  net.out("a", "0");
  net.out("b", "0");
  for (double u : {0.2, 1.0, -2.0, 8.0}) {
    dk::Runner run = runnerFor(net, {{0, 0, 1, nullptr}, {1, 1, 1, nullptr}}, {0, 1});
    double y[2];
    // The first steps from rest try huge diode currents; their rounding lingers in
    // the incrementally updated right-hand side until the next step rebuilds it.
    for (int n = 0; n < 4; ++n) run.step(&u, y);
    const double va = dkt::bisect([&](double v) { return dkt::diodeI(v) - (u - v) / R; }, -20, 20);
    const double vb = dkt::bisect(
        [&](double v) { return dkt::diodeI(v) - dkt::diodeI(-v) + v / rb - gm * va; }, -20, 20);
    EXPECT_NEAR(y[0], va, 1e-9) << "u " << u;
    EXPECT_NEAR(y[1], vb, 1e-9) << "u " << u;
  }
}

// With the groups' ports in order a sweep goes from group to group by the
// lowest port whose residual reaches its bound; it must visit the groups the
// sweep that looks at every group in turn visits, in the same order: the
// same bits. Three coupled clamp stages, each in its own group, driven in and
// out of conduction, with a Newton step of one stage moving the residuals of
// those after it.
TEST(Runner, SweepByPortsVisitsTheGroupsOfTheFullSweep) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 2200, 0});
  net.c("a", "0", 1e-7);
  net.port("a", "0");
  net.vcs.push_back({0, net.n("b"), net.n("a"), 0, 0.01});
  net.r("b", "0", 1000);
  net.c("b", "0", 1e-7);
  net.port("b", "0");
  net.vcs.push_back({0, net.n("c"), net.n("b"), 0, 0.002});
  net.r("c", "0", 1000);
  net.r("c", "a", 1e4);
  net.port("c", "0");
  net.out("c", "0");
  const std::vector<dk::Dev> devs = {{0, 0, 1, nullptr}, {1, 1, 1, nullptr}, {1, 2, 1, nullptr}};
  for (double level : {0.05, 0.3, 3.0}) {
    dk::Runner byPorts = runnerFor(net, devs, {0, 1, 2});
    dk::Runner full = runnerFor(net, devs, {0, 1, 2});
    ASSERT_TRUE(byPorts.portOrdered);
    full.portOrdered = false;
    byPorts.tol = full.tol = 1e-8;
    double u = 0, y[2] = {};
    for (int n = 0; n < 2000; ++n) {
      u = level * std::sin(2 * std::numbers::pi * 300 * n / kFs);
      byPorts.step(&u, &y[0]);
      full.step(&u, &y[1]);
      ASSERT_EQ(y[0], y[1]) << level << " " << n;
    }
    EXPECT_EQ(byPorts.newtonIters, full.newtonIters) << level;
    EXPECT_GT(full.newtonIters, 1000u) << level;
  }
}

TEST(Runner, GroupsListDevicesAndPortsThenTheGlobalGroup) {
  dk::Net net;
  net.r("a", "0", 1e3);
  net.r("b", "0", 1e3);
  net.r("c", "0", 1e3);
  net.port("a", "0");
  net.port("b", "0");
  net.port("c", "0");
  dk::Runner run = runnerFor(net, {{0, 0, 1, nullptr}, {2, 1, 2, nullptr}}, {0, 1, 7});  // extra entry ignored
  using VV = std::vector<std::vector<int32_t>>;
  EXPECT_EQ(run.gPorts, (VV{{0}, {1, 2}, {0, 1, 2}}));
  EXPECT_EQ(run.gDevs, (VV{{0}, {1}, {0, 1}}));
  ASSERT_EQ(run.gBlk.size(), 3u);
  EXPECT_EQ(run.gBlk[2].size(), 2u);
  EXPECT_EQ(run.gBlk[2][1].p0, 1);
  EXPECT_EQ(run.gBlk[2][1].np, 2);

  dk::Runner missing = runnerFor(net, {{0, 0, 1, nullptr}, {0, 1, 1, nullptr}}, {});  // no group ids: group 0
  EXPECT_EQ(missing.gPorts, (VV{{0, 1}, {0, 1}}));
  dk::Runner none = runnerFor(net);
  EXPECT_EQ(none.gPorts, (VV{{}}));
}

// A resistive ladder fed from a source behind 100 ohm, with n ports: port k
// across the k-th shunt resistor, every third one to ground, the others
// across the series resistor before it.
dk::Net portLadder(int n) {
  dk::Net net;
  for (int k = 0; k < n; ++k) {
    std::string a = "n" + std::to_string(k), b = "n" + std::to_string(k + 1);
    net.r(a, b, 1000 + 37 * k);
    net.r(b, "0", 5000 - 111 * k);
    net.port(b, k % 3 ? a : "0");
  }
  net.srcs.push_back({net.n("n0"), 100, 0});
  return net;
}

// buildA's unrolled block forms equal I - F_GG J_G computed plainly.
TEST(Runner, IterationMatrixIsIdentityMinusFTimesJacobian) {
  const dk::Net net = portLadder(10);
  static const double g = 2e-3;
  const double gm[1] = {3e-3};
  std::vector<dk::Dev> devs = {{0, 0, 1, nullptr}, {2, 1, 2, gm}, {3, 3, 3, &g}, {3, 6, 4, &g}};
  dk::Runner run = runnerFor(net, devs, {0, 0, 1, 1});
  const double u = 0.4;
  double y;
  run.step(&u, &y);
  for (int32_t grp = 0; grp < static_cast<int32_t>(run.gPorts.size()); ++grp) {
    const std::vector<int32_t>& P = run.gPorts[grp];
    const size_t n = P.size();
    std::vector<double> M(n * n, -99);
    run.buildA(grp, M.data());
    // Owner of each port and its column inside the device.
    std::vector<int32_t> p0(10), col(10);
    for (const dk::Dev& d : devs)
      for (int c = 0; c < d.np; ++c) p0[d.p0 + c] = d.p0;
    for (size_t a = 0; a < n; ++a)
      for (size_t b = 0; b < n; ++b) {
        double s = a == b ? 1.0 : 0.0;
        for (size_t k = 0; k < n; ++k)
          if (p0[P[k]] == p0[P[b]]) s -= run.sys.F.at(P[a], P[k]) * run.jr[16 * P[k] + (P[b] - p0[P[b]])];
        EXPECT_NEAR(M[a * n + b], s, 1e-12 * (1 + std::fabs(s))) << "group " << grp << " (" << a << "," << b << ")";
      }
  }
}

// One Newton step of a group solves its linearised system: from port
// voltages v with the devices evaluated there and q = p + F i, the step is
// d = (I - F_GG J_G)^-1 (q - v) on the group's ports, cut to stepMax. The
// groups of two and three ports take their own solve; the last case makes
// the iteration matrix nearly singular (linear devices whose reported slope
// puts an eigenvalue of F_GG J_G within 1e-9 of one).
TEST(Runner, OneNewtonStepSolvesTheGroupsLinearSystem) {
  const dk::Net net = portLadder(4);
  static const double gm[1] = {3e-3};
  static double lin[2] = {1e-3, 0};  // kind 4: current 1 mS v, slope set below
  struct Case {
    const char* what;
    std::vector<dk::Dev> devs;
    std::vector<double> v;  // port voltages the step starts from
  } cases[] = {
      {"two diodes", {{0, 0, 1, nullptr}, {0, 1, 1, nullptr}}, {0.62, 0.55}},
      {"three diodes", {{0, 0, 1, nullptr}, {0, 1, 1, nullptr}, {0, 2, 1, nullptr}}, {0.6, -0.2, 0.58}},
      {"diode, then two ports", {{0, 0, 1, nullptr}, {2, 1, 2, gm}}, {0.6, 0.57, 0.3}},
      {"two ports, then a diode", {{2, 0, 2, gm}, {0, 2, 1, nullptr}}, {0.59, 0.4, 0.61}},
      {"nearly singular", {{4, 0, 1, lin}, {4, 1, 1, lin}}, {0.3, -0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.v.size();
    const bool nearlySingular = c.devs[0].kind == 4;
    dk::Runner run = runnerFor(net, c.devs, std::vector<int32_t>(c.devs.size(), 0));
    if (nearlySingular) {
      // The slope s with det(I - s F_GG) = 0, for F_GG's larger eigenvalue, a little off.
      const double a = run.sys.F.at(0, 0), b = run.sys.F.at(0, 1), e = run.sys.F.at(1, 0), d = run.sys.F.at(1, 1);
      const double root = std::sqrt((a - d) * (a - d) + 4 * b * e);
      const double lambda = std::fabs(a + d + root) > std::fabs(a + d - root) ? (a + d + root) / 2 : (a + d - root) / 2;
      lin[1] = (1 + 1e-9) / lambda;
    }
    const double u = 0.4;
    double y;
    run.step(&u, &y);
    // The start: v, the devices there, q = p + F i.
    for (size_t a = 0; a < n; ++a) run.v[a] = c.v[a];
    for (const dk::Dev& d : c.devs) {
      double J[16];
      dkt::devFn(d, &run.v[d.p0], &run.i[d.p0], J);
      for (int r = 0; r < d.np; ++r)
        for (int k = 0; k < d.np; ++k) run.jr[16 * (d.p0 + r) + k] = J[r * d.np + k];
    }
    for (size_t a = 0; a < n; ++a) {
      double q = run.p[a];
      for (size_t k = 0; k < n; ++k) q += run.sys.F.at(a, k) * run.i[k];
      run.q[a] = q;
    }
    dk::Mat M = dk::Mat::zeros(n, n);
    run.buildA(0, M.a.data());
    ASSERT_TRUE(dk::invert(M));
    std::vector<double> want(n);
    double big = 0;
    for (size_t a = 0; a < n; ++a) {
      for (size_t k = 0; k < n; ++k) want[a] += M.at(a, k) * (run.q[k] - run.v[k]);
      big = std::max(big, std::fabs(want[a]));
    }
    const double cut = big > run.stepMax ? run.stepMax / big : 1.0;
    run.maxIter = 1;
    run.solveGroup(0);
    for (size_t a = 0; a < n; ++a) {
      const double expect = c.v[a] + cut * want[a];
      EXPECT_NEAR(run.v[a], expect, (nearlySingular ? 1e-6 : 1e-12) * (1 + std::fabs(expect))) << "port " << a;
    }
  }
}

TEST(Runner, SetKeepsStatesWhenSizesAgree) {
  dk::Net net = rcSection(false, 1000, 1e-6);
  net.port("out", "0");
  dk::Runner run = runnerFor(net, {{0, 0, 1, nullptr}}, {0});
  run.x[0] = 1e-3;
  run.v[0] = 0.25;
  run.i[0] = 7e-6;
  net.rs.push_back({1, 0, 500});  // same states and ports
  run.set(dk::Compiler().compile(net, kFs));
  EXPECT_EQ(run.x[0], 1e-3);
  EXPECT_EQ(run.v[0], 0.25);
  EXPECT_EQ(run.i[0], 7e-6);
  EXPECT_EQ(run.vPrev[0], 0.25);

  net.c("out", "0", 1e-9);  // one more state: states restart, port voltages stay
  run.set(dk::Compiler().compile(net, kFs));
  EXPECT_EQ(run.x, (std::vector<double>{0, 0}));
  EXPECT_EQ(run.v[0], 0.25);
}

// Three RC sections in a row with the output across the last; with cut, the
// last hangs from ground alone and the output is across the second: the same
// sizes, other stored places.
dk::Net threeSections(bool cut, double r1) {
  dk::Net net;
  net.srcs.push_back({net.n("in"), 100.0, 0});
  net.r("in", "a", r1);
  net.r("a", "b", 2200.0);
  net.r(cut ? "0" : "b", "c", 3300.0);
  for (const char* n : {"a", "b", "c"}) net.c(n, "0", 1e-7);
  net.r("c", "0", 47000.0);
  net.out(cut ? "b" : "c", "0");
  return net;
}

// A runner handed a new system by update runs exactly as one that takes it by
// set: a correction of its own compile (values refilled in place) and a system
// of another compile with other places (taken anew).
TEST(Runner, UpdateRunsAsSetDoes) {
  dk::Compiler own, other;
  own.fromBase = other.fromBase = true;
  const dk::Sys first = own.compile(threeSections(false, 1000), kFs);
  const dk::Sys corrected = own.compile(threeSections(false, 1800), kFs);
  ASSERT_EQ(own.updates, 1);
  const dk::Sys elsewhere = other.compile(threeSections(true, 1000), kFs);
  for (const dk::Sys* next : {&corrected, &elsewhere}) {
    dk::Runner updated, fresh;
    updated.set(first);
    updated.update(*next);
    fresh.set(*next);
    for (int k = 0; k < 64; ++k) {
      const double u = std::sin(0.3 * k);
      double a, b;
      updated.step(&u, &a);
      fresh.step(&u, &b);
      ASSERT_EQ(a, b) << (next == &corrected ? "correction" : "other compile") << ", step " << k;
    }
  }
}

// A full compile of the same pattern taken by update (after a switch, say) becomes the
// compile whose corrections the runner knows by their places, without comparing patterns.
TEST(Runner, UpdateAdoptsThePlacesOfAFullCompileOfTheSamePattern) {
  dk::Compiler own, again;
  own.fromBase = again.fromBase = true;
  dk::Runner run;
  run.set(own.compile(threeSections(false, 1000), kFs));
  const dk::Sys full = again.compile(threeSections(false, 1000), kFs);
  ASSERT_NE(full.places, run.sys.places);
  run.update(full);
  EXPECT_EQ(run.sys.places, full.places);
  const dk::Sys corrected = again.compile(threeSections(false, 1800), kFs);
  ASSERT_EQ(again.updates, 1);
  run.update(corrected);
  EXPECT_EQ(run.sys.places, full.places);
}

TEST(Runner, SystemWithoutDevicesOnlyAdvancesTheLinearPart) {
  dk::Runner run = runnerFor(rcSection(false, 1000, 1e-6));
  EXPECT_EQ(run.gPorts.size(), 1u);
  const double u = 1;
  double y;
  run.step(&u, &y);
  EXPECT_GT(y, 0);
  EXPECT_TRUE(run.v.empty());
}

// With no Newton iterations allowed the port voltages stay at the linear extrapolation.
TEST(Runner, ZeroIterationsKeepsTheExtrapolation) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 1000, 0});
  net.port("a", "0");
  dk::Runner run = runnerFor(net, {{0, 0, 1, nullptr}}, {0});
  run.maxIter = 0;
  run.vPrev[0] = 0.1;
  run.v[0] = 0.3;
  const double u = 5;
  run.step(&u, nullptr);
  EXPECT_DOUBLE_EQ(run.v[0], 0.5);
  EXPECT_DOUBLE_EQ(run.vPrev[0], 0.3);
  EXPECT_EQ(run.maxIter, 0);
}

// tol = 0 can never be met: the step runs through sweeps, global tries and the
// fallback, restores the solver settings and still lands on the solution.
TEST(Runner, UnreachableToleranceStillCompletesWithTheSolution) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 1000, 0});
  net.port("a", "0");
  net.out("a", "0");
  dk::Runner run = runnerFor(net, {{0, 0, 1, nullptr}}, {0});
  run.tol = 0;
  run.stepMax = 8;
  const double u = 3;
  double y;
  for (int n = 0; n < 4; ++n) run.step(&u, &y);
  EXPECT_EQ(run.maxIter, 12);
  EXPECT_EQ(run.stepMax, 8);
  EXPECT_FALSE(run.robust);
  const double ref = dkt::bisect([&](double v) { return dkt::diodeI(v) - (u - v) / 1000; }, -20, 20);
  EXPECT_NEAR(y, ref, 1e-9);
}

// Device evaluations made through countingFn: the voltage of each, and how
// many happened during a line search of gRun.
std::vector<double> gSeen;
long gRobust = 0;
const dk::Runner* gRun = nullptr;
void countingFn(const dk::Dev& d, const double* v, double* i, double* J) {
  gSeen.push_back(v[0]);
  if (gRun && gRun->robust) ++gRobust;
  dkt::devFn(d, v, i, J);
}

dk::Runner clampRunner() {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 1000, 0});
  net.c("a", "0", 1e-7);
  net.port("a", "0");
  net.out("a", "0");
  dk::Runner run = runnerFor(net, {{0, 0, 1, nullptr}}, {0});
  run.fn = countingFn;
  run.tol = 1e-5;
  return run;
}

// In a settled circuit the extrapolation is the solution: each device is
// evaluated once, for the prediction, and no Newton step follows.
TEST(RunnerPhases, SettledStepMakesNoNewtonStep) {
  dk::Runner run = clampRunner();
  const double u = 2.0;
  double y;
  run.tol = 1e-12;
  for (int n = 0; n < 3000; ++n) run.step(&u, &y);
  run.tol = 1e-5;
  gSeen.clear();
  run.step(&u, &y);
  EXPECT_EQ(gSeen.size(), 1u);
}

// An error in the prediction dies out even while it stays within tolerance. Left to
// the extrapolation, a drift of the port voltage continues as a ramp until the residual
// reaches the tolerance; then a correction kicks the circuit and the next drift begins,
// a tone from a settled circuit with constant inputs.
TEST(RunnerPhases, ADriftWithinToleranceIsCorrected) {
  dk::Runner run = clampRunner();
  run.fn = dkt::devFn;
  const double u = 2.0;
  double y;
  run.tol = 1e-12;
  for (int n = 0; n < 3000; ++n) run.step(&u, &y);
  const double ref = dkt::bisect([&](double v) { return dkt::diodeI(v) - (u - v) / 1000; }, -20, 20);
  ASSERT_NEAR(run.v[0], ref, 1e-9);
  run.tol = 1e-5;
  for (double slope : {1e-7, -1e-7, 1e-8}) {
    SCOPED_TRACE(slope);
    run.vPrev[0] = run.v[0] - slope;  // as if the last two solutions had drifted apart
    for (int n = 0; n < 10; ++n) run.step(&u, &y);
    EXPECT_NEAR(run.v[0], ref, 1e-10);
    EXPECT_NEAR(y, ref, 1e-10);
  }
}

// A one-port device that draws no current, on a low-pass fed by a chirp:
// once its Jacobian is known, its port voltage is predicted from the linear
// part exactly (it is the capacitor's voltage, also an output), so no step
// needs a Newton step, although the extrapolation misses every change of
// slope by far more than the tolerance.
TEST(RunnerPhases, AnIdleDeviceIsPredictedFromTheLinearPart) {
  dk::Net net = rcSection(false, 1e3, 1e-6);
  net.port("out", "0");
  static const double open[1] = {0.0};
  dk::Runner run = runnerFor(net, {{3, 0, 1, open}}, {0});
  double u = 0, y = 0;
  run.step(&u, &y);  // the first step knows no Jacobian yet
  const uint64_t before = run.newtonIters;
  double worstGuess = 0;
  for (int n = 1; n < 2000; ++n) {
    const double t = n / kFs;
    u = std::sin(2 * std::numbers::pi * (50 + 2000 * t) * t);
    const double guess = 2 * run.v[0] - run.vPrev[0];
    run.step(&u, &y);
    worstGuess = std::max(worstGuess, std::fabs(guess - run.v[0]));
    ASSERT_NEAR(run.v[0], y, 1e-12) << n;
  }
  EXPECT_EQ(run.newtonIters, before);
  EXPECT_GT(worstGuess, 1e3 * run.tol);
}

// The same with an idle device on every node of an RC ladder, for port
// counts around the widths of the solver's vectors, the devices listed in
// port order or the reverse: every port predicted as off must take v = q,
// or the residual calls for a Newton step.
TEST(RunnerPhases, IdleDevicesOnEveryPortArePredictedFromTheLinearPart) {
  static const double open[1] = {0.0};
  for (int n : {1, 2, 3, 4, 5, 7, 10}) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << " ports" << (reversed ? ", devices in reverse" : ""));
      dk::Net net;
      net.srcs.push_back({net.n("n0"), 1e3, 0});
      std::vector<dk::Dev> devs;
      std::vector<int32_t> groups;
      for (int k = 0; k < n; ++k) {
        const std::string node = "n" + std::to_string(k);
        if (k > 0) net.r("n" + std::to_string(k - 1), node, 1e3 * (1 + k % 3));
        net.c(node, "0", 1e-7 * (1 + k % 2));
        net.port(node, "0");
        net.out(node, "0");
        devs.push_back({3, reversed ? n - 1 - k : k, 1, open});
        groups.push_back(k);
      }
      dk::Runner run = runnerFor(net, devs, groups);
      std::vector<double> y(static_cast<size_t>(n));
      double u = 0;
      run.step(&u, y.data());  // the first step knows no Jacobian yet
      const uint64_t before = run.newtonIters;
      for (int s = 1; s < 300; ++s) {
        const double t = s / kFs;
        u = std::sin(2 * std::numbers::pi * (50 + 3000 * t) * t);
        run.step(&u, y.data());
        for (int k = 0; k < n; ++k) ASSERT_NEAR(run.v[k], y[k], 1e-12) << "step " << s << " port " << k;
      }
      EXPECT_EQ(run.newtonIters, before);
    }
  }
}

// The list form of the test devices, row r of a Jacobian at J + stride (p0 + r).
void listFn(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J,
            int32_t stride) {
  for (int32_t a = 0; a < n; ++a) {
    const dk::Dev& d = devs[list[a]];
    double Jd[16];
    dkt::devFn(d, v + d.p0, i + d.p0, Jd);
    for (int r = 0; r < d.np; ++r)
      for (int c = 0; c < d.np; ++c) J[stride * (d.p0 + r) + c] = Jd[r * d.np + c];
  }
}

// Two RC nodes joined by a resistor, a port on each: devices on them are coupled.
dk::Net coupledPorts() {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 1e3, 0});
  net.c("a", "0", 1e-7);
  net.r("a", "b", 1e3);
  net.r("b", "0", 2e3);
  net.c("b", "0", 2e-7);
  net.port("a", "0");
  net.port("b", "0");
  net.out("b", "0");
  return net;
}

// An RC ladder with a clamp at its middle: the row of D | E is long enough to
// be stored dense by the runner.
dk::Net clampedLadder(double r0) {
  dk::Net net;
  net.srcs.push_back({net.n("n0"), 1000.0, 0});
  for (int k = 0; k < 8; ++k) {
    const std::string a = "n" + std::to_string(k), b = "n" + std::to_string(k + 1);
    net.r(a, b, k == 0 ? r0 : 1000.0 + 100.0 * k);
    net.c(b, "0", 1e-8 * (k + 1));
  }
  net.r("n8", "0", 47000.0);
  net.port("n4", "0");
  net.out("n2", "0");
  net.out("n8", "0");
  return net;
}

// A correction whose sparse forms' values the compiler leaves in its own storage
// (FormValues) runs exactly as the same correction with the values written into
// the system: taken in place by a runner of the same compile, and through set by
// a runner of another system.
TEST(Runner, UpdateTakesTheFormValuesWhereTheCompilerLeftThem) {
  struct Case {
    const char* what;
    dk::Net (*net)(double r0);
    std::vector<dk::Dev> devs;
  };
  static const Case cases[] = {
      {"coupled ports",
       [](double r0) {
         dk::Net n = coupledPorts();
         n.rs[0].value = r0;
         return n;
       },
       {{0, 0, 1, nullptr}, {0, 1, 1, nullptr}}},
      {"clamped ladder", clampedLadder, {{0, 0, 1, nullptr}}},
  };
  for (const Case& c : cases) {
    for (bool sameCompile : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (sameCompile ? ", same compile" : ", another system"));
      dk::Compiler lazy, whole;
      lazy.fromBase = lazy.formsOnly = whole.fromBase = whole.formsOnly = true;
      dk::Sys left, written;
      dk::FormValues values;
      ASSERT_TRUE(lazy.compileInto(c.net(1000), kFs, left, &values));
      EXPECT_EQ(values.from, nullptr);  // a full compile writes its forms
      ASSERT_TRUE(whole.compileInto(c.net(1000), kFs, written));
      dk::Runner updated, fresh;
      for (dk::Runner* r : {&updated, &fresh}) {
        r->devs = c.devs;
        r->devGroup.assign(c.devs.size(), 0);
        r->fn = dkt::devFn;
      }
      updated.set(sameCompile ? left : dk::Compiler().compile(threeSections(true, 1000), kFs));
      ASSERT_TRUE(lazy.compileInto(c.net(2200), kFs, left, &values));
      ASSERT_NE(values.from, nullptr);
      ASSERT_TRUE(whole.compileInto(c.net(2200), kFs, written));
      updated.update(left, values);
      fresh.set(written);
      for (int k = 0; k < 64; ++k) {
        const double u = 3 * std::sin(0.3 * k);
        double a[2], b[2];
        updated.step(&u, a);
        fresh.step(&u, b);
        ASSERT_EQ(a[0], b[0]) << "step " << k;
        ASSERT_EQ(a[written.no - 1], b[written.no - 1]) << "step " << k;
      }
    }
  }
}

// Devices predicted as off take v = q one after the other, each with the
// current changes of those before it: the current of the second one here
// is the current at its final port voltage, although the first one's
// change moved that voltage after both were evaluated at the prediction.
// Two nearly open devices on coupled nodes; with the tolerance used, no
// Newton step follows the prediction, so nothing else evaluates them again.
// The list function computes exactly what the single-device function does.
TEST(RunnerPhases, DevicesPredictedOffSeeTheChangesOfThoseBefore) {
  const dk::Net net = coupledPorts();
  static const double leak[1] = {1e-15};
  const std::vector<dk::Dev> devs = {{3, 0, 1, leak}, {3, 1, 1, leak}};
  dk::Runner one = runnerFor(net, devs, {0, 1});
  dk::Runner list = runnerFor(net, devs, {0, 1});
  list.fnList = listFn;
  one.tol = list.tol = 1e-5;
  double u = 0, y1 = 0, y2 = 0;
  one.step(&u, &y1);
  list.step(&u, &y2);
  const uint64_t iters = one.newtonIters;
  for (int n = 1; n < 400; ++n) {
    u = std::sin(2 * std::numbers::pi * 440 * n / kFs);
    one.step(&u, &y1);
    list.step(&u, &y2);
    ASSERT_EQ(y1, y2) << n;
    for (const dk::Dev& d : devs) {
      double i, J;
      dkt::devFn(d, &one.v[d.p0], &i, &J);
      ASSERT_EQ(one.i[d.p0], i) << "step " << n << " port " << d.p0;
      ASSERT_EQ(list.v[d.p0], one.v[d.p0]) << "step " << n << " port " << d.p0;
      ASSERT_EQ(list.i[d.p0], i) << "step " << n << " port " << d.p0;
    }
  }
  EXPECT_EQ(one.newtonIters, iters);
  EXPECT_EQ(list.newtonIters, iters);
}

// A device at zero current whose port voltage lies in its quiet range is
// not evaluated: the runner writes the zero current and Jacobian the device
// function would, so a runner told the range computes exactly what one that
// evaluates the device does, with fewer evaluations. A group of one such
// device whose q moved within the range takes v = q without a Newton step,
// which is where the other runner's Newton step lands. The sine drives both
// dead zones' voltages in and out of them, so their currents leave zero and
// return to it; the second one conducts so little that it stays predicted
// as off throughout, also while it conducts.
int deadZoneCalls = 0;
void zoneCountingFn(const dk::Dev& d, const double* v, double* i, double* J) {
  if (d.kind == 5) ++deadZoneCalls;
  dkt::devFn(d, v, i, J);
}

TEST(RunnerPhases, DevicesInTheirQuietRangeNeedNoEvaluation) {
  const dk::Net net = coupledPorts();
  static const double zone[2] = {0.6, 1e-2}, faint[2] = {0.35, 1e-13};
  const std::vector<dk::Dev> devs = {{5, 0, 1, zone}, {5, 1, 1, faint}};
  dk::Runner plain = runnerFor(net, devs, {0, 1});
  dk::Runner quiet = runnerFor(net, devs, {0, 1});
  plain.fn = quiet.fn = zoneCountingFn;
  quiet.fnQuiet = dkt::quietFn;
  quiet.set(dk::Compiler().compile(net, kFs));
  int calls[2] = {};
  double u = 0, y[2] = {};
  double biggest[2] = {};
  for (int n = 0; n < 2000; ++n) {
    u = 1.5 * std::sin(2 * std::numbers::pi * 440 * n / kFs);
    deadZoneCalls = 0;
    plain.step(&u, &y[0]);
    calls[0] += deadZoneCalls;
    deadZoneCalls = 0;
    quiet.step(&u, &y[1]);
    calls[1] += deadZoneCalls;
    ASSERT_EQ(y[0], y[1]) << n;
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(plain.v[k], quiet.v[k]) << n;
      ASSERT_EQ(plain.i[k], quiet.i[k]) << n;
      ASSERT_EQ(plain.jr[16 * k], quiet.jr[16 * k]) << n;
      biggest[k] = std::max(biggest[k], std::fabs(quiet.i[k]));
    }
  }
  EXPECT_GT(biggest[0], 1e-5);  // both dead zones were left
  EXPECT_GT(biggest[1], 1e-16);
  EXPECT_LT(quiet.newtonIters, plain.newtonIters);
  EXPECT_LT(calls[1], calls[0] * 3 / 4);
}

// q is kept equal to p + F i by adding each current change times its column
// of F, and a change too small to move any q is left out. Two devices of
// tiny conductance change their currents by about 1e-13 times the change
// of their port voltages each step: small, but not too small to count, so
// q must stay the product of the final currents to rounding.
TEST(RunnerPhases, QStaysPPlusFTimesTheCurrents) {
  const dk::Net net = coupledPorts();
  static const double leak[1] = {1e-13};
  dk::Runner run = runnerFor(net, {{3, 0, 1, leak}, {3, 1, 1, leak}}, {0, 1});
  run.tol = 1e-5;
  double u = 0, y = 0, seen = 0;
  for (int n = 0; n < 400; ++n) {
    u = std::sin(2 * std::numbers::pi * 440 * n / kFs);
    run.step(&u, &y);
    for (int j = 0; j < 2; ++j) {
      double want = run.p[j], size = std::fabs(run.p[j]);
      for (int k = 0; k < 2; ++k) {
        want += run.sys.F.at(j, k) * run.i[k];
        size += std::fabs(run.sys.F.at(j, k) * run.i[k]);
      }
      ASSERT_NEAR(run.q[j], want, 1e-15 * size) << "step " << n << " port " << j;
      seen = std::max(seen, std::fabs(run.sys.F.at(j, j) * run.i[j]) / size);
    }
  }
  EXPECT_GT(seen, 1e3 * 1e-15);  // what is checked is not hidden in the rounding
}

// With tol = 0 nothing converges: the prediction, 6 sweeps and 4 global
// tries of 12 iterations and the fallback's evaluation at the previous
// solution, then 4 line-searching calls of 60 iterations of 1 to 6 trials.
TEST(RunnerPhases, UnreachableToleranceRunsEveryPhaseToItsLimit) {
  dk::Runner run = clampRunner();
  const double u = 2.0;
  double y;
  for (int n = 0; n < 3000; ++n) run.step(&u, &y);
  run.tol = 0;
  gSeen.clear();
  gRobust = 0;
  gRun = &run;
  run.step(&u, &y);
  gRun = nullptr;
  EXPECT_EQ(static_cast<long>(gSeen.size()) - gRobust, 1 + 6 * 12 + 4 * 12 + 1);
  EXPECT_GE(gRobust, 4 * 60);
  EXPECT_LE(gRobust, 4 * 60 * 6);
  EXPECT_FALSE(run.robust);
}

// The fallback restarts from the previous sample's solution, not from the extrapolation.
TEST(RunnerPhases, FallbackStartsFromThePreviousSolution) {
  dk::Runner run = clampRunner();
  run.sweeps = 0;
  run.globalTries = 0;  // straight to the fallback
  run.vPrev[0] = 0.2;
  run.v[0] = 0.5;
  const double u = 1.0;
  double y;
  gSeen.clear();
  run.step(&u, &y);
  ASSERT_GE(gSeen.size(), 2u);
  EXPECT_DOUBLE_EQ(gSeen[0], 0.8);  // prediction 2 * 0.5 - 0.2
  EXPECT_DOUBLE_EQ(gSeen[1], 0.5);  // fallback from the last solution
}

// Line search: a Newton direction that raises the residual is halved five
// times and the sixth trial (factor 1/32) is kept; a good one is kept at once.
TEST(RunnerPhases, LineSearchKeepsOnlyImprovingTrialsUntilTheLast) {
  struct Case {
    double reportedSlope;  // the true slope is 1 mS
    double vAfter;
  } cases[] = {{-2e-3, -1.0 / 32}, {1e-3, 0.5}};
  for (const Case& c : cases) {
    dk::Net net;
    net.r("a", "0", 1000);  // F = -1000 ohm
    net.port("a", "0");
    const double prm[2] = {1e-3, c.reportedSlope};
    dk::Runner run = runnerFor(net, {{4, 0, 1, prm}}, {0});
    // At v = 0 (no device current) with an open-circuit voltage of 1 V.
    run.p[0] = 1.0;
    run.q[0] = 1.0;
    run.jr[0] = c.reportedSlope;
    run.robust = true;
    run.maxIter = 1;
    run.solveGroup(0);
    EXPECT_DOUBLE_EQ(run.v[0], c.vAfter) << "slope " << c.reportedSlope;
    EXPECT_DOUBLE_EQ(run.q[0], 1.0 - 1000 * run.i[0]);  // q follows the accepted currents
  }
}

}  // namespace
