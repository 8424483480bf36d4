// Bound steps and error reporting shared by the piecewise-linear encoding and the function
// approximation.
#include "nonlinear/genconstr/gcpwl.h"

#include <algorithm>
#include <cmath>

#include "env/params/partable.h"
#include "nonlinear/genconstr/gcpwlint.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

// The working model's own infinite bound wins when positive; otherwise the environment's parameter
// applies.
double pwlinfbound(const ZLVenv *env, const prewmodel *w) {
  return w->infbound > 0 ? w->infbound : env->par[P_ZELV_PAR_INFBOUND].d;
}

namespace {

// Stores the new bounds [nl, nu] of column j with the activity update and the change marks.
void setbounds(ZLVenv *env, prewmodel *w, int32_t j, double nl, double nu) {
  // Unchanged bounds leave the activities, the tightening count and the change marks untouched.
  if (nl == w->lb[j] && nu == w->ub[j]) return;
  // Takes the old bounds from w, so it must run before the two stores below.
  preactbndupd(w, j, w->lb[j], w->ub[j], nl, nu, pwlinfbound(env, w));
  w->lb[j] = nl;
  w->ub[j] = nu;
  ++w->nbndtight;
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
}

// Without a type array every column counts as continuous.
bool integral(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr && w->coltype[j] != 'C';
}

}  // namespace

// On failure the bounds stay as they were; success never clears *infeasible, so the caller must
// initialise it.
bool pwlraiselb(ZLVenv *env, prewmodel *w, int32_t j, double v, int32_t *infeasible) {
  const double tol = env->par[P_FeasibilityTol].d;
  if (v > w->ub[j] + tol) {
    *infeasible = 1;
    w->infcol = j;
    return false;
  }
  // A v above the upper bound by no more than the tolerance is cut back to it.
  double nl = std::max(w->lb[j], std::min(v, w->ub[j]));
  // With tolerance 1e-6, 2.3 rounds up to 3, but 2.0000001 stays 2.
  if (integral(w, j)) nl = std::ceil(nl - tol);
  setbounds(env, w, j, nl, w->ub[j]);
  return true;
}

bool pwllowerub(ZLVenv *env, prewmodel *w, int32_t j, double v, int32_t *infeasible) {
  const double tol = env->par[P_FeasibilityTol].d;
  if (v < w->lb[j] - tol) {
    *infeasible = 1;
    w->infcol = j;
    return false;
  }
  double nu = std::min(w->ub[j], std::max(v, w->lb[j]));
  // Mirrors the lower bound: 2.9999999 gives 3, not 2.
  if (integral(w, j)) nu = std::floor(nu + tol);
  setbounds(env, w, j, w->lb[j], nu);
  return true;
}

void pwlerror(ZLVenv *env, prewmodel *w, int code, const char *message) {
  if (w->model != nullptr) {
    // Passing the text through "%s" keeps percent signs in it literal.
    setmodelerror(w->model, code, 1, "%s", message);
  } else {
    seterror(env, code, 1, "%s", message);
  }
}

}  // namespace zelvon
