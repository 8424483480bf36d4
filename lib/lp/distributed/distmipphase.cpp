// The distributed phase of distributed MIP: the workers explore the ramp-up's chosen tree
// together in synchronized cycles driven by this process. Each cycle every worker processes its
// own open nodes up to a soft limit of work or time and stops; between cycles the manager
// collects the results, moves open nodes from the workers with many to those with few, passes
// on a better cutoff and starts them again. Every exchange with a worker goes through its job
// model (the node and search operations act on a remote worker through its connection).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/distributed/distmip.h"
#include "lp/distributed/distphase.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/nodexchange.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solpool.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "model/optimize/optimize.h"
#include "presolve/transform/pretrans.h"
#include "remote/rmtexchange.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Stands for "none": no incumbent, no cutoff, or a worker that has not stopped yet in this cycle.
// The comparisons with INF in this code rely on that.
constexpr double INF = 1e100;

// True for the statuses with which a worker stops while open nodes may remain, so that it can be
// started again. The node limit belongs here because the setup solve ends on a node limit of 1.
bool atsoftlimit(int status) {
  return status == ZLV_NODE_LIMIT || status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT;
}

// The parameter is looked up by name from its id. The value goes last here, while parsetint below
// takes it right after the name.
int setquietdbl(ZLVenv *env, parid id, double value) {
  return parsetdbl(env, parinit[id].name, 1, 0, value);
}

int setquietint(ZLVenv *env, parid id, int value) {
  return parsetint(env, parinit[id].name, value, 1, 0);
}

// A stop of the multi-objective pass this run belongs to, asked through the callback relay.
bool mobjstopped(ZLVenv *env) {
  const cbdata *cb = env->cb;
  if (cb == nullptr) return false;
  const mobjwork *relay = cb->relayrec;
  // usrdata may be read as a mobjwork only when the installed callback is cbrelay itself. With
  // another callback it is that callback's own pointer, and the cast would misread it.
  if (relay == nullptr && env->log.usercb == cbrelay) {
    relay = static_cast<const mobjwork *>(cb->usrdata);
  }
  return cbrelaystopreq(relay) != 0;
}

void sleepms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A null log is skipped, so callers can pass the result of a failed or omitted fopen directly.
void writebanner(FILE *log, const char *title) {
  if (log == nullptr) return;
  std::fprintf(log, "\n***********************\n%s\n***********************\n\n", title);
  std::fflush(log);
}

// The continuing job's cut pool as flat rows, with the count of its cuts by type.
struct cutrows {
  // Must be set before the export fills the arrays, since the destructor frees them through it.
  ZLVenv *env = nullptr;
  int32_t count = 0;
  int32_t *beg = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  char *sense = nullptr;
  double *rhs = nullptr;
  int32_t *type = nullptr;
  int32_t *rank = nullptr;
  cutorigin origin;
  int32_t bytype[CUT_NUMTYPES] = {};
  ~cutrows() {
    envfree(env, beg);
    envfree(env, ind);
    envfree(env, val);
    envfree(env, sense);
    envfree(env, rhs);
    envfree(env, type);
    envfree(env, rank);
  }
};

// The continuing job's objective pseudocosts.
struct brstats {
  ZLVenv *env = nullptr;
  int present = 0;
  int32_t n = 0;
  int32_t reliab = 0;
  int32_t sbiterlimit = 0;
  double sbiters = 0.0;
  int32_t *counts = nullptr;
  double *sums = nullptr;
  ~brstats() {
    envfree(env, counts);
    envfree(env, sums);
  }
};

// Everything the phase owns, released on every path out of it.
struct phase {
  ZLVmodel *model = nullptr;
  ZLVenv *env = nullptr;
  int n = 0;
  // The caller's array, changed in place by setupworkers. The destructor stops these models but
  // does not free them.
  ZLVmodel **jobs = nullptr;
  workctr *limits = nullptr;
  // 1 when cycle lengths are measured in seconds, 0 when they are measured in work units.
  int timemode = 0;

  std::vector<int> wstatus;
  std::vector<int> wcode;
  // Per-worker figures of the last reading. They keep their old value when a later reading fails,
  // so totals built from them do not drop out.
  std::vector<double> wnodes, wvtime, wopen, witers, wbound, wfinish, wcounter;
  std::vector<int64_t> wnear;

  // Nodes and iterations counted before this phase began. They are the base to which the workers'
  // figures are added.
  double concnodes = 0.0;
  double conciters = 0.0;
  double cutoff = INF;
  int newflag = 0;
  double interval = 0.0;
  // Nodes one cycle is expected to process. This start value holds until a cycle with measured
  // cost replaces it.
  double target = 1000.0;
  double comm = 0.0;
  double granularity = 0.0;
  double offset = 0.0;
  int32_t varbranch = -1;
  double restartnodes = -1.0;
  double timers[NODEJOB_TIMERS] = {};

  ZLVmodel *local = nullptr;
  int32_t nchain = 0;
  pretrans **chain = nullptr;
  int32_t pcols = 0;
  // A user solution mapped to the presolved columns, meaningful only when haveincumbent is 1.
  std::vector<double> incumbent;
  int haveincumbent = 0;

