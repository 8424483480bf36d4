// Optimize control: the routes the dispatch takes by model class and parameters (with substituted
// solvers that record what they saw), the restore of every parameter and of the surroundings of
// a solve on every exit path, the asynchronous entry, the summary and banner lines, the
// internal optimize's switches and the batch entry.
#include <locale.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "env/params/partable.h"
#include "model/callbacks/callback.h"
#include "model/optimize/optimize.h"
#include "model/optimize/optroutes.h"
#include "model/stats/stats.h"
#include "modeltest.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

// What a substituted solver saw when it was called.
struct routevisit {
  // Comes from the template argument of the recorder that ran, so it names the table entry the
  // dispatch called, not a value read from the model.
  optroute route;
  int method;
  int solutiontarget;
  int lpwarmstart;
  int crossover;
  int nonconvex;
  int optimalitytarget;
  int concurrentmethod;
  int miqcpmethod;
  int crossoverdeterministic;
  double objscale;
  double cutoff;
  double bestobjstop;
  double bestbdstop;
  // Sampled while the solver runs. The tests expect 1 here and 0 once ZLVoptimize has returned.
  int busy;
  // True when the SIGINT handler in force differs from callerhandler, so it tells something only
  // in a test that has set callerhandler before the solve.
  bool siginstalled;
  // True when the thread's locale differs from callerlocale. It shows that the solve switched
  // locales, not which locale it switched to.
  bool clocale;
};

// Appended to by whichever thread runs the solver and not locked. The asynchronous test therefore
// reads it only after ZLVsync has returned.
std::vector<routevisit> visits;
int routeresult = 0;       // what every substituted solver returns
std::atomic<int> gate{1};  // an asynchronous test holds the solver here until it opens
// Set by the recorder on entry, so a test can wait until the background solver is really inside
// the route before it probes the model.
std::atomic<int> entered{0};
// This and callerhandler are what the recorder compares against. They are null except during
// SurroundingsRestoredOnEveryExit, which resets both at its end.
locale_t callerlocale = nullptr;
void (*callerhandler)(int) = nullptr;

// Does nothing when called; the tests use its address as a recognisable handler that must be back
// in place after a solve.
void testsiginthandler(int) {}

// Stands in for a real solver. A route entry is a plain function pointer that is not told its
// route, so each route gets its own instantiation with the route baked in as R.
template <optroute R>
int recordroute(ZLVmodel *model, workctr *) {
  // Must come before the wait on the gate: the asynchronous test closes the gate and then waits
  // for this flag, so in the other order both threads would wait for each other.
  entered.store(1);
  while (gate.load() == 0) std::this_thread::yield();
  ZLVenv *env = model->env;
  // A null new action makes sigaction a pure query, so reading the handler does not disturb what
  // the solve installed.
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  // The snapshot is taken before routeresult is looked at, so a failing solver leaves a visit too
  // and the tests can check both outcomes.
  visits.push_back(routevisit{
      R, env->par[P_Method].i, env->par[P_SolutionTarget].i, env->par[P_LPWarmStart].i,
      env->par[P_Crossover].i, env->par[P_NonConvex].i, env->par[P_OptimalityTarget].i,
      env->par[P_ConcurrentMethod].i, env->par[P_MIQCPMethod].i,
      env->par[P_ZELV_PAR_CROSSOVERDETERMINISTIC].i, env->par[P_ObjScale].d, env->par[P_Cutoff].d,
      env->par[P_BestObjStop].d, env->par[P_BestBdStop].d, model->busy,
      now.sa_handler != callerhandler, uselocale(static_cast<locale_t>(0)) != callerlocale});
  if (routeresult != 0) return routeresult;
  if (R == ROUTE_MIP) {
    // The solver's result on the presolved model: one optimal solution, all zeros.
    ZLVmodel *presolved = model->presolved;
    mdlmipinfo *mip = presolved->mipinfo;
    int32_t n = presolved->data->numvars;
    // At least one element is requested, so a presolved model without columns still gets an array
    // rather than a zero-sized request. The zeroed memory is itself the all-zero solution.
    mip->x = static_cast<double *>(envcalloc(presolved->env, n > 0 ? n : 1, sizeof(double)));
    mip->status = ZLV_OPTIMAL;
    mip->solcount = 1;
    mip->objval = 0.0;
    mip->objbound = mip->objboundc = mip->poolobjbound = 0.0;
    mip->threads = 1;
    return 0;
  }
  // The other routes report a status and store no solution point, so tests that use them can check
  // control flow but not solution values.
  model->status = ZLV_OPTIMAL;
  return 0;
}

// Routes missing from this list keep their default solver. A route added here is recorded without
// further changes, because SetUp derives the index sequence from the array's size.
constexpr optroute SUBSTITUTED[] = {ROUTE_LP,         ROUTE_BARRIER,     ROUTE_PDHG,
                                    ROUTE_CONCURRENT, ROUTE_NLBARRIER,   ROUTE_MIP,
                                    ROUTE_MULTIOBJ,   ROUTE_BARPREPARED, ROUTE_CROSSOVER};

