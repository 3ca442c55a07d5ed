// Per-sample solver of a compiled system with grouped Newton iterations on the device ports.
#pragma once

#include <cstdint>
#include <vector>

#include "dk/net.h"
#include "dk/sys.h"

namespace dk {

// Runs a compiled system sample by sample. Each step predicts the device port
// voltages, solves v = p + F i(v) by Newton's method (block Gauss-Seidel
// sweeps over the owner's device groups, the first of which corrects every
// group's prediction by at least one Newton step, then all devices as one global
// group, then a damped global Newton with a line search from the previous
// sample's solution), computes the outputs and advances the capacitor
// histories (trapezoidal rule).
//
// A system whose ok is false (singular nodal matrix) has no matrices to run:
// step then writes zero to every output and holds the states, port voltages
// and currents as they are, so that a later valid system resumes from them.
struct Runner {
  // A device's range of ports.
  struct Blk {
    int32_t p0 = 0;  // first port
    int32_t np = 0;  // port count
  };

  // Device function: from the device's port voltages v (volts, first node minus
  // second), writes its port currents i (amperes, first node to second through
  // the device) and the np x np Jacobian di/dv (row-major, stride np) into J,
  // which has room for 16 values. Must write every entry and keep no state.
  using DevFn = void (*)(const Dev& dev, const double* v, double* i, double* J);
  // Device list function: evaluates the devices devs[list[0]], ...,
  // devs[list[n - 1]] as the device function does each, device d reading its
  // port voltages from v + d.p0, writing its currents to i + d.p0 and row a
  // of its Jacobian to J + stride (d.p0 + a). Optional: saves the step a call
  // per device.
  using DevsFn = void (*)(const Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J,
                          int32_t stride);

  // Quiet range: for a one-port device, writes an open interval (lo, hi) of
  // port voltages within which the device function gives exactly zero
  // current and zero Jacobian, and returns true; false when there is none.
  // Optional: the step then skips such devices' evaluations. Asked when the
  // system is set or updated, so it must hold for the device parameters then.
  using QuietFn = bool (*)(const Dev& dev, double* lo, double* hi);

  // Small range: for a one-port device, writes an open interval (lo, hi) of
  // port voltages within which its current stays at most iMax and its
  // Jacobian at most gMax in magnitude, and returns true; false when there is
  // none. Optional: a device predicted as off whose voltage lies in it, and
  // whose current and Jacobian are that small, then keeps them without an
  // evaluation. Asked as the quiet range is.
  using SmallFn = bool (*)(const Dev& dev, double iMax, double gMax, double* lo, double* hi);

