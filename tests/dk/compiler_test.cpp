#include "dk/compiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const double kFs = 48000.0;

// A resistive/capacitive ladder with an unsymmetric controlled source, a
// device port and two outputs: enough structure for every matrix to be filled.
dk::Net ladder(int32_t stages = 8) {
  dk::Net net;
  net.srcs.push_back({net.n("n0"), 1000.0, 0});
  for (int32_t k = 0; k < stages; ++k) {
    std::string a = "n" + std::to_string(k), b = "n" + std::to_string(k + 1);
    net.r(a, b, 1000.0 + 100.0 * k);
    net.c(b, "0", 1e-8 * (k + 1));
    net.r(b, "0", 50000.0);
  }
  net.vcs.push_back({0, net.n("n3"), net.n("n1"), 0, 2e-3});
  net.r("n3", "0", 10000.0);
  net.srcs.push_back({net.n("n5"), 22000.0, 1});
  net.port("n4", "0");
  net.out("n2", "0");
  net.out(("n" + std::to_string(stages)), "n1");
  return net;
}

void expectSameMatrices(const dk::Sys& a, const dk::Sys& b, double tol) {
  const dk::Mat dk::Sys::*ms[] = {&dk::Sys::A, &dk::Sys::B, &dk::Sys::C, &dk::Sys::D, &dk::Sys::E,
                                  &dk::Sys::F, &dk::Sys::G, &dk::Sys::H, &dk::Sys::K};
  const char* names = "ABCDEFGHK";
  for (int k = 0; k < 9; ++k) {
    const dk::Mat& x = a.*ms[k];
    const dk::Mat& y = b.*ms[k];
    ASSERT_EQ(x.rows, y.rows) << names[k];
    ASSERT_EQ(x.cols, y.cols) << names[k];
    double scale = 0;
    for (double v : y.a) scale = std::max(scale, std::fabs(v));
    for (size_t e = 0; e < x.a.size(); ++e)
      EXPECT_NEAR(x.a[e], y.a[e], tol * scale) << "matrix " << names[k] << " entry " << e;
  }
  EXPECT_EQ(a.gc, b.gc);
}

TEST(Compiler, SingleRcHasTheCompanionClosedForm) {
  const double R = 1000, C = 1e-6, T = 1 / kFs;
  dk::Net net;
  net.c("a", "0", C);
  net.r("a", "0", R);
  dk::Compiler comp;
  dk::Sys s = comp.compile(net, kFs);
  ASSERT_TRUE(s.ok);
  const double z = 1 / (1 / R + 2 * C / T);
  EXPECT_EQ(s.nx, 1);
  EXPECT_EQ(s.nc, 1);
  EXPECT_DOUBLE_EQ(s.T, T);
  EXPECT_DOUBLE_EQ(s.gc[0], 2 * C / T);
  EXPECT_DOUBLE_EQ(comp.z.at(0, 0), z);
  EXPECT_DOUBLE_EQ(s.A.at(0, 0), -z);
}

