// Models of a connected environment against the loopback server: a model built through the
// ordinary interface (load, add, change, delete, attribute setters) and updated lives on the
// server and reads back, through the proxies, exactly as the same model built locally; the
// update travels as one batch of change records; the counts the stub keeps are answered
// without a message; malformed or short replies fail with 10022 and leave the caller's
// outputs untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "remote/client/client.h"
#include "remote/proxy/proxy.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "proxy-pw";

int countof(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The model "ex" (max x + 2y - z, c0: x + y + z <= 4) grown in three update cycles: additions,
// then changes of data and attributes with quadratic, SOS and quadratic-constraint parts, then
// deletions and a MIP start.
int buildmodel(ZLVenv *env, ZLVmodel **mP) {
  double obj[] = {1, 2, -1};
  double lb[] = {0, 0, 0};
  double ub[] = {10, 3, 5};
  char vtype[] = {'C', 'C', 'C'};
  int vbeg[] = {0, 1, 2};
  int vlen[] = {1, 1, 1};
  int vind[] = {0, 0, 0};
  double vval[] = {1, 1, 1};
  char sense[] = {'<'};
  double rhs[] = {4};
  char vx[] = "x", vy[] = "y", vz[] = "z", c0[] = "c0";
  char *vn[] = {vx, vy, vz};
  char *cn[] = {c0};
  int rc = ZLVloadmodel(env, mP, "ex", 3, 1, -1, 0.5, obj, sense, rhs, vbeg, vlen, vind, vval, lb,
                        ub, vtype, vn, cn);
  if (rc != 0) return rc;
  ZLVmodel *m = *mP;
  const int wind[] = {0};
  const double wval[] = {2};
  if ((rc = ZLVaddvar(m, 1, wind, wval, 3, 0, 7, 'I', "w")) != 0) return rc;
  const int c1ind[] = {0, 1, 3};
  const double c1val[] = {1, -1, 1};
  if ((rc = ZLVaddconstr(m, 3, c1ind, c1val, '>', 1, "c1")) != 0) return rc;
  const int r2ind[] = {1, 2};
  const double r2val[] = {1, 1};
  if ((rc = ZLVaddrangeconstr(m, 2, r2ind, r2val, 0.5, 6, "r2")) != 0) return rc;
  const int gind[] = {0, 1};
  const double gval[] = {1, 1};
  if ((rc = ZLVaddconstr(m, 2, gind, gval, '<', 20, "gone")) != 0) return rc;
  if ((rc = ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'B', "v")) != 0) return rc;
  if ((rc = ZLVupdatemodel(m)) != 0) return rc;

  const int cc[] = {0};
  const int cv[] = {2};
  const double cval[] = {3};
  if ((rc = ZLVchgcoeffs(m, 1, cc, cv, cval)) != 0) return rc;
  if ((rc = ZLVsetdblattrelement(m, "Obj", 1, 2.5)) != 0) return rc;
  if ((rc = ZLVsetdblattrelement(m, "LB", 2, 1)) != 0) return rc;
  if ((rc = ZLVsetdblattrelement(m, "UB", 0, 8)) != 0) return rc;
  if ((rc = ZLVsetdblattrelement(m, "RHS", 0, 5)) != 0) return rc;
  if ((rc = ZLVsetcharattrelement(m, "Sense", 1, '=')) != 0) return rc;
  if ((rc = ZLVsetcharattrelement(m, "VType", 1, 'I')) != 0) return rc;
  if ((rc = ZLVsetstrattrelement(m, "VarName", 1, "yy")) != 0) return rc;
  if ((rc = ZLVsetstrattrelement(m, "ConstrName", 0, "cap")) != 0) return rc;
  if ((rc = ZLVsetstrattrelement(m, "VTag", 0, "tx")) != 0) return rc;
  if ((rc = ZLVsetstrattrelement(m, "CTag", 1, "tc")) != 0) return rc;
  if ((rc = ZLVsetstrattr(m, "ModelName", "ex2")) != 0) return rc;
  if ((rc = ZLVsetdblattr(m, "ObjCon", 1.5)) != 0) return rc;
  if ((rc = ZLVsetintattrelement(m, "BranchPriority", 3, 4)) != 0) return rc;
  if ((rc = ZLVsetdblattrelement(m, "VarHintVal", 3, 2)) != 0) return rc;
  if ((rc = ZLVsetintattrelement(m, "VarHintPri", 3, 1)) != 0) return rc;
  if ((rc = ZLVsetintattrelement(m, "Partition", 0, 1)) != 0) return rc;
  if ((rc = ZLVsetintattrelement(m, "PoolIgnore", 3, 1)) != 0) return rc;
  if ((rc = ZLVsetintattrelement(m, "Lazy", 1, 1)) != 0) return rc;
  const int qr[] = {0};
  const int qc[] = {1};
  const double qv[] = {0.5};
  if ((rc = ZLVaddqpterms(m, 1, qr, qc, qv)) != 0) return rc;
  const int stype[] = {1};
  const int sbeg[] = {0};
  const int sind[] = {0, 2};
  const double sw[] = {1, 2};
  if ((rc = ZLVaddsos(m, 1, 2, stype, sbeg, sind, sw)) != 0) return rc;
  const int ql[] = {0};
  const double qlv[] = {1};
  const int qq[] = {1};
  const double qqv[] = {1};
  if ((rc = ZLVaddqconstr(m, 1, ql, qlv, 1, qq, qq, qqv, '<', 9, "q0")) != 0) return rc;
  if ((rc = ZLVupdatemodel(m)) != 0) return rc;

  const int dc[] = {3};
  if ((rc = ZLVdelconstrs(m, 1, dc)) != 0) return rc;
  const int dv[] = {4};
  if ((rc = ZLVdelvars(m, 1, dv)) != 0) return rc;
  if ((rc = ZLVsetintattr(m, "NumStart", 1)) != 0) return rc;
  if ((rc = ZLVsetdblattrelement(m, "Start", 0, 1)) != 0) return rc;
  if ((rc = ZLVsetdblattrelement(m, "QCRHS", 0, 8)) != 0) return rc;
  return ZLVupdatemodel(m);
}

