// Probe propagation over the rows, link rows, SOS sets and quadratic constraints of a context.
#include "presolve/gubprobe/gubprop.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/propagate/bndrowtight.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubdomain.h"
#include "presolve/gubprobe/gublink.h"
#include "runtime/idxset.h"

namespace zelvon {

namespace {

// Significance of a bound change for the queues.
inline int sigrow(double oldv, double newv, double l, double u) {
  // Significant means more than one percent of the range or more than the smaller of the two
  // magnitudes. On [0, 100], an upper bound going from 100 to 99.5 gives 0 and one going to 98
  // gives 1. Taking the smaller magnitude makes a step from a huge bound to a moderate one count.
  const double d = std::fabs(newv - oldv);
  return d > 0.01 * (u - l) + 1e-8 || d > std::max(1e-4, std::min(std::fabs(oldv), std::fabs(newv)))
             ? 1
             : 0;
}
// Used where the old bound may be infinite: a width test would say nothing there, so only the
// magnitudes are compared.
inline int siginf(double oldv, double newv) {
  const double d = std::fabs(newv - oldv);
  return d > std::max(1e-4, std::min(std::fabs(oldv), std::fabs(newv))) ? 1 : 0;
}
inline int sigqc(double oldv, double newv, double l, double u) {
  const double d = std::fabs(newv - oldv);
  return d > 0.01 * (u - l) + 1e-8 || d > std::max(1e-4, std::fabs(oldv)) ? 1 : 0;
}
// The tolerance is subtracted here, so a move of exactly one percent of the range already counts:
// on a head range of 100 a move of 1 passes this width test but fails the one in sigrow.
inline int siglink(double oldv, double newv, double l, double u) {
  const double d = std::fabs(newv - oldv);
  return d > 0.01 * (u - l) - 1e-8 || d > std::max(1e-4, std::fabs(oldv)) ? 1 : 0;
}

// A candidate lower bound adjusted to the column's type.
inline double adjustlower(const pregubctx *ctx, int32_t j, double v, double u) {
  // A continuous bound that passes the other one by less than 1e-6 is set onto it, so rounding
  // noise does not leave an empty range.
  if (ctx->vtype[j] == 'C') return v > u && v < u + 1e-6 ? u : v;
  // The tolerance is taken off before rounding up: with a tolerance of 1e-5, 2.000001 becomes 2
  // and not 3.
  return std::ceil(v - ctx->intfeastol);
}
inline double adjustupper(const pregubctx *ctx, int32_t j, double v, double l) {
  if (ctx->vtype[j] == 'C') return v < l && v > l - 1e-6 ? l : v;
  return std::floor(v + ctx->intfeastol);
}

// The collecting mode's fixing of binary column j to value (0 or 1): 1 when the opposite fixing
// is pending.
inline int collectfix(pregubctx *ctx, int32_t j, int value) {
  // The sign carries the value: column 7 fixed to 0 is pending as 7, fixed to 1 as ~7. The bounds
  // stay untouched in this mode, so a contradiction shows only as both codes being pending.
  const int32_t want = value == 0 ? j : ~j;
  const int32_t opposite = value == 0 ? ~j : j;
  if (idxsethas(ctx->pending, opposite) != 0) return 1;
  idxsetadd(ctx->pending, want);
  return 0;
}

// Binary column j must become value in the normal mode.
inline int fixbin(pregubctx *ctx, const pregubdomain &d, int32_t j, int value, workctr *work) {
  if (value == 0) {
    // The opposite fixing is a conflict and the same fixing a no-op, so a change is passed on only
    // when the bound really moves. The bound is written before pregubdomchg, which expects the new
    // value in place.
    if (d.lb[j] > 0.5) return 1;
    if (d.ub[j] < 0.5) return 0;
    d.ub[j] = 0.0;
    return pregubdomchg(ctx, d, -2, 1, j, 1, 1.0, 0.0, work);
  }
  if (d.ub[j] < 0.5) return 1;
  if (d.lb[j] > 0.5) return 0;
  d.lb[j] = 1.0;
  return pregubdomchg(ctx, d, -2, 1, j, -1, 0.0, 1.0, work);
}

// ndeferred counts the ids stored in ctx->deferred during one call; defer is the answer of the
// current handler and is cleared before each popped id.
struct propstate {
  int32_t ndeferred = 0;
  bool defer = false;
};

// First finds the members that cannot be zero, then fixes to zero those outside the window these
// leave. Type 1 allows one nonzero member, other positive types two adjacent ones. With type 2 and
// only position 2 known nonzero, positions 1 to 3 stay free and the rest become zero.
int sosprop(pregubctx *ctx, const pregubdomain &d, int32_t s, int collect, propstate *ps,
            workctr *work) {
  const prewmodel *w = ctx->wmodel;
  const int32_t type = w->sostype[s];
  if (type <= 0) return 0;
  const int32_t beg = w->sosbeg[s];
  const int32_t end = w->sosend[s];
  const double tol = ctx->intfeastol;
  int32_t first = -1;
  int32_t second = -1;
  for (int32_t p = beg; p < end; ++p) {
    const int32_t j = w->sosmem[p];
    if (d.lb[j] > tol || d.ub[j] < -tol) {
      const int32_t i = p - beg;
      if (first < 0) {
        // With one nonzero member already found, another is a conflict if the type is 1, if the
        // two are not neighbours, or if it is the third.
        first = i;
      } else if (type == 1 || first < i - 1 || second >= 0) {
        workcharge(work, 3.0 * (p - beg + 1));
        return 1;
      } else {
        second = i;
      }
    }
  }
  workcharge(work, 3.0 * (end - beg));
  // Without a member known to be nonzero the window could lie anywhere, so nothing follows.
  if (first < 0) return 0;
  int32_t lo = first;
  int32_t hi = first;
  if (second >= 0) {
    hi = second;
  } else if (type != 1) {
    lo = first - 1;
    hi = first + 1;
  }
  for (int32_t p = beg; p < end; ++p) {
    const int32_t i = p - beg;
    workcharge(work, 4.0);
    if (i >= lo && i <= hi) continue;
    const int32_t j = w->sosmem[p];
    int conflict = 0;
    // A member that may be negative needs both bounds moved to zero. Each move is reported
    // separately, and the upper bound is read again after the first one.
    if (d.lb[j] < 0.0) {
      if (collect != 0) {
        ps->defer = true;
        continue;
      }
      const double oldl = d.lb[j];
      d.lb[j] = 0.0;
      conflict = pregubdomchg(ctx, d, -2, 1, j, -1, oldl, 0.0, work);
      if (conflict == 0 && d.ub[j] > 0.0) {
        const double oldu = d.ub[j];
        d.ub[j] = 0.0;
        conflict = pregubdomchg(ctx, d, -2, 1, j, 1, oldu, 0.0, work);
      }
    } else if (d.ub[j] > 0.0) {
      if (collect != 0) {
        if (ctx->vtype[j] == 'B') {
          conflict = collectfix(ctx, j, 0);
        } else {
          ps->defer = true;
        }
      } else {
        const double oldu = d.ub[j];
        d.ub[j] = 0.0;
        conflict = pregubdomchg(ctx, d, -2, 1, j, 1, oldu, 0.0, work);
      }
    }
    if (conflict != 0) return 1;
  }
  return 0;
}

// Collects candidate bounds from the tightening routine chosen by qrowflag, then applies them one
// by one. An equality is handled as two inequalities, direction -1 first, and the second pass sees
// the bounds the first one tightened.
int qcprop(pregubctx *ctx, const pregubdomain &d, int32_t q, int collect, workctr *work) {
  const prewmodel *w = ctx->wmodel;
  const double inf = ctx->allocenv->par[P_ZELV_PAR_INFBOUND].d;
  const int32_t lbeg = w->qclbeg[q];
  const int32_t nl = w->qclend[q] - lbeg;
  const int32_t qbeg = w->qcqbeg[q];
  const int32_t nq = w->qcqend[q] - qbeg;
  const int ndir = w->qcsense[q] == '=' ? 2 : 1;
  for (int k = 0; k < ndir; ++k) {
    const double dir = ndir == 2 && k == 0 ? -1.0 : 1.0;
    int infeasible = 0;
    int32_t count = 0;
    if (ctx->qrowflag[q] != 0) {
      bndrowtightenq2(d.lb, d.ub, ctx->vtype, nl, w->qclind + lbeg, w->qclval + lbeg, inf,
                      ctx->intfeastol, w->qcrhs[q], 1e101, 1e101, dir, nq, w->qcqrow + qbeg,
                      w->qcqcol + qbeg, w->qcqval + qbeg, -1, -1, &infeasible, nullptr, &count,
                      ctx->qchgcol, ctx->qchglb, ctx->qchgub, work);
    } else {
      bndrowtightenq(d.lb, d.ub, ctx->vtype, nl, w->qclind + lbeg, w->qclval + lbeg, inf,
                     ctx->intfeastol, w->qcrhs[q], dir, nq, w->qcqrow + qbeg, w->qcqcol + qbeg,
                     w->qcqval + qbeg, ctx->qworki, ctx->qworkd[0], ctx->qworkd[1], ctx->qworkd[2],
                     ctx->qworkd[3], &infeasible, &count, ctx->qchgcol, ctx->qchglb, ctx->qchgub,
                     work);
    }
    if (infeasible != 0) return 1;
    for (int32_t t = 0; t < count; ++t) {
      const int32_t j = ctx->qchgcol[t];
      const double l = d.lb[j];
      const double u = d.ub[j];
      // The bounds are read afresh for each candidate, since earlier changes may have moved them;
      // intersecting keeps a stale candidate from loosening the domain.
      const double lo = std::max(l, ctx->qchglb[t]);
      const double hi = std::min(u, ctx->qchgub[t]);
      workcharge(work, 5.0);
      if (ctx->vtype[j] == 'B') {
        const bool zero = u > 0.5 && hi < 0.5;
        const bool one = l < 0.5 && lo > 0.5;
        // Candidates such as [0.6, 0.4] on an open binary exclude both values, which is a conflict
        // before either fixing is tried.
        if (zero && one) return 1;
        int conflict = 0;
        if (zero) conflict = collect != 0 ? collectfix(ctx, j, 0) : fixbin(ctx, d, j, 0, work);
        if (one) conflict = collect != 0 ? collectfix(ctx, j, 1) : fixbin(ctx, d, j, 1, work);
        if (conflict != 0) return 1;
        continue;
      }
      if (collect != 0) continue;
      if (hi < u - 1e-6) {
        const double v = adjustupper(ctx, j, hi, l);
        // The gain is tested again because rounding can undo it. An infinite bound is replaced
        // only by a value below 1e8: 50 is taken, 5e8 is dropped.
        if (v < u - 1e-6 && (u < 1e30 || v < 1e8)) {
          d.ub[j] = v;
          if (pregubdomchg(ctx, d, -2, sigqc(u, v, l, u), j, 1, u, v, work) != 0) return 1;
        }
      }
      // The upper bound may just have changed, so the lower one is adjusted against the new value.
      const double u2 = d.ub[j];
      if (lo > l + 1e-6) {
        const double v = adjustlower(ctx, j, lo, u2);
        if (v > l + 1e-6 && (l > -1e30 || v > -1e8)) {
          d.lb[j] = v;
          if (pregubdomchg(ctx, d, -2, sigqc(l, v, l, u2), j, -1, l, v, work) != 0) return 1;
        }
      }
    }
  }
  return 0;
}

// Works in both directions: the head range removes literals, the remaining literals tighten the
// head, and a significant tightening removes literals again. With constant 0, values 1, 3, 5 and
// head [2, 10], the literal of value 1 goes first and the head becomes [3, 5].
int linkrowprop(pregubctx *ctx, const pregubdomain &d, int32_t r, workctr *work) {
  const int32_t beg = ctx->rowbeg[r];
  const int32_t k = ctx->rowbeg[r + 1] - beg - 1;
  const int32_t y = ctx->rowcol[beg];
  const double c = ctx->linkconst[r - ctx->nlin];
  const int32_t *cols = ctx->rowcol + beg + 1;
  const double *vals = ctx->rowval + beg + 1;
  // linkpol starts at the first link row's entries, hence the shifted index; the extra 1 skips the
  // head's entry, which holds the row's sense.
  const char *pols = ctx->linkpol + (beg - ctx->rowbeg[ctx->nlin]) + 1;
  if (pregublinkprop(ctx, d, c, d.lb[y], d.ub[y], k, cols, vals, pols, work) != 0) return 1;
  double lo = 0.0;
  double hi = 0.0;
  int32_t first = 0;
  int32_t last = 0;
  pregublinkstate(ctx, r, d.lb, d.ub, d.linkstate, &lo, &hi, &first, &last, work, nullptr);
  // -1 says that the row needs a true literal and none is left. This must be tested before first
  // is used as an index below.
  if (first == -1 || lo > hi + 1e-6) return 1;
  bool significant = false;
  if (lo > d.lb[y] + 1e-6) {
    const double l = d.lb[y];
    const double u = d.ub[y];
    const double v = lo > u && lo - u < 1e-6 ? u : lo;
    d.lb[y] = v;
    const int sig = siglink(l, v, l, u);
    significant = significant || sig != 0;
    if (pregubdomchg(ctx, d, -2, sig, y, -1, l, v, work) != 0) return 1;
  }
  if (d.ub[y] > hi + 1e-6) {
    const double l = d.lb[y];
    const double u = d.ub[y];
    const double v = hi < l && l - hi < 1e-6 ? l : hi;
    d.ub[y] = v;
    const int sig = siglink(u, v, l, u);
    significant = significant || sig != 0;
    if (pregubdomchg(ctx, d, -2, sig, y, 1, u, v, work) != 0) return 1;
  }
  // Only one choice is left. If it is a literal whose column is still open, that literal is made
  // true; if it is already fixed, the other literals are made false instead.
  if (first == last) {
    if (first == -2) return 0;
    const int32_t j = cols[first];
    if (d.ub[j] - d.lb[j] > 0.5) {
      return pregubfixlit(ctx, d.lb, d.ub, d.colmark, d.collist, d.ncol, d.nrow, d.rowmark,
                          d.rowlist, d.minact, d.maxact, d.linkstate, j, pols[first], 1, work);
    }
    for (int32_t t = 0; t < k; ++t) {
      if (t == first) continue;
      if (pregubfixlit(ctx, d.lb, d.ub, d.colmark, d.collist, d.ncol, d.nrow, d.rowmark, d.rowlist,
                       d.minact, d.maxact, d.linkstate, cols[t], pols[t], 0, work) != 0) {
        return 1;
      }
    }
    return 0;
  }
  if (significant) return pregublinkprop(ctx, d, c, d.lb[y], d.ub[y], k, cols, vals, pols, work);
  return 0;
}

}  // namespace

// Unpacks the domain for pregubchgbnd. The callers here pass the result of the significance tests,
// or 1 for binary fixings, as queue.
int pregubdomchg(pregubctx *ctx, const pregubdomain &d, int depth, int queue, int32_t col, int dir,
                 double oldv, double newv, workctr *work) {
  return pregubchgbnd(ctx, d.lb, d.ub, depth, queue, col, dir, oldv, newv, d.colmark, d.collist,
                      d.ncol, d.nrow, d.rowmark, d.rowlist, d.minact, d.maxact, d.linkstate, work);
}

// Scans inwards from both ends and stops at the first literal inside the range, which is right
// only while the signed values are in nondecreasing order. hlb and hub are copies, so head changes
// made during the scans do not affect them; linkrowprop calls again for that.
int pregublinkprop(pregubctx *ctx, const pregubdomain &d, double c, double hlb, double hub,
                   int32_t k, const int32_t *cols, const double *vals, const char *pols,
                   workctr *work) {
  auto value = [&](int32_t t) { return pols[t] == 1 ? -vals[t] : vals[t]; };
  for (int32_t t = 0; t < k && c + value(t) < hlb - 1e-6; ++t) {
    if (pregubfixlit(ctx, d.lb, d.ub, d.colmark, d.collist, d.ncol, d.nrow, d.rowmark, d.rowlist,
                     d.minact, d.maxact, d.linkstate, cols[t], pols[t], 0, work) != 0) {
      return 1;
    }
  }
  for (int32_t t = k - 1; t >= 0 && c + value(t) > hub + 1e-6; --t) {
    if (pregubfixlit(ctx, d.lb, d.ub, d.colmark, d.collist, d.ncol, d.nrow, d.rowmark, d.rowlist,
                     d.minact, d.maxact, d.linkstate, cols[t], pols[t], 0, work) != 0) {
      return 1;
    }
  }
  return 0;
}

int pregubrowprop(pregubctx *ctx, int32_t r, const pregubdomain &d, int collect, int side,
                  workctr *work) {
  double s = 0.0;
  bool redundant = false;
  if (side > 0) {
    // The activities are compared with zero, so they are held with the right-hand side already
    // subtracted; s is the slack left when every term is at its minimum for this side.
    s = -d.minact[r];
    if (d.maxact[r] <= 1e-6) {
      redundant = true;
      d.rowmark[r] |= 2;
    }
  } else {
    s = d.maxact[r];
    if (d.minact[r] >= -1e-6) {
      redundant = true;
      d.rowmark[r] |= 4;
    }
  }
  workcharge(work, 10.0);
  // A violation smaller than 1e-4 is not a conflict; the slack is then raised to zero further
  // down.
  if (s <= -1e-4) return 1;
  if (redundant) return 0;
  const int32_t beg = ctx->rowbeg[r];
  const int32_t bin = ctx->rowbin[r];
  const int32_t end = ctx->rowbeg[r + 1];
  const double sgn = side > 0 ? 1.0 : -1.0;
  if (s == 0x1p401) {
    // Exactly one infinite term: bound its column by the other terms.
    if (collect != 0) return 0;
    double sum = -0.0;
    int32_t inf = -1;
    for (int32_t p = beg; p < end; ++p) {
      const int32_t j = ctx->rowcol[p];
      // The sign turns the >= side into a <= row, so one set of formulas serves both sides.
      const double a = sgn * ctx->rowval[p];
      const double v = a > 0 ? d.lb[j] : d.ub[j];
      workcharge(work, p < bin ? 4.0 : 3.0);
      if (v <= -1e30 || v >= 1e30) {
        inf = p;
        continue;
      }
      sum = preaddmin(sum, a * v);
    }
    if (inf < 0) return 0;
    const int32_t j = ctx->rowcol[inf];
    const double a = sgn * ctx->rowval[inf];
    const double l = d.lb[j];
    const double u = d.ub[j];
    // The infinite term blocks one bound of the column, and the row bounds the opposite one. For
    // 2x + 3y <= 12 with y >= 2 and x unbounded below, x <= (12 - 6) / 2 = 3.
    double v = (sgn * ctx->rhs[r] - sum) / a;
    if (a <= 0) {
      if (v > l + 1e-6) v = adjustlower(ctx, j, v, u);
      if (v > l + 1e-6 && (l > -1e30 || v > -1e8) && v < 1e8) {
        d.lb[j] = v;
        return pregubdomchg(ctx, d, -2, siginf(l, v), j, -1, l, v, work);
      }
    } else {
      if (v < u - 1e-6) v = adjustupper(ctx, j, v, l);
      if (v < u - 1e-6 && (u < 1e30 || v < 1e8) && v > -1e8) {
        d.ub[j] = v;
        return pregubdomchg(ctx, d, -2, siginf(u, v), j, 1, u, v, work);
      }
    }
    return 0;
  }
  if (s < 0) s = 0.0;
  if (collect == 0) {
    // Entries from beg to bin are the non-binary ones. The bound tightened is not the one that
    // enters the minimum activity of this side, so s stays valid through the loop.
    for (int32_t p = beg; p < bin; ++p) {
      const int32_t j = ctx->rowcol[p];
      const double a = sgn * ctx->rowval[p];
      const double l = d.lb[j];
      const double u = d.ub[j];
      workcharge(work, 7.0);
      if (a == 0.0) continue;
      if (s < (u - l - 1e-6) * std::fabs(a)) {
        if (a < 0) {
          double v = u + s / a;
          if (v > l + 1e-6) {
            v = adjustlower(ctx, j, v, u);
            if (v > l + 1e-6 && (l > -1e30 || v > -1e8)) {
              d.lb[j] = v;
              if (pregubdomchg(ctx, d, -2, sigrow(l, v, l, u), j, -1, l, v, work) != 0) return 1;
            }
          }
        } else {
          // The column can rise above its lower bound by at most s / a: slack 6, coefficient 2 and
          // range [0, 10] give an upper bound of 3. With coefficient -2 the lower bound becomes 10
          // - 3 = 7.
          double v = l + s / a;
          if (v < u - 1e-6) {
            v = adjustupper(ctx, j, v, l);
            if (v < u - 1e-6 && (u < 1e30 || v < 1e8)) {
              d.ub[j] = v;
              if (pregubdomchg(ctx, d, -2, sigrow(u, v, l, u), j, 1, u, v, work) != 0) return 1;
            }
          }
        }
      } else if (!(s < (ctx->ub0[j] - ctx->lb0[j] - 1e-6) * std::fabs(a))) {
        // Even the column's range in the context, before the probe narrowed it, is too small to
        // tighten. Stopping here relies on the entries being sorted by falling range times
        // coefficient size; a column that merely shrank in the probe does not end the loop.
        break;
      }
    }
  }
  for (int32_t p = bin; p < end; ++p) {
    const int32_t j = ctx->rowcol[p];
    const double a = sgn * ctx->rowval[p];
    workcharge(work, 4.0);
    // Relies on binaries sorted by falling coefficient size. With slack 2 and coefficients 5, 3, 2
    // the first two are fixed and the third ends the loop.
    if (std::fabs(a) < s + 1e-6) break;
    // A fixed binary is already counted in the activity; without this skip, one fixed at 1 with a
    // large positive coefficient would be reported as a conflict.
    if (d.ub[j] - d.lb[j] < 0.5) continue;
    const int value = a <= 0 ? 1 : 0;
    const int conflict = collect != 0 ? collectfix(ctx, j, value) : fixbin(ctx, d, j, value, work);
    if (conflict != 0) return 1;
  }
  return 0;
}

int pregubpropagate(pregubctx *ctx, double *lb, double *ub, int collect, uint8_t *colmark,
                    int32_t *collist, int32_t *ncol, int32_t *nrow, uint8_t *rowmark,
                    int32_t *rowlist, double *minact, double *maxact, int32_t *linkstate,
                    const stopwatch *sw, workctr *work) {
  const pregubdomain d{lb,      ub,      colmark, collist, ncol,     nrow,
                       rowmark, rowlist, minact,  maxact,  linkstate};
  const double limit = ctx->budget * ctx->budgetfactor;
  const int32_t nsos = ctx->wmodel->nsos;
  // Ids number linear rows, link rows, SOS sets and quadratic constraints in that order. With 10
  // linear rows, 2 link rows and 3 sets, quadratic constraints start at 15. The complement ~m
  // stands for the >= side of row m.
  const int32_t qfirst = ctx->nrowsall + nsos;
  propstate ps;
  int conflict = 0;
  bool spent = false;
  while (conflict == 0 && (idxsetsize(ctx->queuea) > 0 || idxsetsize(ctx->queueb) > 0)) {
    // Checked before the pop, so the item not handled stays in its queue when the budget runs out.
    if (swwork(sw, &work->work) >= limit) {
      spent = true;
      break;
    }
    workcharge(work, 2.0);
    const int32_t id =
        idxsetsize(ctx->queuea) > 0 ? idxsetpop(ctx->queuea) : idxsetpop(ctx->queueb);
    // The id is blocked in both queues while its handler runs, so that its own bound changes do
    // not put it back. The unblocking below also happens after a conflict.
    idxsetblock(ctx->queuea, id);
    idxsetblock(ctx->queueb, id);
    ps.defer = false;
    const int32_t m = id >= 0 ? id : ~id;
    if (m >= qfirst) {
      conflict = qcprop(ctx, d, m - qfirst, collect, work);
    } else if (m >= ctx->nrowsall) {
      conflict = sosprop(ctx, d, m - ctx->nrowsall, collect, &ps, work);
    } else if (m < ctx->nlin) {
      const int side = id >= 0 ? 1 : -1;
      if ((rowmark[m] & (side > 0 ? 2 : 4)) == 0) {
        conflict = pregubrowprop(ctx, m, d, collect, side, work);
        // In the collecting mode the non-binary entries of a row were passed over, so a row that
        // has some must be handled again later.
        if (collect != 0 && ctx->rowbeg[m] < ctx->rowbin[m]) ps.defer = true;
      }
    } else if (collect != 0) {
      ps.defer = true;
    } else {
      conflict = linkrowprop(ctx, d, m, work);
    }
    idxsetunblock(ctx->queuea, id);
    idxsetunblock(ctx->queueb, id);
    if (ps.defer) ctx->deferred[ps.ndeferred++] = id;
  }
  if (conflict != 0) return 1;
  // Deferred ids return to the queues for a later call, but only when there was no conflict and
  // budget remains.
  if (!spent && swwork(sw, &work->work) < limit) {
    for (int32_t k = 0; k < ps.ndeferred; ++k) {
      const int32_t id = ctx->deferred[k];
      const int32_t m = id >= 0 ? id : ~id;
      bool a = true;
      // A linear side without slack left goes to the first queue, which is emptied before the
      // second; so do link rows, sets and quadratic constraints.
      if (m < ctx->nlin) a = id >= 0 ? minact[m] >= -1e-10 : maxact[m] <= 1e-10;
      idxsetadd(a ? ctx->queuea : ctx->queueb, id);
    }
  }
  // Also reached when the budget ran out, so 0 means that no conflict was found, not that
  // propagation was completed.
  return 0;
}

}  // namespace zelvon
