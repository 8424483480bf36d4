// Branching: pseudocost tables with their observations, candidate selection (pseudocost scores
// with reliability, strong branching on the candidates whose pseudocosts are not yet reliable,
// most-fractional as the fallback rule) and the dichotomy children of a variable.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

struct mipnode;
struct mipprob;
struct mipsearch;
struct mipworker;
struct workctr;

// Per column and direction (0 down, 1 up): the sum of observed objective gains per unit of
// change and the number of observations, with global sums for columns without any.
struct brpctable {
  int32_t n;
  double *sum[2];
  int32_t *cnt[2];
  double gsum[2];
  int32_t gcnt[2];
  int32_t reliab;  // observations per direction that make a column's pseudocost reliable
};

int brpcnew(mipsearch *search, brpctable **tableP);
void brpcfree(ZLVenv *env, brpctable **tableP);
void brpcsetreliab(brpctable *table, int32_t threshold);
// One observation: the branch moved column j by dist (negative down) and the objective by gain.
void brpcupdate(brpctable *table, int32_t j, double dist, double gain);
// Objective gain per unit of change in the direction (0 down, 1 up): the column's mean, else
// the global mean, else 1.
double brpcunitgain(const brpctable *table, int32_t j, int dir);
int brpchasboth(const brpctable *table, int32_t j);

// Selects the branching column of a solved node (-1 when none). Strong branching may prove
// children infeasible: their bounds are then tightened at the node (the node's status becomes
// 0, to be solved again) or the node is proved infeasible (status 4). 0 or an error code.
int brselect(mipnode *node, mipworker *worker, int32_t *col, workctr *work);
// Branches a solved node: selects the column, creates both children, hands the preferred one
// to the worker's dive and pushes the other into the queue. 0 or an error code.
int brbranch(mipnode *node, mipworker *worker, workctr *work);
// The split of an SOS constraint: the down child fixes the members at positions
// 0 .. downend - 1 to zero, the up child those at upstart .. end; each child may also require
// one non-continuous member to be non-zero (-1 none).
struct brsossides {
  int32_t downend;
  int32_t upstart;
  int32_t downnonzero;
  int32_t upnonzero;
};
// Computes the split of SOS constraint set from the LP point x (NULL: from the bounds alone,
// counting the members not fixed at zero). 1 when some member counts, else 0.
int brsossplit(const mipprob &prob, int32_t set, const double *x, const double *lb,
               const double *ub, double inttol, brsossides *out);
// Branches a solved node on SOS constraint set: creates both children, hands one to the
// worker's dive and pushes the other into the queue. 0 or an error code.
int brsos(mipnode *node, mipworker *worker, int32_t set, workctr *work);

// Pool search: a node whose LP solution is integral still holds other solutions while one of
// its integer columns is not fixed; it is split on the first such column around its value (the
// node's status becomes 2 when it was split). 0 or an error code.
int brbranchpool(mipnode *node, mipworker *worker, workctr *work);

}  // namespace zelvon
