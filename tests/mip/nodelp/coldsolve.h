// Checks of LP verdicts reached from a reused simplex state (node LPs, strong-branching trials)
// against a cold solve of a copy of the same LP, and the shared blending model whose tree such
// verdicts once went wrong on.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "features/copy/copy.h"
#include "lp/dual/spxsolve.h"
#include "mip/mip.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace miptest {

// The cold answer for an LP: a copy (bounds, rows, objective as they stand) solved by the dual
// simplex from scratch, without cutoff or iteration limit. False when the copy could not be
// made or the solve failed; *status and *value (1e100 unless optimal) otherwise.
inline bool coldsolve(ZLVmodel *lp, int *status, double *value) {
  using namespace zelvon;
  ZLVmodel *copy = nullptr;
  if (dercopynonames(lp, nullptr, &copy) != 0) return false;
  copy->env->par[P_Cutoff].d = 1e100;
  copy->env->par[P_IterationLimit].d = 1e100;
  copy->env->par[P_Threads].i = 1;
  workctr wc;
  workctrinit(&wc, 0);
  const int rc = spxsolve(copy, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc);
  *status = copy->status;
  *value = copy->status == ZLV_OPTIMAL ? copy->lpinfo->objval : 1e100;
  mdlfree(&copy);
  return rc == 0;
}

// How far above a cold value v an answer may lie: both solves end within the optimality
// tolerance, and a basis whose reduced costs are off by that much over bounded columns may
// overstate the value by a little.
inline double coldtol(double v) { return 1e-5 * (1.0 + std::fabs(v)); }

// The most an LP's objective can lie above its optimum through the reduced costs its point
// leaves of the wrong sign within the optimality tolerance: the sum of those reduced costs times
// the room their columns have to improve; infinite when such a column has infinite room. A
// reduced cost of the wrong sign beyond the tolerance is no optimum and earns nothing.
inline double dualslack(ZLVmodel *lp) {
  int n = 0;
  ZLVgetintattr(lp, "NumVars", &n);
  std::vector<double> x(n), rc(n), lb(n), ub(n);
  ZLVgetdblattrarray(lp, "X", 0, n, x.data());
  ZLVgetdblattrarray(lp, "RC", 0, n, rc.data());
  ZLVgetdblattrarray(lp, "LB", 0, n, lb.data());
  ZLVgetdblattrarray(lp, "UB", 0, n, ub.data());
  int sense = 1;
  ZLVgetintattr(lp, "ModelSense", &sense);
  double opttol = 1e-6;
  ZLVgetdblparam(ZLVgetenv(lp), "OptimalityTol", &opttol);
  double slack = 0.0;
  for (int j = 0; j < n; ++j) {
    const double d = sense * rc[j];
    if (std::fabs(d) <= 1e-11) continue;  // rounding noise of a basic column
    // Room to improve: up from x for a negative reduced cost, down for a positive one.
    const double room = d < 0 ? ub[j] - x[j] : x[j] - lb[j];
    if (room <= 1e-9) continue;
    if (std::fabs(d) > opttol) return 0.0;
    if (room >= 1e20) return INFINITY;
    slack += std::fabs(d) * room;
  }
  return slack;
}

// blend2 of the shared set (m, as read) at one thread, gap 0 and 3000 nodes, with the given
// strong-branching iteration setting (ZELV_PAR_SBMAXITERS) and branching rule (VarBranch); a
// solve that ends optimal must end at the known optimum. The caller skips when the set is absent.
inline void solveblend2(ZLVmodel *m, int sbiters, int varbranch) {
  ASSERT_NE(m, nullptr);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", sbiters), 0);
  ASSERT_EQ(ZLVsetintparam(e, "VarBranch", varbranch), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 3000), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  if (intattr(m, "Status") == ZLV_OPTIMAL) expectoptimal(m, 7.598985);
}

}  // namespace miptest
