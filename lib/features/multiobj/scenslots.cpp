// Single-scenario sub-models run in slices beside the tree search of a combined scenario model.
#include "features/multiobj/scenslots.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "features/multiobj/scensearch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "presolve/transform/precrush.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double NOOBJ = 1e100;
// A slice must be worth its set-up: at least this much work.
constexpr double MINSLICE = 1e8;

inline mipsearch *mainof(mipsearch *s) { return s->main != nullptr ? s->main : s; }

// Scenario k is open in the main search: not closed and its column still allows it.
bool isopen(mipsearch *main, const scensearch *r, int32_t k) {
  if (r->closed[k] != 0) return false;
  const int32_t c = r->col[k];
  if (c < 0) return r->val[k] == 2;
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  return r->val[k] == 1 ? ub[c] > 0.5 : lb[c] < 0.5;
}

// Only a scenario told by a column of its own (or its complement) can be switched on in a copy.
bool assignable(const scensearch *r, int32_t k) { return r->col[k] >= 0 && r->val[k] != 2; }

// Switches scenario k on (on = 1) or back to free (on = 0) in a slot's sub-model.
int switchscen(ZLVmodel *sub, const scensearch *r, int32_t k, int on) {
  const int32_t c = r->col[k];
  int rc = 0;
  if (r->val[k] == 1) {
    rc = ZLVsetdblattrelement(sub, "LB", c, on != 0 ? 1.0 : 0.0);
  } else {
    rc = ZLVsetdblattrelement(sub, "UB", c, on != 0 ? 0.0 : 1.0);
  }
  if (rc == 0) rc = ZLVupdatemodel(sub);
  return rc;
}

// Objective of the sub-model's best point in minimisation form, NOOBJ when none.
double subobj(ZLVmodel *sub) {
  int count = 0;
  if (ZLVgetintattr(sub, "SolCount", &count) != 0 || count <= 0) return NOOBJ;
  double v = NOOBJ;
  if (ZLVgetdblattr(sub, "ObjVal", &v) != 0) return NOOBJ;
  return (sub->data->objsense < 0 ? -1.0 : 1.0) * v;
}

// Objective of x (the search's columns) on the sub-model, in minimisation form.
double startobj(ZLVmodel *sub, const double *x) {
  double v = NOOBJ;
  if (statobjvalacc(sub, x, &v) != 0 || !(std::fabs(v) < NOOBJ)) return NOOBJ;
  return (sub->data->objsense < 0 ? -1.0 : 1.0) * v;
}

// Gives the slot's sub-model its MIP starts for scenario k, up to two: the search's best point
// of scenario k, or else its best point of any scenario moved to scenario k; and the scenario
// model's own first MIP start, crushed into the search's columns and moved to scenario k. The
// one with the smaller objective comes first.
int setstart(mipsearch *main, const scensearch *r, ZLVmodel *sub, int32_t k, workctr *work) {
  const int32_t n = main->prob.n;
  if (n <= 0) return 0;
  std::vector<double> starts[2];
  double objs[2] = {NOOBJ, NOOBJ};
  int count = 0;
  std::vector<double> x(static_cast<size_t>(n));
  int found = 0;
  if (scenbestx(r, k) != nullptr) {
    std::copy(scenbestx(r, k), scenbestx(r, k) + n, x.data());
    found = 1;
  } else if (main->store != nullptr && main->store->count > 0) {
    solstoreget(main->store, 0, x.data(), &found);
    if (found != 0) scenstartfix(main, r, k, x.data());
  }
  if (found != 0) {
    objs[count] = startobj(sub, x.data());
    starts[count++] = x;
  }
  const ZLVmodel *owner = scenmodelofsearch(main);
  if (owner != nullptr && main->trans != nullptr && poolcount(owner) > 0 &&
      poolsol(owner, 0) != nullptr) {
    int incomplete = 0;
    const int crush = precrushsol(owner->env, main->trans, nullptr, main->model, poolsol(owner, 0),
                                  x.data(), &incomplete, -4, work);
    if (crush == ZLV_ERROR_OUT_OF_MEMORY) return crush;
    // Columns the crush leaves undefined (1e101) stay unspecified: the sub-model completes a
    // partial start itself.
    if (crush == 0) {
      scenstartfix(main, r, k, x.data());
      objs[count] = startobj(sub, x.data());
      starts[count++] = x;
    }
  }
  if (count == 0) return 0;
  if (count == 2 && objs[0] > objs[1] + 1e-10) std::swap(starts[0], starts[1]);
  int rc = ZLVsetintattr(sub, "NumStart", count);
  for (int i = 0; rc == 0 && i < count; ++i) {
    sub->env->par[P_StartNumber].i = i;
    rc = ZLVsetdblattrarray(sub, "Start", 0, n, starts[i].data());
  }
  sub->env->par[P_StartNumber].i = 0;
  if (rc == 0) rc = ZLVupdatemodel(sub);
  return rc;
}

