// The infeasibility proof of an LP for the MIP search: the multipliers of the simplex's proof
// row over the LP's columns and rows, checked, with the aggregated right-hand side, normalised
// to unit length of its column part. The proof row reads sum_j y_j x_j <= rhs (sense 1) or >=
// (sense -1), holds for every point of the LP's rows, and no point within the column bounds
// satisfies it.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct bndadaptmap;
struct nodelpctx;
struct workctr;

// Status codes of a proof.
enum : int {
  IISPROOF_BUILT = 0,
  IISPROOF_NOTINFEASIBLE = 1,  // the LP is not infeasible, or its proof shows nothing
  IISPROOF_INCONSISTENT = 2,   // a multiplier breaks the proof's sign rules
  IISPROOF_NONE = 3,           // no tries, a cutoff, crossed bounds, a huge multiplier, tries out
  IISPROOF_LOCALROW = 4,       // the proof uses a row resting on locally tightened bounds
  IISPROOF_ZEROCOLUMNS = 5,    // the column part is numerically zero
  IISPROOF_BIGROW = 6,         // a row multiplier above 1000
};

// Builds the proof of the infeasible LP lp of a MIP search. y has room for n + m values (column
// multipliers first, then row multipliers). ctx and map (each optional) are the node-LP
// context of the LP and the adaptive-constraint map of its search: a row that the map marks as
// resting on locally tightened bounds gives IISPROOF_LOCALROW. rowtags (optional, m entries)
// holds for each row its cut's tag (0 for the model's own rows), and *tag receives the largest
// tag of the rows used. Multipliers of basic variables (other than the infeasible one) and of
// free nonbasic ones give IISPROOF_INCONSISTENT. x (optional, n + m entries) receives the
// reference point of the final basis: nonbasic columns at the bound they sit at, the infeasible
// basic variable at its value (a row's entry is its slack, rhs minus activity), every other
// entry 0; the proof is then verified on it (sum y_j x_j = rhs holds there for a consistent
// proof; a gap above 100 x tolerance gives IISPROOF_INCONSISTENT).
// tries: how many solves the proof may take when the LP holds none. On any status other than
// IISPROOF_BUILT the outputs are cleared (basic variable -1, sense 0, rhs 0, tag 0, quality 0).
// 0 or an error code of the solve.
int iislpproof(double tolerance, ZLVmodel *lp, const nodelpctx *ctx, const bndadaptmap *map,
               const int32_t *rowtags, int32_t *basicvar, int *sense, double *rhs, int32_t *tag,
               double *quality, double *y, double *x, int tries, int *status, workctr *limits);

// Normalises the proof row (y over n + m, rhs) of the LP lp to unit length of its column part;
// *quality (optional) receives its violation over the column bounds divided by that length,
// *tag (optional) the largest rowtags entry of the rows with weight. Status IISPROOF_ZEROCOLUMNS
// leaves y and rhs as they were.
int iisproofnormalize(ZLVmodel *lp, const int32_t *rowtags, int sense, double *rhs, int32_t *tag,
                      double *quality, double *y, int *status, workctr *limits);

}  // namespace zelvon
