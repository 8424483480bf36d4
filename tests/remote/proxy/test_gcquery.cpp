// The general-constraint and nonlinear queries of a remote model against the loopback server:
// a model the server read from a file reads back, constraint by constraint, as the same file
// read locally; the size query and the caller's count rule of the node arrays; look-ups by
// name; a general constraint read with the getter of another kind; malformed replies fail
// with 10022 and write nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"
#include "remote/proxy/proxy.h"
#include "remote/serve/serve.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr const char *PASSWORD = "gcquery-pw";

// x0..x3 continuous, b binary; a general constraint of each of five kinds and two nonlinear
// constraints, written as a model file.
void writemodel(const std::string &path) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  double lb[] = {0.5, 0, 0, -4, 0};
  double ub[] = {3, 10, 20, 4, 1};
  char vtype[] = {'C', 'C', 'C', 'C', 'B'};
  const char *names[] = {"x0", "x1", "x2", "x3", "b"};
  ZLVmodel *m = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &m, "gc", 5, nullptr, lb, ub, vtype, const_cast<char **>(names)), 0);
  const int row[] = {0, 1, 2};
  const double one[] = {1, 1, 1};
  ASSERT_EQ(ZLVaddconstr(m, 3, row, one, '<', 30, "cap"), 0);
  const int pair[] = {0, 3};
  ASSERT_EQ(ZLVaddgenconstrMax(m, "top", 1, 2, pair, 1.5), 0);
  const int ind[] = {0, 2};
  const double val[] = {2, -1};
  ASSERT_EQ(ZLVaddgenconstrIndicator(m, "ifb", 4, 1, 2, ind, val, '<', 1.25), 0);
  const double xp[] = {0, 1, 3};
  const double yp[] = {0, 2, 3};
  ASSERT_EQ(ZLVaddgenconstrPWL(m, "steps", 0, 2, 3, xp, yp), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, "size", 1, 3), 0);
  ASSERT_EQ(ZLVaddgenconstrExp(m, "grow", 0, 2, "FuncPieces=-1 FuncPieceError=0.01"), 0);
  // x1 - exp(x0) = 0 and x2 - exp(x3) = 0.
  const int op[] = {3, 1, 13, 1};
  const double first[] = {0, 1, 0, 0};
  const double second[] = {0, 2, 0, 3};
  const int parent[] = {-1, 0, 0, 2};
  ASSERT_EQ(ZLVaddnlconstr(m, 4, op, first, parent, '=', 0.0, "n1"), 0);
  ASSERT_EQ(ZLVaddnlconstr(m, 4, op, second, parent, '=', 0.0, "n2"), 0);
  // The objective's nonlinear part: exp(x0).
  const int objop[] = {13, 1};
  const double objdata[] = {0, 0};
  const int objparent[] = {-1, 0};
  ASSERT_EQ(ZLVsetnlobj(m, 2, objop, objdata, objparent), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, path.c_str()), 0) << ZLVgeterrormsg(env);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
}

class GcQuery : public ::testing::Test {
 protected:
  void TearDown() override { release(); }

  // Frees both models and environments and ends the server, leaving a fresh one to start.
  void release() {
    if (remote_ != nullptr) remote_->remotenum = 0;  // the server frees its model with the job
    ZLVfreemodel(remote_);
    ZLVfreemodel(local_);
    ZLVfreeenv(env_);
    ZLVfreeenv(localenv_);
    remote_ = local_ = nullptr;
    env_ = localenv_ = nullptr;
    server_->stop();
    std::remove(file_.c_str());
    server_ = std::make_unique<loopserver>();
  }

