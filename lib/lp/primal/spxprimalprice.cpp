// Weighted pricing of the primal simplex.
#include "lp/primal/spxprimalprice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "env/envlife/envrec.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxrowcopy.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A vector with k entries is solved densely when k times this ratio reaches m.
constexpr int32_t kDenseRatio = 10;
// Pivot-row entries below this magnitude leave the steepest-edge weights alone.
constexpr double kSteepRowTol = 1e-12;
// Weights below this value (and reference weights of the entering column) reset the framework.
constexpr double kSteepMinWeight = 1e-10;

// The tolerance depends on the phase: in phase 1 it is the product of bigm and p1scale, otherwise
// opttol. Selection, full pricing and list repair all call this, so they judge a candidate by the
// same limit.
double pricetol(const spxwork *work) {
  const spxprimalrec *p = work->primalrec;
  return work->phase1 != 0 ? p->bigm * p->p1scale : work->opttol;
}

// Both tests are strict, so a reduced cost exactly at tol does not count. Any status other than
// VSTAT_LOWER and VSTAT_UPPER gives false, which is why callers handle VSTAT_FREE themselves.
template <typename T>
bool attractive(int32_t st, T d, double tol) {
  return (st == VSTAT_LOWER && -d > tol) || (st == VSTAT_UPPER && d > tol);
}

// Band of score s, walking upward from band k (thresholds k < s <= k + 1).
int32_t bandof(const double *thr, double s, int32_t k) {
  while (k < SPX_FREEBAND && s > thr[k + 1]) k++;
  // With thresholds 0, 1, 2, 4 and s = 3, a walk from band 0 stops at band 2. The walk cannot pass
  // SPX_FREEBAND, so a huge score shares the band of the free variables.
  return k;
}

// The weight is a divisor and basic variables may carry weight 0, so call this only for a variable
// that attractive has accepted.
template <typename T>
double scoreof(const spxprimalrec *p, const T *dj, int32_t j) {
  const double d = static_cast<double>(dj[j]);
  return d * d / p->weights[j];
}

// Reference framework = the current nonbasic set: weight 1 and flag 1 nonbasic, 0 basic.
void resetweights(spxwork *work, bool flags) {
  spxprimalrec *p = work->primalrec;
  const int32_t nm = work->n + work->m;
  for (int32_t j = 0; j < nm; j++) {
    // Negative vstat means nonbasic. The statuses must already describe the new basis, or the new
    // framework would be built on the wrong set.
    const bool nb = work->vstat[j] < 0;
    p->weights[j] = nb ? 1.0 : 0.0;
    if (flags && work->varflag != nullptr) work->varflag[j] = nb ? 1 : 0;
  }
}

// Compresses a dense vector of m entries in place to its entries above tol.
template <typename T>
void compress(luvec<T> *v, int32_t m, double tol) {
  // A negative count marks a dense vector, so an already packed one is returned untouched, small
  // entries included.
  if (v->count >= 0) return;
  int32_t k = 0;
  for (int32_t i = 0; i < m; i++) {
    const T x = v->val[i];
    if (std::fabs(x) > tol) {
      // The write position k never overtakes the read position i, so no unread entry is
      // overwritten.
      v->val[k] = x;
      v->idx[k++] = i;
    }
  }
  v->count = k;
}

// Calls fn(j, alpha) for every entry of the pivot row (a dense row: those above tol).
template <typename T, typename F>
void forrow(const luvec<T> &row, int32_t nm, double tol, F fn) {
  if (row.count >= 0) {
    for (int32_t t = 0; t < row.count; t++) fn(row.idx[t], row.val[t]);
  } else {
    for (int32_t j = 0; j < nm; j++) {
      if (std::fabs(row.val[j]) > tol) fn(j, row.val[j]);
    }
  }
}

