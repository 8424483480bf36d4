// Infeasibility proofs of small infeasible LPs: the proof row holds on every point of the rows
// (its row multipliers keep the signs of their rows' senses and its column part is their
// combination of the rows), no point within the column bounds satisfies it, and LPs without a
// proof give their status codes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "features/iis/iisproof.h"
#include "featuretest.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

class IISProofTest : public featurefixture {
 protected:
  struct proof {
    int status = -1;
    int32_t basicvar = -2;
    int sense = 7;
    double rhs = 7, quality = 7;
    int32_t tag = 7;
    std::vector<double> y;
    std::vector<double> x;  // the reference point, when asked for
  };
  proof build(ZLVmodel *m, int tries, const int32_t *tags = nullptr, bool reference = true) {
    proof p;
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    const int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    p.y.assign(static_cast<size_t>(n + rows), 7.0);
    if (reference) p.x.assign(p.y.size(), 7.0);
    workctr wc;
    workctrinit(&wc, 0);
    EXPECT_EQ(iislpproof(1e-9, m, nullptr, nullptr, tags, &p.basicvar, &p.sense, &p.rhs, &p.tag,
                         &p.quality, p.y.data(), reference ? p.x.data() : nullptr, tries,
                         &p.status, &wc),
              0);
    return p;
  }
  // The proof row against the model: row multipliers signed by sense, column part their
  // combination, unit length, and its least activity over the bounds above the rhs.
  void checkvalid(ZLVmodel *m, const proof &p) {
    const int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.sense, 1);
    std::vector<char> sense(static_cast<size_t>(rows));
    ASSERT_EQ(ZLVgetcharattrarray(m, "Sense", 0, rows, sense.data()), 0);
    const std::vector<double> rhs = dblarray(m, "RHS", rows), lb = dblarray(m, "LB", n),
                              ub = dblarray(m, "UB", n);
    std::vector<double> combo(static_cast<size_t>(n), 0.0);
    double combrhs = 0;
    for (int i = 0; i < rows; ++i) {
      const double yi = p.y[static_cast<size_t>(n + i)];
      if (sense[i] == '<') {
        EXPECT_GE(yi, 0.0);
      } else if (sense[i] == '>') {
        EXPECT_LE(yi, 0.0);
      }
      combrhs += yi * rhs[i];
      int nz = 0;
      int beg[2] = {0, 0};
      std::vector<int> ind(static_cast<size_t>(n));
      std::vector<double> val(static_cast<size_t>(n));
      ASSERT_EQ(ZLVgetconstrs(m, &nz, beg, ind.data(), val.data(), i, 1), 0);
      for (int k = 0; k < nz; ++k) combo[static_cast<size_t>(ind[k])] += yi * val[k];
    }
    double length = 0, least = 0;
    for (int j = 0; j < n; ++j) {
      const double w = p.y[static_cast<size_t>(j)];
      EXPECT_NEAR(w, combo[static_cast<size_t>(j)], 1e-9);
      length += w * w;
      if (w != 0) least += w * (w > 0 ? lb[j] : ub[j]);
    }
    EXPECT_NEAR(length, 1.0, 1e-9);
    EXPECT_NEAR(p.rhs, combrhs, 1e-9);
    EXPECT_GT(least - p.rhs, 1e-6);
    EXPECT_NEAR(p.quality, least - p.rhs, 1e-9);
    EXPECT_GE(p.basicvar, 0);
    if (!p.x.empty()) {
      // The proof's identity holds at the reference point of the basis.
      double at = 0;
      for (int j = 0; j < n + rows; ++j) at += p.y[static_cast<size_t>(j)] * p.x[static_cast<size_t>(j)];
      EXPECT_NEAR(at, p.rhs, 1e-7 * (1 + std::fabs(p.rhs)));
    }
  }
};