  // Own copy of the compiled system. update keeps current only what the step
  // reads: the sparse forms it multiplies by (cDE, cF, and cABC, cGHK unless out
  // stacks them), F, Ft, gc and T; the rest keeps the values of the last set.
  Sys sys;
  std::vector<double> x;      // nx capacitor history currents, amperes
  std::vector<double> v;      // np port voltages: current iterate, after a step the solution
  std::vector<double> i;      // np device currents at v
  std::vector<double> vb;     // nx capacitor voltages of the last step
  std::vector<double> p;      // np: D x + E u of the current step
  std::vector<double> jr;     // np x 16: row k holds di(k)/dv(p0 + c) of the device owning port k
  std::vector<double> m;      // np x np scratch for the iteration matrix
  std::vector<double> dv;     // Newton right-hand side and step, by position in the group
  std::vector<double> r;      // residual v - q, by position in the group
  std::vector<double> q;      // np: p + F i, kept consistent with i
  std::vector<double> iOld;   // np: device currents before the latest device evaluation
  std::vector<double> vPrev;  // np: port voltages at the end of the previous step
  std::vector<double> vSave;  // port voltages before a line-search step, by position
  bool stepOnce = false;     // the group solve makes one Newton step even within tolerance
  bool robust = false;        // line search active (only during a step's fallback)
  std::vector<Dev> devs;      // the devices, set by the owner
  DevFn fn = nullptr;         // the device function, set by the owner
  DevsFn fnList = nullptr;    // the device list function, set by the owner or left null
  QuietFn fnQuiet = nullptr;  // the quiet range function, set by the owner or left null
  SmallFn fnSmall = nullptr;  // the small range function, set by the owner or left null
  int32_t maxIter = 12;       // Newton iterations per group solve
  int32_t globalTries = 4;    // global solves after the sweeps
  int32_t sweeps = 6;         // group sweeps per step
  double tol = 1e-5;          // convergence threshold on the largest residual, volts
  double stepMax = 30.0;      // largest component of one Newton step, volts
  std::vector<std::vector<int32_t>> gDevs;   // per group: device indices
  std::vector<std::vector<int32_t>> gPorts;  // per group: global port indices
  std::vector<int32_t> devGroup;             // per device: group id, set by the owner
  std::vector<double> xui;    // nx + nu + np scratch: [x | u | i]
  std::vector<double> fi;     // np scratch: F i
  std::vector<std::vector<Blk>> gBlk;        // per group: one block per device
  Sys::Csr out;                // [A | B | C] over [G | H | K] when both are sparse, derived by set
  std::vector<int32_t> gKind;                // per group: its solver shape, derived by set
  std::vector<int32_t> flatPorts;            // gPorts of all groups in one array, derived by set
  std::vector<int32_t> flatStart;            // per group: its first place in flatPorts; then the total
  // One group as the step visits it, derived by set: its shape (gKind) and
  // its places in the flat arrays.
  struct Plan {
    int32_t kind = 0;  // gKind, or a shape of several devices with a solve of its own
    int32_t at = 0;    // first place in flatPorts
    int32_t b0 = 0;    // first place in flatBlk and blkDev
    int32_t nb = 0;    // device count
    uint64_t mask = 0; // bit p for each port p below 64; all bits when a port is beyond
  };
  std::vector<Plan> plan;                    // per group, the global group last
  std::vector<Blk> flatBlk;                  // gBlk of all groups in one array
  std::vector<int32_t> blkDev;               // the device of each block of flatBlk
  std::vector<double> jOff;                  // per port: below this |di/dv| a one-port device is off, derived by set
  std::vector<double> ftMax;                 // per port: the largest |entry| of its column of F, derived by set
  std::vector<double> quietLo, quietHi;      // per port: a one-port device's quiet range, derived by set
  std::vector<double> smallLo, smallHi;      // per port: a one-port device's small range, derived by set
  std::vector<double> smallI;                // per port: the bound of its current there (of its Jacobian: jOff)
  uint64_t smallPorts = 0;                   // bit p: port p below 64 has a small range, derived by set
  std::vector<double> reachOverF;            // per port: its largest transfer to a state or output over ftMax, at set
  std::vector<int32_t> evalDevs;             // scratch: the off devices a step evaluates
  std::vector<int32_t> evalPos;              // scratch: the place of each of them in offDevs
  std::vector<int32_t> offDevs;              // scratch: the devices a step predicts as off, in port order
  std::vector<int32_t> offPorts;             // scratch: the port of each of them
  int32_t offCount = 0;                      // how many devices offDevs holds
  uint64_t offBits = 0;                      // bit p: port p's device is predicted as off, when sorted
  std::vector<double> offSel;                // per port: 1 when its bit is set in offBits, else 0
  bool sorted = false;                       // the lists hold the devices sorted by offBits
  std::vector<int32_t> onDevs;               // scratch: the devices a step evaluates at the prediction
  bool jrKnown = false;                      // jr holds the Jacobians at the last step's solution
  bool portsOwned = false;                   // every port is in one of the owner's groups, derived by set
  bool portOrdered = false;                  // the owner's groups hold the ports in order, all below 64, derived by set
  std::vector<int32_t> portGroup;            // per port: its owner's group when portOrdered, derived by set
  std::vector<uint64_t> groupsAfter;         // per owner's group: the mask of the ports of the groups after it
  uint64_t steps = 0;          // steps taken, for measurements; the owner may clear it
  uint64_t newtonIters = 0;    // Newton iterations over all those steps
  uint64_t restarts = 0;       // steps of those that ended in the damped restart

  // Takes a compiled system. devs, fn and devGroup must be filled before.
  // Keeps x when nx is unchanged and v, i when np is unchanged.
  void set(Sys s);
  // Takes the values of a recompiled system of the same shape and sparsity as
  // the running one (after a value change), in the runner's own storage: no
  // allocation. Otherwise, as set does, with a copy of s. With values.from,
  // the values of s's sparse forms are those values points at.
  void update(const Sys& s, const FormValues& values = {});
  // Advances one sample: u has nu inputs, y receives no outputs. Never fails;
  // without convergence the last iterate is used. Allocates nothing.
  void step(const double* u, double* y);
  // Newton solve of group g; returns the group's largest absolute residual
  // found on entry (or the diverged residual).
  double solveGroup(int32_t g);
  // Iteration matrix I - F_GG J_G of group g into M (n x n, stride n).
  void buildA(int32_t g, double* M);

 private:
  void prepare();
  void offBounds(bool atSet);
  void evalDevice(int32_t k);
  void sortDevices(uint64_t bits);
  template <class L>
  void updateDevices(int32_t g);
  double groupNorm(int32_t g);
  template <class L>
  double solveAt(int32_t g);
  struct Hot;
  Hot hot();
  static void evalList(const Hot& h, const int32_t* list, int32_t n);
  double offChange(const Hot& h, const int32_t* dev, int32_t port);
  bool quiet(int32_t port, double at) const;
  template <class L>
  uint64_t takeQ(const Hot& h, uint64_t& zeroJac);
  bool small(const Hot& h, int32_t port, double at) const;
  template <int32_t N>
  void evalGroupDevs(const Hot& h, const Plan& g);
  template <class L, int32_t N, int32_t... S>
  double solveLean(const Hot& h, const Plan& g, double bound);
  template <class L>
  double visit(const Hot& h, int32_t g, bool first);
  template <int32_t N, bool Single, class L>
  double solveN(int32_t g);
  template <int32_t N, bool Single>
  void buildM(int32_t g, double* M) const;
  template <int32_t N, bool Single, class L>
  void updateGroup(int32_t g);
  template <class L>
  void stepWith(const double* u, double* y);
  void stepWide(const double* u, double* y);
  void stepNarrow(const double* u, double* y);
  double solveGroupWide(int32_t g);
  double solveGroupNarrow(int32_t g);
};

}  // namespace dk