class RemoteModel : public ::testing::Test {
 protected:
  void TearDown() override {
    ZLVfreemodel(model_);
    ZLVfreemodel(local_);
    ZLVfreeenv(env_);
    ZLVfreeenv(localenv_);
    server_.stop();
  }

  // Starts the server (after any script) and connects an environment to it.
  void connect() {
    server_.start({"--password", PASSWORD});
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_.log();
  }

  void localenv() {
    ASSERT_EQ(ZLVemptyenv(&localenv_), 0);
    ASSERT_EQ(ZLVsetintparam(localenv_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(localenv_), 0);
  }

  // Loads the first n variables (no constraints), named v0, v1, ...
  void loadvars(int n) {
    std::vector<std::string> names(static_cast<size_t>(n));
    std::vector<char *> ptrs(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      names[static_cast<size_t>(j)] = "v" + std::to_string(j);
      ptrs[static_cast<size_t>(j)] = names[static_cast<size_t>(j)].data();
    }
    std::vector<int> zeros(static_cast<size_t>(n), 0);
    int noind[1] = {0};
    double noval[1] = {0};
    ASSERT_EQ(ZLVloadmodel(env_, &model_, "vars", n, 0, 1, 0, nullptr, nullptr, nullptr,
                           zeros.data(), zeros.data(), noind, noval, nullptr, nullptr, nullptr,
                           ptrs.data(), nullptr),
              0)
        << ZLVgeterrormsg(env_);
  }

  // The worker requests of the log so far.
  int requests() const { return countof(server_.log(), "> PUT /api/v1/jobs/"); }

  loopserver server_;
  ZLVenv *env_ = nullptr;
  ZLVenv *localenv_ = nullptr;
  ZLVmodel *model_ = nullptr;
  ZLVmodel *local_ = nullptr;
};

template <typename T>
std::vector<T> dblattrs(ZLVmodel *m, const char *name, int n) {
  std::vector<T> v(static_cast<size_t>(n));
  int rc;
  if constexpr (std::is_same_v<T, double>) {
    rc = ZLVgetdblattrarray(m, name, 0, n, v.data());
  } else if constexpr (std::is_same_v<T, int>) {
    rc = ZLVgetintattrarray(m, name, 0, n, v.data());
  } else {
    rc = ZLVgetcharattrarray(m, name, 0, n, v.data());
  }
  EXPECT_EQ(rc, 0) << name << ": " << ZLVgeterrormsg(ZLVgetenv(m));
  return v;
}

std::vector<std::string> strattrs(ZLVmodel *m, const char *name, int n) {
  std::vector<char *> v(static_cast<size_t>(n), nullptr);
  EXPECT_EQ(ZLVgetstrattrarray(m, name, 0, n, v.data()), 0) << name;
  std::vector<std::string> out;
  for (char *s : v) out.emplace_back(s != nullptr ? s : "");
  return out;
}

TEST_F(RemoteModel, BuiltRemotelyReadsBackAsTheSameModelBuiltLocally) {
  connect();
  localenv();
  ASSERT_EQ(buildmodel(env_, &model_), 0) << ZLVgeterrormsg(env_) << "\n" << server_.log();
  ASSERT_EQ(buildmodel(localenv_, &local_), 0) << ZLVgeterrormsg(localenv_);

  // The counts, worked out by hand: x, y, z, w and the range column of r2 remain (v was
  // deleted); c0, c1, r2 remain; the nonzeros are c0's four, c1's three, r2's two and the
  // range column's one.
  struct count {
    const char *name;
    int value;
  };
  for (const count &c : {count{"NumVars", 5}, count{"NumConstrs", 3}, count{"NumSOS", 1},
                         count{"NumQConstrs", 1}, count{"NumQNZs", 1}, count{"NumIntVars", 2},
                         count{"NumBinVars", 0}, count{"NumNZs", 10}, count{"ModelSense", -1},
                         count{"NumStart", 1}}) {
    int remote = -7, here = -7;
    EXPECT_EQ(ZLVgetintattr(model_, c.name, &remote), 0) << c.name;
    EXPECT_EQ(ZLVgetintattr(local_, c.name, &here), 0) << c.name;
    EXPECT_EQ(remote, c.value) << c.name;
    EXPECT_EQ(here, c.value) << c.name;
  }
  double objcon = 0;
  ASSERT_EQ(ZLVgetdblattr(model_, "ObjCon", &objcon), 0);
  EXPECT_EQ(objcon, 1.5);
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattr(model_, "ModelName", &name), 0);
  EXPECT_STREQ(name, "ex2");

