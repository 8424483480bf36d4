// The driver of the no-relaxation heuristic.
#include "mip/heuristics/norel/heurnorel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "lp/services/lpsolget.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurrepair.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/localsearch/heurimprovesol.h"
#include "mip/heuristics/norel/heurnorelworker.h"
#include "mip/heuristics/norel/norelstate.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/miplog.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Margin a value must beat to count as better: a job's win, a copy from another pool into pool 0,
// and the distance at which an LP value counts as outside its bounds.
constexpr double GAIN = 1e-6;
constexpr double EQUAL = 1e-10;

// Keeps a fix fraction within its range: 0.9 at or above 0.9, at least 1e-6.
double clampfraction(double f) { return f >= 0.9 ? 0.9 : std::max(f, 1e-6); }

// The LP model of the call with the four settings it changed on its environment.
struct norellp {
  ZLVmodel *model = nullptr;
  int own = 0;
  int solved = 0;  // counts as solved: no step solves it again
  // Stays 1 while LP steps run into the iteration limit. Once it is 0, an LP step runs only while
  // the search has no incumbent.
  int open = 1;
  int32_t saved[3] = {0, 0, 0};
  double savediter = 0.0;
  // Set once the four settings are overwritten, so that the exit restores them only when saved
  // holds real values.
  int changed = 0;
};

// Builds the LP relaxation of the search's problem over the current bounds.
int buildlp(mipsearch *s, ZLVmodel **out) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  std::vector<int32_t> vlen(static_cast<size_t>(p.n));
  for (int32_t j = 0; j < p.n; ++j) vlen[j] = static_cast<int32_t>(p.cbeg[j + 1] - p.cbeg[j]);
  // Every column is declared continuous, integer ones included, which is what makes the model a
  // relaxation.
  std::vector<char> ctype(static_cast<size_t>(p.n), 'C');
  std::vector<double> qv(static_cast<size_t>(p.nq));
  // Diagonal quadratic entries are halved and the others pass unchanged: a diagonal 4 goes in as
  // 2, an off-diagonal 4 stays 4.
  for (int32_t k = 0; k < p.nq; ++k) qv[k] = p.qrow[k] == p.qcol[k] ? 0.5 * p.qval[k] : p.qval[k];
  int rc = mdlloadcsc(env, out, 1, 1, "norel_lp", p.n, p.objcon, p.m, 1, p.obj, p.sense, p.rhs,
                      p.cbeg, vlen.data(), p.cind, p.cval, mipcurlb(s), mipcurub(s), ctype.data(),
                      p.nq, p.qrow, p.qcol, qv.data(), nullptr, nullptr, 0);
  if (rc == 0) (*out)->env->par[P_ZELV_PAR_FORCESOCP].i = 0;
  return rc;
}

// Runs the jobs of the pass on h threads: the driver's own and pooled tasks.
int runjobs(norelstate *st, int32_t T, workctr *work) {
  ZLVenv *env = mipenv(st->search);
  // No more workers than jobs. The driver counts as one of them, so h - 1 pooled tasks are started
  // and slot 0 of tasks stays NULL.
  const int32_t h = std::min(st->jobcount, T);
  workctrcopy(&st->passwork, work);
  st->error = 0;
  int rc = 0;
  if (h <= 1) {
    heurnorelworker(st, 1);
  } else {
    st->tasks = static_cast<taskrec **>(envcalloc(env, static_cast<size_t>(h), sizeof(taskrec *)));
    if (st->tasks == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t t = 1; t < h; ++t) {
      st->tasks[t] = taskrun(env, heurnorelthread, st);
      if (st->tasks[t] == nullptr) {
        // A failed start only ends the starting loop. The driver still works through the jobs and
        // waits for the tasks already running, because they use st.
        rc = ZLV_ERROR_OUT_OF_MEMORY;
        break;
      }
    }
    // Called after the tasks are started so that the driver works alongside them. The waits that
    // follow must finish before tasks is freed and the job results are read.
    heurnorelworker(st, 1);
    for (int32_t t = 1; t < h; ++t) taskwait(env, st->tasks[t]);
    envfree(env, st->tasks);
    st->tasks = nullptr;
  }
  workcharge(work, 2.0 * h);
  // A failure to start a task takes precedence over an error the workers left in st->error.
  if (rc == 0) rc = st->error;
  return rc;
}

// The upper-confidence scores of the strategies.
void strategyscores(const norelstate *st, double *score) {
  // Only the enabled ones among the first four strategies add to the total, yet the total enters
  // the score of every strategy.
  double N = 0.0;
  for (int32_t k = 0; k < 4; ++k) {
    if (st->enabled[k] != 0) N += st->stratwork[k];
  }
  for (int32_t k = 0; k < NOREL_STRATEGIES; ++k) {
    score[k] = norelscore(st->stratwins[k], st->stratwork[k], N);
    // An untried strategy from 4 upwards outranks any tried one. Untried strategies below 4 need
    // no such score, since assignjobs looks for them first.
    if (k >= 4 && st->stratcount[k] == 0.0) score[k] = 1e100;
  }
}

