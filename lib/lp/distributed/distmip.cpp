// The distributed MIP driver: distributed concurrent MIP (every worker solves the whole model
// with its own settings, the first to finish decides) and distributed MIP (a ramp-up race whose
// chosen tree all workers then explore together). The checks and fallbacks, the job count, the
// settings of each job, the hand-over between the two phases and what the user's model receives.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "env/params/partable.h"
#include "lp/concurrent/concurrent.h"
#include "lp/distributed/distmip.h"
#include "lp/distributed/distworkers.h"
#include "mip/node/nodexchange.h"
#include "mip/solutions/solpool.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int setquietint(ZLVenv *env, parid id, int value) {
  return parsetint(env, parinit[id].name, value, 1, 0);
}
int setquietdbl(ZLVenv *env, parid id, double value) {
  return parsetdbl(env, parinit[id].name, 1, 0, value);
}

// The nodes taken from the continuing job at the hand-over: byte size, packed buffer and bound
// of each; the capacity doubles whenever it is full.
struct handover {
  std::vector<uint64_t> bytes;
  std::vector<unsigned char *> buffers;
  std::vector<double> bounds;
  int count = 0;

  handover() { grow(1000); }
  void grow(size_t to) {
    bytes.resize(to, 0);
    buffers.resize(to, nullptr);
    bounds.resize(to, -1e100);
  }
  void add(uint64_t size, unsigned char *buffer, double bound) {
    if (static_cast<size_t>(count) == buffers.size()) grow(2 * buffers.size());
    bytes[static_cast<size_t>(count)] = size;
    buffers[static_cast<size_t>(count)] = buffer;
    bounds[static_cast<size_t>(count)] = bound;
    ++count;
  }
  // Node buffers still held (the distributed phase frees and clears each one it hands on).
  void release(ZLVenv *env) {
    for (unsigned char *&b : buffers) {
      envfree(env, b);
      b = nullptr;
    }
  }
};

// The settings of the aggressive job: an ordinary distributed job's seed and marks, then more
// cutting, presolve and a branching rule, and in distributed mode a small node limit.
int aggressiveparams(ZLVenv *worker, ZLVenv *env, int index, int distributed) {
  int rc = parcopychanged(env, worker);
  if (rc == 0) rc = distworkerparams(worker);
  if (rc == 0) {
    rc = parsetint(worker, parinit[P_Seed].name, distjobseed(index, env->par[P_Seed].i), 0, 0);
  }
  if (rc == 0 && distributed == 1) rc = setquietint(worker, P_ZELV_PAR_DISTRIBUTED, 1);
  if (rc == 0) rc = setquietint(worker, P_Cuts, 2);
  if (rc == 0) rc = setquietint(worker, P_CutPasses, 20);
  if (rc == 0) rc = setquietint(worker, P_Presolve, 2);
  if (rc == 0) rc = setquietint(worker, P_VarBranch, 1);
  if (rc == 0 && distributed == 1) rc = setquietdbl(worker, P_NodeLimit, 300.0);
  return rc;
}

}  // namespace

