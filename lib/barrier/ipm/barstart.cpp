// The starting point of the barrier: an initial diagonal, one factorization, a weighted
// least-squares primal point, a dual point from the objective or from a second least-squares
// solve, and shifts into the interior computed from the point itself.
#include <algorithm>
#include <cmath>

#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/ipm.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Limit on the size of the starting values, applied after the shifts and, for cones, also before
// them.
constexpr double CAP = 1e10;

// Must agree with the test of the same name in barresidual.cpp: conex and conez are set here for
// exactly the members whose rlb barstep computes.
bool headtest(const barwork *w, int32_t j) {
  const int32_t cone = w->conemember[j];
  if (w->conestart[cone] == j) return w->lb[j] > 0;
  return w->lb[j] > -1e30;
}

// The signed norm of a cone slice: sqrt(2h) inside the cone, -sqrt(-2h) outside.
double conenorm(int32_t size, const double *v) {
  // 2^-1075 is half the smallest positive double, so an h above it still converts to a nonzero hd.
  const long double h = barhalfdet(size, v);
  const double hd = static_cast<double>(h);
  if (h > 0x1p-1075L) return std::sqrt(2.0 * hd);
  return -std::sqrt(std::max(-2.0 * hd, 0.0));
}

// Moves a cone slice inside by changing only its head, to a norm of at least delta. For v = (1, 3,
// 4) and delta = 2 the slice lies outside, so t = 2, r = 4 + 25 and the head becomes sqrt(29). A
// negative head larger in size than the tail ends up at its absolute value.
void coneshift(int32_t size, double *v, double delta) {
  for (int32_t i = 0; i < size; ++i) v[i] = std::clamp(v[i], -CAP, CAP);
  const double nu = conenorm(size, v);
  const double t = nu > delta ? nu : delta;
  double r = t * t;
  for (int32_t i = 1; i < size; ++i) r += v[i] * v[i];
  r = std::max(r, 1e-30);
  v[0] = std::max(v[0], std::sqrt(r));
  // A large tail can swallow t in rounding: with a tail of 1e10 and t = 1e-4, r is exactly 1e20
  // and the slice sits on the boundary. The tiny factor lifts the head off it.
  if (barhalfdet(size, v) == 0.0L) v[0] *= 1.0000000000001;
}

// Gradient of the objective at the current w->x, which must therefore be set first.
const double *objgrad(const barwork *w, int32_t j, double *g) {
  *g = w->obj[j] + (w->qdiag != nullptr ? w->qdiag[j] * w->x[j] : 0.0);
  return g;
}

}  // namespace

// With y = 0 the bound multipliers alone have to absorb the objective gradient. They may come out
// negative; barstartshift measures that and barinititer corrects it. Free columns get no
// multiplier.
void bardualfromobj(barwork *w) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  for (int32_t i = 0; i < m; ++i) w->y[i] = 0;
  for (int32_t j = 0; j < m + n; ++j) w->zl[j] = 0;
  for (int32_t j = 0; j < n; ++j) w->zu[j] = 0;
  for (int32_t j = 0; j < q; ++j) {
    w->conez[j] = 0;
    w->zl[j] = w->obj[j];
  }
  for (int32_t j = q; j < n; ++j) {
    double g = 0;
    objgrad(w, j, &g);
    switch (w->varflags[j]) {
      // The gradient is split so that zl - zu = g: g = 4 gives zl = 2 and zu = -2.
      case VF_LOWER | VF_UPPER:
        w->zl[j] = g / 2;
        w->zu[j] = -g / 2;
        break;
      case VF_LOWER:
        w->zl[j] = g;
        break;
      case VF_UPPER:
        w->zu[j] = -g;
        break;
      default:
        break;
    }
  }
}

