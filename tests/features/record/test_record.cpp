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


// The calls that make derived models, write model files, compute an IIS, relax an infeasible
// model or tune are recorded and repeated by the replay.
TEST_F(recording, derivedmodelsfilewritesiisrelaxationandtuning) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m = buildex(env);
  ASSERT_EQ(ZLVoptimize(m), 0);
  // A copy and the relaxed model of the LP, each solved to the optimum 7; the fixed model of a
  // continuous model is no model and is not recorded.
  ZLVmodel *copy = nullptr, *fixed = nullptr, *none = nullptr;
  ASSERT_EQ(ZLVcopymodeltoenv(m, nullptr, &copy), 0);
  ASSERT_EQ(ZLVrelaxmodel(m, &fixed), 0);
  ASSERT_EQ(ZLVfixmodel(m, &none), 0);
  ASSERT_EQ(none, nullptr);
  for (ZLVmodel *d : {copy, fixed}) {
    ASSERT_EQ(ZLVoptimize(d), 0);
    EXPECT_NEAR(objval(d), 7, 1e-9);
  }
  // A model file under a directory is stored under the working directory's name.
  std::filesystem::create_directory("sub");
  ASSERT_EQ(ZLVwrite(copy, "sub/copy.lp"), 0);
  ASSERT_EQ(ZLVwrite(copy, "copy.sol"), 0);  // not a model file: not repeated
  ZLVfreemodel(copy);
  ZLVfreemodel(fixed);
  // Made infeasible (x + y + z >= 20 cannot hold with the bounds' sum 18): IIS, then the
  // relaxation with unit penalties on the row, whose least violation is 2.
  const int ind[] = {0, 1, 2};
  const double val[] = {1, 1, 1};
  ASSERT_EQ(ZLVaddconstr(m, 3, ind, val, '>', 20, "c1"), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_INFEASIBLE);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  const double rhspen[] = {1, 1};
  double feasobj = 0;
  ASSERT_EQ(ZLVfeasrelax(m, 0, 0, nullptr, nullptr, rhspen, &feasobj), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  // A tuning run of the baseline set only, recorded and repeated.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_TUNENUMPARAMSETS", 1), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "TuneOutput", 0), 0);
  EXPECT_EQ(ZLVtunemodel(m), 0);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  const std::string bytes = readfile("recording000.zlvr");
  EXPECT_NE(bytes.find("result.lp"), std::string::npos);
  EXPECT_EQ(bytes.find("sub/copy.lp"), std::string::npos);
  EXPECT_EQ(bytes.find("copy.sol"), std::string::npos);

  std::string out;
  EXPECT_EQ(replay("recording000.zlvr", &out), 0) << out;
  for (const char *line :
       {"*Replay* Create a derived Zelvon model (type = 0)",
        "*Replay* Create a derived Zelvon model (type = 2)", "*Replay* Write to file 'result.lp'",
        "*Replay* Compute IIS", "*Replay* FeasRelax", "*Replay* Tune"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // Everything replayed to the recorded answers.
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
  EXPECT_EQ(out.find("Unable to find"), std::string::npos) << out;
  EXPECT_EQ(readfile("result.lp"), readfile("sub/copy.lp"));
}


// Entries that apply a model's pending changes on their own way (a presolved model of it, a
// file read into it) record those changes first, so the replayed model gets them too.
TEST_F(recording, changesappliedbyotherentriesarerecorded) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m = buildex(env);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // y <= 2 through a new row, applied by the presolved model: the optimum becomes 6.
  const int y[] = {1};
  const double one[] = {1};
  ASSERT_EQ(ZLVaddconstr(m, 1, y, one, '<', 2, "c1"), 0);
  ZLVmodel *pre = nullptr;
  ASSERT_EQ(ZLVpresolvemodel(m, &pre), 0);
  ZLVfreemodel(pre);
  // x <= 1 through a bound, applied by a read start file.
  ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 0, 1.0), 0);
  writefile("s.mst", "# MIP start\nx 1\n");
  ASSERT_EQ(ZLVread(m, "s.mst"), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_NEAR(objval(m), 5, 1e-9);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  std::string out;
  ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
  EXPECT_NE(out.find("*Replay* Add 1 new constraints"), std::string::npos) << out;
  EXPECT_NE(out.find("*Replay* Change 1 variable bounds"), std::string::npos) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
}

}  // namespace
}  // namespace zelvon::test
