// The NL barrier's entries from the optimize path: the root solve of a continuous model, which
// writes the full continuous solution, the local solve through the presolved model, which
// stores its result in the presolved model's MIP result record, and the result lines.
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "model/model.h"
#include "model/update/mdlupdate.h"
#include "nonlinear/barrier/nlbar.h"
#include "nonlinear/barrier/nlbarterms.h"
#include "nonlinear/barrier/nlpdriver.h"
#include "nonlinear/nllocal.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Runs nlpdriver from two entries and stores what it returns. nlbarroot solves the given model and
// fills a new continuous solution, with slacks and duals unless the local algorithm is in use;
// nllocalsolve solves model->presolved, after crushing a caller's start into it, and keeps the
// point alone in that model's MIP record. Both open a solvescope first, take an objective of
// exactly 1e100 to mean that no point was found, and multiply the driver's minimization value by
// the model's sense. NLBAR_NOTSOLVED counts as a result here, not an error, and becomes status
// ZLV_NUMERIC.
constexpr int NLBAR_NOTSOLVED = 11000;

// Returns null for a status without a text, so callers test the pointer before they print it.
const char *nlbarstatustext(int status) {
  switch (status) {
    case ZLV_OPTIMAL:
      return "Optimal solution found";
    case ZLV_INFEASIBLE:
      return "Model is infeasible";
    case ZLV_INF_OR_UNBD:
      return "Model is infeasible or unbounded";
    case ZLV_UNBOUNDED:
      return "Model is unbounded";
    case ZLV_CUTOFF:
      return "Objective cutoff exceeded";
    case ZLV_ITERATION_LIMIT:
      return "Iteration limit reached";
    case ZLV_TIME_LIMIT:
      return "Time limit reached";
    case ZLV_INTERRUPTED:
      return "Optimization interrupted";
    case ZLV_NUMERIC:
      return "Numerical trouble encountered";
    case ZLV_SUBOPTIMAL:
      return "Sub-optimal termination";
    case ZLV_WORK_LIMIT:
      return "Work limit reached";
    case ZLV_MEM_LIMIT:
      return "Memory limit reached";
    case ZLV_LOCALLY_OPTIMAL:
      return "First-order optimal solution";
    case ZLV_LOCALLY_INFEASIBLE:
      return "First-order infeasible model";
    default:
      return nullptr;
  }
}

// What a root or local solve changes in its environment and model, restored on every exit:
// OutputFlag, the work phase and, at sub-MIP level 0, the random state.
struct solvescope {
  ZLVenv *env;
  ZLVmodel *seeded;
  workctr *work;
  int outputflag;
  int64_t seed = 0;
  int32_t kind = 0;
  double factor = 0.0;
  // The member initializer saves OutputFlag before the body can force it to 1 for a noise level
  // above 1. Null work skips the phase change, and seeded stays null inside a sub-MIP, which tells
  // the destructor what there is to undo.
  solvescope(ZLVmodel *caller, ZLVmodel *seedmodel, workctr *w)
      : env(caller->env), seeded(nullptr), work(w), outputflag(caller->env->par[P_OutputFlag].i) {
    if (work != nullptr) workphasepushalg(env, work, 0, caller->data, &kind, &factor);
    if (env->submiplevel == 0) {
      seeded = seedmodel;
      mdlsetseed(seeded, 101, &seed);
    }
    if (env->par[P_ZELV_PAR_NLPNOISE].i > 1) env->par[P_OutputFlag].i = 1;
  }
  ~solvescope() {
    if (seeded != nullptr) mdlsetseed(seeded, seed, nullptr);
    if (work != nullptr) workphasepop(work, &kind, &factor);
    env->par[P_OutputFlag].i = outputflag;
  }
};

// Without a work counter, or with a negative start time, the runtime is 0. The counter is scaled
// by 1e-9, so 2.5e9 counted operations are stored as 2.5 work units.
void storetimes(ZLVmodel *model, const workctr *work) {
  model->runtime = work != nullptr && work->starttime >= 0 ? walltime() - work->starttime : 0.0;
  model->work = work != nullptr ? work->work * 1e-9 : 0.0;
}

// A copy of n entries of a block of the row array, or null for an empty block.
double *blockcopy(ZLVenv *env, const double *from, int64_t n, int *rc) {
  // Null is also the normal result for an empty block, so only rc tells a failure. It is set on
  // failure and never cleared, which lets several calls share one rc.
  if (n <= 0) return nullptr;
  auto *out = baralloc<double>(env, n);
  if (out == nullptr) {
    *rc = ZLV_ERROR_OUT_OF_MEMORY;
    return nullptr;
  }
  std::memcpy(out, from, sizeof(double) * n);
  return out;
}

}  // namespace

