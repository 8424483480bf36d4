// Projected implied-bound cuts: a hand-made row rewritten with the branch bounds of a binary,
// and seeded random models with switched continuous columns, implications and cliques where
// every cut made at LP vertices and random points is valid: for every setting of the binaries
// the largest value of the cut over the continuous columns (an LP) stays within its right-hand
// side. Whole solves with the cuts on agree with that enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/mip.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class ProjImplied : public miptest::MipEnv {
 protected:
  double lpmax(const miptest::mipdef &s, const std::vector<int32_t> &ind,
               const std::vector<double> &val, unsigned bits) {
    miptest::mipdef t = s;
    std::fill(t.obj.begin(), t.obj.end(), 0.0);
    for (size_t q = 0; q < ind.size(); ++q) t.obj[ind[q]] += val[q];
    int b = 0;
    for (size_t j = 0; j < t.obj.size(); ++j) {
      if (s.vtype[j] == 'C') continue;
      const double v = ((bits >> b++) & 1u) != 0 ? 1.0 : 0.0;
      t.lb[j] = v;
      t.ub[j] = v;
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
  int nbin(const miptest::mipdef &s) {
    return static_cast<int>(std::count(s.vtype.begin(), s.vtype.end(), 'B'));
  }
};

TEST_F(ProjImplied, RowRewrittenForBothBranches) {
  // Columns b (binary), x, z (continuous in [0, 10]); in branch b = 0 the bound x <= 0 holds,
  // in b = 1 the bound z >= 2. The row x + z + b <= 10 at the point b = 0.5, x = 5, z = 4.5.
  miptest::mipdef s;
  s.obj = {0, 0, 0};
  s.lb = {0, 0, 0};
  s.ub = {1, 10, 10};
  s.vtype = "BCC";
  s.rows.push_back({{{1, 1.0}, {2, 1.0}, {0, 1.0}}, '<', 10.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const std::vector<double> L0 = {0, 0, 0}, U0 = {0, 0, 10}, L1 = {1, 0, 2}, U1 = {1, 10, 10};
  const double *L[2] = {L0.data(), L1.data()};
  const double *U[2] = {U0.data(), U1.data()};
  const std::vector<int32_t> ind = {1, 2, 0};
  const std::vector<double> val = {1, 1, 1};
  struct pointcase {
    const char *name;
    std::vector<double> x;
    bool cut;
  };
  const pointcase cases[] = {
      {"x carries flow at half a setup", {0.5, 5.0, 4.5}, true},
      {"slack point", {0.5, 1.0, 1.0}, false},
  };
  for (const pointcase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> cind(4);
    std::vector<double> cval(4);
    int32_t count = 0;
    double rhs = 0.0;
    const int got = cutprojectrow(search, 0, c.x.data(), L, U, 3, 10.0, 1.0, ind.data(),
                                  val.data(), &count, cind.data(), cval.data(), &rhs);
    EXPECT_EQ(got != 0, c.cut);
    if (!c.cut) {
      EXPECT_EQ(count, 0);
      continue;
    }
    ASSERT_GT(count, 0);
    // The cut holds at every point of both branches: b = 0 with x = 0, z in [0, 10] and
    // x + z <= 10; b = 1 with z >= 2, x + z <= 9.
    double act = 0.0;
    for (int32_t q = 0; q < count; ++q) act += cval[q] * c.x[cind[q]];
    EXPECT_GT(act, rhs + 0.1);
    for (double bv : {0.0, 1.0}) {
      for (double xv = 0.0; xv <= 10.0; xv += 0.5) {
        for (double zv = 0.0; zv <= 10.0; zv += 0.5) {
          if (bv == 0.0 && xv > 0.0) continue;
          if (bv == 1.0 && zv < 2.0) continue;
          if (xv + zv + bv > 10.0) continue;
          const double pt[3] = {bv, xv, zv};
          double a = 0.0;
          for (int32_t q = 0; q < count; ++q) a += cval[q] * pt[cind[q]];
          ASSERT_LE(a, rhs + 1e-9) << bv << " " << xv << " " << zv;
        }
      }
    }
  }
  mipfree(env, &search);
}

// Binaries y0..y4, continuous x0..x2 with x <= u y rows (implications y = 0 => x = 0),
// three-term rows that raise lower bounds, a clique over two binaries, mixed rows.
miptest::mipdef switched(std::mt19937 &rng) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> coef(-3, 4);
  std::uniform_int_distribution<int> cap(2, 6);
  std::uniform_int_distribution<int> coin(0, 2);
  const int nb = 5;
  const int nc = 3;
  for (int j = 0; j < nb; ++j) {
    s.obj.push_back(coef(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  for (int j = 0; j < nc; ++j) {
    s.obj.push_back(coef(rng));
    s.lb.push_back(0);
    s.ub.push_back(cap(rng) + 2);
    s.vtype.push_back('C');
  }
  std::uniform_int_distribution<int> bin(0, nb - 1);
  for (int j = 0; j < nc; ++j) {
    const int x = nb + j;
    s.rows.push_back({{{x, 1.0}, {bin(rng), -static_cast<double>(cap(rng))}}, '<', 0.0});
    if (coin(rng) != 0) {
      const int y = bin(rng);
      s.rows.push_back({{{x, -1.0}, {y, static_cast<double>(coin(rng) + 1)}, {(y + 1) % nb, -1.0}},
                        '<', 0.0});
    }
  }
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  for (int i = 0; i < 3; ++i) {
    miptest::row r;
    for (int j = 0; j < nb + nc; ++j) {
      const int a = coef(rng);
      if (a != 0 && coin(rng) != 0) r.terms.push_back({j, static_cast<double>(a)});
    }
    if (r.terms.empty()) r.terms.push_back({nb + i % nc, 1.0});
    r.sense = coin(rng) == 0 ? '=' : '<';
    r.rhs = coef(rng) + 3 + 0.5 * coin(rng);
    s.rows.push_back(r);
  }
  return s;
}

TEST_F(ProjImplied, CutsOfRandomModelsAreValid) {
  std::mt19937 rng(1979);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = switched(rng);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    const size_t n = s.obj.size();
    std::vector<double> x(n);
    for (int round = 0; round < 10; ++round) {
      if (round < 7) {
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
      ASSERT_EQ(sepprojimplbound(search, x.data(), &count, &wc), 0);
    }
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      if (cut->type != CUT_PROJIMPLIED) continue;
      std::vector<int32_t> ind(cut->ind, cut->ind + cut->nnz);
      std::vector<double> val(cut->val, cut->val + cut->nnz);
      for (unsigned bits = 0; bits < (1u << nbin(s)); ++bits) {
        ASSERT_LE(lpmax(s, ind, val, bits), cut->rhs + 1e-7) << "binaries " << bits;
      }
      ++cuts;
    }
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 15);
}

// The sweep hands the node LP's fractional integer columns as candidates: the list of the
// fractional binaries gives what the separator finds on its own, an empty list gives nothing.
TEST_F(ProjImplied, CandidatesComeFromTheList) {
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = switched(rng);
    const size_t n = s.obj.size();
    // A vertex of the LP relaxation under a random objective.
    miptest::mipdef t = s;
    for (size_t j = 0; j < n; ++j) {
      t.obj[j] = unit(rng) * 4.0 - 2.0;
      t.vtype[j] = 'C';
    }
    ZLVmodel *lp = build(t);
    ASSERT_EQ(ZLVoptimize(lp), 0);
    if (miptest::intattr(lp, "Status") != ZLV_OPTIMAL) continue;
    const std::vector<double> x = miptest::solution(lp);
    std::vector<int32_t> cand;
    for (size_t j = 0; j < n; ++j) {
      if (s.vtype[j] == 'B' && x[j] > 1e-5 && x[j] < 1.0 - 1e-5) cand.push_back(static_cast<int32_t>(j));
    }
    int32_t found[3] = {0, 0, 0};
    for (int how = 0; how < 3; ++how) {
      ZLVmodel *m = build(s);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *search = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
      const int32_t none = 0;
      ASSERT_EQ(how == 0   ? sepprojimplbound(search, x.data(), &found[how], &wc)
                : how == 1 ? sepprojimplbound(search, x.data(), &found[how], &wc,
                                              static_cast<int32_t>(cand.size()), cand.data())
                           : sepprojimplbound(search, x.data(), &found[how], &wc, 0, &none),
                0);
      mipfree(env, &search);
    }
    EXPECT_EQ(found[1], found[0]);
    EXPECT_EQ(found[2], 0);
    cuts += found[0];
  }
  EXPECT_GT(cuts, 5);
}

TEST_F(ProjImplied, NothingWithoutImplications) {
  // Pure integer rows without binaries give no implication list entries to work from.
  miptest::mipdef s;
  s.obj = {-1, -1};
  s.lb = {0, 0};
  s.ub = {3, 3};
  s.vtype = "II";
  s.rows.push_back({{{0, 2.0}, {1, 2.0}}, '<', 5.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const std::vector<double> x = {1.25, 1.25};
  int32_t count = 0;
  const double before = wc.work;
  ASSERT_EQ(sepprojimplbound(search, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(wc.work, before);
  mipfree(env, &search);
}

TEST_F(ProjImplied, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(2718);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = switched(rng);
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (size_t j = 0; j < s.obj.size(); ++j) {
      ind.push_back(static_cast<int32_t>(j));
      val.push_back(-s.obj[j]);
    }
    double best = 1e100;
    for (unsigned bits = 0; bits < (1u << nbin(s)); ++bits) {
      const double v = lpmax(s, ind, val, bits);
      if (v > -1e99) best = std::min(best, -v);
    }
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ProjImpliedCuts", 2), 0);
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
