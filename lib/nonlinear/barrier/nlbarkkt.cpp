// The KKT system of the NL barrier: the augmented matrix [H + Sigma_x, J^T; J, -D] of the Newton
// step, its fill from the Jacobian and Hessian triplets, the factorization with inertia
// correction (primal regularisation deltaw on the variable block, dual regularisation deltac on
// the row block), the condensed solve with the recovery of every block of the step, and
// iterative refinement against the full Newton system.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "nonlinear/barrier/nlbar.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Returned when a stronger regularisation is requested while inertia correction is switched off.
// Being nonzero, it makes nlbariterate return it to its caller.
constexpr int NLBAR_NOTSOLVED = 11000;
constexpr int MAXFACTORIZATIONS = 100;

double maxabs(const double *x, int64_t n) { return nlbarnorm(n, x, 1e100); }

// Moves the regularisations in the diagonal from the stored values to (dw, dc).
void applyreg(nlbarkktrec *k, double dw, double dc) {
  // Adds only the difference to the stored values, so the barrier terms in the diagonal survive
  // from trial to trial. This holds only while deltaw and deltac match what diag really contains.
  // The last nd variables get no primal regularisation.
  const double ddw = dw - k->deltaw;
  const double ddc = dc - k->deltac;
  if (ddw != 0.0) {
    for (int32_t i = 0; i < k->nx - k->nd; ++i) k->diag[i] += ddw;
  }
  if (ddc != 0.0) {
    for (int32_t j = 0; j < k->m; ++j) k->diag[k->nx + j] -= ddc;
  }
  k->deltaw = dw;
  k->deltac = dc;
}

}  // namespace

