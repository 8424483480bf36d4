// Column substitution through equality rows: doubleton equalities express one column by the
// other, and equalities whose activity range forces every column but one binary onto a bound
// tie those columns to the binary. The substitutions are collected in a pending forest while
// the rows that defined them are deleted, then applied together: entries move to the roots,
// rows with repeated columns are merged, and the quadratic parts follow.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/subst/presubstcore.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double RHSMIN = 1e-6;  // smallest non-zero right-hand side used
constexpr double RHSMAX = 1e6;   // largest right-hand side used
// Columns with a smaller bound range count as fixed.
constexpr double RANGEMIN = 1e-10;
constexpr double BIGBOUND = 1e6;  // largest bound of a column eliminated with a scaling
constexpr double BIGCOEF = 1e8;   // largest entry of an eliminated column
constexpr double MULTMIN = 1e-6;
constexpr double MULTMAX = 1e6;
constexpr double COMPOSEDMIN = 1e-8;  // smallest composed multiplier of a pending column
constexpr double INTTOL = 1e-10;
constexpr double MIDTOL = 9.999999999999999e-05;
constexpr double SWINGTOL = 1e-6;
constexpr int64_t PURGEAFTER = 1000000;

// Accepts x within INTTOL on either side of an integer: just below one, the floor rounds up and
// the difference turns negative, while 2.5 leaves 0.5 and fails.
bool integral(double x) { return x - std::floor(x + INTTOL) <= INTTOL; }

// State of one run over the rows. The row methods only link columns in the forest and change
// bounds, fixings and rows; matrix entries stay on their old columns until apply. Column lists and
// counts thus still describe the columns before substitution, and a row has to be read through
// resolve. Infeasibility is reported through status with a return value of 0, so callers must test
// both.
struct substrun {
  prewmodel *w;
  ZLVenv *env;
  // Column flags that forbid eliminating a column.
  int32_t mask;
  int32_t qpar;
  // Ratios, coefficients and composed multipliers have to lie between 1 / limit and limit.
  double limit;
  double feastol;
  double inf;
  int32_t *parent;  // forest: root index + 1, 0 for a root
  double *m;
  double *c;
  int32_t *path;
  // Columns recorded as pending. Entries whose parent is 0 are passed over.
  std::vector<int32_t> elim;
  int64_t deleted = 0;       // entries deleted since the last purge
  int64_t deletedtotal = 0;  // entries deleted since the last purge at the end
  int *status;

  bool continuous(int32_t j) const { return w->coltype == nullptr || w->coltype[j] == 'C'; }
  bool binary(int32_t j) const { return w->coltype != nullptr && w->coltype[j] == 'B'; }

  // x_j = mm x_root + cc, with path compression.
  int32_t resolve(int32_t j, double *mm, double *cc) {
    int32_t len = 0;
    int32_t r = j;
    while (parent[r] != 0) {
      path[len++] = r;
      r = parent[r] - 1;
    }
    // Compose from the node next to the root down to j.
    for (int32_t k = len - 1; k >= 0; --k) {
      // Going down from the root, the parent p already points straight at r when x is reached. c
      // must be updated before m because it needs the old m[x]: x_1 = 2 x_2 + 3 and x_2 = 4 x_3 +
      // 5 give c = 13 and m = 8. A direct child of r is left alone, since the m and c entries of a
      // root carry no meaning.
      const int32_t x = path[k];
      const int32_t p = parent[x] - 1;
      if (p != r) {
        c[x] += m[x] * c[p];
        m[x] *= m[p];
        parent[x] = r + 1;
      }
    }
    prework(w, 2.0 * len + 1);
    if (len == 0) {
      *mm = 1.0;
      *cc = 0.0;
    } else {
      *mm = m[j];
      *cc = c[j];
    }
    return r;
  }

  // Links root e below root k as x_e = me x_k + ce. Both must be roots and differ, or the forest
  // gets a cycle and resolve does not end. The multiplier range of k is widened by that of e
  // scaled with me, so later tests on k cover all columns that already hang on it.
  void record(int32_t e, int32_t k, double me, double ce) {
    parent[e] = k + 1;
    m[e] = me;
    c[e] = ce;
    elim.push_back(e);
    w->colminmult[k] = std::min(w->colminmult[k], w->colminmult[e] * std::fabs(me));
    w->colmaxmult[k] = std::max(w->colmaxmult[k], w->colmaxmult[e] * std::fabs(me));
  }

