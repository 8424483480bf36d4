// The sub-MIP solve of a box: the gates that reject boxes which cannot help (a cut-pool row the
// box cannot meet, a box holding only the incumbent, an objective bound above the cutoff, a box
// tried before, too deep a nesting of sub-models), the single-point and pure-LP cases, and the
// sub-MIP built from the search's problem, solved quietly within the work budget.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutpoolbox.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/stats/stats.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double FIXEDTOL = 1e-10;
// Sub-models nested deeper than this below the user's model solve no sub-MIPs of their own.
constexpr int32_t MAXNESTING = 24;

bool nonlinearid(int32_t id) { return id >= 47 && id <= 50; }

// The nesting depth of the model the search came from (its own model's when it searches the
// model itself).
int32_t searchdepth(const mipsearch *s) {
  int32_t depth = s->model->nestdepth;
  for (const ZLVmodel *m : {s->unpresolved, s->main->unpresolved}) {
    if (m != nullptr) depth = std::max(depth, m->nestdepth);
  }
  return depth;
}

// Whether the sub-model is the model the search came from over again: the same counts and, on
// a top-level search, the same fingerprint.
bool samemodel(const mipsearch *s, ZLVmodel *sub) {
  auto *origin = const_cast<ZLVmodel *>(s->unpresolved);
  if (origin == nullptr || origin->data == nullptr) return false;
  const mdldata *a = origin->data;
  const mdldata *b = sub->data;
  if (a->numconstrs != b->numconstrs || a->numvars != b->numvars ||
      a->numintvars != b->numintvars || a->numbinvars != b->numbinvars || a->numnzs != b->numnzs ||
      a->numsos != b->numsos || a->numqconstrs != b->numqconstrs || a->numqnzs != b->numqnzs ||
      a->numqcnzs != b->numqcnzs || a->numbilinear != b->numbilinear ||
      a->numnlrows != b->numnlrows) {
    return false;
  }
  uint32_t fa = 0, fb = 0;
  if (statfingerprint(origin, &fa) != 0 || statfingerprint(sub, &fb) != 0) return false;
  return fa == fb;
}

// Collects the cut pool's rows as extra rows of a sub-model.
void poolrows(const mipsearch *s, std::vector<submiprow> &rows) {
  rows.clear();
  const cutpool *pool = s->pool;
  if (pool == nullptr) return;
  for (const cutlist *list : {&pool->stored, &pool->keep, &pool->lazy}) {
    for (int32_t c = 0; c < list->count; ++c) {
      const mipcut *cut = list->cuts[c];
      if (cut == nullptr || cut->local != 0) continue;
      rows.push_back({cut->nnz, cut->ind, cut->val, cut->sense, cut->rhs});
    }
  }
}

// The local nonlinear solve reads function relations as general constraints: every function row
// of the sub-model becomes one, an inequality y (sense) f(x) through a new free column t with
// t = f(x) and the linear row y - t (sense) 0. 0 or the error of a model call.
int funcrowsasgc(ZLVmodel *sub) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(sub, &count);
  if (count == 0) return 0;
  ZLVenv *env = sub->env;
  std::vector<nlrow *> copies(static_cast<size_t>(count), nullptr);
  auto release = [&](int code) {
    for (nlrow *&r : copies) nlrowfree(env, &r);
    return code;
  };
  int32_t next = sub->data->numvars;
  int rc = 0;
  // The new columns first: a row can name them only once the model holds them.
  for (int32_t k = 0; k < count && rc == 0; ++k) {
    rc = nlrowcopy(env, &copies[k], rows[k]);
    if (rc == 0 && nlrowsense(rows[k]) != '=') {
      rc = ZLVaddvar(sub, 0, nullptr, nullptr, 0.0, -ZLV_INFINITY, ZLV_INFINITY, 'C', nullptr);
    }
  }
  if (rc == 0) rc = ZLVupdatemodel(sub);
  for (int32_t k = 0; k < count && rc == 0; ++k) {
    const char sense = nlrowsense(rows[k]);
    if (sense == '=') continue;
    const int y = nlrowresvar(rows[k]);
    const int t = next++;
    const int ind[] = {y, t};
    const double val[] = {1.0, -1.0};
    rc = ZLVaddconstr(sub, 2, const_cast<int *>(ind), const_cast<double *>(val), sense, 0.0,
                      nullptr);
    nlrowsetresvar(copies[k], t);
    nlrowsetsense(copies[k], '=');
  }
  if (rc != 0) return release(rc);
  nlrowmodelfree(env, sub->data);
  rc = ZLVupdatemodel(sub);
  if (rc == 0) rc = nlrowcopytogc(sub, count, copies.data());
  if (rc == 0) rc = ZLVupdatemodel(sub);
  return release(rc);
}

