// Dual reductions of a quadratic objective c'x + 1/2 x'Qx (minimised): columns that only the
// objective holds fixed at their one-dimensional minimiser, columns fixed at the bound that the
// sign of their gradient over the box prefers (or tied to the one binary that decides that sign),
// and pairs of objective-only binaries that are equal or complementary in some optimum. Each
// keeps at least one optimal solution.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/subst/presubstcore.h"
#include "runtime/errors.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A null qcnt means that no off-diagonal part is stored, so every column counts as uncoupled.
bool offdiag(const prewmodel *w, int32_t j) { return w->qcnt != nullptr && w->qcnt[j] > 0; }

void markcol(prewmodel *w, int32_t j) {
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
}

// Fixes column j at v through the primitive of the storage the working model works on.
int fixat(ZLVenv *env, prewmodel *w, int32_t j, double v) {
  // The two storages need different primitives, so callers go through here and stay independent of
  // the layout.
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  return precsrmatrix(w) ? prefixcolcmp(env, w, j, 1, v, inf) : prefixcol(env, w, j, 1, v, inf);
}

// Calls f(row, coefficient) for the live entries of column j until it returns false; the
// number of entries scanned is returned.
template <typename F>
int64_t colscan(const prewmodel *w, int32_t j, F f) {
  int64_t scanned = 0;
  if (precsrmatrix(w)) {
    const int64_t beg = w->ccolbeg[j];
    // A negative length is taken as an empty column.
    const int64_t end = beg + std::max(w->ccollen[j], 0);
    for (int64_t p = beg; p < end; ++p) {
      const int32_t i = w->ccolind[p];
      // Skips deleted entries, which have a negative row index, and entries of rows whose count
      // marks them as removed.
      if (i < 0 || w->rowcnt[i] < 0) continue;
      ++scanned;
      if (!f(i, w->ccolval[p])) break;
    }
    return scanned;
  }
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    // In the linked storage a negative column index marks a deleted entry.
    if (e->col < 0) continue;
    ++scanned;
    if (!f(e->row, e->coef)) break;
  }
  return scanned;
}

// A column with both bounds exactly 0 and 1 and a type other than continuous.
bool binarylike(const prewmodel *w, int32_t p) {
  // The bounds are compared exactly because the substitutions built on such a column rely on it
  // taking just the values 0 and 1.
  return w->coltype != nullptr && w->coltype[p] != 'C' && w->lb[p] == 0.0 && w->ub[p] == 1.0;
}

// Eliminates the columns given a partner: x_j = constant_j + slope_j x_partner(j), keeping the
// rows' activities current. *count receives the number eliminated.
int eliminate(prewmodel *w, ZLVenv *env, std::vector<int32_t> &partner, std::vector<double> &slope,
              std::vector<double> &constant, int32_t *count) {
  return preelimcols(w, env, -1, nullptr, partner.data(), slope.data(), constant.data(), 1, count);
}

}  // namespace

