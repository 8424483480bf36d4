// The parallel probing step: row selection, candidates, context, task split and run, merge,
// application to the working model and the conflict pairs of the probes.
#include "presolve/gubprobe/gubdriver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubstrength.h"
#include "presolve/gubprobe/gubtask.h"
#include "presolve/subst/presubstcore.h"
#include "runtime/checks.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// Nearly all-binary models: at the top level without a calling search, at least 99% of the live
// columns binary, more than 1.2 live rows per live column, and fewer than 1000 rows per '=' row.
bool setpartlike(const prewmodel *w, const ZLVenv *env, const presearch *search) {
  if (env->submiplevel != 0 || search != nullptr) return false;
  int64_t cols = 0;
  int64_t bins = 0;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] < 0) continue;
    ++cols;
    if (w->coltype != nullptr && w->coltype[j] == 'B') ++bins;
  }
  int64_t rows = 0;
  int64_t eq = 0;
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    ++rows;
    if (w->sense[i] == '=') ++eq;
  }
  // Having no '=' row makes the last test rows < 0, so at least one equality row is required. With
  // 1000 live columns, 990 binaries and 1201 rows, two '=' rows pass (1201 < 2000) and one does
  // not.
  return cols > 0 && bins >= 0.99 * cols && rows > 1.2 * cols && rows < 1000 * eq;
}

// Everything one round allocates; freed on every exit path.
struct roundstate {
  ZLVenv *env;
  pregubcliques cl{};
  pregubparts parts{};
  pregubctx *ctx = nullptr;
  std::vector<pregubtask> tasks;

  explicit roundstate(ZLVenv *e) : env(e) { cl.ncliques = -1; }
  ~roundstate() {
    // Starts at 1 because the first task's context is ctx itself, which is freed once below. The
    // tasks hold pointers to their contexts but do not free them.
    for (size_t k = 1; k < tasks.size(); ++k) pregubctxfree(env, &tasks[k].ctx);
    pregubctxfree(env, &ctx);
    pregubpartsfree(env, &parts);
    pregubcliquesfree(env, &cl);
  }
};

template <class T>
T *allocn(ZLVenv *env, int64_t n) {
  // A count of zero or less still requests one element, so a null result can be read as out of
  // memory. No constructor runs, which limits T to plain types such as int32_t.
  return static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}

