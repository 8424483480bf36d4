// Bound uncrush: intervals of the presolved columns mapped back through the records, each
// record giving an interval that encloses every value its primal replay can produce. An end at
// or beyond +-1e30 is infinite and stays exactly +-1e30 through every sum it enters.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "nonlinear/genconstr/gcprebounds.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prerec.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Intervals travel back in two arrays indexed by working column, changed in place. prereplaybnd
// seeds them from the presolved bounds through the column map, then walks the record list newest
// first, so a record reads the intervals that the records replayed before it left behind. Sums of
// terms go through isum, and the longer cases have helpers of their own. preuncrushbnd is the
// entry point and decides whether the replay may write straight into the caller's vectors.
constexpr double HALFTOL = 9.999999999999999e-05;

// A running interval sum with infinite ends absorbing.
struct isum {
  double lo = 0.0;
  double hi = 0.0;
  bool loinf = false;
  bool hiinf = false;

  // Once an infinite end has been added the flag sticks and later finite terms are ignored. Plain
  // addition would turn -1e30 plus 5e29 into -5e29, which would pass for a finite bound.
  void addlo(double v) {
    if (v <= -PRE_INF) {
      loinf = true;
    } else if (!loinf) {
      lo += v;
    }
  }
  void addhi(double v) {
    if (v >= PRE_INF) {
      hiinf = true;
    } else if (!hiinf) {
      hi += v;
    }
  }
  // a * x with x in [l, u].
  void term(double a, double l, double u) {
    // A zero coefficient must leave before the infinity tests, otherwise 0 times an unbounded
    // column would make the sum infinite.
    if (a == 0.0) return;
    if (a > 0) {
      addlo(l <= -PRE_INF ? -PRE_INF : a * l);
      addhi(u >= PRE_INF ? PRE_INF : a * u);
    } else {
      // A negative coefficient swaps the ends: -2 * x with x in [1, 3] adds -6 to the low end and
      // -2 to the high end.
      addlo(u >= PRE_INF ? -PRE_INF : -u * std::fabs(a));
      addhi(l <= -PRE_INF ? PRE_INF : -l * std::fabs(a));
    }
  }
  // The flag takes precedence over the finite sum; a finite sum that has grown past the infinite
  // value is cut back to it.
  double low(double c) const { return loinf ? -PRE_INF : std::max(lo + c, -PRE_INF); }
  double high(double c) const { return hiinf ? PRE_INF : std::min(hi + c, PRE_INF); }
};

double clampend(double v) { return std::max(-PRE_INF, std::min(PRE_INF, v)); }

// Each column gives up the part it shares with the other when both are positive. All four old ends
// are copied first, because both new intervals must come from the old ones.
void kind17(const prek17 *p, double *lb, double *ub) {
  const double la = lb[p->a];
  const double ua = ub[p->a];
  const double lbb = lb[p->b];
  const double ubb = ub[p->b];
  // Builds the hull of up to three cases, starting from an empty interval. With this one in [2, 5]
  // and the other in [1, 3] only the last case applies: low max(0, 2 - 3) = 0, high 5 - 1 = 4.
  auto enclose = [](double l1, double u1, double l2, double u2, double *lo, double *hi) {
    double l = PRE_INF;
    double h = -PRE_INF;
    auto take = [&](double a, double b) {
      l = std::min(l, a);
      h = std::max(h, b);
    };
    if (l2 <= 0) take(l1, u1);                   // the other one at or below 0: unchanged
    if (l1 <= 0) take(l1, std::min(u1, 0.0));    // this one at or below 0: unchanged
    if (u1 > 0 && u2 > 0) {                      // both positive: the common part removed
      const double p1 = std::max(l1, 0.0);
      const double p2 = std::max(l2, 0.0);
      take(std::max(0.0, u2 >= PRE_INF ? 0.0 : p1 - u2), u1 >= PRE_INF ? PRE_INF : std::max(0.0, u1 - p2));
    }
    *lo = l;
    *hi = h;
  };
  double nla = 0.0;
  double nua = 0.0;
  double nlb = 0.0;
  double nub = 0.0;
  enclose(la, ua, lbb, ubb, &nla, &nua);
  enclose(lbb, ubb, la, ua, &nlb, &nub);
  lb[p->a] = nla;
  ub[p->a] = nua;
  lb[p->b] = nlb;
  ub[p->b] = nub;
}