// The sub-model of a slot: a full copy of the search's model as an ordinary model, solved quietly
// on one thread without node or iteration limits, with the search's gaps and its own seed.
int buildsub(mipsearch *main, ZLVmodel **out) {
  *out = nullptr;
  ZLVmodel *sub = nullptr;
  int rc = dercopynonames(main->model, nullptr, &sub);
  if (rc != 0) return rc;
  sub->data->numscenarios2 = 0;
  ZLVenv *env = mipenv(main);
  ZLVenv *ce = sub->env;
  envdropcallbacks(ce);
  // Quiet, but it stops on the run's termination request as the search does.
  envfollowstop(ce, env);
  ce->submiplevel = 0;
  ce->par[P_OutputFlag].i = 0;
  ce->par[P_Threads].i = 1;
  ce->par[P_NodeLimit].d = 1e100;
  ce->par[P_IterationLimit].d = 1e100;
  ce->par[P_ZELV_PAR_MIPLIM].d = 1e100;
  ce->par[P_ZELV_PAR_PREPROBE].i = 1;
  ce->par[P_ZELV_PAR_INFPROOF].i = -1;
  ce->par[P_ZELV_PAR_DUALDEGENMOVES].i = -1;
  ce->par[P_PoolSearchMode].i = 0;
  ce->par[P_SolFiles].i = 0;
  ce->par[P_StartNumber].i = 0;
  ce->par[P_MIPGap].d = env->par[P_MIPGap].d;
  ce->par[P_MIPGapAbs].d = env->par[P_MIPGapAbs].d;
  const double seed = env->par[P_Seed].i + std::floor(main->nodes) * 13465.0;
  ce->par[P_Seed].i = static_cast<int32_t>(std::fmod(seed, 2000000001.0));
  rc = ZLVupdatemodel(sub);
  if (rc != 0) {
    mdlfree(&sub);
    return rc;
  }
  *out = sub;
  return 0;
}

int makeslots(mipsearch *main, scensearch *r, workctr *work) {
  ZLVenv *env = mipenv(main);
  auto *sl = static_cast<scenslots *>(envcalloc(env, 1, sizeof(scenslots)));
  if (sl == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t count = std::max({1, threadcount(env), main->workerrecs});
  const int32_t S = r->count;
  sl->count = count;
  sl->sub = static_cast<ZLVmodel **>(envcalloc(env, count, sizeof(ZLVmodel *)));
  sl->scen = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * count));
  sl->busy = static_cast<int32_t *>(envcalloc(env, count, sizeof(int32_t)));
  sl->lastobj = static_cast<double *>(envmalloc(env, sizeof(double) * count));
  sl->cand = static_cast<double **>(envcalloc(env, count, sizeof(double *)));
  sl->spent = static_cast<double *>(envcalloc(env, count, sizeof(double)));
  sl->seen = static_cast<double *>(envcalloc(env, count, sizeof(double)));
  sl->seenround = static_cast<double *>(envcalloc(env, count, sizeof(double)));
  sl->attempts = static_cast<int32_t *>(envcalloc(env, S, sizeof(int32_t)));
  r->slots = sl;
  if (sl->sub == nullptr || sl->scen == nullptr || sl->busy == nullptr || sl->lastobj == nullptr ||
      sl->cand == nullptr || sl->spent == nullptr || sl->seen == nullptr ||
      sl->seenround == nullptr || sl->attempts == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < count; ++i) {
    sl->scen[i] = -1;
    sl->lastobj[i] = NOOBJ;
    sl->seen[i] = work->work;
    sl->seenround[i] = work->work;
  }
  sl->basework = work->work;
  sl->prework = std::max(0.0, r->startwork);
  sl->slicebudget = MINSLICE;
  sl->share = 0.1;
  sl->off = env->par[P_ZELV_PAR_SINGLESCENARIO].d == 0.0 ? 1 : 0;
  return 0;
}

// The search's total work: everything the solve counted up to the slots (presolve, set-up, the
// root) and what each thread of the tree counted since, summed (each thread of the parallel tree
// counts its own work from the reading the tree started with). In a round (own, the calling
// worker's slot, not negative) the other slots count with their readings at the round's start.
double searchwork(const scenslots *sl, int32_t own = -1) {
  double w = sl->basework;
  for (int32_t i = 0; i < sl->count; ++i) {
    const double seen = own < 0 || i == own ? sl->seen[i] : sl->seenround[i];
    w += std::max(0.0, seen - sl->basework);
  }
  return w;
}

