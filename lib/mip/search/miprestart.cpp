// Restarts of the search: score, decision and the nested solve of the rebuilt model.
#include "mip/search/miprestart.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurbin2.h"
#include "mip/heuristics/heurinfimprove.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/obbt.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/miplog.h"
#include "mip/search/mipqrowkinds.h"
#include "mip/search/miprebuild.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "mip/symmetry/symmetry.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/statquality.h"
#include "model/stats/stats.h"
#include "model/update/mdlupdate.h"
#include "presolve/presolve.h"
#include "presolve/transform/pretrans.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Restarts that may follow one another through nested solves.
constexpr int32_t MAXCHAIN = 3;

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
double basesize(const restartinputs &in) {
  const double lim = in.qbaselim > 0.0 ? in.qbaselim : in.miplim;
  return std::sqrt(std::max(1.0, in.workers)) * lim;
}

int32_t fixedcount(const double *lb, const double *ub, int32_t n) {
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) c += lb[j] == ub[j] ? 1 : 0;
  return c;
}

void setint(ZLVenv *e, int32_t row, int32_t v) { e->par[row].i = v; }
void setdbl(ZLVenv *e, int32_t row, double v) { e->par[row].d = v; }

// Whether a restart's rebuilt model takes inactive rows as lazy constraints: always at
// ZELV_PAR_INACTIVETOLAZY 2, never at 0 or while the pool holds new cuts or lazy constraints;
// otherwise on a model with more than twice as many rows as columns whose tree grew (more than
// 500000 rows or 200 nodes explored) while the root's cut loop gained less than half of what the
// tree gained since.
bool inactivetolazy(const mipsearch *s) {
  const int32_t mode = mipenv(s)->par[P_ZELV_PAR_INACTIVETOLAZY].i;
  const cutpool *pool = s->pool;
  if (mode == 0 || pool->lazy.count > 0 || pool->stored.mark < pool->stored.count) return false;
  if (mode == 2) return true;
  const mipsearch *main = s->main;
  if (!(s->prob.m > 500000 || main->nodes > 200)) return false;
  const double rootgain = main->rootcutbound - main->rootlpbound + 1e-6;
  const double treegain = mipobjbounds(s, 0) - s->rootbound;
  return rootgain < 0.5 * treegain && s->prob.m > 2 * static_cast<int64_t>(s->prob.n);
}

// The rebuilt model: the search's presolved model under the current global bounds with the
// cuts of the LP relaxation as rows (every one of them holds for all solutions the search still
// looks for), set up for a quiet nested solve within the search's remaining limits.
int buildrestartmodel(mipsearch *s, int restartmode, ZLVmodel **out) {
  *out = nullptr;
  ZLVenv *env = mipenv(s);
  ZLVmodel *copy = nullptr;
  int rc = dercopynonames(s->model, nullptr, &copy);
  if (rc != 0) return rc;
  rc = mipcopyglobalbounds(s, copy);
  const cutpool *pool = s->pool;
  if (restartmode != 0) {
    // A restart takes the LP's cuts and the new cuts as rows; the rebuilt model's search takes
    // the pool's other cuts into its own pool (mipcarrycuts).
    std::vector<const mipcut *> rows;
    cutpoolrestartrows(pool, &rows);
    for (size_t k = 0; k < rows.size() && rc == 0; ++k) {
      const mipcut *c = rows[k];
      rc = ZLVaddconstr(copy, c->nnz, c->ind, c->val, c->sense == '=' ? '=' : '<', c->rhs, nullptr);
    }
  }
  for (int32_t k = 0; k < pool->active.count && rc == 0 && restartmode == 0; ++k) {
    const mipcut *c = pool->active.cuts[k];
    if (c->lazy != 0 || c->type == CUT_LAZY || c->nnz <= 0) continue;
    rc = ZLVaddconstr(copy, c->nnz, c->ind, c->val, c->sense == '=' ? '=' : '<', c->rhs, nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  // The big-M rows OBBT rewrote replace their originals.
  if (rc == 0 && restartmode != 0) rc = obbtpendingapply(s, copy);
  // A restart may leave the rows the root's LPs never made tight to the lazy constraints.
  if (rc == 0 && restartmode != 0 && inactivetolazy(s)) rc = mipinactivetolazy(s, copy, nullptr);
  // A restart strengthens the rows of the rebuilt model and takes the cuts a quick solve of an
  // earlier rebuilt model left for it.
  if (rc == 0 && restartmode != 0) rc = miprebuildrestart(s, copy);
  if (rc == 0 && restartmode != 0 && s->main->subcuts != nullptr) {
    const rebuildrows &cuts = *s->main->subcuts;
    for (int32_t r = 0; r < cuts.count() && rc == 0; ++r) {
      const int64_t b = cuts.beg[r];
      rc = ZLVaddconstr(copy, static_cast<int>(cuts.beg[r + 1] - b), cuts.ind.data() + b, cuts.val.data() + b,
                        cuts.sense[r], cuts.rhs[r], nullptr);
    }
    if (rc == 0) rc = ZLVupdatemodel(copy);
    delete s->main->subcuts;
    s->main->subcuts = nullptr;
  }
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
  // The nested search does not presolve its root again in the background.
  setint(ce, P_ZELV_PAR_PARPRE, 0);
  // Only solutions better than the search's incumbent are of interest. The stop values are in
  // minimisation form while the search runs, as the nested solve reads them.
  setdbl(ce, P_Cutoff, std::min(env->par[P_Cutoff].d, mipcutoffval(s)));
  setdbl(ce, P_BestObjStop, env->par[P_BestObjStop].d);
  setdbl(ce, P_BestBdStop, env->par[P_BestBdStop].d);
  // The nested solve shares the search's work counter and clock, so the time and work limits
  // hold as they are, and it stops on the run's termination request. A restart's search counts
  // nodes and iterations on from the search's (it carries the search on), so its limits are the
  // user's; a separate solve of the rebuilt model counts from 0 and keeps what is left of them.
  envfollowstop(ce, env);
  if (restartmode == 0) {
    const double nodelimit = env->par[P_NodeLimit].d;
    if (nodelimit < MIP_INF) setdbl(ce, P_NodeLimit, std::max(0.0, nodelimit - mipnodecount(s)));
    const double iterlimit = env->par[P_IterationLimit].d;
    if (iterlimit < MIP_INF)
      setdbl(ce, P_IterationLimit, std::max(0.0, iterlimit - mipitercount(s)));
  }
  setint(ce, P_StartNumber, 0);
  // A restart's nested solve continues the search's restarts; the separate attempt on the
  // rebuilt model is an optimization of its own and starts with none behind it.
  ce->miptreerestarts = restartmode != 0 ? s->main->treerestarts + s->main->restartsbehind : 0;
  *out = copy;
  return 0;
}

// Solves a rebuilt model as a solve of the run: the models the solve derives from it (its
// presolved model first) stop on the run's termination request as the rebuilt model does.
int solvecopy(ZLVmodel *copy, workctr *work) {
  envsetinrun(copy->env, 1);
  const int rc = optsolve(copy, work);
  envsetinrun(copy->env, 0);
  return rc;
}

}  // namespace

namespace {

// The presolve's stop test: the search's termination tests; a stop is recorded as the search's
// status. The start of an improvement phase is no stop for a presolve step.
int prestoptest(void *ctx) {
  auto *pre = static_cast<miprestartpre *>(ctx);
  mipsearch *main = pre->search->main;
  const int st = mipcheckstop(pre->search, pre->work);
  if (st == MIP_RUNNING || st == MIP_IMPROVE) return 0;
  int32_t running = MIP_RUNNING;
  main->status.compare_exchange_strong(running, st, std::memory_order_relaxed);
  return st;
}

// The presolve's node-log line of an enumeration: nodes explored since the last line, and the
// depth to show (negative: drawn).
void prenodelog(void *ctx, int64_t nodes, double depth) {
  auto *pre = static_cast<miprestartpre *>(ctx);
  mipenumnodelog(pre->search, depth < 0 ? -1 : static_cast<int32_t>(depth), pre->work,
                 static_cast<double>(nodes));
}

// Columns that lie in an orbit of more than one column.
int32_t orbitentries(const symrec *sym) {
  if (sym->orbit == nullptr) return 0;
  int32_t c = 0;
  for (int32_t j = 0; j < sym->n; ++j) {
    const int32_t r = sym->orbit[j];
    if (r != j) {
      ++c;
    } else {
      for (int32_t k = j + 1; k < sym->n; ++k) {
        if (sym->orbit[k] == j) {
          ++c;
          break;
        }
      }
    }
  }
  return c;
}

}  // namespace

void miprestartpresolvefill(mipsearch *s, workctr *work, miprestartpre *out) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  *out = miprestartpre{};
  out->search = s;
  out->work = work;
  presearch &r = out->rec;
  r.model = s->model;
  r.trans = s->trans;
  r.main = &r;
  // The root record: the LP point at the end of the root with its reduced costs (the ranking
  // vector) and the bounds of that LP; without reduced costs only the point.
  const int32_t n = s->prob.n;
  if (main->rootrc != nullptr) {
    const size_t len = static_cast<size_t>(std::max(n, 1));
    r.rootn = n;
    r.rooty = main->rootrc;
    r.rootx = main->rootrc + len;
    r.reflb = main->rootrc + 2 * len;
    r.refub = main->rootrc + 3 * len;
  } else if (s->rootx != nullptr) {
    r.rootn = n;
    r.rootx = s->rootx;
  }
  r.solreduction = env->par[P_ZELV_PAR_SOLREDUCTION].i;
  r.qobjtoconstr = main->qobjmode != -1 ? main->qobjmode : env->par[P_ZELV_PAR_QOBJTOCONSTR].i;
  // Restarts after an improvement are the tree restarts (with those of the searches this one
  // continues); the root restarts since then did not improve.
  r.restartsimproved = main->treerestarts + main->restartsbehind;
  r.restartsnoimprove = main->rootrestarts;
  r.restartssuggested = main->rootrestartssuggested;
  r.symcols = r.symorbits = r.symgens = -1;
  if (s->sym != nullptr) {
    r.symcols = s->sym->n;
    r.symorbits = orbitentries(s->sym);
    r.symgens = s->sym->ngens;
  }
  r.cutoff = mipcutoffval(s);
  r.totalwork = work != nullptr ? work->work : 0.0;
  r.componentsflag = 0;
  r.symtransstate = main->symtransstate;
  r.nodecount = static_cast<int64_t>(mipnodecount(s));
  r.stoptest = prestoptest;
  r.nodelog = prenodelog;
  r.hookctx = out;
}

