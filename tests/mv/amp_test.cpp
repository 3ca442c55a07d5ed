#include "mv/amp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "circuit.h"

namespace {

constexpr double FS = 48000;
constexpr double PI = std::numbers::pi;

// Initialised amps at 1x, 2x and 4x, shared by all tests; tests work on copies.
class AmpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int os : {1, 2, 4}) {
      auto a = std::make_unique<mv::Amp>();
      a->init(FS, os, mv::Parts(), mv::Setting());
      ready[os] = std::move(a);
    }
  }
  static void TearDownTestSuite() { ready.clear(); }
  static mv::Amp amp(int os) { return *ready.at(os); }
  static std::map<int, std::unique_ptr<mv::Amp>> ready;
};
std::map<int, std::unique_ptr<mv::Amp>> AmpTest::ready;

std::vector<float> sine(int n, double level, double f) {
  std::vector<float> x(n);
  for (int k = 0; k < n; ++k) x[k] = float(level * std::sin(2 * PI * f * k / FS));
  return x;
}

std::vector<float> run(mv::Amp& a, std::vector<float> x) {
  a.process(x.data(), int(x.size()));
  return x;
}

// Least-squares fit of a sine of frequency f (whole periods) over x[from..].
struct Fit {
  std::complex<double> phasor;  // amplitude and phase against sin(2 pi f n / FS)
  double residual;              // RMS of what the sine and a DC offset leave
};
Fit fitSine(const std::vector<float>& x, size_t from, double f) {
  const size_t m = x.size() - from;
  double s = 0, c = 0, d = 0;
  for (size_t n = from; n < x.size(); ++n) {
    const double ph = 2 * PI * f * n / FS;
    s += x[n] * std::sin(ph);
    c += x[n] * std::cos(ph);
    d += x[n];
  }
  s *= 2.0 / m;
  c *= 2.0 / m;
  d /= m;
  double e2 = 0;
  for (size_t n = from; n < x.size(); ++n) {
    const double ph = 2 * PI * f * n / FS;
    const double e = x[n] - (s * std::sin(ph) + c * std::cos(ph) + d);
    e2 += e * e;
  }
  return {{s, c}, std::sqrt(e2 / m)};
}

TEST_F(AmpTest, UninitialisedAmpIsSilent) {
  mv::Amp a;
  std::vector<float> y = run(a, sine(256, 0.5, 440));
  for (float v : y) EXPECT_EQ(v, 0.0f);
}

// After the warm-up the circuit rests at its DC operating point, which an
// independent nodal solution of the same netlist reproduces.
TEST_F(AmpTest, WarmUpSettlesAtTheOperatingPoint) {
  mv::Built b;
  mv::buildInto(b, mv::Parts(), mv::Setting());
  const std::vector<double> V = mvtest::dcSolve(b, {0.0, 15.0, -15.0});
  ASSERT_FALSE(V.empty());
  auto node = [&](const char* n) { return V[b.net.nodes.at(n)]; };

  for (int os : {1, 2, 4}) {
    const mv::Amp a = amp(os);
    const mv::Core& c = a.core;
    const double drain = c.jdRest;
    const double source = drain - c.runner.v[9];
    const double gate = source + c.runner.v[8];
    double supply = NAN;
    const int32_t c92 = c.net.nodes.at("c92");
    for (size_t j = 0; j < c.net.cs.size(); ++j)
      if (c.net.cs[j].a == c92 && c.net.cs[j].b == 0) supply = c.runner.vb[j];
    EXPECT_NEAR(drain, node("jd"), 1e-4) << os;
    EXPECT_NEAR(source, node("js"), 1e-4) << os;
    EXPECT_NEAR(gate, node("g"), 1e-4) << os;
    EXPECT_NEAR(supply, node("c92"), 1e-4) << os;
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(c.runner.v[k], 0, 1e-6) << os << " port " << k;
    // The settled snapshot is the running core.
    EXPECT_EQ(a.snapshot.runner.x, c.runner.x);
  }
}

