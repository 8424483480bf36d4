// The LP certificate driver: a feasibility copy of the model is solved by the dual simplex; the
// row of the basis inverse that proves infeasibility is a Farkas combination of rows and
// bounds, and its support holds an IIS (in exact arithmetic the support of one basis row is
// irreducible). The deletion filter then checks each member of the support, so that members
// brought in by multipliers just above the tolerance, or by a proof from phase 1 of the primal
// simplex, are dropped; a limit or numerical doubt leaves a non-minimal record.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/iis/iis.h"
#include "features/iis/iisfilter.h"
#include "features/iis/iisrecord.h"
#include "features/iis/iisutil.h"
#include "lp/services/spxsolget.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

void limitline(ZLVenv *env, int status) {
  const char *what = nullptr;
  switch (status) {
    case ZLV_ITERATION_LIMIT: what = "hitting iteration limit\n"; break;
    case ZLV_TIME_LIMIT: what = "hitting time limit\n"; break;
    case ZLV_INTERRUPTED: what = "interrupted\n"; break;
    case ZLV_WORK_LIMIT: what = "hitting work limit\n"; break;
    case ZLV_MEM_LIMIT: what = "hitting memory limit\n"; break;
    default: return;
  }
  logmsg(env, "\n");
  logmsg(env, "IIS computation: %s", what);
}

bool islimit(int status) {
  return status == ZLV_ITERATION_LIMIT || status == ZLV_TIME_LIMIT ||
         status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT || status == ZLV_MEM_LIMIT;
}

// Every row and every finite bound: the subsystem known to be infeasible when nothing better
// could be read.
void everything(ZLVmodel *model, const iisrows &rows, int32_t *members) {
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  for (int32_t j = 0; j < n; ++j) {
    members[j] = (rows.form.lb[j] > -1e30 ? 1 : 0) | (rows.form.ub[j] < 1e30 ? 2 : 0);
  }
  for (int32_t i = 0; i < m; ++i) members[n + i] = 1;
}

// The support of the Farkas dual y of the copy: rows with weight, and the bound of each column
// the combination rests on. false when the proof needs a bound the column does not have.
bool farkassupport(ZLVmodel *model, const iisrows &rows, const std::vector<double> &y,
                   int32_t *members) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  const double tol = model->env->par[P_ZELV_PAR_IISTOL].d;
  double ymax = 0.0;
  for (int32_t i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(y[i]));
  if (ymax <= 0.0) return false;
  bool sound = true;
  for (int32_t i = 0; i < m; ++i) {
    if (std::fabs(y[i]) > tol * ymax) members[n + i] = 1;
  }
  for (int32_t j = 0; j < n; ++j) {
    double dj = 0.0, scale = 0.0;
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      const int32_t i = d.vind[p];
      if (members[n + i] == 0) continue;
      dj += y[i] * rows.form.val[p];
      scale += std::fabs(y[i] * rows.form.val[p]);
    }
    if (std::fabs(dj) <= tol * std::max(scale, ymax)) continue;
    const bool lower = dj > 0;
    const bool finite = lower ? rows.form.lb[j] > -1e30 : rows.form.ub[j] < 1e30;
    if (!finite) {
      sound = false;
      continue;
    }
    members[j] |= lower ? 1 : 2;
  }
  return sound;
}