  // Every attribute class of every element kind.
  const int n = 5, m = 3;
  for (const char *a : {"LB", "UB", "Obj", "VarHintVal"}) {
    EXPECT_EQ(dblattrs<double>(model_, a, n), dblattrs<double>(local_, a, n)) << a;
  }
  for (const char *a : {"BranchPriority", "VarHintPri", "Partition", "PoolIgnore"}) {
    EXPECT_EQ(dblattrs<int>(model_, a, n), dblattrs<int>(local_, a, n)) << a;
  }
  EXPECT_EQ(dblattrs<char>(model_, "VType", n), (std::vector<char>{'C', 'I', 'C', 'I', 'C'}));
  EXPECT_EQ(dblattrs<double>(model_, "RHS", m), dblattrs<double>(local_, "RHS", m));
  EXPECT_EQ(dblattrs<char>(model_, "Sense", m), dblattrs<char>(local_, "Sense", m));
  EXPECT_EQ(dblattrs<int>(model_, "Lazy", m), dblattrs<int>(local_, "Lazy", m));
  EXPECT_EQ(dblattrs<double>(model_, "Obj", n), (std::vector<double>{1, 2.5, -1, 3, 0}));
  EXPECT_EQ(dblattrs<double>(model_, "QCRHS", 1), (std::vector<double>{8}));
  EXPECT_EQ(strattrs(model_, "VarName", n), (std::vector<std::string>{"x", "yy", "z", "w", "Rgr2"}));
  EXPECT_EQ(strattrs(model_, "ConstrName", m), (std::vector<std::string>{"cap", "c1", "r2"}));
  EXPECT_EQ(strattrs(model_, "VTag", n), strattrs(local_, "VTag", n));
  EXPECT_EQ(strattrs(model_, "CTag", m), strattrs(local_, "CTag", m));
  EXPECT_EQ(strattrs(model_, "QCName", 1), (std::vector<std::string>{"q0"}));
  // A list read picks the named elements.
  const int pick[] = {3, 0};
  double picked[2] = {0, 0};
  ASSERT_EQ(ZLVgetdblattrlist(model_, "UB", 2, pick, picked), 0);
  EXPECT_EQ(picked[0], 7);
  EXPECT_EQ(picked[1], 8);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model_), "StartNumber", 0), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(local_), "StartNumber", 0), 0);
  EXPECT_EQ(dblattrs<double>(model_, "Start", n), dblattrs<double>(local_, "Start", n));

  // The matrix both ways, the quadratic parts, the SOS and the look-ups by name.
  auto columns = [&](ZLVmodel *mm) {
    size_t nz = 0;
    EXPECT_EQ(ZLVXgetvars(mm, &nz, nullptr, nullptr, nullptr, 0, n), 0);
    std::vector<size_t> beg(n);
    std::vector<int> ind(nz);
    std::vector<double> val(nz);
    EXPECT_EQ(ZLVXgetvars(mm, &nz, beg.data(), ind.data(), val.data(), 0, n), 0);
    return std::make_tuple(beg, ind, val);
  };
  EXPECT_EQ(columns(model_), columns(local_));
  auto rows = [&](ZLVmodel *mm) {
    int nz = 0;
    EXPECT_EQ(ZLVgetconstrs(mm, &nz, nullptr, nullptr, nullptr, 0, m), 0);
    std::vector<int> beg(m), ind(static_cast<size_t>(nz));
    std::vector<double> val(static_cast<size_t>(nz));
    EXPECT_EQ(ZLVgetconstrs(mm, &nz, beg.data(), ind.data(), val.data(), 0, m), 0);
    return std::make_tuple(beg, ind, val);
  };
  EXPECT_EQ(rows(model_), rows(local_));
  double coef = 0;
  ASSERT_EQ(ZLVgetcoeff(model_, 0, 2, &coef), 0);
  EXPECT_EQ(coef, 3);
  int qn = 0, qrow[2], qcol[2];
  double qval[2];
  ASSERT_EQ(ZLVgetq(model_, &qn, qrow, qcol, qval), 0);
  ASSERT_EQ(qn, 1);
  EXPECT_EQ(qrow[0], 0);
  EXPECT_EQ(qcol[0], 1);
  EXPECT_EQ(qval[0], 0.5);
  int nl = 0, nq = 0, lind[2], qqr[2], qqc[2];
  double lval[2], qqv[2];
  ASSERT_EQ(ZLVgetqconstr(model_, 0, &nl, lind, lval, &nq, qqr, qqc, qqv), 0);
  EXPECT_EQ(nl, 1);
  EXPECT_EQ(nq, 1);
  EXPECT_EQ(lind[0], 0);
  EXPECT_EQ(qqr[0], 1);
  int members = 0, stype[1], sbeg[1], sind[2];
  double sw[2];
  ASSERT_EQ(ZLVgetsos(model_, &members, stype, sbeg, sind, sw, 0, 1), 0);
  EXPECT_EQ(members, 2);
  EXPECT_EQ(stype[0], 1);
  EXPECT_EQ(sind[1], 2);
  EXPECT_EQ(sw[1], 2);
  int index = -1;
  ASSERT_EQ(ZLVgetvarbyname(model_, "yy", &index), 0);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(ZLVgetconstrbyname(model_, "r2", &index), 0);
  EXPECT_EQ(index, 2);
  ASSERT_EQ(ZLVgetqconstrbyname(model_, "q0", &index), 0);
  EXPECT_EQ(index, 0);
}

