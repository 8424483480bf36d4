// Pieces both kinds of degenerate moves share: the quiet LP copies they solve, the warm solve
// that falls back to a cold one, the rule on which node LPs they can rebuild from the search's
// rows, and the elapsed-time line of a long run.
#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/miplog.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/store/deactview.h"
#include "model/store/mdlrec.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The answer the simplex gives when it rejected a start basis before any iteration.
constexpr int SPX_BASISREJECTED = 100001;

}  // namespace

int mipquietrelax(mipsearch *s, const double *lb, const double *ub, ZLVmodel **out) {
  int rc = mipbuildlprelax(s, lb, ub, out);
  if (rc != 0) return rc;
  ZLVenv *e = (*out)->env;
  // The copy reaches no user callback; a termination request still stops it.
  envunlinkcallback(e);
  e->par[P_ZELV_PAR_INTBASIS].i = 0;
  e->par[P_Threads].i = 1;
  e->par[P_Cutoff].d = MIP_INF;
  return 0;
}

int miprelaxsolvewarm(ZLVmodel *lp, int algo, const int32_t *vbasis, const int32_t *cbasis,
                      workctr *work) {
  int rc = miprelaxsolve(lp, algo, vbasis, cbasis, work);
  if (rc == SPX_BASISREJECTED) rc = miprelaxsolve(lp, algo, nullptr, nullptr, work);
  return rc;
}

bool mipmovesrowsmatch(const mipsearch *s, const ZLVmodel *lp, const nodelpinfo *info) {
  const int32_t m = lp->data->numconstrs;
  const int32_t cuts = s->pool != nullptr ? s->pool->active.count : 0;
  return info->rows == m && m == s->prob.m + cuts &&
         (lp->data->deact == nullptr || lp->data->deact->count == 0) &&
         bndadaptcount(s->adaptmap) == 0;
}

void mipmoveslog(mipsearch *s, double started, workctr *work) {
  // Outside the parallel tree only: its lines are the driver's.
  if (walltime() - started >= mipenv(s)->par[P_DisplayInterval].i && mipinparallel(s) == 0) {
    miplogelapsed(s, 0, work, "DegenMoves");
  }
}

}  // namespace zelvon
