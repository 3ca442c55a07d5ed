// Correction of a compiled linear map for a few changed conductances.
#pragma once

#include <cstdint>
#include <vector>

#include "dk/dense.h"

namespace dk {

// A linear map Y = L Z R^T through the inverse Z of a nodal matrix, kept with
// its couplings to the conductances that may change. Adding conductances g_k
// along incidence vectors p_k (the columns of P) changes the nodal matrix by
// P diag(g) P^T, and by the Woodbury identity
//   Y = Y0 - (L Z0 P) (diag(1/g) + P^T Z0 P)^-1 (P^T Z0 R^T):
// an r x r solve and a rank-r product replace a new inverse.
struct LowRank {
  static constexpr int32_t kMaxRank = 64;  // most changes one correction takes
  static constexpr int32_t kMaxRuns = 4;   // most runs of columns one part's product takes

  Mat y0;  // rows x cols: the map at the nodal matrix of Z0
  Mat u;   // candidates x rows: row k is (L Z0 p_k)^T
  Mat v;   // candidates x cols: row k is p_k^T Z0 R^T
  Mat s;   // candidates x candidates: p_k^T Z0 p_m

  // The corrected map, written by correct alone (sized by reserve). Outside
  // the entries the parts of the current plan reach it holds y0: correct
  // copies all of y0 into it when the plan changes, and while the plan stays,
  // each part rewrites its own rows and runs of columns from y0 (or, where
  // parts share entries, all of y0 is copied first again).
  Mat y;

  // Changes coupled through s, directly or through others, form a part. The
  // r x r system falls apart into one system per part, and the changes of a
  // part reach only the rows their candidates' u reach and the columns their v
  // reach: a correction solves and multiplies part by part on those alone.
  // While the plan stays, a part whose changes are those it last took keeps
  // its entries of y as they are (a glide of some knobs leaves the parts of the
  // others alone).
  // Set by split from u and v (split must follow any change of y0, u, v or
  // s: it drops the plan): per candidate, the rows where its u is not 0 and
  // the columns where its v is not 0, as sets of bits.
  std::vector<uint64_t> rowBits, colBits;

  // Scratch, sized by reserve and kept (copies keep the size).
  Mat m;  // r x r in use
  Mat t;  // r x (a part's runs of columns, side by side) in use
  std::vector<uint64_t> bits;  // support's sets of candidates

  // The plan of the last correction's changes lastKs[0 .. lastR) (lastR -1:
  // none since split), kept while a glide changes the same resistors: its
  // parts in the order of their first change, each with the places of its
  // changes among them, the rows and the runs of columns it reaches, u of its
  // changes on those rows and s between them, packed part after part. Sized by
  // reserve.
  struct Part {
    int32_t rc = 0;  // changes
    int32_t nr = 0;  // rows reached
    int32_t runs = 0;              // runs of columns [c0[q], c0[q] + cw[q]), apart and in order
    int32_t c0[kMaxRuns] = {};
    int32_t cw[kMaxRuns] = {};
    int32_t tw = 0;                // their columns together
    bool held = false;             // y holds its term for the changes lastG (parts apart only)
    size_t at = 0, rows = 0, u = 0, s = 0;  // where its entries start in planAt, planRows, planU, planS
  };
  int32_t lastR = -1;
  int32_t lastKs[kMaxRank] = {};
  double lastG[kMaxRank] = {};  // the changes of lastKs the parts held took
  int32_t planParts = 0;
  bool planApart = false;  // no two parts reach the same entry of y
  Part planPart[kMaxRank] = {};
  std::vector<int32_t> planAt;    // per part: the places of its changes among lastKs
  std::vector<int32_t> planRows;  // per part: its rows
  std::vector<double> planU;      // per part: rc x nr
  std::vector<double> planS;      // per part: rc x rc

  // Finds the rows and columns each candidate reaches (after u and v are set).
  void split();

  // Y for conductance changes g[0 .. r) on the candidates ks[0 .. r) (each
  // change non-zero and finite) into y (rows x cols). False, with y
  // unusable until a correction succeeds, when the r x r system is
  // numerically singular (the changed network is close to having no
  // solution) or r exceeds kMaxRank or the scratch the caller sized with
  // reserve.
  bool correct(const int32_t* ks, const double* g, int32_t r);

  // The entries of Y that can be non-zero after any changes of the candidates
  // (those of Y0 that are, and those some chain of couplings reaches) as 1 in
  // keep (rows x cols, row-major); every other entry of Y stays exactly 0 (in
  // exact arithmetic: correct may leave rounding noise there).
  void support(std::vector<char>& keep);

  // Sizes y and the scratch for up to r changes at once (after split):
  // correct allocates nothing then.
  void reserve(int32_t r);
};

}  // namespace dk
