// FTRAN and BTRAN of the LU factor with the update file (B = L R^-1 U), and their dense, sparse
// and hypersparse kernels.
//
// Vectors are luvec records: count >= 0 packed entries, or count -1 for a dense vector. A kernel
// reads its input record and writes its output record; dense kernels given a dense input take
// its arrays over. The value, mark and list work arrays are all zero on entry and on exit of
// every kernel. Operation counts are summed into a caller's counter with the weights of each
// kernel, so work limits do not depend on timing.
#include "lp/factor/lusolve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "lp/factor/lusolveutil.h"
#include "runtime/workctr.h"

namespace zelvon {

// Heap order with the largest entry at heap[0]. The U and L-transposed passes that work downwards
// rely on this, taking the highest pending position first.
void luheapbuild(int32_t *heap, int32_t k) { luheap<true>::build(heap, k); }

// ---- L pass ----------------------------------------------------------------------------------

template <typename T>
void lulsolvedense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, double *ops) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  lutodense(in, out, m, ops, true);
  T *x = out->val;
  const int64_t *cs = f->lcolstart;
  const int32_t *cr = f->lcolrow;
  const T *cv = f->lcolval;
  // Charges two operations for each column the two loops below visit, whether or not its value
  // passes the tolerance. Columns from lfirst up to lnuc are never visited, so the pass relies on
  // them having no entries in L.
  double cnt = 2.0 * ((m - f->lnuc) + f->lfirst);
  auto column = [&](int32_t i) {
    const T t = x[i];
    if (!luabove(t, tol)) return;
    const int64_t b = cs[i], e = cs[i + 1];
    // There is no division because the diagonal of L is taken as one. Columns run in increasing
    // index and rows of a column lie after it, so x[i] is final when its turn comes.
    for (int64_t k = b; k < e; k++) x[cr[k]] -= t * cv[k];
    cnt += 2.0 * static_cast<double>(e - b);
  };
  for (int32_t i = 0; i < f->lfirst; i++) column(i);
  for (int32_t i = f->lnuc; i < m; i++) column(i);
  out->count = -1;
  *ops += cnt;
}

// Sparse L solve with three strategies that differ in how they find a valid elimination order:
// split at the nucleus, level buckets, or reach counting. The input indices must be distinct,
// since values are stored into x and not added. Entries come out in processing order, not sorted
// by index.
template <typename T>
void lulsolvesparse(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, T *x, int32_t *mark,
                    int32_t *list, double *ops) {
  const int32_t m = f->m;
  const int32_t nnz = in->count;
  if (nnz <= 0) {
    out->count = 0;
    return;
  }
  const double tol = f->droptol;
  const int64_t *cs = f->lcolstart;
  const int32_t *cr = f->lcolrow;
  const T *cv = f->lcolval;
  const int32_t s = f->lnuc;
  const int32_t d = m - s;
  const int32_t *ii = in->idx;
  const T *iv = in->val;
  int32_t *oi = out->idx;  // also the ready queue: outputs never overtake its read point
  T *ov = out->val;
  int32_t c = 0;

  // The split pays when the nucleus is large compared with m and its columns average more than 10
  // entries, so that most of it is likely to fill. With m = 1000 the nucleus needs d >= 11,
  // because 10 * 10 * 10 = 1000 does not exceed m.
  if (d >= 6 && 10.0 * d * d > m && cs[m] - cs[s] > 10 * static_cast<int64_t>(d)) {
    // Split: topological order over the columns before the nucleus, then a nucleus sweep.
    int32_t nl = 0;
    // Smallest nucleus index that holds a value so far. The final sweep starts here; m means that
    // the nucleus is untouched.
    int32_t e = m;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = ii[k];
      x[i] = iv[k];
      if (i < s) {
        list[nl++] = i;
        mark[i] = 1;
      } else if (i < e) {
        e = i;
      }
    }
    // The list grows while it is read, until the columns reachable from the input are all in it.
    // Afterwards mark[i] is the number of reached columns that update i, plus one if i was an
    // input.
    for (int32_t p = 0; p < nl; p++) {
      const int32_t i = list[p];
      for (int64_t t = cs[i]; t < cs[i + 1]; t++) {
        const int32_t r = cr[t];
        if (r >= s) continue;
        if (mark[r] == 0) list[nl++] = r;
        mark[r]++;
      }
    }
    // The list has served its purpose once the marks hold the counts, and it has to go back to
    // zero. From here the marks alone drive the order.
    for (int32_t p = 0; p < nl; p++) list[p] = 0;
    int32_t qh = 0, qt = 0;
    // Takes off the one that stood for being an input. What drops to zero waits for no other
    // column and is ready. If 0 and 1 are inputs and column 0 has an entry in row 1, the marks are
    // 1 and 2. After this loop they are 0 and 1, so column 1 becomes ready when column 0 is done.
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = ii[k];
      if (i < s && --mark[i] == 0) oi[qt++] = i;
    }
    while (qh < qt) {
      const int32_t i = oi[qh++];
      const T t = x[i];
      x[i] = 0;
      const bool use = luabove(t, tol);
      if (use) {
        oi[c] = i;
        ov[c] = t;
        c++;
      }
      // The column is walked even if its value was dropped. Its successors counted it as a
      // predecessor, and without the decrement they would never become ready and their marks would
      // stay nonzero.
      for (int64_t k = cs[i]; k < cs[i + 1]; k++) {
        const int32_t r = cr[k];
        if (use) x[r] -= t * cv[k];
        if (r < s) {
          if (--mark[r] == 0) oi[qt++] = r;
        } else if (use && r < e) {
          e = r;
        }
      }
    }
    *ops += 2.0 * (m - e) +
            7.0 * c * (static_cast<double>(cs[s]) + 2.0 * (m - s)) / (static_cast<double>(s) + 1);
    // Within the nucleus plain index order is enough. Each nonzero entry of x is cleared as it is
    // visited, and updates land further on in the sweep, so x is zero again at the end.
    for (int32_t i = e; i < m; i++) {
      const T t = x[i];
      if (t == 0) continue;
      x[i] = 0;
      if (!luabove(t, tol)) continue;
      oi[c] = i;
      ov[c] = t;
      c++;
      for (int64_t k = cs[i]; k < cs[i + 1]; k++) x[cr[k]] -= t * cv[k];
      *ops += 2.0 * static_cast<double>(cs[i + 1] - cs[i]);
    }
  } else if (f->nllevel >= 0) {
    // Levels: buckets of equal L level, processed in increasing level.
    const int32_t *lev = f->llevel;
    // Bucket l occupies list from base[l] on, and its fill count sits at list[m + l]. The list
    // therefore needs room for m indices plus one counter per level.
    const int32_t *base = f->llevelstart;
    int32_t *cnt = list + m;
    int32_t minlev = std::numeric_limits<int32_t>::max();
    int32_t pending = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = ii[k];
      const int32_t l = lev[i];
      list[base[l] + cnt[l]++] = i;
      mark[i] = 1;
      x[i] = iv[k];
      minlev = std::min(minlev, l);
      pending++;
    }
    // An update must lead to a strictly higher level, so a bucket is complete when the loop gets
    // to it. The pending count ends the loop without a look at the remaining levels.
    for (int32_t l = minlev; pending > 0; l++) {
      for (int32_t k = 0; k < cnt[l]; k++) {
        const int32_t i = list[base[l] + k];
        // Slot, mark and value are cleared before the drop test, so entries below the tolerance
        // leave nothing behind in the work arrays.
        list[base[l] + k] = 0;
        mark[i] = 0;
        pending--;
        const T t = x[i];
        x[i] = 0;
        if (!luatleast(t, tol)) continue;
        oi[c] = i;
        ov[c] = t;
        c++;
        for (int64_t q = cs[i]; q < cs[i + 1]; q++) {
          const int32_t r = cr[q];
          // A mark here means that the row is already in its bucket. It is queued on first
          // contact, and later updates merely add to x[r].
          if (mark[r] == 0) {
            mark[r] = 1;
            const int32_t lr = lev[r];
            list[base[lr] + cnt[lr]++] = r;
            pending++;
          }
          x[r] -= t * cv[q];
        }
      }
      // Reset after the bucket is done, as the inner loop reads this counter as its bound.
      cnt[l] = 0;
    }
    *ops += 5.0 * c * (2.0 * m + static_cast<double>(f->lnz)) / (m + 1.0);
  } else {
    // Topological order by reach counting.
    int32_t nl = 0;
    // Same counting scheme as the split branch, but over all m indices, so there is no nucleus
    // sweep afterwards.
    for (int32_t k = 0; k < nnz; k++) {
      list[nl++] = ii[k];
      mark[ii[k]] = 1;
    }
    for (int32_t p = 0; p < nl; p++) {
      const int32_t i = list[p];
      for (int64_t t = cs[i]; t < cs[i + 1]; t++) {
        const int32_t r = cr[t];
        if (mark[r] == 0) list[nl++] = r;
        mark[r]++;
      }
    }
    for (int32_t p = 0; p < nl; p++) list[p] = 0;
    int32_t qh = 0, qt = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = ii[k];
      x[i] = iv[k];
      // Values are scattered and input marks removed in one loop. That works because x is not
      // updated until the queue loop starts.
      if (--mark[i] == 0) oi[qt++] = i;
    }
    while (qh < qt) {
      const int32_t i = oi[qh++];
      const T t = x[i];
      x[i] = 0;
      const bool use = luatleast(t, tol);
      if (use) {
        oi[c] = i;
        ov[c] = t;
        c++;
      }
      // The countdown runs for dropped values too, for otherwise the rows behind them would be
      // left waiting.
      for (int64_t k = cs[i]; k < cs[i + 1]; k++) {
        const int32_t r = cr[k];
        if (use) x[r] -= t * cv[k];
        if (--mark[r] == 0) oi[qt++] = r;
      }
    }
    *ops += 7.0 * c * (2.0 * m + static_cast<double>(f->lnz)) / (m + 1.0);
  }
  out->count = c;
}

