// Multi-scenario benchmark: seeded integer packing models with scenarios that move right-hand
// sides and objective coefficients, solved once as a multi-scenario model and once scenario by
// scenario (each scenario's own model solved alone), with the same settings.
//
//   scenario_run [COLUMNS [ROWS [SCENARIOS [MODELS [TIMELIMIT [Param=value ...]]]]]]
//
// One line per model: seconds, nodes and work of the multi-scenario solve, the number of scenarios it
// closed (value within MIPGap of its bound), seconds, nodes and work of the one-by-one solves, and the
// agreement of every scenario value with its own solve ("ok", or the number that differ when both
// were optimal). Exits 1 when a value differs.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace {

// One Param=value argument, cut at its first '='. Both halves stay text and go to ZLVsetparam
// unconverted, so no list of parameter types is needed here.
struct setting {
  std::string name;
  std::string value;
};

// The steady clock has an arbitrary starting point, so a single value means nothing; subtract two
// calls to get a duration. It never runs backwards, so a change of the system time cannot distort
// a measured solve.
double now() {
  using clk = std::chrono::steady_clock;
  return std::chrono::duration<double>(clk::now().time_since_epoch()).count();
}

// The settings come after the two fixed parameters, so a TimeLimit=... or OutputFlag=... on the
// command line wins. The first refused setting ends the call and leaves the earlier ones in place.
// Used for the environment, each multi-scenario model and each single model, so both routes run
// under equal settings.
bool apply(ZLVenv *env, const std::vector<setting> &settings, double timelimit) {
  if (ZLVsetintparam(env, "OutputFlag", 0) != 0) return false;
  if (ZLVsetdblparam(env, "TimeLimit", timelimit) != 0) return false;
  for (const setting &s : settings) {
    if (ZLVsetparam(env, s.name.c_str(), s.value.c_str()) != 0) {
      std::fprintf(stderr, "cannot set %s=%s\n", s.name.c_str(), s.value.c_str());
      return false;
    }
  }
  return true;
}

// Maximize the value of packed items under packing rows; every scenario moves some capacities
// and some item values.
ZLVmodel *build(ZLVenv *env, unsigned seed, int n, int m, int S) {
  // One generator feeds every draw in a fixed order, so a seed and the three sizes determine the
  // model. Adding or moving a draw changes all values after it.
  std::mt19937 rng(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  std::vector<double> obj(n), lb(n, 0.0), ub(n);
  std::vector<char> vtype(n, 'I');
  for (int j = 0; j < n; ++j) {
    obj[j] = uni(5, 40);
    ub[j] = uni(1, 3);
  }
  ZLVmodel *model = nullptr;
  if (ZLVnewmodel(env, &model, "scen", n, obj.data(), lb.data(), ub.data(), vtype.data(),
                  nullptr) != 0) {
    return nullptr;
  }
  ZLVsetintattr(model, "ModelSense", -1);
  std::vector<double> rhs(m);
  for (int i = 0; i < m; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      // Keeps a column when the draw from 0, 1, 2 is 0, so about a third of the columns enter a
      // row. A row may stay empty; its sum is then 0 and its capacity 0.5.
      if (uni(0, 2) != 0) continue;
      ind.push_back(j);
      val.push_back(uni(3, 30));
      sum += val.back() * ub[j];
    }
    // sum is the load with every item at its upper bound, so the row admits about 30 percent of
    // it. Loads are integers, and the half keeps the capacity off them: sum 202 gives 60.6, floor
    // 60, capacity 60.5.
    rhs[i] = std::floor(sum * 0.3) + 0.5;
    ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '<', rhs[i], nullptr);
  }
  ZLVsetintattr(model, "NumScenarios", S);
  // Puts the queued rows and the scenario count in place before the loop below addresses them by
  // index.
  ZLVupdatemodel(model);
  for (int s = 0; s < S; ++s) {
    // The ScenN attributes carry no scenario argument; they refer to the scenario selected here.
    ZLVsetintparam(ZLVgetenv(model), "ScenarioNumber", s);
    for (int c = 0; c < 3; ++c) {
      const int i = uni(0, m - 1);
      // The factor runs from 0.6 to 1.2, so a capacity may shrink or grow. It applies to the base
      // value, not to an earlier draw: 60.5 with draw 2 gives 48.4 and so 48.5. A row drawn twice
      // keeps the later value.
      ZLVsetdblattrelement(model, "ScenNRHS", i, std::floor(rhs[i] * (0.6 + 0.1 * uni(0, 6))) + 0.5);
      const int j = uni(0, n - 1);
      ZLVsetdblattrelement(model, "ScenNObj", j, uni(5, 40));
    }
  }
  ZLVsetintparam(ZLVgetenv(model), "ScenarioNumber", 0);
  if (ZLVupdatemodel(model) != 0) {
    ZLVfreemodel(model);
    return nullptr;
  }
  return model;
}

double dblattr(ZLVmodel *m, const char *name, double fallback) {
  double v = fallback;
  if (ZLVgetdblattr(m, name, &v) != 0) v = fallback;
  return v;
}

