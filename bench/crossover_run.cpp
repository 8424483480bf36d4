// Crossover from start vectors on one model: builds an interior point of the LP from simplex
// solves (the optimal pair mixed with the mean of K random-objective vertices and the duals of
// a moved right-hand side, weight THETA), hands it to ZLVoptimize as PStart/DStart with
// LPWarmStart 2 and Method 2, and checks the final basis: status, objective against the known
// optimum (relative 1e-6), the number of basic variables read back through VBasis/CBasis
// (must be the row count), the iterations and the seconds of the crossover solve alone.
//
//   crossover_run FILE KNOWN_OBJECTIVE [THETA [K [TIMELIMIT_SECONDS]]]
//
// One line: name, status, objective, known, verdict, iterations, basic count check, seconds.
// Run over a whole set by bench/crossover.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xoharness.h"
#include "zelvon_c.h"

int main(int argc, char **argv) {
  if (argc < 3 || argc > 6) {
    std::fprintf(stderr, "usage: %s FILE KNOWN_OBJECTIVE [THETA [K [TIMELIMIT_SECONDS]]]\n",
                 argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const double known = std::strtod(argv[2], nullptr);
  const double theta = argc > 3 ? std::strtod(argv[3], nullptr) : 1e-6;
  const int k = argc > 4 ? std::atoi(argv[4]) : 3;
  const double timelimit = argc > 5 ? std::strtod(argv[5], nullptr) : 120.0;
  std::string name = file.substr(file.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));

  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || ZLVsetintparam(env, "OutputFlag", 0) != 0 ||
      ZLVstartenv(env) != 0) {
    std::fprintf(stderr, "no environment\n");
    return 1;
  }
  ZLVmodel *model = nullptr;
  int rc = ZLVreadmodel(env, file.c_str(), &model);
  if (rc != 0) {
    std::printf("%-12s read error %d\n", name.c_str(), rc);
    ZLVfreeenv(env);
    return 1;
  }
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetdblparam(menv, "TimeLimit", timelimit);
  zelvon::test::interiorpoints pts(model);
  std::vector<double> x, y;
  double obj = 0;
  if (!pts.point(theta, k, &x, &y, &obj)) {
    std::printf("%-12s no interior point (simplex solves failed)\n", name.c_str());
    ZLVfreemodel(model);
    ZLVfreeenv(env);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  rc = pts.crossover(x, y);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int status = pts.status();
  const double value = status == ZLV_OPTIMAL ? pts.objval() : NAN;
  double iters = 0;
  ZLVgetdblattr(model, "IterCount", &iters);
  const int n = pts.n(), m = pts.m();
  std::vector<int> vb(std::max(n, 1)), cb(std::max(m, 1));
  long basic = -1;
  if (status == ZLV_OPTIMAL && ZLVgetintattrarray(model, "VBasis", 0, n, vb.data()) == 0 &&
      ZLVgetintattrarray(model, "CBasis", 0, m, cb.data()) == 0) {
    basic = std::count(vb.begin(), vb.begin() + n, 0) + std::count(cb.begin(), cb.begin() + m, 0);
  }
  const double scale = std::max(1.0, std::fabs(known));
  const bool pass = rc == 0 && status == ZLV_OPTIMAL && std::fabs(value - known) <= 1e-6 * scale &&
                    basic == m;
  const char *verdict = pass ? "pass" : status == ZLV_TIME_LIMIT ? "limit" : "fail";
  std::printf("%-12s %-6d %20.10e %20.10e %-5s %8.0f %-6s %8.2f\n", name.c_str(), status, value,
              known, verdict, iters, basic == m ? "basis" : "nobas", secs);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return pass ? 0 : 1;
}