// The route has to be a compile-time constant to select a recorder, so a run-time loop cannot do
// this. The fold over the comma operator expands to one optrouteset call per index.
template <size_t... I>
void substituteall(std::index_sequence<I...>) {
  (optrouteset(SUBSTITUTED[I], recordroute<SUBSTITUTED[I]>), ...);
}

// Every int and double parameter value of an environment.
std::vector<parslot> parvalues(ZLVenv *env) {
  std::vector<parslot> values;
  for (int id = 0; id < P_NUMROWS; ++id) {
    int type = parinit[id].type;
    // Other parameter types get an empty slot instead of being skipped, which keeps the position
    // in the vector equal to the parameter id that changedpars indexes by.
    values.push_back(type == PT_INT || type == PT_DBL ? env->par[id] : parslot{});
  }
  return values;
}

// Names of the int and double parameters whose values differ.
std::string changedpars(const std::vector<parslot> &before, ZLVenv *env) {
  // The comparison is exact, also for doubles, because a restore must bring back the very same
  // value. If Method alone was left changed the result is "Method ", and an empty string means
  // that nothing changed.
  std::string changed;
  for (int id = 0; id < P_NUMROWS; ++id) {
    int type = parinit[id].type;
    if (type == PT_INT && before[id].i != env->par[id].i)
      changed += std::string(parinit[id].name) + " ";
    if (type == PT_DBL && before[id].d != env->par[id].d)
      changed += std::string(parinit[id].name) + " ";
  }
  return changed;
}

// Runs ZLVoptimize with recorders in place of the solvers. optrouteset takes neither an
// environment nor a model, so a substitution outlives the model it was made for and has to be
// undone after each test.
class OptimizeTest : public modelfixture {
 protected:
  void SetUp() override {
    modelfixture::SetUp();
    visits.clear();
    routeresult = 0;
    gate.store(1);
    entered.store(0);
    substituteall(std::make_index_sequence<std::size(SUBSTITUTED)>());
  }

  void TearDown() override {
    // Walks all routes up to ROUTE_COUNT rather than SUBSTITUTED, so entries that a test body
    // replaced itself are reset as well. A null entry brings back the default solver.
    for (int r = 0; r < ROUTE_COUNT; ++r) optrouteset(static_cast<optroute>(r), nullptr);
    modelfixture::TearDown();
  }

  // 3 rows, 2 columns, 5 nonzeros: x + y >= 1, x + 2y <= 4, x <= 3.
  ZLVmodel *smalllp(int sense = 1, char xtype = 'C') {
    // keep returns a reference to its slot, and ZLVloadmodel writes the new handle straight into
    // it; a copy of the pointer would leave the slot null.
    ZLVmodel *&model = keep(nullptr);
    double obj[] = {1, 1};
    char rowsense[] = {'>', '<', '<'};
    double rhs[] = {1, 4, 3};
    // The matrix is stored by column: x owns entries 0 to 2 in rows 0, 1, 2, and y owns entries 3
    // and 4 in rows 0 and 1 with values 1 and 2.
    int vbeg[] = {0, 3};
    int vlen[] = {3, 2};
    int vind[] = {0, 1, 2, 0, 1};
    double vval[] = {1, 1, 1, 1, 2};
    // xtype applies to the first column only, so 'I' yields a mixed model with one integer and one
    // continuous column, the split that the summary test looks for.
    char vtype[] = {xtype, 'C'};
    EXPECT_EQ(ZLVloadmodel(env, &model, "small", 2, 3, sense, 0.0, obj, rowsense, rhs, vbeg, vlen,
                           vind, vval, nullptr, nullptr, vtype, nullptr, nullptr),
              0);
    return model;
  }

  // One row over n columns with one nonzero each.
  ZLVmodel *widelp(int n) {
    ZLVmodel *&model = keep(nullptr);
    std::vector<double> obj(n, 1.0), val(n, 1.0);
    std::vector<int> beg(n), len(n, 1), ind(n, 0);
    // With one nonzero per column, column j starts at entry j, and the zero-filled ind puts all
    // entries in row 0.
    for (int j = 0; j < n; ++j) beg[j] = j;
    char rowsense[] = {'>'};
    double rhs[] = {1};
    EXPECT_EQ(ZLVloadmodel(env, &model, "wide", n, 1, 1, 0.0, obj.data(), rowsense, rhs, beg.data(),
                           len.data(), ind.data(), val.data(), nullptr, nullptr, nullptr, nullptr,
                           nullptr),
              0);
    return model;
  }

