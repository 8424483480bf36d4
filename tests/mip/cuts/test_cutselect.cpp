// Selection of the cuts that enter the LP: parallel and barely violated cuts are held, held cuts
// are taken later when a point violates them, and cuts filed without a selection (symmetry rows)
// still enter at the next activation.
#include <gtest/gtest.h>

#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CutSelect : public miptest::MipEnv {};

struct filed {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

mipcut *file(mipsearch *s, const filed &c, workctr *wc, int32_t force = 0,
             int32_t type = CUT_CLIQUE) {
  int added = 0;
  EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(), '<',
                       type, c.rhs, 0, &added, wc, 0, 0, 0, force),
            0);
  EXPECT_EQ(added, 1);
  return s->pool->stored.cuts[s->pool->stored.count - 1];
}

TEST_F(CutSelect, HoldsParallelAndWeakCutsAndTakesThemLater) {
  miptest::mipdef d;
  d.obj = {-1, -1, -1, -1, -1, 0};
  // Continuous columns: the pool files these rows as given (integer columns would round the
  // right-hand sides, and a one-entry row becomes a bound).
  d.vtype = "CCCCCC";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}}, '<', 4.0});
  ZLVmodel *m = build(d);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipcut *pair01 = file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc);
  mipcut *twice01 = file(s, {{0, 1}, {2.0, 2.0}, 2.1}, &wc);  // same direction as pair01
  mipcut *pair23 = file(s, {{2, 3}, {1.0, 1.0}, 1.0}, &wc);
  mipcut *weak = file(s, {{4, 5}, {1.0, 1.0}, 0.995}, &wc);
  const std::vector<double> x = {0.8, 0.8, 0.7, 0.7, 0.9955, 0.0};
  int32_t count = 0;
  ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 2);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 2);
  EXPECT_GE(pair01->listpos, 0);
  EXPECT_GE(pair23->listpos, 0);
  EXPECT_LT(twice01->listpos, 0);
  EXPECT_LT(weak->listpos, 0);
  // At a point that violates the weak cut clearly it is taken from the held cuts.
  const std::vector<double> y = {0.5, 0.5, 0.5, 0.5, 1.0, 0.0};
  ASSERT_EQ(cutpoolselect(s, y.data(), &count, &wc), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_GE(weak->listpos, 0);
  EXPECT_LT(twice01->listpos, 0);
  // Rows filed without a selection enter at the next activation.
  mipcut *free5 = file(s, {{5, 3}, {1.0, 1.0}, 1.5}, &wc);
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_GE(free5->listpos, 0);
  mipfree(env, &s);
}

// Continuous columns in [0, 1], the first with objective -1 (no cut below is parallel to the
// objective), and one row that is never tight.
miptest::mipdef unitcolumns(int n) {
  miptest::mipdef d;
  d.obj.assign(n, 0.0);
  d.obj[0] = -1.0;
  d.vtype.assign(n, 'C');
  std::vector<std::pair<int, double>> all;
  for (int j = 0; j < n; ++j) all.push_back({j, 1.0});
  d.rows.push_back({all, '<', static_cast<double>(n)});
  return d;
}

// Pool separation below the root takes a cut only once it was found violated twice; at the root
// once suffices. A worker of a distributed search selects nothing.
TEST_F(CutSelect, NodesBelowTheRootWantTwoHits) {
  struct hitcase {
    bool child;
    int distributed;
    std::vector<int32_t> counts;  // selected by each call
  };
  for (const hitcase &c : {hitcase{false, 0, {1}}, hitcase{true, 0, {0, 1}},
                           hitcase{true, 2, {0, 0}}}) {
    SCOPED_TRACE(testing::Message() << c.child << " " << c.distributed);
    ZLVmodel *m = build(unitcolumns(4));
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_DISTRIBUTED", c.distributed), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipcut *cut = file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc);
    mipnode *root = nullptr;
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(nodecreate(root, s, &child), 0);
    mipnode *node = c.child ? child : root;
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    std::vector<double> x = {0.8, 0.8, 0.0, 0.0};
    node->data->lp->x = x.data();
    for (const int32_t expected : c.counts) {
      int32_t count = -1;
      ASSERT_EQ(cutpoolsepnode(node, &count, &wc), 0);
      EXPECT_EQ(count, expected);
    }
    const int32_t calls = c.distributed > 1 ? 0 : static_cast<int32_t>(c.counts.size());
    EXPECT_EQ(cut->hits, calls);
    EXPECT_EQ(s->pool->sepcalls, calls);
    if (c.distributed == 0) {
      int32_t moved = 0;
      ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
      EXPECT_GE(cut->listpos, 0);
    }
    node->data->lp->x = nullptr;
    ASSERT_EQ(noderelease(env, child, nullptr, 0), 0);
    ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    mipfree(env, &s);
  }
}

