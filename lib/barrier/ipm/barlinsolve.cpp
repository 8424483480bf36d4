// The Newton system of the barrier solved with the factor of the normal equations (dense columns
// bordered or in product form, cones through their block inverse), its refinement on the
// augmented form (iterative refinement or preconditioned symmetric QMR), and the dot product
// with its fixed summation order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/ipm.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

double rate(const workctr *c) { return c != nullptr ? workrate(c) : 0.0; }

// H v on the x-space: Theta^-1 on ordinary entries (0 where an entry has no scaling), the cone
// block on the cone members.
void hmul(const barwork *w, const double *v, double *out) {
  // An entry with zero btheta yields 0 rather than a division by zero. Cone members come first in
  // the x-space and are multiplied in place after the copy.
  const int32_t mn = w->nrows + w->ncols;
  const int32_t q = w->nconevars;
  for (int32_t j = q; j < mn; ++j) out[j] = w->btheta[j] > 0 ? v[j] / w->btheta[j] : 0.0;
  if (q > 0) {
    std::memcpy(out, v, static_cast<size_t>(q) * sizeof(double));
    barconehmul(w, out);
  }
}

double sumsq(int64_t n, const double *v) {
  double s = 0;
  for (int64_t i = 0; i < n; ++i) s += v[i] * v[i];
  return s;
}

// Residual of the augmented system for the candidate (cx, cy): rx = rhsx - (A'cy - H cx),
// ry = rhsy - A cx. Returns ||ry||^2 + ||rx||^2 and the two norms.
double augresidual(const barwork *w, const double *cx, const double *cy, const double *rhsx,
                   const double *rhsy, double *rx, double *ry, double *normy, double *normx,
                   workctr *counter) {
  const int32_t mn = w->nrows + w->ncols;
  barresmatvec(w, cx, cy, ry, rx, counter);
  // The buffer dir[1].dzu is overwritten here, so no argument may point into it.
  double *h = w->dir[1].dzu;
  hmul(w, cx, h);
  for (int32_t j = 0; j < mn; ++j) {
    // Entries without a scaling belong to equality slacks: their component is fixed at 0.
    rx[j] = (w->btheta[j] > 0 || j < w->nconevars) ? rhsx[j] - (rx[j] - h[j]) : 0.0;
  }
  for (int32_t i = 0; i < w->nrows; ++i) ry[i] = rhsy[i] - ry[i];
  const double y2 = sumsq(w->nrows, ry);
  const double x2 = sumsq(mn, rx);
  *normy = std::sqrt(y2);
  *normx = std::sqrt(x2);
  // The returned value is a squared norm; callers compare it with the square of refinetol.
  return y2 + x2;
}

}  // namespace

// The result depends on the order of additions in its last bits, and the iterates depend on the
// result. The four lanes and their final pairing must therefore stay as they are to reproduce a
// run. For n = 10 the lanes take 8 products and the last 2 are added one by one.
double bardot(int64_t n, const double *x, const double *y) {
  if (n <= 0) return 0.0;
  double lane[4] = {0, 0, 0, 0};
  const int64_t blocks = n / 4 * 4;
  for (int64_t i = 0; i < blocks; i += 4) {
    lane[0] += x[i] * y[i];
    lane[1] += x[i + 1] * y[i + 1];
    lane[2] += x[i + 2] * y[i + 2];
    lane[3] += x[i + 3] * y[i + 3];
  }
  double s = (lane[1] + lane[3]) + (lane[0] + lane[2]);
  for (int64_t i = blocks; i < n; ++i) s += x[i] * y[i];
  return s;
}

