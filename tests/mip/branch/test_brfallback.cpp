// The split of a node whose relaxation gave no point to branch on, and the queue keys children
// are given: a ray of an unbounded relaxation picks the column it drives towards a distant
// bound, a node whose columns are all fixed is decided by its one point, and the keys follow
// the node bound with a tie-break by the parent's fractional count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "miptest.h"
#include "mip/mip.h"
#include "runtime/memory.h"

namespace {

using namespace zelvon;

class BranchFallback : public miptest::MipEnv {};

// One bound change of each child on the worker's stack, as (sense, column, value).
struct onechange {
  char sense;
  int32_t col;
  double value;
};

std::vector<onechange> stackchanges(const mipworker *w) {
  std::vector<onechange> out;
  for (int32_t k = 0; k < w->stackn; ++k) {
    const mipnode *c = w->stack[k];
    for (int32_t q = 0; q < c->nbdchg; ++q) out.push_back({c->bdchg[q].sense, c->bdchg[q].col, c->bdchg[q].value});
  }
  return out;
}

void releasestack(brtest::rootnode &r) {
  for (int32_t k = 0; k < r.w->stackn; ++k) noderelease(r.env, r.w->stack[k], nullptr, NODE_GONE);
  r.w->stackn = 0;
}

// The ray decides the column when it drives one towards a bound at least 1e4 away; the split is
// at zero, or, without room at zero, in the range as for any general integer. Without such a
// column the narrowest integer column is split, however far out its split lies.
TEST_F(BranchFallback, RayPicksTheColumnItDrivesFurthest) {
  struct raycase {
    const char *what;
    std::vector<double> ray;
    std::vector<double> lb, ub;
    int32_t col;
    double down;  // the down child's upper bound; the up child's lower bound is down + 1
  };
  const std::vector<raycase> cases = {
      {"up to a distant bound", {0, 1, 0}, {0, 0, 0}, {3, 1e6, 3}, 1, 0.0},
      {"down to a distant bound", {0, 0, -2}, {0, 0, -1e5}, {3, 3, 3}, 2, 0.0},
      {"largest reach wins", {0.5, 1, 0}, {0, 0, 0}, {1e6, 1e5, 2}, 0, 0.0},
      {"no room at zero", {0, 1, 0}, {0, 5, 0}, {3, 1e6, 3}, 1, 500002.0},
      {"near bounds leave it to the narrowest", {0, 1, 0}, {0, 0, 0}, {3, 100, 2}, 2, 1.0},
      {"no ray", {}, {0, 0, 0}, {3, 1e6, 2}, 2, 1.0},
      // A branching bound far beyond 1e8 is the branching itself: both children carry it.
      {"far out", {}, {0, 2e8, 1}, {0, 1e100, 1}, 1, 4e8},
  };
  for (const raycase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(build(brtest::smallintmodel())), 0);
    ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
    ASSERT_EQ(nodelpinfonew(r.env, r.root), 0);
    nodelpinfo *info = r.root->data->lp;
    for (int j = 0; j < 3; ++j) {
      r.w->dom->lb[j] = c.lb[j];
      r.w->dom->ub[j] = c.ub[j];
    }
    if (!c.ray.empty()) {
      info->ray = static_cast<double *>(envmalloc(r.env, 3 * sizeof(double)));
      ASSERT_NE(info->ray, nullptr);
      for (int j = 0; j < 3; ++j) info->ray[j] = c.ray[j];
      info->raycap = 3;
      info->hasray = 1;
    }
    r.w->stackn = 0;
    ASSERT_EQ(brboundsplit(r.root, r.w, &r.wc), 0);
    const std::vector<onechange> got = stackchanges(r.w);
    ASSERT_EQ(got.size(), 2u);
    bool down = false, up = false;
    for (const onechange &g : got) {
      EXPECT_EQ(g.col, c.col);
      if (g.sense == '<') down = g.value == c.down;
      if (g.sense == '>') up = g.value == c.down + 1;
    }
    EXPECT_TRUE(down && up);
    releasestack(r);
  }
}

// A node whose columns are all fixed holds one point: the point is submitted and the node is
// closed, with or without a new incumbent.
TEST_F(BranchFallback, EveryColumnFixedSubmitsThePoint) {
  struct fixcase {
    const char *what;
    std::vector<double> point;
    bool feasible;
    double obj;
  };
  const std::vector<fixcase> cases = {
      {"feasible point", {0, 1, 2}, true, -10.0},
      {"point breaking a row", {3, 3, 3}, false, 0.0},
  };
  for (const fixcase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(build(brtest::smallintmodel())), 0);
    ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
    for (int j = 0; j < 3; ++j) r.w->dom->lb[j] = r.w->dom->ub[j] = c.point[j];
    r.w->stackn = 0;
    ASSERT_EQ(brboundsplit(r.root, r.w, &r.wc), 0);
    EXPECT_EQ(r.root->data->status, NODE_CUTOFF);
    EXPECT_EQ(r.w->stackn, 0);
    if (c.feasible) {
      EXPECT_NEAR(mipbestsolobj(r.s), c.obj, 1e-9);
    } else {
      EXPECT_GE(mipbestsolobj(r.s), MIP_INF);
    }
  }
}

// Keys: the bound, lifted by 2^-48 max(|b|, 1) times the parent's fractional count against the
// root's (at most 1; a root count below 2 counts as 1), and for deep parents by 2^-45 more; a
// search without an objective keys by the count.
TEST_F(BranchFallback, ChildKeys) {
  brtest::rootnode r;
  ASSERT_EQ(r.setup(build(brtest::smallintmodel())), 0);
  mipsearch *s = r.s;
  const double deep = 100.0 * s->prob.n + 1;
  struct keycase {
    const char *what;
    double objstep;
    int32_t rootfrac;
    double b;
    int32_t nfrac;
    int32_t depth;
    int deepterm;
    double key;
  };
  const double t48 = std::ldexp(1.0, -48);
  const double t45 = std::ldexp(1.0, -45);
  const std::vector<keycase> cases = {
      {"half the root's count", 0.0, 10, 100.0, 5, 3, 1, 100.0 + 100.0 * t48 * 0.5},
      {"more than the root's count", 0.0, 10, 100.0, 30, 3, 1, 100.0 + 100.0 * t48},
      {"root count below 2", 0.0, 1, -8.0, 5, 3, 1, -8.0 + 8.0 * t48},
      {"small bound", 0.0, 4, 0.25, 2, 3, 1, 0.25 + t48 * 0.5},
      {"no candidates", 0.0, 4, 7.0, 0, 3, 1, 7.0},
      {"deep parent", 0.0, 4, 7.0, 0, static_cast<int32_t>(deep), 1, 7.0 + 7.0 * t45},
      {"deep parent without the term", 0.0, 4, 7.0, 0, static_cast<int32_t>(deep), 0, 7.0},
      {"no objective", -MIP_INF, 4, 0.0, 6, 3, 1, 6.0},
  };
  for (const keycase &c : cases) {
    SCOPED_TRACE(c.what);
    s->objstep = c.objstep;
    s->rootfrac = c.rootfrac;
    EXPECT_EQ(brchildkey(s, c.b, c.nfrac, c.depth, c.deepterm), c.key);
  }
}

}  // namespace
