// Copying a stored MIP solution out.
#include "mip/solutions/solcopy.h"

#include <algorithm>
#include <cstring>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "presolve/presolve.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

// Tries the result record first, then the model's pool when no presolved search is kept, otherwise
// that search's store, whose points must be uncrushed. out needs room for numvars values.
int solfinalx(ZLVmodel *model, double *out) {
  const mdlmipinfo *mip = model->mipinfo;
  if (model->data == nullptr || mip == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t k = model->env->par[P_SolutionNumber].i;
  const int32_t n = model->data->numvars;
  // Solution 0 is served here without the presolved model; if the record holds no vector, k = 0
  // falls through to the other sources.
  if (k == 0 && mip->x != nullptr && mip->solcount > 0) {
    if (n > 0) std::memcpy(out, mip->x, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  const ZLVmodel *presolved = model->presolved;
  if (presolved == nullptr || presolved->search == nullptr || presolved->search->store == nullptr ||
      model->pretrans == nullptr) {
    // Without a search of its own (a multi-objective run) the model's pool holds the solutions.
    const solpool *pool = mip->pool;
    if (pool != nullptr && k >= 0 && k < pool->count && k < mip->solcount &&
        pool->vectors[k] != nullptr) {
      if (n > 0) std::memcpy(out, pool->vectors[k], sizeof(double) * static_cast<size_t>(n));
      return 0;
    }
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  solstore *store = presolved->search->store;
  // Both counts bound k: with store->count 5 and solcount 3, solution 3 is refused although the
  // store holds it.
  if (k < 0 || k >= store->count || k >= mip->solcount) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  // Reading one solution value by value uncrushes it once.
  if (store->cacheindex == k && store->cachex != nullptr) {
    if (n > 0) std::memcpy(out, store->cachex, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  // px is sized by the presolved columns, while out has the model's n; the two can differ, so the
  // stored point cannot go straight into out.
  const int32_t pn = presolved->search->prob.n;
  auto *px = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(pn, 1))));
  if (px == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int found = 0;
  solstoreget(store, k, px, &found);
  int rc = found != 0 ? preuncrushx(env, model->pretrans, px, out, n) : ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Freed before rc is tested, so the failure path releases it too.
  envfree(env, px);
  if (rc != 0) return rc;
  // The cache belongs to the store and lives in its search's memory.
  ZLVenv *senv = mipenv(presolved->search);
  // The old cache is dropped only after a successful uncrush, so a failed read leaves it usable.
  solstoredropcache(senv, store);
  store->cachex = static_cast<double *>(envmalloc(senv, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  // Without room for the copy the next read uncrushes again.
  if (store->cachex != nullptr) {
    if (n > 0) std::memcpy(store->cachex, out, sizeof(double) * static_cast<size_t>(n));
    store->cacheindex = k;
  }
  return 0;
}

// Builds the full vector even for a single value, so values stays untouched when the solution is
// not held or memory runs out.
int solcopyout(ZLVmodel *model, int start, int length, const int *list, double *values) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t n = model->data->numvars;
  ZLVenv *env = model->env;
  auto *x = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = solfinalx(model, x);
  if (rc == 0) {
    const int count = length < 0 ? n : length;
    for (int k = 0; k < count; ++k) {
      // Positions are the model's columns: list {7, 2} with length 2 gives values[0] = x[7] and
      // values[1] = x[2].
      const int j = length < 0 ? k : (list != nullptr ? list[k] : start + k);
      values[k] = x[j];
    }
  }
  envfree(env, x);
  return rc;
}

}  // namespace zelvon
