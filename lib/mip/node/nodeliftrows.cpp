// Lifting of the probed binary's coefficient in the LP's cut rows: a '<' row with room left
// over the bounds one probe implies takes that room into the binary's coefficient (and the
// right-hand side, for the probe at 0). Both probe domains start from the search's global
// bounds, so a lifted row holds wherever the row does.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodeprobe.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A null counter is accepted and then nothing is charged; otherwise the units are scaled by the
// counter's own rate.
inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// Largest activity of a row over the bounds, 1e100 when a bound it needs is infinite.
double maxactivity(const nodeliftrows &l, int32_t r, const double *lb, const double *ub) {
  double act = 0.0;
  for (int32_t q = l.beg[r]; q < l.end[r]; ++q) {
    const double a = l.val[q];
    const double b = a > 0 ? ub[l.col[q]] : lb[l.col[q]];
    // Must stay ahead of the infinity test: a column with coefficient 0, such as one that has just
    // joined the row, must not make the activity infinite.
    if (a == 0.0) continue;
    if (std::fabs(b) >= MIP_BNDINF) return MIP_INF;
    act += a * b;
  }
  return act;
}

int liftbuild(mipnode *node, int32_t mode, const int32_t *marked, int32_t nmarked,
              nodeliftrows *out);

}  // namespace