// A small sine comes out scaled by the circuit's small-signal gain (from an
// independent AC solution, through the power amps' gain network, 60 V full
// scale), clean, and at 2x and 4x delayed by exactly the resampler latency.
TEST_F(AmpTest, SmallSineFollowsTheSmallSignalGain) {
  const double f = 1000, level = 0.1;  // 10 mV at the default 0.1 V full scale
  mv::Built b;
  mv::buildInto(b, mv::Parts(), mv::Setting());
  const std::vector<double> V = mvtest::dcSolve(b, {0.0, 15.0, -15.0});
  ASSERT_FALSE(V.empty());
  const std::complex<double> h = (mvtest::acGain(b, V, mv::IN_SIGNAL, mv::OUT_PIN300, f) +
                                  mvtest::acGain(b, V, mv::IN_SIGNAL, mv::OUT_PIN100, f)) *
                                 mvtest::powerAmpGain(mv::Parts(), f) / 60.0;
  const std::complex<double> want = level * 0.1 * h;

  for (int os : {1, 2, 4}) {
    mv::Amp a = amp(os);
    const std::vector<float> y = run(a, sine(9600, level, f));
    const Fit fit = fitSine(y, 4800, f);
    const int delay = os == 1 ? 0 : mv::RESAMPLER_DELAY;
    const std::complex<double> got = fit.phasor * std::polar(1.0, 2 * PI * f * delay / FS);
    EXPECT_NEAR(std::abs(got), std::abs(want), 0.005 * std::abs(want)) << "os " << os;
    EXPECT_NEAR(std::arg(got / want), 0, 0.005) << "os " << os;
    // What is left is the JFET's own second harmonic, about -58 dB here.
    EXPECT_LT(fit.residual, 0.002 * std::abs(want)) << "os " << os;
  }
}

// The resampler's latency is exactly 31 host samples: a band-limited click
// through the 2x and 4x amps lines up with the 1x amp's at that lag.
TEST_F(AmpTest, ResamplerDelayIsExact) {
  const int n = 2048, at = 200;
  std::vector<float> click(n, 0.0f);
  for (int k = -40; k <= 40; ++k) {  // Hann-windowed sinc, cut-off 0.1 of the host rate
    const double w = 0.5 + 0.5 * std::cos(PI * k / 41);
    const double s = k == 0 ? 0.2 : std::sin(2 * PI * 0.1 * k) / (PI * k);
    click[at + k] = float(0.2 * w * s);
  }
  mv::Amp one = amp(1);
  const std::vector<float> ref = run(one, click);
  for (int os : {2, 4}) {
    mv::Amp a = amp(os);
    const std::vector<float> y = run(a, click);
    auto mismatch = [&](int lag) {
      double e = 0, r = 0;
      for (int k = 0; k + lag < n; ++k) {
        e += (y[k + lag] - ref[k]) * (y[k + lag] - ref[k]);
        r += ref[k] * ref[k];
      }
      return std::sqrt(e / r);
    };
    EXPECT_LT(mismatch(mv::RESAMPLER_DELAY), 0.05) << "os " << os;
    for (int lag : {0, 29, 30, 32, 33}) EXPECT_GT(mismatch(lag), 4 * mismatch(mv::RESAMPLER_DELAY)) << "os " << os << " lag " << lag;
  }
}

TEST_F(AmpTest, ResamplingFilters) {
  for (int os : {2, 4}) {
    const mv::Amp a = amp(os);
    ASSERT_EQ(a.nTaps, 32 * os - 1);
    ASSERT_EQ(a.poly.size(), size_t(32 * os));
    double sum = 0;
    for (int k = 0; k < a.nTaps; ++k) {
      sum += a.taps[k];
      EXPECT_NEAR(a.taps[k], a.taps[a.nTaps - 1 - k], 1e-15);  // linear phase
    }
    EXPECT_NEAR(sum, 1.0, 1e-14);  // unity gain at DC
    EXPECT_EQ(a.poly[32 * os - 1], 0.0);  // the last phase runs past the end
    for (int ph = 0; ph < os; ++ph)
      for (int k = 0; k < 32; ++k)
        if (ph + k * os < a.nTaps) {
          EXPECT_EQ(a.poly[os * k + ph], os * a.taps[ph + k * os]);
        }
    EXPECT_EQ(a.upHist.size(), 64u);
    EXPECT_EQ(a.downHist.size(), size_t(2 * a.nTaps));
  }
  const mv::Amp one = amp(1);
  EXPECT_EQ(one.nTaps, 0);
  EXPECT_TRUE(one.taps.empty() && one.poly.empty() && one.upHist.empty() && one.downHist.empty());
}

