// Fixed-charge network flow structure: what detection keeps (gates, arcs, orientation, the
// uncapacitated arcs), and the node step checked against enumeration: on random small
// networks and random node bounds it never drops an optimal point, it does prune and fix, and
// whole solves end at the enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/mip.h"
#include "mip/node/nodeflow.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;
using miptest::row;

struct arcdef {
  int from, to;
  double cost, gatecost;
};

// A flow network: conservation rows in - out = b_v per node, each arc a column x in [0, cap]
// (type arctype) with a gate y (binary) and a row x - cap y <= 0. Columns: arc k is 2k, its
// gate 2k + 1.
mipdef network(int nodes, const std::vector<double> &b, const std::vector<arcdef> &arcs, double cap,
               char arctype = 'I') {
  mipdef d;
  for (const arcdef &a : arcs) {
    d.addcol(a.cost, 0, cap, arctype);
    d.addcol(a.gatecost, 0, 1, 'B');
  }
  for (int v = 0; v < nodes; ++v) {
    row r{{}, '=', b[static_cast<size_t>(v)]};
    for (size_t k = 0; k < arcs.size(); ++k) {
      if (arcs[k].to == v) r.terms.push_back({static_cast<int>(2 * k), 1.0});
      if (arcs[k].from == v) r.terms.push_back({static_cast<int>(2 * k), -1.0});
    }
    d.rows.push_back(r);
  }
  for (size_t k = 0; k < arcs.size(); ++k) {
    d.rows.push_back(row{{{static_cast<int>(2 * k), 1.0}, {static_cast<int>(2 * k + 1), -cap}}, '<', 0});
  }
  return d;
}

// A random network of 4 nodes and 7 arcs, in one of two layouts. Either node 0 supplies 2 units
// to node 3 through nodes 1 and 2, or nodes 0 and 1 supply 1 unit each to node 3 through node 2.
// Arcs leave a source, enter the sink or join the middle nodes (parallel arcs and cycles
// allowed), so that the rows of the sources and the sink bound the flow on their arcs.
mipdef randomnetwork(std::mt19937 &rng, int layout) {
  static const int pairs[2][7][2] = {{{0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {1, 2}, {2, 1}},
                                     {{0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 3}, {1, 2}}};
  std::uniform_int_distribution<int> pick(0, 6), cost(0, 4), gate(1, 4);
  std::vector<arcdef> arcs;
  while (arcs.size() < 7) {
    const int k = pick(rng);
    arcs.push_back({pairs[layout][k][0], pairs[layout][k][1], static_cast<double>(cost(rng)),
                    static_cast<double>(gate(rng))});
  }
  return network(4, layout == 0 ? std::vector<double>{-2, 0, 0, 2} : std::vector<double>{-1, -1, 0, 2}, arcs, 2);
}

class NodeFlow : public miptest::MipEnv {
 protected:
  // The search of m (presolve off) with its structure.
  const flowstruct *setup(brtest::rootnode &r, ZLVmodel *m) {
    EXPECT_EQ(r.setup(m), 0);
    return r.s != nullptr ? r.s->flow : nullptr;
  }
};

// Detection on hand networks: gates and arcs, orientation of the conservation rows, partners,
// and the cases that keep nothing.
TEST_F(NodeFlow, DetectionKeepsGatesArcsAndOrientation) {
  // A path 0 -> 1 -> 2 -> 3 -> 4 and chords 0 -> 2, 1 -> 4: node 0 supplies 2 units to node 4.
  const std::vector<arcdef> arcs = {{0, 1, 1, 2}, {1, 2, 1, 2}, {2, 3, 1, 2}, {3, 4, 1, 2}, {0, 2, 3, 1}, {1, 4, 2, 1}};
  {
    brtest::rootnode r;
    const flowstruct *f = setup(r, build(network(5, {-2, 0, 0, 0, 2}, arcs, 5)));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->narcs, 6);
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE("arc " + std::to_string(k));
      EXPECT_EQ(f->state[2 * k + 1], FLOW_GATE);
      EXPECT_EQ(f->partner[2 * k], 2 * k + 1);
      EXPECT_EQ(f->partner[2 * k + 1], 2 * k);
      EXPECT_EQ(f->rowmap[5 + k], 2 * k + 1);
    }
    // Arcs 0 and 4 leave the source, whose row bounds them by 2; arcs 3 and 5 enter the sink;
    // arc 1 is bounded by arc 2's bound through node 2, arc 2 by arc 3's through node 3.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(f->state[2 * k], FLOW_ARC) << "arc " << k;
    // Every arc has +1 in its head and -1 in its tail, so one code serves all rows.
    for (int v = 0; v < 5; ++v) {
      EXPECT_TRUE(f->rowmap[v] == FLOW_INPOS || f->rowmap[v] == FLOW_INNEG) << "row " << v;
      EXPECT_EQ(f->rowmap[v], f->rowmap[0]) << "row " << v;
    }
  }
  struct nonecase {
    const char *what;
    mipdef d;
  } none[] = {
      // Four gates only.
      {"four gates", network(4, {-2, 0, 0, 2}, {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {0, 3, 1, 1}}, 5)},
      // Every arc capacitated: each row bounds its arcs by 2, above their capacity 1.
      {"capacitated", network(4, {-2, 0, 0, 2},
                              {{0, 1, 1, 1}, {0, 2, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}, {1, 2, 1, 1}, {2, 1, 1, 1}},
                              1)},
      // Gates of cost 0 prove nothing.
      {"free gates", network(5, {-2, 0, 0, 0, 2}, {{0, 1, 1, 0}, {1, 2, 1, 0}, {2, 3, 1, 0}, {3, 4, 1, 0}, {0, 2, 3, 0}}, 5)},
      // Integer and continuous arcs together.
      {"mixed arcs", [] {
         mipdef d = network(5, {-2, 0, 0, 0, 2}, {{0, 1, 1, 2}, {1, 2, 1, 2}, {2, 3, 1, 2}, {3, 4, 1, 2}, {0, 2, 3, 1}}, 5);
         d.vtype[0] = 'C';
         return d;
       }()},
  };
  for (nonecase &c : none) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    EXPECT_EQ(setup(r, build(c.d)), nullptr);
  }
}