// Fixes columns that are in no row and have a square but no product terms: such a column is
// independent of the rest, so its best value follows from its own cost and bounds.
int preqobjfixcol(prewmodel *w, ZLVenv *env) {
  if (w->qdiag == nullptr) return 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const int32_t n = w->ncols;
  double *q = w->qdiag;
  for (int32_t j = 0; j < n; ++j) {
    prework(w, 8.0);
    if (w->colcnt[j] < 0) continue;
    if (std::fabs(q[j]) <= PRE_TINY) q[j] = 0.0;
    // Clears a leftover quadratic flag. preqobjdualfix requires the flags to equal PRE_FQOBJ, so a
    // stale flag would let a purely linear column through.
    if (!offdiag(w, j) && q[j] == 0.0) {
      if ((w->colflags[j] & PRE_FQOBJ) != 0) {
        w->colflags[j] &= ~PRE_FQOBJ;
        markcol(w, j);
      }
      continue;
    }
    const double l = w->lb[j], u = w->ub[j];
    if (u - l < PRE_ZERO || w->colcnt[j] != 0 || offdiag(w, j) || q[j] == 0.0 ||
        (w->colflags[j] & ~PRE_FQOBJ) != 0) {
      continue;
    }
    const double c = w->obj[j];
    const double qj = q[j];
    const auto f = [&](double x) { return x * (c + 0.5 * qj * x); };
    // The end points settle the concave case, where the stationary point is a maximum. On a tie
    // the lower bound wins.
    double best = f(l) <= f(u) ? l : u;
    double fbest = f(best);
    // Zero of the derivative c + q x. With c = -6 and q = 4 it is 1.5, where f = -4.5.
    const double star = -c / qj;
    if (l < star && star < u) {
      if (w->coltype == nullptr || w->coltype[j] == 'C') {
        if (f(star) < fbest) best = star, fbest = f(star);
      } else {
        // A discrete column tries both integer neighbours inside the bounds. For c = -6, q = 4 on
        // [0,5], f(1) = f(2) = -4; the strict comparison keeps 1. A neighbour equal to a bound was
        // covered by the end points.
        const double fl = std::floor(star);
        if (fl > l && f(fl) < fbest) best = fl, fbest = f(fl);
        if (fl + 1 < u && f(fl + 1) < fbest) best = fl + 1, fbest = f(fl + 1);
      }
    }
    // A minimiser beyond half the infinity bound means that the objective falls without limit
    // along this column.
    if (std::fabs(best) > 0.5 * inf) return PRE_UNBOUNDED;
    const int rc = fixat(env, w, j, best);
    if (rc != 0) return rc;
  }
  if (w->fullmode != 0 || env->par[P_ZELV_PAR_QPREDUCE].i != 1 || w->coltype == nullptr) return 0;
  // x^2 = x on a binary: its square term is linear.
  for (int32_t j = 0; j < n; ++j) {
    prework(w, 5.0);
    if (w->colcnt[j] < 0 || w->coltype[j] != 'B' || q[j] == 0.0 || offdiag(w, j)) continue;
    // With cost 1 and q = 4 the column becomes 3 x. Unlike the loop above, this also applies to
    // columns that still have rows, because the objective value at 0 and 1 is unchanged.
    w->obj[j] += 0.5 * q[j];
    q[j] = 0.0;
    w->colflags[j] &= ~PRE_FQOBJ;
    markcol(w, j);
    ++w->nqbinlin;
  }
  return 0;
}

