// The iterative solve of the normal equations: preconditioned conjugate residuals with products
// A*D*A' + S on the factor's threads in lock step, and the decision per iteration whether the
// barrier uses it instead of the factorization.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/ipm.h"
#include "env/envlife/subenv.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Stored in w->itercount when a solve uses up its iteration limit. bariterswitch then turns the
// iterative solve off.
constexpr int64_t NOMORE = std::numeric_limits<int64_t>::max();

// State shared by the threads of one solve, owned by the stack frame of bariterative, which
// therefore waits for the started tasks before it returns. Threads write disjoint slices of the
// vectors and meet at the barrier before reading what others wrote; any change to the steps must
// keep the same number of barrier waits on each thread.
struct itershared {
  ZLVmodel *model;
  barwork *w;
  workctr *counter;
  int32_t threads;
  int32_t m;
  double tol;
  int64_t limit;
  zbarrier *barrier;
  std::atomic<int32_t> stop;
  std::atomic<int32_t> start;  // 0 waiting, 1 go, -1 abort
  int64_t iterations;
  double *x, *r, *z, *p, *q, *v, *prec, *b;
  double *partial;  // one per thread
  double *rowacc;   // (threads - 1) * m private accumulators, or null
  double *colw;     // n values of the product in its column pass
  int32_t *rowbound, *colbound;
  int32_t mode;
};

// Argument of one thread. Index 0 is the calling thread and has no task.
struct iterthread {
  itershared *s;
  int32_t index;
  taskrec *task;
};

// Sum over all threads of x'y (times w when given), each thread its slice, summed in order.
double iterdot(itershared *s, int32_t t, const double *x, const double *y, const double *wt) {
  // The product is formed in 64 bits so that m * t cannot overflow. With m = 10 and 4 threads the
  // slices start at 0, 2, 5 and 7, and the last ends at 10.
  const int32_t m = s->m;
  const int32_t a = static_cast<int32_t>(static_cast<int64_t>(m) * t / s->threads);
  const int32_t b = static_cast<int32_t>(static_cast<int64_t>(m) * (t + 1) / s->threads);
  double sum = 0;
  for (int32_t i = a; i < b; ++i) sum += wt != nullptr ? x[i] * y[i] * wt[i] : x[i] * y[i];
  s->partial[t] = sum;
  // The first wait makes the partial sums complete before they are read. The second, after the
  // summation, keeps a fast thread from overwriting its entry in a following call while others
  // still add. All threads get the identical total, so branches on it go the same way everywhere.
  barrierwait(s->barrier);
  double total = 0;
  for (int32_t k = 0; k < s->threads; ++k) total += s->partial[k];
  barrierwait(s->barrier);
  return total;
}

// y = (A D A' + S) x.
void itermatvec(itershared *s, int32_t t, const double *x, double *y) {
  const barwork *w = s->w;
  const int32_t m = s->m;
  const int32_t n = w->ncols;
  const double *d = w->btheta;
  const int32_t ra = static_cast<int32_t>(static_cast<int64_t>(m) * t / s->threads);
  const int32_t rb = static_cast<int32_t>(static_cast<int64_t>(m) * (t + 1) / s->threads);
  const int32_t ca = s->colbound[t], cb = s->colbound[t + 1];
  // One entry of D A' x. A nonzero unifcoef is the coefficient of every entry in its column and
  // replaces aval; zero means the stored values are read.
  auto colvalue = [&](int32_t c) {
    const double u = w->unifcoef != nullptr ? w->unifcoef[c] : 0.0;
    double sum = 0;
    for (int64_t e = w->acolbeg[c]; e < w->acolbeg[c + 1]; ++e) {
      sum += (u != 0.0 ? u : w->aval[e]) * x[w->arowind[e]];
    }
    return d[c] * sum;
  };
  // Mode 1 makes one pass over the columns and scatters into a private vector per thread. Mode 2
  // gathers by columns into colw, then by rows, and needs no accumulators.
  if (s->mode == 1) {
    for (int32_t i = ra; i < rb; ++i) y[i] = w->rowsense[i] != '=' ? d[n + i] * x[i] : 0.0;
    // Thread 0 scatters straight into y, over the whole length, so the other slices of y must be
    // initialised first.
    barrierwait(s->barrier);
    double *acc = t == 0 ? y : s->rowacc + static_cast<int64_t>(t - 1) * m;
    for (int32_t c = ca; c < cb; ++c) {
      const double u = colvalue(c);
      if (u == 0.0) continue;
      const double uc = w->unifcoef != nullptr ? w->unifcoef[c] : 0.0;
      for (int64_t e = w->acolbeg[c]; e < w->acolbeg[c + 1]; ++e) {
        acc[w->arowind[e]] += (uc != 0.0 ? uc : w->aval[e]) * u;
      }
    }
    barrierwait(s->barrier);
    for (int32_t k = 0; k + 1 < s->threads; ++k) {
      double *priv = s->rowacc + static_cast<int64_t>(k) * m;
      for (int32_t i = ra; i < rb; ++i) {
        y[i] += priv[i];
        // The accumulators must be zero at the start of the next product, so they are cleared
        // while being merged.
        priv[i] = 0.0;
      }
    }
    barrierwait(s->barrier);
    return;
  }
  for (int32_t c = ca; c < cb; ++c) s->colw[c] = colvalue(c);
  // The row pass reads colw entries computed by other threads.
  barrierwait(s->barrier);
  for (int32_t i = s->rowbound[t]; i < s->rowbound[t + 1]; ++i) {
    double sum = w->rowsense[i] != '=' ? d[n + i] * x[i] : 0.0;
    for (int64_t e = w->arowbeg[i]; e < w->arowbeg[i + 1]; ++e) {
      const int32_t c = w->acolind[e];
      const double uc = w->unifcoef != nullptr ? w->unifcoef[c] : 0.0;
      sum += (uc != 0.0 ? uc : w->arowval[e]) * s->colw[c];
    }
    y[i] = sum;
  }
  barrierwait(s->barrier);
}

