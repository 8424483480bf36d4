// Symmetric images of pool cuts: a swap maps a cut onto the swapped columns when the point
// violates the image, a cut gives at most ten images, a generator held as cycles is applied with
// all its powers below its order, and only cuts that hold at every feasible point are mapped:
// a cut that only some optimum meets, mapped through the symmetry, can cut off every optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepcandrec.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SymImages : public miptest::MipEnv {
 protected:
  void TearDown() override {
    if (search_ != nullptr) mipfree(env, &search_);
    MipEnv::TearDown();
  }

  void setup(const miptest::mipdef &def) {
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc_, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &search_, &wc_), 0);
    ASSERT_NE(search_, nullptr);
  }

  // The search's symmetry record holds the generators (each the image of every column):
  // involutions as swapped pairs, the others as cycles first, as detection stores them.
  void generators(const std::vector<std::vector<int32_t>> &gens) {
    ZLVenv *e = mipenv(search_);
    symfree(e, &search_->sym);
    const int32_t n = search_->prob.n;
    auto *rec = static_cast<symrec *>(envcalloc(e, 1, sizeof(symrec)));
    ASSERT_NE(rec, nullptr);
    rec->n = n;
    rec->ngens = static_cast<int32_t>(gens.size());
    std::vector<int32_t> members, genstart, gencycle, cyclestart, all;
    std::vector<bool> invol;
    for (const auto &g : gens) {
      bool inv = true;
      for (int32_t j = 0; j < n; ++j) inv = inv && g[g[j]] == j;
      invol.push_back(inv);
      all.insert(all.end(), g.begin(), g.end());
    }
    for (size_t k = 0; k < gens.size(); ++k) {
      if (invol[k]) continue;
      gencycle.push_back(static_cast<int32_t>(cyclestart.size()));
      genstart.push_back(static_cast<int32_t>(members.size()));
      std::vector<bool> seen(static_cast<size_t>(n), false);
      for (int32_t j = 0; j < n; ++j) {
        if (gens[k][j] == j || seen[j]) continue;
        cyclestart.push_back(static_cast<int32_t>(members.size()));
        for (int32_t c = j; !seen[c]; c = gens[k][c]) {
          seen[c] = true;
          members.push_back(c);
        }
      }
      ++rec->ncyclegens;
    }
    gencycle.push_back(static_cast<int32_t>(cyclestart.size()));
    cyclestart.push_back(static_cast<int32_t>(members.size()));
    for (size_t k = 0; k < gens.size(); ++k) {
      if (!invol[k]) continue;
      genstart.push_back(static_cast<int32_t>(members.size()));
      for (int32_t j = 0; j < n; ++j) {
        if (gens[k][j] > j) {
          members.push_back(j);
          members.push_back(gens[k][j]);
        }
      }
    }
    genstart.push_back(static_cast<int32_t>(members.size()));
    auto copy = [&](const std::vector<int32_t> &v) {
      auto *p =
          static_cast<int32_t *>(envmalloc(e, sizeof(int32_t) * std::max<size_t>(v.size(), 1)));
      std::copy(v.begin(), v.end(), p);
      return p;
    };
    rec->gens = copy(all);
    rec->members = copy(members);
    rec->genstart = copy(genstart);
    rec->gencycle = copy(gencycle);
    rec->cyclestart = copy(cyclestart);
    rec->genkind = copy(std::vector<int32_t>(gens.size(), 1));
    search_->sym = rec;
  }

  // Files the cut (as given) and makes it an LP row.
  void lpcut(const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs,
             int32_t type = CUT_USER, int32_t primal = 1) {
    int added = 0;
    ASSERT_EQ(cutaddpool(search_, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                         type, rhs, 0, &added, &wc_, 0, 0, 1, 0, 1, primal),
              0);
    ASSERT_EQ(added, 1);
    int32_t moved = 0;
    ASSERT_EQ(cutpoolactivatenew(search_, &moved, &wc_), 0);
  }

  // The images filed at x.
  int32_t images(const std::vector<double> &x) {
    int32_t count = 0;
    EXPECT_EQ(sepcandrec(nullptr, search_, x.data(), &count, &wc_), 0);
    return count;
  }

  // Whether the stored list holds the row sum x_cols <= rhs (unit coefficients as given).
  bool holds(std::vector<int32_t> cols, double rhs) const {
    std::sort(cols.begin(), cols.end());
    const cutpool *pool = search_->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *c = pool->stored.cuts[k];
      if (c->nnz != static_cast<int32_t>(cols.size())) continue;
      bool same = std::fabs(c->rhs * c->scale - rhs) < 1e-9;
      for (int32_t q = 0; q < c->nnz && same; ++q) {
        same = c->ind[q] == cols[q] && std::fabs(c->val[q] * c->scale - 1.0) < 1e-9;
      }
      if (same) return true;
    }
    return false;
  }

  mipsearch *search_ = nullptr;
  workctr wc_{};
};

