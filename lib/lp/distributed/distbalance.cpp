// Between the cycles of the distributed phase: open nodes moved from the workers with the most
// to those running short, solutions mapped between the workers' presolved model and the user's
// model through the presolve transform chain, and the gap test of the manager.
#include "lp/distributed/distmip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/envlife/envrec.h"
#include "mip/node/nodexchange.h"
#include "mip/search/mipstate.h"
#include "model/stats/statviolation.h"
#include "presolve/core/preconst.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A block of count elements from the environment's allocator, freed on scope exit.
template <class T>
class envblock {
 public:
  envblock(ZLVenv *env, size_t count, bool zero = false) : env_(env) {
    const size_t n = std::max<size_t>(count, 1);
    p_ = static_cast<T *>(zero ? envcalloc(env, n, sizeof(T)) : envmalloc(env, n * sizeof(T)));
  }
  ~envblock() { envfree(env_, p_); }
  envblock(const envblock &) = delete;
  envblock &operator=(const envblock &) = delete;
  bool ok() const { return p_ != nullptr; }
  T *get() const { return p_; }
  T &operator[](size_t i) const { return p_[i]; }

 private:
  ZLVenv *env_;
  T *p_ = nullptr;
};

int32_t modelcols(const ZLVmodel *model) {
  return model != nullptr && model->data != nullptr ? model->data->numvars : 0;
}

// The longest vector any step of the chain reads or writes.
int32_t chainwidth(int t, pretrans *const *chain, int32_t atleast) {
  int32_t w = std::max(atleast, 1);
  for (int32_t k = 0; k < t; ++k) {
    const pretrans *p = chain[k];
    if (p == nullptr) continue;
    w = std::max({w, p->modelcols, p->workcols, p->precols, p->crushcols});
  }
  return w;
}

}  // namespace

int distbalancenodes(ZLVmodel *model, int n, ZLVmodel **jobmodels, double *open, int64_t *near,
                     double *bound, int target) {
  if (n <= 1) return 0;
  ZLVenv *env = model->env;
  envblock<int32_t> need(env, static_cast<size_t>(n), true);
  envblock<double> key(env, static_cast<size_t>(n));
  envblock<int32_t> order(env, static_cast<size_t>(n));
  if (!need.ok() || !key.ok() || !order.ok()) return ZLV_ERROR_OUT_OF_MEMORY;

  double total = 0.0;
  int64_t nearsum = 0;
  for (int32_t i = 0; i < n; ++i) {
    total += open[i];
    nearsum += near[i];
  }
  // Demand: workers far below the average, and below a quarter of a cycle's nodes, ask to be
  // brought up to three quarters of the average, at most half a cycle's nodes.
  const double average = total / n;
  const double level = std::trunc(0.75 * average);
  int64_t demand = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (open[i] < 0.5 * average && open[i] < target / 4) {
      need[i] = static_cast<int32_t>(std::min(level - open[i], static_cast<double>(target / 2)));
      demand += need[i];
    }
  }
  if (demand < 1) {
    // Enough nodes everywhere: when the nodes close to the incumbent crowd on some workers,
    // those without any ask for a few.
    if (demand != 0 || nearsum <= 20 * static_cast<int64_t>(n)) return 0;
    for (int32_t i = 0; i < n; ++i) {
      key[i] = static_cast<double>(near[i]);
      if (near[i] == 0) {
        need[i] = 10;
        demand += 10;
      }
    }
  } else {
    for (int32_t i = 0; i < n; ++i) key[i] = open[i];
  }
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  argsortdbldesc(n, key.get(), order.get());

  // Supply: level the top workers down together until the demand is covered; what they were
  // lowered by is what each can give (a negative need).
  for (int32_t j = 0; j + 1 < n; ++j) {
    const int64_t share = demand / (j + 1);
    const int64_t step = std::min(
        static_cast<int64_t>(std::trunc(key[order[j]] - key[order[j + 1]])), share);
    for (int32_t k = 0; k <= j; ++k) need[order[k]] -= static_cast<int32_t>(step);
    demand -= step * (j + 1);
  }

  // Transfers from the top of the order to its bottom until the two positions meet.
  int32_t g = 0;
  int32_t r = n - 1;
  while (g < r) {
    const int32_t giver = order[g];
    const int32_t taker = order[r];
    const int32_t amount = std::min(need[taker], -need[giver]);
    if (amount <= 0) break;
    int32_t moved = amount;
    uint64_t size = 0;
    unsigned char *buffer = nullptr;
    double best = -1e100;
    ZLVmodel *from = jobmodels[giver];
    int rc = nodeexport(from, &moved, &size, &buffer, &best);
    if (rc != 0) return rc;
    if (moved > 0) rc = nodeimport(jobmodels[taker], size, buffer);
    envfree(from->env, buffer);
    if (rc != 0) return rc;
    bound[taker] = -1e100;
    open[giver] -= moved;
    key[giver] -= moved;
    open[taker] += moved;
    key[taker] += moved;
    need[giver] += moved;
    need[taker] -= moved;
    if (moved == 0) need[giver] = 0;
    if (need[giver] >= 0) ++g;
    if (need[taker] < 1) --r;
  }
  return 0;
}

