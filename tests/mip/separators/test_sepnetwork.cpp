// Network cuts: the gates of the separator (switched columns, network size) on hand-made
// networks, and seeded fixed-charge networks where every cut made at the LP point is valid:
// for every setting of the binaries the largest value of its left-hand side over the flows (an
// LP with the binaries fixed) stays within its right-hand side. Whole solves with the cuts on
// agree with that enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "binfixed.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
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
// inflow - outflow = demand (0 to 3) at every node (some rows negated). Flows x_a in [0, u_a] are
// columns 0..arcs-1, then one binary y_a per switched arc with x_a <= u_a y_a (the first `plain`
// arcs have none), then `extra` continuous columns in no row.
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
  for (int v = 0; v < f.nodes; ++v)
    list.push_back({v < f.chords ? (v + other(rng)) % f.nodes : outside, v});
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

  // The network cuts of the model at x with the search's bounds changed by edit (its lower and
  // upper bound arrays) before the call.
  int32_t separateat(const miptest::mipdef &s, const std::vector<double> &x,
                     const std::function<void(double *, double *)> &edit, mipsearch **out) {
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(build(s), nullptr, &search, &wc), 0);
    *out = search;
    if (search == nullptr) return 0;
    edit(const_cast<double *>(mipcurlb(search)), const_cast<double *>(mipcurub(search)));
    int32_t count = 0;
    EXPECT_EQ(sepnetwork(search, x.data(), &count, &wc), 0);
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

  // As separate2, with the search's bounds changed by edit before the call.
  int32_t separate2at(const miptest::mipdef &s, const std::vector<double> &x,
                      const std::function<void(double *, double *)> &edit, mipsearch **out) {
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(build(s), nullptr, &search, &wc), 0);
    *out = search;
    if (search == nullptr) return 0;
    edit(const_cast<double *>(mipcurlb(search)), const_cast<double *>(mipcurub(search)));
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
// twenty columns the cuts are searched (and found on some of these seeds); nine switched arcs, or
// ten of more than a hundred columns, give nothing.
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
miptest::mipdef twonodes() {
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
  return s;
}

