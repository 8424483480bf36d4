// The pending record of a node: bound changes buffered in the parallel phase and flushed later
// leave the same domain as the changes applied directly; the flushed cuts reach the pool as if
// they had been filed directly, local cuts never do, and held duplicates are dropped; buffered
// implications, cliques and substitutions leave the same list, table and map as the facts
// recorded directly. Solutions
// submitted at a node in the parallel phase wait in the record and reach the store at the flush,
// unless the store as it stands then could no longer take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "enumerate.h"
#include "env/params/params.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodePending : public miptest::MipEnv {};

struct bdchg {
  int32_t col;
  char sense;
  double value;
};

struct cutspec {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  int32_t local;
};

// A script of bound changes and cuts over a random model of n general integers in [-1, 4].
void script(std::mt19937 &rng, int n, std::vector<bdchg> *bds, std::vector<cutspec> *cuts) {
  std::uniform_int_distribution<int> col(0, n - 1);
  std::uniform_int_distribution<int> coef(-3, 4);
  std::uniform_int_distribution<int> bound(-1, 4);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int k = 0; k < 6; ++k) bds->push_back({col(rng), coin(rng) < 2 ? '<' : '>', static_cast<double>(bound(rng))});
  for (int k = 0; k < 8; ++k) {
    cutspec c;
    for (int j = 0; j < n; ++j) {
      const int a = coef(rng);
      if (a != 0 && coin(rng) != 0) {
        c.ind.push_back(j);
        c.val.push_back(a);
      }
    }
    if (c.ind.empty()) c.ind = {col(rng)}, c.val = {1.0};
    c.rhs = coef(rng) + 2;
    c.local = coin(rng) == 0 ? 1 : 0;
    cuts->push_back(c);
    // Now and then the same cut twice.
    if (coin(rng) == 0) cuts->push_back(c);
  }
}

struct outcome {
  std::vector<double> lb, ub;
  bool infeasible;
  std::vector<std::vector<double>> pool;  // len, then ind and val pairs, then rhs
};

outcome snapshot(const mipsearch *s) {
  outcome o;
  o.lb.assign(mipcurlb(s), mipcurlb(s) + s->prob.n);
  o.ub.assign(mipcurub(s), mipcurub(s) + s->prob.n);
  o.infeasible = mipdominfeas(s) != 0;
  for (int32_t k = 0; k < s->pool->stored.count; ++k) {
    const mipcut *c = s->pool->stored.cuts[k];
    std::vector<double> row = {static_cast<double>(c->nnz)};
    for (int32_t t = 0; t < c->nnz; ++t) {
      row.push_back(c->ind[t]);
      row.push_back(c->val[t]);
    }
    row.push_back(c->rhs);
    o.pool.push_back(row);
  }
  return o;
}

