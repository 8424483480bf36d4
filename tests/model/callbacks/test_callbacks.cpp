// User callbacks: registration, invocation through cbinvoke, the what codes of ZLVcbget, the
// actions of a callback, the log callback, the relay of multi-objective passes and the shared
// work counter. No optimize exists yet, so the tests raise the where points themselves on a
// model whose environment has the callback in effect.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/multiobj/mobjwork.h"
#include "lp/dual/spxwork.h"
#include "mip/mip.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "modeltest.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

namespace fs = std::filesystem;

// What a test callback saw, and what it does when called.
struct recorder {
  // Codes are appended in call order, so a test that compares the whole vector also checks the
  // sequence. Tests clear it between steps to look at one invocation alone.
  std::vector<int> wheres;
  std::vector<ZLVmodel *> models;
  // May be left empty, in which case recordcb answers 0. It can be entered again while it runs,
  // because a log line printed inside a callback raises another where point.
  std::function<int(void *cbdata, int where)> action;
};

// The usrdata pointer must be a recorder that is still alive when the where point is raised. The
// call is recorded before the action runs, so a nested call appears after the outer one, and the
// action's result becomes the callback's result.
int recordcb(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  auto *rec = static_cast<recorder *>(usrdata);
  rec->wheres.push_back(where);
  rec->models.push_back(model);
  return rec->action ? rec->action(cbdata, where) : 0;
}

// Does nothing, but its address differs from recordcb, so a test can tell which of the two
// functions is registered.
int nullcb(ZLVmodel *, void *, int, void *) { return 0; }

// Each test gets a continuous model of three columns with costs 1, 2, 3, and one recorder. Nothing
// is registered at the start: a test calls activate, or registers by hand when registration itself
// is what it checks.
class CallbackTest : public modelfixture {
 protected:
  void SetUp() override {
    modelfixture::SetUp();
    model = newmodel("cbmodel", 3, "C");
  }

  // Takes at most four columns, since the cost and name tables hold four entries. Only the first
  // character of types is read and given to all columns, so "C" is enough for n = 3.
  ZLVmodel *newmodel(const char *name, int n, const char *types) {
    std::vector<double> obj = {1.0, 2.0, 3.0, 4.0};
    std::vector<std::string> names = {"x", "y", "z", "w"};
    std::vector<char *> namep;
    std::vector<char> vtype;
    for (int j = 0; j < n; ++j) {
      // These pointers refer into the strings of names, which must not be resized or destroyed
      // before ZLVnewmodel has returned.
      namep.push_back(names[j].data());
      vtype.push_back(types[0]);
    }
    ZLVmodel *&m = keep(nullptr);
    EXPECT_EQ(
        ZLVnewmodel(env, &m, name, n, obj.data(), nullptr, nullptr, vtype.data(), namep.data()), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  // The model's own environment, which is not the fixture's env: callbacks, parameters and error
  // messages set through the model are found here.
  ZLVenv *menv() const { return model->env; }
  // The callback record hangs on the model's environment. It can be null before a registration,
  // which is why invoke checks it first.
  cbdata *record() const { return model->env->cb; }

  // Registers the recorder through the model and makes it the callback in effect, as the start
  // of an optimization does.
  void activate(int mask = CB_WHEREALL) {
    // Registration alone does not make cbinvoke call the function; the two assignments that follow
    // do. Because this is an assertion in a helper, a failure leaves only the helper and the
    // calling test goes on.
    ASSERT_EQ(ZLVsetcallbackfuncadv(model, recordcb, &rec, mask), 0);
    menv()->log.usercb = menv()->callback;
    menv()->log.usercbdata = menv()->callbackdata;
  }

  // Raises a where point on the model's environment. For polling it first sets the last call time
  // to 0, so the throttle cannot swallow the call; tests of the throttle therefore call cbinvoke
  // directly.
  int invoke(int where, void *search = nullptr, void *data = nullptr, workctr *work = nullptr) {
    if (where == CB_WHERE_POLLING && record() != nullptr) record()->lastcalltime = 0.0;
    return cbinvoke(menv(), search, where, data, 0, work);
  }

  ZLVmodel *model = nullptr;
  recorder rec;
  mipsearch search{};  // stands for a running search at where 5
  int nodedata = 0;    // stands for the node data of where 3 and 5
};

// Runs a table of registrations through the model and the environment entry points. The registered
// and ineffect columns are read only for rows whose rc is 0, since a failing row ends after its
// message check.
TEST_F(CallbackTest, RegistrationRules) {
  struct regcase {
    const char *name;
    bool onenv;
    usercallbackfn callback;
    int mask;
    int rc;
    const char *message;
    usercallbackfn registered;
    usercallbackfn ineffect;  // what cbinvoke would call now
  };
  // A mask counts as empty when no bit of a where code is left in it: 0x1000 is bit 12, so 0x1000
  // & 0xfff is 0 and gives the same error as 0. Mask 0 is accepted when the callback is NULL.
  const regcase cases[] = {
      {"model, all where codes", false, recordcb, CB_WHEREALL, 0, "", recordcb, nullptr},
      {"model, empty mask", false, recordcb, 0, 10003, "Invalid callback 'where' flags", nullptr,
       nullptr},
      {"model, only bits above 0xfff", false, recordcb, 0x1000, 10003,
       "Invalid callback 'where' flags", nullptr, nullptr},
      {"model, NULL with mask 0 removes", false, nullptr, 0, 0, "", nullptr, nullptr},
      {"environment, empty mask", true, recordcb, 0, 10003, "Invalid callback 'where' flags",
       nullptr, nullptr},
      {"environment, active at once", true, recordcb, 8, 0, "", recordcb, recordcb},
      {"environment, NULL removes", true, nullptr, 0, 0, "", nullptr, nullptr},
  };
  for (const regcase &c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a registered callback each time.
    ASSERT_EQ(ZLVsetcallbackfunc(model, nullcb, nullptr), 0);
    // An environment registration from the row before would still be in effect here, and the next
    // row expects nullptr. Clearing it makes the ineffect check show only what this row's call
    // did.
    menv()->log.usercb = nullptr;
    int rc = c.onenv ? ZLVsetcallbackfuncenvadv(menv(), c.callback, &rec, c.mask)
                     : ZLVsetcallbackfuncadv(model, c.callback, &rec, c.mask);
    EXPECT_EQ(rc, c.rc);
    if (rc != 0) {
      EXPECT_EQ(std::string(ZLVgeterrormsg(menv())), c.message);
      continue;
    }
    // Starts at nullcb, which no row expects, so a getter that leaves its output alone, or a
    // registration that did not replace the old one, is noticed.
    usercallbackfn got = nullcb;
    ASSERT_EQ(ZLVgetcallbackfunc(model, &got), 0);
    EXPECT_EQ(got, c.registered);
    ASSERT_EQ(ZLVgetcallbackfuncenv(menv(), &got), 0);
    EXPECT_EQ(got, c.registered);
    EXPECT_EQ(menv()->log.usercb, c.ineffect);
    if (c.callback != nullptr) {
      // Bits outside the where codes are dropped when the mask is stored.
      EXPECT_EQ(record()->wheremask, c.mask & CB_WHEREALL);
    }
  }
  // The missing output pointer is reported with a message on the model's environment. The calls
  // below that pass a null model or environment have nowhere to keep a message, so just their code
  // is checked.
  EXPECT_EQ(ZLVgetcallbackfunc(model, nullptr), 10002);
  EXPECT_EQ(std::string(ZLVgeterrormsg(menv())), "Unable to query callback function");
  EXPECT_EQ(ZLVgetcallbackfunc(nullptr, nullptr), 10002);
  EXPECT_EQ(ZLVsetcallbackfunc(nullptr, recordcb, nullptr), 10002);
  EXPECT_EQ(ZLVsetcallbackfuncenv(nullptr, recordcb, nullptr), 10002);
}

TEST_F(CallbackTest, ModelCallbackTakesEffectAtTheNextOptimizeEnvironmentCallbackAtOnce) {
  ASSERT_EQ(ZLVsetcallbackfunc(model, recordcb, &rec), 0);
  // The function is registered but not yet in effect, so the invocation succeeds without calling
  // it.
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  EXPECT_TRUE(rec.wheres.empty());
  // The start of a run puts the registered callback in effect.
  menv()->log.usercb = menv()->callback;
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_WHERE_MIP});
  EXPECT_EQ(rec.models, std::vector<ZLVmodel *>{model});

