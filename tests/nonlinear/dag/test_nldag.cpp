// Expression DAG records: sharing through the four tables, owners and equations, the end of a
// pass, and the re-pointing operations.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dagtest.h"
#include "nonlinear/expr/nlexpr.h"

namespace zelvon::test {
namespace {

using nldagtest = dagfixture;

TEST_F(nldagtest, ValueHashKnownValues) {
  EXPECT_EQ(nldaghashvalue(0.0), 435567305u);
  EXPECT_EQ(nldaghashvalue(1e-14), 435567305u);
  EXPECT_EQ(nldaghashvalue(std::numeric_limits<double>::quiet_NaN()), 435567305u);
  EXPECT_EQ(nldaghashvalue(1.0), 1073741824u);
  EXPECT_EQ(nldaghashvalue(1.0 + 6e-10), 1073741825u);
  for (double v : {1.0, 3.5, 1e-7, 12345.678, 2.0 - 1e-15}) {
    EXPECT_EQ(nldaghashvalue(-v) - nldaghashvalue(v), 2147483647u) << v;
  }
  // Just below a power of two the rounded mantissa reaches 2^31 and moves to the next exponent.
  EXPECT_EQ(nldaghashvalue(std::nextafter(2.0, 0.0)), nldaghashvalue(2.0));
}

TEST_F(nldagtest, EqualFunctionsShareOneNode) {
  int32_t a = -1, b = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_EXP, '=', 3, 0, var(0), 0, 0, &a, nullptr), 0);
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_EXP, '=', 2, 0, var(0), 0, 0, &b, nullptr), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(dag->nodecount, 1);
  EXPECT_EQ(dag->typecount[NLDAG_EXP], 1);
  // The smaller column stays the owner; the other becomes an equation with it.
  ASSERT_EQ(node(a)->nowners, 1);
  EXPECT_EQ(node(a)->owners[0], 2);
  ASSERT_EQ(dag->eqcount, 1);
  EXPECT_EQ(dag->eqvar1[0], 2);
  EXPECT_EQ(dag->eqvar2[0], 3);
  EXPECT_EQ(dag->eqsense[0], '=');
  EXPECT_EQ(dag->rootcount, 1);
  // A different function of the same column is another node.
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_LOG, '=', -1, 0, var(0), 0, 0, &b, nullptr), 0);
  EXPECT_NE(a, b);
}

struct sharecase {
  const char *what;
  int32_t type;
  std::vector<int32_t> c1, c2;  // child columns
  bool nary;
  bool same;
};

TEST_F(nldagtest, ChildOrderRules) {
  const sharecase cases[] = {
      {"PLUS(x, y) = PLUS(y, x)", NLDAG_PLUS, {0, 1}, {1, 0}, true, true},
      {"MULTIPLY(x, y, x) = MULTIPLY(x, x, y)", NLDAG_MULTIPLY, {0, 1, 0}, {0, 0, 1}, true, true},
      {"PLUS(x, x) != PLUS(x, y)", NLDAG_PLUS, {0, 0}, {0, 1}, true, false},
      {"PLUS(x, x) != PLUS(x)", NLDAG_PLUS, {0, 0}, {0}, true, false},
      {"PLUS(x, y) != MULTIPLY(x, y)", NLDAG_PLUS, {0, 1}, {}, true, false},
      {"DIVIDE(x, y) != DIVIDE(y, x)", NLDAG_DIVIDE, {0, 1}, {1, 0}, false, false},
      {"DIVIDE(x, y) = DIVIDE(x, y)", NLDAG_DIVIDE, {0, 1}, {0, 1}, false, true},
  };
  for (const sharecase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> r1, r2;
    for (int32_t j : c.c1) r1.push_back(var(j));
    for (int32_t j : c.c2) r2.push_back(var(j));
    int32_t a = -1, b = -1;
    if (c.nary) {
      ASSERT_EQ(nldagaddnode(env, dag, c.type, '=', -1, r1.data(), static_cast<int32_t>(r1.size()), &a, nullptr), 0);
      const int32_t t2 = r2.empty() ? NLDAG_MULTIPLY : c.type;
      if (r2.empty()) r2 = r1;
      ASSERT_EQ(nldagaddnode(env, dag, t2, '=', -1, r2.data(), static_cast<int32_t>(r2.size()), &b, nullptr), 0);
    } else {
      ASSERT_EQ(nldagaddbinary(env, dag, c.type, '=', -1, r1[0], r1[1], &a, nullptr), 0);
      ASSERT_EQ(nldagaddbinary(env, dag, c.type, '=', -1, r2[0], r2[1], &b, nullptr), 0);
    }
    EXPECT_EQ(a == b, c.same);
    // The comparison leaves its counters zeroed.
    for (int32_t i = 0; i < dag->nodecap + dag->numcols; ++i) ASSERT_EQ(dag->scratch[i], 0);
  }
}

