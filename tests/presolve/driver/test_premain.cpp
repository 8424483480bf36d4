// The presolve driver end to end: models solved with presolve on and off, through the pass and
// step limits; the exit table (infeasibility with and without dual reductions, the limits, a
// callback that stops, the summary lines); the copy a quadratic presolved model keeps;
// parameters restored; allocation failure at every allocation of prepresolve; the same run twice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/presolve.h"
#include "model/callbacks/callback.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

// From the working-model tests: an environment whose allocations can be made to fail.
ZLVenv *failingenv();
int64_t counted(ZLVenv *env);
void armfailure(int64_t k);
void disarm();
bool failurehit();

namespace {

struct outcome {
  int rc = 0;
  int status = 0;
  double obj = 0.0;
  std::vector<double> x;
};

// Optimizes a fresh copy of the definition with the settings applied to the model's
// environment.
template <typename F>
outcome solve(const premodeldef &d, F settings) {
  premodel m(d);
  ZLVenv *env = m.env();
  settings(env);
  outcome o;
  o.rc = ZLVoptimize(m.model());
  ZLVgetintattr(m.model(), "Status", &o.status);
  if (o.status == ZLV_OPTIMAL) {
    ZLVgetdblattr(m.model(), "ObjVal", &o.obj);
    o.x.resize(d.obj.size());
    ZLVgetdblattrarray(m.model(), "X", 0, static_cast<int>(d.obj.size()), o.x.data());
  }
  return o;
}

// Statuses that mean the same answer about a model without an optimum.
bool sameanswer(int a, int b) {
  auto cls = [](int s) {
    return s == ZLV_INFEASIBLE || s == ZLV_INF_OR_UNBD || s == ZLV_UNBOUNDED ? 3 : s;
  };
  return cls(a) == cls(b);
}

void expectsame(const premodeldef &d, const outcome &base, const outcome &o, bool integer,
                const std::string &what) {
  ASSERT_EQ(o.rc, 0) << what;
  EXPECT_TRUE(sameanswer(base.status, o.status)) << what << ": " << base.status << " vs "
                                                  << o.status;
  if (base.status == ZLV_OPTIMAL && o.status == ZLV_OPTIMAL) {
    EXPECT_NEAR(o.obj, base.obj, 1e-6 * (1 + std::fabs(base.obj))) << what;
    EXPECT_LE(violation(d, o.x, integer), 1e-6) << what;
  }
}

struct setting {
  const char *name;
  void (*apply)(ZLVenv *);
};

const setting kSettings[] = {
    {"Presolve 1", [](ZLVenv *e) { ZLVsetintparam(e, "Presolve", 1); }},
    {"Presolve 2", [](ZLVenv *e) { ZLVsetintparam(e, "Presolve", 2); }},
    {"Presolve -1", [](ZLVenv *) {}},
    {"PrePasses 1", [](ZLVenv *e) { ZLVsetintparam(e, "PrePasses", 1); }},
    {"PrePasses 0", [](ZLVenv *e) { ZLVsetintparam(e, "PrePasses", 0); }},
    {"step limit 1", [](ZLVenv *e) { e->par[P_ZELV_PAR_PRELIMIT].i = 1; }},
    {"step limit 0", [](ZLVenv *e) { e->par[P_ZELV_PAR_PRELIMIT].i = 0; }},
    {"distributed 2", [](ZLVenv *e) { e->par[P_ZELV_PAR_DISTRIBUTED].i = 2; }},
    {"no dual reductions", [](ZLVenv *e) { ZLVsetintparam(e, "DualReductions", 0); }},
};

TEST(PreDriverEndToEnd, SettingsKeepTheAnswerOfRandomModels) {
  int optimal[2] = {0, 0};
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const bool integer = seed % 2 == 0;
    plantedmodel p = randomplanted(seed, 9, 7, integer);
    const outcome base = solve(p.def, [](ZLVenv *e) { ZLVsetintparam(e, "Presolve", 0); });
    ASSERT_EQ(base.rc, 0) << "seed " << seed;
    optimal[integer ? 1 : 0] += base.status == ZLV_OPTIMAL ? 1 : 0;
    for (const setting &s : kSettings) {
      const outcome o = solve(p.def, s.apply);
      expectsame(p.def, base, o, integer, "seed " + std::to_string(seed) + ", " + s.name);
    }
  }
  // The table has models with an optimum of both kinds, not only infeasible or unbounded ones.
  EXPECT_GE(optimal[0], 4);
  EXPECT_GE(optimal[1], 4);
}

