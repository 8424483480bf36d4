// Creation, setup and release of a search.
#include "mip/search/mipsearch.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/obbt.h"
#include "mip/propagate/obbtproof.h"

#include "mip/search/miprebuild.h"
#include "mip/search/miprepair.h"

#include "mip/jobs/mipjobs.h"
#include "mip/conflict/bndwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "env/params/params.h"
#include "features/multiobj/scensearch.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/mipcolsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplgraph.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/miprowcancel.h"
#include "mip/heuristics/heurfixedcharge.h"
#include "mip/heuristics/norel/norelstate.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodeflow.h"
#include "mip/node/nodequeue.h"
#include "mip/node/rootrc.h"
#include "mip/search/mipcarry.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/mipimplint.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipqrowkinds.h"
#include "mip/search/mipqsenses.h"
#include "mip/search/miprowclass.h"
#include "mip/search/miprowset.h"
#include "mip/search/mipstruct.h"
#include "mip/solutions/solstore.h"
#include "mip/symmetry/symmetry.h"
#include "mip/symmetry/symgens.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// The objective step: with every objective term on an integer column, the greatest common
// divisor of the coefficients (the objective then takes values constant + k * step).
int mipobjstep(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  s->objstep = 0.0;
  s->objoffset = p.objcon;
  int32_t nz = 0;
  int32_t intnz = 0;
  bool continuous = false;
  auto *list = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(p.n, 1))));
  if (list == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!(std::fabs(p.obj[j]) > 1e-10)) continue;
    ++nz;
    if (p.vtype[j] == 'C') {
      continuous = true;
    } else {
      list[intnz++] = std::fabs(p.obj[j]);
    }
  }
  // Quadratic terms take the objective off any grid.
  if (p.nq > 0) continuous = true;
  s->objnz = nz;
  s->objintnz = continuous ? -1 : intnz;
  if (env->par[P_ZELV_PAR_OBJGCD].i != 0 && !continuous) {
    if (intnz == 0) {
      s->objstep = -MIP_INF;
    } else if (intnz == 1) {
      s->objstep = list[0];
    } else {
      const double g = realgcdarray(intnz, list);
      const double largest = *std::max_element(list, list + intnz);
      s->objstep = g > largest * env->par[P_IntFeasTol].d ? g : 0.0;
    }
  }
  envfree(env, list);
  return 0;
}

void settings(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  const parslot *par = env->par;
  s->feastol = par[P_FeasibilityTol].d;
  s->inttol = par[P_IntFeasTol].d;
  s->opttol = par[P_OptimalityTol].d;
  s->nodemarkowitz = par[P_MarkowitzTol].d;
  const int32_t cuts = par[P_Cuts].i;
  s->cutlevel = cuts < 0 ? 1 : cuts;
  const bool restarted = miprestartfrom(env) != nullptr || s->main->restartsdone > 0;
  s->quickdive = par[P_ZELV_PAR_QUICKDIVE].i != 0 && !restarted ? 1 : 0;
  s->cutpasses = par[P_CutPasses].i < 0 ? 100 : par[P_CutPasses].i;
  if (cuts < 0 && s->quickdive != 0) s->cutpasses = 0;
  auto family = [&](parid id) {
    const int32_t v = par[id].i;
    return v < 0 ? s->cutlevel : v;
  };
  s->covercuts = family(P_CoverCuts);
  s->cliquecuts = family(P_CliqueCuts);
  s->impliedcuts = family(P_ImpliedCuts);
  const int32_t net = par[P_NetworkCuts].i;
  s->networklevel = net >= 0 ? net : (cuts < 0 ? 1 : std::min<int32_t>(cuts, 2));
  s->varbranch = par[P_VarBranch].i;
  s->poolsearchmode = par[P_PoolSearchMode].i;
  // The working aggregation passes: a search copy goes on with the given search's.
  s->cutaggpasses = s->parent != nullptr ? s->parent->cutaggpasses : par[P_CutAggPasses].i;
  const int32_t sb = par[P_ZELV_PAR_SBMAXCANDS].i;
  s->sbcands = sb < 0 ? 10 : sb;
  if (s->varbranch == 1 || s->varbranch == 3) s->sbcands = 0;  // pseudo-reduced cost, most fractional
  if (s->varbranch == 2) s->sbcands = std::max(s->sbcands, 100);  // pseudo shadow price: full
  // With a quadratic objective the relaxations are solved by the QP simplex on their KKT
  // system: the cuts read the simplex tableau of an LP basis and strong branching runs the dual
  // simplex, so both stay off.
  if (s->prob.nq > 0) {
    s->cutlevel = 0;
    s->sbcands = 0;
  }
}

