#include "dk/runner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "dk/dense.h"
#include "dk/simd.h"

namespace dk {

namespace {

// A group whose residual reaches this has diverged.
constexpr double kDiverged = 1e30;
// A residual below this share of the tolerance counts as exact: the first sweep of a
// step makes no Newton step for it.
constexpr double kExact = 1e-6;
// Settings of the damped fallback of a step.
constexpr int32_t kFallbackCalls = 4;
constexpr int32_t kFallbackIter = 60;
constexpr double kFallbackStepMax = 10.0;
// Line-search trials: step factors 1, 1/2, ... 1/32; the last is taken regardless.
constexpr int32_t kLineTrials = 6;
// Plan kinds of the groups of several ports whose device shapes have a solve
// of their own: one two-port device; a one-port and a two-port device, in
// either order.
constexpr int32_t kShape2 = 20, kShape12 = 120, kShape21 = 210;
// Ports beyond this many are not told apart by the masks of settled groups.
constexpr int32_t kMaskPorts = 64;
// Room for one device's Jacobian; also the stride of jr.
constexpr int32_t kJac = 16;
// A one-port device counts as off when a change of its port voltage moves no
// port voltage by more than this fraction through its current change.
constexpr double kOffGain = 1e-9;
// A current that moves no port voltage, state or output by more than this
// (volts), far below any tolerance the solver is run with, is left as it is
// while the device stays in its small range.
constexpr double kSmallMove = 1e-20;

// Largest |e| over n entries; NaN entries are ignored.
[[gnu::always_inline]] inline double maxAbs(const double* e, int32_t n) {
  double h = 0;
  for (int32_t a = 0; a < n; ++a) {
    const double t = std::fabs(e[a]);
    if (t > h) h = t;
  }
  return h;
}

// Smallest |e| over n entries; NaN entries are ignored. In lanes of L,
// the last ones overlapping those before when n is not a multiple of them.
// Always inlined, so the calling convention of vector values that the
// compilers warn about never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class L>
[[gnu::always_inline]] inline double minAbs(const double* e, int32_t n) {
  using T = typename L::T;
  double m = std::numeric_limits<double>::infinity();
  int32_t j = 0;
  if (n >= L::n) {
    T lo = L::splat(m);
    for (;; j += L::n) {
      if (j + L::n > n) j = n - L::n;
      const T a = L::abs(L::load(e + j));
      lo = a < lo ? a : lo;
      if (j + L::n == n) break;
    }
    // The lanes' smallest in halves, without going through memory.
    simd::V2 h;
    if constexpr (L::n == 4) {
      const simd::V2 a = {lo[0], lo[1]}, b = {lo[2], lo[3]};
      h = b < a ? b : a;
    } else {
      h = lo;
    }
    return h[1] < h[0] ? h[1] : h[0];
  }
  for (; j < n; ++j) {
    const double t = std::fabs(e[j]);
    if (t < m) m = t;
  }
  return m;
}
#pragma GCC diagnostic pop

// True when adding change times a column of F whose entries are at most fm
// in size leaves every q[j] as it is: each addend is below a quarter of q[j]'s
// last place, so the sum rounds back to q[j] (with or without a fused
// multiply-add). floor is 2^-54 min |q[j]|, computed here when negative; a
// zero q[j], an infinite or NaN change never count as negligible.
template <class L>
[[gnu::always_inline]] inline bool negligible(double change, double fm, const double* q, int32_t n,
                                              double& floor) {
  if (floor < 0) floor = 0x1p-54 * minAbs<L>(q, n);
  return std::fabs(change) * fm < floor;
}

// Solves M x = b in place (b becomes x) by Gaussian elimination with partial
// pivoting, M being n x n with stride n. The pivot rule is that of invert.
// Inlined into the fixed-size versions below so that the loops have constant bounds.
[[gnu::always_inline]] inline bool gauss(const int32_t n, double* M, double* b) {
  // The first pivots' reciprocals serve the back substitution too, which
  // then waits for no division.
  double rec[kJac];
#pragma GCC unroll 4
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    double best = std::fabs(M[k * n + k]);
#pragma GCC unroll 4
    for (int32_t l = k + 1; l < n; ++l) {
      const double t = std::fabs(M[l * n + k]);
      if (t > best) {
        best = t;
        p = l;
      }
    }
    if (best < kPivotMin) return false;
    if (p != k) {
#pragma GCC unroll 4
      for (int32_t j = k; j < n; ++j) std::swap(M[k * n + j], M[p * n + j]);
      std::swap(b[k], b[p]);
    }
    const double inv = 1.0 / M[k * n + k];
    if (k < kJac) rec[k] = inv;
#pragma GCC unroll 4
    for (int32_t l = k + 1; l < n; ++l) {
      const double f = M[l * n + k] * inv;
      if (f == 0.0) continue;
#pragma GCC unroll 4
      for (int32_t j = k + 1; j < n; ++j) M[l * n + j] -= f * M[k * n + j];
      b[l] -= f * b[k];
    }
  }
#pragma GCC unroll 4
  for (int32_t k = n - 1; k >= 0; --k) {
    double s = b[k];
#pragma GCC unroll 4
    for (int32_t j = k + 1; j < n; ++j) s -= M[k * n + j] * b[j];
    b[k] = k < kJac ? s * rec[k] : s / M[k * n + k];
  }
  return true;
}

template <int32_t N>
[[gnu::always_inline]] inline bool gaussN(double* M, double* b) {
  return gauss(N, M, b);
}

// Below this |det M| over the product of M's rows' sums of |entries| (at
// most 1), a system of two or three ports is solved by elimination with
// pivoting instead of by cofactors.
constexpr double kCofactorMin = 1e-8;

// Solves M x = b in place for N fixed at compile time. Two or three ports:
// by cofactors over the determinant, without branches, when M is far from
// singular; otherwise (and for other sizes) as gaussN. Returns false as
// gaussN does.
template <int32_t N>
[[gnu::always_inline]] inline bool solveFixed(double* M, double* b) {
  if constexpr (N == 2) {
    const double det = M[0] * M[3] - M[1] * M[2];
    const double rows = (std::fabs(M[0]) + std::fabs(M[1])) * (std::fabs(M[2]) + std::fabs(M[3]));
    if (std::fabs(det) >= kCofactorMin * rows && std::fabs(det) >= kPivotMin) {
      const double inv = 1.0 / det, b0 = b[0], b1 = b[1];
      b[0] = (M[3] * b0 - M[1] * b1) * inv;
      b[1] = (M[0] * b1 - M[2] * b0) * inv;
      return true;
    }
  } else if constexpr (N == 3) {
    const double c00 = M[4] * M[8] - M[5] * M[7], c01 = M[5] * M[6] - M[3] * M[8], c02 = M[3] * M[7] - M[4] * M[6];
    const double det = M[0] * c00 + M[1] * c01 + M[2] * c02;
    const double rows = (std::fabs(M[0]) + std::fabs(M[1]) + std::fabs(M[2])) *
                        (std::fabs(M[3]) + std::fabs(M[4]) + std::fabs(M[5])) *
                        (std::fabs(M[6]) + std::fabs(M[7]) + std::fabs(M[8]));
    if (std::fabs(det) >= kCofactorMin * rows && std::fabs(det) >= kPivotMin) {
      const double c10 = M[2] * M[7] - M[1] * M[8], c11 = M[0] * M[8] - M[2] * M[6], c12 = M[1] * M[6] - M[0] * M[7];
      const double c20 = M[1] * M[5] - M[2] * M[4], c21 = M[2] * M[3] - M[0] * M[5], c22 = M[0] * M[4] - M[1] * M[3];
      const double inv = 1.0 / det, b0 = b[0], b1 = b[1], b2 = b[2];
      b[0] = (c00 * b0 + c10 * b1 + c20 * b2) * inv;
      b[1] = (c01 * b0 + c11 * b1 + c21 * b2) * inv;
      b[2] = (c02 * b0 + c12 * b1 + c22 * b2) * inv;
      return true;
    }
  }
  return gaussN<N>(M, b);
}

bool solveLinear(int32_t n, double* M, double* b) {
  using Fn = bool (*)(double*, double*);
  static constexpr Fn kFixed[] = {
      nullptr,      gaussN<1>,  gaussN<2>,  gaussN<3>,  gaussN<4>,  gaussN<5>,
      gaussN<6>,    gaussN<7>,  gaussN<8>,  gaussN<9>,  gaussN<10>, gaussN<11>,
      gaussN<12>,   gaussN<13>, gaussN<14>, gaussN<15>, gaussN<16>,
  };
  if (n >= 1 && n <= 16) return kFixed[n](M, b);
  return gauss(n, M, b);
}

}  // namespace

