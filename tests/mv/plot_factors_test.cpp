// The closed-form power-amp and speaker factors of the plot, and its frequencies.
#include "mv/plot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>

#include "mv/amp.h"

namespace {

using cd = std::complex<double>;
constexpr double TWO_PI = 2 * std::numbers::pi;

// Transfer function of a digital filter at z = e^(j theta), summed in long
// double: near z = 1 the box filter's polynomials nearly cancel.
cd response(const mv::Iir& f, double theta) {
  using cl = std::complex<long double>;
  cl num = 0, den = 0;
  for (int k = 0; k <= f.order; ++k) {
    const cl zk = std::polar(1.0L, -k * (long double)theta);
    num += (long double)f.b[k] * zk;
    den += (long double)f.a[k] * zk;
  }
  const cl h = num / den;
  return {double(h.real()), double(h.imag())};
}

// An amp whose filters are designed but whose warm-up was cancelled at once.
mv::Amp filtersOnly(double fs, int os) {
  std::atomic<bool> cancel{true};
  mv::Amp amp;
  amp.init(fs, os, mv::Parts(), mv::Setting(), &cancel);
  return amp;
}

TEST(PlotFrequencies, RunFrom20HzTo20kHzInEqualRatiosMissing1kHz) {
  EXPECT_NEAR(mv::plotFreq(0), 20, 1e-12);
  EXPECT_NEAR(mv::plotFreq(mv::PLOT_POINTS - 1), 20000, 1e-8);
  const double ratio = mv::plotFreq(1) / mv::plotFreq(0);
  for (int i = 1; i < mv::PLOT_POINTS; ++i) {
    EXPECT_NEAR(mv::plotFreq(i) / mv::plotFreq(i - 1), ratio, 1e-12);
    EXPECT_GT(std::abs(mv::plotFreq(i) - 1000), 1.0);
  }
}

TEST(PowerAmpGain, IsTheNonInvertingStageWithItsAcCoupledGroundLeg) {
  const mv::Parts p;
  // At DC the capacitor leg is open: 1 + 56k / 12k.
  EXPECT_NEAR(std::abs(mv::powerAmpGain(p, 0)), 1 + 56000.0 / 12000, 1e-12);
  // Far above the leg's corner the leg is 12k || 1k: 1 + 56k / (12k || 1k) = 61.67.
  const double rLeg = 12000.0 * 1000 / 13000;
  EXPECT_NEAR(std::abs(mv::powerAmpGain(p, TWO_PI * 1e6)), 1 + 56000 / rLeg, 1e-3);
  EXPECT_NEAR(std::abs(mv::powerAmpGain(p, TWO_PI * 1000)), 1 + 56000 / rLeg, 0.05);
  // The gain rises monotonically between the two.
  double last = 0;
  for (double f = 0.1; f < 1000; f *= 1.5) {
    const double g = std::abs(mv::powerAmpGain(p, TWO_PI * f));
    EXPECT_GT(g, last);
    last = g;
  }
}

TEST(SpeakerGain, At1kHzIsTheReferenceConstant) {
  EXPECT_NEAR(mv::speakerGain(TWO_PI * 1000), mv::SPEAKER_GAIN_1K, 1e-12);
}

TEST(SpeakerGain, FallsAt24dBPerOctaveBelowTheBoxAnd18dBAboveTheCone) {
  // Fourth-order vented box below tuning; coil (first order) plus cone
  // (second order) far above 4 kHz.
  EXPECT_NEAR(mv::speakerGain(TWO_PI * 2) / mv::speakerGain(TWO_PI * 1), 16, 0.2);
  EXPECT_NEAR(mv::speakerGain(TWO_PI * 400000) / mv::speakerGain(TWO_PI * 800000), 8, 0.05);
  // In the pass band, between box and cone, it stays within a few dB of unity.
  for (double f : {200.0, 500.0, 1000.0, 2000.0}) {
    const double db = 20 * std::log10(mv::speakerGain(TWO_PI * f));
    EXPECT_LT(std::abs(db), 3) << f;
  }
}

// The plot evaluates the same analog models that the amp discretises with the
// bilinear transform, which maps analog w to digital theta = 2 atan(w / K).
TEST(PlotFactors, MatchTheAmpFiltersAtTheirBilinearFrequencies) {
  for (int os : {1, 4}) {
    const mv::Amp amp = filtersOnly(48000, os);
    const double K = 2 * 48000.0 * os;
    for (double f : {5.0, 16.0, 41.2, 100.0, 1000.0, 4000.0, 15000.0}) {
      const double w = TWO_PI * f, theta = 2 * std::atan(w / K);
      const cd pa = mv::powerAmpGain(amp.parts, w);
      EXPECT_NEAR(std::abs(response(amp.pa300.gain, theta) - pa), 0, 1e-9 * std::abs(pa)) << os << " " << f;
      EXPECT_NEAR(std::abs(response(amp.pa100.gain, theta) - pa), 0, 1e-9 * std::abs(pa)) << os << " " << f;
      // The box filter's rounded coefficients put its poles near z = 1 only
      // approximately, which shows as a few hundredths of a dB below 20 Hz.
      const double spk =
          std::abs(response(amp.spkBox, theta) * response(amp.spkCoil, theta) * response(amp.spkCone, theta));
      if (f >= 16) {
        EXPECT_NEAR(20 * std::log10(spk / mv::speakerGain(w)), 0, 0.1) << os << " " << f;
      }
    }
  }
}

}  // namespace
