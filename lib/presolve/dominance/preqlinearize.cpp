// Product substitution in the quadratic constraints: a continuous or general-integer column that
// is the only non-binary column of an equality row is an affine function of binaries, so each of
// its products with another non-binary column becomes a linear term and products with binaries,
// which later reductions and the search handle exactly. Before it, the dual fixings and dual
// bounds that the quadratic constraints allow.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "model/store/cleanpairs.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "presolve/mainred/premainred.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Tightens columns of the quadratic constraints by dual arguments, then rewrites products of two
// non-binary columns through equality rows. The dual step reduces each column to a direction flag
// and two thresholds gathered over all quadratic constraints, and only then fixes columns or moves
// bounds. The rewriting follows on those bounds: it picks one defining row per column, plans and
// counts the new terms, then builds fresh term arrays that replace the old ones in the model.
// Planning and building must choose the same column for each product, because the array sizes rest
// on that choice.
constexpr int32_t QCBITS = PRE_FQCQUAD | PRE_FQCLIN;

// Goes by the column type alone: an integer column with bounds 0 and 1 is not binary here, and
// without a type array no column is.
bool binarycol(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr && w->coltype[j] == 'B';
}

// Per column: the direction flag (bit 1 moving down keeps every quadratic constraint, bit 2
// moving up), and the thresholds D and U: at or below D (at or above U) each quadratic
// constraint of the column holds whatever values the other columns take.
struct dualstate {
  std::vector<int32_t> flag;
  std::vector<double> down;
  std::vector<double> up;
  std::vector<int32_t> seen;  // occurrences in the constraint at hand
};

// The largest value of one term over the bounds, or +inf (true returned) when unbounded.
bool termmax(const prewmodel *w, int32_t i, int32_t j, double q, double inf, double *value) {
  // The helpers bound a term from below, so the maximum of q x_i x_j is taken as the negated
  // minimum of -q x_i x_j. For a square with q = 2 and x in [1, 3] the minimum is -18 and the
  // maximum 18. An unbounded term returns true and leaves *value unset.
  const double m = i == j ? sqtermbound(i, w->lb, w->ub, -q, inf)
                          : bilintermbound(i, j, w->lb, w->ub, -q, inf);
  if (m <= ACT_NOBOUND) return true;
  *value = -m;
  return false;
}

// Infinite values mean that no threshold exists. They are absorbing, since later constraints
// update with min for down and max for up, so one unusable occurrence rules the column out for
// good.
void resetcol(dualstate &s, int32_t j, double inf) {
  s.down[static_cast<size_t>(j)] = -inf;
  s.up[static_cast<size_t>(j)] = inf;
}

