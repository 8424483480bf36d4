// Evaluation of a barrier iterate: the products with the constraint matrix, primal, dual and
// bound residuals, infeasibility maxima, complementarity, objectives and the gap estimate, the
// regularization value, dual recentering and the switch to the homogeneous form.
#include <algorithm>
#include <cmath>

#include "barrier/baralloc.h"
#include "barrier/cones/barcone.h"
#include "barrier/ipm/ipm.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Tells whether cone member j has a lower bound that needs a row of its own. A head (the first
// index of its cone) counts only with lb > 0, so a head with lb 0 is skipped. For the other
// members a bound above -1e30 is finite and counts.
bool headtest(const barwork *w, int32_t j) {
  const int32_t cone = w->conemember[j];
  if (w->conestart[cone] == j) return w->lb[j] > 0;
  return w->lb[j] > -1e30;
}

double rate(const workctr *c) { return c != nullptr ? workrate(c) : 0.0; }

}  // namespace

// Row-wise product. v holds ncols structural values followed by nrows slacks, and the slack of a
// row that is not '=' enters with coefficient +1. The slack entry of an '=' row is not read.
void barmulax(const barwork *w, const double *v, double *r, workctr *counter) {
  for (int32_t i = 0; i < w->nrows; ++i) {
    double s = 0;
    for (int64_t p = w->arowbeg[i]; p < w->arowbeg[i + 1]; ++p)
      s += w->arowval[p] * v[w->acolind[p]];
    if (w->rowsense[i] != '=') s += v[w->ncols + i];
    r[i] = s;
  }
  if (counter != nullptr) workadd(counter, w->matvecwork * rate(counter));
}

// Column-wise transposed product over ncols + nrows entries. A nonzero unifcoef[j] stands for
// every coefficient of column j, so aval is not read there; 0 sends the column to the general
// loop.
void barmulaty(const barwork *w, const double *y, double *d, workctr *counter) {
  const int32_t n = w->ncols;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0;
    const double u = w->unifcoef != nullptr ? w->unifcoef[j] : 0.0;
    if (u != 0.0) {
      for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) s += y[w->arowind[q]];
      // The common coefficient is applied once to the sum: with u = 2 and y entries 1 and 3, s = 4
      // becomes 8.
      s *= u;
    } else {
      for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q)
        s += w->aval[q] * y[w->arowind[q]];
    }
    d[j] = s;
  }
  for (int32_t i = 0; i < w->nrows; ++i) d[n + i] = w->rowsense[i] != '=' ? y[i] : 0.0;
  if (counter != nullptr) workadd(counter, w->matvecwork * rate(counter));
}

// Gives the results of barmulax and barmulaty in one sweep over the columns, and so charges
// matvecwork twice. The outputs r and d must not overlap v or y, which are still being read while
// r and d are written.
void barresmatvec(const barwork *w, const double *v, const double *y, double *r, double *d,
                  workctr *counter) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  // Columns scatter into r, so it has to start at zero; d is assigned whole and needs no clearing.
  for (int32_t i = 0; i < m; ++i) r[i] = 0;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0;
    const double u = w->unifcoef != nullptr ? w->unifcoef[j] : 0.0;
    const double vj = v[j];
    if (u != 0.0) {
      const double vu = vj * u;
      for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) {
        r[w->arowind[q]] += vu;
        s += y[w->arowind[q]];
      }
      s *= u;
    } else {
      for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) {
        const int32_t i = w->arowind[q];
        r[i] += vj * w->aval[q];
        s += w->aval[q] * y[i];
      }
    }
    d[j] = s;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowsense[i] != '=') {
      r[i] += v[n + i];
      d[n + i] = y[i];
    } else {
      d[n + i] = 0.0;
    }
  }
  if (counter != nullptr) workadd(counter, 2.0 * w->matvecwork * rate(counter));
}

