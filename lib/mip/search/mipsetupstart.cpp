// Start vectors at the search set-up: crush, projection into the current bounds, check, repair
// by a sub-MIP, submission and the guide point.
#include "mip/search/mipsetupstart.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurstartrepair.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A repair is tried only for a vector violated beyond this (rows and bounds).
constexpr double REPAIRTOL = 1e-6;
// Entries of a vector mapped back to its origin that differ beyond this make it a changed one.
constexpr double BACKTOL = 1e-6;

// The largest violation of the lazy constraints of the search's pool at y.
double lazyviolation(const mipsearch *s, const double *y) {
  const cutpool *pool = s->main != nullptr ? s->main->pool : s->pool;
  double v = 0.0;
  if (pool == nullptr) return v;
  for (int32_t k = 0; k < pool->lazy.count; ++k) {
    v = std::max(v, cutviolation(pool->lazy.cuts[k], y));
  }
  return v;
}

// Whether y mapped back to the vector's origin differs from the given x there. With a model,
// through the main search's columns and the model's transform; with neither model nor
// transform (a vector in the search's own columns) nothing differs.
int mappedbackdiffers(ZLVmodel *model, mipsearch *s, const double *x, const double *y,
                      int *differs) {
  *differs = 0;
  ZLVenv *env = mipenv(s);
  const pretrans *t = model != nullptr ? model->pretrans : s->trans;
  if (t == nullptr) return 0;
  const int32_t n = model != nullptr ? model->data->numvars : t->modelcols;
  std::vector<double> up(static_cast<size_t>(std::max(s->main->prob.n, 1)));
  std::vector<double> back(static_cast<size_t>(std::max(std::max(n, t->workcols), 1)));
  const double *point = y;
  if (model != nullptr) {
    int rc = mipuncrushx(s, y, up.data());
    if (rc != 0) return rc;
    point = up.data();
  }
  int rc = preuncrushx(env, t, point, back.data(), n);
  if (rc != 0) return rc;
  for (int32_t j = 0; j < n && *differs == 0; ++j) {
    if (!(std::fabs(back[static_cast<size_t>(j)] - x[j]) <= BACKTOL)) *differs = 1;
  }
  return 0;
}

int setupstart(ZLVmodel *model, mipsearch *s, const double *x, int direct, int32_t kind,
               int32_t flags, int32_t *out, workctr *work) {
  const mipprob &p = s->prob;
  if (p.n <= 0 || x == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inttol = env->par[P_IntFeasTol].d;
  std::vector<double> y(static_cast<size_t>(p.n), ZLV_UNDEFINED);
  // Map into the search's columns: from the model's columns level by level, or through the
  // search's transform from the columns of the search it continues.
  bool mapped = true;
  if (model != nullptr) {
    int fail = 0;
    const int rc = mipcrushx(s, x, y.data(), nullptr, &fail, work);
    if (rc != 0) return rc;
    mapped = fail == 0;
  } else if (s->trans != nullptr) {
    int incomplete = 0;
    const int rc =
        precrushsol(env, s->trans, nullptr, s->model, x, y.data(), &incomplete, -4, work);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    mapped = rc == 0;
  } else {
    std::copy(x, x + p.n, y.begin());
  }
  // A vector that conflicts with presolve gives nothing to check.
  if (!mapped) return 0;
  // Project and complete into the current bounds.
  const int32_t changed = solstartproject(p, mipcurlb(s), mipcurub(s), y.data());
  workcharge(work, 3.0 * p.n);
  // A nearly complete vector may guide the search while it has no incumbent.
  std::vector<double> near;
  if (miphassol(s) == 0 && changed < std::max(500.0, 0.05 * p.n)) near = y;
  // Check, or repair a clearly infeasible vector.
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(p, y.data(), &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, y.data()));
  vio = std::max(vio, lazyviolation(s, y.data()));
  workcharge(work, 2.0 * static_cast<double>(p.nnz + p.n));
  bool checked = vio <= 10.0 * feastol && intvio <= 10.0 * inttol;
  bool repaired = false;
  if (!checked && (vio > REPAIRTOL || intvio > inttol)) {
    double obj = ZLV_UNDEFINED;
    const int rc = heurstartrepair(s, y.data(), &obj, work);
    if (rc != 0) return rc;
    checked = obj < ZLV_UNDEFINED;
    repaired = checked;
  }
  // The guide point: the nearly complete vector when it is better than the one held. It is set
  // before the vector is submitted, since the guide point is only held without an incumbent.
  if (!near.empty()) {
    const double obj = mipprobobj(p, near.data());
    if (obj < s->guide.obj) {
      const int rc = mipsetguide(env, s, nullptr, near.data(), 0, obj);
      if (rc != 0) return rc;
    }
  }
  if (checked) {
    // A vector that had to be moved or repaired, or (not one of the model's starts) that maps
    // back to another vector than the one given, enters marked as such; the user's callback has
    // not seen it.
    int differs = changed > 0 || repaired ? 1 : 0;
    if (differs == 0 && direct == 0) {
      const int rc = mappedbackdiffers(model, s, x, y.data(), &differs);
      if (rc != 0) return rc;
    }
    int32_t tag = kind | flags;
    if (differs != 0) tag = (tag & ~SOL_OFFERED) | SOL_REPAIRED;
    int improved = 0;
    const int rc = solsubmit(s, nullptr, y.data(), tag, &improved, work);
    if (rc != 0) return rc;
    if (out != nullptr) *out = improved;
  }
  return 0;
}

}  // namespace

int mipsetupstart(ZLVmodel *model, mipsearch *s, const double *x, int direct, int32_t kind,
                  int32_t flags, int32_t *out, workctr *work) {
  if (out != nullptr) *out = 0;
  try {
    return setupstart(model, s, x, direct, kind, flags, out, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