  zmutex *mutex = nullptr;
  int digits = 1;
  // The incumbent value the worker records point to, separate from the caller's bestobj, from
  // which it takes its first value.
  double shared = INF;
  std::vector<double> nodecounts;
  // The workers' callbacks hold addresses of these elements, so the vector must not change size
  // once the callbacks are installed.
  std::vector<distjobrec> recs;
  std::vector<FILE *> logs;
  int errlocked = 0;
  double *bestobj = nullptr;
  double *bestboundc = nullptr;

  ~phase() {
    if (jobs != nullptr) {
      for (int i = 0; i < n; ++i) {
        if (jobs[i] == nullptr) continue;
        // Workers are stopped and waited for before the mutex, the transformations and the logs
        // go, because the callback records refer to all of them.
        ZLVterminate(jobs[i]);
        ZLVsync(jobs[i]);
        // The records the worker callbacks read end with the phase.
        if (i < static_cast<int>(recs.size())) {
          ZLVsetcallbackfuncadv(jobs[i], nullptr, nullptr, 0);
        }
      }
    }
    if (mutex != nullptr) mutexfree(env, mutex);
    if (chain != nullptr) {
      for (int32_t k = 0; k < nchain; ++k) pretransfree(env, &chain[k]);
      envfree(env, chain);
    }
    if (local != nullptr) ZLVfreemodel(local);
    for (FILE *f : logs) {
      if (f != nullptr) std::fclose(f);
    }
    // Released last, after the calls above on the workers and their models.
    if (errlocked != 0) errorunlock(model);
  }

  double elapsed() const { return distelapsed(limits); }
};

}  // namespace

// Scales the last cycle's length and then bounds it by the expected number of nodes. With work
// units, an interval of 1e9 and a previous target of 1000, a poorest worker with 400 open nodes
// gives 1.5e9 (1000 > 800), while one with 600 gives 2e9, because 1000 is not above 1200.
double distnextinterval(double interval, int running, int n, double prevtarget, double minopen,
                        double cost, int timemode) {
  const double upper = timemode != 0 ? 10.0 : 1e10;
  const double lower = timemode != 0 ? 1.0 : 1e9;
  double x = interval;
  if (running > 0) {
    // Workers ran out of nodes before the soft limit: shorter cycles rebalance sooner.
    x *= 3 * running > n ? 0.25 : 0.5;
  } else {
    x *= prevtarget > 2.0 * minopen ? 1.5 : 2.0;
    if (cost > 0.0) {
      // Above the upper mark a cycle may hold about 5000 nodes per unit of cost. At cost 1e6, a
      // length of 1.5e10 means 15000 nodes and falls back to 1e10, never below the mark itself.
      if (x > upper && x / cost > 5000.0) x = std::max(upper, 5000.0 * cost);
      // The same idea from the lower mark with 100000 nodes. At cost 1e4, a length of 2e9 means
      // 200000 nodes and falls to 1e9.
      if (x > lower && x / cost > 100000.0) x = std::max(lower, 100000.0 * cost);
    }
  }
  // The floor keeps repeated shrinking from reaching cycles so short that they would be mostly
  // communication.
  return std::max(x, timemode != 0 ? 0.1 : 1e8);
}

// Replaces the workers' open nodes with the handed-over set, dealt out in turn. All workers drop
// their own nodes first, since the root each one made in the setup solve would cover the same tree
// again. On return open[i] is the number of nodes worker i took.
int disthandover(ZLVenv *env, int n, ZLVmodel **jobmodels, int nodecount, uint64_t *nodebytes,
                 unsigned char **nodebuffers, double *open) {
  for (int i = 0; i < n; ++i) {
    const int rc = nodediscard(jobmodels[i]);
    if (rc != 0) return rc;
    open[i] = 0.0;
  }
  for (int k = 0; k < nodecount; ++k) {
    // An empty entry still uses up its turn. With 3 workers and entry 1 empty, entry 2 goes to
    // worker 2 and entry 3 to worker 0.
    if (nodebuffers[k] == nullptr) continue;
    const int i = k % n;
    const int rc = nodeimport(jobmodels[i], nodebytes[k], nodebuffers[k]);
    // The buffer is released whether or not the import worked, and its entry is cleared so that it
    // cannot be freed twice. After a failure the later entries are still set.
    envfree(env, nodebuffers[k]);
    nodebuffers[k] = nullptr;
    if (rc != 0) return rc;
    open[i] += 1.0;
  }
  return 0;
}

// Combines the workers' statuses into one verdict: ZLV_LOADED to go on with another cycle,
// ZLV_OPTIMAL when no worker has anything left, or the first status by worker index that is
// neither a soft stop nor an exhausted search.
int distcyclestatus(const int *status, int n) {
  bool exhausted = true;
  for (int i = 0; i < n; ++i) {
    const int s = status[i];
    if (s == ZLV_INPROGRESS || s == ZLV_LOADED || atsoftlimit(s)) {
      exhausted = false;
    } else if (s != ZLV_OPTIMAL && s != ZLV_INFEASIBLE && s != ZLV_CUTOFF) {
      return s;
    }
  }
  return exhausted ? ZLV_OPTIMAL : ZLV_LOADED;
}