// Works on the raw iterate, in which the data terms are multiplied by tau; the fields ending in u
// hold raw values and their partners are divided by tau, which must not be zero. With cones == 0
// the cone scaling and the low-rank part stay as they are, which is how barhomogstart calls it.
void barstep(ZLVmodel *model, barwork *w, int cones, workctr *counter) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const double tau = w->tau;
  // rp and rd first receive the plain products and are then turned into residuals in place, so the
  // loops below read their old contents.
  barresmatvec(w, w->x, w->y, w->rp, w->rd, counter);
  double sumsys = 0, sumall = 0;
  for (int32_t i = 0; i < m; ++i) {
    w->rp[i] = w->rhs[i] * tau - w->rp[i];
    const double r2 = w->rp[i] * w->rp[i];
    // presu covers the first nsys rows only, pres0u all of them.
    if (i < w->nsys) sumsys += r2;
    sumall += r2;
  }
  w->presu = std::sqrt(sumsys);
  w->pres0u = std::sqrt(sumall);
  // Dual residual.
  for (int32_t j = 0; j < q; ++j) {
    // Cone members carry a second multiplier, conez, for their separate lower bound.
    w->rd[j] = w->obj[j] * tau + w->zu[j] - (w->rd[j] + w->zl[j] + w->conez[j]);
  }
  for (int32_t j = q; j < n; ++j) w->rd[j] = w->obj[j] * tau - (w->rd[j] + w->zl[j]) + w->zu[j];
  for (int32_t i = 0; i < m; ++i) w->rd[n + i] = -(w->zl[n + i] + w->rd[n + i]);
  // qdiag * x already scales with the raw x, so it takes no factor tau. It has to be added before
  // the norm is taken.
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < n; ++j) w->rd[j] += w->qdiag[j] * w->x[j];
  }
  double dsum = 0;
  for (int32_t j = 0; j < n + m; ++j) dsum += w->rd[j] * w->rd[j];
  w->dresu = std::sqrt(dsum);
  // Bound residuals.
  double usum = 0;
  // The maximum further down scans the whole clsup range, including columns without VF_UPPER, so
  // entries not computed here must be zero. The same holds for rlb.
  for (int32_t j = 0; j < n; ++j) w->rub[j] = 0;
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) {
      w->rub[j] = w->ub[j] * tau - (w->x[j] + w->xu[j]);
      usum += w->rub[j] * w->rub[j];
    }
  }
  w->pres1u = std::sqrt(usum);
  double lsum = 0;
  for (int32_t j = 0; j < q; ++j) w->rlb[j] = 0;
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (headtest(w, j)) {
      w->rlb[j] = w->x[j] - (w->lb[j] * tau + w->conex[j]);
      lsum += w->rlb[j] * w->rlb[j];
    }
  }
  w->pres2u = std::sqrt(lsum);
  double pmax = 0;
  for (int32_t i = 0; i < m; ++i) pmax = std::max(pmax, std::fabs(w->rp[i]));
  for (int32_t j = w->clsup; j < w->clsend; ++j) pmax = std::max(pmax, std::fabs(w->rub[j]));
  for (int32_t j = w->clsfree; j < w->clslo; ++j) pmax = std::max(pmax, std::fabs(w->rlb[j]));
  double dmax = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double r = w->rd[j];
    // For a column with a lower bound, a negative residual is measured with its multiplier taken
    // out, since only a reduced cost below zero is a violation. With r = -3 a multiplier of 2
    // leaves 1, while a multiplier of 5 leaves 0.
    if (j < q && headtest(w, j) && r < 0) {
      dmax = std::max(dmax, std::max(0.0, -(r + w->conez[j])));
    } else if (j >= q && (w->varflags[j] & VF_LOWER) && r < 0) {
      dmax = std::max(dmax, std::max(0.0, -(r + w->zl[j])));
    } else {
      dmax = std::max(dmax, std::fabs(r));
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    // An inequality slack has no cost, so its multiplier would be -y; a positive y is therefore a
    // dual violation of that size.
    if (w->rowsense[i] != '=') dmax = std::max(dmax, w->y[i]);
  }
  w->pres0 = w->pres0u / tau;
  w->pres = w->presu / tau;
  w->dres = w->dresu / tau;
  w->pres1 = w->pres1u / tau;
  w->pres2 = w->pres2u / tau;
  w->presmax = pmax / tau;
  w->dresmax = dmax / tau;
  // Remembered for the verdict on a primal ray: this iterate, divided by tau, is a primal point
  // within the feasibility targets of the stop test.
  const double r = std::sqrt(w->pres * w->pres + w->pres1 * w->pres1 + w->pres2 * w->pres2);
  if (tau > 0 && (w->ptarget > r || w->prtarget > w->presmax)) w->pfeasseen = 1;
  if (cones != 0 && w->ncones > 0) barconescaleupd(w);
  // Complementarity, summed in extended precision.
  const long double s1 = bardotld(q, w->conelam, w->conelam);
  const long double s2 =
      bardotext(w->clslo - w->clsfree, w->conex + w->clsfree, w->conez + w->clsfree);
  long double s3 = 0;
  for (int32_t j = q; j < n + m; ++j) {
    if (w->varflags[j] & VF_LOWER) {
      s3 += static_cast<long double>(w->x[j]) * static_cast<long double>(w->zl[j]);
    }
  }
  long double s4 = 0;
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) {
      s4 += static_cast<long double>(w->xu[j]) * static_cast<long double>(w->zu[j]);
    }
  }
  double total = static_cast<double>(s1);
  total = static_cast<double>(static_cast<long double>(total) + s2);
  total = static_cast<double>(static_cast<long double>(total) + s3);
  total = static_cast<double>(static_cast<long double>(total) + s4);
  // kappa * tau is one more complementarity product, for which barhomogstart raises npairs.
  // Without pairs the average is 0 rather than a division by zero.
  w->muu = w->npairs > 0 ? (w->kappa * tau + total) / static_cast<double>(w->npairs) : 0.0;
  // Primal and dual values both carry a factor tau, hence the square: muu = 0.04 at tau = 0.2
  // gives mu = 1.
  w->mu = w->muu / (tau * tau);
  // Objectives.
  double quad = 0;
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < n; ++j) quad += w->qdiag[j] * w->x[j] * w->x[j];
    // The raw x appears twice, so one division by tau brings the term to the same scale as obj *
    // x.
    quad = 0.5 * quad / tau;
  }
  w->pobju = w->objconst * tau + bardot(n, w->obj, w->x) + quad;
  w->pobj = w->pobju / (tau * w->objscale) + w->dataobjcon;
  double dual = w->objconst * tau + bardot(m, w->rhs, w->y);
  for (int32_t j = w->clsup; j < w->clsend; ++j) dual -= w->ub[j] * w->zu[j];
  for (int32_t j = w->clsfree; j < w->clslo; ++j) dual += w->lb[j] * w->conez[j];
  w->dobju = dual - quad;
  w->dobj = w->dobju / (tau * w->objscale) + w->dataobjcon;
  w->gapest = w->kappa - w->dobju + w->pobju;
  // A dual objective counts as a bound only when the dual violation is well inside the tolerance;
  // bestdobj never goes down here.
  if (w->dresmax < 0.1 * model->env->par[P_FeasibilityTol].d) {
    w->bestdobj = std::max(w->bestdobj, w->dobj);
  }
  // Regularization.
  if (w->iter != 0 && w->npairs != 0 && w->regref != 0) {
    // The value follows muu but stays within 1e-12 and 1e-6. With regref = 1, muu = 2e-6 gives
    // 1e-7, while muu = 1 gives 0.05 and is cut to 1e-6.
    const double r = 0.05 * w->muu / w->regref;
    w->regval = r <= 1e-12 ? 1e-12 : std::min(r, 1e-6);
  } else {
    w->regval = 1e-6;
  }
  // Recenters when the last recorded step cut histmu by less than one percent. It changes zl, zu
  // and rd in place, so it comes before the diagonal and the Newton right-hand side are built.
  if (w->iter >= 11 && w->histmu[w->iter - 1] > 0.99 * w->histmu[w->iter - 2]) barrecenter(w);
  bardiagonal(w, counter);
  if (cones != 0 && w->ncones > 0) barconelowrank(model, w);
  if (counter != nullptr) {
    workadd(counter, (17.0 * n + 6.0 * m + 4.0 * (w->clsend - w->clsup)) * rate(counter));
  }
  barnewtonrhs(model, w, 0, counter, 0.0);
}

