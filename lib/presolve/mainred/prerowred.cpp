// Row reductions of the main presolve on the linked lists: singleton rows turned into bounds,
// empty and free rows, redundant rows and negligible entries, and integer equalities that no
// integer point meets.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Simplifies rows of the working model in place, without unlinking anything: a removed entry gets
// column -1 and a removed row a negative count, and scans step over both. The passes take their
// rows from the change queue or a caller's list, or walk the whole model, and mark the columns
// they touch for another visit. Row and column counts must move with every entry dropped, because
// later tests rely on them instead of recounting. An infeasible row is reported through infrow
// together with the status.
bool integral(const prewmodel *w, int32_t j) { return w->coltype != nullptr && w->coltype[j] != 'C'; }

// An empty live row: 3 when its right-hand side cannot hold, else removed.
int emptyrow(prewmodel *w, int32_t i, double tol) {
  const double b = w->rhs[i];
  if ((w->sense[i] == '<' && b < -tol) || (w->sense[i] == '=' && b > tol) ||
      (w->sense[i] == '=' && b < -tol)) {
    w->infrow = i;
    return PRE_INFEASIBLE;
  }
  w->rowcnt[i] = PRE_ROWDELNEG;
  ++w->ndelrows;
  return 0;
}

// Drops live row i with its entries; its columns are revisited.
void droprow(prewmodel *w, int32_t i) {
  // The column index is read for the marking and the count before -1 overwrites it. The node stays
  // linked, so the walk along the row goes on.
  int64_t units = 0;
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    premarkcol(w->chgq, e->col);
    --w->colcnt[e->col];
    e->col = -1;
    units += 3;
  }
  prework(w, static_cast<double>(units));
  w->rowcnt[i] = PRE_ROWDROP;
  ++w->ndelrows;
}

// Whether equality row i holds only integer columns with integral coefficients whose greatest
// common divisor g leaves rhs / g fractional: every integer point gives the row a multiple of g,
// so none meets it.
bool nointegerpoint(prewmodel *w, int32_t i, double itol) {
  // Euclid's algorithm starting from zero, so the first coefficient becomes g as it is. For 6x +
  // 4y = 9, g goes from 6 to 2 and 9 / 2 = 4.5 is fractional, so the row has no integer point. A
  // single continuous column or non-integral coefficient ends the test without a verdict.
  int64_t g = 0;
  int64_t units = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    ++units;
    if (e->col < 0) continue;
    if (!integral(w, e->col)) return false;
    const double a = std::fabs(e->coef);
    const double ra = std::round(a);
    if (std::fabs(a - ra) > 1e-9 || ra < 1 || ra > 1e9) return false;
    int64_t x = static_cast<int64_t>(ra);
    while (x != 0) {
      const int64_t rest = g % x;
      g = x;
      x = rest;
    }
  }
  prework(w, 2.0 * static_cast<double>(units));
  const double b = w->rhs[i];
  if (g <= 0 || !(std::fabs(b) <= 1e15)) return false;
  const double q = b / static_cast<double>(g);
  // Adding itol before the floor accepts a quotient just below a whole number as well as one just
  // above it.
  return q - std::floor(q + itol) > itol;
}

}  // namespace

double preintlower(double v, double a, double itol, double tol) {
  // With v = 3.00002, itol = 1e-5 and tol = 1e-6, the ceiling is 4. For |a| = 0.001 the excess
  // moves the row by only 2e-8, within 1e-7, so 3 is returned; for |a| = 1 the result stays 4.
  const double r = std::ceil(v - itol);
  if (r > std::floor(v) && (v - std::floor(v)) * std::fabs(a) <= 0.1 * tol) return std::floor(v);
  return r;
}

double preintupper(double v, double a, double itol, double tol) {
  const double r = std::floor(v + itol);
  if (std::ceil(v) > r && (std::ceil(v) - v) * std::fabs(a) <= 0.1 * tol) return std::ceil(v);
  return r;
}

bool prerowinact(ZLVenv *env, const prewmodel *w, int32_t row) {
  const double tol = env->par[P_FeasibilityTol].d;
  // The activity bounds are compared with the tolerance alone, so they are read as net of the
  // right-hand side. An infinite contribution rules the row out, and an equality needs both sides
  // within tolerance.
  if (w->rowmaxinf[row] != 0 || !(w->rowmaxact[row] < tol)) return false;
  return w->sense[row] != '=' || (w->rowmininf[row] == 0 && w->rowminact[row] > -tol);
}

