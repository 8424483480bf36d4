// The network simplex: recognition of network LPs, min-cost flow models solved through
// ZLVoptimize with NetworkAlg on (the simplex finishes from the handed-over basis) against the
// same models with it off, the direct statuses of netsolve, and its basis and flows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/primal/netsimplex.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

struct arc {
  int tail, head;
  double cost, lb, ub;
};

// A min-cost flow model: node balances b (inflow - outflow) and arcs.
struct flowmodel {
  std::vector<double> b;
  std::vector<arc> arcs;
};

struct solveresult {
  int rc = -1;
  int status = 0;
  double objval = 0.0;
  double itercount = 0.0;
};

// Transportation: supplies 20 and 30 (nodes 0, 1), demands 10, 25, 15 (nodes 2, 3, 4).
// Costs s1: 8 6 10, s2: 9 12 13. s2 - s1 costs are 1, 6, 3, so s1 ships its 20 to d2 (the
// largest saving) and s2 covers d1 10, d2 5, d3 15: 20*6 + 10*9 + 5*12 + 15*13 = 465. Duals
// u = (0, 6), v = (3, 6, 7) leave the reduced costs 5 and 3 on the unused arcs: optimal.
flowmodel transport(double lb11 = 0.0) {
  flowmodel f;
  f.b = {-20, -30, 10, 25, 15};
  const double c[2][3] = {{8, 6, 10}, {9, 12, 13}};
  for (int i = 0; i < 2; i++) {
    for (int j = 0; j < 3; j++) f.arcs.push_back({i, 2 + j, c[i][j], 0.0, INF});
  }
  f.arcs[0].lb = lb11;
  return f;
}

// Assignment of 3 workers (nodes 0-2) to 3 jobs (nodes 3-5), costs [9 2 7; 6 4 3; 5 8 1]. Of the
// six permutations (14, 20, 9, 10, 21, 16) the cheapest is 1->2, 2->1, 3->3 with 2 + 6 + 1 = 9.
flowmodel assignment() {
  flowmodel f;
  f.b = {-1, -1, -1, 1, 1, 1};
  const double c[3][3] = {{9, 2, 7}, {6, 4, 3}, {5, 8, 1}};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) f.arcs.push_back({i, 3 + j, c[i][j], 0.0, 1.0});
  }
  return f;
}

// One source s (0) and sink t (3) with demand F: s-a-t costs 2 per unit with s->a capacity 10,
// s-b-t costs 2.5 with b->t capacity 4, s->t costs 5. F = 12: 10 units via a (20) and 2 via b
// (5) give 25. F = 2.5: all via a, 5.
flowmodel singlepair(double F) {
  flowmodel f;
  f.b = {-F, 0, 0, F};  // s, a, b, t
  f.arcs = {
      {0, 1, 1, 0, 10}, {1, 3, 1, 0, INF}, {0, 3, 5, 0, INF}, {0, 2, 2, 0, INF}, {2, 3, 0.5, 0, 4}};
  return f;
}

// One source and sink joined by the path s->u->v->t (cost 10 per arc) and a shortcut u->t of
// cost 1 and capacity 2: the shortcut carries 2, the path arcs v->t and u->v the other 8:
// 10*10 + 8*10 + 8*10 + 2*1 = 262.
flowmodel shortcut() {
  flowmodel f;
  f.b = {-10, 0, 0, 10};  // s, u, v, t
  f.arcs = {{0, 1, 10, 0, INF}, {1, 2, 10, 0, INF}, {2, 3, 10, 0, INF}, {1, 3, 1, 0, 2}};
  return f;
}

// Two supply and two demand nodes s(0) -> k(1), k -> i(2) with cost -100, i -> t(3), and w(4)
// -> k with cost -1 from a node without inflow (it is priced first and keeps k's penalty arc in
// the tree). Balance at s and w forces s->k = 1, w->k = 0, then k->i = 0, i->t = 1: the optimum
// is 0. The penalty of the start tree must outweigh the negative cost, or the penalty cycle
// root->k->i->root looks unbounded.
flowmodel negativepath() {
  flowmodel f;
  f.b = {-1, 1, -1, 1, 0};
  f.arcs = {{0, 1, 0, 0, INF}, {1, 2, -100, 0, INF}, {2, 3, 0, 0, INF}, {4, 1, -1, 0, INF}};
  return f;
}

// The uncapacitated negative cycle 1 -> 2 -> 1 (cost -2) next to the flow 0 -> 1.
flowmodel negativecycle(double ub) {
  flowmodel f;
  f.b = {-1, 1, 0};
  f.arcs = {{0, 1, 1, 0, ub}, {1, 2, -2, 0, ub}, {2, 1, 0, 0, ub}};
  return f;
}

