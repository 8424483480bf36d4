// Dominated columns. Column j moved in direction s dominates column k moved in direction t when
// the move of j is at least as cheap and uses at least as little of every '<' row as the move
// of k, with the same effect on every '=' row. When j can move that way without meeting a bound
// that matters (its bound there is implied), some optimal solution has k at the bound opposite
// to t, so k is fixed there. Partners are enumerated through one short pivot row; long rows
// with many compatible columns are handled as a set over the set's own row-wise copy.
//
// The first phase lets each column with an implied bound fix the columns it dominates; the
// second phase fixes columns dominated by a column whose direction the first phase never tried.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/partable.h"
#include "lp/factor/transpose.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predomred.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Comparisons of costs and coefficients.
constexpr double DOMTOL = 1e-10;
// The implied-bound test of a dominating column.
constexpr double IMPLTOL = 1e-9;
// Bounds at or beyond this magnitude are never fixed at.
constexpr double BIGBOUND = 1e8;
// Pivot rows up to this length are scanned pairwise.
constexpr int32_t SHORTROW = 50;
// Cap on pivot rows and sets.
constexpr int32_t SETCAP = 1000;
// Long rows with at most this many compatible columns are still scanned pairwise.
constexpr int32_t FEWCOMPAT = 5;
// Candidate caps: total entries, and entries per candidate from 11 candidates on.
constexpr int64_t MAXENTRIES = 2000000000;
constexpr int64_t MAXAVGLEN = 5000;
constexpr int32_t AVGFROM = 11;
// Work between two limit checks, and the share of the presolve budget one call may use.
constexpr double CHECKWORK = 1e7;
constexpr double WORKSHARE = 0.2;
// More columns than this: every pair test is charged.
constexpr int32_t MANYCOLS = 1000000;
constexpr double PAIRCHARGE = 10.0;

// State word bits.
constexpr uint32_t ST_DOWN = 1;   // lower bound implied: may dominate moving down
constexpr uint32_t ST_UP = 2;     // upper bound implied: may dominate moving up
constexpr uint32_t ST_UBFIN = 4;  // may be fixed at its upper bound
constexpr uint32_t ST_LBFIN = 8;  // may be fixed at its lower bound
constexpr uint32_t ST_EXCL = 16;  // excluded

bool continuous(const prewmodel *w, int32_t j) {
  return w->coltype == nullptr || w->coltype[j] == 'C';
}

}  // namespace

bool predomtest(const prewmodel *w, const predomcopy *copy, const uint32_t *sig, int s, int t,
                int32_t j, int32_t k, double *scratch) {
  if (w->ncols > MANYCOLS) prework(w, PAIRCHARGE);
  if (s * w->obj[j] > t * w->obj[k] + DOMTOL) return false;
  if (!continuous(w, j) && continuous(w, k)) return false;
  const uint32_t *sj = sig + 3 * int64_t{j};
  const uint32_t *sk = sig + 3 * int64_t{k};
  if (sj[0] != sk[0]) return false;
  const uint32_t posj = s > 0 ? sj[1] : sj[2];
  const uint32_t negj = s > 0 ? sj[2] : sj[1];
  const uint32_t posk = t > 0 ? sk[1] : sk[2];
  const uint32_t negk = t > 0 ? sk[2] : sk[1];
  if ((posj & ~posk) != 0 || (negk & ~negj) != 0) return false;
  if ((posj | negj | posk | negk) == 0) return false;
  const int32_t bj = copy->beg[j];
  const int32_t nj = copy->cnt[j];
  const int32_t bk = copy->beg[k];
  const int32_t nk = copy->cnt[k];
  prework(w, 2.0 * (nj + nk));
  // Rows of k first read j's value (0 where j is absent), then rows of j read k's.
  for (int32_t p = bk; p < bk + nk; ++p) scratch[copy->ind[p]] = 0.0;
  for (int32_t p = bj; p < bj + nj; ++p) scratch[copy->ind[p]] = s * copy->val[p];
  for (int32_t p = bk; p < bk + nk; ++p) {
    const int32_t r = copy->ind[p];
    const double aj = scratch[r];
    const double ak = t * copy->val[p];
    if (aj > ak + DOMTOL) return false;
    if (w->sense[r] == '=' && std::fabs(ak - aj) > DOMTOL) return false;
  }
  for (int32_t p = bj; p < bj + nj; ++p) scratch[copy->ind[p]] = 0.0;
  for (int32_t p = bk; p < bk + nk; ++p) scratch[copy->ind[p]] = t * copy->val[p];
  for (int32_t p = bj; p < bj + nj; ++p) {
    const int32_t r = copy->ind[p];
    const double aj = s * copy->val[p];
    const double ak = scratch[r];
    if (aj > ak + DOMTOL) return false;
    if (w->sense[r] == '=' && std::fabs(ak - aj) > DOMTOL) return false;
  }
  return true;
}

