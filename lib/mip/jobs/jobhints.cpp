// Variable hints of a search and the root job that fixes the hinted columns. The search keeps
// the hints of the model it solves in its own columns: a hint carries over to a presolved column
// only when presolve kept the column unchanged, so that the hinted value means the same there.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/jobs/mipjobs.h"
#include "mip/search/mipsearch.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool hinted(double v) { return std::isfinite(v) && std::fabs(v) < 1e100; }

}  // namespace

void miphintsfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->hintval);
  envfree(env, s->hintpri);
  s->hintval = nullptr;
  s->hintpri = nullptr;
}

int miphintstake(mipsearch *s, ZLVmodel *model) {
  ZLVenv *env = mipenv(s);
  miphintsfree(env, s);
  if (env->par[P_ZELV_PAR_IGNOREHINTS].i != 0 || model == nullptr || model->data == nullptr) return 0;
  const int32_t n = s->prob.n;
  const int32_t nm = model->data->numvars;
  // The hints of the model solved, or, for the search of a rebuilt model after a restart, those
  // of the search it continues (whose columns the rebuilt model keeps).
  const double *val = model->varhintval;
  const int32_t *pri = model->varhintpri;
  if (val == nullptr && s->restartfrom != nullptr && s->restartfrom->hintval != nullptr &&
      s->restartfrom->prob.n == nm) {
    val = s->restartfrom->hintval;
    pri = s->restartfrom->hintpri;
  }
  if (val == nullptr || n <= 0 || !std::any_of(val, val + nm, hinted)) return 0;
  // Column j of the model becomes column map[j] of the search (-1: none).
  std::vector<int32_t> map(static_cast<size_t>(std::max(nm, 1)), -1);
  pretrans *t = model->pretrans;
  if (t != nullptr) {
    std::vector<int32_t> stat(static_cast<size_t>(std::max(t->workcols, 1)), -1);
    const int rc = precolstatstrict(env, t, stat.data());
    if (rc != 0) return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
    for (int32_t j = 0; j < nm && j < t->workcols; ++j) map[j] = stat[j] < n ? stat[j] : -1;
  } else if (s->model == model || nm == n) {
    for (int32_t j = 0; j < nm; ++j) map[j] = j;
  } else {
    return 0;
  }
  s->hintval = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
  s->hintpri = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n), sizeof(int32_t)));
  if (s->hintval == nullptr || s->hintpri == nullptr) {
    miphintsfree(env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(s->hintval, s->hintval + n, ZLV_UNDEFINED);
  bool any = false;
  for (int32_t j = 0; j < nm; ++j) {
    const int32_t k = map[j];
    if (k < 0 || !hinted(val[j])) continue;
    s->hintval[k] = val[j];
    s->hintpri[k] = pri != nullptr ? pri[j] : 0;
    any = true;
  }
  // No hinted column survived presolve: the search has no hints.
  if (!any) miphintsfree(env, s);
  return 0;
}

int32_t miphintfixings(int32_t n, const double *hint, const int32_t *pri, double *lb, double *ub) {
  if (hint == nullptr) return 0;
  int32_t fixed = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double v = hint[j];
    if (!hinted(v) || pri == nullptr || pri[j] < 2) continue;
    if (v < lb[j] - 1e-6 || v > ub[j] + 1e-6) continue;
    // A hint just outside a bound is fixed at the bound.
    const double f = std::min(std::max(v, lb[j]), ub[j]);
    lb[j] = ub[j] = f;
    ++fixed;
  }
  return fixed;
}

}  // namespace zelvon
