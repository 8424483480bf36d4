// Barrier benchmark: solves every model file of a directory through ZLVoptimize with the given
// parameters (Method 2 unless overridden) and checks each objective against the known optima of
// a set in known_optima.csv.
//
//   barrier_run SET DIR KNOWN_OPTIMA_CSV TIMELIMIT [Param=value ...]
//
// One line per model: name, status, objective (17 digits, so that two runs compare bit for
// bit), known optimum, relative error, pass/fail, barrier (or PDHG) iterations, seconds and the
// factor's nonzeros (from the statistics block of the log); then the passes (and the results
// within the tolerance, suboptimal ones included) and the total wall time. An objective written
// as "infeasible" expects status 3; BARRIER_PASSTOL sets the tolerance (default 1e-6).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "benchsets.h"
#include "zelvon_c.h"

namespace {

using benchsets::known;
using benchsets::modelname;
using benchsets::readknown;
using benchsets::statusname;

// Relative objective error that still passes; BARRIER_PASSTOL overrides it (first-order runs).
constexpr double PASSTOL = 1e-6;

// The factor's nonzero count from the statistics block.
void logline(const char *msg, void *data) {
  auto *nnz = static_cast<double *>(data);
  const char *at = std::strstr(msg, "Factor NZ  :");
  if (at != nullptr) *nnz = std::strtod(at + std::strlen("Factor NZ  :"), nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SET DIR KNOWN_OPTIMA_CSV TIMELIMIT [Param=value ...]\n",
                 argv[0]);
    return 2;
  }
  const std::string set = argv[1];
  const std::filesystem::path dir(argv[2]);
  const double timelimit = std::strtod(argv[4], nullptr);
  std::map<std::string, known> table;
  if (!readknown(argv[3], set, table)) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && ZLVismodelfile(entry.path().c_str()))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  const char *only = std::getenv("BARRIER_ONLY");
  const char *tolenv = std::getenv("BARRIER_PASSTOL");
  const double passtol = tolenv != nullptr ? std::strtod(tolenv, nullptr) : PASSTOL;
  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || ZLVsetintparam(env, "OutputFlag", 0) != 0 ||
      ZLVstartenv(env) != 0) {
    std::fprintf(stderr, "cannot start an environment\n");
    return 1;
  }
  std::printf("%-12s %-11s %24s %20s %10s %-4s %6s %9s %11s\n", "model", "status", "objective",
              "known", "relerr", "", "iters", "seconds", "nnz(L)");
  const auto wallstart = std::chrono::steady_clock::now();
  int passed = 0, count = 0, within = 0;
  double totaltime = 0;
  for (const auto &file : files) {
    const std::string name = modelname(file);
    if (only != nullptr && name != only) continue;
    const auto it = table.find(name);
    ++count;
    ZLVmodel *model = nullptr;
    double factornnz = 0;
    int error = ZLVreadmodel(env, file.c_str(), &model);
    if (error == 0) {
      ZLVenv *menv = ZLVgetenv(model);
      error = ZLVsetintparam(menv, "Method", 2);
      if (error == 0) error = ZLVsetdblparam(menv, "TimeLimit", timelimit);
      for (int a = 5; a < argc && error == 0; ++a) {
        std::string arg = argv[a];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) continue;
        error = ZLVsetparam(menv, arg.substr(0, eq).c_str(), arg.substr(eq + 1).c_str());
      }
      if (error == 0) {
        ZLVsetintparam(menv, "LogToConsole", 0);
        ZLVsetintparam(menv, "OutputFlag", 1);
        ZLVsetlogcallbackfunc(model, logline, &factornnz);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    if (error == 0) error = ZLVoptimize(model);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    totaltime += seconds;
    int status = 0, iterations = 0;
    double objective = NAN;
    if (error == 0) error = ZLVgetintattr(model, "Status", &status);
    if (error == 0) {
      ZLVgetintattr(model, "BarIterCount", &iterations);
      if (iterations == 0) {
        double pdhg = 0;
        if (ZLVgetdblattr(model, "PDHGIterCount", &pdhg) == 0) iterations = static_cast<int>(pdhg);
      }
      if (status == ZLV_OPTIMAL || status == ZLV_SUBOPTIMAL) {
        ZLVgetdblattr(model, "ObjVal", &objective);
      }
    }
    double relerr = NAN;
    bool pass = false;
    if (error == 0 && it != table.end()) {
      if (it->second.infeasible) {
        pass = status == ZLV_INFEASIBLE;
      } else if (status == ZLV_OPTIMAL || status == ZLV_SUBOPTIMAL) {
        relerr = std::fabs(objective - it->second.objective) /
                 std::max(1.0, std::fabs(it->second.objective));
        pass = status == ZLV_OPTIMAL && relerr <= passtol;
        within += relerr <= passtol ? 1 : 0;
      }
    }
    passed += pass ? 1 : 0;
    char statustext[32];
    if (error != 0) {
      std::snprintf(statustext, sizeof statustext, "error %d", error);
    } else {
      std::snprintf(statustext, sizeof statustext, "%s", statusname(status));
    }
    char knowntext[32];
    if (it == table.end()) {
      std::snprintf(knowntext, sizeof knowntext, "-");
    } else if (it->second.infeasible) {
      std::snprintf(knowntext, sizeof knowntext, "infeasible");
    } else {
      std::snprintf(knowntext, sizeof knowntext, "%.10e", it->second.objective);
    }
    std::printf("%-12s %-11s %24.16e %20s %10.2e %-4s %6d %9.2f %11.0f\n", name.c_str(), statustext,
                objective, knowntext, relerr, pass ? "pass" : "FAIL", iterations, seconds,
                factornnz);
    std::fflush(stdout);
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallstart).count();
  std::printf("passed %d of %d (within the tolerance with any status that has a point: %d)\n",
              passed, count, within);
  std::printf("sum of solve times: %.2f s, total wall time: %.2f s\n", totaltime, wall);
  return passed == count ? 0 : 1;
}
