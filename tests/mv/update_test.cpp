// Rewriting the values of a build in place gives exactly the build that
// buildInto makes from scratch, for any setting and parts.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mv/core.h"
#include "mv/devices.h"
#include "mv/netlist.h"

namespace {

// Compares two builds field by field. Resistors are checked by both end nodes and value, but
// capacitors by value only, ports and outputs by count only, and devices by kind, first port and
// port count.
void expectSameBuild(const mv::Built& a, const mv::Built& b, const char* what) {
  const dk::Net &x = a.net, &y = b.net;
  EXPECT_EQ(x.nn, y.nn) << what;
  EXPECT_EQ(x.nodes, y.nodes) << what;
  ASSERT_EQ(x.rs.size(), y.rs.size()) << what;
  for (size_t k = 0; k < x.rs.size(); ++k) {
    EXPECT_EQ(x.rs[k].a, y.rs[k].a) << what << " resistor " << k;
    EXPECT_EQ(x.rs[k].b, y.rs[k].b) << what << " resistor " << k;
    EXPECT_EQ(x.rs[k].value, y.rs[k].value) << what << " resistor " << k;
  }
  ASSERT_EQ(x.cs.size(), y.cs.size()) << what;
  for (size_t k = 0; k < x.cs.size(); ++k) EXPECT_EQ(x.cs[k].value, y.cs[k].value) << what << " capacitor " << k;
  ASSERT_EQ(x.srcs.size(), y.srcs.size()) << what;
  for (size_t k = 0; k < x.srcs.size(); ++k) {
    EXPECT_EQ(x.srcs[k].r, y.srcs[k].r) << what;
    EXPECT_EQ(x.srcs[k].in, y.srcs[k].in) << what;
  }
  ASSERT_EQ(x.vcs.size(), y.vcs.size()) << what;
  for (size_t k = 0; k < x.vcs.size(); ++k) EXPECT_EQ(x.vcs[k].g, y.vcs[k].g) << what;
  EXPECT_EQ(x.ports.size(), y.ports.size()) << what;
  EXPECT_EQ(x.outs.size(), y.outs.size()) << what;
  ASSERT_EQ(a.devs.size(), b.devs.size()) << what;
  for (size_t k = 0; k < a.devs.size(); ++k) {
    EXPECT_EQ(a.devs[k].kind, b.devs[k].kind) << what;
    EXPECT_EQ(a.devs[k].p0, b.devs[k].p0) << what;
    EXPECT_EQ(a.devs[k].np, b.devs[k].np) << what;
    // Each build's devices read its own parameter block.
    if (a.devs[k].kind == mv::DEV_SWING) {
      EXPECT_EQ(a.devs[k].prm, &a.devParams[0]) << what;
    } else if (a.devs[k].kind == mv::DEV_JFET) {
      EXPECT_EQ(a.devs[k].prm, &a.devParams[1]) << what;
    }
  }
  // Group, parameter blocks and JFET port must match as whole values, so a rewrite must also
  // refresh the device parameters, not only the netlist.
  EXPECT_EQ(a.devGroup, b.devGroup) << what;
  EXPECT_EQ(a.devParams, b.devParams) << what;
  EXPECT_EQ(a.jfetPort, b.jfetPort) << what;
}

// It also says what it rewrote: a compiler takes the word of a resistors-only
// rewrite and compares nothing else.
TEST(UpdateInto, EqualsAFreshBuildForEverySettingAndParts) {
  mv::Parts other;
  other.opSwing = 11.0;
  other.rDrain = 3300;
  other.cIn = 47e-9;
  // Each record changes one kind of part. A resistor part alone is expected to need only a
  // resistor rewrite, while the source resistance and op-amp gain need the wider values rewrite.
  mv::Parts resistor, source, gain;
  resistor.rDrain = 3300;
  source.rSrc *= 3;
  gain.opGain *= 0.5;
  using mv::Rewrite;
  struct Case {
    const char* what;
    std::function<void(mv::Setting&)> change;
    const mv::Parts* parts;
    Rewrite rewrite;
  } cases[] = {
      {"knobs moved", [](mv::Setting& s) { s.volume = 0.83; s.bass = 0.1; s.biAmpFreq = 0.7; }, nullptr,
       Rewrite::RESISTORS},
      {"knobs at the ends", [](mv::Setting& s) { s.treble = 0; s.hiMid = 1; s.loMid = 0; s.boost = 1; }, nullptr,
       Rewrite::RESISTORS},
      {"every switch flipped",
       [](mv::Setting& s) {
         s.pad = s.loCut = s.midContour = s.hiBoost = s.biAmp = true;
         s.boostOn = false;
         s.taper = 2;
       },
       nullptr, Rewrite::RESISTORS},
      {"nothing changed", [](mv::Setting&) {}, nullptr, Rewrite::RESISTORS},
      {"other parts", [](mv::Setting&) {}, &other, Rewrite::VALUES},
      {"a resistor part", [](mv::Setting&) {}, &resistor, Rewrite::RESISTORS},
      {"the source resistance", [](mv::Setting&) {}, &source, Rewrite::VALUES},
      {"the op-amp gain", [](mv::Setting&) {}, &gain, Rewrite::VALUES},
  };
  const mv::Parts defaults;
  for (const Case& c : cases) {
    mv::Setting s;
    c.change(s);
    // A null parts pointer means the case keeps the default parts, so only the setting differs
    // from the starting build.
    const mv::Parts& p = c.parts ? *c.parts : defaults;
    // The starting build always comes from default parts and the neutral setting. The rewrite kind
    // updateInto reports is checked before the result is compared with a build made directly from
    // p and s.
    mv::Built updated;
    mv::buildInto(updated, defaults, mv::Setting());
    EXPECT_EQ(mv::updateInto(updated, p, s), c.rewrite) << c.what;
    mv::Built fresh;
    mv::buildInto(fresh, p, s);
    expectSameBuild(updated, fresh, c.what);
  }
}

// A Built that was never filled cannot be rewritten in place, so updateInto must report REBUILT
// and still match a fresh build.
TEST(UpdateInto, BuildsAnEmptyBuiltAfresh) {
  mv::Setting s;
  s.volume = 0.2;
  mv::Built updated, fresh;
  EXPECT_EQ(mv::updateInto(updated, mv::Parts(), s), mv::Rewrite::REBUILT);
  mv::buildInto(fresh, mv::Parts(), s);
  expectSameBuild(updated, fresh, "empty");
}

// A core that followed a string of settings holds the netlist of its last one.
TEST(UpdateInto, CoreNetlistFollowsTheLastSetting) {
  // Several volume and master changes, then a switch flip, check that repeated apply calls leave
  // no trace of earlier settings.
  mv::Core core;
  core.init(96000, mv::Parts(), mv::Setting());
  mv::Setting s;
  for (double v : {0.3, 0.9, 0.5}) {
    s.volume = v;
    s.hiMaster = 1 - v;
    core.apply(s);
  }
  s.midContour = true;
  core.apply(s);
  mv::Built fresh;
  mv::buildInto(fresh, mv::Parts(), s);
  expectSameBuild(core.built, fresh, "core build");
  // The core's own net is checked separately from core.built, so the resistor values in both must
  // follow the last setting.
  ASSERT_EQ(core.net.rs.size(), fresh.net.rs.size());
  for (size_t k = 0; k < fresh.net.rs.size(); ++k) EXPECT_EQ(core.net.rs[k].value, fresh.net.rs[k].value);
}

}  // namespace
