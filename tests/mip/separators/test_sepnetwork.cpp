// Network cuts: the gates of the separator (switched columns, network size) on hand-made
// networks, and seeded fixed-charge networks where every cut made at the LP point is valid:
// for every setting of the binaries the largest value of its left-hand side over the flows (an
// LP with the binaries fixed) stays within its right-hand side. Whole solves with the cuts on
// agree with that enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "binfixed.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepnetwork.h"
#include "mip/separators/sepnetwork2.h"
#include "mip/separators/sepnetwork3.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// A fixed-charge network around a ring: node v gets flow from the outside on arc v (or, for
// the first `chords` nodes, from a random other node) and from node v - 1 on arc nodes + v;
// inflow - outflow = demand (0 to 3) at every node (some rows negated). Flows x_a in [0, u_a] are columns 0..arcs-1,
// then one binary y_a per switched arc with x_a <= u_a y_a (the first `plain` arcs have none),
// then `extra` continuous columns in no row.
struct netshape {
  int nodes;
  int chords;
  int plain;
  int extra;
};

miptest::mipdef fixedcharge(std::mt19937 &rng, const netshape &f) {
  std::uniform_int_distribution<int> cap(3, 6);
  std::uniform_int_distribution<int> dem(0, 3);
  std::uniform_int_distribution<int> other(1, f.nodes - 1);
  std::uniform_int_distribution<int> fixcost(2, 9);
  std::uniform_int_distribution<int> varcost(1, 4);
  miptest::mipdef s;
  const int outside = f.nodes;
  struct arc {
    int from, to;
  };
  std::vector<arc> list;
  for (int v = 0; v < f.nodes; ++v) list.push_back({v < f.chords ? (v + other(rng)) % f.nodes : outside, v});
  for (int v = 0; v < f.nodes; ++v) list.push_back({(v + f.nodes - 1) % f.nodes, v});
  const int arcs = static_cast<int>(list.size());
  for (int e = 0; e < arcs; ++e) {
    s.obj.push_back(varcost(rng) * 0.5);
    s.lb.push_back(0.0);
    s.ub.push_back(cap(rng));
    s.vtype.push_back('C');
  }
  for (int e = f.plain; e < arcs; ++e) {
    const int y = static_cast<int>(s.obj.size());
    s.obj.push_back(fixcost(rng));
    s.lb.push_back(0.0);
    s.ub.push_back(1.0);
    s.vtype.push_back('B');
    s.rows.push_back({{{e, 1.0}, {y, -s.ub[e]}}, '<', 0.0});
  }
  for (int k = 0; k < f.extra; ++k) {
    s.obj.push_back(1.0);
    s.lb.push_back(0.0);
    s.ub.push_back(1.0);
    s.vtype.push_back('C');
  }
  for (int v = 0; v < f.nodes; ++v) {
    miptest::row r{{}, '=', static_cast<double>(dem(rng))};
    for (int e = 0; e < arcs; ++e) {
      if (list[e].to == v) r.terms.push_back({e, 1.0});
      if (list[e].from == v) r.terms.push_back({e, -1.0});
    }
    // Every third row written the other way round: the separator orients it.
    if (v % 3 == 1) {
      for (auto &t : r.terms) t.second = -t.second;
      r.rhs = -r.rhs;
    }
    s.rows.push_back(r);
  }
  return s;
}

class Network : public miptest::BinFixed {
 protected:
  // The network cuts of the model at x; the search's network level after the call in *level.
  int32_t separate(const miptest::mipdef &s, const std::vector<double> &x, mipsearch **out,
                   int32_t *level) {
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(build(s), nullptr, &search, &wc), 0);
    *out = search;
    if (search == nullptr) return 0;
    EXPECT_EQ(search->networklevel, 1);
    int32_t count = 0;
    EXPECT_EQ(sepnetwork(search, x.data(), &count, &wc), 0);
    *level = search->networklevel;
    return count;
  }

  // The contraction cuts of the model at x, with the implications that bound each column most
  // tightly at x.
  int32_t separate2(const miptest::mipdef &s, const std::vector<double> &x, mipsearch **out) {
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(build(s), nullptr, &search, &wc), 0);
    *out = search;
    if (search == nullptr) return 0;
    const size_t n = s.obj.size();
    std::vector<int32_t> vblo(n, -1), vbup(n, -1);
    mipimplicbest(search, x.data(), vblo.data(), vbup.data(), &wc);
    int32_t count = 0;
    EXPECT_EQ(sepnetwork2(search, x.data(), vblo.data(), vbup.data(), &count, &wc), 0);
    return count;
  }

  // The switch cover cuts of the model at x under the settings.
  int32_t separate3(const miptest::mipdef &s, const std::vector<double> &x,
                    const std::vector<std::pair<const char *, int>> &pars, mipsearch **out) {
    ZLVmodel *m = build(s);
    for (const auto &[name, v] : pars) EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), name, v), 0) << name;
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    *out = search;
    if (search == nullptr) return 0;
    int32_t count = 0;
    EXPECT_EQ(sepnetwork3(search, x.data(), &count, &wc), 0);
    return count;
  }
};