// Turns the run status into the one reported. ZLV_OPTIMAL coming in means only that the search is
// complete, so without a solution it becomes ZLV_CUTOFF if the user set a cutoff, else
// ZLV_INFEASIBLE. A run still marked ZLV_LOADED counts as interrupted.
int distfinalstatus(int status, double bestobj, double usercutoff) {
  if (status != ZLV_OPTIMAL) return status == ZLV_LOADED ? ZLV_INTERRUPTED : status;
  if (bestobj < INF) return ZLV_OPTIMAL;
  return usercutoff < INF ? ZLV_CUTOFF : ZLV_INFEASIBLE;
}

// Reads one stopped worker's figures. Nodes and iterations only grow, so a lower reading does not
// undo an earlier one, while work, open nodes and bound are overwritten.
int distjobstats(ZLVmodel *jobmodel, double *nodes, double *vtime, double *open, double *iters,
                 double *bound, double *bestobj, double *cutoff, int *newflag) {
  double v = 0.0;
  int rc = ZLVgetdblattr(jobmodel, "NodeCount", &v);
  if (rc != 0) return rc;
  *nodes = std::max(*nodes, v);
  rc = ZLVgetdblattr(jobmodel, "RunVTime", vtime);
  if (rc == 0) rc = ZLVgetdblattr(jobmodel, "TOpen", open);
  if (rc != 0) return rc;
  rc = ZLVgetdblattr(jobmodel, "IterCount", &v);
  if (rc != 0) return rc;
  *iters = std::max(*iters, v);
  rc = ZLVgetdblattr(jobmodel, "ObjBoundC", bound);
  if (rc != 0) return rc;
  rc = ZLVgetdblattr(jobmodel, "ObjVal", &v);
  // No solution yet is a normal case, and the other figures are already stored by now.
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  // The margin keeps rounding noise from counting as a new incumbent.
  if (v < *bestobj - 1e-10) {
    *bestobj = v;
    // A tighter cutoff stays in force: with a cutoff of 50, a first solution of 60 becomes the
    // best objective but is not passed on to the workers.
    if (v < *cutoff) {
      *cutoff = v;
      *newflag = 1;
    }
  }
  return 0;
}

namespace {

// Setup steps 2 and 3: what the continuing job's search holds, and a user solution for the
// workers when one maps into the presolved space.
int fetchcontinuing(phase &p, ZLVmodel *J, cutrows &cuts, brstats &br) {
  // Reads everything from the continuing job before setupworkers runs, because that function frees
  // this job along with the others.
  ZLVenv *env = p.env;
  int32_t ncols = -1;
  int32_t cutcount = 0;
  nodejobstatsout st;
  st.ncols = &ncols;
  st.activecuts = &cutcount;
  st.restartnodes = &p.restartnodes;
  st.varbranch = &p.varbranch;
  st.granularity = &p.granularity;
  st.objconstant = &p.offset;
  st.timers = p.timers;
  int rc = nodejobstats(J, st);
  if (rc != 0) return rc;
  br.env = env;
  rc = brpcexport(J, &br.n, &br.reliab, &br.sbiterlimit, &br.sbiters, &br.counts, &br.sums);
  // A search without pseudocosts hands none on.
  if (rc == 0) br.present = 1;
  if (rc != 0 && rc != ZLV_ERROR_DATA_NOT_AVAILABLE) return rc;
  // The model the continuing job's search works on, which every worker then solves.
  rc = mdlcopylevel(J, env, &p.local, 2);
  if (rc != 0) return rc;
  cuts.env = env;
  rc = cutpoolexport(env, J, nullptr, 0, &cuts.count, &cuts.beg, &cuts.ind, &cuts.val,
                     &cuts.sense, &cuts.rhs, &cuts.type, &cuts.rank, &cuts.origin);
  // An empty cut pool is not an error; a count of 0 makes the later import add nothing.
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
    rc = 0;
    cuts.count = 0;
  }
  if (rc != 0) return rc;
  for (int32_t k = 0; k < cuts.count; ++k) {
    const int32_t t = cuts.type[k];
    // A type outside the table is left out of the summary counts, but its cut still goes to the
    // workers.
    if (t >= 0 && t < CUT_NUMTYPES) ++cuts.bytype[t];
  }
  rc = nodetransformcopy(J, &p.nchain, &p.chain);
  if (rc != 0) return rc;

  const int32_t pcols = p.local->data != nullptr ? p.local->data->numvars : 0;
  p.pcols = pcols;
  // At least one element, so that data() stays usable for a model presolved down to no columns.
  p.incumbent.assign(static_cast<size_t>(std::max(pcols, 1)), 0.0);
  // Takes the first pool solution that maps into the presolved space. A rejected one only leads on
  // to the next, while an error ends the setup.
  for (int32_t k = 0; k < poolcount(p.model); ++k) {
    const double *x = poolsol(p.model, k);
    if (x == nullptr) continue;
    int rejected = 0;
    rc = distcrushsol(p.model, p.local, p.nchain, p.chain, x, p.incumbent.data(), &rejected,
                      p.limits);
    if (rc != 0) return rc;
    if (rejected == 0) {
      p.haveincumbent = 1;
      break;
    }
  }
  return 0;
}