premodeldef knapsack() {
  premodeldef d;
  d.sense = -1;
  d.obj = {5, 4, 3, 7, 1};
  d.lb = {0, 0, 0, 0, 2};
  d.ub = {1, 1, 1, 1, 2};
  d.types = {'B', 'B', 'B', 'B', 'C'};
  d.rows = {{2, 3, 1, 4, 1}, {1, 1, 1, 1, 0}};
  d.senses = {'<', '<'};
  d.rhs = {8, 3};
  return d;
}

// prepresolve called directly on a model of the environment, with an untimed counter.
struct direct {
  premodel m;
  workctr work{};
  int rc = 0;
  int status = -1;
  explicit direct(const premodeldef &d) : m(d) { workctrinit(&work, 0); }
  int run(int level = 1) {
    rc = prepresolve(m.model(), level, nullptr, &work, &status);
    return rc;
  }
  ZLVmodel *model() const { return m.model(); }
  ZLVenv *env() const { return m.env(); }
};

TEST(PreDriverEndToEnd, PublishesACompleteTransformAndAnEquivalentModel) {
  direct r(knapsack());
  // Two-row tightening solves this knapsack outright; the test needs a presolved model.
  ZLVsetintparam(r.env(), "ZELV_PAR_PRETWOROWS", 0);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.status, 0);
  ZLVmodel *model = r.model();
  ASSERT_NE(model->pretrans, nullptr);
  EXPECT_EQ(model->pretrans->complete, 1);
  EXPECT_EQ(model->pretrans->result, 0);
  ASSERT_NE(model->presolved, nullptr);
  ZLVmodel *p = model->presolved;
  EXPECT_EQ(p->data->numvars, model->pretrans->precols);
  // The fixed continuous column leaves; its objective moves into the constant.
  EXPECT_LE(p->data->numvars, 5);
  // The presolved model solves to the original's optimum, and its point uncrushes to a
  // feasible one of the original.
  ZLVsetintparam(ZLVgetenv(p), "OutputFlag", 0);
  ASSERT_EQ(ZLVoptimize(p), 0);
  int st = 0;
  ZLVgetintattr(p, "Status", &st);
  ASSERT_EQ(st, ZLV_OPTIMAL);
  double pobj = 0.0;
  ZLVgetdblattr(p, "ObjVal", &pobj);
  std::vector<double> y(p->data->numvars), x(5);
  ZLVgetdblattrarray(p, "X", 0, p->data->numvars, y.data());
  ASSERT_EQ(preuncrushx(r.env(), model->pretrans, y.data(), x.data(), 5), 0);
  const premodeldef d = knapsack();
  EXPECT_LE(violation(d, x, true), 1e-9);
  EXPECT_NEAR(objective(d, x), pobj, 1e-9);
  const outcome base = solve(d, [](ZLVenv *e) { ZLVsetintparam(e, "Presolve", 0); });
  ASSERT_EQ(base.status, ZLV_OPTIMAL);
  EXPECT_NEAR(pobj, base.obj, 1e-9);
}

