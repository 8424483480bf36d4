// Optimization-based bound tightening: the choice of the next bound LP, the group selection,
// the clustering of candidates, the recording of bounds, and soundness against enumeration and
// hand-derived optima (no tightened bound or rewritten big-M row excludes a feasible point the
// search still looks for).
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/propagate/bndadapt.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class Obbt : public miptest::MipEnv {
 protected:
  mipsearch *setup(ZLVmodel *m, int level) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "OBBT", level), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
  // Row cancellation at set-up adds the rows of a pair into the bound the pair implies; these
  // tests leave that bound to OBBT.
  static void nocancel(ZLVmodel *m) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_CANCEL", 0), 0);
  }
  // One call without a root objective to compare with; *restart as the call reports it.
  int run(mipsearch *search, int *restart = nullptr) {
    int flag = 0;
    const int rc = obbtrun(search, nullptr, -MIP_INF, &flag, &wc);
    if (restart != nullptr) *restart = flag;
    return rc;
  }
  workctr wc;
};

// The model with each of its first k columns switched (withswitches, no padding).
miptest::mipdef firstswitched(const miptest::mipdef &s, int k) {
  std::vector<int> cols(static_cast<size_t>(k));
  std::iota(cols.begin(), cols.end(), 0);
  return miptest::withswitches(s, cols, 0);
}

// Six pairs |x - y| <= 2, x + y <= 10 on columns 0 to 11 (x = 2 k, y = 2 k + 1): over [0, 10]
// only the two rows together bound x and y by 6.
void addsixpairs(miptest::mipdef &s) {
  for (int k = 0; k < 6; ++k) {
    const int x = 2 * k, y = 2 * k + 1;
    s.rows.push_back({{{x, 1.0}, {y, 1.0}}, '<', 10.0});
    s.rows.push_back({{{x, 1.0}, {y, -1.0}}, '<', 2.0});
    s.rows.push_back({{{x, -1.0}, {y, 1.0}}, '<', 2.0});
  }
}

TEST(ObbtPick, ChoosesTheNextBoundLp) {
  const double lb[] = {0, 0, -1e30, 0, 0};
  const double ub[] = {10, 10, 10, 10, 1e30};
  struct pickcase {
    const char *what;
    std::vector<int32_t> lower, upper;
    bool ref;
    double x[5];
    int32_t col, dir;
    std::vector<int32_t> lowerafter, upperafter;
  };
  const std::vector<pickcase> cases = {
      {"no reference: first live lower entry", {-1, 1, 3}, {0}, false, {}, 1, 1, {-1, -1, 3}, {0}},
      {"no reference: lower used up, first upper entry",
       {-1, -1},
       {-1, 3},
       false,
       {},
       3,
       -1,
       {},
       {-1, -1}},
      {"no reference: nothing left", {-1}, {-1}, false, {}, -1, 0, {}, {}},
      // x1 = 9 is off centre (score 0.4), x0 = 6 less so (0.1); x3 = 0.5 sits near its lower
      // bound and leaves the lower list (room 0.5 < 0.15 * 10) but stays in the upper list, where
      // its score 0.45 loses.
      {"reference: the most central entry wins",
       {1, 0, 3},
       {3, 0},
       true,
       {6, 9, 0, 0.5, 0},
       0,
       1,
       {1, -1},
       {3, 0}},
      {"reference: ties go to the earlier entry",
       {1},
       {0, 3},
       true,
       {5, 9, 0, 5, 0},
       0,
       -1,
       {1},
       {-1, 3}},
      {"reference: an infinite bound wins over everything before it",
       {0, 2, 1},
       {0},
       true,
       {5, 9, 3, 0, 0},
       2,
       1,
       {0, -1, 1},
       {0}},
      {"reference: the last infinite bound wins",
       {2},
       {4, 0},
       true,
       {5, 9, 3, 0, 4},
       4,
       -1,
       {2},
       {-1, 0}},
  };
  for (const pickcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> lower = c.lower, upper = c.upper;
    int32_t nlo = static_cast<int32_t>(lower.size());
    int32_t nup = static_cast<int32_t>(upper.size());
    int32_t col = 99, dir = 99;
    obbtpick(lower.data(), upper.data(), lb, ub, c.ref ? c.x : nullptr, &nlo, 0.15, &nup, &col,
             &dir);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(std::vector<int32_t>(lower.begin(), lower.begin() + nlo), c.lowerafter);
    EXPECT_EQ(std::vector<int32_t>(upper.begin(), upper.begin() + nup), c.upperafter);
  }
}

TEST(ObbtGroupSel, MovesOneKeyKeepingTheOrder) {
  const int32_t keys[] = {1, 0, 1, 2, 1};
  std::vector<int32_t> list = {4, 1, -1, 0, 3, 2};
  int32_t count = 6;
  std::vector<int32_t> sel(6, -7);
  int32_t nsel = 0;
  obbtgroupsel(&count, list.data(), 1, keys, &nsel, sel.data());
  EXPECT_EQ(std::vector<int32_t>(sel.begin(), sel.begin() + nsel), (std::vector<int32_t>{4, 0, 2}));
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + count),
            (std::vector<int32_t>{1, -1, 3}));
}