  // The second registration uses its own recorder. If the new user data were not picked up, the
  // barrier call would land in rec instead and other.wheres would stay empty.
  recorder other;
  ASSERT_EQ(ZLVsetcallbackfuncenv(menv(), recordcb, &other), 0);
  EXPECT_EQ(invoke(CB_WHERE_BARRIER), 0);
  EXPECT_EQ(other.wheres, std::vector<int>{CB_WHERE_BARRIER});
  // The record still serves the model it was installed for.
  EXPECT_EQ(other.models, std::vector<ZLVmodel *>{model});
}

TEST_F(CallbackTest, MaskSelectsTheWhereCodes) {
  // Bit k of the mask stands for where code k. Simplex, MIP and IIS are 2, 3 and 9, so the mask is
  // 4 + 8 + 512 = 524.
  const int mask = (1 << CB_WHERE_SIMPLEX) | (1 << CB_WHERE_MIP) | (1 << CB_WHERE_IIS);
  activate(mask);
  for (int where = 0; where < CB_NUMWHERE; ++where) {
    SCOPED_TRACE(where);
    rec.wheres.clear();
    // The search and node data are passed for all codes because where 5 needs them. A masked-out
    // code must still answer 0, just without a call.
    EXPECT_EQ(invoke(where, &search, &nodedata), 0);
    bool expected = cbwherebit(mask, where);
    EXPECT_EQ(rec.wheres.size(), expected ? 1u : 0u);
  }
}

TEST_F(CallbackTest, PollingIsThrottledToOneCallPerMillisecond) {
  activate();
  // An hour ahead of the clock makes the elapsed time negative, so the polling call is refused
  // however slowly the test runs. Setting the current time instead would depend on the machine.
  record()->lastcalltime = walltime() + 3600.0;  // a call "just now"
  EXPECT_EQ(cbinvoke(menv(), nullptr, CB_WHERE_POLLING, nullptr, 0, nullptr), 0);
  EXPECT_TRUE(rec.wheres.empty());
  // Other where codes are never throttled.
  EXPECT_EQ(cbinvoke(menv(), nullptr, CB_WHERE_MIP, nullptr, 0, nullptr), 0);
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_WHERE_MIP});
  // With the last call at 0 the elapsed time is far above a millisecond, so the same polling call
  // now goes through.
  record()->lastcalltime = 0.0;
  EXPECT_EQ(cbinvoke(menv(), nullptr, CB_WHERE_POLLING, nullptr, 0, nullptr), 0);
  EXPECT_EQ(rec.wheres, (std::vector<int>{CB_WHERE_MIP, CB_WHERE_POLLING}));
  // The call stamps the clock for the next polling point.
  EXPECT_GT(record()->lastcalltime, 0.0);
}

TEST_F(CallbackTest, DuringTerminationOnlySolutionsAndLogLinesAreDelivered) {
  activate();
  // The flag is set directly on the environment. Under it cbinvoke still answers 0 for the points
  // it holds back, so a suppressed call is not an error.
  menv()->terminate = 1;
  const struct {
    int where;
    bool called;
  } cases[] = {{CB_WHERE_POLLING, false}, {CB_WHERE_SIMPLEX, false}, {CB_WHERE_MIP, false},
               {CB_WHERE_MIPSOL, true},   {CB_WHERE_MESSAGE, true},  {CB_WHERE_BARRIER, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.where);
    rec.wheres.clear();
    EXPECT_EQ(invoke(c.where), 0);
    EXPECT_EQ(rec.wheres.size(), c.called ? 1u : 0u);
  }
  menv()->terminate = 0;
}

TEST_F(CallbackTest, NonZeroUserResultStopsAndIsPassedOn) {
  activate();
  // The value 42 is not one of the library's own codes in this test, so finding it again shows
  // that the user's result is handed back unchanged.
  rec.action = [](void *, int) { return 42; };
  EXPECT_EQ(invoke(CB_WHERE_MIP), 42);
  // The flag must also be cleared when the callback fails; otherwise later parameter changes on
  // this model would be refused as if made inside a callback.
  EXPECT_EQ(model->incallback, 0);
  // The work-sync and restart steps after the call did not run over the result.
  EXPECT_EQ(invoke(CB_WHERE_SIMPLEX), 42);
}

TEST_F(CallbackTest, WorkerSideGetsWorkSyncNotifications) {
  activate();
  env->remoterole = -1;  // the master is the worker side of a remote run
  // The interval is in work units while the counter runs in steps of 1e-9 units, so 1.0 here means
  // a distance of 1e9 in work.work.
  menv()->par[P_ZELV_PAR_CSSYNCWORKINTERVAL].d = 1.0;
  // A value of 1e101 means that no notification has been sent yet, so the next MIP point sends
  // CB_WORKSYNC_FIRST, whatever the work count is.
  record()->lastsyncwork = 1e101;
  workctr work{};
  // This is 0.5 units, and the first notification stores it as the reference. The later points are
  // measured from here: 1.4e9 is 0.9 units on and sends nothing, 1.6e9 is 1.1 units on and sends
  // CB_WORKSYNC_DUE.
  work.work = 5e8;
  EXPECT_EQ(invoke(CB_WHERE_MIP, nullptr, nullptr, &work), 0);
  work.work = 1.4e9;  // 0.9 units later: not yet due
  EXPECT_EQ(invoke(CB_WHERE_MIP, nullptr, nullptr, &work), 0);
  work.work = 1.6e9;
  EXPECT_EQ(invoke(CB_WHERE_MIP, nullptr, nullptr, &work), 0);
  // Never at the non-deterministic points.
  EXPECT_EQ(invoke(CB_WHERE_IIS, nullptr, nullptr, &work), 0);
  env->remoterole = 0;
  // The notification follows the ordinary call of the same where point and goes to the same user
  // function with a special code. The second MIP call stands alone because its interval had not
  // run out.
  EXPECT_EQ(rec.wheres, (std::vector<int>{CB_WHERE_MIP, CB_WORKSYNC_FIRST, CB_WHERE_MIP,
                                          CB_WHERE_MIP, CB_WORKSYNC_DUE, CB_WHERE_IIS}));
  // The reference moved to the work count of the due notification, so the next interval starts at
  // 1.6e9 and not at 0.5e9 plus one unit.
  EXPECT_EQ(record()->lastsyncwork, 1.6e9);
}

TEST_F(CallbackTest, RestartRequestIsClearedOutsideTheNonDeterministicPoints) {
  activate();
  // Polling and IIS points can fall at different places from run to run, so a restart request seen
  // there must stay pending for a later point.
  for (int where : {CB_WHERE_POLLING, CB_WHERE_IIS}) {
    menv()->par[P_ZELV_PAR_TRIGGERRESTART].i = 1;
    EXPECT_EQ(invoke(where, &search), 0);
    EXPECT_EQ(menv()->par[P_ZELV_PAR_TRIGGERRESTART].i, 1) << where;
  }
  // The request is set again before each call because the call before has cleared it.
  for (int where : {CB_WHERE_MIP, CB_WHERE_SIMPLEX}) {
    menv()->par[P_ZELV_PAR_TRIGGERRESTART].i = 1;
    EXPECT_EQ(invoke(where, &search), 0);
    EXPECT_EQ(menv()->par[P_ZELV_PAR_TRIGGERRESTART].i, 0) << where;
  }
  // Also when the callback failed.
  rec.action = [](void *, int) { return 3; };
  menv()->par[P_ZELV_PAR_TRIGGERRESTART].i = 1;
  EXPECT_EQ(invoke(CB_WHERE_MIP), 3);
  EXPECT_EQ(menv()->par[P_ZELV_PAR_TRIGGERRESTART].i, 0);
}