// Conflicts of rows with bounds, one row and several; the same proof with and without its
// reference point.
TEST_F(IISProofTest, ProofRowsOfInfeasibleLPs) {
  {
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {3, 3});
    row(m, {0, 1}, {1, 1}, '>', 10);
    const proof p = build(m, 3);
    checkvalid(m, p);
    // Both columns at the upper bound the proof takes them at; the row (its slack basic and
    // infeasible, or a column basic beyond its bound) keeps the identity.
    ASSERT_EQ(p.x.size(), 3u);
    const proof q = build(m, 3, nullptr, false);
    checkvalid(m, q);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(p.y[k], q.y[k], 1e-12);
    EXPECT_NEAR(p.rhs, q.rhs, 1e-12);
  }
  {
    ZLVmodel *m = newmodel({1, 2, 0}, {0, 0, -5}, {100, 100, 5});
    row(m, {0, 1}, {1, 1}, '>', 10);
    row(m, {0, 2}, {1, -1}, '<', 1);
    row(m, {1, 2}, {1, 1}, '<', 2);
    row(m, {0, 1, 2}, {1, 1, 1}, '=', 30);
    checkvalid(m, build(m, 3));
  }
}

// The tags of the rows used: the largest of them (x + y >= 25 over [0, 10]^2 uses its row alone;
// x - y <= 100 never binds).
TEST_F(IISProofTest, TagOfTheRowsUsed) {
  ZLVmodel *m = newmodel({1, 0}, {0, 0}, {10, 10});
  row(m, {0, 1}, {1, 1}, '>', 25);
  row(m, {0, 1}, {1, -1}, '<', 100);
  const int32_t tags[2] = {5, 9};
  const proof p = build(m, 3, tags);
  checkvalid(m, p);
  EXPECT_EQ(p.y[2 + 1], 0.0);
  EXPECT_EQ(p.tag, 5);
}

// The public infeasible set: every proof built is valid for its model (a proof from rows alone,
// or one too weak to build, gives its status instead).
TEST_F(IISProofTest, ProofsOfTheInfeasibleSet) {
  const std::string dir = modelset("infeasible");
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no " << dir;
  int built = 0;
  for (const char *name : {"bgdbg1", "bgetam", "box1", "chemcom", "ex72a", "ex73a", "forest6",
                           "galenet", "itest2", "itest6", "klein1", "klein2", "klein3", "mondou2",
                           "reactor", "woodinfe"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name + ".mps.gz";
    if (!std::filesystem::exists(path)) continue;
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, path.c_str(), &m), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0), 0);
    const proof p = build(m, 3);
    if (p.status == 0) {
      checkvalid(m, p);
      ++built;
    }
    ZLVfreemodel(m);
  }
  EXPECT_GT(built, 0);
}

// No proof: a feasible LP, no tries, one try on an LP not yet solved; the outputs are cleared.
TEST_F(IISProofTest, LPsWithoutAProof) {
  const struct {
    bool infeasible;
    bool solvedfirst;
    int tries;
    int status;
  } cases[] = {{false, true, 3, 1}, {false, false, 3, 1}, {true, true, 0, 3}, {true, false, 1, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tries * 10 + (c.infeasible ? 1 : 0));
    ZLVmodel *m = newmodel({1}, {0}, {10});
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', c.infeasible ? 4 : 8);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    if (c.solvedfirst) solve(m);
    const proof p = build(m, c.tries);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.basicvar, -1);
    EXPECT_EQ(p.sense, 0);
    EXPECT_EQ(p.rhs, 0.0);
    EXPECT_EQ(p.tag, 0);
    EXPECT_EQ(p.quality, 0.0);
  }
}

// A proof whose column part is numerically zero: two rows alone conflict (x >= 6 against
// x <= 4 combine to 0 <= -2), which gives no row over the columns; normalising such a row leaves
// it as it was.
TEST_F(IISProofTest, ZeroColumnPartIsNotNormalised) {
  {
    ZLVmodel *m = newmodel({1}, {0}, {10});
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    const proof p = build(m, 3);
    EXPECT_EQ(p.status, 5);
    EXPECT_EQ(p.basicvar, -1);
    EXPECT_EQ(p.sense, 0);
  }
  ZLVmodel *m = newmodel({1, 1}, {0, 0}, {10, 10});
  row(m, {0, 1}, {1, 1}, '<', 4);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<double> y = {0.005, -0.005, 2.0};
  double rhs = -1;
  int status = -1;
  ASSERT_EQ(iisproofnormalize(m, nullptr, 1, &rhs, nullptr, nullptr, y.data(), &status, nullptr), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(rhs, -1.0);
  EXPECT_EQ(y[0], 0.005);
  EXPECT_EQ(y[2], 2.0);
}

}  // namespace
}  // namespace zelvon::test
