// Presolve benchmark: every model of a set solved through the presolve frame under several
// settings, each answer checked against the set's known result.
//
//   presolve_run MODELS_DIR KNOWN_OPTIMA_CSV SET [TIMELIMIT_SECONDS [THREADS [RUNS [MODELS]]]]
//
// SET names a folder of MODELS_DIR and the rows of the CSV (columns name,set,objective,...) that
// give its results; an objective written "infeasible", or every model of the set "infeasible",
// expects Infeasible or Infeasible-or-unbounded, never Optimal. RUNS (comma-separated, default
// "-1,1,2,main") picks from these runs per model:
//   0, -1, 1, 2  ZLVoptimize with Presolve at that value (the continuous route's presolve);
//   main       prepresolve called directly with Presolve 1, the presolved model solved with
//              Presolve 0, its point uncrushed and checked in the original (objective and the
//              largest bound or row violation).
//   maindep    the same with PreDepRow 1 (dependent free columns in the passes and dependent
//              equality rows after them).
// MODELS (comma-separated names) restricts the set. One line per model and run: status,
// objective, relative error against the known optimum, pass or fail, the model's size and the
// presolved size (rows, columns), the seconds and the largest violation of the point; the presolve lines of the
// log are checked (a time line whenever presolve is on, and only then). Then the passes of each
// run and the shifted geometric mean of its times (shift 1 s).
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

#include "model/store/mdlrec.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

constexpr double RELTOL = 1e-6;   // objective error that passes
constexpr double FEASTOL = 1e-5;  // violation of an uncrushed point that passes

struct expectation {
  bool infeasible = false;
  double value = 0.0;
};

std::map<std::string, expectation> readresults(const std::string &csv, const std::string &set) {
  std::map<std::string, expectation> out;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',') && f.size() < 3;) f.push_back(cell);
    if (f.size() < 3 || f[1] != set) continue;
    expectation e;
    if (f[2] == "infeasible") {
      e.infeasible = true;
    } else {
      e.value = std::strtod(f[2].c_str(), nullptr);
    }
    out[f[0]] = e;
  }
  return out;
}

std::string stem(const std::filesystem::path &p) {
  std::string n = p.filename().string();
  if (n.size() > 3 && n.substr(n.size() - 3) == ".gz") n.resize(n.size() - 3);
  const size_t dot = n.rfind('.');
  return dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
}

struct result {
  int error = 0;
  int status = 0;
  double obj = 0.0;
  double violation = 0.0;
  int rows = -1, cols = -1;    // presolved size
  int orows = -1, ocols = -1;  // the model's
  double seconds = 0.0;
  bool logok = true;
};

struct logbuffer {
  std::string text;
};

void collect(const char *msg, void *data) { static_cast<logbuffer *>(data)->text += msg; }

// A presolve run prints "Presolve time: " when presolve is on, and nothing of it when off.
bool summaryok(const std::string &text, int presolve) {
  const bool timeline = text.find("Presolve time: ") != std::string::npos;
  return presolve != 0 ? timeline : !timeline;
}

// The largest bound or row violation of x in the model's data, relative to 1 + |rhs| for rows
// (the data hold '>' rows negated, so every inequality reads as '<').
double violation(const zelvon::mdldata *d, const std::vector<double> &x) {
  std::vector<double> act(d->numconstrs, 0.0);
  double worst = 0.0;
  for (int32_t j = 0; j < d->numvars; ++j) {
    worst = std::max({worst, d->lb[j] - x[j], x[j] - d->ub[j]});
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q) act[d->vind[q]] += d->vval[q] * x[j];
  }
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    const double diff = act[i] - d->rhs[i];
    const double scale = 1.0 + std::fabs(d->rhs[i]);
    worst = std::max(worst, (d->sense[i] == '=' ? std::fabs(diff) : diff) / scale);
  }
  return worst;
}

void setcommon(ZLVenv *env, double timelimit, int threads) {
  ZLVsetintparam(env, "Threads", threads);
  ZLVsetdblparam(env, "TimeLimit", timelimit);
}

