// Non-convex quadratic models and models with quadratic constraints solved to their global
// optima through the branch-and-cut search: bilinear and square terms are relaxed by envelopes
// and split by branching on continuous columns, convex constraints are cut by outer
// approximation. Every optimum here is worked by hand (vertex enumeration, a known pooling
// solution); the best bound must never pass it.
#include <algorithm>
#include <cmath>
#include <cstdio>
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
      // max 1.2 x + 2 y with x y <= 3.5, x integer in [0, 3], y in [0, 4]: y = min(4, 3.5 / x)
      // gives 8, 8.2, 5.9, 5.93 for x = 0 to 3 (the relaxation reaches 9.05 at x = 0.875).
      {"non-convex MIQCP max 1.2x+2y with x*y <= 3.5, x integer", -8.2,
       [](NonConvexSolve *t) {
         const double obj[] = {-1.2, -2}, lb[] = {0, 0}, ub[] = {3, 4};
         const char vt[] = {'I', 'C'};
         ZLVmodel *m = t->model(2, obj, lb, ub, vt);
         NonConvexSolve::qc(m, {}, {}, {0}, {1}, {1}, '<', 3.5);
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

// NonConvex 0 refuses the non-convex models of the table: a non-convex inequality or objective
// with 10020, the quadratic equalities of a pooling model with 10021. (The product of the MIQCP
// row has an integer factor of small range: presolve writes it exactly through that column's
// binary expansion, so NonConvex 0 solves it.)
TEST_F(NonConvexSolve, NonConvexZeroStillRefuses) {
  const struct {
    const char *name;
    int error;
  } cases[] = {{"min x*y on [-1,1]^2", ZLV_ERROR_Q_NOT_PSD},
               {"max x+y with x*y <= 1 on [0,4]^2", ZLV_ERROR_Q_NOT_PSD},
               {"concave min x+y-x^2-y^2 on [-10,10]^2 with x+y <= 5", ZLV_ERROR_Q_NOT_PSD},
               {"pooling with product columns", ZLV_ERROR_QCP_EQUALITY_CONSTRAINT}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    bool found = false;
    for (const nccase &c : nctable()) {
      if (std::string(c.what) != k.name) continue;
      found = true;
      ZLVmodel *m = c.build(this);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "NonConvex", 0), 0);
      EXPECT_EQ(ZLVoptimize(m), k.error);
    }
    EXPECT_TRUE(found);
  }
}

// The non-convex QP values of the Maros-Meszaros set (202 columns in [0, 10], one balance row
// of +1 and -1 columns) within a work budget: every point that puts the same value t on one +1
// column and one -1 column is feasible, so the best of them over a grid of t bounds the global
// optimum from above. Within a small work budget (the tree of this dense model grows fast) the
// solve's point must keep the row and the bounds, its objective must be the model's objective at
// that point, and the best bound may never pass the grid's best.
// The solve runs in an environment of its own: the fixture's allocator keeps every block it
// hands out, which a tree of this size would grow without end.
TEST(NonConvexSolveShared, MarosMeszarosValuesAgainstAGrid) {
  const std::string file = std::string(ZELVON_SHARED_MODELS_DIR) + "/qp/values.mps.gz";
  if (std::FILE *f = std::fopen(file.c_str(), "r"); f != nullptr) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << "no QP models at " << file;
  }
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  struct owned {
    ZLVenv *env;
    ZLVmodel *model = nullptr;
    ~owned() {
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  } hold{env};
  ASSERT_EQ(ZLVreadmodel(env, file.c_str(), &hold.model), 0) << ZLVgeterrormsg(env);
  ZLVmodel *m = hold.model;
  int n = 0, rows = 0, nq = 0;
  ASSERT_EQ(ZLVgetintattr(m, "NumVars", &n), 0);
  ASSERT_EQ(ZLVgetintattr(m, "NumConstrs", &rows), 0);
  ASSERT_EQ(rows, 1);
  std::vector<double> c(n), lb(n), ub(n), a(n, 0.0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "Obj", 0, n, c.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "LB", 0, n, lb.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "UB", 0, n, ub.data()), 0);
  int nz = 0, beg = 0;
  std::vector<int> ind(n);
  std::vector<double> val(n);
  ASSERT_EQ(ZLVgetconstrs(m, &nz, &beg, ind.data(), val.data(), 0, 1), 0);
  for (int k = 0; k < nz; ++k) a[ind[k]] = val[k];
  double rhs = 0.0;
  ASSERT_EQ(ZLVgetdblattrelement(m, "RHS", 0, &rhs), 0);
  ASSERT_EQ(rhs, 0.0);
  ASSERT_EQ(ZLVgetq(m, &nq, nullptr, nullptr, nullptr), 0);
  std::vector<int> qr(nq), qc(nq);
  std::vector<double> qv(nq);
  ASSERT_EQ(ZLVgetq(m, &nq, qr.data(), qc.data(), qv.data()), 0);
  // The objective's terms by pair: q[i n + j] is the coefficient of x_i x_j (i <= j).
  std::vector<double> q(static_cast<size_t>(n) * n, 0.0);
  for (int k = 0; k < nq; ++k) {
    q[static_cast<size_t>(std::min(qr[k], qc[k])) * n + std::max(qr[k], qc[k])] += qv[k];
  }
  auto objective = [&](const std::vector<double> &x) {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      if (x[i] == 0.0) continue;
      f += c[i] * x[i];
      for (int j = i; j < n; ++j) f += q[static_cast<size_t>(i) * n + j] * x[i] * x[j];
    }
    return f;
  };
  double grid = 0.0;  // the origin is feasible
  for (int i = 0; i < n; ++i) {
    if (a[i] != 1.0) continue;
    for (int j = 0; j < n; ++j) {
      if (a[j] != -1.0) continue;
      const double lin = c[i] + c[j];
      const double quad = q[static_cast<size_t>(i) * n + i] + q[static_cast<size_t>(j) * n + j] +
                          q[static_cast<size_t>(std::min(i, j)) * n + std::max(i, j)];
      for (int s = 1; s <= 200; ++s) {
        const double t = 0.05 * s;
        if (t > ub[i] || t > ub[j]) break;
        grid = std::min(grid, t * lin + t * t * quad);
      }
    }
  }
  ASSERT_LT(grid, 0.0);
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(menv, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "WorkLimit", 3), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Threads", 2), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
  int status = 0, sols = 0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_TRUE(status == ZLV_OPTIMAL || status == ZLV_WORK_LIMIT) << status;
  ASSERT_EQ(ZLVgetintattr(m, "SolCount", &sols), 0);
  ASSERT_GT(sols, 0);
  double obj = 0.0, bound = 0.0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
  std::vector<double> x(n);
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0);
  double act = 0.0;
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], ub[j] + 1e-6) << j;
    act += a[j] * x[j];
  }
  EXPECT_NEAR(act, 0.0, 1e-6);
  EXPECT_NEAR(objective(x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
  EXPECT_LE(bound, grid + 1e-6);
  EXPECT_LE(bound, obj + 1e-6);
}

}  // namespace
}  // namespace zelvon::test