// Only computes the primal and dual shifts and leaves the iterate unchanged, so barinititer can
// compare two dual candidates. It expects x, xu, conex and the multipliers to be filled in.
void barstartshift(barwork *w, double *dpout, double *ddout) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  double mp = 1e100, md = 1e100;
  for (int32_t k = 0; k < w->ncones; ++k) {
    const int32_t a = w->conestart[k];
    const int32_t size = w->conestart[k + 1] - a;
    // The head is checked along with the norm, because a slice with a large negative head also has
    // a positive norm.
    mp = std::min({mp, w->x[a], conenorm(size, w->x + a)});
    md = std::min({md, w->zl[a], conenorm(size, w->zl + a)});
  }
  for (int32_t j = q; j < n + m; ++j) {
    if (w->varflags[j] & VF_LOWER) {
      mp = std::min(mp, w->x[j]);
      md = std::min(md, w->zl[j]);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w->varflags[j] & VF_UPPER) {
      mp = std::min(mp, w->xu[j]);
      md = std::min(md, w->zu[j]);
    }
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (headtest(w, j)) {
      mp = std::min(mp, w->conex[j]);
      md = std::min(md, w->conez[j]);
    }
  }
  // A smallest value of -2 gives a shift of 3, so every shifted value is at least 1. If all are
  // positive, or there are no pairs, the shift is 1e-4.
  double dp = std::max(-1.5 * mp, 1e-4);
  double dd = std::max(-1.5 * md, 1e-4);
  double sp = 0, sd = 0, prod = 0;
  auto pair = [&](double p, double d) {
    sp += p + dp;
    sd += d + dd;
    prod += (p + dp) * (d + dd);
  };
  for (int32_t k = 0; k < w->ncones; ++k) {
    const int32_t a = w->conestart[k];
    const int32_t size = w->conestart[k + 1] - a;
    pair(conenorm(size, w->x + a), conenorm(size, w->zl + a));
  }
  for (int32_t j = q; j < n + m; ++j) {
    if (w->varflags[j] & VF_LOWER) pair(w->x[j], w->zl[j]);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w->varflags[j] & VF_UPPER) pair(w->xu[j], w->zu[j]);
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (headtest(w, j)) pair(w->conex[j], w->conez[j]);
  }
  // Adds half the average product, weighted by the other side: one pair shifted to p = 2 and d = 4
  // has prod = 8, so dp grows by 1 and dd by 2. Without pairs the sums are zero and both shifts
  // become 100.
  dp = sd > 0 ? dp + prod / (2 * sd) : 100.0;
  dd = sp > 0 ? dd + prod / (2 * sp) : 100.0;
  // Linear models only: a shift smaller than about the data norm is raised to the geometric mean
  // of the two. With bnorminf = 100, dp = 1 becomes roughly 10.
  if (w->qdiag == nullptr && w->ncones == 0) {
    const double bp = std::sqrt(1.0001 * w->bnorminf * dp);
    if (dp <= bp) dp = bp;
    const double bd = std::sqrt(1.0001 * w->cnorminf * dd);
    if (dd <= bd) dd = bd;
  }
  double floor;
  // The first case that applies wins: a nonzero safety is itself the floor, then careful, then
  // cones, then a quadratic objective.
  if (w->safety != 0) {
    floor = w->safety;
  } else if (w->careful != 0) {
    floor = 1000;
  } else if (w->ncones > 0) {
    floor = 0.1;
  } else {
    floor = w->qdiag != nullptr ? 1000 : 0.1;
  }
  *dpout = floor < dp ? dp : floor;
  *ddout = floor < dd ? dd : floor;
}

