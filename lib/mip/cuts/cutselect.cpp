// Selection of the cuts that enter the root LP.
//
// Every separator files what it finds; putting all of it into the LP makes each later LP solve,
// at the root and in every node of the tree, pay for rows that barely move the bound. The
// selection ranks the candidates by efficacy (the violation over the norm of the part of the
// cut whose columns can still move against it), puts very long cuts last, passes over cuts
// almost parallel to the objective or to a cut already taken, and stops at a count and a
// nonzero cap that grow with the model. Candidates not taken stay in the pool, held; a later
// pass takes them when the new LP point violates them.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Least violation of a taken cut, except for outer-approximation cuts and, at the root, the
// rounding cuts of its first passes.
constexpr double MINVIOLATION = 1e-3;
constexpr int32_t EARLYPASSES = 4;
// A cut nearer to the objective's direction than this is passed over.
constexpr double OBJPARALLEL = 0.99;
// Rejection level of the parallelism measure (shared-sign share plus cosine) when
// ZELV_PAR_CUTORTHTOL is 0; otherwise twice that tolerance.
constexpr double PARALLEL = 1.5;
// Long cuts: more than the density factor times the nonzeros per row on average plus
// LONGEXTRA. The factor is ZELV_PAR_CUTDENSEFAC, at its default 0 DENSEFACTOR, or
// DENSERESTART after a restart of the main search or with Cuts at 2 or more.
constexpr double DENSEFACTOR = 20.0;
constexpr double DENSERESTART = 1000.0;
constexpr double LONGEXTRA = 1000.0;
// A cut that the incumbent meets with equality (or violates) ranks this much higher: it
// separates the LP point from a region that holds the incumbent's neighbours.
constexpr double INCUMBENTBOOST = 100.0;
constexpr double INCUMBENTMARGIN = 1e-6;
// Score and violation of a forced cut: it ranks before every other and passes every threshold.
constexpr double FORCEDSCORE = 1e100;

struct candidate {
  mipcut *cut;
  double score;
  double viol;
  bool isnew;
  int32_t pos;  // position in the stored list, -1 for a cut of the extra list
};

bool movable(double a, double x, double lb, double ub) {
  return (a > 0 && x > lb + 1e-6) || (a < 0 && x < ub - 1e-6);
}

}  // namespace

