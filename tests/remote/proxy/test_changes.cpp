// The change records of bilinear rows, general constraints, nonlinear rows and constraints,
// multiple objectives and scenarios on the loopback server: a model with such parts built
// through a connected environment reads back and solves as the same model built locally; a
// malformed record fails its update and leaves the server's model as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "changes.h"
#include "model/store/mdladd.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "changes-pw";

// Loads n continuous variables in [0, ub[j]] with objective obj and no constraints.
int vars(ZLVenv *env, ZLVmodel **m, const char *name, const std::vector<double> &obj,
         const std::vector<double> &ub, const std::vector<char> &vtype) {
  const int n = static_cast<int>(obj.size());
  return ZLVnewmodel(env, m, name, n, const_cast<double *>(obj.data()), nullptr,
                     const_cast<double *>(ub.data()), const_cast<char *>(vtype.data()), nullptr);
}

// x, y in [0, 4], z = max(x, y) in [0, 10], b binary; maximize x + 2y - z + 3b with
// b = 1 -> x + y <= 3 and the bilinear row y + b*x <= 10. By hand: with b = 0 the best is
// x = y = z = 4 (8); with b = 1, x + 2y - max(x, y) <= x + y <= 3 gives at most 6.
int withgenconstrs(ZLVenv *env, ZLVmodel **mP) {
  int rc = vars(env, mP, "gc", {1, 2, -1, 3}, {4, 4, 10, 1}, {'C', 'C', 'C', 'B'});
  ZLVmodel *m = *mP;
  if (rc == 0) rc = ZLVsetintattr(m, "ModelSense", -1);
  if (rc == 0) rc = ZLVupdatemodel(m);
  const int xy[] = {0, 1};
  const double ones[] = {1, 1};
  if (rc == 0) rc = ZLVaddgenconstrMax(m, "mx", 2, 2, xy, -1e100);
  if (rc == 0) rc = ZLVaddgenconstrIndicator(m, "ind", 3, 1, 2, xy, ones, '<', 3);
  const int32_t yonly[] = {1};
  const double one[] = {1};
  if (rc == 0) rc = mdlpendaddbilin(ZLVgetenv(m), m, 1, yonly, one, 3, 1.0, 10, 0, '<', "bl", 1);
  return rc == 0 ? ZLVupdatemodel(m) : rc;
}

// x in [0, 2], y in [0, 4]; maximize 2x - y with the row y = x^2 and the constraint x^2 <= 4.
// By hand: 2x - x^2 is largest at x = 1 (value 1).
int withnonlinear(ZLVenv *env, ZLVmodel **mP) {
  int rc = vars(env, mP, "nl", {2, -1}, {2, 4}, {'C', 'C'});
  ZLVmodel *m = *mP;
  if (rc == 0) rc = ZLVsetintattr(m, "ModelSense", -1);
  if (rc == 0) rc = ZLVupdatemodel(m);
  if (rc == 0) rc = nlrowaddv(m, "sq", NLF_POW, '=', 1, 0, 2.0);
  const int op[] = {NLOP_SQUARE, NLOP_VARIABLE};
  const double data[] = {0, 0};
  const int parent[] = {-1, 0};
  if (rc == 0) rc = ZLVaddnlconstr(m, 2, op, data, parent, '<', 4, "cap");
  return rc == 0 ? ZLVupdatemodel(m) : rc;
}

// x, y in [0, 3] with x + y <= 4; first maximize x (priority 2), then y (priority 1). By hand:
// x = 3, then y = 1; the objective value is the first objective's, -3.
int withobjectives(ZLVenv *env, ZLVmodel **mP) {
  int rc = vars(env, mP, "mo", {0, 0}, {3, 3}, {'C', 'C'});
  ZLVmodel *m = *mP;
  const int xy[] = {0, 1};
  const double ones[] = {1, 1};
  if (rc == 0) rc = ZLVaddconstr(m, 2, xy, ones, '<', 4, "sum");
  if (rc == 0) rc = ZLVsetintattr(m, "NumObj", 2);
  for (int k = 0; rc == 0 && k < 2; ++k) {
    const double c[] = {-1};
    rc = ZLVsetintparam(ZLVgetenv(m), "ObjNumber", k);
    if (rc == 0) rc = ZLVsetdblattrlist(m, "ObjN", 1, &xy[k], c);
    if (rc == 0) rc = ZLVsetintattr(m, "ObjNPriority", 2 - k);
    if (rc == 0) rc = ZLVsetstrattr(m, "ObjNName", k == 0 ? "first" : "second");
  }
  if (rc == 0) rc = ZLVsetintparam(ZLVgetenv(m), "ObjNumber", 0);
  return rc == 0 ? ZLVupdatemodel(m) : rc;
}

