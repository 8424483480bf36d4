// Column reductions of the main presolve on the linked lists: dual fixing of one column, the
// pass over the changed columns (narrow, empty and singleton columns), and inequalities that
// alone hold a column back against its objective made equalities.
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

// Shrinks the model column by column: a column is fixed at a bound, dropped together with its
// rows, or solved out of a row, and an inequality that must be tight becomes an equality.
// presinglecol walks the list of changed columns and sends each one to narrow fixing, emptycolumn,
// precoldualfix or a substitution through its single row; prebndrows makes its own walk over such
// a list. All of them share the linked lists in w, where an entry dies by getting col = -1 but
// stays linked, so walks skip negative columns. Counts, activities and change marks are updated
// along with each reduction, and a negative colcnt means the column is gone. Unbounded or
// infeasible outcomes are returned as codes with the column left in infcol.
constexpr int32_t QCBITS = PRE_FQCQUAD | PRE_FQCLIN;

bool subset(int32_t f, int32_t allowed) { return (f & ~allowed) == 0; }
// Without a coltype array the whole model is continuous; with one, every letter other than 'C'
// counts as integral here.
bool integral(const prewmodel *w, int32_t j) { return w->coltype != nullptr && w->coltype[j] != 'C'; }
// Adding PRE_ZERO before the floor catches values just below a whole number: a v a hair under 3
// floors to 3, not 2, and the distance stays tiny.
bool wholeish(double v) { return std::fabs(v - std::floor(v + PRE_ZERO)) <= PRE_ZERO; }

// The quadratic objective of j does not grow when j moves down from a non-negative value.
bool qdown(const prewmodel *w, int32_t j) {
  if ((w->colflags[j] & PRE_FQOBJ) == 0 || w->qdiag == nullptr) return true;
  if (w->qdiag[j] < 0) return false;
  for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
    // Partners must be non-negative as well: for x*x + 2*x*k, moving x from 3 to 1 takes 21 to 5
    // at k = 2, but -21 up to -9 at k = -5.
    if (w->qval[p] < 0 || w->lb[w->qind[p]] < -PRE_ZERO) return false;
  }
  return true;
}

// Every other column of row i integer, and rhs / a and each a_k / a integral.
bool integerrow(const prewmodel *w, int32_t i, int32_t j, double a) {
  // Ensures that x_j = (rhs - sum a_k x_k) / a comes out whole by itself. With a = 2, rhs = 6 and
  // other coefficients 4 and -2, the quotients 3, 2 and -1 pass; rhs = 5 gives 2.5 and fails.
  if (!wholeish(w->rhs[i] / a)) return false;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || e->col == j) continue;
    if (!integral(w, e->col) || !wholeish(e->coef / a)) return false;
  }
  return true;
}

// Removes column j together with all its rows (kind 3).
int removewithrows(ZLVenv *env, prewmodel *w, int32_t j, int32_t direction, double fallback) {
  // The record is made first, while the rows still hold their entries; the loops below kill them.
  int rc = prerec03a(env, w, j, direction, fallback);
  if (rc != 0) return rc;
  int64_t units = 0;
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    units += 5;
    if (e->col < 0) continue;
    const int32_t i = e->row;
    for (prenode *q = w->rowhead[i]; q != nullptr; q = q->nextinrow) {
      units += 3;
      if (q->col < 0) continue;
      if (q->col != j) premarkcol(w->chgq, q->col);
      --w->colcnt[q->col];
      // This also kills j's own entry in the row, which the outer loop is standing on. Its
      // nextincol link is untouched, so the walk down the column goes on.
      q->col = -1;
    }
    w->rowcnt[i] = PRE_ROWDROP;
  }
  prework(w, static_cast<double>(units));
  // Set after the loops, because they count colcnt[j] down and would spoil the removal code.
  w->colcnt[j] = PRE_COLFIXED;
  return 0;
}

// Replaces one bound of j and keeps the other. The activity update needs the old and the new pair,
// so it runs before the bounds are overwritten.
void setbound(prewmodel *w, int32_t j, bool lower, double v) {
  const double l = w->lb[j];
  const double u = w->ub[j];
  const double nl = lower ? v : l;
  const double nu = lower ? u : v;
  preactbndupd(w, j, l, u, nl, nu, w->infbound);
  w->lb[j] = nl;
  w->ub[j] = nu;
  premarkcol(w->chgq, j);
}

