// The solution pool of a model.
#include "mip/solutions/solpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipsearch.h"
#include "model/callbacks/callback.h"
#include "model/stats/stats.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Holds a model's solutions in parallel arrays sorted so that index 0 is the best one. Both public
// inserts run through addsol, which gets or creates the pool through poolof, finds the slot,
// shifts the arrays and trims the tail. Lazy constraints that arrive while no search runs are
// stored beside the solutions, tested against points, used to prune the pool and handed over by
// poollazytake. Inserts and prunes copy the number of pooled solutions into the result record. The
// last two functions deal with the model's own Lazy marks.
constexpr int32_t FIRSTCAP = 100;

// Multiplying by this sign turns the model's objective into the minimised form and back: a maximum
// of 7 is held as -7.
double sensef(const ZLVmodel *m) { return m->data != nullptr && m->data->objsense < 0 ? -1.0 : 1.0; }

// The arrays keep their size and hold stale pointers past count, so count is the only valid end. A
// from at or beyond count changes nothing.
void freeat(ZLVenv *env, solpool *p, int32_t from) {
  for (int32_t k = from; k < p->count; ++k) envfree(env, p->vectors[k]);
  p->count = std::min(p->count, from);
}

// Order of two pool entries: objective, fingerprint, then the values column by column.
int compare(double oa, double ha, const double *a, double ob, double hb, const double *b, int32_t n) {
  if (oa != ob) return oa < ob ? -1 : 1;
  if (ha != hb) return ha < hb ? -1 : 1;
  // Different points can share a fingerprint, as (1, 0) and (0, 2) both give 1, so only the exact
  // values prove a duplicate.
  for (int32_t j = 0; j < n; ++j) {
    if (a[j] != b[j]) return a[j] < b[j] ? -1 : 1;
  }
  return 0;
}

}  // namespace

void poolclear(ZLVmodel *model) {
  if (model == nullptr || model->mipinfo == nullptr || model->mipinfo->pool == nullptr) return;
  ZLVenv *env = model->env;
  solpool *p = model->mipinfo->pool;
  freeat(env, p, 0);
  envfree(env, p->vectors);
  envfree(env, p->hashes);
  envfree(env, p->objs);
  envfree(env, p->offered);
  // Kept lazy rows belong to the pool and go with it.
  for (int32_t k = 0; k < p->nlazy; ++k) {
    envfree(env, p->lazy[k].ind);
    envfree(env, p->lazy[k].val);
  }
  envfree(env, p->lazy);
  envfree(env, p);
  // With the pointer cleared, the next insert or kept row starts a fresh pool through poolof.
  model->mipinfo->pool = nullptr;
}