// x in [0, 5], minimize -x; scenario 0 lowers the upper bound to 3, scenario 1 makes the
// objective +x. By hand: scenario 0's optimum is -3 (x = 3), scenario 1's is 0 (x = 0).
int withscenarios(ZLVenv *env, ZLVmodel **mP) {
  int rc = vars(env, mP, "sc", {-1}, {5}, {'C'});
  ZLVmodel *m = *mP;
  if (rc == 0) rc = ZLVsetintattr(m, "NumScenarios", 2);
  const int x[] = {0};
  const double ub[] = {3}, obj[] = {1};
  if (rc == 0) rc = ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 0);
  if (rc == 0) rc = ZLVsetdblattrlist(m, "ScenNUB", 1, x, ub);
  if (rc == 0) rc = ZLVsetstrattr(m, "ScenNName", "low");
  if (rc == 0) rc = ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 1);
  if (rc == 0) rc = ZLVsetdblattrlist(m, "ScenNObj", 1, x, obj);
  if (rc == 0) rc = ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 0);
  return rc == 0 ? ZLVupdatemodel(m) : rc;
}

struct outcome {
  int rc = -1;
  int status = -1;
  double objval = 0;
  std::vector<double> x;
};

outcome solve(ZLVmodel *m) {
  outcome o;
  int n = 0;
  EXPECT_EQ(ZLVgetintattr(m, "NumVars", &n), 0);
  o.rc = ZLVoptimize(m);
  EXPECT_EQ(ZLVgetintattr(m, "Status", &o.status), 0);
  if (o.status == ZLV_OPTIMAL) {
    EXPECT_EQ(ZLVgetdblattr(m, "ObjVal", &o.objval), 0);
    o.x.assign(static_cast<size_t>(n), -1);
    EXPECT_EQ(ZLVgetdblattrarray(m, "X", 0, n, o.x.data()), 0);
  }
  return o;
}

class RemoteChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.start({"--password", PASSWORD});
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_.log();
    ASSERT_EQ(ZLVemptyenv(&localenv_), 0);
    ASSERT_EQ(ZLVsetintparam(localenv_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(localenv_), 0);
  }
  void TearDown() override {
    ZLVfreemodel(remote_);
    ZLVfreemodel(local_);
    ZLVfreeenv(env_);
    ZLVfreeenv(localenv_);
    server_.stop();
  }

  loopserver server_;
  ZLVenv *env_ = nullptr;
  ZLVenv *localenv_ = nullptr;
  ZLVmodel *remote_ = nullptr;
  ZLVmodel *local_ = nullptr;
};