  // Adds the quadratic objective term x0^2 in the stored (doubled) form.
  void addsquare(ZLVmodel *model) {
    // Writes the internal arrays directly, so the model must not hold quadratic terms yet: the
    // pointers and counts are overwritten, not extended.
    mdldata *d = model->data;
    d->numqnzs = 1;
    d->qcap = 1;
    d->qrow = static_cast<int32_t *>(envcalloc(model->env, 1, sizeof(int32_t)));
    d->qcol = static_cast<int32_t *>(envcalloc(model->env, 1, sizeof(int32_t)));
    d->qval = static_cast<double *>(envcalloc(model->env, 1, sizeof(double)));
    // The doubled value 2 stands for the coefficient 1. The row and column index stay at the 0 of
    // the zeroed allocation, which makes the pair x0 times x0.
    d->qval[0] = 2.0;
  }
};

struct routecase {
  const char *name;
  enum { SMALL, WIDE, QP, QCP, MIP, MAX } shape;
  // Applied by name before the parameters are saved, so the restore check compares with the
  // caller's settings and not with the defaults.
  std::vector<std::pair<const char *, int>> intpars;
  std::vector<std::pair<const char *, double>> dblpars;
  optroute route;
  int method;          // Method the solver saw
  int solutiontarget;  // SolutionTarget the solver saw
  // Text the log must contain after the successful run, or null when the case makes no demand on
  // the log.
  const char *logpart;
};

// Each case solves the same model twice, first with a solver that succeeds and then with one that
// fails. Both runs must reach exactly one solver, the same one, with the same parameters, so the
// second also shows that the first left nothing behind to steer the dispatch.
TEST_F(OptimizeTest, RoutesByModelClassAndMethod) {
  const routecase cases[] = {
      {"small LP, automatic", routecase::SMALL, {}, {}, ROUTE_LP, 1, -1, nullptr},
      {"large LP, automatic", routecase::WIDE, {}, {}, ROUTE_CONCURRENT, 3, -1, nullptr},
      {"primal simplex", routecase::SMALL, {{"Method", 0}}, {}, ROUTE_LP, 0, -1, nullptr},
      {"barrier with crossover", routecase::SMALL, {{"Method", 2}}, {}, ROUTE_LP, 2, -1, nullptr},
      {"barrier without crossover",
       routecase::SMALL,
       {{"Method", 2}, {"Crossover", 0}},
       {},
       ROUTE_BARRIER,
       2,
       -1,
       nullptr},
      {"PDHG without crossover",
       routecase::SMALL,
       {{"Method", 6}, {"Crossover", 0}},
       {},
       ROUTE_PDHG,
       6,
       -1,
       nullptr},
      {"deprecated method 5",
       routecase::SMALL,
       {{"Method", 5}},
       {},
       ROUTE_CONCURRENT,
       3,
       -1,
       "Warning: Method ZLV_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been deprecated.\n"},
      {"NL barrier on an LP goes to the LP driver",
       routecase::SMALL,
       {{"Method", 7}},
       {},
       ROUTE_LP,
       7,
       -1,
       nullptr},
      {"QP, automatic", routecase::QP, {}, {}, ROUTE_BARRIER, -1, -1, nullptr},
      {"QP with PDHG",
       routecase::QP,
       {{"Method", 6}},
       {},
       ROUTE_BARRIER,
       6,
       -1,
       "Warning: PDHG not available for quadratic models.\n"},
      {"QP with concurrent",
       routecase::QP,
       {{"Method", 3}},
       {},
       ROUTE_LP,
       1,
       -1,
       "Warning: Concurrent optimizer not supported for QP models\n"},
      {"QCP, automatic", routecase::QCP, {}, {}, ROUTE_BARRIER, -1, -1, nullptr},
      {"QCP with dual simplex",
       routecase::QCP,
       {{"Method", 1}},
       {},
       ROUTE_BARRIER,
       1,
       -1,
       "Warning: Only barrier or NL barrier available for SOCP models\n"},
      // Dual redundancy would solve the small MIP in presolve; it must reach the search.
      {"discrete",
       routecase::MIP,
       {{"ZELV_PAR_PREDUALREDUNDANT", 0}},
       {},
       ROUTE_MIP,
       -1,
       -1,
       "Optimal solution found"},
      {"maximisation", routecase::MAX, {}, {{"Cutoff", 5.0}}, ROUTE_LP, 1, -1, nullptr},
  };
  for (const routecase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *model = nullptr;
    switch (c.shape) {
      case routecase::WIDE:
        // With 30000 columns the automatic choice is the concurrent route with Method 3, while the
        // two-column model goes to the LP route with Method 1.
        model = widelp(30000);
        break;
      case routecase::QP:
        model = smalllp();
        addsquare(model);
        break;
      case routecase::QCP:
        model = smalllp();
        // The model stays linear; this switch alone makes the dispatch treat it as a cone model.
        // It is set before the parameters are saved, so it counts as the caller's value.
        model->env->par[P_ZELV_PAR_FORCESOCP].i = 1;
        break;
      case routecase::MIP:
        model = smalllp(1, 'I');
        break;
      case routecase::MAX:
        model = smalllp(-1);
        break;
      default:
        model = smalllp();
        break;
    }
    ASSERT_NE(model, nullptr);
    for (auto &[name, value] : c.intpars) ASSERT_EQ(ZLVsetintparam(model->env, name, value), 0);
    for (auto &[name, value] : c.dblpars) ASSERT_EQ(ZLVsetdblparam(model->env, name, value), 0);
    // Must follow the case's own settings and precede the first solve. In the case of the
    // deprecated method, the solver sees 3 but the parameter has to read 5 again afterwards.
    std::vector<parslot> before = parvalues(model->env);
    visits.clear();
    log.clear();
    for (int result : {0, ZLV_ERROR_DATA_NOT_AVAILABLE}) {
      SCOPED_TRACE(result);
      // Clearing for each result keeps the count at one per solve; the log, in contrast, is
      // cleared once per case and grows over both runs.
      visits.clear();
      routeresult = result;
      EXPECT_EQ(ZLVoptimize(model), result) << ZLVgetmerrormsg(model) << log;
      ASSERT_EQ(visits.size(), 1u);
      const routevisit &v = visits[0];
      EXPECT_EQ(v.route, c.route);
      EXPECT_EQ(v.method, c.method);
      EXPECT_EQ(v.solutiontarget, c.solutiontarget);
      EXPECT_EQ(v.busy, 1);
      // Checked after the failing run too: a model left busy would refuse the calls that follow.
      EXPECT_EQ(model->busy, 0);
      EXPECT_EQ(changedpars(before, model->env), "");
      if (c.logpart != nullptr && result == 0) {
        EXPECT_NE(log.find(c.logpart), std::string::npos) << log;
      }
    }
    // From here on visits[0] is the visit of the second, failing run. It exists because the
    // assertion on the size would have ended the test otherwise.
    if (c.shape == routecase::QCP) {
      EXPECT_EQ(visits[0].miqcpmethod, 0);
    }
    if (c.shape == routecase::MIP) {
      EXPECT_EQ(visits[0].crossoverdeterministic, 1);
      EXPECT_EQ(visits[0].objscale, -3.0);
      EXPECT_EQ(visits[0].lpwarmstart, 1);
    }
    if (c.shape == routecase::MAX) {
      // The solve works on the minimisation form: the finite cutoff is negated, the infinite
      // stop values are left alone.
      EXPECT_NEAR(visits[0].cutoff, -5.0, 1e-8);
      // The stop values are compared exactly because they must pass through untouched, whereas the
      // cutoff above is a converted value and gets a small tolerance.
      EXPECT_EQ(visits[0].bestobjstop, -1e100);
      EXPECT_EQ(visits[0].bestbdstop, 1e100);
      // The solver saw about -5, but the caller's own 5 must be back without a rounding error.
      EXPECT_EQ(model->env->par[P_Cutoff].d, 5.0);
    }
  }
}

