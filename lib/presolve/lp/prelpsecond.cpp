// The second group of LP presolve reductions: a homogeneous system collapsed onto one column,
// the aggregation rounds, singleton columns competing for one row, row pairs, and rows made
// redundant by a dual argument on one column.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/core/core.h"
#include "presolve/core/prelimits.h"
#include "presolve/dominance/predominance.h"
#include "presolve/lp/prelistcsr.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "presolve/mainred/premainred.h"
#include "presolve/subst/presubstcore.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

// Shrinks the LP through dependence between rows and columns or through cost arguments, in passes
// over one shared model. Candidates mostly come from the change queue and are checked again before
// use, because deletions happen while a list is being walked; a negative count means the row or
// column is gone. Work is booked through prework, and a nonzero return reports an error, a limit
// or infeasibility. The aggregation pass alone converts the storage to linked lists, and it
// converts it back before returning.
int prelpaggrprep(prewmodel *w, ZLVenv *env) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  if (n != m + 1 || m < 2 || w->qdiag != nullptr || w->npwl > 0 || w->hasqc != 0 ||
      w->ncones > 0) {
    return 0;
  }
  const double inf = w->infbound;
  int32_t livec = 0;
  int32_t liver = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] < 0) continue;
    // A bound on a replaced column would become a bound on h, which the steps below do not carry
    // over, so one finite bound ends the attempt.
    if (w->lb[j] > -inf || w->ub[j] < inf) return 0;
    ++livec;
  }
  int32_t start = -1;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] < 0) continue;
    if (w->sense[i] != '=' || std::fabs(w->rhs[i]) > PRE_ZERO || w->rowcnt[i] < 2) return 0;
    ++liver;
    if (start < 0 && w->rowcnt[i] == 2) start = i;
  }
  // With one column more than rows, and each row defining a different column, only h is left over.
  if (livec != liver + 1 || start < 0) return 0;
  prebuf<double> mult(env, n, true);
  prebuf<uint8_t> known(env, n, true);
  prebuf<int32_t> unknown(env, m, false);
  prebuf<int32_t> definer(env, n, false);
  prebuf<int32_t> defines(env, m, false);
  prebuf<int32_t> queue(env, m + 1, false);
  if (!mult.ok() || !known.ok() || !unknown.ok() || !definer.ok() || !defines.ok() ||
      !queue.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < m; ++i) {
    unknown[i] = w->rowcnt[i] >= 0 ? w->rowcnt[i] : 0;
    defines[i] = -1;
  }
  int32_t cols[2];
  double coefs[2];
  int32_t c = 0;
  lprowvisit(w, start, [&](int64_t, int32_t j, double a) {
    cols[c] = j;
    coefs[c] = a;
    ++c;
  });
  if (w->colcnt[cols[1]] > w->colcnt[cols[0]]) {
    std::swap(cols[0], cols[1]);
    std::swap(coefs[0], coefs[1]);
  }
  const int32_t h = cols[0];
  const int32_t f = cols[1];
  if (std::fabs(coefs[0]) <= PRE_ZERO || std::fabs(coefs[1]) <= PRE_ZERO) return 0;
  int32_t head = 0;
  int32_t tail = 0;
  // A column becomes known: every row of it loses one unknown; a row left with one unknown is
  // ready to define it, a row left with none (that defines nothing) over-determines h.
  bool fail = false;
  auto makeknown = [&](int32_t j) {
    known[j] = 1;
    lpcolvisit(w, j, [&](int64_t, int32_t i, double) {
      --unknown[i];
      if (defines[i] >= 0) return;
      if (unknown[i] == 1) queue[tail++] = i;
      // Two queued rows waiting for the same column end here: the first defines it, which takes
      // the second from one unknown to none.
      if (unknown[i] == 0) fail = true;
    });
  };
  mult[h] = 1.0;
  mult[f] = -coefs[0] / coefs[1];
  // Set before the calls below, because h and f together take this row to zero unknowns, which
  // would otherwise count as a failure.
  defines[start] = f;
  definer[f] = start;
  makeknown(h);
  makeknown(f);
  int32_t defined = 1;
  while (!fail && head < tail) {
    const int32_t i = queue[head++];
    if (defines[i] >= 0) continue;
    int32_t k = -1;
    double ak = 0.0;
    double sum = 0.0;
    lprowvisit(w, i, [&](int64_t, int32_t j, double a) {
      if (known[j] != 0) {
        sum += a * mult[j];
      } else {
        k = j;
        ak = a;
      }
    });
    if (k < 0 || std::fabs(sum) <= PRE_ZERO || std::fabs(ak) <= PRE_ZERO) {
      fail = true;
      break;
    }
    // For example h - 2f = 0 gives f = 0.5h; then 3h + 2f + 4k = 0 has sum 3 + 1 = 4, so k = -h.
    mult[k] = -sum / ak;
    defines[i] = k;
    definer[k] = i;
    ++defined;
    makeknown(k);
  }
  prework(w, 6.0 * static_cast<double>(w->nnz));
  // Rows that cannot be reached from the starting row leave defined short. Costs and counts are
  // still unchanged here, so giving up needs no undoing.
  if (fail || defined != liver) return 0;
  // Every row defines one column: the records first, then the changes.
  for (int32_t i = 0; i < m; ++i) {
    if (defines[i] < 0) continue;
    const int32_t k = defines[i];
    int rc = prerec02c(env, w, k, h, mult[k], 0.0);
    if (rc != 0) return rc;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (defines[i] < 0) continue;
    const int32_t k = defines[i];
    // The cost follows the substitution: a cost of 5 on k with multiplier -1 lowers the cost of h
    // by 5.
    w->obj[h] += w->obj[k] * mult[k];
    w->obj[k] = 0.0;
    w->colflags[k] = 0;
    w->colcnt[k] = precolsubstrow(i);
    w->ccollen[k] = -1;
    // k is coded into the count: k = 0 gives -3 and k = 7 gives -10, so the row tests as deleted
    // and k can be recovered.
    w->rowcnt[i] = -(k + 3);
    ++w->ndelcols;
    ++w->ndelrows;
  }
  w->colcnt[h] = 0;
  w->ccollen[h] = 0;
  premarkcol(w->chgq, h);
  return 0;
}

