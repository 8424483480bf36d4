// Transitive reduction of the implications that two-entry less-or-equal rows state between
// literals: columns whose literals imply each other in a cycle are merged, and rows whose
// implication follows from a longer chain of other rows are deleted.
//
// Literals: for n = ncols, literal j stands for column j and n + j for its complement. Mode 1
// reads binaries (j: x_j = 1) and bounded continuous columns through y_j = (x_j - lb) / (ub - lb)
// (j: x_j at its upper bound); mode 2 reads difference rows x_i - x_j <= 0 between any columns
// (j: x_j, n + j: -x_j), where a cycle means equality. An arc o -> t states value(o) <=
// value(t), the value of a complement being 1 - y_j in mode 1 and -x_j in mode 2.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Mode 1, then mode 2 when ZELV_PAR_PRETRANSRED >= 2, the model has non-binary columns and the
// first pass saw unit difference rows it could not read. 0, 3 (infeasible; the column in
// w->infcol), 10001 or the error of a substitution or fixing.
int pretransred(prewmodel *w, ZLVenv *env);

// One pass in the given mode; *mode2 (may be null) tells whether mode 2 may be useful.
int pretransredrun(ZLVenv *env, prewmodel *w, int mode, int *mode2, workctr *work);

// The implication graph of the rows in the given mode: outdeg (2 ncols) the arcs leaving each
// literal, starts (2 ncols + 1) their positions in *targets and *rows (allocated through the
// environment when there are arcs, else null; the caller frees them), *narcs their count.
// Integer columns of the rows read in mode 1 with bounds [0, 1] become binaries. 0 or 10001.
int pretransgraph(ZLVenv *env, prewmodel *w, int mode, int32_t *outdeg, int64_t *starts,
                  int32_t **targets, int32_t **rows, int64_t *narcs, int *mode2, workctr *work);

}  // namespace zelvon