void Runner::set(Sys s) {
  Sys prev = std::move(sys);
  sys = std::move(s);
  // The runner's own copy may use dense rows where they pay off. A recompile
  // after a value change keeps the sparsity, so the previous system's column
  // forms are taken over where they fit.
  sys.cDE.fin(sys.cDE.cols, true, prev.cDE);
  sys.cF.fin(sys.cF.cols, true, prev.cF);
  sys.cABC.fin(sys.cABC.cols, true, prev.cABC);
  sys.cGHK.fin(sys.cGHK.cols, true, prev.cGHK);

  // The capacitor voltages and the outputs are products of the same
  // [x | u | i]: when both are sparse, one product of their stacked rows
  // shares the inputs and the row blocks.
  Sys::Csr prevOut = std::move(out);
  out = Sys::Csr();
  if (sys.ok && !sys.cABC.dense && !sys.cGHK.dense && sys.cABC.cols == sys.cGHK.cols) {
    out.rp = sys.cABC.rp;
    const int32_t base = out.rp.back();
    for (size_t r = 1; r < sys.cGHK.rp.size(); ++r) out.rp.push_back(base + sys.cGHK.rp[r]);
    out.ci = sys.cABC.ci;
    out.ci.insert(out.ci.end(), sys.cGHK.ci.begin(), sys.cGHK.ci.end());
    out.v = sys.cABC.v;
    out.v.insert(out.v.end(), sys.cGHK.v.begin(), sys.cGHK.v.end());
    out.cut = sys.nx;  // vb, then y
    out.fin(sys.cABC.cols, true, prevOut);
  }
  prepare();
}

void Runner::update(const Sys& s, const FormValues& values) {
  const bool same = sys.ok && s.ok && s.nn == sys.nn && s.nx == sys.nx && s.np == sys.np && s.nu == sys.nu &&
                    s.no == sys.no && s.nc == sys.nc;
  const bool stacked = !out.rp.empty();
  // A correction of the compile this runner last took stores the same places.
  const bool places = s.places != 0 && s.places == sys.places;
  // Refilled one by one: a pattern that differs anywhere sends it all through set,
  // which rebuilds every form from s's values whatever was refilled before. With
  // the stacked form the step multiplies by out alone, so [A | B | C] and
  // [G | H | K] are not refilled.
  auto refill = [&](Sys::Csr& own, const Sys::Csr& n, int32_t k) { return own.refill(n, places, values.of(k)); };
  if (!same || !refill(sys.cDE, s.cDE, 0) || !refill(sys.cF, s.cF, 1) ||
      (stacked ? !out.refill(s.cABC, s.cGHK, places, values.of(2), values.of(3))
               : !refill(sys.cABC, s.cABC, 2) || !refill(sys.cGHK, s.cGHK, 3))) {
    Sys copy(s);
    values.into(copy);
    set(std::move(copy));
    return;
  }
  // The step reads the forms (refilled above), F, Ft and gc; the work arrays and
  // groups depend on the shape alone, which is unchanged. As after set, the first
  // step predicts from the last solution alone.
  sys.T = s.T;
  // The forms now hold s's places: later corrections of s's compile are known by them.
  sys.places = s.places;
  sys.F = s.F;
  sys.Ft = s.Ft;
  sys.gc = s.gc;
  vPrev = v;
  offBounds(false);
}

