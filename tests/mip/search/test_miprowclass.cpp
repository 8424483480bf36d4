// Row classes and column locks at search setup: the flag words and classes of hand-made rows,
// the locks and equality-row lists of their columns, the rounding levels that follow from the
// locks, and the lower heuristic effort of a model whose rows are all binary covering rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/search/mipsearch.h"
#include "mip/search/miprowclass.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

class RowClasses : public miptest::MipEnv {
 protected:
  mipsearch *setup(const mipdef &d, const char *param = nullptr, double value = 0) {
    ZLVmodel *m = build(d);
    if (param != nullptr) {
      const bool isint = std::string(param) != "Heuristics";
      EXPECT_EQ(isint ? ZLVsetintparam(ZLVgetenv(m), param, static_cast<int>(value))
                      : ZLVsetdblparam(ZLVgetenv(m), param, value),
                0);
    }
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
};

TEST_F(RowClasses, FlagsAndClassesOfSingleRows) {
  struct rowcase {
    const char *name;
    mipdef model;
    uint32_t present;  // flags the row must carry
    uint32_t absent;   // flags it must not carry
    rowclassid cls;
  };
  auto bins = [](std::vector<miptest::row> rows) {
    mipdef d;
    for (int j = 0; j < 3; ++j) d.addcol(1, 0, 1, 'B');
    d.rows = std::move(rows);
    return d;
  };
  mipdef sw;
  sw.addcol(-1, 0, 10, 'C');
  sw.addcol(1, 0, 1, 'B');
  sw.rows = {{{{0, 1}, {1, -10}}, '<', 0}};
  mipdef empty = bins({{{}, '<', 1}});
  mipdef knap = bins({{{{0, 3}, {1, 5}, {2, 7}}, '<', 9}});
  mipdef ints;
  ints.addcol(1, 0, 5, 'I');
  ints.addcol(1, 0, 5, 'I');
  ints.rows = {{{{0, 2}, {1, 3}}, '<', 12}};
  mipdef mixed;
  mixed.addcol(1, 0, 5, 'I');
  mixed.addcol(1, -2, 5, 'C');
  mixed.rows = {{{{0, 2}, {1, 3}}, '<', 20}};
  const rowcase cases[] = {
      {"x1 + x2 + x3 <= 1", bins({{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}}),
       RF_ALLPOS | RF_EQUALMAG | RF_ALLBIN | RF_SOMEBIN | RF_BINPACK | RF_PACK,
       RF_COVER | RF_PART, RC_BINPACK},
      {"-x1 - x2 - x3 <= -1", bins({{{{0, -1}, {1, -1}, {2, -1}}, '<', -1}}),
       RF_ALLNEG | RF_BINCOVER | RF_COVER, RF_PACK | RF_PART, RC_BINCOVER},
      {"x1 + x2 + x3 = 1", bins({{{{0, 1}, {1, 1}, {2, 1}}, '=', 1}}),
       RF_BINPACK | RF_BINCOVER | RF_BINPART | RF_PACK | RF_COVER | RF_PART, 0, RC_BINPART},
      {"x1 - x2 <= 0", bins({{{{0, 1}, {1, -1}}, '<', 0}}), RF_TWOENTRIES | RF_BINPACK, 0,
       RC_BINPREC},
      {"y - 10 z <= 0", sw, RF_SWITCHNEG | RF_MIXED | RF_SOMEOTHER, RF_SWITCHPOS, RC_SWITCH},
      {"empty row", empty, RF_ALLPOS | RF_ALLNEG | RF_ALLVB | RF_ALLSWBIN,
       RF_EQUALMAG | RF_ALLBIN, RC_CONTINUOUS},
      {"3 x1 + 5 x2 + 7 x3 <= 9", knap, RF_ALLBIN | RF_BIGCOEF, RF_EQUALMAG | RF_PACK, RC_BINKNAP},
      {"2 x + 3 y <= 12 over integers", ints, RF_SOMEGENINT | RF_POSUB,
       RF_SOMEBIN | RF_SOMEOTHER | RF_NEGLB, RC_GENINT},
      {"2 x + 3 y <= 20, y continuous", mixed, RF_MIXED | RF_NEGLB, 0, RC_MIXEDROW},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *search = setup(c.model, "DualReductions", 0);
    ASSERT_NE(search, nullptr);
    const miprowclasses *r = search->rowclasses;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags[0] & c.present, c.present) << std::hex << r->flags[0];
    EXPECT_EQ(r->flags[0] & c.absent, 0u) << std::hex << r->flags[0];
    int32_t total = 0;
    for (int32_t k = 0; k < RC_EQUALITY; ++k) total += r->count[k];
    EXPECT_EQ(total, 1);
    EXPECT_EQ(r->count[c.cls], 1);
    EXPECT_EQ(r->count[RC_EQUALITY], c.model.rows[0].sense == '=' ? 1 : 0);
    mipfree(env, &search);
  }
}

