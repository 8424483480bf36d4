// The infeasibility proof of an LP: the dual simplex's proof row gives multipliers y of the rows
// (in the caller's terms y_i >= 0 on '<' rows, y_i <= 0 on '>' rows), so that y A x <= y b holds
// on every point of the rows while the least value of y A x over the column bounds exceeds y b.
// The column multipliers are y A; each multiplier is checked, tiny ones are dropped, and the row
// is normalised to unit length of its column part.
#include "features/iis/iisproof.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "lp/services/spxsolget.h"
#include "mip/propagate/bndadapt.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double kHuge = 1e7;       // a multiplier beyond this proves nothing reliably
constexpr double kBigRow = 1000.0;  // row multipliers beyond this make a weak proof row

// The LP holds a proof row of the dual simplex for its current state.
bool usable(const ZLVmodel *lp) {
  const spxwork *w = lp->lpwork;
  return w != nullptr && spxinfeasrow(w) >= 0;
}

// A column whose bounds cross: no proof row is needed, and none is built.
bool crossed(const ZLVmodel *lp) {
  const spxwork *w = lp->lpwork;
  return w != nullptr && spxinfeasvar(w) >= 0 && spxinfeasrow(w) < 0;
}

// One solve of the LP by the dual simplex without presolve, ending with a fresh factor, so that
// its proof row can be read.
int solveforproof(ZLVmodel *lp, workctr *limits, int *status) {
  parsaver saver(lp->env);
  int rc = saver.setint(P_Method, 1);
  if (rc == 0) rc = saver.setint(P_Presolve, 0);
  if (rc == 0) rc = saver.setint(P_ZELV_PAR_SIMPLEXENDFAC, 1);
  if (rc == 0) rc = saver.setint(P_ZELV_PAR_PRIMDUALSWITCH, 0);
  if (rc == 0) rc = saver.setint(P_InfUnbdInfo, 1);
  if (rc == 0) rc = optsolve(lp, limits);
  saver.restore();
  if (rc == 0) rc = ZLVgetintattr(lp, "Status", status);
  return rc;
}

void clearoutputs(int32_t *basicvar, int *sense, double *rhs, int32_t *tag, double *quality) {
  *basicvar = -1;
  *sense = 0;
  *rhs = 0.0;
  if (tag != nullptr) *tag = 0;
  if (quality != nullptr) *quality = 0.0;
}

// Checks one multiplier: dropped when tiny, status NONE when huge, LOCALROW for a row resting on
// local bounds; 0 otherwise.
int checkentry(double value, double tolerance, bool local, double *y) {
  const double m = std::fabs(value);
  if (m != 0.0 && local) return IISPROOF_LOCALROW;
  if (m > kHuge) return IISPROOF_NONE;
  *y = m <= tolerance ? 0.0 : value;
  return IISPROOF_BUILT;
}

}  // namespace

int iisproofnormalize(ZLVmodel *lp, const int32_t *rowtags, int sense, double *rhs, int32_t *tag,
                      double *quality, double *y, int *status, workctr *limits) {
  const mdldata &d = *lp->data;
  const int32_t n = d.numvars, m = d.numconstrs;
  const double inf = lp->env->par[P_ZELV_PAR_INFBOUND].d;
  std::vector<double> lb(static_cast<size_t>(std::max(n, 1))), ub(lb.size());
  int rc = n > 0 ? ZLVgetdblattrarray(lp, "LB", 0, n, lb.data()) : 0;
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(lp, "UB", 0, n, ub.data());
  if (rc != 0) return rc;
  double squares = 0.0, activity = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double w = y[j];
    if (w == 0.0) continue;
    // The least activity of the row in its sense: a coefficient that sense makes negative at
    // the column's upper bound, a positive one at its lower bound.
    const double bound = w * sense <= 0 ? (ub[j] >= inf ? 1e100 : ub[j]) : (lb[j] <= -inf ? -1e100 : lb[j]);
    squares += w * w;
    activity += w * bound;
  }
  if (limits != nullptr) workadd(limits, 3.0 * n + m);
  if (squares < 1e-4) {
    *status = IISPROOF_ZEROCOLUMNS;
    return 0;
  }
  const double norm = std::sqrt(squares);
  if (quality != nullptr) *quality = (activity - *rhs) * sense / norm;
  for (int32_t k = 0; k < n + m; ++k) y[k] /= norm;
  *rhs /= norm;
  if (tag != nullptr) {
    *tag = 0;
    for (int32_t i = 0; rowtags != nullptr && i < m; ++i) {
      if (std::fabs(y[n + i]) > 1e-10) *tag = std::max(*tag, rowtags[i]);
    }
  }
  *status = IISPROOF_BUILT;
  return 0;
}

