#include "mv/devices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const double SWING[1] = {13.5};
const double JFET[3] = {0.022, -1.75, 0.02};  // Idss, Vto, lambda
const double BETA = 0.022 / (1.75 * 1.75);

dk::Dev dev(int32_t kind) {
  dk::Dev d;
  d.kind = kind;
  d.np = kind == mv::DEV_JFET ? 2 : 1;
  d.prm = kind == mv::DEV_SWING ? SWING : kind == mv::DEV_JFET ? JFET : nullptr;
  return d;
}

struct Eval {
  double i[4] = {};
  double J[16] = {};
};

Eval eval(int32_t kind, std::vector<double> v) {
  Eval e;
  mv::devFn(dev(kind), v.data(), e.i, e.J);
  return e;
}

void expectRel(double got, double want, double rel, const char* what) {
  EXPECT_NEAR(got, want, rel * std::abs(want) + 1e-300) << what;
}

// Values against the textbook forms of each device.
TEST(Devices, ClosedForms) {
  const double e15 = std::exp(15.0), e22 = std::exp(22.0);
  struct Case {
    const char* what;
    int32_t kind;
    std::vector<double> v, i, J;
  } cases[] = {
      {"zener at rest", mv::DEV_ZENER, {0.0}, {0.0}, {2e-6 * std::exp(-254.0) / 0.05}},
      {"zener at its knee", mv::DEV_ZENER, {13.0}, {1e-6 * std::exp(6.0)}, {1e-6 * std::exp(6.0) / 0.05}},
      {"zener far beyond, tangent continuation", mv::DEV_ZENER, {20.0}, {1e-6 * e15 * 132}, {1e-6 * e15 / 0.05}},
      {"zener reversed", mv::DEV_ZENER, {-20.0}, {-1e-6 * e15 * 132}, {1e-6 * e15 / 0.05}},
      {"zener far beyond, the other diode's term vanishes", mv::DEV_ZENER, {40.0}, {1e-6 * e15 * 532},
       {1e-6 * e15 / 0.05}},
      {"zener far beyond, reversed", mv::DEV_ZENER, {-40.0}, {-1e-6 * e15 * 532}, {1e-6 * e15 / 0.05}},
      {"limiter inside the swing", mv::DEV_SWING, {0.0}, {0.0}, {0.0}},
      {"limiter at the swing", mv::DEV_SWING, {13.5}, {20 * std::log(2.0)}, {0.5 / 1e-4}},
      {"limiter one volt beyond", mv::DEV_SWING, {14.5}, {1e4}, {1e4}},
      {"limiter one volt below minus", mv::DEV_SWING, {-14.5}, {-1e4}, {1e4}},
      {"jfet saturated at Vgs 0: Idss (1 + lambda Vds)", mv::DEV_JFET, {0.0, 10.0},
       {0.0, 0.022 * 1.2}, {1e-12 / 0.03, 0, 2 * BETA * 1.75 * 1.2, 0.02 * 0.022}},
      {"jfet triode", mv::DEV_JFET, {0.0, 0.5},
       {0.0, BETA * (2 * 1.75 * 0.5 - 0.25) * 1.01},
       {1e-12 / 0.03, 0, 2 * BETA * 0.5 * 1.01, 2 * BETA * 1.25 * 1.01 + 0.02 * BETA * 1.5}},
      {"jfet at zero Vds: triode, no current", mv::DEV_JFET, {-0.5, 0.0},
       {1e-12 * (std::exp(-0.5 / 0.03) - 1), 0.0}, {1e-12 * std::exp(-0.5 / 0.03) / 0.03, 0, 0, 2 * BETA * 1.25}},
      {"jfet pinched off", mv::DEV_JFET, {-1.75, 5.0},
       {1e-12 * (std::exp(-1.75 / 0.03) - 1), 0.0}, {1e-12 * std::exp(-1.75 / 0.03) / 0.03, 0, 0, 0}},
      {"jfet reversed: source acts as drain", mv::DEV_JFET, {0.0, -0.5},
       {0.0, -BETA * (2 * 2.25 * 0.5 - 0.25) * 1.01},
       {1e-12 / 0.03, 0, -2 * BETA * 0.5 * 1.01,
        2 * BETA * 0.5 * 1.01 + 2 * BETA * 1.75 * 1.01 + 0.02 * BETA * 2.0}},
      {"jfet gate diode, linear continuation", mv::DEV_JFET, {0.9, 10.0},
       {1e-12 * (e22 * 9 - 1), BETA * 2.65 * 2.65 * 1.2}, {1e-12 * e22 / 0.03, 0, 2 * BETA * 2.65 * 1.2, 0.02 * BETA * 2.65 * 2.65}},
  };
  for (const Case& c : cases) {
    const Eval e = eval(c.kind, c.v);
    for (size_t k = 0; k < c.i.size(); ++k) expectRel(e.i[k], c.i[k], 1e-12, c.what);
    for (size_t k = 0; k < c.J.size(); ++k) expectRel(e.J[k], c.J[k], 1e-12, c.what);
  }
}

