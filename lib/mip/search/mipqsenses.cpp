// Search senses of quadratic constraints and bilinear rows, and the envelope violation record.
#include "mip/search/mipqsenses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Decides which quadratic constraints and bilinear inequalities the search may treat as equations.
// It first counts, per column, the locks: how much of the objective and the rows can get worse
// when the column moves down or up. A row turns into '=' when terms that nothing else blocks can
// be raised until the row meets its right-hand side, so the count has to be complete before the
// first row is tested. The resulting senses sit in one array, quadratic constraints first and
// bilinear rows after them. The violation scan then reads that array to measure, for bilinear rows
// that became equations, how far a point breaks their envelopes.
constexpr double kInf = 1e30;

// Work is optional: a null counter turns the accounting off, and the units are scaled by the
// counter's own rate.
void charge(workctr *work, double units) {
  if (work != nullptr && units > 0.0) workadd(work, units * work->rate);
}

// The problem stores infinite bounds as +-1e30, so comparing with that value is enough for them.
bool inflb(double l) { return l <= -kInf; }
bool infub(double u) { return u >= kInf; }

// Locks of one term q x_i x_j (a square when i == j) with c the signed coefficient, added to
// down and up.
void termlocks(int32_t i, int32_t j, double c, const double *lb, const double *ub, int32_t *down,
               int32_t *up) {
  // A square locks with weight 2, as if each of its two equal factors locked the column once. Over
  // a range that crosses 0 it can grow in either direction, so both sides are locked whatever the
  // sign of c.
  if (i == j) {
    if (lb[i] < 0.0 && ub[i] > 0.0) {
      down[i] += 2;
      up[i] += 2;
    } else if (lb[i] >= 0.0) {
      (c < 0.0 ? down : up)[i] += 2;
    } else {
      // On a range at or below 0 the square grows as the column decreases.
      (c < 0.0 ? up : down)[i] += 2;
    }
    return;
  }
  // The sign of the partner b decides which way the product grows in a. With c = 2 and b in [-1,
  // 3], raising a raises the term while b > 0 and lowering a raises it while b < 0, so a gets one
  // lock on each side; with b in [0, 3] it gets the up lock only.
  auto one = [&](int32_t a, int32_t b) {
    const int32_t pos = ub[b] > 0.0 ? 1 : 0;
    const int32_t neg = lb[b] < 0.0 ? 1 : 0;
    down[a] += pos * (c < 0.0 ? 1 : 0) + neg * (c > 0.0 ? 1 : 0);
    up[a] += pos * (c >= 0.0 ? 1 : 0) + neg * (c <= 0.0 ? 1 : 0);
  };
  one(i, j);
  one(j, i);
}

// Least and largest value of a x over [l, u]; *loinf / *hiinf when unbounded that way.
void linrange(double a, double l, double u, double *lo, double *hi, bool *loinf, bool *hiinf) {
  *lo = *hi = 0.0;
  *loinf = *hiinf = false;
  // An infinite end sets its flag and leaves the value at 0, so callers have to look at the flag
  // first. Example: a = -2 over [1, 4] gives lo = -8 and hi = -2, the ends swapping with the sign.
  if (a > 0.0) {
    if (inflb(l)) *loinf = true; else *lo = a * l;
    if (infub(u)) *hiinf = true; else *hi = a * u;
  } else if (a < 0.0) {
    if (infub(u)) *loinf = true; else *lo = a * u;
    if (inflb(l)) *hiinf = true; else *hi = a * l;
  }
}

