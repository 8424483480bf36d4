// The working model's copy of the nonlinear store: copy, accessors and the domain pass.
#include "nonlinear/expr/nlpresolve.h"

#include <algorithm>

#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexprscratch.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

nlprestore *copyof(const prewmodel *w) { return static_cast<nlprestore *>(w->nlcopy); }

void freecopy(ZLVenv *env, nlprestore **slot) {
  nlprestore *c = *slot;
  if (c == nullptr) return;
  nlexprfree(env, &c->obj);
  if (c->cons != nullptr) {
    for (int32_t i = 0; i < c->ncons; ++i) nlexprfree(env, &c->cons[i]);
  }
  envfree(env, c->cons);
  envfree(env, c->sense);
  envfree(env, c->rhs);
  envfree(env, c->names);
  envfree(env, c);
  *slot = nullptr;
}

}  // namespace

int nlprecopy(ZLVenv *env, prewmodel *w, const nlexpr *obj, int32_t ncons,
              const nlexpr *const *cons, const char *sense, const double *rhs,
              const char *const *names) {
  auto *c = static_cast<nlprestore *>(envcalloc(env, 1, sizeof(nlprestore)));
  if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto fail = [&] {
    freecopy(env, &c);
    return ZLV_ERROR_OUT_OF_MEMORY;
  };
  if (obj != nullptr && obj->nnodes >= 1) {
    if (nlexprcopy(env, &c->obj, obj) != 0) return fail();
    nlexprmarkvars(c->obj, w->colflags, PRE_FNLOBJ);
  }
  if (ncons > 0) {
    const auto n = static_cast<size_t>(ncons);
    c->cons = static_cast<nlexpr **>(envcalloc(env, n, sizeof(nlexpr *)));
    c->sense = static_cast<char *>(envcalloc(env, n, sizeof(char)));
    c->rhs = static_cast<double *>(envcalloc(env, n, sizeof(double)));
    c->names = static_cast<const char **>(envcalloc(env, n, sizeof(const char *)));
    if (c->cons == nullptr || c->sense == nullptr || c->rhs == nullptr || c->names == nullptr) {
      return fail();
    }
    c->ncons = ncons;
    for (int32_t i = 0; i < ncons; ++i) {
      if (nlexprcopy(env, &c->cons[i], cons[i]) != 0) return fail();
    }
    prework(w, 2.0 * ncons);
    for (int32_t i = 0; i < ncons; ++i) {
      c->sense[i] = sense[i];
      c->rhs[i] = rhs[i];
      c->names[i] = names != nullptr ? names[i] : nullptr;
      nlexprmarkvars(c->cons[i], w->colflags, PRE_FNLCON);
    }
  }
  w->nlcopy = c;
  w->nnlcons = ncons > 0 ? ncons : 0;
  return 0;
}

void nlprefree(ZLVenv *env, prewmodel *w) {
  auto *c = copyof(w);
  freecopy(env, &c);
  w->nlcopy = nullptr;
}

int32_t nlprenumconstrs(const prewmodel *w) {
  const nlprestore *c = copyof(w);
  return c != nullptr ? c->ncons : 0;
}

void nlpredelcon(prewmodel *w, int32_t i) { copyof(w)->sense[i] = NLPRE_DELETED; }

void nlpreconrec(const prewmodel *w, int32_t i, nlexpr **expr, char *sense, double *rhs) {
  const nlprestore *c = copyof(w);
  if (expr != nullptr) *expr = c->cons[i];
  if (sense != nullptr) *sense = c->sense[i];
  if (rhs != nullptr) *rhs = c->rhs[i];
}

int nlpredomains(prewmodel *w, double *lb, double *ub) {
  const nlprestore *c = copyof(w);
  if (c == nullptr || c->ncons <= 0) return 0;
  ZLVenv *env = w->env;
  prework(w, c->ncons);
  int32_t largest = 0;
  for (int32_t i = 0; i < c->ncons; ++i) largest = std::max(largest, nlexprlen(c->cons[i]));
  nlexprscratch<int32_t> scratch(env, largest, true);
  if (!scratch.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int warnlog = 0;
  int warnpowlow = 0;
  int warnpowup = 0;
  int warndivlow = 0;
  int warndivup = 0;
  int32_t visited = 0;
  int rc = 0;
  for (int32_t i = 0; i < c->ncons; ++i) {
    ++visited;
    if (c->sense[i] == NLPRE_DELETED) continue;
    const nlexpr *e = c->cons[i];
    int fatal = 0;
    nldomaindiv(env, e->opcode, e->data, e->parent, e->nnodes, lb, ub, w->coltype, &warnlog,
                &warnpowlow, &warnpowup, &warndivlow, &warndivup, &fatal, scratch.get(), w->work);
    if (fatal) {
      rc = 3;
      break;
    }
  }
  prework(w, visited);
  return rc;
}

}  // namespace zelvon