TEST_F(NodePending, FlushedRecordEqualsDirectFiling) {
  std::mt19937 rng(5150);
  int filedcuts = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 4 + trial % 5;
    const miptest::mipdef d = miptest::randommip(rng, n, 3, 4);
    std::vector<bdchg> bds;
    std::vector<cutspec> cuts;
    script(rng, n, &bds, &cuts);
    // Filed directly, flushed after the parallel phase, and flushed within it (at the node's
    // turn of the parallel tree, where the flushing thread holds the search).
    outcome got[3];
    for (int buffered = 0; buffered < 3; ++buffered) {
      ZLVmodel *m = build(d);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      if (buffered == 0) {
        // Directly: the non-local cuts in order (a repeated cut once: the record keeps one copy,
        // while the pool would strengthen a repeat against the bounds the first one gave), then
        // the bound changes.
        for (size_t k = 0; k < cuts.size(); ++k) {
          const cutspec &c = cuts[k];
          int added = 0;
          bool repeat = false;
          for (size_t q = 0; q < k && !repeat; ++q) {
            repeat = cuts[q].ind == c.ind && cuts[q].val == c.val && cuts[q].rhs == c.rhs;
          }
          if (c.local != 0 || repeat) continue;
          ASSERT_EQ(cutaddpool(s, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(),
                               '<', CUT_MIR, c.rhs, 0, &added, &wc),
                    0);
        }
        for (const bdchg &b : bds) ASSERT_EQ(mipchgbound(s, b.col, b.sense, &wc, b.value), 0);
      } else {
        // In the parallel phase nothing global changes until the flush.
        const outcome before = snapshot(s);
        s->main->parallel.store(1);
        nodepending *pend = nullptr;
        ASSERT_EQ(nodependingnew(env, &pend), 0);
        for (const cutspec &c : cuts) {
          ASSERT_EQ(cutaddlocal(pend, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(),
                                '<', CUT_MIR, c.rhs, 1.0, c.local, &wc),
                    0);
        }
        for (const bdchg &b : bds) ASSERT_EQ(mipaddbdchg(s, &pend, b.col, b.sense, &wc, b.value), 0);
        const outcome during = snapshot(s);
        EXPECT_EQ(during.lb, before.lb);
        EXPECT_EQ(during.ub, before.ub);
        EXPECT_EQ(during.pool.size(), 0u);
        if (buffered == 1) s->main->parallel.store(0);
        int32_t filed = 0;
        ASSERT_EQ(nodeflushpending(s, pend, &filed, &wc), 0);
        s->main->parallel.store(0);
        EXPECT_EQ(filed, s->pool->stored.count);
        filedcuts += filed;
        EXPECT_EQ(pend->cuts.count, 0);
        EXPECT_EQ(pend->nbds, 0);
        nodependingfree(&pend);
        EXPECT_EQ(pend, nullptr);
      }
      got[buffered] = snapshot(s);
      mipfree(env, &s);
    }
    for (int b = 1; b < 3; ++b) {
      SCOPED_TRACE(b == 1 ? "flushed after the parallel phase" : "flushed within it");
      EXPECT_EQ(got[b].infeasible, got[0].infeasible);
      if (!got[0].infeasible) {
        EXPECT_EQ(got[b].lb, got[0].lb);
        EXPECT_EQ(got[b].ub, got[0].ub);
      }
      // The record holds its cuts normalised and hands them back as found: the pool rows agree
      // up to rounding.
      ASSERT_EQ(got[b].pool.size(), got[0].pool.size());
      for (size_t k = 0; k < got[0].pool.size(); ++k) {
        ASSERT_EQ(got[b].pool[k].size(), got[0].pool[k].size()) << "cut " << k;
        for (size_t t = 0; t < got[0].pool[k].size(); ++t) {
          EXPECT_NEAR(got[b].pool[k][t], got[0].pool[k][t], 1e-12) << "cut " << k;
        }
      }
    }
  }
  EXPECT_GT(filedcuts, 40);
}

