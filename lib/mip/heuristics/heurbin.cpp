// Binary assignment heuristic.
#include "mip/heuristics/heurbin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "runtime/idxset.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Thresholds of the propagation: a row is infeasible beyond the first, its bounds coincide within
// the second.
constexpr double BP_CONFLICT = 1e-4;
// Between the two tolerances lies a band: a fixed row with an excess of 5e-5 still counts as open
// for the search, yet binpropset raises no conflict for it.
constexpr double BP_CLOSED = 1e-5;

// Empties the row queue.
void drainqueue(binprop *bp) {
  while (idxsetsize(bp->queue) > 0) idxsetpop(bp->queue);
}

// Frees every column assigned since the top level's start (or since position from) and removes
// its contributions.
void unassignto(binprop *bp, int32_t from) {
  const mipprob &p = *bp->prob;
  // The branches mirror binpropset exactly: a column at 1 with a = 3 had raised lo by 3, one at 0
  // with a = 3 had lowered hi by 3, and each change is taken back. A change to the update there
  // needs the same change here, or the bounds drift after every backtrack.
  while (bp->nfixed > from) {
    const int32_t j = bp->trail[--bp->nfixed];
    const int32_t v = bp->values[j];
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      const int32_t i = p.cind[q];
      const double a = p.cval[q];
      if (v == 1) {
        if (a > 0.0) {
          bp->lo[i] -= a;
        } else {
          bp->hi[i] -= a;
        }
      } else {
        if (a > 0.0) {
          bp->hi[i] += a;
        } else {
          bp->lo[i] += a;
        }
      }
    }
    workcharge(bp->work, 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
    bp->values[j] = -1;
  }
}

// Submits the assignment x under the heuristic's identifier; *objout (may be NULL) is lowered to
// its objective when the point was taken or lowered the cutoff the worker looks below.
int submitpoint(mipsearch *s, mipnode *node, mipworker *worker, const double *x, double *objout,
                workctr *work) {
  const double obj = mipprobobj(s->prob, x);
  // The cutoff is read before submitting, since the second test below detects success by its fall.
  const double before = nodeworkercutoff(worker, s);
  int improved = 0;
  const int rc = solsubmitnode(s, node, x, SOL_HEURISTIC | (HEUR_BIN << 8), &improved, work);
  if (rc != 0) return rc;
  if (objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < before)) {
    *objout = std::min(*objout, obj);
  }
  return 0;
}

// Frees bp on every path out of the scope that holds it.
struct binpropholder {
  ZLVenv *env;
  binprop bp{};
  // Set only after binpropinit succeeds, because a failed init has already freed the arrays
  // itself.
  bool live = false;
  ~binpropholder() {
    if (live) binpropfree(env, &bp);
  }
};

}  // namespace

