// Two-vector FTRAN of the entering column: alpha = B^-1 a_q and the pricing's tau = B^-1 w in one
// pipeline, tau only where alpha is nonzero. The second vector rides along the sweeps of the
// first; its triangular components are formed from rows of U at the first's result indices.
#include <algorithm>
#include <cstdint>

#include "lp/factor/lusolve.h"
#include "lp/factor/lusolveutil.h"
#include "lp/dual/spxwork.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Puts the dense form of in into in's own arrays (out's arrays serve as the scatter target).
template <typename T>
void luownsdense(luvec<T> *in, luvec<T> *out, int32_t m, double *ops) {
  // A negative count marks the dense form, where val has one value per component and idx is
  // unused. Such a vector already owns its dense array and needs no work. Otherwise the swap
  // leaves the old list arrays in out, which the callers later overwrite with the result.
  if (in->count < 0) return;
  lutodense(in, out, m, ops, true);
  luswaparrays(in, out);
  in->count = -1;
}

// Component j of the second vector once its nucleus part is final: triangular components are
// completed from the row of U.
template <typename T>
T lusecondvalue(const lufactor<T> *f, const T *x2, int32_t j, double *ops) {
  // The sweep has already divided kind -2 components by their pivot, and kind -1 only lacks that
  // division. The rest subtract their row of U first: with x2[j] = 10, row values 2 and 1 against
  // solved components 3 and 1, and pivot 3, the result is (10 - 6 - 1) / 3 = 1. This is valid only
  // after the sweep, since the row reads finished components.
  const int32_t kind = f->utype[j];
  if (kind == -2) return x2[j];
  if (kind == -1) return x2[j] / f->pivval[j];
  T sum = x2[j];
  const int64_t b = f->urowstart[j], e = f->urowend[j];
  for (int64_t k = b; k < e; k++) sum -= f->urowval[k] * x2[f->urowcol[k]];
  *ops += 4.0 + 2.0 * static_cast<double>(e - b);
  return sum / f->pivval[j];
}

