// Concurrent root jobs: their start on spare threads during the root, the job-side reports of
// the job's own search, the main search's import, and the release.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "features/multiobj/scenjobs.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/jobs/mipjobs.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodequeue.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipquery.h"
#include "mip/solutions/solstore.h"
#include "model/stats/stats.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "presolve/transform/preuncrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/modelclass.h"
#include "runtime/memory.h"
#include "runtime/checks.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int32_t loadflag(const int32_t &flag) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(flag)).load(std::memory_order_acquire);
}
void storeflag(int32_t &flag, int32_t value) {
  std::atomic_ref<int32_t>(flag).store(value, std::memory_order_release);
}

// Stops the job at its next limit check (its copy sees a work deadline already passed).
void raisestop(miprootjob *job) {
  storeflag(job->stop, 1);
  std::atomic_ref<double>(job->deadline).store(-1.0, std::memory_order_relaxed);
}

// The local-optimum job: the NL barrier's point of the model before its reformulation, in the
// columns of the main search's model (the columns the reformulation appended come back from the
// crush at the import), goes through the main search's transform into the model's own columns
// and is queued with its objective there.
int runlocal(miprootjob *job) {
  int rc = optsolve(job->copy, &job->work);
  if (rc != 0) return rc;
  int status = 0;
  rc = ZLVgetintattr(job->copy, "Status", &status);
  if (rc != 0) return rc;
  if (status != ZLV_OPTIMAL && status != ZLV_SUBOPTIMAL && status != ZLV_LOCALLY_OPTIMAL) return 0;
  const mipsearch *s = job->search;
  const int32_t n = job->copy->data->numvars;
  std::vector<double> x(static_cast<size_t>(std::max(std::max(s->prob.n, n), 1)), 0.0);
  rc = ZLVgetdblattrarray(job->copy, "X", 0, n, x.data());
  if (rc != 0) return rc;
  const pretrans *t = s->trans;
  std::vector<double> out;
  const ZLVmodel *orig = s->model;
  if (t != nullptr) {
    out.assign(static_cast<size_t>(std::max(std::max(t->modelcols, t->workcols), 1)), 0.0);
    rc = preuncrushx(job->env, t, x.data(), out.data(), t->modelcols);
    if (rc != 0) return rc;
    if (s->unpresolved != nullptr) orig = s->unpresolved;
  } else {
    out = x;
  }
  if (static_cast<int32_t>(out.size()) < job->ncols) return 0;
  double obj = 0.0;
  rc = statobjvalacc(const_cast<ZLVmodel *>(orig), out.data(), &obj);
  if (rc != 0) return rc;
  return solhelperqueue(job, out.data(), obj, 47, job->work.work);
}

void jobentry(void *arg) {
  auto *job = static_cast<miprootjob *>(arg);
  storeflag(job->started, 1);
  int rc = 0;
  if (std::atomic_ref<int32_t>(job->stop).load(std::memory_order_acquire) == 0) {
    if (job->kind == SCENJOB_KIND) {
      rc = scenjobrun(job);
    } else if (job->kind == JOB_LOCALNLP) {
      rc = runlocal(job);
    } else {
      rc = optsolve(job->copy, &job->work);
    }
  }
  job->status = rc;
  job->finishwork = job->work.work;
  mipjobpublish(job, job->work.work);
  // Everything the job wrote is visible to a thread that sees done.
  storeflag(job->done, 1);
}

// The seed of a job: 64-bit arithmetic folded into the parameter's range.
int32_t jobseed(int32_t seed, int32_t index, int32_t restarts) {
  const uint64_t v = static_cast<uint64_t>(seed) + static_cast<uint64_t>(index) * 19750807ULL +
                     static_cast<uint64_t>(std::max(restarts, 0)) * 14163ULL + 1912ULL;
  return static_cast<int32_t>(v % 2000000000ULL);
}

// The kind of slot i of a batch that starts at the count c: -1 leaves the slot empty. After a
// tree restart the batch starts with the re-presolved copy, and its fifth slot is a copy without
// cuts when the root restarted since and holds cut candidates (kind 3), else one with more cut
// passes (kind 6).
int32_t autokind(const mipsearch *s, int32_t i, int32_t c) {
  const int32_t d = i - c;
  // Copies of a scenario model first solve its open scenarios one by one.
  if (const int32_t k9 = scenjobkind(s, d); k9 > 0) return k9;
  if (s->restartsbehind > 0) {
    static const int32_t after[4] = {JOB_REPRESOLVE, JOB_PLAIN, 7, 4};
    if (d < 4) return after[d];
    if (d == 4) return s->rootrestarts > 0 && s->pool->stored.count > s->pool->active.count ? 3 : 6;
    return 4;
  }
  // Before a tree restart a model whose LP needs much memory gets no copies.
  const double bytes = 8.0 * 12.0 * (s->prob.n + s->prob.m) + 16.0 * static_cast<double>(s->prob.nnz);
  if (bytes > 1e8) return -1;
  static const int32_t kinds[5] = {JOB_NOCUTS, JOB_REPRESOLVE, 5, JOB_PLAIN, 7};
  return d < 5 ? kinds[d] : 4;
}

void setint(ZLVenv *e, int32_t row, int32_t v) { e->par[row].i = v; }
void setdbl(ZLVenv *e, int32_t row, double v) { e->par[row].d = v; }

// A copy runs none of the side searches: no component split, dumps, undercover, nonlinear,
// no-relaxation tree or first-order heuristics.
void nosidesearches(ZLVenv *ce) {
  setint(ce, P_Disconnected, 0);
  setint(ce, P_ZELV_PAR_DUMP, 0);
  setint(ce, P_ZELV_PAR_UNDERCOVERHEUR, 0);
  setint(ce, P_NLPHeur, 0);
  setint(ce, P_NoRelTreeHeur, 0);
  setdbl(ce, P_PDHGMIPHeurTime, 0.0);
  setdbl(ce, P_PDHGMIPHeurWork, 0.0);
  setint(ce, P_PDHGMIPHeurSolutions, 0);
}

