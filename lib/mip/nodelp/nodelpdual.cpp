// Dual degenerate moves at the root: LPs over the cone of feasible directions at the root's LP
// point. The direction LP asks every integer column at a bound to move off it by a random
// amount at least. When such a direction exists, its basis leads a copy of the root LP to
// another optimal basis, whose reduced costs fix columns the first ones did not. When none
// exists, a multiplier vector of the direction rows shows which columns cannot move off their
// bound at all over the root's relaxation: they are fixed there for the whole search, and
// integral rows that cannot leave their right-hand side become equations (slack fixed at zero).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/miplog.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/store/deactview.h"
#include "model/update/mdlupdate.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double ATBOUND = 1e-10;
constexpr double FREEDIR = 1e30;

// The rows of the problem and the pool's active cuts, row-wise.
struct rowview {
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<char> sense;
};

int readrows(ZLVmodel *lp, int32_t m, rowview *rv) {
  int nnz = 0;
  int rc = ZLVgetconstrs(lp, &nnz, nullptr, nullptr, nullptr, 0, m);
  if (rc != 0) return rc;
  std::vector<int> beg(static_cast<size_t>(m) + 1);
  rv->ind.resize(static_cast<size_t>(std::max(nnz, 1)));
  rv->val.resize(static_cast<size_t>(std::max(nnz, 1)));
  rc = ZLVgetconstrs(lp, &nnz, beg.data(), rv->ind.data(), rv->val.data(), 0, m);
  if (rc != 0) return rc;
  beg[m] = nnz;
  rv->beg.assign(beg.begin(), beg.end());
  rv->sense.resize(static_cast<size_t>(std::max(m, 1)));
  return m > 0 ? ZLVgetcharattrarray(lp, "Sense", 0, m, rv->sense.data()) : 0;
}

// A row whose slack takes only integer values at integer points: every column integer, every
// coefficient and the right-hand side integral.
bool integralrow(const mipprob &p, int32_t i) {
  auto integral = [](double v) { return v - std::floor(v + 1e-10) <= 1e-10; };
  if (!integral(p.rhs[i])) return false;
  for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
    if (p.vtype[p.rind[q]] == 'C' || !integral(p.rval[q])) return false;
  }
  return true;
}