TEST_F(OptimizeTest, SurroundingsRestoredOnEveryExit) {
  ZLVmodel *model = smalllp();
  model->env->apitype = 0;  // an interactive interface installs the SIGINT handler
  // A handler of our own is installed so that a replacement during the solve and the restore after
  // it can both be told from the process's initial state.
  struct sigaction ours {};
  ours.sa_handler = testsiginthandler;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGINT, &ours, &previous), 0);
  // Set before the first solve, because the recorder compares the live handler with it.
  callerhandler = testsiginthandler;
  // The system may lack this locale, in which case newlocale returns zero and the test goes on
  // without the check that the solver ran under a different locale.
  locale_t spare = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const char *global = setlocale(LC_ALL, nullptr);
  // Copied into a string because a later setlocale call may overwrite the buffer the returned
  // pointer refers to.
  std::string savedglobal = global != nullptr ? global : "C";
  if (spare != static_cast<locale_t>(0)) {
    setlocale(LC_ALL, "C.UTF-8");
    uselocale(spare);
  }
  // Read back rather than assumed: it is spare if that could be created, otherwise whatever locale
  // the thread already had.
  callerlocale = uselocale(static_cast<locale_t>(0));
  for (int result : {0, ZLV_ERROR_NOT_SUPPORTED}) {
    SCOPED_TRACE(result);
    visits.clear();
    routeresult = result;
    EXPECT_EQ(ZLVoptimize(model), result);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].busy, 1);
    EXPECT_TRUE(visits[0].siginstalled);
    if (spare != static_cast<locale_t>(0)) {
      EXPECT_TRUE(visits[0].clocale);
    }
    EXPECT_EQ(model->busy, 0);
    EXPECT_EQ(model->env->clocale, 0);
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), callerlocale);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, testsiginthandler);
    EXPECT_EQ(model->env->log.usercb, nullptr);
  }
  // A refusal before any solver runs leaves the same way.
  model->env->par[P_ZELV_PAR_FORCEMIP].i = 1;
  // Forcing a MIP contradicts a local optimality target, so the solve ends before the dispatch
  // reaches a solver, which the empty visit list confirms.
  model->env->par[P_OptimalityTarget].i = 1;
  visits.clear();
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_NOT_FOR_MIP);
  EXPECT_TRUE(visits.empty());
  EXPECT_EQ(model->busy, 0);
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), callerlocale);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, testsiginthandler);
  if (spare != static_cast<locale_t>(0)) {
    // The thread must leave spare before freelocale, since freeing a locale that is still in use
    // is undefined.
    uselocale(LC_GLOBAL_LOCALE);
    setlocale(LC_ALL, savedglobal.c_str());
    freelocale(spare);
  }
  sigaction(SIGINT, &previous, nullptr);
  callerhandler = nullptr;
  callerlocale = nullptr;
}