// A copy starts no jobs or helpers of its own, and runs without the caller's cutoff and stop
// values: they belong to the caller's objective sense; the copy gets the incumbent as its start
// instead.
void nohelpersorstops(ZLVenv *ce) {
  setint(ce, P_ZELV_PAR_ROOTHELPER, 0);
  setint(ce, P_ZELV_PAR_PARPRE, 0);
  setint(ce, P_ZELV_PAR_FEASHELPER, 0);
  setdbl(ce, P_Cutoff, 1e100);
  setdbl(ce, P_BestObjStop, -1e100);
  setdbl(ce, P_BestBdStop, 1e100);
}

// The settings of a job's copy: one thread, quiet, no presolve (the copy is the presolved
// model), no symmetry, no nested jobs, the kind's own cut and presolve settings.
void jobsettings(ZLVenv *env, ZLVenv *ce, const miprootjob *job) {
  const int32_t kind = job->kind;
  setint(ce, P_OutputFlag, 0);
  const mipsearch *s = job->search;
  setint(ce, P_Seed, jobseed(env->par[P_Seed].i, job->index, s->restartsdone + s->restartsbehind));
  setint(ce, P_Threads, 1);
  setint(ce, P_Presolve, 0);
  setint(ce, P_PreQLinearize, 0);
  setint(ce, P_DegenMoves, 0);
  setint(ce, P_VarBranch, 1);
  setdbl(ce, P_ZELV_PAR_MIPLIM, 1e100);
  setint(ce, P_StartNumber, 0);
  setint(ce, P_PartitionPlace, 0);
  setdbl(ce, P_NoRelHeurTime, 0.0);
  setdbl(ce, P_NoRelHeurWork, 0.0);
  nosidesearches(ce);
  setint(ce, P_ZELV_PAR_AGEQ, 0);
  if (((job->index - job->first) & 1) == 0) setdbl(ce, P_ZELV_PAR_ASPIRE, 1e-4);
  setint(ce, P_Symmetry, 0);
  nohelpersorstops(ce);
  // A copy whose quadratic rows hold no bilinear ones is solved as the convex model it is. The
  // search keeps its non-convex one-product constraints among the quadratic ones of the model
  // data, so a copy of a search with bilinear rows is not convex whatever the data counts say.
  const mdldata *d = job->copy != nullptr ? job->copy->data : nullptr;
  if (d != nullptr && d->numqconstrs > 0 && d->numbilinear == 0 && s->prob.nbil == 0 &&
      s->prob.nfr == 0) {
    setint(ce, P_NonConvex, 1);
  }
  // The first-order solver has no GPU here to run on.
  if (env->par[P_PDHGGPU].i == 1) {
    if (env->par[P_Method].i == 6) setint(ce, P_Method, -1);
    if (env->par[P_NodeMethod].i == 6) setint(ce, P_NodeMethod, -1);
  }
  const int32_t cuts = env->par[P_Cuts].i;
  if (kind != JOB_NOCUTS && kind != 3 && kind != 7) {
    if (cuts != 0) setint(ce, P_Cuts, 1);
    if (env->par[P_ZELV_PAR_CLOSECUTS].i == -1 && s->restartsbehind > 0) {
      setint(ce, P_ZELV_PAR_CLOSECUTS, 1);
    }
    if (env->par[P_ZELV_PAR_CUTBASIS].i == -1) setint(ce, P_ZELV_PAR_CUTBASIS, 1);
    setint(ce, P_ZELV_PAR_WIDESPLITCUTS, 0);
    setint(ce, P_MasterKnapsackCuts, 0);
  }
  switch (kind) {
    case JOB_NOCUTS:
    case 3:
      // No cuts of any class, whatever the user set for a class.
      setint(ce, P_Cuts, 0);
      for (const int32_t row :
           {P_GomoryPasses, P_CoverCuts, P_CliqueCuts, P_ImpliedCuts, P_ProjImpliedCuts,
            P_DualImpliedCuts, P_MIRCuts, P_StrongCGCuts, P_FlowCoverCuts, P_GUBCoverCuts,
            P_FlowPathCuts, P_MIPSepCuts, P_ZELV_PAR_ZLVCUT1, P_InfProofCuts, P_RLTCuts,
            P_RelaxLiftCuts, P_BQPCuts, P_PSDCuts, P_LiftProjectCuts, P_ZELV_PAR_SYMMCUT,
            P_ZELV_PAR_WEAKSYMMCUTS, P_ZELV_PAR_PAIRVARCUT, P_MixingCuts, P_MasterKnapsackCuts,
            P_SubMIPCuts, P_ZELV_PAR_RELSUBMIPCUTS, P_ZeroHalfCuts, P_ModKCuts, P_NetworkCuts,
            P_ZELV_PAR_WIDESPLITCUTS, P_CutPasses}) {
        setint(ce, row, 0);
      }
      break;
    case 5:
    case 6:
      if (env->par[P_CutPasses].i != 0) setint(ce, P_CutPasses, kind == 5 ? 3 : 10);
      break;
    case 7:
      if (cuts != 0) setint(ce, P_Cuts, 2);
      setdbl(ce, P_Heuristics, 0.0);
      setdbl(ce, P_ZELV_PAR_ASPIRE, 0.01);
      if (env->par[P_ZELV_PAR_CUTBASIS].i == -1) setint(ce, P_ZELV_PAR_CUTBASIS, 1);
      break;
    case JOB_REPRESOLVE:
      setint(ce, P_Presolve, 2);
      setint(ce, P_DualReductions, 0);
      if (env->par[P_ZELV_PAR_AGEQ].i != 0) setint(ce, P_ZELV_PAR_AGEQ, 1);
      break;
    default:
      break;
  }
}

