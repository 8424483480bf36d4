// One PDHG iteration in reflected Halpern form (primal step, dual step, fixed-point residual,
// mixing with the anchor), the residuals and objectives of the PDHG output, the termination
// test, and the values a callback can query. Every routine runs on all threads of the run; thread
// 0 alone stores scalars and charges work.
#include <algorithm>
#include <cmath>

#include "barrier/barcbinfo.h"
#include "barrier/pdhg/pdhgwork.h"
#include "env/params/partable.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A bound counts as absent from 1e30 on, the value itself included: the tests for a finite bound
// are strict, those for a missing one are not.
constexpr double INF = 1e30;

// Only thread 0 books work, from the size of its own range, so the count stands for one thread's
// share and not for the sum over the threads.
void charge(pdhgthread *th, double amount) {
  if (th->index == 0 && th->workcnt != nullptr) {
    workadd(th->workcnt, amount * workrate(th->workcnt));
  }
}

// The primal step; with mix set (an iteration that takes no fixed-point residual) the Halpern
// mix of x follows each entry at once: nothing later in the iteration reads x, and every entry
// gets the same operations as in the separate pass.
void primalstep(pdhgthread *th, int evaluate, bool mix) {
  pdhgwork *w = th->work;
  const mdldata *d = th->model->data;
  // The product splits columns by its own measured ranges, not by colfirst, so another thread may
  // have computed the aty entries used below; the barrier that closes the product makes them all
  // ready.
  pdhgmattvec(w->partition, th, w->y, w->aty, th->workcnt);
  const double tau = w->stepctl->tau;
  const double inv = 1.0 / tau;
  const double *c = d->obj;
  const int32_t a = th->colfirst, b = th->colfirst + th->colcount;
  double *__restrict x = w->x;
  double *__restrict xrefl = w->xrefl;
  const double *__restrict aty = w->aty;
  const double *__restrict lb = w->lb;
  const double *__restrict ub = w->ub;
  if (mix) {
    const double wa = w->stepctl->hwanchor, wc = w->stepctl->hwcur;
    const double *__restrict anchor = w->xanchor;
    for (int32_t j = a; j < b; ++j) {
      const double v = x[j] + tau * (aty[j] - c[j]);
      const double xh = std::min(std::max(v, lb[j]), ub[j]);
      // The reflection needs the old x[j], so it is taken before the mix overwrites that entry.
      const double r = 2 * xh - x[j];
      xrefl[j] = r;
      x[j] = wa * anchor[j] + wc * r;
    }
  } else {
    for (int32_t j = a; j < b; ++j) {
      // A gradient step clamped to the bounds, then reflected. With x = 1, tau = 0.5, aty - c = -4
      // and lb = 0: v = -1, xh = 0 and xrefl = 2 * 0 - 1 = -1.
      const double v = x[j] + tau * (aty[j] - c[j]);
      const double xh = std::min(std::max(v, lb[j]), ub[j]);
      xrefl[j] = 2 * xh - x[j];
      if (evaluate != 0) {
        w->xout[j] = xh;
        // What the clamp added, divided by tau, is the multiplier of the bound: positive at a
        // lower bound, negative at an upper one, zero in between. In the numbers above it is 2 *
        // (0 + 1) = 2.
        w->lambda[j] = inv * (xh - v);
      }
    }
  }
  charge(th, 6.0 * th->colcount);
  barrierwait(th->barrier);
}

// The dual step; with mix set the Halpern mix of y follows each entry (see primalstep).
void dualstep(pdhgthread *th, bool mix) {
  pdhgwork *w = th->work;
  const mdldata *d = th->model->data;
  // The dual step multiplies the reflected point, not x, which in the fused form already holds the
  // next iterate.
  pdhgmatvec(w->partition, th, w->xrefl, w->ax, th->workcnt);
  const double sigma = w->stepctl->sigma;
  const int32_t a = th->rowfirst, b = th->rowfirst + th->rowcount;
  double *__restrict y = w->y;
  double *__restrict yout = w->yout;
  double *__restrict yrefl = w->yrefl;
  const double *__restrict ax = w->ax;
  const double *__restrict rhs = d->rhs;
  const char *__restrict sense = d->sense;
  if (mix) {
    const double wa = w->stepctl->hwanchor, wc = w->stepctl->hwcur;
    const double *__restrict anchor = w->yanchor;
    for (int32_t i = a; i < b; ++i) {
      const double v = y[i] - sigma * ax[i] + sigma * rhs[i];
      // The multiplier of an equality row is free; that of any other row, read as ax <= rhs, is
      // kept at zero or below.
      const double yh = sense[i] == '=' ? v : std::min(v, 0.0);
      yout[i] = yh;
      const double r = 2 * yh - y[i];
      yrefl[i] = r;
      y[i] = wa * anchor[i] + wc * r;
    }
  } else {
    for (int32_t i = a; i < b; ++i) {
      const double v = y[i] - sigma * ax[i] + sigma * rhs[i];
      const double yh = sense[i] == '=' ? v : std::min(v, 0.0);
      yout[i] = yh;
      yrefl[i] = 2 * yh - y[i];
    }
  }
  charge(th, 6.0 * th->rowcount);
  barrierwait(th->barrier);
}