// Setup steps 4 to 9: the workers get the presolved model with the cuts, solve its root, take
// the hand-over nodes and the continuing job's search state.
int setupworkers(phase &p, ZLVenv **workers, const cutrows &cuts, const brstats &br,
                 int nodecount, uint64_t *nodebytes, unsigned char **nodebuffers) {
  ZLVenv *env = p.env;
  const int n = p.n;
  for (int i = 0; i < n; ++i) {
    // The ramp-up job is stopped and waited for before it is freed, and its slot is cleared so
    // that the destructor skips it if the copy below fails.
    if (p.jobs[i] != nullptr) {
      ZLVterminate(p.jobs[i]);
      ZLVsync(p.jobs[i]);
      ZLVfreemodel(p.jobs[i]);
      p.jobs[i] = nullptr;
    }
    int rc = dercopy(p.local, workers[i], &p.jobs[i]);
    if (rc != 0) return rc;
    ZLVmodel *J = p.jobs[i];
    rc = cutpoolimport(J, cuts.count, cuts.beg, cuts.ind, cuts.val, cuts.sense, cuts.rhs,
                       cuts.type, cuts.rank, 0, &cuts.origin);
    if (rc != 0) return rc;
    ZLVenv *je = J->env;
    // Temporary limit for the setup solve, lifted again at the end of this function.
    rc = setquietdbl(je, P_NodeLimit, 1);
    if (rc == 0) rc = setquietdbl(je, P_Cutoff, p.cutoff);
    // With both gaps at 0 a worker does not stop on its own gap. The gap that counts is tested in
    // runcycles against the bounds of all workers.
    if (rc == 0) rc = setquietdbl(je, P_MIPGap, 0);
    if (rc == 0) rc = setquietdbl(je, P_MIPGapAbs, 0);
    if (rc == 0) rc = setquietint(je, P_OutputFlag, 0);
    if (rc == 0) rc = setquietint(je, P_Cuts, 0);
    if (rc == 0) rc = setquietint(je, P_Seed, env->par[P_Seed].i);
    if (rc == 0 && p.varbranch >= -1) rc = setquietint(je, P_VarBranch, p.varbranch);
    if (rc == 0) rc = setquietdbl(je, P_ZELV_PAR_MIPLIM, 1e100);
    if (rc == 0) rc = setquietdbl(je, P_ZELV_PAR_VTIMELIMIT, 1e100);
    if (rc == 0) rc = setquietint(je, P_ZELV_PAR_DISTRIBUTED, 2);
    if (rc != 0) return rc;
  }
  // Each worker has its own copy now. Clearing the pointer keeps the destructor from freeing the
  // model again.
  ZLVfreemodel(p.local);
  p.local = nullptr;

  int rc = mutexcreate(env, &p.mutex);
  if (rc != 0) return rc;
  p.shared = *p.bestobj;
  // Sized in full before the loop takes addresses of the elements.
  p.recs.assign(static_cast<size_t>(n), distjobrec{});
  p.logs.assign(static_cast<size_t>(n), nullptr);
  for (int i = 0; i < n; ++i) {
    distjobrec &r = p.recs[i];
    r.model = p.model;
    r.limits = p.limits;
    r.columns = p.pcols;
    r.ntrans = p.nchain;
    r.trans = p.chain;
    r.digits = &p.digits;
    r.mutex = p.mutex;
    r.job = i;
    r.njobs = n;
    r.nodeoffset = p.concnodes;
    r.nodecounts = p.nodecounts.data();
    r.bestboundc = p.bestboundc;
    r.incumbent = &p.shared;
    if (env->par[P_ZELV_PAR_WORKERLOG].i != 0) {
      char name[32];
      std::snprintf(name, sizeof name, "worker%d.log", i);
      // Opened for appending, so text already in the file is kept.
      p.logs[i] = std::fopen(name, "a");
      writebanner(p.logs[i], "Setup distributed phase");
    }
    r.log = p.logs[i];
    // Installed through the public setter, which a remote job model forwards to its server,
    // so that the workers' solutions come back through the callback.
    rc = ZLVsetcallbackfuncadv(p.jobs[i], distworkercb, &r, (1 << CB_WHERE_MIPSOL) | (1 << 6));
    if (rc != 0) return rc;
  }

  // The setup solve: with a node limit of 1 each worker only prepares its search and the root.
  for (int i = 0; i < n; ++i) {
    // All workers are started before the first one is waited for, so that the root solves run side
    // by side.
    rc = ZLVoptimizeasync(p.jobs[i]);
    if (rc != 0) return rc;
  }
  for (int i = 0; i < n; ++i) {
    rc = ZLVsync(p.jobs[i]);
    if (rc != 0) return rc;
    // The first pass of runcycles reads this status: a stop at the node limit counts as a soft
    // stop, anything else as a worker that ran out of nodes.
    rc = ZLVgetintattr(p.jobs[i], "Status", &p.wstatus[i]);
    if (rc == 0) {
      rc = distjobstats(p.jobs[i], &p.wnodes[i], &p.wvtime[i], &p.wopen[i], &p.witers[i],
                        &p.wbound[i], p.bestobj, &p.cutoff, &p.newflag);
    }
    if (rc != 0) return rc;
  }

  // Must follow the setup solve, which prepares the search that receives the nodes. The open
  // counts just read are replaced by the numbers handed over.
  rc = disthandover(env, n, p.jobs, nodecount, nodebytes, nodebuffers, p.wopen.data());
  if (rc != 0) return rc;
  for (int i = 0; i < n; ++i) {
    ZLVmodel *J = p.jobs[i];
    if (br.present != 0) {
      rc = brpcimport(J, br.n, br.reliab, br.sbiterlimit, br.counts, br.sums, br.sbiters);
      if (rc != 0) return rc;
    }
    if (p.haveincumbent != 0) {
      rc = solsubmitjob(J, p.incumbent.data());
      // A point the worker's own check refuses is simply not its incumbent.
      if (rc == ZLV_ERROR_INVALID_ARGUMENT) rc = 0;
      if (rc != 0) return rc;
    }
    // The worker's counters start from the earlier totals, which is why later sums subtract
    // conciters from each worker's iteration count.
    rc = nodejobsetstats(J, p.timers, p.concnodes, p.restartnodes, p.conciters);
    // Without this each cycle would end at the setup solve's limit of one node.
    if (rc == 0) rc = setquietdbl(J->env, P_NodeLimit, 1e100);
    if (rc != 0) return rc;
  }
  return 0;
}