// A presolved model with quadratic parts keeps its copy as built, before the wrap-up's
// reformulations on the presolved model: the copy stands for the same model, has its row-wise
// matrix and its quadratic terms (even where the presolved model had its binary products
// linearized) and solves to the model's optimum; a linear one keeps none.
TEST(PreDriverWrapUp, QuadraticPresolvedModelKeepsItsCopyAsBuilt) {
  struct copycase {
    const char *name;
    premodeldef def;
    bool copy;
    bool linearized;  // the presolved model had its binary products replaced by rows
    double optimum;
  };
  premodeldef binprod;  // min -x0 - x1 + 3 x0 x1 + x2, x0 + x1 + x2 >= 1, x0 and x1 binary
  binprod.obj = {-1, -1, 1};
  binprod.lb = {0, 0, 0};
  binprod.ub = {1, 1, 4};
  binprod.types = {'B', 'B', 'C'};
  binprod.rows = {{1, 1, 1}};
  binprod.senses = {'>'};
  binprod.rhs = {1};
  binprod.qobj = {{0, 1, 3.0}};
  premodeldef convex;  // min x0^2 + x1^2 + x2, x0 + x1 >= 2, x1 + x2 >= 1, x2 integer
  convex.obj = {0, 0, 1};
  convex.lb = {0, 0, 0};
  convex.ub = {10, 10, 10};
  convex.types = {'C', 'C', 'I'};
  convex.rows = {{1, 1, 0}, {0, 1, 1}};
  convex.senses = {'>', '>'};
  convex.rhs = {2, 1};
  convex.qobj = {{0, 0, 1.0}, {1, 1, 1.0}};
  const std::vector<copycase> cases = {
      {"binary product", binprod, true, true, -1.0},
      {"convex objective", convex, true, false, 2.0},
      {"linear", knapsack(), false, false, 14.0},
  };
  for (const copycase &c : cases) {
    SCOPED_TRACE(c.name);
    direct r(c.def);
    // Two-row tightening solves the knapsack outright; the case needs a presolved model.
    if (!c.copy) ZLVsetintparam(r.env(), "ZELV_PAR_PRETWOROWS", 0);
    ASSERT_EQ(r.run(), 0);
    ASSERT_EQ(r.status, 0);
    ZLVmodel *p = r.model()->presolved;
    ASSERT_NE(p, nullptr);
    if (!c.copy) {
      EXPECT_EQ(p->linkedcopy, nullptr);
      continue;
    }
    ZLVmodel *copy = p->linkedcopy;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ownermodel, p->ownermodel);
    EXPECT_NE(copy->data->rowbeg, nullptr);
    EXPECT_GT(copy->data->numqnzs, 0);
    EXPECT_EQ(p->data->numqnzs == 0, c.linearized);
    EXPECT_EQ(copy->linkedcopy, nullptr);
    // The copy is the presolved problem (the objective constant included): its optimum is the
    // model's.
    ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0);
    ASSERT_EQ(ZLVoptimize(copy), 0);
    int st = 0;
    ZLVgetintattr(copy, "Status", &st);
    ASSERT_EQ(st, ZLV_OPTIMAL);
    double v = 0.0;
    ZLVgetdblattr(copy, "ObjVal", &v);
    EXPECT_NEAR(v, c.optimum, 1e-6);
    // The model itself still solves to its optimum with the copy held.
    ZLVsetintparam(r.env(), "OutputFlag", 0);
    ASSERT_EQ(ZLVoptimize(r.model()), 0);
    ZLVgetintattr(r.model(), "Status", &st);
    ASSERT_EQ(st, ZLV_OPTIMAL);
    ZLVgetdblattr(r.model(), "ObjVal", &v);
    EXPECT_NEAR(v, c.optimum, 1e-6);
  }
}

// LPs and MIPs presolved directly: the presolved model's optimum is the original's and its point
// uncrushes to a feasible point of the original with that objective.
TEST(PreDriverEndToEnd, PresolvedDirectlyRandomModelsKeepTheirOptimum) {
  for (uint32_t seed = 31; seed <= 54; ++seed) {
    const bool integer = seed % 2 == 1;
    plantedmodel pm = randomplanted(seed, 10, 8, integer);
    const outcome base = solve(pm.def, [](ZLVenv *e) { ZLVsetintparam(e, "Presolve", 0); });
    if (base.status != ZLV_OPTIMAL) continue;
    for (int presolve : {1, 2}) {
      direct r(pm.def);
      ZLVsetintparam(r.env(), "Presolve", presolve);
      ASSERT_EQ(r.run(), 0);
      ASSERT_EQ(r.status, 0) << "seed " << seed;
      ZLVmodel *model = r.model();
      ASSERT_NE(model->pretrans, nullptr);
      const int n = static_cast<int>(pm.def.obj.size());
      std::vector<double> x(n), y;
      double pobj = 0.0;
      ZLVmodel *p = model->presolved;
      if (p != nullptr) {
        ZLVsetintparam(ZLVgetenv(p), "OutputFlag", 0);
        ASSERT_EQ(ZLVoptimize(p), 0);
        int st = 0;
        ZLVgetintattr(p, "Status", &st);
        ASSERT_EQ(st, ZLV_OPTIMAL) << "seed " << seed;
        ZLVgetdblattr(p, "ObjVal", &pobj);
        y.resize(p->data->numvars);
        ZLVgetdblattrarray(p, "X", 0, p->data->numvars, y.data());
      }
      ASSERT_EQ(preuncrushx(r.env(), model->pretrans, y.data(), x.data(), n), 0);
      EXPECT_LE(violation(pm.def, x, integer), 1e-6) << "seed " << seed;
      EXPECT_NEAR(objective(pm.def, x), base.obj, 1e-6 * (1 + std::fabs(base.obj)))
          << "seed " << seed;
      if (p != nullptr) {
        EXPECT_NEAR(pobj, base.obj, 1e-6 * (1 + std::fabs(base.obj)));
      }
    }
  }
}