// Keys from the attempt history over three groups: the first call takes the groups as they are
// and creates the counts; later calls push columns back by their attempts in each direction,
// and a column tried more than 3 times in a direction gets a key no round reaches.
TEST_F(Obbt, KeysFollowTheAttemptHistory) {
  miptest::mipdef s;
  for (int j = 0; j < 5; ++j) s.addcol(1, 0, 10, 'C');
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, '<', 20.0});
  ZLVmodel *m = build(s);
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  const std::vector<int32_t> group = {0, 1, 2, 0, 1};
  const std::vector<int32_t> lower = {0, 1, -1, 3, 4}, upper = {2, 3, 4};
  std::vector<int32_t> keylo(5, -9), keyup(5, -9);
  int32_t ngroups = 3;
  ASSERT_EQ(search->obbtattempts[0], nullptr);
  ASSERT_EQ(obbtgrouphist(search, &ngroups, keylo.data(), keyup.data(), group.data(), 5,
                          lower.data(), 3, upper.data()),
            0);
  ASSERT_NE(search->obbtattempts[0], nullptr);
  ASSERT_NE(search->obbtattempts[1], nullptr);
  EXPECT_EQ(ngroups, 3);
  EXPECT_EQ(keylo, (std::vector<int32_t>{0, 1, -9, 0, 1}));
  EXPECT_EQ(keyup, (std::vector<int32_t>{-9, -9, 2, 0, 1}));
  for (int j = 0; j < 5; ++j) EXPECT_EQ(search->obbtattempts[0][j] + search->obbtattempts[1][j], 0);
  struct histcase {
    const char *what;
    std::vector<int32_t> lowertries, uppertries;
    int32_t ngroups;
    std::vector<int32_t> keylo, keyup;
  };
  const std::vector<histcase> cases = {
      {"no attempts: keys are the groups", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 3,
       {0, 1, -9, 0, 1}, {-9, -9, 2, 0, 1}},
      {"each attempt moves a column one round of groups back",
       {1, 0, 0, 2, 0},
       {0, 0, 1, 0, 0},
       7,
       {3, 1, -9, 6, 1},
       {-9, -9, 5, 0, 1}},
      {"more than 3 attempts: beyond every round",
       {4, 0, 0, 0, 0},
       {0, 0, 0, 5, 3},
       11,
       {12, 1, -9, 0, 1},
       {-9, -9, 2, 15, 10}},
      {"every candidate tried too often: one round that holds none of them",
       {4, 4, 0, 4, 4},
       {0, 0, 4, 4, 4},
       1,
       {12, 13, -9, 12, 13},
       {-9, -9, 14, 12, 13}},
  };
  for (const histcase &c : cases) {
    SCOPED_TRACE(c.what);
    for (int j = 0; j < 5; ++j) {
      search->obbtattempts[0][j] = c.lowertries[j];
      search->obbtattempts[1][j] = c.uppertries[j];
    }
    std::fill(keylo.begin(), keylo.end(), -9);
    std::fill(keyup.begin(), keyup.end(), -9);
    ngroups = 3;
    ASSERT_EQ(obbtgrouphist(search, &ngroups, keylo.data(), keyup.data(), group.data(), 5,
                            lower.data(), 3, upper.data()),
              0);
    EXPECT_EQ(ngroups, c.ngroups);
    EXPECT_EQ(keylo, c.keylo);
    EXPECT_EQ(keyup, c.keyup);
  }
  mipfree(env, &search);
}

// Two blocks of continuous columns over rows of their own, and a pair of columns that one
// binary switches in opposite directions (y12 <= 10 b, y13 <= 10 - 10 b) inside the first block.
miptest::mipdef twoblocks() {
  miptest::mipdef s;
  const int ncont = 14;
  for (int j = 0; j < ncont; ++j) s.addcol(-1, 0, 10, 'C');
  s.addcol(1, 0, 1, 'B');
  const int b = ncont;
  for (int blk = 0; blk < 2; ++blk) {
    for (int i = 0; i < 5; ++i) {
      miptest::row r;
      for (int j = 6 * blk; j < 6 * blk + 6; ++j) r.terms.push_back({j, 1.0 + (i + j) % 3});
      if (blk == 0) {
        r.terms.push_back({12, 1.0 + i % 2});
        r.terms.push_back({13, 2.0 - i % 2});
      }
      r.sense = '<';
      r.rhs = 40;
      s.rows.push_back(r);
    }
  }
  s.rows.push_back({{{12, 1.0}, {b, -10.0}}, '<', 0.0});
  s.rows.push_back({{{13, 1.0}, {b, 10.0}}, '<', 10.0});
  return s;
}

TEST_F(Obbt, ClustersColumnsThatShareRows) {
  const miptest::mipdef s = twoblocks();
  ZLVmodel *m = build(s);
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  const int32_t n = search->prob.n;
  std::vector<int32_t> cands;
  for (int32_t j = 0; j < 14; ++j) cands.push_back(j);
  std::vector<int32_t> group(static_cast<size_t>(n), 7);
  int32_t ngroups = -1;
  ASSERT_EQ(obbtcore(search, 14, cands.data(), group.data(), &ngroups, &wc), 0);
  ASSERT_EQ(ngroups, 2);
  for (int32_t j = 0; j < 14; ++j) ASSERT_GE(group[j], 0) << j;
  for (int32_t j = 1; j < 6; ++j) EXPECT_EQ(group[j], group[0]) << j;
  for (int32_t j = 7; j < 12; ++j) EXPECT_EQ(group[j], group[6]) << j;
  EXPECT_NE(group[0], group[6]);
  // The switched pair follows the block whose rows it shares.
  EXPECT_EQ(group[12], group[0]);
  EXPECT_EQ(group[13], group[0]);
  EXPECT_EQ(group[n - 1], -1);
  // Scores: one per group, from the propagation the columns' moves set off.
  std::vector<double> score(2, 0.0);
  ASSERT_EQ(obbtpropagate(search, 14, cands.data(), 2, group.data(), score.data(), &wc), 0);
  for (double v : score) EXPECT_GE(v, 1.0);
  // Ten candidates are too few to cluster.
  ASSERT_EQ(obbtcore(search, 10, cands.data(), group.data(), &ngroups, &wc), 0);
  EXPECT_EQ(ngroups, 0);
  for (int32_t j = 0; j < n; ++j) EXPECT_EQ(group[j], -1);
  mipfree(env, &search);
}