  // Pending columns whose root was fixed become fixings at their image of the root's value.
  int fixpending(int32_t root) {
    // Collected before any link is cut: once a parent is cleared, columns below it would resolve
    // to it instead of to root and be missed. Resolving also leaves m[e] and c[e] relative to
    // root, which the next loop relies on. The root must be fixed already, as its lower bound is
    // taken as its value.
    std::vector<int32_t> hit;
    for (int32_t e : elim) {
      if (parent[e] == 0) continue;
      double mm = 0, cc = 0;
      if (resolve(e, &mm, &cc) == root) hit.push_back(e);
    }
    for (int32_t e : hit) {
      double v = m[e] * w->lb[root] + c[e];
      if (!continuous(e)) v = std::floor(v + 0.5);
      if (v < w->lb[e] - feastol || v > w->ub[e] + feastol) {
        w->infcol = e;
        *status = PRE_INFEASIBLE;
        return 0;
      }
      // A value outside the bounds by no more than the tolerance is moved onto the bound before
      // fixing.
      v = std::min(std::max(v, w->lb[e]), w->ub[e]);
      parent[e] = 0;
      const int rc = prefixcol(env, w, e, 1, v, inf);
      if (rc != 0) return rc;
    }
    if (!hit.empty()) {
      // Fixed columns leave the list, so apply does not substitute them as well.
      elim.erase(
          std::remove_if(elim.begin(), elim.end(), [&](int32_t e) { return parent[e] == 0; }),
          elim.end());
    }
    return 0;
  }

  int purgeif(int64_t n) {
    deleted += n;
    deletedtotal += n;
    // Deleted nodes stay linked until a purge. Waiting until they outnumber the model's entry
    // count keeps the cost of purging in proportion to the deletions.
    if (deleted > w->nnz) {
      prepurgenodes(w, 1);
      deleted = 0;
    }
    return 0;
  }

  // Entries are only marked with a negative column, so list walks have to skip them. The call may
  // purge nodes, so it comes last in the row methods and no node pointer is used after it.
  void deleterow(int32_t i) {
    int64_t n = 0;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      premarkcol(w->chgq, e->col);
      --w->colcnt[e->col];
      e->col = -1;
      ++n;
    }
    w->rowcnt[i] = PRE_ROWDELNEG;
    ++w->ndelrows;
    prework(w, 2.0 * n);
    purgeif(n);
  }

  // Sees only the entries of j itself; those of columns pending on j have not been moved yet.
  bool hasbigentry(int32_t j) {
    int64_t n = 0;
    bool big = false;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      ++n;
      if (e->col >= 0 && std::fabs(e->coef) > BIGCOEF) big = true;
    }
    prework(w, 3.0 * n);
    return big;
  }

  // The old bounds are saved first because the activity update needs both the old and the new
  // pair.
  void setlb(int32_t j, double v) {
    const double l = w->lb[j];
    const double u = w->ub[j];
    w->lb[j] = v;
    ++w->nbndtight;
    preactbndupd(w, j, l, u, v, u, inf);
    premarkcol(w->chgq, j);
  }
  void setub(int32_t j, double v) {
    const double l = w->lb[j];
    const double u = w->ub[j];
    w->ub[j] = v;
    ++w->nbndtight;
    preactbndupd(w, j, l, u, l, v, inf);
    premarkcol(w->chgq, j);
  }

  int doubleton(int32_t i);
  int binaryrow(int32_t i);
  int apply();
};

