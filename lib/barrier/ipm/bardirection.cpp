// One barrier step: the second solve of the homogeneous form, the Newton direction of a slot,
// the step lengths along predictor plus weighted corrector, the complementarity after a trial
// step, the corrector weight search, and the update of the iterate with its safeguards.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/ipm.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Computes and applies one step of a primal-dual interior point method in homogeneous form.
// barhsdrhs solves for the part of the direction that scales with tau; bardirection then fills
// slot 0 with the predictor and slot 1 with the corrector, adding dtau times that part.
// barcorrweight tries weights through barstepsizes and folds slot 1 into slot 0, and barupdate
// moves the iterate along slot 0. All of them communicate through barwork, so barhsdrhs must run
// first, also because it uses the dx of slot 0 as scratch space.
double rate(const workctr *c) { return c != nullptr ? workrate(c) : 0.0; }

// Needed inside [clsfree, clslo), which can contain cone columns without a bound of their own. A
// cone's first column counts only when its lower bound is positive.
bool conebound(const barwork *w, int32_t j) {
  const int32_t cone = w->conemember[j];
  if (w->conestart[cone] == j) return w->lb[j] > 0;
  return w->lb[j] > -1e30;
}

// For modes other than 1 and 2 the solution is kept and ny and nx are not written, which is why
// the callers zero the norms beforehand.
int refine(ZLVmodel *model, barwork *w, barfactor *f, double *dx, double *dy, const double *rx,
           const double *ry, double *ny, double *nx, workctr *counter) {
  if (f->refinemode == 1) return barrefine(model, w, f, dx, dy, rx, ry, ny, nx, counter);
  if (f->refinemode == 2) return barrefineqmr(model, w, f, dx, dy, rx, ry, ny, nx, counter);
  return 0;
}

// The ratio rule: the largest alpha keeping v + alpha d >= 0 (landing a little inside).
void ratio(double v, double d, double *alpha) {
  // For v = 2 and d = -4 a step of 1.001 would overshoot, so alpha becomes just under 0.5. A v
  // near zero can give about -1e-13, so the callers clamp at 0.
  if (v + *alpha * d < 0) *alpha = (1e-30 - v) / d - 1e-13;
}

}  // namespace

int barhsdrhs(ZLVmodel *model, barwork *w, barfactor *f, workctr *counter) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  w->normx2 = w->normy2 = 0;
  double *hx = w->dir[0].dx;
  for (int32_t j = 0; j < n; ++j) hx[j] = w->obj[j];
  for (int32_t i = 0; i < m; ++i) hx[n + i] = 0.0;
  // The steps of the upper bound slack and its multiplier are eliminated from the system, which
  // leaves ub * zu / xu in the right-hand side. The bounded cone columns below are treated the
  // same way with lb, conez and conex.
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) hx[j] -= w->ub[j] * w->zu[j] / w->xu[j];
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (conebound(w, j)) hx[j] -= w->lb[j] * w->conez[j] / w->conex[j];
  }
  int rc = barsolvefactor(model, w, f, w->dx2, w->dy2, hx, w->rhs, counter);
  if (rc == 0)
    rc = refine(model, w, f, w->dx2, w->dy2, hx, w->rhs, &w->normy2, &w->normx2, counter);
  return rc;
}