// Exact dual steepest-edge weights of the rows for the pending pivot.
template <typename T>
void dualnormupdate(spxwork *work, lufactor<T> *f, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(work);
  luvec<T> &rho = vw.col2out;
  luvec<T> &col = vw.colout;
  const int32_t m = work->m;
  T sum = 0;
  if (rho.count < 0) {
    for (int32_t i = 0; i < m; i++) sum += rho.val[i] * rho.val[i];
  } else {
    for (int32_t t = 0; t < rho.count; t++) sum += rho.val[t] * rho.val[t];
  }
  // The leaving row's weight is computed afresh as the squared norm of rho, for example 1 + 4 + 4
  // = 9 for entries 1, 2, -2.
  work->leaveweight = static_cast<double>(sum);
  compress(&col, m, work->zerotol);
  // The leaving row is put one slot past the packed indices without raising count, so the partial
  // solve also covers that place while the column itself keeps its length. The index array
  // therefore needs room for count + 1 entries.
  col.idx[col.count] = work->leaverow;
  // tau = B^-1 rho at the column's places; rho itself stays in svec2 for the caller.
  luvec<T> &in = vw.col2in;
  in.count = rho.count;
  const int32_t len = rho.count < 0 ? m : rho.count;
  std::copy(rho.val, rho.val + len, in.val);
  if (rho.count >= 0) std::copy(rho.idx, rho.idx + len, in.idx);
  luftranpart(f, &in, &vw.colin, col.count + 1, col.idx, wc);
  // The pivot's sign is flipped for enterdir 1, the same convention steepupdate applies to the
  // column entries.
  const T piv =
      work->enterdir == 1 ? -static_cast<T>(work->colpivot) : static_cast<T>(work->colpivot);
  spxdseupdate<T>(work->leaverow, &col, &vw.colin, p->dualweights, wc, piv, work->leaveweight);
}

// Gamma is 1 plus the squares of the column entries whose variables have positive weight, so a
// positive weight doubles as framework membership here. The leaving row's term comes from
// colpivot. The work units are returned, not charged; the caller does that.
template <typename T>
double devexupdate(spxwork *work, lufactor<T> *f) {
  spxprimalrec *p = work->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(work);
  const luvec<T> &col = vw.colout;
  const int32_t m = work->m, nm = work->n + work->m;
  const double zt = work->zerotol;
  const int32_t q = work->entervar, l = work->leavevar;
  const double arq = work->colpivot;
  double gamma = 1;
  if (p->weights[l] > 0) gamma += arq * arq;
  auto refentry = [&](int32_t i, T a) {
    if (p->weights[f->basishead[i]] > 0) gamma += static_cast<double>(a * a);
  };
  if (col.count >= 0) {
    for (int32_t t = 0; t < col.count; t++) refentry(col.idx[t], col.val[t]);
  } else {
    for (int32_t i = 0; i < m; i++) {
      if (std::fabs(col.val[i]) > zt) refentry(i, col.val[i]);
    }
  }
  // The old weight of q must be read before the row loop, which may overwrite it.
  const double wq = p->weights[q];
  // This adds how far the stored and recomputed weights are apart, as a factor of at least 1:
  // gamma 8 against a weight of 2 adds 4. spxpriceupdate starts a new framework once the average
  // exceeds 3.
  work->dvxratios += std::max(gamma / wq, wq / gamma);
  work->dvxcount += 1;
  const double ratio = gamma / (arq * arq);
  p->weights[l] = std::max(ratio, 1.0);
  work->dvxwork += 40;
  const luvec<T> &row = vw.pivrow;
  int32_t updated = 0;
  forrow(row, nm, zt, [&](int32_t j, T a) {
    const double x = static_cast<double>(a);
    // Weights can only grow in this step. With gamma = 5 and a pivot of 2, ratio is 1.25, and a
    // row entry of 2 gives 4 * 1.25 + 1 = 6 as the lower limit for its weight.
    p->weights[j] = std::max(p->weights[j], x * x * ratio + 1);
    if (j == q) work->rowpivot = x;
    updated++;
  });
  work->dvxwork += row.count >= 0 ? row.count + 1 : updated;
  // Set after the loop because q may itself occur in the pivot row and would otherwise keep the
  // value computed there.
  p->weights[q] = 1;
  double units = row.count >= 0 ? 3.0 * row.count : 1.5 * nm;
  units += col.count >= 0 ? 3.0 * col.count : 1.5 * m;
  return units;
}