// Reads model->runtime and model->work, so storetimes has to run first. A null label leaves out
// the line with iterations and time.
void nlbarresult(ZLVmodel *model, const char *label, int status, int iterations, double objval) {
  ZLVenv *env = model->env;
  logmsg(env, "\n");
  const bool solved = status == ZLV_OPTIMAL || status == ZLV_LOCALLY_OPTIMAL;
  const char *text = nlbarstatustext(status);
  if (label != nullptr) {
    if (solved) {
      logmsg(env, "%s solved model in %d iterations and %.2f seconds (%.2f work units)\n", label,
             iterations, model->runtime, model->work);
    } else {
      logmsg(env, "%s performed %d iterations in %.2f seconds (%.2f work units)\n", label,
             iterations, model->runtime, model->work);
      if (text != nullptr) logmsg(env, "%s", text);
    }
  }
  // A solved run, or one without a label, gets its text here; an unsolved run with a label already
  // got it above. The line is still open and is ended below, for example as "Time limit reached -
  // feasible solution found".
  if ((label == nullptr || solved) && text != nullptr) logmsg(env, "%s", text);
  // An objective of 1e100 or -1e100 means no point, whatever the sense, and then only the line end
  // is written.
  if (std::fabs(objval) < 1e100) {
    logmsg(env, "%s", solved ? "\n" : " - feasible solution found\n");
    logmsg(env, "Solution objective %.12e\n", objval);
  } else {
    logmsg(env, "\n");
  }
}

