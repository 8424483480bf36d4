// Clique-based row strengthening. Each row near the recent changes is covered by cliques of the
// clique table; since at most one literal of a clique is active, the row's activity range over
// the cover is narrower than the plain sums. From that range: infeasible rows, redundant
// less-or-equal rows, tighter column bounds (collected and applied at the end) and smaller
// coefficients and right-hand sides of less-or-equal rows. Nothing here changes the value of a
// point that meets the model, so no record is pushed; columns fixed on the way go through the
// fixing primitives, which record them. Semi-continuous columns keep their bounds: their range
// [0, u] stands for 0 or [threshold, u].
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "presolve/clique/preclique.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <class T>
using envvec = std::vector<T, envallocator<T>>;

// A literal x >= 0 is column x leaving its lower bound, and ~x is that column leaving its upper
// bound. The complement, unlike a minus sign, keeps column 0 apart: ~0 is -1, and ~(-1) gives 0
// back.
inline int32_t litcol(int32_t x) { return x >= 0 ? x : ~x; }

// The clique table of one call, freed with it.
struct cliquetab {
  ZLVenv *env;
  int32_t n = 0;
  char *kind = nullptr;
  int32_t *trueflag = nullptr;
  int32_t *start = nullptr;
  int32_t *lits = nullptr;
  int32_t *colstart = nullptr;
  int32_t *colmem = nullptr;
  explicit cliquetab(ZLVenv *e) : env(e) {}
  ~cliquetab() {
    envfree(env, kind);
    envfree(env, trueflag);
    envfree(env, start);
    envfree(env, lits);
    envfree(env, colstart);
    envfree(env, colmem);
  }
  // A copy would free the same arrays a second time.
  cliquetab(const cliquetab &) = delete;
  cliquetab &operator=(const cliquetab &) = delete;
};

// Removes row i: entries dead, their columns' counts lowered and columns marked changed.
void droprow(prewmodel *w, int32_t i) {
  int64_t visited = 0;
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    // Dead entries stay linked in the row, so the walk still pays for them before skipping them on
    // their negative col.
    ++visited;
    if (e->col < 0) continue;
    --w->colcnt[e->col];
    premarkcol(w->chgq, e->col);
    e->col = -1;
  }
  prework(w, 4.0 * static_cast<double>(visited));
  w->rowcnt[i] = PRE_ROWDROP;
  ++w->ndelrows;
}

// Bounds found during the row sweep wait here while lb and ub of the model stay as they are, so
// the ranges of the row in hand keep matching the bounds they were built from. A column enters
// list once, however many bounds it gets.
struct pending {
  envvec<double> lo;
  envvec<double> hi;
  envvec<uint8_t> mark;  // bit 1: pending lower bound, bit 2: pending upper bound
  envvec<int32_t> list;
  explicit pending(ZLVenv *env, int32_t n)
      : lo(static_cast<size_t>(n), 0.0, envallocator<double>(env)),
        hi(static_cast<size_t>(n), 0.0, envallocator<double>(env)),
        mark(static_cast<size_t>(n), 0, envallocator<uint8_t>(env)),
        list(envallocator<int32_t>(env)) {}
  void setlo(int32_t j, double v) {
    if (mark[j] == 0) list.push_back(j);
    mark[j] |= 1;
    lo[j] = v;
  }
  void sethi(int32_t j, double v) {
    if (mark[j] == 0) list.push_back(j);
    mark[j] |= 2;
    hi[j] = v;
  }
  // Clearing the marks of the listed columns is enough: lo and hi are read only where a mark bit
  // is set, so their old values do no harm.
  void drop() {
    for (int32_t j : list) mark[j] = 0;
    list.clear();
  }
};

}  // namespace

