// Cut records and the cut pool.
#include "mip/cuts/cutpool.h"

#include "mip/jobs/mipjobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mippwlrc.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutsparsify.h"
#include "mip/cuts/cutstrengthen.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Coefficients of '<' cuts below this magnitude are moved into the right-hand side.
constexpr double SMALLCOEF = 1e-10;
// Longest cut that lifting is tried on.
constexpr int32_t MAXLIFTLEN = 100;

uint64_t hashcut(int32_t len, const int32_t *ind, const double *val, double rhs) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (int32_t k = 0; k < len; ++k) {
    mix(static_cast<uint64_t>(ind[k]));
    mix(static_cast<uint64_t>(static_cast<int64_t>(std::llround(val[k] * 1e6))));
  }
  mix(static_cast<uint64_t>(static_cast<int64_t>(std::llround(rhs * 1e6))));
  return h == 0 ? 1 : h;
}

// The common ratio r = c_j / a_j of the objective to the cut when the cut has an entry on
// every objective column and no other, and all the ratios agree and are negative; 0 otherwise.
// Then every point of the cut has objective c x = r (a x) >= r rhs.
double objratio(const mipprob &p, int32_t len, const int32_t *ind, const double *val) {
  if (p.nq > 0 || len == 0) return 0.0;
  int32_t objnz = 0;
  for (int32_t j = 0; j < p.n; ++j) objnz += p.obj[j] != 0.0 ? 1 : 0;
  if (objnz != len) return 0.0;
  double r = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    if (std::fabs(val[k]) <= 1e-10) return 0.0;
    const double q = p.obj[ind[k]] / val[k];
    if (q >= -1e-10) return 0.0;
    if (k > 0 && std::fabs(q - r) > 1e-10) return 0.0;
    r = q;
  }
  return r;
}

// Restarts of the main search after it explored nodes: the pool's limits double with the first.
int32_t treerestarts(const mipsearch *search) {
  const mipsearch *main = search->main;
  return main->treerestarts + main->restartsbehind;
}

// Sets the limits when the pool has none yet or the main search restarted after nodes since.

void refreshlimits(mipsearch *search, cutpool *pool) {
  const int32_t restarts = treerestarts(search);
  if (pool->limitrestarts == restarts) return;
  cutpoollimits(search, &pool->maxcuts, &pool->maxnnz);
  pool->limitrestarts = restarts;
}

// The strengthening a cut goes through before it is filed: coefficient tightening (when asked
// for), bounds from the row on the global domain, the redundancy test and removal of fixed
// entries, reduced-cost strengthening against the root gap, and integer scaling. An equality
// only loses its fixed entries. Without propagate the row is not propagated on the bounds.
int strengthen(mipsearch *search, int32_t *len, int32_t *ind, double *val, char sense, double *rhs,
               bool propagate, workctr *work) {
  ZLVenv *env = mipenv(search);
  const char *types = search->prob.vtype;
  int32_t changed = 0;
  if (sense == '<' && env->par[P_ZELV_PAR_MIPCOESTRENGTH].i != 0) {
    const int rc = cutcoeftighten(env, len, ind, val, rhs, mipcurlb(search), mipcurub(search),
                                  types, env->par[P_ZELV_PAR_PREPOWER].i, 2, &changed, work);
    if (rc != 0) return rc;
    if (*len == 0) return 0;
  }
  int32_t found = 0;
  int32_t ch = 0;
  int rc = 0;
  if (propagate) {
    rc = cutrowpropagate(search, nullptr, *len, ind, val, &ch, *rhs, 1.0, work);
    if (rc != 0) return rc;
    found += ch;
  }
  if (propagate && sense == '=') {
    rc = cutrowpropagate(search, nullptr, *len, ind, val, &ch, *rhs, -1.0, work);
    if (rc != 0) return rc;
    found += ch;
  }
  if (mipdominfeas(search) != 0) return 0;
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  if (sense == '<') {
    rc = cutcoeftighten(env, len, ind, val, rhs, lb, ub, types, 0, found > 0 ? -1 : -2, &changed,
                        work);
    if (rc != 0 || *len == 0) return rc;
    if (env->par[P_ZELV_PAR_RCFIX].i != 0) {
      rc = cutrcstrengthen(env, search, len, ind, val, rhs, &changed, work);
      if (rc != 0) return rc;
    }
    int32_t scaled = 0;
    cutintscale(*len, ind, val, rhs, types, &scaled);
  } else {
    int32_t q = 0;
    for (int32_t k = 0; k < *len; ++k) {
      const int32_t j = ind[k];
      if (ub[j] - lb[j] <= 1e-13) {
        *rhs -= lb[j] * val[k];
        continue;
      }
      ind[q] = j;
      val[q] = val[k];
      ++q;
    }
    if (work != nullptr) workadd(work, 4.0 * *len * work->rate);
    *len = q;
  }
  return 0;
}