TEST_F(RemoteModel, UpdateSendsOneBatchOfFlaggedChanges) {
  connect();
  loadvars(1000);
  const int before = requests();
  // Nothing pending: nothing is sent.
  ASSERT_EQ(ZLVupdatemodel(model_), 0);
  EXPECT_EQ(requests(), before);
  // One name of a thousand: routine 118 with one index, in one batch with 7 and 8.
  ASSERT_EQ(ZLVsetstrattrelement(model_, "VarName", 5, "renamed"), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(countof(server_.log(), "cmd=67-7,118,8"), 1) << server_.log();
  EXPECT_EQ(strattrs(model_, "VarName", 3).size(), 3u);
  const int pick[] = {4, 5, 6};
  char *names[3] = {nullptr, nullptr, nullptr};
  ASSERT_EQ(ZLVgetstrattrlist(model_, "VarName", 3, pick, names), 0);
  EXPECT_STREQ(names[0], "v4");
  EXPECT_STREQ(names[1], "renamed");
  EXPECT_STREQ(names[2], "v6");
  // A warm start alone: 7, the start values, 8.
  std::vector<double> start(1000, 1.0);
  ASSERT_EQ(ZLVsetdblattrarray(model_, "PStart", 0, 1000, start.data()), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(countof(server_.log(), "cmd=67-7,130,8"), 1) << server_.log();
}

TEST_F(RemoteModel, CountsAfterDeletesAreAnsweredWithoutAMessage) {
  connect();
  loadvars(6);
  const int del[] = {0, 2, 5};
  ASSERT_EQ(ZLVdelvars(model_, 3, del), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0) << ZLVgeterrormsg(env_);
  const int before = requests();
  int n = 0, m = -1;
  ASSERT_EQ(ZLVgetintattr(model_, "NumVars", &n), 0);
  ASSERT_EQ(ZLVgetintattr(model_, "NumConstrs", &m), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(strattrs(model_, "VarName", 3), (std::vector<std::string>{"v1", "v3", "v4"}));
}

// A general constraint that names a binary of a remote model: the stub holds no column data,
// so the add may not read any (it once crashed reading the stub's bounds); the server that
// keeps the columns judges the constraint at the update.
TEST_F(RemoteModel, GeneralConstraintOnARemoteModelReadsNoStubColumns) {
  connect();
  char vtype[4] = {'C', 'C', 'C', 'B'};
  ASSERT_EQ(ZLVnewmodel(env_, &model_, "gc", 4, nullptr, nullptr, nullptr, vtype, nullptr), 0)
      << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVupdatemodel(model_), 0) << ZLVgeterrormsg(env_);
  const int ind[2] = {0, 1};
  const double val[2] = {1.0, 1.0};
  EXPECT_EQ(ZLVaddgenconstrIndicator(model_, "ind", 3, 1, 2, ind, val, '<', 4.0), 0)
      << ZLVgeterrormsg(env_);
  int n = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "NumVars", &n), 0);
  EXPECT_EQ(n, 4);
}

