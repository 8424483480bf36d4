// The NLP driver and the root NL barrier: models the driver refuses, status mapping, the
// solution record of a root solve in the user's sense, and the result lines.
#include <cmath>
#include <cstdlib>
#include <functional>

#include "barrier/nlbartest.h"
#include "nonlinear/barrier/nlpdriver.h"
#include "nonlinear/nlbarsolve.h"

namespace zelvon::test {
namespace {

// One small convex program with a known optimum is sent through the layers above the barrier: the
// driver, the root solve, the local solve and the full optimize call. At each layer the tests
// check the return code or status, the point and the objective, and at some also the log text.
// Further tests take single steps alone: planning which result columns are substituted, completing
// a partial start, and printing the result lines. Parameters are set on a model's environment
// before the call under test, and tests that search the log clear it first.
class NlbarRoot : public nlbarfixture {
 protected:
  // min (x0 - 1)^2 + (x1 - 2)^2 over the unit disk (sense -1: max of the negated objective).
  ZLVmodel *disk(int sense = 1) {
    // The nearest disk point to (1, 2) is (1, 2) / sqrt(5), at distance sqrt(5) - 1, so the
    // optimum is 6 - 2 sqrt(5), about 1.5279. With sense -1 each objective coefficient and the
    // constant change sign, which keeps the point and negates the value. EXPECT is used because
    // ASSERT cannot appear in a function that returns a value.
    ZLVmodel *m = newmodel();
    const double s = sense;
    EXPECT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, -2 * s, -ZLV_INFINITY, ZLV_INFINITY, 'C', nullptr),
              0);
    EXPECT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, -4 * s, -ZLV_INFINITY, ZLV_INFINITY, 'C', nullptr),
              0);
    const int q[2] = {0, 1};
    const double one[2] = {s, s};
    EXPECT_EQ(ZLVaddqpterms(m, 2, q, q, one), 0);
    EXPECT_EQ(ZLVsetdblattr(m, "ObjCon", 5.0 * s), 0);
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", sense), 0);
    const double disk[2] = {1, 1};
    EXPECT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, q, q, disk, '<', 1.0, nullptr), 0);
    update(m);
    return m;
  }
  static int drive(ZLVmodel *m, int *status, double *obj) {
    // Only the point, status, iteration count and objective are collected; the other outputs are
    // passed as null.
    std::vector<double> x(m->data->numvars);
    int iters = 0;
    return nlpdriver(m, status, x.data(), nullptr, nullptr, nullptr, &iters, obj, nullptr, nullptr,
                     nullptr);
  }
};

TEST_F(NlbarRoot, DriverRefusesIntegerColumnsAndMissingAlgorithms) {
  ZLVmodel *m = newmodel();
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1.0, 0, 3, 'I', nullptr), 0);
  update(m);
  int status = 0;
  double obj = 0.0;
  // A refusal still writes its outputs: the status moves from 0 to numeric and the objective
  // becomes 1e100, the value that stands for no objective.
  EXPECT_EQ(drive(m, &status, &obj), 11000);
  EXPECT_EQ(status, ZLV_NUMERIC);
  EXPECT_EQ(obj, 1e100);
  for (int alg : {0, 2}) {
    ZLVmodel *c = disk();
    ASSERT_EQ(ZLVsetintparam(c->env, "ZELV_PAR_NLPALG", alg), 0);
    EXPECT_EQ(drive(c, &status, &obj), 11000) << alg;
  }
}

