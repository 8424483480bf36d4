// The shared public model sets beside the checkout: the path of a Netlib model and its known
// optimum from known_optima.csv. Tests that use them skip when the sets are absent.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace zelvon::test {

inline std::string sharedmodelpath(const std::string &set, const std::string &name) {
  return std::string(ZELVON_SHARED_MODELS_DIR) + "/" + set + "/" + name + ".mps.gz";
}

inline bool sharedmodelexists(const std::string &set, const std::string &name) {
  std::ifstream in(sharedmodelpath(set, name));
  return in.good();
}

// Known optima of one set (an objective written "infeasible" is left out).
inline std::map<std::string, double> knownoptima(const std::string &set) {
  std::map<std::string, double> table;
  std::ifstream in(std::string(ZELVON_SHARED_MODELS_DIR) + "/known_optima.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, s, objective;
    if (!std::getline(fields, name, ',') || !std::getline(fields, s, ',') ||
        !std::getline(fields, objective, ',') || s != set) {
      continue;
    }
    char *end = nullptr;
    const double v = std::strtod(objective.c_str(), &end);
    if (end != objective.c_str()) table[name] = v;
  }
  return table;
}

// Relative agreement used against known optima.
inline bool nearoptimum(double value, double known, double tol = 1e-7) {
  return std::fabs(value - known) <= tol * std::max(1.0, std::fabs(known));
}

}  // namespace zelvon::test