// Gives the slot up: its sub-model is reset and the scenario freed.
int freeslot(scenslots *sl, const scensearch *r, int32_t i) {
  const int32_t k = sl->scen[i];
  sl->scen[i] = -1;
  sl->lastobj[i] = NOOBJ;
  ZLVmodel *sub = sl->sub[i];
  if (sub == nullptr || k < 0) return 0;
  int rc = mdlreset(sub, 0);
  if (rc == 0) rc = switchscen(sub, r, k, 0);
  return rc;
}

// Takes in what the slots' sub-models proved: a finished sub-model raises its scenario's bound
// (once the search holds the sub-model's best point) and gives its slot up.
int harvest(mipsearch *main, scensearch *r, workctr *work, int *raised) {
  scenslots *sl = r->slots;
  ZLVenv *env = mipenv(main);
  // The points the calling thread's slices found wait here to be processed as candidates.
  for (int32_t i = 0; i < sl->count; ++i) {
    if (sl->cand[i] == nullptr) continue;
    int improved = 0;
    const int rc = solsubmit(main, nullptr, sl->cand[i], SOL_HEURISTIC, &improved, work);
    envfree(env, sl->cand[i]);
    sl->cand[i] = nullptr;
    if (rc != 0) return rc;
  }
  for (int32_t i = 0; i < sl->count; ++i) {
    const int32_t k = sl->scen[i];
    if (k < 0 || sl->busy[i] != 0) continue;
    ZLVmodel *sub = sl->sub[i];
    const int st = sub->status;
    if (st == ZLV_LOADED) continue;
    bool release = true;
    if (st == ZLV_OPTIMAL || st == ZLV_INFEASIBLE || st == ZLV_UNBOUNDED || st == ZLV_TIME_LIMIT) {
      const double v = subobj(sub);
      if (!(v < scenbestobj(r, k))) {
        double b = -NOOBJ;
        if (st == ZLV_INFEASIBLE) {
          b = NOOBJ;
        } else if (ZLVgetdblattr(sub, "ObjBound", &b) == 0) {
          b *= sub->data->objsense < 0 ? -1.0 : 1.0;
        } else {
          b = -NOOBJ;
        }
        if (b > r->slotbound[k]) {
          r->slotbound[k] = b;
          *raised = 1;
        }
        const double best = scenbestobj(r, k);
        if (b >= best || mipgapreached(mipenv(main), best, b) != 0) mipheurstats(main).scenclosed += 1.0;
      }
      if (st == ZLV_TIME_LIMIT && isopen(main, r, k)) release = false;
    }
    if (!release) continue;
    ++sl->attempts[k];
    int rc = freeslot(sl, r, i);
    if (rc != 0) return rc;
  }
  return 0;
}

