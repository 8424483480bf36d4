// Piecewise-linear reduced-cost tightening.
#include "mip/cuts/mippwlrc.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double INF = 1e30;

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// One term of a table row at the node: its rate (reduced cost per unit of x_L), the smallest and
// largest contribution r x over its bounds, the contribution at the LP point and the same with
// the point clamped to the bounds.
struct term {
  double rho;
  double lo;
  double hi;
  double v;
  double clamped;
};

// One segment of a walk from the breakpoint (dir -1 lowering x_L, +1 raising it): the rate
// at which moving through it costs, its length and whether it is unbounded. skip marks the
// breakpoint's own segment when raising with a negative rate: the walk passes it by.
struct segment {
  double sigma;
  double len;
  bool infinite;
  bool skip;
};

segment segmentof(const term &e, bool atbp, int dir) {
  segment g{dir < 0 ? -e.rho - 1e-6 : e.rho - 1e-6, 0.0, false, false};
  if (g.sigma < 0.0 && (dir < 0 ? e.rho < 0.0 : e.rho > 0.0)) g.sigma = 0.0;
  if (dir > 0 && atbp && e.rho < -1e-10) {
    g.skip = true;
    return g;
  }
  if (dir < 0) {
    g.infinite = e.lo <= -INF;
    g.len = (atbp ? e.clamped : e.hi) - e.lo;
  } else {
    g.infinite = e.hi >= INF;
    g.len = e.hi - (atbp ? e.clamped : e.lo);
  }
  g.len = std::max(0.0, g.len - 1e-10);
  if (g.len >= INF) g.infinite = true;
  return g;
}

// The cost of moving x_L by more than the gap through the terms from the breakpoint outwards:
// the bound beyond which x_L cannot go (dir -1 lowering, +1 raising); NaN when none.
double walk(const std::vector<term> &t, int32_t bp, int dir, double gap, double *units) {
  double cost = 0.0;
  double dist = 0.0;
  const int32_t last = dir < 0 ? 0 : static_cast<int32_t>(t.size()) - 1;
  for (int32_t j = bp;; j += dir) {
    *units += 5.0;
    const segment g = segmentof(t[j], j == bp, dir);
    if (g.skip) {
      if (j == last) return NAN;
      continue;
    }
    if (g.infinite || cost + g.sigma * g.len >= gap) {
      if (!(g.sigma > 1e-6)) return NAN;
      return dist + (gap - cost) / g.sigma;
    }
    cost += g.sigma * g.len;
    dist += g.len + 1e-10;
    if (j == last) return NAN;
  }
}

// The cost of the first unit of movement from the breakpoint (dir -1 lowering, +1 raising)
// and the line under the cost that is highest one unit out: cost(delta) >= base + rate delta.
// Only the segments up to the first one whose cost reaches the gap count (beyond it the cost
// is larger still).
void firstunit(const std::vector<term> &t, int32_t bp, int dir, double gap, double *phi,
               double *base, double *rate, double *units) {
  *phi = 0.0;
  *base = 0.0;
  *rate = 0.0;
  double best = -INF;
  double cost = 0.0;
  double dist = 0.0;
  const int32_t last = dir < 0 ? 0 : static_cast<int32_t>(t.size()) - 1;
  for (int32_t j = bp;; j += dir) {
    *units += 5.0;
    const segment g = segmentof(t[j], j == bp, dir);
    if (g.skip) {
      if (j == last) return;
      continue;
    }
    // The part of this segment within the first unit.
    const double within = std::max(0.0, std::min(g.infinite ? 1.0 : dist + g.len, 1.0) - dist);
    *phi += g.sigma * within;
    const double atone = cost + g.sigma * (1.0 - dist);
    if (atone > best) {
      best = atone;
      *base = cost - g.sigma * dist;
      *rate = g.sigma;
    }
    if (g.infinite || cost + g.sigma * g.len >= gap || j == last) return;
    cost += g.sigma * g.len;
    dist += g.len + 1e-10;
  }
}

}  // namespace