// Runs either the aggregation rounds or, for quadratic constraints with the parameter set, the
// doubleton pass alone. Once the lists are built, even a failure goes through the conversion back,
// and the first error is the one returned.
int prelpaggregate(prewmodel *w, ZLVenv *env) {
  // The aggregator works on the linked lists; piecewise-linear objectives stay out of it (their
  // costs are not in the objective array the substitution moves). Quadratic models stay out too:
  // on cont-101 the barrier's answer on the aggregated model mapped back 2e-4 below the optimum
  // and was called Optimal. Models with quadratic constraints still get the homogeneous
  // doubleton substitutions, which only scale columns.
  const bool quad = w->qdiag != nullptr || w->hasqc != 0;
  const bool zerodbl = w->hasqc != 0 && env->par[P_ZELV_PAR_PREQSUBST].i != 0;
  if (w->npwl > 0 || w->ncols == 0 || w->nrows == 0 || (quad && !zerodbl)) return 0;
  int rc = precsrtolist(w, env);
  if (rc != 0) return rc;
  prerowact(w, env, 0, nullptr);
  if (!quad) {
    preqflagall(w->chgq, w);
    // Share of the rows a round must delete to earn another one: of 1000 rows, 10 at 0.01 or 100
    // at 0.1.
    const double stop = env->par[P_Presolve].i >= 2 ? 0.01 : w->structclass == 4 ? 0.1 : 0.01;
    for (int round = 0; round < 5; ++round) {
      rc = preprogress(env, w);
      if (rc != 0) break;
      const int32_t rows0 = w->ndelrows;
      rc = preaggregator(w, env, nullptr);
      if (rc != 0) break;
      w->aggword = 2;
      if (w->ndelrows - rows0 < stop * w->nrows) break;
    }
  }
  if (rc == 0 && zerodbl) rc = prezerodoubleton(env, w);
  w->aggword = 1;
  const int back = prelisttocsr(env, w);
  if (rc == 0) rc = back;
  w->listmode = 0;
  prerowactc(w, env, 0, nullptr);
  return rc;
}

