// The root-bound sub-MIP: the search's problem restricted to the root bound's objective, solved
// as a sub-MIP.
#include "mip/heuristics/heurboundsubmip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/statviolation.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/pretrans.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The cut-type code of outer-approximation cuts, which hold only for the relaxation.
constexpr int32_t CUT_OUTERAPPROX = 17;

// Applies the restrictions of a cutoff at bound B to the sub-model; *count the columns whose
// conditional bound applies. 0 or the model interface's error.
int restrict(mipsearch *s, const nodelpinfo *info, ZLVmodel *sub, const double *lb,
             const double *ub, double B, int32_t *count) {
  const mipprob &p = s->prob;
  const mipdomain *dom = s->domain;
  ZLVenv *env = mipenv(s);
  const double inttol = s->inttol;
  const double infbound = env->par[P_ZELV_PAR_INFBOUND].d;
  int rc = 0;
  *count = 0;
  std::vector<double> curlb(lb, lb + p.n), curub(ub, ub + p.n);
  if (dom != nullptr && dom->condthresh != nullptr) {
    for (int32_t j = 0; j < p.n && j < dom->nvars && rc == 0; ++j) {
      if (!(dom->condthresh[j] > B + 1e-9)) continue;
      ++*count;
      const double v = dom->condbound[j];
      if (dom->condsense[j] == '>' && v > curlb[j]) {
        curlb[j] = v;
        rc = ZLVsetdblattrelement(sub, "LB", j, v);
      } else if (dom->condsense[j] == '<' && v < curub[j]) {
        curub[j] = v;
        rc = ZLVsetdblattrelement(sub, "UB", j, v);
      }
    }
    // Rows that must be tight below the threshold become equations.
    for (int32_t i = 0; i < p.m && p.n + i < dom->nvars && rc == 0; ++i) {
      if (p.sense[i] == '=' || !(dom->condthresh[p.n + i] > B + 1e-9)) continue;
      rc = ZLVsetcharattrelement(sub, "Sense", i, '=');
    }
  }
  // Reduced-cost bounds for the cutoff just above the bound.
  const double c = B + 0.001;
  if (dom != nullptr && dom->rcobj != nullptr) {
    for (int32_t j = 0; j < p.n && j < dom->ncols && rc == 0; ++j) {
      const double r = dom->rcred[j];
      if (!(dom->rcobj[j] > -1e100) || !(r > 1e-6)) continue;
      const double step = (c - dom->rcobj[j]) / (r - 1e-6);
      if (dom->rcsense[j] == '<') {
        double cand = std::max(dom->rcvalue[j], curlb[j]) + step;
        if (mipisint(p, j)) cand = std::floor(cand + inttol);
        if (cand < curub[j] - 1e-5 && (cand < 1e6 || curub[j] < infbound)) {
          curub[j] = cand;
          rc = ZLVsetdblattrelement(sub, "UB", j, cand);
        }
      } else if (dom->rcsense[j] == '>') {
        double cand = std::min(dom->rcvalue[j], curub[j]) - step;
        if (mipisint(p, j)) cand = std::ceil(cand - inttol);
        if (cand > curlb[j] + 1e-5 && (cand > -1e6 || curlb[j] > -infbound)) {
          curlb[j] = cand;
          rc = ZLVsetdblattrelement(sub, "LB", j, cand);
        }
      }
    }
  }
  if (rc != 0 || *count == 0) return rc;
  // The LP cuts that must be tight: equality cuts and those with a non-zero dual.
  const cutpool *pool = s->pool;
  if (pool != nullptr) {
    const bool duals = info != nullptr && info->pi != nullptr;
    for (int32_t k = 0; k < pool->active.count && rc == 0; ++k) {
      const mipcut *cut = pool->active.cuts[k];
      if (cut == nullptr || cut->type == CUT_OUTERAPPROX || cut->lazy != 0) continue;
      bool tight = cut->sense == '=';
      if (!tight && duals && p.m + k < info->rows) tight = std::fabs(info->pi[p.m + k]) > 1e-6;
      if (!tight) continue;
      rc = ZLVaddconstr(sub, cut->nnz, cut->ind, cut->val, '=', cut->rhs, nullptr);
    }
  }
  return rc;
}

}  // namespace

