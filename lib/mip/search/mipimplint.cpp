// Implied integers at search setup.
#include "mip/search/mipimplint.h"

#include <cmath>

#include "env/params/params.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

inline bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// The continuous column of an equation with exactly one, and whether the row makes it integer.
int32_t impliedcol(const mipprob &p, int32_t i) {
  int32_t y = -1;
  double a = 0.0;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    if (p.vtype[p.rind[k]] == 'C') {
      y = p.rind[k];
      a = p.rval[k];
      break;
    }
  }
  if (y < 0 || !integral(p.rhs[i] / a)) return -1;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    if (p.rind[k] != y && !integral(p.rval[k] / a)) return -1;
  }
  return y;
}

}  // namespace

int mipimplint(mipsearch *s, int32_t *count, workctr *work) {
  *count = 0;
  mipprob &p = s->prob;
  if (p.m == 0 || p.nint == p.n) return 0;
  ZLVenv *env = mipenv(s);
  const double inttol = env->par[P_IntFeasTol].d;
  auto *cont = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(p.m), sizeof(int32_t)));
  auto *queue = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(p.m)));
  if (cont == nullptr || queue == nullptr) {
    envfree(env, cont);
    envfree(env, queue);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t tail = 0;
  for (int32_t i = 0; i < p.m; ++i) {
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) cont[i] += p.vtype[p.rind[k]] == 'C' ? 1 : 0;
    if (p.sense[i] == '=' && cont[i] == 1) queue[tail++] = i;
  }
  // Each equation enters the queue at most once: its count only falls, and it is queued when
  // it reaches exactly one.
  for (int32_t head = 0; head < tail; ++head) {
    const int32_t i = queue[head];
    if (cont[i] != 1) continue;
    const int32_t y = impliedcol(p, i);
    if (y < 0) continue;
    if (!mipinflb(p.lb[y])) p.lb[y] = std::ceil(p.lb[y] - inttol);
    if (!mipinfub(p.ub[y])) p.ub[y] = std::floor(p.ub[y] + inttol);
    p.vtype[y] = p.lb[y] == 0.0 && p.ub[y] == 1.0 ? 'B' : 'I';
    p.nint++;
    ++*count;
    for (int64_t k = p.cbeg[y]; k < p.cbeg[y + 1]; ++k) {
      const int32_t r = p.cind[k];
      if (--cont[r] == 1 && p.sense[r] == '=') queue[tail++] = r;
    }
  }
  if (work != nullptr) workadd(work, 3.0 * static_cast<double>(p.nnz + p.m) * work->rate);
  envfree(env, cont);
  envfree(env, queue);
  return 0;
}

}  // namespace zelvon
