#include "dk/ac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "devices.h"
#include "dk/compiler.h"
#include "dk/runner.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;
const std::vector<std::vector<double>> kNoJ;
const std::vector<std::pair<int32_t, int32_t>> kNoRanges;

cd response(const dk::Net& net, double f, const char* node) {
  dk::Net copy = net;  // n() may not enter names into the caller's net
  return dk::acResponse(net, kNoJ, kNoRanges, f, 0, copy.n(node), 0);
}

TEST(Ac, DividerIsFlat) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 3000, 0});
  net.r("a", "0", 7000);
  for (double f : {0.0, 20.0, 1e3, 1e6})
    EXPECT_NEAR(std::abs(response(net, f, "a") - 0.7), 0.0, 1e-15) << f << " Hz";
}

// First-order sections against 1/(1 + j w RC) and j w RC/(1 + j w RC).
TEST(Ac, RcSectionsHaveTheirAnalogResponse) {
  const double R = 10e3, C = 15.9e-9;
  const double fc = 1 / (2 * kPi * R * C);
  struct Case {
    bool highPass;
    double f;
    double mag, phaseDeg;  // expected; NaN = check the closed form only
  } cases[] = {
      {false, 0.0, 1.0, 0.0},
      {false, fc, 1 / std::sqrt(2.0), -45.0},
      {false, 1000 * fc, 1e-3, -90.0},
      {true, fc, 1 / std::sqrt(2.0), 45.0},
      {true, fc / 1000, 1e-3, 90.0},
      {true, 1e3 * fc, 1.0, 0.0},
      {false, 0.37 * fc, NAN, NAN},
      {true, 2.9 * fc, NAN, NAN},
  };
  for (const Case& c : cases) {
    dk::Net net;
    if (c.highPass) {
      net.srcs.push_back({net.n("in"), 1e-9, 0});
      net.c("in", "out", C);
      net.r("out", "0", R);
    } else {
      net.srcs.push_back({net.n("out"), R, 0});
      net.c("out", "0", C);
    }
    const cd h = response(net, c.f, "out");
    const cd jwt(0, 2 * kPi * c.f * R * C);
    const cd ref = c.highPass ? jwt / (1.0 + jwt) : 1.0 / (1.0 + jwt);
    EXPECT_NEAR(std::abs(h - ref), 0.0, 1e-9 * std::abs(ref)) << c.f;
    if (!std::isnan(c.mag)) {
      EXPECT_NEAR(std::abs(h), c.mag, 1e-6 * c.mag) << c.f;
      EXPECT_NEAR(std::arg(h) * 180 / kPi, c.phaseDeg, 0.06) << c.f;
    }
  }
}

TEST(Ac, OnlyTheRequestedInputInjects) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 1000, 0});
  net.srcs.push_back({net.n("a"), 1000, 1});  // loads "a" with 1 k but drives input 1
  EXPECT_NEAR(std::abs(dk::acResponse(net, kNoJ, kNoRanges, 100, 0, 1, 0) - 0.5), 0, 1e-15);
  EXPECT_NEAR(std::abs(dk::acResponse(net, kNoJ, kNoRanges, 100, 2, 1, 0)), 0, 1e-15);
}

TEST(Ac, OutputSelectionAndIsolatedNodes) {
  dk::Net net;
  net.srcs.push_back({net.n("a"), 1000, 0});
  net.r("a", "0", 1000);
  const int32_t lone = net.n("lone");  // connected to nothing
  const int32_t a = net.n("a");
  EXPECT_EQ(dk::acResponse(net, kNoJ, kNoRanges, 50, 0, lone, 0), cd(0, 0));
  EXPECT_EQ(dk::acResponse(net, kNoJ, kNoRanges, 50, 0, a, a), cd(0, 0));
  EXPECT_NEAR(std::abs(dk::acResponse(net, kNoJ, kNoRanges, 50, 0, 0, a) + 0.5), 0, 1e-15);
  EXPECT_EQ(dk::acResponse(dk::Net{}, kNoJ, kNoRanges, 50, 0, 0, 0), cd(0, 0));
}

