// Batches of basis solves for the crossover primal push. The factor is only read while the
// tasks of a batch run; the calling thread changes it only after it has waited for all of them,
// and the tasks' work is added after the wait, so the total does not depend on the schedule.
#include "lp/crossover/xopushbatch.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "lp/crossover/xowork.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/luspikeupdate.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Caps the task count and, through it, the batch capacity, which is never larger than the thread
// count.
constexpr int32_t MAXTASKS = 64;
// Results smaller than this many nonzeros per task are not worth a task of their own.
constexpr double NNZPERTASK = 128.0;
// An entry of a later column at the pivot row of an earlier one below this is taken as zero.
constexpr double CORRECTIONZERO = 1e-13;

// The vector only borrows the storage, so idx and val must not be resized or reassigned while it
// is bound.
template <typename T>
void bindvec(luvec<T> *v, std::vector<int32_t> *idx, std::vector<T> *val) {
  v->count = 0;
  v->idx = idx->data();
  v->val = val->data();
}

template <typename T>
void zerovec(luvec<T> *v, int32_t m) {
  // All m + 1 values are cleared, not just the listed ones, because an earlier dense result has no
  // usable index list. The old indices may stay, since a count of 0 hides them.
  std::fill(v->val, v->val + m + 1, T(0));
  v->count = 0;
}

}  // namespace