TEST_F(NodePending, RecordKeepsLocalCutsAndDropsDuplicates) {
  miptest::mipdef d;
  d.obj = {-1, -1, -1, -1};
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 3.0});
  ZLVmodel *m = build(d);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  nodepending *pend = nullptr;
  ASSERT_EQ(nodependingnew(env, &pend), 0);
  const std::vector<int32_t> ind = {2, 0};
  const std::vector<double> val = {1.0, 1.0};
  const std::vector<int32_t> sorted = {0, 2};
  ASSERT_EQ(cutaddlocal(pend, 2, ind.data(), val.data(), '<', CUT_CLIQUE, 1.0, 1.0, 0, &wc), 0);
  // The same cut with its entries in another order, and scaled by two.
  ASSERT_EQ(cutaddlocal(pend, 2, sorted.data(), val.data(), '<', CUT_CLIQUE, 1.0, 1.0, 0, &wc), 0);
  const std::vector<double> halves = {0.5, 0.5};
  ASSERT_EQ(cutaddlocal(pend, 2, sorted.data(), halves.data(), '<', CUT_CLIQUE, 0.5, 2.0, 0, &wc), 0);
  EXPECT_EQ(pend->cuts.count, 1);
  EXPECT_EQ(pend->cuts.cuts[0]->ind[0], 0);
  EXPECT_EQ(pend->cuts.cuts[0]->ind[1], 2);
  // A local cut is held as well, an empty cut that every point satisfies is not.
  const std::vector<int32_t> pair = {1, 3};
  ASSERT_EQ(cutaddlocal(pend, 2, pair.data(), val.data(), '<', CUT_COVER, 1.0, 1.0, 1, &wc), 0);
  ASSERT_EQ(cutaddlocal(pend, 0, nullptr, nullptr, '<', CUT_COVER, 0.0, 1.0, 0, &wc), 0);
  EXPECT_EQ(pend->cuts.count, 2);
  // The pool refuses a local cut directly too.
  int added = 1;
  ASSERT_EQ(cutaddpool(s, 2, pair.data(), val.data(), '<', CUT_COVER, 1.0, 0, &added, &wc, 1), 0);
  EXPECT_EQ(added, 0);
  int32_t filed = 0;
  ASSERT_EQ(nodeflushpending(s, pend, &filed, &wc), 0);
  EXPECT_EQ(filed, 1);
  ASSERT_EQ(s->pool->stored.count, 1);
  EXPECT_EQ(s->pool->stored.cuts[0]->type, CUT_CLIQUE);
  // Buffered bound changes grow the buffer 0, 1, 2, 3, 4.
  s->main->parallel.store(1);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(mipaddbdchg(s, &pend, k, '<', &wc, 0.0), 0);
    EXPECT_EQ(pend->capbds, k + 1);
  }
  s->main->parallel.store(0);
  // Outside the parallel phase a change goes to the domain at once.
  nodepending *none = nullptr;
  ASSERT_EQ(mipaddbdchg(s, &none, 3, '>', &wc, 1.0), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(mipcurlb(s)[3], 1.0);
  nodependingfree(&pend);
  mipfree(env, &s);
}

// Three binaries, at most two of them at one (internal objective -x0 - 2 x1 - 3 x2).
miptest::mipdef threebinaries() {
  miptest::mipdef d;
  d.obj = {-1, -2, -3};
  d.lb = {0, 0, 0};
  d.ub = {1, 1, 1};
  d.vtype = "BBB";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 2.0});
  return d;
}

std::vector<double> storeobjs(const mipsearch *s) {
  std::vector<double> o;
  for (int32_t k = 0; k < s->store->count; ++k) o.push_back(s->store->entries[k].obj);
  return o;
}