// The linear network at DC (no capacitors): outputs are fixed ratios of the inputs.
TEST(Compiler, ResistiveNetworksGiveTheirClosedFormGains) {
  struct Case {
    const char* what;
    double rs, r1, r2, gm;
    double gain;  // output per volt of input 0
  } cases[] = {
      // source Rs into node a, R1 from a to ground: divider R1 / (R1 + Rs)
      {"divider 10k/10k", 10e3, 10e3, 0, 0, 0.5},
      {"divider 1k/9k", 1e3, 9e3, 0, 0, 0.9},
      {"divider loaded by second leg", 1e3, 2e3, 2e3, 0, 0.5},
      // VCCS: gm * V(a) into node o across R2: gain -gm R2 * divider
      {"vccs amplifier", 1e3, 1e6, 4.7e3, 0.01, -0.01 * 4.7e3 * 1e6 / (1e6 + 1e3)},
  };
  for (const Case& c : cases) {
    dk::Net net;
    net.srcs.push_back({net.n("a"), c.rs, 0});
    net.r("a", "0", c.r1);
    if (c.gm != 0) {
      net.r("o", "0", c.r2);
      // gm V(a) leaves "o" and enters ground through the source: V(o) = -gm V(a) R2.
      net.vcs.push_back({net.n("o"), 0, net.n("a"), 0, c.gm});
      net.out("o", "0");
    } else {
      if (c.r2 != 0) net.r("a", "0", c.r2);
      net.out("a", "0");
    }
    dk::Compiler comp;
    dk::Sys s = comp.compile(net, kFs);
    ASSERT_TRUE(s.ok) << c.what;
    ASSERT_EQ(s.H.rows, 1);
    ASSERT_EQ(s.H.cols, 1);
    EXPECT_NEAR(s.H.at(0, 0), c.gain, 1e-12 * std::fabs(c.gain)) << c.what;
  }
}

// A port's self term F is minus the impedance seen by the device; its D, E
// rows give the open-circuit port voltage.
TEST(Compiler, PortSeesTheTheveninEquivalent) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 3000.0, 0});
  net.r("a", "0", 6000.0);
  net.port("a", "0");
  net.out("a", "0");
  dk::Compiler comp;
  dk::Sys s = comp.compile(net, kFs);
  ASSERT_TRUE(s.ok);
  EXPECT_NEAR(s.E.at(0, 0), 2.0 / 3.0, 1e-14);  // open-circuit divider
  EXPECT_NEAR(s.F.at(0, 0), -2000.0, 1e-9);     // 3k || 6k, current drawn from node a
  EXPECT_NEAR(s.K.at(0, 0), -2000.0, 1e-9);
}

TEST(Compiler, FloatingNodeGetsATinyDiagonal) {
  dk::Net net;
  net.r("a", "0", 100.0);
  net.port("b", "0");  // b is reached only by a device
  dk::Sys s;
  std::vector<dk::NodePair> br;
  dk::Mat N;
  dk::compileHead(net, kFs, s, br, N);
  EXPECT_EQ(N.at(1, 1), 1e-12);
  EXPECT_EQ(N.at(0, 0), 0.01);
}

TEST(Compiler, InputCountFollowsTheHighestSourceIndex) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 10.0, 2});
  net.srcs.push_back({net.n("b"), 10.0, 0});
  dk::Compiler comp;
  dk::Sys s = comp.compile(net, kFs);
  EXPECT_EQ(s.nu, 3);
  EXPECT_EQ(dk::Compiler().compile(dk::Net{}, kFs).nu, 0);
}

TEST(Compiler, SingularNodalMatrixGivesAnIncompleteSystem) {
  dk::Net net;
  net.r("a", "b", 1000.0);  // a pair of nodes floating together
  net.c("a", "0", 0.0);
  net.port("a", "b");
  net.out("a", "0");
  net.srcs.push_back({net.n("c"), 50.0, 1});
  dk::Compiler comp;
  dk::Sys s = comp.compile(net, kFs);
  EXPECT_FALSE(s.ok);
  EXPECT_FALSE(comp.valid);
  EXPECT_EQ(s.nx, 1);
  EXPECT_EQ(s.np, 1);
  EXPECT_EQ(s.no, 1);
  EXPECT_EQ(s.nu, 2);
  EXPECT_EQ(s.gc.size(), 1u);
  for (const dk::Mat* m : {&s.A, &s.B, &s.C, &s.D, &s.E, &s.F, &s.G, &s.H, &s.K, &s.Ft})
    EXPECT_TRUE(m->rows == 0 && m->cols == 0 && m->a.empty());
  for (const dk::Sys::Csr* c : {&s.cDE, &s.cF, &s.cABC, &s.cGHK}) EXPECT_EQ(c->rows(), 0);
}