// Work arrays and device groups for the system in sys.
void Runner::prepare() {
  const size_t nx = static_cast<size_t>(sys.nx);
  const size_t np = static_cast<size_t>(sys.np);
  if (x.size() != nx) x.assign(nx, 0.0);
  if (v.size() != np) {
    v.assign(np, 0.0);
    i.assign(np, 0.0);
  }
  vb.assign(nx, 0.0);
  p.assign(np, 0.0);
  if (jr.size() != np * kJac) {
    jr.assign(np * kJac, 0.0);
    jrKnown = false;
  }
  m.assign(np * np, 0.0);
  dv.assign(np, 0.0);
  vSave.assign(np, 0.0);
  r.assign(np, 0.0);
  q.assign(np, 0.0);
  iOld.assign(np, 0.0);
  vPrev = v;

  // Groups 0 .. ng - 1 are the owner's; group ng holds every device.
  int32_t ng = 0;
  for (size_t k = 0; k < devs.size(); ++k) {
    const int32_t e = k < devGroup.size() ? devGroup[k] : 0;
    ng = std::max(ng, e + 1);
  }
  // Emptied in place: a recompile with the same devices refills them without allocating.
  gDevs.resize(ng + 1);
  gPorts.resize(ng + 1);
  gBlk.resize(ng + 1);
  for (int32_t g = 0; g <= ng; ++g) {
    gDevs[g].clear();
    gPorts[g].clear();
    gBlk[g].clear();
  }
  for (size_t k = 0; k < devs.size(); ++k) {
    const int32_t e = k < devGroup.size() ? devGroup[k] : 0;
    for (int32_t g : {e, ng}) {
      gDevs[g].push_back(static_cast<int32_t>(k));
      for (int32_t c = 0; c < devs[k].np; ++c) gPorts[g].push_back(devs[k].p0 + c);
      gBlk[g].push_back({devs[k].p0, devs[k].np});
    }
  }
  xui.assign(nx + sys.nu + np, 0.0);
  fi.assign(np, 0.0);
  gKind.assign(ng + 1, 0);
  flatPorts.clear();
  flatStart.assign(ng + 2, 0);
  for (int32_t g = 0; g <= ng; ++g) {
    const int32_t n = static_cast<int32_t>(gPorts[g].size());
    if (n >= 1 && n <= 4) gKind[g] = gBlk[g].size() == static_cast<size_t>(n) ? n : -n;
    flatStart[g] = static_cast<int32_t>(flatPorts.size());
    for (int32_t k : gDevs[g])
      for (int32_t c = 0; c < devs[k].np; ++c) flatPorts.push_back(devs[k].p0 + c);
  }
  flatStart[ng + 1] = static_cast<int32_t>(flatPorts.size());
  plan.assign(ng + 1, Plan());
  flatBlk.clear();
  blkDev.clear();
  for (int32_t g = 0; g <= ng; ++g) {
    int32_t kind = gKind[g];
    const std::vector<Blk>& B = gBlk[g];
    if (kind == -2 && B.size() == 1) kind = kShape2;
    if (kind == -3 && B.size() == 2) kind = B[0].np == 1 ? kShape12 : kShape21;
    uint64_t mask = 0;
    for (int32_t port : gPorts[g]) mask |= port >= 0 && port < kMaskPorts ? uint64_t{1} << port : ~uint64_t{0};
    plan[g] = {kind, flatStart[g], static_cast<int32_t>(flatBlk.size()), static_cast<int32_t>(gDevs[g].size()),
               mask};
    for (int32_t k : gDevs[g]) {
      flatBlk.push_back({devs[k].p0, devs[k].np});
      blkDev.push_back(k);
    }
  }

  // Every port belongs to one of the owner's groups unless a port has no device.
  size_t owned = 0;
  for (int32_t g = 0; g < ng; ++g) owned += gPorts[g].size();
  portsOwned = owned == np;

  // The owner's groups in port order, each port below kMaskPorts in one of
  // them: a sweep can then go from group to group by the lowest port beyond
  // its bound instead of looking at every group.
  portGroup.assign(np, -1);
  groupsAfter.assign(ng, 0);
  portOrdered = portsOwned && np <= kMaskPorts && ng > 0;
  int32_t last = -1;
  for (int32_t g = 0; g < ng && portOrdered; ++g) {
    if (gPorts[g].empty()) portOrdered = false;
    for (int32_t port : gPorts[g]) {
      if (port <= last || port >= static_cast<int32_t>(np)) portOrdered = false;
      else portGroup[port] = g;
      last = std::max(last, port);
    }
    groupsAfter[g] = last + 1 < kMaskPorts ? ~((uint64_t{1} << (last + 1)) - 1) : 0;
  }

  jOff.assign(np, -1.0);
  offDevs.assign(devs.size(), 0);
  offPorts.assign(devs.size(), 0);
  evalDevs.assign(devs.size(), 0);
  evalPos.assign(devs.size(), 0);
  offCount = 0;
  sorted = false;
  onDevs.assign(devs.size(), 0);
  offSel.assign(np, 0.0);
  offBounds(true);
}

// ftMax: the largest entry of each column of F (row of Ft). jOff of the
// one-port devices from that of their column; the other entries keep -1. The
// quiet and small ranges of the one-port devices from the owner; the other
// ports get empty ones.
void Runner::offBounds(bool atSet) {
  if (!sys.ok) return;
  const int32_t np = sys.np;
  ftMax.resize(np);
  for (int32_t k = 0; k < np; ++k) ftMax[k] = maxAbs(&sys.Ft.a[static_cast<size_t>(k) * np], np);
  if (atSet || reachOverF.size() != static_cast<size_t>(np)) {
    // How much further a port's current reaches into the states and outputs
    // than into the ports: the largest entry of its columns of C and K over
    // that of F. Only a set brings C and K; updates keep the ratio.
    reachOverF.assign(np, 1.0);
    const bool full = sys.C.rows == sys.nx && sys.C.cols == np && sys.K.rows == sys.no && sys.K.cols == np;
    for (int32_t k = 0; k < np && full; ++k) {
      double reach = 0;
      for (int32_t r = 0; r < sys.nx; ++r) reach = std::max(reach, std::fabs(sys.C.at(r, k)));
      for (int32_t r = 0; r < sys.no; ++r) reach = std::max(reach, std::fabs(sys.K.at(r, k)));
      reachOverF[k] = ftMax[k] > 0 ? std::max(1.0, reach / ftMax[k]) : 0.0;
    }
  }
  quietLo.assign(np, 1.0);
  quietHi.assign(np, -1.0);
  smallLo.assign(np, 1.0);
  smallHi.assign(np, -1.0);
  smallI.assign(np, -1.0);
  smallPorts = 0;
  for (const Dev& d : devs) {
    if (d.np != 1 || d.p0 < 0 || d.p0 >= np) continue;
    const int32_t port = d.p0;
    double lo = 1.0, hi = -1.0;
    if (fnQuiet && fnQuiet(d, &lo, &hi)) {
      quietLo[port] = lo;
      quietHi[port] = hi;
    }
    const double big = ftMax[port];
    jOff[port] = big > 0 ? kOffGain / big : 0.0;
    // A current within iMax moves no port voltage, state or output by more
    // than kSmallMove; a Jacobian within jOff keeps the device off.
    const double reach = big * reachOverF[port];
    const double iMax = kSmallMove / reach;
    lo = 1.0;
    hi = -1.0;
    if (fnSmall && reach > 0 && std::isfinite(iMax) && fnSmall(d, iMax, jOff[port], &lo, &hi)) {
      smallLo[port] = lo;
      smallHi[port] = hi;
      smallI[port] = iMax;
      if (port < kMaskPorts) smallPorts |= uint64_t{1} << port;
    }
  }
}

