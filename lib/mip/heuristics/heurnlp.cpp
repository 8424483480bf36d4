// The NLP heuristic: fixings from a reference point, the rest solved locally through the
// fix-and-propagate trial and the nonlinear sub-solve.
#include "mip/heuristics/heurnlp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "lp/driver/lpsolve.h"
#include "lp/services/lpsolution.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The model is marked unfit by this count of solves: the budget rule then never lets it run.
constexpr double UNFIT = 2e9;

void charge(workctr *work, double units) { workadd(work, units * work->rate); }

// A value that can still move within the bounds counts with its magnitude, a fixed one with 0.
double movable(double v, double lo, double up) { return lo < up ? std::fabs(v) : 0.0; }

// A point of the relaxation when the node's LP is unbounded: the feasibility problem of a copy
// of that LP (its objective dropped, so that it cannot be unbounded again), solved alone in the
// thread with a simplex method. *found = 1 and ref filled when the copy solves to optimality.
// 0 or the error of the copy, its solve or the read of its values.
int unboundedref(ZLVmodel *lp, int32_t n, double *ref, int *found, workctr *work) {
  *found = 0;
  if (lp == nullptr || lp->data == nullptr || lp->data->numvars != n) return 0;
  int status = 0;
  if (ZLVgetintattr(lp, "Status", &status) != 0 || status != ZLV_UNBOUNDED) return 0;
  if (modelisqcp(lp) != 0) return 0;
  ZLVmodel *copy = nullptr;
  int rc = dercopynoobj(lp, &copy);
  if (rc != 0) return rc;
  ZLVenv *ce = copy->env;
  ce->par[P_Cutoff].d = 1e100;
  ce->par[P_Threads].i = 1;
  if (ce->par[P_Method].i >= 2) ce->par[P_Method].i = 0;
  rc = lpsolve(copy, work);
  if (rc == 0 && ZLVgetintattr(copy, "Status", &status) == 0 && status == ZLV_OPTIMAL) {
    rc = lpcopyprimal(copy, ref);
    if (rc == 0) *found = 1;
  }
  mdlfree(&copy);
  return rc;
}

// The search's primal start values (1e101 where none is given); false when it has none.
bool searchpstart(const mipsearch *s, int32_t n, double *ref) {
  const ZLVmodel *m = s->model;
  if (m == nullptr || m->data == nullptr || m->data->numvars != n) return false;
  const mdlwarmstart *w = m->warmstart;
  if (w == nullptr || w->starts == nullptr || w->size < n) return false;
  std::copy(w->starts, w->starts + n, ref);
  return true;
}

}  // namespace

bool heurnlpfit(const mipprob &p) {
  if (p.nint >= p.n) return false;
  for (int32_t t = 0; t < p.nbil; ++t) {
    if (!mipisint(p, p.billeft[t]) && !mipisint(p, p.bilright[t])) return true;
  }
  for (int32_t t = 0; t < p.nfr; ++t) {
    const int32_t x = nlrowargvar(p.frrows[t]);
    if (x >= 0 && !mipisint(p, x)) return true;
  }
  return false;
}

int heurnlpref(ZLVmodel *lp, const double *lpx, const double *pstart, const double *lb,
               const double *ub, int32_t n, double *ref, workctr *work) {
  int fromlp = 0;
  const int rc = unboundedref(lp, n, ref, &fromlp, work);
  if (rc != 0 || fromlp != 0) return rc;
  if (lpx != nullptr) {
    std::copy(lpx, lpx + n, ref);
    return 0;
  }
  if (pstart != nullptr) {
    std::copy(pstart, pstart + n, ref);
  } else {
    std::fill(ref, ref + n, MIP_UNDEF);
  }
  charge(work, n);
  for (int32_t j = 0; j < n; ++j) {
    if (ref[j] < MIP_UNDEF) continue;
    if (lb[j] <= 0.0 && ub[j] >= 0.0) {
      ref[j] = 0.0;
    } else {
      ref[j] = lb[j] > 0.0 ? lb[j] : ub[j];
    }
  }
  charge(work, 3.0 * n);
  return 0;
}

