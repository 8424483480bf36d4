// Restarts of the search: score, decision and the nested solve of the rebuilt model.
#include "mip/search/miprestart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params.h"
#include "env/subenv.h"
#include "features/copy/copy.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The thresholds of the score's trees are single-precision constants.
bool below(double x, float t) { return x < static_cast<double>(t); }

// Leaf values of the trees, consecutive pairs per tree. Entries 0 to 7 belong to the first
// tree; the entries of the second tree (8 to 13) are not known here and stand at 0, so the
// second tree contributes only its pruned leaf.
constexpr double LEAVES[14] = {0.127462178,  0.047461018,  0.0767353773, -0.105616927,
                               0.0519270562, -0.105170034, -0.0831421986, -0.254217356,
                               0.0,          0.0,          0.0,          0.0,
                               0.0,          0.0};

double leafpair(int32_t pair, bool test) { return LEAVES[2 * pair + (test ? 1 : 0)]; }

double tree1(const restartfeatures &f) {
  if (below(f.h, 0.163008839f)) {
    if (!below(f.k, 0.682685494f)) return leafpair(2, below(f.o, 0.530612767f));
    return leafpair(3, below(f.z, 0.00925925933f));
  }
  if (below(f.o, 0.295325518f)) return leafpair(1, below(f.h, 0.727381587f));
  return leafpair(0, below(f.k, 0.629629612f));
}

double tree2(const restartfeatures &f) {
  if (below(f.z, 0.0140186911f)) {
    const bool lowg = below(f.g, 0.120600611f);
    const bool r = lowg ? below(f.r, 0.343573987f) : below(f.r, 0.62726599f);
    return LEAVES[10 + 2 * (lowg ? 1 : 0) + (r ? 1 : 0)];
  }
  if (below(f.k, 14.7301588f)) return LEAVES[8 + (below(f.z, 0.0495049506f) ? 1 : 0)];
  return 0.138327911;
}

// The base tree size J.
double basesize(const restartinputs &in) { return std::sqrt(std::max(1.0, in.workers)) * in.miplim; }

bool hascb(const ZLVenv *env) {
  return env->log.usercb != nullptr || env->internalcb.fn != nullptr || env->cbsnap.callback != nullptr;
}

int32_t fixedcount(const double *lb, const double *ub, int32_t n) {
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) c += lb[j] == ub[j] ? 1 : 0;
  return c;
}

void setint(ZLVenv *e, int32_t row, int32_t v) { e->par[row].i = v; }
void setdbl(ZLVenv *e, int32_t row, double v) { e->par[row].d = v; }

