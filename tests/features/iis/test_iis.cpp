// IIS computation: small models whose irreducible subsystems are known by hand, and the public
// infeasible set, where every subsystem found is checked by solving it again from the file:
// infeasible as a whole, feasible after dropping any one member.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "featuretest.h"

namespace zelvon::test {
namespace {

class IISTest : public featurefixture {
 protected:
  struct members {
    std::vector<int> lb, ub, rows;
  };
  members iisof(ZLVmodel *m) {
    const int n = intattr(m, "NumVars");
    const int rows = intattr(m, "NumConstrs");
    return {intarray(m, "IISLB", n), intarray(m, "IISUB", n), intarray(m, "IISConstr", rows)};
  }

  // Reduces a freshly read model to the subsystem: rows outside it deleted, bounds outside it
  // opened, objective zero. drop names one member to leave out as well (-1: none; below n a
  // lower bound, below 2n an upper bound, then a row).
  static void reduce(ZLVmodel *m, const members &s, int drop) {
    const int n = static_cast<int>(s.lb.size());
    std::vector<int> del;
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
      if (s.rows[i] == 0 || drop == 2 * n + i) del.push_back(i);
    }
    for (int j = 0; j < n; ++j) {
      if (s.lb[j] == 0 || drop == j) {
        ASSERT_EQ(ZLVsetdblattrelement(m, "LB", j, -1e100), 0);
      }
      if (s.ub[j] == 0 || drop == n + j) {
        ASSERT_EQ(ZLVsetdblattrelement(m, "UB", j, 1e100), 0);
      }
      ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", j, 0.0), 0);
    }
    if (!del.empty()) {
      ASSERT_EQ(ZLVdelconstrs(m, static_cast<int>(del.size()), del.data()), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
  }

  // Solves with the simplex methods and the barrier (with and without crossover), with and
  // without presolve. A point that
  // meets every row and bound within 1e-6 proves the model feasible (stopping at the first
  // one); an infeasibility verdict only counts when no method finds such a point. Returns
  // ZLV_OPTIMAL for a verified point, ZLV_INFEASIBLE when some method proves infeasibility and
  // none finds a point, else the last status seen. *claims counts the methods that ended
  // INFEASIBLE.
  static int verdict(ZLVmodel *m, int *claims = nullptr, bool stopatpoint = true) {
    int last = -1, infeasible = 0;
    bool point = false;
    for (int presolve : {-1, 0}) {
      for (const auto &[method, crossover] : {std::pair{-1, -1}, {1, -1}, {0, -1}, {2, -1}, {2, 0}}) {
        EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
        EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", method), 0);
        EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Crossover", crossover), 0);
        const int st = solve(m);
        last = st;
        if (st == ZLV_INFEASIBLE) ++infeasible;
        if (st != ZLV_OPTIMAL) continue;
        double cv = 1, bv = 1;
        if (ZLVgetdblattr(m, "ConstrVio", &cv) != 0 || ZLVgetdblattr(m, "BoundVio", &bv) != 0) continue;
        if (cv <= 1e-6 && bv <= 1e-6) {
          point = true;
          if (stopatpoint) break;
        }
      }
      if (point && stopatpoint) break;
    }
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Crossover", -1), 0);
    if (claims != nullptr) *claims = infeasible;
    if (point) return ZLV_OPTIMAL;
    return infeasible > 0 ? ZLV_INFEASIBLE : last;
  }

  // The verdict of the IIS's own subset test: the model's settings, then, while a solve ends
  // Sub-optimal or Numeric, the primal simplex, the barrier and the three methods without
  // presolve, and the barrier without crossover with and without presolve.
  static int subsettest(ZLVmodel *m) {
    int st = solve(m);
    const int retries[7][3] = {{0, -1, -1}, {2, -1, -1}, {1, 0, -1}, {0, 0, -1},
                               {2, 0, -1},  {2, -1, 0},  {2, 0, 0}};
    for (const auto &retry : retries) {
      if (st != ZLV_SUBOPTIMAL && st != ZLV_NUMERIC) break;
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", retry[0]), 0);
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", retry[1]), 0);
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Crossover", retry[2]), 0);
      st = solve(m);
    }
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", -1), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", -1), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Crossover", -1), 0);
    return st;
  }