TEST_F(CallbackTest, InCallbackFlagAndParameterSettersInsideTheCallback) {
  activate();
  // The checks run inside the callback, where the model is marked as busy and an ordinary
  // parameter setter is refused with 10011.
  rec.action = [this](void *, int) {
    EXPECT_EQ(model->incallback, 1);
    EXPECT_EQ(cbisinstalled(menv()), 1);
    EXPECT_EQ(ZLVsetintparam(menv(), "Threads", 2), 10011);
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(model->incallback, 0);
  EXPECT_EQ(cbisinstalled(menv()), 0);
  // The very call that was refused inside the callback now succeeds, so the refusal came from the
  // callback state and not from the name or the value.
  EXPECT_EQ(ZLVsetintparam(menv(), "Threads", 2), 0);
}

TEST_F(CallbackTest, NestedInvocationRestoresTheWhereData) {
  activate();
  // Code 9002 answers the third entry, so both queries in the outer callback should give 3. A
  // nested call that left its own data in the record would break the second query.
  int32_t iis[6] = {1, 2, 3, 4, 5, 6};
  std::vector<std::string> inner;
  // This function serves both levels: the MESSAGE branch is the nested call made by logmsg, the
  // rest is the outer IIS call that is still running.
  rec.action = [&](void *cbdata, int where) {
    if (where == CB_WHERE_MESSAGE) {
      const char *line = nullptr;
      EXPECT_EQ(ZLVcbget(cbdata, where, 6001, &line), 0);
      inner.push_back(line);
      return 0;
    }
    int before = 0;
    EXPECT_EQ(ZLVcbget(cbdata, where, 9002, &before), 0);
    // A log line printed from the callback is a nested where-6 invocation.
    logmsg(menv(), "inner line\n");
    int after = 0;
    EXPECT_EQ(ZLVcbget(cbdata, where, 9002, &after), 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(record()->where, CB_WHERE_IIS);
    // The inner call must put the flag back to what it found, not to 0, since the outer callback
    // has not returned yet.
    EXPECT_EQ(model->incallback, 1);
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_IIS, nullptr, iis), 0);
  EXPECT_EQ(inner, std::vector<std::string>{"inner line\n"});
  EXPECT_EQ(model->incallback, 0);
}

// The what codes with their type and array flag.
struct whatcode {
  // One row of the table that the type test and the answer test both walk.
  int what;
  int where;  // -1: any
  // The type decides what the caller's buffer must be: 1 is an int, 2 a double, 3 a string
  // pointer.
  int type;
  // When 1, the answer is a vector of doubles with one entry per column, and the buffer must have
  // room for all of them.
  int array;
};

// Lists the codes by hand, so the tests compare the library with an independent table. A code
// added to the library needs a row here before these tests cover it.
std::vector<whatcode> allwhatcodes() {
  std::vector<whatcode> codes;
  // Adds the inclusive range first to last as scalars. The vector codes 4001, 5002 and 8003 cannot
  // go through it, because it writes array flag 0, and are pushed on their own.
  auto add = [&](int first, int last, int where, int type) {
    for (int w = first; w <= last; ++w) codes.push_back({w, where, type, 0});
  };
  add(1000, 1004, 1, 1);
  add(2000, 2003, 2, 2);
  add(2004, 2004, 2, 1);
  add(3000, 3002, 3, 2);
  add(3003, 3004, 3, 1);
  add(3005, 3006, 3, 2);
  add(3007, 3008, 3, 1);
  add(3500, 3502, 3, 2);
  add(3503, 3503, 3, 1);
  add(3504, 3504, 3, 2);
  add(3505, 3506, 3, 1);
  add(3507, 3507, 3, 2);
  codes.push_back({4001, 4, 2, 1});
  add(4002, 4005, 4, 2);
  add(4006, 4008, 4, 1);
  add(4500, 4500, 4, 1);
  add(4501, 4502, 4, 2);
  add(5001, 5001, 5, 1);
  codes.push_back({5002, 5, 2, 1});
  add(5003, 5005, 5, 2);
  add(5006, 5009, 5, 1);
  add(5500, 5500, 5, 2);
  add(6001, 6001, 6, 3);
  // Memory, time and work codes carry where -1, so they are tried at whichever where point is
  // raised.
  add(6002, 6005, -1, 2);
  add(7001, 7001, 7, 1);
  add(7002, 7006, 7, 2);
  add(8001, 8002, 8, 1);
  codes.push_back({8003, 8, 2, 1});
  add(8004, 8006, 8, 2);
  add(8007, 8007, 8, 1);
  add(8008, 8012, 8, 2);
  add(9001, 9006, 9, 1);
  add(10001, 10006, 10, 2);
  add(11001, 11001, 11, 1);
  add(11002, 11005, 11, 2);
  return codes;
}

TEST_F(CallbackTest, WhatInfoGivesTheTypeOfEveryCode) {
  for (const whatcode &c : allwhatcodes()) {
    SCOPED_TRACE(c.what);
    int type = -1, array = -1;
    // The query works without an environment, since the type of a code depends on nothing but the
    // code.
    EXPECT_EQ(ZLVgetcbwhatinfo(nullptr, c.what, &type, &array), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(array, c.array);
  }
  // Many of these sit right at the edge of a range, such as 1005 after 1004 or 4000 before 4001,
  // so a range check that is off by one shows up.
  for (int unknown : {0, 999, 1005, 2005, 3009, 3508, 4000, 4009, 5000, 6000, 6006, 9007, 12001}) {
    // The value -7 is no valid type or flag, so finding it again proves that a failed query leaves
    // both outputs untouched.
    int type = -7, array = -7;
    EXPECT_EQ(ZLVgetcbwhatinfo(env, unknown, &type, &array), 10011) << unknown;
    EXPECT_EQ(type, -7);
    EXPECT_EQ(array, -7);
  }
  int type = 0;
  // Both output pointers are required: a known code with one of them missing gives 10002, not the
  // 10011 of an unknown code.
  EXPECT_EQ(ZLVgetcbwhatinfo(nullptr, 3503, &type, nullptr), 10002);
}

// Bytes a query wrote into a buffer prefilled with a pattern.
size_t byteswritten(const unsigned char *buffer, size_t size) {
  // Holds one past the last byte that differs from the pattern, and 0 for an untouched buffer. A
  // written byte that happens to be 0xa5 goes unnoticed, so the result can be too small but never
  // too large; the caller therefore checks with "at most".
  size_t last = 0;
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] != 0xa5) last = i + 1;
  }
  return last;
}