// Each weight changes by t * (t * gamma - 2 * dot), where t is the row entry over the pivot and
// dot is the product of column j with the backward-solved projected column. With gamma = 3, t =
// 0.5 and dot = 0.5 the weight grows by 0.25. If a result gets too small, all weights are rebuilt
// instead.
template <typename T>
double steepupdate(spxwork *work, lufactor<T> *f, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(work);
  const luvec<T> &col = vw.colout;
  const int32_t m = work->m, n = work->n, nm = n + m;
  const double zt = work->zerotol;
  const int32_t q = work->entervar, l = work->leavevar, r = work->leaverow;
  const double arq = work->colpivot;
  const char *vf = work->varflag;
  // gamma = [q in framework] + the squares of the projected column (alpha_rq^2 included).
  double gamma = vf[q] == 1 ? 1.0 : 0.0;
  double units = col.count >= 0 ? 3.0 * col.count : 1.5 * m;

  // Projected column: the reference-framework part of the entering column, unadjusted.
  luvec<T> &pa = vw.colin;  // svec3
  // For m = 1000 the dense form is used from 100 column entries on.
  const bool dense = col.count < 0 || static_cast<int64_t>(col.count) * kDenseRatio >= m;
  if (dense) {
    std::fill(pa.val, pa.val + m, T(0));
    pa.count = -1;
    units += m;
  } else {
    pa.count = 0;
  }
  // Each accepted entry goes into both gamma and the projected vector, so gamma is complete only
  // after the column loops below.
  auto put = [&](int32_t i, T a) {
    gamma += static_cast<double>(a * a);
    if (dense) {
      pa.val[i] = a;
    } else {
      pa.idx[pa.count] = i;
      pa.val[pa.count++] = a;
    }
  };
  // The leaving row's entry is taken from colpivot without the direction sign; the sign below
  // applies only to the held column's entries.
  if (vf[l] == 1) put(r, static_cast<T>(arq));
  const T sign = work->enterdir == 1 ? T(-1) : T(1);
  if (col.count >= 0) {
    for (int32_t t = 0; t < col.count; t++) {
      if (vf[f->basishead[col.idx[t]]] == 1) put(col.idx[t], sign * col.val[t]);
    }
  } else {
    for (int32_t i = 0; i < m; i++) {
      if (std::fabs(col.val[i]) > zt && vf[f->basishead[i]] == 1) put(i, sign * col.val[i]);
    }
  }
  luvec<T> &v = vw.col2in;  // svec4
  lubtran(f, &pa, &v, wc);
  // The products below index the solution by row, so a packed result is scattered into the array
  // of the consumed input and the two arrays change owners. The pointer vv must be taken after
  // this swap.
  if (v.count >= 0) {
    T *d = pa.val;  // the consumed input's array
    std::fill(d, d + m, T(0));
    for (int32_t t = 0; t < v.count; t++) d[v.idx[t]] = v.val[t];
    units += m + 2.0 * v.count;
    std::swap(pa.val, v.val);
    v.count = -1;
  }
  const T *vv = v.val;

  bool reset = false;
  const luvec<T> &row = vw.pivrow;
  auto rowentry = [&](int32_t j, T a) {
    // Once a reset is due, further updates are pointless, since every weight will be overwritten.
    if (reset || std::fabs(a) <= kSteepRowTol) return;
    T dot = 0;
    if (j < n) {
      for (int64_t k = work->colbeg[j]; k < work->colbeg[j] + work->colcnt[j]; k++)
        dot += static_cast<T>(work->colval[k]) * vv[work->colind[k]];
    } else {
      // A variable from n upward has a unit column, so the product is a single entry of the
      // solution.
      dot = vv[j - n];
    }
    if (j == q) work->rowpivot = static_cast<double>(a);
    const T t = a / static_cast<T>(arq);
    const double w = static_cast<double>(t * (t * static_cast<T>(gamma) - 2 * dot)) + p->weights[j];
    p->weights[j] = w;
    // The leaving variable is exempt because its weight is replaced below, and so are basic
    // variables. Any other weight below the limit, negative ones included, abandons the framework.
    if (w < kSteepMinWeight && j != l && work->vstat[j] < 0) reset = true;
  };
  if (row.count >= 0) {
    for (int32_t t = 0; t < row.count && !reset; t++) rowentry(row.idx[t], row.val[t]);
    units += ((2.0 * m + work->nnz) / (nm + 1.0) + 1.5) * 2.0 * row.count;
  } else {
    for (int32_t j = 0; j < nm && !reset; j++) rowentry(j, row.val[j]);
    units += 2.0 * nm + work->nnz;
  }
  // Too small a weight for the leaving variable also forces the reset. Otherwise q and l are
  // assigned here, after the row loop, which may have altered both.
  if (!reset && gamma / (arq * arq) > kSteepMinWeight) {
    p->weights[q] = vf[q] == 1 ? 1.0 : 0.0;
    p->weights[l] = gamma / (arq * arq);
    return units;
  }
  logdebug(work->env, "Resetting Norm\n");
  resetweights(work, true);
  return units;
}

}  // namespace

