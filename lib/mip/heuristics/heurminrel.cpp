// The MinRel heuristic.
#include "mip/heuristics/heurminrel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipguide.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A bound on the total violation from which the model counts as infeasible.
constexpr double PROOFBOUND = 1e-4;
// A sub-MIP optimum below this total violation is taken as a point of the model.
constexpr double ZEROVIOL = 1e-6;

// Seconds since the start of the work counter (0 for an untimed one).
double elapsed(const workctr *work) {
  // A negative start time marks an untimed counter, so the clock is read only for a timed one.
  return work != nullptr && work->starttime >= 0.0 ? walltime() - work->starttime : 0.0;
}

// Frees the sub-model on every path out.
struct submodelfreer {
  ZLVmodel *m = nullptr;
  ~submodelfreer() { mdlfree(&m); }
};

}  // namespace

// An equality can be missed on either side, so it needs both signs: with x = 5 and activity 7, the
// -1 column at 2 gives 7 - 2 = 5, and with activity 3 the +1 column at 2 closes the gap. An
// inequality leaves coef[1] unset, so callers may read only as many entries as the returned count.
int32_t heurminrelcols(char sense, double coef[2]) {
  if (sense == '=') {
    coef[0] = -1.0;
    coef[1] = 1.0;
    return 2;
  }
  // The row keeps its sense: the column must move its activity towards the feasible side.
  coef[0] = sense == '>' ? 1.0 : -1.0;
  return 1;
}

// The comparison is against the largest double below 1e-4, so a bound of exactly 1e-4 already
// counts as a proof.
bool heurminrelproof(double bound) { return bound > std::nextafter(PROOFBOUND, 0.0); }

// Only MIP calls refresh the record; a polling call works with the values of the last MIP call.
// Any non-zero code from a query or from the parent's poll is returned at once, before the proof
// test.
int heurminrelcb(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  auto *rec = static_cast<minrelprogress *>(usrdata);
  const double now = elapsed(rec->work);
  if (where == ZLV_CB_MIP) {
    double nodes = 0.0, best = 0.0, bound = 0.0;
    int rc = ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &nodes);
    if (rc == 0) rc = ZLVcbget(cbdata, where, ZLV_CB_MIP_OBJBST, &best);
    if (rc == 0) rc = ZLVcbget(cbdata, where, ZLV_CB_MIP_OBJBND, &bound);
    if (rc != 0) return rc;
    const double sense = model != nullptr && model->data != nullptr
                             ? static_cast<double>(model->data->objsense)
                             : 1.0;
    rec->nodes = nodes;
    rec->objbest = best * sense;
    rec->objbound = bound * sense;
  }
  if (rec->parent != nullptr) {
    const int rc = envpollcallback(rec->parent, rec->work);
    if (rc != 0) return rc;
    const double d = rec->parent->par[P_DisplayInterval].i;
    // Lines follow multiples of the interval, not the time since the last line: with d = 5 and the
    // last line at 4s, 6s prints (1 > 0), but 9s then does not (1 > 1 fails). The test d > 0 also
    // guards the division.
    if (d > 0.0 && static_cast<int32_t>(std::floor(now / d)) >
                       static_cast<int32_t>(std::floor(rec->lastline / d))) {
      logmsg(rec->parent,
             "MinRel: %.0f nodes explored, relaxation %.2e, total elapsed time %.0fs\n", rec->nodes,
             rec->objbest, now);
      rec->lastline = now;
    }
  }
  // A proof in hand: the sub-solve stops at its next limit test instead of closing its tree.
  if (heurminrelproof(rec->objbound)) {
    auto *cb = static_cast<struct cbdata *>(cbdata);
    // solver is read as a mipsearch only under the MIP code, so the cast must stay behind this
    // test.
    if (cb != nullptr && cb->solver != nullptr && where == ZLV_CB_MIP) {
      const auto *search = static_cast<const mipsearch *>(cb->solver);
      if (search->model != nullptr) search->model->env->par[P_ZELV_PAR_VTIMELIMIT].d = 0.0;
    }
    if (model != nullptr) model->env->par[P_ZELV_PAR_VTIMELIMIT].d = 0.0;
  }
  return 0;
}

