// Constraint-ordered improvement neighbourhoods: a known point (the incumbent, else the guide
// point) is improved by fixing a share of its columns to their values and solving the rest as
// a sub-MIP. Which columns stay free is decided constraint by constraint: heurlinesearch orders
// the unfixed columns by walking the model's constraint items (linear rows, then SOS
// constraints), so that the columns of whole constraints come together, and the
// fix-and-propagate trial fixes that order until the improvement fixing fraction is reached.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/heuristics/heur.h"

namespace zelvon {

struct heurargs;


// The improvement fixing fraction the trial fixes up to (its value at set-up; the feedback of
// the calls adjusts the fraction the scheduler keeps).
inline constexpr double HEUR_IMPROVEFRAC = 0.9;

// Improves the point with ordering type 0 to 5 (see heurlinesearch). When logsum is given and
// the sub-MIP status is not 1, *calls rises by 1 and ln f is added to *logsum, f telling the
// scheduler whether the neighbourhood was too small (f < 1) or too large (f > 1). 0 or an error
// code (10001 or the trial's); objout (may be NULL) the best objective found, 1e100 none.
int heurimprove(mipnode *node, mipworker *worker, uint64_t *rng, int type, int32_t *calls,
                double *logsum, double budget, double *objout, workctr *work);

// The factor of one call's outcome: whether a solution was found, the sub-MIP's status and
// node count.
double heurimprovefactor(bool found, int status, double nodes);

// The column order of ordering type t (above 5 counts as 1): 1 and 4 walk all items in one
// random order, 2 and 5 walk the SOS constraints then the linear rows, each group in random
// order, 3 the SOS constraints alone followed by the settling walk, 0 the settling walk alone.
// Types 2 and 4 take every unfixed column of an item, the others only non-continuous ones and
// continuous SOS members whose point value is zero. out has room for one entry per column;
// *count receives its length. 0 or 10001 (count 0).
int heurlinesearch(ZLVenv *env, mipnode *node, const double *point, uint64_t *rng, int type,
                   int32_t *count, int32_t *out, workctr *work);

// Walks the items (0 .. m-1 the linear rows, m .. m+nsos-1 the SOS constraints) in list order
// and appends their columns to out (which holds *count entries already) until it holds one
// entry per column: with cont 1 every unfixed column of an item (mode 1 below), with cont 0
// the non-continuous ones of a linear row (mode 0) and of an SOS constraint also the continuous
// members at zero (mode 2). 0 or 10001.
int heurcnwalk(ZLVenv *env, mipsearch *search, const double *point, uint64_t *rng, int cont,
               int32_t nitems, const int32_t *items, int32_t *count, int32_t *out, workctr *work);

// Appends one item's eligible columns to out (linear columns first, then the first and the
// second columns of its product terms) and shuffles the new segment among itself. A column is
// eligible when its bounds differ, it is not marked, and it is non-continuous, or continuous and
// mode 1 (always), mode 2 (point value within 1e-10 of zero) or mode 3 (a product column whose
// partner is continuous, unfixed and not marked). Appended columns are marked.
void heurcncollect(const double *lb, const double *ub, const char *vtype, const double *point,
                   int mode, uint64_t *rng, int32_t nlin, const int32_t *lin, int32_t nprod,
                   const int32_t *prod1, const int32_t *prod2, int32_t *count, int32_t *out,
                   char *marks, workctr *work);

// The settling walk: the caller's list (count entries of list) goes first into the
// neighbourhood order of the point, the columns it leaves out follow at random; each column of
// that order is taken as fixed at its node LP value, and the columns of every constraint that
// the taken columns settle (whatever the free columns do) go to the output together. The list
// is overwritten; 0 or 10001.
int heurcnsettle(ZLVenv *env, mipnode *node, const double *point, uint64_t *rng, int32_t *count,
                 int32_t *list, workctr *work);

// Entry of the heuristic table: args.mode is the ordering type, without feedback.
int heurimproveentry(heurargs &args);

}  // namespace zelvon
