// Conditional rows on the working model.
#include "presolve/core/precondrow.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/cuts/cutcoef.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Adds rows to the working model that must hold only when a binary column z has a given value v. A
// row is first simplified against the column bounds, then its activity range decides the form:
// nothing, fixing z, a plain row, a big-M row or a slack in an SOS1 set. precondrowadd handles one
// row and can also run dry, only reporting the form. precondrowpair handles one row for z = 0 and
// one for z = 1, using each to bound the other, and may consult the dry runs before it changes the
// model.
constexpr double ROUNDTOL = 9.999999999999999e-06;
constexpr double NOLOW = -1e100;
constexpr double NOHIGH = 1e100;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// A new '<' (or '=') row with the entries; its activities computed.
int addrow(ZLVenv *env, prewmodel *w, int32_t n, const int32_t *cols, const double *coefs,
           int32_t extracol, double extracoef, char sense, double rhs, workctr *work) {
  int rc = preaddrows(env, w, 1);
  if (rc != 0) return rc;
  // The index is read after preaddrows, which has raised nrows.
  const int32_t r = w->nrows - 1;
  w->sense[r] = sense;
  w->rhs[r] = rhs;
  for (int32_t k = 0; k < n && rc == 0; ++k) {
    if (std::fabs(coefs[k]) > PRE_TINY) rc = preaddnz(env, w, r, cols[k], nullptr, coefs[k]);
  }
  if (rc == 0 && extracol >= 0) rc = preaddnz(env, w, r, extracol, nullptr, extracoef);
  if (rc != 0) return rc;
  charge(work, 2.0 * (n + (extracol >= 0 ? 1 : 0)));
  // Marks and activities come after the entries, since premarkrowcols walks the finished row.
  premarkrow(w->chgq, r);
  premarkrowcols(w->chgq, w, r);
  prerowact(w, env, 1, &r);
  return 0;
}

}  // namespace

// Simplifies the row in place; *n may shrink. Known ranges in lo and hi are shifted and scaled
// with b so that they keep describing the same sum.
int precondrowprep(ZLVenv *env, int32_t *n, int32_t *cols, double *coefs, char sense, double *b,
                   double *lo, double *hi, const double *lb, const double *ub, const char *coltype,
                   workctr *work) {
  const bool knownlo = lo != nullptr && *lo > NOLOW;
  const bool knownhi = hi != nullptr && *hi < NOHIGH;
  // An inequality without a known range goes through coefficient tightening as it is (without
  // column types there is nothing integral to exploit and it stays as given).
  if (sense != '=' && !knownlo && !knownhi) {
    if (coltype == nullptr) return 0;
    int32_t changed = 0;
    return cutcoeftighten(env, n, cols, coefs, b, lb, ub, coltype, 0, 1, &changed, work);
  }
  double s = 0.0;
  int32_t k = 0;
  for (int32_t p = 0; p < *n; ++p) {
    const int32_t j = cols[p];
    // A fixed column moves to the right-hand side at the middle of its bounds. For 2x + 3y <= 10
    // with y fixed at 2, s is 6 and 2x <= 4 remains.
    if (ub[j] - lb[j] <= PRE_TINY) {
      s += coefs[p] * (lb[j] + ub[j]) / 2;
      continue;
    }
    if (std::fabs(coefs[p]) <= PRE_TINY) continue;
    cols[k] = j;
    coefs[k++] = coefs[p];
  }
  charge(work, 4.0 * *n);
  *n = k;
  *b -= s;
  if (knownlo) *lo -= s;
  if (knownhi) *hi -= s;
  // An equality is not scaled or rounded, as rounding its right-hand side would change the
  // solutions.
  if (sense == '=') return 0;
  for (int32_t p = 0; p < k; ++p) {
    // One continuous column, or missing types, rules out the rounding below, which needs an
    // integral sum.
    if (coltype == nullptr || coltype[cols[p]] == 'C') {
      charge(work, 2.0 * (p + 1));
      return 0;
    }
  }
  charge(work, 2.0 * k);
  if (k == 0) return 0;
  const double d = realgcdarray(k, coefs);
  if (d < 0.001 || d > 10000) return 0;
  // Dividing by the common divisor makes the sum an integer, so b can be rounded down. 6x + 9y <=
  // 20 has d = 3 and becomes 2x + 3y <= 6. A known lo of 7 becomes ceil(2.33) = 3. ROUNDTOL keeps
  // a value just under an integer, such as 5.999999, from losing a whole unit.
  for (int32_t p = 0; p < k; ++p) coefs[p] = std::floor(coefs[p] / d + 0.5);
  *b = std::floor(*b / d + ROUNDTOL);
  if (knownlo) *lo = std::ceil(*lo / d - ROUNDTOL);
  if (knownhi) *hi = std::floor(*hi / d + ROUNDTOL);
  charge(work, k);
  return 0;
}

