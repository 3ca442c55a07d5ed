// What leaves the amp besides the music: no DC or sub-audio offset, and no
// noise once the notes stop.
#include "mv/amp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

constexpr double FS = 48000;
constexpr double PI = std::numbers::pi;

// The coupling high-pass is a first-order section: it blocks DC exactly, is
// 3 dB down at its corner, and passes the lowest bass note (41.2 Hz) within
// 0.05 dB.
TEST(OutputCoupling, BlocksDcAndIsThreeDecibelsDownAtItsCorner) {
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    mv::Amp a;
    a.init(fs, 1, mv::Parts(), mv::Setting());
    const mv::Iir& f = a.outCoupling;
    auto gain = [&](double hz) {
      const std::complex<double> z = std::polar(1.0, -2 * PI * hz / fs);
      return std::abs((f.b[0] + f.b[1] * z) / (1.0 + f.a[1] * z));
    };
    EXPECT_EQ(f.order, 1);
    EXPECT_NEAR(gain(0), 0, 1e-12) << fs;
    EXPECT_NEAR(gain(mv::OUT_COUPLING_HZ), std::sqrt(0.5), 1e-4) << fs;
    EXPECT_GT(gain(41.2), std::pow(10, -0.05 / 20)) << fs;
  }
}

// Volume 10 and a loud 2.7 kHz tone clip the preamp unevenly; the outputs
// still carry no offset once the coupling has settled. Then the tone stops:
// after a second the outputs are below -120 dBFS at every factor, with the
// speaker model and without.
TEST(OutputQuality, NoOffsetWhileClippingAndSilenceAfterwards) {
  mv::Setting s;
  s.volume = 1.0;
  for (int os : {1, 2, 4})
    for (bool speaker : {false, true}) {
      SCOPED_TRACE(testing::Message() << "os " << os << " speaker " << speaker);
      mv::Amp a;
      a.speakerOn = speaker;
      a.init(FS, os, mv::Parts(), s);
      a.inScale = 1.0;
      const int tone = int(FS), quiet = int(1.5 * FS);
      std::vector<float> x(tone + quiet, 0.0f);
      for (int n = 0; n < tone; ++n) x[n] = float(0.5 * std::sin(2 * PI * 2700 * n / FS));
      a.process(x.data(), int(x.size()));

      // Mean over whole periods of the tone's last half second (27 periods per 10 ms).
      double mean = 0, peak = 0;
      const int from = tone / 2, len = int(0.48 * FS);
      for (int n = from; n < from + len; ++n) {
        mean += x[n];
        peak = std::max(peak, double(std::fabs(x[n])));
      }
      mean /= len;
      EXPECT_GT(peak, 0.1);
      EXPECT_LT(std::fabs(mean), 1e-4);

      double after = 0;
      for (int n = tone + int(FS); n < tone + quiet; ++n) after = std::max(after, double(std::fabs(x[n])));
      EXPECT_LT(after, 1e-6);
    }
}

}  // namespace
