// The barrier diagonal of the current iterate and the Newton right-hand sides of the predictor
// and the correctors (Mehrotra, then centrality correctors).
#include <algorithm>
#include <cmath>

#include "barrier/cones/barcone.h"
#include "barrier/ipm/ipm.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Turns the current iterate into the inputs of a Newton solve: a diagonal with its inverse, and a
// right-hand side condensed into rhsd. bardiagonal folds the dual/slack ratio of each bound into
// the diagonal; barnewtonrhs sets complementarity targets and then eliminates the same bound
// terms, so both must see the same iterate and bound tests. Stage k picks the targets: 0 uses the
// iterate alone, later stages the direction in dir[0].
constexpr double THETAMAX = 1e12;

// A cone's first member needs a strictly positive lb to count as bounded, the others any lb above
// -1e30. A head with lb 0 therefore gets no conez / conex term.
bool headtest(const barwork *w, int32_t j) {
  const int32_t cone = w->conemember[j];
  if (w->conestart[cone] == j) return w->lb[j] > 0;
  return w->lb[j] > -1e30;
}

double rate(const workctr *c) { return c != nullptr ? workrate(c) : 0.0; }

}  // namespace

void bardiagonal(barwork *w, workctr *counter) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  for (int32_t j = 0; j < q; ++j) {
    const int32_t cone = w->conemember[j];
    const long double e = w->coneeta[cone];
    // The head takes minus eta squared, so d can be negative; the guard against a zero divisor
    // below therefore tests the magnitude.
    long double d = w->conestart[cone] == j ? -e * e : e * e;
    if (w->varflags[j] & VF_UPPER) d += static_cast<long double>(w->zu[j]) / w->xu[j];
    if (headtest(w, j)) d += static_cast<long double>(w->conez[j]) / w->conex[j];
    if (std::fabs(static_cast<double>(d)) < 1e-30) d = 1e-30L;
    w->conediag[j] = d;
    w->conetheta[j] = 1.0L / d;
    w->bdiag[j] = static_cast<double>(d);
    w->btheta[j] = static_cast<double>(1.0L / d);
  }
  const int32_t pert = w->freepert;
  const bool freeperturb = pert == 1 || (pert == -1 && w->ncones == 0);
  const double rho = w->regval;
  const double beta = 1e-8 * std::fabs(w->pobj) + 1e-8;
  for (int32_t j = q; j < n; ++j) {
    const uint8_t f = w->varflags[j];
    double d = 0;
    if (f & VF_LOWER) d += w->zl[j] / w->x[j];
    if (f & VF_UPPER) d += w->zu[j] / w->xu[j];
    if (w->qdiag != nullptr) d += w->qdiag[j];
    if (d > 0) {
      w->bdiag[j] = d;
      // The cap binds once d falls below 1e-12. bdiag keeps the exact d, so the two are then no
      // longer reciprocals.
      w->btheta[j] = std::min(1.0 / d, THETAMAX);
    } else {
      w->bdiag[j] = 0;
      if (freeperturb) {
        const double ax = std::max(std::fabs(w->x[j]), 1e-10);
        // With pobj = 0, beta is 1e-8: x = 10 gives r = 1e-10, while x = 0.01 would give 1e-4 and
        // is held at 1e-6.
        const double r = std::clamp(beta / (ax * ax), 1e-12, 1e-6);
        w->btheta[j] = 1.0 / r;
      } else {
        w->btheta[j] = 1.0 / rho;
      }
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = n + i;
    if (w->varflags[j] != 0) {
      const double d = w->zl[j] / w->x[j];
      w->bdiag[j] = d;
      w->btheta[j] = std::min(1.0 / d, THETAMAX);
    } else {
      w->bdiag[j] = 0;
      w->btheta[j] = 0;
    }
  }
  if (counter != nullptr) workadd(counter, (6.0 * n + 4.0 * m) * rate(counter));
}

