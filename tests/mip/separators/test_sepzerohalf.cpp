// Zero-half and mod-k cuts with cuts of the pool among their source rows: which pool cuts join
// the model rows (effort by node and level, cut type, rank, slack at the point), the rank of
// the cuts that sum them, and the bound an odd coefficient is evened with. Every cut found is
// checked against the enumerated points of its model.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"
#include "sepnode.h"

namespace {

using namespace zelvon;

constexpr int32_t MODKTYPE = 15;

class ResiduePool : public septest::SepNode {
 protected:
  // Files the cut val x <= rhs into the pool with the given type and rank and makes it an LP
  // row (the active list).
  void poolrow(const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs,
               int32_t type, int32_t rank) {
    int added = 0;
    ASSERT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', type,
                         rhs, 0, &added, &wc, 0, 0, 0, 0, rank),
              0);
    ASSERT_EQ(added, 1);
    int32_t moved = 0;
    ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
    ASSERT_EQ(moved, 1);
  }

  // The stored cuts of the type; each keeps every point.
  std::vector<const mipcut *> cutsoftype(int32_t type,
                                         const std::vector<std::vector<double>> &points) {
    std::vector<const mipcut *> out;
    for (int32_t k = 0; k < s->pool->stored.count; ++k) {
      const mipcut *cut = s->pool->stored.cuts[k];
      if (cut->type != type) continue;
      out.push_back(cut);
      for (const auto &pt : points) {
        EXPECT_LE(cutviolation(cut, pt.data()), 1e-7)
            << "a cut of type " << type << " cuts off a feasible point";
      }
    }
    return out;
  }
};

// The points of the model with the continuous column last at both ends of its range (it is in
// no row, and cuts are linear).
std::vector<std::vector<double>> pointswithfree(const miptest::mipdef &d) {
  miptest::mipdef t = d;
  const size_t last = t.obj.size() - 1;
  const double top = t.ub[last];
  t.ub[last] = 0.0;
  t.vtype[last] = 'I';
  std::vector<std::vector<double>> out = miptest::feasiblepoints(t);
  const size_t n = out.size();
  for (size_t q = 0; q < n; ++q) {
    out.push_back(out[q]);
    out.back()[last] = top;
  }
  return out;
}

// Five binaries x0..x4 with the edges x_t + x_(t+1) <= 1 of a path, the closing edge
// x4 + x0 <= 1 written with coefficients too large for an integral row, and the row
// x0 + x1 + x2 + x3 <= 2 (so that the parity system is not trivial); a continuous column s in
// [0, slack] in no row. The closing edge enters the pool as x0 + x4 + s <= 1 + slack. At the
// point of halves (s = 0) only a system holding the pool cut has the odd cycle.
miptest::mipdef cyclewithpooledge(double slack) {
  miptest::mipdef d;
  d.obj = {-1.0, -1.0, -1.0, -1.0, -2.0, 1.0};
  d.lb.assign(6, 0.0);
  d.ub = {1.0, 1.0, 1.0, 1.0, 1.0, slack};
  d.vtype = "BBBBBC";
  for (int t = 0; t < 4; ++t) d.rows.push_back({{{t, 1.0}, {t + 1, 1.0}}, '<', 1.0});
  d.rows.push_back({{{4, 2e6}, {0, 2e6}}, '<', 2e6});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 2.0});
  return d;
}