TEST_F(RemoteModel, ServerFailureCarriesTheServersMessage) {
  connect();
  loadvars(2);
  double v = 0;
  EXPECT_EQ(ZLVgetdblattr(model_, "NoSuchAttribute", &v), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find("NoSuchAttribute"), std::string::npos)
      << ZLVgeterrormsg(env_);
  // A query of an element the server does not have: its code and its text.
  double coef = 5;
  EXPECT_EQ(ZLVgetcoeff(model_, 0, 7, &coef), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(coef, 5);
}

TEST_F(RemoteModel, FailedUpdateLeavesNothingQueuedForLaterCalls) {
  // The batch of an update is refused by the server's front. A failed update drops the queued
  // changes on the client, so the commands of the failed batch must not reach the server later
  // (a later exchange would flush them and the server's model would differ from the stub's).
  server_.script("PUT *cmd=67-7,101,8 503 -- {\"message\": \"busy\"}\n");
  connect();
  loadvars(2);
  ASSERT_EQ(ZLVaddvar(model_, 0, nullptr, nullptr, 1, 0, 1, 'C', "added"), 0);
  EXPECT_EQ(ZLVupdatemodel(model_), ZLV_ERROR_NETWORK);
  int index = 7;
  ASSERT_EQ(ZLVgetvarbyname(model_, "added", &index), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(index, -1);
  int n = 0;
  ASSERT_EQ(ZLVgetintattr(model_, "NumVars", &n), 0);
  EXPECT_EQ(n, 2);
  // Added again, the variable arrives once.
  ASSERT_EQ(ZLVaddvar(model_, 0, nullptr, nullptr, 1, 0, 1, 'C', "added"), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVgetintattr(model_, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(strattrs(model_, "VarName", 3), (std::vector<std::string>{"v0", "v1", "added"}));
}

TEST_F(RemoteModel, ParametersOfTheModelsEnvironmentReachTheServersModel) {
  connect();
  localenv();
  ASSERT_EQ(buildmodel(env_, &model_), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(buildmodel(localenv_, &local_), 0);
  // A second start, set and read with StartNumber 1 on the model's own environment.
  for (ZLVmodel *m : {model_, local_}) {
    ASSERT_EQ(ZLVsetintattr(m, "NumStart", 2), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "StartNumber", 1), 0) << ZLVgeterrormsg(ZLVgetenv(m));
    ASSERT_EQ(ZLVsetdblattrelement(m, "Start", 2, 4), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0) << ZLVgeterrormsg(ZLVgetenv(m));
  }
  // Each start read back as the model environment's StartNumber selects it.
  for (int which : {0, 1, 0}) {
    SCOPED_TRACE(which);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model_), "StartNumber", which), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(local_), "StartNumber", which), 0);
    const std::vector<double> start = dblattrs<double>(model_, "Start", 5);
    EXPECT_EQ(start, dblattrs<double>(local_, "Start", 5));
    EXPECT_EQ(start[2] == 4, which == 1);
  }
}

