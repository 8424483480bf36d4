// Builders shared by the cut separators (see sepbuild.h).
#include "mip/separators/sepbuild.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

// ---------------------------------------------------------------------------------------------
// Gomory mixed-integer coefficients.

template <typename T>
T sepgmicoef(T a, T f0) {
  // The fractional part of a lies in [0, 1) for negative entries too, since floor rounds down. The
  // caller must keep f0 strictly between 0 and 1, or one of the divisions is by zero. With f0 =
  // 0.5, a = -0.25 has f = 0.75 and gives 0.25 / 0.5 = 0.5.
  const T f = a - std::floor(a);
  return f < f0 ? f / f0 : (T(1) - f) / (T(1) - f0);
}

// A variant of sepgmicoef that agrees with it up to f0 and differs above. There it takes the
// larger or smaller of two lines, one of slope 1 / f0 and one that falls steeply with slope -w /
// f0. f0 must lie strictly between 0 and 1, which also makes h at least 1.
template <typename T>
T sepgmicoefk(T a, T f0) {
  // The tolerance is the double epsilon in both widths: a coefficient that double arithmetic
  // rounds onto an integer counts as one in the extended width too.
  const T e = T(2.220446049250313e-16);
  // Because e is added before the floor, f can come out slightly negative, but never near 1 for an
  // entry just below an integer.
  const T f = a - std::floor(a + e);
  if (f <= f0 + e) return f / f0;
  const T h = std::trunc(T(1) / f0);
  // d maps f from (f0, 1) onto (0, 1), so p and q tell which of h and of h + 1 equal parts f falls
  // in. For f0 = 0.4 and f = 0.85, h = 2, d = 0.75, p = 1 and q = 2. They differ, so the minimum
  // applies and returns u = (0.85 - 2/3) / 0.4, about 0.458.
  const T d = (f - f0) / (T(1) - f0);
  const T p = std::trunc(h * d);
  const T q = std::trunc((h + T(1)) * d);
  const T u = (f - (p + T(1)) / (h + T(1))) / f0;
  const T w = T(10000) / (h + T(1)) - T(1);
  if (p == q) return std::max(u, T(1) - p / h + w * (f0 - f + (T(1) - f0) * p / h) / f0);
  return std::min(u, (h - T(1) - p) / h + w * (f0 - f + (p + T(1)) * (T(1) - f0) / h) / f0);
}

// The template bodies live in this source file, so other translation units can link only against
// the widths instantiated here. The same goes for septabrow below.
template double sepgmicoef<double>(double, double);
template long double sepgmicoef<long double>(long double, long double);
template double sepgmicoefk<double>(double, double);
template long double sepgmicoefk<long double>(long double, long double);

// ---------------------------------------------------------------------------------------------
// Tableau rows.