// Solves for the slot's own direction, corrects it by dtau times (dx2, dy2), and recovers the
// eliminated steps by back substitution. rhsd, rxz, rtw, rcl and rtk are read from w whatever the
// slot, so they must hold this slot's terms at the call.
int bardirection(ZLVmodel *model, barwork *w, barfactor *f, int slot, workctr *counter) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t mn = m + n;
  bardirset &s = w->dir[slot];
  s.normy = s.normx = 0;
  // Slot 1 reads its primal and bound residuals from the one array wkvec, and takes 0 as its gap
  // residual.
  const double *ry = slot == 0 ? w->rp : w->wkvec;
  int rc = barsolvefactor(model, w, f, s.dx, s.dy, w->rhsd, ry, counter);
  if (rc == 0) rc = refine(model, w, f, s.dx, s.dy, w->rhsd, ry, &s.normy, &s.normx, counter);
  if (rc != 0) return rc;
  const double *rub = slot == 0 ? w->rub : w->wkvec;
  const double *rlb = slot == 0 ? w->rlb : w->wkvec;
  double dtau = 0;
  // With kappa at 0, dtau stays 0, and the slot's stored tau and kappa steps are not written.
  if (w->kappa > 0) {
    const double beta = w->rtk;
    const double qtau = slot == 0 ? w->gapest : 0.0;
    // The gap equation b'dy - c'dx = qtau + dkappa, plus bound terms, becomes one equation in dtau
    // once dx = s.dx + dtau * dx2, and likewise dy, are inserted. f0 collects the constant part
    // and f1 the factor of dtau.
    double f0 = beta / w->tau + qtau - bardot(m, w->rhs, s.dy) + bardot(n, w->obj, s.dx);
    double f1 = bardot(m, w->rhs, w->dy2) + w->kappa / w->tau - bardot(n, w->obj, w->dx2);
    for (int32_t j = w->clsup; j < w->clsend; ++j) {
      if (!(w->varflags[j] & VF_UPPER)) continue;
      // This is ub times the multiplier step at dtau = 0; the next line adds how that step changes
      // per unit of dtau.
      f0 += w->ub[j] * (w->rtw[j] - (rub[j] - s.dx[j]) * w->zu[j]) / w->xu[j];
      f1 += w->zu[j] * w->ub[j] * (w->ub[j] - w->dx2[j]) / w->xu[j];
    }
    for (int32_t j = w->clsfree; j < w->clslo; ++j) {
      if (!conebound(w, j)) continue;
      f0 -= w->lb[j] * (w->rcl[j] - (s.dx[j] + rlb[j]) * w->conez[j]) / w->conex[j];
      f1 += w->conez[j] * w->lb[j] * (w->lb[j] - w->dx2[j]) / w->conex[j];
    }
    // A vanishing f1 cannot determine dtau, so tau is then held fixed.
    dtau = std::fabs(f1) <= 1e-30 ? 0.0 : f0 / f1;
    s.dtaup = s.dtaud = dtau;
    for (int32_t j = 0; j < mn; ++j) s.dx[j] += dtau * w->dx2[j];
    for (int32_t i = 0; i < m; ++i) s.dy[i] += dtau * w->dy2[i];
    // The residual of dx + dtau dx2 is bounded by the two residuals with |dtau| as weight: a
    // falling tau must not shrink the bound (the step caps read it against the residuals).
    s.normy += std::fabs(dtau) * w->normy2;
    s.normx += std::fabs(dtau) * w->normx2;
    if (counter != nullptr) {
      workadd(counter, (12.0 * n + 4.0 * m + 10.0 * (w->clsend - w->clsup)) * rate(counter));
    }
  }
  double *cdx = slot == 0 ? w->conedx : w->conedx2;
  double *cdz = slot == 0 ? w->conedz : w->conedz2;
  if (q > 0) {
    // conedx and conedz hold the cone steps in scaled space, where they add up to rxz. They are
    // kept beside dx and dzl because barcompmu and barupdate add them to conelam.
    std::memcpy(cdx, s.dx, static_cast<size_t>(q) * sizeof(double));
    barconewmul(w, 1, cdx);
  }
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) {
      // Keeps x + xu = tau * ub up to the residual rub, so the slack step follows from dx and
      // dtau.
      s.dxu[j] = w->ub[j] * dtau + (rub[j] - s.dx[j]);
      s.dzu[j] = (w->rtw[j] - s.dxu[j] * w->zu[j]) / w->xu[j];
    } else {
      // The step length, mu and corrector loops run over the whole range without testing the flag,
      // so gaps must hold zero steps.
      s.dxu[j] = 0;
      s.dzu[j] = 0;
    }
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (conebound(w, j)) {
      s.dconex[j] = s.dx[j] + rlb[j] - w->lb[j] * dtau;
      s.dconez[j] = (w->rcl[j] - s.dconex[j] * w->conez[j]) / w->conex[j];
    } else {
      s.dconex[j] = 0;
      s.dconez[j] = 0;
    }
  }
  // Solves tau * dkappa + kappa * dtau = rtk, and so needs the final dtau.
  if (w->kappa > 0) s.dkappap = s.dkappad = (w->rtk - w->kappa * dtau) / w->tau;
  // Columns without a lower bound keep a zero multiplier step, since the dual ratio test does not
  // check their flag.
  for (int32_t j = 0; j < mn; ++j) s.dzl[j] = 0;
  if (q > 0) {
    for (int32_t j = 0; j < q; ++j) cdz[j] = w->rxz[j] - cdx[j];
    std::memcpy(s.dzl, cdz, static_cast<size_t>(q) * sizeof(double));
    barconewmul(w, 1, s.dzl);
  }
  for (int32_t j = q; j < mn; ++j) {
    // Solves zl * dx + x * dzl = rxz. With x = 2, zl = 3, rxz = 1 and dx = 1, dzl is (1 - 3) / 2 =
    // -1.
    if (w->varflags[j] & VF_LOWER) s.dzl[j] = (w->rxz[j] - w->zl[j] * s.dx[j]) / w->x[j];
  }
  if (slot == 0) {
    w->dpres = s.normy;
    w->ddres = s.normx;
  }
  if (counter != nullptr) {
    workadd(counter, (5.0 * mn + 9.0 * (w->clsend - w->clsup)) * rate(counter));
  }
  return 0;
}