// Which pool cuts the zero-half system takes: at the root only with a zero-half level above 1
// or an aggressive cut setting (effort 5, 10 with both), away from the root always (effort 2);
// never a Gomory cut, one whose rank is not below the effort, or one that is slack at the point
// by more than 0.1 (after normalisation). The cycle cut ranks one above the pool cut.
TEST_F(ResiduePool, ZeroHalfTakesThePoolCutsItsEffortAllows) {
  struct cs {
    const char *name;
    int32_t level;
    int cuts;  // Cuts parameter
    int32_t depth;
    int32_t type;
    int32_t rank;
    double slack;  // of the pool cut, before normalisation
    bool found;
  };
  const cs cases[] = {
      {"level 2 at the root", 2, -1, 0, CUT_CLIQUE, 1, 0.05, true},
      {"slack 0.3 never enters", 2, -1, 0, CUT_CLIQUE, 1, 0.3, false},
      {"level 1 at the root takes no pool cut", 1, -1, 0, CUT_CLIQUE, 1, 0.0, false},
      {"Cuts 2 at the root", 1, 2, 0, CUT_CLIQUE, 1, 0.0, true},
      {"a Gomory cut never enters", 2, -1, 0, CUT_GOMORY, 1, 0.0, false},
      {"rank 4 below effort 5", 2, -1, 0, CUT_COVER, 4, 0.0, true},
      {"rank 5 not below effort 5", 2, -1, 0, CUT_COVER, 5, 0.0, false},
      {"rank 9 below effort 10", 2, 2, 0, CUT_COVER, 9, 0.0, true},
      {"away from the root, rank 1", 1, -1, 1, CUT_CLIQUE, 1, 0.0, true},
      {"away from the root, rank 2", 1, -1, 1, CUT_CLIQUE, 2, 0.0, false},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.name);
    const miptest::mipdef d = cyclewithpooledge(c.slack);
    ASSERT_TRUE(prepare(d, {{"Cuts", c.cuts}}));
    poolrow({0, 4, 5}, {1.0, 1.0, 1.0}, 1.0 + c.slack, c.type, c.rank);
    if (HasFatalFailure()) return;
    node->data->depth = c.depth;
    const std::vector<double> x = {0.5, 0.5, 0.5, 0.5, 0.5, 0.0};
    int32_t count = 0;
    ASSERT_EQ(sepzerohalf(node, s, x.data(), nullptr, nullptr, c.level, &count, &wc), 0);
    const auto cuts = cutsoftype(CUT_ZEROHALF, pointswithfree(d));
    EXPECT_EQ(count, c.found ? 1 : 0);
    ASSERT_EQ(cuts.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    // x0 + ... + x4 <= 2, filed one rank above the pool cut.
    const mipcut *cut = cuts[0];
    EXPECT_EQ(cut->rank, c.rank + 1);
    ASSERT_EQ(cut->nnz, 5);
    for (int32_t t = 0; t < cut->nnz; ++t) EXPECT_NEAR(cut->val[t] / cut->val[0], 1.0, 1e-12);
    EXPECT_NEAR(cut->rhs / cut->val[0], 2.0, 1e-8);
  }
}

// The odd cycle x_t + x_(t+1) <= 1 where one edge row also holds a fixed integer column f
// (bounds 1 and 1, coefficient 1, the row's right-hand side 2). The sum of the five rows has f
// odd; f sits midway between its bounds (both at distance 0), so it is evened with the lower
// bound: the cut is x0 + ... + x4 <= 2 without f (the upper bound would give
// x0 + ... + x4 + f <= 3).
TEST_F(ResiduePool, ZeroHalfEvensAMidwayOddColumnWithItsLowerBound) {
  miptest::mipdef d;
  d.obj = {-1.0, -1.0, -1.0, -1.0, -2.0, 0.0};
  d.lb = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  d.ub = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  d.vtype = "BBBBBI";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {5, 1.0}}, '<', 2.0});
  for (int t = 1; t < 5; ++t) d.rows.push_back({{{t, 1.0}, {(t + 1) % 5, 1.0}}, '<', 1.0});
  ASSERT_TRUE(prepare(d, {}));
  const std::vector<double> x = {0.5, 0.5, 0.5, 0.5, 0.5, 1.0};
  int32_t count = 0;
  ASSERT_EQ(sepzerohalf(node, s, x.data(), nullptr, nullptr, 1, &count, &wc), 0);
  const auto cuts = cutsoftype(CUT_ZEROHALF, miptest::feasiblepoints(d));
  ASSERT_EQ(count, 1);
  ASSERT_EQ(cuts.size(), 1u);
  const mipcut *cut = cuts[0];
  ASSERT_EQ(cut->nnz, 5);
  for (int32_t t = 0; t < cut->nnz; ++t) EXPECT_NE(cut->ind[t], 5);
  EXPECT_NEAR(cut->rhs / cut->val[0], 2.0, 1e-8);
}

