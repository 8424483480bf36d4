// The bound, singleton and aggregation reductions that the main presolve driver runs on the
// linked-list working model. Not built yet: each changes nothing and reports nothing removed,
// so presolve gives a larger but equivalent model. prerowinact is real.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;

int prebndtighten(prewmodel *w, ZLVenv *env);
int preemptyrows(prewmodel *w, ZLVenv *env);
int prefirstpassred(prewmodel *w, ZLVenv *env);
int prebndrows(prewmodel *w, ZLVenv *env);
int prexorred(prewmodel *w, ZLVenv *env);
int preaggregator(prewmodel *w, ZLVenv *env, presearch *search);
// *doubtful receives 1 when the aggregation left numerically doubtful coefficients.
int preeqaggr(prewmodel *w, ZLVenv *env, int32_t *doubtful);
int prerowredund(prewmodel *w, ZLVenv *env);
// *deleted receives the number of matrix entries deleted.
int prerowsingleton(prewmodel *w, ZLVenv *env, int32_t mode, void *unused, int64_t *deleted);
// *removed receives the number of columns removed.
int presinglecol(prewmodel *w, ZLVenv *env, int32_t *removed);
int presolreduction(ZLVenv *env, prewmodel *w, double nodelimit, double worklimit);
int pretinyenum(presearch *search, prewmodel *w, workctr *work);
// True when the row has no infinite contribution to its minimum activity and its slack is
// within FeasibilityTol.
bool prerowinact(ZLVenv *env, const prewmodel *w, int32_t row);

}  // namespace zelvon