// A cut that the incumbent meets with equality ranks ahead of a more efficacious one.
TEST_F(CutSelect, CutsTightAtTheIncumbentRankFirst) {
  for (bool incumbent : {false, true}) {
    SCOPED_TRACE(incumbent);
    ZLVmodel *m = build(unitcolumns(4));
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipcut *tight = file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc);  // violated by 0.2
    mipcut *deep = file(s, {{2, 3}, {1.0, 1.0}, 1.0}, &wc);   // violated by 0.6
    if (incumbent) {
      const std::vector<double> xinc = {0.0, 1.0, 0.0, 0.0};
      int improved = 0;
      ASSERT_EQ(solsubmit(s, nullptr, xinc.data(), SOL_HEURISTIC, &improved, &wc), 0);
      ASSERT_EQ(improved, 1);
    }
    const std::vector<double> x = {0.6, 0.6, 0.8, 0.8};
    int32_t count = 0;
    ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc, 1), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(tight->pick == PICK_CHOSEN, incumbent);
    EXPECT_EQ(deep->pick == PICK_CHOSEN, !incumbent);
    mipfree(env, &s);
  }
}

// ZELV_PAR_CUTORTHTOL sets the level at which a cut counts as parallel to a taken one (1.5 at 0,
// twice the tolerance otherwise); ZELV_PAR_CUTDENSEFAC the length from which cuts rank last.
TEST_F(CutSelect, OrthogonalityAndDensityParameters) {
  // x0 + x1 <= 1 is taken first; x0 + x1 + x2 + x3 <= 2.2 shares both its columns with equal
  // signs: 2 / 2 + 2 (1/2)(1/sqrt 2) = 1.71.
  struct orthcase {
    double tol;
    int32_t taken;
  };
  for (const orthcase c : {orthcase{0.0, 1}, orthcase{0.6, 1}, orthcase{0.99, 2}}) {
    SCOPED_TRACE(c.tol);
    ZLVmodel *m = build(unitcolumns(4));
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_CUTORTHTOL", c.tol), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc);
    file(s, {{0, 1, 2, 3}, {1.0, 1.0, 1.0, 1.0}, 2.2}, &wc);
    const std::vector<double> x = {0.9, 0.9, 0.3, 0.3};
    int32_t count = 0;
    ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc), 0);
    EXPECT_EQ(count, c.taken);
    mipfree(env, &s);
  }
  // A cut over all 1500 columns of a model with one short row per column is far more
  // efficacious than x0 + x1 <= 1. It counts as long (20 times the row length plus 1000, or
  // 1000 times with Cuts at 2 or more, when the factor is 0) when its length exceeds the bound:
  // it then ranks after the short cut and, ranking negative, is not taken once that one is.
  struct densecase {
    double factor;
    int cuts;
    int32_t taken;
  };
  for (const densecase c : {densecase{0.0, -1, 1}, densecase{0.0, 2, 2}, densecase{1e-6, 2, 1},
                            densecase{1e3, -1, 2}}) {
    SCOPED_TRACE(testing::Message() << c.factor << " " << c.cuts);
    const int n = 1500;
    miptest::mipdef d;
    d.obj.assign(n, 0.0);
    d.obj[0] = -1.0;
    d.vtype.assign(n, 'C');
    for (int j = 0; j < n; ++j) d.rows.push_back({{{j, 1.0}}, '<', 2.0});
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_CUTDENSEFAC", c.factor), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", c.cuts), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipcut *shortcut = file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc);
    filed all;
    for (int j = 0; j < n; ++j) {
      all.ind.push_back(j);
      all.val.push_back(1.0);
    }
    all.rhs = 1.0;
    file(s, all, &wc);
    std::vector<double> x(n, 0.5);
    x[0] = x[1] = 0.75;
    int32_t count = 0;
    ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc), 0);
    EXPECT_EQ(count, c.taken);
    EXPECT_EQ(shortcut->pick, PICK_CHOSEN);
    mipfree(env, &s);
  }
}

