// The exported tuning interface: argument checks of a tuning call, loading a stored result into
// the parameters, the result logs and their files, the parameter-set files, the tuning ranges
// and the two parameter tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/attrs/attrresults.h"
#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "featuretest.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary directory removed at the end of the test.
struct tempdir {
  std::filesystem::path path;
  tempdir() {
    char pattern[] = "/tmp/zelvon-tunetest-XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path = made != nullptr ? made : "/tmp";
  }
  ~tempdir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const char *name) const { return (path / name).string(); }
};

// One stored result set of the test: tuned columns and their rows.
struct resultplan {
  std::vector<const char *> columns;       // tuned parameters, in list order
  std::vector<std::vector<double>> table;  // one row per completed set
  std::vector<int> rows;                   // per result: its row
  std::vector<const char *> logs;          // per result, null for an empty log
};

class TuneApiTest : public featurefixture {
 protected:
  void SetUp() override {
    featurefixture::SetUp();
    model = newmodel({1, 1}, {0, 0}, {1, 1});
    ASSERT_NE(model, nullptr);
    menv = model->env;
  }

  int param(const char *name) { return parindex(menv, name); }

  // Attaches results as the driver stores them: base values from the environment as it stands.
  void attach(const resultplan &plan) {
    auto *res = static_cast<tuneresult *>(envcalloc(menv, 1, sizeof(tuneresult)));
    ASSERT_NE(res, nullptr);
    const int32_t rows = menv->pars->count;
    res->basevalues = static_cast<double *>(envmalloc(menv, sizeof(double) * rows));
    for (int32_t p = 0; p < rows; ++p) {
      const parinfo &info = menv->pars->info[p];
      double v = kTuneUnset;
      if (info.slot != 0 && info.type == PT_INT && menv->par[p].i != info.dflt) v = menv->par[p].i;
      if (info.slot != 0 && info.type == PT_DBL && menv->par[p].d != info.dflt) v = menv->par[p].d;
      res->basevalues[p] = v;
    }
    res->count = static_cast<int32_t>(plan.rows.size());
    res->rows = static_cast<int32_t *>(envcalloc(menv, plan.rows.size() + 1, sizeof(int32_t)));
    res->logs = static_cast<char **>(envcalloc(menv, plan.rows.size() + 1, sizeof(char *)));
    for (size_t k = 0; k < plan.rows.size(); ++k) {
      res->rows[k] = plan.rows[k];
      if (k < plan.logs.size() && plan.logs[k] != nullptr) {
        res->logs[k] = static_cast<char *>(envmalloc(menv, std::strlen(plan.logs[k]) + 1));
        std::strcpy(res->logs[k], plan.logs[k]);
      }
    }
    res->width = static_cast<int32_t>(plan.columns.size());
    res->paramids =
        static_cast<int32_t *>(envcalloc(menv, plan.columns.size() + 1, sizeof(int32_t)));
    for (size_t j = 0; j < plan.columns.size(); ++j) res->paramids[j] = param(plan.columns[j]);
    res->numrows = static_cast<int32_t>(plan.table.size());
    res->values = static_cast<double *>(
        envcalloc(menv, plan.table.size() * plan.columns.size() + 1, sizeof(double)));
    for (size_t r = 0; r < plan.table.size(); ++r) {
      for (size_t j = 0; j < plan.columns.size(); ++j) {
        res->values[r * plan.columns.size() + j] = plan.table[r][j];
      }
    }
    tunefreeresult(menv, &model->tune);
    model->tune = res;
    menv->numtuneresults = res->count;
    attrbindtuneres(model);
  }

  int intparam(const char *name) {
    int v = -12345;
    EXPECT_EQ(ZLVgetintparam(menv, name, &v), 0) << name;
    return v;
  }
  double dblparam(const char *name) {
    double v = -12345;
    EXPECT_EQ(ZLVgetdblparam(menv, name, &v), 0) << name;
    return v;
  }
  std::string modelerror() { return ZLVgeterrormsg(menv); }

