// Recording and replay of the less common model changes: quadratic objective terms, SOS, general
// and quadratic constraints, MIP starts, hints and the other per-element attributes, warm
// starts. Each session records a change on the small LP
//   max x + 2 y - z  subject to  c0: x + y + z <= 4,  x in [0,10], y in [0,3], z in [0,5]
// and writes the changed model; the replay must rebuild the same model (the written files are
// compared) and, where the session solves, reach the same answer (the replay's own checks of
// counts and results print no mismatch).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rectest.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Tests that put a small LP model through changes while its environment records them, then replay
// the recording and judge the replay by its return code, its printed lines and, in most tests, the
// file it writes. Two tests run tables of sessions, and another fixes the order of records within
// an update. Two more overwrite integers in the recorded bytes and expect the replay to end in a
// controlled way, and the last covers an update that cannot be recorded. The shared path is build,
// change, free the model and then the environment, replay, compare. The replay reads
// recording000.zlvr, so the environment must be freed before it starts.
class recordchanges : public recordingdir {
 protected:
  // Returns the LP with its first update already done, so columns x, y, z are 0, 1, 2 and row c0
  // is 0 for the tests' index arrays. Its optimum is x = 1, y = 3, z = 0 with value 1 + 6 = 7, the
  // number many sessions expect. EXPECT is used because gtest's ASSERT macros need a void
  // function. The caller frees the model.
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
    // Without this the same coefficients would be minimized, giving z = 4 and objective -4 instead
    // of 7.
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", -1), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

struct session {
  const char *title;
  const char *file;  // written by the session and, under the stored name, by the replay
  // Runs between buildex and the write or solve. An ASSERT that fails inside it returns from the
  // lambda only, so the loop carries on with whatever was changed up to that point.
  std::function<void(ZLVmodel *)> change;
  // Read by the first table's loop only; the second table's loop optimizes whatever this says.
  bool solve;       // the session optimizes after the change
  // Stays 0 in sessions that do not solve. NaN in the second table means that no single value is
  // checked.
  double optimum;   // expected ObjVal when it solves
  std::vector<const char *> lines;  // replay lines that must appear
};

// Sessions whose written model file must come back the same from the replay.
TEST_F(recordchanges, replayrebuildsthechangedmodel) {
  // Captured by reference in the lambdas below, so it has to outlive the loop that calls them.
  const int xy[] = {0, 1};
  const session sessions[] = {
      {"quadratic objective, discarded and given again",
       "orig.lp",
       [&](ZLVmodel *m) {
         // Terms are triplets of row, column and value: here x*x + y*y. The update puts them into
         // the model before they are discarded, so the discard acts on real terms and not on a
         // queue.
         const int r[] = {0, 1}, c[] = {0, 1};
         const double v[] = {1, 1};
         ASSERT_EQ(ZLVaddqpterms(m, 2, r, c, v), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         ASSERT_EQ(ZLVdelq(m), 0);
         // Leaves -x*x + 0.5*x*y. Both batches hold two terms, so the expected "Add 2" line fits
         // either one; the compared LP file is what shows which terms survived.
         const int r2[] = {0, 0}, c2[] = {0, 1};
         const double v2[] = {-1, 0.5};
         ASSERT_EQ(ZLVaddqpterms(m, 2, r2, c2, v2), 0);
       },
       false,
       0,
       {"*Replay* Discard Q matrix", "*Replay* Add 2 Q matrix coefficients"}},
      {"SOS added, one deleted",
       "orig.lp",
       [&](ZLVmodel *m) {
         const int types[] = {1, 2};
         // Start offsets into ind and w: set 0 covers entries 0 and 1 (x, y, type 1), set 1 covers
         // entries 2 and 3 (y, z, type 2). The total of 4 passed to the call closes the last set.
         const int beg[] = {0, 2};
         const int ind[] = {0, 1, 1, 2};
         const double w[] = {1, 2, 1, 2};
         ASSERT_EQ(ZLVaddsos(m, 2, 4, types, beg, ind, w), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         const int del[] = {0};
         // Removes the x, y set and adds another over the same columns with weights 3 and 4 in one
         // update, so the replay has to bring a deletion and an addition together in the right
         // order.
         ASSERT_EQ(ZLVdelsos(m, 1, del), 0);
         const int t3[] = {1};
         const int b3[] = {0};
         const double w3[] = {3, 4};
         ASSERT_EQ(ZLVaddsos(m, 1, 2, t3, b3, xy, w3), 0);
       },
       false,
       0,
       {"*Replay* Add 1 SOS constraints", "*Replay* Delete 1 SOS constraints"}},
      {"general constraints of several kinds, one deleted",
       "orig.lp",
       [&](ZLVmodel *m) {
         // b becomes column 3 and w column 4; the constraints below use these numbers, so the
         // order of the two calls matters.
         ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'B', "b"), 0);
         ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, -5, 5, 'C', "w"), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         // Constraints take their indices in the order of these calls: mx 0, ab 1, ind 2, pw 3, an
         // 4. This one reads w = max(x, y, 1.5).
         ASSERT_EQ(ZLVaddgenconstrMax(m, "mx", 4, 2, xy, 1.5), 0);
         ASSERT_EQ(ZLVaddgenconstrAbs(m, "ab", 4, 2), 0);
         const double coef[] = {1, -1};
         // When b is 1, x - y <= 2 must hold.
         ASSERT_EQ(ZLVaddgenconstrIndicator(m, "ind", 3, 1, 2, xy, coef, '<', 2), 0);
         // Breakpoints of w as a function of x: (0,0), (1,2), (2,3), so x = 1.5 gives w = 2.5.
         const double px[] = {0, 1, 2}, py[] = {0, 2, 3};
         ASSERT_EQ(ZLVaddgenconstrPWL(m, "pw", 0, 4, 3, px, py), 0);
         // AND takes binary columns only: a second binary c and the resultant b.
         ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'B', "c"), 0);
         // The second binary follows b and w and so is column 5. It is used here before an update
         // has put it into the model, which makes the recording keep new columns ahead of the
         // constraints that name them.
         const int c5[] = {5};
         ASSERT_EQ(ZLVaddgenconstrAnd(m, "an", 3, 1, c5), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         // Index 1 is the absolute value constraint. It is deleted in the same batch that adds mn
         // and nm, so the indices of later constraints shift while new ones arrive.
         const int del[] = {1};
         ASSERT_EQ(ZLVdelgenconstrs(m, 1, del), 0);
         ASSERT_EQ(ZLVaddgenconstrMin(m, "mn", 4, 2, xy, -2), 0);
         ASSERT_EQ(ZLVaddgenconstrNorm(m, "nm", 4, 2, xy, 1), 0);
       },
       false,
       0,
       {"*Replay* Add general constraint", "*Replay* Delete 1 general constraints"}},
      {"general constraint names, function options and IIS forcing values",
       "orig.lp",
       [&](ZLVmodel *m) {
         ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, -5, 5, 'C', "w"), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         ASSERT_EQ(ZLVaddgenconstrExp(m, "ex", 0, 3, "FuncNonlinear=-1"), 0);
         ASSERT_EQ(ZLVaddgenconstrSin(m, "sn", 1, 3, ""), 0);
         ASSERT_EQ(ZLVaddgenconstrAbs(m, "ab", 3, 2), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         // The index list is deliberately not ascending: constraint 2 becomes "absolute" and
         // constraint 0 "exponential". A replay that paired names with sorted indices would swap
         // them, and the compared files would differ.
         const int which[] = {2, 0};
         const char *names[] = {"absolute", "exponential"};
         ASSERT_EQ(ZLVsetstrattrlist(m, "GenConstrName", 2, which, const_cast<char **>(names)), 0);
         // The three options touch the function constraints 0 (exp) and 1 (sin), one element per
         // attribute, so the expected lines speak of 1 constraint each. The IIS flag goes to
         // constraint 2, the absolute value.
         ASSERT_EQ(ZLVsetintattrelement(m, "FuncPieces", 0, 7), 0);
         ASSERT_EQ(ZLVsetdblattrelement(m, "FuncPieceError", 1, 0.25), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "FuncNonlinear", 1, 0), 0);
         ASSERT_EQ(ZLVsetintattrelement(m, "IISGenConstrForce", 2, 1), 0);
       },
       false,
       0,
       {"*Replay* Change 2 general constraint names",
        "*Replay* Change FuncPieces of 1 general constraints",
        "*Replay* Change FuncPieceError of 1 general constraints",
        "*Replay* Change FuncNonlinear of 1 general constraints",
        "*Replay* Change 1 IISGenConstrForce values"}},
      {"quadratic constraints added, changed and deleted",
       "orig.lp",
       [&](ZLVmodel *m) {
         const int qr[] = {0, 1}, qc[] = {0, 1};
         const double qv[] = {1, 1};
         const int li[] = {2};
         const double lv[] = {1};
         // q0 is z + x*x + y*y <= 9. q1 reuses the same arrays with a count of 1 and no linear
         // part, so it is x*x <= 4.
         ASSERT_EQ(ZLVaddqconstr(m, 1, li, lv, 2, qr, qc, qv, '<', 9, "q0"), 0);
         ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 4, "q1"), 0);
         ASSERT_EQ(ZLVupdatemodel(m), 0);
         // Right-hand side, name and deletion are staged together. What is left in the file is one
         // constraint, z + x*x + y*y <= 16, named disk.
         ASSERT_EQ(ZLVsetdblattrelement(m, "QCRHS", 0, 16), 0);
         ASSERT_EQ(ZLVsetstrattrelement(m, "QCName", 0, "disk"), 0);
         const int del[] = {1};
         ASSERT_EQ(ZLVdelqconstrs(m, 1, del), 0);
       },
       false,
       0,
       {"*Replay* Add 2 new quadratic constraints", "*Replay* Change 1 QC RHS values",
        "*Replay* Change 1 QC names", "*Replay* Delete 1 quadratic constraints"}},
      {"piecewise-linear objectives, one replaced by a plain coefficient",
       "orig.lp",
       [&](ZLVmodel *m) {
         const double px[] = {0, 1, 3}, py[] = {0, 2, 1};
         // z gets all three points, so z = 2 is worth 1.5, halfway between 2 and 1. x gets the
         // first two points only.
         ASSERT_EQ(ZLVsetpwlobj(m, 2, 3, px, py), 0);
         ASSERT_EQ(ZLVsetpwlobj(m, 0, 2, px, py), 0);
         // A plain coefficient on x has to displace its piecewise-linear objective while z keeps
         // its own. Both settings of x fall in one update, so the later call must win in the
         // replay too.
         ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 0, 4), 0);
       },
       false,
       0,
       {"*Replay* Set PWL objective", "*Replay* Change 1 objective coefficients"}},
      {"quadratic objective solved",
       "orig.lp",
       [&](ZLVmodel *m) {
         // max x + 2y - z - x^2: x = 0.5, y = 3, z = 0, objective 6.25.
         const int r[] = {0}, c[] = {0};
         const double v[] = {-1};
         // The derivative 1 - 2x is zero at x = 0.5, and x + y = 3.5 leaves c0 slack, so the value
         // is 0.5 - 0.25 + 6 = 6.25.
         ASSERT_EQ(ZLVaddqpterms(m, 1, r, c, v), 0);
       },
       true,
       6.25,
       {"*Replay* Add 1 Q matrix coefficients"}},
  };
  for (const session &s : sessions) {
    SCOPED_TRACE(s.title);
    ZLVenv *env = recordingenv();
    ZLVmodel *m = buildex(env);
    s.change(m);
    // No update call stands between the change and this write, although several sessions end with
    // staged changes whose replay lines are expected.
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
    // Two empty strings would compare equal further down, so an unwritten file has to fail here.
    ASSERT_FALSE(original.empty());
    std::string out;
    ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
    EXPECT_NE(out.find("*Replay* Replay complete"), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
    EXPECT_EQ(out.find("leaked"), std::string::npos) << out;
    for (const char *line : s.lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // The replay stores its file under the name result with the session's extension, dot included:
    // orig.lp gives result.lp.
    const std::string stored = std::string("result") + std::filesystem::path(s.file).extension().string();
    EXPECT_EQ(readfile(stored), original);
    // The sessions share these file names. A leftover from one could pass for a file that the next
    // failed to write.
    std::filesystem::remove("recording000.zlvr");
    std::filesystem::remove(stored);
    std::filesystem::remove(s.file);
  }
}

// Names and function options of general constraints are recorded per update: one name record
// for the renamed constraints, then one record per staged option in the order FuncPieces,
// FuncPieceError, FuncPieceLength, FuncPieceRatio, FuncNonlinear.
TEST_F(recordchanges, generalconstraintchangesreplayinorder) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m = buildex(env);
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, -5, 5, 'C', "w"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // Five unnamed constraints with indices 0 to 4: w is the absolute value of x, y, z, x, y in
  // turn. The exponential then has index 5 and the sine 6.
  for (int k = 0; k < 5; ++k) ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 3, k % 3), 0);
  ASSERT_EQ(ZLVaddgenconstrExp(m, "ex", 0, 3, ""), 0);
  ASSERT_EQ(ZLVaddgenconstrSin(m, "sn", 1, 3, ""), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const int which[] = {4, 1};
  const char *names[] = {"four", "one"};
  ASSERT_EQ(ZLVsetstrattrlist(m, "GenConstrName", 2, which, const_cast<char **>(names)), 0);
  // Closes the renames in an update of their own, apart from the options staged next.
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // Staged in the opposite order to the one expected in the recording: FuncNonlinear first,
  // FuncPieces second. This way the position check below tests a fixed record order and not the
  // call order.
  ASSERT_EQ(ZLVsetintattrelement(m, "FuncNonlinear", 6, 0), 0);
  ASSERT_EQ(ZLVsetintattrelement(m, "FuncPieces", 5, 3), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, "orig.lp"), 0);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  std::string out;
  ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
  const size_t names2 = out.find("*Replay* Change 2 general constraint names");
  const size_t pieces = out.find("*Replay* Change FuncPieces of 1 general constraints");
  const size_t nonlin = out.find("*Replay* Change FuncNonlinear of 1 general constraints");
  ASSERT_NE(names2, std::string::npos) << out;
  ASSERT_NE(pieces, std::string::npos) << out;
  ASSERT_NE(nonlin, std::string::npos) << out;
  EXPECT_LT(names2, pieces);
  EXPECT_LT(pieces, nonlin) << "FuncPieces is written before FuncNonlinear";
  EXPECT_EQ(out.find("FuncPieceError"), std::string::npos) << "nothing staged, nothing written";
  // Searches from the FuncPieces line on, so the second update must not repeat the names of the
  // first.
  EXPECT_EQ(out.find("general constraint names", pieces), std::string::npos) << "one name record";
  EXPECT_EQ(readfile("result.lp"), readfile("orig.lp"));
}

