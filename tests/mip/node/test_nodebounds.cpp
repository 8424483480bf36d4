// The bound build of a node: a worker that goes on from the bounds its domain holds (the node's
// own on a later pass, its parent's on the next node of a dive) or from a saved point at an
// ancestor's bounds (a sibling or cousin of the node it held) ends with the same bounds and the
// same verdict as a worker that walks the path of headers from the root.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeBounds : public miptest::MipEnv {
 protected:
  // Eight binaries and two integers in [0, 5]: three knapsack rows, a cover row and a packing
  // row over the first three binaries (a clique), random coefficients.
  miptest::mipdef model(std::mt19937 &rng) {
    std::uniform_int_distribution<int> coef(1, 9);
    std::uniform_int_distribution<int> cost(-5, 5);
    miptest::mipdef s;
    for (int j = 0; j < 8; ++j) s.addcol(cost(rng), 0.0, 1.0, 'B');
    for (int j = 0; j < 2; ++j) s.addcol(cost(rng), 0.0, 5.0, 'I');
    for (int i = 0; i < 3; ++i) {
      miptest::row r{{}, '<', 0.0};
      double total = 0.0;
      for (int j = 0; j < 10; ++j) {
        if ((j + i) % 3 == 0) continue;
        const double a = coef(rng);
        r.terms.push_back({j, a});
        total += a * (j < 8 ? 1.0 : 5.0);
      }
      r.rhs = std::floor(0.6 * total);
      s.rows.push_back(r);
    }
    s.rows.push_back({{{3, 1.0}, {4, 1.0}, {5, 1.0}, {8, 1.0}}, '>', 2.0});
    s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 1.0});
    return s;
  }

  // One or two decisions within the bounds lb, ub: a binary fixed, an integer's range halved.
  static void decide(std::mt19937 &rng, ZLVenv *env, mipnode *node, const double *lb,
                     const double *ub, int32_t n) {
    std::uniform_int_distribution<int32_t> col(0, n - 1);
    std::uniform_int_distribution<int> coin(0, 1);
    const int count = 1 + coin(rng);
    for (int k = 0, tries = 0; k < count && tries < 50; ++tries) {
      const int32_t j = col(rng);
      if (!(ub[j] > lb[j])) continue;
      const double mid = 0.5 * (lb[j] + ub[j]);
      if (coin(rng) == 0) {
        ASSERT_EQ(nodeaddbdchg(env, node, '<', j, std::floor(mid)), 0);
      } else {
        ASSERT_EQ(nodeaddbdchg(env, node, '>', j, std::ceil(mid)), 0);
      }
      ++k;
    }
  }

  // The worker forgets what its domain holds: its next build walks from the root.
  static void fromroot(mipworker *w) {
    w->heldsearch = nullptr;
    w->savesearch = nullptr;
  }

  // Whether the worker's next build of the node starts from a saved point: the node is neither
  // the one it holds nor a child of it, and an ancestor has a point.
  static bool fromsaved(const mipworker *w, const mipnode *node) {
    if (w->savesearch == nullptr || w->nsavepts == 0) return false;
    if (w->heldsearch != nullptr &&
        (w->heldnumber == node->number ||
         (node->parent != nullptr && w->heldnumber == node->parent->number))) {
      return false;
    }
    for (const mipnode *a = node->parent; a != nullptr; a = a->parent) {
      for (int32_t q = 0; q < w->nsavepts; ++q) {
        if (w->savepts[q].number == a->number) return true;
      }
    }
    return false;
  }
};

// Random trees on seeded models: every node is built by the worker that goes on from what it
// holds (most nodes are children of the node it built last; a node elsewhere in the tree goes
// back to a saved point at its deepest ancestor the worker passed) and then by one that walks
// from the root each time; bounds and verdicts agree. A change added to a node after its build
// (as its later steps add them) is taken up by a second build of the node alike.
TEST_F(NodeBounds, GoingOnFromTheHeldBoundsMatchesTheWalkFromTheRoot) {
  std::mt19937 rng(4242);
  int built = 0, continued = 0, again = 0, dead = 0, saved = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    ZLVmodel *m = build(model(rng));
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    if (mipdominfeas(search)) {
      mipfree(env, &search);
      continue;
    }
    const int32_t n = search->prob.n;
    mipworker *held = search->workers[0];
    held->work = &wc;
    mipworker *walk = nullptr;
    ASSERT_EQ(nodeworkernew(search, 1, &walk, &wc), 0);
    std::vector<mipnode *> nodes;
    std::vector<mipnode *> open;  // built, feasible: parents for the next nodes
    mipnode *last = nullptr;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int step = 0; step < 40 && !HasFatalFailure(); ++step) {
      mipnode *parent = nullptr;
      if (!open.empty()) {
        parent = last != nullptr && u(rng) < 0.7 ? last
                                                 : open[static_cast<size_t>(u(rng) * open.size())];
      }
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(parent, search, &node), 0);
      nodes.push_back(node);
      if (parent != nullptr) {
        // Decisions within the parent's bounds: the held domain holds the last node's; another
        // parent's come from the walk's build of it.
        const propdomain *from = held->dom;
        if (parent != last) {
          int dummy = 0;
          fromroot(walk);
          ASSERT_EQ(nodebuildbds(walk, parent, &dummy, &wc), 0);
          from = walk->dom;
        }
        decide(rng, env, node, from->lb, from->ub, n);
      }
      continued += parent != nullptr && parent == last;
      int infeasible = 0;
      for (int pass = 0; pass < 2 && infeasible == 0; ++pass) {
        if (pass == 1) {
          // A later step's change, then the node's bounds again.
          decide(rng, env, node, held->dom->lb, held->dom->ub, n);
          ++again;
        }
        int infwalk = 0;
        saved += pass == 0 && fromsaved(held, node) ? 1 : 0;
        ASSERT_EQ(nodebuildbds(held, node, &infeasible, &wc), 0);
        fromroot(walk);
        ASSERT_EQ(nodebuildbds(walk, node, &infwalk, &wc), 0);
        ++built;
        ASSERT_EQ(infeasible, infwalk) << "step " << step << " pass " << pass;
        if (infeasible != 0) break;
        for (int32_t j = 0; j < n; ++j) {
          ASSERT_EQ(held->dom->lb[j], walk->dom->lb[j]) << "column " << j << " step " << step;
          ASSERT_EQ(held->dom->ub[j], walk->dom->ub[j]) << "column " << j << " step " << step;
        }
      }
      if (infeasible != 0) {
        ++dead;
        last = nullptr;
      } else {
        open.push_back(node);
        last = node;
      }
    }
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      nodefreelevel(env, *it, 2);
      nodefreelevel(env, *it, 0);
    }
    nodeworkerfree(env, &walk);
    mipfree(env, &search);
  }
  EXPECT_GT(built, 1000);
  EXPECT_GT(continued, 400);
  EXPECT_GT(again, 400);
  EXPECT_GT(dead, 20);
  EXPECT_GT(saved, 150);
}

}  // namespace