// The record a cut filed by a worker of a round waits in: the pending record of the node the
// worker processes, else the worker's own; NULL outside a round, in the thread that flushes a
// record, in a thread that runs no worker and for a pool the worker does not sweep (a search
// of its own, which runs no round).
nodepending **roundrecord(mipsearch *search) {
  if (mipinparallel(search) == 0 || nodeflushactive() != 0) return nullptr;
  mipworker *w = mipturnworker(search);
  if (w == nullptr || w->sep.of != search->pool) return nullptr;
  mipnode *node = w->current;
  if (node != nullptr && node->data != nullptr) return &node->data->pend;
  return &w->pend;
}

// Files a cut of a worker of a round into its record (created on first use): the row as
// given, normalised, with its fields; a duplicate of a cut the record holds is dropped. The
// flush files it into the pool.
int roundfile(mipsearch *search, nodepending **pendP, int32_t len, const int32_t *ind,
              const double *val, char sense, int32_t type, double rhs, int32_t lazy, int *added,
              workctr *work, int32_t keep, int32_t exact, int32_t force, int32_t rank,
              int32_t primal) {
  ZLVenv *env = search->pool->env;
  if (*pendP == nullptr) {
    const int rc = nodependingnew(env, pendP);
    if (rc != 0) return rc;
  }
  nodepending *pend = *pendP;
  mipcut *cut = nullptr;
  int rc = cutnew(env, &cut, len, ind, val, sense == '=' ? '=' : '<', rhs, 1.0, type, rank,
                  lazy == 0 ? force : 0, lazy == 0 ? keep : 0, work);
  if (rc != 0) return rc;
  cut->lazy = lazy;
  cut->exact = exact;
  cut->waiting = 1;
  cut->primal = primal != 0 ? 1 : 0;
  // A repeat of a stored cut is dropped now; a forced one waits, so that the flush forces the
  // cut it repeats.
  if (lazy == 0 && cut->keep == 0 && exact == 0 && type != CUT_LAZYROW && cut->force == 0) {
    cutnormalize(cut, nullptr);
    if (cutlistholds(&search->pool->stored, cut, nullptr) != 0) {
      cutfree(env, &cut);
      return 0;
    }
  }
  int dup = 0;
  rc = cutlistappend(env, &pend->cuts, cut, lazy == 0 ? 1 : 0, &dup);
  if (rc != 0 || dup != 0) {
    cutfree(env, &cut);
    return rc;
  }
  cut->hash = hashcut(cut->nnz, cut->ind, cut->val, cut->rhs);
  *added = 1;
  return 0;
}

}  // namespace

