// Sparsification of cuts with the problem's equality rows: named cases (a row that cancels the
// cut down to one entry, a row that would not shorten it, a row beyond the dynamism bound, a
// row with a continuous column for a cut without one) and random cuts over random models with
// equality rows, whose slack must stay the same at every feasible point.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "enumerate.h"
#include "mip/cuts/cutsparsify.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class CutSparsify : public miptest::SearchEnv {};

struct sparsecase {
  const char *name;
  miptest::row eq;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  std::vector<int32_t> wantind;  // empty: the cut comes back unchanged
  std::vector<double> wantval;
  double wantrhs;
};

TEST_F(CutSparsify, NamedRows) {
  const std::vector<sparsecase> cases = {
      {"cancels three entries", {{{0, 1}, {1, 1}, {2, 1}}, '=', 1}, {0, 1, 2, 3}, {1, 1, 1, 1}, 2,
       {3}, {1}, 1},
      {"would not shorten", {{{0, 1}, {1, 1}, {2, 1}}, '=', 1}, {0, 1, 3}, {1, 2, 1}, 2, {}, {}, 0},
      {"dynamism beyond the bound", {{{0, 1}, {1, 1e6}, {2, 1}}, '=', 1}, {0, 2, 3}, {1, 1, 1},
       2, {}, {}, 0},
      {"continuous column for a cut without one", {{{0, 1}, {1, 1}, {4, 0.7}}, '=', 1},
       {0, 1, 3}, {1, 1, 1}, 2, {}, {}, 0},
      {"continuous column for a cut with one", {{{0, 1}, {1, 1}, {4, 0.7}}, '=', 1},
       {0, 1, 3, 4}, {1, 1, 1, 2}, 2, {3, 4}, {1, 1.3}, 1},
  };
  for (const sparsecase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef s;
    s.obj = {-1, -1, -1, -1, 0};
    s.lb = {0, 0, 0, 0, 0};
    s.ub = {1, 1, 1, 1, 1};
    s.vtype = "BBBBC";
    s.rows = {c.eq, {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, '<', 4}};
    mipsearch *search = setupsearch(s);
    ASSERT_NE(search, nullptr);
    cutsparse *sp = nullptr;
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    double rhs = c.rhs;
    ASSERT_EQ(cutsparsify(search, &sp, &ind, &val, &rhs, &wc), 0);
    if (c.wantind.empty()) {
      EXPECT_EQ(ind, c.ind);
      EXPECT_EQ(val, c.val);
      EXPECT_EQ(rhs, c.rhs);
    } else {
      EXPECT_EQ(ind, c.wantind);
      ASSERT_EQ(val.size(), c.wantval.size());
      for (size_t t = 0; t < val.size(); ++t) EXPECT_NEAR(val[t], c.wantval[t], 1e-12);
      EXPECT_NEAR(rhs, c.wantrhs, 1e-12);
    }
    cutsparsefree(env, &sp);
  }
}

TEST_F(CutSparsify, SlackStaysTheSameAtEveryFeasiblePoint) {
  std::mt19937 rng(1517);
  std::uniform_int_distribution<int> coef(-3, 3);
  int shortened = 0;
  for (int k = 0; k < 30; ++k) {
    SCOPED_TRACE("model " + std::to_string(k));
    miptest::mipdef s = miptest::randommip(rng, 8, 2, 1);
    // Two equality rows over overlapping columns.
    s.rows.push_back({{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, '=', 2});
    s.rows.push_back({{{2, 1}, {3, -1}, {4, 2}, {5, 1}}, '=', static_cast<double>(k % 3)});
    const auto points = miptest::feasiblepoints(s);
    mipsearch *search = setupsearch(s);
    ASSERT_NE(search, nullptr);
    if (search->prob.n != 8) continue;
    cutsparse *sp = nullptr;
    for (int t = 0; t < 8; ++t) {
      // A cut over the columns of the equality rows and some others.
      std::vector<int32_t> ind;
      std::vector<double> val;
      for (int32_t j = 0; j < 8; ++j) {
        const double a = j < 6 ? 1.0 + (t + j) % 2 : coef(rng);
        if (a == 0.0) continue;
        ind.push_back(j);
        val.push_back(a);
      }
      double rhs = 3.0 + t;
      const std::vector<int32_t> ind0 = ind;
      const std::vector<double> val0 = val;
      const double rhs0 = rhs;
      ASSERT_EQ(cutsparsify(search, &sp, &ind, &val, &rhs, &wc), 0);
      if (ind.size() < ind0.size()) ++shortened;
      for (const auto &x : points) {
        double before = -rhs0, after = -rhs;
        for (size_t q = 0; q < ind0.size(); ++q) before += val0[q] * x[ind0[q]];
        for (size_t q = 0; q < ind.size(); ++q) after += val[q] * x[ind[q]];
        ASSERT_NEAR(before, after, 1e-9);
      }
    }
    cutsparsefree(env, &sp);
  }
  EXPECT_GT(shortened, 10);
}

// Filed cuts are sparsified when the parameter asks for it, and whole solves keep their
// enumerated optima.
TEST_F(CutSparsify, SolvesKeepTheirOptima) {
  std::mt19937 rng(907);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE("model " + std::to_string(k));
    miptest::mipdef s = miptest::randommip(rng, 8, 3, 2);
    s.rows.push_back({{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, '=', 2});
    double best = 1e100;
    for (const auto &x : miptest::feasiblepoints(s)) {
      double v = 0;
      for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
      best = std::min(best, v);
    }
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_CUTSPARSIFY", 1), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (best >= 1e100) {
      EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_INFEASIBLE);
    } else {
      miptest::expectoptimal(m, best);
    }
  }
}

}  // namespace