// Returns 0 also when the factorization changed the model status or a limit was hit. The iterate
// is then incomplete, so the caller has to look at model->status and not only at the return code.
int barinititer(ZLVmodel *model, barwork *w, barfactor *f, workctr *counter) {
  ZLVenv *env = model->env;
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t mn = m + n;
  w->tau = 1.0;
  w->kappa = 0.0;
  for (int32_t j = 0; j < q; ++j) {
    const int32_t cone = w->conemember[j];
    const double theta = w->conestart[cone] == j ? -1.0 : ((w->varflags[j] & VF_UPPER) ? 0.5 : 1.0);
    w->btheta[j] = theta;
    w->bdiag[j] = 1.0 / theta;
    w->conetheta[j] = theta;
    w->conediag[j] = 1.0L / theta;
  }
  for (int32_t j = q; j < n; ++j) {
    const uint8_t fl = w->varflags[j];
    // Free columns get a tiny theta and so a diagonal of 1e6; two bounds give 0.5 and a diagonal
    // of 2.
    const double theta = fl == 0 ? 1e-6 : fl == (VF_LOWER | VF_UPPER) ? 0.5 : 1.0;
    w->btheta[j] = theta;
    w->bdiag[j] = 1.0 / theta;
  }
  for (int32_t i = 0; i < m; ++i) {
    // Equality rows have no slack, so both entries are 0 and no reciprocal is formed.
    const double v = w->rowsense[i] == '=' ? 0.0 : 1.0;
    w->btheta[n + i] = v;
    w->bdiag[n + i] = v;
  }
  if (w->ncones > 0) {
    for (int32_t j = 0; j < q; ++j) w->conew[j] = 0;
    for (int32_t k = 0; k < w->ncones; ++k) {
      const int32_t h = w->conestart[k];
      w->coneeta[k] = 1;
      w->conew[h] = (w->varflags[h] & VF_UPPER) ? std::sqrt(1.5L) : 1.0L;
    }
    barconelowrank(model, w);
  }
  double *work = counter != nullptr ? &counter->work : &w->workfcst;
  // With itersolve set, no numerical factorization is done here.
  if (w->itersolve == 0) {
    swresume(&w->timers[BT_FACTOR], work);
    const int rc = barfactornum(model, w, f, counter);
    swstopat(&w->timers[BT_FACTOR], work);
    if (rc != 0) return rc;
    if (model->status != ZLV_LOADED) return 0;
  }
  if (counter != nullptr) {
    const int s = limitcheck(env, counter);
    if (s != 0) {
      model->status = s;
      return 0;
    }
  }
  // Primal start: a weighted least-squares point of the rows.
  double *rowdual = w->dir[0].dy;
  for (int32_t j = 0; j < mn; ++j) w->rhsd[j] = 0;
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) w->rhsd[j] = -w->ub[j];
  }
  int rc = barsolvefactor(model, w, f, w->x, rowdual, w->rhsd, w->rhs, counter);
  if (rc != 0) return rc;
  for (int32_t j = 0; j < n; ++j) w->xu[j] = 0;
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    // May be negative when the least-squares point exceeds the bound; the shift below repairs
    // that.
    if (w->varflags[j] & VF_UPPER) w->xu[j] = w->ub[j] - w->x[j];
  }
  for (int32_t j = 0; j < q; ++j) w->conex[j] = 0;
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (headtest(w, j)) w->conex[j] = w->x[j] - w->lb[j];
  }
  // Comes after the primal solve, since the gradient uses x, and before barstartshift, which reads
  // the multipliers.
  bardualfromobj(w);
  double dp = 0, dd = 0;
  barstartshift(w, &dp, &dd);
  const int32_t start = env->par[P_ZELV_PAR_BARSTART].i;
  if (start != 1) {
    for (int32_t j = 0; j < n; ++j) {
      w->rhsd[j] = w->obj[j] + (w->qdiag != nullptr ? w->qdiag[j] * w->x[j] : 0.0);
    }
    for (int32_t i = 0; i < m; ++i) w->rhsd[n + i] = 0;
    // rd is free as scratch space here because barstep fills it anew at the end.
    double *u = w->rd;
    rc = barsolvefactor(model, w, f, u, rowdual, w->rhsd, w->wkvec, counter);
    if (rc != 0) return rc;
    // Keep the objective-based dual in case the least-squares one starts further out.
    for (int32_t i = 0; i < m; ++i) w->y[i] = rowdual[i];
    for (int32_t j = 0; j < mn; ++j) w->zl[j] = 0;
    for (int32_t j = 0; j < n; ++j) w->zu[j] = 0;
    for (int32_t j = 0; j < q; ++j) {
      w->zl[j] = -u[j];
      if (w->varflags[j] & VF_UPPER) w->zu[j] = u[j];
    }
    for (int32_t j = q; j < n; ++j) {
      const uint8_t fl = w->varflags[j];
      if (fl & VF_LOWER) w->zl[j] = -u[j];
      if (fl & VF_UPPER) w->zu[j] = u[j];
    }
    for (int32_t i = 0; i < m; ++i) w->zl[n + i] = -u[n + i];
    double dp2 = 0, dd2 = 0;
    barstartshift(w, &dp2, &dd2);
    // Start 1 skips the second solve, 2 forces its result, and other values take it only if it
    // needs a strictly smaller dual shift.
    if (start == 2 || dd2 < dd) {
      dp = dp2;
      dd = dd2;
    } else {
      // The vectors were overwritten above. x has not changed, so this rebuilds the same dual
      // point and dp and dd still fit it.
      bardualfromobj(w);
    }
  }
  if (w->ncones > 0) {
    // Keeps the two shifts apart: if both sit at the floor of 0.1, dp becomes 0.110323.
    if (env->par[P_ZELV_PAR_SOCPBOUNDS].i != 3 && dp == dd) dp = 1.10323 * dd;
    for (int32_t k = 0; k < w->ncones; ++k) {
      const int32_t a = w->conestart[k];
      const int32_t size = w->conestart[k + 1] - a;
      coneshift(size, w->x + a, dp);
      coneshift(size, w->zl + a, dd);
    }
  }
  for (int32_t j = q; j < mn; ++j) {
    if (w->varflags[j] & VF_LOWER) {
      // The shift is at least 1.5 times the worst violation, so the result is positive and needs a
      // cap only from above.
      w->x[j] = std::min(w->x[j] + dp, CAP);
      w->zl[j] = std::min(w->zl[j] + dd, CAP);
    } else {
      w->x[j] = std::clamp(w->x[j], -CAP, CAP);
    }
  }
  for (int32_t j = w->clsup; j < w->clsend; ++j) {
    if (w->varflags[j] & VF_UPPER) {
      // xu is shifted independently of x, so x + xu no longer equals ub; barstep picks up the
      // difference as rub. The shift of conex shows up in rlb in the same way.
      w->xu[j] = std::min(w->xu[j] + dp, CAP);
      w->zu[j] = std::min(w->zu[j] + dd, CAP);
    }
  }
  for (int32_t j = w->clsfree; j < w->clslo; ++j) {
    if (headtest(w, j)) {
      w->conex[j] = std::min(w->conex[j] + dp, CAP);
      w->conez[j] = std::min(w->conez[j] + dd, CAP);
    }
  }
  for (int32_t i = 0; i < m; ++i) w->y[i] = std::clamp(w->y[i], -CAP, CAP);
  // Equality slacks do not exist: they stay at zero.
  for (int32_t i = 0; i < m; ++i) {
    // Runs after the shift loop so that nothing added there or left by the solves survives, and
    // before xnormsq and barstep read x.
    if (w->rowsense[i] == '=') {
      w->x[n + i] = 0;
      w->zl[n + i] = 0;
    }
  }
  w->safebase = std::min(dp, dd);
  w->xnormsq = bardot(mn, w->x, w->x);
  // The scaling has to exist before barstep, which is called with cones = 1 and updates it.
  if (w->ncones > 0) barconescaleinit(w);
  swresume(&w->timers[BT_RESIDUAL], work);
  barstep(model, w, 1, counter);
  swstopat(&w->timers[BT_RESIDUAL], work);
  // Uses the muu and rd that barstep has just computed.
  barrecenter(w);
  return 0;
}

}  // namespace zelvon