result viaoptimize(ZLVenv *env, const std::filesystem::path &file, int presolve, double timelimit,
                   int threads) {
  result r;
  ZLVmodel *model = nullptr;
  r.error = ZLVreadmodel(env, file.c_str(), &model);
  if (r.error != 0) return r;
  ZLVenv *menv = ZLVgetenv(model);
  setcommon(menv, timelimit, threads);
  ZLVsetintparam(menv, "Presolve", presolve);
  ZLVgetintattr(model, "NumConstrs", &r.orows);
  ZLVgetintattr(model, "NumVars", &r.ocols);
  logbuffer log;
  ZLVsetintparam(menv, "LogToConsole", 0);
  ZLVsetintparam(menv, "OutputFlag", 1);
  ZLVsetlogcallbackfuncenv(menv, collect, &log);
  const auto start = std::chrono::steady_clock::now();
  r.error = ZLVoptimize(model);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ZLVsetlogcallbackfuncenv(menv, nullptr, nullptr);
  ZLVgetintattr(model, "Status", &r.status);
  if (r.status == ZLV_OPTIMAL) {
    ZLVgetdblattr(model, "ObjVal", &r.obj);
    // The solved model's data may be left scaled: the point is checked in a fresh copy.
    ZLVmodel *fresh = nullptr;
    if (ZLVreadmodel(env, file.c_str(), &fresh) == 0) {
      std::vector<double> x(fresh->data->numvars);
      ZLVgetdblattrarray(model, "X", 0, fresh->data->numvars, x.data());
      r.violation = violation(fresh->data, x);
    } else {
      r.violation = 1e100;
    }
    ZLVfreemodel(fresh);
  }
  const size_t at = log.text.find("Presolved: ");
  if (at != std::string::npos) {
    std::sscanf(log.text.c_str() + at, "Presolved: %d rows, %d columns", &r.rows, &r.cols);
  }
  r.logok = summaryok(log.text, presolve);
  if (presolve == 0) {
    r.rows = r.orows;
    r.cols = r.ocols;
  }
  ZLVfreemodel(model);
  return r;
}

