// The zero-objective heuristic.
#include "mip/heuristics/heurzeroobj.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/heuristics/submip/submipcache.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/pretrans.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The sub-model, freed on every path out unless it was handed to the worker's cache.
struct zeroobjmodel {
  ZLVmodel *sub = nullptr;
  ~zeroobjmodel() {
    if (sub == nullptr) return;
    mdlfree(&sub->presolved);
    pretransfree(sub->env, &sub->pretrans);
    mdlfree(&sub);
  }
};

// Builds the sub-model of the form over the node's box: the problem's columns with the node's
// bounds and types, its rows as '<' or '=' rows, no objective (plain) or the node's reduced
// costs with one slack column per inequality (every row then an equation), and its SOS
// constraints.
int buildsub(mipsearch *s, mipnode *node, mipworker *worker, int form, ZLVmodel **out) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const int32_t n = p.n, m = p.m;
  std::vector<double> lb(static_cast<size_t>(std::max(n, 1))), ub(lb.size());
  heurnodecolbounds(s, node, worker, n, lb.data(), ub.data());
  std::vector<int64_t> beg(p.cbeg, p.cbeg + n + 1);
  std::vector<int32_t> ind(p.cind, p.cind + p.nnz);
  std::vector<double> val(p.cval, p.cval + p.nnz);
  std::vector<char> sense(p.sense, p.sense + m), vtype(p.vtype, p.vtype + n);
  std::vector<double> obj;
  int32_t cols = n;
  if (form == 1) {
    const nodelpinfo *lp = node->data->lp;
    obj.assign(lp->rc, lp->rc + n);
    // A slack of coefficient +1 in each inequality, with the reduced cost of the row's slack
    // (d = c - A'pi gives -pi for it) as its objective.
    for (int32_t i = 0; i < m; ++i) {
      if (p.sense[i] == '=') continue;
      sense[i] = '=';
      ind.push_back(i);
      val.push_back(1.0);
      beg.push_back(static_cast<int64_t>(ind.size()));
      obj.push_back(lp->pi != nullptr ? -lp->pi[i] : 0.0);
      lb.push_back(0.0);
      ub.push_back(1e100);
      vtype.push_back('C');
      ++cols;
    }
  }
  std::vector<int32_t> len(static_cast<size_t>(std::max(cols, 1)));
  for (int32_t j = 0; j < cols; ++j) len[j] = static_cast<int32_t>(beg[j + 1] - beg[j]);
  int rc =
      mdlloadcsc(env, out, 1, 1, "zeroobj", cols, 0.0, m, 1, form == 1 ? obj.data() : nullptr,
                 sense.data(), p.rhs, beg.data(), len.data(), ind.data(), val.data(), lb.data(),
                 ub.data(), vtype.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != 0) return rc;
  for (int32_t k = 0; k < p.nsos && rc == 0; ++k) {
    const int32_t first = 0, count = p.sosbeg[k + 1] - p.sosbeg[k];
    std::vector<double> weight(static_cast<size_t>(count));
    for (int32_t q = 0; q < count; ++q) weight[q] = q + 1.0;
    rc = ZLVaddsos(*out, 1, count, &p.sostype[k], &first, p.sosind + p.sosbeg[k], weight.data());
  }
  if (rc == 0) rc = ZLVupdatemodel(*out);
  return rc;
}

// Submits x (the search's columns, objective obj) under the heuristic's identifier; *objout
// (may be NULL) is lowered to obj when the point was taken or is waiting to be.
int submitpoint(mipsearch *s, mipnode *node, mipworker *worker, const double *x, double obj,
                double *objout, bool *taken, workctr *work) {
  const double before = nodeworkercutoff(worker, s);
  int improved = 0;
  const int rc = solsubmitnode(s, node, x, SOL_HEURISTIC | (HEUR_ZEROOBJ << 8), &improved, work);
  if (rc != 0) return rc;
  *taken = improved != 0 || nodeworkercutoff(worker, s) < before;
  if (objout != nullptr && *taken) *objout = std::min(*objout, obj);
  return 0;
}

}  // namespace