// Builds the record for a matrix of order nx + m; on failure everything is released and the
// caller's pointer stays null. The capacity must cover two entries for each off-diagonal Hessian
// triplet and two for each Jacobian triplet, because nlbarkktfill writes them without a bounds
// check.
int nlbarkktrecnew(ZLVmodel *model, int32_t nx, int32_t m, int32_t nd, int64_t capacity,
                   nlbarkktrec **out) {
  ZLVenv *env = model->env;
  *out = nullptr;
  auto *k = barcalloc<nlbarkktrec>(env, 1);
  if (k == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  k->nx = nx;
  k->m = m;
  k->nd = nd;
  k->capacity = capacity;
  const int64_t n = int64_t{nx} + m;
  k->colstart = barcalloc<int64_t>(env, n + 1);
  k->rowidx = barcalloc<int32_t>(env, capacity);
  k->vals = barcalloc<double>(env, capacity);
  k->hdiag = barcalloc<double>(env, nx);
  // nlbarkktfill borrows the diag array for integer cursors, which needs entries of equal size.
  static_assert(sizeof(double) == sizeof(int64_t));
  k->diag = barcalloc<double>(env, n);
  if (k->colstart == nullptr || (capacity > 0 && (k->rowidx == nullptr || k->vals == nullptr)) ||
      (nx > 0 && k->hdiag == nullptr) || (n > 0 && k->diag == nullptr)) {
    nlbarkktrecfree(env, &k);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int rc = barkktnew(env, static_cast<int32_t>(n), &k->factor);
  if (rc != 0) {
    nlbarkktrecfree(env, &k);
    return rc;
  }
  // These steer the trials in nlbarinertia. Starting from 1e-4 the primal regularisation grows to
  // about 8.3e-4 and then 6.9e-3. If 6.9e-3 is accepted, the next matrix that needs one starts at
  // about 0.35 times that, 2.4e-3.
  k->firstdeltaw = 1e-4;
  k->dualregfactor = 1e-8;
  k->mindeltaw = 1e-16;
  k->maxdeltaw = 1e16;
  k->decfactor = 0.349827387321423;
  k->incfactor = 8.289367458238745;
  *out = k;
  return 0;
}

// Accepts a partly built record, which nlbarkktrecnew relies on when an allocation fails. The
// holder is cleared at the end, so a second call returns at once.
void nlbarkktrecfree(ZLVenv *env, nlbarkktrec **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  nlbarkktrec *k = *holder;
  if (k->factor != nullptr) barkktfree(k->factor, env);
  envfree(env, k->colstart);
  envfree(env, k->rowidx);
  envfree(env, k->vals);
  envfree(env, k->hdiag);
  envfree(env, k->diag);
  envfree(env, k);
  *holder = nullptr;
}

// Drops what earlier matrices taught about regularisation. nlbarworkreset calls it at the start
// and at each phase switch, where the matrix changes character.
void nlbarkktreset(nlbarkktrec *k) {
  k->lastdeltaw = 0.0;
  k->naccepted = 0;
  k->nacceptedc = 0;
  k->alwaysdeltac = 0;
}

// Builds the column structure in two passes, first counting and then placing. Every off-diagonal
// entry is stored in both of its columns, and the diagonal is kept apart. The Hessian triplets
// must therefore list each off-diagonal pair once, in one triangle only.
void nlbarkktfill(nlbarkktrec *k, int64_t jnz, const int32_t *jrow, const int32_t *jcol,
                  const double *jval, int64_t hnz, double shift, const int32_t *hrow,
                  const int32_t *hcol, const double *hval, const double *weights, workctr *work) {
  const int32_t nx = k->nx;
  const int64_t n = int64_t{nx} + k->m;
  int64_t *start = k->colstart;
  std::fill(start, start + n + 1, 0);
  for (int64_t t = 0; t < hnz; ++t) {
    if (hrow[t] == hcol[t]) continue;
    // Counts go one slot ahead, so the running sum below turns them into column starts: counts 2,
    // 0, 3 become 0, 2, 2, 5.
    ++start[hrow[t] + 1];
    ++start[hcol[t] + 1];
  }
  for (int64_t t = 0; t < jnz; ++t) {
    ++start[nx + jrow[t] + 1];
    ++start[jcol[t] + 1];
  }
  for (int64_t c = 0; c < n; ++c) start[c + 1] += start[c];
  // The cursors live in the storage of the full diagonal until the pattern is written.
  auto *cursor = reinterpret_cast<int64_t *>(k->diag);
  for (int64_t c = 0; c < n; ++c) cursor[c] = start[c];
  if (nx > 0) std::fill(k->hdiag, k->hdiag + nx, 0.0);
  for (int64_t t = 0; t < hnz; ++t) {
    const int32_t r = hrow[t], c = hcol[t];
    if (r == c) {
      // Assigned, not added, so each diagonal position is expected at most once among the
      // triplets.
      k->hdiag[r] = hval[t];
      continue;
    }
    int64_t q = cursor[r]++;
    k->rowidx[q] = c;
    k->vals[q] = hval[t];
    q = cursor[c]++;
    k->rowidx[q] = r;
    k->vals[q] = hval[t];
  }
  for (int64_t t = 0; t < jnz; ++t) {
    const int32_t row = nx + jrow[t], i = jcol[t];
    int64_t q = cursor[row]++;
    k->rowidx[q] = i;
    k->vals[q] = jval[t];
    q = cursor[i]++;
    k->rowidx[q] = row;
    k->vals[q] = jval[t];
  }
  if (shift != 0.0 || std::isnan(shift)) {
    // Puts the proximal curvature into hdiag rather than diag, so it is still there when
    // nlbarinertia rebuilds diag from hdiag.
    for (int32_t i = 0; i < nx; ++i) k->hdiag[i] += weights[i] * shift;
  }
  // Overwrites the cursors with real numbers, so it must stay after the last placement. The
  // barrier terms are added later by nlbarinertia.
  for (int32_t i = 0; i < nx; ++i) k->diag[i] = k->hdiag[i];
  for (int64_t j = nx; j < n; ++j) k->diag[j] = 0.0;
  workcharge(work, 2.0 * static_cast<double>(n) + 3.0 * static_cast<double>(2 * hnz + 2 * jnz));
}

// Factorizes the matrix and raises the regularisation until the factor reports at least nx
// positive pivots and no zero or flagged ones, the sign pattern a descent step needs. Giving up
// sets *failed and still returns 0; a nonzero return is an error. With correction set, the
// diagonal of the previous call is kept and strengthened, so such a call must follow a plain one
// for the same iterate.
int nlbarinertia(ZLVmodel *model, const nlbarprob *prob, nlbarkktrec *k, const nlbarlayout *lay,
                 int32_t phase, int correction, double mu, double rho, const double *primal,
                 const double *dual, int *failed, workctr *work) {
  ZLVenv *env = model->env;
  const int32_t nx = k->nx, m = k->m;
  const int32_t nlo = prob->nlo, nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  *failed = 0;
  const bool ic = env->par[P_ZELV_PAR_NLBARIC].i != 0;
  if (correction && !ic) return NLBAR_NOTSOLVED;
  // The dual regularisation fades with the barrier parameter, though slowly: mu = 1e-4 gives 1e-8
  // * 0.1 = 1e-9.
  const double dcstep = k->dualregfactor * std::pow(mu, 0.25);
  bool singular = false;
  if (!correction) {
    const auto [x, s, p, nn] = nlbarprimalof(lay, primal);
    const auto [y, zl, zu] = nlbardualof(lay, dual);
    for (int32_t i = 0; i < nx; ++i) {
      double v = k->hdiag[i];
      // Eliminating the bound multipliers leaves z / gap on the diagonal. The cap of 1e30 keeps a
      // vanishing gap from producing an infinite entry.
      if (i < nlower) v += std::min(zl[i] / (x[i] - prob->lb[i]), 1e30);
      if (i >= nlo && i < nlower) v += std::min(zu[i] / (prob->ub[i] - x[i]), 1e30);
      k->diag[i] = v;
    }
    for (int32_t j = 0; j < m; ++j) {
      double v = 0.0;
      // Eliminating s, p and n leaves only negative terms in the row block, provided y and both
      // distances to rho are positive as nlbarcheckiterate demands. Equality rows keep a zero here
      // in phase 0.
      if (j >= neq) v -= s[j] / y[j];
      if (phase == 1 && j >= nd) {
        v -= p[j] / (rho - y[j]);
        if (j < neq) v -= nn[j] / (y[j] + rho);
      }
      k->diag[nx + j] = v;
    }
    workcharge(work, 3.0 * static_cast<double>(nx + m));
    // diag has just been rebuilt without regularisation, so the stored values must return to zero
    // before applyreg computes differences from them.
    k->deltaw = 0.0;
    k->deltac = 0.0;
    if (!ic) {
      return barkktfactor(k->factor, model, k->colstart, k->rowidx, k->diag, k->vals, work);
    }
    applyreg(k, 0.0, k->alwaysdeltac ? dcstep : 0.0);
  } else {
    // A correction comes after an inaccurate step, which is treated like a singular matrix: the
    // dual regularisation is tried first if it is missing, otherwise the primal one grows.
    singular = true;
  }
  int factorizations = 0;
  bool first = !correction;
  for (;;) {
    if (!first) {
      // Next trial after a rejection.
      double dw = k->deltaw, dc = k->deltac;
      if (singular && dc == 0.0) {
        dc = dcstep;
      } else {
        // The largest primal regularisation has already been tried and rejected, so no stronger
        // trial is left.
        if (dw >= k->maxdeltaw) break;
        if (dw == 0.0) {
          // The first nonzero trial starts somewhat below the last accepted value, so the
          // regularisation can shrink over the iterations. Without such a value, firstdeltaw is
          // used.
          dw = k->lastdeltaw == 0.0 ? k->firstdeltaw
                                    : std::max(k->mindeltaw, k->decfactor * k->lastdeltaw);
        } else {
          dw = std::min(k->maxdeltaw, k->incfactor * dw);
        }
      }
      applyreg(k, dw, dc);
    }
    first = false;
    if (factorizations >= MAXFACTORIZATIONS) break;
    ++factorizations;
    const int rc = barkktfactor(k->factor, model, k->colstart, k->rowidx, k->diag, k->vals, work);
    if (rc != 0) return rc;
    if (model->status != ZLV_LOADED) return 0;
    int32_t npos = 0, nzero = 0, nflag = 0;
    barkktstats(k->factor, nullptr, nullptr, &npos, nullptr, &nzero, &nflag, nullptr);
    const bool clean = nzero == 0 && nflag == 0;
    // Zero or flagged pivots are tolerated once both regularisations are active, since adding more
    // of the same kind has little left to offer. Too few positive pivots are not tolerated.
    if (npos >= nx && (clean || (k->deltaw > 0.0 && k->deltac > 0.0))) {
      k->lastdeltaw = k->deltaw;
      ++k->naccepted;
      if (k->deltac > 0.0) ++k->nacceptedc;
      // After at least four acceptances, if 80 percent or more needed deltac, later matrices start
      // with it and save a factorization that would likely be rejected. Four out of five
      // qualifies, three out of four does not. The flag stays until nlbarkktreset.
      if (k->naccepted >= 4 && k->nacceptedc >= 0.8 * k->naccepted) k->alwaysdeltac = 1;
      return 0;
    }
    // Selects the next remedy: singularity calls for deltac first, while a wrong pivot count goes
    // straight to deltaw.
    singular = !clean;
  }
  *failed = 1;
  return 0;
}

// Solves with the current factor and, if res is given, returns what is left of the right-hand
// side. The product uses diag with its regularisation, so res refers to the matrix that was really
// factorized.
int nlbarkktrecsolve(ZLVmodel *model, nlbarkktrec *k, const double *rhs, double *sol, double *res,
                     workctr *work) {
  const int64_t n = int64_t{k->nx} + k->m;
  const int rc = barkktsolve(k->factor, model, rhs, sol);
  if (rc != 0) return rc;
  if (model->status != ZLV_LOADED || res == nullptr) return 0;
  // The diagonal needs its own pass because vals holds only off-diagonal entries. Both triangles
  // are stored, so walking the columns once covers the whole product.
  for (int64_t c = 0; c < n; ++c) res[c] = rhs[c] - k->diag[c] * sol[c];
  for (int64_t c = 0; c < n; ++c) {
    for (int64_t q = k->colstart[c]; q < k->colstart[c + 1]; ++q) {
      res[k->rowidx[q]] -= k->vals[q] * sol[c];
    }
  }
  workcharge(work, 3.0 * static_cast<double>(n + k->colstart[n]));
  return 0;
}

// Reduces the full Newton system to dx and dy, solves that, and recovers the other blocks from
// their own equations. The right-hand side is a parameter because nlbarkkt also calls this with
// leftover residuals to get corrections. The step is written only if the solve succeeds and the
// status is still loaded.
int nlbarnewton(ZLVmodel *model, const nlbarprob *prob, const nlbarlayout *lay, nlbarwork *w,
                nlbarkktrec *k, const double *primal, const double *dual, const double *resid,
                double *dprimal, double *ddual, workctr *work) {
  const int32_t nx = prob->nx, m = prob->m;
  const int32_t nlo = prob->nlo, nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  const double rho = w->rho;
  const bool ph1 = w->phase == 1;
  const auto [x, s, p, nn] = nlbarprimalof(lay, primal);
  const auto [y, zl, zu] = nlbardualof(lay, dual);
  const auto [rd, rc, rs, rzl, rzu, rp, rn] = nlbarresidof(lay, resid);
  double *rhs = w->crhs;
  for (int32_t i = 0; i < nx; ++i) {
    double v = rd[i];
    // Folds in the residual of the eliminated multiplier, divided by the same gap that
    // nlbarinertia used. The two methods must eliminate alike, or the solution would not fit the
    // matrix.
    if (i < nlower) v += rzl[i] / (x[i] - prob->lb[i]);
    if (i >= nlo && i < nlower) v -= rzu[i] / (prob->ub[i] - x[i]);
    rhs[i] = v;
  }
  for (int32_t j = 0; j < m; ++j) {
    double v = rc[j];
    if (j >= neq) v -= rs[j] / y[j];
    if (ph1 && j >= nd) {
      v += rp[j] / (rho - y[j]);
      if (j < neq) v -= rn[j] / (y[j] + rho);
    }
    rhs[nx + j] = v;
  }
  const int code = nlbarkktrecsolve(model, k, rhs, w->csol, w->cres, work);
  if (code != 0 || model->status != ZLV_LOADED) return code;
  const auto [dx, ds, dp, dn] = nlbarprimalof(lay, dprimal);
  const auto [dy, dzl, dzu] = nlbardualof(lay, ddual);
  for (int32_t i = 0; i < nx; ++i) dx[i] = w->csol[i];
  for (int32_t j = 0; j < m; ++j) dy[j] = w->csol[nx + j];
  for (int32_t j = 0; j < m; ++j) ds[j] = j < neq ? 0.0 : (rs[j] - s[j] * dy[j]) / y[j];
  for (int32_t i = 0; i < nx; ++i) {
    // Solves gap * dz + z * dx = r for dz. With r = 0.1, z = 2, gap = 0.5 and dx = 0.1 it gives
    // (0.1 - 0.2) / 0.5 = -0.2. The sign of the dx term flips for upper bounds, where the gap
    // shrinks as x grows.
    dzl[i] = i < nlower ? (rzl[i] - zl[i] * dx[i]) / (x[i] - prob->lb[i]) : 0.0;
    dzu[i] = i >= nlo && i < nlower ? (rzu[i] + zu[i] * dx[i]) / (prob->ub[i] - x[i]) : 0.0;
  }
  for (int32_t j = 0; j < m; ++j) {
    // p pairs with rho - y, which shrinks as y grows, hence the plus sign before p * dy; n pairs
    // with rho + y and takes the minus sign.
    dp[j] = ph1 && j >= nd ? (rp[j] + p[j] * dy[j]) / (rho - y[j]) : 0.0;
    dn[j] = ph1 && j >= nd && j < neq ? (rn[j] - nn[j] * dy[j]) / (y[j] + rho) : 0.0;
  }
  workcharge(work, 3.0 * static_cast<double>(lay->plen + lay->dlen));
  return 0;
}

// Substitutes a step into the full Newton system, using the original triplets instead of the
// condensed matrix, so errors from the elimination and the recovery show up too. out receives the
// remaining residual, ready to be the right-hand side of a correction.
void nlbarnewtonresid(const nlbarprob *prob, const nlbareval *ev, const nlbarlayout *lay,
                      const nlbarwork *w, const nlbarkktrec *k, const double *primal,
                      const double *dual, const double *resid, const double *dprimal,
                      const double *ddual, double *out, double *absolute, double *relative,
                      double *linviol, workctr *work) {
  const int32_t nx = prob->nx, m = prob->m;
  const int32_t nlo = prob->nlo, nlower = prob->nlower, neq = prob->neq, nd = prob->nd;
  const double rho = w->rho;
  const bool ph1 = w->phase == 1;
  const auto [x, s, p, nn] = nlbarprimalof(lay, primal);
  const auto [y, zl, zu] = nlbardualof(lay, dual);
  const auto [dx, ds, dp, dn] = nlbarprimalof(lay, dprimal);
  const auto [dy, dzl, dzu] = nlbardualof(lay, ddual);
  std::memcpy(out, resid, sizeof(double) * lay->rlen);
  // cvec1 holds two results back to back, the Hessian product in the first nx entries and the
  // Jacobian product in the m after them.
  double *hdx = w->cvec1;
  double *jdx = w->cvec1 + nx;
  double *jtdy = w->cvec2;
  nlbarcoosymv(nx, ev->hnz, ev->hrow, ev->hcol, ev->hval, dx, hdx, work);
  nlbarcoomv(m, ev->jnz, ev->jcol, ev->jrow, ev->jval, dx, jdx, work);
  nlbarcoomv(nx, ev->jnz, ev->jrow, ev->jcol, ev->jval, dy, jtdy, work);
  const auto [ord, orc, ors, orzl, orzu, orp, orn] = nlbarresidof(lay, out);
  for (int32_t i = 0; i < nx; ++i) {
    double v = hdx[i] + jtdy[i] - dzl[i] + dzu[i];
    // The regularisation counts as part of the system. Without it, refinement would push the step
    // towards the solution of the unregularised matrix, which the factor does not represent.
    if (i < nx - nd) v += k->deltaw * dx[i];
    // The Hessian triplets lack the proximal curvature that nlbarkktfill added to the diagonal, so
    // it has to be added again here.
    if (ph1 && i < nx - nd) v += w->zeta * w->proxw[i] * dx[i];
    ord[i] -= v;
  }
  double lv = 0.0;
  for (int32_t j = 0; j < m; ++j) {
    const double lin = jdx[j] + ds[j] - dp[j] + dn[j];
    // Sums the row residual without the deltac term, and so measures how far the step misses the
    // true linearised rows. nlbarkkt stores it as meritslope.
    lv += std::fabs(resid[lay->rc + j] - lin);
    orc[j] -= lin - k->deltac * dy[j];
    if (j >= neq) ors[j] -= y[j] * ds[j] + s[j] * dy[j];
  }
  for (int32_t i = 0; i < nlower; ++i) {
    orzl[i] -= (x[i] - prob->lb[i]) * dzl[i] + zl[i] * dx[i];
    if (i >= nlo) orzu[i] -= (prob->ub[i] - x[i]) * dzu[i] - zu[i] * dx[i];
  }
  if (ph1) {
    for (int32_t j = nd; j < m; ++j) {
      orp[j] -= (rho - y[j]) * dp[j] - p[j] * dy[j];
      // For inequality rows nn and dn are both zero, so this subtracts nothing.
      orn[j] -= (rho + y[j]) * dn[j] + nn[j] * dy[j];
    }
  }
  const double a = maxabs(out, lay->rlen);
  const double scale = maxabs(resid, lay->rlen);
  *absolute = a;
  *relative = scale > 0.0 ? a / scale : (a > 0.0 ? HUGE_VAL : 0.0);
  *linviol = lv;
  workcharge(work, 3.0 * static_cast<double>(lay->rlen));
}

// Computes the step and refines it with the factor at hand. The direction returned is the best one
// seen, and *inaccurate tells the caller to ask for a stronger regularisation and try again.
int nlbarkkt(ZLVmodel *model, const nlbarprob *prob, const nlbareval *ev, const nlbarlayout *lay,
             nlbarwork *w, nlbarkktrec *k, const double *primal, const double *dual,
             const double *resid, double *dprimal, double *ddual, int *inaccurate, workctr *work) {
  *inaccurate = 0;
  int rc = nlbarnewton(model, prob, lay, w, k, primal, dual, resid, dprimal, ddual, work);
  if (rc != 0 || model->status != ZLV_LOADED) return rc;
  double a = 0.0, rel = 0.0, lv = 0.0;
  nlbarnewtonresid(prob, ev, lay, w, k, primal, dual, resid, dprimal, ddual, w->residcopy, &a, &rel,
                   &lv, work);
  // An error this large is beyond refinement, so the matrix itself must change.
  if (rel > 1e100) {
    w->meritslope = 1e100;
    *inaccurate = 1;
    return 0;
  }
  double prevrel = rel;
  for (int pass = 1; pass <= 5; ++pass) {
    // The first correction is always tried. Further ones need the previous pass to have cut the
    // error by at least 10 percent and the error to be still above 1e-12: going from 1e-6 to
    // 9.5e-7 stops, going to 1e-8 continues.
    if (pass >= 2 && (rel > 0.9 * prevrel || rel <= 1e-12)) break;
    rc =
        nlbarnewton(model, prob, lay, w, k, primal, dual, w->residcopy, w->corrp1, w->corrd1, work);
    if (rc != 0) return rc;
    if (model->status != ZLV_LOADED) return 0;
    // The step is saved because a correction can make it worse. In that case it is restored below,
    // and a, rel and lv still describe the restored step.
    std::memcpy(w->corrp2, dprimal, sizeof(double) * lay->plen);
    std::memcpy(w->corrd2, ddual, sizeof(double) * lay->dlen);
    for (int64_t q = 0; q < lay->plen; ++q) dprimal[q] += w->corrp1[q];
    for (int64_t q = 0; q < lay->dlen; ++q) ddual[q] += w->corrd1[q];
    double a2 = 0.0, rel2 = 0.0, lv2 = 0.0;
    nlbarnewtonresid(prob, ev, lay, w, k, primal, dual, resid, dprimal, ddual, w->residcopy, &a2,
                     &rel2, &lv2, work);
    if (rel2 > rel) {
      std::memcpy(dprimal, w->corrp2, sizeof(double) * lay->plen);
      std::memcpy(ddual, w->corrd2, sizeof(double) * lay->dlen);
      break;
    }
    prevrel = rel;
    a = a2;
    rel = rel2;
    lv = lv2;
  }
  // The inaccuracy flag set next needs both an absolute error above 0.1 and a relative one above
  // 0.01, so a large error against a large residual, or a tiny one against a tiny residual, does
  // not force a new factorization.
  w->meritslope = lv;
  *inaccurate = a > 0.1 && rel > 0.01 ? 1 : 0;
  return 0;
}

}  // namespace zelvon