// The multiplier limits of substituting j through row i with pivot a.
bool multipliersok(const prewmodel *w, int32_t j, int32_t i, double a, double limit) {
  int64_t units = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    units += 2;
    if (e->col < 0 || e->col == j) continue;
    // A small pivot magnifies: with a = 0.001 and a coefficient of 5, q is 5000, so for
    // colmaxmult[j] = 1 and a limit of 1000 the substitution is refused.
    const double q = std::fabs(e->coef / a);
    const int32_t k = e->col;
    if (std::min(w->colminmult[k], w->colminmult[j] * q) < 1.0 / limit ||
        std::max(w->colmaxmult[k], w->colmaxmult[j] * q) > limit) {
      prework(w, static_cast<double>(units));
      return false;
    }
  }
  prework(w, static_cast<double>(units));
  return true;
}

// Moves j's objective c onto the other columns of row i through x_j = (rhs - sum a_k x_k) / a.
void moveobjective(prewmodel *w, int32_t j, int32_t i, double a) {
  const double c = w->obj[j];
  // For objective 3x and row 2x + 4y = 10, x is 5 - 2y: the constant grows by 15 and y's objective
  // drops by 6.
  w->objcon += c * w->rhs[i] / a;
  w->obj[j] = 0.0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || e->col == j) continue;
    w->obj[e->col] -= e->coef * c / a;
  }
}

// Negates row i: entries, right-hand side, activity data.
void negaterow(prewmodel *w, int32_t i) {
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) e->coef = -e->coef;
  w->rhs[i] = -w->rhs[i];
  // Negation turns the largest activity into minus the smallest, so the infinite counts trade
  // places as well as the finite sums.
  std::swap(w->rowmaxinf[i], w->rowmininf[i]);
  const double mx = w->rowmaxact[i];
  w->rowmaxact[i] = -w->rowminact[i];
  w->rowminact[i] = -mx;
}

// With no rows left, the objective alone picks the value: the lower bound for a positive cost, the
// upper for a negative one. If that bound is infinite, the result is PRE_UNBOUNDED. A cost within
// the optimality tolerance takes any finite bound, lower first, or 0 for a free column.
int emptycolumn(ZLVenv *env, prewmodel *w, int32_t j) {
  const double otol = env->par[P_OptimalityTol].d;
  const double inf = w->infbound;
  const double c = w->obj[j];
  const double l = w->lb[j];
  const double u = w->ub[j];
  double v;
  if (c > otol) {
    if (l <= -inf) {
      w->infcol = j;
      return PRE_UNBOUNDED;
    }
    v = l;
  } else if (c < -otol) {
    if (u >= inf) {
      w->infcol = j;
      return PRE_UNBOUNDED;
    }
    v = u;
  } else {
    v = l > -inf ? l : u < inf ? u : 0.0;
  }
  const int rc = prerec01a(env, w, j, v);
  if (rc != 0) return rc;
  w->objcon += c * v;
  w->obj[j] = 0.0;
  w->colcnt[j] = PRE_COLEMPTY;
  return 0;
}

// Whether PRESINGLECOL allows substituting singleton column j.
bool singleallowed(const ZLVenv *env, const prewmodel *w, int32_t j) {
  const int mode = env->par[P_ZELV_PAR_PRESINGLECOL].i;
  const bool binary = w->coltype != nullptr && w->coltype[j] == 'B';
  switch (mode) {
    case 0:
      return false;
    case 1:
      return !integral(w, j);
    case 2:
      return !binary;
    case -1:
      // The automatic mode holds back only binaries that carry an objective.
      return !(binary && std::fabs(w->obj[j]) > PRE_TINY);
    default:
      return true;
  }
}

}  // namespace

