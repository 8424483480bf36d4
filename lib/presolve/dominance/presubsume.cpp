// Redundant '<' rows found through another row: a clique row (at most one of its binary
// literals is 1) goes when some other row already forbids any two of its literals together,
// and of two rows proportional on the shorter one's support the one the other implies goes.
// Partners are enumerated through the shortest column of the row under test and matched
// column by column, stopping as soon as no partner is left. A deleted row is redundant, so
// neither reduction needs a record.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/store/mdlrec.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predomred.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Coefficient comparisons.
constexpr double COEFTOL = 1e-10;
// Two literals of a clique at 1 must exceed the other row's side by more than this (the
// largest double below 1e-4).
constexpr double CLIQUEEXCESS = 9.999999999999999e-05;
// Activity slack of the implication test between proportional rows.
constexpr double IMPLYTOL = 1e-6;
// Ratios of proportional rows compared.
constexpr double MINRATIO = 0.001;
constexpr double MAXRATIO = 1000.0;
// Work between two limit checks and the caps on one call.
constexpr double CHECKWORK = 1e7;
constexpr double WORKSHARE = 0.2;
constexpr double NNZFACTOR = 1000.0;
constexpr double NNZBASE = 1e6;
constexpr double NOMAG = 1e100;

double workread(const prewmodel *w) { return w->work != nullptr ? w->work->work : 0.0; }

// The limit test before each row; *stop set ends the call with 0.
struct rowlimits {
  prewmodel *w;
  ZLVenv *env;
  stopwatch *watch;
  double start;
  double last;
  double cap;
  int test(bool *stop) {
    if (watch != nullptr && w->work != nullptr && swlimitreached(watch, &w->work->work)) {
      *stop = true;
      return 0;
    }
    const double now = workread(w);
    if (now - last > CHECKWORK) {
      last = now;
      int rc = preprogress(env, w);
      if (rc != 0) return rc;
      int32_t restart = 0;
      rc = prechecklimits(env, w, &restart);
      if (rc != 0) return rc;
      if (w->prelimit < 0 || restart != 0) *stop = true;
    }
    if (now - start > cap) *stop = true;
    return 0;
  }
};

bool binarycol(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr && w->coltype[j] != 'C' && (w->colflags[j] & PRE_FSEMI) == 0 &&
         w->lb[j] == 0.0 && w->ub[j] == 1.0;
}

// Whether row p is a clique row; its literals (column, or its complement ~column for a negative
// coefficient) go to lits with the negated column length as key.
bool cliquerow(const prewmodel *w, int32_t p, int32_t *lits, double *keys, int32_t *count) {
  if (w->rowcnt[p] < 2 || w->sense[p] != '<') return false;
  double f = -1.0;
  double negsum = 0.0;
  int32_t k = 0;
  for (const prenode *e = w->rowhead[p]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    const int32_t j = e->col;
    if (!binarycol(w, j)) return false;
    const double mag = std::fabs(e->coef);
    if (f < 0) f = mag;
    if (std::fabs(mag - f) > COEFTOL) return false;
    if (e->coef < 0) negsum += mag;
    lits[k] = e->coef > 0 ? j : ~j;
    keys[k] = -static_cast<double>(w->colcnt[j]);
    ++k;
  }
  prework(w, static_cast<double>(k));
  *count = k;
  return std::fabs(w->rhs[p] + negsum - f) <= COEFTOL;
}

}  // namespace

