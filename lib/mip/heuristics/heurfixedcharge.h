// Fixed-charge network heuristic: for problems whose continuous columns are arc flows between
// node balance rows and whose integer columns only switch arcs on through rows flow <= capacity x
// switch, a flow (a node's LP point or a known solution) gets every flowing arc's switch at its
// upper bound and is improved by network-simplex pivots over a spanning tree, each pivot's cost
// counting the fixed charges of the arcs it opens and closes. Off unless ZELV_PAR_FIXEDCHARGE.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "mip/heuristics/heurfwd.h"
#include "runtime/memory.h"

namespace zelvon {

struct mipsearch;

// The network of one call, built from the search's problem over its current bounds.
struct fcnetwork {
  template <typename T>
  using vec = std::vector<T, envallocator<T>>;

  explicit fcnetwork(ZLVenv *env);

  int32_t nnodes = 0;
  int32_t narcs = 0;
  // Per arc: capacity (the column's current upper bound), ends (-1 not determined), switch
  // column (-1 none), state (0 basic, -1 at zero, -2 at capacity), flow and model column.
  vec<double> cap;
  vec<int32_t> from, to, sw, state;
  vec<double> flow;
  vec<int32_t> col;
  // Per node: sign (+1 or -1 once oriented, -2 inconsistent, 0 not visited), right-hand side and
  // the range of its entries in the node-wise lists.
  vec<int32_t> sign;
  vec<double> rhs;
  vec<int32_t> nbeg, nend;
  // Node-wise lists: arc and coefficient per entry.
  vec<int32_t> narc;
  vec<double> ncoef;
  // Arc-wise lists: per arc start and count; node and coefficient per entry.
  vec<int32_t> abeg, acnt, anode;
  vec<double> acoef;
  // Per model column: its arc (-1 for a column that is not continuous) and its switch column.
  vec<int32_t> arcof, swof;
  // Spanning tree per node: parent entry (parent + 1 when the node is the to-node of the
  // connecting arc, ~parent when it is the from-node, 0 for the root), depth (-1 not reached)
  // and the connecting arc; the cycle buffer (arc + 1 rising, ~arc falling).
  vec<int32_t> parent, depth, parentarc, cycle;
  // The point, one value per model column.
  vec<double> point;
  // Borrowed: the objective and the search's current bounds.
  const double *obj = nullptr;
  const double *lb = nullptr;
  const double *ub = nullptr;
};

// Builds the network of the search's problem; *net (freed with heurfcfree) is handed back also
// when the structure is absent, *found is 1 only when it is present. 0 or 10001.
int heurfcbuild(mipsearch *search, int *found, fcnetwork **net, workctr *work);
// Improves the record's point by pivots; on success the record holds the final point and *obj
// its objective (1e100 when no solution results). 0 or 10001.
int heurfccore(mipsearch *search, fcnetwork *net, double *obj, workctr *work);
// Rebuilds the point from the flows and evaluates it: its largest bound or row violation and its
// objective.
int heurfcpoint(mipsearch *search, fcnetwork *net, double *violation, double *obj, workctr *work);
// Rebuilds the spanning tree arrays from the basic arcs.
int heurfctree(fcnetwork *net);
// Fills the node signs and the arc ends.
int heurfcorient(fcnetwork *net);
void heurfcfree(ZLVenv *env, fcnetwork **net);

// Decides at the root whether the search's problem has the structure: the search's fixed-charge
// flag is cleared and set again only when it does. 0 or 10001.
int heurfcsetup(mipsearch *search, workctr *work);
// The tree heuristic at a node: the node's LP point improved; a better point than the incumbent
// and the worker's cutoff is submitted under identifier 33. objout (may be NULL) its objective.
int heurfixedcharge(mipnode *node, mipworker *worker, double *objout, workctr *work);
// The improvement of a solution x (objective *objective): a better point replaces both.
int heurfcimprove(mipsearch *search, double *x, double *objective, workctr *work);

// The scheduler's entry.
int heurfixedchargeentry(heurargs &args);

}  // namespace zelvon