// The separator's gates on ring networks at their LP point: with ten switched arcs of
// twenty columns the cuts are searched (and found on some of these seeds); nine switched arcs, or ten
// of more than a hundred columns, give nothing.
TEST_F(Network, GatesOnSwitchesAndNetworkSize) {
  struct tcase {
    netshape shape;
    bool cuts;
  } cases[] = {
      {{5, 0, 0, 0}, true},
      {{5, 0, 1, 0}, false},   // 9 switched arcs
      {{5, 0, 0, 81}, false},  // 10 switched of 101 columns
      {{5, 0, 0, 80}, true},   // 10 switched of 100 columns
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.shape.plain * 1000 + c.shape.extra);
    int found = 0;
    for (unsigned seed = 0; seed < 12; ++seed) {
      std::mt19937 rng(seed);
      const miptest::mipdef s = fixedcharge(rng, c.shape);
      const std::vector<double> x = lppoint(s);
      ASSERT_FALSE(x.empty());
      mipsearch *search = nullptr;
      int32_t level = -1;
      found += separate(s, x, &search, &level);
      EXPECT_EQ(level, 1);
      mipfree(env, &search);
    }
    EXPECT_EQ(found > 0, c.cuts) << found;
  }
  // Exactly 4 nodes with 12 switched columns (arcs in parallel) turn the family off; 5 do not.
  for (int nodes : {4, 5}) {
    SCOPED_TRACE(nodes);
    miptest::mipdef s;
    const int arcs = 12;
    for (int e = 0; e < arcs; ++e) {
      s.obj.push_back(1.0);
      s.lb.push_back(0.0);
      s.ub.push_back(4.0);
      s.vtype.push_back('C');
    }
    for (int e = 0; e < arcs; ++e) {
      s.obj.push_back(3.0);
      s.lb.push_back(0.0);
      s.ub.push_back(1.0);
      s.vtype.push_back('B');
      s.rows.push_back({{{e, 1.0}, {arcs + e, -4.0}}, '<', 0.0});
    }
    // Arc e runs from node e % nodes to node (e + 1) % nodes (a cycle of parallel arcs).
    for (int v = 0; v < nodes; ++v) {
      miptest::row r{{}, '=', 0.0};
      for (int e = 0; e < arcs; ++e) {
        if ((e + 1) % nodes == v) r.terms.push_back({e, 1.0});
        if (e % nodes == v) r.terms.push_back({e, -1.0});
      }
      s.rows.push_back(r);
    }
    std::vector<double> x(s.obj.size(), 0.5);
    mipsearch *search = nullptr;
    int32_t level = -1;
    separate(s, x, &search, &level);
    EXPECT_EQ(level, nodes == 4 ? 0 : 1);
    mipfree(env, &search);
  }
}

// Seeded fixed-charge networks at their LP point: every network cut filed is valid for every
// setting of the binaries.
TEST_F(Network, CutsAtTheLpPointAreValid) {
  std::mt19937 rng(2718);
  int cuts = 0;
  int withcuts = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = fixedcharge(rng, netshape{5, trial % 3, 0, 0});
    const std::vector<double> x = lppoint(s);
    if (x.empty()) continue;
    mipsearch *search = nullptr;
    int32_t level = -1;
    const int32_t count = separate(s, x, &search, &level);
    ASSERT_NE(search, nullptr);
    const cutpool *pool = search->pool;
    int here = 0;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *c = pool->stored.cuts[k];
      if (c->type != 14) continue;
      ++here;
      // Cut off at the point it was made for; a network cut holds at every point.
      EXPECT_GT(cutviolation(c, x.data()), 0.0);
      EXPECT_EQ(c->primal, 1);
      SCOPED_TRACE(k);
      expectvalid(s, c->nnz, c->ind, c->val, c->rhs, 1e-6);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(here, count);
    cuts += here;
    withcuts += here > 0 ? 1 : 0;
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(cuts, 10);
  EXPECT_GT(withcuts, 5);
}