// ---- Update-file pass ------------------------------------------------------------------------

template <typename T>
void luetadense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, double *ops) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  int32_t e0 = 0;
  if (in->count >= 0) {
    // Earliest update-file entry that can see a nonzero. The etas before it would combine zeros
    // and are skipped. It has to be found while the input still has its index list, before
    // lutodense takes the record over.
    e0 = f->netas;
    for (int32_t k = 0; k < in->count; k++) e0 = std::min(e0, f->firsteta[in->idx[k]]);
  }
  lutodense(in, out, m, ops, false);
  T *x = out->val;
  for (int32_t e = e0; e < f->netas; e++) {
    const lueta<T> &E = f->etas[e];
    // Each eta replaces one component by a combination of components; it does not add to it. If
    // the component's old value counts, it must be among the E.idx terms, which is why the sum is
    // complete before the store. With idx {2, 5}, val {1, -0.5}, pos 5, x[2] = 4 and x[5] = 2, the
    // new x[5] is 4 - 1 = 3.
    T sum = 0;
    for (int32_t t = 0; t < E.len; t++) sum += E.val[t] * x[E.idx[t]];
    x[E.pos] = luabove(sum, tol) ? sum : T(0);
  }
  out->count = -1;
  *ops += 2.0 * f->netanz;
}

// Sparse form of the update-file pass. The etas are still applied one after another from e0 on,
// and the sparsity lies in tracking touched indices, so that the result is gathered from a list
// and not from all m components.
template <typename T>
void luetasparse(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, T *x, int32_t *mark,
                 double *ops) {
  const double tol = f->droptol;
  const int32_t nnz = in->count;
  int32_t *L = out->idx;
  int32_t nl = 0;
  // Starts at LU_NOETA so that the minimum is taken over the input alone. If no input index occurs
  // in an eta, the loop below does not run and the vector is just copied through.
  int32_t e0 = LU_NOETA;
  for (int32_t k = 0; k < nnz; k++) {
    const int32_t i = in->idx[k];
    x[i] = in->val[k];
    mark[i] = 1;
    L[nl++] = i;
    e0 = std::min(e0, f->firsteta[i]);
  }
  double applied = 0;
  for (int32_t e = e0; e < f->netas; e++) {
    const lueta<T> &E = f->etas[e];
    T sum = 0;
    for (int32_t t = 0; t < E.len; t++) sum += E.val[t] * x[E.idx[t]];
    applied += E.len;
    const int32_t p = E.pos;
    if (luabove(sum, tol)) {
      // The mark keeps an index from entering the list twice when it was an input or the target of
      // an earlier eta.
      if (mark[p] == 0) {
        mark[p] = 1;
        L[nl++] = p;
      }
      x[p] = sum;
    } else {
      // An index that was listed stays listed with value zero, and the gather leaves it out.
      x[p] = 0;
    }
  }
  // Packs the listed values that pass the tolerance into out and returns x and mark to zero. L is
  // out's own index array, so the list is compacted in place.
  out->count = lugatherlist<false>(x, mark, L, nl, tol, out->val);
  if (e0 < f->netas) {
    *ops += 3.0 * (f->netas - e0) + 2.0 * applied + 3.0 * nl;
  } else {
    *ops += 3.0 * nnz;
  }
}

// ---- U pass ----------------------------------------------------------------------------------

template <typename T>
void luusolvedense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, double *ops) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  lutodense(in, out, m, ops, true);
  T *x = out->val;
  const int32_t tri = f->ntri;
  const int32_t n = f->unpos;
  const T *d = f->pivval;
  double cnt = 3.0 * (m - tri);
  // Back substitution over the nucleus, from the last position down. Positions and pivot indices
  // differ: uidx maps a position to its index, and a negative entry is a vacant position.
  for (int32_t pos = n - 1; pos >= tri; pos--) {
    const int32_t j = f->uidx[pos];
    if (j < 0) continue;
    const T t = x[j];
    if (t == 0) continue;
    const T tj = t / d[j];
    // Both the value and its quotient have to pass the tolerance. A small value over a tiny pivot
    // is thus dropped and not blown up into a large component.
    if (luabove(t, tol) && luabove(tj, tol)) {
      x[j] = tj;
      const int64_t b = f->ucolstart[j], e = f->ucolend[j];
      // Uses the full column, including its part in triangular rows. Those rows are therefore
      // fully updated when the second loop gets to them.
      for (int64_t k = b; k < e; k++) x[f->ucolrow[k]] -= tj * f->ucolval[k];
      cnt += 4.0 + 2.0 * static_cast<double>(e - b);
    } else {
      x[j] = 0;
    }
  }
  const int32_t top = std::min(n, tri);
  cnt += n <= tri ? 3.0 * std::max(n - 1, 0) : 3.0 * std::max(tri - 1, 0);
  // Below ntri nothing is left to eliminate: a division by the pivot completes each component. The
  // bound is min(n, tri) because there may be fewer positions than ntri.
  for (int32_t pos = top - 1; pos >= 0; pos--) {
    const int32_t j = f->uidx[pos];
    if (j < 0) continue;
    const T t = x[j];
    const T tj = t / d[j];
    x[j] = (luabove(t, tol) && luabove(tj, tol)) ? tj : T(0);
  }
  out->count = -1;
  *ops += cnt;
}

