// The repair levels of a search's problem on a model worked by hand: the waves at which chains of
// lock-free column moves reach each row and function row, and the signed levels of the columns
// that carry them.
#include <gtest/gtest.h>

#include <vector>

#include "mip/search/mipprob.h"
#include "mip/search/miprepair.h"
#include "miptest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class RepairLevels : public miptest::MipEnv {};

// Columns a, b, c, v, w. Rows: a - b <= 0, b <= 3, c + v = 2, and w <= exp(v).
// Wave 1: a moves down without harm and mends the first row; w moves down without harm and
// mends the function row; b harms a row not yet reached either way. Wave 2: b moves down
// harming only the first row (level 1) and mends the second. The equation locks c and v both
// ways and is reached by no column.
TEST_F(RepairLevels, WavesWorkedByHand) {
  miptest::mipdef d;
  for (int j = 0; j < 5; ++j) d.addcol(0, 0, 4, 'C');
  d.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
  d.rows.push_back({{{1, 1.0}}, '<', 3.0});
  d.rows.push_back({{{2, 1.0}, {3, 1.0}}, '=', 2.0});
  ZLVmodel *m = build(d);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '<', 4, 3, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nfr, 1);
  workctr wc;
  workctrinit(&wc, 0);
  miprepairlevels lv;
  ASSERT_EQ(miprepairlevelsbuild(p, &lv, &wc), 0);
  ASSERT_EQ(lv.itemlevel.size(), static_cast<size_t>(p.m + p.nqc + p.nbil + p.nfr));
  EXPECT_EQ(lv.itemlevel[0], 1);
  EXPECT_EQ(lv.itemlevel[1], 2);
  EXPECT_EQ(lv.itemlevel[2], MIP_NOLIMIT);
  EXPECT_EQ(lv.itemlevel.back(), 1);
  EXPECT_EQ(lv.collevel[0], -1);
  EXPECT_EQ(lv.collevel[1], -2);
  EXPECT_EQ(lv.collevel[2], 0);
  EXPECT_EQ(lv.collevel[3], 0);
  EXPECT_EQ(lv.collevel[4], -1);
  mipprobfree(m->env, &p);
}

}  // namespace
