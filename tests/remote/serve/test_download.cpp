// The download of a remote model into a local one against the loopback server: models built
// through the ordinary interface on a connected environment come back with every piece of data
// they had (bounds, types, senses, SOS, quadratic objective, general constraints) and solve locally
// to the optimum worked out by hand and by enumeration; a short or malformed reply gives 10022 and
// no model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "features/copy/copy.h"
#include "remote/rmtoptimize.h"
#include "remote/serve/serve.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

using zelvonserver::workerarg;

constexpr const char *PASSWORD = "download-pw";

// max x + 2y - z + 1  s.t.  c0: x + y + z <= 4,  c1: x - z >= -2,  c2: x + y = 3,
// x in [0, 10], y in [0, 3], z in [1, 5]: z stays at 1, y = 3, x = 0, objective 6.
ZLVmodel *buildlp(ZLVenv *env) {
  ZLVmodel *m = nullptr;
  double obj[3] = {1, 2, -1}, lb[3] = {0, 0, 1}, ub[3] = {10, 3, 5};
  char xn[] = "x", yn[] = "y", zn[] = "z";
  char *names[3] = {xn, yn, zn};
  if (ZLVnewmodel(env, &m, "lp", 3, obj, lb, ub, nullptr, names) != 0) return nullptr;
  const int all[3] = {0, 1, 2}, xz[2] = {0, 2}, xy[2] = {0, 1};
  const double ones[3] = {1, 1, 1}, pm[2] = {1, -1};
  int rc = ZLVaddconstr(m, 3, all, ones, '<', 4.0, "c0");
  if (rc == 0) rc = ZLVaddconstr(m, 2, xz, pm, '>', -2.0, "c1");
  if (rc == 0) rc = ZLVaddconstr(m, 2, xy, ones, '=', 3.0, "c2");
  if (rc == 0) rc = ZLVsetintattr(m, "ModelSense", -1);
  if (rc == 0) rc = ZLVsetdblattr(m, "ObjCon", 1.0);
  if (rc == 0) rc = ZLVupdatemodel(m);
  if (rc != 0) {
    ZLVfreemodel(m);
    return nullptr;
  }
  return m;
}

// min (x - 1.5)^2 + (y - 2.5)^2 - w1 - 2 w2, written as x^2 + y^2 - 3x - 5y - w1 - 2 w2 + 8.5,
// s.t. x + y + w1 + w2 <= 5, x, y integer in [0, 5], w1, w2 in [0, 1], SOS1 {w1, w2}.
ZLVmodel *buildmiqp(ZLVenv *env) {
  ZLVmodel *m = nullptr;
  double obj[4] = {-3, -5, -1, -2}, lb[4] = {0, 0, 0, 0}, ub[4] = {5, 5, 1, 1};
  char vtype[4] = {'I', 'I', 'C', 'C'};
  if (ZLVnewmodel(env, &m, "miqp", 4, obj, lb, ub, vtype, nullptr) != 0) return nullptr;
  const int all[4] = {0, 1, 2, 3};
  const double ones[4] = {1, 1, 1, 1};
  const int qi[2] = {0, 1};
  const double qv[2] = {1, 1};
  const int sostype[1] = {1}, sosbeg[1] = {0}, sosind[2] = {2, 3};
  const double soswt[2] = {1, 2};
  int rc = ZLVaddconstr(m, 4, all, ones, '<', 5.0, "cap");
  if (rc == 0) rc = ZLVaddqpterms(m, 2, qi, qi, qv);
  if (rc == 0) rc = ZLVaddsos(m, 1, 2, sostype, sosbeg, sosind, soswt);
  if (rc == 0) rc = ZLVsetdblattr(m, "ObjCon", 8.5);
  if (rc == 0) rc = ZLVupdatemodel(m);
  if (rc != 0) {
    ZLVfreemodel(m);
    return nullptr;
  }
  return m;
}

