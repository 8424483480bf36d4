// The general IIS algorithm: works for every model kind the library accepts for an IIS by
// solving restricted copies only. The candidates come from the model and the forces; a stored
// minimal result under the same forces is reported again without a solve; trivial conflicts,
// the LP relaxation's certificate (for MIP models) and the deletion filter cut the candidates to
// an irreducible subsystem.
#include <algorithm>
#include <new>
#include <vector>

#include "env/params.h"
#include "features/copy/copy.h"
#include "features/iis/iis.h"
#include "features/iis/iisfilter.h"
#include "features/iis/iisrecord.h"
#include "features/iis/iisutil.h"
#include "model/model.h"
#include "model/optimize.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int refuse(ZLVmodel *model, const char *text) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1, "%s", text);
  return ZLV_ERROR_NOT_SUPPORTED;
}

void report(ZLVmodel *model, const iisstate &st, iisresult *rec, bool minimal) {
  int c[4];
  iiscounts(model, st.members, st.confirmed, c);
  ZLVenv *env = model->env;
  logmsg(env, "\n");
  if (minimal) {
    rec->minimal = 1;
    logmsg(env, "IIS computed: %d constraints, %d bounds\n", c[2], c[3]);
  } else {
    rec->minimal = 0;
    logmsg(env, "Non-minimal IIS computed: %d constraints, %d bounds\n", c[2], c[3]);
  }
}

// The LP relaxation of a discrete model: when it is infeasible on its own, the rows and bounds
// of its IIS are the only linear candidates needed, and the other constraints can go.
int relaxfilter(ZLVmodel *model, int32_t *candidates, bool forcedout, bool *useful,
                workctr *limits) {
  *useful = false;
  ZLVmodel *copy = nullptr;
  dercopyflags flags;
  flags.relax = 1;
  flags.noobj = 1;
  int rc = dercopycore(model, nullptr, &copy, flags);
  if (rc != 0) return rc;
  const mdldata &d = *model->data;
  if (copy->data->numqconstrs > 0 || copy->data->numcones > 0) {
    mdlfree(&copy);
    return 0;
  }
  copy->env->par[P_OutputFlag].i = 0;
  rc = iislpdriver(copy, limits);
  if (rc == ZLV_ERROR_IIS_NOT_INFEASIBLE || rc == ZLV_ERROR_NUMERIC) rc = 0;
  if (rc == 0 && copy->iis != nullptr && copy->iis->flags != nullptr) {
    const int32_t *sub = copy->iis->flags;
    const int32_t n = d.numvars, m = d.numconstrs;
    bool fits = true;
    if (forcedout) {
      for (int32_t e = 0; e < n + m; ++e) {
        if ((sub[e] & ~candidates[e]) != 0) fits = false;
      }
    }
    if (fits) {
      for (int32_t e = 0; e < n + m; ++e) candidates[e] = sub[e];
      const int64_t total = iiselementcount(model);
      for (int64_t e = n + m; e < total; ++e) candidates[e] = 0;
      *useful = true;
    }
  }
  mdlfree(&copy);
  return rc;
}

}  // namespace

