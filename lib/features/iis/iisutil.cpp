// The caller's-form rows of an IIS computation and the restricted-copy test.
#include "features/iis/iisutil.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/modelclass.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

int iisrows::build(ZLVmodel *model) {
  const mdldata &d = *model->data;
  int rc = form.build(d, model->env->par[P_ZELV_PAR_INFBOUND].d);
  if (rc != 0) return rc;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  try {
    beg.assign(static_cast<size_t>(m) + 1, 0);
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) ++beg[d.vind[p] + 1];
    }
    for (int32_t i = 0; i < m; ++i) beg[i + 1] += beg[i];
    ind.resize(static_cast<size_t>(beg[m]));
    val.resize(static_cast<size_t>(beg[m]));
    std::vector<int64_t> next(beg.begin(), beg.end() - 1);
    rhs.resize(static_cast<size_t>(m));
    sense.resize(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
      const bool flip = d.sense[i] == '>';
      rhs[i] = flip ? -form.rhs[i] : form.rhs[i];
      sense[i] = d.sense[i] == '=' ? '=' : '<';
    }
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
        const int32_t i = d.vind[p];
        const int64_t at = next[i]++;
        ind[at] = j;
        val[at] = d.sense[i] == '>' ? -form.val[p] : form.val[p];
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

namespace {

// Deletes the constraints of one kind whose entries in the element array are 0.
int dropkind(ZLVmodel *copy, const int32_t *entries, int32_t count,
             int (*del)(ZLVmodel *, int, const int *)) {
  if (count <= 0) return 0;
  std::vector<int> drop;
  for (int32_t k = 0; k < count; ++k) {
    if (entries[k] == 0) drop.push_back(k);
  }
  return drop.empty() ? 0 : del(copy, static_cast<int>(drop.size()), drop.data());
}

// Largest violation of the member rows and bounds at x (caller form). A semi-continuous or
// semi-integer column at 0 meets its bounds.
double subsetviolation(const iisrows &rows, const int32_t *members, int32_t n, const char *vtype,
                       const std::vector<double> &x) {
  double worst = 0;
  for (int32_t j = 0; j < n; ++j) {
    double v = 0;
    if ((members[j] & 1) != 0) v = std::max(v, rows.form.lb[j] - x[j]);
    if ((members[j] & 2) != 0) v = std::max(v, x[j] - rows.form.ub[j]);
    if (vtype != nullptr && (vtype[j] == 'S' || vtype[j] == 'N')) v = std::min(v, std::fabs(x[j]));
    worst = std::max(worst, v);
  }
  const int32_t m = static_cast<int32_t>(rows.rhs.size());
  for (int32_t i = 0; i < m; ++i) {
    if (members[n + i] == 0) continue;
    double act = 0;
    for (int64_t p = rows.beg[i]; p < rows.beg[i + 1]; ++p) act += rows.val[p] * x[rows.ind[p]];
    const double v = act - rows.rhs[i];
    worst = std::max(worst, rows.sense[i] == '=' ? std::fabs(v) : v);
  }
  return worst;
}

}  // namespace

