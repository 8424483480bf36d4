// The feasibility pump: PumpPasses 0 or less does nothing, a node without basis is skipped with
// its line, the rounding key, flip and perturbation steps on hand-made points, and on processed
// roots whose LP point does not round to a feasible point (the pairwise triangle, seeded tiny
// models) the pump's points are feasible, repeatable and no better than the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurfeaspump.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"

namespace {

using namespace zelvon;

class FeasPump : public heurtest::HeurRoot {
 protected:
  // Builds d with no heuristics of the search's own (so the root finds no point itself),
  // PumpPasses passes and the log captured, and processes its root.
  void pumproot(const miptest::mipdef &d, int passes, brtest::rootnode *r, miptest::logrec *log) {
    ZLVmodel *m = build(d);
    miptest::capturelog(m, log);
    heurtest::quietparams(m);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PumpPasses", passes), 0);
    ASSERT_EQ(r->make(m), 0);
  }
};

// The LP point rounded to the nearest integers is feasible for d.
bool roundingfeasible(const miptest::mipdef &d, const double *x) {
  std::vector<double> v(x, x + d.obj.size());
  for (size_t j = 0; j < v.size(); ++j) {
    if (d.vtype[j] != 'C') v[j] = std::floor(v[j] + 0.5);
  }
  return miptest::feasible(d, v);
}

TEST_F(FeasPump, OffWithoutPassesAndSkippedWithoutBasis) {
  for (int passes : {-1, 0}) {
    SCOPED_TRACE(passes);
    brtest::rootnode r;
    miptest::logrec log;
    ASSERT_NO_FATAL_FAILURE(pumproot(brtest::pairwisetriangle(), passes, &r, &log));
    log.lines.clear();
    const double work = r.wc.work;
    double obj = 0.0;
    ASSERT_EQ(heurfeaspumprun(r.root, r.w->ctx, &obj, &r.wc), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(r.wc.work, work);
    EXPECT_FALSE(log.contains("Feasibility pump"));
  }
  // A fresh node holds no basis.
  miptest::logrec log;
  ZLVmodel *m = build(brtest::pairwisetriangle());
  miptest::capturelog(m, &log);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PumpPasses", 5), 0);
  brtest::rootnode r;
  mipnode *node = nullptr;
  ASSERT_NO_FATAL_FAILURE(searchwithnode(m, &r, &node));
  double obj = 0.0;
  ASSERT_EQ(heurfeaspumprun(node, r.w->ctx, &obj, &r.wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_TRUE(log.contains("Feasibility pump skipped - no warm start basis"));
  EXPECT_EQ(r.s->store->count, 0);
  noderelease(env, node, nullptr, NODE_GONE);
}

// The steps of a pass on hand-made points over three integer columns in [0, 1], [0, 1], [0, 4].
TEST_F(FeasPump, RoundingKeyFlipAndPerturbation) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 4, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '>', 1.0});
  brtest::rootnode r;
  mipnode *node = nullptr;
  ASSERT_NO_FATAL_FAILURE(searchwithnode(build(d), &r, &node));
  uint64_t rng = 5;
  // Rounding: nearest integers within the bounds, key sum (j + 1)(round + 0.5); the same
  // rounding again gives the key 1e100.
  const double x[3] = {0.4, 0.7, 5.6};
  double rr[3] = {0, 0, 0};
  double key = 1e100;
  heurfpround(r.s, x, rr, &key, &rng);
  EXPECT_EQ(rr[0], 0.0);
  EXPECT_EQ(rr[1], 1.0);
  EXPECT_EQ(rr[2], 4.0);
  EXPECT_EQ(key, 1 * 0.5 + 2 * 1.5 + 3 * 6.5);
  heurfpround(r.s, x, rr, &key, &rng);
  EXPECT_EQ(key, 1e100);
  // Flip: only the most fractional column and those of score 0.02 or more move towards x.
  struct flipcase {
    const char *name;
    double x[3];
    double r[3];
    double want[3];
  };
  const std::vector<flipcase> flips = {
      {"one fractional column: only it flips", {0.45, 1.0, 2.0}, {0, 1, 2}, {1, 1, 2}},
      {"all below 0.02 after the first", {0.4, 0.99, 2.01}, {0, 1, 2}, {1, 1, 2}},
      {"two fractional: both move", {0.6, 0.3, 2.0}, {1, 0, 2}, {0, 1, 2}},
  };
  for (const flipcase &c : flips) {
    SCOPED_TRACE(c.name);
    double v[3] = {c.r[0], c.r[1], c.r[2]};
    heurfpflip(r.s, c.x, v, &rng);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v[j], c.want[j]) << j;
  }
  // Perturbation: only columns of range 1 move, each to its other bound or not at all.
  for (int rep = 0; rep < 20; ++rep) {
    const double px[3] = {0.5, 0.5, 2.5};
    double v[3] = {0, 1, 2};
    heurfpperturb(r.s, px, v, &rng);
    EXPECT_TRUE(v[0] == 0.0 || v[0] == 1.0);
    EXPECT_TRUE(v[1] == 0.0 || v[1] == 1.0);
    EXPECT_EQ(v[2], 2.0);
  }
  noderelease(env, node, nullptr, NODE_GONE);
}