int precoldualfix(ZLVenv *env, prewmodel *w, int32_t j, double inf, double otol) {
  const double c = w->obj[j];
  const double l = w->lb[j];
  const double u = w->ub[j];
  const int32_t f = w->colflags[j];
  const bool primalonly = w->fullmode == 0;
  // A column without cost or entries can sit at 0 if its bounds allow it. A quadratic term is
  // accepted only with a non-negative diagonal and no off-diagonal partners, so that 0 is its
  // minimum.
  if (primalonly && l <= 0 && 0 <= u && std::fabs(c) <= PRE_ZERO &&
      subset(f, PRE_FSOS1 | PRE_FSOS2 | PRE_FQOBJ | PRE_FPRIO) && w->colcnt[j] == 0 &&
      ((f & PRE_FQOBJ) == 0 ||
       (w->qdiag != nullptr && w->qdiag[j] >= 0 && w->qcnt[j] == 0))) {
    return prefixcol(env, w, j, 1, 0.0, inf);
  }
  // A finite bound of size 1e8 or more is too large to fix at and closes its direction, while an
  // infinite one keeps it open for the cases further down: l = -5e8 rules out down, l = -inf does
  // not.
  bool down = c >= -PRE_ZERO && (l > -1e8 || l <= -inf);
  bool up = c <= PRE_ZERO && (u >= inf || u < 1e8);
  if (subset(f, PRE_FPRIO)) {
    // both directions stay
  } else if (subset(f, QCBITS | PRE_FPRIO)) {
    // For columns carrying a QCBITS flag the linear entries below don't tell the whole story, so
    // dualfixmode decides which single direction may be tried.
    if (w->dualfixmode == 1) {
      up = false;
    } else if (w->dualfixmode == 2) {
      down = false;
    } else {
      return 0;
    }
  } else {
    const double semi = w->semival != nullptr ? w->semival[j] : 0.0;
    // Up needs an upper bound that reaches the semi value. Down needs a non-negative lower bound,
    // no semi column with a positive one, and a quadratic part that does not grow on the way.
    up = up && subset(f, PRE_FSEMI | PRE_FPRIO) && u >= semi - PRE_ZERO;
    down = down && l >= -PRE_ZERO &&
           subset(f, PRE_FSOS1 | PRE_FSOS2 | PRE_FSEMI | PRE_FQOBJ | PRE_FPRIO) &&
           !((f & PRE_FSEMI) != 0 && l > PRE_TINY) && qdown(w, j);
  }
  int64_t units = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr && (up || down); e = e->nextincol) {
    units += 5;
    if (e->col < 0) continue;
    // Moving x_j either way could break an equality, so one live equality entry ends the attempt.
    if (w->sense[e->row] == '=') {
      prework(w, static_cast<double>(units));
      return 0;
    }
    // In a '<' row a positive coefficient makes raising x_j use up slack, and a negative one does
    // the same for lowering it.
    if (e->coef > 0) up = false;
    if (e->coef <= 0) down = false;
  }
  prework(w, static_cast<double>(units));
  const bool crush = w->precrush != 0;
  if (up) {
    if (u < inf) return prefixcol(env, w, j, 1, u, inf);
    // Under precrush only fixing at a finite bound is done; no row is dropped and no bound moved.
    if (crush) return 0;
    if (c < -otol) {
      w->infcol = j;
      return PRE_UNBOUNDED;
    }
    // The cost is zero within tolerance and x_j can grow without limit, so each of its rows can be
    // satisfied by a large enough x_j, and they all leave with it.
    if (subset(f, PRE_FPRIO)) return removewithrows(env, w, j, 1, l);
    if (subset(f, QCBITS | PRE_FPRIO)) {
      setbound(w, j, true, w->dualfixbound);
      return 0;
    }
    if ((f & PRE_FSEMI) != 0 && w->semival != nullptr && w->semival[j] > l) {
      setbound(w, j, true, w->semival[j]);
    }
    return 0;
  }
  if (down) {
    if (l > -inf) return prefixcol(env, w, j, 1, l, inf);
    if (crush) return 0;
    if (c > otol) {
      w->infcol = j;
      return PRE_UNBOUNDED;
    }
    if (subset(f, QCBITS | PRE_FPRIO) && !subset(f, PRE_FPRIO)) {
      setbound(w, j, false, w->dualfixbound);
      return 0;
    }
    // Only columns with no flag beyond PRE_FPRIO get here: the other flagged kinds needed a lower
    // bound near or above 0 and were fixed at it above.
    return removewithrows(env, w, j, 0, u);
  }
  return 0;
}