TEST_F(CallbackTest, EachAvailableCodeAnswersInItsType) {
  activate();
  // Where 2 reads the simplex work area of the model being solved.
  spxwork spx{};
  spx.iterbase = 3;
  spx.iters = 4;
  spx.objval = 2.5;
  spx.objscale = 2.0;
  spx.perturbstate = 1;
  model->lpwork = &spx;
  // Where 3 without a local search reads the snapshot of the distributed MIP driver.
  record()->snapshot = cbmipsnap{1, 10.0, 4.0, 3.5, 7.0, 2.0, 1.0, 99.0, 5.0, 2, 6};
  const double x[3] = {1.0, 0.5, 2.0};
  // The first vector is absent, so the codes of where 4 take the solution from the second one.
  cbmipsoldata sol{nullptr, x, 17};
  int32_t iis[6] = {1, 2, 3, 4, 5, 6};

  const std::vector<whatcode> codes = allwhatcodes();
  std::vector<int> answered;
  rec.action = [&](void *cbdata, int where) {
    for (const whatcode &c : codes) {
      if (c.where != where && c.where != -1) continue;
      // Aligned for a double or a pointer, and large enough for the longest answer, three doubles
      // or 24 bytes, with spare room in which an overrun becomes visible.
      alignas(8) unsigned char buffer[64];
      std::memset(buffer, 0xa5, sizeof buffer);
      int rc = ZLVcbget(cbdata, where, c.what, buffer);
      EXPECT_EQ(rc, 0) << c.what;
      if (rc != 0) continue;
      size_t expected = c.array       ? 3 * sizeof(double)
                        : c.type == 1 ? sizeof(int)
                        : c.type == 2 ? sizeof(double)
                                      : sizeof(char *);
      EXPECT_LE(byteswritten(buffer, sizeof buffer), expected) << c.what;
      answered.push_back(c.what);
    }
    return 0;
  };
  // The simplex point finds its work area through solvemodel. It is set for this one call and
  // cleared again before the MIP point is raised.
  record()->solvemodel = model;
  EXPECT_EQ(invoke(CB_WHERE_SIMPLEX), 0);
  record()->solvemodel = nullptr;
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(invoke(CB_WHERE_MIPSOL, nullptr, &sol), 0);
  EXPECT_EQ(invoke(CB_WHERE_IIS, nullptr, iis), 0);
  // The log line raises the fifth where point of the test, after simplex, MIP, MIPSOL and IIS.
  // Code 6004 is answered at each of them, so it is counted five times below.
  logmsg(menv(), "a line\n");
  model->lpwork = nullptr;
  // Every code of those where points, and the memory and time codes at each of them.
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 6004), 5);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 2001), 1);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 9006), 1);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 6001), 1);
}

TEST_F(CallbackTest, QueryValues) {
  activate();
  spxwork spx{};
  // The iteration count is the sum of the base and the current count, 3 + 4 = 7. The objective is
  // multiplied by its scale, 2.5 * 2.0 = 5.0.
  spx.iterbase = 3;
  spx.iters = 4;
  spx.objval = 2.5;
  spx.objscale = 2.0;
  spx.perturbstate = 2;
  spx.perturbflags[1] = 1;
  model->lpwork = &spx;
  record()->snapshot = cbmipsnap{1, 10.0, 4.0, 3.5, 7.0, 2.0, 1.0, 99.0, 5.0, 2, 6};
  // With sense -1 the MIP codes for objective and bound come back negated: 10 is read as -10 by
  // code 3000, 4 as -4 by 3001. The simplex objective 2001 keeps its sign and stays 5.0.
  model->data->objsense = -1;
  const double x[3] = {1.0, 0.5, 2.0};
  cbmipsoldata sol{nullptr, x, 17};
  // Distinct values reveal the layout: 9001 to 9003 read entries 0, 2 and 4, and 9004 to 9006 read
  // entries 1, 3 and 5.
  int32_t iis[6] = {10, 20, 30, 40, 50, 60};

  struct probe {
    int what;
    double expected;
  };
  // Integer answers are compared as doubles, which is exact for these sizes. Code 4002 is computed
  // from the vector: 1*1 + 2*0.5 + 3*2 = 8, negated by the sense to -8.
  std::vector<std::pair<int, std::vector<probe>>> byWhere = {
      {CB_WHERE_SIMPLEX, {{2000, 7.0}, {2001, 5.0}, {2004, 2}}},
      {CB_WHERE_MIP,
       {{3000, -10.0},
        {3001, -4.0},
        {3507, -3.5},
        {3002, 7.0},
        {3003, 2},
        {3004, 6},
        {3005, 2.0},
        {3006, 99.0},
        {3501, 5.0},
        {3502, 1.0},
        {3008, 1},
        {3503, 1},
        {3504, -1e100},
        {3505, -1}}},
      {CB_WHERE_MIPSOL,
       {{4002, -(1.0 + 1.0 + 6.0)},
        {4003, -1e100},
        {4004, 1e100},
        {4005, 0.0},
        {4006, 0},
        {4500, 17},
        {4502, 1e100}}},
      {CB_WHERE_IIS, {{9001, 10}, {9002, 30}, {9003, 50}, {9004, 20}, {9005, 40}, {9006, 60}}},
  };
  for (auto &entry : byWhere) {
    const int where = entry.first;
    const std::vector<probe> &probes = entry.second;
    SCOPED_TRACE(where);
    rec.action = [&, w = where](void *cbdata, int) {
      for (const probe &p : probes) {
        int type = 0, array = 0;
        EXPECT_EQ(ZLVgetcbwhatinfo(nullptr, p.what, &type, &array), 0);
        double value = 0.0;
        // ZLVcbget writes as many bytes as the code's type has, so an int code read straight into
        // a double would fill only half of it. The type query picks the right variable.
        if (type == 1) {
          int v = 0;
          EXPECT_EQ(ZLVcbget(cbdata, w, p.what, &v), 0) << p.what;
          value = v;
        } else {
          EXPECT_EQ(ZLVcbget(cbdata, w, p.what, &value), 0) << p.what;
        }
        EXPECT_EQ(value, p.expected) << p.what;
      }
      return 0;
    };
    record()->solvemodel = where == CB_WHERE_SIMPLEX ? model : nullptr;
    // MIPSOL and IIS read their answers from the data pointer of the invocation; simplex and MIP
    // read from the model's work area and the snapshot instead.
    void *data = where == CB_WHERE_MIPSOL ? static_cast<void *>(&sol)
                 : where == CB_WHERE_IIS  ? static_cast<void *>(iis)
                                          : nullptr;
    EXPECT_EQ(invoke(where, nullptr, data), 0);
  }
  record()->solvemodel = nullptr;
  model->lpwork = nullptr;

  // 4001 copies the solution in the model's space.
  rec.action = [&](void *cbdata, int where) {
    double got[3] = {0, 0, 0};
    EXPECT_EQ(ZLVcbget(cbdata, where, 4001, got), 0);
    // The sense of -1 is still set, yet the vector comes back as it was given: the sign change
    // concerns objective values only.
    EXPECT_EQ(std::vector<double>(got, got + 3), std::vector<double>(x, x + 3));
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MIPSOL, nullptr, &sol), 0);
}