void miprestartpresolvedone(mipsearch *s, const miprestartpre *pre) {
  if (pre->rec.symtransstate != 0) s->main->symtransstate = pre->rec.symtransstate;
}

presearch *miprestartpresearch(ZLVenv *env) {
  if (env == nullptr) return nullptr;
  auto *link = static_cast<miprestartlink *>(env->miprestartlink);
  if (link == nullptr || link->search == nullptr || link->searchused != 0) return nullptr;
  link->searchused = 1;
  return link->search;
}

const mipsearch *miprestartfrom(const ZLVenv *env) {
  const auto *link = static_cast<const miprestartlink *>(env->miprestartlink);
  return link == nullptr || link->used != 0 ? nullptr : link->from;
}

double miprestartscorefeat(const restartfeatures &f) {
  // The remaining trees of the ensemble are not known here and contribute nothing.
  const double sum = 0.5625218643662364 + tree1(f) + tree2(f);
  return 1.0 / (1.0 + std::exp(-sum));
}

double miprestartscore(const mipsearch *s) {
  const mipsearch *main = s->main;
  restartfeatures f{};
  // h: the share of closed nodes among the branched and closed ones.
  f.h = main->nodesclosed / std::max(1.0, main->nodesbranched + main->nodesclosed);
  // z: among the non-continuous columns with pseudocost observations in both directions, the
  // share whose both pseudocosts are below 1e-5.
  int32_t both = 0, flat = 0;
  if (const brpctable *pc = brpcof(s, BRPC_OBJ); pc != nullptr) {
    for (int32_t j = 0; j < s->prob.n; ++j) {
      if (s->prob.vtype[j] == 'C' || brpchasboth(pc, j) == 0) continue;
      ++both;
      if (brpcunitgain(nullptr, pc, nullptr, j, 0, 0.5) < 1e-5 &&
          brpcunitgain(nullptr, pc, nullptr, j, 1, 0.5) < 1e-5) ++flat;
    }
  }
  f.z = static_cast<double>(flat) / std::max(1, both);
  const int32_t rows = s->prob.m < 2 ? 1 : s->prob.m;
  f.k = static_cast<double>(s->pool != nullptr ? s->pool->stored.count : 0) / rows;
  f.o = mipqueuednodes(main) / std::max(1.0, main->nodessincerestart);
  f.r = main->nodemean;
  const double bd0 = mipobjbounds(s, 0);
  f.g = (bd0 - s->rootbound) / std::max(bd0 - main->rootlpbound, 1e-10);
  if (!std::isfinite(f.g)) f.g = 0.0;
  return miprestartscorefeat(f);
}

int miprestartdecide(const restartinputs &in, restartupdates *up) {
  restartupdates none{};
  if (up == nullptr) up = &none;
  *up = restartupdates{};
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
  // The fixing threshold: passed once the reductions exceed a fifth of the columns.
  if (in.fixflag == 0 && in.reductions >= 0 && D > C / 5 + 10) up->setfix = 1;
  const bool fixflag = in.fixflag != 0 || up->setfix != 0;
  const double fixwork = in.fixflag != 0 ? in.fixwork : in.totalwork;
  const double floor = std::max(in.floor, -MIP_INF);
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
  // Many node LPs in numerical trouble with automatic Gomory cuts: restart (with cuts off).
  if (in.gomoryauto != 0 && in.events > std::max(10.0, 0.1 * in.explored)) return 1;
  // A quadratic objective whose tree bound lags far behind its floor: restart linearized.
  if (in.qp != 0 && in.preqlin == -1 &&
      floor - in.queuelow > (inc - floor) * (1000.0 / (1.0 + nodes) + 0.8)) {
    up->preqlin = -2;
    return 1;
  }
  // The fixings passed the threshold long ago in a growing tree.
  if (in.nodemean >= 0.2 && in.presolve != 0 && fixflag && in.totalwork - fixwork > 5e10) return 1;
  // The incumbent is one objective step above the root bound: a new root may close the gap.
  if (nodes >= 0.5 * G && in.nodemean >= 0.2 && in.objstepflag == 0 && in.objstep != 0.0 &&
      in.rootbound > -MIP_INF && in.incside - (in.rootbound + in.objstep) <= 1e-8) {
    up->setobjstep = 1;
    return 1;
  }
  // No node counts against twice the workers here (the count stays 0), so a tree below 5G
  // always goes on.
  if (5.0 * G > nodes && in.twiceworkers < 2.0 * in.workers) return 0;
  if (G > nodes) return 0;
  if (in.treerestarts == 0 && in.distributed == 1 && (nodes > 2.0 * G || in.nodemean > 0.5)) return 1;
  if (e >= in.nodemean) return 0;
  if (in.newcuts > 10.0 * in.rows) return 1;
  if (in.treerestarts == 0) {
    // The first tree restart: the rebuilt model is searched without the open nodes and cut
    // lists of the tree, so a grown tree is thrown away only when it has fixed more than a
    // fifth of the columns (unknown fixings count as none).
    return in.reductions >= 0 && D > C / 5 + 10 ? 1 : 0;
  }
  const double p = in.score;
  // The growth check, once per search: the tree grows faster than the one of the last restart
  // without moving the bound.
  if (in.growthflag == 0 && in.snapnodes > 0 && nodes >= in.snapnodes) {
    up->setgrowth = 1;
    if (in.queued / nodes > 1.05 * in.snapqueued / in.snapnodes &&
        bd0 - in.snapbound <= 0.1 * std::fabs(in.snapbound) + 1e-10) {
      return 1;
    }
  }
  const double f = std::min(1.0, std::max(0.5, 1.8333333333333335 - 1.6666666666666667 * p));
  if (in.explored - in.submodelnodes > 10.0 * J * f && in.miplimratio > 0) return -1;
  int32_t cache = in.scorecache;
  if (cache == -1) return 0;
  if (in.submodels < 5) return 0;
  if (cache == 0 && J > nodes) return 0;
  // The bound still moves.
  if (bd0 - in.submodelbound > (in.explored - in.submodelnodes) * 1e-7 * (inc - bd0) + 1e-6) return 0;
  if (cache == 0) {
    cache = p >= 0.5 ? 1 : -1;
    up->scorecache = cache;
  }
  if (cache == -1) return 0;
  if (in.submodels >= 5 && in.firstsnapnodes >= 50.0 * J) return 1;
  if (in.treerestarts > 199) return 0;
  return nodes >= 2.0 * in.largestabandoned ? 1 : 0;
}

namespace {

const mipsearch *activeof(const mipsearch *s) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  return main->active != nullptr ? main->active : s;
}

}  // namespace

double miprestartthresh(const mipsearch *s) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  const double threads = std::max(1.0, static_cast<double>(main->workercount));
  return 50.0 * mipenv(activeof(s))->par[P_ZELV_PAR_MIPLIM].d * std::sqrt(threads);
}

namespace {

// The first search on the chain (the search, then the searches it continues) whose tree
// snapshot holds nodes; NULL when none.
const mipsearch *firstsnapshot(const mipsearch *s) {
  for (const mipsearch *t = s; t != nullptr; t = t->restartfrom) {
    if (t->snapnodes > 0) return t;
  }
  return nullptr;
}

}  // namespace

int miprestartdue(const mipsearch *s) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (main->submodels < 5) return 0;
  const mipsearch *t = firstsnapshot(activeof(s));
  return t != nullptr && t->snapnodes >= miprestartthresh(s) ? 1 : 0;
}

