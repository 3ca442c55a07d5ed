#include "dk/compiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "dk/simd.h"

namespace dk {

namespace {

// A correction whose denominator is this close to 0 is abandoned.
constexpr double kMinDenominator = 1e-9;
// Stands in for the diagonal of a node that the linear network leaves floating.
constexpr double kFloatingNode = 1e-12;

// Stamps conductance g between nodes a and b (1-based, 0 is ground) into N.
void stamp(Mat& N, int32_t a, int32_t b, double g) {
  if (a) N.at(a - 1, a - 1) += g;
  if (b) N.at(b - 1, b - 1) += g;
  if (a && b) {
    N.at(a - 1, b - 1) -= g;
    N.at(b - 1, a - 1) -= g;
  }
}

// Transfer impedances read from the inverse nodal matrix, held with an extra
// leading row and column of zeros for ground so that every lookup is direct.
struct Zview {
  const std::vector<double>& zg;  // (nn + 1) x (nn + 1): entry (p, k) is z(p, k), 0 when p or k is ground
  int32_t stride;
  const Net& net;

  // Lays Z out in zg with the ground row and column.
  static void fill(const Mat& Z, std::vector<double>& zg) {
    const size_t stride = static_cast<size_t>(Z.cols) + 1;
    zg.resize(stride * stride);
    std::fill(zg.begin(), zg.begin() + static_cast<std::ptrdiff_t>(stride), 0.0);
    for (int32_t i = 0; i < Z.rows; ++i) {
      const auto row = zg.begin() + static_cast<std::ptrdiff_t>((i + 1) * stride);
      *row = 0.0;
      std::copy(Z.a.begin() + static_cast<size_t>(i) * Z.cols, Z.a.begin() + static_cast<size_t>(i + 1) * Z.cols,
                row + 1);
    }
  }

  Zview(const std::vector<double>& g, const Mat& Z, const Net& n) : zg(g), stride(Z.cols + 1), net(n) {}
  Zview(const std::vector<double>& g, const Net& n) : zg(g), stride(n.nn + 1), net(n) {}

  double z(int32_t p, int32_t k) const { return zg[static_cast<size_t>(p) * stride + k]; }

  // Voltage across e per ampere injected into f's first node and drawn from its second.
  double zt(NodePair e, NodePair f) const {
    return z(e.first, f.first) - z(e.first, f.second) - z(e.second, f.first) + z(e.second, f.second);
  }

  // Voltage at node p per volt on input k.
  double s(int32_t p, int32_t k) const {
    double sum = 0;
    for (const Net::Src& src : net.srcs)
      if (src.in == k) sum += z(p, src.node) / src.r;
    return sum;
  }

  double zu(NodePair e, int32_t k) const { return s(e.first, k) - s(e.second, k); }
};

// m(i, j) = -Zt(rows[i], cols[j]).
void ztBlock(Mat& m, const Zview& zv, const std::vector<NodePair>& rows, const std::vector<NodePair>& cols) {
  m.setShape(static_cast<int32_t>(rows.size()), static_cast<int32_t>(cols.size()));
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) m.at(i, j) = -zv.zt(rows[i], cols[j]);
}

void zuBlock(Mat& m, const Zview& zv, const std::vector<NodePair>& rows, int32_t nu) {
  m.setShape(static_cast<int32_t>(rows.size()), nu);
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t k = 0; k < nu; ++k) m.at(i, k) = zv.zu(rows[i], k);
}

template <class T>
void pairs(const std::vector<T>& v, std::vector<NodePair>& out) {
  out.clear();
  for (const T& e : v) out.emplace_back(e.a, e.b);
}

// Counts, sampling period, companion conductances and branch list. With
// capsKnown, branches and gc already hold the capacitors' node pairs and
// companion conductances at this rate; otherwise they are computed into them.
void head(const Net& net, double rate, Sys& sys, std::vector<NodePair>& branches, std::vector<double>& gc,
          bool capsKnown) {
  sys.nu = 0;
  sys.ok = false;
  sys.nn = net.nn;
  sys.np = static_cast<int32_t>(net.ports.size());
  sys.no = static_cast<int32_t>(net.outs.size());
  sys.nc = static_cast<int32_t>(net.cs.size());
  sys.T = 1.0 / rate;
  for (const Net::Src& s : net.srcs)
    if (s.in + 1 > sys.nu) sys.nu = s.in + 1;

  if (!capsKnown) {
    pairs(net.cs, branches);
    // Trapezoidal companion of each capacitor: i(n) = gc v(n) + h(n - 1) with gc = 2C/T.
    gc.resize(net.cs.size());
    for (size_t k = 0; k < net.cs.size(); ++k) gc[k] = 2.0 * net.cs[k].value / sys.T;
  }
  sys.nx = static_cast<int32_t>(branches.size());
  sys.gc = gc;
}

