// The ordering driver: one quick ordering (one dissection pass, then minimum degree), then, when
// it pays, rounds of randomized nested-dissection orderings on parallel tasks, the cheapest
// result kept; one task may price the dense-separator alternative instead.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ordering/ordering.h"
#include "env/envlife/subenv.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// ND repeats dissection until nothing splits. QUICK and DENSESEP make one pass, and DENSESEP works
// on the bipartite graph in place of the shared one.
constexpr int32_t MODE_ND = 1;
constexpr int32_t MODE_DENSESEP = 2;
constexpr int32_t MODE_QUICK = 3;
constexpr int32_t MAXROUNDS = 5;
constexpr uint64_t SEEDSTEP = 20041221;

// A view of an adjacency structure that owns nothing: the neighbours of v are adj[starts[v]] up to
// adj[starts[v + 1] - 1]. Copies are cheap, and ordrun changes its own copy when it swaps the
// graph.
struct ordgraph {
  int32_t n = 0;
  const int64_t *starts = nullptr;
  const int32_t *adj = nullptr;
  int32_t nsys = 0;  // vertices from here on are dense items
};

// Input and output of one ordering run. status tells whether a limit stopped the run and result
// holds an error code; the two are independent. Each task has its own counter and seed, so
// parallel runs share no changing state through them.
struct ordtask {
  ZLVmodel *model;
  barwork *work;
  barfactor *factor;
  uint64_t seed;
  // Holds the vertex classes during dissection and the ordering after ordmindegree.
  int32_t *perm;
  int32_t n;
  int64_t nnz;
  double ops;
  int32_t status;
  workctr counter;
  int32_t taskidx;
  int32_t round;
  int32_t mode;
  double cutoff;
  stopwatch *sw;
  // 1e100 turns the elapsed-time messages off.
  double lastreport;
  int32_t result;
  const ordgraph *graph;
};

// The bipartite column-row graph of the model (the dense-separator estimate).
struct bipartite {
  std::vector<int64_t, envallocator<int64_t>> starts;
  std::vector<int32_t, envallocator<int32_t>> adj;
  explicit bipartite(ZLVenv *env)
      : starts(envallocator<int64_t>(env)), adj(envallocator<int32_t>(env)) {}
};

// Columns become vertices 0 to n - 1 and row i becomes vertex n + i. Each matrix entry appears
// twice, once from each side, hence the length 2 * nnz. With 3 columns and 2 rows, an entry in row
// 1 of column 0 links vertices 0 and 4.
void buildbipartite(const barwork *w, bipartite &b) {
  const int32_t m = w->nsys, n = w->ncols;
  b.starts.assign(int64_t{n} + m + 1, 0);
  b.adj.assign(std::max<int64_t>(2 * w->acolbeg[n], 1), 0);
  int64_t at = 0;
  for (int32_t c = 0; c < n; ++c) {
    b.starts[c] = at;
    for (int64_t q = w->acolbeg[c]; q < w->acolbeg[c + 1]; ++q) b.adj[at++] = n + w->arowind[q];
  }
  for (int32_t i = 0; i < m; ++i) {
    b.starts[n + i] = at;
    for (int64_t p = w->arowbeg[i]; p < w->arowbeg[i + 1]; ++p) b.adj[at++] = w->acolind[p];
  }
  b.starts[int64_t{n} + m] = at;
}