// The settings of a copy that solves the model with some columns fixed (one scenario at a time):
// quiet, one thread, its own seed, every start slot appended to, and otherwise the main search's
// settings, presolve included, since the fixings leave much for presolve to remove. The copy
// starts no jobs or helpers of its own and runs without the caller's stop values.
void fixsettings(ZLVenv *env, ZLVenv *ce, const miprootjob *job) {
  setint(ce, P_OutputFlag, 0);
  const uint64_t seed = static_cast<uint64_t>(env->par[P_Seed].i) +
                        static_cast<uint64_t>(std::max(job->index - job->first, 0)) * 782562ULL + 23742ULL;
  setint(ce, P_Seed, static_cast<int32_t>(seed % 2000000000ULL));
  setint(ce, P_Threads, 1);
  nosidesearches(ce);
  setint(ce, P_StartNumber, -1);
  // The first-order solver has no GPU here to run on.
  if (env->par[P_Method].i == 6) setint(ce, P_Method, -1);
  if (env->par[P_NodeMethod].i == 6) setint(ce, P_NodeMethod, -1);
  nohelpersorstops(ce);
}

// What both forms of the feasibility helper start from: all settings at their defaults, then its
// own seed, no output, no cuts, one thread, no symmetry, no jobs or helpers of its own (the
// helper mark -2 also keeps the first-solution heuristics of a helper-less root out), no
// heuristics that need the nonlinear or relaxation machinery, and the caller's time and work
// limits and its choices of nonlinear algorithm, reduced-cost fixing and blind heuristic.
void helperbase(ZLVenv *env, ZLVenv *ce) {
  ZLVresetparams(ce);
  const uint64_t seed = static_cast<uint64_t>(env->par[P_Seed].i) + 22ULL;
  setint(ce, P_Seed, static_cast<int32_t>(seed % 2000000000ULL));
  setint(ce, P_OutputFlag, 0);
  setint(ce, P_Cuts, 0);
  setint(ce, P_Threads, 1);
  setint(ce, P_Symmetry, 0);
  setint(ce, P_ZELV_PAR_ROOTHELPER, 0);
  setint(ce, P_ZELV_PAR_FEASHELPER, -2);
  setint(ce, P_ZELV_PAR_PARPRE, 0);
  setdbl(ce, P_TimeLimit, env->par[P_TimeLimit].d);
  setdbl(ce, P_WorkLimit, env->par[P_WorkLimit].d);
  setint(ce, P_ZELV_PAR_NLPALG, env->par[P_ZELV_PAR_NLPALG].i);
  setint(ce, P_ZELV_PAR_RCFIX, env->par[P_ZELV_PAR_RCFIX].i);
  setint(ce, P_ZELV_PAR_BLINDHEUR, env->par[P_ZELV_PAR_BLINDHEUR].i);
  setint(ce, P_ZELV_PAR_UNDERCOVERHEUR, 0);
  setint(ce, P_NLPHeur, 0);
  setint(ce, P_NoRelTreeHeur, 0);
}

// The feasibility helper: the common helper settings, a looser feasibility tolerance, no root
// or node probing, no integral-basis preference, and a small node and iteration budget; a model
// of binaries only also gets the slam heuristic when it is left automatic.
void feassettings(ZLVenv *env, ZLVenv *ce, const mipsearch *s) {
  helperbase(env, ce);
  setint(ce, P_Method, 3 * s->prob.m < s->prob.n ? 1 : 0);
  bool allbinary = s->prob.n > 0;
  for (int32_t j = 0; j < s->prob.n && allbinary; ++j) {
    allbinary = s->prob.vtype[j] != 'C' && s->prob.lb[j] >= 0.0 && s->prob.ub[j] <= 1.0;
  }
  if (allbinary && ce->par[P_ZELV_PAR_SLAMHEUR].i == -1) setint(ce, P_ZELV_PAR_SLAMHEUR, 1);
  setint(ce, P_DegenMoves, 0);
  setint(ce, P_ZELV_PAR_INTBASIS, 0);
  setint(ce, P_VarBranch, 1);
  setdbl(ce, P_FeasibilityTol, std::min(0.01, 10.0 * env->par[P_FeasibilityTol].d));
  setint(ce, P_ZELV_PAR_ROOTPROBE, 0);
  setint(ce, P_ZELV_PAR_NODEPROBE, 0);
  setdbl(ce, P_NodeLimit, 100.0);
  setdbl(ce, P_IterationLimit, 2.0 * s->prob.m + s->prob.n);
  setdbl(ce, P_Heuristics, 0.2);
}

// The restricted helper (a model without objective): a longer, upward-branching search of the
// copy under the dive's bounds, at the model's own feasibility tolerance.
void restrictsettings(ZLVenv *env, ZLVenv *ce) {
  helperbase(env, ce);
  setdbl(ce, P_FeasibilityTol, env->par[P_FeasibilityTol].d);
  setdbl(ce, P_NodeLimit, 2000.0);
  setdbl(ce, P_ZELV_PAR_MIPLIM, 1e100);
  setint(ce, P_BranchDir, 1);
}

// The fixing dive of the restricted helper: the non-continuous columns, from the most nonzeros
// down, go to their upper bound (at most 100) with propagation; whenever the fixed columns reach
// max(10, f x columns), f from 0.3 in steps of 0.1 up to 0.5, the bounds are kept. Returns 1
// with lb, ub filled when some bounds were kept.
int fixingdive(mipsearch *s, std::vector<double> &lb, std::vector<double> &ub, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  // The non-continuous columns in ascending order of their nonzeros (ties by index), visited
  // from the back: the most nonzeros first, ties from the highest index down.
  std::vector<int32_t> order;
  int64_t most = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C') most = std::max(most, p.cbeg[j + 1] - p.cbeg[j]);
  }
  std::vector<int64_t> start(static_cast<size_t>(most) + 2, 0);
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C') ++start[static_cast<size_t>(p.cbeg[j + 1] - p.cbeg[j]) + 1];
  }
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  order.resize(static_cast<size_t>(start.back()));
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C')
      order[static_cast<size_t>(start[static_cast<size_t>(p.cbeg[j + 1] - p.cbeg[j])]++)] = j;
  }
  std::reverse(order.begin(), order.end());
  work->work += (2.0 * (static_cast<double>(order.size()) + p.n) + p.m) * work->rate;
  propdomain *dom = propdomcreate(env, &p, mipcurlb(s), mipcurub(s), work);
  if (dom == nullptr) return -1;
  int kept = 0;
  double f = 0.3;
  double lastcheck = work->work;
  if (propdominfeas(dom) == 0) {
    for (int32_t j : order) {
      if (work->work - lastcheck > 1e7) {
        lastcheck = work->work;
        envpollcallback(env, work);
        if (limitcheck(env, work) != 0) break;
      }
      const double l = dom->lb[j], u = dom->ub[j];
      if (l == u || u > 100.0) continue;
      if (propchgbound(dom, j, '>', u, work) != 0 || proppropagatek(dom, work) != 0) break;
      if (propdomnfixed(dom) >= std::max(10.0, f * p.n)) {
        lb.assign(dom->lb, dom->lb + p.n);
        ub.assign(dom->ub, dom->ub + p.n);
        kept = 1;
        f += 0.1;
        if (f > 0.5 + 1e-9) break;
      }
    }
  }
  propdomfree(env, &dom);
  return kept;
}