// Both vectors dense-ish: one sweep over the nucleus positions, then the output by pivot index.
template <typename T>
void luu2dense(lufactor<T> *f, luvec<T> *out1, luvec<T> *in1, luvec<T> *out2, luvec<T> *in2,
               int32_t r, double *ops) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  luownsdense(in1, out1, m, ops);
  luownsdense(in2, out2, m, ops);
  T *x1 = in1->val;
  T *x2 = in2->val;
  const T *d = f->pivval;
  const int64_t *cs = f->ucolstart;
  const int64_t *cm = f->ucolmid;
  const int64_t *ce = f->ucolend;
  const int32_t *cr = f->ucolrow;
  const T *cv = f->ucolval;
  const int32_t tri = f->ntri;
  *ops += 3.0 * (m - tri);
  // Back substitution runs from the last position down, so a component is final when its turn
  // comes. Negative uidx entries hold no pivot.
  for (int32_t pos = f->unpos - 1; pos >= tri; pos--) {
    const int32_t j = f->uidx[pos];
    if (j < 0) continue;
    const T t1 = x1[j];
    const T t2 = x2[j];
    if (t1 == 0 && t2 == 0) continue;
    const T q1 = t1 / d[j];
    const T q2 = t2 / d[j];
    // Both the numerator and the quotient must exceed the tolerance. A component failing either
    // test is stored as zero and its column is not applied, so later steps never see a tiny
    // remainder.
    const bool p1 = luabove(t1, tol) && luabove(q1, tol);
    const bool p2 = luabove(t2, tol) && luabove(q2, tol);
    x1[j] = p1 ? q1 : T(0);
    x2[j] = p2 ? q2 : T(0);
    if (p1 && p2) {
      // A column of U is split at ucolmid: [cs, cm) is applied to both vectors, [cm, ce) only to
      // the first. The second vector's triangular components must stay untouched here, because
      // lusecondvalue subtracts the same entries again through the rows of U and would count them
      // twice.
      for (int64_t k = cs[j]; k < cm[j]; k++) {
        x1[cr[k]] -= q1 * cv[k];
        x2[cr[k]] -= q2 * cv[k];
      }
      for (int64_t k = cm[j]; k < ce[j]; k++) x1[cr[k]] -= q1 * cv[k];
      *ops +=
          8.0 + 4.0 * static_cast<double>(cm[j] - cs[j]) + 2.0 * static_cast<double>(ce[j] - cm[j]);
    } else if (p1) {
      for (int64_t k = cs[j]; k < ce[j]; k++) x1[cr[k]] -= q1 * cv[k];
      *ops += 4.0 + 2.0 * static_cast<double>(ce[j] - cs[j]);
    } else if (p2) {
      for (int64_t k = cs[j]; k < cm[j]; k++) x2[cr[k]] -= q2 * cv[k];
      *ops += 4.0 + 2.0 * static_cast<double>(cm[j] - cs[j]);
    }
  }
  *ops += 3.0 * std::max(tri - 1, 0);
  // By now the first vector's triangular components have received all their updates and only need
  // dividing by the pivot. The second vector is left undivided, because lusecondvalue does that on
  // demand.
  for (int32_t pos = tri - 1; pos >= 0; pos--) {
    const int32_t j = f->uidx[pos];
    if (j < 0) continue;
    const T t = x1[j];
    const T q = t / d[j];
    x1[j] = (luabove(t, tol) && luabove(q, tol)) ? q : T(0);
  }
  int32_t oc = 0;
  auto emit = [&](int32_t j) {
    out1->idx[oc] = j;
    out1->val[oc] = x1[j];
    // The second value is stored without a tolerance test, even when it is zero, so that out1 and
    // out2 stay aligned entry by entry. out2->idx is not written; its indices are those of out1.
    out2->val[oc] = lusecondvalue(f, x2, j, ops);
    oc++;
  };
  *ops += m;
  for (int32_t j = 0; j < m; j++) {
    if (j != r && luabove(x1[j], tol)) emit(j);
  }
  // Index r is held back from the loop and placed last, and only when it is nonzero. The caller
  // looks for the pivot row from the end of the list and then finds it at once.
  if (r >= 0 && r < m && x1[r] != 0) emit(r);
  out1->count = oc;
  out2->count = oc;
}

