// The integer-to-binary heuristic.
#include "mip/heuristics/heurint2bin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdlrec.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/pretrans.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The copy with what its presolve left in it, freed on every path out.
struct copyfreer {
  ZLVmodel *m = nullptr;
  ~copyfreer() {
    // The presolve data must go before the model, since it is reached through the model's own
    // fields.
    if (m != nullptr) pretransfree(m->env, &m->pretrans);
    mdlfree(&m);
  }
};

// The heuristic; *objout (may be NULL) receives the objective of a point the search took.
int int2binrun(mipnode *node, mipworker *worker, workctr *work, double budget, double *objout);

}  // namespace

// The width test leaves out fixed columns and those already binary: [0, 1] has width 1 and fails,
// [0, 2] passes. The LP value may miss the interval from 0 to 1 by 1e-6, but 1.4 disqualifies the
// column.
bool heurint2bincand(char type, double lb, double ub, double x) {
  return type == 'I' && ub - lb > 1.5 && x >= -1e-6 && x <= 1.000001;
}

// Bounds of [-3, 7] become [0, 1], while [1, 5] becomes [1, 1] and [-4, 0] becomes [0, 0], so a
// candidate may end up fixed.
void heurint2binbox(double lb, double ub, double *newlb, double *newub) {
  *newlb = std::max(lb, 0.0);
  *newub = std::min(ub, 1.0);
}

// Both conditions must hold. Against 100 rows and 1000 nonzeros, a copy with 40 rows and 800
// nonzeros is too large, but one with 700 nonzeros passes whatever its rows. The row bound uses
// integer division, so 100 / 3 counts as 33.
bool heurint2bintoolarge(int32_t rows, int64_t nnz, int32_t rows0, int64_t nnz0) {
  return static_cast<double>(nnz) >= 0.7142857142857143 * static_cast<double>(nnz0) &&
         rows >= rows0 / 3;
}

int heurint2bin(mipnode *node, mipworker *worker, workctr *work, double budget) {
  return int2binrun(node, worker, work, budget, nullptr);
}

namespace {

int int2binrun(mipnode *node, mipworker *worker, workctr *work, double budget, double *objout) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &P = s->prob;
  ZLVmodel *M = s->model;
  const mdldata &D = *M->data;
  const int32_t n = D.numvars;
  // The copy's columns stand for the search's only when the two agree.
  if (n != P.n) return 0;
  const nodelpinfo *lp = node->data->lp;
  // General integer columns must make up at least half of all columns, rounded down. This test and
  // the need for LP values hold for a forced run too.
  if (D.numintvars - D.numbinvars < n / 2 || lp == nullptr || lp->x == nullptr) return 0;
  const int32_t mode = env->par[P_ZELV_PAR_INT2BINNODES].i;
  // A positive mode forces nothing inside a sub-MIP or after the main search's first node; such
  // calls follow the ordinary path.
  const bool forced = mode > 0 && env->submiplevel == 0 && s->main->nodes == 0.0;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  const double *x = lp->x;
  int32_t cands = 0;
  for (int32_t j = 0; j < n; ++j) cands += heurint2bincand(P.vtype[j], lb[j], ub[j], x[j]) ? 1 : 0;
  workadd(work, 2.0 * n * work->rate);
  // At least half of the columns must be candidates, so 5 of 10 pass and 4 do not; a forced run
  // skips this. Widening before doubling avoids 32-bit overflow.
  if (2 * static_cast<int64_t>(cands) < n && !forced) return 0;

