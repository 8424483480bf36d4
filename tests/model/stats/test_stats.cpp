// Model statistics: fingerprint, objective values and slacks, violation measures, MIP gap,
// coefficient statistics, ordered summation and list cleaning.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "model/stats/coefstats.h"
#include "model/store/cleanpairs.h"
#include "model/store/rowmatrix.h"
#include "model/stats/statlists.h"
#include "model/stats/statquality.h"
#include "model/stats/stats.h"
#include "model/stats/statsum.h"
#include "model/stats/statviolation.h"
#include "modeltest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"

namespace zelvon::test {
namespace {

constexpr double UNDEF = 1e101;

class StatsTest : public modelfixture {
 protected:
  // Column-wise model: rows given by sense and rhs, columns by (rows, values) lists.
  ZLVmodel *load(std::vector<double> obj, std::vector<char> sense, std::vector<double> rhs,
                 std::vector<std::vector<std::pair<int, double>>> cols, std::vector<double> lb,
                 std::vector<double> ub, std::vector<char> vtype = {}, int objsense = 1) {
    ZLVmodel *&model = keep(nullptr);
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    // Empty arrays are passed as valid pointers.
    for (auto *v : {&beg, &len, &ind}) v->reserve(1);
    for (auto *v : {&val, &rhs, &obj, &lb, &ub}) v->reserve(1);
    sense.reserve(1);
    for (const auto &c : cols) {
      beg.push_back(static_cast<int>(ind.size()));
      len.push_back(static_cast<int>(c.size()));
      for (const auto &[r, v] : c) {
        ind.push_back(r);
        val.push_back(v);
      }
    }
    EXPECT_EQ(ZLVloadmodel(env, &model, "stats", static_cast<int>(obj.size()),
                           static_cast<int>(rhs.size()), objsense, 0.0, obj.data(), sense.data(),
                           rhs.data(), beg.data(), len.data(), ind.data(), val.data(), lb.data(),
                           ub.data(), vtype.empty() ? nullptr : vtype.data(), nullptr, nullptr),
              0);
    return model;
  }