// The rebuilt model: the search's presolved model under the current global bounds with the
// cuts of the LP relaxation as rows (every one of them holds for all solutions the search still
// looks for), set up for a quiet nested solve within the search's remaining limits.
int buildrestartmodel(mipsearch *s, ZLVmodel **out) {
  *out = nullptr;
  ZLVenv *env = mipenv(s);
  ZLVmodel *copy = nullptr;
  int rc = dercopynonames(s->model, nullptr, &copy);
  if (rc != 0) return rc;
  rc = mipcopyglobalbounds(s, copy);
  const cutpool *pool = s->pool;
  for (int32_t k = 0; k < pool->nactive && rc == 0; ++k) {
    const mipcut *c = pool->active[k];
    if (c->lazy != 0 || c->type == CUT_LAZY || c->len <= 0) continue;
    rc = ZLVaddconstr(copy, c->len, c->ind, c->val, c->sense == '=' ? '=' : '<', c->rhs, nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  ZLVenv *ce = copy->env;
  // The nested solve reports to the search only: no callbacks (the restart is not taken with
  // one), no log of its own.
  ce->callback = nullptr;
  ce->callbackdata = nullptr;
  ce->log.usercb = nullptr;
  ce->log.usercbdata = nullptr;
  setint(ce, P_OutputFlag, 0);
  // One restart level: the nested search does not restart again, nor presolve its root again.
  setdbl(ce, P_ZELV_PAR_MIPLIM, 1e100);
  setint(ce, P_ZELV_PAR_PARPRE, 0);
  // Only solutions better than the search's incumbent are of interest. The stop values are in
  // minimisation form while the search runs, as the nested solve reads them.
  setdbl(ce, P_Cutoff, std::min(env->par[P_Cutoff].d, mipcutoffval(s)));
  setdbl(ce, P_BestObjStop, env->par[P_BestObjStop].d);
  setdbl(ce, P_BestBdStop, env->par[P_BestBdStop].d);
  // The nested solve shares the search's work counter and clock, so the time and work limits
  // hold as they are; node and iteration limits keep what is left of them.
  const double nodelimit = env->par[P_NodeLimit].d;
  if (nodelimit < MIP_INF) setdbl(ce, P_NodeLimit, std::max(0.0, nodelimit - mipnodecount(s)));
  const double iterlimit = env->par[P_IterationLimit].d;
  if (iterlimit < MIP_INF) setdbl(ce, P_IterationLimit, std::max(0.0, iterlimit - mipitercount(s)));
  setint(ce, P_StartNumber, 0);
  ce->miptreerestarts = s->main->treerestarts + s->main->restartsbehind;
  *out = copy;
  return 0;
}

}  // namespace

double miprestartscorefeat(const restartfeatures &f) {
  // The remaining trees of the ensemble are not known here and contribute nothing.
  const double sum = 0.5625218643662364 + tree1(f) + tree2(f);
  return 1.0 / (1.0 + std::exp(-sum));
}

double miprestartscore(const mipsearch *s) {
  const mipsearch *main = s->main;
  restartfeatures f{};
  // The outcome counters behind h are not kept by this search: h stands at 0.
  f.h = 0.0;
  // z: among the non-continuous columns with pseudocost observations in both directions, the
  // share whose both pseudocosts are below 1e-5.
  int32_t both = 0, flat = 0;
  if (s->pc != nullptr) {
    for (int32_t j = 0; j < s->prob.n; ++j) {
      if (s->prob.vtype[j] == 'C' || brpchasboth(s->pc, j) == 0) continue;
      ++both;
      if (brpcunitgain(nullptr, s->pc, nullptr, j, 0, 0.5) < 1e-5 &&
          brpcunitgain(nullptr, s->pc, nullptr, j, 1, 0.5) < 1e-5) ++flat;
    }
  }
  f.z = static_cast<double>(flat) / std::max(1, both);
  const int32_t rows = s->prob.m < 2 ? 1 : s->prob.m;
  f.k = static_cast<double>(s->pool != nullptr ? s->pool->nstored : 0) / rows;
  f.o = mipqueuednodes(main) / std::max(1.0, main->nodessincerestart);
  f.r = main->nodemean;
  const double bd0 = mipobjbounds(s, 0);
  f.g = (bd0 - s->rootbound) / std::max(bd0 - main->rootlpbound, 1e-10);
  if (!std::isfinite(f.g)) f.g = 0.0;
  return miprestartscorefeat(f);
}

int miprestartdecide(const restartinputs &in) {
  const double inc = in.incumbent;
  const double bd0 = in.bound;
  const double J = basesize(in);
  double G = J;
  if (in.branchsets > 0) {
    G = 5.0 * J;
  } else if (in.rootbound > -MIP_INF && inc - bd0 < 0.1 * (inc - in.rootbound)) {
    G = 2.0 * J;
  }
  const double nodes = in.sincerestart;
  const double e = nodes > G ? std::pow(G / nodes, 1.7) : 1.0;
  int64_t D = in.reductions;
  if (in.mipfocus == 3) D *= 5;
  if (in.mipfocus == 2) D *= 2;
  const int64_t C = in.columns;
  if (in.request != 0) return 1;
  if (in.miplim >= MIP_INF) return 0;
  if (in.miplim != 510.0 && in.explored >= in.miplim && nodes > 0 && in.treerestarts == 0) return 1;
  if (nodes == 0 && in.rootrestarts >= in.rootrestartlimit) return 0;
  if (in.level != 0 && in.presolve != 0 && in.premakeeq == 0) return 1;
  if (in.strategy == 0) return 0;
  if (in.strategy == 1 && nodes > 0) return 0;
  if (nodes == 0) {
    return D > std::max<int64_t>(10, C / 10) && in.presolve != 0 && in.premakeeq <= 0 ? 1 : 0;
  }
  // A grown tree restarts only after the rules below; the share of nodes compared with twice the
  // worker count is not kept, so a tree below 5G nodes always goes on.
  if (5.0 * G > nodes) return 0;
  if (e >= in.nodemean) return 0;
  // The nested solve starts without the tree's pseudocosts: a grown tree is thrown away only
  // when it has fixed more than a fifth of the columns (unknown fixings count as none).
  if (in.reductions <= C / 5 + 10) return 0;
  if (in.treerestarts == 0) return 1;
  return 0;
}

restartinputs miprestartinputs(const mipsearch *s) {
  const mipsearch *main = s->main;
  const ZLVenv *env = mipenv(s);
  restartinputs in{};
  in.explored = main->nodes;
  in.sincerestart = main->nodessincerestart;
  in.treerestarts = main->treerestarts;
  in.rootrestarts = main->rootrestarts;
  in.rootrestartlimit = 1;
  in.request = main->restartreq;
  in.level = s->restartlevel;
  in.presolve = env->par[P_Presolve].i;
  in.premakeeq = env->par[P_ZELV_PAR_PREMAKEEQ].d;
  in.strategy = env->par[P_ZELV_PAR_MIPSEARCHSTRATEGY].i;
  in.miplim = env->par[P_ZELV_PAR_MIPLIM].d;
  in.workers = std::max(1, main->workercount);
  const int32_t n = s->prob.n;
  // The fixings are counted at a root, and in a grown tree every 100 nodes once it is large
  // enough for the decision to read them; otherwise they stand at -1 (unknown).
  const double big = 5.0 * std::sqrt(in.workers) * in.miplim;
  const bool count = in.sincerestart == 0 || (in.sincerestart >= big && std::fmod(in.sincerestart, 100.0) == 0.0);
  if (count && s->domain != nullptr && mipdominfeas(s) == 0) {
    const int32_t fixed = fixedcount(mipcurlb(s), mipcurub(s), n);
    in.reductions = std::max<int64_t>(0, static_cast<int64_t>(fixed) - main->fixedatsetup);
  } else {
    in.reductions = count ? 0 : -1;
  }
  in.columns = static_cast<int64_t>(n) - main->fixedatsetup;
  in.mipfocus = env->par[P_MIPFocus].i;
  in.nodemean = main->nodemean;
  in.incumbent = mipbestsolobj(s);
  in.bound = mipobjbounds(s, 0);
  in.rootbound = s->rootbound;
  in.branchsets = 0;
  return in;
}

int miprestartpredict(mipsearch *s) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  if (main != s || s->job != nullptr || env->submiplevel != 0) return 0;
  // A nested solve of the rebuilt model would not know the scenarios.
  if (s->scen != nullptr) return 0;
  if (s->poolsearchmode >= 1 || s->pool->nlazy > 0 || env->par[P_LazyConstraints].i != 0) return 0;
  // The nested solve cannot relay the user's callback with the search's meaning, and a
  // solution limit would count solutions of two stores.
  if (hascb(env) || env->par[P_SolutionLimit].i < MIP_NOLIMIT) return 0;
  if (s->prob.nsos > 0 || s->prob.nq > 0 || env->par[P_ZELV_PAR_DISTRIBUTED].i != 0) return 0;
  if (mipdominfeas(s) != 0 || main->restartdone != 0) return 0;
  return miprestartdecide(miprestartinputs(s));
}

