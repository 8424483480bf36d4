// Continuous models that are not convex, under the NonConvex settings that hand them to the MIP
// route. That route does not branch on continuous variables, so it solves neither non-convex
// quadratic constraints nor non-convex quadratic objectives: the answer must say so, and must
// not send the user to a parameter that is already set or to a tolerance that is not the cause.
#include <string>
#include <vector>

#include "modeltest.h"

namespace zelvon::test {
namespace {

class NonConvexTest : public modelfixture {
 protected:
  // min x + y over the box [-10, 10]^2 (or min x + y - x^2 - y^2 with a concave objective).
  ZLVmodel *box(bool concave) {
    ZLVmodel *&m = keep(nullptr);
    double obj[] = {1, 1}, lb[] = {-10, -10}, ub[] = {10, 10};
    EXPECT_EQ(ZLVnewmodel(env, &m, "nc", 2, obj, lb, ub, nullptr, nullptr), 0);
    if (concave) {
      const int q[] = {0, 1};
      const double v[] = {-1, -1};
      EXPECT_EQ(ZLVaddqpterms(m, 2, q, q, v), 0);
      const int ind[] = {0, 1};
      const double val[] = {1, 1};
      EXPECT_EQ(ZLVaddconstr(m, 2, ind, val, '<', 5, "c"), 0);
    }
    ZLVenv *menv = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
    return m;
  }
};

TEST_F(NonConvexTest, AnswersNameWhatIsNotSolved) {
  struct nccase {
    const char *what;
    int kind;  // 0 outside a disc, 1 a bilinear row, 2 a concave objective
  };
  const nccase table[] = {
      {"x^2 + y^2 >= 4", 0},
      {"x y <= -1", 1},
      {"concave objective", 2},
  };
  for (const nccase &c : table) {
    for (int nonconvex : {-1, 2}) {
      for (int presolve : {-1, 0}) {
        SCOPED_TRACE(std::string(c.what) + " NonConvex " + std::to_string(nonconvex) +
                     " Presolve " + std::to_string(presolve));
        ZLVmodel *m = box(c.kind == 2);
        if (c.kind == 0) {
          const int q[] = {0, 1};
          const double v[] = {1, 1};
          ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, q, q, v, '>', 4, "q"), 0);
          // A row over both columns: alone in the constraint, each would be fixed at the
          // bound that its cost and the constraint both prefer, which solves the model.
          const double w[] = {1, -1};
          ASSERT_EQ(ZLVaddconstr(m, 2, q, w, '<', 5, "r"), 0);
        } else if (c.kind == 1) {
          const int r[] = {0}, col[] = {1};
          const double v[] = {1};
          ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, r, col, v, '<', -1, "q"), 0);
        }
        ZLVenv *menv = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(menv, "NonConvex", nonconvex), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
        log.clear();
        const int rc = ZLVoptimize(m);
        const std::string text = message();
        if (c.kind == 2) {
          ASSERT_EQ(rc, 0) << text;
          int status = 0;
          ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
          EXPECT_EQ(status, ZLV_NUMERIC);
          EXPECT_NE(log.find("Numeric error: the quadratic objective is not convex, and "
                             "non-convex quadratic objectives are not solved.\n"),
                    std::string::npos)
              << log;
          EXPECT_EQ(log.find("PSD"), std::string::npos) << log;
        } else {
          EXPECT_EQ(rc, ZLV_ERROR_NOT_SUPPORTED);
          EXPECT_EQ(text, "Non-convex quadratic constraints are not supported");
        }
        EXPECT_EQ(text.find("NonConvex"), std::string::npos) << text;
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
