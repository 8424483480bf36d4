// The start heuristic that runs once per optimize on the unpresolved MIP, before presolve: points
// built from the bounds alone and from each user MIP start taken as fixings (so a partial start
// is completed without a sub-MIP), repaired and improved, and every feasible point that beats
// the best known objective goes to the model's solution pool.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Runs the start heuristic on model (its data in user form, unscaled; its MIP result record
// present). Effects: pool solutions, "Found heuristic solution" log lines, work. 0, 10001, or a
// callee's error code.
int heurmipstart(ZLVmodel *model, workctr *work);

// Checks x (model columns) against bounds, rows and integrality; a feasible point is improved
// while it stays feasible (magnitudes reduced for models with SOS, general, quadratic or
// nonlinear parts, else shifted along the objective within lo, hi) and, when it beats the best
// known objective, offered to the MIPSOL callback and pooled. On return x holds the improved
// point, or the unchanged input when the improvement lost feasibility. An infeasible x is left
// alone. 0, 10001, or a callee's error code.
int heurmipstartsub(ZLVmodel *model, double *x, const double *lo, const double *hi, workctr *work);

// Fills x with the lock point over the bounds lo, hi: a column whose every entry lies in an
// inequality row with a positive stored coefficient takes lo, one whose every entry has a
// non-positive one takes hi, any other the bound nearest zero (0 when the range holds it); SOS
// members (when the data carries its per-column SOS index) get 0. Values are clamped to
// [-1e8, 1e8] and the bounds, integer columns rounded. work may be NULL (nothing counted).
void heurlockpoint(ZLVmodel *model, double *x, const double *lo, const double *hi, workctr *work);

// Repairs x (model columns, in place) by row-driven single-column moves with adaptive row weights
// and perturbations from the reference point x0 (which the first perturbation may change), within
// lo, hi and the work budget limit. *bestviol the fewest violated rows reached (0: x is
// feasible for the linear rows; 2000000000 when storage fails). 0, 10001, or the error of the
// callback poll.
int heurviolrepair(ZLVmodel *model, uint64_t *rng, double *x, double *x0, const char *types,
                   const double *lo, const double *hi, double limit, int32_t *bestviol,
                   workctr *work);

// The violated rows among m rows of slacks r (rhs - activity; '<' rows violated below -1e-6,
// '=' rows beyond 1e-6 either way) and their violation weighted by w.
void heurviolcount(int32_t m, const char *senses, const double *r, const double *w, int32_t *count,
                   double *sum, workctr *work);

// The change in violated-row count and weighted violation if column j moves by step, the
// objective f (weight objweight) counting as one more row "f <= 1e100".
void heurmoveeval(double step, double f, double objweight, const mdldata &d, int32_t j,
                  const double *r, const double *w, int32_t *dcount, double *dsum, workctr *work);

}  // namespace zelvon