// Hands out the jobs of a pass.
void assignjobs(norelstate *st, int32_t T, uint64_t *rng, workctr *work) {
  double score[NOREL_STRATEGIES];
  strategyscores(st, score);
  int32_t def = -1;
  // The first enabled strategy that has never run becomes the default of the pass; scores are
  // compared only when all the enabled ones have run. On equal scores the lower index stays.
  for (int32_t k = 0; k < 4 && def < 0; ++k) {
    workcharge(work, 3.0 * k);
    if (st->enabled[k] != 0 && st->stratcount[k] == 0.0) def = k;
  }
  if (def < 0) {
    workcharge(work, 44.0);
    for (int32_t k = 0; k < 4; ++k) {
      if (st->enabled[k] == 0) continue;
      if (def < 0 || score[k] > score[def]) def = k;
    }
    if (def < 0) def = 0;
  }
  workcharge(work, 8.0);
  st->cursor = 0;
  if (st->passmode == 1) {
    st->jobcount = T;
  } else if (st->passmode == 2) {
    st->jobcount = 2 * T;
  } else if (st->passmode == 3) {
    st->jobcount = 8 * T;
  }
  // The job array holds jobcap entries. norelcall raises that to at least 8 * T before the first
  // pass, which is the most that mode 3 asks for.
  st->jobcount = std::min(st->jobcount, st->jobcap);
  const int lazy = norellazyon(st->search);
  for (int32_t j = 0; j < st->jobcount; ++j) {
    noreljob &job = st->jobs[j];
    // The seed depends only on the pass and the job index, not on the thread that picks the job
    // up.
    job.seed = norelseed(st->pass, j);
    int32_t pool = rngint(rng) % 10;
    // Of the ten remainders, 1 and 2 select their own pool and the rest fall to pool 0, as does an
    // empty pool. The range test must come first because it guards the index into poolcount.
    if (pool > 2 || st->poolcount[pool] == 0) pool = 0;
    job.diversify = st->passmode == 3 && st->poolcount[pool] < 2 ? 1 : 0;
    job.strategy = def;
    job.entry = 0;
    if (st->passmode == 3) {
      // At least 1, so that the remainders below never divide by zero.
      const int32_t c = std::max(st->poolcount[pool], 1);
      const int32_t r1 = rngint(rng), r2 = rngint(rng), r3 = rngint(rng);
      // Nested remainders favour low indices, where the better entries are. With c = 10 and draws
      // 27, 13, 20: 27 % 10 + 1 = 8, 13 % 8 + 1 = 6, 20 % 6 = 2, so entry 2 is used. The result is
      // always below c.
      job.entry = r3 % (r2 % (r1 % c + 1) + 1);
    }
    auto better = [&](int32_t k) { return st->enabled[k] != 0 && score[k] > score[def]; };
    // Jobs 0 and 1 may switch to strategies 4 and 5, but only on a full pool that has taken a
    // point since the pass in which either last ran on it; otherwise they would work on the same
    // entries again.
    if ((j == 0 || j == 1) && better(j == 0 ? 4 : 5) && st->poolcount[pool] == NOREL_POOLSIZE &&
        st->poolinsert[pool] > st->avgpass[pool]) {
      job.strategy = j == 0 ? 4 : 5;
      job.entry = 0;
    } else if ((j == 2 || j == 3) && better(j == 2 ? 6 : 7) && st->poolcount[0] == NOREL_POOLSIZE) {
      // 3 means that no pool has changed since strategies 6 or 7 last ran. Jobs 2 and 3 switch to
      // them only when some pool has.
      int32_t first = 3;
      for (int32_t q = 0; q < NOREL_POOLS && first == 3; ++q) {
        if (st->poolinsert[q] > st->allpass) first = q;
      }
      workcharge(work, first);
      if (first < 3) {
        job.strategy = j == 2 ? 6 : 7;
        job.entry = 0;
      }
    }
    // With lazy constraints on, every job starts from the best entry of pool 0, whatever was drawn
    // above. The strategy chosen stays.
    if (lazy != 0) {
      pool = 0;
      job.entry = 0;
    }
    job.pool = pool;
    job.factor = 1.0;
    // A point left by a pass that ended on a failure.
    envfree(mipenv(st->search), job.x);
    job.x = nullptr;
    job.value = MIP_INF;
    job.work = 0.0;
    job.xwork = 0.0;
    workcharge(work, 27.0);
  }
  // The 1.0 and 0.001 keep the divisions defined before anything was tried. With 1 win in 3 tries
  // against 3 in 3, the rates are 0.25 and 0.75 and the share is 0.75 / 1.001, about 0.749.
  // Without wins it is 0.01.
  const double r1 = st->subwins / (st->subtries + 1.0);
  const double r2 = st->xchgwins / (st->xchgtries + 1.0);
  const double share = r2 / (r1 + 0.001 + r2);
  st->xchgshare = share <= 0.01 ? 0.01 : std::min(share, 0.9);
}

