// Pseudocost tables.
#include <algorithm>
#include <cstring>

#include "mip/branch/branch.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"

namespace zelvon {

int brpcnew(mipsearch *search, brpctable **tableP) {
  *tableP = nullptr;
  ZLVenv *env = mipenv(search);
  auto *t = static_cast<brpctable *>(envcalloc(env, 1, sizeof(brpctable)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const size_t n = static_cast<size_t>(std::max(search->prob.n, 1));
  t->n = search->prob.n;
  t->reliab = 4;
  bool ok = true;
  for (int d = 0; d < 2; ++d) {
    t->sum[d] = static_cast<double *>(envcalloc(env, n, sizeof(double)));
    t->cnt[d] = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
    ok = ok && t->sum[d] != nullptr && t->cnt[d] != nullptr;
  }
  if (!ok) {
    brpcfree(env, &t);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *tableP = t;
  return 0;
}

void brpcfree(ZLVenv *env, brpctable **tableP) {
  if (tableP == nullptr || *tableP == nullptr) return;
  for (int d = 0; d < 2; ++d) {
    envfree(env, (*tableP)->sum[d]);
    envfree(env, (*tableP)->cnt[d]);
  }
  envfree(env, *tableP);
  *tableP = nullptr;
}

void brpcsetreliab(brpctable *table, int32_t threshold) { table->reliab = threshold; }

void brpcupdate(brpctable *t, int32_t j, double dist, double gain) {
  if (dist == 0.0 || !(gain >= 0) || j < 0 || j >= t->n) return;
  const int d = dist < 0 ? 0 : 1;
  const double unit = gain / std::fabs(dist);
  t->sum[d][j] += unit;
  t->cnt[d][j]++;
  t->gsum[d] += unit;
  t->gcnt[d]++;
}

double brpcunitgain(const brpctable *t, int32_t j, int dir) {
  if (t->cnt[dir][j] > 0) return t->sum[dir][j] / t->cnt[dir][j];
  if (t->gcnt[dir] > 0) return t->gsum[dir] / t->gcnt[dir];
  return 1.0;
}

int brpchasboth(const brpctable *t, int32_t j) {
  return t->cnt[0][j] > 0 && t->cnt[1][j] > 0 ? 1 : 0;
}

}  // namespace zelvon
