// The complement-symmetry fixing of binary quadratic models: a cut objective (unchanged by
// x -> 1 - x) gets one column fixed at 0, its terms removed and a complement record, and the
// uncrushed optimum of the presolved model is an optimum of the original; an objective that
// complementing changes is left alone. Both senses; optima by enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/driver/predriver.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

namespace {

// The cut value of a complete weighted graph on five nodes, sum w (x_i + x_j - 2 x_i x_j),
// maximised, or its negative minimised; shift adds to the linear coefficient of x0 and breaks the
// symmetry.
premodeldef cutmodel(int sense, double shift) {
  const int edges[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                            {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  const double w[10] = {3, 2, 1, 4, 1, 5, 2, 3, 1, 2};
  premodeldef d;
  d.sense = sense;
  d.obj.assign(5, 0.0);
  d.lb.assign(5, 0.0);
  d.ub.assign(5, 1.0);
  d.types.assign(5, 'B');
  const double s = sense < 0 ? 1.0 : -1.0;
  for (int e = 0; e < 10; ++e) {
    d.obj[edges[e][0]] += s * w[e];
    d.obj[edges[e][1]] += s * w[e];
    d.qobj.emplace_back(edges[e][0], edges[e][1], -2.0 * s * w[e]);
  }
  d.obj[0] += shift;
  return d;
}

// The best objective of the definition over its binary points, in its own sense.
double enumerated(const premodeldef &d) {
  const size_t n = d.obj.size();
  double best = d.sense < 0 ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
  std::vector<double> x(n);
  for (uint32_t mask = 0; mask < (1u << n); ++mask) {
    for (size_t j = 0; j < n; ++j) x[j] = (mask >> j) & 1u;
    const double v = objective(d, x);
    best = d.sense < 0 ? std::max(best, v) : std::min(best, v);
  }
  return best;
}

// A minimiser of the presolved model (held in minimisation form) over its integral points.
std::vector<double> presolvedmin(const mdldata *p) {
  const int32_t n = p->numvars;
  std::vector<double> y(n), best(n);
  double bestval = std::numeric_limits<double>::infinity();
  std::vector<double> lo(n), hi(n);
  for (int32_t j = 0; j < n; ++j) lo[j] = std::ceil(p->lb[j]), hi[j] = std::floor(p->ub[j]);
  for (int32_t j = 0; j < n; ++j) y[j] = lo[j];
  for (;;) {
    double v = p->objcon;
    for (int32_t j = 0; j < n; ++j) v += p->obj[j] * y[j];
    for (int32_t k = 0; k < p->numqnzs; ++k) v += 0.5 * p->qval[k] * y[p->qrow[k]] * y[p->qcol[k]];
    if (v < bestval) bestval = v, best = y;
    int32_t j = 0;
    while (j < n && y[j] >= hi[j]) y[j] = lo[j], ++j;
    if (j == n) break;
    y[j] += 1;
  }
  return best;
}

// Presolve; with Symmetry 0 the driver leaves the complement fixing to the tests.
struct presolvedcut {
  premodeldef def;
  premodel m;
  workctr work{};
  int status = -1;
  presolvedcut(const premodeldef &d, int symmetry) : def(d), m(d) {
    workctrinit(&work, 0);
    ZLVsetintparam(m.env(), "Symmetry", symmetry);
    // Linearized products would leave no quadratic model to fix.
    ZLVsetintparam(m.env(), "PreQLinearize", 0);
    EXPECT_EQ(prepresolve(m.model(), 1, nullptr, &work, &status), 0);
  }
  ZLVmodel *presolved() const { return m.model()->presolved; }
  pretrans *trans() const { return m.model()->pretrans; }
};

struct flipcase {
  const char *what;
  int sense;
  double shift;
  bool symmetric;
};

const flipcase flipcases[] = {
    {"maximised cut", -1, 0.0, true},
    {"minimised negative cut", 1, 0.0, true},
    {"maximised cut with an extra linear term", -1, 1.0, false},
    {"minimised negative cut with an extra linear term", 1, -1.0, false},
};

TEST(PreQuboFlip, FixesOneColumnOnlyWhenComplementingKeepsTheObjective) {
  for (const flipcase &c : flipcases) {
    presolvedcut r(cutmodel(c.sense, c.shift), 0);
    ZLVmodel *p = r.presolved();
    pretrans *t = r.trans();
    ASSERT_NE(p, nullptr) << c.what;
    ASSERT_NE(t, nullptr) << c.what;
    mdldata *pd = p->data;
    ASSERT_GE(pd->numvars, 2) << c.what;
    int flag = -1;
    ASSERT_EQ(modelisquboflip(p, &flag), 0) << c.what;
    EXPECT_EQ(flag, c.symmetric ? 1 : 0) << c.what;
    const std::vector<double> ub0(pd->ub, pd->ub + pd->numvars);
    const int32_t nq0 = pd->numqnzs;
    ASSERT_EQ(t->complement, 0) << c.what;
    ASSERT_EQ(prequboflip(p, t, &r.work), 0) << c.what;
    pd = p->data;
    int32_t fixed = -1;
    for (int32_t j = 0; j < pd->numvars; ++j) {
      if (pd->ub[j] != ub0[j]) {
        EXPECT_EQ(fixed, -1) << c.what << ": a second column changed";
        fixed = j;
      }
    }
    if (!c.symmetric) {
      EXPECT_EQ(fixed, -1) << c.what;
      EXPECT_EQ(pd->numqnzs, nq0) << c.what;
      EXPECT_EQ(t->complement, 0) << c.what;
      continue;
    }
    ASSERT_GE(fixed, 0) << c.what;
    EXPECT_EQ(pd->ub[fixed], 0.0) << c.what;
    EXPECT_EQ(pd->obj[fixed], 0.0) << c.what;
    EXPECT_LT(pd->numqnzs, nq0) << c.what;
    for (int32_t k = 0; k < pd->numqnzs; ++k) {
      EXPECT_NE(pd->qrow[k], fixed) << c.what;
      EXPECT_NE(pd->qcol[k], fixed) << c.what;
    }
    EXPECT_EQ(t->complement, 1) << c.what;
    // The best point of the reduced model maps to an optimum of the original.
    const std::vector<double> y = presolvedmin(pd);
    std::vector<double> x(r.def.obj.size());
    ASSERT_EQ(preuncrushx(r.m.env(), t, y.data(), x.data(), static_cast<int32_t>(x.size())), 0);
    EXPECT_LE(violation(r.def, x, true), 1e-9) << c.what;
    EXPECT_NEAR(objective(r.def, x), enumerated(r.def), 1e-9) << c.what;
  }
}

TEST(PreQuboFlip, PresolveRecordsTheComplementOfSymmetricModels) {
  for (const flipcase &c : flipcases) {
    presolvedcut r(cutmodel(c.sense, c.shift), -1);
    ASSERT_NE(r.trans(), nullptr) << c.what;
    EXPECT_EQ(r.trans()->complement, c.symmetric ? 1 : 0) << c.what;
    if (!c.symmetric) continue;
    ASSERT_NE(r.presolved(), nullptr) << c.what;
    // Every point and its complement crush to points inside the presolved bounds: the one with
    // the fixed column at 1 is complemented.
    const mdldata *pd = r.presolved()->data;
    const size_t n = r.def.obj.size();
    std::vector<double> x(n), y(pd->numvars);
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      for (size_t j = 0; j < n; ++j) x[j] = (mask >> j) & 1u;
      ASSERT_EQ(precrushsol(r.m.env(), r.trans(), nullptr, r.presolved(), x.data(), y.data(),
                            nullptr, 0, nullptr),
                0)
          << c.what;
      for (int32_t j = 0; j < pd->numvars; ++j) {
        EXPECT_GE(y[j], pd->lb[j]) << c.what << " point " << mask;
        EXPECT_LE(y[j], pd->ub[j]) << c.what << " point " << mask;
      }
    }
  }
}

TEST(PreQuboFlip, OptimizeKeepsTheEnumeratedOptimum) {
  for (const flipcase &c : flipcases) {
    const premodeldef d = cutmodel(c.sense, c.shift);
    premodel m(d);
    ZLVsetintparam(m.env(), "PreQLinearize", 0);
    ASSERT_EQ(ZLVoptimize(m.model()), 0) << c.what;
    int st = 0;
    ZLVgetintattr(m.model(), "Status", &st);
    ASSERT_EQ(st, ZLV_OPTIMAL) << c.what;
    double obj = 0.0;
    ZLVgetdblattr(m.model(), "ObjVal", &obj);
    std::vector<double> x(d.obj.size());
    ZLVgetdblattrarray(m.model(), "X", 0, static_cast<int>(x.size()), x.data());
    EXPECT_LE(violation(d, x, true), 1e-6) << c.what;
    EXPECT_NEAR(objective(d, x), enumerated(d), 1e-6) << c.what;
    EXPECT_NEAR(obj, enumerated(d), 1e-6) << c.what;
  }
}

}  // namespace

}  // namespace zelvon::test
