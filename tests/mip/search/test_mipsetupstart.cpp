// Start vectors at the search set-up: projection and rounding into the bounds, the repair of a
// clearly infeasible start by a sub-MIP, the guide point while there is no incumbent, and the
// hand-over of a vector in the columns the search's transform maps from.
#include <gtest/gtest.h>

#include <vector>

#include "enumerate.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipsetupstart.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "presolve/driver/predriver.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

constexpr double U = 1e101;

// min x0 + x1 with x0 integer in [0, 5], x1 continuous in [1, 3] and x0 + x1 >= 3: the optimum 3
// is taken at every x0 in {0, 1, 2} with x1 = 3 - x0.
miptest::mipdef twocolumns() {
  miptest::mipdef d;
  d.addcol(1, 0, 5, 'I');
  d.addcol(1, 1, 3, 'C');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 3.0});
  return d;
}

class MipSetupStart : public miptest::SearchEnv {
 protected:
  static std::vector<double> incumbent(const mipsearch *s) {
    const double *x = mipincumbentx(s);
    return x != nullptr ? std::vector<double>(x, x + s->prob.n) : std::vector<double>{};
  }
  static std::vector<double> guide(const mipsearch *s) {
    const double *x = nullptr;
    if (mipguideget(s, nullptr, &x, nullptr, nullptr) == 0) return {};
    return std::vector<double>(x, x + s->prob.n);
  }
};

// Vectors of the search's own columns: projected and rounded into the bounds and submitted when
// they then pass the check (marked as changed when they moved), repaired by a sub-MIP when they
// clearly violate a row; the nearly complete ones guide the search that has no incumbent.
TEST_F(MipSetupStart, ProjectionRepairAndGuide) {
  struct scase {
    const char *name;
    std::vector<double> x;
    int direct;
    std::vector<double> projected;  // the vector that guides
    bool repaired;
    std::vector<double> incumbent;  // empty: any feasible point (a repair)
    int32_t tag;
  };
  const std::vector<scase> cases = {
      {"2.4 rounds to 2, 2e-6 below the bound moves to it",
       {2.4, 1 - 2e-6},
       1,
       {2, 1},
       false,
       {2, 1},
       SOL_START | SOL_REPAIRED},
      {"inside the bounds: kept as given", {1, 2}, 0, {1, 2}, false, {1, 2}, SOL_START},
      {"clearly violates the row: repaired", {0, 1}, 0, {0, 1}, true, {}, SOL_START | SOL_REPAIRED},
      {"nothing given: completed towards 0 within the bounds, then repaired",
       {U, U},
       1,
       {0, 1},
       true,
       {},
       SOL_START | SOL_REPAIRED},
  };
  for (const scase &c : cases) {
    SCOPED_TRACE(c.name);
    // The continuous column stays continuous.
    mipsearch *s = setupsearch(twocolumns(), "ZELV_PAR_IMPLIEDINT", 0);
    ASSERT_NE(s, nullptr);
    int32_t improved = -1;
    ASSERT_EQ(mipsetupstart(nullptr, s, c.x.data(), c.direct, SOL_START, 0, &improved, &wc), 0);
    EXPECT_EQ(improved, 1);
    EXPECT_EQ(guide(s), c.projected);
    const std::vector<double> inc = incumbent(s);
    ASSERT_EQ(inc.size(), 2u);
    if (!c.incumbent.empty()) {
      EXPECT_EQ(inc, c.incumbent);
    }
    EXPECT_GE(inc[0] + inc[1], 3 - 1e-9);
    EXPECT_GE(inc[1], 1 - 1e-9);
    EXPECT_EQ(inc[0], static_cast<double>(static_cast<int>(inc[0])));
    EXPECT_EQ(mipincumbenttag(s), c.tag);
  }
}

// With an incumbent already present the guide point is not touched, and a worse start does not
// replace the incumbent.
TEST_F(MipSetupStart, AnIncumbentKeepsTheGuidePointAlone) {
  mipsearch *s = setupsearch(twocolumns());
  ASSERT_NE(s, nullptr);
  const std::vector<double> best = {0, 3};
  int improved = 0;
  ASSERT_EQ(solsubmit(s, nullptr, best.data(), SOL_HEURISTIC, &improved, &wc), 0);
  ASSERT_EQ(improved, 1);
  const std::vector<double> start = {3, 1};  // objective 4
  int32_t out = -1;
  ASSERT_EQ(mipsetupstart(nullptr, s, start.data(), 1, SOL_START, 0, &out, &wc), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(guide(s), std::vector<double>{});
  EXPECT_EQ(incumbent(s), best);
}

// A vector in the columns the search's transform maps from (the search a new one continues) is
// crushed through that transform: presolve removed a fixed column, whose objective stays in the
// constant.
TEST_F(MipSetupStart, AVectorOfTheColumnsTheTransformMapsFrom) {
  miptest::mipdef d;
  for (int j = 0; j < 6; ++j) d.addcol(j % 3 + 1, 0, 3, 'I');
  d.addcol(5, 1, 1, 'I');  // fixed
  d.rows.push_back({{{0, 2}, {1, 3}, {2, 1}, {3, 4}, {6, 1}}, '>', 7.5});
  d.rows.push_back({{{2, 5}, {3, 2}, {4, 3}, {5, 1}, {6, 2}}, '>', 9.5});
  d.rows.push_back({{{0, 1}, {1, 1}, {4, 1}, {5, 1}}, '<', 5});
  ZLVmodel *m = build(d);
  // Without dual reductions every feasible point has its image in the presolved problem.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", 0), 0);
  int status = 0;
  workctrinit(&wc, 0);
  ASSERT_EQ(prepresolve(m, 1, nullptr, &wc, &status), 0);
  ASSERT_NE(m->presolved, nullptr);
  ASSERT_NE(m->pretrans, nullptr);
  const auto points = miptest::feasiblepoints(d);
  ASSERT_FALSE(points.empty());
  // The worst feasible point, so that every other one is better.
  std::vector<double> x;
  double worst = -1e100;
  for (const auto &pt : points) {
    double v = 0;
    for (size_t j = 0; j < pt.size(); ++j) v += d.obj[j] * pt[j];
    if (v > worst) worst = v, x = pt;
  }
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m->presolved, nullptr, &s, &wc), 0);
  searches.push_back(s);
  s->trans = m->pretrans;
  ASSERT_LT(s->prob.n, 7);
  int32_t out = -1;
  ASSERT_EQ(mipsetupstart(nullptr, s, x.data(), 0, SOL_START, 0, &out, &wc), 0);
  EXPECT_EQ(out, 1);
  // The presolved objective with its constant is the model's.
  EXPECT_NEAR(mipbestsolobj(s), worst, 1e-9);
  // The nearly complete vector guides; it went through unchanged.
  EXPECT_EQ(guide(s).size(), static_cast<size_t>(s->prob.n));
  EXPECT_EQ(mipincumbenttag(s), SOL_START);
}

}  // namespace
