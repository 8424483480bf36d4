// Improvements of a mapped symmetric solution before crossover: a vertex of the reduced LP near
// its interior solution, and per column orbit a sub-LP that moves orbit members to their bounds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/driver/lpsolve.h"
#include "lp/driver/lpsymred.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Serves two tests: a value this close to a bound counts as being on it, and a dual above it in
// magnitude counts as non-zero.
constexpr double BOUNDTOL = 1e-10;

// Parameters of a sub-solve's own environment.
void setsubparams(ZLVenv *env, std::initializer_list<std::pair<parid, int32_t>> ints) {
  for (const auto &[id, value] : ints) parsetinternalint(env, id, value);
}

}  // namespace

// The fixed columns and tightened rows hold the copy to points that still satisfy complementary
// slackness with pi, so with a zero objective a feasible vertex is enough. The reduced model
// itself is not changed.
int lpsymredpolish(ZLVmodel *reduced, double *x, double *slack, const double *pi, workctr *work) {
  ZLVmodel *copy = nullptr;
  int rc = dercopy(reduced, nullptr, &copy);
  if (rc != 0) return rc;
  const mdldata *d = copy->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  std::vector<double> zero(static_cast<size_t>(std::max(n, 1)), 0.0), lb(zero), ub(zero);
  rc = ZLVgetdblattrarray(copy, "LB", 0, n, lb.data());
  if (rc == 0) rc = ZLVgetdblattrarray(copy, "UB", 0, n, ub.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "Obj", 0, n, zero.data());
  for (int32_t j = 0; rc == 0 && j < n; j++) {
    // Fixing closes the opposite bound onto the one reached: with bounds 0 and 5, x = 1e-12 sets
    // UB to 0, and x = 5 sets LB to 5. A column strictly between its bounds keeps its range.
    if (x[j] < lb[j] + BOUNDTOL) {
      rc = ZLVsetdblattrelement(copy, "UB", j, lb[j]);
    } else if (x[j] > ub[j] - BOUNDTOL) {
      rc = ZLVsetdblattrelement(copy, "LB", j, ub[j]);
    }
  }
  std::vector<char> sense(static_cast<size_t>(std::max(m, 1)));
  if (rc == 0) rc = ZLVgetcharattrarray(copy, "Sense", 0, m, sense.data());
  for (int32_t i = 0; rc == 0 && i < m; i++) {
    if (sense[i] != '=' && std::fabs(pi[i]) > BOUNDTOL) {
      rc = ZLVsetcharattrelement(copy, "Sense", i, '=');
    }
  }
  ZLVenv *cenv = copy->env;
  setsubparams(cenv, {{P_Method, 1}, {P_OutputFlag, -1}});
  vtimelimitclamp(cenv, work, 5e9);
  // The changed bounds, senses and objective are pending until this update, so it has to come
  // before the solve.
  if (rc == 0) rc = mdlupdate(copy);
  if (rc == 0) rc = optsolve(copy, work);
  // Any other status leaves x and slack as the caller passed them and still returns 0, so the
  // interior solution stays in use.
  if (rc == 0 && copy->status == ZLV_OPTIMAL) {
    rc = ZLVgetdblattrarray(copy, "X", 0, n, x);
    if (rc == 0) rc = ZLVgetdblattrarray(copy, "Slack", 0, m, slack);
  }
  mdlfree(&copy);
  return rc;
}