// Measures how far the step moved the iterate, in a norm weighted by omega and eta. It must run
// before halpernmix, which overwrites the x and y compared here, and it leaves A'dy in w->aty in
// place of A'y.
void fpresidual(pdhgthread *th, int restarted) {
  pdhgwork *w = th->work;
  const mdldata *d = th->model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  double *dx = w->scratch, *dy = w->scratch + n;
  for (int32_t j = th->colfirst; j < th->colfirst + th->colcount; ++j)
    dx[j] = w->x[j] - w->xrefl[j];
  for (int32_t i = th->rowfirst; i < th->rowfirst + th->rowcount; ++i)
    dy[i] = w->y[i] - w->yrefl[i];
  pdhgmattvec(w->partition, th, dy, w->aty, th->workcnt);
  // pdhgdot cuts the vectors into even slices that need not match colfirst or rowfirst. That works
  // because the barriers inside pdhgmattvec let no thread get here before dx and dy are complete.
  const double P = pdhgdot(th, n, dx, dx);
  const double D = pdhgdot(th, m, dy, dy);
  const double C = pdhgdot(th, n, dx, w->aty);
  if (th->index == 0) {
    const double om = w->omega;
    const double v = om * P + 2 * w->eta * C + D / om;
    // The cross term can carry a negative sign, so a sum below zero is taken as 0 instead of
    // giving the square root a negative argument.
    w->fpres = v >= 0 ? std::sqrt(v) : 0.0;
    if (restarted != 0) w->fpresstart = w->fpres;
  }
  barrierwait(th->barrier);
}

// The separate mixing pass: each iterate becomes a weighted mean of its anchor and the reflected
// point, over this thread's ranges only.
void halpernmix(pdhgthread *th) {
  pdhgwork *w = th->work;
  const double wa = w->stepctl->hwanchor, wc = w->stepctl->hwcur;
  for (int32_t j = th->colfirst; j < th->colfirst + th->colcount; ++j) {
    w->x[j] = wa * w->xanchor[j] + wc * w->xrefl[j];
  }
  for (int32_t i = th->rowfirst; i < th->rowfirst + th->rowcount; ++i) {
    w->y[i] = wa * w->yanchor[i] + wc * w->yrefl[i];
  }
  charge(th, 3.0 * (th->rowcount + th->colcount));
  barrierwait(th->barrier);
}

}  // namespace

// Sets the weights for the next mix; they add up to 1, and the anchor's part shrinks as steps
// follow a reset. Count 0 gives 1/2 and 1/2, count 1 gives 2/3 for the current point and 1/3 for
// the anchor, count 2 gives 3/4 and 1/4.
void pdhghalpernset(pdhgwork *w, int reset) {
  pdhgstepctl *s = w->stepctl;
  s->hcount = reset != 0 ? 0 : s->hcount + 1;
  const double k = static_cast<double>(s->hcount);
  s->hwcur = (k + 1) / (k + 2);
  s->hwanchor = 1 - s->hwcur;
}

void pdhgstep(pdhgthread *th, int evaluate, int restarted) {
  // Most iterations take no fixed-point residual: their mix runs inside the two steps, one pass
  // and one barrier fewer, with the same values and the same work charges in the same order.
  const bool fused = evaluate == 0 && restarted == 0;
  primalstep(th, evaluate, fused);
  dualstep(th, fused);
  if (fused) {
    charge(th, 3.0 * (th->rowcount + th->colcount));
  } else {
    fpresidual(th, restarted);
    halpernmix(th);
  }
  // No barrier follows these stores. The next step reads the weights only after its first product,
  // whose barriers order the two; other readers of these scalars need a barrier first.
  if (th->index == 0) {
    pdhgwork *w = th->work;
    pdhghalpernset(w, 0);
    ++w->iters;
    ++w->pdhgiters;
  }
}