  uint32_t fingerprint(ZLVmodel *model) {
    uint32_t f = 0;
    EXPECT_EQ(statfingerprint(model, &f), 0);
    return f;
  }
};

// ---- Fingerprint ---------------------------------------------------------------------------

TEST_F(StatsTest, FingerprintOfOneVariableModel) {
  // min 2x, 0 <= x <= 10, no rows: the fifteen counts, the objective coefficient, an empty
  // column (int 0) and the column's bounds and type, folded by hand.
  ZLVmodel *model = load({2.0}, {}, {}, {{}}, {0.0}, {10.0}, {'C'});
  EXPECT_EQ(fingerprint(model), 0x50c995d5u);
}

TEST_F(StatsTest, FingerprintInvariances) {
  auto base = [&] {
    return load({1, 2}, {'>', '<'}, {1, 4}, {{{0, 1.0}, {1, 1.0}}, {{0, 3.0}, {1, 2.0}}},
                {0, 0}, {10, 10});
  };
  ZLVmodel *a = base();
  const uint32_t fa = fingerprint(a);

  struct change {
    const char *what;
    void (*apply)(ZLVmodel *);
    bool same;
  };
  const change cases[] = {
      {"signed zero bound", [](ZLVmodel *m) { m->data->lb[0] = -0.0; }, true},
      {"'>' row stored unnegated",
       [](ZLVmodel *m) {
         mdldata &d = *m->data;
         ASSERT_EQ(d.greaterrows, 1);
         d.greaterrows = -1;
         for (int32_t j = 0; j < d.numvars; ++j) {
           for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
             if (d.vind[p] == 0) d.vval[p] = -d.vval[p];
           }
         }
         d.rhs[0] = -d.rhs[0];
       },
       true},
      {"coefficient changed", [](ZLVmodel *m) { m->data->vval[0] *= 2.0; }, false},
      {"objective sense", [](ZLVmodel *m) { m->data->objsense = -1; }, false},
  };
  for (const change &c : cases) {
    ZLVmodel *b = base();
    c.apply(b);
    EXPECT_EQ(fingerprint(b) == fa, c.same) << c.what;
  }
  // Reordering the variables changes the fold.
  ZLVmodel *swapped = load({2, 1}, {'>', '<'}, {1, 4}, {{{0, 3.0}, {1, 2.0}}, {{0, 1.0}, {1, 1.0}}},
                           {0, 0}, {10, 10});
  EXPECT_NE(fingerprint(swapped), fa);
}

TEST_F(StatsTest, FingerprintCacheClearedByUpdate) {
  ZLVmodel *model = load({1, 2}, {'<'}, {4}, {{{0, 1.0}}, {{0, 1.0}}}, {0, 0}, {10, 10});
  uint32_t cached = 0;
  ASSERT_EQ(statfingerprintcached(model, &cached), 0);
  EXPECT_EQ(model->fingerprint, cached);
  ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", 0, 5.0), 0);
  EXPECT_EQ(statfingerprintcached(model, &cached), ZLV_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->fingerprint, 0u);
  ASSERT_EQ(statfingerprintcached(model, &cached), 0);
  EXPECT_EQ(cached, fingerprint(model));
}

// ---- Objective values and slacks -----------------------------------------------------------

TEST_F(StatsTest, ObjectiveValues) {
  ZLVmodel *model = load({1e10, -1e10, 1e-3}, {}, {}, {{}, {}, {}}, {0, 0, 0}, {2, 2, 2});
  const double x[] = {1, 1, 1};
  double err = 0.0;
  EXPECT_DOUBLE_EQ(statobjvalerr(model, x, &err), 1e-3);
  EXPECT_NEAR(err, 2e-6, 1e-12);
  // Above the threshold: 1e-3 first, then -1e10 (the negative on the tie), then +1e10.
  double v = 0.0;
  ASSERT_EQ(statobjvalacc(model, x, &v), 0);
  const double s1 = static_cast<double>(1e-3L + (-1e10L));
  const double s2 = static_cast<double>(1e10L + static_cast<long double>(s1));
  EXPECT_EQ(v, s2);

  struct nancase {
    int sense;
  };
  for (nancase c : {nancase{1}, nancase{-1}}) {
    ZLVmodel *m = load({1, 1}, {}, {}, {{}, {}}, {0, 0}, {1, 1}, {}, c.sense);
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), 1.0};
    ASSERT_EQ(statobjvalacc(m, bad, &v), 0);
    EXPECT_EQ(v, 1e100) << "sense " << c.sense;  // the worst value of the minimisation form
  }
}

