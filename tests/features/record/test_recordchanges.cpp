// Recording and replay of the less common model changes: quadratic objective terms, SOS, general
// and quadratic constraints, MIP starts, hints and the other per-element attributes, warm
// starts. Each session records a change on the small LP
//   max x + 2 y - z  subject to  c0: x + y + z <= 4,  x in [0,10], y in [0,3], z in [0,5]
// and writes the changed model; the replay must rebuild the same model (the written files are
// compared) and, where the session solves, reach the same answer (the replay's own checks of
// counts and results print no mismatch).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rectest.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class recordchanges : public recordingdir {
 protected:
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
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

struct session {
  const char *title;
  const char *file;  // written by the session and, under the stored name, by the replay
  std::function<void(ZLVmodel *)> change;
  bool solve;       // the session optimizes after the change
  double optimum;   // expected ObjVal when it solves
  std::vector<const char *> lines;  // replay lines that must appear
};

// Sessions whose written model file must come back the same from the replay.
TEST_F(recordchanges, replayrebuildsthechangedmodel) {
  const int xy[] = {0, 1};
  const session sessions[] = {
      {"quadratic objective, discarded and given again", "orig.lp",
       [&](ZLVmodel *m) {
         const int r[] = {0, 1}, c[] = {0, 1};
         const double v[] = {1, 1};
         ASSERT_EQ(ZLVaddqpterms(m, 2, r, c, v), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         ASSERT_EQ(ZLVdelq(m), 0);
         const int r2[] = {0, 0}, c2[] = {0, 1};
         const double v2[] = {-1, 0.5};
         ASSERT_EQ(ZLVaddqpterms(m, 2, r2, c2, v2), 0);
       },
       false, 0, {"*Replay* Discard Q matrix", "*Replay* Add 2 Q matrix coefficients"}},
      {"SOS added, one deleted", "orig.lp",
       [&](ZLVmodel *m) {
         const int types[] = {1, 2};
         const int beg[] = {0, 2};
         const int ind[] = {0, 1, 1, 2};
         const double w[] = {1, 2, 1, 2};
         ASSERT_EQ(ZLVaddsos(m, 2, 4, types, beg, ind, w), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         const int del[] = {0};
         ASSERT_EQ(ZLVdelsos(m, 1, del), 0);
         const int t3[] = {1};
         const int b3[] = {0};
         const double w3[] = {3, 4};
         ASSERT_EQ(ZLVaddsos(m, 1, 2, t3, b3, xy, w3), 0);
       },
       false, 0, {"*Replay* Add 1 SOS constraints", "*Replay* Delete 1 SOS constraints"}},
      {"general constraints of several kinds, one deleted", "orig.lp",
       [&](ZLVmodel *m) {
         ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'B', "b"), 0);
         ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, -5, 5, 'C', "w"), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         ASSERT_EQ(ZLVaddgenconstrMax(m, "mx", 4, 2, xy, 1.5), 0);
         ASSERT_EQ(ZLVaddgenconstrAbs(m, "ab", 4, 2), 0);
         const double coef[] = {1, -1};
         ASSERT_EQ(ZLVaddgenconstrIndicator(m, "ind", 3, 1, 2, xy, coef, '<', 2), 0);
         const double px[] = {0, 1, 2}, py[] = {0, 2, 3};
         ASSERT_EQ(ZLVaddgenconstrPWL(m, "pw", 0, 4, 3, px, py), 0);
         ASSERT_EQ(ZLVaddgenconstrAnd(m, "an", 3, 1, xy), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         const int del[] = {1};
         ASSERT_EQ(ZLVdelgenconstrs(m, 1, del), 0);
         ASSERT_EQ(ZLVaddgenconstrMin(m, "mn", 4, 2, xy, -2), 0);
         ASSERT_EQ(ZLVaddgenconstrNorm(m, "nm", 4, 2, xy, 1), 0);
       },
       false, 0, {"*Replay* Add general constraint", "*Replay* Delete 1 general constraints"}},
      {"quadratic constraints added, changed and deleted", "orig.lp",
       [&](ZLVmodel *m) {
         const int qr[] = {0, 1}, qc[] = {0, 1};
         const double qv[] = {1, 1};
         const int li[] = {2};
         const double lv[] = {1};
         ASSERT_EQ(ZLVaddqconstr(m, 1, li, lv, 2, qr, qc, qv, '<', 9, "q0"), 0);
         ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 4, "q1"), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         ASSERT_EQ(ZLVsetdblattrelement(m, "QCRHS", 0, 16), 0);
         ASSERT_EQ(ZLVsetstrattrelement(m, "QCName", 0, "disk"), 0);
         const int del[] = {1};
         ASSERT_EQ(ZLVdelqconstrs(m, 1, del), 0);
       },
       false, 0,
       {"*Replay* Add 2 new quadratic constraints", "*Replay* Change 1 QC RHS values",
        "*Replay* Change 1 QC names", "*Replay* Delete 1 quadratic constraints"}},
      {"quadratic objective solved", "orig.lp",
       [&](ZLVmodel *m) {
         // max x + 2y - z - x^2: x = 0.5, y = 3, z = 0, objective 6.25.
         const int r[] = {0}, c[] = {0};
         const double v[] = {-1};
         ASSERT_EQ(ZLVaddqpterms(m, 1, r, c, v), 0);
       },
       true, 6.25, {"*Replay* Add 1 Q matrix coefficients"}},
  };
  for (const session &s : sessions) {
    SCOPED_TRACE(s.title);
    ZLVenv *env = recordingenv();
    ZLVmodel *m = buildex(env);
    s.change(m);
    ASSERT_EQ(ZLVwrite(m, s.file), 0);
    if (s.solve) {
      ASSERT_EQ(ZLVoptimize(m), 0);
      int status = 0;
      double obj = 0;
      ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, s.optimum, 1e-6);
    }
    ZLVfreemodel(m);
    ZLVfreeenv(env);
    const std::string original = readfile(s.file);
    ASSERT_FALSE(original.empty());
    std::string out;
    ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
    EXPECT_NE(out.find("*Replay* Replay complete"), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
    EXPECT_EQ(out.find("leaked"), std::string::npos) << out;
    for (const char *line : s.lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    const std::string stored = std::string("result") + std::filesystem::path(s.file).extension().string();
    EXPECT_EQ(readfile(stored), original);
    std::filesystem::remove("recording000.zlvr");
    std::filesystem::remove(stored);
    std::filesystem::remove(s.file);
  }
}