int prerowsingleton(prewmodel *w, ZLVenv *env, int32_t n, const int32_t *rows, int64_t *deleted) {
  const double tol = env->par[P_FeasibilityTol].d;
  const double itol = env->par[P_IntFeasTol].d;
  const double inf = w->infbound;
  const bool records = w->fullmode != 0 && w->hasqc == 0;
  int32_t count = n;
  const int32_t *list = rows;
  if (n < 0) preqrows(w->chgq, &count, &list);
  int64_t out = 0;
  int rc = 0;
  for (int32_t k = 0; k < count && rc == 0; ++k) {
    const int32_t i = list[k];
    prework(w, 11.0);
    if (w->rowcnt[i] != 1) continue;
    prenode *e = w->rowhead[i];
    int64_t dead = 0;
    while (e != nullptr && e->col < 0) {
      ++dead;
      e = e->nextinrow;
    }
    prework(w, 2.0 * static_cast<double>(dead));
    if (e == nullptr) continue;
    const int32_t j = e->col;
    const double a = e->coef;
    if (std::fabs(a) < 1e-8) continue;
    const double b = w->rhs[i];
    // Dividing by a negative coefficient turns the inequality round: -2x <= 6 gives wv = -3 and a
    // lower bound, hence kind 1.
    const double wv = b / a;
    const double l = w->lb[j];
    const double u = w->ub[j];
    // Kind 3 an equality (both bounds), 2 an upper bound, 1 a lower bound.
    const int kind = w->sense[i] == '=' ? 3 : a > 0 ? 2 : 1;
    bool redundant = (kind == 2 && wv >= u) || (kind == 1 && l >= wv);
    bool conflict = false;
    bool leave = false;
    if (!redundant && (kind == 1 || kind == 3) && wv > u) {
      // The row is first granted its feasibility tolerance, which moves the implied bound back
      // towards u but not past it. Only a gap to u that still exceeds tol is a conflict.
      const double wl = a > 0 ? std::max((b - tol) / a, u) : std::max((b + tol) / a, u);
      if (wl > u + tol) {
        conflict = true;
      } else if (a * u > b + tol) {
        leave = true;
      }
    }
    if (!redundant && !conflict && !leave && (kind == 2 || kind == 3) && l > wv) {
      const double wu = a > 0 ? std::min((b + tol) / a, l) : std::min((b - tol) / a, l);
      if (wu < l - tol) {
        conflict = true;
      } else if (a * l < b - tol) {
        leave = true;
      }
    }
    if (conflict) {
      // A conflict counts as infeasibility only if the row's activity bounds confirm it; otherwise
      // the row and the bounds stay as they are.
      if (w->rowminact[i] >= tol || (w->sense[i] == '=' && w->rowmaxact[i] <= -tol)) {
        w->infrow = i;
        w->infcol = j;
        rc = PRE_INFEASIBLE;
      }
      continue;
    }
    if (leave) continue;
    double fixat = wv;
    if (!redundant) {
      double nl = l;
      double nu = u;
      if (!integral(w, j) || records) {
        // The lower bound is capped at u and the upper bound is kept at or above nl, so the pair
        // cannot cross.
        if (kind != 2) nl = std::min(wv, u);
        if (kind != 1) nu = std::max(wv, nl);
      } else {
        const double l0 = kind != 2 ? wv : l;
        const double u0 = kind != 1 ? wv : u;
        nl = std::max(l, preintlower(l0, a, itol, tol));
        nu = std::min(u, preintupper(u0, a, itol, tol));
        // For 2x = 7, wv = 3.5 rounds up to 4 for the lower bound and down to 3 for the upper one;
        // the crossed pair proves that no integer value fits.
        if (nl > nu) {
          w->infrow = i;
          w->infcol = j;
          rc = PRE_INFEASIBLE;
          continue;
        }
        const bool fractional = std::fabs(wv - std::round(wv)) > PRE_ZERO;
        // Rounding may only give back the bounds already held, for example 3.9999999 against an
        // upper bound of 4. The row is then slightly tighter than the bounds and is kept.
        if (fractional && l >= nl && nu >= u) continue;
        // An equality whose rounded pair leaves room keeps its row; an equal pair fixes.
        if (kind == 3 && nu > nl) {
          preactbndupd(w, j, l, u, nl, nu, inf);
          w->lb[j] = nl;
          w->ub[j] = nu;
          premarkcol(w->chgq, j);
          continue;
        }
        fixat = nl;
      }
      if (records) {
        // Recorded before the bounds, the entry and the counts change, so a failure here leaves
        // this row intact.
        rc = prerec07a(env, w, j, i, kind, a, wv);
        if (rc != 0) break;
      }
      preactbndupd(w, j, l, u, nl, nu, inf);
      w->lb[j] = nl;
      w->ub[j] = nu;
    }
    e->col = -1;
    premarkcol(w->chgq, j);
    w->rowcnt[i] = PRE_ROWDELNEG;
    --w->colcnt[j];
    ++w->ndelrows;
    ++out;
    if (!redundant && kind == 3) {
      // The column's count has already lost this row's entry, so that entry is not added again.
      out += prelen(w->colcnt[j]);
      rc = prefixcol(env, w, j, 1, fixat, inf);
    }
  }
  if (deleted != nullptr) *deleted = out;
  return rc;
}