  // The holder frees the copy on each return below, so none of them needs its own clean-up.
  copyfreer own;
  dercopyflags flags;
  flags.noscenarios = 1;
  int rc = dercopycore(M, nullptr, &own.m, flags);
  if (rc != 0) return rc;
  ZLVmodel *copy = own.m;
  // The copy starts from the search's current bounds, so tightenings made so far carry over to
  // columns that are not candidates.
  std::vector<double> clb(lb, lb + n), cub(ub, ub + n);
  for (int32_t j = 0; j < n; ++j) {
    if (heurint2bincand(P.vtype[j], lb[j], ub[j], x[j])) {
      heurint2binbox(lb[j], ub[j], &clb[j], &cub[j]);
    }
  }
  // The search keeps infinite bounds as +-1e30; the copy takes them as infinite.
  for (int32_t j = 0; j < n; ++j) {
    if (mipinflb(clb[j])) clb[j] = -ZLV_INFINITY;
    if (mipinfub(cub[j])) cub[j] = ZLV_INFINITY;
  }
  if (n > 0) {
    rc = ZLVsetdblattrarray(copy, "LB", 0, n, clb.data());
    if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, cub.data());
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) return rc;
  // The copy sits one level below the deeper of the two models: depths 1 and 2 give 3.
  copy->nestdepth =
      std::max(M->nestdepth, s->unpresolved != nullptr ? s->unpresolved->nestdepth : 0) + 1;

  double nodes = 0.0;
  bool sizetest = false;
  if (forced) {
    nodes = static_cast<double>(mode);
    // Lifting the work budget leaves the node count from the parameter as the limit set for a
    // forced run.
    budget = MIP_INF;
  } else {
    nodes = static_cast<double>(env->par[P_SubMIPNodes].i);
    if (env->par[P_MIPFocus].i == 1 || modelisqp(M) != 0) {
      // This branch gets four times the budget and also skips the size test, which otherwise
      // applies only when the Heuristics parameter is below 0.1.
      budget *= 4.0;
    } else {
      sizetest = env->par[P_Heuristics].d < 0.1;
    }
  }
  // The cutoff in the minimisation form of the search, handed to the copy in its own sense.
  const double cutmin = std::min(solpendingbestobj(s, node) + 1e-6, mipgapfortarget(s));
  const bool maximise = D.objsense < 0;
  ZLVenv *ce = copy->env;
  envdropcallbacks(ce);
  envfollowstop(ce, env);
  ce->miptreerestarts = 0;
  submipenvinit(ce, env, 0, work, nodes, budget, maximise ? MIP_INF : cutmin);
  // Without a cutoff the copy may return a point worse than the incumbent, so the later comparison
  // with the worker's cutoff is what filters it.
  if (maximise) {
    // The copy's cutoff is not in the search's form: it runs without one.
    ce->par[P_Cutoff].d = MIP_INF;
    ce->internaldbl = MIP_INF;
  }
  ce->workdeadline = env->workdeadline;
  ce->workpublish = env->workpublish;
  // This comes after submipenvinit, so nothing set there can replace the thread count.
  if (forced) ce->par[P_Threads].i = std::max(1, s->threads);
  if (node->data->isroot != 0 && mipinparallel(s) == 0) {
    rc = envrelaycallback(M, copy);
    if (rc != 0) return rc;
  }
  int status = 0;
  // Presolve runs apart from the solve so that infeasibility and the reduced size are known before
  // any solve work is spent.
  rc = prepresolve(copy, ce->par[P_ZELV_PAR_PREPROBE].i, nullptr, work, &status);
  if (rc != 0) return rc;
  if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) {
    if (forced) logmsg(env, "int2bin presolved model is infeasible\n");
    return 0;
  }
  if (sizetest && !forced) {
    const ZLVmodel *R = copy->presolved;
    // A missing presolved model counts as 0 rows and 0 nonzeros, which for a model with nonzeros
    // is never too large, so the solve goes ahead.
    const int32_t rows = R != nullptr ? R->data->numconstrs : 0;
    const int64_t nnz = R != nullptr ? R->data->numnzs : 0;
    if (heurint2bintoolarge(rows, nnz, D.numconstrs, D.numnzs)) return 0;
  }
  if (forced) logmsg(env, "Run int2bin heuristic\n");
  rc = optsolve(copy, work);
  if (rc != 0) return rc;
  int solcount = 0;
  rc = ZLVgetintattr(copy, "SolCount", &solcount);
  if (rc != 0) return rc;
  if (solcount == 0) {
    if (forced) logmsg(env, "No solution found by int2bin heuristic\n");
    return 0;
  }
  std::vector<double> pt(static_cast<size_t>(std::max(n, 1)));
  double count = 0.0;
  if (n > 0) rc = ZLVgetdblattrarray(copy, "X", 0, n, pt.data());
  if (rc == 0) rc = ZLVgetdblattr(copy, "NodeCount", &count);
  if (rc != 0) return rc;
  // The objective is computed anew from the search's problem because the cutoff it is compared
  // with is in minimisation form, while the copy keeps the model's own sense.
  const double obj = mipprobobj(P, pt.data());
  double vio = 0.0, intvio = 0.0;
  mipprobviol(P, pt.data(), &vio, &intvio);
  if (P.nsos > 0) vio = std::max(vio, mipprobsosmax(P, pt.data()));
  // The small relative factor keeps a point that sits exactly on a tolerance from being lost to
  // rounding.
  if (vio > s->feastol * 1.000001 || intvio > s->inttol * 1.000001) return 0;
  // Written as a negation, the test also rejects a NaN objective.
  if (!(nodeworkercutoff(worker, s) > obj)) return 0;
  // The cutoff is read before the submission because a later drop also counts as success, even
  // when improved stays 0.
  const double before = nodeworkercutoff(worker, s);
  int improved = 0;
  // The heuristic's identifier is shifted above the low eight bits, so it shares one source value
  // with the SOL_HEURISTIC flag.
  rc = solsubmitnode(s, node, pt.data(), SOL_HEURISTIC | (HEUR_INT2BIN << 8), &improved, work);
  if (rc != 0) return rc;
  if (improved != 0 || nodeworkercutoff(worker, s) < before) {
    if (objout != nullptr) *objout = obj;
    if (forced) logmsg(env, "Feasible solution found by int2bin heuristic at node %.0f\n", count);
  }
  return 0;
}

}  // namespace

int heurint2binentry(heurargs &args) {
  return int2binrun(args.node, args.worker, args.work, args.budget, args.objout);
}

}  // namespace zelvon
