// The adaptive rows of a strong-branching or spatial trial LP. The node LP holds its envelope
// and switch rows written for the node's box; a trial moves one column's bound (and what that
// implies), and rows written for the trial's smaller box relax the child more tightly. The rows
// are rewritten for the trial's bounds before its solve and put back for the node's bounds after
// it, through the companion that records which bounds the LP's rows are written for.
#pragma once

#include "mip/propagate/bndadapt.h"

struct ZLVmodel;

namespace zelvon {

struct mipsearch;
struct workctr;

// Rewrites the adaptive rows of the trial LP lp for the bounds lb, ub it now holds, through
// the companion *lpc of its rows (nothing when lpc or *lpc is NULL or the search has no adaptive
// rows). *rewrote is set when the rows were rewritten: the LP's matrix then no longer matches a
// saved simplex state of the node. 0 or an error code.
int brtrialenvfollow(const mipsearch *s, bndadaptlp **lpc, ZLVmodel *lp, const double *lb,
                     const double *ub, bool *rewrote, workctr *work);

}  // namespace zelvon
