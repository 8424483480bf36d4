// Cuts from the infeasibility proof of a node: the proof row holds for every point of the
// problem, so cuts derived from it over the global bounds hold for the whole tree. Two are
// tried: the lifted cover cut of the row read as a knapsack over the binaries (the other
// columns at their implied variable bounds), and the complemented mixed-integer rounding of the
// row (variable upper bounds substituted where they help) with the divisor that the reference
// point of the root finds most efficacious. Both are kept with the node, as cuts of the
// infeasibility-proof type one rank above the proof, for the pool.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutknaprow.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/mipimplicvbpair.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepbuild.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// Least efficacy of a cut at the reference point: the double just below 1e-5.
constexpr double kMinEfficacy = 9.999999999999999e-06;

}  // namespace

int32_t infproofcutsetting(const mipsearch *s) {
  const ZLVenv *env = mipenv(s);
  const int32_t g = env->par[P_GomoryPasses].i;
  if (g != -1) return g;
  switch (s->cutlevel) {
    case 3:
      return -3;
    case 2:
      return 5;
    case 0:
      return 0;
    default:
      return -1;
  }
}

int32_t infproofranklimit(int32_t g) {
  if (g > 0 && g < 6) return g;
  if (g >= 6) return 5 + (g - 5) / 2;
  if (g == -3) return 5;
  return 2;
}

int sepinfproofnode(mipnode *node, int32_t rows, workctr *work) {
  (void)rows;
  mipnodedata *d = node->data;
  const nodelpinfo *info = d->lp;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  if (env->par[P_InfProofCuts].i == 0) return 0;
  const int32_t g = infproofcutsetting(s);
  if (g == 0 || d->depth > 30) return 0;
  if (info == nullptr || info->proofbasic < 0 || info->proof == nullptr) return 0;
  const double *x = s->rootx;
  const mipprob &p = s->prob;
  if (x == nullptr || p.n == 0 || !(info->proofrank < infproofranklimit(g))) return 0;
  const double sg = info->proofsense < 0 ? -1.0 : 1.0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  try {
    std::vector<int32_t> col;
    std::vector<double> a;
    for (int32_t j = 0; j < p.n; ++j) {
      const double v = info->proof[j] * sg;
      if (!(std::fabs(v) > 1e-10)) continue;
      col.push_back(j);
      a.push_back(v);
    }
    const auto nt = static_cast<int32_t>(col.size());
    if (nt == 0) return 0;
    const double beta = info->proofrhs * sg;
    const int32_t rank = info->proofrank + 1;
    {
      // The knapsack route: the variable bounds tightest at the reference point first.
      std::vector<int32_t> vblo(static_cast<size_t>(p.n), -1), vbup(static_cast<size_t>(p.n), -1);
      int rc = mipimplicvbpair(s, x, vblo.data(), vbup.data(), 0, work);
      if (rc != 0) return rc;
      cutknapscratch scratch;
      rc = cutknaprow(&d->pend, s, lb, ub, x, beta, 1.0, vblo.data(), vbup.data(), nt, col.data(),
                      a.data(), scratch, CUT_INFPROOF, rank, nullptr, work);
      if (rc != 0) return rc;
    }
    // The c-MIR route: the rounding of the proof row with the divisor, complementation and
    // variable upper bounds that make the cut most efficacious at the reference point.
    const auto n = static_cast<size_t>(p.n);
    std::vector<double> dense(n, SEPABSENT);
    for (int32_t t = 0; t < nt; ++t) dense[col[t]] = a[t];
    charge(work, 3.0 * nt);
    std::vector<int32_t> vbmap(n, -1);
    mipimplicvubs(s, x, vbmap.data(), p.n, nullptr, work);
    std::vector<double> outdense(n, SEPABSENT);
    charge(work, static_cast<double>(p.n));
    const size_t room = n + static_cast<size_t>(nt) + 1;
    std::vector<double> dist(room), tcoef(room), cand(n);
    std::vector<int32_t> kind(room), tidx(room), outidx(room);
    int32_t count = 0;
    double cutrhs = 0.0;
    sepcmir(nt, '<', col.data(), dense.data(), p.n, lb, beta, env->par[P_ZELV_PAR_INFBOUND].d,
            s->inttol, kMinEfficacy, ub, vbmap.data(), x, dist.data(), p.vtype, nullptr,
            kind.data(), p.n, cand.data(), tidx.data(), tcoef.data(), &count, &cutrhs,
            outidx.data(), outdense.data(), work);
    if (count <= 0) return 0;
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int32_t q = 0; q < count; ++q) {
      const double v = outdense[outidx[q]];
      if (!(std::fabs(v) > 1e-10)) continue;
      ind.push_back(outidx[q]);
      val.push_back(v);
    }
    charge(work, 4.0 * count);
    if (ind.empty()) return 0;
    if (d->pend == nullptr) {
      const int rc = nodependingnew(env, &d->pend);
      if (rc != 0) return rc;
    }
    nodepending *pend = d->pend;
    const int32_t before = pend->cuts.count;
    const int rc = cutaddlocal(pend, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                               CUT_INFPROOF, cutrhs, 1.0, 0, work);
    if (rc == 0 && pend->cuts.count > before) pend->cuts.cuts[pend->cuts.count - 1]->rank = rank;
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
