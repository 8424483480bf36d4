// Optimization-based bound tightening at the root: over a private copy of the root LP
// relaxation (objective zero, a cutoff row on the objective when an incumbent exists) each
// candidate column is minimised and maximised, and what the LP proves becomes a global bound.
// A bound of the LP relaxation holds for every solution the search still looks for, so the
// tightening never cuts off one of them.
#include "mip/propagate/obbt.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "lp/dual/spxsolve.h"
#include "mip/cuts/mipdomain.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Work allowance of a call: a share of the search's work so far plus a fixed part (units).
constexpr double SHARE = 0.3;
constexpr double FIXEDUNITS = 1.0;
// A column is tightened when the LP moves its bound by more than this share of its range.
constexpr double MINGAIN = 1e-4;

}  // namespace

int obbtrun(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  const int32_t level = env->par[P_OBBT].i;
  if (level <= 0 || env->submiplevel != 0) return 0;
  const mipprob &p = s->prob;
  const double limit = work->work + (SHARE * work->work + FIXEDUNITS * WORK_TICKSPERUNIT) *
                                        (level > 2 ? 4.0 : 1.0);
  ZLVmodel *lp = nullptr;
  int rc = mipbuildlprelax(s, mipcurlb(s), mipcurub(s), &lp);
  if (rc != 0) {
    mdlfree(&lp);
    return rc;
  }
  ZLVenv *le = lp->env;
  le->par[P_OutputFlag].i = -1;
  le->par[P_Method].i = 0;
  le->par[P_Cutoff].d = MIP_INF;
  std::vector<double, envallocator<double>> zero(static_cast<size_t>(std::max(p.n, 1)), 0.0,
                                                 envallocator<double>(env));
  // The objective of the copy is the column alone: no other coefficient and no constant.
  rc = ZLVsetdblattrarray(lp, "Obj", 0, p.n, zero.data());
  if (rc == 0) rc = ZLVsetdblattr(lp, "ObjCon", 0.0);
  const double cutoff = mipcutoffval(s);
  if (rc == 0 && cutoff < 5e99) {
    std::vector<int32_t, envallocator<int32_t>> ind{envallocator<int32_t>(env)};
    std::vector<double, envallocator<double>> val{envallocator<double>(env)};
    for (int32_t j = 0; j < p.n; ++j) {
      if (std::fabs(p.obj[j]) > 1e-10) {
        ind.push_back(j);
        val.push_back(p.obj[j]);
      }
    }
    if (!ind.empty()) {
      rc = ZLVaddconstr(lp, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                        cutoff - p.objcon, nullptr);
    }
  }
  if (rc == 0) rc = mdlupdate(lp);
  // Candidates: columns that are not binary, continuous ones first.
  for (int pass = 0; pass < 2 && rc == 0; ++pass) {
    for (int32_t j = 0; j < p.n && rc == 0 && work->work < limit; ++j) {
      const bool continuous = p.vtype[j] == 'C';
      if (continuous != (pass == 0)) continue;
      const double lo = mipcurlb(s)[j];
      const double up = mipcurub(s)[j];
      if (!(up > lo) || (!continuous && lo >= 0 && up <= 1 && level < 3)) continue;
      for (int dir = 0; dir < 2 && rc == 0; ++dir) {
        rc = ZLVsetdblattrelement(lp, "Obj", j, dir == 0 ? 1.0 : -1.0);
        if (rc == 0) rc = mdlupdate(lp);
        if (rc == 0) rc = spxsolve(lp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
        if (rc != 0) break;
        if (lp->status == ZLV_INFEASIBLE) {
          // No point of the relaxation below the cutoff: nothing better exists.
          rc = mipchgbound(s, j, '>', work, up + 1.0);
          break;
        }
        if (lp->status == ZLV_OPTIMAL && lp->lpinfo != nullptr) {
          const double v = dir == 0 ? lp->lpinfo->objval : -lp->lpinfo->objval;
          const double range = std::isfinite(up - lo) && up - lo < MIP_BNDINFTEST ? up - lo : 1.0;
          const double margin = s->feastol * std::max(1.0, std::fabs(v));
          if (dir == 0 && v - margin > lo + MINGAIN * range) {
            rc = mipchgbound(s, j, '>', work, continuous ? v - margin : std::ceil(v - s->inttol));
          } else if (dir == 1 && v + margin < up - MINGAIN * range) {
            rc = mipchgbound(s, j, '<', work, continuous ? v + margin : std::floor(v + s->inttol));
          }
        }
        if (rc == 0) rc = ZLVsetdblattrelement(lp, "Obj", j, 0.0);
        if (rc == 0 && mipdominfeas(s)) break;
      }
      if (mipdominfeas(s)) break;
    }
  }
  mdlfree(&lp);
  return rc;
}

}  // namespace zelvon