TEST_F(CallbackTest, QueryErrors) {
  activate();
  // A zeroed record is not accepted as callback data, and neither is a null pointer; both give
  // 10011 even for a code that is valid at any where point.
  cbdata fake{};
  double value = 0.0;
  EXPECT_EQ(ZLVcbget(nullptr, 0, 6002, &value), 10011);
  EXPECT_EQ(ZLVcbget(&fake, 0, 6002, &value), 10011);

  // With both vectors absent the MIPSOL codes are known but have no value yet, which gives 10005.
  // The 10011 of the other cases means that the code does not apply there at all.
  cbmipsoldata empty{nullptr, nullptr, 0};
  rec.action = [&](void *cbdata, int where) {
    EXPECT_EQ(ZLVcbget(cbdata, where, 6002, nullptr), 10002);
    double v = 0.0;
    if (where == CB_WHERE_MIP) {
      // A code of another where point, and where 3 without a search or snapshot.
      EXPECT_EQ(ZLVcbget(cbdata, where, 4002, &v), 10011);
      EXPECT_EQ(ZLVcbget(cbdata, where, 3000, &v), 10011);
      EXPECT_EQ(ZLVcbget(cbdata, where, 12345, &v), 10011);
    } else if (where == CB_WHERE_MIPSOL) {
      // Neither vector, no search and no stored solution: not available yet.
      double x[3];
      EXPECT_EQ(ZLVcbget(cbdata, where, 4001, x), 10005);
      EXPECT_EQ(ZLVcbget(cbdata, where, 4002, &v), 10005);
      // The objective query stores its "no value" number although it reports an error, so v no
      // longer holds the 0.0 it started with.
      EXPECT_EQ(v, -1e100);
    } else {
      // No work area, solver state or data behind these where points.
      EXPECT_EQ(ZLVcbget(cbdata, where, where * 1000 + 1, &v), 10011) << where;
    }
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(invoke(CB_WHERE_MIPSOL, nullptr, &empty), 0);
  // At each of these points the action asks for code where * 1000 + 1, for example 2001 at simplex
  // and 9001 at IIS, while the source that would answer it is absent.
  for (int where : {CB_WHERE_SIMPLEX, CB_WHERE_BARRIER, CB_WHERE_IIS, CB_WHERE_NLBAR}) {
    EXPECT_EQ(invoke(where), 0);
  }
  // One MIP call, one MIPSOL call and the four of the loop; this makes sure the checks inside the
  // action did run.
  EXPECT_EQ(rec.wheres.size(), 6u);

  // The time and work codes need a record that belongs to a model.
  recorder envrec;
  ZLVenv *plain = env;
  // Registered on the fixture's environment and not through a model, so its record has no model.
  // The callback is in effect at once, and the log line below is enough to reach it.
  ASSERT_EQ(ZLVsetcallbackfuncenv(plain, recordcb, &envrec), 0);
  envrec.action = [](void *cbdata, int where) {
    double v = 0.0;
    EXPECT_EQ(ZLVcbget(cbdata, where, 6002, &v), 10011);
    EXPECT_EQ(ZLVcbget(cbdata, where, 6004, &v), 0);
    EXPECT_GT(v, 0.0);
    return 0;
  };
  logmsg(plain, "line\n");
  EXPECT_EQ(envrec.wheres, std::vector<int>{CB_WHERE_MESSAGE});
  // The registration is removed and the record released here because envrec is a local and must
  // not be called after the test body ends.
  ASSERT_EQ(ZLVsetcallbackfuncenv(plain, nullptr, nullptr), 0);
  cbfreestate(plain, &plain->cb);
}

TEST_F(CallbackTest, ErrorMessageBeforeTheCallbackSurvivesItsFailures) {
  activate();
  // Sets an error that is already pending when the callback starts. The invocation keeps it aside,
  // shows the callback an empty message, and puts it back at the end.
  seterror(menv(), 10003, 1, "Earlier message");
  rec.action = [this](void *cbdata, int) {
    EXPECT_EQ(std::string(ZLVgeterrormsg(menv())), "");
    // The where check comes before the arguments are used, so a cut with no entries and null
    // arrays is enough to get this message.
    EXPECT_EQ(ZLVcbcut(cbdata, 0, nullptr, nullptr, '<', 0.0), 10011);
    EXPECT_EQ(std::string(ZLVgeterrormsg(menv())), "User cuts only allowed from MIPNODE callback");
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(std::string(ZLVgeterrormsg(menv())), "Earlier message");
}

TEST_F(CallbackTest, CutsAndLazyConstraintsOnlyWhereAllowed) {
  activate();
  const int ind[2] = {0, 2};
  // The columns are 0 to 2, so 3 is the first index out of range.
  const int bad[1] = {3};  // the variable count
  const double val[2] = {1.0, 1.0};
  struct actcase {
    const char *name;
    int where;
    bool lazy;
    int lazyparam;
    const int *ind;
    int rc;  // -1: passed on to the cut code
    const char *message;
  };
  const actcase cases[] = {
      {"cut at where 3", CB_WHERE_MIP, false, 0, ind, 10011,
       "User cuts only allowed from MIPNODE callback"},
      {"cut at where 4", CB_WHERE_MIPSOL, false, 0, ind, 10011,
       "User cuts only allowed from MIPNODE callback"},
      {"cut at where 5", CB_WHERE_MIPNODE, false, 0, ind, -1, ""},
      {"cut with an unknown variable", CB_WHERE_MIPNODE, false, 0, bad, 10011, "Unknown variable"},
      {"lazy without LazyConstraints", CB_WHERE_MIPSOL, true, 0, ind, 10011,
       "Must set LazyConstraints parameter to use lazy constraints"},
      {"lazy at where 3", CB_WHERE_MIP, true, 1, ind, 10011,
       "Lazy constraints only allowed from MIPNODE or MIPSOL callback"},
      {"lazy at where 4", CB_WHERE_MIPSOL, true, 1, ind, 0, ""},
      {"lazy at where 5", CB_WHERE_MIPNODE, true, 1, ind, -1, ""},
  };
  for (const actcase &c : cases) {
    SCOPED_TRACE(c.name);
    menv()->par[P_LazyConstraints].i = c.lazyparam;
    // The value -2 appears in no row, so a callback that was never called cannot pass for a
    // result.
    int rc = -2;
    int cuts = -1;
    std::string message;
    rec.action = [&](void *cbdata, int) {
      const int len = c.ind == bad ? 1 : 2;
      rc = c.lazy ? ZLVcblazy(cbdata, len, c.ind, val, '<', 1.0)
                  : ZLVcbcut(cbdata, len, c.ind, val, '<', 1.0);
      // Read while the callback still runs. The count does not carry over between invocations:
      // both accepted rows at where 5 expect 1 although other rows run between them.
      cuts = record()->cutcount;
      message = ZLVgeterrormsg(menv());
      return 0;
    };
    cbmipsoldata sol{nullptr, nullptr, 0};
    void *data = c.where == CB_WHERE_MIPSOL ? static_cast<void *>(&sol) : &nodedata;
    // The result is not checked, because at where 5 an accepted row goes on to the cut code with a
    // zeroed search, and its answer is not the subject here.
    invoke(c.where, c.where == CB_WHERE_MIPNODE ? &search : nullptr, data);
    if (c.rc == -1) {
      // The row passed every check of the callback layer.
      EXPECT_NE(rc, 10011);
      EXPECT_EQ(cuts, 1);
    } else {
      EXPECT_EQ(rc, c.rc);
    }
    if (c.rc > 0) {
      EXPECT_EQ(message, c.message);
    }
  }

  // A concurrent job's copy is not the model the callback belongs to.
  ZLVmodel *job = newmodel("job", 3, "C");
  menv()->par[P_LazyConstraints].i = 1;
  // The lazy constraint would be allowed otherwise, as the parameter is 1 and the where code is
  // MIPSOL. Only the difference between solvemodel and the record's model causes the refusal.
  record()->solvemodel = job;
  int rc = 0;
  std::string message;
  rec.action = [&](void *cbdata, int) {
    rc = ZLVcblazy(cbdata, 2, ind, val, '<', 1.0);
    message = ZLVgeterrormsg(menv());
    return 0;
  };
  cbmipsoldata sol{nullptr, nullptr, 0};
  invoke(CB_WHERE_MIPSOL, nullptr, &sol);
  EXPECT_EQ(rc, 10011);
  EXPECT_EQ(message, "Lazy constraints not supported in concurrent MIP");
  record()->solvemodel = nullptr;
}

TEST_F(CallbackTest, OnlyFlaggedParametersChangeFromACallback) {
  activate();
  struct parcase {
    const char *name;
    int where;
    std::function<int(void *)> call;
    int rc;
    // A null message means that the text is not compared for that row.
    const char *message;
  };
  const parcase cases[] = {
      {"polling", CB_WHERE_POLLING,
       [](void *cb) { return ZLVcbsetdblparam(cb, "TimeLimit", 10.0); }, 10011,
       "Parameter changes are not allowed if where == 0"},
      {"log line", CB_WHERE_MESSAGE,
       [](void *cb) { return ZLVcbsetdblparam(cb, "TimeLimit", 10.0); }, 10011,
       "Parameter changes are not allowed if where == 6"},
      {"unknown name", CB_WHERE_MIP,
       [](void *cb) { return ZLVcbsetintparam(cb, "NoSuchParam", 1); }, 10007,
       "Unknown parameter: NoSuchParam"},
      {"not flagged", CB_WHERE_MIP, [](void *cb) { return ZLVcbsetintparam(cb, "Threads", 2); },
       10011, "Parameter not settable in callback"},
      {"string form of a flagged one", CB_WHERE_MIP,
       [](void *cb) { return ZLVcbsetstrparam(cb, "TimeLimit", "5"); }, 10011, nullptr},
      {"out of range", CB_WHERE_MIP,
       [](void *cb) { return ZLVcbsetdblparam(cb, "TimeLimit", -1.0); }, 10008, nullptr},
      {"TimeLimit", CB_WHERE_MIP, [](void *cb) { return ZLVcbsetdblparam(cb, "TimeLimit", 10.0); },
       0, nullptr},
      {"NodeLimit as text", CB_WHERE_SIMPLEX,
       [](void *cb) { return ZLVcbsetparam(cb, "NodeLimit", "5"); }, 0, nullptr},
      {"BarIterLimit", CB_WHERE_BARRIER,
       [](void *cb) { return ZLVcbsetintparam(cb, "BarIterLimit", 7); }, 0, nullptr},
  };
  for (const parcase &c : cases) {
    SCOPED_TRACE(c.name);
    int rc = -1;
    rec.action = [&](void *cbdata, int where) {
      // The "Set parameter" line of a change is a nested where-6 point.
      if (where != c.where) return 0;
      rc = c.call(cbdata);
      // The message has to be read inside the callback, since the invocation restores the earlier
      // one as soon as the callback returns.
      if (c.message != nullptr) {
        EXPECT_EQ(std::string(ZLVgeterrormsg(menv())), c.message);
      }
      return 0;
    };
    // A where-6 point needs a log line as its data, so it is raised by printing one; the other
    // codes are raised directly.
    if (c.where == CB_WHERE_MESSAGE) {
      logmsg(menv(), "line\n");
    } else {
      invoke(c.where);
    }
    EXPECT_EQ(rc, c.rc);
  }
  EXPECT_EQ(menv()->par[P_TimeLimit].d, 10.0);
  // The parameter was given as the text "5" but is stored as a double, which shows that the text
  // form converts to the parameter's own type.
  EXPECT_EQ(menv()->par[P_NodeLimit].d, 5.0);
  EXPECT_EQ(menv()->par[P_BarIterLimit].i, 7);
  // Still the default 0: the refused change to 2 did not get through.
  EXPECT_EQ(menv()->par[P_Threads].i, 0);
  EXPECT_NE(log.find("Set parameter TimeLimit to value 10"), std::string::npos);
  EXPECT_EQ(ZLVcbsetintparam(nullptr, "NodeLimit", 1), 10011);
}

TEST_F(CallbackTest, UserSolutionsWaitForTheNextNodeCallback) {
  activate();
  const double x1[3] = {1, 2, 3};
  const double x2[3] = {4, 5, 6};
  double obj = 0.0;
  rec.action = [&](void *cbdata, int where) {
    if (where == CB_WHERE_MIP) {
      EXPECT_EQ(ZLVcbsolution(cbdata, x1, &obj), 0);
    }
    if (where == CB_WHERE_MIPSOL) {
      EXPECT_EQ(ZLVcbsolution(cbdata, x2, &obj), 0);
    }
    if (where == CB_WHERE_SIMPLEX) {
      EXPECT_EQ(ZLVcbsolution(cbdata, x2, &obj), 10011);
    }
    // No objective is known when the solution is merely queued, so the output is set to 1e101.
    EXPECT_EQ(obj, 1e101);
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  cbmipsoldata sol{nullptr, x1, 0};
  EXPECT_EQ(invoke(CB_WHERE_MIPSOL, nullptr, &sol), 0);
  EXPECT_EQ(invoke(CB_WHERE_SIMPLEX), 0);
  // The simplex call was refused, so just the MIP and MIPSOL solutions wait, in the order they
  // were given.
  ASSERT_EQ(record()->npending, 2);
  EXPECT_EQ(std::vector<double>(record()->pending[0], record()->pending[0] + 3),
            std::vector<double>(x1, x1 + 3));
  EXPECT_EQ(std::vector<double>(record()->pending[1], record()->pending[1] + 3),
            std::vector<double>(x2, x2 + 3));
  EXPECT_GE(record()->pendingcap, 16);

  // The next node callback hands them to the node (what the node's completion answers in this
  // build is passed on) and empties the list.
  rec.wheres.clear();
  double nodeobj = 0.0;
  // The expected answer comes from calling the completion step directly with the same node data,
  // so the test does not fix a particular result code.
  const int expected = solfromcallback(&nodedata, model, x1, &nodeobj);
  EXPECT_EQ(invoke(CB_WHERE_MIPNODE, &search, &nodedata), expected);
  EXPECT_EQ(record()->npending, 0);
  EXPECT_EQ(record()->pending, nullptr);
}

TEST_F(CallbackTest, ProceedAndStopRequests) {
  activate();
  ZLVmodel *other = newmodel("other", 2, "C");
  rec.action = [&](void *cbdata, int) {
    EXPECT_EQ(ZLVcbproceed(cbdata), 0);
    // The model passed and the record's model differ. The error goes to the environment of the
    // model that was passed, which is why the message is read from other->env.
    EXPECT_EQ(ZLVcbstoponemultiobj(other, cbdata, 0), 10011);
    EXPECT_EQ(std::string(ZLVgeterrormsg(other->env)), "Model doesn't match cbdata");
    // A single-objective model does not match either.
    EXPECT_EQ(ZLVcbstoponemultiobj(model, cbdata, 0), 10011);
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  // The request outlives the callback that made it.
  EXPECT_EQ(menv()->proceedreq, 1);
  EXPECT_EQ(ZLVcbproceed(nullptr), 10011);
  EXPECT_EQ(ZLVcbstoponemultiobj(nullptr, nullptr, 0), 10011);
  // Without a multi-objective run there is nothing to stop.
  EXPECT_EQ(ZLVcbstoponemultiobj(model, nullptr, 0), 0);
  // The answer -1 means that no objective has been asked to stop.
  EXPECT_EQ(mobjstopreq(model), -1);
}

TEST_F(CallbackTest, SolFilesWritesOneFilePerNewSolutionUnlessALazyConstraintCame) {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char pattern[] = "/tmp/zelvon-cbtest-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const std::string prefix = (dir / "sol").string();
  ASSERT_EQ(ZLVsetstrparam(menv(), "SolFiles", prefix.c_str()), 0);
  model->runinprogress = 1;
  // The hook the optimize entry installs when no user callback is set: untimed, where 4 only.
  ASSERT_EQ(cbinstall(menv(), model, nullcb, nullptr, nullptr, 1, 1 << CB_WHERE_MIPSOL), 0);
  // With costs 1, 2, 3 this gives 1 + 0 + 7.5 = 8.5, the objective value expected in the file
  // header.
  const double x[3] = {1.0, 0.0, 2.5};
  // Files are numbered from 0, so two solutions give sol_0 and sol_1.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(cbinvokemipsol(menv(), nullptr, nullptr, x, 0, nullptr), 0);
  }
  EXPECT_EQ(record()->callcount, 0.0);
  std::ifstream in(dir / "sol_0.sol");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "# Solution for model cbmodel\n# Objective value = 8.5\nx 1\ny 0\nz 2.5\n");
  EXPECT_TRUE(fs::exists(dir / "sol_1.sol"));

  // A user callback that tries a lazy constraint (even a refused one) rejects the solution.
  activate();
  menv()->par[P_LazyConstraints].i = 1;
  const int bad[1] = {3};
  const double one[1] = {1.0};
  // The constraint is refused because of its index, but the attempt alone marks the solution as
  // rejected. No file is written and no number is used up, so the next file is still sol_2.
  rec.action = [&](void *cbdata, int) {
    EXPECT_EQ(ZLVcblazy(cbdata, 1, bad, one, '<', 1.0), 10011);
    return 0;
  };
  EXPECT_EQ(cbinvokemipsol(menv(), nullptr, nullptr, x, 0, nullptr), 0);
  EXPECT_FALSE(fs::exists(dir / "sol_2.sol"));
  // Without one the next file follows; a mask without where 4 still gets its file.
  rec.action = nullptr;
  // The mask leaves out where 4, so the user function is not called, but the solution file does
  // not depend on the mask.
  ASSERT_EQ(ZLVsetcallbackfuncadv(model, recordcb, &rec, 1 << CB_WHERE_MIP), 0);
  menv()->log.usercb = menv()->callback;
  rec.wheres.clear();
  EXPECT_EQ(cbinvokemipsol(menv(), nullptr, nullptr, x, 0, nullptr), 0);
  EXPECT_TRUE(rec.wheres.empty());
  EXPECT_TRUE(fs::exists(dir / "sol_2.sol"));

  // An unwritable prefix fails with the file name.
  const std::string badprefix = (dir / "missing" / "sol").string();
  // Three files have been written by now, so the failing name carries the number 3. The directory
  // in the prefix does not exist, which makes opening the file fail.
  ASSERT_EQ(ZLVsetstrparam(menv(), "SolFiles", badprefix.c_str()), 0);
  menv()->log.usercb = menv()->callback;
  EXPECT_EQ(cbinvokemipsol(menv(), nullptr, nullptr, x, 0, nullptr), 10013);
  EXPECT_EQ(std::string(ZLVgeterrormsg(menv())),
            "Unable to write to solution file '" + badprefix + "_3.sol'");
  model->runinprogress = 0;
  fs::remove_all(dir);
}

TEST_F(CallbackTest, LogCallbackReceivesEveryLineOnceInOrder) {
  std::vector<std::string> lines;
  auto collect = [](const char *line, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(line);
  };
  ASSERT_EQ(ZLVsetlogcallbackfunc(model, collect, &lines), 0);
  activate();  // the user callback takes the lines as where-6 points too
  std::vector<std::string> messages;
  rec.action = [&](void *cbdata, int where) {
    const char *line = nullptr;
    if (where == CB_WHERE_MESSAGE && ZLVcbget(cbdata, where, 6001, &line) == 0) {
      messages.push_back(line);
    }
    return 0;
  };
  // The text after the newline is held back: "first\n" is delivered at once, and "sec" waits until
  // the next call completes it to "second\n".
  logmsg(menv(), "first\nsec");
  logmsg(menv(), "ond\n");
  logmsg(menv(), "%d\n", 3);
  const std::vector<std::string> expected = {"first\n", "second\n", "3\n"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(messages, expected);

  zelvon::logcallbackfn got = nullptr;
  void *data = nullptr;
  ASSERT_EQ(ZLVgetlogcallbackfuncenv(menv(), &got, &data), 0);
  EXPECT_EQ(data, &lines);
  // Both outputs of the getter may be null.
  ASSERT_EQ(ZLVgetlogcallbackfuncenv(menv(), nullptr, nullptr), 0);
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(menv(), nullptr, nullptr), 0);
  logmsg(menv(), "dropped\n");
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(ZLVsetlogcallbackfuncenv(nullptr, nullptr, nullptr), 10002);
  EXPECT_EQ(ZLVsetlogcallbackfunc(nullptr, nullptr, nullptr), 10002);
}

TEST_F(CallbackTest, WorkCountRaisedFromManyThreadsReachesEveryParent) {
  activate();
  ZLVmodel *sub = newmodel("sub", 2, "C");
  // The sub-solve's environment inherits the callback below the model's record.
  ASSERT_EQ(cbcopysettings(sub->env, menv()), 0);
  cbdata *child = sub->env->cb;
  ASSERT_NE(child, nullptr);
  // The child record links to the parent's record but keeps the user's model, so a callback raised
  // from the sub-solve still presents the model the user knows.
  EXPECT_EQ(child->cbparent, record());
  EXPECT_EQ(child->model, model);
  EXPECT_EQ(sub->env->log.usercb, recordcb);
  constexpr int kThreads = 8;
  constexpr int kSteps = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([child, t] {
      // Raising sets the count to a larger value and does not add. The values k * 8 + t interleave
      // across the threads, so they compete for the maximum all the way and a lost update could
      // show in the final count.
      for (int k = 1; k <= kSteps; ++k) cbraisework(child, 1.0 * (k * kThreads + t));
    });
  }
  for (std::thread &t : threads) t.join();
  // The largest value raised by any thread: 2000 * 8 + 7 = 16007.
  const double top = 1.0 * (kSteps * kThreads + kThreads - 1);
  EXPECT_EQ(cbworkcount(child), top);
  EXPECT_EQ(cbworkcount(record()), top);
  // The work what code reads it in work units.
  rec.action = [&](void *cbdata, int where) {
    double units = 0.0;
    EXPECT_EQ(ZLVcbget(cbdata, where, 6003, &units), 0);
    EXPECT_EQ(units, top * 1e-9);
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MIP), 0);
  // The action compares with the old count and would fail on the next call, which doubles it.
  rec.action = nullptr;
  // An invocation with a work record raises the count along the chain too.
  workctr work{};
  work.work = 2 * top;
  EXPECT_EQ(cbinvoke(sub->env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, &work), 0);
  EXPECT_EQ(cbworkcount(record()), 2 * top);
}

