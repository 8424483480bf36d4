// Mixing cuts from the aggregated rows of one starting row.
//
// Each collected row sum a v <= rhs (over columns and row slacks) is turned around into
// sum a' y >= b over variables y >= 0: every column is measured from the bound nearer to the
// point (from its lower bound, or complemented against its upper bound), and a continuous
// column x with a variable upper bound x <= u z over a binary z may stand for u z - x', its
// bound slack x' >= 0. Continuous entries with a negative coefficient are left out (they only
// lower the left-hand side). The rows whose right-hand sides increase, b_1 < b_2 < ..., form a
// mixing set; after scaling so that every coefficient and right-hand side lies below 1, each
// prefix gives the mixing inequality
//   sum over continuous y of A_j y_j + sum over integer y of (min(A_j, C_j) + B_j) y_j >= b_k
// with A_j the largest coefficient (its fractional part for an integer column), B_j the sum of
// floor(a_ij) (b_i - b_{i-1}) and C_j the sum of (b_i - b_{i-1}) over the rows that hold j. A
// violated one is written back in the model's columns and filed.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t CUT_MIXING = 30;

// Kinds of a listed variable.
constexpr int KIND_PLAIN = 1;
constexpr int KIND_VUB = 2;  // a continuous column written through its variable upper bound

struct mixvar {
  int kind = KIND_PLAIN;
  bool integer = false;
  bool upper = false;  // complemented against the upper bound (else measured from the lower)
  double lb = 0.0;
  double ub = 0.0;
  double dist = 0.0;   // the point's distance from the chosen bound
  double A = 0.0;
  double B = 0.0;
  double C = 0.0;
};

}  // namespace

