// Row classes and column locks of searches over quadratic constraints and bilinear rows: the
// constraint flags, the locks their occurrences add, the rounding levels they release, and the
// covering-model kind that a quadratic part rules out; function rows lock their columns both
// ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

struct qc {
  std::vector<int> li;
  std::vector<double> lv;
  std::vector<int> qi, qj;
  std::vector<double> qv;
  char sense;
  double rhs;
};

class RowClassesQ : public miptest::SearchEnv {
 protected:
  // fsense (when not 0) adds the function row col2 (fsense) exp(col0).
  mipsearch *setupq(const mipdef &d, const std::vector<qc> &qcs, char fsense = 0) {
    ZLVmodel *m = build(d);
    if (fsense != 0) {
      EXPECT_EQ(nlrowaddv(m, nullptr, NLF_EXP, fsense, 2, 0), 0);
    }
    for (const qc &c : qcs) {
      EXPECT_EQ(ZLVaddqconstr(m, static_cast<int>(c.li.size()), c.li.data(), c.lv.data(),
                              static_cast<int>(c.qi.size()), c.qi.data(), c.qj.data(),
                              c.qv.data(), c.sense, c.rhs, nullptr),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s != nullptr) searches.push_back(s);
    return s;
  }
};

TEST_F(RowClassesQ, ConstraintFlagsTellRepeatedColumns) {
  mipdef d;
  d.addcol(0, 0, 2, 'C');   // x
  d.addcol(0, -1, 1, 'C');  // y
  d.addcol(0, 0, 3, 'C');   // z
  // Convex constraints first in the search (x^2 + y <= 4, x^2 + x <= 4, x^2 + z^2 <= 9), then
  // the one-product ones (x y + z <= 1, x y + x <= 1).
  const std::vector<qc> qcs = {
      {{1}, {1.0}, {0}, {0}, {1.0}, '<', 4.0},
      {{0}, {1.0}, {0}, {0}, {1.0}, '<', 4.0},
      {{}, {}, {0, 2}, {0, 2}, {1.0, 1.0}, '<', 9.0},
      {{2}, {1.0}, {0}, {1}, {1.0}, '<', 1.0},
      {{0}, {1.0}, {0}, {1}, {1.0}, '<', 1.0},
  };
  mipsearch *s = setupq(d, qcs);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nqc, 3);
  ASSERT_EQ(s->prob.nbil, 2);
  const miprowclasses *r = s->rowclasses;
  ASSERT_NE(r->qflags, nullptr);
  ASSERT_EQ(r->nqcons, 5);
  const int32_t expected[] = {QF_DISTINCT, 0, QF_DISTINCT, QF_DISTINCT, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(r->qflags[k], expected[k]) << "constraint " << k;
  EXPECT_EQ(r->nononlinear, 0);
}

TEST_F(RowClassesQ, LocksFromQuadraticOccurrences) {
  mipdef d;
  d.addcol(0, 0, 2, 'C');   // x
  d.addcol(0, -1, 1, 'C');  // y
  d.addcol(0, 0, 3, 'C');   // z
  // x y <= 1: x is locked both ways (y takes both signs), y only upwards (x >= 0).
  // -z <= -1 + x^2 ... as x^2 - z <= 0: z gets a down-lock, x an up-lock (x >= 0).
  // x y + z = 2: an equality, counted for each of its columns.
  const std::vector<qc> qcs = {
      {{}, {}, {0}, {1}, {1.0}, '<', 1.0},
      {{2}, {-1.0}, {0}, {0}, {1.0}, '<', 0.0},
      {{2}, {1.0}, {0}, {1}, {1.0}, '=', 2.0},
  };
  mipsearch *s = setupq(d, qcs);
  ASSERT_NE(s, nullptr);
  const miprowclasses *r = s->rowclasses;
  ASSERT_NE(r->uplocks, nullptr);
  // The envelope rows of the two bilinear rows lock too; count only what the constraints add
  // by comparing with the columns' row locks.
  const mipprob &p = s->prob;
  std::vector<int32_t> rowup(3, 0), rowdown(3, 0), roweq(3, 0);
  for (int32_t j = 0; j < 3; ++j) {
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      if (p.sense[p.cind[k]] == '=') {
        ++roweq[j];
      } else {
        ++(p.cval[k] > 0.0 ? rowup : rowdown)[j];
      }
    }
  }
  // x: up from x y <= 1, x^2, x y = 2; down from x y <= 1 and x y = 2 (y < 0 possible).
  const int32_t up[3] = {3, 2, 1};
  const int32_t down[3] = {2, 0, 1};
  const int32_t eq[3] = {1, 1, 1};
  for (int32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(r->uplocks[j] - rowup[j], up[j]) << "column " << j;
    EXPECT_EQ(r->downlocks[j] - rowdown[j], down[j]) << "column " << j;
    EXPECT_EQ(r->eqcount[j] - roweq[j], eq[j]) << "column " << j;
  }
  ASSERT_NE(r->bilcount, nullptr);
  EXPECT_EQ(r->bilcount[0], 2);
  EXPECT_EQ(r->bilcount[1], 2);
  EXPECT_EQ(r->bilcount[2], 0);
  // The equality-row lists hold rows only.
  for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(r->eqbeg[j + 1] - r->eqbeg[j], roweq[j]);
}