TEST_F(NodePending, SolutionsWaitForTheFlushAndMeetTheCutoffThere) {
  struct subm {
    std::vector<double> x;
    int32_t source;
  };
  struct solcase {
    const char *name;
    std::vector<subm> sub;
    int pool;                    // PoolSolutions
    std::vector<double> stored;  // store objectives after the flush
    double incumbent;
  };
  const std::vector<solcase> cases = {
      {"improving points all stored",
       {{{1, 0, 0}, SOL_HEURISTIC}, {{1, 1, 0}, SOL_HEURISTIC}, {{0, 1, 1}, SOL_HEURISTIC}}, 10, {-5, -3, -1}, -5},
      // A point behind the incumbent still goes in while the store has room for it.
      {"a point behind the incumbent enters a store with room",
       {{{1, 0, 0}, SOL_HEURISTIC}, {{0, 1, 1}, SOL_HEURISTIC}, {{0, 1, 0}, SOL_HEURISTIC}}, 10, {-5, -2, -1}, -5},
      // -1 was buffered while the store had room; at the flush the store is full of better ones.
      {"a point the full store no longer takes is skipped",
       {{{0, 1, 0}, SOL_HEURISTIC}, {{0, 1, 1}, SOL_HEURISTIC}, {{1, 0, 0}, SOL_HEURISTIC}}, 2, {-5, -2}, -5},
      // Node LP points go first, the best of them last.
      {"node LP points before heuristic points",
       {{{0, 1, 0}, SOL_HEURISTIC}, {{1, 1, 0}, SOL_NODELP}, {{1, 0, 0}, SOL_NODELP}}, 1, {-3}, -3},
      {"an infeasible point is refused at the flush", {{{1, 1, 1}, SOL_HEURISTIC}, {{0, 0, 1}, SOL_HEURISTIC}},
       10, {-3}, -3},
  };
  for (const solcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(threebinaries());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSolutions", c.pool), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    s->main->parallel.store(1);
    for (const subm &q : c.sub) {
      int improved = 1;
      if (q.source == SOL_NODELP) {
        const double o = -q.x[0] - 2 * q.x[1] - 3 * q.x[2];
        ASSERT_EQ(nodependingsol(env, &node->data->pend, 3, q.x.data(), SOL_NODELP, 1, o), 0);
      } else {
        ASSERT_EQ(solsubmitnode(s, node, q.x.data(), q.source, &improved, &wc), 0);
        EXPECT_EQ(improved, 0);
      }
    }
    // Nothing reached the store before the flush.
    EXPECT_EQ(s->store->count, 0);
    ASSERT_NE(node->data->pend, nullptr);
    nodeflushout out{};
    ASSERT_EQ(nodeflushnode(s, node, node->data->pend, &out, &wc), 0);
    s->main->parallel.store(0);
    EXPECT_EQ(node->data->pend->nsols, 0);
    EXPECT_EQ(storeobjs(s), c.stored);
    EXPECT_EQ(mipbestsolobj(s), c.incumbent);
    EXPECT_EQ(out.improved, 1);
    EXPECT_LT(mipcutoffval(s), c.incumbent);
    noderelease(env, node, nullptr, NODE_GONE);
    mipfree(env, &s);
  }
}

TEST_F(NodePending, SolutionBufferOrderAndDrops) {
  ZLVmodel *m = build(threebinaries());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  // Pool search for the one best solution: the cutoff bounds what the store keeps.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSearchMode", 2), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSolutions", 1), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  // Outside the parallel phase a point is submitted at once and no record is made.
  const std::vector<double> two = {0, 1, 0};
  int improved = 0;
  ASSERT_EQ(solsubmitnode(s, node, two.data(), SOL_HEURISTIC, &improved, &wc), 0);
  EXPECT_EQ(improved, 1);
  EXPECT_EQ(node->data->pend, nullptr);
  EXPECT_EQ(mipbestsolobj(s), -2.0);
  s->main->parallel.store(1);
  // A heuristic point no better than the cutoff is dropped on submission.
  const std::vector<double> same = {0, 1, 0};
  const std::vector<double> one = {1, 0, 0};
  ASSERT_EQ(solsubmitnode(s, node, one.data(), SOL_HEURISTIC, &improved, &wc), 0);
  EXPECT_EQ(node->data->pend, nullptr);
  // Node LP points of objectives 5, 7 and 6 are held as 7, 6, 5, ahead of other points.
  nodepending *pend = nullptr;
  const std::vector<double> x = {0, 0, 0};
  ASSERT_EQ(nodependingsol(env, &pend, 3, x.data(), SOL_HEURISTIC, 0, 1.0), 0);
  for (double o : {5.0, 7.0, 6.0}) ASSERT_EQ(nodependingsol(env, &pend, 3, x.data(), SOL_NODELP, 1, o), 0);
  ASSERT_EQ(nodependingsol(env, &pend, 3, x.data(), SOL_HEURISTIC, 0, 0.5), 0);
  std::vector<double> order;
  for (int32_t k = 0; k < pend->nsols; ++k) order.push_back(pend->sols[k].obj);
  EXPECT_EQ(order, (std::vector<double>{7, 6, 5, 1, 0.5}));
  // The best objective at the node: the store's -2 without pending points, else the better of
  // the store's and the record's; a point held for its lazy constraints counts for nothing.
  EXPECT_EQ(solpendingbestobj(s, node), -2.0);
  EXPECT_EQ(solpendingbestobj(s, nullptr), -2.0);
  ASSERT_EQ(nodependinglazy(env, &node->data->pend, 3, x.data()), 0);
  EXPECT_EQ(solpendingbestobj(s, node), -2.0);
  ASSERT_EQ(nodependingsol(env, &node->data->pend, 3, x.data(), SOL_HEURISTIC, 0, -2.5), 0);
  ASSERT_EQ(nodependingsol(env, &node->data->pend, 3, x.data(), SOL_NODELP, 1, -1.0), 0);
  EXPECT_EQ(solpendingbestobj(s, node), -2.5);
  nodependingfree(&node->data->pend);
  // A buffered point whose objective equals the cutoff at the flush is skipped and cleared.
  const double cut = mipcutoffval(s);
  nodependingclear(pend);
  ASSERT_EQ(nodependingsol(env, &pend, 3, same.data(), SOL_HEURISTIC, 0, cut), 0);
  ASSERT_EQ(nodeflushnode(s, node, pend, nullptr, &wc), 0);
  EXPECT_EQ(pend->nsols, 0);
  EXPECT_EQ(storeobjs(s), std::vector<double>{-2.0});
  s->main->parallel.store(0);
  nodependingfree(&pend);
  noderelease(env, node, nullptr, NODE_GONE);
  mipfree(env, &s);
}

