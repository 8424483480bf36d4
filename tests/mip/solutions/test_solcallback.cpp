// The MIP callbacks. MIPSOL sees every solution that would improve the incumbent, in the model's
// own columns, and may reject it with lazy constraints: a knapsack whose conflict pairs are only
// given lazily, at the solutions that break them, must end at the optimum of the full model,
// with or without presolve and at one or several threads. MIPNODE sees the node relaxations,
// and its lazy constraints, user cuts and solutions enter the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "miptest.h"

namespace {

using miptest::expectoptimal;
using miptest::mipdef;

class SolutionCallback : public miptest::MipEnv {};

constexpr int COLS = 12;

struct lazyrec {
  int calls = 0;
  int lazies = 0;
  int badsize = 0;
};

// Conflict pairs (0,1), (2,3), ...: at most one of each pair.
int lazypairs(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *rec = static_cast<lazyrec *>(usrdata);
  rec->calls++;
  std::vector<double> x(COLS + 1, -7.0);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 1;
  if (x[COLS] != -7.0) rec->badsize++;
  for (int a = 0; a + 1 < COLS; a += 2) {
    if (x[a] + x[a + 1] > 1.5) {
      const int ind[2] = {a, a + 1};
      const double val[2] = {1.0, 1.0};
      if (ZLVcblazy(cbdata, 2, ind, val, '<', 1.0) != 0) return 1;
      rec->lazies++;
    }
  }
  return 0;
}

// A knapsack over 12 binaries; *best is the optimum with the conflict pairs, *opt (when given)
// an optimal vector.
mipdef pairknapsack(unsigned seed, double *best, std::vector<double> *opt = nullptr) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(4, 20);
  std::uniform_int_distribution<int> value(5, 40);
  mipdef s;
  s.sense = -1;
  miptest::row r{{}, '<', 0};
  double total = 0;
  for (int j = 0; j < COLS; ++j) {
    s.obj.push_back(value(rng));
    r.terms.push_back({j, static_cast<double>(weight(rng))});
    total += r.terms.back().second;
  }
  r.rhs = std::floor(total / 2);
  s.rows = {r};
  *best = -1;
  for (int mask = 0; mask < (1 << COLS); ++mask) {
    double w = 0, v = 0;
    bool ok = true;
    for (int j = 0; j < COLS; ++j) {
      if ((mask >> j) & 1) {
        w += r.terms[j].second;
        v += s.obj[j];
      }
    }
    for (int a = 0; a + 1 < COLS; a += 2) {
      if (((mask >> a) & 1) && ((mask >> (a + 1)) & 1)) ok = false;
    }
    if (ok && w <= r.rhs && v > *best) {
      *best = v;
      if (opt != nullptr) {
        opt->assign(COLS, 0.0);
        for (int j = 0; j < COLS; ++j) (*opt)[j] = (mask >> j) & 1;
      }
    }
  }
  return s;
}

// Settings of the lazy-constraint solves: LazyConstraints on, a proven optimum.
void lazysettings(ZLVmodel *m, int presolve, int threads) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "LazyConstraints", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
}

// The optimum of the full model, and every conflict pair held by the solution.
void expectpairsoptimal(ZLVmodel *m, double best) {
  expectoptimal(m, best);
  const std::vector<double> x = miptest::solution(m);
  for (int a = 0; a + 1 < COLS; a += 2) EXPECT_LE(x[a] + x[a + 1], 1.0 + 1e-6) << a;
}

TEST_F(SolutionCallback, LazyConstraintsRejectSolutions) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    const mipdef s = pairknapsack(seed, &best);
    for (int presolve : {0, -1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " presolve " + std::to_string(presolve) +
                     " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        lazysettings(m, presolve, threads);
        lazyrec rec;
        ASSERT_EQ(ZLVsetcallbackfunc(m, lazypairs, &rec), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectpairsoptimal(m, best);
        EXPECT_GT(rec.calls, 0);
        EXPECT_GT(rec.lazies, 0);
        EXPECT_EQ(rec.badsize, 0);
      }
    }
  }
}