// The pairwise triangle's root LP point is 0.5 everywhere: rounded, every row breaks. The pump
// finds a point all the same, which the search stores.
TEST_F(FeasPump, FindsAPointWhereRoundingFails) {
  const miptest::mipdef d = brtest::pairwisetriangle();
  brtest::rootnode r;
  miptest::logrec log;
  ASSERT_NO_FATAL_FAILURE(pumproot(d, 20, &r, &log));
  ASSERT_EQ(r.root->data->status, NODE_BRANCH);
  ASSERT_EQ(r.s->store->count, 0);
  ASSERT_FALSE(roundingfeasible(d, r.root->data->lp->x));
  double obj = 0.0;
  ASSERT_EQ(heurfeaspumprun(r.root, r.w->ctx, &obj, &r.wc), 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_EQ(mipbestsolobj(r.s), obj);
  EXPECT_GE(obj, -1.0 - 1e-9);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(r.s, d));
  EXPECT_TRUE(log.contains("Feasibility pump: pass"));
  EXPECT_TRUE(log.contains("found feasible solution"));
}

// PumpPasses 1 runs no pass: a fractional root point ends at once with the result line.
TEST_F(FeasPump, OnePassGoesStraightToTheEnd) {
  brtest::rootnode r;
  miptest::logrec log;
  ASSERT_NO_FATAL_FAILURE(pumproot(brtest::pairwisetriangle(), 1, &r, &log));
  ASSERT_EQ(r.root->data->status, NODE_BRANCH);
  double obj = 0.0;
  ASSERT_EQ(heurfeaspumprun(r.root, r.w->ctx, &obj, &r.wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_TRUE(log.contains("Feasibility pump: no solution found in 1 passes"));
  EXPECT_FALSE(log.contains("min int violation"));
}

// Seeded tiny models whose root is left to branch: every point the pump stores is feasible, no
// better than the optimum, and a second run gives the same.
TEST_F(FeasPump, SeededRootsGiveFeasibleRepeatablePoints) {
  seedcount count;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, seed % 2 == 0, 5, 2);
    const auto points = miptest::feasiblepoints(d);
    ASSERT_NO_FATAL_FAILURE(expectrepeatable(
        d, heurtest::bestof(d, points), &count,
        [&](ZLVmodel *m) {
          ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0);
          ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PumpPasses", 40), 0);
        },
        [&](brtest::rootnode &r, double *obj, uint64_t *, bool *pass) {
          if (miphassol(r.s) != 0) {
            *pass = true;
            return;
          }
          ASSERT_EQ(heurfeaspumprun(r.root, r.w->ctx, obj, &r.wc), 0);
        }));
  }
  EXPECT_GE(count.ran, 8);
  EXPECT_GE(count.found, 3);
}

TEST_F(FeasPump, EntryIsRegistered) {
  const heurrow *row = heurlookup(HEUR_FEASPUMP);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, &heurfeaspumpentry);
}

}  // namespace
