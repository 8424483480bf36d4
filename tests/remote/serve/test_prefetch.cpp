// The attribute cache of remote models against the loopback server: every kind of attribute
// (char, int, double, string; model, column and row level) read through the cache equals the
// uncached read and the local solve of the same model; marked attributes come in one exchange
// and unmarked ones once each; the five numbering parameters drop what depends on them; bad
// ranges and lists are refused before anything is sent; a malformed prefetch reply keeps
// nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "env/attrs/attrtable.h"
#include "remote/rmtmodel.h"
#include "rest/loopserver.h"
#include "worker.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

using zelvonserver::workerarg;

constexpr const char *PASSWORD = "prefetch-pw";

// max 8x + 5y + z  s.t.  c0: x + y + z <= 6,  c1: 9x + 5y <= 45,  x, y integer in [0, 10],
// z in [0, 1]: the optimum 41 at (5, 0, 1).
constexpr const char *MODEL =
    "Maximize\n obj: 8 x + 5 y + z\nSubject To\n c0: x + y + z <= 6\n c1: 9 x + 5 y <= 45\n"
    "Bounds\n x <= 10\n y <= 10\n z <= 1\nGenerals\n x y\nEnd\n";
constexpr int NVARS = 3;
constexpr int NCONSTRS = 2;

// One read of an attribute: its code and its values as text (doubles with all their digits).
struct reading {
  int rc = -1;
  std::vector<std::string> values;
  bool operator==(const reading &o) const { return rc == o.rc && values == o.values; }
};

std::ostream &operator<<(std::ostream &os, const reading &r) {
  os << "rc " << r.rc << ":";
  for (const std::string &v : r.values) os << " [" << v << "]";
  return os;
}