// Sparse U solve. Indices of type -1 need just a division, type -2 belongs to the nucleus and is
// ordered by position, and the other types are triangular rows that nucleus columns update. The
// nucleus is solved with a heap, or by a scan if too much fill is expected. The input's index
// array is overwritten.
template <typename T>
void luusolvesparse(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, T *x, int32_t *mark,
                    int32_t *list, double *ops) {
  const int32_t m = f->m;
  const int32_t nnz = in->count;
  if (nnz <= 0) {
    out->count = 0;
    return;
  }
  const double tol = f->droptol;
  const T *d = f->pivval;
  const int32_t *utype = f->utype;
  const int32_t *upos = f->upos;
  const int32_t *uidx = f->uidx;
  const int64_t *cs = f->ucolstart;
  const int64_t *cm = f->ucolmid;
  const int64_t *ce = f->ucolend;
  const int32_t *cr = f->ucolrow;
  const T *cv = f->ucolval;
  const int32_t tri = f->ntri;
  const int32_t n = f->unpos;
  const int32_t R = f->ntrirow;
  // Growth figure for the choice of method: one input entry is assumed to lead to about c * c
  // entries of work.
  const double c = f->ustat1 + f->ustat2;
  const double c2 = c * c;
  int32_t *oi = out->idx;
  T *ov = out->val;
  int32_t oc = 0;
  // Output goes to out while values are still read from in and x, so the two records must not
  // share arrays.
  auto emit = [&](int32_t j, T v) {
    oi[oc] = j;
    ov[oc] = v;
    oc++;
  };
  // Triangular indices whose value the triangular parts of the output columns complete.
  auto finishtri = [&](int32_t j) {
    const T t = x[j] / d[j];
    x[j] = 0;
    if (luabove(t, tol)) emit(j, t);
  };

  bool sequential = true;
  // With m = 10000, 10 inputs and c = 5, the estimate is 250 and the heap is considered. With 500
  // inputs it is 12500, and the scan is used without setting any marks.
  if (m > nnz * c2) {
    int32_t *tl = in->idx;  // triangular list, compacted behind the read point
    int32_t nt = 0;
    int32_t nh = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t j = in->idx[k];
      const T v = in->val[k];
      const int32_t kind = utype[j];
      // No nucleus column updates an index of this type, so its result is final at once and needs
      // neither x nor a mark.
      if (kind == -1) {
        const T t = v / d[j];
        if (luabove(t, tol)) emit(j, t);
      } else if (kind == -2) {
        x[j] = v;
        mark[j] = 1;
        // The heap holds positions and not indices, since elimination order is position order. The
        // uidx array leads back from a position to its index.
        list[nh++] = upos[j];
      } else {
        x[j] = v;
        mark[j] = 1;
        tl[nt++] = j;
      }
    }
    // Second look with the true counts, as type -1 entries cost nothing further. If the estimate
    // exceeds the m - tri positions and R rows of a scan, marks and heap are undone. The values
    // stay in x, where the scan picks them up, and results already emitted are kept.
    if (c2 * (nh + nt) > static_cast<double>(m) + R - tri) {
      for (int32_t k = 0; k < nh; k++) {
        mark[uidx[list[k]]] = 0;
        list[k] = 0;
      }
      for (int32_t k = 0; k < nt; k++) mark[tl[k]] = 0;
      *ops += 2.0 * (nh + nt);
    } else {
      sequential = false;
      *ops += 2.0 * nh;
      luheap<true>::build(list, nh);
      double v = nt, w = nt;
      // Outputs from nucstart to nucend are exactly the nucleus results. Their updates to
      // triangular rows are put off until the nucleus is finished, and are then replayed from the
      // output arrays.
      const int32_t nucstart = oc;
      while (nh > 0) {
        const int32_t p = list[0];
        // When the positions left are few for the size of the heap, a plain scan is cheaper than
        // heap operations. With tri = 100, 10 heap entries and top position 150, 50 < 60 holds and
        // the scan takes over. The top has not been popped, so the scan begins with it.
        if (nh > 1 && p - tri < 6 * nh) {
          for (int32_t k = 0; k < nh; k++) {
            mark[uidx[list[k]]] = 0;
            list[k] = 0;
          }
          *ops += 2.0 * nh + 5.0 * (p - tri);
          nh = 0;
          for (int32_t pos = p; pos >= tri; pos--) {
            const int32_t j = uidx[pos];
            if (j < 0) continue;
            const T xj = x[j];
            if (xj == 0) continue;
            x[j] = 0;
            const T t = xj / d[j];
            if (!luabove(t, tol)) continue;
            emit(j, t);
            // Stops at ucolmid: the entries up to there are in nucleus rows, the rest in
            // triangular rows.
            for (int64_t k = cs[j]; k < cm[j]; k++) x[cr[k]] -= t * cv[k];
            v += static_cast<double>(cm[j] - cs[j]);
            w += static_cast<double>(ce[j] - cm[j]);
          }
          break;
        }
        luheap<true>::pop(list, &nh);
        // The pop shortens the heap, and the slot given up is zeroed at once so that the list is
        // all zero when the heap runs empty.
        list[nh] = 0;
        const int32_t j = uidx[p];
        // Clearing the mark here is final, because the updates still to come go to lower positions
        // and cannot bring j back.
        mark[j] = 0;
        const T t = x[j] / d[j];
        x[j] = 0;
        *ops += 8.0;
        if (!luabove(t, tol)) continue;
        emit(j, t);
        for (int64_t k = cs[j]; k < cm[j]; k++) {
          const int32_t r = cr[k];
          x[r] -= t * cv[k];
          if (mark[r] == 0) {
            mark[r] = 1;
            luheap<true>::push(list, &nh, upos[r]);
          }
        }
        v += static_cast<double>(cm[j] - cs[j]);
        w += static_cast<double>(ce[j] - cm[j]);
      }
      *ops += 3.0 * v;
      const int32_t nucend = oc;
      // w counts the triangular inputs and the pending updates to triangular rows. If these are
      // many compared with R, it is cheaper to visit all triangular rows than to collect the
      // touched ones. With R = 100 the scan is chosen from w = 41 on, as 2.5 * 40 is just 100.
      if (2.5 * w > R) {
        for (int32_t k = 0; k < nt; k++) mark[tl[k]] = 0;
        *ops += nt;
        for (int32_t o = nucstart; o < nucend; o++) {
          const int32_t j = oi[o];
          const T t = ov[o];
          for (int64_t k = cm[j]; k < ce[j]; k++) x[cr[k]] -= t * cv[k];
          *ops += 4.0 + 2.0 * static_cast<double>(ce[j] - cm[j]);
        }
        // Untouched rows hold zero in x and are not emitted, so no marks are needed on this path.
        for (int32_t k = 0; k < R; k++) finishtri(f->trirowlist[k]);
        *ops += 3.0 * R;
      } else {
        for (int32_t o = nucstart; o < nucend; o++) {
          const int32_t j = oi[o];
          const T t = ov[o];
          for (int64_t k = cm[j]; k < ce[j]; k++) {
            const int32_t r = cr[k];
            if (mark[r] == 0) {
              mark[r] = 1;
              // The list goes on after the triangular inputs in in's index array. Marks keep it
              // free of duplicates, so no row is divided and emitted twice.
              tl[nt++] = r;
            }
            x[r] -= t * cv[k];
          }
          *ops += 4.0 + 2.0 * static_cast<double>(ce[j] - cm[j]);
        }
        for (int32_t k = 0; k < nt; k++) {
          mark[tl[k]] = 0;
          finishtri(tl[k]);
        }
        *ops += 3.0 * nt;
      }
    }
  } else {
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t j = in->idx[k];
      const T v = in->val[k];
      if (utype[j] == -1) {
        const T t = v / d[j];
        if (luabove(t, tol)) emit(j, t);
      } else {
        // No marks are set on this path, because the scan looks at the values themselves.
        x[j] = v;
      }
    }
  }
  // Entered directly or after the heap attempt was undone. Either way x holds the nucleus and
  // triangular inputs. Whole columns are applied here, so the triangular rows are complete when
  // the nucleus is done.
  if (sequential) {
    *ops += 3.0 * (m - tri);
    for (int32_t pos = n - 1; pos >= tri; pos--) {
      const int32_t j = uidx[pos];
      if (j < 0) continue;
      const T xj = x[j];
      if (xj == 0) continue;
      x[j] = 0;
      const T t = xj / d[j];
      if (!luabove(t, tol)) continue;
      emit(j, t);
      for (int64_t k = cs[j]; k < ce[j]; k++) x[cr[k]] -= t * cv[k];
      *ops += 2.0 * static_cast<double>(ce[j] - cs[j]);
    }
    *ops += 2.0 * R;
    for (int32_t k = 0; k < R; k++) finishtri(f->trirowlist[k]);
  }
  out->count = oc;
}

