/*
 * Builds the amp's circuit from Parts and a Setting through buildInto and checks the result.
 * Across a family of settings, the element counts and the whole topology stay fixed and only
 * resistor values change, and each control moves a known number of resistors. Other tests pin pot
 * splits, each device's kind, group and ports, the outputs and sources, the op-amp macro model,
 * and device parameters stored inside the Built. The helpers map node indices back to names and
 * combine every resistor between two nodes into one value.
 */
#include "mv/netlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dk/compiler.h"
#include "mv/devices.h"

namespace {

// Returns a freshly built circuit for each call, so tests never share state; Parts defaults unless
// a test passes its own.
mv::Built build(const mv::Setting& s, const mv::Parts& p = mv::Parts()) {
  mv::Built b;
  mv::buildInto(b, p, s);
  return b;
}

// Reverse lookup by linear search over the name map: index 0 is ground and prints as "0", and an
// index no name maps to gives "?".
std::string nodeName(const dk::Net& net, int32_t idx) {
  if (idx == 0) return "0";
  for (const auto& [name, k] : net.nodes)
    if (k == idx) return name;
  return "?";
}

// A family of settings that together move every control.
std::vector<std::pair<const char*, std::function<void(mv::Setting&)>>> settings() {
  // Each entry mutates a default Setting. The all-zero and all-one knob cases drive every pot to
  // the ends of its track, where the one-ohm floor applies.
  return {
      {"defaults", [](mv::Setting&) {}},
      {"pad", [](mv::Setting& s) { s.pad = true; }},
      {"loCut", [](mv::Setting& s) { s.loCut = true; }},
      {"midContour", [](mv::Setting& s) { s.midContour = true; }},
      {"hiBoost", [](mv::Setting& s) { s.hiBoost = true; }},
      {"boost off", [](mv::Setting& s) { s.boostOn = false; }},
      {"biAmp", [](mv::Setting& s) { s.biAmp = true; }},
      {"linear taper", [](mv::Setting& s) { s.taper = 2; }},
      {"knobs at zero",
       [](mv::Setting& s) {
         s.volume = s.treble = s.hiMid = s.loMid = s.bass = s.boost = s.biAmpFreq = s.hiMaster =
             s.loMaster = 0;
       }},
      {"knobs at full",
       [](mv::Setting& s) {
         s.volume = s.treble = s.hiMid = s.loMid = s.bass = s.boost = s.biAmpFreq = s.hiMaster =
             s.loMaster = 1;
       }},
      {"everything switched",
       [](mv::Setting& s) {
         s.pad = s.loCut = s.midContour = s.hiBoost = s.biAmp = true;
         s.boostOn = false;
         s.taper = 1;
         s.volume = 0.9;
         s.bass = 0.1;
       }},
  };
}

TEST(Netlist, ElementCountsAreTheSameForEverySetting) {
  for (const auto& [what, change] : settings()) {
    mv::Setting s;
    change(s);
    const mv::Built b = build(s);
    // Ten ports are eight one-port devices plus the JFET's two.
    EXPECT_EQ(b.net.nn, 72) << what;
    EXPECT_EQ(b.net.rs.size(), 90u) << what;
    EXPECT_EQ(b.net.cs.size(), 31u) << what;
    EXPECT_EQ(b.net.srcs.size(), 3u) << what;
    EXPECT_EQ(b.net.vcs.size(), 9u) << what;
    EXPECT_EQ(b.net.ports.size(), 10u) << what;
    EXPECT_EQ(b.devs.size(), 9u) << what;
    EXPECT_EQ(b.devGroup.size(), 9u) << what;
    EXPECT_EQ(b.net.outs.size(), 9u) << what;
  }
}

// Only resistor values may differ between settings: the compiler updates a
// compiled circuit incrementally on that promise.
TEST(Netlist, SettingsChangeOnlyResistorValues) {
  const mv::Built ref = build(mv::Setting());
  for (const auto& [what, change] : settings()) {
    mv::Setting s;
    change(s);
    const mv::Built b = build(s);
    const dk::Net &x = ref.net, &y = b.net;
    // Beyond sameTopo, every element's endpoints are compared by index, and capacitor values must
    // match too; only resistor values may differ.
    EXPECT_TRUE(dk::Compiler::sameTopo(x, y)) << what;
    EXPECT_EQ(x.nodes, y.nodes) << what;
    for (size_t k = 0; k < x.rs.size(); ++k) {
      EXPECT_EQ(x.rs[k].a, y.rs[k].a) << what << " resistor " << k;
      EXPECT_EQ(x.rs[k].b, y.rs[k].b) << what << " resistor " << k;
    }
    for (size_t k = 0; k < x.cs.size(); ++k) {
      EXPECT_EQ(x.cs[k].a, y.cs[k].a);
      EXPECT_EQ(x.cs[k].b, y.cs[k].b);
      EXPECT_EQ(x.cs[k].value, y.cs[k].value) << what;
    }
    for (size_t k = 0; k < x.srcs.size(); ++k) {
      EXPECT_EQ(x.srcs[k].node, y.srcs[k].node);
      EXPECT_EQ(x.srcs[k].r, y.srcs[k].r);
      EXPECT_EQ(x.srcs[k].in, y.srcs[k].in);
    }
    for (size_t k = 0; k < x.vcs.size(); ++k) {
      EXPECT_EQ(x.vcs[k].a, y.vcs[k].a);
      EXPECT_EQ(x.vcs[k].b, y.vcs[k].b);
      EXPECT_EQ(x.vcs[k].c, y.vcs[k].c);
      EXPECT_EQ(x.vcs[k].d, y.vcs[k].d);
      EXPECT_EQ(x.vcs[k].g, y.vcs[k].g);
    }
    for (size_t k = 0; k < x.ports.size(); ++k) {
      EXPECT_EQ(x.ports[k].a, y.ports[k].a);
      EXPECT_EQ(x.ports[k].b, y.ports[k].b);
    }
    for (size_t k = 0; k < x.outs.size(); ++k) {
      EXPECT_EQ(x.outs[k].a, y.outs[k].a);
      EXPECT_EQ(x.outs[k].b, y.outs[k].b);
    }
  }
}

int changedResistors(const mv::Setting& s) {
  const mv::Built a = build(mv::Setting()), b = build(s);
  int n = 0;
  // Resistors are compared by position, which relies on the build emitting them in the same order
  // for every setting, as the test above checks.
  for (size_t k = 0; k < a.net.rs.size(); ++k) n += a.net.rs[k].value != b.net.rs[k].value;
  return n;
}

TEST(Netlist, EachControlMovesItsOwnResistors) {
  struct Case {
    const char* what;
    std::function<void(mv::Setting&)> change;
    int resistors;
  } cases[] = {
      {"pad", [](mv::Setting& s) { s.pad = true; }, 1},
      {"loCut", [](mv::Setting& s) { s.loCut = true; }, 1},
      {"hiBoost", [](mv::Setting& s) { s.hiBoost = true; }, 1},
      {"midContour", [](mv::Setting& s) { s.midContour = true; }, 2},
      {"boost footswitch", [](mv::Setting& s) { s.boostOn = false; }, 2},
      {"biAmp", [](mv::Setting& s) { s.biAmp = true; }, 4},
      {"taper", [](mv::Setting& s) { s.taper = 2; }, 2},
      {"volume", [](mv::Setting& s) { s.volume = 0.7; }, 2},
      {"treble", [](mv::Setting& s) { s.treble = 0.7; }, 2},
      {"hiMid", [](mv::Setting& s) { s.hiMid = 0.7; }, 2},
      {"loMid", [](mv::Setting& s) { s.loMid = 0.7; }, 2},
      {"bass", [](mv::Setting& s) { s.bass = 0.7; }, 2},
      {"boost", [](mv::Setting& s) { s.boost = 0.7; }, 2},
      {"biAmpFreq, dual gang", [](mv::Setting& s) { s.biAmpFreq = 0.7; }, 4},
      {"hiMaster", [](mv::Setting& s) { s.hiMaster = 0.7; }, 2},
      {"loMaster", [](mv::Setting& s) { s.loMaster = 0.7; }, 2},
  };
  for (const Case& c : cases) {
    mv::Setting s;
    c.change(s);
    EXPECT_EQ(changedResistors(s), c.resistors) << c.what;
  }
}

double resistorBetween(const dk::Net& net, const char* a, const char* b) {
  // Only the exact string "0" means ground. Any other name must exist, or at() throws.
  const int32_t ia = a[0] == '0' && !a[1] ? 0 : net.nodes.at(a);
  const int32_t ib = b[0] == '0' && !b[1] ? 0 : net.nodes.at(b);
  double g = 0;
  for (const auto& r : net.rs)
    if ((r.a == ia && r.b == ib) || (r.a == ib && r.b == ia)) g += 1 / r.value;
  // Sums conductances in either orientation, so parallel resistors combine. With none between the
  // nodes, g stays 0 and the result is infinity.
  return 1 / g;
}

TEST(Netlist, PotsSplitAtTheWiperWithAOneOhmFloor) {
  struct Case {
    double volume;
    double top, bottom;  // u1o-w and w-ground
  } cases[] = {
      {0.0, 50000, 1},
      {1.0, 1, 50000},
      {0.5, 50000 * 0.85, 50000 * 0.15},
  };
  // Volume 0 puts the whole 50k track above the wiper and floors the lower half at 1 ohm; volume 1
  // does the reverse. Volume 0.5 is expected to split 85/15, not half and half.
  for (const Case& c : cases) {
    mv::Setting s;
    s.volume = c.volume;
    const mv::Built b = build(s);
    EXPECT_NEAR(resistorBetween(b.net, "u1o", "w"), c.top, 1e-6) << c.volume;
    EXPECT_NEAR(resistorBetween(b.net, "w", "0"), c.bottom, 1e-6) << c.volume;
  }
  // Both crossover gangs and both masters share one track value.
  mv::Parts p;
  p.potXoFreq = 20000;
  p.potMaster = 10000;
  mv::Setting s;
  s.biAmpFreq = 0.25;
  s.hiMaster = s.loMaster = 0.25;
  const mv::Built b = build(s, p);
  // Expected values trace as 20000 × (1 − 0.25) = 15000 on each crossover gang, and 10000 × 0.25 =
  // 2500 from each master wiper to ground.
  EXPECT_NEAR(resistorBetween(b.net, "hp", "fw1"), 15000, 1e-6);
  EXPECT_NEAR(resistorBetween(b.net, "bp", "fw2"), 15000, 1e-6);
  EXPECT_NEAR(resistorBetween(b.net, "hiw", "0"), 2500, 1e-6);
  EXPECT_NEAR(resistorBetween(b.net, "low", "0"), 2500, 1e-6);
}

TEST(Netlist, DevicesPortsAndGroups) {
  const mv::Built b = build(mv::Setting());
  struct Case {
    int32_t kind, group;
    const char* ports[2][2];
  } cases[] = {
      {mv::DEV_ZENER, 0, {{"n1", "0"}}},   {mv::DEV_SWING, 0, {{"u1o", "0"}}},
      {mv::DEV_SWING, 1, {{"u1bo", "0"}}}, {mv::DEV_SWING, 1, {{"x", "0"}}},
      {mv::DEV_SWING, 2, {{"y", "0"}}},    {mv::DEV_SWING, 3, {{"y2", "0"}}},
      {mv::DEV_SWING, 4, {{"y3", "0"}}},   {mv::DEV_ZENER, 5, {{"Z", "0"}}},
      {mv::DEV_JFET, 5, {{"g", "js"}, {"jd", "js"}}},
  };
  // Ports are numbered by a running count, so each device's p0 must follow the previous device's
  // ports with no gap.
  int32_t port = 0;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const dk::Dev& d = b.devs[k];
    EXPECT_EQ(d.kind, c.kind) << "device " << k;
    EXPECT_EQ(b.devGroup[k], c.group) << "device " << k;
    EXPECT_EQ(d.p0, port) << "device " << k;
    EXPECT_EQ(d.np, c.kind == mv::DEV_JFET ? 2 : 1) << "device " << k;
    for (int32_t j = 0; j < d.np; ++j, ++port) {
      EXPECT_EQ(nodeName(b.net, b.net.ports[port].a), c.ports[j][0]) << "port " << port;
      EXPECT_EQ(nodeName(b.net, b.net.ports[port].b), c.ports[j][1]) << "port " << port;
    }
  }
  // Devices 0 to 7 use one port each, so the JFET's first port is 8, its gate-source port,
  // followed by drain-source at 9.
  EXPECT_EQ(b.jfetPort, 8);
}

