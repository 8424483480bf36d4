// Fill-reducing ordering: permutations, exact counts against brute-force elimination, the
// quality of nested dissection, vertex separators and reproducibility.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "barharness.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ordering/ordering.h"
#include "env/params/partable.h"
#include "runtime/workctr.h"

namespace zelvon {
namespace {

using test::bargraph;
using test::barmodel;

// Orders the graph through a factor that borrows the graph as its explicit matrix.
struct ordered {
  std::vector<int32_t> perm;
  int64_t nnz = 0;
  double ops = 0;
  int rc = 0;
};

// The graph's vectors are lent to the factor as its matrix, ordcompute runs on that, and the
// results are copied out before the factor is freed. A failed ordering still returns, with its
// code in rc, so callers assert on rc first.
ordered orderof(ZLVmodel *model, const bargraph &g) {
  barfactor *f = nullptr;
  ordered out;
  EXPECT_EQ(barfactornew(model->env, 0, g.n, &f), 0);
  f->source = FACTOR_KKT;  // borrowed matrix
  // The const_cast only fits the factor's non-const fields; the arrays still belong to g, which
  // has to outlive the factor's use of them.
  f->mcolstart = const_cast<int64_t *>(g.starts.data());
  f->mrowidx = const_cast<int32_t *>(g.adj.data());
  model->status = ZLV_LOADED;
  out.rc = ordcompute(model, nullptr, f, 0, &out.nnz, &out.ops, nullptr, nullptr);
  // perm belongs to the factor, so it is copied before barfactorfree. If none was produced the
  // vector stays empty, which the size check in the table test notices.
  if (f->perm != nullptr) out.perm.assign(f->perm, f->perm + g.n);
  // The vectors in g own this storage. Both pointers are cleared so that barfactorfree cannot
  // release it.
  f->mcolstart = nullptr;
  f->mrowidx = nullptr;
  barfactorfree(model->env, f);
  return out;
}

std::vector<bargraph> graphtable() {
  std::vector<bargraph> t;
  t.push_back(test::graphfromedges("empty", 10, {}));
  {
    std::vector<std::pair<int32_t, int32_t>> e;
    for (int32_t v = 0; v + 1 < 50; ++v) e.emplace_back(v, v + 1);
    t.push_back(test::graphfromedges("path", 50, e));
  }
  {
    std::vector<std::pair<int32_t, int32_t>> e;
    // A star: vertex 0 touches the other 199. Eliminating it first, as the natural order does,
    // joins those 199 into a clique, while leaving it until late causes no fill.
    for (int32_t v = 1; v < 200; ++v) e.emplace_back(0, v);
    t.push_back(test::graphfromedges("arrow", 200, e));
  }
  t.push_back(test::gridgraph(60, 60));
  {
    bargraph a = test::gridgraph(20, 20);
    std::vector<std::pair<int32_t, int32_t>> e;
    for (int32_t v = 0; v < a.n; ++v) {
      for (int64_t p = a.starts[v]; p < a.starts[v + 1]; ++p) {
        e.emplace_back(v, a.adj[p]);
        // The second copy is shifted by a.n, so no edge links the two halves of the vertex range.
        e.emplace_back(v + a.n, a.adj[p] + a.n);
      }
    }
    t.push_back(test::graphfromedges("twocomponents", 2 * a.n, e));
  }
  {
    // A 120-clique hanging off a path: its vertices are dense and wait until the end.
    std::vector<std::pair<int32_t, int32_t>> e;
    // Each pair is listed once with a < b, giving 120 * 119 / 2 = 7140 edges.
    for (int32_t a = 0; a < 120; ++a) {
      for (int32_t b = a + 1; b < 120; ++b) e.emplace_back(a, b);
    }
    for (int32_t v = 120; v + 1 < 400; ++v) e.emplace_back(v, v + 1);
    // The single edge that joins the clique to the path on vertices 120 to 399.
    e.emplace_back(0, 120);
    t.push_back(test::graphfromedges("clique", 400, e));
  }
  t.push_back(test::randomgraph(1500, 4000, 7));
  return t;
}

TEST(Ordering, PermutationsAndExactCountsOverGraphTable) {
  barmodel bm(1, 4);
  for (const bargraph &g : graphtable()) {
    SCOPED_TRACE(g.name);
    const ordered o = orderof(bm.model(), g);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(static_cast<int32_t>(o.perm.size()), g.n);
    EXPECT_TRUE(test::ispermutation(o.perm.data(), g.n));
    int64_t nnz = 0;
    double ops = 0;
    test::bruteforcecounts(g, o.perm, &nnz, &ops);
    EXPECT_EQ(o.nnz, nnz);
    // EXPECT_EQ on doubles has no tolerance: the operation count must equal the brute-force one
    // exactly.
    EXPECT_EQ(o.ops, ops);
    // The counting routine on its own, for the natural order too.
    std::vector<int32_t> natural(g.n);
    std::iota(natural.begin(), natural.end(), 0);
    int64_t cn = 0;
    double co = 0;
    ASSERT_EQ(ordcolcounts(bm.env(), g.n, g.starts.data(), g.adj.data(), natural.data(), &cn, &co),
              0);
    // nnz and ops still hold the totals of the first order, so this relies on bruteforcecounts
    // overwriting them rather than adding to them.
    test::bruteforcecounts(g, natural, &nnz, &ops);
    EXPECT_EQ(cn, nnz);
    EXPECT_EQ(co, ops);
  }
}

TEST(Ordering, NestedDissectionBeatsQuickOrderingOnGrid) {
  const bargraph g = test::gridgraph(100, 100);
  std::vector<int32_t> natural(g.n);
  std::iota(natural.begin(), natural.end(), 0);
  int64_t nnat = 0;
  double opsnat = 0;
  test::bruteforcecounts(g, natural, &nnat, &opsnat);
  // Each setting gets its own barmodel, so the BarOrder of one run cannot reach the other.
  barmodel quick(1, 4);
  parsetinternalint(quick.env(), P_BarOrder, 0);
  const ordered q = orderof(quick.model(), g);
  barmodel nd(1, 4);
  parsetinternalint(nd.env(), P_BarOrder, 1);
  const ordered r = orderof(nd.model(), g);
  // The return codes come first because ops starts at 0: an ordering that failed without setting
  // it would pass both comparisons below.
  ASSERT_EQ(q.rc, 0);
  ASSERT_EQ(r.rc, 0);
  EXPECT_LT(q.ops, 0.25 * opsnat);
  EXPECT_LE(r.ops, q.ops) << "nested dissection " << r.ops << ", quick " << q.ops;
}

TEST(Ordering, SameSeedAndThreadsGiveSamePermutation) {
  const bargraph g = test::gridgraph(70, 50);
  std::vector<int32_t> first;
  // A new barmodel per run keeps state of the first run out of the second; run 0 stores the
  // permutation and run 1 must match it in every entry.
  for (int run = 0; run < 2; ++run) {
    barmodel bm(1, 3);
    parsetinternalint(bm.env(), P_BarOrder, 1);
    const ordered o = orderof(bm.model(), g);
    ASSERT_EQ(o.rc, 0);
    if (run == 0) {
      first = o.perm;
    } else {
      EXPECT_EQ(first, o.perm);
    }
  }
}

TEST(Ordering, PartitionLeavesNoEdgeBetweenParts) {
  barmodel bm(1);
  for (const bargraph &g : {test::gridgraph(40, 40), test::randomgraph(900, 2500, 3)}) {
    SCOPED_TRACE(g.name);
    // Filled with -1, which is no valid part, so a vertex the partition leaves unset fails the
    // range check below.
    std::vector<int32_t> part(g.n, -1), again(g.n, -1);
    // The seed is passed by pointer and may change during a call, so each call gets its own
    // variable with the same start value.
    uint64_t seed = 11, seed2 = 11;
    ASSERT_EQ(
        ordpartition(bm.env(), g.n, g.starts.data(), g.adj.data(), part.data(), 0, &seed, nullptr),
        0);
    ASSERT_EQ(ordpartition(bm.env(), g.n, g.starts.data(), g.adj.data(), again.data(), 0, &seed2,
                           nullptr),
              0);
    EXPECT_EQ(part, again);
    int32_t counts[3] = {0, 0, 0};
    for (int32_t v = 0; v < g.n; ++v) {
      // These are ASSERTs because part[v] indexes counts on the next lines; an outside value has
      // to end the test before that.
      ASSERT_GE(part[v], 0);
      ASSERT_LE(part[v], 2);
      counts[part[v]]++;
      for (int64_t p = g.starts[v]; p < g.starts[v + 1]; ++p) {
        const int32_t u = g.adj[p];
        // Parts 0 and 1 may meet only through part 2, the separator, whose vertices can have
        // neighbours in any part.
        EXPECT_FALSE((part[v] == 0 && part[u] == 1) || (part[v] == 1 && part[u] == 0));
      }
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    // rfind with position 0 is a prefix test, so the size bound applies to the grid alone. One
    // straight grid line of 40 vertices already separates it; the bound of 80 allows twice that.
    if (g.name.rfind("grid", 0) == 0) {
      EXPECT_LE(counts[2], 2 * 40);
    }
  }
}

TEST(Ordering, PartitionOfGraphWithoutEdgesHasEmptySeparator) {
  barmodel bm(1);
  const bargraph g = test::graphfromedges("isolated", 300, {});
  std::vector<int32_t> part(g.n, -1);
  uint64_t seed = 5;
  ASSERT_EQ(
      ordpartition(bm.env(), g.n, g.starts.data(), g.adj.data(), part.data(), 0, &seed, nullptr),
      0);
  for (int32_t v : part) EXPECT_NE(v, 2);
}

TEST(Ordering, MinimumDegreeClassesAndIsolatedVertices) {
  barmodel bm(1);
  // No edges: every vertex in index order.
  {
    const bargraph g = test::graphfromedges("isolated", 20, {});
    // perm is both input and output: on entry it holds each vertex's class, on return the vertex's
    // position in the elimination order.
    std::vector<int32_t> perm(g.n, ORD_ORDINARY);
    int64_t nnz = 0;
    double ops = 0;
    ASSERT_EQ(ordmindegree(1e100, bm.env(), nullptr, g.n, g.starts.data(), g.adj.data(),
                           perm.data(), &nnz, &ops, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              0);
    for (int32_t v = 0; v < g.n; ++v) EXPECT_EQ(perm[v], v);
    // A pivot without neighbours counts as one operation, so 20 isolated vertices give 20.
    EXPECT_EQ(ops, g.n);
  }
  // Third-class vertices come after all others.
  {
    const bargraph g = test::gridgraph(12, 12);
    std::vector<int32_t> perm(g.n, ORD_ORDINARY);
    for (int32_t v = 0; v < g.n; v += 7) perm[v] = ORD_THIRD;
    // The call overwrites the classes in perm, so a copy is kept for the checks.
    std::vector<int32_t> cls = perm;
    int64_t nnz = 0;
    double ops = 0;
    ASSERT_EQ(ordmindegree(1e100, bm.env(), nullptr, g.n, g.starts.data(), g.adj.data(),
                           perm.data(), &nnz, &ops, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              0);
    ASSERT_TRUE(test::ispermutation(perm.data(), g.n));
    int32_t third = 0;
    for (int32_t v = 0; v < g.n; ++v) third += cls[v] == ORD_THIRD ? 1 : 0;
    for (int32_t v = 0; v < g.n; ++v) {
      if (cls[v] == ORD_THIRD) {
        // Vertices 0, 7, ..., 140 make 21 of the 144 third class, so they must fill the last
        // positions, 123 to 143.
        EXPECT_GE(perm[v], g.n - third);
      }
    }
  }
  // A cutoff below the first pivot's cost stops at once.
  {
    const bargraph g = test::gridgraph(10, 10);
    std::vector<int32_t> perm(g.n, ORD_ORDINARY);
    int64_t nnz = 0;
    double ops = 0;
    ASSERT_EQ(ordmindegree(0.5, bm.env(), nullptr, g.n, g.starts.data(), g.adj.data(), perm.data(),
                           &nnz, &ops, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              0);
    // Even an isolated pivot costs 1, so a cutoff of 0.5 is passed at the first one. The early
    // stop is reported by ops = -1, while the return code stays 0.
    EXPECT_EQ(ops, -1);
  }
}

}  // namespace
}  // namespace zelvon
