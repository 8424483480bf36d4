// The kinds of the search's quadratic constraints, decided at set-up: the shapes for which the
// outer approximation has a cut of its own (oastructcut), the switching binaries of the columns
// those cuts use, the mark of a problem whose every quadratic constraint is a second-order cone
// in standard form (cut by member and aggregated cone cuts instead), and the choice between
// quadratic constraints held in the node relaxations and outer approximation at the nodes
// (MIQCPMethod).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipprob;
struct mipsearch;
struct workctr;

struct mipqrows {
  // Every quadratic constraint is -t^2 + sum x_k^2 <= 0 with t >= 0 (the head t and the members
  // x_k distinct columns): the separator cuts them as cones, and kind stays NULL.
  int32_t cone;
  // Per quadratic constraint its structure code (OASTRUCT_* of sepoa.h, 0 none); NULL for a
  // cone problem.
  int32_t *kind;
  // Per column the binary whose value 0 forces the column to 0 (-1 none); NULL with kind.
  int32_t *switchbin;
  // Constraints per structure code (0 to 8), and the cone-shaped ones (a negative term leads).
  int32_t count[9];
  int32_t ncone;
  // The count of quadratic rows the method rule weighed at set-up (the problem's quadratic
  // constraints then), which the restart's method trial compares with.
  int32_t kept;
};

// The structure code of quadratic constraint i of p (switchbin: per column, NULL none):
// 5 for q x^2 - a y <= 0 (q, a > 0), 6 when x has a switching binary; 4 for -q u v <= b (q > 0,
// b < 0) over non-negative u, v of which one at least is integral; 8 for -q u v + d z^2 <= 0
// (q, d > 0) over non-negative u, v and a binary z; 0 otherwise.
int32_t mipqrowkind(const mipprob &p, int32_t i, const double *lb, const int32_t *switchbin);
// 1 when every quadratic constraint of p is a second-order cone in standard form over the
// bounds lb (see mipqrows::cone); 0 without quadratic constraints.
int32_t mipqconeform(const mipprob &p, const double *lb);
// Per column j < n the binary z whose value 0 forces j to at most 0 by an implication of the
// search, when z has bounds [0, 1], j has lower bound 0 (within 1e-10) and an upper bound of at
// most 1e9 (the last such implication stands); other entries are left as they are. 10 work
// units per implication.
void mipqswitchmap(const mipsearch *search, int32_t *map, int32_t n, workctr *work);

// Fills the search's record (search->qrows) from its problem and global bounds: the cone mark,
// else the switching binaries and the structure codes; the counts either way. Nothing without
// quadratic constraints. 0 or 10001.
int mipqrowkinds(mipsearch *search, workctr *work);
void mipqrowsfree(ZLVenv *env, mipqrows **rowsP);

// The MIQCPMethod a search takes for the parameter value param (-1 automatic): a value other
// than -1 as given; automatic, 0 for a problem without quadratic constraints or one of cones
// only, 1 with bilinear rows, else 0 with *defer set when the quadratic rows outnumber 30 times
// the cone-shaped ones plus half their count, else 1. *defer is 0 otherwise.
int32_t mipqmethodrule(const mipprob &p, const mipqrows *rows, int32_t param, int32_t *defer);
// 1 when the node relaxations of p can hold its quadratic constraints (method 0): it has
// quadratic constraints and neither bilinear nor function rows (which only cuts, envelopes and
// approximation rows relax).
bool mipqroutepossible(const mipprob &p);
// The method a search of p runs for the rule's pick rule and deferral mark defer: the pick
// without quadratic constraints, bilinear or function rows; 1 (outer approximation) when the
// relaxations cannot hold the quadratic constraints; else 0 (the quadratic constraints in the
// node relaxations, solved by the barrier) when the pick is 0 without deferral, and 1 while the
// pick is deferred: the search then switches to 0 when nodes it could not decide under outer
// approximation are left (mipdeferredend).
int32_t mipqroute(const mipprob &p, int32_t rule, int32_t defer);
// The set-up step: the kinds (mipqrowkinds), the rule's pick (search->qmethodrule) with its
// deferral mark (search->qdefer, and the main search's qdeferflag at its first set-up) and the
// method the search runs (search->qmethod, mipqroute). 0 or 10001.
int mipqmethodsetup(mipsearch *search, workctr *work);

}  // namespace zelvon
