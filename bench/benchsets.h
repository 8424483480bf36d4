// What the benchmark runners over the shared model sets have in common: the status names they
// print, the known results of a set read from known_optima.csv, and a model's name from its file.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "zelvon_c.h"

namespace benchsets {

// The known result of a model: infeasible, or an optimal objective value.
struct known {
  bool infeasible = false;
  double objective = 0;
};

inline const char *statusname(int status) {
  static const char *const names[] = {
      "",        "LOADED",     "OPTIMAL",    "INFEASIBLE",     "INF_OR_UNBD", "UNBOUNDED",
      "CUTOFF",  "ITER_LIMIT", "NODE_LIMIT", "TIME_LIMIT",     "SOL_LIMIT",   "INTERRUPTED",
      "NUMERIC", "SUBOPTIMAL", "INPROGRESS", "USER_OBJ_LIMIT", "WORK_LIMIT",  "MEM_LIMIT"};
  if (status >= 1 && status < static_cast<int>(sizeof names / sizeof names[0])) {
    return names[status];
  }
  return "?";
}

// Reads the known results of one set from the CSV (columns name,set,objective,...; the first
// three fields are never quoted; an objective written "infeasible" marks an infeasible model).
// Rows whose objective does not parse are skipped. False when the file cannot be opened.
inline bool readknown(const std::string &path, const std::string &setname,
                      std::map<std::string, known> &table) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, set, objective;
    if (!std::getline(fields, name, ',') || !std::getline(fields, set, ',') ||
        !std::getline(fields, objective, ',')) {
      continue;
    }
    if (set != setname) continue;
    known k;
    if (objective == "infeasible") {
      k.infeasible = true;
    } else {
      char *end = nullptr;
      k.objective = std::strtod(objective.c_str(), &end);
      if (end == objective.c_str()) continue;
    }
    table[name] = k;
  }
  return true;
}

// The model name of a file: the file name without its compression and model-file suffixes.
inline std::string modelname(const std::filesystem::path &file) {
  std::string name = file.filename().string();
  for (const char *suffix : {".gz", ".bz2", ".xz", ".zip", ".7z", ".rar"}) {
    const std::string s(suffix);
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      name.resize(name.size() - s.size());
      break;
    }
  }
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace benchsets