int presinglecol(prewmodel *w, ZLVenv *env, int32_t *removed) {
  *removed = 0;
  const parslot *par = env->par;
  const double tol = par[P_FeasibilityTol].d;
  const double otol = par[P_OptimalityTol].d;
  const double inf = w->infbound;
  const double limit = par[P_ZELV_PAR_AGGMULTLIMIT].d;
  const int focus = par[P_NumericFocus].i;
  const double narrow = focus <= 0 ? 1e-10 : focus == 1 ? 1e-11 : 1e-12;
  const bool primalonly = w->fullmode == 0;
  const int single = par[P_ZELV_PAR_PRESINGLECOL].i;
  int32_t maxrow = 0;
  if (single == 4 && primalonly) {
    // maxrow caps the row length for substitutions that keep the row and move a nonzero objective
    // onto it. Here it bars no row; left at 0 it bars them all, since the row still counts j
    // itself.
    maxrow = w->ncols + 1;
  } else if (single == -1 && primalonly && w->nrows > 10 && env->submiplevel == 0) {
    maxrow = 10;
  }
  const int32_t before = w->ndelcols;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqcols1(w->chgq, w, &count, &list);
  int rc = 0;
  for (int32_t t = 0; t < count && rc == 0; ++t) {
    const int32_t j = list[t];
    prework(w, 6.0);
    if (w->colcnt[j] < 0) continue;
    const double l = w->lb[j];
    const double u = w->ub[j];
    const double c = w->obj[j];
    if (l > u + tol) {
      w->infcol = j;
      rc = PRE_INFEASIBLE;
      break;
    }
    // Also takes bounds that cross by no more than the feasibility tolerance, as the test above
    // let them through.
    if (u - l <= narrow) {
      rc = prefixcolnarrow(env, w, j, tol);
      continue;
    }
    if (par[P_DualReductions].i == 0) continue;
    if (w->colflags[j] != 0) {
      rc = precoldualfix(env, w, j, inf, otol);
      continue;
    }
    if (w->colcnt[j] == 0) {
      rc = emptycolumn(env, w, j);
      continue;
    }
    if (w->colcnt[j] >= 2) {
      rc = precoldualfix(env, w, j, inf, otol);
      continue;
    }
    // A singleton column: its one live entry.
    prenode *e = w->colhead[j];
    int64_t dead = 0;
    while (e != nullptr && e->col < 0) {
      ++dead;
      e = e->nextincol;
    }
    prework(w, 2.0 * static_cast<double>(dead));
    if (e == nullptr) continue;
    const int32_t r = e->row;
    const double a = e->coef;
    const bool eq = w->sense[r] == '=';
    bool todual = !eq;  // an inequality singleton left unsubstituted goes to dual fixing
    if (!singleallowed(env, w, j)) {
      if (todual) rc = precoldualfix(env, w, j, inf, otol);
      continue;
    }
    // Such a column hardly moves its row but matters to the objective: a = 1e-9, a range of 100
    // and c = 1 give 1e-7 against 100.
    if (std::fabs(a) * (u - l) < 1e-6 && (u - l) * std::fabs(c) > 1e-6) continue;
    if (eq && w->rowcnt[r] == 1) continue;
    // Cost and row pull the same way here, so the row never holds x_j back and dual fixing
    // applies. With opposite signs the row can be taken as tight, which is what lets an inequality
    // be substituted below.
    if (!eq && ((c > 1e-9 && a > 0) || (c < -1e-9 && a < 0))) {
      rc = precoldualfix(env, w, j, inf, otol);
      continue;
    }
    double lo = -inf;
    double hi = inf;
    precolimplbnd(w, j, 1, 1, r, &lo, inf, a, &hi);
    const bool loimplied = l <= -inf || lo >= l - 1e-9;
    const bool upimplied = u >= inf || hi <= u + 1e-9;
    // With one bound not implied the equality becomes an inequality that keeps that bound; with
    // neither implied one inequality cannot keep both, so the column stays.
    bool ok = loimplied || upimplied;
    if (!loimplied || !upimplied) {
      // An implied range clearly outside the bounds points to infeasibility; the column is left
      // alone and no verdict is given here.
      if (hi < l - 100.0 * tol || lo > u + 100.0 * tol) ok = false;
      if (!eq) ok = false;
    }
    if (ok && integral(w, j) && !integerrow(w, r, j, a)) ok = false;
    if (ok && !multipliersok(w, j, r, a, limit)) ok = false;
    if (!ok) {
      if (todual) rc = precoldualfix(env, w, j, inf, otol);
      continue;
    }
    if (loimplied && upimplied) {
      // Implied free: x_j leaves with its row.
      e->col = -1;
      --w->rowcnt[r];
      --w->colcnt[j];
      rc = prerec02a(env, w, 0, j, r, w->rowhead[r], w->rhs[r] / a, a, w->rowcnt[r]);
      if (rc != 0) break;
      moveobjective(w, j, r, a);
      int64_t units = 0;
      for (prenode *q = w->rowhead[r]; q != nullptr; q = q->nextinrow) {
        units += 5;
        if (q->col < 0) continue;
        premarkcol(w->chgq, q->col);
        --w->colcnt[q->col];
        q->col = -1;
      }
      prework(w, static_cast<double>(units));
      w->rowcnt[r] = PRE_ROWSUBST;
      w->colcnt[j] = precolsubstrow(r);
      continue;
    }
    // One bound is not implied: the equality keeps the column's binding side as a '<' row.
    if (std::fabs(c) >= PRE_ZERO &&
        (std::fabs(a) < 1e-6 || std::fabs(c) > 1e6 || w->rowcnt[r] > maxrow)) {
      continue;
    }
    const int mode = upimplied ? 1 : 2;
    e->col = -1;
    --w->rowcnt[r];
    --w->colcnt[j];
    rc = prerec02a(env, w, mode, j, r, w->rowhead[r], w->rhs[r] / a, a, w->rowcnt[r]);
    // The column's entry stays in the row until it is fixed below.
    e->col = j;
    ++w->rowcnt[r];
    ++w->colcnt[j];
    if (rc != 0) break;
    // Must come before negaterow: a is the old pivot, and dividing negated coefficients by it
    // would flip the sign of the moved objective.
    if (std::fabs(c) >= PRE_ZERO) moveobjective(w, j, r, a);
    --w->ndelrows;
    // With 2x + y = 10 and x >= 1 kept, y <= 8 is already a '<' row. With -2x + y = 10 it is y >=
    // 12, so the row is negated to 2x - y <= -10 and fixing x at 1 leaves -y <= -12.
    if ((a < 0 && mode == 1) || (a > 0 && mode == 2)) negaterow(w, r);
    w->sense[r] = '<';
    premarkrow(w->chgq, r);
    premarkrowcols(w->chgq, w, r);
    rc = prefixcol(env, w, j, 0, mode == 1 ? l : u, inf);
    if (rc != 0) break;
    w->colcnt[j] = precolsubstrow(r);
  }
  prework(w, 3.0 * w->nrows);
  *removed = w->ndelcols - before;
  return rc;
}

