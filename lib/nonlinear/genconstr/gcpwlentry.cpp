// The entry points on general-constraint entries: each function entry is read into the
// approximation's definition.
#include <new>

#include "nonlinear/genconstr/gcpwl.h"
#include "nonlinear/genconstr/gcpwlint.h"
#include "nonlinear/genconstr/gcstore.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The definition takes over the entry's coefficient pointer without copying the array, so the
// entry must stay alive while the definition is in use; both callers below use it only within one
// call.
gcfuncdef funcdefof(const gcentry &c) {
  gcfuncdef d;
  d.kind = c.type;
  d.xvar = c.xvar;
  d.yvar = c.yvar;
  d.a = c.a;
  d.plen = c.plen;
  d.p = c.p;
  d.funcpieces = c.funcpieces;
  d.funcpiecelength = c.funcpiecelength;
  d.funcpieceerror = c.funcpieceerror;
  d.funcpieceratio = c.funcpieceratio;
  return d;
}

}  // namespace

int gcencodefunc(ZLVenv *env, prewmodel *w, const gcentry *c, const gcpwlshared &shared,
                 mdlpendcols *cols, mdlpendrows *rows, mdlpendsos *sos, int32_t *, double *,
                 int32_t *infeasible) {
  // The test relies on the function kinds being numbered without gaps from GC_POLY to GC_LOGISTIC.
  if (c == nullptr || c->type < GC_POLY || c->type > GC_LOGISTIC) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return pwlfuncencode(env, w, funcdefof(*c), shared, cols, rows, sos, infeasible);
}

int gcpwlbudget(ZLVenv *env, prewmodel *w, const gcentry *const *cons, int32_t ncons,
                gcpwlshared *shared) {
  try {
    pwlvec<gcfuncdef> defs{envallocator<gcfuncdef>(env)};
    for (int32_t i = 0; i < ncons; ++i) {
      // Null entries and other kinds are dropped, so positions in defs need not match those in
      // cons. That does no harm because no per-definition counts are requested below.
      if (cons[i] != nullptr && cons[i]->type >= GC_POLY && cons[i]->type <= GC_LOGISTIC) {
        defs.push_back(funcdefof(*cons[i]));
      }
    }
    return pwlbudget(env, w, defs.data(), static_cast<int32_t>(defs.size()), shared, nullptr);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