// Rewrites the row in terms of the two roots as A x_ru + B x_rv = rr and eliminates one of them.
// Before the row may go, whatever the eliminated column's bounds demand has to be carried by the
// kept column, so bounds are transferred first and checked afterwards. A return without deleting
// the row is valid at each step, as the bounds set by then follow from the row.
int substrun::doubleton(int32_t i) {
  prenode *nu = nullptr;
  prenode *nv = nullptr;
  int64_t n = 0;
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    ++n;
    if (e->col < 0) continue;
    if (nu == nullptr) {
      nu = e;
    } else if (nv == nullptr) {
      nv = e;
    }
  }
  prework(w, 2.0 * n + 10);
  if (nu == nullptr || nv == nullptr) return 0;
  const double r = w->rhs[i];
  if (r != 0.0 && std::fabs(r) < RHSMIN) return 0;
  const int32_t u = nu->col;
  const int32_t v = nv->col;
  if (w->ub[u] - w->lb[u] < RANGEMIN || w->ub[v] - w->lb[v] < RANGEMIN) return 0;
  double mu = 0, cu = 0, mv = 0, cv = 0;
  const int32_t ru = resolve(u, &mu, &cu);
  const int32_t rv = resolve(v, &mv, &cv);
  const double A = nu->coef * mu;
  const double B = nv->coef * mv;
  const double rr = r - nu->coef * cu - nv->coef * cv;
  const int32_t fu = w->colflags[ru];
  const int32_t fv = w->colflags[rv];
  if ((fu & mask) != 0 && (fv & mask) != 0) return 0;
  const double ratio = std::fabs(A) / std::fabs(B);
  // The negated form also turns away NaN, which a plain comparison with the limits would let
  // through.
  if (!(ratio >= 1.0 / limit && ratio <= limit)) return 0;
  if (!(std::fabs(A) >= 1.0 / limit && std::fabs(A) <= limit)) return 0;
  if (!(std::fabs(B) >= 1.0 / limit && std::fabs(B) <= limit)) return 0;
  if (rr != 0.0 && !(std::fabs(rr) >= RHSMIN && std::fabs(rr) <= RHSMAX)) return 0;
  // The column to eliminate: first (u's root) or second (v's root).
  bool elimfirst = false;
  const bool cu_ = continuous(ru);
  const bool cv_ = continuous(rv);
  // Used when types and coefficients leave the choice open. Between equal types the column with
  // fewer entries goes, and on equal counts the second one.
  auto tie = [&]() {
    const bool mu_ = (fu & mask) != 0;
    const bool mv_ = (fv & mask) != 0;
    if (mu_ != mv_) return mv_;  // eliminate the one without a forbidding flag
    if ((fu != 0) != (fv != 0)) return fu != 0;
    const char tu = w->coltype != nullptr ? w->coltype[ru] : 'C';
    const char tv = w->coltype != nullptr ? w->coltype[rv] : 'C';
    if (tu == tv) return w->colcnt[ru] < w->colcnt[rv];
    return !binary(ru);  // keep the first when it is binary, otherwise keep the second
  };
  if (cu_ != cv_) {
    // The continuous column goes, since expressing an integer column by a continuous one would
    // lose its integrality.
    elimfirst = cu_;
  } else if (!cu_) {
    // Eliminating the column with the smaller coefficient keeps it integer for each integer value
    // of the other. 2x + 6y = 8 gives x = 4 - 3y, whereas 4x + 6y = 10 is refused because 6 / 4 is
    // not integral.
    const double lo = std::min(std::fabs(A), std::fabs(B));
    const double hi = std::max(std::fabs(A), std::fabs(B));
    if (!integral(hi / lo) || !integral(rr / lo)) return 0;
    if (std::fabs(A) != std::fabs(B)) {
      elimfirst = std::fabs(A) < std::fabs(B);
    } else {
      elimfirst = tie();
    }
  } else {
    elimfirst = tie();
  }
  const int32_t e = elimfirst ? ru : rv;
  const int32_t k = elimfirst ? rv : ru;
  const double Ae = elimfirst ? A : B;
  const double Ak = elimfirst ? B : A;
  const int32_t fe = w->colflags[e];
  // Checked again because type or coefficient size may have chosen the flagged column.
  if ((fe & mask) != 0) return 0;
  // Unless qpar exceeds 1, a column of a quadratic constraint is substituted only without a
  // constant, so nothing has to move into that constraint's linear part or right-hand side.
  if (!(qpar > 1 || (fe & (PRE_FQCQUAD | PRE_FQCLIN)) == 0 || rr == 0.0)) return 0;
  const double s = Ak / Ae;
  if (std::fabs(std::fabs(s) - 1.0) > INTTOL) {
    if ((std::fabs(w->lb[e]) < PRE_INF && std::fabs(w->lb[e]) > BIGBOUND) ||
        (std::fabs(w->ub[e]) < PRE_INF && std::fabs(w->ub[e]) > BIGBOUND)) {
      return 0;
    }
  }
  // Covers e and the columns already hanging on it, whose multipliers are all scaled by s.
  if (!(1.0 / limit <= w->colminmult[e] * std::fabs(s) &&
        std::fabs(s) * w->colmaxmult[e] <= limit)) {
    return 0;
  }
  if (!(std::fabs(s) >= MULTMIN && std::fabs(s) <= MULTMAX)) return 0;
  if (hasbigentry(e)) return 0;
  bool resolved = false;
  // Both entries lead to the same root, so the row is an equation in one column. It either holds
  // for any value or fixes the root, and in the second case the columns pending on the root are
  // fixed too.
  if (e == k) {
    int res = 0, skip = 0;
    const int rc = preselfsubst(w, env, e, status, &res, &skip, -Ak / Ae, rr / Ae);
    if (rc != 0 || *status != 0 || skip != 0 || res == 0) return rc;
    if (w->colcnt[e] < 0 || w->lb[e] == w->ub[e]) {
      const int rc2 = fixpending(e);
      if (rc2 != 0 || *status != 0) return rc2;
    }
    deleterow(i);
    return 0;
  }
  // Bounds of k implied by e through x_k = t x_e + q.
  const double t = -Ae / Ak;
  const double q = rr / Ak;
  const double le = w->lb[e];
  const double ue = w->ub[e];
  // A negative t swaps the roles of the bounds. For x_e + 2 x_k = 10 with x_e in [0, 4], t = -0.5
  // and q = 5, so the upper bound 4 gives the lower bound 3 of x_k and the lower bound 0 gives the
  // upper bound 5.
  const double froml = t >= 0 ? le : ue;
  const double fromu = t >= 0 ? ue : le;
  const bool haslo = std::fabs(froml) < PRE_INF;
  const bool hasup = std::fabs(fromu) < PRE_INF;
  double nl = haslo ? t * froml + q : -PRE_INF;
  double nuv = hasup ? t * fromu + q : PRE_INF;
  if (!continuous(k)) {
    if (haslo) nl = std::ceil(nl - w->intfeastol);
    if (hasup) nuv = std::floor(nuv + w->intfeastol);
  }
  // Bounds are moved when tighter by more than tol; tol in k's units stays below half the
  // feasibility tolerance in e's units, so e's image of k's bounds keeps e's bounds.
  const double tol =
      std::min(1e-6 * std::min(std::fabs(t), 1.0) + 1e-10, 0.5 * feastol * std::fabs(t));
  if (haslo && nl > w->lb[k] + tol) setlb(k, nl);
  if (hasup && nuv < w->ub[k] - tol) setub(k, nuv);
  if (w->lb[k] - w->ub[k] > w->intfeastol) {
    w->infrow = i;
    *status = PRE_INFEASIBLE;
    return 0;
  }
  // The bounds cross by no more than the tolerance and are closed to a point. The upper bound
  // moves if it equals the one this row implies or the row implies none; otherwise the lower bound
  // gives way.
  if (w->lb[k] > w->ub[k]) {
    if (!hasup || w->ub[k] == nuv) {
      setub(k, w->lb[k]);
    } else {
      setlb(k, w->ub[k]);
    }
  }
  // With k down to a point the row determines e as well, so both end up fixed by their bounds and
  // no link is recorded.
  if (w->ub[k] - w->lb[k] <= RANGEMIN) {
    double xe = (rr - Ak * w->lb[k]) / Ae;
    if (!continuous(e)) {
      if (xe - std::floor(xe + 1e-6) > 1e-6) {
        w->infcol = e;
        *status = PRE_INFEASIBLE;
        return 0;
      }
      xe = std::floor(xe + 0.5);
    }
    if (xe < w->lb[e] - feastol || xe > w->ub[e] + feastol) return 0;
    // The row leaves with k fixed, so e is fixed at its value: a range left to e would let the
    // row's residual grow with e's coefficient.
    const double v = std::min(std::max(xe, w->lb[e]), w->ub[e]);
    if (v != w->lb[e]) setlb(e, v);
    if (v != w->ub[e]) setub(e, v);
    resolved = true;
  }
  // A binary is not replaced by a non-binary column. The row stays, and so do the bounds tightened
  // above.
  if (binary(e) && !binary(k)) return 0;
  if (!resolved) {
    // e's image of k's bounds must keep e's bounds within the feasibility tolerance.
    const double me = -Ak / Ae;
    const double ce = rr / Ae;
    // Once e is gone its own bounds are no longer enforced, so both ends of k's range must map
    // into them. With me = -2, ce = 4 and k in [0, 2], e runs from 4 to 0 and fits bounds [0, 4].
    auto inside = [&](double bk) {
      if (std::fabs(bk) >= PRE_INF) {
        // An infinite bound of k maps to an infinite value of e, kept only by an infinite bound.
        const bool up = (me > 0) == (bk > 0);
        return up ? w->ub[e] >= PRE_INF : w->lb[e] <= -PRE_INF;
      }
      const double xe = ce + me * bk;
      const bool lo = w->lb[e] <= -PRE_INF || xe >= w->lb[e] - feastol;
      const bool hi = w->ub[e] >= PRE_INF || xe <= w->ub[e] + feastol;
      return lo && hi;
    };
    if (!inside(w->lb[k]) || !inside(w->ub[k])) return 0;
    // Composed multipliers of the columns pending on e stay measurable.
    if (w->colminmult[e] * std::fabs(me) < COMPOSEDMIN) return 0;
    record(e, k, me, ce);
  }
  deleterow(i);
  return 0;
}