// Whole solves with network cuts asked for reach the optimum found by enumerating the binaries.
TEST_F(Network, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(1414);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = fixedcharge(rng, netshape{5, trial % 3, 0, 0});
    const double best = enumoptimum(s);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "NetworkCuts", 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int st = miptest::intattr(m, "Status");
    if (best >= 1e99) {
      EXPECT_TRUE(st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) << st;
      continue;
    }
    ASSERT_EQ(st, ZLV_OPTIMAL);
    EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), best, 1e-6 * (1.0 + std::fabs(best)));
  }
}

// Switch cover cuts hold for every optimal point, not for every feasible one: a setting of the
// binaries that violates a cut and has flows must be dominated, that is some switch at 1 in it
// can drop to 0 for a strictly cheaper best flow.
TEST_F(Network, SwitchCoversKeepEveryUndominatedPoint) {
  std::mt19937 rng(6021);
  int cuts = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = fixedcharge(rng, netshape{5, trial % 3, 0, 0});
    const std::vector<double> x = lppoint(s);
    if (x.empty()) continue;
    mipsearch *search = nullptr;
    const int32_t count = separate3(s, x, {}, &search);
    ASSERT_NE(search, nullptr);
    const cutpool *pool = search->pool;
    const int nb = nbinaries(s);
    std::vector<int> bincol;  // column of the b-th binary
    for (size_t j = 0; j < s.obj.size(); ++j) {
      if (s.vtype[j] == 'B') bincol.push_back(static_cast<int>(j));
    }
    std::vector<double> cost;  // least cost of each setting, 1e100 without flows
    int here = 0;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *c = pool->stored.cuts[k];
      if (c->type != 14) continue;
      ++here;
      EXPECT_GT(cutviolation(c, x.data()), 0.0);
      // A switch cover rests on a dual argument: it is not filed as valid for every point.
      EXPECT_EQ(c->primal, 0);
      if (cost.empty()) {
        std::vector<int32_t> ind(s.obj.size());
        std::vector<double> val(s.obj.size());
        for (size_t j = 0; j < s.obj.size(); ++j) {
          ind[j] = static_cast<int32_t>(j);
          val[j] = -s.obj[j];
        }
        for (unsigned bits = 0; bits < (1u << nb); ++bits) {
          const double v = lpmax(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), bits);
          cost.push_back(v > -1e99 ? -v : 1e100);
        }
      }
      for (unsigned bits = 0; bits < (1u << nb); ++bits) {
        if (cost[bits] >= 1e99) continue;
        double act = 0.0;
        for (int32_t q = 0; q < c->nnz; ++q) {
          const auto at = std::find(bincol.begin(), bincol.end(), c->ind[q]);
          ASSERT_NE(at, bincol.end()) << "cut over a flow column";
          act += ((bits >> (at - bincol.begin())) & 1u) != 0 ? c->val[q] : 0.0;
        }
        if (act <= c->rhs + 1e-9) continue;
        bool dominated = false;
        for (int b = 0; b < nb && !dominated; ++b) {
          if (((bits >> b) & 1u) == 0) continue;
          dominated = cost[bits & ~(1u << b)] < cost[bits] - 1e-9;
        }
        ASSERT_TRUE(dominated) << "cut " << k << " cuts off binaries " << bits;
      }
    }
    EXPECT_EQ(here, count);
    cuts += here;
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 5);
}

// The gates: the cuts need dual reductions and every row of the model, and switches at 0.049
// are ignored.
TEST_F(Network, SwitchCoversNeedDualReductions) {
  struct tcase {
    const char *what;
    std::vector<std::pair<const char *, int>> pars;
    double switchvalue;  // < 0: the LP point's own
    bool cuts;
  } cases[] = {
      {"default", {}, -1.0, true},
      {"DualReductions 0", {{"DualReductions", 0}}, -1.0, false},
      {"lazy constraints", {{"LazyConstraints", 1}}, -1.0, false},
      {"best solutions pool", {{"PoolSearchMode", 2}}, -1.0, false},
      {"switches at 0.049", {}, 0.049, false},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(6021);
    int found = 0;
    for (int trial = 0; trial < 20; ++trial) {
      const miptest::mipdef s = fixedcharge(rng, netshape{5, trial % 3, 0, 0});
      std::vector<double> x = lppoint(s);
      if (x.empty()) continue;
      if (c.switchvalue >= 0) {
        for (size_t j = 0; j < x.size(); ++j) {
          if (s.vtype[j] == 'B') x[j] = c.switchvalue;
        }
      }
      mipsearch *search = nullptr;
      found += separate3(s, x, c.pars, &search);
      mipfree(env, &search);
    }
    EXPECT_EQ(found > 0, c.cuts) << found;
  }
}

