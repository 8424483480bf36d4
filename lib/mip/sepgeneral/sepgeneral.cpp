// The sweep of the general-purpose separators: mixed-integer rounding of the model rows and
// their aggregations, then Gomory cuts from the LP basis in the first root passes, then
// zero-half cuts, then mod-k cuts when asked for.
#include "mip/sepgeneral/sepgeneral.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/sep/seplpsep.h"

namespace zelvon {

namespace {

// Zero-half level: ZeroHalfCuts when set, else 1 with Cuts automatic, else Cuts up to 2. The
// sweep runs it at the root, and at nodes only at level 2 with aggressive cuts; automatic
// settings leave it out after the third root pass on models with far more columns than rows.
bool zerohalfruns(const mipsearch *s, int32_t round, int32_t gomorysetting) {
  const ZLVenv *env = mipenv(s);
  const int32_t param = env->par[P_ZeroHalfCuts].i;
  const int32_t cuts = env->par[P_Cuts].i;
  const int32_t z = param >= 0 ? param : (cuts == -1 ? 1 : std::min(cuts, 2));
  if (z >= 2) return cuts > 1 || gomorysetting == -3 || round < 100;
  if (z == 1) {
    if (round >= 100) return false;
    const bool wide = 10.0 * s->prob.m < static_cast<double>(s->prob.n);
    return !(param == -1 && wide && round >= 3);
  }
  return false;
}

// Mod-k cuts run when ModKCuts asks for them (1 or 2), in the first 99 rounds on models whose
// objective step is not negative. The automatic setting leaves them out: on the MIPLIB set
// they cost more than they gave.
bool modkruns(const mipsearch *s, int32_t round) {
  const int32_t level = mipenv(s)->par[P_ModKCuts].i;
  return level >= 1 && round < 100 && s->objstep >= 0;
}

}  // namespace

int32_t gomorypassbound(const mipsearch *s, const mipnode *node, int32_t round) {
  if (round >= 100) return 0;
  int32_t setting = mipenv(s)->par[P_GomoryPasses].i;
  if (setting < 0 && s->cutlevel >= 3) setting = -3;
  if (setting >= 0) return setting;
  if (setting == -3) return 15;
  if (setting == -2) return 1;
  const mipprob &p = s->prob;
  const cutpool *pool = s->pool;
  const bool wide = 10.0 * p.m < static_cast<double>(p.n);
  if (pool->active.count > 0 && !wide && (round == 1 || round == 2)) {
    const double v = s->rootlpbound;
    bool only = true;
    for (int32_t k = 0; k < pool->active.count && only; ++k) {
      const int32_t t = pool->active.cuts[k]->type;
      only = t == CUT_GOMORY || t == CUT_LIFTPROJECT;
    }
    if (only && node->data->lpval > v + 1e-4 * std::fabs(v) + 1e-4) return round + 1;
  }
  // Binaries as the model declares them (NumBinVars).
  int32_t nbin = 0;
  for (int32_t j = 0; j < p.n; ++j) nbin += p.vtype[j] == 'B' ? 1 : 0;
  if (wide && 10 * (p.nint - nbin) < nbin) return 0;
  return 2;
}

namespace {

// The families of this unit at the node's LP point or at a given point: nothing without the
// node's LP point or with cuts off.
const double *familypoint(const mipsearch *search, const mipnode *node, const double *point) {
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr || search->cutlevel == 0) return nullptr;
  return point != nullptr ? point : info->x;
}

int32_t gomorysetting(const mipsearch *search) {
  int32_t setting = mipenv(search)->par[P_GomoryPasses].i;
  if (setting < 0 && search->cutlevel >= 3) setting = -3;
  return setting;
}

}  // namespace

int sepgeneralmir(mipsearch *search, mipnode *node, int32_t round, const double *point, int32_t *count,
                  sepstats *block, const sepreading &at, workctr *work) {
  const double *x = familypoint(search, node, point);
  if (x == nullptr) return 0;
  const ZLVenv *env = mipenv(search);
  const int32_t mir = env->par[P_MIRCuts].i < 0 ? search->cutlevel : env->par[P_MIRCuts].i;
  // The aggregation slot carries both rounding and flow cover cuts: the throttle stops it only
  // when neither is set explicitly.
  const bool automatic = env->par[P_MIRCuts].i == -1 && env->par[P_FlowCoverCuts].i == -1;
  // Mixed-integer rounding runs at tree nodes only from level 2 on.
  if (!(mir >= 2 || (mir == 1 && round < 100))) return 0;
  if (automatic && block != nullptr && !septhrottle(search, block, SEPSLOT_AGGR, at)) return 0;
  return sepslotrun(block, SEPSLOT_AGGR, count, work, [&] { return sepmirrows(search, x, count, work); });
}

int sepgeneralmodular(mipsearch *search, mipnode *node, int32_t round, const double *point, int32_t *count,
                      sepstats *block, const sepreading &at, workctr *work) {
  const double *x = familypoint(search, node, point);
  if (x == nullptr) return 0;
  const ZLVenv *env = mipenv(search);
  // A family at its automatic setting is left out when the throttle finds it too expensive.
  auto affordable = [&](int32_t setting, int32_t slot) {
    return setting != -1 || block == nullptr || septhrottle(search, block, slot, at);
  };
  int rc = 0;
  const int32_t before = *count;
  if (zerohalfruns(search, round, gomorysetting(search)) &&
      affordable(env->par[P_ZeroHalfCuts].i, SEPSLOT_ZEROHALF)) {
    rc = sepslotrun(block, SEPSLOT_ZEROHALF, count, work,
                    [&] { return sepzerohalf(search, x, count, work); });
  }
  // Mod-3 cuts when nothing came from the zero-half slot, then mod-5 when still nothing.
  if (rc == 0 && modkruns(search, round) && affordable(env->par[P_ModKCuts].i, SEPSLOT_MODK)) {
    if (*count == before) {
      rc = sepslotrun(block, SEPSLOT_MODK, count, work,
                      [&] { return sepmodk(search, x, 3, count, work); });
    }
    if (rc == 0 && *count == before) {
      rc = sepslotrun(block, SEPSLOT_MODK, count, work,
                      [&] { return sepmodk(search, x, 5, count, work); });
    }
  }
  return rc;
}

int sepgeneralgomory(mipsearch *search, mipnode *node, nodelpctx *ctx, int32_t round, int32_t *count,
                     sepstats *block, const sepreading &at, workctr *work,
                     std::vector<int32_t> *gomorylist, bool *gomoryran) {
  if (gomoryran != nullptr) *gomoryran = false;
  const double *x = familypoint(search, node, nullptr);
  if (x == nullptr) return 0;
  const int32_t slotsetting = gomorysetting(search) < 0 ? -1 : gomorysetting(search);
  if (round >= gomorypassbound(search, node, round)) return 0;
  if (slotsetting == -1 && block != nullptr && !septhrottle(search, block, SEPSLOT_GOMORY, at)) return 0;
  if (gomoryran != nullptr) *gomoryran = true;
  return sepslotrun(block, SEPSLOT_GOMORY, count, work,
                    [&] { return sepgomory(search, ctx, x, count, work, gomorylist); });
}

}  // namespace zelvon