result viapremain(ZLVenv *env, const std::filesystem::path &file, double timelimit, int threads,
                  int deprow) {
  result r;
  ZLVmodel *model = nullptr;
  r.error = ZLVreadmodel(env, file.c_str(), &model);
  if (r.error != 0) return r;
  ZLVenv *menv = ZLVgetenv(model);
  setcommon(menv, timelimit, threads);
  ZLVsetintparam(menv, "Presolve", 1);
  ZLVsetintparam(menv, "PreDepRow", deprow);
  const auto start = std::chrono::steady_clock::now();
  zelvon::workctr work;
  zelvon::workctrinit(&work, 1);
  int status = 0;
  r.error = ZLVupdatemodel(model);
  ZLVgetintattr(model, "NumConstrs", &r.orows);
  ZLVgetintattr(model, "NumVars", &r.ocols);
  if (r.error == 0) r.error = zelvon::prepresolve(model, 1, nullptr, &work, &status);
  const int n = model->data->numvars;
  std::vector<double> x(n, 0.0);
  if (r.error == 0 && status != 0) {
    r.status = status;
  } else if (r.error == 0) {
    ZLVmodel *p = model->presolved;
    std::vector<double> y;
    r.status = ZLV_OPTIMAL;
    if (p != nullptr) {
      r.rows = p->data->numconstrs;
      r.cols = p->data->numvars;
      ZLVenv *penv = ZLVgetenv(p);
      ZLVsetintparam(penv, "OutputFlag", 0);
      ZLVsetintparam(penv, "Presolve", 0);
      // The main presolve may leave binaries (columns that can sit at their bounds); the
      // presolved model is then solved to optimality.
      ZLVsetdblparam(penv, "MIPGap", 0.0);
      setcommon(penv, timelimit, threads);
      r.error = ZLVoptimize(p);
      ZLVgetintattr(p, "Status", &r.status);
      if (r.status == ZLV_OPTIMAL) {
        y.resize(p->data->numvars);
        ZLVgetdblattrarray(p, "X", 0, p->data->numvars, y.data());
      }
    } else {
      r.rows = r.cols = 0;
    }
    if (r.error == 0 && r.status == ZLV_OPTIMAL) {
      r.error = zelvon::preuncrushx(menv, model->pretrans, y.data(), x.data(), n);
      const zelvon::mdldata *d = model->data;
      double v = d->objcon;
      for (int32_t j = 0; j < n; ++j) v += d->obj[j] * x[j];
      r.obj = (d->objsense < 0 ? -1.0 : 1.0) * v;
      r.violation = violation(d, x);
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ZLVfreemodel(model);
  return r;
}

struct tally {
  int passed = 0;
  int count = 0;
  double logsum = 0.0;
  double total = 0.0;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || argc > 8) {
    std::fprintf(stderr,
                 "usage: %s MODELS_DIR KNOWN_OPTIMA_CSV SET [TIMELIMIT [THREADS [RUNS [MODELS]]]]\n",
                 argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / argv[3];
  const std::string set = argv[3];
  const double timelimit = argc >= 5 ? std::strtod(argv[4], nullptr) : 60.0;
  const int threads = argc >= 6 ? std::atoi(argv[5]) : 1;
  std::vector<std::string> runs;
  {
    std::stringstream s(argc >= 7 ? argv[6] : "-1,1,2,main");
    for (std::string n; std::getline(s, n, ',');) {
      if (n == "0" || n == "-1" || n == "1" || n == "2" || n == "main" || n == "maindep") runs.push_back(n);
    }
  }
  std::set<std::string> only;
  if (argc == 8) {
    std::stringstream s(argv[7]);
    for (std::string n; std::getline(s, n, ',');) {
      if (!n.empty()) only.insert(n);
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec) || !(timelimit > 0)) {
    std::fprintf(stderr, "no model set %s (or a bad time limit)\n", dir.c_str());
    return 2;
  }
  const auto expected = readresults(argv[2], set);
  const bool allinfeasible = set == "infeasible";
  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && (only.empty() || only.count(stem(e.path())) != 0)) {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || ZLVsetintparam(env, "OutputFlag", 0) != 0 ||
      ZLVstartenv(env) != 0) {
    std::fprintf(stderr, "cannot start an environment\n");
    return 1;
  }
  std::map<std::string, tally> tallies;
  std::printf("set %s, threads %d, time limit %.0f s\n", set.c_str(), threads, timelimit);
  std::printf("%-12s %-5s %-6s %20s %20s %9s %-4s %7s %7s %7s %7s %8s %8s\n", "model", "run",
              "status", "objective", "known", "relerr", "", "mrows", "mcols", "rows", "cols",
              "seconds", "viol");
  for (const auto &file : files) {
    const std::string name = stem(file);
    const auto it = expected.find(name);
    const bool infeasible = allinfeasible || (it != expected.end() && it->second.infeasible);
    for (const std::string &r : runs) {
      const char *run = r.c_str();
      const result res =
          r == "main"      ? viapremain(env, file, timelimit, threads, -1)
          : r == "maindep" ? viapremain(env, file, timelimit, threads, 1)
                           : viaoptimize(env, file, std::atoi(run), timelimit, threads);
      bool pass = res.error == 0 && res.logok;
      double relerr = 0.0;
      if (infeasible) {
        pass = pass && (res.status == ZLV_INFEASIBLE || res.status == ZLV_INF_OR_UNBD);
      } else if (it != expected.end()) {
        relerr = std::fabs(res.obj - it->second.value) / std::max(1.0, std::fabs(it->second.value));
        pass = pass && res.status == ZLV_OPTIMAL && relerr <= RELTOL && res.violation <= FEASTOL;
      } else {
        pass = false;
      }
      tally &t = tallies[r];
      ++t.count;
      t.passed += pass ? 1 : 0;
      t.logsum += std::log(res.seconds + 1.0);
      t.total += res.seconds;
      char known[32] = "-";
      if (infeasible) {
        std::snprintf(known, sizeof known, "infeasible");
      } else if (it != expected.end()) {
        std::snprintf(known, sizeof known, "%.10g", it->second.value);
      }
      std::printf("%-12s %-5s %-6d %20.10g %20s %9.2e %-4s %7d %7d %7d %7d %8.2f %8.1e%s%s\n",
                  name.c_str(), run, res.status, res.obj, known, relerr, pass ? "ok" : "FAIL",
                  res.orows, res.ocols, res.rows, res.cols, res.seconds, res.violation, res.error != 0 ? " error " : "",
                  res.error != 0 ? std::to_string(res.error).c_str() : "");
      std::fflush(stdout);
    }
  }
  for (const std::string &run : runs) {
    const tally &t = tallies[run];
    std::printf("run %-5s passed %d of %d, total %.2f s, shifted geometric mean %.3f s\n",
                run.c_str(), t.passed, t.count, t.total,
                t.count > 0 ? std::exp(t.logsum / t.count) - 1.0 : 0.0);
  }
  ZLVfreeenv(env);
  int failed = 0;
  for (const auto &[run, t] : tallies) failed += t.count - t.passed;
  return failed == 0 ? 0 : 1;
}
