// Two probes of one column combined into base bounds, links and implication lists.
#include "presolve/gubprobe/gubcombine.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubdomain.h"
#include "presolve/gubprobe/gublink.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Marks and lists row (a mark id) unless it is listed already.
inline void markrow(uint8_t *rowmark, int32_t *rowlist, int32_t *rowcnt, int32_t id) {
  if ((rowmark[id] & 1) == 0) {
    rowmark[id] |= 1;
    rowlist[(*rowcnt)++] = id;
  }
}

// Moves the base activities of the linear rows of j for the bound change of j.
void moveacts(pregubctx *ctx, int32_t j, double oldv, double newv, bool lower, uint8_t *rowmark,
              int32_t *rowlist, int32_t *rowcnt, workctr *work) {
  for (int32_t p = ctx->colbeg[j]; p < ctx->colbeg[j + 1]; ++p) {
    const int32_t r = ctx->colrow[p];
    const double a = ctx->colval[p];
    // Marked before the range test: a link row has no activity to move, but its link state must
    // still be recomputed from the list later.
    markrow(rowmark, rowlist, rowcnt, r);
    if (r >= ctx->nlin) continue;
    if (lower) {
      if (a > 0) {
        pregubminactupd(ctx, ctx->lb, ctx->ub, r, &ctx->minact[r], work, a, oldv, newv);
      } else {
        // A lower bound with a <= 0 moves the maximum. Negating the coefficient and both bounds
        // keeps the products: for a = -2 and a bound going from 1 to 3, the term goes from 2 * -1
        // = -2 to 2 * -3 = -6.
        pregubmaxactupd(ctx, ctx->lb, ctx->ub, r, &ctx->maxact[r], work, -a, -oldv, -newv);
      }
    } else {
      if (a > 0) {
        pregubmaxactupd(ctx, ctx->lb, ctx->ub, r, &ctx->maxact[r], work, a, oldv, newv);
      } else {
        pregubminactupd(ctx, ctx->lb, ctx->ub, r, &ctx->minact[r], work, -a, -oldv, -newv);
      }
    }
  }
  workcharge(work, 6.0 * (ctx->colbeg[j + 1] - ctx->colbeg[j]));
}

}  // namespace

