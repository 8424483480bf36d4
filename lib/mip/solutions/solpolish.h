// The polish of a candidate point on a fixed copy, and the model of the search as it was before
// its nonlinear parts were reformulated (the pre-translation model: the presolved model's copy as
// built, whose columns are the first columns of the run's presolved model) with the check and
// the push of defined variables a candidate gets there.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// The pre-translation model of the search's run: NULL when the run's presolved model keeps no
// such copy, or the copy holds no nonlinear rows and no bilinear rows and either no quadratic
// constraints or a user model without quadratic or nonlinear constraints.
ZLVmodel *solpretrans(const mipsearch *search);
// Largest nonlinear-row violation (*nv) and largest quadratic and bilinear violation (*qv) of a
// point of the pre-translation model. 0 or an error code.
int solpretransviol(ZLVmodel *pre, const double *xp, double *nv, double *qv);
// A point of the main search's columns into the run's presolved columns (xp has room for
// them; the pre-translation model reads the first ones). 0 or an error code.
int solpretransdown(mipsearch *search, const double *x, double *xp);
// A point xp of the pre-translation model back into the main search's columns, based on the
// search's point x: the pre-translation columns from xp, the columns the reformulation added
// recomputed from the expressions they stand for, the defined results of the search's function
// rows pushed. *ok = 0 when the point does not map. 0 or an error code.
int solpretransup(mipsearch *search, const double *xp, const double *x, double *out, int *ok,
                  workctr *work);

// The check of a point x of the main search's columns in the pre-translation model, with the
// push of its defined variables when allowpush is set and the point misses a nonlinear row
// there by more than FeasibilityTol: *nv and *qv are the violations there (after the push when
// it was taken). *pushed = 1 when the pushed point, mapped back into out, satisfies the
// pre-translation model within FeasibilityTol and is not worse than x in the search's own
// problem; *amount is the largest change the push made. out may be NULL when allowpush is 0.
// 0 or an error code.
int solpretranscheck(mipsearch *search, const double *x, int allowpush, double *out, int *pushed,
                     double *nv, double *qv, double *amount, workctr *work);

// Polishes x (the search's columns) on a copy of a target model with its integer columns fixed
// at x: target 0 the search's model, 1 the pre-translation model (x mapped into it and the
// answer mapped back), -1 the pre-translation model while the polish statistics allow. Up to
// three solves, the later ones with the homogeneous barrier switched and with careful numerics
// after numeric trouble; a copy with nonlinear rows is solved locally by the nonlinear barrier.
// allowsub takes a suboptimal answer too and skips the polish's share-of-work limit. *ok = 1
// with the answer in out when it satisfies the copy, the lazy constraints and the search's
// quadratic constraints; *tried = 1 when a copy was solved; *status the copy's last status.
// The solves count on the polish's work and, for a node's LP point (tag 0), in the heuristics'
// phase of the search's stopwatches. 0 or an error code (a failed solve leaves *ok 0 and is not
// an error).
int solpolish(mipsearch *search, const double *x, double *out, int32_t tag, int allowsub,
              int target, int *ok, int *tried, int *status, workctr *work);

}  // namespace zelvon