// Solves for the w listed components only, from a dense vector. The nucleus is solved in full,
// then each listed triangular row gathers what it needs from it, so unlisted rows cost nothing.
// Results are stored by place in the list: out->val[i] belongs to list[i].
template <typename T>
void luusolvepartdense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, int32_t w,
                       const int32_t *list, double *ops) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  // The dense vector lives in in's arrays so that the results can fill out's value array.
  if (in->count >= 0) {
    lutodense(in, out, m, ops, true);
    luswaparrays(in, out);
    in->count = -1;
  }
  T *x = in->val;
  const T *d = f->pivval;
  const int32_t tri = f->ntri;
  *ops += 5.0 * (m - tri);
  for (int32_t pos = f->unpos - 1; pos >= tri; pos--) {
    const int32_t j = f->uidx[pos];
    if (j < 0) continue;
    const T t = x[j];
    if (t == 0) continue;
    const T tj = t / d[j];
    if (luabove(t, tol) && luabove(tj, tol)) {
      x[j] = tj;
      // Nucleus part of the column only. The triangular rows are not updated here, as the listed
      // ones subtract their row entries below.
      const int64_t b = f->ucolstart[j], e = f->ucolmid[j];
      for (int64_t k = b; k < e; k++) x[f->ucolrow[k]] -= tj * f->ucolval[k];
      *ops += 4.0 + 2.0 * static_cast<double>(e - b);
    } else {
      x[j] = 0;
    }
  }
  *ops += 2.0 * w;
  for (int32_t i = 0; i < w; i++) {
    const int32_t j = list[i];
    const int32_t kind = f->utype[j];
    // Nucleus components were divided in the loop above and are copied. Type -1 lacks just its
    // division, and other types first subtract their row of U times the solved nucleus values.
    if (kind == -2) {
      out->val[i] = x[j];
    } else if (kind == -1) {
      out->val[i] = x[j] / d[j];
    } else {
      T sum = x[j];
      const int64_t b = f->urowstart[j], e = f->urowend[j];
      for (int64_t k = b; k < e; k++) sum -= f->urowval[k] * x[f->urowcol[k]];
      out->val[i] = sum / d[j];
      *ops += 4.0 + 2.0 * static_cast<double>(e - b);
    }
  }
}

// Hypersparse counterpart of luusolvepartdense, with results again stored by place in the list. It
// returns the number of nucleus indices processed, or m - ntri when the nucleus was scanned. While
// it runs the factor's utype array is altered, so no other solve may use the same factor
// meanwhile.
template <typename T>
double luusolvepart(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int32_t w, const int32_t *list,
                    T *x, int32_t *mark, int32_t *heap, double *ops) {
  const int32_t nnz = in->count;
  if (nnz == 0 || w <= 0) {
    for (int32_t i = 0; i < w; i++) out->val[i] = 0;
    return 0;
  }
  const int32_t m = f->m;
  const double tol = f->droptol;
  const T *d = f->pivval;
  int32_t *ut = f->utype;
  const int32_t *upos = f->upos;
  const int32_t *uidx = f->uidx;
  const int64_t *cs = f->ucolstart;
  const int64_t *cm = f->ucolmid;
  const int32_t *cr = f->ucolrow;
  const T *cv = f->ucolval;
  const int32_t tri = f->ntri;
  const int32_t n = f->unpos;
  const double s1 = f->ustat1;
  // Tags listed indices in utype itself: -1 becomes -4, -2 becomes -3, and 0 becomes -5. The
  // mapping is its own inverse, so the results loop restores the type with the same formula. An
  // index must not be listed twice, for the second flip would undo the first.
  for (int32_t i = 0; i < w; i++) ut[list[i]] = -ut[list[i]] - 5;
  *ops += 10.0 + 2.0 * w + 6.0 * nnz;

  int32_t *rec = out->idx;  // nucleus indices that received a value (heap form)
  int32_t nrec = 0;
  bool heapform = false;
  double effort;
  if (m > nnz * s1 * s1) {
    int32_t nh = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t j = in->idx[k];
      const int32_t kind = ut[j];
      // Below -3 are the listed triangular indices, whose input value is merely kept for the
      // results loop. Nucleus entries are needed whether listed or not. Unlisted triangular
      // entries influence no listed result and are ignored.
      if (kind < -3) {
        x[j] = in->val[k];
      } else if (kind == -3 || kind == -2) {
        x[j] = in->val[k];
        mark[j] = 1;
        heap[nh++] = upos[j];
      }
    }
    if (m - tri >= 5.0 * s1 * s1 * nh) {
      heapform = true;
      luheap<true>::build(heap, nh);
      while (nh > 0) {
        const int32_t p = heap[0];
        if (nh > 1 && p - tri < 6 * nh) {
          for (int32_t k = 0; k < nh; k++) {
            mark[uidx[heap[k]]] = 0;
            heap[k] = 0;
          }
          nh = 0;
          for (int32_t pos = p; pos >= tri; pos--) {
            const int32_t j = uidx[pos];
            if (j < 0) continue;
            const T t = x[j] / d[j];
            // Unlike in luusolvesparse, the solved value stays in x for the triangular rows to
            // read. The index is recorded in rec so that x can be cleared later without a scan.
            x[j] = t;
            rec[nrec++] = j;
            if (!luabove(t, tol)) continue;
            for (int64_t k = cs[j]; k < cm[j]; k++) x[cr[k]] -= t * cv[k];
          }
          break;
        }
        luheap<true>::pop(heap, &nh);
        // The slot freed by the pop is zeroed to keep the heap array clean for the next kernel.
        heap[nh] = 0;
        const int32_t j = uidx[p];
        mark[j] = 0;
        const T t = x[j] / d[j];
        x[j] = t;
        rec[nrec++] = j;
        if (!luabove(t, tol)) continue;
        for (int64_t k = cs[j]; k < cm[j]; k++) {
          const int32_t r = cr[k];
          x[r] -= t * cv[k];
          if (mark[r] == 0) {
            mark[r] = 1;
            luheap<true>::push(heap, &nh, upos[r]);
          }
        }
      }
      *ops += 4.0 * s1 * nrec;
      effort = nrec;
    } else {
      // Too many nucleus inputs for the heap. Marks and heap go back to zero, and the scattered
      // values remain for the scan below.
      for (int32_t k = 0; k < nh; k++) {
        mark[uidx[heap[k]]] = 0;
        heap[k] = 0;
      }
      *ops += 2.0 * nh;
    }
  } else {
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t j = in->idx[k];
      // Types below -1 are the nucleus and the listed triangular indices, the same set that the
      // heap branch scatters.
      if (ut[j] < -1) x[j] = in->val[k];
    }
  }
  if (!heapform) {
    *ops += 3.0 * (m - tri);
    for (int32_t pos = n - 1; pos >= tri; pos--) {
      const int32_t j = uidx[pos];
      if (j < 0) continue;
      const T t = x[j] / d[j];
      x[j] = t;
      if (!luabove(t, tol)) continue;
      for (int64_t k = cs[j]; k < cm[j]; k++) x[cr[k]] -= t * cv[k];
      *ops += 2.0 * static_cast<double>(cm[j] - cs[j]);
    }
    effort = m - tri;
  }
  // Listed components; nucleus values stay until every triangular row has read them.
  for (int32_t i = 0; i < w; i++) {
    const int32_t j = list[i];
    const int32_t kind = ut[j];
    T res;
    if (kind == -4) {
      res = x[j] / d[j];
    } else if (kind == -3) {
      res = x[j];
    } else {
      T sum = x[j];
      for (int64_t k = f->urowstart[j]; k < f->urowend[j]; k++) {
        sum -= f->urowval[k] * x[f->urowcol[k]];
      }
      res = sum / d[j];
    }
    out->val[i] = res;
    // Second flip, which brings back the original type.
    ut[j] = -kind - 5;
    // A triangular value is read by no other row and can go now. A listed nucleus value may still
    // be needed by a later row in the list.
    if (kind != -3) x[j] = 0;
  }
  if (heapform) {
    for (int32_t k = 0; k < nrec; k++) x[rec[k]] = 0;
  } else {
    // The scan left quotients at all occupied nucleus positions and kept no record of them, so the
    // same positions are cleared again.
    for (int32_t pos = n - 1; pos >= tri; pos--) {
      const int32_t j = uidx[pos];
      if (j >= 0) x[j] = 0;
    }
  }
  *ops += 2.0 * w * f->ustat2 + 4.0 * effort;
  return effort;
}