// Returns 0 both when it switches and when it declines; the only error it returns is out of
// memory. It declines in the first iterations as long as mu and the residuals are no worse than
// their best and muu is at least 10.
int barhomogstart(ZLVmodel *model, barwork *w, workctr *counter) {
  const bool acts = w->iter > 2 || w->mu > 10 * w->bestmu || w->pres > w->bestpres || w->muu < 10 ||
                    w->dres > w->bestdres;
  if (!acts) return 0;
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  ZLVenv *env = model->env;
  // The second direction's buffers are allocated once and kept for later calls.
  if (w->dx2 == nullptr && m + n > 0) {
    w->dx2 = barcalloc<double>(env, int64_t{m} + n);
    w->dy2 = barcalloc<double>(env, int64_t{m} + n + w->ncones);
    if (w->dx2 == nullptr || w->dy2 == nullptr) {
      barfree(env, w->dx2);
      barfree(env, w->dy2);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  w->tau = 1.0;
  // k collects the linear primal objective minus the dual one, bound terms included. It is raised
  // to at least 1 and then averaged geometrically with muu: k = 4 and muu = 9 give kappa = 6.
  double k = bardot(n, w->x, w->obj) - bardot(m, w->y, w->rhs);
  for (int32_t j = w->clsup; j < w->clsend; ++j) k += w->zu[j] * w->ub[j];
  for (int32_t j = w->clsfree; j < w->clslo; ++j) k -= w->conez[j] * w->lb[j];
  k = std::max(k, 1.0);
  if (w->muu > 0) k = std::sqrt(k * w->muu);
  w->kappa = k;
  // Counts the pair of tau and kappa. It must happen before barstep, which divides by npairs, and
  // once per switch.
  w->npairs += 1;
  swresume(&w->timers[BT_RESIDUAL], counter != nullptr ? &counter->work : &w->workfcst);
  barstep(model, w, 0, counter);
  swstopat(&w->timers[BT_RESIDUAL], counter != nullptr ? &counter->work : &w->workfcst);
  return 0;
}

// Moves each bound multiplier towards mu / x and takes the change out of the dual residual, so
// their sum stays the same. It needs muu and rd from barstep and nonzero x and xu at flagged
// bounds. Models with cone variables are left alone.
void barrecenter(barwork *w) {
  if (w->nconevars > 0) return;
  const double mu = w->muu;
  auto lower = [&](int32_t j) {
    const double o = mu / w->x[j] - w->zl[j];
    const double r = w->rd[j];
    // The move never passes the target and never pushes the residual through zero. With mu = 1, x
    // = 0.5 and zl = 0.5 the offset is 1.5; a residual of 0.4 limits t to 0.4 and drops to 0. A
    // residual of the opposite sign leaves a negligible 1e-20.
    const double t = o > 0 ? std::min(o, std::max(1e-20, r)) : std::max(o, std::min(-1e-20, r));
    w->zl[j] += t;
    w->rd[j] -= t;
  };
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->varflags[j] & VF_LOWER) lower(j);
    if (w->varflags[j] & VF_UPPER) {
      const double o = mu / w->xu[j] - w->zu[j];
      const double r = w->rd[j];
      // zu enters the residual with a plus sign, so the signs are mirrored. For a column with both
      // bounds, rd already includes the change made by lower(j).
      const double t = o > 0 ? std::min(o, std::max(1e-20, -r)) : std::max(o, std::min(-1e-20, -r));
      w->zu[j] += t;
      w->rd[j] += t;
    }
  }
  for (int32_t i = 0; i < w->nsys; ++i) {
    if (w->varflags[w->ncols + i] == VF_LOWER) lower(w->ncols + i);
  }
}

}  // namespace zelvon
