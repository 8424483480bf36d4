// Bound propagation over the member rows of an IIS computation: before the deletion passes it
// drops rows that the member bounds and earlier rows imply, and every row after the first one
// the propagated bounds prove infeasible; once the constraints are decided it drops bounds that
// a member row implies from bounds that stay. Both keep the member set infeasible: each dropped
// element is implied by elements that stay (bounds a removal relied on are protected).
#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "features/iis/iisdelete.h"
#include "model/model.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

char coltype(const mdldata &d, int32_t j) { return d.vtype != nullptr ? d.vtype[j] : 'C'; }
bool semi(char t) { return t == 'S' || t == 'N'; }
bool integral(char t) { return t == 'I' || t == 'B'; }

// Member bounds of the caller's form, the others infinite.
void workingbounds(const iiscontext &c, std::vector<double> &lb, std::vector<double> &ub) {
  const iisrows &r = *c.rows;
  lb.assign(static_cast<size_t>(c.n), -1e30);
  ub.assign(static_cast<size_t>(c.n), 1e30);
  for (int32_t j = 0; j < c.n; ++j) {
    if ((c.members[j] & 1) != 0 && r.form.lb[j] > -1e30) lb[j] = r.form.lb[j];
    if ((c.members[j] & 2) != 0 && r.form.ub[j] < 1e30) ub[j] = r.form.ub[j];
  }
}

// Columns that also appear in an SOS or quadratic constraint of the model.
std::vector<char> othermembership(const mdldata &d, int32_t n) {
  std::vector<char> other(static_cast<size_t>(n), 0);
  for (int32_t s = 0; s < d.numsos; ++s) {
    for (int32_t p = d.sosbeg[s]; p < d.sosbeg[s + 1]; ++p) other[d.sosind[p]] = 1;
  }
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) other[d.qclind[p]] = 1;
    for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1]; ++p) {
      other[d.qcqrow[p]] = 1;
      other[d.qcqcol[p]] = 1;
    }
  }
  return other;
}

}  // namespace

