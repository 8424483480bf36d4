// MIPLIB benchmark: solves every model file of a directory as a MIP with a time limit per model
// and checks the result against the known optima.
//
//   miplib_run DIR KNOWN_OPTIMA_CSV [TIMELIMIT_SECONDS [Param=value ...] [only=name,name]
//              [set=NAME] [sizes=1] [primal=1]]
//
// One line per model: name, status, objective, bound, known optimum, agreement, feasibility of the
// incumbent in the model as read (bounds, rows and integrality within FeasibilityTol and
// IntFeasTol), nodes, seconds. Agreement: "ok" when Optimal within MIPGap of the known value,
// "WRONG" when Optimal at another value, or Infeasible, Unbounded or either while the known value
// is finite (or Optimal on a model the table knows as infeasible), "better" when Optimal at a
// better value than the table's with a feasible incumbent (the table's value was not proven
// optimal), "-" otherwise. The CSV has the columns name,set,objective,...; rows of the set
// "miplib3" are used unless set=NAME names another. With sizes=1 each line also gives the presolved
// model's rows, columns and nonzeros (from a separate presolve of the model with the same settings)
// and the root bound: the best bound the search reports while it is still at node 0, after the
// root's cut rounds. With primal=1 each line also gives the time to the first incumbent and the
// primal integral in seconds (the primal gap of the incumbent against the known optimum, 1
// before the first incumbent, integrated over the run). Ends with the counts of solved, wrong and
// infeasible incumbents, and exits 1 on a wrong answer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

using benchsets::modelname;
using benchsets::readknown;
using benchsets::statusname;

// What the callback records during a solve: the last best bound reported at node 0, and the
// time and objective of every new incumbent.
struct cbrecord {
  std::chrono::steady_clock::time_point start;
  double rootbound = NAN;
  std::vector<std::pair<double, double>> incumbents;
};

int recordcb(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *r = static_cast<cbrecord *>(usrdata);
  if (where == ZLV_CB_MIP) {
    double nodes = 0, bound = NAN;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &nodes) == 0 && nodes == 0 &&
        ZLVcbget(cbdata, where, ZLV_CB_MIP_OBJBND, &bound) == 0) {
      r->rootbound = bound;
    }
  } else if (where == ZLV_CB_MIPSOL) {
    double obj = NAN;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj) != 0) return 0;
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - r->start).count();
    r->incumbents.emplace_back(t, obj);
  }
  return 0;
}

// The primal gap of objective z against the reference ref: 0 when equal, 1 when they differ in
// sign, else |z - ref| / max(|z|, |ref|).
double primalgap(double z, double ref) {
  if (std::fabs(z - ref) <= 1e-9) return 0.0;
  if (z * ref < 0) return 1.0;
  return std::fabs(z - ref) / std::max(std::fabs(z), std::fabs(ref));
}

// The primal integral over [0, end] seconds: the primal gap of the best point found up to each
// moment (1 before the first), integrated in seconds, against the reference objective ref;
// sense 1 minimises, -1 maximises.
double primalintegral(const std::vector<std::pair<double, double>> &found, double end, double ref,
                      int sense) {
  double total = 0.0, from = 0.0, gap = 1.0, best = INFINITY;
  for (const auto &[t, z] : found) {
    if (!(sense * z < best)) continue;
    best = sense * z;
    const double at = std::min(t, end);
    total += gap * (at - from);
    from = at;
    gap = primalgap(z, ref);
  }
  return total + gap * std::max(0.0, end - from);
}

// Rows, columns and nonzeros of the presolved model, -1 each when presolve fails.
void presolvedsize(ZLVmodel *model, int *rows, int *cols, int *nnz) {
  *rows = *cols = *nnz = -1;
  ZLVmodel *p = nullptr;
  if (ZLVpresolvemodel(model, &p) != 0 || p == nullptr) return;
  ZLVgetintattr(p, "NumConstrs", rows);
  ZLVgetintattr(p, "NumVars", cols);
  ZLVgetintattr(p, "NumNZs", nnz);
  ZLVfreemodel(p);
}

// Known value of a model that the table lists as infeasible.
constexpr double KNOWNINFEASIBLE = INFINITY;