TEST(Compiler, SameTopoIgnoresOnlyResistorValues) {
  struct Case {
    const char* what;
    void (*edit)(dk::Net&);
    bool same;
  } cases[] = {
      {"identical", [](dk::Net&) {}, true},
      {"resistor value", [](dk::Net& n) { n.rs[3].value *= 2; }, true},
      {"resistor nodes", [](dk::Net& n) { n.rs[2].b = 0; }, false},
      {"capacitor value", [](dk::Net& n) { n.cs[0].value *= 1.0001; }, false},
      {"NaN capacitor", [](dk::Net& n) { n.cs[0].value = NAN; }, false},
      {"source resistance", [](dk::Net& n) { n.srcs[0].r = 999; }, false},
      {"source input", [](dk::Net& n) { n.srcs[1].in = 0; }, false},
      {"vccs gain", [](dk::Net& n) { n.vcs[0].g = 1e-3; }, false},
      {"port nodes", [](dk::Net& n) { n.ports[0].b = 1; }, false},
      {"output nodes", [](dk::Net& n) { n.outs[1].b = 0; }, false},
      {"extra node", [](dk::Net& n) { n.n("extra"); }, false},
      {"extra resistor", [](dk::Net& n) { n.r("n1", "0", 1); }, false},
      {"node names are not compared", [](dk::Net& n) { n.nodes.clear(); }, true},
  };
  const dk::Net base = ladder();
  for (const Case& c : cases) {
    dk::Net other = base;
    c.edit(other);
    EXPECT_EQ(dk::Compiler::sameTopo(base, other), c.same) << c.what;
  }
}

// Whether a compile after a full one is incremental (updates counts up) or full (updates back at 0).
TEST(Compiler, IncrementalOrFullPath) {
  struct Case {
    const char* what;
    void (*edit)(dk::Net&);
    double rate;
    bool incremental;
  } cases[] = {
      {"unchanged", [](dk::Net&) {}, kFs, true},
      {"one resistor 1k -> 2k", [](dk::Net& n) { n.rs[0].value = 2000; }, kFs, true},
      {"12 resistors", [](dk::Net& n) { for (int k = 0; k < 12; ++k) n.rs[k].value *= 1.5; }, kFs, true},
      {"13 resistors", [](dk::Net& n) { for (int k = 0; k < 13; ++k) n.rs[k].value *= 1.5; }, kFs, false},
      {"capacitor value", [](dk::Net& n) { n.cs[2].value *= 2; }, kFs, false},
      {"sampling rate", [](dk::Net&) {}, kFs * (1 + 1e-12), false},
      {"to 100 ohm, from 5 ohm", [](dk::Net& n) { n.rs[0].value = 100; }, kFs, false},
      {"to 9.99 ohm", [](dk::Net& n) { n.rs[2].value = 9.99; }, kFs, false},
      {"NaN resistor", [](dk::Net& n) { n.rs[2].value = NAN; }, kFs, false},
  };
  for (bool fromBase : {false, true})
    for (const Case& c : cases) {
      dk::Net base = ladder();
      if (std::string(c.what) == "to 100 ohm, from 5 ohm") base.rs[0].value = 5;
      dk::Compiler comp;
      comp.fromBase = fromBase;
      ASSERT_TRUE(comp.compile(base, kFs).ok);
      ASSERT_EQ(comp.updates, 0);
      dk::Net next = base;
      c.edit(next);
      comp.compile(next, c.rate);
      EXPECT_EQ(comp.updates, c.incremental ? 1 : 0) << c.what << (fromBase ? " (from the base)" : "");
    }
}

TEST(Compiler, SeventeenthCompileAfterAFullOneIsFull) {
  dk::Net net = ladder();
  dk::Compiler comp;
  comp.compile(net, kFs);
  for (int k = 1; k <= 16; ++k) {
    net.rs[1].value += 10;
    comp.compile(net, kFs);
    EXPECT_EQ(comp.updates, k);
  }
  net.rs[1].value += 10;
  comp.compile(net, kFs);
  EXPECT_EQ(comp.updates, 0);
}

