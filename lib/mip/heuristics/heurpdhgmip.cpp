// The PDHGMIP heuristic.
#include "mip/heuristics/heurpdhgmip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/optimize/optimize.h"
#include "model/stats/statviolation.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/sysinfo.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The where mask of the copy's callback: polling and new MIP solutions.
constexpr int PDHGMIPWHERE = (1 << ZLV_CB_POLLING) | (1 << ZLV_CB_MIPSOL);
// Tolerances of the copy's PDHG solves.
constexpr double PDHGMIPTOL = 1e-4;

// Seconds since the work counter's start, 0 without a counter or a start time.
double elapsedsince(const workctr *work) {
  if (work == nullptr || work->starttime < 0) return 0.0;
  return walltime() - work->starttime;
}

// The copy, freed on every path.
struct pdhgcopy {
  ZLVmodel *m = nullptr;
  pdhgcopy() = default;
  pdhgcopy(const pdhgcopy &) = delete;
  pdhgcopy &operator=(const pdhgcopy &) = delete;
  ~pdhgcopy() {
    if (m != nullptr) ZLVfreemodel(m);
  }
};

}  // namespace

void heurpdhgmipsettings(ZLVenv *ce, ZLVenv *env, bool incumbent, const workctr *work) {
  const int32_t mode = env->par[P_ZELV_PAR_PDHGMIPHEUR].i;
  const double nodelimit = mode == -1 || mode == 1 ? 1.0 : 1e100;
  submipenvinit(ce, env, 1, work, nodelimit, env->par[P_ZELV_PAR_VTIMELIMIT].d, 1e100);
  parslot *par = ce->par;
  const double heurwork = env->par[P_PDHGMIPHeurWork].d;
  if (heurwork > 0) par[P_WorkLimit].d = std::min(par[P_WorkLimit].d, heurwork + 1e-9 * work->work);
  const double heurtime = env->par[P_PDHGMIPHeurTime].d;
  if (heurtime > 0)
    par[P_TimeLimit].d = std::min(par[P_TimeLimit].d, heurtime + elapsedsince(work));
  const int32_t heursols = env->par[P_PDHGMIPHeurSolutions].i;
  if (heursols > 0) par[P_SolutionLimit].i = heursols;
  // The start does not count against the solution limit.
  if (incumbent && par[P_SolutionLimit].i <= 1999999999) par[P_SolutionLimit].i += 1;
  par[P_Method].i = 6;
  par[P_NodeMethod].i = 6;
  par[P_Crossover].i = 0;
  par[P_PDHGRelTol].d = PDHGMIPTOL;
  par[P_PDHGAbsTol].d = PDHGMIPTOL;
  par[P_PDHGConvTol].d = PDHGMIPTOL;
  par[P_DegenMoves].i = 0;
  par[P_OutputFlag].i = 0;
  par[P_VarBranch].i = 1;
  par[P_ZELV_PAR_ROOTHELPER].i = 0;
  par[P_ZELV_PAR_FEASHELPER].i = 0;
  par[P_GomoryPasses].i = 0;
  par[P_Presolve].i = 1;
  par[P_Symmetry].i = 0;
  par[P_OBBT].i = 0;
  par[P_SubMIPCuts].i = 0;
  par[P_ZELV_PAR_RELSUBMIPCUTS].i = 0;
  // Node LPs solved by PDHG start from their parent's LP point.
  par[P_ZELV_PAR_PDHGINSTALLSTART].i = 1;
  // PDHG on a GPU only where the build has one.
  par[P_PDHGGPU].i = gpunotbuilt(env, nullptr) != 0 ? env->par[P_PDHGGPU].i : 0;
  par[P_Threads].i = env->par[P_Threads].i;
}