// Body of each thread: preconditioned conjugate residuals on (A D A' + S) x = b, where r is the
// residual, z = prec * r, v is the product with z, p the direction and q the product with p.
void iterworker(void *arg) {
  auto *it = static_cast<iterthread *>(arg);
  itershared *s = it->s;
  const int32_t t = it->index;
  if (t > 0) {
    while (s->start.load(std::memory_order_acquire) == 0) spinpause(1);
    // On an abort the thread must leave before its first barrier wait, because the full number of
    // threads will not arrive.
    if (s->start.load(std::memory_order_acquire) < 0) return;
  }
  const int32_t m = s->m;
  const int32_t a = static_cast<int32_t>(static_cast<int64_t>(m) * t / s->threads);
  const int32_t b = static_cast<int32_t>(static_cast<int64_t>(m) * (t + 1) / s->threads);
  ZLVenv *env = s->model->env;
  itermatvec(s, t, s->x, s->q);
  for (int32_t i = a; i < b; ++i) {
    s->r[i] = s->b[i] - s->q[i];
    s->z[i] = s->prec[i] * s->r[i];
  }
  barrierwait(s->barrier);
  itermatvec(s, t, s->z, s->v);
  double rho = iterdot(s, t, s->z, s->v, nullptr);
  for (int32_t i = a; i < b; ++i) s->p[i] = s->z[i];
  barrierwait(s->barrier);
  itermatvec(s, t, s->p, s->q);
  int64_t k = 0;
  // The work of an iteration is counted as it is done, so that the time limit sees the clock.
  const double per = 20.0 * m / s->threads + 2.0 * m;
  for (; k < s->limit; ++k) {
    // Only thread 0 touches the work counter and the callback.
    if (t == 0) {
      if (s->counter != nullptr) workadd(s->counter, per * workrate(s->counter));
      envpollcallback(env, s->counter);
      if (s->counter != nullptr && limitcheck(env, s->counter) != 0) {
        s->stop.store(1, std::memory_order_relaxed);
      }
    }
    // Every thread reads the stop flag after the same barrier, so all leave together.
    barrierwait(s->barrier);
    // The barrier already orders the store before this load, so relaxed access is enough.
    if (s->stop.load(std::memory_order_relaxed) != 0) break;
    const double eta = iterdot(s, t, s->q, s->q, s->prec);
    // A zero eta would be the divisor of alpha.
    if (eta == 0.0) break;
    const double alpha = rho / eta;
    for (int32_t i = a; i < b; ++i) {
      s->x[i] += alpha * s->p[i];
      s->r[i] -= alpha * s->q[i];
    }
    const double rr = iterdot(s, t, s->r, s->r, nullptr);
    // The test uses the unpreconditioned residual norm and is skipped in the first two passes. The
    // increment before leaving counts the pass just done.
    if (k >= 2 && std::sqrt(rr) < s->tol) {
      ++k;
      break;
    }
    for (int32_t i = a; i < b; ++i) s->z[i] = s->prec[i] * s->r[i];
    barrierwait(s->barrier);
    itermatvec(s, t, s->z, s->v);
    const double rho1 = iterdot(s, t, s->z, s->v, nullptr);
    // Going on with a zero rho1 would make the next beta 0/0.
    if (rho1 == 0.0) {
      ++k;
      break;
    }
    const double beta = rho1 / rho;
    for (int32_t i = a; i < b; ++i) {
      s->p[i] = s->z[i] + beta * s->p[i];
      // Updating q by the same recurrence as p keeps it equal to the product with p, so a pass
      // needs just one matrix product, the one with z.
      s->q[i] = s->v[i] + beta * s->q[i];
    }
    rho = rho1;
    barrierwait(s->barrier);
  }
  if (t == 0) {
    s->iterations = k;
    if (s->counter != nullptr) workadd(s->counter, 3.0 * per * workrate(s->counter));
  }
}

}  // namespace