// Looks for a binary whose coefficient equals the total swing of all other entries, with the
// right-hand side placed so that each value of the binary pushes the others to one end. In 3b + x
// + 2y = 3 with x and y in [0, 1], b = 0 forces x = y = 1 and b = 1 forces x = y = 0, so both
// become 1 - b.
int substrun::binaryrow(int32_t i) {
  if (w->rowmininf[i] > 0 || w->rowmaxinf[i] > 0) return 0;
  // The stored activities have the right-hand side subtracted, so the wanted pattern is symmetric
  // about zero: -3 and 3 in the example. This is a cheap filter; dmin and dmax are then summed
  // afresh from the bounds and held to the tighter SWINGTOL.
  if (std::fabs(w->rowmaxact[i] + w->rowminact[i]) > MIDTOL) return 0;
  const double r = w->rhs[i];
  double dmax = -r;
  double dmin = -r;
  prenode *bn = nullptr;
  int64_t n = 0;
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    ++n;
    if (e->col < 0) continue;
    const int32_t j = e->col;
    const double a = e->coef;
    if (std::fabs(w->lb[j]) >= inf || std::fabs(w->ub[j]) >= inf) return 0;
    dmax += a > 0 ? a * w->ub[j] : a * w->lb[j];
    dmin += a > 0 ? a * w->lb[j] : a * w->ub[j];
    if (binary(j) && w->lb[j] == 0.0 && w->ub[j] == 1.0 &&
        std::fabs(std::fabs(a) + w->rowminact[i]) < MIDTOL) {
      bn = e;
    }
  }
  prework(w, 7.0 * n);
  if (bn == nullptr || std::fabs(dmax + dmin) > SWINGTOL ||
      std::fabs(std::fabs(bn->coef) + dmin) > SWINGTOL) {
    return 0;
  }
  const int32_t b = bn->col;
  double mb = 0, cb = 0;
  const int32_t rb = resolve(b, &mb, &cb);
  // The binary's root must be a binary with the binary as itself or its complement.
  if (rb != b) {
    if (!binary(rb) || w->lb[rb] != 0.0 || w->ub[rb] != 1.0) return 0;
    if (!((mb == 1.0 && cb == 0.0) || (mb == -1.0 && cb == 1.0))) return 0;
  }
  // Coefficient in terms of the root; it changes sign when b is the complement of rb.
  const double beta = bn->coef * mb;
  // What the other entries can still move while the binary sits at its larger or smaller
  // contribution. Both are zero in the exact case.
  const double sminus = -(dmin + std::fabs(beta));
  const double splus = dmax - std::fabs(beta);
  // Roots of the other entries; two entries on one root leave the row as it is.
  struct cand {
    int32_t col;
    int32_t root;
    double a;
    double mm;
  };
  std::vector<cand> others;
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || e == bn) continue;
    double mm = 0, cc = 0;
    const int32_t rho = resolve(e->col, &mm, &cc);
    for (const cand &o : others) {
      // With distinct roots, linking one candidate below rb leaves the roots stored for the others
      // valid.
      if (o.root == rho) return 0;
    }
    others.push_back({e->col, rho, e->coef, mm});
  }
  int32_t done = 0;
  for (const cand &o : others) {
    prework(w, 8.0);
    const int32_t rho = o.root;
    const double gamma = o.a * o.mm;
    if ((w->colflags[rho] & mask) != 0) continue;
    const double range = w->ub[rho] - w->lb[rho];
    if (range < 1e-8) continue;
    // The entry's swing at the root's bounds must be its swing in the row.
    const double swing = std::fabs(o.a) * (w->ub[o.col] - w->lb[o.col]);
    if (std::fabs(std::fabs(gamma) * range - swing) > 1e-9 * std::max(1.0, swing)) continue;
    // Dividing the slack by |gamma| gives how far the column could stay off its bound. An integer
    // column cannot use less than a full step, so 0.5 is enough for it.
    const double cap = continuous(rho) ? 1e-10 : 0.5;
    if (!(sminus / std::fabs(gamma) <= cap && splus / std::fabs(gamma) <= cap)) continue;
    if (range > BIGBOUND) continue;
    if (!(1.0 / limit <= range * w->colminmult[rho] && range * w->colmaxmult[rho] <= limit)) {
      continue;
    }
    if (hasbigentry(rho)) continue;
    // Equal signs mean the column sits at its upper bound when the binary is 0 and at its lower
    // bound when it is 1. With bounds [2, 5] that is x = 5 - 3b, and with opposite signs x = 2 +
    // 3b.
    const bool down = gamma * beta >= 0;
    const double me = down ? -range : range;
    const double ce = down ? w->ub[rho] : w->lb[rho];
    const int32_t fr = w->colflags[rho];
    if (!(qpar > 1 || (fr & (PRE_FQCQUAD | PRE_FQCLIN)) == 0 || ce == 0.0)) continue;
    // The column already hangs on the binary's root, and a link would make that root its own
    // parent.
    if (rho == rb) {
      int res = 0, skip = 0;
      const int rc = preselfsubst(w, env, rho, status, &res, &skip, me, ce);
      if (rc != 0 || *status != 0) return rc;
      if (skip != 0 || res == 0) continue;
      // The binary's root is fixed now: what was recorded on it becomes fixings, and the row
      // stays as it is.
      if (w->colcnt[rho] < 0 || w->lb[rho] == w->ub[rho]) return fixpending(rho);
      return 0;
    }
    if (w->colminmult[rho] * std::fabs(me) < COMPOSEDMIN) continue;
    record(rho, rb, me, ce);
    ++done;
  }
  // The row is implied only when each entry besides the binary was tied; otherwise it must stay to
  // hold the rest.
  if (done == w->rowcnt[i] - 1) deleterow(i);
  return 0;
}