// Cycle step 7.5: the figures every worker reports while the cycle runs.
void readstatistics(phase &p, double *nodetotal, double *itertotal, double *opentotal,
                    double *bestobj, double *bestboundc) {
  double open = 0.0;
  double nodes = p.concnodes;
  double iters = p.conciters;
  double lowest = INF;
  for (int i = 0; i < p.n; ++i) {
    ZLVmodel *J = p.jobs[i];
    double v = 0.0;
    int rc = ZLVgetdblattr(J, "NodeCount", &v);
    if (rc == 0) p.wnodes[i] = std::max(p.wnodes[i], v);
    // A negative reading is ignored and the last known count stays.
    if (rc == 0 && (rc = ZLVgetdblattr(J, "OpenNodeCount", &v)) == 0 && v >= 0) p.wopen[i] = v;
    if (rc == 0 && (rc = ZLVgetdblattr(J, "IterCount", &v)) == 0) p.witers[i] = std::max(p.witers[i], v);
    if (rc == 0) {
      const int orc = ZLVgetdblattr(J, "ObjVal", &v);
      if (orc == 0 && v < *bestobj - 1e-10) {
        *bestobj = v;
        if (v < p.cutoff) {
          p.cutoff = v;
          p.newflag = 1;
        }
      } else if (orc != 0 && orc != ZLV_ERROR_DATA_NOT_AVAILABLE) {
        rc = orc;
      }
    }
    // A worker's bound is taken only when it exceeds the global bound; an older value says nothing
    // new.
    if (rc == 0 && (rc = ZLVgetdblattr(J, "ObjBoundC", &v)) == 0 && v > *bestboundc) {
      p.wbound[i] = v;
    }
    // A failed reading does not stop the cycle. The code is kept and returned by distmipphase if
    // nothing else failed.
    if (rc != 0) p.wcode[i] = rc;
    nodes += p.wnodes[i];
    // Each worker's count includes the shared start value. With 5000 earlier iterations and
    // workers at 5200 and 5300, the total is 5000 + 200 + 300 = 5500.
    iters += std::max(0.0, p.witers[i] - p.conciters);
    if (p.wopen[i] >= 0) open += p.wopen[i];
    lowest = std::min(lowest, p.wbound[i]);
  }
  *nodetotal = nodes;
  *itertotal = iters;
  *opentotal = open;
  *bestboundc = std::min(*bestobj, std::max(*bestboundc, lowest));
}

// The idle time the progress line counts: the run's, the communication time, and the shares of
// the workers that already stopped in this cycle.
double idleshown(const phase &p, double idle, double now) {
  double sum = idle + p.comm;
  for (int i = 0; i < p.n; ++i) {
    // One of 4 workers that stopped 2 seconds ago adds 0.5 seconds, since idle time is averaged
    // over the workers.
    if (p.wfinish[i] < INF) sum += (now - p.wfinish[i]) / p.n;
  }
  return sum;
}

bool linechanged(const distlinestate &last, double nodes, double open, double bestobj,
                 double bestboundc) {
  return nodes != last.nodes || open != last.open || bestobj != last.bestobj ||
         std::fabs(bestboundc - last.bestboundc) > 1e-6 * std::fabs(bestboundc) + 1e-6;
}

// The user callback between cycle polls, under the run's mutex: where POLLING while the last
// where-MIP call is less than a second old, else where MIP with the run's figures.
int usercallback(phase &p, double *lastmip, double bestobj, double bestboundc, double nodes,
                 double open, double iters) {
  ZLVenv *env = p.env;
  if (env->cb == nullptr || env->log.usercb == nullptr) return 0;
  const double now = p.elapsed();
  // The worker records carry the same mutex. The result is kept in rc so that the unlock below is
  // reached on failure too.
  mutexlock(p.mutex);
  int rc = 0;
  if (now - *lastmip < 1.0) {
    rc = cbinvoke(env, nullptr, CB_WHERE_POLLING, nullptr, 0, p.limits);
  } else {
    cbmipsnap &s = env->cb->snapshot;
    s.flag = 1;
    s.bestobj = bestobj;
    s.bestbound = bestboundc;
    s.bestboundc = bestboundc;
    s.nodecount = nodes;
    s.opennodes = open;
    s.wipcount = 0;
    s.itercount = iters;
    s.searchcount = 0;
    s.solcount = poolcount(p.model);
    s.cutcount = 0;
    *lastmip = now;
    rc = cbinvoke(env, nullptr, CB_WHERE_MIP, nullptr, 0, p.limits);
  }
  mutexunlock(p.mutex);
  return rc;
}