int distuncrushsol(ZLVmodel *model, int t, pretrans **chain, const double *x, int m,
                   double *out) {
  ZLVenv *env = model->env;
  const int32_t ncols = modelcols(model);
  const int32_t width = chainwidth(t, chain, std::max(ncols, m));
  envblock<double> cur(env, static_cast<size_t>(width), true);
  envblock<double> next(env, static_cast<size_t>(width), true);
  if (!cur.ok() || !next.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  if (m > 0) std::memcpy(cur.get(), x, sizeof(double) * static_cast<size_t>(m));
  double *a = cur.get();
  double *b = next.get();
  // Outward, from the workers' presolved model to the user's; a search on its model's own
  // columns leaves the vector as it is.
  for (int32_t k = 0; k < t; ++k) {
    if (chain[k] == nullptr) continue;
    const int rc = preuncrushx(env, chain[k], a, b, chain[k]->modelcols);
    if (rc != 0) return rc;
    std::swap(a, b);
  }
  if (ncols > 0) std::memcpy(out, a, sizeof(double) * static_cast<size_t>(ncols));
  return 0;
}

int distcrushsol(ZLVmodel *model, ZLVmodel *presolved, int t, pretrans **chain, const double *x,
                 double *out, int *rejected, workctr *limits) {
  *rejected = 0;
  ZLVenv *env = model->env;
  const int32_t ncols = modelcols(model);
  const int32_t pcols = modelcols(presolved);
  const int32_t width = chainwidth(t, chain, std::max(ncols, pcols));
  envblock<double> cur(env, static_cast<size_t>(width), true);
  envblock<double> next(env, static_cast<size_t>(width), true);
  if (!cur.ok() || !next.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  if (ncols > 0) std::memcpy(cur.get(), x, sizeof(double) * static_cast<size_t>(ncols));
  double *a = cur.get();
  double *b = next.get();
  // Inward, from the user's model to the workers' presolved model; only the last step knows
  // its target model (the completion of undetermined values needs it).
  for (int32_t k = t - 1; k >= 0; --k) {
    if (chain[k] == nullptr) continue;
    int incomplete = 0;
    const int rc = precrushsol(env, chain[k], nullptr, k == 0 ? presolved : nullptr, a, b,
                               &incomplete, -4, limits);
    if (rc == PRE_NOMAP || (rc == 0 && incomplete != 0)) {
      *rejected = 1;
      return 0;
    }
    if (rc != 0) return rc;
    std::swap(a, b);
  }
  double vio = 0.0;
  const int rc = statsolvio(presolved, a, 1, &vio, nullptr, 0);
  // A point whose constraints cannot be checked here is not one the workers can rely on.
  if (rc == ZLV_ERROR_NOT_SUPPORTED) {
    *rejected = 1;
    return 0;
  }
  if (rc != 0) return rc;
  if (vio > 10.0 * env->par[P_FeasibilityTol].d) {
    *rejected = 1;
    return 0;
  }
  if (pcols > 0) std::memcpy(out, a, sizeof(double) * static_cast<size_t>(pcols));
  return 0;
}

int distgapstatus(ZLVmodel *model, double granularity, double offset, double objective,
                  double bound) {
  if (bound >= 1e100) return 0;
  ZLVenv *env = model->env;
  if (granularity != 0.0) bound = mipstepround(env, bound, granularity, offset);
  const double gap = env->par[P_MIPGap].d;
  const double gapabs = env->par[P_MIPGapAbs].d;
  if (gap > 0.0 && objective < 1e100 &&
      std::fabs(objective - bound) / std::max(std::fabs(objective), 1e-6) < gap) {
    return ZLV_OPTIMAL;
  }
  if (gapabs > 0.0 && objective - bound < gapabs) return ZLV_OPTIMAL;
  return 0;
}

}  // namespace zelvon