int prebndrows(prewmodel *w, ZLVenv *) {
  const double inf = w->infbound;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqcols1(w->chgq, w, &count, &list);
  prework(w, 5.0 * static_cast<double>(w->nnz) * count / (w->ncols + 1.0));
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = list[t];
    if (w->colcnt[j] <= 0 || w->colflags[j] != 0) continue;
    const double l = w->lb[j];
    const double u = w->ub[j];
    if (!(l < u - PRE_ZERO)) continue;
    const double c = w->obj[j];
    int32_t uprow = -1;
    int32_t downrow = -1;
    double upa = 0.0;
    double downa = 0.0;
    int32_t nup = 0;
    int32_t ndown = 0;
    bool equality = false;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      // Rows converted earlier in this walk show up here as equalities too, so a later column
      // cannot use the same row again.
      if (w->sense[e->row] == '=') {
        equality = true;
        break;
      }
      if (e->coef > 0) {
        uprow = e->row;
        upa = e->coef;
        ++nup;
      } else {
        downrow = e->row;
        downa = e->coef;
        ++ndown;
      }
    }
    if (equality) continue;
    // If x_j gains or loses nothing by rising and just one row stops it, that row can be tight at
    // an optimum, unless the upper bound stops x_j first, which is checked below.
    if (!(c <= PRE_ZERO) || nup != 1) uprow = -1;
    if (!(c >= -PRE_ZERO) || ndown != 1) downrow = -1;
    if (downrow >= 0 && l > -inf) {
      double lo = -inf;
      precolimplbnd(w, j, 1, 1, downrow, &lo, inf, downa, nullptr);
      if (!(lo >= l - 1e-9)) downrow = -1;
    }
    if (uprow >= 0 && u < inf) {
      double lo = -inf;
      double hi = inf;
      precolimplbnd(w, j, 1, 1, uprow, &lo, inf, upa, &hi);
      // For cost -1 and x + y <= 4 with y >= 0, the row implies x <= 4. An upper bound of 10 never
      // binds and the row qualifies; with an upper bound of 3 it does not.
      if (!(hi <= u + 1e-9)) uprow = -1;
    }
    if (integral(w, j)) {
      if (uprow >= 0 && !integerrow(w, uprow, j, upa)) uprow = -1;
      if (downrow >= 0 && !integerrow(w, downrow, j, downa)) downrow = -1;
    }
    if (uprow < 0 && downrow < 0) continue;
    // When both rows qualify, only the shorter is converted, the up row on a tie.
    const bool keepup = uprow >= 0 && (downrow < 0 || w->rowcnt[uprow] <= w->rowcnt[downrow]);
    const int32_t r = keepup ? uprow : downrow;
    w->sense[r] = '=';
    ++w->nineqtoeq;
    premarkrow(w->chgq, r);
    // The bound on the side of the converted row is implied by it, so it can be opened to
    // infinity.
    if (w->fullmode != 0 && w->dropimplied != 0) setbound(w, j, !keepup, keepup ? inf : -inf);
  }
  return 0;
}

}  // namespace zelvon
