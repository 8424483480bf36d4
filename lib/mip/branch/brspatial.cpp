// Spatial branching: the split of one column's domain at a branching point, for the product
// columns of bilinear rows (and the integer columns the spatial rules pick). The point leans
// from the LP value towards the middle of the range, jumps far out on an infinite side and is
// 0 on a range that holds zero inside, so that the envelopes of the children are tighter than
// the parent's wherever the LP point sits.
#include <algorithm>
#include <cmath>

#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/nodequeue.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace zelvon {

int brspatialsplit(double lb, double ub, int haslp, double x, char vtype, brspatialsides *out) {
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
  out->point = p;
  out->down = d;
  out->up = u;
  out->makedown = d - lb < -1e-10 ? 0 : 1;
  out->applydown = d - ub < -1e-10 ? 1 : 0;
  out->makeup = u - ub > 1e-10 ? 0 : 1;
  out->applyup = u - lb > 1e-10 ? 1 : 0;
  return 0;
}

void brnlchildbds(nlrow *const *rows, const int64_t *colbeg, const int32_t *rowind, int32_t j,
                  char vtype, double *down, double *up, workctr *work) {
  if (rows == nullptr || colbeg == nullptr || rowind == nullptr) return;
  const double h = vtype != 'C' ? 1.0 : 1e-10;
  // The zero tests read the incoming bounds once.
  const bool dzero = std::fabs(*down) <= 1e-10;
  const bool uzero = std::fabs(*up) <= 1e-10;
  const double d0 = *down;
  const double u0 = *up;
  const double pi = 3.14159265358979323846;
  double units = 0.0;
  for (int64_t k = colbeg[j]; k < colbeg[j + 1]; ++k) {
    units += 2.0;
    int32_t type = 0, res = -1, arg = -1, n = 0;
    char sense = '=';
    double a = 0.0;
    const double *coef = nullptr;
    nlrowget(rows[rowind[k]], &type, &sense, &res, &arg, &a, &n, &coef);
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
  brspatialsides sd;
  if (brspatialsplit(lb[j], ub[j], haslp, haslp != 0 ? info->x[j] : 0.0, p.vtype[j], &sd) != 0) {
    // Beyond 1e10 no split point separates the column's values reliably: the node is left
    // undecided (parked, then given up with its bound), never taken as decided.
    d->status = NODE_INFORUNBD;
    return 0;
  }
  // The search holds no function rows: the child bounds need no nudge off a function's poles
  // (brnlchildbds does that once they come).
  const int32_t ncand = info != nullptr ? std::max(info->ncand[0], 0) : 0;
  mipnode *child[2] = {nullptr, nullptr};
  const bool make[2] = {sd.makedown != 0, sd.makeup != 0};
  const int apply[2] = {sd.applydown, sd.applyup};
  if (!make[0] && !make[1]) {
    d->status = NODE_INFEASIBLE;
    return 0;
  }
  // A product column far out on one side of zero: the child on that side is the far region.
  bool product = false;
  if (p.vtype[j] == 'C' && std::fabs(sd.point) > 1e6) {
    for (int32_t t = 0; t < p.nbil && !product; ++t) {
      product = p.billeft[t] == j || p.bilright[t] == j;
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

}  // namespace zelvon