// Works on xout, yout and, unless exact is set, lambda. A step stores xout and lambda only when
// its evaluate is nonzero, so such a step has to come before. The reductions share slots, so all
// threads must make these calls in the same order, even with an empty range.
void pdhgresiduals(pdhgthread *th, int exact) {
  pdhgwork *w = th->work;
  const mdldata *d = th->model->data;
  const int32_t n = d->numvars;
  pdhgmatvec(w->partition, th, w->xout, w->ax, th->workcnt);
  pdhgmattvec(w->partition, th, w->yout, w->aty, th->workcnt);
  const double *c = d->obj, *b = d->rhs;
  const int32_t ca = th->colfirst, cb = th->colfirst + th->colcount;
  const int32_t ra = th->rowfirst, rb = th->rowfirst + th->rowcount;
  // Complementarity in the internal units.
  double cs = 0;
  for (int32_t j = ca; j < cb; ++j) {
    const double r = c[j] - w->aty[j];
    if (w->lb[j] > -INF && r > 1e-10) {
      // Distance to the bound times reduced cost, so a point within its bounds adds no negative
      // term: xout = 2, lb = 0 and r = 3 add 6.
      cs += (w->xout[j] - w->lb[j]) * r;
    } else if (w->ub[j] < INF && r < -1e-10) {
      cs += (w->xout[j] - w->ub[j]) * r;
    }
  }
  for (int32_t i = ra; i < rb; ++i) {
    if (d->sense[i] == '=') continue;
    const double s = b[i] - w->ax[i];
    // yout is at most zero on these rows, so subtracting makes the term nonnegative: slack 2 with
    // yout = -3 adds 6.
    if (s > 1e-10) cs -= s * w->yout[i];
  }
  const double csum = pdhgthreadsum(th, cs);
  // Primal violations.
  double pmax = 0, psq = 0;
  for (int32_t i = ra; i < rb; ++i) {
    const double p = (b[i] - w->ax[i]) * w->rowunscale[i];
    // An inequality is violated only when ax exceeds b. With b = 4, ax = 5 and rowunscale 2, p =
    // -2 and the violation is 2; with ax = 3 it is 0.
    const double v = d->sense[i] == '=' ? std::fabs(p) : std::max(0.0, -p);
    pmax = std::max(pmax, v);
    psq += v * v;
  }
  const double presinf = pdhgthreadmax(th, pmax);
  const double pres2 = std::sqrt(pdhgthreadsum(th, psq));
  const double cx = pdhgdot(th, n, c, w->xout);
  // Dual violations and the dual objective.
  double dmax = 0, dsq = 0, dsum = 0;
  for (int32_t i = ra; i < rb; ++i) dsum += b[i] * w->yout[i];
  for (int32_t j = ca; j < cb; ++j) {
    const double l = w->lb[j], u = w->ub[j];
    double v;
    // The exact form takes the reduced cost itself as bound multiplier, and only a sign that no
    // finite bound can carry is a violation. A column with both bounds finite therefore has none.
    if (exact != 0) {
      const double r = c[j] - w->aty[j];
      const double dj = r * w->colunscale[j];
      if (l <= -INF && u >= INF) {
        v = std::fabs(dj);
      } else if (u >= INF) {
        v = std::max(0.0, -dj);
      } else if (l <= -INF) {
        v = std::max(0.0, dj);
      } else {
        v = 0.0;
      }
      // The objective takes r and not the unscaled dj, since b, yout and the bounds are in
      // internal units too. With u = 3 and r = -2 the term is -6.
      if (r > 0 && l > -INF) {
        dsum += l * r;
      } else if (r < 0 && u < INF) {
        dsum += u * r;
      }
    } else {
      const double lam = w->lambda[j];
      // lambda comes from the y before the dual step and aty from yout after it, so this
      // difference fades only as the iterates settle.
      v = std::fabs((c[j] - w->aty[j] - lam) * w->colunscale[j]);
      if (lam > 0 && l > -INF) {
        dsum += l * lam;
      } else if (lam < 0 && u < INF) {
        dsum += u * lam;
      }
    }
    dmax = std::max(dmax, v);
    dsq += v * v;
  }
  const double dresinf = pdhgthreadmax(th, dmax);
  const double dres2 = std::sqrt(pdhgthreadsum(th, dsq));
  const double dual = pdhgthreadsum(th, dsum);
  if (th->index == 0) {
    const double scale = d->objscale != 0.0 ? d->objscale : 1.0;
    w->pobj = cx / scale + d->objcon;
    w->dobj = dual / scale + d->objcon;
    w->compl_ = std::max(0.0, csum / std::max(w->nbounded, 1));
    w->presinf = std::max(presinf, 0.0);
    w->pres2 = std::max(pres2, 0.0);
    w->dresinf = std::fabs(dresinf);
    w->dres2 = std::fabs(dres2);
    w->prel = w->pres2 / (w->bnorm + 1);
    w->drel = w->dres2 / (w->cnorm + 1);
    // The 1 in the divisor keeps the gap defined when both objectives are zero. Objectives 101 and
    // 99 give 2 / 201, about 0.00995.
    w->gaprel = std::fabs(w->pobj - w->dobj) / (std::fabs(w->pobj) + 1 + std::fabs(w->dobj));
    charge(th, 14.0 * th->rowcount + 8.0 * th->colcount);
  }
  barrierwait(th->barrier);
}