// Supplies 20 against demands 15.
flowmodel unbalanced() {
  flowmodel f;
  f.b = {-20, 15};
  f.arcs = {{0, 1, 1, 0, INF}};
  return f;
}

// Demand at node 1 that no arc serves (the only arc leaves it).
flowmodel unreachable() {
  flowmodel f;
  f.b = {-1, 1};
  f.arcs = {{1, 0, 1, 0, INF}};
  return f;
}

class NetSimplexTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }

  // The LP with one '=' row per node and one column per arc (-1 at its tail, +1 at its head).
  ZLVmodel *build(const flowmodel &f, std::vector<char> sense = {},
                  std::vector<double> coef = {-1.0, 1.0}) {
    const int m = static_cast<int>(f.b.size()), n = static_cast<int>(f.arcs.size());
    if (sense.empty()) sense.assign(m, '=');
    std::vector<int> beg, len, ind;
    std::vector<double> val, obj, lb, ub;
    for (const arc &a : f.arcs) {
      beg.push_back(static_cast<int>(ind.size()));
      len.push_back(2);
      ind.push_back(a.tail);
      val.push_back(coef[0]);
      ind.push_back(a.head);
      val.push_back(coef[1]);
      obj.push_back(a.cost);
      lb.push_back(a.lb);
      ub.push_back(a.ub);
    }
    std::vector<double> rhs = f.b;
    ZLVmodel *model = nullptr;
    EXPECT_EQ(ZLVloadmodel(env, &model, "net", n, m, 1, 0.0, obj.data(), sense.data(), rhs.data(),
                           beg.data(), len.data(), ind.data(), val.data(), lb.data(), ub.data(),
                           nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    return model;
  }

  solveresult optimize(const flowmodel &f, int networkalg) {
    solveresult r;
    ZLVmodel *model = build(f);
    ZLVenv *menv = ZLVgetenv(model);
    EXPECT_EQ(ZLVsetintparam(menv, "NetworkAlg", networkalg), 0);
    EXPECT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(menv, "DualReductions", 0), 0);
    r.rc = ZLVoptimize(model);
    EXPECT_EQ(ZLVgetintattr(model, "Status", &r.status), 0);
    if (r.status == ZLV_OPTIMAL) {
      EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &r.objval), 0);
      EXPECT_EQ(ZLVgetdblattr(model, "IterCount", &r.itercount), 0);
    }
    EXPECT_EQ(ZLVfreemodel(model), 0);
    return r;
  }
};

TEST_F(NetSimplexTest, OptimaThroughOptimize) {
  struct optcase {
    const char *name;
    flowmodel f;
    double objval;
  };
  const optcase cases[] = {
      {"Transportation", transport(), 465},
      // x11 >= 5 moves 5 units of s1 from d2 to d1 and 5 of s2 from d1 to d2:
      // 5*8 + 15*6 + 5*9 + 10*12 + 15*13 = 490 with the same basis (reduced costs 5 and 3).
      {"TransportationLowerBound", transport(5.0), 490},
      {"Assignment", assignment(), 9},
      {"SinglePairAfterPathStart", singlepair(12), 25},
      {"SinglePairFractional", singlepair(2.5), 5},
      {"SinglePairShortcut", shortcut(), 262},
      {"NegativeCostPath", negativepath(), 0},
  };
  for (const optcase &c : cases) {
    SCOPED_TRACE(c.name);
    const solveresult on = optimize(c.f, 1);
    EXPECT_EQ(on.rc, 0);
    EXPECT_EQ(on.status, ZLV_OPTIMAL);
    EXPECT_NEAR(on.objval, c.objval, 1e-9);
    const solveresult off = optimize(c.f, 0);
    EXPECT_EQ(off.rc, 0);
    EXPECT_EQ(off.status, ZLV_OPTIMAL);
    EXPECT_NEAR(off.objval, on.objval, 1e-9);
  }
}

TEST_F(NetSimplexTest, FinalStatusesThroughOptimize) {
  struct statuscase {
    const char *name;
    flowmodel f;
    int status;
  };
  const statuscase cases[] = {
      {"Unbalanced", unbalanced(), ZLV_INFEASIBLE},
      {"UnreachableDemand", unreachable(), ZLV_INFEASIBLE},
      {"NegativeCycle", negativecycle(INF), ZLV_UNBOUNDED},
      {"NegativeCycleLargerBound", negativecycle(1e40), ZLV_UNBOUNDED},
  };
  for (const statuscase &c : cases) {
    SCOPED_TRACE(c.name);
    const solveresult r = optimize(c.f, 1);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.status, c.status);
  }
}