// The state of one call.
struct predomrun {
  prewmodel *w;
  ZLVenv *env;
  stopwatch *watch;
  int32_t n;
  int32_t m;
  double inf;
  int32_t cap;  // min(n + 1, SETCAP)
  predomcopy copy;
  const int32_t *rbeg;  // row-wise transpose: row r holds rbeg[r] .. rbeg[r] + rcnt[r] - 1
  const int32_t *rcnt;
  const int32_t *rind;
  const double *rval;
  const uint32_t *sig;
  uint32_t *state;
  double *scratch;
  // Set mode.
  int32_t nset;
  int32_t *setcol;
  uint32_t *setcompat;
  int32_t *rowctr;  // members per row, zero between sets
  int32_t *rowpos;  // start of the row in the set copy
  int32_t *touched;
  int32_t ntouched;
  int32_t *setind;
  double *setval;
  int64_t setcap;
  int64_t fixed;
  // Limits.
  double startwork;
  double lastcheck;
};

int predomsetothers(predomrun *run, int64_t *count);
int predomsetself(predomrun *run, int64_t *count);

namespace {

double workread(const prewmodel *w) { return w->work != nullptr ? w->work->work : 0.0; }

// The limit test before each candidate: *phase set ends the phase, *all the call.
int limittest(predomrun *run, bool *phase, bool *all) {
  prewmodel *w = run->w;
  if (run->watch != nullptr && w->work != nullptr && swlimitreached(run->watch, &w->work->work)) {
    *phase = true;
    return 0;
  }
  const double now = workread(w);
  if (now - run->lastcheck > CHECKWORK) {
    run->lastcheck = now;
    int rc = preprogress(run->env, w);
    if (rc != 0) return rc;
    int32_t restart = 0;
    rc = prechecklimits(run->env, w, &restart);
    if (rc != 0) return rc;
    if (w->prelimit < 0) {
      *phase = *all = true;
      return 0;
    }
    if (restart != 0 || now - run->startwork > WORKSHARE * w->workbudget) *phase = true;
  }
  return 0;
}

bool live(const predomrun *run, int32_t k) {
  return run->w->colcnt[k] > 0 && (run->state[k] & ST_EXCL) == 0;
}

int fixat(predomrun *run, int32_t k, double v, int64_t *count) {
  const int rc = prefixcol(run->env, run->w, k, 1, v, run->inf);
  if (rc == 0) ++*count;
  return rc;
}

// First-phase partner test: j moved in direction s with coefficient aj (unsigned) in pivot row
// r fixes k (coefficient ak) when it dominates it.
int tryothers(predomrun *run, int32_t j, int s, double aj, int32_t k, double ak, bool eq,
              int64_t *count) {
  const prewmodel *w = run->w;
  const double sa = s * aj;
  const double l = w->lb[k];
  const double u = w->ub[k];
  if (eq) {
    if (std::fabs(l) < BIGBOUND && std::fabs(ak - sa) < DOMTOL &&
        predomtest(w, &run->copy, run->sig, s, +1, j, k, run->scratch)) {
      return fixat(run, k, l, count);
    }
    if (std::fabs(u) < BIGBOUND && std::fabs(ak + sa) < DOMTOL &&
        predomtest(w, &run->copy, run->sig, s, -1, j, k, run->scratch)) {
      return fixat(run, k, u, count);
    }
    return 0;
  }
  if (std::fabs(l) < BIGBOUND && ak > sa - DOMTOL &&
      predomtest(w, &run->copy, run->sig, s, +1, j, k, run->scratch)) {
    return fixat(run, k, l, count);
  }
  if (std::fabs(u) < BIGBOUND && -ak > sa - DOMTOL &&
      predomtest(w, &run->copy, run->sig, s, -1, j, k, run->scratch)) {
    return fixat(run, k, u, count);
  }
  return 0;
}

// Second-phase partner test: j moved in direction t (coefficient aj in the pivot row) is fixed
// at value when the free partner k (coefficient ak) dominates it; *done tells.
int tryself(predomrun *run, int32_t j, int t, double aj, int32_t k, double ak, double value,
            int64_t *count, bool *done) {
  const prewmodel *w = run->w;
  const double ta = t * aj;
  const uint32_t st = run->state[k];
  if ((ta > ak - DOMTOL && (st & ST_UP) != 0 &&
       predomtest(w, &run->copy, run->sig, +1, t, k, j, run->scratch)) ||
      (ta > -ak - DOMTOL && (st & ST_DOWN) != 0 &&
       predomtest(w, &run->copy, run->sig, -1, t, k, j, run->scratch))) {
    *done = true;
    return fixat(run, j, value, count);
  }
  return 0;
}

// The pivot row of column j among its rows that qualify (sign and coefficient): fewest entries
// by len(r), first one on ties; -1 when none.
template <class Qualifies, class Length>
int32_t pivotrow(const predomrun *run, int32_t j, Qualifies qualifies, Length len, double *coef) {
  int32_t best = -1;
  int32_t bestlen = 0;
  const int32_t b = run->copy.beg[j];
  const int32_t c = run->copy.cnt[j];
  for (int32_t p = b; p < b + c; ++p) {
    const int32_t r = run->copy.ind[p];
    if (!qualifies(r, run->copy.val[p])) continue;
    const int32_t l = len(r);
    if (best < 0 || l < bestlen) {
      best = r;
      bestlen = l;
      *coef = run->copy.val[p];
    }
  }
  prework(run->w, static_cast<double>(c));
  return best;
}

// Scans the candidates of row r (pairwise mode) for the first phase.
int scanothers(predomrun *run, int32_t j, int s, double aj, int32_t r, int64_t *count) {
  const bool eq = run->w->sense[r] == '=';
  const int32_t b = run->rbeg[r];
  const int32_t e = b + run->rcnt[r];
  prework(run->w, static_cast<double>(e - b));
  for (int32_t p = b; p < e; ++p) {
    const int32_t k = run->rind[p];
    if (k == j || !live(run, k)) continue;
    const int rc = tryothers(run, j, s, aj, k, run->rval[p], eq, count);
    if (rc != 0) return rc;
  }
  return 0;
}

int scanself(predomrun *run, int32_t j, int t, double aj, int32_t r, double value, int64_t *count) {
  const int32_t b = run->rbeg[r];
  const int32_t e = b + run->rcnt[r];
  prework(run->w, static_cast<double>(e - b));
  for (int32_t p = b; p < e; ++p) {
    const int32_t k = run->rind[p];
    if (k == j || !live(run, k)) continue;
    bool done = false;
    const int rc = tryself(run, j, t, aj, k, run->rval[p], value, count, &done);
    if (rc != 0 || done) return rc;
  }
  return 0;
}

// Collects the live, not excluded columns of row r with their compatibility words; returns the
// number with a non-zero word.
template <class Compat>
int32_t collect(predomrun *run, int32_t r, Compat compat) {
  run->nset = 0;
  int32_t nonzero = 0;
  const int32_t b = run->rbeg[r];
  const int32_t e = b + run->rcnt[r];
  prework(run->w, static_cast<double>(e - b));
  for (int32_t p = b; p < e && run->nset < run->cap; ++p) {
    const int32_t k = run->rind[p];
    if (!live(run, k)) continue;
    const uint32_t c = compat(k, run->rval[p]);
    run->setcol[run->nset] = k;
    run->setcompat[run->nset] = c;
    ++run->nset;
    if (c != 0) ++nonzero;
  }
  return nonzero;
}

// Builds the set's own row-wise copy: each touched row lists the members in reverse collection
// order. 0 or 10001.
int buildset(predomrun *run) {
  ZLVenv *env = run->env;
  run->ntouched = 0;
  int64_t total = 0;
  for (int32_t q = 0; q < run->nset; ++q) {
    const int32_t k = run->setcol[q];
    const int32_t b = run->copy.beg[k];
    for (int32_t p = b; p < b + run->copy.cnt[k]; ++p) {
      const int32_t r = run->copy.ind[p];
      if (run->rowctr[r]++ == 0) run->touched[run->ntouched++] = r;
    }
    total += run->copy.cnt[k];
  }
  if (total > run->setcap) {
    const int64_t want = static_cast<int64_t>(1.2 * static_cast<double>(total)) + 1;
    envfree(env, run->setind);
    envfree(env, run->setval);
    run->setind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * size_t(want)));
    run->setval = static_cast<double *>(envmalloc(env, sizeof(double) * size_t(want)));
    run->setcap = want;
    if (run->setind == nullptr || run->setval == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t end = 0;
  for (int32_t q = 0; q < run->ntouched; ++q) {
    const int32_t r = run->touched[q];
    end += run->rowctr[r];
    run->rowpos[r] = end;
  }
  for (int32_t q = 0; q < run->nset; ++q) {
    const int32_t k = run->setcol[q];
    const int32_t b = run->copy.beg[k];
    for (int32_t p = b; p < b + run->copy.cnt[k]; ++p) {
      const int32_t pos = --run->rowpos[run->copy.ind[p]];
      run->setind[pos] = k;
      run->setval[pos] = run->copy.val[p];
    }
  }
  prework(run->w, 3.0 * static_cast<double>(total));
  return 0;
}

void clearset(predomrun *run) {
  for (int32_t q = 0; q < run->ntouched; ++q) run->rowctr[run->touched[q]] = 0;
  run->ntouched = 0;
}

}  // namespace