void heurzeroobjsize(const mdldata *d, double *R, double *Z) {
  double r = d->numconstrs, z = static_cast<double>(d->numnzs);
  if (d->numqconstrs > 0) {
    r += 10.0 * d->numqconstrs;
    z += 10.0 * d->numqcnzs;
  }
  if (d->numbilinear > 0) {
    const double entries = d->bilinbeg != nullptr ? d->bilinbeg[d->numbilinear] : 0.0;
    r += 10.0 * d->numbilinear;
    z += 10.0 * (d->numbilinear + entries);
  }
  if (d->numnlrows > 0) {
    r += 10.0 * d->numnlrows;
    z += 20.0 * d->numnlrows;
  }
  *R = r;
  *Z = z;
}

int heurzeroobjcb(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  (void)model;
  auto *prog = static_cast<heurzeroobjprog *>(usrdata);
  const double start = prog->work->starttime;
  const double elapsed = start < 0.0 ? 0.0 : walltime() - start;
  if (where == ZLV_CB_MIP) {
    double nodes = 0.0;
    const int rc = ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &nodes);
    if (rc != 0) return rc;
    prog->nodes = nodes;
  }
  envpollcallback(prog->parent, prog->work);
  const double d = prog->parent->par[P_DisplayInterval].i;
  if (d > 0.0 && static_cast<int32_t>(std::floor(elapsed / d)) >
                     static_cast<int32_t>(std::floor(prog->lastline / d))) {
    logmsg(prog->parent,
           prog->form == 1 ? "ZeroQObj: %.0f nodes explored, total elapsed time %.0fs\n"
                           : "ZeroObj: %.0f nodes explored, total elapsed time %.0fs\n",
           prog->nodes, elapsed);
    prog->lastline = elapsed;
  }
  return 0;
}

