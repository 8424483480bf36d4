// Probing of the nonbasic integer columns of the LP relaxation before a restart: each column is
// moved one unit away from the bound it sits at; when the moved LP cannot beat the incumbent the
// column keeps its bound for good, otherwise the moved LP's value becomes a conditional bound.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "lp/dual/spxsnap.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "mip/branch/branch.h"
#include "mip/branch/brscalemark.h"
#include "mip/cuts/mipdomain.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/store/deactview.h"
#include "model/store/mdlchange.h"
#include "model/update/mdlupdate.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

constexpr double INF = 1e100;
// Probes in a row that fix nothing end the probing.
constexpr int32_t FAILRUN = 5;

}  // namespace

int brrestartprobe(mipsearch *s, nodelpctx *ctx, int impliciteq, double worklimit, int32_t *fixed,
                   workctr *work) {
  *fixed = 0;
  const double cutoff = mipcutoffval(s);
  if (ctx == nullptr || ctx->lp == nullptr || (cutoff >= 5e99 && impliciteq == 0) || s->prob.nq > 0) {
    return 0;
  }
  ZLVmodel *lp = ctx->lp;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = lp->data->numconstrs;
  if (m == 0 || n == 0 || lp->data->numvars != n) return 0;
  ZLVenv *env = mipenv(s);
  ZLVenv *le = lp->env;
  const double w0 = work->work;
  evec<double> lb(mipcurlb(s), mipcurlb(s) + n, envallocator<double>(env));
  evec<double> ub(mipcurub(s), mipcurub(s) + n, envallocator<double>(env));
  // The LP leaves the node it held: the next node starts from its stored basis.
  ctx->stamp = -1.0;
  const double savedcut = le->par[P_Cutoff].d;
  const double savedlimit = le->par[P_IterationLimit].d;
  // The probes' solves fix no columns of their own against the cutoff: a probe's LP holds the
  // global bounds with one column moved.
  const int32_t savedrcfix = le->par[P_ZELV_PAR_RCFIX].i;
  le->par[P_ZELV_PAR_RCFIX].i = std::min(savedrcfix, 1);
  // The relaxation over the global bounds, from the work area the LP holds. Only its optimum is
  // probed; every probe is proven (no iteration limit), so that a fixing rests on a proof.
  le->par[P_Cutoff].d = INF;
  le->par[P_IterationLimit].d = INF;
  mdlsetbndsdirect(lp, lb.data(), ub.data());
  // The LP holds the last node's rows: rows whose slack that node fixed at zero are equations
  // there, and the adaptive rows are written for that node's bounds (the envelope rows of a
  // bilinear row over a node's box cut off points outside it). The probes fix columns for the
  // whole search, so the model rows take their global form first (an equation only where the
  // global slack is fixed at zero) and the adaptive rows are rewritten for the global bounds;
  // the next node's LP set-up puts its own back.
  {
    const int32_t mr = std::min(p.m, m);
    const double *slackub = mipcurub(s) + n;
    std::vector<int> rows;
    std::vector<char> senses;
    for (int32_t i = 0; i < mr; ++i) {
      const bool adaptive = bndadaptisrow(s->adaptmap, i) != 0;
      const char want = p.sense[i] == '=' || (!adaptive && slackub[i] <= 1e-10) ? '=' : p.sense[i];
      if (lp->data->sense[i] != want) {
        rows.push_back(i);
        senses.push_back(want);
      }
    }
    int rc0 = 0;
    if (!rows.empty()) {
      rc0 = mdlpendsense(lp, 0, static_cast<int>(rows.size()), rows.data(), senses.data());
      if (rc0 == 0) rc0 = mdlupdate(lp);
    }
    if (rc0 == 0) rc0 = bndadaptlpfollow(env, s, &ctx->adaptlp, lp, lb.data(), ub.data(), work);
    if (rc0 != 0) {
      le->par[P_Cutoff].d = savedcut;
      le->par[P_IterationLimit].d = savedlimit;
      le->par[P_ZELV_PAR_RCFIX].i = savedrcfix;
      mdlsetbndsdirect(lp, mipcurlb(s), mipcurub(s));
      return rc0;
    }
  }
  // The basis the LP holds goes into a fresh work area: the work area is another node's.
  evec<int32_t> basis(static_cast<size_t>(n + m) + 1, 0, envallocator<int32_t>(env));
  const bool havebasis = lpgetbasis(lp, basis.data(), basis.data() + n) == 0;
  mdlfreelpwork(&lp->lpwork);
  int rc = spxsolve(lp, 1, havebasis ? basis.data() : nullptr, havebasis ? basis.data() + n : nullptr,
                    nullptr, nullptr, nullptr, nullptr, work);
  if (rc == 100001) rc = spxsolve(lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
  spxsnap *snap = nullptr;
  auto finish = [&](int code) {
    spxsnapfree(le, &snap);
    mdlsetbndsdirect(lp, mipcurlb(s), mipcurub(s));
    le->par[P_Cutoff].d = savedcut;
    le->par[P_IterationLimit].d = savedlimit;
    le->par[P_ZELV_PAR_RCFIX].i = savedrcfix;
    // A work area set up without the simplex's one-unit values would keep going without them.
    if (savedrcfix >= 2) mdlfreelpwork(&lp->lpwork);
    return code;
  };
  if (rc == 100001) rc = 0;
  if (rc != 0) return finish(rc);
  if (lp->status != ZLV_OPTIMAL || lp->lpinfo == nullptr) return finish(0);
  const double z0 = lp->lpinfo->objval;
  if (impliciteq != 0) {
    // Columns and rows the relaxation holds at a bound in every point are fixed first; they
    // need no incumbent. Without the LP's point or row statuses there is nothing to start from.
    evec<double> x(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
    if (lpgetbasis(lp, basis.data(), basis.data() + n) == 0 && spxgetxsel(lp, 0, n, nullptr, x.data()) == 0) {
      rc = sbimpliciteq(s, lp, lb.data(), ub.data(), x.data(), basis.data(), basis.data() + n, fixed, work,
                        w0 + worklimit);
      if (rc != 0) return finish(rc);
      if (mipdominfeas(s) != 0) return finish(0);
    }
  }
  if (z0 >= cutoff || cutoff >= 5e99 || work->work - w0 >= worklimit) return finish(0);
  evec<double> rcost(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  if (lpgetbasis(lp, basis.data(), basis.data() + n) != 0 ||
      spxgetrcsel(lp, 0, n, nullptr, rcost.data()) != 0) {
    return finish(0);
  }
  // Nonbasic integer columns with room of at least one unit, by decreasing |reduced cost|.
  evec<int32_t> cand{envallocator<int32_t>(env)};
  for (int32_t j = 0; j < n; ++j) {
    if (p.vtype[j] == 'C' || ub[j] - lb[j] < 1.0) continue;
    if ((basis[j] == -1 && lb[j] > -1e20) || (basis[j] == -2 && ub[j] < 1e20)) cand.push_back(j);
  }
  std::stable_sort(cand.begin(), cand.end(), [&](int32_t a, int32_t b) {
    return std::fabs(rcost[a]) > std::fabs(rcost[b]);
  });
  workadd(work, 2.0 * n * work->rate);
  if (cand.empty()) return finish(0);
  // Every probe starts from the relaxation's optimum put back; without a snapshot each probe
  // installs the optimal basis in a fresh work area.
  bool saved = spxsnapnew(lp, &snap) == 0 && spxsnapsave(lp, snap) == 0;
  const brscalemark scale = brscaleof(lp);
  bool dirty = false;
  le->par[P_Cutoff].d = brlpcutoff(cutoff);
  // A probe that runs long proves nothing and is not waited for.
  le->par[P_IterationLimit].d = std::max(1000.0, s->main->rootiters);
  int32_t failrun = 0;
  for (size_t k = 0; k < cand.size() && failrun < FAILRUN; ++k) {
    if (k > 0 && (work->work - w0 >= worklimit || limitcheck(env, work) != 0)) break;
    if (envpollcallback(env, work) != 0) break;
    const int32_t j = cand[k];
    const bool atlower = basis[j] == -1;
    if (saved && dirty && (!brsamescale(scale, lp) || spxsnaprestore(lp, snap) != 0)) saved = false;
    const double keep = atlower ? lb[j] : ub[j];
    if (atlower) {
      lb[j] = keep + 1.0;
    } else {
      ub[j] = keep - 1.0;
    }
    mdlsetbndsdirect(lp, lb.data(), ub.data());
    (atlower ? lb[j] : ub[j]) = keep;
    if (!saved) mdlfreelpwork(&lp->lpwork);
    rc = spxsolve(lp, 1, saved ? nullptr : basis.data(), saved ? nullptr : basis.data() + n, nullptr,
                  nullptr, nullptr, nullptr, work);
    dirty = true;
    if (rc == 100001) {
      rc = 0;
      ++failrun;
      continue;
    }
    if (rc != 0) break;
    brnotifytrial(lp, j, atlower ? 1 : 0, cutoff);
    const int st = lp->status;
    double v = -INF;
    if (st == ZLV_INFEASIBLE || st == ZLV_CUTOFF) {
      v = INF;
    } else if (st == ZLV_OPTIMAL && lp->lpinfo != nullptr) {
      // The probe's value fixes the column or becomes a conditional bound: it counts only as
      // far as the bound of the probe's duals reaches (the LP's value may lie above the
      // optimum by what the duals' tolerances allow).
      (atlower ? lb[j] : ub[j]) = atlower ? keep + 1.0 : keep - 1.0;
      double bound = -INF;
      rc = brlpdualbound(s, lp, lb.data(), ub.data(), &bound, work);
      (atlower ? lb[j] : ub[j]) = keep;
      if (rc != 0) break;
      if (bound <= -INF) {
        ++failrun;
        continue;
      }
      v = std::max(std::min(lp->lpinfo->objval, bound), z0);
    } else {
      // No verdict: nothing is learnt.
      logmsg(le, "Strong branch result: %d\n", st);
      ++failrun;
      continue;
    }
    if (v >= cutoff) {
      // The column cannot leave its bound in any point that beats the incumbent.
      rc = mipchgbound(s, j, atlower ? '<' : '>', work, keep);
      if (rc != 0) break;
      (atlower ? ub[j] : lb[j]) = keep;
      ++*fixed;
      failrun = 0;
      if (mipdominfeas(s) != 0) break;
    } else {
      rc = mipaddlurkbd(s, j, atlower ? '<' : '>', nullptr, v, keep);
      if (rc != 0) break;
      ++failrun;
    }
  }
  return finish(rc);
}

}  // namespace zelvon