// The lazy constraints a MIPSOL callback gives keep the parallel tree reproducible: the same
// settings give the same nodes, iterations, callback calls and answer at every run.
TEST_F(SolutionCallback, LazyTreesAreTheSameAtEveryRun) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    const mipdef s = pairknapsack(seed, &best);
    for (int threads : {3, 4}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      double nodes = -1, iters = -1;
      int calls = -1, lazies = -1;
      std::vector<double> first;
      for (int rep = 0; rep < 3; ++rep) {
        ZLVmodel *m = build(s);
        lazysettings(m, -1, threads);
        lazyrec rec;
        ASSERT_EQ(ZLVsetcallbackfunc(m, lazypairs, &rec), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectpairsoptimal(m, best);
        const std::vector<double> x = miptest::solution(m);
        if (rep == 0) {
          nodes = miptest::dblattr(m, "NodeCount");
          iters = miptest::dblattr(m, "IterCount");
          calls = rec.calls;
          lazies = rec.lazies;
          first = x;
          continue;
        }
        EXPECT_EQ(miptest::dblattr(m, "NodeCount"), nodes);
        EXPECT_EQ(miptest::dblattr(m, "IterCount"), iters);
        EXPECT_EQ(rec.calls, calls);
        EXPECT_EQ(rec.lazies, lazies);
        EXPECT_EQ(x, first);
      }
    }
  }
}

struct noderec {
  int nodes = 0;
  int lazies = 0;
  int cuts = 0;
  int badrel = 0;
  int submitted = 0;
  std::vector<double> solution;  // submitted at the first node when not empty
  bool partial = false;          // submit only the even columns, the rest undefined
};

// At a node: conflict pairs the relaxation breaks become lazy constraints, and the valid cut
// x0 + x1 + x2 + x3 <= 2 (implied by the pairs (0,1) and (2,3)) enters as a user cut.
int nodepairs(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  if (where == ZLV_CB_MIPSOL) return lazypairs(model, cbdata, where, usrdata);
  if (where != ZLV_CB_MIPNODE) return 0;
  auto *rec = static_cast<noderec *>(usrdata);
  int status = -1;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_STATUS, &status) != 0) return 1;
  if (status != ZLV_OPTIMAL) return 0;
  rec->nodes++;
  if (!rec->solution.empty() && rec->submitted == 0) {
    std::vector<double> x = rec->solution;
    if (rec->partial) {
      for (int j = 1; j < COLS; j += 2) x[j] = ZLV_UNDEFINED;
    }
    double obj = 0;
    if (ZLVcbsolution(cbdata, x.data(), &obj) != 0) return 1;
    rec->submitted++;
  }
  std::vector<double> x(COLS, -7.0);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_REL, x.data()) != 0) return 1;
  for (int j = 0; j < COLS; ++j) {
    if (x[j] < -1e-6 || x[j] > 1 + 1e-6) rec->badrel++;
  }
  for (int a = 0; a + 1 < COLS; a += 2) {
    if (x[a] + x[a + 1] > 1 + 1e-6) {
      const int ind[2] = {a, a + 1};
      const double val[2] = {1.0, 1.0};
      if (ZLVcblazy(cbdata, 2, ind, val, '<', 1.0) != 0) return 1;
      rec->lazies++;
    }
  }
  if (x[0] + x[1] + x[2] + x[3] > 2 + 1e-6) {
    const int ind[4] = {0, 1, 2, 3};
    const double val[4] = {1.0, 1.0, 1.0, 1.0};
    if (ZLVcbcut(cbdata, 4, ind, val, '<', 2.0) != 0) return 1;
    rec->cuts++;
  }
  return 0;
}

TEST_F(SolutionCallback, NodeCallbackCutsLazyConstraintsAndSolutions) {
  for (unsigned seed : {1u, 5u}) {
    double best = 0;
    const mipdef s = pairknapsack(seed, &best);
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " presolve " + std::to_string(presolve));
      ZLVmodel *m = build(s);
      lazysettings(m, presolve, 0);
      noderec rec;
      ASSERT_EQ(ZLVsetcallbackfunc(m, nodepairs, &rec), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      expectpairsoptimal(m, best);
      EXPECT_GT(rec.nodes, 0);
      EXPECT_GT(rec.lazies, 0);
      EXPECT_EQ(rec.badrel, 0);
    }
  }
}

TEST_F(SolutionCallback, NodeCallbackSolutionsBecomeIncumbents) {
  double best = 0;
  std::vector<double> opt;
  const mipdef s = pairknapsack(2, &best, &opt);
  for (bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "partial" : "complete");
    ZLVmodel *m = build(s);
    lazysettings(m, 0, 0);
    noderec rec;
    rec.solution = opt;
    rec.partial = partial;
    ASSERT_EQ(ZLVsetcallbackfunc(m, nodepairs, &rec), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectpairsoptimal(m, best);
    EXPECT_EQ(rec.submitted, 1);
  }
}