// Repeats full passes over the columns until one neither fixes nor eliminates anything, because
// each such change can narrow the gradient range of the columns coupled to it.
int preqobjdualfix(prewmodel *w, ZLVenv *env) {
  if (w->qdiag == nullptr) return 0;
  const int32_t n = w->ncols;
  const auto sz = static_cast<size_t>(std::max(n, 1));
  std::vector<int32_t> partner, tcol;
  std::vector<double> slope, constant, tval;
  try {
    partner.assign(sz, -1);
    slope.assign(sz, 0.0);
    constant.assign(sz, 0.0);
    tcol.reserve(sz);
    tval.reserve(sz);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double *q = w->qdiag;
  for (;;) {
    int32_t fixed = 0, linked = 0;
    for (int32_t j = 0; j < n; ++j) {
      prework(w, 9.0);
      const double l = w->lb[j], u = w->ub[j];
      // Removed and fixed columns are passed over, and so are those that already have a partner.
      if (w->colcnt[j] < 0 || u - l <= PRE_TINY || partner[static_cast<size_t>(j)] != -1) {
        continue;
      }
      if (std::fabs(q[j]) <= PRE_TINY) q[j] = 0.0;
      if (q[j] == 0.0 && !offdiag(w, j) && (w->colflags[j] & PRE_FQOBJ) != 0) {
        w->colflags[j] &= ~PRE_FQOBJ;
        markcol(w, j);
      }
      // An exact match: the column must be quadratic and carry no other flag.
      if (w->colflags[j] != PRE_FQOBJ) continue;
      // Directions the rows leave free.
      bool upfree = u<PRE_INF, downfree = l> - PRE_INF;
      const int64_t scanned = colscan(w, j, [&](int32_t i, double a) {
        if (w->sense[i] == '=') {
          // An equality blocks both directions. In the other rows a positive coefficient blocks
          // going up and a negative one going down. The scan ends as soon as both are blocked.
          upfree = downfree = false;
        } else if (a > PRE_ZERO) {
          upfree = false;
        } else if (a < -PRE_ZERO) {
          downfree = false;
        }
        return upfree || downfree;
      });
      prework(w, 5.0 * static_cast<double>(scanned));
      if (!upfree && !downfree) continue;
      // The gradient with respect to x_j: base + sum of the terms over the box (x_j^2 = x_j on
      // a binary, so its square enters the base).
      tcol.clear();
      tval.clear();
      const bool bin = w->coltype != nullptr &&
                       (w->coltype[j] == 'B' ||
                        (w->coltype[j] == 'I' && (l == 0.0 || l == 1.0) && (u == 0.0 || u == 1.0)));
      double base = w->obj[j];
      if (bin) {
        base += 0.5 * q[j];
      } else {
        // For a non-binary column the gradient includes q_j x_j, with x_j ranging over its own box
        // like the other terms.
        tcol.push_back(j);
        tval.push_back(q[j]);
      }
      if (offdiag(w, j)) {
        for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
          tcol.push_back(w->qind[p]);
          tval.push_back(w->qval[p]);
        }
        prework(w, 4.0 * w->qcnt[j]);
      }
      const auto nt = static_cast<int32_t>(tcol.size());
      const double lowsum = minactivity(nt, tcol.data(), tval.data(), w->lb, w->ub, nullptr, 1.0);
      // The minimum of the negated sum, so the largest gradient is base - negsum. With cost -5, q
      // = 2 and x_j in [0,2], lowsum = 0 and negsum = -4, so the gradient lies in [-5, -1] and x_j
      // goes to its upper bound.
      const double negsum = minactivity(nt, tcol.data(), tval.data(), w->lb, w->ub, nullptr, -1.0);
      const double gmin = lowsum <= ACT_NOBOUND ? ACT_NOBOUND : base + lowsum;
      const double gmax = negsum <= ACT_NOBOUND ? -ACT_NOBOUND : base - negsum;
      int rc = 0;
      bool done = false;
      // A gradient that is nowhere positive means raising x_j cannot hurt, and upfree says that no
      // row objects. The mirrored case below takes the lower bound.
      if (upfree && gmax < PRE_ZERO) {
        rc = fixat(env, w, j, u);
        done = true;
      } else if (downfree && gmin > -PRE_ZERO) {
        rc = fixat(env, w, j, l);
        done = true;
      }
      if (rc != 0) return rc;
      if (done) {
        ++fixed;
        continue;
      }
      // Linking to a partner needs both bounds reachable, finite gradient limits and a gradient
      // that really changes sign.
      if (!upfree || !downfree || gmin <= ACT_NOBOUND || gmax >= -ACT_NOBOUND ||
          gmin >= -PRE_ZERO || gmax <= PRE_ZERO) {
        continue;
      }
      // One binary partner whose value decides the sign of the gradient.
      for (int32_t t = 0; t < nt; ++t) {
        prework(w, 5.0);
        const int32_t p = tcol[static_cast<size_t>(t)];
        const double v = tval[static_cast<size_t>(t)];
        if (p == j || w->colcnt[p] < 0 || !binarylike(w, p)) continue;
        // The swing |v| of the partner must cover the range on both sides: with the partner at one
        // value the gradient is at least about 0, at the other at most about 0.
        if (std::fabs(v) + gmin < -PRE_ZERO || gmax - std::fabs(v) > PRE_ZERO) continue;
        partner[static_cast<size_t>(j)] = p;
        // For v > 0 partner value 1 sends x_j to l and 0 sends it to u; for v < 0 it is the
        // reverse. With a gradient range of [-3, 3], v = 6 and x_j in [0,4], this gives x_j = 4 -
        // 4 x_p.
        slope[static_cast<size_t>(j)] = v < 0 ? u - l : l - u;
        constant[static_cast<size_t>(j)] = v < 0 ? l : u;
        ++linked;
        break;
      }
    }
    int32_t eliminated = 0;
    if (linked > 0) {
      const int rc = eliminate(w, env, partner, slope, constant, &eliminated);
      if (rc != 0) return rc;
    }
    if (fixed + eliminated == 0) return 0;
  }
}

