// Disaggregated variable bounds tested in an LP.
#include "mip/separators/sepdisagglp.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "lp/services/lpsolget.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdladd.h"
#include "model/update/mdlupdate.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A binary qualifies when its coefficient covers the row's slack up to this.
constexpr double SLACKTOL = 1e-6;
// The slack the implied columns' ranges must stay below is lowered by this.
constexpr double SLACKMARGIN = 1e-4;
// An implied column may move no more than this once the binary has its raising value.
constexpr double HELD = 1e-10;
// Added rows with a dual of at most this magnitude are not binding.
constexpr double BINDING = 1e-6;
// The table holds at most this many implications; collecting stops there.
constexpr size_t MAXPAIRS = 1000000000;

// A column that is binary over the global bounds.
bool binarycol(char type, double l, double u) {
  return type == 'B' || (type != 'C' && (l == 0.0 || l == 1.0) && (u == 0.0 || u == 1.0));
}

}  // namespace

void disaggcollect(const mipsearch *s, bool clique, bool implied, disaggpairs *pairs,
                   workctr *work) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double inttol = s->inttol;
  pairs->col.clear();
  pairs->val.clear();
  pairs->rhs.clear();
  pairs->col.reserve(2 * static_cast<size_t>(p.m));
  pairs->val.reserve(2 * static_cast<size_t>(p.m));
  pairs->rhs.reserve(static_cast<size_t>(p.m));
  double units = 0.0;
  for (int32_t i = 0; i < p.m; ++i) {
    const int64_t beg = p.rbeg[i];
    const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - beg);
    if (len < 3) continue;
    const int32_t *ind = p.rind + beg;
    const double *val = p.rval + beg;
    const bool equation = p.sense[i] == '=';
    for (int32_t pass = equation ? 0 : 1; pass < 2; ++pass) {
      const double sigma = pass == 0 ? -1.0 : 1.0;
      const double slack = sigma * p.rhs[i] - minactivity(len, ind, val, lb, ub, nullptr, sigma);
      units += 4.0 * len;
      // The last binary whose coefficient covers the slack.
      int32_t y = -1;
      for (int32_t t = 0; t < len; ++t) {
        const int32_t j = ind[t];
        if (p.vtype[j] == 'C' || lb[j] != 0.0 || ub[j] != 1.0) continue;
        if (std::fabs(val[t]) >= slack - SLACKTOL) y = t;
      }
      if (y < 0) continue;
      const double ay = val[y];
      const int raise = ay * sigma > 0.0 ? 1 : 0;
      const double sy = std::max(slack - std::fabs(ay), 0.0);
      const double lowered = slack - SLACKMARGIN;
      for (int32_t t = 0; t < len; ++t) {
        if (t == y) continue;
        units += 7.0;
        const int32_t j = ind[t];
        const double a = val[t];
        double move = sy / std::fabs(a);
        if (p.vtype[j] != 'C') move = std::floor(move + inttol);
        const double range = ub[j] - lb[j];
        if (!(move <= HELD && range > move && std::fabs(a * range) < lowered)) continue;
        const bool bin = binarycol(p.vtype[j], lb[j], ub[j]);
        if (bin ? !clique : !implied) continue;
        if (pairs->rhs.size() >= MAXPAIRS) break;
        // At the raising value the column is held at the bound that minimises its term, else
        // it keeps its whole range.
        double rhs = 0.0;
        if (a * sigma > 0.0) {
          pairs->val.push_back(1.0);
          rhs = lb[j];
        } else {
          pairs->val.push_back(-1.0);
          rhs = -ub[j];
        }
        pairs->col.push_back(j);
        pairs->col.push_back(ind[y]);
        if (raise == 0) {
          pairs->val.push_back(-range);
        } else {
          pairs->val.push_back(range);
          rhs += range;
        }
        pairs->rhs.push_back(rhs);
      }
    }
  }
  units += 4.0 * p.m;
  workcharge(work, units);
}

namespace {

// One solve of the copy; *solved 1 with *z its objective value when it has a solution, *stop 1
// when the search must stop.
int lpround(mipsearch *s, ZLVmodel *copy, workctr *work, int *status, int *solved, double *z,
            int *stop) {
  *solved = 0;
  *stop = 0;
  int rc = optsolve(copy, work);
  if (rc == 0) rc = ZLVgetintattr(copy, "Status", status);
  if (rc != 0) return rc;
  if (*status != ZLV_OPTIMAL && *status != ZLV_TIME_LIMIT) return 0;
  if (ZLVgetdblattr(copy, "ObjVal", z) != 0 || !std::isfinite(*z)) return 0;
  *solved = 1;
  *stop = limitcheck(mipenv(s), work) != 0 ? 1 : 0;
  return 0;
}

}  // namespace