int nodeliftbuild(mipnode *node, int32_t mode, const int32_t *marked, int32_t nmarked,
                  nodeliftrows *out) {
  try {
    return liftbuild(node, mode, marked, nmarked, out);
  } catch (const std::bad_alloc &) {
    // The arrays may be half filled here; with zero rows both the lifting and the adding step pass
    // over them.
    out->rows = 0;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

namespace {

int liftbuild(mipnode *node, int32_t mode, const int32_t *marked, int32_t nmarked,
              nodeliftrows *out) {
  if (mode == 0) return 0;
  mipsearch *s = node->data->search;
  const cutpool *pool = s->main->pool;
  if (pool == nullptr || pool->active.count == 0) return 0;
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  out->mode = mode;
  out->ncuts = pool->active.count;
  if (mode == 1) {
    if (nmarked == 0) return 0;
    out->mark.assign(static_cast<size_t>(n), 0);
    for (int32_t k = 0; k < nmarked; ++k) out->mark[marked[k]] = 1;
  }
  // Spare slots per row, so that in mode 2 up to five binaries not yet in a row can join it
  // without moving the rows behind it.
  const int32_t room = mode == 2 ? 5 : 0;
  for (int32_t c = 0; c < pool->active.count; ++c) {
    const mipcut *cut = pool->active.cuts[c];
    if (cut->sense != '<' || cut->lazy != 0) continue;
    bool take = mode == 2;
    // Mode 2 takes the row without entering this loop, which matters because mark is filled in
    // mode 1 only.
    for (int32_t q = 0; q < cut->nnz && !take; ++q) take = out->mark[cut->ind[q]] != 0;
    if (!take) continue;
    out->cutpos.push_back(c);
    out->beg.push_back(static_cast<int32_t>(out->col.size()));
    // The entries are copied, so lifting changes this copy and leaves the pool's cut as it was.
    for (int32_t q = 0; q < cut->nnz; ++q) {
      out->col.push_back(cut->ind[q]);
      out->val.push_back(cut->val[q]);
    }
    out->end.push_back(static_cast<int32_t>(out->col.size()));
    for (int32_t q = 0; q < room; ++q) {
      out->col.push_back(-1);
      out->val.push_back(0.0);
    }
    out->cap.push_back(static_cast<int32_t>(out->col.size()));
    out->rhs.push_back(cut->rhs);
    out->type.push_back(cut->type);
    out->primal.push_back(static_cast<char>(cut->primal));
    out->changed.push_back(0);
  }
  if (out->col.empty()) return 0;
  out->rows = static_cast<int32_t>(out->cutpos.size());
  if (mode == 1) {
    // The rows of each marked column.
    out->colbeg.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t r = 0; r < out->rows; ++r) {
      for (int32_t q = out->beg[r]; q < out->end[r]; ++q) {
        // Counts go one place up, so the running sum below turns colbeg[j] into the start of
        // column j's rows and colbeg[j + 1] into their end.
        if (out->mark[out->col[q]] != 0) out->colbeg[out->col[q] + 1]++;
      }
    }
    for (int32_t j = 0; j < n; ++j) out->colbeg[j + 1] += out->colbeg[j];
    out->colrows.assign(static_cast<size_t>(out->colbeg[n]), 0);
    // A moving copy of the starts, so colbeg itself still holds the ranges after the fill.
    nodeliftrows::vec<int32_t> fill(out->colbeg.begin(), out->colbeg.end() - 1,
                                    envallocator<int32_t>(env));
    for (int32_t r = 0; r < out->rows; ++r) {
      for (int32_t q = out->beg[r]; q < out->end[r]; ++q) {
        if (out->mark[out->col[q]] != 0) out->colrows[fill[out->col[q]]++] = r;
      }
    }
  }
  return 0;
}

}  // namespace

void nodeprobelift(nodeliftrows *l, int32_t j, const double *x, propdomain *const d[2],
                   workctr *work) {
  if (l->rows == 0) return;
  double scanned = 0.0;
  auto lift = [&](int32_t r) {
    int32_t at = -1;
    for (int32_t q = l->beg[r]; q < l->end[r] && at < 0; ++q) {
      if (l->col[q] == j) at = q;
    }
    if (at < 0) {
      // j joins the row with coefficient 0 while the row has room.
      if (l->end[r] == l->cap[r]) {
        l->overflow++;
        return;
      }
      // The slot stays taken even if no lift follows; its coefficient 0 is harmless, as later sums
      // and liftadd skip it.
      at = l->end[r]++;
      l->col[at] = j;
      l->val[at] = 0.0;
    }
    scanned += l->end[r] - l->beg[r];
    // Room left in the row under each probe. An infinite activity makes it hugely negative, so
    // that side is not lifted.
    const double s0 = l->rhs[r] - maxactivity(*l, r, d[0]->lb, d[0]->ub);
    const double s1 = l->rhs[r] - maxactivity(*l, r, d[1]->lb, d[1]->ub);
    int side = -1;
    if (s0 > 0.01 && s1 > 0.01) {
      // Both sides have room, so take the one that raises the violation at x more: (1 - x_j) s0
      // against x_j s1. With x_j = 0.25, s0 = 2 and s1 = 4 that is 1.5 against 1, so side 0.
      side = (1.0 - x[j]) * s0 > x[j] * s1 ? 0 : 1;
    } else if (s0 > 0.01) {
      side = 0;
    } else if (s1 > 0.01) {
      side = 1;
    }
    if (side < 0) return;
    if (side == 0) {
      // Lowering coefficient and right-hand side together leaves the row unchanged at j = 1 and
      // tightens it at j = 0. If 2y + 3j <= 6 has y <= 2 under the probe at 0, then s0 = 2 and the
      // row becomes 2y + j <= 4.
      l->val[at] -= s0;
      l->rhs[r] -= s0;
    } else {
      // Only the coefficient grows, so the row is unchanged at j = 0 and uses up the room s1 at j
      // = 1.
      l->val[at] += s1;
    }
    l->lifts++;
    l->changed[r] = 1;
  };
  if (l->mode == 1) {
    // Mode 1 has row lists for marked columns only, so any other column is left alone.
    if (j < 0 || static_cast<size_t>(j) >= l->mark.size() || l->mark[j] == 0) return;
    for (int32_t q = l->colbeg[j]; q < l->colbeg[j + 1]; ++q) lift(l->colrows[q]);
  } else {
    for (int32_t r = 0; r < l->rows; ++r) lift(r);
  }
  // Two units per entry, since each row is summed once for each probe.
  charge(work, 2.0 * scanned);
}

int liftadd(mipnode *node, const nodeliftrows &l, workctr *work);

int nodeprobeliftadd(mipnode *node, const nodeliftrows &l, workctr *work) {
  try {
    return liftadd(node, l, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int liftadd(mipnode *node, const nodeliftrows &l, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const double *x = d->lp != nullptr ? d->lp->x : nullptr;
  // Without an LP point no violation can be measured, so nothing is added.
  if (x == nullptr) return 0;
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t r = 0; r < l.rows; ++r) {
    if (l.changed[r] == 0) continue;
    double act = 0.0, q2 = 0.0;
    ind.clear();
    val.clear();
    for (int32_t q = l.beg[r]; q < l.end[r]; ++q) {
      if (l.val[q] == 0.0) continue;
      act += l.val[q] * x[l.col[q]];
      q2 += l.val[q] * l.val[q];
      ind.push_back(l.col[q]);
      val.push_back(l.val[q]);
    }
    const double c = act - l.rhs[r];
    // Keeps a row only if x violates it by more than about 0.0032 times its norm, compared in
    // squares to avoid a root. The sign test is needed because squaring would let a satisfied row
    // through.
    if (!(c > 0) || !(c * c > 1e-5 * q2)) continue;
    // The pending store is created at the first row that passes, so a node without one allocates
    // nothing.
    if (d->pend == nullptr) {
      const int rc = nodependingnew(env, &d->pend);
      if (rc != 0) return rc;
    }
    const int rc = cutaddlocal(d->pend, static_cast<int32_t>(ind.size()), ind.data(), val.data(),
                               '<', l.type[r], l.rhs[r], 1.0, 0, work, l.primal[r]);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