// n binaries, costs 1 to 3, and one covering row over all of them.
miptest::mipdef binaries(int n) {
  miptest::mipdef def;
  miptest::row cover{{}, '>', 1};
  for (int j = 0; j < n; ++j) {
    def.addcol(1 + j % 3, 0, 1, 'B');
    cover.terms.push_back({j, 1.0});
  }
  def.rows.push_back(cover);
  return def;
}

std::vector<int32_t> identity(int n) {
  std::vector<int32_t> g(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) g[j] = j;
  return g;
}

// The swap of columns 1 and 2 maps x0 + x1 <= 1 onto x0 + x2 <= 1, filed only when x violates
// it by more than 0.001 (in the units of the stored row, divided by its norm sqrt 2).
TEST_F(SymImages, SwapMapsTheCutOntoTheSwappedColumnWhenViolated) {
  struct tcase {
    double x2;
    bool filed;
  } cases[] = {{0.9, true},
               {0.4 + 0.0009 * std::sqrt(2.0), false},
               {0.4 + 0.0011 * std::sqrt(2.0), true},
               {0.3, false}};
  for (const tcase &t : cases) {
    SCOPED_TRACE(t.x2);
    setup(binaries(4));
    std::vector<int32_t> swap = identity(4);
    std::swap(swap[1], swap[2]);
    generators({swap});
    lpcut({0, 1}, {1.0, 1.0}, 1.0);
    const std::vector<double> x = {0.6, 0.0, t.x2, 0.0};
    EXPECT_EQ(images(x), t.filed ? 1 : 0);
    EXPECT_EQ(holds({0, 2}, 1.0), t.filed);
    mipfree(env, &search_);
  }
}

// A swap of columns whose global bounds differ (column 2 of four general integers in [0, 3]
// lowered to at most 1, as a reduction by a dual or symmetry argument may leave it) is not
// applied: the cut x0 + x1 <= 3 was derived over those bounds, and its image x0 + x2 <= 3,
// violated at the point, is not filed.
TEST_F(SymImages, PermutationThatMovesTheGlobalBoundsIsNotApplied) {
  for (const bool lowered : {false, true}) {
    SCOPED_TRACE(lowered);
    miptest::mipdef def = binaries(4);
    def.ub.assign(4, 3.0);
    def.vtype = "IIII";
    setup(def);
    std::vector<int32_t> swap = identity(4);
    std::swap(swap[1], swap[2]);
    generators({swap});
    lpcut({0, 1}, {1.0, 1.0}, 3.0);
    if (lowered) {
      ASSERT_EQ(mipchgbound(search_, 2, '<', &wc_, 1.0), 0);
    }
    EXPECT_EQ(images({2.5, 0.0, 0.9, 0.0}), lowered ? 0 : 1);
    mipfree(env, &search_);
  }
}

// A cycle over twelve columns maps x0 + x1 <= 1 onto eleven other pairs, all violated at 0.6
// each; ten of them are filed.
TEST_F(SymImages, ACutGivesAtMostTenImages) {
  setup(binaries(12));
  std::vector<int32_t> cycle(12);
  for (int j = 0; j < 12; ++j) cycle[j] = (j + 1) % 12;
  generators({cycle});
  lpcut({0, 1}, {1.0, 1.0}, 1.0);
  EXPECT_EQ(images(std::vector<double>(12, 0.6)), 10);
  int mapped = 0;
  for (int e = 1; e < 12; ++e) mapped += holds({e, (e + 1) % 12}, 1.0) ? 1 : 0;
  EXPECT_EQ(mapped, 10);
}

// The generator (0 1)(2 3 4) has order 6: its powers 1 to 5 map x0 + x2 <= 1 onto x1 + x3,
// x0 + x4, x1 + x2, x0 + x3 and x1 + x4, and power 6 would give the cut itself.
TEST_F(SymImages, CycleGeneratorIsAppliedWithEveryPowerBelowItsOrder) {
  setup(binaries(5));
  generators({{1, 0, 3, 4, 2}});
  ASSERT_EQ(search_->sym->ncyclegens, 1);
  lpcut({0, 2}, {1.0, 1.0}, 1.0);
  EXPECT_EQ(images(std::vector<double>(5, 0.6)), 5);
  for (const auto &pair :
       std::vector<std::vector<int32_t>>{{1, 3}, {0, 4}, {1, 2}, {0, 3}, {1, 4}}) {
    EXPECT_TRUE(holds(pair, 1.0)) << pair[0] << " " << pair[1];
  }
}