int miprestartrun(mipsearch *s, int forced, workctr *work) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  const bool tree = main->nodessincerestart > 0;
  // Count the restart.
  main->restartsdone++;
  main->restartreq = 0;
  if (tree) {
    main->treerestarts++;
    main->rootrestarts = 0;
  } else {
    main->rootrestarts++;
  }
  main->largestabandoned = std::max(main->largestabandoned, main->nodessincerestart);
  main->nodemean = 0.0;
  if (forced != 0) {
    logmsg(env, env->par[P_Presolve].i != 0 ? "Restarting search with another presolve...\n"
                                            : "Restarting search from root node...\n");
    logmsg(env, "\n");
  } else if (main->restartsdone == 1) {
    logmsg(env, "Performing another presolve...\n");
  }
  // The open nodes come back to the queue: the tree stays whole while the nested solve runs.
  for (int32_t k = 0; k < main->workerrecs; ++k) {
    if (main->workers[k] != nullptr) {
      int rc = nodeworkerflush(main->workers[k]);
      if (rc != 0) return rc;
    }
  }
  ZLVmodel *copy = nullptr;
  int rc = buildrestartmodel(s, &copy);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  if (rc != 0) return 0;  // no rebuilt model: the search goes on with its tree
  main->restartdone = 1;
  rc = optsolve(copy, work);
  int status = 0, sols = 0;
  double nodes = 0.0, iters = 0.0, bound = -MIP_INF;
  if (rc == 0) rc = ZLVgetintattr(copy, "Status", &status);
  if (rc == 0) ZLVgetintattr(copy, "SolCount", &sols);
  if (rc == 0) ZLVgetdblattr(copy, "NodeCount", &nodes);
  if (rc == 0) ZLVgetdblattr(copy, "IterCount", &iters);
  if (rc == 0 && ZLVgetdblattr(copy, "ObjBound", &bound) != 0) bound = -MIP_INF;
  const double sense = copy->data->objsense < 0 ? -1.0 : 1.0;
  bool accepted = false;
  double subobj = MIP_INF;
  if (rc == 0 && sols > 0) {
    const int32_t n = s->prob.n;
    std::vector<double> x(static_cast<size_t>(std::max(n, 1)));
    double val = 0.0;
    if (ZLVgetdblattrarray(copy, "X", 0, n, x.data()) == 0 && ZLVgetdblattr(copy, "ObjVal", &val) == 0) {
      subobj = sense * val;
      int improved = 0;
      rc = solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, work);
      // The nested answer holds for the search only when its best solution is the search's.
      const double best = mipbestsolobj(s);
      accepted = rc == 0 && best <= subobj + 1e-9 * std::max(1.0, std::fabs(subobj));
    }
  }
  mdlfree(&copy);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  if (rc != 0) return 0;  // the nested solve failed: the search goes on with its tree
  main->nodes += nodes;
  main->iters += iters;
  // Every solution better than the search's cutoff lies in the rebuilt model, so its bound is
  // the search's bound (capped by the incumbent where the bound is read).
  const double ibound = sense * bound;
  const bool hasbound = std::isfinite(ibound) && std::fabs(ibound) < MIP_INF;
  switch (status) {
    case ZLV_OPTIMAL:
      if (!accepted) break;  // the search does not hold the nested optimum: its tree goes on
      if (hasbound) mipraisebestbd(s, ibound);
      main->status.store(ZLV_OPTIMAL, std::memory_order_relaxed);
      break;
    case ZLV_INFEASIBLE:
    case ZLV_CUTOFF:
      // No solution better than the search's cutoff: the tree is finished.
      nodequeueprune(s, -MIP_INF);
      break;
    case ZLV_TIME_LIMIT:
    case ZLV_WORK_LIMIT:
    case ZLV_NODE_LIMIT:
    case ZLV_ITERATION_LIMIT:
    case ZLV_INTERRUPTED:
    case ZLV_MEM_LIMIT:
      if (hasbound) mipraisebestbd(s, ibound);
      main->status.store(status, std::memory_order_relaxed);
      break;
    case ZLV_USER_OBJ_LIMIT:
      if (hasbound) mipraisebestbd(s, ibound);
      break;
    default:
      // Unbounded, infeasible-or-unbounded, numerical trouble: nothing the search can take;
      // it goes on with its own tree.
      break;
  }
  return 0;
}

}  // namespace zelvon
