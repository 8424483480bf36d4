// The MIP log as a log callback receives it: the model summary's count of binary variables for a
// model read from an MPS file, and the final report's solution line against the solution pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {
namespace {

void appendline(const char *msg, void *data) { static_cast<std::string *>(data)->append(msg); }

class MipReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    for (ZLVmodel *m : models) ZLVfreemodel(m);
    ZLVfreeenv(env);
  }
  // Optimizes with the log going to the callback only; returns the log.
  std::string optimize(ZLVmodel *m) {
    std::string log;
    EXPECT_EQ(ZLVsetlogcallbackfunc(m, appendline, &log), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    EXPECT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(ZLVsetlogcallbackfunc(m, nullptr, nullptr), 0);
    return log;
  }
  static std::string lineof(const std::string &log, const std::string &start) {
    const size_t at = log.find("\n" + start);
    if (at == std::string::npos) return "";
    const size_t end = log.find('\n', at + 1);
    return log.substr(at + 1, end - at - 1);
  }
  ZLVenv *env = nullptr;
  std::vector<ZLVmodel *> models;
};

// Columns between the integer markers without bounds are integers in [0, 1], the binaries of
// the format; BV columns are binary too; an integer with an upper bound of 5 is not.
TEST_F(MipReportTest, BinariesOfAnMpsModel) {
  struct mpscase {
    const char *what;
    const char *bounds;  // BOUNDS lines for X3
    const char *line;
  };
  const mpscase table[] = {
      {"integers of the markers", "", "Variable types: 1 continuous, 3 integer (3 binary)"},
      {"one integer up to 5", " UP BND       X3        5.0\n",
       "Variable types: 1 continuous, 3 integer (2 binary)"},
      {"a BV bound", " BV BND       X3\n", "Variable types: 1 continuous, 3 integer (3 binary)"},
      {"a marker integer fixed at 1", " FX BND       X3        1.0\n",
       "Variable types: 1 continuous, 3 integer (2 binary)"},
  };
  for (const mpscase &c : table) {
    SCOPED_TRACE(c.what);
    const std::string path = ::testing::TempDir() + "zlv_binaries.mps";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "NAME          BIN\n"
                 "ROWS\n"
                 " N  OBJ\n"
                 " L  C1\n"
                 "COLUMNS\n"
                 "    MARKER                 'MARKER'                 'INTORG'\n"
                 "    X1        OBJ       -1.0           C1        1.0\n"
                 "    X2        OBJ       -2.0           C1        1.0\n"
                 "    X3        OBJ       -3.0           C1        1.0\n"
                 "    MARKER                 'MARKER'                 'INTEND'\n"
                 "    Y         OBJ       -1.0           C1        1.0\n"
                 "RHS\n"
                 "    RHS       C1        2.5\n"
                 "BOUNDS\n"
                 " UP BND       Y         4.0\n"
                 "%s"
                 "ENDATA\n",
                 c.bounds);
    std::fclose(f);
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, path.c_str(), &m), 0);
    models.push_back(m);
    std::remove(path.c_str());
    const std::string log = optimize(m);
    EXPECT_EQ(lineof(log, "Variable types:"), c.line) << log;
  }
}

// x0 + ... + x4 <= 3 over binaries with costs -1 .. -5: the pool search of the best k solutions
// keeps k of them. The solution line counts them and lists their objective values in pool
// order, the first three and the last one when there are five or more.
TEST_F(MipReportTest, SolutionLineListsThePool) {
  for (int keep : {1, 2, 4, 5, 9}) {
    SCOPED_TRACE(keep);
    double obj[] = {-1, -2, -3, -4, -5};
    char vtype[] = {'B', 'B', 'B', 'B', 'B'};
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &m, "pool", 5, obj, nullptr, nullptr, vtype, nullptr), 0);
    models.push_back(m);
    const int ind[] = {0, 1, 2, 3, 4};
    const double one[] = {1, 1, 1, 1, 1};
    ASSERT_EQ(ZLVaddconstr(m, 5, ind, one, '<', 3, "c"), 0);
    ZLVenv *menv = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(menv, "PoolSearchMode", 2), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "PoolSolutions", keep), 0);
    const std::string log = optimize(m);
    int count = 0;
    ASSERT_EQ(ZLVgetintattr(m, "SolCount", &count), 0);
    ASSERT_EQ(count, keep);
    std::vector<double> pool(count);
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(ZLVsetintparam(menv, "SolutionNumber", k), 0);
      ASSERT_EQ(ZLVgetdblattr(m, "PoolObjVal", &pool[k]), 0);
    }
    // The best solution costs -12 (x2, x3, x4); the pool is sorted.
    EXPECT_EQ(pool[0], -12.0);
    for (int k = 1; k < count; ++k) EXPECT_LE(pool[k - 1], pool[k]);
    std::ostringstream want;
    want << "Solution count " << count << ": ";
    char text[64];
    if (count >= 5) {
      for (int k = 0; k < 3; ++k) {
        std::snprintf(text, sizeof text, "%g ", pool[k]);
        want << text;
      }
      std::snprintf(text, sizeof text, "... %g", pool[count - 1]);
      want << text;
    } else {
      for (int k = 0; k < count; ++k) {
        std::snprintf(text, sizeof text, "%g ", pool[k]);
        want << text;
      }
    }
    EXPECT_EQ(lineof(log, "Solution count"), want.str()) << log;
    // The pool search reports the worst value it lists as the limit of what it proved.
    std::snprintf(text, sizeof text, "No other solutions better than %g", pool[count - 1]);
    EXPECT_EQ(lineof(log, "No other solutions"), text) << log;
  }
}

}  // namespace
}  // namespace zelvon::test