// Columns fixed by the bounds count in nfixed but are not written to the trail. The first level
// starts at that count, so no undo reaches below it and these columns keep their values for the
// whole pass.
int binpropinit(binprop *bp, mipnode *node, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  *bp = binprop{};
  bp->prob = &p;
  bp->work = work;
  const size_t nn = static_cast<size_t>(n) + 1, mm = static_cast<size_t>(m) + 1;
  bp->values = static_cast<int32_t *>(envmalloc(env, nn * sizeof(int32_t)));
  bp->conflicts = static_cast<int32_t *>(envcalloc(env, mm, sizeof(int32_t)));
  bp->lo = static_cast<double *>(envcalloc(env, mm, sizeof(double)));
  bp->hi = static_cast<double *>(envcalloc(env, mm, sizeof(double)));
  bp->firstmag = static_cast<double *>(envcalloc(env, mm, sizeof(double)));
  bp->lastval = static_cast<int32_t *>(envmalloc(env, nn * sizeof(int32_t)));
  bp->levelstart = static_cast<int32_t *>(envcalloc(env, nn + 1, sizeof(int32_t)));
  bp->trail = static_cast<int32_t *>(envcalloc(env, nn, sizeof(int32_t)));
  bp->reasons = static_cast<int32_t *>(envmalloc(env, nn * sizeof(int32_t)));
  // Both sides of a row share one index range: with m = 3, entries 0 to 2 are the upper sides and
  // -1 to -3 the lower sides. The upper end is at least 1, so the range is not empty when there
  // are no rows.
  const int qrc = idxsetcreate(env, -m, std::max(m, 1), &bp->queue, work);
  // One check after all the allocations gives a single failure exit that releases whatever was
  // obtained.
  if (bp->values == nullptr || bp->conflicts == nullptr || bp->lo == nullptr || bp->hi == nullptr ||
      bp->firstmag == nullptr || bp->lastval == nullptr || bp->levelstart == nullptr ||
      bp->trail == nullptr || bp->reasons == nullptr || qrc != 0) {
    binpropfree(env, bp);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const mipnodedata *nd = node->data;
  const double *lb = nd->localbds != nullptr && nd->nlocal >= n ? nd->localbds : mipcurlb(s);
  const double *ub = nd->localbds != nullptr && nd->nlocal >= n ? nd->localub : mipcurub(s);
  for (int32_t j = 0; j < n; ++j) {
    bp->lastval[j] = -1;
    bp->reasons[j] = -1;
    // Comparing with 0.5 absorbs rounding in the bounds: a lower bound of 0.9999999 fixes the
    // column at 1, an upper bound of 1e-9 fixes it at 0.
    bp->values[j] = lb[j] > 0.5 ? 1 : ub[j] < 0.5 ? 0 : -1;
    if (bp->values[j] >= 0) ++bp->nfixed;
  }
  for (int32_t i = 0; i < m; ++i) {
    // Both bounds start at minus the right-hand side, so feasibility is a comparison with zero.
    // For 3x + 2y - z <= 4 with all columns free, lo = -4 - 1 = -5 and hi = -4 + 5 = 1; the row
    // can still be violated because hi is positive.
    double lo = -p.rhs[i], hi = -p.rhs[i];
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const double a = p.rval[q];
      const int32_t v = bp->values[p.rind[q]];
      if (v == 1) {
        lo += a;
        hi += a;
      } else if (v < 0) {
        (a < 0.0 ? lo : hi) += a;
      }
    }
    bp->lo[i] = lo;
    bp->hi[i] = hi;
    // This coefficient stands for the row's largest magnitude in the queue tests, which holds only
    // if row entries are stored by non-increasing magnitude. It stays the same when that column
    // gets fixed, so a row may be queued with nothing left to force.
    bp->firstmag[i] = p.rbeg[i + 1] > p.rbeg[i] ? std::fabs(p.rval[p.rbeg[i]]) : 0.0;
    // A low hi matters only for equalities; an inequality is satisfied by any activity below its
    // right-hand side.
    if (lo > BP_CLOSED || (p.sense[i] == '=' && hi < -BP_CLOSED)) bp->conflict = 1;
  }
  workcharge(work, 5.0 * static_cast<double>(p.nnz) + 3.0 * n + 7.0 * m);
  return 0;
}

void binpropfree(ZLVenv *env, binprop *bp) {
  envfree(env, bp->values);
  envfree(env, bp->conflicts);
  envfree(env, bp->lo);
  envfree(env, bp->hi);
  envfree(env, bp->firstmag);
  envfree(env, bp->lastval);
  envfree(env, bp->levelstart);
  envfree(env, bp->trail);
  envfree(env, bp->reasons);
  idxsetfree(env, &bp->queue);
  *bp = binprop{};
}

// Each inequality that can still be violated votes for the value that lowers its activity. The
// scan stops at the first equality or the first contradicting vote.
int32_t binpropdualval(binprop *bp, int32_t j) {
  const mipprob &p = *bp->prob;
  int32_t pref = -1;
  int32_t answer = -2;
  int64_t q = p.cbeg[j];
  for (; q < p.cbeg[j + 1]; ++q) {
    const int32_t i = p.cind[q];
    if (p.sense[i] == '=') {
      answer = -1;
      break;
    }
    // Even the largest activity satisfies this inequality, so it has no say in the value.
    if (bp->hi[i] < 1e-6) continue;
    const int32_t want = p.cval[q] > 0.0 ? 0 : 1;
    if (pref >= 0 && want != pref) {
      answer = -1;
      break;
    }
    pref = want;
  }
  // The extra 1 counts the entry at which the scan broke off.
  workcharge(bp->work, 7.0 * static_cast<double>(q - p.cbeg[j] + (q < p.cbeg[j + 1] ? 1 : 0)));
  if (answer == -1) return -1;
  if (pref >= 0) return pref;
  // With no vote at all, the objective decides: a cost of zero or less gives 1, a positive cost
  // gives 0.
  return p.obj[j] <= 0.0 ? 1 : 0;
}