int sepdisagglp(mipnode *node, nodelpctx *ctx, int32_t *count, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  // The off switch is the search's: a separator running beside other threads must not write it.
  assert(mipinparallel(s) == 0);
  if (mipinparallel(s) != 0) return 0;
  const nodelpinfo *info = d->lp;
  ZLVmodel *lp = ctx->lp;
  const parslot *par = mipenv(s)->par;
  const int32_t setting = par[P_ZELV_PAR_DISAGGLPWORK].i;
  if (info == nullptr || info->x == nullptr || lp == nullptr || lp->data == nullptr ||
      setting == 0 || s->pool == nullptr || s->pool->disaggoff != 0 ||
      (par[P_CliqueCuts].i == 0 && par[P_ImpliedCuts].i == 0) || s->prob.m > 1000000000) {
    return 0;
  }
  const int32_t n = s->prob.n;
  const int32_t mlp = lp->data->numconstrs;
  if (lp->data->numvars < n) return 0;
  std::vector<int> vbasis(static_cast<size_t>(lp->data->numvars));
  std::vector<int> cbasis(static_cast<size_t>(std::max(mlp, 1)));
  if (lpgetbasis(lp, vbasis.data(), cbasis.data()) != 0) return 0;

  disaggpairs pairs;
  disaggcollect(s, par[P_CliqueCuts].i != 0, par[P_ImpliedCuts].i != 0, &pairs, work);
  const int32_t np = pairs.count();
  if (!(np > std::min(0.1 * mlp, 100.0))) return 0;

  ZLVmodel *copy = nullptr;
  int rc = dercopy(lp, nullptr, &copy);
  if (rc == 0) {
    rc = ZLVsetintattrarray(copy, "VBasis", 0, lp->data->numvars, vbasis.data());
  }
  if (rc == 0 && mlp > 0) rc = ZLVsetintattrarray(copy, "CBasis", 0, mlp, cbasis.data());
  std::vector<int64_t> beg(static_cast<size_t>(np) + 1);
  for (int32_t k = 0; k <= np; ++k) beg[k] = 2 * static_cast<int64_t>(k);
  const std::vector<char> sense(static_cast<size_t>(np), '<');
  if (rc == 0) {
    rc = mdladdconstrscore(copy, np, 2 * static_cast<int64_t>(np), beg.data(), pairs.col.data(),
                           pairs.val.data(), sense.data(), nullptr, pairs.rhs.data(), nullptr);
  }
  if (rc == 0) rc = mdlupdate(copy);
  if (rc == 0) rc = submipresetlims(copy->env);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  // The work budget: a share of the search's work, much smaller once the search restarted.
  const bool restarted = s->main->restartsdone > 0;
  const double total = mipsumtimer(s, -1, work);
  const double budget = setting < 0 ? (restarted ? 0.01 : 0.5) * total + 1e8 : setting * 1e9;
  copy->env->par[P_Method].i = 1;
  copy->env->par[P_Threads].i = 1;
  vtimelimitclamp(copy->env, work, budget);

  const double lpval = d->lpval;
  const double tau = 0.1 * std::fabs(lpval) + 0.1;
  int status = 0, solved = 0, stop = 0;
  double z = 0.0;
  rc = lpround(s, copy, work, &status, &solved, &z, &stop);
  // A second and a third chance with four times the budget, before any restart, once the
  // first solve already gained enough.
  for (int chance = 0; rc == 0 && solved != 0 && stop == 0 && chance < 2; ++chance) {
    if (restarted || status != ZLV_TIME_LIMIT) break;
    if (z - lpval < tau) {
      solved = 0;
      break;
    }
    copy->env->par[P_ZELV_PAR_VTIMELIMIT].d = lp->env->par[P_ZELV_PAR_VTIMELIMIT].d;
    vtimelimitclamp(copy->env, work, 4.0 * budget);
    if (chance == 1) break;
    rc = lpround(s, copy, work, &status, &solved, &z, &stop);
  }
  if (rc != 0 || stop != 0) {
    mdlfree(&copy);
    return rc;
  }
  const double gain = z - lpval;
  if (solved == 0 || gain < -1e-6) {
    s->pool->disaggoff = 1;
    mdlfree(&copy);
    return 0;
  }
  std::vector<double> pi(static_cast<size_t>(np));
  rc = ZLVgetdblattrarray(copy, "Pi", mlp, np, pi.data());
  mdlfree(&copy);
  if (rc != 0) return rc;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int32_t added = 0;
  for (int32_t k = 0; k < np && rc == 0; ++k) {
    if (!(std::fabs(pi[k]) > BINDING)) continue;
    const int32_t j = pairs.col[2 * k];
    const int32_t type = binarycol(s->prob.vtype[j], lb[j], ub[j]) ? CUT_CLIQUE : CUT_IMPLIED;
    int filed = 0;
    rc = cutaddpool(s, 2, &pairs.col[2 * k], &pairs.val[2 * k], '<', type, pairs.rhs[k], 0, &filed,
                    work);
    if (filed != 0) ++added;
  }
  workcharge(work, static_cast<double>(np));
  if (rc != 0) {
    *count += added;
    return rc;
  }
  if (setting < 0 && !(gain > tau && added > std::min(0.1 * np, 100.0))) s->pool->disaggoff = 1;
  *count += added;
  return 0;
}

}  // namespace zelvon