TEST_F(StatsTest, SlacksWithUndefinedValues) {
  // Row 0: x0 + x1 <= 4; row 1: x1 >= 1; row 2: x0 = 2.
  ZLVmodel *model = load({0, 0}, {'<', '>', '='}, {4, 1, 2},
                         {{{0, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}}}, {0, 0}, {10, 10});
  struct slackcase {
    double x0, x1;
    int flip;
    double s0, s1, s2;
  };
  const slackcase cases[] = {
      {1, 2, 1, 1, -1, 1},
      {1, 2, 0, 1, 1, 1},  // stored (negated) orientation of the '>' row
      {UNDEF, 2, 1, UNDEF, -1, UNDEF},
      {1, UNDEF, 1, UNDEF, UNDEF, 1},  // flip keeps 1e101 positive
  };
  for (const slackcase &c : cases) {
    const double x[] = {c.x0, c.x1};
    double s[3];
    ASSERT_EQ(statrowslack(model, x, s, c.flip), 0);
    EXPECT_EQ(s[0], c.s0);
    EXPECT_EQ(s[1], c.s1);
    EXPECT_EQ(s[2], c.s2);
  }
  // A square term in a quadratic constraint counts fully: 2 - (x0 + 3 x1^2).
  const int li[] = {0};
  const double lv[] = {1.0};
  const int qi[] = {1};
  const double qv[] = {3.0};
  ASSERT_EQ(ZLVaddqconstr(model, 1, li, lv, 1, qi, qi, qv, '<', 2.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  double qs = 0.0;
  const double x[] = {0.5, 0.5};
  ASSERT_EQ(statqcslack(model, x, &qs), 0);
  EXPECT_DOUBLE_EQ(qs, 2.0 - 0.5 - 0.75);
  const double xu[] = {0.5, UNDEF};
  ASSERT_EQ(statqcslack(model, xu, &qs), 0);
  EXPECT_EQ(qs, UNDEF);
  EXPECT_EQ(statqcvio1(model, xu, 0), UNDEF);
}

// ---- Violation measures ---------------------------------------------------------------------

TEST_F(StatsTest, RowAndBoundViolations) {
  // Row 0: x0 + x1 <= 1; row 1: x0 >= 2. Variable 1 binary with bounds [-1, 2].
  ZLVmodel *model = load({0, 0}, {'<', '>'}, {1, 2}, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}}},
                         {0, -1}, {5, 2}, {'C', 'B'});
  ASSERT_EQ(statrowmatrix(model), 0);
  struct viocase {
    double x0, x1, tol;
    double vio;
    int32_t index;
  };
  const viocase cases[] = {
      {2, 0, 1e300, 1, 0},        // row 0 violated by 1
      {3, -0.5, 0.0, 1.5, 0},     // tolerance 0 stops at the first violated row
      {3, -0.5, 1e300, 1.5, 0},   // row 0 (1.5) beats the binary's bound violation (0.5)
      {1.5, -0.5, 1e300, 0.5, 1},  // ties keep the earlier: row 1 (0.5) before the bound
      {2, 0, 0.5, 1, 0},
  };
  for (const viocase &c : cases) {
    const double x[] = {c.x0, c.x1};
    double vio = -1.0;
    int32_t index = -2;
    ASSERT_EQ(statsolviocore(model, x, 1, &vio, &index, 0, c.tol), 0);
    EXPECT_DOUBLE_EQ(vio, c.vio) << c.x0 << " " << c.x1;
    EXPECT_EQ(index, c.index) << c.x0 << " " << c.x1;
  }
  const double x[] = {2.5, -0.5};
  EXPECT_DOUBLE_EQ(statrowvio1(model, x, 0), 1.0);
  EXPECT_DOUBLE_EQ(statrowvio1(model, x, 1), 0.0);
  // Rows satisfied; the binary is out of its effective bounds [0, 1] (its own are [-1, 2]).
  const double xb[] = {2.0, -1.0};
  double vio = 0.0;
  int32_t index = 0;
  ASSERT_EQ(statsolviocore(model, xb, 1, &vio, &index, 0, 1e300), 0);
  EXPECT_DOUBLE_EQ(vio, 1.0);
  EXPECT_EQ(index, -1);
  struct feascase {
    double x0, x1;
    int feasible;
  };
  for (feascase c : {feascase{2, 0, 0}, feascase{1, 0, 0}, feascase{2, -1, 0}}) {
    const double xf[] = {c.x0, c.x1};
    int feasible = -1;
    ASSERT_EQ(statisfeasible(model, xf, &feasible), 0);
    EXPECT_EQ(feasible, c.feasible) << c.x0 << " " << c.x1;
  }
}

