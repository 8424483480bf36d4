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

// Drives the library through its public calls and compares return codes, error texts, attributes
// and log output with fixed expectations. The table tests hold their call sequences as lambdas:
// the loop makes or requests a fresh model for each row, runs the call and checks the outcome, so
// rows do not depend on one another. Changes to a model are queued and show up in its attributes
// only after an update, which is why the count helper updates before it reads. Error text is
// compared right after the call under test, before the checks make further library calls.
constexpr double Inf = INFINITY;

// The helpers check their own library calls with EXPECT, so a failing getter is reported but the
// test runs on with the preset value.
class badapi : public modelfixture {
 protected:
  // min c'x over n variables with the given bounds, no rows.
  ZLVmodel *newmodel(int n, double *obj = nullptr, double *lb = nullptr, double *ub = nullptr,
                     char **names = nullptr) {
    // The reference matters: the library writes the new model through &m into the slot that keep
    // returned. A plain pointer copy would leave that slot null.
    ZLVmodel *&m = keep(nullptr);
    EXPECT_EQ(ZLVnewmodel(env, &m, "m", n, obj, lb, ub, nullptr, names), 0);
    return m;
  }
  int status(ZLVmodel *m) {
    // The preset gives a defined result even when the getter fails and writes nothing.
    int s = -1;
    EXPECT_EQ(ZLVgetintattr(m, "Status", &s), 0);
    return s;
  }
  double objval(ZLVmodel *m) {
    // No row expects this value, so a getter that leaves it untouched cannot pass for a real
    // objective.
    double v = -12345;
    EXPECT_EQ(ZLVgetdblattr(m, "ObjVal", &v), 0);
    return v;
  }
  // Returns the solve's code unchecked, so the caller states what it expects. The parameters go to
  // the environment fetched from the model itself, and every solve made through here runs with the
  // same two settings.
  int optimize(ZLVmodel *m) {
    ZLVenv *menv = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
    EXPECT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
    return ZLVoptimize(m);
  }
  // Not a pure read: it applies everything queued on the model before counting. Checks that follow
  // a call to it therefore see the updated model.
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
    // Called inside the loop, after the log is cleared.
    std::function<ZLVmodel *()> build;
    int status;
    // Rows expecting an infeasible model put 0 here as a filler that is not compared.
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
         // Without rows the variables are independent: cost 1 puts the first at its lower bound 2,
         // cost -1 puts the second at its upper bound 4, so the objective is 2 - 4 = -2.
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
         // The right-hand side is a finite -1e30, yet the row must be treated as one that no point
         // can satisfy, just as with a true infinity.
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
         // The names parameter is an array of non-const char pointers, so the name needs a
         // writable buffer; a string literal would not convert.
         char *names[] = {name};
         ZLVmodel *m = newmodel(1, obj, lb, ub, names);
         // Count 1 means only the first entry of the two-element arrays belongs to the row. The
         // row x <= 100 agrees with both 9 and 4, so the infeasibility comes from the crossed
         // bounds alone.
         EXPECT_EQ(ZLVaddconstr(m, 1, ind2, one2, '<', 100, "r"), 0);
         return m;
       },
       ZLV_INFEASIBLE, 0, "Warning: variable X1 has bad bounds, lower = 9 and upper = 4"},
      {"7: an infinite objective coefficient is stored clamped, with a warning",
       [&] {
         // The upper bound 1 fixes the expected value: the coefficient is clamped to -1e100,
         // minimizing pushes the variable to 1, and the objective is -1e100 * 1.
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
    // Cleared before the model is built, so a warning is found whether it is logged while building
    // or while optimizing.
    log.clear();
    ZLVmodel *m = c.build();
    ASSERT_NE(m, nullptr);
    // Infeasible models must return 0 here as well: infeasibility is reported through the status,
    // not as an error code.
    EXPECT_EQ(optimize(m), 0) << message();
    EXPECT_EQ(status(m), c.status);
    if (c.status == ZLV_OPTIMAL) {
      // The tolerance grows with the expected value: 1e-9 for an objective of 0, 4.5e-9 for 3.5,
      // and about 1e91 for -1e100, where an absolute 1e-9 would demand an exact match.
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
    // Compared as a whole string, unlike the log text of the solve table, which only has to occur
    // somewhere.
    const char *message;
  };
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  // The infinity comes first, which is why the expected message names element 0.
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
       [&](ZLVmodel *m) { return ZLVaddgenconstrMax(m, nullptr, 0, -1, ind, 0); }, 10008,
       "Problem adding general constraint"},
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
         // The three rows are valid and queued without error. That they are gone afterwards is
         // shown by the NumConstrs check of 0 in the loop.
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
    // No update follows, so the discarding rows also show that the two variables of a new model
    // are not among the queued changes that get lost.
    ZLVmodel *m = newmodel(2, obj);
    EXPECT_EQ(c.call(m), c.code);
    EXPECT_EQ(message(), c.message);
    // A refused call queues nothing: the model keeps its two variables and no rows.
    EXPECT_EQ(numqueued(m, "NumVars"), 2);
    EXPECT_EQ(numqueued(m, "NumConstrs"), 0);
    // Starts at 0, which is neither legal sense, so reading 1 proves that the getter wrote it and
    // that a refused 7 or 0 was not stored.
    int sense = 0;
    EXPECT_EQ(ZLVgetintattr(m, "ModelSense", &sense), 0);
    EXPECT_EQ(sense, 1);
  }
}

