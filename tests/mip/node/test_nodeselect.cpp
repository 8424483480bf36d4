// Node selection and dives: the rule a dive number chooses, the depth of the subtree a dive
// keeps, the entry each scoring rule picks from a hand-made stack, and whole selections on a
// small tree: the stack trimmed to the picked node's subtree with every other node back in the
// queue (none lost), nodes at the cutoff released, a dive started from the best queued node.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "env/params/params.h"
#include "miptest.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/search/mipsolve.h"
#include "mip/search/mipturns.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

nodeselruleargs solved(int32_t b) {
  nodeselruleargs a{};
  a.b = b;
  a.hassolution = 1;
  a.hasincumbent = 1;
  return a;
}

TEST(NodeSelectRule, DiveNumbersAndSettingsChooseTheRule) {
  struct rulecase {
    const char *what;
    nodeselruleargs a;
    int32_t rule;
  };
  std::vector<rulecase> cases;
  cases.push_back({"b 14: below 17", solved(14), 2});
  cases.push_back({"b 18: even, no divisor rule", solved(18), 3});
  cases.push_back({"b 52: multiple of 13 before 52 mod 43 = 9", solved(52), 5});
  cases.push_back({"b 138: 138 mod 43 = 9", solved(138), 7});
  cases.push_back({"b 77: multiple of 11 before 7", solved(77), 2});
  cases.push_back({"b 28: multiple of 7 with an incumbent", solved(28), 4});
  {
    nodeselruleargs a = solved(28);
    a.hasincumbent = 0;
    cases.push_back({"b 28 without an incumbent", a, 2});
  }
  cases.push_back({"b 57: multiple of 19, no restart", solved(57), 6});
  {
    nodeselruleargs a = solved(57);
    a.restarts = 1;
    cases.push_back({"b 57 after a restart", a, 1});
  }
  {
    nodeselruleargs a = solved(40);
    a.hassolution = 0;
    cases.push_back({"b 40 without a stored solution", a, 2});
  }
  cases.push_back({"b 3, no restart", solved(3), 6});
  {
    nodeselruleargs a = solved(3);
    a.restarts = 2;
    cases.push_back({"b 3 after restarts", a, 1});
  }
  {
    nodeselruleargs a = solved(18);
    a.branchdir = -1;
    cases.push_back({"BranchDir -1", a, 9});
  }
  {
    nodeselruleargs a = solved(18);
    a.quickdive = 1;
    a.branchdir = 1;
    cases.push_back({"quick dive before BranchDir", a, 6});
  }
  {
    nodeselruleargs a = solved(18);
    a.zeroobj = 1;
    a.allinteger = 1;
    cases.push_back({"zero objective, all integer", a, 11});
  }
  {
    nodeselruleargs a = solved(18);
    a.zeroobj = 1;
    cases.push_back({"zero objective with continuous columns", a, 3});
  }
  for (int32_t b : {3, 18, 52}) {
    nodeselruleargs a = solved(b);
    a.mipfocus = 4;
    cases.push_back({"MIPFocus 4", a, 5});
  }
  {
    nodeselruleargs a = solved(18);
    a.mipfocus = 4;
    a.zeroobj = 1;
    a.allinteger = 1;
    cases.push_back({"MIPFocus 4 over rule 11", a, 5});
  }
  // Hints steer the first dives: the deepest entry, before the quick dive and BranchDir; a zero
  // objective on an all-integer model still takes rule 11, and MIPFocus 4 rule 5.
  for (int32_t b : {1, 5, 9}) {
    nodeselruleargs a = solved(b);
    a.hintmode = 1;
    cases.push_back({"hints", a, 3});
  }
  {
    nodeselruleargs a = solved(5);
    a.hintmode = 1;
    a.quickdive = 1;
    a.branchdir = -1;
    cases.push_back({"hints before the quick dive and BranchDir", a, 3});
  }
  {
    nodeselruleargs a = solved(5);
    a.hintmode = 1;
    a.zeroobj = 1;
    cases.push_back({"hints, zero objective with continuous columns", a, 3});
  }
  {
    nodeselruleargs a = solved(5);
    a.hintmode = 1;
    a.zeroobj = 1;
    a.allinteger = 1;
    cases.push_back({"hints, zero objective, all integer", a, 11});
  }
  {
    nodeselruleargs a = solved(5);
    a.hintmode = 1;
    a.mipfocus = 4;
    cases.push_back({"hints under MIPFocus 4", a, 5});
  }
  for (const rulecase &c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t seed = static_cast<uint64_t>(c.a.b);
    EXPECT_EQ(nodeselrule(c.a, &seed), c.rule);
  }
  // Odd dive numbers with no divisor rule: 3 or, on one draw in ten, 12; the same number
  // always gives the same rule.
  int twelve = 0;
  for (int32_t b = 101; b < 2101; b += 2) {
    uint64_t s1 = static_cast<uint64_t>(b);
    uint64_t s2 = static_cast<uint64_t>(b);
    const int32_t r = nodeselrule(solved(b), &s1);
    EXPECT_EQ(r, nodeselrule(solved(b), &s2));
    if (b % 11 == 0 || b % 7 == 0 || b % 13 == 0 || b % 19 == 0 || b % 43 == 9) continue;
    EXPECT_TRUE(r == 3 || r == 12) << b;
    twelve += r == 12 ? 1 : 0;
  }
  EXPECT_GT(twelve, 20);
  EXPECT_LT(twelve, 200);
}