// The copy of the hinted-columns job: the columns whose hints have priority at least 2 are
// fixed at their hints within the search's current bounds. The copy is then a restriction of
// the model, whose objective bounds prove nothing for it: its objective stream stays off.
int hintfixcopy(mipsearch *s, miprootjob *job) {
  const int32_t n = s->prob.n;
  if (s->hintval == nullptr || n <= 0) return 0;
  job->objon = 0;
  std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
  if (miphintfixings(n, s->hintval, s->hintpri, lb.data(), ub.data()) == 0) return 0;
  for (int32_t j = 0; j < n; ++j) {
    lb[j] = mipinflb(lb[j]) ? -1e100 : lb[j];
    ub[j] = mipinfub(ub[j]) ? 1e100 : ub[j];
  }
  int rc = ZLVsetdblattrarray(job->copy, "LB", 0, n, lb.data());
  if (rc == 0) rc = ZLVsetdblattrarray(job->copy, "UB", 0, n, ub.data());
  return rc;
}

void freejob(mipsearch *s, miprootjob *job) {
  if (job == nullptr) return;
  ZLVenv *env = mipenv(s);
  raisestop(job);
  if (job->task != nullptr) {
    // The job ends at its next limit check; the main search waits for it.
    while (loadflag(job->done) == 0) sleepusec(200);
    taskwait(env, job->task);
    job->task = nullptr;
  }
  if (job->copy != nullptr) {
    job->copy->jobs = nullptr;
    mdlfree(&job->copy);
  }
  mipjobrelease(env, job);
}

// Builds the copy of job (main thread): the search's model under its current global bounds,
// the incumbent as start, the kind's settings, the link back to the record.
int buildcopy(mipsearch *s, miprootjob *job) {
  ZLVenv *env = mipenv(s);
  ZLVmodel *copy = nullptr;
  int rc = dercopy(s->model, nullptr, &copy);
  if (rc != 0) return rc;
  job->copy = copy;
  // The copy is solved by the search as its model is: a continuous model (non-convex or
  // nonlinear) too, never by the continuous solvers.
  if (modeliscontinuous(copy)) copy->data->solveasmip = 1;
  const int32_t n = s->prob.n;
  rc = mipcopyglobalbounds(s, copy);
  if (rc == 0 && job->kind == JOB_HINTFIX) rc = hintfixcopy(s, job);
  const solstore *store = s->store;
  // The copy with hinted columns fixed starts from nothing of the main search's.
  if (rc == 0 && n > 0 && job->kind != JOB_HINTFIX && store->incumbent >= 0 &&
      store->entries[store->incumbent].x != nullptr) {
    rc = ZLVsetdblattrarray(copy, "Start", 0, n, store->entries[store->incumbent].x);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) rc = miprootjobaddlazy(copy, n, s->pool);
  if (rc != 0) return rc;
  ZLVenv *ce = copy->env;
  mipjobdetachenv(ce, job);
  ce->submiplevel = 0;
  if (job->kind == JOB_FEASHELPER) {
    feassettings(env, ce, s);
  } else if (job->kind == SCENJOB_KIND) {
    fixsettings(env, ce, job);
  } else if (job->kind == JOB_HINTFIX) {
    fixsettings(env, ce, job);
    setint(ce, P_DegenMoves, 0);
    setint(ce, P_VarBranch, 1);
    setint(ce, P_PreQLinearize, -2);
    setint(ce, P_ZELV_PAR_PREQLINEARSUBMIP, 0);
    setdbl(ce, P_ZELV_PAR_MIPLIM, 1e100);
  } else {
    jobsettings(env, ce, job);
  }
  if (job->kind == SCENJOB_KIND) rc = scenjobprepare(s, job);
  if (rc != 0) return rc;
  copy->jobs = job;
  return 0;
}

// Starts a built job on a pooled thread in slot i of the search's root jobs, once the job has
// marked itself started. 0 or 10001 (the job is freed).
int runinslot(mipsearch *s, miprootjob *job, int32_t i) {
  job->task = taskrun(mipenv(s), jobentry, job);
  if (job->task == nullptr) {
    freejob(s, job);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  while (loadflag(job->started) == 0 && loadflag(job->done) == 0) spinpause(1);
  s->rootjobs[i] = job;
  s->nrootjobs = i + 1;
  return 0;
}

}  // namespace