TEST_F(Obbt, RecordsBoundsRoundedInward) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  miptest::mipdef s;
  s.obj = {1, 1, 1};
  s.lb = {0, 0, -1e30};
  s.ub = {10, 10, 10};
  s.vtype = "ICC";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 100.0});
  ZLVmodel *m = build(s);
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  struct boundcase {
    const char *what;
    int32_t col;
    char sense;
    double value;
    bool recorded;
    double bound;
    double improvement;
  };
  // Applied in order: each case sees the bounds the earlier ones left.
  const std::vector<boundcase> cases = {
      {"integer lower bound rounds up", 0, '>', 2.3, true, 3.0, 0.23},
      {"integer value within IntFeasTol of the bound", 0, '>', 3.0000001, false, 3.0, 0.0},
      {"integer upper bound rounds down", 0, '<', 8.7, true, 8.0, 1.0 - 5.7 / 7.0},
      {"continuous change below 1e-6 is not recorded", 1, '<', 10 - 5e-7, false, 10.0, 0.0},
      {"continuous upper bound kept as derived", 1, '<', 7.5, true, 7.5, 0.25},
      {"a bound beyond 1e8 is never recorded", 2, '>', -2e8, false, -1e30, 0.0},
  };
  for (const boundcase &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t counter = 0;
    double improvement = -1.0;
    ASSERT_EQ(obbtsetbound(search, c.col, c.sense, &counter, &improvement, c.value, &wc), 0);
    EXPECT_EQ(counter, c.recorded ? 1 : 0);
    const double now = c.sense == '<' ? mipcurub(search)[c.col] : mipcurlb(search)[c.col];
    if (c.recorded || std::fabs(c.bound) < 1e20) {
      EXPECT_DOUBLE_EQ(now, c.bound);
    }
    EXPECT_NEAR(improvement, c.improvement, 1e-12);
  }
  mipfree(env, &search);
}

// Random models over ten integer columns, the three wide ones switched and eight switched
// columns of padding besides (withswitches), so that OBBT has its candidates: every point the
// enumeration finds survives the bounds OBBT derives at levels 1 to 3 (when OBBT submitted an
// integral relaxation point, which must be one of them, every point below the cutoff it sets),
// and a whole solve with OBBT gives the enumerated optimum.
TEST_F(Obbt, TightensOnlyWithinTheFeasibleRegion) {
  std::mt19937 rng(4711);
  int tightened = 0;
  int submitted = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = miptest::widemip(rng);
    const auto points = miptest::feasiblepoints(s);
    const miptest::mipdef ext = miptest::withswitches(s, {0, 1, 2}, 8);
    for (int level = 1; level <= 3; ++level) {
      SCOPED_TRACE(level);
      ZLVmodel *m = build(ext);
      mipsearch *search = setup(m, level);
      ASSERT_NE(search, nullptr);
      const std::vector<double> lb0(mipcurlb(search), mipcurlb(search) + 10);
      const std::vector<double> ub0(mipcurub(search), mipcurub(search) + 10);
      ASSERT_EQ(run(search), 0);
      const double *lb = mipcurlb(search);
      const double *ub = mipcurub(search);
      for (int j = 0; j < 10; ++j) tightened += lb[j] > lb0[j] || ub[j] < ub0[j];
      // A point OBBT submitted becomes the incumbent; the search then looks only for points
      // below its cutoff.
      const double *inc = mipincumbentx(search);
      if (inc != nullptr) {
        ++submitted;
        const std::vector<double> xi(inc, inc + 10);
        EXPECT_NE(std::find(points.begin(), points.end(), xi), points.end()) << "not a feasible point";
      }
      const double cutoff = mipcutoffval(search);
      if (!points.empty() && inc == nullptr) {
        EXPECT_EQ(mipdominfeas(search), 0);
      }
      for (const auto &x : points) {
        if (inc != nullptr && miptest::pointobjective(s, x) >= cutoff) continue;
        for (int j = 0; j < 10; ++j) {
          ASSERT_GE(x[j], lb[j] - 1e-9) << "column " << j;
          ASSERT_LE(x[j], ub[j] + 1e-9) << "column " << j;
        }
      }
      mipfree(env, &search);
    }
    for (int obbt : {0, 3}) {
      SCOPED_TRACE(obbt);
      ZLVmodel *m = build(ext);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OBBT", obbt), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, s, points);
    }
  }
  EXPECT_GT(tightened, 0);
  EXPECT_GT(submitted, 0);
}

// Eleven blocks: y_k1 + y_k2 + y_k3 <= 1000 z_k, a second row keeps the sum at 5, and each
// opened block gains 5 - 3 = 2. The big-M rows get z's coefficient cut from 1000 to the 5 the
// relaxation allows (plus the margin); the optimum -22 stays.
miptest::mipdef bigmblocks(int blocks = 11, double zcost = 3) {
  miptest::mipdef s;
  for (int k = 0; k < blocks; ++k) {
    for (int t = 0; t < 3; ++t) s.addcol(-1, 0, 10, 'C');
  }
  for (int k = 0; k < blocks; ++k) s.addcol(zcost, 0, 1, 'B');
  for (int k = 0; k < blocks; ++k) {
    const int z = 3 * blocks + k;
    s.rows.push_back({{{3 * k, 1.0}, {3 * k + 1, 1.0}, {3 * k + 2, 1.0}, {z, -1000.0}}, '<', 0.0});
    s.rows.push_back({{{3 * k, 1.0}, {3 * k + 1, 1.0}, {3 * k + 2, 1.0}}, '<', 5.0});
  }
  return s;
}