int preemptyrows(prewmodel *w, ZLVenv *env) {
  const double tol = env->par[P_FeasibilityTol].d;
  prework(w, 3.0 * w->nrows);
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] == 0) {
      const int rc = emptyrow(w, i, tol);
      if (rc != 0) return rc;
    } else if (w->rowcnt[i] > 0 && w->sense[i] == '<' && w->rhs[i] >= 1e20) {
      // A right-hand side this large restricts nothing, so the row goes whatever its entries are.
      droprow(w, i);
    }
  }
  return 0;
}

int prerowredund(prewmodel *w, ZLVenv *env) {
  const double tol = env->par[P_FeasibilityTol].d;
  const double itol = w->intfeastol > 0 ? w->intfeastol : env->par[P_IntFeasTol].d;
  const double cap = w->fullmode != 0 && w->hasqc == 0 ? 0.1 * env->par[P_OptimalityTol].d : 0.001;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  // Collects the rows that lost entries, whose activities are recomputed together by prerowact
  // instead of after each drop.
  int32_t *changed = w->rowscratch1;
  int32_t nchanged = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = list[k];
    prework(w, 9.0);
    if (w->rowcnt[i] < 0) continue;
    if (w->rowcnt[i] == 0) {
      const int rc = emptyrow(w, i, tol);
      if (rc != 0) return rc;
      continue;
    }
    if (prerowinact(env, w, i)) {
      droprow(w, i);
      continue;
    }
    int32_t dropped = 0;
    int64_t units = 0;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      units += 6;
      const int32_t j = e->col;
      const double a = e->coef;
      // The largest change the entry can make in the row, times the number of live entries. With
      // 10 entries, a range of 1 and tol = 1e-6, only |a| below 1e-9 passes; a very wide range
      // keeps the entry.
      const double reach = static_cast<double>(w->rowcnt[i]) * (w->ub[j] - w->lb[j]) * std::fabs(a);
      if (!(0.01 * tol > reach) || !(std::fabs(a) < cap)) continue;
      // The column is treated as sitting at its lower bound, and that constant share moves to the
      // right-hand side.
      w->rhs[i] -= w->lb[j] * a;
      premarkcol(w->chgq, j);
      e->col = -1;
      --w->rowcnt[i];
      --w->colcnt[j];
      ++dropped;
    }
    prework(w, static_cast<double>(units));
    if (dropped > 0) {
      premarkrow(w->chgq, i);
      changed[nchanged++] = i;
      w->ndelnz += dropped;
    }
    // Tested after the drops, so the divisor and the right-hand side belong to the row as it now
    // stands.
    if (w->sense[i] == '=' && w->coltype != nullptr && w->rowcnt[i] > 0 &&
        nointegerpoint(w, i, itol)) {
      // Rows changed earlier in the pass still need their activities refreshed before this early
      // return.
      if (nchanged > 0) prerowact(w, env, nchanged, changed);
      w->infrow = i;
      return PRE_INFEASIBLE;
    }
  }
  if (nchanged > 0) prerowact(w, env, nchanged, changed);
  return 0;
}

}  // namespace zelvon
