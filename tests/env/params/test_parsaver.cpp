// The scoped parameter saver: values written back on every exit, the first save of a parameter
// wins, other environments and out-of-range internal values, growth beyond the inline room.
#include <gtest/gtest.h>

#include <vector>

#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class ParSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ASSERT_EQ(ZLVemptyenv(&other), 0);
    ASSERT_EQ(ZLVsetintparam(other, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(other), 0);
  }
  void TearDown() override {
    ZLVfreeenv(env);
    ZLVfreeenv(other);
  }
  ZLVenv *env = nullptr;
  ZLVenv *other = nullptr;
};

// Leaves through an early return after changing parameters of two environments.
int changeandfail(ZLVenv *env, ZLVenv *other) {
  parsaver saver(env);
  saver.setint(P_NonConvex, -2);  // an internal value outside the public range
  saver.setdbl(P_Cutoff, -5.0);
  saver.setdbl(other, P_BestBdStop, 3.0);
  if (env->par[P_NonConvex].i == -2) return ZLV_ERROR_NOT_SUPPORTED;
  return 0;
}

TEST_F(ParSaverTest, RestoresOnEveryExit) {
  EXPECT_EQ(changeandfail(env, other), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(env->par[P_NonConvex].i, -1);
  EXPECT_EQ(env->par[P_Cutoff].d, 1e100);
  EXPECT_EQ(other->par[P_BestBdStop].d, 1e100);
}

TEST_F(ParSaverTest, FirstSaveWinsAndRestoreKeepsEntries) {
  parsaver outer(env);
  outer.setint(P_Method, 2);
  outer.setint(P_Method, 3);
  EXPECT_EQ(outer.entryint(P_Method), -1);
  EXPECT_EQ(outer.entryint(P_Presolve), -1);  // never saved: the current value
  {
    parsaver inner(env);
    inner.setint(P_Method, 7);
    EXPECT_EQ(inner.entryint(P_Method), 3);
  }
  EXPECT_EQ(env->par[P_Method].i, 3);
  outer.restore(P_Method);
  EXPECT_EQ(env->par[P_Method].i, -1);
  env->par[P_Method].i = 6;
  outer.restore();
  EXPECT_EQ(env->par[P_Method].i, -1);
  EXPECT_TRUE(outer.saved(P_Method));
  EXPECT_FALSE(outer.saved(P_Presolve));
}

TEST_F(ParSaverTest, GrowsBeyondTheInlineRoom) {
  std::vector<int32_t> entry;
  {
    parsaver saver(env);
    ASSERT_EQ(saver.reserve(200), 0);
    int changed = 0;
    for (int id = 0; id < P_NUMROWS && changed < 150; ++id) {
      if (parinit[id].type != PT_INT) continue;
      entry.push_back(env->par[id].i);
      ASSERT_EQ(saver.setint(static_cast<parid>(id), 12345), 0);
      ++changed;
    }
  }
  size_t k = 0;
  for (int id = 0; id < P_NUMROWS && k < entry.size(); ++id) {
    if (parinit[id].type != PT_INT) continue;
    EXPECT_EQ(env->par[id].i, entry[k]) << parinit[id].name;
    ++k;
  }
}

}  // namespace
}  // namespace zelvon::test
