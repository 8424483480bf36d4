// Point repair by single-column moves: a short randomised local search that takes a point
// violating some linear rows of the search's problem (a rounded LP point, a pump iterate, a
// partial assignment) and moves one column at a time, each move chosen to fix one violated row
// without raising the weighted violation elsewhere. Row weights double while a row stays
// violated; an objective cutoff, when given, acts as one more row "objective <= cutoff".
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipprob;
struct stopwatch;
struct workctr;

// The effect of x_j += step on the violation count and the weighted violation: every row of
// column j that is violated now counts -1 and -|slack| x weight, every one violated after the
// move +1 and +|new slack| x weight; the objective (obj, objective weight objw) likewise
// against the cutoff. slack holds rhs - activity per row.
void heurrepairdelta(const mipprob &p, int32_t j, const double *slack, const double *rowweight,
                     int32_t *countchange, double *weightchange, double step, double obj,
                     double cutoff, double objw, workctr *work);

// Repairs x (one value per column of p, in/out) within the bounds lb, ub by at most iterlimit
// iterations of single-column moves over the rows of p. vtype gives the column types ('C'
// continuous: any step; else integer steps, keeping the column integral within its bounds).
// rng (may be NULL: no shuffling, the objective pass starts at column 0) is the caller's random
// state. cutoff (1e100 none) counts as the row "objective <= cutoff" in the problem's
// minimisation form. best (may be NULL, may be x itself) receives the point of the lowest
// violation count met; violout (may be NULL) that count (0 feasible; 2000000000 when the call
// failed before counting). watch (may be NULL) stops the repair once its limit is reached; env
// (may be NULL) supplies the solve's limits, looked at after every 1e7 ticks of work. On return
// x holds the last iterate. A limit ends the repair quietly with the best point so far.
// 0, or 10001 when a buffer cannot be allocated (x then unchanged).
int heurrepair(ZLVenv *env, const mipprob &p, uint64_t *rng, double *x, const char *vtype,
               const double *lb, const double *ub, double cutoff, double *best, int32_t *violout,
               int32_t iterlimit, stopwatch *watch, workctr *work);

}  // namespace zelvon