// The implication lists and the deferred list of one task context.
int tasklists(pregubctx *c, int32_t nitems, int64_t cap, int32_t nsos) {
  ZLVenv *env = c->allocenv;
  // The deferred list is allocated once per context and kept on later calls, while the implication
  // arrays below are replaced each time.
  if (c->deferred == nullptr) {
    c->deferred = allocn<int32_t>(env, int64_t{c->nqrows} + 2 * int64_t{c->nrowsall} + nsos);
    if (c->deferred == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (c->recimpl == 0) return 0;
  envfree(env, c->implbeg);
  envfree(env, c->impl);
  // Two lists per item plus one end mark: item 3 has its lists at positions 6 and 7, and position
  // 8 ends the second. pregubprobe reads them back with the same indexing, so both places must
  // change together.
  c->implbeg = allocn<int32_t>(env, 2 * int64_t{nitems} + 1);
  c->impl = allocn<int32_t>(env, cap);
  if (c->implbeg == nullptr || c->impl == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  c->implbeg[0] = 0;
  c->implcap = static_cast<int32_t>(cap);
  c->nimpl = 0;
  return 0;
}

// Waits for task k; a progress code while waiting goes to *status (once).
void waittask(ZLVenv *env, prewmodel *w, pregubtask *task, taskrec *handle, int *status,
              workctr *work) {
  const double interval = env->par[P_DisplayInterval].d;
  double slept = 0.0;
  for (int64_t poll = 0;; ++poll) {
    // The acquire load makes what the worker wrote before setting the flag visible here. The loop
    // has no other exit: even after a progress code the worker may still be using its context,
    // which the caller frees later.
    if (std::atomic_ref<int32_t>(task->done).load(std::memory_order_acquire) != 0) break;
    if (poll < 200000) {
      spinpause(poll >= 10000 ? 1 : 0);
      if (poll % 10000 == 9999 && *status == 0) envpollcallback(env, work);
      continue;
    }
    // After 200000 spinning polls the wait turns to sleeps of one millisecond. Elapsed time is
    // counted in nominal sleeps, so an interval of 5 seconds means about 5000 of them; with an
    // interval of zero or less only the callback is polled.
    sleepusec(1000.0);
    slept += 0.001;
    if (*status != 0) continue;
    if (interval > 0 && slept >= interval) {
      slept = 0.0;
      swsnapshot(&w->timer, work);
      *status = preprogress(env, w);
    } else {
      envpollcallback(env, work);
    }
  }
  taskwait(env, handle);
  workctrmax(work, task->ownwork.work);
}

// A link x_j = offset + slope x_a may only be substituted when both of its values lie in the
// bounds of j: a value outside by more than the tolerance rules that value of x_a out, and with
// both out the model is infeasible. Returns 3 (infcol set) or 0; fixings go into the merged
// bounds and count as bound changes.
int checklinks(prewmodel *w, pregubctx *ctx, double tol) {
  for (int32_t j = 0; j < ctx->ncols; ++j) {
    const int32_t a = ctx->linkcol[j];
    if (a < 0) continue;
    // The images of x_a = 0 and x_a = 1. With offset 2, slope 3 and x_j in [0, 4] they are 2 and
    // 5: the 5 is ruled out, so x_a is fixed at 0 and x_j at 2.
    const double v[2] = {ctx->linkoffset[j], ctx->linkoffset[j] + ctx->linkslope[j]};
    bool ok[2];
    bool possible[2] = {ctx->lb[a]<0.5, ctx->ub[a]> 0.5};
    for (int s = 0; s < 2; ++s) ok[s] = v[s] >= ctx->lb[j] - tol && v[s] <= ctx->ub[j] + tol;
    if ((!possible[0] || ok[0]) && (!possible[1] || ok[1])) continue;
    // Reaching this point means a possible value of x_a has an image outside the bounds, so at
    // most one value can still qualify and the loop below cannot choose between two.
    int keep = -1;
    for (int s = 0; s < 2; ++s) {
      if (possible[s] && ok[s]) keep = s;
    }
    if (keep < 0) {
      w->infcol = j;
      return PRE_INFEASIBLE;
    }
    // x_a takes the value keep; then x_j is fixed at its image.
    ctx->lb[a] = ctx->ub[a] = keep;
    // The image may lie outside the bounds by up to tol, so it is clamped before it becomes both
    // bounds of x_j.
    const double x = std::min(std::max(v[keep], ctx->lb[j]), ctx->ub[j]);
    ctx->lb[j] = ctx->ub[j] = x;
    // The link is dropped so that preelimcols does not also substitute the fixed column. The
    // raised change count makes pregubapply enter its bounds step, which carries both fixings to
    // the working model.
    ctx->linkcol[j] = -1;
    ctx->nchg += 2;
  }
  return 0;
}

}  // namespace

// With one task the probing runs directly on ctx. Otherwise ctx serves task 0 and is copied for
// the others, and the results are merged only after all workers have ended without an error code.
int pregubruntasks(ZLVenv *env, prewmodel *w, pregubctx *ctx, int32_t *cand, int32_t ncand, int T,
                   const int32_t *starts, double A, pregubtask *tasks) {
  workctr *work = w->work;
  const int32_t n = ctx->ncols;
  const int32_t nsos = w->nsos;
  int rc = 0;
  for (int k = 0; k < T; ++k) {
    pregubtask &t = tasks[k];
    t.wmodel = w;
    t.items = cand + starts[k];
    t.nitems = starts[k + 1] - starts[k];
  }
  tasks[0].ctx = ctx;
  tasks[0].work = work;
  if (T == 1) {
    tasks[0].items = cand;
    tasks[0].nitems = ncand;
    ctx->impllimit = 2000000000;
    // The threshold keeps the capacity within 2e9 and so within int32_t: A = 999999500 gives
    // exactly 2 * 999999500 + 1000 = 2000000000, and larger weights take the constant.
    const int64_t cap = A >= 999999501.0 ? 2000000000 : static_cast<int64_t>(2.0 * A + 1000.0);
    rc = tasklists(ctx, ncand, cap, nsos);
    if (rc != 0) return rc;
    return pregubprobetask(w, ctx, cand, ncand, work);
  }
  std::vector<taskrec *> handles(static_cast<size_t>(T), nullptr);
  ctx->impllimit = 2000000000 / T;
  double oldscale = 1.0;
  // The rate is scaled by T to the power 0.33, about 1.99 for eight tasks. Every return after this
  // point must first restore oldscale, or the caller's later work would be charged at the wrong
  // rate.
  workscalerate(work, &oldscale, std::pow(static_cast<double>(T), 0.33));
  const int64_t cap = static_cast<int64_t>(2.0 * A / T + 1000.0);
  rc = tasklists(ctx, tasks[0].nitems, std::min<int64_t>(cap, 2000000000 / T), nsos);
  for (int k = 1; k < T && rc == 0; ++k) {
    pregubtask &t = tasks[k];
    workctrcopy(&t.ownwork, work);
    t.work = &t.ownwork;
    rc = pregubctxcopy(env, ctx, k, &t.ctx);
    if (rc == 0) rc = tasklists(t.ctx, t.nitems, cap, nsos);
  }
  // Lists and contexts are all prepared before the first worker starts, so a failure here can
  // return at once, with no thread still using the contexts the caller will free.
  if (rc != 0) {
    worksetscale(work, oldscale);
    return rc;
  }
  for (int k = 1; k < T; ++k) {
    handles[k] = taskrun(env, pregubtaskrun, &tasks[k]);
    // A task that could not be started is recorded as failed instead of returning, since workers
    // started earlier still have to be waited for. Its code is picked up in the result loop below.
    if (handles[k] == nullptr) {
      tasks[k].result = ZLV_ERROR_OUT_OF_MEMORY;
      tasks[k].done = 1;
    }
  }
  tasks[0].result = pregubprobetask(w, ctx, tasks[0].items, tasks[0].nitems, work);
  tasks[0].done = 1;
  int waitstatus = 0;
  for (int k = 1; k < T; ++k) {
    if (handles[k] != nullptr) waittask(env, w, &tasks[k], handles[k], &waitstatus, work);
  }
  worksetscale(work, oldscale);
  // The failing task with the lowest index decides the code, whichever finished first, and a
  // task's code takes precedence over one from the waiting loop. Both returns leave ctx unmerged.
  for (int k = 0; k < T; ++k) {
    if (tasks[k].result != 0) return tasks[k].result;
  }
  if (waitstatus != 0) return waitstatus;
  // Merge the tasks into the first context, in task order.
  for (int k = 1; k < T; ++k) {
    const pregubctx *c = tasks[k].ctx;
    ctx->nchg += c->nchg;
    ctx->nbinchg += c->nbinchg;
    ctx->nroweq += c->nroweq;
    ctx->nlinked += c->nlinked;
    for (int32_t j = 0; j < n; ++j) {
      // Each task's bounds hold for the whole model, so the merge intersects them. If one task
      // raises a lower bound to 1 and another lowers the upper bound to 0, the domain becomes
      // empty, which pregubapply reports as infeasible.
      ctx->lb[j] = std::max(ctx->lb[j], c->lb[j]);
      ctx->ub[j] = std::min(ctx->ub[j], c->ub[j]);
    }
    for (int32_t r = 0; r < ctx->nlin; ++r) {
      if (c->sense[r] == '=') ctx->sense[r] = '=';
    }
  }
  if (ctx->nlinked >= 1) {
    for (int32_t j = 0; j < n; ++j) {
      // The first task in order that linked the column wins, and task 0's own link is kept.
      // Column, slope and offset are taken together, because values from different tasks would
      // describe no valid relation.
      for (int k = 1; k < T && ctx->linkcol[j] < 0; ++k) {
        const pregubctx *c = tasks[k].ctx;
        if (c->linkcol[j] < 0) continue;
        ctx->linkcol[j] = c->linkcol[j];
        ctx->linkslope[j] = c->linkslope[j];
        ctx->linkoffset[j] = c->linkoffset[j];
      }
    }
  }
  return 0;
}

// The order matters: links are checked and substituted first, because the check can fix columns in
// the merged bounds; then come the bounds, the row senses, and last the strengthening, which works
// on the updated model.
int pregubapply(ZLVenv *env, presearch *search, prewmodel *w, pregubctx *ctx, const int32_t *rowmap,
                const int32_t *selrows, int ntasks, pregubtask *tasks, pregubcliques *cl, double S,
                int level, int strengthen, int redundlp) {
  const parslot *par = env->par;
  const double feastol = par[P_FeasibilityTol].d;
  const double intfeastol = par[P_IntFeasTol].d;
  workctr *work = w->work;
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const int T = ntasks;
  int rc = 0;
  // pregubruntasks does not merge the redundancy counts, so they are summed here over the
  // contexts.
  int64_t nredund = 0;
  for (int k = 0; k < std::max(T, 1); ++k) {
    const pregubctx *c = k == 0 || tasks == nullptr ? ctx : tasks[k].ctx;
    nredund += c->nredund;
  }
  // A column both of whose probes failed has an empty domain.
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] >= 0 && ctx->lb[j] > ctx->ub[j] + 1e-6) {
      w->infcol = j;
      return PRE_INFEASIBLE;
    }
  }
  if (ctx->nlinked >= 1) {
    for (int32_t j = 0; j < n; ++j) {
      // A column that is already fixed needs no substitution; its value reaches the working model
      // through the bounds step.
      if (ctx->linkcol[j] >= 0 && ctx->ub[j] - ctx->lb[j] < 1e-10) ctx->linkcol[j] = -1;
    }
    workcharge(work, 2.0 * n);
    rc = checklinks(w, ctx, feastol);
    if (rc != 0) return rc;
    int32_t nlink = 0;
    for (int32_t j = 0; j < n; ++j) nlink += ctx->linkcol[j] >= 0 ? 1 : 0;
    if (nlink > 0) {
      int32_t done = 0;
      rc =
          preelimcols(w, env, -1, nullptr, ctx->linkcol, ctx->linkslope, ctx->linkoffset, 1, &done);
      if (rc != 0) return rc;
    }
  }
  if (ctx->nchg >= 1) {
    for (int32_t j = 0; j < n; ++j) {
      if (w->colcnt[j] < 0) continue;
      workcharge(work, 5.0);
      const bool integral = w->coltype != nullptr && w->coltype[j] != 'C';
      if (ctx->lb[j] > w->lb[j] + 1e-6) {
        // Rounding inward with a tolerance: a lower bound of 0.3 becomes 1, while 1 plus a
        // rounding error below intfeastol stays 1 instead of jumping to 2.
        w->lb[j] = integral ? std::ceil(ctx->lb[j] - intfeastol) : ctx->lb[j];
        premarkcol(w->chgq, j);
        ++w->nbndtight;
      }
      if (ctx->ub[j] < w->ub[j] - 1e-6) {
        w->ub[j] = integral ? std::floor(ctx->ub[j] + intfeastol) : ctx->ub[j];
        premarkcol(w->chgq, j);
        ++w->nbndtight;
      }
      // Rounding can empty a domain that was not empty before: an integer column with merged
      // bounds [0.3, 0.7] gets [1, 0]. The test therefore has to follow both updates.
      if (w->lb[j] > w->ub[j] + 1e-6) {
        w->infcol = j;
        return PRE_INFEASIBLE;
      }
      if (w->lb[j] > w->ub[j] - 1e-10) {
        rc = prefixcolnarrow(env, w, j, feastol);
        if (rc != 0) return rc;
      }
    }
    prerowact(w, env, 0, nullptr);
  }
  if (ctx->nroweq >= 1) {
    for (int32_t i = 0; i < m; ++i) {
      const int32_t r = rowmap[i];
      if (r < 0 || w->rowcnt[i] < 0 || w->sense[i] != '<' || ctx->sense[r] != '=') continue;
      w->sense[i] = '=';
      premarkrow(w->chgq, i);
      ++w->nineqtoeq;
    }
  }
  if (nredund >= 1) {
    int64_t limit = 0;
    if (strengthen != 0) {
      // The limit keeps S plus the added entries within 2e9. With S = 5e8, level 3 allows 1.5e9
      // new entries and lower levels 5e8, at most doubling the matrix; with strengthen at 0 the
      // limit stays 0.
      const int64_t s = static_cast<int64_t>(S);
      limit = level >= 3 ? 2000000000 - s : std::min<int64_t>(s, 2000000000 - s);
    }
    rc = pregubcoefstrengthen(env, search, w, ctx, selrows, T, tasks, cl, limit, redundlp, work);
    if (rc == 0) rc = preprogress(env, w);
    if (rc != 0) return rc;
  }
  return 0;
}