// The analytic Jacobian agrees with central differences of the currents.
TEST(Devices, JacobianMatchesFiniteDifferences) {
  struct Case {
    int32_t kind;
    std::vector<std::vector<double>> points;
  } cases[] = {
      {mv::DEV_ZENER, {{-20}, {-12.9}, {-12.6}, {-3}, {0.4}, {12.65}, {12.8}, {13.4}, {14}}},
      {mv::DEV_SWING, {{-14}, {-13.505}, {-13.4999}, {13.497}, {13.5}, {13.503}, {13.6}, {20}}},
      {mv::DEV_JFET,
       {{0, 10}, {-0.5, 0.3}, {-0.5, 3}, {-1.2, 0.2}, {0.1, -0.4}, {-1.0, -0.3}, {-1.0, -5},
        {0.3, 2}, {0.5, 8}, {0.7, 1}, {-1.74, 4}, {-2, 1}}},
  };
  for (const Case& c : cases) {
    for (std::vector<double> v : c.points) {
      const size_t n = v.size();
      const Eval e = eval(c.kind, v);
      for (size_t col = 0; col < n; ++col) {
        const double h = 1e-8 * std::max(1.0, std::abs(v[col]));
        std::vector<double> lo = v, hi = v;
        lo[col] -= h;
        hi[col] += h;
        const Eval a = eval(c.kind, lo), b = eval(c.kind, hi);
        for (size_t row = 0; row < n; ++row) {
          const double fd = (b.i[row] - a.i[row]) / (2 * h);
          const double an = e.J[row * n + col];
          // Allow truncation (relative) and rounding (current over step) errors.
          EXPECT_NEAR(an, fd, 1e-6 * std::abs(an) + 1e-10 + 1e-13 * std::abs(e.i[row]) / h)
              << "kind " << c.kind << " v0 " << v[0] << " row " << row << " col " << col;
        }
      }
    }
  }
}

TEST(Devices, ClampsAreOddFunctions) {
  for (int32_t kind : {mv::DEV_ZENER, mv::DEV_SWING}) {
    for (double v : {0.3, 5.0, 12.7, 13.49, 13.5, 13.52, 15.0, 40.0}) {
      const Eval p = eval(kind, {v}), m = eval(kind, {-v});
      EXPECT_EQ(p.i[0], -m.i[0]) << kind << " " << v;
      EXPECT_EQ(p.J[0], m.J[0]) << kind << " " << v;
    }
  }
}

// The limiter is practically open inside the swing and a 1e4 S conductance
// beyond it, which pins an op-amp with 100 ohm output resistance at the rail.
TEST(Devices, LimiterIsOpenInsideTheSwingAndStiffBeyond) {
  for (double v : {-13.4, -10.0, 0.0, 7.0, 13.4}) {
    const Eval e = eval(mv::DEV_SWING, {v});
    EXPECT_LT(std::abs(e.i[0]), 1e-12) << v;
  }
  for (double v : {13.6, 14.0, 20.0}) {
    const Eval e = eval(mv::DEV_SWING, {v});
    EXPECT_NEAR(e.i[0], 1e4 * (v - 13.5), 1e4 * 0.002) << v;
    EXPECT_NEAR(e.J[0], 1e4, 1.0) << v;
  }
}

