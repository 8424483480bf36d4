// Edge cases of the building interface and of optimizing what it built: empty models, rows no
// point satisfies, crossed bounds, the objective sense, infinite objective data, a failure that
// discards earlier queued changes, and negative counts. Each row is one call sequence with the
// code, message, status or log it must give.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "modeltest.h"

namespace zelvon::test {
namespace {

constexpr double Inf = INFINITY;

class badapi : public modelfixture {
 protected:
  // min c'x over n variables with the given bounds, no rows.
  ZLVmodel *newmodel(int n, double *obj = nullptr, double *lb = nullptr, double *ub = nullptr,
                     char **names = nullptr) {
    ZLVmodel *&m = keep(nullptr);
    EXPECT_EQ(ZLVnewmodel(env, &m, "m", n, obj, lb, ub, nullptr, names), 0);
    return m;
  }
  int status(ZLVmodel *m) {
    int s = -1;
    EXPECT_EQ(ZLVgetintattr(m, "Status", &s), 0);
    return s;
  }
  double objval(ZLVmodel *m) {
    double v = -12345;
    EXPECT_EQ(ZLVgetdblattr(m, "ObjVal", &v), 0);
    return v;
  }
  int optimize(ZLVmodel *m) {
    ZLVenv *menv = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
    EXPECT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
    return ZLVoptimize(m);
  }
  int numqueued(ZLVmodel *m, const char *attr) {
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    int n = -1;
    EXPECT_EQ(ZLVgetintattr(m, attr, &n), 0);
    return n;
  }
};

// Optimizing models the building interface gives: each row builds, optimizes and checks.
TEST_F(badapi, optimizetable) {
  struct solvecase {
    const char *title;
    std::function<ZLVmodel *()> build;
    int status;
    double objective;     // checked when the status is optimal
    const char *logtext;  // part of the log, or nullptr
  };
  const int ind2[] = {0, 1};
  const double one2[] = {1, 1};
  const std::vector<solvecase> cases = {
      {"1: no variables and no rows", [&] { return newmodel(0); }, ZLV_OPTIMAL, 0.0, nullptr},
      {"1: no variables, with an objective constant",
       [&] {
         ZLVmodel *m = newmodel(0);
         EXPECT_EQ(ZLVsetdblattr(m, "ObjCon", 3.5), 0);
         return m;
       },
       ZLV_OPTIMAL, 3.5, nullptr},
      {"1: no rows: each variable at its cheaper bound",
       [&] {
         double obj[] = {1, -1};
         double lb[] = {2, 0};
         double ub[] = {5, 4};
         return newmodel(2, obj, lb, ub);
       },
       ZLV_OPTIMAL, -2.0, nullptr},
      {"3: '<' at minus infinity on a max model is infeasible, not a cutoff",
       [&] {
         double obj[] = {3, 5};
         ZLVmodel *m = newmodel(2, obj);
         EXPECT_EQ(ZLVsetintattr(m, "ModelSense", -1), 0);
         EXPECT_EQ(ZLVaddconstr(m, 2, ind2, one2, '<', -1e30, "c1"), 0);
         return m;
       },
       ZLV_INFEASIBLE, 0, "Warning: constraint c1 cannot be satisfied"},
      {"3: '>' at plus infinity is infeasible",
       [&] {
         ZLVmodel *m = newmodel(2);
         EXPECT_EQ(ZLVaddconstr(m, 2, ind2, one2, '>', Inf, "c1"), 0);
         return m;
       },
       ZLV_INFEASIBLE, 0, "Warning: constraint c1 cannot be satisfied"},
      {"11: crossed bounds name the caller's variable and values",
       [&] {
         double obj[] = {1};
         double lb[] = {9};
         double ub[] = {4};
         char name[] = "X1";
         char *names[] = {name};
         ZLVmodel *m = newmodel(1, obj, lb, ub, names);
         EXPECT_EQ(ZLVaddconstr(m, 1, ind2, one2, '<', 100, "r"), 0);
         return m;
       },
       ZLV_INFEASIBLE, 0, "Warning: variable X1 has bad bounds, lower = 9 and upper = 4"},
      {"7: an infinite objective coefficient is stored clamped, with a warning",
       [&] {
         double ub[] = {1};
         ZLVmodel *m = newmodel(1, nullptr, nullptr, ub);
         EXPECT_EQ(ZLVsetdblattrelement(m, "Obj", 0, -Inf), 0);
         return m;
       },
       ZLV_OPTIMAL, -1e100,
       "Warning: objective coefficient -inf of variable 0 is beyond 1e+100 in magnitude"},
  };
  for (const solvecase &c : cases) {
    SCOPED_TRACE(c.title);
    log.clear();
    ZLVmodel *m = c.build();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(optimize(m), 0) << message();
    EXPECT_EQ(status(m), c.status);
    if (c.status == ZLV_OPTIMAL) {
      EXPECT_NEAR(objval(m), c.objective, 1e-9 * (1 + std::fabs(c.objective)));
    }
    if (c.logtext != nullptr) {
      EXPECT_NE(log.find(c.logtext), std::string::npos) << log;
    }
  }
}

// Failing calls: the code, the message, and what stays queued.
TEST_F(badapi, callstable) {
  struct callcase {
    const char *title;
    std::function<int(ZLVmodel *)> call;
    int code;
    const char *message;
  };
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  const double inf[] = {Inf, 1};
  double buf[4] = {0, 0, 0, 0};
  const std::vector<callcase> cases = {
      {"4: ModelSense 7 is no sense", [](ZLVmodel *m) { return ZLVsetintattr(m, "ModelSense", 7); },
       10003, "Invalid value 7 for attribute 'ModelSense' (1 minimizes, -1 maximizes)"},
      {"4: ModelSense 0 is no sense", [](ZLVmodel *m) { return ZLVsetintattr(m, "ModelSense", 0); },
       10003, "Invalid value 0 for attribute 'ModelSense' (1 minimizes, -1 maximizes)"},
      {"16: ZLVaddvar with numnz -1",
       [](ZLVmodel *m) { return ZLVaddvar(m, -1, nullptr, nullptr, 0, 0, 1, 'C', nullptr); }, 10003,
       "Invalid argument: numnz is negative (-1)"},
      {"16: ZLVaddvars with numnz -1",
       [](ZLVmodel *m) {
         return ZLVaddvars(m, 1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
       },
       10003, "Invalid argument: numnz is negative (-1)"},
      {"16: ZLVaddvars with numvars -3",
       [](ZLVmodel *m) {
         return ZLVaddvars(m, -3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
       },
       10003, "Invalid argument: numvars is negative (-3)"},
      {"16: ZLVaddconstrs with numconstrs -2",
       [](ZLVmodel *m) {
         return ZLVaddconstrs(m, -2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       10003, "Invalid argument: numconstrs is negative (-2)"},
      {"16: ZLVaddconstr with numnz -1",
       [&](ZLVmodel *m) { return ZLVaddconstr(m, -1, ind, val, '<', 1, nullptr); }, 10003,
       "Invalid argument: numnz is negative (-1)"},
      {"16: ZLVdelvars with -1", [&](ZLVmodel *m) { return ZLVdelvars(m, -1, ind); }, 10003,
       "Invalid argument: numdel is negative (-1)"},
      {"16: ZLVdelconstrs with -1", [&](ZLVmodel *m) { return ZLVdelconstrs(m, -1, ind); }, 10003,
       "Invalid argument: numdel is negative (-1)"},
      {"16: ZLVchgcoeffs with -1", [&](ZLVmodel *m) { return ZLVchgcoeffs(m, -1, ind, ind, val); },
       10003, "Invalid argument: numchgs is negative (-1)"},
      {"16: ZLVaddsos with -1 sets",
       [&](ZLVmodel *m) { return ZLVaddsos(m, -1, 0, nullptr, nullptr, nullptr, nullptr); }, 10003,
       "Invalid argument: numsos is negative (-1)"},
      {"16: ZLVaddqconstr with -1 linear terms",
       [&](ZLVmodel *m) {
         return ZLVaddqconstr(m, -1, ind, val, 0, nullptr, nullptr, nullptr, '<', 1, nullptr);
       },
       10003, "Invalid argument: numlnz is negative (-1)"},
      {"16: ZLVaddgenconstrMax with -1 operands",
       [&](ZLVmodel *m) { return ZLVaddgenconstrMax(m, nullptr, 0, -1, ind, 0); }, 10003,
       "Invalid argument: nvars is negative (-1)"},
      {"16: ZLVgetdblattrarray with len -1",
       [&](ZLVmodel *m) { return ZLVgetdblattrarray(m, "LB", 0, -1, buf); }, 10003,
       "Invalid argument: len is negative (-1)"},
      {"16: ZLVsetdblattrarray with len -1",
       [&](ZLVmodel *m) { return ZLVsetdblattrarray(m, "LB", 0, -1, buf); }, 10003,
       "Invalid argument: len is negative (-1)"},
      {"16: a zero count is no error",
       [&](ZLVmodel *m) {
         return ZLVaddvars(m, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
       },
       0, ""},
      {"15: a bad type discards the rows queued before, and says so",
       [&](ZLVmodel *m) {
         for (int k = 0; k < 3; ++k) EXPECT_EQ(ZLVaddconstr(m, 2, ind, val, '<', 1, nullptr), 0);
         return ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'X', "bad");
       },
       10003,
       "Invalid variable type 'X' (all model changes queued since the last update were "
       "discarded)"},
      {"15: an infinite coefficient discards the rows queued before, and says so",
       [&](ZLVmodel *m) {
         EXPECT_EQ(ZLVaddconstr(m, 2, ind, val, '<', 1, nullptr), 0);
         return ZLVchgcoeffs(m, 2, ind, ind, inf);
       },
       10003,
       "Element 0 of a double array is Nan or Inf. (all model changes queued since the last "
       "update were discarded)"},
      {"15: a failure with nothing queued says nothing of a discard",
       [](ZLVmodel *m) { return ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'X', "bad"); }, 10003,
       "Invalid variable type 'X'"},
  };
  for (const callcase &c : cases) {
    SCOPED_TRACE(c.title);
    double obj[] = {1, 1};
    ZLVmodel *m = newmodel(2, obj);
    EXPECT_EQ(c.call(m), c.code);
    EXPECT_EQ(message(), c.message);
    // A refused call queues nothing: the model keeps its two variables and no rows.
    EXPECT_EQ(numqueued(m, "NumVars"), 2);
    EXPECT_EQ(numqueued(m, "NumConstrs"), 0);
    int sense = 0;
    EXPECT_EQ(ZLVgetintattr(m, "ModelSense", &sense), 0);
    EXPECT_EQ(sense, 1);
  }
}

// 2: after a failed optimization, Status reads a status, not the error code.
TEST_F(badapi, statusafterafailedsolve) {
  double obj[] = {1, 1};
  ZLVmodel *m = newmodel(2, obj);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, val, '>', 1, nullptr), 0);
  // A memory limit far below what any solve needs makes the optimization fail.
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MemLimit", 1e-9), 0);
  EXPECT_EQ(ZLVoptimize(m), ZLV_ERROR_OUT_OF_MEMORY);
  // The message of the failure survives fetching the model's environment to read it.
  EXPECT_STRNE(ZLVgeterrormsg(ZLVgetenv(m)), "");
  EXPECT_EQ(status(m), ZLV_LOADED);
}

}  // namespace
}  // namespace zelvon::test
