// The result lines of an LP solve, the unscaled quality check of an optimal solution, and the
// LP statistics block that nested solves merge upwards and the driver prints as a table.
#pragma once

#include "env/envlife/envrec.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Entries of the statistics block that the table prints.
inline constexpr int LPSTAT_KAPPA = 0;
inline constexpr int LPSTAT_OBJERROR = 5;
inline constexpr int LPSTAT_PRIMALRESID = 8;
inline constexpr int LPSTAT_DUALRESID = 9;
inline constexpr int LPSTAT_FEASLOSS = 10;

// The statistics entries of one solve (the layout of the work area's records).
struct lpstatblock {
  lpstatrec entry[SPX_NUMSTATS];
};

// Merges src into dest entry by entry and clears src.
void lpstatmerge(lpstatblock *dest, lpstatblock *src);
// Merges the work area's records into dest and clears them; the reverse direction below.
void lpstatfromwork(lpstatblock *dest, spxwork *work);
void lpstattowork(spxwork *work, lpstatblock *src);
// Prints the statistics table when it has something to show.
void lpstatslog(ZLVenv *env, const lpstatblock *block);
// The result message of the model's status (and the quality check of an optimal solution):
// 0 or an error of the quality check.
int lpresultlog(ZLVmodel *model, workctr *work);

}  // namespace zelvon