namespace {

// Device d through the single-device function fn, at its port voltages in V:
// its currents into I and its Jacobian rows into JR.
[[gnu::always_inline]] inline void evalOne(Runner::DevFn fn, const Dev& d, const double* V, double* I, double* JR) {
  double* row = JR + static_cast<size_t>(kJac) * d.p0;
  if (d.np == 1) {
    // A one-port Jacobian has the layout of its jr row, which has room for 16 values.
    fn(d, V + d.p0, I + d.p0, row);
    return;
  }
  double J[kJac];
  fn(d, V + d.p0, I + d.p0, J);
  if (d.np == 2) {
    row[0] = J[0];
    row[1] = J[1];
    row[kJac] = J[2];
    row[kJac + 1] = J[3];
    return;
  }
  for (int32_t a = 0; a < d.np; ++a)
    for (int32_t c = 0; c < d.np; ++c) row[kJac * a + c] = J[a * d.np + c];
}

}  // namespace

[[gnu::always_inline]] inline void Runner::evalDevice(int32_t k) { evalOne(fn, devs[k], v.data(), i.data(), jr.data()); }

// Bit p set when port p of n (at most 64) is that of a device predicted as
// off: a device of one port whose Jacobian at the last solution (row p of
// JR) is below its bound JO[p] in size; the other ports' bounds are negative.
template <class L>
[[gnu::always_inline]] inline uint64_t offMask(const double* JR, const double* JO, int32_t n) {
  uint64_t bits = 0;
  simd::overLanes<L>(n, [&](auto lanes, int32_t p) __attribute__((always_inline)) {
    using K = decltype(lanes);
    bits |= uint64_t{simd::laneBits(K::abs(K::template strided<kJac>(JR + kJac * p)) < K::load(JO + p))} << p;
  });
  return bits;
}

// Sorts the devices into those predicted as off, the devices of one port
// whose port's bit is set in bits (offDevs, offPorts, in port order;
// offCount of them), and the others (onDevs, in device order). Of several
// devices of one port, only the first can be off. offBits, and offSel in
// lanes, mark the off devices' ports. The step calls this only when bits
// changes.
[[gnu::noinline]] void Runner::sortDevices(uint64_t bits) {
  const int32_t nd = static_cast<int32_t>(devs.size());
  sorted = true;
  // The bit of a device's port when it has one port within the masks, else 0.
  auto portBit = [](const Dev& d) {
    return d.np == 1 && d.p0 >= 0 && d.p0 < kMaskPorts ? uint64_t{1} << d.p0 : uint64_t{0};
  };
  uint64_t ports = 0;
  int32_t nOn = 0;
  for (int32_t k = 0; k < nd; ++k) {
    const uint64_t port = portBit(devs[k]);
    if (bits & port & ~ports) ports |= port;
    else onDevs[nOn++] = k;
  }
  const uint64_t placed = ports;
  offBits = placed;
  offCount = nd - nOn;
  for (size_t p = 0; p < offSel.size(); ++p) offSel[p] = p < kMaskPorts && (placed >> p & 1) ? 1.0 : 0.0;
  for (int32_t k = 0; k < nd; ++k) {
    const uint64_t port = portBit(devs[k]);
    if (!(ports & port)) continue;
    const int32_t at = std::popcount(placed & (port - 1));
    offDevs[at] = k;
    offPorts[at] = devs[k].p0;
    ports &= ~port;  // the first device of the port is the one placed
  }
}

// Re-evaluates the devices of group g and brings q = p + F i up to date with
// the change of their currents, column by column of F, so that the other
// groups see the new currents without a full product. Devices do not read q,
// so each device's columns are added right after it is evaluated; the order
// of the additions is that of the group's ports.
template <class L>
[[gnu::always_inline]] inline void Runner::updateDevices(int32_t g) {
  const int32_t np = sys.np;
  for (int32_t k : gDevs[g]) {
    const int32_t p0 = devs[k].p0, n = devs[k].np;
    for (int32_t c = 0; c < n; ++c) iOld[p0 + c] = i[p0 + c];
    evalDevice(k);
    for (int32_t c = 0; c < n; ++c) {
      const double d = i[p0 + c] - iOld[p0 + c];
      if (d == 0.0) continue;
      simd::addScaled<L>(q.data(), d, &sys.Ft.a[static_cast<size_t>(p0 + c) * np], np);
    }
  }
}

// updateDevices for a group of N ports (N = 0: any size); Single: every device
// has one port, device a of the group owning its port a.
template <int32_t N, bool Single, class L>
[[gnu::always_inline]] inline void Runner::updateGroup(int32_t g) {
  if (!Single) {
    updateDevices<L>(g);
    return;
  }
  const int32_t* P = gPorts[g].data();
  const int32_t* D = gDevs[g].data();
  const int32_t n = N ? N : static_cast<int32_t>(gPorts[g].size());
  const int32_t np = sys.np;
  for (int32_t a = 0; a < n; ++a) {
    const int32_t port = P[a];
    const double before = i[port];
    iOld[port] = before;
    fn(devs[D[a]], &v[port], &i[port], &jr[static_cast<size_t>(kJac) * port]);
    const double d = i[port] - before;
    if (d != 0.0) simd::addScaled<L>(q.data(), d, &sys.Ft.a[static_cast<size_t>(port) * np], np);
  }
}

[[gnu::always_inline]] inline double Runner::groupNorm(int32_t g) {
  const std::vector<int32_t>& P = gPorts[g];
  const int32_t n = static_cast<int32_t>(P.size());
  for (int32_t a = 0; a < n; ++a) r[a] = v[P[a]] - q[P[a]];
  return maxAbs(r.data(), n);
}