// Second dense-ish, first sparse: one sweep for both, the first's triangular rows at once or on
// demand.
template <typename T>
void luu2mixed(lufactor<T> *f, luvec<T> *out1, luvec<T> *in1, luvec<T> *out2, luvec<T> *in2,
               double *ops) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  luownsdense(in2, out2, m, ops);
  T *x2 = in2->val;
  // The first vector is scattered into the shared work array, which is zero on entry. Each
  // component is reset to zero as it is consumed, so the array is clean again for the next solve.
  T *x = f->wval;
  int32_t *mark = f->wmark;
  const T *d = f->pivval;
  const int32_t *utype = f->utype;
  const int64_t *cs = f->ucolstart;
  const int64_t *cm = f->ucolmid;
  const int64_t *ce = f->ucolend;
  const int32_t *cr = f->ucolrow;
  const T *cv = f->ucolval;
  const int32_t tri = f->ntri;
  const int32_t R = f->ntrirow;
  const double c = f->ustat1 + f->ustat2;
  const double c2 = c * c;
  int32_t *oi = out1->idx;
  T *ov = out1->val;
  int32_t oc = 0;
  auto emit = [&](int32_t j, T v) {
    oi[oc] = j;
    ov[oc] = v;
    oc++;
  };
  const int32_t nnz1 = in1->count;
  int32_t *tl = in1->idx;  // the first's triangular list, compacted behind the read point
  int32_t nt = 0;
  int32_t nnuc = 0;
  for (int32_t k = 0; k < nnz1; k++) {
    const int32_t j = in1->idx[k];
    const T v = in1->val[k];
    const int32_t kind = utype[j];
    // Kind -1 components take no part in the sweep, so they are finished and emitted right away.
    // They occupy the output before nucstart.
    if (kind == -1) {
      const T t = v / d[j];
      if (luabove(t, tol)) emit(j, t);
    } else {
      x[j] = v;
      if (kind >= 0) {
        mark[j] = 1;
        tl[nt++] = j;
      } else {
        nnuc++;
      }
    }
  }
  // With atonce the triangular rows are updated during the sweep; otherwise that part of the work
  // is deferred until its size is known. For m = 1000 and 10 input entries, c = 10 gives 1000 <=
  // 10 * 100 and selects atonce.
  const bool atonce = m <= nnz1 * c2 || c2 * (nnuc + nt) > static_cast<double>(R) + (m - tri);
  const int32_t nucstart = oc;
  double trilen = 0;
  *ops += 3.0 * (m - tri);
  for (int32_t pos = f->unpos - 1; pos >= tri; pos--) {
    const int32_t j = f->uidx[pos];
    if (j < 0) continue;
    T m2 = 0;
    const T t2 = x2[j];
    if (t2 != 0) {
      const T q2 = t2 / d[j];
      if (luabove(t2, tol) && luabove(q2, tol)) m2 = q2;
      x2[j] = m2;
    }
    T m1 = 0;
    const T t1 = x[j];
    if (t1 != 0) {
      x[j] = 0;
      const T q1 = t1 / d[j];
      if (luabove(q1, tol)) {
        m1 = q1;
        emit(j, q1);
        // trilen sums the lengths of the deferred column parts. It bounds how many triangular rows
        // the deferred updates can add to the list.
        trilen += static_cast<double>(ce[j] - cm[j]);
      }
    }
    if (m1 != 0 && m2 != 0) {
      for (int64_t k = cs[j]; k < cm[j]; k++) {
        x[cr[k]] -= m1 * cv[k];
        x2[cr[k]] -= m2 * cv[k];
      }
      *ops += 8.0 + 4.0 * static_cast<double>(cm[j] - cs[j]);
    } else if (m1 != 0) {
      // Only the nucleus part of the column is applied here. The triangular part follows below
      // under atonce, or later in applydeferred.
      for (int64_t k = cs[j]; k < cm[j]; k++) x[cr[k]] -= m1 * cv[k];
      *ops += 4.0 + 2.0 * static_cast<double>(cm[j] - cs[j]);
    } else if (m2 != 0) {
      for (int64_t k = cs[j]; k < cm[j]; k++) x2[cr[k]] -= m2 * cv[k];
      *ops += 4.0 + 2.0 * static_cast<double>(cm[j] - cs[j]);
    }
    if (m1 != 0 && atonce) {
      for (int64_t k = cm[j]; k < ce[j]; k++) x[cr[k]] -= m1 * cv[k];
      *ops += 2.0 * static_cast<double>(ce[j] - cm[j]);
    }
  }
  const int32_t nucend = oc;
  // Clearing x[j] before the tolerance test restores the work array for dropped components too. A
  // zero component emits nothing, so visiting rows that were never touched is harmless.
  auto finish = [&](int32_t j) {
    const T t = x[j] / d[j];
    x[j] = 0;
    if (luabove(t, tol)) emit(j, t);
  };
  // The deferred updates are replayed from the output itself: entries [nucstart, nucend) are
  // exactly the pivots of the sweep with their final values. With collect set, the mark keeps a
  // row from being listed twice, whether it came from the input or from an earlier column.
  auto applydeferred = [&](bool collect) {
    for (int32_t o = nucstart; o < nucend; o++) {
      const int32_t j = oi[o];
      const T t = ov[o];
      for (int64_t k = cm[j]; k < ce[j]; k++) {
        const int32_t row = cr[k];
        if (collect && mark[row] == 0) {
          mark[row] = 1;
          tl[nt++] = row;
        }
        x[row] -= t * cv[k];
      }
      *ops += 4.0 + 2.0 * static_cast<double>(ce[j] - cm[j]);
    }
  };
  // Under atonce the sweep changed triangular rows without listing them, so every one of the R
  // rows must be visited. Otherwise the list is used while it is clearly shorter: with R = 100, nt
  // = 10 and trilen = 30 the test is 100 > 100 and the list is taken, while trilen = 31 gives
  // 102.5 and scans all rows. Both ways clear the marks of the listed rows.
  if (atonce || 2.5 * (nt + trilen) > R) {
    for (int32_t k = 0; k < nt; k++) mark[tl[k]] = 0;
    if (!atonce) applydeferred(false);
    for (int32_t k = 0; k < R; k++) finish(f->trirowlist[k]);
    *ops += 3.0 * R;
  } else {
    applydeferred(true);
    for (int32_t k = 0; k < nt; k++) {
      mark[tl[k]] = 0;
      finish(tl[k]);
    }
    *ops += 3.0 * nt;
  }
  // This waits until the sweep is over, because triangular rows read components of x2 that are
  // final only then.
  for (int32_t o = 0; o < oc; o++) out2->val[o] = lusecondvalue(f, x2, oi[o], ops);
  out1->count = oc;
  out2->count = oc;
}

}  // namespace

