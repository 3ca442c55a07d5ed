// The amp's power-amp and speaker filters against their analog prototypes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "circuit.h"
#include "mv/amp.h"

namespace {

constexpr double PI = std::numbers::pi;
using C = std::complex<double>;

// Steady-state gain of a filter at f hertz, measured by running a sine
// through it at rate fs until its transient has died out.
double measuredGain(mv::Iir f, double freq, double fs) {
  const int settle = int(fs * 0.4), n = int(fs * 0.1);
  double peak = 0;
  for (int k = 0; k < settle + n; ++k) {
    const double y = f.run(std::sin(2 * PI * freq * k / fs));
    if (k >= settle) peak = std::max(peak, std::abs(y));
  }
  return peak;
}

// The frequency an analog response shows up at after the bilinear transform.
double warped(double f, double fs) { return fs / PI * std::atan(PI * f / fs); }

TEST(Filters, BilinearRcLowPassIsThreeDecibelsDownAtItsCorner) {
  const double fs = 48000, fc = 1000, tau = 1 / (2 * PI * fc);
  const double num[2] = {1, 0}, den[2] = {1, tau};
  const mv::Iir f = mv::bilinear(1, num, den, 2 * fs);
  EXPECT_NEAR(f.b[0] + f.b[1], 1 + f.a[1], 1e-15);  // unity gain at DC
  EXPECT_NEAR(f.b[0] - f.b[1], 0, 1e-15);           // a zero at the Nyquist frequency
  EXPECT_NEAR(measuredGain(f, warped(fc, fs), fs), 1 / std::sqrt(2.0), 1e-3);
}

TEST(Filters, IirOrderZeroPassesThrough) {
  mv::Iir f;
  for (double x : {0.0, 1.5, -3.0}) EXPECT_EQ(f.run(x), x);
}

// Analog speaker model from its physical constants: a 34.2 Hz driver of Qts
// 0.34 in a box tuned to 50 Hz (QL 7, compliance ratio 56/13), a 0.33 mH / 6.15
// ohm voice coil and a 4 kHz cone resonance of Q 0.7.
C speaker(double f) {
  const C s(0, 2 * PI * f);
  const double Ts = 1 / (2 * PI * 34.2), Qts = 0.34, Tb = 1 / (2 * PI * 50), QL = 7, alpha = 56.0 / 13;
  const C box = std::pow(s, 4) * Ts * Ts * Tb * Tb /
                ((1.0 + s * Ts / Qts + s * s * Ts * Ts) * (1.0 + s * Tb / QL + s * s * Tb * Tb) + alpha * s * s * Tb * Tb);
  const C coil = 1.0 / (1.0 + s * 0.33e-3 / 6.15);
  const double w0 = 2 * PI * 4000;
  const C cone = w0 * w0 / (s * s + s * w0 / 0.7 + w0 * w0);
  return box * coil * cone;
}

TEST(Filters, SpeakerAndPowerAmpFollowTheirPrototypes) {
  for (int os : {1, 4}) {
    mv::Amp a;
    a.init(48000, os, mv::Parts(), mv::Setting());
    const double fs = 48000.0 * os;
    for (double f : {25.0, 40.0, 50.0, 80.0, 200.0, 1000.0, 3000.0}) {
      // Compare at the frequency where the prototype's response lands.
      mv::Iir chain[3] = {a.spkBox, a.spkCoil, a.spkCone};
      const int settle = int(fs * 0.5), n = int(fs * 0.1);
      const double fd = warped(f, fs);
      double peak = 0;
      for (int k = 0; k < settle + n; ++k) {
        double y = std::sin(2 * PI * fd * k / fs);
        for (mv::Iir& c : chain) y = c.run(y);
        if (k >= settle) peak = std::max(peak, std::abs(y));
      }
      EXPECT_NEAR(peak, std::abs(speaker(f)), 0.01 * std::abs(speaker(f))) << "os " << os << " f " << f;
      EXPECT_NEAR(measuredGain(a.pa300.gain, fd, fs), std::abs(mvtest::powerAmpGain(a.parts, f)), 0.01)
          << "os " << os << " f " << f;
    }
    // The power amps: 5.67 at DC, 61.7 in the audio band.
    const mv::Iir& g = a.pa100.gain;
    EXPECT_NEAR((g.b[0] + g.b[1]) / (1 + g.a[1]), 68.0 / 12, 1e-9);
    EXPECT_NEAR(std::abs(mvtest::powerAmpGain(a.parts, 5000)), 1 + 56000.0 / (12000.0 * 1000 / 13000), 0.01);
    EXPECT_EQ(a.pa300.limit, 49);
    EXPECT_EQ(a.pa300.knee, 44);
    EXPECT_EQ(a.pa100.limit, 40);
    EXPECT_EQ(a.pa100.knee, 36);
  }
}

}  // namespace
