// Coefficient tightening of the inequality rows of a MIP presolve model. Rows are held as
// sum a x <= rhs; with d the amount by which the maximum activity can exceed the rhs, an integer
// column whose coefficient exceeds d moves by whole units only, so the coefficient can come down
// to d (and the rhs by the same share of its upper bound) without losing an integer point. The
// power step hands each row to the cut strengthening routine and writes the result back; both
// leave alone a row whose maximum passes its rhs by less than FeasibilityTol. Neither changes a
// point's value, so nothing is recorded for the map back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipred/premipred.h"

namespace zelvon {

namespace {

// Only a MIP working model over the linked lists; LP presolves keep their rows for the duals.
bool applies(const prewmodel *w) {
  return w->mipmode == 1 && w->coltype != nullptr && w->fullmode == 0 && !precsrmatrix(w);
}

// Whether the row's maximum activity passes its rhs by less than FeasibilityTol: the point at
// the maximum then meets the row within the tolerance, and a coefficient tightened against so
// small an excess (down to the excess itself) would turn what is rounding noise in the rhs into
// a cut that drops the points meeting the row within the tolerance. Such rows are left as they
// are, as the coefficient tightening leaves them.
bool withinfeastol(const prewmodel *w, const std::vector<int32_t> &cols,
                   const std::vector<double> &vals, double rhs, double ft) {
  const double inf = w->infbound;
  double max = 0.0;
  for (size_t k = 0; k < cols.size(); ++k) {
    const double a = vals[k];
    const double bound = a > 0 ? w->ub[cols[k]] : w->lb[cols[k]];
    if (std::fabs(bound) >= inf) return false;
    max += a * bound;
  }
  const double excess = max - rhs;
  return excess > 1e-10 && excess < ft;
}

}  // namespace

int precoeftight(ZLVenv *env, prewmodel *w, workctr *) {
  if (!applies(w)) return 0;
  const double ft = env->par[P_FeasibilityTol].d;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  if (count <= 0) return 0;
  std::vector<int32_t> changedrows;
  int32_t changes = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = list[k];
    if (w->rowcnt[r] <= 0 || w->sense[r] == '=' || w->rowmaxinf[r] != 0) continue;
    const double d = w->rowmaxact[r];
    if (!(d >= ft)) continue;
    double rhschange = 0.0;
    int32_t len = 0;
    bool any = false;
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      ++len;
      const int32_t j = e->col;
      const double a = e->coef;
      if (w->coltype[j] == 'C' || !(w->ub[j] - w->lb[j] >= 0.5)) continue;
      if (a > 0) {
        if (!(a - d > ft) || !(a <= 1e10 || w->ub[j] == 0.0)) continue;
        // Over the whole range the new coefficient keeps the row's maximum, and a move down by
        // one unit frees at least d, which is what the row can give up.
        rhschange -= (a - d) * w->ub[j];
        e->coef = d;
      } else {
        if (!(-a - d > ft) || !(a >= -1e10 || w->lb[j] == 0.0)) continue;
        rhschange += (-a - d) * w->lb[j];
        e->coef = -d;
      }
      premarkcol(w->chgq, j);
      any = true;
      ++changes;
    }
    prework(w, 7.0 * len);
    if (!any) continue;
    w->rhs[r] += rhschange;
    premarkrow(w->chgq, r);
    changedrows.push_back(r);
  }
  prework(w, 8.0 * count);
  if (!changedrows.empty()) {
    prerowact(w, env, static_cast<int32_t>(changedrows.size()), changedrows.data());
    w->ncoefmod += changes;
  }
  return 0;
}

int prepower(ZLVenv *env, prewmodel *w, workctr *work) {
  if (!applies(w)) return 0;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  if (count <= 0) return 0;
  const int32_t power = env->par[P_ZELV_PAR_PREPOWER].i;
  const double ft = env->par[P_FeasibilityTol].d;
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::vector<double> dense(static_cast<size_t>(std::max(w->ncols, 1)), 0.0);
  std::vector<char> seen(static_cast<size_t>(std::max(w->ncols, 1)), 0);
  std::vector<int32_t> changedrows;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = list[k];
    if (w->rowcnt[r] <= 0 || w->sense[r] == '=') continue;
    cols.clear();
    vals.clear();
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      cols.push_back(e->col);
      vals.push_back(e->coef);
    }
    prework(w, 5.0 * static_cast<double>(cols.size()));
    int32_t n = static_cast<int32_t>(cols.size());
    if (n == 0) continue;
    if (withinfeastol(w, cols, vals, w->rhs[r], ft)) continue;
    double rhs = w->rhs[r];
    int32_t changed = 0;
    const int rc = cutcoeftighten(env, &n, cols.data(), vals.data(), &rhs, w->lb, w->ub,
                                  w->coltype, power, 2, &changed, work);
    if (rc != 0) return rc;
    if (changed == 0) continue;
    for (int32_t p = 0; p < n; ++p) {
      dense[static_cast<size_t>(cols[p])] = vals[p];
      seen[static_cast<size_t>(cols[p])] = 1;
    }
    prework(w, 3.0 * n);
    int32_t live = 0;
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const size_t j = static_cast<size_t>(e->col);
      const double v = seen[j] != 0 ? dense[j] : 0.0;
      if (std::fabs(v - e->coef) > 1e-10) premarkcol(w->chgq, e->col);
      dense[j] = 0.0;
      seen[j] = 0;
      if (v == 0.0) {
        --w->colcnt[e->col];
        e->col = -1;
        continue;
      }
      e->coef = v;
      ++live;
    }
    prework(w, 4.0 * live);
    w->rowcnt[r] = live;
    w->rhs[r] = rhs;
    premarkrow(w->chgq, r);
    changedrows.push_back(r);
  }
  prework(w, 6.0 * count);
  if (!changedrows.empty()) {
    w->ncoefmod += static_cast<int32_t>(changedrows.size());
    prerowact(w, env, static_cast<int32_t>(changedrows.size()), changedrows.data());
  }
  return 0;
}

}  // namespace zelvon
