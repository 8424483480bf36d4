// Piecewise-linear objective benchmark: seeded LPs whose columns carry convex piecewise-linear
// costs with many breakpoints, each solved with the primal simplex of the terms (Method 0) and
// the dual simplex with its breakpoint hooks (Method 1), and the epigraph LP that splits every
// column into one bounded column per segment, with the plain primal (Method 0) and, as the
// reference, the plain dual (Method 1).
//
//   pwl_run [COLUMNS [ROWS [SEGMENTS [MODELS [TIMELIMIT [Param=value ...]]]]]]
//
// One line per model: for each route its status, iterations and seconds, then the agreement of
// the other three objectives with the reference (relative 1e-6): "ok", or "DIFF".
// A last line sums iterations and seconds per route. Exits 1 when an objective differs or a route
// ends without an optimum that the epigraph LP has.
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

struct setting {
  std::string name;
  std::string value;
};

double now() {
  using clk = std::chrono::steady_clock;
  return std::chrono::duration<double>(clk::now().time_since_epoch()).count();
}

// A column's convex term: breakpoints px (ascending, px[0] its lower bound, the last its upper
// bound) and values py.
struct term {
  std::vector<double> px, py;
};

struct instance {
  int n = 0, m = 0;
  std::vector<std::vector<std::pair<int, double>>> rows;  // (column, coefficient)
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<term> terms;
};

// Rows of about six nonzeros, feasible at a random interior point: '>' rows lie below it and '<'
// rows above it by a random slack, so that many rows bind at the optimum. The slopes of every
// term run from negative to positive, so the optimum of a column alone lies inside its range
// and the rows push columns across many breakpoints.
instance generate(unsigned seed, int n, int m, int segments) {
  std::mt19937 rng(seed);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  instance in;
  in.n = n;
  in.m = m;
  std::vector<double> x0(n);
  in.terms.resize(n);
  for (int j = 0; j < n; ++j) {
    const double ub = uni(5, 20);
    x0[j] = uni(0.2, 0.8) * ub;
    term &t = in.terms[j];
    double slope = -uni(1, 10);
    t.px.push_back(0);
    t.py.push_back(0);
    for (int k = 1; k <= segments; ++k) {
      const double x = ub * k / segments;
      t.py.push_back(t.py.back() + slope * (x - t.px.back()));
      t.px.push_back(x);
      slope += uni(0.1, 20.0 / segments + 0.1);
    }
  }
  in.rows.resize(m);
  for (int i = 0; i < m; ++i) {
    double act = 0;
    for (int t = 0; t < 6; ++t) {
      const int j = pick(n);
      bool seen = false;
      for (const auto &e : in.rows[i]) seen = seen || e.first == j;
      if (seen) continue;
      const double a = std::round(uni(-3, 6) * 10) / 10;
      if (a == 0) continue;
      in.rows[i].push_back({j, a});
      act += a * x0[j];
    }
    const bool ge = pick(2) == 0;
    in.sense.push_back(ge ? '>' : '<');
    in.rhs.push_back(ge ? act - uni(0, 1) : act + uni(0, 1));
  }
  return in;
}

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

// Loads the rows; with split set every column becomes its segments (x_j = lb_j + sum z_jk, z_jk
// in [0, length_k] at cost slope_k, which convexity fills in order), else one column with its
// piecewise-linear term.
ZLVmodel *build(ZLVenv *env, const instance &in, bool split) {
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<int>> colsof(in.n);
  double objcon = 0;
  for (int j = 0; j < in.n; ++j) {
    const term &t = in.terms[j];
    if (!split) {
      colsof[j].push_back(static_cast<int>(obj.size()));
      obj.push_back(0);
      lb.push_back(t.px.front());
      ub.push_back(t.px.back());
      continue;
    }
    objcon += t.py.front();
    for (size_t k = 1; k < t.px.size(); ++k) {
      colsof[j].push_back(static_cast<int>(obj.size()));
      obj.push_back((t.py[k] - t.py[k - 1]) / (t.px[k] - t.px[k - 1]));
      lb.push_back(0);
      ub.push_back(t.px[k] - t.px[k - 1]);
    }
  }
  const int ncols = static_cast<int>(obj.size());
  std::vector<std::vector<int>> ind(ncols);
  std::vector<std::vector<double>> val(ncols);
  std::vector<double> rhs = in.rhs;
  for (int i = 0; i < in.m; ++i) {
    for (const auto &e : in.rows[i]) {
      for (const int c : colsof[e.first]) {
        ind[c].push_back(i);
        val[c].push_back(e.second);
      }
      if (split) rhs[i] -= e.second * in.terms[e.first].px.front();
    }
  }
  std::vector<int> beg, len, allind;
  std::vector<double> allval;
  for (int c = 0; c < ncols; ++c) {
    beg.push_back(static_cast<int>(allind.size()));
    len.push_back(static_cast<int>(ind[c].size()));
    allind.insert(allind.end(), ind[c].begin(), ind[c].end());
    allval.insert(allval.end(), val[c].begin(), val[c].end());
  }
  ZLVmodel *model = nullptr;
  if (ZLVloadmodel(env, &model, "pwl", ncols, in.m, 1, objcon, obj.data(),
                   const_cast<char *>(in.sense.data()), rhs.data(), beg.data(), len.data(),
                   allind.data(), allval.data(), lb.data(), ub.data(), nullptr, nullptr,
                   nullptr) != 0) {
    return nullptr;
  }
  if (!split) {
    for (int j = 0; j < in.n; ++j) {
      const term &t = in.terms[j];
      if (ZLVsetpwlobj(model, j, static_cast<int>(t.px.size()), t.px.data(), t.py.data()) != 0) {
        ZLVfreemodel(model);
        return nullptr;
      }
    }
  }
  if (ZLVupdatemodel(model) != 0) {
    ZLVfreemodel(model);
    return nullptr;
  }
  return model;
}