int mippwlrcbuild(const mipsearch *s, mippwlrc **out, workctr *work) {
  *out = nullptr;
  const mipprob &p = s->prob;
  if (p.nq > 0 || p.m == 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  try {
    std::vector<int32_t> cnt(static_cast<size_t>(p.n), 0);
    std::vector<int32_t> rowof(static_cast<size_t>(p.n), -1);
    for (int32_t i = 0; i < p.m; ++i) {
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        ++cnt[p.rind[k]];
        rowof[p.rind[k]] = i;
      }
    }
    auto fixed = [&](int32_t j) { return ub[j] <= lb[j] + 1e-13; };
    auto single = [&](int32_t j) {
      return !fixed(j) && (ub[j] < INF || lb[j] > -INF) && cnt[j] == 1;
    };
    std::vector<char> seen(static_cast<size_t>(p.m), 0);
    std::vector<int32_t> listed;
    for (int32_t j = 0; j < p.n; ++j) {
      if (!single(j) || seen[rowof[j]] != 0) continue;
      seen[rowof[j]] = 1;
      listed.push_back(rowof[j]);
    }
    charge(work, 2.0 * static_cast<double>(listed.size()) + p.m + 5.0 * p.n);
    if (listed.empty()) return 0;
    auto *t = new mippwlrc();
    t->m = p.m;
    t->n = p.n;
    t->nnz = p.nnz;
    t->beg.push_back(0);
    double units = 0.0;
    for (int32_t i : listed) {
      int32_t link = -1;
      int32_t links = 0;
      bool usable = true;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && usable; ++k) {
        const double a = std::fabs(p.rval[k]);
        if (a < 1e-4 || a > 1e4) usable = false;
        const int32_t j = p.rind[k];
        if (!fixed(j) && !single(j)) {
          ++links;
          link = static_cast<int32_t>(k);
        }
      }
      units += 4.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]) + 4.0;
      if (!usable || links != 1) continue;
      const double aL = p.rval[link];
      std::vector<int32_t> cols;
      std::vector<double> r;
      std::vector<double> key;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        if (k == link) continue;
        const double c = -p.rval[k] / aL;
        cols.push_back(p.rind[k]);
        r.push_back(c);
        key.push_back(p.obj[p.rind[k]] / c);
      }
      if (p.sense[i] == '<') {
        cols.push_back(-1);
        r.push_back(-1.0 / aL);
        key.push_back(0.0);
      }
      std::vector<size_t> order(cols.size());
      std::iota(order.begin(), order.end(), size_t{0});
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t x, size_t y) { return key[x] < key[y]; });
      t->col.push_back(p.rind[link]);
      t->val.push_back(p.rhs[i] / aL);
      for (size_t q : order) {
        t->col.push_back(cols[q]);
        t->val.push_back(r[q]);
      }
      t->beg.push_back(static_cast<int64_t>(t->col.size()));
      t->src.push_back(i);
      t->maxrow = std::max(t->maxrow, static_cast<int32_t>(cols.size()) + 1);
      units += 6.0 + 11.0 * static_cast<double>(cols.size() + 1);
    }
    charge(work, units);
    if (t->src.empty()) {
      delete t;
      return 0;
    }
    *out = t;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void mippwlrcfree(mippwlrc **table) {
  if (table == nullptr) return;
  delete *table;
  *table = nullptr;
}

namespace {

// At the root: bounds of the linking column L for any later cutoff, from the cost of moving it
// off a global bound (the root LP, value z, bounds every point of the search).
int rootrecords(mipsearch *s, const std::vector<term> &terms, int32_t bp, int32_t L, double xL,
                double z, double gap, bool canlower, bool canraise, double *units) {
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  double phiup = 0.0, baseup = 0.0, rateup = 0.0;
  double phidown = 0.0, basedown = 0.0, ratedown = 0.0;
  if (canraise) firstunit(terms, bp, 1, gap, &phiup, &baseup, &rateup, units);
  if (canlower) firstunit(terms, bp, -1, gap, &phidown, &basedown, &ratedown, units);
  const bool atlb = std::fabs(xL - glb[L]) <= 1e-10;
  const bool atub = std::fabs(xL - gub[L]) <= 1e-10;
  constexpr double MINRATE = 4.9999999999999996e-6;
  if (s->prob.vtype[L] == 'C') {
    if (atlb && canraise && rateup > MINRATE) return mipaddrcbd(s, L, '<', nullptr, -MIP_INF, z + baseup, rateup + 1e-6);
    if (atub && canlower && ratedown > MINRATE) {
      return mipaddrcbd(s, L, '>', nullptr, MIP_INF, z + basedown, ratedown + 1e-6);
    }
    return 0;
  }
  const bool binary = s->prob.vtype[L] == 'B';
  if (atlb && canraise && phiup > 1e-6) {
    int rc = mipaddlurkbd(s, L, '<', nullptr, z + phiup, glb[L]);
    if (rc == 0 && !binary) rc = mipaddrcbd(s, L, '<', nullptr, -MIP_INF, z, phiup + 1e-6);
    return rc;
  }
  if (atub && canlower && phidown > 1e-6) {
    int rc = mipaddlurkbd(s, L, '>', nullptr, z + phidown, gub[L]);
    if (rc == 0 && !binary) rc = mipaddrcbd(s, L, '>', nullptr, MIP_INF, z, phidown + 1e-6);
    return rc;
  }
  return 0;
}

}  // namespace

