// Attribute handlers: model statistics, objectives and scenarios, solution quality, attribute
// values from name lists, per-object data and the solution getters.
#include <cmath>
#include <string>
#include <vector>

#include "attrfixture.h"
#include "env/attrs/attrfiles.h"
#include "env/attrs/attrstats.h"
#include "features/iis/iis.h"
#include "features/multiobj/scenresult.h"
#include "model/update/pending.h"
#include "runtime/dfltab.h"

namespace zelvon::test {
namespace {

// Checks attribute reads, writes and name-list loads on the fixture's small model, without running
// a solve. Most tests change the model's data or plant a result record by hand, then read
// attributes through the public calls and compare the value, error code or message. Where a
// planted MIP record must be seen by the quality attributes, attrbindmipres follows the planting.
// Loads from name lists are checked in the pending record, since they wait there for an update.
// MultiObjTest extends the base with a second objective that it builds and frees itself.
constexpr double NONE = -12345;

class HandlerTest : public attrfixture {
 protected:
  // Collects the log lines of the model's environment.
  void capturelog() {
    // Works on the environment of the model loaded at the time of the call, so a test that reloads
    // the model should call this afterwards. The callback captures nothing, which lets it convert
    // to a plain function pointer; log_ reaches it through logcbdata. TearDown runs before log_ is
    // destroyed, so the pointer stays valid while the model lives.
    ZLVenv *e = menv();
    e->par[P_OutputFlag].i = 1;
    e->par[P_LogToConsole].i = 0;
    e->log.logcb = [](const char *line, void *data) {
      static_cast<std::string *>(data)->append(line);
    };
    e->log.logcbdata = &log_;
  }

  // Two buffers of NUL-terminated strings for the name-list loaders.
  static std::string pack(std::vector<std::string> items) {
    std::string out;
    // The NUL is added by hand because append copies just the characters. An empty item still
    // takes a slot: {"", "tagged"} becomes one NUL, then "tagged" and its NUL. The entry count is
    // passed to the loaders separately.
    for (const std::string &s : items) out.append(s).push_back('\0');
    return out;
  }

  int readerror(const char *name) {
    // The value read is dropped. Callers compare the returned code and can then check message()
    // for the same failure.
    double v = 0;
    return dbl(name, &v);
  }