int iismain(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  mdldata &d = *model->data;
  if (d.numbilinear > 0) return refuse(model, "IIS for model with bilinear constraints not supported");
  if (d.numnlrows > 0) return refuse(model, "IIS for model with nonlinear constraints not supported");
  if (d.numcones > 0) return refuse(model, "IIS for model with cone constraints not supported");
  if (modelismultiscen(model) != 0) return refuse(model, "IIS for multi-scenario model not supported");
  const int64_t total = iiselementcount(model);
  if (total > 2147483647 || d.numvars >= 1073741824) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  const int32_t n = d.numvars;

  std::vector<int32_t> confirmed, candidates;
  try {
    confirmed.assign(static_cast<size_t>(total), 0);
    candidates.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (iisreusable(model)) {
    iisstate st;
    st.members = model->iis->flags;
    st.confirmed = st.members;
    report(model, st, model->iis, true);
    model->status = ZLV_INFEASIBLE;
    return 0;
  }

  // Candidates and forces.
  const double feastol = env->par[P_FeasibilityTol].d;
  bool forcedout = false, forcedin = false;
  for (int k = 0; k < 7; ++k) {
    int32_t len = 0;
    const int32_t *force = iisforcearray(model, k, &len);
    int64_t base = n;
    for (int kk = 2; kk < k; ++kk) {
      int32_t l2 = 0;
      iisforcearray(model, kk, &l2);
      base += l2;
    }
    for (int32_t i = 0; i < len; ++i) {
      const int32_t f = force != nullptr ? force[i] : -1;
      if (k < 2) {
        const int32_t bit = k == 0 ? 1 : 2;
        const bool binary = d.vtype != nullptr && d.vtype[i] == 'B';
        const double bound = k == 0 ? d.lb[i] : d.ub[i];
        bool candidate;
        if (k == 0) {
          candidate = d.lb[i] > feastol || (!binary && bound > -1e30);
        } else {
          candidate = d.ub[i] < 1 - feastol || (!binary && bound < 1e30);
        }
        if (!candidate) continue;
        if (f == 0) {
          forcedout = true;
          continue;
        }
        candidates[i] |= bit;
        if (f == 1) {
          confirmed[i] |= bit;
          forcedin = true;
        }
      } else {
        const int64_t e = base + i;
        if (f == 0) {
          forcedout = true;
          continue;
        }
        candidates[e] = 1;
        if (f == 1) {
          confirmed[e] = 1;
          forcedin = true;
        }
      }
    }
  }
  (void)forcedin;

  // The candidate subsystem must be infeasible.
  if (forcedout || model->status != ZLV_INFEASIBLE) {
    logmsg(env, "IIS computation: initial model status unknown, solving to determine model status\n");
    int32_t outcome = IIS_UNDECIDED;
    int rc = iissubsetsolve(model, candidates.data(), 1e100, 0, &outcome, limits);
    if (rc != 0) return rc;
    if (outcome == IIS_FEASIBLE) {
      setmodelerror(model, ZLV_ERROR_IIS_NOT_INFEASIBLE, 0, "Cannot compute IIS on a feasible model");
      return ZLV_ERROR_IIS_NOT_INFEASIBLE;
    }
    if (outcome != IIS_INFEASIBLE) return 0;
    model->status = ZLV_INFEASIBLE;
  }

  iisresult *rec = nullptr;
  int rc = iisnewrecord(model, &rec);
  if (rc != 0) return rc;
  int32_t *members = rec->flags;
  iisstate st;
  st.members = members;
  st.confirmed = confirmed.data();
  st.limits = limits;

  // A trivial conflict among the candidates.
  int nb = 0, nc = 0;
  rc = iistrivial(model, 1, members, candidates.data(), &nb, &nc);
  if (rc != 0) {
    iisfreerecord(model);
    return rc;
  }
  if (nb + nc > 0) {
    for (int64_t e = 0; e < total; ++e) {
      if (members[e] < 0) members[e] = 0;
      members[e] |= confirmed[e];
    }
  } else {
    for (int64_t e = 0; e < total; ++e) members[e] = candidates[e];
    iisprogress(model, st, 1);
    const int method = env->par[P_IISMethod].i;
    if (method != 1 && method != 2 && env->par[P_ZELV_PAR_IISRELAXATION].i != 0 &&
        modelismip(model) != 0) {
      bool useful = false;
      rc = relaxfilter(model, members, forcedout, &useful, limits);
      if (rc != 0) {
        iisfreerecord(model);
        return rc;
      }
      if (useful) {
        for (int64_t e = 0; e < total; ++e) members[e] |= confirmed[e];
      }
    }
    rc = iisfilter(model, st, static_cast<int>(std::min<int64_t>(total / 8 + 1, 1 << 20)));
    if (rc != 0) {
      iisfreerecord(model);
      return rc;
    }
    iisprogress(model, st, 1);
  }
  model->status = ZLV_INFEASIBLE;
  const bool minimal = nb + nc > 0 ? true : st.stopped == 0 && st.undecided == 0;
  for (int64_t e = 0; e < total; ++e) confirmed[e] = minimal ? members[e] : confirmed[e];
  report(model, st, rec, minimal);
  return 0;
}

}  // namespace zelvon