void spxprimalbandinit(double opttol, double *bandthr) {
  int e = 0;
  // frexp gives the exponent e with opttol below 2^e. For opttol = 1e-6, e is -19, so the first
  // nonzero threshold is 2^-19, about 1.9e-6, and threshold 58 is 2^38.
  std::frexp(opttol, &e);
  bandthr[0] = 0;
  for (int32_t k = 1; k < SPX_NBANDS - 1; k++) bandthr[k] = std::ldexp(1.0, e + k - 1);
  bandthr[SPX_NBANDS - 1] = std::numeric_limits<double>::infinity();
}

// The stored list is used only when it is nonempty and liststate is 1, the value set by
// spxpricefull. Any other state, including the 2 left by spxpriceupdate, leads to a full pass.
template <typename T>
void spxpricechoose(spxwork *work, workctr *wc) {
  const spxprimalrec *p = work->primalrec;
  if (p->listcount > 0 && p->liststate == 1) {
    spxfindcbarmax<T>(work, wc);
  } else {
    spxpricefull<T>(work, wc);
  }
}

// One pass suffices because the list restarts whenever a higher band appears. With thresholds 0,
// 1, 2, 4, 8 and scores 3, 5, 9, 6, the list holds 3, then 5, then 9, and 6 is skipped.
template <typename T>
void spxpricefull(spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  const T *dj = spxwidthof<T>(work).dj;
  const int32_t nm = work->n + work->m;
  const double tol = pricetol(work);
  p->bandlevel = 0;
  p->listcount = 0;
  for (int32_t j = 0; j < nm; j++) {
    const int32_t st = work->vstat[j];
    if (st == VSTAT_FREE) {
      // The first free variable discards a list from a lower band; if very large scores already
      // reached this band, it simply joins them.
      if (p->bandlevel != SPX_FREEBAND) {
        p->bandlevel = SPX_FREEBAND;
        p->listcount = 0;
      }
      p->plist[p->listcount++] = j;
    } else if (attractive(st, dj[j], tol)) {
      const double s = scoreof(p, dj, j);
      if (s <= p->bandthr[p->bandlevel]) continue;
      const int32_t k = bandof(p->bandthr, s, p->bandlevel);
      if (k > p->bandlevel) {
        p->bandlevel = k;
        p->listcount = 0;
      }
      p->plist[p->listcount++] = j;
    }
  }
  workadd(wc, 2.0 * nm * wc->rate);
  p->liststate = 1;
  spxfindcbarmax<T>(work, wc);
}

// Among bounded candidates the highest score wins and the earliest keeps a tie. The scan neither
// removes entries nor changes the list.
template <typename T>
void spxfindcbarmax(spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  const T *dj = spxwidthof<T>(work).dj;
  const double tol = pricetol(work);
  p->chosen = -1;
  if (p->listcount <= 0) return;
  double best = 0;
  int32_t walked = 0;
  for (int32_t t = 0; t < p->listcount; t++) {
    const int32_t j = p->plist[t];
    const int32_t st = work->vstat[j];
    walked++;
    if (st == VSTAT_FREE) {
      p->chosen = j;
      // A free variable may move either way, so its direction follows the sign of its reduced
      // cost, and it ends the search at once. For bounded candidates enterdir is left unchanged.
      work->enterdir = dj[j] > 0 ? 1 : 0;
      break;
    }
    if (attractive(st, dj[j], tol)) {
      const double s = scoreof(p, dj, j);
      if (s > best) {
        p->chosen = j;
        best = s;
      }
    } else {
      logdebug(work->env, "Error:ZELVFindCbarMax\n");
    }
  }
  workadd(wc, 4.0 * walked * wc->rate);
}

