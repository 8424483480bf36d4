// Recording with Record=1 and replay of the recording: the small LP
//   max x + 2 y - z  subject to  c0: x + y + z <= 4,  x in [0,10], y in [0,3], z in [0,5]
// (optimum 7), built, changed and solved while recording, replays to the same optimum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rectest.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class recording : public recordingdir {
 protected:


  // Builds "ex" by pieces (new model, an added constraint, the sense set later) and solves it.
  static ZLVmodel *buildex(ZLVenv *env) {
    double obj[] = {1, 2, -1};
    double lb[] = {0, 0, 0};
    double ub[] = {10, 3, 5};
    const char *names[] = {"x", "y", "z"};
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &m, "ex", 3, obj, lb, ub, nullptr, const_cast<char **>(names)), 0);
    const int ind[] = {0, 1, 2};
    const double val[] = {1, 1, 1};
    EXPECT_EQ(ZLVaddconstr(m, 3, ind, val, '<', 4, "c0"), 0);
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", -1), 0);
    return m;
  }

  static double objval(ZLVmodel *m) {
    double v = 0;
    EXPECT_EQ(ZLVgetdblattr(m, "ObjVal", &v), 0);
    return v;
  }


};

TEST_F(recording, buildsolvereplaysametheoptimum) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m = buildex(env);
  ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(m), "ResultFile", "out/ex.sol"), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_NEAR(objval(m), 7, 1e-9);
  // A bound change and a second solve: y may reach 4 now, the optimum becomes 8.
  ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 1, 4.0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_NEAR(objval(m), 8, 1e-9);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  ASSERT_TRUE(std::filesystem::exists("recording000.zlvr"));
  const std::string bytes = readfile("recording000.zlvr");
  // The end record closes a complete recording.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\0\0\0\x29\0\0\0\0", 8));
  // The result file is stored under the working directory's fixed name.
  EXPECT_NE(bytes.find("result.sol"), std::string::npos);
  EXPECT_EQ(bytes.find("out/ex.sol"), std::string::npos);

  std::filesystem::remove("result.sol");
  std::string out;
  ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
  EXPECT_NE(out.find("*Replay* Create new Zelvon model (0 rows, 3 cols)"), std::string::npos);
  EXPECT_NE(out.find("*Replay* Add 1 new constraints"), std::string::npos);
  EXPECT_NE(out.find("*Replay* Change 1 variable bounds"), std::string::npos);
  EXPECT_NE(out.find("*Replay* Replay complete"), std::string::npos) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
  EXPECT_EQ(out.find("leaked"), std::string::npos) << out;
  // The replayed model's last solve wrote its result: the optimum of the changed model.
  const std::string sol = readfile("result.sol");
  EXPECT_NE(sol.find("Objective value = 8"), std::string::npos) << sol;
}

}  // namespace
}  // namespace zelvon::test
