// The solution pool of a model.
#include "mip/solutions/solpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "model/stats/stats.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr int32_t FIRSTCAP = 100;

double sensef(const ZLVmodel *m) { return m->data != nullptr && m->data->objsense < 0 ? -1.0 : 1.0; }

void freeat(ZLVenv *env, solpool *p, int32_t from) {
  for (int32_t k = from; k < p->count; ++k) envfree(env, p->vectors[k]);
  p->count = std::min(p->count, from);
}

// Order of two pool entries: objective, fingerprint, then the values column by column.
int compare(double oa, double ha, const double *a, double ob, double hb, const double *b, int32_t n) {
  if (oa != ob) return oa < ob ? -1 : 1;
  if (ha != hb) return ha < hb ? -1 : 1;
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
  envfree(env, p);
  model->mipinfo->pool = nullptr;
}

int pooladdsol(ZLVmodel *model, const double *x, int *added) {
  if (added != nullptr) *added = 0;
  mdlmipinfo *mip = model->mipinfo;
  if (mip == nullptr || model->data == nullptr) return 0;
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  if (mip->pool == nullptr) {
    mip->pool = static_cast<solpool *>(envcalloc(env, 1, sizeof(solpool)));
    if (mip->pool == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    mip->pool->bestobj = sensef(model) * 1e100;
  }
  solpool *p = mip->pool;
  double o = 0.0;
  int rc = statobjvalacc(model, x, &o);
  if (rc != 0) return rc;
  double h = 0.0;
  for (int32_t j = 0; j < n; ++j) h += x[j] / (j + 1.0);
  int32_t pos = 0;
  while (pos < p->count) {
    const int c = compare(p->objs[pos], p->hashes[pos], p->vectors[pos], o, h, x, n);
    if (c == 0) {
      mip->solcount = p->count;
      return 0;  // the same vector is already pooled
    }
    if (c > 0) break;
    ++pos;
  }
  const int32_t limit = std::max(1, env->par[P_PoolSolutions].i);
  if (pos >= limit) {
    mip->solcount = p->count;
    return 0;
  }
  if (p->count == p->cap) {
    // Growth in 64-bit arithmetic, capped at what an int32 count can hold.
    const int64_t want = p->cap == 0 ? FIRSTCAP : static_cast<int64_t>(p->cap * 1.2 + 100);
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(want, 2000000000));
    auto *v = static_cast<double **>(envrealloc(env, p->vectors, sizeof(double *) * static_cast<size_t>(cap)));
    if (v == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->vectors = v;
    auto *hs = static_cast<double *>(envrealloc(env, p->hashes, sizeof(double) * static_cast<size_t>(cap)));
    if (hs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->hashes = hs;
    auto *os = static_cast<double *>(envrealloc(env, p->objs, sizeof(double) * static_cast<size_t>(cap)));
    if (os == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->objs = os;
    p->cap = cap;
  }
  auto *copy = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  const size_t move = static_cast<size_t>(p->count - pos);
  std::memmove(p->vectors + pos + 1, p->vectors + pos, move * sizeof(double *));
  std::memmove(p->hashes + pos + 1, p->hashes + pos, move * sizeof(double));
  std::memmove(p->objs + pos + 1, p->objs + pos, move * sizeof(double));
  p->vectors[pos] = copy;
  p->hashes[pos] = h;
  p->objs[pos] = o;
  p->count++;
  if (p->count > limit) freeat(env, p, limit);
  const double s = sensef(model);
  p->bestobj = s * std::min(s * p->bestobj, p->objs[0]);
  const double gap = env->par[P_PoolGap].d;
  const double gapabs = env->par[P_PoolGapAbs].d;
  if ((pos == 0 || pos == p->count - 1) && (gap < 1e100 || gapabs < 1e100)) {
    const double b = p->objs[0];
    double lim = 1e100;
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

double poolobj(const ZLVmodel *model, int32_t k) {
  const solpool *p = model->mipinfo != nullptr ? model->mipinfo->pool : nullptr;
  if (p == nullptr || k < 0 || k >= p->count) return 1e101;
  return sensef(model) * p->objs[k];
}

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
    if (model->lazy[i] != 0) return;
  }
  envfree(model->env, model->lazy);
  model->lazy = nullptr;
}

}  // namespace zelvon