TEST(Netlist, OutputsAndInputs) {
  const mv::Built b = build(mv::Setting());
  const char* outs[] = {"pin300", "pin100", "Z", "u1o", "x", "y", "y2", "y3", "jd"};
  for (int k = 0; k < mv::N_OUT; ++k) {
    EXPECT_EQ(nodeName(b.net, b.net.outs[k].a), outs[k]);
    // Every output is a node voltage measured against ground.
    EXPECT_EQ(b.net.outs[k].b, 0);
  }
  const mv::Parts p;
  struct Src {
    const char* node;
    double r;
    int32_t in;
  } srcs[] = {{"in", p.rSrc, mv::IN_SIGNAL}, {"c92", p.rDrainSupply, mv::IN_VPOS},
              {"js", p.rSourceSupply, mv::IN_VNEG}};
  // Sources come in a fixed order: the signal, then the drain and source supplies, each with its
  // series resistance taken from Parts.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(nodeName(b.net, b.net.srcs[k].node), srcs[k].node);
    EXPECT_EQ(b.net.srcs[k].r, srcs[k].r);
    EXPECT_EQ(b.net.srcs[k].in, srcs[k].in);
  }
}

// Every op-amp is a transconductance opGain/opRout into its output node,
// loaded by opRout: open-loop gain opGain, output resistance opRout.
TEST(Netlist, OpAmpMacroModel) {
  mv::Parts p;
  p.opGain = 2e5;
  p.opRout = 50;
  const mv::Built b = build(mv::Setting(), p);
  for (const dk::Net::VC& v : b.net.vcs) {
    EXPECT_EQ(v.a, 0);
    // The transconductance is opGain / opRout = 2e5 / 50 = 4000 S, which times the 50-ohm load
    // gives the open-loop gain of 2e5. Its control input's first node is always ground.
    EXPECT_EQ(v.g, 2e5 / 50);
    EXPECT_NEAR(resistorBetween(b.net, nodeName(b.net, v.b).c_str(), "0"), 50, 1e-9)
        << nodeName(b.net, v.b);
  }
}

