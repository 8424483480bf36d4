// The repair levels of a search's problem on a model worked by hand: the waves at which chains of
// lock-free column moves reach each row and function row, and the signed levels of the columns
// that carry them; the search builds them once and its workers share them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mip/mip.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/miprepair.h"
#include "miptest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class RepairLevels : public miptest::MipEnv {
 protected:
  // Columns a, b, c, v, w in [0, 4]. Rows: a - b <= 0, b <= 3, c + v = 2, and w <= exp(v).
  ZLVmodel *handmodel() {
    miptest::mipdef d;
    for (int j = 0; j < 5; ++j) d.addcol(0, 0, 4, 'C');
    d.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 0.0});
    d.rows.push_back({{{1, 1.0}}, '<', 3.0});
    d.rows.push_back({{{2, 1.0}, {3, 1.0}}, '=', 2.0});
    ZLVmodel *m = build(d);
    EXPECT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '<', 4, 3, 0.0), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

// Columns a, b, c, v, w. Rows: a - b <= 0, b <= 3, c + v = 2, and w <= exp(v).
// Wave 1: a moves down without harm and mends the first row; w moves down without harm and
// mends the function row; b harms a row not yet reached either way. Wave 2: b moves down
// harming only the first row (level 1) and mends the second. The equation locks c and v both
// ways and is reached by no column.
void expecthandlevels(const miprepairlevels &lv, const mipprob &p) {
  ASSERT_EQ(lv.itemlevel.size(), static_cast<size_t>(p.m + p.nqc + p.nbil + p.nfr));
  ASSERT_EQ(lv.collevel.size(), static_cast<size_t>(p.n));
  ASSERT_GE(p.m, 3);
  EXPECT_EQ(lv.itemlevel[0], 1);
  EXPECT_EQ(lv.itemlevel[1], 2);
  EXPECT_EQ(lv.itemlevel[2], MIP_NOLIMIT);
  EXPECT_EQ(lv.itemlevel.back(), 1);
  EXPECT_EQ(lv.collevel[0], -1);
  EXPECT_EQ(lv.collevel[1], -2);
  EXPECT_EQ(lv.collevel[2], 0);
  EXPECT_EQ(lv.collevel[3], 0);
  EXPECT_EQ(lv.collevel[4], -1);
}

TEST_F(RepairLevels, WavesWorkedByHand) {
  ZLVmodel *m = handmodel();
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nfr, 1);
  workctr wc;
  workctrinit(&wc, 0);
  miprepairlevels lv;
  ASSERT_EQ(miprepairlevelsbuild(p, &lv, &wc), 0);
  expecthandlevels(lv, p);
  mipprobfree(m->env, &p);
}

// The search keeps its levels: the first request builds them (and pays for it), later ones get
// the same levels for nothing; workers asking at once all get one and the same copy.
TEST_F(RepairLevels, SearchKeepsOneCopy) {
  ZLVmodel *m = handmodel();
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->repairlevels.load(), nullptr);
  const double w0 = wc.work;
  const miprepairlevels *first = miprepairlevelsget(search, &wc);
  ASSERT_NE(first, nullptr);
  // The levels of the search's own problem (its approximation rows of w <= exp(v) among them).
  miprepairlevels fresh;
  ASSERT_EQ(miprepairlevelsbuild(search->prob, &fresh, nullptr), 0);
  EXPECT_EQ(first->itemlevel, fresh.itemlevel);
  EXPECT_EQ(first->collevel, fresh.collevel);
  const double w1 = wc.work;
  EXPECT_GT(w1, w0);
  EXPECT_EQ(miprepairlevelsget(search, &wc), first);
  EXPECT_EQ(wc.work, w1);
  miprepairlevelsfree(search);
  EXPECT_EQ(search->repairlevels.load(), nullptr);
  // Four workers at once.
  const miprepairlevels *got[4] = {};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      workctr own;
      workctrinit(&own, 0);
      got[k] = miprepairlevelsget(search, &own);
    });
  }
  for (std::thread &t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(got[k], got[0]);
  EXPECT_EQ(search->repairlevels.load(), got[0]);
  EXPECT_EQ(got[0]->itemlevel, fresh.itemlevel);
  mipfree(ZLVgetenv(m), &search);
}

}  // namespace