// The nodal matrix of the resistive network with the companion conductances gc.
void nodal(const Net& net, const std::vector<double>& gc, Mat& N) {
  N.setZero(net.nn, net.nn);
  for (const Net::R2& r : net.rs) stamp(N, r.a, r.b, 1.0 / r.value);
  for (const Net::Src& s : net.srcs)
    if (s.node) N.at(s.node - 1, s.node - 1) += 1.0 / s.r;
  for (const Net::VC& g : net.vcs) {
    if (g.a && g.c) N.at(g.a - 1, g.c - 1) += g.g;
    if (g.a && g.d) N.at(g.a - 1, g.d - 1) -= g.g;
    if (g.b && g.c) N.at(g.b - 1, g.c - 1) -= g.g;
    if (g.b && g.d) N.at(g.b - 1, g.d - 1) += g.g;
  }
  for (size_t k = 0; k < net.cs.size(); ++k) stamp(N, net.cs[k].a, net.cs[k].b, gc[k]);
  for (int32_t k = 0; k < net.nn; ++k)
    if (N.at(k, k) == 0.0) N.at(k, k) = kFloatingNode;
}

}  // namespace

void compileHead(const Net& net, double rate, Sys& sys, std::vector<NodePair>& branches, Mat& N) {
  std::vector<double> gc;
  head(net, rate, sys, branches, gc, false);
  nodal(net, sys.gc, N);
}

void compileTail(const Net& net, Sys& sys, const std::vector<NodePair>& branches, const Mat& Z) {
  Compiler::Work work;
  compileTail(net, sys, branches, Z, work);
}

void compileTail(const Net& net, Sys& sys, const std::vector<NodePair>& branches, const Mat& Z,
                 Compiler::Work& work) {
  Zview::fill(Z, work.zg);
  const Zview zv{work.zg, Z, net};
  std::vector<NodePair>& ports = work.ports;
  std::vector<NodePair>& outs = work.outs;
  pairs(net.ports, ports);
  pairs(net.outs, outs);
  // A state or device current flows through its element from the first node
  // to the second: it is drawn from the first node and injected into the
  // second, hence the minus signs of the Zt blocks.
  ztBlock(sys.A, zv, branches, branches);
  zuBlock(sys.B, zv, branches, sys.nu);
  ztBlock(sys.C, zv, branches, ports);
  ztBlock(sys.D, zv, ports, branches);
  zuBlock(sys.E, zv, ports, sys.nu);
  ztBlock(sys.F, zv, ports, ports);
  ztBlock(sys.G, zv, outs, branches);
  zuBlock(sys.H, zv, outs, sys.nu);
  ztBlock(sys.K, zv, outs, ports);
  sys.finish();
  sys.ok = true;
}

namespace {

// Y = [A B C; D E F; G H K]: rows are the branches, ports and outputs, columns
// the branches, inputs and ports.
Mat Sys::* const kBlocks[3][3] = {{&Sys::A, &Sys::B, &Sys::C}, {&Sys::D, &Sys::E, &Sys::F},
                                  {&Sys::G, &Sys::H, &Sys::K}};

// The form of rows [i0, i0 + rows), columns [j0, j0 + cols) of y (as finish
// builds it, without a column form) storing the entries keep marks, zeros
// included: a correction writes its values into those places.
void formOf(Sys::Csr& c, const Mat& y, const std::vector<char>& keep, int32_t i0, int32_t rows, int32_t j0,
            int32_t cols) {
  size_t n = 0;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) n += keep[static_cast<size_t>(i0 + i) * y.cols + j0 + j] != 0;
  c.rp.resize(static_cast<size_t>(rows) + 1);
  c.ci.resize(n);
  c.v.resize(n);
  size_t k = 0;
  for (int32_t i = 0; i < rows; ++i) {
    c.rp[i] = static_cast<int32_t>(k);
    for (int32_t j = 0; j < cols; ++j)
      if (keep[static_cast<size_t>(i0 + i) * y.cols + j0 + j]) {
        c.ci[k] = j;
        c.v[k++] = y.at(i0 + i, j0 + j);
      }
  }
  c.rp[rows] = static_cast<int32_t>(k);
  c.cols = cols;
  c.dense = false;
  c.d.clear();
  c.pv.clear();
  c.px.clear();
  c.pm.clear();
}

