#include "dk/ac.h"

#include <algorithm>
#include <numbers>

namespace dk {

namespace {

using cd = std::complex<double>;

// Plain complex product: the library's operator* also handles infinities
// specially and is far slower; this system only needs the textbook formula.
inline cd mul(cd a, cd b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// 1/a by the textbook formula (a zero a gives infinities and NaN, as a singular matrix should).
inline cd recip(cd a) {
  const double d = a.real() * a.real() + a.imag() * a.imag();
  return {a.real() / d, -a.imag() / d};
}

// Squared magnitude; orders entries as their magnitude does.
inline double mag2(cd a) { return a.real() * a.real() + a.imag() * a.imag(); }

// Nodal admittance matrix of nn nodes, ground (0) excluded, node k at k - 1.
struct Nodal {
  int32_t nn;
  std::vector<cd> y;

  cd& at(int32_t p, int32_t q) { return y[static_cast<size_t>(p - 1) * nn + (q - 1)]; }

  // Admittance a between nodes p and q.
  void stamp(int32_t p, int32_t q, cd a) {
    if (p) at(p, p) += a;
    if (q) at(q, q) += a;
    if (p && q) {
      at(p, q) -= a;
      at(q, p) -= a;
    }
  }

  // Current a * (V(c) - V(d)) leaving node p and entering node q.
  void stamp(int32_t p, int32_t q, int32_t c, int32_t d, double a) {
    if (p && c) at(p, c) += a;
    if (p && d) at(p, d) -= a;
    if (q && c) at(q, c) -= a;
    if (q && d) at(q, d) += a;
  }
};

}  // namespace

std::complex<double> acResponse(const Net& net, const std::vector<std::vector<double>>& Js,
                                const std::vector<std::pair<int32_t, int32_t>>& ranges, double freq,
                                int32_t in, int32_t outA, int32_t outB) {
  const int32_t nn = net.nn;
  if (nn == 0) return 0.0;
  const double w = 2.0 * std::numbers::pi * freq;
  Nodal Y{nn, std::vector<cd>(static_cast<size_t>(nn) * nn)};
  std::vector<cd> rhs(nn);

  for (const Net::R2& r : net.rs) Y.stamp(r.a, r.b, cd(1.0 / r.value, 0.0));
  for (const Net::R2& c : net.cs) Y.stamp(c.a, c.b, cd(0.0, w * c.value));
  for (const Net::Src& s : net.srcs) {
    if (!s.node) continue;
    Y.at(s.node, s.node) += 1.0 / s.r;
    if (s.in == in) rhs[s.node - 1] += 1.0 / s.r;  // 1 V behind r, in Norton form
  }
  for (const Net::VC& g : net.vcs) Y.stamp(g.a, g.b, g.c, g.d, g.g);
  const size_t nd = std::min(Js.size(), ranges.size());
  for (size_t d = 0; d < nd; ++d) {
    const auto [p, n] = ranges[d];
    for (int32_t k = 0; k < n; ++k)
      for (int32_t l = 0; l < n; ++l) {
        const double e = Js[d][static_cast<size_t>(k) * n + l];
        if (e == 0.0) continue;
        const Net::Port& pk = net.ports[p + k];
        const Net::Port& pl = net.ports[p + l];
        Y.stamp(pk.a, pk.b, pl.a, pl.b, e);
      }
  }
  for (int32_t k = 1; k <= nn; ++k)
    if (Y.at(k, k) == cd(0.0, 0.0)) Y.at(k, k) = 1e-12;  // isolated node

  // Gaussian elimination with partial pivoting (ties keep the earlier row).
  cd* a = Y.y.data();
  for (int32_t k = 0; k + 1 < nn; ++k) {
    int32_t p = k;
    double best = mag2(a[k * nn + k]);
    for (int32_t r = k + 1; r < nn; ++r) {
      const double m = mag2(a[r * nn + k]);
      if (m > best) {
        best = m;
        p = r;
      }
    }
    if (p != k) {
      std::swap_ranges(a + k * nn, a + (k + 1) * nn, a + p * nn);
      std::swap(rhs[k], rhs[p]);
    }
    const cd inv = recip(a[k * nn + k]);
    const cd* pivot = a + k * nn;
    for (int32_t r = k + 1; r < nn; ++r) {
      cd* row = a + r * nn;
      const cd f = mul(row[k], inv);
      if (f == cd(0.0, 0.0)) continue;
      for (int32_t j = k; j < nn; ++j) row[j] -= mul(f, pivot[j]);
      rhs[r] -= mul(f, rhs[k]);
    }
  }
  for (int32_t k = nn - 1; k >= 0; --k) {
    cd s = rhs[k];
    for (int32_t j = k + 1; j < nn; ++j) s -= mul(a[k * nn + j], rhs[j]);
    rhs[k] = mul(s, recip(a[k * nn + k]));
  }
  const cd va = outA ? rhs[outA - 1] : cd(0.0);
  const cd vb = outB ? rhs[outB - 1] : cd(0.0);
  return va - vb;
}

}  // namespace dk
