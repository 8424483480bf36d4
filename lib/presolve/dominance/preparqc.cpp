// Parallel quadratic constraints: keys and comparisons of whole constraints and of their
// quadratic parts, the pair reduction (one of two parallel constraints kept, or the pair made
// an equality, or found infeasible) and the factoring of a quadratic form that several
// constraints share (into a new column defined by one new constraint, or substituted through an
// equality of the group).
#include "presolve/dominance/preparqc.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/params/partable.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Clamped at 0 because a removed constraint has qcqend set to 0 while qcqbeg keeps its old value,
// so the plain difference can be negative: beginning 40 and end 0 would give -40.
int32_t quadcount(const prewmodel *w, int32_t k) {
  return std::max(w->qcqend[k] - w->qcqbeg[k], 0);
}
int32_t lincount(const prewmodel *w, int32_t k) { return w->qclend[k] - w->qclbeg[k]; }

// The weight of quadratic term (i, j) in the keys: the pattern key spreads the pairs widely,
// the value key less so.
double termweight(int32_t i, int32_t j, double spread) {
  // Symmetric in i and j through max and min. Pair (1, 2) weighs 1 / (2 + 1.25 + 4095) with the
  // pattern key's spread and 1 / (2 + 1.25 + 31) with the value key's.
  return 1.0 / (std::max(i, j) + 1.25 + spread * std::min(i, j));
}

// Uses only the indices, never the coefficients, so two constraints with the same pattern get the
// same sum whatever their scale. A removed constraint gives 0.
double hashof(const prewmodel *w, int32_t k, bool linear) {
  if (!preparqclive(w, k)) return 0.0;
  double h = 0.0;
  for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
    h += termweight(w->qcqrow[p], w->qcqcol[p], 4095.0);
  }
  if (linear) {
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) h += 1.0 / (w->qclind[p] + 1.0);
  }
  prework(w, 2.0 * (quadcount(w, k) + (linear ? lincount(w, k) : 0)));
  return h;
}

// Sums the weighted magnitudes and divides by the smallest one, which cancels any common factor.
// Quadratic coefficients 2 and -4 give m = 2 and scale -2; the same terms times -3, that is -6 and
// 12, give m = 6 and scale 6. The key is equal, and both divide down to -1 and 2.
double keyof(prewmodel *w, int32_t k, bool linear, double *scale) {
  double m = HUGE_VAL;
  double sum = 0.0;
  double sign = 1.0;
  for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
    const double a = w->qcqval[p];
    m = std::min(m, std::fabs(a));
    sum += std::fabs(a) * termweight(w->qcqrow[p], w->qcqcol[p], 31.0);
    // Overwritten at each term, so the sign of the last quadratic term stays. That is the same
    // term in parallel constraints only if the terms are sorted, hence preparqcprepare has to run
    // first. The linear terms have no say in the sign.
    sign = a < 0 ? -1.0 : 1.0;
  }
  if (linear) {
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      m = std::min(m, std::fabs(w->qclval[p]));
      sum += std::fabs(w->qclval[p]) / (w->qclind[p] + 1.0);
    }
  }
  prework(w, 4.0 * (quadcount(w, k) + (linear ? lincount(w, k) : 0)));
  // Reached with no terms at all (m still infinite) or with a zero coefficient. The scale 1e100
  // that goes with it makes preparqcs turn the pair away.
  if (!(m > 0.0) || !std::isfinite(m)) {
    *scale = 1e100;
    return 0.0;
  }
  *scale = sign * m;
  return sum / m;
}

