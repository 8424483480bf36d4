// The simplification driver: the main pass, then (at full depth) recognition, polynomial
// expansion, coefficient adjustment, flattening, signomials and the trigonometric passes, each
// behind its hidden switch; compaction and duplicate merging when anything changed.
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"

namespace zelvon {

int nlsimplify(ZLVenv *env, prewmodel *w, workctr *wc) {
  auto par = [env](int idx) { return env->par[idx].i; };
  int depth = par(P_ZELV_PAR_PRENL);
  if (depth == 0) return 0;
  int64_t changes = 0;
  int rc = nlsimplifypass(env, w, &changes, 0, wc);
  if (rc != 0) return rc;
  if (depth >= 2) {
    if ((rc = nlrecognize(env, w, &changes, wc)) != 0) return rc;
    nldag *dag = nlpassdag(w);
    if (par(P_ZELV_PAR_NLDAGEXPANDPOLY) != 0 && dag->typecount[NLDAG_PLUS] > 0 &&
        dag->typecount[NLDAG_MULTIPLY] > 0 && (rc = nlexpandpoly(env, w, &changes, wc)) != 0)
      return rc;
    if (par(P_ZELV_PAR_NLDAGCOEFIMPROV) != 0) {
      if ((rc = nlcoefprep(env, w, &changes, wc)) != 0) return rc;
      if ((rc = nlcoefadjust(env, w, &changes, wc)) != 0) return rc;
    }
    if (par(P_ZELV_PAR_NLDAGFLATTENLOG) != 0 && (rc = nlflattenlog(env, w, &changes, wc)) != 0) return rc;
    if (par(P_ZELV_PAR_NLDAGFLATTENEXP) != 0 && (rc = nlflattenexp(env, w, &changes, wc)) != 0) return rc;
    if (par(P_ZELV_PAR_NLDAGSIGREFORM) != 0 && (rc = nlsignomial(env, w, &changes, wc)) != 0) return rc;
    if (par(P_ZELV_PAR_NLDAGSTANDSINCOS) != 0 && (rc = nlstandsincos(env, w, &changes, wc)) != 0) return rc;
    if (par(P_ZELV_PAR_NLDAGFINDSIN2COS2) != 0 && (rc = nlsin2cos2(env, w, &changes, wc)) != 0) return rc;
  }
  if (changes <= 0) return 0;
  nldag *dag = nlpassdag(w);
  if ((rc = nldagcompact(env, dag, wc)) != 0) return rc;
  return nldagmergedup(env, dag, wc);
}

}  // namespace zelvon