// Gathers flags and thresholds over all quadratic constraints before it changes a column, because
// one constraint can still veto what the others allow. A column with an allowed direction is
// offered to precoldualfix; with a nonzero mode, the columns still open may get a tighter bound
// from their thresholds. Returns 0 or an error code.
int preqcdualbnd(ZLVenv *env, prewmodel *w, int mode) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double ftol = env->par[P_FeasibilityTol].d;
  const double otol = env->par[P_OptimalityTol].d;
  const int32_t n = w->ncols;
  dualstate s;
  try {
    s.flag.assign(static_cast<size_t>(std::max(n, 1)), 3);
    s.down.assign(s.flag.size(), 0.0);
    s.up.assign(s.flag.size(), 0.0);
    s.seen.assign(s.flag.size(), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) {
    const double c = w->obj[j];
    // The cost sets the first restriction: a positive cost leaves only down, a negative one only
    // up, and a cost within 1e-10 of zero both. Each term then clears bits.
    s.flag[static_cast<size_t>(j)] = c > 1e-10 ? 1 : c < -1e-10 ? 2 : 3;
    // These starts are the loosest thresholds: with no constraint seen yet, every value within the
    // bounds is acceptable from either side.
    s.down[static_cast<size_t>(j)] = w->ub[j];
    s.up[static_cast<size_t>(j)] = w->lb[j];
  }
  prework(w, 3.0 * n);
  for (int32_t k = 0; k < w->nqc; ++k) {
    const bool equality = w->qcsense[k] == '=';
    int32_t infinite = 0;
    // Ends as the right-hand side minus the largest finite term values. It is negative when the
    // terms at their maxima would violate the constraint. Unbounded terms are counted in infinite
    // instead, so that the slack stays finite.
    double slack = w->qcrhs[k];
    // First pass: occurrences, the directions each term allows and the slack against the
    // largest left-hand side.
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      const int32_t i = w->qcqrow[p], j = w->qcqcol[p];
      const double q = w->qcqval[p];
      ++s.seen[static_cast<size_t>(i)];
      if (j != i) ++s.seen[static_cast<size_t>(j)];
      const int32_t keep = q > 0 ? 1 : 2;
      if (i == j) {
        int32_t &f = s.flag[static_cast<size_t>(i)];
        // For q > 0, lowering x lowers q x^2 only while x is not negative, so a possible negative
        // value clears both directions. An equality clears them as well, as it can be broken from
        // either side.
        f = equality || w->lb[i] < 0 ? 0 : f & keep;
      } else {
        const bool clear = equality || w->lb[i] < 0 || w->lb[j] < 0;
        for (int32_t v : {i, j}) {
          int32_t &f = s.flag[static_cast<size_t>(v)];
          f = clear ? 0 : f & keep;
        }
      }
      double m = 0;
      if (termmax(w, i, j, q, inf, &m)) {
        ++infinite;
      } else {
        slack -= m;
      }
    }
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      const int32_t j = w->qclind[p];
      const double a = w->qclval[p];
      ++s.seen[static_cast<size_t>(j)];
      int32_t &f = s.flag[static_cast<size_t>(j)];
      f = equality ? 0 : f & (a > 0 ? 1 : 2);
      const double b = a > 0 ? w->ub[j] : w->lb[j];
      if (std::fabs(b) >= inf) {
        ++infinite;
      } else {
        slack -= a * b;
      }
    }
    prework(w, 6.0 * (w->qcqend[k] - w->qcqbeg[k]) + 4.0 * (w->qclend[k] - w->qclbeg[k]));
    // Second pass: the thresholds of the columns that occur once in a '<' constraint.
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      const int32_t i = w->qcqrow[p], j = w->qcqcol[p];
      const double q = w->qcqval[p];
      const auto si = static_cast<size_t>(i), sj = static_cast<size_t>(j);
      // A threshold treats one term as the column's whole share of the constraint. With a second
      // occurrence, as in x^2 + x y, the other term would move too, so both columns lose their
      // thresholds.
      if (equality || s.seen[si] != 1 || (i != j && s.seen[sj] != 1)) {
        resetcol(s, i, inf);
        resetcol(s, j, inf);
        continue;
      }
      if (i == j) {
        const double l = w->lb[i], u = w->ub[i];
        bool done = false;
        if (q > 1e-6 && l >= 0 && s.down[si] > 0 && infinite == 0) {
          // Solves q x^2 <= q u^2 + slack with the other terms at their maxima. For x^2 + y <= 10
          // with x in [0, 4] and y in [0, 3], slack is 10 - 16 - 3 = -9 and v = 16 - 9 = 7, so any
          // x up to sqrt(7) keeps the constraint even at y = 3.
          const double v = u * u + slack / q;
          if (v > 0) {
            s.down[si] = std::min(s.down[si], std::sqrt(v));
            // A constraint that yields a down threshold gives none for up, and the reverse. A
            // column met in a constraint therefore keeps at most one finite threshold, and the
            // bound step below moves at most one side.
            s.up[si] = inf;
            done = true;
          }
        } else if (q < -1e-6 && l >= 0 && infinite == 0) {
          const double v = l * l + slack / q;
          if (v > 0) {
            s.up[si] = std::max(s.up[si], std::sqrt(v));
            s.down[si] = -inf;
            done = true;
          }
        }
        if (!done) resetcol(s, i, inf);
        continue;
      }
      if (q < -1e-6 && infinite == 0 && (w->lb[i] >= 0 || w->lb[j] >= 0)) {
        // With y at least l_y > 0, x at or above (q l_x l_y + S) / (q l_y) keeps the row.
        auto raise = [&](int32_t x, int32_t y) {
          const double ly = w->lb[y];
          if (ly <= 1e-6) return false;
          const auto sx = static_cast<size_t>(x), sy = static_cast<size_t>(y);
          s.up[sx] = std::max(s.up[sx], (q * w->lb[x] * ly + slack) / (q * ly));
          s.down[sx] = -inf;
          s.down[sy] = -inf;
          s.up[sy] = inf;
          return true;
        };
        if (!raise(i, j) && !raise(j, i)) {
          resetcol(s, i, inf);
          resetcol(s, j, inf);
        }
        continue;
      }
      resetcol(s, i, inf);
      resetcol(s, j, inf);
    }
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      const int32_t j = w->qclind[p];
      const double a = w->qclval[p];
      const auto sj = static_cast<size_t>(j);
      const double l = w->lb[j], u = w->ub[j];
      if (equality || s.seen[sj] != 1) {
        resetcol(s, j, inf);
      } else if (a > 1e-6 && (infinite == 0 || (infinite == 1 && u >= inf))) {
        // With one infinite term that is this column's own, slack already leaves the column out
        // and slack / a is the threshold. Otherwise its share a u is added back: 2x + y <= 10 with
        // x in [0, 8] and y in [0, 4] has slack -10, giving 8 - 5 = 3.
        s.down[sj] = std::min(s.down[sj], infinite == 0 ? u + slack / a : slack / a);
        s.up[sj] = inf;
      } else if (a < -1e-6 && (infinite == 0 || (infinite == 1 && l <= -inf))) {
        s.up[sj] = std::max(s.up[sj], infinite == 0 ? l + slack / a : slack / a);
        s.down[sj] = -inf;
      } else {
        resetcol(s, j, inf);
      }
    }
    prework(w, 6.0 * (w->qcqend[k] - w->qcqbeg[k]) + 4.0 * (w->qclend[k] - w->qclbeg[k]));
    // The counters must be zero again before the next constraint; clearing just the touched ones
    // keeps the work proportional to the terms.
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      s.seen[static_cast<size_t>(w->qcqrow[p])] = 0;
      s.seen[static_cast<size_t>(w->qcqcol[p])] = 0;
    }
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) s.seen[static_cast<size_t>(w->qclind[p])] = 0;
  }
  int32_t changes = 0;
  int rc = 0;
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    const int32_t bits = w->colflags[j] & QCBITS;
    if (bits == 0 || w->colcnt[j] < 0) continue;
    const auto sj = static_cast<size_t>(j);
    const int32_t f = s.flag[sj];
    if (f != 0) {
      // Neither the cost nor a quadratic constraint restricts this column, so no direction is
      // preferred and it is left alone, bounds included.
      if (f == 3) continue;
      double target = 0;
      if (f == 2) {
        if (w->ub[j] < inf) {
          // The target is the bound in the allowed direction or, if that is infinite, the
          // threshold from which the quadratic constraints hold anyway. With neither there is no
          // finite point to move to.
          target = w->ub[j];
        } else if (s.up[sj] < inf) {
          target = s.up[sj];
        } else {
          continue;
        }
      } else {
        if (w->lb[j] > -inf) {
          target = w->lb[j];
        } else if (s.down[sj] > -inf) {
          target = s.down[sj];
        } else {
          continue;
        }
      }
      w->dualfixmode = f;
      w->dualfixbound = target;
      rc = precoldualfix(env, w, j, inf, otol);
      // Cleared before the return code is looked at, so the request does not outlive this call on
      // an error path either.
      w->dualfixmode = 0;
      if (rc != 0) break;
      if (w->colcnt[j] < 0 || w->ub[j] - w->lb[j] < 1e-10) continue;
    }
    if (mode == 0) continue;
    double dn = s.down[sj], upv = s.up[sj];
    const double l = w->lb[j], u = w->ub[j];
    if (!(dn > l + 1e-6 || upv < u - 1e-6)) continue;
    const int32_t saved = w->colflags[j];
    const double savedobj = w->obj[j];
    // The quadratic marks, and below a zero cost, are altered just for the precolimplbnd call.
    // Both saved values must be restored before the column is left.
    w->colflags[j] &= ~QCBITS;
    if (std::fabs(w->obj[j]) < 1e-10) {
      if (u >= inf) {
        w->obj[j] = 1;
      } else if (l <= -inf) {
        w->obj[j] = -1;
      }
    }
    if (w->coltype != nullptr && w->coltype[j] != 'C') {
      // Integer points at or below 2.65 are those at or below 2, so down is rounded down and up is
      // rounded up. The 1e-10 keeps a value such as 2.999999999999 at 3.
      dn = std::floor(dn + 1e-10);
      upv = std::ceil(upv - 1e-10);
    }
    double lower = -inf, upper = inf;
    precolimplbnd(w, j, 2, 0, -1, &lower, inf, 0.0, &upper);
    // The weaker of the two limits counts: with lower = 5 from precolimplbnd and dn = 2, the bound
    // rises to 2 at most.
    const double nl = std::min(lower, dn);
    const double nu = std::max(upper, upv);
    double newl = l, newu = u;
    // Huge values and tiny gains are dropped; with a feasibility tolerance of 1e-6 a bound must
    // move by more than 0.001.
    if (std::fabs(nl) < 1e8 && nl > l + 1000 * ftol) newl = nl;
    if (std::fabs(nu) < 1e8 && nu < u - 1000 * ftol) newu = nu;
    w->colflags[j] = saved;
    w->obj[j] = savedobj;
    if (newl != l || newu != u) {
      // Receives the old and the new bounds and runs before the new ones are stored.
      preactbndupd(w, j, l, u, newl, newu, inf);
      w->lb[j] = newl;
      w->ub[j] = newu;
      changes += (newl != l) + (newu != u);
      if (w->chgq != nullptr) premarkcol(w->chgq, j);
    }
  }
  w->dualfixmode = 0;
  w->nbndtight += changes;
  prework(w, 2.0 * n + 6.0 * changes);
  return rc;
}