TEST_F(Obbt, TightensBigMRowsWithinTheRelaxation) {
  const miptest::mipdef s = bigmblocks();
  ZLVmodel *m = build(s);
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  const int32_t before = search->pool->stored.count;
  ASSERT_EQ(run(search), 0);
  // Each block's sum is at most 5 whatever z is, so the continuous columns keep [0, 5].
  for (int j = 0; j < 33; ++j) EXPECT_GE(mipcurub(search)[j], 5.0 - 1e-9) << j;
  int rewritten = 0;
  for (int32_t k = before; k < search->pool->stored.count; ++k) {
    const mipcut *c = search->pool->stored.cuts[k];
    double zcoef = 0.0, ycoef = 0.0;
    for (int32_t t = 0; t < c->nnz; ++t) {
      if (c->ind[t] >= 33) zcoef = c->val[t];
      if (c->ind[t] < 33) ycoef = c->val[t];
    }
    if (zcoef == 0.0 || ycoef <= 0.0) continue;
    ++rewritten;
    // y sum <= 5.01 z once normalised: at z = 1 the sum 5 stays feasible, at z = 0 only 0.
    EXPECT_NEAR(-zcoef / ycoef, 5.01, 1e-6);
    EXPECT_NEAR(c->rhs, 0.0, 1e-9);
  }
  EXPECT_EQ(rewritten, 11);
  mipfree(env, &search);
  for (int obbt : {0, 1, 2, 3}) {
    SCOPED_TRACE(obbt);
    ZLVmodel *m2 = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m2), "OBBT", obbt), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m2), "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m2), 0);
    miptest::expectoptimal(m2, -22.0);
  }
}

// A copy's answer outside the tolerances rewrites no big-M row: with every big-M solve's
// answer marked as violating FeasibilityTol, the pool gains no rewritten row, nothing waits for
// the rebuild, and no binary is fixed.
int markedsolves = 0;
void markviolated(ZLVmodel *copy) {
  ++markedsolves;
  ASSERT_NE(copy->lpinfo, nullptr);
  lpqualblock &q = copy->lpinfo->quality;
  for (int k = 0; k < QUAL_NUMLP; ++k) q.vio[k] = 0.0;
  q.vio[QUAL_CONSTRVIO] = 1.0;
  q.current = 2;
}

TEST_F(Obbt, AnAnswerOutsideTheTolerancesRewritesNoRow) {
  const miptest::mipdef s = bigmblocks();
  mipsearch *search = setup(build(s), 2);
  ASSERT_NE(search, nullptr);
  const int32_t before = search->pool->stored.count;
  markedsolves = 0;
  obbtsetbigmhook(markviolated);
  const int rc = run(search);
  obbtsetbigmhook(nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_GE(markedsolves, 11);
  for (int32_t k = before; k < search->pool->stored.count; ++k) {
    const mipcut *c = search->pool->stored.cuts[k];
    double zcoef = 0.0, ycoef = 0.0;
    for (int32_t t = 0; t < c->nnz; ++t) (c->ind[t] >= 33 ? zcoef : ycoef) = c->val[t];
    EXPECT_FALSE(zcoef != 0.0 && ycoef > 0.0) << "row " << k;
  }
  if (search->obbtpending != nullptr) {
    EXPECT_TRUE(search->obbtpending->coefrow.empty());
    EXPECT_TRUE(search->obbtpending->rhsrow.empty());
  }
  for (int j = 33; j < 44; ++j) {
    EXPECT_EQ(mipcurlb(search)[j], 0.0) << j;
    EXPECT_EQ(mipcurub(search)[j], 1.0) << j;
  }
  mipfree(env, &search);
}

// The row phase goes on while its rows keep tightening: with every big-M solve charged a fifth
// of the budget of a level-2 call, one budget covers about five of the thirty rows, and the
// budget restarts (within the allowance) as long as most rows looked at were rewritten. With z
// at cost -1 the relaxation point has every z at 1, which no rewritten row cuts off: all thirty
// rows are rewritten and wait for the rebuild. With z at cost 3 the point has z = 0.005 in every
// block, which each rewritten row cuts off; once more than ten such rows are counted the call
// asks for a restart and ends its row phase, leaving the rest of the rows to the rebuilt search.
workctr *chargedctr = nullptr;
void chargesolve(ZLVmodel *) { workadd(chargedctr, 2e7); }

TEST_F(Obbt, RowPhaseGoesOnWhileRowsKeepTightening) {
  const int blocks = 30;
  for (double zcost : {-1.0, 3.0}) {
    SCOPED_TRACE(zcost);
    mipsearch *search = setup(build(bigmblocks(blocks, zcost)), 2);
    ASSERT_NE(search, nullptr);
    const int32_t before = search->pool->stored.count;
    chargedctr = &wc;
    obbtsetbigmhook(chargesolve);
    int restart = 0;
    const int rc = run(search, &restart);
    obbtsetbigmhook(nullptr);
    ASSERT_EQ(rc, 0);
    int rewritten = 0;
    for (int32_t k = before; k < search->pool->stored.count; ++k) {
      const mipcut *c = search->pool->stored.cuts[k];
      double zcoef = 0.0, ycoef = 0.0;
      for (int32_t t = 0; t < c->nnz; ++t) (c->ind[t] >= 3 * blocks ? zcoef : ycoef) = c->val[t];
      if (zcoef != 0.0 && ycoef > 0.0) ++rewritten;
    }
    ASSERT_NE(search->obbtpending, nullptr);
    EXPECT_EQ(search->obbtpending->rhsrow.size(), static_cast<size_t>(rewritten));
    if (zcost < 0.0) {
      EXPECT_EQ(rewritten, blocks);
    } else {
      EXPECT_GE(rewritten, 11);
      EXPECT_LT(rewritten, blocks);
      EXPECT_EQ(restart, 1);
    }
    mipfree(env, &search);
  }
}

// The rewritten big-M rows also wait on the search, whole, for the model a restart rebuilds:
// applied to a copy of the model they replace z's 1000 by the 5.01 of the pool rows, keep the
// other coefficients and the right-hand side 0, and leave the optimum -22; the record is gone
// after it was applied (or found not to fit the copy).
TEST_F(Obbt, RewrittenBigMRowsWaitForTheRebuild) {
  const miptest::mipdef s = bigmblocks();
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    mipsearch *search = setup(build(s), level);
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(run(search), 0);
    if (level == 1) {
      // Level 1 never looks at big-M rows.
      EXPECT_EQ(search->obbtpending, nullptr);
      mipfree(env, &search);
      continue;
    }
    ASSERT_NE(search->obbtpending, nullptr);
    EXPECT_EQ(search->obbtpending->coefrow.size(), 44u);
    EXPECT_EQ(search->obbtpending->rhsrow.size(), 11u);
    ZLVmodel *copy = build(s);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(copy), "MIPGap", 0), 0);
    ASSERT_EQ(obbtpendingapply(search, copy), 0);
    EXPECT_EQ(search->obbtpending, nullptr);
    for (int k = 0; k < 11; ++k) {
      const int row = 2 * k;
      double v = 0.0;
      ASSERT_EQ(ZLVgetcoeff(copy, row, 33 + k, &v), 0);
      EXPECT_NEAR(v, -5.01, 1e-6) << k;
      for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(ZLVgetcoeff(copy, row, 3 * k + t, &v), 0);
        EXPECT_EQ(v, 1.0) << k;
      }
      ASSERT_EQ(ZLVgetdblattrelement(copy, "RHS", row, &v), 0);
      EXPECT_EQ(v, 0.0) << k;
    }
    ASSERT_EQ(ZLVoptimize(copy), 0);
    miptest::expectoptimal(copy, -22.0);
    // A copy without the model's rows takes nothing, and the record is dropped all the same.
    ASSERT_EQ(run(search), 0);
    miptest::mipdef empty;
    empty.addcol(0, 0, 1, 'B');
    ZLVmodel *bare = build(empty);
    if (search->obbtpending != nullptr) {
      ASSERT_EQ(obbtpendingapply(search, bare), 0);
      EXPECT_EQ(search->obbtpending, nullptr);
    }
    mipfree(env, &search);
  }
}