// Largest bound or row violation and largest integrality violation of x in the model.
void violation(ZLVmodel *m, const std::vector<double> &x, double *vio, double *intvio) {
  int n = 0, rows = 0;
  ZLVgetintattr(m, "NumVars", &n);
  ZLVgetintattr(m, "NumConstrs", &rows);
  std::vector<double> lb(n), ub(n), rhs(rows);
  std::vector<char> vtype(n), sense(rows);
  ZLVgetdblattrarray(m, "LB", 0, n, lb.data());
  ZLVgetdblattrarray(m, "UB", 0, n, ub.data());
  ZLVgetcharattrarray(m, "VType", 0, n, vtype.data());
  *vio = 0.0;
  *intvio = 0.0;
  for (int j = 0; j < n; ++j) {
    *vio = std::max({*vio, lb[j] - x[j], x[j] - ub[j]});
    if (vtype[j] != 'C') *intvio = std::max(*intvio, std::fabs(x[j] - std::round(x[j])));
  }
  if (rows == 0) return;
  ZLVgetdblattrarray(m, "RHS", 0, rows, rhs.data());
  ZLVgetcharattrarray(m, "Sense", 0, rows, sense.data());
  int nnz = 0;
  ZLVgetconstrs(m, &nnz, nullptr, nullptr, nullptr, 0, rows);
  std::vector<int> beg(rows + 1), ind(std::max(nnz, 1));
  std::vector<double> val(std::max(nnz, 1));
  ZLVgetconstrs(m, &nnz, beg.data(), ind.data(), val.data(), 0, rows);
  beg[rows] = nnz;
  for (int i = 0; i < rows; ++i) {
    double a = 0.0;
    for (int k = beg[i]; k < beg[i + 1]; ++k) a += val[k] * x[ind[k]];
    if (sense[i] != '>') *vio = std::max(*vio, a - rhs[i]);
    if (sense[i] != '<') *vio = std::max(*vio, rhs[i] - a);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR KNOWN_OPTIMA_CSV [TIMELIMIT [Param=value ...]]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  double timelimit = 60.0;
  if (argc >= 4) {
    char *end = nullptr;
    timelimit = std::strtod(argv[3], &end);
    if (end == argv[3] || *end != '\0' || !(timelimit > 0)) {
      std::fprintf(stderr, "bad time limit '%s'\n", argv[3]);
      return 2;
    }
  }
  std::vector<std::pair<std::string, std::string>> params;
  std::set<std::string> only;
  std::string setname = "miplib3";
  bool sizes = false;
  bool primal = false;
  for (int a = 4; a < argc; ++a) {
    const char *eq = std::strchr(argv[a], '=');
    if (eq == nullptr) {
      std::fprintf(stderr, "bad setting '%s' (Param=value)\n", argv[a]);
      return 2;
    }
    std::string key(argv[a], static_cast<size_t>(eq - argv[a]));
    if (key == "only") {
      std::stringstream names(eq + 1);
      std::string one;
      while (std::getline(names, one, ',')) only.insert(one);
    } else if (key == "sizes") {
      sizes = std::strcmp(eq + 1, "0") != 0;
    } else if (key == "primal") {
      primal = std::strcmp(eq + 1, "0") != 0;
    } else if (key == "set") {
      setname = eq + 1;
    } else {
      params.emplace_back(key, eq + 1);
    }
  }
  std::map<std::string, benchsets::known> results;
  if (!readknown(argv[2], setname, results)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  std::map<std::string, double> table;
  for (const auto &[name, k] : results) table[name] = k.infeasible ? KNOWNINFEASIBLE : k.objective;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && ZLVismodelfile(entry.path().c_str()))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || ZLVsetintparam(env, "OutputFlag", 0) != 0 ||
      ZLVstartenv(env) != 0) {
    std::fprintf(stderr, "cannot start an environment\n");
    return 1;
  }
  std::printf("%-10s %-11s %16s %16s %16s %-5s %-6s %10s %8s", "model", "status", "objective",
              "bound", "known", "agree", "feas", "nodes", "seconds");
  if (sizes) std::printf(" %8s %8s %9s %16s", "prows", "pcols", "pnnz", "rootbound");
  if (primal) std::printf(" %8s %8s", "first", "pint");
  std::printf("\n");
  int count = 0, solved = 0, wrong = 0, infeasinc = 0;
  double nodesum = 0;
  for (const auto &file : files) {
    const std::string name = modelname(file);
    if (!only.empty() && only.count(name) == 0) continue;
    const auto it = table.find(name);
    ++count;
    ZLVmodel *model = nullptr;
    int error = ZLVreadmodel(env, file.c_str(), &model);
    ZLVenv *menv = model != nullptr ? ZLVgetenv(model) : nullptr;
    if (error == 0) error = ZLVsetdblparam(menv, "TimeLimit", timelimit);
    for (const auto &p : params) {
      if (error == 0) error = ZLVsetparam(menv, p.first.c_str(), p.second.c_str());
    }
    int prows = -1, pcols = -1, pnnz = -1;
    cbrecord rec;
    if (error == 0 && sizes) presolvedsize(model, &prows, &pcols, &pnnz);
    if (error == 0 && (sizes || primal)) error = ZLVsetcallbackfunc(model, recordcb, &rec);
    const auto start = std::chrono::steady_clock::now();
    rec.start = start;
    if (error == 0) error = ZLVoptimize(model);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0, solcount = 0;
    double obj = NAN, bound = NAN, nodes = 0, gaptol = 1e-4, feastol = 1e-6, inttol = 1e-5;
    if (error == 0) {
      ZLVgetintattr(model, "Status", &status);
      ZLVgetintattr(model, "SolCount", &solcount);
      ZLVgetdblattr(model, "NodeCount", &nodes);
      ZLVgetdblattr(model, "ObjBound", &bound);
      if (solcount > 0) ZLVgetdblattr(model, "ObjVal", &obj);
      ZLVgetdblparam(menv, "MIPGap", &gaptol);
      ZLVgetdblparam(menv, "FeasibilityTol", &feastol);
      ZLVgetdblparam(menv, "IntFeasTol", &inttol);
    }
    const char *feas = "-";
    if (error == 0 && solcount > 0) {
      int n = 0;
      ZLVgetintattr(model, "NumVars", &n);
      std::vector<double> x(n);
      ZLVgetdblattrarray(model, "X", 0, n, x.data());
      double vio = 0, intvio = 0;
      violation(model, x, &vio, &intvio);
      const bool ok = vio <= feastol && intvio <= inttol;
      feas = ok ? "yes" : "NO";
      if (!ok) {
        ++infeasinc;
        std::fprintf(stderr, "%s: incumbent violates bounds or rows by %g, integrality by %g\n",
                     name.c_str(), vio, intvio);
      }
    }
    const char *agree = "-";
    if (error == 0 && it != table.end()) {
      const double known = it->second;
      if (known == KNOWNINFEASIBLE) {
        if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) agree = "ok";
        if (status == ZLV_OPTIMAL) agree = "WRONG";
      } else if (status == ZLV_OPTIMAL) {
        const double tol = std::max(gaptol, 1e-6) * std::max(1.0, std::fabs(known)) + 1e-6;
        int sense = 1;
        ZLVgetintattr(model, "ModelSense", &sense);
        if (std::fabs(obj - known) <= tol) {
          agree = "ok";
        } else if (sense * (obj - known) < 0 && std::strcmp(feas, "yes") == 0) {
          agree = "better";
        } else {
          agree = "WRONG";
        }
      } else if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED) {
        // A model with a finite optimum has a point and is bounded.
        agree = "WRONG";
      }
    }
    if (std::strcmp(agree, "ok") == 0 || std::strcmp(agree, "better") == 0) ++solved;
    if (std::strcmp(agree, "WRONG") == 0) ++wrong;
    nodesum += nodes;
    char statustext[32];
    if (error != 0) {
      std::snprintf(statustext, sizeof statustext, "error %d", error);
    } else {
      std::snprintf(statustext, sizeof statustext, "%s", statusname(status));
    }
    char knowntext[32] = "-";
    if (it != table.end() && it->second == KNOWNINFEASIBLE) {
      std::snprintf(knowntext, sizeof knowntext, "infeasible");
    } else if (it != table.end()) {
      std::snprintf(knowntext, sizeof knowntext, "%.8g", it->second);
    }
    std::printf("%-10s %-11s %16.8g %16.8g %16s %-5s %-6s %10.0f %8.2f", name.c_str(), statustext,
                obj, bound, knowntext, agree, feas, nodes, seconds);
    if (sizes) std::printf(" %8d %8d %9d %16.8g", prows, pcols, pnnz, rec.rootbound);
    if (primal) {
      // Against the known optimum, or the run's own best when the table has none.
      double ref = it != table.end() && std::isfinite(it->second) ? it->second : obj;
      if (solcount > 0 && std::strcmp(agree, "better") == 0) ref = obj;
      if (rec.incumbents.empty() || !std::isfinite(ref)) {
        std::printf(" %8s %8.2f", "-", seconds);
      } else {
        int sense = 1;
        ZLVgetintattr(model, "ModelSense", &sense);
        std::printf(" %8.2f %8.2f", rec.incumbents.front().first,
                    primalintegral(rec.incumbents, seconds, ref, sense));
      }
    }
    std::printf("\n");
    std::fflush(stdout);
    ZLVfreemodel(model);
  }
  ZLVfreeenv(env);
  std::printf("solved %d of %d, wrong %d, infeasible incumbents %d, nodes %.0f\n", solved, count,
              wrong, infeasinc, nodesum);
  return wrong == 0 && infeasinc == 0 ? 0 : 1;
}
