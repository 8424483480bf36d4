// The zero-objective heuristic: the node's problem solved as a sub-MIP with the objective taken
// away, so that the sub-MIP searches for feasibility only and stops at its first solution; for
// models with a quadratic objective a second form replaces the objective by the reduced costs of
// the node's relaxation (every inequality gets a slack column that carries its row's reduced
// cost). A found point is submitted; a sub-MIP that proves the unrestricted node infeasible
// proves the model infeasible; one that finds nothing may be parked in the worker's sub-MIP slot.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// form 0 plain, 1 reduced costs. *infeas (may be NULL) receives 1 when the sub-MIP proved the
// node's box infeasible and that box was not cut by an incumbent or a finite cutoff (then an
// infeasible sub-MIP only shows that nothing better exists); objout (may be NULL) the objective
// submitted (1e100 none). budget is the work the sub-solve may spend. 0, 10001 or the error of a
// callee.
int heurzeroobj(mipnode *node, mipworker *worker, int32_t *infeas, double *objout, int form,
                workctr *work, double budget);

// The size measure of a model's data: rows and nonzeros, quadratic constraints counting 10 per
// constraint and 10 per nonzero, bilinear rows 10 per row and 10 per row and linear entry,
// nonlinear rows 10 and 20.
void heurzeroobjsize(const mdldata *d, double *R, double *Z);

// Whether a point with largest bound-or-row violation vio and integrality violation intvio is
// within the tolerances, each given a relative slack of 1e-6.
inline bool heurzeroobjwithin(double vio, double intvio, double feastol, double inttol) {
  return !(intvio > inttol * 1.000001 || vio > feastol * 1.000001);
}

// The progress record of the sub-MIP's callback.
struct heurzeroobjprog {
  workctr *work;
  ZLVenv *parent;
  double lastline;  // elapsed seconds of the last progress line
  double nodes;     // explored nodes of the sub-MIP
  int32_t form;     // 1 for the reduced-cost form
};
// The sub-MIP's callback: reads its node count, polls the parent's user callback and prints a
// progress line whenever the elapsed time enters a new display interval. Never stops the solve.
int heurzeroobjcb(ZLVmodel *model, void *cbdata, int where, void *usrdata);

// The scheduler's entry: args.mode is the form, args.infeasout the flag, args.budget the budget.
int heurzeroobjentry(heurargs &args);

}  // namespace zelvon
