// Two-row bound tightening: for a row r and a partner s sharing many of its columns, the part of
// s's activity on the shared columns is bounded by the continuous knapsack over their bounds cut
// by r. Those bounds, tighter than the bound-based ones, prove s infeasible or implied, tighten
// the bounds of s's other columns and the coefficients of its other binary columns.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Stands for "no finite bound" in results. Readers test against 5e99, half of it, so a marker that
// has had ordinary finite numbers added to it is still recognised.
constexpr double NOBOUND = 1e100;
// Coefficients at most this small are treated as absent by the one-row bounds.
constexpr double COEFZERO = 1e-13;
// A row with a coefficient below this is never used to bound another.
constexpr double MINCOEF = 1e-6;
// Rows longer than this are passed over both as the bounding row and as a partner.
constexpr int32_t MAXROWLEN = 1000000;
// Stays below the largest int32_t, 2147483647, so the common scratch length can be passed on as a
// 32-bit number.
constexpr int64_t MAXENTRIES = 2000000000;
// Work units, scaled by the counter's rate, that must pass between two checks of progress and
// limits.
constexpr double CHECKWORK = 1e7;
// Marks a present coefficient that is 0 in the dense vector of the current row.
constexpr double PRESENTZERO = 1e-200;

// Adds units scaled by the counter's own rate; with no counter the call does nothing.
void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

bool infinite(double v, double inf) { return v <= -inf || v >= inf; }

// Plain minimum and maximum of sum a_k x_k over the bounds, +-1e100 when infinite.
void plainrange(int32_t n, const int32_t *cols, const double *a, const double *lb, const double *ub,
                double inf, double *minv, double *maxv) {
  double lo = 0.0;
  double hi = 0.0;
  bool loinf = false;
  bool hiinf = false;
  for (int32_t k = 0; k < n; ++k) {
    if (a[k] == 0.0) continue;
    const int32_t j = cols[k];
    const double forlo = a[k] > 0 ? lb[j] : ub[j];
    const double forhi = a[k] > 0 ? ub[j] : lb[j];
    if (infinite(forlo, inf)) {
      loinf = true;
    } else {
      lo = preaddmin(lo, a[k] * forlo);
    }
    if (infinite(forhi, inf)) {
      hiinf = true;
    } else {
      hi = preaddmax(hi, a[k] * forhi);
    }
  }
  *minv = loinf ? -NOBOUND : lo;
  *maxv = hiinf ? NOBOUND : hi;
}

// The shared part of one row: finite sums of its minimum and maximum and their infinite
// contributions.
struct partsum {
  // The finite sums leave out infinite contributions, which are only counted. That lets a caller
  // compare the counts with those of the whole row and see whether the columns outside the shared
  // part are all finite.
  double minfin = 0.0;
  double maxfin = 0.0;
  int32_t mininf = 0;
  int32_t maxinf = 0;
};

partsum sharedsum(int32_t n, const int32_t *cols, const double *a, const double *lb,
                  const double *ub, double inf) {
  partsum p;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = cols[k];
    const double forlo = a[k] > 0 ? lb[j] : ub[j];
    const double forhi = a[k] > 0 ? ub[j] : lb[j];
    if (infinite(forlo, inf)) {
      ++p.mininf;
    } else {
      p.minfin = preaddmin(p.minfin, a[k] * forlo);
    }
    if (infinite(forhi, inf)) {
      ++p.maxinf;
    } else {
      p.maxfin = preaddmax(p.maxfin, a[k] * forhi);
    }
  }
  return p;
}

}  // namespace