TEST_F(RowClasses, MagnitudesAndLocks) {
  // Rows: x0 + 2 x1 <= 4, x1 - x2 = 0, -3 x0 + x2 <= 0 (the last a big-coefficient row).
  mipdef d;
  d.addcol(1, 0, 3, 'I');
  d.addcol(1, 0, 3, 'I');
  d.addcol(1, 0, 3, 'I');
  d.rows = {{{{0, 1}, {1, 2}}, '<', 4}, {{{1, 1}, {2, -1}}, '=', 0}, {{{0, -3}, {2, 1}}, '<', 0}};
  mipsearch *search = setup(d, "DualReductions", 0);
  ASSERT_NE(search, nullptr);
  const miprowclasses *r = search->rowclasses;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->minabs[0], 1.0);
  EXPECT_EQ(r->maxabs[0], 2.0);
  EXPECT_EQ(r->minabs[2], 1.0);
  EXPECT_EQ(r->maxabs[2], 3.0);
  ASSERT_NE(r->uplocks, nullptr);
  const int32_t up[3] = {1, 1, 1}, down[3] = {1, 0, 0}, eq[3] = {0, 1, 1};
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(r->uplocks[j], up[j]);
    EXPECT_EQ(r->downlocks[j], down[j]);
    EXPECT_EQ(r->eqcount[j], eq[j]);
    EXPECT_EQ(r->eqbeg[j + 1] - r->eqbeg[j], eq[j]);
  }
  EXPECT_EQ(r->eqrows[r->eqbeg[1]], 1);
  EXPECT_EQ(r->eqrows[r->eqbeg[2]], 1);
  // The third row is big for x2: U - b = 3, and |1| is not; for x0 it is (3 >= 3 - 1e-6).
  EXPECT_NE(r->flags[2] & RF_BIGCOEF, 0u);
  EXPECT_EQ(r->bigdown[0], 1);
  EXPECT_EQ(r->bigup[2], 1);
  mipfree(env, &search);
}

TEST_F(RowClasses, RoundingLevels) {
  // Rows x1 - x0 <= 5 and x2 - x1 <= 4: x0 has no up-lock (level +1), x2 no down-lock (-1).
  // Releasing the first row takes x1's only up-lock away: level +2. x3 sits in an equation and
  // is never reached, nor is its row released.
  mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(1, 0, 3, 'I');
  d.rows = {{{{1, 1}, {0, -1}}, '<', 5}, {{{2, 1}, {1, -1}}, '<', 4}, {{{3, 1}}, '=', 2}};
  struct levelcase {
    double heuristics;
    bool stored;
  } cases[] = {{0.05, true}, {0.0, false}};
  for (const levelcase &c : cases) {
    SCOPED_TRACE(c.heuristics);
    mipsearch *search = setup(d, "Heuristics", c.heuristics);
    ASSERT_NE(search, nullptr);
    const miprowclasses *r = search->rowclasses;
    ASSERT_NE(r, nullptr);
    if (!c.stored) {
      EXPECT_EQ(r->collevel, nullptr);
      mipfree(env, &search);
      continue;
    }
    ASSERT_NE(r->collevel, nullptr);
    EXPECT_EQ(r->collevel[0], 1);
    EXPECT_EQ(r->collevel[1], 2);
    EXPECT_EQ(r->collevel[2], -1);
    EXPECT_EQ(r->collevel[3], 0);
    EXPECT_EQ(r->rowlevel[0], 1);
    EXPECT_EQ(r->rowlevel[1], 1);
    EXPECT_EQ(r->rowlevel[2], 2000000000);
    mipfree(env, &search);
  }
  // Every column locked both ways: no levels.
  mipdef locked;
  locked.addcol(1, 0, 3, 'I');
  locked.addcol(1, 0, 3, 'I');
  locked.rows = {{{{0, 1}, {1, 1}}, '<', 5}, {{{0, -1}, {1, -1}}, '<', -1}};
  mipsearch *search = setup(locked);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->rowclasses->collevel, nullptr);
  mipfree(env, &search);
}

// A model of binary covering rows only is of kind 5, and the default heuristic effort drops to
// 0.001 for it; another effort, or one row of another class, leaves things as they are.
TEST_F(RowClasses, CoveringModels) {
  mipdef cover;
  for (int j = 0; j < 4; ++j) cover.addcol(1, 0, 1, 'B');
  // Two-entry rows x0 + x1 >= 1 count as packing rows (one step up from the least activity
  // reaches the bound as well): the covering rows here have three entries.
  cover.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '>', 1}, {{{1, 1}, {2, 1}, {3, 1}}, '>', 1}};
  mipdef other = cover;
  other.rows.push_back({{{0, 1}, {3, 1}}, '<', 1});
  struct covercase {
    const char *name;
    const mipdef *model;
    double heuristics;
    int kind;
    double after;
  } cases[] = {
      {"covering rows", &cover, 0.05, 5, 0.001},
      {"covering rows, Heuristics 0.2", &cover, 0.2, 5, 0.2},
      {"a packing row too", &other, 0.05, 0, 0.05},
  };
  for (const covercase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *search = setup(*c.model, "Heuristics", c.heuristics);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->model->data->state, c.kind);
    EXPECT_EQ(mipenv(search)->par[P_Heuristics].d, c.after);
    mipfree(env, &search);
  }
  // The answer stays the covering optimum: x1 (or x2) covers both rows at cost 1.
  ZLVmodel *m = build(cover);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, 1);
}

}  // namespace
