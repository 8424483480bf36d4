// Sign and definedness tests on the bounds of DAG references, shared by the simplification
// passes.
#include "nonlinear/dag/nlsimputil.h"

#include "env/params/params.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// Deeper expressions count as not known to be defined.
constexpr int NLSIMP_DEFDEPTH = 12;

// Walks down from ref and answers false at the first operation that is not known to be defined.
// Columns end the walk as defined, constants when finite; removed nodes and anything twelve levels
// down count as undefined. A shared node is walked once per path that reaches it.
bool defined(const prewmodel *w, const nldag *dag, int32_t ref, int depth) {
  if (ref < 0) return true;
  const nldagnode *n = dag->nodes[ref];
  if (n->state == NLDAG_CONST) return std::isfinite(n->value);
  if (n->state != NLDAG_LIVE || depth >= NLSIMP_DEFDEPTH) return false;
  const int32_t *c = n->children;
  const int32_t k = n->nchildren;
  auto kids = [&]() {
    for (int32_t i = 0; i < k; ++i) {
      if (!defined(w, dag, c[i], depth + 1)) return false;
    }
    return true;
  };
  switch (n->type) {
    case NLDAG_PLUS:
    case NLDAG_MULTIPLY:
    case NLDAG_MINUS:
    case NLDAG_UMINUS:
    case NLDAG_SQUARE:
    case NLDAG_SIN:
    case NLDAG_COS:
    case NLDAG_EXP:
    case NLDAG_LOGISTIC:
    case NLDAG_TANH:
      return kids();
    case NLDAG_EXPA:
      return n->value > 0.0 && kids();
    case NLDAG_DIVIDE:
      // A divisor with bounds [1, 4] passes and one with [0, 4] fails.
      return k == 2 && kids() && nlsimpstrict(w, dag, c[1]);
    case NLDAG_LOG:
    case NLDAG_LOGA:
      // The bound test on the argument comes first, so a failing argument saves the recursive
      // walk.
      return k == 1 && nldaglb(w, dag, c[0]) > 0.0 && kids();
    case NLDAG_SQRT:
      return k == 1 && nldaglb(w, dag, c[0]) >= 0.0 && kids();
    case NLDAG_POW:
      return k == 1 && nlsimppowdefined(w, dag, c[0], n->value) && kids();
    case NLDAG_SIGNPOW:
      return k == 1 && n->value > 0.0 && kids();
    default:
      return false;
  }
}

}  // namespace

bool nlsimpstrict(const prewmodel *w, const nldag *dag, int32_t ref) {
  // An interval that touches zero, such as [0, 5], fails; [0.1, 5] and [-3, -1] pass.
  return nldaglb(w, dag, ref) > 0.0 || nldagub(w, dag, ref) < 0.0;
}

bool nlsimppowdefined(const prewmodel *w, const nldag *dag, int32_t x, double p) {
  // For integers, p > -0.5 means zero or positive, which any x allows; x^-2 needs x away from 0.
  // Fractional powers need a sign: x^0.5 accepts a lower bound of 0, x^-0.5 does not.
  if (nlsimpintegral(p)) return p > -0.5 || nlsimpstrict(w, dag, x);
  const double l = nldaglb(w, dag, x);
  return p > 0.0 ? l >= 0.0 : l > 0.0;
}

bool nlsimpdefined(const prewmodel *w, const nldag *dag, int32_t ref) {
  return defined(w, dag, ref, 0);
}

int nlsimpgate(const ZLVenv *env, int32_t parid, int force) {
  return force != 0 || env->par[parid].i != 0;
}

}  // namespace zelvon
