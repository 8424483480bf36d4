// The initial crossover basis: before crossover starts from an interior point, a perturbed LP
// fixes the columns and rows that the point shows to be at a bound (near a bound, or with a
// large reduced cost or dual), gives the rest a small random objective that pushes each column
// towards its nearer bound, and is solved without crossover. Its optimum is close to a vertex of
// the optimal face, so crossover has less to do. The work happens in the scaled space of the
// model data; the solution record is scaled on entry and unscaled on exit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "barrier/barsolve.h"
#include "env/params/partable.h"
#include "lp/factor/scaling.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Columns and rows this close to a bound, or with a multiplier this large whose product with
// the distance is large enough, are taken as fixed at the interior point.
constexpr double XBNEAR = 1e-6;
constexpr double XBMULT = 1e-4;
constexpr double XBPRODUCT = 1e-8;
// The automatic choice looks at models of at least this many columns.
constexpr int32_t XBMINCOLS = 10000;

// Row slacks of x in the scaled space (the row scale factors set aside), in the orientation of
// the model data (a '>' row is stored negated, so a non-negative slack is feasible).
void scaledslacks(ZLVmodel *model, const double *x, double *slack) {
  mdldata *d = model->data;
  double *rowscale = d->rowscale;
  d->rowscale = nullptr;
  statrowslack(model, x, slack, 0);
  d->rowscale = rowscale;
}

double rowviolation(const mdldata *d, const double *slack) {
  double v = 0;
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    v = std::max(v, d->sense[i] == '=' ? std::fabs(slack[i]) : -slack[i]);
  }
  return v;
}

// The automatic test, on wide models whose interior point has a small gap: with the columns
// pushed onto the bounds they nearly reach the point must stay feasible, and the perturbed LP is
// worth solving when the columns and row slacks left off their bounds exceed m by more than
// n / 2 (crossover would have many superbasic columns to move).
bool pushtest(ZLVmodel *model, const mdlsolution *sol) {
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  if (n < XBMINCOLS || 3 * static_cast<int64_t>(m) > n) return false;
  if (std::fabs(sol->primalobj - mdlsoldualobj(sol)) > 0.1 * std::fabs(sol->primalobj) + 0.1) {
    return false;
  }
  std::vector<double> x(static_cast<size_t>(n)), slack(static_cast<size_t>(std::max(m, 1)));
  for (double J : {1e-6, 1e-7}) {
    int64_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double v = sol->x[j];
      if (v - d->lb[j] < J) {
        x[j] = d->lb[j];
      } else if (d->ub[j] - v < J) {
        x[j] = d->ub[j];
      } else {
        x[j] = v;
        ++count;
      }
    }
    scaledslacks(model, x.data(), slack.data());
    double L = 0;
    for (int32_t i = 0; i < m; ++i) {
      if (d->sense[i] == '=' || slack[i] < 0) {
        L = std::max(L, std::fabs(slack[i]));
      } else if (slack[i] > J) {
        ++count;
      }
    }
    if (L < 1e-6) return 2 * std::max<int64_t>(count - m, 0) > n;
  }
  return false;
}

int build(ZLVmodel *model, mdlsolution *sol, workctr *work, int choice) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  std::vector<double> lb(d->lb, d->lb + n), ub(d->ub, d->ub + n);
  std::vector<double> rhs(d->rhs, d->rhs + m), slack(static_cast<size_t>(std::max(m, 1)));
  std::vector<char> sense(d->sense, d->sense + m);
  scaledslacks(model, sol->x, slack.data());
  for (int32_t j = 0; j < n; ++j) {
    const double x = sol->x[j];
    const double dist = x > 0.5 * (lb[j] + ub[j]) ? ub[j] - x : x - lb[j];
    const double r = sol->rc != nullptr ? std::fabs(sol->rc[j]) : 0.0;
    if (dist <= XBNEAR || (r >= XBMULT && r * dist >= XBPRODUCT)) lb[j] = ub[j] = x;
  }
  const double v0 = rowviolation(d, slack.data());
  for (int32_t i = 0; i < m; ++i) {
    const double s = slack[i];
    const double p = sol->pi != nullptr ? std::fabs(sol->pi[i]) : 0.0;
    if (s <= XBNEAR || (p >= XBMULT && p * s >= XBPRODUCT)) {
      rhs[i] -= s;
      sense[i] = '=';
    } else if (sense[i] == '>') {
      sense[i] = '<';  // stored negated
    }
  }
  std::vector<double> obj(static_cast<size_t>(n), 0.0);
  uint64_t rng = static_cast<uint64_t>(env->par[P_Seed].i) + 23;
  for (int32_t j = 0; j < n; ++j) {
    if (lb[j] <= -inf && ub[j] >= inf) continue;
    const double r = rngdbl(&rng);
    obj[j] = std::fabs(lb[j]) < std::fabs(ub[j]) ? r : -r;
  }
  ZLVmodel *pert = nullptr;
  int rc = mdlloadcsc(env, &pert, 1, 0, d->modelname, n, d->objcon, m, 1, obj.data(),
                      sense.data(), rhs.data(), d->vbeg, d->vlen, d->vind, d->vval, lb.data(),
                      ub.data(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != 0) return rc;
  ZLVenv *penv = ZLVgetenv(pert);
  rc = ZLVsetintparam(penv, "Crossover", 0);
  if (rc == 0 && penv->par[P_PreDual].i == 1) rc = ZLVsetintparam(penv, "PreDual", 0);
  if (rc == 0) rc = ZLVsetdblparam(penv, "Cutoff", 1e100);
  if (rc == 0) {
    // The solve is silent but for the barrier's progress lines, written at the model's own
    // output setting.
    penv->xbrun = 1;
    penv->xbsavedout = env->par[P_OutputFlag].i;
    parsetinternalint(penv, P_OutputFlag, -1);
    rc = optsolve(pert, work);
  }
  int status = 0;
  if (rc == 0) rc = ZLVgetintattr(pert, "Status", &status);
  const mdlsolution *ps = pert->solution;
  if (rc == 0 && status == ZLV_OPTIMAL && ps != nullptr && ps->x != nullptr &&
      ps->slack != nullptr) {
    std::vector<double> x(static_cast<size_t>(n));
    rc = ZLVgetdblattrarray(pert, "X", 0, n, x.data());
    if (rc == 0) {
      scaledslacks(model, x.data(), slack.data());
      if (choice == 1 || rowviolation(d, slack.data()) <= std::max(1e-6, 10 * v0)) {
        std::copy(x.begin(), x.end(), sol->x);
        if (sol->slack != nullptr) std::copy(slack.begin(), slack.begin() + m, sol->slack);
      }
    }
  }
  mdlfree(&pert);
  return rc;
}

}  // namespace

int barxoverbasis(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  mdlsolution *sol = model->solution;
  if (sol == nullptr || sol->x == nullptr || env->par[P_Method].i == 6) return 0;
  const int choice = env->par[P_CrossoverBasis].i;
  if (choice != 1 && choice != -1) return 0;
  sclsoltoscaled(model);
  int rc = 0;
  if (choice == 1 || pushtest(model, sol)) rc = build(model, sol, work, choice);
  sclsoltoorig(model);
  return rc;
}

}  // namespace zelvon