int pregubtaskcount(int32_t ncand, double entries, double budget, int threads,
                    const double *weights, int32_t *starts) {
  // The single-chunk answer is written first, so the early returns below leave valid starts.
  starts[0] = 0;
  starts[1] = ncand;
  if (ncand < 50 || ncand * entries < 1e9 || budget < 2e9) return 1;
  const int tmax = std::min(threads, 12);
  if (tmax < 2) return 1;
  return pregubsplit(ncand, weights, tmax, starts);
}

// Tries the largest task count first and drops by one whenever a chunk gets fewer than 10
// candidates. For 30 candidates of weight 1 and tmax 4, the first cut at 7.5 takes only 7, so four
// fails; three gives chunks of 10 and is returned.
int pregubsplit(int32_t ncand, const double *weights, int tmax, int32_t *starts) {
  double total = 0.0;
  for (int32_t k = 0; k < ncand; ++k) total += weights[k];
  for (int t = tmax; t >= 2; --t) {
    int32_t pos = 0;
    double run = 0.0;
    bool ok = true;
    for (int k = 0; k < t && ok; ++k) {
      starts[k] = pos;
      // Cuts are measured from the start of the list, not from the previous chunk, so weight left
      // over by one chunk moves to the next. The small addend absorbs rounding in the running sum.
      const double cut = (k + 1) * total / t + 1e-10;
      while (pos < ncand && run + weights[pos] <= cut) run += weights[pos++];
      // The last chunk takes whatever remains, so rounding cannot drop a candidate.
      if (k == t - 1) pos = ncand;
      if (pos - starts[k] < 10) ok = false;
    }
    if (ok) {
      starts[t] = ncand;
      return t;
    }
  }
  // Failed attempts have overwritten starts, so the single chunk must be written again.
  starts[0] = 0;
  starts[1] = ncand;
  return 1;
}