TEST_F(NlbarRoot, DriverMapsStatuses) {
  int status = 0;
  double obj = 0.0;
  // Outside the local path a first-order optimum of this convex model is optimal.
  ZLVmodel *m = disk();
  ASSERT_EQ(drive(m, &status, &obj), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(obj, 6 - 2 * std::sqrt(5.0), 1e-6);
  // An optimum above the cutoff.
  ZLVmodel *c = disk();
  // The cutoff 1.0 lies below the optimum of about 1.5279. The driver still returns 0, and only
  // the status tells of the cutoff.
  ASSERT_EQ(ZLVsetdblparam(c->env, "Cutoff", 1.0), 0);
  ASSERT_EQ(drive(c, &status, &obj), 0);
  EXPECT_EQ(status, ZLV_CUTOFF);
}

TEST_F(NlbarRoot, RootSolveWritesSolutionInUserSense) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    ZLVmodel *m = disk(sense);
    // Both passes write to the same log, so text left from the first sense would satisfy the
    // searches of the second.
    log.clear();
    ASSERT_EQ(nlbarroot(m, nullptr), 0);
    EXPECT_EQ(m->status, ZLV_OPTIMAL);
    ASSERT_NE(m->solution, nullptr);
    const mdlsolution *s = m->solution;
    EXPECT_EQ(s->status, ZLV_OPTIMAL);
    EXPECT_EQ(s->kind, 7);
    const double best = sense * (6 - 2 * std::sqrt(5.0));
    EXPECT_NEAR(s->objval, best, 1e-6);
    // The bound stays at its trivial value, -1e100 when minimising and 1e100 when maximising.
    EXPECT_EQ(s->objbound, -sense * 1e100);
    ASSERT_NE(s->x, nullptr);
    EXPECT_NEAR(s->x[0], 1 / std::sqrt(5.0), 1e-6);
    EXPECT_NEAR(s->x[1], 2 / std::sqrt(5.0), 1e-6);
    ASSERT_NE(s->qcslack, nullptr);
    EXPECT_NEAR(s->qcslack[0], 0.0, 1e-6) << "the disk row is active";
    // The multiplier keeps its sign under both senses. At x0 = 1 / sqrt(5) the equation below
    // gives sqrt(5) - 1, about 1.236.
    ASSERT_NE(s->qcpi, nullptr);
    // Stationarity of the minimisation form: grad f = -pi grad g for the active row.
    EXPECT_NEAR(2 * (s->x[0] - 1) + s->qcpi[0] * 2 * s->x[0], 0.0, 1e-5);
    EXPECT_NE(log.find("NL barrier solved model in "), std::string::npos) << log;
    const size_t at = log.find("Optimal solution found\nSolution objective ");
    ASSERT_NE(at, std::string::npos) << log;
    // The searched text is 42 characters long, 23 for the first line with its newline and 19 for
    // the label, so the number starts right after it.
    const double logged = std::atof(log.c_str() + at + 42);
    EXPECT_NEAR(logged, best, 1e-6);
  }
}

TEST_F(NlbarRoot, RootSolveWithoutAlgorithmIsNumeric) {
  ZLVmodel *m = disk();
  ASSERT_EQ(ZLVsetintparam(m->env, "ZELV_PAR_NLPALG", 2), 0);
  log.clear();
  // The root solve returns 0 even though the driver refuses this setting with 11000; the failure
  // shows in the model status and in a solution without a point.
  ASSERT_EQ(nlbarroot(m, nullptr), 0);
  EXPECT_EQ(m->status, ZLV_NUMERIC);
  EXPECT_EQ(m->solution->x, nullptr);
  EXPECT_NE(log.find("\nIpopt performed 0 iterations in 0.00 seconds (0.00 work units)\n"
                     "Numerical trouble encountered\n"),
            std::string::npos)
      << log;
}