// The nonlinear path of the NLP heuristic: the box (its integer columns fixed) becomes a
// continuous sub-model that keeps the quadratic constraints, bilinear rows and function rows in
// their own form, solved to a local optimum from the node's LP point.
int nlsubsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
               double budget, int restricted, double *stats, double *best, int *status,
               workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  std::vector<int32_t> map(static_cast<size_t>(n));
  ZLVmodel *sub = nullptr;
  int rc = submipbuild(env, p, p.vtype, nullptr, 0, nullptr, nullptr, &sub, map.data(), lb, ub,
                       searchdepth(s), work);
  if (rc != 0 || sub == nullptr) return rc;
  // Only a continuous remainder is solved this way.
  if (sub->data->numintvars > 0 || sub->data->numsos > 0) {
    mdlfree(&sub);
    return 0;
  }
  // The map-back reads only the columns the box left free; the helper columns of the
  // inequality function rows follow them.
  const int32_t nsub = sub->data->numvars;
  rc = funcrowsasgc(sub);
  if (rc != 0) {
    mdlfree(&sub);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  std::vector<double> fixed(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) fixed[j] = submipfixval(lb[j], ub[j]);
  ZLVenv *se = sub->env;
  envdropcallbacks(se);
  envfollowstop(se, env);
  const double target = mipgapfortarget(s);
  const double cutoff = std::min(solpendingbestobj(s, node) + 1e-6, target);
  submipenvinit(se, env, restricted, work, static_cast<double>(env->par[P_SubMIPNodes].i), budget,
                cutoff);
  se->workdeadline = env->workdeadline;
  se->workpublish = env->workpublish;
  // Start values: the incumbent, and the node's LP point for the interior start.
  std::vector<double> subx(static_cast<size_t>(std::max(nsub, 1)), 1e101);
  if (miphassol(s) != 0 && mipincumbentx(s) != nullptr && nsub > 0) {
    const double *inc = mipincumbentx(s);
    for (int32_t j = 0; j < n; ++j) {
      if (map[j] >= 0) subx[map[j]] = inc[j];
    }
    rc = ZLVsetdblattrarray(sub, "Start", 0, nsub, subx.data());
  }
  const nodelpinfo *info = node->data->lp;
  if (rc == 0 && info != nullptr && info->x != nullptr && nsub > 0) {
    std::fill(subx.begin(), subx.end(), 1e101);
    for (int32_t j = 0; j < n; ++j) {
      if (map[j] >= 0) subx[map[j]] = std::min(std::max(info->x[j], lb[j]), ub[j]);
    }
    rc = ZLVsetdblattrarray(sub, "PStart", 0, nsub, subx.data());
  }
  if (rc != 0) {
    mdlfree(&sub);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  // A continuous model with products or function rows: the local nonlinear solve takes it.
  sub->data->solveasmip = 1;
  if (node->data->isroot != 0 && mipinparallel(s) == 0) {
    const int32_t t = threadcount(env) - mipthreadsused(s);
    se->par[P_Threads].i = t > 0 ? t : 1;
  }
  rc = submipresults2(id, s, worker, sub, map.data(), fixed.data(), node, stats, best, status,
                      work);
  mdlfree(&sub);
  return rc;
}

// The sub-MIP path: build, guard against solving the whole problem again, prepare the
// environment, solve and collect; a job preempted at its soft limit moves into the worker's
// cache.
int subsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
             int cutmode, double budget, int restricted, double *stats, double *best, int *status,
             double *nodes, double *bound, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (nonlinearid(id)) {
    return nlsubsolve(id, node, worker, lb, ub, budget, restricted, stats, best, status, work);
  }
  if (worker != nullptr && worker->cache.model != nullptr) {
    int32_t open = 0;
    for (int32_t j = 0; j < n; ++j) open += ub[j] - lb[j] > FIXEDTOL ? 1 : 0;
    if (open > 0.2 * n + 100) return 0;
  }
  std::vector<submiprow> extra;
  if (cutmode == 1) poolrows(s, extra);
  std::vector<int32_t> map(static_cast<size_t>(n));
  ZLVmodel *sub = nullptr;
  int rc = submipbuild(env, p, p.vtype, nullptr, static_cast<int32_t>(extra.size()),
                       extra.empty() ? nullptr : extra.data(), nullptr, &sub, map.data(), lb, ub,
                       searchdepth(s), work);
  if (rc != 0 || sub == nullptr) return rc;
  // A sub-model that keeps every column is the whole problem again, unless it keeps bilinear or
  // function rows (the box's narrower bounds change what their relaxation is): with no column
  // fixed, those are the rows the box does not settle.
  bool nonlinear = false;
  for (int32_t t = 0; t < p.nbil && !nonlinear; ++t) {
    nonlinear = bndbilinsat(p, t, lb, ub, s->feastol, work) == 0;
  }
  for (int32_t t = 0; t < p.nfr && !nonlinear; ++t) {
    nonlinear = nlrowimplied(env, p.frrows[t], lb, ub, work) == 0;
  }
  if ((sub->data->numvars >= n && !nonlinear) || samemodel(s, sub)) {
    mdlfree(&sub);
    return 0;
  }
  std::vector<double> fixed(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) fixed[j] = submipfixval(lb[j], ub[j]);

  ZLVenv *se = sub->env;
  envdropcallbacks(se);
  envfollowstop(se, env);
  se->miptreerestarts = 0;
  const double target = mipgapfortarget(s);
  const double cutoff = std::min(solpendingbestobj(s, node) + 1e-6, target);
  submipenvinit(se, env, restricted, work, static_cast<double>(env->par[P_SubMIPNodes].i), budget,
                cutoff);
  if (cutmode == 0) se->par[P_Cuts].i = 0;
  if (restricted == 0) {
    se->par[P_MIPGap].d = 0.0;
    se->par[P_MIPGapAbs].d = 1e-10;
  }
  // The shared work limit of a job the search runs in stops the sub-solve too.
  se->workdeadline = env->workdeadline;
  se->workpublish = env->workpublish;
  const int32_t nsub = sub->data->numvars;
  std::vector<double> subx(static_cast<size_t>(std::max(nsub, 1)));
  if (miphassol(s) != 0 && mipincumbentx(s) != nullptr && nsub > 0) {
    const double *inc = mipincumbentx(s);
    std::fill(subx.begin(), subx.end(), 1e101);
    for (int32_t j = 0; j < n; ++j) {
      if (map[j] >= 0) subx[map[j]] = inc[j];
    }
    rc = ZLVsetdblattrarray(sub, "Start", 0, nsub, subx.data());
    if (rc != 0) {
      mdlfree(&sub);
      return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
    }
  }
  if (node->data->isroot != 0 && mipinparallel(s) == 0) {
    const int32_t t = threadcount(env) - mipthreadsused(s);
    se->par[P_Threads].i = t > 0 ? t : 1;
  }
  // The callback that submits every improving point the sub-solve finds, at once.
  std::vector<double> buf(static_cast<size_t>(n));
  submipcbdata cbd{};
  cbd.work = work;
  cbd.parentenv = curthreadnum(env) == 0 ? env : nullptr;
  cbd.node = node;
  cbd.worker = worker;
  cbd.fixed = fixed.data();
  cbd.map = map.data();
  cbd.buf = buf.data();
  cbd.subx = subx.data();
  cbd.id = id;
  cbd.restricted = restricted;
  cbd.bestobj = MIP_INF;
  const bool withcb = env->submiplevel == 0 && mipinparallel(s) == 0;
  if (withcb) {
    rc = cbinstall(se, sub, submipworkcb, nullptr, &cbd, 1,
                   (1 << ZLV_CB_POLLING) | (1 << ZLV_CB_MIPSOL));
    if (rc != 0) {
      mdlfree(&sub);
      return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
    }
  }
  const bool cancache = worker != nullptr && worker->cache.model == nullptr;
  int park = 0;
  rc = submipresults(id, s, worker, restricted, sub, map.data(), fixed.data(), node, best, status,
                     nodes, bound, cancache ? &park : nullptr, work);
  if (withcb) cbinstall(se, sub, nullptr, nullptr, nullptr, 1, 0);
  if (rc == 0 && cbd.error != 0) rc = cbd.error;
  if (rc == 0 && park != 0 && cancache) {
    submipcache &c = worker->cache;
    auto *m = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n)));
    auto *f = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
    if (m == nullptr || f == nullptr) {
      envfree(env, m);
      envfree(env, f);
      mdlfree(&sub);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::copy(map.begin(), map.end(), m);
    std::copy(fixed.begin(), fixed.end(), f);
    c.model = sub;
    c.map = m;
    c.fixed = f;
    c.ncols = n;
    c.id = id;
    c.restricted = restricted;
    c.flags = 0;
    c.objstart = solpendingbestobj(s, node);
    c.workstart = work->work;
    c.resume = 0;
    sub = nullptr;
  }
  mdlfree(&sub);
  *best = std::min(*best, cbd.bestobj);
  return rc;
}

}  // namespace

int submipsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
                int cutmode, double budget, int restricted, double *stats, double *objout,
                int *statusout, double *nodesout, double *boundout, workctr *work) {
  double best = MIP_INF;
  int status = 0;
  double nodes = -1.0;
  double bound = -MIP_INF;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  int rc = 0;
  // Runs the gates in order; every exit goes through the bookkeeping below.
  auto run = [&]() -> int {
    if (env->submiplevel >= 2) restricted = 1;
    if (cutpoolboxinfeas(s, lb, ub, work) != 0) {
      status = 3;
      return 0;
    }
    if (cutmode == -1) {
      const mipsearch *m = s->main;
      const double latest = m->lastintinf;
      const double first = m->rootfrac;
      const bool due = latest >= 2000000000.0 || first * 1.2 + 10.0 >= latest ||
                       std::fmod(m->rootpasses + m->nodes, 5.0) == 0.0;
      cutmode = due ? 1 : 0;
    }
    // A box that holds the incumbent on every integer column, and nothing else there.
    if (miphassol(s) != 0 && p.nsos == 0 && p.nbil == 0 && p.nfr == 0 &&
        mipincumbentx(s) != nullptr) {
      const double *inc = mipincumbentx(s);
      bool same = true;
      for (int32_t j = 0; j < n && same; ++j) {
        if (!mipisint(p, j)) continue;
        same = ub[j] - lb[j] <= FIXEDTOL && std::fabs(lb[j] - inc[j]) <= FIXEDTOL;
      }
      workadd(work, 2.0 * n * work->rate);
      if (same) {
        status = 6;
        return 0;
      }
    }
    // The objective bound of the box, and its free columns.
    double objbound = p.objcon;
    int32_t freecont = 0, freeint = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double c = p.obj[j];
      if (objbound > -MIP_INF) {
        if (c > 1e-10) {
          objbound = lb[j] <= -1e30 ? -MIP_INF : objbound + c * lb[j];
        } else if (c < -1e-10) {
          objbound = ub[j] >= 1e30 ? -MIP_INF : objbound + c * ub[j];
        }
      }
      if (ub[j] - lb[j] > FIXEDTOL) ++(mipisint(p, j) ? freeint : freecont);
    }
    workadd(work, 3.0 * n * work->rate);
    // The quadratic objective is convex: its terms only add to the linear part's bound.
    const bool opensos = p.nsos > 0 && mipprobsosopen(p, lb, ub, s->feastol) >= 0;
    if (nodeworkercutoff(worker, s) < objbound) {
      status = 6;
      return 0;
    }
    if (freecont + freeint == 0) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) x[j] = submipfixval(lb[j], ub[j]);
      status = 2;
      return submipsubmit(id, node, worker, restricted, x.data(), &best, 1, budget, work);
    }
    // Bilinear and function rows the box does not settle need the sub-model's own search.
    bool opennl = false;
    for (int32_t t = 0; t < p.nbil && !opennl; ++t) {
      opennl = bndbilinsat(p, t, lb, ub, s->feastol, work) == 0;
    }
    for (int32_t t = 0; t < p.nfr && !opennl; ++t) {
      opennl = nlrowimplied(env, p.frrows[t], lb, ub, work) == 0;
    }
    const bool purelp = freeint == 0 && !opensos && !opennl;
    if (purelp && node->data->packedbasis == nullptr && node->data->cbasis == nullptr &&
        freecont > n / 4 + 10000) {
      status = 8;
      return 0;
    }
    nodes = 0.0;
    if (!nonlinearid(id)) {
      int isnew = 1;
      int code = solagreecheck(node, s, lb, ub, 0, &isnew);
      if (code != 0 || isnew == 0) return code;
    }
    if (searchdepth(s) > MAXNESTING) return 0;
    if (purelp) {
      int code =
          submiplpsolve(id, node, worker, lb, ub, restricted, budget, &best, &status, 0, work);
      if (code == 0 && status == 12 && env->par[P_Method].i != 2) {
        code = submiplpsolve(id, node, worker, lb, ub, restricted, budget, &best, &status, 1, work);
      }
      return code;
    }
    return subsolve(id, node, worker, lb, ub, cutmode, budget, restricted, stats, &best, &status,
                    &nodes, &bound, work);
  };
  rc = run();
  if (objout != nullptr) *objout = best;
  if (statusout != nullptr) *statusout = status;
  if (nodesout != nullptr) *nodesout = nodes;
  if (boundout != nullptr) {
    if (status == 2 && best < MIP_INF) {
      *boundout = best;
    } else if (status == 3 || status == 6) {
      *boundout = MIP_INF;
    } else {
      *boundout = bound;
    }
  }
  // A sub-solve that failed finds nothing; only memory and callback failures go on up.
  if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) return rc;
  return 0;
}

}  // namespace zelvon