TEST(NodeSelectRule, SubtreeDepth) {
  struct depthcase {
    int32_t b, threads, focus, files, heap, d, k;
  };
  const depthcase cases[] = {
      {1, 1, 0, 0, 0, 50, 2},          // the first dives of the threads
      {4, 4, 0, 0, 0, 50, 2},
      {5, 4, 4, 0, 0, 50, 3},          // MIPFocus 4
      {1000, 1, 0, 1, 10000, 0, 10},   // node files and a large heap
      {1000, 1, 0, 0, 10000, 0, 3},
      {999, 1, 0, 1, 10000, 0, 3},
      {30, 1, 0, 0, 0, 0, 6},          // 30 mod 23 = 7
      {31, 1, 0, 0, 0, 1, 3},          // at least 3
      {31, 1, 0, 0, 0, 200, 5},        // log2(41)
      {31, 1, 0, 0, 0, 100000, 10},    // at most 10
  };
  for (const depthcase &c : cases) {
    SCOPED_TRACE(std::to_string(c.b) + " depth " + std::to_string(c.d));
    EXPECT_EQ(nodeseltrimdepth(c.b, c.threads, c.focus, c.files, c.heap, c.d), c.k);
  }
}

// A tree over a small model, built by hand: nodes with depths, estimates and branching data.
class NodeSelect : public miptest::MipEnv {
 protected:
  mipsearch *setup() {
    ZLVmodel *m = build(miptest::smallbinaries());
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
  mipnode *child(mipsearch *s, mipnode *parent, char dir, double bound, double est) {
    mipnode *n = nullptr;
    EXPECT_EQ(nodecreate(parent, s, &n), 0);
    n->data->brcol = n->data->depth - 1;
    n->data->brval = 0.5;
    n->data->brdir = dir;
    n->data->bound = bound;
    n->data->estimate = est;
    return n;
  }
  workctr wc;
};

// Stack of a dive at depth 3: a (depth 1), b (2), c d (3, siblings), e (3, a cousin).
//   root -> a, x;  x -> b, y;  y -> c, d;  b -> e
TEST_F(NodeSelect, ScoringRulesPickTheirEntry) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  root->data->bound = 0;
  mipnode *a = child(s, root, '<', 1, 9);
  mipnode *x = child(s, root, '>', 1, 8);
  mipnode *b = child(s, x, '<', 2, 4);
  mipnode *y = child(s, x, '>', 2, 5);
  mipnode *c = child(s, y, '<', 3, 6);
  mipnode *d = child(s, y, '>', 3, 7);
  mipnode *e = child(s, b, '>', 3, 6);
  mipnode *stack[5] = {a, b, c, d, e};
  for (mipnode *n : {root, x, y}) n->data->retention = 4;
  const double inc[6] = {0, 0, 1, 0, 0, 0};
  struct pickcase {
    int32_t rule;
    int32_t branchdir;
    const mipnode *want;
    const char *why;
  };
  const pickcase cases[] = {
      {2, 0, b, "smallest estimate"},
      {3, 0, c, "deepest, ties by the smaller estimate (c and e tie: the first)"},
      {12, 0, d, "deepest, ties by the larger estimate"},
      {7, 0, e, "deepest, up branch first (d and e), then the smaller estimate"},
      {9, 0, e, "as rule 7"},
      {9, -1, c, "deepest, down branch first"},
      {1, 0, b, "shallowest under the deepest entry's grandparent x (a is not under x)"},
      {6, 0, b, "smallest estimate under x"},
      {4, 0, d, "deepest, closest to the incumbent's column 2 at 1: the up branches, d first"},
  };
  for (const pickcase &pc : cases) {
    SCOPED_TRACE(pc.why);
    uint64_t seed = 7;
    const int32_t k = nodeselpick(stack, 5, pc.rule, pc.branchdir, inc, &seed, &wc);
    EXPECT_EQ(stack[k], pc.want);
  }
  // Rule 11: the largest priority count.
  c->data->prio = 1;
  e->data->prio = 4;
  {
    uint64_t seed = 7;
    EXPECT_EQ(stack[nodeselpick(stack, 5, 11, 0, nullptr, &seed, &wc)], e);
  }
  // Rule 5: a random entry, the same for the same seed.
  for (uint64_t sd : {1u, 2u, 3u, 99u}) {
    uint64_t s1 = sd, s2 = sd;
    const int32_t k1 = nodeselpick(stack, 5, 5, 0, nullptr, &s1, &wc);
    EXPECT_EQ(k1, nodeselpick(stack, 5, 5, 0, nullptr, &s2, &wc));
    EXPECT_GE(k1, 0);
    EXPECT_LT(k1, 5);
  }
  // Rule 4 without an incumbent scores nothing: entry 0.
  {
    uint64_t seed = 7;
    EXPECT_EQ(nodeselpick(stack, 5, 4, 0, nullptr, &seed, &wc), 0);
  }
  // Every rule charges work.
  EXPECT_GT(wc.work, 0.0);
  for (mipnode *n : {a, c, d, e, b}) noderelease(env, n, nullptr, NODE_GONE);
  mipfree(env, &s);
}

