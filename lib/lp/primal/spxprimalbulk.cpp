// The bulk pivot pass of the primal start: many pivots on one factorization, each new column
// checked against the rows touched by the earlier pivots' rows of the basis inverse.
#include "lp/primal/spxprimalbulk.h"

#include <algorithm>
#include <cmath>

#include "lp/factor/lusolve.h"
#include "lp/factor/lusolveutil.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/primal/spxprimaldual.h"
#include "lp/primal/spxprimalloop.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/primal/spxprimalsol.h"
#include "lp/dual/spxsolve.h"
#include "model/callbacks/callback.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Fewer attractive variables than this leave the work to the phase loop.
constexpr int32_t kMinCandidates = 1000;
// Pivots below this magnitude, or steps this far negative, are skipped.
constexpr double kMinPivot = 0.001;
// A further sweep needs more than this many pivots; at most this many sweeps repeat.
constexpr double kMinSweepPivots = 500;
constexpr int kMaxRepeats = 9;

bool violated(char code) { return code == 'A' || code == 'B'; }

// Row marks and merits of one pass, freed on every exit.
struct bulkscratch {
  ZLVenv *env;
  int32_t *mark = nullptr;
  double *merit = nullptr;
  ~bulkscratch() {
    envfree(env, mark);
    envfree(env, merit);
  }
};

}  // namespace

