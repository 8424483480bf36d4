// Fixings of the quadratic-constraint pass: columns that live in one '<' constraint only and
// are set where they loosen it most, equality constraints left with one linear term, and the
// closed-form solve of a model reduced to one linear row and product bounds x_i x_j >= k.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/qcpass/qcpass.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t QCBITS = PRE_FQCQUAD | PRE_FQCLIN;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// Fixes column j at v through the primitive of the storage the working model works on.
int fixat(ZLVenv *env, prewmodel *w, int32_t j, double v) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  return precsrmatrix(w) ? prefixcolcmp(env, w, j, 1, v, inf) : prefixcol(env, w, j, 1, v, inf);
}

}  // namespace

int preqconeqcfix(ZLVenv *env, prewmodel *w, workctr *work) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const int32_t n = w->ncols;
  const int32_t nqc = w->nqc;
  std::vector<int64_t> mark;
  try {
    mark.assign(static_cast<size_t>(std::max(n, 1)), -2);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // -2: not fixable here; -1: eligible, not seen; q: the column belongs to constraint q;
  // nqc + p: it also has the linear term at position p there.
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] == 0 && w->ub[j] - w->lb[j] > PRE_TINY && (w->colflags[j] & ~QCBITS) == 0) {
      mark[static_cast<size_t>(j)] = -1;
    }
  }
  charge(work, 5.0 * n);
  for (int32_t q = 0; q < nqc; ++q) {
    const bool eq = w->qcsense[q] == '=';
    for (int32_t t = w->qcqbeg[q]; t < w->qcqend[q]; ++t) {
      const int32_t i = w->qcqrow[t];
      const int32_t j = w->qcqcol[t];
      if (eq || i != j) {
        mark[static_cast<size_t>(i)] = mark[static_cast<size_t>(j)] = -2;
      } else {
        int64_t &m = mark[static_cast<size_t>(i)];
        m = m == -1 ? q : -2;
      }
    }
    charge(work, 4.0 * (w->qcqend[q] - w->qcqbeg[q]));
    for (int32_t p = w->qclbeg[q]; p < w->qclend[q]; ++p) {
      int64_t &m = mark[static_cast<size_t>(w->qclind[p])];
      if (eq) {
        m = -2;
      } else if (m == q) {
        m = int64_t{nqc} + p;
      } else if (m == -1) {
        m = q;
      } else {
        m = -2;
      }
    }
    charge(work, 2.0 * (w->qclend[q] - w->qclbeg[q]) + 4.0);
  }
  const bool continuous = w->coltype == nullptr;
  for (int32_t q = 0; q < nqc; ++q) {
    if (w->qcsense[q] != '<') continue;
    for (int32_t t = w->qcqbeg[q]; t < w->qcqend[q]; ++t) {
      const int32_t j = w->qcqrow[t];
      const int64_t m0 = mark[static_cast<size_t>(j)];
      if (j != w->qcqcol[t] || m0 < 0) continue;
      const double qv = w->qcqval[t];
      const double mv = m0 >= nqc ? w->qclval[m0 - nqc] : 0.0;
      const double l = w->lb[j], u = w->ub[j];
      const auto f = [&](double x) { return qv * x * x + mv * x; };
      double cand = 0.0, fcand = PRE_NOVALUE;
      if (std::fabs(qv) > PRE_ZERO) {
        const double t0 = -0.5 * mv / qv;
        if (t0 > l + PRE_TINY && t0 < u - PRE_TINY) {
          if (continuous || w->coltype[j] == 'C') {
            cand = t0;
            fcand = f(t0);
          } else {
            const double fl = std::floor(t0);
            if (fl > l + PRE_TINY) cand = fl, fcand = f(fl);
            if (fl + 1 < u - PRE_TINY && f(fl + 1) < fcand) cand = fl + 1, fcand = f(fl + 1);
          }
        }
      }
      double point = f(l) < fcand ? l : cand;
      if (f(u) < f(point)) point = u;
      if (std::fabs(point) >= 1e6) continue;
      const double c = w->obj[j];
      if (std::fabs(c) < PRE_ZERO || (point == u && c < 0) || (c > 0 && point == l)) {
        const int rc = fixat(env, w, j, point);
        if (rc != 0) return rc;
      }
    }
    for (int32_t p = w->qclbeg[q]; p < w->qclend[q]; ++p) {
      const int32_t j = w->qclind[p];
      if (mark[static_cast<size_t>(j)] != q) continue;
      const double a = w->qclval[p];
      const double c = w->obj[j];
      int rc = 0;
      if (a > PRE_ZERO && c >= -PRE_ZERO && w->lb[j] > -inf) {
        rc = fixat(env, w, j, w->lb[j]);
      } else if (a < -PRE_ZERO && c <= PRE_ZERO && w->ub[j] < inf) {
        rc = fixat(env, w, j, w->ub[j]);
      }
      if (rc != 0) return rc;
    }
    charge(work, 7.0 * (w->qcqend[q] - w->qcqbeg[q]) + 5.0 * (w->qclend[q] - w->qclbeg[q]) + 5.0);
  }
  return 0;
}