// Applies the update etas to a sparse and a dense vector in one pass. Each eta replaces component
// E.pos by the inner product of its entries with the vector. The sparse result is returned as a
// list in sout, the dense one in dout with count -1.
template <typename T>
void luetasparse2(lufactor<T> *f, luvec<T> *sin, luvec<T> *sout, luvec<T> *din, luvec<T> *dout) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  if (sin->count == 0) {
    sout->count = 0;
    luetadense(f, din, dout, &f->opcount);
    return;
  }
  T *x = f->wval;
  int32_t *mark = f->wmark;
  int32_t *L = sout->idx;
  int32_t nl = 0;
  // cfirst becomes the smallest firsteta over the nonzeros, and etas before it are skipped for
  // this vector. Components created later need no lookup, because every eta from cfirst on is
  // applied anyway.
  int32_t cfirst = LU_NOETA;
  for (int32_t k = 0; k < sin->count; k++) {
    const int32_t i = sin->idx[k];
    x[i] = sin->val[k];
    mark[i] = 1;
    L[nl++] = i;
    cfirst = std::min(cfirst, f->firsteta[i]);
  }
  // A vector already in dense form has no list to search, so its etas start at 0. This must be
  // read from din before the conversion to dense form below.
  int32_t efirst = 0;
  if (din->count >= 0) {
    efirst = f->netas;
    for (int32_t k = 0; k < din->count; k++) efirst = std::min(efirst, f->firsteta[din->idx[k]]);
  }
  double ignored = 0;
  lutodense(din, dout, m, &ignored, false);
  T *y = dout->val;
  double applied = 0;
  for (int32_t e = std::min(cfirst, efirst); e < f->netas; e++) {
    const lueta<T> &E = f->etas[e];
    const bool dense = e >= efirst;
    const bool sparse = e >= cfirst;
    T sumd = 0, sums = 0;
    if (dense && sparse) {
      for (int32_t t = 0; t < E.len; t++) {
        sumd += E.val[t] * y[E.idx[t]];
        sums += E.val[t] * x[E.idx[t]];
      }
    } else if (dense) {
      for (int32_t t = 0; t < E.len; t++) sumd += E.val[t] * y[E.idx[t]];
    } else {
      for (int32_t t = 0; t < E.len; t++) sums += E.val[t] * x[E.idx[t]];
    }
    const int32_t p = E.pos;
    if (dense) y[p] = luabove(sumd, tol) ? sumd : T(0);
    if (sparse) {
      applied += E.len;
      // A new nonzero joins the list once, guarded by its mark. A component that falls below the
      // tolerance is zeroed but stays listed, and the final gather gets the tolerance to sort it
      // out.
      if (luabove(sums, tol)) {
        if (mark[p] == 0) {
          mark[p] = 1;
          L[nl++] = p;
        }
        x[p] = sums;
      } else {
        x[p] = 0;
      }
    }
  }
  sout->count = lugatherlist<false>(x, mark, L, nl, tol, sout->val);
  dout->count = -1;
  f->opcount += 3.0 * std::max(0, f->netas - cfirst) + 2.0 * applied + 3.0 * nl + 2.0 * f->netanz;
}