TEST(PreDriverEndToEnd, ANewRunReplacesTheLastResult) {
  direct r(knapsack());
  ASSERT_EQ(r.run(), 0);
  const pretrans *first = r.model()->pretrans;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(r.run(), 0);
  ASSERT_NE(r.model()->pretrans, nullptr);
  EXPECT_EQ(r.model()->pretrans->complete, 1);
}

// ---- Exit table ----

TEST(PreDriverExit, IntegerColumnFixedOffItsLatticeIsInfeasible) {
  // Two fixtures: every column bounded (infeasible stands with dual reductions on) and one
  // free column (with dual reductions on, the answer weakens to infeasible-or-unbounded).
  for (int freecol = 0; freecol < 2; ++freecol) {
    for (int dualred = 0; dualred < 2; ++dualred) {
      premodeldef d = knapsack();
      d.lb[0] = d.ub[0] = 1 + 2e-5;
      if (freecol != 0) {
        d.lb[4] = -ZLV_INFINITY;
        d.ub[4] = ZLV_INFINITY;
      }
      direct r(d);
      ZLVsetintparam(r.env(), "DualReductions", dualred);
      ASSERT_EQ(r.run(), 0);
      const int expected = freecol != 0 && dualred != 0 ? ZLV_INF_OR_UNBD : ZLV_INFEASIBLE;
      EXPECT_EQ(r.status, expected) << "free " << freecol << " dual reductions " << dualred;
      EXPECT_EQ(r.model()->presolved, nullptr);
      EXPECT_EQ(r.model()->pretrans, nullptr);
      // Through optimize the model ends with the same answer.
      premodel again(d);
      ZLVsetintparam(again.env(), "DualReductions", dualred);
      ASSERT_EQ(ZLVoptimize(again.model()), 0);
      int st = 0;
      ZLVgetintattr(again.model(), "Status", &st);
      EXPECT_TRUE(st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) << st;
    }
  }
}

TEST(PreDriverExit, WithinToleranceOfAnIntegerIsNoInfeasibility) {
  premodeldef d = knapsack();
  d.lb[0] = d.ub[0] = 1 + 2e-6;
  direct r(d);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.model()->pretrans, nullptr);
}

TEST(PreDriverExit, GeneralConstraintsAreTranslated) {
  // r = max(x, y), y = min(x), x + y = 4, min r: the working model carries the constraints'
  // columns marked until the translation turns them into rows; the optimum is x = y = r = 2.
  premodeldef d;
  d.obj = {1, 0, 0};
  d.lb = {-ZLV_INFINITY, -10, -10};
  d.ub = {ZLV_INFINITY, 10, 10};
  d.types = {'C', 'I', 'C'};
  d.rows = {{0, 1, 1}};
  d.senses = {'='};
  d.rhs = {4};
  for (int presolve : {-1, 0}) {
    premodel m(d);
    int ops[2] = {1, 2};
    ASSERT_EQ(ZLVaddgenconstrMax(m.model(), "mx", 0, 2, ops, -ZLV_INFINITY), 0);
    int ops2[1] = {1};
    ASSERT_EQ(ZLVaddgenconstrMin(m.model(), "mn", 2, 1, ops2, ZLV_INFINITY), 0);
    ASSERT_EQ(ZLVupdatemodel(m.model()), 0);
    {
      prework pw(m.model(), 1);
      ASSERT_EQ(pw.rc(), 0);
      EXPECT_EQ(pw.w()->colflags[0] & (PRE_FGEN | PRE_FGEN2), PRE_FGEN);
      EXPECT_EQ(pw.w()->colflags[1] & (PRE_FGEN | PRE_FGEN2), PRE_FGEN | PRE_FGEN2);
      EXPECT_EQ(pw.w()->colflags[2] & (PRE_FGEN | PRE_FGEN2), PRE_FGEN | PRE_FGEN2);
    }
    ZLVsetintparam(m.env(), "Presolve", presolve);
    ASSERT_EQ(ZLVoptimize(m.model()), 0) << ZLVgeterrormsg(m.env());
    int status = 0;
    double obj = 0.0;
    ASSERT_EQ(ZLVgetintattr(m.model(), "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    ASSERT_EQ(ZLVgetdblattr(m.model(), "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, 2.0, 1e-6);
  }
}

void expectlimit(int expected, void (*set)(ZLVenv *), bool timed) {
  direct r(knapsack());
  if (timed) workctrinit(&r.work, 1);
  set(r.env());
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.status, expected);
  EXPECT_EQ(r.model()->presolved, nullptr);
  EXPECT_EQ(r.model()->pretrans, nullptr);
}

