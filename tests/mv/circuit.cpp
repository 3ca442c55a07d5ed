/*
 * Builds dense nodal matrices from the netlist and solves them directly, as a reference for the
 * tests. linearPart stamps the resistors, source resistances and transconductances. dcSolve adds
 * the devices' currents and Jacobians on each Newton iteration and solves for the update. acGain
 * adds capacitor admittances and the devices linearised at the given node voltages, then solves
 * for one input's drive. Netlist node k is matrix row k − 1, and ground has no row.
 */
#include "circuit.h"

#include <cmath>
#include <numbers>

#include "mv/devices.h"

namespace mvtest {
namespace {

template <class T>
using Dense = std::vector<std::vector<T>>;

// Solves A x = b in place by Gaussian elimination with partial pivoting.
template <class T>
bool solve(Dense<T>& A, std::vector<T>& b) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t r = k + 1; r < n; ++r)
      if (std::abs(A[r][k]) > std::abs(A[p][k])) p = r;
    // A pivot this small counts as singular; callers turn false into an empty vector or a NaN
    // gain.
    if (std::abs(A[p][k]) < 1e-300) return false;
    std::swap(A[p], A[k]);
    std::swap(b[p], b[k]);
    for (size_t r = k + 1; r < n; ++r) {
      const T f = A[r][k] / A[k][k];
      // Rows already zero in this column need no elimination.
      if (f == T(0)) continue;
      for (size_t c = k; c < n; ++c) A[r][c] -= f * A[k][c];
      b[r] -= f * b[k];
    }
  }
  // Back substitution leaves the solution x in b.
  for (size_t k = n; k-- > 0;) {
    for (size_t c = k + 1; c < n; ++c) b[k] -= A[k][c] * b[c];
    b[k] /= A[k][k];
  }
  return true;
}

// Conductance g between nodes a and b (0 = ground) into a matrix whose row and
// column k stand for node k + 1.
template <class T>
void stamp(Dense<T>& N, int a, int b, T g) {
  if (a) N[a - 1][a - 1] += g;
  if (b) N[b - 1][b - 1] += g;
  if (a && b) {
    N[a - 1][b - 1] -= g;
    N[b - 1][a - 1] -= g;
  }
}

// Current leaving node a per volt between c and d (transconductance stamp).
template <class T>
void stampTrans(Dense<T>& N, int a, int b, int c, int d, T g) {
  auto add = [&](int r, int col, T v) {
    // Terms touching ground are dropped, since ground has no row or column.
    if (r && col) N[r - 1][col - 1] += v;
  };
  add(a, c, g);
  add(a, d, -g);
  add(b, c, -g);
  add(b, d, g);
}

// Linear part: resistors, source resistances, transconductances and a tiny
// conductance from every node to ground for nodes that only capacitors reach.
template <class T>
Dense<T> linearPart(const dk::Net& net) {
  Dense<T> N(net.nn, std::vector<T>(net.nn, T(0)));
  // Capacitors are open at DC, so a node reached only by them would make the matrix singular;
  // 1e-12 S draws only picoamperes.
  for (int k = 1; k <= net.nn; ++k) N[k - 1][k - 1] += T(1e-12);
  for (const auto& r : net.rs) stamp<T>(N, r.a, r.b, T(1 / r.value));
  // Each source is a Norton equivalent: its resistance to ground here, and the current u / r
  // injected by the caller.
  for (const auto& s : net.srcs) stamp<T>(N, s.node, 0, T(1 / s.r));
  for (const auto& v : net.vcs) stampTrans<T>(N, v.a, v.b, v.c, v.d, T(v.g));
  return N;
}

double portVoltage(const std::vector<double>& V, const dk::Net::Port& p) { return V[p.a] - V[p.b]; }

}  // namespace