TEST_F(CallbackTest, SubSolveContinuesTheParentsClock) {
  activate();
  // Fixed values that a newly started clock would not produce, so equality shows that they were
  // taken over from the parent's record.
  record()->starttime = 123.0;
  record()->lastcalltime = 124.0;
  ZLVmodel *sub = newmodel("sub", 2, "C");
  ASSERT_EQ(cbinstall(sub->env, model, recordcb, nullptr, &rec, 0, CB_WHEREALL), 0);
  EXPECT_EQ(sub->env->cb->starttime, 123.0);
  EXPECT_EQ(sub->env->cb->lastcalltime, 124.0);
  // Without a user callback the internal words travel instead.
  ZLVmodel *leaf = newmodel("leaf", 1, "C");
  // With no user callback in effect, cbcopysettings passes on the internal function, its model and
  // its data instead.
  sub->env->log.usercb = nullptr;
  sub->env->internalcb = internalcbrec{nullcb, sub, &rec};
  ASSERT_EQ(cbcopysettings(leaf->env, sub->env), 0);
  EXPECT_EQ(leaf->env->internalcb.fn, nullcb);
  EXPECT_EQ(leaf->env->internalcb.model, sub);
  EXPECT_EQ(leaf->env->log.usercb, nullptr);
}

TEST_F(CallbackTest, RelayPollsTheParentThroughTheInternalCallback) {
  activate();
  ZLVmodel *sub = newmodel("sub", 2, "C");
  // The sub-solve has no user function, only an internal one whose data is the parent environment.
  // A simplex point in the sub-solve therefore arrives at the user as a polling point of the
  // parent.
  ASSERT_EQ(cbinstall(sub->env, sub, nullptr, envrelayinvoke, menv(), 1, CB_WHEREALL), 0);
  record()->lastcalltime = 0.0;
  EXPECT_EQ(cbinvoke(sub->env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, nullptr), 0);
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_WHERE_POLLING});
  EXPECT_EQ(sub->incallback, 0);
  // A terminating sub-solve does not relay.
  sub->env->terminate = 1;
  // Reset again so that the polling throttle cannot be the reason for the missing call; only the
  // terminate flag is.
  record()->lastcalltime = 0.0;
  EXPECT_EQ(cbinvoke(sub->env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, nullptr), 0);
  EXPECT_EQ(rec.wheres.size(), 1u);
  sub->env->terminate = 0;
}

