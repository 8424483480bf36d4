// Dual bound reduction of a node's fractional columns: a fractional integer column whose
// objective improves in one direction, and for which every row that the move could hurt holds
// whatever the other columns do once the column reaches a value b, has an optimal solution of the
// node with the column at b or better; its bound on the unfavourable side moves to b, which cuts
// off the node's LP point.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipprob;
struct mipnode;
struct mipworker;
struct workctr;

// Works on the fractional columns of the node's solved LP and the node's bounds in the worker's
// domain; each reduction becomes a bound change of the node. *changed 1 when a bound moved.
// Off for models with SOS constraints or a quadratic objective, and with DualReductions 0 or
// LazyConstraints 1. 0 or an error code.
// One reduction: column, sense ('<' new upper bound, '>' new lower bound) and value.
struct dualfixbd {
  int32_t col;
  char sense;
  double value;
};
// The reductions for the candidates cand[0..ncand) at the point x (row slacks taken from it)
// over the bounds lb/ub. The bounds of one reduction do not depend on another's.
void bnddualfixcols(const mipprob &p, const double *lb, const double *ub, const double *x,
                    const int32_t *cand, int32_t ncand, double feastol,
                    std::vector<dualfixbd> &out, workctr *work);
int bndnodedualfix(mipnode *node, mipworker *worker, int *changed, workctr *work);

}  // namespace zelvon
