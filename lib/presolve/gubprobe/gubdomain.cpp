// Probe-domain primitives of the GUB probing tasks: encoded activity updates, one bound change
// with its row bookkeeping and the implications of the conflict store, and literal fixing.
//
// The implications of a fixed binary column are followed as a chain of up to a thousand levels.
// The chain is walked with an explicit stack of fixed size rather than by recursion, since the
// tasks run on pooled threads whose stacks may be small (a caller's thread callback decides
// their size); the order of visits is that of a depth-first recursion.
#include "presolve/gubprobe/gubdomain.h"

#include <cmath>

#include "presolve/core/preactivity.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/prewmodel.h"
#include "runtime/numeric.h"

namespace zelvon {
namespace {

// A row whose minimum passes its right-hand side by this much (an '=' row whose maximum falls
// this much below it) makes the probe domain empty.
constexpr double kConflictTol = 1e-4;
// Slack tests of the propagation queues and the forcing tests.
constexpr double kQueueTol = 1e-6;
constexpr double kForcingTol = 1e-10;
// A '<' row whose maximum falls this much below its rhs is marked.
constexpr double kSlackMark = 0.001;
// A quadratic constraint is queued when its minimum rises (maximum falls) by more than this.
constexpr double kQuadChange = 0.001;
// Term bound changes below this are ignored.
constexpr double kTinyChange = 1e-13;
// Steps of a bound this large are not applied incrementally.
constexpr double kJump = 1e10;
// Binary values: a bound above this is 1.
constexpr double kHalf = 0.5;

// The row's minimum (up false) or maximum (up true) minus rhs from its entries; no entry may be
// infinite. 3 units per entry.
double recompute(const pregubctx *ctx, const double *lb, const double *ub, int32_t row, bool up,
                 workctr *work) {
  double s = -ctx->rhs[row];
  const int32_t beg = ctx->rowbeg[row];
  const int32_t end = ctx->rowbeg[row + 1];
  for (int32_t p = beg; p < end; ++p) {
    const double a = ctx->rowval[p];
    const int32_t c = ctx->rowcol[p];
    if (up) {
      s = preaddmax(s, a * (a >= 0 ? ub[c] : lb[c]));
    } else {
      s = preaddmin(s, a * (a > 0 ? lb[c] : ub[c]));
    }
  }
  workcharge(work, 3.0 * (end - beg));
  return s;
}

struct domain {
  pregubctx *ctx;
  double *lb;
  double *ub;
  int queue;
  uint8_t *colmark;
  int32_t *collist;
  int32_t *colcount;
  int32_t *rowcount;
  uint8_t *rowmark;
  int32_t *rowlist;
  double *minact;
  double *maxact;
  int32_t *linkstate;
  workctr *work;
};

inline void markrow(const domain &d, int32_t id) {
  if ((d.rowmark[id] & GUB_ROWLISTED) == 0) {
    d.rowmark[id] |= GUB_ROWLISTED;
    d.rowlist[(*d.rowcount)++] = id;
  }
}

// Rows, SOS sets and quadratic constraints of one bound change (the caller wrote the bound).
// 1 on conflict.
int applychange(const domain &d, int32_t col, int dir, double oldv, double newv) {
  pregubctx *ctx = d.ctx;
  if (d.colmark[col] == 0) {
    d.colmark[col] = 1;
    d.collist[(*d.colcount)++] = col;
  }
  const int32_t beg = ctx->colbeg[col];
  const int32_t end = ctx->colbeg[col + 1];
  for (int32_t p = end - 1; p >= beg; --p) {
    const int32_t w = ctx->colrow[p];
    const double a = ctx->colval[p];
    markrow(d, w);
    if (w < ctx->nlin) {
      if (a * dir < 0) {
        pregubminactupd(ctx, d.lb, d.ub, w, &d.minact[w], d.work, -a * dir, -oldv * dir,
                        -newv * dir);
        if (d.minact[w] >= kConflictTol) {
          workcharge(d.work, 6.0 * (end - p) + 5);
          return 1;
        }
        if (d.queue != 0 && ctx->spread[w] + d.minact[w] > kQueueTol) {
          idxsetadd(d.minact[w] >= -kForcingTol ? ctx->queuea : ctx->queueb, w);
        }
      } else {
        pregubmaxactupd(ctx, d.lb, d.ub, w, &d.maxact[w], d.work, a * dir, oldv * dir, newv * dir);
        if (ctx->sense[w] == '<') {
          if (d.maxact[w] < -kSlackMark) d.rowmark[w] |= GUB_ROWSLACK;
        } else if (d.maxact[w] <= -kConflictTol) {
          workcharge(d.work, 6.0 * (end - p) + 5);
          return 1;
        }
        if (d.queue != 0 && ctx->sense[w] == '=' && d.maxact[w] - ctx->spread[w] < -kQueueTol) {
          idxsetadd(d.maxact[w] <= kForcingTol ? ctx->queuea : ctx->queueb, ~w);
        }
      }
    } else if (d.queue != 0) {
      const int32_t slot = 2 * (w - ctx->nlin);
      if (ctx->vtype[col] != 'B' || d.linkstate[slot] == col || d.linkstate[slot + 1] == col) {
        idxsetadd(ctx->queuea, w);
      }
    }
  }
  workcharge(d.work, 6.0 * (end - beg) + 5);
  if (col >= ctx->ncols) return 0;
  const prewmodel *wm = ctx->wmodel;
  if (d.queue != 0 && wm->nsos > 0 && ctx->colsosbeg != nullptr) {
    const double tol = ctx->intfeastol;
    const bool nonzero = dir > 0 ? (oldv >= 0 && newv < -tol) : (oldv <= 0 && newv > tol);
    if (nonzero) {
      const int32_t sb = ctx->colsosbeg[col];
      const int32_t se = ctx->colsosbeg[col + 1];
      for (int32_t k = sb; k < se; ++k) idxsetadd(ctx->queuea, ctx->nrowsall + ctx->colsos[k]);
      workcharge(d.work, 3.0 * (se - sb));
    }
  }
  if (ctx->nqrows > 0) {
    const double oldlb = dir > 0 ? d.lb[col] : oldv;
    const double newlb = dir > 0 ? d.lb[col] : newv;
    const double oldub = dir > 0 ? oldv : d.ub[col];
    const double newub = dir > 0 ? newv : d.ub[col];
    pregubqrowupd(ctx, d.lb, d.ub, d.minact, d.maxact, d.queue, col, oldlb, oldub, newlb, newub,
                  d.rowcount, d.rowmark, d.rowlist, d.work);
  }
  return 0;
}

// Whether a change of col at this depth follows the column's implications.
inline bool follows(const pregubctx *ctx, int32_t col, int depth) {
  return col < ctx->ncols && ctx->vtype[col] == 'B' && depth >= GUB_DEPTHCOLLECT &&
         depth <= GUB_DEPTHMAX && ctx->wmodel->conflicts != nullptr;
}

// One column whose implication list is being walked.
struct chainframe {
  int64_t pos;
  int64_t end;
  int32_t depth;
};

// Sets frame to the implication list of the literal of col that became true (x = 1 when
// newv > 0.5); false when the store has no list for it.
inline bool implist(const preconflicts *store, int32_t col, double newv, int32_t depth,
                    chainframe *frame) {
  const int64_t event = 2 * int64_t{col} + (newv > kHalf ? 0 : 1);
  if (store->adjbeg == nullptr || event >= 2 * int64_t{store->ncolsm}) return false;
  *frame = chainframe{store->adjbeg[event], store->adjbeg[event + 1], depth};
  return true;
}

}  // namespace

void pregubminactupd(const pregubctx *ctx, const double *lb, const double *ub, int32_t row,
                     double *slot, workctr *work, double a, double oldv, double newv) {
  if (oldv <= -GUB_INF) {
    // A term that stays infinite leaves the count as it is.
    if (newv <= -GUB_INF) return;
    *slot += GUB_INFUNIT;
    if (*slot == -GUB_INFUNIT) *slot = recompute(ctx, lb, ub, row, false, work);
    return;
  }
  if (*slot <= -GUB_INFUNIT) return;
  if (newv - oldv >= kJump) {
    const int32_t beg = ctx->rowbeg[row];
    const double m = minactsafe(ctx->rowbeg[row + 1] - beg, ctx->rowcol + beg, ctx->rowval + beg,
                                lb, ub, work, 1.0);
    *slot = preaddmin(m, -ctx->rhs[row]);
    return;
  }
  *slot = preaddmin(*slot, a * (newv - oldv));
}

void pregubmaxactupd(const pregubctx *ctx, const double *lb, const double *ub, int32_t row,
                     double *slot, workctr *work, double a, double oldv, double newv) {
  if (oldv >= GUB_INF) {
    if (newv >= GUB_INF) return;
    *slot -= GUB_INFUNIT;
    if (*slot == GUB_INFUNIT) *slot = recompute(ctx, lb, ub, row, true, work);
    return;
  }
  if (*slot >= GUB_INFUNIT) return;
  if (oldv - newv >= kJump) {
    const int32_t beg = ctx->rowbeg[row];
    const double m = minactsafe(ctx->rowbeg[row + 1] - beg, ctx->rowcol + beg, ctx->rowval + beg,
                                lb, ub, work, -1.0);
    *slot = preaddmax(-m, -ctx->rhs[row]);
    return;
  }
  *slot = preaddmax(*slot, a * (newv - oldv));
}

void pregubqrowupd(pregubctx *ctx, double *lb, double *ub, double *minact, double *maxact,
                   int queue, int32_t col, double oldlb, double oldub, double newlb, double newub,
                   int32_t *rowcount, uint8_t *rowmark, int32_t *rowlist, workctr *work) {
  if (ctx->colqbeg == nullptr) return;
  const prewmodel *wm = ctx->wmodel;
  const int32_t beg = ctx->colqbeg[col];
  const int32_t end = ctx->colqbeg[col + 1];
  const double savelb = lb[col];
  const double saveub = ub[col];
  auto least = [&](int32_t p, double t) {
    if (p < 0) return termbound(col, lb, ub, t, GUB_INF);
    if (p == col) return sqtermbound(col, lb, ub, t, GUB_INF);
    return bilintermbound(col, p, lb, ub, t, GUB_INF);
  };
  for (int32_t k = beg; k < end; ++k) {
    const int32_t q = ctx->colqrow[k];
    const int32_t p = ctx->colqpart[k];
    const double t = ctx->colqval[k];
    const int32_t id = ctx->nrowsall + q;
    if ((rowmark[id] & GUB_ROWLISTED) == 0) {
      rowmark[id] |= GUB_ROWLISTED;
      rowlist[(*rowcount)++] = id;
    }
    lb[col] = oldlb;
    ub[col] = oldub;
    const double m0 = least(p, t);
    const double big0 = -least(p, -t);
    lb[col] = newlb;
    ub[col] = newub;
    const double m1 = least(p, t);
    const double big1 = -least(p, -t);
    lb[col] = savelb;
    ub[col] = saveub;
    const int32_t s = ctx->nlin + q;
    const double min0 = minact[s];
    const double max0 = maxact[s];
    if (std::fabs(m1 - m0) > kTinyChange) {
      minact[s] = m0 <= -GUB_INF ? minact[s] + GUB_INFUNIT : preaddmin(minact[s], -m0);
      minact[s] = m1 <= -GUB_INF ? minact[s] - GUB_INFUNIT : preaddmin(minact[s], m1);
    }
    if (std::fabs(big1 - big0) > kTinyChange) {
      maxact[s] = big0 >= GUB_INF ? maxact[s] - GUB_INFUNIT : preaddmax(maxact[s], -big0);
      maxact[s] = big1 >= GUB_INF ? maxact[s] + GUB_INFUNIT : preaddmax(maxact[s], big1);
    }
    if (queue != 0) {
      const bool rose = minact[s] - min0 > kQuadChange && ctx->spread[s] + minact[s] > kQueueTol;
      const bool fell = max0 - maxact[s] > kQuadChange && wm->qcsense[q] == '=' &&
                        maxact[s] - ctx->spread[s] < -kQueueTol;
      if (rose || fell) idxsetadd(ctx->queueb, ctx->nrowsall + wm->nsos + q);
    }
  }
  workcharge(work, 3.0 * (end - beg));
}

int pregubchgbnd(pregubctx *ctx, double *lb, double *ub, int depth, int queue, int32_t col, int dir,
                 double oldv, double newv, uint8_t *colmark, int32_t *collist, int32_t *colcount,
                 int32_t *rowcount, uint8_t *rowmark, int32_t *rowlist, double *minact,
                 double *maxact, int32_t *linkstate, workctr *work) {
  const domain d{ctx,      lb,      ub,      queue,  colmark, collist,   colcount,
                 rowcount, rowmark, rowlist, minact, maxact,  linkstate, work};
  if (applychange(d, col, dir, oldv, newv) != 0) return 1;
  if (!follows(ctx, col, depth)) return 0;
  const preconflicts *store = ctx->wmodel->conflicts;
  const int32_t *colcnt = ctx->wmodel->colcnt;
  // Depths -1 .. 999 each hold at most one frame.
  chainframe stack[GUB_DEPTHMAX + 2];
  int32_t top = 0;
  if (implist(store, col, newv, depth, &stack[0])) top = 1;
  while (top > 0) {
    chainframe &f = stack[top - 1];
    if (f.pos >= f.end) {
      --top;
      continue;
    }
    const int32_t code = store->adj[f.pos++];
    workcharge(work, 3);
    const int32_t j = code >= 0 ? code : ~code;
    if (j >= ctx->ncols || colcnt[j] < 0) continue;
    const int32_t fdepth = f.depth;
    if (code < 0) {
      // x_j must be 1.
      if (lb[j] >= kHalf) continue;
      if (ub[j] < kHalf) return 1;
      if (fdepth == GUB_DEPTHCOLLECT) {
        if (idxsethas(ctx->pending, j)) return 1;
        idxsetadd(ctx->pending, ~j);
        continue;
      }
      lb[j] = 1.0;
      if (applychange(d, j, -1, 0.0, 1.0) != 0) return 1;
      if (follows(ctx, j, fdepth + 1) && implist(store, j, 1.0, fdepth + 1, &stack[top])) ++top;
    } else {
      // x_j must be 0.
      if (ub[j] <= kHalf) continue;
      if (lb[j] > kHalf) return 1;
      if (fdepth == GUB_DEPTHCOLLECT) {
        if (idxsethas(ctx->pending, ~j)) return 1;
        idxsetadd(ctx->pending, j);
        continue;
      }
      ub[j] = 0.0;
      if (applychange(d, j, 1, 1.0, 0.0) != 0) return 1;
      if (follows(ctx, j, fdepth + 1) && implist(store, j, 0.0, fdepth + 1, &stack[top])) ++top;
    }
  }
  return 0;
}

int pregubfixlit(pregubctx *ctx, double *lb, double *ub, uint8_t *colmark, int32_t *collist,
                 int32_t *colcount, int32_t *rowcount, uint8_t *rowmark, int32_t *rowlist,
                 double *minact, double *maxact, int32_t *linkstate, int32_t col, int pol, int want,
                 workctr *work) {
  if (pol == want) {
    if (lb[col] > kHalf) return 1;
    if (ub[col] <= kHalf) return 0;
    ub[col] = 0.0;
    return pregubchgbnd(ctx, lb, ub, GUB_DEPTHNONE, 1, col, 1, 1.0, 0.0, colmark, collist, colcount,
                        rowcount, rowmark, rowlist, minact, maxact, linkstate, work);
  }
  if (ub[col] < kHalf) return 1;
  if (lb[col] >= kHalf) return 0;
  lb[col] = 1.0;
  return pregubchgbnd(ctx, lb, ub, GUB_DEPTHNONE, 1, col, -1, 0.0, 1.0, colmark, collist, colcount,
                      rowcount, rowmark, rowlist, minact, maxact, linkstate, work);
}

}  // namespace zelvon
