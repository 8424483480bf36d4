// Cliques from opposite switched columns: the pair's binaries conflict in the
// search's clique table exactly when the columns are opposite in every other
// row with a non-negative combined cost, and on random bidirectional
// fixed-charge networks the solve keeps the enumerated optimum.
#include <gtest/gtest.h>

#include <random>

#include "enumerate.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class VubPairClique : public miptest::MipEnv {};

// A path network 0 - 1 - 2 with the arcs of each edge in both directions: per
// edge k the flows f(2k) forward and f(2k+1) backward (integers in [0, cap]),
// each switched on by its own binary b (f <= cap b) of fixed cost; node
// balances out - in = supply (or <= supply).
miptest::mipdef pathnetwork(const std::vector<double> &flowcost,
                            const std::vector<double> &fixed,
                            const std::vector<double> &supply, double cap,
                            char flowtype, char balance) {
  miptest::mipdef s;
  const int arcs = 4;
  for (int a = 0; a < arcs; ++a) {
    s.obj.push_back(flowcost[a]);
    s.lb.push_back(0);
    s.ub.push_back(cap);
    s.vtype.push_back(flowtype);
  }
  for (int a = 0; a < arcs; ++a) {
    s.obj.push_back(fixed[a]);
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  // Edge k joins nodes k and k + 1; arc 2k runs k -> k+1, arc 2k+1 runs k+1 ->
  // k.
  for (int v = 0; v < 3; ++v) {
    miptest::row r;
    for (int k = 0; k < 2; ++k) {
      if (v == k) {
        r.terms.push_back({2 * k, 1.0});
        r.terms.push_back({2 * k + 1, -1.0});
      } else if (v == k + 1) {
        r.terms.push_back({2 * k, -1.0});
        r.terms.push_back({2 * k + 1, 1.0});
      }
    }
    r.sense = balance;
    r.rhs = supply[v];
    s.rows.push_back(r);
  }
  for (int a = 0; a < arcs; ++a)
    s.rows.push_back({{{a, 1.0}, {arcs + a, -cap}}, '<', 0.0});
  return s;
}

TEST_F(VubPairClique, PairsOppositeSwitchedColumns) {
  struct pcase {
    const char *what;
    std::vector<double> flowcost;
    bool quadratic;
    bool dropvub;
    bool clique01; // clique between the switches of arcs 0 and 1
    bool nodual = false; // DualReductions 0
    bool bilinear = false; // the bilinear row f0 y >= 1 over a new column y
  };
  const std::vector<pcase> cases = {
      {"opposite flows with positive costs", {1, 1, 2, 2}, false, false, true},
      {"combined cost zero still qualifies", {-1, 1, 2, 2}, false, false, true},
      {"combined cost below zero gives nothing",
       {-3, 2, 2, 2},
       false,
       false,
       false},
      {"a column without its switching row never takes part",
       {1, 1, 2, 2},
       false,
       true,
       false},
      {"a quadratic objective gives no such cliques",
       {1, 1, 2, 2},
       true,
       false,
       false},
      // A search without dual reductions (a root job whose cuts the main
      // search takes over) keeps every solution, not just an optimum.
      {"DualReductions 0 gives no such cliques",
       {1, 1, 2, 2},
       false,
       false,
       false,
       true},
      // f0 y >= 1 with y in [0, inf) keeps f0 positive, and the balances f1 = f0: every
      // feasible point has both switches of edge 0 on. The rows of the problem show f0 only in
      // its balance and switching rows (the envelope rows over y's infinite bound leave it
      // out), so the pair argument over them would forbid every feasible point.
      {"a bilinear row gives no such cliques",
       {1, 1, 2, 2},
       false,
       false,
       false,
       false,
       true},
  };
  for (const pcase &c : cases) {
    SCOPED_TRACE(c.what);
    // Balanced nodes: no flow is forced, so no switch is fixed at set-up.
    miptest::mipdef s =
        pathnetwork(c.flowcost, {5, 5, 5, 5}, {0, 0, 0}, 10, 'C', '=');
    if (c.dropvub) {
      // Arc 0 loses its switching row; its binary stays in the model through a
      // cover row.
      s.rows[3] = {{{0, 1.0}}, '<', 10.0};
      s.rows.push_back({{{4, 1.0}, {5, 1.0}}, '<', 2.0});
    }
    ZLVmodel *m = build(s);
    if (c.quadratic) {
      const int q = 0;
      const double v = 1.0;
      ASSERT_EQ(ZLVaddqpterms(m, 1, &q, &q, &v), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
    }
    if (c.nodual) {
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", 0), 0);
    }
    if (c.bilinear) {
      ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 1e30, 'C', nullptr), 0);
      const int f0 = 0, y = 8;
      const double one = 1.0;
      ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, &f0, &y, &one, '>', 1.0, nullptr), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
    }
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_NE(search->cliques, nullptr);
    EXPECT_EQ(mipcliqueconflict(search->cliques, 4, 5), c.clique01 ? 1 : 0);
    // Arcs of different edges are not opposite in every row.
    EXPECT_EQ(mipcliqueconflict(search->cliques, 4, 6), 0);
    EXPECT_EQ(mipcliqueconflict(search->cliques, 6, 7),
              c.quadratic || c.nodual || c.bilinear ? 0 : 1);
    mipfree(env, &search);
  }
}

TEST_F(VubPairClique, KeepsTheOptimumOfRandomNetworks) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> cost(-4, 4);
  std::uniform_int_distribution<int> fix(1, 6);
  std::uniform_int_distribution<int> sup(0, 2);
  int found = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<double> flowcost(4), fixed(4);
    for (int a = 0; a < 4; ++a) {
      flowcost[a] = cost(rng);
      fixed[a] = fix(rng);
    }
    // Supplies at every node and profitable arcs: flows are worth sending, none
    // is forced.
    const double s0 = sup(rng), s1 = sup(rng), s2 = sup(rng);
    const miptest::mipdef s =
        pathnetwork(flowcost, fixed, {s0, s1, s2}, 3, 'I', '<');
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    found += mipcliqueconflict(search->cliques, 4, 5) +
             mipcliqueconflict(search->cliques, 6, 7);
    mipfree(env, &search);
    ZLVmodel *m2 = build(s);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m2), "MIPGap", 0), 0);
    miptest::expectenumeratedanswer(m2, s, points);
  }
  EXPECT_GT(found, 10);
}

} // namespace