// Far-region nodes of a spatial branching are passed over by every rule; the stack above with
// b (smallest estimate, shallowest under x) flagged.
TEST_F(NodeSelect, FarRegionEntriesAreNeverPicked) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  root->data->bound = 0;
  mipnode *a = child(s, root, '<', 1, 9);
  mipnode *x = child(s, root, '>', 1, 8);
  mipnode *b = child(s, x, '<', 2, 4);
  mipnode *y = child(s, x, '>', 2, 5);
  mipnode *c = child(s, y, '<', 3, 6);
  mipnode *d = child(s, y, '>', 3, 7);
  mipnode *e = child(s, b, '>', 3, 6);
  mipnode *stack[5] = {a, b, c, d, e};
  for (mipnode *n : {root, x, y}) n->data->retention = 4;
  b->data->farregion = 1;
  b->data->prio = 9;
  struct pickcase {
    int32_t rule;
    const mipnode *want;
    const char *why;
  };
  const pickcase cases[] = {
      {2, c, "smallest estimate without b: c and e tie, the first"},
      {1, c, "shallowest under x without b"},
      {6, c, "smallest estimate under x without b"},
      {11, a, "largest priority count without b: all tie at 0, the first"},
  };
  for (const pickcase &pc : cases) {
    SCOPED_TRACE(pc.why);
    uint64_t seed = 7;
    EXPECT_EQ(stack[nodeselpick(stack, 5, pc.rule, 0, nullptr, &seed, &wc)], pc.want);
  }
  // Rule 5 with only d unflagged takes d whatever the seed; with all flagged, entry 0.
  for (mipnode *n : {a, c, e}) n->data->farregion = 1;
  for (uint64_t sd : {1u, 2u, 3u, 99u}) {
    uint64_t seed = sd;
    EXPECT_EQ(stack[nodeselpick(stack, 5, 5, 0, nullptr, &seed, &wc)], d);
  }
  d->data->farregion = 1;
  for (int32_t rule : {2, 3, 5, 12}) {
    uint64_t seed = 3;
    EXPECT_EQ(nodeselpick(stack, 5, rule, 0, nullptr, &seed, &wc), 0) << "rule " << rule;
  }
  for (mipnode *n : {a, c, d, e, b}) noderelease(env, n, nullptr, NODE_GONE);
  mipfree(env, &s);
}

// A dive that picks a far-region node keeps nothing else: the picked node's own subtree goes to
// the queue with the rest. Chain root -> l1 -> l2 -> l3 -> l4 with siblings r1, s2, s3, s4;
// the stack l4, s4, s3, s2, r1; dive 18 keeps the subtree of l4's ancestor at depth 1 (l1).
TEST_F(NodeSelect, FarRegionPickEmptiesTheStackIntoTheQueue) {
  struct farcase {
    const char *what;
    bool pickflagged;  // l4 flagged too: every entry is, so entry 0 (l4) is picked
    int32_t stackleft;
    int32_t queued;
  } cases[] = {
      {"only the others flagged: l1's subtree stays", false, 3, 1},
      {"l4 flagged: all leave the dive", true, 0, 4},
  };
  for (const farcase &fc : cases) {
    SCOPED_TRACE(fc.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    mipworker *w = s->workers[0];
    nodequeue *q = s->queue;
    w->work = &wc;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->bound = 0;
    mipnode *l1 = child(s, root, '<', 1, 10);
    mipnode *r1 = child(s, root, '>', 1, 10);
    mipnode *l2 = child(s, l1, '<', 2, 10);
    mipnode *s2 = child(s, l1, '>', 2, 10);
    mipnode *l3 = child(s, l2, '<', 3, 10);
    mipnode *s3 = child(s, l2, '>', 3, 10);
    mipnode *l4 = child(s, l3, '<', 4, 10);
    mipnode *s4 = child(s, l3, '>', 4, 10);
    for (mipnode *n : {root, l1, l2, l3}) n->data->retention = 4;
    for (mipnode *n : {l4, s4, s3, s2, r1}) {
      n->data->farregion = n != l4 || fc.pickflagged ? 1 : 0;
      ASSERT_EQ(nodequeueadd(env, w, n), 0);
    }
    ASSERT_EQ(w->stackn, 5);
    w->diveno = 18;
    mipnode *got = nullptr;
    ASSERT_EQ(nodeselect(s, w, &got), 0);
    EXPECT_EQ(got, l4);
    EXPECT_EQ(w->stackn, fc.stackleft);
    EXPECT_EQ(q->count, fc.queued);
    EXPECT_EQ(mipqueuednodes(s), 4.0);
    w->current = nullptr;
    noderelease(env, got, q, NODE_GONE);
    mipfree(env, &s);
  }
}

// A pick that branched its column against the column's hint gives way to its sibling: a down
// branch when the hint lies above the branching value, an up branch when it lies below. Stack
// of the tree above: a, b, c, d, e with c and d the children of y on column 2 at 0.5.
TEST_F(NodeSelect, HintsTurnAPickToItsSibling) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  mipnode *a = child(s, root, '<', 1, 9);
  mipnode *x = child(s, root, '>', 1, 8);
  mipnode *b = child(s, x, '<', 2, 4);
  mipnode *y = child(s, x, '>', 2, 5);
  mipnode *c = child(s, y, '<', 3, 6);
  mipnode *d = child(s, y, '>', 3, 7);
  mipnode *e = child(s, b, '>', 3, 6);
  mipnode *stack[5] = {a, b, c, d, e};
  for (mipnode *n : {root, x, y}) n->data->retention = 4;
  const int32_t n = s->prob.n;
  ASSERT_GE(n, 3);
  struct hintcase {
    const char *what;
    const mipnode *pick;
    double hint;  // on the pick's branching column; 1e101 none
    const mipnode *want;
  } cases[] = {
      {"down branch, hint above", c, 1.0, d},
      {"down branch, hint below", c, 0.0, c},
      {"down branch, hint at the branching value", c, 0.5, c},
      {"up branch, hint below", d, 0.0, c},
      {"up branch, hint above", d, 1.0, d},
      {"no hint on the column", c, ZLV_UNDEFINED, c},
      {"against the hint, no sibling on the stack", b, 1.0, b},
      {"against the hint, the sibling is not a stack entry's", e, 0.0, e},
  };
  std::vector<double> hint(static_cast<size_t>(n), ZLV_UNDEFINED);
  for (const hintcase &hc : cases) {
    SCOPED_TRACE(hc.what);
    std::fill(hint.begin(), hint.end(), ZLV_UNDEFINED);
    hint[static_cast<size_t>(hc.pick->data->brcol)] = hc.hint;
    const int32_t at = static_cast<int32_t>(std::find(stack, stack + 5, hc.pick) - stack);
    const double before = wc.work;
    EXPECT_EQ(stack[nodeselhint(stack, 5, at, hint.data(), &wc)], hc.want);
    if (hc.want != hc.pick) {
      EXPECT_GT(wc.work, before);
    }
    // Without hints the pick stays.
    EXPECT_EQ(nodeselhint(stack, 5, at, nullptr, &wc), at);
  }
  for (mipnode *m : {a, c, d, e, b}) noderelease(env, m, nullptr, NODE_GONE);
  mipfree(env, &s);
}