std::string dbltext(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// An attribute of the table: name, type and kind.
struct attrcase {
  const char *name;
  int type;
  int kind;
};

int countof(int kind) { return kind == OBJ_VAR ? NVARS : kind == OBJ_CONSTR ? NCONSTRS : 1; }

// Through the attribute getters: a scalar, a whole array, or the elements of a list.
reading readattr(ZLVmodel *model, const attrcase &a, const std::vector<int> *list = nullptr) {
  reading r;
  if (a.kind == OBJ_MODEL) {
    if (a.type == ATTR_INT) {
      int v = -77;
      r.rc = ZLVgetintattr(model, a.name, &v);
      r.values.push_back(std::to_string(v));
    } else if (a.type == ATTR_DBL) {
      double v = -77;
      r.rc = ZLVgetdblattr(model, a.name, &v);
      r.values.push_back(dbltext(v));
    } else {
      char *v = nullptr;
      r.rc = ZLVgetstrattr(model, a.name, &v);
      r.values.push_back(v != nullptr ? v : "(null)");
    }
    return r;
  }
  const int n = list != nullptr ? static_cast<int>(list->size()) : countof(a.kind);
  const int *ind = list != nullptr ? list->data() : nullptr;
  if (a.type == ATTR_CHAR) {
    std::string v(static_cast<size_t>(n), '?');
    r.rc = ind != nullptr ? ZLVgetcharattrlist(model, a.name, n, ind, v.data())
                          : ZLVgetcharattrarray(model, a.name, 0, n, v.data());
    for (char c : v) r.values.emplace_back(1, c);
  } else if (a.type == ATTR_INT) {
    std::vector<int> v(static_cast<size_t>(n), -77);
    r.rc = ind != nullptr ? ZLVgetintattrlist(model, a.name, n, ind, v.data())
                          : ZLVgetintattrarray(model, a.name, 0, n, v.data());
    for (int x : v) r.values.push_back(std::to_string(x));
  } else if (a.type == ATTR_DBL) {
    std::vector<double> v(static_cast<size_t>(n), -77);
    r.rc = ind != nullptr ? ZLVgetdblattrlist(model, a.name, n, ind, v.data())
                          : ZLVgetdblattrarray(model, a.name, 0, n, v.data());
    for (double x : v) r.values.push_back(dbltext(x));
  } else {
    std::vector<char *> v(static_cast<size_t>(n), nullptr);
    r.rc = ind != nullptr ? ZLVgetstrattrlist(model, a.name, n, ind, v.data())
                          : ZLVgetstrattrarray(model, a.name, 0, n, v.data());
    for (char *s : v) r.values.push_back(s != nullptr ? s : "(null)");
  }
  return r;
}

// The uncached array read of routine 14.
reading readuncached(ZLVmodel *model, const attrcase &a) {
  reading r;
  const int n = countof(a.kind);
  std::vector<char> buf(static_cast<size_t>(n) * 8, 0);
  r.rc = rmtgetattrarray(model, a.name, a.type, 0, n, nullptr, buf.data());
  for (int k = 0; k < n; ++k) {
    if (a.type == ATTR_CHAR) {
      r.values.emplace_back(1, buf[static_cast<size_t>(k)]);
    } else if (a.type == ATTR_INT) {
      int v = 0;
      std::memcpy(&v, buf.data() + 4 * k, 4);
      r.values.push_back(std::to_string(v));
    } else if (a.type == ATTR_DBL) {
      double v = 0;
      std::memcpy(&v, buf.data() + 8 * k, 8);
      r.values.push_back(dbltext(v));
    } else {
      char *s = nullptr;
      std::memcpy(&s, buf.data() + 8 * k, 8);
      r.values.push_back(s != nullptr ? s : "(null)");
    }
  }
  return r;
}

// A reply in the server's (big-endian) layout, as hex for the script.
std::string hexof(const std::vector<std::pair<int32_t, std::vector<workerarg>>> &replies) {
  std::string bytes;
  for (const auto &r : replies) zelvonserver::workerencode(r.first, r.second, &bytes);
  static const char *digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

workerarg intv(int32_t v) { return workerarg{1, 1, std::string(reinterpret_cast<char *>(&v), 4)}; }
workerarg dblv(double v) { return workerarg{2, 1, std::string(reinterpret_cast<char *>(&v), 8)}; }
workerarg dbls(const std::vector<double> &v) {
  return workerarg{8, static_cast<int64_t>(v.size()),
                   std::string(reinterpret_cast<const char *>(v.data()), v.size() * 8)};
}
workerarg ints(const std::vector<int32_t> &v) {
  return workerarg{7, static_cast<int64_t>(v.size()),
                   std::string(reinterpret_cast<const char *>(v.data()), v.size() * 4)};
}
workerarg bytes(const std::string &s) { return workerarg{6, static_cast<int64_t>(s.size()), s}; }

// The server with the model uploaded by a connected environment, and the same model local.
struct session {
  session() = default;
  session(const session &) = delete;
  session &operator=(const session &) = delete;
  ~session() {
    ZLVfreemodel(remote_);
    ZLVfreeenv(env_);
    ZLVfreemodel(local_);
    ZLVfreeenv(localenv_);
    server_.stop();
    for (const std::string &f : files_) std::remove(f.c_str());
  }

  std::string writefile(const char *name, const char *text) {
    const std::string path = server_.dir() + "/" + name;
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }

  // Both models optimized when asked; scripted answers first when given.
  void start(bool optimize, const std::string &script = "") {
    if (!script.empty()) server_.script(script);
    server_.start({"--password", PASSWORD});
    const std::string file = writefile("prefetch.lp", MODEL);
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ComputeServer", server_.hostport().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_) << "\n" << server_.log();
    ASSERT_EQ(ZLVreadmodel(env_, file.c_str(), &remote_), 0) << ZLVgeterrormsg(env_);
    ASSERT_GT(remote_->remotenum, 0);
    ASSERT_EQ(ZLVemptyenv(&localenv_), 0);
    ASSERT_EQ(ZLVsetintparam(localenv_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(localenv_), 0);
    ASSERT_EQ(ZLVreadmodel(localenv_, file.c_str(), &local_), 0);
    if (optimize) {
      ASSERT_EQ(ZLVoptimize(remote_), 0) << ZLVgeterrormsg(env_);
      ASSERT_EQ(ZLVoptimize(local_), 0);
    }
  }

  int count(const std::string &part) const {
    const std::string text = server_.log();
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Attribute reads the server answered one by one.
  int singles() const { return count("cmd=13\n") + count("cmd=14\n"); }

  loopserver server_;
  ZLVenv *env_ = nullptr;
  ZLVenv *localenv_ = nullptr;
  ZLVmodel *remote_ = nullptr;
  ZLVmodel *local_ = nullptr;
  std::vector<std::string> files_;
};

class Prefetch : public ::testing::Test, protected session {};

const std::vector<attrcase> KINDS = {
    {"ObjVal", ATTR_DBL, OBJ_MODEL},        {"NodeCount", ATTR_DBL, OBJ_MODEL},
    {"SolCount", ATTR_INT, OBJ_MODEL},      {"Status", ATTR_INT, OBJ_MODEL},
    {"X", ATTR_DBL, OBJ_VAR},               {"LB", ATTR_DBL, OBJ_VAR},
    {"VType", ATTR_CHAR, OBJ_VAR},          {"BranchPriority", ATTR_INT, OBJ_VAR},
    {"VarName", ATTR_STR, OBJ_VAR},         {"Slack", ATTR_DBL, OBJ_CONSTR},
    {"RHS", ATTR_DBL, OBJ_CONSTR},          {"Sense", ATTR_CHAR, OBJ_CONSTR},
    {"Lazy", ATTR_INT, OBJ_CONSTR},         {"ConstrName", ATTR_STR, OBJ_CONSTR},
};

// Marked attributes of every kind come in one exchange at the first read and equal both the
// uncached read and the local solve; list reads pick from the cached values; a model-level
// string is asked every time.
TEST_F(Prefetch, MarkedAttributesOfEveryKindComeInOneExchange) {
  start(true);
  for (const attrcase &a : KINDS) ASSERT_EQ(ZLVprefetchattr(remote_, a.name), 0) << a.name;
  ASSERT_EQ(ZLVprefetchattr(remote_, "ModelName"), 0);
  const int before = singles();
  std::vector<reading> got;
  for (const attrcase &a : KINDS) got.push_back(readattr(remote_, a));
  EXPECT_EQ(count("cmd=73\n"), 1);
  EXPECT_EQ(singles(), before);
  for (size_t k = 0; k < KINDS.size(); ++k) {
    SCOPED_TRACE(KINDS[k].name);
    EXPECT_EQ(got[k].rc, 0);
    EXPECT_EQ(got[k], readattr(local_, KINDS[k]));
    if (KINDS[k].kind != OBJ_MODEL) {
      EXPECT_EQ(got[k], readuncached(remote_, KINDS[k]));
    }
  }
  EXPECT_EQ(got[0].values[0], dbltext(41.0));
  EXPECT_EQ(got[8].values, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(got[13].values, (std::vector<std::string>{"c0", "c1"}));
  const int afteruncached = singles();
  // Lists and ranges from the cache, nothing sent.
  const std::vector<int> picks = {2, 0, 2};
  for (const attrcase &a : {KINDS[4], KINDS[6], KINDS[7], KINDS[8]}) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(readattr(remote_, a, &picks), readattr(local_, a, &picks));
  }
  double tail[2] = {0, 0};
  ASSERT_EQ(ZLVgetdblattrarray(remote_, "X", 1, 2, tail), 0);
  EXPECT_EQ(dbltext(tail[0]), got[4].values[1]);
  EXPECT_EQ(dbltext(tail[1]), got[4].values[2]);
  EXPECT_EQ(singles(), afteruncached);
  EXPECT_EQ(count("cmd=73\n"), 1);
  // The model-level string is never cached.
  const int named = count("cmd=13\n");
  const reading name = readattr(remote_, {"ModelName", ATTR_STR, OBJ_MODEL});
  EXPECT_EQ(name, readattr(local_, {"ModelName", ATTR_STR, OBJ_MODEL}));
  readattr(remote_, {"ModelName", ATTR_STR, OBJ_MODEL});
  EXPECT_EQ(count("cmd=13\n"), named + 2);
}

// Without marks each attribute is fetched whole at its first read and answered from the cache
// afterwards; a new optimization drops the cache.
TEST_F(Prefetch, UnmarkedAttributesAreFetchedOnceUntilTheNextSolve) {
  start(true);
  const int before = singles();
  for (const attrcase &a : KINDS) {
    SCOPED_TRACE(a.name);
    const reading first = readattr(remote_, a);
    EXPECT_EQ(first, readattr(remote_, a));
    EXPECT_EQ(first, readattr(local_, a));
  }
  EXPECT_EQ(singles(), before + static_cast<int>(KINDS.size()));
  EXPECT_EQ(count("cmd=73\n"), 0);
  // A changed bound and a new solve: the values are asked again and follow the server.
  for (ZLVmodel *m : {remote_, local_}) {
    ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 2, 0.0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
  }
  for (const attrcase &a : {KINDS[0], KINDS[4], KINDS[9]}) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(readattr(remote_, a), readattr(local_, a));
  }
  EXPECT_EQ(readattr(remote_, KINDS[0]).values[0], dbltext(40.0));
  EXPECT_EQ(singles(), before + static_cast<int>(KINDS.size()) + 3);
}

// A change of each numbering parameter drops exactly the attributes of its list: the next read
// of such an attribute asks the server again and gives what the local model gives with the same
// setting, while X stays cached.
TEST_F(Prefetch, NumberingParametersDropTheirAttributes) {
  start(true);
  struct dropcase {
    const char *param;
    int value;
    attrcase dropped;
  };
  const std::vector<dropcase> cases = {
      {"SolutionNumber", 1, {"Xn", ATTR_DBL, OBJ_VAR}},
      {"SolutionNumber", 1, {"PoolObjVal", ATTR_DBL, OBJ_MODEL}},
      {"StartNumber", 1, {"Start", ATTR_DBL, OBJ_VAR}},
      {"ObjNumber", 1, {"ObjN", ATTR_DBL, OBJ_VAR}},
      {"ObjNumber", 1, {"ObjPassNObjVal", ATTR_DBL, OBJ_MODEL}},  // ObjPassNumber is -1
      {"ObjPassNumber", 0, {"ObjPassNObjVal", ATTR_DBL, OBJ_MODEL}},
      {"ScenarioNumber", 1, {"ScenNObj", ATTR_DBL, OBJ_VAR}},
  };
  const attrcase kept = {"X", ATTR_DBL, OBJ_VAR};
  readattr(remote_, kept);
  for (const dropcase &c : cases) {
    SCOPED_TRACE(std::string(c.param) + " / " + c.dropped.name);
    const reading first = readattr(remote_, c.dropped);
    const int settled = singles();
    const bool stored = first.rc == 0 || first.rc == ZLV_ERROR_DATA_NOT_AVAILABLE;
    if (stored) {
      EXPECT_EQ(readattr(remote_, c.dropped), first);
      EXPECT_EQ(singles(), settled);
    }
    int old = 0;
    ASSERT_EQ(ZLVgetintparam(ZLVgetenv(remote_), c.param, &old), 0);
    ASSERT_NE(old, c.value);
    for (ZLVmodel *m : {remote_, local_}) {
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), c.param, c.value), 0);
    }
    const int mark = singles();
    // A failed read leaves its output to the getter; only the code is compared then.
    const reading got = readattr(remote_, c.dropped);
    const reading want = readattr(local_, c.dropped);
    EXPECT_EQ(got.rc, want.rc);
    if (want.rc == 0) {
      EXPECT_EQ(got.values, want.values);
    }
    EXPECT_EQ(singles(), mark + 1);
    readattr(remote_, kept);
    EXPECT_EQ(singles(), mark + 1);
    for (ZLVmodel *m : {remote_, local_}) ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), c.param, old), 0);
  }
}

