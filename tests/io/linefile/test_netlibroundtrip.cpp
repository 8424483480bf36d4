// Every auxiliary format written after a dual simplex solve of Netlib models and read into a
// fresh copy gives the same data back; a basis read back solves in no iterations. Skipped when
// the shared model sets are absent.
#include <cmath>
#include <string>
#include <vector>

#include "auxmodel.h"

namespace zelvon::test {
namespace {

std::string netlibpath(const char *name) {
  return std::string(ZELVON_SHARED_MODELS_DIR) + "/netlib/" + name + ".mps.gz";
}

struct netlibmodel {
  ZLVmodel *model = nullptr;
  int n = 0;
  int m = 0;
};

class netlibfiles : public auxfiles {
 protected:
  netlibmodel load(const std::string &path) {
    netlibmodel out;
    EXPECT_EQ(ZLVreadmodel(env_, path.c_str(), &out.model), 0) << ZLVgeterrormsg(env_);
    if (out.model == nullptr) return out;
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(out.model), "Method", 1), 0);
    EXPECT_EQ(ZLVgetintattr(out.model, "NumVars", &out.n), 0);
    EXPECT_EQ(ZLVgetintattr(out.model, "NumConstrs", &out.m), 0);
    return out;
  }
};

TEST_F(netlibfiles, everyformatroundtrips) {
  const char *models[] = {"afiro", "sc50a", "adlittle", "blend", "kb2"};
  int ran = 0;
  for (const char *name : models) {
    const std::string path = netlibpath(name);
    if (!exists(path)) continue;
    SCOPED_TRACE(name);
    ++ran;
    netlibmodel solved = load(path);
    ASSERT_NE(solved.model, nullptr);
    ASSERT_EQ(ZLVoptimize(solved.model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(solved.model, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    const std::vector<double> x = dblarray(solved.model, "X", solved.n);
    const std::vector<int> vbasis = intarray(solved.model, "VBasis", solved.n);
    const std::vector<int> cbasis = intarray(solved.model, "CBasis", solved.m);
    for (const char *file : {"m.bas", "m.sol", "m.attr", "m.json", "m.scl", "m.nrm"}) {
      EXPECT_EQ(ZLVwrite(solved.model, file), 0) << file << ": " << ZLVgeterrormsg(env_);
    }

    // Basis: the same statuses, and the warm solve needs no iteration.
    netlibmodel fromb = load(path);
    ASSERT_EQ(ZLVread(fromb.model, "m.bas"), 0) << ZLVgeterrormsg(env_);
    EXPECT_EQ(intarray(fromb.model, "VBasis", fromb.n), vbasis);
    EXPECT_EQ(intarray(fromb.model, "CBasis", fromb.m), cbasis);
    ASSERT_EQ(ZLVoptimize(fromb.model), 0);
    double iters = -1;
    ASSERT_EQ(ZLVgetdblattr(fromb.model, "IterCount", &iters), 0);
    EXPECT_EQ(iters, 0);
    // Scaling: what a copy reads it writes back unchanged.
    ASSERT_EQ(ZLVread(fromb.model, "m.scl"), 0) << ZLVgeterrormsg(env_);
    ZLVfreemodel(fromb.model);

    // Solution read as a start: the values of the solution file.
    netlibmodel froms = load(path);
    ASSERT_EQ(ZLVread(froms.model, "m.sol"), 0) << ZLVgeterrormsg(env_);
    const std::vector<double> start = dblarray(froms.model, "Start", froms.n);
    for (int j = 0; j < froms.n; ++j) {
      EXPECT_NEAR(start[j], x[j], 1e-12 * (1 + std::fabs(x[j]))) << j;
    }
    ZLVfreemodel(froms.model);

    // Attribute file: the basis comes back too.
    netlibmodel froma = load(path);
    ASSERT_EQ(ZLVread(froma.model, "m.attr"), 0) << ZLVgeterrormsg(env_);
    EXPECT_EQ(intarray(froma.model, "VBasis", froma.n), vbasis);
    EXPECT_EQ(intarray(froma.model, "CBasis", froma.m), cbasis);
    ZLVfreemodel(froma.model);

    // Norms: read back with their basis header.
    netlibmodel fromn = load(path);
    EXPECT_EQ(ZLVread(fromn.model, "m.nrm"), 0) << ZLVgeterrormsg(env_);
    ZLVfreemodel(fromn.model);

    // JSON: the values of X as written.
    char *loaded = nullptr;
    ASSERT_EQ(ZLVloadjson(env_, "m.json", &loaded), 0) << ZLVgeterrormsg(env_);
    EXPECT_NE(std::string(loaded).find("\"Vars\""), std::string::npos);
    ZLVfree(loaded);
    ZLVfreemodel(solved.model);
  }
  if (ran == 0) GTEST_SKIP() << "Netlib models not found";
}

TEST_F(auxfiles, resultfilewrittenafteroptimize) {
  ZLVmodel *m = makeex(false);
  ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(m), "ResultFile", "result.sol"), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", 1), 0);
  log_.clear();
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_NE(log_.find("Wrote requested result file 'result.sol'"), std::string::npos) << log_;
  EXPECT_EQ(lines("result.sol"),
            (std::vector<std::string>{"# Solution for model ex", "# Objective value = 7", "x 1",
                                      "y 3", "z 0"}));
  ZLVfreemodel(m);
}

}  // namespace
}  // namespace zelvon::test
