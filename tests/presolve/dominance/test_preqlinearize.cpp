// Product substitution in quadratic constraints: the rewritten terms of small working models,
// the cases that leave a constraint as it is, the dual fixing and dual bound that the quadratic
// constraints allow, and whole solves of a bilinear model against the enumeration of its
// binaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../preharness.h"
#include "presolve/core/preconst.h"
#include "presolve/dominance/predominance.h"
#include "quad/qcterms.h"

namespace zelvon::test {
namespace {

// Columns x (continuous [0, 3]), y1, y2 (binary), w (continuous [0, 10]); the row
// x + 2 y1 + y2 = 3 defines x by the binaries.
premodeldef definedx(const std::vector<double> &obj) {
  premodeldef d;
  d.obj = obj;
  d.lb = {0, 0, 0, 0};
  d.ub = {3, 1, 1, 10};
  d.types = {'C', 'B', 'B', 'C'};
  d.rows = {{1, 2, 1, 0}};
  d.senses = {'='};
  d.rhs = {3};
  return d;
}

TEST(PreQLinearize, RewrittenTerms) {
  struct fixture {
    const char *what;
    qcdef qc;
    termmap want;  // after the rewrite
    bool rewritten;
  };
  const fixture cases[] = {
      // x w <= 5 becomes 3 w - 2 y1 w - y2 w <= 5.
      {"product", {{}, {{0, 3, 1.0}}, '<', 5}, {{{3, -1}, 3}, {{1, 3}, -2}, {{2, 3}, -1}}, true},
      // x^2 <= 4 becomes 3 x - 2 x y1 - x y2 <= 4.
      {"square", {{}, {{0, 0, 1.0}}, '<', 4}, {{{0, -1}, 3}, {{0, 1}, -2}, {{0, 2}, -1}}, true},
      // A linear term of the constraint stays and merges with the new one: w + 2 x w <= 7.
      {"linear merged",
       {{{3, 1.0}}, {{0, 3, 2.0}}, '<', 7},
       {{{3, -1}, 7}, {{1, 3}, -4}, {{2, 3}, -2}},
       true},
      // Products with binaries stay as they are: y1 w + x w <= 5.
      {"binary product kept",
       {{}, {{1, 3, 1.0}, {0, 3, 1.0}}, '<', 5},
       {{{3, -1}, 3}, {{1, 3}, -1}, {{2, 3}, -1}},
       true},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodel pm(definedx({0, 0, 0, 0}));
    addqc(pm.model(), c.qc);
    ASSERT_EQ(ZLVsetintparam(pm.env(), "PreQLinearize", 1), 0);
    ASSERT_EQ(ZLVsetintparam(pm.env(), "DualReductions", 0), 0);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(w->nqc, 1);
    ASSERT_EQ(preqlinearize(w, pm.env()), 0);
    expectterms(termsof(w, 0), c.want);
    // The column marks follow the terms: x leaves the constraint in the product case.
    const termmap t = termsof(w, 0);
    for (int j = 0; j < 4; ++j) {
      bool inquad = false, inlin = false;
      for (const auto &[key, v] : t) {
        if (key.second < 0 && key.first == j) inlin = true;
        if (key.second >= 0 && (key.first == j || key.second == j)) inquad = true;
      }
      EXPECT_EQ((w->colflags[j] & PRE_FQCQUAD) != 0, inquad) << j;
      EXPECT_EQ((w->colflags[j] & PRE_FQCLIN) != 0, inlin) << j;
    }
  }
}

// Settings and shapes that leave the constraint as it was.
TEST(PreQLinearize, ConstraintsLeftAsTheyAre) {
  struct fixture {
    const char *what;
    int setting;
    qcdef qc;
    std::vector<double> ub;  // of the four columns
  };
  const fixture cases[] = {
      {"automatic setting", -1, {{}, {{0, 3, 1.0}}, '<', 5}, {3, 1, 1, 10}},
      {"off", 0, {{}, {{0, 3, 1.0}}, '<', 5}, {3, 1, 1, 10}},
      // w has no defining row and w w (its square) cannot be rewritten: the product x w is not
      // rewritten either.
      {"one product not rewritable", 1, {{}, {{0, 3, 1.0}, {3, 3, 1.0}}, '<', 50}, {3, 1, 1, 10}},
      // The kept column's range reaches 1e6.
      {"wide kept column", 1, {{}, {{0, 3, 1.0}}, '<', 5}, {3, 1, 1, 2e6}},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d = definedx({0, 0, 0, 0});
    d.ub = c.ub;
    premodel pm(d);
    addqc(pm.model(), c.qc);
    ASSERT_EQ(ZLVsetintparam(pm.env(), "PreQLinearize", c.setting), 0);
    ASSERT_EQ(ZLVsetintparam(pm.env(), "DualReductions", 0), 0);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    const termmap before = termsof(pw.w(), 0);
    ASSERT_EQ(preqlinearize(pw.w(), pm.env()), 0);
    expectterms(termsof(pw.w(), 0), before);
  }
}

// The dual step before the rewrite: a column whose objective and quadratic constraint both let
// it move down is fixed at its lower bound; a column that wants up but whose constraint holds
// only below a threshold D gets the lower bound min(D, what the rows allow).
TEST(PreQLinearize, DualFixingAndDualBound) {
  struct fixture {
    const char *what;
    double cost;  // of z, column 4 in [zl, zu]
    double zl, zu;
    qcdef qc;       // over x (0) and z (4)
    double lb, ub;  // of z afterwards
  };
  const fixture cases[] = {
      // min z, x w + z <= 5: lowering z never hurts the constraint, so z sits at 1.
      {"fixed down", 1.0, 1, 4, {{{4, 1.0}}, {{0, 3, 1.0}}, '<', 5}, 1, 1},
      // max z (cost -1), x^2 + z <= 4 with x in [0, 1]: the constraint holds whenever
      // z <= 4 - 1 = 3, and z wants up, so z >= 3 in every optimum.
      {"raised lower bound", -1.0, 0, 10, {{{4, 1.0}}, {{0, 0, 1.0}}, '<', 4}, 3, 10},
      // An equality gives neither direction nor threshold.
      {"equality", -1.0, 0, 10, {{{4, 1.0}}, {{0, 0, 1.0}}, '=', 4}, 0, 10},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d = definedx({0, 0, 0, 0, c.cost});
    d.lb.push_back(c.zl);
    d.ub.push_back(c.zu);
    d.ub[0] = 1;
    d.types.push_back('C');
    d.rows = {{1, 0, 0, 0, 0}};
    d.senses = {'<'};
    d.rhs = {1};
    premodel pm(d);
    addqc(pm.model(), c.qc);
    ASSERT_EQ(ZLVsetintparam(pm.env(), "PreQLinearize", 1), 0);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(preqlinearize(w, pm.env()), 0);
    EXPECT_NEAR(w->lb[4], c.lb, 1e-9);
    EXPECT_NEAR(w->ub[4], c.ub, 1e-9);
    EXPECT_EQ(wcheck(w), "");
  }
}

// min c0 y1 + c1 y2 + s w with x + 2 y1 + y2 = 3, x w <= r, x in [0, 3], w in [0, 10]: for
// each binary pair x is fixed and w's best value is an end of [0, min(10, r / x)].
double enumerate(double c0, double c1, double s, double r, int sense) {
  double best = sense > 0 ? 1e100 : -1e100;
  for (int y1 = 0; y1 <= 1; ++y1) {
    for (int y2 = 0; y2 <= 1; ++y2) {
      const double x = 3.0 - 2 * y1 - y2;
      if (x < 0) continue;
      const double top = x > 0 ? std::min(10.0, r / x) : 10.0;
      const double w = sense * s < 0 ? top : 0.0;
      const double v = c0 * y1 + c1 * y2 + s * w;
      best = sense > 0 ? std::min(best, v) : std::max(best, v);
    }
  }
  return best;
}

TEST(PreQLinearize, BilinearModelsSolveThroughTheRewrite) {
  struct fixture {
    double c0, c1, s, r;
    int sense;
  };
  const fixture cases[] = {
      {6, 3, -1, 5, 1}, {1, 1, -1, 5, 1},    {0.5, 4, -2, 7, 1},  {-6, -3, 1, 5, -1},
      {3, 2, 1, 2, -1}, {-1, 5, -1, 0.5, 1}, {2, 2, -0.5, 12, 1},
  };
  for (const fixture &c : cases) {
    const double optimum = enumerate(c.c0, c.c1, c.s, c.r, c.sense);
    for (int setting : {1, 2, 0, -1}) {
      SCOPED_TRACE(std::to_string(c.c0) + " " + std::to_string(c.c1) + " " + std::to_string(c.s) +
                   " " + std::to_string(c.r) + " setting " + std::to_string(setting));
      premodeldef d = definedx({0, c.c0, c.c1, c.s});
      d.sense = c.sense;
      premodel pm(d);
      addqc(pm.model(), {{}, {{0, 3, 1.0}}, '<', c.r});
      ASSERT_EQ(ZLVsetintparam(pm.env(), "PreQLinearize", setting), 0);
      ASSERT_EQ(ZLVsetdblparam(pm.env(), "MIPGap", 0.0), 0);
      const int rc = ZLVoptimize(pm.model());
      int status = -1;
      ZLVgetintattr(pm.model(), "Status", &status);
      if (setting <= 0) {
        // Without the rewrite the product of two continuous columns is not solved here; an
        // answer given is never a wrong optimum.
        if (rc == 0 && status == ZLV_OPTIMAL) {
          double v = 0;
          ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
          EXPECT_NEAR(v, optimum, 1e-6);
        }
        continue;
      }
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double v = 0;
      ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
      EXPECT_NEAR(v, optimum, 1e-6);
      std::vector<double> x(4);
      ASSERT_EQ(ZLVgetdblattrarray(pm.model(), "X", 0, 4, x.data()), 0);
      EXPECT_NEAR(x[0] + 2 * x[1] + x[2], 3, 1e-6);
      EXPECT_LE(x[0] * x[3], c.r + 1e-6);
      EXPECT_NEAR(c.c0 * x[1] + c.c1 * x[2] + c.s * x[3], optimum, 1e-6);
    }
  }
}

// Random models over three binaries b and one continuous z in [zl, zu]: two quadratic
// constraints sum q_ij b_i b_j + sum l_i b_i + a z <= r and the objective c'b + cz z. For each
// binary point z's interval follows from the constraints, so the enumeration gives the optimum;
// the dual step (fixing or bounding z, and the binaries) must keep it.
TEST(PreQLinearize, DualStepKeepsTheOptimumOfRandomModels) {
  std::mt19937 rng(1228);
  std::uniform_int_distribution<int> coef(-3, 3);
  int solved = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int nb = 3;
    const double zl = coef(rng), zu = zl + 1 + static_cast<double>(rng() % 5);
    std::vector<qcdef> qcs(2);
    for (qcdef &q : qcs) {
      for (int i = 0; i < nb; ++i) {
        if (rng() % 2 == 0) q.lin.emplace_back(i, coef(rng));
        for (int j = i + 1; j < nb; ++j) {
          if (rng() % 2 == 0) q.quad.emplace_back(i, j, coef(rng));
        }
      }
      const double a = coef(rng);
      if (a != 0) q.lin.emplace_back(nb, a);
      q.rhs = 1 + static_cast<double>(rng() % 4);
    }
    std::vector<double> obj(nb + 1);
    for (double &c : obj) c = coef(rng);
    const int sense = trial % 2 == 0 ? 1 : -1;
    double best = sense > 0 ? 1e100 : -1e100;
    for (int mask = 0; mask < (1 << nb); ++mask) {
      std::vector<double> b(nb);
      for (int i = 0; i < nb; ++i) b[i] = (mask >> i) & 1;
      double lo = zl, hi = zu;
      bool ok = true;
      for (const qcdef &q : qcs) {
        double g = 0, a = 0;
        for (const auto &[j, v] : q.lin) {
          if (j == nb) {
            a += v;
          } else {
            g += v * b[j];
          }
        }
        for (const auto &[i, j, v] : q.quad) g += v * b[i] * b[j];
        if (a > 0) hi = std::min(hi, (q.rhs - g) / a);
        if (a < 0) lo = std::max(lo, (q.rhs - g) / a);
        if (a == 0 && g > q.rhs + 1e-9) ok = false;
      }
      if (!ok || lo > hi + 1e-9) continue;
      double v = 0;
      for (int i = 0; i < nb; ++i) v += obj[i] * b[i];
      const double z = sense * obj[nb] > 0 ? lo : hi;
      v += obj[nb] * z;
      best = sense > 0 ? std::min(best, v) : std::max(best, v);
    }
    if (std::fabs(best) >= 1e99) continue;
    premodeldef d;
    d.sense = sense;
    d.obj = obj;
    d.lb = {0, 0, 0, zl};
    d.ub = {1, 1, 1, zu};
    d.types = {'B', 'B', 'B', 'C'};
    for (int setting : {1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " setting " + std::to_string(setting));
      premodel pm(d);
      for (const qcdef &q : qcs) addqc(pm.model(), q);
      ASSERT_EQ(ZLVsetintparam(pm.env(), "PreQLinearize", setting), 0);
      ASSERT_EQ(ZLVsetdblparam(pm.env(), "MIPGap", 0.0), 0);
      ASSERT_EQ(ZLVoptimize(pm.model()), 0);
      int status = -1;
      ASSERT_EQ(ZLVgetintattr(pm.model(), "Status", &status), 0);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double v = 0;
      ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
      EXPECT_NEAR(v, best, 1e-6);
      ++solved;
    }
  }
  EXPECT_GT(solved, 40);
}

}  // namespace
}  // namespace zelvon::test