// Per-element attributes, MIP starts and warm starts travel as change records; the solved
// model's attribute file (written through ResultFile by the session and by the replay) must be
// the same.
TEST_F(recordchanges, replayrestoresattributesstartsandwarmstarts) {
  const session sessions[] = {
      {"hints, priorities, partitions, pool and IIS flags, lazy flags and tags", "orig.attr",
       [](ZLVmodel *m) {
         const int vi[] = {0, 2};
         const double hv[] = {1.5, 0.25};
         const int hp[] = {3, -1};
         ASSERT_EQ(ZLVsetdblattrlist(m, "VarHintVal", 2, vi, hv), 0);
         ASSERT_EQ(ZLVsetintattrlist(m, "VarHintPri", 2, vi, hp), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "BranchPriority", 1, 7), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "Partition", 2, 4), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "PoolIgnore", 0, 1), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "IISLBForce", 0, 1), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "IISUBForce", 1, 0), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "IISConstrForce", 0, 1), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 0, 2), 0);
         ASSERT_EQ(ZLVsetstrattrelement(m, "VTag", 1, "tag y"), 0);
         ASSERT_EQ(ZLVsetstrattrelement(m, "CTag", 0, "row\\tag"), 0);
       },
       true, 7,
       {"*Replay* Change 2 variable hint values", "*Replay* Change 2 variable hint priorities",
        "*Replay* Change 1 branch priorities", "*Replay* Change 1 variable partitions",
        "*Replay* Change 1 pool ignore flags", "*Replay* Change 1 IIS LB force flags",
        "*Replay* Change 1 IIS UB force flags", "*Replay* Change 1 IIS constraint force flags",
        "*Replay* Change 1 lazy attributes", "*Replay* Change 1 variable tag names",
        "*Replay* Change 1 linear constrain tag names"}},
      {"two MIP starts, one entry never set", "orig.attr",
       [](ZLVmodel *m) {
         ASSERT_EQ(ZLVsetintattr(m, "NumStart", 2), 0);
         ZLVenv *menv = ZLVgetenv(m);
         ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", 0), 0);
         const double s0[] = {1, 3, 0};
         ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 3, s0), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", 1), 0);
         ASSERT_EQ(ZLVsetdblattrelement(m, "Start", 2, 5), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", 0), 0);
       },
       true, 7, {"*Replay* Change 2 MIP start values"}},
      {"an optimal basis given before the solve", "orig.attr",
       [](ZLVmodel *m) {
         // x basic, y at its upper bound, z at its lower bound, the row's slack nonbasic.
         const int vb[] = {0, -2, -1};
         const int cb[] = {-1};
         ASSERT_EQ(ZLVsetintattrarray(m, "VBasis", 0, 3, vb), 0);
         ASSERT_EQ(ZLVsetintattrarray(m, "CBasis", 0, 1, cb), 0);
       },
       true, 7, {"*Replay* Load basis"}},
      {"primal and dual start values", "orig.attr",
       [](ZLVmodel *m) {
         const double ps[] = {1, 3, 0};
         const double ds[] = {1};
         ASSERT_EQ(ZLVsetdblattrarray(m, "PStart", 0, 3, ps), 0);
         ASSERT_EQ(ZLVsetdblattrarray(m, "DStart", 0, 1, ds), 0);
       },
       true, 7, {"*Replay* Load PStart/DStart"}},
  };
  for (const session &s : sessions) {
    SCOPED_TRACE(s.title);
    ZLVenv *env = recordingenv();
    ZLVmodel *m = buildex(env);
    ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(m), "ResultFile", s.file), 0);
    s.change(m);
    ASSERT_EQ(ZLVoptimize(m), 0);
    double obj = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, s.optimum, 1e-9);
    ZLVfreemodel(m);
    ZLVfreeenv(env);
    const std::string original = readfile(s.file);
    ASSERT_FALSE(original.empty());
    std::string out;
    ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
    EXPECT_NE(out.find("*Replay* Replay complete"), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
    for (const char *line : s.lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(readfile("result.attr"), original);
    std::filesystem::remove("recording000.zlvr");
    std::filesystem::remove("result.attr");
    std::filesystem::remove(s.file);
  }
}

}  // namespace
}  // namespace zelvon::test