// The defining row of a column, its length and the column's coefficient in it.
struct definition {
  int32_t row = -1;
  int32_t length = 0;
  double coef = 0;
};

}  // namespace

// Returns 0 also when there is nothing to rewrite, though the dual step may have changed bounds by
// then. An allocation failure leaves the quadratic terms as they were.
int preqlinearize(prewmodel *w, ZLVenv *env) {
  const parslot *par = env->par;
  if (par[P_PreQLinearize].i <= 0 || w->nqc == 0) return 0;
  if (par[P_DualReductions].i != 0 && par[P_Presolve].i != 0) {
    const int rc = preqcdualbnd(env, w, 1);
    if (rc != 0) return rc;
  }
  const int32_t n = w->ncols;
  std::vector<definition> def;
  std::vector<char> marked;
  try {
    def.assign(static_cast<size_t>(std::max(n, 1)), definition{});
    marked.assign(static_cast<size_t>(std::max(w->nqc, 1)), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Defining rows: equalities whose only non-binary column appears in a quadratic constraint;
  // the shortest row of a column wins.
  bool anydef = false;
  for (int32_t i = 0; i < w->nrows; ++i) {
    const int32_t len = w->rowcnt[i];
    if (w->sense[i] != '=' || len < 2 || len > n) continue;
    prework(w, 5.0);
    int32_t cand = -1;
    double coef = 0;
    bool ok = true;
    for (const prenode *e = w->rowhead[i]; e != nullptr && ok; e = e->nextinrow) {
      if (e->col < 0 || binarycol(w, e->col)) continue;
      if (cand >= 0 || (w->colflags[e->col] & QCBITS) == 0) {
        ok = false;
      } else {
        cand = e->col;
        coef = e->coef;
      }
    }
    if (!ok || cand < 0 || coef == 0) continue;
    definition &d = def[static_cast<size_t>(cand)];
    // On equal lengths the earlier row stays. Short rows matter because every product expands into
    // one product per other entry of the row.
    if (d.length != 0 && d.length <= len) continue;
    d.row = i;
    d.length = len;
    d.coef = coef;
    anydef = true;
  }
  if (!anydef) return 0;
  // Planning: a constraint is rewritten when every product of two non-binary columns has a
  // column to substitute and the kept one has a bound range below 1e6.
  int64_t newlin = 0, newquad = 0;
  bool anymarked = false;
  for (int32_t k = 0; k < w->nqc; ++k) {
    int64_t addlin = 0, addquad = 0;
    bool ok = true, any = false;
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k] && ok; ++p) {
      prework(w, 4.0);
      const int32_t i = w->qcqrow[p], j = w->qcqcol[p];
      if (binarycol(w, i) || binarycol(w, j)) continue;
      const definition &di = def[static_cast<size_t>(i)];
      const definition &dj = def[static_cast<size_t>(j)];
      int32_t x;
      if (di.row >= 0 && dj.row >= 0) {
        // Substitutes the column with the wider range and keeps the narrower one as a factor. For
        // a square both are the same column: with x = 3a + 5b, x^2 becomes 3 a x + 5 b x.
        x = w->ub[j] - w->lb[j] > w->ub[i] - w->lb[i] ? j : i;
      } else if (di.row >= 0) {
        x = i;
      } else if (dj.row >= 0) {
        x = j;
      } else {
        ok = false;
        break;
      }
      const int32_t kept = x == i ? j : i;
      // Written as a negated comparison so that a NaN range is rejected too.
      if (!(w->ub[kept] - w->lb[kept] < 1e6)) {
        ok = false;
        break;
      }
      const definition &dx = def[static_cast<size_t>(x)];
      // A row of length 4 turns the product into 3 products, one of which takes the slot already
      // counted for the old term, so 2 are added. This needs rowcnt to equal the number of live
      // entries, or the build would overrun the arrays.
      addquad += dx.length - 2;
      if (w->rhs[dx.row] != 0) ++addlin;
      any = true;
    }
    // Unmarked constraints are counted too, as their terms are copied into the new arrays. The
    // extra terms enter the totals only when the whole constraint qualifies.
    newlin += w->qclend[k] - w->qclbeg[k];
    newquad += w->qcqend[k] - w->qcqbeg[k];
    if (ok && any) {
      marked[static_cast<size_t>(k)] = 1;
      newlin += addlin;
      newquad += addquad;
      anymarked = true;
    }
  }
  if (!anymarked) return 0;
  ZLVenv *wenv = env;
  // Requests at least 8 bytes, so a count of zero is not passed on as an empty request and a null
  // result can be read as failure.
  const auto alloc = [&](size_t bytes) { return envmalloc(wenv, std::max<size_t>(bytes, 8)); };
  auto *lind = static_cast<int32_t *>(alloc(sizeof(int32_t) * static_cast<size_t>(newlin)));
  auto *lval = static_cast<double *>(alloc(sizeof(double) * static_cast<size_t>(newlin)));
  auto *qrow = static_cast<int32_t *>(alloc(sizeof(int32_t) * static_cast<size_t>(newquad)));
  auto *qcol = static_cast<int32_t *>(alloc(sizeof(int32_t) * static_cast<size_t>(newquad)));
  auto *qval = static_cast<double *>(alloc(sizeof(double) * static_cast<size_t>(newquad)));
  if (lind == nullptr || lval == nullptr || qrow == nullptr || qcol == nullptr ||
      qval == nullptr) {
    for (void *p : {static_cast<void *>(lind), static_cast<void *>(lval),
                    static_cast<void *>(qrow), static_cast<void *>(qcol),
                    static_cast<void *>(qval)}) {
      if (p != nullptr) envfree(wenv, p);
    }
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t lp = 0, qp = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t lfirst = lp, qfirst = qp;
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      lind[lp] = w->qclind[p];
      lval[lp++] = w->qclval[p];
    }
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      const int32_t i = w->qcqrow[p], j = w->qcqcol[p];
      const double q = w->qcqval[p];
      if (marked[static_cast<size_t>(k)] == 0 || binarycol(w, i) || binarycol(w, j)) {
        qrow[qp] = i;
        qcol[qp] = j;
        qval[qp++] = q;
        continue;
      }
      const definition &di = def[static_cast<size_t>(i)];
      const definition &dj = def[static_cast<size_t>(j)];
      int32_t x;
      if (di.row >= 0 && dj.row >= 0) {
        // Repeats the planning choice exactly; the bounds have not changed in between. In a marked
        // constraint at least one of the two columns has a defining row, which the else branch
        // relies on.
        x = w->ub[j] - w->lb[j] > w->ub[i] - w->lb[i] ? j : i;
      } else {
        x = di.row >= 0 ? i : j;
      }
      const int32_t kept = x == i ? j : i;
      const definition &dx = def[static_cast<size_t>(x)];
      // x = (b - sum a_k y_k) / a_x, so q x w = (q b / a_x) w - sum (q a_k / a_x) y_k w.
      const double b = w->rhs[dx.row] / dx.coef;
      if (std::fabs(b) > 1e-10) {
        lind[lp] = kept;
        lval[lp++] = q * b;
      }
      for (const prenode *e = w->rowhead[dx.row]; e != nullptr; e = e->nextinrow) {
        if (e->col < 0 || e->col == x) continue;
        // Stores the smaller column index first, so equal products coming from different terms
        // carry the same index pair.
        qrow[qp] = std::min(kept, e->col);
        qcol[qp] = std::max(kept, e->col);
        qval[qp++] = -q * e->coef / dx.coef;
      }
    }
    int32_t count = lp - lfirst;
    if (marked[static_cast<size_t>(k)] != 0) {
      // Substitution can repeat a column or a pair within the constraint. The count may shrink, so
      // the write position is pulled back and the next constraint starts right behind.
      statcleanpairs(&count, lind + lfirst, lval + lfirst, nullptr, 0, 1e-13);
      lp = lfirst + count;
      count = qp - qfirst;
      statcleantriples(&count, qrow + qfirst, qcol + qfirst, qval + qfirst, nullptr, 1e-13);
      qp = qfirst + count;
    }
    // Safe to overwrite here because the old range of this constraint has been read in full; later
    // constraints still have their old ranges.
    w->qclbeg[k] = lfirst;
    w->qclend[k] = lp;
    w->qcqbeg[k] = qfirst;
    w->qcqend[k] = qp;
  }
  w->qclbeg[w->nqc] = lp;
  w->qcqbeg[w->nqc] = qp;
  // The old arrays were the source of the copy, so they are released after the last constraint.
  // The model owns the new ones from here on.
  envfree(wenv, w->qclind);
  envfree(wenv, w->qclval);
  envfree(wenv, w->qcqrow);
  envfree(wenv, w->qcqcol);
  envfree(wenv, w->qcqval);
  w->qclind = lind;
  w->qclval = lval;
  w->qcqrow = qrow;
  w->qcqcol = qcol;
  w->qcqval = qval;
  // The column marks follow the new terms.
  for (int32_t j = 0; j < n; ++j) w->colflags[j] &= ~QCBITS;
  for (int32_t k = 0; k < w->nqc; ++k) {
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) w->colflags[w->qclind[p]] |= PRE_FQCLIN;
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      w->colflags[w->qcqrow[p]] |= PRE_FQCQUAD;
      w->colflags[w->qcqcol[p]] |= PRE_FQCQUAD;
    }
  }
  return 0;
}

}  // namespace zelvon
