// Row strengthening from probe redundancies, by single literals or by cliques of literals.
#include "presolve/gubprobe/gubstrength.h"

#include <algorithm>
#include <cmath>

#include "presolve/clique/preclique.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"

namespace zelvon {

namespace {

// The score of one literal with slack s whose probes changed g columns. lpv is the literal's LP
// value and rc the reduced cost of its column when the working model holds LP data.
double litscore(double s, double g, const double *lpv, const double *rc, int redundlp) {
  if (lpv != nullptr) {
    double weight = 0.0;
    if (*lpv > 1e-5) {
      weight = *lpv + 0.02;
    } else if (redundlp != 0 && rc != nullptr) {
      weight = std::fabs(*rc) > 1e-10 ? 0.005 / (std::fabs(*rc) + 1.0) + 0.01 : 0.02;
    }
    return s * weight * (1.0 + 0.1 * g / (g + 100.0));
  }
  return (1.0 + 0.1 * s / (s + 100.0)) * g / (g + 100.0);
}

// The clique table of the working model's rows over binary literals, left in the step's slots.
int buildcliques(ZLVenv *env, prewmodel *w, pregubcliques *cl) {
  prebuf<int32_t> listed(env, w->nrows);
  if (!listed.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t nlisted = 0;
  int32_t longest = 0;
  int32_t count = 0;
  const int rc =
      precliquetable(env, w, w->nrows, nullptr, 1, &nlisted, &longest, listed.get(), nullptr,
                     &count, &cl->sense, nullptr, &cl->beg, &cl->lit, &cl->colbeg, &cl->colclq);
  if (rc != 0) return rc;
  cl->ncliques = count;
  return 0;
}

}  // namespace

int pregubcoefstrengthen(ZLVenv *env, presearch *search, prewmodel *w, pregubctx *ctx,
                         const int32_t *rowmap, int ntasks, pregubtask *tasks,
                         pregubcliques *cliques, int64_t filllimit, int redundlp, workctr *work) {
  const int32_t n = ctx->ncols;
  // The search's symmetry record names generators but carries no orbit of each column here, so
  // every column may lie in a non-trivial orbit: no literal may be used.
  if (search != nullptr && search->symgens > 0) return 0;
  // The working model holds no LP values or reduced costs of a calling search.
  const double *lpx = nullptr;
  const double *lprc = nullptr;
  prebuf<double> slack(env, 2 * int64_t{n}, true);
  prebuf<int32_t> touched(env, 2 * int64_t{n});
  prebuf<prenode *> node(env, n, true);
  if (!slack.ok() || !touched.ok() || !node.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  double *score = nullptr;  // per clique, zero between rows
  int32_t *cltouched = nullptr;
  int64_t nchanged = 0;
  int64_t nadded = 0;
  double lastcheck = work != nullptr ? work->work : 0.0;
  int rc = 0;
  auto cleanup = [&]() {
    envfree(env, score);
    envfree(env, cltouched);
  };
  for (int32_t r = 0; r < ctx->nlin; ++r) {
    const int32_t row = rowmap[r];
    if (w->rowcnt[row] <= 0 || w->sense[row] == '=') continue;
    if (work != nullptr && work->work - lastcheck > 1e7 * work->rate) {
      lastcheck = work->work;
      rc = preprogress(env, w);
      if (rc == 0) rc = prechecklimits(env, w, nullptr);
      if (rc != 0) break;
      if (w->prelimit < 0) break;
    }
    // The largest slack of each literal over all task stores.
    int32_t nt = 0;
    for (int k = 0; k < std::max(ntasks, 1); ++k) {
      const pregubctx *c = k == 0 || tasks == nullptr ? ctx : tasks[k].ctx;
      if (c->redhead == nullptr) continue;
      for (int32_t e = c->redhead[r]; e >= 0; e = c->rednext[e]) {
        const int32_t lit = c->redlit[e];
        const int32_t j = lit >= 0 ? lit : ~lit;
        workcharge(work, 5.0);
        if (j >= n || w->colcnt[j] <= 0) continue;
        const int32_t t = lit >= 0 ? j + n : j;
        if (slack[t] == 0.0) touched[nt++] = t;
        slack[t] = std::max(slack[t], c->redslack[e]);
      }
      workcharge(work, 2.0);
    }
    if (nt == 0) continue;
    int32_t nentries = 0;
    for (prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      node[e->col] = e;
      ++nentries;
    }
    workcharge(work, 2.0 * nentries);
    if (cliques->ncliques < 0) {
      rc = buildcliques(env, w, cliques);
      if (rc != 0) break;
    }
    if (score == nullptr && cliques->ncliques > 0) {
      score = static_cast<double *>(envcalloc(env, cliques->ncliques, sizeof(double)));
      cltouched = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cliques->ncliques));
      if (score == nullptr || cltouched == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
        break;
      }
    }
    // Score the literals; cliques collect the scores of the literals they hold.
    double best = 0.0;
    int32_t bestlit = -1;
    int32_t bestclique = -1;
    int32_t nct = 0;
    for (int32_t k = 0; k < nt; ++k) {
      const int32_t t = touched[k];
      const int32_t j = t < n ? t : t - n;
      if (nadded >= filllimit && node[j] == nullptr) continue;
      const double s = slack[t];
      const double g = t < n ? ctx->nchgdown[j] : ctx->nchgup[j];
      double lpv = 0.0;
      double rcv = 0.0;
      if (lpx != nullptr) {
        lpv = t < n ? lpx[j] : 1.0 - lpx[j];
        if (lprc != nullptr) rcv = lprc[j];
      }
      const double m = litscore(s, g, lpx != nullptr ? &lpv : nullptr,
                                lprc != nullptr ? &rcv : nullptr, redundlp);
      if (m == 0.0) continue;
      if (m > best) {
        best = m;
        bestlit = t;
      }
      if (score == nullptr) continue;
      const int32_t end = std::min(cliques->colbeg[j + 1], cliques->colbeg[j] + 1000);
      for (int32_t p = cliques->colbeg[j]; p < end; ++p) {
        const int32_t id = cliques->colclq[p];
        workcharge(work, 3.0);
        if ((t < n) != (id >= 0)) continue;
        const int32_t c = id >= 0 ? id : ~id;
        if (score[c] == 0.0) cltouched[nct++] = c;
        score[c] += m;
      }
    }
    for (int32_t k = 0; k < nct; ++k) {
      const int32_t c = cltouched[k];
      if (score[c] > best) {
        best = score[c];
        bestclique = c;
      }
      score[c] = 0.0;
    }
    workcharge(work, 5.0 * nt + 2.0 * nct);
    // Apply the choice: the clique's literals, or the single literal.
    auto apply = [&](int32_t t) -> int {
      const double s = slack[t];
      if (!(s > 0.0)) return 0;
      const int32_t j = t < n ? t : t - n;
      premarkcol(w->chgq, j);
      prenode *e = node[j];
      if (e == nullptr) {
        int st = preaddnz(env, w, row, j, &e, 0.0);
        if (st != 0) return st;
        node[j] = e;
        ++nadded;
      } else {
        ++nchanged;
      }
      if (t < n) {
        e->coef += s;
      } else {
        e->coef -= s;
        w->rhs[row] -= s;
      }
      if (std::fabs(e->coef) < 1e-10) {
        e->col = -1;
        --w->rowcnt[row];
        --w->colcnt[j];
        node[j] = nullptr;
      }
      workcharge(work, 3.0);
      return 0;
    };
    bool applied = false;
    if (bestclique >= 0) {
      for (int32_t p = cliques->beg[bestclique]; p < cliques->beg[bestclique + 1] && rc == 0; ++p) {
        const int32_t lit = cliques->lit[p];
        const int32_t t = lit >= 0 ? lit : ~lit + n;
        rc = apply(t);
        applied = true;
      }
    } else if (bestlit >= 0) {
      rc = apply(bestlit);
      applied = true;
    }
    if (applied) {
      prerowact(w, env, 1, &row);
      premarkrow(w->chgq, row);
    }
    for (int32_t k = 0; k < nt; ++k) slack[touched[k]] = 0.0;
    for (prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) node[e->col] = nullptr;
    }
    workcharge(work, 2.0 * (nt + nentries));
    if (rc != 0) break;
  }
  w->ncoefmod += static_cast<int32_t>(nchanged + nadded);
  cleanup();
  return rc;
}

}  // namespace zelvon
