// The convexity test of a signed term list, the new-constraint list, and the shape split of a
// term list with its square completion, on small lists with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "model/store/mdlrec.h"
#include "presolve/quad/prequad.h"
#include "zelvon_c.h"

namespace {

using zelvon::preqqconvex;

// Owns one environment and one model with n columns, both released on destruction. The setup uses
// EXPECT because the fatal ASSERT macros return from the function, which a constructor does not
// allow, so a failed step is reported and the body runs on.
struct env3 {
  explicit env3(int n) {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
    EXPECT_EQ(ZLVnewmodel(env, &model, "q", n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLVupdatemodel(model), 0);
  }
  ~env3() {
    // The model was created in this environment, so it is freed first.
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  // A copy would hold the same two pointers, and its destructor would free them a second time.
  env3(const env3 &) = delete;
  env3 &operator=(const env3 &) = delete;
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
};

using terms = std::vector<std::tuple<int, int, double>>;

// The three parallel arrays of a term list.
struct triplets {
  // Terms keep their order, and zero coefficients and repeated pairs are neither dropped nor
  // merged, because some tables test just these. The entry {i, j, q} means q times column i times
  // column j, with the product coefficient not halved.
  explicit triplets(const terms &t) {
    for (auto [i, j, q] : t) {
      r.push_back(i);
      c.push_back(j);
      v.push_back(q);
    }
  }
  std::vector<int32_t> r, c;
  std::vector<double> v;
};

// Runs the convexity test on sign times the term list and returns its answer, 1 for convex. diag
// is scratch space with one entry per column: it must be all zero on entry and is checked to be
// zero again on return, so callers can pass the same vector to many calls.
int convex(env3 &e, double sign, const terms &t, int factor, std::vector<double> &diag) {
  const triplets a(t);
  // Neither answer is -1, so an output that was never written fails the comparison in the caller.
  int out = -1;
  EXPECT_EQ(preqqconvex(e.model, sign, static_cast<int32_t>(t.size()),
                        static_cast<int32_t>(diag.size()), diag.data(), a.r.data(), a.c.data(),
                        a.v.data(), factor, &out, nullptr),
            0);
  for (double d : diag) EXPECT_EQ(d, 0.0);
  return out;
}

TEST(QuadraticConvexity, TermListsOfKnownCurvature) {
  struct row {
    const char *name;
    double sign;
    terms t;
    int withoutfactor, withfactor;
  };
  // Without the factorization, 0 means only that convexity was not shown. For x^2 + y^2 + 1.5 x y,
  // 4 * 1 * 1 - 1.5^2 = 1.75 is positive, so the form is convex, yet only the run with the factor
  // says so. With the coefficient 3 the value is 4 - 9 = -5, and both runs answer 0.
  const std::vector<row> table = {
      {"empty", 1, {}, 1, 1},
      {"dominant", 1, {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 1, 1},
      {"product", 1, {{0, 1, 1}}, 0, 0},
      {"negative square", 1, {{0, 0, -1}}, 0, 0},
      {"negative square flipped", -1, {{0, 0, -1}}, 1, 1},
      {"needs the factor", 1, {{0, 0, 1}, {1, 1, 1}, {0, 1, 1.5}}, 0, 1},
      {"indefinite", 1, {{0, 0, 1}, {1, 1, 1}, {0, 1, 3}}, 0, 0},
      {"square and product", 1, {{0, 0, 1}, {0, 1, 1}}, 0, 0},
      // A zero square followed by a product of the same column: the column is listed once.
      {"zero square", 1, {{0, 0, 0}, {0, 1, 1}}, 0, 0},
      {"zero squares", 1, {{0, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 0, 0},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    env3 e(2);
    std::vector<double> diag(2, 0.0);
    EXPECT_EQ(convex(e, r.sign, r.t, 0, diag), r.withoutfactor);
    EXPECT_EQ(convex(e, r.sign, r.t, 1, diag), r.withfactor);
  }
}

TEST(QuadraticConvexity, AgreesWithTheDeterminantsOnRandomTwoByTwo) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-2, 2);
  env3 e(2);
  std::vector<double> diag(2, 0.0);
  for (int k = 0; k < 200; ++k) {
    const double a = u(gen), b = u(gen), c = u(gen);
    // x'Qx = a x^2 + c x y + b y^2: PSD when a, b >= 0 and 4 a b >= c^2.
    const double det = 4 * a * b - c * c;
    // Close to the boundary between definite and indefinite, rounding or a tolerance could decide
    // the answer, so such draws are skipped.
    if (std::fabs(det) < 1e-3 || std::fabs(a) < 1e-3 || std::fabs(b) < 1e-3) continue;
    const int expected = a > 0 && b > 0 && det > 0 ? 1 : 0;
    EXPECT_EQ(convex(e, 1, {{0, 0, a}, {1, 1, b}, {0, 1, c}}, 1, diag), expected) << a << b << c;
  }
}

TEST(QuadraticConvexity, NewConstraintListIsFirstInFirstOut) {
  env3 e(1);
  zelvon::preqqclist list{};
  // A null list is refused with 1.
  EXPECT_EQ(zelvon::preqqclistadd(e.env, nullptr, nullptr, 0), 1);
  zelvon::qexpr *a = nullptr, *b = nullptr;
  ASSERT_EQ(zelvon::qexprcreate(e.env, &a, 1), 0);
  ASSERT_EQ(zelvon::qexprcreate(e.env, &b, 1), 0);
  ASSERT_EQ(zelvon::preqqclistadd(e.env, &list, a, 1), 0);
  // With a single node, both ends of the list are that node.
  EXPECT_EQ(list.head, list.tail);
  ASSERT_EQ(zelvon::preqqclistadd(e.env, &list, b, 0), 0);
  zelvon::preqqcnode *n = nullptr;
  zelvon::preqqclistpop(&list, &n);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->expr, a);
  EXPECT_EQ(n->iseq, 1);
  zelvon::preqqcnodefree(e.env, &n);
  zelvon::preqqclistpop(&list, &n);
  EXPECT_EQ(n->expr, b);
  // The last pop has to clear the tail as well as the head, since the node that both pointed to is
  // freed next.
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  zelvon::preqqcnodefree(e.env, &n);
  n = nullptr;
  zelvon::preqqclistpop(&list, &n);
  EXPECT_EQ(n, nullptr);
}

// Columns that occur only in products get one zero square each, in the order they are first
// met; columns with a square of their own get none.
TEST(QuadraticConvexity, ZeroSquaresCompleteColumnsOnlyInProducts) {
  // added holds the columns expected to get a zero square, in order. In "product beside a square"
  // column 1 gets none although its square comes after the product, so the whole list counts, not
  // just the terms before.
  struct row {
    const char *name;
    terms t;
    std::vector<int32_t> added;
  };
  const std::vector<row> table = {
      {"empty", {}, {}},
      {"squares only", {{0, 0, 1}, {2, 2, -1}}, {}},
      {"one product", {{0, 1, 1}}, {0, 1}},
      {"product beside a square", {{2, 1, 1}, {1, 1, 3}}, {2}},
      {"zero square counts as a square", {{0, 0, 0}, {0, 2, 1}}, {2}},
      {"column in two products", {{0, 1, 1}, {1, 2, -1}, {2, 2, 1}}, {0, 1}},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    triplets a(r.t);
    const auto n = static_cast<int32_t>(r.t.size());
    // Each product can add at most two squares, so n terms grow to at most 3 n. The fill value 7
    // shows that the added zeros are really written.
    a.r.resize(static_cast<size_t>(3 * n));
    a.c.resize(static_cast<size_t>(3 * n));
    a.v.resize(static_cast<size_t>(3 * n), 7.0);
    std::vector<int32_t> marks(3, 0);
    int32_t count = n;
    zelvon::preqzerodiag(&count, a.r.data(), a.c.data(), a.v.data(), marks.data());
    ASSERT_EQ(count, n + static_cast<int32_t>(r.added.size()));
    for (size_t k = 0; k < r.added.size(); ++k) {
      EXPECT_EQ(a.r[n + k], r.added[k]);
      EXPECT_EQ(a.c[n + k], r.added[k]);
      EXPECT_EQ(a.v[n + k], 0.0);
    }
    // The marks are scratch space that must come back zeroed.
    for (int32_t m : marks) EXPECT_EQ(m, 0);
  }
}

// An equality constraint cannot be linearized when some product has two columns that are not
// binary-like, or when linearization is off; other senses and empty lists always can.
TEST(QuadraticLinearizable, EqualityConstraintsWithProductsOfNonBinaries) {
  // The columns are a binary, an integer in [0, 1], which counts as binary-like, and a continuous
  // one, which does not in spite of the same bounds.
  env3 e(3);
  const char types[] = {'B', 'I', 'C'};
  const double lb[] = {0, 0, 0};
  const double ub[] = {1, 1, 1};
  struct row {
    const char *name;
    terms t;
    char sense;
    int linearize;
    // True means that the constraint cannot be linearized. One binary-like factor per product is
    // enough to avoid that, and an empty list gives false even with linearization off.
    bool expected;
  };
  const std::vector<row> table = {
      {"binary times continuous", {{0, 2, 1}}, '=', 1, false},
      {"integer in [0, 1] times continuous", {{1, 2, 1}}, '=', 1, false},
      {"square of a binary-like column", {{1, 1, 1}}, '=', 1, false},
      {"square of a continuous column", {{2, 2, 1}}, '=', 1, true},
      {"inequality", {{2, 2, 1}}, '<', 1, false},
      {"empty", {}, '=', 0, false},
      {"linearization off", {{0, 1, 1}}, '=', 0, true},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    // The rows share one environment, so each sets the parameter anew.
    ZLVsetintparam(e.env, "PreQLinearize", r.linearize);
    const triplets a(r.t);
    EXPECT_EQ(zelvon::preqeqnonlin(e.env, static_cast<int32_t>(r.t.size()), a.r.data(),
                                   a.c.data(), a.v.data(), types, lb, ub, r.sense),
              r.expected);
  }
}

// The result of one shape split, with the term arrays as the call left them, since special is a
// position in the rearranged list.
struct shaped {
  int rc;
  int32_t nc, special, shape;
  std::vector<int32_t> r, c;
  std::vector<double> v;
};

// Splits a copy of the terms over n columns. deg is scratch space with one entry per column and
// must be zero again afterwards.
shaped shapeof(int flag, const terms &t, int n) {
  const triplets a(t);
  shaped s{0, 0, 0, 0, a.r, a.c, a.v};
  std::vector<int32_t> deg(n, 0);
  s.rc = zelvon::preqtermshape(flag, static_cast<int32_t>(t.size()), s.r.data(), s.c.data(),
                               s.v.data(), deg.data(), nullptr, &s.nc, &s.special, &s.shape);
  for (int32_t d : deg) EXPECT_EQ(d, 0);
  return s;
}

TEST(QuadraticShape, TermListsAreSortedIntoTheirShapes) {
  struct row {
    const char *name;
    int flag;
    terms t;
    int rc, nc, shape;
  };
  const std::vector<row> table = {
      {"sum of squares", 0, {{0, 0, 1}, {1, 1, 1}}, 0, 0, 0},
      {"cone", 0, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, 0, 0, 1},
      {"rotated cone", 0, {{0, 0, 1}, {1, 2, -1}}, 0, 0, 2},
      {"coupled with head", 0, {{0, 0, 1}, {0, 1, 2}, {1, 1, 1}, {2, 2, -1}}, 0, 3, 1},
      {"block", 0, {{0, 1, 1}, {0, 0, 1}}, 0, 2, 3},
      {"triangle", 0, {{0, 1, 1}, {0, 2, 1}, {1, 2, -1}}, 0, 3, 5},
      {"hub", 0, {{0, 1, 1}, {0, 2, 2}}, 0, 2, 4},
      {"two heads", 0, {{0, 0, 1}, {1, 1, -1}, {2, 2, -1}}, 1, 3, 0},
      {"head under a positive rhs", 1, {{0, 0, 1}, {1, 1, -1}}, 1, 2, 0},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    shaped s = shapeof(r.flag, r.t, 4);
    EXPECT_EQ(s.rc, r.rc);
    // For a rejected list only the return code is compared; nc and shape in those rows are not
    // checked.
    if (r.rc == 0) {
      EXPECT_EQ(s.nc, r.nc);
      EXPECT_EQ(s.shape, r.shape);
      if (r.shape == 1 || r.shape == 2) {
        // The head term stands right after the first nc terms. In "cone" nc is 0, so the negative
        // square, given last, has to move to position 0; in "coupled with head" it stands at
        // position 3, behind the three terms of columns 0 and 1.
        EXPECT_EQ(s.special, s.nc);
        EXPECT_TRUE(s.v[s.special] < 0 || s.r[s.special] != s.c[s.special]);
      }
    }
  }
}

TEST(QuadraticShape, CompletionShiftsTheHead) {
  env3 e(3);
  // x^2 + y^2 - t^2 + 4 t <= 0: t is shifted by 2 and the right-hand side becomes -4.
  shaped s = shapeof(0, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, 3);
  ASSERT_EQ(s.shape, 1);
  // Completing the square gives -t^2 + 4 t = -(t - 2)^2 + 4, and the constant 4 moves to the right
  // as -4. The lower bound 4 on t keeps t - 2 at 2 or more, so the head has a fixed sign and the
  // cone is convex.
  std::vector<double> lb = {-5, -5, 4}, ub = {5, 5, 10}, dense(4, 0.0);
  int32_t lind[1] = {2};
  double lval[1] = {4};
  int32_t count = 3, nlin = 1;
  zelvon::preqshaperec *rec = nullptr;
  zelvon::preqauglist aug{};
  aug.placeholder = 3;
  ASSERT_EQ(zelvon::preqcompletesq(e.env, &s.shape, &s.special, lb.data(), ub.data(), nullptr, 0,
                                   &count, &s.nc, nullptr, s.r.data(), s.c.data(), s.v.data(),
                                   &nlin, lind, lval, dense.data(), &rec, &aug),
            0);
  ASSERT_NE(rec, nullptr);
  EXPECT_DOUBLE_EQ(rec->shift1, 2.0);
  EXPECT_DOUBLE_EQ(rec->rhs, -4.0);
  EXPECT_EQ(rec->head1, 2);
  zelvon::preqshapefree(e.env, rec);
  // The dense work array has to be handed back zeroed, as the second call uses it again.
  for (double d : dense) EXPECT_EQ(d, 0.0);
  // With t in [0, 10] the shifted head t - 2 changes sign: not convex.
  s = shapeof(0, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, 3);
  // Now t - 2 runs from -2 to 8. The terms are split afresh and both counts set again, because the
  // first call received them by address and may have changed them.
  lb[2] = 0;
  count = 3;
  nlin = 1;
  EXPECT_EQ(zelvon::preqcompletesq(e.env, &s.shape, &s.special, lb.data(), ub.data(), nullptr, 0,
                                   &count, &s.nc, nullptr, s.r.data(), s.c.data(), s.v.data(),
                                   &nlin, lind, lval, dense.data(), &rec, &aug),
            ZLV_ERROR_Q_NOT_PSD);
  // A failed completion hands out no record, so there is nothing to free here.
  EXPECT_EQ(rec, nullptr);
}

}  // namespace
