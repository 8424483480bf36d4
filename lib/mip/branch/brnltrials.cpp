// LP trials of spatial candidates: strong branching on the split of a product column or of the
// argument of a function row. Each
// trial solves the node LP with the down child's or the up child's bound of the column under a
// small iteration limit, from the node's optimal basis; the gains enter the objective
// pseudocosts, a side whose LP is cut off fixes the node to the other side, and both sides cut
// off prove the node infeasible. The trials run on the node LP's rows as the node solved them:
// its envelopes over the node's box are valid for both children (only weaker than their own),
// so every verdict holds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

double gainproduct(double a, double b) {
  return std::sqrt((std::max(a, 1e-10) + 1e-5) * (std::max(b, 1e-10) + 1e-5)) - 1e-5;
}

}  // namespace

int brnltrialsplit(double lb, double ub, double x, char vtype, double inttol, double *down,
                   double *up, const brnlindex *nl, int32_t j, workctr *work) {
  brspatialsides sd;
  if (brspatialsplit(lb, ub, 1, x, vtype, &sd, nl, j, work) != 0) return 1;
  double pt = sd.point;
  // An LP value off the range splits at the bound it violates.
  if (x - ub > 1e-6) {
    pt = ub;
  } else if (lb - x > 1e-6) {
    pt = lb;
  }
  if (vtype == 'C') {
    *down = *up = pt;
  } else {
    *down = std::floor(pt + inttol);
    *up = *down + 1;
  }
  // Off the poles of the functions of the column, as the children of the split are.
  if (nl != nullptr && j >= 0 && nl->has(j)) {
    brnlchildbds(nl->rows, nl->argbeg, nl->argrows, j, vtype, down, up, work);
  }
  return 0;
}