int heurpdhgmipcb(ZLVmodel *copy, void *cbdata, int where, void *usrdata) {
  auto *d = static_cast<pdhgmipcbdata *>(usrdata);
  mipsearch *s = d->node->data->search;
  ZLVmodel *M = d->model;
  ZLVenv *env = M->env;
  const double elapsed = elapsedsince(d->work);
  if (where == ZLV_CB_MIPSOL) {
    double obj = MIP_INF;
    int rc = ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj);
    if (rc != 0) return rc;
    // The copy reports its objective in the model's sense; the search's cutoff is a minimum.
    const double objmin = M->data->objsense < 0 ? -obj : obj;
    if (nodeworkercutoff(d->worker, s) >= objmin) {
      const int32_t n = M->data->numvars;
      std::vector<double> x;
      try {
        x.resize(static_cast<size_t>(std::max(n, 1)));
      } catch (const std::bad_alloc &) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      rc = ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data());
      if (rc != 0) return rc;
      double vio = 0.0, intvio = 0.0;
      rc = statsolvio(M, x.data(), 1, &vio, &intvio, 0);
      if (rc != 0) return rc;
      if (vio < env->par[P_FeasibilityTol].d && intvio < env->par[P_IntFeasTol].d) {
        d->solutions += 1;
        int improved = 0;
        rc = solsubmitnode(s, d->node, x.data(), SOL_HEURISTIC | (HEUR_PDHGMIP << 8), &improved,
                           d->work);
        if (rc != 0) return rc;
      }
    }
  }
  const double interval = env->par[P_DisplayInterval].i;
  if (std::floor(elapsed / interval) > std::floor(d->lastlog / interval)) {
    logmsg(env, "Elapsed time for PDHGMIP heuristic: %.0fs\n", swsnapshot(d->watch, d->work));
    d->lastlog = elapsed;
  }
  envpollcallback(env, d->work);
  if (mipcheckstop(s, d->work) != MIP_RUNNING) {
    // The copy stops at its next limit check, on the environment that runs its search too.
    auto *rec = static_cast<struct cbdata *>(cbdata);
    if (rec != nullptr && rec->env != nullptr && rec->env != copy->env) {
      parsetdbl(rec->env, "WorkLimit", 1, 0, 0.0);
    }
    return parsetdbl(copy->env, "WorkLimit", 1, 0, 0.0);
  }
  return 0;
}

int heurpdhgmip(mipnode *node, mipworker *worker, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVmodel *M = s->model;
  ZLVenv *env = M->env;
  if (M->data->numsos > 0 || modelhasqcornl(M) != 0 || modelhasnonlin(M) != 0) return 0;
  // The copy's solutions go to the search as they are: its columns must be the search's.
  if (M->data->numvars != s->prob.n) return 0;
  pdhgcopy copy;
  int rc = dercopy(M, nullptr, &copy.m);
  if (rc != 0) return rc;
  ZLVenv *ce = copy.m->env;
  envdropcallbacks(ce);
  const double *inc = mipincumbentx(s);
  heurpdhgmipsettings(ce, env, inc != nullptr, work);
  if (inc != nullptr && copy.m->data->numvars > 0) {
    rc = ZLVsetdblattrarray(copy.m, "Start", 0, copy.m->data->numvars, inc);
    if (rc != 0) return rc;
  }
  stopwatch watch;
  swinit(&watch, 1);
  pdhgmipcbdata data{};
  data.node = node;
  data.worker = worker;
  data.model = M;
  data.work = work;
  data.watch = &watch;
  data.lastlog = elapsedsince(work);
  data.solutions = 0;
  rc = cbinstall(ce, copy.m, heurpdhgmipcb, nullptr, &data, 1, PDHGMIPWHERE);
  if (rc != 0) return rc;
  logmsg(env, "Starting PDHGMIP heuristic\n");
  swstart(&watch, &work->work, 1);
  // The run mark links the environments the copy's solve makes (its presolved model's) to the
  // copy's, so that they reach its callback; they let go of it when the solve ends.
  const int inrun = envinrun(ce);
  envsetinrun(ce, 1);
  rc = optsolve(copy.m, work);
  for (ZLVmodel *p = copy.m->presolved; p != nullptr; p = p->presolved) {
    if (p->env != ce) envunlinkrun(p->env);
  }
  envsetinrun(ce, inrun);
  cbinstall(ce, copy.m, nullptr, nullptr, nullptr, 1, 0);
  logmsg(env, "Elapsed time for PDHGMIP heuristic: %.0fs\n", swsnapshot(&watch, work));
  logmsg(env, "PDHGMIP found %d solutions.\n", data.solutions);
  return rc;
}

int heurpdhgmipentry(heurargs &args) { return heurpdhgmip(args.node, args.worker, args.work); }

}  // namespace zelvon
