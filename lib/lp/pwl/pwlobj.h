// The piecewise-linear objective block of the model data: the point form as the caller gave it
// (ptcount, ptstart, ptx, pty) and the segment form the solvers read (segcount, segstart,
// segslope, segicpt, segend: the right end of each segment, segkind). The segments of
// a column cover exactly its bounds, in the minimisation sense of the model data. A segment of
// length zero with slope 0 carries the value at a jump; a slope of 1e30 marks an interval the
// column may not enter (its intercept holds the value at the interval's left end). A term that
// is linear over the whole domain becomes the column's objective coefficient plus a share of
// the objective constant (pwlobjcon).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Frees both forms, takes pwlobjcon out of the objective constant and clears the counts.
void pwlfreedata(ZLVenv *env, mdldata *data);

// Validates the point form and rebuilds the segment form from it, with the convexity class of
// every column: 0, 10001, or 10026 with the message of the first invalid term.
int pwlchecks(ZLVmodel *model);

// Rebuilds the point form from the segment form (a model that carries segments only): 0 or
// 10001. The points take the values of the segments in the caller's sense, so that a later
// conversion gives the same segments for a maximisation too.
int pwlbuildarrays(ZLVmodel *model);

// Installs a segment form built elsewhere (presolve): per column its first segment, segment count
// (0 or at least 2), slopes, intercepts and right ends in the minimisation sense; the last right
// end of a column must meet its upper bound. The convexity class follows strict as for points.
// Returns 0, 10001 or 10026 (invalid segments, no message).
int pwlstoredata(ZLVmodel *model, const int32_t *start, const int32_t *count, const double *slope,
                 const double *icpt, const double *end, int strict);

// The slopes to the left and right of the value v of column j (in the caller's scale), in the
// minimisation sense and the caller's scale: equal inside a segment, those of the two segments
// that meet at a breakpoint within tol of v. False when the column has no segments.
bool pwlslopesat(const mdldata *d, int32_t j, double v, double tol, double *left, double *right);
// The ends of the segments of column j that hold its value v (in the caller's scale): the left
// end of the first and the right end of the last segment within tol of v (at a breakpoint both
// segments count); -inf / +inf for the open ends of the first and last segment. False when the
// column has no segments.
bool pwlsegendsat(const mdldata *d, int32_t j, double v, double tol, double *lo, double *hi);

// The conversion of one term: c sorted points (y in the minimisation sense) into k segments
// covering [lb, ub]; with slope NULL only counts. Returns the segment count of the term; sets
// *endjump when the term jumps at a bound and *groupdiff when points at one x differ in y.
int32_t pwlpttoseg(int32_t c, const double *x, const double *y, int32_t k, double *slope,
                   double *icpt, double *end, double lb, double ub, bool *endjump,
                   bool *groupdiff);

}  // namespace zelvon
