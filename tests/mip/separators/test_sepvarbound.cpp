// Variable bounds in the integral rows of the residue separators: the bounds the sweep's
// variable-bound pair names on a fixture (implications of the search, only where tighter at the
// point), the integral forms of rows through them, and seeded random models with continuous columns
// under variable bounds where every zero-half and mod-k cut is valid: for each setting of the
// integer columns the largest value of the cut over the continuous columns (an LP) stays within its
// right-hand side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgeneral.h"
#include "mip/separators/sepintrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class VarBoundRows : public miptest::MipEnv {
 protected:
  // The per-column variable bounds of the sweep's pair at x.
  void pairbounds(mipsearch *search, const double *x, workctr *wc, std::vector<sepvarbound> *vlb,
                  std::vector<sepvarbound> *vub) {
    const size_t n = static_cast<size_t>(search->prob.n);
    lo.assign(n, -1);
    up.assign(n, -1);
    if (search->impl != nullptr) mipimplicbest(search, x, lo.data(), up.data(), wc);
    sepvbpairbounds(search, lo.data(), up.data(), vlb, vub);
  }
  std::vector<int32_t> lo, up;

  mipsearch *setup(const miptest::mipdef &s, workctr *wc) {
    ZLVmodel *m = build(s);
    workctrinit(wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, wc), 0);
    return search;
  }

  // The largest value of sum val x over the model's points with the integer columns at the
  // values of point (continuous columns free within the model); -1e100 without a point.
  double lpmax(const miptest::mipdef &s, const std::vector<int32_t> &ind,
               const std::vector<double> &val, const std::vector<double> &point) {
    miptest::mipdef t = s;
    std::fill(t.obj.begin(), t.obj.end(), 0.0);
    for (size_t q = 0; q < ind.size(); ++q) t.obj[ind[q]] += val[q];
    for (size_t j = 0; j < t.obj.size(); ++j) {
      if (s.vtype[j] == 'C') continue;
      t.lb[j] = point[j];
      t.ub[j] = point[j];
      t.vtype[j] = 'C';
    }
    t.sense = -1;
    ZLVmodel *m = build(t);
    EXPECT_EQ(ZLVoptimize(m), 0);
    const int st = miptest::intattr(m, "Status");
    if (st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) return -1e100;
    EXPECT_EQ(st, ZLV_OPTIMAL);
    return miptest::dblattr(m, "ObjVal");
  }

  // Every integer setting of the model (continuous columns at 0 in the returned points).
  std::vector<std::vector<double>> intsettings(const miptest::mipdef &s) {
    std::vector<std::vector<double>> out;
    const int n = static_cast<int>(s.obj.size());
    std::vector<double> x(n, 0.0);
    for (int j = 0; j < n; ++j) x[j] = s.vtype[j] == 'C' ? 0.0 : s.lb[j];
    for (;;) {
      out.push_back(x);
      int j = 0;
      while (j < n && (s.vtype[j] == 'C' || x[j] >= s.ub[j])) {
        if (s.vtype[j] != 'C') x[j] = s.lb[j];
        ++j;
      }
      if (j == n) break;
      x[j] += 1;
    }
    return out;
  }
};

// Columns: x continuous in [0, 10], then binaries y1, y2, y3.
miptest::mipdef fixture() {
  miptest::mipdef s;
  s.obj = {1, -1, -1, -1};
  s.lb = {0, 0, 0, 0};
  s.ub = {10, 1, 1, 1};
  s.vtype = "CBBB";
  s.rows.push_back({{{0, 1.0}, {3, -4.0}}, '<', 0.0});  // x <= 4 y3
  s.rows.push_back({{{0, -1.0}, {2, 2.0}}, '<', 0.0});  // x >= 2 y2
  s.rows.push_back({{{1, 1.0}, {0, -1.0}}, '<', 0.0});  // y1 <= x
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 3.0});   // x + y1 <= 3
  return s;
}