template <typename T>
void spxpivotrowcopy(spxwork *work, luvec<T> *rho, luvec<T> *out, workctr *wc) {
  spxrowcopy *rc = work->rowcopy;
  if (!spxrowcopyactive(rc)) {
    // No row copy in use: the same row from the whole row-wise matrix.
    spxwidth<T> &vw = spxwidthof<T>(work);
    // spxpivotrowfull reads col2out and writes pivrow, so other vectors are exchanged with these.
    // A separate rho then holds the former contents of col2out, not its own.
    if (rho != &vw.col2out) std::swap(*rho, vw.col2out);
    spxpivotrowfull<T>(work, 1, wc);
    if (out != &vw.pivrow) std::swap(*out, vw.pivrow);
    return;
  }
  const int32_t m = work->m, n = work->n;
  spxrowcopyclearnnz(rc);
  if (rho->count < 0) {
    int32_t k = 0;
    for (int32_t i = 0; i < m; i++) {
      const T x = rho->val[i];
      if (std::fabs(x) > work->zerotol) {
        rho->val[k] = x;
        rho->idx[k++] = i;
      }
    }
    rho->count = k;
    spxrowcopylistnnz(rc, k, rho->idx);
  } else {
    spxrowcopylistnnz(rc, rho->count, rho->idx);
  }
  // This is the complement of the sparse test in spxpivotrowfull. With m = 1000, n = 2000 and nnz
  // = 10000, dense is chosen from 67 entries of rho on.
  const int dense = static_cast<double>(m) * n <= 3.0 * static_cast<double>(work->nnz) * rho->count;
  int32_t structcount = 0;
  spxrowcopypivotrow<T>(rc, work, dense, 0, rho, work->zerotol, out, &structcount, wc);
  // The refactorization rule counts the row as a copy of one block forms it (the block count
  // follows the thread count).
  if (wc != nullptr) {
    work->facstart += spxrowcopyblockunits(rc, rho->count, dense, false) * wc->rate;
  }
  const int32_t q = work->entervar;
  if (q >= 0 && q < n) {
    // The entry of q is appended behind the row just formed, so out needs a spare slot. A q from n
    // upward gets no such entry.
    out->idx[out->count] = q;
    out->val[out->count++] = static_cast<T>(work->colpivot);
  }
  work->pivnseg = 0;
}

template <typename T>
void spxpivotrowfull(spxwork *work, int compress, workctr *wc) {
  spxwidth<T> &vw = spxwidthof<T>(work);
  const luvec<T> &rho = vw.col2out;
  luvec<T> &out = vw.pivrow;
  const int32_t m = work->m, n = work->n, nm = n + m;
  const double zt = work->zerotol;
  const int64_t *rowbeg = work->rowbeg;
  const int32_t *rowcnt = work->rowcnt, *rowind = work->rowind;
  const double *rowval = work->rowval;
  double units = 0;
  work->pivnseg = 0;
  // Accumulating by touched columns pays only while rho is short; a dense rho always takes the
  // full-length path.
  if (rho.count >= 0 &&
      static_cast<double>(m) * n > 3.0 * static_cast<double>(work->nnz) * rho.count) {
    // Both zerobuf and sblist must be all zero on entry, and the gathering loop restores them. A
    // nonzero leftover would corrupt a later row or hide a column from it.
    T *acc = vw.zerobuf;
    int32_t *mark = work->sblist;
    int32_t touched = 0;
    for (int32_t t = 0; t < rho.count; t++) {
      const int32_t i = rho.idx[t];
      const T r = rho.val[t];
      for (int64_t k = rowbeg[i]; k < rowbeg[i] + rowcnt[i]; k++) {
        const int32_t j = rowind[k];
        // A separate mark is needed because a sum can cancel: after +2 and -2 the accumulator is 0
        // again, and testing it would list the column twice.
        if (mark[j] == 0) {
          mark[j] = 1;
          out.idx[touched++] = j;
        }
        acc[j] += r * static_cast<T>(rowval[k]);
      }
      units += 4.0 * rowcnt[i];
    }
    int32_t pos = 0;
    for (int32_t t = 0; t < touched; t++) {
      const int32_t j = out.idx[t];
      const T x = acc[j];
      acc[j] = 0;
      mark[j] = 0;
      if (std::fabs(x) > zt) {
        out.idx[pos] = j;
        out.val[pos++] = x;
      }
    }
    // The unit columns of the rows reproduce rho itself, so its entries are copied behind the
    // structural part at n + i, without a tolerance test.
    for (int32_t t = 0; t < rho.count; t++) {
      out.idx[pos] = n + rho.idx[t];
      out.val[pos++] = rho.val[t];
    }
    out.count = pos;
    units += 9.0 * rho.count + 4.0 * touched;
    workadd(wc, units * wc->rate);
    return;
  }
  // The output array serves as the accumulator, so it needs n + m places even when the result is
  // packed afterwards.
  T *val = out.val;
  std::fill(val, val + nm, T(0));
  units += nm;
  auto addrow = [&](int32_t i, T r) {
    for (int64_t k = rowbeg[i]; k < rowbeg[i] + rowcnt[i]; k++)
      val[rowind[k]] += r * static_cast<T>(rowval[k]);
    units += 3.0 * rowcnt[i];
  };
  const bool rhodense = rho.count < 0;
  if (rhodense) {
    for (int32_t i = 0; i < m; i++) {
      if (std::fabs(rho.val[i]) > zt) addrow(i, rho.val[i]);
    }
    units += 3.0 * m;
  } else {
    for (int32_t t = 0; t < rho.count; t++) addrow(rho.idx[t], rho.val[t]);
    units += 4.0 * rho.count;
  }
  if (compress != 0) {
    int32_t pos = 0;
    for (int32_t j = 0; j < n; j++) {
      const T x = val[j];
      if (std::fabs(x) > zt) {
        out.idx[pos] = j;
        // Packing in place works because pos never exceeds j, and the entries appended afterwards
        // come from rho, a separate vector.
        val[pos++] = x;
      }
    }
    const int32_t kept = pos;
    if (rhodense) {
      for (int32_t i = 0; i < m; i++) {
        if (std::fabs(rho.val[i]) > zt) {
          out.idx[pos] = n + i;
          val[pos++] = rho.val[i];
        }
      }
      units += n + m + 2.0 * kept + 2.0 * (pos - kept);
    } else {
      for (int32_t t = 0; t < rho.count; t++) {
        out.idx[pos] = n + rho.idx[t];
        val[pos++] = rho.val[t];
      }
      units += n + 2.0 * kept + 4.0 * rho.count;
    }
    out.count = pos;
  } else {
    if (rhodense) {
      for (int32_t i = 0; i < m; i++) val[n + i] = rho.val[i];
      units += 2.0 * m;
    } else {
      for (int32_t t = 0; t < rho.count; t++) val[n + rho.idx[t]] = rho.val[t];
      units += 3.0 * rho.count;
    }
    out.count = -1;
  }
  workadd(wc, units * wc->rate);
}