// What the search holds of implications, cliques and substitutions, in a form to compare.
struct facts {
  std::vector<std::vector<double>> implics;   // binary, value, column, sense, bound: sorted
  std::vector<std::vector<int32_t>> cliques;  // in table order, members sorted
  std::vector<std::vector<double>> subst;     // column, partner, scale, offset
  int32_t removable;
  bool operator==(const facts &) const = default;
};

facts factsof(const mipsearch *s) {
  facts f;
  for (int32_t k = 0; k < s->impl->count; ++k) {
    const mipimplic &im = s->impl->list[k];
    f.implics.push_back({static_cast<double>(im.binary), static_cast<double>(im.value),
                         static_cast<double>(im.col), static_cast<double>(im.sense), im.bound});
  }
  std::sort(f.implics.begin(), f.implics.end());
  const mipcliquetab *t = s->cliques;
  for (int32_t c = 0; c < t->count; ++c) {
    std::vector<int32_t> q(t->members + t->beg[c], t->members + t->beg[c + 1]);
    std::sort(q.begin(), q.end());
    f.cliques.push_back(q);
  }
  for (int32_t j = 0; s->substpartner != nullptr && j < s->prob.n; ++j) {
    if (s->substpartner[j] >= 0) {
      f.subst.push_back({static_cast<double>(j), static_cast<double>(s->substpartner[j]),
                         s->substscale[j], s->substoffset[j]});
    }
  }
  f.removable = s->substremovable;
  return f;
}

