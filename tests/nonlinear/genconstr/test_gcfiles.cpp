// A model with one general constraint of each kind written as LP and MPS files and read back
// keeps its general constraints and its fingerprint.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gcfixture.h"
#include "model/stats/stats.h"

namespace zelvon::test {
namespace {

// Builds one model, writes and reads it once per file format, and compares the model read back
// with the one in memory. allkinds adds the constraints in the order the format's reader is
// expected to produce, because the test pairs records by index and samerecords never searches by
// name. The fingerprint is taken before writing and compared last, after the records have been
// matched one by one. Numbers are compared exactly, so a value that loses digits in the file fails
// the test.
class GcFiles : public gcfixture {
 protected:
  // x0..x5 continuous in [1, 10] with objective coefficients 1..6 (so that every file lists the
  // columns in their order), x6..x9 binary with 7..10.
  ZLVmodel *allkinds(bool indicatorfirst) {
    std::vector<gccol> cols;
    for (int j = 0; j < 6; ++j) cols.push_back({'C', 1, 10});
    for (int j = 0; j < 4; ++j) cols.push_back({'B', 0, 1});
    ZLVmodel *m = newmodel(cols);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(ZLVsetdblattrelement(m, "Obj", j, j + 1.0), 0);
    const int v12[] = {1, 2};
    const int b78[] = {7, 8};
    // Whether the indicator comes first decides every later index: g_max sits at 1 when it does
    // and at 0 when it does not.
    if (indicatorfirst) addindicator(m);
    EXPECT_EQ(ZLVaddgenconstrMax(m, "g_max", 0, 2, v12, -1e100), 0);
    EXPECT_EQ(ZLVaddgenconstrMin(m, "g_min", 0, 2, v12, 2.5), 0);
    EXPECT_EQ(ZLVaddgenconstrAbs(m, "g_abs", 3, 4), 0);
    EXPECT_EQ(ZLVaddgenconstrAnd(m, "g_and", 6, 2, b78), 0);
    EXPECT_EQ(ZLVaddgenconstrOr(m, "g_or", 9, 2, b78), 0);
    EXPECT_EQ(ZLVaddgenconstrNorm(m, "g_norm", 5, 2, v12, 1), 0);
    // x4 = sin(x2) + x1
    const int opcode[] = {2, 9, 1, 1};
    // For the two variable nodes this is the column, x2 and then x1; the two operator nodes carry
    // -1.
    const double data[] = {-1, -1, 2, 1};
    // Node 0 is the root, nodes 1 and 3 hang from it and node 2 hangs from node 1, so x2 is the
    // argument of the sine and x1 the second term of the sum.
    const int parent[] = {-1, 0, 1, 0};
    EXPECT_EQ(ZLVaddgenconstrNL(m, "g_nl", 4, 4, opcode, data, parent), 0);
    // The x value 2 occurs twice, with y values 1 and 3, so the function jumps there; both points
    // must come back, in this order.
    const double px[] = {1, 2, 2, 4}, py[] = {0, 1, 3, 2};
    EXPECT_EQ(ZLVaddgenconstrPWL(m, "g_pwl", 1, 2, 4, px, py), 0);
    const double p[] = {2, 0, -1};
    // Between them the option strings from here on set all five function attributes that
    // samerecords compares: pieces, length, error, ratio and the nonlinear choice.
    EXPECT_EQ(ZLVaddgenconstrPoly(m, "g_poly", 1, 2, 3, p, "FuncPieces=5"), 0);
    EXPECT_EQ(ZLVaddgenconstrExp(m, "g_exp", 1, 2, "FuncNonlinear=0"), 0);
    EXPECT_EQ(ZLVaddgenconstrExpA(m, "g_expa", 1, 2, 3, ""), 0);
    EXPECT_EQ(ZLVaddgenconstrLog(m, "g_log", 1, 2, "FuncPieces=-1 FuncPieceError=0.01"), 0);
    EXPECT_EQ(ZLVaddgenconstrLogA(m, "g_loga", 1, 2, 10, ""), 0);
    EXPECT_EQ(ZLVaddgenconstrPow(m, "g_pow", 1, 2, 2.5, "FuncPieceRatio=0.5"), 0);
    EXPECT_EQ(ZLVaddgenconstrSin(m, "g_sin", 1, 2, ""), 0);
    EXPECT_EQ(ZLVaddgenconstrCos(m, "g_cos", 1, 2, "FuncPieces=1 FuncPieceLength=0.5"), 0);
    EXPECT_EQ(ZLVaddgenconstrTan(m, "g_tan", 1, 2, ""), 0);
    EXPECT_EQ(ZLVaddgenconstrLogistic(m, "g_logistic", 1, 2, ""), 0);
    if (!indicatorfirst) addindicator(m);
    // The test reads data->genconstrs directly, so the pending additions must be applied before
    // the model is returned.
    EXPECT_EQ(ZLVupdatemodel(m), 0) << msg(m);
    return m;
  }

  // Adds the implication that x6 = 0 forces 2 x1 - 1.5 x3 >= 1.25.
  static void addindicator(ZLVmodel *m) {
    const int ind[] = {1, 3};
    const double val[] = {2, -1.5};
    EXPECT_EQ(ZLVaddgenconstrIndicator(m, "g_ind", 6, 0, 2, ind, val, '>', 1.25), 0);
  }

