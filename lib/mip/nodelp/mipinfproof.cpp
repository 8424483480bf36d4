// The infeasibility proof of a node LP: an infeasible node relaxation gives a row, combined from
// the LP's rows, that every point of the rows satisfies and no point within the node's bounds
// does. The node-LP record keeps it; with ZELV_PAR_INFPROP on, the row also tightens the
// search's global bounds, since it holds for every point of the problem.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/iis/iisproof.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Bounds at or beyond this magnitude are infinite for the proof's activity.
constexpr double kInfBound = 1e20;

// Whether the reduced costs rc and duals y of a minimising LP prove every point within its
// bounds at least cutoff: y'b plus the least value of rc'x over the bounds, with the duals of
// its inequalities weighing them in their sense. The verdict of a solve can come from a basis the
// work area no longer holds (a solve from a stored basis that ends at the cutoff without an
// iteration leaves the start basis there): such duals prove nothing and are not kept.
bool cutoffproved(ZLVmodel *lp, const double *rc, const double *y, double cutoff, int *err) {
  const int32_t n = lp->data->numvars;
  const int32_t m = lp->data->numconstrs;
  if (lp->data->objsense < 0 || !(cutoff < 1e100)) return false;
  try {
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
    std::vector<double> rhs(static_cast<size_t>(m));
    std::vector<char> sense(static_cast<size_t>(m));
    double bound = 0.0;
    int rc2 = ZLVgetdblattr(lp, "ObjCon", &bound);
    if (rc2 == 0 && n > 0) rc2 = ZLVgetdblattrarray(lp, "LB", 0, n, lb.data());
    if (rc2 == 0 && n > 0) rc2 = ZLVgetdblattrarray(lp, "UB", 0, n, ub.data());
    if (rc2 == 0 && m > 0) rc2 = ZLVgetdblattrarray(lp, "RHS", 0, m, rhs.data());
    if (rc2 == 0 && m > 0) rc2 = ZLVgetcharattrarray(lp, "Sense", 0, m, sense.data());
    if (rc2 != 0) {
      *err = rc2 == ZLV_ERROR_OUT_OF_MEMORY ? rc2 : 0;
      return false;
    }
    for (int32_t i = 0; i < m; ++i) {
      if ((sense[i] == '<' && y[i] > 1e-9) || (sense[i] == '>' && y[i] < -1e-9)) return false;
      bound += y[i] * rhs[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      if (rc[j] == 0.0) continue;
      const double b = rc[j] > 0.0 ? lb[j] : ub[j];
      if (!(std::fabs(b) < kInfBound)) return false;
      bound += rc[j] * b;
    }
    return bound >= cutoff - 1e-6 * (1.0 + std::fabs(cutoff));
  } catch (const std::bad_alloc &) {
    *err = ZLV_ERROR_OUT_OF_MEMORY;
    return false;
  }
}

// Room for a proof over len entries (columns, then rows) in the LP record's proof buffer, which
// is reused across solves; 1 when it cannot be had (the buffer is then gone).
int proofroom(ZLVenv *env, nodelpinfo *info, int32_t len) {
  if (info->proofcap >= len) return 0;
  envfree(env, info->proof);
  info->proof =
      static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(len, 1))));
  info->proofcap = info->proof != nullptr ? len : 0;
  return info->proof != nullptr ? 0 : 1;
}

}  // namespace