TEST_F(NodePending, BufferedFactsEqualDirectRecording) {
  std::mt19937 rng(3181);
  int recorded = 0;
  for (int trial = 0; trial < 25; ++trial) {
    SCOPED_TRACE(trial);
    // Binaries first, then general integers in [-1, 4].
    const int nbin = 4 + trial % 3;
    const int n = nbin + 3;
    miptest::mipdef d = miptest::randommip(rng, n, 3, 4);
    for (int j = 0; j < nbin; ++j) {
      d.lb[j] = 0;
      d.ub[j] = 1;
      d.vtype[j] = 'B';
    }
    std::uniform_int_distribution<int> bin(0, nbin - 1);
    std::uniform_int_distribution<int> gen(nbin, n - 1);
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> size(2, 4);
    std::uniform_int_distribution<int> val(-1, 4);
    struct implic {
      int32_t z, v, y;
      char sense;
      double b;
    };
    std::vector<implic> implics;
    std::vector<std::vector<int32_t>> cliques;
    struct subst {
      int32_t k, j;
      double s, t;
    };
    std::vector<subst> substs;
    for (int k = 0; k < 10; ++k) {
      implics.push_back({bin(rng), coin(rng), gen(rng), coin(rng) != 0 ? '<' : '>',
                         static_cast<double>(val(rng))});
    }
    for (int k = 0; k < 6; ++k) {
      std::vector<int32_t> q;
      const int len = size(rng);
      for (int r = 0; r < len; ++r) q.push_back(coin(rng) != 0 ? bin(rng) : ~bin(rng));
      cliques.push_back(q);
      // Now and then the same clique again, or its complement pair.
      if (coin(rng) != 0) cliques.push_back(q);
      if (q.size() == 2 && coin(rng) != 0) cliques.push_back({~q[0], ~q[1]});
    }
    // One substitution per column: a record refuses a second one of its column, which the map
    // may still take the other way round when applied directly.
    for (int32_t j = nbin; j < n; ++j)
      substs.push_back({bin(rng), j, coin(rng) != 0 ? 1.0 : -2.0, 1.0});
    facts got[2];
    for (int buffered = 0; buffered < 2; ++buffered) {
      ZLVmodel *m = build(d);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      const facts before = factsof(s);
      nodepending *pend = nullptr;
      if (buffered != 0) s->main->parallel.store(1);
      for (const implic &im : implics)
        ASSERT_EQ(mipaddimplicbuf(s, &pend, im.z, im.v, im.y, im.sense, im.b), 0);
      for (const auto &q : cliques)
        ASSERT_EQ(mipaddcliquebuf(s, &pend, static_cast<int32_t>(q.size()), q.data()), 0);
      for (const subst &u : substs) {
        int32_t added = 0;
        ASSERT_EQ(mipaddcolsubstbuf(s, &pend, u.k, u.j, &added, u.s, u.t), 0);
        recorded += added;
      }
      if (buffered != 0) {
        EXPECT_EQ(factsof(s), before);
        s->main->parallel.store(0);
        ASSERT_NE(pend, nullptr);
        ASSERT_EQ(nodeflushpending(s, pend, nullptr, &wc), 0);
        EXPECT_EQ(pend->nimpl, 0);
        EXPECT_EQ(pend->ncliques, 0);
        EXPECT_EQ(pend->nsubst, 0);
      } else {
        EXPECT_EQ(pend, nullptr);
        ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
        ASSERT_EQ(mipcliqueclean(env, s->cliques, &wc), 0);
      }
      nodependingfree(&pend);
      got[buffered] = factsof(s);
      EXPECT_GT(got[buffered].cliques.size(), before.cliques.size());
      mipfree(env, &s);
    }
    EXPECT_EQ(got[1], got[0]);
  }
  EXPECT_GT(recorded, 20);
}

// Implied bounds of row slacks (variable n + i) wait in the record like those of columns and
// reach the list at the flush; a variable past the problem's rows, or a weak bound, is dropped
// at once. x0 binary, x1 in [0, 10], row 0: x1 <= 8 (its slack in [0, 8]).
TEST_F(NodePending, BufferedSlackImplicationsWaitForTheFlush) {
  miptest::mipdef d;
  d.obj = {1, -1};
  d.lb = {0, 0};
  d.ub = {1, 10};
  d.vtype = "BC";
  d.rows = {miptest::row{{{1, 1.0}}, '<', 8.0}};
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  const int32_t n = s->prob.n;
  ASSERT_EQ(s->prob.m, 1);
  const int32_t before = s->impl->count;
  s->main->parallel.store(1);
  nodepending *pend = nullptr;
  struct add {
    const char *what;
    int32_t y;
    double b;
    int32_t buffered;
  };
  const std::vector<add> adds = {
      {"past the rows", n + 1, 3.0, 0},
      {"no gain", n + 0, 0.0, 0},
      {"slack of row 0 at least 3", n + 0, 3.0, 1},
  };
  for (const add &a : adds) {
    SCOPED_TRACE(a.what);
    const int32_t had = pend != nullptr ? pend->nimpl : 0;
    ASSERT_EQ(mipaddimplicbuf(s, &pend, 0, 1, a.y, '>', a.b), 0);
    EXPECT_EQ((pend != nullptr ? pend->nimpl : 0) - had, a.buffered);
  }
  EXPECT_EQ(s->impl->count, before);
  s->main->parallel.store(0);
  ASSERT_NE(pend, nullptr);
  ASSERT_EQ(nodeflushpending(s, pend, nullptr, &wc), 0);
  EXPECT_EQ(pend->nimpl, 0);
  nodependingfree(&pend);
  ASSERT_EQ(s->impl->count, before + 1);
  const mipimplic &im = s->impl->list[before];
  EXPECT_EQ(im.binary, 0);
  EXPECT_EQ(im.value, 1);
  EXPECT_EQ(im.col, n + 0);
  EXPECT_EQ(im.sense, '>');
  EXPECT_EQ(im.bound, 3.0);
  mipfree(env, &s);
}

