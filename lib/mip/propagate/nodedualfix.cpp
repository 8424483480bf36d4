// Node dual bound reduction of fractional columns.
#include "mip/propagate/nodedualfix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/bndaux.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A bound of this magnitude or more counts as infinite in the activity and result tests below.
constexpr double BNDINF = 1e30;

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

}  // namespace

// For c > 0, any solution with column j above b can move it down to b: rows with a >= 0 only gain
// slack, and rows with a < 0 hold from b on whatever the other columns take. The objective
// improves, so the values above b can go; c < 0 mirrors this. The bounds are read as passed in, so
// entries of out do not build on each other.
void bnddualfixcols(const mipprob &p, const double *lb, const double *ub, const double *x,
                    const int32_t *cand, int32_t ncand, double feastol,
                    std::vector<dualfixbd> &out, workctr *work) {
  out.clear();
  charge(work, 2.0 * ncand);
  // Row slacks at the LP point, computed once for the rows of the candidates.
  std::vector<double> slack(static_cast<size_t>(p.m), 0.0);
  // A separate flag, since 0 is a valid slack; x does not change during the call, so a stored
  // slack stays valid.
  std::vector<char> known(static_cast<size_t>(p.m), 0);
  auto rowslack = [&](int32_t i) {
    if (known[i] == 0) {
      double a = 0.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) a += p.rval[k] * x[p.rind[k]];
      charge(work, static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]));
      slack[i] = p.rhs[i] - a;
      known[i] = 1;
    }
    return slack[i];
  };
  // Largest activity of row i over the node's bounds (1e100 when unbounded).
  auto maxact = [&](int32_t i) {
    double a = 0.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const double c = p.rval[k];
      const double b = c > 0 ? ub[p.rind[k]] : lb[p.rind[k]];
      // One infinite contribution gives up the whole row, even when it comes from the candidate
      // itself.
      if (std::fabs(b) >= BNDINF) return 1e100;
      a += c * b;
    }
    return a;
  };
  // Columns of quadratic constraints and bilinear rows are left alone: the argument reads the
  // linear rows only.
  std::vector<char> nonlinear;
  if (mipprobhasq(p)) {
    nonlinear.resize(static_cast<size_t>(p.n));
    bndauxnlcols(p, nonlinear.data());
  }
  for (int32_t q = 0; q < ncand; ++q) {
    const int32_t j = cand[q];
    if (j < 0 || j >= p.n || p.vtype[j] == 'C') continue;
    if (!nonlinear.empty() && nonlinear[j] != 0) continue;
    const double c = p.obj[j];
    // Without a clear objective sign there is no better direction to move in.
    if (std::fabs(c) < 1e-10) continue;
    const double xj = x[j];
    const double frac = xj - std::floor(xj);
    const int64_t beg = p.cbeg[j];
    const int64_t end = p.cbeg[j + 1];
    // Starts at the objective's preferred bound, which stands when no row opposes the move.
    double b = c > 0 ? lb[j] : ub[j];
    bool ok = true;
    if (end > beg) {
      // Rounding towards the better objective keeps every row at the LP point.
      for (int64_t k = beg; k < end && ok; ++k) {
        const int32_t i = p.cind[k];
        const double a = p.cval[k];
        charge(work, 6.0);
        // A move in either direction would break an equation.
        if (p.sense[i] == '=') {
          ok = false;
        } else if (a * c < 0) {
          const double sl = rowslack(i);
          if (a > 0 && sl - a * (1.0 - frac) < -feastol) ok = false;
          if (a < 0 && sl + a * frac < -feastol) ok = false;
        }
      }
      // The value from which the rows the move hurts hold whatever the other columns do.
      for (int64_t k = beg; k < end && ok; ++k) {
        const int32_t i = p.cind[k];
        const double a = p.cval[k];
        if (!(a * c < 0)) continue;
        charge(work, 12.0 + 2.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]));
        const double mx = maxact(i);
        if (mx > 1e10) {
          ok = false;
          break;
        }
        const double beta = a > 0 ? ub[j] : lb[j];
        // Taking j's own share out of mx leaves the others' largest activity. For -2x + y <= 0
        // with c > 0, x in [0, 10] and y in [0, 5], mx = 5, t = (0 - 5) / -2 = 2.5 and b = 3.
        const double t = (p.rhs[i] - (mx - a * beta)) / a;
        if (c > 0) {
          // The 1e-5 keeps a t of 3.000001 from rounding up to 4.
          b = std::max(b, std::ceil(t - 1e-5));
          if (b >= ub[j]) ok = false;
        } else {
          b = std::min(b, std::floor(t + 1e-5));
          if (b <= lb[j]) ok = false;
        }
      }
    }
    if (!ok || std::fabs(b) >= BNDINF) continue;
    // Only a bound that cuts off the LP point is reported.
    if (c > 0 && xj > b && b < ub[j]) {
      out.push_back({j, '<', b});
    } else if (c < 0 && b > xj && b > lb[j]) {
      out.push_back({j, '>', b});
    }
  }
}

int bndnodedualfix(mipnode *node, mipworker *w, int *changed, workctr *work) {
  *changed = 0;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  if (p.nsos > 0 || p.nq > 0) return 0;
  // Rows supplied lazily are not among those the argument checks.
  if (env->par[P_DualReductions].i == 0 || env->par[P_LazyConstraints].i != 0) return 0;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->status != 2 || info->x == nullptr || info->ncand[0] <= 0) return 0;
  propdomain *dom = w->dom;
  std::vector<dualfixbd> red;
  bnddualfixcols(p, dom->lb, dom->ub, info->x, info->cand, info->ncand[0], s->feastol, red, work);
  for (const dualfixbd &r : red) {
    const int rc = nodeapplybdchgs(node, nullptr, dom, 1, &r.col, &r.value, &r.sense, 0, work);
    if (rc != 0) return rc;
    *changed = 1;
    // Infeasibility is left in the domain's flag; the return value is still 0.
    if (dom->infeasible != 0) break;
  }
  return 0;
}

}  // namespace zelvon