// The column must be free on entry, since its contribution is changed from a range to a fixed
// amount. All rows are updated even after a conflict is found; stopping early would leave bounds
// that unassignto could not restore.
void binpropset(binprop *bp, int32_t j, int32_t v) {
  const mipprob &p = *bp->prob;
  int32_t last = -1;
  for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
    const int32_t i = p.cind[q];
    const double a = p.cval[q];
    const bool eq = p.sense[i] == '=';
    // A free column adds min(a, 0) to lo and max(a, 0) to hi. Value 1 with a = 3 or value 0 with a
    // = -3 therefore raises lo by 3 and leaves hi alone; the two other pairings lower hi instead.
    if ((v == 1) == (a > 0.0)) {
      // The least activity rises.
      bp->lo[i] += v == 1 ? a : -a;
      if (bp->lo[i] > BP_CONFLICT) {
        last = i;
      } else if (bp->lo[i] + bp->firstmag[i] > BP_CONFLICT) {
        idxsetadd(bp->queue, i);
      }
    } else {
      // The largest activity falls; only an equality can fall short.
      bp->hi[i] += v == 1 ? a : -a;
      if (!eq) continue;
      if (bp->hi[i] < -BP_CONFLICT) {
        last = i;
      } else if (bp->hi[i] - bp->firstmag[i] < -BP_CONFLICT) {
        idxsetadd(bp->queue, -(i + 1));
      }
    }
  }
  workcharge(bp->work, 5.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
  bp->values[j] = v;
  bp->trail[bp->nfixed++] = j;
  if (last >= 0) {
    bp->conflict = 1;
    // When several rows conflict, only the last one found is counted. Undo does not lower these
    // counts, so the row score in heurbinsearch keeps learning from abandoned branches.
    bp->conflicts[last] += 1;
  }
}

void binproprow(binprop *bp, int32_t i, int32_t s) {
  const mipprob &p = *bp->prob;
  // With the bounds together, no free column of weight is left in the row.
  if (bp->hi[i] - bp->lo[i] < BP_CLOSED) return;
  // The slack is how far the side's bound may still move. It can be computed once because the
  // values forced below move only the other bound of this row.
  const double slack = s > 0 ? -bp->lo[i] + BP_CONFLICT : bp->hi[i] + BP_CONFLICT;
  int64_t scanned = 0;
  for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
    ++scanned;
    const int32_t k = p.rind[q];
    if (bp->values[k] >= 0) continue;
    const double a = p.rval[q];
    // The remaining entries are no larger if the row is ordered by magnitude, so the scan can end
    // here.
    if (std::fabs(a) <= slack) break;
    // The forced value is the one that leaves the tight bound unmoved. With s = 1 and lo = -2 the
    // slack is 2.0001, so a free column with a = 3 must be 0 and one with a = -3 must be 1.
    binpropset(bp, k, a * s > 0.0 ? 0 : 1);
    if (bp->conflict != 0 && bp->ignore == 0) break;
  }
  workcharge(bp->work, 4.0 * static_cast<double>(scanned));
}

void binpropfix(binprop *bp, int32_t j, int32_t v, int32_t r, workctr *work) {
  bp->work = work;
  const int32_t d = binpropdualval(bp, j);
  // A column with a dominated value opens no level, except at level 0, where one is opened
  // regardless so that there is a decision to undo.
  if (d == -1 || bp->level == 0) {
    bp->levelstart[bp->level] = bp->nfixed;
    bp->reasons[bp->level] = r;
    // The decision goes on the trail before anything it forces, so trail[levelstart[level]] is the
    // decision itself. The backtracking in heurbinsearch relies on this.
    binpropset(bp, j, v);
    if (bp->conflict == 0 || bp->ignore != 0) {
      // Forced columns may queue further rows, so this runs until nothing more follows or a
      // conflict stops it.
      while (idxsetsize(bp->queue) > 0) {
        const int32_t e = idxsetpop(bp->queue);
        if (e >= 0) {
          binproprow(bp, e, 1);
        } else {
          binproprow(bp, -e - 1, -1);
        }
        if (bp->conflict != 0 && bp->ignore == 0) break;
      }
    }
    bp->level += 1;
    bp->levelstart[bp->level] = bp->nfixed;
  } else {
    // The dominated value d replaces the requested v. It needs no propagation: it does not raise
    // lo in any row that could still be violated, and the rows binpropdualval skipped have hi
    // below the conflict tolerance. The column belongs to the open level and is freed with it.
    binpropset(bp, j, d);
    bp->levelstart[bp->level] = bp->nfixed;
  }
  // Entries left after a conflict or a dominated value describe this state only and must not reach
  // the next decision.
  drainqueue(bp);
}