// ---- FTRAN pipeline --------------------------------------------------------------------------

template <typename T>
int luftranfull(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int spikemode, luscvec<T> *spike,
                int32_t w, const int32_t *list, T *wval, int32_t *wlist, int32_t *wmark,
                workctr *wc) {
  // Null work arrays stand for the factor's own. A caller that passes its own must supply them
  // zeroed, as the sparse kernels expect.
  if (wval == nullptr) wval = f->wval;
  if (wlist == nullptr) wlist = f->wlist;
  if (wmark == nullptr) wmark = f->wmark;
  if (spikemode != LU_SPIKENONE && spike == nullptr) spike = &f->spike;
  const int32_t m = f->m;
  // With a list, an empty result still needs w explicit zeros, because the caller reads out->val
  // by place in the list.
  auto emptyout = [&]() {
    out->count = 0;
    if (list != nullptr) {
      for (int32_t i = 0; i < w; i++) out->val[i] = 0;
    }
  };
  if (in->count == 0 || m == 0) {
    emptyout();
    return 1;
  }
  double ops = 0;
  auto finish = [&]() { wc->work += ops * wc->rate; };
  const double K = f->densefac;

  // Rows to pivot indices.
  if (in->count > 0) {
    // The incoming indices are rows, while the L, update-file and U passes work on pivot indices.
    // A packed vector just has its indices renamed, with the values left where they are.
    for (int32_t k = 0; k < in->count; k++) in->idx[k] = f->rowpiv[in->idx[k]];
  } else {
    // A dense vector has to be permuted, which cannot be done entry by entry in place. Out's value
    // array receives the result, and the swap brings it back to in.
    T *g = out->val;
    for (int32_t i = 0; i < m; i++) g[i] = in->val[f->pivrow[i]];
    luswaparrays(in, out);
    in->count = -1;
  }

  // L pass.
  if (in->count < 0 || in->count * K > m || f->nllevel >= 0.1 * m) {
    lulsolvedense(f, in, out, &ops);
  } else {
    lulsolvesparse(f, in, out, wval, wmark, wlist, &ops);
  }
  if (out->count == 0) {
    emptyout();
    finish();
    return 1;
  }

  // Update file.
  if (f->netas > 0) {
    if (out->count < 0 || out->count * K > m) {
      luetadense(f, out, in, &ops);
    } else {
      luetasparse(f, out, in, wval, wmark, &ops);
    }
    if (in->count == 0) {
      emptyout();
      finish();
      return 1;
    }
  } else {
    vecswap(in, out);
  }

  // The spike is the vector after L and the update file but before U. It must be taken here, since
  // the U kernels consume their input.
  if (spikemode != LU_SPIKENONE) lukeepspike(in, spike, m, f->droptol);
  // Leaves the partial result in in and not in out; luftranspike relies on this for its swap.
  if (spikemode == LU_SPIKEONLY) {
    finish();
    return 0;
  }

  // U pass.
  const int32_t nnz = in->count;
  const double c = f->ustat1 + f->ustat2;
  // The first test amounts to ntrirow + nnz >= ntri. The second compares the expected fill with 2
  // * m: with m = 1000 and c = 5, it holds from 80 entries on.
  const bool dense = nnz < 0 || (static_cast<double>(f->ntrirow) + (m - f->ntri) + nnz >= m &&
                                 nnz * c * c >= 2.0 * m);
  if (list == nullptr) {
    if (dense) {
      luusolvedense(f, in, out, &ops);
    } else {
      luusolvesparse(f, in, out, wval, wmark, wlist, &ops);
    }
  } else if (dense) {
    luusolvepartdense(f, in, out, w, list, &ops);
  } else {
    luusolvepart(f, in, out, w, list, wval, wmark, wlist, &ops);
  }
  finish();
  return 0;
}

// Full FTRAN, optionally keeping the spike in the factor. A zero keepspike leaves the spike of an
// earlier call as it is; any other value clears it first, so an empty solve leaves an empty spike.
template <typename T>
void luftran(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int keepspike, workctr *wc) {
  if (keepspike != 0) luclearspike(&f->spike);
  luftranfull<T>(f, in, out, keepspike != 0 ? LU_SPIKEKEEP : LU_SPIKENONE, &f->spike, 0, nullptr,
                 nullptr, nullptr, nullptr, wc);
  // Sign -1: the caller solved for the negated column; the update must enter the column itself.
  if (keepspike < 0) {
    luscvec<T> &sp = f->spike;
    // Spike values are addressed by index, not by place in the list, hence the double lookup.
    for (int32_t t = 0; t < sp.count; t++) sp.val[sp.idx[t]] = -sp.val[sp.idx[t]];
  }
}

// FTRAN with the caller's work arrays and spike. Here the mark array comes before the list,
// whereas luftranfull takes the list first. Both are int32_t pointers, so the compiler would not
// notice an exchange.
template <typename T>
void luftranbuf(lufactor<T> *f, luvec<T> *in, luvec<T> *out, luscvec<T> *spike, T *wval,
                int32_t *wmark, int32_t *wlist, workctr *wc) {
  if (spike != nullptr) luclearspike(spike);
  luftranfull<T>(f, in, out, spike != nullptr ? LU_SPIKEKEEP : LU_SPIKENONE, spike, 0, nullptr,
                 wval, wlist, wmark, wc);
}

template <typename T>
void luftranpart(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int32_t w, const int32_t *list,
                 workctr *wc) {
  luftranfull<T>(f, in, out, LU_SPIKENONE, nullptr, w, list, nullptr, nullptr, nullptr, wc);
}

// Stops before the U pass. A return of 0 means that the partial vector is still in in, and the
// swap hands it to out. After a return of 1, out is already set to empty and must not be swapped.
template <typename T>
void luftranspike(lufactor<T> *f, luvec<T> *in, luvec<T> *out, workctr *wc) {
  luclearspike(&f->spike);
  if (luftranfull<T>(f, in, out, LU_SPIKEONLY, &f->spike, 0, nullptr, nullptr, nullptr, nullptr,
                     wc) == 0) {
    vecswap(in, out);
  }
}