// Walks two sorted term lists by key; the larger list at the highest differing key gives the
// answer (1 when the first), 0 when they agree within 1e-10.
template <typename K, typename V>
int mergecompare(int32_t pb, int32_t pe, int32_t qb, int32_t qe, K key, V value, double dp,
                 double dq) {
  // Later keys overwrite the verdict of earlier ones, so the walk cannot stop at the first
  // difference. With values 1 at key 0 and 2 at key 3 against 2 and 1, key 0 sets -1 and key 3
  // then sets 1. A key found in one list only is compared with 0; both lists must be ascending.
  int verdict = 0;
  while (pb < pe || qb < qe) {
    double vp = 0.0;
    double vq = 0.0;
    if (qb >= qe || (pb < pe && key(pb) < key(qb))) {
      vp = value(pb++) / dp;
    } else if (pb >= pe || key(qb) < key(pb)) {
      vq = value(qb++) / dq;
    } else {
      vp = value(pb++) / dp;
      vq = value(qb++) / dq;
    }
    if (vp - vq > 1e-10) verdict = 1;
    if (vq - vp > 1e-10) verdict = -1;
  }
  return verdict;
}

// A common factor for both scales that caps the larger at 1000. Scales 5000 and 2000 get 0.2 and
// become 1000 and 400, so both normalised forms come out 5 times larger. Proportional forms still
// agree, but the fixed 1e-10 of mergecompare is then 5 times stricter in normalised units.
double divisor(double sp, double sq) {
  const double top = std::max(std::fabs(sp), std::fabs(sq));
  return top > 1000.0 ? 1000.0 / top : 1.0;
}

int quadorder(const prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  const int32_t np = quadcount(w, p);
  const int32_t nq = quadcount(w, q);
  if (np != nq) return np > nq ? 1 : -1;
  const double e = divisor(sp, sq);
  auto key = [w](int32_t t) {
    // Row in the high half and column in the low half gives the order in which preparqcprepare
    // sorts the terms; 64 bits keep the product from overflowing.
    return static_cast<int64_t>(w->qcqrow[t]) * (int64_t{1} << 32) + w->qcqcol[t];
  };
  auto value = [w](int32_t t) { return w->qcqval[t]; };
  return mergecompare(w->qcqbeg[p], w->qcqend[p], w->qcqbeg[q], w->qcqend[q], key, value,
                      sp * e, sq * e);
}

// Leaves the terms in their arrays and only empties the ranges. An end of 0 is the removal mark
// that preparqclive tests.
void deleteqc(prewmodel *w, int32_t k) {
  w->qcqend[k] = 0;
  w->qclend[k] = w->qclbeg[k];
  w->qcrhs[k] = 0.0;
  ++w->ndelqc;
}

}  // namespace

// Reliable only between preparqcprepare, which sets the end of empty constraints to 0, and
// preparqcrestore, which takes that mark away.
bool preparqclive(const prewmodel *w, int32_t k) { return w->qcqend[k] > 0; }

// Sorts the terms of each live constraint in place, as the keys and the merging comparisons need,
// and counts the quadratic terms of the live constraints into *terms.
void preparqcprepare(prewmodel *w, int64_t *terms) {
  int64_t total = 0;
  std::vector<int32_t> perm;
  std::vector<int32_t> ia;
  std::vector<int32_t> ib;
  std::vector<double> v;
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t qb = w->qcqbeg[k];
    const int32_t nq = w->qcqend[k] - qb;
    if (nq <= 0) {
      w->qcqend[k] = 0;
      continue;
    }
    total += nq;
    perm.resize(static_cast<size_t>(nq));
    std::iota(perm.begin(), perm.end(), 0);
    // A permutation is sorted rather than the terms, because row, column and value lie in three
    // separate arrays that must move together.
    std::stable_sort(perm.begin(), perm.end(), [&](int32_t a, int32_t b) {
      const int32_t ra = w->qcqrow[qb + a], rb = w->qcqrow[qb + b];
      return ra != rb ? ra < rb : w->qcqcol[qb + a] < w->qcqcol[qb + b];
    });
    ia.resize(perm.size());
    ib.resize(perm.size());
    v.resize(perm.size());
    for (int32_t t = 0; t < nq; ++t) {
      ia[t] = w->qcqrow[qb + perm[t]];
      ib[t] = w->qcqcol[qb + perm[t]];
      v[t] = w->qcqval[qb + perm[t]];
    }
    std::copy(ia.begin(), ia.end(), w->qcqrow + qb);
    std::copy(ib.begin(), ib.end(), w->qcqcol + qb);
    std::copy(v.begin(), v.end(), w->qcqval + qb);
    const int32_t lb = w->qclbeg[k];
    const int32_t nl = w->qclend[k] - lb;
    perm.resize(static_cast<size_t>(nl));
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(), [&](int32_t a, int32_t b) {
      return w->qclind[lb + a] < w->qclind[lb + b];
    });
    ia.resize(perm.size());
    v.resize(perm.size());
    for (int32_t t = 0; t < nl; ++t) {
      ia[t] = w->qclind[lb + perm[t]];
      v[t] = w->qclval[lb + perm[t]];
    }
    std::copy(ia.begin(), ia.end(), w->qclind + lb);
    std::copy(v.begin(), v.end(), w->qclval + lb);
    prework(w, 3.0 * (nq + nl));
  }
  *terms = total;
}

