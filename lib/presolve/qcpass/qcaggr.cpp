// Aggregation of quadratic-constraint columns through two-term equalities a x_s + b x_k = 0:
// x_s = -(b / a) x_k replaces x_s in the rows, the objective and every constraint, and the
// bounds of x_s move onto x_k.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/qcpass/qcpass.h"
#include "presolve/subst/presubstcore.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t QCBITS = PRE_FQCQUAD | PRE_FQCLIN;

// True when the column carries at least one of the two quadratic-constraint flags and no other
// flag.
bool pureqc(const prewmodel *w, int32_t j) {
  const int32_t f = w->colflags[j];
  return (f & QCBITS) != 0 && (f & ~QCBITS) == 0;
}

bool contcol(const prewmodel *w, int32_t j) {
  return w->coltype == nullptr || w->coltype[j] == 'C';
}

bool integral(double v, double eps) { return v - std::floor(v + eps) <= eps; }

}  // namespace

int preqceqaggregate(ZLVenv *env, prewmodel *w, workctr *work) {
  const double itol = env->par[P_IntFeasTol].d;
  const double ftol = env->par[P_FeasibilityTol].d;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double eps = 0.001 * itol;
  // The rows are read from the linked matrix only.
  if (precsrmatrix(w)) return 0;
  const int32_t n = w->ncols;
  std::vector<uint8_t> touched;
  std::vector<int32_t> map;
  std::vector<double> mult, cnst;
  try {
    // A failed vector allocation throws, and is turned into an error code here so that no
    // exception leaves the function.
    touched.assign(static_cast<size_t>(n), 0);
    map.assign(static_cast<size_t>(n), -1);
    mult.assign(static_cast<size_t>(n), 0.0);
    cnst.assign(static_cast<size_t>(n), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (work != nullptr) work->work += 6.0 * work->rate;
    // Only homogeneous equalities qualify, which is why the entries of cnst stay 0 throughout.
    if (w->rowcnt[i] != 2 || w->sense[i] != '=' || std::fabs(w->rhs[i]) > 1e-10) continue;
    const prenode *e1 = nullptr;
    const prenode *e2 = nullptr;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      if (e1 == nullptr) {
        e1 = e;
      } else if (e2 == nullptr) {
        e2 = e;
      }
    }
    if (e1 == nullptr || e2 == nullptr) continue;
    // The second entry's column is preferred for elimination, otherwise the first; the next test
    // drops the row when neither qualifies.
    const prenode *es = pureqc(w, e2->col) ? e2 : e1;
    const prenode *ek = es == e2 ? e1 : e2;
    int32_t s = es->col, k = ek->col;
    // A column takes part in at most one aggregation per call, whether it was eliminated or kept.
    if (!pureqc(w, s) || touched[static_cast<size_t>(s)] != 0 ||
        touched[static_cast<size_t>(k)] != 0) {
      continue;
    }
    double as = es->coef, ak = ek->coef;
    // Ratios outside 0.01 to 100 are refused, which bounds the multiplier in either direction.
    const double r = std::fabs(ak / as);
    if (r > 100 || r < 0.01) continue;
    // An integer x_s needs an integral ratio, and with a continuous x_k a ratio of 1. For 6 x_s -
    // 2 x_k = 0 in integers, r = 1/3 fails, so the roles swap and x_k = 3 x_s is used.
    if (!contcol(w, s) && !(integral(r, eps) && (!contcol(w, k) || std::fabs(r - 1) <= 1e-10))) {
      // The other way round: x_k through x_s.
      if (!pureqc(w, k) || (!contcol(w, k) && !integral(std::fabs(as / ak), eps))) continue;
      std::swap(s, k);
      std::swap(as, ak);
    }
    const double m = -ak / as;  // x_s = m x_k
    double nl = w->lb[k], nu = w->ub[k];
    const double sl = w->lb[s], su = w->ub[s];
    // Dividing by a negative m exchanges the ends. With x_s in [0, 6], m = 2 gives x_k in [0, 3]
    // and m = -2 gives [-3, 0]. Infinite bounds of x_s are skipped.
    if (m > 0) {
      if (sl > -inf) nl = std::max(nl, sl / m);
      if (su < inf) nu = std::min(nu, su / m);
    } else {
      if (su < inf) nl = std::max(nl, su / m);
      if (sl > -inf) nu = std::min(nu, sl / m);
    }
    // A continuous x_k that replaces an integer column must take over its integrality.
    const bool becomesint = !contcol(w, s) && contcol(w, k);
    if (!contcol(w, k) || becomesint) {
      // Bounds round inward, with itol forgiving small overshoots: [0.3, 2.7] becomes [1, 2].
      nl = std::ceil(nl - itol);
      nu = std::floor(nu + itol);
    }
    if (nu - nl < -ftol) {
      w->infcol = k;
      return PRE_INFEASIBLE;
    }
    // Bounds crossed within the tolerance collapse to one point, which is 0 when it lies between
    // them and the midpoint otherwise.
    if (nu < nl) nl = nu = (nu < 0 && nl > 0) ? 0.0 : (nl + nu) / 2;
    touched[static_cast<size_t>(s)] = 1;
    touched[static_cast<size_t>(k)] = 1;
    const double ol = w->lb[k], ou = w->ub[k];
    if (becomesint) {
      w->coltype[k] = 'I';
      ++w->nint;
    }
    // Gains of 1e-6 or less are dropped in favour of the old bound, except when x_k has just
    // become integer and needs the rounded bounds.
    if (!(nl > ol + 1e-6 || becomesint)) nl = ol;
    if (!(nu < ou - 1e-6 || becomesint)) nu = ou;
    if (nl != ol || nu != ou) {
      // Called before the bounds are overwritten, with old and new values both passed.
      prebndchg(w, k, ol, ou, nl, nu, inf);
      w->lb[k] = nl;
      w->ub[k] = nu;
      w->nbndtight += (nl != ol ? 1 : 0) + (nu != ou ? 1 : 0);
    }
    if (!contcol(w, k) && w->coltype[k] != 'B' && w->lb[k] >= 0 && w->ub[k] <= 1) {
      w->coltype[k] = 'B';
      ++w->nbin;
    }
    if (w->chgq != nullptr) premarkcol(w->chgq, k);
    // The substitution itself, with its record, in rows, objectives and constraints.
    map[static_cast<size_t>(s)] = k;
    mult[static_cast<size_t>(s)] = m;
    int32_t done = 0;
    // One column is eliminated per call. Its map and mult entries are reset before rc is tested,
    // so the next call again sees a single mapped column.
    const int rc = preelimcols(w, env, 1, &s, map.data(), mult.data(), cnst.data(), 1, &done);
    map[static_cast<size_t>(s)] = -1;
    mult[static_cast<size_t>(s)] = 0.0;
    if (rc != 0) return rc;
    if (work != nullptr) work->work += 10.0 * work->rate;
  }
  return 0;
}

}  // namespace zelvon