// A solution the node callback gives at a node after the root, while the tree may run in
// parallel, reaches the pool: a feasible point no better than the optimum (only item 0 taken)
// is among the pool's solutions at the end, at one thread and at three.
int laternode(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  if (where == ZLV_CB_MIPSOL) return lazypairs(model, cbdata, where, usrdata);
  if (where != ZLV_CB_MIPNODE) return 0;
  auto *rec = static_cast<noderec *>(usrdata);
  double nodes = 0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_NODCNT, &nodes) != 0) return 1;
  if (rec->submitted > 0 || nodes < 1) return 0;
  std::vector<double> x = rec->solution;
  double obj = 0;
  if (ZLVcbsolution(cbdata, x.data(), &obj) != 0) return 1;
  rec->submitted++;
  return 0;
}

TEST_F(SolutionCallback, NodeCallbackSolutionsAfterTheRootReachThePool) {
  double best = 0;
  const mipdef s = pairknapsack(3, &best);
  std::vector<double> single(COLS, 0.0);
  single[0] = 1.0;
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ZLVmodel *m = build(s);
    lazysettings(m, 0, threads);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", 100), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    noderec rec;
    rec.solution = single;
    ASSERT_EQ(ZLVsetcallbackfunc(m, laternode, &rec), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectpairsoptimal(m, best);
    ASSERT_EQ(rec.submitted, 1);
    bool found = false;
    const int count = miptest::intattr(m, "SolCount");
    for (int k = 0; k < count && !found; ++k) {
      ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", k), 0);
      std::vector<double> x(COLS);
      ASSERT_EQ(ZLVgetdblattrarray(m, "Xn", 0, COLS, x.data()), 0);
      found = x == single;
    }
    EXPECT_TRUE(found);
  }
}

// A small integer model whose held rows reach the search only as lazy constraints, one at each
// MIPSOL candidate that breaks one: a node may need more LP solves than one visit gives it
// (strong branching fixings, then a lazy row at each candidate) and must then be visited again,
// not decided by its stale LP point; and every lazy row is kept, also one whose negation is
// held already.
struct heldcase {
  const char *name;
  std::vector<double> lb, ub, obj;
  std::vector<std::pair<std::vector<double>, double>> rows;  // a x <= b
  std::vector<int> held;
  std::vector<double> start;  // empty: none
  std::vector<std::pair<const char *, const char *>> params;
};

struct heldrec {
  const heldcase *c = nullptr;
  int lazies = 0;
};

int heldrows(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *rec = static_cast<heldrec *>(usrdata);
  const heldcase &c = *rec->c;
  const int n = static_cast<int>(c.obj.size());
  std::vector<double> x(n);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 1;
  for (int k : c.held) {
    const auto &[a, b] = c.rows[k];
    double act = 0;
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      act += a[j] * x[j];
      if (a[j] != 0) {
        ind.push_back(j);
        val.push_back(a[j]);
      }
    }
    if (act > b + 1e-6) {
      if (ZLVcblazy(cbdata, static_cast<int>(ind.size()), ind.data(), val.data(), '<', b) != 0) return 1;
      rec->lazies++;
    }
  }
  return 0;
}

// The optimum of the full model by enumeration of the integer box; false when it is infeasible.
bool heldoptimum(const heldcase &c, double *best) {
  const int n = static_cast<int>(c.obj.size());
  std::vector<double> p(c.lb);
  bool found = false;
  while (true) {
    bool ok = true;
    for (const auto &[a, b] : c.rows) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += a[j] * p[j];
      if (act > b) ok = false;
    }
    if (ok) {
      double v = 0;
      for (int j = 0; j < n; ++j) v += c.obj[j] * p[j];
      if (!found || v < *best) *best = v;
      found = true;
    }
    int j = 0;
    while (j < n && p[j] >= c.ub[j]) p[j] = c.lb[j], ++j;
    if (j == n) break;
    p[j] += 1;
  }
  return found;
}