// ---- BTRAN -----------------------------------------------------------------------------------

template <typename T>
void luutsolvesparse(lufactor<T> *f, luvec<T> *in, luvec<T> *out) {
  const int32_t nnz = in->count;
  if (nnz <= 0) {
    out->count = 0;
    return;
  }
  // Solves with U transposed, so the order is reversed: positions increase, and rows of U are used
  // instead of columns. The work arrays are the factor's own, and the cost is added to opcount for
  // the caller to charge.
  const int32_t m = f->m;
  const double tol = f->droptol;
  const T *d = f->pivval;
  const int32_t *utype = f->utype;
  const int32_t *upos = f->upos;
  const int32_t *uidx = f->uidx;
  const int64_t *rs = f->urowstart;
  const int64_t *re = f->urowend;
  const int32_t *rc = f->urowcol;
  const T *rv = f->urowval;
  const int32_t n = f->unpos;
  T *x = f->wval;
  int32_t *mark = f->wmark;
  int32_t *heap = f->wlist;
  double ops = 0;
  int32_t *oi = out->idx;
  T *ov = out->val;
  int32_t oc = 0;
  // Scan the positions from p on in increasing order.
  auto sweep = [&](int32_t p) {
    for (int32_t pos = p; pos < n; pos++) {
      const int32_t j = uidx[pos];
      if (j < 0) continue;
      const T xj = x[j];
      if (xj == 0) continue;
      x[j] = 0;
      const T t = xj / d[j];
      if (!luabove(t, tol)) continue;
      oi[oc] = j;
      ov[oc] = t;
      oc++;
      for (int64_t k = rs[j]; k < re[j]; k++) x[rc[k]] -= t * rv[k];
      ops += 2.0 * static_cast<double>(re[j] - rs[j]);
    }
  };

  // With rows this long the fill is expected to grow quickly. The heap is skipped, and just the
  // smallest touched position is tracked as the start of one scan. If the nucleus is not touched,
  // smallest stays n and the scan does nothing.
  if (f->ustat1 > 5) {
    int32_t smallest = n;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = in->idx[k];
      const T v = in->val[k];
      if (utype[i] == -2) {
        // Added and not stored: a triangular entry earlier in the input may already have put an
        // update on this index, and a plain store would lose it.
        x[i] += v;
        smallest = std::min(smallest, upos[i]);
        continue;
      }
      // Indices outside the nucleus receive no updates in this pass, so they are finished on
      // arrival and their rows are applied at once, whatever the input order.
      const T t = v / d[i];
      if (!luabove(t, tol)) continue;
      oi[oc] = i;
      ov[oc] = t;
      oc++;
      for (int64_t q = rs[i]; q < re[i]; q++) {
        x[rc[q]] -= t * rv[q];
        smallest = std::min(smallest, upos[rc[q]]);
      }
      ops += 2.0 * static_cast<double>(re[i] - rs[i]);
    }
    ops += 3.0 * nnz + 2.0 * std::max(0, m - smallest);
    sweep(smallest);
  } else {
    int32_t nh = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = in->idx[k];
      const T v = in->val[k];
      if (utype[i] == -2) {
        x[i] += v;
        // The index may already be in the heap through the row of an earlier triangular input.
        if (mark[i] == 0) {
          mark[i] = 1;
          // This heap gives the smallest position first, the opposite of the one in
          // luusolvesparse.
          luheap<false>::push(heap, &nh, upos[i]);
        }
        continue;
      }
      const T t = v / d[i];
      if (!luabove(t, tol)) continue;
      oi[oc] = i;
      ov[oc] = t;
      oc++;
      for (int64_t q = rs[i]; q < re[i]; q++) {
        const int32_t c = rc[q];
        x[c] -= t * rv[q];
        if (mark[c] == 0) {
          mark[c] = 1;
          luheap<false>::push(heap, &nh, upos[c]);
        }
      }
      ops += 2.0 * static_cast<double>(re[i] - rs[i]);
    }
    while (nh > 0) {
      const int32_t p = heap[0];
      // Switches to a scan when few positions remain for the size of the heap. With m = 1000, top
      // position 950 and 9 entries, 54 >= 50 holds. Marks and heap are cleared first, as the scan
      // goes by values.
      if (6.0 * nh >= static_cast<double>(m) - p) {
        for (int32_t k = 0; k < nh; k++) {
          mark[uidx[heap[k]]] = 0;
          heap[k] = 0;
        }
        nh = 0;
        sweep(p);
        break;
      }
      luheap<false>::pop(heap, &nh);
      heap[nh] = 0;
      const int32_t j = uidx[p];
      mark[j] = 0;
      const T xj = x[j];
      x[j] = 0;
      const T t = xj / d[j];
      if (!luabove(t, tol)) continue;
      oi[oc] = j;
      ov[oc] = t;
      oc++;
      for (int64_t q = rs[j]; q < re[j]; q++) {
        const int32_t c = rc[q];
        x[c] -= t * rv[q];
        if (mark[c] == 0) {
          mark[c] = 1;
          luheap<false>::push(heap, &nh, upos[c]);
        }
      }
      ops += 2.0 * static_cast<double>(re[j] - rs[j]);
    }
  }
  out->count = oc;
  f->opcount += ops;
}

namespace {

// Dense U^T pass from in into out.
template <typename T>
void luutsolvedense(lufactor<T> *f, luvec<T> *in, luvec<T> *out) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  double ops = 0;
  lutodense(in, out, m, &ops, true);
  ops += 2.0 * m;
  T *x = out->val;
  const T *d = f->pivval;
  // Forward over all positions, triangular ones included: their row updates must reach the nucleus
  // before it is solved.
  for (int32_t pos = 0; pos < f->unpos; pos++) {
    const int32_t i = f->uidx[pos];
    if (i < 0) continue;
    const T t = x[i];
    if (t == 0) continue;
    const T ti = t / d[i];
    if (luabove(t, tol) && luabove(ti, tol)) {
      x[i] = ti;
      const int64_t b = f->urowstart[i], e = f->urowend[i];
      for (int64_t k = b; k < e; k++) x[f->urowcol[k]] -= f->urowval[k] * ti;
      ops += 2.0 * static_cast<double>(e - b);
    } else {
      x[i] = 0;
    }
  }
  out->count = -1;
  f->opcount += ops;
}

// Transposed update-file pass, dense.
template <typename T>
void luetatdense(lufactor<T> *f, luvec<T> *in, luvec<T> *out) {
  const double tol = f->droptol;
  double ops = 0;
  lutodense(in, out, f->m, &ops, false);
  T *x = out->val;
  // The transposed product applies the etas in the opposite order to luetadense, last one first.
  for (int32_t e = f->netas - 1; e >= 0; e--) {
    const lueta<T> &E = f->etas[e];
    const T y = x[E.pos];
    // Cleared before the updates because E.idx may contain E.pos, and then the loop writes its new
    // value. With idx {2, 5}, val {1, -0.5}, pos 5 and y = 4, x[2] gains 4 and x[5] becomes -2.
    x[E.pos] = 0;
    if (!luabove(y, tol)) continue;
    for (int32_t t = 0; t < E.len; t++) x[E.idx[t]] += E.val[t] * y;
  }
  out->count = -1;
  f->opcount += 2.0 * f->netanz;
}