// The mod-3 fixture 2 x0 + x1 <= 4, 2 x1 + x2 <= 4, x0 + 2 x2 <= 3 at (11/9, 14/9, 8/9) with
// the third row written too large for an integral row and given to the pool as
// x0 + 2 x2 + s <= 3 + slack (s continuous in [0, slack], in no row). At level 1 only learned
// pool cuts join the rows, at level 2 every type but Gomory cuts; a pool cut slack at the point
// by more than 1e-6 never does.
TEST_F(ResiduePool, ModKTakesThePoolCutsOfItsLevel) {
  struct cs {
    const char *name;
    int32_t level;
    int32_t type;
    double slack;
    bool found;
  };
  const cs cases[] = {
      {"learned cut at level 1", 1, CUT_LEARNED, 0.0, true},
      {"clique cut at level 1", 1, CUT_CLIQUE, 0.0, false},
      {"clique cut at level 2", 2, CUT_CLIQUE, 0.0, true},
      {"Gomory cut at level 2", 2, CUT_GOMORY, 0.0, false},
      {"learned cut slack by 1e-3", 1, CUT_LEARNED, 1e-3, false},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.obj = {-1.0, -1.0, -2.0, 1.0};
    d.lb.assign(4, 0.0);
    d.ub = {3.0, 3.0, 3.0, c.slack};
    d.vtype = "IIIC";
    d.rows.push_back({{{0, 2.0}, {1, 1.0}}, '<', 4.0});
    d.rows.push_back({{{1, 2.0}, {2, 1.0}}, '<', 4.0});
    d.rows.push_back({{{0, 2e6}, {2, 4e6}}, '<', 6e6});
    ASSERT_TRUE(prepare(d, {}));
    poolrow({0, 2, 3}, {1.0, 2.0, 1.0}, 3.0 + c.slack, c.type, 1);
    if (HasFatalFailure()) return;
    const std::vector<double> x = {11.0 / 9.0, 14.0 / 9.0, 8.0 / 9.0, 0.0};
    int32_t count = 0;
    ASSERT_EQ(sepmodk(node, s, x.data(), nullptr, nullptr, c.level, 3, &count, &wc), 0);
    const auto cuts = cutsoftype(MODKTYPE, pointswithfree(d));
    EXPECT_EQ(count > 0, c.found);
    bool mod3 = false;
    for (const mipcut *cut : cuts) {
      if (cut->nnz != 3) continue;
      bool ones = true;
      for (int32_t t = 0; t < cut->nnz; ++t) {
        ones = ones && cut->ind[t] < 3 && std::fabs(cut->val[t] / cut->val[0] - 1.0) < 1e-12;
      }
      mod3 = mod3 || (ones && std::fabs(cut->rhs / cut->val[0] - 3.0) < 1e-8);
    }
    EXPECT_EQ(mod3, c.found);
  }
}

// Seeded knapsack models (twelve columns, some general integers, some with continuous columns
// under variable upper bounds) at their root LP point: zero-half cuts at the root through
// aggregation (level 2, with and without an aggressive cut setting), then, with those cuts
// made LP rows, at a node through halving with the pool cuts among the sources. Every cut
// keeps every feasible point of the model.
TEST_F(ResiduePool, ZeroHalfCutsOfEveryRouteKeepEveryFeasiblePoint) {
  std::mt19937 rng(6116);
  int found = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const bool vubs = trial % 4 == 3;
    const miptest::mipdef d = septest::knapmodel(rng, vubs);
    // With continuous columns the feasible points on a grid of quarters in them.
    std::vector<std::vector<double>> points;
    {
      miptest::mipdef t = d;
      for (size_t j = 0; j < t.obj.size(); ++j) {
        if (t.vtype[j] != 'C') continue;
        t.ub[j] *= 4.0;
        t.vtype[j] = 'I';
        for (auto &r : t.rows) {
          for (auto &term : r.terms) {
            if (term.first == static_cast<int>(j)) term.second *= 0.25;
          }
        }
      }
      points = miptest::feasiblepoints(t);
      for (auto &pt : points) {
        for (size_t j = 0; j < pt.size(); ++j) {
          if (d.vtype[j] == 'C') pt[j] *= 0.25;
        }
      }
    }
    ASSERT_TRUE(prepare(d, {{"Cuts", trial % 2 == 0 ? 2 : -1}}));
    const double *x = node->data->lp->x;
    const int32_t n = s->prob.n;
    std::vector<int32_t> vblo(n, -1), vbup(n, -1);
    if (s->impl != nullptr) mipimplicbest(s, x, vblo.data(), vbup.data(), &wc);
    int32_t count = 0;
    ASSERT_EQ(sepzerohalf(node, s, x, vblo.data(), vbup.data(), 2, &count, &wc), 0);
    int32_t moved = 0;
    ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
    node->data->depth = 1;
    ASSERT_EQ(sepzerohalf(node, s, x, vblo.data(), vbup.data(), 2, &count, &wc), 0);
    found += count;
    cutsoftype(CUT_ZEROHALF, points);
    if (HasFailure()) return;
  }
  EXPECT_GT(found, 5);
}