// Every solution the pool reports has been through the MIPSOL callback, also one that did not
// improve the incumbent: with the optimum given as the start, a node callback offers a worse
// point that breaks a conflict pair no lazy constraint holds yet; the MIPSOL callback must see
// it and reject it, so that no pooled solution breaks a pair (also in pool search).
int worsepair(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  if (where == ZLV_CB_MIPSOL) return lazypairs(model, cbdata, where, usrdata);
  if (where != ZLV_CB_MIPNODE) return 0;
  auto *rec = static_cast<noderec *>(usrdata);
  if (rec->submitted > 0) return 0;
  int status = -1;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_STATUS, &status) != 0) return 1;
  if (status != ZLV_OPTIMAL) return 0;
  std::vector<double> x = rec->solution;
  double obj = 0;
  if (ZLVcbsolution(cbdata, x.data(), &obj) != 0) return 1;
  rec->submitted++;
  return 0;
}

TEST_F(SolutionCallback, EveryPooledSolutionHoldsTheLazyConstraints) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    std::vector<double> opt;
    const mipdef s = pairknapsack(seed, &best, &opt);
    // The lightest pair, both taken: within the knapsack row, worse than the optimum.
    std::vector<double> worse(COLS, 0.0);
    worse[0] = worse[1] = 1.0;
    ASSERT_LE(s.rows[0].terms[0].second + s.rows[0].terms[1].second, s.rows[0].rhs);
    ASSERT_LT(s.obj[0] + s.obj[1], best);
    for (int mode : {0, 2}) {
      for (int presolve : {0, -1}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " pool search " + std::to_string(mode) +
                     " presolve " + std::to_string(presolve));
        ZLVmodel *m = build(s);
        lazysettings(m, presolve, 1);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", 50), 0);
        ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", mode), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        noderec rec;
        rec.solution = worse;
        ASSERT_EQ(ZLVsetcallbackfunc(m, worsepair, &rec), 0);
        ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, COLS, opt.data()), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectpairsoptimal(m, best);
        EXPECT_EQ(rec.submitted, 1);
        const int count = miptest::intattr(m, "SolCount");
        ASSERT_GE(count, 1);
        for (int k = 0; k < count; ++k) {
          SCOPED_TRACE("solution " + std::to_string(k));
          ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", k), 0);
          std::vector<double> x(COLS);
          ASSERT_EQ(ZLVgetdblattrarray(m, "Xn", 0, COLS, x.data()), 0);
          for (int a = 0; a + 1 < COLS; a += 2) EXPECT_LE(x[a] + x[a + 1], 1.0 + 1e-6) << a;
          double intvio = 0;
          EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
        }
      }
    }
  }
}