// The unit vector of the leaving row is solved backward to give rho, from which the pivot row
// follows; the weight updates need both that row and the held entering column. colin is free for
// reuse once rho is saved, and the updates do overwrite it.
template <typename T>
void spxprimalprice(spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(work);
  lufactor<T> *f = spxfactorof<T>(work);
  luvec<T> &e = vw.colin;  // svec3
  e.count = 1;
  e.idx[0] = work->leaverow;
  e.val[0] = 1;
  work->rowpivot = 0;
  lubtransave(f, &e, &vw.col2out, wc);
  if (work->pwl != nullptr) {
    spxpivotrowfull<T>(work, 1, wc);
  } else {
    spxpivotrowcopy<T>(work, &vw.col2out, &vw.pivrow, wc);
  }
  // This may pack the entering column in place, so the update that follows can meet it in packed
  // form.
  if (work->exactnorm > 0 && p->dualweights != nullptr) dualnormupdate<T>(work, f, wc);
  double units = 0;
  if (work->pricerule == 2) {
    units = devexupdate<T>(work, f);
  } else if (work->pricerule != 0) {
    units = steepupdate<T>(work, f, wc);
  }
  // The pivot is known from the column and from the row, and their relative gap is recorded as a
  // measure of accuracy: magnitudes 3 and 2.96 give 0.04 / 4 = 0.01.
  const double cp = std::fabs(work->colpivot);
  lpstatadd(spxnumstatrec(work, 6), std::fabs(std::fabs(work->rowpivot) - cp) / (cp + 1));
  workadd(wc, units * wc->rate);
}