// Carries out the pending links in order: entries, objective and constants move to the roots, then
// repeated columns in a row are merged, then the quadratic parts follow. The first loop resolves
// each pending column, which leaves parent, m and c pointing straight at roots, as the quadratic
// functions need.
int substrun::apply() {
  std::vector<int32_t> roots;
  std::vector<int32_t> touched;
  prebuf<uint8_t> istouched(env, w->nrows, true);
  prebuf<prenode *> bycol(env, w->ncols, true);
  if (!istouched.ok() || !bycol.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  bool qobj = false;
  bool qc = false;
  for (int32_t e : elim) {
    prework(w, 1.0);
    if (parent[e] == 0) continue;
    double mm = 0, cc = 0;
    const int32_t rho = resolve(e, &mm, &cc);
    // Rows of e move to rho; every contribution is taken out with e's bounds and put back with
    // rho's.
    prenode *list = w->colhead[e];
    // The list is detached and dealt out again: live nodes go to rho and dead ones back to e. The
    // successor is read before a node is relinked.
    w->colhead[e] = nullptr;
    int64_t n = 0;
    while (list != nullptr) {
      prenode *x = list;
      list = x->nextincol;
      ++n;
      if (x->col < 0) {
        x->nextincol = w->colhead[e];
        w->colhead[e] = x;
        continue;
      }
      const int32_t row = x->row;
      const double v = x->coef;
      preactdelnode(w, env, x);
      // The constant leaves the row's left side. For coefficient 2 and x_e = 3 x_rho + 1, the
      // entry becomes 6, the right-hand side drops by 2, and the activities, which are kept
      // relative to it, rise by 2.
      if (cc != 0.0) {
        w->rowmaxact[row] = preaddmax(w->rowmaxact[row], v * cc);
        w->rowminact[row] = preaddmin(w->rowminact[row], v * cc);
        w->rhs[row] -= v * cc;
      }
      --w->colcnt[e];
      x->col = rho;
      x->coef = v * mm;
      if (std::fabs(x->coef) <= PRE_TINY) {
        x->col = -1;
        --w->rowcnt[row];
        ++deletedtotal;
        x->nextincol = w->colhead[e];
        w->colhead[e] = x;
      } else {
        preactaddnode(w, env, x);
        x->nextincol = w->colhead[rho];
        w->colhead[rho] = x;
        ++w->colcnt[rho];
      }
      if (istouched[row] == 0) {
        istouched[row] = 1;
        touched.push_back(row);
      }
    }
    prework(w, 16.0 * static_cast<double>(n));
    w->obj[rho] += mm * w->obj[e];
    w->objcon += cc * w->obj[e];
    w->obj[e] = 0.0;
    w->colcnt[e] = PRE_COLSUBST;
    ++w->ndelcols;
    const int rc = prerec02c(env, w, e, rho, mm, cc);
    if (rc != 0) return rc;
    preelimkeep(w, env, e, rho, mm, cc);
    if ((w->colflags[e] & PRE_FQOBJ) != 0) qobj = true;
    if ((w->colflags[e] & (PRE_FQCQUAD | PRE_FQCLIN)) != 0) qc = true;
    roots.push_back(rho);
  }
  // Rows where two entries met on one column.
  for (int32_t row : touched) {
    int64_t n = 0;
    double units = 0;
    for (prenode *x = w->rowhead[row]; x != nullptr; x = x->nextinrow) {
      ++n;
      if (x->col < 0) continue;
      // bycol holds the first live node of each column within the current row and must be all null
      // again before the next row.
      prenode *first = bycol[x->col];
      if (first == nullptr) {
        bycol[x->col] = x;
        continue;
      }
      preactdelnode(w, env, first);
      preactdelnode(w, env, x);
      const double sum = first->coef + x->coef;
      if (std::fabs(sum) <= PRE_TINY) {
        // A cancelled entry keeps its column for now, so a third entry on the same column can
        // still merge into it: 3, -3 and 4 end as 4. The second pass removes what stays at zero.
        first->coef = 0.0;
      } else {
        first->coef = sum;
        preactaddnode(w, env, first);
      }
      --w->colcnt[x->col];
      --w->rowcnt[row];
      x->col = -1;
      ++deletedtotal;
      units += 11;
    }
    units += 3.0 * static_cast<double>(n);
    for (prenode *x = w->rowhead[row]; x != nullptr; x = x->nextinrow) {
      units += 2;
      if (x->col < 0) continue;
      bycol[x->col] = nullptr;
      if (x->coef == 0.0) {
        --w->colcnt[x->col];
        --w->rowcnt[row];
        x->col = -1;
        ++deletedtotal;
        units += 5;
      }
    }
    istouched[row] = 0;
    prework(w, units);
  }
  premarkrows(w->chgq, static_cast<int32_t>(touched.size()), touched.data());
  int rc = preprogress(env, w);
  if (rc != 0) return rc;
  if (qobj && w->qdiag != nullptr) {
    // Offset 1 matches parent, which stores the root index plus one and 0 for columns that stay.
    rc = preqobjsubst(w, env, 1, parent, m, c);
    if (rc != 0) return rc;
  }
  if (qc && w->nqc > 0) {
    rc = preqcsubst(w, env, 1, parent, m, c);
    if (rc != 0) return rc;
  }
  for (int32_t rho : roots) {
    if (w->colcnt[rho] > 0) premarkcol(w->chgq, rho);
  }
  return 0;
}

}  // namespace