template <typename T>
int xopushqueueinit(xopushqueue<T> *q, spxwork *work, int32_t threads) {
  const int32_t m = work->m;
  const int32_t n = work->n;
  q->work = work;
  q->m = m;
  q->threads = std::max(1, std::min(threads, MAXTASKS));
  // Capacity grows with the logarithm of the row count: m = 1000 gives 0.5 * ln(10000) = 4.6, so
  // at most 4 slots, even with 8 threads. The test on m keeps log away from zero.
  const double lg = m > 0 ? std::floor(0.5 * std::log(10.0 * m)) : 0.0;
  int32_t k = static_cast<int32_t>(std::min<double>(q->threads, std::max(0.0, lg)));
  // A batch of one gains nothing, so k below 2 turns batching off. A single thread always ends
  // here, and init returns 0 with no slots allocated.
  q->capacity = k >= 2 ? k : 0;
  if (q->capacity == 0) return 0;
  try {
    q->slots.resize(static_cast<size_t>(q->capacity));
    for (xopushslot<T> &s : q->slots) {
      s.i1.assign(static_cast<size_t>(m) + 1, 0);
      s.i2.assign(static_cast<size_t>(m) + 1, 0);
      s.i3.assign(static_cast<size_t>(m) + 1, 0);
      s.v1.assign(static_cast<size_t>(m) + 1, T(0));
      s.v2.assign(static_cast<size_t>(m) + 1, T(0));
      s.v3.assign(static_cast<size_t>(m) + 1, T(0));
      bindvec(&s.col, &s.i1, &s.v1);
      bindvec(&s.in, &s.i2, &s.v2);
      s.spike.count = 0;
      s.spike.idx = s.i3.data();
      s.spike.val = s.v3.data();
    }
    // Zero means that a row is not listed, which is why places are stored plus one. xopushslottake
    // relies on finding all zeros and leaves them so.
    q->rowpos.assign(static_cast<size_t>(m) + 1, 0);
    q->slotpos.assign(static_cast<size_t>(q->capacity), -1);
    if (q->threads >= 2) {
      q->spaces.resize(static_cast<size_t>(q->threads));
      for (xopushspace<T> &sp : q->spaces) {
        sp.wval.assign(static_cast<size_t>(m) + 1, T(0));
        sp.wmark.assign(static_cast<size_t>(m) + 1, 0);
        sp.wlist.assign(2 * (static_cast<size_t>(n) + m + 1), 0);
      }
      q->tasks.resize(static_cast<size_t>(q->threads));
    }
  } catch (const std::bad_alloc &) {
    xopushqueuefree(q);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (q->threads >= 2 && mutexcreate(work->env, &q->mutex) != 0) {
    xopushqueuefree(q);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

template <typename T>
void xopushqueuefree(xopushqueue<T> *q) {
  // The environment is reached through the work area, so that must still exist here. Clearing the
  // pointer afterwards makes a second call harmless.
  if (q->mutex != nullptr) mutexfree(q->work->env, q->mutex);
  q->mutex = nullptr;
  q->slots.clear();
  q->spaces.clear();
  q->tasks.clear();
  q->capacity = 0;
  q->nslots = 0;
}

template <typename T>
void xopushbatchsize(const xopushqueue<T> *q, int32_t *cands, int32_t *ntasks) {
  *cands = 1;
  *ntasks = 1;
  // Without batches or any recorded solve the answer stays at one candidate and one task; the test
  // also keeps the division below away from zero.
  if (q->capacity < 2 || q->solves <= 0) return;
  // The average nonzeros per solve, in units of NNZPERTASK: 10 solves with 5000 nonzeros average
  // 500, and 500 / 128 rounds down to 3.
  const double a = std::floor(q->solvennz / NNZPERTASK / q->solves);
  // Batches start only once more solves have been counted than one batch holds, so that the
  // average rests on some history.
  if (q->capacity >= q->solves || a < 1) return;
  // With a = 6, 8 threads and capacity 4 this gives 6 tasks but 4 candidates; xopushbatchrun then
  // cuts the tasks to the filled slots.
  const int32_t p = static_cast<int32_t>(std::min<double>(q->threads, a));
  *ntasks = p;
  *cands = std::min(q->capacity, p);
}

template <typename T>
void xopushftrantask(void *arg) {
  auto *task = static_cast<xopushtask<T> *>(arg);
  xopushqueue<T> *q = task->queue;
  spxwork *w = task->work;
  lufactor<T> *f = spxfactorof<T>(w);
  // Indexed by task number, so no two running tasks share work arrays.
  xopushspace<T> *sp = q->spaces.empty() ? nullptr : &q->spaces[task->number];
  for (;;) {
    int32_t s = -1;
    if (q->mutex != nullptr) mutexlock(q->mutex);
    // The lock covers only this counter. Each slot is handed out once, so the solve can write to
    // the slot without holding the mutex.
    if (q->nextslot < q->nslots) s = q->nextslot++;
    if (q->mutex != nullptr) mutexunlock(q->mutex);
    if (s < 0) break;
    xopushslot<T> &slot = q->slots[s];
    zerovec(&slot.in, q->m);
    zerovec(&slot.col, q->m);
    xoloadcolumn<T>(w, slot.var, &slot.in);
    // A null spike tells the solve not to save one; xopushslottake skips the spike under the same
    // mode, so marking must not change between run and take.
    luscvec<T> *spike = task->marking != 0 ? nullptr : &slot.spike;
    if (sp != nullptr) {
      luftranbuf(f, &slot.in, &slot.col, spike, sp->wval.data(), sp->wmark.data(),
                 sp->wlist.data(), &task->wc);
    } else {
      luftranbuf(f, &slot.in, &slot.col, spike, f->wval, f->wmark, f->wlist, &task->wc);
    }
  }
}

template <typename T>
void xopushbatchrun(xopushqueue<T> *q, int32_t ntasks, workctr *wc) {
  spxwork *w = q->work;
  ZLVenv *env = w->env;
  q->nextslot = 0;
  // With no filled slots this still leaves one task, which finds nothing to take and returns at
  // once.
  ntasks = std::max(1, std::min(ntasks, q->nslots));
  // Without separate spaces the solves use the factor's own work arrays, which only one task at a
  // time may do.
  if (q->tasks.empty() || q->spaces.empty()) ntasks = 1;
  xopushtask<T> alone;
  xopushtask<T> *tasks = q->tasks.empty() ? &alone : q->tasks.data();
  for (int32_t t = 0; t < ntasks; t++) {
    xopushtask<T> &task = tasks[t];
    task.handle = nullptr;
    task.number = t;
    task.queue = q;
    task.work = w;
    task.marking = q->marking;
    // Each task counts work in its own counter, so the tasks never write to the caller's wc
    // concurrently.
    workctrinit(&task.wc, 0);
  }
  // A task that cannot be started leaves its slots to the others; the last one runs here.
  for (int32_t t = 0; t + 1 < ntasks; t++) {
    tasks[t].handle = taskrun(env, xopushftrantask<T>, &tasks[t]);
  }
  // This call returns only when no slot is left to hand out, so the batch is completed even if no
  // other task could be started.
  xopushftrantask<T>(&tasks[ntasks - 1]);
  double sum = 0;
  for (int32_t t = 0; t < ntasks; t++) {
    // The wait must come before the counters are read and before the caller may change the factor.
    // The last task ran here, so its handle is still null.
    taskwait(env, tasks[t].handle);
    tasks[t].handle = nullptr;
  }
  for (int32_t t = 0; t < ntasks; t++) sum += tasks[t].wc.work;
  wc->work += sum * wc->rate;
  q->etamark = lurowetacount(spxfactorof<T>(w));
}

template <typename T>
void xopushslottake(xopushqueue<T> *q, int32_t s, std::vector<double> *qv,
                    std::vector<int32_t> *qlist, double droptol, workctr *wc) {
  // Slots must be taken in ascending order, with each pivot recorded before the next take, because
  // the correction reads the pivots of all lower slots.
  xopushslot<T> &slot = q->slots[s];
  const int32_t m = q->m;
  std::vector<double> &x = *qv;
  std::vector<int32_t> &list = *qlist;
  std::vector<int32_t> &at = q->rowpos;
  list.clear();
  auto enlist = [&](int32_t i) {
    if (at[i] == 0) {
      list.push_back(i);
      at[i] = static_cast<int32_t>(list.size());
    }
  };
  const luvec<T> &c = slot.col;
  // A negative count marks a dense result without an index list, so all m positions are scanned
  // for nonzeros.
  if (c.count < 0) {
    for (int32_t i = 0; i < m; i++) {
      if (c.val[i] == 0) continue;
      enlist(i);
      x[i] = static_cast<double>(c.val[i]);
    }
  } else {
    for (int32_t t = 0; t < c.count; t++) {
      enlist(c.idx[t]);
      x[c.idx[t]] = static_cast<double>(c.val[t]);
    }
  }
  // Each earlier pivot of the batch changed the basis by one column: apply its eta.
  for (int32_t e = 0; e < s; e++) {
    const xopushslot<T> &E = q->slots[e];
    if (E.pivrow < 0) continue;
    const int32_t p = E.pivrow;
    const double ev = at[p] != 0 ? x[p] : 0.0;
    // The negated test also skips a NaN. A skipped eta leaves x unchanged, including the tiny
    // entry at p.
    if (!(std::fabs(ev) > CORRECTIONZERO)) continue;
    // Example: pivot 4 at row 2 with entry 3 at row 5, and x[2] = 8, x[5] = 7. Then r = 2, x[2]
    // becomes 2 and x[5] becomes 7 - 2 * 3 = 1.
    const double r = ev / E.pivval;
    x[p] = r;
    for (size_t k = 0; k < E.pidx.size(); k++) {
      const int32_t i = E.pidx[k];
      // The subtraction can create a nonzero in a row not listed so far; unlisted, it would be
      // missed by the cleanup below and stay behind in qv.
      enlist(i);
      x[i] -= r * E.pval[k];
    }
  }
  size_t kept = 0;
  for (size_t k = 0; k < list.size(); k++) {
    const int32_t i = list[k];
    at[i] = 0;
    // Dropped entries are also zeroed in x, so the dense values and the list agree. The list is
    // compacted in place, as kept never passes k.
    if (std::fabs(x[i]) > droptol) {
      list[kept++] = i;
    } else {
      x[i] = 0;
    }
  }
  list.resize(kept);
  if (q->marking != 0) return;
  lufactor<T> *f = spxfactorof<T>(q->work);
  // The factor may have gained row etas from pivots since the solve; the mark tells which ones the
  // saved spike has not seen.
  luspikeupdate(f, q->etamark, &slot.spike, wc);
  luscvec<T> &sp = f->spike;
  // The old spike is cleared through its own index list before that list is overwritten; otherwise
  // stale values would remain at rows the new spike does not touch.
  for (int32_t k = 0; k < sp.count; k++) sp.val[sp.idx[k]] = 0;
  for (int32_t k = 0; k < slot.spike.count; k++) {
    const int32_t i = slot.spike.idx[k];
    sp.idx[k] = i;
    sp.val[i] = slot.spike.val[i];
  }
  sp.count = slot.spike.count;
}

template <typename T>
void xopushslotpivot(xopushqueue<T> *q, int32_t s, int32_t row, double pivval, int dirflag,
                     const std::vector<double> &qv, const std::vector<int32_t> &qlist) {
  xopushslot<T> &slot = q->slots[s];
  // Setting the row is what makes later slots apply this one; a candidate that never pivots keeps
  // -1 and is passed over.
  slot.pivrow = row;
  slot.pivval = pivval;
  slot.dirflag = dirflag;
  slot.pidx.clear();
  slot.pval.clear();
  for (int32_t i : qlist) {
    // The pivot entry is left out because the correction sets that position to r directly and must
    // not subtract from it again.
    if (i == row) continue;
    slot.pidx.push_back(i);
    slot.pval.push_back(qv[i]);
  }
}

template <typename T>
void xopushbatchreset(xopushqueue<T> *q, int clearmarks, uint8_t *marks) {
  if (clearmarks != 0 && marks != nullptr) std::fill(marks, marks + q->m, uint8_t{0});
  for (int32_t s = 0; s < q->nslots; s++) {
    // A pivot row left over from this batch would make the next one apply an eta that its factor
    // already contains.
    q->slots[s].pivrow = -1;
    q->slots[s].var = -1;
  }
  q->nslots = 0;
  q->nextslot = 0;
  q->winend = 0;
}

// The template bodies are in this source file, so other units can link only against the types
// instantiated here; a new value type needs its own line below.
#define XOPUSHBATCH_INSTANTIATE(T)                                                          \
  template int xopushqueueinit<T>(xopushqueue<T> *, spxwork *, int32_t);                  \
  template void xopushqueuefree<T>(xopushqueue<T> *);                                     \
  template void xopushbatchsize<T>(const xopushqueue<T> *, int32_t *, int32_t *);         \
  template void xopushftrantask<T>(void *);                                               \
  template void xopushbatchrun<T>(xopushqueue<T> *, int32_t, workctr *);                   \
  template void xopushslottake<T>(xopushqueue<T> *, int32_t, std::vector<double> *,       \
                                  std::vector<int32_t> *, double, workctr *);             \
  template void xopushslotpivot<T>(xopushqueue<T> *, int32_t, int32_t, double, int,       \
                                   const std::vector<double> &, const std::vector<int32_t> &); \
  template void xopushbatchreset<T>(xopushqueue<T> *, int, uint8_t *);

XOPUSHBATCH_INSTANTIATE(double)
XOPUSHBATCH_INSTANTIATE(long double)
#undef XOPUSHBATCH_INSTANTIATE

}  // namespace zelvon