// A JSON solution without its "Runtime" member, the one value two equal solves differ in.
std::string withoutruntime(std::string text) {
  // Cuts from the key up to, but not including, the next comma: {"Runtime": 0.5, "Work": 1}
  // becomes {, "Work": 1}. The result is fit for comparing, not for parsing. Text without the key,
  // such as an attribute file, comes back unchanged.
  const size_t at = text.find("\"Runtime\": ");
  if (at == std::string::npos) return text;
  const size_t end = text.find(',', at);
  // With no comma after the key, everything to the end of the text goes.
  return text.erase(at, end == std::string::npos ? std::string::npos : end - at);
}

// Per-element attributes, multiple objectives, scenarios, MIP starts and warm starts travel as
// change records; the solved
// model's attribute file or JSON solution (written through ResultFile by the session and by the
// replay) must be the same.
TEST_F(recordchanges, replayrestoresattributesstartsandwarmstarts) {
  const session sessions[] = {
      {"hints, priorities, partitions, pool and IIS flags, lazy flags and tags", "orig.attr",
       [](ZLVmodel *m) {
         // The hints go to x and z and skip y, so the recorded indices matter as well as the
         // values.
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
         // The row must still bind when marked lazy: without c0 the optimum would be 10 + 6 = 16,
         // not 7.
         ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 0, 2), 0);
         ASSERT_EQ(ZLVsetstrattrelement(m, "VTag", 1, "tag y"), 0);
         // The C++ escape yields one backslash followed by the letters tag, not a tab character,
         // and the text has to come back exactly so.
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
         // StartNumber picks the start that the Start attribute addresses, so it has to be set
         // before each group of values.
         ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", 0), 0);
         const double s0[] = {1, 3, 0};
         ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 3, s0), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", 1), 0);
         // The second start gives z alone. As z = 5 already exceeds the row's limit of 4, it leads
         // to no feasible point, and the answer must still be 7.
         ASSERT_EQ(ZLVsetdblattrelement(m, "Start", 2, 5), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "StartNumber", 0), 0);
       },
       true, 7, {"*Replay* Change 2 MIP start values"}},
      {"an optimal basis given before the solve", "orig.attr",
       [](ZLVmodel *m) {
         // x basic, y at its upper bound, z at its lower bound, the row's slack nonbasic.
         const int vb[] = {0, -2, -1};
         // One row allows exactly one basic variable, here x. With y = 3 and z = 0 the tight row
         // gives x = 1, the optimum.
         const int cb[] = {-1};
         ASSERT_EQ(ZLVsetintattrarray(m, "VBasis", 0, 3, vb), 0);
         ASSERT_EQ(ZLVsetintattrarray(m, "CBasis", 0, 1, cb), 0);
       },
       true, 7, {"*Replay* Load basis"}},
      {"basis and hints read from files", "orig.attr",
       [](ZLVmodel *m) {
         // The same basis as in the session above, as a file: XL makes x basic and c0 nonbasic at
         // its lower bound, UL puts y at its upper bound, and z, not listed, stays at its lower
         // bound.
         writefile("start.bas",
                   "NAME ex 3 Variables 1 Constraints\n XL x         c0      \n UL y       \nENDATA\n");
         writefile("start.hnt", "# MIP variable hints\nx 1.5 2\nz 0.5 0\n");
         // The expected lines are those of changes made through attributes: what was read travels
         // in the recording as basis and hint values.
         ASSERT_EQ(ZLVread(m, "start.bas"), 0);
         ASSERT_EQ(ZLVread(m, "start.hnt"), 0);
       },
       true, 7, {"*Replay* Load basis", "*Replay* Change 2 variable hint values"}},
      {"two objectives with priorities, weights, constants and names", "orig.json",
       [](ZLVmodel *m) {
         ZLVenv *menv = ZLVgetenv(m);
         ASSERT_EQ(ZLVsetintattr(m, "NumObj", 2), 0);
         // First y (priority 2): 3; then x - z + 10 among the y = 3 solutions: 11.
         const double o0[] = {0, 1, 0}, o1[] = {1, 0, -1};
         // ObjNumber chooses the objective that the ObjN attributes address, so the sequence of
         // these calls decides what belongs to which objective.
         ASSERT_EQ(ZLVsetintparam(menv, "ObjNumber", 0), 0);
         ASSERT_EQ(ZLVsetdblattrarray(m, "ObjN", 0, 3, o0), 0);
         ASSERT_EQ(ZLVsetintattr(m, "ObjNPriority", 2), 0);
         ASSERT_EQ(ZLVsetstrattr(m, "ObjNName", "first"), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "ObjNumber", 1), 0);
         ASSERT_EQ(ZLVsetdblattrarray(m, "ObjN", 0, 3, o1), 0);
         ASSERT_EQ(ZLVsetintattr(m, "ObjNPriority", 1), 0);
         ASSERT_EQ(ZLVsetdblattr(m, "ObjNCon", 10), 0);
         // This objective is alone at its priority, so the weight does not move the solution; it
         // is there to be recorded.
         ASSERT_EQ(ZLVsetdblattr(m, "ObjNWeight", 2), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "ObjNumber", 0), 0);
       },
       true, 3, {"*Replay* Set 2 multi-objectives"}},
      {"two scenarios changing bounds, objective and right-hand side", "orig.json",
       [](ZLVmodel *m) {
         ZLVenv *menv = ZLVgetenv(m);
         ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 2), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", 0), 0);
         // Scenario 0 lowers y's upper bound to 2, so its best point is x = 2, y = 2 with value 6.
         ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNUB", 1, 2), 0);
         ASSERT_EQ(ZLVsetstrattr(m, "ScenNName", "tight"), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", 1), 0);
         // Scenario 1 rewards z with 1 and raises the row to 6: y = 3 and x + z = 3 give 9, with x
         // at least 0.5.
         ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNObj", 2, 1), 0);
         ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNRHS", 0, 6), 0);
         ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNLB", 0, 0.5), 0);
         ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", 0), 0);
       },
       // The answer of a multi-scenario solve is compared through the JSON solution only.
       true, NAN, {"*Replay* Set 2 scenarios"}},
      {"primal and dual start values", "orig.attr",
       [](ZLVmodel *m) {
         const double ps[] = {1, 3, 0};
         // The dual value 1 for c0 matches the primal point: 4 * 1 for the row plus a reduced cost
         // of 1 on y = 3 also gives 7.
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
    // Set before the solve, which writes this file as its result; the loop makes no write call of
    // its own.
    ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(m), "ResultFile", s.file), 0);
    // One thread: the result files compare the work of the solve, which a parallel tree search
    // (the multi-scenario case) does not repeat exactly.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    s.change(m);
    ASSERT_EQ(ZLVoptimize(m), 0);
    double obj = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
    // A comparison with NaN is false, so EXPECT_NEAR would fail for the session that has no single
    // expected value.
    if (!std::isnan(s.optimum)) {
      EXPECT_NEAR(obj, s.optimum, 1e-9);
    }
    ZLVfreemodel(m);
    ZLVfreeenv(env);
    const std::string original = readfile(s.file);
    ASSERT_FALSE(original.empty());
    std::string out;
    ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
    EXPECT_NE(out.find("*Replay* Replay complete"), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
    for (const char *line : s.lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    const std::string stored =
        std::string("result") + std::filesystem::path(s.file).extension().string();
    EXPECT_EQ(withoutruntime(readfile(stored)), withoutruntime(original));
    std::filesystem::remove("recording000.zlvr");
    std::filesystem::remove(stored);
    std::filesystem::remove(s.file);
  }
}