TEST(PreDriverExit, LimitsLeaveNoResult) {
  expectlimit(ZLV_TIME_LIMIT, [](ZLVenv *e) { ZLVsetdblparam(e, "TimeLimit", 0.0); }, true);
  expectlimit(ZLV_WORK_LIMIT, [](ZLVenv *e) { ZLVsetdblparam(e, "WorkLimit", 0.0); }, false);
  expectlimit(ZLV_MEM_LIMIT, [](ZLVenv *e) { ZLVsetdblparam(e, "SoftMemLimit", 1e-9); }, false);
  expectlimit(ZLV_TIME_LIMIT,
              [](ZLVenv *e) { e->par[P_ZELV_PAR_VTIMELIMIT].d = 0.0; }, false);
}

TEST(PreDriverExit, UntimedCounterNeverReachesTheTimeLimit) {
  direct r(knapsack());
  ZLVsetdblparam(r.env(), "TimeLimit", 0.0);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.status, 0);
}

struct cbcount {
  int presolve = 0;
  int stopat = 0;  // the call that stops (0 never)
  bool terminate = false;
};

int presolvecb(ZLVmodel *model, void *, int where, void *usrdata) {
  auto *c = static_cast<cbcount *>(usrdata);
  if (where != ZLV_CB_PRESOLVE) return 0;
  ++c->presolve;
  if (c->stopat != 0 && c->presolve == c->stopat) {
    if (c->terminate) {
      ZLVterminate(model);
      return 0;
    }
    return 1;
  }
  return 0;
}

TEST(PreDriverExit, CallbackResultEndsPresolve) {
  premodel m(knapsack());
  cbcount c;
  c.stopat = 1;
  ASSERT_EQ(ZLVsetcallbackfunc(m.model(), presolvecb, &c), 0);
  const int rc = ZLVoptimize(m.model());
  EXPECT_NE(rc, 0);
  EXPECT_EQ(c.presolve, 1);
  EXPECT_EQ(m.model()->presolved, nullptr);
  EXPECT_EQ(m.model()->pretrans, nullptr);
}

TEST(PreDriverExit, TerminateFromTheCallbackInterrupts) {
  premodel m(knapsack());
  cbcount c;
  c.stopat = 1;
  c.terminate = true;
  ASSERT_EQ(ZLVsetcallbackfunc(m.model(), presolvecb, &c), 0);
  ASSERT_EQ(ZLVoptimize(m.model()), 0);
  int st = 0;
  ZLVgetintattr(m.model(), "Status", &st);
  EXPECT_EQ(st, ZLV_INTERRUPTED);
  EXPECT_EQ(m.model()->presolved, nullptr);
  EXPECT_EQ(m.model()->pretrans, nullptr);
}

TEST(PreDriverExit, CallbackSeesPresolveAndLeavesNoPointerBehind) {
  premodel m(knapsack());
  cbcount c;
  ASSERT_EQ(ZLVsetcallbackfunc(m.model(), presolvecb, &c), 0);
  ASSERT_EQ(ZLVoptimize(m.model()), 0);
  EXPECT_GE(c.presolve, 1);
  ZLVenv *env = m.env();
  if (env->cb != nullptr) {
    EXPECT_EQ(env->cb->presolvedata, nullptr);
  }
}

// ---- Summary lines ----

struct logtext {
  std::string text;
};

void collect(const char *msg, void *data) {
  static_cast<logtext *>(data)->text += msg;
}

