// One presolve pass over the quadratic constraints: its members run in a fixed order, each under
// its own switches, and the first one that reports infeasibility or an error ends the pass.
#include "presolve/qcpass/qcpass.h"

#include <cstdint>

#include "env/params/params.h"
#include "presolve/core/preconst.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/quad/prequad.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The aggregation of equality constraints with the flag and column-length limit its setting
// asks for; the widest setting repeats it while the number of equality constraints changes.
int qcaggregate(ZLVenv *env, prewmodel *w, int32_t passval, workctr *work) {
  // Settings 1 and 2 pass flag 1 with limits 0 and 1. Any other value passes flag 0 with
  // PRE_STEPMAX.
  const int32_t setting = env->par[P_ZELV_PAR_QCAGG].i;
  int flag = 0;
  int32_t limit = PRE_STEPMAX;
  if (setting == 1) {
    flag = 1;
    limit = 0;
  } else if (setting == 2) {
    flag = 1;
    limit = 1;
  }
  int rc = preqcpresolve(env, w, flag, limit, setting, passval, work);
  if (rc != 0 || setting != 3) return rc;
  int32_t count = preqceqcount(w, work);
  // Stops when no equality is left, when a call leaves the count unchanged, or after 100 calls.
  // With counts 5, 3, 3 the second call ends it.
  for (int call = 0; count > 0 && call < 100; ++call) {
    rc = preqcpresolve(env, w, 0, 1, setting, passval, work);
    if (rc != 0) return rc;
    const int32_t now = preqceqcount(w, work);
    if (now == count) break;
    count = now;
  }
  return 0;
}

}  // namespace

int preqcpass(ZLVenv *env, prewmodel *w, double *lo, double *up, int linearize, int32_t passval) {
  const parslot *par = env->par;
  const bool presolve = par[P_Presolve].i != 0;
  const bool dual = par[P_DualReductions].i != 0;
  const bool aggregate = par[P_Aggregate].i != 0;
  const bool primalonly = w->fullmode == 0;
  const bool arrays = lo != nullptr && up != nullptr;
  workctr *work = w->work;
  int rc = 0;
  // Dual members may cut off feasible points as long as an optimum survives, hence the extra
  // switch.
  if (dual && presolve) {
    rc = preqconeqcfix(env, w, work);
    if (rc != 0) return rc;
  }
  if (presolve && !primalonly) {
    rc = preqceqlinfix(env, w, work);
    if (rc != 0) return rc;
  }
  rc = preqcfixedterms(env, w, 0);
  if (rc != 0) return rc;
  // The closed form needs a linear objective and exactly one live row; nrows still counts deleted
  // rows, so 10 rows with 9 deleted qualify.
  if (dual && presolve && par[P_ZELV_PAR_SOLREDUCTION].i != 0 && !primalonly &&
      w->qdiag == nullptr && w->nrows - w->ndelrows == 1 && !arrays && w->nqc > 0) {
    rc = preqchypsolve(env, w, work);
    if (rc != 0) return rc;
  }
  if (dual && presolve && primalonly && aggregate) {
    rc = preqctwotermsub(env, w, work);
    if (rc != 0) return rc;
  }
  if (presolve && primalonly && aggregate) {
    rc = preqceqaggregate(env, w, work);
    if (rc != 0) return rc;
    rc = preqcsqsplit(env, w);
    if (rc != 0) return rc;
  }
  // Folds again because the members since the first folding can fix columns, whose terms the
  // activity test would otherwise still see.
  rc = preqcfixedterms(env, w, 0);
  if (rc != 0) return rc;
  rc = preqcactivity(env, w, 1, work);
  if (rc != 0) return rc;
  // Leaving here also skips compaction, the final column marks and the objective step. Beyond this
  // point presolve is on, and a nonzero fullmode comes with both bound arrays.
  if (par[P_ZELV_PAR_PREBOUND].i == 0 || !presolve || (!primalonly && !arrays)) return 0;
  rc = preqcsquarebnd(env, w, work);
  if (rc != 0) return rc;
  if (par[P_ZELV_PAR_QCAGG].i != 0 && primalonly && presolve && aggregate && w->nqc > 0 &&
      w->precrush == 0) {
    rc = qcaggregate(env, w, passval, work);
    if (rc != 0) return rc;
  }
  preclrqcmarks(w, work);
  prework(w, w->ncols);
  rc = preqcbndprop(env, w, lo, up, work);
  if (rc != 0) return rc;
  if (w->fullmode == 0) {
    rc = preqcbinsquares(env, w, work);
    if (rc != 0) return rc;
  }
  if (w->fullmode == 0) {
    rc = preqctolinear(env, w);
    if (rc != 0) return rc;
  }
  if (w->fullmode == 0) preqcgcdround(w, work);
  if (w->fullmode == 0 && par[P_OptimalityTarget].i != 1) {
    rc = preqcsos1(env, w);
    if (rc != 0) return rc;
  }
  if (w->fullmode == 0) {
    rc = preqctwosquares(env, w, work);
    if (rc != 0) return rc;
  }
  // Runs in either mode, but itself passes over equalities unless fullmode is 0 and
  // OptimalityTarget is not 1.
  rc = preqcunivar(env, w, work);
  if (rc != 0) return rc;
  // Two opposite squares can suit both this member and preqctwosquares; coming later, it sees just
  // those that were not turned into rows.
  if (w->fullmode == 0) {
    rc = preqcsqdiff(env, w, work);
    if (rc != 0) return rc;
  }
  if (w->fullmode == 0 && linearize != 0 && par[P_PreQLinearize].i != 0) {
    rc = preqcbinfactor(env, w, work);
    if (rc != 0) return rc;
  }
  rc = preqcactivity(env, w, 0, work);
  if (rc != 0) return rc;
  // Dropped constraints stay in the list as empty ranges until now, so the members above can drop
  // k while looping over it.
  preqccompact(w, work);
  premarkqccols(w, work);
  for (int32_t k = 0; k < w->nqc; ++k) {
    prework(w, 4.0 * (w->qcqend[k] - w->qcqbeg[k]) + 2.0 * (w->qclend[k] - w->qclbeg[k]) + 4.0);
  }
  // Works on the equalities that survived. With objective 2xy and xy - z = 3, lambda is -2 and the
  // objective becomes 2z + 6.
  if (par[P_ZELV_PAR_PREPARTOBJ].i != 0) return preqcobjcancel(env, w, work);
  return 0;
}

}  // namespace zelvon