// Runs at most two rounds, each rebuilding its rows, candidates and context from the working model
// as the previous round left it. Round data is local to the loop body, so the early returns free
// it too.
int pregubprobe(ZLVmodel *model, presearch *search, prewmodel *w, ZLVenv *env, stopwatch *watch,
                int level, int late, int redund, int strengthen, int redundlp) {
  const parslot *par = env->par;
  const double feastol = par[P_FeasibilityTol].d;
  const double inf = par[P_ZELV_PAR_INFBOUND].d;
  workctr *work = w->work;
  const bool spl = setpartlike(w, env, search);
  int status = 0;
  for (int rnd = 0; rnd < 2; ++rnd) {
    int rc = preprogress(env, w);
    // The tasks only read the conflict store, so pending pairs have to be merged into it before
    // probing starts.
    if (rc == 0 && w->conflicts != nullptr) {
      rc = preconflmerge(env, w, w->conflicts, nullptr, work);
    }
    if (rc != 0) return rc;
    bool again = false;
    roundstate rd(env);
    const int32_t n = w->ncols;
    const int32_t m = w->nrows;
    auto endround = [&]() { return preprogress(env, w); };
    if (4.0 * (static_cast<double>(n) + m) > 2e9) return endround();
    // Rows taken into the context.
    const bool selective =
        level < 2 || (level == 2 && late == 0 && spl && m > 3.0 * n && w->nnz > 20.0 * n);
    prebuf<int32_t> rowmap(env, m);
    prebuf<int32_t> selrows(env, m);
    prebuf<int32_t> rowcount(env, n, true);
    if (!rowmap.ok() || !selrows.ok() || !rowcount.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    int32_t nsel = 0;
    for (int32_t i = 0; i < m; ++i) {
      rowmap[i] = -1;
      if (w->rowcnt[i] < 1) continue;
      bool take = true;
      if (selective) {
        workcharge(work, 7.0);
        take = w->sense[i] == '=' || w->rowmininf[i] == 1 || w->rowmininf[i] == 2;
        // rowminact is measured relative to the right-hand side, so its negative is the slack. A
        // row is kept when its largest coefficient exceeds a fifth of that: coefficient 3 keeps a
        // row of slack 14 (15 > 14) but not of slack 15.
        if (!take && w->rowmininf[i] == 0) {
          double big = 0.0;
          for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
            if (e->col >= 0) big = std::max(big, std::fabs(e->coef));
          }
          workcharge(work, 3.0 * w->rowcnt[i]);
          take = 5.0 * big > -w->rowminact[i];
        }
      }
      if (!take) continue;
      rowmap[i] = nsel;
      selrows[nsel++] = i;
    }
    if (selective) {
      // Under selection a column's count covers the chosen rows only. A column in none of them has
      // count 0 and is neither fixed nor probed below.
      for (int32_t k = 0; k < nsel; ++k) {
        for (const prenode *e = w->rowhead[selrows[k]]; e != nullptr; e = e->nextinrow) {
          if (e->col >= 0) ++rowcount[e->col];
        }
        workcharge(work, 4.0 * w->rowcnt[selrows[k]]);
      }
    } else {
      for (int32_t j = 0; j < n; ++j) rowcount[j] = prelen(w->colcnt[j]);
      workcharge(work, 2.0 * m + 2.0 * n);
    }
    // Fix columns of negligible range; the binary candidates.
    std::vector<int32_t> cand;
    double S = 0.0;
    double A = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      if (rowcount[j] < 1 || w->colcnt[j] < 0) continue;
      workcharge(work, 4.0);
      if (w->ub[j] - w->lb[j] < 1e-10) {
        // Bounds crossed by no more than feastol count as a fixed column, set at its lower bound;
        // a wider gap proves infeasibility.
        if (w->lb[j] > w->ub[j] + feastol) {
          w->infcol = j;
          return PRE_INFEASIBLE;
        }
        rc = prefixcol(env, w, j, 1, w->lb[j], inf);
        if (rc != 0) return rc;
        continue;
      }
      S += rowcount[j];
      if (w->coltype != nullptr && w->coltype[j] == 'B') {
        cand.push_back(j);
        A += rowcount[j];
      }
    }
    rc = preprogress(env, w);
    if (rc != 0) return rc;
    // S above 1e9 ends the step. As A is part of S, this also bounds the implication capacity
    // computed from A in pregubruntasks.
    if (cand.empty() || 2.0 * S > 2e9) return endround();
    // GUB parts.
    const int gp = par[P_ZELV_PAR_PREGUBPROBE].i;
    const bool useparts = gp == 1 || (gp == -1 && (level > 2 || spl));
    const pregubparts *parts = nullptr;
    if (useparts) {
      rc = pregubpartsbuild(env, w, rowmap.get(), &rd.cl, &rd.parts, work);
      if (rc != 0) return rc;
      if (rd.cl.ncliques > 0) parts = &rd.parts;
    }
    if (pregubentryest(S, parts) > 2e9) return endround();
    const int32_t np = parts != nullptr ? parts->nparts : 0;
    const int32_t ncolsctx = n + np;
    // GUB rows: '<' rows in which any single member at its other bound takes the whole slack.
    if (rnd == 0 && m > 0) {
      for (int32_t k = 0; k < nsel; ++k) {
        const int32_t i = selrows[k];
        if (w->sense[i] != '<' || w->rowcnt[i] < 2 || w->rowcnt[i] > 100) continue;
        if (w->rowmininf[i] != 0) continue;
        bool gub = true;
        for (const prenode *e = w->rowhead[i]; e != nullptr && gub; e = e->nextinrow) {
          if (e->col < 0) continue;
          if (w->coltype == nullptr || w->coltype[e->col] == 'C') gub = false;
          // For x1 + x2 + x3 <= 1 over binaries the relative minimum is -1, and one member brings
          // it to 0, so the row qualifies. With right-hand side 2 it only reaches -1, and the row
          // is left out.
          if (w->rowminact[i] + std::fabs(e->coef) < -1e-10) gub = false;
        }
        // Row candidates are numbered after all context columns: with 100 columns, 5 parts and
        // selected row 3 the entry is 108. The weight loop below subtracts ncolsctx to get the row
        // back.
        if (gub) cand.push_back(ncolsctx + k);
      }
    }
    // The context and the task budget.
    double budget = 1000.0 * (static_cast<double>(n) + m) + 1e7;
    // This factor combines with at most one of those below. For n + m = 10000 the base is 2e7; a
    // nearly all-binary model gets 2e8, and at level 4 that becomes 2e11.
    if (spl) budget *= 10.0;
    const int presolve = par[P_Presolve].i;
    if (level > 3 || (presolve == 2 && level == 3)) {
      budget *= 1000.0;
    } else if (presolve == 2 || late != 0 || level == 3) {
      budget *= 10.0;
    }
    const int recredund = env->submiplevel == 0 && redund != 0 && redundlp != 0 ? 1 : 0;
    rc = pregubctxbuild(env, model, w, nsel, selrows.get(), parts, S, level, late, recredund,
                        budget, &rd.ctx, work);
    if (rc != 0) return rc;
    pregubctx *ctx = rd.ctx;
    if (ctx == nullptr) return endround();
    const int32_t ncand = static_cast<int32_t>(cand.size());
    // Task split by weight over all candidates.
    std::vector<double> weight(static_cast<size_t>(ncand));
    for (int32_t k = 0; k < ncand; ++k) {
      const int32_t c = cand[k];
      if (c < ncolsctx) {
        weight[k] = rowcount[c];
      } else {
        const int32_t r = c - ncolsctx;
        weight[k] = ctx->rowbeg[r + 1] - ctx->rowbeg[r];
      }
    }
    std::vector<int32_t> starts(14, 0);
    const int T = pregubtaskcount(ncand, ctx->rowbeg[ctx->nrowsall], ctx->budget, threadcount(env),
                                  weight.data(), starts.data());
    rc = preprogress(env, w);
    if (rc == 0) rc = prechecklimits(env, w, nullptr);
    if (rc != 0) return rc;
    if (w->prelimit < 0 || (watch != nullptr && swlimitreached(watch, &work->work))) {
      return endround();
    }
    // The budget is cut to the work left on the watch. This has to precede pregubruntasks, which
    // makes the other tasks' contexts from ctx; the task count was already chosen from the uncut
    // budget.
    if (watch != nullptr && swhaslimit(watch) && swlimit(watch) > 0) {
      ctx->budget = std::min(ctx->budget, swlimit(watch) - swwork(watch, &work->work));
    }
    // Run the tasks, merged into the first context.
    rd.tasks.assign(static_cast<size_t>(T), pregubtask{});
    rc = pregubruntasks(env, w, ctx, cand.data(), ncand, T, starts.data(), A, rd.tasks.data());
    if (rc != 0) return rc;
    const bool stopped =
        ctx->stopped != 0 || (watch != nullptr && swlimitreached(watch, &work->work));
    // Apply the merged results.
    rc = preprogress(env, w);
    if (rc != 0) return rc;
    rc = pregubapply(env, search, w, ctx, rowmap.get(), selrows.get(), T,
                     T > 1 ? rd.tasks.data() : nullptr, &rd.cl, S, level, strengthen, redundlp);
    if (rc != 0) return rc;
    // Conflict pairs from the implication lists.
    preconflicts *store = w->conflicts;
    if (store != nullptr && ctx->recimpl != 0 && preconflfull(env, w, store, nullptr) == 0) {
      int64_t recorded = 0;
      for (int k = 0; k < T; ++k) {
        // Implication lists are not merged: each stays in its task's context and is indexed by
        // that task's own items, so the two must be taken from the same k.
        const pregubctx *c = k == 0 ? ctx : rd.tasks[k].ctx;
        const int32_t *items = rd.tasks[k].items;
        if (c->implbeg == nullptr) continue;
        bool full = false;
        for (int32_t i = 0; i < c->nitemsdone && !full; ++i) {
          const int32_t j = items[i];
          // Row candidates are skipped first, since their numbers would index past the column
          // arrays. Columns that pregubapply has just removed or fixed carry no useful pair any
          // more.
          if (j >= n || w->colcnt[j] < 0 || w->lb[j] > 0.5 || w->ub[j] < 0.5) continue;
          for (int s = 0; s < 2 && !full; ++s) {
            // A literal is a column index or its bitwise complement, so the sign tells the
            // polarity even for column 0, whose complement is -1.
            const int32_t side = s == 0 ? ~j : j;
            for (int32_t p = c->implbeg[2 * i + s]; p < c->implbeg[2 * i + s + 1]; ++p) {
              const int32_t lit = c->impl[p];
              const int32_t col = lit >= 0 ? lit : ~lit;
              workcharge(work, 3.0);
              if (w->colcnt[col] < 0 || !(w->lb[col] < 0.5 && w->ub[col] > 0.5)) continue;
              int isfull = 0;
              rc = preconfladd(env, w, store, side, lit, &isfull, work);
              if (rc != 0) return rc;
              if (isfull != 0) {
                full = true;
                break;
              }
              ++recorded;
            }
          }
        }
      }
      int64_t added = 0;
      rc = preconflmerge(env, w, store, &added, work);
      if (rc != 0) return rc;
      // A second round runs only if merging yielded clearly more pairs than were recorded here.
      // With 100 candidates and 40 recorded, 66 added repeat the round (26 > 25) and 65 do not.
      again = rnd == 0 && !stopped && added - recorded > ncand / 4;
    }
    status = endround();
    if (status != 0 || !again) break;
  }
  return status;
}

}  // namespace zelvon