int preqceqlinfix(ZLVenv *env, prewmodel *w, workctr *work) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double tol = env->par[P_FeasibilityTol].d;
  for (int32_t q = 0; q < w->nqc; ++q) {
    charge(work, 6.0);
    if (w->qcqend[q] != w->qcqbeg[q] || w->qclend[q] - w->qclbeg[q] != 1 || w->qcsense[q] != '=') {
      continue;
    }
    charge(work, 10.0);
    const int32_t j = w->qclind[w->qclbeg[q]];
    const double a = w->qclval[w->qclbeg[q]];
    if (std::fabs(a) <= PRE_ZERO || w->colcnt[j] < 0) continue;
    const double rhs = w->qcrhs[q];
    const double s = a > 0 ? 1.0 : -1.0;
    double v = rhs / a;
    if (v > w->ub[j]) {
      v = std::max(w->ub[j], (rhs - s * tol) / a);
      if (v - w->ub[j] > tol) {
        w->infcol = j;
        return PRE_INFEASIBLE;
      }
    } else if (v < w->lb[j]) {
      v = std::min(w->lb[j], (rhs + s * tol) / a);
      if (w->lb[j] - v > tol) {
        w->infcol = j;
        return PRE_INFEASIBLE;
      }
    }
    // The compressed fixing needs the compressed copies; on the linked lists the list one.
    const int rc =
        precsrmatrix(w) ? prefixcolcmp(env, w, j, 1, v, inf) : prefixcol(env, w, j, 1, v, inf);
    if (rc != 0) return rc;
  }
  return 0;
}

int prehypsolve(int32_t n, const double *c, const double *d, const double *a, double *x,
                workctr *work, double b, double tol) {
  for (int32_t i = 0; i < n; ++i) {
    charge(work, 3.0);
    if (c[i] < PRE_TINY || d[i] < PRE_TINY || a[i] < PRE_TINY) return 1;
  }
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    x[i] = std::sqrt(d[i] / c[i]);
    sum += a[i] * x[i];
  }
  charge(work, 10.0 * n);
  if (sum < b + tol) return 0;
  // Newton steps on the multiplier of the row: x_i(l) = sqrt(d_i / (a_i l + c_i)) makes
  // g(l) = sum a_i x_i(l) - b convex and decreasing, so the steps approach its root from the
  // left and stop at the first point that meets the row.
  double lambda = 0.0;
  double h = 0.0;
  for (int32_t i = 0; i < n; ++i) h += a[i] * a[i] * x[i] * x[i] * x[i] / d[i];
  charge(work, 6.0 * n);
  for (int iter = 0; iter < 200; ++iter) {
    const double g = sum - b;
    if (!(h > 0)) return 1;
    lambda += g / (0.5 * h);
    sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      x[i] = std::sqrt(d[i] / (a[i] * lambda + c[i]));
      sum += a[i] * x[i];
    }
    charge(work, 11.0 * n);
    if (sum - b < tol) return 0;
    h = 0.0;
    for (int32_t i = 0; i < n; ++i) h += a[i] * a[i] * x[i] * x[i] * x[i] / d[i];
    charge(work, 6.0 * n);
  }
  return 1;
}

namespace {

// Visits the live entries (row, coefficient) of row r in the storage the model works on.
template <typename F>
void rowvisit(prewmodel *w, int32_t r, F f) {
  if (precsrmatrix(w)) {
    const int64_t beg = w->crowbeg[r];
    const int64_t end = beg + std::max(w->crowlen[r], 0);
    for (int64_t p = beg; p < end; ++p) {
      const int32_t j = w->crowind[p];
      if (j >= 0 && w->colcnt[j] >= 0) f(j, w->crowval[p]);
    }
    return;
  }
  for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) f(e->col, e->coef);
  }
}

void emptyquad(prewmodel *w, int32_t q, workctr *work) {
  w->qcqend[q] = w->qcqbeg[q];
  w->qcrhs[q] = 0.0;
  ++w->ndelqc;
  charge(work, 3.0);
}

}  // namespace

