// The product-column table: capacities, reuse of entries across senses and orders, definitions
// taken from existing constraints, column types and bounds, the big-M limit, and the rescaling
// of continuous product columns.
#include <gtest/gtest.h>

#include <vector>

#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "presolve/mipred/preprodtab.h"
#include "zelvon_c.h"

namespace {

using zelvon::preprodtab;

class prodtable : public ::testing::Test {
 protected:
  // Columns: 0 binary, 1 integer [0, 1], 2 continuous [-1, 3], 3 continuous [0, 1001],
  // 4 continuous [0, 10] (the defined product column).
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    double lb[5] = {0, 0, -1, 0, 0};
    double ub[5] = {1, 1, 3, 1001, 10};
    char types[5] = {'B', 'I', 'C', 'C', 'C'};
    ASSERT_EQ(ZLVnewmodel(env, &model, "prod", 5, nullptr, lb, ub, types, nullptr), 0);
  }
  void TearDown() override {
    zelvon::preqprodtabfree(env, &tab);
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  preprodtab *tab = nullptr;
};

TEST_F(prodtable, CapacityFollowsTheHint) {
  const int hints[3][2] = {{0, 100}, {100, 100}, {101, 101}};
  for (const auto &h : hints) {
    ASSERT_EQ(zelvon::preqprodtab(env, model, &tab, h[0]), 0);
    EXPECT_EQ(tab->capacity, h[1]);
    EXPECT_EQ(tab->base, 5);
    zelvon::preqprodtabfree(env, &tab);
    EXPECT_EQ(tab, nullptr);
  }
  zelvon::preqprodtabfree(env, &tab);  // an empty slot is accepted
}

TEST_F(prodtable, EntriesAreSharedAcrossOrderAndSense) {
  ASSERT_EQ(zelvon::preqprodtab(env, model, &tab, 0), 0);
  int32_t a = -1, b = -1, c = -1;
  // A square bounded from below leaves the non-convex flag clear.
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 2, 2, '>', 0, 2, &c), 0);
  EXPECT_EQ(zelvon::preqprodflag(tab), 0);
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 0, 2, '<', 0, 0, &a), 0);
  EXPECT_EQ(zelvon::preqprodflag(tab), 1);
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 2, 0, '>', 0, 0, &b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, 5);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(tab->count, 2);
  EXPECT_EQ(tab->sense[1], '=');
  EXPECT_EQ(tab->naux, 2);
}

TEST_F(prodtable, ColumnsGetTheProductsBoundsAndTypes) {
  ASSERT_EQ(zelvon::preqprodtab(env, model, &tab, 0), 0);
  int32_t w[3];
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 0, 1, '<', 0, 0, &w[0]), 0);  // two binaries
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 0, 2, '<', 0, 0, &w[1]), 0);  // shifted product
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 2, 3, '<', 0, 2, &w[2]), 0);  // exact product
  ASSERT_EQ(zelvon::mdlupdate(model), 0);
  const zelvon::mdldata *d = model->data;
  const double lo[3] = {0, 0, -1001}, hi[3] = {1, 4, 3003};
  const char ty[3] = {'B', 'C', 'C'};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(d->lb[w[k]], lo[k]) << k;
    EXPECT_EQ(d->ub[w[k]], hi[k]) << k;
    EXPECT_EQ(d->vtype[w[k]], ty[k]) << k;
  }
}

TEST_F(prodtable, DefinitionsComeFromConstraintsOfTheExactForm) {
  ASSERT_EQ(zelvon::preqprodtab(env, model, &tab, 0), 0);
  const int32_t w = 4;
  struct defcase {
    double lval, q, rhs;
    bool registered;
  };
  // 2 w - 2 x y = 0 reads w = x y; q = 0.0005 is too small, a right-hand side of 1e-9 too
  // large, one of 1e-11 still counts.
  const defcase cases[] = {
      {0.0005, -0.0005, 0, false}, {2, -2, 1e-9, false}, {2, -1.9, 0, false}, {2, -2, 1e-11, true}};
  for (const defcase &c : cases) {
    const int32_t before = tab->count;
    ASSERT_EQ(zelvon::preqprodreg(env, tab, 1, &w, &c.lval, 0, c.q, c.rhs, 2, '='), 0);
    EXPECT_EQ(tab->count - before, c.registered ? 1 : 0);
  }
  int32_t out = -1;
  // '=' returns the defining column and creates nothing; '<' creates a new column.
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 2, 0, '=', 0, 0, &out), 0);
  EXPECT_EQ(out, w);
  EXPECT_EQ(tab->naux, 0);
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 2, 0, '<', 0, 0, &out), 0);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(tab->naux, 1);
}

TEST_F(prodtable, WideRangesExceedTheBigMLimit) {
  ASSERT_EQ(zelvon::preqprodtab(env, model, &tab, 0), 0);
  int32_t out = -1;
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 0, 3, '<', 0, 0, &out), 0);
  ASSERT_EQ(zelvon::mdlupdate(model), 0);
  EXPECT_EQ(zelvon::preqprodrows(model, tab, 1000), ZLV_ERROR_Q_NOT_PSD);
}

TEST_F(prodtable, ContinuousColumnsAreScaledByTheirLargestCoefficient) {
  ASSERT_EQ(zelvon::preqprodtab(env, model, &tab, 0), 0);
  int32_t a = -1, b = -1;
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 2, 2, '>', 0, 2, &a), 0);
  ASSERT_EQ(zelvon::preqprodvar(env, model, tab, 2, 4, '>', 0, 2, &b), 0);
  ASSERT_EQ(zelvon::mdlupdate(model), 0);
  const int ia[2] = {a, b};
  const double va[2] = {1.0000005, 4};
  ASSERT_EQ(ZLVaddconstr(model, 2, ia, va, '<', 100, nullptr), 0);
  ASSERT_EQ(zelvon::mdlupdate(model), 0);
  const double ub0 = model->data->ub[b];
  ASSERT_EQ(zelvon::preqprodscale(model, tab), 0);
  ASSERT_EQ(tab->scale.size(), 2u);
  EXPECT_EQ(tab->scale[0], 1.0);
  EXPECT_EQ(tab->scale[1], 4.0);
  EXPECT_EQ(model->data->ub[b], 4 * ub0);
}

}  // namespace