// The MIQP's optimum by enumeration: the integers over their range, the one nonzero SOS member
// on a grid of quarters (the objective is linear in it, so its best value is on the grid).
double miqpbrute() {
  double best = 1e100;
  for (int x = 0; x <= 5; ++x) {
    for (int y = 0; y <= 5; ++y) {
      for (int which = 0; which < 2; ++which) {
        for (int q = 0; q <= 4; ++q) {
          const double w = 0.25 * q;
          if (x + y + w > 5 + 1e-12) continue;
          const double f = (x - 1.5) * (x - 1.5) + (y - 2.5) * (y - 2.5) - (which == 0 ? w : 2 * w);
          best = std::min(best, f);
        }
      }
    }
  }
  return best;
}

// max 8x + 5y  s.t.  x + y <= 6,  9x + 5y <= 45,  x, y integer in [0, 10]: 40 at (5, 0).
ZLVmodel *buildmip(ZLVenv *env) {
  ZLVmodel *m = nullptr;
  double obj[2] = {8, 5}, lb[2] = {0, 0}, ub[2] = {10, 10};
  char vtype[2] = {'I', 'I'};
  if (ZLVnewmodel(env, &m, "mip", 2, obj, lb, ub, vtype, nullptr) != 0) return nullptr;
  const int xy[2] = {0, 1};
  const double c0[2] = {1, 1}, c1[2] = {9, 5};
  int rc = ZLVaddconstr(m, 2, xy, c0, '<', 6.0, "c0");
  if (rc == 0) rc = ZLVaddconstr(m, 2, xy, c1, '<', 45.0, "c1");
  if (rc == 0) rc = ZLVsetintattr(m, "ModelSense", -1);
  if (rc == 0) rc = ZLVupdatemodel(m);
  if (rc != 0) {
    ZLVfreemodel(m);
    return nullptr;
  }
  return m;
}

// max 2x + y - z + w  s.t.  z = max(x, y, 1),  w = |v|,  x, y in [0, 4], z, w in [0, 10],
// v in [-3, 2]. The two parts are apart: 2x + y - max(x, y, 1) is best at x = y = 4 (8) and
// |v| at v = -3 (3), so the optimum is 11.
constexpr const char *GENMODEL =
    "Maximize\n obj: 2 x + y - z + w\nSubject To\n c0: x + y <= 8\n"
    "Bounds\n x <= 4\n y <= 4\n z <= 10\n w <= 10\n -3 <= v <= 2\n"
    "General Constraints\n zmax: z = MAX ( x , y , 1 )\n wabs: w = ABS ( v )\nEnd\n";

int intattr(ZLVmodel *m, const char *name) {
  int v = -12345;
  EXPECT_EQ(ZLVgetintattr(m, name, &v), 0) << name;
  return v;
}

std::vector<double> dblarray(ZLVmodel *m, const char *name, int n) {
  std::vector<double> v(n, -7.5);
  if (n > 0) {
    EXPECT_EQ(ZLVgetdblattrarray(m, name, 0, n, v.data()), 0) << name;
  }
  return v;
}

std::vector<char> chararray(ZLVmodel *m, const char *name, int n) {
  std::vector<char> v(n, '?');
  if (n > 0) {
    EXPECT_EQ(ZLVgetcharattrarray(m, name, 0, n, v.data()), 0) << name;
  }
  return v;
}