int nlbarroot(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  solvescope scope(model, model, work);
  mdlfreesolution(model);
  mdlfreemipinfo(model);
  mdlfreelpwork(&model->lpwork);
  auto *sol = barcalloc<mdlsolution>(env, 1);
  if (sol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdlclearsolution(env, sol);
  sol->status = ZLV_LOADED;
  // The model owns the record from here on, so the error exits below leave it attached and do not
  // free it.
  model->solution = sol;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int64_t rows = nlbarmodelrows(d);
  const bool local = nluselocalnlp(model) != 0;
  int rc = 0;
  // At least one entry is requested, so that null means failure even for a model without columns.
  double *x = barcalloc<double>(env, std::max(n, 1));
  double *slack = nullptr, *rowdual = nullptr, *redcost = nullptr;
  if (x == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  // The local algorithm delivers only x. The other three pointers then stay null and go to the
  // driver that way.
  if (rc == 0 && !local) {
    slack = barcalloc<double>(env, std::max<int64_t>(rows, 1));
    rowdual = barcalloc<double>(env, std::max<int64_t>(rows, 1));
    redcost = barcalloc<double>(env, std::max(n, 1));
    if (slack == nullptr || rowdual == nullptr || redcost == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    if (env->rootlogmark != 0) {
      logmsg(env, "Root NL barrier log...\n");
      logmsg(env, "\n");
    } else if (local && d->nlconvex != 0) {
      logmsg(env, "Presolved model is convex\n");
      logmsg(env, "\n");
    }
  }
  int status = ZLV_NUMERIC;
  int iterations = 0;
  double obj = 1e100, pres = 1e100, dres = 1e100;
  if (rc == 0) {
    rc = nlpdriver(model, &status, x, slack, rowdual, redcost, &iterations, &obj, &pres, &dres,
                   work);
    // The driver declined or failed numerically without a hard error. Resetting obj to 1e100 keeps
    // the block below from storing x as a solution.
    if (rc == NLBAR_NOTSOLVED) {
      rc = 0;
      status = ZLV_NUMERIC;
      obj = 1e100;
    }
  }
  if (rc != 0) {
    envfree(env, x);
    envfree(env, slack);
    envfree(env, rowdual);
    envfree(env, redcost);
    // ZLV_LOADED marks a record whose solve has not ended. It must not survive a failed run, but a
    // status set by other code is kept.
    if (sol->status == ZLV_LOADED) sol->status = ZLV_INTERRUPTED;
    if (model->status == ZLV_LOADED) model->status = ZLV_INTERRUPTED;
    return rc;
  }
  storetimes(model, work);
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  sol->objval = sense * obj;
  // Without a cutoff the bound is the trivial one: -1e100 when minimizing, 1e100 when maximizing.
  // With a cutoff, the objective that exceeded it serves as the bound.
  sol->objbound = status == ZLV_CUTOFF ? sense * obj : -sense * 1e100;
  if (obj != 1e100) {
    sol->primalobj = sense * obj;
    sol->primalinf = pres;
    sol->dualinf = dres;
    if (!local) {
      // Sign changes come before the block copies, so that the copies and the full slack array
      // agree.
      sclflipnegcols(d, x, slack, redcost, rowdual);
      for (int64_t r = 0; r < rows; ++r) slack[r] = -slack[r];
      // The record keeps one array per block it reads.
      const int64_t lin = d->numconstrs;
      // Offsets follow the row order linear, cone, quadratic, bilinear, nonlinear. With 3, 1, 2, 1
      // and 2 rows they are lin 3, cone 4, quad 6 and bil 7 of 9: qcslack copies rows 3 to 5,
      // extra row 6 and nlslack rows 7 and 8.
      const int64_t cone = lin + d->numcones;
      const int64_t quad = cone + d->numqconstrs;
      const int64_t bil = quad + d->numbilinear;
      sol->qcslack = blockcopy(env, slack + lin, quad - lin, &rc);
      sol->extra = blockcopy(env, slack + quad, bil - quad, &rc);
      sol->nlslack = blockcopy(env, slack + bil, rows - bil, &rc);
      sol->slack = slack;
      sol->pi = rowdual;
      // Points into the pi array at the first quadratic row. It is no allocation of its own, must
      // not be freed separately and lives only as long as pi.
      sol->qcpi = rowdual + cone;
      sol->rc = redcost;
      // The record owns these arrays now; clearing the locals keeps the frees below from releasing
      // them.
      slack = rowdual = redcost = nullptr;
    }
    sol->x = x;
    x = nullptr;
    sol->type = 0;
    sol->numnl = d->numnlrows;
  }
  envfree(env, x);
  envfree(env, slack);
  envfree(env, rowdual);
  envfree(env, redcost);
  model->status = status;
  sol->status = status;
  sol->itercount = iterations;
  sol->kind = 7;
  attrbindcontres(model);
  nlbarresult(model, env->par[P_ZELV_PAR_NLPALG].i == 2 ? "Ipopt" : "NL barrier", status,
              iterations, sense * obj);
  // Nonzero only if a block copy ran out of memory; the record and the statuses are filled by
  // then.
  return rc;
}

// Needs a presolved model. The random seed is set on that model, while OutputFlag and the work
// phase belong to the caller's environment.
int nllocalsolve(ZLVmodel *model, workctr *work) {
  ZLVmodel *presolved = model->presolved;
  if (presolved == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  ZLVenv *penv = presolved->env;
  solvescope scope(model, presolved, work);
  int rc = 0;
  if (nlstartfull(model) != 0) {
    rc = attrbuildtable(presolved);
    const int32_t pn = presolved->data->numvars;
    double *values = rc == 0 ? barcalloc<double>(penv, std::max(pn, 1)) : nullptr;
    if (rc == 0 && values == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    // Each step runs only if the previous ones succeeded, so values is freed at one place for
    // success and failure alike.
    if (rc == 0) rc = nlwarmstart(model, model->warmstart->starts, values, work);
    if (rc == 0) rc = ZLVsetdblattrarray(presolved, "PStart", 0, pn, values);
    if (rc == 0) rc = mdlupdate(presolved);
    envfree(penv, values);
    if (rc != 0) return rc;
    // The start is dropped only after it has reached the presolved model as PStart; on an error it
    // stays with the caller's model.
    mdlfreewarmstart(model);
  }
  mdlmipinfo *mip = presolved->mipinfo;
  if (mip != nullptr) {
    // An earlier result is reused if it is final. An optimal status also needs a stored point,
    // while an infeasible one has none to show. The iteration count becomes 0 because no barrier
    // runs in this call.
    const bool solved =
        ((mip->status == ZLV_OPTIMAL || mip->status == ZLV_LOCALLY_OPTIMAL) && mip->solcount > 0) ||
        mip->status == ZLV_INFEASIBLE || mip->status == ZLV_LOCALLY_INFEASIBLE;
    if (solved) {
      mip->nlbaritercount = 0;
      return 0;
    }
  } else {
    rc = mdlnewmipinfo(presolved);
    if (rc != 0) return rc;
    mip = presolved->mipinfo;
  }
  presolved->data->solveasmip = model->data->solveasmip;
  const int32_t n = presolved->data->numvars;
  double *x = barcalloc<double>(penv, std::max(n, 1));
  if (x == nullptr) {
    if (mip->status == ZLV_LOADED) mip->status = ZLV_INTERRUPTED;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int status = ZLV_NUMERIC;
  int iterations = 0;
  double obj = 1e100;
  rc = nlpdriver(presolved, &status, x, nullptr, nullptr, nullptr, &iterations, &obj, nullptr,
                 nullptr, work);
  if (rc == NLBAR_NOTSOLVED) {
    rc = 0;
    status = ZLV_NUMERIC;
    obj = 1e100;
  }
  if (rc != 0) {
    envfree(penv, x);
    if (mip->status == ZLV_LOADED) mip->status = ZLV_INTERRUPTED;
    return rc;
  }
  storetimes(presolved, work);
  const double sense = presolved->data->objsense < 0 ? -1.0 : 1.0;
  mip->status = status;
  mip->nlbaritercount = iterations;
  // Without a new point, the objective, bound and point already in the record stay as they were;
  // only status and iteration count change.
  if (obj != 1e100) {
    mip->objval = sense * obj;
    mip->objbound = -sense * 1e100;
    mip->solcount = 1;
    // The previous point is released before the record takes over x.
    envfree(penv, mip->x);
    mip->x = x;
    x = nullptr;
  }
  envfree(penv, x);
  attrbindmipres(presolved);
  (void)env;
  return 0;
}

}  // namespace zelvon
