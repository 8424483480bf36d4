// Helpers shared by the IIS routines: the model's rows in the caller's terms, row-wise and in
// "activity <= rhs" form, and the restricted-copy test that every deletion step runs.
#pragma once

#include <cstdint>
#include <vector>

#include "features/copy/copy.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// The rows of a model, row-wise, in the caller's terms with every '>' row negated so that each
// inequality reads activity <= rhs ('<'); '=' rows keep their sense. Bounds in form.lb/ub.
struct iisrows {
  dercallerform form;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> rhs;
  std::vector<char> sense;

  explicit iisrows(ZLVenv *env) : form(env) {}
  int build(ZLVmodel *model);  // 0 or 10001
};

// Outcome of one subset solve.
enum iisoutcome : int32_t {
  IIS_FEASIBLE = 2,
  IIS_INFEASIBLE = 3,
  IIS_NODELIMIT = 8,   // the sub-solve reached its node limit
  IIS_NUMERIC = 12,    // numerical trouble, or a feasible point that violates the subsystem
  IIS_UNDECIDED = 0,   // a limit of the sub-solve: nothing learned
};

// Optional parts of a subset solve.
struct iissubsetopts {
  ZLVmodel *relayto = nullptr;        // model whose user callback the sub-solve polls
  int threadcap = 0;                  // 0 or an upper bound for the copy's Threads
  std::vector<double> *x = nullptr;   // the copy's point when it is feasible
  double *nodecount = nullptr;        // the copy's node count
  const iisrows *rows = nullptr;      // the model's rows: a feasible point is checked on them
};

// Solves the subsystem of members (the element array) without element exclude (-1: none; a
// variable's bound bits are excluded through the array itself) by a copy of the model with zero
// objective, the other bounds at infinity (binaries at 0 and 1) and the other constraints
// deleted. The copy inherits no stop values meant for the caller's objective. *outcome gets one
// of iisoutcome; 0 or an error code.
int iissubsetsolve(ZLVmodel *model, const int32_t *members, double nodelimit, int logging,
                   int32_t *outcome, workctr *limits, const iissubsetopts *opts = nullptr);

}  // namespace zelvon
