// Solution and basis access of a solved LP: values in the caller's signs, basis codes,
// concurrent readers, and reads after the simplex work area is gone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "lpmodelharness.h"
#include "model/store/mdlrec.h"

namespace zelvon::test {
namespace {

// The optimum of samplelp: x = 6 at its upper bound, y = 2, z = 1/3; rows 1 and 2 tight with
// duals 5/9 and 1/3, RC(x) = 3 - 5/9 - 2/3.
TEST(LpSolAccess, ValuesSignsAndBasis) {
  solvedlp lp(samplelp());
  ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
  struct expect {
    const char *name;
    std::vector<double> values;
  };
  const expect cases[] = {
      {"X", {6, 2, 1.0 / 3}},
      {"RC", {3 - 5.0 / 9 - 2.0 / 3, 0, 0}},
      {"Pi", {0, 5.0 / 9, 1.0 / 3, 0}},
      {"Slack", {10 - 6 - 2 - 1.0 / 3, 0, 0, -2 - 4.0}},
  };
  for (const expect &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = lp.dbls(c.name, static_cast<int>(c.values.size()));
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.values[k], 1e-9) << k;
  }
  EXPECT_EQ(lp.ints("VBasis", 3), (std::vector<int>{-2, 0, 0}));
  EXPECT_EQ(lp.ints("CBasis", 4), (std::vector<int>{0, -1, -1, 0}));
  // A list read agrees with the range read.
  int list[] = {2, 0};
  double two[2];
  ASSERT_EQ(ZLVgetdblattrlist(lp.model(), "X", 2, list, two), 0);
  EXPECT_NEAR(two[0], 1.0 / 3, 1e-9);
  EXPECT_NEAR(two[1], 6, 1e-9);
}

// Rows whose right-hand side is at or beyond the infinite bound (1e30) are left unscaled by the
// scaling; reading RHS and Slack back after a scaled solve gives the caller's value, not that
// value divided by the row's factor.
TEST(LpSolAccess, InfiniteRightHandSidesReadBackUnchanged) {
  const double huge[] = {1e30, 3e30, ZLV_INFINITY};
  for (const double h : huge) {
    for (const bool scale : {true, false}) {
      SCOPED_TRACE(std::to_string(h) + (scale ? " scaled" : " unscaled"));
      denselp lp;
      lp.sense = -1;
      lp.obj = {1, 1};
      lp.lb = {0, 0};
      lp.ub = {10, 10};
      lp.rows = {{4, 8}, {4, 8}, {1, 1}};
      lp.senses = {'>', '<', '<'};
      lp.rhs = {-h, h, 15};
      solvedlp s(lp, scale);
      ASSERT_EQ(s.status(), ZLV_OPTIMAL);
      const std::vector<double> rhs = s.dbls("RHS", 3), slack = s.dbls("Slack", 3);
      const std::vector<double> x = s.dbls("X", 2);
      EXPECT_NEAR(x[0] + x[1], 15, 1e-9);
      EXPECT_EQ(rhs[0], -h);
      EXPECT_EQ(rhs[1], h);
      EXPECT_EQ(rhs[2], 15);
      const double act = 4 * x[0] + 8 * x[1];
      EXPECT_NEAR(slack[0], -h - act, 1e-12 * h);
      EXPECT_NEAR(slack[1], h - act, 1e-12 * h);
      EXPECT_NEAR(slack[2], 0, 1e-9);
    }
  }
}

// The same LP as a minimisation of the negated objective: Pi and RC change sign, X does not.
TEST(LpSolAccess, MinimisationFlipsDualSigns) {
  denselp mx = samplelp(), mn = samplelp();
  mn.sense = 1;
  for (double &c : mn.obj) c = -c;
  solvedlp a(mx), b(mn);
  ASSERT_EQ(a.status(), ZLV_OPTIMAL);
  ASSERT_EQ(b.status(), ZLV_OPTIMAL);
  for (const char *name : {"Pi", "RC", "X"}) {
    const int count = name[0] == 'P' ? 4 : 3;
    const double sign = name[0] == 'X' ? 1.0 : -1.0;
    const std::vector<double> va = a.dbls(name, count), vb = b.dbls(name, count);
    for (int k = 0; k < count; ++k) EXPECT_NEAR(va[k], sign * vb[k], 1e-9) << name << k;
  }
}

// Two threads read Pi, RC and X of one solved model at the same time, many times, and always
// get the values of a single-threaded read.
TEST(LpSolAccess, ConcurrentReadersAgree) {
  solvedlp lp(samplelp());
  ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
  const std::vector<double> pi = lp.dbls("Pi", 4), rc = lp.dbls("RC", 3), x = lp.dbls("X", 3);
  int mismatches[2] = {0, 0};
  auto reader = [&](int id) {
    for (int r = 0; r < 300; ++r) {
      double p[4], d[3], v[3];
      if (ZLVgetdblattrarray(lp.model(), "Pi", 0, 4, p) != 0 ||
          ZLVgetdblattrarray(lp.model(), "RC", 0, 3, d) != 0 ||
          ZLVgetdblattrarray(lp.model(), "X", 0, 3, v) != 0) {
        ++mismatches[id];
        continue;
      }
      for (int k = 0; k < 4; ++k) mismatches[id] += p[k] != pi[k];
      for (int k = 0; k < 3; ++k) mismatches[id] += d[k] != rc[k] || v[k] != x[k];
    }
  };
  std::thread t0(reader, 0), t1(reader, 1);
  t0.join();
  t1.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

// Right after a solve the reduced costs are held by the simplex work area, not yet by a
// solution record: the record getter reads them from there, in the caller's signs, for both
// objective senses (callers inside the library read it straight after a simplex solve).
TEST(LpSolAccess, ReducedCostGetterReadsTheWorkArea) {
  const double rcx = 3 - 5.0 / 9 - 2.0 / 3;
  for (const int sense : {-1, 1}) {
    SCOPED_TRACE(sense);
    denselp d = samplelp();
    if (sense != d.sense) {
      d.sense = sense;
      for (double &c : d.obj) c = -c;
    }
    const double sign = sense == samplelp().sense ? 1.0 : -1.0;
    solvedlp lp(d);
    ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
    ASSERT_NE(lp.model()->lpwork, nullptr);
    ASSERT_EQ(lp.model()->solution, nullptr);
    std::vector<double> rc(3, -99);
    ASSERT_EQ(lpgetrc(lp.model(), 0, -1, nullptr, rc.data()), 0);
    const double want[] = {sign * rcx, 0, 0};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rc[j], want[j], 1e-9) << j;
    int list[] = {0};
    double one = 0;
    ASSERT_EQ(lpgetrc(lp.model(), 0, 1, list, &one), 0);
    EXPECT_NEAR(one, sign * rcx, 1e-9);
  }
}

// Without the work area and without a stored solution record nothing is left to read.
TEST(LpSolAccess, WorkAreaFreedLeavesNoValues) {
  solvedlp lp(samplelp());
  ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
  ASSERT_NE(lp.model()->lpwork, nullptr);
  ASSERT_EQ(lp.model()->solution, nullptr);
  mdlfreelpwork(&lp.model()->lpwork);
  double v[4];
  for (const char *name : {"X", "Pi", "RC", "Slack"}) {
    EXPECT_EQ(ZLVgetdblattrarray(lp.model(), name, 0, 3, v), ZLV_ERROR_DATA_NOT_AVAILABLE) << name;
  }
  double kappa = 0;
  EXPECT_EQ(ZLVgetdblattr(lp.model(), "Kappa", &kappa), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVgetdblattrarray(lp.model(), "SAObjLow", 0, 3, v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(lpgetrc(lp.model(), 0, -1, nullptr, v), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// The basis codes of a list of columns are the full basis's codes of those columns, also for
// the columns the simplex holds fixed (w and v, whose side comes from their reduced costs), in
// any order; with the work area gone both reads fail alike.
TEST(LpSolAccess, BasisOfAListOfColumns) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  // max 3x + 2y + z - w + 5v s.t. x + y + z + w <= 10, x + 3y + v <= 12, 2x + y + 3z <= 15,
  // x - y >= -2, 0 <= x <= 6, 0 <= y, 0 <= z <= 4, w = 1, v = 0.
  double obj[] = {3, 2, 1, -1, 5}, lb[] = {0, 0, 0, 1, 0}, ub[] = {6, ZLV_INFINITY, 4, 1, 0};
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "basislist", 5, obj, lb, ub, nullptr, nullptr), 0);
  int beg[] = {0, 4, 7, 10};
  int ind[] = {0, 1, 2, 3, 0, 1, 4, 0, 1, 2, 0, 1};
  double val[] = {1, 1, 1, 1, 1, 3, 1, 2, 1, 3, 1, -1};
  char sense[] = {'<', '<', '<', '>'};
  double rhs[] = {10, 12, 15, -2};
  ASSERT_EQ(ZLVaddconstrs(model, 4, 12, beg, ind, val, sense, rhs, nullptr), 0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", 1), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_NE(model->lpwork, nullptr);
  std::vector<int> full(5, -7), cb(4, -7);
  ASSERT_EQ(lpgetbasis(model, full.data(), cb.data()), 0);
  EXPECT_LT(full[3], 0);
  EXPECT_LT(full[4], 0);
  const std::vector<std::vector<int>> lists = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3}, {4, 0}, {}};
  for (const std::vector<int> &list : lists) {
    std::vector<int> got(list.size() + 1, -7);
    ASSERT_EQ(lpgetbasislist(model, static_cast<int>(list.size()), list.data(), got.data()), 0);
    for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(got[k], full[list[k]]) << list[k];
    EXPECT_EQ(got[list.size()], -7);  // nothing written past the list
  }
  mdlfreelpwork(&model->lpwork);
  const int one[] = {0};
  int code = -7;
  EXPECT_EQ(lpgetbasislist(model, 1, one, &code), lpgetbasis(model, full.data(), nullptr));
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

// The check of the last solution against the tolerances. Each case moves one number of the
// model's data under the solution already computed (without a new solve), as if the solve had
// answered a slightly different model: x, nonbasic at its upper bound 6, follows a raised bound
// and the tight row 2 x + y + 3 z <= 15 then holds by twice the move too little, and
// with the sense turned the duals 5/9 and 1/3 of the two tight '<' rows have the wrong sign.
// Moves within FeasibilityTol (1e-6) are no violation.
TEST(LpSolAccess, ViolatedSolutionAgainstTheTolerances) {
  struct change {
    const char *what;
    int field;  // 0 none, 1 UB of x, 2 ModelSense
    double delta;
    int violated;
  };
  const change cases[] = {
      {"the solution as solved", 0, 0.0, 0},
      {"x's bound raised within the tolerance", 1, 1e-8, 0},
      {"x's bound raised", 1, 1e-3, 1},
      {"the objective sense turned", 2, 0.0, 1},
  };
  for (const change &c : cases) {
    SCOPED_TRACE(c.what);
    solvedlp lp(samplelp(), false);
    ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
    ZLVmodel *m = lp.model();
    ASSERT_NE(m->lpinfo, nullptr);
    if (c.field == 1) m->data->ub[0] += c.delta;
    if (c.field == 2) m->data->objsense = -m->data->objsense;
    m->lpinfo->quality.current = 0;
    EXPECT_EQ(lpsolviolated(m), c.violated);
  }
  // A model without a solution has nothing to violate.
  solvedlp lp(samplelp());
  ASSERT_EQ(ZLVreset(lp.model(), 0), 0);
  EXPECT_EQ(lpsolviolated(lp.model()), 0);
}

}  // namespace
}  // namespace zelvon::test