TEST(Compiler, RecompilingTheSameNetlistGivesTheSameSystem) {
  const dk::Net net = ladder();
  dk::Compiler comp;
  dk::Sys a = comp.compile(net, kFs);
  dk::Sys b = comp.compile(net, kFs);
  EXPECT_EQ(comp.updates, 1);
  expectSameMatrices(a, b, 0.0);
}

// Rank-one corrections reproduce a full compile of the changed netlist.
TEST(Compiler, CorrectionsMatchAFullCompile) {
  struct Case {
    const char* what;
    void (*edit)(dk::Net&);
  } cases[] = {
      {"1k -> 2k", [](dk::Net& n) { n.rs[0].value = 2000; }},
      {"pot-like pair", [](dk::Net& n) { n.rs[4].value = 100; n.rs[5].value = 99900; }},
      {"resistor at the controlled source", [](dk::Net& n) { n.rs.back().value = 47; }},
      {"twelve at once", [](dk::Net& n) { for (int k = 0; k < 12; ++k) n.rs[k].value *= 3.3; }},
  };
  for (const Case& c : cases) {
    dk::Net net = ladder();
    dk::Compiler comp;
    comp.compile(net, kFs);
    c.edit(net);
    dk::Sys inc = comp.compile(net, kFs);
    ASSERT_EQ(comp.updates, 1) << c.what;
    dk::Compiler fresh;
    dk::Sys full = fresh.compile(net, kFs);
    SCOPED_TRACE(c.what);
    expectSameMatrices(inc, full, 1e-9);
    for (int32_t i = 0; i < net.nn; ++i)
      for (int32_t j = 0; j < net.nn; ++j)
        EXPECT_NEAR(comp.z.at(i, j), fresh.z.at(i, j), 1e-9 * std::fabs(fresh.z.at(0, 0)) + 1e-12);
    EXPECT_EQ(comp.last.rs[0].value, net.rs[0].value);
  }
}

// A long run of corrections stays accurate until the forced full compile.
TEST(Compiler, SixteenCorrectionsInARowStayAccurate) {
  dk::Net net = ladder();
  dk::Compiler comp;
  comp.compile(net, kFs);
  dk::Sys inc;
  for (int k = 0; k < 16; ++k) {
    net.rs[k % 6].value = 500.0 + 733.0 * k;
    net.rs[(k + 3) % 9].value = 100000.0 / (k + 1);
    inc = comp.compile(net, kFs);
  }
  ASSERT_EQ(comp.updates, 16);
  expectSameMatrices(inc, dk::Compiler().compile(net, kFs), 1e-8);
}

// Corrected from the last full compile each time, a glide of any length never inverts
// again and stays as accurate as its first step; the recompile reuses its storage.
// Twelve stages give a system of 15 rows and columns: the product's blocks of
// eight, four and single columns and of four, two and single rows all take part.
TEST(Compiler, CorrectionsFromTheBaseNeverInvertAgainAndStayAccurate) {
  for (int32_t stages : {8, 12}) {
    SCOPED_TRACE(stages);
    dk::Net net = ladder(stages);
    dk::Compiler comp;
    comp.fromBase = true;
    dk::Sys sys;
    ASSERT_TRUE(comp.compileInto(net, kFs, sys));
    const std::vector<double> z0 = comp.z.a;
    const double* storage = sys.A.a.data();
    for (int k = 0; k < 200; ++k) {
      net.rs[k % 6].value = 500.0 + 733.0 * (k % 17);
      net.rs[(k + 3) % 9].value = 100000.0 / (k % 13 + 1);
      ASSERT_TRUE(comp.compileInto(net, kFs, sys));
    }
    EXPECT_EQ(comp.updates, 200);  // not one full compile on the way
    EXPECT_EQ(comp.z.a, z0);  // the base inverse stays as the full compile left it
    EXPECT_EQ(sys.A.a.data(), storage);
    expectSameMatrices(sys, dk::Compiler().compile(net, kFs), 1e-9);
  }
}