namespace {

// One row's entries of I - F_GG J_G in the columns of one device of NP
// ports (NP = 0: np ports, any count): fb is the row of F from the device's
// first port on, jb the device's first jr row, e the column of the row's
// diagonal entry counted from the device's first port (outside 0 .. NP - 1
// when the diagonal lies elsewhere).
template <int32_t NP>
[[gnu::always_inline]] inline void rowBlock(double* row, const double* fb, const double* jb, int32_t e,
                                            int32_t np = NP) {
  if constexpr (NP == 1) {
    row[0] = (e == 0 ? 1.0 : 0.0) - fb[0] * jb[0];
  } else if constexpr (NP == 2) {
    row[0] = (e == 0 ? 1.0 : 0.0) - (fb[0] * jb[0] + fb[1] * jb[kJac]);
    row[1] = (e == 1 ? 1.0 : 0.0) - (fb[0] * jb[1] + fb[1] * jb[kJac + 1]);
  } else if constexpr (NP == 3) {
    for (int32_t c = 0; c < 3; ++c)
      row[c] = (e == c ? 1.0 : 0.0) - (fb[0] * jb[c] + fb[1] * jb[kJac + c] + fb[2] * jb[2 * kJac + c]);
  } else {
    for (int32_t c = 0; c < np; ++c) {
      double s = e == c ? 1.0 : 0.0;
      for (int32_t k = 0; k < np; ++k) s -= fb[k] * jb[kJac * k + c];
      row[c] = s;
    }
  }
}

// The iteration matrix I - F_GG J_G of a group of n ports P (N: n fixed at
// compile time, 0: any) whose devices occupy the nb port blocks blk, in M
// (n x n, stride n); Single: every device of the group has one port.
template <int32_t N, bool Single>
[[gnu::always_inline]] inline void fillM(const double* F, int32_t np, const double* J, const int32_t* P,
                                         int32_t size, const Runner::Blk* blk, size_t nb, double* M) {
  const int32_t n = N ? N : size;
  for (int32_t a = 0; a < n; ++a) {
    const int32_t pa = P[a];
    const double* f = &F[static_cast<size_t>(pa) * np];  // row pa of F
    double* row = M + static_cast<size_t>(a) * n;
    if (Single) {
      for (int32_t b = 0; b < n; ++b) rowBlock<1>(row + b, f + P[b], J + kJac * P[b], a - b);
      continue;
    }
    for (size_t bi = 0; bi < nb; ++bi) {
      const Runner::Blk& b = blk[bi];
      const double* fb = f + b.p0;
      const double* jb = J + kJac * b.p0;
      const int32_t e = pa - b.p0;
      switch (b.np) {
        case 1:
          rowBlock<1>(row, fb, jb, e);
          break;
        case 2:
          rowBlock<2>(row, fb, jb, e);
          break;
        case 3:
          rowBlock<3>(row, fb, jb, e);
          break;
        default:
          rowBlock<0>(row, fb, jb, e, b.np);
      }
      row += b.np;
    }
  }
}

// Row a of the iteration matrix of a group whose devices have the port
// counts S, S...: the entries from the group's port Pos on.
template <int32_t Pos, int32_t S, int32_t... Rest>
[[gnu::always_inline]] inline void shapedRow(double* row, const double* f, const double* J, const int32_t* P,
                                             int32_t a) {
  const int32_t p0 = P[Pos];
  rowBlock<S>(row + Pos, f + p0, J + kJac * p0, a - Pos);
  if constexpr (sizeof...(Rest) > 0) shapedRow<Pos + S, Rest...>(row, f, J, P, a);
}

// fillM for a group of N ports whose devices have the port counts S...,
// known at compile time (the same entries, computed alike).
template <int32_t N, int32_t... S>
[[gnu::always_inline]] inline void fillShaped(const double* F, int32_t np, const double* J, const int32_t* P,
                                              double* M) {
#pragma GCC unroll 4
  for (int32_t a = 0; a < N; ++a)
    shapedRow<0, S...>(M + a * N, &F[static_cast<size_t>(P[a]) * np], J, P, a);
}

}  // namespace

template <int32_t N, bool Single>
[[gnu::always_inline]] inline void Runner::buildM(int32_t g, double* M) const {
  fillM<N, Single>(sys.F.a.data(), sys.np, jr.data(), gPorts[g].data(), static_cast<int32_t>(gPorts[g].size()),
                   gBlk[g].data(), gBlk[g].size(), M);
}

void Runner::buildA(int32_t g, double* M) {
  if (gBlk[g].size() == gPorts[g].size()) buildM<0, true>(g, M);
  else buildM<0, false>(g, M);
}

// Newton solve of a group of N ports (N = 0: any size); the size is fixed at
// compile time for the small groups so that their loops unroll.
template <int32_t N, bool Single, class L>
[[gnu::always_inline]] inline double Runner::solveN(int32_t g) {
  const int32_t* P = gPorts[g].data();
  const int32_t n = N ? N : static_cast<int32_t>(gPorts[g].size());
  double* res = r.data();
  double* d = dv.data();
  double first = 0;
  for (int32_t k = 0;;) {
    for (int32_t a = 0; a < n; ++a) res[a] = v[P[a]] - q[P[a]];
    const double norm = maxAbs(res, n);
    if (k == 0) first = norm;
    if (!(norm < kDiverged)) return norm;
    if (norm < tol && !(k == 0 && stepOnce)) return first;

    buildM<N, Single>(g, m.data());
    for (int32_t a = 0; a < n; ++a) d[a] = -res[a];
    if (!(N ? gaussN<N>(m.data(), d) : solveLinear(n, m.data(), d))) return first;
    const double big = maxAbs(d, n);
    const double s = big > stepMax ? stepMax / big : 1.0;

    if (robust) {
      for (int32_t a = 0; a < n; ++a) vSave[a] = v[P[a]];
      double f = 1.0;
      for (int32_t t = 0; t < kLineTrials; ++t, f *= 0.5) {
        for (int32_t a = 0; a < n; ++a) v[P[a]] = vSave[a] + s * f * d[a];
        updateGroup<N, Single, L>(g);
        if (norm > groupNorm(g)) break;
      }
    } else {
      for (int32_t a = 0; a < n; ++a) v[P[a]] += s * d[a];
      updateGroup<N, Single, L>(g);
    }
    ++newtonIters;
    if (++k >= maxIter) return first;
  }
}

// What the per-sample solves of one step read: the solver's arrays, the
// flat plan of its groups and its settings, fetched once per step and held in
// locals, so that no container is looked up again inside the sweeps.
struct Runner::Hot {
  double* V;
  double* Q;
  double* I;
  double* JR;
  const double* F;
  const double* Ft;
  const Dev* D;
  const int32_t* ports;  // flatPorts
  const Blk* blk;        // flatBlk
  const int32_t* bdev;   // blkDev
  DevFn fn;
  DevsFn fl;
  int32_t np;
  int32_t maxIter;
  double tol;
  double stepMax;
};

Runner::Hot Runner::hot() {
  return {v.data(),        q.data(),         i.data(),      jr.data(),   sys.F.a.data(), sys.Ft.a.data(),
          devs.data(),     flatPorts.data(), flatBlk.data(), blkDev.data(), fn,          fnList,          sys.np,
          maxIter,         tol,              stepMax};
}