TEST_F(RemoteChanges, ModelsWithTheseKindsBuiltRemotelyMatchTheLocalBuildAndSolve) {
  struct count {
    const char *attr;
    int value;
  };
  struct kind {
    const char *name;
    int (*build)(ZLVenv *, ZLVmodel **);
    std::vector<count> counts;  // worked out by hand
    double objval;
    std::vector<double> x;          // empty: the answers are compared between the two sides only
    std::vector<double> scenobjval;  // per scenario
  };
  const kind kinds[] = {
      {"general constraints and a bilinear row", withgenconstrs,
       {{"NumVars", 4}, {"NumGenConstrs", 2}, {"NumConstrs", 0}},
       8,
       {4, 4, 4, 0},
       {}},
      {"nonlinear row and constraint", withnonlinear, {{"NumVars", 2}, {"NumNLConstrs", 1}}, 1,
       {1, 1}, {}},
      {"two objectives", withobjectives, {{"NumVars", 2}, {"NumObj", 2}, {"NumConstrs", 1}}, -3,
       {3, 1}, {}},
      {"two scenarios", withscenarios, {{"NumVars", 1}, {"NumScenarios", 2}}, 0, {}, {-3, 0}},
  };
  for (const kind &k : kinds) {
    SCOPED_TRACE(k.name);
    ZLVfreemodel(remote_);
    ZLVfreemodel(local_);
    remote_ = local_ = nullptr;
    ASSERT_EQ(k.build(env_, &remote_), 0) << ZLVgeterrormsg(env_) << "\n" << server_.log();
    ASSERT_EQ(k.build(localenv_, &local_), 0) << ZLVgeterrormsg(localenv_);
    for (const count &c : k.counts) {
      int there = -7, here = -7;
      EXPECT_EQ(ZLVgetintattr(remote_, c.attr, &there), 0) << c.attr << ": " << ZLVgeterrormsg(env_);
      EXPECT_EQ(ZLVgetintattr(local_, c.attr, &here), 0) << c.attr;
      EXPECT_EQ(there, c.value) << c.attr;
      EXPECT_EQ(here, c.value) << c.attr;
    }
    EXPECT_EQ(remote_->data->numbilinear, local_->data->numbilinear);
    const outcome there = solve(remote_);
    const outcome here = solve(local_);
    EXPECT_EQ(there.rc, 0) << ZLVgeterrormsg(env_);
    EXPECT_EQ(here.rc, 0) << ZLVgeterrormsg(localenv_);
    EXPECT_EQ(there.status, ZLV_OPTIMAL);
    EXPECT_EQ(here.status, ZLV_OPTIMAL);
    ASSERT_EQ(there.x.size(), here.x.size());
    EXPECT_NEAR(there.objval, here.objval, 1e-9);
    for (size_t j = 0; j < here.x.size(); ++j) EXPECT_NEAR(there.x[j], here.x[j], 1e-9) << j;
    if (!k.x.empty()) {
      EXPECT_NEAR(here.objval, k.objval, 1e-5);
      ASSERT_EQ(here.x.size(), k.x.size());
      for (size_t j = 0; j < k.x.size(); ++j) EXPECT_NEAR(here.x[j], k.x[j], 1e-4) << j;
    }
    for (size_t s = 0; s < k.scenobjval.size(); ++s) {
      for (ZLVmodel *m : {remote_, local_}) {
        double v = 0;
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", static_cast<int>(s)), 0);
        EXPECT_EQ(ZLVgetdblattr(m, "ScenNObjVal", &v), 0) << ZLVgeterrormsg(ZLVgetenv(m));
        EXPECT_NEAR(v, k.scenobjval[s], 1e-6) << "scenario " << s << (m == remote_ ? " remote" : "");
      }
    }
  }
}

// ---- the records on the server's side ----

using zelvonserver::workerarg;

workerarg intarg(int32_t v) { return {1, 1, std::string(reinterpret_cast<const char *>(&v), 4)}; }
template <typename T>
workerarg array(int32_t type, const std::vector<T> &v) {
  return {type, static_cast<int64_t>(v.size()),
          std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T))};
}
workerarg bytes(const std::string &s) { return {6, static_cast<int64_t>(s.size()), s}; }

// A well-formed bilinear record for one row 1*x0 + 2*x0*x1 <= 5 named "b".
std::vector<workerarg> bilinrecord() {
  return {intarg(1),
          intarg(1),
          array<int32_t>(7, {0, 1}),
          array<int32_t>(7, {0}),
          array<double>(8, {1}),
          array<int32_t>(7, {0}),
          array<int32_t>(7, {1}),
          array<double>(8, {2}),
          bytes("<"),
          array<double>(8, {5}),
          bytes(std::string("b\0", 2))};
}

class ServerChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVnewmodel(env_, &m, "srv", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    id_ = zelvonserver::workermodeladd(env_, m);
    model_ = m;
  }
  void TearDown() override {
    zelvonserver::workermodelsfree(env_);
    ZLVfreeenv(env_);
  }

  // One update of the given records; the result code of its routine 8.
  int update(const std::vector<std::pair<int32_t, std::vector<workerarg>>> &records) {
    bool hasreply = false;
    std::vector<workerarg> reply;
    zelvonserver::workermodelcommand(env_, 1, 7, {intarg(id_)}, &hasreply, &reply);
    for (const auto &r : records) {
      zelvonserver::workermodelcommand(env_, 1, r.first, r.second, &hasreply, &reply);
    }
    zelvonserver::workermodelcommand(env_, 1, 8, {intarg(id_)}, &hasreply, &reply);
    int32_t rc = -1;
    if (!reply.empty() && reply[0].data.size() == 4) std::memcpy(&rc, reply[0].data.data(), 4);
    return rc;
  }
  int count(const char *attr) {
    int v = -1;
    EXPECT_EQ(ZLVgetintattr(model_, attr, &v), 0) << attr;
    return v;
  }

  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  int32_t id_ = 0;
};

TEST_F(ServerChanges, WellFormedBilinearRecordAddsTheRow) {
  ASSERT_EQ(update({{138, bilinrecord()}}), 0);
  EXPECT_EQ(model_->data->numbilinear, 1);
}

TEST_F(ServerChanges, MalformedRecordFailsTheUpdateAndChangesNothing) {
  // Each record is broken in one way; a variable added in the same update must not survive.
  struct broken {
    const char *what;
    int32_t routine;
    std::vector<workerarg> args;
  };
  std::vector<workerarg> shortstarts = bilinrecord();
  shortstarts[2] = array<int32_t>(7, {0});
  std::vector<workerarg> badcolumn = bilinrecord();
  badcolumn[6] = array<int32_t>(7, {9});
  std::vector<workerarg> badsense = bilinrecord();
  badsense[8] = bytes("?");
  const broken cases[] = {
      {"bilinear starts of the wrong length", 138, shortstarts},
      {"bilinear column the model lacks", 138, badcolumn},
      {"bilinear sense", 138, badsense},
      {"objective count without its arrays", 131, {intarg(2), intarg(2)}},
      {"scenario table counts that do not add up", 109,
       {intarg(1), intarg(2), intarg(0), array<int32_t>(7, {1}), array<int32_t>(7, {2}),
        array<int32_t>(7, {0}), array<double>(8, {1}), array<int32_t>(7, {0}),
        array<int32_t>(7, {}), array<double>(8, {}), array<int32_t>(7, {0}),
        array<int32_t>(7, {}), array<double>(8, {}), array<int32_t>(7, {0}),
        array<int32_t>(7, {}), array<double>(8, {}), bytes("")}},
      {"general constraint without its fields", 132, {bytes(std::string("g\0", 2)), intarg(0)}},
      {"nonlinear objective of the wrong shape", 153, {intarg(0)}},
      {"general-constraint deletion of an absent one", 133, {intarg(1), array<int32_t>(7, {0})}},
  };
  const std::vector<workerarg> addvar = {
      intarg(1),  {4, 1, std::string(8, '\0')}, array<int64_t>(10, {0, 0}), array<int32_t>(7, {}),
      array<double>(8, {}), bytes(""), array<double>(8, {}), array<double>(8, {}),
      array<double>(8, {}), bytes("")};
  for (const broken &b : cases) {
    SCOPED_TRACE(b.what);
    EXPECT_NE(update({{101, addvar}, {b.routine, b.args}}), 0);
    EXPECT_EQ(count("NumVars"), 2);
    EXPECT_EQ(count("NumGenConstrs"), 0);
    EXPECT_EQ(count("NumObj"), 1);
    EXPECT_EQ(count("NumScenarios"), 0);
    EXPECT_EQ(model_->data->numbilinear, 0);
    // The next update applies nothing the failed one queued.
    ASSERT_EQ(update({}), 0);
    EXPECT_EQ(count("NumVars"), 2);
  }
  // The same variable record alone is applied.
  ASSERT_EQ(update({{101, addvar}}), 0);
  EXPECT_EQ(count("NumVars"), 3);
}

}  // namespace
}  // namespace zelvon::test