int cutpoolnew(mipsearch *search) {
  ZLVenv *env = mipenv(search);
  auto *pool = static_cast<cutpool *>(envcalloc(env, 1, sizeof(cutpool)));
  if (pool == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  pool->env = env;
  pool->limitrestarts = -1;
  pool->ncols = search->prob.n;
  search->pool = pool;
  refreshlimits(search, pool);
  return 0;
}

void cutpoollimits(const mipsearch *search, int32_t *maxcuts, int64_t *maxnnz) {
  const parslot *par = mipenv(search)->par;
  const bool restarted = treerestarts(search) > 0;
  double f = par[P_ZELV_PAR_CUTGROWTH].d;
  double a = 0.0;
  if (f == 0.0) {
    f = restarted ? 8.0 : 4.0;
    a = restarted ? 1000.0 : 500.0;
  }
  double g = par[P_ZELV_PAR_CUTNZGROWTH].d;
  double b = 0.0;
  if (g == 0.0) {
    g = restarted ? 6.0 : 3.0;
    b = restarted ? 20000.0 : 5000.0;
  }
  const double c = f * static_cast<double>(search->prob.m) + a;
  const double z = g * static_cast<double>(search->prob.nnz) + b;
  *maxcuts = static_cast<int32_t>(std::min(c, 1e9));
  *maxnnz = static_cast<int64_t>(std::min(z, 1e18));
}

int cutpoolfull(const cutpool *pool) {
  return static_cast<int64_t>(pool->maxcuts) + 10000 < pool->stored.count / 4 ||
                 pool->maxnnz + 1000000 < pool->stored.nnz / 4
             ? 1
             : 0;
}

int cutpoolpurge(mipsearch *search, workctr *work) {
  cutpool *pool = search->pool;
  refreshlimits(search, pool);
  if (pool->stored.count <= 2 * static_cast<int64_t>(pool->maxcuts) &&
      pool->stored.nnz <= 2 * pool->maxnnz) {
    return 0;
  }
  std::vector<int32_t> order;
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    if (pool->stored.cuts[k]->listpos < 0) order.push_back(k);
  }
  auto score = [&](int32_t k) {
    const mipcut *c = pool->stored.cuts[k];
    return static_cast<double>(c->nnz) - 1e6 * static_cast<double>(c->hits);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t u, int32_t v) { return score(u) > score(v); });
  double units = 4.0 * static_cast<double>(order.size()) + 2.0 * pool->stored.count;
  int32_t count = pool->stored.count;
  int64_t nnz = pool->stored.nnz;
  std::vector<char> drop(static_cast<size_t>(pool->stored.count), 0);
  for (int32_t k : order) {
    if (count <= pool->maxcuts && nnz <= pool->maxnnz) break;
    drop[k] = 1;
    --count;
    nnz -= pool->stored.cuts[k]->nnz;
    units += 3.0;
  }
  // Compact in order; the start of the new cuts and the selection's first position follow
  // their cuts.
  int32_t q = 0;
  int32_t newfrom = -1;
  int32_t scanfrom = -1;
  int32_t nchosen = 0;
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    if (k == pool->stored.mark && newfrom < 0) newfrom = q;
    if (k == pool->scanfrom && scanfrom < 0) scanfrom = q;
    mipcut *cut = pool->stored.cuts[k];
    if (drop[k] != 0) {
      cutfree(pool->env, &cut);
      continue;
    }
    if (newfrom < 0 && cut->listpos < 0 && cut->pick == PICK_CHOSEN) ++nchosen;
    pool->stored.cuts[q++] = cut;
  }
  pool->stored.mark = newfrom < 0 ? q : newfrom;
  pool->scanfrom = scanfrom < 0 ? q : scanfrom;
  pool->nchosen = nchosen;
  pool->stored.count = q;
  pool->stored.nnz = nnz;
  if (work != nullptr) workadd(work, units * work->rate);
  if (pool->stored.ncovered > 0) return cutpoolcsr(pool);
  cutlistdropindex(pool->env, &pool->stored);
  return 0;
}

void cutpoolfree(ZLVenv *env, cutpool **poolP) {
  if (poolP == nullptr || *poolP == nullptr) return;
  cutpool *pool = *poolP;
  cutlistclear(env, &pool->stored);
  cutlistfree(env, &pool->stored);
  cutlistfree(env, &pool->active);
  cutlistclear(env, &pool->keep);
  cutlistfree(env, &pool->keep);
  cutlistclear(env, &pool->lazy);
  cutlistfree(env, &pool->lazy);
  mippwlrcfree(&pool->pwlrc);
  cutstrworkfree(env, &pool->strwork);
  cutsparsefree(env, &pool->sparse);
  envfree(env, pool);
  *poolP = nullptr;
}