// Solves x = s x + c, which arises when a substitution leads back to its own column. The outcome
// is given as resolved, skipped or an infeasible status; the return value carries only errors of
// the fixing call.
int preselfsubst(prewmodel *w, ZLVenv *env, int32_t x, int *status, int *resolved, int *skipped,
                 double s, double c) {
  *status = 0;
  *resolved = 0;
  *skipped = 0;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  auto infeasible = [&]() {
    w->infcol = x;
    *status = PRE_INFEASIBLE;
    return 0;
  };
  if (std::fabs(c) <= PRE_TINY) {
    // With c near zero and s near 1 the equation holds for any x, so it counts as resolved without
    // a fixing. For other s only x = 0 remains.
    if (std::fabs(1.0 - s) <= feastol) {
      *resolved = 1;
      return 0;
    }
    if (w->lb[x] <= feastol && w->ub[x] >= -feastol) {
      if (w->lb[x] != 0.0 || w->ub[x] != 0.0) {
        const int rc = prefixcol(env, w, x, 1, 0.0, inf);
        if (rc != 0) return rc;
      }
      *resolved = 1;
      return 0;
    }
    return infeasible();
  }
  if (1.0 - s != 0.0) {
    // For s = -1 and c = 4 this gives x = 2. Values of extreme size are skipped rather than fixed.
    double v = c / (1.0 - s);
    if (std::fabs(v) < RHSMIN || std::fabs(v) > RHSMAX) {
      *skipped = 1;
      return 0;
    }
    if (w->coltype != nullptr && w->coltype[x] != 'C') v = std::floor(v + w->intfeastol);
    if (w->lb[x] - feastol <= v && v <= w->ub[x] + feastol) {
      const int rc = prefixcol(env, w, x, 1, v, inf);
      if (rc != 0) return rc;
      *resolved = 1;
      return 0;
    }
    return infeasible();
  }
  // Here s is exactly 1, so the equation reads 0 = c. A tiny c may be rounding and is skipped; a
  // larger one is a contradiction.
  if (std::fabs(c) < RHSMIN) {
    *skipped = 1;
    return 0;
  }
  return infeasible();
}