int iissubsetsolve(ZLVmodel *model, const int32_t *members, double nodelimit, int logging,
                   int32_t *outcome, workctr *limits, const iissubsetopts *opts) {
  *outcome = IIS_UNDECIDED;
  if (opts != nullptr && opts->nodecount != nullptr) *opts->nodecount = 0;
  dercopyflags flags;
  flags.noobj = 1;
  ZLVmodel *copy = nullptr;
  int rc = dercopycore(model, nullptr, &copy, flags);
  if (rc != 0) return rc;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  std::vector<int> lind, uind;
  std::vector<double> lval, uval;
  try {
    for (int32_t j = 0; j < n; ++j) {
      const bool binary = d.vtype != nullptr && d.vtype[j] == 'B';
      if ((members[j] & 1) == 0) {
        lind.push_back(j);
        lval.push_back(binary ? 0.0 : -1e100);
      }
      if ((members[j] & 2) == 0) {
        uind.push_back(j);
        uval.push_back(binary ? 1.0 : 1e100);
      }
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0 && !lind.empty()) {
    rc = ZLVsetdblattrlist(copy, "LB", static_cast<int>(lind.size()), lind.data(), lval.data());
  }
  if (rc == 0 && !uind.empty()) {
    rc = ZLVsetdblattrlist(copy, "UB", static_cast<int>(uind.size()), uind.data(), uval.data());
  }
  const int32_t *at = members + n;
  if (rc == 0) rc = dropkind(copy, at, d.numconstrs, ZLVdelconstrs);
  at += d.numconstrs;
  if (rc == 0) rc = dropkind(copy, at, d.numsos, ZLVdelsos);
  at += d.numsos;
  if (rc == 0) rc = dropkind(copy, at, d.numqconstrs, ZLVdelqconstrs);
  at += d.numqconstrs;
  if (rc == 0) rc = dropkind(copy, at, d.numgenconstrs, ZLVdelgenconstrs);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) {
    ZLVenv *cenv = copy->env;
    cenv->par[P_OutputFlag].i = logging != 0 ? model->env->par[P_OutputFlag].i : 0;
    cenv->par[P_NodeLimit].d = nodelimit;
    // Stop values belong to the caller's objective, not to this zero objective.
    cenv->par[P_Cutoff].d = 1e100;
    cenv->par[P_BestObjStop].d = -1e100;
    cenv->par[P_BestBdStop].d = 1e100;
    cenv->par[P_SolutionLimit].i = 1;
    cenv->submiplevel = std::max(model->env->submiplevel, 0);
    if (opts != nullptr && opts->threadcap > 0) {
      const int parent = model->env->par[P_Threads].i;
      cenv->par[P_Threads].i = parent > 0 ? std::min(parent, opts->threadcap) : opts->threadcap;
    }
    if (opts != nullptr && opts->relayto != nullptr) rc = envrelaycallback(opts->relayto, copy);
    if (rc == 0) rc = optsolve(copy, limits);
    // A continuous subsystem that one solve leaves undecided (numerical trouble) is tried
    // with the primal simplex, then the barrier, then the three methods without presolve,
    // and last the barrier without crossover, before the test counts as undecided: a
    // subsystem whose vertices lie so far out that no vertex in doubles meets the tolerance
    // may still have interior points, and the barrier's point is checked below.
    const int retries[7][3] = {{0, -1, -1}, {2, -1, -1}, {1, 0, -1}, {0, 0, -1},
                               {2, 0, -1},  {2, -1, 0},  {2, 0, 0}};
    for (const auto &retry : retries) {
      int status = 0;
      ZLVgetintattr(copy, "Status", &status);
      if (rc != 0 || modelismip(copy) != 0 ||
          (status != ZLV_SUBOPTIMAL && status != ZLV_NUMERIC)) {
        break;
      }
      cenv->par[P_Method].i = retry[0];
      cenv->par[P_Presolve].i = retry[1];
      if (retry[2] >= 0) cenv->par[P_Crossover].i = retry[2];
      rc = optsolve(copy, limits);
    }
  }
  if (rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT) {
    // A non-convex subsystem is not decided here.
    rc = 0;
  } else if (rc == 0) {
    int status = 0;
    ZLVgetintattr(copy, "Status", &status);
    if (status == ZLV_OPTIMAL || status == ZLV_SOLUTION_LIMIT) {
      *outcome = IIS_FEASIBLE;
    } else if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) {
      *outcome = IIS_INFEASIBLE;
    } else if (status == ZLV_NODE_LIMIT) {
      *outcome = IIS_NODELIMIT;
    } else if (status == ZLV_NUMERIC) {
      *outcome = IIS_NUMERIC;
    }
    if (*outcome == IIS_FEASIBLE && opts != nullptr && (opts->x != nullptr || opts->rows != nullptr)) {
      std::vector<double> own;
      std::vector<double> &x = opts->x != nullptr ? *opts->x : own;
      try {
        x.assign(static_cast<size_t>(n), 0.0);
      } catch (const std::bad_alloc &) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      }
      if (rc == 0 && n > 0 && ZLVgetdblattrarray(copy, "X", 0, n, x.data()) != 0) x.clear();
      // A point that breaks the subsystem by far more than the tolerance proves nothing.
      if (rc == 0 && opts->rows != nullptr && !x.empty() &&
          subsetviolation(*opts->rows, members, n, d.vtype, x) > 1000 * model->env->par[P_FeasibilityTol].d) {
        *outcome = IIS_NUMERIC;
      }
    }
    if (opts != nullptr && opts->nodecount != nullptr && modelismip(copy) != 0) {
      double nodes = 0;
      if (ZLVgetdblattr(copy, "NodeCount", &nodes) == 0) *opts->nodecount = nodes;
    }
  }
  mdlfree(&copy);
  return rc;
}

}  // namespace zelvon