// Bounds a x over the box cut by b x <= beta by splitting the columns three ways. Columns without
// cost only change beta, columns absent from the constraint add their plain range, and the
// remaining m columns go to pretworowbnd. The scratch arrays must hold n entries. If nothing meets
// the constraint, the result is crossed: upper is -1e100 and lower is 1e100.
void pretworowside(prewmodel *w, int32_t n, const int32_t *cols, const double *a, const double *b,
                   double beta, pretworowscratch *s, double *upper, double *lower) {
  const double inf = w->infbound;
  const double *lb = w->lb;
  const double *ub = w->ub;
  double restlo = 0.0;
  double resthi = 0.0;
  bool restloinf = false;
  bool resthiinf = false;
  bool useless = false;
  int32_t m = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = cols[k];
    const double ak = std::fabs(a[k]) <= COEFZERO ? 0.0 : a[k];
    const double bk = std::fabs(b[k]) <= COEFZERO ? 0.0 : b[k];
    if (ak == 0.0) {
      if (bk == 0.0) continue;
      // No cost: the column only frees room in the constraint, at its most favourable bound.
      const double at = bk > 0 ? lb[j] : ub[j];
      if (infinite(at, inf)) {
        useless = true;
      } else {
        // With b = 2, a lower bound of 1 and beta = 10, the column uses at least 2 and leaves 8.
        // With b = -3 and an upper bound of 4 it gives 12 back, so 10 becomes 22.
        beta -= bk * at;
      }
      continue;
    }
    // The constraint does not see this column, so its extremes are independent of the knapsack and
    // can simply be added to the result at the end.
    if (bk == 0.0) {
      const double forlo = ak > 0 ? lb[j] : ub[j];
      const double forhi = ak > 0 ? ub[j] : lb[j];
      if (infinite(forlo, inf)) {
        restloinf = true;
      } else {
        restlo = preaddmin(restlo, ak * forlo);
      }
      if (infinite(forhi, inf)) {
        resthiinf = true;
      } else {
        resthi = preaddmax(resthi, ak * forhi);
      }
      continue;
    }
    s->cols[m] = j;
    s->a[m] = ak;
    s->b[m] = bk;
    ++m;
  }
  prework(w, 6.0 * n);
  // A cost-free column that can release unlimited room makes the constraint powerless, so the
  // plain range over the bounds is already the exact answer.
  if (useless) {
    plainrange(n, cols, a, lb, ub, inf, lower, upper);
    return;
  }
  double mx = 0.0;
  double mn = 0.0;
  if (m > 0) {
    pretworowbnd(beta, inf, w, m, s->a, s->b, s->cols, lb, ub, s->s1, s->s2, s->len, &mx, &mn);
  } else if (beta < -1e-10) {
    // No column of the constraint is left and its room is negative: nothing meets it.
    mx = -NOBOUND;
    mn = NOBOUND;
  }
  // The crossed markers are returned before the rest sums are added, since an infinite rest would
  // otherwise turn an empty set into an unbounded range.
  if (mx < -5e99 || mn > 5e99) {
    *upper = -NOBOUND;
    *lower = NOBOUND;
    return;
  }
  *upper = resthiinf || mx >= 5e99 ? NOBOUND : mx + resthi;
  *lower = restloinf || mn <= -5e99 ? -NOBOUND : mn + restlo;
}

// Reduces each sense to the less-or-equal form that pretworowside expects. A greater-or-equal
// constraint is negated into s->neg, so that array needs n entries. An equality runs both forms
// and keeps the smaller upper and the larger lower value, which is valid but may be looser than
// treating the two sides together. A crossed, infeasible result from either side survives this
// merge.
void pretworowact(prewmodel *w, int32_t n, const int32_t *cols, const double *a, const double *b,
                  char sense, double rhs, pretworowscratch *s, double *upper, double *lower) {
  double hi = NOBOUND;
  double lo = -NOBOUND;
  auto side = [&](bool negated) {
    const double *bb = b;
    if (negated) {
      for (int32_t k = 0; k < n; ++k) s->neg[k] = -b[k];
      bb = s->neg;
    }
    double u = 0.0;
    double l = 0.0;
    pretworowside(w, n, cols, a, bb, negated ? -rhs : rhs, s, &u, &l);
    hi = std::min(hi, u);
    lo = std::max(lo, l);
  };
  if (sense == '<' || sense == '=') side(false);
  if (sense == '>' || sense == '=') side(true);
  *upper = hi;
  *lower = lo;
}

// Collects the live columns of a row that the dense vector does not hold, meaning those outside
// the bounding row. The row index must match rowbeg and rowend; pretworows passes a position in
// its compressed copy, not a model row number. Both output arrays need room for the whole row, and
// the return value is the number written.
int32_t pretworowrest(workctr *work, int32_t row, const int32_t *colcnt, const int64_t *rowbeg,
                      const int64_t *rowend, const int32_t *rowcols, const double *rowcoefs,
                      const double *dense, double *coefs, int32_t *cols) {
  int32_t m = 0;
  for (int64_t p = rowbeg[row]; p < rowend[row]; ++p) {
    const int32_t j = rowcols[p];
    if (j < 0 || colcnt[j] <= 0 || dense[j] != 0.0) continue;
    coefs[m] = rowcoefs[p];
    cols[m++] = j;
  }
  charge(work, 7.0 * static_cast<double>(rowend[row] - rowbeg[row]));
  return m;
}

