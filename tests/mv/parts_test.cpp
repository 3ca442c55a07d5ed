/*
 * Checks the parts and settings records at compile time and at run time: the default parts record
 * keeps its size and sample component values, the default setting is the neutral panel, and
 * taperFraction maps knob positions through three volume laws with clamping.
 */
#include "mv/parts.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

TEST(Parts, DefaultRecordHoldsTheBillOfMaterials) {
  // These asserts fail at compile time: adding or removing any field changes the size from 107
  // doubles, and a non-trivial member breaks trivial copyability.
  static_assert(sizeof(mv::Parts) == 107 * sizeof(double));
  static_assert(std::is_trivially_copyable_v<mv::Parts>);
  static_assert(std::is_trivially_copyable_v<mv::Setting>);
  const mv::Parts p;
  EXPECT_EQ(p.rSrc, 1000);
  EXPECT_EQ(p.potVolume, 50000);
  EXPECT_EQ(p.jVto, -1.75);
  EXPECT_EQ(p.vSupply, 15);
  EXPECT_EQ(mv::DEFAULT_PARTS.opSwing, 13.5);
}

TEST(Parts, DefaultSettingIsTheNeutralPanel) {
  const mv::Setting s;
  for (double k : {s.volume, s.treble, s.hiMid, s.loMid, s.bass, s.boost, s.biAmpFreq,
                   s.hiMaster, s.loMaster})
    EXPECT_EQ(k, 0.5);
  EXPECT_FALSE(s.pad || s.loCut || s.midContour || s.hiBoost || s.biAmp);
  EXPECT_TRUE(s.boostOn);
  EXPECT_EQ(s.taper, 0);
}

TEST(Parts, VolumeTaperLaws) {
  struct Case {
    int32_t taper;
    double volume;
    double fraction;
  } cases[] = {
      // Mid rotation gives the law's named fraction.
      {0, 0.5, 0.15}, {1, 0.5, 0.10}, {2, 0.5, 0.5},
      // Ends are exact and out-of-range positions clamp.
      {0, 0.0, 0.0}, {1, 1.0, 1.0}, {2, 0.0, 0.0},
      {0, -0.2, 0.0}, {1, -0.2, 0.0}, {2, -0.2, 0.0},
      {0, 1.3, 1.0}, {1, 1.3, 1.0}, {2, 1.3, 1.0},
      // Linear law is the position itself; an unknown law acts as law 0.
      {2, 0.3, 0.3}, {7, 0.5, 0.15}, {-1, 0.5, 0.15},
  };
  // Each case sets only taper and volume on a default setting, so other fields cannot affect the
  // fraction.
  for (const Case& c : cases) {
    mv::Setting s;
    s.taper = c.taper;
    s.volume = c.volume;
    EXPECT_NEAR(mv::taperFraction(s), c.fraction, 1e-12) << "taper " << c.taper << " volume " << c.volume;
  }
}

TEST(Parts, LogTapersRiseMonotonically) {
  for (int32_t taper : {0, 1}) {
    mv::Setting s;
    s.taper = taper;
    double prev = 0;
    // Starting prev at 0 also requires the first position, 0.01, to give a fraction above zero.
    for (int k = 1; k <= 100; ++k) {
      s.volume = k / 100.0;
      const double f = mv::taperFraction(s);
      EXPECT_GT(f, prev);
      // The 1e-12 margin admits volume 1.0, where a log law reaches exactly 1.0, matching the
      // clamp case above.
      EXPECT_LT(f, s.volume + 1e-12);  // a log law stays below the linear one
      prev = f;
    }
  }
}

}  // namespace