// Whole selections on the stack a, b, c, d of the tree above (c and d the children of y on
// column 2 at 0.5, estimates 9, 4, 6, 7): while the worker's dive number was below 10 as the
// selection began and the search has hints (not ignored), the deepest entry c is picked, and its
// sibling d when c goes against its hint; otherwise the standard rules (6 for dive 5, 2 for dive
// 12) pick b. Under MIPFocus 4 (rule 5) the random entry follows the seed of the dive number
// plus the explored-node count.
TEST_F(NodeSelect, HintModeAndSeedSteerTheSelection) {
  struct stackfix {
    mipsearch *s = nullptr;
    mipnode *root = nullptr, *x = nullptr, *y = nullptr;
    mipnode *open[4] = {};
  };
  auto make = [&](stackfix *f) {
    f->s = setup();
    ASSERT_NE(f->s, nullptr);
    mipsearch *s = f->s;
    mipworker *w = s->workers[0];
    w->work = &wc;
    ASSERT_EQ(nodecreate(nullptr, s, &f->root), 0);
    f->root->data->bound = 0;
    f->open[0] = child(s, f->root, '<', 1, 9);
    f->x = child(s, f->root, '>', 1, 8);
    f->open[1] = child(s, f->x, '<', 2, 4);
    f->y = child(s, f->x, '>', 2, 5);
    f->open[2] = child(s, f->y, '<', 3, 6);
    f->open[3] = child(s, f->y, '>', 3, 7);
    for (mipnode *m : {f->root, f->x, f->y}) m->data->retention = 4;
    for (mipnode *m : f->open) ASSERT_EQ(nodequeueadd(mipenv(s), w, m), 0);
    ASSERT_EQ(w->stackn, 4);
  };
  auto drop = [&](stackfix *f) {
    mipsearch *s = f->s;
    ZLVenv *env = mipenv(s);
    mipworker *w = s->workers[0];
    // The picked node, the stack's and, once the trim sent them there, the queue's.
    if (w->current != nullptr) noderelease(env, w->current, nullptr, NODE_GONE);
    w->current = nullptr;
    for (int32_t k = 0; k < w->stackn; ++k) noderelease(env, w->stack[k], nullptr, NODE_GONE);
    w->stackn = 0;
    nodequeueprune(s, -1e100);
    mipfree(env, &f->s);
  };
  struct hintcase {
    const char *what;
    bool hints;     // the search has hint values
    double hint;    // the hint of column 2
    int ignore;     // ZELV_PAR_IGNOREHINTS
    int32_t diveno;
    int32_t want;   // index into the open nodes a, b, c, d
  } cases[] = {
      {"hint against the deepest entry: its sibling", true, 1.0, 0, 5, 3},
      {"hint with the deepest entry", true, 0.0, 0, 5, 2},
      {"hints on other columns only: the deepest entry", true, ZLV_UNDEFINED, 0, 5, 2},
      {"hints ignored", true, 1.0, 1, 5, 1},
      {"dive 10 and later", true, 1.0, 0, 12, 1},
      {"no hints", false, 1.0, 0, 5, 1},
  };
  for (const hintcase &hc : cases) {
    SCOPED_TRACE(hc.what);
    stackfix f;
    ASSERT_NO_FATAL_FAILURE(make(&f));
    mipsearch *s = f.s;
    ZLVenv *env = mipenv(s);
    mipworker *w = s->workers[0];
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IGNOREHINTS", hc.ignore), 0);
    if (hc.hints) {
      const int32_t n = s->prob.n;
      s->hintval = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
      ASSERT_NE(s->hintval, nullptr);
      std::fill(s->hintval, s->hintval + n, ZLV_UNDEFINED);
      s->hintval[2] = hc.hint;
    }
    w->diveno = hc.diveno;
    mipnode *got = nullptr;
    ASSERT_EQ(nodeselect(s, w, &got), 0);
    EXPECT_EQ(got, f.open[hc.want]);
    EXPECT_EQ(w->stackn + s->queue->count, 3);
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IGNOREHINTS", 0), 0);
    drop(&f);
  }
  // The random rule: entry rngint(seed) mod 4 of the stack a, b, c, d, the seed being the dive
  // number plus the explored-node count; the count changes the pick.
  std::vector<int32_t> picks;
  for (double explored : {0.0, 1.0, 2.0, 3.0, 17.0, 1000.0}) {
    SCOPED_TRACE(explored);
    stackfix f;
    ASSERT_NO_FATAL_FAILURE(make(&f));
    mipsearch *s = f.s;
    mipworker *w = s->workers[0];
    mipenv(s)->par[P_MIPFocus].i = 4;  // the improvement phase's own setting
    w->diveno = 20;
    s->nodes = explored;
    uint64_t seed = static_cast<uint64_t>(20.0 + explored);
    const int32_t want = static_cast<int32_t>(static_cast<uint32_t>(rngint(&seed)) % 4u);
    mipnode *got = nullptr;
    ASSERT_EQ(nodeselect(s, w, &got), 0);
    EXPECT_EQ(got, f.open[want]);
    picks.push_back(want);
    s->nodes = 0;
    mipenv(s)->par[P_MIPFocus].i = 0;
    drop(&f);
  }
  std::sort(picks.begin(), picks.end());
  EXPECT_GT(std::unique(picks.begin(), picks.end()) - picks.begin(), 1);
}

