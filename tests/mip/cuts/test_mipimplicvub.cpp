// Variable-bound maps from the implication list (the binary whose value 0 forces a column to
// zero, chosen by weight, by list order, at a node's LP point, or on both sides) and the walks
// over a column's chain that find the literals forcing it to its opposite bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "enumerate.h"
#include "searchenv.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class VubMaps : public miptest::SearchEnv {
 protected:
  // A search on the model as it stands (no presolve), freed at tear-down.
  mipsearch *setup(const miptest::mipdef &d) { return setupsearch(d, "Presolve", 0); }
  // Binaries z0, z1 and y2 in [ylb, yub], no rows; z0 = 0 and then z1 = 0 force y2 <= 0.
  mipsearch *twoswitches(double ylb, double yub) {
    miptest::mipdef d;
    d.addcol(1, 0, 1, 'B');
    d.addcol(1, 0, 1, 'B');
    d.addcol(-1, ylb, yub, 'C');
    mipsearch *s = setup(d);
    EXPECT_EQ(mipaddimplic(s, 0, 0, 2, '<', 0.0), 0);
    EXPECT_EQ(mipaddimplic(s, 1, 0, 2, '<', 0.0), 0);
    EXPECT_EQ(s->impl->count, 2);
    return s;
  }
};

// The binary of the last zero-forcing implication of y in list order.
int32_t lastforcing(const mipsearch *s, int32_t y) {
  int32_t z = -1;
  for (int32_t k = 0; k < s->impl->count; ++k) {
    const mipimplic &e = s->impl->list[k];
    if (e.col == y && e.value == 0 && e.sense == '<' && e.bound < 1e-10) z = e.binary;
  }
  return z;
}

TEST_F(VubMaps, LighterByWeightLaterByListOrder) {
  mipsearch *s = twoswitches(0, 5);
  const int32_t last = lastforcing(s, 2);
  ASSERT_GE(last, 0);
  // The weights make the other binary the lighter one.
  std::vector<double> weight = {0.5, 0.5, 0.0};
  weight[last] = 0.9;
  std::vector<int32_t> light(3, -1);
  std::vector<int32_t> all(3, -1);
  int32_t count = -1;
  mipimplicvubs(s, weight.data(), light.data(), 3, &count, &wc);
  mipimplicvubsall(s, all.data(), 3, &wc);
  EXPECT_EQ(light[2], 1 - last);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(all[2], last);
  EXPECT_EQ(all[0], -1);
  EXPECT_EQ(all[1], -1);
  struct filtercase {
    const char *what;
    double ylb, yub;
    int32_t len;
    bool mapped;
  };
  const std::vector<filtercase> cases = {
      {"upper bound 1e9", 0, 1e9, 3, true},
      {"upper bound above 1e9", 0, 2e9, 3, false},
      {"lower bound below 0", -1, 5, 3, false},
      {"past the map", 0, 5, 2, false},
  };
  for (const filtercase &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *t = twoswitches(c.ylb, c.yub);
    std::vector<int32_t> map(3, -1);
    mipimplicvubsall(t, map.data(), c.len, &wc);
    EXPECT_EQ(map[2] >= 0, c.mapped);
  }
}

TEST_F(VubMaps, AtTheNodesPoint) {
  struct anycase {
    const char *what;
    double x0, x1, xy;
    double yub;
    bool exclude0;
    int32_t preset;
    int32_t want;
  };
  const std::vector<anycase> cases = {
      {"both binaries at 0: the first in list order", 0, 0, 0, 5, false, -1, -2},
      {"only z1 at 0", 0.5, 0, 0, 5, false, -1, 1},
      {"only z0 at 0", 0, 0.5, 0, 5, false, -1, 0},
      {"z0 excluded", 0, 0, 0, 5, true, -1, 1},
      {"y above 0 at the point", 0, 0, 1e-9, 5, false, -1, -1},
      {"z0 just above 1e-10", 2e-10, 0.5, 0, 5, false, -1, -1},
      {"y's upper bound above 1e7", 0, 0, 0, 2e7, false, -1, -1},
      {"assigned already", 0, 0, 0, 5, false, 4, 4},
  };
  for (const anycase &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = twoswitches(0, c.yub);
    std::vector<double> x = {c.x0, c.x1, c.xy};
    nodelpinfo lp{};
    lp.x = x.data();
    mipnodedata data{};
    data.search = s;
    data.lp = &lp;
    mipnode node{};
    node.data = &data;
    std::vector<int32_t> exclude = {c.exclude0 ? 0 : -1, -1, -1};
    std::vector<int32_t> map = {-1, -1, c.preset};
    int32_t count = -1;
    mipimplicvubsany(&node, exclude.data(), map.data(), 3, &count, &wc);
    // -2: the binary of the first zero-forcing implication of y in list order.
    int32_t want = c.want;
    if (want == -2) {
      for (int32_t k = s->impl->count - 1; k >= 0; --k) {
        const mipimplic &e = s->impl->list[k];
        if (e.col == 2 && e.value == 0 && e.sense == '<' && e.bound < 1e-10) want = e.binary;
      }
    }
    EXPECT_EQ(map[2], want);
    EXPECT_EQ(count, want >= 0 && c.preset < 0 ? 1 : 0);
    // Without an LP point nothing is assigned.
    lp.x = nullptr;
    std::vector<int32_t> none(3, -1);
    mipimplicvubsany(&node, nullptr, none.data(), 3, &count, &wc);
    EXPECT_EQ(none, std::vector<int32_t>(3, -1));
    EXPECT_EQ(count, 0);
  }
}