int heurminrel(mipnode *node, mipworker *worker, int32_t *infeas, double *objout, workctr *work,
               double budget) {
  *infeas = 0;
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &P = s->prob;
  ZLVmodel *model = s->model;
  const int32_t n = model->data->numvars, m = model->data->numconstrs;
  // The sub-model's columns map onto the search's only when the two agree.
  if (n != P.n) return 0;
  // Declared before the copy, so each return below frees the sub-model.
  submodelfreer own;
  int rc = dercopynoobj(model, &own.m);
  if (rc != 0) return rc;
  ZLVmodel *sub = own.m;
  // The new columns go behind the n copied ones, which keep their indices. With cost 1 and range
  // [0, infinity) their sum is the total violation; rows '<', '=' and '>' together add 1 + 2 + 1 =
  // 4 columns.
  for (int32_t i = 0; i < m && rc == 0; ++i) {
    double coef[2];
    const int32_t k = heurminrelcols(model->data->sense[i], coef);
    for (int32_t c = 0; c < k && rc == 0; ++c) {
      const int row = i;
      rc = ZLVaddvar(sub, 1, &row, &coef[c], 1.0, 0.0, ZLV_INFINITY, 'C', nullptr);
    }
  }
  if (rc == 0) rc = ZLVupdatemodel(sub);
  if (rc != 0) return rc;
  // One level deeper in the chain of sub-models than the model the search came from.
  int32_t depth = model->nestdepth;
  for (const ZLVmodel *u : {s->unpresolved, s->main->unpresolved}) {
    if (u != nullptr) depth = std::max(depth, u->nestdepth);
  }
  sub->nestdepth = depth + 1;

  ZLVenv *se = sub->env;
  envdropcallbacks(se);
  envfollowstop(se, env);
  se->miptreerestarts = 0;
  const int32_t nodes = env->par[P_MinRelNodes].i;
  submipenvinit(se, env, 0, work, static_cast<double>(nodes), budget, MIP_INF);
  // The sub-MIP's objective is a violation, so a cutoff in terms of the model's objective would be
  // meaningless here. These settings come after submipenvinit so that they override whatever it
  // sets.
  se->par[P_Cutoff].d = MIP_INF;
  se->internaldbl = MIP_INF;
  se->par[P_SolutionLimit].i = MIP_NOLIMIT;
  se->workdeadline = env->workdeadline;
  se->workpublish = env->workpublish;
  mipsubthreads(se, s);

  // The bound starts at -1e100, so no proof can fire before the first MIP call. The callback holds
  // a pointer to this local record, which is why it is removed right after the solve.
  minrelprogress prog{work, elapsed(work), env, 0.0, MIP_INF, -MIP_INF};
  const int32_t out = env->par[P_OutputFlag].i;
  // The parent's callback is polled only from the search's own thread, outside a round of the
  // parallel tree.
  const bool withcb = (out > 0 || (out == 0 && env->log.usercb != nullptr)) &&
                      mipinparallel(s) == 0 && curthreadnum(env) == 0;
  if (withcb) {
    rc = cbinstall(se, sub, heurminrelcb, nullptr, &prog, 1,
                   (1 << ZLV_CB_POLLING) | (1 << ZLV_CB_MIP));
    if (rc != 0) return rc;
  }
  logmsg(env, "Exploring %d nodes in MinRel heuristic\n", nodes);
  const int inrun = envinrun(se);
  if (withcb) envsetinrun(se, 1);
  rc = optsolve(sub, work);
  // The flag and the callback are reset before rc is tested, so a failed solve leaves neither
  // behind.
  if (withcb) {
    envsetinrun(se, inrun);
    cbinstall(se, sub, nullptr, nullptr, nullptr, 1, 0);
  }
  if (rc != 0) return rc;
  int status = 0;
  double objval = MIP_INF, bound = -MIP_INF, count = 0.0;
  rc = ZLVgetintattr(sub, "Status", &status);
  if (rc == 0 && status == ZLV_OPTIMAL) rc = ZLVgetdblattr(sub, "ObjVal", &objval);
  // The bound is read for every status, since a solve stopped on its node budget may still have
  // proved infeasibility.
  if (rc == 0) rc = ZLVgetdblattr(sub, "ObjBound", &bound);
  if (rc == 0) rc = ZLVgetdblattr(sub, "NodeCount", &count);
  if (rc != 0) return rc;
  // Between the two thresholds nothing is concluded: an optimum of 5e-5 is neither a point (not
  // below 1e-6) nor a proof (below 1e-4).
  if (status == ZLV_OPTIMAL && objval < ZEROVIOL) {
    std::vector<double> x(static_cast<size_t>(std::max(n, 1)));
    if (n > 0) rc = ZLVgetdblattrarray(sub, "X", 0, n, x.data());
    if (rc != 0) return rc;
    const double obj = mipprobobj(P, x.data());
    // The sub-MIP ignored the model's objective, so its point may be no better than what is known;
    // the negated test also drops a NaN objective.
    if (!(obj < nodeworkercutoff(worker, s))) return 0;
    double vio = 0.0, intvio = 0.0;
    mipprobviol(P, x.data(), &vio, &intvio);
    if (P.nsos > 0) vio = std::max(vio, mipprobsosmax(P, x.data()));
    // The point is measured again without its violation columns, because their values add to the
    // sub-MIP's own tolerance: a column at 9e-7 plus a row missed by 5e-7 gives 1.4e-6. A point
    // that fails goes to mipsetguide instead of the store, and *objout stays 1e100.
    if (vio > s->feastol || intvio > s->inttol) {
      logmsg(env, "Solution found by MinRel heuristic did not satisfy tolerances\n");
      return mipsetguide(env, s, worker, x.data(), 0, obj);
    }
    // Read just before submitting, so that a lowered cutoff shows the point was taken even when
    // improved stays 0.
    const double before = nodeworkercutoff(worker, s);
    int improved = 0;
    rc = solsubmitnode(s, node, x.data(), SOL_HEURISTIC | (HEUR_MINREL << 8), &improved, work);
    if (rc != 0) return rc;
    if (improved != 0 || nodeworkercutoff(worker, s) < before) {
      if (objout != nullptr) *objout = obj;
      if (mipinparallel(s) != 0) {
        logmsg(env, "Solution candidate found by MinRel heuristic at node %.0f\n", count);
      } else {
        logmsg(env, "Feasible solution found by MinRel heuristic at node %.0f\n", count);
      }
    }
    return 0;
  }
  if (heurminrelproof(bound)) {
    logmsg(env, "Model proven infeasible by MinRel heuristic\n");
    *infeas = 1;
  } else {
    logmsg(env, "No solution found by MinRel heuristic\n");
  }
  return 0;
}

// heurminrel writes *infeas unconditionally, so a local flag stands in when the caller passes no
// infeasout.
int heurminrelentry(heurargs &args) {
  int32_t flag = 0;
  const int rc =
      heurminrel(args.node, args.worker, args.infeasout != nullptr ? args.infeasout : &flag,
                 args.objout, args.work, args.budget);
  return rc;
}

}  // namespace zelvon