// The solver skips a limiter whose voltage lies in its quiet range, so the
// limiter must give exactly zero current and slope everywhere in it, up to
// its ends; the range leaves out only the knee, about 0.1 V inside the
// swing. The clamps and the JFET conduct at every voltage and have none,
// nor has a limiter whose swing is narrower than its knee.
TEST(Devices, QuietRangeOfTheLimiterIsExactlyOpen) {
  for (double swing : {13.5, 1.0, 0.2, 0.0803}) {
    const double prm[1] = {swing};
    dk::Dev d = dev(mv::DEV_SWING);
    d.prm = prm;
    double lo = 0, hi = 0;
    ASSERT_TRUE(mv::devQuiet(d, &lo, &hi)) << swing;
    EXPECT_EQ(lo, -hi) << swing;
    EXPECT_GT(hi, swing - 0.1) << swing;
    for (double v : {std::nextafter(lo, 0.0), lo / 2, -0.0, 0.0, hi / 3, std::nextafter(hi, 0.0)}) {
      Eval e;
      mv::devFn(d, &v, e.i, e.J);
      EXPECT_EQ(e.i[0], 0.0) << swing << " " << v;
      EXPECT_EQ(e.J[0], 0.0) << swing << " " << v;
      EXPECT_FALSE(std::signbit(e.i[0])) << swing << " " << v;
    }
    // Beyond the knee the limiter conducts.
    Eval e;
    const double beyond = swing + 1;
    mv::devFn(d, &beyond, e.i, e.J);
    EXPECT_GT(e.i[0], 0) << swing;
  }
  double lo = 0, hi = 0;
  const double narrow[1] = {0.08};
  dk::Dev d = dev(mv::DEV_SWING);
  d.prm = narrow;
  EXPECT_FALSE(mv::devQuiet(d, &lo, &hi));
  EXPECT_FALSE(mv::devQuiet(dev(mv::DEV_ZENER), &lo, &hi));
  EXPECT_FALSE(mv::devQuiet(dev(mv::DEV_JFET), &lo, &hi));
}

// The solver leaves a clamp unevaluated while its voltage stays in its small
// range, so within it the clamp's current and Jacobian must stay within the
// bounds asked for, up to its ends; a little beyond an end the bound that set
// it is broken, so the range is not needlessly narrow. Bounds at or above the
// knee's current give none, and neither the limiter nor the JFET has one.
TEST(Devices, SmallRangeOfTheClampHoldsItsBounds) {
  const struct {
    double iMax, gMax;
    bool currentSets;  // the current's bound is the tighter one
  } cases[] = {{1e-24, 1e-12, true}, {1e-30, 1e-9, true}, {1e-20, 1e-25, false}, {1e-16, 1e-18, false}};
  for (const auto& c : cases) {
    double lo = 0, hi = 0;
    ASSERT_TRUE(mv::devSmall(dev(mv::DEV_ZENER), c.iMax, c.gMax, &lo, &hi)) << c.iMax;
    EXPECT_EQ(lo, -hi);
    EXPECT_GT(hi, 5.0) << c.iMax;
    for (double v : {std::nextafter(lo, 0.0), lo / 2, 0.0, hi / 3, std::nextafter(hi, 0.0)}) {
      const Eval e = eval(mv::DEV_ZENER, {v});
      EXPECT_LE(std::fabs(e.i[0]), c.iMax) << c.iMax << " " << v;
      EXPECT_LE(std::fabs(e.J[0]), c.gMax) << c.iMax << " " << v;
    }
    const Eval beyond = eval(mv::DEV_ZENER, {hi + 0.1});
    if (c.currentSets) EXPECT_GT(beyond.i[0], c.iMax) << c.iMax;
    else EXPECT_GT(beyond.J[0], c.gMax) << c.iMax;
  }
  double lo = 0, hi = 0;
  EXPECT_FALSE(mv::devSmall(dev(mv::DEV_ZENER), 1e-3, 1.0, &lo, &hi));  // beyond the knee's current
  EXPECT_FALSE(mv::devSmall(dev(mv::DEV_ZENER), 0.0, 1e-9, &lo, &hi));
  EXPECT_FALSE(mv::devSmall(dev(mv::DEV_SWING), 1e-24, 1e-12, &lo, &hi));
  EXPECT_FALSE(mv::devSmall(dev(mv::DEV_JFET), 1e-24, 1e-12, &lo, &hi));
}