TEST_F(nldagtest, ValuedSharingTolerance) {
  struct vcase {
    double v1, v2;
    bool same;
  };
  const vcase cases[] = {
      {2.0, 2.0 + 5e-10, true}, {2.0, 2.000001, false}, {1.0, 1.0 + 6e-10, false},
      {0.5, 0.5, true},         {-1.0, 1.0, false},
  };
  int col = 0;
  for (const vcase &c : cases) {
    int32_t a = -1, b = -1;
    ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, c.v1, var(col), 1, 0, &a, nullptr), 0);
    ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, c.v2, var(col), 1, 0, &b, nullptr), 0);
    EXPECT_EQ(a == b, c.same) << c.v1 << " vs " << c.v2;
    col = (col + 1) % NCOLS;
  }
}

TEST_F(nldagtest, NodeChildrenAreLinked) {
  int32_t e = -1, s = -1, p = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_EXP, '=', -1, 0, var(0), 0, 0, &e, nullptr), 0);
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_SIN, '=', -1, 0, e, 0, 0, &s, nullptr), 0);
  const int32_t kids[3] = {e, s, e};
  ASSERT_EQ(nldagaddnode(env, dag, NLDAG_PLUS, '<', 4, kids, 3, &p, nullptr), 0);
  EXPECT_EQ(node(e)->nparents, 3);  // SIN once, PLUS twice
  EXPECT_EQ(node(s)->nparents, 1);
  EXPECT_EQ(node(p)->rootpos, 0);
  checklinks();
  // Asking for the same PLUS again links nothing new.
  int32_t again = -1;
  ASSERT_EQ(nldagaddnode(env, dag, NLDAG_PLUS, '>', 5, kids, 3, &again, nullptr), 0);
  EXPECT_EQ(again, p);
  EXPECT_EQ(node(e)->nparents, 3);
  ASSERT_EQ(node(p)->nowners, 2);
  EXPECT_EQ(node(p)->ownersense[1], '>');
  checklinks();
}

TEST_F(nldagtest, OwnerRules) {
  int32_t a = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_EXP, '=', 0, 0, var(5), 0, 0, &a, nullptr), 0);
  // '<' against an '=' owner: an equation, owners unchanged.
  ASSERT_EQ(nldagaddowner(env, dag, node(a), 3, '<'), 0);
  ASSERT_EQ(dag->eqcount, 1);
  EXPECT_EQ(dag->eqvar1[0], 3);
  EXPECT_EQ(dag->eqvar2[0], 0);
  EXPECT_EQ(dag->eqsense[0], '<');
  EXPECT_EQ(node(a)->nowners, 1);
  // An equation of a column with itself is dropped.
  ASSERT_EQ(nldagaddowner(env, dag, node(a), 0, '='), 0);
  EXPECT_EQ(dag->eqcount, 1);

  int32_t b = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_LOG, '<', 1, 0, var(5), 0, 0, &b, nullptr), 0);
  ASSERT_EQ(nldagaddowner(env, dag, node(b), 2, '>'), 0);
  EXPECT_EQ(node(b)->nowners, 2);
  ASSERT_EQ(nldagaddowner(env, dag, node(b), 4, '='), 0);
  ASSERT_EQ(node(b)->nowners, 1);
  EXPECT_EQ(node(b)->owners[0], 4);
  EXPECT_EQ(node(b)->ownersense[0], '=');
  ASSERT_EQ(dag->eqcount, 3);
  EXPECT_EQ(dag->eqvar1[1], 1);
  EXPECT_EQ(dag->eqvar2[1], 4);
  EXPECT_EQ(dag->eqsense[1], '<');
  EXPECT_EQ(dag->eqvar1[2], 2);
  EXPECT_EQ(dag->eqvar2[2], 4);
  EXPECT_EQ(dag->eqsense[2], '>');

  // Removing the only owner of the first root: the last root takes its place.
  ASSERT_EQ(dag->rootcount, 2);
  nldagdelowner(dag, a, 0, nullptr);
  EXPECT_EQ(dag->rootcount, 1);
  EXPECT_EQ(dag->roots[0], b);
  EXPECT_EQ(node(b)->rootpos, 0);
  EXPECT_FALSE(nldaghasowner(node(a)));
  checklinks();
}