int precliqsub(prewmodel *w, ZLVenv *env, stopwatch *watch) {
  const int32_t m = w->nrows;
  int32_t count = 0;
  const int32_t *list = nullptr;
  prebuf<int32_t> all(env, m);
  if (!all.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  if (w->chgq != nullptr) {
    preqrows2(w->chgq, w, &count, &list);
  } else {
    for (int32_t i = 0; i < m; ++i) all[i] = i;
    count = m;
  }
  prebuf<int32_t> rows(env, count);
  prebuf<int32_t> ctr(env, m, true);
  prebuf<double> min1(env, m);
  prebuf<double> min2(env, m);
  prebuf<int32_t> lits(env, w->ncols);
  prebuf<double> keys(env, w->ncols);
  if (!rows.ok() || !ctr.ok() || !min1.ok() || !min2.ok() || !lits.ok() || !keys.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t q = 0; q < count; ++q) rows[q] = list != nullptr ? list[q] : all[q];
  rowlimits lim{w, env, watch, workread(w), workread(w), WORKSHARE * w->workbudget};
  for (int32_t q = 0; q < count; ++q) {
    bool stop = false;
    const int rc = lim.test(&stop);
    if (rc != 0) return rc;
    if (stop) break;
    const int32_t p = rows[q];
    int32_t n = 0;
    if (!cliquerow(w, p, lits.get(), keys.get(), &n)) continue;
    sortdbldesci(n, keys.get(), lits.get());
    // Rows through the first literal's column with the literal's sign start the count.
    const int32_t l0 = lits[0];
    const int32_t c0 = l0 >= 0 ? l0 : ~l0;
    int64_t visited = 0;
    int32_t started = 0;
    for (const prenode *e = w->colhead[c0]; e != nullptr; e = e->nextincol) {
      ++visited;
      if (e->col < 0 || e->row == p) continue;
      if ((e->coef > 0) != (l0 >= 0)) continue;
      ctr[e->row] = 1;
      min1[e->row] = std::fabs(e->coef);
      min2[e->row] = NOMAG;
      ++started;
    }
    int32_t advanced = started;
    for (int32_t k = 1; k < n && advanced > 0; ++k) {
      advanced = 0;
      const int32_t lk = lits[k];
      const int32_t ck = lk >= 0 ? lk : ~lk;
      for (const prenode *e = w->colhead[ck]; e != nullptr; e = e->nextincol) {
        ++visited;
        if (e->col < 0 || e->row == p) continue;
        const int32_t r = e->row;
        if (ctr[r] != k || (e->coef > 0) != (lk >= 0)) continue;
        ++ctr[r];
        ++advanced;
        const double mag = std::fabs(e->coef);
        if (mag < min1[r]) {
          min2[r] = min1[r];
          min1[r] = mag;
        } else if (mag < min2[r]) {
          min2[r] = mag;
        }
      }
    }
    bool redundant = false;
    for (const prenode *e = w->colhead[c0]; e != nullptr; e = e->nextincol) {
      ++visited;
      if (e->col < 0 || e->row == p) continue;
      const int32_t r = e->row;
      if (!redundant && ctr[r] == n && w->rowmininf[r] == 0 &&
          w->rowminact[r] + min1[r] + min2[r] > CLIQUEEXCESS) {
        redundant = true;
      }
      ctr[r] = 0;
    }
    prework(w, 2.0 * static_cast<double>(visited));
    if (redundant) {
      predelrow(w, p);
      w->rowsnorecord = 1;
    }
  }
  return 0;
}

int presubsume(prewmodel *w, ZLVenv *env, stopwatch *watch) {
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  int32_t ncand = 0;
  for (int32_t i = 0; i < m; ++i) ncand += w->sense[i] == '<' && w->rowcnt[i] > 1 ? 1 : 0;
  prework(w, static_cast<double>(m));
  if (ncand == 0) return 0;

  // Column-wise copy of the live entries.
  prebuf<int32_t> cbeg(env, int64_t{n} + 1);
  if (!cbeg.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    cbeg[j] = static_cast<int32_t>(total);
    total += prelen(w->colcnt[j]);
  }
  cbeg[n] = static_cast<int32_t>(total);
  prebuf<int32_t> cind(env, total);
  prebuf<double> cval(env, total);
  prebuf<int32_t> cand(env, ncand);
  prebuf<double> key(env, ncand);
  prebuf<int32_t> ctr(env, m, true);
  prebuf<double> ratio(env, m);
  prebuf<int32_t> ecol(env, n);
  prebuf<double> ecoef(env, n);
  prebuf<double> elen(env, n);
  if (!cind.ok() || !cval.ok() || !cand.ok() || !key.ok() || !ctr.ok() || !ratio.ok() ||
      !ecol.ok() || !ecoef.ok() || !elen.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) {
    int32_t pos = cbeg[j];
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      cind[pos] = e->row;
      cval[pos] = e->coef;
      ++pos;
    }
  }
  prework(w, 3.0 * static_cast<double>(total) + n);
  // Candidates, cheapest columns first.
  int32_t k = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (w->sense[i] != '<' || w->rowcnt[i] <= 1) continue;
    double s = 0.0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) s += w->colcnt[e->col];
    }
    cand[k] = i;
    key[k] = s;
    ++k;
  }
  sortdblasci(ncand, key.get(), cand.get());

  const double base = w->model != nullptr && w->model->data != nullptr
                          ? static_cast<double>(w->model->data->numnzs)
                          : static_cast<double>(w->nnz);
  rowlimits lim{w,           env,
                watch,       workread(w),
                workread(w), std::min(WORKSHARE * w->workbudget, NNZFACTOR * base + NNZBASE)};
  for (int32_t q = 0; q < ncand; ++q) {
    bool stop = false;
    const int rc = lim.test(&stop);
    if (rc != 0) return rc;
    if (stop) break;
    const int32_t I = cand[q];
    if (w->rowcnt[I] <= 1) continue;
    int32_t len = 0;
    for (const prenode *e = w->rowhead[I]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      ecol[len] = e->col;
      ecoef[len] = e->coef;
      elen[len] = static_cast<double>(w->colcnt[e->col]);
      ++len;
    }
    sortdblascdi(len, elen.get(), ecoef.get(), ecol.get());
    const int32_t k0 = ecol[0];
    const double a0 = ecoef[0];
    int64_t visited = len;
    int32_t advanced = 0;
    for (int32_t p = cbeg[k0]; p < cbeg[k0 + 1]; ++p) {
      const int32_t O = cind[p];
      if (O == I || w->rowcnt[O] < len) continue;
      const double Q = cval[p] / a0;
      if (Q > MINRATIO && Q < MAXRATIO) {
        ratio[O] = Q;
        ctr[O] = 1;
        ++advanced;
      }
    }
    visited += cbeg[k0 + 1] - cbeg[k0];
    for (int32_t x = 1; x < len && advanced > 0; ++x) {
      advanced = 0;
      const int32_t kx = ecol[x];
      const double ax = ecoef[x];
      for (int32_t p = cbeg[kx]; p < cbeg[kx + 1]; ++p) {
        const int32_t O = cind[p];
        if (ctr[O] != x || w->rowcnt[O] <= 0) continue;
        if (std::fabs(cval[p] - ratio[O] * ax) < COEFTOL * std::fabs(ax)) {
          ++ctr[O];
          ++advanced;
        }
      }
      visited += cbeg[kx + 1] - cbeg[kx];
    }
    bool deleted = false;
    for (int32_t p = cbeg[k0]; p < cbeg[k0 + 1]; ++p) {
      const int32_t O = cind[p];
      if (ctr[O] == 0) continue;
      if (!deleted && ctr[O] == len && w->rowcnt[O] > 0 && w->rowcnt[I] > 0) {
        const double Q = ratio[O];
        if (w->rowmininf[I] == 0 && w->rowmininf[O] == 0 &&
            w->rowminact[O] + IMPLYTOL > Q * w->rowminact[I]) {
          if (w->chgq != nullptr) premarkrowcols(w->chgq, w, I);
          predelrow(w, I);
          deleted = true;
        } else if (w->sense[O] == '<' && w->rowmaxinf[I] == 0 && w->rowmaxinf[O] == 0 &&
                   Q * w->rowmaxact[I] > w->rowmaxact[O] - IMPLYTOL) {
          if (w->chgq != nullptr) premarkrowcols(w->chgq, w, O);
          predelrow(w, O);
        }
      }
      ctr[O] = 0;
    }
    prework(w, 2.0 * static_cast<double>(visited));
  }
  return 0;
}

}  // namespace zelvon