template <typename T>
void septabrow(int dense, int32_t m, int32_t n, T *scratch, int32_t *mark, const int64_t *rowbeg,
               T tol, const int32_t *rowlen, const int32_t *rowind, const double *rowval,
               const binvvec<T> *binv, binvvec<T> *out, const int32_t *submap, int32_t nsub,
               const int32_t *vubmap, const double *ub, T *minmult, T *maxmult, workctr *work) {
  // Combines the rows with the multipliers in binv, then substitutes through submap, then through
  // vubmap, so the last step sees coefficients that already include the substituted rows. The
  // extremes of the applied multipliers are tracked on the way; with no multiplier applied they
  // stay at 1e100 and 0.
  const int32_t nv = n + m;
  T lo = T(1e100);
  T hi = T(0);
  double units = 0.0;
  auto applied = [&](T mult) {
    const T v = std::fabs(mult);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (dense != 0) {
    T *res = out->val;
    std::fill(res, res + nv, T(0));
    auto addrow = [&](int32_t i, T mult) {
      const int64_t b = rowbeg[i];
      for (int32_t t = 0; t < rowlen[i]; ++t) res[rowind[b + t]] += mult * T(rowval[b + t]);
      units += 3.0 * rowlen[i];
    };
    // A negative count marks a vector stored densely, where the position is the row number;
    // otherwise ind holds the row numbers. The result follows the same convention, which is why
    // the dense branch ends by setting count to -1.
    if (binv->count < 0) {
      units += 3.0 * m;
      for (int32_t i = 0; i < m; ++i) {
        const T v = binv->val[i];
        if (!(std::fabs(v) > tol)) continue;
        applied(v);
        addrow(i, v);
      }
    } else {
      units += 5.0 * binv->count;
      for (int32_t q = 0; q < binv->count; ++q) {
        const T v = binv->val[q];
        if (v == T(0)) continue;
        applied(v);
        addrow(binv->ind[q], v);
      }
    }
    if (nsub > 0 && submap != nullptr) {
      units += 5.0 * n;
      for (int32_t c = 0; c < n; ++c) {
        const T g = res[c];
        const int32_t r = submap[c];
        // Map values of 0 or more name a row added with -g, values of -3 or less name row -r - 3
        // added with +g, and -1 and -2 mean no substitution. So -3 is row 0 and -5 is row 2. With
        // -g, column c cancels when the row holds it with coefficient 1.
        if (!(std::fabs(g) >= tol) || (r < 0 && r > -3)) continue;
        const T mult = r >= 0 ? -g : g;
        applied(mult);
        addrow(r >= 0 ? r : -r - 3, mult);
      }
    }
    if (vubmap != nullptr) {
      units += 3.0 * nv;
      for (int32_t j = 0; j < n; ++j) {
        const T g = res[j];
        const int32_t b = vubmap[j];
        if (b < 0 || !(std::fabs(g) >= tol)) continue;
        // Rewrites g x_j with x_j = ub[j] y - t_j, after which column j stands for t_j. With g = 2
        // and ub[j] = 5, y gains 10 and column j becomes -2.
        res[b] += g * T(ub[j]);
        res[j] = -g;
      }
    }
    out->count = -1;
  } else {
    // Sparse: the list of variables met is built in out->ind, their values in scratch.
    int32_t len = 0;
    auto addrow = [&](int32_t i, T mult) {
      const int64_t b = rowbeg[i];
      for (int32_t t = 0; t < rowlen[i]; ++t) {
        const int32_t v = rowind[b + t];
        const T a = mult * T(rowval[b + t]);
        // scratch holds stale values wherever mark is 0, so the first visit assigns and only later
        // ones add. mark must be all zero on entry.
        if (mark[v] == 0) {
          mark[v] = 1;
          scratch[v] = a;
          out->ind[len++] = v;
        } else {
          scratch[v] += a;
        }
      }
      units += 4.0 * rowlen[i];
    };
    units += 4.0 * std::max<int32_t>(binv->count, 0);
    for (int32_t q = 0; q < binv->count; ++q) {
      const T v = binv->val[q];
      if (v == T(0)) continue;
      applied(v);
      addrow(binv->ind[q], v);
    }
    if (nsub > 0 && submap != nullptr) {
      // The length is frozen because addrow appends to the same list; columns brought in by the
      // substituted rows are not themselves visited in this pass.
      const int32_t before = len;
      units += 4.0 * before;
      for (int32_t q = 0; q < before; ++q) {
        const int32_t c = out->ind[q];
        if (c >= n) continue;
        const T g = scratch[c];
        const int32_t r = submap[c];
        if (!(std::fabs(g) >= tol) || (r < 0 && r > -3)) continue;
        const T mult = r >= 0 ? -g : g;
        applied(mult);
        addrow(r >= 0 ? r : -r - 3, mult);
      }
    }
    if (vubmap != nullptr) {
      const int32_t before = len;
      units += 5.0 * before;
      for (int32_t q = 0; q < before; ++q) {
        const int32_t j = out->ind[q];
        if (j >= n) continue;
        const T g = scratch[j];
        const int32_t b = vubmap[j];
        if (b < 0 || !(std::fabs(g) >= tol)) continue;
        // The binary may not have been met yet. It has to be listed and its scratch entry zeroed
        // before the addition, or a stale value would enter the row.
        if (mark[b] == 0) {
          mark[b] = 1;
          scratch[b] = T(0);
          out->ind[len++] = b;
        }
        scratch[b] += g * T(ub[j]);
        scratch[j] = -g;
      }
    }
    units += 4.0 * len;
    int32_t kept = 0;
    for (int32_t q = 0; q < len; ++q) {
      const int32_t v = out->ind[q];
      // Every listed variable is unmarked, including those dropped just below, which restores the
      // all-zero mark for the next call. Compacting in place works because kept never passes q.
      mark[v] = 0;
      const T a = scratch[v];
      if (!(std::fabs(a) > tol)) continue;
      out->ind[kept] = v;
      out->val[kept] = a;
      ++kept;
    }
    out->count = kept;
  }
  if (minmult != nullptr) *minmult = lo;
  if (maxmult != nullptr) *maxmult = hi;
  workcharge(work, units);
}

template void septabrow<double>(int, int32_t, int32_t, double *, int32_t *, const int64_t *, double,
                                const int32_t *, const int32_t *, const double *,
                                const binvvec<double> *, binvvec<double> *, const int32_t *,
                                int32_t, const int32_t *, const double *, double *, double *,
                                workctr *);
template void septabrow<long double>(int, int32_t, int32_t, long double *, int32_t *,
                                     const int64_t *, long double, const int32_t *, const int32_t *,
                                     const double *, const binvvec<long double> *,
                                     binvvec<long double> *, const int32_t *, int32_t,
                                     const int32_t *, const double *, long double *, long double *,
                                     workctr *);

// ---------------------------------------------------------------------------------------------
// Complemented mixed-integer rounding.

namespace {

// The rounded coefficient of a term g = c / delta of the cut with A = 1 - f0.
inline double mirintcoef(double g, double a) {
  // r is one minus the fractional part of g, so r < a means that the fraction exceeds f0. Then the
  // result is floor(g) + (frac - f0) / (1 - f0). With f0 = 0.5, g = 2.75 gives 3 - 0.25 / 0.5 =
  // 2.5, while g = 2.25 gives 2.
  const double fl = std::floor(g);
  const double r = fl - g + 1.0;
  return r < a ? fl + 1.0 - r / a : fl;
}

inline double fracpart(double v) { return v - std::floor(v); }

}  // namespace

// Scores the cut that divisor delta would give, without building it. tcoef and dist must be laid
// out as sepcmir partitions them: n1 integer terms off their bound, then n2 and n3 terms at their
// bound with negative and non-negative coefficients. Continuous terms enter only through the three
// sums. A result of 0 means that the divisor was rejected.
double sepcmireval(int32_t n1, int32_t n2, int32_t n3, char sense, const double *tcoef,
                   const double *dist, double rhs, double sumpos2, double sumneg2, double sumnegcd,
                   double delta, double best, int *flag, workctr *work) {
  *flag = 0;
  const double beta = rhs / delta;
  const double f0 = fracpart(beta);
  if (f0 < 0.01 || f0 > 0.99) return 0.0;
  const double a = 1.0 - f0;
  const bool eq = sense == '=';
  const double d2 = delta * delta;
  double rn = sumneg2 / (a * a * d2);
  // For an equality the row itself may be subtracted from the cut. Where x satisfies the row this
  // leaves the violation unchanged but alters the norm, so the shorter vector gives the better
  // efficacy. dn is the squared norm of that form; for an inequality 1e100 rules it out.
  double dn = eq ? ((1.0 - 1.0 / a) * (1.0 - 1.0 / a) * sumneg2 + sumpos2) / d2 : 1e100;
  double viol = sumnegcd / (a * delta) - std::floor(beta);
  for (int32_t t = 0; t < n1; ++t) {
    const double g = tcoef[t] / delta;
    const double fc = mirintcoef(g, a);
    rn += fc * fc;
    if (eq) dn += (fc - g) * (fc - g);
    viol += dist[t] * fc;
  }
  double units = 2.0 * n1;
  // The remaining terms can only enlarge both norms, and terms at their bound add no violation
  // here. The quotient is therefore already an upper bound when viol is positive, and a divisor
  // that cannot beat best stops early.
  if (viol / std::sqrt(std::min(dn, rn) + 1e-13) <= best) {
    workcharge(work, units);
    return 0.0;
  }
  for (int32_t t = n1; t < n1 + n2; ++t) {
    const double g = tcoef[t] / delta;
    const double fc = mirintcoef(g, a);
    rn += fc * fc;
    if (eq) dn += (fc - g) * (fc - g);
  }
  units += n2;
  double norm = rn;
  // The n3 terms can only increase dn, so once dn is not clearly below rn the plain form is
  // settled. They are left out of rn because their rounded coefficients are non-negative at a
  // bound, the kind of entry that sepcmir leaves out of its final norm as well.
  if (dn - rn >= -1e-6) {
    *flag = 0;
  } else if (n3 == 0) {
    *flag = 1;
    norm = dn;
  } else {
    for (int32_t t = n1 + n2; t < n1 + n2 + n3; ++t) {
      const double g = tcoef[t] / delta;
      const double diff = mirintcoef(g, a) - g;
      if (diff < 0.0) dn += diff * diff;
    }
    units += n3;
    *flag = dn - rn < -1e-6 ? 1 : 0;
    norm = *flag != 0 ? dn : rn;
  }
  workcharge(work, units);
  return viol / std::sqrt(norm + 1e-13);
}

// Builds one rounding cut from the row in dense over idx, choosing the bound substitutions, the
// divisor and the form. outdense must hold SEPABSENT for every column on entry. On success it
// holds the cut, listed in outidx, and the caller has to clear it; on failure it is back to
// SEPABSENT and outcount is negative.
void sepcmir(int32_t nnz, char sense, const int32_t *idx, const double *dense, int32_t nstruct,
             const double *lb, double rhs, double infinity, double inttol, double mineff,
             const double *ub, int32_t *vbmap, const double *x, double *dist, const char *coltype,
             const int32_t *markers, int32_t *kind, int32_t capacity, double *cand, int32_t *tidx,
             double *tcoef, int32_t *outcount, double *outrhs, int32_t *outidx, double *outdense,
             workctr *work) {
  double units = 9.0 * nnz;
  int32_t len = 0;
  auto present = [&](int32_t j) {
    // SEPABSENT, not zero, means unlisted: a listed column may pass through zero by cancellation
    // and must not be listed twice.
    if (outdense[j] == SEPABSENT) {
      outidx[len++] = j;
      outdense[j] = 0.0;
    }
  };
  // Phase 1: variable upper bounds, x_j = ub[j] y - t_j.
  for (int32_t k = 0; k < nnz; ++k) {
    const int32_t j = idx[k];
    const double a = dense[j];
    if (!(std::fabs(a) > 1e-13)) continue;
    const int32_t y = vbmap != nullptr ? vbmap[j] : -1;
    bool subst = false;
    if (y >= 0) {
      if (markers == nullptr) {
        // Substitutes when x_j is closer to its variable bound than to zero. With ub[j] = 10, x[y]
        // = 0.5 and x[j] = 3 the distances are 2 and 3, and 5 < 6 selects the substitution.
        subst = ub[j] * x[y] < 2.0 * x[j];
      } else {
        subst = markers[j] == -2 && (markers[y] != -1 || outdense[y] == SEPABSENT);
      }
    }
    present(j);
    if (!subst) {
      outdense[j] += a;
      continue;
    }
    // While the terms are gathered, -2 - y flags the substitution and still stores y: y = 4
    // becomes -6, and -2 - (-6) gives 4 back. A column carrying its own number in this code is a
    // binary brought in by a substitution.
    vbmap[j] = -2 - y;
    // This test must come before present(y), which would turn the absent entry into a zero.
    if (outdense[y] == SEPABSENT && markers != nullptr) vbmap[y] = -2 - y;
    present(y);
    outdense[y] += ub[j] * a;
    outdense[j] -= a;
  }
  // Undoes the marks of column j in vbmap: a brought-in binary gets -1, a substituted column its
  // binary again.
  auto unmark = [&](int32_t j) {
    if (vbmap == nullptr) return;
    if (vbmap[j] == -2 - j) {
      vbmap[j] = -1;
    } else if (vbmap[j] < -1) {
      vbmap[j] = -2 - vbmap[j];
    }
  };
  {
    int32_t kept = 0;
    for (int32_t q = 0; q < len; ++q) {
      const int32_t j = outidx[q];
      if (std::fabs(outdense[j]) > 1e-13) {
        outidx[kept++] = j;
      } else {
        outdense[j] = SEPABSENT;
        // A cancelled column never reaches phase 2, where the other codes are undone, so its mark
        // in vbmap has to be reverted here.
        unmark(j);
      }
    }
    len = kept;
  }

  // Phase 2: complementation and partition into S1 (integer, off its bound), S2 and S3 (integer
  // at its bound, negative and non-negative coefficient) and S4 (continuous).
  units += 11.0 * len;
  int32_t end[4] = {0, 0, 0, 0};  // end of each segment
  // Keeps the four segments contiguous at the cost of at most one move per segment, though not the
  // order within them. With ends 2, 3, 3, 6, an insertion into segment 0 moves entry 3 to 6 and
  // entry 2 to 3, writes at 2 and leaves ends 3, 4, 4, 7.
  auto place = [&](int32_t seg, int32_t j, double c, int32_t kd, double ds) {
    // Make room at the end of segment seg by moving the first element of each later non-empty
    // segment past its own end, from the last segment back.
    for (int32_t s = 3; s > seg; --s) {
      const int32_t first = end[s - 1];
      if (end[s] > first) {
        tidx[end[s]] = tidx[first];
        tcoef[end[s]] = tcoef[first];
        kind[end[s]] = kind[first];
        dist[end[s]] = dist[first];
      }
      ++end[s];
    }
    const int32_t at = end[seg]++;
    tidx[at] = j;
    tcoef[at] = c;
    kind[at] = kd;
    dist[at] = ds;
  };
  double big = 0.0;
  double small = 1e100;
  double sumpos2 = 0.0, sumneg2 = 0.0, sumnegcd = 0.0;
  for (int32_t q = 0; q < len; ++q) {
    const int32_t j = outidx[q];
    const double a = outdense[j];
    outdense[j] = SEPABSENT;
    int32_t kd = 1;
    double value = x[j];
    if (vbmap != nullptr && vbmap[j] == -2 - j) {
      vbmap[j] = -1;
      kd = 3;
    } else if (vbmap != nullptr && vbmap[j] < -1) {
      const int32_t y = -2 - vbmap[j];
      vbmap[j] = y;
      kd = 2;
      // The value of a substituted column is that of t_j, not of x_j, and all distances below are
      // measured on it.
      value = ub[j] * x[y] - x[j];
    }
    big = std::max(big, std::fabs(a));
    small = std::min(small, std::fabs(a));
    const bool lbinf = lb[j] <= -infinity;
    const bool ubinf = ub[j] >= infinity;
    // A term without a finite bound cannot be written as a non-negative distance, so the row is
    // given up. Entries not yet visited still carry their marks and values, which are cleared
    // before returning.
    if (lbinf && ubinf) {
      for (int32_t r = q + 1; r < len; ++r) {
        outdense[outidx[r]] = SEPABSENT;
        unmark(outidx[r]);
      }
      *outcount = -1;
      workcharge(work, units);
      return;
    }
    bool upper;
    if (markers == nullptr) {
      // The nearer bound is taken and a tie goes to the upper one: bounds 0 and 10 with value 5
      // give 10 > 10, which is false.
      upper = lbinf || (!ubinf && !(lb[j] + ub[j] > 2.0 * value));
    } else if (kd == 3) {
      upper = true;
      kd = 1;
    } else if (kd == 2) {
      upper = false;
    } else {
      upper = markers[j] != -1;
    }
    // A marker never sends a term to an infinite bound.
    if (upper && ubinf) upper = false;
    if (!upper && lbinf) upper = true;
    double c, ds;
    if (upper) {
      ds = ub[j] - value;
      c = -a;
      // With s = ub[j] - value the term a * value becomes a * ub[j] - a * s, so the constant moves
      // to the right-hand side and the coefficient changes sign. The sign of kind records the
      // side: positive for the upper bound, negative for the lower.
      rhs -= ub[j] * a;
    } else {
      ds = value - lb[j];
      c = a;
      kd = -kd;
      rhs -= lb[j] * a;
    }
    const bool cont = coltype[j] == 'C';
    if (j < nstruct) {
      // In a <= row a non-negative term with a positive coefficient can be dropped, as the row
      // stays valid without it.
      if (sense == '<' && cont && c > 0.0) continue;
    } else if (cont && c > 0.0) {
      // Dropping a positive slack term turns an equality into a <= row. From here on the
      // difference form is unavailable and later positive continuous terms of structural columns
      // are dropped too.
      sense = '<';
      continue;
    }
    if (cont) {
      if (c > 0.0) {
        sumpos2 += c * c;
      } else {
        sumnegcd += c * ds;
        sumneg2 += c * c;
      }
      place(3, j, c, kd, ds);
    } else if (ds <= inttol) {
      place(c < 0.0 ? 1 : 2, j, c, kd, ds);
    } else {
      place(0, j, c, kd, ds);
    }
  }
  const int32_t n1 = end[0];
  const int32_t n2 = end[1] - end[0];
  const int32_t n3 = end[2] - end[1];
  const int32_t total = end[3];
  auto fail = [&](int32_t status) {
    *outcount = status;
    workcharge(work, units);
  };
  // Status -1 covers rows without a usable integer term or with a poor coefficient range, -2 a
  // vanishing right-hand side, -3 no suitable divisor and -4 a finished cut that is not
  // efficacious enough.
  if (n1 == 0 || big > 1e8 || small < 1e-10 * big) return fail(-1);
  if (std::fabs(rhs) <= 1e-10) return fail(-2);

  // Phase 3: divisor candidates.
  const int32_t cap = std::min(capacity, 500);
  int32_t count = 0;
  for (int32_t t = 0; t < n1 && count < capacity; ++t) cand[count++] = std::fabs(tcoef[t]);
  if (n1 != 1 && n1 < capacity) {
    const double g = realgcdarray(n1, tcoef);
    if (g > 0.0) cand[count++] = g;
  }
  if (count < capacity && n2 > 0) {
    const double g = realgcdarray(n1 + n2, tcoef);
    if (g > 0.0) cand[count++] = g;
  }
  sortdbldesc(count, cand);
  units += 4.0 * count;
  {
    int32_t kept = 0;
    for (int32_t t = 0; t < count; ++t) {
      const double d = cand[t];
      if (kept > 0 && !(d < cand[kept - 1] - 1e-10)) continue;
      const double fr = fracpart(rhs / d);
      // The limits are those of sepcmireval divided by 8, the largest factor in fact. Below a
      // fraction of 0.00125, even dividing d by 8 leaves the fraction of the right-hand side under
      // 0.01, so no scaled copy could pass.
      if (fr < 0.00125 || fr > 0.99875) continue;
      cand[kept++] = d;
    }
    count = kept;
  }
  if (count == 0) return fail(-3);
  static constexpr double fact[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 8.0};
  // qm is the number of whole copies of the list that fit in cap. With cap = 500, 100 candidates
  // get the first five factors, 300 stay as they are, and 750 are thinned evenly to 500.
  const int32_t qm = cap / count;
  if (qm >= 2) {
    const int32_t mult = std::min(qm, 6);
    for (int32_t k = 1; k < mult; ++k) {
      for (int32_t t = 0; t < count; ++t) cand[k * count + t] = cand[t] / fact[k];
    }
    const int32_t all = mult * count;
    sortdbldesc(all, cand);
    units += static_cast<double>(count + 2) * (all + 1);
    int32_t first = 0;
    while (first < all && cand[first] >= 1e5) ++first;
    int32_t last = all;
    while (last > first && cand[last - 1] <= 0.001) --last;
    int32_t kept = 0;
    for (int32_t t = first; t < last; ++t) {
      if (t == first || cand[t] < cand[t - 1] - 1e-10) cand[kept++] = cand[t];
    }
    count = kept;
    if (count == 0) return fail(-3);
  } else if (qm == 0) {
    for (int32_t i = 0; i < cap; ++i) {
      cand[i] = cand[static_cast<int64_t>(i) * count / cap];
    }
    count = cap;
  }
  // Limits the scoring to roughly 10000 evaluations of S1 terms. With n1 = 200 and 500 candidates
  // the limit is 50, and a step of 10 keeps about every tenth.
  if (count > 10000 / n1) {
    const double step = std::max(1.0, n1 * 0.0001 * count);
    int32_t kept = 0;
    for (double p = 0.0; p < count; p += step) cand[kept++] = cand[static_cast<int32_t>(p)];
    count = kept;
    units += 2.0 * kept;
  }

  // Phase 4: the divisor of the most efficacious cut.
  double best = mineff;
  double delta = 0.0;
  int form = 0;
  units += count;
  for (int32_t t = 0; t < count; ++t) {
    int f = 0;
    const double e = sepcmireval(n1, n2, n3, sense, tcoef, dist, rhs, sumpos2, sumneg2, sumnegcd,
                                 cand[t], best, &f, work);
    if (e > best) {
      best = e;
      delta = cand[t];
      form = f;
    }
  }
  // Candidates are positive, so a delta still at zero means that none beat mineff.
  if (delta == 0.0) return fail(-3);

  // Phase 5: greedy bound flips of the integer terms off their bounds.
  units += 3.0 * n1;
  for (int32_t t = 0; t < n1; ++t) {
    const int32_t j = tidx[t];
    if (lb[j] <= -infinity || ub[j] >= infinity) continue;
    const double width = ub[j] - lb[j];
    const double c = tcoef[t];
    const double ds = dist[t];
    // Measuring from the opposite bound replaces s by width - s. With c = 2, s = 1, width = 3 and
    // rhs = 7 this gives c = -2, distance 2 and rhs = 1; the activity minus rhs stays -5. The
    // trial is written in place, since sepcmireval reads the arrays, and is undone unless the
    // efficacy strictly improves.
    const double rhs2 = rhs - c * width;
    tcoef[t] = -c;
    dist[t] = width - ds;
    int f = 0;
    const double e = sepcmireval(n1, n2, n3, sense, tcoef, dist, rhs2, sumpos2, sumneg2, sumnegcd,
                                 delta, best, &f, work);
    if (e > best) {
      kind[t] = -kind[t];
      rhs = rhs2;
      best = e;
      form = f;
    } else {
      tcoef[t] = c;
      dist[t] = ds;
    }
  }

  // Phase 6: the rounding, written back to the model's columns.
  units += 8.0 * total;
  const double beta = rhs / delta;
  const double f0 = fracpart(beta);
  const double amul = 1.0 - f0;
  // A non-zero form subtracts the scaled row from the cut, so beta leaves the right-hand side here
  // just as g leaves each coefficient below.
  double crhs = form != 0 ? std::floor(beta) - beta : std::floor(beta);
  len = 0;
  for (int32_t t = 0; t < total; ++t) {
    const int32_t j = tidx[t];
    const double g = tcoef[t] / delta;
    double fc;
    if (t >= end[2]) {
      fc = g < 0.0 ? g / amul : 0.0;
    } else {
      fc = mirintcoef(g, amul);
    }
    if (form != 0) fc -= g;
    if (!(std::fabs(fc) > 1e-10)) continue;
    const int32_t kd = kind[t];
    present(j);
    if (kd < 0) {
      crhs += lb[j] * fc;
      if (kd == -2) {
        // A substituted term stands for ub[j] y - x_j, so its coefficient is spread over both
        // columns, and y may have to be listed first. By now vbmap[j] holds the plain column
        // number again.
        const int32_t y = vbmap[j];
        present(y);
        outdense[j] -= fc;
        outdense[y] += fc * ub[j];
      } else {
        outdense[j] += fc;
      }
    } else {
      crhs -= ub[j] * fc;
      if (kd == 2) {
        const int32_t y = vbmap[j];
        present(y);
        outdense[j] += fc;
        outdense[y] -= fc * ub[j];
      } else {
        outdense[j] -= fc;
      }
    }
  }

  // Phase 7: the efficacy of the cut as built.
  units += 5.0 * len;
  double act = 0.0;
  double norm = 0.0;
  int32_t kept = 0;
  for (int32_t q = 0; q < len; ++q) {
    const int32_t j = outidx[q];
    const double v = outdense[j];
    if (!(std::fabs(v) > 1e-13)) {
      outdense[j] = SEPABSENT;
      continue;
    }
    outidx[kept++] = j;
    act += v * x[j];
    // An entry that only pushes x against the bound it already sits on is left out of the norm, in
    // line with the norms used in sepcmireval.
    if ((v > 0.0 && x[j] - lb[j] > 1e-10) || (v < 0.0 && x[j] - ub[j] < -1e-10)) norm += v * v;
  }
  const double eff = (act - crhs) / std::sqrt(norm + 1e-13);
  *outrhs = crhs;
  if (eff > mineff) {
    *outcount = kept;
    workcharge(work, units);
    return;
  }
  units += 2.0 * kept;
  for (int32_t q = 0; q < kept; ++q) outdense[outidx[q]] = SEPABSENT;
  fail(-4);
}

// ---------------------------------------------------------------------------------------------
// Slack substitution, cleaning and hand-off.

int32_t sepbuildrow(int32_t n, int32_t nstruct, int32_t *idx, double *dense, double *rhs,
                    double ratio, int32_t rank, double *outval, const double *rowrhs,
                    const int64_t *rowstart, const int32_t *rowlen, const int32_t *rowidx,
                    const double *rowval, const double *lb, const double *ub) {
  // Slack c stands for rowrhs[r] minus the row's activity. A slack with coefficient 2 in a row x1
  // + 3 x2 with right-hand side 4 lowers rhs by 8, x1 by 2 and x2 by 6. idx needs room for the
  // columns this brings in.
  int32_t len = n;
  for (int32_t q = 0; q < n; ++q) {
    const int32_t c = idx[q];
    if (c < nstruct) continue;
    const double u = dense[c];
    if (!(std::fabs(u) > 1e-10)) continue;
    // The slack stays in idx, so its entry becomes zero, not SEPABSENT; the cleaning loop below
    // then drops it and resets the entry.
    dense[c] = 0.0;
    const int32_t r = c - nstruct;
    *rhs -= rowrhs[r] * u;
    const int64_t b = rowstart[r];
    int32_t rl = rowlen[r];
    if (rl > 0 && rowidx[b + rl - 1] == c) --rl;  // the slack itself
    for (int32_t t = 0; t < rl; ++t) {
      const int32_t k = rowidx[b + t];
      if (dense[k] == SEPABSENT) {
        idx[len++] = k;
        dense[k] = 0.0;
      }
      dense[k] -= rowval[b + t] * u;
    }
  }
  double big = 0.0;
  double small = 1e100;
  int32_t kept = 0;
  for (int32_t q = 0; q < len; ++q) {
    const int32_t j = idx[q];
    const double v = dense[j];
    // Every listed entry is reset, kept or not, so dense is ready for the next row whatever
    // becomes of this cut.
    dense[j] = SEPABSENT;
    if (!(std::fabs(v) > 1e-10)) continue;
    idx[kept] = j;
    outval[kept] = v;
    ++kept;
    big = std::max(big, std::fabs(v));
    small = std::min(small, std::fabs(v));
  }
  // A negative ratio selects the default range, which is tighter from rank 2 on. When the spread
  // exceeds it, coefficients are handled against the threshold big / range, and cutdropsmall
  // receives kept and rhs by pointer because both may change.
  const double range = ratio >= 0.0 ? ratio : (rank < 2 ? 1e8 : 1e6);
  if (kept > 0 && big > small * range) {
    cutdropsmall(lb, ub, &kept, rhs, idx, outval, big / range);
  }
  return kept;
}

int sepbuildcut(mipnode *node, mipsearch *search, const double *x, int32_t n, int32_t *idx,
                double *dense, double rhs, double violabs, double violrel, double ratio,
                double *outval, const double *rowrhs, const int64_t *rowstart,
                const int32_t *rowlen, const int32_t *rowidx, const double *rowval, int32_t cuttype,
                int32_t rank, int32_t *counter, workctr *work, const double *lb,
                const double *ub) {
  // The sweep files its cuts into the pool (a parallel round buffers them in the node's pending
  // record there), which keeps the node's own pending list for the cuts of an infeasible node.
  (void)node;
  if (lb == nullptr) lb = mipcurlb(search);
  if (ub == nullptr) ub = mipcurub(search);
  const int32_t len = sepbuildrow(n, search->prob.n, idx, dense, &rhs, ratio, rank, outval, rowrhs,
                                  rowstart, rowlen, rowidx, rowval, lb, ub);
  // The check is skipped when neither threshold is positive. A cut that fails it is no error: the
  // result is 0 and counter stays unchanged.
  if ((violabs > 0.0 || violrel > 0.0) &&
      cutviolcheck(len, idx, outval, '<', lb, ub, rhs, violabs, violrel, x) == 0) {
    return 0;
  }
  int added = 0;
  const int rc =
      cutaddpool(search, len, idx, outval, '<', cuttype, rhs, 0, &added, work, 0, 0, 0, 0, rank);
  if (rc != 0) return rc;
  if (added != 0) ++*counter;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Row signatures.

uint32_t seprowsighash(const seprowtable *table, int32_t r) {
  // Signs are taken relative to the first entry, so a row and its negation get the same hash:
  // coefficients (2, -1) and (-2, 1) both add offset to the second index only. Unsigned arithmetic
  // makes overflow wrap around harmlessly.
  const int32_t len = table->len[r];
  if (len == 0) return 0;
  const int64_t b = table->start[r];
  const bool firstneg = table->val[b] < 0.0;
  uint32_t h = 0;
  for (int32_t t = 0; t < len; ++t) {
    const bool neg = table->val[b + t] < 0.0;
    const uint32_t s = neg != firstneg ? static_cast<uint32_t>(table->offset) : 0u;
    h = h * 31u + (static_cast<uint32_t>(table->idx[b + t]) + s);
  }
  return h;
}

int seprowsigequal(const seprowtable *table, int32_t r, int32_t q) {
  // Returns 0 for a match and 1 for a difference, like a comparison function. Only the column
  // order and the relative signs count, not the magnitudes; s flips the second row when the
  // leading signs differ, matching the hash.
  const int32_t len = table->len[r];
  if (len != table->len[q]) return 1;
  if (len == 0) return 0;
  const int64_t br = table->start[r];
  const int64_t bq = table->start[q];
  const double s = table->val[br] * table->val[bq] < 0.0 ? -1.0 : 1.0;
  for (int32_t t = 0; t < len; ++t) {
    if (table->idx[br + t] != table->idx[bq + t]) return 1;
    if (s * table->val[br + t] * table->val[bq + t] < 0.0) return 1;
  }
  return 0;
}

}  // namespace zelvon