// Drains the changed rows, builds a clique table for them, then takes the listed rows one by one:
// cover, range, bounds, and for '<' rows coefficients. Tightened bounds reach the model only after
// that sweep. Returns 0, PRE_INFEASIBLE, or the nonzero code of a helper.
int precliques(prewmodel *w, ZLVenv *env, stopwatch *watch) {
  if (w->coltype == nullptr || w->fullmode != 0 || precsrmatrix(w)) return 0;
  const double ft = env->par[P_FeasibilityTol].d;
  const double ift = env->par[P_IntFeasTol].d;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  const double inf = w->infbound;
  const double *reading = w->work != nullptr ? &w->work->work : nullptr;
  double ref = reading != nullptr ? *reading : 0.0;

  int32_t ncand = 0;
  // If this is still null after the drain, or there is no queue, every row is a candidate: ncand
  // becomes nrows and the table builder is given null for its row list.
  const int32_t *cand = nullptr;
  if (w->chgq != nullptr) preqrows2(w->chgq, w, &ncand, &cand);
  try {
    // The drain's buffer belongs to the queue, which the fixings below may touch.
    envvec<int32_t> rows{envallocator<int32_t>(env)};
    if (cand != nullptr) {
      rows.assign(cand, cand + ncand);
    } else {
      ncand = w->nrows;
    }
    envvec<int32_t> rowlist(static_cast<size_t>(std::max(ncand, 1)), 0, envallocator<int32_t>(env));
    envvec<uint8_t> rowflags(static_cast<size_t>(std::max(ncand, 1)), 0,
                             envallocator<uint8_t>(env));
    // It exists before the builder fills its pointers, so the arrays are released on whichever
    // return or exception ends the call.
    cliquetab tab(env);
    int32_t nlisted = 0;
    int32_t maxlen = 0;
    int rc = precliquetable(env, w, ncand, cand != nullptr ? rows.data() : nullptr, 0, &nlisted,
                            &maxlen, rowlist.data(), rowflags.data(), &tab.n, &tab.kind,
                            &tab.trueflag, &tab.start, &tab.lits, &tab.colstart, &tab.colmem);
    if (rc != 0) return rc;
    if (tab.n == 0 || nlisted == 0) return 0;

    // counts is indexed by clique number while rows are covered and by row number while bounds are
    // applied, hence the larger of the two sizes. It must be all zero when its use changes.
    const size_t marks = static_cast<size_t>(std::max(tab.n, w->nrows));
    envvec<int32_t> counts(marks, 0, envallocator<int32_t>(env));
    envvec<int32_t> cliquelist(marks, 0, envallocator<int32_t>(env));
    pending pend(env, w->ncols);
    // maxlen is the longest listed row. Each part of a cover takes at least one entry of the row,
    // so there are at most that many parts, and pstart needs one more slot for the last end.
    const size_t len = static_cast<size_t>(std::max(maxlen, 1));
    envvec<char> pkind(len, 0, envallocator<char>(env));
    envvec<int32_t> ptrue(len, 0, envallocator<int32_t>(env));
    envvec<int32_t> pstart(len + 1, 0, envallocator<int32_t>(env));
    envvec<int32_t> plits(len, 0, envallocator<int32_t>(env));
    envvec<double> pcoefs(len, 0.0, envallocator<double>(env));
    envvec<double> pmin(len, 0.0, envallocator<double>(env));
    envvec<double> pmax(len, 0.0, envallocator<double>(env));
    envvec<int32_t> changed{envallocator<int32_t>(env)};
    // This scratch array is shared with prerowcliquesplit, which takes a nonzero slot as an
    // uncovered entry. Whoever fills it has to leave it all zero again.
    double *dense = w->scratchd;
    // Activities of rewritten rows are refreshed in one batch, so until then rowminact and
    // rowmaxact of such a row do not match its coefficients.
    auto restact = [&]() {
      if (!changed.empty()) {
        prerowact(w, env, static_cast<int32_t>(changed.size()), changed.data());
      }
    };

    for (int32_t p = 0; p < nlisted; ++p) {
      // Leaving the loop instead of the function means that bounds found before the limit are
      // still applied below.
      if (watch != nullptr && reading != nullptr && swlimitreached(watch, reading)) break;
      if (reading != nullptr && *reading - ref > 1e7) {
        rc = preprogress(env, w);
        if (rc != 0) return rc;
        int32_t restart = 0;
        rc = prechecklimits(env, w, &restart);
        if (rc != 0) return rc;
        if (w->prelimit < 0) {
          // Nothing pending reaches the model; the rows already rewritten keep their changes
          // and get activities that match them.
          pend.drop();
          restact();
          return 0;
        }
        if (restart != 0) break;
        ref = *reading;
      }
      const int32_t i = rowlist[p];
      const int flag = rowflags[p];
      if (w->rowcnt[i] <= 0) continue;
      const bool eq = w->sense[i] == '=';
      // A '<' row needs a finite maximum, from which both the redundancy test and the coefficient
      // step start. For an equality one finite end will do, since each phase below checks its own.
      if (!(w->rowmaxinf[i] == 0 || (eq && w->rowmininf[i] == 0))) continue;
      int64_t visited = 0;
      for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        ++visited;
        if (e->col < 0) continue;
        bool fixed = false;
        rc = precliquefixnarrow(env, w, e->col, ft, &fixed);
        if (rc != 0) return rc;
      }
      prework(w, 4.0 * static_cast<double>(visited));
      // Fixing narrow columns may have taken entries out of the row, so its length is tested again
      // before the cover is built.
      if (w->rowcnt[i] < 2) continue;
      int32_t h = 0;
      double minact = 0.0;
      double maxact = 0.0;
      int32_t minok = 0;
      int32_t maxok = 0;
      prerowcliquesplit(w, env, watch, i, tab.kind, tab.trueflag, tab.start, tab.lits, tab.colstart,
                        tab.colmem, counts.data(), cliquelist.data(), &h, pkind.data(),
                        ptrue.data(), pstart.data(), plits.data(), pcoefs.data(), pmin.data(),
                        pmax.data(), &minact, &maxact, &minok, &maxok);
      if (h == 0) continue;
      const double rhs0 = w->rhs[i];
      // Both ends are measured from the right-hand side: lc > 0 means that even the smallest
      // activity is too large, and uc <= 0 that the largest one fits.
      const double lc = minact - rhs0;
      const double uc = maxact - rhs0;
      const bool finmin = w->rowmininf[i] == 0;
      const bool finmax = w->rowmaxinf[i] == 0;
      if ((finmin && lc > 100 * ft) || (eq && finmax && uc < -100 * ft)) {
        w->infrow = i;
        pend.drop();
        restact();
        return PRE_INFEASIBLE;
      }
      if (minok == 0 && maxok == 0) continue;
      // A '<' row whose clique-based maximum meets its rhs is not strengthened; it goes when no
      // clique came from it (the cliques that prove it redundant are then other rows'). The
      // maximum must be reliable for that.
      if (!eq && maxok != 0 && uc < 100 * ft) {
        // Example: 3x + 2y + z <= 4 over binaries has the plain maximum 6, but with a clique on x
        // and y it is 3 + 1 = 4, so uc = 0 and the row can go. With uc between 1e-10 and 100 * ft
        // the row is kept as it is.
        if (flag == 0 && uc < 1e-10) droprow(w, i);
        continue;
      }
      const int32_t total = pstart[h] + (w->rowcnt[i] - pstart[h]);
      // If the bound step adds a column to the pending list, the coefficient step is skipped for
      // this row, because it works from the current bounds.
      const size_t before = pend.list.size();
      prework(w, 7.0 * total);

      // Bound tightening: the maximum phase of an equality first, then the minimum phase.
      for (int phase = 0; phase < 2; ++phase) {
        // X = -1 reads the equality as its negated '<=' half, so that both phases share the
        // formulas below.
        const double X = phase == 0 ? -1.0 : 1.0;
        if (phase == 0 && !(eq && finmax && maxok != 0)) continue;
        if (phase == 1 && !(finmin && minok != 0)) continue;
        for (int32_t g = 0; g < h; ++g) {
          // R is the slack left for part g when its own best move is taken back out of the
          // minimum. Example: 2x + 3y - 4z <= 1 with x in [0, 10], y and z binary and a clique on
          // x and z: lc = -4 - 1 = -5 and pmin = -4, so R = 5 - 4 = 1.
          const double R = phase == 1 ? -lc + pmin[g] : uc - pmax[g];
          const double A = R + 100 * ft;
          for (int32_t q = pstart[g]; q < pstart[g + 1]; ++q) {
            const int32_t x = plits[q];
            const int32_t j = litcol(x);
            const double b = X * pcoefs[q];
            if (std::fabs(b) < 1e-6) continue;
            const double l = w->lb[j];
            const double u = w->ub[j];
            const bool cont = w->coltype[j] == 'C';
            // With trueflag 0 several members may be partly off their resting bounds at once, so
            // one member's move does not hold the others still. Only integer columns of width at
            // most 1, which move fully or not at all, can be used then.
            if (ptrue[g] == 0 && (cont || u - l > 1.5)) continue;
            if ((w->colflags[j] & PRE_FSEMI) != 0) continue;
            if (x >= 0) {
              if (b > 0) {
                // In the example above x leaves 0 only while z stays at 0, so 2x <= 1 and x <=
                // 0.5, rounded down to 0 for an integer x. The plain slack of 5 would give only
                // 2.5.
                double v = l + A / b;
                if (!cont) v = std::floor(v + ift);
                v = std::max(v, l);
                if (v < u - 1e-6) pend.sethi(j, v);
              } else {
                const double lp = l > -inf ? l : 0.0;
                // A member with b < 0 helps the row by at most its full move. If even that leaves
                // the row violated, another member has to be the active one, so this column stays
                // at its resting bound.
                if (A < b * (u - lp)) pend.sethi(j, l);
              }
            } else {
              if (b < 0) {
                double v = u + A / b;
                if (!cont) v = std::ceil(v - ift);
                v = std::min(v, u);
                if (v > l + 1e-6) pend.setlo(j, v);
              } else {
                const double up = u < inf ? u : 0.0;
                if (A < b * (l - up)) pend.setlo(j, u);
              }
            }
          }
        }
        const double S = phase == 1 ? -lc : uc;
        // Columns outside the parts see the whole slack S. They are compared with a pending bound
        // where there is one, so a tighter bound from an earlier row is not loosened here.
        for (int32_t q = pstart[h]; q < total; ++q) {
          const int32_t j = plits[q];
          const double b = X * pcoefs[q];
          if ((w->colflags[j] & PRE_FSEMI) != 0) continue;
          if (b > 1e-6) {
            const double v = w->lb[j] + S / b;
            const double cur = (pend.mark[j] & 2) != 0 ? pend.hi[j] : w->ub[j];
            if (v < cur - 100 * ft) pend.sethi(j, v);
          } else if (b < -1e-6) {
            const double v = w->ub[j] + S / b;
            const double cur = (pend.mark[j] & 1) != 0 ? pend.lo[j] : w->lb[j];
            if (v > cur + 100 * ft) pend.setlo(j, v);
          }
        }
      }

      // Coefficient strengthening of a '<' row.
      if (eq || !finmax || maxok == 0 || pend.list.size() != before) continue;
      double rhs = rhs0;
      int32_t nchg = 0;
      for (int32_t g = 0; g < h; ++g) {
        // D is the excess over the right-hand side when no literal of g is active. Each rewrite
        // below moves rhs along with the part's resting value and its largest move, so uc stays
        // right for the next part.
        const double D = uc - pmax[g];
        if (!(D + pmin[g] < -100 * ft) || !(std::fabs(D) < 1e8)) continue;
        bool unit = true;
        // The rewrite relies on each literal being either off or moved by exactly 1.
        for (int32_t q = pstart[g]; q < pstart[g + 1] && unit; ++q) {
          const int32_t j = litcol(plits[q]);
          unit = w->coltype[j] != 'C' && w->ub[j] - w->lb[j] == 1.0;
        }
        if (!unit) continue;
        // Example: 5x + 4y + 2z <= 6 over binaries with a clique on x and y: uc = 7 - 6 = 1, D = 1
        // - 5 = -4, d = 4 and T = 0. The part becomes x + 0y and rhs 2, which admits the same
        // points.
        const double d = -D > 100 * ft ? -D : 0.0;
        rhs -= d;
        const double T = D + d;
        for (int32_t q = pstart[g]; q < pstart[g + 1]; ++q) {
          const int32_t x = plits[q];
          const int32_t j = litcol(x);
          double &a = pcoefs[q];
          if (x >= 0) {
            if (a > 0) {
              if (d > 0) {
                a -= d;
                rhs -= d * w->lb[j];
                ++nchg;
              }
            } else if (std::fabs(a) - T > 100 * ft && (w->lb[j] == 0.0 || a > -1e8)) {
              rhs += w->lb[j] * (std::fabs(a) - T);
              a = -T;
              ++nchg;
            }
          } else {
            if (a <= 0) {
              if (d > 0) {
                a += d;
                rhs += d * w->ub[j];
                ++nchg;
              }
            } else if (std::fabs(a) - T > 100 * ft && (w->ub[j] == 0.0 || std::fabs(a) < 1e8)) {
              rhs += w->ub[j] * (T - std::fabs(a));
              a = T;
              ++nchg;
            }
          }
        }
      }
      for (int32_t q = pstart[h]; q < total; ++q) {
        const int32_t j = plits[q];
        if (w->coltype[j] == 'C' || w->lb[j] != 0.0) continue;
        double &a = pcoefs[q];
        // At zero this binary leaves the row slack by a - uc, which can be taken off both a and
        // rhs. In the example z has 2 > 1, so the row ends as x + z <= 1.
        if (a > uc + 100 * ft && w->ub[j] == 1.0) {
          rhs += uc - a;
          a = uc;
          ++nchg;
        } else if (-a > uc + 100 * ft) {
          // The maximum has this column at 0, and one step up already makes the row slack.
          // Shrinking the coefficient to -uc keeps it just satisfied there, and rhs stays because
          // the lower bound is 0.
          a = -uc;
          ++nchg;
        }
      }
      if (nchg == 0) continue;
      w->ncoefmod += nchg;
      w->rhs[i] = rhs;
      changed.push_back(i);
      premarkrow(w->chgq, i);
      // plits is ordered by part, not by row entry, so the new values go through the dense array
      // and are read back, and zeroed, along the row.
      for (int32_t q = 0; q < total; ++q) dense[litcol(plits[q])] = pcoefs[q];
      visited = 0;
      for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        ++visited;
        if (e->col < 0) continue;
        const int32_t j = e->col;
        const double v = dense[j];
        dense[j] = 0.0;
        // A coefficient that shrank to nothing, like that of y in the example, is removed as an
        // entry, and both counts go down with it.
        if (std::fabs(v) > zero) {
          if (std::fabs(v - e->coef) > 1e-10) premarkcol(w->chgq, j);
          e->coef = v;
        } else {
          e->col = -1;
          --w->colcnt[j];
          --w->rowcnt[i];
          premarkcol(w->chgq, j);
        }
      }
      prework(w, 4.0 * static_cast<double>(visited));
    }

    // Apply the pending bounds.
    for (int32_t i : changed) {
      premarkrow(w->chgq, i);
      // From here counts marks rows already in changed, so each row has its activities recomputed
      // once even if several of its columns moved.
      counts[i] = 1;
    }
    for (int32_t j : pend.list) {
      premarkcol(w->chgq, j);
      int64_t visited = 0;
      for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
        ++visited;
        if (e->col < 0 || counts[e->row] != 0) continue;
        counts[e->row] = 1;
        changed.push_back(e->row);
      }
      prework(w, 3.0 * static_cast<double>(visited));
      const bool cont = w->coltype[j] == 'C';
      if ((pend.mark[j] & 1) != 0) {
        // Subtracting the tolerance before rounding up keeps a value such as 2.0000000001 from
        // becoming 3. The upper bound is treated the other way round.
        w->lb[j] = cont ? pend.lo[j] : std::ceil(pend.lo[j] - ift);
      }
      if ((pend.mark[j] & 2) != 0) {
        w->ub[j] = cont ? pend.hi[j] : std::floor(pend.hi[j] + ift);
      }
      pend.mark[j] = 0;
      // Bounds that meet or cross go to prefixcolnarrow. If it fails, the remaining pending bounds
      // are dropped, but the rows collected so far still need new activities because bounds of
      // their columns have already changed.
      if (w->lb[j] > w->ub[j] - 1e-10) {
        rc = prefixcolnarrow(env, w, j, ft);
        if (rc != 0) {
          pend.drop();
          for (int32_t r : changed) counts[r] = 0;
          prerowact(w, env, static_cast<int32_t>(changed.size()), changed.data());
          return rc;
        }
      }
    }
    // Counts columns, so one with both bounds tightened adds 1.
    w->nbndtight += static_cast<int32_t>(pend.list.size());
    pend.list.clear();
    for (int32_t r : changed) counts[r] = 0;
    if (!changed.empty()) {
      prerowact(w, env, static_cast<int32_t>(changed.size()), changed.data());
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