// The constraint matrix as (row, column, value) triples in column order.
std::vector<std::tuple<int, int, double>> matrix(ZLVmodel *m) {
  const int n = intattr(m, "NumVars");
  int nnz = 0;
  EXPECT_EQ(ZLVgetvars(m, &nnz, nullptr, nullptr, nullptr, 0, n), 0);
  std::vector<int> beg(n + 1), ind(nnz);
  std::vector<double> val(nnz);
  EXPECT_EQ(ZLVgetvars(m, &nnz, beg.data(), ind.data(), val.data(), 0, n), 0);
  beg[n] = nnz;
  std::vector<std::tuple<int, int, double>> out;
  for (int j = 0; j < n; ++j) {
    for (int k = beg[j]; k < beg[j + 1]; ++k) out.emplace_back(ind[k], j, val[k]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::tuple<int, int, double>> qterms(ZLVmodel *m) {
  int nq = 0;
  EXPECT_EQ(ZLVgetq(m, &nq, nullptr, nullptr, nullptr), 0);
  std::vector<int> r(nq), c(nq);
  std::vector<double> v(nq);
  if (nq > 0) {
    EXPECT_EQ(ZLVgetq(m, &nq, r.data(), c.data(), v.data()), 0);
  }
  std::vector<std::tuple<int, int, double>> out;
  for (int k = 0; k < nq; ++k) out.emplace_back(std::min(r[k], c[k]), std::max(r[k], c[k]), v[k]);
  std::sort(out.begin(), out.end());
  return out;
}

// The SOS constraints as (type, members with weights) in order.
std::vector<std::pair<int, std::vector<std::pair<int, double>>>> soslist(ZLVmodel *m) {
  const int ns = intattr(m, "NumSOS");
  std::vector<std::pair<int, std::vector<std::pair<int, double>>>> out;
  if (ns == 0) return out;
  int members = 0;
  EXPECT_EQ(ZLVgetsos(m, &members, nullptr, nullptr, nullptr, nullptr, 0, ns), 0);
  std::vector<int> type(ns), beg(ns + 1), ind(members);
  std::vector<double> wt(members);
  EXPECT_EQ(ZLVgetsos(m, &members, type.data(), beg.data(), ind.data(), wt.data(), 0, ns), 0);
  beg[ns] = members;
  for (int s = 0; s < ns; ++s) {
    std::vector<std::pair<int, double>> set;
    for (int k = beg[s]; k < beg[s + 1]; ++k) set.emplace_back(ind[k], wt[k]);
    out.emplace_back(type[s], set);
  }
  return out;
}

// Every piece of model data of the copy against the same model built locally (names do not
// travel with a download, so they are not compared).
void expectsamemodel(ZLVmodel *copy, ZLVmodel *local) {
  for (const char *name : {"NumVars", "NumConstrs", "NumNZs", "NumSOS", "NumQNZs", "NumIntVars",
                           "NumGenConstrs", "NumQConstrs", "ModelSense", "IsMIP", "IsQP"}) {
    EXPECT_EQ(intattr(copy, name), intattr(local, name)) << name;
  }
  double a = 0, b = 1;
  EXPECT_EQ(ZLVgetdblattr(copy, "ObjCon", &a), 0);
  EXPECT_EQ(ZLVgetdblattr(local, "ObjCon", &b), 0);
  EXPECT_EQ(a, b);
  const int n = intattr(local, "NumVars"), m = intattr(local, "NumConstrs");
  for (const char *name : {"Obj", "LB", "UB"}) {
    EXPECT_EQ(dblarray(copy, name, n), dblarray(local, name, n)) << name;
  }
  EXPECT_EQ(dblarray(copy, "RHS", m), dblarray(local, "RHS", m));
  EXPECT_EQ(chararray(copy, "VType", n), chararray(local, "VType", n));
  EXPECT_EQ(chararray(copy, "Sense", m), chararray(local, "Sense", m));
  EXPECT_EQ(matrix(copy), matrix(local));
  EXPECT_EQ(qterms(copy), qterms(local));
  EXPECT_EQ(soslist(copy), soslist(local));
}

std::string hexof(const std::string &bytes) {
  std::string hex;
  for (unsigned char ch : bytes) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", ch);
    hex += b;
  }
  return hex;
}

workerarg intv(int32_t v) {
  workerarg a{1, 1, std::string(4, '\0')};
  std::memcpy(a.data.data(), &v, 4);
  return a;
}
workerarg dblv(double v) {
  workerarg a{2, 1, std::string(8, '\0')};
  std::memcpy(a.data.data(), &v, 8);
  return a;
}
template <typename T>
workerarg arr(int32_t type, const std::vector<T> &v) {
  workerarg a{type, static_cast<int64_t>(v.size()), std::string(v.size() * sizeof(T), '\0')};
  if (!v.empty()) std::memcpy(a.data.data(), v.data(), v.size() * sizeof(T));
  return a;
}

// The first reply of a download of a one-variable, one-row model (max x, x <= 2), with the
// row index of its only coefficient given.
std::vector<workerarg> onevarreply(int32_t row) {
  return {intv(0),
          intv(1),
          intv(1),
          intv(-1),
          dblv(0),
          arr<int64_t>(10, {0}),
          arr<int32_t>(7, {1}),
          arr<int32_t>(7, {row}),
          arr<double>(8, {1}),
          arr<double>(8, {1}),
          arr<double>(8, {0}),
          arr<double>(8, {10}),
          arr<char>(6, {}),
          arr<char>(6, {'<'}),
          arr<double>(8, {2}),
          arr<int32_t>(7, {}),
          arr<int32_t>(7, {}),
          arr<double>(8, {})};
}

class Download : public ::testing::Test {
 protected:
  void TearDown() override { reset(); }

  void reset() {
    ZLVfreemodel(remote_);
    remote_ = nullptr;
    ZLVfreeenv(env_);
    env_ = nullptr;
    ZLVfreeenv(localenv_);
    localenv_ = nullptr;
    server_->stop();
    if (!modelfile_.empty()) std::remove(modelfile_.c_str());
    modelfile_.clear();
    server_ = std::make_unique<loopserver>();
  }

  // Starts the server (with scripted answers when given), connects an environment and starts a
  // local one.
  void start(const std::string &script = "", const char *modeltext = nullptr) {
    if (!script.empty()) server_->script(script);
    std::vector<std::string> options = {"--password", PASSWORD};
    if (modeltext != nullptr) {
      modelfile_ = server_->dir() + "/server.lp";
      std::ofstream(modelfile_) << modeltext;
      options.insert(options.end(), {"--model", modelfile_});
    }
    server_->start(options);
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_->hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_->log();
    ASSERT_EQ(ZLVemptyenv(&localenv_), 0);
    ASSERT_EQ(ZLVsetintparam(localenv_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(localenv_), 0);
  }

  // A stub of the server's model 1 (for scripted answers, which no real model stands behind).
  void stub() {
    ASSERT_EQ(rmtnewstub(env_, &remote_), 0);
    remote_->remotenum = 1;
  }

  std::unique_ptr<loopserver> server_ = std::make_unique<loopserver>();
  ZLVenv *env_ = nullptr;
  ZLVenv *localenv_ = nullptr;
  ZLVmodel *remote_ = nullptr;
  std::string modelfile_;
};

double solve(ZLVmodel *m) {
  EXPECT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(ZLVgetenv(m));
  double objval = 1e100;
  EXPECT_EQ(ZLVgetdblattr(m, "ObjVal", &objval), 0);
  return objval;
}

// The copy core on a remote model downloads it: the copy is a local model of the target
// environment with the data of the same model built locally, and solves to the known optimum.
TEST_F(Download, CopyOfARemoteModelIsTheLocalModel) {
  struct row {
    const char *name;
    ZLVmodel *(*build)(ZLVenv *);
    double optimum;
  };
  const row rows[] = {{"LP with names, bounds and every sense", buildlp, 6.0},
                      {"MIP with SOS and a quadratic objective", buildmiqp, miqpbrute()},
                      {"MIP", buildmip, 40.0}};
  EXPECT_DOUBLE_EQ(miqpbrute(), -1.5);
  start();
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    remote_ = r.build(env_);
    ASSERT_NE(remote_, nullptr) << ZLVgeterrormsg(env_);
    ASSERT_GT(remote_->remotenum, 0);
    ZLVmodel *local = r.build(localenv_);
    ASSERT_NE(local, nullptr);
    ZLVmodel *copy = nullptr;
    ASSERT_EQ(dercopycore(remote_, localenv_, &copy, dercopyflags{}), 0) << ZLVgeterrormsg(env_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->remotenum, 0);
    expectsamemodel(copy, local);
    EXPECT_NEAR(solve(copy), r.optimum, 1e-6);
    ZLVfreemodel(copy);
    ZLVfreemodel(local);
    ZLVfreemodel(remote_);
    remote_ = nullptr;
  }
  EXPECT_NE(server_->log().find("cmd=46"), std::string::npos);
}

// General constraints come with the download: the maximum and the absolute value of the copy
// (with their names) are those of the model built locally, and the copy solves to the optimum
// worked out by hand.
TEST_F(Download, GeneralConstraintsTravelWithTheDownload) {
  // The loopback server takes no general constraints through a model update, so the server
  // reads the model itself.
  start("", GENMODEL);
  stub();
  const std::string file = ::testing::TempDir() + "download_gen.lp";
  std::ofstream(file) << GENMODEL;
  ZLVmodel *local = nullptr;
  ASSERT_EQ(ZLVreadmodel(localenv_, file.c_str(), &local), 0) << ZLVgeterrormsg(localenv_);
  std::remove(file.c_str());
  ZLVmodel *copy = nullptr;
  ASSERT_EQ(dercopycore(remote_, localenv_, &copy, dercopyflags{}), 0) << ZLVgeterrormsg(env_);
  ASSERT_NE(copy, nullptr);
  expectsamemodel(copy, local);
  ASSERT_EQ(intattr(copy, "NumGenConstrs"), 2);
  struct maxform {
    int resvar = -1, nvars = -1;
    std::vector<int> vars = std::vector<int>(2, -1);
    double constant = 0;
  };
  maxform got, want;
  for (auto [model, f] : {std::pair{copy, &got}, std::pair{local, &want}}) {
    EXPECT_EQ(ZLVgetgenconstrMax(model, 0, &f->resvar, &f->nvars, f->vars.data(), &f->constant), 0);
  }
  EXPECT_EQ(got.resvar, want.resvar);
  EXPECT_EQ(got.nvars, want.nvars);
  EXPECT_EQ(got.vars, want.vars);
  EXPECT_EQ(got.constant, want.constant);
  int resvar = -1, argvar = -1;
  int wantres = -2, wantarg = -2;
  EXPECT_EQ(ZLVgetgenconstrAbs(copy, 1, &resvar, &argvar), 0);
  EXPECT_EQ(ZLVgetgenconstrAbs(local, 1, &wantres, &wantarg), 0);
  EXPECT_EQ(resvar, wantres);
  EXPECT_EQ(argvar, wantarg);
  char *name = nullptr;
  EXPECT_EQ(ZLVgetstrattrelement(copy, "GenConstrName", 1, &name), 0);
  EXPECT_STREQ(name, "wabs");
  EXPECT_NEAR(solve(copy), 11.0, 1e-6);
  ZLVfreemodel(copy);
  ZLVfreemodel(local);
}

// A copy with other flags is made of the download: the relaxed copy of the MIP has the
// relaxation's optimum 41.25.
TEST_F(Download, RelaxedCopyIsMadeOfTheDownload) {
  start();
  remote_ = buildmip(env_);
  ASSERT_NE(remote_, nullptr) << ZLVgeterrormsg(env_);
  ZLVmodel *copy = nullptr;
  dercopyflags f;
  f.relax = 1;
  ASSERT_EQ(dercopycore(remote_, localenv_, &copy, f), 0) << ZLVgeterrormsg(env_);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(intattr(copy, "IsMIP"), 0);
  EXPECT_NEAR(solve(copy), 41.25, 1e-6);
  ZLVfreemodel(copy);
}

// Kind 2 is the presolved model of the server's model, which keeps the optimum; kind 1 (the
// model a sub-model came from) has no answer on a server that makes no sub-models.
TEST_F(Download, PresolvedAndParentKinds) {
  start();
  remote_ = buildmip(env_);
  ASSERT_NE(remote_, nullptr) << ZLVgeterrormsg(env_);
  ZLVmodel *presolved = nullptr;
  ASSERT_EQ(rmtdownloadmodel(remote_, localenv_, &presolved, 2), 0) << ZLVgeterrormsg(env_);
  ASSERT_NE(presolved, nullptr);
  EXPECT_EQ(presolved->remotenum, 0);
  EXPECT_NEAR(solve(presolved), 40.0, 1e-6);
  ZLVfreemodel(presolved);
  ZLVmodel *parent = nullptr;
  EXPECT_EQ(rmtdownloadmodel(remote_, localenv_, &parent, 1), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(parent, nullptr);
}

// Replies of the wrong shape or length end the download with 10022 and no model.
TEST_F(Download, MalformedRepliesGiveNoModel) {
  auto put = [](const std::vector<workerarg> &reply) {
    std::string bytes;
    zelvonserver::workerencode(46, reply, &bytes);
    return "PUT *cmd=46 200 hex=" + hexof(bytes) + "\n";
  };
  auto poll = [](const std::vector<std::vector<workerarg>> &replies) {
    std::string bytes;
    for (const auto &r : replies) zelvonserver::workerencode(46, r, &bytes);
    return "GET /api/v1/jobs/ 200 hex=" + hexof(bytes) + "\n";
  };
  std::vector<workerarg> shortfirst = onevarreply(0);
  shortfirst.resize(5);
  std::vector<workerarg> wrongtype = onevarreply(0);
  wrongtype[5] = arr<int32_t>(7, {0});  // column starts as 4-byte ints
  std::vector<workerarg> shortbeg = onevarreply(0);
  shortbeg[6] = arr<int32_t>(7, {});  // no column length for the variable
  const std::vector<workerarg> sos = {intv(0), arr<int32_t>(7, {}), arr<int32_t>(7, {}),
                                      arr<int32_t>(7, {}), arr<double>(8, {})};
  struct row {
    const char *what;
    std::string script;
  };
  const row rows[] = {
      {"first reply with 5 values", put(shortfirst)},
      {"column starts of the wrong type", put(wrongtype)},
      {"column lengths missing", put(shortbeg)},
      {"row index outside the rows", put(onevarreply(1))},
      {"SOS reply with 2 values", put(onevarreply(0)) + poll({{intv(0), intv(0)}})},
      {"SOS count without its arrays",
       put(onevarreply(0)) + poll({{intv(1), arr<int32_t>(7, {}), arr<int32_t>(7, {}),
                                    arr<int32_t>(7, {}), arr<double>(8, {})}})},
      {"general constraint of the wrong shape",
       put(onevarreply(0)) + poll({sos, {intv(1)}, {arr<char>(6, {}), intv(0), intv(0)}})},
      {"general constraint message missing", put(onevarreply(0)) + poll({sos, {intv(1)}})},
      {"final result of the wrong type", put(onevarreply(0)) + poll({sos, {intv(0)}, {dblv(0)}})},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    start(r.script);
    stub();
    ZLVmodel *copy = nullptr;
    EXPECT_EQ(rmtdownloadmodel(remote_, localenv_, &copy, 0), ZLV_ERROR_NETWORK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_STRNE(ZLVgeterrormsg(env_), "");
    remote_->remotenum = 0;  // the server knows no such model
    reset();
  }
  // The same replies well formed give the model: max x with x <= 2 and x in [0, 10] is 2.
  start(put(onevarreply(0)) + poll({sos, {intv(0)}, {intv(0)}}));
  stub();
  ZLVmodel *copy = nullptr;
  ASSERT_EQ(rmtdownloadmodel(remote_, localenv_, &copy, 0), 0) << ZLVgeterrormsg(env_);
  ASSERT_NE(copy, nullptr);
  EXPECT_NEAR(solve(copy), 2.0, 1e-9);
  ZLVfreemodel(copy);
  remote_->remotenum = 0;
}

}  // namespace
}  // namespace zelvon::test