// Hard drive: the op-amps stop at their swing, the power amps bend softly
// into their limits, and the output stays bounded.
TEST_F(AmpTest, HardDriveClipsAtTheRails) {
  for (int os : {1, 2, 4}) {
    mv::Amp a = amp(os);
    a.inScale = 1;
    a.outCoupling = mv::Iir();  // the bound holds for what enters the output coupling
    const std::vector<float> y = run(a, sine(4800, 4.0, 55));  // 4 V at the instrument
    const mv::Parts p;
    EXPECT_GT(a.peakIn, p.opSwing - 0.1) << os;
    EXPECT_LT(a.peakIn, p.opSwing + 0.05) << os;
    EXPECT_LT(a.peakEq, p.opSwing + 0.05) << os;
    EXPECT_GT(a.peak300, p.vKnee300) << os;
    EXPECT_LE(a.peak300, p.vClip300) << os;
    EXPECT_GT(a.peak100, p.vKnee100) << os;
    EXPECT_LE(a.peak100, p.vClip100) << os;
    // The decimator may ring on the clipped wave by at most the sum of its
    // taps' magnitudes.
    double ring = 1;
    if (os > 1) {
      ring = 0;
      for (double t : a.taps) ring += std::abs(t);
    }
    for (float v : y) ASSERT_LE(std::abs(v), ring * (p.vClip300 + p.vClip100) / 60 + 1e-6) << os;

    mv::Amp loud = amp(os);
    loud.inScale = 1;
    loud.clipOn = false;
    run(loud, sine(4800, 4.0, 55));
    EXPECT_GT(loud.peak300, p.vClip300) << os;
    EXPECT_GT(loud.peak100, p.vClip100) << os;
  }
}

// Whatever the drive, the amp's host-rate output stays below the runaway limit of 10:
// the divergence guard judges the decimated sample, so the decimator's ringing on a wave
// near the limit is caught as well. Hosts (and the soak test) rely on this bound. Linear
// power amps and full masters take a square wave past the limit at the higher levels.
TEST_F(AmpTest, OutputStaysBelowTheRunawayLimit) {
  for (int os : {1, 2, 4}) {
    for (double volts : {0.05, 0.08, 0.12, 0.2, 0.5, 2.0}) {
      mv::Amp a = amp(os);
      a.clipOn = false;
      mv::Setting s = a.core.setting;
      s.hiMaster = s.loMaster = 1;
      a.core.apply(s);
      a.target = s;
      a.inScale = volts;
      std::vector<float> x(9600);
      for (size_t k = 0; k < x.size(); ++k) x[k] = std::sin(2 * PI * 108.4 * k / FS) > 0 ? 1.0f : -1.0f;
      const std::vector<float> y = run(a, x);
      float peak = 0;
      for (float v : y) peak = std::max(peak, std::abs(v));
      EXPECT_LT(peak, 10.0f) << "os " << os << ", " << volts << " V";
      if (volts == 0.05) {
        EXPECT_GT(peak, 1.0f) << "os " << os << ": too little drive to mean anything";
      }
    }
  }
}

TEST(SoftClip, IsSmoothAndBounded) {
  const double knee = 44, limit = 49;
  EXPECT_EQ(mv::softClip(knee, knee, limit), knee);
  EXPECT_EQ(mv::softClip(-30.0, knee, limit), -30.0);
  // Value and slope are continuous at the knee.
  const double h = 1e-6;
  EXPECT_NEAR((mv::softClip(knee + h, knee, limit) - mv::softClip(knee, knee, limit)) / h, 1.0, 1e-5);
  double prev = 0;
  for (double a = 0; a < 60; a += 0.25) {
    const double c = mv::softClip(a, knee, limit);
    EXPECT_GT(c, prev - 1e-12);
    EXPECT_LT(c, limit);
    EXPECT_EQ(mv::softClip(-a, knee, limit), -c);
    prev = c;
  }
}

