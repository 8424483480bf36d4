// Probing of binary columns: hand-worked fixings, implied bounds, coefficient strengthening and
// substitutions; a column whose two values both fail makes the model infeasible; the row budget;
// and on seeded tiny integer models the presolved optimum, uncrushed, is the enumerated one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/probe/preprobe.h"
#include "probe/probecheck.h"

namespace zelvon::test {
namespace {

// The working model of d with its activities, ready for probing.
struct probed {
  premodel pm;
  prework pw;
  explicit probed(const premodeldef &d) : pm(d), pw(pm.model(), 1) {
    if (pw.w() != nullptr) prerowact(pw.w(), pw.w()->env, 0, nullptr);
  }
  prewmodel *w() const { return pw.w(); }
  int run(int level = 1) { return preprobe(w(), w()->env, nullptr, level); }
};

double coefof(const prewmodel *w, int32_t row, int32_t col) {
  double a = 0.0;
  for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    if (e->col == col) a += e->coef;
  }
  return a;
}

premodeldef model(std::vector<char> types, std::vector<double> lb, std::vector<double> ub,
                  std::vector<std::vector<double>> rows, std::vector<char> senses,
                  std::vector<double> rhs) {
  premodeldef d;
  d.obj.assign(types.size(), 0.0);
  d.types = std::move(types);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

TEST(PreProbe, FixesAColumnWhoseOneValueFails) {
  // x = 1 forces y <= 0 through x + y <= 1 and y >= 1 through y - x >= 0: x is fixed at 0.
  probed p(model({'B', 'C'}, {0, 0}, {1, 1}, {{1, 1}, {-1, 1}}, {'<', '>'}, {1, 0}));
  ASSERT_EQ(p.run(), 0);
  EXPECT_EQ(p.w()->lb[0], 0.0);
  EXPECT_EQ(p.w()->ub[0], 0.0);
  EXPECT_LT(p.w()->colcnt[0], 0);
  EXPECT_EQ(wcheck(p.w()), "");
}

// Both values of a column fail, by the rows or by the cutoff: the model has no point (below the
// cutoff), and probing says so instead of fixing the column.
TEST(PreProbe, BothValuesFailingIsInfeasible) {
  // y is probed first: both of its values imply x >= 1. Then z = 0 needs x <= 0 through
  // x - z <= 0 and z = 1 needs x <= 0 through x + z <= 1.
  premodeldef rows =
      model({'B', 'B', 'B'}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {-1, 1, 0}, {1, 0, 1}, {1, 0, -1}},
            {'>', '<', '<', '<'}, {1, 0, 1, 0});
  {
    probed p(rows);
    EXPECT_EQ(p.run(), PRE_INFEASIBLE);
    EXPECT_GE(p.w()->infcol, 0);
  }
  // min x + y with x + y >= 1 and the cutoff at 0.5: either value of either column costs 1.
  premodeldef cut = model({'B', 'B'}, {0, 0}, {1, 1}, {{1, 1}}, {'>'}, {1});
  cut.obj = {1, 1};
  {
    probed p(cut);
    p.w()->cutoff = 0.5;
    EXPECT_EQ(p.run(), PRE_INFEASIBLE);
  }
  // With DualReductions 0 the cutoff prunes nothing.
  {
    probed p(cut);
    ZLVsetintparam(p.w()->env, "DualReductions", 0);
    p.w()->cutoff = 0.5;
    EXPECT_EQ(p.run(), 0);
  }
}

TEST(PreProbe, BoundImpliedByBothValues) {
  // y + 5x >= 5 gives y >= 5 at x = 0, y - 5x >= 0 gives y >= 5 at x = 1.
  probed p(model({'B', 'C'}, {0, 0}, {1, 10}, {{5, 1}, {-5, 1}}, {'>', '>'}, {5, 0}));
  const int32_t before = p.w()->nbndtight;
  ASSERT_EQ(p.run(), 0);
  EXPECT_EQ(p.w()->lb[1], 5.0);
  EXPECT_EQ(p.w()->ub[1], 10.0);
  EXPECT_EQ(p.w()->nbndtight, before + 1);
  EXPECT_EQ(wcheck(p.w()), "");
}

// Rows that one value of x leaves with room: x's coefficient takes it up (y continuous, so x is
// the only candidate).
TEST(PreProbe, CoefficientStrengthening) {
  struct rowcase {
    const char *name;
    double a;  // coefficient of x in a x + y1 + y2 <= rhs
    double rhs;
    double anew;  // expected coefficient (0: the entry is gone)
    double rhsnew;
  };
  const rowcase cases[] = {
      // x = 0 leaves slack 2: a - 2, rhs - 2.
      {"down: 3x + y1 + y2 <= 4", 3, 4, 1, 2},
      // x = 0 leaves slack 2 and a - 2 is 0: x leaves the row.
      {"down to zero: 2x + y1 + y2 <= 4", 2, 4, 0, 2},
      // x = 1 leaves slack 1: a + 1, rhs unchanged.
      {"up: -3x + y1 + y2 <= 0", -3, 0, -2, 0},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    probed p(model({'B', 'C', 'C'}, {0, 0, 0}, {1, 1, 1}, {{c.a, 1, 1}}, {'<'}, {c.rhs}));
    const int32_t before = p.w()->ncoefmod;
    ASSERT_EQ(p.run(), 0);
    const prewmodel *w = p.w();
    EXPECT_DOUBLE_EQ(coefof(w, 0, 0), c.anew);
    EXPECT_DOUBLE_EQ(w->rhs[0], c.rhsnew);
    EXPECT_EQ(w->rowcnt[0], c.anew == 0 ? 2 : 3);
    EXPECT_EQ(w->ncoefmod, before + 1);
    // The stored activities match the new row.
    int32_t mininf = 0, maxinf = 0;
    double minsum = 0, maxsum = 0;
    prerowact1(w, 0, &mininf, &minsum, &maxinf, &maxsum, w->infbound, nullptr);
    EXPECT_NEAR(w->rowmaxact[0], maxsum - w->rhs[0], 1e-12);
    EXPECT_NEAR(w->rowminact[0], minsum - w->rhs[0], 1e-12);
    EXPECT_EQ(wcheck(w), "");
  }
}

// Propagation never narrows an infinite bound and checks every row it visits, so an equality
// that one value leaves with surplus reaches the combination only through domains that other
// rows narrowed after the equality's last visit; the domains are set by hand here.
TEST(PreProbe, EqualityMissedByOneValueFixesTheOther) {
  struct eqcase {
    const char *name;
    double yub0;  // y's upper bound in the domain of x = 0
    double ylb1;  // y's lower bound in the domain of x = 1
    double fixedat;
  };
  const eqcase cases[] = {
      {"x = 0 caps y at 1 below y - x = 3", 1, 0, 1},
      {"x = 1 lifts y to 5 above y - x = 3", 10, 5, 0},
  };
  for (const eqcase &c : cases) {
    SCOPED_TRACE(c.name);
    probed p(model({'B', 'C'}, {0, 0}, {1, 10}, {{-1, 1}}, {'='}, {3}));
    prewmodel *w = p.w();
    ZLVenv *env = w->env;
    preprobedom d0{}, d1{};
    ASSERT_EQ(preprobedominit(env, &d0, w->ncols, w->coltype, w->work, w->lb, w->ub), 0);
    ASSERT_EQ(preprobedominit(env, &d1, w->ncols, w->coltype, w->work, w->lb, w->ub), 0);
    auto lowerto = [](preprobedom &d, int32_t k, double v) {
      d.loweredpos[k] = d.nlowered;
      d.lowered[d.nlowered++] = k;
      d.ub[k] = v;
    };
    auto raiseto = [](preprobedom &d, int32_t k, double v) {
      d.raisedpos[k] = d.nraised;
      d.raised[d.nraised++] = k;
      d.lb[k] = v;
    };
    lowerto(d0, 0, 0.0);
    raiseto(d1, 0, 1.0);
    if (c.yub0 < 10) lowerto(d0, 1, c.yub0);
    if (c.ylb1 > 0) raiseto(d1, 1, c.ylb1);
    std::vector<int32_t> marks(static_cast<size_t>(w->nrows), 0);
    std::vector<int32_t> posmap(static_cast<size_t>(w->ncols), -1);
    std::vector<prenode *> rowbuf(static_cast<size_t>(w->nrows), nullptr);
    EXPECT_EQ(preprobecombine(w, env, rowbuf.data(), &d0, &d1, 0, marks.data(), posmap.data()), 0);
    EXPECT_EQ(w->lb[0], c.fixedat);
    EXPECT_EQ(w->ub[0], c.fixedat);
    preprobedomreset(w->work, &d0);
    preprobedomreset(w->work, &d1);
    EXPECT_EQ(d0.nlowered + d0.nraised + d1.nlowered + d1.nraised, 0);
    EXPECT_EQ(d0.ub[1], w->ub[1]);
    preprobedomfree(env, &d0);
    preprobedomfree(env, &d1);
  }
}

TEST(PreProbe, ColumnFollowingTheProbeIsSubstituted) {
  // y <= 5x and 2y >= 10x: y sits at 0 when x = 0 and at 5 when x = 1, so y = 5x.
  premodeldef d = model({'B', 'I', 'B'}, {0, 0, 0}, {1, 5, 1}, {{-5, 1, 0}, {-10, 2, 0}, {0, 1, 1}},
                        {'<', '>', '<'}, {0, 0, 5});
  d.obj = {1, -1, -2};
  probed p(d);
  ASSERT_EQ(p.run(), 0);
  EXPECT_EQ(p.w()->colcnt[1], PRE_COLSUBST);
  EXPECT_EQ(wcheck(p.w()), "");
  checkreduction(
      d, [](prewmodel *w) { return preprobe(w, w->env, nullptr, 1); }, false, "substituted model");
}

// Rows whose cost (length times binary entries) passes the budget are left out; a column typed
// 'I' on [0, 1] is probed but adds nothing to the cost.
TEST(PreProbe, RowBudget) {
  struct budgetcase {
    const char *name;
    char membertype;
    int level;
    bool fixed;
  };
  const budgetcase cases[] = {
      {"binary members, level 1: the row is over budget", 'B', 1, false},
      {"binary members, level 2: within the wider budget", 'B', 2, true},
      {"integer members cost nothing", 'I', 1, true},
  };
  for (const budgetcase &c : cases) {
    SCOPED_TRACE(c.name);
    // 99 members and y: sum x + 200 y <= 150 rules y = 1 out once the row is propagated.
    const int n = 100;
    std::vector<char> types(n, c.membertype);
    types[n - 1] = 'B';
    std::vector<double> row(n, 1.0);
    row[n - 1] = 200;
    probed p(
        model(types, std::vector<double>(n, 0), std::vector<double>(n, 1), {row}, {'<'}, {150}));
    ASSERT_EQ(p.run(c.level), 0);
    EXPECT_EQ(p.w()->ub[n - 1] == 0.0, c.fixed);
  }
}

// Seeded tiny integer models of both senses with SOS sets and semi-integer columns, at both
// levels, with and without a cutoff just above the optimum.
TEST(PreProbe, SoundOnSeededModels) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    const premodeldef d = randomintmodel(rng, 4 + static_cast<int>(seed % 7));
    const int level = 1 + static_cast<int>(seed % 2);
    checkreduction(
        d, [level](prewmodel *w) { return preprobe(w, w->env, nullptr, level); }, seed % 3 == 0,
        "seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
}

// The whole presolve, probing and two-row tightening among its reductions, keeps the enumerated
// optimum of seeded tiny integer models (without SOS sets or semi-integer columns, which the
// read-back of the presolved model leaves out), with and without dual reductions.
TEST(PreProbe, WholePresolveKeepsTheOptimum) {
  int tested = 0;
  for (uint32_t seed = 1; tested < 60 && seed <= 400; ++seed) {
    std::mt19937 rng(seed + 9000);
    premodeldef d = randomintmodel(rng, 4 + static_cast<int>(seed % 6));
    bool plain = d.sos.empty();
    for (char t : d.types) plain = plain && t != 'N';
    if (!plain) continue;
    ++tested;
    SCOPED_TRACE("seed " + std::to_string(seed));
    checkpresolvedoptimum(d, static_cast<int>(seed % 2));
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(tested, 60);
}

}  // namespace
}  // namespace zelvon::test