// One pass of dissection over the class -1 components; returns the number of components split.
int dissect(ZLVenv *env, const ordgraph &g, int32_t *cls, int32_t round, uint64_t *seed, ordtask *t,
            int *split) {
  *split = 0;
  const int32_t n = g.n;
  // Components up to this size are left whole for minimum degree: 600 for n = 20000, 1000 for n =
  // 100000.
  const int32_t limit = std::max(600, n / 100);
  std::vector<int32_t, envallocator<int32_t>> comp(n, -1, envallocator<int32_t>(env));
  std::vector<int32_t, envallocator<int32_t>> stack{envallocator<int32_t>(env)};
  std::vector<int32_t, envallocator<int32_t>> members{envallocator<int32_t>(env)};
  // Global vertex to index within the current component. It needs no reset between components,
  // because an ordinary neighbour of a member lies in the same component.
  std::vector<int32_t, envallocator<int32_t>> local(n, -1, envallocator<int32_t>(env));
  std::vector<int64_t, envallocator<int64_t>> lstarts{envallocator<int64_t>(env)};
  std::vector<int32_t, envallocator<int32_t>> ladj{envallocator<int32_t>(env)};
  std::vector<int32_t, envallocator<int32_t>> part{envallocator<int32_t>(env)};
  int32_t ncomp = 0;
  for (int32_t root = 0; root < n; ++root) {
    // The pieces left by a split keep their comp mark, so this pass does not split them again;
    // that takes another call.
    if (cls[root] != ORD_ORDINARY || comp[root] >= 0) continue;
    members.clear();
    stack.clear();
    stack.push_back(root);
    // Marked when pushed, not when popped, so no vertex enters the stack twice.
    comp[root] = ncomp;
    while (!stack.empty()) {
      const int32_t v = stack.back();
      stack.pop_back();
      members.push_back(v);
      for (int64_t p = g.starts[v]; p < g.starts[v + 1]; ++p) {
        const int32_t u = g.adj[p];
        if (cls[u] == ORD_ORDINARY && comp[u] < 0) {
          comp[u] = ncomp;
          stack.push_back(u);
        }
      }
    }
    ++ncomp;
    const int32_t size = static_cast<int32_t>(members.size());
    if (size <= limit) continue;
    std::sort(members.begin(), members.end());
    for (int32_t k = 0; k < size; ++k) local[members[k]] = k;
    lstarts.assign(int64_t{size} + 1, 0);
    ladj.clear();
    for (int32_t k = 0; k < size; ++k) {
      const int32_t v = members[k];
      lstarts[k] = static_cast<int64_t>(ladj.size());
      for (int64_t p = g.starts[v]; p < g.starts[v + 1]; ++p) {
        const int32_t u = g.adj[p];
        if (cls[u] == ORD_ORDINARY) ladj.push_back(local[u]);
      }
    }
    lstarts[size] = static_cast<int64_t>(ladj.size());
    part.assign(size, 0);
    const int rc =
        ordpartition(env, size, lstarts.data(), ladj.data(), part.data(), round, seed, &t->counter);
    if (rc != 0) return rc;
    int32_t moved = 0;
    for (int32_t k = 0; k < size; ++k) {
      // Vertices labelled 2 leave the ordinary class, so the next pass sees the component without
      // them.
      if (part[k] == 2) {
        cls[members[k]] = ORD_SECOND;
        ++moved;
      }
    }
    // Only a partition that moved a vertex counts. The repeat loop in ordrun relies on this: each
    // counted split shrinks the ordinary class, so the loop must end.
    if (moved > 0) ++*split;
    if (t->taskidx == 0 && t->model != nullptr) {
      ordprogress(env, t->sw, &t->lastreport, &t->counter);
    }
    if (t->model != nullptr) {
      // Reaching a limit is not an error: status records it, the return code stays 0, and ordrun
      // checks status after each pass.
      const int s = limitcheck(env, &t->counter);
      if (s != 0) {
        t->status = s;
        return 0;
      }
    }
  }
  return 0;
}