// Finds how far the combined direction a + phi * b can go before a nonnegative quantity reaches
// zero, for primal and dual separately. The ratio tests only shorten the starting value of 1.001,
// a little more than a full step. tau and kappa limit both lengths.
void barstepsizes(barwork *w, double *alphap, double *alphad, workctr *counter, double phi) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t mn = m + n;
  const bardirset &a = w->dir[0];
  const bardirset &b = w->dir[1];
  auto dir = [phi](const double *x, const double *y, int32_t j) {
    return phi == 0.0 ? x[j] : x[j] + phi * y[j];
  };
  double ap = 1.001;
  for (int32_t j = q; j < mn; ++j) {
    if (w->varflags[j] & VF_LOWER) ratio(w->x[j], dir(a.dx, b.dx, j), &ap);
  }
  for (int32_t j = w->clsup; j < w->clsend; ++j) ratio(w->xu[j], dir(a.dxu, b.dxu, j), &ap);
  for (int32_t j = 0; j < q; ++j) ratio(w->conex[j], dir(a.dconex, b.dconex, j), &ap);
  ratio(w->tau, a.dtaup + phi * b.dtaup, &ap);
  // The ratio rule can land slightly below zero, so the length is clamped before the next test
  // uses it.
  ap = std::max(ap, 0.0);
  ratio(w->kappa, a.dkappap + phi * b.dkappap, &ap);
  ap = std::max(ap, 0.0);
  double ad = 1.001;
  for (int32_t j = q; j < mn; ++j) ratio(w->zl[j], dir(a.dzl, b.dzl, j), &ad);
  for (int32_t j = w->clsup; j < w->clsend; ++j) ratio(w->zu[j], dir(a.dzu, b.dzu, j), &ad);
  for (int32_t j = w->clsfree; j < w->clslo; ++j)
    ratio(w->conez[j], dir(a.dconez, b.dconez, j), &ad);
  ratio(w->tau, a.dtaud + phi * b.dtaud, &ad);
  ad = std::max(ad, 0.0);
  ratio(w->kappa, a.dkappad + phi * b.dkappad, &ad);
  ad = std::max(ad, 0.0);
  // The cones come after the ratio tests, so barconestep receives lengths that already respect the
  // simple bounds.
  if (w->ncones > 0) barconestep(w, &ap, &ad, phi);
  // With a quadratic objective the dual residual also depends on x, so unequal steps would not
  // reduce it in proportion; this flag forces one common length.
  if (w->qdiagstep != 0) ap = ad = std::min(ap, ad);
  *alphap = ap;
  *alphad = ad;
  if (counter != nullptr) {
    workadd(counter, (7.0 * mn + 6.0 * (w->clsend - w->clsup)) * rate(counter));
  }
}