TEST_F(VarBoundRows, BoundsFoundHoldAndReplaceTheColumn) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  const miptest::mipdef s = fixture();
  const auto settings = intsettings(s);
  workctr wc;
  mipsearch *search = setup(s, &wc);
  ASSERT_NE(search, nullptr);
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  const mipprob &p = search->prob;
  std::vector<int32_t> pos(4, -1);
  double ops = 0.0;
  const std::vector<std::vector<double>> points = {{1.0, 0.5, 0.5, 0.5},
                                                   {1.0, 0.5, 0.5, 1.0},
                                                   {1.0, 0.5, 0.0, 0.5},
                                                   {2.5, 0.2, 0.9, 0.7},
                                                   {2.0, 0.1, 0.5, 0.9}};
  int found = 0;
  for (const auto &x : points) {
    std::vector<sepvarbound> vlb, vub;
    pairbounds(search, x.data(), &wc, &vlb, &vub);
    for (int j = 1; j < 4; ++j) {
      EXPECT_LT(vlb[j].z, 0);
      EXPECT_LT(vub[j].z, 0);
    }
    // Each bound holds at every point of the model and is tighter at x than the plain one.
    if (vub[0].z >= 0) {
      ++found;
      EXPECT_LT(vub[0].c * x[vub[0].z] + vub[0].d, ub[0] - 1e-6);
      for (const auto &pt : settings) {
        EXPECT_LE(lpmax(s, {0, vub[0].z}, {1.0, -vub[0].c}, pt), vub[0].d + 1e-9);
      }
    }
    if (vlb[0].z >= 0) {
      ++found;
      EXPECT_GT(vlb[0].c * x[vlb[0].z] + vlb[0].d, lb[0] + 1e-6);
      for (const auto &pt : settings) {
        EXPECT_LE(lpmax(s, {0, vlb[0].z}, {-1.0, vlb[0].c}, pt), -vlb[0].d + 1e-9);
      }
    }
    // The integral forms of the rows through them hold as well.
    for (int32_t row = 0; row < p.m; ++row) {
      std::vector<int32_t> ind;
      std::vector<double> val;
      double b = 0.0;
      if (!sepintegralform(p, p.m, row, lb, ub, pos, &ops, &ind, &val, &b, vlb.data(),
                           vub.data())) {
        continue;
      }
      for (int32_t j : ind) EXPECT_NE(p.vtype[j], 'C');
      for (const auto &pt : settings) EXPECT_LE(lpmax(s, ind, val, pt), b + 1e-9) << row;
    }
  }
  EXPECT_GE(found, 4);
  // At the first point y1 <= x goes through the upper bound 4 y3 (or a tighter one): its
  // integral form holds y3 (or another binary) with a negative coefficient.
  std::vector<sepvarbound> vlb, vub;
  pairbounds(search, points[0].data(), &wc, &vlb, &vub);
  ASSERT_GE(vub[0].z, 0);
  std::vector<int32_t> ind;
  std::vector<double> val;
  double b = 0.0;
  ASSERT_TRUE(
      sepintegralform(p, p.m, 2, lb, ub, pos, &ops, &ind, &val, &b, vlb.data(), vub.data()));
  bool negative = false;
  for (size_t q = 0; q < ind.size(); ++q) negative = negative || (ind[q] != 1 && val[q] < 0);
  EXPECT_TRUE(negative);
  // Without them x goes to its upper bound, and y1 <= x says nothing of the binaries.
  ASSERT_TRUE(sepintegralform(p, p.m, 2, lb, ub, pos, &ops, &ind, &val, &b));
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_EQ(ind[0], 1);
  EXPECT_GE(b, 1.0);
  mipfree(env, &search);
}