// True when c stores the places of like (compared unless samePlaces), as a
// form the full compile made: then a correction only has new values for them.
bool holds(const Sys::Csr& c, const Sys::Csr& like, int32_t cols, bool samePlaces) {
  return !c.dense && c.px.empty() && c.cols == cols && c.rp.size() == like.rp.size() &&
         c.v.size() == like.ci.size() && (samePlaces || (c.rp == like.rp && c.ci == like.ci));
}

// Takes the values of rows [i0, i0 + rows), columns [j0, j0 + cols) of y into
// c's places, which are those of like (compared unless samePlaces).
void gather(Sys::Csr& c, const Sys::Csr& like, const Mat& y, const std::vector<char>& keep, int32_t i0, int32_t rows,
            int32_t j0, int32_t cols, bool samePlaces) {
  if (!holds(c, like, cols, samePlaces)) {
    formOf(c, y, keep, i0, rows, j0, cols);  // a system the full compile did not form: anew
    return;
  }
  const int32_t* ci = c.ci.data();
  double* v = c.v.data();
  for (int32_t i = 0; i < rows; ++i) {
    const double* row = &y.a[static_cast<size_t>(i0 + i) * y.cols + j0];
    int32_t k = c.rp[i];
    const int32_t end = c.rp[i + 1];
    for (; k + 4 <= end; k += 4) {  // four at a time: every glide update gathers every form
      v[k] = row[ci[k]];
      v[k + 1] = row[ci[k + 1]];
      v[k + 2] = row[ci[k + 2]];
      v[k + 3] = row[ci[k + 3]];
    }
    for (; k < end; ++k) v[k] = row[ci[k]];
  }
}

// Block b's first row (column) and row (column) count in Y.
struct Span {
  int32_t at, n;
};
Span rowSpan(const Sys& s, int32_t b) {
  return b == 0 ? Span{0, s.nx} : b == 1 ? Span{s.nx, s.np} : Span{s.nx + s.np, s.no};
}
Span colSpan(const Sys& s, int32_t b) {
  return b == 0 ? Span{0, s.nx} : b == 1 ? Span{s.nx, s.nu} : Span{s.nx + s.nu, s.np};
}

// The four sparse forms of sys: [D | E], F, [A | B | C], [G | H | K] as spans of Y.
struct FormSpan {
  Sys::Csr Sys::*form;
  int32_t rowBlock, firstCol, lastCol;  // column blocks firstCol .. lastCol
};
constexpr FormSpan kForms[4] = {
    {&Sys::cDE, 1, 0, 1}, {&Sys::cF, 1, 2, 2}, {&Sys::cABC, 0, 0, 2}, {&Sys::cGHK, 2, 0, 2}};

// The last full compile's Y and its couplings to every resistor: row k of u holds
// the transfer impedances from resistor k to the rows' node pairs, row k of v those
// from the columns to resistor k (with Y's signs), s those between resistors.
void couple(const Net& net, const Sys& sys, const std::vector<NodePair>& branches, const Compiler::Work& work,
            LowRank& lr) {
  const Zview zv{work.zg, net};
  const std::vector<NodePair>* rowPairs[3] = {&branches, &work.ports, &work.outs};
  const int32_t rows = sys.nx + sys.np + sys.no, cols = sys.nx + sys.nu + sys.np;
  const int32_t nr = static_cast<int32_t>(net.rs.size());

  lr.y0.setShape(rows, cols);
  for (int32_t bi = 0, i0 = 0; bi < 3; i0 += (sys.*kBlocks[bi][0]).rows, ++bi)
    for (int32_t bj = 0, j0 = 0; bj < 3; j0 += (sys.*kBlocks[bi][bj]).cols, ++bj) {
      const Mat& m = sys.*kBlocks[bi][bj];
      if (m.cols == 0) continue;  // a system without inputs or ports has empty blocks
      for (int32_t i = 0; i < m.rows; ++i)
        std::copy_n(&m.a[static_cast<size_t>(i) * m.cols], m.cols, &lr.y0.at(i0 + i, j0));
    }

  lr.u.setShape(nr, rows);
  lr.v.setShape(nr, cols);
  lr.s.setShape(nr, nr);
  for (int32_t k = 0; k < nr; ++k) {
    const NodePair p{net.rs[k].a, net.rs[k].b};
    int32_t i = 0;
    for (const std::vector<NodePair>* pairs : rowPairs)
      for (const NodePair& e : *pairs) lr.u.at(k, i++) = zv.zt(e, p);
    // Signed as the blocks of Y: -Zt for branches and ports, Zu for inputs.
    int32_t j = 0;
    for (const NodePair& f : branches) lr.v.at(k, j++) = -zv.zt(p, f);
    for (int32_t in = 0; in < sys.nu; ++in) lr.v.at(k, j++) = zv.zu(p, in);
    for (const NodePair& f : work.ports) lr.v.at(k, j++) = -zv.zt(p, f);
    for (int32_t m = 0; m < nr; ++m) lr.s.at(k, m) = zv.zt(p, NodePair{net.rs[m].a, net.rs[m].b});
  }
}