namespace {

// The model's pool, created empty when absent; NULL without a MIP result record or when out of
// memory (*rc 10001 then).
solpool *poolof(ZLVmodel *model, int *rc) {
  *rc = 0;
  mdlmipinfo *mip = model->mipinfo;
  // NULL with *rc 0 is no error: callers test the pointer and return rc, so their request ends
  // quietly with 0.
  if (mip == nullptr || model->data == nullptr) return nullptr;
  if (mip->pool == nullptr) {
    mip->pool = static_cast<solpool *>(envcalloc(model->env, 1, sizeof(solpool)));
    if (mip->pool == nullptr) {
      *rc = ZLV_ERROR_OUT_OF_MEMORY;
      return nullptr;
    }
    // An empty pool needs a best objective worse than real ones: 1e100 when minimising, -1e100
    // when maximising.
    mip->pool->bestobj = sensef(model) * 1e100;
  }
  return mip->pool;
}

const solpool *poolread(const ZLVmodel *model) {
  return model->mipinfo != nullptr ? model->mipinfo->pool : nullptr;
}

// The pool takes its own copy of x. Until that copy exists, count and order are untouched, so an
// out-of-memory return leaves the earlier solutions in place.
int addsol(ZLVmodel *model, const double *x, int *added, char offered) {
  if (added != nullptr) *added = 0;
  int rc = 0;
  solpool *p = poolof(model, &rc);
  if (p == nullptr) return rc;
  mdlmipinfo *mip = model->mipinfo;
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  // A pool built whole elsewhere has no marks: none of its solutions counts as offered.
  if (p->offered == nullptr && p->cap > 0) {
    // Sized by cap, not count, because later inserts shift the marks within the same capacity as
    // the other arrays.
    p->offered = static_cast<char *>(envcalloc(env, static_cast<size_t>(p->cap), 1));
    if (p->offered == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double o = 0.0;
  rc = statobjvalacc(model, x, &o);
  if (rc != 0) return rc;
  double h = 0.0;
  // The divisor makes the fingerprint depend on position: (2, 3) gives 2 + 1.5 = 3.5, (3, 2) gives
  // 3 + 1 = 4.
  for (int32_t j = 0; j < n; ++j) h += x[j] / (j + 1.0);
  int32_t pos = 0;
  while (pos < p->count) {
    const int c = compare(p->objs[pos], p->hashes[pos], p->vectors[pos], o, h, x, n);
    if (c == 0) {
      // The same vector is already pooled; it has now been through the callback too.
      if (offered != 0 && p->offered != nullptr) p->offered[pos] = 1;
      mip->solcount = p->count;
      return 0;
    }
    // The first entry that sorts after x marks the slot; inserting there keeps the arrays
    // ascending.
    if (c > 0) break;
    ++pos;
  }
  const int32_t limit = std::max(1, env->par[P_PoolSolutions].i);
  // With a limit of 10, position 10 means ten entries already sort before x and it is refused.
  // Position 9 goes in, and the old last entry of a full pool is cut afterwards.
  if (pos >= limit) {
    mip->solcount = p->count;
    return 0;
  }
  if (p->count == p->cap) {
    // Growth in 64-bit arithmetic, capped at what an int32 count can hold.
    const int64_t want = p->cap == 0 ? FIRSTCAP : static_cast<int64_t>(p->cap * 1.2 + 100);
    // Capacities run 0, 100, 220, 364.
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(want, 2000000000));
    auto *v = static_cast<double **>(envrealloc(env, p->vectors, sizeof(double *) * static_cast<size_t>(cap)));
    if (v == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Each pointer is stored as soon as its array has grown, but cap changes only after all four
    // succeed. After a failure half way, some arrays are merely larger than cap says.
    p->vectors = v;
    auto *hs = static_cast<double *>(envrealloc(env, p->hashes, sizeof(double) * static_cast<size_t>(cap)));
    if (hs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->hashes = hs;
    auto *os = static_cast<double *>(envrealloc(env, p->objs, sizeof(double) * static_cast<size_t>(cap)));
    if (os == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->objs = os;
    auto *of = static_cast<char *>(envrealloc(env, p->offered, static_cast<size_t>(cap)));
    if (of == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->offered = of;
    p->cap = cap;
  }
  auto *copy = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  const size_t move = static_cast<size_t>(p->count - pos);
  // Source and target overlap, hence memmove. All four arrays must shift alike, so that one index
  // keeps describing one solution.
  std::memmove(p->vectors + pos + 1, p->vectors + pos, move * sizeof(double *));
  std::memmove(p->hashes + pos + 1, p->hashes + pos, move * sizeof(double));
  std::memmove(p->objs + pos + 1, p->objs + pos, move * sizeof(double));
  std::memmove(p->offered + pos + 1, p->offered + pos, move);
  p->vectors[pos] = copy;
  p->hashes[pos] = h;
  p->objs[pos] = o;
  p->offered[pos] = offered;
  p->count++;
  // pos is below limit here, so this cut cannot hit the point just inserted.
  if (p->count > limit) freeat(env, p, limit);
  const double s = sensef(model);
  // bestobj is in the model's sense, objs in minimised form. Maximising with bestobj 5 and a new
  // best of 7: min(-5, -7) = -7, turned back to 7.
  p->bestobj = s * std::min(s * p->bestobj, p->objs[0]);
  const double gap = env->par[P_PoolGap].d;
  const double gapabs = env->par[P_PoolGapAbs].d;
  // A new best moves the gap limit and a new last entry may lie beyond it; an entry in the middle
  // changes neither end.
  if ((pos == 0 || pos == p->count - 1) && (gap < 1e100 || gapabs < 1e100)) {
    const double b = p->objs[0];
    double lim = 1e100;
    // With best 100 and PoolGap 0.1 the limit is just above 110, so 109 stays and 111 goes. fabs
    // keeps the limit above a negative best: about -90 for -100.
    if (gap < 1e100) lim = std::min(1e100, b + 1e-10 + (gap + 1e-10) * std::fabs(b));
    if (gapabs < 1e100) lim = std::min(lim, gapabs + b + 1e-10 + 1e-10 * std::fabs(b));
    int32_t keep = p->count;
    while (keep > 1 && p->objs[keep - 1] > lim) --keep;
    freeat(env, p, keep);
  }
  // Added only when the vector is still in the pool after the trims.
  if (added != nullptr) *added = pos < p->count ? 1 : 0;
  mip->solcount = p->count;
  return 0;
}

}  // namespace

int pooladdsol(ZLVmodel *model, const double *x, int *added) { return addsol(model, x, added, 0); }

int pooladdoffered(ZLVmodel *model, const double *x, int *added) {
  return addsol(model, x, added, 1);
}

int poolwasoffered(const ZLVmodel *model, int32_t k) {
  const solpool *p = poolread(model);
  return p != nullptr && p->offered != nullptr && k >= 0 && k < p->count && p->offered[k] != 0 ? 1
                                                                                               : 0;
}

// Compares exactly and in pool order; x must hold numvars values.
int32_t poolfind(const ZLVmodel *model, const double *x) {
  const solpool *p = poolread(model);
  if (p == nullptr || model->data == nullptr) return -1;
  const int32_t n = model->data->numvars;
  for (int32_t k = 0; k < p->count; ++k) {
    if (std::equal(x, x + n, p->vectors[k])) return k;
  }
  return -1;
}

int poolkeeplazy(ZLVmodel *model, int len, const int *ind, const double *val, char sense,
                 double rhs) {
  if (model->data == nullptr) return 0;
  const int32_t n = model->data->numvars;
  // All indices are checked before anything is stored, because poollazyviolated later uses them on
  // x without a test.
  for (int k = 0; k < len; ++k) {
    if (ind[k] < 0 || ind[k] >= n) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  int rc = 0;
  solpool *p = poolof(model, &rc);
  if (p == nullptr) return rc;
  ZLVenv *env = model->env;
  if (len == 0) {
    // No columns: nothing to keep, but a violated one rules out every point.
    const double tol = env->par[P_FeasibilityTol].d;
    // The left side is 0, so '>' with rhs 1 asks for 0 >= 1 and rejects every point, while '<'
    // with rhs 1 holds and is forgotten.
    const bool violated = sense == '=' ? std::fabs(rhs) > tol
                          : sense == '>' ? rhs > tol
                                         : rhs < -tol;
    if (violated) p->lazyrejects++;
    return 0;
  }
  if (p->nlazy == p->lazycap) {
    const int32_t cap = p->lazycap == 0 ? 4 : p->lazycap * 2;
    auto *rows = static_cast<poollazyrow *>(
        envrealloc(env, p->lazy, sizeof(poollazyrow) * static_cast<size_t>(cap)));
    if (rows == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->lazy = rows;
    p->lazycap = cap;
  }
  // Any sense other than '>' and '=' is stored as '<', which leaves three cases for later code.
  poollazyrow r{len, sense == '>' || sense == '=' ? sense : '<', rhs, nullptr, nullptr};
  r.ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(len)));
  r.val = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(len)));
  // nlazy has not changed yet, so after a failure the unused slot stays invisible.
  if (r.ind == nullptr || r.val == nullptr) {
    envfree(env, r.ind);
    envfree(env, r.val);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::copy(ind, ind + len, r.ind);
  std::copy(val, val + len, r.val);
  p->lazy[p->nlazy++] = r;
  return 0;
}

int32_t poollazycount(const ZLVmodel *model) {
  const solpool *p = poolread(model);
  return p != nullptr ? p->nlazy : 0;
}

int32_t poollazyrejects(const ZLVmodel *model) {
  const solpool *p = poolread(model);
  return p != nullptr ? p->lazyrejects : 0;
}

int poollazyviolated(const ZLVmodel *model, const double *x, double tol) {
  const solpool *p = poolread(model);
  if (p == nullptr) return 0;
  if (p->lazyrejects > 0) return 1;
  for (int32_t k = 0; k < p->nlazy; ++k) {
    const poollazyrow &r = p->lazy[k];
    double a = 0.0;
    for (int32_t q = 0; q < r.len; ++q) a += r.val[q] * x[r.ind[q]];
    // e is the amount by which the row is missed: for x0 + x1 <= 1 at (1, 1), a is 2 and e is 1.
    const double e = r.sense == '=' ? std::fabs(a - r.rhs) : r.sense == '>' ? r.rhs - a : a - r.rhs;
    // The negated test also counts a NaN as violated.
    if (!(e <= tol)) return 1;
  }
  return 0;
}

void poollazyprune(ZLVmodel *model, double tol) {
  mdlmipinfo *mip = model->mipinfo;
  solpool *p = mip != nullptr ? mip->pool : nullptr;
  if (p == nullptr || (p->nlazy == 0 && p->lazyrejects == 0)) return;
  int32_t kept = 0;
  for (int32_t k = 0; k < p->count; ++k) {
    if (poollazyviolated(model, p->vectors[k], tol) != 0) {
      envfree(model->env, p->vectors[k]);
      continue;
    }
    // Survivors move down in their old order and kept never passes k, so the arrays stay sorted
    // and no unread entry is overwritten.
    p->vectors[kept] = p->vectors[k];
    p->hashes[kept] = p->hashes[k];
    p->objs[kept] = p->objs[k];
    if (p->offered != nullptr) p->offered[kept] = p->offered[k];
    ++kept;
  }
  p->count = kept;
  const double s = sensef(model);
  // addsol can only improve bestobj. Here the best entry may have gone, so the value is set anew
  // from entry 0 or to that of an empty pool.
  p->bestobj = s * (kept > 0 ? p->objs[0] : 1e100);
  mip->solcount = kept;
}

int poollazytake(mipsearch *search, ZLVmodel *model) {
  const solpool *p = poolread(model);
  if (p == nullptr) return 0;
  for (int32_t k = 0; k < p->nlazy; ++k) {
    const poollazyrow &r = p->lazy[k];
    // The first error ends the handover. The rows stay in the pool, so points can still be tested
    // against them.
    const int rc = cutaddfromcb(model, search, nullptr, CB_CUT_LAZY, r.len, r.ind, r.rhs, r.val,
                                r.sense);
    if (rc != 0) return rc;
  }
  search->main->cbrejects += p->lazyrejects;
  return 0;
}

double poolobj(const ZLVmodel *model, int32_t k) {
  const solpool *p = model->mipinfo != nullptr ? model->mipinfo->pool : nullptr;
  if (p == nullptr || k < 0 || k >= p->count) return 1e101;
  return sensef(model) * p->objs[k];
}

// The pointer leads into the pool's own memory. It lasts until the entry is trimmed, pruned or
// cleared, and an insert may move the entry to another index.
const double *poolsol(const ZLVmodel *model, int32_t k) {
  const solpool *p = model->mipinfo != nullptr ? model->mipinfo->pool : nullptr;
  if (p == nullptr || k < 0 || k >= p->count) return nullptr;
  return p->vectors[k];
}

int32_t poolcount(const ZLVmodel *model) {
  const solpool *p = model->mipinfo != nullptr ? model->mipinfo->pool : nullptr;
  return p != nullptr ? p->count : 0;
}

void miplazyarrtrim(ZLVmodel *model) {
  if (model->lazy == nullptr) return;
  for (int32_t i = 0; i < model->data->numconstrs; ++i) {
    // A negative mark keeps the array too, though miplazyactive counts only marks above 0.
    if (model->lazy[i] != 0) return;
  }
  envfree(model->env, model->lazy);
  model->lazy = nullptr;
}

int miplazyactive(const ZLVmodel *model) {
  if (model == nullptr || model->lazy == nullptr || model->data == nullptr) return 0;
  const pretrans *trans = model->pretrans;
  const bool mapped = trans != nullptr && trans->rowmap != nullptr;
  for (int32_t i = 0; i < model->data->numconstrs; ++i) {
    if (model->lazy[i] <= 0) continue;
    // The workrows test comes first because it bounds the index into rowmap.
    if (mapped && (i >= trans->workrows || trans->rowmap[i] < 0)) continue;
    return 1;
  }
  return 0;
}

}  // namespace zelvon
