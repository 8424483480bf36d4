// Result collection of the sub-MIP framework: the solve of a built sub-model with its soft work
// share, the hand-over of its solutions and guide point to the search, the callback that submits
// the solutions the sub-solve finds on the way, and the submission of one point with its repair
// by a pure LP over the continuous columns.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The preemption factor of the search's environment (0 counts as 1).
double preemptfactor(const mipsearch *s) {
  const double p = mipenv(s)->par[P_ZELV_PAR_PREEMPTSUBMIP].d;
  return p == 0.0 ? 1.0 : p;
}

}  // namespace

double submipsoftlimit(const mipsearch *s, const mipworker *worker, const mipnode *node, int32_t id,
                       double hardlimit, const workctr *work) {
  const double p = preemptfactor(s);
  if (p >= MIP_INF || worker == nullptr || mipinparallel(s) == 0 || node->data->isroot != 0) {
    return MIP_INF;
  }
  if (worker->heurallow >= MIP_INF) return MIP_INF;
  double h = p * worker->heurallow - mipworkertimediff(worker, work);
  if (id == HEUR_ZEROOBJ) h *= 0.5;
  const double soft = std::max(h, 1e7) + work->work;
  return soft < hardlimit ? soft : MIP_INF;
}

int submipresults(int32_t id, mipsearch *s, mipworker *worker, int restricted, ZLVmodel *sub,
                  const int32_t *map, const double *fixed, mipnode *node, double *objout,
                  int *statusout, double *nodesout, double *boundout, int *park, workctr *work) {
  ZLVenv *se = sub->env;
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  // The soft share: the sub-solve runs to it first; stopped there without a solution it may be
  // kept and resumed later. The work limit of the sub-solve stands in for it while it runs.
  const double hard = se->par[P_ZELV_PAR_VTIMELIMIT].d;
  double soft = MIP_INF;
  if (park != nullptr) {
    *park = 0;
    soft = submipsoftlimit(s, worker, node, id, hard, work);
    if (soft < MIP_INF) se->par[P_ZELV_PAR_VTIMELIMIT].d = soft;
  }
  // With a callback on the sub-model, the run mark links the environments the solve makes (its
  // presolved model's, also those of a resumed solve) to the sub-model's: they take its callback
  // and let go of it when the solve ends.
  const bool linked = se->log.usercb != nullptr;
  const int inrun = envinrun(se);
  int rc = 0;
  if (linked) {
    envsetinrun(se, 1);
    for (ZLVmodel *m = sub->presolved; m != nullptr && rc == 0; m = m->presolved) {
      if (m->env != se && m->env->runlinked != 0) rc = envlinkrun(m->env, se);
    }
  }
  if (rc == 0) rc = optsolve(sub, work);
  if (linked) {
    for (ZLVmodel *m = sub->presolved; m != nullptr; m = m->presolved) {
      if (m->env != se) envunlinkrun(m->env);
    }
    envsetinrun(se, inrun);
  }
  se->par[P_ZELV_PAR_VTIMELIMIT].d = hard;
  se->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = MIP_INF;
  if (rc != 0) return rc;
  int status = 0;
  rc = ZLVgetintattr(sub, "Status", &status);
  if (rc != 0) return rc;
  *statusout = status;
  double count = 0.0, bound = -MIP_INF;
  if (ZLVgetdblattr(sub, "NodeCount", &count) == 0 && nodesout != nullptr) *nodesout += count;
  if (ZLVgetdblattr(sub, "ObjBound", &bound) == 0 && boundout != nullptr) *boundout = bound;
  // The guide point the sub-search kept, while the search has no incumbent.
  std::vector<double> full(static_cast<size_t>(n));
  if (miphassol(s) == 0 && mipparenthasguide(sub) != 0) {
    const int32_t level = mipparentguidelevel(sub);
    int32_t mine = MIP_GUIDE_NOLEVEL;
    mipguideget(s, worker, nullptr, nullptr, &mine);
    if (mine >= level) {
      const int32_t nsub = sub->data->numvars;
      std::vector<double> x(static_cast<size_t>(std::max(nsub, 1)));
      int found = 0;
      rc = mipparentguideget(env, sub, x.data(), &found);
      if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
      if (rc == 0 && found != 0) {
        submipmapback(n, map, fixed, x.data(), full.data());
        rc = mipsetguide(env, s, worker, full.data(), level, 1e101);
        if (rc != 0) return rc;
      }
      rc = 0;
    }
  }
  int solcount = 0;
  double objval = MIP_INF;
  if (ZLVgetintattr(sub, "SolCount", &solcount) == 0 && solcount > 0 &&
      ZLVgetdblattr(sub, "ObjVal", &objval) == 0 && objval < nodeworkercutoff(worker, s)) {
    const int32_t nsub = sub->data->numvars;
    std::vector<double> x(static_cast<size_t>(std::max(nsub, 1)));
    if (nsub > 0) rc = ZLVgetdblattrarray(sub, "X", 0, nsub, x.data());
    if (rc != 0) return rc;
    submipmapback(n, map, fixed, x.data(), full.data());
    rc = submipsubmit(id, node, worker, restricted, full.data(), objout, 1,
                      std::max(0.0, hard - work->work), work);
  } else if (soft < MIP_INF && status == ZLV_TIME_LIMIT && work->work >= soft &&
             work->work < hard) {
    *park = 1;
    *statusout = ZLV_LOADED;
  }
  return rc;
}

