// The optimality check of the point a simplex solve answers, on the caller's model.
#include "lp/dual/spxfinalcheck.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "lp/driver/lpmodeldata.h"
#include "env/params/params.h"
#include "lp/pwl/pwlobj.h"
#include "lp/services/spxsolget.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using dvec = std::vector<double, envallocator<double>>;

// The answer's values are doubles: each entry of Pi is the exact dual of its basis rounded to
// half a unit in the last place, a scaled model's stored coefficients are the caller's rounded
// the same way, and the sum below rounds once per term. The reduced cost of a column strictly
// inside its bounds, which the basis makes zero, comes out of that sum off zero by a unit or so
// in the last place of the magnitudes of its terms: duals of 1e9 on a column whose cost is 1e8
// leave 1e-6 that no point in doubles can remove, and neither a tighter pass nor extended
// precision changes it. Such a residual within twice that bound reads as zero. A column at a
// bound keeps the sign test on the value as computed (its sign says whether the vertex is
// optimal), and so do the rows: a point whose values run to 1e12 may miss a row by 1e-4 in
// round-off, but the remedies can move it to a vertex that meets the row, and node LPs over
// columns bounded by 1e12 need them to.
constexpr double ROUNDOFFSHARE = 2 * std::numeric_limits<double>::epsilon();

double roundoffzero(double v, double size) {
  return std::fabs(v) <= ROUNDOFFSHARE * size ? 0.0 : v;
}

// The caller's coefficient of stored matrix entry k in column j: scaling, column negation and
// the negated '>' rows of the internal form undone.
double callercoef(const mdldata *d, int32_t j, int64_t k) {
  const int32_t i = d->vind[k];
  double v = d->vval[k];
  if (d->colscale != nullptr) v /= d->colscale[j];
  if (d->rowscale != nullptr) v /= d->rowscale[i];
  if (mdlcolnegated(d, j)) v = -v;
  if (d->sense[i] == '>') v = -v;
  return v;
}

// The multiplier that undoes a scaling factor f exactly: 1/f when f is a power of two (then
// v * (1/f) and v / f are the same correctly rounded value), 0 when division must stay.
double exactinverse(double f) {
  const uint64_t bits = std::bit_cast<uint64_t>(f);
  const uint64_t exponent = (bits >> 52) & 0x7ff;
  // A positive normal number with an empty fraction whose inverse is normal too.
  if ((bits & 0x800fffffffffffffULL) != 0 || exponent == 0 || exponent >= 0x7fe) return 0.0;
  return 1.0 / f;
}

// The caller's coefficients of the stored matrix as multipliers: column j's entry k is
// (vval[k] * col[j]) * row[i], with the signs of negated columns and '>' rows carried in the
// multipliers. Set up only when every scaling factor has an exact inverse, so that the product
// is bit for bit callercoef's quotient; otherwise ok stays false and callercoef is used.
struct exactcoefs {
  bool ok = false;
  std::vector<double, envallocator<double>> col, row;
  exactcoefs(const mdldata *d, const envallocator<double> &alloc)
      : col(static_cast<size_t>(d->numvars), 1.0, alloc),
        row(static_cast<size_t>(d->numconstrs), 1.0, alloc) {
    for (int32_t j = 0; j < d->numvars; ++j) {
      double f = 1.0;
      if (d->colscale != nullptr && (f = exactinverse(d->colscale[j])) == 0.0) return;
      col[j] = mdlcolnegated(d, j) ? -f : f;
    }
    for (int32_t i = 0; i < d->numconstrs; ++i) {
      double f = 1.0;
      if (d->rowscale != nullptr && (f = exactinverse(d->rowscale[i])) == 0.0) return;
      row[i] = d->sense[i] == '>' ? -f : f;
    }
    ok = true;
  }
};

void raise(double v, int32_t index, double *worst, int32_t *at) {
  if (v > *worst) {
    *worst = v;
    *at = index;
  }
}