TEST_F(SolutionCallback, ANodeRejectedByLazyRowsIsSolvedAgain) {
  const std::vector<heldcase> cases = {
      // No model row at all: three lazy rows, one per candidate, after strong branching
      // tightened the root twice (the node's fourth LP gave the third rejected candidate).
      {"every row lazy",
       {-2, -2, -2, 0, -2},
       {2, 1, 2, 3, 0},
       {0, -3, 5, 1, 4},
       {{{0, -2, -2, 0, 0}, 6}, {{0, 4, 0, 1, 4}, 0}, {{0, -3, 0, 3, 0}, 9}, {{2, 0, 0, 0, -4}, 4},
        {{-3, 0, 0, 3, 0}, -2}},
       {1, 3, 4},
       {},
       {{"Presolve", "0"}, {"Threads", "1"}}},
      // Infeasible with its held rows (x1 <= 1 and x1 >= 2); a start that breaks them.
      {"infeasible, start",
       {-1, 0},
       {3, 2},
       {4, -5},
       {{{-4, 0}, 0}, {{0, 3}, 4}, {{0, -4}, -8}, {{-3, 0}, -2}, {{2, -2}, 1}},
       {0, 1, 2, 3},
       {-1, 1},
       {}},
      {"infeasible, start, no cuts",
       {-1, -2, -2},
       {1, 1, 1},
       {4, -5, -5},
       {{{0, 0, 0}, 1}, {{0, 0, 0}, 2}, {{0, -3, -2}, -1}, {{0, -1, 0}, 2}, {{-4, -4, 0}, -7},
        {{-3, 1, 2}, -5}},
       {1, 2, 4, 5},
       {0, -1, -2},
       {{"Cuts", "0"}, {"Heuristics", "0"}}},
      // x3 = 1 held as the two rows x3 <= 1 and -x3 <= -1, each given once its side is broken.
      {"both sides of an equality",
       {-1, -2, -2, 0, 0},
       {1, 2, 0, 4, 3},
       {-3, 5, 0, 5, -3},
       {{{0, 0, -4, -2, 0}, 2}, {{1, 0, 0, 0, 0}, 2}, {{-3, 1, 4, -1, 0}, 3}, {{0, 0, 0, 1, 0}, 1},
        {{0, 0, -1, 0, -4}, -8}, {{0, 0, 0, -1, 0}, -1}},
       {0, 1, 2, 3, 4, 5},
       {0, 2, -1, 3, 0},
       {}},
  };
  for (const heldcase &c : cases) {
    SCOPED_TRACE(c.name);
    double best = 0;
    const bool feasible = heldoptimum(c, &best);
    const int n = static_cast<int>(c.obj.size());
    mipdef s;
    s.obj = c.obj;
    s.lb = c.lb;
    s.ub = c.ub;
    s.vtype = std::string(n, 'I');
    for (size_t k = 0; k < c.rows.size(); ++k) {
      if (std::find(c.held.begin(), c.held.end(), static_cast<int>(k)) != c.held.end()) continue;
      miptest::row r{{}, '<', c.rows[k].second};
      for (int j = 0; j < n; ++j) {
        if (c.rows[k].first[j] != 0) r.terms.push_back({j, c.rows[k].first[j]});
      }
      s.rows.push_back(r);
    }
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "LazyConstraints", 1), 0);
    for (const auto &[name, value] : c.params) ASSERT_EQ(ZLVsetparam(e, name, value), 0);
    if (!c.start.empty()) {
      std::vector<double> start = c.start;
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, n, start.data()), 0);
    }
    heldrec rec;
    rec.c = &c;
    ASSERT_EQ(ZLVsetcallbackfunc(m, heldrows, &rec), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_GT(rec.lazies, 0);
    if (!feasible) {
      EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_INFEASIBLE);
      continue;
    }
    expectoptimal(m, best);
    const std::vector<double> x = miptest::solution(m);
    for (const auto &[a, b] : c.rows) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += a[j] * x[j];
      EXPECT_LE(act, b + 1e-6);
    }
  }
}

// A MIPNODE callback that gives one conflict pair at a time, in the tree only, as a lazy
// constraint that the node's relaxation breaks: a node may need more LP solves than one visit
// gives it and must then go on with what it has (branched or queued), not be dropped.
struct onepairrec {
  int calls = 0;
  int lazies = 0;
};

int onepair(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  auto *rec = static_cast<onepairrec *>(usrdata);
  if (where == ZLV_CB_MIPSOL) {
    lazyrec inner;
    const int rc = lazypairs(model, cbdata, where, &inner);
    rec->lazies += inner.lazies;
    return rc;
  }
  if (where != ZLV_CB_MIPNODE) return 0;
  int status = -1;
  double nodes = 0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_STATUS, &status) != 0) return 1;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_NODCNT, &nodes) != 0) return 1;
  if (status != ZLV_OPTIMAL || nodes < 1) return 0;
  rec->calls++;
  std::vector<double> x(COLS, 0.0);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPNODE_REL, x.data()) != 0) return 1;
  for (int a = 0; a + 1 < COLS; a += 2) {
    if (x[a] + x[a + 1] > 1 + 1e-6) {
      const int ind[2] = {a, a + 1};
      const double val[2] = {1.0, 1.0};
      rec->lazies++;
      return ZLVcblazy(cbdata, 2, ind, val, '<', 1.0);
    }
  }
  return 0;
}

TEST_F(SolutionCallback, NodesGoOnWhenTheCallbackChangesThemAtEveryCall) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    double best = 0;
    const mipdef s = pairknapsack(seed, &best);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ZLVmodel *m = build(s);
    lazysettings(m, 0, 1);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    onepairrec rec;
    ASSERT_EQ(ZLVsetcallbackfunc(m, onepair, &rec), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    expectpairsoptimal(m, best);
  }
}

TEST_F(SolutionCallback, LazyConstraintsNeedTheParameter) {
  double best = 0;
  const mipdef s = pairknapsack(4, &best);
  ZLVmodel *m = build(s);
  lazyrec rec;
  ASSERT_EQ(ZLVsetcallbackfunc(m, lazypairs, &rec), 0);
  // Without LazyConstraints the callback's lazy constraint is refused and the callback stops
  // the solve with its own code.
  EXPECT_NE(ZLVoptimize(m), 0);
  EXPECT_EQ(rec.lazies, 0);
  EXPECT_GT(rec.calls, 0);
}

}  // namespace