template <typename T>
int spxprimalbulk(spxwork *work, workctr *wc) {
  ZLVenv *env = work->env;
  spxprimalrec *p = work->primalrec;
  spxprimalvals<T> &pv = spxprimalvalsof<T>(p);
  spxwidth<T> &vw = spxwidthof<T>(work);
  const int32_t n = work->n, m = work->m, nm = n + m;
  const double inf = work->infbound;
  const T tinf = static_cast<T>(inf);
  const T eps = static_cast<T>(work->feastol);

  bulkscratch scratch{env};
  scratch.mark = static_cast<int32_t *>(envmalloc(env, std::max(m, 1) * sizeof(int32_t)));
  scratch.merit = static_cast<double *>(envmalloc(env, std::max(nm, 1) * sizeof(double)));
  if (scratch.mark == nullptr || scratch.merit == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t *mark = scratch.mark;
  double *merit = scratch.merit;

  work->leaverow = -1;
  work->entervar = -1;
  int sweeps = 0;
  int tries = 2;
  bool finish = false;
  while (!finish) {
    // A sweep starts on a fresh factorization.
    for (int32_t i = 0; i < m; i++) mark[i] = 0;
    const double it0 = work->iters;
    if (work->request == 0) work->request = 2;

    // Factorize and recompute the basic solution; when the basic solution asks for a new
    // factorization, the first sweep tries once more.
    for (int t = 0; t < tries; t++) {
      int r;
      do {
        r = lurefactor<T>(work, wc);
      } while (r == 1);
      if (r > 1) return r;
      if (work->status != SPX_RUNNING) break;
      work->request = 0;
      r = spxprimalcrush<T>(work, wc);
      if (r != 0) return r;
      if (work->request != 1) break;
    }
    // A discarded basis still waiting for its factorization is left to the phase loop.
    if (work->status != SPX_RUNNING || work->request == 1) break;

    // Phase 1 prices the infeasibilities (the costs only while the record keeps them on), with a
    // tolerance scaled by the big-M weight; a solve that only needs a feasible basis stops on
    // reaching phase 2.
    lufactor<T> *f = spxfactorof<T>(work);
    const bool ph1 = work->phase1 != 0;
    const double tol = ph1 ? p->bigm * p->p1scale : work->opttol;
    const bool costs = !ph1 || p->costson != 0;
    if (!ph1 && work->datakind2 != 0) break;

    // Dual values in full, for the pricing of every nonbasic variable.
    p->dualstate = 0;
    spxpiupdate<T>(work, wc);
    work->wflags |= SPX_WBASICSOL | SPX_WDJFRESH;
    if (nm < 1) break;

    // Candidates: free ones first, then the attractive ones at a bound.
    const T *y = pv.duals;
    T *dj = vw.dj;
    int32_t nfree = 0, nbound = 0;
    double units = nm;
    double sum = 0;
    for (int32_t j = 0; j < nm; j++) {
      const int32_t st = work->vstat[j];
      dj[j] = 0;
      if (st != VSTAT_LOWER && st != VSTAT_UPPER && st != VSTAT_FREE) continue;
      T d;
      int32_t len = 0;
      if (j >= n) {
        d = -y[j - n];
      } else {
        d = costs ? static_cast<T>(work->cost[j]) : T(0);
        const int64_t b = work->colbeg[j];
        len = work->colcnt[j];
        for (int32_t t = 0; t < len; t++) {
          d -= static_cast<T>(work->colval[b + t]) * y[work->colind[b + t]];
        }
        units += len;
      }
      dj[j] = d;
      const double ad = std::fabs(static_cast<double>(d));
      if (st == VSTAT_FREE) {
        if (!(ad > tol)) continue;
        // Free candidates gather at the front; a bound candidate there moves behind them.
        if (nbound > 0) {
          p->plist[nfree + nbound] = p->plist[nfree];
          merit[nfree + nbound] = merit[nfree];
        }
        p->plist[nfree] = j;
        merit[nfree] = 1.0 / (len + 1);
        nfree++;
      } else {
        if (!((st == VSTAT_LOWER && d < -tol) || (st == VSTAT_UPPER && d > tol))) continue;
        p->plist[nfree + nbound] = j;
        merit[nfree + nbound] = j >= n ? ad : ad / (len + 1);
        nbound++;
      }
      sum += ad;
    }
    workadd(wc, units * wc->rate);
    const int32_t ncand = nfree + nbound;

    // Only a large set is worth the pass; a small one is left to the phase loop.
    if (ncand < kMinCandidates) break;
    work->dualinf = sum;
    spxprimallog<T>(work, wc);

    // Order by merit within each group: free columns by shortness, the others by reduced cost
    // per column entry.
    sortdbldesci(nfree, merit, p->plist);
    sortdbldesci(nbound, merit + nfree, p->plist + nfree);

    // Pivots on one factorization: a candidate with an entry in a row that an earlier pivot's row
    // of the basis inverse touches is skipped, so the old factor still gives its column exactly.
    luvec<T> &col = vw.colout;
    int32_t nviol = work->phase1;
    bool newsweep = false;
    for (int32_t c = 0; c < ncand && !finish && !newsweep; c++) {
      const int32_t q = p->plist[c];
      const int32_t st = work->vstat[q];
      if (st != VSTAT_LOWER && st != VSTAT_UPPER && st != VSTAT_FREE) continue;
      bool touched = false;
      if (q >= n) {
        touched = mark[q - n] != 0;
      } else {
        const int64_t b = work->colbeg[q];
        for (int32_t t = 0; t < work->colcnt[q] && !touched; t++) {
          touched = mark[work->colind[b + t]] != 0;
        }
      }
      if (touched) continue;
      const int rc = spxprimalpolls(work, wc);
      if (rc != 0) return rc;
      if (work->status != SPX_RUNNING) {
        finish = true;
        break;
      }

      // Column, held negated when q decreases.
      work->entervar = q;
      const bool down = st == VSTAT_UPPER || (st == VSTAT_FREE && dj[q] > 0);
      spxftranentering<T>(work, down ? 1 : 0, wc);
      if (col.count < 0) {
        int32_t k = 0;
        for (int32_t i = 0; i < m; i++) {
          const T v = col.val[i];
          if (luabs(v) > static_cast<T>(work->zerotol)) {
            col.idx[k] = i;
            col.val[k++] = v;
          }
        }
        col.count = k;
        workadd(wc, m * wc->rate);
      }

      // Ratio test.
      T theta = 0, piv = 0;
      int32_t k;
      if (ph1) {
        k = spxprimalratio<T>(work, m, &col, vw.xb, p->brange, work->rowflag, eps,
                              static_cast<T>(work->pivottol), tinf, tinf, &theta, &piv, p->ratioidx,
                              pv.ratioval, wc);
      } else {
        luvec<T> &buf = vw.colin;
        k = spxprimalratiofeas<T>(work, m, p->ratioparam, work->colcnt, f->basishead, &col, eps,
                                  static_cast<T>(work->pivottol), tinf, tinf, vw.xb, p->brange,
                                  work->rowflag, buf.idx, buf.val, &theta, &piv, wc);
      }
      if (k < 0) theta = tinf;
      const double lbq = work->lb[q], ubq = work->ub[q];
      if (k < 0 && (down ? !(lbq > -inf) : !(ubq < inf))) {
        // An unbounded direction: phase 2 confirms it on a fresh factor.
        if (!ph1) {
          work->leaverow = -1;
          work->entervar = -1;
          work->request = 7;
          finish = true;
          break;
        }
        continue;
      }

      T s;
      int32_t r = -1;
      if (k < 0 || static_cast<T>(ubq - lbq) <= theta) {
        // Bound flip.
        work->leaverow = -1;
        work->iters += 1;
        work->vstat[q] = down ? VSTAT_LOWER : VSTAT_UPPER;
        s = static_cast<T>(ubq - lbq);
      } else {
        if (piv < static_cast<T>(kMinPivot) || piv * theta < static_cast<T>(-kMinPivot)) continue;
        const T pe = col.val[k];
        r = col.idx[k];
        const int32_t last = col.count - 1;
        col.idx[k] = col.idx[last];
        col.val[k] = col.val[last];
        col.count = last;
        work->iters += 1;
        work->leaverow = r;
        const char code = work->rowflag[r];
        if (theta >= -eps && theta <= eps && st != VSTAT_FREE && code != 'X') work->degenpivots++;
        const int32_t j = f->basishead[r];
        work->vstat[q] = r;
        work->leavevar = j;
        f->basishead[r] = q;
        work->pivotflag = 0;
        const T x = vw.xb[r];
        const double R = p->brange[r];
        int32_t sj = spxprimalleavestat<T>(work, j, code, pe, x, R, theta, true);
        if (sj == VSTAT_UPPER && work->ub[j] >= inf) sj = VSTAT_LOWER;
        work->vstat[j] = sj;
        p->brange[r] = std::min(ubq - lbq, inf);
        const bool atlower = sj == VSTAT_LOWER || sj == VSTAT_FIXED;
        s = atlower ? x / pe : (x - static_cast<T>(work->ub[j] - work->lb[j])) / pe;
        T start = st == VSTAT_LOWER   ? static_cast<T>(lbq)
                  : st == VSTAT_UPPER ? static_cast<T>(ubq)
                                      : T(0);
        start += down ? -s : s;
        if (lbq > -inf) start -= static_cast<T>(lbq);
        vw.xb[r] = start;
        if (violated(code)) nviol--;
        if (lbq <= -inf) {
          work->rowflag[r] = 'F';
        } else {
          work->rowflag[r] = poscode<T>(start, p->brange[r], work->feastol, inf);
          if (violated(work->rowflag[r])) nviol++;
        }
      }

      // Basic values along the held column.
      for (int32_t t = 0; t < col.count; t++) {
        const int32_t i = col.idx[t];
        vw.xb[i] -= col.val[t] * s;
        char &code = work->rowflag[i];
        if (code == 'F') continue;
        const bool was = violated(code);
        code = poscode<T>(vw.xb[i], p->brange[i], work->feastol, inf);
        nviol += (violated(code) ? 1 : 0) - (was ? 1 : 0);
      }
      workadd(wc, 2.0 * col.count * wc->rate);

      if (ph1 && nviol == 0) {
        if (work->datakind2 != 0) {
          finish = true;
          break;
        }
        work->phase1 = 0;
        work->request = 8;
        tries = 1;
        newsweep = true;
        break;
      }
      if (!ph1 && nviol > 0) {
        finish = true;
        break;
      }

      // Rows touched by row r of the basis inverse are closed to later candidates.
      if (r >= 0) {
        luvec<T> &in = vw.col2in;
        luvec<T> &out = vw.col2out;
        in.idx[0] = r;
        in.val[0] = 1;
        in.count = 1;
        lubtransave(f, &in, &out, wc);
        if (out.count < 0) break;
        for (int32_t t = 0; t < out.count; t++) mark[out.idx[t]] = 1;
      }
    }
    if (finish) break;
    if (newsweep) continue;

    // End of the sweep: another one follows only while the sweeps still make many pivots.
    const double made = work->iters - it0;
    if (made < 1) break;
    work->pivotflag = 0;
    if (sweeps >= kMaxRepeats || made <= kMinSweepPivots) break;
    sweeps++;
    tries = 1;
    if (made <= 0.1 * ncand) break;
  }

  // The phase loop starts with a factorization.
  if (work->request == 0) work->request = 2;
  return 0;
}

template int spxprimalbulk<double>(spxwork *work, workctr *wc);
template int spxprimalbulk<long double>(spxwork *work, workctr *wc);

}  // namespace zelvon