// A device linearised to a conductance g acts as a resistor 1/g; its
// off-diagonal Jacobian entries act as transconductances.
TEST(Ac, DeviceJacobiansEnterAsConductances) {
  struct Case {
    const char* what;
    std::vector<double> J;
    int32_t np;
    double expect;  // response at "b" for a 1 V source behind 1 k at "a"
  } cases[] = {
      // port 0 (a to ground) conducts 1 mS, a 1 k load: V(a) = 0.5; b is not driven
      {"diagonal only", {1e-3, 0, 0, 0}, 2, 0.0},
      // port 1 (b to ground) carries -1 mS * V(a): 0.5 mA flows into b, 1 V across its 2 k
      {"transconductance", {1e-3, 0, -1e-3, 0}, 2, 1.0},
      {"zero entries and zero ports add nothing", {0, 0, 0, 0}, 0, 0.0},
  };
  for (const Case& c : cases) {
    dk::Net net;
    net.srcs.push_back({net.n("a"), 1000, 0});
    net.port("a", "0");
    net.r("b", "0", 2000);
    net.port("b", "0");
    const std::vector<std::vector<double>> Js = {c.J};
    const std::vector<std::pair<int32_t, int32_t>> ranges = {{0, c.np}};
    EXPECT_NEAR(std::abs(dk::acResponse(net, Js, ranges, 10, 0, net.n("b"), 0) - c.expect), 0, 1e-12) << c.what;
    const double va = c.np ? 0.5 : 1.0;
    EXPECT_NEAR(std::abs(dk::acResponse(net, Js, ranges, 10, 0, net.n("a"), 0) - va), 0, 1e-12) << c.what;
  }
}

// The compiled system is the bilinear transform of the analog circuit: a
// sinusoid at f through the runner has the gain and phase acResponse gives at
// the prewarped frequency (fs/pi) tan(pi f/fs). Checked on a ladder with a
// controlled source and linear devices.
TEST(Ac, CompiledSystemIsTheBilinearTransformOfTheAnalogCircuit) {
  const double fs = 48000;
  static const double g = 4e-4;
  dk::Net net;
  net.srcs.push_back({net.n("n0"), 1000, 0});
  std::vector<dk::Dev> devs;
  for (int k = 0; k < 6; ++k) {
    const std::string a = "n" + std::to_string(k), b = "n" + std::to_string(k + 1);
    net.r(a, b, 2200 + 500 * k);
    net.c(b, "0", 2e-9 * (k + 1));
    if (k % 2) devs.push_back({3, net.port(b, "0"), 1, &g});
  }
  net.vcs.push_back({net.n("n6"), 0, net.n("n2"), 0, 1e-4});
  net.r("n6", "0", 47e3);
  net.c("n6", "n4", 1e-9);
  net.out("n6", "0");

  dk::Runner run;
  run.devs = devs;
  run.devGroup = {0, 1, 2};
  run.fn = dkt::devFn;
  run.tol = 1e-13;  // linear devices: solve exactly rather than to the audio tolerance
  run.set(dk::Compiler().compile(net, fs));

  std::vector<std::vector<double>> Js(devs.size(), {g});
  std::vector<std::pair<int32_t, int32_t>> ranges;
  for (const dk::Dev& d : devs) ranges.emplace_back(d.p0, d.np);

  for (double f : {375.0, 3000.0, 12000.0}) {  // whole periods of 128, 16 and 4 samples
    const int period = static_cast<int>(fs / f);
    cd acc = 0;
    double y = 0;
    for (int n = 0; n < 20000 + 64 * period; ++n) {
      const double u = std::sin(2 * kPi * f * n / fs);
      run.step(&u, &y);
      if (n >= 20000) acc += y * std::exp(cd(0, -2 * kPi * f * n / fs));
    }
    // The input sin(wn) has the component -j/2 at +w: divide by it.
    const cd measured = acc * (2.0 / (64 * period)) * cd(0, 1);
    const double fa = fs / kPi * std::tan(kPi * f / fs);
    const cd analog = dk::acResponse(net, Js, ranges, fa, 0, net.n("n6"), 0);
    EXPECT_NEAR(std::abs(measured - analog), 0, 1e-9 * std::abs(analog)) << f << " Hz";
  }
}

}  // namespace
