/*
 * Checks the environments derived from a master: concurrent and multi-objective ones kept on a
 * model, tuning ones kept on an environment, and those built to solve a sub-model. It also covers
 * callback relaying, connection statistics and cluster workers. SetUp starts env_ with counted
 * memory and gives model_ a copy of it, and sub-environments then count as further references on
 * env_. A test has to release what it creates outside model_ and env_, because TearDown frees
 * those two and then expects no live block.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "env/envlife/envlife.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "envtestutil.h"
#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

using test::allocstats;
using test::scopedenvvar;
using test::scratchdir;

// A started, silent master environment with counted memory, and a model handle holding a copy
// of it, the way loaded models do. Everything must be released by the end of each test.
class SubEnvTest : public ::testing::Test {
 protected:
  // The order matters: OutputFlag has to be set before the start to keep it silent, and newmodel
  // copies the environment once it is started.
  void SetUp() override {
    ASSERT_EQ(test::countedenv(&env_, &stats_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
    model_ = newmodel();
  }

  void TearDown() override {
    freemodel(model_);
    ZLVfreeenv(env_);
    // This can hold only after both are gone, since the model's copy keeps env_ in memory.
    EXPECT_EQ(stats_.live, 0);
  }

  ZLVmodel *newmodel() {
    // Zeroed memory gives a model that is not busy and has no sub-environments. It comes from
    // std::calloc, not the environment's allocator, so the handle itself does not show in
    // stats_.live.
    auto *model = static_cast<ZLVmodel *>(std::calloc(1, sizeof(ZLVmodel)));
    model->magic = MODEL_MAGIC;
    EXPECT_EQ(envcopy(env_, &model->env, 0), 0);
    return model;
  }

  static void freemodel(ZLVmodel *model) {
    // Sub-environments go first, then the model's own copy, and last the handle, with std::free to
    // match std::calloc in newmodel.
    envdropconcurrent(model);
    envdropmultiobj(model);
    envrelease(&model->env);
    std::free(model);
  }

  scratchdir dir_;
  allocstats stats_;
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

TEST_F(SubEnvTest, ConcurrentEnvironmentIndexes) {
  // Valid indexes run from 0 to 63. Index 5 makes the array six long but creates one environment,
  // leaving 0 to 4 null; asking again returns the same handle. Growing to 64 must keep entry 5.
  EXPECT_EQ(ZLVgetconcurrentenv(model_, 64), nullptr);
  EXPECT_EQ(ZLVgetconcurrentenv(model_, -1), nullptr);
  EXPECT_EQ(ZLVgetconcurrentenv(nullptr, 0), nullptr);
  ZLVenv *fifth = ZLVgetconcurrentenv(model_, 5);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(model_->numconcurrentenvs, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(model_->concurrentenvs[i], nullptr) << i;
  EXPECT_EQ(ZLVgetconcurrentenv(model_, 5), fifth);
  EXPECT_EQ(fifth->master, env_);
  ZLVenv *last = ZLVgetconcurrentenv(model_, 63);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(model_->numconcurrentenvs, 64);
  EXPECT_EQ(model_->concurrentenvs[5], fifth);
}

TEST_F(SubEnvTest, GettersRefuseABusyModel) {
  // A busy model gets null from both getters, and the same request works once the flag is cleared.
  model_->busy = 1;
  EXPECT_EQ(ZLVgetconcurrentenv(model_, 0), nullptr);
  EXPECT_EQ(ZLVgetmultiobjenv(model_, 0), nullptr);
  model_->busy = 0;
  EXPECT_NE(ZLVgetmultiobjenv(model_, 0), nullptr);
}

TEST_F(SubEnvTest, MultiObjectiveEnvironmentsTakeAnyIndexFromZero) {
  EXPECT_EQ(ZLVgetmultiobjenv(model_, -1), nullptr);
  // There is no limit of 64 here: index 100 gives 101 slots, with the unused ones null.
  ZLVenv *far = ZLVgetmultiobjenv(model_, 100);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(model_->nummultiobjenvs, 101);
  EXPECT_EQ(model_->multiobjenvs[0], nullptr);
}

TEST_F(SubEnvTest, SubEnvironmentStartsAtDefaultsAndKeepsItsFileNames) {
  ASSERT_EQ(ZLVsetdblparam(model_->env, "TimeLimit", 10.0), 0);
  ASSERT_EQ(ZLVsetstrparam(model_->env, "ResultFile", "model.sol"), 0);
  ZLVenv *sub = ZLVgetconcurrentenv(model_, 0);
  ASSERT_NE(sub, nullptr);
  // The model's 10 is not passed on; the new environment has the default and no mark of a change.
  EXPECT_EQ(sub->par[P_TimeLimit].d, 1e100);
  EXPECT_EQ(sub->parflags[P_TimeLimit] & PF_CHANGED, 0);
  // String parameters are fixed on it: their values cannot be changed.
  EXPECT_NE(sub->parflags[P_LogFile] & PF_FIXED, 0);
  // The return codes are not looked at. What matters is that both texts stay null and no log file
  // is opened.
  ZLVsetstrparam(sub, "LogFile", "sub.log");
  ZLVsetstrparam(sub, "ResultFile", "sub.sol");
  EXPECT_EQ(sub->par[P_LogFile].s, nullptr);
  EXPECT_EQ(sub->par[P_ResultFile].s, nullptr);
  EXPECT_EQ(sub->log.file, nullptr);
  // Numeric settings made on it are its own.
  ASSERT_EQ(ZLVsetdblparam(sub, "TimeLimit", 3.0), 0);
  EXPECT_EQ(model_->env->par[P_TimeLimit].d, 10.0);
}

TEST_F(SubEnvTest, DiscardingTwiceIsHarmless) {
  ASSERT_NE(ZLVgetconcurrentenv(model_, 2), nullptr);
  ASSERT_NE(ZLVgetmultiobjenv(model_, 1), nullptr);
  // The second round runs on null arrays and zero counts and must return 0 again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ZLVdiscardconcurrentenvs(model_), 0);
    EXPECT_EQ(ZLVdiscardmultiobjenvs(model_), 0);
    EXPECT_EQ(model_->concurrentenvs, nullptr);
    EXPECT_EQ(model_->numconcurrentenvs, 0);
    EXPECT_EQ(model_->multiobjenvs, nullptr);
    EXPECT_EQ(model_->nummultiobjenvs, 0);
  }
  EXPECT_EQ(env_->refcount, 2);  // the master and the model's copy
  EXPECT_EQ(ZLVdiscardconcurrentenvs(nullptr), ZLV_ERROR_NULL_ARGUMENT);
}

TEST_F(SubEnvTest, TuningEnvironmentsLiveWithTheirEnvironment) {
  EXPECT_EQ(ZLVgettuneenv(env_, -1), nullptr);
  ZLVenv *base = ZLVgettuneenv(env_, 2);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(env_->numtuneenvs, 3);
  ASSERT_NE(envtuneignoreenv(env_, 0), nullptr);
  EXPECT_EQ(env_->numtuneignoreenvs, 1);
  // The master, the model's copy, the tuning environment at index 2 and the ignore environment at
  // 0. Empty slots 0 and 1 hold no reference.
  EXPECT_EQ(env_->refcount, 4);
  EXPECT_EQ(ZLVdiscardtuneenvs(env_), 0);
  EXPECT_EQ(env_->numtuneenvs, 0);
  EXPECT_EQ(env_->numtuneignoreenvs, 0);
  EXPECT_EQ(env_->refcount, 2);
  // Tuning environments left on an environment go when it is freed (TearDown checks memory).
  ASSERT_NE(ZLVgettuneenv(env_, 0), nullptr);
  ASSERT_NE(envtuneignoreenv(env_, 1), nullptr);
}

TEST_F(SubEnvTest, InheritCheck) {
  ZLVenv *child = nullptr;
  ASSERT_EQ(envnewsubenv(env_, &child), 0);
  // The child's own 0 or 1 decides. At -1 it takes the parent's value, and a parent at -1 counts
  // as 1.
  const struct {
    int parent, child, expected;
  } cases[] = {{0, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {0, -1, 0}, {1, 0, 0}, {0, 0, 0}};
  for (const auto &c : cases) {
    model_->env->par[P_InheritParams].i = c.parent;
    child->par[P_InheritParams].i = c.child;
    EXPECT_EQ(envinheritcheck(model_->env, child), c.expected) << c.parent << " " << c.child;
  }
  envrelease(&child);
}

TEST_F(SubEnvTest, SubModelEnvironmentInheritsByDefault) {
  ASSERT_EQ(ZLVsetdblparam(model_->env, "TimeLimit", 100.0), 0);
  ASSERT_EQ(ZLVsetintparam(model_->env, "Threads", 2), 0);
  ZLVenv *pass = ZLVgetmultiobjenv(model_, 0);
  ASSERT_NE(pass, nullptr);
  ASSERT_EQ(ZLVsetdblparam(pass, "MIPGap", 0.25), 0);
  ZLVenv *solve = nullptr;
  // InheritParams is untouched, so the solve takes TimeLimit 100 and Threads 2 from the model and
  // adds the pass's own MIPGap of 0.25.
  ASSERT_EQ(envforsubmodel(model_->env, pass, &solve), 0);
  EXPECT_EQ(solve->par[P_TimeLimit].d, 100.0);
  EXPECT_EQ(solve->par[P_Threads].i, 2);
  EXPECT_EQ(solve->par[P_MIPGap].d, 0.25);
  EXPECT_NE(solve->terminatep, model_->env->terminatep);
  envrelease(&solve);
}

TEST_F(SubEnvTest, SubModelEnvironmentWithoutInheritanceKeepsTheModelsLimits) {
  ASSERT_EQ(ZLVsetdblparam(model_->env, "TimeLimit", 100.0), 0);
  ASSERT_EQ(ZLVsetdblparam(model_->env, "MIPGap", 0.5), 0);
  // The smaller time limit wins: 500 against the model's 100 gives 100, and 50 gives 50. For
  // threads 0 means unset, so 2 with 0 gives 2 and 0 with 4 gives 4; when both are set the smaller
  // one counts, so 4 with 1 gives 1.
  const struct {
    double passtime, expectedtime;
    int modelthreads, passthreads, expectedthreads;
  } cases[] = {
      {500.0, 100.0, 2, 0, 2}, {50.0, 50.0, 2, 4, 2}, {50.0, 50.0, 0, 4, 4}, {50.0, 50.0, 4, 1, 1}};
  for (const auto &c : cases) {
    ZLVenv *pass = nullptr;
    ASSERT_EQ(envnewsubenv(model_->env, &pass), 0);
    ASSERT_EQ(ZLVsetintparam(pass, "InheritParams", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(pass, "TimeLimit", c.passtime), 0);
    ASSERT_EQ(ZLVsetintparam(pass, "Threads", c.passthreads), 0);
    ASSERT_EQ(ZLVsetintparam(model_->env, "Threads", c.modelthreads), 0);
    ZLVenv *solve = nullptr;
    ASSERT_EQ(envforsubmodel(model_->env, pass, &solve), 0);
    EXPECT_EQ(solve->par[P_TimeLimit].d, c.expectedtime);
    EXPECT_EQ(solve->par[P_Threads].i, c.expectedthreads);
    EXPECT_EQ(solve->par[P_MIPGap].d, 1e-4);  // the pass's own value, not the model's
    // Without inheritance the solve watches the model's own terminate flag; with it, the pointer
    // differs.
    EXPECT_EQ(solve->terminatep, model_->env->terminatep);
    envrelease(&solve);
    envrelease(&pass);
  }
}

TEST_F(SubEnvTest, CopyLimitsTakesOnlyTheSubModelLimits) {
  ZLVenv *dst = nullptr;
  ASSERT_EQ(envnewsubenv(env_, &dst), 0);
  ASSERT_EQ(ZLVsetdblparam(model_->env, "TimeLimit", 7.0), 0);
  ASSERT_EQ(ZLVsetdblparam(model_->env, "NodeLimit", 9.0), 0);
  ASSERT_EQ(ZLVsetintparam(model_->env, "Threads", 3), 0);
  parcopylimits(model_->env, dst);
  EXPECT_EQ(dst->par[P_TimeLimit].d, 7.0);
  EXPECT_EQ(dst->par[P_NodeLimit].d, 9.0);
  // The flags travel with the value, so a limit marked as changed on the model is marked on dst
  // too. Threads is not among the copied limits and stays 0.
  EXPECT_EQ(dst->parflags[P_TimeLimit], model_->env->parflags[P_TimeLimit]);
  EXPECT_EQ(dst->par[P_Threads].i, 0);
  envrelease(&dst);
}

TEST_F(SubEnvTest, CommunicationStatistics) {
  // Filled with 5 so that a zero afterwards proves the call wrote it.
  double stats[6] = {5, 5, 5, 5, 5, 5};
  ZLVgetcommstats(model_->env, &stats[0], &stats[1], &stats[2], &stats[3], &stats[4], &stats[5]);
  for (double s : stats) EXPECT_EQ(s, 0.0);
  ZLVgetcommstats(nullptr, &stats[0], nullptr, nullptr, nullptr, nullptr, nullptr);
  // The counters come from the master's connection record, also through a copy.
  auto *conn = static_cast<rmtconn *>(envcalloc(env_, 1, sizeof(rmtconn)));
  for (int i = 0; i < 6; ++i) conn->commstats[i] = i + 1.0;
  env_->rmt = conn;
  ZLVgetcommstats(model_->env, &stats[0], &stats[1], &stats[2], &stats[3], &stats[4], &stats[5]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stats[i], i + 1.0);
}

TEST_F(SubEnvTest, RemoteKindFollowsTheMastersRole) {
  // A role above zero gives 1, a negative one -1, and 0 gives 0. The model's copy has to answer
  // from its master's role, which is the only one changed here.
  const struct { int role, expected; } cases[] = {{0, 0}, {3, 1}, {1, 1}, {-2, -1}};
  for (const auto &c : cases) {
    env_->remoterole = c.role;
    EXPECT_EQ(envremotekind(env_), c.expected);
    EXPECT_EQ(envremotekind(model_->env), c.expected);
  }
  env_->remoterole = 0;
}

int usercallback(ZLVmodel *, void *, int, void *) { return 0; }

TEST_F(SubEnvTest, CallbackSnapshotAndRelay) {
  ZLVmodel *sub = newmodel();
  // Without a callback anywhere, nothing is relayed and polling does nothing.
  EXPECT_EQ(envrelaycallback(model_, sub), 0);
  EXPECT_EQ(sub->env->internalcb.fn, nullptr);
  EXPECT_EQ(envpollcallback(sub->env, nullptr), 0);

  int data = 0;
  ASSERT_EQ(cbinstall(model_->env, model_, usercallback, nullptr, &data, 0, CB_WHEREALL), 0);
  // The snapshot is taken after the callback is installed, so cbsnap holds the current function.
  envcbsnapshot(model_);
  EXPECT_EQ(model_->env->cbsnap.callback, usercallback);

  ASSERT_EQ(envrelaycallback(model_, sub), 0);
  // The sub-model gets envrelayinvoke as its internal callback, with the parent's environment as
  // data. That pointer is how the relay reaches the parent's callback, so the parent's environment
  // has to outlive sub.
  EXPECT_EQ(sub->env->internalcb.fn, envrelayinvoke);
  EXPECT_EQ(sub->env->internalcb.model, sub);
  EXPECT_EQ(sub->env->internalcb.data, model_->env);
  EXPECT_EQ(envpollcallback(sub->env, nullptr), 0);
  EXPECT_EQ(envrelayinvoke(sub, nullptr, 0, model_->env), 0);

  // A sub-model that has its own user callback keeps it.
  ZLVmodel *own = newmodel();
  ASSERT_EQ(cbinstall(own->env, own, usercallback, nullptr, nullptr, 0, CB_WHEREALL), 0);
  ASSERT_EQ(envrelaycallback(model_, own), 0);
  EXPECT_EQ(own->env->log.usercb, usercallback);

  // Without a callback the snapshot is cleared.
  ASSERT_EQ(cbinstall(model_->env, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  // Taken again after the callback is removed, and only then is cbsnap checked.
  envcbsnapshot(model_);
  EXPECT_EQ(model_->env->cbsnap.callback, nullptr);

  // Both handles hold copies of env_, so they have to go before TearDown counts live blocks.
  freemodel(own);
  freemodel(sub);
}

TEST_F(SubEnvTest, ClusterEnvironmentWithoutAServerFailsOnTheNetwork) {
  scopedenvvar server("ZLV_LOCAL_SERVER", "127.0.0.1:1");
  scopedenvvar password("ZLV_CLUSTER_PASSWORD", "clusterpw");
  ZLVenv *worker = nullptr;
  // Server address and password come from the two variables, while the priority 10 and "group-a"
  // come from the arguments. The failed connection still hands back worker, in state 0, so that
  // its settings and message can be read and the caller can free it.
  EXPECT_EQ(envnewclusterenv(env_, &worker, 1, 10, "group-a", nullptr, 1), ZLV_ERROR_NETWORK);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->remotekind, 12);
  EXPECT_EQ(worker->state, 0);
  EXPECT_NE(std::string(ZLVgeterrormsg(worker)).find("127.0.0.1:1"), std::string::npos);
  EXPECT_EQ(worker->rmt, nullptr);
  EXPECT_STREQ(worker->par[P_ComputeServer].s, "127.0.0.1:1");
  EXPECT_STREQ(worker->par[P_ServerPassword].s, "clusterpw");
  EXPECT_STREQ(worker->par[P_ZELV_PAR_CSSUBGROUP].s, "group-a");
  EXPECT_EQ(worker->par[P_CSPriority].i, 10);
  EXPECT_EQ(worker->par[P_OutputFlag].i, 0);
  ZLVfreeenv(worker);
}

}  // namespace
}  // namespace zelvon