// Collects substitutions over the given rows, or over rows 0 to n - 1 when rows is null, and
// applies them in one go at the end. It needs the linked row and column lists.
int presubstcols(prewmodel *w, ZLVenv *env, int mode, int32_t n, const int32_t *rows, int *status) {
  int rc = preprogress(env, w);
  if (rc != 0) return rc;
  *status = 0;
  if (w->listmode == 0 || w->rowhead == nullptr || w->colhead == nullptr) return 0;
  const int32_t qpar = env->par[P_ZELV_PAR_PREQSUBST].i;
  if (qpar == 0) mode = 0;
  prebuf<int32_t> path(env, w->ncols);
  // Must start at zero, since 0 marks a root and no column is pending yet.
  prebuf<int32_t> parent(env, w->ncols, true);
  prebuf<double> mm(env, w->ncols, true);
  prebuf<double> cc(env, w->ncols, true);
  if (!path.ok() || !parent.ok() || !mm.ok() || !cc.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  substrun s;
  s.w = w;
  s.env = env;
  // Mode 0 lets any flag block a column, mode 1 tolerates only linear terms of quadratic
  // constraints, and other modes tolerate all three quadratic flags.
  s.mask = mode == 0 ? ~0 : mode == 1 ? ~PRE_FQCLIN : ~(PRE_FQOBJ | PRE_FQCQUAD | PRE_FQCLIN);
  s.qpar = qpar;
  s.limit = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  s.feastol = env->par[P_FeasibilityTol].d;
  s.inf = env->par[P_ZELV_PAR_INFBOUND].d;
  s.parent = parent.get();
  s.m = mm.get();
  s.c = cc.get();
  s.path = path.get();
  s.status = status;
  for (int32_t j = 0; j < n; ++j) {
    if (j % 10000 == 0) {
      rc = preprogress(env, w);
      if (rc == 0) rc = prechecklimits(env, w, nullptr);
      if (rc != 0) return rc;
    }
    const int32_t i = rows != nullptr ? rows[j] : j;
    if (w->rowcnt[i] < 2 || w->sense[i] != '=') continue;
    // The count is that of the row's own entries, so two entries here may still resolve to one
    // root.
    rc = w->rowcnt[i] == 2 ? s.doubleton(i) : s.binaryrow(i);
    if (rc != 0) return rc;
    if (*status != 0) return 0;
  }
  // Rows may have been deleted without any link, through fixings, so the purge is considered here
  // too.
  if (s.elim.empty()) {
    rc = preprogress(env, w);
    if (rc != 0) return rc;
    if (s.deletedtotal > PURGEAFTER) prepurgenodes(w, 1);
    return preprogress(env, w);
  }
  rc = s.apply();
  if (rc != 0) return rc;
  if (s.deletedtotal > PURGEAFTER) prepurgenodes(w, 1);
  return preprogress(env, w);
}

int presubstchanged(prewmodel *w, ZLVenv *env, int mode, int *status) {
  *status = 0;
  if (w->chgq == nullptr) return 0;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  // The queue's list changes while rows are marked: work on a copy.
  std::vector<int32_t> rows(list, list + count);
  // For an empty list data() may be null, which would select rows by position, but count is 0 then
  // and no row is visited.
  return presubstcols(w, env, mode, count, rows.data(), status);
}

}  // namespace zelvon