// Which result columns the driver computes from their rows, and in how many levels.
TEST_F(NlbarRoot, SubstitutionPlan) {
  struct plancase {
    const char *what;
    // The cases below show the settings: 0 plans nothing, 1 stops after one level, -1 allows the
    // two-level chain, and -2 accepts only columns with an objective coefficient and no other use.
    int param;
    std::function<void(ZLVmodel *)> build;
    std::vector<int32_t> vars;  // substituted result columns in plan order
    int32_t levels;
  };
  auto col = [](ZLVmodel *m, double obj, double lb, double ub) {
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, obj, lb, ub, 'C', nullptr), 0);
  };
  const double inf = ZLV_INFINITY;
  const plancase table[] = {
      {"free result",
       -1,
       [&](ZLVmodel *m) {
         col(m, 0, -1, 1);
         col(m, 0, -inf, inf);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
       },
       {1},
       1},
      {"range [e^-1, 2] outside [0, 1]",
       -1,
       [&](ZLVmodel *m) {
         // The exponential reaches 2 while the column ends at 1. Computing the column from its row
         // would lose that bound, so it stays a variable.
         col(m, 0, -1, std::log(2.0));
         col(m, 0, 0, 1);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
       },
       {},
       0},
      {"range [0.5, 0.9] inside [0, 1]",
       -1,
       [&](ZLVmodel *m) {
         // Here the row alone keeps the result within its bounds, so the bounds can be dropped
         // along with the variable.
         col(m, 0, std::log(0.5), std::log(0.9));
         col(m, 0, 0, 1);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
       },
       {1},
       1},
      {"rows defining each other",
       -1,
       [&](ZLVmodel *m) {
         // Each column needs the other's value first, so neither can be computed and the plan is
         // empty.
         col(m, 0, -inf, inf);
         col(m, 0, -inf, inf);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_SIN, '=', 1, 0), 0);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_SIN, '=', 0, 1), 0);
       },
       {},
       0},
      {"chain in two levels",
       -1,
       [&](ZLVmodel *m) {
         // The rows are added against their dependence, x2 = sin(x1) before x1 = exp(x0). The plan
         // must still list column 1 first, since column 2 reads it.
         col(m, 0, -1, 1);
         col(m, 0, -inf, inf);
         col(m, 0, -inf, inf);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_SIN, '=', 2, 1), 0);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
       },
       {1, 2},
       2},
      {"chain cut at one level",
       1,
       [&](ZLVmodel *m) {
         // Column 2 would need a second level, so it remains a variable while column 1 is
         // substituted.
         col(m, 0, -1, 1);
         col(m, 0, -inf, inf);
         col(m, 0, -inf, inf);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_SIN, '=', 2, 1), 0);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
       },
       {1},
       1},
      {"inequality row",
       -1,
       [&](ZLVmodel *m) {
         // An inequality only bounds its result column and does not determine its value.
         col(m, 0, -1, 1);
         col(m, 0, -inf, inf);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '>', 1, 0), 0);
       },
       {},
       0},
      {"switched off",
       0,
       [&](ZLVmodel *m) {
         col(m, 0, -1, 1);
         col(m, 0, -inf, inf);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
       },
       {},
       0},
      {"only with an objective and no other use",
       -2,
       [&](ZLVmodel *m) {
         // Column 1 has an objective coefficient and appears only in its own row. Column 2 has no
         // objective coefficient, and column 3 is also used by the linear row, so both are left
         // out.
         col(m, 0, -1, 1);
         col(m, 1, -inf, inf);
         col(m, 0, -inf, inf);
         col(m, 1, -inf, inf);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 2, 0), 0);
         ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 3, 0), 0);
         const int ind[2] = {0, 3};
         const double a[2] = {1, 1};
         ASSERT_EQ(ZLVaddconstr(m, 2, ind, a, '<', 4.0, nullptr), 0);
       },
       {1},
       1},
  };
  for (const plancase &c : table) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = newmodel();
    c.build(m);
    update(m);
    ASSERT_EQ(ZLVsetintparam(m->env, "ZELV_PAR_NLBARVARSUBST", c.param), 0);
    nlpdata data{};
    ASSERT_EQ(nlpsubstplan(m, &data), 0);
    EXPECT_EQ(std::vector<int32_t>(data.substvars, data.substvars + data.nsubst), c.vars);
    EXPECT_EQ(data.nlevels, c.levels);
    // The plan's three arrays belong to the caller, and each table entry starts from an empty
    // nlpdata, so they are released on every pass.
    envfree(env, data.levelstart);
    envfree(env, data.substvars);
    envfree(env, data.substrows);
  }
}

