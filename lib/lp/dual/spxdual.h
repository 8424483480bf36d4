// The dual simplex pass: the main loop that runs set-up, factor update, reduced-cost refresh,
// pricing and the ratio test until the work area's status leaves 1, with the refactorization
// decisions between iterations, the progress line, callback and limit checks, the automatic
// pricing-rule switches, the cycling watch and the clean-up at the end of a pass.
//
// Vectors of the work area used here: the entering column result is colout (the factor update
// reads it), the pivot row pivrow.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// One pass of the dual simplex on the model's work area of width T. 0 (the outcome is the work
// area's status), or the code of a failing callee: an error code, 12, 100001 or 100002.
template <typename T>
int spxdual(ZLVmodel *model, workctr *wc);
// Repeats the dual ratio test until it produces a pivot, a request or a status: 0 or an error.
template <typename T>
int spxdualratioloop(ZLVenv *env, spxwork *work, workctr *wc);
// The ratio loop with piecewise-linear terms, ending with the entering column and its pivot
// check: 0, an error code, or 12 when the PWL ratio test fails without a code of its own.
template <typename T>
int spxdualpwlratioloop(ZLVenv *env, spxwork *work, workctr *wc);
// Lists the nonbasic variables whose primal start value lies off their bound as superbasic
// (status -3, sbcand/sbcandval, nsuperbasic): 0 or 10001.
int spxdualmarksb(ZLVenv *env, spxwork *work);
// Moves every variable off an artificial (infinite) bound it sits at, as a pass ending in the
// primal hand-over does, keeping the row copy's negated columns in step.
void spxdualleaveartificial(spxwork *work);

}  // namespace zelvon
