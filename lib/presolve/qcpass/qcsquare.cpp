// Quadratic constraints in one or two columns: a lone square becomes bounds or a fixing, a square
// with a linear term of its own column becomes bounds, a binary column or a choice between its
// two roots, and two squares of opposite sign become linear rows.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/qcpass/qcpass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

void markcol(prewmodel *w, int32_t j) {
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
}

bool contcol(const prewmodel *w, int32_t j) {
  return w->coltype == nullptr || w->coltype[j] == 'C';
}

// Columns whose bounds this member may move: live, not fixed, not semi-continuous (their zero
// lies outside the bounds the working model holds).
bool movable(const prewmodel *w, int32_t j) {
  return w->colcnt[j] >= 0 && w->ub[j] - w->lb[j] > PRE_TINY && (w->colflags[j] & PRE_FSEMI) == 0;
}

int fixat(ZLVenv *env, prewmodel *w, int32_t j, double v) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  return precsrmatrix(w) ? prefixcolcmp(env, w, j, 1, v, inf) : prefixcol(env, w, j, 1, v, inf);
}

// Writes the bounds [nl, nu] of column j where they tighten, with the activity update, the
// change mark and the tightening count.
void setbnds(ZLVenv *env, prewmodel *w, int32_t j, double nl, double nu) {
  const double ol = w->lb[j], ou = w->ub[j];
  nl = std::max(nl, ol);
  nu = std::min(nu, ou);
  if (nl == ol && nu == ou) return;
  prebndchg(w, j, ol, ou, nl, nu, env->par[P_ZELV_PAR_INFBOUND].d);
  w->lb[j] = nl;
  w->ub[j] = nu;
  if (nl != ol) ++w->nbndtight;
  if (nu != ou) ++w->nbndtight;
  markcol(w, j);
}

// Rounds [nl, nu] for an integral column and checks them: 3 with the column stored when they
// cross by more than the tolerance, else they are applied (a smaller crossing meets at the
// midpoint).
int applybnds(ZLVenv *env, prewmodel *w, int32_t j, double nl, double nu) {
  const double tol = env->par[P_FeasibilityTol].d;
  const double itol = env->par[P_IntFeasTol].d;
  nl = std::max(nl, w->lb[j]);
  nu = std::min(nu, w->ub[j]);
  if (!contcol(w, j)) {
    nl = std::ceil(nl - itol);
    nu = std::floor(nu + itol);
  }
  if (nu - nl < -tol) {
    w->infcol = j;
    return PRE_INFEASIBLE;
  }
  if (nu < nl) nl = nu = (nu < 0 && nl > 0) ? 0.0 : (nl + nu) / 2;
  setbnds(env, w, j, nl, nu);
  return 0;
}

// A new row with the given entries, sense and right-hand side; its activities computed and its
// columns marked.
int addrow(ZLVenv *env, prewmodel *w, int32_t n, const int32_t *cols, const double *coefs,
           char sense, double rhs) {
  int rc = preaddrows(env, w, 1);
  if (rc != 0) return rc;
  const int32_t r = w->nrows - 1;
  w->sense[r] = sense;
  w->rhs[r] = rhs;
  for (int32_t t = 0; t < n && rc == 0; ++t) rc = preaddnz(env, w, r, cols[t], nullptr, coefs[t]);
  if (rc != 0) return rc;
  prerowact(w, env, 1, &r);
  if (w->chgq != nullptr) {
    premarkrow(w->chgq, r);
    premarkrowcols(w->chgq, w, r);
  }
  return 0;
}

// Column j becomes binary (its type and the counts of the working model).
void makebinary(prewmodel *w, int32_t j) {
  if (w->coltype[j] == 'C') ++w->nint;
  if (w->coltype[j] != 'B') ++w->nbin;
  w->coltype[j] = 'B';
}

}  // namespace

int preqcoppsign(const char *senses, const int32_t *cols, const double *lb, const double *ub,
                 int32_t k, int32_t pos) {
  if (senses[k] != '=') return 0;
  const int32_t a = cols[pos], b = cols[pos + 1];
  if (lb[b] > -1e-10 && ub[a] < 1e-10) return 1;
  if (lb[a] > -1e-10 && ub[b] < 1e-10) return 1;
  return 0;
}