// Minimum (function 0) or maximum (function 1) over rows, from the constant.
void rowsfunc(const prek03 *p, const double *lb, const double *ub, double *lo, double *hi) {
  // Minimum and maximum are monotone in each argument, so the two ends can be carried separately.
  // From start 0, a row interval of [-2, 5] gives [0, 5] for the maximum and [-2, 0] for the
  // minimum.
  const bool maximum = prefunc(p->type) == 1;
  double l = p->start;
  double h = p->start;
  for (int32_t r = 0; r < p->n; ++r) {
    isum s;
    for (int32_t q = p->rowbeg[r]; q < p->rowbeg[r + 1]; ++q) {
      s.term(p->coefs[q], lb[p->cols[q]], ub[p->cols[q]]);
    }
    const double lr = s.low(p->rconst[r]);
    const double hr = s.high(p->rconst[r]);
    if (maximum) {
      l = std::max(l, lr);
      h = std::max(h, hr);
    } else {
      l = std::min(l, lr);
      h = std::min(h, hr);
    }
  }
  *lo = clampend(l);
  *hi = clampend(h);
}

// Weighted norms of the record's operands (one row entry each): functions 2 (count of
// non-zero operands), 3 (1-norm), 4 (2-norm) and 5 (infinity norm).
void normfunc(ZLVenv *env, const prek03 *p, const double *lb, const double *ub, double *lo,
              double *hi) {
  const int32_t n = p->rowbeg[p->n];
  switch (prefunc(p->type)) {
    case 2:
      gcnorm0bounds(env, lb, ub, n, p->cols, p->coefs, lo, hi);
      break;
    case 3:
      gcnorm1bounds(lb, ub, n, p->cols, p->coefs, lo, hi);
      break;
    case 4:
      gcnorm2bounds(lb, ub, n, p->cols, p->coefs, lo, hi);
      break;
    default:
      gcnorminfbounds(lb, ub, n, p->cols, lo, hi);
      break;
  }
  *lo = clampend(*lo);
  *hi = clampend(*hi);
}

// Starts from the bounds stored in the record and tightens them with each row solved for the
// column. For 2x + y <= 10 with y in [1, 4], s is in [-4, -1] and x is at most (10 - 1) / 2 = 4.5;
// as an equality it also gives x >= (10 - 4) / 2 = 3.
void kind24(const prek24 *p, double *lb, double *ub, double intfeastol) {
  double lo = p->lb;
  double hi = p->ub;
  for (int32_t r = 0; r < p->n; ++r) {
    isum s;
    double a = 0.0;
    for (int32_t q = p->rowbeg[r]; q < p->rowbeg[r + 1]; ++q) {
      if (p->cols[q] == p->col) {
        a = p->coefs[q];
      } else {
        s.term(-p->coefs[q], lb[p->cols[q]], ub[p->cols[q]]);
      }
    }
    // A row without the column says nothing about it, and the divisions below need a nonzero a.
    if (a == 0.0) continue;
    const double sl = s.low(0.0);
    const double su = s.high(0.0);
    const double rr = p->rhs[r];
    // (r + s) / a with s in [sl, su]; an infinite end stays infinite.
    const double aa = su >= PRE_INF ? (a > 0 ? PRE_INF : -PRE_INF) : (rr + su) / a;
    const double bb = sl <= -PRE_INF ? (a > 0 ? -PRE_INF : PRE_INF) : (rr + sl) / a;
    // Every sense other than '=' is handled as <=, which bounds the column on one side only: above
    // for positive a, below for negative a.
    const bool eq = p->senses[r] == '=';
    if (a >= 0) {
      hi = std::min(hi, aa);
      if (eq) lo = std::max(lo, bb);
    } else {
      lo = std::max(lo, aa);
      if (eq) hi = std::min(hi, bb);
    }
  }
  // Ends crossed by no more than HALFTOL collapse to one point: 1.00004 and 1 become 1.00002. When
  // 0 lies strictly between the crossed ends, 0 is taken instead of the middle.
  auto continuous = [&](double l, double h) {
    if (l <= h || l > h + HALFTOL) {
      lb[p->col] = l;
      ub[p->col] = h;
    } else {
      const double v = l > 0 && 0 > h ? 0.0 : (l + h) / 2;
      lb[p->col] = ub[p->col] = v;
    }
  };
  if (p->type == 'C') {
    continuous(lo, hi);
    return;
  }
  // The tolerance is added before rounding down, so an end just short of an integer, within
  // intfeastol, still reaches it. An infinite end is not rounded.
  if (hi < PRE_INF) hi = std::max(std::floor(hi + intfeastol), lo);
  if (lo <= -PRE_INF) {
    continuous(lo, hi);
    return;
  }
  lo = std::ceil(lo - intfeastol);
  if (lo < hi) {
    lb[p->col] = lo;
    ub[p->col] = hi;
  } else {
    lb[p->col] = ub[p->col] = hi;
  }
}

}  // namespace

