// Clique-row merging. The clique rows among the rows to revisit become literal pairs (literal j
// for x_j = 1, ncols + j for x_j = 0); a pair of a two-literal row carries the row as its tag,
// the pairs of longer rows a tag that never seeds. The clique cover merges triangles of pairs;
// its per-tag status is then per row: -1 the row's pair lies in another kept row or inside a
// clique, k > 0 the row seeded clique k.
//
// A row takes part as a tagged two-literal row only when its right-hand side lies one unit above
// its minimum activity: only then does each literal alone keep the row met, so that adding the
// other clique literals with coefficient 1 states "at most one of the clique" and nothing more.
// A row with less room (each literal alone already violates it) still gives its pair, but as a
// pair that never seeds and is never deleted.
#include "presolve/cliquecover/precliquerows.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "presolve/cliquecover/precliquecover.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Longest clique row that gives pairs.
constexpr int32_t MAXLITS = 200;
// Two-literal clique rows needed before any pair work.
constexpr int64_t MINPAIRROWS = 10;
// Work between two limit checks while seeding.
constexpr double CHECKWORK = 1e7;
// Coefficients, activities and right-hand-side moves within this are exact.
constexpr double EXACT = 1e-10;
// Room of a tagged row above its minimum activity: one unit within this.
constexpr double UNITROOM = 1e-9;

struct graphguard {
  ZLVenv *env;
  cliquegraph *g = nullptr;
  explicit graphguard(ZLVenv *e) : env(e) {}
  ~graphguard() { precliquefree(env, &g); }
  graphguard(const graphguard &) = delete;
  graphguard &operator=(const graphguard &) = delete;
};

}  // namespace

void prerowclique(prewmodel *w, int32_t i, int32_t limit, int32_t *count, int32_t *lits,
                  double tol) {
  *count = 0;
  if (w->rowcnt[i] < 2 || !(w->rowminact[i] < -tol) || w->rowmininf[i] != 0 ||
      w->rowmaxinf[i] != 0) {
    return;
  }
  const int32_t n = w->ncols;
  int32_t k = 0;
  int64_t walked = 0;
  bool ok = true;
  for (const prenode *e = w->rowhead[i]; e != nullptr && ok; e = e->nextinrow) {
    ++walked;
    if (e->col < 0) continue;
    const int32_t j = e->col;
    if (w->coltype[j] != 'B') {
      ok = false;
      break;
    }
    if (w->lb[j] > 0.5 || w->ub[j] < 0.5) continue;
    const double a = std::fabs(e->coef);
    if (k >= limit || std::fabs(a - 1.0) > EXACT || a + w->rowminact[i] < -EXACT) {
      ok = false;
      break;
    }
    if (lits != nullptr) lits[k] = e->coef > 0 ? j : n + j;
    ++k;
  }
  prework(w, 3.0 * static_cast<double>(walked));
  if (ok && k >= 2) *count = k;
}

