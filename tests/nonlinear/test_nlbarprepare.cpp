// The preparation of a presolved nonlinear model before a local solve: its convexity test over
// the column bounds, and what the mark means for the status of a local solve through the
// optimize call (optimal only for a convex model, first-order optimal otherwise).
#include <cmath>
#include <functional>
#include <string>

#include "barrier/nlbartest.h"
#include "nonlinear/nlbarsolve.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

class NlbarPrepare : public nlbarfixture {
 protected:
  // x in [lo, hi], y free, with the given rows and objective terms.
  ZLVmodel *xy(double lo, double hi, const std::function<void(ZLVmodel *)> &rows) {
    ZLVmodel *m = newmodel();
    EXPECT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, lo, hi, 'C', nullptr), 0);
    EXPECT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1.0, -INF, INF, 'C', nullptr), 0);
    rows(m);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  int convex(ZLVmodel *m) {
    EXPECT_EQ(nlbarprepare(m, m->data->lb, m->data->ub, nullptr), 0);
    return m->data->nlconvex;
  }
};

TEST_F(NlbarPrepare, ConvexityMarkOverTheBox) {
  struct markcase {
    const char *what;
    double lo, hi;
    std::function<void(ZLVmodel *)> rows;
    int mark;
  };
  const int q0[1] = {0};
  const double minus[1] = {-1.0};
  const markcase cases[] = {
      {"y >= exp(x)", -INF, INF, [](ZLVmodel *m) { nlrowaddv(m, nullptr, NLF_EXP, '>', 1, 0); },
       1},
      {"y <= exp(x)", -INF, INF, [](ZLVmodel *m) { nlrowaddv(m, nullptr, NLF_EXP, '<', 1, 0); },
       0},
      {"y = exp(x)", -INF, INF, [](ZLVmodel *m) { nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0); },
       0},
      {"y <= log(x)", 0.5, 4, [](ZLVmodel *m) { nlrowaddv(m, nullptr, NLF_LOG, '<', 1, 0); }, 1},
      {"y >= sin(x) over [2, 9]", 2, 9,
       [](ZLVmodel *m) { nlrowaddv(m, nullptr, NLF_SIN, '>', 1, 0); }, 0},
      {"y >= sin(x) over [3.5, 6]", 3.5, 6,
       [](ZLVmodel *m) { nlrowaddv(m, nullptr, NLF_SIN, '>', 1, 0); }, 1},
      {"y >= exp(x) with a concave quadratic objective", -INF, INF,
       [&](ZLVmodel *m) {
         nlrowaddv(m, nullptr, NLF_EXP, '>', 1, 0);
         ZLVaddqpterms(m, 1, q0, q0, minus);
       },
       0},
      {"y >= exp(x) inside x^2 <= 4", -INF, INF,
       [](ZLVmodel *m) {
         nlrowaddv(m, nullptr, NLF_EXP, '>', 1, 0);
         const int q[1] = {0};
         const double one[1] = {1.0};
         ZLVaddqconstr(m, 0, nullptr, nullptr, 1, q, q, one, '<', 4.0, nullptr);
       },
       1},
      {"y >= exp(x) outside x^2 >= 4", -INF, INF,
       [](ZLVmodel *m) {
         nlrowaddv(m, nullptr, NLF_EXP, '>', 1, 0);
         const int q[1] = {0};
         const double one[1] = {1.0};
         ZLVaddqconstr(m, 0, nullptr, nullptr, 1, q, q, one, '>', 4.0, nullptr);
       },
       0},
  };
  for (const markcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = xy(c.lo, c.hi, c.rows);
    EXPECT_EQ(convex(m), c.mark);
  }
}

// A positive answer stands: a second test on a model whose box changed does nothing.
TEST_F(NlbarPrepare, PositiveAnswerStands) {
  ZLVmodel *m = xy(3.5, 6, [](ZLVmodel *mm) { nlrowaddv(mm, nullptr, NLF_SIN, '>', 1, 0); });
  ASSERT_EQ(convex(m), 1);
  const double lb[2] = {2, -INF};
  const double ub[2] = {9, INF};
  ASSERT_EQ(nlbarprepare(m, lb, ub, nullptr), 0);
  EXPECT_EQ(m->data->nlconvex, 1);
}

// Through the optimize call with local optimality asked for: min y over y >= sin(x) on [2, 9]
// descends from the middle of the box to x = 3 pi / 2. The row is not convex over the box, so
// the answer is first-order optimal, never optimal; on [3.5, 6], where sin is convex, the same
// answer is optimal.
TEST_F(NlbarPrepare, LocalSolveClaimsOptimumOnlyForConvexModels) {
  struct solvecase {
    double lo, hi;
    int status;
    const char *line;
  };
  const solvecase cases[] = {{2, 9, ZLV_LOCALLY_OPTIMAL, "First-order optimal solution"},
                             {3.5, 6, ZLV_OPTIMAL, "Presolved model is convex"}};
  for (const solvecase &c : cases) {
    SCOPED_TRACE(c.lo);
    ZLVmodel *m =
        xy(c.lo, c.hi, [](ZLVmodel *mm) { nlrowaddv(mm, nullptr, NLF_SIN, '>', 1, 0); });
    ASSERT_EQ(ZLVsetintparam(m->env, "OptimalityTarget", 1), 0);
    log.clear();
    ASSERT_EQ(ZLVoptimize(m), 0) << log;
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, c.status) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    double x[2] = {0, 0};
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0);
    EXPECT_NEAR(x[0], 1.5 * M_PI, 1e-5);
    EXPECT_NEAR(x[1], -1.0, 1e-6);
    EXPECT_LE(std::sin(x[0]) - x[1], 1e-6);
  }
}

// min y - x^2 over y >= exp(x), x in [-1, 2]: the objective e^x - x^2 rises on the whole box,
// so x = -1 is the answer, but the concave objective term keeps the model from being convex
// and the answer from being claimed optimal.
TEST_F(NlbarPrepare, ConcaveObjectiveTermIsNoGlobalClaim) {
  ZLVmodel *m = xy(-1, 2, [](ZLVmodel *mm) {
    nlrowaddv(mm, nullptr, NLF_EXP, '>', 1, 0);
    const int q[1] = {0};
    const double minus[1] = {-1.0};
    ZLVaddqpterms(mm, 1, q, q, minus);
  });
  ASSERT_EQ(ZLVsetintparam(m->env, "OptimalityTarget", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << log;
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_LOCALLY_OPTIMAL) << log;
  double x[2] = {0, 0};
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x), 0);
  EXPECT_NEAR(x[0], -1.0, 1e-6);
  EXPECT_NEAR(x[1], std::exp(-1.0), 1e-6);
}

}  // namespace
}  // namespace zelvon::test
