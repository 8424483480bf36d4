// The guide point of a search and of its workers (see the header).
#include "mip/search/mipguide.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mip/node/mipworker.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The worker of the round whose slot the calling thread uses: w when it works for the tree of
// s, else the worker the thread runs (NULL for a thread that runs none).
mipworker *roundworker(const mipsearch *s, mipworker *w) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (w != nullptr && w->search != nullptr &&
      (w->search->main != nullptr ? w->search->main : w->search) == main) {
    return w;
  }
  return mipturnworker(s);
}

// Copies x (n values) with its objective and level into the slot, growing its vector when the
// slot's is missing or of another length. 0 or 10001 (the slot unchanged).
int guidestore(ZLVenv *env, mipguide *g, const double *x, int32_t n, double obj, int32_t level) {
  if (g->x == nullptr || g->n != n) {
    auto *v =
        static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
    if (v == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    envfree(env, g->x);
    g->x = v;
    g->n = n;
  }
  if (n > 0) std::memcpy(g->x, x, sizeof(double) * static_cast<size_t>(n));
  g->obj = obj;
  g->level = level;
  return 0;
}

// The search of the model's presolved model that holds the guide point handed up, NULL when
// there is none.
const mipsearch *parentsearch(const ZLVmodel *model) {
  if (model == nullptr || model->presolved == nullptr) return nullptr;
  const mipsearch *s = model->presolved->search;
  if (s == nullptr) return nullptr;
  return s->active != nullptr ? s->active : s;
}

}  // namespace

mipguide *mipguideslot(mipsearch *s, mipworker *w) {
  if (mipinparallel(s) != 0) {
    mipworker *k = roundworker(s, w);
    return k != nullptr ? &k->guide : nullptr;
  }
  return &s->guide;
}

int mipguideget(const mipsearch *s, const mipworker *w, const double **x, double *obj,
                int32_t *level) {
  const mipguide *g = &s->guide;
  if (mipinparallel(s) != 0) {
    if (const mipworker *k = roundworker(s, const_cast<mipworker *>(w)); k != nullptr)
      g = &k->guide;
  }
  const bool holds = mipguideholds(*g);
  if (x != nullptr) *x = holds ? g->x : nullptr;
  if (obj != nullptr) *obj = holds ? g->obj : MIP_INF;
  if (level != nullptr) *level = holds ? g->level : MIP_GUIDE_NOLEVEL;
  return holds ? 1 : 0;
}

int mipsetguide(ZLVenv *env, mipsearch *s, mipworker *w, const double *x, int32_t level,
                double obj) {
  if (x == nullptr || miphassol(s) != 0) return 0;
  mipguide *g = mipguideslot(s, w);
  // A thread outside the round's workers has no slot of its own and may not write the search's.
  if (g == nullptr) return 0;
  if (mipguideholds(*g) && g->level < level) return 0;
  if (obj == MIP_UNDEF) obj = mipprobobj(s->prob, x);
  if (!(obj < MIP_INF)) return 0;
  const int rc = guidestore(env, g, x, s->prob.n, obj, level);
  if (rc == 0 && g != &s->guide) g->fresh = 1;
  return rc;
}

int miphaspoint(const mipsearch *s) {
  if (miphassol(s) != 0) return 1;
  return mipguideget(s, nullptr, nullptr, nullptr, nullptr);
}

int mipparenthasguide(const ZLVmodel *model) {
  const mipsearch *s = parentsearch(model);
  return s != nullptr && mipguideholds(s->guide) ? 1 : 0;
}

int32_t mipparentguidelevel(const ZLVmodel *model) {
  const mipsearch *s = parentsearch(model);
  return s != nullptr && mipguideholds(s->guide) ? s->guide.level : MIP_GUIDE_NOLEVEL;
}

int mipparentguideget(ZLVenv *env, const ZLVmodel *model, double *x_out, int *found) {
  *found = 0;
  const mipsearch *s = parentsearch(model);
  if (s == nullptr || !mipguideholds(s->guide)) return 0;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  // Every search of this build works in the presolved model's columns (mipuncrushx keeps them),
  // so the model's transform alone maps the point back.
  if (model->pretrans != nullptr) {
    const int rc = preuncrushx(env, model->pretrans, s->guide.x, x_out, n);
    if (rc != 0) return rc;
  } else if (s->guide.n == n) {
    std::copy(s->guide.x, s->guide.x + n, x_out);
  } else {
    return 0;
  }
  // Columns that presolve removed without a value are completed towards 0 within their bounds.
  for (int32_t j = 0; j < n; ++j) {
    if (x_out[j] < MIP_UNDEF) continue;
    const double l = d.lb[j];
    const double u = d.ub[j];
    x_out[j] = l <= 0.0 && 0.0 <= u ? 0.0 : (l > 0.0 ? l : u);
  }
  *found = 1;
  return 0;
}

int mipguidefromsub(mipsearch *s, mipworker *w, const ZLVmodel *sub) {
  if (miphassol(s) != 0 || mipparenthasguide(sub) == 0) return 0;
  const int32_t level = mipparentguidelevel(sub);
  int32_t have = MIP_GUIDE_NOLEVEL;
  if (mipguideget(s, w, nullptr, nullptr, &have) != 0 && have < level) return 0;
  const int32_t n = s->prob.n;
  if (sub->data->numvars != n) return 0;
  ZLVenv *env = mipenv(s);
  auto *x =
      static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int found = 0;
  int rc = mipparentguideget(env, sub, x, &found);
  if (rc == 0 && found != 0) rc = mipsetguide(env, s, w, x, level, MIP_UNDEF);
  envfree(env, x);
  return rc;
}

int mipguideroundstart(mipsearch *s, mipworker *const *workers, int32_t count) {
  ZLVenv *env = mipenv(s);
  const mipguide &sg = s->guide;
  for (int32_t k = 0; k < count; ++k) {
    mipworker *w = workers[k];
    if (w == nullptr) continue;
    w->guide.fresh = 0;
    if (!mipguideholds(sg)) continue;
    if (mipguideholds(w->guide) && sg.level >= w->guide.level) continue;
    const int rc = guidestore(env, &w->guide, sg.x, sg.n, sg.obj, sg.level);
    if (rc != 0) return rc;
  }
  return 0;
}

int mipguideroundend(mipsearch *s, mipworker *const *workers, int32_t count) {
  ZLVenv *env = mipenv(s);
  for (int32_t k = 0; k < count; ++k) {
    mipworker *w = workers[k];
    if (w == nullptr || w->guide.fresh == 0) continue;
    w->guide.fresh = 0;
    // Outside the round mipsetguide writes the search's slot.
    const int rc = mipsetguide(env, s, nullptr, w->guide.x, w->guide.level, w->guide.obj);
    if (rc != 0) return rc;
  }
  return 0;
}

void mipguidefree(ZLVenv *env, mipguide *g) {
  if (g == nullptr) return;
  envfree(env, g->x);
  g->x = nullptr;
  g->n = 0;
  g->obj = MIP_INF;
  g->level = 0;
  g->fresh = 0;
}

}  // namespace zelvon