int cutpoolcsr(cutpool *pool) {
  const int rc = cutlistcsr(pool->env, &pool->stored, pool->ncols);
  if (rc != 0) cutlistdropindex(pool->env, &pool->stored);
  return rc != 0 ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

int cutpoolrefresh(mipsearch *search, workctr *work) {
  (void)work;
  cutpool *pool = search->pool;
  if (pool == nullptr) return 0;
  for (cutlist *list : {&pool->stored, &pool->active, &pool->keep}) {
    const int rc = cutlistcsr(pool->env, list, pool->ncols);
    if (rc != 0) {
      cutlistdropindex(pool->env, list);
      return rc;
    }
  }
  return 0;
}

int cutaddpool(mipsearch *search, int32_t len, const int32_t *ind, const double *val, char sense,
               int32_t type, double rhs, int32_t lazy, int *added, workctr *work, int32_t local,
               int32_t keep, int32_t exact, int32_t force, int32_t rank, int32_t primal) {
  *added = 0;
  cutpool *pool = search->pool;
  ZLVenv *env = pool->env;
  if (local != 0) return 0;
  // A lazy constraint the search moved into the LP stays a row: it is a keep cut. Lazy rows
  // themselves stay in the lazy list.
  if (type == CUT_LAZY && lazy == 0) keep = 1;
  keep = keep != 0 ? 1 : 0;
  exact = exact != 0 ? 1 : 0;
  // A worker of a round writes nothing of the pool, its limits included (the round-start purge
  // set them for the restart count, which a round does not change).
  nodepending **roundpend = roundrecord(search);
  if (roundpend == nullptr) refreshlimits(search, pool);
  if (lazy == 0 && keep == 0 && exact == 0 && cutpoolfull(pool) != 0) return 0;
  if (!std::isfinite(rhs) || std::fabs(rhs) >= MIP_INF) return 0;
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  for (int32_t k = 0; k < len; ++k) {
    if (!std::isfinite(val[k])) return 0;
  }
  if (roundpend != nullptr) {
    return roundfile(search, roundpend, len, ind, val, sense, type, rhs, lazy, added, work, keep,
                     exact, force, rank, primal);
  }
  // The cut is strengthened on a working copy; lazy constraints are the user's rows and stay as
  // given.
  std::vector<int32_t> wind(ind, ind + len);
  std::vector<double> wval(val, val + len);
  if (lazy == 0 && exact == 0) {
    const int rc = strengthen(search, &len, wind.data(), wval.data(), sense, &rhs, keep == 0, work);
    if (rc != 0) return rc;
    if (mipdominfeas(search) != 0) return 0;
    wind.resize(static_cast<size_t>(len));
    wval.resize(static_cast<size_t>(len));
    // Short '<' cuts take the literals that cliques and implications let them lift, when
    // lifting is asked for (the automatic setting leaves it off).
    if (sense == '<' && len > 0 && len <= MAXLIFTLEN && env->par[P_ZELV_PAR_CUTLIFT].i > 0) {
      if (pool->strwork == nullptr) {
        pool->strwork = cutstrworknew(env);
        if (pool->strwork == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      }
      const int rc = cutstrengthen(search, pool->strwork, search->rootx, &wind, &wval, &rhs,
                                   nullptr, work);
      if (rc != 0) return rc;
      len = static_cast<int32_t>(wind.size());
    }
    // Equality rows that cancel more entries than they add make the cut shorter.
    if (env->par[P_ZELV_PAR_CUTSPARSIFY].i != 0 && len >= 2) {
      const int rc = cutsparsify(search, &pool->sparse, &wind, &wval, &rhs, work);
      if (rc != 0) return rc;
      len = static_cast<int32_t>(wind.size());
    }
    ind = wind.data();
    val = wval.data();
  }
  if (work != nullptr) workadd(work, 6.0 * len * work->rate);
  auto *cut = static_cast<mipcut *>(envcalloc(env, 1, sizeof(mipcut)));
  if (cut == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  cut->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(len, 1))));
  cut->val = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(len, 1))));
  if (cut->ind == nullptr || cut->val == nullptr) {
    cutfree(env, &cut);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Small coefficients go into the right-hand side with their worst bound; an equality keeps
  // them, as does a column without the bound that would be needed.
  double r = rhs;
  int32_t q = 0;
  for (int32_t k = 0; k < len; ++k) {
    const double a = val[k];
    const int32_t j = ind[k];
    if (a == 0.0) continue;
    if (sense == '<' && std::fabs(a) < SMALLCOEF) {
      const double b = a > 0 ? lb[j] : ub[j];
      if (std::fabs(b) < MIP_BNDINFTEST) {
        r -= a * b;
        continue;
      }
    }
    cut->ind[q] = j;
    cut->val[q] = a;
    ++q;
  }
  // An empty cut goes when every point satisfies it; one that no point satisfies stays as a row
  // that proves infeasibility (a lazy row too: it is the user's).
  if (q == 0 && cuttrivial(sense == '=' ? '=' : '<', r) != 0) {
    cutfree(env, &cut);
    return 0;
  }
  // A cut parallel to the objective (with the opposite direction) bounds the objective from
  // below: the bound goes to the search, and the cut, which the LP's objective meets anyway, is
  // not stored (a lazy row, the user's, is).
  if (q > 0) {
    const double ratio = objratio(search->prob, q, cut->ind, cut->val);
    if (ratio < 0.0) {
      mipraisebestbd(search, ratio * r + search->prob.objcon);
      if (lazy == 0 && keep == 0 && exact == 0) {
        cutfree(env, &cut);
        return 0;
      }
    }
  }
  cut->nnz = q;
  cut->sense = sense == '=' ? '=' : '<';
  cut->rhs = r;
  cut->kind = 'C';
  cut->scale = 1.0;
  cut->rank = rank;
  cut->type = type;
  cut->lazy = lazy;
  cut->keep = lazy == 0 ? keep : 0;
  cut->exact = exact;
  cut->force = lazy == 0 ? force : 0;
  cut->listpos = -1;
  cut->objthresh = -MIP_INF;
  cut->primal = primal != 0 ? 1 : 0;
  // Unit Euclidean norm. A cut the norm divided by more than 1 may have entries that became
  // negligible: they go into the rhs and the row is normalised again.
  cutnormalize(cut, search->prob.vtype);
  if (cut->scale > 1.0 && cut->keep == 0 && exact == 0 && lazy == 0 && cut->sense == '<' &&
      cut->nnz > 0) {
    const int32_t before = cut->nnz;
    cutdropsmall(lb, ub, &cut->nnz, &cut->rhs, cut->ind, cut->val, 1e-10);
    if (cut->nnz != before) cutnormalize(cut, search->prob.vtype);
    if (cut->nnz == 0) cut->scale = 1.0;
  }
  if (cut->nnz > 0 && std::fabs(cut->rhs) <= 1e-13) cut->rhs = 0.0;
  if (cut->nnz == 0 && cuttrivial(cut->sense, cut->rhs) != 0) {
    cutfree(env, &cut);
    return 0;
  }
  cut->hash = hashcut(cut->nnz, cut->ind, cut->val, cut->rhs);
  // Keep cuts go to the keep list, lazy rows to the lazy list (the user's rows, never dropped as
  // duplicates), the others to the stored list; exact cuts skip the duplicate test.
  cutlist *list = cut->keep != 0 ? &pool->keep : lazy != 0 ? &pool->lazy : &pool->stored;
  if (exact == 0 && list != &pool->lazy) {
    int dup = 0;
    int32_t at = -1;
    int rc = cutlistfind(env, list, cut, &dup, &at);
    if (rc != 0) {
      cutfree(env, &cut);
      return rc;
    }
    // In the keep list, the LP rows of lazy constraints among them, an equation does not repeat
    // an inequality over the same row.
    if (dup != 0 && list == &pool->keep && at >= 0 && list->cuts[at]->sense != cut->sense) dup = 0;
    if (dup != 0) {
      // A forced duplicate forces the held cut it repeats.
      if (at >= 0 && cut->force != 0 && list->cuts[at]->listpos < 0) list->cuts[at]->force = 1;
      // The row is proved for every point when either derivation was primal.
      if (at >= 0 && cut->primal != 0) list->cuts[at]->primal = 1;
      cutfree(env, &cut);
      return 0;
    }
  }
  {
    const int rc = cutlistappend(env, list, cut, 0, nullptr);
    if (rc != 0) {
      cutfree(env, &cut);
      return rc;
    }
  }
  if (list == &pool->keep) {
    *added = 1;
    return 0;
  }
  *added = 1;
  if (lazy == 0 && pool->stored.count >= pool->stored.ncovered + 10000) {
    const int rc = cutpoolcsr(pool);
    if (rc != 0) return rc;
  }
  // The search of a background job streams its cuts to the search that started it.
  if (lazy == 0 && search->job != nullptr) {
    return miprootjobnotecut(search, cut->nnz, cut->ind, cut->val, cut->sense, cut->type, cut->rhs,
                             work != nullptr ? work->work : 0.0);
  }
  return 0;
}