TEST_F(Network, ContractionGivesTheCutSetInequality) {
  const miptest::mipdef s = twonodes();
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

namespace {

// A hand-made network: flow columns in [0, ub] of cost 1, a switched one with its own binary y
// of cost 3 and the variable upper bound x <= ub y; node rows are equalities of right-hand side
// 0 over the flows.
struct handnet {
  miptest::mipdef s;
  int flow(bool switched, double ub = 4.0) {
    const int x = static_cast<int>(s.obj.size());
    s.addcol(1.0, 0.0, ub, 'C');
    if (switched) {
      const int y = static_cast<int>(s.obj.size());
      s.addcol(3.0, 0.0, 1.0, 'B');
      s.rows.push_back({{{x, 1.0}, {y, -ub}}, '<', 0.0});
    }
    return x;
  }
  void node(const std::vector<std::pair<int, double>> &terms) {
    s.rows.push_back({terms, '=', 0.0});
  }
};

// Four nodes on a cycle, three parallel switched arcs on each edge (arc e from node e % 4 to
// node (e + 1) % 4, so every node row is accepted with orientation +1), and two switched stubs:
// s0 with +1 in node 0 only, s1 with -1 in node 1 only. arc0 lies in nodes 0 and 1.
struct cyclebase {
  handnet h;
  int arc0 = -1, s0 = -1, s1 = -1;
  explicit cyclebase(double ub = 4.0) {
    std::vector<int> arcs;
    for (int e = 0; e < 12; ++e) arcs.push_back(h.flow(true, ub));
    s0 = h.flow(true, ub);
    s1 = h.flow(true, ub);
    arc0 = arcs[0];
    for (int v = 0; v < 4; ++v) {
      std::vector<std::pair<int, double>> terms;
      for (int e = 0; e < 12; ++e) {
        if ((e + 1) % 4 == v) terms.push_back({arcs[e], 1.0});
        if (e % 4 == v) terms.push_back({arcs[e], -1.0});
      }
      if (v == 0) terms.push_back({s0, 1.0});
      if (v == 1) terms.push_back({s1, -1.0});
      h.node(terms);
    }
  }
};

}  // namespace

// Which equality rows become nodes, read from the network level: the four nodes of the base
// cycle alone switch the family off, a fifth accepted row keeps it on. The row under test comes
// after the base rows.
TEST_F(Network, NodeRowsAreCandidatesAndOriented) {
  // Terms of the row under test: 'n'/'m' a new switched flow with +1/-1, 'u'/'v' a new flow
  // without a switch with +1/-1, 'a' arc0 (+1), 'p' s0 (+1), 'q' s1 (+1).
  struct tcase {
    const char *what;
    const char *terms;
    int level;
  } cases[] = {
      {"4 switched of 7 entries: a candidate", "nnmmuvu", 1},
      {"3 switched of 7 entries: no candidate", "nnmuvuv", 0},
      {"a column in two accepted rows first", "annm", 0},
      {"a column in two accepted rows last", "nnma", 0},
      {"a column of one row with the same sign: flipped", "pnnm", 1},
      {"flipped by one column, kept by another", "pqnm", 0},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    cyclebase b;
    std::vector<std::pair<int, double>> terms;
    for (const char *t = c.terms; *t != 0; ++t) {
      switch (*t) {
        case 'n':
          terms.push_back({b.h.flow(true), 1.0});
          break;
        case 'm':
          terms.push_back({b.h.flow(true), -1.0});
          break;
        case 'u':
          terms.push_back({b.h.flow(false), 1.0});
          break;
        case 'v':
          terms.push_back({b.h.flow(false), -1.0});
          break;
        case 'a':
          terms.push_back({b.arc0, 1.0});
          break;
        case 'p':
          terms.push_back({b.s0, 1.0});
          break;
        case 'q':
          terms.push_back({b.s1, 1.0});
          break;
      }
    }
    b.h.node(terms);
    std::vector<double> x(b.h.s.obj.size(), 0.5);
    mipsearch *search = nullptr;
    int32_t level = -1;
    separate(b.h.s, x, &search, &level);
    EXPECT_EQ(level, c.level);
    mipfree(env, &search);
  }
}

// A flow bounded by more than 1e9 has no switch: the base cycle with such flows has no switched
// columns at all, and the call ends before it counts nodes (the level stays).
TEST_F(Network, SwitchesNeedFlowsBoundedBy1e9) {
  for (const double ub : {4.0, 2e9}) {
    SCOPED_TRACE(ub);
    cyclebase b(ub);
    std::vector<double> x(b.h.s.obj.size(), 0.5);
    mipsearch *search = nullptr;
    int32_t level = -1;
    separate(b.h.s, x, &search, &level);
    EXPECT_EQ(level, ub > 1e9 ? 1 : 0);
    mipfree(env, &search);
  }
}

// Seeded ring networks (ten switched arcs, one column in no row) at their LP point, changed so
// that the call must end without a cut: bounds that cross by more than 1e-10, or no tight arc
// (every variable upper bound slack by 2e-4, or every switch within 0.001 of 1). Bounds that
// cross by less leave the cuts as they are.
TEST_F(Network, CallsThatEndWithoutCuts) {
  struct tcase {
    const char *what;
    double cross;     // the lone column's lower bound minus its upper bound (0: unchanged)
    double slack;     // each switched flow set to u y - slack (0: unchanged)
    double switches;  // every switch at this value (0: unchanged)
    bool cuts;
  } cases[] = {
      {"the LP point", 0.0, 0.0, 0.0, true},
      {"bounds crossing by 5e-11", 5e-11, 0.0, 0.0, true},
      {"bounds crossing by 2e-10", 2e-10, 0.0, 0.0, false},
      {"variable upper bounds slack by 2e-4", 0.0, 2e-4, 0.0, false},
      {"switches at 0.9995", 0.0, 0.0, 0.9995, false},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    int found = 0;
    for (unsigned seed = 0; seed < 12; ++seed) {
      std::mt19937 rng(seed);
      const miptest::mipdef s = fixedcharge(rng, netshape{5, static_cast<int>(seed % 3), 0, 1});
      std::vector<double> x = lppoint(s);
      ASSERT_FALSE(x.empty());
      const int arcs = 10;
      const int lone = 2 * arcs;
      for (int e = 0; e < arcs; ++e) {
        if (c.switches > 0.0) x[arcs + e] = c.switches;
        if (c.slack > 0.0) x[e] = std::max(0.0, s.ub[e] * x[arcs + e] - c.slack);
      }
      mipsearch *search = nullptr;
      found += separateat(
          s, x,
          [&](double *lb, double *ub) {
            if (c.cross > 0.0) lb[lone] = ub[lone] + c.cross;
          },
          &search);
      mipfree(env, &search);
    }
    EXPECT_EQ(found > 0, c.cuts) << found;
  }
}

// A flow fixed by the search's bounds leaves the aggregated rows: its share moves to the
// right-hand side, no cut holds it, and every cut is valid with the flow at that value.
TEST_F(Network, FixedFlowsMoveToTheRightHandSide) {
  int cuts = 0;
  for (unsigned seed = 0; seed < 16; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Six nodes: twelve switched arcs, so that eleven stay switched once one is fixed.
    miptest::mipdef s = fixedcharge(rng, netshape{6, static_cast<int>(seed % 3), 0, 0});
    const std::vector<double> x = lppoint(s);
    if (x.empty()) continue;
    // The first flow that carries something at the point is fixed there.
    int fixed = -1;
    for (int e = 0; e < 12 && fixed < 0; ++e) {
      if (x[e] > 0.5) fixed = e;
    }
    if (fixed < 0) continue;
    mipsearch *search = nullptr;
    separateat(
        s, x, [&](double *lb, double *ub) { lb[fixed] = ub[fixed] = x[fixed]; }, &search);
    ASSERT_NE(search, nullptr);
    s.lb[fixed] = s.ub[fixed] = x[fixed];
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *c = pool->stored.cuts[k];
      if (c->type != 14) continue;
      ++cuts;
      EXPECT_EQ(std::count(c->ind, c->ind + c->nnz, fixed), 0);
      expectvalid(s, c->nnz, c->ind, c->val, c->rhs, 1e-6);
      if (HasFatalFailure()) return;
    }
    mipfree(env, &search);
  }
  EXPECT_GT(cuts, 5);
}