// Dual violation of a value with reduced cost (or row dual) g in the minimisation form, by where
// the value sits: at its lower bound g may be positive, at its upper bound negative, strictly
// inside it must be zero; at both bounds (a fixed value) any g is right.
double signviolation(bool atlower, bool atupper, double g) {
  if (atlower && atupper) return 0.0;
  if (atlower) return g < 0 ? -g : 0.0;
  if (atupper) return g > 0 ? g : 0.0;
  return std::fabs(g);
}

int violations(ZLVmodel *model, double tol, spxfinalvio *vio) {
  const mdldata *d = model->data;
  ZLVenv *env = model->env;
  const int32_t n = d->numvars, m = d->numconstrs;
  const envallocator<double> alloc(env);
  dvec x(n, 0.0, alloc), pi(m, 0.0, alloc);
  dvec lb(n, 0.0, alloc), ub(n, 0.0, alloc), obj(n, 0.0, alloc), rhs(m, 0.0, alloc);
  dvec act(m, 0.0, alloc), grad(n, 0.0, alloc), gradsize(n, 0.0, alloc);
  // The check recomputes row activities and reduced costs itself: only x and the duals are read.
  int code = spxsolvecs(model, x.data(), nullptr, pi.data(), nullptr);
  if (code == 0) code = lpgetlb(model, 0, -1, nullptr, lb.data());
  if (code == 0) code = lpgetub(model, 0, -1, nullptr, ub.data());
  if (code == 0) code = lpgetobj(model, 0, -1, nullptr, obj.data());
  if (code == 0) code = lpgetrhs(model, 0, -1, nullptr, rhs.data());
  if (code != 0) return code;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;

  // Row activities and the reduced costs c - A'Pi, both from the matrix, with the magnitudes of
  // the terms of the reduced costs.
  const exactcoefs exact(d, alloc);
  for (int32_t j = 0; j < n; ++j) {
    double g = obj[j], gsize = std::fabs(obj[j]);
    const double xj = x[j];
    const int64_t end = d->vbeg[j] + d->vlen[j];
    if (exact.ok) {
      const double cj = exact.col[j];
      for (int64_t k = d->vbeg[j]; k < end; ++k) {
        const int32_t i = d->vind[k];
        const double a = (d->vval[k] * cj) * exact.row[i];
        const double api = a * pi[i];
        act[i] += a * xj;
        g -= api;
        gsize += std::fabs(api);
      }
    } else {
      for (int64_t k = d->vbeg[j]; k < end; ++k) {
        const int32_t i = d->vind[k];
        const double a = callercoef(d, j, k);
        const double api = a * pi[i];
        act[i] += a * xj;
        g -= api;
        gsize += std::fabs(api);
      }
    }
    grad[j] = sense * g;
    gradsize[j] = gsize;
  }
  // A quadratic objective adds its gradient (stored values are twice the coefficients, in the
  // minimisation form).
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    const int32_t i = d->qrow[k], j = d->qcol[k];
    double q = d->qval[k];
    if (d->colscale != nullptr) q /= d->colscale[i] * d->colscale[j];
    grad[i] += q * x[j] / 2;
    grad[j] += q * x[i] / 2;
    gradsize[i] += std::fabs(q * x[j] / 2);
    gradsize[j] += std::fabs(q * x[i] / 2);
  }

  *vio = spxfinalvio{};
  for (int32_t j = 0; j < n; ++j) {
    const bool haslo = lb[j] > -ZLV_INFINITY, hasup = ub[j] < ZLV_INFINITY;
    double p = 0.0;
    if (haslo && x[j] < lb[j]) p = lb[j] - x[j];
    if (hasup && x[j] > ub[j]) p = x[j] - ub[j];
    raise(p, j, &vio->primal, &vio->primalindex);
    const bool atlower = haslo && x[j] - lb[j] <= tol;
    const bool atupper = hasup && ub[j] - x[j] <= tol;
    double left = 0, right = 0;
    if (pwlslopesat(d, j, x[j], tol, &left, &right)) {
      // A piecewise-linear term: the rate of any slope between those meeting at x is right.
      double q = 0.0;
      if (!(atlower && atupper)) {
        if (!atlower) q = std::max(q, left + grad[j]);
        if (!atupper) q = std::max(q, -(right + grad[j]));
      }
      raise(q, j, &vio->dual, &vio->dualindex);
      continue;
    }
    const double g = atlower || atupper ? grad[j] : roundoffzero(grad[j], gradsize[j]);
    raise(signviolation(atlower, atupper, g), j, &vio->dual, &vio->dualindex);
  }
  for (int32_t i = 0; i < m; ++i) {
    // r = activity - rhs; a '<' row may have r <= 0 and a dual of the minimisation form y <= 0
    // when active, a '>' row r >= 0 and y >= 0; an equality row any dual.
    const double r = act[i] - rhs[i];
    const double y = sense * pi[i];
    double p = 0.0, q = 0.0;
    if (d->sense[i] == '<') {
      p = r > 0 ? r : 0.0;
      q = signviolation(false, r >= -tol, y);
    } else if (d->sense[i] == '>') {
      p = r < 0 ? -r : 0.0;
      q = signviolation(r <= tol, false, y);
    } else {
      p = std::fabs(r);
    }
    raise(p, n + i, &vio->primal, &vio->primalindex);
    raise(q, n + i, &vio->dual, &vio->dualindex);
  }
  return 0;
}