int cutpoolactivate(cutpool *pool, mipcut *cut) {
  if (cut->listpos >= 0) return 0;
  const int32_t at = pool->active.count;
  const int rc = cutlistappend(pool->env, &pool->active, cut, 0, nullptr);
  if (rc != 0) return rc;
  cut->listpos = at;
  cut->age = 0;
  return 0;
}

int cutpoolkeepcopy(cutpool *pool, const mipcut *cut, int32_t type, mipcut **copy) {
  *copy = nullptr;
  ZLVenv *env = pool->env;
  auto *c = static_cast<mipcut *>(envcalloc(env, 1, sizeof(mipcut)));
  if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const size_t len = static_cast<size_t>(std::max(cut->nnz, 1));
  c->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * len));
  c->val = static_cast<double *>(envmalloc(env, sizeof(double) * len));
  if (c->ind == nullptr || c->val == nullptr) {
    cutfree(env, &c);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < cut->nnz; ++k) {
    c->ind[k] = cut->ind[k];
    c->val[k] = cut->val[k];
  }
  c->nnz = cut->nnz;
  c->sense = cut->sense;
  c->rhs = cut->rhs;
  c->kind = cut->kind;
  c->scale = cut->scale;
  c->rank = cut->rank;
  c->type = type;
  c->listpos = -1;
  c->keep = 1;
  c->hash = cut->hash;
  c->objthresh = -MIP_INF;
  const int rc = cutlistappend(env, &pool->keep, c, 0, nullptr);
  if (rc != 0) {
    cutfree(env, &c);
    return rc;
  }
  *copy = c;
  return 0;
}

