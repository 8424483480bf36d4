// The piecewise-linear objective block of the model data: the point form as the caller gave it
// (pwlcnt, pwlbeg, pwlx, pwly) and the segment form the solvers read (pwlsegcnt, pwlsegbeg,
// pwlslope, pwlintercept, pwlsegx: the right end of each segment, pwlsegkind). The segments of
// a column cover exactly its bounds, in the minimisation sense of the model data. A segment of
// length zero with slope 0 carries the value at a jump; a slope of 1e30 marks an interval the
// column may not enter (its intercept holds the value at the interval's left end). A term that
// is linear over the whole domain becomes the column's objective coefficient plus a share of
// the objective constant (pwlconst).
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

// Frees both forms, takes pwlconst out of the objective constant and clears the counts.
void pwlfreedata(ZLVenv *env, mdldata *data);

// Validates the point form and rebuilds the segment form from it, with the convexity class of
// every column: 0, 10001, or 10026 with the message of the first invalid term.
int pwlchecks(ZLVmodel *model);

// Rebuilds the point form from the segment form (a model that carries segments only): 0 or
// 10001. The points take the values of the segments in the caller's sense, so that a later
// conversion gives the same segments for a maximisation too.
int pwlbuildarrays(ZLVmodel *model);

// The conversion of one term: c sorted points (y in the minimisation sense) into k segments
// covering [lb, ub]; with slope NULL only counts. Returns the segment count of the term; sets
// *endjump when the term jumps at a bound and *groupdiff when points at one x differ in y.
int32_t pwlpttoseg(int32_t c, const double *x, const double *y, int32_t k, double *slope,
                   double *icpt, double *end, double lb, double ub, bool *endjump,
                   bool *groupdiff);

}  // namespace zelvon