// Solves for both vectors through L, the update etas and U. The inputs arrive with constraint row
// indices and are destroyed, as the in and out arrays trade roles between the phases. On return
// out1 is a list, and out2 holds values only, matching out1 entry by entry. effort is left as the
// caller set it when the solve stops early.
template <typename T>
void luftran2(lufactor<T> *f, luvec<T> *out1, luvec<T> *in1, luvec<T> *out2, luvec<T> *in2,
              double *effort, int32_t r, workctr *wc) {
  const int32_t m = f->m;
  const double tol = f->droptol;
  f->opcount = 0;
  double *ops = &f->opcount;
  // The old spike goes first, so that an early stop cannot leave the spike of a previous column
  // behind.
  luclearspike(&f->spike);
  // When the first result is empty, no component of the second is wanted, so both are returned
  // empty and only the work done so far is charged.
  auto stop = [&]() {
    out1->count = 0;
    out2->count = 0;
    wc->work += f->opcount * wc->rate;
  };
  if (in1->count == 0 || m == 0) {
    stop();
    return;
  }
  T *x = f->wval;
  int32_t *mark = f->wmark;
  int32_t *list = f->wlist;
  const double K = f->densefac;

  // Rows to pivot indices.
  for (int32_t k = 0; k < in1->count; k++) in1->idx[k] = f->rowpiv[in1->idx[k]];
  if (in2->count >= 0) {
    for (int32_t k = 0; k < in2->count; k++) in2->idx[k] = f->rowpiv[in2->idx[k]];
  } else {
    // A dense vector cannot be renumbered in place, so it is permuted into out2's array and the
    // arrays are swapped. Component i then belongs to pivot i.
    T *g = out2->val;
    for (int32_t i = 0; i < m; i++) g[i] = in2->val[f->pivrow[i]];
    luswaparrays(in2, out2);
    in2->count = -1;
  }

  // L pass.
  const int32_t nnz1 = in1->count;
  const int32_t nnz2 = in2->count;
  // Many levels in L rule out the sparse solve for the first vector, however short it is. Without
  // them the choice follows the count: with m = 1000 and K = 10, 100 entries are still solved
  // sparsely and 101 are not.
  const bool lev = f->nllevel >= 0.1 * m;
  const bool dense2 = nnz2 < 0 || nnz2 * K > m;
  if (nnz1 * K <= m && !lev) {
    lulsolvesparse(f, in1, out1, x, mark, list, ops);
    if (dense2) {
      lulsolvedense(f, in2, out2, ops);
    } else {
      lulsolvesparse(f, in2, out2, x, mark, list, ops);
    }
  } else if (dense2 || lev) {
    // With both vectors dense, one pass over the columns of L serves both and reads each column
    // once.
    lutodense(in1, out1, m, ops, true);
    lutodense(in2, out2, m, ops, true);
    T *x1 = out1->val;
    T *x2 = out2->val;
    const int64_t *cs = f->lcolstart;
    const int32_t *cr = f->lcolrow;
    const T *cv = f->lcolval;
    *ops += 4.0 * ((m - f->lnuc) + f->lfirst);
    auto column = [&](int32_t i) {
      const T t1 = x1[i];
      const T t2 = x2[i];
      const bool u1 = luabove(t1, tol);
      const bool u2 = luabove(t2, tol);
      const int64_t b = cs[i], e = cs[i + 1];
      if (u1 && u2) {
        for (int64_t k = b; k < e; k++) {
          x1[cr[k]] -= t1 * cv[k];
          x2[cr[k]] -= t2 * cv[k];
        }
        *ops += 4.0 * static_cast<double>(e - b);
      } else if (u1) {
        for (int64_t k = b; k < e; k++) x1[cr[k]] -= t1 * cv[k];
        *ops += 2.0 * static_cast<double>(e - b);
      } else if (u2) {
        for (int64_t k = b; k < e; k++) x2[cr[k]] -= t2 * cv[k];
        *ops += 2.0 * static_cast<double>(e - b);
      }
    };
    // Columns in [lfirst, lnuc) are never visited, so they must hold no L entries. The order must
    // be ascending, since a component has to be final before its column is applied.
    for (int32_t i = 0; i < f->lfirst; i++) column(i);
    for (int32_t i = f->lnuc; i < m; i++) column(i);
  } else {
    lulsolvedense(f, in1, out1, ops);
    lulsolvesparse(f, in2, out2, x, mark, list, ops);
  }
  if (out1->count == 0) {
    stop();
    return;
  }

  // Update file.
  if (f->netas > 0) {
    // Whichever path is taken, this block leaves its results in in1 and in2, which are the inputs
    // of the U pass. With no etas a plain swap does the same.
    const bool d1 = out1->count < 0 || out1->count * K > m;
    const bool d2 = out2->count < 0 || out2->count * K > m;
    if (d1 && d2) {
      auto start = [&](const luvec<T> *v) {
        if (v->count < 0) return 0;
        int32_t e = f->netas;
        for (int32_t k = 0; k < v->count; k++) e = std::min(e, f->firsteta[v->idx[k]]);
        return e;
      };
      const int32_t e1 = start(out1);
      const int32_t e2 = start(out2);
      double ignored = 0;
      lutodense(out1, in1, m, &ignored, false);
      lutodense(out2, in2, m, &ignored, false);
      T *x1 = in1->val;
      T *x2 = in2->val;
      // Each vector joins at its own first eta, and the shared loop begins at the smaller of the
      // two.
      for (int32_t e = std::min(e1, e2); e < f->netas; e++) {
        const lueta<T> &E = f->etas[e];
        if (e >= e1) {
          T sum = 0;
          for (int32_t t = 0; t < E.len; t++) sum += E.val[t] * x1[E.idx[t]];
          x1[E.pos] = luabove(sum, tol) ? sum : T(0);
        }
        if (e >= e2) {
          T sum = 0;
          for (int32_t t = 0; t < E.len; t++) sum += E.val[t] * x2[E.idx[t]];
          x2[E.pos] = luabove(sum, tol) ? sum : T(0);
        }
      }
      *ops += 4.0 * f->netanz;
    } else if (d1) {
      luetasparse2(f, out2, in2, out1, in1);
    } else if (d2) {
      luetasparse2(f, out1, in1, out2, in2);
    } else {
      luetasparse(f, out1, in1, x, mark, ops);
      luetasparse(f, out2, in2, x, mark, ops);
    }
  } else {
    vecswap(in1, out1);
    vecswap(in2, out2);
  }

  // The spike is the first vector after L and the etas but before U, so it must be saved before
  // the U pass overwrites in1. Its count also reveals a zero vector in dense form, whose count of
  // -1 passes the earlier empty test.
  lukeepspike(in1, &f->spike, m, tol);
  if (f->spike.count == 0) {
    stop();
    return;
  }

  // U pass.
  const double c = f->ustat1 + f->ustat2;
  // Dense needs two conditions: the work estimate reaches m, and the expected fill is large. With
  // m = 1000, ntri = 600, ntrirow = 500 and c = 5, a count of 100 gives 500 + 400 + 100 >= 1000
  // and 2500 >= 2000, so it is dense; a count of 99 fails the first.
  auto denseish = [&](int32_t cnt) {
    return cnt < 0 ||
           (static_cast<double>(f->ntrirow) + (m - f->ntri) + cnt >= m && cnt * c * c >= 2.0 * m);
  };
  const bool di1 = denseish(in1->count);
  const bool di2 = denseish(in2->count);
  if (di1 && di2) {
    luu2dense(f, out1, in1, out2, in2, r, ops);
    *effort = m - f->ntri;
  } else if (di2) {
    luu2mixed(f, out1, in1, out2, in2, ops);
    *effort = m - f->ntri;
  } else {
    if (di1) {
      luusolvedense(f, in1, out1, ops);
    } else {
      luusolvesparse(f, in1, out1, x, mark, list, ops);
    }
    if (out1->count < 0) {
      // Pack by increasing pivot index; the entry at r goes last, present even when zero.
      T *v = out1->val;
      int32_t *idx = out1->idx;
      int32_t k = 0;
      T vr = 0;
      // The packing runs in place, which works because k never passes j. The value at r is kept
      // aside, since its slot may be overwritten before it is appended.
      for (int32_t j = 0; j < m; j++) {
        const T xj = v[j];
        if (j == r) {
          vr = xj;
        } else if (luabove(xj, tol)) {
          idx[k] = j;
          v[k] = xj;
          k++;
        }
      }
      if (r >= 0 && r < m) {
        idx[k] = r;
        v[k] = vr;
        k++;
      }
      out1->count = k;
    }
    // The second vector is solved only at the indices of the first result, so that result must be
    // in list form by now.
    const double part = luusolvepart(f, in2, out2, out1->count, out1->idx, x, mark, list, ops);
    out2->count = out1->count;
    *effort = out1->count + part;
  }
  wc->work += f->opcount * wc->rate;
}

