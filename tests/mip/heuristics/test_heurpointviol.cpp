// The violation measure of a point: hand-worked totals for linear rows of each sense, quadratic
// and bilinear constraints of each sense, lazy cuts with a scale factor, the objective cutoff
// and the feasibility-tolerance threshold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/heuristics/norel/heurpointviol.h"
#include "miptest.h"
#include "model/store/mdladd.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace {

using zelvon::heurpointviol;

class HeurPointViol : public miptest::MipEnv {
 protected:
  // A model of n continuous columns in [-10, 10], objective c, and the given linear rows.
  ZLVmodel *model(int n, std::vector<double> c, const std::vector<miptest::row> &rows) {
    miptest::mipdef d;
    for (int j = 0; j < n; ++j) d.addcol(c.empty() ? 0.0 : c[static_cast<size_t>(j)], -10, 10, 'C');
    d.rows = rows;
    return build(d);
  }
  static double measure(ZLVmodel *m, const std::vector<double> &x,
                        const zelvon::cutlist *lazy = nullptr) {
    double total = -1.0;
    EXPECT_EQ(heurpointviol(m, lazy, x.data(), &total), 0);
    return total;
  }
};

TEST_F(HeurPointViol, EmptyModelMeasuresZero) {
  ZLVmodel *m = model(2, {}, {});
  EXPECT_EQ(measure(m, {3.0, -4.0}), 0.0);
}

// Linear rows, each case one model: the rows, the point, the total.
TEST_F(HeurPointViol, LinearRowsBySense) {
  struct tcase {
    const char *name;
    std::vector<miptest::row> rows;
    std::vector<double> x;
    double total;
  };
  const std::vector<tcase> cases = {
      {"less-or-equal with positive slack", {{{{0, 1.0}}, '<', 1.0}}, {0.5, 0.0}, 0.0},
      {"less-or-equal with slack -2", {{{{0, 1.0}}, '<', 1.0}}, {3.0, 0.0}, 2.0},
      {"equalities with slack +0.3 and -0.3",
       {{{{0, 1.0}}, '=', 0.6}, {{{1, 1.0}}, '=', 0.0}},
       {0.3, 0.3},
       0.6},
      {"greater-or-equal satisfied", {{{{0, 1.0}, {1, 1.0}}, '>', 1.0}}, {1.0, 1.0}, 0.0},
      {"greater-or-equal short by 1.5", {{{{0, 1.0}, {1, 1.0}}, '>', 2.0}}, {0.25, 0.25}, 1.5},
      {"one violation of exactly the tolerance", {{{{0, 1.0}}, '<', 0.0}}, {1e-6, 0.0}, 1e-6},
      {"violations each below the tolerance, summing above it",
       {{{{0, 1.0}}, '<', 0.0}, {{{1, 1.0}}, '<', 0.0}},
       {0.75e-6, 0.75e-6},
       0.0},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = model(2, {}, c.rows);
    EXPECT_NEAR(measure(m, c.x), c.total, 1e-12);
  }
}

// Quadratic and bilinear constraints keep their own sense: x0^2 + x1 (sense) 4 and
// x0 * x1 + x0 (sense) 4, at points that satisfy or violate them by hand-worked amounts.
TEST_F(HeurPointViol, QuadraticAndBilinearConstraintsBySense) {
  struct tcase {
    char sense;
    bool bilinear;
    std::vector<double> x;  // activity x0^2 + x1 or x0 * x1 + x0
    double total;
  };
  const std::vector<tcase> cases = {
      {'<', false, {1.0, 1.0}, 0.0}, {'<', false, {2.0, 0.5}, 0.5}, {'>', false, {2.0, 1.0}, 0.0},
      {'>', false, {1.0, 2.5}, 0.5}, {'=', false, {1.0, 2.5}, 0.5}, {'=', false, {2.0, 0.5}, 0.5},
      {'<', true, {1.0, 2.0}, 0.0},  {'<', true, {2.0, 1.5}, 1.0},  {'>', true, {2.0, 2.0}, 0.0},
      {'>', true, {1.0, 2.5}, 0.5},  {'=', true, {1.0, 2.5}, 0.5},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(std::string(1, c.sense) + (c.bilinear ? " bilinear" : " quadratic"));
    ZLVmodel *m = model(2, {}, {});
    if (c.bilinear) {
      const int32_t lind[] = {0};
      const double lval[] = {1.0};
      ASSERT_EQ(
          zelvon::mdlpendaddbilin(m->env, m, 1, lind, lval, 0, 1.0, 4.0, 1, c.sense, nullptr, 0),
          0);
    } else {
      const int lind[] = {1};
      const double lval[] = {1.0};
      const int qr[] = {0}, qc[] = {0};
      const double qv[] = {1.0};
      ASSERT_EQ(ZLVaddqconstr(m, 1, lind, lval, 1, qr, qc, qv, c.sense, 4.0, nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_NEAR(measure(m, c.x), c.total, 1e-12);
  }
}

// Objective x0 + x1 against a Cutoff of 10: 5 below leaves the total, 5 above adds 5 (and alone
// reaches the tolerance).
TEST_F(HeurPointViol, ObjectiveCutoff) {
  ZLVmodel *m = model(2, {1.0, 1.0}, {{{{0, 1.0}}, '<', 0.0}});
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Cutoff", 10.0), 0);
  EXPECT_NEAR(measure(m, {2.0, 3.0}), 2.0, 1e-15) << "5 below the cutoff";
  EXPECT_NEAR(measure(m, {0.0, 15.0}), 5.0, 1e-15) << "5 above the cutoff";
  EXPECT_NEAR(measure(m, {1.0, 14.0}), 6.0, 1e-15) << "row and cutoff";
}

// A lazy cut x0 <= 0.25 stored with scale factor 2: excess 0.25 at x0 = 0.5 counts 0.5; a
// satisfied lazy cut never raises the maximum, so alone it leaves 0.
TEST_F(HeurPointViol, LazyCutsTimesScale) {
  ZLVmodel *m = model(2, {}, {});
  int32_t ind[] = {0};
  double val[] = {1.0};
  zelvon::mipcut cut{};
  cut.nnz = 1;
  cut.ind = ind;
  cut.val = val;
  cut.sense = '<';
  cut.rhs = 0.25;
  cut.scale = 2.0;
  zelvon::mipcut *cuts[] = {&cut, nullptr};
  zelvon::cutlist list{};
  list.count = 1;
  list.cuts = cuts;
  EXPECT_NEAR(measure(m, {0.5, 0.0}, &list), 0.5, 1e-15);
  EXPECT_EQ(measure(m, {0.0, 0.0}, &list), 0.0);
  cut.sense = '=';
  EXPECT_NEAR(measure(m, {0.0, 0.0}, &list), 0.5, 1e-15) << "an equality cut counts |excess|";
}

}  // namespace
