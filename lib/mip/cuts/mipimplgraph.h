// The implication graph of a search: relations between pairs of columns that its short rows
// (two or three entries) give under binary literals.
//
// A row x_u - x_w + c y <= t gives, for one value of the binary y, a bound on the difference of
// the two columns. Collected per literal and pair, these bounds show when a literal forces two
// columns equal (an equality arc) or a binary equal to the complement of another (a
// complementing arc), when a literal is impossible (its binary is fixed), and when two columns
// are always at least a distance apart (both values of a binary, or all but one literal of a
// clique, separate them). Pairwise separated columns are grouped into sets. The record feeds the
// implication-graph separator and tightens the sets' bounds at set-up.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct mipimplgraphrec {
  // Sets of non-binary columns, the members of set s pairwise at least setdist[s] apart:
  // setmem[setbeg[s] .. setbeg[s + 1]).
  std::vector<int64_t> setbeg;
  std::vector<int32_t> setmem;
  std::vector<double> setdist;
  // Arcs between columns under a literal (binary bin at value val): x_u = x_w, or x_u = 1 - x_w
  // for a complementing arc (then both are binaries). Kept only when a complementing arc exists.
  struct arc {
    int32_t u, w, bin, val;
    bool comp;
  };
  std::vector<arc> arcs;
  int32_t ncomp = 0;
  // Arcs at each column: adj[adjbeg[j] .. adjbeg[j + 1]) are arc positions (each arc at both
  // ends).
  std::vector<int32_t> adjbeg;
  std::vector<int32_t> adj;
  // Conditional bounds between non-binary columns: bin = val implies x_k >= x_p + t, t > 0.
  // Entries grouped by k (kbeg, n + 1 starts); pord lists them grouped by p (pbeg).
  struct condbd {
    int32_t k, p, bin, val;
    double t;
  };
  std::vector<condbd> cond;
  std::vector<int32_t> kbeg;
  std::vector<int32_t> pord;
  std::vector<int32_t> pbeg;
};

// Builds the record of the search from its rows over the global bounds and keeps it when it
// holds sets or complementing arcs; impossible literals fix their binaries at once. 0 or 10001.
int mipimplgraph(mipsearch *search, workctr *work);
void mipimplgraphfree(ZLVenv *env, mipimplgraphrec **recP);
// Bounds from the sets: a member that cannot be the largest of its set (the others do not fit
// below it) ends at least the distance below the set's largest upper bound, one that cannot be
// the smallest at least the distance above the smallest lower bound. *feasible 0 when some set
// cannot be placed at all. 0 or an error code.
int mipimplgraphbds(mipsearch *search, int *feasible, workctr *work);

// The implication-graph separator at x: lower and upper bounds on the sum of a set's members,
// odd cycles of equality and complementing arcs (not all of their literals can hold), and
// bounds of a member raised by the literals that place it above (below) other members. The cuts
// go to the pool; *count grows by their number. 0 or an error code.
int cutimplgraphsep(mipsearch *search, const double *x, int32_t *count, workctr *work);

}  // namespace zelvon