// The conflict flag is left as it is; callers clear it before they assign again.
void binpropundo(binprop *bp) {
  if (bp->level <= 0) return;
  bp->level -= 1;
  unassignto(bp, bp->levelstart[bp->level]);
}

int heurbinsearch(mipnode *node, mipworker *worker, const int32_t *order, const int32_t *targets,
                  const double *lpx, double *x, double *objout, stopwatch *watch, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  binpropholder h{env};
  int rc = binpropinit(&h.bp, node, work);
  if (rc != 0) return rc;
  h.live = true;
  binprop *bp = &h.bp;
  bp->lpx = lpx;
  bp->order = order;
  bp->targets = targets;
  // With no free column there is nothing to search, and the point is not submitted here.
  if (bp->nfixed >= n) return 0;
  int32_t W = -1;
  auto isopen = [&](int32_t i) {
    // A row is open while some setting of its free columns could still violate it.
    return bp->hi[i] > BP_CLOSED || (p.sense[i] == '=' && bp->lo[i] < -BP_CLOSED);
  };
  while (bp->nfixed < n) {
    // The row to repair.
    if (W < 0 || !isopen(W)) {
      W = -1;
      double best = -1e100;
      for (int32_t i = 0; i < m; ++i) {
        if (!isopen(i)) continue;
        const double f = bp->firstmag[i] > 0.0 ? bp->firstmag[i] : 1.0;
        const double hi = bp->hi[i], lo = bp->lo[i];
        // k estimates how many columns of the first coefficient's size must be set to close the
        // nearer side. With hi = 7 and f = 3, k = e = 2; after one conflict an inequality scores 1
        // - 10 - 2 = -11, an equality 10 - 10 - 2 + 10 = 8. Ties go to the lower row index.
        double k = hi > BP_CLOSED ? std::min(std::floor(hi / f), static_cast<double>(m)) : m;
        if (p.sense[i] == '=' && lo < -BP_CLOSED) k = std::min(k, std::floor(-lo / f));
        const double e = std::floor(hi / f);
        const double c = bp->conflicts[i];
        const double score = p.sense[i] == '=' ? 10.0 * c - 5.0 * k - e + 10.0 : c - 5.0 * k - e;
        if (score > best) {
          best = score;
          W = i;
        }
      }
      workcharge(work, 5.0 * m);
    }
    // The column to set, and its value.
    int32_t col = -1, val = -1;
    if (W >= 0) {
      const double hi = bp->hi[W], lo = bp->lo[W];
      const bool eq = p.sense[W] == '=';
      const bool upopen = hi > BP_CLOSED, loopen = eq && lo < -BP_CLOSED;
      const int64_t len = p.rbeg[W + 1] - p.rbeg[W];
      // The value with which column (coefficient a) closes a side of W, -1 when it closes none.
      auto closing = [&](double a, bool upper) {
        // With hi = 2, a column with a = 3 closes the upper side at 0 and one with a = -3 closes
        // it at 1; a column with |a| = 1 cannot do it alone.
        if (upper) return upopen && hi - std::fabs(a) < BP_CLOSED ? (a > 0.0 ? 0 : 1) : -1;
        return loopen && lo + std::fabs(a) > -BP_CLOSED ? (a > 0.0 ? 1 : 0) : -1;
      };
      auto defaultval = [&](double a) {
        // Works on the upper side for inequalities and when that side is nearer to closing,
        // otherwise raises lo towards zero.
        if (hi < -lo || !eq) return a <= 0.0 ? 1 : 0;
        return a > 0.0 ? 1 : 0;
      };
      // A closing value equal to the target, else the closing column the LP point supports most.
      double bestweight = -1.0;
      int32_t wcol = -1, wval = -1;
      for (int64_t q = p.rbeg[W]; q < p.rbeg[W + 1] && col < 0; ++q) {
        const int32_t k = p.rind[q];
        if (bp->values[k] >= 0) continue;
        for (int side = 0; side < 2 && col < 0; ++side) {
          const int32_t v = closing(p.rval[q], side == 0);
          if (v < 0) continue;
          if (v == targets[k]) {
            col = k;
            val = v;
          } else {
            // The weight is the LP point's support for v: a value of 0.8 gives 0.8 for 1 and 0.2
            // for 0. Without an LP point it is 0, which fails the threshold below and leaves the
            // choice to the next scan.
            const double weight = lpx == nullptr ? 0.0 : v == 1 ? lpx[k] : 1.0 - lpx[k];
            if (weight > bestweight) {
              bestweight = weight;
              wcol = k;
              wval = v;
            }
          }
        }
      }
      workcharge(work, 5.0 * static_cast<double>(len));
      if (col < 0 && wcol >= 0 && bestweight > 1e-4) {
        col = wcol;
        val = wval;
      }
      if (col < 0) {
        // No closing value matched a target or had LP support, so the first free column that
        // closes a side is taken.
        for (int64_t q = p.rbeg[W]; q < p.rbeg[W + 1] && col < 0; ++q) {
          const int32_t k = p.rind[q];
          if (bp->values[k] >= 0) continue;
          int32_t v = closing(p.rval[q], true);
          if (v < 0) v = closing(p.rval[q], false);
          if (v >= 0) {
            col = k;
            val = v;
          }
        }
        workcharge(work, 5.0 * static_cast<double>(len));
      }
      if (col < 0) {
        // No single column closes the row; prefer one whose default value agrees with its target.
        for (int64_t q = p.rbeg[W]; q < p.rbeg[W + 1] && col < 0; ++q) {
          const int32_t k = p.rind[q];
          if (bp->values[k] < 0 && defaultval(p.rval[q]) == targets[k]) {
            col = k;
            val = targets[k];
          }
        }
        workcharge(work, 5.0 * static_cast<double>(len));
      }
      if (col < 0) {
        for (int64_t q = p.rbeg[W]; q < p.rbeg[W + 1] && col < 0; ++q) {
          const int32_t k = p.rind[q];
          if (bp->values[k] < 0) {
            col = k;
            val = defaultval(p.rval[q]);
          }
        }
        workcharge(work, 5.0 * static_cast<double>(len));
      }
    }
    if (col < 0) {
      // Either no row is open or W has no free column, so the decision follows the caller's order
      // and carries no reason row.
      W = -1;
      int32_t scanned = 0;
      for (int32_t t = 0; t < n && col < 0; ++t) {
        ++scanned;
        if (bp->values[order[t]] < 0) {
          col = order[t];
          val = targets[col];
        }
      }
      workcharge(work, 2.0 * scanned);
      if (col < 0) break;
    }
    // Records the first value tried, by which backtracking tells a fresh decision from one already
    // flipped.
    bp->lastval[col] = val;
    binpropfix(bp, col, val, W, work);
    // Leaving on a limit does not mark the node, since the search is incomplete.
    if (swlimitreached(watch, &work->work) != 0 || limitcheck(env, work) != 0) return 0;
    // A conflict: back to the latest decision still on its first value, which takes the other.
    while (bp->conflict != 0) {
      int32_t back = -1, reason = -1;
      while (bp->level > 0) {
        const int32_t top = bp->level - 1;
        const int32_t j = bp->trail[bp->levelstart[top]];
        // Must be read before binpropundo, which resets the value to -1.
        const int32_t v = bp->values[j];
        reason = bp->reasons[top];
        binpropundo(bp);
        // A decision already on its second value is exhausted, so the loop goes on to the level
        // below.
        if (v == bp->lastval[j]) {
          back = j;
          break;
        }
      }
      if (back < 0) {
        nodesetstatus(node, NODE_INFEASIBLE);
        return 0;
      }
      // Cleared first, because binpropfix propagates only while no conflict is set.
      bp->conflict = 0;
      binpropfix(bp, back, 1 - bp->lastval[back], reason, work);
    }
  }
  if (bp->nfixed < n) return 0;
  for (int32_t j = 0; j < n; ++j) x[j] = bp->values[j];
  workcharge(work, 2.0 * n);
  return submitpoint(s, node, worker, x, objout, work);
}