// The solver's sparse forms of a system as products with one input vector.
std::vector<double> formProducts(const dk::Sys& s) {
  std::vector<double> x(s.nx + s.nu + s.np), y, part;
  for (size_t k = 0; k < x.size(); ++k) x[k] = 1.0 + 0.37 * double(k);
  for (const dk::Sys::Csr* f : {&s.cDE, &s.cF, &s.cABC, &s.cGHK}) {
    part.assign(f->rows(), 0.0);
    f->apply(f == &s.cF ? x.data() + s.nx + s.nu : x.data(), part.data());
    y.insert(y.end(), part.begin(), part.end());
  }
  return y;
}

// Two RC ladders driven from their own inputs, with a port and an output each:
// a change in one does not reach the other.
dk::Net twoSections() {
  dk::Net net;
  for (int32_t s = 0; s < 2; ++s) {
    const std::string p = s ? "b" : "a";
    net.srcs.push_back({net.n(p + "0"), 1000.0, s});
    for (int32_t k = 0; k < 4; ++k) {
      const std::string a = p + std::to_string(k), b = p + std::to_string(k + 1);
      net.r(a, b, 1000.0 + 300.0 * k + 50.0 * s);
      net.c(b, "0", 1e-8 * (k + 1 + s));
    }
    net.r(p + "4", "0", 47000.0);
    net.port(p + "2", "0");
    net.out(p + "4", "0");
  }
  return net;
}

// Changes in sections the network does not couple are corrected each on their
// own, together or alone, and still give the full compile's system, forms included.
TEST(Compiler, CorrectionsOfUncoupledSectionsMatchAFullCompile) {
  struct Case {
    const char* what;
    std::vector<int32_t> changed;  // resistors of twoSections: 0-4 in a, 5-9 in b
  };
  const Case cases[] = {
      {"both sections", {1, 2, 6, 8}},
      {"the first alone", {0, 3}},
      {"the second alone", {5, 9}},
      {"every resistor", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dk::Net net = twoSections();
    dk::Compiler comp;
    comp.fromBase = true;
    dk::Sys sys;
    ASSERT_TRUE(comp.compileInto(net, kFs, sys));
    for (int step = 1; step <= 3; ++step) {
      for (int32_t k : c.changed) net.rs[k].value *= 1.0 + 0.4 * step;
      ASSERT_TRUE(comp.compileInto(net, kFs, sys));
      const dk::Sys full = dk::Compiler().compile(net, kFs);
      expectSameMatrices(sys, full, 1e-9);
      const std::vector<double> a = formProducts(sys), b = formProducts(full);
      ASSERT_EQ(a.size(), b.size());
      for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9 * std::fabs(b[k]) + 1e-15) << k;
    }
    EXPECT_EQ(comp.updates, 3);
  }
}

