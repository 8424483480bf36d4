// Warm start of an LP solve: which of a given basis and given start vectors the LP driver uses,
// the log lines of that choice, and how the chosen data is carried to the presolved model.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// What the driver decided for one call (filled by lpwarmstart).
struct lpwarmplan {
  int mode;          // 0 none, 1 basis, 2 start vectors, 3 basis and start vectors
  int skippresolve;  // 1: solve the given model directly from the warm start
  int crossover;     // 1: run crossover from both start vectors
  int nodualize;     // 1: presolve keeps what the crush needs; no dualization in this call
};

// Logs what is thrown away when the driver discards the warm-start data.
void lpwarmdiscardlog(ZLVmodel *model);

// The warm-start decision of the driver for effective method `method`: takes the mode, logs
// the choice, narrows or drops parts of the record, sets PreCrush for LPWarmStart 2 and fills
// *plan. 0 or an error code.
int lpwarmstart(ZLVmodel *model, int method, lpwarmplan *plan);

// Crushes the model's valid start vectors into PStart and DStart of the presolved model.
int lpwarmcrush(ZLVmodel *model, ZLVmodel *presolved);

// Turns the model's warm basis into start vectors of the presolved model, or finds that it is
// already optimal (*solved 1: the presolved model and transform are freed).
int lpwarmfrombasis(ZLVmodel *model, ZLVmodel *presolved, int method, int *solved,
                    workctr *work);

// The start of the presolved model under warm-start mode plan->mode (crossover, simplex or
// PDHG from the crushed data); *solved 1 when the warm basis already finished the solve.
int lpwarmsolve(ZLVmodel *model, ZLVmodel *presolved, int method, const lpwarmplan *plan,
                int *solved, workctr *work);

}  // namespace zelvon