// Whole selections: the worker's stack holds nodes of two subtrees; the picked node's subtree
// stays, the rest goes to the queue, nodes at the cutoff are gone, and every other node is
// somewhere.
TEST_F(NodeSelect, TrimKeepsOneSubtreeAndLosesNothing) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  mipworker *w = s->workers[0];
  nodequeue *q = s->queue;
  w->work = &wc;
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  root->data->bound = 0;
  std::vector<mipnode *> inner = {root};
  // A chain down to depth 6 below l (depth 1) with a sibling at every depth, and a second
  // subtree r1; the stack holds the open ends. Bounds equal depths; the chain's estimates are
  // 10, the siblings' 10 + depth.
  mipnode *l = child(s, root, '<', 1, 10);
  mipnode *r1 = child(s, root, '>', 1, 10);
  inner.push_back(r1);
  std::vector<mipnode *> open;
  open.push_back(child(s, r1, '<', 2, 10));
  open.push_back(child(s, r1, '>', 2, 10));
  std::vector<mipnode *> sib(7, nullptr);
  for (int dpt = 2; dpt <= 6; ++dpt) {
    inner.push_back(l);
    mipnode *next = child(s, l, '<', dpt, 10);
    sib[dpt] = child(s, l, '>', dpt, 10 + dpt);
    open.push_back(sib[dpt]);
    l = next;
  }
  open.push_back(l);  // the deepest chain node: depth 6, estimate 10
  for (mipnode *n : inner) n->data->retention = 4;  // processed: kept only for their children
  for (mipnode *n : open) ASSERT_EQ(nodequeueadd(env, w, n), 0);
  ASSERT_EQ(w->stackn, 8);
  ASSERT_EQ(q->count, 0);
  // BranchDir -1 (rule 9: deepest, down branch first), dive 18 (k = 3): the chain's depth-6
  // node. The subtree of its ancestor at depth 3 keeps the siblings at depths 4 to 6; the other
  // four go to the queue.
  ASSERT_EQ(ZLVsetintparam(env, "BranchDir", -1), 0);
  w->diveno = 18;
  mipnode *got = nullptr;
  ASSERT_EQ(nodeselect(s, w, &got), 0);
  ASSERT_EQ(got, l);
  EXPECT_EQ(w->current, l);
  std::vector<mipnode *> kept(w->stack, w->stack + w->stackn);
  std::sort(kept.begin(), kept.end());
  std::vector<mipnode *> want = {sib[4], sib[5], sib[6]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(kept, want);
  EXPECT_EQ(q->count, 4);
  EXPECT_EQ(mipqueuednodes(s), 7.0);
  EXPECT_EQ(nodeworkerheldbd(w), 4.0);
  EXPECT_EQ(nodequeueminbd(q), 2.0);
  w->current = nullptr;
  noderelease(env, l, q, NODE_GONE);
  // With a cutoff of 5.5 the sibling of bound 6 is released, not picked; the one of bound 5
  // is, and the sibling of bound 4 (same ancestor at depth 2) stays on the stack.
  s->store->cutoff.store(5.5);
  ASSERT_EQ(nodeselect(s, w, &got), 0);
  EXPECT_EQ(got, sib[5]);
  ASSERT_EQ(w->stackn, 1);
  EXPECT_EQ(w->stack[0], sib[4]);
  EXPECT_EQ(q->count, 4);
  w->current = nullptr;
  noderelease(env, got, q, NODE_GONE);
  // The stack's last node, then a new dive from the best queued node (bound 2).
  ASSERT_EQ(nodeselect(s, w, &got), 0);
  EXPECT_EQ(got, sib[4]);
  w->current = nullptr;
  noderelease(env, got, q, NODE_GONE);
  const int32_t dives = q->divecount;
  ASSERT_EQ(nodeselect(s, w, &got), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->data->bound, 2.0);
  EXPECT_EQ(q->divecount, dives + 1);
  EXPECT_EQ(w->diveno, q->divecount);
  EXPECT_EQ(w->divedepth, 2);
  EXPECT_EQ(q->count, 3);
  w->current = nullptr;
  noderelease(env, got, q, NODE_GONE);
  mipfree(env, &s);
}