// The heuristic effort of the search. A first search keeps Heuristics as its level and, with
// ZELV_PAR_DYNAMICHEURFAC other than 1, runs at the level times the factor (at most 1; a negative
// product leaves the effort alone). The raised effort is for the first tree only: the search of
// a restart keeps the level of the search it continues and goes back to that level when that
// search ran at the raised effort (an effort changed otherwise stays). Sub-MIPs and the copies
// of background jobs run at the effort they were given.
void heuristicslevel(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  double &effort = env->par[P_Heuristics].d;
  const double factor = env->par[P_ZELV_PAR_DYNAMICHEURFAC].d;
  s->heurlevel = effort;
  if (s->main != s || env->submiplevel != 0 || env->workpublish != nullptr) return;
  const mipsearch *from = miprestartfrom(env);
  if (from == nullptr) {
    const double raised = s->heurlevel * factor;
    if (factor != 1.0 && raised >= 0.0) effort = std::min(raised, 1.0);
    return;
  }
  s->heurlevel = from->main->heurlevel;
  if (factor != 1.0 && mipenv(from)->par[P_Heuristics].d == s->heurlevel * factor) {
    effort = std::min(s->heurlevel, 1.0);
  }
}

// A model whose rows are all binary covering rows is of kind 5; at the default heuristic
// level its heuristics run at 0.001. (A restart's model takes its parameters from this
// search's, so its setup sees the lowered effort and keeps it.)
void coveringmodel(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  const miprowclasses *rc = s->rowclasses;
  if (rc == nullptr || rc->count[RC_BINCOVER] != s->prob.m || s->prob.nq != 0 ||
      mipprobhasq(s->prob)) {
    return;
  }
  s->model->data->state = 5;
  if (s->heurlevel == 0.05) env->par[P_Heuristics].d = 0.001;
}

}  // namespace

