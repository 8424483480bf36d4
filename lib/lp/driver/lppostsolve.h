// Carrying the answer of a presolved, dual or symmetry-reduced LP back to the user's model, and
// the phase that solves or finishes the given model: uncrush, the cleanup simplex from the
// uncrushed basis, re-checks of untrusted infeasible and unbounded verdicts, and the small
// finishing routines of the LP driver.
#pragma once

#include <cstdint>

#include "env/params/parsaver.h"
#include "lp/driver/lpresult.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// State of one LP driver call shared with its postsolve.
struct lpdriverctx {
  parsaver *saver;       // entry values of every parameter the call changes
  int method;            // effective method
  bool singlemethod;     // no concurrent run
  int warmmode;          // warm-start mode (0 none)
  int warmcrossover;     // crossover from both start vectors was asked for
  double entrypreinfbnd;  // ZELV_PAR_PREINFBND at entry
  lpstatblock stats;     // statistics merged from every solve of the call
  // Column values uncrushed with the basis (piecewise-linear terms choose their segments by
  // them in the given-model phase), or null.
  const double *startx = nullptr;
};

// The model was emptied by presolve (solvedmodel null), or an interior solve of the presolved
// model needs no basis (solvedmodel given): uncrush into the solution record.
int lpemptysolve(ZLVmodel *model, ZLVmodel *solvedmodel, workctr *work);
// After an optimal solve of the presolved model with SolutionTarget > 0: uncrush without a
// basis; *done 1 when that finished the model.
int lpfinishinterior(ZLVmodel *model, int *done, workctr *work);
// Solves the symmetry-reduced LP: *outcome 1 solved, 0 solve normally, -1 a final status, -2 no
// reduced model.
int lpsymredsolve(ZLVmodel *model, int method, int *outcome, workctr *work);
// Turns the status words that the simplex leaves into the driver's answer: rc when nonzero, an
// allocation failure held in the status word as the result, an internal stop as ZLV_NUMERIC.
int lpsettlestatus(ZLVmodel *model, int rc);
// The basis of the given LP (columns, then rows) from the optimal basis of its dual.
void lpdualtobasis(const spxwork *dualwork, int32_t *basis, const mdldata *data, double threshold);
// Carries the presolved model's answer to the model (*done 1 when the call ends there) and runs
// the given-model phase.
int lppostsolve(ZLVmodel *model, lpdriverctx *ctx, workctr *work);
// The given-model phase after presolve removed every row and column: its basis comes from the
// transform alone.
int lpemptyphase(ZLVmodel *model, lpdriverctx *ctx, workctr *work);
// The given-model phase without a presolved answer (presolve off or not trusted).
int lpgivenphase(ZLVmodel *model, lpdriverctx *ctx, const int32_t *basis, workctr *work);

}  // namespace zelvon