int submipresults2(int32_t id, mipsearch *s, mipworker *worker, ZLVmodel *sub, const int32_t *map,
                   const double *fixed, mipnode *node, double *stats, double *objout,
                   int *statusout, workctr *work) {
  ZLVenv *se = sub->env;
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  *statusout = 0;
  // The local solve's settings; the sub-environment's own values come back at the end.
  const int savedtarget = se->par[P_OptimalityTarget].i;
  const int saveddisagg = se->par[P_ZELV_PAR_NLBARDISAGG].i;
  const int savedsloppy = se->par[P_ZELV_PAR_NLBARSLOPPYLIMIT].i;
  const int noise = env->par[P_ZELV_PAR_NLPNOISE].i;
  se->par[P_ZELV_PAR_NLPNOISE].i = noise;
  if (savedsloppy == 2000000000) {
    se->par[P_ZELV_PAR_NLBARSLOPPYLIMIT].i =
        se->par[P_ZELV_PAR_VTIMELIMIT].d >= MIP_INF ? 100 : 500;
  }
  const bool late = id == HEUR_NLP2 || id == HEUR_NLP3;
  if (noise == -1 && late) se->par[P_ZELV_PAR_NLPNOISE].i = 0;
  if (id == HEUR_NLP1 || (late)) {
    se->par[P_NLBarInitMu].d = 1e-4;
    se->par[P_NLBarStartPush].d = 1e-4;
  }
  se->par[P_OptimalityTarget].i = 1;
  se->par[P_ZELV_PAR_NLBARDISAGG].i = 0;
  // The function rows reach the local solve as general constraints.
  const int savedcontopt = se->par[P_ZELV_PAR_CONTOPT].i;
  se->par[P_ZELV_PAR_CONTOPT].i = 0;
  auto restore = [&]() {
    se->par[P_ZELV_PAR_CONTOPT].i = savedcontopt;
    se->par[P_OptimalityTarget].i = savedtarget;
    se->par[P_ZELV_PAR_NLBARDISAGG].i = saveddisagg;
    se->par[P_ZELV_PAR_NLBARSLOPPYLIMIT].i = savedsloppy;
  };
  int rc = optsolve(sub, work);
  if (stats != nullptr) stats[HEURVAL_NLPSOLVED] += 1.0;
  if (rc != 0) {
    restore();
    return rc;
  }
  int status = 0;
  rc = ZLVgetintattr(sub, "Status", &status);
  if (rc != 0) {
    restore();
    return rc;
  }
  *statusout = status;
  double objval = MIP_INF;
  int solcount = 0;
  if (ZLVgetintattr(sub, "SolCount", &solcount) != 0 || solcount <= 0 ||
      ZLVgetdblattr(sub, "ObjVal", &objval) != 0) {
    restore();
    return 0;
  }
  if (stats != nullptr) stats[HEURVAL_NLPOBJ] += 1.0;
  if (objval < nodeworkercutoff(worker, s)) {
    const int32_t nsub = sub->data->numvars;
    std::vector<double> x(static_cast<size_t>(std::max(nsub, 1)));
    if (nsub > 0) rc = ZLVgetdblattrarray(sub, "X", 0, nsub, x.data());
    if (rc != 0) {
      restore();
      return rc;
    }
    std::vector<double> full(static_cast<size_t>(n));
    submipmapback(n, map, fixed, x.data(), full.data());
    // The point is checked against every row of the search (function rows included) before it
    // is offered: a local solve may stop short of feasibility.
    rc = submipsubmit(id, node, worker, 1, full.data(), objout, 0, 0.0, work);
  }
  if (stats != nullptr) stats[HEURVAL_NLPTAKEN] += 1.0;
  // A local solve that stopped on a limit makes the worker wait for deeper nodes before the
  // next one; the node remembers that a sub-solve ran at its depth.
  if (worker != nullptr && (status == 7 || status == 9 || status == 12 || status == 16 ||
                            status == 19)) {
    worker->nldepthfactor = std::min(worker->nldepthfactor * 1.2, 1e6);
  }
  if (node != nullptr && node->data != nullptr) node->data->nldepthmark = node->data->depth;
  restore();
  return rc;
}