// A multi-objective run as the driver sets it up: the user's model with two objectives, its
// working copy with the relay installed, and the relay record.
class RelayTest : public CallbackTest {
 protected:
  void SetUp() override {
    CallbackTest::SetUp();
    // Must come before the relay is installed, because the install below derives its mask from the
    // user's record.
    activate();
    savednumobj = model->data->numobj;
    // Only the count is raised; no data for a second objective is added. TearDown therefore
    // restores the old count before the base class takes the model down.
    model->data->numobj = 2;
    ZLVmodel *working = nullptr;
    std::vector<double> obj = {1.0, 1.0, 1.0};
    ASSERT_EQ(
        ZLVnewmodel(env, &working, "working", 3, obj.data(), nullptr, nullptr, nullptr, nullptr),
        0);
    model->mobjmodel = working;  // freed with the model
    relay.passindex = 0;
    relay.usermodel = model;
    relay.passiters = iters;
    relay.passobjval = objval;
    relay.passobjbound = objbound;
    relay.passstatus = status;
    relay.passgap = gap;
    relay.passnodes = nodes;
    relay.passopen = open;
    relay.passruntime = runtime;
    relay.passwork = work;
    relay.crushsol = crush;
    working->env->log.logcb = nullptr;  // pass lines reach the log only through the relay
    // The message bit is added to the user's mask because pass lines reach the log through the
    // relay alone; without it they would be lost when the user did not ask for where 6.
    ASSERT_EQ(cbinstall(working->env, working, cbrelay, nullptr, &relay, 1,
                        record()->wheremask | (1 << CB_WHERE_MESSAGE)),
              0);
    record()->relayrec = &relay;
  }

