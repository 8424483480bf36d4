// The probing task: item order, column probes, GUB-row probes and the redundancy store.
#include "presolve/gubprobe/gubtask.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/preobjmin.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubcombine.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubdomain.h"
#include "presolve/gubprobe/gublink.h"
#include "presolve/gubprobe/gubprop.h"
#include "runtime/idxset.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"

namespace zelvon {

namespace {

// Task-private probe state: two probe domains with their changed-column lists, the changed-row
// marks and the working activities and link states.
struct taskstate {
  ZLVenv *env = nullptr;
  double *lb[2] = {nullptr, nullptr};
  double *ub[2] = {nullptr, nullptr};
  uint8_t *colmark[2] = {nullptr, nullptr};
  int32_t *collist[2] = {nullptr, nullptr};
  // Number of entries in collist[d]. A column outside this list still has its base bounds in
  // domain d, so undoing a probe costs only as much as the probe changed.
  int32_t ncol[2] = {0, 0};
  // The value of ncol[d] just before the final propagation pass of a probe. pregubcombine receives
  // both counts and can so tell early changes from late ones.
  int32_t ncollect[2] = {0, 0};
  uint8_t *rowmark = nullptr;
  int32_t *rowlist = nullptr;
  // There is one row list for both domains, because the row marks, activities and link states
  // exist once. They must be restored between two probes, while the bounds of both probes can stay
  // side by side.
  int32_t nrow = 0;
  double *minact = nullptr;
  double *maxact = nullptr;
  int32_t *linkstate = nullptr;
  double *score = nullptr;
  int32_t *rowcache = nullptr;
  stopwatch sw{};