// Returns ZLV_LOADED while the run should go on. Optimality is tested ahead of the limits, so a
// point that meets the tolerances at the last allowed iteration is still optimal. The factor f
// loosens or tightens all tolerances together.
int pdhgstatus(ZLVmodel *model, const pdhgwork *w, workctr *counter, double f) {
  if (model->status != ZLV_LOADED) return model->status;
  const parslot *par = model->env->par;
  const double abstol = par[P_PDHGAbsTol].d, reltol = par[P_PDHGRelTol].d;
  const double convtol = par[P_PDHGConvTol].d;
  // The comparisons are strict, so a zero tolerance is never met, not even by a zero residual.
  if (abstol * f > w->presinf && abstol * f > w->dresinf && convtol * f > w->gaprel) {
    return ZLV_OPTIMAL;
  }
  if (reltol > 0 && reltol * f > w->prel && reltol * f > w->drel && convtol * f > w->gaprel) {
    return ZLV_OPTIMAL;
  }
  if (static_cast<double>(w->iters) >= par[P_PDHGIterLimit].d) return ZLV_ITERATION_LIMIT;
  if (counter != nullptr) {
    const int s = limitcheck(model->env, counter);
    if (s != 0) return s;
  }
  if (std::fabs(w->pobj) > 1e100 || std::fabs(w->dobj) > 1e100 || w->compl_ > 1e100) {
    return ZLV_NUMERIC;
  }
  return ZLV_LOADED;
}

// Counts the places that can add a complementarity term: a column once even with two finite
// bounds, a free column not at all, and each row that is not an equality.
int32_t pdhgcountbounded(ZLVmodel *model, const pdhgwork *w) {
  const mdldata *d = model->data;
  int32_t count = 0;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (w->lb[j] > -INF || w->ub[j] < INF) ++count;
  }
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    if (d->sense[i] != '=') ++count;
  }
  return count;
}

// Every value is written as a double, the iteration count included. Only the two objectives take
// the sign repsign, and an unknown code leaves the output untouched.
int pdhgcbget(const pdhgwork *w, int what, void *out) {
  auto *v = static_cast<double *>(out);
  switch (what) {
    case 10001:
      *v = static_cast<double>(w->iters);
      return 0;
    case 10002:
      *v = w->pobj * w->repsign;
      return 0;
    case 10003:
      *v = w->dobj * w->repsign;
      return 0;
    case 10004:
      *v = w->pres2;
      return 0;
    case 10005:
      *v = w->dres2;
      return 0;
    case 10006:
      *v = w->compl_;
      return 0;
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

// data must point to the pdhgwork of a run, as the cast cannot check it; null is answered with the
// callback error.
int pdhgcbinfo(const void *data, int what, void *result) {
  if (data == nullptr) return ZLV_ERROR_CALLBACK;
  return pdhgcbget(static_cast<const pdhgwork *>(data), what, result);
}

}  // namespace zelvon
