// Pseudocost tables: per column (and per row slack) and direction the observed objective gains
// per unit of bound change, a strong-branch cache per column, change tracking for worker copies
// and the merge of what a worker recorded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// A cached strong-branch result stays valid for this many further node-LP iterations and while
// the column's LP value moves by at most this much.
constexpr double CACHEITERS = 100.0;
constexpr double CACHEMOVE = 0.01;

// A count of 0 still asks for one element, so callers can read a null result as out of memory.
template <typename T>
T *alloczero(ZLVenv *env, int32_t count) {
  return static_cast<T *>(envcalloc(env, static_cast<size_t>(std::max(count, 1)), sizeof(T)));
}

// While tracking is on, changed[0..nchanged) lists distinct indices and changedpos[j] is the place
// of j in that list, or -1. Each index enters once, so the list can't outgrow its t->n slots.
// Without tracking this does nothing.
void markchanged(brpctable *t, int32_t j) {
  if (t->changedpos == nullptr || t->changedpos[j] >= 0) return;
  t->changedpos[j] = t->nchanged;
  t->changed[t->nchanged++] = j;
}

// Empty table of the search's size (no inheritance).
int newtable(mipsearch *search, brpctable **tableP) {
  *tableP = nullptr;
  ZLVenv *env = mipenv(search);
  auto *t = static_cast<brpctable *>(envcalloc(env, 1, sizeof(brpctable)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  t->ncols = search->prob.n;
  // Indices below ncols are columns and the rest are row slacks. Inherited priors and the
  // strong-branch cache cover only the columns.
  t->n = search->prob.n + search->prob.m;
  t->reliab = 1;
  t->owner = search;
  if (t->n > 0) {
    bool ok = true;
    for (int d = 0; d < 2; ++d) {
      t->sum[d] = alloczero<double>(env, t->n);
      t->cnt[d] = alloczero<int32_t>(env, t->n);
      ok = ok && t->sum[d] != nullptr && t->cnt[d] != nullptr;
    }
    if (!ok) {
      // Frees whichever arrays were obtained and nulls only the local pointer; the caller's
      // pointer has been null since entry.
      brpcfree(env, &t);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  *tableP = t;
  return 0;
}

}  // namespace

// map[i] is the source index of column i. Reading stops at the first negative entry, so columns
// behind it start without a prior.
int brpcnew(mipsearch *search, const brpctable *source, const int32_t *map, brpctable **tableP) {
  int rc = newtable(search, tableP);
  if (rc != 0) return rc;
  brpctable *t = *tableP;
  mipsearch *main = search->main != nullptr ? search->main : search;
  if (source != nullptr && map != nullptr && main->pcnoinherit == 0) {
    // Inherited averages are priors: the counts stay 0.
    for (int32_t i = 0; i < t->ncols && map[i] >= 0; ++i) {
      const int32_t o = map[i];
      if (o >= source->n) continue;
      for (int d = 0; d < 2; ++d) {
        // A source sum of 6 over 3 observations becomes a prior of 2 with count 0. A source entry
        // that is itself only a prior, with count 0, is not passed on.
        if (source->cnt[d][o] != 0) t->sum[d][i] = source->sum[d][o] / source->cnt[d][o];
      }
    }
  }
  // The flag blocks inheritance for one table only: it is cleared here whether or not it was set.
  main->pcnoinherit = 0;
  return 0;
}

void brpcfree(ZLVenv *env, brpctable **tableP) {
  if (tableP == nullptr || *tableP == nullptr) return;
  brpctable *t = *tableP;
  for (int d = 0; d < 2; ++d) {
    envfree(env, t->sum[d]);
    envfree(env, t->cnt[d]);
    envfree(env, t->cachegain[d]);
  }
  envfree(env, t->cachegen);
  envfree(env, t->cacheiter);
  envfree(env, t->cachex);
  brpcfreetrack(env, t);
  envfree(env, t);
  *tableP = nullptr;
}

// Copies the statistics and the iteration limits, but neither the strong-branch cache nor the
// change list. If the sizes differ, only the common leading part is copied and further entries
// stay 0.
int brpcclone(mipsearch *search, const brpctable *source, brpctable **tableP) {
  int rc = newtable(search, tableP);
  if (rc != 0) return rc;
  brpctable *t = *tableP;
  t->reliab = source->reliab;
  t->sbiterlimit = source->sbiterlimit;
  t->sbiterset = source->sbiterset;
  t->sbiters = source->sbiters;
  // Replaces the owner set by newtable: the copy belongs to the source's owner, not to the search
  // passed in.
  t->owner = source->owner;
  t->copymark = 1;
  const int32_t n = std::min(t->n, source->n);
  for (int d = 0; d < 2 && n > 0; ++d) {
    std::memcpy(t->sum[d], source->sum[d], sizeof(double) * static_cast<size_t>(n));
    std::memcpy(t->cnt[d], source->cnt[d], sizeof(int32_t) * static_cast<size_t>(n));
  }
  return 0;
}

// Starts a new tracking period. The first call allocates the arrays; later calls reset only the
// listed entries, so they cost as much as the number of changes and not the table size.
int brpctrackchg(mipsearch *search, brpctable *t) {
  if (t->changed == nullptr) {
    ZLVenv *env = mipenv(search);
    t->changed = alloczero<int32_t>(env, t->n);
    t->changedpos = alloczero<int32_t>(env, t->n);
    if (t->changed == nullptr || t->changedpos == nullptr) {
      // Both arrays exist or neither does: markchanged tests changedpos alone before it writes to
      // changed.
      brpcfreetrack(env, t);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Position 0 is valid, so the zeroed array must be set to -1 before it can mean "not listed".
    for (int32_t k = 0; k < t->n; ++k) t->changedpos[k] = -1;
  } else {
    for (int32_t k = 0; k < t->nchanged; ++k) t->changedpos[t->changed[k]] = -1;
  }
  t->nchanged = 0;
  return 0;
}

void brpcfreetrack(ZLVenv *env, brpctable *t) {
  envfree(env, t->changed);
  envfree(env, t->changedpos);
  t->changed = nullptr;
  t->changedpos = nullptr;
  t->nchanged = 0;
}

// Copies final values, not differences, and only for the entries in src's change list. dst
// therefore matches src afterwards only if the two agreed when that list was last reset. The
// entries are not marked as changed in dst.
void brpccopyinto(brpctable *dst, const brpctable *src) {
  dst->sbiters = src->sbiters;
  dst->sbiterlimit = src->sbiterlimit;
  dst->sbiterset = src->sbiterset;
  for (int32_t k = 0; k < src->nchanged; ++k) {
    const int32_t j = src->changed[k];
    if (j >= dst->n) continue;
    for (int d = 0; d < 2; ++d) {
      dst->cnt[d][j] = src->cnt[d][j];
      dst->sum[d][j] = src->sum[d][j];
    }
  }
}

// m receives what w recorded since the snapshot p. With p at sum 10, count 4 and w at sum 16,
// count 6, m gains 6 and 2, whatever other workers have already added to it.
void brpcmergedelta(brpctable *m, const brpctable *p, const brpctable *w) {
  m->sbiters += w->sbiters - p->sbiters;
  // A root branched in the round set the limit in the copy of the worker that branched it.
  if (w->sbiterset != 0 && p->sbiterset == 0 && m->sbiterset == 0) {
    m->sbiterlimit = w->sbiterlimit;
    m->sbiterset = 1;
  }
  for (int32_t k = 0; k < w->nchanged; ++k) {
    const int32_t j = w->changed[k];
    if (j >= m->n || j >= p->n) continue;
    for (int d = 0; d < 2; ++d) {
      const int32_t add = w->cnt[d][j] - p->cnt[d][j];
      // Only new observations raise a count, so a sum that changed by decay alone is not carried
      // over.
      if (add <= 0) continue;
      // The snapshot's sum is taken off whatever its count: while its count is 0 it holds a
      // prior that the worker's sum already contains (and the main table holds it too).
      m->sum[d][j] += w->sum[d][j] - p->sum[d][j];
      m->cnt[d][j] += add;
      markchanged(m, j);
    }
  }
}

brpctable *brpcof(const mipsearch *s, int which) {
  brpctable *own = which == BRPC_OBJ ? s->pc : which == BRPC_RC ? s->pcrc : s->pcinf;
  if (mipinparallel(s) == 0) return own;
  const mipworker *w = mipturnworker(s);
  // The worker's copies serve only the search they were made for; any other search falls back to
  // its own table.
  if (w == nullptr || w->pcof != s || w->pc[which] == nullptr) return own;
  return w->pc[which];
}

void brpcsetreliab(brpctable *table, int32_t threshold) { table->reliab = threshold; }

void brpcsetsbiters(mipsearch *search, brpctable *t, int32_t a, int32_t b, int32_t c) {
  // Set before any return, since brpcmergedelta uses it to tell whether a worker's copy has chosen
  // a limit.
  t->sbiterset = 1;
  const int32_t given = mipenv(search)->par[P_ZELV_PAR_SBMAXITERS].i;
  if (given <= -2) {
    t->sbiterlimit = -1;
    return;
  }
  if (given >= 0) {
    t->sbiterlimit = std::max(given, 1);
    return;
  }
  mipsearch *main = search->main != nullptr ? search->main : search;
  if (main->restartsdone == 0) {
    t->sbiterlimit = 1;
    return;
  }
  const int32_t focus = mipenv(search)->par[P_MIPFocus].i;
  if (focus == 3 || main->nodes > 100000.0) {
    // Shrinking c both raises the ratio r and can move c into a lower class below: 900 becomes 90,
    // which gives -1 whatever r is.
    c /= 10;
  } else if (focus == 2 || main->nodes > 10000.0) {
    c /= 3;
  }
  const int64_t aa = search->parent != nullptr && main->restartsdone > 0 ? 3LL * a : a;
  // Computed in 64 bits because 3 * a may exceed 32 bits; the + 1 keeps c = 0 from dividing by
  // zero. With a = 1000 (not tripled), b = 2000 and c = 199, r is 1210 / 200 = 6, and the limit
  // becomes 6.
  const int64_t r = (aa + b / 10 + 10) / (static_cast<int64_t>(c) + 1);
  if (c > 1000) {
    t->sbiterlimit = 1;
  } else if (c <= 99) {
    t->sbiterlimit = -1;
  } else if (r <= 4 || (r <= 9 && c > 500)) {
    t->sbiterlimit = 1;
  } else if (r <= 30) {
    t->sbiterlimit = static_cast<int32_t>(r);
  } else {
    t->sbiterlimit = -1;
  }
}

// The sign of x picks the direction and its size the distance. For x = -0.5 and g = 2 the down
// side records 2 / 0.501, about 3.99. The 0.001 bounds the quotient for tiny steps, and a gain of
// zero or less counts as 1e-10.
void brpcupdate(brpctable *t, int32_t j, double x, double g) {
  if (x == 0.0 || j < 0 || j >= t->n || std::isnan(g)) return;
  const int d = x < 0 ? 0 : 1;
  const double dist = x > 0 ? x + 0.001 : 0.001 - x;
  const double u = std::max(g, 1e-10) / dist;
  if (t->cnt[d][j] != 0) {
    t->sum[d][j] += u;
  } else {
    // With a prior of 5, a first observation of 3 leaves the sum at 5, now with count 1; a prior
    // of 2 would be replaced by 3.
    t->sum[d][j] = std::max(t->sum[d][j], u);  // a prior above the first observation stays
  }
  t->cnt[d][j]++;
  markchanged(t, j);
}

void brpcdecay(mipnode *node, brpctable *t, const double *w, double sigma, double alpha) {
  if (w == nullptr) return;
  for (mipnode *a = node->parent; a != nullptr; a = a->parent) {
    // Halved before use: the parent's entry gets half of the alpha passed in, the grandparent's a
    // quarter.
    alpha *= 0.5;
    const int32_t k = a->brcol;
    if (k >= 0 && k < t->ncols) {
      const double signedw = a->brdir == '<' ? sigma * w[k] : -sigma * w[k];
      const int d = a->brdir == '<' ? 0 : 1;
      // With sigma 1, a '<' branch decays for a weight of about zero or more, a '>' branch for
      // about zero or less.
      if (signedw >= -1e-10) {
        // Only the sum shrinks, so the average falls while the count stays. With alpha 0.25 and
        // count 4 the factor is 1 - 0.25 / 5 = 0.95. The + 1 lets a prior with count 0 decay too.
        t->sum[d][k] *= 1.0 - alpha / (t->cnt[d][k] + 1.0);
        markchanged(t, k);
      }
    }
    // Tested after the update: starting from 0.5, the ninth ancestor is the last one decayed.
    if (a->parent == nullptr || alpha <= 0.001) break;
  }
}

void brpcdecaynode(mipnode *node) {
  mipnodedata *d = node->data;
  if (d == nullptr || node->parent == nullptr || d->brcol < 0 || d->status == NODE_EXPLODED ||
      !(d->parentlpval > -MIP_INF)) {
    return;
  }
  const nodelpinfo *lp = d->lp;
  if (lp == nullptr) return;
  brpctable *t = brpcof(d->search, BRPC_OBJ);
  // A node with a solved LP decays its ancestors' entries only if its value rose above the
  // parent's.
  if ((d->status == NODE_LEAF || d->status == NODE_BRANCH) && d->lpval > d->parentlpval + 1e-10 &&
      lp->x != nullptr && lp->rc != nullptr) {
    brpcdecay(node, t, lp->rc, 1.0, 0.5);
  } else if (d->status == NODE_INFEASIBLE || d->status == NODE_CUTOFF) {
    // An infeasible node decays by its infeasibility proof, signed by the proof's sense, and a
    // node whose LP was cut off by the LP's dual proof (nothing without one). Any other node
    // decays by the reduced costs its record holds, whatever ended it after its LP was solved
    // (a better incumbent, strong branching, probing, a re-solve that stopped early).
    if (lp->proof != nullptr && lp->proofbasic >= 0) {
      // The infeasibility proof passes twice the weight of the other cases.
      brpcdecay(node, t, lp->proof, lp->proofsense < 0 ? -1.0 : 1.0, 1.0);
    } else if (lp->status == ZLV_CUTOFF) {
      // The dual proof of the cut-off LP, kept by this solve.
      if (lp->proof != nullptr && lp->proofrows > 0) brpcdecay(node, t, lp->proof, 1.0, 0.5);
    } else if (lp->x != nullptr && lp->rc != nullptr) {
      brpcdecay(node, t, lp->rc, 1.0, 0.5);
    }
  }
}

int brpcsbcached(const mipworker *w, const brpctable *t, int32_t j, double v) {
  if (t->cachegen == nullptr || w == nullptr || j < 0 || j >= t->ncols) return 0;
  // Entries never stored hold -1, and a result stored under another lpgen no longer counts.
  if (t->cachegen[j] != w->lpgen) return 0;
  if (w->lpiters - t->cacheiter[j] > CACHEITERS) return 0;
  return std::fabs(v - t->cachex[j]) <= CACHEMOVE ? 1 : 0;
}

// a and b are the down step and its gain, c and e the up step and its gain. Sums and counts stay
// untouched: the result overrides them only while brpcsbcached accepts it.
int brpcsbstore(ZLVenv *env, const mipworker *w, brpctable *t, int32_t j, double v, double a,
                double b, double c, double e) {
  if (j < 0 || j >= t->ncols) return 0;
  if (t->cachegen == nullptr) {
    t->cachegen = alloczero<int32_t>(env, t->ncols);
    t->cacheiter = alloczero<double>(env, t->ncols);
    t->cachex = alloczero<double>(env, t->ncols);
    t->cachegain[0] = alloczero<double>(env, t->ncols);
    t->cachegain[1] = alloczero<double>(env, t->ncols);
    // All five arrays are kept or none, because cachegen alone shows whether the cache exists.
    if (t->cachegen == nullptr || t->cacheiter == nullptr || t->cachex == nullptr ||
        t->cachegain[0] == nullptr || t->cachegain[1] == nullptr) {
      envfree(env, t->cachegen);
      envfree(env, t->cacheiter);
      envfree(env, t->cachex);
      envfree(env, t->cachegain[0]);
      envfree(env, t->cachegain[1]);
      t->cachegen = nullptr;
      t->cacheiter = t->cachex = t->cachegain[0] = t->cachegain[1] = nullptr;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t k = 0; k < t->ncols; ++k) t->cachegen[k] = -1;
  }
  t->cachegen[j] = w != nullptr ? w->lpgen : -1;
  t->cacheiter[j] = w != nullptr ? w->lpiters : 0.0;
  t->cachex[j] = v;
  // Same unit as in brpcupdate: a gain of 2 over a step of 0.5 is stored as about 3.99.
  t->cachegain[0][j] = std::max(b, 1e-10) / (std::fabs(a) + 0.001);
  t->cachegain[1][j] = std::max(e, 1e-10) / (std::fabs(c) + 0.001);
  return 0;
}

// Inherited priors don't count here, as their counts are 0.
int brpchasboth(const brpctable *t, int32_t j) {
  return t->cnt[0][j] > 0 && t->cnt[1][j] > 0 ? 1 : 0;
}

int brpcunreliable(const mipworker *w, const mipnode *node, const brpctable *t, int32_t j) {
  const mipnodedata *d = node != nullptr ? node->data : nullptr;
  // At the root one observation in each direction is enough, whatever the threshold.
  if (d != nullptr && d->isroot != 0 && brpchasboth(t, j) != 0) return 0;
  if (d != nullptr && d->lp != nullptr && d->lp->x != nullptr && w != nullptr &&
      brpcsbcached(w, t, j, d->lp->x[j]) != 0) {
    return 0;
  }
  return t->cnt[0][j] < t->reliab || t->cnt[1][j] < t->reliab ? 1 : 0;
}

double brpcunitgain(const mipworker *w, const brpctable *t, const brpctable *second, int32_t j,
                    int dir, double v) {
  if (brpcsbcached(w, t, j, v) != 0) return t->cachegain[dir][j];
  // Pools sums and counts instead of averaging averages: 6 over 2 and 18 over 1 give 24 / 3 = 8.
  if (second != nullptr && t->cnt[dir][j] + second->cnt[dir][j] > 0) {
    return (second->sum[dir][j] + t->sum[dir][j]) / (t->cnt[dir][j] + second->cnt[dir][j]);
  }
  if (t->cnt[dir][j] >= 1) return t->sum[dir][j] / t->cnt[dir][j];
  // Without an observation the gain is 0, even if the sum holds a prior.
  return 0.0;
}

void brpcscore(const mipworker *w, const brpctable *t, const brpctable *second, int32_t j,
               double *down, double *up, double v) {
  const double p = brpcunitgain(w, t, second, j, 0, v);
  const double q = brpcunitgain(w, t, second, j, 1, v);
  // For v = 2.3 with unit gains 4 down and 1 up, the estimates are 4 * 0.3 = 1.2 and 1 * 0.7 =
  // 0.7. The 1e-6 floor below keeps a column without observations from scoring exactly 0 at a
  // fractional v.
  const double f = v - std::floor(v);
  *down = std::max(p, 1e-6) * f;
  *up = std::max(q, 1e-6) * (1.0 - f);
}

}  // namespace zelvon