// Transposed update-file pass, sparse.
template <typename T>
void luetatsparse(lufactor<T> *f, luvec<T> *in, luvec<T> *out) {
  const double tol = f->droptol;
  T *x = f->wval;
  int32_t *mark = f->wmark;
  int32_t *L = out->idx;
  const int32_t nnz = in->count;
  int32_t nl = 0;
  for (int32_t k = 0; k < nnz; k++) {
    const int32_t i = in->idx[k];
    x[i] = in->val[k];
    mark[i] = 1;
    L[nl++] = i;
  }
  double applied = 0;
  // All etas are visited, as there is no counterpart to firsteta here, but one whose target is
  // zero costs a single test.
  for (int32_t e = f->netas - 1; e >= 0; e--) {
    const lueta<T> &E = f->etas[e];
    const T y = x[E.pos];
    if (y == 0) continue;
    applied += E.len;
    // The index stays in the list, and the gather skips it unless an update gives it a value
    // again.
    x[E.pos] = 0;
    for (int32_t t = 0; t < E.len; t++) {
      const int32_t c = E.idx[t];
      x[c] += E.val[t] * y;
      if (mark[c] == 0) {
        mark[c] = 1;
        L[nl++] = c;
      }
    }
  }
  const int32_t oc = lugatherlist<true>(x, mark, L, nl, tol, out->val);
  out->count = oc;
  f->opcount += 2.0 * f->netas + 5.0 * nnz + 3.0 * nl + 2.0 * (nl - nnz) + 3.0 * applied;
}

// L^T pass from in into out.
template <typename T>
void lultsolve(lufactor<T> *f, luvec<T> *in, luvec<T> *out) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  const int32_t nnz = in->count;
  const double K = f->densefac;
  const int64_t *rs = f->lrowstart;
  const int32_t *rc = f->lrowcol;
  const T *rv = f->lrowval;
  double ops = 0;
  auto row = [&](T *x, int32_t i, T t) {
    for (int64_t k = rs[i]; k < rs[i + 1]; k++) x[rc[k]] -= rv[k] * t;
    ops += 2.0 * static_cast<double>(rs[i + 1] - rs[i]);
  };
  // Same kind of choice as for the L pass in luftranfull, using the levels of the transposed
  // factor.
  if (nnz < 0 || m < K * nnz || f->nltlevel >= 0.1 * m) {
    lutodense(in, out, m, &ops, true);
    ops += 2.0 * m;
    T *x = out->val;
    // L transposed is solved from the last index down, with rows of L in place of its columns. As
    // in the L pass, there is no division.
    for (int32_t i = m - 1; i >= 0; i--) {
      const T t = x[i];
      if (luabove(t, tol)) row(x, i, t);
    }
    out->count = -1;
    f->opcount += ops;
    return;
  }
  T *x = f->wval;
  int32_t *mark = f->wmark;
  int32_t *list = f->wlist;
  int32_t *oi = out->idx;
  T *ov = out->val;
  int32_t oc = 0;
  auto emit = [&](int32_t i, T t) {
    oi[oc] = i;
    ov[oc] = t;
    oc++;
  };
  const int32_t s = f->lnuc;
  const int32_t fl = f->lfirst;
  const int32_t dn = m - s;
  const double nucl = static_cast<double>(f->lcolstart[m] - f->lcolstart[s]);
  int32_t H = 0;
  for (int32_t k = 0; k < nnz; k++) H += in->idx[k] >= s ? 1 : 0;
  const double th = dn > 0 ? 0.5 * nucl / dn : 0.0;
  // Asks for a nucleus that is large against m, columns averaging more than 10 entries, a short
  // first part, and enough nucleus inputs to fill it. With m = 20000, dn = 100, nucl = 4000 and
  // lfirst = 50, th is 20, so one nucleus input suffices: 100 < 400.
  if (dn > 5 && m < 10.0 * dn * dn && fl < 2 * dn && 10.0 * dn < nucl && dn < th * th * H) {
    // Split: the nucleus and the first part in decreasing order, the middle at once.
    int32_t M = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = in->idx[k];
      const T v = in->val[k];
      if (i >= s) {
        // Accumulates, since the row of a middle index handled earlier in this loop may have
        // reached the same component.
        x[i] += v;
        M = std::max(M, i);
      } else if (i < fl) {
        x[i] += v;
      } else if (luatleast(v, tol)) {
        emit(i, v);
        row(x, i, v);
      }
    }
    auto step = [&](int32_t i) {
      const T t = x[i];
      if (t == 0) return;
      x[i] = 0;
      if (!luabove(t, tol)) return;
      emit(i, t);
      row(x, i, t);
    };
    // Starts at the highest nucleus input, above which everything is zero. The split condition
    // cannot hold without a nucleus input, so M is at least s here.
    for (int32_t i = M; i >= s; i--) step(i);
    for (int32_t i = fl - 1; i >= 0; i--) step(i);
    ops += 3.0 * nnz + 2.0 * (fl + M - s);
  } else if (f->nltlevel >= 0) {
    // Mirror image of the level branch in lulsolvesparse, with levels taken over the rows of L.
    // Counters again live behind the first m entries of the list.
    const int32_t *lev = f->ltlevel;
    const int32_t *base = f->ltlevelstart;
    int32_t *cnt = list + m;
    int32_t minlev = std::numeric_limits<int32_t>::max();
    int32_t pending = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = in->idx[k];
      const int32_t l = lev[i];
      list[base[l] + cnt[l]++] = i;
      mark[i] = 1;
      x[i] = in->val[k];
      minlev = std::min(minlev, l);
      pending++;
    }
    for (int32_t l = minlev; pending > 0; l++) {
      for (int32_t k = 0; k < cnt[l]; k++) {
        const int32_t i = list[base[l] + k];
        list[base[l] + k] = 0;
        mark[i] = 0;
        pending--;
        const T t = x[i];
        x[i] = 0;
        if (!luatleast(t, tol)) continue;
        emit(i, t);
        for (int64_t q = rs[i]; q < rs[i + 1]; q++) {
          const int32_t c = rc[q];
          if (mark[c] == 0) {
            mark[c] = 1;
            const int32_t lc = lev[c];
            list[base[lc] + cnt[lc]++] = c;
            pending++;
          }
          x[c] -= rv[q] * t;
        }
      }
      cnt[l] = 0;
    }
    ops += 5.0 * oc * (2.0 * m + static_cast<double>(f->lnz)) / (m + 1.0);
  } else {
    int32_t nh = 0;
    for (int32_t k = 0; k < nnz; k++) {
      const int32_t i = in->idx[k];
      x[i] = in->val[k];
      mark[i] = 1;
      list[nh++] = i;
    }
    // Pivot order is index order for L, so the heap holds the indices themselves, largest first.
    luheap<true>::build(list, nh);
    while (nh > 0) {
      const int32_t i = list[0];
      // Index i bounds what is left to scan. With 5 entries pending the scan takes over from i =
      // 30 down.
      if (nh > 1 && 6 * nh >= i) {
        for (int32_t k = 0; k < nh; k++) {
          mark[list[k]] = 0;
          list[k] = 0;
        }
        nh = 0;
        for (int32_t j = i; j >= 0; j--) {
          const T t = x[j];
          if (t == 0) continue;
          x[j] = 0;
          if (!luatleast(t, tol)) continue;
          emit(j, t);
          for (int64_t q = rs[j]; q < rs[j + 1]; q++) x[rc[q]] -= rv[q] * t;
        }
        break;
      }
      luheap<true>::pop(list, &nh);
      list[nh] = 0;
      mark[i] = 0;
      const T t = x[i];
      x[i] = 0;
      if (!luatleast(t, tol)) continue;
      emit(i, t);
      for (int64_t q = rs[i]; q < rs[i + 1]; q++) {
        const int32_t c = rc[q];
        x[c] -= rv[q] * t;
        if (mark[c] == 0) {
          mark[c] = 1;
          luheap<true>::push(list, &nh, c);
        }
      }
    }
    ops += 7.0 * oc * (2.0 * m + static_cast<double>(f->lnz)) / (m + 1.0);
  }
  out->count = oc;
  f->opcount += ops;
}

}  // namespace

