// Nodal DK compiler: netlist -> discrete-time state-space system.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dk/dense.h"
#include "dk/lowrank.h"
#include "dk/net.h"
#include "dk/sys.h"

namespace dk {

// Node pair (first node, second node) of a reactive branch, port or output.
using NodePair = std::pair<int32_t, int32_t>;

// What a caller knows of a netlist against the one it gave the same compiler
// the time before.
enum class NetChange : int32_t {
  ANY,              // anything may differ
  RESISTOR_VALUES,  // resistor values at most: nodes, elements and every other value as before
};

// Compiles netlists by the nodal DK method with trapezoidal companion models.
// Keeps the inverse nodal matrix of its last full compile and, when only
// resistor values changed, corrects it by rank-one (Sherman-Morrison) updates
// instead of inverting again, or (fromBase) corrects that compile's system
// matrices directly.
struct Compiler {
  Net last;              // netlist of the cached inverse, resistor values kept up to date
  Mat z;                 // inverse nodal matrix of last, nn x nn
  double fs = 0;         // sampling rate of the cached inverse, hertz
  bool valid = false;    // last, z and fs form a usable cache
  int32_t updates = 0;   // incremental compiles since the last full one
  int32_t maxUpdates = 16;
  int32_t maxChanged = 12;
  double minUpdateOhms = 10;  // a resistor below this (either value) takes the full path
  // Corrections from the last full compile instead of from the previous compile:
  // every incremental compile corrects that compile's system matrices for all
  // resistors that differ from its netlist (last, z and base then stay as that
  // compile left them), through base: an r x r solve and a rank-r product for r
  // changed resistors. The error never accumulates, so no periodic full inversion
  // is due and maxUpdates does not apply; each compile costs about the same.
  bool fromBase = false;
  // With fromBase, a correction refreshes only what a solver's update takes (the
  // sparse forms, F, Ft, gc and T); the dense blocks other than F keep the values
  // of the last full compile. For a caller that hands every compile to
  // Runner::update and reads nothing else of it.
  bool formsOnly = false;
  // The last full compile's system as one matrix [A B C; D E F; G H K] with its
  // couplings to every resistor of the netlist, when fromBase.
  LowRank base;

  // Compiles net at sampling rate `rate` (hertz). The result's ok is false
  // when the nodal matrix is singular.
  Sys compile(const Net& net, double rate);

  // The same into sys, reusing its storage and the compiler's own scratch: a
  // recompile of a netlist of the same shape as the previous one (a value
  // change) allocates nothing. Returns sys.ok.
  // With values, a fromBase correction may leave the values of sys's sparse
  // forms where it computed them and point values at them instead (valid until
  // the next compile); otherwise values->from is null.
  // With change RESISTOR_VALUES the caller vouches that net differs from the
  // netlist of this compiler's previous compile in resistor values at most: the
  // netlists are then not compared.
  bool compileInto(const Net& net, double rate, Sys& sys, FormValues* values = nullptr,
                   NetChange change = NetChange::ANY);

  // Scratch of compileInto, kept between calls so that its sizes stay.
  struct Work {
    std::vector<NodePair> branches, ports, outs;
    std::vector<int32_t> changed;
    std::vector<double> u, w;  // rank-one vectors
    std::vector<double> g;     // conductance change of each changed resistor, when fromBase
    std::vector<double> g0;    // conductance of each resistor of last, when fromBase
    std::vector<double> gc;    // companion conductances of the previous compile's capacitors
    std::vector<char> keep;    // entries of y that corrections can make non-zero, when fromBase
    Sys::Csr forms[4];         // positions of the sparse forms with those entries, when fromBase
    std::vector<int32_t> at[4];  // per form: the entry of y each of its positions takes
    uint64_t places = 0;       // the Sys::places of those positions
    std::vector<double> zg;    // inverse with a ground row and column
    Mat inv;                   // inversion scratch
  };
  Work work;

  // True when a and b differ at most in resistor values.
  static bool sameTopo(const Net& a, const Net& b);

 private:
  // The fromBase correction of the last full compile for net into sys. False when
  // net needs the full path (too many changes, a value below minUpdateOhms, a
  // nearly singular network); sys is then unchanged except for head's fields.
  bool correctBase(const Net& net, Sys& sys, FormValues* values);
};

// First stage: counts, companion conductances, branch list and nodal matrix N.
void compileHead(const Net& net, double rate, Sys& sys, std::vector<NodePair>& branches, Mat& N);

// Second stage: the nine system matrices from the inverse nodal matrix Z,
// then Sys::finish; sets ok.
void compileTail(const Net& net, Sys& sys, const std::vector<NodePair>& branches, const Mat& Z);
// The same with the compiler's scratch (ports, outs and zg are overwritten).
void compileTail(const Net& net, Sys& sys, const std::vector<NodePair>& branches, const Mat& Z,
                 Compiler::Work& work);

}  // namespace dk