// Collects the jobs of a pass: simulated parallel work, pool insertions, statistics, fractions.
int collect(norelstate *st, int32_t T, int32_t *solcount, workctr *work) {
  // At least one slot, since max_element below is dereferenced and needs a non-empty range.
  const int32_t h = std::max(std::min(st->jobcount, T), 1);
  std::vector<double> acc(static_cast<size_t>(h), 0.0);
  for (int32_t j = 0; j < st->jobcount; ++j) {
    const noreljob &job = st->jobs[j];
    const size_t least =
        static_cast<size_t>(std::min_element(acc.begin(), acc.end()) - acc.begin());
    // Jobs go in index order to the least loaded slot, so the work charged does not depend on how
    // the threads really shared them. With two slots and jobs of 5, 3 and 4 the loads become 5 and
    // 7, and 7 is charged, while jobwork grows by the full 12.
    acc[least] += job.work;
    st->stratwork[job.strategy] += job.work;
    st->jobwork += job.work;
    st->xchgwork += job.xwork;
  }
  workcharge(work, 4.0 * st->jobcount);
  workadd(work, *std::max_element(acc.begin(), acc.end()));
  double factorsum[NOREL_STRATEGIES] = {0.0};
  int32_t jobsof[NOREL_STRATEGIES] = {0};
  int rc = 0;
  ZLVenv *env = mipenv(st->search);
  for (int32_t j = 0; j < st->jobcount; ++j) {
    noreljob &job = st->jobs[j];
    const int32_t k = job.strategy;
    st->stratcount[k] += 1.0;
    factorsum[k] += job.factor;
    ++jobsof[k];
    if (job.x != nullptr) {
      // After a failed insertion the remaining points are no longer inserted, but the loop goes on
      // so that each one is freed.
      if (rc == 0) {
        // The win is judged against the best value of the pool as it stands now, so this has to
        // precede the insertion, which may change that value.
        if (job.value < st->poolval[job.pool][0] - GAIN) st->stratwins[k] += 1.0;
        int32_t inserted = 0;
        rc = heurnorelp1(st->model, st->search, st->id, st->phase, st->pass, job.pool, job.x,
                         st->poolval, st->poolprint, st->poolx, st->poolcount, st->poolinsert,
                         solcount, &inserted, st->loglevel, work);
        if (inserted != 0) st->jobinsert[job.pool] = st->pass;
      }
      envfree(env, job.x);
      job.x = nullptr;
    }
    if (k == 6 || k == 7) st->allpass = st->pass;
    if (k == 4 || k == 5) st->avgpass[job.pool] = st->pass;
  }
  workcharge(work, 9.0 * st->jobcount + 16.0);
  for (int32_t k = 0; k < NOREL_STRATEGIES; ++k) {
    // The fraction is scaled by the mean factor of the strategy's jobs: 0.6 with factors 1.0 and
    // 0.8 becomes 0.6 * 1.8 / 2 = 0.54. Strategies without a job in this pass keep theirs.
    if (jobsof[k] > 0) st->fixfrac[k] = clampfraction(st->fixfrac[k] * factorsum[k] / jobsof[k]);
  }
  workcharge(work, 4.0 * st->jobcount + 24.0);
  return rc;
}

// The user callback at the root (where 3); *stop set when the call must end.
int rootcallback(mipsearch *s, int *stop, workctr *work) {
  *stop = 0;
  ZLVenv *env = mipenv(s);
  int rc = 0;
  // The callback runs only from the main search itself, not from a search that belongs to a job.
  if (s->job == nullptr && s->main == s && mipcbwanted(env) != 0) {
    mipcbwhere where{MIPCB_WHERETAG, 0, s, s->root, work};
    rc = cbinvoke(env, s->main, CB_WHERE_MIP, &where, 0, work);
  }
  if (rc == 0 && env->proceedreq != 0) {
    // The request is consumed here, so it ends this call and not a later one as well.
    env->proceedreq = 0;
    *stop = 1;
  }
  return rc;
}

// The incumbent as a pool point; NULL when the search has none.
const double *incumbent(const mipsearch *s) {
  return miphassol(s) != 0 ? mipincumbentx(s) : nullptr;
}

// Frees every pool entry but the best one.
void poolshrink(ZLVenv *env, norelstate *st, int32_t q, workctr *work) {
  workcharge(work, st->poolcount[q]);
  for (int32_t k = 1; k < st->poolcount[q]; ++k) {
    envfree(env, st->poolx[q][k]);
    st->poolx[q][k] = nullptr;
    st->poolval[q][k] = MIP_INF;
  }
  // The minimum leaves an empty pool at 0 instead of claiming an entry.
  st->poolcount[q] = std::min(st->poolcount[q], 1);
  // Restarts the count of passes without an insertion. Without it the pool would be shrunk again
  // after every following pass.
  st->jobinsert[q] = st->pass;
}

}  // namespace

double norelscore(double wins, double work, double total) {
  // Also catches a NaN, which fails the comparison. For 2 wins, work 4 and total 100 the score is
  // 0.5 + sqrt(2 * 4.605 / 4), about 2.02: the bonus shrinks as a strategy gets more work and
  // grows slowly with the total.
  if (!(work > 0.0)) return 0.0;
  // A total below one unit would make ln negative and the bonus undefined.
  return wins / work + std::sqrt(2.0 * std::log(std::max(total, 1.0)) / work);
}

uint64_t norelseed(int32_t pass, int32_t job) {
  // 64-bit products: the pass number times its multiplier leaves 32 bits after ~1100 passes.
  return static_cast<uint64_t>(pass) * 1932343ULL + static_cast<uint64_t>(job) * 2112237ULL;
}