// Classifies the vertices, dissects, orders by minimum degree and then prices the result. A return
// of 0 does not mean that an ordering exists; status must still be ZLV_LOADED and ops not
// negative.
int ordrun(ordtask *t) {
  ZLVenv *env = t->model != nullptr ? t->model->env : nullptr;
  ordgraph g = *t->graph;
  bipartite bip(env);
  try {
    if (t->mode == MODE_DENSESEP) {
      buildbipartite(t->work, bip);
      g.n = t->work->nsys + t->work->ncols;
      g.starts = bip.starts.data();
      g.adj = bip.adj.data();
      // The bipartite graph has no dense items, so no vertex falls into the third class.
      g.nsys = g.n;
    }
    const int32_t n = g.n;
    if (n <= 0) return 0;
    const int64_t nnz = g.starts[n];
    const double avg = std::floor(50.0 * static_cast<double>(nnz) / n);
    // Degree above which a vertex starts outside the ordinary class: 50 times the average, at most
    // 10 sqrt(n), at least 100. For n = 10000, an average of 4 gives 200, and an average of 40
    // gives min(2000, 1000) = 1000.
    const int32_t thresh = static_cast<int32_t>(
        std::max(100.0, std::min(avg, 10.0 * std::sqrt(static_cast<double>(n)))));
    int32_t *cls = t->perm;
    for (int32_t v = 0; v < n; ++v) {
      if (v >= g.nsys) {
        cls[v] = ORD_THIRD;
      } else {
        cls[v] = g.starts[v + 1] - g.starts[v] > thresh ? ORD_SECOND : ORD_ORDINARY;
      }
    }
    for (;;) {
      int split = 0;
      const int rc = dissect(env, g, cls, t->round, &t->seed, t, &split);
      if (rc != 0) return rc;
      if (t->status != ZLV_LOADED) return 0;
      // Separators found in one pass leave smaller components for the next, so ND goes on until a
      // pass splits nothing.
      if (t->mode != MODE_ND || split == 0) break;
    }
    int rc = ordmindegree(t->cutoff, env, t->model, n, g.starts, g.adj, t->perm, &t->nnz, &t->ops,
                          t->model != nullptr ? &t->status : nullptr, &t->seed, t->taskidx, t->sw,
                          &t->lastreport, &t->counter);
    if (rc != 0) return rc;
    if (t->status == ZLV_LOADED && t->ops >= 0) {
      // Replaces the counts from ordmindegree with those computed from the finished permutation,
      // so that ordcompute compares all candidates on the same basis.
      rc = ordcolcounts(env, n, g.starts, g.adj, t->perm, &t->nnz, &t->ops);
    }
    return rc;
  } catch (const std::bad_alloc &) {
    // Turned into a code because ordtaskrun, which may run as a parallel task, reports failure
    // only through t->result.
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

// Allocates the permutation inside the task, sized for the graph its mode uses; ordcompute frees
// it after the round.
void ordtaskrun(void *arg) {
  auto *t = static_cast<ordtask *>(arg);
  ZLVenv *env = t->model != nullptr ? t->model->env : nullptr;
  const int32_t n = t->mode == MODE_DENSESEP ? t->work->nsys + t->work->ncols : t->n;
  t->perm = baralloc<int32_t>(env, std::max(n, 1));
  if (t->perm == nullptr) {
    t->result = ZLV_ERROR_OUT_OF_MEMORY;
    return;
  }
  t->result = ordrun(t);
}

}  // namespace

void ordprogress(ZLVenv *env, stopwatch *sw, double *lastreport, workctr *counter) {
  if (env == nullptr) return;
  if (sw != nullptr && lastreport != nullptr && *lastreport < 1e100) {
    const double t = swsnapshot(sw, nullptr);
    const double f = 1.0 / std::max(1, env->par[P_DisplayInterval].i);
    if (std::floor(t * f) > std::floor(*lastreport * f)) {
      *lastreport = t;
      logmsg(env, "Elapsed ordering time = %.0fs\n", t);
    }
  }
  envpollcallback(env, counter);
}

// Leaves the best permutation in factor->perm, with its nnz and ops in factor. A limit shows up in
// model->status while the return code stays 0, so callers need both.
int ordcompute(ZLVmodel *model, barwork *work, barfactor *factor, int memcheck, int64_t *nnzout,
               double *opsout, stopwatch *sw, workctr *counter) {
  ZLVenv *env = model->env;
  workctr local{};
  if (counter == nullptr) {
    workctrinit(&local, 0);
    counter = &local;
  }
  if (sw != nullptr) {
    swresume(sw, &counter->work);
    swsetactive(sw);
  }
  // Work at entry; differences from it measure what ordering alone has cost.
  const double w0 = counter->work;
  ordgraph g;
  if (work != nullptr && work->patstart != nullptr) {
    g.n = work->patdim;
    g.starts = work->patstart;
    g.adj = work->patadj;
    g.nsys = work->nsys;
  } else {
    g.n = factor->dim;
    g.starts = factor->mcolstart;
    g.adj = factor->mrowidx;
    g.nsys = g.n;
  }
  const int32_t N = g.n;
  const int64_t gnnz = N > 0 ? g.starts[N] : 0;
  std::vector<ordtask, envallocator<ordtask>> tasks{envallocator<ordtask>(env)};
  int rc = 0;
  // Common exit: frees the task permutations, stops the stopwatch and copies the counts out. A
  // limit does not overwrite a status already set, and on an error the permutation is released as
  // well.
  auto finish = [&]() {
    for (ordtask &t : tasks) barfree(env, t.perm);
    if (sw != nullptr) {
      swclearactive(sw);
      swstop(sw, counter);
      const double seconds = swsnapshot(sw, nullptr);
      logmsg(env, "Ordering time: %.2fs\n", seconds);
    }
    const int s = limitcheck(env, counter);
    if (s != 0 && model->status == ZLV_LOADED) model->status = s;
    if (rc != 0) barfree(env, factor->perm);
    *nnzout = factor->nnz;
    *opsout = factor->ops;
    return rc;
  };
  barfree(env, factor->perm);
  factor->nnz = 0;
  factor->ops = 0;
  if (N <= 0) return finish();
  factor->perm = baralloc<int32_t>(env, N);
  if (factor->perm == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
    return finish();
  }
  try {
    // The quick ordering.
    ordtask quick{};
    quick.model = model;
    quick.work = work;
    quick.factor = factor;
    // The quick run draws from the model's random state and writes it back, so it advances from
    // one call to the next. The rounds below use seeds derived from the Seed parameter.
    quick.seed = model->randstate;
    // Writes straight into the result, so a valid ordering exists before any round starts.
    quick.perm = factor->perm;
    quick.n = N;
    quick.status = ZLV_LOADED;
    workctrcopy(&quick.counter, counter);
    quick.taskidx = 0;
    quick.round = -1;
    quick.mode = MODE_QUICK;
    quick.cutoff = 1e100;
    quick.sw = sw;
    quick.lastreport = 0;
    quick.graph = &g;
    rc = ordrun(&quick);
    model->randstate = quick.seed;
    workctrcopy(counter, &quick.counter);
    if (rc != 0) return finish();
    if (quick.status != ZLV_LOADED) {
      // factor->nnz and factor->ops are still 0 here, because they are set only after this test.
      model->status = quick.status;
      return finish();
    }
    factor->nnz = quick.nnz;
    factor->ops = quick.ops;
    // Task count from the fill: 3e6 factor entries over 1e6 graph entries give 6, then nthreads
    // and the parameter cap limit it. Graphs under 1000 vertices get one task.
    int64_t t = gnnz > 0 ? 2 * factor->nnz / gnnz : 2000000000;
    t = std::min<int64_t>(t, factor->nthreads);
    if (t < 2) t = 1;
    const int32_t cap = env->par[P_ZELV_PAR_BARMAXORDERTHREADS].i;
    if (cap > 0) t = std::min<int64_t>(t, cap);
    if (N < 1000) t = 1;
    const int32_t T = static_cast<int32_t>(t);
    // Ordering effort over all T tasks relative to one factorization. With work 1e6, T = 4 and ops
    // 1e9 it is 0.004, so more ordering is cheap by comparison.
    const double rho = factor->ops > 0 ? (counter->work - w0) * T / factor->ops : 0.0;
    const int32_t order = env->par[P_BarOrder].i;
    bool improve = order == 1;
    if (order == -1) {
      improve = rho < 0.1 || (N > 1000 && factor->ops >= 500.0 * static_cast<double>(gnnz) &&
                              factor->nnz >= gnnz && rho <= 2.0);
    }
    // Stands for no estimate: the later test against 10 * bestsep then fails.
    double bestsep = 1e100;
    const mdldata *d = model->data;
    const int32_t seedpar = env->par[P_Seed].i;
    tasks.assign(T, ordtask{});
    for (int32_t r = 0; improve && r < MAXROUNDS; ++r) {
      for (int32_t k = 0; k < T; ++k) {
        ordtask &tk = tasks[k];
        barfree(env, tk.perm);
        tk = ordtask{};
        tk.model = model;
        tk.work = work;
        tk.factor = factor;
        // Each round and task pair gets its own seed: with T = 4, task 2 of round 1 uses index 6.
        // The seed depends on position, not on which task finishes first.
        tk.seed = static_cast<uint64_t>(static_cast<int64_t>(seedpar)) +
                  (static_cast<uint64_t>(r) * static_cast<uint64_t>(T) + static_cast<uint64_t>(k)) *
                      SEEDSTEP;
        tk.n = N;
        tk.status = ZLV_LOADED;
        workctrcopy(&tk.counter, counter);
        tk.taskidx = k;
        tk.round = r;
        tk.mode = MODE_ND;
        tk.cutoff = 1e100;
        // Task 0 runs on the calling thread and alone reports progress, so the stopwatch is not
        // shared.
        tk.sw = k == 0 ? sw : nullptr;
        tk.lastreport = k == 0 ? quick.lastreport : 1e100;
        tk.result = -1;
        tk.graph = &g;
      }
      if (r == 0 && T >= 3 && work != nullptr && work->patstart != nullptr && work->ncones == 0 &&
          work->densesep == -1 && factor->ops > 1e10 &&
          env->par[P_ZELV_PAR_BARDENSETHRESH].i == -1 &&
          env->par[P_ZELV_PAR_BARDENSECOUNT].i == -1 && d != nullptr &&
          (static_cast<double>(d->numvars) / std::max(1, d->numconstrs) < 10.0 ||
           factor->ops / std::max<double>(1.0, static_cast<double>(work->nnz)) > 100000.0)) {
        // Takes one task of the first round only; T >= 3 leaves at least two tasks for nested
        // dissection.
        tasks[1].mode = MODE_DENSESEP;
        // Matches the factor of 10 in the later test: an estimate above a tenth of the current
        // cost would not change the choice.
        tasks[1].cutoff = 0.1 * factor->ops;
      }
      std::vector<taskrec *, envallocator<taskrec *>> handles(T, nullptr,
                                                              envallocator<taskrec *>(env));
      std::vector<int32_t, envallocator<int32_t>> startfail(T, 0, envallocator<int32_t>(env));
      for (int32_t k = 1; k < T; ++k) {
        handles[k] = taskrun(env, ordtaskrun, &tasks[k]);
        if (handles[k] == nullptr) startfail[k] = 1;
      }
      // Runs after the others have been started, so the calling thread works alongside them.
      ordtaskrun(&tasks[0]);
      for (int32_t k = 1; k < T; ++k) {
        // All tasks must finish before results are read or permutations freed, since they hold
        // pointers into tasks.
        if (handles[k] != nullptr) taskwait(env, handles[k]);
      }
      int error = tasks[0].result > 0 ? tasks[0].result : 0;
      for (int32_t k = 1; k < T && error == 0; ++k) {
        if (startfail[k]) {
          error = ZLV_ERROR_OUT_OF_MEMORY;
        } else if (tasks[k].result > 0) {
          error = tasks[k].result;
        }
      }
      for (int32_t k = 0; k < T; ++k) {
        ordtask &tk = tasks[k];
        if (startfail[k]) continue;
        workctrmax(counter, tk.counter.work);
        if (tk.mode == MODE_DENSESEP) {
          // Only the price is of use: this permutation covers nsys + ncols vertices of another
          // graph and cannot go into factor->perm.
          if (tk.ops > 0) bestsep = tk.ops;
        } else if (error == 0 && tk.result == 0 && tk.status == ZLV_LOADED && tk.ops >= 0 &&
                   tk.ops < factor->ops) {
          // Results are compared in task order and only a strictly lower cost replaces the best,
          // so ties keep the earlier one.
          factor->nnz = tk.nnz;
          factor->ops = tk.ops;
          std::copy(tk.perm, tk.perm + N, factor->perm);
        }
      }
      for (ordtask &tk : tasks) barfree(env, tk.perm);
      if (error != 0) {
        rc = error;
        return finish();
      }
      if (limitcheck(env, counter) != 0) break;
      // Nothing left to improve, and the test at the end of the round divides by ops.
      if (factor->ops == 0) break;
      if (factor->ops > 10.0 * bestsep) {
        // For example, ops 5e11 against an estimate of 3e10 exceeds ten times the estimate and
        // selects the dense separator.
        work->densesep = 1;
        break;
      }
      // Stops once ordering has cost over 5 percent of the factorization: work 2e8 with T = 4
      // against ops 1e10 gives 0.08.
      if ((counter->work - w0) * T / factor->ops > 0.05) break;
    }
    if (memcheck != 0) {
      // Eight bytes per factor entry. The hard limit is an error and loses the permutation; the
      // soft limit or the parameter, in units of 1e9 bytes, only sets the status and keeps it.
      const size_t bytes = static_cast<size_t>(8 * factor->nnz);
      if (overmemlimit(env, bytes)) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
        return finish();
      }
      if (oversoftmemlimit(env, bytes) ||
          8.0 * static_cast<double>(factor->nnz) > env->par[P_ZELV_PAR_BARMEMLIMIT].d * 1e9) {
        barraisememflag(env);
        model->status = ZLV_MEM_LIMIT;
      }
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  return finish();
}

}  // namespace zelvon