// ZLVconverttofixed runs on the server's model: before a solve it fails there as it does on a
// local model, with the server's text, and the stub's counts stay.
TEST_F(RemoteModel, ConvertToFixedRunsOnTheServersModel) {
  connect();
  localenv();
  loadvars(3);
  ASSERT_EQ(ZLVsetcharattrelement(model_, "VType", 1, 'I'), 0);
  ASSERT_EQ(ZLVupdatemodel(model_), 0);
  int zeros[3] = {0, 0, 0};
  int noind[1] = {0};
  double noval[1] = {0};
  char vtype[] = {'C', 'I', 'C'};
  ASSERT_EQ(ZLVloadmodel(localenv_, &local_, "vars", 3, 0, 1, 0, nullptr, nullptr, nullptr, zeros,
                         zeros, noind, noval, nullptr, nullptr, vtype, nullptr, nullptr),
            0);
  const int here = ZLVconverttofixed(local_);
  const std::string heretext = ZLVgeterrormsg(localenv_);
  EXPECT_NE(here, 0);
  EXPECT_EQ(ZLVconverttofixed(model_), here);
  EXPECT_EQ(ZLVgeterrormsg(env_), heretext);
  EXPECT_EQ(countof(server_.log(), "cmd=26"), 1);
  int ints = -1;
  ASSERT_EQ(ZLVgetintattr(model_, "NumIntVars", &ints), 0);
  EXPECT_EQ(ints, 1);
}

// Sub-environments get their own environment ids from the server: a parameter change on one
// reaches the server's sub-environment (an id the server does not know is refused there).
TEST_F(RemoteModel, SubEnvironmentsAnswerToTheirOwnIds) {
  connect();
  loadvars(2);
  ZLVenv *conc = ZLVgetconcurrentenv(model_, 1);
  ASSERT_NE(conc, nullptr) << ZLVgeterrormsg(env_);
  ZLVenv *mobj = ZLVgetmultiobjenv(model_, 0);
  ASSERT_NE(mobj, nullptr) << ZLVgeterrormsg(env_);
  ZLVenv *tune = ZLVgettuneenv(env_, 0);
  ASSERT_NE(tune, nullptr) << ZLVgeterrormsg(env_);
  EXPECT_EQ(ZLVgetconcurrentenv(model_, 1), conc);  // asked once
  for (ZLVenv *sub : {conc, mobj, tune}) {
    EXPECT_GT(sub->remoterole, 0);
    EXPECT_NE(sub->remoterole, env_->remoterole);
    EXPECT_EQ(ZLVsetintparam(sub, "Method", 1), 0) << ZLVgeterrormsg(sub);
  }
  const std::string log = server_.log();
  // Making a sub-environment resets the settings of the client's new copy only: the job's
  // environment on the server keeps its own.
  EXPECT_EQ(countof(log, "cmd=17"), 0);
  EXPECT_EQ(countof(log, "cmd=16"), 3);
  EXPECT_EQ(countof(log, "cmd=34"), 1);
  EXPECT_EQ(countof(log, "cmd=60"), 1);
  EXPECT_EQ(countof(log, "cmd=71"), 1);
  EXPECT_EQ(ZLVdiscardconcurrentenvs(model_), 0);
  EXPECT_EQ(ZLVdiscardmultiobjenvs(model_), 0);
  EXPECT_EQ(ZLVdiscardtuneenvs(env_), 0);
  EXPECT_EQ(countof(server_.log(), "cmd=35"), 1);
  EXPECT_EQ(countof(server_.log(), "cmd=61"), 1);
  EXPECT_EQ(countof(server_.log(), "cmd=72"), 1);
}