// Evaluates the devices list[0 .. n) at their port voltages in V: their
// currents into I and their Jacobian rows into JR, through the owner's list
// function when there is one.
[[gnu::always_inline]] inline void Runner::evalList(const Hot& h, const int32_t* list, int32_t n) {
  if (h.fl) {
    h.fl(h.D, list, n, h.V, h.I, h.JR, kJac);
    return;
  }
  for (int32_t a = 0; a < n; ++a) evalOne(h.fn, h.D[list[a]], h.V, h.I, h.JR);
}

// The change of current of a device predicted as off (dev, at port), evaluated
// at v = q. One whose change would move some q by more than a Newton step may
// move a voltage has turned on hard: q lies far beyond its knee, and its
// current there, carried into the q of the devices after it, would throw them
// far off in turn. Such a device takes the voltage of the last solution
// instead, where it was off, and is left to the Newton sweeps.
[[gnu::always_inline]] inline double Runner::offChange(const Hot& h, const int32_t* dev, int32_t port) {
  const double change = h.I[port] - iOld[port];
  if (!(std::fabs(change) * ftMax[port] > h.stepMax)) return change;
  h.V[port] = vPrev[port];
  evalList(h, dev, 1);
  return h.I[port] - iOld[port];
}

// True when a one-port device's voltage at lies in its quiet range: its
// current and Jacobian there are exactly zero.
[[gnu::always_inline]] inline bool Runner::quiet(int32_t port, double at) const {
  return at > quietLo[port] && at < quietHi[port];
}

// True when a one-port device's voltage at lies in its small range and its
// current and Jacobian are that small: it keeps them without an evaluation,
// the current it would take instead being as small.
[[gnu::always_inline]] inline bool Runner::small(const Hot& h, int32_t port, double at) const {
  return at > smallLo[port] && at < smallHi[port] && std::fabs(h.I[port]) <= smallI[port] &&
         std::fabs(h.JR[static_cast<size_t>(kJac) * port]) <= jOff[port];
}

// Evaluates the devices of group g (N ports, so at most N devices) at their
// port voltages in V, leaving out those in their small range.
template <int32_t N>
[[gnu::always_inline]] inline void Runner::evalGroupDevs(const Hot& h, const Plan& g) {
  const int32_t* const BD = h.bdev + g.b0;
  if (!(g.mask & smallPorts)) {
    evalList(h, BD, g.nb);
    return;
  }
  int32_t keep[N];
  int32_t n = 0;
  for (int32_t b = 0; b < g.nb; ++b) {
    const Dev& d = h.D[BD[b]];
    if (d.np != 1 || !small(h, d.p0, h.V[d.p0])) keep[n++] = BD[b];
  }
  if (n > 0) evalList(h, keep, n);
}

// Newton solve of a group of N ports (plan g) outside the line search, with
// everything it reads in h; the residual, step and iteration matrix live on
// the stack. S... are the port counts of the group's devices when known at
// compile time (none: read from the plan). A group whose residual on entry
// is below bound, or has diverged, makes no Newton step; otherwise it makes
// steps until the residual is below tol. Returns the largest residual on
// entry (or the diverged one).
template <class L, int32_t N, int32_t... S>
[[gnu::always_inline]] inline double Runner::solveLean(const Hot& h, const Plan& g, double bound) {
  const int32_t* const P = h.ports + g.at;
  double res[N];
  for (int32_t a = 0; a < N; ++a) res[a] = h.V[P[a]] - h.Q[P[a]];
  double norm = maxAbs(res, N);
  if (norm < bound || !(norm < kDiverged)) return norm;
  const double first = norm;
  for (int32_t k = 0;;) {
    double M[N * N], d[N];
    if constexpr (sizeof...(S) > 0) fillShaped<N, S...>(h.F, h.np, h.JR, P, M);
    else fillM<N, false>(h.F, h.np, h.JR, P, N, h.blk + g.b0, static_cast<size_t>(g.nb), M);
    for (int32_t a = 0; a < N; ++a) d[a] = -res[a];
    if (!solveFixed<N>(M, d)) return first;
    const double big = maxAbs(d, N);
    const double s = big > h.stepMax ? h.stepMax / big : 1.0;
    for (int32_t a = 0; a < N; ++a) h.V[P[a]] += s * d[a];
    // The group's devices at the new voltages, and q brought up to date with
    // the changes of their currents, column by column of F in the order of
    // the group's ports (devices do not read q).
    double before[N];
    for (int32_t a = 0; a < N; ++a) before[a] = h.I[P[a]];
    evalGroupDevs<N>(h, g);
    double change[N];
    const double* cols[N];
    int32_t moved = 0;
    for (int32_t a = 0; a < N; ++a) {
      change[moved] = h.I[P[a]] - before[a];
      cols[moved] = h.Ft + static_cast<size_t>(P[a]) * h.np;
      if (change[moved] != 0.0) ++moved;
    }
    simd::addColumns<L, N>(h.Q, change, cols, moved, h.np);
    ++newtonIters;
    if (++k >= h.maxIter) return first;
    for (int32_t a = 0; a < N; ++a) res[a] = h.V[P[a]] - h.Q[P[a]];
    norm = maxAbs(res, N);
    if (!(norm < kDiverged)) return norm;
    if (norm < h.tol) return first;
  }
}

// One visit of group g in a sweep: the solve fitted to its size and device
// shapes (kind: the port count, negative when a device has several ports; 0
// for more than four ports). A group makes no Newton step when its residual
// is below tol, or on a step's first sweep (first) below the negligible
// kExact tol. Returns the group's largest residual on entry.
template <class L>
[[gnu::always_inline]] inline double Runner::visit(const Hot& h, int32_t g, bool first) {
  const Plan& pg = plan[g];
  const double bound = first ? kExact * h.tol : h.tol;
  switch (pg.kind) {
    case 1: {
      // A one-port device at zero current whose v = q lies in its quiet range
      // keeps zero current there: v = q solves its group exactly, and q stays.
      const int32_t port = h.ports[pg.at];
      const double at = h.Q[port];
      if (h.I[port] == 0.0 && quiet(port, at)) {
        const double norm = std::fabs(h.V[port] - at);
        if (!(norm < bound)) {
          h.V[port] = at;
          h.JR[static_cast<size_t>(kJac) * port] = 0.0;
        }
        return norm;
      }
      return solveLean<L, 1, 1>(h, pg, bound);
    }
    case 2:
      return solveLean<L, 2, 1, 1>(h, pg, bound);
    case 3:
      return solveLean<L, 3, 1, 1, 1>(h, pg, bound);
    case 4:
      return solveLean<L, 4, 1, 1, 1, 1>(h, pg, bound);
    case kShape2:
      return solveLean<L, 2, 2>(h, pg, bound);
    case kShape12:
      return solveLean<L, 3, 1, 2>(h, pg, bound);
    case kShape21:
      return solveLean<L, 3, 2, 1>(h, pg, bound);
    case -3:
      return solveLean<L, 3>(h, pg, bound);
    case -4:
      return solveLean<L, 4>(h, pg, bound);
    default: {
      const double norm = groupNorm(g);
      stepOnce = first && !(norm < bound);
      const double found = norm < h.tol && !stepOnce ? norm
                           : gBlk[g].size() == gPorts[g].size() ? solveN<0, true, L>(g)
                                                                 : solveN<0, false, L>(g);
      stepOnce = false;
      return found;
    }
  }
}