int distmipsolve(ZLVmodel *model, workctr *limits, int distributed) {
  ZLVenv *env = model->env;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  const int cols = model->data->numvars;
  int rc = mdlnewmipinfo(model);
  if (rc != 0) return rc;
  std::vector<double> solution(static_cast<size_t>(std::max(cols, 1)));

  // Mode and job count; constraint kinds the distributed phase cannot take fall back.
  int n = 0;
  if (distributed == 1) {
    n = env->par[P_DistributedMIPJobs].i;
    if (modelhasqcornl(model) != 0) {
      logmsg(env, "\n");
      if (modelhasnlcons(model) != 0) {
        logmsg(env, "Warning: Distributed MIP does not support nonlinear constraints.\n");
      } else if (modelhasnorm2(model) != 0) {
        logmsg(env, "Warning: Distributed MIP does not support 2-norm constraints.\n");
      } else {
        logmsg(env, "Warning: Distributed MIP does not support quadratic constraints.\n");
      }
      logmsg(env, "         Falling back to distributed concurrent MIP.\n");
      distributed = 0;
    }
  } else {
    n = env->par[P_ConcurrentJobs].i;
    if (model->numconcurrentenvs > 0) n = std::min(n, model->numconcurrentenvs);
  }
  if (modelismultiscen(model) != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1,
                  distributed == 1 ? "Distributed MIP with multiple scenarios not supported"
                                   : "Distributed concurrent MIP with multiple scenarios not "
                                     "supported");
    model->mipinfo->status = ZLV_INTERRUPTED;
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  if (env->par[P_PoolSearchMode].i != 0) {
    logmsg(env, "\n");
    logmsg(env, distributed == 1
                    ? "Warning: Distributed MIP only supports the default search mode.\n"
                    : "Warning: Distributed concurrent MIP only supports the default search "
                      "mode.\n");
    logmsg(env, "         Ignoring PoolSearchMode setting.\n");
  }
  if (n < 1) n = 1;

  auto *workers = static_cast<ZLVenv **>(envcalloc(env, n, sizeof(ZLVenv *)));
  auto *jobs = static_cast<ZLVmodel **>(envcalloc(env, n, sizeof(ZLVmodel *)));
  std::vector<int> codes(static_cast<size_t>(n), 0);
  if (workers == nullptr || jobs == nullptr) {
    envfree(env, workers);
    envfree(env, jobs);
    model->mipinfo->status = ZLV_INTERRUPTED;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  handover nodes;
  int status = 1;
  double bestobj = 1e100;
  double bestbound = -1e100;
  double bestboundc = -1e100;
  int cont = -1;
  int winner = -1;
  double nodetotal = 0.0;
  double itertotal = 0.0;
  double idle = 0.0;
  double linetime = 0.0;
  int aggressive = -1;
  bool concphaseend = false;
  int phaserc = 0;

  int count = n;
  rc = diststartworkers(model, workers, &count);
  n = rc == 0 ? count : 0;
  for (int i = 0; i < n && rc == 0; ++i) {
    ZLVenv *worker = workers[i];
    int r = 0;
    ZLVenv *cenv = distributed == 0 && model->numconcurrentenvs > 0 && i < model->numconcurrentenvs
                       ? model->concurrentenvs[i]
                       : nullptr;
    if (cenv != nullptr) {
      r = distconcenvparams(env, cenv, worker);
      if (r == 0) r = distworkerparams(worker);
    } else if (n > 5 && i == n - 1) {
      r = aggressiveparams(worker, env, i, distributed);
      aggressive = i;
    } else {
      r = distworkerreset(worker, env, i, distributed);
    }
    codes[static_cast<size_t>(i)] = r;
    if (r != 0) break;
  }
  bool failed = std::any_of(codes.begin(), codes.end(), [](int c) { return c != 0; });
  if (rc == 0 && !failed) {
    distdupservernote(env, n, workers);
    logmsg(env, "\n");
    logmsg(env, distributed == 1 ? "Distributed MIP job count: %d\n"
                                 : "Concurrent MIP job count: %d\n",
           n);
    if (n < env->par[P_DistributedMIPJobs].i) {
      logmsg(env, "Job count limited by machine availability\n");
    }
    phaserc = distmipconcphase(model, n, workers, jobs, &idle, &linetime, &status, &bestobj,
                               &bestbound, &bestboundc, &cont, &winner, &nodetotal, &itertotal,
                               distributed, aggressive, limits);
    rc = phaserc;
    concphaseend = true;
    if (rc == 0 && distributed == 1 && status == 1) {
      concphaseend = false;
      if (cont < 0) cont = aggressive == 0 && n > 1 ? 1 : 0;
      // Every open node of the continuing job, one at a time.
      while (rc == 0) {
        int32_t take = 1;
        uint64_t size = 0;
        unsigned char *buffer = nullptr;
        double bound = -1e100;
        ZLVenv *jenv = ZLVgetenv(jobs[cont]);
        int r = nodeexport(jobs[cont], &take, &size, &buffer, &bound);
        if (r == 0 && take > 0 && buffer != nullptr) {
          // Held on the user's environment: the job model that made it goes before it does.
          auto *own = static_cast<unsigned char *>(envmalloc(env, static_cast<size_t>(size)));
          if (own == nullptr) {
            r = ZLV_ERROR_OUT_OF_MEMORY;
          } else {
            std::memcpy(own, buffer, static_cast<size_t>(size));
            nodes.add(size, own, bound);
          }
        }
        envfree(jenv, buffer);
        // A job stopped before its search began holds no nodes.
        if (r == ZLV_ERROR_DATA_NOT_AVAILABLE) break;
        if (r != 0) {
          codes[static_cast<size_t>(cont)] = r;
          break;
        }
        if (take <= 0) break;
      }
      failed = codes[static_cast<size_t>(cont)] != 0;
      if (!failed && nodes.count == 0) {
        // Nothing to hand over: the continuing job stopped at its limit before its tree had a
        // node (an exhausted tree would have finished the job). The workers would find no node
        // and call the tree exhausted; the run ends here with the job's limit instead.
        int s = ZLV_INTERRUPTED;
        if (ZLVgetintattr(jobs[cont], "Status", &s) != 0) s = ZLV_INTERRUPTED;
        status = s;
        concphaseend = true;
      } else if (!failed && aggressive >= 0) {
        int r = distworkerreset(workers[aggressive], env, aggressive, 1);
        codes[static_cast<size_t>(aggressive)] = r;
        failed = r != 0;
      }
      if (!failed && !concphaseend) {
        logmsg(env, "\n");
        logmsg(env, "Ramp-up phase complete - continuing with instance %d (best bd %g)\n", cont,
               sense * bestboundc);
        logmsg(env, "\n");
        rc = distmipphase(model, cont, n, workers, jobs, nodes.count, &nodetotal, &itertotal,
                          &idle, &linetime, &status, &bestobj, &bestbound, &bestboundc,
                          nodes.bytes.data(), nodes.buffers.data(), nodes.bounds.data(), limits);
      }
    }
  }
  // The result code: the run's own, else the last per-job one.
  if (rc == 0) {
    for (int c : codes)
      if (c != 0) rc = c;
  }
  if (rc != 0) {
    errorlock(model);
    if (status == 1) status = ZLV_INTERRUPTED;
  }
  for (int i = 0; i < n; ++i)
    if (jobs[i] != nullptr) ZLVterminate(jobs[i]);
  for (int i = 0; i < n; ++i)
    if (jobs[i] != nullptr) ZLVsync(jobs[i]);

  mdlmipinfo *mip = model->mipinfo;
  if (mip != nullptr) {
    if (concphaseend && phaserc == 0) {
      double sumnodes = 0.0;
      double sumopen = 0.0;
      double sumtopen = 0.0;
      double sumiters = 0.0;
      double sumpdhg = 0.0;
      int sumbar = 0;
      double firstsol = 1e100;
      int isconvex = mip->isconvex;
      int readrc = 0;
      for (int i = 0; i < n && readrc == 0; ++i) {
        ZLVmodel *job = jobs[i];
        if (job == nullptr) continue;
        double jn = 0.0, jo = 0.0, jt = 0.0, ji = 0.0, jp = 0.0, v = 0.0;
        int jb = 0, k = 0;
        int r = ZLVgetdblattr(job, "NodeCount", &jn);
        if (r == 0) r = ZLVgetdblattr(job, "OpenNodeCount", &jo);
        if (r == 0) r = ZLVgetdblattr(job, "TOpen", &jt);
        if (r == 0) r = ZLVgetdblattr(job, "IterCount", &ji);
        if (r == 0) r = ZLVgetintattr(job, "BarIterCount", &jb);
        if (r == 0) r = ZLVgetdblattr(job, "PDHGIterCount", &jp);
        if (r != 0) {
          // A concurrent job lost after another one finished adds nothing: the winner's answer
          // stands instead of the run failing on the lost job's connection.
          if (distributed == 0 && winner >= 0 && i != winner) continue;
          readrc = r;
          break;
        }
        sumnodes += jn;
        sumopen += jo;
        sumtopen += jt;
        sumiters += ji;
        sumbar += jb;
        sumpdhg += jp;
        // A job without a solution has no first-solution node.
        if (ZLVgetdblattr(job, "FirstSolNode", &v) == 0) firstsol = std::min(firstsol, v);
        if (ZLVgetintattr(job, "IsConvex", &k) == 0) isconvex = k;
      }
      if (readrc != 0 && rc == 0) {
        rc = readrc;
        errorlock(model);
      }
      mip->nodecount = sumnodes;
      mip->opennodecount = sumopen;
      mip->topen = sumtopen;
      mip->itercount = sumiters;
      mip->baritercount = sumbar;
      mip->pdhgitercount = sumpdhg;
      if (firstsol < 1e100) mip->firstsolnode = firstsol;
      mip->isconvex = isconvex;
      if (status != ZLV_NODE_LIMIT && status != ZLV_TIME_LIMIT && status != ZLV_INTERRUPTED &&
          status != ZLV_WORK_LIMIT) {
        const int from = winner >= 0 ? winner : 0;
        int s = ZLV_INTERRUPTED;
        if (from < n && jobs[from] != nullptr && ZLVgetintattr(jobs[from], "Status", &s) != 0) {
          s = ZLV_INTERRUPTED;
        }
        status = s;
      }
      if (bestbound < 1e100 && distgapstatus(model, 0.0, 0.0, bestobj, bestbound) == 2) {
        status = ZLV_OPTIMAL;
      }
      if (winner >= 0) {
        logmsg(env, "\n");
        if (status >= ZLV_OPTIMAL && status <= ZLV_CUTOFF) {
          logmsg(env, "Instance %d was solved\n", winner);
          mip->concurrentwinner = winner;
        } else {
          logmsg(env, "Instance %d stopped\n", winner);
        }
      }
    }
    // A job whose best solution never came through its callback (the pool's best is worse than
    // the objective it reports) gives its solution vector, so that X matches ObjVal.
    if (concphaseend && phaserc == 0 && bestobj < 1e100 && cols > 0) {
      const double tol = 1e-9 * std::max(1.0, std::fabs(bestobj));
      if (poolcount(model) == 0 || sense * poolobj(model, 0) > bestobj + tol) {
        for (int i = 0; i < n; ++i) {
          double v = 1e100;
          if (jobs[i] == nullptr || ZLVgetdblattr(jobs[i], "ObjVal", &v) != 0) continue;
          if (v > bestobj + tol) continue;
          if (ZLVgetdblattrarray(jobs[i], "X", 0, cols, solution.data()) == 0) {
            int added = 0;
            const int r = pooladdsol(model, solution.data(), &added);
            if (r != 0 && rc == 0) rc = r;
          }
          break;
        }
      }
    }
    mip->status = status;
    mip->objval = sense * bestobj;
    mip->objbound = mip->poolobjbound = sense * bestbound;
    mip->objboundc = sense * bestboundc;
    mip->solcount = poolcount(model);
    if (distributed == 1) {
      mip->distjobs = n;
    } else {
      mip->concjobs = n;
    }
    if (poolcount(model) > 0 && cols > 0) {
      double *x = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(cols)));
      if (x != nullptr) {
        std::memcpy(x, poolsol(model, 0), sizeof(double) * static_cast<size_t>(cols));
        envfree(env, mip->x);
        mip->x = x;
      } else if (rc == 0) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
  }
  distrelease(env, n > 0 ? n : 0, &jobs, &workers, nullptr);
  if (jobs != nullptr) envfree(env, jobs);
  if (workers != nullptr) envfree(env, workers);
  nodes.release(env);
  errorunlock(model);
  return rc;
}

int distmipsolveconc(ZLVmodel *model, workctr *limits) { return distmipsolve(model, limits, 0); }

int distmipsolvedist(ZLVmodel *model, workctr *limits) { return distmipsolve(model, limits, 1); }

}  // namespace zelvon