// z0, z1 binaries; y2 in [0, 5], y3 and y4 in [-3, 5], no rows: implications added by hand.
TEST_F(VubMaps, SwitchesToExactlyZero) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 5, 'C');
  d.addcol(1, -3, 5, 'C');
  d.addcol(1, -3, 5, 'C');
  d.addcol(1, -3, 5, 'C');
  mipsearch *s = setup(d);
  struct add {
    int32_t z, v, y;
    char sense;
  };
  const std::vector<add> adds = {
      {1, 0, 2, '<'},  // y2 has lower bound 0: one side is enough (z1 is later than z0)
      {0, 0, 2, '<'}, {0, 0, 3, '<'},  // y3: both sides
      {0, 0, 3, '>'}, {0, 0, 4, '<'},  // y4: one side only
      {1, 1, 5, '<'},                  // y5: value 1 does not switch
      {1, 1, 5, '>'},
  };
  for (const add &a : adds) ASSERT_EQ(mipaddimplic(s, a.z, a.v, a.y, a.sense, 0.0), 0);
  ASSERT_EQ(s->impl->count, static_cast<int32_t>(adds.size()));
  for (int cleaned = 0; cleaned < 2; ++cleaned) {
    SCOPED_TRACE(cleaned);
    std::vector<int32_t> map(6, -1);
    ASSERT_EQ(mipimplicswitchmap(s, map.data(), 6), 0);
    EXPECT_EQ(map, (std::vector<int32_t>{-1, -1, 0, 0, -1, -1}));
    // An assigned entry stays; the map's length bounds the columns.
    std::vector<int32_t> preset = {-1, -1, 9, -1};
    ASSERT_EQ(mipimplicswitchmap(s, preset.data(), 4), 0);
    EXPECT_EQ(preset, (std::vector<int32_t>{-1, -1, 9, 0}));
    ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
  }
}

// z0, z1 binaries, y2 in [0, 5]: z0 = 1 and z1 = 0 force y2 to 5, z0 = 0 only to 3, z1 = 1
// forces it to 0.
TEST_F(VubMaps, LiteralsThatForceTheOppositeBound) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 5, 'C');
  mipsearch *s = setup(d);
  ASSERT_EQ(mipaddimplic(s, 0, 1, 2, '>', 5.0), 0);
  ASSERT_EQ(mipaddimplic(s, 1, 0, 2, '>', 5.0), 0);
  ASSERT_EQ(mipaddimplic(s, 0, 0, 2, '>', 3.0), 0);
  ASSERT_EQ(mipaddimplic(s, 1, 1, 2, '<', 0.0), 0);
  ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
  struct litcase {
    const char *what;
    int side;
    int32_t limit;
    std::vector<std::pair<int32_t, int32_t>> want;  // (binary, value) of the entries
  };
  const std::vector<litcase> cases = {
      {"to the upper bound", 1, 2, {{0, 1}, {1, 0}}},
      {"to the upper bound, binaries below 1", 1, 1, {{0, 1}}},
      {"to the lower bound", -1, 2, {{1, 1}}},
      {"to the lower bound, binaries below 1", -1, 1, {}},
  };
  for (const litcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> list(8, -1);
    int32_t count = -1;
    mipimplicfixlits(s, list.data(), 2, c.side, c.limit, &count);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t k = 0; k < count; ++k) {
      got.emplace_back(s->impl->list[list[k]].binary, s->impl->list[list[k]].value);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
  // The row y2 + z0 + z1 with the literals that force y2 to 5 false: z0 = 0, z1 = 1, least
  // activity 1; a literal that holds already in the copies answers 1e100.
  const std::vector<int32_t> ind = {2, 0, 1};
  const std::vector<double> val = {1, 1, 1};
  struct probecase {
    const char *what;
    std::vector<double> lb, ub;
    double value;
    int32_t count;
  };
  const std::vector<probecase> probes = {
      {"both free", {0, 0, 0}, {1, 1, 5}, 1.0, 2},
      {"z1 = 0 holds", {0, 0, 0}, {1, 0, 5}, 1e100, -1},
      {"z0 = 1 holds", {1, 0, 0}, {1, 1, 5}, 1e100, -1},
      {"z1 at 1 in the copies", {0, 1, 0}, {1, 1, 5}, 1.0, 1},
      {"z0 fixed to 0 in the copies", {0, 0, 0}, {0, 1, 5}, 1.0, 1},
  };
  for (const probecase &p : probes) {
    SCOPED_TRACE(p.what);
    std::vector<double> lb = p.lb;
    std::vector<double> ub = p.ub;
    double value = 0.0;
    int32_t count = -5;
    mipimplicprobe(s, lb.data(), ub.data(), 3, ind.data(), val.data(), 2, 1, 2, &value, &count,
                   &wc);
    EXPECT_EQ(value, p.value);
    EXPECT_EQ(count, p.count);
    EXPECT_EQ(lb, p.lb);
    EXPECT_EQ(ub, p.ub);
  }
}