// Turns the LP point into a fixing order and target values for heurfixprop: columns are sorted by
// how close their LP value is to an integer, then each gets a rounded target within its bounds.
// Work and fraction carry over to the next call through fixwork and fraction.
int heurnorellpfix(double lpwork, ZLVenv *env, mipsearch *s, ZLVmodel *lp, norelstate *st,
                   int32_t id, int32_t pass, int32_t lpstep, double *fixwork, double *fraction,
                   int32_t *solcount, double *scratch, uint64_t *rng, int32_t loglevel,
                   workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  double *xs = scratch;
  // Without a primal LP solution the lower bounds stand in for it, so the step still has a point
  // to work from.
  if (lphassol(lp, LPSOL_PRIMAL) == 0 || ZLVgetdblattrarray(lp, "X", 0, n, xs) != 0) {
    std::copy(lb, lb + n, xs);
    workcharge(work, 0.5 * n);
  }
  std::vector<double> keys;
  std::vector<int32_t> cols;
  for (int32_t j = 0; j < n; ++j) {
    double key = 0.0, ref = 0.0;
    if (mipisint(p, j)) {
      const double c = std::clamp(xs[j], lb[j], ub[j]);
      ref = c;
      if (xs[j] < lb[j] - GAIN || xs[j] > ub[j] + GAIN) {
        // The LP value lies outside the current bounds, so its fractional part says nothing. The
        // slightly negative key puts the column near the front.
        key = -1e-6;
      } else {
        const double f = c - std::floor(c);
        // Distance to the nearest integer, with a small surcharge for values that round to 0: 2.9
        // gives 0.1 and 0.1 gives 0.100001. The random term below is of the same size, so it mixes
        // near ties.
        key = std::min(f, 1.0 - f) + (std::floor(c + 0.5) == 0.0 ? 1e-6 : 0.0);
      }
      key += rngdbl(rng) * 1e-6;
    } else {
      // A continuous column that appears in no linear row is left out of the order.
      if (p.cbeg[j + 1] == p.cbeg[j]) continue;
      ref = 0.0;
      key = rngdbl(rng) * 1e-6;
    }
    if (s->hintval != nullptr && s->hintval[j] < MIP_UNDEF) {
      // Without a hint the key stays near 0 to 0.5, so a shift of 2 outweighs it: columns that
      // agree with their hint go first and those that contradict it last.
      key += std::fabs(ref - s->hintval[j]) <= EQUAL ? -2.0 : 2.0;
    }
    keys.push_back(key);
    cols.push_back(j);
  }
  const double nk = static_cast<double>(keys.size());
  workcharge(work, 5.0 * nk + n);
  if (!cols.empty()) sortdblasci(static_cast<int64_t>(cols.size()), keys.data(), cols.data());
  workcharge(work, nk * std::log(nk + 1.0));
  std::vector<double> targets(cols.size());
  // Hints replace the rounded values only in odd steps, so even steps still try the LP's own
  // rounding.
  const bool hints = lpstep % 2 == 1 && s->hintval != nullptr;
  for (size_t k = 0; k < cols.size(); ++k) {
    const int32_t j = cols[k];
    double t = mipisint(p, j) ? std::floor(xs[j] + 0.5) : 0.0;
    if (hints && s->hintval[j] < MIP_UNDEF) t = s->hintval[j];
    // Rounding can leave the bounds: 3.6 rounds to 4 and an upper bound of 3 brings it back to 3.
    targets[k] = std::clamp(t, lb[j], ub[j]);
  }
  workcharge(work, 6.0 * nk);
  mipworker *worker = mipturnworker(s);
  if (worker == nullptr && s->main->workerrecs > 0) worker = s->main->workers[0];
  stopwatch sw;
  swstart(&sw, &work->work, 0);
  double obj = MIP_INF, nodes = -1.0;
  int status = 0;
  int rc = 0;
  if (worker != nullptr && s->root != nullptr && !cols.empty()) {
    rc =
        heurfixprop(id, s->root, worker, static_cast<int32_t>(cols.size()), cols.data(), nullptr,
                    *fraction, st->worklimit, targets.data(), 0, 0, 0, &obj, &status, &nodes, work);
  }
  const double trial = swwork(&sw, &work->work);
  if (rc != 0) return rc;
  if (obj < MIP_INF) ++*solcount;
  *fraction *= *fixwork + trial > lpwork ? 1.05 : 0.95;
  *fraction = std::max(*fraction, 0.5);
  // The fraction rises by 5% when the fixing work including this trial exceeds the LP work and
  // falls by 5% otherwise, within 0.5 to 0.99. From 0.95 it goes to 0.9975, cut to 0.99, or to
  // 0.9025.
  if (*fraction >= 0.99) *fraction = 0.99;
  *fixwork += trial;
  const double *inc = incumbent(s);
  if (inc != nullptr && mipbestsolobj(s) < st->poolval[0][0] - EQUAL) {
    // Brings pool 0 up to the search's incumbent. No solution counter is passed, because a point
    // found above was already counted.
    rc = heurnorelp1(st->model, s, id, st->phase, pass, 0, inc, st->poolval, st->poolprint,
                     st->poolx, st->poolcount, st->poolinsert, nullptr, nullptr, loglevel, work);
  }
  (void)env;
  return rc;
}