double barmaxabs(int64_t n, const double *x) {
  double m = 0;
  // The argument order of max makes a NaN entry pass unnoticed, because the comparison with it is
  // false and m is kept. An empty vector gives 0.
  for (int64_t i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
  return m;
}

// Solves A'dy - H dx = rx, A dx = ry by eliminating dx. On the path through the normal equations
// dy is also the work vector of the factor, so it must have room for f->dim entries and not just
// the m rows.
int barsolvefactor(ZLVmodel *model, barwork *w, barfactor *f, double *dx, double *dy,
                   const double *rx, const double *ry, workctr *counter) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t d = w->ndense;
  // The iterative path can hit a limit and return 0 without a solution; model->status tells.
  if (w->itersolve > 0) return bariterative(model, w, f, dx, dy, rx, ry, counter);
  if (f->kktfactor != nullptr) {
    if (counter != nullptr) {
      workadd(counter, f->solvework * rate(counter));
      workadd(counter, (11.0 * m + 4.0 * n) * rate(counter));
    }
    return barkktsolvenorm(model, f, dx, dy, rx, ry, n, m);
  }
  const bool pf = f->augmented != 0;
  double *s = w->svec;
  // In the bordered form a dense column stays an unknown of its own, so it contributes nothing to
  // A D rx, and its rx goes into the border row below. In product form it is scaled like an
  // ordinary column.
  for (int32_t j = 0; j < n; ++j) s[j] = (w->colmark[j] >= 0 && !pf) ? 0.0 : w->btheta[j] * rx[j];
  for (int32_t i = 0; i < m; ++i) s[n + i] = w->btheta[n + i] * rx[n + i];
  if (q > 0) {
    // The cone members take the inverse of their block instead of the diagonal scaling, replacing
    // what the loop above stored.
    for (int32_t j = 0; j < q; ++j) s[j] = rx[j];
    barconehsolve(w, 0, q, s);
  }
  barmulax(w, s, dy, counter);
  for (int32_t i = 0; i < m; ++i) dy[i] += ry[i];
  if (!pf) {
    for (int32_t t = 0; t < d; ++t) {
      const int32_t item = w->denselist[t];
      // An item of n or more stands for a cone: with n = 100, item 103 is cone 3 and takes rx at
      // the start of that cone.
      dy[m + t] = item < n ? rx[item] : rx[w->conestart[item - n]];
    }
  }
  // The product-form factors sit between the triangular factor and the pivots, so they are applied
  // after the forward solve and, on the way back, before the backward solve.
  barsolvefwd(model, f, dy);
  if (pf) barpfforward(f, dy);
  for (int32_t i = 0; i < f->dim; ++i) dy[i] *= f->invpivots[i];
  if (pf) {
    for (int32_t t = 0; t < d; ++t) dy[m + t] = 0.0;
  }
  if (pf) barpfbackward(f, dy);
  barsolvebwd(model, f, dy);
  if (counter != nullptr) workadd(counter, f->solvework * rate(counter));
  if (!pf) {
    // The right-hand side in s is no longer needed, so s holds the border's solution until the
    // columns of dx are filled.
    for (int32_t t = 0; t < d; ++t) s[t] = dy[m + t];
  }
  barmulaty(w, dy, dx, counter);
  for (int32_t j = q; j < n; ++j) {
    if (!pf && w->colmark[j] >= 0) continue;
    // Back substitution dx = Theta (A'dy - rx): with btheta 0.5, A'dy 3 and rx 1 the entry is 1.
    // Dense columns of the bordered form are skipped because the solve itself already produced
    // their values.
    dx[j] = (dx[j] - rx[j]) * w->btheta[j];
  }
  for (int32_t i = 0; i < m; ++i) dx[n + i] = (dx[n + i] - rx[n + i]) * w->btheta[n + i];
  if (!pf) {
    for (int32_t t = 0; t < d; ++t) {
      const int32_t item = w->denselist[t];
      // The border unknown of a cone has no entry in dx and is dropped.
      if (item < n) dx[item] = s[t];
    }
  }
  if (q > 0) {
    for (int32_t j = 0; j < q; ++j) dx[j] -= rx[j];
    barconehsolve(w, 0, q, dx);
  }
  if (counter != nullptr) workadd(counter, (11.0 * m + 4.0 * n) * rate(counter));
  return 0;
}

// Product with the symmetric matrix of the augmented system. Both v and out hold the x-part (mn
// entries) followed by the y-part (m entries). It overwrites dir[1].dzu, as augresidual does.
void baraugmul(const barwork *w, const double *v, double *out, workctr *counter) {
  const int32_t mn = w->nrows + w->ncols;
  barresmatvec(w, v, v + mn, out + mn, out, counter);
  double *h = w->dir[1].dzu;
  hmul(w, v, h);
  for (int32_t j = 0; j < mn; ++j) out[j] -= h[j];
}

