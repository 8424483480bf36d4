// Model data carried into a search at its set-up: stored cuts, conditional bounds, partition
// numbers and the bound-tightening LP counters (branch priorities and hints have their own steps,
// brpriotake and miphintstake).
#include "mip/search/mipcarry.h"

#include <algorithm>
#include <vector>

#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/jobs/mipjobs.h"
#include "mip/search/mipsearch.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The search an origin datum comes from: the one the search continues after a restart.
const mipsearch *parentof(const mipsearch *s) { return s->restartfrom; }

// Origin column j (of norigin) becomes search column map[j], -1 when it did not reach the search.
// With strict, a column that presolve changed (shifted, scaled, merged with another) does not
// count as reaching it: a value of the origin's column then means something else in the search.
// Without a transform the columns are the search's own when the counts agree; otherwise nothing
// maps. 0 or 10001.
int carrymap(mipsearch *s, int32_t norigin, bool strict, std::vector<int32_t> *map) {
  const int32_t n = s->prob.n;
  map->assign(static_cast<size_t>(std::max(norigin, 0)), -1);
  const pretrans *t = s->trans;
  if (t == nullptr) {
    if (norigin == n) {
      for (int32_t j = 0; j < n; ++j) (*map)[static_cast<size_t>(j)] = j;
    }
    return 0;
  }
  const int32_t count = std::min(norigin, t->workcols);
  if (!strict) {
    for (int32_t j = 0; j < count; ++j) {
      const int32_t k = t->colmap[j];
      (*map)[static_cast<size_t>(j)] = k >= 0 && k < n ? k : -1;
    }
    return 0;
  }
  std::vector<int32_t> stat(static_cast<size_t>(std::max(t->workcols, 1)), -1);
  const int rc = precolstatstrict(mipenv(s), s->trans, stat.data());
  // A transform whose records cannot be read maps nothing.
  if (rc != 0) return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t k = stat[static_cast<size_t>(j)];
    (*map)[static_cast<size_t>(j)] = k >= 0 && k < n ? k : -1;
  }
  return 0;
}

}  // namespace

int mipcarrylurkbds(mipsearch *s, const char *types, const mipdomain *from) {
  if (from == nullptr || from->condthresh == nullptr || types == nullptr) return 0;
  // Conditional bounds are kept per variable: the columns first, then the row slacks.
  const int32_t norigin =
      std::min(from->nvars, parentof(s) != nullptr ? parentof(s)->prob.n : from->nvars);
  try {
    std::vector<int32_t> map;
    int rc = carrymap(s, norigin, true, &map);
    for (int32_t j = 0; rc == 0 && j < norigin; ++j) {
      const int32_t k = map[static_cast<size_t>(j)];
      if (k < 0 || (types[j] != 'I' && types[j] != 'B')) continue;
      if (!(from->condthresh[j] > -1e97)) continue;
      rc = mipaddlurkbd(s, k, from->condsense[j], nullptr, from->condthresh[j], from->condbound[j]);
    }
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

void mippartitionfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->partition);
  s->partition = nullptr;
}

int mipcarrypartition(const ZLVmodel *model, mipsearch *s) {
  ZLVenv *env = mipenv(s);
  mippartitionfree(env, s);
  const mipsearch *parent = parentof(s);
  const int32_t *from = nullptr;
  int32_t norigin = 0;
  if (parent != nullptr) {
    from = parent->partition;
    norigin = parent->prob.n;
  } else {
    if (env->par[P_ZELV_PAR_IGNOREPRIORITIES].i != 0) return 0;
    if (model != nullptr && model->data != nullptr) {
      from = model->partition;
      norigin = model->data->numvars;
    }
  }
  const int32_t n = s->prob.n;
  if (from == nullptr || n <= 0 || norigin <= 0) return 0;
  try {
    std::vector<int32_t> map;
    int rc = carrymap(s, norigin, false, &map);
    if (rc != 0) return rc;
    s->partition = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n)));
    if (s->partition == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::fill(s->partition, s->partition + n, -1);
    bool any = false;
    for (int32_t j = 0; j < norigin; ++j) {
      const int32_t k = map[static_cast<size_t>(j)];
      if (k < 0) continue;
      s->partition[k] = from[j];
      any = true;
    }
    // No entry reached the search: it keeps no partition data.
    if (!any) mippartitionfree(env, s);
    return 0;
  } catch (const std::bad_alloc &) {
    mippartitionfree(env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int mipcarryobbtcounts(mipsearch *s) {
  const mipsearch *parent = parentof(s);
  if (parent == nullptr || parent->obbtattempts[0] == nullptr ||
      parent->obbtattempts[1] == nullptr) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  if (n <= 0) return 0;
  try {
    std::vector<int32_t> map;
    int rc = carrymap(s, parent->prob.n, false, &map);
    if (rc != 0) return rc;
    for (int32_t *&a : s->obbtattempts) {
      envfree(env, a);
      a = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n), sizeof(int32_t)));
      if (a == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t j = 0; j < parent->prob.n; ++j) {
      const int32_t k = map[static_cast<size_t>(j)];
      if (k < 0) continue;
      s->obbtattempts[0][k] = parent->obbtattempts[0][j];
      s->obbtattempts[1][k] = parent->obbtattempts[1][j];
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int mipcarrymodeldata(mipsearch *s, ZLVmodel *model, workctr *work) {
  const mipsearch *parent = parentof(s);
  int rc = 0;
  // The cuts of the search a restart continues reach the new search with the restart's take-over
  // (mipcarrycuts); a search that continues none takes the model's stored cuts.
  if (parent == nullptr) rc = mipaddmodelcuts(model, s, work);
  // Cuts taken over from another search meet a node relaxation that holds the quadratic
  // constraints: their lists are indexed again for it.
  if (rc == 0 && parent != nullptr && s->qmethod == 0) rc = cutpoolrefresh(s, work);
  if (rc == 0 && parent != nullptr && parent->domain != nullptr) {
    rc = mipcarrylurkbds(s, parent->prob.vtype, parent->domain);
  }
  if (rc == 0) rc = brpriotake(s, model);
  if (rc == 0) rc = miphintstake(s, model);
  if (rc == 0) rc = mipcarrypartition(model, s);
  if (rc == 0) rc = mipcarryobbtcounts(s);
  return rc;
}

}  // namespace zelvon