// MIP starts meet the MIPSOL callback while the starts are processed, before any search: the
// callback sees a start's point once (the search that takes the loaded starts does not offer
// them again), a start it rejects with lazy constraints is neither loaded nor pooled, and the
// lazy constraints it gives there are in force in the final answer although no search existed
// to take them when they were given.
struct startrec {
  miptest::logrec *log = nullptr;
  bool oneshot = false;  // every conflict pair at the first call, nothing afterwards
  int lazies = 0;
  std::vector<std::vector<double>> seen;  // the point of every call
  std::vector<int> early;                 // 1: the call came before the starts were done
};

bool startsdone(const miptest::logrec &log) {
  return log.contains("Loaded user MIP start") || log.contains("did not produce a new incumbent");
}

int startpairs(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *rec = static_cast<startrec *>(usrdata);
  std::vector<double> x(COLS);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 1;
  const bool first = rec->seen.empty();
  rec->seen.push_back(x);
  rec->early.push_back(startsdone(*rec->log) ? 0 : 1);
  for (int a = 0; a + 1 < COLS; a += 2) {
    if (rec->oneshot ? first : x[a] + x[a + 1] > 1.5) {
      const int ind[2] = {a, a + 1};
      const double val[2] = {1.0, 1.0};
      if (ZLVcblazy(cbdata, 2, ind, val, '<', 1.0) != 0) return 1;
      rec->lazies++;
    }
  }
  return 0;
}

int timesseen(const startrec &rec, const std::vector<double> &x) {
  return static_cast<int>(std::count(rec.seen.begin(), rec.seen.end(), x));
}

// The solutions the pool reports.
std::vector<std::vector<double>> pooled(ZLVmodel *m) {
  std::vector<std::vector<double>> out;
  ZLVenv *e = ZLVgetenv(m);
  const int count = miptest::intattr(m, "SolCount");
  for (int k = 0; k < count; ++k) {
    EXPECT_EQ(ZLVsetintparam(e, "SolutionNumber", k), 0);
    std::vector<double> x(COLS);
    EXPECT_EQ(ZLVgetdblattrarray(m, "Xn", 0, COLS, x.data()), 0);
    out.push_back(x);
  }
  return out;
}

// Every pooled solution holds the conflict pairs and the model.
void expectpoolholdspairs(ZLVmodel *m) {
  for (const std::vector<double> &x : pooled(m)) {
    for (int a = 0; a + 1 < COLS; a += 2) EXPECT_LE(x[a] + x[a + 1], 1.0 + 1e-6) << a;
    double intvio = 0;
    EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
  }
}

TEST_F(SolutionCallback, AFeasibleStartMeetsTheCallbackOnceBeforeItIsLoaded) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    std::vector<double> opt;
    const mipdef s = pairknapsack(seed, &best, &opt);
    for (bool partial : {false, true}) {
      for (int presolve : {0, -1}) {
        for (int threads : {1, 3}) {
          SCOPED_TRACE("seed " + std::to_string(seed) + (partial ? " partial" : " complete") +
                       " presolve " + std::to_string(presolve) + " threads " +
                       std::to_string(threads));
          ZLVmodel *m = build(s);
          miptest::logrec log;
          miptest::capturelog(m, &log);
          lazysettings(m, presolve, threads);
          startrec rec;
          rec.log = &log;
          ASSERT_EQ(ZLVsetcallbackfunc(m, startpairs, &rec), 0);
          std::vector<double> start = opt;
          if (partial) {
            for (int j = 1; j < COLS; j += 2) start[j] = ZLV_UNDEFINED;
          }
          ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, COLS, start.data()), 0);
          ASSERT_EQ(ZLVoptimize(m), 0);
          expectpairsoptimal(m, best);
          ASSERT_FALSE(rec.seen.empty());
          EXPECT_EQ(rec.early[0], 1);
          // No point the starts' processing offered is offered a second time. (The completion
          // of a partial start does not know the pairs: the callback may reject all it finds.)
          for (size_t k = 0; k < rec.seen.size(); ++k) {
            if (rec.early[k] != 0) {
              EXPECT_EQ(timesseen(rec, rec.seen[k]), 1) << k;
            }
          }
          if (!partial) {
            EXPECT_TRUE(log.contains("Loaded user MIP start"));
            EXPECT_EQ(timesseen(rec, opt), 1);
            EXPECT_EQ(rec.seen[0], opt);
          }
          expectpoolholdspairs(m);
        }
      }
    }
  }
}