int mipproofbounds(int32_t n, const double *a, double rhs, const double *lb, const double *ub,
                   const char *vtype, double inttol, std::vector<nodebdchg> *out, workctr *work) {
  out->clear();
  double least = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double v = a[j];
    if (std::fabs(v) <= 1e-10) continue;
    const double b = v > 0 ? lb[j] : ub[j];
    if (std::fabs(b) >= kInfBound) return 0;  // no least activity: nothing follows
    least += v * b;
  }
  if (work != nullptr) workadd(work, 3.0 * n * work->rate);
  const double slack = std::max(0.0, rhs - least);
  try {
    for (int32_t j = 0; j < n; ++j) {
      const double v = a[j];
      if (std::fabs(v) <= 1e-4 || std::fabs(v) * (ub[j] - 1e-4 - lb[j]) <= slack) continue;
      const bool integral = vtype != nullptr && vtype[j] != 'C';
      if (v > 0) {
        double bound = lb[j] + slack / v;
        if (integral) bound = std::floor(bound + inttol);
        if (bound < ub[j]) out->push_back({'<', j, bound});
      } else {
        double bound = ub[j] + slack / v;
        if (integral) bound = std::ceil(bound - inttol);
        if (bound > lb[j]) out->push_back({'>', j, bound});
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(out->size()) * work->rate);
  return 0;
}

bool mipproofglobal(const mipsearch *s, int32_t m, int sense, const double *y) {
  const mipprob &p = s->prob;
  const cutpool *pool = s->pool;
  const int32_t cuts = pool != nullptr ? pool->active.count : 0;
  if (m < p.m || m - p.m > cuts) return false;
  for (int32_t i = 0; i < m; ++i) {
    const char rowsense = i < p.m ? p.sense[i] : pool->active.cuts[i - p.m]->sense;
    if (rowsense == '<' && y[i] * sense < 0.0) return false;
  }
  return true;
}

int mipinfproof(nodelpctx *ctx, mipnode *node, workctr *work) {
  mipnodedata *d = node->data;
  nodelpinfo *info = d->lp;
  mipsearch *s = ctx->search;
  ZLVmodel *lp = ctx->lp;
  ZLVenv *env = mipenv(s);
  if (info == nullptr) return 0;
  info->proofbasic = -1;
  // Only a node's simplex answer proves with a proof row: not the root, not a quadratic LP.
  // The setting's automatic choice (-1) weighs the proofs' use against their cost; without those
  // measures it answers "on".
  if (d->isroot != 0 || info->status != ZLV_INFEASIBLE || lp->lpwork == nullptr ||
      env->par[P_ZELV_PAR_INFPROOF].i == 0 || lp->data->numqnzs > 0 ||
      lp->data->numqconstrs > 0) {
    return 0;
  }
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  if (lp->data->numvars != n) return 0;
  if (proofroom(env, info, n + m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t basic = -1;
  int sense = 0;
  double rhs = 0.0;
  double quality = 0.0;
  int status = 0;
  int rc = iislpproof(1e-10, lp, ctx, s->adaptmap, nullptr, &basic, &sense, &rhs, nullptr,
                      &quality, info->proof, nullptr, 2, &status, work);
  // The LP holds a row of the problem as an equation where the node's bounds fix its slack at
  // zero: a proof that weighs such a row against its own sense holds below this node only, and
  // every reader of the proof takes it as valid for the whole problem.
  if (rc == 0 && status == IISPROOF_BUILT && !mipproofglobal(s, m, sense, info->proof + n)) {
    status = IISPROOF_LOCALROW;
  }
  if (rc != 0 || status != IISPROOF_BUILT) {
    // No proof: the buffer is dropped and the record holds none.
    envfree(env, info->proof);
    info->proof = nullptr;
    info->proofcap = 0;
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  info->proofbasic = basic;
  info->proofsense = sense;
  info->proofrhs = rhs;
  info->proofviol = quality;
  info->proofrank = 0;
  info->proofrows = m;
  if (env->par[P_ZELV_PAR_INFPROP].i == 0) return 0;

  // Propagation over the global bounds. A row whose adapted coefficients changed with the
  // latest update holds for the node's bounds only: the row then proves nothing globally.
  const bndadaptmap *map = s->adaptmap;
  if (bndadaptcount(map) > 0) {
    for (int32_t i = 0; i < m; ++i) {
      if (info->proof[n + i] != 0.0 && bndadaptflagchg(map, ctx, i) != 0) return 0;
    }
  }
  if (mipdominfeas(s) != 0) return 0;
  std::vector<nodebdchg> found;
  // The proof row reads sum_j a_j x_j <= rhs for sense 1 (>= for -1: negated to that form).
  std::vector<double> a(info->proof, info->proof + n);
  if (sense < 0) {
    for (double &v : a) v = -v;
    rhs = -rhs;
  }
  rc = mipproofbounds(n, a.data(), rhs, mipcurlb(s), mipcurub(s), s->prob.vtype, s->inttol, &found,
                      work);
  for (const nodebdchg &c : found) {
    if (rc != 0 || mipdominfeas(s) != 0) break;
    rc = mipaddbdchg(s, &node->data->pend, c.col, c.sense, work, c.value);
  }
  return rc;
}

int mipcutoffproof(nodelpctx *ctx, mipnode *node) {
  nodelpinfo *info = node->data->lp;
  mipsearch *s = ctx->search;
  ZLVmodel *lp = ctx->lp;
  ZLVenv *env = mipenv(s);
  if (info == nullptr) return 0;
  info->proofbasic = -1;
  info->proofrows = 0;
  if (info->status != ZLV_CUTOFF || lp->lpwork == nullptr || env->par[P_ZELV_PAR_INFPROOF].i == 0 ||
      lp->data->numqnzs > 0 || lp->data->numqconstrs > 0) {
    return 0;
  }
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  if (lp->data->numvars != n) return 0;
  if (proofroom(env, info, n + m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  // The duals of the basis the LP stopped at (at the cutoff, or optimal beyond it): with the
  // reduced costs they bound the objective over the node's bounds from below by the cutoff.
  int rc = spxsolvecs(lp, nullptr, nullptr, info->proof + n, info->proof);
  bool kept = rc == 0 && cutoffproved(lp, info->proof, info->proof + n, mipcutoffval(s), &rc);
  // A row whose adapted coefficients rest on the node's bounds holds below this node only.
  const bndadaptmap *map = s->adaptmap;
  if (kept && bndadaptcount(map) > 0) {
    for (int32_t i = 0; i < m && kept; ++i) {
      kept = !(std::fabs(info->proof[n + i]) > 1e-13 && bndadaptflaglocal(map, ctx, i) != 0);
    }
  }
  if (!kept) {
    envfree(env, info->proof);
    info->proof = nullptr;
    info->proofcap = 0;
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  info->proofrows = m;
  return 0;
}

}  // namespace zelvon