// Every count and index of every change record, set to -1 or to a huge value, gives a clean
// failure (or a replay that completes), never a read outside the record's data.
TEST_F(recordchanges, damagedcountsandindicesarerefused) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m = buildex(env);
  const int xy[] = {0, 1};
  const double w[] = {1, 2};
  const int sostype[] = {1}, sosbeg[] = {0};
  // The changes up to the first update are chosen to leave many kinds of records behind. The model
  // is never solved, so its answer does not matter.
  ASSERT_EQ(ZLVaddqpterms(m, 2, xy, xy, w), 0);
  ASSERT_EQ(ZLVaddsos(m, 1, 2, sostype, sosbeg, xy, w), 0);
  ASSERT_EQ(ZLVaddgenconstrMax(m, "mx", 2, 2, xy, 0), 0);
  ASSERT_EQ(ZLVaddqconstr(m, 1, xy, w, 2, xy, xy, w, '<', 9, "q"), 0);
  ASSERT_EQ(ZLVsetdblattrlist(m, "VarHintVal", 2, xy, w), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "Start", 1, 2), 0);
  const double px[] = {0, 1}, py[] = {0, 1};
  ASSERT_EQ(ZLVsetpwlobj(m, 2, 2, px, py), 0);
  ASSERT_EQ(ZLVsetintattr(m, "NumObj", 1), 0);
  ASSERT_EQ(ZLVsetdblattrlist(m, "ObjN", 2, xy, w), 0);
  ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 1), 0);
  ASSERT_EQ(ZLVsetdblattrlist(m, "ScenNUB", 2, xy, w), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The basis is given after the model's update and gets a second one, so it refers to columns and
  // rows that already exist.
  const int vb[] = {0, -2, -1}, cb[] = {-1};
  ASSERT_EQ(ZLVsetintattrarray(m, "VBasis", 0, 3, vb), 0);
  ASSERT_EQ(ZLVsetintattrarray(m, "CBasis", 0, 1, cb), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  const std::string bytes = readfile("recording000.zlvr");
  // Reads a big-endian 32-bit integer. Going through unsigned char matters: a plain char of 0x80
  // or more could be sign-extended and spoil the higher bytes.
  auto be32 = [&](size_t p) {
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.data() + p);
    return static_cast<int32_t>((uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) |
                                (uint32_t{u[2]} << 8) | u[3]);
  };
  // Walk the records after the header; note where each int scalar and the first element of
  // each int array of a change record stands.
  size_t at = 0;
  // The header is two blocks, each a 4-byte length followed by that many bytes, and then 20 fixed
  // bytes.
  for (int t = 0; t < 2; ++t) at += 4 + static_cast<size_t>(be32(at));
  at += 20;
  std::vector<size_t> spots;
  std::vector<int32_t> seen;
  // A record starts with its command and argument count, 8 bytes in all; the bound makes sure both
  // can be read. Arguments follow as type, element count and data.
  while (at + 8 <= bytes.size()) {
    const int32_t command = be32(at), n = be32(at + 4);
    at += 8;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t type = be32(at), count = be32(at + 4);
      at += 8;
      // Types 1 and 7 hold 4-byte integers. An empty array has no element to overwrite, and noting
      // one would point at the next argument's header.
      if (command >= 100 && command <= 158 && (type == 1 || type == 7) && count > 0) {
        spots.push_back(at);
      }
      // Bytes per element, needed to step over data of any type: three elements of type 1 take 12
      // bytes. A wrong width would put the walk out of step for the rest of the file.
      const int64_t width = type == 0 || type == 3 || type == 6 ? 1 : (type == 1 || type == 7) ? 4 : 8;
      at += static_cast<size_t>(count * width);
    }
    if (command >= 100 && command <= 158) seen.push_back(command);
  }
  // Guards the test itself: if a kind of record were absent from the recording, the loop below
  // would pass without having damaged it.
  for (int32_t c : {103, 105, 125, 126, 128, 129, 131, 132, 136, 109}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), c), seen.end()) << c;
  }
  ASSERT_GT(spots.size(), 40u);
  for (size_t spot : spots) {
    // The first value reads as -1. The second is 1073741824, positive as a signed integer, yet
    // times 4 bytes it is 2^32, which wraps to 0 in 32-bit arithmetic and could slip past a naive
    // size check.
    for (uint32_t bad : {0xffffffffu, 0x40000000u}) {
      SCOPED_TRACE(testing::Message() << "byte " << spot << " value " << bad);
      // Starts from the intact bytes again, so exactly one integer is wrong in each replay.
      std::string damaged = bytes;
      for (int b = 0; b < 4; ++b) damaged[spot + b] = static_cast<char>((bad >> (24 - 8 * b)) & 0xff);
      writefile("damaged.zlvr", damaged);
      std::string out;
      const int rc = replay("damaged.zlvr", &out);
      // Some overwritten integers still make a valid recording, so both outcomes are accepted, but
      // the printed ending has to agree with the return code.
      EXPECT_NE(out.find(rc == 0 ? "Replay complete" : "terminated unexpectedly"), std::string::npos)
          << out;
    }
  }
}