void expectParamsPointInto(const mv::Built& b) {
  for (const dk::Dev& d : b.devs) {
    // Limiters read the swing at devParams[0], and the JFET reads its three values from
    // devParams[1] onward; zeners take no parameters.
    if (d.kind == mv::DEV_SWING) EXPECT_EQ(d.prm, &b.devParams[0]);
    else if (d.kind == mv::DEV_JFET) EXPECT_EQ(d.prm, &b.devParams[1]);
    else EXPECT_EQ(d.prm, nullptr);
  }
}

TEST(Netlist, DeviceParametersLiveInTheBuild) {
  mv::Parts p;
  p.opSwing = 11;
  p.jIdss = 0.01;
  p.jVto = -2;
  p.jLambda = 0.05;
  auto b = std::make_unique<mv::Built>(build(mv::Setting(), p));
  EXPECT_EQ(b->devParams, (std::array<double, 4>{11, 0.01, -2, 0.05}));
  expectParamsPointInto(*b);
  // The copy's device pointers must aim into the copy's own devParams. Destroying the original
  // first means a pointer left aiming at it would read freed memory.
  const mv::Built copy = *b;
  b.reset();
  expectParamsPointInto(copy);
  // Device 1 is a limiter, whose first parameter is the swing of 11. Device 8 is the JFET, whose
  // third parameter is lambda, 0.05.
  EXPECT_EQ(copy.devs[1].prm[0], 11);
  EXPECT_EQ(copy.devs[8].prm[2], 0.05);
}

}  // namespace