  // Runs on every return path of pregubprobetask, also after a partly failed allocation, so env
  // has to be set before the first return.
  ~taskstate() {
    for (int d = 0; d < 2; ++d) {
      envfree(env, lb[d]);
      envfree(env, ub[d]);
      envfree(env, colmark[d]);
      envfree(env, collist[d]);
    }
    envfree(env, rowmark);
    envfree(env, rowlist);
    envfree(env, minact);
    envfree(env, maxact);
    envfree(env, linkstate);
    envfree(env, score);
    envfree(env, rowcache);
  }
  // The view holds pointers to the counters ncol[d] and nrow, so changes made through it show up
  // in this state at once.
  pregubdomain dom(int d) {
    return pregubdomain{lb[d],   ub[d],   colmark[d], collist[d], &ncol[d], &nrow,
                        rowmark, rowlist, minact,     maxact,     linkstate};
  }
};

// At least one element is requested even for n = 0, so a null result means failure and not an
// empty array.
template <class T>
T *alloc(ZLVenv *env, int64_t n, bool zero) {
  const size_t count = static_cast<size_t>(n > 0 ? n : 1);
  return static_cast<T *>(zero ? envcalloc(env, count, sizeof(T))
                               : envmalloc(env, count * sizeof(T)));
}

// The working activities (or link state) of the marked rows return to the base values.
void restorerows(pregubctx *ctx, taskstate *st, workctr *work) {
  for (int32_t k = 0; k < st->nrow; ++k) {
    // Row numbers fall in three ranges: linear rows below nlin, link rows up to nrowsall,
    // quadratic rows from there on. With nlin = 10 and nrowsall = 14, row 12 owns link state
    // entries 4 and 5, and row 15 owns activity slot 11.
    const int32_t r = st->rowlist[k];
    st->rowmark[r] = 0;
    if (r < ctx->nlin) {
      // The base value is copied back instead of subtracting the probe's changes, so no rounding
      // error builds up over many probes.
      st->minact[r] = ctx->minact[r];
      st->maxact[r] = ctx->maxact[r];
    } else if (r >= ctx->nrowsall) {
      const int32_t slot = ctx->nlin + (r - ctx->nrowsall);
      st->minact[slot] = ctx->minact[slot];
      st->maxact[slot] = ctx->maxact[slot];
    } else {
      const int32_t pair = 2 * (r - ctx->nlin);
      st->linkstate[pair] = ctx->linkstate[pair];
      st->linkstate[pair + 1] = ctx->linkstate[pair + 1];
    }
  }
  workcharge(work, 6.0 * st->nrow);
  st->nrow = 0;
}

// The changed columns of domain d return to the base bounds.
void restoredom(pregubctx *ctx, taskstate *st, int d, workctr *work) {
  for (int32_t k = 0; k < st->ncol[d]; ++k) {
    const int32_t j = st->collist[d][k];
    // Reads the base as it is now. After pregubcombine, a listed column therefore takes over any
    // base bound that call has tightened.
    st->lb[d][j] = ctx->lb[j];
    st->ub[d][j] = ctx->ub[j];
    st->colmark[d][j] = 0;
  }
  workcharge(work, 6.0 * st->ncol[d]);
  st->ncol[d] = 0;
  st->ncollect[d] = 0;
}

// Stores the redundancy of row r under the probe literal lit; 10001 when the store cannot grow.
int storeredund(pregubctx *ctx, int32_t r, int32_t lit, double slack) {
  if (ctx->nredund >= ctx->redcap) {
    // From the initial 10000 the capacity doubles up to 640000 and then goes to 1000000, the count
    // at which probecolumn stops storing.
    const int32_t cap = ctx->nredund >= 500000 ? 1000000 : 2 * ctx->redcap;
    auto *next = static_cast<int32_t *>(
        envrealloc(ctx->allocenv, ctx->rednext, sizeof(int32_t) * static_cast<size_t>(cap)));
    if (next == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Each grown array goes into ctx at once and redcap changes last. If a later array cannot
    // grow, ctx still holds valid pointers and a capacity that all three arrays have.
    ctx->rednext = next;
    auto *lits = static_cast<int32_t *>(
        envrealloc(ctx->allocenv, ctx->redlit, sizeof(int32_t) * static_cast<size_t>(cap)));
    if (lits == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    ctx->redlit = lits;
    auto *slacks = static_cast<double *>(
        envrealloc(ctx->allocenv, ctx->redslack, sizeof(double) * static_cast<size_t>(cap)));
    if (slacks == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    ctx->redslack = slacks;
    ctx->redcap = cap;
  }
  const int32_t e = ctx->nredund++;
  ctx->redlit[e] = lit;
  ctx->redslack[e] = slack;
  // The entries of a row form a linked list with the newest first. redhead[r] is its first entry
  // and -1 ends it.
  ctx->rednext[e] = ctx->redhead[r];
  ctx->redhead[r] = e;
  return 0;
}

// Scores of the items; sorted by decreasing score.
void orderitems(prewmodel *w, pregubctx *ctx, taskstate *st, int32_t *items, int32_t nitems,
                uint64_t *rng, workctr *work) {
  const double feastol = ctx->allocenv->par[P_FeasibilityTol].d;
  double *score = st->score;
  int32_t *cache = st->rowcache;
  double best = 0.0;
  for (int32_t k = 0; k < nitems; ++k) {
    const int32_t item = items[k];
    if (item >= ctx->ncolsctx) {
      const int32_t r = item - ctx->ncolsctx;
      // A GUB row scores below zero and a column at least 1, so all rows come after all columns,
      // the shorter rows first. The random term breaks ties between rows of equal length.
      score[k] = -((ctx->rowbeg[r + 1] - ctx->rowbeg[r]) + rngdbl(rng));
      continue;
    }
    const int32_t j = item;
    double s = 1.0;
    for (int32_t p = ctx->colbeg[j]; p < ctx->colbeg[j + 1]; ++p) {
      const int32_t r = ctx->colrow[p];
      if (r >= ctx->nlin) continue;
      const double aj = ctx->colval[p];
      // The cache holds 0 for a row not settled yet, -1 for a row that gives no clique, and a
      // positive count that later columns of the row reuse.
      int32_t n = cache[r];
      if (n == 0) {
        const int32_t beg = ctx->rowbeg[r];
        const int32_t end = ctx->rowbeg[r + 1];
        const double m = ctx->minact[r];
        if (end - beg < 2 || m > -feastol || ctx->vtype[ctx->rowcol[beg]] != 'B') {
          n = -1;
          cache[r] = -1;
        } else {
          int32_t cnt = 0;
          bool all = true;
          bool firstother = true;
          for (int32_t q = beg; q < end; ++q) {
            if (ctx->rowcol[q] == j) continue;
            workcharge(work, 6.0);
            const double ak = std::fabs(ctx->rowval[q]);
            // Activities are relative to the rhs, so a positive sum means that j and this column
            // cannot both leave their minimising bounds. With minact -5 and coefficients 3, 3, 1,
            // a column with 3 conflicts with the other 3 (sum 1) but not with the 1 (sum -1), so n
            // is 1.
            if (ak + std::fabs(aj) + m > 1e-10) {
              ++cnt;
              firstother = false;
              continue;
            }
            all = false;
            if (firstother) {
              // Is the row a clique for no column at all?
              int32_t next = q + 1;
              if (next < end && ctx->rowcol[next] == j) ++next;
              if (next >= end || m + ak + std::fabs(ctx->rowval[next]) < -1e-10) cache[r] = -1;
            }
            // Only the leading run of conflicting entries is counted; the first entry that fits
            // together with j ends the count.
            break;
          }
          n = cnt;
          if (all && cnt > 0) cache[r] = cnt;
        }
      }
      workcharge(work, 10.0);
      if (n <= 0) continue;
      if (ctx->sense[r] == '=') {
        // Short equality cliques dominate the score: n = 1 adds 10000 or 22500, n = 100 only 100
        // or 225. In an inequality, longer cliques count more, but slowly: n = 10 adds about 230
        // or 345, and n = 1 adds nothing.
        s += (aj >= 0 ? 10000.0 : 22500.0) / n;
      } else {
        s += std::log(static_cast<double>(n)) * (aj >= 0 ? 100.0 : 150.0);
      }
    }
    s *= 1.0 + 1e-4 * rngdbl(rng);
    score[k] = s;
    best = std::max(best, s);
  }
  workcharge(work, 3.0 * nitems);
  const preconflicts *cf = w->conflicts;
  if (cf != nullptr && cf->ncolsm > 0) {
    for (int32_t k = 0; k < nitems; ++k) {
      const int32_t j = items[k];
      if (j >= ctx->ncolsctx || j >= cf->ncolsm) continue;
      for (int e = 0; e < 2; ++e) {
        const int64_t c = cf->adjbeg[2 * j + e + 1] - cf->adjbeg[2 * j + e];
        // Adding best, the highest column score so far, for each value that has conflicts places
        // every column with conflicts ahead of all columns without.
        if (c > 0) score[k] += 100.0 * static_cast<double>(c) + best;
      }
    }
    workcharge(work, 3.0 * nitems);
  }
  sortdbldesci(nitems, score, items);
}

// Probes binary column j with both values; 0, 1 when both probes failed, or an error.
int probecolumn(prewmodel *w, pregubctx *ctx, taskstate *st, int32_t j, double minobj, int usable,
                workctr *work) {
  // d counts the feasible probes and also names the domain in use. If value 0 fails, its domain is
  // restored and value 1 reuses domain 0, so the surviving domains always come first.
  int d = 0;
  for (int v = 0; v < 2; ++v) {
    const pregubdomain dom = st->dom(d);
    idxsetdrain(ctx->queuea, work);
    idxsetdrain(ctx->queueb, work);
    if (ctx->recimpl != 0) idxsetdrain(ctx->pending, work);
    const int depth = ctx->recimpl != 0 ? -1 : 0;
    int conflict = 0;
    if (v == 0) {
      dom.ub[j] = 0.0;
      // The old bound can be passed as the constant 1.0 (and 0.0 below) because the caller only
      // probes columns whose base bounds are exactly 0 and 1.
      conflict = pregubdomchg(ctx, dom, depth, 1, j, 1, 1.0, 0.0, work);
    } else {
      dom.lb[j] = 1.0;
      conflict = pregubdomchg(ctx, dom, depth, 1, j, -1, 0.0, 1.0, work);
    }
    // The limit applies to the work of the whole task so far, not of this probe. Reaching it only
    // cuts propagation short; the domain stays valid but has fewer implied bounds, and no conflict
    // is reported.
    const double limit = ctx->budget * ctx->budgetfactor;
    if (conflict == 0 && ctx->recimpl != 0) {
      conflict = pregubpropagate(ctx, dom.lb, dom.ub, 1, dom.colmark, dom.collist, dom.ncol,
                                 dom.nrow, dom.rowmark, dom.rowlist, dom.minact, dom.maxact,
                                 dom.linkstate, &st->sw, work);
      while (conflict == 0 && idxsetsize(ctx->pending) > 0) {
        if (swwork(&st->sw, &work->work) >= limit) {
          idxsetdrain(ctx->pending, work);
          break;
        }
        // A literal k >= 0 stands for x_k = 0 and ~k for x_k = 1. One that already holds is
        // skipped, and one whose opposite holds makes the probe infeasible.
        const int32_t lit = idxsetpop(ctx->pending);
        if (lit < 0) {
          const int32_t k = ~lit;
          if (dom.lb[k] > 0.5) continue;
          if (dom.ub[k] < 0.5) {
            conflict = 1;
            break;
          }
          dom.lb[k] = 1.0;
          conflict = pregubdomchg(ctx, dom, -2, 1, k, -1, 0.0, 1.0, work);
        } else {
          const int32_t k = lit;
          if (dom.ub[k] < 0.5) continue;
          if (dom.lb[k] > 0.5) {
            conflict = 1;
            break;
          }
          dom.ub[k] = 0.0;
          conflict = pregubdomchg(ctx, dom, -2, 1, k, 1, 1.0, 0.0, work);
        }
      }
    }
    st->ncollect[d] = st->ncol[d];
    if (conflict == 0 && swwork(&st->sw, &work->work) < limit) {
      conflict = pregubpropagate(ctx, dom.lb, dom.ub, 0, dom.colmark, dom.collist, dom.ncol,
                                 dom.nrow, dom.rowmark, dom.rowlist, dom.minact, dom.maxact,
                                 dom.linkstate, &st->sw, work);
    }
    if (conflict == 0 && usable != 0) {
      const double inc = preobjincrease(minobj, ctx->ncols, ctx->lb, ctx->ub, w->obj, st->ncol[d],
                                        st->collist[d], dom.lb, dom.ub);
      // A probe that cannot beat the cutoff counts as infeasible. The margin is relative plus
      // absolute: for a cutoff of 1000 the bound must exceed it by more than about 0.001.
      if (inc - w->cutoff > 1e-6 * std::fabs(w->cutoff) + 1e-6) conflict = 1;
    }
    // Redundancies of the rows this probe left slack, then the rows return to the base.
    for (int32_t k = 0; k < st->nrow && conflict == 0 && ctx->recredund != 0; ++k) {
      const int32_t r = st->rowlist[k];
      if (r >= ctx->nlin || (st->rowmark[r] & 8) == 0) continue;
      // The negated test also rejects a NaN activity. As maxact is relative to the rhs, a value of
      // -2 is stored as slack 2.
      if (!(std::fabs(st->maxact[r]) < 1e6) || ctx->nredund >= 1000000) continue;
      const int rc = storeredund(ctx, r, v == 0 ? j : ~j, -st->maxact[r]);
      if (rc != 0) return rc;
    }
    // Must come after the redundancy loop, which reads the marks and activities, and before the
    // other value is probed, which starts from base activities.
    restorerows(ctx, st, work);
    if (conflict != 0) {
      restoredom(ctx, st, d, work);
    } else {
      ++d;
    }
  }
  if (d == 0) {
    // Crossed bounds in the base are the infeasibility signal; the return value 1 only makes the
    // item loop stop.
    ctx->lb[j] = 1.0;
    ctx->ub[j] = 0.0;
    return 1;
  }
  if (d == 2) {
    ctx->nchgdown[j] = st->ncol[0];
    ctx->nchgup[j] = st->ncol[1];
  }
  // Both domains must still hold the probe bounds here, so they are restored only after this call.
  int rc = pregubcombine(ctx, j, st->lb, st->ub, ctx->lb, ctx->ub, d, &ctx->nchg, &ctx->nbinchg,
                         st->collist, st->ncol, st->ncollect, st->rowmark, st->rowlist, &st->nrow,
                         st->minact, st->maxact, st->linkstate, work);
  for (int k = 0; k < d; ++k) restoredom(ctx, st, k, work);
  return rc;
}

// Probes GUB row r: all its columns at the bounds that minimise it.
void proberow(pregubctx *ctx, taskstate *st, int32_t r, workctr *work) {
  const pregubdomain dom = st->dom(0);
  idxsetdrain(ctx->queuea, work);
  idxsetdrain(ctx->queueb, work);
  if (ctx->recimpl != 0) idxsetdrain(ctx->pending, work);
  int conflict = 0;
  int32_t moved = 0;
  for (int32_t p = ctx->rowbeg[r]; p < ctx->rowbeg[r + 1] && conflict == 0; ++p) {
    const int32_t j = ctx->rowcol[p];
    workcharge(work, 4.0);
    // Fixed columns are already where the row wants them and do not count as moved.
    if (dom.ub[j] - dom.lb[j] < 0.5) continue;
    ++moved;
    if (ctx->rowval[p] > 0) {
      const double old = dom.ub[j];
      dom.ub[j] = dom.lb[j];
      conflict = pregubdomchg(ctx, dom, 0, 1, j, 1, old, dom.lb[j], work);
    } else {
      const double old = dom.lb[j];
      dom.lb[j] = dom.ub[j];
      conflict = pregubdomchg(ctx, dom, 0, 1, j, -1, old, dom.ub[j], work);
    }
  }
  // With one moved column or none, the further propagation is skipped, and only a conflict
  // reported by pregubdomchg itself counts.
  if (conflict == 0 && moved > 1) {
    conflict = pregubpropagate(ctx, dom.lb, dom.ub, 0, dom.colmark, dom.collist, dom.ncol, dom.nrow,
                               dom.rowmark, dom.rowlist, dom.minact, dom.maxact, dom.linkstate,
                               &st->sw, work);
  }
  // The columns cannot all sit at their minimising bounds, so the GUB row must be tight. For x1 +
  // x2 + x3 <= 1, if all three at 0 is infeasible, the sum has to be 1.
  if (conflict != 0 && ctx->sense[r] != '=') {
    ctx->sense[r] = '=';
    ++ctx->nroweq;
  }
  restorerows(ctx, st, work);
  restoredom(ctx, st, 0, work);
}

}  // namespace

double preobjincrease(double minobj, int32_t ncols, const double *baselb, const double *baseub,
                      const double *obj, int32_t count, const int32_t *list, const double *plb,
                      const double *pub) {
  double v = minobj;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    // Context columns from ncols on have no objective entry, so obj must not be read for them.
    if (j >= ncols) continue;
    const double c = obj[j];
    // Only a change of the bound that gives the column's least cost raises the result. With c = -3
    // and the upper bound going from 1 to 0, the added term is 3.
    if (c > 0 && plb[j] > baselb[j]) {
      v = preaddmin(v, c * (plb[j] - baselb[j]));
    } else if (c < 0 && pub[j] < baseub[j]) {
      v = preaddmin(v, c * (pub[j] - baseub[j]));
    }
  }
  return v;
}

int pregubprobetask(prewmodel *w, pregubctx *ctx, int32_t *items, int32_t nitems, workctr *work) {
  ZLVenv *env = ctx->allocenv;
  ctx->nchg = 0;
  ctx->nbinchg = 0;
  ctx->nroweq = 0;
  taskstate st;
  st.env = env;
  swinit(&st.sw, 0);
  swstart(&st.sw, &work->work, 0);
  const int32_t nc = ctx->ncolsctx;
  const int32_t nmark = ctx->nrowsall + ctx->nqrows;
  const int32_t nact = ctx->nlin + ctx->nqrows;
  const int32_t nlink = 2 * (ctx->nrowsall - ctx->nlin);
  for (int d = 0; d < 2; ++d) {
    st.lb[d] = alloc<double>(env, nc, false);
    st.ub[d] = alloc<double>(env, nc, false);
    st.colmark[d] = alloc<uint8_t>(env, nc, true);
    st.collist[d] = alloc<int32_t>(env, nc, false);
    if (st.lb[d] == nullptr || st.ub[d] == nullptr || st.colmark[d] == nullptr ||
        st.collist[d] == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    precopy(st.lb[d], ctx->lb, nc);
    precopy(st.ub[d], ctx->ub, nc);
  }
  st.rowmark = alloc<uint8_t>(env, nmark, true);
  st.rowlist = alloc<int32_t>(env, nmark, false);
  st.minact = alloc<double>(env, nact, false);
  st.maxact = alloc<double>(env, nact, false);
  st.linkstate = alloc<int32_t>(env, nlink, false);
  st.score = alloc<double>(env, nitems, false);
  st.rowcache = alloc<int32_t>(env, ctx->nlin, true);
  if (st.rowmark == nullptr || st.rowlist == nullptr || st.minact == nullptr ||
      st.maxact == nullptr || st.linkstate == nullptr || st.score == nullptr ||
      st.rowcache == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  precopy(st.minact, ctx->minact, nact);
  precopy(st.maxact, ctx->maxact, nact);
  precopy(st.linkstate, ctx->linkstate, nlink);
  // The queues hold numbers from -nrowsall up to this bound, which leaves room for SOS entries
  // besides the linear, link and quadratic rows.
  const int32_t qhi = ctx->nrowsall + w->nsos + ctx->nqrows;
  int rc = idxsetcreate(env, -ctx->nrowsall, qhi, &ctx->queuea, work);
  if (rc == 0) rc = idxsetcreate(env, -ctx->nrowsall, qhi, &ctx->queueb, work);
  // The range covers both literal forms: k runs from 0 to ncols - 1 and ~k from -1 down to -ncols.
  if (rc == 0 && ctx->recimpl != 0)
    rc = idxsetcreate(env, -ctx->ncols, ctx->ncols, &ctx->pending, work);
  if (rc == 0 && ctx->recredund != 0) {
    // Unlike the arrays of taskstate, the redundancy store belongs to ctx and is not freed here,
    // since its entries are read after the task has ended.
    ctx->redhead = alloc<int32_t>(env, ctx->nlin, false);
    ctx->redcap = 10000;
    ctx->nredund = 0;
    ctx->rednext = alloc<int32_t>(env, ctx->redcap, false);
    ctx->redlit = alloc<int32_t>(env, ctx->redcap, false);
    ctx->redslack = alloc<double>(env, ctx->redcap, false);
    if (ctx->redhead == nullptr || ctx->rednext == nullptr || ctx->redlit == nullptr ||
        ctx->redslack == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      for (int32_t r = 0; r < ctx->nlin; ++r) ctx->redhead[r] = -1;
    }
  }
  // Every exit from here on must go through finish, which frees the index sets held by ctx; the
  // destructor of st frees the rest.
  auto finish = [&](int code) {
    idxsetfree(env, &ctx->queuea);
    idxsetfree(env, &ctx->queueb);
    idxsetfree(env, &ctx->pending);
    return code;
  };
  if (rc != 0) return finish(rc);
  // The generator restarts from the seed parameter in each call, so equal input gives an equal
  // item order.
  uint64_t rng = static_cast<uint64_t>(ctx->allocenv->par[P_Seed].i);
  if (ctx->mode == 0) orderitems(w, ctx, &st, items, nitems, &rng, work);
  int usable = 0;
  const double minobj =
      preobjminact(w, ctx->allocenv->par[P_DualReductions].i, ctx->lb, ctx->ub, w->obj, &usable);
  if (ctx->recimpl != 0) ctx->nitemsdone = 0;
  double lastcheck = swwork(&st.sw, &work->work);
  int32_t started = 0;
  for (int32_t i = 0; i < nitems; ++i) {
    // The allowed work follows the success rate. Without any reductions the factor is 1 at item 0
    // and 0.1 at item 900; with 40 binary changes, nchg = 100 and no links it is (800 + 100 + 100)
    // / 1000 = 1 there.
    double f = (20.0 * ctx->nbinchg + ctx->nchg + 100.0 + 10.0 * ctx->nlinked) / (i + 100.0);
    f = std::min(100.0, std::max(0.01, f));
    ctx->budgetfactor = f;
    const double done = swwork(&st.sw, &work->work);
    if (done > f * ctx->budget) {
      // Set only when the budget ends the loop; the limit checks below leave it unchanged.
      ctx->stopped = 1;
      break;
    }
    if (done - lastcheck > 1e7) {
      lastcheck = done;
      // Only task 0 reports progress and can return an error from a check. The other tasks just
      // end early and return 0, keeping what they have found.
      if (ctx->taskno == 0 && w != nullptr) {
        swresetlazy(&w->timer);
        rc = preprogress(ctx->allocenv, w);
        if (rc == 0) rc = prechecklimits(ctx->allocenv, w, nullptr);
        if (rc != 0) return finish(rc);
        if (w->prelimit < 0) break;
      } else if (limitcheck(ctx->model->env, work) != 0) {
        break;
      }
    }
    if (ctx->recimpl != 0) {
      const int32_t k = ctx->nitemsdone++;
      // Item k owns the slices from 2k to 2k + 1 and from 2k + 1 to 2k + 2. Setting all three
      // marks beforehand leaves both slices empty for an item that is skipped or records nothing.
      ctx->implbeg[2 * k] = ctx->nimpl;
      ctx->implbeg[2 * k + 1] = ctx->nimpl;
      ctx->implbeg[2 * k + 2] = ctx->nimpl;
    }
    ++started;
    const int32_t item = items[i];
    if (item < ctx->ncolsctx) {
      // Tested at the time of the probe because earlier items of this task may have fixed or
      // linked the column since the list was made.
      if (ctx->lb[item] != 0.0 || ctx->ub[item] != 1.0 || ctx->linkcol[item] >= 0) continue;
      rc = probecolumn(w, ctx, &st, item, minobj, usable, work);
      if (rc == 1) break;  // both probes failed: the empty domain is left for the step
      if (rc != 0) return finish(rc);
    } else {
      proberow(ctx, &st, item - ctx->ncolsctx, work);
    }
  }
  workcharge(work, 12.0 * started);
  return finish(0);
}

void pregubtaskrun(void *arg) {
  auto *task = static_cast<pregubtask *>(arg);
  task->result = pregubprobetask(task->wmodel, task->ctx, task->items, task->nitems, task->work);
  std::atomic_ref<int32_t>(task->done).store(1, std::memory_order_release);
}

}  // namespace zelvon
