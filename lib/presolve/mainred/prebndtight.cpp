// Bound tightening of the main presolve from the activities of the rows that changed: column
// bounds a row's minimum (and, for an equality, maximum) activity implies, taken only when they
// improve clearly and stay of moderate size; under NumericFocus a singleton row met exactly at
// its right-hand side fixes its column. Also the tests whether a column's bound is implied.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"

namespace zelvon {

namespace {

bool integral(const prewmodel *w, int32_t j) { return w->coltype != nullptr && w->coltype[j] != 'C'; }

// A singleton row met at its right-hand side by its column's bound, under NumericFocus: the
// column is fixed there and the row removed. 1 when done (rc holds the fixing's code), 0 when
// the row goes to the ordinary tightening.
int forcingsingleton(ZLVenv *env, prewmodel *w, int32_t i, double tol, double inf, int *rc) {
  const bool atmin = w->rowmininf[i] == 0 && w->rowminact[i] > -1e-10 && w->rowminact[i] < 0.01 * tol;
  const bool atmax = !atmin && w->sense[i] == '=' && w->rowmaxinf[i] == 0 &&
                     w->rowmaxact[i] > -0.01 * tol && w->rowmaxact[i] < 1e-10;
  if (!atmin && !atmax) return 0;
  const double dir = atmin ? 1.0 : -1.0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    prework(w, 5.0);
    if (e->col >= 0 && std::fabs(e->coef) < 1000.0 * tol) return 0;
  }
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    const int32_t j = e->col;
    const double a = e->coef;
    e->col = -1;
    --w->colcnt[j];
    *rc = prefixcol(env, w, j, 1, a * dir > 0 ? w->lb[j] : w->ub[j], inf);
    if (*rc != 0) return 1;
  }
  w->rowcnt[i] = PRE_ROWDROP;
  ++w->ndelrows;
  return 1;
}

}  // namespace

int prebndtighten(prewmodel *w, ZLVenv *env) {
  const parslot *par = env->par;
  const double tol = par[P_FeasibilityTol].d;
  const double itol = par[P_IntFeasTol].d;
  const int focus = par[P_NumericFocus].i;
  const int prebound = par[P_ZELV_PAR_PREBOUND].i;
  const double inf = w->infbound;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  if (count <= 0) return 0;
  int32_t changes = 0;
  double lastcheck = w->work != nullptr ? w->work->work : 0.0;
  int rc = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = list[k];
    if (w->rowcnt[i] <= 0) continue;
    const bool equality = w->sense[i] == '=';
    if ((w->rowmininf[i] == 0 && w->rowminact[i] > tol) ||
        (equality && w->rowmaxinf[i] == 0 && w->rowmaxact[i] < -tol)) {
      w->infrow = i;
      return PRE_INFEASIBLE;
    }
    if (w->work != nullptr && w->work->work - lastcheck > 1e7) {
      lastcheck = w->work->work;
      rc = preprogress(env, w);
      if (rc != 0) return rc;
    }
    rc = prechecklimits(env, w, nullptr);
    if (rc != 0) return rc;
    if (w->prelimit < 0) break;
    if (focus >= 1 && w->rowcnt[i] <= 1 && forcingsingleton(env, w, i, tol, inf, &rc) != 0) {
      if (rc != 0) return rc;
      continue;
    }
    double range = std::min(std::max(w->rowmaxact[i] - w->rowminact[i], 1.0), 1e6);
    if (focus == 1) range *= 10.0;
    if (focus >= 2) range *= 100.0;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      prework(w, 11.0);
      const int32_t j = e->col;
      const double a = e->coef;
      if (std::fabs(a) < range * 1e-10 || std::fabs(a) <= 1e-8) continue;
      const double l = w->lb[j];
      const double u = w->ub[j];
      double lo = l;
      double hi = u;
      // The minimum activity (finite part smin, kmin infinite contributions) bounds the column
      // from the side that raises the activity; with one infinite contribution only the column
      // that makes it can be bounded.
      const double smin = w->rowminact[i];
      const int32_t kmin = w->rowmininf[i];
      if (a > 0) {
        if (kmin == 0) hi = l - std::min(smin, 0.0) / a;
        else if (kmin == 1 && l <= -inf) hi = -smin / a;
      } else {
        if (kmin == 0) lo = u - std::min(smin, 0.0) / a;
        else if (kmin == 1 && u >= inf) lo = -smin / a;
      }
      if (equality) {
        // The same on the negated row, through the maximum activity.
        const double smax = w->rowmaxact[i];
        const int32_t kmax = w->rowmaxinf[i];
        double lo2 = l;
        double hi2 = u;
        if (a < 0) {
          if (kmax == 0) hi2 = l + std::min(-smax, 0.0) / a;
          else if (kmax == 1 && l <= -inf) hi2 = -smax / a;
        } else {
          if (kmax == 0) lo2 = u + std::min(-smax, 0.0) / a;
          else if (kmax == 1 && u >= inf) lo2 = -smax / a;
        }
        lo = std::max(lo, lo2);
        hi = std::min(hi, hi2);
      }
      if (integral(w, j)) {
        lo = preintlower(lo, a, itol, tol);
        hi = preintupper(hi, a, itol, tol);
      } else {
        if (focus >= 2) continue;
        if (lo > u && lo <= u + tol) lo = u;
        if (hi < l && hi >= l - tol) hi = l;
        const double width = std::fabs(hi - lo);
        if (focus == 1 && hi != lo && width < 100.0 * tol) continue;
        if (focus == 0 && prebound <= 1 && hi != lo && width < 10.0 * tol) {
          // A too narrow interval is widened to whole numbers.
          lo = std::floor(lo + 1e-13);
          hi = std::ceil(hi - 1e-13);
        }
      }
      const double need =
          (w->colflags[j] & (PRE_FQOBJ | PRE_FQCQUAD)) != 0 ? 10.0 * tol : 1000.0 * tol;
      double nl = l;
      double nu = u;
      int32_t taken = 0;
      if (std::fabs(lo) < 1e12 && lo > -1e8 && lo > l && (hi - lo <= 1e-13 || lo > l + need)) {
        nl = lo;
        ++taken;
      }
      if (std::fabs(hi) < 1e12 && hi < 1e8 && hi < u && (hi - nl <= 1e-13 || hi < u - need)) {
        nu = hi;
        ++taken;
      }
      if (taken == 0) continue;
      // A continuous column's sides crossing within the tolerance meet in the middle.
      if (nl > nu && nl <= nu + tol && !integral(w, j)) nl = nu = 0.5 * (nl + nu);
      changes += taken;
      preactbndupd(w, j, l, u, nl, nu, inf);
      w->lb[j] = nl;
      w->ub[j] = nu;
      premarkcol(w->chgq, j);
      if (nl > nu + tol) {
        w->infcol = j;
        w->nbndtight += changes;
        return PRE_INFEASIBLE;
      }
    }
  }
  prework(w, 8.0 * count);
  w->nbndtight += changes;
  return 0;
}

bool prelbredundant(prewmodel *w, ZLVenv *env, int32_t j, workctr *work) {
  if (w->lb[j] <= -w->infbound) return true;
  return precolbndimplied(w, env, j, 1, work, env->par[P_FeasibilityTol].d);
}

bool preubredundant(prewmodel *w, ZLVenv *env, int32_t j, workctr *work) {
  if (w->ub[j] >= w->infbound) return true;
  return precolbndimplied(w, env, j, 0, work, env->par[P_FeasibilityTol].d);
}

}  // namespace zelvon