// Frees the slots of closed scenarios and gives free slots the next open scenarios.
int assign(mipsearch *main, scensearch *r, workctr *work) {
  scenslots *sl = r->slots;
  const int32_t S = r->count;
  int32_t open = 0;
  for (int32_t k = 0; k < S; ++k) open += isopen(main, r, k) ? 1 : 0;
  for (int32_t i = 0; i < sl->count; ++i) {
    const int32_t k = sl->scen[i];
    if (k >= 0 && sl->busy[i] == 0 && !isopen(main, r, k)) {
      int rc = freeslot(sl, r, i);
      if (rc != 0) return rc;
    }
  }
  if (open < 2) return 0;
  std::vector<char> taken(static_cast<size_t>(S), 0);
  for (int32_t i = 0; i < sl->count; ++i) {
    if (sl->scen[i] >= 0) taken[sl->scen[i]] = 1;
  }
  for (int32_t k = 0; k < S; ++k) {
    if (!isopen(main, r, k) || !assignable(r, k) || sl->attempts[k] > 2) taken[k] = 1;
  }
  for (int32_t i = 0; i < sl->count; ++i) {
    if (sl->scen[i] >= 0 || sl->busy[i] != 0) continue;
    int32_t k = -1;
    for (int32_t t = 0; t < S; ++t) {
      const int32_t c = (sl->cursor + t) % S;
      if (taken[c] == 0) {
        k = c;
        break;
      }
    }
    if (k < 0) break;
    sl->cursor = (k + 1) % S;
    if (sl->sub[i] == nullptr) {
      int rc = buildsub(main, &sl->sub[i]);
      // The first slot runs on the calling thread: its sub-model polls the user's callback (held
      // by the model the search stands for), so that a callback's termination request reaches
      // its slices too.
      if (rc == 0 && i == 0) {
        ZLVmodel *parent = main->model->ownermodel != nullptr ? main->model->ownermodel : main->model;
        rc = envrelaycallback(parent, sl->sub[i]);
      }
      if (rc != 0) return rc;
    }
    int rc = switchscen(sl->sub[i], r, k, 1);
    if (rc == 0) rc = setstart(main, r, sl->sub[i], k, work);
    if (rc != 0) return rc;
    sl->scen[i] = k;
    sl->lastobj[i] = NOOBJ;
    taken[k] = 1;
  }
  // A slice must be worth its set-up; the first solve of a sub-model also repeats a root. (The
  // status of a sub-model whose slice runs is its thread's to read.)
  sl->slicebudget = MINSLICE;
  for (int32_t i = 0; i < sl->count; ++i) {
    if (sl->scen[i] >= 0 && sl->busy[i] == 0 && sl->sub[i]->status == ZLV_LOADED) {
      sl->slicebudget = 0.2 * main->rootwork + MINSLICE;
      break;
    }
  }
  // The slices' share grows with the search's work against the work before it.
  const double W = searchwork(sl);
  const double rho = mipenv(main)->par[P_ZELV_PAR_SINGLESCENARIO].d;
  if (rho >= 0.0) {
    sl->share = rho;
  } else {
    const double ratio = (1e9 * S) / ((sl->prework + 0.1) * std::max(1.0, W));
    sl->share = 0.1 + 0.8 * std::min(1.0, 1.0 / (ratio + 0.1));
  }
  return 0;
}

// Runs one slice of slot i's sub-model when the slot's share of the work allows it; a better
// point it finds is submitted to the search by a tree worker, and held as the slot's candidate
// until the next harvest (held: the calling thread's slot, or any slot in a round of the
// parallel tree, inround, where the share counts the other slots' work at the round's start).
int runslice(mipsearch *main, scensearch *r, int32_t i, bool held, bool inround, workctr *work) {
  scenslots *sl = r->slots;
  const int32_t k = sl->scen[i];
  ZLVmodel *sub = sl->sub[i];
  if (k < 0 || sub == nullptr) return 0;
  if (sub->status != ZLV_LOADED && sub->status != ZLV_TIME_LIMIT) return 0;
  const double W = searchwork(sl, inround ? i : -1);
  const double allowance = sl->share * W - sl->spent[i];
  if (sl->slicebudget > allowance) return 0;
  sub->env->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = allowance + work->work;
  if (sub->status == ZLV_LOADED && sl->lastobj[i] >= NOOBJ) {
    int rc = setstart(main, r, sub, k, work);
    if (rc != 0) return rc;
  }
  const double before = work->work;
  sl->busy[i] = 1;
  int rc = optsolve(sub, work);
  sl->busy[i] = 0;
  sl->spent[i] += work->work - before;
  sl->seen[i] = std::max(sl->seen[i], work->work);
  if (rc != 0) return rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK ? rc : 0;
  const double v = subobj(sub);
  if (v < sl->lastobj[i] - 1e-10) {
    sl->lastobj[i] = v;
    const int32_t n = main->prob.n;
    std::vector<double> x(static_cast<size_t>(std::max(n, 1)));
    if (n > 0 && ZLVgetdblattrarray(sub, "X", 0, n, x.data()) == 0) {
      if (held) {
        ZLVenv *env = mipenv(main);
        if (sl->cand[i] == nullptr) {
          sl->cand[i] = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
          if (sl->cand[i] == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
        }
        std::copy(x.begin(), x.begin() + n, sl->cand[i]);
      } else {
        int improved = 0;
        rc = solsubmit(main, nullptr, x.data(), SOL_HEURISTIC, &improved, work);
      }
    }
  }
  return rc;
}

}  // namespace

