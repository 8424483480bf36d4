// Binary-target fixing: one common target for the binaries, rounded LP values for the other
// integer columns, completed by the fix-and-propagate trial.
#include "mip/heuristics/heurbintarget.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurarrays.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

int heurslot55(mipnode *node, mipworker *worker, int target, double *objout, workctr *work,
               double fraction, double budget) {
  if (objout != nullptr) *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *x = info->x;
  const double *nlb = worker->dom->lb;
  const double *nub = worker->dom->ub;
  const double *clb = mipcurlb(s);
  const double *cub = mipcurub(s);
  const double tol = s->inttol;
  const double common = target != 0 ? 1.0 : 0.0;
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  heurarray<int32_t> cols(env, n, false);
  heurarray<double> targets(env, n, false);
  heurarray<char> marked(env, n, true);
  if (!cols.ok() || !targets.ok() || !marked.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  const auto binarylike = [&](int32_t j) {
    if (p.vtype[j] == 'B') return true;
    return p.vtype[j] == 'I' && (clb[j] == 0.0 || clb[j] == 1.0) &&
           (cub[j] == 0.0 || cub[j] == 1.0);
  };
  int32_t len = 0;
  const auto add = [&](int32_t j, double t) {
    cols[len] = j;
    targets[len] = t;
    marked[j] = 1;
    ++len;
  };
  const double cap = 0.98 * p.nint;
  double units = 0.0;
  // Continuous SOS members at zero stay at zero.
  for (int32_t k = 0; k < p.nsos; ++k) {
    units += 2.0;
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      units += 4.0;
      const int32_t j = p.sosind[q];
      if (p.vtype[j] == 'C' && marked[j] == 0 && std::fabs(x[j]) <= tol) add(j, 0.0);
    }
  }
  // The binaries of the rows a binary switches take the common target. The row flags are read
  // only when the search classified its rows.
  const miprowclasses *rc = s->rowclasses;
  if (rc != nullptr && rc->flags != nullptr) {
    for (int32_t i = 0; i < p.m && len <= cap; ++i) {
      if ((rc->flags[i] & (RF_SWITCHNEG | RF_SWITCHPOS)) == 0) continue;
      for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
        units += 4.0;
        const int32_t j = p.rind[q];
        if (marked[j] == 0 && binarylike(j)) add(j, common);
      }
    }
  }
  // The remaining free integer columns: binaries at the common target, the others at their
  // rounded LP values.
  for (int32_t j = 0; j < p.n && len <= cap; ++j) {
    units += 5.0;
    if (p.vtype[j] == 'C' || marked[j] != 0 || nlb[j] == nub[j]) continue;
    if (binarylike(j)) {
      add(j, common);
    } else {
      add(j, std::min(nub[j], std::max(nlb[j], std::floor(x[j] + 0.5))));
    }
  }
  workcharge(work, units);
  budget = std::min(budget, mipsumtimer(s, -1, work) + 1e4 * (p.m + p.n));
  return heurfixprop(HEUR_BINTARGET, node, worker, len, cols.get(), nullptr, fraction, budget,
                     targets.get(), 0, 0, 1, objout, nullptr, nullptr, work);
}

int heurslot55entry(heurargs &a) {
  return heurslot55(a.node, a.worker, a.flag, a.objout, a.work, a.fraction, a.budget);
}

}  // namespace zelvon