// A function row y = log(x) whose argument lies below 0 has no value there: the point is
// violated however close y is to anything, and never feasible; a missing value is passed over.
TEST_F(StatsTest, FunctionRowOutsideItsDomainIsViolated) {
  ZLVmodel *model = load({0, 0}, {}, {}, {{}, {}}, {-1, -10}, {3, 10});
  ASSERT_EQ(nlrowaddv(model, nullptr, NLF_LOG, '=', 1, 0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(statrowmatrix(model), 0);
  struct pointcase {
    double x, y;
    bool violated;
    int feasible;
  };
  const pointcase cases[] = {
      {-0.5, -5.0, true, 0},
      {-0.5, 0.0, true, 0},
      {1.0, 0.0, false, 1},
      {std::exp(1.0), 1.0, false, 1},
  };
  for (const pointcase &c : cases) {
    const double x[] = {c.x, c.y};
    double vio = -1.0;
    int32_t index = -2;
    ASSERT_EQ(statsolviocore(model, x, 1, &vio, &index, 0, 1e300), 0);
    if (c.violated) {
      EXPECT_GE(vio, 1e100) << c.x;
      EXPECT_EQ(index, 0) << c.x;
    } else {
      EXPECT_LT(vio, 1e-9) << c.x;
    }
    int feasible = -1;
    ASSERT_EQ(statisfeasible(model, x, &feasible), 0);
    EXPECT_EQ(feasible, c.feasible) << c.x;
  }
}

// The quality measures of a point count the nonlinear constraints too, on the LP and the MIP
// path: with the row x0 + x1 <= 10, the constraint x1 - exp(x0) = 0 and the function row
// x2 = log(x0), the largest violation is the one of the kind the point misses (a function row
// measured as the row check measures it), and its index
// counts on past the linear rows and the constraints before it.
TEST_F(StatsTest, QualityCountsNonlinearConstraints) {
  struct qcase {
    const char *what;
    double x0, dx1, dx2;  // the point: x1 = exp(x0) + dx1, x2 = log(x0) + dx2
    double vio;
    int32_t index;
  };
  const qcase cases[] = {
      {"on both", 1.0, 0.0, 0.0, 0.0, -1},
      {"off the constraint", 1.0, 0.25, 0.0, 0.25, 1},
      // A function row measures the nearer of its vertical distance 0.5 and the distance
      // through the inverse, |1 - e^-0.5|.
      {"off the function row", 1.0, 0.0, -0.5, 1.0 - std::exp(-0.5), 2},
      {"off both, the row more", 2.0, 0.125, 0.375, 0.375, 2},
  };
  for (const qcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *model = load({0, 0, 0}, {'<'}, {10}, {{{0, 1}}, {{0, 1}}, {}}, {0.1, 0, -10},
                           {3, 30, 10});
    const int op[] = {3, 1, 13, 1};
    const double data[] = {0, 1, 0, 0};
    const int parent[] = {-1, 0, 0, 2};
    ASSERT_EQ(ZLVaddnlconstr(model, 4, op, data, parent, '=', 0.0, nullptr), 0);
    ASSERT_EQ(nlrowaddv(model, nullptr, NLF_LOG, '=', 2, 0), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    const double x[] = {c.x0, std::exp(c.x0) + c.dx1, std::log(c.x0) + c.dx2};
    mipqualblock block{};
    ASSERT_EQ(statmipquality(model, x, &block, 0), 0);
    EXPECT_NEAR(block.constrvio, c.vio, 1e-12);
    EXPECT_NEAR(block.maxvio, c.vio, 1e-12);
    if (c.index >= 0) {
      EXPECT_EQ(block.constrvioindex, c.index);
    }
    mdllpinfo info{};
    ASSERT_EQ(statsolquality(model, x, nullptr, nullptr, nullptr, &info), 0);
    EXPECT_NEAR(info.quality.vio[QUAL_CONSTRVIO], c.vio, 1e-12);
    EXPECT_NEAR(info.quality.vio[QUAL_MAXVIO], c.vio, 1e-12);
    if (c.index >= 0) {
      EXPECT_EQ(info.quality.index[QUAL_CONSTRVIO], c.index);
    }
  }
}

TEST_F(StatsTest, IntegralityAndSosViolations) {
  // x0 integer, x1 semi-continuous [2, 5], x2 semi-integer [3, 9], x3..x7 in one SOS2.
  ZLVmodel *model = load({0, 0, 0, 0, 0, 0, 0, 0}, {}, {}, {{}, {}, {}, {}, {}, {}, {}, {}},
                         {0, 2, 3, 0, 0, 0, 0, 0}, {9, 5, 9, 9, 9, 9, 9, 9},
                         {'I', 'S', 'N', 'C', 'C', 'C', 'C', 'C'});
  const int types[] = {2};
  const int beg[] = {0};
  const int ind[] = {3, 4, 5, 6, 7};
  const double w[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(ZLVaddsos(model, 1, 5, types, beg, ind, w), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  struct intcase {
    std::vector<double> x;
    double tol;
    double vio;
    int32_t index;
  };
  const intcase cases[] = {
      {{1, 0, 0, 0, 0, 0, 0, 0}, 1e300, 0.0, -1},
      {{1.25, 1, 0, 0, 0, 0, 0, 0}, 1e300, 1.0, 1},  // semi-continuous at half its bound
      {{1.25, 1, 0, 0, 0, 0, 0, 0}, 0.1, 0.25, 0},   // stops at the first above tol
      {{1, 0, 2.5, 0, 0, 0, 0, 0}, 1e300, 0.5, 2},   // semi-integer: 0.5 both ways
      {{1, 0, 0, 0, 5, 3, 0, 1}, 1e300, 1.0, 8},     // SOS2 (0, 5, 3, 0, 1): member 1 at distance 3
  };
  for (const intcase &c : cases) {
    double vio = -1.0;
    int32_t index = -2;
    ASSERT_EQ(statintvio(model, c.x.data(), &vio, &index, c.tol), 0);
    EXPECT_DOUBLE_EQ(vio, c.vio);
    EXPECT_EQ(index, c.index);
  }
  const double sos1[] = {0, 0, 0, 0, 5, 3, 0, 1};
  EXPECT_DOUBLE_EQ(statsosvio(model, sos1, nullptr, nullptr, 0), 1.0);
}

// ---- MIP gap --------------------------------------------------------------------------------

TEST(StatsGap, Table) {
  struct gapcase {
    double sense, bound, objval, gap;
  };
  const gapcase cases[] = {
      {1, 10, 10.5, 0.5 / 10.5}, {1, -1, 0, 1e100}, {1, 1e100, 1e100, 1e100}, {1, 11, 10.5, 0},  {1, 1e101, 10.5, 1e101},
      {1, 10, 1e100, 1e100},     {-1, 11, 10, 0.1}, {-1, 10, 11, 0.0},
  };
  for (const gapcase &c : cases) {
    EXPECT_DOUBLE_EQ(statmipgap(c.sense, c.bound, c.objval), c.gap)
        << c.sense << " " << c.bound << " " << c.objval;
  }
}

// ---- Coefficient statistics -----------------------------------------------------------------

TEST_F(StatsTest, CoefficientStatisticsLines) {
  struct coefcase {
    double a, b;
    const char *expected;
  };
  const coefcase cases[] = {
      {1e-3, 1e9,
       "Coefficient statistics:\n"
       "  Matrix range     [1e-03, 1e+09]\n"
       "  Objective range  [1e+00, 1e+00]\n"
       "  Bounds range     [1e+01, 1e+01]\n"
       "  RHS range        [4e+00, 4e+00]\n"
       "Warning: Model contains large matrix coefficient range\n"
       "         Consider reformulating model or setting NumericFocus parameter\n"
       "         to avoid numerical issues.\n"},
      {1, 5e8,
       "Coefficient statistics:\n"
       "  Matrix range     [1e+00, 5e+08]\n"
       "  Objective range  [1e+00, 1e+00]\n"
       "  Bounds range     [1e+01, 1e+01]\n"
       "  RHS range        [4e+00, 4e+00]\n"
       "Warning: Model contains large matrix coefficients\n"
       "         Consider reformulating model or setting NumericFocus parameter\n"
       "         to avoid numerical issues.\n"},
      {1, 2,
       "Coefficient statistics:\n"
       "  Matrix range     [1e+00, 2e+00]\n"
       "  Objective range  [1e+00, 1e+00]\n"
       "  Bounds range     [1e+01, 1e+01]\n"
       "  RHS range        [4e+00, 4e+00]\n"},
  };
  for (const coefcase &c : cases) {
    ZLVmodel *model =
        load({1, 1}, {'<'}, {4}, {{{0, c.a}}, {{0, c.b}}}, {0, 0}, {10, 10});
    log.clear();
    ASSERT_EQ(statcoefstats(model, 1), 0);
    EXPECT_EQ(log, c.expected);
  }
  // Mode 0 and an asynchronous run print nothing; NumericFocus drops the advice.
  ZLVmodel *model = load({1, 1}, {'<'}, {4}, {{{0, 1e-3}}, {{0, 1e9}}}, {0, 0}, {10, 10});
  log.clear();
  ASSERT_EQ(statcoefstats(model, 0), 0);
  EXPECT_EQ(log, "");
  model->bgstate = 2;
  ASSERT_EQ(statcoefstats(model, 1), 0);
  EXPECT_EQ(log, "");
  model->bgstate = 0;
  ASSERT_EQ(ZLVsetintparam(model->env, "NumericFocus", 1), 0);
  log.clear();
  ASSERT_EQ(statcoefstats(model, 2), 0);
  EXPECT_EQ(log.rfind("Coefficient statistics after scaling:\n", 0), 0u);
  EXPECT_NE(log.find("large matrix coefficient range"), std::string::npos);
  EXPECT_EQ(log.find("Consider reformulating"), std::string::npos);
}

// ---- Row-wise copy --------------------------------------------------------------------------

TEST_F(StatsTest, RowWiseCopyAndAdjacency) {
  ZLVmodel *model = load({0, 0, 0}, {'<', '<', '<'}, {1, 1, 1},
                         {{{0, 1.0}, {2, 2.0}}, {}, {{0, 3.0}}}, {0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(statrowmatrix(model), 0);
  const mdldata &d = *model->data;
  const int64_t beg[] = {0, 2, 2};
  const int64_t end[] = {2, 2, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.rowbeg[i], beg[i]);
    EXPECT_EQ(d.rowend[i], end[i]);
    EXPECT_EQ(d.rowendcopy[i], end[i]);
  }
  EXPECT_EQ(d.rowind[0], 0);
  EXPECT_EQ(d.rowind[1], 2);
  EXPECT_EQ(d.rowval[1], 3.0);
  // x0*x0 gives one entry with partner 0; x0*x2 one under each column.
  const int qr[] = {0, 0};
  const int qc[] = {0, 2};
  const double qv[] = {1.0, 4.0};
  ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 1.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(statrowmatrix(model), 0);
  const mdldata &q = *model->data;
  ASSERT_NE(q.qadjbeg, nullptr);
  EXPECT_EQ(q.qadjbeg[1] - q.qadjbeg[0], 2);
  EXPECT_EQ(q.qadjbeg[3] - q.qadjbeg[2], 1);
  EXPECT_EQ(q.qadjpartner[q.qadjbeg[2]], 0);
  EXPECT_EQ(q.bilidxbeg, nullptr);  // two quadratic terms: no single product term
  statfreerowmatrix(model);
  EXPECT_EQ(q.rowbeg, nullptr);
  EXPECT_EQ(q.qadjbeg, nullptr);
}

TEST_F(StatsTest, CanonicalQuadraticTerms) {
  int32_t n = 3;
  int32_t a[] = {3, 1, 1};
  int32_t b[] = {1, 3, 2};
  double v[] = {2.0, -2.0, 5.0};
  ASSERT_EQ(statcanonquad(env, &n, a, b, v), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(v[0], 5.0);
  n = 0;
  ASSERT_EQ(statcanonquad(env, &n, a, b, v), 0);
  EXPECT_EQ(n, 0);
}

// ---- Ordered summation ----------------------------------------------------------------------

TEST(StatsSum, OrderedSummation) {
  // Plain left-to-right summation of (1e16, 1, 1, -1e16) gives 0; smallest magnitude first
  // gives 2 (the tie between -1e16 and 1e16 goes to the negative).
  long double t1[] = {1e16L, 1.0L, 1.0L, -1e16L};
  EXPECT_EQ(statsumordered(4, t1), 2.0L);
  long double t2[] = {0.5L, -0.25L, 0.125L};
  EXPECT_EQ(statsumordered(3, t2), 0.375L);
  long double t3[] = {2.0L, -2.0L, 1.0L};
  EXPECT_EQ(statsumordered(3, t3), 1.0L);
  // All negative: from the one nearest zero down; each partial sum rounded to double.
  long double t4[] = {-1e16L, -1.0L, -1.0L};
  EXPECT_EQ(statsumordered(3, t4), -1e16L - 2.0L);
  // Two terms stay in extended precision; three are rounded to double.
  long double t5[] = {1.0L, 1e-19L};
  EXPECT_NE(statsumordered(2, t5), 1.0L);
  long double t6[] = {1.0L, 1e-19L, 0.0L};
  EXPECT_EQ(statsumordered(3, t6), 1.0L);
  EXPECT_EQ(statsumordered(0, t6), 0.0L);
}

// ---- List cleaning --------------------------------------------------------------------------

TEST(StatsLists, CleanPairsAndTriples) {
  int n = 3;
  int ind[] = {3, 1, 3};
  double val[] = {1, 2, -1};
  EXPECT_EQ(ZLVclean2(&n, ind, val), 2);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(ind[0], 1);
  EXPECT_EQ(val[0], 2.0);

  int m = 2;
  int r[] = {2, 1};
  int c[] = {1, 2};
  double w[] = {0.5, 0.5};
  ZLVclean3(&m, r, c, w);
  ASSERT_EQ(m, 1);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(c[0], 2);
  EXPECT_EQ(w[0], 1.0);

  int k = 2;
  int ki[] = {5, 4};
  double kv[] = {1.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(ZLVclean2checknan(&k, ki, kv), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(ki[0], 5);
  EXPECT_EQ(ZLVclean3checknan(&k, ki, ki, kv), ZLV_ERROR_INVALID_ARGUMENT);

  // Cancellation noise: kept with tolerance 0 or the keep flag, removed relative to the terms.
  struct cancelcase {
    int keep;
    double tol;
    int32_t left;
  };
  for (cancelcase cc : {cancelcase{0, 0.0, 1}, cancelcase{0, 1e-300, 0}, cancelcase{1, 1e-300, 1}}) {
    int32_t cnt = 2;
    int32_t ci[] = {7, 7};
    double cv[] = {1.0, -0.9999999999999999};
    statcleanpairs(&cnt, ci, cv, nullptr, cc.keep, cc.tol);
    EXPECT_EQ(cnt, cc.left) << cc.keep << " " << cc.tol;
  }
  // A NaN sum is removed.
  int32_t cnt = 1;
  int32_t ci[] = {0};
  double cv[] = {std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(statcleanpairs(&cnt, ci, cv, nullptr, 0, 0.0), 1);
  EXPECT_EQ(cnt, 0);
}

// A missing count, or a missing array of a non-empty list: the plain cleaners leave everything
// as it is (ZLVclean2 reports nothing removed), the checking ones answer 10002. An empty list
// needs no arrays.
TEST(StatsLists, MissingCountOrArrays) {
  struct listcase {
    const char *what;
    bool count;  // the count is given (else NULL)
    int n;
    bool first, second, values;  // the arrays are given
    int checked;                 // code of the checking forms
  };
  const listcase table[] = {
      {"no count", false, 0, true, true, true, ZLV_ERROR_NULL_ARGUMENT},
      {"no indices", true, 2, false, true, true, ZLV_ERROR_NULL_ARGUMENT},
      {"no second indices", true, 2, true, false, true, ZLV_ERROR_NULL_ARGUMENT},
      {"no values", true, 2, true, true, false, ZLV_ERROR_NULL_ARGUMENT},
      {"empty list without arrays", true, 0, false, false, false, 0},
      {"negative count without arrays", true, -3, false, false, false, 0},
  };
  for (const listcase &c : table) {
    SCOPED_TRACE(c.what);
    int ia[] = {3, 1}, ib[] = {0, 2};
    double v[] = {1.0, 2.0};
    int *a = c.first ? ia : nullptr;
    int *b = c.second ? ib : nullptr;
    double *w = c.values ? v : nullptr;
    int n = c.n;
    int *np = c.count ? &n : nullptr;
    // ZLVclean2 uses the first index array only: the case of a missing second one is not its.
    if (c.second || !c.first) {
      EXPECT_EQ(ZLVclean2(np, a, w), 0);
      EXPECT_EQ(ZLVclean2checknan(np, a, w), c.checked);
    }
    ZLVclean3(np, a, b, w);
    EXPECT_EQ(ZLVclean3checknan(np, a, b, w), c.checked);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(ia[0], 3);
    EXPECT_EQ(ib[0], 0);
    EXPECT_EQ(v[0], 1.0);
  }
}

TEST(StatsLists, DedupPairsAndKindNames) {
  int32_t keys[] = {2, 1, 2, 1};
  int32_t seconds[] = {5, 3, 5, 4};
  int64_t payload[] = {0, 1, 2, 3};
  int32_t map[4] = {};
  ASSERT_EQ(statdeduppairs(4, keys, seconds, payload, map), 3);
  EXPECT_EQ(keys[0], 1);
  EXPECT_EQ(seconds[0], 3);
  EXPECT_EQ(seconds[1], 4);
  EXPECT_EQ(keys[2], 2);
  const int32_t expected[] = {3, 1, 3, 2};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(map[j], expected[j]) << j;
  EXPECT_STREQ(statfuncname(19), "TANH");
  EXPECT_STREQ(statfuncname(20), "SIGNPOW");
  EXPECT_EQ(statfuncname(21), nullptr);
  EXPECT_EQ(statgcisnl2(6), 1);
  EXPECT_EQ(statgcfunc2(9), 1);
  EXPECT_EQ(statgcfunc2(8), 0);
}

}  // namespace
}  // namespace zelvon::test
