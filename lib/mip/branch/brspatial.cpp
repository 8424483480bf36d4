// Spatial branching: the split of one column's domain at a branching point, for the product
// columns of bilinear rows, the arguments of function rows (and the integer columns the spatial
// rules pick). The point leans from the LP value towards the middle of the range, jumps far out
// on an infinite side and is 0 on a range that holds zero inside, so that the envelopes and
// approximation rows of the children are tighter than the parent's wherever the LP point sits.
// A function row whose argument is fixed gets one child instead, with its result bounded by the
// function's values there.
#include <algorithm>
#include <cmath>

#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/workctr.h"

namespace zelvon {

int brnlindexbuild(const mipsearch *s, brnlindex *out) {
  const mipprob &p = s->prob;
  *out = brnlindex{};
  if (p.nfr <= 0 || p.frrows == nullptr) return 0;
  out->rows = p.frrows;
  out->resbeg = p.frresbeg;
  out->resrows = p.frresrows;
  out->argbeg = p.frargbeg;
  out->argrows = p.frargrows;
  return 0;
}

int brspatialsplit(double lb, double ub, int haslp, double x, char vtype, brspatialsides *out,
                   const brnlindex *nl, int32_t j, workctr *work) {
  const bool fr = nl != nullptr && j >= 0 && nl->has(j);
  *out = brspatialsides{};
  if (lb >= 1e10 || ub <= -1e10) return 1;
  const double G = (lb + ub) / 2;
  // The reference point: the LP value pulled back into the range, else the middle.
  double m = G;
  if (haslp != 0) {
    const double v = std::max(-1e30, std::min(x, 1e30));
    if (v - lb < -1e-6) {
      m = lb - ub > 1e-6 ? ub : lb;
    } else if (v - ub > 1e-6) {
      m = ub;
    } else {
      m = v;
    }
  }
  double p;
  if (lb > -1e30 && ub < 1e30) {
    // Towards the middle by a step that grows with the square root of the distance.
    if (m < G - 1e-6) {
      p = m + std::sqrt(1 + G - m) - 1;
    } else if (m > G + 1e-6) {
      p = m - (std::sqrt(1 + m - G) - 1);
    } else {
      p = G;
    }
  } else if (std::fabs(m) > 1e6) {
    double J;
    if (lb <= -1e6 && ub >= 1e6) {
      J = 0.0;
    } else if (lb <= -1e6) {
      J = std::min(-1e6, 2 * ub);
    } else {
      J = std::max(1e6, 2 * lb);
    }
    p = std::fabs(J) < 1e30 ? J : G;
  } else {
    p = m;
  }
  p = std::max(lb, std::min(p, ub));
  // Onto a point where a function of the column changes its curvature or steepness: the
  // children's approximations then follow one shape each.
  if (fr && p != 0.0) nlrowbranchpoint(nl->rows, nl->argbeg, nl->argrows, j, &p, lb, ub, work);
  // Off the bounds, so that both children are smaller than the node.
  if (p - lb <= 1e-10) p += std::min(0.1, 0.1 * (G - p));
  if (ub - p <= 1e-10) p -= std::min(0.1, 0.1 * (p - G));
  if (lb < -1e-6 && ub > 1e-6) p = 0.0;
  double d = p;
  double u = p;
  if (vtype != 'C') {
    const double f = std::floor(p);
    d = f;
    u = f + 1;
    if (f + 1 > ub && f - 1 >= lb) {
      d = f - 1;
      u = f;
    }
  }
  if (fr) brnlchildbds(nl->rows, nl->argbeg, nl->argrows, j, vtype, &d, &u, work);
  out->point = p;
  out->down = d;
  out->up = u;
  out->makedown = d - lb < -1e-10 ? 0 : 1;
  out->applydown = d - ub < -1e-10 ? 1 : 0;
  out->makeup = u - ub > 1e-10 ? 0 : 1;
  out->applyup = u - lb > 1e-10 ? 1 : 0;
  return 0;
}

void brnlchildbds(nlrow *const *rows, const int32_t *argbeg, const int32_t *argrows, int32_t j,
                  char vtype, double *down, double *up, workctr *work) {
  if (rows == nullptr || argbeg == nullptr || argrows == nullptr) return;
  const double h = vtype != 'C' ? 1.0 : 1e-10;
  // The zero tests read the incoming bounds once.
  const bool dzero = std::fabs(*down) <= 1e-10;
  const bool uzero = std::fabs(*up) <= 1e-10;
  const double d0 = *down;
  const double u0 = *up;
  const double pi = 3.14159265358979323846;
  double units = 0.0;
  for (int32_t k = argbeg[j]; k < argbeg[j + 1]; ++k) {
    units += 2.0;
    int32_t type = 0, res = -1, arg = -1, n = 0;
    char sense = '=';
    double a = 0.0;
    const double *coef = nullptr;
    nlrowget(rows[argrows[k]], &type, &sense, &res, &arg, &a, &n, &coef);
    if (arg != j) continue;
    if (type == NLF_LOG || type == NLF_LOGA || (type == NLF_POW && a < 0)) {
      // A pole or the end of the domain at zero: each child stays off it.
      if (uzero) *up = h;
      if (dzero) *down = -h;
    } else if (type == NLF_TAN && vtype == 'C') {
      // Off the asymptotes of the tangent next to the down bound.
      const double c = std::floor(d0 / pi + 0.5) * pi;
      if (pi / 2 - (d0 - c) <= 1e-10) {
        *down = d0 - 1e-10;
      } else if ((d0 - c) + pi / 2 <= 1e-10) {
        *down = d0 - 2e-10;
      }
      if (pi / 2 - (u0 - c) <= 1e-10) {
        *up = u0 + 2e-10;
      } else if ((u0 - c) + pi / 2 <= 1e-10) {
        *up = u0 + 1e-10;
      }
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
}

int brspatial(mipnode *node, mipworker *w, int32_t j, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  const nodelpinfo *info = d->lp;
  const int haslp = info != nullptr && info->x != nullptr && info->status == ZLV_OPTIMAL &&
                            d->status == NODE_BRANCH
                        ? 1
                        : 0;
  brnlindex nl;
  int rc0 = brnlindexbuild(s, &nl);
  if (rc0 != 0) return rc0;
  brspatialsides sd;
  if (brspatialsplit(lb[j], ub[j], haslp, haslp != 0 ? info->x[j] : 0.0, p.vtype[j], &sd, &nl,
                     j, work) != 0) {
    // Beyond 1e10 no split point separates the column's values reliably: the node is left
    // undecided (parked, then given up with its bound), never taken as decided.
    d->status = NODE_INFORUNBD;
    return 0;
  }
  const int32_t ncand = info != nullptr ? std::max(info->ncand[0], 0) : 0;
  mipnode *child[2] = {nullptr, nullptr};
  const bool make[2] = {sd.makedown != 0, sd.makeup != 0};
  const int apply[2] = {sd.applydown, sd.applyup};
  if (!make[0] && !make[1]) {
    d->status = NODE_INFEASIBLE;
    return 0;
  }
  // A product column far out on one side of zero, or the argument of a function that is steep
  // at the point: the child beyond the point, away from zero, is the far region.
  bool product = false;
  if (p.vtype[j] == 'C' && std::fabs(sd.point) > 1e6) {
    for (int32_t t = 0; t < p.nbil && !product; ++t) {
      product = p.billeft[t] == j || p.bilright[t] == j;
    }
  }
  if (p.vtype[j] == 'C' && !product && nl.has(j)) {
    for (int32_t k = nl.argbeg[j]; k < nl.argbeg[j + 1] && !product; ++k) {
      const double slope = nlrowfuncval(nl.rows[nl.argrows[k]], 1, sd.point);
      product = std::fabs(slope) > 1e5;
    }
  }
  for (int dir = 0; dir < 2; ++dir) {
    if (!make[dir]) continue;
    const char sense = dir == 0 ? '<' : '>';
    const double bound = dir == 0 ? sd.down : sd.up;
    int rc = nodecreate(node, s, &child[dir]);
    if (rc == 0 && apply[dir] != 0) {
      rc = nodeapplybdchgs(child[dir], nullptr, nullptr, 1, &j, &bound, &sense, 1, work);
    }
    if (rc != 0) {
      for (mipnode *&c : child) {
        if (c != nullptr) noderelease(env, c, nullptr, NODE_GONE);
        c = nullptr;
      }
      return rc;
    }
    mipnodedata *cd = child[dir]->data;
    child[dir]->brcol = j;
    child[dir]->brdir = sense;
    cd->brcol = j;
    cd->brval = sd.point;
    cd->brdir = sense;
    cd->farregion = product && ((dir == 0 && sd.point < -10) || (dir == 1 && sd.point > 10)) ? 1 : 0;
    cd->bound = std::max(cd->bound, miplurkbdget(s, j, sense, bound));
    cd->estimate = d->estimate;
    cd->key = brchildkey(s, cd->bound, ncand, d->depth, 1);
  }
  // The child that holds the node's LP point first: its relaxation starts from the node's.
  const int first = haslp != 0 && info->x[j] > sd.point ? 1 : 0;
  mipnode *order[2] = {child[first], child[1 - first]};
  return nodehandover(env, w, order, 2);
}

int brnlfixedrange(const nlrow *row, double lbx, double ubx, double *ylo, double *yhi) {
  double lo = lbx, hi = ubx;
  // Within 1e-10 the argument may still move: the function's values a little beyond its bounds
  // cover what it takes there.
  if (ubx - lbx > 1e-15) {
    lo = lbx - 1e-10;
    hi = ubx + 1e-10;
  }
  auto valid = [](double v) { return std::isfinite(v) && std::fabs(v) < NLF_INF; };
  double flo = nlrowfuncval(row, 0, lo);
  double fhi = nlrowfuncval(row, 0, hi);
  if (!valid(flo) || !valid(fhi)) {
    // The widened ends may leave the function's domain (a logarithm at 0): its bounds then.
    flo = nlrowfuncval(row, 0, lbx);
    fhi = nlrowfuncval(row, 0, ubx);
    if (!valid(flo) || !valid(fhi)) return 0;
  }
  *ylo = std::min(flo, fhi);
  *yhi = std::max(flo, fhi);
  return 1;
}

int brnlfixedtightens(const nlrow *row, double lbx, double ubx, double lby, double uby) {
  double ylo = 0.0, yhi = 0.0;
  if (brnlfixedrange(row, lbx, ubx, &ylo, &yhi) == 0) return 0;
  return lby < ylo - 1e-6 || uby > yhi + 1e-6 ? 1 : 0;
}

int brnlfixedchild(mipnode *node, mipworker *w, int32_t t, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const nlrow *row = s->prob.frrows[t];
  const int32_t x = nlrowargvar(row), y = nlrowresvar(row);
  double ylo = 0.0, yhi = 0.0;
  if (brnlfixedrange(row, w->dom->lb[x], w->dom->ub[x], &ylo, &yhi) == 0) {
    d->status = NODE_OPEN;
    return 0;
  }
  mipnode *child = nullptr;
  int rc = nodecreate(node, s, &child);
  if (rc != 0) return rc;
  // Both bounds, the lower first: values far out are kept too (force), the result takes them.
  const int32_t cols[2] = {y, y};
  const double vals[2] = {ylo, yhi};
  const char senses[2] = {'>', '<'};
  rc = nodeapplybdchgs(child, nullptr, nullptr, 2, cols, vals, senses, 1, work);
  if (rc != 0) {
    noderelease(env, child, nullptr, NODE_GONE);
    return rc;
  }
  mipnodedata *cd = child->data;
  cd->bound = std::max(cd->bound, d->bound);
  cd->estimate = d->estimate;
  const int32_t ncand = d->lp != nullptr ? std::max(d->lp->ncand[0], 0) : 0;
  cd->key = brchildkey(s, cd->bound, ncand, d->depth, 0);
  mipnode *order[1] = {child};
  return nodehandover(env, w, order, 1);
}

int32_t brnlredirect(const mipsearch *s, const brnlindex *nl, int32_t j, const double *lb,
                     const double *ub, workctr *work) {
  if (nl == nullptr || !nl->has(j) || !(lb[j] >= -1e6) || !(ub[j] <= 1e6)) return j;
  const mipprob &p = s->prob;
  double units = 2.0;
  int32_t to = j;
  for (int32_t k = nl->argbeg[j]; k < nl->argbeg[j + 1] && to == j; ++k) {
    units += 8.0;
    const nlrow *row = nl->rows[nl->argrows[k]];
    const int32_t type = nlrowtype(row);
    if (type == NLF_POLY || (type >= NLF_SIN && type <= NLF_TANH)) continue;
    const double fl = nlrowfuncval(row, 0, lb[j]);
    const double fu = nlrowfuncval(row, 0, ub[j]);
    // A NaN end (a logarithm below its domain) counts as unbounded.
    if (std::fabs(fl) <= 1e6 && std::fabs(fu) <= 1e6) continue;
    const int32_t y = nlrowresvar(row);
    // Only a result that a split can narrow: a fixed one would give two children like the node.
    if (y == j || !mipbilsplittable(lb[y], ub[y], s->feastol)) continue;
    if (nl->has(y)) {
      to = y;
      break;
    }
    for (int32_t t = 0; t < p.nbil; ++t) {
      units += 2.0;
      if ((p.billeft[t] == y && p.bilright[t] != y) || (p.bilright[t] == y && p.billeft[t] != y)) {
        to = y;
        break;
      }
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return to;
}

}  // namespace zelvon