int heurboundsubmip(mipnode *node, mipworker *worker, double *objout, workctr *work,
                    double budget) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  if (node->data->isroot == 0 || worker == nullptr || p.n == 0) return 0;
  // The root's current LP value is the root node's LP value, which every root LP solve renews.
  const double B = node->data->bound;
  if (!(std::fabs(node->data->lpval - B) <= 0.001)) return 0;
  if (modelisqp(s->model) != 0 || modelhasqcornl(s->model) != 0) return 0;
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  std::vector<int32_t> vlen(static_cast<size_t>(p.n));
  for (int32_t j = 0; j < p.n; ++j) vlen[j] = static_cast<int32_t>(p.cbeg[j + 1] - p.cbeg[j]);
  ZLVmodel *sub = nullptr;
  int rc = mdlloadcsc(env, &sub, 1, 1, "rootbound", p.n, p.objcon, p.m, 1, p.obj, p.sense, p.rhs,
                      p.cbeg, vlen.data(), p.cind, p.cval, lb, ub, p.vtype, 0, nullptr, nullptr,
                      nullptr, nullptr, nullptr, 0);
  if (rc != 0) {
    mdlfree(&sub);
    return rc;
  }
  for (int32_t k = 0; k < p.nsos && rc == 0; ++k) {
    const int32_t beg = 0, len = p.sosbeg[k + 1] - p.sosbeg[k];
    std::vector<double> weight(static_cast<size_t>(len));
    for (int32_t q = 0; q < len; ++q) weight[q] = q + 1.0;
    rc = ZLVaddsos(sub, 1, len, &p.sostype[k], &beg, p.sosind + p.sosbeg[k], weight.data());
  }
  if (rc == 0) rc = ZLVupdatemodel(sub);
  int32_t count = 0;
  if (rc == 0) rc = restrict(s, node->data->lp, sub, lb, ub, B, &count);
  if (rc == 0 && count > 0) rc = ZLVupdatemodel(sub);
  if (rc != 0 || count == 0) {
    mdlfree(&sub);
    return rc;
  }
  // The sub-MIP's own environment: single-threaded (the search's threads are busy with the
  // search itself), the sub-MIP node limit and the caller's budget.
  ZLVenv *se = sub->env;
  submipenvinit(se, env, 0, work, env->par[P_SubMIPNodes].i, budget, 1e100);
  se->par[P_Threads].i = 1;
  // The presolved restriction must have lost at least half of its non-zeros to be worth a solve.
  int status = 0;
  rc = prepresolve(sub, env->par[P_ZELV_PAR_PREPROBE].i, nullptr, work, &status);
  bool solve = rc == 0 && status == 0;
  if (solve) {
    const double before = static_cast<double>(sub->data->numnzs);
    // A presolve that removes everything leaves no presolved model: no non-zero is left.
    const double after =
        sub->presolved != nullptr ? static_cast<double>(sub->presolved->data->numnzs) : 0.0;
    solve = after < 0.5 * before;
  }
  mdlfree(&sub->presolved);
  pretransfree(se, &sub->pretrans);
  if (solve) rc = optsolve(sub, work);
  int sols = 0;
  if (solve && rc == 0) rc = ZLVgetintattr(sub, "SolCount", &sols);
  if (solve && rc == 0 && sols > 0) {
    std::vector<double> x(static_cast<size_t>(p.n));
    rc = ZLVgetdblattrarray(sub, "X", 0, p.n, x.data());
    double vio = 0.0, intvio = 0.0;
    if (rc == 0) rc = statsolvio(sub, x.data(), 1, &vio, &intvio, 0);
    if (rc == 0) {
      const double obj = mipprobobj(p, x.data());
      if (vio <= s->feastol && intvio <= s->inttol && obj < nodeworkercutoff(worker, s)) {
        int improved = 0;
        rc = solsubmit(s, node, x.data(), HEUR_BOUNDSUBMIP, &improved, work);
        if (rc == 0 && objout != nullptr) *objout = obj;
      }
    }
  }
  mdlfree(&sub);
  return rc;
}

int heurboundsubmipentry(heurargs &a) {
  return heurboundsubmip(a.node, a.worker, a.objout, a.work, a.budget);
}

}  // namespace zelvon