// Least and largest value of q x_i x_j over the box.
void termrange(int32_t i, int32_t j, double q, const double *lb, const double *ub, double *lo,
               double *hi, bool *loinf, bool *hiinf) {
  *lo = *hi = 0.0;
  *loinf = *hiinf = false;
  if (q == 0.0) return;
  if (i == j) {
    const double l = lb[i], u = ub[i];
    // The least square is 0 unless the range lies strictly on one side of 0. For [-3, 2] the
    // squares run from 0 to 9, so q = -1 gives lo = -9 and hi = 0.
    double sqlo = 0.0;
    if (l > 0.0) sqlo = l * l;
    if (u < 0.0) sqlo = u * u;
    const bool sqinf = inflb(l) || infub(u);
    const double sqhi = sqinf ? 0.0 : std::max(l * l, u * u);
    if (q > 0.0) {
      *lo = q * sqlo;
      if (sqinf) *hiinf = true; else *hi = q * sqhi;
    } else {
      *hi = q * sqlo;
      if (sqinf) *loinf = true; else *lo = q * sqhi;
    }
    return;
  }
  // A product over a box takes its extremes at the corners, so four evaluations are enough.
  const double xs[2] = {lb[i], ub[i]};
  const double ys[2] = {lb[j], ub[j]};
  bool first = true;
  for (double a : xs) {
    for (double b : ys) {
      // An infinite corner: the sign of the product decides; 0 times infinity counts as 0.
      int inf = 0;
      double v = 0.0;
      if ((inflb(a) || infub(a) || inflb(b) || infub(b)) && a != 0.0 && b != 0.0) {
        // Example: q = -1 at the corner a = 1e30, b = 2 has a positive product and a negative
        // coefficient, so the term is unbounded below.
        inf = ((a > 0.0) == (b > 0.0)) == (q > 0.0) ? 1 : -1;
      } else if (a != 0.0 && b != 0.0) {
        v = q * a * b;
      }
      if (inf > 0) *hiinf = true;
      if (inf < 0) *loinf = true;
      if (inf == 0) {
        // Only finite corners enter lo and hi; first makes the first of them replace the initial
        // 0, which might not be a value of the term.
        if (first || v < *lo) *lo = v;
        if (first || v > *hi) *hi = v;
        first = false;
      }
    }
  }
}

// A bilinear row t read as "at most": linear part, product coefficient and right-hand side
// times sgn (-1 for a '>' row).
struct lerow {
  std::vector<int32_t> ind;
  std::vector<double> val;
  int32_t qr;
  int32_t qc;
  double qv;
  double rhs;
};

// With sgn = -1 the row 3 x - x y >= 4 becomes -3 x + x y <= -4, so the lock and tightness code
// needs to know only the "at most" form.
lerow bilinle(const mipprob &p, int32_t t, double sgn) {
  lerow r;
  for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) {
    r.ind.push_back(p.bilind[k]);
    r.val.push_back(sgn * p.bilval[k]);
  }
  r.qr = p.billeft[t];
  r.qc = p.bilright[t];
  r.qv = sgn * p.bilcoef[t];
  r.rhs = sgn * p.bilrhs[t];
  return r;
}

// In an "at most" row a positive coefficient blocks moving up and a negative one moving down,
// while a zero blocks nothing. An equation blocks both ways for each entry, whatever its
// coefficient.
void linlocks(int32_t count, const int32_t *ind, const double *val, bool equality, int32_t *down,
              int32_t *up) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = ind[k];
    if (equality) {
      ++down[j];
      ++up[j];
    } else if (val[k] < 0.0) {
      ++down[j];
    } else if (val[k] > 0.0) {
      ++up[j];
    }
  }
}

}  // namespace

// Adds to the counters without clearing them, so calls for several rows accumulate. Passing sign =
// -1 counts the locks of the same terms read in the opposite direction.
void mipquadlocks(int32_t nterms, const int32_t *rows, const int32_t *cols, const double *vals,
                  const double *lb, const double *ub, double sign, int32_t *down, int32_t *up,
                  workctr *work) {
  for (int32_t k = 0; k < nterms; ++k) {
    termlocks(rows[k], cols[k], sign * vals[k], lb, ub, down, up);
  }
  charge(work, 7.0 * nterms);
}

