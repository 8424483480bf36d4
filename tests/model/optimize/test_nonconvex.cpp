// Continuous models that are not convex, under the NonConvex settings that hand them to the MIP
// route. Presolve rewrites their non-convex parts (the objective through an epigraph column)
// into rows with single product terms, which the search relaxes by envelopes and splits by
// branching on continuous columns; the answer is the optimum, found by enumeration of the few
// vertices and boundary points. The log never sends the user to a tolerance.
#include <cmath>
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

TEST_F(NonConvexTest, SolvedToTheEnumeratedOptimum) {
  struct nccase {
    const char *what;
    int kind;  // 0 outside a disc, 1 a bilinear row, 2 a concave objective
    double optimum;
  };
  // Outside the disc: (-10, -10). Below the hyperbola: x = -10 and y = 1/10 (or the mirror).
  // Concave: a vertex of the box cut by x + y <= 5, (-10, -10) with -20 - 200.
  const nccase table[] = {
      {"x^2 + y^2 >= 4", 0, -20},
      {"x y <= -1", 1, -9.9},
      {"concave objective", 2, -220},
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
        ASSERT_EQ(rc, 0) << text;
        int status = 0;
        ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
        ASSERT_EQ(status, ZLV_OPTIMAL);
        double value = 0;
        ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &value), 0);
        EXPECT_NEAR(value, c.optimum, 1e-4 * (1 + std::fabs(c.optimum)));
        EXPECT_EQ(log.find("PSD"), std::string::npos) << log;
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