// Two nodes fed from outside by switched arcs x0 (into A) and x1 (into B), with the arc x2 from A
// to B and a demand of 3 at B: contracting x2 merges A and B into one set whose inflow x0 + x1
// must carry the demand, and over the variable bounds x_a <= 4 y_a that is the cut-set
// inequality y0 + y1 >= 1 (4 y0 + 4 y1 >= 3 tightened) at the LP point's fractional switches.
TEST_F(Network, ContractionGivesTheCutSetInequality) {
  miptest::mipdef s;
  for (int e = 0; e < 3; ++e) {
    s.obj.push_back(1.0);
    s.lb.push_back(0.0);
    s.ub.push_back(4.0);
    s.vtype.push_back('C');
  }
  for (int e = 0; e < 3; ++e) {
    s.obj.push_back(5.0);
    s.lb.push_back(0.0);
    s.ub.push_back(1.0);
    s.vtype.push_back('B');
    s.rows.push_back({{{e, 1.0}, {3 + e, -4.0}}, '<', 0.0});
  }
  // Node A written the other way round, node B as a '>' row: the search orients both.
  s.rows.push_back({{{0, -1.0}, {2, 1.0}}, '=', 0.0});
  s.rows.push_back({{{1, 1.0}, {2, 1.0}}, '>', 3.0});
  const std::vector<double> x = lppoint(s);
  ASSERT_FALSE(x.empty());
  mipsearch *search = nullptr;
  EXPECT_EQ(separate2(s, x, &search), 1);
  ASSERT_NE(search, nullptr);
  const cutpool *pool = search->pool;
  ASSERT_EQ(pool->stored.count, 1);
  const mipcut *c = pool->stored.cuts[0];
  EXPECT_EQ(c->type, 14);
  // Stored normalised: -y0 - y1 <= -1 up to a positive factor.
  ASSERT_EQ(c->nnz, 2);
  for (int32_t q = 0; q < c->nnz; ++q) {
    EXPECT_TRUE(c->ind[q] == 3 || c->ind[q] == 4) << c->ind[q];
    EXPECT_NEAR(c->val[q], c->rhs, 1e-9);
  }
  EXPECT_LT(c->rhs, 0.0);
  expectvalid(s, c->nnz, c->ind, c->val, c->rhs, 1e-6);
  mipfree(env, &search);
}

// Seeded fixed-charge networks, some node rows relaxed to inequalities of either direction, at
// their LP point: every contraction cut is cut off there and holds for every setting of the
// binaries.
TEST_F(Network, ContractionCutsAtTheLpPointAreValid) {
  std::mt19937 rng(4242);
  int cuts = 0;
  int withcuts = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = fixedcharge(rng, netshape{5, trial % 3, trial % 4 == 3 ? 2 : 0, 0});
    // Node rows follow the switch rows; relax some of them to '<' or '>'.
    const size_t first = s.rows.size() - 5;
    for (size_t r = first; r < s.rows.size(); ++r) {
      const int pick = static_cast<int>((trial + r) % 5);
      if (pick == 1) s.rows[r].sense = '<';
      if (pick == 3) s.rows[r].sense = '>';
    }
    const std::vector<double> x = lppoint(s);
    if (x.empty()) continue;
    mipsearch *search = nullptr;
    const int32_t count = separate2(s, x, &search);
    ASSERT_NE(search, nullptr);
    const cutpool *pool = search->pool;
    int here = 0;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *c = pool->stored.cuts[k];
      if (c->type != 14) continue;
      ++here;
      EXPECT_GT(cutviolation(c, x.data()), 0.0);
      SCOPED_TRACE(k);
      expectvalid(s, c->nnz, c->ind, c->val, c->rhs, 1e-6);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(here, count);
    cuts += here;
    withcuts += here > 0 ? 1 : 0;
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(cuts, 10);
  EXPECT_GT(withcuts, 5);
}

}  // namespace
