#include <gtest/gtest.h>

#include "testenv.h"

TEST(Skeleton, TestEnvironmentIsStartedMaster) {
  ZLVenv *env = zelvon::test::maketestenv();
  EXPECT_EQ(env->state, 2);
  EXPECT_EQ(env->master, env);
  zelvon::test::freetestenv(env);
}