std::vector<double> dcSolve(const mv::Built& b, const std::vector<double>& u) {
  const dk::Net& net = b.net;
  const Dense<double> N = linearPart<double>(net);
  std::vector<double> inj(net.nn, 0.0);
  for (const auto& s : net.srcs)
    if (s.node) inj[s.node - 1] += u[s.in] / s.r;

  // V holds nn + 1 entries so that V[0] stays the 0 V ground and port node numbers index it
  // directly.
  std::vector<double> V(net.nn + 1, 0.0);
  for (int it = 0; it < 500; ++it) {
    Dense<double> Jm = N;
    std::vector<double> f(net.nn, 0.0);
    for (int r = 0; r < net.nn; ++r) {
      // f is the Kirchhoff residual: current leaving each node minus what the sources inject.
      for (int c = 0; c < net.nn; ++c) f[r] += N[r][c] * V[c + 1];
      f[r] -= inj[r];
    }
    for (const dk::Dev& d : b.devs) {
      double v[4], i[4], J[16];
      for (int k = 0; k < d.np; ++k) v[k] = portVoltage(V, net.ports[d.p0 + k]);
      mv::devFn(d, v, i, J);
      for (int k = 0; k < d.np; ++k) {
        const auto& pk = net.ports[d.p0 + k];
        if (pk.a) f[pk.a - 1] += i[k];
        if (pk.b) f[pk.b - 1] -= i[k];
        for (int m = 0; m < d.np; ++m) {
          const auto& pm = net.ports[d.p0 + m];
          // J[k * np + m] is the derivative of port k's current by port m's voltage, stamped
          // between the nodes of both ports.
          stampTrans<double>(Jm, pk.a, pk.b, pm.a, pm.b, J[k * d.np + m]);
        }
      }
    }
    std::vector<double> dx(net.nn);
    for (int k = 0; k < net.nn; ++k) dx[k] = -f[k];
    if (!solve(Jm, dx)) return {};
    double big = 0;
    for (double x : dx) big = std::max(big, std::abs(x));
    // Damped steps keep the exponential devices from overshooting.
    const double s = big > 0.5 ? 0.5 / big : 1.0;
    for (int k = 0; k < net.nn; ++k) V[k + 1] += s * dx[k];
    // Convergence is judged on the step just applied; after 500 iterations without it, the result
    // is empty.
    if (big < 1e-12) return V;
  }
  return {};
}

std::complex<double> acGain(const mv::Built& b, const std::vector<double>& V, int in, int out, double f) {
  using C = std::complex<double>;
  const dk::Net& net = b.net;
  const double w = 2 * std::numbers::pi * f;
  Dense<C> Y = linearPart<C>(net);
  // Capacitor admittance jωC at this frequency.
  for (const auto& c : net.cs) stamp<C>(Y, c.a, c.b, C(0, w * c.value));
  for (const dk::Dev& d : b.devs) {
    double v[4], i[4], J[16];
    for (int k = 0; k < d.np; ++k) v[k] = portVoltage(V, net.ports[d.p0 + k]);
    mv::devFn(d, v, i, J);
    for (int k = 0; k < d.np; ++k)
      for (int m = 0; m < d.np; ++m) {
        const auto &pk = net.ports[d.p0 + k], &pm = net.ports[d.p0 + m];
        stampTrans<C>(Y, pk.a, pk.b, pm.a, pm.b, C(J[k * d.np + m]));
      }
  }
  std::vector<C> x(net.nn, C(0));
  for (const auto& s : net.srcs)
    if (s.in == in && s.node) x[s.node - 1] += 1 / s.r;
  if (!solve(Y, x)) return C(NAN, NAN);
  const auto& o = net.outs[out];
  return (o.a ? x[o.a - 1] : C(0)) - (o.b ? x[o.b - 1] : C(0));
}

std::complex<double> powerAmpGain(const mv::Parts& p, double f) {
  // Non-inverting amplifier: feedback Rf over a leg Rg in parallel with R + 1/(sC).
  const std::complex<double> s(0, 2 * std::numbers::pi * f);
  // At high frequency the capacitor becomes a short, and the leg tends to rPaGnd in parallel with
  // rPaGndAc.
  const std::complex<double> leg = 1.0 / (1.0 / p.rPaGnd + 1.0 / (p.rPaGndAc + 1.0 / (s * p.cPaGndAc)));
  return 1.0 + p.rPaFb / leg;
}

}  // namespace mvtest