// With ZELV_PAR_TARGETMIPGAP g and the search's bound b, a new node whose bound lies above
// b + g (|b| + 1) leaves the dive for the queue; without the setting every node stays.
TEST_F(NodeSelect, NodesAboveTheTargetObjectiveLeaveTheDive) {
  struct targetcase {
    double gap;
    double target;
    int32_t stacked;  // of the children with bounds 2.5, 3.5 and 4
  } cases[] = {{1e100, 1e100, 3}, {0.5, 3.5, 2}, {0.0, 2.0, 0}, {1.0, 5.0, 3}};
  for (const targetcase &c : cases) {
    SCOPED_TRACE("gap " + std::to_string(c.gap));
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    ASSERT_EQ(ZLVsetdblparam(env, "ZELV_PAR_TARGETMIPGAP", c.gap), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->bound = 2.0;
    // After the root loop, the node being processed holds the search's bound: b = 2.
    s->rootdone = 1;
    w->current = root;
    EXPECT_EQ(mipgapfortarget(s), c.target);
    std::vector<mipnode *> kids;
    for (const double b : {2.5, 3.5, 4.0}) kids.push_back(child(s, root, '<', b, b));
    root->data->retention = 4;
    for (mipnode *n : kids) ASSERT_EQ(nodequeueadd(env, w, n), 0);
    EXPECT_EQ(w->stackn, c.stacked);
    EXPECT_EQ(s->queue->count, 3 - c.stacked);
    for (int32_t k = 0; k < w->stackn; ++k) EXPECT_LE(w->stack[k]->data->bound, c.target);
    w->current = nullptr;
    mipfree(env, &s);
  }
}

// The lists of the parallel tree's rounds on three workers. Before a round the best queued nodes
// are dealt out, the emptiest stack first; in the round a worker's dive starts from its buffer
// heap and a node that leaves the dive waits in its local list, the queue untouched; a processed
// node waiting for its finish keeps its bound in the worker's held bound; after the round the
// driver flushes the local list and every buffered node goes back to the queue. No node is lost
// on the way.
TEST_F(NodeSelect, RoundListsDealTheBestNodesAndLoseNone) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  nodequeue *q = s->queue;
  ASSERT_EQ(miptest::addworkers(s, 3, &wc), 0);
  s->workercount = 3;
  for (int32_t k = 0; k < 3; ++k) s->workers[k]->work = &wc;
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  root->data->bound = 0;
  root->data->retention = 4;
  // The queue holds nodes of bounds 1 to 9; worker 1 dives at a node of bound 0.5 (the best
  // bound, so it counts as near-best), worker 2 at two nodes of bounds 10 and 11.
  for (int b = 9; b >= 1; --b) ASSERT_EQ(nodequeuepush(s, child(s, root, '<', b, b)), 0);
  ASSERT_EQ(nodequeueadd(env, s->workers[1], child(s, root, '<', 0.5, 0.5)), 0);
  ASSERT_EQ(nodequeueadd(env, s->workers[2], child(s, root, '<', 10, 10)), 0);
  ASSERT_EQ(nodequeueadd(env, s->workers[2], child(s, root, '>', 11, 11)), 0);
  ASSERT_EQ(mipqueuednodes(s), 12.0);
  // Six nodes in the order of the workers 0 (empty stack), 1 (one entry, near-best), 2 (two
  // entries): bounds 1 and 4 to worker 0, 2 and 5 to worker 1, 3 and 6 to worker 2.
  int32_t minc = -1;
  ASSERT_EQ(nodedistribute(s, 3, 2.0, &minc, &wc), 0);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(nodequeuekeptbd(q), 7.0);
  EXPECT_EQ(nodequeueminbd(q), 0.5);  // worker 1's stack
  const double tops[3] = {1, 2, 3};
  for (int32_t k = 0; k < 3; ++k) {
    ASSERT_EQ(s->workers[k]->bufn, 2) << "worker " << k;
    EXPECT_EQ(s->workers[k]->buf[0]->data->bound, tops[k]) << "worker " << k;
  }
  EXPECT_EQ(minc, 0);
  EXPECT_EQ(mipqueuednodes(s), 12.0);
  EXPECT_EQ(nodeworkerheldbd(s->workers[0]), 1.0);
  // In a round: worker 0 starts a dive from its buffer (the bound-1 node), numbered after the
  // search's dives; a child that leaves the dive (above the target objective) goes into the
  // local list, neither the buffer nor the queue.
  const int32_t dives = q->divecount;
  s->parallel.store(1);
  mipworker *w = s->workers[0];
  mipnode *got = nullptr;
  ASSERT_EQ(nodeselect(s, w, &got), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->data->bound, 1.0);
  EXPECT_EQ(w->diveno, dives + 1);
  EXPECT_EQ(w->bufn, 1);
  ASSERT_EQ(ZLVsetdblparam(env, "ZELV_PAR_TARGETMIPGAP", 0.0), 0);
  s->rootdone = 1;
  got->data->retention = 4;
  ASSERT_EQ(nodequeueadd(env, w, child(s, got, '<', 8.5, 8.5)), 0);
  EXPECT_EQ(w->stackn, 0);
  EXPECT_EQ(w->bufn, 1);
  EXPECT_EQ(w->localn, 1);
  EXPECT_EQ(q->count, 3);
  ASSERT_EQ(ZLVsetdblparam(env, "ZELV_PAR_TARGETMIPGAP", 1e100), 0);
  // The processed node waits for its finish: its bound counts while it may come back, not once
  // it is proven infeasible.
  w->current = nullptr;
  ASSERT_EQ(nodeworkerdefer(env, w, got, 0), 0);
  EXPECT_EQ(nodeworkerheldbd(w), 1.0);
  got->data->status = NODE_INFEASIBLE;
  EXPECT_EQ(nodeworkerheldbd(w), 4.0);
  s->parallel.store(0);
  w->fin[0].node = nullptr;
  w->finn = 0;
  noderelease(env, got, q, NODE_HEADERONLY);  // kept for its child
  // After the round: the local list flushed and every buffered node back in the queue, the pull
  // counted as a dive.
  ASSERT_EQ(nodelocalflush(w), 0);
  ASSERT_EQ(nodequeueroundend(s), 0);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(s->workers[k]->bufn, 0);
  EXPECT_EQ(q->count, 9);
  EXPECT_EQ(q->divecount, dives + 1);
  EXPECT_EQ(mipqueuednodes(s), 12.0);
  EXPECT_EQ(nodequeuekeptbd(q), 2.0);
  EXPECT_EQ(nodequeueminbd(q), 0.5);
  mipfree(env, &s);
}