// Called once per barrier iteration before the factorization. Once it has cleared itersolve, later
// calls return at once and leave it off.
void bariterswitch(ZLVmodel *model, barwork *w, barfactor *f) {
  if (w->itersolve == 0) return;
  const int32_t k = model->env->par[P_ZELV_PAR_BARITERATIVE].i;
  const int64_t b = w->itercount;
  bool on;
  if ((w->gpuon != 0 && w->nconevars > 0) || b == NOMORE || k == 0) {
    on = false;
  } else if (k > 0) {
    // A positive setting k keeps the iterative solve on through barrier iteration k - 2: with k =
    // 5 it is on for iterations 0 to 3.
    on = static_cast<int64_t>(k) >= static_cast<int64_t>(w->iter) + 2;
  } else {
    // The automatic choice weighs the factorization's operations against the nonzeros of a
    // product. With ops = 1e9, denseops = 0 and nnz = 10000, c is about 25, so the solve stays on
    // while the conjugate residual iterations since the previous call number at most 24.
    const double c = (f->denseops + f->ops) * 5e-4 / (2.0 * static_cast<double>(w->nnz) + 1);
    on = b < 0 ? c > 20 : c >= static_cast<double>(b);
  }
  w->itersolve = on ? 1 : 0;
  // The count restarts so that the next decision sees just the solves of one barrier iteration.
  w->itercount = 0;
}