// A change record that names an element the replayed model does not have prints the mismatch
// line of its kind, drops the update and ends the replay with 10006.
TEST_F(recordchanges, outofrangeindicesendthereplay) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m = buildex(env);
  const int types[] = {1}, beg[] = {0}, xy[] = {0, 1};
  const double w[] = {1, 2};
  // The set must be in the model before IISSOSForce can address element 0, hence the update before
  // the remaining changes.
  ASSERT_EQ(ZLVaddsos(m, 1, 2, types, beg, xy, w), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "RHS", 0, 5), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 2, 3), 0);
  ASSERT_EQ(ZLVsetintattrelement(m, "IISSOSForce", 0, 1), 0);
  ASSERT_EQ(ZLVsetintattr(m, "NumStart", 1), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "Start", 1, 2), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  const std::string bytes = readfile("recording000.zlvr");
  auto be32 = [&](size_t p) {
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.data() + p);
    return static_cast<int32_t>((uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) |
                                (uint32_t{u[2]} << 8) | u[3]);
  };
  // Where the data of argument arg of the first record of command starts.
  auto argat = [&](int32_t command, int arg) -> size_t {
    size_t at = 0;
    for (int t = 0; t < 2; ++t) at += 4 + static_cast<size_t>(be32(at));
    at += 20;
    while (at + 8 <= bytes.size()) {
      const int32_t c = be32(at), n = be32(at + 4);
      at += 8;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t type = be32(at), count = be32(at + 4);
        at += 8;
        // The offset is past the argument's type and count, at its first element, which is the one
        // the cases overwrite.
        if (c == command && k == arg) return at;
        const int64_t width = type == 0 || type == 3 || type == 6 ? 1 : (type == 1 || type == 7) ? 4 : 8;
        at += static_cast<size_t>(count * width);
      }
    }
    // Offset 0 lies in the header and never holds argument data, so it can stand for "not found".
    return 0;
  };
  // The model has one row, three columns, one SOS and one MIP start, so the first invalid indices
  // are 1, 3, 1 and 1. Command 136 appears twice because it carries both a start index and a
  // column index.
  const struct {
    int32_t command;
    int arg;        // the index argument
    int32_t value;  // first index beyond the model's elements of that kind
    const char *line;
  } cases[] = {
      {107, 1, 1, "Internal solver state mismatch (invalid row id)"},
      {108, 1, 3, "Internal solver state mismatch (invalid column id)"},
      {148, 1, 1, "Internal solver state mismatch (invalid SOS id)"},
      {136, 1, 1, "Internal solver state mismatch (invalid MIP start id)"},
      {136, 2, 3, "Internal solver state mismatch (invalid column id)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " argument " << c.arg);
    const size_t at = argat(c.command, c.arg);
    ASSERT_NE(at, 0u);
    std::string damaged = bytes;
    for (int b = 0; b < 4; ++b) {
      damaged[at + b] = static_cast<char>((static_cast<uint32_t>(c.value) >> (24 - 8 * b)) & 0xff);
    }
    writefile("index.zlvr", damaged);
    std::string out;
    EXPECT_EQ(replay("index.zlvr", &out), ZLV_ERROR_INDEX_OUT_OF_RANGE) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find("Replay terminated unexpectedly"), std::string::npos) << out;
  }
}


// A cone has no change record: an update that adds one to a recorded model is refused rather
// than recorded without it, and the model keeps its other state.
TEST_F(recordchanges, anupdatewithaconeisrefused) {
  ZLVenv *env = recordingenv();
  ZLVmodel *m = buildex(env);
  const int members[] = {2, 0, 1};
  ASSERT_EQ(ZLVaddcone(m, 3, members), 0);
  // The cone is only staged by the call above; the refusal comes at the update, where changes are
  // recorded.
  EXPECT_EQ(ZLVupdatemodel(m), ZLV_ERROR_NOT_SUPPORTED);
  int rows = -1;
  ASSERT_EQ(ZLVgetintattr(m, "NumConstrs", &rows), 0);
  EXPECT_EQ(rows, 1);
  // Success right after the refusal shows that the cone does not stay pending and block later
  // calls.
  ASSERT_EQ(ZLVoptimize(m), 0);
  double obj = 0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  // The optimum of the unchanged LP, x = 1, y = 3, z = 0.
  EXPECT_NEAR(obj, 7, 1e-9);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  std::string out;
  // The refused update must not leave a partial record behind that would stop the replay.
  ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
}

}  // namespace
}  // namespace zelvon::test