// A base <= 0 is no exponential over the reals, yet (-2)^x at integral x and 0^x at x > 0 have
// values: such a node is refused as unsupported, never reported as infeasible.
TEST_F(nldagtest, NonPositiveExponentialBaseIsUnsupported) {
  for (double base : {0.0, -1.0, -2.0}) {
    int32_t a = 7;
    EXPECT_EQ(nldagaddunary(env, w, dag, NLDAG_EXPA, '=', 1, base, var(0), 1, 0, &a, nullptr), 10024);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(w->infidx, -1);
  }
  EXPECT_EQ(dag->nodecount, 0);
  int32_t a = -1;
  EXPECT_EQ(nldagaddunary(env, w, dag, NLDAG_EXPA, '=', 1, 1e-300, var(0), 1, 0, &a, nullptr), 0);
  EXPECT_EQ(a, 0);
}

TEST_F(nldagtest, FinishPassDropsUnreferencedChains) {
  int32_t e = -1, s = -1, l = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_EXP, '=', -1, 0, var(0), 0, 0, &e, nullptr), 0);
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_SIN, '=', -1, 0, e, 0, 0, &s, nullptr), 0);
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_LOG, '=', 2, 0, var(1), 0, 0, &l, nullptr), 0);
  dag->ordercount = dag->nodecount;
  for (int32_t i = 0; i < dag->nodecount; ++i) dag->order[i] = i;
  // No changes: even a new order is ignored.
  const int32_t other[1] = {l};
  ASSERT_EQ(nldagfinishpass(env, dag, other, 1, 0, "none", nullptr), 0);
  EXPECT_EQ(dag->ordercount, 3);
  ASSERT_EQ(nldagfinishpass(env, dag, nullptr, 0, 1, "drop", nullptr), 0);
  ASSERT_EQ(dag->ordercount, 1);
  EXPECT_EQ(dag->order[0], l);
  EXPECT_EQ(node(e)->state, NLDAG_REMOVED);
  EXPECT_EQ(node(s)->state, NLDAG_REMOVED);
  EXPECT_EQ(node(e)->nparents, 0);
  EXPECT_EQ(dag->removedcount, 2);
  EXPECT_EQ(dag->typecount[NLDAG_EXP], 0);
  EXPECT_EQ(dag->typecount[NLDAG_LOG], 1);
}

TEST_F(nldagtest, OpcodeAndTypeTables) {
  EXPECT_EQ(nldagtoopcode(NLDAG_LOGA, 2), NLOP_LOG2);
  EXPECT_EQ(nldagtoopcode(NLDAG_LOGA, 10), NLOP_LOG10);
  EXPECT_EQ(nldagtoopcode(NLDAG_POW, 3), NLOP_POWCONSTEXP);
  EXPECT_EQ(nldagtoopcode(NLDAG_EXPA, 3), NLOP_POWCONSTBASE);
  EXPECT_EQ(nldagtoopcode(NLDAG_POWVV, 0), NLOP_POW);
  EXPECT_EQ(nldagtoopcodeall(NLDAG_SQRT, 0), NLOP_SQRT);
  EXPECT_EQ(nldagtoopcodeall(NLDAG_MINUS, 0), NLOP_MINUS);
  // The function-constraint tables invert each other on the function types.
  for (int32_t t = 0; t < NLDAG_NORDINARY; ++t) {
    const int32_t gc = nldagtypetogc(t);
    if (gc >= 0) {
      EXPECT_EQ(nldaggctotype(gc), t) << t;
    }
  }
  // Every opcode that maps to an ordinary type maps back to itself, except the two spellings of
  // a power with a constant exponent.
  for (int32_t op = 0; op < NLOP_COUNT; ++op) {
    const int32_t t = nldagopcodetotype(op);
    const int32_t back = nldagtoopcodeall(t, t == NLDAG_LOGA ? 2 : 0);
    if (op == NLOP_POW) {
      EXPECT_EQ(back, NLOP_POWCONSTEXP);
    } else if (t != NLDAG_LOGA) {
      EXPECT_EQ(back, op) << op;
    }
  }
  EXPECT_STREQ(nldagtype2name(NLDAG_POWVV), "POWVV");
  EXPECT_STREQ(nldagtype2name(NLDAG_LOG10), "LOG10");
}

