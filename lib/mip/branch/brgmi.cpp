// Tableau-row scores of branching candidates (see brgmi.h).
#include "mip/branch/brgmi.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepbuild.h"
#include "model/store/mdlrec.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

double brgmicoef(double a, double f0) { return sepgmicoef(a, f0); }

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

int gmiscores(mipsearch *s, nodelpctx *ctx, const double *lb, const double *ub, const double *x,
              int32_t ncand, const int32_t *cand, double *scores, int *done, workctr *work) {
  const mipprob &p = s->prob;
  ZLVmodel *lp = ctx != nullptr ? ctx->lp : nullptr;
  if (lp == nullptr || lp->data == nullptr || lp->lpwork == nullptr || lp->status != ZLV_OPTIMAL) {
    return 0;
  }
  const int32_t n = p.n;
  const int32_t mlp = lp->data->numconstrs;
  // The LP holds the model rows, then the active cuts.
  if (lp->data->numvars != n || n < 3 || mlp == 0 || p.nnz > 1333333333 ||
      mlp != p.m + (s->pool != nullptr ? s->pool->active.count : 0)) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const size_t nv = static_cast<size_t>(n) + static_cast<size_t>(mlp);
  evec<int32_t> bhead(static_cast<size_t>(mlp), 0, envallocator<int32_t>(env));
  if (ZLVgetBasisHead(lp, bhead.data()) != 0) return 0;
  evec<int32_t> pos(nv, -1, envallocator<int32_t>(env));
  for (int32_t i = 0; i < mlp; ++i) {
    const int32_t v = bhead[i];
    if (v >= 0 && static_cast<size_t>(v) < nv) pos[v] = i;
  }
  // Per LP row: 0 a fixed slack ('=' row), 1 a continuous slack, 2 an integral one (a model row
  // over integer columns with integral coefficients and right-hand side).
  evec<char> slack(static_cast<size_t>(mlp), 1, envallocator<char>(env));
  for (int32_t k = 0; k < mlp; ++k) {
    char sense = '<';
    if (k < p.m) {
      sense = p.sense[k];
      bool integral = p.rhs[k] == std::floor(p.rhs[k]);
      for (int64_t e = p.rbeg[k]; e < p.rbeg[k + 1] && integral; ++e) {
        integral = p.vtype[p.rind[e]] != 'C' && p.rval[e] == std::floor(p.rval[e]);
      }
      if (integral) slack[k] = 2;
    } else {
      // A cut row's sense is read off the worker's own LP, which holds it as it was added: the
      // pool's active list may grow meanwhile with the cuts of other workers' nodes.
      sense = lp->data->sense[k];
    }
    if (sense == '=') slack[k] = 0;
  }
  double units = 4.0 * static_cast<double>(nv) + 2.0 * static_cast<double>(p.nnz) + mlp;
  evec<int32_t> ind(nv, 0, envallocator<int32_t>(env));
  evec<double> val(nv, 0.0, envallocator<double>(env));
  for (int32_t c = 0; c < ncand; ++c) {
    scores[c] = 0.0;
    const int32_t j = cand[c];
    if (j < 0 || j >= n) continue;
    const double f0 = x[j] - std::floor(x[j]);
    if (f0 < 1e-4 || 1.0 - f0 < 1e-4 || pos[j] < 0) continue;
    ZLVsparsevec row{0, ind.data(), val.data()};
    if (ZLVBinvRowi(lp, pos[j], &row) != 0) return 0;
    double sum = 1e-13;
    bool usable = true;
    for (int32_t q = 0; q < row.len && usable; ++q) {
      const int32_t v = row.ind[q];
      const double a = row.val[q];
      if (!(std::fabs(a) > 1e-10) || v < 0 || static_cast<size_t>(v) >= nv) continue;
      double lo = 0.0;
      double up = MIP_INF;
      if (v < n) {
        lo = lb[v];
        up = ub[v];
      } else if (slack[v - n] == 0) {
        continue;
      }
      if (!(up - lo > 1e-10)) continue;
      if (pos[v] >= 0) {
        // The candidate itself carries 1; any other basic variable means the row is not the
        // candidate's tableau row.
        usable = v == j && std::fabs(a - 1.0) <= 1e-10;
        continue;
      }
      // A nonbasic slack sits at zero; a column at the bound its value is at.
      double ap = a;
      if (v < n) {
        if (std::fabs(x[v] - lo) <= 1e-6 && lo > -MIP_INF) {
          ap = a;
        } else if (std::fabs(x[v] - up) <= 1e-6 && up < MIP_INF) {
          ap = -a;
        } else {
          usable = false;
          continue;
        }
      }
      const bool continuous = v < n ? p.vtype[v] == 'C' : slack[v - n] != 2;
      const double t = continuous ? (ap > 0 ? ap / f0 : -ap / (1.0 - f0)) : brgmicoef(ap, f0);
      sum += t * t;
    }
    units += 7.0 * row.len + 4.0;
    if (usable) scores[c] = 1.0 / std::sqrt(sum);
  }
  if (work != nullptr) workadd(work, units * work->rate);
  *done = 1;
  return 0;
}

}  // namespace

int sepgomorydisp2(mipsearch *search, nodelpctx *ctx, const double *lb, const double *ub,
                   const double *x, int32_t ncand, const int32_t *cand, double *scores, int *done,
                   workctr *work) {
  *done = 0;
  try {
    return gmiscores(search, ctx, lb, ub, x, ncand, cand, scores, done, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