TEST_F(RowClassesQ, RoundingLevelsReleaseQuadraticConstraints) {
  // x + z^2 <= 4 with z in [-2, 0]: z has only a down-lock and starts at level +1; releasing
  // the constraint frees x's only up-lock (the row -x <= 0 locks it down), so x follows at
  // level +2.
  mipdef d;
  d.addcol(0, 0, 3, 'C');   // x
  d.addcol(0, -2, 0, 'C');  // z
  d.rows = {{{{0, -1.0}}, '<', 0.0}};
  mipsearch *s = setupq(d, {{{0}, {1.0}, {1}, {1}, {1.0}, '<', 4.0}});
  ASSERT_NE(s, nullptr);
  const miprowclasses *r = s->rowclasses;
  ASSERT_NE(r->collevel, nullptr);
  EXPECT_EQ(r->collevel[1], 1);
  EXPECT_EQ(r->collevel[0], 2);
  EXPECT_EQ(r->rowlevel[s->prob.m + 0], 1);
  EXPECT_EQ(r->nononlinear, 1);
}

// The model of the rounding-level test with y (sense) exp(x) added: x and y are then locked both
// ways by the function row (its columns' occurrences lock, whatever the sense), so the quadratic
// constraint's release leaves x at level 0. Without the function-row locks x would be rounded
// up freely (level 2) under y <= exp(x), whose approximation rows lock x downwards only.
TEST_F(RowClassesQ, FunctionRowsLockTheirColumnsBothWays) {
  for (const char sense : {'<', '>', '='}) {
    SCOPED_TRACE(sense);
    mipdef d;
    d.addcol(0, 0, 3, 'C');   // x
    d.addcol(0, -2, 0, 'C');  // z
    d.addcol(0, 0, 30, 'C');  // y
    d.rows = {{{{0, -1.0}}, '<', 0.0}};
    mipsearch *s = setupq(d, {{{0}, {1.0}, {1}, {1}, {1.0}, '<', 4.0}}, sense);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nfr, 1);
    const miprowclasses *r = s->rowclasses;
    ASSERT_NE(r->uplocks, nullptr);
    const mipprob &p = s->prob;
    std::vector<int32_t> rowup(3, 0), rowdown(3, 0), roweq(3, 0);
    for (int32_t j = 0; j < 3; ++j) {
      for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
        if (p.sense[p.cind[k]] == '=') {
          ++roweq[j];
        } else {
          ++(p.cval[k] > 0.0 ? rowup : rowdown)[j];
        }
      }
    }
    // x: up from the quadratic constraint, both from the function row; y: both.
    const int32_t up[3] = {2, 0, 1};
    const int32_t down[3] = {1, 1, 1};
    for (int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(r->uplocks[j] - rowup[j], up[j]) << "column " << j;
      EXPECT_EQ(r->downlocks[j] - rowdown[j], down[j]) << "column " << j;
      EXPECT_EQ(r->eqcount[j], roweq[j]) << "column " << j;
    }
    ASSERT_NE(r->collevel, nullptr);
    EXPECT_EQ(r->collevel[1], 1);
    EXPECT_EQ(r->collevel[0], 0);
    EXPECT_EQ(r->collevel[2], 0);
    EXPECT_EQ(r->nononlinear, 0);
  }
}

TEST_F(RowClassesQ, QuadraticPartRulesOutTheCoveringKind) {
  mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(1, 0, 1, 'B');
  d.rows = {{{{0, -1}, {1, -1}, {2, -1}}, '<', -1}};
  mipsearch *s = setupq(d, {{{}, {}, {0, 1}, {0, 1}, {1.0, 1.0}, '<', 2.0}});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rowclasses->count[RC_BINCOVER], s->prob.m);
  EXPECT_NE(s->model->data->state, 5);
}

}  // namespace