std::string presolvelog(const premodeldef &d, int presolve, const std::vector<int> &lazy) {
  premodel m(d, false);
  ZLVenv *env = m.env();
  ZLVsetintparam(env, "LogToConsole", 0);
  logtext log;
  EXPECT_EQ(ZLVsetlogcallbackfuncenv(env, collect, &log), 0);
  ZLVsetintparam(env, "Presolve", presolve);
  if (!lazy.empty()) {
    std::vector<int> l = lazy;
    EXPECT_EQ(ZLVsetintattrarray(m.model(), "Lazy", 0, static_cast<int>(l.size()), l.data()), 0);
    EXPECT_EQ(ZLVupdatemodel(m.model()), 0);
  }
  workctr work;
  workctrinit(&work, 0);
  int status = 0;
  EXPECT_EQ(prepresolve(m.model(), 1, nullptr, &work, &status), 0);
  ZLVsetlogcallbackfuncenv(env, nullptr, nullptr);
  return log.text;
}

TEST(PreDriverSummary, RemovedRowsAndTheTime) {
  premodeldef d = knapsack();
  d.rows.push_back({1, 0, 1, 0, 0});
  d.senses.push_back('<');
  d.rhs.push_back(1);
  // The lazy row and the fixed continuous column leave.
  const std::string text = presolvelog(d, 1, {0, 0, -1});
  EXPECT_NE(text.find("Presolve removed 1 rows and 1 columns\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Presolve added"), std::string::npos) << text;
  const size_t t = text.find("Presolve time: ");
  ASSERT_NE(t, std::string::npos) << text;
  // "%.2fs": digits, a point, two digits and the s.
  const std::string rest = text.substr(t + std::strlen("Presolve time: "));
  const size_t dot = rest.find('.');
  ASSERT_NE(dot, std::string::npos);
  EXPECT_EQ(rest.substr(dot + 3, 2), "s\n") << rest;
}

TEST(PreDriverSummary, NothingRemovedPrintsOnlyTheTime) {
  premodeldef d = knapsack();
  d.lb[4] = 0;  // nothing for the frame's own steps to take away
  const std::string text = presolvelog(d, 1, {});
  EXPECT_EQ(text.find("Presolve removed"), std::string::npos) << text;
  EXPECT_EQ(text.find("Presolve added"), std::string::npos) << text;
  EXPECT_NE(text.find("Presolve time: "), std::string::npos) << text;
}

TEST(PreDriverSummary, PresolveOffPrintsNoSummary) {
  const std::string text = presolvelog(knapsack(), 0, {0, -1});
  EXPECT_EQ(text.find("Presolve removed"), std::string::npos) << text;
  EXPECT_EQ(text.find("Presolve time"), std::string::npos) << text;
}

// ---- Parameters ----

TEST(PreDriverParameters, RunParametersReadBackUnchanged) {
  for (int presolve : {0, 1, 2}) {
    direct r(knapsack());
    ZLVenv *env = r.env();
    ZLVsetintparam(env, "Presolve", presolve);
    ZLVsetintparam(env, "NonConvex", 0);
    ASSERT_EQ(ZLVsetintparam(env, "AggFill", -1), 0);
    ASSERT_EQ(r.run(), 0);
    int v = 7;
    ZLVgetintparam(env, "AggFill", &v);
    EXPECT_EQ(v, -1);
    ZLVgetintparam(env, "NonConvex", &v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(env->par[P_ZELV_PAR_PREQSUBST].i, -1);
    EXPECT_EQ(env->par[P_ZELV_PAR_AGEQ].i, -1);
  }
}

TEST(PreDriverParameters, RestoredAfterAnInfeasibleExit) {
  premodeldef d = knapsack();
  d.lb[1] = d.ub[1] = 0.5;
  direct r(d);
  ZLVenv *env = r.env();
  ZLVsetintparam(env, "NonConvex", 0);
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.status, ZLV_INFEASIBLE);
  int v = 7;
  ZLVgetintparam(env, "AggFill", &v);
  EXPECT_EQ(v, -1);
  ZLVgetintparam(env, "NonConvex", &v);
  EXPECT_EQ(v, 0);
}

// ---- Allocation failure ----

