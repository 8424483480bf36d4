// Probing of the binary columns of the working model: each candidate is set to 0 in one private
// domain and to 1 in another, the rows of the column are propagated in each, and the outcomes
// fix the column, tighten bounds implied by both sides, strengthen coefficients of rows that one
// side makes redundant, and substitute columns that follow the probed one.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prenode;
struct prewmodel;

// One probe domain: private bound copies over the working model's bounds, with the columns
// whose bounds moved listed, so that a reset touches only those. lb and ub are laid out as
// the node propagation domain's bound arrays.
struct preprobedom {
  double *lb;
  double *ub;
  const double *baselb;  // the working model's bounds, copied back on reset
  const double *baseub;
  const char *coltype;
  int32_t ncols;
  int32_t *raised;  // columns whose lower bound rose, each once
  int32_t nraised;
  int32_t *raisedpos;  // position in raised, -1 when absent
  int32_t *lowered;    // columns whose upper bound fell, each once
  int32_t nlowered;
  int32_t *loweredpos;
};

// Probes the binary columns; level 2 or more widens the row budget. 0, an error code, or the
// status of a primitive (3 when both values of a column are ruled out).
int preprobe(prewmodel *w, ZLVenv *env, stopwatch *watch, int level);
// A domain over n columns holding the given bounds. 0 or 10001 (nothing left allocated).
int preprobedominit(ZLVenv *env, preprobedom *d, int32_t n, const char *coltype, workctr *work,
                    const double *lb, const double *ub);
// Copies the base bounds back for the listed columns and empties both lists.
void preprobedomreset(workctr *work, preprobedom *d);
void preprobedomfree(ZLVenv *env, preprobedom *d);
// Sets column t to side (0 or 1) in the domain and propagates its unmarked rows twice; with
// cutoff set, the side also fails when the objective bound zmin raised by the domain's changes
// passes the working model's cutoff. 1 when the side is infeasible, else 0.
int preprobevalue(prewmodel *w, preprobedom *d, int32_t t, const int32_t *rowmarks, int side,
                  int cutoff, double zmin);
// Propagates one side of node's row in the domain (sign +1 the less-or-equal side, -1 the
// greater-or-equal side of an equality), skipping node's own column. 1 when infeasible.
int preprobedomrow(prewmodel *w, preprobedom *d, const prenode *node, int sign);
// Combines two feasible probes of t (d0 at 0, d1 at 1). 0 or a primitive's code.
int preprobecombine(prewmodel *w, ZLVenv *env, prenode **rowbuf, preprobedom *d0, preprobedom *d1,
                    int32_t t, const int32_t *rowmarks, int32_t *posmap);

}  // namespace zelvon