template <typename T>
void lubtranfull(lufactor<T> *f, luvec<T> *in, luvec<T> *out, luvec<T> *target) {
  const int32_t m = f->m;
  bool done = false;
  if (target != nullptr) {
    // Emptied first, so that a solve which cannot fill it does not leave the row of an earlier
    // call.
    target->count = 0;
    if (in->count > 0) {
      // Looks at the first input index alone. If its row of U has entries, the sparse kernel is
      // used regardless of density, and savedidx records which row the saved result belongs to.
      const int32_t r = in->idx[0];
      if (f->urowend[r] > f->urowstart[r]) {
        f->savedidx = r;
        luutsolvesparse(f, in, out);
        // Copied now, because the next pass uses out as its input and may take its arrays.
        for (int32_t k = 0; k < out->count; k++) {
          target->idx[k] = out->idx[k];
          target->val[k] = out->val[k];
        }
        target->count = out->count;
        done = true;
      }
    }
  }
  if (!done) {
    const int32_t nnz = in->count;
    // The growth figure is cut to an integer: with 50 inputs and a sum of 6.8 the product is 300,
    // not 340.
    if (nnz < 0 || nnz * std::trunc(f->ustat1 + f->ustat2) > m) {
      luutsolvedense(f, in, out);
    } else {
      luutsolvesparse(f, in, out);
    }
  }
  if (out->count == 0) return;

  if (f->netas > 0) {
    // As in FTRAN, both paths leave the vector in in, ready for the L-transposed pass.
    if (out->count < 0 || m < static_cast<double>(f->densefac) * out->count) {
      luetatdense(f, out, in);
    } else {
      luetatsparse(f, out, in);
    }
    if (in->count == 0) {
      out->count = 0;
      return;
    }
  } else {
    vecswap(in, out);
  }

  lultsolve(f, in, out);

  // Pivot indices to rows.
  if (out->count >= 0) {
    // The reverse of the renaming in luftranfull: results leave as row indices. The dense case
    // permutes into in's array and swaps, since it cannot work in place.
    for (int32_t k = 0; k < out->count; k++) out->idx[k] = f->pivrow[out->idx[k]];
  } else {
    T *g = in->val;
    for (int32_t r = 0; r < m; r++) g[r] = out->val[f->rowpiv[r]];
    luswaparrays(in, out);
    out->count = -1;
  }
}

// The BTRAN kernels add their cost to opcount, so it is reset first and charged to the work
// counter once at the end. An empty input charges nothing.
template <typename T>
void lubtran(lufactor<T> *f, luvec<T> *in, luvec<T> *out, workctr *wc) {
  f->opcount = 0;
  if (in->count == 0 || f->m == 0) {
    out->count = 0;
    return;
  }
  lubtranfull(f, in, out, static_cast<luvec<T> *>(nullptr));
  wc->work += f->opcount * wc->rate;
}

// BTRAN that also keeps the result of the U-transposed pass in savedrow. An empty input empties
// the saved row too, so that it does not keep an older result.
template <typename T>
void lubtransave(lufactor<T> *f, luvec<T> *in, luvec<T> *out, workctr *wc) {
  f->opcount = 0;
  if (in->count == 0 || f->m == 0) {
    f->savedrow.count = 0;
    out->count = 0;
    return;
  }
  lubtranfull(f, in, out, &f->savedrow);
  wc->work += f->opcount * wc->rate;
}

// Computes just the saved row for the unit vector of r, without the update-file and L passes. If
// row r of U has no entries, the saved row is left empty and savedidx keeps its former value. The
// scratch record is overwritten.
template <typename T>
void lubtranunit(lufactor<T> *f, luvec<T> *scratch, int32_t r, workctr *wc) {
  f->opcount = 0;
  if (f->urowend[r] <= f->urowstart[r]) {
    f->savedrow.count = 0;
    return;
  }
  scratch->count = 1;
  scratch->idx[0] = r;
  scratch->val[0] = 1;
  luutsolvesparse(f, scratch, &f->savedrow);
  f->savedidx = r;
  wc->work += f->opcount * wc->rate;
}

// Exchanges whole records including the count, so callers need not set it, unlike after
// luswaparrays.
template <typename T>
void vecswap(luvec<T> *a, luvec<T> *b) {
  std::swap(a->count, b->count);
  std::swap(a->idx, b->idx);
  std::swap(a->val, b->val);
}

// The templates are defined in this source file, so other sources can link only to what is
// instantiated here. A new kernel declared in the header needs a line in this list; the helpers in
// the unnamed namespace do not.
#define LUSOLVE_INSTANTIATE(T)                                                                     \
  template void lulsolvedense<T>(const lufactor<T> *, luvec<T> *, luvec<T> *, double *);           \
  template void lulsolvesparse<T>(const lufactor<T> *, luvec<T> *, luvec<T> *, T *, int32_t *,     \
                                  int32_t *, double *);                                            \
  template void luetadense<T>(const lufactor<T> *, luvec<T> *, luvec<T> *, double *);              \
  template void luetasparse<T>(const lufactor<T> *, luvec<T> *, luvec<T> *, T *, int32_t *,        \
                               double *);                                                          \
  template void luusolvedense<T>(const lufactor<T> *, luvec<T> *, luvec<T> *, double *);           \
  template void luusolvesparse<T>(const lufactor<T> *, luvec<T> *, luvec<T> *, T *, int32_t *,     \
                                  int32_t *, double *);                                            \
  template void luusolvepartdense<T>(const lufactor<T> *, luvec<T> *, luvec<T> *, int32_t,         \
                                     const int32_t *, double *);                                   \
  template double luusolvepart<T>(lufactor<T> *, luvec<T> *, luvec<T> *, int32_t, const int32_t *, \
                                  T *, int32_t *, int32_t *, double *);                            \
  template int luftranfull<T>(lufactor<T> *, luvec<T> *, luvec<T> *, int, luscvec<T> *, int32_t,   \
                              const int32_t *, T *, int32_t *, int32_t *, workctr *);              \
  template void luftran<T>(lufactor<T> *, luvec<T> *, luvec<T> *, int, workctr *);                 \
  template void luftranbuf<T>(lufactor<T> *, luvec<T> *, luvec<T> *, luscvec<T> *, T *, int32_t *, \
                              int32_t *, workctr *);                                               \
  template void luftranpart<T>(lufactor<T> *, luvec<T> *, luvec<T> *, int32_t, const int32_t *,    \
                               workctr *);                                                         \
  template void luftranspike<T>(lufactor<T> *, luvec<T> *, luvec<T> *, workctr *);                 \
  template void luutsolvesparse<T>(lufactor<T> *, luvec<T> *, luvec<T> *);                         \
  template void lubtranfull<T>(lufactor<T> *, luvec<T> *, luvec<T> *, luvec<T> *);                 \
  template void lubtran<T>(lufactor<T> *, luvec<T> *, luvec<T> *, workctr *);                      \
  template void lubtransave<T>(lufactor<T> *, luvec<T> *, luvec<T> *, workctr *);                  \
  template void lubtranunit<T>(lufactor<T> *, luvec<T> *, int32_t, workctr *);                     \
  template void vecswap<T>(luvec<T> *, luvec<T> *);

LUSOLVE_INSTANTIATE(double)
LUSOLVE_INSTANTIATE(long double)
#undef LUSOLVE_INSTANTIATE

}  // namespace zelvon