int brnltrials(mipnode *node, mipworker *w, int32_t count, const int32_t *cand, const double *score,
               int32_t *flag, double *dgain, double *ugain, int32_t *named, int32_t *n,
               workctr *work) {
  *named = -1;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  brpctable *pc = brpcof(s, BRPC_OBJ);
  const nodelpinfo *info = d->lp;
  const double *x = info->x;
  std::vector<char, envallocator<char>> tried(static_cast<size_t>(std::max(count, 1)), 0,
                                              envallocator<char>(env));
  // The estimates of the candidates that get no trial: their pseudocosts.
  auto estimate = [&](int32_t q) {
    const int32_t j = cand[q];
    flag[q] = pc != nullptr && brpchasboth(pc, j) != 0 ? 1 : 0;
    double dn = 0.0, up = 0.0;
    if (pc != nullptr) brpcscore(w, pc, nullptr, j, &dn, &up, 0.5);
    dgain[q] = dn;
    ugain[q] = up;
  };
  auto finish = [&]() {
    for (int32_t q = 0; q < count; ++q) {
      if (tried[static_cast<size_t>(q)] == 0) estimate(q);
    }
    if (work != nullptr) workadd(work, 4.0 * count * work->rate);
  };
  const int32_t maxc = env->par[P_ZELV_PAR_SBMAXCANDS].i;
  const int32_t limit = maxc < 0 ? 100 : maxc;
  const int32_t stalllimit = maxc < 0 ? 5 : 2000000000;
  // An automatic reliability threshold (-m: up to m observations) counts at m for the trials;
  // the table's own comes back on every exit.
  struct keepreliab {
    brpctable *t;
    int32_t saved;
    ~keepreliab() {
      if (t != nullptr) t->reliab = saved;
    }
  } keep{pc, pc != nullptr ? pc->reliab : 0};
  if (pc != nullptr && pc->reliab < 0) pc->reliab = -pc->reliab;
  if (pc == nullptr || pc->reliab < 1 || limit == 0 || d->packedbasis == nullptr || s->sbcands == 0) {
    finish();
    return 0;
  }
  // The candidates whose pseudocosts are not reliable yet, best score first (stable).
  std::vector<int32_t, envallocator<int32_t>> order{envallocator<int32_t>(env)};
  for (int32_t q = 0; q < count; ++q) {
    if (brpcunreliable(w, node, pc, cand[q]) != 0) order.push_back(q);
  }
  if (work != nullptr) workadd(work, 3.0 * count * work->rate);
  if (order.empty()) {
    finish();
    return 0;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return score[a] > score[b]; });
  brtrialround *round = nullptr;
  int outcome = 3;
  int rc = brtrialopen(node, w, &round, &outcome, work);
  if (rc != 0) return rc;
  if (round == nullptr || outcome != 0) {
    if (round != nullptr) brtrialclose(w, &round);
    if (outcome < 0) {
      // The node's basis solved again proves the node infeasible or cut off.
      *n = -1;
      d->status = NODE_INFEASIBLE;
      return 0;
    }
    finish();
    return 0;
  }
  const double z = d->lpval;
  const double c = mipcutoffval(s);
  const double cp = std::min(c, 5e99);
  const double scale = std::pow(1.0 / (d->depth + 1.0), c < 5e99 ? 0.1 : 0.2);
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  const bool root = d->isroot != 0 && mipinparallel(s) == 0;
  brnlindex nl;
  rc = brnlindexbuild(s, &nl);
  if (rc != 0) {
    brtrialclose(w, &round);
    return rc;
  }
  std::vector<int32_t, envallocator<int32_t>> fixcols{envallocator<int32_t>(env)};
  std::vector<double, envallocator<double>> fixvals{envallocator<double>(env)};
  std::vector<char, envallocator<char>> fixsenses{envallocator<char>(env)};
  double bestmove = 0.0;
  double bestq = -1.0;
  int32_t stall = 0;
  bool infeasible = false;
  const int32_t ntrials = std::min(limit, static_cast<int32_t>(order.size()));
  for (int32_t k = 0; k < ntrials && rc == 0; ++k) {
    const int32_t q = order[static_cast<size_t>(k)];
    const int32_t j = cand[q];
    double dv = 0.0, uv = 0.0;
    if (brnltrialsplit(lb[j], ub[j], x[j], p.vtype[j], s->inttol, &dv, &uv, &nl, j, work) != 0) continue;
    if (mipcheckstop(s, work) != MIP_RUNNING) break;
    double iters = 0.0;
    double od = -MIP_INF, ou = -MIP_INF;
    bool hasd = false, hasu = false;
    if (dv < ub[j] - 1e-6) {
      rc = brtrialside(w, round, j, 0, dv, z, 30.0, &od, &iters, work);
      hasd = true;
    }
    if (rc == 0 && uv > lb[j] + 1e-6) {
      rc = brtrialside(w, round, j, 1, uv, z, 30.0, &ou, &iters, work);
      hasu = true;
    }
    if (rc != 0) break;
    tried[static_cast<size_t>(q)] = 1;
    pc->sbiters += iters;
    // A side skipped or without a verdict counts at the node's value.
    const bool infd = hasd && od > -MIP_INF;
    const bool infu = hasu && ou > -MIP_INF;
    const double zd = std::max(infd ? od : z, z);
    const double zu = std::max(infu ? ou : z, z);
    flag[q] = 0;
    dgain[q] = zd - z;
    ugain[q] = zu - z;
    const bool cutd = infd && od >= cp;
    const bool cutu = infu && ou >= cp;
    if (infd && infu && !cutd && !cutu) {
      rc = brpcsbstore(env, w, pc, j, x[j], -0.5, (zd - z) * scale, 0.5, (zu - z) * scale);
      if (rc != 0) break;
      flag[q] = 1;
    } else {
      if (infd && !cutd) brpcupdate(pc, j, -0.5, (zd - z) * scale);
      if (infu && !cutu) brpcupdate(pc, j, 0.5, (zu - z) * scale);
    }
    for (int side = 0; side < 2; ++side) {
      const bool cut = side == 0 ? cutd : cutu;
      if (!cut) continue;
      (side == 0 ? dgain : ugain)[q] = MIP_INF;
      if (c < 5e99) brpcupdate(pc, j, side == 0 ? -0.5 : 0.5, (c - z) * scale);
      if (env->par[P_ZELV_PAR_SBFIX].i == 0) continue;
      // The other side holds every point of the node worth finding.
      const double move = side == 0 ? uv - lb[j] : ub[j] - dv;
      if (!(move > 1e-10)) continue;
      fixcols.push_back(j);
      fixvals.push_back(side == 0 ? uv : dv);
      fixsenses.push_back(side == 0 ? '>' : '<');
      if (move > bestmove) {
        bestmove = move;
        *named = q;
      }
    }
    if (cutd && cutu) {
      infeasible = true;
      break;
    }
    // At the root a side's value bounds what the column's other side must reach.
    if (root) {
      if (z + 1e-10 < zd && zd < cp) rc = mipaddlurkbd(s, j, '>', nullptr, zd, uv);
      if (rc == 0 && z + 1e-10 < zu && zu < cp) rc = mipaddlurkbd(s, j, '<', nullptr, zu, dv);
      if (rc != 0) break;
    }
    if (work != nullptr) workadd(work, 5.0 * k * work->rate);
    if (cutd || cutu) {
      stall = 0;
    } else {
      const double qv = gainproduct(zu - z, zd - z);
      if (qv > bestq) {
        bestq = qv;
        stall = 0;
      } else if (++stall >= stalllimit) {
        break;
      }
    }
  }
  brtrialclose(w, &round);
  if (work != nullptr) workadd(work, 3.0 * ntrials * work->rate);
  if (rc != 0) return rc;
  if (infeasible) {
    *n = -1;
    d->status = NODE_INFEASIBLE;
    return 0;
  }
  bool changed = false;
  rc = brtrialfix(node, w, static_cast<int32_t>(fixcols.size()), fixcols.data(), fixvals.data(),
                  fixsenses.data(), &changed, work);
  if (rc != 0) return rc;
  // The node moved to one side of a column: it is solved again over its tighter bounds.
  if (changed) d->status = NODE_OPEN;
  finish();
  return 0;
}

}  // namespace zelvon