// Rows A: x0 + x1 <= 1 and B: x0 + x1 + 2 x3 <= 2 have the same odd columns, different
// parities and equal slacks (0) at the point of halves; with E1: x1 + x2 <= 1 and
// E2: x0 + x2 <= 1 they close a triangle. Of such a pair the later row B takes the sum A + B (no
// odd entry left: the cut x0 + x1 + x3 <= 1) and A carries on, so A + E1 + E2 still gives the
// triangle cut x0 + x1 + x2 <= 1 (B + E1 + E2 has an even right-hand side).
TEST_F(ResiduePool, ZeroHalfPairWithEqualSlacksKeepsTheFirstRow) {
  miptest::mipdef d;
  d.obj = {-1.0, -1.0, -2.0, -3.0};
  d.lb.assign(4, 0.0);
  d.ub.assign(4, 1.0);
  d.vtype = "BBBB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {3, 2.0}}, '<', 2.0});
  d.rows.push_back({{{1, 1.0}, {2, 1.0}}, '<', 1.0});
  d.rows.push_back({{{0, 1.0}, {2, 1.0}}, '<', 1.0});
  ASSERT_TRUE(prepare(d, {}));
  const std::vector<double> x(4, 0.5);
  int32_t count = 0;
  ASSERT_EQ(sepzerohalf(node, s, x.data(), nullptr, nullptr, 1, &count, &wc), 0);
  const auto cuts = cutsoftype(CUT_ZEROHALF, miptest::feasiblepoints(d));
  EXPECT_EQ(count, 2);
  // Which columns each cut holds (all with the same coefficient, right-hand side 1).
  std::vector<std::vector<int32_t>> held;
  for (const mipcut *cut : cuts) {
    std::vector<int32_t> cols(cut->ind, cut->ind + cut->nnz);
    std::sort(cols.begin(), cols.end());
    for (int32_t t = 0; t < cut->nnz; ++t) EXPECT_NEAR(cut->val[t] / cut->val[0], 1.0, 1e-12);
    EXPECT_NEAR(cut->rhs / cut->val[0], 1.0, 1e-8);
    held.push_back(cols);
  }
  std::sort(held.begin(), held.end());
  const std::vector<std::vector<int32_t>> want = {{0, 1, 2}, {0, 1, 3}};
  EXPECT_EQ(held, want);
}

// The single row x0 + x1 + 2 x2 <= 2 at (1, 0, 1/2): its odd columns sit at a bound (x0 at its
// upper one shifts the right-hand side to 1), so it enters as a parity row without entries and
// odd parity. Halving never cuts with a single source row; at the root with a zero-half level of
// 2 the row goes to mixed-integer rounding, which cuts the point off.
TEST_F(ResiduePool, ZeroHalfSingleRowOnlyThroughRounding) {
  miptest::mipdef d;
  d.obj = {-2.0, -1.0, -2.0};
  d.lb.assign(3, 0.0);
  d.ub.assign(3, 1.0);
  d.vtype = "BBB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 2.0}}, '<', 2.0});
  const auto points = miptest::feasiblepoints(d);
  const std::vector<double> x = {1.0, 0.0, 0.5};
  for (int32_t level : {1, 2}) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(prepare(d, {}));
    int32_t count = 0;
    ASSERT_EQ(sepzerohalf(node, s, x.data(), nullptr, nullptr, level, &count, &wc), 0);
    const auto cuts = cutsoftype(CUT_ZEROHALF, points);
    EXPECT_EQ(cuts.size(), static_cast<size_t>(count));
    if (level == 1) {
      EXPECT_EQ(count, 0);
    } else {
      ASSERT_GE(count, 1);
      for (const mipcut *cut : cuts) EXPECT_GT(cutviolation(cut, x.data()), 1e-6);
    }
  }
}