// A glide changes one set of resistors, then another: each correction gives the
// full compile's system whatever the corrections before it left behind, also
// when a set shrinks (the entries only the dropped changes reached go back to
// the full compile's values, those of the changes kept are computed again),
// when one section's changes stay as they were while the other's move (and
// then move again), when a full compile comes in
// between, and when the sections share entries of the system (a port and an
// output across them).
TEST(Compiler, CorrectionsFollowAChangingSetOfResistors) {
  struct Case {
    const char* what;
    bool joined;  // a port and an output across the two sections
  };
  struct Step {
    std::vector<int32_t> changed;  // resistors away from the netlist's values (0-4 in a, 5-9 in b);
                                   // -1: a capacitor changes too, which takes the full path
    int32_t still;                 // the section (0 a, 1 b) whose changes keep one value, or -1
  };
  const std::vector<Step> steps = {
      {{1, 2, 6, 8}, -1}, {{1, 2, 6, 8}, -1}, {{1, 2, 6, 8}, 1}, {{1, 2, 6, 8}, 1}, {{1, 2, 6, 8}, 0},
      {{1, 2, 6, 8}, 0},  {{1, 2}, 0},        {{1, 2}, -1},      {{6}, -1},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1},    {{-1, 3, 7}, -1},  {{3, 7}, -1},      {{}, -1},
      {{2, 9}, -1}};
  for (const Case& c : {Case{"apart", false}, Case{"joined", true}}) {
    SCOPED_TRACE(c.what);
    dk::Net net = twoSections();
    if (c.joined) {
      net.port("a2", "b3");
      net.out("a4", "b4");
    }
    const dk::Net base = net;
    dk::Compiler comp;
    comp.fromBase = true;
    dk::Sys sys;
    ASSERT_TRUE(comp.compileInto(net, kFs, sys));
    int fullCompiles = 1;
    for (size_t n = 0; n < steps.size(); ++n) {
      SCOPED_TRACE(n);
      const int32_t updates = comp.updates;
      net.rs = base.rs;
      for (int32_t k : steps[n].changed)
        if (k < 0) {
          net.cs[1].value *= 1.5;
          ++fullCompiles;
        } else {
          net.rs[k].value *= (k < 5 ? 0 : 1) == steps[n].still ? 1.7 : 1.3 + 0.1 * double(n);
        }
      ASSERT_TRUE(comp.compileInto(net, kFs, sys));
      EXPECT_EQ(comp.updates, steps[n].changed.empty() || steps[n].changed[0] >= 0 ? updates + 1 : 0);
      const dk::Sys full = dk::Compiler().compile(net, kFs);
      expectSameMatrices(sys, full, 1e-9);
      const std::vector<double> a = formProducts(sys), b = formProducts(full);
      ASSERT_EQ(a.size(), b.size());
      for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9 * std::fabs(b[k]) + 1e-15) << k;
    }
    EXPECT_EQ(fullCompiles, 2);
  }
}

// With formsOnly a correction still gives the solver the changed system: the same
// forms, F and Ft as a full correction, while the other dense blocks stay as the
// full compile left them.
TEST(Compiler, FormsOnlyCorrectionsRefreshWhatTheSolverTakes) {
  dk::Net net = ladder();
  dk::Compiler whole, lean;
  whole.fromBase = lean.fromBase = lean.formsOnly = true;
  dk::Sys a, b;
  ASSERT_TRUE(whole.compileInto(net, kFs, a));
  ASSERT_TRUE(lean.compileInto(net, kFs, b));
  const std::vector<double> baseA = b.A.a;
  net.rs[1].value = 2700;
  net.rs[4].value = 330;
  ASSERT_TRUE(whole.compileInto(net, kFs, a));
  ASSERT_TRUE(lean.compileInto(net, kFs, b));
  ASSERT_EQ(lean.updates, 1);
  EXPECT_EQ(formProducts(a), formProducts(b));
  EXPECT_EQ(a.F.a, b.F.a);
  EXPECT_EQ(a.Ft.a, b.Ft.a);
  EXPECT_EQ(b.A.a, baseA);
  EXPECT_NE(a.A.a, baseA);
}