// The tightest bound at a point, with the slack binaries competing or not.
TEST_F(VubMaps, TightestBoundsAtAPoint) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 10, 'C');
  d.addcol(1, 0, 1e30, 'C');
  mipsearch *s = setup(d);
  // z0 = 1 gives y2 <= 4, z1 = 0 gives y2 <= 2, z0 = 0 gives y2 >= 3; y3 has no finite upper
  // bound to read a variable bound from.
  ASSERT_EQ(mipaddimplic(s, 0, 1, 2, '<', 4.0), 0);
  ASSERT_EQ(mipaddimplic(s, 1, 0, 2, '<', 2.0), 0);
  ASSERT_EQ(mipaddimplic(s, 0, 0, 2, '>', 3.0), 0);
  ASSERT_EQ(mipaddimplic(s, 0, 1, 3, '<', 4.0), 0);
  auto index = [&](int32_t z, int32_t v, char sense) {
    for (int32_t k = 0; k < s->impl->count; ++k) {
      const mipimplic &e = s->impl->list[k];
      if (e.binary == z && e.value == v && e.col == 2 && e.sense == sense) return k;
    }
    return -1;
  };
  struct vbcase {
    const char *what;
    double x0, x1;
    int32_t upz, upv;  // binary and value of the chosen upper implication, -1 none
    bool lower;        // z0 = 0's lower bound chosen
  };
  // Upper values at the point: z0 = 1: 6 (1 - x0) + 4; z1 = 0: 8 x1 + 2. Lower: z0 = 0: 3 (1 - x0).
  const std::vector<vbcase> cases = {
      {"z0 at 1", 1, 1, 0, 1, false},
      {"z1 at 0", 0.5, 0, 1, 0, true},
      {"both far", 0, 1, -1, -1, true},
  };
  for (const vbcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> x = {c.x0, c.x1, 0, 0};
    std::vector<int32_t> lo(4, -7), up(4, -7);
    mipimplicvbds(s, x.data(), lo.data(), up.data(), 1, &wc);
    EXPECT_EQ(up[2], c.upz >= 0 ? index(c.upz, c.upv, '<') : -1);
    EXPECT_EQ(lo[2], c.lower ? index(0, 0, '>') : -1);
    EXPECT_EQ(up[3], -1);
    EXPECT_EQ(lo[0], -1);
    // The bound read back is the implication's value at the literal and y's bound otherwise.
    if (up[2] >= 0) {
      int32_t bin = -1;
      double coef = 0.0;
      double constant = 0.0;
      mipimplicget(s, up[2], &bin, &coef, &constant);
      EXPECT_EQ(bin, c.upz);
      const double at = coef * x[bin] + constant;
      EXPECT_DOUBLE_EQ(at, c.upz == 0 ? 6 * (1 - c.x0) + 4 : 8 * c.x1 + 2);
    }
  }
}

// A model whose columns are all binary has no column that a binary forces to zero.
TEST_F(VubMaps, AllBinaryModelHasAnEmptyMap) {
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
  d.rows.push_back({{{2, 2.0}, {3, -1.0}, {0, 1.0}}, '<', 1.0});
  mipsearch *s = setup(d);
  std::vector<int32_t> map(4, 7);
  std::vector<double> weights(4, 7.0);
  const std::vector<double> x = {0.5, 0.5, 0.5, 0.5};
  int found = -1;
  ASSERT_EQ(mipimplicvubmap(s, x.data(), map.data(), weights.data(), &found, &wc), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(map, std::vector<int32_t>(4, -1));
}

}  // namespace