// Copies Y's blocks into the nine system matrices (only F when formsOnly), then
// derives the rest as finish does: Ft, and the sparse forms' values in the places
// the full compile gave them (formsOf); an entry outside them is 0 but for
// rounding and is left out. With values (cleared by the caller), when every
// form holds those places, their values stay in y and values points at them.
void systemFrom(const Mat& y, const Compiler::Work& work, bool formsOnly, Sys& sys, FormValues* values) {
  // A system that holds the places of the full compile keeps them.
  const bool samePlaces = work.places != 0 && sys.places == work.places;
  const int32_t rows[3] = {sys.nx, sys.np, sys.no}, cols[3] = {sys.nx, sys.nu, sys.np};
  for (int32_t bi = 0, i0 = 0; bi < 3 && !formsOnly; i0 += rows[bi], ++bi)
    for (int32_t bj = 0, j0 = 0; bj < 3; j0 += cols[bj], ++bj) {
      if (kBlocks[bi][bj] == &Sys::F) continue;  // below, with Ft
      Mat& m = sys.*kBlocks[bi][bj];
      m.setShape(rows[bi], cols[bj]);
      if (m.cols == 0) continue;
      for (int32_t i = 0; i < m.rows; ++i)
        std::copy_n(&y.a[static_cast<size_t>(i0 + i) * y.cols + j0], m.cols, &m.a[static_cast<size_t>(i) * m.cols]);
    }
  // F and its transpose in one pass over F's block of Y.
  const int32_t np = sys.np;
  sys.F.setShape(np, np);
  sys.Ft.setShape(np, np);
  for (int32_t i = 0; i < np; ++i) {
    const double* from = &y.a[static_cast<size_t>(sys.nx + i) * y.cols + sys.nx + sys.nu];
    double* row = &sys.F.a[static_cast<size_t>(i) * np];
    double* col = &sys.Ft.a[static_cast<size_t>(i)];
    for (int32_t j = 0; j < np; ++j, col += np) row[j] = *col = from[j];
  }
  Span r[4], c[4];
  bool held = values != nullptr;
  for (int32_t k = 0; k < 4; ++k) {
    const FormSpan& f = kForms[k];
    const Span c0 = colSpan(sys, f.firstCol), c1 = colSpan(sys, f.lastCol);
    r[k] = rowSpan(sys, f.rowBlock);
    c[k] = {c0.at, c1.at + c1.n - c0.at};
    held = held && holds(sys.*f.form, work.forms[k], c[k].n, samePlaces) &&
           work.at[k].size() == work.forms[k].ci.size();
  }
  if (held) {
    values->from = y.a.data();
    for (int32_t k = 0; k < 4; ++k) values->at[k] = work.at[k].data();
  } else {
    for (int32_t k = 0; k < 4; ++k)
      gather(sys.*kForms[k].form, work.forms[k], y, work.keep, r[k].at, r[k].n, c[k].at, c[k].n, samePlaces);
  }
  sys.places = work.places;
}