// The flagged senders queue (count, indices[, values]) of the elements whose flag has the
// routine's bit, and nothing when none has it or the routine is not one of theirs.
TEST_F(RemoteModel, FlaggedSendersPickTheElementsWithTheRoutinesBit) {
  connect();
  rmtconn *conn = env_->rmt;
  ASSERT_NE(conn, nullptr);
  const int32_t flags[5] = {0x1, 0x8, 0x0, 0x9, 0x800};
  const int32_t ivals[5] = {10, 11, 12, 13, 14};
  const double dvals[5] = {0.5, 1.5, 2.5, 3.5, 4.5};
  const char cvals[5] = {'a', 'b', 'c', 'd', 'e'};
  struct sendcase {
    const char *what;
    int (*send)(ZLVenv *, rmtconn *, const int32_t *, const int32_t *, const double *,
                const char *);
    int32_t count;  // -1: nothing queued
    std::vector<int32_t> indices;
  };
  const std::vector<sendcase> cases = {
      {"deleted constraints", [](ZLVenv *e, rmtconn *c, const int32_t *f, const int32_t *,
                                 const double *, const char *) {
         return rmtsendflagged(e, c, f, 5, 120);
       }, 2, {0, 3}},
      {"SOS deletions take any bit", [](ZLVenv *e, rmtconn *c, const int32_t *f, const int32_t *,
                                        const double *, const char *) {
         return rmtsendflagged(e, c, f, 5, 122);
       }, 4, {0, 1, 3, 4}},
      {"branch priorities", [](ZLVenv *e, rmtconn *c, const int32_t *f, const int32_t *v,
                               const double *, const char *) {
         return rmtsendflaggedvals(e, c, f, 5, 110, v);
       }, 2, {1, 3}},
      {"force flags", [](ZLVenv *e, rmtconn *c, const int32_t *f, const int32_t *v,
                         const double *, const char *) {
         return rmtsendflaggedvals(e, c, f, 5, 147, v);
       }, 1, {4}},
      {"right-hand sides: no element has 0x4", [](ZLVenv *e, rmtconn *c, const int32_t *f,
                                                   const int32_t *, const double *d,
                                                   const char *) {
         return rmtsendflaggeddbl(e, c, f, 5, 107, d);
       }, -1, {}},
      {"senses: no element has 0x2", [](ZLVenv *e, rmtconn *c, const int32_t *f, const int32_t *,
                                        const double *, const char *ch) {
         return rmtsendflaggedchr(e, c, f, 5, 113, ch);
       }, -1, {}},
      {"a routine outside the sender's list", [](ZLVenv *e, rmtconn *c, const int32_t *f,
                                                  const int32_t *v, const double *,
                                                  const char *) {
         return rmtsendflaggedvals(e, c, f, 5, 108, v);
       }, -1, {}},
  };
  // Queued, not sent: the queue shows what a sender would send.
  env_->par[P_ZELV_PAR_BUFFERRPC].i = 1;
  for (const sendcase &c : cases) {
    SCOPED_TRACE(c.what);
    rmtlock(conn);
    ASSERT_EQ(c.send(env_, conn, flags, ivals, dvals, cvals), 0);
    const rmtcmdbuf *buf = conn->outbuf;
    if (c.count < 0) {
      EXPECT_TRUE(buf == nullptr || buf->ncmds == 0);
    } else {
      ASSERT_NE(buf, nullptr);
      ASSERT_EQ(buf->ncmds, 1);
      // The first argument is the count, the second the indices.
      ASSERT_GE(buf->intlen, 1 + c.count);
      EXPECT_EQ(buf->ints[0], c.count);
      EXPECT_EQ(std::vector<int32_t>(buf->ints + 1, buf->ints + 1 + c.count), c.indices);
    }
    rmtcmdbufreset(conn->outbuf);
    rmtunlock(conn);
  }
  env_->par[P_ZELV_PAR_BUFFERRPC].i = -1;
}

// A scripted reply in the server's (big-endian) layout, as hex for the script.
std::string hexreply(int32_t routine, const std::vector<zelvonserver::workerarg> &args,
                     size_t cut = 0) {
  std::string bytes;
  zelvonserver::workerencode(routine, args, &bytes);
  if (cut > 0) bytes.resize(bytes.size() - cut);
  static const char *digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

template <typename T>
zelvonserver::workerarg arg(int32_t type, std::vector<T> v) {
  return zelvonserver::workerarg{
      type, static_cast<int64_t>(type == RMT_INT || type == RMT_DOUBLE || type == RMT_INT64 ? 1 : v.size()),
      std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T))};
}