  static void samerecords(const gcentry &a, const gcentry &b) {
    // Building a std::string from a null pointer is undefined, so an unnamed record is reported as
    // "?".
    const std::string what = a.savedname != nullptr ? a.savedname : "?";
    EXPECT_EQ(a.type, b.type) << what;
    EXPECT_STREQ(a.savedname, b.savedname) << what;
    EXPECT_EQ(a.resvar, b.resvar) << what;
    EXPECT_EQ(a.argvar, b.argvar) << what;
    EXPECT_EQ(a.binvar, b.binvar) << what;
    EXPECT_EQ(a.binval, b.binval) << what;
    EXPECT_EQ(a.xvar, b.xvar) << what;
    EXPECT_EQ(a.yvar, b.yvar) << what;
    EXPECT_EQ(a.constant, b.constant) << what;
    EXPECT_EQ(a.which, b.which) << what;
    EXPECT_EQ(a.sense, b.sense) << what;
    EXPECT_EQ(a.rhs, b.rhs) << what;
    EXPECT_EQ(a.a, b.a) << what;
    EXPECT_EQ(a.funcpieces, b.funcpieces) << what;
    EXPECT_EQ(a.funcpiecelength, b.funcpiecelength) << what;
    EXPECT_EQ(a.funcpieceerror, b.funcpieceerror) << what;
    EXPECT_EQ(a.funcpieceratio, b.funcpieceratio) << what;
    EXPECT_EQ(a.funcnonlinear, b.funcnonlinear) << what;
    // The lengths are asserted, not just expected, because the loops index b with a's length. A
    // failed assertion leaves only this function, and the caller goes on to the next record.
    ASSERT_EQ(a.nvars, b.nvars) << what;
    for (int k = 0; k < a.nvars; ++k) {
      // A null vars or ind in a skips that comparison; val is read only together with ind.
      if (a.vars != nullptr) {
        EXPECT_EQ(a.vars[k], b.vars[k]) << what;
      }
      if (a.ind != nullptr) {
        EXPECT_EQ(a.ind[k], b.ind[k]) << what;
        EXPECT_EQ(a.val[k], b.val[k]) << what;
      }
    }
    ASSERT_EQ(a.npts, b.npts) << what;
    for (int k = 0; k < a.npts; ++k) {
      EXPECT_EQ(a.xpts[k], b.xpts[k]) << what;
      EXPECT_EQ(a.ypts[k], b.ypts[k]) << what;
    }
    ASSERT_EQ(a.nnodes, b.nnodes) << what;
    for (int k = 0; k < a.nnodes; ++k) {
      EXPECT_EQ(a.opcode[k], b.opcode[k]) << what;
      EXPECT_EQ(a.data[k], b.data[k]) << what;
      EXPECT_EQ(a.parent[k], b.parent[k]) << what;
    }
    ASSERT_EQ(a.plen, b.plen) << what;
    for (int k = 0; k < a.plen; ++k) EXPECT_EQ(a.p[k], b.p[k]) << what;
  }
};

TEST_F(GcFiles, LpAndMpsKeepEveryKind) {
  const char *tmp = std::getenv("TEST_TMPDIR");
  // Outside ctest the files go to the system's temporary folder, never into the caller's.
  const std::string dir = tmp != nullptr ? tmp : std::filesystem::temp_directory_path().string();
  // The LP reader adds the indicators (kept with the linear constraints in the file) before the
  // other general constraints, the MPS reader after them; each model has its indicator there.
  for (const char *ext : {".lp", ".mps"}) {
    ZLVmodel *m = allkinds(std::string(ext) == ".lp");
    // Eighteen additions in allkinds plus the indicator.
    ASSERT_EQ(m->data->numgenconstrs, 19);
    const int max = std::string(ext) == ".lp" ? 1 : 0;
    EXPECT_EQ(m->data->genconstrs[max]->constant, -1e30) << "a MAX constant of -1e100 is none";
    uint32_t fp = 0;
    ASSERT_EQ(statfingerprint(m, &fp), 0);
    const std::string path = dir + "/gcallkinds" + ext;
    ASSERT_EQ(ZLVwrite(m, path.c_str()), 0) << ext << " " << msg(m);
    ZLVmodel *back = nullptr;
    const int readrc = ZLVreadmodel(env, path.c_str(), &back);
    // Removed before the result is checked, since a failed assertion returns at once and would
    // leave the file behind.
    std::remove(path.c_str());
    ASSERT_EQ(readrc, 0) << ext << " " << ZLVgeterrormsg(env);
    models.push_back(back);
    // Equal counts keep the loop below from indexing past the end of back's records.
    ASSERT_EQ(back->data->numgenconstrs, m->data->numgenconstrs) << ext;
    for (int i = 0; i < m->data->numgenconstrs; ++i) {
      SCOPED_TRACE(ext);
      samerecords(*m->data->genconstrs[i], *back->data->genconstrs[i]);
    }
    uint32_t fpback = 0;
    ASSERT_EQ(statfingerprint(back, &fpback), 0);
    EXPECT_EQ(fpback, fp) << ext;
  }
}

}  // namespace
}  // namespace zelvon::test