// Improves (dx, dy) by solving for the residual with the same factor and adding the correction. A
// candidate is accepted only if it lowers the residual, so dx and dy keep the best pair found, and
// normy and normx belong to that pair.
int barrefine(ZLVmodel *model, barwork *w, barfactor *f, double *dx, double *dy, const double *rhsx,
              const double *rhsy, double *normy, double *normx, workctr *counter) {
  const int32_t m = w->nrows;
  const int32_t mn = m + w->ncols;
  *normy = *normx = 0;
  double *rx = w->dir[1].dxu;
  // The scratch block of dir[1] serves twice: cy uses the front and ry starts at mn, so the two do
  // not overlap.
  double *ry = w->dir[1].scratch + mn;
  double *cx = w->dir[0].scratch;
  double *cy = w->dir[1].scratch;
  double ny = 0, nx = 0;
  double big = augresidual(w, dx, dy, rhsx, rhsy, rx, ry, &ny, &nx, counter);
  *normy = ny;
  *normx = nx;
  const double eps2 = w->refinetol * w->refinetol;
  int rc = 0;
  // With refinetol 0 this holds even for a zero residual, so at least one correction is tried.
  if (!(eps2 > big)) {
    // The correction's dual part needs room for the dense unknowns: the factor-sized scratch.
    double *cyfull = w->sfac;
    for (int t = 0;; ++t) {
      rc = barsolvefactor(model, w, f, cx, cyfull, rx, ry, counter);
      if (rc != 0) break;
      for (int32_t j = 0; j < mn; ++j) cx[j] += dx[j];
      for (int32_t i = 0; i < m; ++i) cy[i] = cyfull[i] + dy[i];
      double *rx2 = w->dir[1].dzl;
      // The factor-sized scratch can be reused because cy has already taken the correction from
      // it.
      double *ry2 = cyfull;
      double ny2 = 0, nx2 = 0;
      const double big2 = augresidual(w, cx, cy, rhsx, rhsy, rx2, ry2, &ny2, &nx2, counter);
      // Squared norms are compared, so a correction must cut the norm by about half a percent. The
      // negated form also stops on a NaN.
      if (!(big2 < 0.99 * big)) break;
      std::memcpy(dx, cx, static_cast<size_t>(mn) * sizeof(double));
      std::memcpy(dy, cy, static_cast<size_t>(m) * sizeof(double));
      std::memcpy(rx, rx2, static_cast<size_t>(mn) * sizeof(double));
      std::memcpy(ry, ry2, static_cast<size_t>(m) * sizeof(double));
      *normy = ny2;
      *normx = nx2;
      big = big2;
      // At most five corrections are made.
      if (t >= 4 || big < eps2) break;
    }
  }
  // The borrowed direction vectors are handed back zeroed, also after a failed solve.
  std::memset(rx, 0, static_cast<size_t>(mn) * sizeof(double));
  std::memset(w->dir[1].dzl, 0, static_cast<size_t>(mn) * sizeof(double));
  std::memset(cx, 0, static_cast<size_t>(2 * mn) * sizeof(double));
  std::memset(w->dir[1].scratch, 0, static_cast<size_t>(2 * mn) * sizeof(double));
  return rc;
}

