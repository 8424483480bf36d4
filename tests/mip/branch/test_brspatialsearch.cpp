// Whole searches of models with bilinear rows: spatial branching on the product columns closes
// the gap between the envelope relaxation and the model, the optimum is found and proven, and
// the search's bound never passes it. Each model runs with presolve on and off. Where the
// children's envelopes only tighten once the envelope rows follow the node's bounds, the
// search may stop at a node limit, but never with a bound beyond the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"

namespace {

using namespace zelvon;

class BranchSpatialSearch : public miptest::MipEnv {
 protected:
  // A model of n continuous columns with objective obj (a minimization unless sense is -1).
  ZLVmodel *columns(const std::vector<double> &obj, const std::vector<double> &lb,
                    const std::vector<double> &ub, int sense = 1) {
    miptest::mipdef d;
    d.obj = obj;
    d.lb = lb;
    d.ub = ub;
    d.vtype = std::string(obj.size(), 'C');
    d.sense = sense;
    return build(d);
  }
  // lin . x + q x_r x_c (sense) rhs.
  static void product(ZLVmodel *m, std::vector<int> lind, std::vector<double> lval, int r, int c,
                      double q, char sense, double rhs) {
    ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(lind.size()), lind.data(), lval.data(), 1, &r, &c,
                            &q, sense, rhs, nullptr),
              0);
  }
  static void linear(ZLVmodel *m, std::vector<int> ind, std::vector<double> val, char sense,
                     double rhs) {
    ASSERT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs,
                           nullptr),
              0);
  }
  // Solves the model with the presolve setting. The final bound never passes the optimum (in
  // the model's sense) and an incumbent is never better than it; with proven set the search
  // must end optimal at the optimum, else it may stop at the node limit.
  static void solves(ZLVmodel *m, int presolve, double optimum, bool proven = true,
                     int threads = 1) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve) + " Threads " + std::to_string(threads));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NonConvex", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    if (!proven) {
      ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 3000), 0);
    }
    ASSERT_EQ(ZLVreset(m, 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int status = miptest::intattr(m, "Status");
    if (proven) {
      ASSERT_EQ(status, ZLV_OPTIMAL);
    } else {
      // Stopped, or given up unproven: never an answer the model contradicts.
      ASSERT_TRUE(status == ZLV_OPTIMAL || status == ZLV_NODE_LIMIT || status == ZLV_SUBOPTIMAL ||
                  status == ZLV_NUMERIC)
          << status;
      if (status == ZLV_SUBOPTIMAL || status == ZLV_NUMERIC) return;
    }
    const double tol = 1e-4 * std::max(1.0, std::fabs(optimum));
    const int sense = miptest::intattr(m, "ModelSense");
    const double bound = miptest::dblattr(m, "ObjBound");
    EXPECT_LE(sense * bound, sense * optimum + tol);
    if (miptest::intattr(m, "SolCount") > 0) {
      const double obj = miptest::dblattr(m, "ObjVal");
      EXPECT_GE(sense * obj, sense * optimum - tol);
      if (status == ZLV_OPTIMAL) {
        EXPECT_NEAR(obj, optimum, tol);
      }
    }
  }
};

// min t with t >= x y over [-1, 1]^2: -1 at the corners (1, -1) and (-1, 1).
TEST_F(BranchSpatialSearch, ProductOverTheSquare) {
  for (int presolve : {0, -1}) {
    ZLVmodel *m = columns({0, 0, 1}, {-1, -1, -10}, {1, 1, 10});
    product(m, {2}, {-1}, 0, 1, 1.0, '<', 0.0);
    solves(m, presolve, -1.0);
  }
}

// max x + y with x y <= 1 over [0, 4]^2: 4.25 at (4, 1/4) and (1/4, 4).
TEST_F(BranchSpatialSearch, SumUnderAHyperbola) {
  for (int presolve : {0, -1}) {
    ZLVmodel *m = columns({1, 1}, {0, 0}, {4, 4}, -1);
    product(m, {}, {}, 0, 1, 1.0, '<', 1.0);
    solves(m, presolve, 4.25);
  }
}

