// Row reductions of the LP presolve: empty and free rows, singleton rows turned into bounds,
// forcing rows, redundant rows and negligible entries.
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Shrinks the model row by row from each row's entry count, right-hand side and activity range.
// The activities are net of the right-hand side, so a maximum below the tolerance means a '<' row
// that cannot be broken. One pass scans all rows; the others take candidates from the change queue
// and check the count again, since an earlier step may have shortened or deleted the row. A
// contradiction sets infrow before PRE_INFEASIBLE is returned.
double ftolof(const ZLVenv *env) { return env->par[P_FeasibilityTol].d; }

// An empty row: infeasible when its right-hand side cannot hold, else removed.
int emptyrow(prewmodel *w, int32_t i, double ftol) {
  const double b = w->rhs[i];
  if ((w->sense[i] == '<' && b < -ftol) || (w->sense[i] == '=' && std::fabs(b) > ftol)) {
    w->infrow = i;
    return PRE_INFEASIBLE;
  }
  w->rowcnt[i] = PRE_ROWDELNEG;
  ++w->ndelrows;
  return 0;
}

}  // namespace

int prelpemptyrows(prewmodel *w, ZLVenv *env) {
  const double ftol = ftolof(env);
  prework(w, 5.0 * w->nrows);
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] == 0) {
      const int rc = emptyrow(w, i, ftol);
      if (rc != 0) return rc;
    } else if (w->rowcnt[i] > 0 && w->sense[i] == '<' && w->rhs[i] >= 1e20) {
      prelpdelrow(w, i, PRE_ROWDROP, false);
    }
  }
  return 0;
}