TEST_F(NodePending, BufferedFactRejections) {
  miptest::mipdef d;
  d.obj = {1, 1, 1, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 10, 1, 10};
  d.vtype = "BIBC";
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  const double limit = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  s->main->parallel.store(1);
  // A weak implication is neither buffered nor applied.
  nodepending *pend = nullptr;
  ASSERT_EQ(mipaddimplicbuf(s, &pend, 0, 1, 1, '<', 9.9), 0);
  EXPECT_EQ(pend, nullptr);
  ASSERT_EQ(mipaddimplicbuf(s, &pend, 0, 1, 1, '<', 2.0), 0);
  ASSERT_NE(pend, nullptr);
  EXPECT_EQ(pend->nimpl, 1);
  // In the parallel phase a clique without a record slot is not recorded anywhere.
  const std::vector<int32_t> pair = {0, 2};
  const int32_t cliques = s->cliques->count;
  ASSERT_EQ(mipaddcliquebuf(s, nullptr, 2, pair.data()), 0);
  EXPECT_EQ(s->cliques->count, cliques);
  // Substitution scales: the limit itself is taken, just beyond it or below its inverse not.
  struct scalecase {
    double scale;
    int32_t added;
  };
  const std::vector<scalecase> scales = {
      {limit, 1}, {limit * (1 + 1e-9), 0}, {-limit, 1}, {0.99 / limit, 0}};
  for (size_t q = 0; q < scales.size(); ++q) {
    nodepending *p = nullptr;
    int32_t added = -1;
    ASSERT_EQ(mipaddcolsubstbuf(s, &p, 0, 3, &added, scales[q].scale, 0.0), 0);
    EXPECT_EQ(added, scales[q].added) << q;
    nodependingfree(&p);
  }
  // A second substitution of one column within a record is refused, below and above 100 held.
  s->main->parallel.store(0);
  nodependingfree(&pend);
  mipfree(env, &s);
  miptest::mipdef wide;
  for (int j = 0; j < 240; ++j) {
    wide.obj.push_back(1);
    wide.lb.push_back(0);
    wide.ub.push_back(j < 120 ? 1 : 5);
    wide.vtype.push_back(j < 120 ? 'B' : 'I');
  }
  m = build(wide);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  s->main->parallel.store(1);
  for (int32_t j = 120; j < 240; ++j) {
    int32_t added = 0;
    ASSERT_EQ(mipaddcolsubstbuf(s, &pend, j - 120, j, &added, 5.0, 0.0), 0);
    EXPECT_EQ(added, 1);
    ASSERT_EQ(mipaddcolsubstbuf(s, &pend, (j - 119) % 120, j, &added, 5.0, 0.0), 0);
    EXPECT_EQ(added, 0) << j;
    EXPECT_EQ(pend->substmark != nullptr, pend->nsubst >= 100) << j;
  }
  EXPECT_EQ(pend->nsubst, 120);
  s->main->parallel.store(0);
  ASSERT_EQ(nodeflushpending(s, pend, nullptr, &wc), 0);
  for (int32_t j = 120; j < 240; ++j) EXPECT_EQ(s->substpartner[j], j - 120);
  EXPECT_EQ(s->substremovable, 120);
  nodependingfree(&pend);
  mipfree(env, &s);
}

}  // namespace
