// Sensitivity ranges checked by perturbation: moving one coefficient just inside a reported
// range end keeps the optimal basis, moving it just outside changes it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "lpmodelharness.h"

namespace zelvon::test {
namespace {

constexpr double UNLIMITED = 1e100;

// One kind of range: its attribute pair, the object count and how to move one datum.
struct rangekind {
  const char *low;
  const char *up;
  bool rows;
  std::function<void(denselp &, int, double)> set;
};

std::vector<int> basisof(const denselp &lp, bool *optimal) {
  solvedlp s(lp);
  *optimal = s.status() == ZLV_OPTIMAL;
  if (!*optimal) return {};
  return s.basis(static_cast<int>(lp.obj.size()), static_cast<int>(lp.rows.size()));
}

void checkranges(const denselp &base, const rangekind &kind) {
  solvedlp lp(base);
  ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
  const int n = static_cast<int>(base.obj.size()), m = static_cast<int>(base.rows.size());
  const int count = kind.rows ? m : n;
  const std::vector<int> basis = lp.basis(n, m);
  const std::vector<double> low = lp.dbls(kind.low, count), up = lp.dbls(kind.up, count);
  int checked = 0;
  for (int j = 0; j < count; ++j) {
    ASSERT_LE(low[j], up[j] + 1e-12) << kind.low << " " << j;
    const double ends[2] = {low[j], up[j]};
    for (int side = 0; side < 2; ++side) {
      const double end = ends[side];
      if (std::fabs(end) >= UNLIMITED || up[j] - low[j] < 1e-6) continue;
      const double outward = side == 0 ? -1.0 : 1.0;
      const double step = 1e-4 * (1.0 + std::fabs(end));
      for (int inside = 0; inside < 2; ++inside) {
        denselp moved = base;
        kind.set(moved, j, end + (inside ? -outward : outward) * step);
        bool optimal = false;
        const std::vector<int> b = basisof(moved, &optimal);
        if (inside) {
          EXPECT_TRUE(optimal && b == basis) << kind.low << " " << j << " side " << side;
        } else {
          EXPECT_FALSE(optimal && b == basis) << kind.low << " " << j << " side " << side;
        }
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << kind.low;
}

denselp minimisationlp() {
  denselp lp;
  lp.sense = 1;
  lp.obj = {2, 3, 4};
  lp.lb = {0, 0, 0};
  lp.ub = {ZLV_INFINITY, 5, ZLV_INFINITY};
  lp.rows = {{1, 1, 1}, {2, 1, 0}, {0, 1, 3}};
  lp.senses = {'>', '>', '<'};
  lp.rhs = {4, 3, 12};
  return lp;
}

TEST(LpSensitivity, RangesHoldUnderPerturbation) {
  const rangekind kinds[] = {
      {"SAObjLow", "SAObjUp", false, [](denselp &lp, int j, double v) { lp.obj[j] = v; }},
      {"SARHSLow", "SARHSUp", true, [](denselp &lp, int i, double v) { lp.rhs[i] = v; }},
      {"SAUBLow", "SAUBUp", false, [](denselp &lp, int j, double v) { lp.ub[j] = v; }},
      {"SALBLow", "SALBUp", false, [](denselp &lp, int j, double v) { lp.lb[j] = v; }},
  };
  for (const denselp &base : {samplelp(), minimisationlp()}) {
    for (const rangekind &kind : kinds) {
      SCOPED_TRACE(kind.low);
      checkranges(base, kind);
    }
  }
}

// The known ranges of the sample LP: the basic slack of row 0 gives [10 - 1.67, inf) for its
// right-hand side; the '>' row with a basic slack reports its range in the caller's sign.
TEST(LpSensitivity, BasicSlackRows) {
  solvedlp lp(samplelp());
  ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
  const std::vector<double> low = lp.dbls("SARHSLow", 4), up = lp.dbls("SARHSUp", 4);
  EXPECT_NEAR(low[0], 6 + 2 + 1.0 / 3, 1e-9);
  EXPECT_EQ(up[0], UNLIMITED);
  EXPECT_EQ(low[3], -UNLIMITED);
  EXPECT_NEAR(up[3], 4, 1e-9);  // x - y = 4 at the optimum
}

// min x + w with x + z >= 1 and w - z >= 1, all three free, from the basis {x, w} with z
// nonbasic free at 0: optimal (duals 1 and 1 leave z a reduced cost of 0), but any change of the
// cost of x or w gives z a reduced cost and moves it. The free z meets both basic rows, so both
// objective ranges shrink to the cost itself.
TEST(LpSensitivity, NonbasicFreeVariablePinsTheObjectiveRange) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  double obj[] = {1, 1, 0}, lb[] = {-ZLV_INFINITY, -ZLV_INFINITY, -ZLV_INFINITY};
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "free", 3, obj, lb, nullptr, nullptr, nullptr), 0);
  int r1[] = {0, 2}, r2[] = {1, 2};
  double v1[] = {1, 1}, v2[] = {1, -1};
  ASSERT_EQ(ZLVaddconstr(model, 2, r1, v1, '>', 1, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 2, r2, v2, '>', 1, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  int vbasis[] = {0, 0, -3}, cbasis[] = {-1, -1};
  ASSERT_EQ(ZLVsetintattrarray(model, "VBasis", 0, 3, vbasis), 0);
  ASSERT_EQ(ZLVsetintattrarray(model, "CBasis", 0, 2, cbasis), 0);
  ZLVenv *menv = ZLVgetenv(model);
  // The dual simplex leaves a free column nonbasic when no row offers it a bounded basic
  // variable to replace and its reduced cost is 0.
  ASSERT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0, z = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  ASSERT_EQ(ZLVgetintattrelement(model, "VBasis", 2, &z), 0);
  ASSERT_EQ(z, -3) << "z stays nonbasic free";
  double low[3], up[3];
  ASSERT_EQ(ZLVgetdblattrarray(model, "SAObjLow", 0, 3, low), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "SAObjUp", 0, 3, up), 0);
  for (int j = 0; j < 2; ++j) {
    EXPECT_NEAR(low[j], 1.0, 1e-12) << j;
    EXPECT_NEAR(up[j], 1.0, 1e-12) << j;
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

TEST(LpSensitivity, NotAvailableWithoutOptimalBasis) {
  denselp lp = samplelp();
  lp.rows.push_back({1, 0, 0});
  lp.senses.push_back('>');
  lp.rhs.push_back(7);  // x >= 7 contradicts x <= 6
  solvedlp s(lp);
  ASSERT_NE(s.status(), ZLV_OPTIMAL);
  double v[3];
  EXPECT_EQ(ZLVgetdblattrarray(s.model(), "SAObjUp", 0, 3, v), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

}  // namespace
}  // namespace zelvon::test