int heurbin(mipnode *node, mipworker *worker, int32_t mode, double *objout, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  if (n <= 0 || p.nnz > 1999999999) return 0;
  for (int32_t j = 0; j < n; ++j) {
    if (p.vtype[j] != 'B') return 0;
  }
  if (mode == 1 && m < 2 * n) return 0;
  // Mode 1 draws from the model's own generator, which then advances across calls; it is written
  // only while no other thread works for the search.
  uint64_t local = s->model->randstate;
  uint64_t *rng = mode == 1 && mipinparallel(s) == 0 ? &s->model->randstate : &local;
  const nodelpinfo *info = node->data->lp;
  const double *lpx = info != nullptr ? info->x : nullptr;
  const double nnz = static_cast<double>(p.nnz);
  // For 5000 nonzeros the budget is 5,100,000 with an LP point and 510,000 without. The one watch
  // covers both the pass and the search.
  const double budget = mode == 3        ? 1e100
                        : lpx != nullptr ? nnz * 1000.0 + 100000.0
                                         : nnz * 100.0 + 10000.0;
  stopwatch watch;
  swstart(&watch, &work->work, 0);
  swsetlimit(&watch, budget < 1e100 ? budget : 0.0);
  std::vector<int32_t> targets(static_cast<size_t>(n)), order(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    // Randomized rounding: an LP value of 0.8 becomes 1 against a draw of 0.35 and 0 against a
    // draw of 0.9.
    targets[j] = lpx != nullptr ? (lpx[j] > rngdbl(rng) ? 1 : 0) : rngint(rng) % 2;
  }
  for (int32_t j = 0; j < n; ++j) order[j] = j;
  // Swaps keep this a permutation, which the search needs to find every free column by scanning
  // it.
  for (int32_t j = 0; j < n; ++j) std::swap(order[j], order[rngint(rng) % n]);
  std::vector<double> x(static_cast<size_t>(n));
  {
    // The inner scope frees the pass's arrays before heurbinsearch allocates its own.
    binpropholder h{env};
    int rc = binpropinit(&h.bp, node, work);
    if (rc != 0) return rc;
    h.live = true;
    binprop *bp = &h.bp;
    bp->lpx = lpx;
    bp->order = order.data();
    bp->targets = targets.data();
    // One randomized pass.
    for (int32_t t = 0; t < n; ++t) {
      const int32_t c = order[t];
      if (bp->values[c] >= 0) continue;
      const int32_t d = binpropdualval(bp, c);
      if (d >= 0) {
        binpropfix(bp, c, d, -1, work);
        continue;
      }
      binpropfix(bp, c, targets[c], -1, work);
      if (limitcheck(env, work) != 0) break;
      if (bp->conflict != 0 && bp->ignore == 0) {
        binpropundo(bp);
        bp->conflict = 0;
        binpropfix(bp, c, 1 - targets[c], -1, work);
        if (bp->conflict != 0) {
          binpropundo(bp);
          // Both values failed, so the pass only completes a starting assignment from here on. The
          // conflict flag stays set, which keeps the result from being submitted.
          bp->ignore = 1;
          binpropfix(bp, c, targets[c], -1, work);
        }
      }
    }
    for (int32_t j = 0; j < n; ++j) x[j] = bp->values[j];
    if (bp->nfixed >= n && bp->conflict == 0) {
      rc = submitpoint(s, node, worker, x.data(), objout, work);
      if (rc != 0) return rc;
    }
  }
  if (swlimitreached(&watch, &work->work) != 0) return 0;
  // The search starts from the pass's values, the columns it settled most surely first.
  std::vector<double> keys(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    // A column left free by an early break holds -1 and so gets target 0.
    const bool one = x[j] >= 0.5;
    // The keys differ only in their random part, so sorting them draws a new random order.
    keys[j] = 1.0 + 0.1 * rngdbl(rng);
    targets[j] = one ? 1 : 0;
    order[j] = j;
  }
  sortdbldesci(n, keys.data(), order.data());
  // The targets already hold the pass's values, so x can be reused as the search's buffer.
  return heurbinsearch(node, worker, order.data(), targets.data(), lpx, x.data(), objout, &watch,
                       work);
}

int heurbinentry(heurargs &args) {
  return heurbin(args.node, args.worker, args.mode, args.objout, args.work);
}

}  // namespace zelvon