// Excludes z = v because the row cannot hold there: v = 1 sets the upper bound to 0, v = 0 the
// lower bound to 1. If z was already fixed at v the bounds cross, and the model is reported
// infeasible with z in infcol.
int precondfix(prewmodel *w, int32_t z, int v, double inf) {
  premarkcol(w->chgq, z);
  const double l = w->lb[z];
  const double u = w->ub[z];
  if (v == 1) {
    preactbndupd(w, z, l, u, l, 0.0, inf);
    w->ub[z] = 0.0;
  } else {
    preactbndupd(w, z, l, u, 1.0, u, inf);
    w->lb[z] = 1.0;
  }
  if (w->ub[z] < w->lb[z] - 0.5) {
    w->infcol = z;
    return PRE_INFEASIBLE;
  }
  ++w->nbndtight;
  return 0;
}

// Adds the row for the case z = v. A non-null form makes it a dry run that reports the form and
// leaves the model unchanged. A negative bigm takes the parameter, and a negative parameter gives
// 1000.
int precondrowadd(ZLVenv *env, prewmodel *w, int32_t z, int v, int32_t nin, const int32_t *colsin,
                  const double *coefsin, char sense, double b, double lo, double hi, double bigm,
                  int *form, workctr *work) {
  const bool dry = form != nullptr;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inf = w->infbound;
  double m = bigm;
  if (m < 0) m = env->par[P_PreSOS1BigM].d;
  if (m < 0) m = 1000;
  auto report = [&](int f) {
    if (form != nullptr) *form = f;
  };
  // z can no longer take the value v, so the condition never applies.
  if ((v == 0 && w->lb[z] > 0.5) || (v == 1 && w->ub[z] < 0.5)) {
    report(PRE_CONDNONE);
    return 0;
  }
  // The row is prepared on copies (the working model's scratch may move while rows are added).
  int32_t n = nin;
  prebuf<int32_t> colbuf(env, n);
  prebuf<double> coefbuf(env, n);
  if (!colbuf.ok() || !coefbuf.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t *cols = colbuf.get();
  double *coefs = coefbuf.get();
  std::copy(colsin, colsin + n, cols);
  std::copy(coefsin, coefsin + n, coefs);
  int rc =
      precondrowprep(env, &n, cols, coefs, sense, &b, &lo, &hi, w->lb, w->ub, w->coltype, work);
  if (rc != 0) {
    report(PRE_CONDFAILED);
    return rc;
  }
  // With no columns left the row reads 0 <= b or 0 = b: either it holds and nothing is needed, or
  // z = v is impossible.
  if (n == 0) {
    if (b >= -feastol && (sense != '=' || b <= feastol)) {
      report(PRE_CONDNONE);
      return 0;
    }
    report(PRE_CONDNEVER);
    return dry ? 0 : precondfix(w, z, v, inf);
  }
  // The opposite fixing was handled above, so z is fixed at v here and the row applies without a z
  // term.
  if (w->lb[z] > 0.5 || w->ub[z] < 0.5) {
    report(PRE_CONDPLAIN);
    return dry ? 0 : addrow(env, w, n, cols, coefs, -1, 0.0, sense, b, work);
  }
  const double amin = minactivity(n, cols, coefs, w->lb, w->ub, work, 1.0);
  // The maximum is the negated minimum of the negated row. Unbounded sums become the 1e100 limits.
  const double amaxneg = minactivity(n, cols, coefs, w->lb, w->ub, work, -1.0);
  const double amax = amaxneg <= NOLOW ? NOHIGH : -amaxneg;
  const double t = 0.1 * feastol;
  // lo and hi may be tighter than the row's own activities, which allows a smaller big-M.
  const double uprime = std::min(amax, hi);
  const double lprime = std::max(amin <= NOLOW ? NOLOW : amin, lo);
  // How far the row must be relaxed when z differs from v. For 2x + 3y <= 4 with binary x and y
  // the maximum is 5, so dgap is 1.
  const double dgap = uprime - b;
  bool upper = true;
  bool lower = sense == '=';
  // An equality is treated as two inequalities, and a side the activities already guarantee within
  // t is dropped.
  if (sense == '=') {
    if (amax - b <= t) {
      upper = false;
    } else if (b - amin <= t) {
      lower = false;
    }
  }
  if ((sense != '=' && amax - b <= t) || (sense == '=' && !upper && b - amin <= t)) {
    report(PRE_CONDNONE);
    return 0;
  }
  if ((upper && amin - b > feastol) || (lower && amax - b < -feastol)) {
    report(PRE_CONDNEVER);
    return dry ? 0 : precondfix(w, z, v, inf);
  }
  const double egap = b - lprime;
  const bool bigmok = sense != '=' ? dgap <= m : (dgap <= m && egap <= m);
  if (bigmok) {
    // The separate code tells that lo or hi, not the row's own activities, shaped the relaxation.
    report(lprime - amin > 0.01 || amax - uprime > 0.01 ? PRE_CONDBIGMT : PRE_CONDBIGM);
    if (dry) return 0;
    // sgn * dgap on z with right-hand side b + v * dgap gives b at z = v and uprime otherwise. For
    // b = 4 and dgap = 1, v = 1 yields sum + z <= 5 and v = 0 yields sum - z <= 4.
    const double sgn = 2.0 * v - 1.0;
    if (upper) {
      const bool noz = std::fabs(dgap) <= PRE_TINY;
      rc = addrow(env, w, n, cols, coefs, noz ? -1 : z, sgn * dgap, '<', noz ? b : b + v * dgap,
                  work);
      if (rc != 0) return rc;
    }
    if (lower) {
      // The lower side is written as a '<' row by negation. This alters coefs, so it must follow
      // the upper row.
      for (int32_t p = 0; p < n; ++p) coefs[p] = -coefs[p];
      const bool noz = std::fabs(egap) <= PRE_TINY;
      rc = addrow(env, w, n, cols, coefs, noz ? -1 : z, sgn * egap, '<', noz ? -b : v * egap - b,
                  work);
      if (rc != 0) return rc;
    }
    return 0;
  }
  report(PRE_CONDSOS);
  if (dry) return 0;
  char rowsense = sense;
  double ub2 = uprime;
  double lb2 = lprime;
  // Only the lower side is needed, so the row is negated into a '<' row and its range swaps ends.
  if (sense == '=' && !upper) {
    for (int32_t p = 0; p < n; ++p) coefs[p] = -coefs[p];
    b = -b;
    ub2 = -lprime;
    lb2 = -uprime;
    rowsense = '<';
    upper = true;
    lower = false;
  }
  // The slack s takes up the violation and must be zero when z = v. The set needs a member that is
  // nonzero at z = v: z itself for v = 1, and for v = 0 an extra column wcol with z + wcol = 1.
  rc = preaddcols(env, w, v == 0 ? 2 : 1);
  if (rc != 0) return rc;
  const int32_t s = v == 0 ? w->ncols - 2 : w->ncols - 1;
  const int32_t wcol = v == 0 ? w->ncols - 1 : -1;
  w->ub[s] = ub2 < NOHIGH ? ub2 - b : inf;
  // s may be negative only if both sides of an equality need relaxing.
  w->lb[s] = rowsense == '=' && upper && lower ? (lb2 <= NOLOW ? -inf : lb2 - b) : 0.0;
  if (wcol >= 0) {
    w->ub[wcol] = 1.0;
    if (w->coltype != nullptr) w->coltype[wcol] = 'B';
  }
  rc = addrow(env, w, n, cols, coefs, s, -1.0, rowsense, b, work);
  if (rc == 0 && wcol >= 0) {
    const int32_t two[2] = {z, wcol};
    const double ones[2] = {1.0, 1.0};
    rc = addrow(env, w, 2, two, ones, -1, 0.0, '=', 1.0, work);
  }
  if (rc != 0) return rc;
  const int32_t type = 1;
  const int32_t starts[2] = {0, 2};
  // At most one member of an SOS1 set is nonzero, so a nonzero first member forces s to 0 and the
  // row holds.
  const int32_t members[2] = {wcol >= 0 ? wcol : z, s};
  return preaddsos(env, w, 1, &type, starts, members);
}

// rowa applies at z = 0 and rowb at z = 1. Both rows are simplified in their own arrays; cols,
// coefa and coefb receive the union and need room for both lengths together.
int precondrowpair(ZLVenv *env, prewmodel *w, int32_t z, precondrow *rowa, precondrow *rowb,
                   double *coefa, double *coefb, int32_t *cols, double *lbw, double *ubw, int mode,
                   double bigm, int *added, workctr *work) {
  if (added != nullptr) *added = 0;
  int rc = precondrowprep(env, &rowa->n, rowa->cols, rowa->coefs, rowa->sense, &rowa->b, nullptr,
                          nullptr, w->lb, w->ub, w->coltype, work);
  if (rc == 0) {
    rc = precondrowprep(env, &rowb->n, rowb->cols, rowb->coefs, rowb->sense, &rowb->b, nullptr,
                        nullptr, w->lb, w->ub, w->coltype, work);
  }
  if (rc != 0) return rc;
  sortintascd(rowa->n, rowa->cols, rowa->coefs);
  sortintascd(rowb->n, rowb->cols, rowb->coefs);
  int32_t u = 0;
  int32_t pa = 0;
  int32_t pb = 0;
  // Merges the sorted rows over the union of their columns, filling gaps with 0. Columns 1, 4 and
  // 4, 6 give 1, 4, 6. PRE_STEPMAX stands in for the column of an exhausted row, so the other one
  // wins the minimum.
  while (pa < rowa->n || pb < rowb->n) {
    const int32_t ja = pa < rowa->n ? rowa->cols[pa] : PRE_STEPMAX;
    const int32_t jb = pb < rowb->n ? rowb->cols[pb] : PRE_STEPMAX;
    const int32_t j = std::min(ja, jb);
    cols[u] = j;
    coefa[u] = ja == j ? rowa->coefs[pa++] : 0.0;
    coefb[u] = jb == j ? rowb->coefs[pb++] : 0.0;
    ++u;
  }
  charge(work, 5.0 * (int64_t{rowa->n} + rowb->n));
  // Each row's range over the union, bounded through the other row: the big-M of one row
  // matters only when the other one holds. lbw and ubw serve as the bounding scratch.
  prebuf<double> sa(env, u);
  prebuf<double> sb(env, u);
  prebuf<double> sneg(env, u);
  prebuf<int32_t> scols(env, u);
  if (!sa.ok() || !sb.ok() || !sneg.ok() || !scols.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  pretworowscratch scratch{sa.get(), sb.get(), scols.get(), lbw, ubw, sneg.get(), u};
  double ahi = 0.0;
  double alo = 0.0;
  double bhi = 0.0;
  double blo = 0.0;
  pretworowact(w, u, cols, coefa, coefb, rowb->sense, rowb->b, &scratch, &ahi, &alo);
  pretworowact(w, u, cols, coefb, coefa, rowa->sense, rowa->b, &scratch, &bhi, &blo);
  // A row that cannot hold bounds nothing: the plain ranges stand.
  if (alo > ahi) {
    ahi = PRE_NOVALUE;
    alo = -PRE_NOVALUE;
  }
  if (blo > bhi) {
    bhi = PRE_NOVALUE;
    blo = -PRE_NOVALUE;
  }
  bool add = true;
  // Modes 1 to 4 try both rows dry and may refuse the pair before the model is touched; other
  // modes add it in whatever form results.
  if (mode >= 1 && mode <= 4) {
    int fa = 0;
    int fb = 0;
    rc = precondrowadd(env, w, z, 0, u, cols, coefa, rowa->sense, rowa->b, alo, ahi, bigm, &fa,
                       work);
    if (rc == 0) {
      rc = precondrowadd(env, w, z, 1, u, cols, coefb, rowb->sense, rowb->b, blo, bhi, bigm, &fb,
                         work);
    }
    if (rc != 0) return rc;
    // A pair needing an SOS set is refused in these modes. When both codes exceed 2, mode 1
    // refuses, mode 2 wants code 3 for both, mode 3 for at least one, and mode 4 accepts.
    if (fa == PRE_CONDSOS || fb == PRE_CONDSOS) {
      add = false;
    } else if (fa > 2 && fb > 2) {
      if (mode == 1) add = false;
      if (mode == 2 && !(fa == 3 && fb == 3)) add = false;
      if (mode == 3 && fa != 3 && fb != 3) add = false;
    }
  }
  if (!add) return 0;
  // The second call sees the model as the first left it. If rowa cannot hold, z is fixed at 1 and
  // rowb is then added as a plain row.
  rc = precondrowadd(env, w, z, 0, u, cols, coefa, rowa->sense, rowa->b, alo, ahi, bigm, nullptr,
                     work);
  if (rc == 0) {
    rc = precondrowadd(env, w, z, 1, u, cols, coefb, rowb->sense, rowb->b, blo, bhi, bigm, nullptr,
                       work);
  }
  if (rc == 0 && added != nullptr) *added = 1;
  return rc;
}

int prebincondrows(ZLVenv *env, prewmodel *w, int32_t z, precondrow *row0, precondrow *row1,
                   const precondwork *scratch, int32_t effort, int *replaced, workctr *work) {
  *replaced = 0;
  // A negative effort means mode 4, while 0 skips the dry runs. The big-M of -1 selects the
  // parameter's limit.
  const int mode = effort < 0 ? 4 : effort;
  return precondrowpair(env, w, z, row0, row1, scratch->coefa, scratch->coefb, scratch->cols,
                        scratch->lbw, scratch->ubw, mode, -1.0, replaced, work);
}

}  // namespace zelvon