// The sparse forms of the full compile's system with the places every later
// correction can fill.
void formsOf(const LowRank& lr, Compiler::Work& work, Sys& sys) {
  for (int32_t k = 0; k < 4; ++k) {
    const FormSpan& f = kForms[k];
    const Span r = rowSpan(sys, f.rowBlock), c0 = colSpan(sys, f.firstCol), c1 = colSpan(sys, f.lastCol);
    formOf(sys.*f.form, lr.y0, work.keep, r.at, r.n, c0.at, c1.at + c1.n - c0.at);
    // Copied member by member: vectors of the same length keep their storage.
    const Sys::Csr& c = sys.*f.form;
    work.forms[k].rp = c.rp;
    work.forms[k].ci = c.ci;
    work.at[k].resize(c.ci.size());
    for (int32_t i = 0; i < r.n; ++i)
      for (int32_t e = c.rp[i]; e < c.rp[i + 1]; ++e) work.at[k][e] = (r.at + i) * lr.y0.cols + c0.at + c.ci[e];
  }
  // Numbers unique in the process: systems of different full compiles never share one.
  static std::atomic<uint64_t> count{0};
  work.places = sys.places = count.fetch_add(1, std::memory_order_relaxed) + 1;
}

// z -= c u w^T, rows whose c u[i] is exactly 0 left alone.
void update(Mat& z, double c, const double* u, const double* w) {
  const int32_t n = z.rows;
  for (int32_t i = 0; i < n; ++i) {
    const double cu = c * u[i];
    if (cu == 0.0) continue;
    simd::addScaled(&z.a[static_cast<size_t>(i) * n], -cu, w, n);
  }
}

// Sherman-Morrison correction of z for a conductance change delta between a and b.
// Returns false when the correction would be inaccurate (denominator near 0).
bool rankOne(Mat& z, int32_t a, int32_t b, double delta, std::vector<double>& u, std::vector<double>& w) {
  const int32_t n = z.rows;
  auto at = [&](int32_t p, int32_t k) { return (p && k) ? z.at(p - 1, k - 1) : 0.0; };
  for (int32_t i = 1; i <= n; ++i) {
    u[i - 1] = at(i, a) - at(i, b);
    w[i - 1] = at(a, i) - at(b, i);
  }
  const double s = (a ? u[a - 1] : 0.0) - (b ? u[b - 1] : 0.0);
  const double den = 1.0 + delta * s;
  if (std::fabs(den) <= kMinDenominator) return false;
  update(z, delta / den, u.data(), w.data());
  return true;
}

}  // namespace

bool Compiler::sameTopo(const Net& a, const Net& b) {
  if (a.nn != b.nn) return false;
  if (a.rs.size() != b.rs.size() || a.cs.size() != b.cs.size() || a.srcs.size() != b.srcs.size() ||
      a.ports.size() != b.ports.size() || a.outs.size() != b.outs.size() || a.vcs.size() != b.vcs.size())
    return false;
  for (size_t k = 0; k < a.rs.size(); ++k)
    if (a.rs[k].a != b.rs[k].a || a.rs[k].b != b.rs[k].b) return false;
  for (size_t k = 0; k < a.cs.size(); ++k)
    if (a.cs[k].a != b.cs[k].a || a.cs[k].b != b.cs[k].b || !(a.cs[k].value == b.cs[k].value)) return false;
  for (size_t k = 0; k < a.srcs.size(); ++k)
    if (a.srcs[k].node != b.srcs[k].node || !(a.srcs[k].r == b.srcs[k].r) || a.srcs[k].in != b.srcs[k].in)
      return false;
  for (size_t k = 0; k < a.ports.size(); ++k)
    if (a.ports[k].a != b.ports[k].a || a.ports[k].b != b.ports[k].b) return false;
  for (size_t k = 0; k < a.outs.size(); ++k)
    if (a.outs[k].a != b.outs[k].a || a.outs[k].b != b.outs[k].b) return false;
  for (size_t k = 0; k < a.vcs.size(); ++k) {
    const Net::VC& x = a.vcs[k];
    const Net::VC& y = b.vcs[k];
    if (x.a != y.a || x.b != y.b || x.c != y.c || x.d != y.d || !(x.g == y.g)) return false;
  }
  return true;
}

Sys Compiler::compile(const Net& net, double rate) {
  Sys sys;
  compileInto(net, rate, sys);
  return sys;
}