// Ranges, lists, types and access forms the attribute does not allow fail before anything is
// sent and leave the output untouched.
TEST_F(Prefetch, BadRangesAndListsSendNothing) {
  start(true);
  struct badcase {
    const char *what;
    const char *name;
    int start, len;
    std::vector<int> list;  // empty: a range read
    bool asint;
    int rc;
  };
  const std::vector<badcase> cases = {
      {"negative start", "X", -1, 2, {}, false, ZLV_ERROR_INDEX_OUT_OF_RANGE},
      {"range past the end", "X", 2, 2, {}, false, ZLV_ERROR_INDEX_OUT_OF_RANGE},
      {"row range past the end", "Slack", 0, 3, {}, false, ZLV_ERROR_INDEX_OUT_OF_RANGE},
      {"negative index", "X", 0, 2, {0, -1}, false, ZLV_ERROR_INDEX_OUT_OF_RANGE},
      {"index past the end", "X", 0, 2, {1, 3}, false, ZLV_ERROR_INDEX_OUT_OF_RANGE},
      {"wrong type", "X", 0, 2, {}, true, ZLV_ERROR_UNKNOWN_ATTRIBUTE},
      {"scalar as array", "ObjVal", 0, 1, {}, false, ZLV_ERROR_UNKNOWN_ATTRIBUTE},
      {"unknown name", "NoSuchAttr", 0, 1, {}, false, ZLV_ERROR_UNKNOWN_ATTRIBUTE},
  };
  ASSERT_EQ(ZLVprefetchattr(remote_, "X"), 0);
  const int before = singles();
  for (const badcase &c : cases) {
    SCOPED_TRACE(c.what);
    double out[4] = {-5, -5, -5, -5};
    int iout[4] = {-5, -5, -5, -5};
    int rc;
    if (c.asint) {
      rc = ZLVgetintattrarray(remote_, c.name, c.start, c.len, iout);
    } else if (!c.list.empty()) {
      rc = ZLVgetdblattrlist(remote_, c.name, static_cast<int>(c.list.size()), c.list.data(), out);
    } else {
      rc = ZLVgetdblattrarray(remote_, c.name, c.start, c.len, out);
    }
    EXPECT_EQ(rc, c.rc);
    for (double v : out) EXPECT_EQ(v, -5);
    for (int v : iout) EXPECT_EQ(v, -5);
  }
  EXPECT_EQ(singles(), before);
  EXPECT_EQ(count("cmd=73\n"), 0);
}