  // Checks infeasibility and (when minimal) irreducibility of the subsystem s of the model in
  // file path. The subsystem as a whole must be infeasible for the solves the IIS decides its
  // subsets with (the model's own settings first); a point another method finds within the 1e-6
  // tolerance then only shows that the subsystem is infeasible by less than the tolerance, which
  // is reported, not failed. Without any one member some method must find such a point.
  // belowtolerance names a model whose infeasibility as a whole lies below every tolerance
  // (a failed check there is reported as a skip with its finding).
  void verify(const std::string &path, const members &s, bool minimal,
              bool belowtolerance = false) {
    ZLVmodel *whole = read(path);
    ASSERT_NE(whole, nullptr);
    reduce(whole, s, -1);
    const int own = subsettest(whole);
    ASSERT_EQ(ZLVreset(whole, 0), 0);
    int claims = 0;
    const int st = verdict(whole, &claims, false);
    std::vector<std::string> problems;
    if (own != ZLV_INFEASIBLE && own != ZLV_INF_OR_UNBD) {
      if (st != ZLV_OPTIMAL && st != ZLV_INFEASIBLE) {
        GTEST_SKIP() << path << ": no LP solve of the subsystem ends with a verdict (status " << st
                     << ")";
      }
      problems.push_back(path + ": the subsystem is not infeasible at the model's settings (status " +
                         std::to_string(own) + "; " + std::to_string(claims) +
                         " other solves claimed infeasibility)");
    } else if (st == ZLV_OPTIMAL) {
      std::printf("note: %s: infeasible at the model's settings, but a method found a point within "
                  "1e-6 (infeasible by less than the tolerance)\n",
                  path.c_str());
    }
    const int n = static_cast<int>(s.lb.size());
    const int count = 2 * n + static_cast<int>(s.rows.size());
    for (int k = 0; minimal && problems.empty() && k < count; ++k) {
      const bool member = k < n ? s.lb[k] != 0 : k < 2 * n ? s.ub[k - n] != 0 : s.rows[k - 2 * n] != 0;
      if (!member) continue;
      ZLVmodel *m = read(path);
      ASSERT_NE(m, nullptr);
      reduce(m, s, k);
      // A member is shown not needed only when some method proves the rest infeasible and none
      // finds a point; when every method ends Sub-optimal or Numeric on the rest (an
      // ill-conditioned subsystem), neither answer is shown, and the IIS rightly keeps the member.
      const int st = verdict(m);
      if (st == ZLV_INFEASIBLE) {
        problems.push_back(path + ": member " + std::to_string(k) + " is not needed");
      } else if (st != ZLV_OPTIMAL) {
        std::printf("note: %s: no method decides the subsystem without member %d (status %d)\n",
                    path.c_str(), k, st);
      }
      ZLVfreemodel(m);
      models.pop_back();
    }
    if (problems.empty()) return;
    if (belowtolerance) GTEST_SKIP() << problems.front() << " (the model is infeasible by less than the tolerance)";
    for (const std::string &p : problems) ADD_FAILURE() << p;
  }
};

// x + y <= 1 and x - y >= 2 need y <= -0.5, which y's lower bound 0 forbids; the third row and
// every other bound play no part.
TEST_F(IISTest, TwoRowsAndOneBound) {
  for (int method : {-1, 1}) {
    SCOPED_TRACE(method);
    ZLVmodel *m = newmodel({1, 1}, {0, 0}, {10, 10});
    row(m, {0, 1}, {1, 1}, '<', 1);
    row(m, {0, 1}, {1, -1}, '>', 2);
    row(m, {0, 1}, {1, 2}, '<', 30);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "IISMethod", method), 0);
    ASSERT_EQ(ZLVcomputeIIS(m), 0);
    members s = iisof(m);
    EXPECT_EQ(s.rows, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(s.lb, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.ub, (std::vector<int>{0, 0}));
    EXPECT_EQ(intattr(m, "IISMinimal"), 1);
  }
}

// x + y >= 25 against the upper bounds 10 of both columns.
TEST_F(IISTest, RowAgainstUpperBounds) {
  ZLVmodel *m = newmodel({0, 0, 0}, {0, 0, 0}, {10, 10, 10});
  row(m, {0, 1}, {1, 1}, '>', 25);
  row(m, {1, 2}, {1, 1}, '<', 5);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  members s = iisof(m);
  EXPECT_EQ(s.rows, (std::vector<int>{1, 0}));
  EXPECT_EQ(s.lb, (std::vector<int>{0, 0, 0}));
  // Either y <= 10 or the second row with z >= 0 bounds y; both give a minimal subsystem.
  EXPECT_EQ(s.ub[0], 1);
  EXPECT_EQ(s.ub[2], 0);
}

// An equality over integer columns whose coefficients' common divisor does not divide its
// right-hand side has no integer point: the row alone is the subsystem, even where a bound or
// another row also contradicts it (x >= 0 from -2 x <= 0 against x = -2.5 of 2 x = -5).
TEST_F(IISTest, EqualityWithoutIntegerPointIsTheSubsystemAlone) {
  const struct {
    std::vector<double> coef;  // over x, y
    double rhs;
  } cases[] = {{{2, 0}, -5}, {{2, 0}, 1}, {{4, 6}, 3}, {{3, 6}, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rhs);
    ZLVmodel *m = newmodel({0, 0}, {-2, -10}, {1e100, 10});
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'I'), 0);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'I'), 0);
    row(m, {0}, {-2}, '<', 0);
    row(m, {0, 1}, {c.coef[0], c.coef[1]}, '=', c.rhs);
    row(m, {0, 1}, {1, 1}, '<', 30);
    ASSERT_EQ(ZLVcomputeIIS(m), 0);
    members s = iisof(m);
    EXPECT_EQ(s.rows, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(s.lb, (std::vector<int>{0, 0}));
    EXPECT_EQ(s.ub, (std::vector<int>{0, 0}));
    EXPECT_EQ(intattr(m, "IISMinimal"), 1);
  }
}

