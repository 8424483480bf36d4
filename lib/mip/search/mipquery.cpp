// Queries of the incumbent, the scenarios, the pool cutoff and the best bound of a search.
#include "mip/search/mipquery.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "features/multiobj/scensearch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"

namespace zelvon {

namespace {

inline const mipsearch *mainof(const mipsearch *s) { return s->main != nullptr ? s->main : s; }

// The rounding of a bound to the objective grid (step u > 0, offset o), never lowering it.
double stepup(ZLVenv *env, double bound, double u, double o) {
  const double t = mipsteptol(env, bound - o, u);
  return std::max(bound, o + u * std::ceil((bound - o - t) / u));
}

}  // namespace

int32_t mipincumbenttag(const mipsearch *s) {
  if (s == nullptr) return -1;
  const solstore *st = mainof(s)->store;
  if (st == nullptr || st->incumbent < 0 || st->incumbent >= st->count) return -1;
  return st->entries[st->incumbent].source;
}

double mipbestsolnodeinf(const mipsearch *s) {
  const solstore *st = s != nullptr ? s->store : nullptr;
  return st != nullptr && st->count > 0 ? st->entries[0].node : MIP_INF;
}

double mipscenbestobj(const mipsearch *s, int32_t k) {
  if (s == nullptr) return MIP_INF;
  return std::min(solstorescenobj(s->store, k), solstorescenobj(mainof(s)->store, k));
}

double mipscenincobj(const mipsearch *s, int32_t k) {
  return s != nullptr ? solstorescenobj(mainof(s)->store, k) : MIP_INF;
}

double mipmodelincside(const ZLVmodel *model) {
  if (model == nullptr || model->env == nullptr) return MIP_INF;
  ZLVenv *env = model->env;
  if (env->par[P_ZELV_PAR_NOSOLCUTOFF].i != 0) return MIP_INF;
  const mipsearch *s = model->presolved != nullptr ? model->presolved->search : nullptr;
  if (s != nullptr && s->status.load(std::memory_order_relaxed) == MIP_RUNNING) {
    double v = mipincside(s);
    const solstore *st = mainof(s)->store;
    if (v < MIP_INF && st != nullptr) {
      for (int32_t k = 0; k < st->scencount; ++k) v = std::max(v, st->scen[k].obj);
    }
    return v;
  }
  // The pool keeps no per-scenario objectives: a scenario model's pool tells nothing.
  if (model->data == nullptr || model->data->numscenarios > 0) return MIP_INF;
  // The solutions the model reports: those of the store of the search that found them, or,
  // without one, its pool. The pool may hold other points (the starts pooled before the search).
  const solstore *st = s != nullptr ? mainof(s)->store : nullptr;
  const solpool *pool = model->mipinfo != nullptr ? model->mipinfo->pool : nullptr;
  const bool fromstore = st != nullptr && st->count > 0;
  const int32_t count = fromstore ? st->count : (pool != nullptr ? pool->count : 0);
  auto objective = [&](int32_t k) { return fromstore ? st->entries[k].obj : pool->objs[k]; };
  if (count == 0) return MIP_INF;
  if (env->par[P_PoolSearchMode].i > 0) {
    const int32_t k = env->par[P_PoolSolutions].i;
    return count >= k ? objective(k - 1) : MIP_INF;
  }
  return objective(0);
}

double mippoolcutoff(const mipsearch *s) {
  if (s == nullptr) return MIP_INF;
  mipsearch *main = const_cast<mipsearch *>(mainof(s));
  ZLVenv *env = mipenv(main);
  const solstore *st = main->store;
  if (env->par[P_ZELV_PAR_NOSOLCUTOFF].i != 0 || st == nullptr || st->count == 0) return MIP_INF;
  double c = MIP_INF;
  if (main->poolsearchmode > 0) {
    const int32_t k = env->par[P_PoolSolutions].i;
    if (st->count == k) c = solcutofffromobj(main, st->entries[k - 1].obj);
  } else {
    c = solcutofffromobj(main, st->entries[0].obj);
  }
  return std::min(c, poolgapcutoff(env, st->entries[0].obj));
}

double mipsteptol(ZLVenv *env, double v, double step) {
  return std::max(
      {1e-6 * std::fabs(v) + 1e-6, env->par[P_IntFeasTol].d * step, env->par[P_OptimalityTol].d});
}

double mipbestbound(const mipsearch *s, int mode, double raw) {
  const double m = mipincside(s);
  double bound = std::min(raw, m);
  if (mode == 0 || !(std::fabs(bound) < MIP_INF)) return bound;
  // The floors are the objective's least value over the column bounds, which this build does not
  // keep (-1e100): they leave the bound as it is.
  if (mode != 2 || s->comp.count > 0) return bound;
  ZLVenv *env = mipenv(s);
  if (s->objstep > 0) bound = stepup(env, bound, s->objstep, s->objoffset);
  const mipsearch *a = s->active;
  if (a != nullptr && a != s && a->objstep > 0 &&
      (a->objstep != s->objstep || a->objoffset != s->objoffset)) {
    bound = stepup(env, bound, a->objstep, a->objoffset);
  }
  return std::min(bound, m);
}

double mipscenbound(mipsearch *s, int32_t k, int mode) {
  return mipbestbound(s, mode, std::max(scenbound(s, k), mipqueuebound(s)));
}

int miphasrowclass(const mipsearch *s) {
  const miprowclasses *rc = s != nullptr ? s->rowclasses : nullptr;
  if (rc == nullptr) return 0;
  for (int32_t c = RC_BINPART; c <= RC_INTEQCOEF; ++c) {
    if (rc->count[c] > 0) return 1;
  }
  return 0;
}

const double *nodelbarr(const mipnode *node) {
  const mipnodedata *d = node->data;
  return d->localbds != nullptr ? d->localbds : mipcurlb(d->search);
}

const double *nodeubarr(const mipnode *node) {
  const mipnodedata *d = node->data;
  return d->localbds != nullptr ? d->localub : mipcurub(d->search);
}

}  // namespace zelvon
