// Compiled discrete-time system of a circuit and its sparse product matrices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "dk/dense.h"

namespace dk {

// Allocates on 64-byte boundaries (a cache line, an eight-lane vector).
template <class T>
struct LineAligned {
  using value_type = T;
  LineAligned() = default;
  template <class U>
  LineAligned(const LineAligned<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64})); }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t{64}); }
  template <class U>
  bool operator==(const LineAligned<U>&) const { return true; }
};

// State-space form of the linear part of a circuit at one sampling rate.
// With x the capacitor history currents after the previous sample, u the
// inputs and i the device currents of the current sample:
//   port voltages            v  = D x + E u + F i
//   capacitor voltages       vb = A x + B u + C i
//   outputs                  y  = G x + H u + K i
// States are the capacitors in netlist order; a state is the companion source
// current flowing from the capacitor's first node to its second.
struct Sys {
  // Compressed sparse rows; switches to a dense row-major copy when mostly full.
  struct Csr {
    std::vector<int32_t> rp;  // row starts, rows + 1 entries
    std::vector<int32_t> ci;  // column of each stored entry, increasing within a row
    std::vector<double> v;    // value of each stored entry
    int32_t cols = 0;
    bool dense = false;       // d is in use
    std::vector<double> d;    // rows x cols, row-major, when dense; else empty
    // Column form derived by fin (with dense rows allowed) for apply. The rows
    // are placed in order, or with rows of the same columns side by side when
    // that multiplies fewer zeros. Each column with stored entries spans a
    // range of row blocks of four places; columns with the same range form a
    // group, cut into passes of at most 8 blocks. px holds 1 (rows in order)
    // or 0 followed by the count of runs of rows whose places follow each
    // other and per run its first row, that row's place and its length; then
    // per pass: first block, block count, column count, the columns;
    // pv holds per pass and column the coefficients of the pass's rows, zeros
    // where nothing is stored; pm gives the place in pv of every stored entry
    // (of every entry of d when dense), so that new values of the same
    // pattern are laid out without building the form again. Where the
    // products run eight lanes wide (simd::widest()), a matrix of up to 48
    // rows is rather one pass over all its rows in order when that costs
    // less, each column's rows padded to a multiple of eight (see direct).
    std::vector<double, LineAligned<double>> pv;
    std::vector<int32_t> px;
    std::vector<int32_t> pm;
    // Rows from cut on (none when negative) go to a second output: set
    // before fin, so that no run of rows crosses it.
    int32_t cut = -1;
    // Derived by fin: 1 to 3 when the column form is one pass over the rows
    // in order, of that many row blocks, whose sums go straight to the
    // result; in the eight-lane products an even count up to 12, the rows
    // from cut on going to the second output; else 0.
    int32_t direct = 0;

    int32_t rows() const { return rp.empty() ? 0 : static_cast<int32_t>(rp.size()) - 1; }
    // Records the column count and picks the storage: dense only when allowed,
    // cols > 7, and at least 60 % of the entries are stored.
    void fin(int32_t cols, bool allowDense);
    // fin, taking the column form over from `like` (which it leaves empty)
    // when that has the same storage and the same stored positions.
    void fin(int32_t cols, bool allowDense, Csr& like);
    // Where the values of a form's stored entries come from: entry e's is
    // from[at[e]], or from[e] without at; without from (Source{}), the form's
    // own v.
    struct Source {
      const double* from;
      const int32_t* at;
    };
    // Takes the values of n (from src), which stores the same positions over
    // the same columns (n need not be finished for the solver), keeping this
    // matrix's storage and column form: no allocation. It may also store
    // fewer positions; the others then take 0. False when n stores a position
    // this matrix lacks (its values may then be partly overwritten).
    // With samePlaces the caller vouches for the positions (see Sys::places)
    // and they are not compared.
    bool refill(const Csr& n, bool samePlaces = false, Source src = {});
    // Takes the values of a and then b, stacked as this matrix's rows (as
    // refill does for each).
    bool refill(const Csr& a, const Csr& b, bool samePlaces = false, Source srcA = {}, Source srcB = {});
    // y = M x: reads cols entries of x, writes exactly one entry of y per row.
    void apply(const double* x, double* y) const;
    // The same with the rows from cut on written to y2: row n >= cut to y2[n - cut].
    void apply(const double* x, double* y, double* y2) const;
  };

  int32_t nn = 0;  // non-ground nodes
  int32_t nx = 0;  // states
  int32_t np = 0;  // device ports
  int32_t nu = 0;  // inputs
  int32_t no = 0;  // outputs
  int32_t nc = 0;  // capacitors
  double T = 0;    // sampling period, seconds
  Mat A;           // nx x nx
  Mat B;           // nx x nu
  Mat C;           // nx x np
  Mat D;           // np x nx
  Mat E;           // np x nu
  Mat F;           // np x np
  Mat G;           // no x nx
  Mat H;           // no x nu
  Mat K;           // no x np
  std::vector<double> gc;  // companion conductance 2C/T of each capacitor, siemens
  Mat Ft;          // transpose of F: a column of F as a contiguous row
  Csr cDE;         // [D | E]
  Csr cF;          // F
  Csr cABC;        // [A | B | C]
  Csr cGHK;        // [G | H | K]
  bool ok = false; // compilation completed (false when the nodal matrix was singular)
  // Not 0: every system with the same value stores the same positions in its
  // four sparse forms (a compiler's corrections of one full compile). Set by
  // the compiler; code that changes a form's positions sets it to 0.
  uint64_t places = 0;

  // Derives Ft and the four sparse matrices from A .. K (places 0).
  void finish();
};

// Where the values of a system's four sparse forms lie when they were left out
// of its v: the stored entry e of cDE, cF, cABC and cGHK is from[at[0][e]],
// from[at[1][e]], from[at[2][e]] and from[at[3][e]]. No from: the forms hold
// their values.
struct FormValues {
  const double* from = nullptr;
  const int32_t* at[4] = {};

  // Where the values of form k (0 to 3, in the order above) lie, for Csr::refill.
  Sys::Csr::Source of(int32_t k) const { return from ? Sys::Csr::Source{from, at[k]} : Sys::Csr::Source{}; }
  // Writes the values into the forms' v.
  void into(Sys& s) const;
};

}  // namespace dk