// The local solve runs the driver on the presolved model and keeps its result there; a second
// call on the solved model keeps the result and clears the iteration count.
TEST_F(NlbarRoot, LocalSolveStoresResultInPresolvedModel) {
  ZLVmodel *user = disk();
  ZLVmodel *presolved = disk();
  ASSERT_EQ(ZLVsetintparam(presolved->env, "OptimalityTarget", 1), 0);
  // The model was found non-convex: the presolved model takes the local path from it.
  user->data->solveasmip = 1;
  user->presolved = presolved;
  const int rc = nllocalsolve(user, nullptr);
  const mdlmipinfo *mip = presolved->mipinfo;
  EXPECT_EQ(rc, 0);
  ASSERT_NE(mip, nullptr);
  EXPECT_EQ(mip->status, ZLV_LOCALLY_OPTIMAL) << "a local solve proves nothing";
  EXPECT_GT(mip->nlbaritercount, 0);
  EXPECT_NEAR(mip->objval, 6 - 2 * std::sqrt(5.0), 1e-6);
  EXPECT_EQ(mip->objbound, -1e100);
  EXPECT_EQ(mip->solcount, 1);
  ASSERT_NE(mip->x, nullptr);
  EXPECT_NEAR(mip->x[0], 1 / std::sqrt(5.0), 1e-6);
  // The address is kept, not the values: the second call has to leave the stored array itself in
  // place, while the iteration count drops to 0.
  const double *first = mip->x;
  EXPECT_EQ(nllocalsolve(user, nullptr), 0);
  EXPECT_EQ(presolved->mipinfo->nlbaritercount, 0);
  EXPECT_EQ(presolved->mipinfo->x, first);
  // The flag was set only on the user model, so finding it here shows that the local solve carried
  // it over.
  EXPECT_EQ(presolved->data->solveasmip, 1);
  // The link was made by hand, and it is removed so that the two models are separate again before
  // the fixture is torn down.
  user->presolved = nullptr;
}

// Missing start values that the model determines: a fixed column takes its bound, the result
// column of an NL constraint its expression's value at the start, in constraint order so that a
// later constraint reads an earlier result.
TEST_F(NlbarRoot, StartCompletion) {
  ZLVmodel *m = newmodel();
  const double lb[4] = {2, 3, -ZLV_INFINITY, -ZLV_INFINITY};
  // Bounds 1e-11 apart count as fixed. The start takes the lower bound 3.0 exactly, as the exact
  // vector comparison requires, not the midpoint used for the fixed values of the barrier problem.
  const double ub[4] = {10, 3 + 1e-11, ZLV_INFINITY, ZLV_INFINITY};
  for (int j = 0; j < 4; ++j) {
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, lb[j], ub[j], 'C', nullptr), 0);
  }
  // x2 = x0 * x1, then x3 = x2 + x0.
  const arrays prod = flat(N(NLOP_MULTIPLY, {V(0), V(1)}));
  const arrays sum = flat(N(NLOP_PLUS, {V(2), V(0)}));
  ASSERT_EQ(ZLVaddgenconstrNL(m, nullptr, 2, prod.n(), prod.opcode.data(), prod.data.data(),
                              prod.parent.data()),
            0);
  ASSERT_EQ(ZLVaddgenconstrNL(m, nullptr, 3, sum.n(), sum.opcode.data(), sum.data.data(),
                              sum.parent.data()),
            0);
  update(m);
  // Only x0 = 4 is given. The fixed column supplies 3, the first constraint then gives 4 * 3 = 12,
  // and the second reads that result for 12 + 4 = 16.
  std::vector<double> start = {4.0, ZLV_UNDEFINED, ZLV_UNDEFINED, ZLV_UNDEFINED};
  ASSERT_EQ(nlstartcomplete(m, start.data(), nullptr), 0);
  EXPECT_EQ(start, (std::vector<double>{4.0, 3.0, 12.0, 16.0}));
  // Given values stand; an undefined operand leaves the result missing.
  std::vector<double> partial = {ZLV_UNDEFINED, 3.0, 5.0, ZLV_UNDEFINED};
  ASSERT_EQ(nlstartcomplete(m, partial.data(), nullptr), 0);
  EXPECT_EQ(partial[2], 5.0);
  EXPECT_EQ(partial[3], ZLV_UNDEFINED);
  // With x0 missing the product stays undefined, and so does the sum that reads it, although x1 is
  // known.
  std::vector<double> noop = {ZLV_UNDEFINED, 3.0, ZLV_UNDEFINED, ZLV_UNDEFINED};
  ASSERT_EQ(nlstartcomplete(m, noop.data(), nullptr), 0);
  EXPECT_EQ(noop[2], ZLV_UNDEFINED) << "a product with an undefined operand is undefined";
  EXPECT_EQ(noop[3], ZLV_UNDEFINED);
}

