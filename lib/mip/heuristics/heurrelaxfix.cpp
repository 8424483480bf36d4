// Relax-and-fix along the user's column partitions. One sub-model is built over the search's
// current bounds and changed in place step by step: types back for the partition of the step,
// its solution fixed on the partition's columns. Intermediate solutions are never submitted.
#include "mip/heuristics/heurrelaxfix.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Integer columns are decided one partition at a time: each step solves a sub-model in which the
// current partition has its real types, later ones are continuous and earlier ones are fixed at
// the values found. The vectors types, lb and ub carry this state from step to step and are
// written into the single sub-model before each solve. The last partition is not solved there; the
// collected fixings go to heurfixprop on the node instead. A step without a solution ends the run
// with return code 0 and no objective.
constexpr double FIXEDTOL = 1e-10;
// Method code of the deterministic concurrent LP solve, for a step without discrete columns.
constexpr int32_t METHOD_DETCONCURRENT = 4;

int32_t searchdepth(const mipsearch *s) {
  int32_t depth = s->model->nestdepth;
  // Either unpresolved model may be absent; the deepest nesting among those present counts.
  for (const ZLVmodel *m : {s->unpresolved, s->main->unpresolved}) {
    if (m != nullptr) depth = std::max(depth, m->nestdepth);
  }
  return depth;
}

// The message of a partition whose step found no solution, by status.
void lognosolution(ZLVenv *env, int32_t part, int status, double nodelimit) {
  if (status == ZLV_CUTOFF) {
    logmsg(env, "Relax-and-fix partition %d: extended solution objective would exceed cutoff\n",
           part);
  } else if (status == ZLV_NODE_LIMIT) {
    logmsg(env, "Relax-and-fix partition %d: no extended solution found in %.0f nodes\n", part,
           nodelimit);
  } else if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) {
    logmsg(env, "Relax-and-fix partition %d: extended solution infeasible\n", part);
  } else {
    logmsg(env, "Relax-and-fix partition %d: unable to extend solution\n", part);
  }
}

}  // namespace

std::vector<int32_t> heurrelaxfixparts(const mipsearch *s) {
  std::vector<int32_t> parts;
  if (s->partition == nullptr) return parts;
  for (int32_t j = 0; j < s->prob.n; ++j) {
    // A partition counts only if it holds an integer column. Numbers 2, 0, 1, 2, 3 with a
    // continuous last column give the list 1, 2.
    if (s->partition[j] > 0 && mipisint(s->prob, j)) parts.push_back(s->partition[j]);
  }
  std::sort(parts.begin(), parts.end());
  // unique merges neighbours only, so it needs the sorted order, which is also the order of the
  // steps.
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  return parts;
}