// Two symmetric switched flows: x1 + x2 = 1 over flows in [0, 1], x_i <= y_i, switches y_i of
// cost 1 (columns x1, x2, y1, y2); the swap (x1 x2)(y1 y2) maps the model onto itself and the
// optima are x1 = y1 = 1 and x2 = y2 = 1, of cost 1. The cut y2 <= y1, filed as a network cut
// that rests on a dual argument (some optimum meets it), and its image y1 <= y2 together leave
// only y1 = y2, where both switches are on: no optimum. The cut x2 + y1 >= 1, which every point
// meets (x2 = 1 - x1 >= 1 - y1), has the valid image x1 + y2 >= 1. At the point both images are
// violated; only the valid cut's image is filed, and an optimum keeps every cut of the pool.
TEST_F(SymImages, OnlyCutsValidForEveryPointAreMapped) {
  enum { X1, X2, Y1, Y2 };
  miptest::mipdef def;
  def.obj = {0, 0, 1, 1};
  def.lb = {0, 0, 0, 0};
  def.ub = {1, 1, 1, 1};
  def.vtype = "CCBB";
  def.rows = {miptest::row{{{X1, 1}, {X2, 1}}, '=', 1}, miptest::row{{{X1, 1}, {Y1, -1}}, '<', 0},
              miptest::row{{{X2, 1}, {Y2, -1}}, '<', 0}};
  setup(def);
  generators({{X2, X1, Y2, Y1}});
  lpcut({Y2, Y1}, {1.0, -1.0}, 0.0, 14, 0);
  lpcut({X2, Y1}, {-1.0, -1.0}, -1.0, CUT_USER, 1);
  const std::vector<double> x = {0.5, 0.5, 0.5, 0.1};
  EXPECT_EQ(images(x), 1);
  const cutpool *pool = search_->pool;
  // The optimum value over the enumerated points, then an optimal point that meets every cut.
  const auto points = miptest::feasiblepoints(def);
  double best = 1e100;
  for (const auto &pt : points) best = std::min(best, miptest::pointobjective(def, pt));
  ASSERT_EQ(best, 1.0);
  bool survives = false;
  for (const auto &pt : points) {
    if (miptest::pointobjective(def, pt) > best + 1e-9) continue;
    bool meets = true;
    for (int32_t k = 0; k < pool->stored.count && meets; ++k) {
      meets = cutviolation(pool->stored.cuts[k], pt.data()) <= 1e-9;
    }
    survives = survives || meets;
  }
  EXPECT_TRUE(survives) << "the cuts and their images cut off every optimum";
  // The valid cut's image is there.
  bool image = false;
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    const mipcut *c = pool->stored.cuts[k];
    image = image || (c->nnz == 2 && c->ind[0] == X1 && c->ind[1] == Y2 && c->primal == 1);
  }
  EXPECT_TRUE(image);
}

// Whole solves of symmetric models with symmetry handling and cuts at their aggressive level
// reach the enumerated optimum: three items of sizes 2, 2 and 3 in three bins of capacity 4
// (bins interchangeable, one per binary y_b of cost 1, x_ib for item i in bin b), and the two
// switched flows above with network cuts on.
TEST_F(SymImages, SymmetricModelsSolveToTheEnumeratedOptimum) {
  miptest::mipdef bins;
  const double size[3] = {2, 2, 3};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 3; ++b) bins.addcol(0, 0, 1, 'B');
  }
  for (int b = 0; b < 3; ++b) bins.addcol(1, 0, 1, 'B');
  for (int i = 0; i < 3; ++i) {
    bins.rows.push_back({{{3 * i, 1}, {3 * i + 1, 1}, {3 * i + 2, 1}}, '=', 1});
  }
  for (int b = 0; b < 3; ++b) {
    miptest::row r{{{9 + b, -4.0}}, '<', 0};
    for (int i = 0; i < 3; ++i) r.terms.push_back({3 * i + b, size[i]});
    bins.rows.push_back(r);
  }
  miptest::mipdef flows;
  flows.obj = {0, 0, 1, 1};
  flows.lb = {0, 0, 0, 0};
  flows.ub = {1, 1, 1, 1};
  flows.vtype = "CCBB";
  flows.rows = {miptest::row{{{0, 1}, {1, 1}}, '=', 1}, miptest::row{{{0, 1}, {2, -2}}, '<', 0},
                miptest::row{{{1, 1}, {3, -2}}, '<', 0}};
  for (const miptest::mipdef *def : {&bins, &flows}) {
    const auto points = miptest::feasiblepoints(*def);
    ZLVmodel *m = build(*def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Symmetry", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NetworkCuts", 2), 0);
    miptest::expectenumeratedanswer(m, *def, points);
  }
}

}  // namespace