// Turns the mark 0 back into an ordinary empty range. A constraint beginning at 40 ends at 40
// again, so code that subtracts beginning from end gets 0 and not -40.
void preparqcrestore(prewmodel *w) {
  for (int32_t k = 0; k < w->nqc; ++k) {
    if (w->qcqend[k] <= 0) w->qcqend[k] = w->qcqbeg[k];
  }
}

double preparqchash(const prewmodel *w, int32_t k) { return hashof(w, k, true); }
// Leaves the linear part out, so constraints that share only their quadratic form get equal keys.
double preparqqhash(const prewmodel *w, int32_t k) { return hashof(w, k, false); }
double preparqckey(prewmodel *w, int32_t k, double *scale) { return keyof(w, k, true, scale); }
double preparqqkey(prewmodel *w, int32_t k, double *scale) { return keyof(w, k, false, scale); }

int preparqqorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  prework(w, 2.0 * (quadcount(w, p) + quadcount(w, q)));
  return quadorder(w, p, q, sp, sq);
}

int preparqcorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  const int32_t lp = lincount(w, p);
  const int32_t lq = lincount(w, q);
  // The cheapest test comes first: differing linear counts settle the order before any term is
  // read.
  if (lp != lq) return lp > lq ? 1 : -1;
  prework(w, 2.0 * (quadcount(w, p) + quadcount(w, q) + lp + lq));
  const int quad = quadorder(w, p, q, sp, sq);
  if (quad != 0) return quad;
  const double e = divisor(sp, sq);
  auto key = [w](int32_t t) { return static_cast<int64_t>(w->qclind[t]); };
  auto value = [w](int32_t t) { return w->qclval[t]; };
  return mergecompare(w->qclbeg[p], w->qclend[p], w->qclbeg[q], w->qclend[q], key, value,
                      sp * e, sq * e);
}