int miprootjobaddlazy(ZLVmodel *copy, int32_t ncols, const cutpool *pool) {
  if (copy == nullptr || pool == nullptr || pool->lazy.count <= 0) return 0;
  std::vector<int> beg, ind;
  std::vector<double> val, rhs;
  std::vector<char> sense;
  for (int32_t k = 0; k < pool->lazy.count; ++k) {
    const mipcut *cut = pool->lazy.cuts[k];
    // A row on columns the copy does not have cannot be handed over; one without columns says
    // nothing about a point of the copy (its search learns an infeasible one from its domain).
    bool inside = cut->nnz > 0;
    for (int32_t t = 0; t < cut->nnz && inside; ++t)
      inside = cut->ind[t] >= 0 && cut->ind[t] < ncols;
    if (!inside) continue;
    // The pool holds rows at unit norm; the copy gets the row as the user gave it, so that its
    // feasibility tolerance is measured in the row's own units.
    beg.push_back(static_cast<int>(ind.size()));
    for (int32_t t = 0; t < cut->nnz; ++t) {
      ind.push_back(cut->ind[t]);
      val.push_back(cut->scale * cut->val[t]);
    }
    sense.push_back(cut->sense == '=' ? '=' : '<');
    rhs.push_back(cut->scale * cut->rhs);
  }
  const int count = static_cast<int>(sense.size());
  if (count == 0) return 0;
  const int first = copy->data->numconstrs;
  int rc = ZLVaddconstrs(copy, count, static_cast<int>(ind.size()), beg.data(), ind.data(),
                         val.data(), sense.data(), rhs.data(), nullptr);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  // Held back by the copy's search like the main search holds them: in force at once.
  std::vector<int> marks(static_cast<size_t>(count), 3);
  if (rc == 0) rc = ZLVsetintattrarray(copy, "Lazy", first, count, marks.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  return rc;
}

int mipjobwait(mipsearch *s, workctr *work, const std::function<bool()> &waiting) {
  ZLVenv *env = mipenv(s);
  int64_t spins = 0;
  while (waiting()) {
    if (spins < 200000) {
      spinpause(spins >= 9999 ? 1 : 0);
      ++spins;
      if (spins % 10000 != 0) continue;
    } else {
      sleepusec(1000);
    }
    envpollcallback(env, work);
    if (limitcheck(env, work) != 0) return 1;
  }
  return 0;
}

int32_t miprootjobsfree(const mipsearch *s) {
  int32_t running = 0;
  for (int32_t k = 0; k < s->nrootjobs; ++k) running += s->rootjobs[k] != nullptr ? 1 : 0;
  if (s->prejob != nullptr) ++running;
  return std::max(0, s->threads - 1 - running);
}

int miprootjobsstart(mipsearch *s, int32_t kind, int32_t n, workctr *work) {
  if (kind == 0 || n <= 0) return 0;
  ZLVenv *env = mipenv(s);
  // A copy holds the model's lazy rows (each copy's search checks its points against them), but
  // it cannot see lazy constraints that a callback gives: no copies with those.
  if (env->par[P_LazyConstraints].i != 0) return 0;
  const int32_t c = s->nrootjobs;
  const int32_t end = std::min(c + n, JOB_MAXJOBS);
  for (int32_t i = c; i < end; ++i) {
    // A slot counts as used even when it stays empty.
    s->nrootjobs = i + 1;
    const int32_t k = kind < 0 ? autokind(s, i, c) : kind;
    if (k <= 0) continue;
    miprootjob *job = mipjobnew(env, k, s->prob.n, s->prob.m, work);
    if (job == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    job->search = s;
    job->first = c;
    job->end = end;
    job->index = i;
    job->rootwork = s->rootwork;
    job->rootheur = s->heur;
    mipheurwatchcopy(job->rootheurwatch, s->ctr.watch);
    int rc = buildcopy(s, job);
    // Copies of the same model start from the main root's basis; a presolved copy and the
    // copies with fixed columns do not.
    if (rc == 0 && k != JOB_REPRESOLVE && k != SCENJOB_KIND && k != JOB_HINTFIX && s->root != nullptr &&
        s->root->data->packedbasis != nullptr) {
      const int32_t nb = s->prob.n + s->prob.m;
      job->rootbasis = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(nb, 1))));
      if (job->rootbasis == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      } else if (nodeunpackbasis(s->root, s->prob.n, s->prob.m, job->rootbasis, job->rootbasis + s->prob.n) != 0) {
        envfree(env, job->rootbasis);
        job->rootbasis = nullptr;
      }
    }
    // A copy that starts from the main root's basis also starts with its cuts: the LP rows of
    // the pool, or every stored cut for the copy that separates none of its own.
    if (rc == 0 && job->rootbasis != nullptr && s->pool != nullptr) {
      cutflat cuts;
      rc = cutpoolexport(s, k == 3 ? 2 : 1, &cuts);
      if (rc == 0) rc = cutpoolimport(job->copy, cuts, 0);
    }
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
      freejob(s, job);
      return rc;
    }
    if (rc != 0) {
      // A copy that cannot be built is no reason to stop the search.
      freejob(s, job);
      continue;
    }
    job->task = taskrun(env, jobentry, job);
    if (job->task == nullptr) {
      freejob(s, job);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    while (loadflag(job->started) == 0 && loadflag(job->done) == 0) spinpause(1);
    s->rootjobs[i] = job;
  }
  return 0;
}