// Eliminating dx = D (A'dy - r1) from A dx = r2 leaves (A D A' + S) dy = A D r1 + r2, which is
// solved for dy; dx is then recovered from it.
int bariterative(ZLVmodel *model, barwork *w, barfactor *f, double *dx, double *dy,
                 const double *r1, const double *r2, workctr *counter) {
  ZLVenv *env = model->env;
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int32_t q = w->nconevars;
  const int32_t mn = m + n;
  const int32_t threads = std::max(1, std::min(f->nthreads, std::max(m, 1)));
  itershared s{};
  s.model = model;
  s.w = w;
  s.counter = counter;
  s.threads = threads;
  s.m = m;
  // Merging private accumulators costs about m per thread, which pays off only with enough
  // nonzeros: for m = 1000 and 4 threads, mode 1 needs nnz above 8000.
  s.mode = 2.0 * m * threads < static_cast<double>(w->nnz) ? 1 : 2;
  // The iteration cap in 64-bit arithmetic.
  s.limit = 100 * static_cast<int64_t>(std::max(m, 1));
  int rc = 0;
  std::vector<double *> blocks;
  // A failed allocation is noted in rc, so one test after the last request covers them all. The
  // vectors must start at zero, as prec and rowacc are added to.
  auto vec = [&](int64_t len) {
    double *p = barcalloc<double>(env, std::max<int64_t>(len, 1));
    blocks.push_back(p);
    if (p == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    return p;
  };
  s.x = vec(m);
  s.r = vec(m);
  s.z = vec(m);
  s.p = vec(m);
  s.q = vec(m);
  s.v = vec(m);
  s.prec = vec(m);
  s.b = vec(m);
  s.partial = vec(threads);
  s.colw = vec(n);
  s.rowacc = s.mode == 1 && threads > 1 ? vec(static_cast<int64_t>(threads - 1) * m) : nullptr;
  s.rowbound = baralloc<int32_t>(env, threads + 1);
  s.colbound = baralloc<int32_t>(env, threads + 1);
  auto cleanup = [&]() {
    for (double *p : blocks) envfree(env, p);
    envfree(env, s.rowbound);
    envfree(env, s.colbound);
    barrierfree(s.barrier);
  };
  if (rc != 0 || s.rowbound == nullptr || s.colbound == nullptr) {
    cleanup();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Jacobi preconditioner.
  for (int32_t c = 0; c < n; ++c) {
    const double u = w->unifcoef != nullptr ? w->unifcoef[c] : 0.0;
    for (int64_t e = w->acolbeg[c]; e < w->acolbeg[c + 1]; ++e) {
      const double a = u != 0.0 ? u : w->aval[e];
      s.prec[w->arowind[e]] += w->btheta[c] * a * a;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowsense[i] != '=') s.prec[i] += w->btheta[n + i];
    // An equality row without entries has a zero diagonal; it gets the factor 1 instead of a
    // division by zero.
    s.prec[i] = s.prec[i] >= 1e-30 ? 1.0 / s.prec[i] : 1.0;
  }
  // Ranges balanced by nonzeros.
  auto split = [&](int32_t count, auto length, int32_t *bounds) {
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += length(i);
    int64_t run = 0;
    int32_t k = 1;
    bounds[0] = 0;
    // A range closes when the running total reaches its share. Lengths 4, 1, 1, 2 on 2 threads
    // give the bounds 0, 1, 4. One very long item can close several ranges at once, leaving some
    // of them empty.
    for (int32_t i = 0; i < count && k < threads; ++i) {
      run += length(i);
      while (k < threads && run * threads >= total * k) bounds[k++] = i + 1;
    }
    while (k <= threads) bounds[k++] = count;
  };
  split(
      m, [&](int32_t i) { return w->arowbeg[i + 1] - w->arowbeg[i]; }, s.rowbound);
  split(
      n, [&](int32_t c) { return w->acolbeg[c + 1] - w->acolbeg[c]; }, s.colbound);
  // Right-hand side b = A D r1 + r2.
  double *scaled = w->svec;
  for (int32_t j = 0; j < mn; ++j) scaled[j] = j >= q ? w->btheta[j] * r1[j] : r1[j];
  barmulax(w, scaled, s.b, counter);
  for (int32_t i = 0; i < m; ++i) s.b[i] += r2[i];
  for (int32_t i = 0; i < m; ++i) s.x[i] = rngdbl(&model->randstate) * 1e-8;
  double bn = 0;
  for (int32_t i = 0; i < m; ++i) bn += s.b[i] * s.b[i];
  // At iteration -1 the tolerance is relative to b: a norm of 500 gives 5, a norm of 50 gives the
  // floor 1. Later it is a tenth of pres0u, at least 1e-8.
  s.tol = w->iter == -1 ? std::max(0.01 * std::sqrt(bn), 1.0) : std::max(0.1 * w->pres0u, 1e-8);
  if (counter != nullptr) {
    workadd(counter, (6.0 * m + 8.0 * static_cast<double>(w->nnz)) * workrate(counter));
  }
  rc = barriercreate(threads, &s.barrier);
  if (rc != 0) {
    cleanup();
    return rc;
  }
  std::vector<iterthread> recs(threads);
  for (int32_t t = 0; t < threads; ++t) recs[t] = {&s, t, nullptr};
  bool failed = false;
  for (int32_t t = 1; t < threads && !failed; ++t) {
    recs[t].task = taskrun(env, iterworker, &recs[t]);
    if (recs[t].task == nullptr) failed = true;
  }
  if (failed) {
    // Threads already started are spinning on start. They must be released and waited for before s
    // and recs go out of scope.
    s.start.store(-1, std::memory_order_release);
    for (int32_t t = 1; t < threads; ++t) taskwait(env, recs[t].task);
    cleanup();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  s.start.store(1, std::memory_order_release);
  iterworker(&recs[0]);
  for (int32_t t = 1; t < threads; ++t) taskwait(env, recs[t].task);
  if (counter != nullptr) {
    const int lim = limitcheck(env, counter);
    if (lim != 0) {
      // At a limit the function returns 0 with dx and dy unwritten, so the caller has to look at
      // model->status as well as the return code.
      model->status = lim;
      cleanup();
      return 0;
    }
  }
  w->itercount = s.iterations < s.limit ? w->itercount + s.iterations : NOMORE;
  for (int32_t i = 0; i < m; ++i) dy[i] = s.x[i];
  barmulaty(w, dy, dx, counter);
  for (int32_t j = q; j < mn; ++j) dx[j] = w->btheta[j] * (dx[j] - r1[j]);
  if (counter != nullptr) {
    workadd(counter, (5.0 * m + 2.0 * (n + static_cast<double>(w->nnz))) * workrate(counter));
  }
  cleanup();
  return 0;
}

}  // namespace zelvon