  void TearDown() override {
    // The relay is a member of this fixture, so the record drops its pointer before the base class
    // cleans up.
    record()->relayrec = nullptr;
    model->data->numobj = savednumobj;
    CallbackTest::TearDown();
  }

  ZLVmodel *working() const { return model->mobjmodel; }

  // Raises the point on the working copy's environment, as a pass would, so the call goes through
  // the relay. The inherited invoke raises it on the user's own environment.
  int relayinvoke(int where, void *search = nullptr, void *data = nullptr) {
    return cbinvoke(working()->env, search, where, data, 0, nullptr);
  }

  mobjwork relay{};
  int32_t savednumobj = 0;
  // These arrays and the ones below are indexed by pass. A gap of 1e101 means that the pass has
  // none yet, so code 8008 answers 10005 for pass 0 and 0.5 for pass 1.
  double iters[2] = {11, 12}, objval[2] = {5, 6}, objbound[2] = {4, 5}, gap[2] = {1e101, 0.5};
  double nodes[2] = {1, 2}, open[2] = {0, 1}, runtime[2] = {0.5, 0.25}, work[2] = {3, 4};
  int32_t status[2] = {2, 9};
  double crush[3] = {0, 0, 0};
};

TEST_F(RelayTest, PassCallbacksReachTheUserWithTheUsersModelAndRecord) {
  // The values sit on the working copy's record, while the user's callback is handed the user's
  // record. Reading 42.0 through that record shows that the query is led on to the pass.
  working()->env->cb->snapshot = cbmipsnap{1, 42.0, 40.0, 39.0, 3, 1, 0, 10, 0, 1, 0};
  void *seen = nullptr;
  double best = 0.0;
  rec.action = [&](void *cbdata, int where) {
    seen = cbdata;
    EXPECT_EQ(ZLVcbget(cbdata, where, 3000, &best), 0);
    return 0;
  };
  EXPECT_EQ(relayinvoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_WHERE_MIP});
  EXPECT_EQ(rec.models, std::vector<ZLVmodel *>{model});
  EXPECT_EQ(seen, record());
  EXPECT_EQ(best, 42.0);
  EXPECT_EQ(relay.subrec, working()->env->cb);
  EXPECT_EQ(model->incallback, 0);

  // Log lines of a pass reach the user's sinks and the user's where-6 callback.
  rec.wheres.clear();
  rec.action = nullptr;
  logmsg(working()->env, "pass line\n");
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_WHERE_MESSAGE});
  EXPECT_NE(log.find("pass line\n"), std::string::npos);
}

TEST_F(RelayTest, ContinuousPassesOnlyPollTheUser) {
  // The working copy was created without column types and is continuous, so its simplex points are
  // reduced to polling. The last call time is cleared by hand because relayinvoke, unlike invoke,
  // does not do it.
  relay.passmodel = working();  // an LP
  record()->lastcalltime = 0.0;
  EXPECT_EQ(relayinvoke(CB_WHERE_SIMPLEX), 0);
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_WHERE_POLLING});
}

TEST_F(RelayTest, StoppingTheCurrentObjectiveSkipsItsCallbacks) {
  working()->env->cb->snapshot.flag = 1;
  // Index -1 means the objective now being solved, which is pass 0 here, so mobjstopreq answers 0
  // afterwards. Returning the result makes a refused stop visible in the next check.
  rec.action = [&](void *cbdata, int) { return ZLVcbstoponemultiobj(model, cbdata, -1); };
  EXPECT_EQ(relayinvoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(relay.stopflag, 1);
  EXPECT_EQ(mobjstopreq(model), 0);
  EXPECT_EQ(cbrelaystopreq(&relay), 1);
  rec.wheres.clear();
  EXPECT_EQ(relayinvoke(CB_WHERE_MIP), 0);
  EXPECT_TRUE(rec.wheres.empty());
}

TEST_F(RelayTest, PassResultsAtWhere8) {
  // Selects the second entry of each result array: status 9, objective 6.0, gap 0.5 and work 4.0.
  relay.passindex = 1;
  relay.passcounter = 7;
  std::vector<double> last = {1, 2, 3};
  rec.action = [&](void *cbdata, int where) {
    int i = 0;
    double d = 0.0;
    EXPECT_EQ(ZLVcbget(cbdata, where, 8001, &i), 0);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(ZLVcbget(cbdata, where, 8002, &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(ZLVcbget(cbdata, where, 8007, &i), 0);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(ZLVcbget(cbdata, where, 8005, &d), 0);
    EXPECT_EQ(d, 6.0);
    EXPECT_EQ(ZLVcbget(cbdata, where, 8008, &d), 0);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(ZLVcbget(cbdata, where, 8012, &d), 0);
    EXPECT_EQ(d, 4.0);
    double x[3];
    // The first invocation has no stored solution and gets 10005; the second runs after lastsol
    // has been set and gets the vector.
    EXPECT_EQ(ZLVcbget(cbdata, where, 8003, x), relay.lastsol != nullptr ? 0 : 10005);
    EXPECT_EQ(ZLVcbget(cbdata, where, 3000, &d), 10011);
    return 0;
  };
  // Where 8 is raised by the driver between passes on the user's own environment, so this uses
  // invoke and not relayinvoke.
  EXPECT_EQ(invoke(CB_WHERE_MULTIOBJ), 0);
  relay.lastsol = last.data();
  EXPECT_EQ(invoke(CB_WHERE_MULTIOBJ), 0);
  // Before the pass has a gap.
  relay.passindex = 0;
  rec.action = [](void *cbdata, int where) {
    double d = 0.0;
    EXPECT_EQ(ZLVcbget(cbdata, where, 8008, &d), 10005);
    return 0;
  };
  EXPECT_EQ(invoke(CB_WHERE_MULTIOBJ), 0);
  EXPECT_EQ(rec.wheres.size(), 3u);
}

TEST_F(RelayTest, TimeLimitSetInAMipPassAppliesToThePassOnly) {
  // An integer model, so the pass counts as a MIP and its callbacks reach the user in full instead
  // of as polling.
  ZLVmodel *pass = newmodel("pass", 3, "I");
  relay.passmodel = pass;
  working()->env->cb->snapshot.flag = 1;
  rec.action = [](void *cbdata, int) { return ZLVcbsetdblparam(cbdata, "TimeLimit", 7.0); };
  EXPECT_EQ(relayinvoke(CB_WHERE_MIP), 0);
  // The limit lands on the environment of the pass model only; the user's and the working copy's
  // environments keep the default of 1e100.
  EXPECT_EQ(pass->env->par[P_TimeLimit].d, 7.0);
  EXPECT_EQ(menv()->par[P_TimeLimit].d, 1e100);
  EXPECT_EQ(working()->env->par[P_TimeLimit].d, 1e100);

  // Without a pass model the working copy takes the change and keeps it.
  relay.passmodel = nullptr;
  rec.action = [](void *cbdata, int) { return ZLVcbsetdblparam(cbdata, "WorkLimit", 3.0); };
  EXPECT_EQ(relayinvoke(CB_WHERE_MIP), 0);
  EXPECT_EQ(working()->env->par[P_WorkLimit].d, 3.0);
  EXPECT_EQ(menv()->par[P_WorkLimit].d, 1e100);
}

}  // namespace
}  // namespace zelvon::test
