// Numerical-trouble escalation of the dual step.
#include "lp/dual/spxnumerics.h"

#include <algorithm>
#include <cmath>

#include "env/envlife/envrec.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxdualratio.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxwork.h"
#include "runtime/logwriter.h"

namespace zelvon {

int spxnumerics(spxwork *work, int up) {
  // Both pivots in one orientation: the row pivot without the up negation, the column pivot
  // negated for an entering variable at its upper bound (as the row copy holds it).
  const double b = up ? -work->rowpivot : work->rowpivot;
  double f = work->colpivot;
  const int32_t q = work->entervar;
  if (q >= 0 && work->vstat[q] == VSTAT_UPPER) f = -f;
  const double err = std::fabs(b - f) / (std::fabs(work->colpivot) + 1);
  lpstatadd(spxnumstatrec(work, 6), err);
  const double zt = work->zerotol;
  if ((std::max(b, f) + zt) * (std::min(b, f) - zt) > 0 && err <= work->bigtol) return 0;

  ZLVenv *env = work->env;
  work->entervar = -1;
  work->numtrouble += 1;
  if (work->markowitztol < 0.5) {
    spxshrinkluintsel(work);
    work->request = 6;
    work->markowitztol = 0.5;
    logdebug(env, "Markowitz tolerance tightened to 0.5.\n");
    return 0;
  }
  if (work->markowitztol < 0.9 && work->recoveries != 0) {
    work->recoveries += 1;
    spxshrinkluintsel(work);
    work->request = 6;
    work->markowitztol = 0.9;
    logdebug(env, "Markowitz tolerance tightened to 0.9.\n");
    return 0;
  }
  const spxdualrec *dr = spxdualrecof(work);
  if (dr == nullptr || dr->fullmode <= 0) {
    work->rowpivot *= 0.001;
    spxrejectrow(work);
    return 0;
  }
  if (work->bestreject < 0) {
    // A thousandfold smaller measure ranks the row low when a rejected row is retried.
    work->rowpivot *= 0.001;
    spxrejectrow(work);
    logdebug(env, "Rejection triggered due to numerics.\n");
    return 0;
  }
  if (luupdatecount(work) > 0) {
    work->request = 6;
    logdebug(env, "Refactor triggered due to numerics.\n");
    return 0;
  }
  if (env != nullptr && env->submiplevel > 1) return 12;
  if (work->quad == 0 && env != nullptr && env->par[P_Quad].i == -1) {
    work->status = SPX_TOEXTENDED;
    logdebug(env, "Switch to quad due to numerics.\n");
    return 0;
  }
  if (work->recoveries <= 5) {
    work->recoveries += 1;
    work->status = SPX_STARTDISCARDED;
    logdebug(env, "Basis recovery due to numerics.\n");
    return 0;
  }
  if (b * f > 0) {
    work->entervar = q;
    return 0;
  }
  return 12;
}

}  // namespace zelvon