int iislpproof(double tolerance, ZLVmodel *lp, const nodelpctx *ctx, const bndadaptmap *map,
               const int32_t *rowtags, int32_t *basicvar, int *sense, double *rhs, int32_t *tag,
               double *quality, double *y, double *x, int tries, int *status, workctr *limits) {
  clearoutputs(basicvar, sense, rhs, tag, quality);
  *status = IISPROOF_NONE;
  if (tries <= 0) return 0;
  int st = 0;
  int rc = ZLVgetintattr(lp, "Status", &st);
  if (rc != 0) st = ZLV_LOADED;
  rc = 0;
  // The LP's state decides first; otherwise it is solved: one solve when tries is 1 (its
  // outcome is not taken), up to tries - 1 further looks and solves else.
  if (st == ZLV_OPTIMAL || st == ZLV_UNBOUNDED) {
    *status = IISPROOF_NOTINFEASIBLE;
    return 0;
  }
  if (st == ZLV_CUTOFF) return 0;
  bool ready = st == ZLV_INFEASIBLE && usable(lp);
  if (st == ZLV_INFEASIBLE && crossed(lp)) return 0;
  if (!ready) {
    if ((rc = solveforproof(lp, limits, &st)) != 0) return rc;
    if (tries == 1) return 0;
    for (int t = 0; t < tries - 1 && !ready; ++t) {
      if (st != ZLV_INFEASIBLE) {
        if (st != ZLV_CUTOFF) *status = IISPROOF_NOTINFEASIBLE;
        return 0;
      }
      if (crossed(lp)) return 0;
      ready = usable(lp);
      if (!ready && (rc = solveforproof(lp, limits, &st)) != 0) return rc;
    }
  }
  if (!ready) return 0;

  const mdldata &d = *lp->data;
  const int32_t n = d.numvars, m = d.numconstrs;
  std::vector<double> yrow, b;
  std::vector<int32_t> ind;
  try {
    yrow.assign(static_cast<size_t>(std::max(m, 1)), 0.0);
    b.assign(yrow.size(), 0.0);
    ind.assign(yrow.size(), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int count = 0;
  double proof = 0.0;
  rc = spxfarkassel(lp, &count, ind.data(), yrow.data(), &proof, limits);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  if (count >= 0) {
    std::vector<double> packed(yrow.begin(), yrow.begin() + count);
    std::fill(yrow.begin(), yrow.end(), 0.0);
    for (int k = 0; k < count; ++k) yrow[static_cast<size_t>(ind[k])] = packed[static_cast<size_t>(k)];
  }
  // The proof value is the amount by which the infeasible basic variable misses its bound.
  if (!(proof > lp->env->par[P_FeasibilityTol].d)) {
    *status = IISPROOF_NOTINFEASIBLE;
    return 0;
  }
  std::fill(y, y + n + m, 0.0);
  auto fail = [&](int code) {
    clearoutputs(basicvar, sense, rhs, tag, quality);
    *status = code;
    return 0;
  };
  const bool mapped = bndadaptcount(map) > 0;
  for (int32_t i = 0; i < m; ++i) {
    const int code = checkentry(yrow[static_cast<size_t>(i)], tolerance,
                                mapped && bndadaptflaglocal(map, ctx, i) != 0, &y[n + i]);
    if (code != IISPROOF_BUILT) return fail(code);
  }
  if (m > 0 && (rc = ZLVgetdblattrarray(lp, "RHS", 0, m, b.data())) != 0) return rc;
  double total = 0.0;
  bool bigrow = false;
  for (int32_t i = 0; i < m; ++i) {
    total += y[n + i] * b[static_cast<size_t>(i)];
    bigrow = bigrow || std::fabs(y[n + i]) > kBigRow;
  }
  if (bigrow) return fail(IISPROOF_BIGROW);
  // The column part y A, in the caller's terms.
  int nz = 0;
  if (m > 0 && (rc = ZLVgetconstrs(lp, &nz, nullptr, nullptr, nullptr, 0, m)) != 0) return rc;
  std::vector<int> beg(static_cast<size_t>(m) + 1), cind(static_cast<size_t>(std::max(nz, 1)));
  std::vector<double> cval(cind.size()), w(static_cast<size_t>(std::max(n, 1)), 0.0),
      mag(w.size(), 0.0);
  if (m > 0 && (rc = ZLVgetconstrs(lp, &nz, beg.data(), cind.data(), cval.data(), 0, m)) != 0) {
    return rc;
  }
  beg[static_cast<size_t>(m)] = nz;
  for (int32_t i = 0; i < m; ++i) {
    const double yi = y[n + i];
    if (yi == 0.0) continue;
    for (int p = beg[i]; p < beg[i + 1]; ++p) {
      w[static_cast<size_t>(cind[p])] += yi * cval[p];
      mag[static_cast<size_t>(cind[p])] += std::fabs(yi * cval[p]);
    }
  }
  if (limits != nullptr) workadd(limits, 4.0 * (n + m) + 2.0 * nz);
  for (int32_t j = 0; j < n; ++j) {
    const int code = checkentry(w[static_cast<size_t>(j)], tolerance, false, &y[j]);
    if (code != IISPROOF_BUILT) return fail(code);
  }
  const int32_t k = spxinfeasvar(lp->lpwork);
  // The multipliers against the final basis: the proof is row k of the basis inverse times the
  // rows, so every basic variable but k and every free nonbasic one has none. The column part is
  // y A computed here: an entry at the level of its own rounding (against the sum of the
  // magnitudes it adds up) counts as none.
  const spxwork *wk = lp->lpwork;
  const bool statuses = wk->n == n && wk->m == m && wk->vstat != nullptr;
  if (statuses) {
    for (int32_t j = 0; j < n + m; ++j) {
      const double v = y[j];
      if (v == 0.0 || j == k) continue;
      const int32_t st = wk->vstat[j];
      if (st >= 0 || st == VSTAT_FREE || st == VSTAT_TEMPFIXED) {
        if (j < n && std::fabs(v) <= 1e-9 * mag[static_cast<size_t>(j)]) continue;
        return fail(IISPROOF_INCONSISTENT);
      }
    }
  }
  if (x != nullptr) {
    // The reference point of the basis, and the proof's identity on it: for any x with row
    // slacks s = b - A x, sum_j (y A)_j x_j + sum_i y_i s_i = y b.
    if (!statuses || k < 0) return fail(IISPROOF_NONE);
    std::vector<double> xv(static_cast<size_t>(std::max(n, 1))), sl(static_cast<size_t>(std::max(m, 1))),
        lb(xv.size()), ub(xv.size());
    if (spxsolvecs(lp, xv.data(), sl.data(), nullptr, nullptr) != 0) return fail(IISPROOF_NONE);
    if (n > 0 && (rc = ZLVgetdblattrarray(lp, "LB", 0, n, lb.data())) != 0) return rc;
    if (n > 0 && (rc = ZLVgetdblattrarray(lp, "UB", 0, n, ub.data())) != 0) return rc;
    for (int32_t j = 0; j < n + m; ++j) {
      double v = 0.0;
      if (j == k) {
        v = j < n ? xv[static_cast<size_t>(j)] : sl[static_cast<size_t>(j - n)];
      } else if (j < n) {
        const int32_t st = wk->vstat[j];
        if (st == VSTAT_LOWER || st == VSTAT_FIXED) v = lb[static_cast<size_t>(j)];
        if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) v = ub[static_cast<size_t>(j)];
      }
      x[j] = v;
    }
    double gap = total;
    for (int32_t j = 0; j < n + m; ++j) gap -= y[j] * x[j];
    if (limits != nullptr) workadd(limits, 3.0 * (n + m));
    if (std::fabs(0.01 * gap) > tolerance) return fail(IISPROOF_INCONSISTENT);
  }
  *basicvar = k;
  *sense = 1;
  *rhs = total;
  rc = iisproofnormalize(lp, rowtags, *sense, rhs, tag, quality, y, status, limits);
  if (rc != 0) return rc;
  if (*status != IISPROOF_BUILT) return fail(*status);
  return 0;
}

}  // namespace zelvon