TEST_F(RemoteModel, MalformedRepliesFailAndWriteNothing) {
  using zelvonserver::workerarg;
  const workerarg ok = arg<int32_t>(RMT_INT, {0});
  struct scriptcase {
    const char *what;
    const char *cmd;  // the request the reply answers
    std::string hex;
  };
  const std::vector<scriptcase> cases = {
      // Column read of 3 variables: two starts instead of three.
      {"short starts", "cmd=20",
       hexreply(20, {ok, arg<int64_t>(RMT_INT64, {2}), arg<int64_t>(RMT_INT64ARRAY, {0, 1}),
                     arg<int32_t>(RMT_INTARRAY, {0, 0}), arg<double>(RMT_DBLARRAY, {1, 1})})},
      // More nonzeros announced than the index array holds.
      {"nonzeros past the arrays", "cmd=20",
       hexreply(20, {ok, arg<int64_t>(RMT_INT64, {5}), arg<int64_t>(RMT_INT64ARRAY, {0, 1, 2}),
                     arg<int32_t>(RMT_INTARRAY, {0, 0}), arg<double>(RMT_DBLARRAY, {1, 1})})},
      // Starts that run past the nonzeros.
      {"starts past the nonzeros", "cmd=20",
       hexreply(20, {ok, arg<int64_t>(RMT_INT64, {2}), arg<int64_t>(RMT_INT64ARRAY, {0, 1, 9}),
                     arg<int32_t>(RMT_INTARRAY, {0, 0}), arg<double>(RMT_DBLARRAY, {1, 1})})},
      // The values as ints instead of doubles.
      {"wrong value type", "cmd=20",
       hexreply(20, {ok, arg<int64_t>(RMT_INT64, {2}), arg<int64_t>(RMT_INT64ARRAY, {0, 1, 2}),
                     arg<int32_t>(RMT_INTARRAY, {0, 0}), arg<int32_t>(RMT_INTARRAY, {1, 1})})},
      // A reply cut short inside its last record.
      {"cut reply", "cmd=20",
       hexreply(20, {ok, arg<int64_t>(RMT_INT64, {2}), arg<int64_t>(RMT_INT64ARRAY, {0, 1, 2}),
                     arg<int32_t>(RMT_INTARRAY, {0, 0}), arg<double>(RMT_DBLARRAY, {1, 1})},
                4)},
      // One reply value too few.
      {"missing value", "cmd=20",
       hexreply(20, {ok, arg<int64_t>(RMT_INT64, {2}), arg<int64_t>(RMT_INT64ARRAY, {0, 1, 2}),
                     arg<int32_t>(RMT_INTARRAY, {0, 0})})},
  };
  for (const scriptcase &c : cases) {
    SCOPED_TRACE(c.what);
    loopserver server;
    server.script(std::string("PUT *") + c.cmd + " 200 hex=" + c.hex + "\n");
    server.start({"--password", PASSWORD});
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ZLVsetstrparam(env, "ComputeServer", server.hostport().c_str());
    ZLVsetstrparam(env, "ServerPassword", PASSWORD);
    ASSERT_EQ(ZLVstartenv(env), 0) << ZLVgeterrormsg(env);
    ZLVmodel *model = nullptr;
    int zeros[3] = {0, 0, 0};
    int noind[1] = {0};
    double noval[1] = {0};
    ASSERT_EQ(ZLVloadmodel(env, &model, "m", 3, 0, 1, 0, nullptr, nullptr, nullptr, zeros, zeros,
                           noind, noval, nullptr, nullptr, nullptr, nullptr, nullptr),
              0)
        << ZLVgeterrormsg(env);
    size_t nz = 77;
    size_t beg[3] = {55, 55, 55};
    int ind[4] = {66, 66, 66, 66};
    double val[4] = {88, 88, 88, 88};
    EXPECT_EQ(ZLVXgetvars(model, &nz, beg, ind, val, 0, 3), ZLV_ERROR_NETWORK);
    EXPECT_EQ(nz, 77u);
    for (size_t b : beg) EXPECT_EQ(b, 55u);
    for (int i : ind) EXPECT_EQ(i, 66);
    for (double v : val) EXPECT_EQ(v, 88);
    EXPECT_STRNE(ZLVgeterrormsg(env), "");
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

TEST_F(RemoteModel, AttributeArrayReplyOfAnotherLengthWritesNothing) {
  using zelvonserver::workerarg;
  const workerarg ok = arg<int32_t>(RMT_INT, {0});
  server_.script("PUT *cmd=14 200 hex=" +
                 hexreply(14, {ok, arg<double>(RMT_DBLARRAY, {1, 2})}) + "\nPUT *cmd=14 200 hex=" +
                 hexreply(14, {ok, zelvonserver::workerarg{RMT_BYTES, 4, std::string("a\0b\0", 4)}}) +
                 "\n");
  connect();
  loadvars(3);
  double lb[3] = {9, 9, 9};
  EXPECT_EQ(ZLVgetdblattrarray(model_, "LB", 0, 3, lb), ZLV_ERROR_NETWORK);
  for (double v : lb) EXPECT_EQ(v, 9);
  char *names[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(ZLVgetstrattrarray(model_, "VarName", 0, 3, names), ZLV_ERROR_NETWORK);
  for (char *s : names) EXPECT_EQ(s, nullptr);
  // The next read is served normally.
  ASSERT_EQ(ZLVgetdblattrarray(model_, "LB", 0, 3, lb), 0);
  for (double v : lb) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace zelvon::test
