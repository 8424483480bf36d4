// Smart disaggregation on hand-worked fixtures: five big-M rows on one column with a clique of
// their indicators, the threshold K, columns that are no binaries, a row whose own indicator
// is the column taken out, a two-binary row as the clique source; then the seeded soundness
// table.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "presolve/vub/prevub.h"
#include "vubfixture.h"
#include "vubsound.h"

namespace zelvon::test {
namespace {

int disagg(prewmodel *w, ZLVenv *env) { return presmartdisagg(env, w, nullptr); }

// x (column 0) and z_1..z_k in [0, 10], y_1..y_k of the type given; rows x + z_i - 20 y_i <= 0
// and -y_1 - ... - y_k <= -(k - 1).
premodeldef bigmmodel(int k, char ytype) {
  const int n = 1 + 2 * k;
  premodeldef d;
  d.obj.assign(n, 0.0);
  d.obj[0] = -1;
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 10.0);
  d.types.assign(n, 'C');
  for (int i = 0; i < k; ++i) {
    d.ub[1 + k + i] = 1.0;
    d.types[1 + k + i] = ytype;
    std::vector<double> r(n, 0.0);
    r[0] = 1;
    r[1 + i] = 1;
    r[1 + k + i] = -20;
    d.rows.push_back(r);
    d.senses.push_back('<');
    d.rhs.push_back(0);
  }
  std::vector<double> r(n, 0.0);
  for (int i = 0; i < k; ++i) r[1 + k + i] = -1;
  d.rows.push_back(r);
  d.senses.push_back('<');
  d.rhs.push_back(-(k - 1));
  return d;
}

TEST(SmartDisagg, FiveBigMRowsAreDisaggregated) {
  changedwork c(bigmmodel(5, 'B'));
  prewmodel *w = c.w();
  const int32_t m = w->nrows;
  ASSERT_EQ(disagg(w, c.env()), 0);
  EXPECT_EQ(wcheck(w), "");
  ASSERT_EQ(w->nrows, m + 1);
  const std::map<int32_t, double> want = {{0, 1.0},   {6, -10.0}, {7, -10.0},
                                          {8, -10.0}, {9, -10.0}, {10, -10.0}};
  EXPECT_EQ(rowentries(w, m), want);
  EXPECT_EQ(w->rhs[m], -40.0);
  EXPECT_EQ(w->sense[m], '<');
  for (int32_t i = 0; i < 5; ++i) {
    const std::map<int32_t, double> left = {{1 + i, 1.0}, {6 + i, -20.0}};
    EXPECT_EQ(rowentries(w, i), left) << "row " << i;
    EXPECT_EQ(w->rhs[i], 0.0);
  }
  expectactivities(w, c.env());
}

TEST(SmartDisagg, ThresholdIsTheParameter) {
  struct gate {
    int k;      // rows sharing x
    int param;  // ZELV_PAR_PRESMARTDISAGG
    bool fires;
  };
  for (const gate &g : {gate{4, 5, false}, gate{5, 0, false}, gate{5, 1, false}, gate{4, 4, true},
                        gate{2, 2, true}, gate{5, 6, false}}) {
    SCOPED_TRACE("rows " + std::to_string(g.k) + " parameter " + std::to_string(g.param));
    changedwork c(bigmmodel(g.k, 'B'));
    c.env()->par[P_ZELV_PAR_PRESMARTDISAGG].i = g.param;
    const int32_t m = c.w()->nrows;
    ASSERT_EQ(disagg(c.w(), c.env()), 0);
    EXPECT_EQ(c.w()->nrows, g.fires ? m + 1 : m);
    EXPECT_EQ(rowentries(c.w(), 0).count(0), g.fires ? 0u : 1u);
  }
}

TEST(SmartDisagg, OnlyTrueBinariesIndicate) {
  for (char t : {'I', 'C'}) {
    SCOPED_TRACE(std::string("type ") + t);
    changedwork c(bigmmodel(5, t));
    const int32_t m = c.w()->nrows;
    ASSERT_EQ(disagg(c.w(), c.env()), 0);
    EXPECT_EQ(c.w()->nrows, m);
  }
}

// x binary (0), z, z1, z2 in [0, 10] (1-3), y1, y2 binary (4, 5): z + 10 x <= 10 has the
// indicator x = 1; x + z_i - 11 y_i <= 0 have y_i = 0; x - y1 - y2 <= -1 is the clique of
// x = 1, y1 = 0, y2 = 0.
premodeldef ownindicator() {
  return defmodel(
      {-1, -1, -1, -1, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 10, 10, 10, 1, 1},
      {{10, 1, 0, 0, 0, 0}, {1, 0, 1, 0, -11, 0}, {1, 0, 0, 1, 0, -11}, {1, 0, 0, 0, -1, -1}},
      {'<', '<', '<', '<'}, {10, 0, 0, -1}, {'B', 'I', 'I', 'I', 'B', 'B'});
}

TEST(SmartDisagg, OwnIndicatorKeepsItsEntry) {
  const premodeldef d = ownindicator();
  changedwork c(d, workform::lists, true, {{"ZELV_PAR_PRESMARTDISAGG", 2}});
  prewmodel *w = c.w();
  ASSERT_EQ(w->env->par[P_ZELV_PAR_PRESMARTDISAGG].i, 2);
  const int32_t m = w->nrows;
  ASSERT_EQ(disagg(w, c.env()), 0);
  ASSERT_EQ(w->nrows, m + 1);
  const std::map<int32_t, double> want = {{0, 1.0}, {4, -1.0}, {5, -1.0}};
  EXPECT_EQ(rowentries(w, m), want);
  EXPECT_EQ(w->rhs[m], -1.0);
  EXPECT_EQ(rowentries(w, 0).count(0), 1u);
  EXPECT_EQ(rowentries(w, 1).count(0), 0u);
  EXPECT_EQ(rowentries(w, 2).count(0), 0u);
  EXPECT_TRUE(vubsoundcheck(d, disagg, {{"ZELV_PAR_PRESMARTDISAGG", 2}}).checked);
}

TEST(SmartDisagg, TwoBinaryRowIsNoIndicatorButASource) {
  // x, z1, z2 in [0, 10]; x + z_i - 20 y_i <= 0; -20 y1 - 20 y2 <= -20 has two binaries that
  // each take its whole slack.
  const premodeldef d = defmodel({-1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {10, 10, 10, 1, 1},
                                 {{1, 1, 0, -20, 0}, {1, 0, 1, 0, -20}, {0, 0, 0, -20, -20}},
                                 {'<', '<', '<'}, {0, 0, -20}, {'I', 'I', 'I', 'B', 'B'});
  changedwork c(d, workform::lists, true, {{"ZELV_PAR_PRESMARTDISAGG", 2}});
  prewmodel *w = c.w();
  const int32_t m = w->nrows;
  ASSERT_EQ(disagg(w, c.env()), 0);
  ASSERT_EQ(w->nrows, m + 1);
  const std::map<int32_t, double> want = {{0, 1.0}, {3, -10.0}, {4, -10.0}};
  EXPECT_EQ(rowentries(w, m), want);
  EXPECT_EQ(w->rhs[m], -10.0);
  const std::map<int32_t, double> source = {{3, -20.0}, {4, -20.0}};
  EXPECT_EQ(rowentries(w, 2), source);
  EXPECT_TRUE(vubsoundcheck(d, disagg, {{"ZELV_PAR_PRESMARTDISAGG", 2}}).checked);
}

TEST(SmartDisagg, SeededModelsKeepEveryPointAndTheOptimum) {
  int changed = 0;
  int rewrote = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const vubsoundout r = vubsoundcheck(vubmodel(seed), disagg, {{"ZELV_PAR_PRESMARTDISAGG", 2}});
    changed += r.changed ? 1 : 0;
    rewrote += r.rewrote ? 1 : 0;
  }
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("wide seed " + std::to_string(seed));
    vubsoundcheck(vubwidemodel(seed), disagg, {{"ZELV_PAR_PRESMARTDISAGG", 2}});
  }
  // The seeds give the structure the reduction acts on.
  EXPECT_GT(changed, 20);
  EXPECT_GT(rewrote, 25);
}

}  // namespace
}  // namespace zelvon::test