int heurnlp(int32_t id, mipnode *node, mipworker *worker, nodelpctx *ctx, double *stats,
            double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  // Budget: unbounded at first, then growing with the solves that did not finish.
  double budget = MIP_INF;
  if (stats != nullptr && stats[HEURVAL_NLPSOLVED] != 0.0) {
    const double S = std::trunc(stats[HEURVAL_NLPSOLVED]);
    const double C = std::trunc(stats[HEURVAL_NLPTAKEN]);
    if (S >= 501.0 && 0.02 * S > C) return 0;
    // The search's total work, read without refreshing the total kept in the search: a tree
    // worker may run this while other workers read that total.
    budget = (mipswphasesum(s->ctr.watch, work) + 1e9) * std::max(S - C, 1.0);
  }
  if (id == HEUR_NLP3) budget = 0.05 * budget + 1e9;
  charge(work, 3.0 * p.nbil + 2.0 * p.nfr);
  if (!heurnlpfit(p)) {
    if (stats != nullptr) stats[HEURVAL_NLPSOLVED] = UNFIT;
    return 0;
  }
  const propdomain *dom = worker != nullptr ? worker->dom : nullptr;
  const double *nlb = dom != nullptr ? dom->lb : nodelbarr(node);
  const double *nub = dom != nullptr ? dom->ub : nodeubarr(node);
  std::vector<double> ref(static_cast<size_t>(n));
  const nodelpinfo *info = node->data->lp;
  std::vector<double> pstart(static_cast<size_t>(n));
  const bool haspstart = searchpstart(s, n, pstart.data());
  int rc = heurnlpref(ctx != nullptr ? ctx->lp : nullptr, info != nullptr ? info->x : nullptr,
                      haspstart ? pstart.data() : nullptr, nlb, nub, n, ref.data(), work);
  if (rc != 0) return rc;
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::vector<double> lb, ub;
  if (p.nsos > 0) {
    lb.assign(nlb, nlb + n);
    ub.assign(nub, nub + n);
    charge(work, 2.0 * n);
  }
  if (p.nint > 0) {
    for (int32_t j = 0; j < n; ++j) {
      if (!mipisint(p, j)) continue;
      const double v = std::floor(ref[j] + 0.5);
      cols.push_back(j);
      vals.push_back(v);
      if (p.nsos > 0) lb[j] = ub[j] = v;
    }
    charge(work, 2.0 * n);
  }
  // Each SOS constraint the bounds leave open keeps its member (type 1) or adjacent pair
  // (type 2) of largest movable reference values; the others with 0 in range go to 0.
  for (int32_t k = 0; k < p.nsos; ++k) {
    charge(work, 2.0);
    const int32_t b = p.sosbeg[k], e = p.sosbeg[k + 1];
    {
      int32_t first = -1, last = -1, open = 0;
      for (int32_t q = b; q < e; ++q) {
        const int32_t j = p.sosind[q];
        if (lb[j] < -1e-10 || ub[j] > 1e-10) {
          if (first < 0) first = q;
          last = q;
          ++open;
        }
      }
      if (open <= 1 || (p.sostype[k] == 2 && open == 2 && last == first + 1)) continue;
    }
    const int32_t width = p.sostype[k] == 2 ? 2 : 1;
    int32_t chosen = b;
    double best = -1.0;
    for (int32_t q = b; q + width <= e; ++q) {
      double v = 0.0;
      for (int32_t r = q; r < q + width; ++r) {
        const int32_t j = p.sosind[r];
        v += movable(ref[j], lb[j], ub[j]);
      }
      if (v > best) {
        best = v;
        chosen = q;
      }
    }
    charge(work, 3.0 * (e - b));
    for (int32_t q = b; q < e; ++q) {
      if (q >= chosen && q < chosen + width) continue;
      const int32_t j = p.sosind[q];
      if (lb[j] < ub[j] && lb[j] <= 1e-10 && ub[j] >= -1e-10) {
        cols.push_back(j);
        vals.push_back(0.0);
        lb[j] = ub[j] = 0.0;
      }
    }
    charge(work, 4.0 * (e - b));
  }
  const int32_t k = static_cast<int32_t>(cols.size());
  const double start = work->work;
  double obj = MIP_INF;
  auto trial = [&](double *nodes) -> int {
    int status = 0;
    *nodes = -1.0;
    double found = MIP_INF;
    const int rc = heurfixprop(id, node, worker, k, k > 0 ? cols.data() : nullptr, nullptr, 0.0,
                               budget, k > 0 ? vals.data() : nullptr, k, k == 0 ? -1 : k, 1,
                               &found, &status, nodes, work, stats);
    obj = std::min(obj, found);
    return rc;
  };
  double nodes = -1.0;
  rc = trial(&nodes);
  if (rc == 0 && mipcheckstop(s, work) == MIP_RUNNING) {
    if (nodes == -1.0) {
      // The trial reached no sub-solve: the next runs below the root wait for deeper nodes.
      if (worker != nullptr) worker->nldepthfactor = std::min(worker->nldepthfactor * 1.2, 1e6);
    } else if (work->work - start < budget && miphassol(s) != 0 &&
               std::fabs(mipbestsolobj(s) - mipobjbounds(s, 2)) <= 1e-6) {
      rc = trial(&nodes);
    }
  }
  if (objout != nullptr) *objout = obj;
  return rc;
}

bool heurnlpdeep(const mipnode *node, const mipworker *worker) {
  return node->data->depth > node->data->nldepthmark * worker->nldepthfactor;
}

int heurnlpentry(heurargs &args) {
  double *values = args.stats != nullptr ? args.stats->heurvalues : nullptr;
  return heurnlp(args.id, args.node, args.worker, args.ctx, values, args.objout, args.work);
}

}  // namespace zelvon