TEST(Devices, JfetIsSymmetricInDrainAndSource) {
  for (double vg : {-1.5, -0.8, 0.0, 0.2})
    for (double vds : {0.1, 0.7, 2.0, 9.0}) {
      const Eval rev = eval(mv::DEV_JFET, {vg, -vds});
      const Eval fwd = eval(mv::DEV_JFET, {vg + vds, vds});
      EXPECT_DOUBLE_EQ(rev.i[1], -fwd.i[1]) << vg << " " << vds;
    }
}

TEST(Devices, ResultsStayFiniteForHugeVoltages) {
  for (int32_t kind : {mv::DEV_ZENER, mv::DEV_SWING, mv::DEV_JFET})
    for (double v : {-1e12, -1e4, 1e4, 1e12}) {
      const Eval e = eval(kind, {v, -v});
      const int n = kind == mv::DEV_JFET ? 2 : 1;
      for (int k = 0; k < n; ++k) EXPECT_TRUE(std::isfinite(e.i[k])) << kind << " " << v;
      for (int k = 0; k < n * n; ++k) EXPECT_TRUE(std::isfinite(e.J[k])) << kind << " " << v;
    }
}

// Distance of two doubles in units in the last place (adjacent doubles are 1 apart).
int64_t ulps(double a, double b) {
  auto line = [](double d) {
    int64_t k;
    std::memcpy(&k, &d, sizeof k);
    return k < 0 ? std::numeric_limits<int64_t>::min() - k : k;
  };
  const int64_t d = line(a) - line(b);
  return d < 0 ? -d : d;
}

// The devices' exponential agrees with the C library's to two units in the
// last place wherever it computes its own, in either lane and whatever the
// other lane holds, and is the library's exactly at the edges: overflow,
// subnormal results, underflow to zero, infinities and NaN.
TEST(Devices, ExponentialMatchesTheLibrary) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  int64_t worst = 0;
  double at = 0;
  for (int32_t k = 0; k <= 400000; ++k) {
    // Evenly over -760 .. 720, and on a logarithmic scale near 0.
    const double x = -760.0 + 1480.0 * k / 400000 + 1e-7 * std::sin(k);
    const double small = (k % 2 ? 1 : -1) * std::pow(10.0, -20.0 + 20.0 * k / 400000);
    const mv::ExpPair p = mv::expPair(x, small), q = mv::expPair(small, x);
    for (const auto& [got, arg] : {std::pair{p.a, x}, {p.b, small}, {q.a, small}, {q.b, x}}) {
      const int64_t d = ulps(got, std::exp(arg));
      if (d > worst) worst = d, at = arg;
    }
  }
  EXPECT_LE(worst, 2) << "at " << at;

  const double edges[] = {0.0, -0.0, 1e-300, 707.9, 708.0, 709.78, 709.79, 1e5, -707.9, -708.0, -720.0, -745.1,
                          -745.2, -1e5, inf, -inf, nan};
  for (double x : edges) {
    const mv::ExpPair p = mv::expPair(x, 1.0), q = mv::expPair(-1.0, x);
    const double want = std::exp(x);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(p.a) && std::isnan(q.b)) << x;
    } else if (std::fabs(x) >= 708.0 || std::isinf(x)) {
      EXPECT_EQ(p.a, want) << x;
      EXPECT_EQ(q.b, want) << x;
    } else {
      EXPECT_LE(ulps(p.a, want), 2) << x;
      EXPECT_LE(ulps(q.b, want), 2) << x;
    }
    EXPECT_LE(ulps(p.b, std::exp(1.0)), 2) << "the other lane, beside " << x;
    EXPECT_LE(ulps(q.a, std::exp(-1.0)), 2) << "the other lane, beside " << x;
  }
}