void terminateall(phase &p) {
  for (int i = 0; i < p.n; ++i) {
    if (p.jobs[i] != nullptr) ZLVterminate(p.jobs[i]);
  }
}

// The cycles, while the run status is 1.
int runcycles(phase &p, double *nodetotal, double *itertotal, double *idle, double *linetime,
              int *status, double *bestobj, double *bestboundc) {
  ZLVenv *env = p.env;
  const int n = p.n;
  const double usertime = env->par[P_TimeLimit].d;
  const double usernodes = env->par[P_NodeLimit].d;
  const double display = std::max(1, env->par[P_DisplayInterval].i);
  distlinestate last{*linetime, -1.0, -1.0, INF, -INF, *idle + p.comm};
  // Far in the past, so the first user callback is a where-MIP call with real figures.
  double lastmip = -INF;
  double cyclestart = p.elapsed();
  // End of the last wait. The time from here to the next start is booked as communication.
  double waitend = cyclestart;
  double laststats = -1.0;
  double statsnodes = 0.0;
  double opentotal = 0.0;
  while (*status == ZLV_LOADED) {
    // 1. Totals of the last cycle.
    double nodes = p.concnodes;
    double vsum = 0.0;
    double vmax = 0.0;
    double minopen = INF;
    int running = 0;
    opentotal = 0.0;
    for (int i = 0; i < n; ++i) {
      nodes += p.wnodes[i];
      if (p.wopen[i] >= 0) opentotal += p.wopen[i];
      // Despite its name this counts the workers that stopped other than at a soft limit, that is,
      // those that ran out of work. distnextinterval shortens the cycle for them.
      if (!atsoftlimit(p.wstatus[i])) ++running;
      minopen = std::min(minopen, p.wopen[i]);
      vsum += p.wvtime[i];
      vmax = std::max(vmax, p.wvtime[i]);
    }
    *nodetotal = nodes;
    // The workers run side by side, so the run's work advances by the largest figure and not by
    // the sum.
    if (p.limits != nullptr) workmax(&p.limits->work, vmax);
    const double now = p.elapsed();
    // 2. The next cycle's length, from the average cost of a node so far.
    const double spent = p.timemode != 0 ? (now - cyclestart) * n : vsum;
    if (nodes != 0) {
      const double cost = spent / nodes;
      p.interval = distnextinterval(p.interval, running, n, p.target, minopen, cost, p.timemode);
    }
    // 3. Open nodes close to the incumbent.
    if (*bestobj < INF) {
      // Near means within the lowest tenth of the gap: with a bound of 90 and an incumbent of 100,
      // nodes up to 91.
      const double near = *bestboundc + 0.1 * (*bestobj - *bestboundc);
      for (int i = 0; i < n; ++i) {
        const int rc = nodeparentopencount(p.jobs[i], &p.wnear[i], near);
        if (rc != 0) return rc;
      }
    } else {
      std::fill(p.wnear.begin(), p.wnear.end(), 0);
    }
    // 4. Node target and balancing.
    if (spent > 0 && nodes != 0) p.target = p.interval * nodes / spent;
    // Clamped first, because converting a double beyond the int range is undefined.
    const int target = static_cast<int>(std::clamp(p.target, 0.0, 2e9));
    int rc = distbalancenodes(p.model, n, p.jobs, p.wopen.data(), p.wnear.data(),
                              p.wbound.data(), target);
    if (rc != 0) return rc;
    // 5. A better incumbent seen since the last start reaches every worker.
    if (p.newflag != 0) {
      for (int i = 0; i < n; ++i) {
        // Sent while the workers are stopped between cycles; newflag is cleared only after all of
        // them have it.
        rc = setquietdbl(p.jobs[i]->env, P_Cutoff, p.cutoff);
        if (rc != 0) return rc;
      }
      p.newflag = 0;
    }
    // 6. Start the cycle.
    p.comm += p.elapsed() - waitend;
    cyclestart = p.elapsed();
    const parid soft = p.timemode != 0 ? P_ZELV_PAR_TIMESOFTLIMIT : P_ZELV_PAR_VTIMESOFTLIMIT;
    for (int i = 0; i < n; ++i) {
      rc = setquietdbl(p.jobs[i]->env, soft, p.interval);
      if (rc == 0) rc = ZLVoptimizeasync(p.jobs[i]);
      if (rc != 0) return rc;
      // Marks the worker as not yet collected in this cycle, which is what the polling loop tests.
      p.wstatus[i] = ZLV_INPROGRESS;
    }
    // 7. Wait for the cycle's end.
    bool stopped = false;
    while (!stopped) {
      sleepms(100);
      const double t = p.elapsed();
      int active = 0;
      for (int i = 0; i < n; ++i) {
        if (p.wstatus[i] != ZLV_INPROGRESS) continue;
        int s = ZLV_INPROGRESS;
        rc = ZLVgetintattr(p.jobs[i], "Status", &s);
        if (rc != 0) return rc;
        // A worker just started may still read as loaded: it is running.
        if (s == ZLV_LOADED || s == ZLV_INPROGRESS) {
          ++active;
          continue;
        }
        // The job must be joined before its final figures are read and before it can be started
        // again.
        rc = ZLVsync(p.jobs[i]);
        if (rc != 0) return rc;
        p.wstatus[i] = s;
        p.wfinish[i] = t;
        rc = distjobstats(p.jobs[i], &p.wnodes[i], &p.wvtime[i], &p.wopen[i], &p.witers[i],
                          &p.wbound[i], bestobj, &p.cutoff, &p.newflag);
        if (rc != 0) return rc;
      }
      if (active == 0) {
        for (int i = 0; i < n; ++i) {
          // With 4 workers done at 10.0, 10.2, 10.5 and 11.0 seconds and t at 11.0, idle grows by
          // (1.0 + 0.8 + 0.5 + 0) / 4 = 0.575 seconds.
          if (p.wfinish[i] < INF) *idle += (t - p.wfinish[i]) / n;
          p.wfinish[i] = INF;
        }
        // The weakest worker bounds the whole tree. The global bound only rises and is held at the
        // incumbent.
        const double lowest = *std::min_element(p.wbound.begin(), p.wbound.end());
        *bestboundc = std::max(*bestboundc, std::min(*bestobj, lowest));
        const int verdict = distcyclestatus(p.wstatus.data(), n);
        // ZLV_LOADED leaves the status alone, so the outer loop starts another cycle.
        if (verdict != ZLV_LOADED) *status = verdict;
      }
      if (*status == ZLV_LOADED) {
        // A stop request comes before the time limit, and both come before the gap test.
        if (termrequested(env) != 0 || mobjstopped(env)) {
          *status = ZLV_INTERRUPTED;
        } else if (t > usertime) {
          *status = ZLV_TIME_LIMIT;
        } else if (distgapstatus(p.model, p.granularity, p.offset, *bestobj, *bestboundc) ==
                   ZLV_OPTIMAL) {
          *status = ZLV_OPTIMAL;
        }
      }
      // Statistics and the progress line, at most once per display slot while running.
      const double slot = std::floor(t / display);
      // With a display interval of 5, t = 12.3 falls in slot 2 and the next reading waits for slot
      // 3. A change of status forces a reading, and so does a node total that is still 0.
      if (*status != ZLV_LOADED || slot != laststats || statsnodes == 0) {
        laststats = slot;
        readstatistics(p, nodetotal, itertotal, &opentotal, bestobj, bestboundc);
        statsnodes = *nodetotal;
        const bool due = t - last.time > 15.0 ||
                         linechanged(last, *nodetotal, opentotal, *bestobj, *bestboundc);
        if (due) {
          const int force = t - last.time > 30.0 ? 1 : 0;
          distprogressline(p.model, p.mutex, p.jobs, n, p.wcounter.data(), *nodetotal,
                           opentotal, *bestobj, *bestboundc, idleshown(p, *idle, t), t,
                           &p.digits, &last, force);
          *linetime = last.time;
        }
      }
      // Tested after the statistics, so the limit applies to the latest total, including the nodes
      // from before this phase.
      if (*status == ZLV_LOADED && *nodetotal > usernodes) *status = ZLV_NODE_LIMIT;
      if (*status == ZLV_LOADED) {
        rc = usercallback(p, &lastmip, *bestobj, *bestboundc, *nodetotal, opentotal,
                          *itertotal);
        if (rc != 0) return rc;
      } else {
        // Only requests the stop here; finish waits for the workers.
        terminateall(p);
        stopped = true;
      }
      if (active == 0) stopped = true;
    }
    waitend = p.elapsed();
  }
  return 0;
}