int cutpoolactivate(ZLVenv *, cutpool *pool, int32_t from) {
  for (int32_t k = std::max(from, 0); k < pool->stored.count; ++k) {
    mipcut *cut = pool->stored.cuts[k];
    if (cut->listpos >= 0 || cut->force == 0) continue;
    if (cutpoolactivate(pool, cut) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int cutpoolactivateall(ZLVenv *, cutpool *pool, int32_t from) {
  for (int32_t k = std::max(from, 0); k < pool->stored.count; ++k) {
    if (cutpoolactivate(pool, pool->stored.cuts[k]) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int cutpoolinfeas(const mipsearch *search, const double *lb, const double *ub, workctr *work) {
  const cutlist &stored = search->pool->stored;
  for (int32_t k = 0; k < stored.count; ++k) {
    const mipcut *cut = stored.cuts[k];
    if (minactivity(cut->nnz, cut->ind, cut->val, lb, ub, work, 1.0) > cut->rhs + 1e-6) return 1;
  }
  return 0;
}

double cutlpgrowth(const mipsearch *search, const ZLVmodel *lp) {
  if (lp == nullptr || lp->data == nullptr) return 0.0;
  const mipprob &p = search->prob;
  const double rows = (lp->data->numconstrs + 100.0) / (p.m + 100.0);
  const double nz =
      (static_cast<double>(lp->data->numnzs) + 1000.0) / (static_cast<double>(p.nnz) + 1000.0);
  return rows + nz - 2.0;
}

int cutpoolactivatenew(mipsearch *search, int32_t *count, workctr *) {
  cutpool *pool = search->pool;
  if (count != nullptr) *count = 0;
  if (mipinparallel(search) != 0 && nodeflushactive() == 0 && mipturnworker(search) != nullptr) {
    return 0;
  }
  int32_t moved = 0;
  const int32_t from = pool->nchosen > 0 ? 0 : pool->stored.mark;
  for (int32_t k = from; k < pool->stored.count; ++k) {
    mipcut *cut = pool->stored.cuts[k];
    if (cut->listpos >= 0) continue;
    const bool take = cut->pick == PICK_CHOSEN || (k >= pool->stored.mark && cut->pick == PICK_FREE);
    if (!take) continue;
    cut->pick = PICK_FREE;
    int rc = cutpoolactivate(pool, cut);
    if (rc != 0) return rc;
    ++moved;
  }
  pool->stored.mark = pool->stored.count;
  pool->nchosen = 0;
  int32_t keptmoved = 0;
  for (int32_t k = pool->keep.mark; k < pool->keep.count; ++k) {
    mipcut *cut = pool->keep.cuts[k];
    if (cut->listpos >= 0) continue;
    int rc = cutpoolactivate(pool, cut);
    if (rc != 0) return rc;
    ++keptmoved;
  }
  pool->keep.mark = pool->keep.count;
  moved += keptmoved;
  // The keep list's duplicate test reads its column index from here on.
  if (keptmoved > 0) {
    const int rc = cutlistcsr(pool->env, &pool->keep, pool->ncols);
    if (rc != 0) return rc;
  }
  if (count != nullptr) *count = moved;
  return 0;
}

bool cutpoolisnew(const cutpool *pool, int32_t k, int32_t keep) {
  if (keep != 0) return k >= pool->keep.mark && pool->keep.cuts[k]->listpos < 0;
  const mipcut *cut = pool->stored.cuts[k];
  if (cut->listpos >= 0) return false;
  return cut->pick == PICK_CHOSEN || (k >= pool->stored.mark && cut->pick == PICK_FREE);
}

bool cutpoolrestartrow(const cutpool *pool, int32_t k, int32_t keep) {
  if (keep != 0) return cutpoolisnew(pool, k, 1);
  const mipcut *cut = pool->stored.cuts[k];
  return cut->listpos < 0 && cut->pick == PICK_CHOSEN;
}

void cutpoolrestartrows(const cutpool *pool, std::vector<const mipcut *> *rows) {
  rows->clear();
  for (int32_t k = 0; k < pool->active.count; ++k) {
    const mipcut *cut = pool->active.cuts[k];
    if (cut->lazy == 0 && cut->type != CUT_LAZY && cut->nnz > 0) rows->push_back(cut);
  }
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    if (pool->stored.cuts[k]->nnz > 0 && cutpoolrestartrow(pool, k, 0)) rows->push_back(pool->stored.cuts[k]);
  }
  for (int32_t k = 0; k < pool->keep.count; ++k) {
    const mipcut *cut = pool->keep.cuts[k];
    if (cut->lazy == 0 && cut->nnz > 0 && cutpoolrestartrow(pool, k, 1)) rows->push_back(cut);
  }
}

namespace {

// The nonzero count of a list after it was compacted.
void recount(cutlist *list) {
  int64_t nnz = 0;
  for (int32_t k = 0; k < list->count; ++k) nnz += list->cuts[k]->nnz;
  list->nnz = nnz;
}

}  // namespace

int32_t cutpoolkeepactive(cutpool *pool, const char *keep) {
  int32_t q = 0;
  for (int32_t k = 0; k < pool->active.count; ++k) {
    mipcut *cut = pool->active.cuts[k];
    if (keep[k] != 0) {
      cut->listpos = q;
      pool->active.cuts[q++] = cut;
    } else {
      cut->listpos = -1;
    }
  }
  const int32_t removed = pool->active.count - q;
  pool->active.count = q;
  recount(&pool->active);
  return removed;
}

namespace {

// After cuts left the pool's lists: the chosen count, the stored list's column index when it
// had one (else its duplicate hash is made again by the next lookup) and the keep list's index
// when it had one.
int afterdrop(cutpool *pool, bool storedindex, bool keepindex) {
  int32_t nchosen = 0;
  for (int32_t k = 0; k < pool->stored.mark; ++k) {
    const mipcut *cut = pool->stored.cuts[k];
    if (cut->listpos < 0 && cut->pick == PICK_CHOSEN) ++nchosen;
  }
  pool->nchosen = nchosen;
  int rc = 0;
  if (storedindex) {
    rc = cutpoolcsr(pool);
  } else {
    cutlistdropindex(pool->env, &pool->stored);
  }
  if (rc == 0 && keepindex && pool->keep.colstart == nullptr) {
    rc = cutlistcsr(pool->env, &pool->keep, pool->ncols);
  }
  return rc;
}

}  // namespace

int cutpoolprunecols(ZLVenv *env, cutpool *pool, int32_t limit, int32_t removed) {
  const bool storedindex = pool->stored.colstart != nullptr;
  const bool keepindex = pool->keep.colstart != nullptr;
  const int32_t before = pool->stored.count + pool->keep.count + pool->lazy.count;
  // The selection's first position follows its cut.
  int32_t gonebefore = 0;
  for (int32_t k = 0; k < std::min(pool->scanfrom, pool->stored.count); ++k) {
    gonebefore += cutoncols(pool->stored.cuts[k], limit, removed) ? 1 : 0;
  }
  pool->scanfrom -= gonebefore;
  cutlistprunecols(env, &pool->active, limit, removed, 1);
  cutlistprunecols(env, &pool->stored, limit, removed, 0);
  cutlistprunecols(env, &pool->keep, limit, removed, 0);
  cutlistprunecols(env, &pool->lazy, limit, removed, 0);
  const bool dropped = pool->stored.count + pool->keep.count + pool->lazy.count != before;
  const bool resized = pool->ncols != limit;
  pool->ncols = limit;
  if (!dropped && !resized) return 0;
  // An index over the old column count no longer fits: every index present is made again.
  if (resized && keepindex) cutlistdropindex(env, &pool->keep);
  return afterdrop(pool, storedindex, keepindex);
}

int cutpooldropoa(mipsearch *search, workctr *work) {
  cutpool *pool = search->pool;
  ZLVenv *env = pool->env;
  const bool storedindex = pool->stored.colstart != nullptr;
  const bool keepindex = pool->keep.colstart != nullptr;
  const double units =
      static_cast<double>(pool->active.count + pool->stored.count + pool->keep.count);
  const int32_t before = pool->stored.count + pool->keep.count;
  cutlistdropoa(env, &pool->active, 1);
  cutlistdropoa(env, &pool->keep, 0);
  cutlistdropoa(env, &pool->stored, 0);
  // The stored cuts filed before are left alone: no selection looks at them again and they are
  // no longer new. The keep list's mark follows its cut: a keep cut not yet handed on still
  // becomes an LP row at the next activation.
  pool->scanfrom = pool->stored.count;
  pool->stored.mark = pool->stored.count;
  if (work != nullptr) workadd(work, units * work->rate);
  if (pool->stored.count + pool->keep.count == before) return 0;
  return afterdrop(pool, storedindex, keepindex);
}

int cutpoolreadd(mipsearch *search, mipcut *const *list, int32_t count, workctr *work) {
  // Each cut goes in as first given, so that it comes back with its scale.
  std::vector<double> given;
  for (int32_t k = 0; k < count; ++k) {
    const mipcut *c = list[k];
    given.assign(c->val, c->val + c->nnz);
    for (double &v : given) v *= c->scale;
    int added = 0;
    const int rc = cutaddpool(search, c->nnz, c->ind, given.data(), c->sense, c->type,
                              c->rhs * c->scale, c->lazy, &added, work, c->local, c->keep, c->exact,
                              c->force, c->rank, c->primal);
    if (rc != 0) return rc;
  }
  return 0;
}

lprow searchlprow(const mipsearch *search, int32_t k) {
  const mipprob &p = search->prob;
  if (k < p.m) {
    const int64_t beg = p.rbeg[k];
    return lprow{static_cast<int32_t>(p.rbeg[k + 1] - beg), p.rind + beg, p.rval + beg,
                 p.sense[k], p.rhs[k]};
  }
  const mipcut *c = search->pool->active.cuts[k - p.m];
  return lprow{c->nnz, c->ind, c->val, c->sense, c->rhs};
}

double cutactivity(const mipcut *cut, const double *x) {
  double s = 0.0;
  for (int32_t k = 0; k < cut->nnz; ++k) s += cut->val[k] * x[cut->ind[k]];
  return s;
}

double cutviolation(const mipcut *cut, const double *x) {
  const double a = cutactivity(cut, x);
  const double v = (a - cut->rhs) * cut->scale;
  return cut->sense == '=' ? std::fabs(v) : v;
}

}  // namespace zelvon