// What a multiplier vector y of the kept rows proves fixed over the cone of feasible directions
// at x. Oriented so that y_i >= 0 on '<' rows and <= 0 on '>' rows, for every point x' of the
// relaxation with d = x' - x and t_i its slack in kept row i,
//   g.d + sum of y_i t_i over the rows of the right sign = sum of y_i s_i (s the slacks at x)
//                                                          + sum of |y_i| t_i over the others,
// with g = y^T A. A column at its lower bound (d_j >= 0) with g_j > 0, or at its upper bound
// (d_j <= 0) with g_j < 0, adds a non-negative term on the left, and so does every row of the
// right sign; every other term is bounded by |g_j| times the column's range (and a row of the
// wrong sign by |y_i| times its activity range), together E. So an integer column with such a
// g_j moves at most E / |g_j| off its bound, and a row of the right sign keeps a slack of at
// most E / y_i. An integer column is fixed at its bound, and the slack of a row whose slack is
// integral fixed at zero, when that is below 1. sides gets -1 (fix at the lower bound) or +1
// (at the upper) per fixed column; tightrows the problem rows whose slack is fixed at zero.
void provenfixings(const mipsearch *s, const rowview &rv, const std::vector<int32_t> &kept,
                   const std::vector<double> &y, const double *x, const double *rowslack,
                   const double *lb, const double *ub, std::vector<int8_t> *sides,
                   std::vector<int32_t> *tightrows, double *units) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  sides->assign(static_cast<size_t>(n), 0);
  tightrows->clear();
  const size_t k = kept.size();
  std::vector<double> range(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) range[j] = ub[j] - lb[j];
  const double *slackub = mipcurub(s) + n;
  for (double orient : {1.0, -1.0}) {
    std::vector<double> g(static_cast<size_t>(n), 0.0);
    double slack = 0.0;
    bool usable = true;
    double ymax = 0.0;
    for (size_t r = 0; r < k && usable; ++r) {
      const double yi = orient * y[r];
      const int32_t i = kept[r];
      ymax = std::max(ymax, std::fabs(yi));
      const char sn = rv.sense[i];
      const bool wrong = (sn == '<' && yi < 0.0) || (sn == '>' && yi > 0.0);
      double arange = 0.0;
      for (int64_t q = rv.beg[i]; q < rv.beg[i + 1]; ++q) {
        g[rv.ind[q]] += yi * rv.val[q];
        if (wrong) arange += std::fabs(rv.val[q]) * range[rv.ind[q]];
      }
      // A row of the wrong sign keeps a slack of at most its slack at x plus its activity
      // range.
      if (wrong) slack += std::fabs(yi) * (arange + std::fabs(rowslack[i]));
      // A row binding only within its tolerance lets a direction move by its slack.
      slack += std::fabs(yi) * std::fabs(rowslack[i]);
      *units += 3.0 * static_cast<double>(rv.beg[i + 1] - rv.beg[i]);
    }
    if (!(ymax > 0.0)) return;
    for (int32_t j = 0; j < n && usable; ++j) {
      const bool atlb = x[j] <= lb[j] + ATBOUND;
      const bool atub = x[j] >= ub[j] - ATBOUND;
      const bool good = range[j] <= ATBOUND || (atlb && g[j] >= 0.0) || (atub && g[j] <= 0.0);
      if (!good) {
        slack += std::fabs(g[j]) * range[j];
      } else if (range[j] > ATBOUND) {
        // A point within ATBOUND of its bound may move back by that much.
        slack += std::fabs(g[j]) * (atlb ? x[j] - lb[j] : ub[j] - x[j]);
      }
    }
    *units += 3.0 * n;
    if (!std::isfinite(slack)) continue;
    bool any = false;
    for (int32_t j = 0; j < n; ++j) {
      if (p.vtype[j] == 'C' || range[j] <= ATBOUND) continue;
      const bool atlb = x[j] <= lb[j] + ATBOUND;
      const bool atub = x[j] >= ub[j] - ATBOUND;
      // The proof's multipliers of 1e-4 and more (relative to the largest row multiplier).
      if (std::fabs(g[j]) < 1e-4 * ymax) continue;
      if (!(slack < 0.5 * std::fabs(g[j]))) continue;
      if (atlb && g[j] > 0.0) (*sides)[j] = -1;
      if (atub && g[j] < 0.0) (*sides)[j] = 1;
      any = any || (*sides)[j] != 0;
    }
    // Rows of the problem (not the pool's cuts) whose slack is still free; a switch row of the
    // adaptive-constraint map has a right-hand side of the node's and is left alone.
    for (size_t r = 0; r < k; ++r) {
      const int32_t i = kept[r];
      const double yi = orient * y[r];
      if (i >= p.m || rv.sense[i] != '<' || p.sense[i] != '<' || slackub[i] <= ATBOUND) continue;
      if (yi < 1e-4 * ymax || !(slack < 0.5 * yi)) continue;
      if (bndadaptisrow(s->adaptmap, i) != 0 || !integralrow(p, i)) continue;
      tightrows->push_back(i);
      *units += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    }
    if (any || !tightrows->empty()) return;
  }
}

}  // namespace