int pregubcombine(pregubctx *ctx, int32_t a, double *const dlb[2], double *const dub[2],
                  double *baselb, double *baseub, int nfeas, int32_t *nchg, int32_t *nbinchg,
                  int32_t *const chglist[2], const int32_t chgcnt[2], const int32_t chgcollect[2],
                  uint8_t *rowmark, int32_t *rowlist, int32_t *rowcnt, double *wminact,
                  double *wmaxact, int32_t *wlinkstate, workctr *work) {
  const prewmodel *w = ctx->wmodel;
  const int32_t n = ctx->ncols;
  const double limit = ctx->allocenv->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  // The columns to visit: a column one feasible probe left unchanged keeps its base bounds.
  int side = 0;
  if (nfeas == 2 && chgcnt[1] < chgcnt[0]) side = 1;
  const int32_t *list = chglist[side];
  const int32_t count = chgcnt[side];
  const bool alinkable =
      nfeas == 2 && a < n && w->colmaxmult[a] <= limit && w->colminmult[a] >= 1.0 / limit;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    double lo = dlb[0][j];
    double hi = dub[0][j];
    if (nfeas == 2) {
      // The hull of both probes: domains [2,5] and [4,8] give [2,8], since x_a takes one of its
      // two values. With a single feasible probe its domain is taken as it stands.
      lo = std::min(lo, dlb[1][j]);
      hi = std::max(hi, dub[1][j]);
    }
    workcharge(work, 2.0 * nfeas);
    const double oldlb = baselb[j];
    const double oldub = baseub[j];
    bool changed = false;
    if (lo > baselb[j] + 1e-6) {
      // A crossing below 1e-6 counts as rounding and is closed onto the upper bound, which leaves
      // the column fixed instead of with crossed bounds.
      if (lo > baseub[j] && lo - baseub[j] < 1e-6) lo = baseub[j];
      baselb[j] = lo;
      dlb[0][j] = lo;
      // Written for nfeas 1 too, so dlb[1] and dub[1] must be real arrays in both cases.
      dlb[1][j] = lo;
      if (j < n) {
        ++*nchg;
        if (ctx->vtype[j] == 'B') ++*nbinchg;
      }
      changed = true;
      moveacts(ctx, j, oldlb, lo, true, rowmark, rowlist, rowcnt, work);
    }
    if (hi < baseub[j] - 1e-6) {
      if (hi < baselb[j] && baselb[j] - hi < 1e-6) hi = baselb[j];
      baseub[j] = hi;
      dub[0][j] = hi;
      dub[1][j] = hi;
      if (j < n) {
        ++*nchg;
        if (ctx->vtype[j] == 'B') ++*nbinchg;
      }
      changed = true;
      moveacts(ctx, j, oldub, hi, false, rowmark, rowlist, rowcnt, work);
    }
    // Takes the bounds saved before either side moved and handles both moves in one call. Heads
    // are left out, since quadratic terms refer to working-model columns.
    if (changed && ctx->nqrows > 0 && j < n) {
      pregubqrowupd(ctx, baselb, baseub, ctx->minact, ctx->maxact, 0, j, oldlb, oldub, baselb[j],
                    baseub[j], rowcnt, rowmark, rowlist, work);
    }
    // A column that moves from one bound to the other with x_a is an affine function of it.
    if (alinkable && j != a && j < n && ctx->linkcol[j] < 0) {
      const double v = baselb[j];
      const double u = baseub[j];
      const double width = u - v;
      // The slope's absolute value is width, so these tests bound the scaled multipliers on both
      // sides. A fixed column has width 0 and fails the second one for a positive limit.
      if (w->colmaxmult[j] * width <= limit && w->colminmult[j] * width >= 1.0 / limit) {
        if (dlb[0][j] > u - 1e-10 && dub[1][j] < v + 1e-10) {
          ctx->linkcol[j] = a;
          if (std::fabs(u) <= 1e-12) {
            ctx->linkslope[j] = v;
            ctx->linkoffset[j] = 0.0;
          } else {
            // Probe 0 sits at u and probe 1 at v: with v = 2 and u = 5 the link is x_j = 5 - 3
            // x_a, giving 5 at x_a = 0 and 2 at x_a = 1.
            ctx->linkslope[j] = v - u;
            ctx->linkoffset[j] = u;
          }
          ++ctx->nlinked;
        } else if (dub[0][j] < v + 1e-10 && dlb[1][j] > u - 1e-10) {
          ctx->linkcol[j] = a;
          if (std::fabs(v) <= 1e-12) {
            ctx->linkslope[j] = u;
            ctx->linkoffset[j] = 0.0;
          } else {
            ctx->linkslope[j] = u - v;
            ctx->linkoffset[j] = v;
          }
          ++ctx->nlinked;
        }
      }
    }
  }
  workcharge(work, 10.0 * count);
  // The rows the new base bounds touched take the base activities and link states.
  for (int32_t k = 0; k < *rowcnt; ++k) {
    const int32_t r = rowlist[k];
    rowmark[r] = 0;
    if (r < ctx->nlin) {
      wminact[r] = ctx->minact[r];
      wmaxact[r] = ctx->maxact[r];
    } else if (r >= ctx->nrowsall) {
      // Constraint q has mark id nrowsall + q but activity slot nlin + q: with nlin 10 and
      // nrowsall 14, id 15 is slot 11.
      const int32_t slot = ctx->nlin + (r - ctx->nrowsall);
      wminact[slot] = ctx->minact[slot];
      wmaxact[slot] = ctx->maxact[slot];
    } else {
      const int32_t pair = pregublinkstate(ctx, r, baselb, baseub, ctx->linkstate, nullptr, nullptr,
                                           nullptr, nullptr, work, nullptr);
      wlinkstate[pair] = ctx->linkstate[pair];
      wlinkstate[pair + 1] = ctx->linkstate[pair + 1];
    }
  }
  workcharge(work, 6.0 * *rowcnt);
  *rowcnt = 0;
  if (nfeas != 2 || ctx->recimpl == 0) return 0;
  // Implication lists of the item: only the changes made after the collecting phase, since the
  // direct implications are in the conflict store already.
  const int64_t need =
      int64_t{ctx->nimpl} + (chgcnt[0] - chgcollect[0]) + (chgcnt[1] - chgcollect[1]);
  if (need > ctx->implcap) {
    if (need > ctx->impllimit || 1.5 * ctx->implcap > ctx->impllimit) {
      ctx->recimpl = 0;
      return 0;
    }
    const int64_t cap = std::max<int64_t>(need, static_cast<int64_t>(1.5 * ctx->implcap));
    auto *grown = static_cast<int32_t *>(
        envrealloc(ctx->allocenv, ctx->impl, static_cast<size_t>(cap) * sizeof(int32_t)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    ctx->impl = grown;
    // Both candidates for cap passed the impllimit test, so with the limit of 2000000000 set at
    // build time the value fits 32 bits.
    ctx->implcap = static_cast<int32_t>(cap);
  }
  // The caller must have counted this item in nitemsdone already, or the index would be one too
  // low.
  const int32_t item = ctx->nitemsdone - 1;
  for (int s = 0; s < 2; ++s) {
    const double *tlb = dlb[s];
    const double *tub = dub[s];
    const double *olb = dlb[1 - s];
    const double *oub = dub[1 - s];
    for (int32_t k = chgcollect[s]; k < chgcnt[s]; ++k) {
      const int32_t c = chglist[s][k];
      if (c >= n || ctx->vtype[c] != 'B' || ctx->linkcol[c] >= 0) continue;
      if (tlb[c] > 0.5 && olb[c] < 0.5) {
        // x_c is fixed to 1 in this probe only, so the consequence depends on x_a; c = 4 is stored
        // as ~4 = -5. A column fixed alike in both probes adds nothing.
        ctx->impl[ctx->nimpl++] = ~c;
      } else if (tub[c] < 0.5 && oub[c] > 0.5) {
        ctx->impl[ctx->nimpl++] = c;
      }
    }
    // Written even for an empty list. Item 3 ends its x_a = 0 list at implbeg[7] and its x_a = 1
    // list at implbeg[8], the first one starting at implbeg[6].
    ctx->implbeg[2 * item + 1 + s] = ctx->nimpl;
    workcharge(work, 6.0 * (chgcnt[s] - chgcollect[s]) + 1.0);
  }
  return 0;
}

}  // namespace zelvon