int preqcsquarebnd(ZLVenv *env, prewmodel *w, workctr *work) {
  const double tol = env->par[P_FeasibilityTol].d;
  const double itol = env->par[P_IntFeasTol].d;
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(work, 5.0);
    if (w->qclend[k] != w->qclbeg[k] || w->qcqend[k] - w->qcqbeg[k] != 1) continue;
    const int32_t t = w->qcqbeg[k];
    const int32_t x = w->qcqcol[t];
    const double o = w->qcqval[t];
    if (w->qcqrow[t] != x || o == 0.0 || !movable(w, x)) continue;
    const bool integral = !contcol(w, x);
    const double u = w->qcrhs[k] / o;
    const double lb = w->lb[x], ub = w->ub[x];
    int rc = 0;
    if (w->qcsense[k] == '<' && o > 0) {
      if (u < -tol) {
        w->infcol = x;
        return PRE_INFEASIBLE;
      }
      if (u <= 0) {
        if (lb > tol || ub < -tol) {
          w->infcol = x;
          return PRE_INFEASIBLE;
        }
        preqcdrop(w, k);
        rc = fixat(env, w, x, 0.0);
        if (rc != 0) return rc;
        continue;
      }
      double s = std::sqrt(u);
      if (integral) s = std::floor(s + itol);
      const double nl = lb < -s - 1e-6 ? -s : lb;
      const double nu = ub > s + 1e-6 ? s : ub;
      if (nu - nl < -tol) {
        w->infcol = x;
        return PRE_INFEASIBLE;
      }
      rc = applybnds(env, w, x, nl, nu);
      if (rc != 0) return rc;
      preqcdrop(w, k);
    } else if (w->qcsense[k] == '<') {
      // x^2 >= u.
      if (u <= 1e-10) {
        preqcdrop(w, k);
        continue;
      }
      double s = std::sqrt(u);
      if (integral) s = std::ceil(s - itol);
      if (lb > -s + tol) {
        if (s > ub + tol) {
          w->infcol = x;
          return PRE_INFEASIBLE;
        }
        if (lb < s - 1e-6) {
          rc = applybnds(env, w, x, s, ub);
          if (rc != 0) return rc;
        }
        preqcdrop(w, k);
      } else if (s > ub + tol) {
        if (ub > -s + 1e-10) {
          rc = applybnds(env, w, x, lb, -s);
          if (rc != 0) return rc;
        }
        preqcdrop(w, k);
      }
    } else {
      if (u < -tol) {
        w->infcol = x;
        return PRE_INFEASIBLE;
      }
      double s = std::sqrt(std::max(u, 0.0));
      double v = 0.0;
      if (s < 1e-10 && lb <= tol && ub >= -tol) {
        v = s;
      } else {
        if (integral) {
          const double r = std::floor(s + itol);
          if (s - r > itol) {
            w->infcol = x;
            return PRE_INFEASIBLE;
          }
          s = r;
        }
        if (lb > s + tol || ub < -s - tol) {
          w->infcol = x;
          return PRE_INFEASIBLE;
        }
        if (lb > tol - s) {
          if (ub < s - tol) {
            w->infcol = x;
            return PRE_INFEASIBLE;
          }
          v = s;
        } else if (ub < s - tol) {
          v = -s;
        } else {
          continue;
        }
      }
      preqcdrop(w, k);
      rc = fixat(env, w, x, v);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int preqcunivar(ZLVenv *env, prewmodel *w, workctr *work) {
  const double tol = env->par[P_FeasibilityTol].d;
  const double itol = env->par[P_IntFeasTol].d;
  const bool equalities = w->fullmode == 0 && env->par[P_OptimalityTarget].i != 1;
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(work, 6.0);
    if (w->qcqend[k] - w->qcqbeg[k] != 1) continue;
    const int32_t t = w->qcqbeg[k];
    const int32_t x = w->qcqcol[t];
    const double o = w->qcqval[t];
    if (w->qcqrow[t] != x || std::fabs(o) <= 1e-6) continue;
    const int32_t nlin = w->qclend[k] - w->qclbeg[k];
    if (nlin > 1 || (nlin == 1 && w->qclind[w->qclbeg[k]] != x)) continue;
    const bool eq = w->qcsense[k] == '=';
    if ((eq && !equalities) || !movable(w, x)) continue;
    const double r = nlin == 1 ? w->qclval[w->qclbeg[k]] : 0.0;
    const double q = w->qcrhs[k];
    int rc = 0;
    if (std::fabs(r + o) <= 1e-10 && std::fabs(q) <= 1e-10 && eq) {
      // x^2 = x: a binary column.
      if (w->coltype == nullptr) continue;
      const double nl = std::ceil(std::max(w->lb[x], 0.0) - itol);
      const double nu = std::floor(std::min(w->ub[x], 1.0) + itol);
      if (nl > nu) {
        w->infcol = x;
        return PRE_INFEASIBLE;
      }
      makebinary(w, x);
      setbnds(env, w, x, nl, nu);
      markcol(w, x);
      preqcdrop(w, k);
      continue;
    }
    const double d = 4.0 * o * q + r * r;
    const double j0 = -std::max(tol * tol, 1e-10);
    const double mid = -r / (2.0 * o);
    if (d < j0) {
      if (o > 0 || eq) {
        w->infcol = x;
        return PRE_INFEASIBLE;
      }
      preqcdrop(w, k);
      continue;
    }
    if (d > 1e-13 && d <= 1e-10) continue;
    if (d <= 1e-13 && eq) {
      rc = applybnds(env, w, x, mid, mid);
      if (rc != 0) return rc;
      preqcdrop(w, k);
      continue;
    }
    const double root = d <= 1e-13 ? 0.0 : std::sqrt(d);
    const double lo = mid - std::fabs(root / (2.0 * o));
    const double hi = lo + std::fabs(root / o);
    if (eq) {
      // x is one of the two roots: x = lo + (hi - lo) y with a new binary y.
      if (w->coltype == nullptr || precsrmatrix(w)) continue;
      rc = preaddcols(env, w, 1);
      if (rc != 0) return rc;
      const int32_t y = w->ncols - 1;
      w->ub[y] = 1.0;
      makebinary(w, y);
      const int32_t cols[2] = {x, y};
      const double coefs[2] = {1.0, -std::fabs(root / o)};
      rc = addrow(env, w, 2, cols, coefs, '=', lo);
      if (rc != 0) return rc;
      preqcdrop(w, k);
      continue;
    }
    double nl = w->lb[x], nu = w->ub[x];
    if (o > 0) {
      nl = std::max(nl, lo);
      nu = std::min(nu, hi);
    } else if (nl - lo > tol) {
      nl = std::max(nl, hi);
    } else if (nu - hi < -tol) {
      nu = std::min(nu, lo);
    } else {
      continue;
    }
    rc = applybnds(env, w, x, nl, nu);
    if (rc != 0) return rc;
    preqcdrop(w, k);
  }
  return 0;
}

int preqctwosquares(ZLVenv *env, prewmodel *w, workctr *work) {
  // New rows go into the linked matrix; on the compressed copies they would be lost.
  if (precsrmatrix(w)) return 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(work, 14.0);
    if (w->qclend[k] != w->qclbeg[k] || std::fabs(w->qcrhs[k]) > 1e-10) continue;
    if (w->qcqend[k] - w->qcqbeg[k] != 2) continue;
    const int32_t t = w->qcqbeg[k];
    const int32_t a = w->qcqcol[t], b = w->qcqcol[t + 1];
    if (w->qcqrow[t] != a || w->qcqrow[t + 1] != b || a == b) continue;
    // Columns fixed out earlier in this pass are folded by the next pass first.
    if (w->colcnt[a] < 0 || w->colcnt[b] < 0) continue;
    const double f = w->qcqval[t], g = w->qcqval[t + 1];
    if (!(f * g < 0)) continue;
    const int32_t p = f > 0 ? a : b;
    const int32_t n = f > 0 ? b : a;
    const double s = std::sqrt(-(f > 0 ? g : f) / (f > 0 ? f : g));
    int rc = 0;
    if (w->qcsense[k] == '=') {
      const bool opp = preqcoppsign(w->qcsense, w->qcqcol, w->lb, w->ub, k, t) != 0;
      const bool same =
          (w->lb[a] > -1e-10 && w->lb[b] > -1e-10) || (w->ub[a] < 1e-10 && w->ub[b] < 1e-10);
      if (!same && !opp) continue;
      const int32_t cols[2] = {p, n};
      const double coefs[2] = {1.0, opp ? s : -s};
      rc = addrow(env, w, 2, cols, coefs, '=', 0.0);
      if (rc != 0) return rc;
      preqcdrop(w, k);
      continue;
    }
    const bool nonneg = w->lb[n] > -1e-10;
    if (!nonneg && !(w->ub[n] < 1e-10)) continue;
    // |x_p| <= s |x_n| = i x_n.
    const double i = nonneg ? s : -s;
    const int32_t cols[2] = {p, n};
    if (w->ub[p] > 1e-10) {
      const double coefs[2] = {1.0, -i};
      rc = addrow(env, w, 2, cols, coefs, '<', 0.0);
      if (rc != 0) return rc;
    }
    if (w->lb[p] < -1e-10) {
      const double coefs[2] = {-1.0, -i};
      rc = addrow(env, w, 2, cols, coefs, '<', 0.0);
      if (rc != 0) return rc;
    }
    preqcdrop(w, k);
  }
  return 0;
}

}  // namespace zelvon
