// Netlib benchmark: solves every model file of a directory with the dual or the primal simplex
// (no presolve, a thread count, a time limit per model) and checks each objective against the
// known optima.
//
//   netlib_run DIR KNOWN_OPTIMA_CSV [TIMELIMIT_SECONDS [METHOD [THREADS [MODEL,MODEL,...]]]]
//
// METHOD 1 (default) is the dual simplex, 0 the primal simplex, both with Presolve 0; "default"
// sets neither Method nor Presolve (the library's own choice). THREADS is the Threads parameter
// (default 1; 0 all cores); "default" leaves it unset. A list of model names restricts the run.
// One line per model: name, status, objective, known optimum, relative error, pass/fail,
// iterations, solve seconds and the process's user plus system CPU seconds during the solve; then
// the passes, the wrong answers (status Optimal away from the known optimum), the shifted
// geometric means of the solve and CPU times (shift 1 s), the total solve time, the total CPU
// time and the total wall time (reading included). The known optima used are the
// rows of the CSV whose set is the directory's name (netlib, lp-hard, ...). The CSV has the
// columns name,set,objective,...; an objective written as "infeasible" expects status 3.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

constexpr double PASSTOL = 1e-6;   // relative objective error that still passes
constexpr double TIMESHIFT = 1.0;  // shift of the geometric mean of the times, seconds