int mipdualdegenmoves(mipnode *node, mipworker *w, int32_t count, int32_t *fixed, workctr *work) {
  *fixed = 0;
  nodelpctx *ctx = w->ctx;
  mipsearch *s = ctx->search;
  ZLVenv *env = mipenv(s);
  ZLVmodel *lp = ctx->lp;
  nodelpinfo *info = node->data->lp;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = lp->data->numconstrs;
  int32_t mode = 0;
  if (count == -1) {
    count = mipdegencount(env, 3);
    mode = 2;
  }
  if (mode == 0) mode = count;
  if (count <= 0 || info == nullptr || lp->status != ZLV_OPTIMAL || info->x == nullptr ||
      info->pi == nullptr || info->rc == nullptr || p.nq > 0 || lp->data->numqnzs > 0) {
    return 0;
  }
  // The copies are built from the problem's rows and the pool's active cuts: the LP must be
  // exactly those rows.
  if (!mipmovesrowsmatch(s, lp, info)) return 0;
  std::vector<int> vb(static_cast<size_t>(std::max(n, 1)));
  std::vector<int> cb(static_cast<size_t>(std::max(m, 1)));
  if (lpgetbasis(lp, vb.data(), cb.data()) != 0) return 0;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  const std::vector<double> x(info->x, info->x + n);
  double units = 0.0;
  // The direction bounds: a column may move down when above its lower bound and up when below
  // its upper bound.
  std::vector<double> dlb(static_cast<size_t>(n));
  std::vector<double> dub(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    dlb[j] = x[j] > lb[j] + ATBOUND ? -FREEDIR : 0.0;
    dub[j] = x[j] < ub[j] - ATBOUND ? FREEDIR : 0.0;
  }
  units += 4.0 * n;
  ZLVmodel *copy = nullptr;
  ZLVmodel *dir = nullptr;
  int rc = mipquietrelax(s, lb, ub, &copy);
  if (rc == 0) rc = mipquietrelax(s, dlb.data(), dub.data(), &dir);
  rowview rv;
  if (rc == 0) rc = readrows(dir, m, &rv);
  // The rows binding at the point keep their place in the direction model, with right-hand
  // side 0; the others are removed.
  std::vector<int32_t> kept;
  std::vector<int> dropped;
  for (int32_t i = 0; i < m && rc == 0; ++i) {
    const bool binding = cb[i] < 0 || rv.sense[i] == '=' || info->rowval[i] <= 1e-10;
    if (binding) {
      kept.push_back(i);
    } else {
      dropped.push_back(i);
    }
  }
  units += 5.0 * m;
  if (rc == 0 && m > 0) {
    std::vector<double> zero(static_cast<size_t>(m), 0.0);
    rc = ZLVsetdblattrarray(dir, "RHS", 0, m, zero.data());
    if (rc == 0 && !dropped.empty()) {
      rc = ZLVdelconstrs(dir, static_cast<int>(dropped.size()), dropped.data());
    }
    if (rc == 0) rc = mdlupdate(dir);
  }
  const int32_t k = static_cast<int32_t>(kept.size());
  if (rc != 0 || dir->data->numconstrs != k) {
    mdlfree(&dir);
    mdlfree(&copy);
    return rc;
  }
  std::vector<int> dcb(static_cast<size_t>(std::max(k, 1)));
  for (int32_t r = 0; r < k; ++r) dcb[r] = cb[kept[r]];
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  uint64_t rng = (static_cast<uint64_t>(env->par[P_Seed].i) + 1) ^ 0x5DEECE66DULL;
  std::vector<double> plb(static_cast<size_t>(n));
  std::vector<double> pub(static_cast<size_t>(n));
  std::vector<int> fvb(static_cast<size_t>(std::max(n, 1)));
  std::vector<int> fcb(static_cast<size_t>(std::max(k, 1)));
  std::vector<int> cvb(static_cast<size_t>(std::max(n, 1)));
  std::vector<int> ccb(static_cast<size_t>(std::max(m, 1)));
  std::vector<double> farkas(static_cast<size_t>(std::max(k, 1)));
  std::vector<int32_t> find(static_cast<size_t>(std::max(k, 1)));
  std::vector<int8_t> sides;
  std::vector<int32_t> tightrows;
  nodelpctx copyctx = *ctx;
  copyctx.lp = copy;
  double tightened = 0.0;
  int32_t colchanges = 0;
  int32_t rowchanges = 0;
  int32_t stagnant = 0;
  bool reread = false;
  const double started = walltime();
  for (int32_t pass = 0; pass < count && rc == 0; ++pass) {
    mipmoveslog(s, started, work);
    const double tightbefore = tightened;
    const int32_t colsbefore = colchanges;
    const int32_t rowsbefore = rowchanges;
    // Every integer column at a bound that neither the node nor the search has fixed must move
    // off it by a random amount at least.
    for (int32_t j = 0; j < n; ++j) {
      plb[j] = dlb[j];
      pub[j] = dub[j];
      const bool fixedhere = ub[j] - lb[j] <= ATBOUND || gub[j] - glb[j] <= ATBOUND;
      if (p.vtype[j] == 'C' || fixedhere) continue;
      if (dlb[j] == 0.0) plb[j] = 0.1 + 100.0 * rngdbl(&rng);
      if (dub[j] == 0.0) pub[j] = -0.1 - 100.0 * rngdbl(&rng);
      // A column fixed at a point inside no range cannot be asked to move both ways.
      if (plb[j] > pub[j]) {
        plb[j] = dlb[j];
        pub[j] = dub[j];
      }
    }
    rc = ZLVsetdblattrarray(dir, "LB", 0, n, plb.data());
    if (rc == 0) rc = ZLVsetdblattrarray(dir, "UB", 0, n, pub.data());
    if (rc == 0) rc = mdlupdate(dir);
    if (rc != 0) break;
    dir->env->par[P_IterationLimit].d = 20.0;
    mdlfreelpwork(&dir->lpwork);
    rc = miprelaxsolvewarm(dir, 1, vb.data(), dcb.data(), work);
    if (rc != 0) break;
    const double it = miplpiters(dir);
    info->iters += it;
    mipctrs(s).iters += it;
    const int status = dir->status;
    if (it > 0.0 && (status == ZLV_OPTIMAL || status == ZLV_ITERATION_LIMIT)) {
      double dualvio = 0.0;
      double dualres = 0.0;
      if (ZLVgetdblattr(dir, "DualVio", &dualvio) != 0 ||
          ZLVgetdblattr(dir, "DualResidual", &dualres) != 0 || dualvio > 1e-6 || dualres > 1e-6) {
        break;
      }
      if (lpgetbasis(dir, fvb.data(), fcb.data()) != 0) break;
      bool freenonbasic = false;
      for (int32_t j = 0; j < n; ++j) {
        if (fvb[j] != 0 && plb[j] <= -FREEDIR && pub[j] >= FREEDIR) freenonbasic = true;
        cvb[j] = fvb[j] == 0 ? 0 : (x[j] <= lb[j] + ATBOUND ? -1 : -2);
      }
      if (freenonbasic) break;
      std::fill(ccb.begin(), ccb.end(), 0);
      for (int32_t r = 0; r < k; ++r) ccb[kept[r]] = fcb[r];
      // The copy from that basis: another optimal basis of the root LP, with other duals.
      mdlfreelpwork(&copy->lpwork);
      copy->env->par[P_IterationLimit].d = lp->env->par[P_IterationLimit].d;
      rc = miprelaxsolvewarm(copy, 1, cvb.data(), ccb.data(), work);
      if (rc != 0) break;
      const double cit = miplpiters(copy);
      info->iters += cit;
      mipctrs(s).iters += cit;
      if (copy->status != ZLV_OPTIMAL) break;
      rc = mipnodelpsol(node, &copyctx, lb, ub, work);
      if (rc != 0) break;
      reread = true;
      const int32_t before = node->nbdchg;
      rc = noderedcostfix(node, w, work);
      if (rc != 0) break;
      tightened += node->nbdchg - before;
    } else if (it > 0.0 && status == ZLV_INFEASIBLE) {
      // Multipliers of the direction rows; the columns they prove unable to move are fixed.
      int cnt = 0;
      double proof = 0.0;
      std::fill(farkas.begin(), farkas.end(), 0.0);
      std::vector<double> dense(static_cast<size_t>(std::max(k, 1)), 0.0);
      const int frc = spxfarkassel(dir, &cnt, find.data(), farkas.data(), &proof, work);
      if (frc == 0) {
        if (cnt < 0) {
          dense.assign(farkas.begin(), farkas.end());
        } else {
          for (int q = 0; q < cnt; ++q) {
            if (find[q] >= 0 && find[q] < k) dense[find[q]] = farkas[q];
          }
        }
        provenfixings(s, rv, kept, dense, x.data(), info->rowval, lb, ub, &sides, &tightrows,
                      &units);
        for (int32_t j = 0; j < n && rc == 0; ++j) {
          if (sides[j] == 0) continue;
          if (sides[j] < 0 && gub[j] > lb[j]) {
            rc = mipchgbound(s, j, '<', work, lb[j]);
            ++colchanges;
          } else if (sides[j] > 0 && glb[j] < ub[j]) {
            rc = mipchgbound(s, j, '>', work, ub[j]);
            ++colchanges;
          }
        }
        // Each such row is an equation from here on: its slack is fixed at zero.
        for (size_t q = 0; q < tightrows.size() && rc == 0; ++q) {
          rc = mipchgbound(s, n + tightrows[q], '<', work, 0.0);
          ++rowchanges;
        }
        if (rc != 0 || mipdominfeas(s)) break;
      }
    }
    const bool stagnates = tightened - tightbefore <= 0.1 * n && colchanges == colsbefore &&
                           rowchanges - rowsbefore <= 0.05 * m;
    stagnant += stagnates ? 1 : 0;
    if (stagnant >= mode) break;
  }
  // The record describes the node LP again.
  if (rc == 0 && reread) rc = mipnodelpsol(node, ctx, lb, ub, work);
  *fixed = colchanges + rowchanges;
  mdlfree(&dir);
  mdlfree(&copy);
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

}  // namespace zelvon