// The ray test on the caller's model: r moves no bounded column past its bound, keeps every row
// on its side (equalities unchanged) and lowers the objective of the minimisation form.
int raytest(ZLVmodel *model, workctr *wc, int *isray) {
  const mdldata *d = model->data;
  ZLVenv *env = model->env;
  const int32_t n = d->numvars, m = d->numconstrs;
  const envallocator<double> alloc(env);
  dvec r(n, 0.0, alloc), lb(n, 0.0, alloc), ub(n, 0.0, alloc), obj(n, 0.0, alloc);
  dvec act(m, 0.0, alloc), size(m, 0.0, alloc);
  int code = spxunbdraysel(model, r.data(), wc);
  if (code == 0) code = lpgetlb(model, 0, -1, nullptr, lb.data());
  if (code == 0) code = lpgetub(model, 0, -1, nullptr, ub.data());
  if (code == 0) code = lpgetobj(model, 0, -1, nullptr, obj.data());
  if (code != 0) return code;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const double ft = env->par[P_FeasibilityTol].d;

  double rmax = 0.0;
  for (int32_t j = 0; j < n; ++j) rmax = std::max(rmax, std::fabs(r[j]));
  if (!(rmax > 0.0) || !std::isfinite(rmax)) return 0;
  double cr = 0.0, crsize = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double v = r[j] / rmax;
    if (lb[j] > -ZLV_INFINITY && v < -ft) return 0;
    if (ub[j] < ZLV_INFINITY && v > ft) return 0;
    cr += sense * obj[j] * v;
    crsize += std::fabs(obj[j] * v);
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      const double a = callercoef(d, j, k) * v;
      act[d->vind[k]] += a;
      size[d->vind[k]] += std::fabs(a);
    }
  }
  // The objective must fall by more than the round-off of its own sum.
  if (!(cr < -1e-9 * crsize) || !(cr < 0.0)) return 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t i = 0; i < m; ++i) {
    // An inequality whose right-hand side is at or beyond the infinite bound (kept as '<' in
    // the data) is a free row, which the simplex solved as one: any change keeps it.
    if (d->sense[i] != '=' && d->rhs[i] >= inf) continue;
    // Row i's change may stray from its side by FeasibilityTol against the larger of the ray's
    // size (1) and the sum of the moved terms' magnitudes.
    const double tol = ft * std::max(1.0, size[i]);
    if (d->sense[i] != '>' && act[i] > tol) return 0;
    if (d->sense[i] != '<' && act[i] < -tol) return 0;
  }
  *isray = 1;
  return 0;
}

