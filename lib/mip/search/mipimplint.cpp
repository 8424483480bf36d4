// Implied integers at search setup.
#include "mip/search/mipimplint.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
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
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k)
      cont[i] += p.vtype[p.rind[k]] == 'C' ? 1 : 0;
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

namespace zelvon {

int mipimplicsingleton(mipsearch *s, workctr *work) {
  const mipprob &p = s->prob;
  if (p.nq > 0 || p.nsos > 0 || s->impl == nullptr || s->domain == nullptr ||
      mipdominfeas(s) != 0) {
    return 0;
  }
  int32_t binaries = 0;
  for (int32_t j = 0; j < p.n; ++j) binaries += p.vtype[j] == 'B' ? 1 : 0;
  if (binaries == 0 || binaries == p.n) return 0;
  const double inttol = mipenv(s)->par[P_IntFeasTol].d;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  double units = 0.0;
  int rc = 0;
  for (int32_t i = 0; i < p.n && rc == 0; ++i) {
    if (p.vtype[i] == 'B' || p.cbeg[i + 1] - p.cbeg[i] != 1) continue;
    const int32_t r = p.cind[p.cbeg[i]];
    const double A = p.cval[p.cbeg[i]];
    const double c = p.obj[i];
    if (p.sense[r] != '<' || std::fabs(c) <= 1e-6 || std::fabs(A) < 1e-6 || c * A > 0.0) continue;
    if (mipinflb(lb[i]) || mipinfub(ub[i])) continue;
    const double B = (ub[i] - lb[i]) * std::fabs(A);
    if (B < 1e-4) continue;
    // The row's largest activity over the bounds.
    double U = 0.0;
    for (int64_t q = p.rbeg[r]; q < p.rbeg[r + 1] && U < 1e12; ++q) {
      const int32_t j = p.rind[q];
      const double a = p.rval[q];
      const double v = a > 0.0 ? ub[j] : lb[j];
      U = (a > 0.0 ? mipinfub(v) : mipinflb(v)) ? MIP_INF : U + a * v;
    }
    units += static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]);
    if (U >= 1e12) continue;
    // The objective pushes x_i against the row: with a binary at the value that takes its
    // coefficient out of the row's largest activity, x_i has room R above its lower end.
    for (int64_t q = p.rbeg[r]; q < p.rbeg[r + 1] && rc == 0; ++q) {
      const int32_t z = p.rind[q];
      if (p.vtype[z] != 'B') continue;
      const double w = p.rval[q];
      const double R = p.rhs[r] - U + B + std::fabs(w);
      if (0.1 * B > R) break;
      if (lb[z] != 0.0 || ub[z] != 1.0) continue;
      const int32_t value = w < 0.0 ? 1 : 0;
      if (A < 0.0) {
        double bound = std::max(lb[i], ub[i] + R / A);
        if (p.vtype[i] != 'C') bound = std::ceil(bound - inttol);
        rc = mipaddimplic(s, z, value, i, '<', bound);
      } else {
        double bound = std::min(ub[i], lb[i] + R / A);
        if (p.vtype[i] != 'C') bound = std::floor(bound + inttol);
        rc = mipaddimplic(s, z, value, i, '>', bound);
      }
      units += 2.0;
    }
  }
  if (work != nullptr) workadd(work, (units + p.n) * work->rate);
  return rc;
}

}  // namespace zelvon