// A prefetch reply of the wrong size or type fails with 10022 and keeps nothing: the next reads
// ask the (real) server one by one and give the right values.
TEST(PrefetchReplies, MalformedPrefetchRepliesCacheNothing) {
  const std::string names = std::string("x\0y\0z\0", 6);
  struct replycase {
    const char *what;
    std::vector<workerarg> x, varname;  // the replies for X and VarName
  };
  const std::vector<replycase> cases = {
      {"short array", {intv(0), dbls({5, 0})}, {intv(0), bytes(names)}},
      {"ints for doubles", {intv(0), ints({5, 0, 1})}, {intv(0), bytes(names)}},
      {"two names for three", {intv(0), dbls({5, 0, 1})}, {intv(0), bytes(std::string("x\0y\0", 4))}},
      {"names without the last NUL", {intv(0), dbls({5, 0, 1})}, {intv(0), bytes(std::string("x\0y\0z", 5))}},
      {"a scalar for an array", {intv(0), dblv(5)}, {intv(0), bytes(names)}},
  };
  for (const replycase &c : cases) {
    SCOPED_TRACE(c.what);
    // The request goes unanswered by the real server; the poll gets the scripted replies.
    session t;
    t.start(true, "PUT *cmd=73 200\nGET *call=73 200 hex=" +
                      hexof({{73, c.x}, {73, c.varname}}) + "\n");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(ZLVprefetchattr(t.remote_, "X"), 0);
    ASSERT_EQ(ZLVprefetchattr(t.remote_, "VarName"), 0);
    double x[3] = {-5, -5, -5};
    EXPECT_EQ(ZLVgetdblattrarray(t.remote_, "X", 0, 3, x), ZLV_ERROR_NETWORK);
    for (double v : x) EXPECT_EQ(v, -5);
    EXPECT_EQ(t.count("cmd=73"), 1);
    const int before = t.singles();
    const attrcase ax = {"X", ATTR_DBL, OBJ_VAR};
    const attrcase an = {"VarName", ATTR_STR, OBJ_VAR};
    EXPECT_EQ(readattr(t.remote_, ax), readattr(t.local_, ax));
    EXPECT_EQ(readattr(t.remote_, an), readattr(t.local_, an));
    EXPECT_EQ(t.singles(), before + 2);
  }
}

}  // namespace
}  // namespace zelvon::test