// Lazy rows are the user's rows: none is dropped as the duplicate of another (the two sides of an
// equality, a repeat), and many of them fit the pool.
TEST_F(CutSelect, LazyRowsAreNeverDroppedAsDuplicates) {
  miptest::mipdef d;
  d.obj = {-1, -1};
  d.vtype = "II";
  d.ub = {1000, 1000};
  ZLVmodel *m = build(d);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  auto lazyrow = [&](std::vector<int32_t> ind, std::vector<double> val, double rhs) {
    int added = 0;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                         CUT_LAZY, rhs, 1, &added, &wc),
              0);
    return added;
  };
  EXPECT_EQ(lazyrow({0}, {1.0}, 1.0), 1);
  EXPECT_EQ(lazyrow({0}, {-1.0}, -1.0), 1);
  EXPECT_EQ(lazyrow({0}, {1.0}, 1.0), 1);
  EXPECT_EQ(s->pool->lazy.count, 3);
  for (int k = 1; k <= 3000; ++k) EXPECT_EQ(lazyrow({0, 1}, {1.0, static_cast<double>(k)}, 2.0 * k), 1);
  EXPECT_EQ(s->pool->lazy.count, 3003);
  // A stored cut with the row of a lazy one is filed too: the lazy list is no stand-in for it.
  int added = 0;
  const int32_t ind[2] = {0, 1};
  const double val[2] = {1.0, 2.0};
  ASSERT_EQ(cutaddpool(s, 2, ind, val, '<', CUT_MIR, 4.0, 0, &added, &wc), 0);
  EXPECT_EQ(added, 1);
  mipfree(env, &s);
}

// Forced cuts rank first, whatever their violation, but the parallelism test still turns away a
// forced cut nearly parallel to one taken before it; excluded positions are left out, and an
// excluded forced cut keeps its mark for a later selection.
TEST_F(CutSelect, ForcedCutsMeetTheParallelismTestAndExcludedPositionsAreLeftOut) {
  ZLVmodel *m = build(unitcolumns(8));
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  const std::vector<double> x(8, 0.8);
  // Positions: 0 and 1 forced and nearly parallel, neither violated at x; 2 and 3 violated;
  // 4 forced; 5 violated. Positions 3 and 4 are excluded.
  mipcut *f1 = file(s, {{0, 1}, {1.0, 1.0}, 1.7}, &wc, 1);
  mipcut *f2 = file(s, {{0, 1}, {1.0, 1.01}, 1.8}, &wc, 1);
  mipcut *p = file(s, {{2, 3}, {1.0, 1.0}, 1.0}, &wc);
  mipcut *q = file(s, {{4, 5}, {1.0, 1.0}, 1.0}, &wc);
  mipcut *r = file(s, {{6, 7}, {1.0, 1.0}, 1.9}, &wc, 1);
  mipcut *t = file(s, {{5, 6, 7}, {1.0, 1.0, 1.0}, 2.0}, &wc);
  const int32_t excluded[] = {3, 4};
  int32_t count = 0;
  ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc, -1, 0, 2, excluded), 0);
  EXPECT_EQ(count, 3);
  EXPECT_NE(f1->pick == PICK_CHOSEN, f2->pick == PICK_CHOSEN);
  EXPECT_EQ(p->pick, PICK_CHOSEN);
  EXPECT_EQ(t->pick, PICK_CHOSEN);
  EXPECT_NE(q->pick, PICK_CHOSEN);
  EXPECT_NE(r->pick, PICK_CHOSEN);
  // Every cut looked at lost its mark; the excluded one kept it and is taken next time.
  EXPECT_EQ(f1->force + f2->force, 0);
  EXPECT_EQ(r->force, 1);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 3);
  ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc), 0);
  EXPECT_EQ(r->pick, PICK_CHOSEN);
  EXPECT_EQ(r->force, 0);
  mipfree(env, &s);
}