restartinputs miprestartinputs(const mipsearch *s) {
  const mipsearch *main = s->main;
  const ZLVenv *env = mipenv(s);
  restartinputs in{};
  in.explored = main->nodes;
  in.sincerestart = main->nodessincerestart;
  in.treerestarts = main->treerestarts + main->restartsbehind;
  in.rootrestarts = main->rootrestarts;
  in.rootrestartlimit = 1;
  in.request = main->restartreq;
  in.level = s->restartlevel;
  in.presolve = env->par[P_Presolve].i;
  in.premakeeq = env->par[P_ZELV_PAR_PREMAKEEQ].d;
  in.strategy = env->par[P_ZELV_PAR_MIPSEARCHSTRATEGY].i;
  in.miplim = env->par[P_ZELV_PAR_MIPLIM].d;
  if (s->prob.nqc > 0 && env->par[P_MIQCPMethod].i == -1 && main->qdeferflag != 0 &&
      in.miplim == 510.0) {
    in.qbaselim = 255.0;
  }
  in.workers = std::max(1, main->workercount);
  const int32_t n = s->prob.n;
  // The fixings are counted at a root and every 100 nodes in the tree; otherwise they stand at
  // -1 (unknown).
  const bool count = in.sincerestart == 0 || std::fmod(in.sincerestart, 100.0) == 0.0;
  if (count && s->domain != nullptr && mipdominfeas(s) == 0) {
    const int32_t fixed = fixedcount(mipcurlb(s), mipcurub(s), n);
    in.reductions = std::max<int64_t>(0, static_cast<int64_t>(fixed) - main->fixedatsetup) +
                    mipfixcount(s) + mipsymreductions(s);
  } else {
    in.reductions = count ? 0 : -1;
  }
  in.columns = static_cast<int64_t>(n) - main->fixedatsetup;
  in.mipfocus = env->par[P_MIPFocus].i;
  in.nodemean = main->nodemean;
  in.incumbent = mipbestsolobj(s);
  in.bound = mipobjbounds(s, 0);
  in.rootbound = s->rootbound;
  in.branchsets = s->nbrsets;
  in.events = main->nodeevents;
  in.twiceworkers = 0.0;
  in.gomoryauto = s->cutlevel > 0 && env->par[P_GomoryPasses].i == -1 && s->prob.nq == 0 ? 1 : 0;
  in.qp = s->prob.nq > 0 ? 1 : 0;
  in.preqlin = env->par[P_PreQLinearize].i;
  // The queue has no parts and no second bound: the floor and its lowest bound are the bound.
  in.floor = in.bound;
  in.queuelow = in.bound;
  in.fixflag = main->fixflag;
  in.fixwork = main->fixwork;
  in.objstepflag = main->objstepflag;
  in.objstep = s->objstep;
  in.incside = mipincside(s);
  in.distributed = env->par[P_ZELV_PAR_DISTRIBUTED].i;
  in.newcuts = 0.0;
  in.rows = std::max(1, s->prob.m);
  in.growthflag = s->growthflag;
  in.queued = mipqueuednodes(main);
  // The chain's snapshot for the growth check, the first one for the big-tree test.
  if (const mipsearch *t = firstsnapshot(s); t != nullptr) {
    in.snapnodes = in.firstsnapnodes = t->snapnodes;
    in.snapqueued = t->snapqueued;
    in.snapbound = t->snapbound;
  }
  in.miplimratio = env->par[P_ZELV_PAR_MIPLIMRATIO].d;
  in.submodels = main->submodels;
  in.submodelnodes = main->submodelnodes;
  in.submodelbound = main->submodelbound;
  in.scorecache = main->scorecache;
  in.largestabandoned = main->largestabandoned;
  // The score is read only beyond the rules on the tree's size (its features walk the columns).
  in.score = in.sincerestart >= basesize(in) && in.treerestarts > 0 ? miprestartscore(s) : 0.5;
  return in;
}

int miprestartable(const mipsearch *s) {
  const mipsearch *main = s->main;
  const ZLVenv *env = mipenv(s);
  if (main != s || s->job != nullptr || env->submiplevel != 0) return 0;
  // A nested solve of the rebuilt model would not know the scenarios.
  if (s->scen != nullptr) return 0;
  if (s->poolsearchmode >= 1 || s->pool->lazy.count > 0 || env->par[P_LazyConstraints].i != 0) return 0;
  // The search after a restart carries the user's callback on (an internal relay or a callback
  // snapshot it does not).
  if (env->internalcb.fn != nullptr || env->cbsnap.callback != nullptr) return 0;
  if (s->prob.nsos > 0 || s->prob.nq > 0 || env->par[P_ZELV_PAR_DISTRIBUTED].i != 0) return 0;
  if (mipdominfeas(s) != 0 || main->restartdone != 0) return 0;
  // Every nested solve keeps the tree it continues in memory: at most MAXCHAIN restarts follow
  // one another.
  int32_t chain = 0;
  for (const mipsearch *t = s->restartfrom; t != nullptr; t = t->restartfrom) ++chain;
  return chain < MAXCHAIN ? 1 : 0;
}

int miprestartpredict(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  if (miprestartable(s) == 0) return 0;
  restartinputs in = miprestartinputs(s);
  in.totalwork = work != nullptr ? work->work : 0.0;
  restartupdates up{};
  const int answer = miprestartdecide(in, &up);
  if (up.setfix != 0) {
    main->fixflag = 1;
    main->fixwork = in.totalwork;
  }
  if (up.setobjstep != 0) main->objstepflag = 1;
  if (up.setgrowth != 0) s->growthflag = 1;
  if (up.scorecache != 0) main->scorecache = up.scorecache;
  return answer;
}

namespace {

// One RINS run before the tree is thrown away: a node with the global bounds and the root's LP
// point and reduced costs, a neighbourhood of the incumbent fixing every agreeing column, with
// a twentieth of the work spent so far.
int restartrins(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  mipworker *w = main->workers[0];
  if (w == nullptr || s->rootx == nullptr || miphassol(s) == 0) return 0;
  const int32_t n = s->prob.n;
  const int32_t m = s->prob.m;
  mipnode *node = nullptr;
  int rc = nodecreate(nullptr, s, &node);
  if (rc != 0) return rc;
  node->data->isroot = 1;
  node->data->lpval = node->data->bound = s->rootcutbound;
  int infeasible = 0;
  workctr *saved = w->work;
  w->work = work;
  rc = nodebuildbds(w, node, &infeasible, work);
  if (rc == 0 && infeasible == 0) rc = nodelpinfonew(env, node);
  nodelpinfo *lp = rc == 0 && infeasible == 0 ? node->data->lp : nullptr;
  if (lp != nullptr) {
    const size_t len = 2 * static_cast<size_t>(n) + 2 * static_cast<size_t>(m) + 1;
    lp->sol = static_cast<double *>(envcalloc(env, len, sizeof(double)));
    if (lp->sol == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      lp->solcap = static_cast<int32_t>(len);
      lp->x = lp->sol;
      lp->rowval = lp->x + n;
      lp->rc = lp->rowval + m;
      lp->pi = lp->rc + n;
      std::copy(s->rootx, s->rootx + n, lp->x);
      if (s->rootrc != nullptr) {
        std::copy(s->rootrc, s->rootrc + n, lp->rc);
      } else {
        lp->rc = nullptr;
      }
      lp->status = 2;
      lp->objval = s->rootcutbound;
    }
  }
  if (rc == 0 && lp != nullptr) {
    double obj = MIP_INF;
    const double budget = 0.05 * work->work;
    // Timed on the search's heuristics stopwatch and the identifier's slot.
    mipswphase heur(s->ctr.watch, MIPSW_HEUR, work);
    stopwatch *slot = &main->ctr.watch[MIPSW_HEURSLOT + HEUR_RINS];
    swresume(slot, &work->work);
    rc = heurrins(node, w, &main->heur.rng, 0, nullptr, &obj, 0.01, budget, work);
    swstopat(slot, &work->work);
    heur.end();
    main->heur.calls[HEUR_RINS] += 1.0;
    if (obj < MIP_INF) main->heur.found[HEUR_RINS] += 1.0;
    // A failed run that is not out of memory only finds nothing.
    if (rc != ZLV_ERROR_OUT_OF_MEMORY) rc = 0;
  }
  w->work = saved;
  nodefreelevel(env, node, NODE_GONE);
  return rc;
}

}  // namespace

namespace {

// The cut families a restart may change, beside the Gomory setting and the aggregation passes.
constexpr int32_t CUTFAMILIES[] = {
    P_CoverCuts,       P_CliqueCuts,    P_ImpliedCuts,         P_ProjImpliedCuts,   P_DualImpliedCuts,
    P_MIRCuts,         P_StrongCGCuts,  P_FlowCoverCuts,       P_MixingCuts,        P_MasterKnapsackCuts,
    P_FlowPathCuts,    P_GUBCoverCuts,  P_MIPSepCuts,          P_ZELV_PAR_ZLVCUT1,  P_InfProofCuts,
    P_RLTCuts,         P_RelaxLiftCuts, P_BQPCuts,             P_PSDCuts,           P_LiftProjectCuts,
    P_ZELV_PAR_SYMMCUT, P_ZELV_PAR_PAIRVARCUT, P_ZELV_PAR_WIDESPLITCUTS, P_ZeroHalfCuts, P_ModKCuts,
    P_NetworkCuts,     P_SubMIPCuts,    P_ZELV_PAR_RELSUBMIPCUTS};

}  // namespace

int miprestartok(const ZLVenv *env) {
  const parslot *par = env->par;
  return par[P_ZELV_PAR_MIPLIM].d < 1e100 && par[P_Presolve].i != 0 &&
                 par[P_ZELV_PAR_PREMAKEEQ].d == 0.0
             ? 1
             : 0;
}