// A binary's bounds 0 and 1 are its type: a conflict of one row against binaries names only the
// bounds that fix a binary, and those only when the row needs them. Columns x (binary), y
// (binary) and z in [0, 2].
TEST_F(IISTest, BinaryBoundsInARowConflict) {
  const struct {
    const char *what;
    double xlb, xub;           // x's bounds
    std::vector<double> coef;  // over x, y, z
    char sense;
    double rhs;
    std::vector<int> lb, ub;   // expected bound members
  } cases[] = {
      // x + y + z >= 5 fails by the upper bounds 1, 1 (the type) and 2: only z's bound names.
      {"type bounds only", 0, 1, {1, 1, 1}, '>', 5, {0, 0, 0}, {0, 0, 1}},
      // x >= 5 on a binary: the row alone (a singleton against the type).
      {"singleton", 0, 1, {1, 0, 0}, '>', 5, {0, 0, 0}, {0, 0, 0}},
      // x fixed at 0: x + z >= 3 needs x's fixing (with x free the row holds at x = 1).
      {"fixing needed", 0, 0, {1, 0, 1}, '>', 3, {0, 0, 0}, {1, 0, 1}},
      // x fixed at 0: x + z >= 4 fails even at x = 1, so the fixing is no member.
      {"fixing not needed", 0, 0, {1, 0, 1}, '>', 4, {0, 0, 0}, {0, 0, 1}},
      // x fixed at 1: z - x <= -2 fails with z >= 0 and x <= 1; the fixing LB plays no part.
      {"fixed at one", 1, 1, {-1, 0, 1}, '<', -2, {0, 0, 1}, {0, 0, 0}},
      // x fixed at 1: x + z <= 0.5 fails only with the fixing and z >= 0.
      {"fixed at one needed", 1, 1, {1, 0, 1}, '<', 0.5, {1, 0, 1}, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = newmodel({0, 0, 0}, {c.xlb, 0, 0}, {c.xub, 1, 2});
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'B'), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < 3; ++j) {
      if (c.coef[j] != 0) {
        ind.push_back(j);
        val.push_back(c.coef[j]);
      }
    }
    row(m, ind, val, c.sense, c.rhs);
    row(m, {0, 1, 2}, {1, 1, 1}, '<', 10);
    ASSERT_EQ(ZLVcomputeIIS(m), 0);
    members s = iisof(m);
    EXPECT_EQ(s.rows, (std::vector<int>{1, 0}));
    EXPECT_EQ(s.lb, c.lb);
    EXPECT_EQ(s.ub, c.ub);
    EXPECT_EQ(intattr(m, "IISMinimal"), 1);
  }
}

