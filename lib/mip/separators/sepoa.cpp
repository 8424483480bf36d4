// The outer-approximation separators: the convex quadratic constraints of the search's problem
// (sepoa) and the bilinear rows with a convex square (sepoa2).
#include "mip/separators/sepoa.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipqrowkinds.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepoagrad.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using envvec = std::vector<T, envallocator<T>>;

// Working storage of one call, n entries per array; the accumulator starts at OA_ABSENT and the
// builders' double scratch at 0.
struct oastore {
  envvec<double> point, dense, dwork, cutval;
  envvec<int32_t> support, iwork, cutind;
  // The terms of one constraint in the order handed to the builders.
  envvec<int32_t> qrow, qcol;
  envvec<double> qval;
  oawork w{};
  explicit oastore(ZLVenv *env)
      : point(envallocator<double>(env)),
        dense(envallocator<double>(env)),
        dwork(envallocator<double>(env)),
        cutval(envallocator<double>(env)),
        support(envallocator<int32_t>(env)),
        iwork(envallocator<int32_t>(env)),
        cutind(envallocator<int32_t>(env)),
        qrow(envallocator<int32_t>(env)),
        qcol(envallocator<int32_t>(env)),
        qval(envallocator<double>(env)) {}
  // 10001 when memory runs out.
  int make(int32_t n, int32_t maxterms, const double *x) {
    try {
      const size_t m = static_cast<size_t>(std::max(n, 1));
      point.assign(x, x + n);
      point.resize(m, 0.0);
      dense.assign(m, OA_ABSENT);
      dwork.assign(m, 0.0);
      cutval.assign(m, 0.0);
      support.assign(m, 0);
      iwork.assign(m, 0);
      cutind.assign(m, 0);
      const size_t t = static_cast<size_t>(std::max(maxterms, 1));
      qrow.assign(t, 0);
      qcol.assign(t, 0);
      qval.assign(t, 0.0);
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    w = oawork{point.data(), dense.data(), support.data(), iwork.data(), dwork.data()};
    return 0;
  }
};

// Constraint i of the problem. The problem's constraints are convex: either their quadratic
// form is positive semi-definite, or they have the shape of a second-order cone, whose negative
// term (a square or a product of non-negative columns that stand in no other term) comes first
// and is linearised at a point moved onto the constraint. A positive semi-definite form whose
// first term is not a square of non-negative coefficient (a product, whose columns then stand
// in squares of their own) is handed on with its first such square leading: its plain gradient
// is a valid cut, while a leading product linearised on its own would hold only for the cone
// shapes.
oacon constraint(const mipprob &p, int32_t i, oastore &st) {
  const int32_t l0 = p.qclbeg[i], q0 = p.qcqbeg[i];
  const int32_t nterm = p.qcqbeg[i + 1] - q0;
  oacon c{p.qcrhs[i], p.qclbeg[i + 1] - l0, p.qclind + l0, p.qclval + l0,
          nterm,      p.qcqrow + q0,        p.qcqcol + q0, p.qcqval + q0};
  if (nterm == 0 || (c.qrow[0] == c.qcol[0] && c.qval[0] >= 0.0)) return c;
  bool shared = false;
  for (int32_t k = 1; k < nterm && !shared; ++k) {
    for (const int32_t j : {c.qrow[k], c.qcol[k]})
      shared = shared || j == c.qrow[0] || j == c.qcol[0];
  }
  if (!shared) return c;
  int32_t lead = -1;
  for (int32_t k = 1; k < nterm && lead < 0; ++k) {
    if (c.qrow[k] == c.qcol[k] && c.qval[k] > 0.0) lead = k;
  }
  if (lead < 0) return c;
  int32_t at = 0;
  st.qrow[at] = c.qrow[lead];
  st.qcol[at] = c.qcol[lead];
  st.qval[at++] = c.qval[lead];
  for (int32_t k = 0; k < nterm; ++k) {
    if (k == lead) continue;
    st.qrow[at] = c.qrow[k];
    st.qcol[at] = c.qcol[k];
    st.qval[at++] = c.qval[k];
  }
  c.qrow = st.qrow.data();
  c.qcol = st.qcol.data();
  c.qval = st.qval.data();
  return c;
}

// Files one cut: *added grows when the pool (or the node's pending record) took it.
int filecut(mipsearch *s, int32_t len, const int32_t *ind, const double *val, double rhs,
            int32_t keep, int32_t force, int32_t *added, workctr *work) {
  int took = 0;
  const int rc = cutaddpool(s, len, ind, val, '<', CUT_OA, rhs, 0, &took, work, 0, keep,
                            force >= 2 ? 1 : 0, force != 0 ? 1 : 0, 1, 1);
  if (took != 0) ++*added;
  return rc;
}

double numericlimit(int32_t focus) {
  if (focus <= 0) return 1e8;
  if (focus == 1) return 1e7;
  return 1e6;
}

// The exact tangent of g at z (g(z) + grad g(z) (x - z) <= b): the gradient cut whose right side
// takes the slack at z, so that it holds at every point of the constraint also when z lies a
// little inside or outside it.
double tangent(const oacon &c, const double *z, const oawork &w, int32_t *len, int32_t *ind,
               double *val) {
  return oagradcut(c, 0, z, w, len, ind, val) + oaslack(c, z);
}

// Mode 3 on constraint i at the ray r: the point y on the constraint along r (shifted by an
// anchor on the leading term where the shape gives one) whose tangent the ray breaks. False
// when the constraint is not selected or no point is found.
bool raypoint(const oacon &c, const double *r, const double *lb, const double *ub,
              const oawork &w) {
  const double qr = oaquadpart(c, r);
  const double ar = oalinpart(c, r);
  const bool select =
      (c.nterm > 0 && qr > 1e-6) || ((qr >= -1e-10 || c.nterm == 0) && c.nlin > 0 && ar > 1e-6);
  if (!select) return false;
  const double b = c.rhs;
  int32_t kind = 0;
  int32_t u = -1, v = -1;
  double pu = 0.0, pv = 0.0;
  double ap = ar, cc = -b;
  if (c.nterm > 0) {
    u = c.qcol[0];
    v = c.qrow[0];
    const double q0 = c.qval[0];
    if (u == v) {
      if (q0 < 0.0 && ub[u] - lb[u] >= 1e-10) {
        const double sg = ub[u] <= -lb[u] ? -1.0 : 1.0;
        pu = 1.0;
        if (b <= 0.0 && 2.0 * std::sqrt(b / q0) >= 1.0) pu = 2.0 * std::sqrt(b / q0);
        pu *= sg;
        kind = 1;
        ap = ar + 2.0 * r[u] * q0 * pu;
        cc = q0 * pu * pu - b;
      }
    } else if (ub[u] - lb[u] >= 1e-10 && ub[v] - lb[v] >= 1e-10) {
      double du = 0.0, dv = 0.0;
      for (int32_t k = 1; k < c.nterm; ++k) {
        if (c.qcol[k] == u) du = c.qval[k];
        if (c.qcol[k] == v) dv = c.qval[k];
      }
      kind = -2;
      if (du >= 0.0 && dv >= 0.0) {
        if (du == 0.0 && dv != 0.0) {
          std::swap(u, v);
          std::swap(du, dv);
        }
        const double su = -lb[u] < ub[u] ? 1.0 : -1.0;
        const double sv = -lb[v] < ub[v] ? 1.0 : -1.0;
        const double qp = q0 * su * sv;
        bool anchor = false;
        if (qp < 0.0 && q0 * q0 > 4.0 * du * dv) {
          if (du - b + dv + qp < -0.001) {
            pu = su;
            pv = sv;
            anchor = true;
          } else if (du != 0.0 && dv != 0.0) {
            const double z = qp / std::sqrt(du * dv) + 2.0;
            if (z <= -1e-10) {
              const double wv = std::sqrt((b - 1.0) / z);
              pu = std::sqrt(du) * su * wv;
              pv = std::sqrt(dv) * sv * wv;
              anchor = true;
            }
          } else if (du != 0.0) {
            pu = su;
            pv = (b - 1.0 - du) * su / q0;
            anchor = true;
          } else {
            const double om = std::sqrt(sv * su * (b - 1.0) / q0);
            pu = om * su;
            pv = om * sv;
            anchor = true;
          }
        }
        if (anchor && std::isfinite(pu) && std::isfinite(pv)) {
          kind = 2;
          ap = ar + 2.0 * (du * r[u] * pu + dv * r[v] * pv) + q0 * (r[u] * pv + r[v] * pu);
          cc = du * pu * pu - b + (q0 * pu + dv * pv) * pv;
        }
      }
    }
  }
  if (kind <= 0) {
    ap = ar;
    cc = -b;
  }
  double lambda = 1.0;
  if (qr <= 1e-6) {
    if (kind > 0 && -cc / ap > 1e-10) {
      lambda = -cc / ap;
    } else {
      lambda = std::max(1.0, -1.2 * cc / ap + 0.5);
    }
  } else {
    const double d = ap * ap - 4.0 * qr * cc;
    bool used = false;
    if (d >= 0.0) {
      lambda = (std::sqrt(d) - ap) / (2.0 * qr);
      if (kind > 0 && lambda >= 0.0 && lambda <= 1e6) {
        used = true;
      } else if (kind > 0) {
        kind = -kind;
      }
    } else {
      if (kind > 0) kind = -kind;
      lambda = -1e100;
    }
    if (!used) {
      const double mu = ap <= 0.0 ? -ap / qr : 0.0;
      if (lambda < mu) lambda = std::max(1.0, mu);
      if (kind < 1 && lambda < 0.5) lambda = 1.0;
    }
  }
  if (!std::isfinite(lambda)) return false;
  double *y = w.point;
  oaconcols(c, [&](int32_t j) { y[j] = lambda * r[j]; });
  if (kind == 1 || kind == 2) y[u] += pu;
  if (kind == 2) y[v] += pv;
  if (kind != 0 && std::fabs(oaslack(c, y)) > 1e-6) return false;
  return true;
}

// The cut of constraint i of structure code kind (mipqrowkinds.h) at x, for the builder
// oastructcut, which reads the shapes with a unit coefficient on the column the constraint
// bounds: the constraint is handed on divided by that coefficient's magnitude.
void structcut(const mipprob &p, const mipqrows &rows, int32_t i, int32_t kind, const double *x,
               int32_t ray, oastore &st, int32_t *len, double *rhs, int32_t *ind, double *val,
               double *eff) {
  const int32_t l0 = p.qclbeg[i], q0 = p.qcqbeg[i];
  const int32_t nterm = p.qcqbeg[i + 1] - q0;
  double scale = 1.0;
  if (kind == OASTRUCT_SQUARE || kind == OASTRUCT_SQUARESW) {
    scale = -p.qclval[l0];
  } else if (kind == OASTRUCT_PRODUCT || kind == OASTRUCT_BINPRODUCT) {
    scale = -p.qcqval[q0];
  }
  double *qv = st.qval.data();
  for (int32_t k = 0; k < nterm; ++k) qv[k] = p.qcqval[q0 + k] / scale;
  oastructcut(p.qcrhs[i] / scale, p.lb, p.vtype, rows.switchbin, p.qclind + l0, p.qclval + l0,
              p.qcqrow + q0, p.qcqcol + q0, qv, x, kind, ray, len, rhs, ind, val, eff);
}

// The cuts of the cone -t^2 + sum x_k^2 <= 0 (t >= 0) of constraint i at x: a member cut
// |x_k| <= t for every member beyond t by 10 FeasibilityTol, and when the cone has two members
// or more the aggregated cut sum xbar_k x_k <= |xbar| t over the members of largest magnitude
// (the small ones are left out once the point violates the cone without them). Both hold on
// the cone: |x_k| <= |x| <= t and, by Cauchy-Schwarz, xbar.x <= |xbar| |x| <= |xbar| t.
int conecuts(mipsearch *s, int32_t i, const double *x, double feastol, double tol2, double tol3,
             int32_t force, oastore &st, int32_t *added, workctr *work) {
  const mipprob &p = s->prob;
  const int32_t q0 = p.qcqbeg[i], q1 = p.qcqbeg[i + 1];
  const int32_t t = p.qcqcol[q0];
  int32_t *ind = st.cutind.data();
  double *val = st.cutval.data();
  int rc = 0;
  for (int32_t k = q0 + 1; k < q1 && rc == 0; ++k) {
    const int32_t j = p.qcqrow[k];
    if (std::fabs(x[j]) < x[t] + 10.0 * feastol) continue;
    ind[0] = t;
    val[0] = -1.0;
    ind[1] = j;
    val[1] = x[j] > 0.0 ? 1.0 : -1.0;
    rc = filecut(s, 2, ind, val, 0.0, 0, force, added, work);
  }
  if (rc != 0 || q1 - q0 < 3) return rc;
  int32_t *members = st.iwork.data();
  int32_t nm = 0;
  for (int32_t k = q0 + 1; k < q1; ++k) members[nm++] = p.qcqrow[k];
  std::sort(members, members + nm,
            [&](int32_t a, int32_t b) { return std::fabs(x[a]) > std::fabs(x[b]); });
  const double big = std::fabs(x[members[0]]);
  const double theta = big * 10.0 * feastol;
  double sigma = -x[t] * x[t];
  int32_t kept = nm;
  for (int32_t k = 0; k < nm; ++k) {
    const double sq = x[members[k]] * x[members[k]];
    if (sigma > theta && sq < sigma && sq < 1e-8) {
      kept = k + 1;
      break;
    }
    sigma += sq;
  }
  if (!(sigma > big * tol2) || !(sigma > (kept + 1) * tol3 * big)) return 0;
  double norm = 0.0;
  for (int32_t k = 0; k < kept; ++k) norm += x[members[k]] * x[members[k]];
  ind[0] = t;
  val[0] = -std::sqrt(norm);
  for (int32_t k = 0; k < kept; ++k) {
    ind[k + 1] = members[k];
    val[k + 1] = x[members[k]];
  }
  return filecut(s, kept + 1, ind, val, 0.0, 0, force, added, work);
}

}  // namespace