// The structure is kept only when its uncapacitated arcs exceed a tenth of the columns: the six
// arcs of the hand network with 47 empty columns more (59 columns) are kept, with 48 (60) not.
TEST_F(NodeFlow, KeptOnlyAboveATenthOfTheColumns) {
  const std::vector<arcdef> arcs = {{0, 1, 1, 2}, {1, 2, 1, 2}, {2, 3, 1, 2},
                                    {3, 4, 1, 2}, {0, 2, 3, 1}, {1, 4, 2, 1}};
  for (const int pad : {47, 48}) {
    SCOPED_TRACE("empty columns " + std::to_string(pad));
    mipdef d = network(5, {-2, 0, 0, 0, 2}, arcs, 5);
    for (int k = 0; k < pad; ++k) d.addcol(0, 0, 1, 'C');
    brtest::rootnode r;
    const flowstruct *f = setup(r, build(d));
    if (pad == 47) {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->narcs, 6);
    } else {
      EXPECT_EQ(f, nullptr);
    }
  }
}

// A column with +1 in two conservation rows of the same orientation is no arc, and the others
// keep their structure.
TEST_F(NodeFlow, SameOrientationDropsTheColumn) {
  mipdef d = network(5, {-2, 0, 0, 0, 2},
                     {{0, 1, 1, 2}, {1, 2, 1, 2}, {2, 3, 1, 2}, {3, 4, 1, 2}, {0, 2, 3, 1}, {1, 4, 2, 1}, {3, 4, 1, 1}},
                     5, 'C');
  // Arc 6 (column 12) from 3 to 4 becomes +1 in both rows: it enters both nodes, whose
  // orientation the other arcs fix first. A small bound keeps the rows bounding the others.
  for (row &r : d.rows) {
    for (auto &e : r.terms) {
      if (e.first == 12) e.second = 1.0;
    }
  }
  d.ub[12] = 0.5;
  brtest::rootnode r;
  const flowstruct *f = setup(r, build(d));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->state[12], -1);
  EXPECT_EQ(f->narcs, 6);
  EXPECT_EQ(f->partner[12], -1);
}

struct stepresult {
  int pruned = 0;
  std::vector<double> lb, ub;
};