int precliquerows(prewmodel *w, ZLVenv *env, stopwatch *watch) {
  if (w->coltype == nullptr || w->fullmode != 0 || precsrmatrix(w)) return 0;
  const int32_t n = w->ncols;
  if (2 * static_cast<int64_t>(n) + 1 > 2000000000) return 0;
  const double ft = env->par[P_FeasibilityTol].d;
  const double *reading = w->work != nullptr ? &w->work->work : nullptr;
  graphguard guard(env);
  try {
    // The drain's buffer belongs to the queue, which the changes below touch.
    std::vector<int32_t> rows;
    int32_t nq = 0;
    const int32_t *q = nullptr;
    if (w->chgq != nullptr) preqrows1(w->chgq, w, &nq, &q);
    if (q != nullptr) {
      // Each row once: a row listed twice would meet its own pair as a duplicate.
      std::vector<uint8_t> listed(static_cast<size_t>(w->nrows), 0);
      for (int32_t p = 0; p < nq; ++p) {
        if (listed[static_cast<size_t>(q[p])] != 0) continue;
        listed[static_cast<size_t>(q[p])] = 1;
        rows.push_back(q[p]);
      }
    } else {
      rows.resize(static_cast<size_t>(w->nrows));
      for (int32_t i = 0; i < w->nrows; ++i) rows[static_cast<size_t>(i)] = i;
    }
    // Pairs per clique-row length.
    std::vector<int64_t> hist(MAXLITS + 1, 0);
    for (int32_t i : rows) {
      int32_t k = 0;
      prerowclique(w, i, MAXLITS, &k, nullptr, ft);
      hist[static_cast<size_t>(k)] += static_cast<int64_t>(k) * (k - 1) / 2;
    }
    prework(w, static_cast<double>(rows.size()));
    if (hist[2] < MINPAIRROWS) return 0;
    // Longest rows giving pairs: their pairs stay below 2 nnz + 10000.
    const int64_t cap = 2 * w->nnz + 10000;
    int32_t g = 1;
    int64_t npairs = 0;
    for (int32_t k = 2; k <= MAXLITS; ++k) {
      if (npairs + hist[static_cast<size_t>(k)] >= cap) break;
      npairs += hist[static_cast<size_t>(k)];
      g = k;
    }
    std::vector<int32_t> pairs;
    std::vector<int32_t> tags;
    pairs.reserve(2 * static_cast<size_t>(npairs));
    tags.reserve(static_cast<size_t>(npairs));
    std::vector<int32_t> lits(static_cast<size_t>(std::max(g, 1)));
    double units = 0.0;
    for (int32_t i : rows) {
      int32_t k = 0;
      prerowclique(w, i, g, &k, lits.data(), ft);
      units += 5.0;
      if (k < 2) continue;
      const bool tagged = k == 2 && w->rowminact[i] <= -1.0 + UNITROOM;
      for (int32_t a = 0; a < k; ++a) {
        for (int32_t b = a + 1; b < k; ++b) {
          pairs.push_back(std::min(lits[static_cast<size_t>(a)], lits[static_cast<size_t>(b)]));
          pairs.push_back(std::max(lits[static_cast<size_t>(a)], lits[static_cast<size_t>(b)]));
          tags.push_back(tagged ? i : CLQ_TAGLARGEROW);
          units += 10.0;
        }
      }
    }
    prework(w, units);
    const int64_t m = static_cast<int64_t>(tags.size());
    if (m < 3) return 0;
    int rc =
        precliquegraph(env, &guard.g, w->nrows, n, m, pairs.data(), tags.data(), nullptr, w->work);
    if (rc != 0) return rc;
    cliquegraph *cg = guard.g;
    std::vector<int32_t> buffer(static_cast<size_t>(std::max(n, 1)));
    if (n >= 2) {
      double ref = reading != nullptr ? *reading : 0.0;
      for (int32_t s = 0; s <= 2 * n - 3; ++s) {
        if (watch != nullptr && reading != nullptr && swlimitreached(watch, reading)) break;
        if (reading != nullptr && *reading - ref > CHECKWORK) {
          rc = preprogress(env, w);
          if (rc != 0) return rc;
          int32_t stop = 0;
          rc = prechecklimits(env, w, &stop);
          if (rc != 0) return rc;
          if (w->prelimit < 0) return 0;
          if (stop != 0) break;
          ref = *reading;
        }
        rc = precliqueseed(env, cg, buffer.data(), s, w->work);
        if (rc != 0) return rc;
      }
    }
    // Deletion of the two-literal less-or-equal rows that another kept row or a clique covers.
    int32_t live = 0;
    for (int32_t i = 0; i < w->nrows; ++i) live += w->rowcnt[i] >= 0 ? 1 : 0;
    int32_t ndel = 0;
    for (int32_t i : rows) {
      if (cg->tagstatus[i] != -1 || w->sense[i] != '<' || w->rowcnt[i] < 0) continue;
      for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        if (e->col < 0) continue;
        premarkcol(w->chgq, e->col);
        --w->colcnt[e->col];
        e->col = -1;
      }
      w->rowcnt[i] = PRE_ROWDROP;
      ++ndel;
    }
    w->ndelrows += ndel;
    if (5 * static_cast<int64_t>(ndel) > live) prepurgenodes(w, 1);
    // Extension of the seed rows by their cliques' other literals.
    units = 0.0;
    for (int32_t i : rows) {
      const int64_t c = cg->tagstatus[i];
      if (c <= 0 || w->rowcnt[i] < 0) continue;
      const int64_t b0 = cg->cliquebeg[c - 1] + 2;
      const int64_t b1 = cg->cliquebeg[c];
      bool added = false;
      const double rhs0 = w->rhs[i];
      for (int64_t p = b0; p < b1; ++p) {
        units += 1.0;
        const int32_t lit = cg->cliquelit[p];
        const bool pos = lit < n;
        const int32_t j = pos ? lit : lit - n;
        const bool one = w->lb[j] > 0.5;
        const bool zero = w->ub[j] < 0.5;
        if (w->sense[i] == '=') {
          // Exactly one of the row's two literals holds: every other clique literal is false.
          if (pos ? one : zero) {
            w->infcol = j;
            return PRE_INFEASIBLE;
          }
          if (pos ? zero : one) continue;
          rc = prefixcol(env, w, j, 1, pos ? 0.0 : 1.0, w->infbound);
          if (rc != 0) return rc;
          continue;
        }
        const bool alwaystrue = pos ? one : zero;
        const bool alwaysfalse = pos ? zero : one;
        if (alwaysfalse) continue;
        if (alwaystrue) {
          w->rhs[i] -= 1.0;
          w->rowmaxact[i] += 1.0;
          w->rowminact[i] += 1.0;
          continue;
        }
        rc = preaddnz(env, w, i, j, nullptr, pos ? 1.0 : -1.0);
        if (rc != 0) return rc;
        premarkcol(w->chgq, j);
        added = true;
        if (!pos) w->rhs[i] -= 1.0;
        w->rowmaxact[i] += 1.0;
      }
      if (added || std::fabs(w->rhs[i] - rhs0) > EXACT) premarkrow(w->chgq, i);
    }
    units += 2.0 * static_cast<double>(rows.size());
    prework(w, units);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