void barnewtonrhs(ZLVmodel *, barwork *w, int k, workctr *counter, double t) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t mn = m + n;
  const bardirset &d0 = w->dir[0];
  for (int32_t j = 0; j < mn; ++j) w->rxz[j] = 0;
  for (int32_t j = 0; j < n; ++j) w->rtw[j] = 0;
  for (int32_t j = 0; j < q; ++j) w->rcl[j] = 0;
  w->rtk = 0;
  // A last step of 0.4 is tried at 0.9; from about 0.47 on, the cap of 1.001 holds.
  const double ap = std::min(1.5 * w->alphap + 0.3, 1.001);
  const double ad = std::min(1.5 * w->alphad + 0.3, 1.001);
  // From k = 2 on, trial products are pulled into [0.1 t, 10 t]. With t = 1, a product of 0.04
  // yields 0.06, 5 yields 0, 15 yields -5, and 25 yields -10 instead of -15. The dir[0] arguments
  // are read even for k = 0, so those arrays must exist by then.
  auto entry = [&](double p, double d, double dp, double dd) {
    if (k == 0) return -p * d;
    if (k == 1) return t - dp * dd;
    const double v = (p + ap * dp) * (d + ad * dd);
    if (v < 0.1 * t) return 0.1 * t - v;
    if (v > 10.0 * t) return std::max(10.0 * t - v, -10.0 * t);
    return 0.0;
  };
  for (int32_t j = 0; j < n + w->nsys; ++j) {
    if (w->varflags[j] & VF_LOWER) w->rxz[j] = entry(w->x[j], w->zl[j], d0.dx[j], d0.dzl[j]);
  }
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) w->rtw[j] = entry(w->xu[j], w->zu[j], d0.dxu[j], d0.dzu[j]);
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (headtest(w, j)) w->rcl[j] = entry(w->conex[j], w->conez[j], d0.dconex[j], d0.dconez[j]);
  }
  if (k == 0) {
    w->rtk = -w->tau * w->kappa;
  } else if (k == 1) {
    w->rtk = t - d0.dkappap * d0.dtaup;
  } else {
    const double v = (w->tau + ap * d0.dtaup) * (w->kappa + ap * d0.dkappap);
    w->rtk = v < 0.1 * t ? 0.1 * t - v : v > 10.0 * t ? std::max(10.0 * t - v, -10.0 * t) : 0.0;
  }
  if (w->ncones > 0) barconecomprhs(w, k, w->rxz, t);
  // Later stages take all three residuals from wkvec, which must be filled before the call.
  const double *rdsrc = k == 0 ? w->rd : w->wkvec;
  const double *rubsrc = k == 0 ? w->rub : w->wkvec;
  const double *rlbsrc = k == 0 ? w->rlb : w->wkvec;
  for (int32_t j = 0; j < mn; ++j) w->rhsd[j] = rdsrc[j];
  if (q >= 1) {
    // barconewmul overwrites its buffer, so it works on a copy and rxz keeps the targets.
    double *tmp = w->svec;
    for (int32_t j = 0; j < q; ++j) tmp[j] = w->rxz[j];
    barconewmul(w, 1, tmp);
    for (int32_t j = 0; j < q; ++j) w->rhsd[j] -= tmp[j];
  }
  for (int32_t j = q; j < mn; ++j) {
    if (w->varflags[j] & VF_LOWER) w->rhsd[j] -= w->rxz[j] / w->x[j];
  }
  // Substituting dxu = rub - dx into xu dzu + zu dxu = rtw leaves zu / xu on the diagonal and the
  // rest here. Columns with VF_UPPER must therefore all lie in this range.
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) w->rhsd[j] += (w->rtw[j] - w->zu[j] * rubsrc[j]) / w->xu[j];
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (headtest(w, j)) {
      w->rhsd[j] += (w->conez[j] * rlbsrc[j] - w->rcl[j]) / w->conex[j];
    }
  }
  if (counter != nullptr) {
    workadd(counter, (13.0 * n + 3.0 * ((w->clsend - w->clsup) + m)) * rate(counter));
  }
}

}  // namespace zelvon