// Returns 1 when the "at most" row can be brought to equality: pushable terms count with their
// largest value (F), the others with their least (G), and the sum must reach rhs. The lock counts
// must already include this row's own. Example: pushable 2 x with x in [0, 5] gives F = 10,
// blocked 3 y with y in [1, 2] gives G = 3; rhs = 12 returns 1, rhs = 14 returns 0.
int mipqrowtight(int32_t nlin, const int32_t *lind, const double *lval, int32_t nquad,
                 const int32_t *qrows, const int32_t *qcols, const double *qvals, double rhs,
                 const double *lb, const double *ub, const char *vtype, const int32_t *down,
                 const int32_t *up, workctr *work) {
  // A column in two terms of the row cannot raise both to their largest values at once (x - x y
  // over x >= 0, y >= 1 never exceeds 0): such terms count as blocking.
  std::vector<int32_t> cols;
  cols.reserve(static_cast<size_t>(nlin + 2 * nquad));
  for (int32_t k = 0; k < nlin; ++k) cols.push_back(lind[k]);
  for (int32_t k = 0; k < nquad; ++k) {
    cols.push_back(qrows[k]);
    if (qcols[k] != qrows[k]) cols.push_back(qcols[k]);
  }
  // Sorted so that the lookup below can count a column's occurrences by binary search.
  std::sort(cols.begin(), cols.end());
  auto once = [&](int32_t j) {
    const auto r = std::equal_range(cols.begin(), cols.end(), j);
    return r.second - r.first == 1;
  };
  // NF and NG count the infinite contributions apart from the sums, which stay finite.
  double F = 0.0, G = 0.0;
  int32_t NF = 0, NG = 0;
  auto add = [&](bool pushable, double lo, double hi, bool loinf, bool hiinf) {
    if (pushable) {
      if (hiinf) ++NF; else F += hi;
    } else {
      if (loinf) ++NG; else G += lo;
    }
  };
  for (int32_t k = 0; k < nlin; ++k) {
    const int32_t j = lind[k];
    const double a = lval[k];
    // A single lock in the direction that raises the term is the one this row placed, so neither
    // the objective nor another row objects to the move. Integer columns are excluded because they
    // cannot take every value needed to land on rhs.
    const bool pushable = vtype[j] == 'C' && once(j) && (a > 0.0 ? up[j] : down[j]) == 1;
    double lo, hi;
    bool loinf, hiinf;
    linrange(a, lb[j], ub[j], &lo, &hi, &loinf, &hiinf);
    add(pushable, lo, hi, loinf, hiinf);
  }
  for (int32_t k = 0; k < nquad; ++k) {
    const int32_t i = qrows[k], j = qcols[k];
    bool pushable = vtype[i] == 'C' && vtype[j] == 'C' && once(i) && once(j);
    if (pushable) {
      // The locks this term alone places on its columns.
      int32_t td[2] = {0, 0}, tu[2] = {0, 0};
      const int32_t c2[2] = {i, j};
      const int32_t ncol = i == j ? 1 : 2;
      const double tl[2] = {lb[i], lb[j]};
      const double th[2] = {ub[i], ub[j]};
      // Runs on local indices 0 and 1 with copied bounds, so the term's own locks come out without
      // touching the shared counters.
      termlocks(0, i == j ? 0 : 1, qvals[k], tl, th, td, tu);
      const bool interior = std::any_of(c2, c2 + ncol, [&](int32_t c) {
        return lb[c] < 0.0 && ub[c] > 0.0;
      });
      for (int32_t q = 0; q < ncol && pushable; ++q) {
        const int32_t c = c2[q];
        // When a column's range crosses 0, the direction that raises the term can depend on the
        // current point, so the term must own the locks on both sides.
        if (interior) {
          pushable = td[q] == down[c] && tu[q] == up[c];
        } else {
          // Otherwise only the directions the term itself locks matter. For x y with both columns
          // in [0, 10] the term places one up lock on each, so up must be 1 for both while down
          // may hold any count.
          pushable = (tu[q] == 0 || tu[q] == up[c]) && (td[q] == 0 || td[q] == down[c]);
        }
      }
    }
    double lo, hi;
    bool loinf, hiinf;
    termrange(i, j, qvals[k], lb, ub, &lo, &hi, &loinf, &hiinf);
    add(pushable, lo, hi, loinf, hiinf);
  }
  charge(work, 2.0 * (nlin + nquad));
  // An unbounded pushable term reaches any right-hand side, so this test comes before the one on
  // the blocked terms, whose least values no longer matter.
  if (NF > 0) return 1;
  if (NG > 0) return 0;
  // The 1e-10 lets a row that just reaches its right-hand side count as tight despite rounding.
  return G + F >= rhs - 1e-10 ? 1 : 0;
}