// Dispatch to the solve fitted to the group's size and device shapes.
template <class L>
[[gnu::always_inline]] inline double Runner::solveAt(int32_t g) {
  if (!robust && plan[g].kind != 0) return visit<L>(hot(), g, false);
  switch (gKind[g]) {
    case 1:
      return solveN<1, true, L>(g);
    case 2:
      return solveN<2, true, L>(g);
    case 3:
      return solveN<3, true, L>(g);
    case 4:
      return solveN<4, true, L>(g);
    case -2:
      return solveN<2, false, L>(g);
    case -3:
      return solveN<3, false, L>(g);
    case -4:
      return solveN<4, false, L>(g);
    default:
      return gBlk[g].size() == gPorts[g].size() ? solveN<0, true, L>(g) : solveN<0, false, L>(g);
  }
}

// The devices predicted as off (the ports of offBits) take v = q and keep
// their currents as iOld, all ports in lanes at once. Returns the bits of
// the ports that keep their currents without an evaluation, by the tests
// of quiet and small in lanes: those at zero current whose q lies in their
// quiet range, and those whose q lies in their small range at a current
// and Jacobian that small. Sets zeroJac to the bits of the former whose
// Jacobian is not zero yet. iOld is written for every port, being read
// only for the off ones until a device evaluation sets it again.
template <class L>
[[gnu::always_inline]] inline uint64_t Runner::takeQ(const Hot& h, uint64_t& zeroJac) {
  const double* const S = offSel.data();
  const double* const QL = quietLo.data();
  const double* const QH = quietHi.data();
  const double* const SL = smallLo.data();
  const double* const SH = smallHi.data();
  const double* const SI = smallI.data();
  const double* const JO = jOff.data();
  double* const IO = iOld.data();
  uint64_t jacB = 0, keepB = 0;
  simd::overLanes<L>(h.np, [&](auto lanes, int32_t p) __attribute__((always_inline)) {
    using K = decltype(lanes);
    const typename K::T at = K::load(h.Q + p), was = K::load(h.I + p), zero = K::splat(0.0);
    K::store(h.V + p, K::load(S + p) != zero ? at : K::load(h.V + p));
    K::store(IO + p, was);
    using simd::both;
    const auto quiet = both(both(was == zero, at > K::load(QL + p)), at < K::load(QH + p));
    const typename K::T jac = K::template strided<kJac>(h.JR + kJac * p);
    const auto small = both(both(at > K::load(SL + p), at < K::load(SH + p)),
                            both(K::abs(was) <= K::load(SI + p), K::abs(jac) <= K::load(JO + p)));
    jacB |= uint64_t{simd::laneBits(both(quiet, jac != zero))} << p;
    keepB |= uint64_t{simd::laneBits(simd::either(quiet, small))} << p;
  });
  zeroJac = jacB;
  return keepB;
}

namespace {
// Chosen once when the library is loaded.
const bool kWide = simd::wide();
}  // namespace

