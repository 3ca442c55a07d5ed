#include "mv/devices.h"

#include <cmath>
#include <cstddef>

namespace mv {
namespace {

// Zener clamp: two diodes back to back that conduct beyond +-12.7 V, emission
// scale 0.05 V, 1 uA scale current. Above an argument of 15 the exponential
// continues along its tangent so that large voltages stay finite.
constexpr double Z_KNEE = 12.7, Z_VT = 0.05, Z_IS = 1e-6;
constexpr double Z_XMAX = 15.0, Z_EXMAX = 3269017.3724721107;  // exp(15)

// Swing limiter: a softplus conductance of 1e4 S that switches in beyond the
// swing voltage over a knee about 2 mV wide.
constexpr double L_VT = 0.002, L_R = 1e-4;

// JFET gate diode: 1 pA scale current, 30 mV emission scale, continued
// linearly above an argument of 22.
constexpr double G_IS = 1e-12, G_VT = 0.03;
constexpr double G_XMAX = 22.0, G_EXMAX = 3584912846.131592;  // exp(22)
constexpr double G_GMAX = 0.11949709487105306;                // G_IS * exp(22) / G_VT

// The zener's extended exponential E(x) and its slope.
struct Ext {
  double e, d;
};
inline Ext zext(double x) {
  if (x <= Z_XMAX) {
    const double e = std::exp(x);
    return {e, e};
  }
  return {Z_EXMAX * (x - (Z_XMAX - 1)), Z_EXMAX};
}

// The scale 1 / Z_VT = 20 is applied as a product: the clamps sit in the
// Newton iterations of their groups, where a division's latency counts.
[[gnu::noinline]] void zener(double v, double* i, double* J) {
  const double x1 = (v - Z_KNEE) * (1 / Z_VT), x2 = (-v - Z_KNEE) * (1 / Z_VT);
  const Ext a = zext(x1), b = zext(x2);
  i[0] = Z_IS * (a.e - b.e);
  J[0] = (Z_IS / Z_VT) * (a.d + b.d);
}

// The limiter's clipped softplus P(x) and logistic s(x).
struct Soft {
  double p, s;
};
[[gnu::noinline]] Soft softKnee(double x) {
  const double e = std::exp(x);
  return {std::log1p(e), e / (1 + e)};
}
inline Soft soft(double x) {
  if (x < -40) return {0, 0};
  if (x > 35) return {x, 1};
  return softKnee(x);
}

// Beyond the knee on either side: the softplus terms, out of line.
[[gnu::noinline]] void swingKnee(double da, double db, double* i, double* J) {
  const Soft a = soft(da / L_VT), b = soft(db / L_VT);
  i[0] = (L_VT / L_R) * (a.p - b.p);
  J[0] = (a.s + b.s) / L_R;
}

// Inlined into devFn: inside the swing, where a limiter spends most of its
// time, both terms are 0 and neither an exponential nor a call is needed.
inline void swing(double v, double S, double* i, double* J) {
  const double da = v - S, db = -v - S;
  // Both arguments (d / L_VT) certainly below -40: both terms are 0, no division needed.
  if (da < -40.05 * L_VT && db < -40.05 * L_VT) {
    i[0] = 0.0;
    J[0] = 0.0;
    return;
  }
  swingKnee(da, db, i, J);
}

// Square-law JFET with channel-length modulation, symmetric in drain and
// source; v[0] = gate-source, v[1] = drain-source, J row-major 2 x 2.
[[gnu::noinline]] void jfet(const double* prm, const double* v, double* i, double* J) {
  const double idss = prm[0], vto = prm[1], lambda = prm[2];
  const double beta = idss / (vto * vto);

  const double x = v[0] / G_VT;
  if (x <= G_XMAX) {
    const double e = std::exp(x);
    i[0] = G_IS * (e - 1);
    J[0] = G_IS * e / G_VT;
  } else {
    i[0] = G_IS * (G_EXMAX * (x - (G_XMAX - 1)) - 1);
    J[0] = G_GMAX;
  }
  J[1] = 0;

  // With a negative drain-source voltage the source acts as the drain.
  const bool rev = v[1] < 0;
  const double w = rev ? v[0] - v[1] : v[0];
  const double u = rev ? -v[1] : v[1];
  const double a = w - vto;
  double I = 0, gm = 0, gds = 0;
  if (a > 0) {
    const double h = 1 + lambda * u;
    if (u < a) {
      const double q = 2 * a * u - u * u;
      I = beta * q * h;
      gm = 2 * beta * u * h;
      gds = 2 * beta * (a - u) * h + lambda * beta * q;
    } else {
      I = beta * a * a * h;
      gm = 2 * beta * a * h;
      gds = lambda * beta * a * a;
    }
  }
  if (rev) {
    i[1] = -I;
    J[2] = -gm;
    J[3] = gm + gds;
  } else {
    i[1] = I;
    J[2] = gm;
    J[3] = gds;
  }
}

// One device, row a of its Jacobian at J + stride a. Each model is its own
// function so that the frequent cheap cases (a limiter inside its swing) do
// not pay for the registers of the others.
inline void evalAt(const dk::Dev& dev, const double* v, double* i, double* J, int32_t stride) {
  switch (dev.kind) {
  case DEV_ZENER: zener(v[0], i, J); break;
  case DEV_SWING: swing(v[0], dev.prm[0], i, J); break;
  default:
    if (stride == 2) {
      jfet(dev.prm, v, i, J);
      break;
    }
    double Jj[4];
    jfet(dev.prm, v, i, Jj);
    J[0] = Jj[0];
    J[1] = Jj[1];
    J[stride] = Jj[2];
    J[stride + 1] = Jj[3];
  }
}

}  // namespace

void devFn(const dk::Dev& dev, const double* v, double* i, double* J) { evalAt(dev, v, i, J, 2); }

void devList(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J,
             int32_t stride) {
  for (int32_t a = 0; a < n; ++a) {
    const dk::Dev& d = devs[list[a]];
    evalAt(d, v + d.p0, i + d.p0, J + static_cast<ptrdiff_t>(stride) * d.p0, stride);
  }
}

}  // namespace mv
