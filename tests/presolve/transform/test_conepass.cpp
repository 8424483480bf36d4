// Second-order cone models through presolve: the cones pass to the presolved model over the
// presolved columns, no reduction moves a cone member on the strength of the linear rows alone,
// and the solve at the default settings reaches the known optimum, as without presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "preharness.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

struct conecase {
  const char *name;
  premodeldef def;
  double known;
};

premodeldef socmodel(int sense, std::vector<double> obj, std::vector<double> lb,
                     std::vector<double> ub, std::vector<std::vector<double>> rows,
                     std::vector<char> senses, std::vector<double> rhs,
                     std::vector<std::vector<int>> cones) {
  premodeldef d;
  d.sense = sense;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  d.cones = std::move(cones);
  return d;
}

std::vector<conecase> cases() {
  return {
      // min t, ||(x, y)|| <= t, x + y = 2: x = y = 1.
      {"sum of the members fixed",
       socmodel(1, {1, 0, 0}, {0, -INF, -INF}, {INF, INF, INF}, {{0, 1, 1}}, {'='}, {2},
                {{0, 1, 2}}),
       std::sqrt(2.0)},
      // Singleton rows fix both other members: their columns stay in the cone.
      {"members fixed by singleton rows",
       socmodel(1, {1, 0, 0}, {0, -INF, -INF}, {INF, INF, INF}, {{0, 1, 0}, {0, 0, 1}}, {'=', '='},
                {3, 4}, {{0, 1, 2}}),
       5.0},
      // No linear row at all: empty columns whose value only the cone decides.
      {"members in no row (max)",
       socmodel(-1, {0, 1, 1}, {0, -INF, -INF}, {2, INF, INF}, {}, {}, {}, {{0, 1, 2}}),
       2.0 * std::sqrt(2.0)},
      // u = x - 1, w = y - 2 are free singleton definitions; x + y <= 0.
      {"members defined by free columns",
       socmodel(1, {1, 0, 0, 0, 0}, {0, -INF, -INF, -INF, -INF}, {INF, INF, INF, INF, INF},
                {{0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, {0, 0, 0, 1, 1}}, {'=', '=', '<'}, {-1, -2, 0},
                {{0, 1, 2}}),
       3.0 / std::sqrt(2.0)},
      // x has no cost and a row pushes it only one way: the linear rows alone would let it
      // go to its upper bound 10, the cone wants it at 1.
      {"member without cost and one lock",
       socmodel(1, {1, 0, 0}, {0, -10, -INF}, {INF, 10, INF}, {{0, 1, 0}, {0, 0, 1}}, {'>', '='},
                {1, 2}, {{0, 1, 2}}),
       std::sqrt(5.0)},
      // Two cones coupled by a row: min sqrt(x1^2 + 1) + |3 - x1| at x1 = 3.
      {"two coupled cones",
       socmodel(1, {1, 0, 0, 1, 0}, {0, -INF, -INF, 0, -INF}, {INF, INF, INF, INF, INF},
                {{0, 1, 0, 0, 1}, {0, 0, 1, 0, 0}}, {'=', '='}, {3, 1}, {{0, 1, 2}, {3, 4}}),
       std::sqrt(10.0)},
  };
}

double conegap(const premodeldef &d, const std::vector<double> &x) {
  double worst = 0.0;
  for (const auto &cone : d.cones) {
    double r = 0.0;
    for (size_t k = 1; k < cone.size(); ++k) r += x[cone[k]] * x[cone[k]];
    worst = std::max(worst, std::sqrt(r) - x[cone[0]]);
  }
  return worst;
}

double rowgap(const premodeldef &d, const std::vector<double> &x) {
  double worst = 0.0;
  for (size_t i = 0; i < d.rows.size(); ++i) {
    double a = 0.0;
    for (size_t j = 0; j < x.size(); ++j) a += d.rows[i][j] * x[j];
    const double r = a - d.rhs[i];
    const double v = d.senses[i] == '<' ? r : d.senses[i] == '>' ? -r : std::fabs(r);
    worst = std::max(worst, v / (1.0 + std::fabs(d.rhs[i])));
  }
  for (size_t j = 0; j < x.size(); ++j) {
    worst = std::max({worst, d.lb[j] - x[j], x[j] - d.ub[j]});
  }
  return worst;
}

TEST(PreConePass, SolvesAtTheKnownOptimumWithAndWithoutPresolve) {
  for (const conecase &c : cases()) {
    for (int presolve : {-1, 0, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", Presolve " + std::to_string(presolve));
      premodel m(c.def);
      ZLVsetintparam(m.env(), "Presolve", presolve);
      ASSERT_EQ(ZLVoptimize(m.model()), 0) << ZLVgeterrormsg(m.env());
      int status = 0;
      ZLVgetintattr(m.model(), "Status", &status);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double obj = 0.0;
      ZLVgetdblattr(m.model(), "ObjVal", &obj);
      EXPECT_NEAR(obj, c.known, 1e-5 * (1.0 + std::fabs(c.known)));
      std::vector<double> x(c.def.obj.size());
      ASSERT_EQ(ZLVgetdblattrarray(m.model(), "X", 0, static_cast<int>(x.size()), x.data()), 0);
      EXPECT_LE(conegap(c.def, x), 1e-5);
      EXPECT_LE(rowgap(c.def, x), 1e-5);
    }
  }
}

TEST(PreConePass, OuterApproximationSolvesThePresolvedModel) {
  for (const conecase &c : cases()) {
    SCOPED_TRACE(c.name);
    premodel m(c.def);
    parsetinternalint(m.env(), P_ZELV_PAR_SOCPOUTER, 1);
    ASSERT_EQ(ZLVoptimize(m.model()), 0) << ZLVgeterrormsg(m.env());
    int status = 0;
    ZLVgetintattr(m.model(), "Status", &status);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double obj = 0.0;
    ZLVgetdblattr(m.model(), "ObjVal", &obj);
    EXPECT_NEAR(obj, c.known, 1e-4 * (1.0 + std::fabs(c.known)));
  }
}

TEST(PreConePass, PresolvedModelKeepsEveryConeOverItsPresolvedColumns) {
  for (const conecase &c : cases()) {
    SCOPED_TRACE(c.name);
    premodel m(c.def);
    workctr work;
    workctrinit(&work, 0);
    int status = -1;
    ASSERT_EQ(prelp(m.model(), &work, &status, 0), 0) << ZLVgeterrormsg(m.env());
    ASSERT_EQ(status, 0);
    const ZLVmodel *p = m.model()->presolved;
    const pretrans *t = m.model()->pretrans;
    ASSERT_NE(p, nullptr);
    ASSERT_NE(t, nullptr);
    const mdldata *pd = p->data;
    ASSERT_EQ(pd->numcones, static_cast<int32_t>(c.def.cones.size()));
    for (size_t k = 0; k < c.def.cones.size(); ++k) {
      const auto &cone = c.def.cones[k];
      ASSERT_EQ(pd->conebeg[k + 1] - pd->conebeg[k], static_cast<int32_t>(cone.size()));
      for (size_t q = 0; q < cone.size(); ++q) {
        EXPECT_EQ(pd->coneind[pd->conebeg[k] + static_cast<int32_t>(q)], t->colmap[cone[q]]);
      }
    }
    // The records hold primal data only: the cone ties the members' duals together.
    EXPECT_EQ(t->fullmode, 0);
  }
}

TEST(PreConePass, MixedIntegerConeModelIsRefusedByTheSearchNotByPresolve) {
  // min t, cone(t, x, y), x + y = 3, x integer.
  premodeldef d =
      socmodel(1, {1, 0, 0}, {0, 0, 0}, {INF, 3, 3}, {{0, 1, 1}}, {'='}, {3}, {{0, 1, 2}});
  d.types = {'C', 'I', 'C'};
  premodel m(d);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  ASSERT_EQ(prepresolve(m.model(), 1, nullptr, &work, &status), 0) << ZLVgeterrormsg(m.env());
  ASSERT_NE(m.model()->presolved, nullptr);
  EXPECT_EQ(m.model()->presolved->data->numcones, 1);
  const int rc = ZLVoptimize(m.model());
  if (rc != 0) {
    EXPECT_EQ(rc, ZLV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(std::string(ZLVgeterrormsg(m.env())).find("resolve"), std::string::npos)
        << ZLVgeterrormsg(m.env());
  }
}

}  // namespace
}  // namespace zelvon::test