// The driver finishes a round's processed nodes one by one. A node whose LP stopped early goes
// back to the queue, but its finish first tests whether the search may stop: its bound must
// still count then, or an incumbent above it would close the gap over an unexplored subtree.
TEST_F(NodeSelect, NodesBeingFinishedKeepTheirBound) {
  const struct {
    const char *what;
    int32_t status;
  } cases[] = {
      {"node LP interrupted", NODE_INTERRUPTED},
      {"node left open", NODE_OPEN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *env = mipenv(s);
    // The incumbent x2 = 1 of objective 3; the only open node has bound 1.
    const std::vector<double> x{0, 0, 1, 0, 0, 0};
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
    ASSERT_EQ(mipbestsolobj(s), 3.0);
    s->rootdone = 1;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->bound = 0;
    root->data->retention = 4;
    mipnode *n = child(s, root, '<', 1, 1);
    mipworker *w = s->workers[0];
    w->current = nullptr;
    ASSERT_EQ(nodeworkerdefer(env, w, n, NODEDEFER_FLUSHED), 0);
    n->data->status = c.status;
    noderelease(env, root, s->queue, NODE_HEADERONLY);  // kept for its child
    EXPECT_EQ(mipobjbounds(s, 0), 1.0);
    ASSERT_EQ(nodeworkerfinish(s, w, &wc), 0);
    EXPECT_EQ(s->status.load(), MIP_RUNNING);
    EXPECT_EQ(w->finn, 0);
    EXPECT_EQ(w->current, nullptr);
    EXPECT_EQ(s->queue->count, 1);
    EXPECT_EQ(nodequeueminbd(s->queue), 1.0);
    EXPECT_EQ(mipobjbounds(s, 0), 1.0);
    mipfree(env, &s);
  }
}

// In a round of the parallel tree every worker reads the search's bound and open-node count as
// the nodes outside its lists stood when the round started, plus its own lists, while the others
// change theirs; a node a worker drops at the cutoff waits for the driver, since it shares its
// parent with nodes of other workers. Real threads work side by side (the suite also runs in the
// thread-sanitizer build).
class ThreadsRoundView : public NodeSelect {
 protected:
  // W worker records for the search and a root below which the test hangs its nodes.
  void roundsetup(mipsearch *s, int32_t W, mipnode **root) {
    ASSERT_EQ(miptest::addworkers(s, W, &wc), 0);
    s->workercount = W;
    s->rootdone = 1;
    ASSERT_EQ(nodecreate(nullptr, s, root), 0);
    (*root)->data->bound = 0;
    (*root)->data->retention = 4;
  }
};

TEST_F(ThreadsRoundView, WorkersReadTheRoundStartAndTheirOwnLists) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  constexpr int32_t W = 3;
  mipnode *root = nullptr;
  roundsetup(s, W, &root);
  ASSERT_FALSE(HasFatalFailure());
  // The queue holds bounds 5 and 6, worker 1's buffer 2, worker 2's buffer 3 and 4. Worker 1
  // has children of bounds 2.5 and 7 to take into its lists during the round; workers 1 and 2
  // each drop one node at the cutoff, all of them children of the root.
  ASSERT_EQ(nodequeuepush(s, child(s, root, '<', 5, 5)), 0);
  ASSERT_EQ(nodequeuepush(s, child(s, root, '>', 6, 6)), 0);
  ASSERT_EQ(nodeworkerheappush(env, s->workers[1], child(s, root, '<', 2, 2)), 0);
  ASSERT_EQ(nodeworkerheappush(env, s->workers[2], child(s, root, '<', 3, 3)), 0);
  ASSERT_EQ(nodeworkerheappush(env, s->workers[2], child(s, root, '>', 4, 4)), 0);
  mipnode *more[2] = {child(s, root, '<', 2.5, 2.5), child(s, root, '>', 7, 7)};
  mipnode *dropped[2] = {child(s, root, '<', 20, 20), child(s, root, '>', 21, 21)};
  for (int32_t k = 0; k < W; ++k) s->workers[k]->work = &wc;
  // The incumbent (objective 12) puts the dropped nodes above the cutoff.
  const std::vector<double> x(6, 1.0);
  int improved = 0;
  ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
  ASSERT_LT(mipcutoffval(s), 20.0);
  ASSERT_EQ(mipturnsnew(env, W, &s->turns), 0);
  ASSERT_EQ(mipqueuebound(s), 2.0);
  ASSERT_EQ(mipqueuednodes(s), 5.0);
  mipboundsroundstart(s, W);
  s->parallel.store(1);
  // What each worker must read throughout: its bound and its open-node count.
  const double bound[W] = {2.0, 2.0, 2.0};
  const double count[W] = {5.0, 5.0, 5.0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < W; ++k) {
    threads.emplace_back([&, k] {
      workctr own{};
      mipturnbinding b = miptest::workerbinding(s, k);
      mipturnbind(&b);
      mipworker *w = s->workers[k];
      w->work = &own;
      for (int i = 0; i < 200; ++i) {
        if (k == 1 && i == 50) {
          // The dive starts from the buffer; the new children go into the buffer (the bound
          // the worker reads moves with its own lists only).
          if (noderefilllocal(s, w) != 0 || w->stackn != 1) wrong++;
          for (mipnode *m : more) {
            if (nodeworkerheappush(env, w, m) != 0) wrong++;
          }
        }
        if (k >= 1 && i == 100 && nodeworkerdrop(w, dropped[k - 1]) != 0) wrong++;
        if (mipqueuebound(s) != bound[k]) wrong++;
        const double extra = k == 1 && i >= 50 ? 2.0 : 0.0;
        if (mipqueuednodes(s) != count[k] + extra) wrong++;
      }
      mipturnunbind(&b);
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  s->parallel.store(0);
  // The dropped nodes wait in the local lists for the driver, whose flush releases them after
  // the round.
  for (int32_t k = 1; k < W; ++k) {
    ASSERT_EQ(s->workers[k]->localn, 1) << "worker " << k;
    EXPECT_EQ(s->workers[k]->local[0], dropped[k - 1]);
    EXPECT_NE(dropped[k - 1]->data, nullptr);
    s->workers[k]->work = &wc;
    const int32_t queued = s->queue->count;
    ASSERT_EQ(nodelocalflush(s->workers[k]), 0);
    EXPECT_EQ(s->workers[k]->localn, 0);
    EXPECT_EQ(s->queue->count, queued);
  }
  // Outside the round the driver reads every list.
  EXPECT_EQ(mipqueuebound(s), 2.0);
  EXPECT_EQ(mipqueuednodes(s), 7.0);
  for (int32_t k = 0; k < W; ++k) s->workers[k]->work = &wc;
  ASSERT_EQ(nodequeueroundend(s), 0);
  for (int32_t k = 0; k < W; ++k) ASSERT_EQ(nodeworkerflush(s->workers[k]), 0);
  EXPECT_EQ(s->queue->count, 7);
  mipturnsfree(env, &s->turns);
  noderelease(env, root, s->queue, NODE_HEADERONLY);
  mipfree(env, &s);
}

// A point a worker submits in a round waits for the driver: in the pending record of the node
// the worker processes, or between its nodes in the worker's own record; the store takes them
// only when the driver flushes them after the round, and only the worker whose point the flush
// is sure to take prunes by it before. Two workers submit at once.
TEST_F(ThreadsRoundView, SolutionsOfARoundWaitForTheDriver) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *env = mipenv(s);
  constexpr int32_t W = 2;
  mipnode *root = nullptr;
  roundsetup(s, W, &root);
  ASSERT_FALSE(HasFatalFailure());
  // Worker 0 processes a node, worker 1 none.
  mipnode *at = child(s, root, '<', 1, 1);
  ASSERT_EQ(noderelease(env, at, nullptr, NODE_ACTIVE), 0);
  s->workers[0]->current = at;
  for (int32_t k = 0; k < W; ++k) s->workers[k]->work = &wc;
  ASSERT_EQ(mipturnsnew(env, W, &s->turns), 0);
  // Feasible points of objective 3 (x2 = 1) and 1 (x0 = 1).
  const std::vector<double> points[W] = {{0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0}};
  mipboundsroundstart(s, W);
  s->parallel.store(1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < W; ++k) {
    threads.emplace_back([&, k] {
      workctr own{};
      mipturnbinding b = miptest::workerbinding(s, k);
      mipturnbind(&b);
      int improved = -1;
      if (solsubmit(s, nullptr, points[k].data(), SOL_HEURISTIC, &improved, &own) != 0) wrong++;
      if (improved != 0) wrong++;
      if (mipbestsolobj(s) != MIP_INF) wrong++;
      // The point buffered at worker 0's node is sure to be taken: that worker prunes by its
      // cutoff for the rest of the round. Worker 1's point lowers nothing before the flush.
      if (k == 0 ? !(mipcutoffval(s) < 3.0) : mipcutoffval(s) < MIP_INF) wrong++;
      mipturnunbind(&b);
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  s->parallel.store(0);
  EXPECT_EQ(s->store->count, 0);
  EXPECT_EQ(mipcutoffval(s), MIP_INF);
  ASSERT_NE(at->data->pend, nullptr);
  EXPECT_EQ(at->data->pend->nsols, 1);
  EXPECT_EQ(s->workers[0]->pend, nullptr);
  ASSERT_NE(s->workers[1]->pend, nullptr);
  EXPECT_EQ(s->workers[1]->pend->nsols, 1);
  // The driver's flushes, in worker order: the store takes both, the better one leads.
  nodeflushout out{};
  ASSERT_EQ(nodeflushnode(s, at, at->data->pend, &out, &wc), 0);
  EXPECT_EQ(mipbestsolobj(s), 3.0);
  ASSERT_EQ(nodeflushpending(s, s->workers[1]->pend, nullptr, &wc), 0);
  EXPECT_EQ(s->store->count, 2);
  EXPECT_EQ(mipbestsolobj(s), 1.0);
  s->workers[0]->current = nullptr;
  mipturnsfree(env, &s->turns);
  noderelease(env, root, s->queue, NODE_HEADERONLY);  // kept for its child
  noderelease(env, at, s->queue, NODE_GONE);
  mipfree(env, &s);
}

}  // namespace