// Non-finite input samples count as silence; anything else is limited to
// +-20 V at the instrument input. Each case must match an amp given the
// equivalent input.
TEST_F(AmpTest, WildInputSamples) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float sample;
    double inScale;
    float same;  // an input the amp must treat identically
  } cases[] = {
      {nan, 0.1, 0.0f}, {inf, 0.1, 0.0f}, {-inf, 0.1, 0.0f},
      {3e38f, 0.1, 200.0f}, {-3e38f, 0.1, -200.0f}, {8.0f, 5.0, 4.0f},
  };
  for (int os : {1, 4}) {
    for (const Case& c : cases) {
      std::vector<float> x = sine(600, 0.1, 220), z = x;
      x[100] = c.sample;
      z[100] = c.same;
      mv::Amp a = amp(os), b = amp(os);
      a.inScale = b.inScale = c.inScale;
      const std::vector<float> ya = run(a, x), yb = run(b, z);
      for (size_t k = 0; k < ya.size(); ++k) {
        ASSERT_TRUE(std::isfinite(ya[k])) << "os " << os << " case " << c.sample;
        ASSERT_EQ(ya[k], yb[k]) << "os " << os << " case " << c.sample << " sample " << k;
      }
    }
  }
}

// A diverged circuit (here: its states poisoned) gives one silent sample and
// restores the settled snapshot; a second divergence within 0.1 s stays
// silent until the mute window ends, then resets again.
TEST_F(AmpTest, DivergenceResetsFromTheSnapshot) {
  for (int os : {1, 2}) {
    mv::Amp a = amp(os), fresh = amp(os);
    const std::vector<float> x = sine(6000, 0.1, 110);
    std::fill(a.core.runner.x.begin(), a.core.runner.x.end(), NAN);

    std::vector<float> first(x.begin(), x.begin() + 100);
    first = run(a, first);
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(a.muteCount, int(0.1 * FS) - 100);
    // From then on the amp runs as a freshly settled one would.
    const std::vector<float> want = run(fresh, std::vector<float>(x.begin() + 1, x.begin() + 100));
    for (int k = 1; k < 100; ++k) ASSERT_NEAR(first[k], want[k - 1], 1e-4 + 1e-3 * std::abs(want[k - 1])) << k;

    std::fill(a.core.runner.x.begin(), a.core.runner.x.end(), NAN);
    const std::vector<float> rest = run(a, std::vector<float>(x.begin() + 100, x.end()));
    const int end = int(0.1 * FS);  // the sample at which the mute window has run out
    for (int k = 100; k <= end; ++k) ASSERT_EQ(rest[k - 100], 0.0f) << k;
    double tail = 0;
    for (size_t k = end + 1; k < x.size(); ++k) {
      ASSERT_TRUE(std::isfinite(rest[k - 100]));
      tail = std::max(tail, double(std::abs(rest[k - 100])));
    }
    EXPECT_GT(tail, 0.01) << "os " << os;
  }
}

// Copies of a running amp are independent values.
TEST_F(AmpTest, CopiesOfARunningAmpAreIndependent) {
  for (int os : {1, 2}) {
    auto a = std::make_unique<mv::Amp>(amp(os));
    a->target.bass = 0.9;  // a glide in progress is copied too
    run(*a, sine(1000, 0.2, 82.4));
    mv::Amp b = *a;
    mv::Amp c;
    c = *a;
    const std::vector<float> x = sine(1500, 0.3, 98);
    const std::vector<float> ya = run(*a, x);
    a.reset();
    const std::vector<float> yb = run(b, x), yc = run(c, x);
    for (size_t k = 0; k < x.size(); ++k) {
      ASSERT_EQ(ya[k], yb[k]) << k;
      ASSERT_EQ(yb[k], yc[k]) << k;
    }
    EXPECT_EQ(b.core.setting.bass, c.core.setting.bass);
    EXPECT_GT(b.core.setting.bass, 0.85);
  }
}

// Knobs glide toward the target with a 15 ms time constant, one update per
// 64 host samples, and snap once within 1e-4; switches are not glided.
TEST_F(AmpTest, KnobsGlideWithAFifteenMillisecondTimeConstant) {
  mv::Amp a = amp(1);
  a.target.volume = 1.0;
  a.target.pad = true;
  const double e = std::exp(-64 / (0.015 * FS));
  std::vector<float> silence(64, 0.0f);
  double dist = 0.5;
  int updates = 0;
  while (a.core.setting.volume != 1.0 && updates < 200) {
    run(a, silence);
    ++updates;
    dist = dist > 1e-4 ? dist * e : 0;
    ASSERT_NEAR(1.0 - a.core.setting.volume, dist, 1e-12) << updates;
  }
  EXPECT_EQ(a.core.setting.volume, 1.0);
  EXPECT_EQ(updates, int(std::ceil(std::log(1e-4 / 0.5) / std::log(e))) + 1);
  EXPECT_FALSE(a.core.setting.pad);
  // After 15 ms (about 11 updates) a 1/e of the distance is left.
  EXPECT_NEAR(0.5 * std::pow(e, 11.25), 0.5 / std::exp(1.0), 1e-9);
}