// User plus system CPU seconds of the whole process so far (all its threads).
double cpuseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 7) {
    std::fprintf(stderr,
                 "usage: %s DIR KNOWN_OPTIMA_CSV [TIMELIMIT_SECONDS [METHOD [THREADS [MODELS]]]]\n",
                 argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  double timelimit = 60.0;
  int method = 1;  // dual simplex; 0 runs the primal simplex, -1 leaves Method and Presolve unset
  int threads = 1;  // -1 leaves Threads unset
  if (argc >= 6 && std::string(argv[5]) == "default") {
    threads = -1;
  } else if (argc >= 6) {
    char *end = nullptr;
    threads = static_cast<int>(std::strtol(argv[5], &end, 10));
    if (end == argv[5] || *end != '\0' || threads < 0) {
      std::fprintf(stderr, "bad thread count '%s'\n", argv[5]);
      return 2;
    }
  }
  std::set<std::string> only;
  if (argc == 7) {
    std::istringstream names(argv[6]);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (!name.empty()) only.insert(name);
    }
  }
  if (argc >= 5 && std::string(argv[4]) == "default") {
    method = -1;
  } else if (argc >= 5) {
    char *end = nullptr;
    method = static_cast<int>(std::strtol(argv[4], &end, 10));
    if (end == argv[4] || *end != '\0' || method < 0 || method > 1) {
      std::fprintf(stderr, "bad method '%s' (0 primal, 1 dual)\n", argv[4]);
      return 2;
    }
  }
  if (argc >= 4) {
    char *end = nullptr;
    timelimit = std::strtod(argv[3], &end);
    if (end == argv[3] || *end != '\0' || !(timelimit > 0)) {
      std::fprintf(stderr, "bad time limit '%s'\n", argv[3]);
      return 2;
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "no model directory %s\n", dir.c_str());
    return 2;
  }
  std::map<std::string, known> table;
  if (!readknown(argv[2], dir.filename().string(), table)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }

  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && ZLVismodelfile(entry.path().c_str()) &&
        (only.empty() || only.count(modelname(entry.path())) != 0)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());

  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || ZLVsetintparam(env, "OutputFlag", 0) != 0 ||
      ZLVstartenv(env) != 0) {
    std::fprintf(stderr, "cannot start an environment\n");
    ZLVfreeenv(env);
    return 1;
  }

  char methodtext[16], threadtext[16];
  std::snprintf(methodtext, sizeof methodtext, method < 0 ? "default" : "%d, presolve 0", method);
  std::snprintf(threadtext, sizeof threadtext, threads < 0 ? "default" : "%d", threads);
  std::printf("method %s, threads %s, time limit %.0f s\n", methodtext, threadtext, timelimit);
  std::printf("%-12s %-11s %20s %20s %10s %-4s %10s %9s %9s\n", "model", "status", "objective",
              "known", "relerr", "", "iters", "seconds", "cpu");
  const auto wallstart = std::chrono::steady_clock::now();
  int passed = 0, wrong = 0, count = 0;
  double logsum = 0, cpulogsum = 0, solvesum = 0, cpusum = 0;
  for (const auto &file : files) {
    const std::string name = modelname(file);
    const auto it = table.find(name);
    const bool haveknown = it != table.end();
    count++;
    ZLVmodel *model = nullptr;
    int error = ZLVreadmodel(env, file.c_str(), &model);
    if (error == 0) {
      ZLVenv *menv = ZLVgetenv(model);
      if (method >= 0) {
        error = ZLVsetintparam(menv, "Method", method);
        if (error == 0) error = ZLVsetintparam(menv, "Presolve", 0);
      }
      if (error == 0 && threads >= 0) error = ZLVsetintparam(menv, "Threads", threads);
      if (error == 0) error = ZLVsetdblparam(menv, "TimeLimit", timelimit);
    }
    const double cpustart = cpuseconds();
    const auto start = std::chrono::steady_clock::now();
    if (error == 0) error = ZLVoptimize(model);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuseconds() - cpustart;
    logsum += std::log(seconds + TIMESHIFT);
    cpulogsum += std::log(cpu + TIMESHIFT);
    solvesum += seconds;
    cpusum += cpu;

    int status = 0;
    double objective = NAN, iterations = 0;
    if (error == 0) error = ZLVgetintattr(model, "Status", &status);
    if (error == 0) {
      ZLVgetdblattr(model, "IterCount", &iterations);
      if (status == ZLV_OPTIMAL) ZLVgetdblattr(model, "ObjVal", &objective);
    }
    double relerr = NAN;
    bool pass = false;
    if (error == 0 && haveknown) {
      if (it->second.infeasible) {
        pass = status == ZLV_INFEASIBLE;
      } else if (status == ZLV_OPTIMAL) {
        relerr = std::fabs(objective - it->second.objective) /
                 std::max(1.0, std::fabs(it->second.objective));
        pass = relerr <= PASSTOL;
      }
    }
    passed += pass ? 1 : 0;
    wrong += error == 0 && haveknown && status == ZLV_OPTIMAL && !pass ? 1 : 0;

    char statustext[32];
    if (error != 0) {
      std::snprintf(statustext, sizeof statustext, "error %d", error);
    } else {
      std::snprintf(statustext, sizeof statustext, "%s", statusname(status));
    }
    char knowntext[32];
    if (!haveknown) {
      std::snprintf(knowntext, sizeof knowntext, "-");
    } else if (it->second.infeasible) {
      std::snprintf(knowntext, sizeof knowntext, "infeasible");
    } else {
      std::snprintf(knowntext, sizeof knowntext, "%.10e", it->second.objective);
    }
    std::printf("%-12s %-11s %20.10e %20s %10.2e %-4s %10.0f %9.3f %9.3f\n", name.c_str(),
                statustext, objective, knowntext, relerr, pass ? "pass" : "FAIL", iterations,
                seconds, cpu);
    std::fflush(stdout);
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);

  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallstart).count();
  const double sgm = count > 0 ? std::exp(logsum / count) - TIMESHIFT : 0.0;
  const double cpusgm = count > 0 ? std::exp(cpulogsum / count) - TIMESHIFT : 0.0;
  std::printf("passed %d of %d, wrong optimum %d\n", passed, count, wrong);
  std::printf("shifted geometric mean of times (shift %.0f s): %.3f s, cpu %.3f s\n", TIMESHIFT,
              sgm, cpusgm);
  std::printf("total solve time: %.2f s, cpu time: %.2f s\n", solvesum, cpusum);
  std::printf("total wall time: %.2f s\n", wall);
  return passed == count ? 0 : 1;
}