// The proof test on the caller's model. The Farkas dual y combines the rows into y'Ax <= y'b
// (y >= 0 on '<' rows, y <= 0 on '>' rows, any sign on equalities; an entry of the wrong sign
// leaves its row out, which keeps the combination valid). The least value of y'Ax over the
// column bounds must exceed y'b by more than any point within FeasibilityTol of every row and
// bound could close: FeasibilityTol times the rows' weight sum |y_i| plus the bounds' weight
// sum |(y'A)_j|. A column with an infinite bound on the side its coefficient needs proves only
// with a coefficient that is zero within the round-off of its sum.
int prooftest(ZLVmodel *model, workctr *wc, int *isproof) {
  const mdldata *d = model->data;
  ZLVenv *env = model->env;
  const int32_t n = d->numvars, m = d->numconstrs;
  const envallocator<double> alloc(env);
  dvec y(static_cast<size_t>(std::max(m, 1)), 0.0, alloc), lb(n, 0.0, alloc), ub(n, 0.0, alloc);
  dvec rhs(m, 0.0, alloc), a(n, 0.0, alloc), asize(n, 0.0, alloc);
  std::vector<int32_t, envallocator<int32_t>> ind(static_cast<size_t>(std::max(m, 1)), 0,
                                                  envallocator<int32_t>(env));
  int count = 0;
  double proof = 0.0;
  int code = spxfarkassel(model, &count, ind.data(), y.data(), &proof, wc);
  if (code == 0 && count >= 0) {
    // Sparse: spread the entries over the rows.
    dvec sparse(y.begin(), y.begin() + count, alloc);
    std::fill(y.begin(), y.end(), 0.0);
    for (int k = 0; k < count; ++k) y[ind[k]] = sparse[k];
  }
  if (code == 0) code = lpgetlb(model, 0, -1, nullptr, lb.data());
  if (code == 0) code = lpgetub(model, 0, -1, nullptr, ub.data());
  if (code == 0) code = lpgetrhs(model, 0, -1, nullptr, rhs.data());
  if (code != 0) return code;
  const double ft = env->par[P_FeasibilityTol].d;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  double beta = 0.0, weight = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const char sense = d->sense[i];
    const bool freerow = sense != '=' && d->rhs[i] >= inf;
    if (freerow || (sense == '<' && y[i] < 0) || (sense == '>' && y[i] > 0) || !std::isfinite(y[i])) {
      y[i] = 0.0;
    }
    beta += y[i] * rhs[i];
    weight += std::fabs(y[i]);
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      const double t = y[d->vind[k]] * callercoef(d, j, k);
      a[j] += t;
      asize[j] += std::fabs(t);
    }
  }
  double least = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double v = roundoffzero(a[j], asize[j]);
    if (v == 0.0) continue;
    const double bound = v > 0 ? lb[j] : ub[j];
    if (!(std::fabs(bound) < ZLV_INFINITY)) return 0;
    least += v * bound;
    weight += std::fabs(v);
  }
  *isproof = least - beta > ft * std::max(1.0, weight) ? 1 : 0;
  return 0;
}

}  // namespace

int spxproofcheck(ZLVmodel *model, workctr *wc, int *isproof) {
  *isproof = 0;
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  try {
    return prooftest(model, wc, isproof);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int spxraycheck(ZLVmodel *model, workctr *wc, int *isray) {
  *isray = 0;
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  try {
    return raytest(model, wc, isray);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int spxfinalviolations(ZLVmodel *model, double tol, spxfinalvio *vio) {
  *vio = spxfinalvio{};
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  try {
    return violations(model, tol, vio);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int spxfinalcheck(ZLVmodel *model, spxfinalvio *vio, int *optimal) {
  *optimal = 0;
  const parslot *par = model->env->par;
  const int rc = spxfinalviolations(model, par[P_FeasibilityTol].d, vio);
  if (rc != 0) return rc;
  *optimal = vio->primal <= par[P_FeasibilityTol].d && vio->dual <= par[P_OptimalityTol].d ? 1 : 0;
  return 0;
}

}  // namespace zelvon