// Returns the average complementarity product after a trial step of slot 0, with e as the primal
// and f as the dual length. Products summing to 7 and a tau-kappa product of 1 over 4 pairs give
// 2. Without pairs the result is 0, otherwise at least 1e-30.
double barcompmu(const barwork *w, double e, double f) {
  if (w->npairs < 1) return 0.0;
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const int32_t q = w->nconevars;
  const bardirset &s = w->dir[0];
  long double t0 = 0;
  // Cone products are formed in scaled space. Their terms can have mixed signs and cancel, hence
  // the long double sum and the tiny floor per cone below.
  for (int32_t j = 0; j < q; ++j) {
    t0 += (w->conelam[j] + static_cast<long double>(e) * w->conedx[j]) *
          (w->conelam[j] + static_cast<long double>(f) * w->conedz[j]);
  }
  double t = q > 0 ? std::max(static_cast<double>(t0), w->ncones * (1e-30 * 1e-30)) : 0.0;
  for (int32_t j = q; j < n; ++j) {
    if (w->varflags[j] & VF_LOWER) t += (w->zl[j] + f * s.dzl[j]) * (w->x[j] + e * s.dx[j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = n + i;
    t += (w->zl[j] + f * s.dzl[j]) * (w->x[j] + e * s.dx[j]);
  }
  for (int32_t j = w->clsup; j < w->clsend; ++j)
    t += (w->zu[j] + f * s.dzu[j]) * (w->xu[j] + e * s.dxu[j]);
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    t += (w->conez[j] + f * s.dconez[j]) * (w->conex[j] + e * s.dconex[j]);
  }
  const double mu =
      ((w->tau + e * s.dtaup) * (w->kappa + f * s.dkappap) + t) / static_cast<double>(w->npairs);
  return std::max(mu, 1e-30);
}

// Chooses separate corrector weights for primal and dual, each giving the longest step, and adds
// the weighted slot 1 to slot 0. On entry alphap and alphad must be the step lengths of slot 0
// alone, as they stand in for the trial with weight 0.
int barcorrweight(ZLVmodel *, barwork *w, int j, int trials, workctr *counter) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t mn = m + n;
  double t0 = 0;
  // The first two rounds never try a weight below 0.01. Steps of 0.8 and 0.5 give t0 = 0.4, and
  // four trials then test 1, 0.8, 0.6 and 0.4. Later rounds go down to 0.
  if (j <= 1) t0 = std::clamp(w->alphap * w->alphad, 0.01, 1.0);
  double bestp = -1e100, bestd = -1e100, phip = 0, phid = 0;
  // Fewer than two trials would divide by zero in the spacing of the weights.
  trials = std::max(trials, 2);
  for (int i = trials - 1; i >= 0; --i) {
    const double phi = t0 + i * (1.0 - t0) / (trials - 1);
    double ap, ad;
    if (phi == 0.0) {
      ap = w->alphap;
      ad = w->alphad;
    } else {
      barstepsizes(w, &ap, &ad, counter, phi);
    }
    // Weights are tried from 1 downwards, so a smaller one wins only if it lengthens the step by
    // more than 0.01 percent.
    if (ap > 1.0001 * bestp) {
      bestp = ap;
      phip = phi;
    }
    if (ad > 1.0001 * bestd) {
      bestd = ad;
      phid = phi;
    }
  }
  bardirset &a = w->dir[0];
  const bardirset &b = w->dir[1];
  for (int32_t k = 0; k < mn; ++k) {
    a.dx[k] += phip * b.dx[k];
    a.dzl[k] += phid * b.dzl[k];
  }
  for (int32_t k = w->clsup; k < w->clsend; ++k) {
    a.dxu[k] += phip * b.dxu[k];
    a.dzu[k] += phid * b.dzu[k];
  }
  for (int32_t k = w->clsfree; k < w->clslo; ++k) {
    a.dconex[k] += phip * b.dconex[k];
    a.dconez[k] += phid * b.dconez[k];
  }
  for (int32_t i = 0; i < m; ++i) a.dy[i] += phid * b.dy[i];
  if (q > 0) {
    for (int32_t k = 0; k < q; ++k) {
      // The scaled cone steps need the same weights as dx and dzl, or the two forms of the
      // direction would disagree.
      w->conedx[k] += phip * w->conedx2[k];
      w->conedz[k] += phid * w->conedz2[k];
    }
  }
  a.dtaup += phip * b.dtaup;
  a.dkappap += phip * b.dkappap;
  a.dtaud += phid * b.dtaud;
  a.dkappad += phid * b.dkappad;
  a.normy = std::max(a.normy, phip * b.normy);
  a.normx = std::max(a.normx, phid * b.normx);
  w->dpres = a.normy;
  w->ddres = a.normx;
  w->alphaptry = bestp;
  w->alphadtry = bestd;
  // Returns 1 when both weights are 0 and the corrector changed nothing, which is possible only
  // for j above 1.
  return phip == 0.0 && phid == 0.0 ? 1 : 0;
}