// The lightest pair of items, both taken: within the knapsack row, breaks the pair (0,1).
std::vector<double> firstpair(const mipdef &s) {
  std::vector<double> x(COLS, 0.0);
  x[0] = x[1] = 1.0;
  EXPECT_LE(s.rows[0].terms[0].second + s.rows[0].terms[1].second, s.rows[0].rhs);
  return x;
}

TEST_F(SolutionCallback, AStartTheCallbackRejectsIsNeitherLoadedNorPooled) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    const mipdef s = pairknapsack(seed, &best);
    const std::vector<double> bad = firstpair(s);
    for (int presolve : {0, -1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " presolve " + std::to_string(presolve) +
                     " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        miptest::logrec log;
        miptest::capturelog(m, &log);
        lazysettings(m, presolve, threads);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSolutions", 100), 0);
        startrec rec;
        rec.log = &log;
        ASSERT_EQ(ZLVsetcallbackfunc(m, startpairs, &rec), 0);
        std::vector<double> start = bad;
        ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, COLS, start.data()), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectpairsoptimal(m, best);
        EXPECT_FALSE(log.contains("Loaded user MIP start"));
        EXPECT_TRUE(log.contains("User MIP start did not produce a new incumbent solution"));
        EXPECT_EQ(timesseen(rec, bad), 1);
        ASSERT_FALSE(rec.seen.empty());
        EXPECT_EQ(rec.seen[0], bad);
        const auto pool = pooled(m);
        EXPECT_EQ(std::count(pool.begin(), pool.end(), bad), 0);
        expectpoolholdspairs(m);
      }
    }
  }
}

// The callback gives every conflict pair at its first call, the first start's, and never again:
// the search must hold them all, and a second start that breaks one of them is neither offered
// nor pooled. The knapsack's optimum without the pairs breaks one, so losing them shows.
TEST_F(SolutionCallback, LazyConstraintsGivenAtAStartHoldInTheFinalAnswer) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    const mipdef s = pairknapsack(seed, &best);
    // The optimum of the knapsack alone is better than the one with the pairs.
    double loose = -1;
    for (int mask = 0; mask < (1 << COLS); ++mask) {
      double w = 0, v = 0;
      for (int j = 0; j < COLS; ++j) {
        if ((mask >> j) & 1) w += s.rows[0].terms[j].second, v += s.obj[j];
      }
      if (w <= s.rows[0].rhs) loose = std::max(loose, v);
    }
    ASSERT_GT(loose, best + 0.5);
    const std::vector<double> bad = firstpair(s);
    std::vector<double> second(COLS, 0.0);
    second[2] = second[3] = 1.0;
    ASSERT_LE(s.rows[0].terms[2].second + s.rows[0].terms[3].second, s.rows[0].rhs);
    for (int presolve : {0, -1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " presolve " + std::to_string(presolve) +
                     " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        miptest::logrec log;
        miptest::capturelog(m, &log);
        lazysettings(m, presolve, threads);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSolutions", 100), 0);
        startrec rec;
        rec.log = &log;
        rec.oneshot = true;
        ASSERT_EQ(ZLVsetcallbackfunc(m, startpairs, &rec), 0);
        ASSERT_EQ(ZLVsetintattr(m, "NumStart", 2), 0);
        ZLVenv *e = ZLVgetenv(m);
        for (int k = 0; k < 2; ++k) {
          std::vector<double> start = k == 0 ? bad : second;
          ASSERT_EQ(ZLVsetintparam(e, "StartNumber", k), 0);
          ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, COLS, start.data()), 0);
        }
        ASSERT_EQ(ZLVoptimize(m), 0);
        EXPECT_EQ(rec.lazies, COLS / 2);
        expectpairsoptimal(m, best);
        EXPECT_EQ(timesseen(rec, bad), 1);
        EXPECT_EQ(timesseen(rec, second), 0);
        EXPECT_FALSE(log.contains("Loaded user MIP start"));
        const auto pool = pooled(m);
        EXPECT_EQ(std::count(pool.begin(), pool.end(), second), 0);
        expectpoolholdspairs(m);
      }
    }
  }
}
