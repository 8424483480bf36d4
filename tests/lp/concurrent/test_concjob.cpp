// The building blocks of concurrent runs as pure rules: the choice of the method row, the error
// rule after the join and the fallback job without a winner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "logcapture.h"
#include "lp/concurrent/concjob.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// A model with the given number of columns and one row, on a quiet environment whose log lines
// are collected.
class ConcJobTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVenv *env = qenv.get();
  ZLVmodel *model = nullptr;
  logrec log;
  std::vector<std::string> &lines = log.lines;

  void TearDown() override { ZLVfreemodel(model); }
  void build(int columns) {
    ZLVfreemodel(model);
    model = nullptr;
    std::vector<double> obj(columns, 1.0);
    ASSERT_EQ(ZLVnewmodel(env, &model, "c", columns, obj.data(), nullptr, nullptr, nullptr,
                          nullptr),
              0);
    std::vector<int> ind(columns);
    std::vector<double> val(columns, 1.0);
    for (int j = 0; j < columns; ++j) ind[j] = j;
    ASSERT_EQ(ZLVaddconstr(model, columns, ind.data(), val.data(), '>', 1, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), logcollect, &log), 0);
  }
};

TEST_F(ConcJobTest, MethodRowsByThreadsColumnsAndConcurrentMethod) {
  struct row {
    int columns, threads, method, pref, cm, jobs, row;
  };
  // Rows with barrier or PDHG jobs fall back to the simplex pair while those methods are not
  // built; row 7 needs the LP dual.
  const bool barrier = concmethodbuilt(CONC_BARRIER);
  const bool pdhg = concmethodbuilt(CONC_PDHG);
  const row cases[] = {
      {499, 8, 3, 1, -1, 1, -1},
      {600, 1, 3, 1, -1, 1, -1},
      {600, 8, 3, 1, -1, barrier ? 3 : 2, barrier ? 0 : 3},
      {600, 4, 3, 0, -1, 2, barrier ? 2 : 3},
      {600, 4, 3, 1, -1, 2, barrier ? 1 : 3},
      {600, 8, 3, 1, 3, 2, 3},
      {600, 8, 3, 1, 1, 2, barrier ? 1 : 3},
      {600, 8, 3, 1, 4, pdhg ? 3 : 2, pdhg ? 4 : 3},
      {600, 8, 5, 1, 1, 2, 3},
  };
  for (const row &c : cases) {
    build(c.columns);
    int r = -7;
    const int jobs = concmethods(c.threads, model, c.method, c.pref, c.cm, 0, 1, 0, &r);
    EXPECT_EQ(jobs, c.jobs) << c.columns << " " << c.threads << " " << c.cm;
    EXPECT_EQ(r, c.row) << c.columns << " " << c.threads << " " << c.cm;
  }
}

TEST_F(ConcJobTest, WarningsAtTooFewThreadsAndForTheDeprecatedMethod) {
  build(600);
  int r = 0;
  lines.clear();
  concmethods(2, model, 3, 1, 0, 0, 1, 1, &r);
  EXPECT_EQ(lines, std::vector<std::string>{"Warning: not enough threads for concurrent method 0.\n"});
  lines.clear();
  concmethods(2, model, 3, 1, 0, 0, 1, 0, &r);
  EXPECT_TRUE(lines.empty());
  lines.clear();
  concmethods(4, model, 5, 1, 2, 0, 1, 1, &r);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "Warning: Method ZLV_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been "
            "deprecated.\n");
  EXPECT_EQ(lines[1], "Warning: Ignoring non-default concurrent method 2.\n");
  EXPECT_EQ(r, 3);
}

TEST_F(ConcJobTest, HeaderNamesTheModeAndTheRow) {
  build(600);
  lines.clear();
  conclogheader(model, 1, 0, 3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Deterministic concurrent LP optimizer: primal and dual simplex\n",
                       "Showing primal log only...\n", "\n"}));
  lines.clear();
  conclogheader(model, 0, 1, -1);
  EXPECT_EQ(lines, (std::vector<std::string>{"Concurrent LP optimizer: user settings\n",
                                             "Showing first log only...\n", "\n"}));
}