// Scores use the current weights and the stored pivot row, so spxprimalprice must have run for
// this pivot first. Candidates found along the row are buffered, then merged with the surviving
// old list.
template <typename T>
void spxpriceupdate(spxwork *work, workctr *wc, T theta) {
  spxprimalrec *p = work->primalrec;
  spxwidth<T> &vw = spxwidthof<T>(work);
  T *dj = vw.dj;
  const luvec<T> &row = vw.pivrow;
  const int32_t nm = work->n + work->m;
  const double tol = pricetol(work);
  // The buffer is borrowed from the factor, and its used entries are set back to zero before
  // returning.
  int32_t *buf = spxfactorof<T>(work)->wlist;
  int32_t nbuf = 0;
  const bool denserow = row.count < 0;
  forrow(row, nm, work->zerotol, [&](int32_t j, T a) {
    dj[j] -= theta * a;
    const int32_t st = work->vstat[j];
    if (st >= 0) {
      const double ad = static_cast<double>(std::fabs(dj[j]));
      if (ad > work->basicdjmax) {
        work->basicdjmax = ad;
        if (denserow) lpstatadd(spxnumstatrec(work, 5), ad);
      }
    } else if (attractive(st, dj[j], tol)) {
      const double s = scoreof(p, dj, j);
      if (s <= p->bandthr[p->bandlevel]) return;
      const int32_t k = bandof(p->bandthr, s, p->bandlevel);
      if (k > p->bandlevel) {
        p->bandlevel = k;
        p->listcount = 0;
        // The used part must be cleared before nbuf drops to 0, because the final clearing covers
        // only entries counted by then.
        for (int32_t t = 0; t < nbuf; t++) buf[t] = 0;
        nbuf = 0;
      }
      buf[nbuf++] = j;
    }
  });
  double units = denserow ? 2.0 * nm : 4.0 * row.count;
  p->dualstate = 1;
  // The recorded maximum decays on each call with a positive sqrtish, by a divisor of at most 30,
  // so old peaks fade.
  const int32_t sq = std::min(work->sqrtish, 30);
  if (sq > 0) work->basicdjmax /= sq;
  // The list is emptied with the reset because its bands were computed from the old weights. The
  // buffered candidates are dropped too, and varflag is left alone.
  if (work->pricerule == 2 && work->dvxcount > 0 && work->dvxratios / work->dvxcount > 3) {
    work->dvxratios = 0;
    work->dvxcount = 1;
    resetweights(work, false);
    work->dvxwork = 0;
    p->listcount = 0;
    units += nm;
  } else {
    // Marks prevent duplicates: an old entry that was also buffered is dropped here and comes back
    // from the buffer. Unmarked bounded entries stay only if still attractive and above the
    // current band's threshold. Free ones are never buffered, so they are kept without that test.
    int32_t *mark = work->sblist;
    for (int32_t t = 0; t < nbuf; t++) mark[buf[t]] = 1;
    const int32_t old = p->listcount;
    int32_t kept = 0;
    for (int32_t t = 0; t < old; t++) {
      const int32_t j = p->plist[t];
      const int32_t st = work->vstat[j];
      const bool keep = st == VSTAT_FREE || (mark[j] == 0 && attractive(st, dj[j], tol) &&
                                             scoreof(p, dj, j) > p->bandthr[p->bandlevel]);
      if (keep) p->plist[kept++] = j;
    }
    for (int32_t t = 0; t < nbuf; t++) {
      // Unmarking during the merge returns sblist to all zero, as spxpivotrowfull requires.
      mark[buf[t]] = 0;
      p->plist[kept + t] = buf[t];
    }
    p->listcount = kept + nbuf;
    units += 2.0 * old + 2.0 * p->listcount;
  }
  for (int32_t t = 0; t < nbuf; t++) buf[t] = 0;
  workadd(wc, units * wc->rate);
  p->liststate = 2;
}

// The template bodies are visible only in this source file, so each function callers need must be
// instantiated here for both precisions.
#define ZELVON_PRIMALPRICE(T)                                                     \
  template void spxpricechoose<T>(spxwork *, workctr *);                          \
  template void spxpricefull<T>(spxwork *, workctr *);                            \
  template void spxfindcbarmax<T>(spxwork *, workctr *);                          \
  template void spxprimalprice<T>(spxwork *, workctr *);                          \
  template void spxpriceupdate<T>(spxwork *, workctr *, T);                       \
  template void spxpivotrowcopy<T>(spxwork *, luvec<T> *, luvec<T> *, workctr *); \
  template void spxpivotrowfull<T>(spxwork *, int, workctr *);
ZELVON_PRIMALPRICE(double)
ZELVON_PRIMALPRICE(long double)
#undef ZELVON_PRIMALPRICE

}  // namespace zelvon