  // The server reads the model file as its model 1; the client's stub of it; the same file
  // read locally. A script, when given, replaces answers of the server.
  void start(const std::string &script = "") {
    file_ = server_->dir() + "/gc.lp";
    writemodel(file_);
    if (!script.empty()) server_->script(script);
    server_->start({"--password", PASSWORD, "--model", file_});
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_->hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_->log();
    ASSERT_EQ(rmtnewstub(env_, &remote_), 0);
    remote_->data->numvars = 5;
    remote_->data->numconstrs = 1;
    remote_->remotenum = 1;
    ASSERT_EQ(ZLVemptyenv(&localenv_), 0);
    ASSERT_EQ(ZLVsetintparam(localenv_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(localenv_), 0);
    ASSERT_EQ(ZLVreadmodel(localenv_, file_.c_str(), &local_), 0) << ZLVgeterrormsg(localenv_);
  }

  int count(const std::string &part) const {
    const std::string text = server_->log();
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<loopserver> server_ = std::make_unique<loopserver>();
  std::string file_;
  ZLVenv *env_ = nullptr;
  ZLVenv *localenv_ = nullptr;
  ZLVmodel *remote_ = nullptr;
  ZLVmodel *local_ = nullptr;
};

// Every output of the getter of a general constraint's kind, as one comparable record.
struct gcread {
  int rc = -1;
  std::vector<double> values;  // the scalars and arrays in the getter's order
  bool operator==(const gcread &o) const { return rc == o.rc && values == o.values; }
};

gcread readgc(ZLVmodel *m, int id, int type) {
  gcread r;
  int a = -7, b = -7, n = -7;
  double d = -7;
  char sense = '?';
  std::vector<int> vars(8, -7);
  std::vector<double> vals(8, -7), ys(8, -7);
  switch (type) {
    case GC_MAX:
      r.rc = ZLVgetgenconstrMax(m, id, &a, &n, vars.data(), &d);
      r.values = {double(a), double(n), d};
      break;
    case GC_INDICATOR:
      r.rc = ZLVgetgenconstrIndicator(m, id, &a, &b, &n, vars.data(), vals.data(), &sense, &d);
      r.values = {double(a), double(b), double(n), double(sense), d};
      break;
    case GC_PWL:
      r.rc = ZLVgetgenconstrPWL(m, id, &a, &b, &n, vals.data(), ys.data());
      r.values = {double(a), double(b), double(n)};
      break;
    case GC_ABS:
      r.rc = ZLVgetgenconstrAbs(m, id, &a, &b);
      r.values = {double(a), double(b)};
      break;
    case GC_EXP:
      r.rc = ZLVgetgenconstrExp(m, id, &a, &b);
      r.values = {double(a), double(b)};
      break;
    default:
      ADD_FAILURE() << "a kind this test does not read: " << type;
  }
  for (int v : vars) r.values.push_back(v);
  r.values.insert(r.values.end(), vals.begin(), vals.end());
  r.values.insert(r.values.end(), ys.begin(), ys.end());
  return r;
}

TEST_F(GcQuery, GeneralConstraintsReadBackAsTheLocalOnes) {
  start();
  int numgc = 0;
  ASSERT_EQ(ZLVgetintattr(local_, "NumGenConstrs", &numgc), 0);
  ASSERT_EQ(numgc, 5);
  for (int i = 0; i < numgc; ++i) {
    SCOPED_TRACE(i);
    int type = -1;
    ASSERT_EQ(ZLVgetintattrelement(local_, "GenConstrType", i, &type), 0);
    const gcread want = readgc(local_, i, type);
    ASSERT_EQ(want.rc, 0);
    const gcread got = readgc(remote_, i, type);
    EXPECT_EQ(got.rc, 0) << ZLVgeterrormsg(env_);
    EXPECT_EQ(got.values, want.values);
  }
  EXPECT_EQ(count("cmd=59\n"), numgc);
  // The getter of another kind: the local message of the kind test, as for a local model.
  int top = -1;
  for (int i = 0; i < numgc; ++i) {
    int type = -1;
    ASSERT_EQ(ZLVgetintattrelement(local_, "GenConstrType", i, &type), 0);
    if (type == GC_MAX) top = i;
  }
  ASSERT_GE(top, 0);
  int x = -7, y = -7;
  EXPECT_EQ(ZLVgetgenconstrExp(remote_, top, &x, &y), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find("General constraint has type 0"),
            std::string::npos)
      << ZLVgeterrormsg(env_);
  EXPECT_EQ(x, -7);
  // An index the server does not have.
  EXPECT_EQ(ZLVgetgenconstrAbs(remote_, 9, &x, &y), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(x, -7);
}

TEST_F(GcQuery, NonlinearConstraintsReadBackAsTheLocalOnes) {
  start();
  int numnl = 0;
  ASSERT_EQ(ZLVgetintattr(local_, "NumNLConstrs", &numnl), 0);
  ASSERT_EQ(numnl, 2);
  for (int i = 0; i < numnl; ++i) {
    SCOPED_TRACE(i);
    int want = 0, got = 0;
    ASSERT_EQ(ZLVgetnlconstr(local_, i, &want, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVgetnlconstr(remote_, i, &got, nullptr, nullptr, nullptr), 0)
        << ZLVgeterrormsg(env_);
    ASSERT_EQ(got, want);
    ASSERT_GT(want, 0);
    std::vector<int> lop(want), lpar(want), rop(want, -7), rpar(want, -7);
    std::vector<double> ldata(want), rdata(want, -7);
    ASSERT_EQ(ZLVgetnlconstr(local_, i, &want, lop.data(), ldata.data(), lpar.data()), 0);
    ASSERT_EQ(ZLVgetnlconstr(remote_, i, &got, rop.data(), rdata.data(), rpar.data()), 0);
    EXPECT_EQ(rop, lop);
    EXPECT_EQ(rdata, ldata);
    EXPECT_EQ(rpar, lpar);
    // A count other than the expression's fills nothing.
    int wrong = want + 1;
    std::vector<int> untouched(want + 1, -7);
    EXPECT_EQ(ZLVgetnlconstr(remote_, i, &wrong, untouched.data(), rdata.data(), untouched.data()),
              ZLV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(wrong, want + 1);
    for (int v : untouched) EXPECT_EQ(v, -7);
  }
  // Look-ups by name, known and unknown.
  for (const char *name : {"n1", "n2", "none"}) {
    SCOPED_TRACE(name);
    int li = -5, ri = -5;
    const int lrc = ZLVgetnlconstrbyname(local_, name, &li);
    EXPECT_EQ(ZLVgetnlconstrbyname(remote_, name, &ri), lrc) << ZLVgeterrormsg(env_);
    EXPECT_EQ(ri, li);
  }
  // The objective's nonlinear part: its size, then its nodes.
  int objnodes = -1, localnodes = -2;
  ASSERT_EQ(ZLVgetnlobj(local_, &localnodes, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ZLVgetnlobj(remote_, &objnodes, nullptr, nullptr, nullptr), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(objnodes, localnodes);
  EXPECT_EQ(objnodes, 2);
  if (objnodes > 0) {
    std::vector<int> lop(objnodes), lpar(objnodes), rop(objnodes, -7), rpar(objnodes, -7);
    std::vector<double> ldata(objnodes), rdata(objnodes, -7);
    ASSERT_EQ(ZLVgetnlobj(local_, &localnodes, lop.data(), ldata.data(), lpar.data()), 0);
    ASSERT_EQ(ZLVgetnlobj(remote_, &objnodes, rop.data(), rdata.data(), rpar.data()), 0);
    EXPECT_EQ(rop, lop);
    EXPECT_EQ(rdata, ldata);
    EXPECT_EQ(rpar, lpar);
  }
  // An index outside the server's constraints fails like a local one, with the same message.
  int n = -3;
  EXPECT_EQ(ZLVgetnlconstr(local_, 5, &n, nullptr, nullptr, nullptr), ZLV_ERROR_INVALID_ARGUMENT);
  const std::string localmsg = ZLVgeterrormsg(localenv_);
  EXPECT_EQ(ZLVgetnlconstr(remote_, 5, &n, nullptr, nullptr, nullptr), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(n, -3);
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find(localmsg),
            std::string::npos) << ZLVgeterrormsg(env_);
}

// A scripted reply in the server's (big-endian) layout, as hex for the script.
std::string hexreply(int32_t routine, const std::vector<zelvonserver::workerarg> &args) {
  std::string bytes;
  zelvonserver::workerencode(routine, args, &bytes);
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
  const bool scalar = type == RMT_INT || type == RMT_DOUBLE;
  return zelvonserver::workerarg{
      type, static_cast<int64_t>(scalar ? 1 : v.size()),
      std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T))};
}

TEST_F(GcQuery, MalformedRepliesFailAndWriteNothing) {
  using zelvonserver::workerarg;
  const workerarg ok = arg<int32_t>(RMT_INT, {0});
  const workerarg name = workerarg{RMT_BYTES, 4, std::string("abs\0", 4)};
  struct scriptcase {
    const char *what;
    std::string script;
    int query;  // 0 general constraint, 1 nonlinear constraint, 2 by name
  };
  const std::vector<scriptcase> cases = {
      {"first reply with two values",
       "PUT *cmd=59 200 hex=" + hexreply(59, {ok, ok}) + "\n", 0},
      // An absolute-value entry that is missing its argument variable.
      {"entry of the wrong shape",
       "GET *call=1 200 hex=" +
           hexreply(59, {name, arg<int32_t>(RMT_INT, {GC_ABS}),
                         arg<int32_t>(RMT_INT, {1})}) + "\n", 0},
      // An entry naming a variable the model does not have.
      {"entry out of range",
       "GET *call=1 200 hex=" +
           hexreply(59, {name, arg<int32_t>(RMT_INT, {GC_ABS}),
                         arg<int32_t>(RMT_INT, {1}), arg<int32_t>(RMT_INT, {40})}) + "\n", 0},
      // Four nodes announced, three sent.
      {"short node arrays",
       "PUT *cmd=87 200 hex=" +
           hexreply(87, {ok, arg<int32_t>(RMT_INT, {4}), arg<int32_t>(RMT_INTARRAY, {3, 1, 13}),
                         arg<double>(RMT_DBLARRAY, {0, 1, 0}),
                         arg<int32_t>(RMT_INTARRAY, {-1, 0, 0})}) + "\n", 1},
      // The data as ints.
      {"node data of the wrong type",
       "PUT *cmd=87 200 hex=" +
           hexreply(87, {ok, arg<int32_t>(RMT_INT, {1}), arg<int32_t>(RMT_INTARRAY, {1}),
                         arg<int32_t>(RMT_INTARRAY, {1}), arg<int32_t>(RMT_INTARRAY, {-1})}) +
           "\n", 1},
      {"name reply without the index",
       "PUT *cmd=88 200 hex=" + hexreply(88, {ok}) + "\n", 2},
  };
  for (const scriptcase &c : cases) {
    SCOPED_TRACE(c.what);
    release();
    start(c.script);
    int a = -7, b = -7, n = 4;
    std::vector<int> op(4, -7), par(4, -7);
    std::vector<double> data(4, -7);
    switch (c.query) {
      case 0:
        EXPECT_EQ(ZLVgetgenconstrAbs(remote_, 3, &a, &b), ZLV_ERROR_NETWORK);
        break;
      case 1:
        EXPECT_EQ(ZLVgetnlconstr(remote_, 0, &n, op.data(), data.data(), par.data()),
                  ZLV_ERROR_NETWORK);
        break;
      default:
        EXPECT_EQ(ZLVgetnlconstrbyname(remote_, "n1", &a), ZLV_ERROR_NETWORK);
        break;
    }
    EXPECT_EQ(b, -7);
    EXPECT_EQ(n, 4);
    for (int v : op) EXPECT_EQ(v, -7);
    for (double v : data) EXPECT_EQ(v, -7);
    for (int v : par) EXPECT_EQ(v, -7);
    if (c.query == 0) {
      EXPECT_EQ(a, -7);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