int predomsetothers(predomrun *run, int64_t *count) {
  int rc = buildset(run);
  const prewmodel *w = run->w;
  for (int32_t q = 0; q < run->nset && rc == 0; ++q) {
    const int32_t p = run->setcol[q];
    for (int s = -1; s <= 1 && rc == 0; s += 2) {
      if (w->colcnt[p] <= 0) break;
      if ((run->setcompat[q] & (s < 0 ? ST_DOWN : ST_UP)) == 0) continue;
      double ap = 0.0;
      const int32_t r = pivotrow(
          run, p, [&](int32_t i, double a) { return w->sense[i] == '=' || s * a > DOMTOL; },
          [&](int32_t i) { return run->rowctr[i]; }, &ap);
      if (r < 0) continue;
      const bool eq = w->sense[r] == '=';
      const int32_t b = run->rowpos[r];
      prework(w, static_cast<double>(run->rowctr[r]));
      for (int32_t x = b; x < b + run->rowctr[r] && rc == 0; ++x) {
        const int32_t k = run->setind[x];
        if (k == p || !live(run, k)) continue;
        rc = tryothers(run, p, s, ap, k, run->setval[x], eq, count);
      }
    }
  }
  clearset(run);
  return rc;
}

int predomsetself(predomrun *run, int64_t *count) {
  int rc = buildset(run);
  const prewmodel *w = run->w;
  for (int32_t q = 0; q < run->nset && rc == 0; ++q) {
    const int32_t p = run->setcol[q];
    bool done = false;
    for (int t = -1; t <= 1 && rc == 0 && !done; t += 2) {
      if (w->colcnt[p] <= 0) break;
      if ((run->setcompat[q] & (t < 0 ? ST_UBFIN : ST_LBFIN)) == 0) continue;
      const double value = t < 0 ? w->ub[p] : w->lb[p];
      double ap = 0.0;
      const int32_t r = pivotrow(
          run, p, [&](int32_t, double a) { return t * a < -DOMTOL; },
          [&](int32_t i) { return run->rowctr[i]; }, &ap);
      if (r < 0) continue;
      const int32_t b = run->rowpos[r];
      prework(w, static_cast<double>(run->rowctr[r]));
      for (int32_t x = b; x < b + run->rowctr[r] && rc == 0 && !done; ++x) {
        const int32_t k = run->setind[x];
        if (k == p || !live(run, k)) continue;
        rc = tryself(run, p, t, ap, k, run->setval[x], value, count, &done);
      }
    }
  }
  clearset(run);
  return rc;
}

