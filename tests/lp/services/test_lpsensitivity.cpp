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
