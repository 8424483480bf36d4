// Linearly dependent lines of a working model, found by sparse elimination: equality rows that
// are combinations of other equality rows (mode 1), and free continuous columns that are
// combinations of other free columns (mode 2). A dependent line whose right-hand side (mode 1)
// or objective coefficient (mode 2) follows the same combination is removed: the row is
// deleted, the column fixed at 0. An inconsistent one proves the model infeasible (3) or dual
// infeasible (5). Mode 0, the start basis of a simplex work area, is the crossover's engine.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;
struct xobasisreq;

// Mode 0: pw none, req given (the crossover start-basis request). Modes 1 and 2: pw given, req
// none; budget, when given, is the stopwatch whose spent limit ends the search. Returns 0, 3 or
// 5, a code of the limit and callback checks, -1000 when a budgeted search on a large model is
// abandoned (the working model's reduction counters are then 0), or 10001. A fill or node
// limit abandons the search with 0 and nothing changed.
int lpindepbasis(prewmodel *pw, xobasisreq *req, ZLVenv *env, stopwatch *budget, int mode,
                 workctr *wc);

}  // namespace zelvon