// A start point for scenario k from x (the search's columns): scenario k's column switched on,
// every other scenario's off, and the partner of k's column in each two-entry row moved into
// what that row allows with the column switched on.
void scenstartfix(const mipsearch *s, const scensearch *r, int32_t k, double *x) {
  for (int32_t i = 0; i < r->count; ++i) {
    if (!assignable(r, i)) continue;
    const bool on = i == k;
    x[r->col[i]] = r->val[i] == 1 ? (on ? 1.0 : 0.0) : (on ? 0.0 : 1.0);
  }
  const mipprob &p = s->prob;
  const int32_t c = r->col[k];
  for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1]; ++q) {
    const int32_t row = p.cind[q];
    if (p.rbeg[row + 1] - p.rbeg[row] != 2) continue;
    int32_t other = -1;
    double g = 0.0;
    for (int64_t e = p.rbeg[row]; e < p.rbeg[row + 1]; ++e) {
      if (p.rind[e] != c) {
        other = p.rind[e];
        g = p.rval[e];
      }
    }
    if (other < 0 || g == 0.0) continue;
    // The row reads g x_other + a x_c (<= or =) b with x_c at its switched-on value.
    const double a = p.cval[q];
    const double l = (p.rhs[row] - a * x[c]) / g;
    const bool eq = p.sense[row] == '=';
    if (g > 0 || eq) x[other] = std::min(x[other], l);
    if (g < 0 || eq) x[other] = std::max(x[other], l);
  }
}

void scenslotsfree(ZLVenv *env, scenslots **slotsP) {
  if (slotsP == nullptr || *slotsP == nullptr) return;
  scenslots *sl = *slotsP;
  if (sl->sub != nullptr) {
    for (int32_t i = 0; i < sl->count; ++i) mdlfree(&sl->sub[i]);
  }
  if (sl->cand != nullptr) {
    for (int32_t i = 0; i < sl->count; ++i) envfree(env, sl->cand[i]);
  }
  envfree(env, sl->cand);
  envfree(env, sl->sub);
  envfree(env, sl->scen);
  envfree(env, sl->busy);
  envfree(env, sl->lastobj);
  envfree(env, sl->spent);
  envfree(env, sl->seen);
  envfree(env, sl->seenround);
  envfree(env, sl->attempts);
  envfree(env, sl);
  *slotsP = nullptr;
}

double scenslotbound(const scensearch *r, int32_t k) {
  if (r == nullptr || r->slotbound == nullptr || k < 0 || k >= r->count) return -NOOBJ;
  return r->slotbound[k];
}

int scenslotstep(mipsearch *search, mipworker *w, workctr *work) {
  scensearch *r = scenrecof(search);
  if (r == nullptr || r->allsolved.load(std::memory_order_relaxed) != 0) return 0;
  mipsearch *main = mainof(search);
  if (mipstatusnow(main) != MIP_RUNNING || main->rootdone == 0) return 0;
  if (r->slots == nullptr) {
    // The slots are made outside the rounds: a round's workers find them made or none.
    if (mipinparallel(main) != 0) return 0;
    int rc = makeslots(main, r, work);
    if (rc != 0) return rc;
  }
  scenslots *sl = r->slots;
  if (sl->off != 0) return 0;
  if (w->index >= 0 && w->index < sl->count) sl->seen[w->index] = std::max(sl->seen[w->index], work->work);
  // In a round the slots are the driver's but for the worker's own: its slice runs, and what it
  // finds waits in its slot.
  if (mipinparallel(main) != 0) {
    if (w->index < 0 || w->index >= sl->count) return 0;
    return runslice(main, r, w->index, true, true, work);
  }
  int rc = 0;
  if (w->index == 0) {
    int raised = 0;
    rc = harvest(main, r, work, &raised);
    if (rc == 0 && raised != 0) rc = scenprogress(main, nullptr, 1, work);
    if (rc == 0) rc = assign(main, r, work);
  }
  if (rc == 0 && w->index >= 0 && w->index < sl->count) {
    rc = runslice(main, r, w->index, w->index == 0, false, work);
  }
  if (rc == 0 && w->index == 0) {
    int raised = 0;
    rc = harvest(main, r, work, &raised);
    if (rc == 0 && raised != 0) rc = scenprogress(main, nullptr, 1, work);
  }
  return rc;
}

int scenslotround(mipsearch *search, workctr *work) {
  scensearch *r = scenrecof(search);
  if (r == nullptr || r->allsolved.load(std::memory_order_relaxed) != 0) return 0;
  mipsearch *main = mainof(search);
  if (main->status.load(std::memory_order_relaxed) != MIP_RUNNING || main->rootdone == 0) return 0;
  if (r->slots == nullptr) {
    int rc = makeslots(main, r, work);
    if (rc != 0) return rc;
  }
  scenslots *sl = r->slots;
  if (sl->off != 0) return 0;
  int raised = 0;
  int rc = harvest(main, r, work, &raised);
  if (rc == 0 && raised != 0) rc = scenprogress(main, nullptr, 1, work);
  if (rc == 0) rc = assign(main, r, work);
  for (int32_t i = 0; i < sl->count; ++i) sl->seenround[i] = sl->seen[i];
  return rc;
}

}  // namespace zelvon