// Without a finite value, NaN included, the scenario counts as closed when the bound is infinite
// too. Otherwise the gap is relative to the value, and 1e-9 covers a value of 0: 500 against
// 500.04 passes at gap 1e-4, since 0.04 is below 0.05.
bool closed(double v, double b, double gap) {
  if (!(std::fabs(v) < 1e99)) return std::fabs(b) >= 1e99;
  return std::fabs(v - b) <= gap * std::fabs(v) + 1e-9;
}

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 60;
  const int m = argc > 2 ? std::atoi(argv[2]) : 20;
  const int S = argc > 3 ? std::atoi(argv[3]) : 10;
  const int models = argc > 4 ? std::atoi(argv[4]) : 3;
  const double timelimit = argc > 5 ? std::atof(argv[5]) : 60.0;
  std::vector<setting> settings;
  for (int a = 6; a < argc; ++a) {
    const char *eq = std::strchr(argv[a], '=');
    if (eq == nullptr) continue;
    settings.push_back({std::string(argv[a], static_cast<size_t>(eq - argv[a])), std::string(eq + 1)});
  }
  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || ZLVstartenv(env) != 0 || !apply(env, settings, timelimit)) {
    std::fprintf(stderr, "environment set-up failed\n");
    return 2;
  }
  std::printf("%d columns, %d rows, %d scenarios, TimeLimit %g\n", n, m, S, timelimit);
  std::printf("%-6s %9s %9s %8s %7s %9s %9s %8s %7s  %s\n", "model", "tree s", "nodes", "work",
              "closed", "alone s", "nodes", "work", "solved", "agree");
  int wrong = 0;
  double treetotal = 0.0, alonetotal = 0.0;
  for (int k = 0; k < models; ++k) {
    const unsigned seed = 1000u + static_cast<unsigned>(k);
    ZLVmodel *model = build(env, seed, n, m, S);
    if (model == nullptr || !apply(ZLVgetenv(model), settings, timelimit)) {
      std::fprintf(stderr, "model %u: build failed\n", seed);
      return 2;
    }
    double gap = 1e-4;
    // Read back from the model, so a MIPGap given on the command line also governs the comparisons
    // below.
    ZLVgetdblparam(ZLVgetenv(model), "MIPGap", &gap);
    double t0 = now();
    int rc = ZLVoptimize(model);
    const double treesec = now() - t0;
    if (rc != 0) {
      std::fprintf(stderr, "model %u: optimize error %d\n", seed, rc);
      return 2;
    }
    const double treenodes = dblattr(model, "NodeCount", 0.0);
    const double treework = dblattr(model, "Work", 0.0);
    std::vector<double> treeval(S), treebound(S);
    int treeclosed = 0;
    for (int s = 0; s < S; ++s) {
      ZLVsetintparam(ZLVgetenv(model), "ScenarioNumber", s);
      treeval[s] = dblattr(model, "ScenNObjVal", 1e100);
      treebound[s] = dblattr(model, "ScenNObjBound", 1e100);
      treeclosed += closed(treeval[s], treebound[s], gap) ? 1 : 0;
    }
    double alonesec = 0.0, alonenodes = 0.0, alonework = 0.0;
    int alonesolved = 0, differ = 0;
    for (int s = 0; s < S; ++s) {
      // ZLVsinglescenariomodel takes no scenario number, so the selection has to come first.
      ZLVsetintparam(ZLVgetenv(model), "ScenarioNumber", s);
      ZLVmodel *single = nullptr;
      if (ZLVsinglescenariomodel(model, &single) != 0 || single == nullptr ||
          !apply(ZLVgetenv(single), settings, timelimit)) {
        std::fprintf(stderr, "model %u scenario %d: single-scenario model failed\n", seed, s);
        return 2;
      }
      t0 = now();
      rc = ZLVoptimize(single);
      alonesec += now() - t0;
      int status = 0;
      ZLVgetintattr(single, "Status", &status);
      alonenodes += dblattr(single, "NodeCount", 0.0);
      alonework += dblattr(single, "Work", 0.0);
      const double v = dblattr(single, "ObjVal", 1e100);
      // Status 2 is ZLV_OPTIMAL. The test below allows twice the gap because either solve may stop
      // one gap short of the optimum: near 500 at gap 1e-4 the values may lie 0.1 apart.
      if (rc == 0 && status == 2) {
        ++alonesolved;
        // Both sides proved: the values must agree within the gap.
        if (closed(treeval[s], treebound[s], gap) &&
            std::fabs(v - treeval[s]) > 2.0 * gap * std::fabs(v) + 1e-6) {
          ++differ;
        }
      }
      ZLVfreemodel(single);
    }
    ZLVfreemodel(model);
    treetotal += treesec;
    alonetotal += alonesec;
    wrong += differ;
    std::printf("%-6u %9.2f %9.0f %8.2f %4d/%-2d %9.2f %9.0f %8.2f %4d/%-2d  %s\n", seed, treesec,
                treenodes, treework, treeclosed, S, alonesec, alonenodes, alonework, alonesolved, S,
                differ == 0 ? "ok" : (std::to_string(differ) + " differ").c_str());
    std::fflush(stdout);
  }
  std::printf("total: tree %.2f s, one by one %.2f s, %d values differ\n", treetotal, alonetotal,
              wrong);
  ZLVfreeenv(env);
  return wrong > 0 ? 1 : 0;
}