int mipsetup(ZLVmodel *presolved, mipsearch *given, mipsearch **searchP, workctr *work) {
  *searchP = nullptr;
  ZLVenv *env = presolved->env;
  void *mem = envcalloc(env, 1, sizeof(mipsearch));
  if (mem == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *s = new (mem) mipsearch{};
  s->status.store(MIP_RUNNING, std::memory_order_relaxed);
  s->phase = 1;
  s->model = presolved;
  s->copyindex = -1;
  s->parent = given;
  s->main = given != nullptr ? given->main : s;
  // A copy goes on with the residual samples of the search it copies.
  if (given != nullptr) s->ctr.lpresiduals = given->ctr.lpresiduals;
  s->active = s;
  s->rootvalue = -1.0;
  s->unresolvedbd = MIP_INF;
  s->selindex = -1;
  s->rootiters = -1.0;
  s->rootoutcome = -1;
  s->rootbound = -MIP_INF;
  s->rootlpbound = -MIP_INF;
  s->rootlpobj = -MIP_INF;
  s->guide.obj = MIP_INF;
  s->rng = static_cast<uint64_t>(env->par[P_Seed].i) + 1;
  s->lastintinf = 2000000000;
  s->heur.rinsfrac = 0.9;
  s->heur.improvefrac = 0.9;
  s->heur.rng = static_cast<uint64_t>(env->par[P_Seed].i) * 7919ULL + 17ULL;
  s->restartlimit = 2000000000;
  s->symmetrymode = env->par[P_DualReductions].i != 0 ? env->par[P_Symmetry].i : 0;
  heuristicslevel(s);
  swinit(&s->runwatch, 1);
  // The set-up's work is that of its own phase stopwatch; the work phases measure seconds too.
  for (int k = 0; k < MIPSW_WORKPHASES; ++k) swinit(&s->ctr.watch[k], 1);
  swstart(&s->ctr.watch[MIPSW_SETUP], &work->work, 1);
  // A main search books the presolve that built its model as its presolve phase.
  if (given == nullptr && presolved->presolvework > 0.0) {
    swaddtime(&s->ctr.watch[MIPSW_PRESOLVE], presolved->presolvesecs, presolved->presolvework);
  }
  int rc = mipprobbuild(presolved, &s->prob);
  // A linear search without SOS constraints may restart 50 times, any other 10 times.
  if (rc == 0) s->restartlimit = s->prob.nq == 0 && s->prob.nsos == 0 ? 50 : 10;
  int32_t implied = 0;
  if (rc == 0 && env->par[P_ZELV_PAR_IMPLIEDINT].i == 1) {
    rc = mipimplint(s, &implied, work);
    if (rc == 0 && env->par[P_ZELV_PAR_NETIMPLIED].i == 1) rc = mipnetworkint(s, &implied, work);
  }
  if (rc == 0) rc = miprelaxinttypes(s);
  if (rc == 0 && env->par[P_ZELV_PAR_DUALIMPLBRANCH].i == 1 && env->par[P_DualReductions].i == 1) {
    rc = miprelaxsingletons(s);
  }
  if (rc == 0) rc = mipobjstep(s);
  if (rc == 0) {
    settings(s);
    // A main search inside a background job takes the job mark of the search that started it.
    const miprootjob *job =
        mipjobof(presolved->ownermodel != nullptr ? presolved->ownermodel : presolved);
    if (s->main == s && job != nullptr && job->search != nullptr) s->jobmark = job->search->jobmark;
    const size_t scratch = static_cast<size_t>(s->prob.n) + static_cast<size_t>(s->prob.m) + 1;
    s->work1 = static_cast<double *>(envmalloc(env, sizeof(double) * scratch));
    s->work2 = static_cast<double *>(envmalloc(env, sizeof(double) * scratch));
    if (s->work1 == nullptr || s->work2 == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) rc = mutexcreate(env, &s->mutex);
  if (rc == 0) rc = mipdomainnew(s, work);
  // The envelope rows of the bilinear rows follow every node LP's bounds.
  if (rc == 0) rc = bndadaptbuildgc(env, s, work);
  if (rc == 0) rc = mipimplicbuild(s, work);
  if (rc == 0) rc = mipimplicsingleton(s, work);
  // The implication graph of the main search, and the bounds its separated sets give.
  if (rc == 0 && s->main == s && env->par[P_ZELV_PAR_PAIRVARS].i == 1) {
    rc = mipimplgraph(s, work);
    int feasible = 1;
    if (rc == 0) rc = mipimplgraphbds(s, &feasible, work);
    if (rc == 0 && feasible == 0) s->domain->dom->infeasible = 1;
  }
  if (rc == 0) rc = miprowclassify(s, work);
  if (rc == 0 && mipprobhasq(s->prob)) rc = mipqconsclassify(s, work);
  if (rc == 0) rc = mipqmethodsetup(s, work);
  if (rc == 0) rc = mipcollocks(env, s);
  if (rc == 0) rc = miproundlevels(env, s, work);
  // Special structures: the continuous SOS members, or without SOS constraints the sets to
  // branch on; then the flow chains that set the aggregation passes.
  if (rc == 0) rc = s->prob.nsos > 0 ? mipcontmark(s) : mipbranchsets(s);
  if (rc == 0) rc = mipflowchains(s, work);
  if (rc == 0) coveringmodel(s);
  if (rc == 0) rc = solstorenew(s);
  if (rc == 0) rc = cutpoolnew(s);
  if (rc == 0) rc = mipqsenses(env, s, work);
  if (rc == 0) rc = mipobjlurkbds(s, work);
  if (rc == 0) rc = miprowcancel(s, work);
  // The columns equations with zero right-hand side define, over the rows as cancelled.
  if (rc == 0) rc = mipdefinedcols(s, work);
  if (rc == 0) rc = miprowsetnew(env, &s->extrarows, s->prob.n, 1, 1);
  if (rc == 0) rc = miprowsetnew(env, &s->objrows, -1, 0, 1);
  if (rc == 0) {
    s->rowsetmult = static_cast<double *>(
        envcalloc(env, static_cast<size_t>(std::max(s->prob.n, 1)), sizeof(double)));
    if (s->rowsetmult == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    s->rowsetcutoff = MIP_INF;
  }
  if (rc == 0) rc = brpcnew(s, nullptr, nullptr, &s->pc);
  if (rc == 0) rc = brpcnew(s, nullptr, nullptr, &s->pcrc);
  if (rc == 0) rc = brpcnew(s, nullptr, nullptr, &s->pcinf);
  // Four observations each way make a column's pseudocosts reliable (measured on MIPLIB
  // against one: fewer nodes on most models).
  if (rc == 0) brpcsetreliab(s->pc, 4);
  if (rc == 0) rc = nodeflowdetect(s, work);
  if (rc == 0 && s->main == s) rc = nodequeuenew(s);
  if (rc == 0 && s->main == s) {
    s->threads = threadcount(env);
    // The tree runs in the calling thread: one worker record.
    s->workerrecs = 1;
    s->workercount = 1;
    s->workers = static_cast<mipworker **>(envcalloc(env, 1, sizeof(mipworker *)));
    if (s->workers == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    if (rc == 0) rc = nodeworkernew(s, 0, &s->workers[0], work);
  }
  // The fixed-charge network heuristic: the main search of a top-level solve looks for its
  // structure, copies take the main search's flag, and a sub-MIP leaves the heuristic off.
  if (rc == 0 && env->par[P_ZELV_PAR_FIXEDCHARGE].i != 0) {
    if (s->main != s) {
      s->fixedcharge = s->main->fixedcharge;
    } else if (env->submiplevel == 0) {
      rc = heurfcsetup(s, work);
    }
  }
  if (rc != 0) {
    mipfree(env, &s);
    return rc;
  }
  // The search of a restart's nested solve continues a search that restarted its tree.
  s->restartsbehind = env->miptreerestarts;
  // A restart of the main search after its root is asked for.
  if (s->main == s && env->par[P_ZELV_PAR_ROOTREPRE].i == 1) mipflagrestart(s, 1);
  // The root of a quadratic objective is solved by the simplex whatever Method asks for.
  const int32_t method = env->par[P_Method].i;
  if (s->main == s && s->prob.nq > 0 && (method < -1 || method > 1) &&
      env->par[P_NodeMethod].i != 2) {
    logmsg(env, "Warning: %s not supported for solving QP root relaxation\n",
           method == 2 ? "Barrier" : (method == 6 ? "PDHG" : "Concurrent"));
    logmsg(env, "         Using dual simplex\n");
  }
  if (s->main == s && env->par[P_NodeMethod].i == 6 && env->par[P_PDHGGPU].i == 1 &&
      env->par[P_NodeLimit].d > 1.0) {
    logmsg(env,
           "Warning: using PDHG on GPU as node method without setting NodeLimit = 1 will lead to "
           "performance degradation\n");
  }
  if (mipdominfeas(s) == 0) {
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    for (int32_t j = 0; j < s->prob.n; ++j) s->fixedatsetup += lb[j] == ub[j] ? 1 : 0;
  }
  swstop(&s->ctr.watch[MIPSW_SETUP], work);
  mipsumtimers(s, work);
  *searchP = s;
  return 0;
}

void mipfree(ZLVenv *env, mipsearch **searchP) {
  if (searchP == nullptr || *searchP == nullptr) return;
  mipsearch *s = *searchP;
  *searchP = nullptr;
  // Background jobs hold copies of the search's model: they end first.
  miprootjobsfreeall(s);
  mipprejobfree(s);
  compfreerec(env, &s->comp);
  for (int32_t w = s->workerrecs - 1; w >= 0; --w) {
    if (s->workers[w] != nullptr) mipguidefree(env, &s->workers[w]->guide);
    nodeworkerfree(env, &s->workers[w]);
  }
  envfree(env, s->workers);
  if (s->main == s) mipqdeferdrop(env, s);
  nodequeuefree(env, &s->queue);
  // The search holds its root only while nothing else refers to it.
  if (s->root != nullptr) nodefreelevel(env, s->root, NODE_GONE);
  brpcfree(env, &s->pc);
  bndadaptmapfree(env, &s->adaptmap);
  obbtproofsetfree(env, &s->obbtproofs);
  bndrowviewfree(s);
  miprepairlevelsfree(s);
  obbtattemptsfree(env, s);
  bndadaptlpfree(env, &s->obbtpending);
  brpcfree(env, &s->pcrc);
  brpcfree(env, &s->pcinf);
  cutpoolfree(env, &s->pool);
  solstorefree(env, &s->store);
  mipguidefree(env, &s->guide);
  heurnorelfree(env, &s->norel);
  scensearchfree(env, &s->scen);
  mipdomainfree(env, &s->domain);
  mipcliquetabfree(env, &s->cliques);
  mipimplicfree(env, &s->impl);
  mipimplicfree(env, &s->slackimpl);
  mipdualimplicsfree(env, &s->dualimpl);
  miprowclassesfree(env, &s->rowclasses);
  mipqsensesfree(env, s);
  mipqrowsfree(env, &s->qrows);
  mipimplgraphfree(env, &s->implgraph);
  cutrowstorefree(env, &s->rowstore);
  mipcolsubstfree(env, s);
  envfree(env, s->rootx);
  envfree(env, s->rowminslack);
  envfree(env, s->relaxsingletypes);
  envfree(env, s->slacktypes);
  envfree(env, s->slackub);
  envfree(env, s->relaxinttypes);
  envfree(env, s->startretryx);
  miphintsfree(env, s);
  brpriofree(env, s);
  mippartitionfree(env, s);
  delete s->subcuts;
  s->subcuts = nullptr;
  miprootrcfree(env, s);
  symfree(env, &s->sym);
  nodeflowfree(env, &s->flow);
  mipstructfree(env, s);
  symstoredfree(env, s);
  miprowsetfree(env, &s->extrarows);
  miprowsetfree(env, &s->objrows);
  envfree(env, s->rowsetmult);
  envfree(env, s->work1);
  envfree(env, s->work2);
  if (s->mutex != nullptr) mutexfree(env, s->mutex);
  mipprobfree(env, &s->prob);
  ZLVmodel *owned = s->ownsmodel != 0 ? s->model : nullptr;
  s->~mipsearch();
  envfree(env, s);
  if (owned != nullptr) mdlfree(&owned);
}

int mipcopyglobalbounds(mipsearch *s, ZLVmodel *copy) {
  const int32_t n = s->prob.n;
  if (n <= 0) return 0;
  std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  const double *clb = mipcurlb(s);
  const double *cub = mipcurub(s);
  for (int32_t j = 0; j < n; ++j) {
    lb[j] = mipinflb(clb[j]) ? -1e100 : clb[j];
    ub[j] = mipinfub(cub[j]) ? 1e100 : cub[j];
  }
  int rc = ZLVsetdblattrarray(copy, "LB", 0, n, lb.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, ub.data());
  return rc;
}

}  // namespace zelvon
