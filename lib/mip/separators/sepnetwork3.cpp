// Network switch cover cuts. Each row, read as "<=" (an equality in both directions, the negated
// one first), has its non-binary columns replaced by their tightest variable bounds at the point
// (the lower bound for a positive coefficient, the upper bound for a negative one: the row stays
// valid). Integer columns sorted by their distance from the bound that raises the activity form
// a cover that, at those bounds, takes up the row's slack at its least activity exactly; then
// every other column sits at its least-activity bound, switched flow columns at 0 among them,
// and their switches may be 0.
#include "mip/separators/sepnetwork3.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double NOKEY = 1e100;

bool isbinary(const mipprob &p, const double *lb, const double *ub, int32_t j) {
  return p.vtype[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

}  // namespace

int sepnetwork3(mipsearch *s, const double *x, int32_t *count, workctr *work, const int32_t *vblo,
                const int32_t *vbup) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (p.nq > 0 || mipprobhasq(p) || n <= 0 || p.m <= 0) return 0;
  const parslot *par = mipenv(s)->par;
  // The cuts rest on a dual argument: every row of the problem must be known and any optimal
  // point will do.
  if (par[P_DualReductions].i == 0 || par[P_LazyConstraints].i != 0 || s->pool->lazy.count > 0 ||
      s->poolsearchmode == 2) {
    return 0;
  }
  if (mipdominfeas(s) != 0) return 0;
  const double rate = work != nullptr ? work->rate : 1.0;
  double units = 0.0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  std::vector<int32_t> sw(static_cast<size_t>(n));
  mipvubswitchmap(s, sw.data(), work);
  int32_t left = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (sw[k] < 0) continue;
    if (ub[k] - lb[k] < 1e-10 || x[sw[k]] < 0.05) {
      sw[k] = -1;
    } else {
      ++left;
    }
  }
  if (left == 0) return 0;
  // The implications strongest at x: the sweep's, or made here.
  std::vector<int32_t> vlo;
  std::vector<int32_t> vup;
  if (vblo == nullptr || vbup == nullptr) {
    vlo.resize(static_cast<size_t>(n));
    vup.resize(static_cast<size_t>(n));
    mipimplicbest(s, x, vlo.data(), vup.data(), work);
    vblo = vlo.data();
    vbup = vup.data();
  }
  std::vector<double> dense(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> pos(static_cast<size_t>(n), -1);
  std::vector<int32_t> cols;  // every column of the substituted row
  std::vector<int32_t> live;  // those left after the clean-up
  std::vector<double> keys;
  std::vector<int32_t> order;
  std::vector<int32_t> cutind;
  std::vector<double> cutval;
  std::vector<char> incover(static_cast<size_t>(n), 0);
  int rc = 0;
  for (int32_t r = 0; r < p.m && rc == 0; ++r) {
    const int64_t beg = p.rbeg[r];
    const int64_t end = p.rbeg[r + 1];
    const bool eq = p.sense[r] == '=';
    for (const double W : {-1.0, 1.0}) {
      if (W < 0 && !eq) continue;
      bool any = false;
      for (int64_t k = beg; k < end && !any; ++k) {
        units += 5.0;
        any = p.rval[k] * W > 0 && sw[p.rind[k]] >= 0;
      }
      if (!any) continue;
      // The substituted row over dense, its columns in cols.
      double rhs = W * p.rhs[r];
      cols.clear();
      auto addto = [&](int32_t j, double c) {
        if (pos[j] < 0) {
          pos[j] = static_cast<int32_t>(cols.size());
          cols.push_back(j);
        }
        dense[j] += c;
      };
      for (int64_t k = beg; k < end; ++k) {
        units += 10.0;
        const int32_t j = p.rind[k];
        const double c = W * p.rval[k];
        if (isbinary(p, lb, ub, j)) {
          addto(j, c);
          continue;
        }
        int32_t b = -1;
        double V = 0.0;
        double t = 0.0;
        mipimplicget(s, c > 0 ? vblo[j] : vbup[j], &b, &V, &t);
        if (b >= 0) {
          addto(b, c * V);
          rhs -= c * t;
        } else {
          addto(j, c);
        }
      }
      // Clean, key and sort: integer columns nearest their raising bound first, continuous last.
      live.clear();
      for (const int32_t j : cols) {
        const double c = dense[j];
        if (std::fabs(c) < 1e-10) continue;
        if (ub[j] - lb[j] < 1e-10) {
          rhs -= lb[j] * c;
          continue;
        }
        live.push_back(j);
      }
      const size_t kept = live.size();
      keys.resize(kept);
      double minact = 0.0;
      for (size_t q = 0; q < kept; ++q) {
        const int32_t j = live[q];
        const double c = dense[j];
        keys[q] = p.vtype[j] == 'C' ? NOKEY : c > 0 ? ub[j] - x[j] : x[j] - lb[j];
        const double bnd = c > 0 ? lb[j] : ub[j];
        minact = std::fabs(bnd) >= 1e30 ? -1e100 : minact + c * bnd;
      }
      order.resize(kept);
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t u, int32_t v) { return keys[u] < keys[v]; });
      units += 3.0 * static_cast<double>(kept);
      double d = minact <= -1e99 ? -1e100 : minact - rhs;
      if (d >= -1e8 && d <= -1e-6) {
        // The cover: integer columns raised until the slack is used up.
        cutind.clear();
        cutval.clear();
        double s0 = 0.0;
        double cutrhs = 0.0;
        size_t q = 0;
        for (; q < kept && d < -1e-6; ++q) {
          const int32_t j = live[order[q]];
          if (p.vtype[j] == 'C') break;
          units += 6.0;
          const double c = dense[j];
          d += std::fabs((ub[j] - lb[j]) * c);
          s0 += keys[order[q]];
          cutind.push_back(j);
          cutval.push_back(c > 0 ? 1.0 : -1.0);
          cutrhs += c > 0 ? ub[j] : -lb[j];
          incover[j] = 1;
        }
        if (std::fabs(d) <= 1e-6) {
          for (size_t t = q; t < kept && rc == 0; ++t) {
            const int32_t k = live[order[t]];
            if (p.vtype[k] != 'C') continue;
            units += 8.0;
            const int32_t y = sw[k];
            if (y < 0 || !(dense[k] > 0) || lb[k] > 1e-10 || !(x[y] > s0 + 0.05) || incover[y] != 0) {
              continue;
            }
            cutind.push_back(y);
            cutval.push_back(1.0);
            // The switch cover rests on a dual argument (an undominated optimum meets it), so the
            // cut is filed as not valid for every point.
            rc = sepgenfile(s, static_cast<int32_t>(cutind.size()), cutind.data(), cutval.data(),
                            cutrhs, x, 14, count, work, 0);
            cutind.pop_back();
            cutval.pop_back();
          }
        }
        for (const int32_t j : cutind) incover[j] = 0;
      }
      for (const int32_t j : cols) {
        dense[j] = 0.0;
        pos[j] = -1;
      }
      if (rc != 0) break;
    }
  }
  if (work != nullptr) workadd(work, units * rate);
  return rc;
}

}  // namespace zelvon