int miprootjobsimport(mipsearch *s, workctr *work) {
  for (int32_t k = 0; k < s->nrootjobs; ++k) {
    miprootjob *job = s->rootjobs[k];
    if (job == nullptr) continue;
    const double w = work->work;
    if (mipjobwait(s, work, [&] { return w >= mipjobreading(job) && loadflag(job->done) == 0; }) != 0) {
      // The main search stops: its jobs stop with it and their results are dropped.
      miprootjobsfreeall(s);
      return 0;
    }
    const bool finished = loadflag(job->done) != 0 && w >= mipjobreading(job);
    // Solutions stamped at or below the main search's reading.
    const int32_t ns = mipjobsolcount(job);
    while (job->solcursor < ns && job->sols[job->solcursor].stamp <= w) {
      jobsol &e = job->sols[job->solcursor];
      double obj = MIP_UNDEF;
      int improved = 0;
      int rc = 0;
      if (job->kind == JOB_LOCALNLP) {
              // A point of the model's own columns: crushed into the search's columns first (one
        // without an image there is dropped).
        std::vector<double> y(static_cast<size_t>(std::max(s->prob.n, 1)));
        int fail = 0;
        rc = mipcrushx(s, e.x, y.data(), nullptr, &fail, work);
        if (rc == 0 && fail == 0) {
          solcheck(s, y.data(), &obj);
          rc = solsubmit(s, nullptr, y.data(), SOL_HEURISTIC, &improved, work);
        }
      } else {
        solcheck(s, e.x, &obj);
        rc = solsubmit(s, nullptr, e.x, SOL_HEURISTIC, &improved, work);
      }
      job->mainobj[job->solcursor] = obj;
      if (rc != 0) return rc;
      job->solcursor++;
    }
    // The gate for bound changes and cuts: one the job found after a solution of its own may
    // rest on that solution's cutoff (the job's later solutions are better still). It waits
    // until the main search's cutoff has caught up with the newest solution before it, and is
    // dropped when the main search rejected that solution: the job's cutoff then excluded points
    // the main search still looks for.
    const double cutoff = s->store->cutoff.load(std::memory_order_relaxed);
    enum { TAKE, WAIT, DROP };
    const auto verdict = [&](double stamp) {
      if (stamp > w) return WAIT;
      for (int32_t q = job->solcursor - 1; q >= 0; --q) {
        if (!(job->sols[q].stamp < stamp)) continue;
        if (!(job->mainobj[q] < MIP_UNDEF)) return DROP;
        return cutoff > job->mainobj[q] ? WAIT : TAKE;
      }
      return TAKE;
    };
    const int32_t nb = mipjobboundcount(job);
    if (job->boundcursor < nb && verdict(job->bounds[job->boundcursor].stamp) != WAIT &&
        mipdominfeas(s) == 0) {
      propdomain *dom = s->domain->dom;
      const double itol = mipenv(s)->par[P_IntFeasTol].d;
      bool changed = false;
      for (int v = TAKE;
           job->boundcursor < nb && (v = verdict(job->bounds[job->boundcursor].stamp)) != WAIT;) {
        const jobbound &e = job->bounds[job->boundcursor++];
        if (v == DROP) continue;
        const bool lower = e.lit >= 0;
        const int32_t j = lower ? e.lit : ~e.lit;
        if (j < 0 || j >= s->prob.n) continue;
        double val = e.value;
        if (s->prob.vtype[j] != 'C') val = lower ? std::ceil(val - itol) : std::floor(val + itol);
        const double lo = dom->lb[j], up = dom->ub[j];
        if (lower ? !(val > lo) : !(val < up)) continue;
        propchgbound(dom, j, lower ? '>' : '<', val, work);
        changed = changed || dom->lb[j] != lo || dom->ub[j] != up || dom->infeasible != 0;
      }
      if (changed) {
        int rc = mippropagate(s, work);
        if (rc != 0) return rc;
      }
    }
    // Cuts of the job's search, under the same gate as its bound changes.
    const int32_t nc = mipjobcutcount(job);
    for (int v = TAKE;
         job->cutcursor < nc && (v = verdict(job->cuts[job->cutcursor].stamp)) != WAIT;) {
      const jobcut &e = job->cuts[job->cutcursor++];
      if (v == DROP) continue;
      int added = 0;
      // The job's copy may reduce by dual arguments: its cuts are not taken as valid for every
      // point.
      int rc = cutaddpool(s, e.len, e.ind, e.val, e.sense, e.type, e.rhs, 0, &added, work, 0, 0, 0,
                          0, 1, 0);
      if (rc != 0) return rc;
    }
    // Objective bounds the job proved, stamped at or below the main search's reading.
    const int32_t no = mipjobobjcount(job);
    while (job->objcursor < no && job->objs[job->objcursor].stamp <= w) {
      const jobobjbd &e = job->objs[job->objcursor++];
      if (e.tag == -1) {
        mipraisebestbd(s, e.value);
        nodequeue *q = s->main->queue;
        if (q != nullptr && job->kind == JOB_NOCUTS) q->lastbdkind2 = e.value;
        if (q != nullptr && job->kind == JOB_HINTFIX) q->lastbdkind8 = e.value;
      } else {
        int rc = scenjobbound(s, e.tag, e.value, work);
        if (rc != 0) return rc;
      }
    }
    if (finished && job->kind == JOB_FEASHELPER && job->restricted == 0 && job->status == 0 &&
        job->finishwork <= w && s->store->count == 0) {
      // The helper proved the whole model infeasible before the main search found anything.
      int st = 0;
      if (ZLVgetintattr(job->copy, "Status", &st) == 0 && st == ZLV_INFEASIBLE) {
        s->main->status.store(ZLV_INFEASIBLE, std::memory_order_relaxed);
      }
    }
    if (finished) {
      const int st = job->status;
      s->rootjobs[k] = nullptr;
      freejob(s, job);
      // A job that fails ends quietly for interruptions and non-convex objectives.
      if (st != 0 && st != ZLV_INTERRUPTED && st != ZLV_ERROR_Q_NOT_PSD) return st;
    }
  }
  return 0;
}

