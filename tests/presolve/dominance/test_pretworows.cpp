// Two-row bound tightening: the worked pairs of rows (implied bound, implied row, infeasible
// pair, loose coefficient), what full-record mode leaves alone, the tiny-coefficient gate, the
// activity bounds of one row under another, the duals after a dropped row, and on seeded tiny
// integer models the presolved optimum, uncrushed, is the enumerated one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "preharness.h"
#include "presolve/dominance/predominance.h"
#include "presolve/lp/prelistcsr.h"
#include "probe/probecheck.h"

namespace zelvon::test {
namespace {

// The working model of d on its linked lists with activities, in MIP mode (primal-only) or LP
// mode (full records).
struct paired {
  premodel pm;
  prework pw;
  paired(const premodeldef &d, bool mip) : pm(d), pw(pm.model(), mip ? 1 : 0) {
    prewmodel *w = pw.w();
    if (w == nullptr) return;
    if (!mip) {
      EXPECT_EQ(precsrtolist(w, w->env), 0);
    }
    prerowact(w, w->env, 0, nullptr);
  }
  prewmodel *w() const { return pw.w(); }
  int run(int level = 1) { return pretworows(w(), w()->env, nullptr, level); }
};

double coefof(const prewmodel *w, int32_t row, int32_t col) {
  double a = 0.0;
  for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    if (e->col == col) a += e->coef;
  }
  return a;
}

premodeldef pair(std::vector<double> lb, std::vector<double> ub, bool binary,
                 std::vector<std::vector<double>> rows, std::vector<char> senses,
                 std::vector<double> rhs) {
  premodeldef d;
  d.obj.assign(lb.size(), 0.0);
  if (binary) d.types.assign(lb.size(), 'B');
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

TEST(PreTwoRows, ImpliedBoundFixesInPrimalOnlyMode) {
  // x1 + x2 + x3 <= 1 caps the shared part of x1 + x2 + x3 + x4 >= 2 at 1, so x4 >= 1.
  for (bool mip : {true, false}) {
    SCOPED_TRACE(mip ? "primal-only" : "full records");
    paired p(
        pair({0, 0, 0, 0}, {1, 1, 1, 1}, mip, {{1, 1, 1, 0}, {1, 1, 1, 1}}, {'<', '>'}, {1, 2}),
        mip);
    ASSERT_EQ(p.run(), 0);
    const prewmodel *w = p.w();
    EXPECT_EQ(w->lb[3], mip ? 1.0 : 0.0);
    EXPECT_EQ(w->ub[3], 1.0);
    if (mip) {
      EXPECT_LT(w->colcnt[3], 0) << "x4 is fixed";
    }
    EXPECT_EQ(w->rowcnt[0], 3);
    EXPECT_EQ(wcheck(w), "");
  }
}

TEST(PreTwoRows, ImpliedRowDeletedInBothModes) {
  struct rowcase {
    const char *name;
    double tiny;  // coefficient of x3 in the bounding row
    bool deleted;
  };
  const rowcase cases[] = {
      {"x1 + x2 + 1e-5 x3 <= 1 implies x1 + x2 <= 1.5", 1e-5, true},
      {"a coefficient below 1e-6 keeps the row from bounding", 1e-7, false},
  };
  for (const rowcase &c : cases) {
    for (bool mip : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (mip ? ", primal-only" : ", full records"));
      paired p(pair({0, 0, 0}, {1, 1, 1}, false, {{1, 1, c.tiny}, {1, 1, 0}}, {'<', '<'}, {1, 1.5}),
               mip);
      const int32_t before = p.w()->ndelrows;
      ASSERT_EQ(p.run(), 0);
      EXPECT_EQ(p.w()->rowcnt[1] < 0, c.deleted);
      EXPECT_EQ(p.w()->ndelrows, before + (c.deleted ? 1 : 0));
      EXPECT_GE(p.w()->rowcnt[0], 0);
      EXPECT_EQ(wcheck(p.w()), "");
    }
  }
}

// A long partner met through two short columns: its shared columns are grouped through the
// bounding row's columns. At level 1 the score of the shared columns' ranges (2) against the
// partner's range (10) drops the pair; level 2 keeps it and drops the implied row.
TEST(PreTwoRows, LongPartnerByLevel) {
  for (int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::vector<double> longrow(10, 1.0);
    std::vector<double> shortrow(10, 0.0);
    shortrow[0] = shortrow[1] = 1.0;
    paired p(pair(std::vector<double>(10, 0), std::vector<double>(10, 1), false,
                  {shortrow, longrow}, {'<', '<'}, {1, 9.5}),
             true);
    ASSERT_EQ(p.run(level), 0);
    EXPECT_EQ(p.w()->rowcnt[1] < 0, level == 2);
    EXPECT_EQ(wcheck(p.w()), "");
  }
}

TEST(PreTwoRows, InfeasiblePair) {
  // x1 + x2 <= 1 against x1 + x2 + x3 = 3 with x3 <= 1: the equality's maximum is 2.
  for (bool mip : {true, false}) {
    SCOPED_TRACE(mip ? "primal-only" : "full records");
    paired p(pair({0, 0, 0}, {1, 1, 1}, mip, {{1, 1, 0}, {1, 1, 1}}, {'<', '='}, {1, 3}), mip);
    EXPECT_EQ(p.run(), PRE_INFEASIBLE);
    EXPECT_EQ(p.w()->infrow, 0);
    EXPECT_EQ(p.w()->infrow2, 1);
  }
}

TEST(PreTwoRows, LooseBinaryCoefficient) {
  // Under x1 + x2 <= 1 the row x1 + x2 + 3 x4 <= 3 has maximum 4 minus 3 = 1 above its
  // right-hand side: x4's coefficient comes down to 1 and the right-hand side to 1.
  for (bool mip : {true, false}) {
    SCOPED_TRACE(mip ? "primal-only" : "full records");
    paired p(pair({0, 0, 0}, {1, 1, 1}, mip, {{1, 1, 0}, {1, 1, 3}}, {'<', '<'}, {1, 3}), mip);
    ASSERT_EQ(p.run(), 0);
    const prewmodel *w = p.w();
    EXPECT_DOUBLE_EQ(coefof(w, 1, 2), mip ? 1.0 : 3.0);
    EXPECT_DOUBLE_EQ(w->rhs[1], mip ? 1.0 : 3.0);
    int32_t mininf = 0, maxinf = 0;
    double minsum = 0, maxsum = 0;
    prerowact1(w, 1, &mininf, &minsum, &maxinf, &maxsum, w->infbound, nullptr);
    EXPECT_NEAR(w->rowmaxact[1], maxsum - w->rhs[1], 1e-12);
    EXPECT_NEAR(w->rowminact[1], minsum - w->rhs[1], 1e-12);
    EXPECT_EQ(wcheck(w), "");
  }
}

TEST(PreTwoRows, ActivityOfOneRowUnderAnother) {
  // x1 + x2 over [0, 1]^3 under x1 + x2 + x3 (sense) rhs.
  struct actcase {
    char sense;
    double rhs;
    double upper;
    double lower;
  };
  const actcase cases[] = {
      {'<', 1, 1, 0},
      {'>', 2, 2, 1},
      {'=', 1, 1, 0},
      {'=', 2.5, 2, 1.5},
  };
  paired p(pair({0, 0, 0}, {1, 1, 1}, false, {{1, 1, 1}}, {'<'}, {3}), true);
  prewmodel *w = p.w();
  const std::vector<int32_t> cols = {0, 1, 2};
  const std::vector<double> a = {1, 1, 0};
  const std::vector<double> b = {1, 1, 1};
  std::vector<double> s1(3), s2(3), s3(3), s4(3), s5(3);
  std::vector<int32_t> s6(3);
  pretworowscratch scratch{s1.data(), s2.data(), s6.data(), s3.data(), s4.data(), s5.data(), 3};
  for (const actcase &c : cases) {
    SCOPED_TRACE(std::string(1, c.sense) + " " + std::to_string(c.rhs));
    double upper = 0.0, lower = 0.0;
    pretworowact(w, 3, cols.data(), a.data(), b.data(), c.sense, c.rhs, &scratch, &upper, &lower);
    EXPECT_NEAR(upper, c.upper, 1e-12);
    EXPECT_NEAR(lower, c.lower, 1e-12);
  }
}

// A row dropped as implied needs no record: on the LP the uncrushed duals still meet the KKT
// conditions with a zero dual on it.
TEST(PreTwoRows, DualsAfterAnImpliedRow) {
  premodeldef d = pair({0, 0, 0}, {1, 1, 1}, false, {{1, 2, 0}, {1, 2, 1}}, {'<', '<'}, {2, 3});
  d.obj = {-1, -1, 0};
  fulluncrushfixture(
      d,
      [](prewmodel *w) {
        EXPECT_EQ(pretworows(w, w->env, nullptr, 1), 0);
        EXPECT_LT(w->rowcnt[1], 0) << "the implied row is dropped";
      },
      0, true);
}

TEST(PreTwoRows, SoundOnSeededModels) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed + 5000);
    const premodeldef d = randomintmodel(rng, 4 + static_cast<int>(seed % 7));
    const int level = 1 + static_cast<int>(seed % 2);
    checkreduction(
        d, [level](prewmodel *w) { return pretworows(w, w->env, nullptr, level); }, false,
        "seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zelvon::test