// Continuous triples: x + y <= 10, x - y + z <= 2, x - z <= 2 over [0, 10] each, every column
// switched (withswitches). The three rows together give 3 x <= 14, reached at
// (14/3, 16/3, 8/3); no two of them give as much. OBBT finds x <= 14/3 from the duals, and
// nothing below it.
TEST_F(Obbt, ContinuousBoundsStopAtTheRelaxationsLimit) {
  miptest::mipdef s;
  for (int j = 0; j < 15; ++j) s.addcol(-1, 0, 10, 'C');
  s.addcol(1, 0, 3, 'I');
  for (int k = 0; k < 5; ++k) {
    const int x = 3 * k, y = 3 * k + 1, z = 3 * k + 2;
    s.rows.push_back({{{x, 1.0}, {y, 1.0}}, '<', 10.0});
    s.rows.push_back({{{x, 1.0}, {y, -1.0}, {z, 1.0}}, '<', 2.0});
    s.rows.push_back({{{x, 1.0}, {z, -1.0}}, '<', 2.0});
  }
  s = firstswitched(s, 15);
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    ZLVmodel *m = build(s);
    mipsearch *search = setup(m, level);
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(run(search), 0);
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(mipcurub(search)[3 * k], 14.0 / 3.0, 1e-6) << k;
      EXPECT_GE(mipcurub(search)[3 * k], 14.0 / 3.0 - 1e-9) << k;
    }
    mipfree(env, &search);
  }
}

// Six pairs |x - y| <= 2, x + y <= 10 over [0, 10]: only the two rows together bound x and y
// by 6, so every pair's upper bounds fall by 0.4 of their range. A block u - v in [0, 0.5 - b]
// holds a binary that the relaxation caps at 0.5 (so an integral bound of 0) but that is no
// candidate of OBBT (binaries never are). Two more binaries with 2 a + 2 b <= 3 keep the
// relaxation's point fractional. Every continuous column has a switch binary (withswitches,
// columns 17 to 30).
miptest::mipdef pairsandswitch() {
  miptest::mipdef s;
  for (int j = 0; j < 14; ++j) s.addcol(j < 12 ? -1 : 0, 0, 10, 'C');
  s.addcol(-1, 0, 1, 'B');
  addsixpairs(s);
  s.rows.push_back({{{14, 1.0}, {12, 1.0}, {13, -1.0}}, '<', 0.5});
  s.rows.push_back({{{12, -1.0}, {13, 1.0}}, '<', 0.0});
  // Two binaries whose sum the relaxation holds at 1.5, so that its point is never integral.
  s.addcol(-1, 0, 1, 'B');
  s.addcol(-1, 0, 1, 'B');
  s.rows.push_back({{{15, 2.0}, {16, 2.0}}, '<', 3.0});
  // Every continuous column switched, so that OBBT takes the 14 as its candidates.
  return firstswitched(s, 14);
}

// A call that moves most candidates' bounds by much succeeds: it asks for a restart, frees the
// attempt counts and leaves level 3 for the next call, which then runs at level 3 whatever OBBT
// says and, finding nothing more (the binary stays untried), leaves no level behind.
TEST_F(Obbt, ASuccessfulCallHandsLevelThreeToTheNext) {
  const miptest::mipdef s = pairsandswitch();
  ZLVmodel *m = build(s);
  nocancel(m);
  mipsearch *search = setup(m, 1);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(mipcurub(search)[14], 1.0);
  int restart = 0;
  ASSERT_EQ(run(search, &restart), 0);
  for (int j = 0; j < 12; ++j) EXPECT_NEAR(mipcurub(search)[j], 6.0, 1e-6) << j;
  EXPECT_EQ(mipcurub(search)[14], 1.0);
  EXPECT_EQ(restart, 1);
  EXPECT_EQ(search->obbtsuccess, 1);
  EXPECT_EQ(search->obbtoverride, 3);
  EXPECT_EQ(search->obbtattempts[0], nullptr);
  EXPECT_EQ(search->obbtattempts[1], nullptr);
  ASSERT_EQ(run(search, &restart), 0);
  EXPECT_EQ(mipcurub(search)[14], 1.0);
  EXPECT_EQ(restart, 0);
  EXPECT_EQ(search->obbtsuccess, 1);
  EXPECT_EQ(search->obbtoverride, 0);
  ASSERT_NE(search->obbtattempts[0], nullptr);
  mipfree(env, &search);
  // The whole solve keeps the optimum: x = y = 5 in every pair, b = 0, one of the two binaries.
  for (int obbt : {1, 3}) {
    SCOPED_TRACE(obbt);
    ZLVmodel *m2 = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m2), "OBBT", obbt), 0);
    ASSERT_EQ(ZLVoptimize(m2), 0);
    miptest::expectoptimal(m2, -61.0);
  }
}