// Orbits are handled one after another on the same x. Each accepted change keeps the orbit's
// contribution to every row, so the row activities stay as they were for the orbits that follow,
// and a stop between two orbits leaves a usable x.
int lpsymredsparsify(ZLVmodel *model, const double *csize, double *x, workctr *work) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t *colmap = model->symcolmap;
  int32_t norbits = 0;
  // The orbit count is the largest index plus one: colmap 0, 1, 0 gives two orbits with members
  // {0, 2} and {1}.
  for (int32_t j = 0; j < n; j++) norbits = std::max(norbits, colmap[j] + 1);
  std::vector<std::vector<int32_t>> members(static_cast<size_t>(norbits));
  for (int32_t j = 0; j < n; j++) members[colmap[j]].push_back(j);
  // With the parameter at -1 all orbits together share a work budget of 2e10, counted from start;
  // other values set no such budget.
  const bool budgeted = env->par[P_ZELV_PAR_SYMMSPARSE].i == -1;
  const double start = work->work;
  // Maps a model row to its row in the current sub-LP, -1 while untouched. It is allocated once
  // and must be all -1 again before the next orbit.
  std::vector<int32_t> local(static_cast<size_t>(std::max(d->numconstrs, 1)), -1);
  for (int32_t c = 0; c < norbits; c++) {
    const std::vector<int32_t> &cols = members[c];
    const int32_t k = static_cast<int32_t>(cols.size());
    if (k < 2 || csize[c] < 2) continue;
    const int32_t f = cols[0];
    // The first member stands for its orbit, because x comes in symmetric. An orbit already at a
    // bound has nothing to gain.
    if (std::fabs(x[f] - d->lb[f]) <= 1e-6 || std::fabs(x[f] - d->ub[f]) <= 1e-6) continue;
    if (budgeted && work->work - start >= 2e10) return 0;
    int status = limitcheck(env, work);
    if (status != 0) {
      model->status = status;
      return 0;
    }
    // One '=' row per row the members touch, its right-hand side their current contribution.
    std::vector<int32_t> rows;
    std::vector<double> rhs;
    std::vector<int64_t> beg(static_cast<size_t>(k) + 1, 0);
    std::vector<int32_t> len(static_cast<size_t>(k), 0), ind;
    std::vector<double> val, lb(static_cast<size_t>(k)), ub(lb.size()), xs(lb.size()),
        obj(lb.size(), 0.0);
    for (int32_t t = 0; t < k; t++) {
      const int32_t j = cols[t];
      lb[t] = d->lb[j];
      ub[t] = d->ub[j];
      xs[t] = x[j];
      beg[t] = static_cast<int64_t>(ind.size());
      for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; p++) {
        const int32_t i = d->vind[p];
        if (local[i] < 0) {
          local[i] = static_cast<int32_t>(rows.size());
          rows.push_back(i);
          rhs.push_back(0.0);
        }
        // Sums over the members: two columns at 0.5 with coefficient 1 in a row give a right-hand
        // side of 1, which the values 1 and 0 meet as well.
        rhs[local[i]] += d->vval[p] * x[j];
        ind.push_back(local[i]);
        val.push_back(d->vval[p]);
        len[t]++;
      }
    }
    // Resets just the rows this orbit touched, which is cheaper than clearing the whole array for
    // every orbit.
    for (int32_t i : rows) local[i] = -1;
    const int32_t r = static_cast<int32_t>(rows.size());
    beg[k] = static_cast<int64_t>(ind.size());
    std::vector<char> sense(static_cast<size_t>(std::max(r, 1)), '=');
    ZLVmodel *sub = nullptr;
    int rc = mdlloadcore(env, &sub, 1, 0, nullptr, k, 0.0, r, 1, obj.data(), sense.data(),
                         rhs.data(), beg.data(), len.data(), ind.data(), val.data(), lb.data(),
                         ub.data(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (rc != 0) return rc;
    ZLVenv *senv = sub->env;
    std::vector<double> ystart(static_cast<size_t>(std::max(r, 1)), 0.0);
    setsubparams(senv, {{P_OutputFlag, -1},
                        {P_Method, 0},
                        {P_LPWarmStart, 2},
                        {P_Threads, 1},
                        {P_PreDepRow, 1},
                        {P_Presolve, -1},
                        {P_Symmetry, 0},
                        {P_PreDual, 0}});
    parsetinternaldbl(senv, P_Cutoff, 1e100);
    // Hands the sub-solve what remains of the shared budget: after 5e9 spent, 1.5e10 is left.
    if (budgeted) vtimelimitclamp(senv, work, 2e10 - (work->work - start));
    rc = attrbuildtable(sub);
    if (rc == 0) rc = ZLVsetdblattrarray(sub, "PStart", 0, k, xs.data());
    // Zero duals match the zero objective. Giving both vectors lets lpwarmstart plan a crossover,
    // which moves the symmetric point towards a vertex.
    if (rc == 0) rc = ZLVsetdblattrarray(sub, "DStart", 0, r, ystart.data());
    if (rc == 0) rc = mdlupdate(sub);
    if (rc == 0) rc = lpsolve(sub, work);
    workadd(work, 4.0 * (k + r + static_cast<double>(ind.size())) * work->rate);
    if (rc == 0 && sub->status == ZLV_OPTIMAL) {
      std::vector<double> xn(static_cast<size_t>(k));
      rc = ZLVgetdblattrarray(sub, "X", 0, k, xn.data());
      // The tolerance is relative plus absolute: u = 100 gives v = 1.01e-4, u = 0 gives 1e-6.
      const double u = xn[0], v = 1e-6 * std::fabs(u) + 1e-6;
      bool spread = false, atbound = false;
      double mean = 0.0;
      for (int32_t t = 0; t < k; t++) {
        spread = spread || std::fabs(xn[t] - u) > v;
        atbound =
            atbound || std::fabs(xn[t] - lb[t]) <= BOUNDTOL || std::fabs(xn[t] - ub[t]) <= BOUNDTOL;
        mean += xn[t] / k;
      }
      // Without spread the point is still symmetric, and without a member at a bound nothing was
      // gained. The mean must match the old common value so that the orbit still maps to the same
      // value of its reduced column.
      if (rc == 0 && spread && atbound && std::fabs(mean - x[f]) < v) {
        for (int32_t t = 0; t < k; t++) x[cols[t]] = xn[t];
      }
    } else if (rc == 0 && sub->status == ZLV_INTERRUPTED) {
      // An interruption ends the whole step. Orbits finished earlier keep their new values, and
      // this one keeps its old ones.
      model->status = ZLV_INTERRUPTED;
      mdlfree(&sub);
      return 0;
    }
    mdlfree(&sub);
    if (rc != 0) return rc;
    status = limitcheck(env, work);
    if (status != 0) {
      model->status = status;
      return 0;
    }
  }
  return 0;
}

}  // namespace zelvon