// Switch covers of one row over binaries b1 and b2 (profit 2 each) and flows x_k in [0, 4]
// (profit 1 each) switched by y_k (cost 3) through x_k <= 4 y_k, at hand-set points: the cover
// takes the binaries nearest their raising bound until the row's slack is used up exactly, and
// each switched flow of the row then gives the cut cover + y_k <= |C+| when x_y exceeds the
// cover's distance s by more than 0.05. Each cut keeps the enumerated optimum.
TEST_F(Network, SwitchCoversOfHandMadeRows) {
  // Columns: b1 0, b2 1, then x_k at 2 + 2k and y_k at 3 + 2k (k = 0, 1).
  struct expcut {
    std::vector<std::pair<int, double>> terms;  // by column, up to a positive factor
    double rhs;
  };
  const expcut b1b2y0{{{0, 1}, {1, 1}, {3, 1}}, 2};
  struct tcase {
    const char *what;
    std::vector<std::pair<int, double>> row;
    char sense;
    double rhs;
    std::vector<double> at;  // b1, b2, y0, y1
    bool quadratic;
    std::vector<expcut> cuts;  // in the order they are filed
  } cases[] = {
      {"the slack used up exactly",
       {{0, 1}, {1, 1}, {2, 1}},
       '<',
       2,
       {0.75, 0.75, 0.56, 0.0},
       false,
       {b1b2y0}},
      {"x_y = s + 0.05 exactly",
       {{0, 1}, {1, 1}, {2, 1}},
       '<',
       2,
       {0.75, 0.75, 0.55, 0.0},
       false,
       {}},
      {"a quadratic objective",
       {{0, 1}, {1, 1}, {2, 1}},
       '<',
       2,
       {0.75, 0.75, 0.56, 0.0},
       true,
       {}},
      {"a cover that overshoots",
       {{0, 2}, {1, 2}, {2, 1}},
       '<',
       3,
       {0.75, 0.75, 0.9, 0.0},
       false,
       {}},
      {"two switched flows, one cut each",
       {{0, 1}, {1, 1}, {2, 1}, {4, 1}},
       '<',
       2,
       {0.75, 0.75, 0.9, 0.9},
       false,
       {b1b2y0, {{{0, 1}, {1, 1}, {5, 1}}, 2}}},
      {"a cover holding the switch: the next flow is tried",
       {{0, 1}, {3, 1}, {2, 1}, {4, 1}},
       '<',
       2,
       {0.75, 0.0, 0.75, 0.9},
       false,
       {{{{0, 1}, {3, 1}, {5, 1}}, 2}}},
      // Negated, b1 + b2 + x0 - x1 = 2 reads -b1 - b2 - 4 y0 + x1 <= -2 over x0 <= 4 y0: the
      // cover {y0} (nearest its lower bound) leaves no room for x1, so y1 <= y0.
      {"an equality, negated",
       {{0, 1}, {1, 1}, {2, 1}, {4, -1}},
       '=',
       2,
       {0.75, 0.75, 0.3, 0.9},
       false,
       {{{{3, -1}, {5, 1}}, 0}}},
      {"the same row as an inequality",
       {{0, 1}, {1, 1}, {2, 1}, {4, -1}},
       '<',
       2,
       {0.75, 0.75, 0.3, 0.9},
       false,
       {}},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef s;
    s.addcol(-2.0, 0.0, 1.0, 'B');
    s.addcol(-2.0, 0.0, 1.0, 'B');
    for (int k = 0; k < 2; ++k) {
      s.addcol(-1.0, 0.0, 4.0, 'C');
      s.addcol(3.0, 0.0, 1.0, 'B');
      s.rows.push_back({{{2 + 2 * k, 1.0}, {3 + 2 * k, -4.0}}, '<', 0.0});
    }
    s.rows.push_back({c.row, c.sense, c.rhs});
    std::vector<double> x(s.obj.size(), 0.0);
    x[0] = c.at[0];
    x[1] = c.at[1];
    x[3] = c.at[2];
    x[5] = c.at[3];
    ZLVmodel *m = build(s);
    // The flows stay continuous (a lone flow of the row would be found integral).
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_IMPLIEDINT", 0), 0);
    // A convex square of the flow x_0.
    if (c.quadratic) {
      const int q = 2;
      const double v = 1.0;
      ASSERT_EQ(ZLVaddqpterms(m, 1, &q, &q, &v), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
    }
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_NE(search, nullptr);
    int32_t count = 0;
    EXPECT_EQ(sepnetwork3(search, x.data(), &count, &wc), 0);
    EXPECT_EQ(count, static_cast<int32_t>(c.cuts.size()));
    const double best = enumoptimum(s);
    const cutpool *pool = search->pool;
    size_t seen = 0;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      if (cut->type != 14) continue;
      ASSERT_LT(seen, c.cuts.size());
      const expcut &e = c.cuts[seen];
      std::vector<std::pair<int, double>> terms;
      for (int32_t q = 0; q < cut->nnz; ++q) terms.push_back({cut->ind[q], cut->val[q]});
      std::sort(terms.begin(), terms.end());
      ASSERT_EQ(terms.size(), e.terms.size());
      // The pool stores the cut scaled by a positive factor.
      const double f = terms[0].second / e.terms[0].second;
      EXPECT_GT(f, 0.0);
      for (size_t q = 0; q < terms.size(); ++q) {
        EXPECT_EQ(terms[q].first, e.terms[q].first);
        EXPECT_NEAR(terms[q].second, f * e.terms[q].second, 1e-9);
      }
      EXPECT_NEAR(cut->rhs, f * e.rhs, 1e-9);
      EXPECT_EQ(cut->primal, 0);
      // A switch cover need not hold at every point; the enumerated optimum survives it.
      miptest::mipdef t = s;
      miptest::row r{{}, '<', cut->rhs};
      for (int32_t q = 0; q < cut->nnz; ++q) r.terms.push_back({cut->ind[q], cut->val[q]});
      t.rows.push_back(r);
      EXPECT_NEAR(enumoptimum(t), best, 1e-6);
      ++seen;
    }
    EXPECT_EQ(seen, c.cuts.size());
    mipfree(env, &search);
  }
}

