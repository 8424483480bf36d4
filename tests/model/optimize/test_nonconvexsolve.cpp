// Non-convex quadratic models and models with quadratic constraints solved to their global
// optima through the branch-and-cut search: bilinear and square terms are relaxed by envelopes
// and split by branching on continuous columns, convex constraints are cut by outer
// approximation. Every optimum here is worked by hand (vertex enumeration, a known pooling
// solution); the best bound must never pass it.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "globalsolve.h"

namespace zelvon::test {
namespace {

class NonConvexSolve;

struct nccase {
  const char *what;
  double optimum;  // of the minimisation
  std::function<ZLVmodel *(NonConvexSolve *)> build;
};

class NonConvexSolve : public globalsolvefixture {
 public:
  void solveall(const std::vector<nccase> &table, std::vector<int> presolves,
                std::vector<int> threadcounts, int repeats);
  void solveonce(const std::vector<nccase> &table, const std::vector<int> &presolves,
                 const std::vector<int> &threadcounts);
};

std::vector<nccase> nctable() {
  return {
      {"min x*y on [-1,1]^2", -1.0,
       [](NonConvexSolve *t) {
         const double obj[] = {0, 0}, lb[] = {-1, -1}, ub[] = {1, 1};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         const int r[] = {0}, c[] = {1};
         const double v[] = {1};
         EXPECT_EQ(ZLVaddqpterms(m, 1, const_cast<int *>(r), const_cast<int *>(c),
                                 const_cast<double *>(v)),
                   0);
         return m;
       }},
      {"max x+y with x*y <= 1 on [0,4]^2", -4.25,
       [](NonConvexSolve *t) {
         const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {4, 4};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         NonConvexSolve::qc(m, {}, {}, {0}, {1}, {1}, '<', 1);
         return m;
       }},
      {"min x+y outside the disc x^2+y^2 >= 4 on [0,10]^2", 2.0,
       [](NonConvexSolve *t) {
         const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         NonConvexSolve::qc(m, {}, {}, {0, 1}, {0, 1}, {1, 1}, '>', 4);
         return m;
       }},
      {"max x+y with x^2+y^2 <= 10, x and y integer in [0,5]", -4.0,
       [](NonConvexSolve *t) {
         const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {5, 5};
         const char vt[] = {'I', 'I'};
         ZLVmodel *m = t->model(2, obj, lb, ub, vt);
         NonConvexSolve::qc(m, {}, {}, {0, 1}, {0, 1}, {1, 1}, '<', 10);
         return m;
       }},
      {"concave min x+y-x^2-y^2 on [-10,10]^2 with x+y <= 5", -220.0,
       [](NonConvexSolve *t) {
         const double obj[] = {1, 1}, lb[] = {-10, -10}, ub[] = {10, 10};
         ZLVmodel *m = t->model(2, obj, lb, ub, nullptr);
         const int q[] = {0, 1};
         const double v[] = {-1, -1};
         EXPECT_EQ(ZLVaddqpterms(m, 2, const_cast<int *>(q), const_cast<int *>(q),
                                 const_cast<double *>(v)),
                   0);
         NonConvexSolve::row(m, {0, 1}, {1, 1}, '<', 5);
         return m;
       }},
      // Haverly's first pooling problem: columns a, b, px, py, cx, cy, q, w1 = q*px, w2 = q*py.
      {"pooling with product columns", -400.0,
       [](NonConvexSolve *t) {
         const double obj[] = {6, 16, -9, -15, 1, -5, 0, 0, 0};
         const double lb[] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
         const double ub[] = {300, 300, 100, 200, 100, 200, 3, 300, 600};
         ZLVmodel *m = t->model(9, obj, lb, ub, nullptr);
         NonConvexSolve::row(m, {0, 1, 2, 3}, {1, 1, -1, -1}, '=', 0);
         NonConvexSolve::row(m, {7, 8, 0, 1}, {1, 1, -3, -1}, '=', 0);
         NonConvexSolve::row(m, {7, 2, 4}, {1, -2.5, -0.5}, '<', 0);
         NonConvexSolve::row(m, {8, 3, 5}, {1, -1.5, 0.5}, '<', 0);
         NonConvexSolve::row(m, {2, 4}, {1, 1}, '<', 100);
         NonConvexSolve::row(m, {3, 5}, {1, 1}, '<', 200);
         NonConvexSolve::qc(m, {7}, {1}, {6}, {2}, {-1}, '=', 0);
         NonConvexSolve::qc(m, {8}, {1}, {6}, {3}, {-1}, '=', 0);
         return m;
       }},
      // The same pool with the quality balance written over both products at once.
      {"pooling with a two-product balance", -400.0,
       [](NonConvexSolve *t) {
         const double obj[] = {6, 16, -9, -15, 1, -5, 0};
         const double lb[] = {0, 0, 0, 0, 0, 0, 1};
         const double ub[] = {300, 300, 100, 200, 100, 200, 3};
         ZLVmodel *m = t->model(7, obj, lb, ub, nullptr);
         NonConvexSolve::row(m, {0, 1, 2, 3}, {1, 1, -1, -1}, '=', 0);
         NonConvexSolve::row(m, {2, 4}, {1, 1}, '<', 100);
         NonConvexSolve::row(m, {3, 5}, {1, 1}, '<', 200);
         NonConvexSolve::qc(m, {0, 1}, {-3, -1}, {6, 6}, {2, 3}, {1, 1}, '=', 0);
         NonConvexSolve::qc(m, {2, 4}, {-2.5, -0.5}, {6}, {2}, {1}, '<', 0);
         NonConvexSolve::qc(m, {3, 5}, {-1.5, 0.5}, {6}, {3}, {1}, '<', 0);
         return m;
       }},
  };
}

TEST_F(NonConvexSolve, TableOfModelsReachesGlobalOptimum) {
  solveall(nctable(), {-1, 0}, {1, 4}, 1);
}

// The parallel tree over the same models, many times: workers separate, split and submit at
// once under the thread sanitizer.
class ThreadsNonConvexSolve : public NonConvexSolve {};

TEST_F(ThreadsNonConvexSolve, RepeatedParallelSolvesReachGlobalOptimum) {
  solveall(nctable(), {-1}, {4}, 8);
}

void NonConvexSolve::solveall(const std::vector<nccase> &table, std::vector<int> presolves,
                              std::vector<int> threadcounts, int repeats) {
  for (int rep = 0; rep < repeats; ++rep) {
    solveonce(table, presolves, threadcounts);
  }
}

void NonConvexSolve::solveonce(const std::vector<nccase> &table, const std::vector<int> &presolves,
                               const std::vector<int> &threadcounts) {
  for (const nccase &c : table) {
    for (int presolve : presolves) {
      for (int threads : threadcounts) {
        SCOPED_TRACE(std::string(c.what) + " Presolve " + std::to_string(presolve) + " Threads " +
                     std::to_string(threads));
        ZLVmodel *m = c.build(this);
        ZLVenv *menv = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(menv, "Threads", threads), 0);
        const int rc = ZLVoptimize(m);
        EXPECT_EQ(rc, 0) << message();
        int status = 0;
        if (rc == 0) {
          EXPECT_EQ(ZLVgetintattr(m, "Status", &status), 0);
        }
        EXPECT_EQ(status, ZLV_OPTIMAL);
        if (status != ZLV_OPTIMAL) continue;
        double obj = 0.0, bound = 0.0;
        EXPECT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
        EXPECT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
        const double tol = 1e-4 * std::max(1.0, std::fabs(c.optimum));
        EXPECT_NEAR(obj, c.optimum, tol);
        EXPECT_LE(bound, c.optimum + tol);
        // The point keeps every constraint.
        double vio = 0.0;
        EXPECT_EQ(ZLVgetdblattr(m, "MaxVio", &vio), 0) << message();
        EXPECT_LE(vio, 1e-5);
        for (ZLVmodel *&slot : models) {
          if (slot == m) {
            EXPECT_EQ(ZLVfreemodel(m), 0);
            slot = nullptr;
          }
        }
      }
    }
  }
}

TEST_F(NonConvexSolve, NonConvexZeroStillRefuses) {
  const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {4, 4};
  ZLVmodel *m = model(2, obj, lb, ub, nullptr);
  NonConvexSolve::qc(m, {}, {}, {0}, {1}, {1}, '<', 1);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "NonConvex", 0), 0);
  EXPECT_EQ(ZLVoptimize(m), ZLV_ERROR_Q_NOT_PSD);
}

}  // namespace
}  // namespace zelvon::test