// Method 7 sends a continuous model to the root NL barrier through the optimize path.
TEST_F(NlbarRoot, OptimizeWithMethodSeven) {
  ZLVmodel *m = disk();
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", 7), 0);
  log.clear();
  ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env) << log;
  int status = 0;
  double val = 0.0;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL) << log;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &val), 0);
  EXPECT_NEAR(val, 6 - 2 * std::sqrt(5.0), 1e-6) << log;
  std::vector<double> x(2);
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 2, x.data()), 0);
  EXPECT_NEAR(x[0], 1 / std::sqrt(5.0), 1e-6);
  EXPECT_NEAR(x[1], 2 / std::sqrt(5.0), 1e-6);
  // The point and value alone would not show which algorithm ran; this line ties the answer to the
  // barrier.
  EXPECT_NE(log.find("NL barrier solved model in "), std::string::npos) << log;
}

TEST_F(NlbarRoot, ResultLines) {
  struct row {
    const char *label;
    int status;
    int iterations;
    double obj;
    const char *text;
  };
  // The label and the objective each control part of the text. Without a label the line with
  // iterations and times is dropped, and an objective of 1e100 drops the objective line. The first
  // line says "solved" for status 18 and "performed" for 7, 12 and 1. Status 1 has no message, so
  // an empty line takes its place.
  const row rows[] = {
      {"NL barrier", 18, 12, 1.5,
       "\nNL barrier solved model in 12 iterations and 0.50 seconds (0.25 work units)\n"
       "First-order optimal solution\nSolution objective 1.500000000000e+00\n"},
      {"NL barrier", 7, 30, -2.0,
       "\nNL barrier performed 30 iterations in 0.50 seconds (0.25 work units)\n"
       "Iteration limit reached - feasible solution found\n"
       "Solution objective -2.000000000000e+00\n"},
      {"NL barrier", 12, 3, 1e100,
       "\nNL barrier performed 3 iterations in 0.50 seconds (0.25 work units)\n"
       "Numerical trouble encountered\n"},
      {nullptr, 19, 4, 1e100, "\nFirst-order infeasible model\n"},
      {nullptr, 2, 4, 3.0, "\nOptimal solution found\nSolution objective 3.000000000000e+00\n"},
      {"NL barrier", 1, 0, 1e100,
       "\nNL barrier performed 0 iterations in 0.50 seconds (0.25 work units)\n\n"},
  };
  ZLVmodel *m = newmodel();
  update(m);
  // Fixed time and work values make the printed text exact, so whole strings can be compared.
  m->runtime = 0.5;
  m->work = 0.25;
  for (const row &r : rows) {
    log.clear();
    nlbarresult(m, r.label, r.status, r.iterations, r.obj);
    EXPECT_EQ(log, r.text);
  }
}

}  // namespace
}  // namespace zelvon::test