TEST_F(AmpTest, SpeakerAndDirectCrossfadeOverTwentyMilliseconds) {
  for (int os : {1, 4}) {
    mv::Amp a = amp(os);
    EXPECT_EQ(a.speakerMix, 0);
    EXPECT_EQ(a.directMix, 0);
    a.speakerOn = true;
    a.directOn = true;
    run(a, std::vector<float>(480, 0.0f));  // 10 ms
    EXPECT_NEAR(a.speakerMix, 0.5, 1e-9) << os;
    EXPECT_NEAR(a.directMix, 0.5, 1e-9) << os;
    run(a, std::vector<float>(500, 0.0f));
    EXPECT_EQ(a.speakerMix, 1.0);
    EXPECT_EQ(a.directMix, 1.0);
    // Back again, one of them, after both had settled.
    a.speakerOn = false;
    run(a, std::vector<float>(480, 0.0f));
    EXPECT_NEAR(a.speakerMix, 0.5, 1e-9) << os;
    EXPECT_EQ(a.directMix, 1.0);
  }
}

// The speaker is linear and comes after the power amps: with it selected, an
// output is the speaker-off output through the speaker's three filters, for
// both amps summed and for each amp of a split output, clipping or not.
TEST_F(AmpTest, SpeakerOutputsAreThePowerAmpOutputsThroughTheSpeaker) {
  const std::vector<float> x = sine(4800, 2.0, 110);  // 2 V: the power amps clip
  for (bool split : {false, true}) {
    mv::Amp off = amp(1), on = amp(1);
    for (mv::Amp* a : {&off, &on}) {
      a->inScale = 1;
      a->splitOn = split;
      a->outCoupling = a->outCoupling100 = mv::Iir();  // compared before the output coupling
    }
    on.speakerOn = true;
    on.speakerMix = 1;
    std::vector<float> dry = x, dry100(x.size()), wet = x, wet100(x.size());
    off.process(dry.data(), int(dry.size()), dry100.data());
    on.process(wet.data(), int(wet.size()), wet100.data());
    for (int amp100 : {0, 1}) {
      if (amp100 && !split) continue;
      const std::vector<float>& d = amp100 ? dry100 : dry;
      const std::vector<float>& w = amp100 ? wet100 : wet;
      mv::Iir chain[3] = {on.spkBox, on.spkCoil, on.spkCone};
      double peak = 0, err = 0;
      for (size_t k = 0; k < x.size(); ++k) {
        double y = d[k];
        for (mv::Iir& c : chain) y = c.run(y);
        peak = std::max(peak, std::abs(y));
        err = std::max(err, std::abs(w[k] - y));
      }
      EXPECT_GT(peak, 0.1) << split << amp100;
      EXPECT_LT(err, 1e-5 * peak) << split << amp100;
    }
  }
}

// The direct output is half the voltage at the direct node, whatever the
// power amps do.
TEST_F(AmpTest, DirectOutputIsHalfTheDirectNode) {
  mv::Amp a = amp(1);
  a.directOn = true;
  a.directMix = 1;
  a.clipOn = false;
  a.outCoupling = mv::Iir();  // compared before the output coupling, which has its own test
  mv::Amp probe = a;
  const std::vector<float> x = sine(960, 0.5, 200);
  const std::vector<float> y = run(a, x);
  for (size_t k = 0; k < x.size(); ++k) {
    double out[mv::N_OUT];
    probe.core.step(x[k] * probe.inScale, out);
    ASSERT_NEAR(y[k], 0.5 * out[mv::OUT_DIRECT], 1e-6) << k;
  }
}

TEST(AmpInit, CancelledBeforeStartSkipsTheWarmUp) {
  std::atomic<bool> cancel{true};
  mv::Amp a;
  a.init(FS, 2, mv::Parts(), mv::Setting(), &cancel);
  EXPECT_DOUBLE_EQ(a.core.jdRest, 7.305);      // the seeded estimate, not the settled drain
  EXPECT_DOUBLE_EQ(a.core.runner.v[9], 6.105);  // no step ran
}

}  // namespace