// Refines by symmetric QMR with barsolvefactor as preconditioner, starting from the given (dx,
// dy). Only improved iterates are copied back, so a breakdown or a failed solve leaves the best
// pair so far in place.
int barrefineqmr(ZLVmodel *model, barwork *w, barfactor *f, double *dx, double *dy,
                 const double *rhsx, const double *rhsy, double *normy, double *normx,
                 workctr *counter) {
  ZLVenv *env = model->env;
  const int32_t m = w->nrows;
  const int32_t mn = m + w->ncols;
  const int64_t len = int64_t{mn} + m;
  *normy = *normx = 0;
  // The preconditioner writes its dual part at offset mn and needs space there for the border
  // unknowns beyond the m rows.
  const int64_t slot = len + w->ndense + w->ncones;
  double *block = baralloc<double>(env, 6 * slot);
  if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double *v = block, *r = block + slot, *q = block + 2 * slot, *t = block + 3 * slot;
  double *delta = block + 4 * slot, *u = block + 5 * slot;
  std::memcpy(v, dx, static_cast<size_t>(mn) * sizeof(double));
  std::memcpy(v + mn, dy, static_cast<size_t>(m) * sizeof(double));
  auto residual = [&](const double *cand, double *out, double *ny, double *nx) {
    baraugmul(w, cand, out, counter);
    for (int32_t j = 0; j < mn; ++j) {
      // Entries without a scaling are held at 0 here and in t below, so they do not enter the
      // norms or the recurrences.
      out[j] = (w->btheta[j] > 0 || j < w->nconevars) ? rhsx[j] - out[j] : 0.0;
    }
    for (int32_t i = 0; i < m; ++i) out[mn + i] = rhsy[i] - out[mn + i];
    const double y2 = sumsq(m, out + mn);
    const double x2 = sumsq(mn, out);
    *ny = std::sqrt(y2);
    *nx = std::sqrt(x2);
    return y2 + x2;
  };
  auto precond = [&](const double *in, double *out) {
    return barsolvefactor(model, w, f, out, out + mn, in, in + mn, counter);
  };
  double ny = 0, nx = 0;
  double best = residual(v, r, &ny, &nx);
  *normy = ny;
  *normx = nx;
  const double eps2 = w->refinetol * w->refinetol;
  int rc = 0;
  if (eps2 > best) {
    envfree(env, block);
    return 0;
  }
  std::memset(delta, 0, static_cast<size_t>(len) * sizeof(double));
  rc = precond(r, q);
  if (rc == 0) {
    double tau = std::sqrt(sumsq(len, r));
    double rho = bardot(len, r, q);
    if (rho != 0.0) {
      double theta0 = 0;
      int32_t bestit = -1;
      for (int32_t i = 0;; ++i) {
        baraugmul(w, q, t, counter);
        for (int32_t j = 0; j < mn; ++j) {
          if (!(w->btheta[j] > 0 || j < w->nconevars)) t[j] = 0.0;
        }
        const double sigma = bardot(len, q, t);
        if (sigma == 0.0) break;
        const double alpha = rho / sigma;
        // This r follows the recurrence and is not the residual of the smoothed iterate v, which
        // is why the true residual is computed separately further down.
        for (int64_t j = 0; j < len; ++j) r[j] -= alpha * t[j];
        const double nu = std::sqrt(sumsq(len, r));
        if (nu < 1e-16) break;
        const double theta = nu / tau;
        // The weight c * c damps the step by how much the residual fell. If nu is half of tau,
        // theta is 0.5 and c * c is 0.8, so the first pass moves v by 0.8 * alpha * q.
        const double c = 1.0 / std::sqrt(1.0 + theta * theta);
        for (int64_t j = 0; j < len; ++j) {
          delta[j] = c * c * (theta0 * theta0 * delta[j] + alpha * q[j]);
          v[j] += delta[j];
        }
        rc = precond(r, u);
        if (rc != 0) break;
        const double rho1 = bardot(len, r, u);
        if (rho1 == 0.0) break;
        for (int64_t j = 0; j < len; ++j) q[j] = u[j] + (rho1 / rho) * q[j];
        rho = rho1;
        double ny2 = 0, nx2 = 0;
        // The product in t has been used up by now, so t can receive the residual.
        const double x = residual(v, t, &ny2, &nx2);
        if (x < 0.99 * best) {
          std::memcpy(dx, v, static_cast<size_t>(mn) * sizeof(double));
          std::memcpy(dy, v + mn, static_cast<size_t>(m) * sizeof(double));
          *normy = ny2;
          *normx = nx2;
          best = x;
          // Three passes in a row without an improvement end the loop. As bestit starts at -1,
          // that is the pass i = 2 if nothing has improved by then.
          bestit = i;
        } else if (i - bestit > 2) {
          break;
        }
        // This caps the loop at 100 passes.
        if (i > 98) break;
        tau = tau * theta * c;
        theta0 = theta;
        if (best < eps2) break;
      }
    }
  }
  envfree(env, block);
  return rc;
}

}  // namespace zelvon
