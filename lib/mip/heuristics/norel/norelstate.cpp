// The no-relaxation heuristic's state and its point pools.
#include "mip/heuristics/norel/norelstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/heuristics/norel/heurpointviol.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Values within this of each other rank as equal; points this close are the same point.
constexpr double NOREL_EQUAL = 1e-10;
// Improvement a phase-2 submission or a phase-1 progress line needs.
constexpr double NOREL_GAIN = 1e-6;

int32_t lazyforcecount(const mipsearch *s) { return norellazyforce(s, nullptr, 0); }

}  // namespace

// Returns the full count even when room is smaller, so a call with a null list gives the size to
// allocate. Empty slots and kept cuts of other types are passed over, and a search without a cut
// pool has none.
int32_t norellazyforce(const mipsearch *s, const mipcut **list, int32_t room) {
  const cutpool *pool = s->pool;
  if (pool == nullptr) return 0;
  int32_t count = 0;
  for (int32_t k = 0; k < pool->keep.count; ++k) {
    const mipcut *c = pool->keep.cuts[k];
    if (c == nullptr || c->type != CUT_LAZY) continue;
    if (list != nullptr && count < room) list[count] = c;
    ++count;
  }
  return count;
}

// Lazy handling counts as on when the pool lists lazy constraints or when the parameter announces
// them. heurnorelp1 then keeps a single point per pool.
int norellazyon(const mipsearch *s) {
  if (s->pool != nullptr && s->pool->lazy.count > 0) return 1;
  return mipenv(s)->par[P_LazyConstraints].i != 0 ? 1 : 0;
}

// The fingerprint is a weighted sum of the rounded integer values; continuous values enter only
// with lazy constraints in force. Integer values 3 and 1 in columns 0 and 1 give 3/2 + 2/3.
// Different points can share a sum, so a match alone does not prove a duplicate.
double norelprint(const mipsearch *s, const double *x, int lazyforce, workctr *work) {
  const mipprob &p = s->prob;
  double h = 0.0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (mipisint(p, j)) {
      h += (j + 1.0) / (j + 2.0) * std::floor(x[j] + 0.5);
    } else if (lazyforce != 0 && std::fabs(x[j]) > NOREL_EQUAL) {
      h += x[j] / (j + 2.0);
    }
  }
  workcharge(work, 2.0 * p.n);
  return h;
}

int norelviolation(const mipsearch *s, const double *x, double *v) {
  const int32_t count = lazyforcecount(s);
  // The extra element keeps the array nonempty when no lazy constraint is in force; the measure
  // then gets a null list.
  std::vector<mipcut *> cuts(static_cast<size_t>(count) + 1);
  norellazyforce(s, const_cast<const mipcut **>(cuts.data()), count);
  cutlist list{};
  list.count = count;
  list.cap = count;
  list.cuts = cuts.data();
  return heurpointviol(s->model, count > 0 ? &list : nullptr, x, v);
}

// *result is 1 when solsubmit reports an improvement, -1 when it does not and the point violates a
// lazy constraint, and 0 otherwise. It stays 0 when an error is returned.
int norelsubmit(mipsearch *s, const double *x, int32_t id, int *result, workctr *work) {
  *result = 0;
  int improved = 0;
  const int rc = solsubmit(s, s->root, x, id, &improved, work);
  if (rc != 0) return rc;
  if (improved != 0) {
    *result = 1;
  } else if (s->pool != nullptr && s->pool->lazy.count > 0 && miplazyviolated(s, x) > 0) {
    *result = -1;
  }
  return 0;
}

void norelpoolsclear(ZLVenv *env, double (*values)[NOREL_POOLSIZE],
                     double *(*points)[NOREL_POOLSIZE], int32_t *counts) {
  for (int32_t p = 0; p < NOREL_POOLS; ++p) {
    for (int32_t k = 0; k < NOREL_POOLSIZE; ++k) {
      envfree(env, points[p][k]);
      points[p][k] = nullptr;
      // An empty slot reads as MIP_INF with a null point. heurnorelp1 compares with entry 0
      // without looking at the count, so an empty pool must look worse than any real value.
      values[p][k] = MIP_INF;
    }
    counts[p] = 0;
  }
}