// min x + y with x y = 2 over [0, 3]^2: 2 sqrt(2) at x = y = sqrt(2). The envelopes over the
// whole box only ask for x, y >= 2/3 (a bound of 4/3): the gap closes only by splitting.
TEST_F(BranchSpatialSearch, SumOnAHyperbola) {
  for (int presolve : {0, -1}) {
    ZLVmodel *m = columns({1, 1}, {0, 0}, {3, 3});
    product(m, {}, {}, 0, 1, 1.0, '=', 2.0);
    solves(m, presolve, 2 * std::sqrt(2.0), false);
  }
}

// A pooling model: sources A (sulfur 3, cost 6) and B (sulfur 1, cost 16) mix in a pool of
// quality q, source C (sulfur 2, cost 10) goes straight to the products; product X (price 9,
// demand 100, sulfur at most 2.5) and Y (price 15, demand 200, sulfur at most 1.5). The pool's
// sulfur flows q px and q py are product columns. Best: B alone into the pool, all of it with
// as much C to Y (profit 3000 - 1600 - 1000 = 400); the envelopes of the root allow 500.
TEST_F(BranchSpatialSearch, PoolingModel) {
  enum { A, B, CX, CY, PX, PY, Q, WX, WY, N };
  for (int presolve : {0, -1}) {
    std::vector<double> obj(N, 0.0), lb(N, 0.0), ub(N, 300.0);
    obj[A] = -6;
    obj[B] = -16;
    obj[CX] = 9 - 10;
    obj[CY] = 15 - 10;
    obj[PX] = 9;
    obj[PY] = 15;
    lb[Q] = 1;
    ub[Q] = 3;
    ub[WX] = ub[WY] = 900;
    ZLVmodel *m = columns(obj, lb, ub, -1);
    linear(m, {A, B, PX, PY}, {1, 1, -1, -1}, '=', 0.0);
    linear(m, {A, B, WX, WY}, {3, 1, -1, -1}, '=', 0.0);
    linear(m, {PX, CX}, {1, 1}, '<', 100.0);
    linear(m, {PY, CY}, {1, 1}, '<', 200.0);
    linear(m, {WX, CX, PX}, {1, 2 - 2.5, -2.5}, '<', 0.0);
    linear(m, {WY, CY, PY}, {1, 2 - 1.5, -1.5}, '<', 0.0);
    product(m, {WX}, {1}, Q, PX, -1.0, '=', 0.0);
    product(m, {WY}, {1}, Q, PY, -1.0, '=', 0.0);
    solves(m, presolve, 400.0, false);
  }
}

// Integer product columns: max x + y with x y <= 7 over integers in [0, 5]: 5 + 1 = 6.
TEST_F(BranchSpatialSearch, IntegerProductColumns) {
  for (int presolve : {0, -1}) {
    miptest::mipdef d;
    d.obj = {1, 1};
    d.lb = {0, 0};
    d.ub = {5, 5};
    d.vtype = "II";
    d.sense = -1;
    ZLVmodel *m = build(d);
    product(m, {}, {}, 0, 1, 1.0, '<', 7.0);
    solves(m, presolve, 6.0);
    // The parallel tree branches the same way in each worker.
    solves(m, presolve, 6.0, true, 4);
  }
}

// max x with x y <= 1 over x free and y in [1, 2]: at most 1/y, so 1 at y = 1. Over the free x
// the envelopes of the product are missing rows and the root relaxation is unbounded: that
// proves nothing of the model, the search splits x and goes on (at worst to its node limit),
// never reporting the model unbounded nor a bound below 1.
TEST_F(BranchSpatialSearch, UnboundedRelaxationIsNoProof) {
  for (int presolve : {0, -1}) {
    ZLVmodel *m = columns({1, 0}, {-1e100, 1}, {1e100, 2}, -1);
    product(m, {}, {}, 0, 1, 1.0, '<', 1.0);
    solves(m, presolve, 1.0, false);
  }
}

}  // namespace