TEST(PreDriverMemory, AllocationFailureAtEveryAllocation) {
  ZLVenv *env = failingenv();
  ASSERT_NE(env, nullptr);
  premodeldef d = knapsack();
  d.sos = {{1, {0, 2}}};
  ZLVmodel *model = nullptr;
  std::vector<double> obj = d.obj, lb = d.lb, ub = d.ub;
  std::vector<char> types = d.types;
  ASSERT_EQ(ZLVnewmodel(env, &model, "f", 5, obj.data(), lb.data(), ub.data(), types.data(),
                        nullptr),
            0);
  std::vector<int> beg = {0, 5}, ind = {0, 1, 2, 3, 4, 0, 1, 2, 3};
  std::vector<double> val = {2, 3, 1, 4, 1, 1, 1, 1, 1};
  std::vector<char> sense = {'<', '<'};
  std::vector<double> rhs = {8, 3};
  ASSERT_EQ(ZLVaddconstrs(model, 2, 9, beg.data(), ind.data(), val.data(), sense.data(),
                          rhs.data(), nullptr),
            0);
  int sostype = 1, sosbeg = 0;
  std::vector<int> sosind = {0, 2};
  std::vector<double> sosw = {1, 2};
  ASSERT_EQ(ZLVaddsos(model, 1, 2, &sostype, &sosbeg, sosind.data(), sosw.data()), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "NonConvex", 0);
  ZLVsetintparam(menv, "Presolve", 2);
  // A first run frees what the model kept of earlier solves; the counted memory of every later
  // run starts there.
  {
    workctr work;
    workctrinit(&work, 0);
    int status = -1;
    ASSERT_EQ(prepresolve(model, 1, nullptr, &work, &status), 0);
    mdlfree(&model->presolved);
    pretransfree(menv, &model->pretrans);
  }
  const int64_t before = counted(menv);
  int64_t k = 1;
  for (; k < 1000000; ++k) {
    workctr work;
    workctrinit(&work, 0);
    int status = -1;
    armfailure(k);
    const int rc = prepresolve(model, 1, nullptr, &work, &status);
    disarm();
    if (!failurehit()) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(status, 0);
      EXPECT_NE(model->pretrans, nullptr);
      break;
    }
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    EXPECT_EQ(model->presolved, nullptr) << "allocation " << k;
    EXPECT_EQ(model->pretrans, nullptr) << "allocation " << k;
    int v = 7;
    ZLVgetintparam(menv, "NonConvex", &v);
    EXPECT_EQ(v, 0) << "allocation " << k;
    ZLVgetintparam(menv, "AggFill", &v);
    EXPECT_EQ(v, -1) << "allocation " << k;
    EXPECT_EQ(counted(menv), before) << "allocation " << k;
  }
  EXPECT_GT(k, 30) << "presolve allocates through the environment";
  mdlfree(&model->presolved);
  pretransfree(menv, &model->pretrans);
  EXPECT_EQ(counted(menv), before);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

// ---- Determinism ----

struct fingerprint {
  double work = 0.0;
  int32_t n = 0, m = 0;
  int64_t nnz = 0;
  std::vector<double> values;
  bool operator==(const fingerprint &) const = default;
};

fingerprint runonce(const premodeldef &d) {
  direct r(d);
  EXPECT_EQ(r.run(), 0);
  fingerprint f;
  f.work = r.work.work;
  const ZLVmodel *p = r.model()->presolved;
  if (p == nullptr) return f;
  const mdldata *pd = p->data;
  f.n = pd->numvars;
  f.m = pd->numconstrs;
  f.nnz = pd->vbeg[f.n > 0 ? f.n - 1 : 0] + (f.n > 0 ? pd->vlen[f.n - 1] : 0);
  for (int32_t j = 0; j < f.n; ++j) {
    f.values.insert(f.values.end(), {pd->obj[j], pd->lb[j], pd->ub[j]});
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; ++q) {
      f.values.push_back(pd->vind[q]);
      f.values.push_back(pd->vval[q]);
    }
  }
  for (int32_t i = 0; i < f.m; ++i) f.values.push_back(pd->rhs[i]);
  f.values.push_back(pd->objcon);
  return f;
}

TEST(PreDriverDeterminism, SameModelSameWorkAndPresolvedModel) {
  for (uint32_t seed = 3; seed <= 8; ++seed) {
    plantedmodel p = randomplanted(seed, 12, 9, true);
    const fingerprint a = runonce(p.def);
    const fingerprint b = runonce(p.def);
    EXPECT_GT(a.work, 0.0);
    EXPECT_TRUE(a == b) << "seed " << seed;
  }
}

}  // namespace
}  // namespace zelvon::test