  ZLVmodel *model = nullptr;
  ZLVenv *menv = nullptr;
};

// Three sets of two tuned parameters: the baseline (defaults), then two changed sets.
resultplan threesets() {
  resultplan plan;
  plan.columns = {"Presolve", "Heuristics"};
  plan.table = {{-1, 0.05}, {2, 0.05}, {1, 0.5}};
  plan.rows = {0, 2, 1};
  plan.logs = {"baseline run log\n", nullptr, "third set log\n"};
  return plan;
}

TEST_F(TuneApiTest, TuningCallChecksItsArguments) {
  EXPECT_EQ(ZLVtunemodels(env, 0, &model), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ZLVtunemodels(env, 1, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVtunemodels(nullptr, 1, &model), ZLV_ERROR_NULL_ARGUMENT);
  ZLVmodel *other = newmodel({1}, {0}, {1});
  ZLVmodel *three[] = {model, other, model};
  EXPECT_EQ(ZLVtunemodels(env, 3, three), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgeterrormsg(env), "Models must be different");
  ZLVmodel *withnull[] = {model, nullptr};
  EXPECT_NE(ZLVtunemodels(env, 2, withnull), 0);
}

TEST_F(TuneApiTest, ResultQueriesWithoutResults) {
  EXPECT_EQ(ZLVgettuneresult(model, 0), ZLV_ERROR_DATA_NOT_AVAILABLE);
  char *log = nullptr;
  EXPECT_EQ(ZLVgettunelog(model, 0, &log), ZLV_ERROR_DATA_NOT_AVAILABLE);
  tempdir dir;
  EXPECT_EQ(ZLVwritetuneparamset(model, dir.file("a.prm").c_str(), 0),
            ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVwritetuneparamsets(model, dir.file("b.prm").c_str()), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVgettuneresult(nullptr, 0), ZLV_ERROR_NULL_ARGUMENT);
}

TEST_F(TuneApiTest, ResultIndexBeyondTheCountIsRefused) {
  attach(threesets());
  int count = -1;
  ASSERT_EQ(ZLVgetintattr(model, "TuneResultCount", &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ZLVgettuneresult(model, 3), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(ZLVgettuneresult(model, -1), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  char *log = nullptr;
  EXPECT_EQ(ZLVgettunelog(model, 3, &log), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  tempdir dir;
  EXPECT_EQ(ZLVwritetuneparamset(model, dir.file("a.prm").c_str(), 3),
            ZLV_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(TuneApiTest, LoadingAResultOverlaysTheTunedValues) {
  // Set by the caller before tuning: a tuned-over limit, an untouched setting, a tuned column.
  ASSERT_EQ(ZLVsetdblparam(menv, "TimeLimit", 100), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "MIPFocus", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
  attach(threesets());
  // Later changes are undone by the load.
  ASSERT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
  ASSERT_EQ(ZLVgettuneresult(model, 1), 0);  // row 2: Presolve 1, Heuristics 0.5
  EXPECT_EQ(dblparam("TimeLimit"), 1e100);
  EXPECT_EQ(intparam("MIPFocus"), 2);
  EXPECT_EQ(intparam("Presolve"), 1);
  EXPECT_EQ(dblparam("Heuristics"), 0.5);
  EXPECT_EQ(intparam("Method"), -1);
  ASSERT_EQ(ZLVgettuneresult(model, 2), 0);  // row 1: Presolve 2
  EXPECT_EQ(intparam("Presolve"), 2);
  EXPECT_EQ(dblparam("Heuristics"), 0.05);
  EXPECT_EQ(intparam("MIPFocus"), 2);
}

TEST_F(TuneApiTest, LogsAreHandedOutAsStored) {
  attach(threesets());
  char *log = nullptr;
  ASSERT_EQ(ZLVgettunelog(model, 0, &log), 0);
  EXPECT_STREQ(log, "baseline run log\n");
  log = reinterpret_cast<char *>(1);
  ASSERT_EQ(ZLVgettunelog(model, 1, &log), 0);
  EXPECT_EQ(log, nullptr);
}

TEST_F(TuneApiTest, LogFileWrites) {
  tempdir dir;
  // A path that cannot be opened fails before the model is even checked.
  EXPECT_EQ(ZLVwritetunelog(nullptr, 0, dir.file("no/such/dir/x.log").c_str()),
            ZLV_ERROR_FILE_WRITE);
  attach(threesets());
  const std::string path = dir.file("t.log");
  ASSERT_EQ(ZLVwritetunelog(model, 2, path.c_str()), 0);
  EXPECT_EQ(slurp(path), "third set log\n");
  // An empty log gives an empty file.
  ASSERT_EQ(ZLVwritetunelog(model, 1, path.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(slurp(path), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                          std::filesystem::directory_iterator{}),
            1);
}

TEST_F(TuneApiTest, FailedLogWriteKeepsTheExistingFile) {
  tempdir dir;
  const std::string path = dir.file("keep.log");
  std::ofstream(path) << "earlier tuning log\n";
  chmod(path.c_str(), 0640);
  // No results, then an index out of range: both fail and the file stays as it was.
  EXPECT_EQ(ZLVwritetunelog(model, 0, path.c_str()), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(slurp(path), "earlier tuning log\n");
  attach(threesets());
  EXPECT_EQ(ZLVwritetunelog(model, 7, path.c_str()), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(slurp(path), "earlier tuning log\n");
  // No temporary file is left behind; a successful write keeps the file's mode.
  ASSERT_EQ(ZLVwritetunelog(model, 0, path.c_str()), 0);
  EXPECT_EQ(slurp(path), "baseline run log\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                          std::filesystem::directory_iterator{}),
            1);
}

TEST_F(TuneApiTest, ParameterSetFiles) {
  ASSERT_EQ(ZLVsetintparam(menv, "MIPFocus", 2), 0);
  ASSERT_EQ(ZLVsetdblparam(menv, "TimeLimit", 100), 0);
  attach(threesets());
  tempdir dir;
  const std::string one = dir.file("one.prm");
  ASSERT_EQ(ZLVwritetuneparamset(model, one.c_str(), 1), 0);  // row 2
  EXPECT_EQ(slurp(one), "Heuristics  0.5\nMIPFocus  2\nPresolve  1\n");
  const std::string all = dir.file("all.prm");
  ASSERT_EQ(ZLVwritetuneparamsets(model, all.c_str()), 0);
  EXPECT_EQ(slurp(all),
            "PARAMETERSET\nMIPFocus  2\n"
            "\nPARAMETERSET\nMIPFocus  2\nPresolve  2\n"
            "\nPARAMETERSET\nHeuristics  0.5\nMIPFocus  2\nPresolve  1\n");
  EXPECT_EQ(ZLVwritetuneparamset(model, dir.file("no/dir/x.prm").c_str(), 0),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(modelerror().find("Unable to write to parameter file "), std::string::npos);
}

TEST_F(TuneApiTest, DefaultSetGivesAHeaderOnlyBlock) {
  resultplan plan;
  plan.columns = {"Presolve"};
  plan.table = {{-1}};
  plan.rows = {0};
  attach(plan);
  tempdir dir;
  const std::string all = dir.file("all.prm");
  ASSERT_EQ(ZLVwritetuneparamsets(model, all.c_str()), 0);
  EXPECT_EQ(slurp(all), "PARAMETERSET\n");
}

struct rangecase {
  const char *name;
  int rc;
  const char *message;
};

TEST_F(TuneApiTest, TuningRanges) {
  const rangecase cases[] = {
      {"NoSuchParameter", ZLV_ERROR_UNKNOWN_PARAMETER, "Unknown parameter: 'NoSuchParameter'"},
      {"TimeLimit", ZLV_ERROR_INVALID_ARGUMENT, "Parameter cannot be tuned: 'TimeLimit'"},
      {"TuneTrials", ZLV_ERROR_INVALID_ARGUMENT, "Parameter cannot be tuned: 'TuneTrials'"},
      {"NodefileDir", ZLV_ERROR_INVALID_ARGUMENT, "Parameter cannot be tuned: 'NodefileDir'"},
      {"MIPFocus", 0, nullptr},
  };
  for (const rangecase &c : cases) {
    EXPECT_EQ(tunerangeset(env, c.name, 0, nullptr, nullptr, 0, 1, 1), c.rc) << c.name;
    if (c.message != nullptr) {
      EXPECT_STREQ(ZLVgeterrormsg(env), c.message) << c.name;
    }
  }
  const int p = parindex(env, "MIPFocus");
  const double values[] = {0, 2};
  const double weights[] = {1, 3};
  ASSERT_EQ(tunerangeset(env, "mip_focus", 2, values, weights, 0, 3, 5), 0);
  const tunerange *r = tunerangefind(env, p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->param, p);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(r->values[1], 2);
  EXPECT_EQ(r->valueweights[1], 3);
  EXPECT_EQ(r->weight, 5);
  EXPECT_EQ(env->tuneranges->count, 1);
  // A second entry replaces the first; no weights given leaves none.
  ASSERT_EQ(tunerangeset(env, "MIPFocus", 1, values, nullptr, 1, 2, 0), 0);
  r = tunerangefind(env, p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(env->tuneranges->count, 1);
  EXPECT_EQ(r->count, 1);
  EXPECT_EQ(r->valueweights, nullptr);
  EXPECT_EQ(r->minimum, 1);
  EXPECT_EQ(tunerangefind(env, parindex(env, "Presolve")), nullptr);
}

TEST_F(TuneApiTest, ParameterTests) {
  struct excase {
    const char *name;
    int excluded;
  };
  const excase cases[] = {
      {"Seed", 1},         {"TimeLimit", 1},     {"WorkLimit", 1},
      {"MemLimit", 1},     {"SoftMemLimit", 1},  {"OutputFlag", 1},
      {"TuneTrials", 1},   {"TuneOutput", 1},    {"ZELV_PAR_TUNECOMPLETE", 1},
      {"LogToConsole", 1}, {"LogFile", 1},       {"ResultFile", 1},
      {"CSPriority", 1},   {"ServerTimeout", 1}, {"ComputeServer", 1},
      {"Record", 1},       {"Method", 0},        {"Presolve", 0},
      {"MIPFocus", 0},     {"Heuristics", 0},    {"Threads", 0},
  };
  for (const excase &c : cases) {
    const int p = parindex(env, c.name);
    ASSERT_GE(p, 0) << c.name;
    EXPECT_EQ(tuneparamexcluded(env, p), c.excluded) << c.name;
  }
  EXPECT_EQ(tuneparamfixed(0), 0);
  EXPECT_EQ(tuneparamfixed(PF_CHANGED), 1);
  EXPECT_EQ(tuneparamfixed(PF_CHANGED | PF_QUIETSET), 0);
  EXPECT_EQ(tuneparamfixed(PF_QUIETSET), 0);
  // The caller's setting fixes a parameter; an internal one does not.
  ASSERT_EQ(ZLVsetintparam(env, "MIPFocus", 1), 0);
  EXPECT_EQ(tuneparamfixed(env->parflags[parindex(env, "MIPFocus")]), 1);
  ASSERT_EQ(parsetint(env, "Method", 1, 1, 0), 0);
  EXPECT_EQ(tuneparamfixed(env->parflags[parindex(env, "Method")]), 0);
}

TEST_F(TuneApiTest, ModelResetDiscardsTheResults) {
  attach(threesets());
  ASSERT_EQ(ZLVreset(model, 0), 0);
  EXPECT_EQ(ZLVgettuneresult(model, 0), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(menv->numtuneresults, 0);
}

}  // namespace
}  // namespace zelvon::test
