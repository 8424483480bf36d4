// Result lines, unscaled quality check and LP statistics of the LP driver.
#include "lp/driver/lpresult.h"

#include <algorithm>

#include "env/params/params.h"
#include "model/stats/statquality.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"
#include "lp/services/spxsolget.h"

namespace zelvon {

namespace {

// Turns the state an LP solve leaves behind into log output, and moves solve statistics from one
// record to another. lpresultlog prints a line chosen by the model's status and, for an optimal or
// suboptimal one, may go on to qualitycheck. The statistics functions share mergeentry, which
// empties its source: a record moved out must be moved back if it is still wanted, as lpsolve does
// around lpstatslog.
void mergeentry(lpstatrec *dest, lpstatrec *src) {
  if (src->count != 0) {
    // An empty dest holds zeros, not neutral extremes. Taking std::min with them would turn a
    // source minimum of 3 into 0, so the first values are copied.
    if (dest->count == 0) {
      dest->min = src->min;
      dest->max = src->max;
    } else {
      dest->min = std::min(dest->min, src->min);
      dest->max = std::max(dest->max, src->max);
    }
    // The source counts as the later solve, so the order of merges decides what the "final" column
    // shows.
    dest->last = src->last;
    dest->sum += src->sum;
    dest->count += src->count;
  }
  *src = lpstatrec{};
}

// The unscaled quality check of an optimal solution; 0 or an error to hand on.
int qualitycheck(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdllpinfo *lp = model->lpinfo;
  if (lp == nullptr) return 0;
  int rc = 0;
  // A live work area is preferred over the stored solution; with neither there is nothing to
  // measure and the check passes silently.
  if (model->lpwork != nullptr) {
    rc = spxsolquality(model, nullptr, nullptr);
  } else if (model->solution != nullptr) {
    const mdlsolution *sol = model->solution;
    rc = statsolquality(model, sol->x, sol->pi, sol->slack, sol->rc, lp);
  } else {
    return 0;
  }
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  // With a positive SolutionTarget a failed check is dropped, so it cannot turn a finished solve
  // into an error.
  if (rc != 0) return env->par[P_SolutionTarget].i <= 0 ? rc : 0;
  const lpqualblock &q = lp->quality;
  // Bound and constraint violations share one tolerance. With 2e-7 and 3e-6 against a tolerance of
  // 1e-6, the warning reports 3e-06.
  const double p = std::max(q.vio[QUAL_BOUNDVIO], q.vio[QUAL_CONSTRVIO]);
  if (p > env->par[P_FeasibilityTol].d) {
    logmsg(env, "Warning: unscaled primal violation = %g and residual = %g\n", p,
           q.vio[QUAL_CONSTRRESIDUAL]);
  }
  if (q.vio[QUAL_DUALVIO] > env->par[P_OptimalityTol].d) {
    logmsg(env, "Warning: unscaled dual violation = %g and residual = %g\n", q.vio[QUAL_DUALVIO],
           q.vio[QUAL_DUALRESIDUAL]);
  }
  return 0;
}

// Whether a time limit stop happened before the limit really elapsed (another job won).
bool timenotelapsed(const ZLVenv *env, const workctr *work) {
  const double limit = env->par[P_TimeLimit].d;
  // Without a finite limit the clock cannot have caused the stop. With a limit of 60 and 12
  // seconds elapsed the result is true as well; at 60.5 seconds it is false.
  if (limit >= 1e100) return true;
  if (work == nullptr || work->starttime < 0) return limit > 0;
  return walltime() - work->starttime < limit;
}

}  // namespace

void lpstatmerge(lpstatblock *dest, lpstatblock *src) {
  for (int k = 0; k < SPX_NUMSTATS; ++k) mergeentry(&dest->entry[k], &src->entry[k]);
}

// A null work area leaves dest as it is. Otherwise the records are moved, not copied, so a second
// call adds nothing.
void lpstatfromwork(lpstatblock *dest, spxwork *work) {
  if (work == nullptr) return;
  for (int k = 0; k < SPX_NUMSTATS; ++k) mergeentry(&dest->entry[k], spxnumstatrec(work, k));
}

void lpstattowork(spxwork *work, lpstatblock *src) {
  if (work == nullptr) return;
  for (int k = 0; k < SPX_NUMSTATS; ++k) mergeentry(spxnumstatrec(work, k), &src->entry[k]);
}

void lpstatslog(ZLVenv *env, const lpstatblock *block) {
  // A single kappa value is not worth a table, so its count must exceed 1. The loop starts at 2,
  // so entry 1 alone does not bring up the table either.
  bool any = block->entry[LPSTAT_KAPPA].count > 1;
  for (int k = 2; k < SPX_NUMSTATS && !any; ++k) any = block->entry[k].count != 0;
  if (!any) return;
  logmsg(env, "--- LP STATISTICS -----------------------------------------------------\n");
  logmsg(env, "%20s   %8s  %8s  %8s  %8s  %8s\n", "", "evals", "min", "max", "final", "average");
  static constexpr struct {
    const char *name;
    int entry;
  } rows[] = {{"kappa", LPSTAT_KAPPA},
              {"Objective error", LPSTAT_OBJERROR},
              {"feasibility loss", LPSTAT_FEASLOSS},
              {"primal residual", LPSTAT_PRIMALRESID},
              {"dual residual", LPSTAT_DUALRESID}};
  for (const auto &r : rows) {
    const lpstatrec &e = block->entry[r.entry];
    // A row without evaluations is still printed once the table is shown, hence the guard against
    // dividing by zero.
    const double avg = e.count != 0 ? e.sum / e.count : 0.0;
    logmsg(env, "%20s:  %8d  %8.2g  %8.2g  %8.2g  %8.2g\n", r.name, e.count, e.min, e.max, e.last,
           avg);
  }
  logmsg(env, "-----------------------------------------------------------------------\n");
}

int lpresultlog(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  // Shared by the two stop cases below. A time limit stop also needs timenotelapsed, because the
  // limit may really have run out while another algorithm won.
  const bool beaten = env->concstop != 0;
  switch (model->status) {
    case ZLV_OPTIMAL:
    case ZLV_SUBOPTIMAL: {
      double obj = 0.0;
      // The stored solution's objective comes first, then the one in lpinfo; with neither record
      // the line shows 0.
      if (model->solution != nullptr) {
        obj = model->solution->objval;
      } else if (model->lpinfo != nullptr) {
        obj = model->lpinfo->objval;
      }
      logmsg(env, "%s objective %16.9e\n",
             model->status == ZLV_OPTIMAL ? "Optimal" : "Sub-optimal", obj);
      // This is the one path that can return an error; the other statuses return 0 after their
      // line.
      if (env->par[P_ZELV_PAR_UNSCALEDVIO].i != 0) return qualitycheck(model);
      return 0;
    }
    case ZLV_INFEASIBLE:
      logmsg(env, "Infeasible model\n");
      return 0;
    case ZLV_INF_OR_UNBD:
      logmsg(env, "Infeasible or unbounded model\n");
      return 0;
    case ZLV_UNBOUNDED:
      logmsg(env, "Unbounded model\n");
      return 0;
    case ZLV_CUTOFF:
      logmsg(env, "Model objective exceeds cutoff\n");
      return 0;
    case ZLV_ITERATION_LIMIT:
      logmsg(env, "Iteration limit reached\n");
      return 0;
    case ZLV_TIME_LIMIT:
      logmsg(env, beaten && timenotelapsed(env, work)
                      ? "Simplex solve interrupted - model solved by another algorithm\n"
                      : "Time limit reached\n");
      return 0;
    case ZLV_INTERRUPTED:
      logmsg(env, beaten ? "Simplex solve interrupted - model solved by another algorithm\n"
                         : "Solve interrupted\n");
      return 0;
    case ZLV_NUMERIC:
      logmsg(env, "Numeric error\n");
      return 0;
    case ZLV_WORK_LIMIT:
      logmsg(env, "Work limit reached\n");
      return 0;
    case ZLV_MEM_LIMIT:
      logmsg(env, "Memory limit reached\n");
      return 0;
    case ZLV_ERROR_OUT_OF_MEMORY:
      logmsg(env, "Out of memory\n");
      return 0;
    // Statuses without a case, among them error codes other than out of memory, print nothing.
    default:
      return 0;
  }
}

}  // namespace zelvon