// netsolve itself: the status, a basis of m basic variables with the nonbasic arcs at a bound,
// and flows that keep every balance and bound.
TEST_F(NetSimplexTest, BasisAndFlows) {
  struct directcase {
    const char *name;
    flowmodel f;
    int status;
  };
  const directcase cases[] = {
      {"Transportation", transport(), ZLV_OPTIMAL},
      {"LowerBound", transport(5.0), ZLV_OPTIMAL},
      {"Assignment", assignment(), ZLV_OPTIMAL},
      {"SinglePair", singlepair(12), ZLV_OPTIMAL},
      {"SinglePairFractional", singlepair(2.5), ZLV_OPTIMAL},
      {"Shortcut", shortcut(), ZLV_OPTIMAL},
      {"NegativeCostPath", negativepath(), ZLV_OPTIMAL},
      {"Unbalanced", unbalanced(), ZLV_INFEASIBLE},
      // An upper bound of 1e30 is no capacity: the cycle is not filled up to it.
      {"UncapacitatedCycle", negativecycle(INF), ZLV_UNBOUNDED},
      {"CapacitatedCycle", negativecycle(7.0), ZLV_OPTIMAL},
  };
  for (const directcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *model = build(c.f);
    const int m = static_cast<int>(c.f.b.size()), n = static_cast<int>(c.f.arcs.size());
    int status = 0;
    int32_t *basis = nullptr;
    double *x = nullptr;
    ASSERT_EQ(netsolve(model, nullptr, &status, &basis, &x), 0);
    EXPECT_EQ(status, c.status);
    if (status == ZLV_OPTIMAL) {
      ASSERT_NE(basis, nullptr);
      ASSERT_NE(x, nullptr);
      int basic = 0;
      std::vector<double> net(m, 0.0);
      for (int j = 0; j < n; j++) {
        const arc &a = c.f.arcs[j];
        EXPECT_GE(x[j], a.lb - 1e-9);
        EXPECT_LE(x[j], a.ub + 1e-9);
        if (basis[j] >= 0) {
          EXPECT_EQ(basis[j], basic);
          basic++;
        } else if (basis[j] == -1) {
          EXPECT_NEAR(x[j], a.lb, 1e-9);
        } else {
          EXPECT_EQ(basis[j], -2);
          EXPECT_NEAR(x[j], a.ub, 1e-9);
        }
        net[a.tail] -= x[j];
        net[a.head] += x[j];
      }
      for (int i = 0; i < m; i++) {
        if (basis[n + i] >= 0) {
          EXPECT_EQ(basis[n + i], basic);
          basic++;
        } else {
          EXPECT_EQ(basis[n + i], -1);
        }
        EXPECT_NEAR(x[n + i], 0.0, 1e-9);
        EXPECT_NEAR(net[i], c.f.b[i], 1e-9);
      }
      EXPECT_EQ(basic, m);
    }
    envfree(env, basis);
    envfree(env, x);
    EXPECT_EQ(ZLVfreemodel(model), 0);
  }
}

// A k x k assignment with costs drawn from few values: many ties and degenerate pivots.
flowmodel tiedassignment(int k, unsigned seed) {
  flowmodel f;
  f.b.assign(k, -1);
  f.b.resize(2 * k, 1);
  unsigned v = seed;
  for (int i = 0; i < k; i++) {
    for (int j = 0; j < k; j++) {
      v = v * 1103515245u + 12345u;
      f.arcs.push_back({i, k + j, static_cast<double>((v >> 16) % 3), 0.0, 1.0});
    }
  }
  return f;
}