TEST_F(OptimizeTest, ErrorMessagesOfAFailedSolve) {
  ZLVmodel *model = smalllp();
  routeresult = ZLV_ERROR_OUT_OF_MEMORY;
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_OUT_OF_MEMORY);
  EXPECT_STREQ(ZLVgetmerrormsg(model), "Optimization exhausted available memory");
  // Without a solver substituted the MIP route solves the model.
  ZLVmodel *mip = smalllp(1, 'I');
  // Puts back the default solver for this route alone; the other routes keep their recorders,
  // which store no solution.
  optrouteset(ROUTE_MIP, nullptr);
  EXPECT_EQ(ZLVoptimize(mip), 0);
  int status = 0;
  EXPECT_EQ(ZLVgetintattr(mip, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_EQ(mip->busy, 0);
  EXPECT_EQ(model->busy, 0);
}

TEST_F(OptimizeTest, TheLpRouteSolvesByDefault) {
  ZLVmodel *model = smalllp();
  optrouteset(ROUTE_LP, nullptr);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0;
  double obj = 0;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
  // Both costs are 1 and the first row demands x + y >= 1, so no point costs less than 1. The
  // point (1, 0) reaches it and satisfies x + 2y = 1 <= 4 and x <= 3.
  EXPECT_NEAR(obj, 1.0, 1e-9);
}

TEST_F(OptimizeTest, AsynchronousRunRefusesOtherCalls) {
  ZLVmodel *model = smalllp();
  for (int result : {0, ZLV_ERROR_DATA_NOT_AVAILABLE}) {
    SCOPED_TRACE(result);
    routeresult = result;
    // The gate has to be closed and the flag reset before the start, or the background solver
    // could finish before the calls below meet a running optimization.
    gate.store(0);
    entered.store(0);
    visits.clear();
    ASSERT_EQ(ZLVoptimizeasync(model), 0);
    // The solver is reached, or the background run ended without reaching it.
    std::atomic_ref<int32_t> state(model->bgstate);
    while (entered.load() == 0 && state.load() != 1) std::this_thread::yield();
    ASSERT_EQ(entered.load(), 1);
    EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(ZLVoptimizeasync(model), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr),
              ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(model->busy, 1);
    // Must come before ZLVsync, which waits for the background run: with the gate closed the
    // solver would never return.
    gate.store(1);
    // The start itself returned 0 in both rounds; the solver's own result, including a failure, is
    // delivered here.
    EXPECT_EQ(ZLVsync(model), result);
    EXPECT_EQ(model->busy, 0);
    EXPECT_EQ(model->bgstate, 0);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].route, ROUTE_LP);
  }
  EXPECT_EQ(ZLVsync(model), 0);  // nothing to collect
}

// Takes the place of the environment's thread creation and always fails. ZLVoptimizeasync must
// hand this same code back to its caller.
int failingthreadcreate(void **, void (*)(void *), void *, void *) { return 10030; }
void nojoin(void *, void *) {}