// The solver's list form gives every device what devFn gives it, to the last
// bit, however the devices are mixed and ordered in the list, with each
// port's Jacobian row at the list's stride, and writes nothing else.
TEST(Devices, ListGivesEachDeviceItsOwnResults) {
  const double swingWide[1] = {13.5}, swingTight[1] = {0.5};
  // The devices on consecutive ports; the limiters with swings that put one
  // inside its swing and one in its knee at the voltages below.
  std::vector<dk::Dev> devs = {dev(mv::DEV_ZENER), dev(mv::DEV_JFET), dev(mv::DEV_ZENER), dev(mv::DEV_SWING),
                               dev(mv::DEV_JFET), dev(mv::DEV_SWING), dev(mv::DEV_ZENER)};
  devs[3].prm = swingWide;
  devs[5].prm = swingTight;
  int32_t port = 0;
  for (dk::Dev& d : devs) d.p0 = port, port += d.np;
  const std::vector<std::vector<int32_t>> lists = {
      {0}, {1}, {0, 2}, {0, 1}, {1, 0}, {1, 4}, {3}, {5, 1}, {0, 1, 2}, {6, 0, 2},
      {1, 2, 6, 0}, {6, 5, 4, 3, 2, 1, 0}, {2, 3, 4, 5, 6, 0, 1},
  };
  // Port voltages around each device's interesting places: the zeners at
  // rest, at the knee and far beyond; the JFET saturated, in triode,
  // reversed, with the gate diode far reverse (library exponential) and far
  // forward (linear continuation).
  const std::vector<std::vector<double>> points = {
      {0.3, 0.0, 10.0, -13.0, 0.2, -2.0, -1.0, 0.55, -20.0},
      {13.1, 0.9, 0.5, 40.0, -0.51, -0.3, 2.0, 0.0, -12.8},
      {-700.0, -25.0, -0.4, 12.75, 14.0, -1.0, -5.0, -0.48, 1e6},
  };
  constexpr int32_t kStride = 16;
  for (const std::vector<double>& v : points)
    for (const std::vector<int32_t>& list : lists) {
      double i[9], J[9 * kStride];
      for (double& x : i) x = -1;
      for (double& x : J) x = -1;
      mv::devList(devs.data(), list.data(), int32_t(list.size()), v.data(), i, J, kStride);
      std::vector<int32_t> cols(9, 0);  // columns written in each port's row
      for (int32_t d : list)
        for (int32_t a = 0; a < devs[d].np; ++a) cols[devs[d].p0 + a] = devs[d].np;
      for (int32_t p = 0; p < 9; ++p) {
        if (cols[p] == 0) {
          EXPECT_EQ(i[p], -1) << "port " << p << " of no listed device";
        }
        for (int32_t b = cols[p]; b < kStride; ++b) ASSERT_EQ(J[kStride * p + b], -1) << "port " << p << " col " << b;
      }
      for (int32_t d : list) {
        const dk::Dev& dv = devs[d];
        Eval e;
        mv::devFn(dv, &v[dv.p0], e.i, e.J);
        for (int32_t a = 0; a < dv.np; ++a) {
          EXPECT_EQ(i[dv.p0 + a], e.i[a]) << "device " << d << " port " << a << " at " << v[dv.p0];
          for (int32_t b = 0; b < dv.np; ++b)
            EXPECT_EQ(J[kStride * (dv.p0 + a) + b], e.J[a * dv.np + b]) << "device " << d << " row " << a;
        }
      }
    }
}

}  // namespace