// The node step over the global bounds with the gates given by open (1), closed (0) or free
// (-1), propagated first as node processing does. *dead when propagation already empties the
// node.
stepresult flowstep(brtest::rootnode &r, const std::vector<int> &gates, bool *dead, int upgate = -1,
                    char dir = '>') {
  stepresult out;
  mipsearch *s = r.s;
  mipworker *w = r.w;
  propdomain *dom = w->dom;
  propdomcopy(dom, s->domain->dom, &r.wc);
  w->domversion = s->domain->version;
  for (size_t k = 0; k < gates.size(); ++k) {
    if (gates[k] == 1) propchgbound(dom, static_cast<int32_t>(2 * k + 1), '>', 1.0, &r.wc);
    if (gates[k] == 0) propchgbound(dom, static_cast<int32_t>(2 * k + 1), '<', 0.0, &r.wc);
  }
  *dead = proppropagatek(dom, &r.wc) != 0;
  if (*dead) return out;
  mipnode *node = nullptr;
  EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
  if (upgate >= 0) {
    // The node was made by the branch on that arc's gate (up unless dir says otherwise).
    node->brcol = 2 * upgate + 1;
    node->brdir = dir;
  }
  EXPECT_EQ(nodeflowfix(w, node, &out.pruned, &r.wc), 0);
  const int32_t n = s->prob.n;
  out.lb.assign(dom->lb, dom->lb + n);
  out.ub.assign(dom->ub, dom->ub + n);
  noderelease(r.env, node, nullptr, NODE_GONE);
  return out;
}

bool inside(const std::vector<double> &x, const std::vector<double> &lb, const std::vector<double> &ub) {
  for (size_t j = 0; j < x.size(); ++j) {
    if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) return false;
  }
  return true;
}