int heurnorelnew(mipsearch *s, norelstate **out) {
  *out = nullptr;
  ZLVenv *env = mipenv(s);
  // The zeroed memory gives empty pools, no jobs and zero counters. The fields set to -1 below are
  // those for which 0 would be a valid pass.
  auto *st = static_cast<norelstate *>(envcalloc(env, 1, sizeof(norelstate)));
  if (st == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (mutexcreate(env, &st->mutex) != 0) {
    envfree(env, st);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const mipprob &p = s->prob;
  st->model = s->model;
  st->search = s;
  st->vtype = p.vtype;
  st->phase = 1;
  st->lastimprove = -1;
  st->passmode = 1;
  st->nodelimit = env->par[P_SubMIPNodes].i;
  st->allpass = -1;
  for (int32_t q = 0; q < NOREL_POOLS; ++q) {
    st->poolinsert[q] = -1;
    st->avgpass[q] = -1;
    for (int32_t k = 0; k < NOREL_POOLSIZE; ++k) st->poolval[q][k] = MIP_INF;
  }
  st->lastinc = MIP_INF;
  const int32_t A = p.nint < p.n ? 1 : 0;
  const int32_t B = static_cast<double>(p.n) < 10.0 * p.m ? 1 : 0;
  // A is 1 when the model has continuous columns. Strategies 1, 5 and 7 differ from 0, 4 and 6 by
  // leaving those out, so a pure integer model needs no second variant. B asks for fewer than ten
  // columns per row: 500 columns and 60 rows pass, as 500 < 600.
  const int32_t enabled[NOREL_STRATEGIES] = {1, A, B, 0, 1, A, 1, A};
  for (int32_t k = 0; k < NOREL_STRATEGIES; ++k) {
    st->fixfrac[k] = 0.9;
    st->enabled[k] = enabled[k];
  }
  *out = st;
  return 0;
}

void heurnorelfree(ZLVenv *env, norelstate **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  norelstate *st = *slot;
  *slot = nullptr;
  norelpoolsclear(env, st->poolval, st->poolx, st->poolcount);
  // Points still in the job table belong to it, so they go before the table does. The loop covers
  // the capacity, not just the jobs of the last pass.
  for (int32_t j = 0; st->jobs != nullptr && j < st->jobcap; ++j) envfree(env, st->jobs[j].x);
  envfree(env, st->jobs);
  envfree(env, st->tasks);
  if (st->mutex != nullptr) mutexfree(env, st->mutex);
  envfree(env, st);
}

int32_t heurnorelcount(const norelstate *state) { return state != nullptr ? state->pass : 0; }

// Offers point x to pool p: value, duplicate test, submission, then sorted insertion of a copy.
// *inserted is written only when the point goes in, so the caller must set it to 0 first. A
// duplicate or a point without room returns 0 as well.
int heurnorelp1(ZLVmodel *model, mipsearch *s, int32_t id, int32_t phase, int32_t pass, int32_t p,
                const double *x, double (*values)[NOREL_POOLSIZE], double (*prints)[NOREL_POOLSIZE],
                double *(*points)[NOREL_POOLSIZE], int32_t *counts, int32_t *inserts,
                int32_t *solcount, int32_t *inserted, int32_t loglevel, workctr *work) {
  ZLVenv *env = model->env;
  const mipprob &pr = s->prob;
  const int32_t n = pr.n;
  const double feastol = env->par[P_FeasibilityTol].d;
  const int32_t role = env->concrole;
  // 1. The value of the point.
  const int32_t forcebefore = lazyforcecount(s);
  // Pools are sorted by violation in phase 1 and by objective in phase 2. Values of the two kinds
  // must not mix, so heurnorelp2 empties the pools at the change.
  double v = 0.0;
  if (phase == 1) {
    const int rc = norelviolation(s, x, &v);
    if (rc != 0) return rc;
  } else {
    v = mipprobobj(pr, x);
  }
  // 2, 3. Fingerprint and duplicates.
  const double h = norelprint(s, x, forcebefore, work);
  for (int32_t k = 0; k < counts[p]; ++k) {
    workcharge(work, 3.0);
    if (prints[p][k] != h) continue;
    // With equal fingerprints, an equal value is enough to call the point a duplicate; the columns
    // are compared only when the values differ.
    if (std::fabs(v - values[p][k]) <= NOREL_EQUAL) return 0;
    const double *y = points[p][k];
    double dist = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      // Differences are rounded before they are summed, so 0.4 counts as 0 and 0.6 as 1.
      // Continuous columns count only when lazy constraints are in force, in line with the
      // fingerprint.
      if (forcebefore > 0 || mipisint(pr, j)) dist += std::floor(std::fabs(x[j] - y[j]) + 0.5);
    }
    workcharge(work, 2.0 * n);
    if (dist <= NOREL_EQUAL) return 0;
  }
  // 4. Submission.
  bool submit = false;
  if (phase == 1) {
    // The same point may be offered to several pools, so the message is tied to pool 0.
    if (loglevel >= 2 && p == 0 && v <= values[0][0] - NOREL_GAIN && role != 1) {
      if (forcebefore > 0) {
        logmsg(env, "Found phase-1 solution: relaxation %g (%d lazy constraints)\n", v,
               forcebefore);
      } else {
        logmsg(env, "Found phase-1 solution: relaxation %g\n", v);
      }
    }
    // In phase 1 a point within the tolerance is submitted whatever the pool holds; in phase 2 it
    // must beat the pool's best by 1e-6.
    submit = v <= feastol;
  } else {
    submit = v <= values[p][0] - NOREL_GAIN;
  }
  if (submit) {
    int result = 0;
    int rc = norelsubmit(s, x, id, &result, work);
    if (rc != 0) return rc;
    if (s->pool != nullptr && s->pool->lazy.count > 0 && result == -1) {
      int32_t moved = 0;
      rc = cutlazyscan(s, x, 0, &moved);
      if (rc != 0) return rc;
      if (moved > 0 && p == 0 && role != 1) {
        const int32_t now = lazyforcecount(s);
        if (phase == 1) {
          rc = norelviolation(s, x, &v);
          if (rc != 0) return rc;
          if (loglevel >= 2) {
            logmsg(env, "Found phase-1 solution: updated relaxation %g (%d lazy constraints)\n", v,
                   now);
          }
        } else if (loglevel >= 2) {
          logmsg(env, "Phase-2 candidate solution violated (%d lazy constraints)\n", now);
        }
      }
    }
    // A phase 2 point that violates lazy constraints is turned away while the pool has another
    // entry; an empty pool goes on to the insertion.
    if (norellazyon(s) != 0 && counts[p] > 0 && phase == 2 && result < 0) return 0;
    if (result == 1 && solcount != nullptr) ++*solcount;
  }
  // 5, 6. Capacity; new lazy constraints in force make every pooled value stale.
  const int32_t cap = norellazyon(s) != 0 ? 1 : NOREL_POOLSIZE;
  // The count from before the submission shows whether constraints were added. x is still read
  // after the clearing, so it must not point into the pools.
  if (lazyforcecount(s) > forcebefore) {
    norelpoolsclear(env, values, points, counts);
    workcharge(work, 9.0);
  }
  // 7. Insertion behind the entries of equal value.
  int32_t pos = 0;
  while (pos < counts[p] && values[p][pos] - NOREL_EQUAL <= v) ++pos;
  workcharge(work, pos);
  // All places within the capacity hold values that are as good or better.
  if (pos >= cap) return 0;
  // The copy is made before an entry is evicted, so a failed allocation leaves the pool as it was.
  auto *copy = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
  if (copy == nullptr && n > 0) return ZLV_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  workcharge(work, 0.5 * n);
  // A full pool loses its last and worst entry. Since pos lies below cap, the insertion point is
  // still valid afterwards.
  if (counts[p] >= cap) {
    envfree(env, points[p][counts[p] - 1]);
    points[p][counts[p] - 1] = nullptr;
    values[p][counts[p] - 1] = MIP_INF;
    --counts[p];
  }
  for (int32_t k = counts[p]; k > pos; --k) {
    values[p][k] = values[p][k - 1];
    prints[p][k] = prints[p][k - 1];
    points[p][k] = points[p][k - 1];
  }
  workcharge(work, 3.0 * (counts[p] - pos));
  values[p][pos] = v;
  prints[p][pos] = h;
  points[p][pos] = copy;
  ++counts[p];
  inserts[p] = pass;
  if (inserted != nullptr) *inserted = 1;
  return 0;
}

int heurnorelp2(ZLVenv *env, mipsearch *s, norelstate *st, int32_t id, double *scratch,
                int32_t *solcount, int32_t loglevel, workctr *work) {
  const int32_t n = s->prob.n;
  const bool any = st->poolcount[0] + st->poolcount[1] + st->poolcount[2] > 0;
  if (loglevel >= 2 && any && env->concrole != 1) logmsg(env, "Transition to phase 2\n");
  st->phase = 2;
  double *own = nullptr;
  const double *seed = nullptr;
  if (miphassol(s) != 0 && mipincumbentx(s) != nullptr) {
    // The incumbent is copied because the submissions below may replace it while the seed is still
    // in use. scratch must hold n doubles.
    if (n > 0) std::memcpy(scratch, mipincumbentx(s), sizeof(double) * static_cast<size_t>(n));
    seed = scratch;
  } else if (st->poolcount[0] > 0) {
    own = st->poolx[0][0];
    // Taking the point out of its slot keeps norelpoolsclear from freeing it. It is released at
    // the end, after the pools have made their own copies.
    st->poolx[0][0] = nullptr;
    seed = own;
  }
  norelpoolsclear(env, st->poolval, st->poolx, st->poolcount);
  int rc = 0;
  int32_t took = 0;
  // Without an incumbent or a phase 1 point there is no seed, and phase 2 begins with empty pools.
  for (int32_t p = 0; seed != nullptr && p < NOREL_POOLS && rc == 0; ++p) {
    int32_t inserted = 0;
    rc = heurnorelp1(st->model, s, id, 2, st->pass, p, seed, st->poolval, st->poolprint, st->poolx,
                     st->poolcount, st->poolinsert, solcount, &inserted, loglevel, work);
    took += inserted;
  }
  envfree(env, own);
  if (rc != 0) return rc;
  // When all pools took the seed, the strategies start afresh at the share 0.9 of a new state,
  // because their phase 1 wins were earned on violation and not on the objective. Otherwise the
  // old statistics stay.
  if (took == NOREL_POOLS) {
    for (int32_t k = 0; k < NOREL_STRATEGIES; ++k) {
      st->stratcount[k] = 0.0;
      st->stratwork[k] = 0.0;
      st->stratwins[k] = 0.0;
      st->fixfrac[k] = 0.9;
    }
    workcharge(work, 8.0);
  }
  return 0;
}

}  // namespace zelvon