// Near repeats (rows equal up to float noise beyond the duplicate tolerance) are both filed, but
// only one of them becomes an LP row: the second is parallel to the first. Once that one is a
// row, the other is no longer violated enough to be taken.
TEST_F(CutSelect, NearRepeatsEnterTheLPOnce) {
  ZLVmodel *m = build(unitcolumns(4));
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipcut *a = file(s, {{0, 1, 2}, {1.0, 1.0, 1.0}, 1.0}, &wc);
  mipcut *b = file(s, {{0, 1, 2}, {1.0, 1.0 + 2e-9, 1.0}, 1.0}, &wc);
  ASSERT_EQ(s->pool->stored.count, 2);
  const std::vector<double> x = {0.6, 0.6, 0.6, 0.0};
  int32_t count = 0;
  ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 1);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 1);
  mipcut *row = a->listpos >= 0 ? a : b;
  mipcut *other = a->listpos >= 0 ? b : a;
  // A point on the row: the other is off by float noise only.
  const double third = row->rhs / (row->val[0] + row->val[1] + row->val[2]);
  const std::vector<double> y = {third, third, third, 0.0};
  ASSERT_EQ(cutpoolselect(s, y.data(), &count, &wc), 0);
  EXPECT_EQ(count, 0);
  EXPECT_LT(other->listpos, 0);
  mipfree(env, &s);
}

// Once the outer-approximation cuts left the pool, the selection looks only at the cuts filed
// after that.
TEST_F(CutSelect, AfterTheOuterApproximationDropOnlyLaterCutsAreLookedAt) {
  ZLVmodel *m = build(unitcolumns(6));
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipcut *before = file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc);
  file(s, {{2, 3}, {1.0, 1.0}, 1.0}, &wc, 0, CUT_OA);
  ASSERT_EQ(cutpooldropoa(s, &wc), 0);
  ASSERT_EQ(s->pool->stored.count, 1);
  mipcut *after = file(s, {{4, 5}, {1.0, 1.0}, 1.0}, &wc);
  const std::vector<double> x(6, 0.8);
  int32_t count = 0;
  ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(after->pick, PICK_CHOSEN);
  EXPECT_NE(before->pick, PICK_CHOSEN);
  mipfree(env, &s);
}

// A cut violated by less than 1e-3 but beyond FeasibilityTol is taken when it is an
// outer-approximation cut, or a rounding cut in the first root passes at the root; otherwise it
// is held.
TEST_F(CutSelect, SmallViolationsCountForOuterApproximationAndEarlyRootRoundingCuts) {
  const struct {
    const char *name;
    int32_t type;
    int atroot;
    int32_t taken;
  } cases[] = {
      {"MIR at the root", CUT_MIR, 1, 1},     {"MIR in the tree", CUT_MIR, 0, 0},
      {"Gomory at the root", CUT_GOMORY, 1, 1}, {"clique at the root", CUT_CLIQUE, 1, 0},
      {"outer approximation in the tree", CUT_OA, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(unitcolumns(4));
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_LT(s->rootpasses, 4);
    file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc, 0, c.type);
    // Violated by 1e-4 / sqrt 2 in the normalised row.
    const std::vector<double> x = {0.5 + 5e-5, 0.5 + 5e-5, 0.0, 0.0};
    int32_t count = -1;
    ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc, -1, 0, 0, nullptr, c.atroot), 0);
    EXPECT_EQ(count, c.taken);
    mipfree(env, &s);
  }
}

// The count cap of one selection, (int)(0.05 rows + 1000): the cut taken when that many were
// taken before it is the last one, so one row of 1010 violated orthogonal pairs gives 1001; a
// caller's maxtake caps the count itself.
TEST_F(CutSelect, TheCountCapEndsTheSelectionAfterTheCutThatReachesIt) {
  constexpr int32_t pairs = 1010;
  struct capcase {
    int32_t maxtake;
    int32_t want;
  };
  for (const capcase c : {capcase{-1, 1001}, capcase{5, 5}}) {
    SCOPED_TRACE(c.maxtake);
    miptest::mipdef d;
    d.obj.assign(2 * pairs, 0.0);
    d.obj[0] = -1.0;
    d.vtype.assign(2 * pairs, 'C');
    miptest::row r{{}, '<', 1e6};
    for (int32_t j = 0; j < 2 * pairs; ++j) r.terms.push_back({j, 1.0});
    d.rows.push_back(r);
    ZLVmodel *m = build(d);
    // Room in the LP for every cut: the pool's own limits do not end this selection.
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_CUTGROWTH", 5000.0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    for (int32_t k = 0; k < pairs; ++k) {
      file(s, {{2 * k, 2 * k + 1}, {1.0, 1.0}, 1.0 + 0.0005 * k}, &wc);
    }
    const std::vector<double> x(2 * pairs, 1.0);
    int32_t count = 0;
    ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc, c.maxtake), 0);
    EXPECT_EQ(count, c.want);
    mipfree(env, &s);
  }
}

}  // namespace