int preqchypsolve(ZLVenv *env, prewmodel *w, workctr *work) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double tol = env->par[P_FeasibilityTol].d;
  const int32_t n = w->ncols;
  int32_t r = -1;
  for (int32_t i = 0; i < w->nrows && r < 0; ++i) {
    if (w->rowcnt[i] > 0) r = i;
  }
  if (r < 0 || w->rhs[r] < 0 || w->sense[r] == '=') return 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] < 0) continue;
    charge(work, 5.0);
    if (w->obj[j] < PRE_ZERO || (w->colflags[j] & ~QCBITS) != 0 || std::fabs(w->lb[j]) > PRE_ZERO ||
        w->ub[j] < inf) {
      return 0;
    }
  }
  std::vector<int32_t> partner;
  std::vector<double> kbound;
  try {
    partner.assign(static_cast<size_t>(std::max(n, 1)), -1);
    kbound.assign(partner.size(), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t q = 0; q < w->nqc; ++q) {
    charge(work, 10.0);
    if (w->qclend[q] != w->qclbeg[q]) return 0;
    const int32_t nq = w->qcqend[q] - w->qcqbeg[q];
    if (nq == 0) continue;
    if (nq != 1) return 0;
    const int32_t t = w->qcqbeg[q];
    const int32_t i = w->qcqrow[t], j = w->qcqcol[t];
    const double qv = w->qcqval[t];
    if (i == j || qv > -PRE_ZERO || w->qcrhs[q] > 0) return 0;
    if (w->colcnt[i] < 0 || w->colcnt[j] < 0) return 0;
    if (partner[static_cast<size_t>(i)] != -1 || partner[static_cast<size_t>(j)] != -1) return 0;
    if (w->colcnt[i] + w->colcnt[j] > 1) return 0;
    const int32_t first = w->colcnt[j] > 0 ? j : i;
    const int32_t second = first == i ? j : i;
    partner[static_cast<size_t>(first)] = second;
    partner[static_cast<size_t>(second)] = -2;
    kbound[static_cast<size_t>(first)] = w->qcrhs[q] / qv;
  }
  bool negative = false;
  rowvisit(w, r, [&](int32_t, double a) {
    charge(work, 2.0);
    if (a < 0) negative = true;
  });
  if (negative) return 0;
  // Columns without rows: alone at their lower bound 0, a pair at the point of least cost on
  // x_j x_p = k (both at 0 when k is 0, where every point of the pair meets the bound).
  const auto clearfix = [&](int32_t j, double v) {
    w->colflags[j] = 0;
    return fixat(env, w, j, v);
  };
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] != 0) continue;
    charge(work, 5.0);
    const int32_t p = partner[static_cast<size_t>(j)];
    int rc = 0;
    if (p == -1) {
      rc = clearfix(j, w->lb[j]);
    } else if (p >= 0) {
      const double k = kbound[static_cast<size_t>(j)];
      double x = 0.0, y = 0.0;
      if (k > 0) {
        x = std::sqrt(k * w->obj[p] / w->obj[j]);
        y = k / x;
      }
      rc = clearfix(j, x);
      if (rc == 0) rc = clearfix(p, y);
    }
    if (rc != 0) return rc;
  }
  // The row's columns without a partner go to 0; the first members of pairs form the
  // separable problem of the closed form.
  std::vector<int32_t> rowcols;
  std::vector<double> rowcoef;
  try {
    rowvisit(w, r, [&](int32_t j, double a) {
      rowcols.push_back(j);
      rowcoef.push_back(a);
    });
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::vector<double> cc, dd, aa, xx;
  std::vector<int32_t> uu;
  try {
    for (size_t e = 0; e < rowcols.size(); ++e) {
      charge(work, 10.0);
      const int32_t j = rowcols[e];
      const int32_t p = partner[static_cast<size_t>(j)];
      if (p == -1) {
        const int rc = clearfix(j, 0.0);
        if (rc != 0) return rc;
      } else if (p >= 0) {
        cc.push_back(w->obj[j]);
        dd.push_back(w->obj[p] * kbound[static_cast<size_t>(j)]);
        aa.push_back(rowcoef[e]);
        uu.push_back(j);
      }
    }
    xx.assign(uu.size(), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const auto m = static_cast<int32_t>(uu.size());
  const int solved =
      prehypsolve(m, cc.data(), dd.data(), aa.data(), xx.data(), work, w->rhs[r], tol);
  if (solved == 0) {
    for (int32_t e = 0; e < m; ++e) {
      const int32_t u = uu[static_cast<size_t>(e)];
      const int32_t p = partner[static_cast<size_t>(u)];
      int rc = clearfix(u, xx[static_cast<size_t>(e)]);
      if (rc == 0) rc = clearfix(p, kbound[static_cast<size_t>(u)] / xx[static_cast<size_t>(e)]);
      if (rc != 0) return rc;
      charge(work, 6.0);
    }
    // The row has no entries left and every product bound is met.
    if (precsrmatrix(w)) {
      prelpdelrow(w, r, PRE_ROWDROP, false);
    } else {
      predelrow(w, r);
    }
    for (int32_t q = 0; q < w->nqc; ++q) {
      if (w->qcqend[q] != w->qcqbeg[q]) emptyquad(w, q, work);
    }
    return 0;
  }
  // The row stays; the constraints of the pairs fixed above are met and go.
  for (int32_t q = 0; q < w->nqc; ++q) {
    charge(work, 5.0);
    if (w->qcqend[q] == w->qcqbeg[q]) continue;
    if (w->colflags[w->qcqrow[w->qcqbeg[q]]] == 0) emptyquad(w, q, work);
  }
  return 0;
}

}  // namespace zelvon