template <class L>
[[gnu::always_inline]] inline void Runner::stepWith(const double* u, double* y) {
  if (!sys.ok) {
    // Nothing to run: silence, and keep the circuit's state for the next valid system.
    for (int32_t k = 0; k < sys.no; ++k) y[k] = 0.0;
    return;
  }
  ++steps;
  const int32_t nx = sys.nx, nu = sys.nu, np = sys.np;

  double* const xu = xui.data();
  simd::copy<L>(xu, x.data(), nx);
  for (int32_t k = 0; k < nu; ++k) xu[nx + k] = u[k];
  sys.cDE.apply(xui.data(), p.data());

  // Predict the port voltages by linear extrapolation from the last two
  // solutions. A one-port device that was off at the last solution (its
  // current does not depend on its voltage) keeps its current, and its port
  // voltage follows from the others' currents directly: v = q. Before the
  // first step the Jacobians are not known and every port is extrapolated.
  simd::extrapolate<L>(v.data(), vPrev.data(), np);
  // The arrays as locals: they stay in registers across the device calls.
  const Hot h = hot();
  const int32_t nd = static_cast<int32_t>(devs.size());
  double* const V = v.data();
  double* const I = i.data();
  double* const Q = q.data();
  const double* const Ft = sys.Ft.a.data();
  const int32_t* const OFF = offDevs.data();
  const int32_t* const OP = offPorts.data();
  // The masks of ports hold at most 64; beyond that, every device is
  // evaluated at the prediction.
  const uint64_t offNow = jrKnown && np <= kMaskPorts ? offMask<L>(h.JR, jOff.data(), np) : 0;
  if (!sorted || offNow != offBits) sortDevices(offNow);
  const int32_t nOff = offCount, nOn = nd - nOff;
  if (nOn > 0) evalList(h, onDevs.data(), nOn);
  sys.cF.apply(I, fi.data());
  simd::addBlocks<L>(Q, p.data(), fi.data(), np);
  // The devices predicted as off, one after the other: each takes v = q with
  // the current changes of those before it. They are evaluated together at
  // the q before them all; one whose q has moved since is evaluated again.
  // A change of current too small to move any q (negligible) is left out,
  // which leaves q as it was; until a change moves it, no device needs to
  // be evaluated again. A device at zero current whose v lies in its quiet
  // range keeps zero current and Jacobian without an evaluation; one whose v
  // lies in its small range, at a current and Jacobian that small, keeps
  // them likewise.
  const double* const FM = ftMax.data();
  int32_t* const EV = evalDevs.data();
  int32_t* const EA = evalPos.data();
  int32_t nEval = 0;
  if (nOff > 0) {
    uint64_t zeroJac = 0;
    const uint64_t keep = takeQ<L>(h, zeroJac);
    for (uint64_t b = offBits & zeroJac; b != 0; b &= b - 1)
      h.JR[static_cast<size_t>(kJac) * std::countr_zero(b)] = 0.0;
    for (uint64_t b = offBits & ~keep; b != 0; b &= b - 1) {
      const int32_t a = std::popcount(offBits & ((b & -b) - 1));
      EV[nEval] = OFF[a];
      EA[nEval++] = a;
    }
  }
  if (nEval > 0) evalList(h, EV, nEval);
  double qFloor = -1.0;
  int32_t from = nOff;
  for (int32_t e = 0; e < nEval; ++e) {
    const int32_t port = OP[EA[e]];
    const double change = offChange(h, OFF + EA[e], port);
    if (change != 0.0 && !negligible<L>(change, FM[port], Q, np, qFloor)) {
      simd::addScaled<L>(Q, change, Ft + static_cast<size_t>(port) * np, np);
      qFloor = -1.0;
      from = EA[e] + 1;
      break;
    }
  }
  // q has moved: the devices after the one that moved it, one at a time.
  for (int32_t a = from; a < nOff; ++a) {
    const int32_t port = OP[a];
    if (std::bit_cast<uint64_t>(V[port]) != std::bit_cast<uint64_t>(Q[port])) {
      const double at = Q[port];
      V[port] = at;
      if (quiet(port, at)) {
        I[port] = 0.0;
        h.JR[static_cast<size_t>(kJac) * port] = 0.0;
      } else if (!small(h, port, at)) {
        evalList(h, OFF + a, 1);
      }
    }
    const double change = offChange(h, OFF + a, port);
    if (change != 0.0 && !negligible<L>(change, FM[port], Q, np, qFloor)) {
      simd::addScaled<L>(Q, change, Ft + static_cast<size_t>(port) * np, np);
      qFloor = -1.0;
    }
  }

  // The first sweep makes at least one Newton step on every group whose residual is not
  // negligible (kExact), even when the prediction is already within tolerance. Accepting the
  // prediction itself would leave the port voltages to the extrapolation, whose double
  // root at z = 1 carries any error along as a ramp: in a settled circuit the solution
  // then drifts until it leaves the tolerance, is corrected with a jump that kicks the
  // circuit again, and so on for ever, a tone from silence. One Newton step from within
  // tolerance squares the error instead, so errors die out.
  bool done = false;
  const int32_t ng = static_cast<int32_t>(plan.size()) - 1;
  const bool masked = np <= kMaskPorts;
  const int32_t* const PG = portGroup.data();
  const uint64_t* const GA = groupsAfter.data();
  for (int32_t s = 0; s < sweeps && !done; ++s) {
    // A group settles on entry when none of its ports' residuals reaches the
    // sweep's bound (tol, or the negligible residual on the first sweep): the
    // mask of ports beyond the bound (NaN entries ignored, as the groups' own
    // test does) tells the settled groups without a visit, and a sweep in
    // which every group is settled makes no Newton step.
    const double bound = s == 0 ? kExact * tol : tol;
    uint64_t beyond = ~uint64_t{0};
    if (masked && bound > 0) beyond = simd::atLeastMask<L>(V, Q, np, bound);
    if (portsOwned && bound > 0 && (masked ? beyond == 0 : !simd::anyAtLeast<L>(V, Q, np, bound))) {
      done = true;
      break;
    }
    // The owner's groups are solved inline, the step being their only caller
    // on the audio thread.
    double big = 0;
    if (maxIter > 0 && portOrdered && bound > 0) {
      // The next group to visit owns the lowest port beyond the bound after
      // the group visited last.
      for (uint64_t todo = beyond; todo != 0;) {
        const int32_t g = PG[std::countr_zero(todo)];
        const uint64_t before = newtonIters;
        big = std::max(big, visit<L>(h, g, s == 0));
        const uint64_t later = GA[g];
        if (later == 0) break;  // the last group
        if (newtonIters != before) beyond = simd::atLeastMask<L>(V, Q, np, bound);
        todo = beyond & later;
      }
    } else if (maxIter > 0)
      for (int32_t g = 0; g < ng; ++g) {
        if (!(plan[g].mask & beyond)) continue;
        const uint64_t before = newtonIters;
        big = std::max(big, visit<L>(h, g, s == 0));
        // A Newton step moved the residuals of the groups that follow.
        if (newtonIters != before && masked && bound > 0) beyond = simd::atLeastMask<L>(V, Q, np, bound);
      }
    done = big < tol;
  }
  for (int32_t t = 0; t < globalTries && !done; ++t) done = solveGroup(ng) < tol;
  if (!done) {
    // Damped restart from the previous sample's solution.
    ++restarts;
    std::copy(vPrev.begin(), vPrev.end(), v.begin());
    for (size_t k = 0; k < devs.size(); ++k) evalDevice(static_cast<int32_t>(k));
    sys.cF.apply(i.data(), fi.data());
    simd::addBlocks<L>(q.data(), p.data(), fi.data(), np);
    const int32_t keepIter = maxIter;
    const double keepStep = stepMax;
    robust = true;
    maxIter = kFallbackIter;
    stepMax = kFallbackStepMax;
    for (int32_t t = 0; t < kFallbackCalls; ++t)
      if (solveGroup(ng) < tol) break;
    robust = false;
    maxIter = keepIter;
    stepMax = keepStep;
  }

  simd::copy<L>(xu + nx + nu, i.data(), np);
  if (!out.rp.empty()) {
    out.apply(xui.data(), vb.data(), y);
  } else {
    sys.cABC.apply(xui.data(), vb.data());
    sys.cGHK.apply(xui.data(), y);
  }
  // Trapezoidal companion history: h(n) = -(2 gc v(n) + h(n - 1)).
  simd::history<L>(x.data(), sys.gc.data(), vb.data(), sys.nc);
  jrKnown = true;
}

// Each entry point comes in a variant for any x86-64 processor and one marked
// DK_WIDE, whose vector loops take four lanes.
#if DK_HAS_WIDE
DK_WIDE double Runner::solveGroupWide(int32_t g) { return solveAt<simd::W4>(g); }
DK_WIDE void Runner::stepWide(const double* u, double* y) { stepWith<simd::W4>(u, y); }
#else
double Runner::solveGroupWide(int32_t g) { return solveAt<simd::W2>(g); }
void Runner::stepWide(const double* u, double* y) { stepWith<simd::W2>(u, y); }
#endif
double Runner::solveGroupNarrow(int32_t g) { return solveAt<simd::W2>(g); }
void Runner::stepNarrow(const double* u, double* y) { stepWith<simd::W2>(u, y); }

double Runner::solveGroup(int32_t g) {
  if (maxIter <= 0 || !sys.ok) return 0;
  return kWide ? solveGroupWide(g) : solveGroupNarrow(g);
}

void Runner::step(const double* u, double* y) {
  if (kWide) stepWide(u, y);
  else stepNarrow(u, y);
}

}  // namespace dk