// Expects a = sa n and b = sb n for one common form n, linear terms included. Returns 0 whether or
// not something was reduced, or PRE_INFEASIBLE.
int preparqcs(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb) {
  if (std::fabs(sa) > 1e13 || std::fabs(sb) > 1e13) return 0;
  const double ftol = env->par[P_FeasibilityTol].d;
  int32_t u = a;
  int32_t v = b;
  double su = sa;
  double sv = sb;
  // Puts an equality, if there is one, in u, so that below v is an equality only when u is one
  // too.
  if (w->qcsense[a] == '<' && w->qcsense[b] == '=') {
    std::swap(u, v);
    std::swap(su, sv);
  }
  // The limits each constraint puts on the common normalised form.
  const double qu = w->qcrhs[u] / su;
  const double qv = w->qcrhs[v] / sv;
  if (w->qcsense[u] == '=') {
    // Dividing by a negative scale turns the inequality round. With u giving n = 4, v as -2n <= -6
    // means n >= 3 and is implied, while 2n <= 6 means n <= 3 and is infeasible. Once v is known
    // to hold it adds nothing and leaves.
    if (w->qcsense[v] == '=') {
      if (std::fabs(qu - qv) > ftol) return PRE_INFEASIBLE;
    } else if ((sv > 0 && qu > qv + ftol) || (sv < 0 && qv > qu + ftol)) {
      return PRE_INFEASIBLE;
    }
    deleteqc(w, v);
    return 0;
  }
  if (w->qcsense[v] != '<') return 0;
  if ((su > 0) == (sv > 0)) {
    // The looser limit goes.
    const bool vloose = su > 0 ? qv > qu : qu > qv;
    // 2n <= 6 and 4n <= 8 limit n to 3 and 2, so the first one goes. On equal limits u goes.
    deleteqc(w, vloose ? v : u);
    return 0;
  }
  // The signs differ here, so one constraint bounds n from above and the other from below. Large
  // scales shrink the merging margin and small ones widen the infeasibility margin: with a
  // feasibility tolerance of 1e-6, scales 200 and -0.1 give tight = 5e-9 and loose = 1e-5.
  const double big = std::max(std::fabs(su), std::fabs(sv));
  const double small = std::min(std::fabs(su), std::fabs(sv));
  const double tight = std::min(1e-6, ftol) / std::max(big, 1.0);
  const double loose = std::max(1e-6, ftol) / std::min(small, 1.0);
  // The lower limit minus the upper one.
  const double d = su > 0 ? qv - qu : qu - qv;
  if (d > loose) return PRE_INFEASIBLE;
  // Real room between the limits: both constraints are needed and stay. From here on the limits
  // meet within tolerance.
  if (d <= -tight) return 0;
  w->qcsense[u] = '=';
  // Brings v's right-hand side into u's units before averaging. For 2n <= 6 and -4n <= -12 that is
  // -12 * 2 / -4 = 6, and the equality becomes 2n = 6. It must come before deleteqc, which zeroes
  // v's right-hand side.
  w->qcrhs[u] = (w->qcrhs[v] * su / sv + w->qcrhs[u]) / 2.0;
  deleteqc(w, v);
  return 0;
}