namespace {

// Marks the columns of the pool's LP cut rows over n columns; the entries scanned.
double markcuts(const cutpool *pool, int32_t n, std::vector<char> *marks) {
  marks->assign(static_cast<size_t>(n), 0);
  double scanned = 0.0;
  for (int32_t k = 0; k < pool->active.count; ++k) {
    const mipcut *c = pool->active.cuts[k];
    for (int32_t q = 0; q < c->nnz; ++q) (*marks)[c->ind[q]] = 1;
    scanned += c->nnz;
  }
  return scanned;
}

}  // namespace

void mippwlrcroundstart(mipsearch *s) {
  const cutpool *pool = s->pool;
  mippwlrc *t = pool != nullptr ? pool->pwlrc : nullptr;
  if (t == nullptr || t->n != s->prob.n || t->cutcount == pool->active.count) return;
  markcuts(pool, s->prob.n, &t->incut);
  t->cutcount = pool->active.count;
}

int mippwlrctighten(mipnode *node, mipworker *w, int32_t *count, workctr *work) {
  *count = 0;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  cutpool *pool = s->pool;
  if (pool == nullptr || env->par[P_ZELV_PAR_PWLRC].i == 0 || env->submiplevel != 0) return 0;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->x == nullptr || info->rc == nullptr || info->pi == nullptr ||
      info->rowval == nullptr) {
    return 0;
  }
  const double cutoff = mipcutoffval(s);
  // The root records bounds for later cutoffs even before an incumbent exists.
  const bool atroot = d->isroot != 0 && node->parent == nullptr;
  const bool tighten = cutoff < MIP_INF;
  if (!tighten && !atroot) return 0;
  const double gap = tighten ? cutoff - d->lpval : MIP_INF;
  if (!(gap > 0.0)) return 0;
  const mipprob &p = s->prob;
  // The bounds tighten the worker's domain at once and enter the node's header together.
  nodebdchgbuf found(env);
  // The workers of a round only read the search's table: it is built where the search is the
  // calling thread's alone, and a worker that finds its cut marks stale marks into its own
  // scratch.
  const bool parallel = mipinparallel(s) != 0;
  try {
    if (pool->pwlrcbuilt == 0) {
      if (parallel) return 0;
      pool->pwlrcbuilt = 1;
      const int rc = mippwlrcbuild(s, &pool->pwlrc, work);
      if (rc != 0) return rc;
    }
    mippwlrc *t = pool->pwlrc;
    if (t == nullptr || t->src.empty() || t->m != p.m || t->n != p.n || t->nnz != p.nnz) return 0;
    // A term column must be a singleton of the LP: not in any of its cut rows.
    std::vector<char> ownmarks;
    const std::vector<char> *incut = &t->incut;
    if (t->cutcount != pool->active.count) {
      charge(work, markcuts(pool, p.n, parallel ? &ownmarks : &t->incut));
      if (parallel) {
        incut = &ownmarks;
      } else {
        t->cutcount = pool->active.count;
      }
    }
    propdomain *dom = w->dom;
    const double ft = s->feastol;
    const double it = s->inttol;
    const double share = d->depth < 3 ? 0.9999 : (d->depth == 3 ? 0.99 : 0.5);
    const double *x = info->x;
    std::vector<term> terms;
    terms.reserve(static_cast<size_t>(t->maxrow));
    double units = 0.0;
    const int32_t rows = static_cast<int32_t>(t->src.size());
    for (int32_t r = 0; r < rows && dom->infeasible == 0; ++r) {
      units += 7.0;
      const int64_t b = t->beg[r];
      const int64_t e = t->beg[r + 1];
      const int32_t L = t->col[b];
      const double lbL = dom->lb[L];
      const double ubL = dom->ub[L];
      if (ubL - lbL < 1e-10) continue;
      const int32_t row = t->src[r];
      terms.clear();
      double level = t->val[b];
      bool usable = true;
      for (int64_t k = b + 1; k < e && usable; ++k) {
        units += 8.0;
        const int32_t c = t->col[k];
        const double rk = t->val[k];
        double dd;
        double lo;
        double hi;
        double xv;
        if (c >= 0) {
          lo = dom->lb[c];
          hi = dom->ub[c];
          if (hi <= lo + 1e-13) {
            level += rk * x[c];
            continue;
          }
          if ((lo <= -INF && hi >= INF) || (*incut)[c] != 0) {
            usable = false;
            break;
          }
          dd = info->rc[c];
          xv = x[c];
        } else {
          // The slack of the row, s = rhs - row x >= 0, has the reduced cost -pi; the node LP
          // record holds the slacks themselves.
          dd = -info->pi[row];
          lo = 0.0;
          hi = INF;
          xv = std::max(0.0, info->rowval[row]);
        }
        if (std::fabs(dd) < 1e-9 || std::fabs(rk) <= 1e-10) {
          usable = false;
          break;
        }
        term tm;
        tm.rho = dd / rk;
        tm.v = rk * xv;
        const double xc = std::min(std::max(xv, lo), hi);
        tm.clamped = rk * xc;
        const double atlo = lo <= -INF ? (rk > 0 ? -INF : INF) : rk * lo;
        const double athi = hi >= INF ? (rk > 0 ? INF : -INF) : rk * hi;
        tm.lo = std::max(-INF, std::min(atlo, athi));
        tm.hi = std::min(INF, std::max(atlo, athi));
        level += tm.v;
        terms.push_back(tm);
      }
      if (!usable || terms.empty()) continue;
      // Rates rise along the order.
      for (size_t q = 1; q < terms.size() && usable; ++q) {
        usable = terms[q].rho - terms[q - 1].rho >= 1e-6;
      }
      if (!usable) continue;
      // The breakpoint: the term that sits inside its range, else the last one with a rate
      // below 0; the terms after it must sit at their cheap ends.
      int32_t bp = -1;
      double best = 0.0;
      bool settled = false;
      for (size_t q = 0; q < terms.size() && usable; ++q) {
        const term &tm = terms[q];
        const double down = tm.v - tm.lo;
        const double up = tm.hi - tm.v;
        if (!settled) {
          if (tm.rho > 1e-10 && down > best) {
            bp = static_cast<int32_t>(q);
            best = down;
          } else if (tm.rho < -1e-10 && up > best) {
            bp = static_cast<int32_t>(q);
            best = up;
          } else if (std::fabs(tm.rho) <= 1e-10 && down > best && up > best) {
            bp = static_cast<int32_t>(q);
            best = std::min(down, up);
          }
          if (best <= ft && tm.rho < 1e-10) bp = static_cast<int32_t>(q);
          if (best > ft) settled = true;
        } else if (tm.rho > 1e-10) {
          usable = down <= ft;
        } else if (tm.rho < -1e-10) {
          usable = up <= ft;
        } else {
          usable = down <= ft || up <= ft;
        }
      }
      if (!usable || bp < 0 || !(std::fabs(level - x[L]) <= 1e-8)) continue;
      // Lowering moves the terms up to the breakpoint down, raising those from it up; a cheaper
      // term on the other side (possible only off a vertex) leaves that direction out.
      bool canlower = true;
      bool canraise = true;
      for (size_t q = 0; q < terms.size(); ++q) {
        if (static_cast<int32_t>(q) > bp && terms[q].rho < -1e-10) canlower = false;
        if (static_cast<int32_t>(q) < bp && terms[q].rho > 1e-10) canraise = false;
      }
      const bool integer = p.vtype[L] != 'C';
      if (atroot) {
        const int rc = rootrecords(s, terms, bp, L, x[L], d->lpval, gap, canlower, canraise, &units);
        if (rc != 0) return rc;
      }
      if (!tighten) continue;
      if (canlower) {
        const double reach = walk(terms, bp, -1, gap, &units);
        if (std::isfinite(reach)) {
          double v = x[L] - reach;
          if (integer) v = std::ceil(v - it);
          const double lo = dom->lb[L];
          const double hi = dom->ub[L];
          if ((hi - v) / (hi - lo) <= share && v - lo > 1e-6 && std::fabs(v) < 1e6) {
            const char sense = '>';
            const int rc = nodebufbdchgs(node, dom, &found.list, 1, &L, &v, &sense, 0, work);
            if (rc != 0) return rc;
            ++*count;
          }
        }
      }
      if (canraise && dom->infeasible == 0) {
        const double reach = walk(terms, bp, 1, gap, &units);
        if (std::isfinite(reach)) {
          double v = x[L] + reach;
          if (integer) v = std::floor(v + it);
          const double lo = dom->lb[L];
          const double hi = dom->ub[L];
          if ((v - lo) / (hi - lo) <= share && hi - v > 1e-6 && std::fabs(v) < 1e6) {
            const char sense = '<';
            const int rc = nodebufbdchgs(node, dom, &found.list, 1, &L, &v, &sense, 0, work);
            if (rc != 0) return rc;
            ++*count;
          }
        }
      }
    }
    charge(work, units);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return nodeflushbdchgs(node, nullptr, w->dom, found.list, work);
}

}  // namespace zelvon