// Takes the elements that are no candidates out of the feasibility copy: their bounds open,
// their rows deleted. 0 or an error code.
int openforcedout(ZLVmodel *copy, const iisrows &rows, const std::vector<int32_t> &candidates,
                  int32_t n, int32_t m) {
  std::vector<int> lind, uind, del;
  std::vector<double> lval, uval;
  try {
    for (int32_t j = 0; j < n; ++j) {
      if ((candidates[j] & 1) == 0 && rows.form.lb[j] > -1e30) {
        lind.push_back(j);
        lval.push_back(-1e100);
      }
      if ((candidates[j] & 2) == 0 && rows.form.ub[j] < 1e30) {
        uind.push_back(j);
        uval.push_back(1e100);
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      if (candidates[n + i] == 0) del.push_back(i);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = 0;
  if (!lind.empty()) {
    rc = ZLVsetdblattrlist(copy, "LB", static_cast<int>(lind.size()), lind.data(), lval.data());
  }
  if (rc == 0 && !uind.empty()) {
    rc = ZLVsetdblattrlist(copy, "UB", static_cast<int>(uind.size()), uind.data(), uval.data());
  }
  if (rc == 0 && !del.empty()) rc = ZLVdelconstrs(copy, static_cast<int>(del.size()), del.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  return rc;
}

}  // namespace

int iislpdriver(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  iisresult *rec = nullptr;
  int rc = iisnewrecord(model, &rec);
  if (rc != 0) return rc;
  int32_t *members = rec->flags;
  auto fail = [&](int code) {
    iisfreerecord(model);
    return code;
  };
  auto done = [&](int minimal) {
    rec->minimal = minimal;
    int c[4];
    iiscounts(model, members, nullptr, c);
    logmsg(env, "\n");
    logmsg(env, "IIS computed: %d constraints and %d bounds\n", c[2], c[3]);
    return 0;
  };
  iisrows rows(env);
  if ((rc = rows.build(model)) != 0) return fail(rc);

  // The forces: elements forced out are no part of the computation (the proof is sought on a
  // copy without them), elements forced in belong to the result and are never tested.
  const int64_t total = iiselementcount(model);
  std::vector<int32_t> candidates, confirmed;
  try {
    candidates.assign(static_cast<size_t>(total), 0);
    confirmed.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc &) {
    return fail(ZLV_ERROR_OUT_OF_MEMORY);
  }
  bool forcedout = false, forcedin = false;
  iisforcedcandidates(model, rows.form.lb, rows.form.ub, env->par[P_FeasibilityTol].d,
                      candidates.data(), confirmed.data(), &forcedout, &forcedin);
  const bool forced = forcedout || forcedin;
  // Keeps the members inside the candidates and adds the forced-in elements.
  auto applyforces = [&]() {
    for (int64_t e = 0; e < total; ++e) members[e] = (members[e] & candidates[e]) | confirmed[e];
  };

  bool trivial = false;
  if (env->par[P_ZELV_PAR_IISPRESOLVE].i != 0) {
    int nb = 0, nc = 0;
    rc = iistrivial(model, 0, members, forced ? candidates.data() : nullptr, &nb, &nc);
    if (rc != 0) return fail(rc);
    if (nb + nc > 0 && !forced) return done(1);
    trivial = nb + nc > 0;
  }

  int status = ZLV_INFEASIBLE;
  bool proved = trivial;
  bool sound = true;
  if (!trivial) {
    // The feasibility problem, solved by the dual simplex from its slack basis. Forced-out
    // bounds are opened and forced-out rows deleted in the copy; kept maps its rows to ours.
    dercopyflags flags;
    flags.noobj = 1;
    ZLVmodel *copy = nullptr;
    if ((rc = dercopycore(model, nullptr, &copy, flags)) != 0) return fail(rc);
    std::vector<int32_t> kept;
    try {
      for (int32_t i = 0; i < m; ++i) {
        if (!forcedout || candidates[n + i] != 0) kept.push_back(i);
      }
    } catch (const std::bad_alloc &) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    if (rc == 0 && forcedout) rc = openforcedout(copy, rows, candidates, n, m);
    ZLVenv *cenv = copy->env;
    cenv->par[P_OutputFlag].i = 0;
    cenv->par[P_Method].i = 1;
    cenv->par[P_Presolve].i = 0;
    cenv->par[P_Sifting].i = 0;
    cenv->par[P_ZELV_PAR_PRIMDUALSWITCH].i = 0;
    cenv->par[P_ZELV_PAR_SIMPLEXENDFAC].i = 1;
    cenv->par[P_InfUnbdInfo].i = 1;
    cenv->par[P_Cutoff].d = 1e100;
    cenv->par[P_BestObjStop].d = -1e100;
    cenv->par[P_BestBdStop].d = 1e100;
    status = 0;
    std::vector<double> y;
    for (int attempt = 0; attempt < 2 && rc == 0 && !proved; ++attempt) {
      if (attempt == 1) cenv->par[P_Method].i = 0;
      rc = optsolve(copy, limits);
      if (rc != 0) break;
      ZLVgetintattr(copy, "Status", &status);
      if (status == ZLV_OPTIMAL) break;
      if (islimit(status)) break;
      if (status != ZLV_INFEASIBLE && status != ZLV_INF_OR_UNBD) continue;
      const spxwork *w = copy->lpwork;
      if (w == nullptr) continue;
      const int32_t bad = w->badvar;
      if (bad >= 0 && bad < n) {
        members[bad] = 3;
        proved = true;
        break;
      }
      const int32_t mc = static_cast<int32_t>(kept.size());
      std::vector<double> yc;
      std::vector<int32_t> ind;
      try {
        y.assign(static_cast<size_t>(std::max(m, 1)), 0.0);
        yc.assign(static_cast<size_t>(std::max(mc, 1)), 0.0);
        ind.assign(yc.size(), 0);
      } catch (const std::bad_alloc &) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
        break;
      }
      int count = 0;
      double proof = 0.0;
      workctr wc;
      workctrinit(&wc, 0);
      if (spxfarkassel(copy, &count, ind.data(), yc.data(), &proof, &wc) != 0) continue;
      if (count >= 0) {
        for (int k = 0; k < count; ++k) y[kept[ind[k]]] = yc[k];
      } else {
        for (int32_t k = 0; k < mc; ++k) y[kept[k]] = yc[k];
      }
      proved = true;
    }
    mdlfree(&copy);
    if (rc != 0) return fail(rc);
    if (status == ZLV_OPTIMAL) {
      setmodelerror(model, ZLV_ERROR_IIS_NOT_INFEASIBLE, 0,
                    "Cannot compute IIS on a feasible model");
      return fail(ZLV_ERROR_IIS_NOT_INFEASIBLE);
    }
    if (islimit(status)) {
      // Nothing was learned beyond the model itself being infeasible.
      limitline(env, status);
      everything(model, rows, members);
      applyforces();
      rec->minimal = 0;
      return 0;
    }
    sound = proved;
    if (proved && !y.empty()) sound = farkassupport(model, rows, y, members);
  }
  model->status = ZLV_INFEASIBLE;
  if (forced) {
    // A proof that rests on an element forced out proves nothing about the rest.
    for (int64_t e = 0; e < total && sound; ++e) {
      if ((members[e] & ~candidates[e]) != 0) sound = false;
    }
  }
  // The support of one basis row is irreducible in exact arithmetic, but multipliers just
  // above the tolerance can bring in members that are not needed: the deletion filter checks
  // every member of the support, which costs one solve of a small subsystem per member.
  if (!proved || !sound) everything(model, rows, members);
  if (forced) applyforces();
  iisstate st;
  st.members = members;
  st.confirmed = confirmed.data();
  st.limits = limits;
  st.mark = 0;
  rc = iisfilter(model, st, 1);
  if (rc != 0) return fail(rc);
  return done(st.stopped == 0 && st.undecided == 0 ? 1 : 0);
}

}  // namespace zelvon