// Takes each queued row r in turn as the constraint: finds its partners, bounds their shared part,
// deletes or rewrites partners at once, but collects bound changes and applies them after the last
// partner. Returns 0 when done or stopped by a limit, PRE_INFEASIBLE with the proving rows or
// column stored in w, or an error code. Bound and coefficient changes are made only when fullmode
// is 0; infeasibility and row deletion are handled in either mode.
int pretworows(prewmodel *w, ZLVenv *env, stopwatch *watch, int level) {
  const parslot *par = env->par;
  const double feastol = par[P_FeasibilityTol].d;
  const double tol = 100.0 * feastol;
  const double inf = w->infbound;
  const bool primalonly = w->fullmode == 0;
  const int32_t nrows = w->nrows;
  const int32_t ncols = w->ncols;
  workctr *work = w->work;
  // Partners are found through columns of at most cap entries.
  int32_t liverows = 0;
  int64_t livennz = 0;
  for (int32_t i = 0; i < nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    ++liverows;
    livennz += w->rowcnt[i];
  }
  // Limits the column length followed in the partner search, so a few dense columns do not
  // dominate the work. At level 1, 10000 live rows give 200, and at 256 rows the formula meets the
  // constant 32. At other levels, 1000000 entries give 2032.
  int32_t cap;
  if (level == 1) {
    cap = liverows > 256 ? static_cast<int32_t>(std::floor(2.0 * std::sqrt(liverows))) : 32;
  } else {
    cap = static_cast<int32_t>(std::floor(2.0 * std::sqrt(static_cast<double>(livennz)))) + 32;
  }
  const bool scored = level == 1;
  int32_t nqueue = 0;
  const int32_t *queue = nullptr;
  preqrows3(w->chgq, w, &nqueue, &queue);
  prebuf<int32_t> rows(env, nqueue);
  if (!rows.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t nr = 0;
  int64_t total = 0;
  for (int32_t q = 0; q < nqueue; ++q) {
    const int32_t i = queue[q];
    if (w->rowcnt[i] < 2) continue;
    rows[nr++] = i;
    total += w->rowcnt[i];
  }
  // total sizes the buffers below, so this test must come before they are requested.
  if (total > MAXENTRIES || nr == 0) return 0;
  // Compressed copy of the collected rows and its column-wise transpose.
  prebuf<int32_t> pos(env, nrows);
  prebuf<int64_t> beg(env, nr);
  prebuf<int64_t> end(env, nr);
  prebuf<int32_t> rcol(env, total);
  prebuf<double> rval(env, total);
  prebuf<int64_t> tbeg(env, int64_t{ncols} + 1, true);
  prebuf<int32_t> trow(env, total);
  prebuf<double> tval(env, total);
  prebuf<int32_t> hits(env, nr, true);
  prebuf<double> score(env, nr, true);
  prebuf<int32_t> touched(env, nr);
  prebuf<int32_t> partners(env, nr);
  prebuf<double> dense(env, ncols, true);
  prebuf<double> candlo(env, ncols);
  prebuf<double> candhi(env, ncols);
  prebuf<uint8_t> incand(env, ncols, true);
  prebuf<int32_t> candlist(env, ncols);
  prebuf<uint8_t> inrecomp(env, nrows, true);
  prebuf<int32_t> recomp(env, nrows);
  // No shared set or remainder of a row can exceed the total number of copied entries, so one
  // width serves all these scratch arrays.
  const int64_t width = std::max<int64_t>(total, 1);
  prebuf<int32_t> scols(env, width);
  prebuf<double> sa(env, width);
  prebuf<double> sb(env, width);
  prebuf<double> restcoef(env, width);
  prebuf<int32_t> restcol(env, width);
  prebuf<double> s1(env, width);
  prebuf<double> s2(env, width);
  prebuf<int32_t> ppos(env, nr);
  prebuf<int64_t> gbeg(env, int64_t{nr} + 1);
  prebuf<int64_t> gfill(env, nr);
  prebuf<int32_t> gcol(env, width);
  prebuf<double> gsa(env, width);
  prebuf<double> gsb(env, width);
  if (!pos.ok() || !beg.ok() || !end.ok() || !rcol.ok() || !rval.ok() || !tbeg.ok() || !trow.ok() ||
      !tval.ok() || !hits.ok() || !score.ok() || !touched.ok() || !partners.ok() || !dense.ok() ||
      !candlo.ok() || !candhi.ok() || !incand.ok() || !candlist.ok() || !inrecomp.ok() ||
      !recomp.ok() || !scols.ok() || !sa.ok() || !sb.ok() || !restcoef.ok() || !restcol.ok() ||
      !s1.ok() || !s2.ok() || !ppos.ok() || !gbeg.ok() || !gfill.ok() || !gcol.ok() || !gsa.ok() ||
      !gsb.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(pos.get(), pos.get() + nrows, -1);
  std::fill(ppos.get(), ppos.get() + nr, -1);
  int64_t at = 0;
  for (int32_t p = 0; p < nr; ++p) {
    const int32_t i = rows[p];
    pos[i] = p;
    beg[p] = at;
    // The copy has exactly rowcnt slots per row, so it relies on rowcnt matching the number of
    // nodes with a nonnegative column.
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      rcol[at] = e->col;
      rval[at] = e->coef;
      ++tbeg[e->col + 1];
      ++at;
    }
    end[p] = at;
  }
  // Counts were stored one place to the right, so the running sum turns them into start positions:
  // counts 2, 0, 3 held as 0, 2, 0, 3 become 0, 2, 2, 5.
  for (int32_t j = 0; j < ncols; ++j) tbeg[j + 1] += tbeg[j];
  {
    // A separate cursor per column advances during the fill, because tbeg must keep the start
    // positions for later lookups.
    prebuf<int64_t> fillpos(env, ncols);
    if (!fillpos.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t j = 0; j < ncols; ++j) fillpos[j] = tbeg[j];
    for (int32_t p = 0; p < nr; ++p) {
      for (int64_t q = beg[p]; q < end[p]; ++q) {
        const int64_t t = fillpos[rcol[q]]++;
        trow[t] = p;
        tval[t] = rval[q];
      }
    }
  }
  prework(w, 5.0 * static_cast<double>(total));
  int32_t ncand = 0;
  int32_t nrecomp = 0;
  // The flag keeps a row from entering recomp twice, which also keeps the list within its nrows
  // slots.
  auto queuerow = [&](int32_t i) {
    if (inrecomp[i] == 0) {
      inrecomp[i] = 1;
      recomp[nrecomp++] = i;
    }
  };
  // Every exit recomputes the activities of the rows that changed.
  auto finish = [&](int rc) {
    if (nrecomp > 0) prerowact(w, env, nrecomp, recomp.get());
    for (int32_t q = 0; q < nrecomp; ++q) inrecomp[recomp[q]] = 0;
    nrecomp = 0;
    return rc;
  };
  // Read from the model each time, because rows can shrink or disappear while the loop runs.
  auto liverow = [&](int32_t i) { return w->rowcnt[i] >= 2 && w->rowcnt[i] <= MAXROWLEN; };
  // Drops the entry of column j from row position p's copy and from the transpose.
  auto dropentry = [&](int32_t p, int32_t j) {
    for (int64_t q = beg[p]; q < end[p]; ++q) {
      if (rcol[q] == j) rcol[q] = -1;
    }
    for (int64_t t = tbeg[j]; t < tbeg[j + 1]; ++t) {
      if (trow[t] == p) trow[t] = -1;
    }
  };
  const double *reading = work != nullptr ? &work->work : nullptr;
  double lastcheck = work != nullptr ? work->work : 0.0;
  int rc = 0;
  for (int32_t p = 0; p < nr && rc == 0; ++p) {
    // Stopping here leaves rc at 0: the reductions made so far are complete in themselves and are
    // kept.
    if (watch != nullptr && reading != nullptr && swlimitreached(watch, reading)) break;
    if (work != nullptr && work->work - lastcheck > CHECKWORK * work->rate) {
      rc = preprogress(env, w);
      if (rc != 0) break;
      int32_t restart = 0;
      rc = prechecklimits(env, w, &restart);
      if (rc != 0) break;
      if (w->prelimit < 0 || restart != 0) break;
      lastcheck = work->work;
    }
    const int32_t r = rows[p];
    if (!liverow(r)) continue;
    // Compact r's copy; a tiny coefficient keeps r from bounding anything.
    int64_t kept = beg[p];
    bool tiny = false;
    for (int64_t q = beg[p]; q < end[p]; ++q) {
      const int32_t j = rcol[q];
      if (j < 0 || w->colcnt[j] <= 0) continue;
      rcol[kept] = j;
      rval[kept] = rval[q];
      tiny = tiny || std::fabs(rval[q]) < MINCOEF;
      ++kept;
    }
    end[p] = kept;
    const int32_t lenr = static_cast<int32_t>(kept - beg[p]);
    // The row is dropped only as the bounding row; it can still serve as a partner of others.
    if (tiny || lenr < 2) continue;
    // Partners: rows met through r's short columns.
    int32_t ntouched = 0;
    int64_t visits = 0;
    for (int64_t q = beg[p]; q < end[p]; ++q) {
      const int32_t j = rcol[q];
      if (w->colcnt[j] > cap) continue;
      double range = 0.0;
      if (scored) {
        const bool loinf = infinite(w->lb[j], inf);
        const bool hiinf = infinite(w->ub[j], inf);
        // One infinite side counts 1e100 and a free column 2e100, the same scale as the row range
        // below, which charges 1e100 for each infinite contribution.
        range = loinf && hiinf ? 2e100 : loinf || hiinf ? 1e100 : w->ub[j] - w->lb[j];
      }
      for (int64_t t = tbeg[j]; t < tbeg[j + 1]; ++t) {
        ++visits;
        const int32_t sp = trow[t];
        if (sp < 0 || sp == p || !liverow(rows[sp])) continue;
        if (hits[sp] == 0) touched[ntouched++] = sp;
        ++hits[sp];
        if (scored) {
          // The score adds up how far the counted shared columns can move the activity of the
          // partner, and so caps what a tighter bound on them could gain. Infinite ranges are not
          // multiplied by the coefficient, which keeps the marker scale intact.
          score[sp] += range >= 1e100 ? range : std::fabs(tval[t]) * range;
        }
      }
    }
    int32_t npartners = 0;
    for (int32_t q = 0; q < ntouched; ++q) {
      const int32_t sp = touched[q];
      const int32_t s = rows[sp];
      const int32_t lens = w->rowcnt[s];
      const int32_t h = hits[sp];
      // The overlap must cover at least half of the shorter row: with lengths 10 and 6, three
      // common columns are enough. Only hits through columns within cap are counted.
      bool keep = h >= 2 && 2 * h >= std::min(lenr, lens);
      if (keep && scored) {
        const double sc = score[sp];
        const double range = w->rowmaxinf[s] > 0 || w->rowmininf[s] > 0
                                 ? (w->rowmaxinf[s] + w->rowmininf[s]) * 1e100
                                 : w->rowmaxact[s] - w->rowminact[s];
        // Row activities have the right-hand side already subtracted, so a less-or-equal row is
        // violated above 0. With a minimum of -5 and a score of 3, even the full gain reaches only
        // -2 and proves nothing.
        const bool nocut = w->rowmininf[s] > 0 || sc + w->rowminact[s] < -1e-10;
        const bool noimply =
            w->sense[s] != '=' || w->rowmaxinf[s] > 0 || w->rowmaxact[s] - sc > 1e-10;
        // A partner is dropped only when all the signs are poor: two or more of its columns were
        // not met, no side can be decided, and the shared columns carry under 80 percent of its
        // range. With a range of 10, a score of 7 fails and 8 passes.
        if (h < lens - 1 && nocut && noimply && sc < 0.8 * range) keep = false;
      }
      if (keep) partners[npartners++] = sp;
      // Cleared for touched rows only, whether kept or not, so the next r starts from zeros
      // without a sweep over all rows.
      hits[sp] = 0;
      score[sp] = 0.0;
    }
    prework(w, static_cast<double>(visits + 2 * ntouched));
    if (npartners == 0) continue;
    // From here until the clearing after the partner loop, a nonzero entry means that the column
    // belongs to r. Both the shared scan and the search for the remaining columns depend on it.
    for (int64_t q = beg[p]; q < end[p]; ++q) {
      dense[rcol[q]] = rval[q] != 0.0 ? rval[q] : PRESENTZERO;
    }
    // Shared columns of many long partners are grouped through r's columns; of few short ones
    // each partner is scanned against r's dense vector. Both give the same sets.
    int64_t partnerlen = 0;
    int64_t colentries = 0;
    for (int32_t q = 0; q < npartners; ++q) partnerlen += end[partners[q]] - beg[partners[q]];
    for (int64_t q = beg[p]; q < end[p]; ++q) colentries += tbeg[rcol[q] + 1] - tbeg[rcol[q]];
    // Grouping walks the entries of r's columns twice, so it pays once the partners hold more than
    // twice that many.
    const bool grouped = partnerlen > 2 * colentries;
    if (grouped) {
      for (int32_t q = 0; q < npartners; ++q) {
        ppos[partners[q]] = q;
        gbeg[q + 1] = 0;
      }
      gbeg[0] = 0;
      // The first pass counts the entries of each partner and turns the counts into start
      // positions; the second places column, partner coefficient and r coefficient there. Both
      // passes must apply the same skip test, or the groups would overlap.
      for (int pass = 0; pass < 2; ++pass) {
        for (int64_t q = beg[p]; q < end[p]; ++q) {
          const int32_t j = rcol[q];
          for (int64_t t = tbeg[j]; t < tbeg[j + 1]; ++t) {
            const int32_t sp = trow[t];
            if (sp < 0 || sp == p || ppos[sp] < 0) continue;
            const int32_t g = ppos[sp];
            if (pass == 0) {
              ++gbeg[g + 1];
              continue;
            }
            const int64_t at = gfill[g]++;
            gcol[at] = j;
            gsa[at] = tval[t];
            gsb[at] = rval[q];
          }
        }
        if (pass == 0) {
          for (int32_t q = 0; q < npartners; ++q) {
            gbeg[q + 1] += gbeg[q];
            gfill[q] = gbeg[q];
          }
        }
      }
      prework(w, 2.0 * static_cast<double>(colentries));
      // Back to -1, since ppos also serves as the test for being a partner of the current r.
      for (int32_t q = 0; q < npartners; ++q) ppos[partners[q]] = -1;
    }
    for (int32_t q = 0; q < npartners && rc == 0; ++q) {
      const int32_t sp = partners[q];
      const int32_t s = rows[sp];
      if (!liverow(s)) continue;
      // Shared columns: coefficient in s (objective) and in r (constraint).
      int32_t ns = 0;
      int64_t units = 0;
      if (grouped) {
        for (int64_t e = gbeg[q]; e < gbeg[q + 1]; ++e) {
          ++units;
          const int32_t j = gcol[e];
          if (w->colcnt[j] <= 0) continue;
          scols[ns] = j;
          sa[ns] = gsa[e];
          sb[ns] = gsb[e];
          ++ns;
        }
      } else {
        for (int64_t e = beg[sp]; e < end[sp]; ++e) {
          ++units;
          const int32_t j = rcol[e];
          if (j < 0 || w->colcnt[j] <= 0 || dense[j] == 0.0) continue;
          scols[ns] = j;
          sa[ns] = rval[e];
          sb[ns] = dense[j] == PRESENTZERO ? 0.0 : dense[j];
          ++ns;
        }
      }
      prework(w, 2.0 * static_cast<double>(units));
      if (ns == 0) continue;
      // The same shared columns are summed twice: rs with the coefficients of r, to derive the
      // room left to them, and ss with those of s, as the plain bounds to beat.
      const partsum rs = sharedsum(ns, scols.get(), sb.get(), w->lb, w->ub, inf);
      const partsum ss = sharedsum(ns, scols.get(), sa.get(), w->lb, w->ub, inf);
      bool changed = false;
      int32_t nrest = -1;
      for (int side = 0; side < (w->sense[r] == '=' ? 2 : 1) && rc == 0; ++side) {
        // Once s has been rewritten or deleted its stored activities no longer describe it, so the
        // second side of an equality r is not tried.
        if (changed || !liverow(s)) break;
        double beta;
        if (side == 0) {
          // If a column of r outside the shared set has an infinite minimum contribution, it can
          // absorb anything, and r then puts no limit on the shared part.
          if (w->rowmininf[r] != rs.mininf) continue;
          // This equals the right-hand side minus the least activity of r's other columns. For x +
          // y + z <= 10 with x + y at least 3 and z at least 4, the stored minimum is 7 - 10 = -3,
          // and beta = 3 + 3 = 6, which is 10 - 4.
          beta = rs.minfin - w->rowminact[r];
          // Even the largest shared activity fits, up to the tolerance, so the knapsack could not
          // improve on the plain bounds.
          if (rs.mininf == 0 && rs.maxinf == 0 && rs.maxfin < beta + tol) continue;
        } else {
          if (w->rowmaxinf[r] != rs.maxinf) continue;
          // a_r x >= beta' as -a_r x <= -beta'.
          beta = w->rowmaxact[r] - rs.maxfin;
          if (rs.mininf == 0 && rs.maxinf == 0 && rs.minfin > -beta - tol) continue;
          // Negated in place for this one call and restored right after it; the coefficient test
          // for keeping a row and the reuse of sb need the original signs.
          for (int32_t k = 0; k < ns; ++k) sb[k] = -sb[k];
        }
        double most = 0.0;
        double least = 0.0;
        pretworowbnd(beta, inf, w, ns, sa.get(), sb.get(), scols.get(), w->lb, w->ub, s1.get(),
                     s2.get(), static_cast<int32_t>(width), &most, &least);
        if (side == 1) {
          for (int32_t k = 0; k < ns; ++k) sb[k] = -sb[k];
        }
        // The crossed markers of an empty knapsack are not usable as bounds in the formulas below,
        // so no conclusion is drawn from them here.
        if (most < -5e99 || least > 5e99) continue;
        const bool allmax = w->rowmaxinf[s] == ss.maxinf;
        const bool allmin = w->rowmininf[s] == ss.mininf;
        // Swaps the plain shared maximum for the two-row one inside the whole activity. With a
        // stored maximum of 4, a plain shared part of 9 and most = 6, the result is 1. It is a
        // true bound only if allmax holds, because otherwise a column outside the shared set is
        // infinite.
        const double impmax = (most - ss.maxfin) + w->rowmaxact[s];
        const double impmin = (least - ss.minfin) + w->rowminact[s];
        // With the right-hand side subtracted, an equality needs 0 within its range, so a maximum
        // below 0 rules it out. A minimum above 0 rules out both senses. The larger tolerance
        // keeps rounding from being taken for a proof.
        if ((w->sense[s] == '=' && allmax && most < 5e99 && impmax < -tol) ||
            (allmin && least > -5e99 && impmin > tol)) {
          w->infrow = r;
          w->infrow2 = s;
          rc = PRE_INFEASIBLE;
          break;
        }
        if (w->sense[s] == '<' && allmax && most < 5e99 && impmax < 1e-10) {
          bool keeprow = false;
          // Under numeric focus an implied row on one or two shared columns is kept if dropping it
          // would lean on a badly scaled ratio. With coefficient 1e5 in s against 1 in r, a
          // violation of 1e-6 in r could become 0.1 in s.
          if (par[P_NumericFocus].i > 0 && ns <= 2 && env->submiplevel <= 1) {
            for (int32_t k = 0; k < ns && !keeprow; ++k) {
              const int32_t j = scols[k];
              keeprow = sb[k] != 0.0 && std::fabs(sa[k]) / std::fabs(sb[k]) >= 1e5 &&
                        (w->ub[j] - w->lb[j]) * std::fabs(sa[k]) > 1e-6;
            }
          }
          if (!keeprow) {
            // The columns are marked first, while s still has its entries to walk through.
            premarkrowcols(w->chgq, w, s);
            predelrow(w, s);
            changed = true;
            break;
          }
        }
        if (!primalonly) continue;
        // Gathered on first need and reused for the second side of r; -1 means not gathered yet.
        if (nrest < 0) {
          nrest = pretworowrest(work, sp, w->colcnt, beg.get(), end.get(), rcol.get(), rval.get(),
                                dense.get(), restcoef.get(), restcol.get());
        }
        // Keeps only the tightest value per column. The bounds themselves must not move yet,
        // because the stored activities of r and the remaining partners were computed from the
        // current ones. Integer columns are rounded inwards with feastol as slack: 3.4 becomes 3
        // as an upper bound, while a value a hair under 4 still gives 4.
        auto propose = [&](int32_t j, bool upperbound, double v) {
          const bool integer = w->coltype != nullptr && w->coltype[j] != 'C';
          if (integer) v = upperbound ? std::floor(v + feastol) : std::ceil(v - feastol);
          if (incand[j] == 0) {
            incand[j] = 1;
            candlo[j] = -NOBOUND;
            candhi[j] = NOBOUND;
            candlist[ncand++] = j;
          }
          if (upperbound) {
            candhi[j] = std::min(candhi[j], v);
          } else {
            candlo[j] = std::max(candlo[j], v);
          }
        };
        // The two-row bounds improve on the plain ones: always when those are infinite.
        const bool minbetter =
            ss.mininf > 0 || least - ss.minfin > tol * std::max(1.0, -w->rowminact[s]);
        const bool maxbetter =
            ss.maxinf > 0 || most < ss.maxfin - tol * std::max(1.0, w->rowmaxact[s]);
        // The less-or-equal side of s with its improved minimum.
        const int32_t minout = w->rowmininf[s] - ss.mininf;
        // With no infinite minimum left outside the shared set, each remaining column can be
        // bounded: a = 2, lower bound 1 and room 6 give x <= 1 + 3 = 4. With exactly one, only
        // that column can be, and since its contribution is not part of impmin the limit is room /
        // a. With two or more, each hides the other and nothing follows.
        if (least > -5e99 && minout <= 1 && minbetter) {
          double room = -impmin;
          if (std::fabs(room) < 1e-10) room = 0.0;
          for (int32_t k = 0; k < nrest; ++k) {
            const int32_t j = restcol[k];
            const double a = restcoef[k];
            if (minout == 1) {
              if (a > 1e-8 && infinite(w->lb[j], inf)) propose(j, true, room / a);
              if (a < -1e-8 && infinite(w->ub[j], inf)) propose(j, false, room / a);
            } else {
              if (a > 1e-8 && !infinite(w->lb[j], inf)) propose(j, true, w->lb[j] + room / a);
              if (a < -1e-8 && !infinite(w->ub[j], inf)) propose(j, false, w->ub[j] + room / a);
            }
          }
        }
        // The greater-or-equal side of an equality s with its improved maximum.
        const int32_t maxout = w->rowmaxinf[s] - ss.maxinf;
        // The mirror case: the equality must still reach 0 from its maximum. With impmax = 6, room
        // is -6, so a = 2 and an upper bound of 10 give x >= 10 - 3 = 7.
        if (w->sense[s] == '=' && most < 5e99 && maxout <= 1 && maxbetter) {
          double room = -impmax;
          if (std::fabs(room) < 1e-10) room = 0.0;
          for (int32_t k = 0; k < nrest; ++k) {
            const int32_t j = restcol[k];
            const double a = restcoef[k];
            if (maxout == 1) {
              if (a > 1e-8 && infinite(w->ub[j], inf)) propose(j, false, room / a);
              if (a < -1e-8 && infinite(w->lb[j], inf)) propose(j, true, room / a);
            } else {
              if (a > 1e-8 && !infinite(w->ub[j], inf)) propose(j, false, w->ub[j] + room / a);
              if (a < -1e-8 && !infinite(w->lb[j], inf)) propose(j, true, w->lb[j] + room / a);
            }
          }
        }
        // Coefficients of s's other integer columns that the improved maximum makes loose.
        if (w->sense[s] == '<' && allmax && most < 5e99 && maxbetter) {
          const double d = impmax;
          bool rewritten = false;
          for (prenode *e = w->rowhead[s]; e != nullptr; e = e->nextinrow) {
            const int32_t j = e->col;
            // Columns of r are left out, so the shared coefficients already gathered, in the
            // groups as well, stay correct when s is rewritten. The formulas below also need an
            // integer column with lower bound 0.
            if (j < 0 || dense[j] != 0.0 || w->coltype == nullptr || w->coltype[j] == 'C' ||
                w->lb[j] != 0.0) {
              continue;
            }
            const double a = e->coef;
            double anew = a;
            // Take a = 5, d = 2 and right-hand side 10: the row becomes 2 and 7. At x = 1 the
            // others may still use 5; at x = 0 they may use 7, which is the most they can reach.
            // Maximum and right-hand side fall by the same amount, so d stays valid for the next
            // column.
            if (a > d + tol && w->ub[j] == 1.0) {
              anew = d;
              w->rhs[s] -= a - d;
            } else if (-a > d + tol) {
              anew = -d;
            }
            if (std::fabs(anew - a) < COEFZERO) continue;
            if (std::fabs(anew) <= 1e-10) {
              e->col = -1;
              --w->rowcnt[s];
              --w->colcnt[j];
              dropentry(sp, j);
            } else {
              e->coef = anew;
              // The compressed copy and its transpose must follow the model, because s is read
              // from them again as a later r or as a partner of another row.
              for (int64_t t = beg[sp]; t < end[sp]; ++t) {
                if (rcol[t] == j) rval[t] = anew;
              }
              for (int64_t t = tbeg[j]; t < tbeg[j + 1]; ++t) {
                if (trow[t] == sp) tval[t] = anew;
              }
            }
            ++w->ncoefmod;
            premarkcol(w->chgq, j);
            rewritten = true;
          }
          if (rewritten) {
            premarkrow(w->chgq, s);
            queuerow(s);
            changed = true;
          }
        }
      }
    }
    // Runs before the error exit, and clears only the columns of r instead of the whole vector.
    for (int64_t q = beg[p]; q < end[p]; ++q) dense[rcol[q]] = 0.0;
    if (rc != 0) break;
    // The tightest candidates over all partners of r.
    for (int32_t q = 0; q < ncand && rc == 0; ++q) {
      const int32_t j = candlist[q];
      incand[j] = 0;
      if (w->colcnt[j] < 0) continue;
      const double nl = candlo[j];
      const double nu = candhi[j];
      // Two partners of the same r can demand bounds that exclude each other, which proves
      // infeasibility through the column alone.
      if (nu + tol < nl) {
        w->infcol = j;
        rc = PRE_INFEASIBLE;
        break;
      }
      double l = w->lb[j];
      double u = w->ub[j];
      bool moved = false;
      // Gains within the tolerance are ignored, as are bounds of magnitude 1e8 or more on the open
      // side. The second limit also screens out a side that got no proposal and still holds the
      // 1e100 marker.
      if (nl > l + tol && nl > -1e8) {
        l = std::min(nl, u);
        moved = true;
      }
      if (nu < u - tol && nu < 1e8) {
        u = std::max(nu, l);
        moved = true;
      }
      if (!moved) continue;
      w->lb[j] = l;
      w->ub[j] = u;
      ++w->nbndtight;
      premarkcol(w->chgq, j);
      // The stored activities of each row holding this column were computed with the old bounds,
      // so those rows are queued for recomputation.
      for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
        if (e->col >= 0) queuerow(e->row);
      }
      if (u - 1e-10 < l) {
        // The activities must be current before the fixing folds the column into the rows.
        finish(0);
        rc = prefixcolnarrow(env, w, j, feastol);
      }
    }
    // Needed after an early break, which leaves flags set for the candidates not yet reached.
    for (int32_t q = 0; q < ncand; ++q) incand[candlist[q]] = 0;
    ncand = 0;
    // The next r derives its room and its partners' bounds from stored activities, so they are
    // brought up to date first.
    finish(0);
  }
  return finish(rc);
}

}  // namespace zelvon