// Writes nqc + nbil senses. Without dual reductions they are the rows' own; otherwise some
// inequalities become '='. That step may cut off feasible points, which is why it depends on the
// switch.
int mipqsensesprob(ZLVenv *env, const mipprob &p, const double *lb, const double *ub,
                   int dualreductions, char *senses, workctr *work) {
  (void)env;
  for (int32_t i = 0; i < p.nqc; ++i) senses[i] = '<';
  for (int32_t t = 0; t < p.nbil; ++t) senses[p.nqc + t] = p.bilsense[t];
  if (dualreductions == 0) return 0;
  try {
    const size_t n = static_cast<size_t>(std::max(p.n, 1));
    std::vector<int32_t> down(n, 0), up(n, 0);
    // The objective: a column whose cost rises when it moves is locked that way.
    for (int32_t j = 0; j < p.n; ++j) {
      if (p.obj[j] < 0.0) ++down[j];
      if (p.obj[j] > 0.0) ++up[j];
    }
    charge(work, 3.0 * p.n);
    // Only the sign of a coefficient affects the locks, so the factor 1/2 of the objective terms
    // can be left out.
    mipquadlocks(p.nq, p.qrow, p.qcol, p.qval, lb, ub, 1.0, down.data(), up.data(), work);
    // Linear rows, without the envelope rows of the bilinear rows and the approximation rows of
    // the function rows (they restate those rows, over bounds that change).
    const int32_t linrows = p.auxrow0;
    for (int32_t i = 0; i < linrows; ++i) {
      const int64_t b = p.rbeg[i];
      linlocks(static_cast<int32_t>(p.rbeg[i + 1] - b), p.rind + b, p.rval + b, p.sense[i] == '=',
               down.data(), up.data());
    }
    charge(work, 3.0 * static_cast<double>(linrows > 0 ? p.rbeg[linrows] : 0));
    for (int32_t k = 0; k < p.nsos; ++k) {
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
        const int32_t j = p.sosind[q];
        // Moving a member away from 0 can break its set, and only sides the bounds permit are
        // locked: a member in [0, 5] gets an up lock alone.
        if (lb[j] < 0.0) ++down[j];
        if (ub[j] > 0.0) ++up[j];
      }
      charge(work, 5.0 * (p.sosbeg[k + 1] - p.sosbeg[k]));
    }
    for (int32_t i = 0; i < p.nqc; ++i) {
      const int32_t lb0 = p.qclbeg[i], qb0 = p.qcqbeg[i];
      linlocks(p.qclbeg[i + 1] - lb0, p.qclind + lb0, p.qclval + lb0, false, down.data(),
               up.data());
      mipquadlocks(p.qcqbeg[i + 1] - qb0, p.qcqrow + qb0, p.qcqcol + qb0, p.qcqval + qb0, lb, ub,
                   1.0, down.data(), up.data(), work);
    }
    // A function row y (sense) f(x) may get worse whichever way either column moves: f need not
    // be monotone, and its approximation rows say nothing of the row between them.
    for (int32_t t = 0; t < p.nfr; ++t) {
      for (const int32_t j : {nlrowargvar(p.frrows[t]), nlrowresvar(p.frrows[t])}) {
        if (j < 0) continue;
        ++down[j];
        ++up[j];
      }
    }
    charge(work, 2.0 * p.nfr);
    // The "at most" forms are kept for the tightness pass, which needs the same signs as the locks
    // counted here.
    std::vector<lerow> bil;
    bil.reserve(static_cast<size_t>(p.nbil));
    for (int32_t t = 0; t < p.nbil; ++t) {
      const char s = p.bilsense[t];
      bil.push_back(bilinle(p, t, s == '>' ? -1.0 : 1.0));
      const lerow &r = bil.back();
      const int32_t cnt = static_cast<int32_t>(r.ind.size());
      linlocks(cnt, r.ind.data(), r.val.data(), s == '=', down.data(), up.data());
      mipquadlocks(1, &r.qr, &r.qc, &r.qv, lb, ub, 1.0, down.data(), up.data(), work);
      // An equation can be broken from either side, so its product is counted again with the sign
      // reversed: x y = 1 over non-negative columns with positive upper bounds locks both columns
      // up and then down.
      if (s == '=') mipquadlocks(1, &r.qr, &r.qc, &r.qv, lb, ub, -1.0, down.data(), up.data(), work);
    }
    // Starts only after the last lock is counted; testing earlier could take a column for free
    // that a later row blocks.
    for (int32_t i = 0; i < p.nqc; ++i) {
      const int32_t lb0 = p.qclbeg[i], qb0 = p.qcqbeg[i];
      if (mipqrowtight(p.qclbeg[i + 1] - lb0, p.qclind + lb0, p.qclval + lb0,
                       p.qcqbeg[i + 1] - qb0, p.qcqrow + qb0, p.qcqcol + qb0, p.qcqval + qb0,
                       p.qcrhs[i], lb, ub, p.vtype, down.data(), up.data(), work) != 0) {
        senses[i] = '=';
      }
    }
    for (int32_t t = 0; t < p.nbil; ++t) {
      if (p.bilsense[t] == '=') continue;
      const lerow &r = bil[static_cast<size_t>(t)];
      if (mipqrowtight(static_cast<int32_t>(r.ind.size()), r.ind.data(), r.val.data(), 1, &r.qr,
                       &r.qc, &r.qv, r.rhs, lb, ub, p.vtype, down.data(), up.data(),
                       work) != 0) {
        senses[p.nqc + t] = '=';
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void mipqsensesfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->qsenses);
  envfree(env, s->envviol);
  s->qsenses = nullptr;
  s->envviol = nullptr;
}

// Rebuilds the senses from scratch using the bounds in force at the call. On failure both arrays
// are released and null, so lookups fall back to the rows' own senses; without quadratic or
// bilinear rows nothing is allocated.
int mipqsenses(ZLVenv *env, mipsearch *s, workctr *work) {
  mipqsensesfree(env, s);
  const mipprob &p = s->prob;
  const size_t count = static_cast<size_t>(p.nqc) + static_cast<size_t>(p.nbil);
  if (count == 0) return 0;
  s->qsenses = static_cast<char *>(envmalloc(env, count));
  if (s->qsenses == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (p.nbil > 0) {
    // Zeroed because the scan only ever raises an entry to a larger violation.
    s->envviol = static_cast<double *>(envcalloc(env, static_cast<size_t>(p.nbil), sizeof(double)));
    if (s->envviol == nullptr) {
      mipqsensesfree(env, s);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // Lazy constraints lie outside the rows the locks are counted on.
  const int dual = env->par[P_DualReductions].i != 0 && env->par[P_LazyConstraints].i == 0 &&
                           (s->pool == nullptr || s->pool->lazy.count == 0)
                       ? 1
                       : 0;
  // Before the search has a domain, the problem's own bounds stand in for the current ones.
  const bool domain = s->domain != nullptr;
  const double *lb = domain ? mipcurlb(s) : p.lb;
  const double *ub = domain ? mipcurub(s) : p.ub;
  const int rc = mipqsensesprob(env, p, lb, ub, dual, s->qsenses, work);
  if (rc != 0) mipqsensesfree(env, s);
  return rc;
}

// k runs over the quadratic constraints first: with nqc = 2, k = 3 is bilinear row 1.
char mipqsense(const mipsearch *s, int32_t k) {
  if (s->qsenses != nullptr) return s->qsenses[k];
  return k < s->prob.nqc ? '<' : s->prob.bilsense[k - s->prob.nqc];
}

// Raises record[t] to the largest envelope violation of x over [lb, ub], for the rows that were
// inequalities in the model and are '=' in the search. Other rows keep their entry.
int mipqconstrscan(const mipprob &p, const char *senses, const double *lb, const double *ub,
                   const double *x, double *record, workctr *work) {
  if (senses == nullptr || record == nullptr || p.nbil == 0) return 0;
  // The envelopes are formed for the rows' search senses.
  mipprob q = p;
  // q is a shallow copy that shares its arrays with p and must not be freed; only the sense
  // pointer differs. The cast is needed because the field is not const.
  q.bilsense = const_cast<char *>(senses + p.nqc);
  double units = 0.0;
  for (int32_t t = 0; t < p.nbil; ++t) {
    if (p.bilsense[t] == '=' || senses[p.nqc + t] != '=') continue;
    units += 7.0 + 3.0 * (p.bilbeg[t + 1] - p.bilbeg[t]);
    const int32_t xc = p.billeft[t], yc = p.bilright[t];
    // The row's linear terms on other columns than the product's.
    double v = 0.0;
    for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) {
      const int32_t j = p.bilind[k];
      if (j != xc && j != yc) v += p.bilval[k] * x[j];
    }
    double a1 = 0.0, a2 = 0.0;
    bndbilinlincoefs(p, t, &a1, &a2);
    bilenvelope e{};
    bndbilinenv(a1, a2, q, lb, ub, t, nullptr, nullptr, &e, 0);
    double worst = 0.0;
    for (int k = 0; k < 4; ++k) {
      // The left side below is built from the two product columns and v alone, so a slot with a
      // caux coefficient is passed over.
      if (e.flag[k] == 0 || e.caux[k] != 0.0) continue;
      // For a square both factors are the same column, so cy is left out. v was summed with the
      // row's original signs and is flipped for slots formed from the negated row.
      const double lhs = e.cx[k] * x[xc] + (xc != yc ? e.cy[k] * x[yc] : 0.0) +
                         (e.negate[k] != 0 ? -v : v);
      worst = std::max(worst, lhs - e.rhs[k]);
    }
    record[t] = std::max(record[t], worst);
  }
  charge(work, units);
  return 0;
}

// Keeps the larger value per row, so records can be merged in any order, and merging the same one
// twice changes nothing. Both arrays need nbil entries; a null on either side leaves everything as
// it is.
void mipqenvmerge(int32_t nbil, double *into, const double *from) {
  if (into == nullptr || from == nullptr) return;
  for (int32_t t = 0; t < nbil; ++t) into[t] = std::max(into[t], from[t]);
}

}  // namespace zelvon