TEST_F(OptimizeTest, AsynchronousStartFailureLeavesTheModelFree) {
  // The thread functions are given when an environment is created, so this test builds its own. It
  // also frees the model and then the environment itself.
  ZLVenv *threadless = nullptr;
  ASSERT_EQ(ZLVemptyenvadvinternal(&threadless, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                   ZLV_VERSION_TECHNICAL, nullptr, nullptr, nullptr, nullptr,
                                   failingthreadcreate, nojoin, nullptr),
            0);
  ASSERT_EQ(ZLVsetintparam(threadless, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(threadless), 0);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(threadless, &model, "m", 1, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  visits.clear();
  EXPECT_EQ(ZLVoptimizeasync(model), 10030);
  EXPECT_EQ(model->busy, 0);
  EXPECT_EQ(model->bgstate, 0);
  EXPECT_TRUE(visits.empty());
  // Works although this environment cannot start a thread, and would be refused if the failed
  // start had left the model marked as in progress.
  EXPECT_EQ(ZLVoptimize(model), 0);  // the model is free for the next call
  EXPECT_EQ(ZLVfreemodel(model), 0);
  ZLVfreeenv(threadless);
}

TEST_F(OptimizeTest, SummaryAndBannerLines) {
  ZLVmodel *model = smalllp();
  ASSERT_EQ(ZLVoptimize(model), 0);
  // A reverse search limited to position 0 tests for a prefix, so the banner has to open the log;
  // the text after "build " is left free.
  EXPECT_EQ(log.rfind("Zelvon Optimizer version 14.0.0beta build ", 0), 0u) << log;
  EXPECT_NE(log.find("\nCPU model: "), std::string::npos);
  EXPECT_NE(log.find("\nThread count: "), std::string::npos);
  EXPECT_NE(log.find("Optimize a model with 3 rows, 2 columns and 5 nonzeros (Min)\n"),
            std::string::npos)
      << log;
  uint32_t fp = 0;
  // Computed afresh after the solve, so a match with the log line also shows that the solve left
  // the hashed data as it was.
  ASSERT_EQ(statfingerprint(model, &fp), 0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "\nModel fingerprint: 0x%08x\n", fp);
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  EXPECT_NE(log.find("Model has 2 linear objective coefficients\n"), std::string::npos);
  EXPECT_EQ(log.find("Variable types"), std::string::npos);  // continuous model

  // A maximisation MIP with an objective constant; no fingerprint when switched off.
  ZLVmodel *mip = smalllp(-1, 'I');
  mip->data->objcon = -2.5;  // internal form of the constant 2.5
  ASSERT_EQ(ZLVsetintparam(mip->env, "ZELV_PAR_FINGERPRINT", 0), 0);
  log.clear();
  ASSERT_EQ(ZLVoptimize(mip), 0);
  EXPECT_NE(log.find("Optimize a model with 3 rows, 2 columns and 5 nonzeros (Max)\n"),
            std::string::npos);
  EXPECT_NE(log.find("Model has 2 linear objective coefficients and an objective constant of "
                     "2.5\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Model fingerprint"), std::string::npos);
  EXPECT_NE(log.find("Variable types: 1 continuous, 1 integer (0 binary)\n"), std::string::npos);

  // A silent environment without a callback prints no banner.
  ASSERT_EQ(ZLVsetintparam(model->env, "OutputFlag", 0), 0);
  // The log is emptied so that any text found afterwards comes from the direct call to optbanner.
  log.clear();
  optbanner(model->env);
  EXPECT_EQ(log, "");
}

TEST_F(OptimizeTest, FingerprintFollowsTheData) {
  ZLVmodel *a = smalllp();
  ZLVmodel *b = smalllp();
  uint32_t fa = 0, fb = 0;
  ASSERT_EQ(statfingerprint(a, &fa), 0);
  ASSERT_EQ(statfingerprint(b, &fb), 0);
  EXPECT_NE(fa, 0u);
  EXPECT_EQ(fa, fb);
  // Writes the data directly. The value is put back before the next step so that each comparison
  // with the first model tests a single difference.
  b->data->obj[0] = 2.0;
  ASSERT_EQ(statfingerprint(b, &fb), 0);
  EXPECT_NE(fa, fb);
  b->data->obj[0] = 1.0;
  // Signed zeros hash alike; an all-zero Lazy array is not folded, a BranchPriority array is.
  b->data->lb[1] = -0.0;
  ASSERT_EQ(statfingerprint(b, &fb), 0);
  EXPECT_EQ(fa, fb);
  b->lazy = static_cast<int32_t *>(envcalloc(b->env, 3, sizeof(int32_t)));
  ASSERT_EQ(statfingerprint(b, &fb), 0);
  EXPECT_EQ(fa, fb);
  b->branchpriority = static_cast<int32_t *>(envcalloc(b->env, 2, sizeof(int32_t)));
  ASSERT_EQ(statfingerprint(b, &fb), 0);
  EXPECT_NE(fa, fb);
  // The sense is part of the fold.
  ZLVmodel *c = smalllp(-1);
  uint32_t fc = 0;
  ASSERT_EQ(statfingerprint(c, &fc), 0);
  EXPECT_NE(fa, fc);
  // The cached read answers the same value and keeps it.
  uint32_t cached = 0;
  ASSERT_EQ(statfingerprintcached(a, &cached), 0);
  EXPECT_EQ(cached, fa);
  EXPECT_EQ(a->fingerprint, fa);
}

TEST_F(OptimizeTest, InternalOptimizeSwitches) {
  ZLVmodel *model = smalllp();
  ZLVenv *menv = model->env;
  // Dominated-column fixing and dual redundancy would solve the forced MIP in presolve; it must
  // reach the search.
  menv->par[P_ZELV_PAR_PREDOMINATE].i = 0;
  menv->par[P_ZELV_PAR_PREDUALREDUNDANT].i = 0;
  // FORCEMIP with local optimization is refused before anything is solved.
  menv->par[P_ZELV_PAR_FORCEMIP].i = 1;
  // With both switches set the solve must be refused with a message that names the two parameters
  // and their values.
  menv->par[P_OptimalityTarget].i = 1;
  EXPECT_EQ(ZLVoptimize(model), ZLV_ERROR_NOT_FOR_MIP);
  EXPECT_STREQ(ZLVgetmerrormsg(model),
               "ZELV_PAR_FORCEMIP = 1 is incompatible with OptimalityTarget = 1");
  EXPECT_TRUE(visits.empty());
  // FORCEMIP alone solves the continuous model as a MIP for this solve only.
  menv->par[P_OptimalityTarget].i = -1;
  log.clear();
  EXPECT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].route, ROUTE_MIP);
  EXPECT_NE(log.find("Solving continuous model as a MIP\n"), std::string::npos);
  // The parameter is the caller's and stays on, while the mark on the model data is temporary.
  // Were that mark left at 1, later solves would still treat the model as discrete.
  EXPECT_EQ(menv->par[P_ZELV_PAR_FORCEMIP].i, 1);
  EXPECT_EQ(model->data->forcedmip, 0);
  // FORCENLP runs with Method 7 and OptimalityTarget 1; both read their old values afterwards.
  menv->par[P_ZELV_PAR_FORCEMIP].i = 0;
  // FORCEMIP is turned off first so that the NLP switch is tested alone.
  menv->par[P_ZELV_PAR_FORCENLP].i = 1;
  visits.clear();
  log.clear();
  EXPECT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].method, 7);
  EXPECT_EQ(visits[0].optimalitytarget, 1);
  EXPECT_NE(log.find("Solving convex model as an NLP\n"), std::string::npos);
  // The solver saw 7 and 1, but these were overrides for one solve, so both parameters must read
  // -1 again.
  EXPECT_EQ(menv->par[P_Method].i, -1);
  EXPECT_EQ(menv->par[P_OptimalityTarget].i, -1);
}

