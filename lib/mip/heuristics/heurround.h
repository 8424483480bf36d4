// Rounding trials: the node's LP point (or the value ranges the tree's LPs reached) becomes an
// ordered fixing list with targets for the fix-and-propagate trial. The trials differ in the
// columns they list, their order, their targets and the fixing parameters:
//
//   heurfracround (8)   fractional columns closest to an integer first, then integral ones by
//                       reduced cost, then continuous SOS members at zero; rounded targets;
//   heurcontfix (9)     two-sided continuous columns, then integer ones, by reduced cost; LP
//                       values as targets;
//   heurintround (12)   integral columns and SOS members at zero by reduced cost, then the
//                       branching candidates closest to an integer first;
//   heurboundround (12) integer columns at one of their bounds, all fixed, when they are at
//                       least half of the free integer columns;
//   heurcandround (14)  the branching candidates by the gap of their two estimates;
//   heurrangefix (37)   one-sided fixings to the range of values the tree's LPs reached,
//                       narrowest range first.
//
// Each writes 1e100 to objout first and returns 0, 10001 or the trial's result; objout then
// holds the best objective of the trial's sub-MIP. heurfracround and heurintround are declared
// with the scheduler (heur.h).
#pragma once

#include <cstdint>

#include "mip/heuristics/heur.h"

namespace zelvon {

struct heurargs;


int heurcontfix(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction);
int heurboundround(mipnode *node, mipworker *worker, double *objout, workctr *work);
int heurcandround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction);
int heurrangefix(mipnode *node, mipworker *worker, double *objout, workctr *work);

// The range bounds heurrangefix imposes on a column whose recorded range [a, b] (widened to the
// incumbent) it is given: for an integer column the integers inside the range, or the integers
// around it when it holds none; for a continuous column the range itself.
void heurrangeends(bool integer, double a, double b, double *lo, double *hi);

// Entries of the heuristic table. heurfracround takes args.fraction and args.budget; heurcontfix,
// heurintround and heurcandround args.fraction; under identifier 12 args.mode 1 runs
// heurboundround instead of heurintround.
int heurfracroundentry(heurargs &args);
int heurcontfixentry(heurargs &args);
int heurintroundentry(heurargs &args);
int heurcandroundentry(heurargs &args);
int heurrangefixentry(heurargs &args);

}  // namespace zelvon