// Singleton columns of one row compete for the room it has. At least cost the room goes to those
// gaining most per unit of activity, so the least rewarding are fixed where they use least,
// provided the others can fill the room without them.
int prelpbnd2(prewmodel *w, ZLVenv *env) {
  if (env->par[P_DualReductions].i == 0 || w->npwl > 0) return 0;
  const double inf = w->infbound;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  prebuf<int32_t> single(env, w->ncols, false);
  prebuf<double> key(env, w->ncols, false);
  prebuf<int32_t> order(env, w->ncols, false);
  prebuf<double> evals(env, w->ncols, false);
  if (!single.ok() || !key.ok() || !order.ok() || !evals.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t i = list[t];
    for (int side = 0; side < 2; ++side) {
      // Fixings made for the first side may have changed the row, so its count is read again and
      // its entries are visited anew.
      if (w->rowcnt[i] <= 0) break;
      // s turns the row into s * a * x <= s * b; an equality is used in both directions, a '<' row
      // once.
      const double s = w->sense[i] == '=' ? (side == 0 ? -1.0 : 1.0) : 1.0;
      if (side == 1 && w->sense[i] != '=') break;
      double c = s * w->rhs[i];
      double sum = 0.0;
      int32_t nsingle = 0;
      int32_t others = 0;
      const int64_t units = lprowvisit(w, i, [&](int64_t, int32_t k, double a) {
        const double e = s * a;
        if (w->colcnt[k] != 1 || w->colflags[k] != 0) {
          ++others;
          const double b = e > 0 ? w->lb[k] : w->ub[k];
          // c is the most room the singletons can get: the right-hand side less the least activity
          // of the other columns. An infinite bound gives PRE_NOVALUE, which the test below
          // rejects.
          c = std::fabs(b) >= inf ? PRE_NOVALUE : c - e * b;
          return;
        }
        const double b = e >= 0 ? w->ub[k] : w->lb[k];
        sum = std::fabs(b) >= inf ? PRE_NOVALUE : sum + e * b;
        single[nsingle] = k;
        evals[nsingle] = e;
        // Cost gained per unit of row activity; the ascending sort puts the least rewarding column
        // first.
        key[nsingle] = -w->obj[k] / e;
        order[nsingle] = nsingle;
        ++nsingle;
      });
      prework(w, 3.0 * static_cast<double>(units));
      if (nsingle < 2 || others == 0 || !(c < 1e10) || !(sum < 1e10) || !(sum >= c + 1e-6)) {
        continue;
      }
      sortdblasci(nsingle, key.get(), order.get());
      int32_t passed = 0;
      double rest = sum;
      for (int32_t q = 0; q < nsingle; ++q) {
        const int32_t k = single[order[q]];
        // Take c = 4, x1 in [0, 5] at cost -1 and x2 in [0, 4] at cost -2, both with coefficient
        // 1, so the sum is 9. Without x1 the rest is 4, still enough, and x1 is fixed at 0;
        // without x2 it would be 0, so the loop stops.
        const double range = std::fabs((w->ub[k] - w->lb[k]) * evals[order[q]]);
        if (range > 1e10 || rest - range < c - PRE_ZERO) break;
        rest -= range;
        ++passed;
      }
      for (int32_t q = 0; q < passed; ++q) {
        const int32_t k = single[order[q]];
        const int rc = prefixcolcmp(env, w, k, 1, evals[order[q]] > 0 ? w->lb[k] : w->ub[k], inf);
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

// Bounds a row p with the help of a row h that shares many of its columns: the shared part is
// bounded under h, the rest by column bounds. p is dropped when it then cannot be broken, and the
// pair is reported when it cannot be met.
int prelptworows(prewmodel *w, ZLVenv *env, int level) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  if (m < 2 || n == 0) return 0;
  const double inf = w->infbound;
  const double tol = 100.0 * env->par[P_FeasibilityTol].d;
  int32_t live = 0;
  for (int32_t i = 0; i < m; ++i) live += w->rowcnt[i] >= 0 ? 1 : 0;
  // Longer columns are not searched for partners. At level 1 the limit is 32 up to 256 live rows,
  // where the two formulas meet, and 200 at 10000.
  const int32_t limit =
      level == 1 ? (live > 256 ? static_cast<int32_t>(2.0 * std::sqrt(static_cast<double>(live))) : 32)
                 : static_cast<int32_t>(2.0 * std::sqrt(static_cast<double>(w->nnz))) + 32;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows3(w->chgq, w, &count, &list);
  prebuf<double> hcoef(env, n, true);   // row h's coefficient per column, 0 elsewhere
  prebuf<int32_t> shared(env, m, true);  // shared-column count per partner row
  prebuf<int32_t> partners(env, m, false);
  prebuf<int32_t> hcols(env, n, false);
  prebuf<double> a(env, n, false);
  prebuf<double> b(env, n, false);
  prebuf<int32_t> cols(env, n, false);
  prebuf<double> s1(env, n, false);
  prebuf<double> s2(env, n, false);
  if (!hcoef.ok() || !shared.ok() || !partners.ok() || !hcols.ok() || !a.ok() || !b.ok() ||
      !cols.ok() || !s1.ok() || !s2.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double nextcheck = 1e7;
  double spent = 0.0;
  int rc = 0;
  for (int32_t t = 0; t < count && rc == 0; ++t) {
    const int32_t h = list[t];
    // A row dropped as p fails this test when its turn as h comes, so two equal rows cannot remove
    // each other.
    if (w->rowcnt[h] < 2) continue;
    int32_t nh = 0;
    bool small = false;
    spent += static_cast<double>(lprowvisit(w, h, [&](int64_t, int32_t j, double v) {
      if (std::fabs(v) < 1e-6) small = true;
      hcols[nh++] = j;
      hcoef[j] = v;
    }));
    int32_t np = 0;
    if (!small) {
      for (int32_t k = 0; k < nh; ++k) {
        const int32_t j = hcols[k];
        if (w->colcnt[j] > limit) continue;
        spent += static_cast<double>(lpcolvisit(w, j, [&](int64_t, int32_t i, double) {
          if (i == h || w->rowcnt[i] < 2) return;
          if (shared[i]++ == 0) partners[np++] = i;
        }));
      }
    }
    for (int32_t q = 0; q < np && rc == 0; ++q) {
      const int32_t p = partners[q];
      const int32_t together = shared[p];
      // Rows of 6 and 10 entries need 3 counted shared columns, half of the shorter row.
      if (w->rowcnt[p] < 2 || 2 * together < std::min(w->rowcnt[h], w->rowcnt[p])) continue;
      // P's entries on the shared columns, and the bounds of its other part.
      int32_t ns = 0;
      double restmax = 0.0;
      double restmin = 0.0;
      int32_t restmaxinf = 0;
      int32_t restmininf = 0;
      spent += 4.0 * static_cast<double>(lprowvisit(w, p, [&](int64_t, int32_t j, double v) {
        if (hcoef[j] != 0.0) {
          cols[ns] = j;
          a[ns] = v;
          b[ns] = hcoef[j];
          ++ns;
          return;
        }
        const double hi = v > 0 ? w->ub[j] : w->lb[j];
        const double lo = v > 0 ? w->lb[j] : w->ub[j];
        if (hi >= inf || hi <= -inf) {
          ++restmaxinf;
        } else {
          restmax += v * hi;
        }
        if (lo >= inf || lo <= -inf) {
          ++restmininf;
        } else {
          restmin += v * lo;
        }
      }));
      if (ns == 0 || (restmaxinf > 0 && restmininf > 0)) continue;
      // h's room left for its shared part: rhs minus the least (for the '<' side) of its other
      // part; an equality h is used from both sides.
      double hrestmin = 0.0;
      double hrestmax = 0.0;
      int32_t hmininf = 0;
      int32_t hmaxinf = 0;
      for (int32_t k = 0; k < nh; ++k) {
        const int32_t j = hcols[k];
        bool inp = false;
        for (int32_t z = 0; z < ns && !inp; ++z) inp = cols[z] == j;
        if (inp) continue;
        const double v = hcoef[j];
        const double hi = v > 0 ? w->ub[j] : w->lb[j];
        const double lo = v > 0 ? w->lb[j] : w->ub[j];
        if (lo >= inf || lo <= -inf) {
          ++hmininf;
        } else {
          hrestmin += v * lo;
        }
        if (hi >= inf || hi <= -inf) {
          ++hmaxinf;
        } else {
          hrestmax += v * hi;
        }
      }
      spent += 7.0 * ns + 2.0 * nh * ns;
      double most = PRE_NOVALUE;
      double least = -PRE_NOVALUE;
      for (int side = 0; side < (w->sense[h] == '=' ? 2 : 1); ++side) {
        if (side == 0 ? hmininf > 0 : hmaxinf > 0) continue;
        // Side 1 uses h as a lower limit, with b negated for the call. For x + y + z = 5 with z in
        // [0, 2] and x, y shared, side 0 gives x + y <= 5 and side 1 gives -(x + y) <= 2 - 5 = -3.
        const double beta = side == 0 ? w->rhs[h] - hrestmin : hrestmax - w->rhs[h];
        if (side == 1) {
          for (int32_t z = 0; z < ns; ++z) b[z] = -b[z];
        }
        double mx = 0.0;
        double mn = 0.0;
        pretworowbnd(beta, inf, w, ns, a.get(), b.get(), cols.get(), w->lb, w->ub, s1.get(),
                     s2.get(), n, &mx, &mn);
        if (side == 1) {
          for (int32_t z = 0; z < ns; ++z) b[z] = -b[z];
        }
        if (mx >= -5e99) most = std::min(most, mx);
        if (mn <= 5e99) least = std::max(least, mn);
      }
      const bool havemax = most < 5e99 && restmaxinf == 0;
      const bool havemin = least > -5e99 && restmininf == 0;
      const double pmax = havemax ? most + restmax - w->rhs[p] : PRE_NOVALUE;
      const double pmin = havemin ? least + restmin - w->rhs[p] : -PRE_NOVALUE;
      // Infeasibility needs a gap of more than 100 tolerances, 1e-4 at a FeasibilityTol of 1e-6,
      // while dropping p below allows an excess of under 1e-10.
      if ((havemin && pmin > tol) || (havemax && w->sense[p] == '=' && pmax < -tol)) {
        w->infrow = h;
        w->infrow2 = p;
        rc = PRE_INFEASIBLE;
        break;
      }
      // With h as x + y <= 4 and p as x + y + z <= 6, z in [0, 1], pmax is 4 + 1 - 6 = -1 and p
      // goes. h has to stay, because p follows from it.
      if (havemax && w->sense[p] == '<' && pmax < 1e-10) {
        spent += 5.0 * w->rowcnt[p];
        prelpdelrow(w, p, PRE_ROWDROP, true);
      }
    }
    // Both arrays must be all zero when the next h starts; undoing just the touched places keeps
    // the cost to the size of the rows, not of the model.
    for (int32_t q = 0; q < np; ++q) shared[partners[q]] = 0;
    for (int32_t k = 0; k < nh; ++k) hcoef[hcols[k]] = 0.0;
    if (rc != 0) break;
    if (spent >= nextcheck) {
      prework(w, spent);
      spent = 0.0;
      rc = preprogress(env, w);
      if (rc == 0) rc = prechecklimits(env, w, nullptr);
    }
  }
  prework(w, spent);
  return rc;
}

// A column with positive cost is pushed down until a row stops it, one with negative cost up. Rows
// that hold from that stopping point on, whatever the other columns do, are dropped.
int prelpdual2(ZLVenv *env, prewmodel *w) {
  int rc = prelpbndcopies(env, w);
  if (rc != 0) return rc;
  const double otol = env->par[P_OptimalityTol].d;
  const double inf = w->infbound;
  int32_t nrows = 0;
  const int32_t *rows = nullptr;
  preqrows1(w->chgq, w, &nrows, &rows);
  int32_t taken = 0;
  rc = prelpbndprop(w, env, rows, nrows, w->wlb, w->wub, &taken);
  if (rc != 0) return rc;
  const int32_t m = w->nrows;
  prebuf<uint8_t> have(env, m, true);
  prebuf<double> excess(env, m, false);
  prebuf<int32_t> infcnt(env, m, false);
  prebuf<int32_t> listed(env, m, false);
  if (!have.ok() || !excess.ok() || !infcnt.ok() || !listed.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t nlisted = 0;
  auto rowdata = [&](int32_t i) {
    if (have[i] == 0) {
      // Computed on first need and kept for later columns that meet the same row; maxexcess is the
      // greatest activity less the right-hand side.
      const prelpact act = prelprowact(w, i, w->wlb, w->wub, w->rhs[i], inf);
      excess[i] = act.maxexcess;
      infcnt[i] = act.maxinf;
      have[i] = 1;
      listed[nlisted++] = i;
    }
  };
  int32_t ncols = 0;
  const int32_t *cols = nullptr;
  preqcols1(w->chgq, w, &ncols, &cols);
  for (int32_t t = 0; t < ncols; ++t) {
    const int32_t j = cols[t];
    if (w->colcnt[j] <= 0 || w->colflags[j] != 0) continue;
    const double lo = w->wlb[j];
    const double up = w->wub[j];
    if (!(up - lo >= 1e-6)) continue;
    bool equality = false;
    double o = up;
    double e = lo;
    const int64_t units = lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
      if (w->sense[i] == '=') {
        equality = true;
        return;
      }
      rowdata(i);
      if (a > 0) {
        // Up to this point the row holds for any values of the other columns: 2x + y <= 6 with x
        // in [0, 5] and y in [0, 2] has excess 6, so the point is 5 - 6 / 2 = 2. o is the least
        // such point; e is the mirror for negative coefficients, the greatest.
        o = infcnt[i] > 0 ? -inf : std::min(o, up - excess[i] / a);
      } else if (a < 0) {
        e = infcnt[i] > 0 ? inf : std::max(e, lo - excess[i] / a);
      }
    });
    prework(w, 10.0 * static_cast<double>(units) + 10.0);
    // An equality can stop the column in either direction, so neither push can be argued.
    if (equality) continue;
    const double c = w->obj[j];
    // Rows the column's push makes redundant: their redundancy point lies beyond where the
    // other rows stop the column.
    if (c > 1000.0 * otol && !(e > up - 1e-6)) {
      lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
        if (a > 1e-13 && infcnt[i] == 0 && up - excess[i] / a > e + 1e-6) {
          prelpdelrow(w, i, PRE_ROWDROP, true);
        }
      });
    } else if (c < -1000.0 * otol && !(o < lo + 1e-6)) {
      lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
        if (a < -1e-13 && infcnt[i] == 0 && lo - excess[i] / a < o - 1e-6) {
          prelpdelrow(w, i, PRE_ROWDROP, true);
        }
      });
    }
    // A cost-free column that could sit where all its rows are slack is kept: its value at
    // uncrush would have to satisfy rows on both of its sides.
  }
  for (int32_t k = 0; k < nlisted; ++k) have[listed[k]] = 0;
  prework(w, nlisted > m / 5 ? 0.3 * m : 1.5 * nlisted);
  return 0;
}

}  // namespace zelvon