namespace {

// The first phase: candidates with an implied bound fix the columns they dominate.
int phaseothers(predomrun *run, const int32_t *cand, int32_t ncand, bool *all) {
  prewmodel *w = run->w;
  for (int32_t q = 0; q < ncand; ++q) {
    bool phase = false;
    int rc = limittest(run, &phase, all);
    if (rc != 0) return rc;
    if (phase) return 0;
    const int32_t j = cand[q];
    for (int s = -1; s <= 1; s += 2) {
      if (w->colcnt[j] <= 0) break;
      const uint32_t bit = s < 0 ? ST_DOWN : ST_UP;
      if ((run->state[j] & bit) == 0) continue;
      double aj = 0.0;
      const int32_t r = pivotrow(
          run, j, [&](int32_t i, double a) { return w->sense[i] == '=' || s * a > DOMTOL; },
          [&](int32_t i) { return w->rowcnt[i]; }, &aj);
      if (r < 0 || w->rowcnt[r] >= run->cap) continue;
      const bool eq = w->sense[r] == '=';
      bool pairwise = w->rowcnt[r] <= SHORTROW;
      if (!pairwise) {
        const int32_t nonzero = collect(run, r, [&](int32_t k, double a) {
          const uint32_t st = run->state[k];
          return eq ? st : (a > 0 ? st & ST_UP : st & ST_DOWN);
        });
        pairwise = nonzero <= FEWCOMPAT;
        if (!pairwise) {
          rc = predomsetothers(run, &run->fixed);
          if (rc != 0) return rc;
          for (int32_t x = 0; x < run->nset; ++x) {
            const int32_t k = run->setcol[x];
            if (eq) {
              run->state[k] |= ST_EXCL;
            } else {
              run->state[k] &= ~run->setcompat[x];
            }
          }
        }
      }
      if (pairwise) {
        rc = scanothers(run, j, s, aj, r, &run->fixed);
        if (rc != 0) return rc;
        run->state[j] &= ~bit;
      }
    }
  }
  return 0;
}

// The second phase: columns dominated by a partner whose direction was never tried are fixed.
int phaseself(predomrun *run, const int32_t *cand, int32_t ncand, bool *all) {
  prewmodel *w = run->w;
  for (int32_t q = 0; q < ncand; ++q) {
    const int32_t j = cand[q];
    if (!live(run, j)) continue;
    uint32_t st = run->state[j] | ST_UBFIN | ST_LBFIN;
    if (std::fabs(w->lb[j]) > BIGBOUND) st &= ~ST_LBFIN;
    if (std::fabs(w->ub[j]) > BIGBOUND) st &= ~ST_UBFIN;
    const int32_t b = run->copy.beg[j];
    for (int32_t p = b; p < b + run->copy.cnt[j]; ++p) {
      if (w->sense[run->copy.ind[p]] == '=') {
        st = ST_EXCL;
        break;
      }
    }
    run->state[j] = st;
  }
  for (int32_t q = 0; q < ncand; ++q) {
    bool phase = false;
    int rc = limittest(run, &phase, all);
    if (rc != 0) return rc;
    if (phase) {
      *all = true;
      return 0;
    }
    const int32_t j = cand[q];
    if (!live(run, j)) continue;
    for (int t = -1; t <= 1; t += 2) {
      if (w->colcnt[j] <= 0) break;
      if ((run->state[j] & (t < 0 ? ST_UBFIN : ST_LBFIN)) == 0) continue;
      const double value = t < 0 ? w->ub[j] : w->lb[j];
      double aj = 0.0;
      const int32_t r = pivotrow(
          run, j, [&](int32_t, double a) { return t * a < -DOMTOL; },
          [&](int32_t i) { return w->rowcnt[i]; }, &aj);
      if (r < 0 || w->rowcnt[r] >= run->cap) continue;
      bool pairwise = w->rowcnt[r] <= SHORTROW;
      if (!pairwise) {
        const int32_t nonzero = collect(run, r, [&](int32_t k, double a) {
          return run->state[k] & (a > 0 ? ST_UBFIN : ST_LBFIN);
        });
        pairwise = nonzero <= FEWCOMPAT;
        if (!pairwise) {
          rc = predomsetself(run, &run->fixed);
          if (rc != 0) return rc;
          for (int32_t x = 0; x < run->nset; ++x) run->state[run->setcol[x]] &= ~run->setcompat[x];
        }
      }
      if (pairwise) {
        rc = scanself(run, j, t, aj, r, value, &run->fixed);
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

}  // namespace

int predominated(prewmodel *w, ZLVenv *env, stopwatch *watch) {
  int rc = preprogress(env, w);
  if (rc != 0) return rc;
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  bool anyle = false;
  for (int32_t i = 0; i < m && !anyle; ++i) anyle = w->rowcnt[i] > 0 && w->sense[i] == '<';
  prework(w, static_cast<double>(m));
  if (!anyle) return preprogress(env, w);

  // Candidates, copied out of the change queue's cache.
  int32_t qcount = 0;
  const int32_t *qlist = nullptr;
  if (w->chgq != nullptr) preqcols3(w->chgq, w, &qcount, &qlist);
  prebuf<int32_t> cand(env, n);
  if (!cand.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t ncand = 0;
  int64_t total = 0;
  const int32_t listed = w->chgq != nullptr ? qcount : n;
  for (int32_t q = 0; q < listed; ++q) {
    const int32_t j = w->chgq != nullptr ? qlist[q] : q;
    if (w->colcnt[j] <= 0 || w->colflags[j] != 0) continue;
    cand[ncand++] = j;
    total += w->colcnt[j];
  }
  prework(w, static_cast<double>(listed));
  if (ncand == 0 || total > MAXENTRIES || (ncand >= AVGFROM && total > MAXAVGLEN * ncand)) {
    return preprogress(env, w);
  }

  // Column copy of the candidates, its transpose and the signatures.
  prebuf<int32_t> cbeg(env, n, true);
  prebuf<int32_t> ccnt(env, n, true);
  prebuf<int32_t> cind(env, total);
  prebuf<double> cval(env, total);
  prebuf<int32_t> rbeg(env, int64_t{m} + 1);
  prebuf<int32_t> rcnt(env, m);
  prebuf<int32_t> rind(env, total);
  prebuf<double> rval(env, total);
  prebuf<uint32_t> sig(env, 3 * int64_t{n}, true);
  prebuf<uint32_t> state(env, n, true);
  prebuf<double> scratch(env, m);
  const int32_t cap = static_cast<int32_t>(std::min<int64_t>(int64_t{n} + 1, SETCAP));
  prebuf<int32_t> setcol(env, cap);
  prebuf<uint32_t> setcompat(env, cap);
  prebuf<int32_t> rowctr(env, m, true);
  prebuf<int32_t> rowpos(env, m);
  prebuf<int32_t> touched(env, m);
  if (!cbeg.ok() || !ccnt.ok() || !cind.ok() || !cval.ok() || !rbeg.ok() || !rcnt.ok() ||
      !rind.ok() || !rval.ok() || !sig.ok() || !state.ok() || !scratch.ok() || !setcol.ok() ||
      !setcompat.ok() || !rowctr.ok() || !rowpos.ok() || !touched.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t pos = 0;
  for (int32_t q = 0; q < ncand; ++q) {
    const int32_t j = cand[q];
    cbeg[j] = pos;
    uint32_t *sj = sig.get() + 3 * int64_t{j};
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      const int32_t r = e->row;
      cind[pos] = r;
      cval[pos] = e->coef;
      ++pos;
      const uint32_t bit = 1u << (r % 31);
      if (w->sense[r] == '=') {
        sj[0] |= bit;
      } else if (e->coef > 0) {
        sj[1] |= bit;
      } else {
        sj[2] |= bit;
      }
    }
    ccnt[j] = pos - cbeg[j];
  }
  scltransposei32(m, n, cbeg.get(), ccnt.get(), cind.get(), cval.get(), rbeg.get(), rcnt.get(),
                  rind.get(), rval.get(), w->work);
  prework(w, 4.0 * static_cast<double>(total));
  rc = preprogress(env, w);
  if (rc != 0) return rc;

  predomrun run{};
  run.w = w;
  run.env = env;
  run.watch = watch;
  run.n = n;
  run.m = m;
  run.inf = env->par[P_ZELV_PAR_INFBOUND].d;
  run.cap = cap;
  run.copy = predomcopy{cbeg.get(), ccnt.get(), cind.get(), cval.get()};
  run.rbeg = rbeg.get();
  run.rcnt = rcnt.get();
  run.rind = rind.get();
  run.rval = rval.get();
  run.sig = sig.get();
  run.state = state.get();
  run.scratch = scratch.get();
  run.setcol = setcol.get();
  run.setcompat = setcompat.get();
  run.rowctr = rowctr.get();
  run.rowpos = rowpos.get();
  run.touched = touched.get();
  run.startwork = run.lastcheck = workread(w);

  // Directions in which each candidate may serve as dominating column.
  for (int32_t q = 0; q < ncand; ++q) {
    const int32_t j = cand[q];
    double lo = 0.0;
    double hi = 0.0;
    precolimplbnd(w, j, 3, 0, 0, &lo, run.inf, 0.0, &hi);
    uint32_t st = 0;
    if (lo - w->lb[j] >= -IMPLTOL) st |= ST_DOWN;
    if (hi - w->ub[j] <= IMPLTOL) st |= ST_UP;
    state[j] = st;
  }

  bool all = false;
  rc = phaseothers(&run, cand.get(), ncand, &all);
  if (rc == 0 && !all) rc = phaseself(&run, cand.get(), ncand, &all);
  envfree(env, run.setind);
  envfree(env, run.setval);
  if (rc != 0) return rc;
  return preprogress(env, w);
}

}  // namespace zelvon