int sepmixing(mipsearch *s, const double *x, const double *slack, const std::vector<mixrow> &rows,
              const int32_t *vubcol, const double *vubval, int32_t *count, workctr *work) {
  if (rows.size() < 2) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  double units = 0.0;
  // Listed variables: columns and slacks (n + i) in order of first appearance.
  std::vector<int32_t> list;
  std::vector<int32_t> slot(static_cast<size_t>(n) + static_cast<size_t>(p.m), -1);
  std::vector<mixvar> vars;
  int32_t integers = 0;
  auto enlist = [&](int32_t v) {
    if (slot[v] >= 0) return slot[v];
    slot[v] = static_cast<int32_t>(list.size());
    list.push_back(v);
    mixvar mv;
    if (v < n) {
      mv.integer = p.vtype[v] != 'C';
      mv.lb = lb[v];
      mv.ub = ub[v];
    } else {
      mv.lb = 0.0;
      mv.ub = MIP_INF;
    }
    integers += mv.integer ? 1 : 0;
    vars.push_back(mv);
    return slot[v];
  };
  for (const mixrow &r : rows) {
    for (int32_t v : r.ind) {
      if (slot[v] >= 0) continue;
      const int32_t q = enlist(v);
      if (v < n && !vars[q].integer && vubcol[v] >= 0) {
        const int32_t z = vubcol[v];
        if (x[z] * vubval[v] <= 2.0 * x[v]) {
          vars[q].kind = KIND_VUB;
          enlist(z);
        }
      }
    }
    units += 4.0 * static_cast<double>(r.ind.size()) + 3.0;
  }
  auto release = [&](int rc) {
    for (int32_t v : list) slot[v] = -1;
    if (work != nullptr) workadd(work, (units + 2.0 * static_cast<double>(list.size())) * work->rate);
    return rc;
  };
  if (integers == 0) return release(0);
  // The bound each variable is measured from. The bound slack of a variable upper bound is
  // measured from 0.
  for (size_t q = 0; q < list.size(); ++q) {
    const int32_t v = list[q];
    mixvar &mv = vars[q];
    if (mv.lb <= -MIP_BNDINFTEST && mv.ub >= MIP_BNDINFTEST) return release(0);
    double val;
    if (v >= n) {
      val = slack[v - n];
    } else if (mv.kind == KIND_VUB) {
      val = std::max(0.0, vubval[v] * x[vubcol[v]] - x[v]);
      mv.upper = false;
      mv.dist = val;
      continue;
    } else {
      val = x[v];
    }
    mv.upper = mv.lb <= -MIP_BNDINFTEST || (mv.ub < MIP_BNDINFTEST && mv.lb + mv.ub <= 2.0 * val);
    mv.dist = mv.upper ? mv.ub - val : val - mv.lb;
    units += 7.0;
  }
  // The rows turned around over the measured variables; only rows whose right-hand sides grow.
  struct grow {
    std::vector<int32_t> q;  // listed positions
    std::vector<double> a;
    double b;
  };
  std::vector<grow> set;
  std::vector<double> dense(list.size(), 0.0);
  std::vector<char> mark(list.size(), 0);
  double M = 0.0;
  for (const mixrow &r : rows) {
    grow g;
    double b = -r.rhs;
    std::vector<int32_t> touched;
    auto add = [&](int32_t q, double a) {
      if (mark[q] == 0) {
        mark[q] = 1;
        touched.push_back(q);
      }
      dense[q] += a;
    };
    for (size_t t = 0; t < r.ind.size(); ++t) {
      const int32_t v = r.ind[t];
      const int32_t q = slot[v];
      const double a = -r.val[t];
      if (vars[q].kind == KIND_VUB) {
        // a x = a u z - a x'
        add(slot[vubcol[v]], a * vubval[v]);
        add(q, -a);
      } else {
        add(q, a);
      }
    }
    bool usable = std::isfinite(b);
    for (int32_t q : touched) {
      double a = dense[q];
      dense[q] = 0.0;
      mark[q] = 0;
      const mixvar &mv = vars[q];
      if (a == 0.0) continue;
      if (mv.kind == KIND_VUB) {
        // x' >= 0 measured from 0
      } else if (mv.upper) {
        b -= a * mv.ub;
        a = -a;
      } else {
        b -= a * mv.lb;
      }
      if (!mv.integer && a < 1e-10) continue;
      g.q.push_back(q);
      g.a.push_back(a);
    }
    units += 6.0 * static_cast<double>(r.ind.size());
    if (!usable || !std::isfinite(b) || g.q.empty()) continue;
    const double last = set.empty() ? 0.0 : set.back().b;
    if (!(b > last + 1e-5)) continue;
    g.b = b;
    M = std::max(M, std::fabs(b));
    for (double a : g.a) M = std::max(M, std::fabs(a));
    set.push_back(std::move(g));
  }
  if (set.size() < 2 || !(M >= 9.999999999999999e-06) || !std::isfinite(M)) return release(0);
  int e = std::ilogb(M);
  double scale = std::scalbn(1.0, e + 1);
  if (M / scale > 0.99999) scale *= 2.0;
  const double inv = 1.0 / scale;
  double T = 0.0;
  double V = 0.0;
  double prev = 0.0;
  int rc = 0;
  std::vector<double> cut(static_cast<size_t>(n), 0.0);
  std::vector<char> incut(static_cast<size_t>(n), 0);
  std::vector<int32_t> cutind;
  std::vector<double> cutval;
  for (size_t i = 0; i < set.size() && rc == 0; ++i) {
    const grow &g = set[i];
    const double bi = g.b * inv;
    const double d = bi - prev;
    prev = bi;
    for (size_t t = 0; t < g.q.size(); ++t) {
      mixvar &mv = vars[g.q[t]];
      const double a = g.a[t] * inv;
      if (!mv.integer) {
        const double rise = std::max(0.0, a - mv.A);
        mv.A += rise;
        V -= mv.dist * rise;
      } else {
        const double old = std::min(mv.A, mv.C) + mv.B;
        const double fl = std::floor(a);
        mv.A = std::max(mv.A, a - fl);
        mv.B += fl * d;
        mv.C += d;
        V -= mv.dist * (std::min(mv.A, mv.C) + mv.B - old);
      }
    }
    units += 7.0 * static_cast<double>(g.q.size());
    T += d;
    V += d;
    if (i == 0 || !(V > 0.001 * std::max(0.001, std::fabs(T)))) continue;
    // The cut sum g y >= T, as a <= row in the model's columns.
    double rhs = -T;
    cutind.clear();
    auto cadd = [&](int32_t j, double a) {
      if (incut[j] == 0) {
        incut[j] = 1;
        cutind.push_back(j);
      }
      cut[j] += a;
    };
    for (size_t q = 0; q < list.size(); ++q) {
      const mixvar &mv = vars[q];
      double c = mv.integer ? std::min(mv.A, mv.C) + mv.B : mv.A;
      if (std::fabs(c) <= 1e-13) continue;
      // -c y over the measured variable, written in the variable itself.
      if (mv.kind == KIND_VUB) {
        c = -c;  // -c x' = -c (u z - x)
      } else if (mv.upper) {
        rhs += c * mv.ub;  // -c (ub - v) = c v - c ub
      } else {
        rhs -= c * mv.lb;  // -c (v - lb) = -c v + c lb
        c = -c;
      }
      const int32_t v = list[q];
      if (mv.kind == KIND_VUB) {
        // c x' with x' = u z - x
        cadd(vubcol[v], c * vubval[v]);
        cadd(v, -c);
      } else if (v >= n) {
        // s_i = rhs_i - row_i x
        const int32_t row = v - n;
        rhs -= c * p.rhs[row];
        for (int64_t k = p.rbeg[row]; k < p.rbeg[row + 1]; ++k) cadd(p.rind[k], -c * p.rval[k]);
      } else {
        cadd(v, c);
      }
    }
    units += 4.0 * static_cast<double>(list.size());
    const double div = std::max(0.001, std::fabs(rhs));
    cutval.clear();
    std::vector<int32_t> keep;
    for (int32_t j : cutind) {
      if (cut[j] != 0.0) {
        keep.push_back(j);
        cutval.push_back(cut[j] / div);
      }
      cut[j] = 0.0;
      incut[j] = 0;
    }
    units += 5.0 * static_cast<double>(cutind.size());
    if (keep.empty() || !std::isfinite(rhs)) continue;
    rc = sepgenfile(s, static_cast<int32_t>(keep.size()), keep.data(), cutval.data(), rhs / div, x,
                    CUT_MIXING, count, work);
  }
  return release(rc);
}

}  // namespace zelvon