// Shortens the given steps by 1 - eta, raising eta when complementarity products would become too
// uneven, then moves the iterate and restores a single tau.
void barupdate(barwork *w, double alphap, double alphad) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t mn = m + n;
  const bardirset &s = w->dir[0];
  double eta, a;
  if (w->extradamp != 0) {
    eta = 0.1;
    a = 0.1;
  } else {
    a = 0.01;
    // The base damping is largest for extra damping or iterative solves, smaller for cones or a
    // quadratic diagonal, and almost nil otherwise.
    eta = w->itersolve != 0 ? 0.1 : w->ncones > 0 ? 0.001 : w->qdiag != nullptr ? 0.001 : 1e-6;
  }
  double ap = std::min((1 - eta) * alphap, 1.0);
  double ad = std::min((1 - eta) * alphad, 1.0);
  if (ap * ad > 5e-5) w->lastgood = w->iter + 1;
  // Trial products at the damped steps.
  double u = 1e100, total = 0;
  // u tracks the smallest product and total their sum, so that the worst pair can be compared with
  // the average.
  auto pair = [&](double p, double dp, double d, double dd) {
    const double v = (p + ap * dp) * (d + ad * dd);
    u = std::min(u, v);
    total += v;
  };
  for (int32_t k = 0; k < w->ncones; ++k) {
    long double v = 0;
    for (int32_t j = w->conestart[k]; j < w->conestart[k + 1]; ++j) {
      v += (w->conelam[j] + static_cast<long double>(ap) * w->conedx[j]) *
           (w->conelam[j] + static_cast<long double>(ad) * w->conedz[j]);
    }
    u = std::min(u, static_cast<double>(v));
    total += static_cast<double>(v);
  }
  for (int32_t j = q; j < mn; ++j) {
    if (w->varflags[j] & VF_LOWER) pair(w->x[j], s.dx[j], w->zl[j], s.dzl[j]);
  }
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) pair(w->xu[j], s.dxu[j], w->zu[j], s.dzu[j]);
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (conebound(w, j)) pair(w->conex[j], s.dconex[j], w->conez[j], s.dconez[j]);
  }
  const double nu = w->npairs > 0 ? static_cast<double>(w->npairs) : 1.0;
  const double mu1 = ((w->tau + ap * s.dtaup) * (w->kappa + ad * s.dkappap) + total) / nu;
  // theta is the smallest acceptable product, a fraction a of the average. It stays fixed while
  // eta grows below.
  const double theta = a * mu1;
  // eta grows by the factor theta / u: with eta 0.001, theta 0.01 and u 0.001 it becomes 0.01. A
  // nonpositive product goes straight to the limit of 0.5.
  if (theta > u && u > 0) eta = std::max(eta, a * eta * mu1 / u);
  if (theta > u && u <= 0) eta = 0.5;
  eta = std::min(eta, 0.5);
  auto steps = [&]() {
    const double g = eta < 0.5 ? 1 - eta : 0.5;
    ap = std::min(g * alphap, 1.0);
    ad = std::min(g * alphad, 1.0);
  };
  steps();
  // k advances only when the cone passes; otherwise the same cone is tested again with shorter
  // steps. This ends because eta grows tenfold up to 0.5, for instance 0.001, 0.01, 0.1, 0.5, and
  // no test is made at 0.5.
  for (int32_t k = 0; k < w->ncones && eta < 0.5;) {
    const int32_t a0 = w->conestart[k];
    const int32_t size = w->conestart[k + 1] - a0;
    long double hp = 0, hd = 0;
    for (int32_t t = 0; t < size; ++t) {
      const long double vp = w->conelam[a0 + t] + static_cast<long double>(ap) * w->conedx[a0 + t];
      const long double vd = w->conelam[a0 + t] + static_cast<long double>(ad) * w->conedz[a0 + t];
      // hp and hd are the squared first entry minus the squares of the rest, positive inside the
      // cone and zero on its boundary. The root of their product is the cone's counterpart of a
      // pair's product.
      hp += t == 0 ? vp * vp : -vp * vp;
      hd += t == 0 ? vd * vd : -vd * vd;
    }
    if (theta > std::sqrt(std::max(static_cast<double>(hp * hd), 0.0))) {
      eta = std::min(10 * eta, 0.5);
      steps();
      continue;
    }
    ++k;
  }
  if (w->kappa > 0) {
    while (eta < 0.5 && (w->tau + ap * s.dtaup) * (w->kappa + ad * s.dkappap) < theta) {
      eta = std::min(10 * eta, 0.5);
      steps();
    }
  }
  if (w->ncones > 0) {
    // Cone models shorten the step once more, less so near a full step: 0.5 becomes 0.45, 0.9
    // becomes 0.89, and 1 stays 1.
    ap = std::max(0.9 * ap, 1.1 * ap - 0.1);
    ad = std::max(0.9 * ad, 1.1 * ad - 0.1);
  }
  double x2 = 0, z2 = 0, y2 = 0, xmax = 0, zmax = 0;
  for (int32_t j = 0; j < mn; ++j) {
    double xv = w->x[j] + ap * s.dx[j];
    double zv = w->zl[j] + ad * s.dzl[j];
    if (w->varflags[j] & VF_LOWER && j >= q) {
      // Bounded entries are kept strictly positive, since later directions divide by them. Cone
      // entries are excluded here, as their tails may be negative.
      xv = std::max(xv, 1e-30);
      zv = std::max(zv, 1e-30);
    }
    w->x[j] = xv;
    w->zl[j] = zv;
    x2 += xv * xv;
    z2 += zv * zv;
    xmax = std::max(xmax, std::fabs(xv));
    zmax = std::max(zmax, std::fabs(zv));
  }
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (!(w->varflags[j] & VF_UPPER)) continue;
    w->xu[j] = std::max(w->xu[j] + ap * s.dxu[j], 1e-30);
    w->zu[j] = std::max(w->zu[j] + ad * s.dzu[j], 1e-30);
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (!conebound(w, j)) continue;
    w->conex[j] = std::max(w->conex[j] + ap * s.dconex[j], 1e-30);
    w->conez[j] = std::max(w->conez[j] + ad * s.dconez[j], 1e-30);
  }
  for (int32_t i = 0; i < m; ++i) {
    w->y[i] += ad * s.dy[i];
    y2 += w->y[i] * w->y[i];
  }
  if (q > 0) {
    // Cone columns are recomputed from the scaled point, replacing the x and zl set above. conexs
    // and conezs keep the scaled values, while x and zl are mapped back in place with opposite
    // scalings.
    for (int32_t j = 0; j < q; ++j) {
      w->conexs[j] =
          static_cast<double>(w->conelam[j] + static_cast<long double>(ap) * w->conedx[j]);
      w->conezs[j] =
          static_cast<double>(w->conelam[j] + static_cast<long double>(ad) * w->conedz[j]);
    }
    for (int32_t k = 0; k < w->ncones; ++k) {
      const int32_t a0 = w->conestart[k];
      barconepush(w->conestart[k + 1] - a0, w->conexs + a0);
      barconepush(w->conestart[k + 1] - a0, w->conezs + a0);
    }
    for (int32_t j = 0; j < q; ++j) {
      w->x[j] = w->conexs[j];
      w->zl[j] = w->conezs[j];
    }
    barconewmul(w, -1, w->x);
    barconewmul(w, 1, w->zl);
  }
  const double taup = w->tau + ap * s.dtaup;
  const double taud = w->tau + ad * s.dtaud;
  // Primal and dual steps can leave two values of tau, but only taup is kept. Scaling the dual
  // side by r preserves its ratio to tau: with taup 0.9, taud 0.6 and y = 2, r is 1.5 and y
  // becomes 3, and 3 / 0.9 equals 2 / 0.6. The squared norms therefore scale by r * r.
  if (taup != taud && taud != 0.0) {
    const double r = taup / taud;
    for (int32_t i = 0; i < m; ++i) w->y[i] *= r;
    for (int32_t j = 0; j < mn; ++j) w->zl[j] *= r;
    for (int32_t j = w->clsup; j < w->clsend; ++j) w->zu[j] *= r;
    for (int32_t j = w->clsfree; j < w->clslo; ++j) w->conez[j] *= r;
    for (int32_t j = 0; j < q; ++j) w->conezs[j] *= r;
    y2 *= r * r;
    z2 *= r * r;
  }
  // Stored only now, because both new values of tau start from the old one.
  w->tau = taup;
  w->kappa += ap * s.dkappap;
  w->xnormsq = x2;
  w->ynormsq = y2;
  w->gapnormsq = z2;
  w->pscale = xmax;
  w->dscale = zmax;
  if (w->nfree > 0) {
    double r2 = 0;
    for (int32_t j = 0; j < n; ++j) {
      // Measures the undamped step of the columns with neither bound, recorded only while free
      // columns remain.
      if (w->varflags[j] == 0) r2 += s.dx[j] * s.dx[j];
    }
    w->regref = std::sqrt(r2);
  }
  // From here on alphap and alphad hold the damped steps actually taken, no longer the distances
  // to the boundary.
  w->alphap = ap;
  w->alphad = ad;
}

}  // namespace zelvon
