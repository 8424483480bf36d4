// The box-restricted elastic sub-model: the columns a box leaves free, the box's fixed columns
// substituted into every constraint, and one continuous elastic column (objective 1) on each
// constraint that a reference point violates, so that the sub-model minimises the violation the
// elastic columns absorb within the box.
#pragma once

#include <cstdint>

struct ZLVenv;
struct ZLVmodel;

namespace zelvon {

struct workctr;

// Builds the sub-model of model (the search's presolved model) over the columns that the box
// [lb, ub] leaves free (ub - lb > 1e-10) plus the fixed members of SOS constraints the box does
// not satisfy. types: the type character per model column; ref: the reference point. On status 0
// *sub is a new model in model's environment (the caller frees it with mdlfree) or NULL when the
// box admits no point; *nmapped the sub-model columns that stand for model columns (elastic
// columns follow them); colmap[j] the sub-model index of column j or -1 for a fixed column.
// Other statuses: 10001 or the code of a model-building call (a partly built *sub is left for
// the caller to free).
// The model's row-wise copy is built when it is missing, which writes the model: callers that
// run in threads of their own build it first.
int heurboxsubmip(ZLVmodel *model, const char *types, const double *ref, ZLVmodel **sub,
                  int32_t *nmapped, int32_t *colmap, const double *lb, const double *ub,
                  workctr *work);

// Adds one linear row (len entries: columns ind, or the dense columns 0 .. len - 1 when ind is
// NULL, coefficients val, sense, right-hand side rhs) to the sub-model sub of heurboxsubmip:
// fixed columns move into the right-hand side, an inequality that ref satisfies is strengthened
// over the box, and a row that ref violates gets an elastic column (index nmapped + *nelastic,
// *nelastic raised). ibuf, vbuf: buffers of at least len + 1 entries. *infeas is set to 1 when the
// row is left without entries and no point of the box satisfies it; *nadded counts the rows
// added. Returns 0 or the code of a model-building call.
int heurboxsubrow(double rhs, ZLVenv *env, ZLVmodel *sub, int32_t nmapped, const int32_t *colmap,
                  const double *lb, const double *ub, const char *types, const double *ref,
                  int64_t len, const int32_t *ind, const double *val, char sense, int32_t *ibuf,
                  double *vbuf, int *infeas, int32_t *nelastic, int32_t *nadded, workctr *work);

}  // namespace zelvon
