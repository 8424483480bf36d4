// PDHG's parallel linear algebra: the products A x (by row ranges) and A'y (by column ranges),
// whose ranges start balanced by nonzeros and follow measured times during the first products
// and then at growing intervals, and the dot products that reduce through the shared slots in
// slot order, so that every thread holds the same bits.
#include <algorithm>
#include <chrono>

#include "barrier/baralloc.h"
#include "barrier/ipm/ipm.h"
#include "barrier/pdhg/pdhgwork.h"
#include "model/store/mdldata.h"
#include "model/model.h"

namespace zelvon {

namespace {

double nowseconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The smallest cost per nonzero a measured range takes: a zero reading would make every cost
// vanish and give all items to the first range.
constexpr double MINCOSTPERNZ = 1e-12;

// One row (or column) of a product, in four interleaved partial sums: the additions of a long
// row do not wait on each other. The stored order is kept, so the value depends only on the row;
// a row of fewer than four entries is summed exactly as one running sum.
inline double sparsedot(const double *__restrict val, const int32_t *__restrict ind, int64_t beg,
                        int64_t end, const double *__restrict v) {
  double l0 = 0, l1 = 0, l2 = 0, l3 = 0;
  int64_t e = beg;
  for (; e + 4 <= end; e += 4) {
    l0 += val[e] * v[ind[e]];
    l1 += val[e + 1] * v[ind[e + 1]];
    l2 += val[e + 2] * v[ind[e + 2]];
    l3 += val[e + 3] * v[ind[e + 3]];
  }
  double s = (l0 + l2) + (l1 + l3);
  for (; e < end; ++e) s += val[e] * v[ind[e]];
  return s;
}

bool timedcall(int64_t k) { return k <= 5 || k % 1000 == 0 || (k < 1000 && k % 100 == 0); }

// Measured re-balancing after a timed product: every item of a thread's range takes the range's
// time per nonzero as its cost, and the ranges are rebuilt.
void rebalance(pdhgpartition *part, int32_t count, const int64_t *prefix, int32_t *bounds) {
  const int32_t T = part->count;
  for (int32_t t = 0; t < T; ++t) {
    const int32_t a = bounds[t], b = bounds[t + 1];
    const int64_t nz = prefix[b] - prefix[a];
    double per = nz > 0 ? part->threadsec[t] / static_cast<double>(nz) : 0.0;
    if (nz > 0) per = std::max(per, MINCOSTPERNZ);
    for (int32_t i = a; i < b; ++i) part->costw[i] = per;
  }
  pdhgbalance(count, T, prefix, part->costw, bounds);
}

template <typename Body>
void product(pdhgpartition *part, pdhgthread *th, int64_t &calls, int32_t count,
             const int64_t *prefix, int32_t *bounds, workctr *work, Body body) {
  const int32_t T = part->count;
  const int32_t t = th->index;
  // Every thread reads the call count before the opening barrier: thread 0 counts the call
  // once its own range is done, and a thread reading the count later would take the other
  // branch and wait at a barrier the rest never reach.
  const bool timed = T > 1 && timedcall(calls);
  barrierwait(part->barrier);
  if (T <= 1) {
    body(0, count);
  } else if (timed) {
    const double start = nowseconds();
    body(bounds[t], bounds[t + 1]);
    part->threadsec[t] = nowseconds() - start;
    barrierwait(part->barrier);
    if (t == 0) rebalance(part, count, prefix, bounds);
  } else {
    body(bounds[t], bounds[t + 1]);
  }
  if (t == 0) {
    ++calls;
    if (work != nullptr) workadd(work, part->workper * workrate(work));
  }
  barrierwait(part->barrier);
}

}  // namespace

void pdhgbalance(int32_t count, int32_t threads, const int64_t *prefix, const double *costw,
                 int32_t *bounds) {
  auto cost = [&](int32_t i) { return static_cast<double>(prefix[i + 1] - prefix[i]) * costw[i]; };
  double W = 0;
  for (int32_t i = 0; i < count; ++i) W += cost(i);
  const double share = threads > 0 ? W / threads : W;
  int32_t i = 0;
  double cum = 0;
  bounds[0] = 0;
  for (int32_t t = 0; t < threads; ++t) {
    const double target = static_cast<double>(t + 1) * share;
    double range = 0;
    while (i < count) {
      const double c = cost(i);
      // A range that already has cost closes before an item as large as a share, or before
      // one that would pass the target by more than the range is short of it.
      if (range > 0 && (c >= share || (cum + c > target && target - cum < cum + c - target))) {
        break;
      }
      cum += c;
      range += c;
      ++i;
      if (cum > target) break;
    }
    bounds[t + 1] = i;
  }
  bounds[threads] = count;
}

int pdhgmatpart(pdhgpartition *part, ZLVmodel *model, zbarrier *barrier, int32_t threads) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  part->model = model;
  part->barrier = barrier;
  part->count = threads;
  part->rowbound = baralloc<int32_t>(env, threads + 1);
  part->colbound = baralloc<int32_t>(env, threads + 1);
  part->threadsec = barcalloc<double>(env, threads);
  part->rowprefix = baralloc<int64_t>(env, static_cast<int64_t>(m) + 1);
  part->colprefix = baralloc<int64_t>(env, static_cast<int64_t>(n) + 1);
  part->costw = baralloc<double>(env, std::max<int64_t>(std::max(m, n), 1));
  if (part->rowbound == nullptr || part->colbound == nullptr || part->threadsec == nullptr ||
      part->rowprefix == nullptr || part->colprefix == nullptr || part->costw == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  part->rowprefix[0] = 0;
  for (int32_t i = 0; i < m; ++i) {
    part->rowprefix[i + 1] = part->rowprefix[i] + (d->rowend[i] - d->rowbeg[i]);
  }
  part->colprefix[0] = 0;
  for (int32_t j = 0; j < n; ++j) part->colprefix[j + 1] = part->colprefix[j] + d->vlen[j];
  for (int32_t i = 0; i < std::max(m, n); ++i) part->costw[i] = 1.0;
  if (threads <= 1) {
    part->rowbound[0] = part->colbound[0] = 0;
    part->rowbound[1] = m;
    part->colbound[1] = n;
  } else {
    pdhgbalance(m, threads, part->rowprefix, part->costw, part->rowbound);
    pdhgbalance(n, threads, part->colprefix, part->costw, part->colbound);
  }
  part->workper = 3.0 * static_cast<double>(part->colprefix[n]) / threads;
  part->rowcalls = part->colcalls = 0;
  return 0;
}

void pdhgmatpartfree(ZLVenv *env, pdhgpartition *part) {
  if (part == nullptr || part->model == nullptr) return;
  barfree(env, part->rowbound);
  barfree(env, part->colbound);
  barfree(env, part->threadsec);
  barfree(env, part->rowprefix);
  barfree(env, part->colprefix);
  barfree(env, part->costw);
}

void pdhgmatvec(pdhgpartition *part, pdhgthread *th, const double *x, double *out, workctr *work) {
  const mdldata *d = part->model->data;
  product(part, th, part->rowcalls, d->numconstrs, part->rowprefix, part->rowbound, work,
          [&](int32_t a, int32_t b) {
            for (int32_t i = a; i < b; ++i) {
              out[i] = sparsedot(d->rowval, d->rowind, d->rowbeg[i], d->rowend[i], x);
            }
          });
}

void pdhgmattvec(pdhgpartition *part, pdhgthread *th, const double *y, double *out, workctr *work) {
  const mdldata *d = part->model->data;
  product(part, th, part->colcalls, d->numvars, part->colprefix, part->colbound, work,
          [&](int32_t a, int32_t b) {
            for (int32_t j = a; j < b; ++j) {
              const int64_t beg = d->vbeg[j];
              out[j] = sparsedot(d->vval, d->vind, beg, beg + d->vlen[j], y);
            }
          });
}

namespace {

template <typename Part, typename Combine>
double reduce(pdhgthread *th, double init, Part part, Combine combine) {
  th->slots[th->index] = part();
  barrierwait(th->barrier);
  double r = init;
  for (int32_t t = 0; t < th->count; ++t) r = combine(r, th->slots[t]);
  barrierwait(th->barrier);
  return r;
}

void slice(const pdhgthread *th, int64_t len, int64_t *a, int64_t *b) {
  *a = len * th->index / th->count;
  *b = len * (th->index + 1) / th->count;
}

}  // namespace

double pdhgdot(pdhgthread *th, int64_t len, const double *p, const double *q) {
  return reduce(
      th, 0.0,
      [&] {
        if (p == nullptr || q == nullptr) return 0.0;
        int64_t a, b;
        slice(th, len, &a, &b);
        return bardot(b - a, p + a, q + a);
      },
      [](double r, double v) { return r + v; });
}

double pdhgdistsq(pdhgthread *th, int64_t len, const double *p, const double *q) {
  return reduce(
      th, 0.0,
      [&] {
        if (p == nullptr || q == nullptr) return 0.0;
        int64_t a, b;
        slice(th, len, &a, &b);
        double s = 0;
        for (int64_t i = a; i < b; ++i) s += (p[i] - q[i]) * (p[i] - q[i]);
        return s;
      },
      [](double r, double v) { return r + v; });
}

double pdhgthreadsum(pdhgthread *th, double value) {
  return reduce(
      th, 0.0, [&] { return value; }, [](double r, double v) { return r + v; });
}

double pdhgthreadmax(pdhgthread *th, double value) {
  return reduce(
      th, 0.0, [&] { return value; }, [](double r, double v) { return std::max(r, v); });
}

}  // namespace zelvon