int mipfeasjobstart(mipsearch *s, miprootstoptest stoptest, workctr *work) {
  ZLVenv *env = mipenv(s);
  const int32_t mode = env->par[P_ZELV_PAR_FEASHELPER].i;
  // Not in a sub-MIP (unless asked for there) and not in a root job's copy.
  if (mode == 0 || s->main != s || s->job != nullptr || (env->submiplevel != 0 && mode != 2))
    return 0;
  // The copy holds the model's lazy rows; lazy constraints of a callback it cannot see.
  if (env->par[P_DualReductions].i == 0 || env->par[P_LazyConstraints].i != 0) return 0;
  if (s->prob.nsos > 0 || s->threads < 2 || s->store->count > 0 || s->poolsearchmode >= 1) return 0;
  // A model without objective after a tree restart has its restricted helper behind it.
  if (s->objstep < 0 && s->treerestarts + s->restartsbehind > 0) return 0;
  // A target gap in force makes a first solution the main search's own business.
  if (mipgapfortarget(s) < 5e99) return 0;
  if (miprootjobsfree(s) < 1 || s->nrootjobs >= JOB_MAXJOBS) return 0;
  const mipprob &p = s->prob;
  if (mode < 1) {
    if (s->threads < 4 || p.nq > 0 || env->par[P_Heuristics].d < 0.025 || env->par[P_Cuts].i == 0) return 0;
    const int32_t passes = env->par[P_CutPasses].i;
    if (passes != -1 && passes < 5) return 0;
    if (static_cast<double>(p.n) >= 100.0 * p.m) return 0;
  }
  if (stoptest != nullptr && stoptest(s, work) != MIP_RUNNING) return 0;
  if (env->par[P_MIPFocus].i != 1) {
    // Only models whose integer part is hard to satisfy: every column integer, or an integer
    // column in an equality row or with coefficients of both signs.
    int32_t integers = 0;
    bool hard = false;
    for (int32_t j = 0; j < p.n; ++j) {
      if (p.vtype[j] == 'C') continue;
      ++integers;
      bool pos = false, neg = false;
      for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1] && !hard; ++q) {
        if (p.sense[p.cind[q]] == '=') hard = true;
        if (p.cval[q] > 0) pos = true;
        if (p.cval[q] < 0) neg = true;
      }
      if (pos && neg) hard = true;
    }
    if (integers == 0) return 0;
    if (integers < p.n && !hard) return 0;
  }
  const int32_t i = s->nrootjobs;
  miprootjob *job = mipjobnew(env, JOB_FEASHELPER, p.n, p.m, work);
  if (job == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  job->search = s;
  job->first = i;
  job->end = i + 1;
  job->index = i;
  // A model without objective gets the restricted form: the copy under the bounds of a fixing
  // dive; without kept bounds there is no helper.
  std::vector<double> dlb, dub;
  if (s->objstep < 0) {
    const int kept = fixingdive(s, dlb, dub, work);
    if (kept <= 0) {
      mipjobrelease(env, job);
      return kept < 0 ? ZLV_ERROR_OUT_OF_MEMORY : 0;
    }
    job->restricted = 1;
  }
  int rc = buildcopy(s, job);
  if (rc == 0 && job->restricted != 0) {
    std::vector<double> lb(dlb), ub(dub);
    for (int32_t j = 0; j < p.n; ++j) {
      lb[j] = mipinflb(lb[j]) ? -1e100 : lb[j];
      ub[j] = mipinfub(ub[j]) ? 1e100 : ub[j];
    }
    rc = ZLVsetdblattrarray(job->copy, "LB", 0, p.n, lb.data());
    if (rc == 0) rc = ZLVsetdblattrarray(job->copy, "UB", 0, p.n, ub.data());
    if (rc == 0) rc = ZLVupdatemodel(job->copy);
    if (rc == 0) restrictsettings(env, job->copy->env);
  }
  if (rc != 0) {
    freejob(s, job);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  return runinslot(s, job, i);
}

int miphintjobstart(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  if (env->par[P_ZELV_PAR_ROOTHELPER].i != -1 || s->main != s || s->job != nullptr ||
      env->submiplevel != 0 || s->threads < 4 || env->par[P_ZELV_PAR_DISTRIBUTED].i == 2) {
    return 0;
  }
  if (miprootjobsfree(s) < 1 || s->nrootjobs >= JOB_MAXJOBS) return 0;
  const bool unitcommitment = env->par[P_ZELV_PAR_UNITCOMMITMENT].i != 0 && s->hintval != nullptr &&
                              env->par[P_ZELV_PAR_IGNOREHINTS].i == 0;
  if (!unitcommitment && s->prob.nq == 0) return 0;
  return miprootjobsstart(s, JOB_HINTFIX, 1, work);
}

int miplocaljobstart(mipsearch *s, int *started, workctr *work) {
  *started = 0;
  ZLVenv *env = mipenv(s);
  if (env->par[P_ZELV_PAR_ROOTHELPER].i != -1 || s->main != s || s->job != nullptr ||
      env->submiplevel != 0 || s->threads < 4 || env->par[P_ZELV_PAR_DISTRIBUTED].i == 2) {
    return 0;
  }
  if (miprootjobsfree(s) < 1 || s->nrootjobs >= JOB_MAXJOBS || s->store->count > 0) return 0;
  ZLVmodel *source = s->model->linkedcopy;
  // The form before the reformulation keeps its function constraints; it must have no integer
  // columns and no SOS sets.
  if (source == nullptr || modelhasnonlin(source) == 0 || source->data->numintvars > 0 ||
      source->data->numsos > 0) {
    return 0;
  }
  // The copy holds the model's lazy rows; lazy constraints of a callback it cannot see.
  if (env->par[P_LazyConstraints].i != 0) return 0;
  const pretrans *t = s->trans;
  const int32_t modelcols = t != nullptr ? t->modelcols : s->prob.n;
  const int32_t i = s->nrootjobs;
  miprootjob *job = mipjobnew(env, JOB_LOCALNLP, modelcols, 0, work);
  if (job == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  job->search = s;
  job->first = i;
  job->end = i + 1;
  job->index = i;
  job->objon = 0;
  ZLVmodel *copy = nullptr;
  int rc = dercopy(source, nullptr, &copy);
  if (rc == 0) {
    job->copy = copy;
    rc = miprootjobaddlazy(copy, copy->data->numvars, s->pool);
  }
  if (rc != 0) {
    freejob(s, job);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  ZLVenv *ce = copy->env;
  mipjobdetachenv(ce, job);
  ce->submiplevel = 0;
  setint(ce, P_OutputFlag, 0);
  const uint64_t seed = static_cast<uint64_t>(env->par[P_Seed].i) + 12345ULL;
  setint(ce, P_Seed, static_cast<int32_t>(seed % 2000000000ULL));
  setint(ce, P_Threads, 1);
  setint(ce, P_Disconnected, 0);
  setint(ce, P_ZELV_PAR_DUMP, 0);
  setint(ce, P_OptimalityTarget, 1);
  // The form before the reformulation holds its function relations as general constraints,
  // which the local solve reads in the frame of discrete models.
  if (copy->data->numgenconstrs > 0) setint(ce, P_ZELV_PAR_CONTOPT, 0);
  setint(ce, P_NLBarIterLimit, 10000);
  setint(ce, P_ZELV_PAR_NLBARSLOPPYLIMIT, 10000);
  setint(ce, P_Presolve, 0);
  setdbl(ce, P_PDHGMIPHeurTime, 0.0);
  setdbl(ce, P_PDHGMIPHeurWork, 0.0);
  setint(ce, P_PDHGMIPHeurSolutions, 0);
  nohelpersorstops(ce);
  rc = runinslot(s, job, i);
  if (rc == 0) *started = 1;
  return rc;
}

void miprootjobsfreeall(mipsearch *s) {
  for (int32_t k = 0; k < s->nrootjobs; ++k) {
    if (s->rootjobs[k] != nullptr) raisestop(s->rootjobs[k]);
  }
  for (int32_t k = 0; k < s->nrootjobs; ++k) {
    miprootjob *job = s->rootjobs[k];
    s->rootjobs[k] = nullptr;
    freejob(s, job);
  }
  s->nrootjobs = 0;
}

void miprootjobsfreekind(mipsearch *s, int32_t kind) {
  for (int32_t k = 0; k < s->nrootjobs; ++k) {
    if (s->rootjobs[k] != nullptr && s->rootjobs[k]->kind == kind) raisestop(s->rootjobs[k]);
  }
  int32_t kept = 0;
  for (int32_t k = 0; k < s->nrootjobs; ++k) {
    miprootjob *job = s->rootjobs[k];
    s->rootjobs[k] = nullptr;
    if (job != nullptr && job->kind == kind) {
      freejob(s, job);
    } else {
      s->rootjobs[kept++] = job;
    }
  }
  s->nrootjobs = kept;
}

void mipjobpoll(mipsearch *s, workctr *work) {
  miprootjob *job = s->job;
  if (job == nullptr || s->domain == nullptr) return;
  const double w = work->work;
  // The helper's copy runs with dual reductions and a looser tolerance: its bounds and its
  // objective bound do not carry over.
  if (job->kind == JOB_FEASHELPER) {
    mipjobpublish(job, w);
    return;
  }
  const int32_t n = s->prob.n;
  if (job->lastlb == nullptr) {
    // The bounds the search started from are known to the copy already.
    job->lastlb = static_cast<double *>(envmalloc(job->env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
    job->lastub = static_cast<double *>(envmalloc(job->env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
    if (job->lastlb == nullptr || job->lastub == nullptr) return;
    std::copy(s->prob.lb, s->prob.lb + n, job->lastlb);
    std::copy(s->prob.ub, s->prob.ub + n, job->lastub);
    job->lastn = n;
    job->lastversion = 0;
  }
  if (s->domain->version != job->lastversion && mipdominfeas(s) == 0 && job->lastn == n) {
    job->lastversion = s->domain->version;
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    for (int32_t j = 0; j < n; ++j) {
      if (lb[j] > job->lastlb[j] + 1e-9 && !mipinflb(lb[j])) {
        miprootjobnotebound(job, s->model, j, '>', w, lb[j]);
        job->lastlb[j] = lb[j];
      }
      if (ub[j] < job->lastub[j] - 1e-9 && !mipinfub(ub[j])) {
        miprootjobnotebound(job, s->model, j, '<', w, ub[j]);
        job->lastub[j] = ub[j];
      }
    }
  }
  miprootjobnoteobjbd(job, w, mipobjbounds(s, 0));
  mipjobpublish(job, w);
}

void mipjobtakerootstats(mipsearch *s, const miprootjob *job) {
  if (job == nullptr) return;
  const int32_t k = job->kind;
  if (k != 1 && k != 4 && k != 5 && k != 6 && k != JOB_REPRESOLVE) return;
  s->rootwork = job->rootwork;
  const uint64_t rng = s->heur.rng;
  s->heur = job->rootheur;
  s->heur.rng = rng;
  mipheurwatchcopy(s->ctr.watch, job->rootheurwatch);
  s->rootpasses = 0;
}

int mipjobadopt(mipsearch *s, mipnode *root) {
  miprootjob *job = s->job;
  if (job == nullptr) return 0;
  mipjobtakerootstats(s, job);
  if (job->rootbasis == nullptr) return 0;
  int rc = 0;
  const int32_t n = s->prob.n, m = s->prob.m;
  if (n == job->ncols && m >= job->nrows) {
    ZLVenv *env = mipenv(s);
    auto *cb = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(m, 1))));
    if (cb == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Rows beyond the handed-over ones are basic.
    for (int32_t i = 0; i < m; ++i) cb[i] = i < job->nrows ? job->rootbasis[n + i] : 0;
    rc = nodepackbasis(env, root, n, m, job->rootbasis, cb);
    envfree(env, cb);
  }
  envfree(job->env, job->rootbasis);
  job->rootbasis = nullptr;
  return rc;
}

int mipjobnewinc(mipsearch *s, const double *x, double obj, int32_t source, workctr *work) {
  miprootjob *job = s->job;
  if (job == nullptr || x == nullptr) return 0;
  if (!(obj < job->bestqueued)) return 0;
  // An improving point the main search will not see leaves the job's cutoff below what its
  // queue tells: the job stops streaming bounds and cuts (solhelperqueue marks a full queue).
  if (job->solcount >= JOB_MAXSOLS) {
    job->unshared = 1;
    return 0;
  }
  const double w = work != nullptr ? work->work : job->startwork;
  const pretrans *t = s->trans;
  if (t == nullptr || s->model == job->copy) {
    if (s->prob.n != job->ncols) {
      job->unshared = 1;
      return 0;
    }
    return solhelperqueue(job, x, obj, source, w);
  }
  // The search works on the copy's presolved model: the point goes back to the copy's columns.
  const int32_t nw = std::max(t->workcols, job->ncols);
  auto *out = static_cast<double *>(envmalloc(job->env, sizeof(double) * static_cast<size_t>(std::max(nw, 1))));
  if (out == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = preuncrushx(job->env, t, x, out, t->workcols);
  if (rc == 0 && t->workcols >= job->ncols) {
    bool defined = true;
    for (int32_t j = 0; j < job->ncols; ++j) defined = defined && std::isfinite(out[j]) && std::fabs(out[j]) < 1e100;
    if (defined) {
      rc = solhelperqueue(job, out, obj, source, w);
    } else {
      job->unshared = 1;
    }
  } else if (rc != ZLV_ERROR_OUT_OF_MEMORY) {
    rc = 0;  // a point that does not map back is not offered
    job->unshared = 1;
  }
  envfree(job->env, out);
  return rc;
}

}  // namespace zelvon