int cutpoolselect(mipsearch *s, const double *x, int32_t *count, workctr *work, int32_t maxtake,
                  int32_t hitsneeded, int32_t nexcluded, const int32_t *excluded, int atroot,
                  cutlist *extra) {
  cutpool *pool = s->pool;
  ZLVenv *env = pool->env;
  *count = 0;
  // A worker of a round of the parallel tree keeps what it would write into stored cuts in its
  // record and reads them through it; without a record it chooses nothing.
  sepworker *own = nullptr;
  if (mipinparallel(s) != 0) {
    own = cutsepworker(s);
    if (own == nullptr || own->selcount != pool->stored.count) return 0;
  }
  auto shadowed = [&](int32_t pos) { return own != nullptr && pos >= 0; };
  auto hitsof = [&](const mipcut *cut, int32_t pos) {
    return cut->hits + (shadowed(pos) ? own->selhits[pos] : 0);
  };
  auto addhit = [&](mipcut *cut, int32_t pos) {
    if (shadowed(pos)) {
      ++own->selhits[pos];
    } else {
      ++cut->hits;
    }
  };
  auto setpick = [&](mipcut *cut, int32_t pos, int32_t pick) {
    if (shadowed(pos)) {
      own->selpick[pos] = static_cast<char>(pick);
    } else {
      cut->pick = pick;
    }
  };
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const parslot *par = env->par;
  double densefac = par[P_ZELV_PAR_CUTDENSEFAC].d;
  if (densefac == 0.0) {
    densefac = s->main->restartsdone > 0 || par[P_Cuts].i >= 2 ? DENSERESTART : DENSEFACTOR;
  }
  const double orthtol = par[P_ZELV_PAR_CUTORTHTOL].d;
  const double parallel = orthtol == 0.0 ? PARALLEL : 2.0 * orthtol;
  const double *incumbent = miphassol(s) != 0 ? mipincumbentx(s) : nullptr;
  const int32_t from = std::clamp(pool->scanfrom, 0, pool->stored.count);
  int32_t ncand = 0;
  for (int32_t k = from; k < pool->stored.count; ++k) {
    ncand += pool->stored.cuts[k]->listpos < 0 ? 1 : 0;
  }
  // The extra list's cuts that would go to the stored list.
  auto wouldstore = [](const mipcut *c) {
    return c->waiting != 0 && c->local == 0 && c->keep == 0 && c->lazy == 0 &&
           c->type != CUT_LAZY && c->listpos < 0 && (c->nnz > 0 || c->rhs != 0.0);
  };
  const int32_t nextra = extra != nullptr ? extra->count : 0;
  for (int32_t k = 0; k < nextra; ++k) ncand += wouldstore(extra->cuts[k]) ? 1 : 0;
  if (ncand == 0) return 0;
  auto *cand = static_cast<candidate *>(envmalloc(env, sizeof(candidate) * static_cast<size_t>(ncand)));
  auto *colcount = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n) + 1, sizeof(int32_t)));
  if (cand == nullptr || colcount == nullptr) {
    envfree(env, cand);
    envfree(env, colcount);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double objnorm = 0.0;
  for (int32_t j = 0; j < n; ++j) objnorm += p.obj[j] * p.obj[j];
  objnorm = std::sqrt(objnorm);
  const double longlen =
      std::min(2e9, densefac * static_cast<double>(p.nnz) / (p.m + 1.0) + LONGEXTRA);
  double cost = 0.0;
  int32_t q = 0;
  // Scores the cut at position pos of the stored list (-1: of the extra list) as a candidate.
  auto consider = [&](mipcut *cut, int32_t pos, bool isnew, bool isexcluded) {
    if (isnew) setpick(cut, pos, PICK_HELD);
    // An excluded cut is passed over for this node; a forced one keeps its mark.
    if (isexcluded) return;
    // A forced cut ranks first whatever its efficacy, and still has to pass the parallelism
    // test against the cuts taken before it. The mark asks for one selection: every cut looked
    // at here loses it (the root may drop the cut later as slack like any other).
    bool forcedcut = cut->force != 0;
    if (shadowed(pos)) {
      forcedcut = forcedcut && own->selunforced[pos] == 0;
      own->selunforced[pos] = 1;
    } else {
      cut->force = 0;
    }
    if (forcedcut) {
      cand[q++] = {cut, FORCEDSCORE, FORCEDSCORE, isnew, pos};
      return;
    }
    cost += 2.0 * cut->nnz;
    double act = 0.0;
    double norm = 0.0;
    double mov = 0.0;
    double objdot = 0.0;
    for (int32_t t = 0; t < cut->nnz; ++t) {
      const int32_t j = cut->ind[t];
      const double a = cut->val[t];
      act += a * x[j];
      norm += a * a;
      objdot += a * p.obj[j];
      if (movable(a, x[j], lb[j], ub[j])) mov += a * a;
    }
    double viol = act - cut->rhs;
    if (cut->sense == '=' && viol < 0) {
      viol = -viol;
      mov = 0.0;
      for (int32_t t = 0; t < cut->nnz; ++t) {
        const int32_t j = cut->ind[t];
        if (movable(-cut->val[t], x[j], lb[j], ub[j])) mov += cut->val[t] * cut->val[t];
      }
    }
    if (!(viol > 0.0)) return;
    // A cut nearly opposite to the objective is passed over, except for the outer-approximation
    // and linearisation cuts: near an optimum on a curved constraint the cut that cuts off the
    // point is the tangent there, which the objective's level line follows.
    const bool curved = cut->type == CUT_OA || cut->type == CUT_OA + 1;
    if (cut->type != CUT_USER && cut->keep == 0 && cut->exact == 0 && cut->type != CUT_LAZYROW &&
        !curved && p.nq == 0 && objnorm > 0.0 && norm > 0.0 &&
        -objdot / (std::sqrt(norm) * objnorm) > OBJPARALLEL) {
      return;
    }
    double eff = viol / std::sqrt(std::max(mov, 1e-10));
    if (incumbent != nullptr) {
      double gap = -cut->rhs;
      for (int32_t t = 0; t < cut->nnz; ++t) gap += cut->val[t] * incumbent[cut->ind[t]];
      if (cut->sense == '=') gap = std::fabs(gap);
      if (gap >= -INCUMBENTMARGIN) eff *= INCUMBENTBOOST;
      cost += cut->nnz;
    }
    const double score = cut->nnz > longlen ? -1.0 / eff : eff;
    cand[q++] = {cut, score, viol, isnew, pos};
  };
  int32_t nextex = 0;  // first excluded position not yet passed
  for (int32_t k = from; k < pool->stored.count; ++k) {
    mipcut *cut = pool->stored.cuts[k];
    while (nextex < nexcluded && excluded[nextex] < k - from) ++nextex;
    const bool isexcluded = nextex < nexcluded && excluded[nextex] == k - from;
    if (cut->listpos >= 0) continue;
    consider(cut, k, k >= pool->stored.mark, isexcluded);
  }
  for (int32_t k = 0; k < nextra; ++k) {
    if (wouldstore(extra->cuts[k])) consider(extra->cuts[k], -1, true, false);
  }
  std::sort(cand, cand + q, [](const candidate &a, const candidate &b) {
    if (a.score != b.score) return a.score > b.score;
    return a.cut->hash < b.cut->hash;
  });
  // The selection ends with the cut taken when as many were taken before it as the limit
  // allows; a caller's maxtake is a cap on the count itself.
  int32_t limit = static_cast<int32_t>(0.05 * p.m + 1000) + 1;
  if (maxtake >= 0) limit = std::min(limit, maxtake);
  const double nzcap = 0.02 * static_cast<double>(p.nnz) + 10000.0;
  // The column index of the taken cuts: entries (cut position, normalised coefficient) per
  // column, filled as cuts are taken (counted first so the lists can sit in one array).
  int64_t totalnz = 0;
  for (int32_t c = 0; c < q; ++c) totalnz += cand[c].cut->nnz;
  auto *owner = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(totalnz, 1))));
  auto *coef = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max<int64_t>(totalnz, 1))));
  auto *start = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(n) + 1, sizeof(int64_t)));
  auto *fill = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(n) + 1, sizeof(int64_t)));
  auto *entries = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(std::max(q, 1)), sizeof(int32_t)));
  auto *net = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(q, 1)), sizeof(double)));
  auto *dot = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(q, 1)), sizeof(double)));
  auto *seen = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(q, 1))));
  int rc = 0;
  if (owner == nullptr || coef == nullptr || start == nullptr || fill == nullptr ||
      entries == nullptr || net == nullptr || dot == nullptr || seen == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    for (int32_t c = 0; c < q; ++c) {
      for (int32_t t = 0; t < cand[c].cut->nnz; ++t) ++colcount[cand[c].cut->ind[t]];
    }
    for (int32_t j = 0; j < n; ++j) start[j + 1] = start[j] + colcount[j];
    for (int32_t j = 0; j < n; ++j) fill[j] = start[j];
  }
  const int32_t rootpass = s->rootpasses;
  int32_t taken = 0;
  double takennz = 0.0;
  for (int32_t c = 0; c < q && rc == 0; ++c) {
    const candidate &cd = cand[c];
    mipcut *cut = cd.cut;
    if (taken > 0 && cd.score < 0) break;
    // Outer-approximation cuts, and the rounding cuts of the first root passes, count once they
    // are violated beyond the feasibility tolerance.
    const bool early = atroot != 0 && rootpass < EARLYPASSES &&
                       (cut->type == CUT_GOMORY || cut->type == CUT_MIR || cut->type == 21);
    const bool outer = cut->type == CUT_OA || cut->type == CUT_OA + 1;
    const double threshold = early || outer ? s->feastol : MINVIOLATION;
    if (cd.viol <= threshold) continue;
    // The purge keeps cuts that are found violated again; in the tree a cut must have been
    // found violated hitsneeded times before it enters.
    addhit(cut, cd.pos);
    const bool forcedcut = cd.score == FORCEDSCORE;
    if (!forcedcut && (hitsof(cut, cd.pos) < hitsneeded || takennz + cut->nnz > nzcap)) continue;
    // Parallelism against the taken cuts that share movable columns.
    double cnorm = 0.0;
    for (int32_t t = 0; t < cut->nnz; ++t) {
      const int32_t j = cut->ind[t];
      if (movable(cut->val[t], x[j], lb[j], ub[j])) cnorm += cut->val[t] * cut->val[t];
    }
    cnorm = std::sqrt(std::max(cnorm, 1e-20));
    int32_t nseen = 0;
    for (int32_t t = 0; t < cut->nnz; ++t) {
      const int32_t j = cut->ind[t];
      if (!movable(cut->val[t], x[j], lb[j], ub[j])) continue;
      const double a = cut->val[t] / cnorm;
      cost += static_cast<double>(fill[j] - start[j]) + 1.0;
      for (int64_t e = start[j]; e < fill[j]; ++e) {
        const int32_t o = owner[e];
        if (net[o] == 0.0 && dot[o] == 0.0) seen[nseen++] = o;
        net[o] += (a > 0) == (coef[e] > 0) ? 1.0 : -1.0;
        dot[o] += a * coef[e];
        if (net[o] == 0.0 && dot[o] == 0.0) dot[o] = 1e-300;  // stays listed once
      }
    }
    bool rejected = false;
    for (int32_t k = 0; k < nseen; ++k) {
      const int32_t o = seen[k];
      const mipcut *other = cand[o].cut;
      const bool compare = cut->sense != '=' || other->sense == '=';
      if (compare && entries[o] > 0 && net[o] / entries[o] + dot[o] > parallel) rejected = true;
      net[o] = 0.0;
      dot[o] = 0.0;
    }
    if (rejected) continue;
    // The LP's limits on cut rows and their nonzeros end the selection, as does an empty cut.
    if (pool->active.count + taken >= pool->maxcuts ||
        static_cast<double>(pool->active.nnz) + takennz >= static_cast<double>(pool->maxnnz) ||
        cut->nnz == 0) {
      break;
    }
    setpick(cut, cd.pos, PICK_CHOSEN);
    if (!cd.isnew && !shadowed(cd.pos)) ++pool->nchosen;
    ++taken;
    takennz += cut->nnz;
    // Its movable entries join the column index.
    for (int32_t t = 0; t < cut->nnz; ++t) {
      const int32_t j = cut->ind[t];
      if (!movable(cut->val[t], x[j], lb[j], ub[j])) continue;
      owner[fill[j]] = c;
      coef[fill[j]] = cut->val[t] / cnorm;
      ++fill[j];
      ++entries[c];
    }
    // The count cap holds for the cuts that are not forced.
    if (!forcedcut && taken >= limit) break;
  }
  if (work != nullptr) workadd(work, cost * work->rate);
  for (void *v : {static_cast<void *>(cand), static_cast<void *>(colcount),
                  static_cast<void *>(owner), static_cast<void *>(coef), static_cast<void *>(start),
                  static_cast<void *>(fill), static_cast<void *>(entries), static_cast<void *>(net),
                  static_cast<void *>(dot), static_cast<void *>(seen)}) {
    envfree(env, v);
  }
  *count = taken;
  return rc;
}