int sepoa(mipnode *, mipsearch *search, const double *x, int32_t mode, int32_t force,
          int32_t *counter, double tol1, double tol2, double tol3, int32_t keep, workctr *work) {
  const mipprob &p = search->prob;
  const int32_t n = p.n, nq = p.nqc;
  if (nq <= 0) return 0;
  ZLVenv *env = mipenv(search);
  const double feastol = env->par[P_FeasibilityTol].d;
  const double rate = work != nullptr ? work->rate : 0.0;
  int32_t maxterms = 0;
  for (int32_t i = 0; i < nq; ++i) maxterms = std::max(maxterms, p.qcqbeg[i + 1] - p.qcqbeg[i]);
  oastore st(env);
  if (st.make(n, maxterms, x) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  const oawork &w = st.w;
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  int32_t *ind = st.cutind.data();
  double *val = st.cutval.data();
  const double limit = numericlimit(env->par[P_NumericFocus].i);
  const int32_t keepflag = mode == SEPOA_TANGENT ? keep : 0;
  int32_t added = 0;
  int rc = 0;
  const mipqrows *rows = search->qrows;
  const bool cone = rows != nullptr && rows->cone != 0 && mode != SEPOA_TANGENT;
  const int32_t *kinds = rows != nullptr ? rows->kind : nullptr;
  for (int32_t i = 0; i < nq && rc == 0; ++i) {
    if (cone) {
      rc = conecuts(search, i, x, feastol, tol2, tol3, force, st, &added, work);
      continue;
    }
    const int32_t kind = kinds != nullptr && mode != SEPOA_TANGENT ? kinds[i] : OASTRUCT_NONE;
    const oacon c = constraint(p, i, st);
    int32_t len = 0;
    double rhs = 0.0;
    if (mode == SEPOA_TANGENT) {
      if (std::fabs(oaslack(c, x)) > tol1) continue;
      rhs = tangent(c, x, w, &len, ind, val);
      if (work != nullptr) workadd(work, 5.0 * len * rate);
      int32_t tested = 0;
      bool poor = false;
      for (int32_t k = 0; k < len && !poor; ++k) {
        ++tested;
        const double a = std::fabs(val[k]);
        poor = a > 10.0 / feastol || a < 0.1 * feastol;
      }
      if (work != nullptr) workadd(work, tested * rate);
      if (poor || len == 0 || std::fabs(rhs) > 1e8) continue;
      rc = filecut(search, len, ind, val, rhs, keepflag, force, &added, work);
      continue;
    }
    if (mode == SEPOA_LP) {
      const double s = oaslack(c, x);
      if (s > -tol1) continue;
      double eff = 0.0;
      if (kind != OASTRUCT_NONE) {
        structcut(p, *rows, i, kind, x, 0, st, &len, &rhs, ind, val, &eff);
        if (len == 0 || eff < tol2 || eff < len * tol3) continue;
        rc = filecut(search, len, ind, val, rhs, 0, force, &added, work);
        continue;
      }
      oaquadcut(c.rhs, tol1, feastol, lb, ub, c.nlin, c.lind, c.lval, c.nterm, c.qrow, c.qcol,
                c.qval, x, w, &len, &rhs, ind, val, &eff);
      bool numpoor = std::fabs(rhs) > 1e10;
      for (int32_t k = 0; k < len && !numpoor; ++k) numpoor = std::fabs(val[k]) > limit;
      if (len > 0 && eff >= tol2 && s < std::min(-1e10, 1.1 * c.rhs) && numpoor) {
        // A huge violation gives a poor cut: it is built again at x scaled towards the origin
        // until the constraint's value there is about 1000 above its right-hand side.
        const double a = oalinpart(c, x);
        const double q = oaquadpart(c, x);
        const double t = 1000.0 + std::max(c.rhs, 0.0);
        const double d = a * a + 4.0 * q * t;
        double lambda = 1.0;
        if (d >= 0.0) {
          if (std::fabs(q) >= 1e-10) {
            const double r1 = (std::sqrt(d) - a) / (2.0 * q);
            const double r2 = -(std::sqrt(d) + a) / (2.0 * q);
            lambda = r1 >= 0.0 && r1 <= 1.0 ? r1 : r2;
          } else {
            lambda = t / a;
          }
        }
        double *y = st.point.data();
        oaconcols(c, [&](int32_t j) { y[j] = lambda * x[j]; });
        // The builder moves points inside the same buffer: it works from a copy of y.
        envvec<double> ys(st.point, envallocator<double>(env));
        oaquadcut(c.rhs, tol1, feastol, lb, ub, c.nlin, c.lind, c.lval, c.nterm, c.qrow, c.qcol,
                  c.qval, ys.data(), w, &len, &rhs, ind, val, &eff);
      }
      if (len == 0 || eff < tol2 || eff < len * tol3) continue;
      rc = filecut(search, len, ind, val, rhs, 0, force, &added, work);
      continue;
    }
    if (mode == SEPOA_RAY) {
      if (kind != OASTRUCT_NONE) {
        const double qr = oaquadpart(c, x);
        const double ar = oalinpart(c, x);
        const bool select = (c.nterm > 0 && qr > 1e-6) ||
                            ((qr >= -1e-10 || c.nterm == 0) && c.nlin > 0 && ar > 1e-6);
        if (!select) continue;
        double eff = 0.0;
        structcut(p, *rows, i, kind, x, 1, st, &len, &rhs, ind, val, &eff);
        if (len == 0) continue;
        rc = filecut(search, len, ind, val, rhs, 0, force, &added, work);
        continue;
      }
      if (!raypoint(c, x, lb, ub, w)) continue;
      rhs = tangent(c, st.point.data(), w, &len, ind, val);
      if (len == 0) continue;
      rc = filecut(search, len, ind, val, rhs, 0, force, &added, work);
    }
  }
  if (work != nullptr) {
    if (mode == SEPOA_TANGENT) workadd(work, 11.0 * nq * rate);
    const double size = static_cast<double>(n) + nq + p.qclbeg[nq] + p.qcqbeg[nq];
    workadd(work, 5.0 * size * rate);
  }
  *counter += added;
  return rc;
}

int sepoa2(mipnode *, mipsearch *search, const double *x, int32_t *counter, int32_t keep,
           workctr *work) {
  const mipprob &p = search->prob;
  if (p.nbil <= 0) return 0;
  ZLVenv *env = mipenv(search);
  const double rate = work != nullptr ? work->rate : 0.0;
  const envallocator<double> da(env);
  const envallocator<int32_t> ia(env);
  envvec<double> dense(da), val(da);
  envvec<int32_t> support(ia), ind(ia);
  try {
    const size_t m = static_cast<size_t>(std::max(p.n, 1));
    dense.assign(m, OA_ABSENT);
    val.assign(m, 0.0);
    support.assign(m, 0);
    ind.assign(m, 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  int32_t added = 0;
  for (int32_t t = 0; t < p.nbil; ++t) {
    if (p.billeft[t] != p.bilright[t]) continue;
    const int32_t y = p.billeft[t];
    const double m = p.bilcoef[t];
    const char sense = p.bilsense[t];
    if ((sense == '<' && m <= 0.0) || (sense == '>' && m >= 0.0) || m == 0.0) continue;
    const double o = m > 0.0 ? 1.0 : -1.0;
    const int32_t b0 = p.bilbeg[t], b1 = p.bilbeg[t + 1];
    double act = m * x[y] * x[y];
    for (int32_t k = b0; k < b1; ++k) act += p.bilval[k] * x[p.bilind[k]];
    const double v = o * act - o * p.bilrhs[t];
    if (work != nullptr) workadd(work, 3.0 * (b1 - b0) * rate);
    const bool take = keep != 0 ? (std::fabs(v) <= 1e-9 || v > 0.1) : v > 0.1;
    if (!take) continue;
    int32_t ns = 0;
    auto add = [&](int32_t j, double a) {
      if (dense[j] == OA_ABSENT) {
        dense[j] = a;
        support[ns++] = j;
      } else {
        dense[j] += a;
      }
      if (dense[j] == OA_ABSENT) dense[j] = 0.0;
    };
    for (int32_t k = b0; k < b1; ++k) add(p.bilind[k], p.bilval[k]);
    add(y, 2.0 * m * x[y]);
    int32_t len = 0;
    double big = 0.0, small = MIP_INF;
    for (int32_t k = 0; k < ns; ++k) {
      const int32_t j = support[k];
      const double a = o * dense[j];
      dense[j] = OA_ABSENT;
      if (std::fabs(a) <= 1e-10) continue;
      ind[len] = j;
      val[len++] = a;
      big = std::max(big, std::fabs(a));
      small = std::min(small, std::fabs(a));
    }
    if (len == 0 || big > 1e5 * small) continue;
    const double rhs = o * m * x[y] * x[y] + o * p.bilrhs[t];
    if (keep == 0 &&
        cutviolcheck(len, ind.data(), val.data(), '<', lb, ub, rhs, 0.001, 0.0, x) == 0) {
      continue;
    }
    const int rc = filecut(search, len, ind.data(), val.data(), rhs, keep, 0, &added, work);
    if (rc != 0) {
      *counter += added;
      return rc;
    }
  }
  *counter += added;
  return 0;
}

int sepoaswitch(const mipsearch *search) {
  return mipprobhasq(search->prob) && search->qmethod > 0 ? 1 : 0;
}

double sepoamaxviol(const mipsearch *search, const double *x) {
  const mipprob &p = search->prob;
  double v = 0.0;
  for (int32_t i = 0; i < p.nqc; ++i) {
    double a = -p.qcrhs[i];
    for (int32_t k = p.qclbeg[i]; k < p.qclbeg[i + 1]; ++k) a += p.qclval[k] * x[p.qclind[k]];
    for (int32_t k = p.qcqbeg[i]; k < p.qcqbeg[i + 1]; ++k) {
      a += p.qcqval[k] * x[p.qcqrow[k]] * x[p.qcqcol[k]];
    }
    v = std::max(v, a);
  }
  return v;
}

}  // namespace zelvon