void mipflagrestart(mipsearch *s, int32_t level) {
  // The request goes to the active search of the chain.
  const mipsearch *main = s->main != nullptr ? s->main : s;
  mipsearch *a = main->active != nullptr ? main->active : s;
  const ZLVenv *env = mipenv(a);
  if (env->par[P_ZELV_PAR_MIPSEARCHSTRATEGY].i == 0 && level != 4) return;
  if (miprestartok(env) == 0) return;
  if (main->restartsdone >= main->restartlimit || a->restartlevel >= level) return;
  // In a round of the parallel tree the request is the worker's own until the driver takes it
  // over after the round.
  if (mipworker *w = mipinparallel(s) != 0 ? mipturnworker(s) : nullptr; w != nullptr) {
    w->restartlevel = std::max(w->restartlevel, level);
    return;
  }
  a->restartlevel = level;
}

int32_t mipfixcount(const mipsearch *s) {
  const mipsearch *prev = s->restartfrom;
  if (prev != nullptr && prev->fixcountbase < prev->fixcount) {
    return std::max(0, prev->fixcountbase + s->fixcount - prev->fixcount);
  }
  return s->fixcount;
}

int64_t mipsymreductions(const mipsearch *s) {
  const symrec *rec = s->sym;
  if (rec == nullptr) return 0;
  return static_cast<int64_t>(std::trunc(rec->kindcols[0] + 0.2 * rec->kindcols[1] +
                                         0.1 * rec->kindcols[2]));
}

int miprestartworth(const mipsearch *s) {
  if (s->domain == nullptr || mipdominfeas(s) != 0) return 0;
  const int64_t a = s->prob.n;
  const int64_t b = s->fixedatsetup;
  int64_t g = mipfixcount(s) +
              (static_cast<int64_t>(fixedcount(mipcurlb(s), mipcurub(s), s->prob.n)) - b);
  const symrec *rec = s->sym;
  if (mipenv(s)->par[P_Aggregate].i != 0 && rec != nullptr) {
    g += static_cast<int64_t>(rec->kindcols[0]) + rec->kindcols[1] + rec->kindcols[2];
  }
  return (a - b) / 5 + 10 < g ? 1 : 0;
}

int32_t mipcutfamilyparams(const int32_t **rows) {
  *rows = CUTFAMILIES;
  return static_cast<int32_t>(sizeof(CUTFAMILIES) / sizeof(CUTFAMILIES[0]));
}

void mipcutsoff(ZLVenv *env) {
  for (int32_t r : CUTFAMILIES) env->par[r].i = 0;
  env->par[P_GomoryPasses].i = 0;
}

void miprestartcutlevels(const ZLVenv *from, ZLVenv *to, const restartcutstate &st, int32_t *inherit) {
  auto raise = [&](int32_t row, int32_t level) {
    if (from->par[row].i == -1) to->par[row].i = level;
  };
  // Every automatic family off (all of them, user's or not, with all set).
  auto cutsoff = [&](bool all) {
    if (all) {
      mipcutsoff(to);
      return;
    }
    for (int32_t r : CUTFAMILIES) raise(r, 0);
    raise(P_GomoryPasses, 0);
  };
  auto aggressive = [&]() {
    raise(P_CutAggPasses, 5);
    for (int32_t r : {P_MIRCuts, P_StrongCGCuts, P_FlowCoverCuts, P_MixingCuts, P_FlowPathCuts,
                      P_ZELV_PAR_SYMMCUT}) {
      raise(r, 2);
    }
    if (st.quadratic != 0) raise(P_RLTCuts, 2);
  };
  // A restart whose quadratic-method trial switched the method starts its search afresh.
  if (st.switched != 0) {
    raise(P_ImpliedCuts, 0);
    raise(P_VarBranch, 2);
    *inherit = 0;
  }
  if (st.cutgain != 0 && st.events <= st.V) {
    raise(P_GomoryPasses, -3);
    raise(P_CutAggPasses, 5);
    raise(P_SubMIPCuts, 1);
    raise(P_ZELV_PAR_RELSUBMIPCUTS, 1);
    raise(P_ProjImpliedCuts, 1);
    raise(P_DualImpliedCuts, 1);
    if (st.symgens > 0) raise(P_Symmetry, 0);
    return;
  }
  if (st.firsttree != 0 || st.events > st.V) {
    const int32_t cuts = from->par[P_Cuts].i;
    // The tree's gain stands for the root's where the bilinear envelopes were found violated.
    const double Y = st.raisey != 0 ? std::max(st.Y, st.g) : st.Y;
    if (st.mipfocus == 4) {
      cutsoff(true);
    } else if (cuts == 2) {
      const struct {
        int32_t row, level;
      } levels[] = {{P_CoverCuts, 2},         {P_CliqueCuts, 1},          {P_ImpliedCuts, 2},
                    {P_ProjImpliedCuts, 1},   {P_DualImpliedCuts, 1},     {P_MIRCuts, 1},
                    {P_StrongCGCuts, 1},      {P_FlowCoverCuts, 1},       {P_MixingCuts, 1},
                    {P_MasterKnapsackCuts, 1}, {P_FlowPathCuts, 1},       {P_GUBCoverCuts, 1},
                    {P_MIPSepCuts, 1},        {P_ZELV_PAR_ZLVCUT1, 1},    {P_InfProofCuts, 2},
                    {P_RLTCuts, 1},           {P_RelaxLiftCuts, 1},       {P_BQPCuts, 1},
                    {P_PSDCuts, 1},           {P_LiftProjectCuts, 1},     {P_ZELV_PAR_SYMMCUT, 1},
                    {P_ZELV_PAR_PAIRVARCUT, 1}, {P_ZELV_PAR_WIDESPLITCUTS, 1}, {P_ZeroHalfCuts, 1},
                    {P_ModKCuts, 1},          {P_NetworkCuts, 1},         {P_GomoryPasses, -3},
                    {P_CutAggPasses, 5}};
      for (const auto &l : levels) raise(l.row, l.level);
    } else if (cuts == 3) {
      raise(P_CutAggPasses, 5);
    } else if (cuts < 0 && st.quickdive == 0) {
      if (st.events > st.V) {
        cutsoff(false);
        *inherit = 0;
      } else if (st.g > 2.0 * Y + 2e-6) {
        // The tree moved the bound much further than the root's cuts did.
        if (st.cols > 10 * static_cast<int64_t>(st.rows) && st.genints < st.bins / 10.0) {
          raise(P_GomoryPasses, 5);
        } else if (st.q > 0.5) {
          cutsoff(false);
          *inherit = 0;
        }
      } else {
        raise(P_GomoryPasses, -3);
        raise(P_ProjImpliedCuts, 1);
        raise(P_DualImpliedCuts, 1);
        const double g1 = st.g + 1e-6;
        if (st.structures > 0.4 * st.cols && Y > st.q * g1 + 1e-10) {
          raise(P_FlowCoverCuts, 2);
          raise(P_CutAggPasses, 5);
        }
        if (Y > 10.0 * st.q * g1 + 1e-10) aggressive();
      }
    }
    return;
  }
  if (st.bigtree != 0) {
    // The new search starts from the same automatic levels as this one (the rebuilt model's
    // environment is a copy of the search's), with harder separation on top.
    raise(P_GomoryPasses, -3);
    raise(P_ProjImpliedCuts, 1);
    raise(P_DualImpliedCuts, 1);
    raise(P_SubMIPCuts, 1);
    aggressive();
  }
}

int miprestartsymoff(const restartsymstate &st) {
  if (st.automatic == 0 || st.explored <= 0 || st.gens <= 0 || st.fixed != 0) return 0;
  if (st.kind2 != 0 || 3.0 * st.work > st.cost * st.explored) return 1;
  return st.incumbent == 0 && st.progress == 0 && st.cost < 10.0 * st.work ? 1 : 0;
}