// The candidates are the columns that switch rows switch, and only more than 10 of them: six
// pairs |x - y| <= 2, x + y <= 10 over [0, 10] (each column's bound 6 needs both rows of its
// pair) with the first k columns switched. With 10 or fewer nothing moves; with 11 the switched
// columns fall to 6 and the last one does not. The search's own adaptive-constraint map is set
// aside for the call and given back.
TEST_F(Obbt, CandidatesAreTheSwitchedColumns) {
  struct candcase {
    int switched;
    int moved;
  };
  const candcase cases[] = {{0, 0}, {10, 0}, {11, 11}, {12, 12}};
  for (const candcase &c : cases) {
    SCOPED_TRACE(c.switched);
    miptest::mipdef s;
    for (int j = 0; j < 12; ++j) s.addcol(-1, 0, 10, 'C');
    addsixpairs(s);
    s = firstswitched(s, c.switched);
    ZLVmodel *m = build(s);
    nocancel(m);
    mipsearch *search = setup(m, 2);
    ASSERT_NE(search, nullptr);
    bndadaptmap *own = nullptr;
    ASSERT_EQ(bndadaptmapnew(env, &own, search->prob.n), 0);
    bndadaptmap *before = search->adaptmap;
    search->adaptmap = own;
    ASSERT_EQ(run(search), 0);
    EXPECT_EQ(search->adaptmap, own);
    search->adaptmap = before;
    bndadaptmapfree(env, &own);
    // A column without a bound LP of its own may still follow its partner's new bound through
    // the rows (y <= x + 2 <= 8), never down to 6.
    int moved = 0;
    for (int j = 0; j < 12; ++j) {
      const double ub = mipcurub(search)[j];
      if (ub <= 6.0 + 1e-6) {
        ++moved;
        EXPECT_LT(j, c.switched) << "column " << j << " is no candidate";
        EXPECT_NEAR(ub, 6.0, 1e-6) << j;
      }
    }
    EXPECT_EQ(moved, c.moved);
    mipfree(env, &search);
  }
}

// Five pairs: x + y <= 4.5 and x - y <= 0.5 bound the integer x by 2.5 only together, so OBBT
// rounds each x's upper bound to 2 (y keeps [0, 4.5]); w has no rows. The relaxation under
// x <= 2 is integral at the optimum (every x at 2, w at 100), objective -110, within a tenth of
// the root's -112.5: the call submits that point and counts as a success. The x and w are
// switched (withswitches), which the relaxation's optimum leaves integral (each switch at 1).
TEST_F(Obbt, AnIntegralRelaxationPointIsSubmitted) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  miptest::mipdef s;
  for (int k = 0; k < 5; ++k) {
    s.addcol(-1, 0, 10, 'I');
    s.addcol(0, 0, 10, 'C');
    s.rows.push_back({{{2 * k, 1.0}, {2 * k + 1, 1.0}}, '<', 4.5});
    s.rows.push_back({{{2 * k, 1.0}, {2 * k + 1, -1.0}}, '<', 0.5});
  }
  s.addcol(-1, 0, 100, 'C');
  s = miptest::withswitches(s, {0, 2, 4, 6, 8, 10}, 5);
  ZLVmodel *m = build(s);
  nocancel(m);
  mipsearch *search = setup(m, 1);
  ASSERT_NE(search, nullptr);
  ASSERT_GT(mipcurub(search)[0], 2.0);
  ASSERT_EQ(mipincumbentx(search), nullptr);
  int flag = 0;
  ASSERT_EQ(obbtrun(search, nullptr, -112.5, &flag, &wc), 0);
  EXPECT_EQ(search->obbtsuccess, 1);
  const double *x = mipincumbentx(search);
  ASSERT_NE(x, nullptr);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(mipcurub(search)[2 * k], 2.0) << k;
    EXPECT_NEAR(x[2 * k], 2.0, 1e-9) << k;
    EXPECT_GE(x[2 * k + 1], 1.5 - 1e-6) << k;
    EXPECT_LE(x[2 * k + 1], 2.5 + 1e-6) << k;
  }
  EXPECT_NEAR(x[10], 100.0, 1e-9);
  mipfree(env, &search);
}

// Eleven blocks x_k >= 10 z_k, x_k + 6 z_k >= 6 over x_k in [0, 10] (cost 1) with a binary z_k
// (cost 0): every feasible point has x_k >= 6 (at 6 with z_k = 0, at 10 with z_k = 1), while
// the relaxation reaches x_k = 3.75 at z_k = 3/8. Two binaries with 2 a + 2 b <= 3 (cost -1)
// keep the relaxation's point fractional. The optimum is 11 * 6 - 1 = 65.
miptest::mipdef implicblocks() {
  miptest::mipdef s;
  for (int k = 0; k < 11; ++k) {
    s.addcol(1, 0, 10, 'C');
    s.addcol(0, 0, 1, 'B');
    const int x = 2 * k, z = 2 * k + 1;
    s.rows.push_back({{{z, 10.0}, {x, -1.0}}, '<', 0.0});
    s.rows.push_back({{{x, 1.0}, {z, 6.0}}, '>', 6.0});
  }
  s.addcol(-1, 0, 1, 'B');
  s.addcol(-1, 0, 1, 'B');
  s.rows.push_back({{{22, 2.0}, {23, 2.0}}, '<', 3.0});
  return s;
}