// Random re-pointing keeps both directions of every link.
TEST_F(nldagtest, ReplaceAndSubstKeepLinks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    nldagfree(env, &w->nldag);
    ASSERT_EQ(nldagnew(env, &w->nldag, 4, 4, NCOLS), 0);
    dag = w->nldag;  // no tables: every creation is a new node
    for (int k = 0; k < 30; ++k) {
      std::vector<int32_t> kids;
      const int n = 1 + static_cast<int>(rng() % 3);
      for (int j = 0; j < n; ++j) {
        const bool usenode = dag->nodecount > 0 && rng() % 3 != 0;
        kids.push_back(usenode ? static_cast<int32_t>(rng() % dag->nodecount)
                               : var(static_cast<int32_t>(rng() % NCOLS)));
      }
      int32_t out = -1;
      const int32_t owner = rng() % 4 == 0 ? static_cast<int32_t>(rng() % NCOLS) : -1;
      ASSERT_EQ(nldagaddnode(env, dag, NLDAG_PLUS, '=', owner, kids.data(), n, &out, nullptr), 0);
    }
    checklinks();
    for (int k = 0; k < 10; ++k) {
      const int32_t a = static_cast<int32_t>(rng() % dag->nodecount);
      const int32_t b = static_cast<int32_t>(rng() % dag->nodecount);
      // Parents of b were created after b, so moving them to an older node a keeps the DAG
      // acyclic.
      if (a >= b) continue;
      ASSERT_EQ(nldagreplace(env, dag, node(b), a, nullptr), 0);
      checklinks();
    }
    const int32_t n = dag->nodecount - 1;
    ASSERT_EQ(nldagsubst(env, dag, n, var(0), nullptr), 0);
    EXPECT_EQ(node(n)->nparents, 0);
    EXPECT_FALSE(nldaghasowner(node(n)));
  }
}

// The recomputed order lists every node reachable from a root once, after its node children;
// the column marks cover child and owner columns.
TEST_F(nldagtest, TopologicalOrderAndColumnMarks) {
  int32_t e = -1, s = -1, p = -1, q = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_EXP, '=', -1, 0, var(0), 0, 0, &e, nullptr), 0);
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_SIN, '=', -1, 0, e, 0, 0, &s, nullptr), 0);
  const int32_t k1[3] = {s, e, var(1)};
  ASSERT_EQ(nldagaddnode(env, dag, NLDAG_PLUS, '=', 4, k1, 3, &p, nullptr), 0);
  const int32_t k2[2] = {e, var(2)};
  ASSERT_EQ(nldagaddnode(env, dag, NLDAG_MULTIPLY, '<', 5, k2, 2, &q, nullptr), 0);
  std::vector<int32_t> stack(static_cast<size_t>(dag->nodecount));
  nldagtoporder(env, dag, stack.data(), nullptr);
  ASSERT_EQ(dag->ordercount, 4);
  std::vector<int32_t> pos(4, -1);
  for (int32_t i = 0; i < 4; ++i) pos[static_cast<size_t>(dag->order[i])] = i;
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_GE(pos[static_cast<size_t>(i)], 0);
    for (int32_t j = 0; j < node(i)->nchildren; ++j) {
      const int32_t c = node(i)->children[j];
      if (c >= 0) {
        EXPECT_LT(pos[static_cast<size_t>(c)], pos[static_cast<size_t>(i)]);
      }
    }
  }
  for (int32_t i = 0; i < dag->nodecap + dag->numcols; ++i) ASSERT_EQ(dag->scratch[i], 0);
  nldagmarkcols(dag, w->colflags, nullptr);
  for (int32_t j = 0; j < NCOLS; ++j) EXPECT_EQ((w->colflags[j] & 0x400) != 0, j != 3) << j;
  nldagunmarkcols(dag, w->colflags, nullptr);
  for (int32_t j = 0; j < NCOLS; ++j) EXPECT_EQ(w->colflags[j] & 0x400, 0) << j;
}

}  // namespace
}  // namespace zelvon::test