int heurzeroobj(mipnode *node, mipworker *worker, int32_t *infeas, double *objout, int form,
                workctr *work, double budget) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *env = mipenv(s);
  const parslot *par = env->par;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const bool restarted = main->treerestarts + main->restartsbehind > 0;
  const double N0 = (restarted ? 10.0 : 1.0) * par[P_SubMIPNodes].i;
  if (objout != nullptr) *objout = MIP_INF;
  if (infeas != nullptr) *infeas = 0;
  const int32_t Z0 = par[P_ZeroObjNodes].i;
  if (Z0 == 0) return 0;
  if (form == 1 && (node->data->lp == nullptr || node->data->lp->rc == nullptr)) return 0;
  // The sub-model's columns are the search's.
  if (s->model->data->numvars != n) return 0;
  zeroobjmodel own;
  int rc = buildsub(s, node, worker, form, &own.sub);
  if (rc != 0) return rc;
  ZLVmodel *sub = own.sub;
  ZLVenv *se = sub->env;
  envdropcallbacks(se);

  // The settings: node limit, budget, whether the run logs, sets threads and tests the size.
  const bool toplevel = env->submiplevel == 0;
  const bool firstroot = toplevel && mipheurnodes(s) == 0.0;
  double L = N0, B = budget;
  bool loud = false, setthreads = restarted, sizetest = false;
  if (firstroot && Z0 > 0) {
    L = Z0;
    B = MIP_INF;
    loud = true;
    setthreads = true;
  } else if (par[P_MIPFocus].i == 1) {
    B = 8.0 * budget;
    setthreads = true;
  } else if (modelisqp(s->model) != 0) {
    B = 4.0 * budget;
  } else {
    sizetest = par[P_Heuristics].d < 0.1;
  }
  const bool handover = toplevel && par[P_ZELV_PAR_PREEMPTSUBMIP].d < MIP_INF && s->threads >= 2 &&
                        mipheurnodes(s) == 0.0 && Z0 < 0 && worker != nullptr;
  submipenvinit(se, env, 0, work, L, B, MIP_INF);
  if (setthreads) {
    const int32_t t = threadcount(env) - mipthreadsused(s);
    se->par[P_Threads].i = t > 0 ? t : 1;
  }
  if (form == 0) se->par[P_SolutionLimit].i = 1;
  se->par[P_Cutoff].d = MIP_INF;
  se->par[P_VarBranch].i = 0;
  se->par[P_ZELV_PAR_PREPROBE].i = 1;
  se->par[P_DegenMoves].i = 0;
  se->par[P_CutPasses].i = 2;
  if (firstroot && (Z0 > 0 || par[P_MIPFocus].i == 1)) se->par[P_ZELV_PAR_FEASHELPER].i = 2;

  // Presolve: a proof of infeasibility or an empty result ends the call; the presolved size
  // decides the size test and the hand-over.
  int pstatus = 0;
  rc = prepresolve(sub, 1, nullptr, work, &pstatus);
  if (rc != 0) return rc;
  if (pstatus != 0) return 0;
  double R = 0.0, Z = 0.0, Rs = 0.0, Zs = 0.0;
  heurzeroobjsize(s->model->data, &R, &Z);
  if (sub->presolved != nullptr) heurzeroobjsize(sub->presolved->data, &Rs, &Zs);
  const bool haspresolved = sub->presolved != nullptr;
  mdlfree(&sub->presolved);
  pretransfree(se, &sub->pretrans);
  if (sizetest) {
    const double f = restarted ? 0.75 : 0.5;
    if (Zs >= f * Z && Rs >= f * R) return 0;
  }
  heurzeroobjprog prog{work, env, 0.0, 0.0, form};
  bool withcb = false;
  if (loud) {
    logmsg(env, "Exploring %d nodes in zero objective heuristic\n", Z0);
    const int32_t out = par[P_OutputFlag].i;
    if (out > 0 || (out == 0 && env->log.usercb != nullptr)) {
      rc = cbinstall(se, sub, heurzeroobjcb, nullptr, &prog, 1,
                     (1 << ZLV_CB_POLLING) | (1 << ZLV_CB_MIP));
      if (rc != 0) return rc;
      withcb = true;
    }
  }
  if (node->data->isroot != 0 && mipinparallel(s) == 0) {
    rc = envrelaycallback(s->model, sub);
    if (rc != 0) return rc;
  }
  rc = optsolve(sub, work);
  int status = 0, count = 0;
  if (rc == 0) rc = ZLVgetintattr(sub, "Status", &status);
  if (rc == 0) rc = ZLVgetintattr(sub, "SolCount", &count);
  if (rc != 0) return rc;

  if (count < 1) {
    if (status == ZLV_INFEASIBLE) {
      // The box holds no point. It proves the model infeasible only when nothing but the model
      // cut it: bounds tightened against an incumbent or a finite cutoff (reduced-cost fixing,
      // the cutoff's propagation) leave a box that merely holds nothing better.
      const bool cut = miphassol(main) != 0 || nodeworkercutoff(worker, s) < MIP_INF ||
                       mipcutoffval(s) < MIP_INF || solpendingbestobj(s, node) < MIP_INF;
      if (!cut) {
        if (infeas != nullptr) *infeas = 1;
        logmsg(env, "Model proven infeasible by zero objective heuristic\n");
      }
      return 0;
    }
    if (loud) logmsg(env, "No solution found by zero objective heuristic\n");
    // The guide point the sub-search kept, when it ranks before the search's own.
    if (miphassol(s) == 0 && mipparenthasguide(sub) != 0) {
      const int32_t level = mipparentguidelevel(sub);
      int32_t mine = MIP_GUIDE_NOLEVEL;
      mipguideget(s, worker, nullptr, nullptr, &mine);
      if (level < mine) {
        std::vector<double> x(static_cast<size_t>(std::max(sub->data->numvars, 1)));
        int found = 0;
        rc = mipparentguideget(env, sub, x.data(), &found);
        if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
        if (rc == 0 && found != 0) {
          rc = mipsetguide(env, s, worker, x.data(), level, 1e101);
          if (rc != 0) return rc;
        }
      }
    }
    if (handover && haspresolved && Zs + 5.0 * Rs <= 0.6 * (Z + 5.0 * R)) {
      // The search goes on in the worker's sub-MIP slot, resumed at later scheduler calls.
      if (withcb) cbinstall(se, sub, nullptr, nullptr, nullptr, 1, 0);
      se->par[P_ZELV_PAR_VTIMELIMIT].d = MIP_INF;
      submipenvinit(se, env, 0, work, 10000.0, MIP_INF, MIP_INF);
      submipcachefree(env, worker);
      submipcache &c = worker->cache;
      c.model = sub;
      c.map = nullptr;
      c.fixed = nullptr;
      c.ncols = n;
      c.id = HEUR_ZEROOBJ;
      c.restricted = 0;
      c.flags = 0;
      c.objstart = MIP_INF;
      c.workstart = work->work;
      c.hardlimit = MIP_INF;
      c.resume = 0;
      own.sub = nullptr;
    }
    return 0;
  }

  std::vector<double> x(static_cast<size_t>(std::max(sub->data->numvars, 1)));
  double nodes = 0.0;
  rc = ZLVgetdblattrarray(sub, "X", 0, sub->data->numvars, x.data());
  if (rc == 0) rc = ZLVgetdblattr(sub, "NodeCount", &nodes);
  if (rc != 0) return rc;
  // Objective and violations from the search's problem (minimisation form, rows as stored),
  // which every worker only reads.
  const double obj = mipprobobj(p, x.data());
  if (!(obj < nodeworkercutoff(worker, s))) return 0;
  double vio = 0.0, intvio = 0.0;
  mipprobviol(p, x.data(), &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, x.data()));
  if (!heurzeroobjwithin(vio, intvio, par[P_FeasibilityTol].d, par[P_IntFeasTol].d)) {
    if (p.nint > 0.25 * n) {
      // The rounded integer columns fixed, the continuous ones left to a sub-MIP.
      std::vector<double> lb(static_cast<size_t>(std::max(n, 1))), ub(lb.size());
      heurnodecolbounds(s, node, worker, n, lb.data(), ub.data());
      for (int32_t j = 0; j < n; ++j) {
        if (mipisint(p, j)) lb[j] = ub[j] = std::floor(x[j] + 0.5);
      }
      double found = MIP_INF;
      rc = submipsolve(HEUR_ZEROOBJ, node, worker, lb.data(), ub.data(), 1, B, 1, nullptr, &found,
                       nullptr, nullptr, nullptr, work);
      if (rc != 0) return rc;
      if (found < MIP_INF) {
        if (objout != nullptr) *objout = found;
        return 0;
      }
    }
    if (Z0 != -1)
      logmsg(env, "Solution found by zero-objective heuristic did not satisfy tolerances\n");
    rc = mipsetguide(env, s, worker, x.data(), 0, obj);
    if (objout != nullptr) *objout = MIP_INF;
    return rc;
  }
  bool taken = false;
  rc = submitpoint(s, node, worker, x.data(), obj, objout, &taken, work);
  if (rc != 0) return rc;
  if (loud && taken)
    logmsg(env, "Feasible solution found by zero objective heuristic at node %.0f\n", nodes);
  return 0;
}

int heurzeroobjentry(heurargs &args) {
  return heurzeroobj(args.node, args.worker, args.infeasout, args.objout, args.mode, args.work,
                     args.budget);
}

}  // namespace zelvon