// Random models: binaries y0..y4 and one general integer, continuous columns under variable
// bounds (two-term rows with offsets, and y = 0 forcing x to 0), rows mixing both kinds with
// integer coefficients, some equalities.
miptest::mipdef vbmodel(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> coef(-3, 4);
  std::uniform_int_distribution<int> cap(1, 5);
  std::uniform_int_distribution<int> coin(0, 2);
  const int nb = 5;
  const int nc = 3;
  for (int j = 0; j < nb; ++j) {
    s.obj.push_back(coef(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  s.obj.push_back(coef(rng));
  s.lb.push_back(0);
  s.ub.push_back(2);
  s.vtype.push_back('I');
  const int first = nb + 1;
  for (int j = 0; j < nc; ++j) {
    s.obj.push_back(coef(rng));
    s.lb.push_back(0);
    s.ub.push_back(cap(rng) + 3);
    s.vtype.push_back('C');
  }
  std::uniform_int_distribution<int> bin(0, nb);
  for (int j = 0; j < nc; ++j) {
    const int x = first + j;
    // x <= u y + d
    const int y = bin(rng);
    s.rows.push_back({{{x, 1.0}, {y, -static_cast<double>(cap(rng))}}, '<', coin(rng) * 0.5});
    if (coin(rng) != 0) {  // x >= l y (as -x + l y <= 0), sometimes as an equality-free pair
      const int z = bin(rng);
      s.rows.push_back({{{x, -1.0}, {z, static_cast<double>(coin(rng) + 1)}}, '<', 0.0});
    }
    // Three-term rows give implications on x: y = 1 lowers its upper bound, or y = 1 raises
    // its lower bound.
    const int ya = bin(rng);
    const int yb = (ya + 1) % nb;
    if (coin(rng) != 0) {
      s.rows.push_back({{{x, 1.0}, {ya, static_cast<double>(cap(rng))}, {yb, 1.0}}, '<', s.ub[x]});
    } else {
      s.rows.push_back({{{x, -1.0}, {ya, static_cast<double>(cap(rng))}, {yb, -1.0}}, '<', 0.0});
    }
  }
  for (int i = 0; i < 4; ++i) {
    miptest::row r;
    for (int j = 0; j < first + nc; ++j) {
      const int a = coef(rng);
      if (a != 0 && coin(rng) != 0) r.terms.push_back({j, static_cast<double>(a)});
    }
    if (r.terms.empty()) r.terms.push_back({i, 1.0});
    r.sense = coin(rng) == 0 ? '=' : '<';
    r.rhs = coef(rng) + 2 + (r.sense == '<' ? 0.5 * coin(rng) : 0.0);
    s.rows.push_back(r);
  }
  return s;
}

// Both with the integral rows taken as they are and with them strengthened by coefficient
// tightening first (ZELV_PAR_MIPCOESTRENGTH 1).
TEST_F(VarBoundRows, ResidueCutsThroughVariableBoundsAreValid) {
  // The cuts must hold for every point of the model: no column is declared integer for being
  // integral at some optimal point only.
  ASSERT_EQ(ZLVsetintparam(env, "DualReductions", 0), 0);
  for (int strength : {0, 1}) {
    SCOPED_TRACE(strength);
    std::mt19937 rng(8086);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int cuts = 0;
    for (int trial = 0; trial < 80; ++trial) {
      SCOPED_TRACE(trial);
      const miptest::mipdef s = vbmodel(rng);
      const auto settings = intsettings(s);
      workctr wc;
      mipsearch *search = setup(s, &wc);
      ASSERT_NE(search, nullptr);
      ASSERT_EQ(ZLVsetintparam(mipenv(search), "ZELV_PAR_MIPCOESTRENGTH", strength), 0);
      const size_t n = s.obj.size();
      std::vector<double> x(n);
      for (int round = 0; round < 12; ++round) {
        // Vertices of the relaxation under random objectives, and random points of the box.
        if (round < 9) {
          miptest::mipdef t = s;
          for (size_t j = 0; j < n; ++j) {
            t.obj[j] = unit(rng) * 4.0 - 2.0;
            t.vtype[j] = 'C';
          }
          ZLVmodel *lp = build(t);
          ASSERT_EQ(ZLVoptimize(lp), 0);
          if (miptest::intattr(lp, "Status") != ZLV_OPTIMAL) continue;
          x = miptest::solution(lp);
        } else {
          for (size_t j = 0; j < n; ++j) x[j] = s.lb[j] + unit(rng) * (s.ub[j] - s.lb[j]);
        }
        int32_t count = 0;
        std::vector<int32_t> vblo(n, -1), vbup(n, -1);
        if (search->impl != nullptr) mipimplicbest(search, x.data(), vblo.data(), vbup.data(), &wc);
        if (round % 3 == 0) {
          ASSERT_EQ(
              sepzerohalf(nullptr, search, x.data(), vblo.data(), vbup.data(), 1, &count, &wc), 0);
        } else {
          ASSERT_EQ(sepmodk(nullptr, search, x.data(), vblo.data(), vbup.data(), 1,
                            round % 3 == 1 ? 3 : 5, &count, &wc),
                    0);
        }
      }
      const cutpool *pool = search->pool;
      for (int32_t k = 0; k < pool->stored.count; ++k) {
        const mipcut *cut = pool->stored.cuts[k];
        // Only the residue cuts (the pool may also hold rows that break symmetry).
        if (cut->type != CUT_ZEROHALF && cut->type != 15) continue;
        std::vector<int32_t> ind(cut->ind, cut->ind + cut->nnz);
        std::vector<double> val(cut->val, cut->val + cut->nnz);
        ASSERT_EQ(cut->sense, '<');
        for (const auto &pt : settings) {
          const double v = lpmax(s, ind, val, pt);
          ASSERT_LE(v, cut->rhs + 1e-7) << "cut " << k << " of type " << cut->type;
        }
        ++cuts;
      }
      mipfree(env, &search);
    }
    // Strengthened integral rows are rounded already: far fewer of their sums are violated.
    EXPECT_GT(cuts, strength == 0 ? 20 : 2);
  }
}

// Pure integer rows over small boxes (binaries and general integers, both signs, fractional
// right-hand sides): the integral form strengthened by coefficient tightening holds at every
// integer point of the box, as the plain one does, and is often tighter.
TEST_F(VarBoundRows, StrengthenedIntegralRowsKeepEveryIntegerPoint) {
  std::mt19937 rng(1789);
  std::uniform_int_distribution<int> coef(-4, 9);
  std::uniform_int_distribution<int> width(1, 3);
  std::uniform_int_distribution<int> coin(0, 1);
  int differ = 0;
  int rows = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s;
    const int n = 3 + trial % 4;
    for (int j = 0; j < n; ++j) {
      const bool bin = coin(rng) != 0;
      s.obj.push_back(-1.0);
      s.lb.push_back(bin ? 0 : -coin(rng));
      s.ub.push_back(bin ? 1 : width(rng));
      s.vtype.push_back(bin ? 'B' : 'I');
    }
    miptest::row r;
    double amax = 0.0;
    for (int j = 0; j < n; ++j) {
      const double a = coef(rng) + (coin(rng) != 0 ? 0.5 : 0.0);
      if (a != 0.0) r.terms.push_back({j, a});
      amax += std::max(a * s.ub[j], a * s.lb[j]);
    }
    if (r.terms.empty()) continue;
    r.sense = '<';
    r.rhs = std::floor(0.6 * amax) + 0.25 * coin(rng);
    s.rows.push_back(r);
    workctr wc;
    mipsearch *search = setup(s, &wc);
    ASSERT_NE(search, nullptr);
    const mipprob &p = search->prob;
    if (p.m != 1) {
      mipfree(env, &search);
      continue;
    }
    const double *lb = mipcurlb(search);
    const double *ub = mipcurub(search);
    std::vector<int32_t> pos(static_cast<size_t>(p.n), -1);
    double ops = 0.0;
    std::vector<int32_t> ind0, ind1;
    std::vector<double> val0, val1;
    double b0 = 0.0, b1 = 0.0;
    const bool ok0 = sepintegralform(p, p.m, 0, lb, ub, pos, &ops, &ind0, &val0, &b0);
    ZLVenv *e = mipenv(search);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_MIPCOESTRENGTH", 1), 0);
    const bool ok1 =
        sepintegralform(p, p.m, 0, lb, ub, pos, &ops, &ind1, &val1, &b1, nullptr, nullptr, e, &wc);
    const auto points = miptest::feasiblepoints(s);
    auto holds = [&](const std::vector<int32_t> &ind, const std::vector<double> &val, double b) {
      for (const auto &pt : points) {
        double act = 0.0;
        for (size_t t = 0; t < ind.size(); ++t) act += val[t] * pt[ind[t]];
        ASSERT_LE(act, b + 1e-9);
      }
    };
    if (ok0) holds(ind0, val0, b0);
    if (ok1) {
      holds(ind1, val1, b1);
      ++rows;
      if (!ok0 || ind0 != ind1 || val0 != val1 || b0 != b1) ++differ;
    }
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(rows, 100);
  EXPECT_GT(differ, 10);
}

TEST_F(VarBoundRows, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(6502);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = vbmodel(rng);
    double best = 1e100;
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (size_t j = 0; j < s.obj.size(); ++j) {
      ind.push_back(static_cast<int32_t>(j));
      val.push_back(-s.obj[j]);
    }
    for (const auto &pt : intsettings(s)) {
      const double v = lpmax(s, ind, val, pt);
      if (v > -1e99) best = std::min(best, -v);
    }
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ModKCuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZeroHalfCuts", 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (best >= 1e99) {
      const int st = miptest::intattr(m, "Status");
      EXPECT_TRUE(st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) << st;
    } else {
      miptest::expectoptimal(m, best);
    }
  }
}

}  // namespace