  std::string log_;
};

// ---- Coefficient statistics ------------------------------------------------------------------

TEST_F(HandlerTest, CoefficientStatisticsOfASmallModel) {
  // Signs are ignored: the objective 1, 2, -1 gives a largest coefficient of 2 and a smallest of
  // 1. The right-hand side 0 of c2 is skipped, so the smallest is 1. The model has no quadratic
  // part, and those entries read 0 instead of failing.
  struct statcase {
    const char *name;
    double value;
  };
  // Bounds 10, 0.5, 2 count (0 and the infinite ones do not); the matrix holds 1, 1, 1, 1, 2, -1.
  const statcase cases[] = {
      {"MaxCoeff", 2},    {"MinCoeff", 1},    {"MaxBound", 10},    {"MinBound", 0.5},
      {"MaxObjCoeff", 2}, {"MinObjCoeff", 1}, {"MaxRHS", 4},       {"MinRHS", 1},
      {"MaxQCCoeff", 0},  {"MinQCCoeff", 0},  {"MaxQCLCoeff", 0},  {"MinQCLCoeff", 0},
      {"MaxQCRHS", 0},    {"MinQCRHS", 0},    {"MaxQObjCoeff", 0}, {"MinQObjCoeff", 0}};
  for (const statcase &c : cases) EXPECT_EQ(dblor(c.name), c.value) << c.name;
  // Checks slots of the raw array as well as the named attributes. The two values differ (4 and
  // 10), so swapping the slots would show.
  double stats[STAT_COUNT];
  ASSERT_EQ(attrgetmodelstats(model_, stats), 0);
  EXPECT_EQ(stats[4], 4);   // largest right-hand side before the bounds
  EXPECT_EQ(stats[6], 10);  // largest bound
}

TEST_F(HandlerTest, StoredZeroCoefficientIsCounted) {
  // This is x's coefficient in c0. Unlike a zero bound, a zero stored in the matrix counts and
  // pulls the minimum down to 0. The edit has to come before the first statistics read, because
  // the values are kept from then on.
  model_->data->vval[0] = 0.0;
  EXPECT_EQ(dblor("MinCoeff"), 0);
  EXPECT_EQ(dblor("MaxCoeff"), 2);
}

TEST_F(HandlerTest, StatisticsAreKeptUntilTheRecordIsDropped) {
  EXPECT_EQ(dblor("MaxCoeff"), 2);
  // This is z's coefficient in c1, raised from 2 to 8 behind the back of the kept record, so the
  // next read still gives 2.
  model_->data->vval[4] = 8.0;
  EXPECT_EQ(dblor("MaxCoeff"), 2);
  // The record is freed and its pointer cleared, then the attribute table is rebuilt. The next
  // read has to scan the matrix again and finds the 8.
  envfree(menv(), model_->stats);
  model_->stats = nullptr;
  attrfreetable(model_);
  ASSERT_EQ(attrbuildtable(model_), 0);
  EXPECT_EQ(dblor("MaxCoeff"), 8);
}

// ---- Objectives and scenarios ----------------------------------------------------------------

TEST_F(HandlerTest, SingleObjectiveModel) {
  int v = 0;
  EXPECT_EQ(intattr("NumObj", &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(intattr("IsMultiObj", &v), 0);
  EXPECT_EQ(v, 0);
  double w = 0;
  // The same message comes with different codes: reading the weight is a range error, while
  // reading the pass is missing data.
  EXPECT_EQ(dbl("ObjNWeight", &w), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(message(), "It isn't a multi-objective model");
  EXPECT_EQ(intattr("ObjNPass", &v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(message(), "It isn't a multi-objective model");
  // The setter reports the selection against the objective count, so its message differs from the
  // getter's.
  EXPECT_EQ(ZLVsetdblattr(model_, "ObjNWeight", 2.0), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(message(), "Value of parameter ObjNumber is larger than the number of objectives");
  EXPECT_EQ(dbl("ObjPassNObjVal", &w), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// Adds two objectives directly to the model data, without going through the pending changes. What
// SetUp allocates here is released again in TearDown while the model and its environment still
// exist.
class MultiObjTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    mdldata *d = model_->data;
    ASSERT_EQ(dfltabcreate(menv(), &d->objn, 3, 2, 0.0), 0);
    double *row = nullptr;
    // Row 1 belongs to objective 1, the one select(1) picks. Its entry 2 is the coefficient of z.
    ASSERT_EQ(dfltabopenrow(menv(), d->objn, 1, 1, &row), 0);
    row[2] = 5.0;
    dfltabcloserow(d->objn, &row);
    d->numobj = 2;
    d->objncon = vector({0, 1.5});
    d->objnweight = vector({1, -2});
    d->objnpriority = block<int32_t>(2);
    d->objnreltol = vector({0, 0});
    d->objnabstol = vector({0, 0});
    d->objnname = block<char *>(2);
  }
  void TearDown() override {
    // The tables go before the base TearDown, which frees the model. Clearing each pointer and the
    // count leaves ZLVfreemodel no reference to freed blocks.
    mdldata *d = model_->data;
    dfltabfree(menv(), &d->objn);
    for (double **a : {&d->objncon, &d->objnweight, &d->objnreltol, &d->objnabstol}) {
      envfree(menv(), *a);
      *a = nullptr;
    }
    envfree(menv(), d->objnpriority);
    // No name strings were set, so freeing the array of pointers is enough.
    envfree(menv(), d->objnname);
    d->objnpriority = nullptr;
    d->objnname = nullptr;
    d->numobj = 0;
    HandlerTest::TearDown();
  }
  void select(int obj, int pass = -1) {
    // Sets the selection parameters directly in the model's own environment. A pass of -1 names no
    // pass, so the results are looked up by objective; a pass of 0 or more takes precedence over
    // the objective.
    menv()->par[P_ObjNumber].i = obj;
    menv()->par[P_ObjPassNumber].i = pass;
  }
};

TEST_F(MultiObjTest, ObjectiveSelection) {
  select(1);
  double v[3] = {};
  ASSERT_EQ(ZLVgetdblattrarray(model_, "ObjN", 0, 3, v), 0);
  EXPECT_EQ(v[2], 5.0);
  EXPECT_EQ(dblor("ObjNCon"), 1.5);
  EXPECT_EQ(dblor("ObjNWeight"), -2);
  int n = 0;
  EXPECT_EQ(intattr("NumObj", &n), 0);
  EXPECT_EQ(n, 2);
  // With two objectives the valid numbers are 0 and 1, so 2 is the first one refused.
  select(2);
  EXPECT_EQ(readerror("ObjNCon"), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(message(), "Value of parameter ObjNumber is larger than the number of objectives");
  // Setters check the selection against the objective count too.
  EXPECT_EQ(ZLVsetdblattr(model_, "ObjNWeight", 3.0), ZLV_ERROR_VALUE_OUT_OF_RANGE);
}

TEST_F(MultiObjTest, PassResults) {
  int v = -1;
  EXPECT_EQ(intattr("NumObjPasses", &v), 0);
  EXPECT_EQ(v, 0);
  mdlmipinfo *mip = mipinfo(ZLV_OPTIMAL);
  mip->numpasses = 2;
  mip->numpassobjs = 2;
  // Entry p holds the objective handled in pass p: pass 0 ran objective 1 and pass 1 ran objective
  // 0. The reversed order makes a mix-up of pass and objective numbers visible.
  auto *objpass = block<int32_t>(2);
  objpass[0] = 1;
  objpass[1] = 0;
  mip->runarrays[MIPRUN_OBJPASS] = objpass;
  mip->runarrays[MIPRUN_OBJVAL] = vector({11, 22});
  auto *status = block<int32_t>(2);
  status[0] = ZLV_OPTIMAL;
  status[1] = ZLV_TIME_LIMIT;
  mip->runarrays[MIPRUN_STATUS] = status;
  struct passcase {
    int obj, pass;
    double objval;
    int status;
  };
  // Objective 0 without a pass is found in pass 1, giving 22 and the time limit. Objective 1 is
  // found in pass 0, giving 11. In the last case pass 0 is asked for outright and wins over
  // objective 0, so the result is again 11.
  const passcase cases[] = {
      {0, -1, 22, ZLV_TIME_LIMIT}, {1, -1, 11, ZLV_OPTIMAL}, {0, 0, 11, ZLV_OPTIMAL}};
  for (const passcase &c : cases) {
    select(c.obj, c.pass);
    EXPECT_EQ(dblor("ObjPassNObjVal"), c.objval);
    EXPECT_EQ(intattr("ObjPassNStatus", &v), 0);
    EXPECT_EQ(v, c.status);
  }
  select(0, 5);
  EXPECT_EQ(readerror("ObjPassNObjVal"), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(message(), "Requested optimization pass was not processed");
  select(0);
  // No work array was planted, so this read fails although objective 0 has a pass with a value and
  // a status.
  EXPECT_EQ(readerror("ObjPassNWork"), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(message(), "Requested objective function was not processed");
  EXPECT_EQ(intattr("ObjNPass", &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(intattr("NumObjPasses", &v), 0);
  EXPECT_EQ(v, 2);
}

TEST_F(HandlerTest, ScenarioSelection) {
  int n = -1;
  EXPECT_EQ(intattr("NumScenarios", &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(readerror("ScenNObjVal"), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(message(), "It isn't a multi-scenario model");
  model_->data->numscenarios = 2;
  // Scenario numbers start at 0, so 2 is just past the end of two scenarios.
  menv()->par[P_ScenarioNumber].i = 2;
  EXPECT_EQ(readerror("ScenNObjVal"), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(message(), "Value of parameter ScenarioNumber is larger than the number of scenarios");
  menv()->par[P_ScenarioNumber].i = 1;
  double lb[3] = {};
  EXPECT_EQ(ZLVgetdblattrarray(model_, "ScenNLB", 0, 3, lb), 0);
  // No scenario bound is stored for y, and the read gives 1e101 instead of the model's own lower
  // bound 0.
  EXPECT_EQ(lb[1], 1e101);
  // The count was raised without building any scenario data, so it is put back before the model is
  // freed.
  model_->data->numscenarios = 0;
}

TEST_F(HandlerTest, ScenarioObjectiveInTheModelSense) {
  loadmodel(-1);
  model_->data->numscenarios = 1;
  // Before a multi-scenario optimize there are no per-scenario results.
  EXPECT_EQ(readerror("ScenNObjVal"), ZLV_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(mipinfo(ZLV_OPTIMAL) != nullptr, true);
  // The scenario results hang on the MIP record, so mipinfo() has to create that first. The sizes
  // are one scenario and three columns.
  ASSERT_EQ(scenresultsnew(menv(), 1, 3, &model_->mipinfo->scenres), 0);
  // A scenario without a solution reads infinity, turned into the maximisation sense.
  EXPECT_EQ(dblor("ScenNObjVal"), -1e100);
  // Values are stored in minimisation form, so the stored 4 reads as -4 in this maximisation
  // model.
  model_->mipinfo->scenres->objval[0] = 4.0;
  model_->mipinfo->scenres->x[0] = block<double>(3);
  EXPECT_EQ(dblor("ScenNObjVal"), -4.0);
  model_->data->numscenarios = 0;
}

TEST_F(HandlerTest, FingerprintIsCachedAndRefusedWhilePending) {
  int a = 0, b = 0;
  ASSERT_EQ(intattr("Fingerprint", &a), 0);
  EXPECT_NE(a, 0);
  ASSERT_EQ(intattr("Fingerprint", &b), 0);
  EXPECT_EQ(a, b);
  // The new bound waits for an update. While it does, the fingerprint is refused even though it
  // was read successfully just before.
  ASSERT_EQ(ZLVsetdblattrelement(model_, "UB", 0, 5.0), 0);
  EXPECT_EQ(intattr("Fingerprint", &b), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// ---- Solution quality ------------------------------------------------------------------------

TEST_F(HandlerTest, LpQualityOfAContinuousSolution) {
  // x = (1, 0.5, 1): c0 slack 2.5, c1 slack 1 - 2.5 = -1.5 (satisfied), c2 slack 0; the stored
  // slack of c0 is off by 0.25 and x violates no bound.
  solution(2, {1, 0.5, 1}, {2.25, -1.5, 0}, {0, 0, 0}, {1, 2, -1});
  model_->status = ZLV_OPTIMAL;
  // The violation comes from x and not from the stored slack: c0 has activity 1.5 against 4. The
  // stored slack 2.25 differs from the true 2.5, which shows up in the residual alone.
  EXPECT_EQ(dblor("ConstrVio"), 0);
  EXPECT_EQ(dblor("ConstrResidual"), 0.25);
  EXPECT_EQ(dblor("ConstrSResidual"), 0.25);
  int index = -5;
  EXPECT_EQ(intattr("ConstrResidualIndex", &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(dblor("BoundVio"), 0);
  // With zero row duals the reduced costs must equal the objective 1, 2, -1, and they do.
  EXPECT_EQ(dblor("DualResidual"), 0);
  // The free z with reduced cost -1 is dual infeasible; x inside its bounds with reduced cost 1
  // is complementarity-violated by 1.
  EXPECT_EQ(dblor("DualVio"), 1);
  EXPECT_EQ(intattr("DualVioIndex", &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(dblor("ComplVio"), 1);
  EXPECT_EQ(dblor("MaxVio"), 1);
  // y is an integer column at 0.5, yet a continuous solution record offers no integrality measure.
  EXPECT_EQ(readerror("IntVio"), ZLV_ERROR_DATA_NOT_AVAILABLE);
  // Computing the measures must leave the output switch as the fixture set it.
  EXPECT_EQ(menv()->par[P_OutputFlag].i, 0);
}

TEST_F(HandlerTest, LpQualityReportsViolations) {
  // x = 11 exceeds its upper bound 10 by 1; c0 has activity 11.5 against 4.
  solution(2, {11, 0.5, 11}, {-7.5, -11.5, 0});
  model_->status = ZLV_OPTIMAL;
  EXPECT_EQ(dblor("BoundVio"), 1);
  EXPECT_EQ(dblor("ConstrVio"), 7.5);
  int index = -5;
  EXPECT_EQ(intattr("ConstrVioIndex", &index), 0);
  EXPECT_EQ(index, 0);
  // y lies within its bounds and z is free, so the sum equals the single violation of x.
  EXPECT_EQ(dblor("BoundVioSum"), 1);
  // Without duals the dual measures stay unbound.
  EXPECT_EQ(readerror("DualVio"), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(readerror("ComplVio"), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(HandlerTest, DualViolationOfAWrongSignedDual) {
  // A '<' row dual of -3 (minimisation form) is infeasible by 3.
  solution(2, {1, 0.5, 1}, {2.5, -1.5, 0}, {-3, 0, 0}, {4, 2, -1});
  model_->status = ZLV_OPTIMAL;
  EXPECT_EQ(dblor("DualVio"), 3);
  int index = -5;
  EXPECT_EQ(intattr("DualVioIndex", &index), 0);
  // Columns are numbered before rows, so c0 comes after the three columns as 3. The free z with
  // reduced cost -1 is off by just 1, so the row wins.
  EXPECT_EQ(index, 3 + 0);
}

TEST_F(HandlerTest, MipQualityOfTheIncumbent) {
  struct mipcase {
    char ytype;
    double ylb, yub;
    double boundvio, intvio;
  };
  // y = 0.3: within [0, 1] a semi-continuous y violates nothing and an integer one is 0.3 from
  // integral; below a lower bound of 1 a semi-integer y is held to at most |y| of violation.
  const mipcase cases[] = {
      {'S', 0, 1, 0, 0}, {'I', 0, 1, 0, 0.3}, {'I', 1, 2, 0.7, 0.3}, {'N', 1, 2, 0.3, 0.3}};
  for (const mipcase &c : cases) {
    SCOPED_TRACE(std::string(1, c.ytype) + std::to_string(c.ylb));
    // The type and bounds are written straight into the model data, so they apply at once without
    // an update.
    mdldata *d = model_->data;
    d->vtype[1] = c.ytype;
    d->lb[1] = c.ylb;
    d->ub[1] = c.yub;
    mipinfo(ZLV_OPTIMAL, {1, 0.3, 1});
    attrbindmipres(model_);
    // 1 - 0.3 is not exact in binary, hence the comparison within a few units in the last place.
    EXPECT_DOUBLE_EQ(dblor("BoundVio"), c.boundvio);
    EXPECT_DOUBLE_EQ(dblor("IntVio"), c.intvio);
    EXPECT_EQ(readerror("ConstrSVio"), ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(readerror("DualVio"), ZLV_ERROR_DATA_NOT_AVAILABLE);
    double pool = 0;
    EXPECT_EQ(dbl("PoolNMaxVio", &pool), 0);
    // With one solution stored, the pool measure and the incumbent's must agree.
    EXPECT_EQ(pool, dblor("MaxVio"));
    // Dropping the record makes the next case start with a new one, so measures found for one set
    // of bounds are not read for another.
    mdlfreemipinfo(model_);
  }
}

TEST_F(HandlerTest, SemicontinuousBelowItsLowerBoundIsFeasibleAtZero) {
  // A semi-continuous column may be 0 or within its bounds. At 0 it is 1 below its lower bound,
  // but the distance to 0 counts instead.
  model_->data->vtype[0] = 'S';
  model_->data->lb[0] = 1.0;
  mipinfo(ZLV_OPTIMAL, {0.0, 1, 0});
  attrbindmipres(model_);
  EXPECT_EQ(dblor("BoundVio"), 0);
}

TEST_F(HandlerTest, QualityWithoutAnySolution) {
  EXPECT_EQ(readerror("MaxVio"), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(message(), "Unable to retrieve attribute 'MaxVio'");
}

TEST_F(HandlerTest, MipQualityWarnsOnlyWhenAsked) {
  capturelog();
  // With y at 0.3 the raised bound gives a violation of 0.2, next to the 0.3 from integrality.
  model_->data->lb[1] = 0.5;
  mipinfo(ZLV_OPTIMAL, {1, 0.3, 1});
  attrbindmipres(model_);
  EXPECT_GT(dblor("IntVio"), 0);
  EXPECT_EQ(log_, "");
  double x[] = {1, 0.3, 1};
  // The last argument turns the warnings on. The attribute read above computed measures too, but
  // logged nothing.
  ASSERT_EQ(statmipquality(model_, x, nullptr, 1), 0);
  EXPECT_NE(log_.find("Warning: max integrality violation (3.0000e-01) exceeds tolerance\n"),
            std::string::npos);
  EXPECT_NE(log_.find("Warning: max bound violation (2.0000e-01) exceeds tolerance\n"),
            std::string::npos);
}

// ---- Attribute values from name lists ----------------------------------------------------------

TEST_F(HandlerTest, IntegerListSkipsUnknownNamesAndFractions) {
  capturelog();
  // Planted so that the test can see the load discard values already in the model.
  model_->partition = block<int32_t>(3);
  std::string names = pack({"x", "nope", "z", "y"});
  // "2.0" is accepted because its value is whole; "1.5" is not. Skipped entries do not fail the
  // load, so x gets 2 and y gets 3.
  std::string values = pack({"2.0", "4", "1.5", "3"});
  ASSERT_EQ(attrfileint(model_, "Partition", OBJ_VAR, 4, names.data(), values.data()), 0);
  EXPECT_EQ(model_->partition, nullptr);  // earlier values cleared
  EXPECT_NE(log_.find("Unknown name 'nope' for Partition - ignored\n"), std::string::npos);
  EXPECT_NE(
      log_.find("Warning: Partition attribute must be integral - ignoring value '1.5' for 'z'\n"),
      std::string::npos);
  const mdlpending *pend = model_->pending;
  ASSERT_NE(pend, nullptr);
  ASSERT_NE(pend->partition, nullptr);
  // The flag marks which columns carry a new value. The one for z stays clear because its entry
  // was rejected.
  EXPECT_NE(pend->varflags[0] & VCHG_PARTITION, 0);
  EXPECT_EQ(pend->partition[0], 2);
  EXPECT_EQ(pend->partition[1], 3);
  EXPECT_EQ(pend->varflags[2] & VCHG_PARTITION, 0);
}

TEST_F(HandlerTest, OnlyUnknownNamesLeaveDefaults) {
  capturelog();
  model_->branchpriority = block<int32_t>(3);
  // The 7 is cleared even though no name in the list matches, so y reads 0 afterwards. The -1 fill
  // of the output array shows that the read really wrote the value.
  model_->branchpriority[1] = 7;
  std::string names = pack({"w"});
  std::string values = pack({"5"});
  ASSERT_EQ(attrfileint(model_, "BranchPriority", OBJ_VAR, 1, names.data(), values.data()), 0);
  EXPECT_EQ(log_, "Unknown name 'w' for BranchPriority - ignored\n");
  int prio[3] = {-1, -1, -1};
  ASSERT_EQ(ZLVgetintattrarray(model_, "BranchPriority", 0, 3, prio), 0);
  EXPECT_EQ(prio[1], 0);
}

TEST_F(HandlerTest, SosNumbersMustBeIntegers) {
  // Entries for this object kind are addressed by number, so a name that is not a number is an
  // invalid argument, not an unknown name to skip.
  std::string names = pack({"abc"});
  std::string values = pack({"1"});
  EXPECT_EQ(attrfileint(model_, "IISSOSForce", OBJ_SOS, 1, names.data(), values.data()),
            ZLV_ERROR_INVALID_ARGUMENT);
  // "3" addresses SOS 3, which this model does not have.
  names = pack({"3"});
  EXPECT_EQ(attrfileint(model_, "IISSOSForce", OBJ_SOS, 1, names.data(), values.data()),
            ZLV_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(HandlerTest, DoubleListsSetHintsAndStarts) {
  capturelog();
  model_->varhintval = block<double>(3);
  std::string names = pack({"y", "x"});
  std::string values = pack({"1.25", "abc"});
  // The unreadable value for x is logged and skipped, and the call still succeeds.
  ASSERT_EQ(attrfiledbl(model_, "VarHintVal", OBJ_VAR, 2, names.data(), values.data()), 0);
  EXPECT_EQ(model_->varhintval, nullptr);
  EXPECT_NE(log_.find("Warning: VarHintVal attribute must be numerical value - ignoring value "
                      "'abc' for 'x'\n"),
            std::string::npos);
  ASSERT_NE(model_->pending->varhintval, nullptr);
  EXPECT_EQ(model_->pending->varhintval[1], 1.25);
  EXPECT_EQ(model_->pending->varflags[0] & VCHG_HINTVAL, 0);

  names = pack({"z"});
  values = pack({"-4"});
  ASSERT_EQ(attrfiledbl(model_, "Start", OBJ_VAR, 1, names.data(), values.data()), 0);
  ASSERT_NE(model_->pending->starts, nullptr);
  // Start values go to a pending start vector, here the first one, at the position of z.
  EXPECT_EQ(model_->pending->starts->vectors[0][2], -4);
}

TEST_F(HandlerTest, EmptyDualStartSectionClearsTheDualStarts) {
  double p[3] = {1, 2, 3};
  double d[3] = {4, 5, 6};
  ASSERT_EQ(ZLVsetdblattrarray(model_, "PStart", 0, 3, p), 0);
  ASSERT_EQ(ZLVsetdblattrarray(model_, "DStart", 0, 3, d), 0);
  ASSERT_EQ(attrfiledbl(model_, "DStart", OBJ_CONSTR, 0, nullptr, nullptr), 0);
  // One array holds both halves: entries 0 to 2 are the primal starts of the columns and 3 to 5
  // the dual starts of the rows. An empty section resets the dual half to 1e101 and leaves the
  // primal half alone.
  const double *starts = model_->warmstart->starts;
  EXPECT_EQ(starts[0], 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(starts[3 + i], 1e101);
}

TEST_F(HandlerTest, StringListPassesNoStringForAnEmptyTag) {
  std::string names = pack({"x", "y"});
  std::string values = pack({"", "tagged"});
  ASSERT_EQ(attrfilestr(model_, "VTag", OBJ_VAR, 2, names.data(), values.data()), 0);
  ASSERT_NE(model_->pending->vtag, nullptr);
  EXPECT_EQ(model_->pending->vtag[0], nullptr);
  EXPECT_STREQ(model_->pending->vtag[1], "tagged");
}

// ---- Per-object data -----------------------------------------------------------------------

TEST_F(HandlerTest, StartOfAModelWithoutMipStarts) {
  double v[3] = {};
  ASSERT_EQ(ZLVgetdblattrarray(model_, "Start", 0, 3, v), 0);
  for (double x : v) EXPECT_EQ(x, 1e101);
  // Start 0 can be read even when no start exists, but number 1 is out of range.
  menv()->par[P_StartNumber].i = 1;
  EXPECT_EQ(ZLVgetdblattrarray(model_, "Start", 0, 3, v), ZLV_ERROR_VALUE_OUT_OF_RANGE);
}

TEST_F(HandlerTest, StartVectorsNeedTheirState) {
  double v[3] = {};
  EXPECT_EQ(ZLVgetdblattrarray(model_, "PStart", 0, 3, v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVgetdblattrarray(model_, "DStart", 0, 3, v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  int cvx[3] = {};
  // A column without a piecewise-linear objective still has an answer here, unlike the start
  // vectors, which fail until they are set.
  ASSERT_EQ(ZLVgetintattrarray(model_, "PWLObjCvx", 0, 3, cvx), 0);
  EXPECT_EQ(cvx[2], 1);
}

TEST_F(HandlerTest, NamesIgnoredUnderIgnoreNames) {
  ASSERT_EQ(ZLVsetintparam(menv(), "IgnoreNames", 1), 0);
  const char *name = "other";
  // The index is checked before the name is ignored: the model has no quadratic constraint 0, so
  // this fails. The valid column name below is accepted and leaves no pending change.
  EXPECT_EQ(ZLVsetstrattrelement(model_, "QCName", 0, name), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(ZLVsetstrattrelement(model_, "VarName", 0, name), 0);
  EXPECT_EQ(model_->pending, nullptr);
}

// ---- Solutions, bases and certificates -------------------------------------------------------

TEST_F(HandlerTest, SolutionVectorsFromTheSolutionRecord) {
  solution(2, {1, 0.5, 1}, {2.5, -1.5, 0}, {-1, 0, 2}, {3, 0, 1});
  model_->status = ZLV_OPTIMAL;
  double v[3] = {};
  ASSERT_EQ(ZLVgetdblattrarray(model_, "X", 0, 3, v), 0);
  EXPECT_EQ(v[1], 0.5);
  ASSERT_EQ(ZLVgetdblattrarray(model_, "Pi", 0, 3, v), 0);
  EXPECT_EQ(v[0], 1);  // the caller's sign of a minimisation
  ASSERT_EQ(ZLVgetdblattrarray(model_, "RC", 0, 3, v), 0);
  // Reduced costs keep their stored sign, while the row dual stored as -1 was turned to 1.
  EXPECT_EQ(v[0], 3);
  ASSERT_EQ(ZLVgetdblattrarray(model_, "BarX", 0, 3, v), 0);
  EXPECT_EQ(v[2], 1);
  // The model has no nonlinear constraints, so a read of length 0 succeeds.
  EXPECT_EQ(ZLVgetdblattrarray(model_, "NLCSlack", 0, 0, v), 0);
  // The record is still there, but this status alone makes the solution unreadable.
  model_->status = ZLV_LOADED;
  EXPECT_EQ(ZLVgetdblattrarray(model_, "X", 0, 3, v), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(HandlerTest, CertificatesNeedTheirRecords) {
  // An infeasible status is not enough: each certificate also needs its own data, and none was
  // planted.
  model_->status = ZLV_INFEASIBLE;
  int v[3] = {};
  EXPECT_EQ(ZLVgetintattrarray(model_, "IISLB", 0, 3, v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  int minimal = -1;
  EXPECT_EQ(intattr("IISMinimal", &minimal), ZLV_ERROR_DATA_NOT_AVAILABLE);
  double d[3] = {};
  EXPECT_EQ(ZLVgetdblattrarray(model_, "FarkasDual", 0, 3, d), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVgetdblattrarray(model_, "UnbdRay", 0, 3, d), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(intattr("UnbdVar", &minimal), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(HandlerTest, IisMembershipFromTheRecord) {
  model_->iis = block<iisresult>(1);
  model_->iis->minimal = 1;
  // Columns take entries 0 to 2 and rows 3 to 5. For a column, bit 1 is the lower bound and bit 2
  // the upper, so 3 means both.
  model_->iis->flags = block<int32_t>(6);
  model_->iis->flags[0] = 1;  // lower bound of x
  model_->iis->flags[1] = 3;  // both bounds of y
  model_->iis->flags[4] = 1;  // c1
  model_->status = ZLV_INFEASIBLE;
  int lb[3] = {}, ub[3] = {}, c[3] = {};
  ASSERT_EQ(ZLVgetintattrarray(model_, "IISLB", 0, 3, lb), 0);
  ASSERT_EQ(ZLVgetintattrarray(model_, "IISUB", 0, 3, ub), 0);
  ASSERT_EQ(ZLVgetintattrarray(model_, "IISConstr", 0, 3, c), 0);
  // Packs the three answers into decimal digits: 110 means x and y are in, 10 means the middle
  // object alone.
  EXPECT_EQ(lb[0] * 100 + lb[1] * 10 + lb[2], 110);
  EXPECT_EQ(ub[0] * 100 + ub[1] * 10 + ub[2], 10);
  EXPECT_EQ(c[0] * 100 + c[1] * 10 + c[2], 10);
  int minimal = 0;
  EXPECT_EQ(intattr("IISMinimal", &minimal), 0);
  EXPECT_EQ(minimal, 1);
}

TEST_F(HandlerTest, BasisFromAWarmStart) {
  int vb[3] = {0, -1, -2};
  int cb[3] = {-1, 0, 0};
  ASSERT_EQ(ZLVsetintattrarray(model_, "VBasis", 0, 3, vb), 0);
  ASSERT_EQ(ZLVsetintattrarray(model_, "CBasis", 0, 3, cb), 0);
  // The update accepts the basis (state 2) before it can be read back.
  model_->warmstart->basisstate = 2;
  int out[3] = {};
  ASSERT_EQ(ZLVgetintattrarray(model_, "CBasis", 0, 3, out), 0);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 0);
  // Output starts at the front of the buffer: reading two entries from column 1 puts y in out[0]
  // and z in out[1].
  ASSERT_EQ(ZLVgetintattrarray(model_, "VBasis", 1, 2, out), 0);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], -2);
}

}  // namespace
}  // namespace zelvon::test