int preqobjprobe(prewmodel *w, ZLVenv *env, int32_t *removed) {
  *removed = 0;
  if (w->qdiag == nullptr || w->qcnt == nullptr || w->coltype == nullptr) return 0;
  const int32_t n = w->ncols;
  const auto sz = static_cast<size_t>(std::max(n, 1));
  std::vector<int32_t> partner;
  std::vector<double> slope, constant, gmin, gmax, dense;
  try {
    partner.assign(sz, -1);
    slope.assign(sz, 0.0);
    constant.assign(sz, 0.0);
    gmin.assign(sz, 0.0);
    gmax.assign(sz, 0.0);
    dense.assign(sz, 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double *q = w->qdiag;
  // The range of the objective change when x_j goes from 0 to 1 (for a binary).
  for (int32_t j = 0; j < n; ++j) {
    prework(w, 9.0);
    if (w->colcnt[j] < 0 || w->lb[j] == w->ub[j]) continue;
    // Raising a binary from 0 to 1 adds its cost and half its diagonal; the neighbours' terms are
    // bounded separately below.
    const double base = w->obj[j] + 0.5 * q[j];
    const int32_t cnt = w->qcnt[j];
    const int32_t *ind = w->qind + w->qbeg[j];
    const double *val = w->qval + w->qbeg[j];
    const double lo = minactivity(cnt, ind, val, w->lb, w->ub, nullptr, 1.0);
    const double hi = minactivity(cnt, ind, val, w->lb, w->ub, nullptr, -1.0);
    gmin[static_cast<size_t>(j)] = lo <= ACT_NOBOUND ? ACT_NOBOUND : base + lo;
    gmax[static_cast<size_t>(j)] = hi <= ACT_NOBOUND ? -ACT_NOBOUND : base - hi;
  }
  const auto candidate = [&](int32_t j) {
    // The pair to be tied may not be in any row. Two neighbours are the minimum, since the test
    // needs the other column of the pair and a third one coupled to both.
    return w->colcnt[j] == 0 && w->coltype[j] == 'B' && w->lb[j] != w->ub[j] && w->qcnt[j] >= 2 &&
           (w->colflags[j] & ~PRE_FQOBJ) == 0;
  };
  const double start = w->work != nullptr ? w->work->work : 0.0;
  const double rate = w->work != nullptr ? w->work->rate : 0.0;
  // Work budget that grows with the column count. Without a work counter the search is not cut
  // short.
  const double limit = start + (1e4 * n + 1e6) * rate;
  const auto spent = [&] { return w->work != nullptr && w->work->work > limit; };
  // Margin by which a flip must improve the objective, so that ties and rounding noise do not
  // count as proof.
  constexpr double T = 9.999999999999999e-05;
  int32_t linked = 0;
  bool stop = false;
  for (int32_t i = 0; i < n && !stop; ++i) {
    if (spent()) break;
    if (!candidate(i)) continue;
    const int32_t ib = w->qbeg[i], ie = w->qbeg[i] + w->qcnt[i];
    // Spreads the coefficients of i over a dense array, so that its coupling to a third column k
    // is one lookup. The loop after the search zeroes them again, also when the budget stops it.
    for (int32_t p = ib; p < ie; ++p) dense[static_cast<size_t>(w->qind[p])] = w->qval[p];
    prework(w, 3.0 * w->qcnt[i]);
    const double gmini = gmin[static_cast<size_t>(i)], gmaxi = gmax[static_cast<size_t>(i)];
    for (int32_t e = ib; e < ie; ++e) {
      if (spent()) {
        stop = true;
        break;
      }
      const int32_t p = w->qind[e];
      // Looks at each pair from its smaller index. The larger one is the column eliminated, so
      // links lead to smaller indices and cannot form a cycle.
      if (p <= i || !candidate(p)) continue;
      prework(w, 10.0);
      const double r = w->qval[e];
      const double gminp = gmin[static_cast<size_t>(p)], gmaxp = gmax[static_cast<size_t>(p)];
      for (int32_t f = w->qbeg[p]; f < w->qbeg[p] + w->qcnt[p]; ++f) {
        const int32_t k = w->qind[f];
        if (k == i || w->colcnt[k] < 0 || w->coltype[k] != 'B' || w->lb[k] == w->ub[k]) continue;
        const double ev = dense[static_cast<size_t>(k)];
        if (ev == 0.0) continue;
        prework(w, 60.0);
        const double h = w->qval[f];
        // Bounds of each one's objective change given the values of the other two.
        const auto mini = [&](int vp, int vk) {
          // gmini already assumes the most favourable p and k; this swaps those assumptions for
          // the given values. With gmini = -1 and r = -4, vp = 0 takes back the -4 and contributes
          // +4, while vp = 1 changes nothing.
          return gmini + (r * vp - std::min(0.0, r)) + (ev * vk - std::min(0.0, ev));
        };
        const auto maxi = [&](int vp, int vk) {
          return gmaxi + (r * vp - std::max(0.0, r)) + (ev * vk - std::max(0.0, ev));
        };
        const auto minp = [&](int vi, int vk) {
          return gminp + (r * vi - std::min(0.0, r)) + (h * vk - std::min(0.0, h));
        };
        const auto maxp = [&](int vi, int vk) {
          return gmaxp + (r * vi - std::max(0.0, r)) + (h * vk - std::max(0.0, h));
        };
        bool equal = true, complement = true;
        for (int vk = 0; vk <= 1; ++vk) {
          // For both values of k, the first line rules out x_i = 0 with x_p = 1 and the second x_i
          // = 1 with x_p = 0: in each, flipping one of the two improves the objective by at least
          // T.
          equal = equal && (maxi(1, vk) <= -T || minp(0, vk) >= T) &&
                  (maxp(1, vk) <= -T || mini(0, vk) >= T);
          // Likewise the first line rules out both at 1 and the second both at 0, which leaves x_p
          // = 1 - x_i.
          complement = complement && (mini(1, vk) >= T || minp(1, vk) >= T) &&
                       (maxi(0, vk) <= -T || maxp(0, vk) <= -T);
        }
        if (equal || complement) {
          // A later proof may overwrite the partner of p, so p is counted just the first time.
          if (partner[static_cast<size_t>(p)] == -1) ++linked;
          partner[static_cast<size_t>(p)] = i;
          slope[static_cast<size_t>(p)] = equal ? 1.0 : -1.0;
          constant[static_cast<size_t>(p)] = equal ? 0.0 : 1.0;
        }
      }
    }
    for (int32_t p = ib; p < ie; ++p) dense[static_cast<size_t>(w->qind[p])] = 0.0;
    prework(w, 3.0 * w->qcnt[i]);
  }
  if (linked == 0) return 0;
  return eliminate(w, env, partner, slope, constant, removed);
}

}  // namespace zelvon