// The bound LP that raises x_k's lower bound leaves out the points where z_k = 1 forces x_k to
// its upper bound: with z_k fixed at 0 it proves x_k >= 6, which the relaxation alone (3.75)
// does not. The implications that force a column to a bound are listed for that direction only.
TEST_F(Obbt, ImplicationsSplitTheBoundLp) {
  // The test reads the model's own column types.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  const miptest::mipdef s = implicblocks();
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    ZLVmodel *m = build(s);
    nocancel(m);
    mipsearch *search = setup(m, level);
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(mipcurlb(search)[0], 0.0);
    std::vector<int32_t> entries(static_cast<size_t>(search->prob.n), -1);
    ASSERT_EQ(mipimpliclistfor(search, entries.data(), 0, 1, search->prob.n), 1);
    EXPECT_EQ(search->impl->list[entries[0]].binary, 1);
    EXPECT_EQ(search->impl->list[entries[0]].value, 1);
    EXPECT_EQ(mipimpliclistfor(search, entries.data(), 0, -1, search->prob.n), 0);
    ASSERT_EQ(run(search), 0);
    ASSERT_EQ(mipdominfeas(search), 0);
    for (int k = 0; k < 11; ++k) {
      EXPECT_NEAR(mipcurlb(search)[2 * k], 6.0, 1e-6) << k;
      EXPECT_LE(mipcurlb(search)[2 * k], 6.0 + 1e-9) << k;
      EXPECT_EQ(mipcurub(search)[2 * k], 10.0) << k;
    }
    mipfree(env, &search);
  }
  for (int obbt : {0, 3}) {
    SCOPED_TRACE(obbt);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OBBT", obbt), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 65.0);
  }
}

// The copy's first solve starts from the root node's stored basis when it covers the copy's
// rows (a basis of another row count is left aside): the bounds found are those of a cold
// start, and the relaxation's own optimal basis makes the call no dearer.
TEST_F(Obbt, TheRootNodesBasisStartsTheCopy) {
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  const miptest::mipdef s = implicblocks();
  struct tcase {
    const char *what;
    bool root;
    int basis;  // 0 none, 1 the relaxation's optimal basis, 2 one row short
  };
  const tcase cases[] = {{"no root", false, 0},
                         {"a root without a basis", true, 0},
                         {"the root's optimal basis", true, 1},
                         {"a basis of another row count", true, 2}};
  double coldwork = 0.0;
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(s);
    nocancel(m);
    mipsearch *search = setup(m, 1);
    ASSERT_NE(search, nullptr);
    const int32_t n = search->prob.n;
    mipnode *root = nullptr;
    if (c.root) {
      ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
      if (c.basis != 0) {
        ZLVmodel *lp = nullptr;
        ASSERT_EQ(mipbuildlprelax(search, mipcurlb(search), mipcurub(search), &lp), 0);
        ASSERT_EQ(miprelaxsolve(lp, 1, nullptr, nullptr, &wc), 0);
        const int32_t rows = lp->data->numconstrs;
        std::vector<int32_t> vb(static_cast<size_t>(n)), cb(static_cast<size_t>(rows));
        ASSERT_EQ(ZLVgetintattrarray(lp, "VBasis", 0, n, vb.data()), 0);
        ASSERT_EQ(ZLVgetintattrarray(lp, "CBasis", 0, rows, cb.data()), 0);
        const int32_t stored = c.basis == 1 ? rows : rows - 1;
        ASSERT_EQ(nodepackbasis(mipenv(search), root, n, stored, vb.data(), cb.data()), 0);
        mdlfree(&lp);
      }
    }
    const double before = wc.work;
    int flag = 0;
    ASSERT_EQ(obbtrun(search, root, -MIP_INF, &flag, &wc), 0);
    const double spent = wc.work - before;
    if (!c.root) coldwork = spent;
    if (c.basis == 1) {
      EXPECT_LE(spent, coldwork);
    }
    ASSERT_EQ(mipdominfeas(search), 0);
    for (int k = 0; k < 11; ++k) EXPECT_NEAR(mipcurlb(search)[2 * k], 6.0, 1e-6) << k;
    if (root != nullptr) nodefreelevel(mipenv(search), root, NODE_GONE);
    mipfree(env, &search);
  }
}

// The column bounds of the node LPs of a call at their first solve.
struct nodelps {
  std::vector<std::vector<double>> lb, ub;
};
void seenodelp(ZLVmodel *lp, int, void *data) {
  auto *seen = static_cast<nodelps *>(data);
  const int32_t n = lp->data->numvars;
  seen->lb.emplace_back(static_cast<size_t>(n));
  seen->ub.emplace_back(static_cast<size_t>(n));
  ASSERT_EQ(ZLVgetdblattrarray(lp, "LB", 0, n, seen->lb.back().data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(lp, "UB", 0, n, seen->ub.back().data()), 0);
}

// The copy's first solve is the node LP of a node of its own, over the root node's bounds
// within the search's current bounds (the root's x_0 >= 6 tightens, its x_2 >= 5 does not beat
// the search's 6); without a root, over the search's bounds. The closing relaxation after the
// bounds moved is that node's LP again, over the search's bounds as the call left them. The
// bounds found hold for every point (all have x_k >= 6), and the other blocks get x_k >= 6.
TEST_F(Obbt, TheFirstSolveIsTheNodeLpOfTheRootsBounds) {
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  for (bool withroot : {false, true}) {
    SCOPED_TRACE(withroot);
    ZLVmodel *m = build(implicblocks());
    nocancel(m);
    mipsearch *search = setup(m, 1);
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(mipchgboundone(search, 2, '>', &wc, 6.0), 0);
    mipnode *root = nullptr;
    if (withroot) {
      ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
      ASSERT_EQ(nodeaddbdchg(mipenv(search), root, '>', 0, 6.0), 0);
      ASSERT_EQ(nodeaddbdchg(mipenv(search), root, '>', 2, 5.0), 0);
    }
    nodelps seen;
    nodelpsetobserver(seenodelp, &seen);
    int flag = 0;
    const int rc = obbtrun(search, root, -MIP_INF, &flag, &wc);
    nodelpsetobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(seen.lb.size(), 2u);
    const std::vector<double> &first = seen.lb[0];
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], withroot ? 6.0 : 0.0);
    EXPECT_EQ(first[2], 6.0);
    EXPECT_EQ(first[4], 0.0);
    EXPECT_EQ(seen.ub[0][0], 10.0);
    ASSERT_EQ(mipdominfeas(search), 0);
    for (int32_t j = 0; j < search->prob.n; ++j) {
      EXPECT_EQ(seen.lb[1][j], mipcurlb(search)[j]) << j;
      EXPECT_EQ(seen.ub[1][j], mipcurub(search)[j]) << j;
    }
    // x_0 sits at the root's bound in the copy, so its own bound LP proves nothing (the column
    // is not basic there).
    for (int k = withroot ? 1 : 0; k < 11; ++k) {
      EXPECT_NEAR(mipcurlb(search)[2 * k], 6.0, 1e-6) << k;
    }
    for (int k = 0; k < 11; ++k) EXPECT_LE(mipcurlb(search)[2 * k], 6.0 + 1e-9) << k;
    if (root != nullptr) nodefreelevel(mipenv(search), root, NODE_GONE);
    mipfree(env, &search);
  }
}