// The leaving-arc rule on ties (the last blocking arc met along the cycle's orientation from
// its apex) keeps the spanning tree strongly feasible: from every node a positive flow can be
// sent to the root along the tree, so every tree arc with zero flow points to the root and every
// tree arc at its capacity points away from it. Degenerate models end on such a tree; the final
// tree is rebuilt from the basis with the root's penalty arcs (node to root for a node without
// demand, root to node for a demand node).
TEST_F(NetSimplexTest, TiesKeepTheTreeStronglyFeasible) {
  std::vector<std::pair<const char *, flowmodel>> cases = {{"Assignment", assignment()},
                                                           {"Transportation", transport()}};
  for (unsigned seed = 1; seed <= 6; seed++) cases.push_back({"Tied", tiedassignment(6, seed)});
  for (const auto &[name, f] : cases) {
    SCOPED_TRACE(name);
    ZLVmodel *model = build(f);
    const int m = static_cast<int>(f.b.size()), n = static_cast<int>(f.arcs.size());
    int status = 0;
    int32_t *basis = nullptr;
    double *x = nullptr;
    ASSERT_EQ(netsolve(model, nullptr, &status, &basis, &x), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    struct treearc {
      int tail, head;
      double cap, flow;
    };
    std::vector<treearc> tree;
    for (int j = 0; j < n; j++) {
      if (basis[j] >= 0) tree.push_back({f.arcs[j].tail, f.arcs[j].head, f.arcs[j].ub, x[j]});
    }
    for (int i = 0; i < m; i++) {
      if (basis[n + i] < 0) continue;
      const double cap = f.b[i] != 0 ? INF : 0.0;
      if (f.b[i] > 0) {
        tree.push_back({m, i, cap, x[n + i]});
      } else {
        tree.push_back({i, m, cap, x[n + i]});
      }
    }
    ASSERT_EQ(static_cast<int>(tree.size()), m);
    // Parents from the root outwards.
    std::vector<int> parent(m + 1, -2);
    parent[m] = -1;
    for (bool grew = true; grew;) {
      grew = false;
      for (const treearc &a : tree) {
        if (parent[a.tail] != -2 && parent[a.head] == -2) {
          parent[a.head] = a.tail;
          grew = true;
        } else if (parent[a.head] != -2 && parent[a.tail] == -2) {
          parent[a.tail] = a.head;
          grew = true;
        }
      }
    }
    for (int v = 0; v <= m; v++) ASSERT_NE(parent[v], -2) << "node " << v << " off the tree";
    for (const treearc &a : tree) {
      if (a.cap <= 1e-9) continue;  // a closed penalty arc carries nothing either way
      if (a.flow <= 1e-9) {
        EXPECT_EQ(parent[a.tail], a.head) << "empty arc " << a.tail << "->" << a.head;
      }
      if (a.flow >= a.cap - 1e-9) {
        EXPECT_EQ(parent[a.head], a.tail) << "full arc " << a.tail << "->" << a.head;
      }
    }
    envfree(env, basis);
    envfree(env, x);
    EXPECT_EQ(ZLVfreemodel(model), 0);
  }
}

TEST_F(NetSimplexTest, Detect) {
  struct detectcase {
    const char *name;
    flowmodel f;
    std::vector<char> sense;
    std::vector<double> coef;
    int expect;
  };
  flowmodel lowerinf = transport();
  lowerinf.arcs[2].lb = -INF;
  flowmodel zero = transport();
  zero.b.assign(zero.b.size(), 0.0);
  const detectcase cases[] = {
      {"Network", transport(), {}, {-1, 1}, 0},
      {"HeadFirst", transport(), {}, {1, -1}, 0},
      {"LowerBound", transport(2.0), {}, {-1, 1}, 1},
      {"Unbalanced", unbalanced(), {}, {-1, 1}, 2},
      {"Inequality", transport(), {'=', '<', '=', '=', '='}, {-1, 1}, 3},
      {"InfiniteLowerBound", lowerinf, {}, {-1, 1}, 4},
      {"SameSigns", transport(), {}, {1, 1}, 6},
      {"Coefficient2", transport(), {}, {-2, 2}, 6},
      {"NoDemand", zero, {}, {-1, 1}, 7},
  };
  for (const detectcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *model = build(c.f, c.sense, c.coef);
    EXPECT_EQ(netdetect(model), c.expect);
    EXPECT_EQ(ZLVfreemodel(model), 0);
  }
}

// The simplex that finishes from the network basis continues the iteration count of the network
// simplex; a work area of an earlier solve stays untouched without a callback.
TEST_F(NetSimplexTest, HandOver) {
  const solveresult on = optimize(transport(), 1);
  EXPECT_EQ(on.status, ZLV_OPTIMAL);
  EXPECT_GT(on.itercount, 0);

  ZLVmodel *model = build(transport());
  ASSERT_EQ(ZLVoptimize(model), 0);
  const spxwork *before = model->lpwork;
  ASSERT_NE(before, nullptr);
  int status = 0;
  ASSERT_EQ(netsolve(model, nullptr, &status, nullptr, nullptr), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_EQ(model->lpwork, before);
  EXPECT_EQ(ZLVfreemodel(model), 0);
}

// A column with three entries is no arc; netsolve leaves such an LP to the simplex (status 1).
TEST_F(NetSimplexTest, NotANetwork) {
  ZLVmodel *model = build(transport());
  const int ind[3] = {0, 1, 2};
  const double val[3] = {-1, -1, 1};
  ASSERT_EQ(ZLVaddvar(model, 3, ind, val, 1.0, 0.0, INF, 'C', nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(netdetect(model), 5);
  int status = 0;
  int32_t *basis = nullptr;
  ASSERT_EQ(netsolve(model, nullptr, &status, &basis, nullptr), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(basis, nullptr);
  EXPECT_EQ(ZLVfreemodel(model), 0);
}

}  // namespace
}  // namespace zelvon::test