// The cut-set inequality of the two-node network, -4 y0 - 4 y1 <= -3 tightened to
// -3 y0 - 3 y1 <= -3, is filed only when the point violates it by more than 0.05.
TEST_F(Network, ContractionCutsNeedAViolationAboveTheMargin) {
  const miptest::mipdef s = twonodes();
  const std::vector<double> lp = lppoint(s);
  ASSERT_FALSE(lp.empty());
  struct tcase {
    double violation;  // 3 (1 - y0 - y1) with y0 = 0.5
    int32_t cuts;
  } cases[] = {
      {0.05 - 1e-7, 0},
      {0.05 + 1e-7, 1},
      {0.9, 1},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.violation);
    std::vector<double> x = lp;
    x[3] = 0.5;
    x[4] = 0.5 - c.violation / 3.0;
    mipsearch *search = nullptr;
    EXPECT_EQ(separate2(s, x, &search), c.cuts);
    ASSERT_NE(search, nullptr);
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      if (cut->type == 14) expectvalid(s, cut->nnz, cut->ind, cut->val, cut->rhs, 1e-6);
    }
    mipfree(env, &search);
  }
}

// Variable-bound rows are found over the model's bounds, whatever the search's bounds are: the
// row x2 - 4 y2 + w <= 1 of a binary w is one (the integral part at its largest activity, w at
// 1, leaves x2 at most 0), also when the search has fixed w at 0. It stays excluded, x2 keeps
// its two node rows and its contraction gives the cut-set inequality.
TEST_F(Network, VariableBoundRowsOverTheModelsBounds) {
  miptest::mipdef s = twonodes();
  s.addcol(0.0, 0.0, 1.0, 'B');
  s.rows.push_back({{{2, 1.0}, {5, -4.0}, {6, 1.0}}, '<', 1.0});
  const std::vector<double> x = lppoint(s);
  ASSERT_FALSE(x.empty());
  for (const bool fix : {false, true}) {
    SCOPED_TRACE(fix);
    mipsearch *search = nullptr;
    EXPECT_EQ(separate2at(
                  s, x,
                  [&](double *, double *ub) {
                    if (fix) ub[6] = 0.0;
                  },
                  &search),
              1);
    ASSERT_NE(search, nullptr);
    const cutpool *pool = search->pool;
    ASSERT_EQ(pool->stored.count, 1);
    const mipcut *c = pool->stored.cuts[0];
    // -y0 - y1 <= -1 up to a positive factor.
    ASSERT_EQ(c->nnz, 2);
    for (int32_t q = 0; q < c->nnz; ++q) {
      EXPECT_TRUE(c->ind[q] == 3 || c->ind[q] == 4) << c->ind[q];
      EXPECT_NEAR(c->val[q], c->rhs, 1e-9);
    }
    EXPECT_LT(c->rhs, 0.0);
    mipfree(env, &search);
  }
}