// End steps 1 to 4: the workers' final figures, the status, the statistics and the summary.
int finish(phase &p, int rc, const int32_t *cutcounts, double *nodetotal, double *itertotal,
           double idle, int *status, double *bestobj, double *bestbound, double *bestboundc) {
  // Runs after a failed cycle or setup as well, so that the caller still gets the best figures
  // known. The rc passed in is returned unchanged.
  ZLVenv *env = p.env;
  terminateall(p);
  double nodes = p.concnodes;
  double iters = p.conciters;
  double lowbound = INF;
  double lowboundc = INF;
  double vmax = 0.0;
  for (int i = 0; i < p.n; ++i) {
    ZLVmodel *J = p.jobs[i];
    if (J == nullptr) continue;
    const int src = ZLVsync(J);
    // Kept only when no earlier error exists, so that the first failure is the one reported.
    if (src != 0 && rc == 0) p.wcode[i] = src;
    double v = 0.0;
    if (ZLVgetdblattr(J, "NodeCount", &v) == 0) nodes += v;
    if (ZLVgetdblattr(J, "IterCount", &v) == 0) iters += std::max(0.0, v - p.conciters);
    // Catches solutions found between the last poll and the stop.
    if (ZLVgetdblattr(J, "ObjVal", &v) == 0 && v < *bestobj - 1e-10) *bestobj = v;
    if (ZLVgetdblattr(J, "ObjBound", &v) == 0) lowbound = std::min(lowbound, v);
    if (ZLVgetdblattr(J, "ObjBoundC", &v) == 0) lowboundc = std::min(lowboundc, v);
    if (ZLVgetdblattr(J, "RunVTime", &v) == 0) vmax = std::max(vmax, v);
  }
  *nodetotal = nodes;
  *itertotal = iters;
  *bestboundc = std::min(*bestobj, std::max(*bestboundc, lowboundc));
  *bestbound = std::min(*bestobj, std::max(*bestbound, lowbound));
  if (p.limits != nullptr) workmax(&p.limits->work, vmax);

  // The lock taken here is released by the phase's destructor, after its own calls on the workers.
  if (rc != 0 && *status == ZLV_LOADED) {
    *status = ZLV_INTERRUPTED;
    errorlock(p.model);
    p.errlocked = 1;
  } else if (rc == 0) {
    *status = distfinalstatus(*status, *bestobj, env->par[P_Cutoff].d);
  }
  *bestbound = std::max(*bestbound, *bestboundc);
  if (p.model->mipinfo != nullptr) {
    p.model->mipinfo->nodecount = *nodetotal;
    p.model->mipinfo->itercount = *itertotal;
  }
  mipcutsummary(env, cutcounts);
  const double total = p.elapsed();
  // Whatever is neither waiting nor communication: a total of 100 seconds with 12 idle and 3 of
  // communication shows 85 active, or 85%.
  const double active = total - idle - p.comm;
  const double share = total > 0 ? 100.0 / total : 0.0;
  logmsg(env, "\n");
  logmsg(env, "Runtime breakdown:\n");
  logmsg(env, "  Active: %6.2fs (%.0f%%)\n", active, active * share);
  logmsg(env, "  Sync:   %6.2fs (%.0f%%)\n", idle, idle * share);
  logmsg(env, "  Comm:   %6.2fs (%.0f%%)\n", p.comm, p.comm * share);
  return rc;
}

}  // namespace

