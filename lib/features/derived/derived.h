// Derived models handed to callers: the locale switch of the exported calls of this area, and
// the IIS model that the ".ilp" writer gives out.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/checks.h"

namespace zelvon {

// The C numeric locale for the length of one exported call: switched (and the environment's
// in-call word set) only when no enclosing interface call switched already.
class calllocale {
 public:
  explicit calllocale(ZLVenv *env) : env_(env) {}
  ~calllocale() { leave(); }
  calllocale(const calllocale &) = delete;
  calllocale &operator=(const calllocale &) = delete;
  // 0 or the error of the switch.
  int enter() {
    if (env_->clocale != 0) return 0;
    const int rc = clocalepushenv(env_, &saved_);
    if (rc != 0) return rc;
    env_->clocale = 1;
    switched_ = true;
    return 0;
  }
  void leave() {
    if (!switched_) return;
    clocalepop(&saved_);
    env_->clocale = 0;
    switched_ = false;
  }
  bool switched() const { return switched_; }

 private:
  ZLVenv *env_;
  savedlocale saved_{};
  bool switched_ = false;
};

// The submodel of the members of the model's IIS record, without objective: member rows and
// constraints only, bounds outside the IIS opened (a binary keeps [0, 1]), variables that
// nothing uses any more removed. 0 or an error code; *out is NULL on failure (a model is never
// handed out half built). 10005 without an IIS record, 10024 for bilinear or scenario models.
int deriismodel(ZLVmodel *model, ZLVmodel **out);

}  // namespace zelvon

namespace zelvon {

struct workctr;

// The ordinary model of scenario k of a multi-scenario model: a named copy without scenarios
// whose bounds, objective and right-hand sides carry the scenario's changes. 0 or an error
// code (10003 for a model without scenarios, 10008 for a scenario that does not exist); *out
// is NULL on failure.
int dersinglescenario(ZLVmodel *model, int k, ZLVmodel **out);

// The continuous copy of source with every variable that makes it discrete or non-convex
// fixed at its value in x (integers within IntFeasTol at the integer; a semi-continuous value
// inside its interval keeps the interval; SOS members outside the allowed non-zeros; variables
// of general constraints, indicators active at x becoming linear rows unless
// FixVarsInIndicators; one variable of each non-convex quadratic term, every one with
// fixallquad). 0 or an error code (10005 when a variable to fix has no value); *out NULL on
// failure.
int dercopyfix(ZLVmodel *source, const double *x, int fixallquad, ZLVmodel **out);
// The fixed model at X, else at the MIP start selected by StartNumber; no model (code 0) for a
// continuous model.
int derfixed(ZLVmodel *model, ZLVmodel **out);
// The model itself turned into its fixed form.
int derconverttofixed(ZLVmodel *model);

// The dual of a linear program (10024 for MIP, quadratic, cone, piecewise-linear, nonlinear
// and general-constraint models): one row per primal variable, one column per primal row and
// per finite upper bound, the opposite sense, the same optimum.
int derdual(ZLVmodel *model, ZLVmodel **out);

// The model as presolve leaves it, named "<name>_pre" (a model "Presolved" without variables
// when presolve removed everything; no model, code 0, when presolve proved it infeasible or
// unbounded). 10024 for multi-scenario models.
int derpresolved(ZLVmodel *model, ZLVmodel **out);

// The linearized model: each product of the quadratic objective with a binary factor (a
// binary, or an integer in [0, 1]) becomes a new column w and the row S + (U - L) b - w <= U,
// S the other factor scaled by the coefficient; products of two other variables and their
// squares stay quadratic, squares of binaries become linear. No model (code 0) without a
// quadratic objective, without binaries, or when a factor's range exceeds 1e10.
int derlinearize(ZLVmodel *model, ZLVmodel **out, workctr *work);
// The same with a mode: 1 one column per product, 2 one column per carrying binary (its
// products grouped in one row), -1 and -2 the automatic choice of presolve (-1 with the
// objective's convexity test, which also leaves models with products of two non-binary
// variables to the quadratic solve), 0 none.
int derlinearizemode(ZLVmodel *model, ZLVmodel **out, int mode, workctr *work);
// The automatic choice from the model's rows, columns and nonzeros, the linearized terms, the
// carrying binaries and the variables involved; convex: 1 convex objective, 0 not, -1 not
// tested; count: the count the convexity test reports. Returns 0, 1 or 2.
int derlinautomode(int64_t rows, int64_t cols, int64_t nonzeros, int64_t terms,
                   int64_t binaries, int64_t involved, int convex, int64_t count);
int derlinearized(ZLVmodel *model, ZLVmodel **out);

// The copy whose piecewise-linear objective terms are columns and rows: continuous pieces for
// convex terms, pieces opened in order by binaries for non-convex ones. No model (code 0)
// without such terms; 10024 for non-convex terms with pieces of length 1e6 or more or vertical
// pieces, whose forms are not built.
int dercopyconvpwl(ZLVmodel *model, ZLVmodel **out);

// count independent copies of the model side by side (block k's rows hold block k's columns
// only), without names. No model (code 0) for a count below 1, for quadratic, nonlinear, SOS,
// general-constraint, cone or piecewise-linear models and when a count reaches 2e9.
int dercopyreplicate(ZLVmodel *model, int count, ZLVmodel **out);
// Turns the objective in place into the row "objective - t <= -constant" (a quadratic
// constraint with the quadratic objective terms) on a new column t in [-1e30, bound] that is
// minimised.
int derobjtoconstr(ZLVmodel *model, double bound);

}  // namespace zelvon
