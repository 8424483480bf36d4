// The MIP driver on a model's presolved model, its improvement phase, the presolved-model summary
// and the gap test. Least version: the branch-and-cut driver is not built yet, so a solve answers
// 10024; no search ever holds an incumbent.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"

namespace zelvon {

struct workctr;

int mipsolve(ZLVmodel *model, workctr *limits);
// The improvement phase after the driver left the improve marker -9234.
int mipsolveimprove(ZLVmodel *model, workctr *limits);
// Logs the summary of the presolved model (nothing yet: no presolve reductions exist).
void mippresolvedsummary(ZLVenv *env, ZLVmodel *presolved);
// 1 when an incumbent and a bound satisfy MIPGapAbs or MIPGap.
int mipgapreached(ZLVenv *env, double incumbent, double bound);
// The incumbent value of the model's MIP search, 1e100 when none.
double mipincumbentobj(ZLVmodel *model);
// The number text of the uncrushing warning, with the given number of digits.
void mipfmtnum(char *buffer, int digits, double value);

}  // namespace zelvon