// Mod 3, the rows R1: x0 + x1 <= 2, R2: x0 + x1 + 3 x2 <= 2 and R3: x0 + x1 + 3 x3 <= 3 have the
// same residues on x0 and x1. R2 repeats R1 and is dropped; R3 follows a dropped row, so it
// enters, and with R1 (right-hand side residues 2 and 0) it gives R3 + 2 R1:
// 3 (x0 + x1 + x3) <= 7, the cut x0 + x1 + x3 <= 2 at the point (1, 1, 0, 1/3).
TEST_F(ResiduePool, ModKRepeatAfterADroppedRowStillEnters) {
  miptest::mipdef d;
  d.obj = {-1.0, -1.0, -1.0, -2.0};
  d.lb.assign(4, 0.0);
  d.ub = {3.0, 3.0, 1.0, 1.0};
  d.vtype = "IIBB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 2.0});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 3.0}}, '<', 2.0});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {3, 3.0}}, '<', 3.0});
  ASSERT_TRUE(prepare(d, {}));
  const std::vector<double> x = {1.0, 1.0, 0.0, 1.0 / 3.0};
  int32_t count = 0;
  ASSERT_EQ(sepmodk(node, s, x.data(), nullptr, nullptr, 1, 3, &count, &wc), 0);
  const auto cuts = cutsoftype(MODKTYPE, miptest::feasiblepoints(d));
  ASSERT_EQ(count, 1);
  ASSERT_EQ(cuts.size(), 1u);
  std::vector<int32_t> cols(cuts[0]->ind, cuts[0]->ind + cuts[0]->nnz);
  std::sort(cols.begin(), cols.end());
  EXPECT_EQ(cols, (std::vector<int32_t>{0, 1, 3}));
  EXPECT_NEAR(cuts[0]->rhs / cuts[0]->val[0], 2.0, 1e-8);
}

// The environment's memory through callbacks that fail while the flag is up.
std::atomic<bool> allocfails{false};
void *failmalloc(size_t size, void *) { return allocfails ? nullptr : std::malloc(size); }
void *failcalloc(size_t count, size_t size, void *) {
  return allocfails ? nullptr : std::calloc(count, size);
}
void *failrealloc(void *ptr, size_t size, void *) {
  return allocfails ? nullptr : std::realloc(ptr, size);
}
void failfree(void *ptr, void *) { std::free(ptr); }

class ResidueMemory : public miptest::MipEnv {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenvadvinternal(&env, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                     ZLV_VERSION_TECHNICAL, failmalloc, failcalloc, failrealloc,
                                     failfree, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    allocfails = false;
    miptest::MipEnv::TearDown();
  }
};

// With the integral rows strengthened (ZELV_PAR_MIPCOESTRENGTH 1), a strengthening that runs out
// of memory ends the call with 10001 instead of leaving the row out (here every row needs
// memory to be strengthened: three general integers with distinct coefficients); with memory
// back the same call succeeds.
TEST_F(ResidueMemory, FailedStrengtheningEndsTheCall) {
  miptest::mipdef d;
  d.obj = {-1.0, -1.0, -2.0};
  d.lb.assign(3, 0.0);
  d.ub.assign(3, 3.0);
  d.vtype = "III";
  d.rows.push_back({{{0, 3.0}, {1, 2.0}, {2, 1.0}}, '<', 7.0});
  d.rows.push_back({{{0, 1.0}, {1, 3.0}, {2, 2.0}}, '<', 7.0});
  d.rows.push_back({{{0, 2.0}, {1, 1.0}, {2, 3.0}}, '<', 7.0});
  const std::vector<double> x = {0.5, 0.75, 1.0};
  for (int32_t k : {2, 3, 5}) {
    SCOPED_TRACE(k);
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_MIPCOESTRENGTH", 1), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    auto call = [&](int32_t *count) {
      return k == 2 ? sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, count, &wc)
                    : sepmodk(nullptr, search, x.data(), nullptr, nullptr, 1, k, count, &wc);
    };
    int32_t count = 0;
    allocfails = true;
    const int rc = call(&count);
    allocfails = false;
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(call(&count), 0);
    mipfree(env, &search);
  }
}

}  // namespace