// The barrier route proves the QP non-convex; the MIP route then solves it.
int nonconvexbarrier(ZLVmodel *, workctr *) { return ZLV_ERROR_Q_NOT_PSD; }

// The first attempt ends in the barrier stub with ZLV_ERROR_Q_NOT_PSD. Instead of returning that
// code, ZLVoptimize logs a message, marks the model and solves it again through the MIP branch,
// where the recorder supplies a result.
TEST_F(OptimizeTest, NonConvexContinuousModelIsRetried) {
  // Without presolve and without the dispatch's own check the QP reaches the barrier route as
  // it is; the route here answers that the objective is not convex.
  auto quadratic = [this] {
    ZLVmodel *m = smalllp();
    addsquare(m);
    EXPECT_EQ(ZLVsetintparam(m->env, "Presolve", 0), 0);
    m->env->par[P_ZELV_PAR_QPSDCHECK].i = 0;
    return m;
  };
  ZLVmodel *model = quadratic();
  // Replaces the recorder that SetUp installed. The stub records nothing, so the single visit
  // counted below belongs to the retry and not to the first attempt.
  optrouteset(ROUTE_BARRIER, nonconvexbarrier);
  // The retry turns to the MIP branch, whose presolve checks the objective itself (x0^2 is
  // convex) and hands the model to the MIP route.
  EXPECT_EQ(ZLVoptimize(model), 0);
  EXPECT_EQ(visits.size(), 1u);
  EXPECT_NE(log.find("\nContinuous model is non-convex -- solving as a MIP\n\n"), std::string::npos)
      << log;
  // Unlike forcedmip in the switches test, this mark is still set after the solve.
  EXPECT_EQ(model->data->solveasmip, 1);

  // QP duals requested with OptimalityTarget 0 refuse the retry.
  ZLVmodel *other = quadratic();
  // The barrier stub is still installed, so this model meets the same failure. The two settings
  // turn it into a final error: the original code is returned and no recorder runs.
  ASSERT_EQ(ZLVsetintparam(other->env, "QCPDual", 1), 0);
  ASSERT_EQ(ZLVsetintparam(other->env, "OptimalityTarget", 0), 0);
  visits.clear();
  log.clear();
  EXPECT_EQ(ZLVoptimize(other), ZLV_ERROR_Q_NOT_PSD);
  EXPECT_TRUE(visits.empty());
  EXPECT_NE(log.find("Error: Continuous model is non-convex but QCP duals are requested.\n"),
            std::string::npos);
}