namespace {

// heurnorel with the count of the passes the call ran in *passesout.
int norelcall(mipsearch *s, ZLVmodel *rootlp, int32_t mode, int32_t minpasses, double *bestout,
              workctr *work, double budget, int32_t *passesout) {
  *passesout = 0;
  if (bestout != nullptr) *bestout = MIP_INF;
  ZLVenv *env = mipenv(s);
  const bool rootmode = mode <= 2;
  const double parTime = env->par[P_NoRelHeurTime].d;
  const double parWork = env->par[P_NoRelHeurWork].d;
  const int32_t parSols = env->par[P_NoRelHeurSolutions].i;
  const int32_t sollimit = parSols == 0 ? MIP_NOLIMIT : parSols;
  uint64_t rng = static_cast<uint64_t>(env->par[P_Seed].i);
  // Root modes need at least one of the three limits set. This returns before any state is created
  // or any setting changed.
  if (rootmode && parTime == 0.0 && parWork == 0.0 && parSols == 0) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (n == 0) return 0;
  const double basework = rootmode ? mipsumtimer(s, -1, work)
                                   : mipsumtimer(s, -1, work) + mipsumtimer(s, MIPSW_NOREL, work);
  const int32_t loglevel = rootmode ? 2 : 1;
  const int32_t id = rootmode ? HEUR_NOREL : HEUR_NORELTREE;
  const double entrybest = mipbestsolobj(s);
  stopwatch sw;
  swstart(&sw, &work->work, 1);
  // The state.
  bool created = false;
  // The state outlives a call, so one that belongs to another model or search is dropped here. Its
  // pointers into the search are set again below on every call.
  if (s->norel != nullptr && (s->norel->model != s->model || s->norel->search != s))
    heurnorelfree(env, &s->norel);
  if (s->norel == nullptr) {
    const int rc = heurnorelnew(s, &s->norel);
    if (rc != 0) return rc;
    created = true;
  }
  norelstate *st = s->norel;
  st->vtype = p.vtype;
  st->lb = mipcurlb(s);
  st->ub = mipcurub(s);
  st->work = work;
  st->id = id;
  st->loglevel = loglevel;
  double mark = swsnapshot(&sw, work);
  const int32_t role = env->concrole;
  // From here on, failures must reach the exit block instead of returning, since it restores the
  // phase and the LP settings and frees the LP model.
  int32_t savedphase = s->main->phase;
  if (rootmode) {
    if (role != 1) logmsg(env, "Starting NoRel heuristic\n");
    s->main->phase = 0;
  }
  norellp lp;
  std::vector<double> scratch(static_cast<size_t>(n));
  int32_t solcount = 0;
  int rc = 0;
  bool done = false;
  // The LP model of the root modes.
  if (rootmode) {
    if (rootlp != nullptr) {
      int status = 0;
      ZLVgetintattr(rootlp, "Status", &status);
      const int32_t method = rootlp->env->par[P_Method].i;
      // Decides what the caller's LP is good for: the first group ends the call before any pass,
      // the second uses the model as solved, and 7 and 12 use it only under method 1, with 7 still
      // to be solved. In all other cases lp.model stays NULL and an own LP is built.
      switch (status) {
        case 3:
        case 6:
        case 8:
        case 9:
        case 10:
        case 11:
        case 14:
        case 15:
        case 16:
        case 17:
          done = true;
          break;
        case 2:
        case 4:
        case 5:
        case 13:
        case 18:
          lp.model = rootlp;
          lp.solved = 1;
          break;
        case 7:
          if (method == 1) lp.model = rootlp;
          break;
        case 12:
          if (method == 1) {
            lp.model = rootlp;
            lp.solved = 1;
          }
          break;
        default:
          break;
      }
    }
    if (!done && lp.model == nullptr) {
      rc = buildlp(s, &lp.model);
      // Set before rc is tested, so that the exit also frees what a failed build left behind.
      lp.own = 1;
      lp.solved = 0;
    }
    if (rc == 0 && !done && lp.model != nullptr) {
      ZLVenv *le = lp.model->env;
      lp.saved[0] = le->par[P_Threads].i;
      lp.saved[1] = le->par[P_OutputFlag].i;
      lp.saved[2] = le->par[P_ZELV_PAR_DUMP].i;
      lp.savediter = le->par[P_IterationLimit].d;
      le->par[P_Threads].i = 1;
      le->par[P_OutputFlag].i = -1;
      le->par[P_ZELV_PAR_DUMP].i = 0;
      // Limits each solve to a slice of the LP. A step that stops at this limit leaves lp.solved
      // at 0, and a later step calls the solver again.
      le->par[P_IterationLimit].d = 1000.0;
      lp.changed = 1;
    }
  }
  // The initial point of a new state.
  if (rc == 0 && !done && created && incumbent(s) == nullptr) {
    std::vector<double> x0(st->lb, st->lb + n);
    int32_t viol = MIP_NOLIMIT;
    rc = heurrepair(env, p, &rng, x0.data(), p.vtype, st->lb, st->ub, MIP_INF, nullptr, &viol, 300,
                    nullptr, work);
    // Stays infinite when the repair failed or left violations, so the tolerance test below
    // rejects the point.
    double vio = MIP_INF;
    if (rc == 0 && viol == 0) {
      double intvio = 0.0;
      mipprobviol(p, x0.data(), &vio, &intvio);
      vio = std::max(vio, intvio);
    }
    if (rc == 0 && vio <= env->par[P_FeasibilityTol].d) {
      int result = 0;
      rc = norelsubmit(s, x0.data(), id, &result, work);
      if (rc == 0 && result == -1 && s->pool != nullptr && s->pool->lazy.count > 0) {
        int32_t moved = 0;
        rc = cutlazyscan(s, x0.data(), 0, &moved);
      }
      if (result == 1) solcount = 1;
    }
    if (rc == 0 && incumbent(s) == nullptr) {
      if (mipguideholds(s->guide) && s->guide.n == n) {
        std::copy(s->guide.x, s->guide.x + n, x0.begin());
      } else {
        for (int32_t j = 0; j < n; ++j) {
          // Huge values are replaced by 0 where the bounds allow it, else by the bound nearer to
          // 0: for bounds 5 and 1e20 a value of 1e20 becomes 5.
          if (std::fabs(x0[j]) <= 1e10) continue;
          if (st->lb[j] > 0.0 || st->ub[j] < 0.0) {
            x0[j] = std::fabs(st->lb[j]) < std::fabs(st->ub[j]) ? st->lb[j] : st->ub[j];
          } else {
            x0[j] = 0.0;
          }
        }
        workcharge(work, n);
      }
      // Every pool starts from the same point. The passes hand out jobs only when pool 0 has an
      // entry.
      for (int32_t q = 0; q < NOREL_POOLS && rc == 0; ++q) {
        rc = heurnorelp1(st->model, s, id, st->phase, 0, q, x0.data(), st->poolval, st->poolprint,
                         st->poolx, st->poolcount, st->poolinsert, &solcount, nullptr, loglevel,
                         work);
      }
    }
  }
  if (rc == 0 && !done && rootmode) {
    int stop = 0;
    rc = rootcallback(s, &stop, work);
    if (stop != 0) done = true;
  }
  int32_t T = s->threads - mipthreadsused(s);
  // The calling thread is always there to run the jobs.
  T = std::max(T, 1);
  if (rc == 0 && !done) {
    const double *inc = incumbent(s);
    if (inc != nullptr) {
      std::copy(inc, inc + n, scratch.begin());
      if (st->phase == 2) {
        for (int32_t q = 0; q < NOREL_POOLS && rc == 0; ++q) {
          rc = heurnorelp1(st->model, s, id, 2, 0, q, scratch.data(), st->poolval, st->poolprint,
                           st->poolx, st->poolcount, st->poolinsert, nullptr, nullptr, loglevel,
                           work);
        }
      } else {
        rc = heurnorelp2(env, s, st, id, scratch.data(), &solcount, loglevel, work);
      }
    }
  }
  if (rc == 0 && !done && st->jobcap < 8 * T) {
    // The result goes to a local first, so that st->jobs stays valid, and still owned by the
    // state, when the allocation fails.
    auto *jobs = static_cast<noreljob *>(
        envrealloc(env, st->jobs, sizeof(noreljob) * static_cast<size_t>(8 * T)));
    if (jobs == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      // The new tail must be zero, because assignjobs frees the x of each job before it resets it.
      std::memset(jobs + st->jobcap, 0, sizeof(noreljob) * static_cast<size_t>(8 * T - st->jobcap));
      st->jobs = jobs;
      st->jobcap = 8 * T;
    }
  }
  double lpfrac = 0.95, lpwork = 0.0, fixwork = 0.0;
  int32_t lpsteps = 0;
  // Scales the job work, which is summed over all threads, down for comparison with the LP work of
  // one thread. For T = 5 it is 1 / 4.2, about 0.24.
  const double lpshare = 1.0 / (0.8 * (T - 1) + 1.0);
  int32_t passes = 0;
  const int32_t subdefault = 500;
  while (rc == 0 && !done) {
    // Display.
    const double secs = swsnapshot(&sw, work);
    if (secs > mark + env->par[P_DisplayInterval].i) {
      const double bound = mipobjbounds(s, 1);
      if (role == 1) {
        miplogelapsed(s, 1, work, nullptr);
      } else if (!rootmode || bound <= -MIP_INF) {
        miplogelapsed(s, 1, work, "NoRel heuristic");
      } else {
        int sense = 1;
        ZLVgetintattr(s->model, "ModelSense", &sense);
        logmsg(env, "Elapsed time for NoRel heuristic: %.0fs (best bound %g)\n", secs,
               bound * sense);
      }
      mark = secs;
    }
    // Stop tests.
    const double used = swwork(&sw, &work->work);
    bool stop = false;
    // The budget, time, work and solution limits wait until minpasses have run. The search's own
    // stop test further down applies from the first pass.
    if (passes >= minpasses) {
      if (budget < MIP_INF && used > budget) stop = true;
      if (rootmode) {
        if (parTime != 0.0 && secs > parTime) stop = true;
        if (parWork != 0.0 && used > parWork * WORK_TICKSPERUNIT) stop = true;
        if (solcount >= sollimit) stop = true;
      }
    }
    if (!stop && mipcheckstop(s, work) != MIP_RUNNING) stop = true;
    if (stop) {
      workcharge(work, 2.0 * st->pass);
      break;
    }
    // Incumbent improvement.
    const double *inc = incumbent(s);
    if (inc != nullptr && mipbestsolobj(s) != st->lastinc) {
      const double z = mipbestsolobj(s);
      std::copy(inc, inc + n, scratch.begin());
      double obj = MIP_INF;
      rc = heurimprovecore(s, s->root, nullptr, scratch.data(), id, 1, z, &obj, work);
      if (rc != 0) break;
      if (obj < MIP_INF) ++solcount;
      // Stores the value from before the improvement. If the improvement found something better,
      // the values differ in the next pass and it runs again from the new incumbent.
      st->lastinc = z;
    }
    // Stagnation.
    if (incumbent(s) != nullptr) {
      // Passes since the last improvement. At 20 the fix fractions grow, at 25 they are halved,
      // and at 49, 99 and so on the node limit moves up a step while they shrink. A fraction of
      // 0.7 goes to 1.05, cut to 0.9, then to 0.45.
      const int32_t k = st->pass - st->lastimprove;
      double factor = 0.0;
      if (k == 20) {
        factor = 1.5;
      } else if (k == 25) {
        factor = 0.5;
      } else if (k % 50 == 49 && env->par[P_SubMIPNodes].i == subdefault) {
        const double old = st->nodelimit;
        if (old <= 1.0) {
          st->nodelimit = 100.0;
        } else if (old <= 100.0) {
          st->nodelimit = 500.0;
        } else if (old <= 500.0) {
          st->nodelimit = 1000.0;
        } else if (old <= 1000.0) {
          st->nodelimit = 5000.0;
        }
        // At the top of the ladder nothing changes, so the fractions are left alone too.
        if (st->nodelimit != old) factor = 0.8;
      }
      if (factor != 0.0) {
        for (double &f : st->fixfrac) f = clampfraction(f * factor);
        workcharge(work, 8.0);
      }
    }
    st->worklimit = (used + basework) * 0.05 + 1e8;
    // LP step.
    if (rootmode && lp.model != nullptr &&
        (incumbent(s) == nullptr ||
         (lp.open != 0 && (lpwork + fixwork) * 10.0 <= st->jobwork * lpshare))) {
      // Without an incumbent the LP step runs in every pass. With one, ten times the LP and fixing
      // work must fit into the scaled job work: for T = 5 and job work 4.2e9 they may have used up
      // to 1e8.
      double iters = 0.0;
      if (lp.solved == 0) {
        stopwatch lw;
        swstart(&lw, &work->work, 0);
        rc = optsolve(lp.model, work);
        if (rc != 0) break;
        int status = 0;
        ZLVgetintattr(lp.model, "Status", &status);
        ZLVgetdblattr(lp.model, "IterCount", &iters);
        lpwork += swwork(&lw, &work->work);
        if (status == ZLV_OPTIMAL && modelisqp(lp.model) == 0) {
          double v = MIP_INF;
          // The optimum of the relaxation bounds the problem, so it goes to the search. Only a
          // proven optimum of a model without quadratic parts is used.
          if (ZLVgetdblattr(lp.model, "ObjVal", &v) == 0) mipraisebestbd(s, v);
        }
        if (status != ZLV_ITERATION_LIMIT) lp.solved = 1;
      }
      // iters is still 0 when the LP was solved already, so such a step closes the LP phase as
      // well.
      if (iters < lp.model->env->par[P_IterationLimit].d) lp.open = 0;
      // The first step only solves. Fixing from the LP point starts with the second.
      if (lpsteps >= 1) {
        rc = heurnorellpfix(lpwork, env, s, lp.model, st, id, st->pass, lpsteps, &fixwork, &lpfrac,
                            &solcount, scratch.data(), &rng, loglevel, work);
        if (rc != 0) break;
      }
      ++lpsteps;
    }
    // Jobs.
    const double before = st->poolval[0][0];
    double oldbest = before;
    if (st->poolcount[0] > 0 && st->jobcap > 0) {
      assignjobs(st, T, &rng, work);
      rc = runjobs(st, T, work);
      if (rc == 0) rc = collect(st, T, &solcount, work);
      if (rc != 0) break;
    }
    // Phase handling.
    const int lazy = norellazyon(s);
    const int32_t forced = norellazyforce(s, nullptr, 0);
    bool skip = false;
    if (forced > 0) {
      if (st->phase == 2) {
        skip = true;
      } else if (st->poolcount[0] > 0) {
        // Recomputes the value of the best entry, since forced lazy constraints can change its
        // violation. The phase tests below rely on the new value.
        rc = norelviolation(s, st->poolx[0][0], &st->poolval[0][0]);
        if (rc != 0) break;
      }
    }
    if (!skip && st->phase == 1) {
      if (incumbent(s) == nullptr && st->poolcount[0] > 0 &&
          st->poolval[0][0] <= env->par[P_FeasibilityTol].d) {
        std::copy(st->poolx[0][0], st->poolx[0][0] + n, scratch.begin());
        rc = heurnorelp1(st->model, s, id, 1, st->pass, 0, scratch.data(), st->poolval,
                         st->poolprint, st->poolx, st->poolcount, st->poolinsert, &solcount,
                         nullptr, loglevel, work);
        if (rc != 0) break;
      }
      if (incumbent(s) != nullptr ||
          (lazy == 0 && st->poolcount[0] > 0 && st->poolval[0][0] <= EQUAL)) {
        rc = heurnorelp2(env, s, st, id, scratch.data(), &solcount, loglevel, work);
        if (rc != 0) break;
        // The pool value measured violation so far and is not comparable with what follows, so the
        // next value has to count as an improvement.
        oldbest = MIP_INF;
      }
    }
    for (int32_t q = 1; q < NOREL_POOLS && rc == 0; ++q) {
      // A better point in another pool is copied into pool 0, which the improvement tests and the
      // pass mode look at.
      if (st->poolcount[q] > 0 && st->poolval[0][0] > st->poolval[q][0] + GAIN) {
        std::copy(st->poolx[q][0], st->poolx[q][0] + n, scratch.begin());
        rc = heurnorelp1(st->model, s, id, st->phase, st->pass, 0, scratch.data(), st->poolval,
                         st->poolprint, st->poolx, st->poolcount, st->poolinsert, &solcount,
                         nullptr, loglevel, work);
      }
    }
    workcharge(work, 3.0);
    if (rc != 0) break;
    inc = incumbent(s);
    if (inc != nullptr && st->phase == 2 && mipbestsolobj(s) < st->poolval[0][0] - EQUAL) {
      std::copy(inc, inc + n, scratch.begin());
      rc = heurnorelp1(st->model, s, id, st->phase, st->pass, 0, scratch.data(), st->poolval,
                       st->poolprint, st->poolx, st->poolcount, st->poolinsert, &solcount, nullptr,
                       loglevel, work);
      if (rc != 0) break;
    }
    // Pool 0 is cut back to its best entry after more than 10 passes without a job's point
    // entering, the other pools only after more than 100.
    if (st->poolcount[0] > 0 && st->pass - st->jobinsert[0] > 10) poolshrink(env, st, 0, work);
    for (int32_t q = 1; q < NOREL_POOLS; ++q) {
      if (st->poolcount[q] > 0 && st->pass - st->jobinsert[q] > 100) poolshrink(env, st, q, work);
    }
    workcharge(work, 6.0);
    const double now = st->poolval[0][0];
    if (now < oldbest) {
      st->lastimprove = st->pass;
      // A gain above about 1% selects mode 1, a smaller one mode 2. From 100, a drop to 98.5
      // exceeds 1.01 and gives mode 1, while 99.5 gives mode 2.
      st->passmode = oldbest - now <= 0.01 * std::fabs(oldbest) + 0.01 ? 2 : 1;
    } else if (st->poolcount[0] == 0) {
      st->passmode = 1;
    } else {
      // Without an improvement mode 2 is kept for two passes after the last one, then mode 3 hands
      // out the largest number of jobs.
      st->passmode = st->lastimprove + 2 < st->pass ? 3 : 2;
    }
    if (rootmode) {
      int stopcb = 0;
      rc = rootcallback(s, &stopcb, work);
      if (rc != 0) break;
      if (stopcb != 0) {
        workcharge(work, 2.0 * st->pass);
        // The pass was completed, so it is counted before the loop is left.
        ++st->pass;
        ++passes;
        break;
      }
    }
    ++st->pass;
    ++passes;
  }
  // Exit.
  if (bestout != nullptr && mipbestsolobj(s) < entrybest) *bestout = mipbestsolobj(s);
  // The settings are restored before an own model is freed below, because they live in that
  // model's environment. A model from the caller gets its old values back.
  if (lp.changed != 0) {
    ZLVenv *le = lp.model->env;
    le->par[P_Threads].i = lp.saved[0];
    le->par[P_OutputFlag].i = lp.saved[1];
    le->par[P_ZELV_PAR_DUMP].i = lp.saved[2];
    le->par[P_IterationLimit].d = lp.savediter;
  }
  if (rootmode) {
    if (role != 1) logmsg(env, "NoRel heuristic complete\n");
    env->proceedreq = 0;
    s->main->phase = savedphase;
  }
  if (lp.own != 0) mdlfree(&lp.model);
  // The state with its pools survives for the next call only when the tree heuristic is enabled.
  if (env->par[P_NoRelTreeHeur].i == 0) heurnorelfree(env, &s->norel);
  *passesout = passes;
  return rc;
}

}  // namespace

int heurnorel(mipsearch *s, ZLVmodel *rootlp, int32_t mode, int32_t minpasses, double *bestout,
              workctr *work, double budget) {
  int32_t passes = 0;
  return norelcall(s, rootlp, mode, minpasses, bestout, work, budget, &passes);
}

int heurnorelentry(heurargs &a) {
  if (a.node == nullptr || a.node->data == nullptr) return 0;
  int32_t passes = 0;
  const int rc =
      norelcall(a.node->data->search, a.model, a.mode, a.flag, a.objout, a.work, a.budget, &passes);
  // The count is passed on even when the call failed. Without node data the entry returns 0 and
  // leaves it untouched.
  a.count = passes;
  return rc;
}

}  // namespace zelvon