// Prepares the workers from job cont, runs the cycles and collects the result. The node and
// iteration totals come in with the counts from before the phase and go out including it. Node
// buffers are freed as they are imported, and the phase destructor stops the workers on each
// return.
int distmipphase(ZLVmodel *model, int cont, int n, ZLVenv **workers, ZLVmodel **jobmodels,
                 int nodecount, double *nodetotal, double *itertotal, double *idle,
                 double *linetime, int *status, double *bestobj, double *bestbound,
                 double *bestboundc, uint64_t *nodebytes, unsigned char **nodebuffers,
                 double *nodebounds, workctr *limits) {
  (void)nodebounds;
  phase p;
  p.model = model;
  p.env = model->env;
  p.n = n;
  p.jobs = jobmodels;
  p.limits = limits;
  p.bestobj = bestobj;
  p.bestboundc = bestboundc;
  ZLVenv *env = model->env;
  const double start = distelapsed(limits);
  try {
    p.wstatus.assign(static_cast<size_t>(n), ZLV_LOADED);
    p.wcode.assign(static_cast<size_t>(n), 0);
    p.wnodes.assign(static_cast<size_t>(n), 0.0);
    p.wvtime.assign(static_cast<size_t>(n), 0.0);
    p.wopen.assign(static_cast<size_t>(n), 0.0);
    p.witers.assign(static_cast<size_t>(n), 0.0);
    p.wbound.assign(static_cast<size_t>(n), -INF);
    p.wnear.assign(static_cast<size_t>(n), 0);
    p.wfinish.assign(static_cast<size_t>(n), INF);
    p.wcounter.assign(static_cast<size_t>(n), -1.0);
    p.nodecounts.assign(static_cast<size_t>(n), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  p.timemode = env->par[P_ZELV_PAR_DISTRIBUTEDMODE].i == 1 ? 1 : 0;
  p.interval = p.timemode != 0 ? 1.0 : 1e9;
  // Saved now, because the totals behind these pointers are overwritten during the cycles.
  p.concnodes = *nodetotal;
  p.conciters = *itertotal;
  // The tighter of the known incumbent and the user's cutoff, so a worker does not look for
  // solutions already ruled out.
  p.cutoff = std::min(*bestobj, env->par[P_Cutoff].d);

  int rc = 0;
  try {
    cutrows cuts;
    brstats br;
    rc = fetchcontinuing(p, jobmodels[cont], cuts, br);
    if (rc == 0) rc = setupworkers(p, workers, cuts, br, nodecount, nodebytes, nodebuffers);
    if (rc == 0) {
      // The whole setup counts as communication time in the runtime breakdown.
      p.comm += distelapsed(limits) - start;
      for (FILE *f : p.logs) writebanner(f, "Begin distributed phase");
      rc = runcycles(p, nodetotal, itertotal, idle, linetime, status, bestobj, bestboundc);
    }
    rc = finish(p, rc, cuts.bytype, nodetotal, itertotal, *idle, status, bestobj, bestbound,
                bestboundc);
  } catch (const std::bad_alloc &) {
    // The final figures are not collected in this case; the caller's values stay as the last step
    // left them.
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    for (int i = 0; i < n; ++i) {
      // Reached only when the run itself succeeded. If several workers recorded a code, the one
      // with the highest index is returned.
      if (p.wcode[i] != 0) rc = p.wcode[i];
    }
  }
  return rc;
}

}  // namespace zelvon