// On random networks and random node bounds, no optimal point of a node is dropped: a pruned
// node holds none, and every optimal point of the node stays within its bounds after the step.
// Nodes are also made by an up branch on one of their open gates, which adds the exchanges
// around its arc. The step prunes and fixes on these models, and the exchanges fix more.
TEST_F(NodeFlow, NodeStepKeepsEveryOptimalPoint) {
  std::mt19937 rng(2718);
  int structures = 0, prunes = 0, fixes = 0, nodes = 0, exchanges = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const mipdef d = randomnetwork(rng, trial % 2);
    const auto points = miptest::feasiblepoints(d);
    if (points.empty()) continue;
    double best = 1e100;
    for (const auto &x : points) best = std::min(best, miptest::pointobjective(d, x));
    brtest::rootnode r;
    const flowstruct *f = setup(r, build(d));
    if (f == nullptr) continue;
    ++structures;
    std::vector<const std::vector<double> *> optima;
    for (const auto &x : points) {
      if (miptest::pointobjective(d, x) <= best + 1e-9) optima.push_back(&x);
    }
    std::uniform_int_distribution<int> pick(0, 4);
    for (int box = 0; box < 24; ++box) {
      std::vector<int> gates(7);
      for (int &g : gates) {
        const int v = pick(rng);
        g = v <= 1 ? -1 : v <= 3 ? 1 : 0;
      }
      if (box % 4 >= 2) {
        // A node that holds an optimal point: its gates are fixed where that point has them, or
        // left free.
        const std::vector<double> &x = *optima[std::uniform_int_distribution<size_t>(0, optima.size() - 1)(rng)];
        for (size_t k = 0; k < gates.size(); ++k) {
          if (gates[k] != -1) gates[k] = x[2 * k + 1] > 0.5 ? 1 : 0;
        }
      }
      bool dead = false;
      int upgate = -1;
      std::vector<int> open;
      for (size_t k = 0; k < gates.size(); ++k) {
        if (gates[k] == 1) open.push_back(static_cast<int>(k));
      }
      if (!open.empty() && box % 2 == 1) {
        upgate = open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(rng)];
      }
      const stepresult res = flowstep(r, gates, &dead, upgate);
      if (dead) continue;
      ++nodes;
      if (upgate >= 0 && res.pruned == 0) {
        bool again = false;
        const stepresult plain = flowstep(r, gates, &again);
        for (size_t j = 1; j < res.ub.size(); j += 2) {
          if (res.ub[j] < plain.ub[j] - 0.5) {
            ++exchanges;
            break;
          }
        }
      }
      std::vector<double> lb(d.lb), ub(d.ub);
      for (size_t k = 0; k < gates.size(); ++k) {
        if (gates[k] == 1) lb[2 * k + 1] = 1;
        if (gates[k] == 0) ub[2 * k + 1] = 0;
      }
      bool changed = false;
      for (size_t j = 0; j < lb.size(); ++j) {
        if (res.pruned == 0 && res.ub[j] < std::min(ub[j], d.ub[j]) - 0.5 && j % 2 == 1) changed = true;
      }
      prunes += res.pruned;
      fixes += changed ? 1 : 0;
      for (const auto &x : points) {
        if (miptest::pointobjective(d, x) > best + 1e-9 || !inside(x, lb, ub)) continue;
        EXPECT_EQ(res.pruned, 0) << "a node holding an optimal point was pruned";
        if (res.pruned == 0) {
          EXPECT_TRUE(inside(x, res.lb, res.ub)) << "an optimal point was dropped";
        }
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(structures, 20);
  EXPECT_GT(nodes, 100);
  EXPECT_GT(prunes, 0);
  EXPECT_GT(fixes, 0);
  EXPECT_GT(exchanges, 0);
}

// The hand cases: a cycle of open uncapacitated arcs prunes the node; a free arc parallel to an
// open path that costs no less along it gets its gate fixed to 0, one that costs less prunes the
// node (it beats every point); without open arcs the node is unchanged.
TEST_F(NodeFlow, HandCasesOfTheNodeStep) {
  // Node 0 supplies 2 units to node 3. Arcs 0: 0->1, 1: 0->2, 2: 1->3, 3: 2->3, 4: 0->3,
  // 5: 1->2, 6: 0->1 (parallel to arc 0); arc 4 costs 3 or 1.
  auto model = [&](double direct) {
    return network(4, {-2, 0, 0, 2},
                   {{0, 1, 1, 2}, {0, 2, 1, 2}, {1, 3, 1, 2}, {2, 3, 1, 2}, {0, 3, direct, 2}, {1, 2, 1, 2}, {0, 1, 1, 2}},
                   2);
  };
  struct handcase {
    const char *what;
    double direct;
    std::vector<int> gates;
    int pruned;
    std::vector<int> closed;  // gates the step closes
  } cases[] = {
      {"parallel arcs 0->1 open", 3, {1, -1, -1, -1, -1, -1, 1}, 1, {}},
      {"square 0->1->3, 0->2->3 open", 3, {1, 1, 1, 1, -1, -1, -1}, 1, {}},
      {"path 0->1->3 open, 0->3 and 0->1 cost no less", 3, {1, -1, 1, -1, -1, -1, -1}, 0, {4, 6}},
      {"path 0->1->3 open, 0->3 costs less", 1, {1, -1, 1, -1, -1, -1, -1}, 1, {}},
      {"nothing open", 3, {-1, -1, -1, -1, -1, -1, -1}, 0, {}},
  };
  for (const handcase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    const flowstruct *f = setup(r, build(model(c.direct)));
    ASSERT_NE(f, nullptr);
    // Arcs out of the source and into the sink are uncapacitated; 1->2 is not.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f->state[2 * k], k == 5 ? FLOW_CAPARC : FLOW_ARC) << "arc " << k;
    bool dead = false;
    const stepresult res = flowstep(r, c.gates, &dead);
    ASSERT_FALSE(dead);
    EXPECT_EQ(res.pruned, c.pruned);
    if (c.pruned != 0) continue;
    for (int k = 0; k < 7; ++k) {
      const bool closed = std::find(c.closed.begin(), c.closed.end(), k) != c.closed.end();
      EXPECT_EQ(res.ub[2 * k + 1], closed ? 0.0 : 1.0) << "gate of arc " << k;
    }
  }
}

// The exchanges after an up branch on the gate b of arc a (arc 0) over an arc j (arc 3) that
// joins two leaves of the small tree around a: h reached through e_h (arc 1) and t through e_t
// (arc 2), hanging from opposite ends of a. With one of the gates of e_h and e_t open and the
// other not, the cycle j, e_h, a, e_t shows either that the gate not open is never worth
// opening (j carries the flow more cheaply) or that j's gate is not (the path does). Layouts:
// a forward along t -> h (e_t leaving t or entering it) or backward. Every case is checked
// against enumeration: no optimal point of the model within the node is dropped, and the
// solve ends at the enumerated optimum.
TEST_F(NodeFlow, ExchangesOverArcsJoiningTwoLeaves) {
  struct layout {
    int nodes;
    std::vector<double> b;
    std::vector<std::pair<int, int>> ends;
  };
  // Two parallel arcs 4 -> 5 outside the tree complete each model.
  const layout forward = {6, {0, 0, -1, 1, -1, 1}, {{0, 1}, {1, 3}, {2, 0}, {2, 3}, {4, 5}, {4, 5}}};
  const layout backward = {6, {1, -1, -1, 1, -1, 1}, {{1, 0}, {1, 3}, {2, 0}, {2, 3}, {4, 5}, {4, 5}}};
  const layout entering = {6, {-1, 0, 0, 1, -1, 1}, {{0, 1}, {1, 3}, {0, 2}, {2, 3}, {4, 5}, {4, 5}}};
  // Node 0 supplies nodes 1, 2 and 3; arcs 4 and 5 parallel a and e_t. Costs where the cycle's
  // gate bound is j's gate cost, not j's flow cost: j stays worth its gate and the optimum
  // opens a, e_t and j.
  const layout demands = {4, {-3, 1, 1, 1}, {{0, 1}, {1, 3}, {0, 2}, {2, 3}, {0, 1}, {0, 2}}};
  // Node 0 supplies node 1 through a or the parallel arc 4; e_t enters a's tail as e_h leaves
  // it, so h and t hang from the same end and a lies on no cycle with j. The optimum opens a,
  // e_t and e_h.
  const layout sameend = {4, {-1, 1, -1, 1}, {{0, 1}, {0, 3}, {2, 0}, {2, 3}, {0, 1}}};
  struct xcase {
    const char *what;
    const layout *lay;
    double cap;
    std::vector<std::pair<double, double>> costs;  // per arc: flow cost, gate cost
    std::vector<int> gates;                        // at the node: 1 open, 0 closed, -1 free
    char dir;
    std::vector<int> closed;  // arcs whose gates the step closes
    bool holds = false;       // the node holds an optimal point of the model
  } cases[] = {
      {"forward, e_t open, j cheap: e_h's gate closes", &forward, 2,
       {{1, 4}, {1, 4}, {1, 4}, {4, 1}, {1, 1}, {2, 1}}, {1, -1, 1, -1, -1, -1}, '>', {1}},
      {"forward, e_t open, the path cheap: j's gate closes", &forward, 2,
       {{0, 3}, {0, 1}, {0, 3}, {5, 2}, {1, 1}, {2, 1}}, {1, -1, 1, -1, -1, -1}, '>', {3}},
      {"forward, e_h open, j cheap: e_t's gate closes", &forward, 2,
       {{1, 4}, {1, 4}, {1, 4}, {4, 1}, {1, 1}, {2, 1}}, {1, 1, -1, -1, -1, -1}, '>', {2}},
      {"forward, e_h open, the path cheap: j's gate closes", &forward, 2,
       {{0, 3}, {0, 3}, {0, 1}, {5, 2}, {1, 1}, {2, 1}}, {1, 1, -1, -1, -1, -1}, '>', {3}},
      {"backward, e_t open, j and a cheap: e_h's gate closes", &backward, 2,
       {{1, 3}, {1, 3}, {1, 3}, {1, 1}, {1, 1}, {2, 1}}, {1, -1, 1, -1, -1, -1}, '>', {1}},
      {"backward, e_t open, the path cheap: j's gate closes", &backward, 2,
       {{1, 3}, {1, 1}, {1, 3}, {1, 3}, {1, 1}, {2, 1}}, {1, -1, 1, -1, -1, -1}, '>', {3}},
      {"entering, e_t open, j cheap: e_h's gate closes", &entering, 2,
       {{1, 4}, {1, 4}, {1, 4}, {2, 1}, {1, 1}, {2, 1}}, {1, -1, 1, -1, -1, -1}, '>', {1}},
      {"entering, e_t open, the path cheap: j's gate closes", &entering, 2,
       {{1, 3}, {1, 1}, {1, 3}, {1, 3}, {1, 1}, {2, 1}}, {1, -1, 1, -1, -1, -1}, '>', {3}},
      // Nothing to conclude.
      {"forward, neither e_h nor e_t open", &forward, 2,
       {{1, 4}, {1, 4}, {1, 4}, {4, 1}, {1, 1}, {2, 1}}, {1, -1, -1, -1, -1, -1}, '>', {}},
      {"entering, e_h open but e_t enters t", &entering, 2,
       {{1, 4}, {1, 4}, {1, 4}, {2, 1}, {1, 1}, {2, 1}}, {1, 1, -1, -1, -1, -1}, '>', {}},
      {"forward, both ways cost the same", &forward, 2,
       {{1, 2}, {1, 2}, {1, 2}, {3, 2}, {1, 1}, {2, 1}}, {1, -1, 1, -1, -1, -1}, '>', {}},
      {"forward, a down branch", &forward, 2,
       {{1, 4}, {1, 4}, {1, 4}, {4, 1}, {1, 1}, {2, 1}}, {0, -1, 1, -1, -1, -1}, '<', {}},
      // j's gate stays (the parallel arcs 4 and 5 are capacitated and left alone).
      {"j's flow cost above its gate cost", &demands, 3,
       {{5, 1}, {4, 5}, {0, 10}, {10, 1}, {5, 2}, {0, 11}}, {1, -1, 1, -1, -1, -1}, '>', {}, true},
      // The parallel arc 4 closes by a; e_h's gate stays.
      {"h and t below the same end of a", &sameend, 2,
       {{10, 1}, {0, 1}, {0, 1}, {5, 1}, {10, 2}}, {1, -1, 1, -1, -1}, '>', {4}, true},
  };
  for (const xcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<arcdef> arcs;
    for (size_t k = 0; k < c.costs.size(); ++k) {
      arcs.push_back({c.lay->ends[k].first, c.lay->ends[k].second, c.costs[k].first, c.costs[k].second});
    }
    const mipdef d = network(c.lay->nodes, c.lay->b, arcs, c.cap);
    const auto points = miptest::feasiblepoints(d);
    ASSERT_FALSE(points.empty());
    double best = 1e100;
    for (const auto &x : points) best = std::min(best, miptest::pointobjective(d, x));
    {
      brtest::rootnode r;
      const flowstruct *f = setup(r, build(d));
      ASSERT_NE(f, nullptr);
      // a, e_h, e_t and j are uncapacitated.
      for (size_t k = 0; k < 4; ++k) EXPECT_EQ(f->state[2 * k], FLOW_ARC) << "arc " << k;
      bool dead = false;
      const stepresult res = flowstep(r, c.gates, &dead, 0, c.dir);
      ASSERT_FALSE(dead);
      ASSERT_EQ(res.pruned, 0);
      for (size_t k = 0; k < arcs.size(); ++k) {
        const bool closed = std::find(c.closed.begin(), c.closed.end(), static_cast<int>(k)) != c.closed.end();
        EXPECT_EQ(res.ub[2 * k + 1], closed || c.gates[k] == 0 ? 0.0 : 1.0) << "gate of arc " << k;
      }
      std::vector<double> lb(d.lb), ub(d.ub);
      for (size_t k = 0; k < c.gates.size(); ++k) {
        if (c.gates[k] == 1) lb[2 * k + 1] = 1;
        if (c.gates[k] == 0) ub[2 * k + 1] = 0;
      }
      int held = 0;
      for (const auto &x : points) {
        if (miptest::pointobjective(d, x) > best + 1e-9 || !inside(x, lb, ub)) continue;
        ++held;
        EXPECT_TRUE(inside(x, res.lb, res.ub)) << "an optimal point was dropped";
      }
      if (c.holds) {
        EXPECT_GT(held, 0);
      }
    }
    ZLVmodel *m = build(d);
    ZLVenv *env = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(env, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(env, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(env, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
  }
}

// Whole solves of random networks, integer and continuous arcs, at one and two threads: the
// enumerated optimum (continuous arcs: the integer optimum, since the network rows with
// integral supplies have integral vertices for every gate pattern).
TEST_F(NodeFlow, SolvesReachTheEnumeratedOptimum) {
  std::mt19937 rng(31415);
  int withflow = 0;
  for (int trial = 0; trial < 30; ++trial) {
    mipdef d = randomnetwork(rng, trial % 2);
    const auto points = miptest::feasiblepoints(d);
    double best = 1e100;
    for (const auto &x : points) best = std::min(best, miptest::pointobjective(d, x));
    for (char arctype : {'I', 'C'}) {
      for (int threads : {1, 2}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " arcs " + arctype + " threads " + std::to_string(threads));
        mipdef e = d;
        for (size_t j = 0; j < e.vtype.size(); j += 2) e.vtype[j] = arctype;
        {
          brtest::rootnode r;
          if (setup(r, build(e)) != nullptr) ++withflow;
        }
        ZLVmodel *m = build(e);
        ZLVenv *env = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(env, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(env, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(env, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        if (points.empty()) {
          EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_INFEASIBLE);
        } else {
          miptest::expectoptimal(m, best);
        }
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(withflow, 40);
}

}  // namespace