// Values outside what an argument can mean are refused with 10003 and a message that names
// them; the rows and bounds queued before the refused call are still applied by the next update.
TEST_F(badapi, refusedvalueskeepthequeue) {
  // There is no code field because every row must give the same ZLV_ERROR_INVALID_ARGUMENT.
  struct refusal {
    const char *title;
    std::function<int(ZLVmodel *)> call;
    const char *message;
  };
  const double nan = std::nan("");
  const std::vector<refusal> cases = {
      {"SOS type 0",
       [](ZLVmodel *m) {
         const int types[] = {0}, beg[] = {0}, ind[] = {0, 1};
         const double w[] = {1, 2};
         return ZLVaddsos(m, 1, 2, types, beg, ind, w);
       },
       "Invalid type 0 of SOS constraint 0 (1 or 2)"},
      {"SOS type 3 in the second set",
       [](ZLVmodel *m) {
         // The start offsets 0 and 1 give each set one member. The first set is valid, yet NumSOS
         // must stay 0, so one bad type refuses the whole call and not just its own set.
         const int types[] = {1, 3}, beg[] = {0, 1}, ind[] = {0, 1};
         const double w[] = {1, 2};
         return ZLVaddsos(m, 2, 2, types, beg, ind, w);
       },
       "Invalid type 3 of SOS constraint 1 (1 or 2)"},
      {"SOS type 4",
       [](ZLVmodel *m) {
         const int types[] = {4}, beg[] = {0}, ind[] = {0, 1};
         const double w[] = {1, 2};
         return ZLVaddsos(m, 1, 2, types, beg, ind, w);
       },
       "Invalid type 4 of SOS constraint 0 (1 or 2)"},
      {"SOS weight NaN",
       [nan](ZLVmodel *m) {
         const int types[] = {2}, beg[] = {0}, ind[] = {0, 1};
         // The type is valid and only the second weight is NaN, so the message must name weight 1,
         // counted from 0.
         const double w[] = {1, nan};
         return ZLVaddsos(m, 1, 2, types, beg, ind, w);
       },
       "SOS weight 1 is NaN"},
  };
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.title);
    double obj[] = {1, 1};
    ZLVmodel *m = newmodel(2, obj);
    // Applied first, so that the row and the bound below are the only changes waiting when the
    // refused call comes.
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVaddconstr(m, 2, ind, val, '<', 1, "kept"), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 1, 7.0), 0);
    EXPECT_EQ(c.call(m), ZLV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(message(), c.message);
    // The queued row and bound arrive; the refused sets do not.
    EXPECT_EQ(numqueued(m, "NumConstrs"), 1);
    EXPECT_EQ(numqueued(m, "NumSOS"), 0);
    double ub = 0;
    // Reads the new bound only because numqueued has already run the update.
    EXPECT_EQ(ZLVgetdblattrelement(m, "UB", 1, &ub), 0);
    EXPECT_EQ(ub, 7.0);
    // The same call with valid values goes through.
    const int types[] = {1}, beg[] = {0};
    const double w[] = {1, 2};
    EXPECT_EQ(ZLVaddsos(m, 1, 2, types, beg, ind, w), 0);
    // Exactly 1 also shows that no refused set stayed behind in the queue to be added along with
    // this one.
    EXPECT_EQ(numqueued(m, "NumSOS"), 1);
  }
}

// ZLVloadmodel and ZLVXloadmodel take the objective sense 1 or -1 only.
TEST_F(badapi, loadmodelsense) {
  char sense[] = {'<'};
  double rhs[] = {4};
  int vbeg[] = {0, 1};
  // ZLVXloadmodel takes its column starts as size_t, so the same offsets are kept in both widths.
  size_t xbeg[] = {0, 1};
  int vlen[] = {1, 1};
  int vind[] = {0, 0};
  double vval[] = {1, 1};
  double obj[] = {1, 2};
  for (int objsense : {7, 0, -2, 2}) {
    SCOPED_TRACE(objsense);
    const std::string text =
        "Invalid objective sense " + std::to_string(objsense) + " (1 minimizes, -1 maximizes)";
    // Starts as a non-null dummy address, so the null check below proves that the refused load
    // cleared the caller's pointer. The address is only compared, not dereferenced here.
    ZLVmodel *m = reinterpret_cast<ZLVmodel *>(&vlen);
    EXPECT_EQ(ZLVloadmodel(env, &m, "s", 2, 1, objsense, 0.0, obj, sense, rhs, vbeg, vlen, vind,
                           vval, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(message(), text);
    EXPECT_EQ(ZLVXloadmodel(env, &m, "s", 2, 1, objsense, 0.0, obj, sense, rhs, xbeg, vlen, vind,
                            vval, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(message(), text);
  }
  for (int objsense : {1, -1}) {
    // A successful load yields a real model, so it goes into a slot from the fixture, unlike the
    // refused loads above, which must leave a null pointer.
    ZLVmodel *&m = keep(nullptr);
    ASSERT_EQ(ZLVloadmodel(env, &m, "s", 2, 1, objsense, 0.0, obj, sense, rhs, vbeg, vlen, vind,
                           vval, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(optimize(m), 0);
    EXPECT_EQ(status(m), ZLV_OPTIMAL);
    int got = 0;
    EXPECT_EQ(ZLVgetintattr(m, "ModelSense", &got), 0);
    EXPECT_EQ(got, objsense);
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
  // Called directly and not through optimize(), so MemLimit is the only parameter this test sets.
  EXPECT_EQ(ZLVoptimize(m), ZLV_ERROR_OUT_OF_MEMORY);
  // The message of the failure survives fetching the model's environment to read it.
  EXPECT_STRNE(ZLVgeterrormsg(ZLVgetenv(m)), "");
  // The helper also requires the getter to return 0, so a model whose solve failed must still
  // answer attribute queries.
  EXPECT_EQ(status(m), ZLV_LOADED);
}

}  // namespace
}  // namespace zelvon::test