// Works in two stages: the groups are first only tagged, then all term arrays are rebuilt in one
// go. The groups lie one after another in cand, each ending at ends[g].
int preparqqmerge(ZLVenv *env, prewmodel *w, const int32_t *ends, const int32_t *cand,
                  const double *scale, int32_t ngroups, int32_t *changed) {
  *changed = 0;
  const int32_t nqc = w->nqc;
  if (nqc > 999999999) return 0;
  // tag 0: untouched; k > 0: member of new column k; -1 - e: substituted through equality e.
  std::vector<int32_t> tag(static_cast<size_t>(nqc), 0);
  std::vector<double> factor(static_cast<size_t>(nqc), 0.0);
  // Slot 0 is a dummy so that numbering starts at 1 and tag 0 can mean untouched. rep[k] is the
  // constraint whose quadratic terms and sense new constraint k takes over.
  std::vector<int32_t> rep(1, -1);  // per new column, from 1
  auto ratiook = [](double s, double t) {
    const double r = std::fabs(s / t);
    return r <= 1e4 && r >= 1e-4;
  };
  for (int32_t g = 0, beg = 0; g < ngroups; beg = ends[g++]) {
    const int32_t end = ends[g];
    if (end - beg < 2) continue;
    int32_t e = -1;
    for (int32_t t = beg; t < end; ++t) {
      const int32_t k = cand[t];
      // The equality with the fewest linear terms is preferred, since a substitution copies them
      // into each member.
      if (w->qcsense[k] == '=' && (e < 0 || lincount(w, k) < lincount(w, e))) e = k;
    }
    // More than 5 linear terms would be copied into every member, so a new column is used instead.
    // Its defining constraint inherits '=', so the column equals the form exactly and members of
    // either sign can share it, with their signed scales as coefficients.
    if (e >= 0 && lincount(w, e) > 5) {
      const int32_t num = static_cast<int32_t>(rep.size());
      bool any = false;
      for (int32_t t = beg; t < end; ++t) {
        const int32_t k = cand[t];
        if (k == e || std::fabs(scale[k] / scale[e]) > 1e4) continue;
        tag[k] = num;
        factor[k] = scale[k];
        any = true;
      }
      if (any) {
        tag[e] = num;
        factor[e] = scale[e];
        rep.push_back(e);
      }
    } else if (e >= 0) {
      for (int32_t t = beg; t < end; ++t) {
        const int32_t k = cand[t];
        if (k == e || std::fabs(scale[k] / scale[e]) > 1e4) continue;
        tag[k] = -1 - e;
        // From se n + le = re follows n = (re - le) / se, so adding -sk / se times the equality
        // cancels the form in k. Scales 6 and 2 give -3. The equality itself keeps tag 0 and its
        // quadratic terms.
        factor[k] = -scale[k] / scale[e];
      }
    } else {
      // Without an equality: the positive and the negative multiples of the form each share
      // one new column bounding the form (or its negation) from above.
      int32_t pos = -1;
      int32_t neg = -1;
      for (int32_t t = beg; t < end; ++t) {
        const int32_t k = cand[t];
        if (scale[k] > 0 && (pos < 0 || scale[k] > scale[pos])) pos = k;
        if (scale[k] < 0 && (neg < 0 || scale[k] < scale[neg])) neg = k;
      }
      // Scales 4, 2, -3 and -6 give two columns: one for n with coefficients 4 and 2, and one for
      // -n with 3 and 6. Coefficients are therefore positive in every member, which a column that
      // is only bounded from one side requires.
      for (const int32_t lead : {pos, neg}) {
        if (lead < 0) continue;
        const int32_t num = static_cast<int32_t>(rep.size());
        bool any = false;
        for (int32_t t = beg; t < end; ++t) {
          const int32_t k = cand[t];
          if (k == lead || (scale[k] > 0) != (scale[lead] > 0) || !ratiook(scale[k], scale[lead])) {
            continue;
          }
          tag[k] = num;
          factor[k] = std::fabs(scale[k]);
          any = true;
        }
        if (any) {
          tag[lead] = num;
          factor[lead] = std::fabs(scale[lead]);
          rep.push_back(lead);
        }
      }
    }
  }
  int32_t tagged = 0;
  for (int32_t k = 0; k < nqc; ++k) tagged += tag[k] != 0 ? 1 : 0;
  if (tagged == 0) return 0;
  const int32_t naux = static_cast<int32_t>(rep.size()) - 1;
  const int32_t col0 = w->ncols;
  // New column col0 + i belongs to new constraint nqc + i; nqc keeps the old count while w->nqc
  // grows.
  int rc = preaddcols(env, w, naux);
  if (rc == 0) rc = preaddqcons(env, w, naux);
  if (rc != 0) return rc;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t a = 0; a < naux; ++a) {
    const int32_t j = col0 + a;
    w->lb[j] = -inf;
    w->ub[j] = inf;
    w->colflags[j] = PRE_FQCLIN;
    premarkcol(w->chgq, j);
  }
  // The new term arrays: each constraint's linear terms, the new column's or the equality's
  // added, then room for as many more as it has quadratic terms.
  struct term {
    int32_t col;
    double val;
  };
  std::vector<std::vector<term>> lin(static_cast<size_t>(w->nqc));
  std::vector<int32_t> qn(static_cast<size_t>(w->nqc), 0);
  int64_t nlin = 0;
  int64_t nquad = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    std::vector<term> &l = lin[k];
    if (k < nqc) {
      for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) l.push_back({w->qclind[p], w->qclval[p]});
      if (tag[k] > 0) {
        // The new column's index lies above all older ones, so appending keeps the list ascending.
        l.push_back({col0 + tag[k] - 1, factor[k]});
      } else if (tag[k] < 0) {
        const int32_t e = -1 - tag[k];
        for (int32_t p = w->qclbeg[e]; p < w->qclend[e]; ++p) {
          l.push_back({w->qclind[p], factor[k] * w->qclval[p]});
          w->colflags[w->qclind[p]] |= PRE_FQCLIN;
        }
        // Terms of one column summed, negligible sums dropped.
        std::stable_sort(l.begin(), l.end(), [](const term &x, const term &y) { return x.col < y.col; });
        size_t out = 0;
        for (size_t t = 0; t < l.size();) {
          term s = l[t++];
          while (t < l.size() && l[t].col == s.col) s.val += l[t++].val;
          if (std::fabs(s.val) > 1e-13) l[out++] = s;
        }
        l.resize(out);
      }
      qn[k] = tag[k] != 0 ? 0 : quadcount(w, k);
    } else {
      l.push_back({col0 + (k - nqc), -1.0});
      // One slot per quadratic term of the representative, whose old range is still in place. The
      // new constraint reads form - column, with the representative's sense.
      qn[k] = quadcount(w, rep[k - nqc + 1]);
    }
    nlin += static_cast<int64_t>(l.size()) + qn[k];
    nquad += qn[k];
  }
  auto *lind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(nlin, 1)));
  auto *lval = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(nlin, 1)));
  auto *qrow = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(nquad, 1)));
  auto *qcol = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(nquad, 1)));
  auto *qval = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(nquad, 1)));
  if (lind == nullptr || lval == nullptr || qrow == nullptr || qcol == nullptr || qval == nullptr) {
    for (void *p : {static_cast<void *>(lind), static_cast<void *>(lval), static_cast<void *>(qrow),
                    static_cast<void *>(qcol), static_cast<void *>(qval)}) {
      envfree(env, p);
    }
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::vector<int32_t> lbeg(static_cast<size_t>(w->nqc) + 1);
  std::vector<int32_t> qbeg(static_cast<size_t>(w->nqc) + 1);
  int32_t lp = 0;
  int32_t qp = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    lbeg[k] = lp;
    for (const term &t : lin[k]) {
      lind[lp] = t.col;
      lval[lp++] = t.val;
    }
    const int32_t lend = lp;
    // Skips the spare slots, so the linear range ends before the next one begins.
    lp += qn[k];
    qbeg[k] = qp;
    const int32_t src = k < nqc ? k : rep[k - nqc + 1];
    // Division by the representative's factor normalises the form: a lead with scale -6 has factor
    // 6 and yields -n.
    const double div = k < nqc ? 1.0 : factor[src];
    if (qn[k] > 0) {
      for (int32_t p = w->qcqbeg[src]; p < w->qcqend[src]; ++p) {
        qrow[qp] = w->qcqrow[p];
        qcol[qp] = w->qcqcol[p];
        qval[qp++] = w->qcqval[p] / div;
      }
    }
    w->qclend[k] = lend;
    if (k >= nqc) w->qcsense[k] = w->qcsense[src];
    prework(w, 2.0 * static_cast<double>(lin[k].size() + qn[k]));
  }
  lbeg[w->nqc] = lp;
  qbeg[w->nqc] = qp;
  for (int32_t k = 0; k < nqc; ++k) {
    // Matches the linear substitution: factor -3 with right-hand sides 10 and 4 gives 10 - 12 =
    // -2. The equality's own value is not changed by this loop, so the order of k does not matter.
    if (tag[k] < 0) w->qcrhs[k] += factor[k] * w->qcrhs[-1 - tag[k]];
  }
  // The old quadratic ranges may be overwritten only now, because the copy loop reads a
  // representative's range when it reaches the new constraints at the end.
  for (int32_t k = 0; k <= w->nqc; ++k) {
    w->qclbeg[k] = lbeg[k];
    w->qcqbeg[k] = qbeg[k];
    if (k < w->nqc) w->qcqend[k] = qbeg[k] + qn[k];
  }
  envfree(env, w->qclind);
  envfree(env, w->qclval);
  envfree(env, w->qcqrow);
  envfree(env, w->qcqcol);
  envfree(env, w->qcqval);
  w->qclind = lind;
  w->qclval = lval;
  w->qcqrow = qrow;
  w->qcqcol = qcol;
  w->qcqval = qval;
  *changed = tagged;
  return 0;
}

}  // namespace zelvon