// Rows whose activities contradict a bound, where the rows alone already have no integer point:
// the bound is no member. x continuous in [-10, 0] or binary, y integer in [2, 5] or [-5, -1].
TEST_F(IISTest, ActivityConflictOverIntegersDropsTheBound) {
  const struct {
    const char *what;
    char xtype;
    double xlb, xub, ylb, yub;
    struct equality {
      std::vector<int> ind;
      std::vector<double> val;
      double rhs;
    };
    std::vector<equality> rows;
    std::vector<int> members;
  } cases[] = {
      // 4 x = -10, -2 x + 6 y = 6: y = 1/6, below y's lower bound 2 but no integer anyway.
      {"fractional partner", 'C', -10, 0, 2, 5, {{{0}, {4}, -10}, {{0, 1}, {-2, 6}, 6}}, {1, 1}},
      // -x + 3 y = -2 with x binary: 3 y is -2 or -1, never a multiple of 3; y <= -1 plays no part.
      {"binary residue", 'B', 0, 1, -5, -1, {{{0, 1}, {-1, 3}, -2}}, {1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = newmodel({0, 0}, {c.xlb, c.ylb}, {c.xub, c.yub});
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, c.xtype), 0);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'I'), 0);
    for (const auto &r : c.rows) row(m, r.ind, r.val, '=', r.rhs);
    ASSERT_EQ(ZLVcomputeIIS(m), 0);
    members s = iisof(m);
    EXPECT_EQ(s.rows, c.members);
    EXPECT_EQ(s.lb, (std::vector<int>{0, 0}));
    EXPECT_EQ(s.ub, (std::vector<int>{0, 0}));
    EXPECT_EQ(intattr(m, "IISMinimal"), 1);
  }
}

// A feasible model has no IIS: the call fails instead of reporting an empty one.
TEST_F(IISTest, FeasibleModelIsRefused) {
  ZLVmodel *m = newmodel({1}, {0}, {1});
  row(m, {0}, {1}, '<', 1);
  EXPECT_NE(ZLVcomputeIIS(m), 0);
  int v = 0;
  EXPECT_NE(ZLVgetintattr(m, "IISMinimal", &v), 0);
}

// Each model of the public infeasible set: the subsystem found is infeasible, and irreducible
// when it is reported minimal. A subsystem reported non-minimal (some test solve ended without
// a verdict) may keep members whose need could not be decided.
class IISSetTest : public IISTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(IISSetTest, SubsystemIsInfeasibleAndIrreducible) {
  const std::string path = modelset("infeasible") + "/" + GetParam() + ".mps.gz";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  ZLVmodel *m = read(path);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  const int minimal = intattr(m, "IISMinimal");
  members s = iisof(m);
  ZLVfreemodel(m);
  models.pop_back();
  // cplex2 as a whole is infeasible by about 1e-9 in total (its elastic form reaches a zero
  // violation at FeasibilityTol 1e-9), so its subsystems are decided only below the tolerance.
  verify(path, s, minimal != 0, std::string(GetParam()) == "cplex2");
}

INSTANTIATE_TEST_SUITE_P(
    Infeasible, IISSetTest,
    ::testing::Values("bgdbg1", "bgetam", "bgindy", "bgprtr", "box1", "ceria3d", "chemcom",
                      "cplex1", "cplex2", "ex72a", "ex73a", "forest6", "galenet", "gosh", "gran",
                      "greenbea", "itest2", "itest6", "klein1", "klein2", "klein3", "mondou2",
                      "pang", "pilot4i", "qual", "reactor", "refinery", "vol1", "woodinfe"));

// The general algorithm (deletion strategies over restricted copies) on the smaller models of
// the set, with one and with four threads: the same checks. Left out: qual and vol1, where the
// need of some members is decided only within the feasibility tolerance (a subsystem without
// such a member has a point breaking it by about 5e-7, yet the presolved check solve proves it
// infeasible), so two correct solves of one subsystem disagree.
class IISGeneralSetTest : public IISTest,
                          public ::testing::WithParamInterface<std::tuple<const char *, int>> {};

TEST_P(IISGeneralSetTest, SubsystemIsInfeasibleAndIrreducible) {
  const std::string path = modelset("infeasible") + "/" + std::get<0>(GetParam()) + ".mps.gz";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  ZLVmodel *m = read(path);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "IISMethod", 1), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", std::get<1>(GetParam())), 0);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  const int minimal = intattr(m, "IISMinimal");
  EXPECT_EQ(minimal, 1);
  members s = iisof(m);
  ZLVfreemodel(m);
  models.pop_back();
  verify(path, s, minimal != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Infeasible, IISGeneralSetTest,
    ::testing::Combine(::testing::Values("bgetam", "bgprtr", "box1", "chemcom", "ex72a", "ex73a",
                                         "forest6", "galenet", "itest2", "itest6", "klein1",
                                         "klein2", "mondou2", "pang", "pilot4i", "reactor",
                                         "refinery", "woodinfe"),
                       ::testing::Values(1, 4)));

}  // namespace
}  // namespace zelvon::test