// The polling callback runs after every bound LP: a stop it asks for at its first call ends the
// call after one LP, keeping what was found.
int stopatfirstpoll(ZLVmodel *, void *, int, void *usrdata) {
  auto *stop = static_cast<std::pair<ZLVmodel *, int> *>(usrdata);
  if (stop->second++ == 0) ZLVterminate(stop->first);
  return 0;
}

TEST_F(Obbt, AStopFromThePollEndsTheCallAfterOneLp) {
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  ZLVmodel *m = build(implicblocks());
  nocancel(m);
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  std::pair<ZLVmodel *, int> stop{m, 0};
  ASSERT_EQ(cbinstall(mipenv(search), nullptr, nullptr, stopatfirstpoll, &stop, 1, CB_WHEREALL),
            0);
  int restart = 1;
  ASSERT_EQ(run(search, &restart), 0);
  EXPECT_EQ(restart, 0);
  EXPECT_EQ(stop.second, 1);
  ASSERT_NE(search->obbtattempts[0], nullptr);
  int32_t lps = 0;
  for (int32_t j = 0; j < search->prob.n; ++j) {
    lps += search->obbtattempts[0][j] + search->obbtattempts[1][j];
  }
  EXPECT_EQ(lps, 1);
  ASSERT_EQ(cbinstall(mipenv(search), nullptr, nullptr, nullptr, nullptr, 1, CB_WHEREALL), 0);
  mipfree(env, &search);
}

// Attempts are counted per column and direction over the calls; a direction tried more than
// 3 times is left alone, so with every upper direction used up no upper bound moves, and the
// lower directions are still tried.
TEST_F(Obbt, ColumnsTriedOftenWaitForASuccessfulCall) {
  const miptest::mipdef s = pairsandswitch();
  ZLVmodel *m = build(s);
  nocancel(m);
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  const int32_t n = search->prob.n;
  for (int32_t *&a : search->obbtattempts) {
    a = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n), sizeof(int32_t)));
    ASSERT_NE(a, nullptr);
  }
  for (int32_t j = 0; j < n; ++j) search->obbtattempts[1][j] = 4;
  int restart = 0;
  ASSERT_EQ(run(search, &restart), 0);
  EXPECT_EQ(restart, 0);
  for (int32_t j = 0; j < 14; ++j) EXPECT_EQ(mipcurub(search)[j], 10.0) << j;
  ASSERT_NE(search->obbtattempts[1], nullptr);
  int32_t lowertries = 0;
  for (int32_t j = 0; j < n; ++j) {
    EXPECT_EQ(search->obbtattempts[1][j], 4) << j;
    lowertries += search->obbtattempts[0][j];
  }
  EXPECT_GT(lowertries, 0);
  mipfree(env, &search);
}

// When the root loop calls OBBT: a positive level always, the automatic level only once the
// main search restarted after exploring nodes, never at level 0, and never while a restart is
// asked for unless the last call succeeded (its level-3 call is what the restart is for).
TEST_F(Obbt, GateFollowsTheLevelAndTheRestarts) {
  struct gatecase {
    const char *what;
    int level;
    int32_t treerestarts, restartsbehind, restartlevel, override;
    int want;
  };
  const std::vector<gatecase> cases = {
      {"off", 0, 1, 0, 0, 0, 0},
      {"off even after a success", 0, 0, 0, 0, 3, 0},
      {"asked for", 2, 0, 0, 0, 0, 1},
      {"automatic before any tree restart", -1, 0, 0, 0, 0, 0},
      {"automatic after a tree restart", -1, 1, 0, 0, 0, 1},
      {"automatic after a restart of a search continued", -1, 0, 1, 0, 0, 1},
      {"a restart is asked for", 2, 0, 0, 1, 0, 0},
      {"a restart is asked for after a success", 2, 0, 0, 1, 3, 1},
      {"automatic, restart asked for after a success", -1, 1, 0, 1, 3, 1},
  };
  const miptest::mipdef s = pairsandswitch();
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(s);
    mipsearch *search = setup(m, c.level);
    ASSERT_NE(search, nullptr);
    search->treerestarts = c.treerestarts;
    search->restartsbehind = c.restartsbehind;
    search->restartlevel = c.restartlevel;
    search->obbtoverride = c.override;
    EXPECT_EQ(obbtgate(search), c.want);
    mipfree(env, &search);
  }
}
}  // namespace