int cutpoolsepnode(mipnode *node, int32_t *count, workctr *work, int32_t maxtake,
                   int32_t nexcluded, const int32_t *excluded) {
  *count = 0;
  mipsearch *s = node->data->search;
  cutpool *pool = s->pool;
  if (pool == nullptr) return 0;
  if (pool->active.count >= pool->maxcuts || pool->active.nnz >= pool->maxnnz) return 0;
  // The workers of a distributed search take the cuts their manager sends.
  if (mipenv(s)->par[P_ZELV_PAR_DISTRIBUTED].i > 1) return 0;
  const nodelpinfo *info = node->data->lp;
  const double *x = info != nullptr ? info->x : nullptr;
  if (x == nullptr && s->root != nullptr && s->root->data != nullptr &&
      s->root->data->lp != nullptr) {
    x = s->root->data->lp->x;
  }
  if (x == nullptr) return 0;
  if (sepcounts *own = cutsepworkercounts(s); own != nullptr) {
    ++own->sepcalls;
  } else {
    ++pool->sepcalls;
  }
  // Below the root a cut must have been found violated twice before it enters. In a round the
  // cuts the node found wait in its pending record and compete there.
  const bool root = node->data->depth == 0;
  nodepending *pend = mipinparallel(s) != 0 ? node->data->pend : nullptr;
  return cutpoolselect(s, x, count, work, maxtake, root ? 0 : 2, nexcluded, excluded,
                       root ? 1 : 0, pend != nullptr ? &pend->cuts : nullptr);
}

}  // namespace zelvon
