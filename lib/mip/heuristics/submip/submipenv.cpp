// Sub-MIP environment preparation and limit reset.
#include "mip/heuristics/submip/submipenv.h"

#include <algorithm>
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Seeds stay in 0..2000000000; the advance wraps modulo the next value.
constexpr uint32_t SEEDSTEP = 19760722u;
constexpr uint32_t SEEDMOD = 2000000001u;

// The caller picks the helper that matches the parameter's type: this one moves only the integer
// member, copydbl only the double one.
void copyint(ZLVenv *sub, const ZLVenv *parent, parid id) { sub->par[id].i = parent->par[id].i; }
void copydbl(ZLVenv *sub, const ZLVenv *parent, parid id) { sub->par[id].d = parent->par[id].d; }

}  // namespace

void submipenvinit(ZLVenv *sub, const ZLVenv *parent, int restricted, const workctr *work,
                   double nodelimit, double budget, double cutoff) {
  // Values of the sub environment that outlive the reset.
  const double vtimelimit = sub->par[P_ZELV_PAR_VTIMELIMIT].d;
  const double timelimit = sub->par[P_TimeLimit].d;
  const double worklimit = sub->par[P_WorkLimit].d;
  const int32_t seed = sub->par[P_Seed].i;
  const double newcutoff = std::min(sub->par[P_Cutoff].d, cutoff);

  // Everything the function keeps from sub has to be read above this call, and everything it sets
  // has to be written below it, or the reset wipes it out.
  ZLVresetparams(sub);

  copyint(sub, parent, P_IntegralityFocus);
  // The sub side is already the default here, so a parent can tighten the tolerance but not loosen
  // it: with a default of 1e-6, a parent's 1e-9 is taken over and a parent's 1e-4 leaves 1e-6.
  sub->par[P_FeasibilityTol].d =
      std::min(sub->par[P_FeasibilityTol].d, parent->par[P_FeasibilityTol].d);
  sub->par[P_IntFeasTol].d = std::min(sub->par[P_IntFeasTol].d, parent->par[P_IntFeasTol].d);
  copyint(sub, parent, P_ZELV_PAR_CONTOPT);
  copyint(sub, parent, P_ZELV_PAR_RCFIX);

  sub->par[P_OutputFlag].i = -1;
  // The largest seed, 2000000000, gives 2019760722 before the modulo, which fits 32 bits, and
  // wraps to 19760721.
  const uint32_t advanced = (static_cast<uint32_t>(seed) + SEEDSTEP) % SEEDMOD;
  sub->par[P_Seed].i = static_cast<int32_t>(advanced);
  sub->par[P_Threads].i = 1;
  sub->par[P_NodeLimit].d = nodelimit;

  // The level is not a depth count: an unrestricted sub-solve under a level-1 parent is level 1
  // again, while below level 2 it stays 2.
  const int level = restricted == 0 && parent->submiplevel < 2 ? 1 : 2;
  sub->submiplevel = level;
  sub->par[P_Cutoff].d = newcutoff;
  sub->internaldbl = newcutoff;

  sub->par[P_ZELV_PAR_QPSDCHECK].i = 0;
  sub->par[P_PartitionPlace].i = 0;
  sub->par[P_ZELV_PAR_ROOTQCCUTTHR].d = 1e100;
  sub->par[P_Disconnected].i = 0;
  // The comparison is strict, so a limit of exactly 2000 nodes keeps the defaults of both
  // parameters.
  if (nodelimit < 2000.0) {
    sub->par[P_ZELV_PAR_MIPLIM].d = 1e100;
    sub->par[P_ZELV_PAR_UNDERCOVERHEUR].i = 0;
  }
  sub->par[P_ZELV_PAR_PREQLINEARSUBMIP].i =
      level == 1 ? parent->par[P_ZELV_PAR_PREQLINEARSUBMIP].i : 0;
  sub->par[P_LiftProjectCuts].i = 0;
  sub->par[P_ZELV_PAR_WIDESPLITCUTS].i = 0;

  sub->par[P_TimeLimit].d = timelimit;
  sub->par[P_WorkLimit].d = worklimit;
  sub->par[P_ZELV_PAR_VTIMELIMIT].d = vtimelimit;
  // The clamp works on the limit restored just above; restoring after it would undo the budget.
  vtimelimitclamp(sub, work, budget);

  copyint(sub, parent, P_ZELV_PAR_PREPWLRED);
  copyint(sub, parent, P_ZELV_PAR_PREOBJPWLRED);
  copyint(sub, parent, P_ZELV_PAR_PWLRC);
  // A parent value of 0 is not passed on; sub then keeps the default from the reset.
  if (parent->par[P_NonConvex].i != 0) copyint(sub, parent, P_NonConvex);
  copyint(sub, parent, P_ZELV_PAR_NLPALG);
  copyint(sub, parent, P_NLBarIterLimit);
  copyint(sub, parent, P_ZELV_PAR_NLBARSLOPPYLIMIT);
  copydbl(sub, parent, P_NLBarStartPush);
  copyint(sub, parent, P_ZELV_PAR_NLBARSCALING);
  copyint(sub, parent, P_ZELV_PAR_NLBARVARSUBST);
}

// Called after submipenvinit, this drops the node limit and work budget set there, since both
// parameters are in the table, but leaves cutoff, seed and thread count alone.
int submipresetlims(ZLVenv *env) {
  static const char *const names[] = {
      "MIPGap",
      "MIPGapAbs",
      "BestObjStop",
      "BestBdStop",
      "BarIterLimit",
      "NLBarIterLimit",
      "IterationLimit",
      "NodeLimit",
      "PDHGIterLimit",
      "SolutionLimit",
      "StartNodeLimit",
      "StartTimeLimit",
      "StartWorkLimit",
      "TimeLimit",
      "WorkLimit",
      "ImproveStartTime",
      "ImproveStartWork",
      "ImproveStartGap",
      "ImproveStartNodes",
      "NoRelHeurTime",
      "NoRelHeurWork",
      "NoRelHeurSolutions",
      "ZELV_PAR_TIMESOFTLIMIT",
      "ZELV_PAR_VTIMELIMIT",
      "ZELV_PAR_VTIMESOFTLIMIT",
      "ZELV_PAR_SOFTLIMITMINITER",
      "ZELV_PAR_PRELIMIT",
      "PoolSolutions",
      "PoolSearchMode",
      "PoolGap",
      "PoolGapAbs",
  };
  for (const char *name : names) {
    const int rc = parresetbyname(env, name);
    // There is no rollback: the names before the failing one stay reset.
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