int submipworkcb(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  (void)model;
  auto *d = static_cast<submipcbdata *>(usrdata);
  if (d->parentenv != nullptr) {
    const int rc = envpollcallback(d->parentenv, d->work);
    if (rc != 0) return rc;
  }
  if (where != ZLV_CB_MIPSOL || d->stop != 0) return 0;
  mipsearch *s = d->node->data->search;
  double obj = MIP_INF;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj) != 0) return 0;
  if (obj < nodeworkercutoff(d->worker, s)) {
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, d->subx) == 0) {
      submipmapback(s->prob.n, d->map, d->fixed, d->subx, d->buf);
      double found = MIP_INF;
      const int rc =
          submipsubmit(d->id, d->node, d->worker, d->restricted, d->buf, &found, 0, 0.0, d->work);
      if (rc != 0 && d->error == 0) d->error = rc;
      d->bestobj = std::min(d->bestobj, found);
    }
  }
  // Once the search is to stop, so is the sub-solve: its work limit drops to 0, on the
  // environment that runs the sub-search as well as on the sub-model's.
  if (mipcheckstop(s, d->work) != 1) {
    d->stop = 1;
    auto *rec = static_cast<struct cbdata *>(cbdata);
    if (rec != nullptr && rec->env != nullptr) parsetdbl(rec->env, "WorkLimit", 1, 0, 0.0);
    if (model != nullptr) parsetdbl(model->env, "WorkLimit", 1, 0, 0.0);
  }
  return 0;
}

int submipsubmit(int32_t id, mipnode *node, mipworker *worker, int restricted, const double *x,
                 double *objout, int repair, double budget, workctr *work) {
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double obj = mipprobobj(p, x);
  workadd(work, 2.0 * (n + static_cast<double>(p.nnz)) * work->rate);
  if (nodeworkercutoff(worker, s) < obj) return 0;
  double vio = 0.0, intvio = 0.0;
  mipprobviol(p, x, &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, x));
  if (vio <= s->feastol && intvio <= s->inttol) {
    int improved = 0;
    const int rc = solsubmitnode(s, node, x, SOL_HEURISTIC | (id << 8), &improved, work);
    if (rc != 0) return rc;
    if (objout != nullptr) *objout = std::min(*objout, obj);
    return 0;
  }
  // The repair solves an LP over the linear rows: with bilinear or function rows its point would
  // not meet them.
  if (repair == 0 || p.nsos > 0 || p.nbil > 0 || p.nfr > 0) return 0;
  // The integer columns at their rounded values, the continuous ones within the node's bounds:
  // the rest is a pure LP.
  const double *nlb = nodelbarr(node);
  const double *nub = nodeubarr(node);
  std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    if (mipisint(p, j)) {
      lb[j] = ub[j] = std::floor(x[j] + 0.5);
    } else {
      lb[j] = nlb[j];
      ub[j] = nub[j];
    }
  }
  double found = MIP_INF;
  int status = 0;
  const int rc = submiplpsolve(id, node, worker, lb.data(), ub.data(), restricted, budget, &found,
                               &status, 0, work);
  if (objout != nullptr) *objout = std::min(*objout, found);
  return rc;
}

}  // namespace zelvon