// A balanced bridge leaves exact zeros in the system (no signal across its
// middle) that a change of one arm fills: a correction from the balanced compile
// holds those entries in its sparse forms too, and a correction back to balance
// leaves nothing behind but rounding.
TEST(Compiler, CorrectionsFromTheBaseFillWhatABalancedBridgeLeftEmpty) {
  dk::Net net;
  net.srcs.push_back({net.n("in"), 600.0, 0});
  net.r("in", "a", 10000.0);
  net.r("a", "0", 10000.0);
  net.r("in", "b", 10000.0);
  net.r("b", "0", 10000.0);
  net.c("a", "b", 1e-8);
  net.r("a", "b", 47000.0);
  net.c("in", "0", 1e-9);
  net.port("a", "b");
  net.out("a", "b");
  dk::Compiler comp;
  comp.fromBase = true;
  dk::Sys sys;
  ASSERT_TRUE(comp.compileInto(net, kFs, sys));
  ASSERT_EQ(sys.H.at(0, 0), 0.0);  // balanced: the input does not reach the middle
  for (double arm : {2200.0, 10100.0, 330000.0, 10000.0}) {
    net.rs[0].value = arm;
    ASSERT_TRUE(comp.compileInto(net, kFs, sys));
    SCOPED_TRACE(arm);
    const dk::Sys full = dk::Compiler().compile(net, kFs);
    expectSameMatrices(sys, full, 1e-9);
    const std::vector<double> a = formProducts(sys), b = formProducts(full);
    ASSERT_EQ(a.size(), b.size());
    double scale = 0;
    for (double v : b) scale = std::max(scale, std::fabs(v));
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9 * scale) << "product " << k;
  }
  EXPECT_EQ(comp.updates, 4);
}

// A caller that vouches for a change of resistor values alone gets the system
// that a comparison of the netlists gives, to the last bit, also when the rate
// changes under it (its capacitors' companions then change too).
TEST(Compiler, ResistorChangesVouchedForCompileAsThoseCompared) {
  struct Step {
    const char* what;
    int32_t resistor;  // the resistor that changes, or -1
    double rate;       // hertz
  } steps[] = {
      {"a resistor", 1, kFs},     {"another resistor", 4, kFs}, {"nothing", -1, kFs},
      {"the rate", -1, 2 * kFs},  {"a resistor at that rate", 2, 2 * kFs},
      {"back to the first rate", 5, kFs}, {"a resistor again", 1, kFs},
  };
  dk::Net net = ladder();
  dk::Compiler told, compared;
  told.fromBase = compared.fromBase = told.formsOnly = compared.formsOnly = true;
  dk::Sys a, b;
  ASSERT_TRUE(told.compileInto(net, kFs, a));
  ASSERT_TRUE(compared.compileInto(net, kFs, b));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.resistor >= 0) net.rs[s.resistor].value *= 1.37;
    ASSERT_TRUE(told.compileInto(net, s.rate, a, nullptr, dk::NetChange::RESISTOR_VALUES));
    ASSERT_TRUE(compared.compileInto(net, s.rate, b));
    EXPECT_EQ(told.updates, compared.updates);
    EXPECT_EQ(a.T, b.T);
    EXPECT_EQ(a.gc, b.gc);
    EXPECT_EQ(a.F.a, b.F.a);
    EXPECT_EQ(a.Ft.a, b.Ft.a);
    EXPECT_EQ(formProducts(a), formProducts(b));
  }
  EXPECT_EQ(told.updates, 1);  // the last step corrects the full compile made on the rate's return
}

TEST(Compiler, FailedInversionInvalidatesTheCacheUntilTheNextFullCompile) {
  dk::Net good;
  good.r("a", "0", 1000.0);
  good.r("a", "b", 1000.0);
  good.r("b", "0", 1000.0);
  dk::Net bad = good;
  bad.rs[0].value = 1e308;  // nodes float together: conductance 1e-308 ...
  bad.rs[2].value = 1e308;  // ... falls below every pivot
  dk::Compiler comp;
  ASSERT_TRUE(comp.compile(good, kFs).ok);
  EXPECT_FALSE(comp.compile(bad, kFs).ok);  // the correction breaks down, the full inversion fails
  EXPECT_FALSE(comp.valid);
  dk::Sys again = comp.compile(good, kFs);
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(comp.valid);
  EXPECT_EQ(comp.updates, 0);
}

}  // namespace