namespace {

// Integer columns within [0, 1].
int32_t binarycount(const mipprob &p) {
  int32_t c = 0;
  for (int32_t j = 0; j < p.n; ++j) c += p.vtype[j] != 'C' && p.lb[j] >= 0.0 && p.ub[j] <= 1.0 ? 1 : 0;
  return c;
}

// Growth of the LP the node solves ran on (worker 0's relaxation with its cuts) over the
// search's model; 0 without one.
double lpgrowth(const mipsearch *s) {
  const mipsearch *main = s->main;
  if (main->workerrecs <= 0 || main->workers[0] == nullptr || main->workers[0]->ctx == nullptr) return 0.0;
  const ZLVmodel *lp = main->workers[0]->ctx->lp;
  if (lp == nullptr || lp->data == nullptr) return 0.0;
  const double nz = static_cast<double>(lp->data->numnzs);
  const double rows = lp->data->numconstrs;
  return (nz + 1000.0) / (static_cast<double>(s->prob.nnz) + 1000.0) + (rows + 100.0) / (s->prob.m + 100.0) - 2.0;
}

// The cut levels and the symmetry setting of the rebuilt model's search (environment to), and
// whether it takes the tree's pseudocosts over (*inherit). 0 or 10001.
int restartlevels(mipsearch *s, bool tree, int32_t switched, ZLVenv *to, int32_t *inherit,
                  workctr *work) {
  mipsearch *main = s->main;
  const ZLVenv *env = mipenv(s);
  const double bd0 = mipobjbounds(s, 0);
  const double gain = s->rootbound > -MIP_INF && bd0 > -MIP_INF ? bd0 - s->rootbound : 0.0;
  // Symmetry: detected again in the new search only where that pays.
  if (tree && s->sym != nullptr) {
    restartsymstate sy{};
    sy.automatic = env->par[P_Symmetry].i == -1 ? 1 : 0;
    sy.explored = main->nodes;
    sy.gens = s->sym->ngens;
    sy.fixed = s->sym->fixdir;
    sy.kind2 = s->sym->nodestate == 2 ? 1 : 0;
    sy.cost = s->sym->work;
    sy.work = work != nullptr ? work->work : 0.0;
    sy.incumbent = miphassol(s) != 0 ? 1 : 0;
    sy.progress = gain > 1e-9 * (1.0 + std::fabs(bd0)) ? 1 : 0;
    if (miprestartsymoff(sy) != 0) to->par[P_Symmetry].i = 0;
  }
  restartcutstate st{};
  st.cutgain = main->cutgain;
  st.events = main->nodeevents;
  st.V = std::max(10.0, 0.1 * main->nodes);
  st.symgens = s->sym != nullptr ? s->sym->ngens : 0;
  st.firsttree = tree && main->treerestarts + main->restartsbehind == 1 ? 1 : 0;
  // The root cut loops' gain: the largest over this search and those it continues.
  for (const mipsearch *t = s; t != nullptr; t = t->restartfrom) {
    if (t->rootbound > -MIP_INF && t->rootlpbound > -MIP_INF) {
      st.Y = std::max(st.Y, t->rootbound - t->rootlpbound);
    }
  }
  st.g = gain;
  st.q = lpgrowth(s);
  st.quickdive = env->par[P_ZELV_PAR_QUICKDIVE].i;
  st.mipfocus = env->par[P_MIPFocus].i;
  st.cols = s->prob.n;
  st.rows = s->prob.m;
  st.bins = binarycount(s->prob);
  st.genints = s->prob.nint - st.bins;
  st.bigtree = miprestartdue(s);
  st.quadratic = s->prob.nqc > 0 ? 1 : 0;
  st.raisey = s->qrowflag;
  st.switched = switched;
  if (st.firsttree != 0) {
    // Columns switched through variable upper bound rows, the structure flow covers use.
    std::vector<int32_t> map;
    try {
      map.assign(static_cast<size_t>(std::max(st.cols, 1)), -1);
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    mipvubswitchmap(s, map.data(), work);
    for (int32_t j = 0; j < st.cols; ++j) st.structures += map[j] >= 0 ? 1 : 0;
  }
  miprestartcutlevels(env, to, st, inherit);
  return 0;
}

}  // namespace

namespace {

// What the search that carried s on (sub, on the presolved model of copy) leaves to s: its
// explored nodes, iterations and found solutions (counted on from those of s), the node log's
// state, the residual samples, and every solution it holds, in the columns of s. They were
// reported when they were found: they enter the store without a callback or a log line, unless
// the columns of s show them violated (the submission then repairs what it can). 0 or 10001.
int takecarried(mipsearch *s, ZLVmodel *copy, const mipsearch *sub, workctr *work) {
  mipsearch *main = s->main;
  main->nodes = std::max(main->nodes, sub->nodes);
  main->ctr.iters = std::max(main->ctr.iters, sub->ctr.iters);
  main->ctr.bariters = std::max(main->ctr.bariters, sub->ctr.bariters);
  main->ctr.pdhgiters = std::max(main->ctr.pdhgiters, sub->ctr.pdhgiters);
  main->ctr.lpresiduals = sub->ctr.lpresiduals;
  main->headerprinted = sub->headerprinted;
  main->lastlinetime = sub->lastlinetime;
  main->forcenext = sub->forcenext;
  const solstore *ss = sub->store;
  if (ss == nullptr || copy->pretrans == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  std::vector<double> y, x;
  try {
    y.assign(static_cast<size_t>(std::max(sub->prob.n, 1)), 0.0);
    x.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = 0;
  for (int32_t k = 0; k < ss->count && rc == 0; ++k) {
    int found = 0;
    solstoreget(ss, k, y.data(), &found);
    if (found == 0) continue;
    rc = preuncrushx(env, copy->pretrans, y.data(), x.data(), n);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    if (rc != 0) {
      rc = 0;
      continue;
    }
    double obj = 0.0;
    if (solcheck(s, x.data(), &obj) != 0) {
      int stored = 0;
      rc = solstoreinsert(s, x.data(), ss->entries[k].source, work, obj, &stored);
    } else {
      int improved = 0;
      rc = solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, work);
    }
  }
  if (rc == 0 && main->store != nullptr)
    main->store->found = std::max(main->store->found, ss->found);
  return rc;
}

}  // namespace

int32_t miprestartqmethod(double first, double second, int32_t method) {
  return method == 0 && first > 20.0 && second > 0.7 * first ? 1 : method;
}

int miprestartqtrialdue(const restartqtrial &t) {
  return t.nqc > 0 && t.nqc >= 2 * static_cast<int64_t>(t.kept) && t.param == -1 &&
                 t.deferflag != 0 && t.rootbound > -MIP_INF && t.incside < MIP_INF
             ? 1
             : 0;
}

int miprestartqswitch(double bd0, double relax, double v) {
  return statmipgap(1.0, bd0, v) >= 1.5 * statmipgap(1.0, relax, v) ? 1 : 0;
}

namespace {

// The objective of the search's relaxation holding its quadratic constraints over the current
// bounds, solved by the barrier within the work the trial may spend; -1e100 when it is not
// solved to optimality. 0 or an error code.
int qtrialsolve(mipsearch *s, double bd0, workctr *work, double *value) {
  *value = -MIP_INF;
  mipsearch *main = s->main;
  ZLVmodel *qcp = nullptr;
  int rc = mipbuildlprelax(s, mipcurlb(s), mipcurub(s), true, false, &qcp);
  if (rc != 0 || qcp == nullptr) return rc;
  struct owned {
    ZLVmodel *model;
    ~owned() { mdlfree(&model); }
  } hold{qcp};
  rc = mdlupdate(qcp);
  if (rc != 0) return rc;
  ZLVenv *qenv = qcp->env;
  setint(qenv, P_OutputFlag, 0);
  setint(qenv, P_Method, 2);
  setdbl(qenv, P_Cutoff, MIP_INF);
  mipsubthreads(qenv, s);
  // Twice the work of the root at least; a twentieth of the whole solve's when the tree has not
  // moved the bound from the root's.
  double w = 0.0;
  if (bd0 < s->rootbound + 0.001 * std::fabs(s->rootbound) + 1e-10)
    w = 0.05 * mipsumtimers(s, work);
  if (work != nullptr) vtimelimitclamp(qenv, work, std::max(2.0 * main->rootendwork, w) + 1e10);
  rc = optsolve(qcp, work);
  if (rc != 0) return rc;
  int status = 0;
  if (ZLVgetintattr(qcp, "Status", &status) == 0 && status == ZLV_OPTIMAL) {
    double obj = -MIP_INF;
    if (ZLVgetdblattr(qcp, "ObjVal", &obj) == 0) *value = obj;
  }
  return 0;
}

}  // namespace

int miprestartquadratic(mipsearch *s, workctr *work, int32_t *switched) {
  *switched = 0;
  mipsearch *main = s->main;
  const ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  if (p.nbil > 0 && s->qrowflag == 0 && s->envviol != nullptr) {
    for (int32_t k = 0; k < p.nbil; ++k) {
      if (s->envviol[k] > 1e-6) s->qrowflag = 1;
    }
  }
  const int32_t rule = miprestartqmethod(s->qmethodstats[0], s->qmethodstats[1], s->qmethodrule);
  if (rule != s->qmethodrule) {
    s->qmethodrule = rule;
    const int32_t method = mipqroute(p, rule, s->qdefer);
    if (method != s->qmethod) {
      const int rc = mipqswitch(s, method);
      if (rc != 0) return rc;
    }
  }
  restartqtrial t{};
  t.nqc = p.nqc;
  t.kept = s->qrows != nullptr ? s->qrows->kept : p.nqc;
  t.param = env->par[P_MIQCPMethod].i;
  t.deferflag = main->qdeferflag;
  t.rootbound = s->rootbound;
  t.incside = mipincside(s);
  if (miprestartqtrialdue(t) == 0) return 0;
  const double bd0 = mipobjbounds(s, 0);
  double relax = -MIP_INF;
  const int rc = qtrialsolve(s, bd0, work, &relax);
  if (rc != 0) return rc;
  if (miprestartqswitch(bd0, relax, t.incside) != 0) {
    main->qdeferflag = 0;
    *switched = 1;
  }
  return 0;
}

int miprestartrun(mipsearch *s, int forced, workctr *work, int *decided) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  int none = 0;
  if (decided == nullptr) decided = &none;
  *decided = 0;
  const bool tree = main->nodessincerestart > 0;
  // The quadratic rows' flag and method, and the trial of the relaxation holding them.
  int32_t switched = 0;
  if (s->prob.nqc > 0 || s->prob.nbil > 0) {
    const int rc = miprestartquadratic(s, work, &switched);
    if (rc != 0) return rc;
  }
  // The decomposition of the old search does not carry over to the restarted one.
  compfree(s);
  // Count the restart.
  main->restartsdone++;
  main->restartreq = 0;
  if (tree) {
    main->treerestarts++;
    main->rootrestarts = 0;
    main->rootrestartssuggested = 0;
  } else {
    main->rootrestarts++;
    if (s->prechanged != 0) main->rootrestartssuggested++;
  }
  main->largestabandoned = std::max(main->largestabandoned, main->nodessincerestart);
  main->nodemean = 0.0;
  main->fixflag = 0;
  // One neighbourhood run of the incumbent around the root point before the tree goes.
  if (tree && env->par[P_Heuristics].d > 0 && mipsolfound(s) != 0 && s->prob.nsos == 0) {
    int rc = restartrins(s, work);
    if (rc != 0) return rc;
    if (miphassol(s) != 0 && mipobjbounds(s, 0) >= mipcutoffval(s)) {
      *decided = 1;  // closed by it
      return 0;
    }
  }
  // The state the next decisions compare with: the objective one step above the root bound,
  // and the tree at this restart.
  if (s->objstep != 0.0 && mipincside(s) - (s->objstep + s->rootbound) <= 1e-6) main->objstepflag = 1;
  s->snapnodes = main->nodessincerestart;
  s->snapqueued = mipqueuednodes(main);
  s->snapbound = mipobjbounds(s, 0);
  if (forced != 0) {
    logmsg(env, env->par[P_Presolve].i != 0 ? "Restarting search with another presolve...\n"
                                            : "Restarting search from root node...\n");
    logmsg(env, "\n");
  } else if (main->restartsdone == 1) {
    logmsg(env, "Performing another presolve...\n");
  }
  // The open nodes come back to the queue: the tree stays whole while the nested solve runs.
  // The sub-solves the workers parked belong to the problem being left: they go.
  for (int32_t k = 0; k < main->workerrecs; ++k) {
    if (main->workers[k] != nullptr) {
      submipcachefree(env, main->workers[k]);
      submiplpfree(env, main->workers[k]);
      // The infeasibility-improvement point is over the columns being left: it goes too.
      heurinffree(env, main->workers[k]);
      // The set-partitioning search was built over the problem being left.
      heurbin2free(env, &main->workers[k]->bin2);
      int rc = nodeworkerflush(main->workers[k]);
      if (rc != 0) return rc;
    }
  }
  // The tree as the restart leaves it: a sample of its open nodes and their count, which the
  // restarted search's root shows.
  mipsamplenodes(s);
  const double opennodes = mipopennodes(main);
  // Nonbasic columns that cannot leave their bound in any point beating the incumbent are
  // fixed before the rebuilt model takes the global bounds. The relaxation's implicit
  // equalities are looked for when asked, or after a large tree (one without an incumbent that
  // has not moved the root's bound needs fewer nodes).
  const int32_t ieqmode = env->par[P_ZELV_PAR_IMPLICITEQ].i;
  const double since = main->nodessincerestart;
  const bool ieq = ieqmode > 0 || (ieqmode < 0 && (since > 10000 || (since > 1000 && mipincside(s) > 1e97 &&
                                                                       s->snapbound <= s->rootlpbound + 1e-10)));
  if (env->par[P_ZELV_PAR_SBFIX].i != 0 && s->prob.nq == 0 && (ieq || (tree && miphassol(s) != 0)) &&
      main->workerrecs > 0 && main->workers[0] != nullptr) {
    int32_t fixed = 0;
    int rc = brrestartprobe(s, main->workers[0]->ctx, ieq ? 1 : 0, 0.1 * work->work, &fixed, work);
    if (rc != 0) return rc;
    logdebug(env, "Strongbranch on nonbasic variables: %d fixed\n", fixed);
    if (mipdominfeas(s) != 0) {
      // No point beats the incumbent: the tree is finished.
      nodequeueprune(s, -MIP_INF);
      mipqdeferdrop(env, s);
      *decided = 1;
      return 0;
    }
  }
  ZLVmodel *copy = nullptr;
  int rc = buildrestartmodel(s, 1, &copy);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  if (rc != 0) return 0;  // no rebuilt model: the search goes on with its tree
  miprestartpre pre;
  miprestartpresolvefill(s, work, &pre);
  miprestartlink link{s, 1, 0, &pre.rec, 0};
  link.forced = forced != 0 ? 1 : 0;
  link.carried = forced != 0 ? 0.0 : opennodes;
  rc = restartlevels(s, tree, switched, copy->env, &link.inherit, work);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  copy->env->miprestartlink = &link;
  main->restartdone = 1;
  s->fixcountbase = s->fixcount;
  rc = solvecopy(copy, work);
  miprestartpresolvedone(s, &pre);
  int status = 0, sols = 0;
  double bound = -MIP_INF;
  if (rc == 0) rc = ZLVgetintattr(copy, "Status", &status);
  if (rc == 0) ZLVgetintattr(copy, "SolCount", &sols);
  if (rc == 0 && ZLVgetdblattr(copy, "ObjBound", &bound) != 0) bound = -MIP_INF;
  const double sense = copy->data->objsense < 0 ? -1.0 : 1.0;
  bool accepted = false;
  double subobj = MIP_INF;
  const mipsearch *sub = copy->presolved != nullptr ? copy->presolved->search : nullptr;
  if (rc == 0 && sub != nullptr && sub->restartfrom == s) {
    // The search that carried this one on: its counts, log state and solutions are the run's.
    rc = takecarried(s, copy, sub, work);
    if (rc == 0 && miphassol(sub) != 0) {
      subobj = mipbestsolobj(sub);
      accepted = mipbestsolobj(s) <= subobj + 1e-9 * std::max(1.0, std::fabs(subobj));
    }
  } else if (rc == 0 && sols > 0) {
    // Presolve decided the rebuilt model: its solution is one of the run's.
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
  // A settled search reports the cuts of the LP the restarted search ended with.
  if (rc == 0 && sub != nullptr && sub->restartfrom == s) {
    std::copy(sub->cutcounts, sub->cutcounts + CUT_NUMTYPES, main->cutcounts);
    main->restartcuts = 1;
  }
  mdlfree(&copy);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  if (rc != 0) return 0;  // the nested solve failed: the search goes on with its tree
  // Every solution better than the search's cutoff lies in the rebuilt model, so its bound is
  // the search's bound (capped by the incumbent where the bound is read).
  const double ibound = sense * bound;
  const bool hasbound = std::isfinite(ibound) && std::fabs(ibound) < MIP_INF;
  switch (status) {
    case ZLV_OPTIMAL:
      if (!accepted) break;  // the search does not hold the nested optimum: its tree goes on
      if (hasbound) mipraisebestbd(s, ibound);
      main->status.store(ZLV_OPTIMAL, std::memory_order_relaxed);
      *decided = 1;
      break;
    case ZLV_INFEASIBLE:
    case ZLV_CUTOFF:
      // No solution better than the search's cutoff: the tree is finished.
      nodequeueprune(s, -MIP_INF);
      mipqdeferdrop(env, s);
      *decided = 1;
      break;
    case ZLV_TIME_LIMIT:
    case ZLV_WORK_LIMIT:
    case ZLV_NODE_LIMIT:
    case ZLV_ITERATION_LIMIT:
    case ZLV_SOLUTION_LIMIT:
    case ZLV_INTERRUPTED:
    case ZLV_MEM_LIMIT:
      if (hasbound) mipraisebestbd(s, ibound);
      main->status.store(status, std::memory_order_relaxed);
      *decided = 1;
      break;
    case ZLV_USER_OBJ_LIMIT:
      if (hasbound) mipraisebestbd(s, ibound);
      break;
    default:
      // Unbounded, infeasible-or-unbounded, numerical trouble: nothing the search can take;
      // it goes on with its own tree.
      break;
  }
  // A search that goes on with its own tree reports its own cuts.
  if (*decided == 0) main->restartcuts = 0;
  return 0;
}

namespace {

// Every open node goes: the tree holds no solution better than the incumbent.
int finishtree(mipsearch *s) {
  mipsearch *main = s->main;
  for (int32_t k = 0; k < main->workerrecs; ++k) {
    if (main->workers[k] != nullptr) {
      int rc = nodeworkerflush(main->workers[k]);
      if (rc != 0) return rc;
    }
  }
  nodequeueprune(main, -MIP_INF);
  mipqdeferdrop(mipenv(main), main);
  mipraisebestbd(main, MIP_INF);
  return 0;
}

}  // namespace

namespace {

// The search of a quick solve of the rebuilt model when its presolved model keeps the rebuilt
// model's columns in place (so its cuts are rows over the search's columns); NULL otherwise.
const mipsearch *samecolsearch(ZLVmodel *copy, int32_t n) {
  ZLVmodel *p = copy->presolved;
  if (p == nullptr || p->search == nullptr || p->data->numvars != n) return nullptr;
  if (p->data->objcon != copy->data->objcon || copy->pretrans == nullptr) return nullptr;
  std::vector<int32_t> stat(static_cast<size_t>(std::max(copy->pretrans->workcols, n) + 1), -1);
  if (copy->pretrans->workcols != n || precolstatstrict(copy->env, copy->pretrans, stat.data()) != 0) return nullptr;
  for (int32_t j = 0; j < n; ++j) {
    if (stat[j] != j) return nullptr;
  }
  return p->search;
}

// The quick solve's cuts as rows for the next restart's model. 0 or 10001.
int takesubcuts(mipsearch *main, const mipsearch *sub) {
  auto *rows = new (std::nothrow) rebuildrows;
  if (rows == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const cutpool *pool = sub->pool;
  for (int32_t k = 0; k < pool->active.count; ++k) {
    const mipcut *c = pool->active.cuts[k];
    if (c->lazy != 0 || c->type == CUT_LAZY || c->nnz <= 0) continue;
    rows->ind.insert(rows->ind.end(), c->ind, c->ind + c->nnz);
    rows->val.insert(rows->val.end(), c->val, c->val + c->nnz);
    rows->rhs.push_back(c->rhs);
    rows->sense.push_back(c->sense == '=' ? '=' : '<');
    rows->beg.push_back(static_cast<int64_t>(rows->ind.size()));
  }
  delete main->subcuts;
  main->subcuts = rows;
  return 0;
}

// The quick solve's cuts into the search's pool, where the next separation of the tree makes
// them rows of its LPs. 0 or 10001.
int addsubcuts(mipsearch *s, const mipsearch *sub, workctr *work) {
  const cutpool *pool = sub->pool;
  for (int32_t k = 0; k < pool->active.count; ++k) {
    const mipcut *c = pool->active.cuts[k];
    if (c->lazy != 0 || c->type == CUT_LAZY || c->nnz <= 0) continue;
    int added = 0;
    // The quick solve's copy may rest on dual reductions: its cuts are not taken as valid for
    // every point.
    const int rc = cutaddpool(s, c->nnz, c->ind, c->val, c->sense == '=' ? '=' : '<', c->type,
                              c->rhs, 0, &added, work, 0, 0, 0, 0, 1, 0);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int miprestartattemptmodel(mipsearch *s, ZLVmodel **out) { return buildrestartmodel(s, 0, out); }

void mipsubthreads(ZLVenv *env, const mipsearch *s) {
  if (env->submiplevel != 0 || mipenv(s)->submiplevel != 0) return;
  const int32_t t = s->threads >= 1 ? s->threads : threadcount(mipenv(s));
  if (t < 2) return;
  setint(env, P_Threads, std::max(1, t - mipthreadsused(s)));
}

int miprestartmodel(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  if (s->pool->lazy.count > 0 || env->par[P_LazyConstraints].i != 0) return 0;
  const int32_t strategy = env->par[P_ZELV_PAR_MIPSEARCHSTRATEGY].i;
  if (strategy == 0 || strategy == 1) return 0;
  const double bd0 = mipobjbounds(s, 0);
  const double inc = mipbestsolobj(s);
  const int32_t n = s->prob.n;
  // Large trees without an incumbent on models without objective and with general integers.
  const int32_t nbin = binarycount(s->prob);
  const int32_t genint = s->prob.nint - nbin;
  if (main->nodessincerestart > 50000 && env->par[P_MinRelNodes].i == -1 && s->objstep == -MIP_INF &&
      inc > 5e99 && genint > 0.01 * n) {
    if (main->largetree == 0) {
      main->largetree = 50000;
      return 1;
    }
    if (main->largetree <= 499999 && main->nodessincerestart >= 5.0 * main->largetree) {
      main->largetree = 500000;
      return 1;
    }
  }
  // The attempt, with the bound gain since the previous one.
  const double gain = main->submodelmark != 0 ? bd0 - main->submodelbound : MIP_INF;
  main->submodelnodes = main->nodes;
  main->submodelbound = bd0;
  main->submodelmark = 1;
  ZLVmodel *copy = nullptr;
  if (miprestartattemptmodel(s, &copy) != 0) return 0;
  const int32_t cols = copy->data->numvars;
  const int32_t rows = copy->data->numconstrs;
  uint32_t print = 0;
  int rc = statfingerprint(copy, &print);
  if (rc == 0 && (main->subprintset == 0 || print != main->subprint)) {
    int32_t level = env->par[P_ZELV_PAR_PREPROBE].i;
    const int32_t presolve = env->par[P_Presolve].i;
    if (level == 1) level = presolve == -1 || presolve == 2 ? 4 : 3;
    int status = 0;
    miprestartpre pre;
    miprestartpresolvefill(s, work, &pre);
    rc = prepresolve(copy, level, &pre.rec, work, &status);
    miprestartpresolvedone(s, &pre);
    if (rc == 0) {
      if (status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT ||
          status == ZLV_MEM_LIMIT) {
        main->status.store(status, std::memory_order_relaxed);
        rc = -1;
      } else if (status == ZLV_INFEASIBLE) {
        // The rebuilt model holds every solution better than the cutoff: there is none.
        mdlfree(&copy);
        finishtree(s);
        return 0;
      } else if (status != 0) {
        rc = -1;  // infeasible or unbounded, or another status: no conclusion, the attempt ends
      } else if (copy->presolved == nullptr) {
        // Presolve decided the rebuilt model: the restart takes its answer.
        mdlfree(&copy);
        return 1;
      } else {
        main->subprint = print;
        main->subprintset = 1;
        main->subcolred = cols - copy->presolved->data->numvars;
        main->subrowred = rows - copy->presolved->data->numconstrs;
      }
    }
  }
  if (rc != 0) {
    mdlfree(&copy);
    return 0;
  }
  // Are the reductions worth a restart? The more the bound moved, the more they must remove.
  double F = std::max(10, cols / 5);
  double H = std::max(10, rows / 5);
  const double rootgain = bd0 - s->rootbound;
  if (inc < MIP_INF) {
    const double d = inc - bd0;
    double div = 1.0;
    if (gain < 2e-4 * d) {
      div = 10.0;
    } else if (rootgain < 0.1 * d) {
      div = 4.0;
    } else if (rootgain < 0.3 * d) {
      div = 3.0;
    } else if (rootgain < 0.5 * d) {
      div = 2.0;
    }
    F /= div;
    H /= div;
  }
  if (F < main->subcolred || H < main->subrowred) {
    mdlfree(&copy);
    return 1;
  }
  const double o = inc - s->rootbound;
  if (rootgain > 0.9 * o && gain > 0.002 * o) {
    mdlfree(&copy);
    return 0;
  }
  if (main->submodels < 2000000000) main->submodels++;
  const int32_t cutpasses = env->par[P_CutPasses].i;
  const bool pureint = s->prob.nint == nbin && s->prob.nint < n / 8 && s->prob.nint <= 59;
  if (env->par[P_Cuts].i != -1 || (cutpasses >= 0 && cutpasses <= 5) || main->nodeevents > 10 || pureint ||
      main->submodels - 1 > 99 || main->submodels % 5 != 2) {
    mdlfree(&copy);
    return 0;
  }
  // A quick separate solve of the rebuilt model with aggressive cuts.
  rc = mdlreset(copy, 0);
  ZLVenv *ce = copy->env;
  for (int32_t r = P_CliqueCuts; r <= P_MasterKnapsackCuts && rc == 0; ++r) {
    if (r == P_GomoryPasses || r == P_CutAggPasses || r == P_OACuts || parinit[r].type != PT_INT) continue;
    if (env->par[r].i == -1) ce->par[r].i = r == P_LiftProjectCuts || r == P_SubMIPCuts ? 1 : 2;
  }
  if (env->par[P_ZELV_PAR_WIDESPLITCUTS].i == -1) setint(ce, P_ZELV_PAR_WIDESPLITCUTS, 1);
  setint(ce, P_Cuts, 2);
  setint(ce, P_CutAggPasses, 5);
  setint(ce, P_ZELV_PAR_ROOTHELPER, 4);
  setint(ce, P_Presolve, 0);
  setint(ce, P_PreQLinearize, 0);
  setdbl(ce, P_Heuristics, 0.0);
  setint(ce, P_CutPasses, 20);
  setdbl(ce, P_NodeLimit, 300);
  setint(ce, P_DegenMoves, 0);
  setint(ce, P_VarBranch, 1);
  setint(ce, P_ZELV_PAR_NODEPRE, 0);
  setint(ce, P_ZELV_PAR_IMPLIEDINT, 0);
  setdbl(ce, P_ZELV_PAR_MIPLIM, 1e100);
  setdbl(ce, P_ZELV_PAR_ASPIRE, 0.001);
  setdbl(ce, P_Cutoff, 1e100);
  setdbl(ce, P_NoRelHeurTime, 0.0);
  setdbl(ce, P_NoRelHeurWork, 0.0);
  setint(ce, P_Disconnected, 0);
  setdbl(ce, P_NodefileStart, 1e100);
  setint(ce, P_Symmetry, 0);
  // Its optimum may finish the tree, so it is proved without a gap; the tree waits for it, so it
  // takes the threads the search is not using.
  setdbl(ce, P_MIPGap, 0.0);
  setdbl(ce, P_MIPGapAbs, 0.0);
  setint(ce, P_Threads, 1);
  mipsubthreads(ce, s);
  setint(ce, P_Seed, static_cast<int32_t>((static_cast<int64_t>(main->submodels) * 19450806LL +
                                           env->par[P_Seed].i) % 2000000000LL));
  const double ratio = env->par[P_ZELV_PAR_MIPLIMRATIO].d;
  double deadline = work->work + (ratio >= MIP_INF ? 0.2 : ratio) * work->work;
  if (env->workdeadline != nullptr) {
    deadline = std::min(deadline, std::atomic_ref<double>(*env->workdeadline).load(std::memory_order_relaxed));
  }
  ce->workdeadline = &deadline;
  ce->workpublish = env->workpublish;
  if (rc == 0) rc = solvecopy(copy, work);
  int status = 0, sols = 0;
  double subobj = MIP_INF;
  if (rc == 0) rc = ZLVgetintattr(copy, "Status", &status);
  if (rc == 0) ZLVgetintattr(copy, "SolCount", &sols);
  if (rc == 0 && sols > 0) {
    std::vector<double> x(static_cast<size_t>(std::max(n, 1)));
    double val = 0.0;
    if (ZLVgetdblattrarray(copy, "X", 0, n, x.data()) == 0 && ZLVgetdblattr(copy, "ObjVal", &val) == 0) {
      subobj = (copy->data->objsense < 0 ? -1.0 : 1.0) * val;
      int improved = 0;
      rc = solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, work);
    }
  }
  // The rebuilt model holds every solution better than the cutoff: infeasible, or solved to an
  // optimum the search now holds, it leaves nothing for the tree. (An unbounded or undecided
  // answer proves nothing here.)
  const bool finished = rc == 0 &&
      (status == ZLV_INFEASIBLE ||
       (status == ZLV_OPTIMAL && subobj < MIP_INF && mipbestsolobj(s) <= subobj + 1e-9 * std::max(1.0, std::fabs(subobj))));
  // Otherwise its cuts: when they moved the bound the search restarts with them as rows of the
  // rebuilt model (2). They hold for the search only when the quick solve's cutoff is no better
  // than the search's (its reductions against its cutoff then hold for the search too).
  int answer = 0;
  if (rc == 0 && !finished) {
    const mipsearch *sub = samecolsearch(copy, n);
    if (sub != nullptr && sub->pool != nullptr && sub->pool->active.count > 0) {
      const double own = mipcutoffval(s);
      const bool met = own - mipcutoffval(sub) <= 1e-8 * std::fabs(own) + 1e-8;
      const double subbd = mipobjbounds(sub, 0);
      if (subbd > bd0 + 1e-6 * std::fabs(bd0) + 1e-6 || ratio >= MIP_INF) {
        main->submodels = 0;
        main->cutgain = 1;
        if (met) rc = takesubcuts(main, sub);
        answer = 2;
      } else if (met) {
        // They did not move the bound enough for a restart: the running tree takes them.
        rc = addsubcuts(s, sub, work);
      }
    }
  }
  mdlfree(&copy);
  if (rc != 0) return 0;
  if (finished) {
    finishtree(s);
    return 0;
  }
  return answer;
}

namespace {

// The presolve of the transform changed its model.
bool presolvechanged(const pretrans *t) {
  if (t == nullptr) return false;
  return t->ndelrows + t->ndelcols + t->nbndtight + t->ncoefmod + t->nineqtoeq > 0 || t->precols != t->modelcols ||
         t->prerows != t->modelrows;
}

}  // namespace

namespace {

// The restarted search carries on the search it continues, as the one search of the run: it
// reports to the run's callback and stops on the run's termination request, logs as that search
// does (the node log goes on, header and root relaxation line shown once), counts explored
// nodes, simplex iterations and found solutions on from the counts so far (so the node,
// iteration and solution limits hold as the user set them), and holds the solutions found so far
// (those its rebuilt model's presolve can take) besides the cutoff. 0 or 10001.
int carryon(mipsearch *s, const mipsearch *from, ZLVmodel *model, int32_t forced, workctr *work) {
  ZLVenv *env = mipenv(s);
  ZLVenv *fenv = mipenv(from);
  int rc = envlinkfrom(env, fenv);
  if (rc != 0) return rc;
  // Its callback calls count for the run, as those of the search it continues do.
  if (env->cb != nullptr && fenv->cb != nullptr && fenv->runlinked != 0 &&
      fenv->cb->cbparent != nullptr) {
    env->cb->cbparent = fenv->cb->cbparent;
  }
  env->par[P_OutputFlag].i = fenv->par[P_OutputFlag].i;
  env->par[P_LogToConsole].i = fenv->par[P_LogToConsole].i;
  s->nodes = from->nodes;
  s->explstart = from->explstart;
  s->ctr.iters = from->ctr.iters;
  s->ctr.bariters = from->ctr.bariters;
  s->ctr.pdhgiters = from->ctr.pdhgiters;
  s->ctr.lpresiduals = from->ctr.lpresiduals;
  s->itersatroot = from->itersatroot;
  s->headerprinted = from->headerprinted;
  s->lastlinetime = from->lastlinetime;
  s->forcenext = from->forcenext;
  // A forced restart sets the node mark at the explored count; the open nodes another restart
  // carries over count from it.
  s->nodemark = forced != 0 ? from->nodes : from->nodemark;
  s->carriedat = from->nodes;
  const solstore *fs = from->store;
  if (fs == nullptr || s->store == nullptr || model == nullptr || model->pretrans == nullptr)
    return 0;
  std::vector<double> x, y;
  try {
    x.assign(static_cast<size_t>(std::max(from->prob.n, 1)), 0.0);
    y.assign(static_cast<size_t>(std::max(s->prob.n, 1)), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Best first, so that the first one the store takes is the incumbent. They were reported when
  // they were found: they enter the store without a callback or a log line.
  for (int32_t k = 0; k < fs->count && rc == 0; ++k) {
    int found = 0;
    solstoreget(fs, k, x.data(), &found);
    if (found == 0) continue;
    int incomplete = 0;
    const int crush = precrushsol(env, model->pretrans, nullptr, s->model, x.data(), y.data(),
                                  &incomplete, -4, work);
    if (crush == ZLV_ERROR_OUT_OF_MEMORY) rc = crush;
    if (crush != 0 || incomplete != 0) continue;
    int stored = 0;
    rc = solstoreinsert(s, y.data(), fs->entries[k].source, work, mipprobobj(s->prob, y.data()),
                        &stored);
  }
  if (rc == 0) s->store->found = std::max(s->store->found, fs->found);
  return rc;
}

}  // namespace

int miprestarttake(mipsearch *s, ZLVmodel *model, workctr *work) {
  ZLVenv *env = mipenv(s);
  auto *link = static_cast<miprestartlink *>(env->miprestartlink);
  if (link == nullptr || link->used != 0 || s->main != s || env->submiplevel != 0) return 0;
  link->used = 1;
  const mipsearch *from = link->from;
  s->restartfrom = from;
  if (int rc = carryon(s, from, model, link->forced, work); rc != 0) return rc;
  s->restartsdone = from->main->restartsdone;
  s->rootrestarts = from->main->rootrestarts;
  s->rootrestartssuggested = from->main->rootrestartssuggested;
  s->symtransstate = from->main->symtransstate;
  s->largestabandoned = from->main->largestabandoned;
  s->submodels = from->main->submodels;
  s->qdeferflag = from->main->qdeferflag;
  // The explored count goes on, and so does the one of the last sub-model attempt it is
  // compared with.
  s->submodelnodes = from->main->submodelnodes;
  s->submodelbound = from->main->submodelbound;
  s->submodelmark = from->main->submodelmark;
  s->scorecache = from->main->scorecache;
  // A successful OBBT call asks the rebuilt search's root for a call at level 3.
  s->obbtoverride = from->main->obbtoverride;
  s->obbtsuccess = from->main->obbtsuccess;
  // The node log of the restarted search: a forced restart sets the node mark (at the explored
  // count, carryon); otherwise the given-up tree's open nodes stay shown as open for a while,
  // and the root's progress lines show entries of the tree's node sample.
  s->nodemarkrestarts = from->main->nodemarkrestarts + link->forced;
  s->carriednodes = link->carried;
  s->samplecount = from->main->samplecount;
  std::copy(from->main->sampledepth, from->main->sampledepth + 100, s->sampledepth);
  std::copy(from->main->sampleobj, from->main->sampleobj + 100, s->sampleobj);
  // While every restart was a root restart whose presolve changed the model, the user's log
  // shows what the rebuilt model's presolve left.
  const mipsearch *top = from->main;
  bool changes = model != nullptr && model->presolved != nullptr && presolvechanged(model->pretrans) &&
                 top->treerestarts + top->restartsbehind == 0;
  for (const mipsearch *t = from; changes && t->restartfrom != nullptr; t = t->restartfrom) {
    changes = presolvechanged(t->trans);
  }
  if (changes) mippresolvedsummary(mipenv(from), model->presolved);
  pretrans *t = model != nullptr ? model->pretrans : nullptr;
  // The restarted search's cuts, but for those the rebuilt model holds as rows.
  if (link->inherit != 0 && (t != nullptr || from->prob.n == s->prob.n)) {
    const int rc = mipcarrycuts(s, from->pool, nullptr);
    if (rc != 0) return rc;
  }
  if (link->inherit == 0 || from->pc == nullptr || t == nullptr) return 0;
  // Priors for the columns presolve kept unchanged; the others start empty.
  const int32_t nw = std::max(t->workcols, 1);
  const int32_t n = s->prob.n;
  const int32_t unmapped = from->pc->n;
  std::vector<int32_t> stat(static_cast<size_t>(nw), -1);
  std::vector<int32_t> map(static_cast<size_t>(n) + 1, unmapped);
  map[static_cast<size_t>(n)] = -1;
  int rc = precolstatstrict(env, t, stat.data());
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  if (rc != 0) return 0;
  for (int32_t j = 0; j < t->workcols && j < from->prob.n; ++j) {
    if (stat[j] >= 0 && stat[j] < n) map[stat[j]] = j;
  }
  brpctable *table = nullptr;
  rc = brpcnew(s, from->pc, map.data(), &table);
  if (rc != 0) return rc;
  brpcfree(env, &s->pc);
  s->pc = table;
  // After a tree restart branching relies on the taken-over values only with fresh trials.
  brpcsetreliab(s->pc, s->restartsbehind > 0 ? -10 : 4);
  return 0;
}

}  // namespace zelvon