bool Compiler::compileInto(const Net& net, double rate, Sys& sys, FormValues* values, NetChange change) {
  if (values) *values = FormValues();
  std::vector<NodePair>& branches = work.branches;
  // While valid, last matches the previous compile's netlist but for resistor
  // values, and so does a netlist its caller vouches for; the counts are
  // compared all the same, as every later index into last relies on them.
  const bool vouched = change == NetChange::RESISTOR_VALUES && valid && last.nn == net.nn &&
                       last.rs.size() == net.rs.size() && last.cs.size() == net.cs.size();
  // The previous compile left the capacitors' node pairs and, at the rate of
  // the cache, their companion conductances in the scratch.
  head(net, rate, sys, branches, work.gc, vouched && rate == fs);

  const bool cached = valid && rate == fs && (vouched || sameTopo(last, net));
  if (cached && fromBase && correctBase(net, sys, values)) {
    ++updates;
    return sys.ok;
  }
  if (cached && !fromBase && updates < maxUpdates) {
    // Sized once per netlist shape: indices of the changed resistors, n of them.
    std::vector<int32_t>& changed = work.changed;
    changed.resize(net.rs.size());
    size_t nChanged = 0;
    for (size_t k = 0; k < net.rs.size(); ++k)
      if (!(net.rs[k].value == last.rs[k].value)) changed[nChanged++] = static_cast<int32_t>(k);

    bool incremental = static_cast<int32_t>(nChanged) <= maxChanged;
    std::vector<double>& u = work.u;
    std::vector<double>& w = work.w;
    u.resize(net.nn);
    w.resize(net.nn);
    for (size_t n = 0; incremental && n < nChanged; ++n) {
      const int32_t k = changed[n];
      const double ro = last.rs[k].value;
      const double rn = net.rs[k].value;
      // Written so that a NaN value also takes the full path.
      if (!(ro >= minUpdateOhms && rn >= minUpdateOhms)) {
        incremental = false;
        break;
      }
      if (!rankOne(z, net.rs[k].a, net.rs[k].b, 1.0 / rn - 1.0 / ro, u, w)) {
        incremental = false;
        break;
      }
      last.rs[k].value = rn;
    }
    if (incremental) {
      ++updates;
      compileTail(net, sys, branches, z, work);
      return sys.ok;
    }
  }

  // Full path: whatever an abandoned correction left in z is recomputed here.
  nodal(net, sys.gc, z);
  if (!invert(z, work.inv)) {
    valid = false;
    return sys.ok;
  }
  // Copied member by member: vectors of the same length keep their storage.
  last = net;
  // The incremental path's scratch, sized here rather than there.
  work.changed.resize(net.rs.size());
  work.u.resize(net.nn);
  work.w.resize(net.nn);
  valid = true;
  updates = 0;
  fs = rate;
  compileTail(net, sys, branches, z, work);
  if (fromBase) {
    couple(net, sys, branches, work, base);
    base.split();
    base.support(work.keep);
    formsOf(base, work, sys);
    base.reserve(maxChanged);
    work.g.resize(net.rs.size());
    work.g0.resize(net.rs.size());
    for (size_t k = 0; k < net.rs.size(); ++k) work.g0[k] = 1.0 / net.rs[k].value;
  }
  return sys.ok;
}

bool Compiler::correctBase(const Net& net, Sys& sys, FormValues* values) {
  std::vector<int32_t>& ks = work.changed;
  std::vector<double>& g = work.g;
  const size_t n = net.rs.size();
  if (ks.size() < n || g.size() < n || work.g0.size() != n) return false;
  const Net::R2* const now = net.rs.data();
  const Net::R2* const was = last.rs.data();
  int32_t r = 0;
  for (size_t k = 0; k < n; ++k) {
    const double ro = was[k].value;
    const double rn = now[k].value;
    if (rn == ro) continue;
    // Written so that a NaN value also takes the full path.
    if (!(ro >= minUpdateOhms && rn >= minUpdateOhms)) return false;
    const double dg = 1.0 / rn - work.g0[k];  // g0[k] is 1 / ro
    if (dg == 0.0) continue;  // too small a change to show in the conductance
    if (r == maxChanged) return false;
    ks[r] = static_cast<int32_t>(k);
    g[r] = dg;
    ++r;
  }
  if (!base.correct(ks.data(), g.data(), r)) return false;
  systemFrom(base.y, work, formsOnly, sys, values);
  sys.ok = true;
  return true;
}

}  // namespace dk