TEST_F(OptimizeTest, LocalOptimizationRefusals) {
  struct refusal {
    const char *what;
    int code;
    const char *message;
  } cases[] = {
      {"integer variable", ZLV_ERROR_NOT_FOR_MIP,
       "Local optimization cannot be used for discrete problems or SOS constraints"},
      {"two objectives", ZLV_ERROR_NOT_SUPPORTED,
       "Local optimization cannot be used with multiple objectives"},
      {"lazy constraint", ZLV_ERROR_NOT_SUPPORTED,
       "Local optimization cannot be used with lazy constraints"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    // The text in what selects how the model is built, so renaming a case without changing these
    // comparisons would silently test a plain LP.
    ZLVmodel *model = smalllp(1, std::strcmp(c.what, "integer variable") == 0 ? 'I' : 'C');
    // Only the count is changed; no data for further objectives exists. It is therefore set back
    // to 0 at the end of the case, before anything else works with the model.
    if (std::strcmp(c.what, "two objectives") == 0) model->data->numobj = 2;
    if (std::strcmp(c.what, "lazy constraint") == 0) {
      model->lazy = static_cast<int32_t *>(envcalloc(model->env, 3, sizeof(int32_t)));
      // The array has one entry per row; the nonzero in the middle marks the second row as lazy.
      model->lazy[1] = 1;
    }
    ASSERT_EQ(ZLVsetintparam(model->env, "OptimalityTarget", 1), 0);
    std::vector<parslot> before = parvalues(model->env);
    visits.clear();
    EXPECT_EQ(ZLVoptimize(model), c.code);
    EXPECT_STREQ(ZLVgetmerrormsg(model), c.message);
    EXPECT_TRUE(visits.empty());
    EXPECT_EQ(changedpars(before, model->env), "");
    model->data->numobj = 0;
  }
}

// Counts nothing itself. The number of calls that the test checks is the one the optimizer prints
// in its log.
int countingcallback(ZLVmodel *, void *, int, void *) { return 0; }

TEST_F(OptimizeTest, CallbackStatisticsAndResultFile) {
  ZLVmodel *model = smalllp();
  ZLVenv *menv = model->env;
  ASSERT_EQ(cbinstall(menv, model, countingcallback, nullptr, nullptr, 0, CB_WHEREALL), 0);
  // Registering the callback while clearing the active one leaves the activation to ZLVoptimize.
  // Afterwards the active pointer must be null again and the registration must still be there.
  menv->callback = countingcallback;  // registered: active from the next optimize
  menv->log.usercb = nullptr;
  ASSERT_EQ(ZLVsetstrparam(menv, "ResultFile", "result.sol"), 0);
  log.clear();
  EXPECT_EQ(ZLVoptimize(model), 0);
  // The registered callback also receives the log lines, so it has been called.
  size_t at = log.find("\nUser-callback calls ");
  ASSERT_NE(at, std::string::npos) << log;
  double calls = -1, seconds = -1;
  char tail[8] = "";
  // The result 3 means that count, time and unit were all read. The width of 4 keeps the unit
  // within tail, and comparing it with "sec" rejects a longer word.
  EXPECT_EQ(
      std::sscanf(log.c_str() + at, "\nUser-callback calls %lf, time in user-callback %lf %4s",
                  &calls, &seconds, tail),
      3);
  EXPECT_GT(calls, 0);
  EXPECT_STREQ(tail, "sec");
  // The recording solver stores no point to write. The failed write gives a warning in the log,
  // and ZLVoptimize still returned 0 above.
  EXPECT_NE(log.find("\nWarning: unable to write requested result file 'result.sol'\n\n"),
            std::string::npos);
  EXPECT_EQ(menv->log.usercb, nullptr);
  EXPECT_EQ(menv->callback, countingcallback);
  menv->callback = nullptr;
}

TEST_F(OptimizeTest, SolFilesInstallsTheNullCallback) {
  ZLVmodel *model = smalllp();
  ZLVenv *menv = model->env;
  ASSERT_EQ(ZLVsetstrparam(menv, "SolFiles", "inter"), 0);
  log.clear();
  EXPECT_EQ(ZLVoptimize(model), 0);
  // Asking for solution files makes the solve run with an internal callback although the user
  // registered none, so no user-callback statistics may appear and both pointers must end up null.
  EXPECT_EQ(log.find("User-callback calls"), std::string::npos);
  EXPECT_EQ(menv->log.usercb, nullptr);
  EXPECT_EQ(menv->callback, nullptr);
}

TEST_F(OptimizeTest, BatchNeedsABufferAndTaggedElements) {
  ZLVmodel *model = smalllp();
  // The model has no tagged elements either, so this also fixes the order of the checks: the
  // missing buffer is reported first.
  EXPECT_EQ(ZLVoptimizebatch(model, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_STREQ(ZLVgetmerrormsg(model),
               "Must provide a valid pointer to store the resulting batchID");
  // Filled beforehand so that the empty string found below proves that the failing call cleared
  // the buffer.
  char batchid[64] = "stale";
  EXPECT_EQ(ZLVoptimizebatch(model, batchid), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(batchid, "");
  EXPECT_STREQ(ZLVgetmerrormsg(model),
               "Cannot submit a batch-job optimization without tagging at least one model element");
  EXPECT_EQ(model->busy, 0);
}

}  // namespace
}  // namespace zelvon::test