// Loads the entering column, solves for it and, depending on pricingmode, for a second vector,
// then takes the pivot element out of the result. Mode 1 solves with the vector in col2out, mode 2
// needs only its squared norm, and mode 0 needs neither.
template <typename T>
void spxftranenter2(spxwork *work, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(work);
  spxwidth<T> &v = spxwidthof<T>(work);
  const int32_t m = work->m;
  const int32_t n = work->n;
  const int32_t q = work->entervar;
  const int32_t r = work->leaverow;
  const int mode = work->pricingmode;
  const double droptol = work->vecdroptol;
  double ops = 0;
  // The pivot element stays zero when the solved column has no entry at the leaving row.
  v.pivotelem = 0;
  work->ftran2count = 0;

  luvec<T> &col = v.colin;
  if (q < n) {
    const int64_t b = work->colbeg[q];
    const int32_t len = work->colcnt[q];
    for (int32_t k = 0; k < len; k++) {
      col.idx[k] = work->colind[b + k];
      col.val[k] = work->colval[b + k];
    }
    col.count = len;
    ops += 4.0 * len;
  } else {
    col.count = 1;
    col.idx[0] = q - n;
    col.val[0] = 1;
  }

  if (mode == 0) {
    luftran(f, &col, &v.colout, 1, wc);
  } else {
    const luvec<T> &sv = v.col2out;
    const int32_t nvals = sv.count < 0 ? m : sv.count;
    T nsq = 0;
    for (int32_t k = 0; k < nvals; k++) nsq += sv.val[k] * sv.val[k];
    // The norm must be taken before the solve, because col2out is later swapped away or
    // overwritten by the result.
    v.col2normsq = nsq;
    ops += nvals;
    if (mode == 2) {
      luftran(f, &col, &v.colout, 1, wc);
    } else {
      double effort = nvals;
      if (mode == 1) {
        vecswap(&v.col2in, &v.col2out);
      } else {
        // w = sum of v_j times column j (a slack: the unit vector of its row).
        luvec<T> &w = v.col2in;
        T *acc = v.workvec;
        int32_t *mk = work->markvec;
        const int32_t nv = sv.count < 0 ? n + m : sv.count;
        effort = nv;
        auto forentries = [&](auto &&body) {
          for (int32_t k = 0; k < nv; k++) {
            const int32_t j = sv.count < 0 ? k : sv.idx[k];
            const T vj = sv.val[k];
            if (j < n) {
              const int64_t b = work->colbeg[j];
              const int32_t len = work->colcnt[j];
              for (int32_t t = 0; t < len; t++) body(work->colind[b + t], vj * work->colval[b + t]);
              ops += 3.0;
            } else {
              body(j - n, vj);
              ops += 3.0;
            }
          }
        };
        // Compares the expected number of entries, nv times the average column length, with a
        // third of m. For n = 2000, m = 1000 and nnz = 6000, nv = 100 gives 2000000 > 1800000 and
        // accumulates by list, while nv = 112 gives 2016000 and goes dense. The products are
        // formed in double because they can exceed 32 bits.
        if (static_cast<double>(n) * m > 3.0 * static_cast<double>(work->nnz) * nv) {
          int32_t nl = 0;
          forentries([&](int32_t i, T a) {
            // The mark decides whether a row is new, not the sum: a sum that cancels to zero and
            // then grows again would otherwise list its row twice. The gather below resets both
            // acc and the marks.
            if (mk[i] == 0) {
              mk[i] = 1;
              w.idx[nl++] = i;
            }
            acc[i] += a;
            ops += 2.0;
          });
          int32_t kept = 0;
          for (int32_t k = 0; k < nl; k++) {
            const int32_t i = w.idx[k];
            const T a = acc[i];
            acc[i] = 0;
            mk[i] = 0;
            if (luabove(a, droptol)) {
              w.idx[kept] = i;
              w.val[kept] = a;
              kept++;
            }
          }
          ops += 2.0 * (nl + kept);
          w.count = kept;
        } else {
          for (int32_t i = 0; i < m; i++) w.val[i] = 0;
          forentries([&](int32_t i, T a) {
            w.val[i] += a;
            ops += 3.0;
          });
          ops += m;
          w.count = -1;
        }
      }
      luftran2(f, &v.colout, &col, &v.col2out, &v.col2in, &effort, r, wc);
      if (effort < 0) effort = m / 2;
      if (work->dualrec != nullptr) work->dualrec->densityeffort += effort;
    }
  }

  // The pivot element leaves the entering column.
  luvec<T> &co = v.colout;
  // Only luftran can leave a dense result here, as luftran2 returns a list. There are therefore no
  // second values to keep aligned in this branch, and zeroing the entry at r is enough for the
  // packing to drop it.
  if (co.count < 0) {
    if (r >= 0 && r < m) {
      v.pivotelem = co.val[r];
      co.val[r] = 0;
    }
    int32_t k = 0;
    for (int32_t j = 0; j < m; j++) {
      const T xj = co.val[j];
      if (luabove(xj, droptol)) {
        co.idx[k] = j;
        co.val[k] = xj;
        k++;
      }
    }
    co.count = k;
    ops += m + 2.0 * k;
  } else {
    // The last entry fills the gap, so the order of the list is not kept. In modes 1 and 3 the
    // second values move in the same way, or they would no longer match the indices in colout.
    for (int32_t k = co.count - 1; k >= 0; k--) {
      if (co.idx[k] != r) continue;
      v.pivotelem = co.val[k];
      const int32_t last = --co.count;
      co.idx[k] = co.idx[last];
      co.val[k] = co.val[last];
      if (mode == 1 || mode == 3) v.col2out.val[k] = v.col2out.val[last];
      break;
    }
  }
  wc->work += ops * wc->rate;
}

// The template bodies live in this source file, so these instantiations are what other sources
// link against. Another number type needs its own lines here.
template void luetasparse2<double>(lufactor<double> *, luvec<double> *, luvec<double> *,
                                   luvec<double> *, luvec<double> *);
template void luetasparse2<long double>(lufactor<long double> *, luvec<long double> *,
                                        luvec<long double> *, luvec<long double> *,
                                        luvec<long double> *);
template void luftran2<double>(lufactor<double> *, luvec<double> *, luvec<double> *,
                               luvec<double> *, luvec<double> *, double *, int32_t, workctr *);
template void luftran2<long double>(lufactor<long double> *, luvec<long double> *,
                                    luvec<long double> *, luvec<long double> *,
                                    luvec<long double> *, double *, int32_t, workctr *);
template void spxftranenter2<double>(spxwork *, workctr *);
template void spxftranenter2<long double>(spxwork *, workctr *);

}  // namespace zelvon