void prereplaybnd(ZLVenv *env, const pretrans *t, const double *plb, const double *pub,
                  double *lb, double *ub) {
  const double intfeastol = env->par[P_IntFeasTol].d;
  for (int32_t j = 0; j < t->workcols; ++j) {
    const int32_t m = t->colmap[j];
    // Removed columns start free, so one that no record sets keeps an infinite interval. plb and
    // pub are read for mapped columns only.
    lb[j] = m >= 0 ? plb[m] : -PRE_INF;
    ub[j] = m >= 0 ? pub[m] : PRE_INF;
  }
  for (const prerec *r = t->records; r != nullptr; r = r->next) {
    switch (r->kind) {
      case 1: {
        const auto *p = static_cast<const prek01 *>(r->payload);
        lb[p->col] = ub[p->col] = p->value;
        break;
      }
      case 2: {
        const auto *p = static_cast<const prek02 *>(r->payload);
        isum s;
        for (int32_t k = 0; k < p->n; ++k) s.term(p->coefs[k], lb[p->cols[k]], ub[p->cols[k]]);
        lb[p->col] = s.low(p->c);
        ub[p->col] = s.high(p->c);
        break;
      }
      case 9: {
        const auto *p = static_cast<const prek09 *>(r->payload);
        isum s;
        s.term(p->scale, lb[p->col], ub[p->col]);
        // The column is both input and output, so the sum is finished before either end is
        // overwritten. Scale -1 and shift 5 turn [1, 3] into [2, 4].
        lb[p->col] = s.low(p->shift);
        ub[p->col] = s.high(p->shift);
        break;
      }
      case 10: {
        const auto *p = static_cast<const prek10 *>(r->payload);
        isum s;
        s.term(p->a, lb[p->j], ub[p->j]);
        s.term(p->b, lb[p->k], ub[p->k]);
        // Only column j is rewritten; k contributes its interval and keeps it.
        lb[p->j] = s.low(p->c);
        ub[p->j] = s.high(p->c);
        break;
      }
      case 16: {
        const auto *p = static_cast<const prek16 *>(r->payload);
        isum s;
        for (int32_t k = 0; k < p->nl; ++k) s.term(p->lcoefs[k], lb[p->lcols[k]], ub[p->lcols[k]]);
        for (int32_t k = 0; k < p->nq; ++k) {
          const int32_t a = p->qa[k];
          const int32_t b = p->qb[k];
          const double q = p->qcoefs[k];
          const double lo = a == b ? sqtermbound(a, lb, ub, q, PRE_INF)
                                   : bilintermbound(a, b, lb, ub, q, PRE_INF);
          // The upper end is the negated lower bound of the negated term. For x * x with x in [1,
          // 3], the bound of -x * x is -9, so the high end gains 9.
          const double hineg = a == b ? sqtermbound(a, lb, ub, -q, PRE_INF)
                                      : bilintermbound(a, b, lb, ub, -q, PRE_INF);
          s.addlo(lo <= -1e100 ? -PRE_INF : lo);
          s.addhi(hineg <= -1e100 ? PRE_INF : -hineg);
        }
        lb[p->col] = s.low(p->constant);
        ub[p->col] = s.high(p->constant);
        break;
      }
      case 17:
        kind17(static_cast<const prek17 *>(r->payload), lb, ub);
        break;
      case 4: {
        const auto *p = static_cast<const prek04 *>(r->payload);
        // Both columns get the bounds stored in the record, whatever interval the kept column had
        // until now.
        lb[p->keep] = p->lbk;
        ub[p->keep] = p->ubk;
        lb[p->rem] = p->lbj;
        ub[p->rem] = p->ubj;
        break;
      }
      case 20: {
        const auto *p = static_cast<const prek20 *>(r->payload);
        for (int32_t k = 0; k < p->ns; ++k) {
          // The columns concerned sit behind the first nf entries of cols, while lo and hi are
          // indexed from 0. Negative entries are skipped.
          const int32_t j = p->cols[p->nf + k];
          if (j < 0) continue;
          lb[j] = p->lo[k];
          ub[j] = p->hi[k];
        }
        break;
      }
      case 3:
      case 18: {
        // This test must come before the cast below: such records carry a different payload, and
        // their column is simply left free.
        if (prerec18nl(r)) {
          const auto *p = static_cast<const prek18nl *>(r->payload);
          lb[p->col] = -PRE_INF;
          ub[p->col] = PRE_INF;
          break;
        }
        const auto *p = static_cast<const prek03 *>(r->payload);
        const int32_t f = prefunc(p->type);
        double lo = -PRE_INF;
        double hi = PRE_INF;
        // Function codes above 5 have no interval rule here and keep the infinite ends.
        if (f <= 1) {
          rowsfunc(p, lb, ub, &lo, &hi);
        } else if (f <= 5) {
          normfunc(env, p, lb, ub, &lo, &hi);
        }
        // Kind 3 rounds both ends the same way, up for a maximum and down otherwise: a maximum in
        // [1.2, 3.4] becomes [2, 4]. Infinite ends survive, since doubles of that size are already
        // integers.
        if (r->kind == 3) {
          lo = f == 1 ? std::ceil(lo) : std::floor(lo);
          hi = f == 1 ? std::ceil(hi) : std::floor(hi);
        }
        lb[p->col] = lo;
        ub[p->col] = hi;
        break;
      }
      case 24:
        kind24(static_cast<const prek24 *>(r->payload), lb, ub, intfeastol);
        break;
      case 25: {
        const auto *p = static_cast<const prek25 *>(r->payload);
        // Only the first column of the record is set; the others keep their intervals.
        lb[p->cols[0]] = 0.0;
        ub[p->cols[0]] = 1.0;
        break;
      }
      default:
        break;
    }
  }
}

int preuncrushbnd(ZLVenv *env, const pretrans *t, const double *plb, const double *pub,
                  double *lb, double *ub, int32_t nout) {
  // The replay writes all workcols entries, so it may use the caller's vectors only when they are
  // long enough; entries beyond workcols stay untouched.
  if (nout >= t->workcols) {
    prereplaybnd(env, t, plb, pub, lb, ub);
    return 0;
  }
  prebuf<double> l(env, t->workcols);
  prebuf<double> u(env, t->workcols);
  // Returning here leaves lb and ub unwritten.
  if (!l.ok() || !u.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  prereplaybnd(env, t, plb, pub, l.get(), u.get());
  // A negative nout copies nothing.
  std::copy(l.get(), l.get() + std::max(nout, 0), lb);
  std::copy(u.get(), u.get() + std::max(nout, 0), ub);
  return 0;
}

}  // namespace zelvon