int iispropfilter(iiscontext &c, bool descending) {
  const mdldata &d = *c.model->data;
  const iisrows &r = *c.rows;
  const int32_t n = c.n, m = d.numconstrs;
  const double inttol = c.model->env->par[P_IntFeasTol].d;
  std::vector<double> lb, ub;
  std::vector<int32_t> list;
  try {
    workingbounds(c, lb, ub);
    for (int32_t i = 0; i < m; ++i) {
      if (c.members[n + i] != 0) list.push_back(i);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
    return r.beg[a + 1] - r.beg[a] < r.beg[b + 1] - r.beg[b];
  });
  if (descending) std::reverse(list.begin(), list.end());
  // Integer columns take only integral values: their bounds are rounded inwards, so that a
  // fixing below never places such a column between two integers.
  for (int32_t j = 0; j < n; ++j) {
    const char t = coltype(d, j);
    if (t == 'B') {
      lb[j] = std::max(lb[j], 0.0);
      ub[j] = std::min(ub[j], 1.0);
    }
    if (integral(t)) {
      if (lb[j] > -1e30) lb[j] = std::ceil(lb[j] - inttol);
      if (ub[j] < 1e30) ub[j] = std::floor(ub[j] + inttol);
    }
  }

  // A column that every member row wants as small as possible (only positive coefficients in
  // activity <= rhs rows, no member equality) can sit at its lower bound in any point of the
  // subsystem, and likewise at its upper bound for only negative coefficients.
  if (d.numgenconstrs == 0 && d.numnlconstrs == 0 && d.numnlrows == 0) {
    std::vector<char> sign(static_cast<size_t>(n), 0);  // bit 1 positive, 2 negative, 4 in '='
    const std::vector<char> other = othermembership(d, n);
    for (int32_t i : list) {
      for (int64_t p = r.beg[i]; p < r.beg[i + 1]; ++p) {
        const int32_t j = r.ind[p];
        if (r.sense[i] == '=') {
          sign[j] |= 4;
        } else if (r.val[p] > 0) {
          sign[j] |= 1;
        } else if (r.val[p] < 0) {
          sign[j] |= 2;
        }
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      if (semi(coltype(d, j)) || other[j] != 0 || lb[j] > ub[j]) continue;
      if (sign[j] == 1) {
        if (lb[j] > -1e30) ub[j] = lb[j];
      } else if (sign[j] == 2 || sign[j] == 0) {
        if (ub[j] < 1e30) lb[j] = ub[j];
      }
    }
  }

  for (size_t at = 0; at < list.size(); ++at) {
    const int32_t i = list[at];
    const int64_t b = r.beg[i], len = r.beg[i + 1] - b;
    bool semirow = false;
    for (int64_t p = b; p < b + len; ++p) semirow = semirow || semi(coltype(d, r.ind[p]));
    if (semirow) continue;
    const int32_t *idx = r.ind.data() + b;
    const double *val = r.val.data() + b;
    const int32_t cnt = static_cast<int32_t>(len);
    const double rhs = r.rhs[i];
    const bool eq = r.sense[i] == '=';
    const double maxact = -minactsafe(cnt, idx, val, lb.data(), ub.data(), c.limits, -1.0);
    const double minact = minactsafe(cnt, idx, val, lb.data(), ub.data(), c.limits, 1.0);
    if (maxact <= rhs + 1e-7 && (!eq || minact >= rhs - 1e-7)) {
      if (c.confirmed[n + i] == 0) c.members[n + i] = 0;
      continue;
    }
    for (int dir : {1, -1}) {
      if (dir == -1 && !eq) break;
      const double a0 = dir == 1 ? minact : -maxact;
      if (a0 <= ACT_NOBOUND || !std::isfinite(a0)) continue;
      const double s = dir * rhs - a0;
      if (s < -9.999999999999999e-05) {
        // Rows and bounds so far are infeasible on their own.
        for (size_t later = at + 1; later < list.size(); ++later) {
          const int32_t k = list[later];
          if (c.confirmed[n + k] == 0) c.members[n + k] = 0;
        }
        return 0;
      }
      for (int64_t p = 0; p < len; ++p) {
        const int32_t j = idx[p];
        const double a = dir * val[p];
        if (!(s < (ub[j] - lb[j] - 1e-6) * std::fabs(a))) continue;
        const bool isint = integral(coltype(d, j));
        if (a > 1e-6 && lb[j] > -1e30) {
          double v = lb[j] + s / a;
          if (isint) v = std::floor(v + inttol);
          // A row slightly violated under the bounds would cross them: the opposite bound is
          // the tightest value that stays implied.
          v = std::max(v, lb[j]);
          if (v < ub[j] - 1e-6) ub[j] = v;
        } else if (a < -1e-6 && ub[j] < 1e30) {
          double v = ub[j] + s / a;
          if (isint) v = std::ceil(v - inttol);
          v = std::min(v, ub[j]);
          if (v > lb[j] + 1e-6) lb[j] = v;
        }
      }
    }
  }
  return 0;
}

int iisboundfilter(iiscontext &c) {
  const mdldata &d = *c.model->data;
  const iisrows &r = *c.rows;
  const int32_t n = c.n, m = d.numconstrs;
  std::vector<double> lb, ub;
  std::vector<char> guard;  // bit 1: lower bound protected, 2: upper bound protected
  try {
    workingbounds(c, lb, ub);
    guard.assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (!semi(coltype(d, j))) continue;
    lb[j] = std::min(lb[j], 0.0);
    ub[j] = std::max(ub[j], 0.0);
  }
  for (int32_t i = 0; i < m; ++i) {
    if (c.members[n + i] == 0) continue;
    const int64_t b = r.beg[i], len = r.beg[i + 1] - b;
    const int32_t *idx = r.ind.data() + b;
    const double *val = r.val.data() + b;
    for (int dir : {-1, 1}) {
      if (dir == -1 && r.sense[i] != '=') continue;
      int32_t infinite = 0;
      const double act = actfinitesafe(static_cast<int32_t>(len), idx, val, lb.data(), ub.data(),
                                       &infinite, static_cast<double>(dir), c.limits);
      if (infinite != 0 || !std::isfinite(act)) continue;
      const double v = act - dir * r.rhs[i];
      bool removed = false;
      for (int64_t p = 0; p < len; ++p) {
        const int32_t j = idx[p];
        const double a = dir * val[p];
        // The domain of a semi-continuous column is not an interval: its bounds stay.
        if (semi(coltype(d, j))) continue;
        if (a > 1e-6 && lb[j] - v / a < ub[j] + 1e-8) {
          if ((guard[j] & 2) == 0 && (c.confirmed[j] & 2) == 0 && (c.members[j] & 2) != 0) {
            c.members[j] &= ~2;
            removed = true;
          }
        } else if (a < -1e-6 && lb[j] - 1e-8 < ub[j] - v / a) {
          if ((guard[j] & 1) == 0 && (c.confirmed[j] & 1) == 0 && (c.members[j] & 1) != 0) {
            c.members[j] &= ~1;
            removed = true;
          }
        }
      }
      if (!removed) continue;
      // The bounds this activity used carry the removals.
      for (int64_t p = 0; p < len; ++p) {
        const double a = dir * val[p];
        if (a > 0) {
          guard[idx[p]] |= 1;
        } else if (a < 0) {
          guard[idx[p]] |= 2;
        }
      }
    }
  }
  return 0;
}

}  // namespace zelvon