int heurrelaxfix(mipnode *node, mipworker *worker, int direction, double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  if (s->partition == nullptr) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  ZLVenv *env = mipenv(s);
  ZLVmodel *sub = nullptr;
  struct subfreer {
    ZLVmodel **m;
    // Declared ahead of the try block, so the sub-model is released on every return and when an
    // allocation throws.
    ~subfreer() { mdlfree(m); }
  } freer{&sub};
  try {
    const std::vector<int32_t> parts = heurrelaxfixparts(s);
    workcharge(work, 5.0 * n);
    const int32_t P = static_cast<int32_t>(parts.size());
    // With a single partition the loop would stop before any solve and leave nothing to fix.
    if (P < 2) return 0;
    // These are copies: the steps tighten them, while the search's own bounds stay as they are.
    std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
    std::vector<char> types(p.vtype, p.vtype + n);
    for (int32_t j = 0; j < n; ++j) {
      // Columns with partition number 0 or below keep their type in every step and are never fixed
      // by one.
      if (s->partition[j] > 0) types[j] = 'C';
    }
    workcharge(work, 3.0 * n);
    std::vector<int32_t> map(static_cast<size_t>(n));
    // The build uses the original types; the relaxed ones are written by each step. map gives a
    // column's index in the sub-model, negative when it has none.
    int rc = submipbuild(env, p, p.vtype, nullptr, 0, nullptr, nullptr, &sub, map.data(), lb.data(),
                         ub.data(), searchdepth(s), work);
    if (rc != 0 || sub == nullptr) return rc;
    ZLVenv *se = sub->env;
    envdropcallbacks(se);
    envfollowstop(se, env);
    const int32_t nodes = env->par[P_SubMIPNodes].i;
    submipenvinit(se, env, 0, work, static_cast<double>(nodes), 1e100, mipcutoffval(s));
    se->workdeadline = env->workdeadline;
    se->workpublish = env->workpublish;
    mipsubthreads(se, s);
    // The user's callback is polled from the sub-solves only on the thread that may call it.
    if (curthreadnum(env) == 0 && mipinparallel(s) == 0) {
      rc = envrelaycallback(s->model, sub);
      if (rc != 0) return rc;
    }
    logmsg(env, "Relax-and-fix started: explore %d nodes per partition (%d partitions)...\n", nodes,
           P);
    const int32_t nsub = sub->data->numvars;
    std::vector<char> subtypes(static_cast<size_t>(std::max(nsub, 1)));
    std::vector<double> sublb(subtypes.size()), subub(subtypes.size()), subx(subtypes.size());
    std::vector<int32_t> fixcols;
    std::vector<double> fixvals;
    std::vector<char> fixedhere(static_cast<size_t>(n), 0);
    int32_t part = 0;
    for (int32_t step = 0; step < P; ++step) {
      part = direction == 1 ? parts[step] : parts[P - 1 - step];
      for (int32_t j = 0; j < n; ++j) {
        // Types are only ever restored. Earlier partitions stay integer, but their equal bounds
        // leave nothing to decide.
        if (s->partition[j] == part) types[j] = p.vtype[j];
      }
      workcharge(work, 4.0 * n);
      for (int32_t j = 0; j < n; ++j) {
        if (map[j] < 0) continue;
        subtypes[map[j]] = types[j];
        sublb[map[j]] = lb[j];
        subub[map[j]] = ub[j];
      }
      if (nsub > 0) {
        rc = ZLVsetcharattrarray(sub, "VType", 0, nsub, subtypes.data());
        if (rc == 0) rc = ZLVsetdblattrarray(sub, "LB", 0, nsub, sublb.data());
        if (rc == 0) rc = ZLVsetdblattrarray(sub, "UB", 0, nsub, subub.data());
      }
      if (rc == 0) rc = mdlreset(sub, 1);
      if (rc != 0) return rc;
      workcharge(work, 7.0 * n);
      int32_t fixedvars = 0, intvars = 0, relaxedvars = 0;
      for (int32_t j = 0; j < n; ++j) {
        // The counts run over the search's columns. The relaxed count is separate, so a column of
        // a later partition with equal bounds adds to both fixedvars and relaxedvars.
        if (ub[j] - lb[j] <= FIXEDTOL) {
          ++fixedvars;
        } else if (types[j] != 'C') {
          ++intvars;
        }
        if (types[j] != p.vtype[j]) ++relaxedvars;
      }
      logmsg(env, "Relax-and-fix partition %d: intvars %d, fixedvars %d, relaxedvars %d\n", part,
             intvars, fixedvars, relaxedvars);
      // The last step only restores types and logs its counts. With three partitions there are two
      // sub-solves, and part keeps the last number for the messages after the loop.
      if (step == P - 1) break;
      if (modelismip(sub) == 0) se->par[P_Method].i = METHOD_DETCONCURRENT;
      rc = optsolve(sub, work);
      int status = 0, sols = 0;
      double bound = -MIP_INF, obj = MIP_INF;
      if (rc == 0) rc = ZLVgetintattr(sub, "Status", &status);
      if (rc == 0) rc = ZLVgetintattr(sub, "SolCount", &sols);
      if (rc == 0 && sols > 0) rc = ZLVgetdblattr(sub, "ObjBound", &bound);
      if (rc != 0) return rc;
      // The solution count decides, not the status: a solve stopped by its node limit with a
      // solution in hand still carries on.
      if (sols <= 0) {
        lognosolution(env, part, status, se->par[P_NodeLimit].d);
        return 0;
      }
      rc = ZLVgetdblattr(sub, "ObjVal", &obj);
      if (rc == 0 && nsub > 0) rc = ZLVgetdblattrarray(sub, "X", 0, nsub, subx.data());
      if (rc != 0) return rc;
      for (int32_t j = 0; j < n; ++j) {
        if (s->partition[j] != part || map[j] < 0) continue;
        double v = subx[map[j]];
        // Integer values come back only within a tolerance, and bounds need the exact integer:
        // 0.9999997 becomes floor(1.4999997) = 1. Continuous columns of the partition are fixed at
        // their value unrounded.
        if (mipisint(p, j)) v = std::floor(v + 0.5);
        lb[j] = ub[j] = v;
        fixedhere[j] = 1;
      }
      workcharge(work, 7.0 * n);
      logmsg(env, "Relax-and-fix partition %d: obj %g, bound %g\n", part, obj, bound);
    }
    // The final trial: every column fixed by the earlier steps, in column order.
    for (int32_t j = 0; j < n; ++j) {
      // Only columns set by a step are listed, not those whose bounds were already equal. fixcols
      // and fixvals stay parallel, with columns ascending.
      if (fixedhere[j] == 0) continue;
      fixcols.push_back(j);
      fixvals.push_back(lb[j]);
    }
    const int32_t k = static_cast<int32_t>(fixcols.size());
    double best = MIP_INF;
    int status = 0;
    // The last partition and the columns without a positive partition number are still open here.
    // best starts at MIP_INF, which afterwards still means that no solution was found.
    rc = heurfixprop(HEUR_RELAXFIX, node, worker, k, fixcols.data(), nullptr, 0.0, 1e100,
                     fixvals.data(), 0, k, 1, &best, &status, nullptr, work);
    if (rc != 0) return rc;
    if (objout != nullptr) *objout = best;
    if (best < MIP_INF) {
      logmsg(env, "Relax-and-fix partition %d: found solution at objective %g\n", part, best);
    } else {
      lognosolution(env, part, status, se->par[P_NodeLimit].d);
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int heurrelaxfixentry(heurargs &a) {
  // The flag is the direction: 1 takes the partitions in ascending order, any other value in
  // descending order.
  return heurrelaxfix(a.node, a.worker, a.flag, a.objout, a.work);
}

}  // namespace zelvon