int prelprowsing(prewmodel *w, ZLVenv *env) {
  const double ftol = ftolof(env);
  const double inf = w->infbound;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows(w->chgq, &count, &list);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = list[k];
    if (w->rowcnt[i] != 1) continue;
    int64_t pos = -1;
    int32_t j = -1;
    double a = 0.0;
    lprowvisit(w, i, [&](int64_t p, int32_t c, double v) {
      pos = p;
      j = c;
      a = v;
    });
    // Dividing by a coefficient this small would give a meaningless t, so the row stays.
    if (j < 0 || std::fabs(a) < 1e-8) continue;
    const double b = w->rhs[i];
    double t = b / a;
    const double l = w->lb[j];
    const double u = w->ub[j];
    const double aa = std::fabs(a);
    // Otherwise bit 1 moves the lower bound to t and bit 2 the upper one; 0 drops the row without
    // touching a bound, and 3 fixes the column.
    int code = -1;  // -1 skip, -2 conflict
    if (w->sense[i] == '<' && a > 0) {
      if (t >= u - PRE_ZERO) {
        code = 0;
      } else if (t >= l - ftol) {
        // The outer test measures x, this one the row: with a = 100 and ftol = 1e-6, t may lie at
        // most 1e-7 below l, and between that and 1e-6 the row is left alone.
        code = t < l - 10.0 * ftol / aa ? -1 : 2;
      } else {
        code = -2;
      }
    } else if (w->sense[i] == '<') {
      if (t <= l + PRE_ZERO) {
        code = 0;
      } else if (t <= u + ftol) {
        code = t > u + 10.0 * ftol / aa ? -1 : 1;
      } else {
        code = -2;
      }
    } else if (l - ftol <= t && t <= u + ftol) {
      if (t < l - ftol / aa || t > u + ftol / aa) {
        code = -1;
      } else {
        code = (t > l + PRE_ZERO ? 1 : 0) + (t < u - PRE_ZERO ? 2 : 0);
      }
    } else {
      code = -2;
    }
    if (code == -1) continue;
    if (code == -2) {
      // A tiny coefficient can exaggerate the conflict: 0.001x <= -5e-7 with l = 0 gives t =
      // -5e-4, yet the row is broken by only 5e-7, so it is kept rather than called infeasible.
      if (w->rowminact[i] < ftol && (w->rowmaxact[i] > -ftol || w->sense[i] == '<')) continue;
      w->infrow = i;
      w->infcol = j;
      return PRE_INFEASIBLE;
    }
    if (code > 0) {
      // t may pass the opposite bound within tolerance. The row is then relaxed by ftol, but t is
      // not taken beyond that bound: a = -1, b = -1.0000005, u = 1 gives t = 1.
      if ((code & 1) != 0 && t > u) t = std::max(a > 0 ? (b - ftol) / a : (b + ftol) / a, u);
      if ((code & 2) != 0 && t < l) t = std::min(a > 0 ? (b + ftol) / a : (b - ftol) / a, l);
      if (w->fullmode != 0) {
        const int rc = prerec07a(env, w, j, i, code, a, t);
        if (rc != 0) return rc;
      }
      const double nl = (code & 1) != 0 ? std::min(t, u) : l;
      const double nu = (code & 2) != 0 ? std::max(t, nl) : u;
      preactbndupdc(w, j, l, u, nl, nu, inf);
      w->lb[j] = nl;
      w->ub[j] = nu;
    }
    w->crowind[pos] = -1;
    premarkcol(w->chgq, j);
    w->rowcnt[i] = PRE_ROWDELNEG;
    --w->colcnt[j];
    ++w->ndelrows;
    if (code == 3) {
      const int rc = prefixcolcmp(env, w, j, 1, t, inf);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int prelprow8(prewmodel *w, ZLVenv *env) {
  const double ftol = ftolof(env);
  const double inf = w->infbound;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = list[k];
    if (w->rowcnt[i] < 2) continue;
    double dir = 0.0;
    // Even at its least activity the row is tight, so each column must sit at the bound giving
    // that least: x + y <= 0 with x, y >= 0 fixes both at 0.
    if (w->rowmininf[i] == 0 && -PRE_ZERO < w->rowminact[i] && w->rowminact[i] < ftol) {
      dir = 1.0;
    } else if (w->sense[i] == '=' && w->rowmaxinf[i] == 0 && -ftol < w->rowmaxact[i] &&
               w->rowmaxact[i] < PRE_ZERO) {
      // The mirror case: x + y = 2 with both upper bounds 1 has net maximum 0 and fixes both at 1.
      dir = -1.0;
    } else {
      continue;
    }
    bool narrow = false;
    lprowvisit(w, i, [&](int64_t, int32_t j, double a) {
      if (std::fabs((w->ub[j] - w->lb[j]) * a) < 100.0 * ftol) narrow = true;
    });
    if (narrow) continue;
    int rc = prerec08b(env, w, dir, i);
    if (rc != 0) return rc;
    // The row leaves first, so that the fixings below no longer touch it.
    w->rowcnt[i] = PRE_ROWDROP;
    ++w->ndelrows;
    lprowvisit(w, i, [&](int64_t p, int32_t j, double a) {
      if (rc != 0) return;
      w->crowind[p] = -1;
      --w->colcnt[j];
      rc = prefixcolcmp(env, w, j, 1, a * dir > 0 ? w->lb[j] : w->ub[j], inf);
    });
    if (rc != 0) return rc;
  }
  return 0;
}

int prelprowredund(prewmodel *w, ZLVenv *env, int mode) {
  const double ftol = ftolof(env);
  const double otol = env->par[P_OptimalityTol].d;
  // Dropping an entry shifts its column's reduced cost by the coefficient times the row's dual, so
  // with fullmode set and no quadratic constraints the coefficient must also stay below a tenth of
  // OptimalityTol.
  const double cap = w->fullmode != 0 && w->hasqc == 0 ? 0.1 * otol : 1e100;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  int32_t *changed = w->rowscratch1;
  int32_t nchanged = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = list[k];
    if (w->rowcnt[i] < 0) continue;
    if (w->rowcnt[i] == 0) {
      const double b = w->rhs[i];
      if (b < -ftol || (w->sense[i] == '=' && b > ftol)) {
        w->infrow = i;
        return PRE_INFEASIBLE;
      }
      w->rowcnt[i] = PRE_ROWDELNEG;
      ++w->ndelrows;
      continue;
    }
    const bool redundant = w->rowmaxinf[i] == 0 && w->rowmaxact[i] < ftol &&
                           (w->sense[i] == '<' ||
                            (w->rowmininf[i] == 0 && w->rowminact[i] > -ftol));
    if (redundant) {
      premarkrowcols(w->chgq, w, i);
      prelpdelrow(w, i, PRE_ROWDROP, false);
      continue;
    }
    if (mode != 1) continue;
    int32_t dropped = 0;
    lprowvisit(w, i, [&](int64_t p, int32_t j, double a) {
      // With 10 entries, a range of 1 and a = 1e-10 the reach is 1e-9, below 0.01 * ftol = 1e-8,
      // so the entry may go.
      const double reach = static_cast<double>(w->rowcnt[i]) * (w->ub[j] - w->lb[j]) *
                           std::fabs(a);
      if (!(0.01 * ftol > reach) || !(std::fabs(a) < cap)) return;
      premarkcol(w->chgq, j);
      // The column is counted at its lower bound, which leaves an error of at most its range times
      // |a|.
      w->rhs[i] -= w->lb[j] * a;
      prelpdelentry(w, i, p, j);
      ++dropped;
    });
    if (dropped > 0) {
      premarkrow(w->chgq, i);
      changed[nchanged++] = i;
      w->ndelnz += dropped;
    }
  }
  if (nchanged > 0) prerowactc(w, env, nchanged, changed);
  return 0;
}

}  // namespace zelvon