// Jobs with an error code and the work at which they finished.
struct failure {
  int error;
  double work;
};

void fill(concjob *jobs, const std::vector<failure> &f) {
  for (size_t j = 0; j < f.size(); ++j) {
    jobs[j].error = f[j].error;
    jobs[j].finishwork = f[j].work;
  }
}

TEST_F(ConcJobTest, ErrorRuleByTolerance) {
  build(600);
  ZLVenv *menv = ZLVgetenv(model);
  struct row {
    int tolerance;
    int winner;  // before the rule
    std::vector<failure> jobs;
    int newwinner;
    int result;
  };
  const row cases[] = {
      // Default: the failure with less work wins; out of memory on a tie.
      {-1, -1, {{0, 5}, {10024, 3}, {10001, 4}}, 1, 10024},
      {-1, -1, {{0, 5}, {10024, 4}, {10001, 4}}, 2, 10001},
      {-1, 0, {{0, 2}, {0, 3}}, 0, 0},
      // 1: out of memory always wins; another error only without a winner.
      {1, 0, {{0, 5}, {10024, 3}, {10001, 4}}, 2, 10001},
      {1, 0, {{0, 5}, {10024, 3}}, 0, 0},
      {1, -1, {{0, 5}, {10024, 3}}, 1, 10024},
      // 2: an existing winner stays.
      {2, 0, {{0, 5}, {10024, 3}, {10001, 4}}, 0, 0},
      {2, -1, {{10001, 5}, {10024, 3}}, 1, 10024},
  };
  for (const row &c : cases) {
    ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_CONCURRENTERROR", c.tolerance), 0);
    concjob jobs[4]{};
    fill(jobs, c.jobs);
    int winner = c.winner;
    EXPECT_EQ(concerrorpick(menv, static_cast<int>(c.jobs.size()), jobs, &winner, 1e100),
              c.result);
    EXPECT_EQ(winner, c.newwinner);
  }
  // A failure that needed more work than the bound is not counted.
  concjob jobs[2]{};
  fill(jobs, {{0, 5}, {10024, 9}});
  int winner = 0;
  ASSERT_EQ(ZLVsetintparam(menv, "ZELV_PAR_CONCURRENTERROR", -1), 0);
  EXPECT_EQ(concerrorpick(menv, 2, jobs, &winner, 5), 0);
  EXPECT_EQ(winner, 0);
}

TEST_F(ConcJobTest, FallbackJobWithoutWinner) {
  build(600);
  // Copies that carry only a status and the run's environment.
  ZLVmodel copies[4]{};
  concjob jobs[4]{};
  auto setup = [&](std::vector<int> statuses, std::vector<double> work) {
    for (size_t j = 0; j < statuses.size(); ++j) {
      copies[j].status = statuses[j];
      copies[j].env = ZLVgetenv(model);
      jobs[j].copy = &copies[j];
      jobs[j].finishwork = work[j];
    }
  };
  setup({CONC_NOANSWER, 9, 9}, {1, 7, 3});
  EXPECT_EQ(concfallbackjob(jobs, -1, 3, 1), 2);
  EXPECT_EQ(concfallbackjob(jobs, -1, 3, 0), 1);
  EXPECT_EQ(concfallbackjob(jobs, 0, 3, 0), 0);
  setup({11, 9, 16}, {1, 7, 3});
  EXPECT_EQ(concfallbackjob(jobs, -1, 3, 0), 1);
  setup({17, 12, 17}, {1, 7, 3});
  EXPECT_EQ(concfallbackjob(jobs, -1, 3, 0), 2);
  setup({CONC_NOANSWER, CONC_NOANSWER}, {1, 2});
  EXPECT_EQ(concfallbackjob(jobs, -1, 2, 1), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "ZELV_PAR_CONCURRENTERROR", 2), 0);
  setup({17, 9, 9}, {1, 7, 3});
  EXPECT_EQ(concfallbackjob(jobs, -1, 3, 1), 2);
}

}  // namespace
}  // namespace zelvon::test
