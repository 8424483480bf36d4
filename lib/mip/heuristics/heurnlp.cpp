// The NLP heuristic: fixings from a reference point, the rest solved locally through the
// fix-and-propagate trial and the nonlinear sub-solve.
#include "mip/heuristics/heurnlp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The model is marked unfit by this count of solves: the budget rule then never lets it run.
constexpr double UNFIT = 2e9;

void charge(workctr *work, double units) { workadd(work, units * work->rate); }

// A value that can still move within the bounds counts with its magnitude, a fixed one with 0.
double movable(double v, double lo, double up) { return lo < up ? std::fabs(v) : 0.0; }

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

int heurnlp(int32_t id, mipnode *node, mipworker *worker, double *stats, double *objout,
            workctr *work) {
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
    budget = (mipsumtimers(s, work) + 1e9) * std::max(S - C, 1.0);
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
  // Reference point: the node's LP point, else a value in each column's bounds nearest 0.
  std::vector<double> ref(static_cast<size_t>(n));
  const nodelpinfo *info = node->data->lp;
  if (info != nullptr && info->x != nullptr) {
    std::copy(info->x, info->x + n, ref.begin());
  } else {
    for (int32_t j = 0; j < n; ++j) {
      if (nlb[j] <= 0.0 && nub[j] >= 0.0) {
        ref[j] = 0.0;
      } else {
        ref[j] = nlb[j] > 0.0 ? nlb[j] : nub[j];
      }
    }
    charge(work, 4.0 * n);
  }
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
  auto trial = [&]() -> int {
    int status = 0;
    double nodes = -1.0;
    double found = MIP_INF;
    const int rc = heurfixprop(id, node, worker, k, k > 0 ? cols.data() : nullptr, nullptr, 0.0,
                               budget, k > 0 ? vals.data() : nullptr, k, k == 0 ? -1 : k, 1,
                               &found, &status, &nodes, work, stats);
    obj = std::min(obj, found);
    return rc;
  };
  int rc = trial();
  if (rc == 0 && mipcheckstop(s, work) == MIP_RUNNING && work->work - start < budget &&
      miphassol(s) != 0 && std::fabs(mipbestsolobj(s) - mipobjbounds(s, 2)) <= 1e-6) {
    rc = trial();
  }
  if (objout != nullptr) *objout = obj;
  return rc;
}

int heurnlpentry(heurargs &args) {
  double *values = args.stats != nullptr ? args.stats->heurvalues : nullptr;
  return heurnlp(args.id, args.node, args.worker, values, args.objout, args.work);
}

}  // namespace zelvon