struct outcome {
  int status = 0;
  double obj = 0;
  double iters = 0;
  double secs = 0;
};

bool solve(ZLVenv *env, const instance &in, bool split, int method, outcome *out) {
  ZLVmodel *model = build(env, in, split);
  if (model == nullptr) return false;
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "Method", method);
  const double t0 = now();
  const int rc = ZLVoptimize(model);
  out->secs = now() - t0;
  ZLVgetintattr(model, "Status", &out->status);
  ZLVgetdblattr(model, "IterCount", &out->iters);
  if (out->status == ZLV_OPTIMAL) ZLVgetdblattr(model, "ObjVal", &out->obj);
  ZLVfreemodel(model);
  return rc == 0;
}

bool agrees(const outcome &a, const outcome &ref) {
  if (ref.status != ZLV_OPTIMAL) return a.status != ZLV_OPTIMAL;
  return a.status == ZLV_OPTIMAL && std::fabs(a.obj - ref.obj) <= 1e-6 * (1 + std::fabs(ref.obj));
}

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 400;
  const int m = argc > 2 ? std::atoi(argv[2]) : 300;
  const int segments = argc > 3 ? std::atoi(argv[3]) : 20;
  const int models = argc > 4 ? std::atoi(argv[4]) : 5;
  const double timelimit = argc > 5 ? std::atof(argv[5]) : 60;
  std::vector<setting> settings;
  for (int a = 6; a < argc; ++a) {
    const char *eq = std::strchr(argv[a], '=');
    if (eq == nullptr) {
      std::fprintf(stderr, "expected Param=value: %s\n", argv[a]);
      return 2;
    }
    settings.push_back(
        {std::string(argv[a], static_cast<size_t>(eq - argv[a])), std::string(eq + 1)});
  }
  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || !apply(env, settings, timelimit) || ZLVstartenv(env) != 0) {
    std::fprintf(stderr, "cannot start the environment\n");
    return 2;
  }
  std::printf("# %d columns, %d rows, %d segments per column\n", n, m, segments);
  std::printf("%-6s %22s %22s %22s %22s %12s\n", "model", "Method 0 (st it s)",
              "Method 1 (st it s)", "epigraph 0 (st it s)", "epigraph 1 (st it s)", "objective");
  bool failed = false;
  double sum[4][2] = {};
  for (int k = 0; k < models; ++k) {
    const instance in = generate(1000 + k, n, m, segments);
    outcome r[4];
    const bool ok = solve(env, in, false, 0, &r[0]) && solve(env, in, false, 1, &r[1]) &&
                    solve(env, in, true, 0, &r[2]) && solve(env, in, true, 1, &r[3]);
    if (!ok) {
      std::printf("pwl%-3d error\n", k);
      failed = true;
      continue;
    }
    for (int t = 0; t < 4; ++t) {
      sum[t][0] += r[t].iters;
      sum[t][1] += r[t].secs;
    }
    const bool same = agrees(r[0], r[3]) && agrees(r[1], r[3]) && agrees(r[2], r[3]);
    failed = failed || !same;
    std::printf("pwl%-3d", k);
    for (const outcome &o : r) std::printf(" %2d %9.0f %8.3f ", o.status, o.iters, o.secs);
    std::printf(" %14.7e %s\n", r[3].obj, same ? "ok" : "DIFF");
  }
  std::printf("total ");
  for (const auto &t : sum) std::printf("    %9.0f %8.3f ", t[0], t[1]);
  std::printf("\n");
  ZLVfreeenv(env);
  return failed ? 1 : 0;
}
