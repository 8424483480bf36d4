// Dual values of a QCP. An interior solve of a model with quadratic constraints leaves primal
// values but no trustworthy multipliers for the quadratic constraints. They come from a second,
// auxiliary solve: a copy of the model in which each quadratic constraint is replaced by its
// linearisation at the solution x*, with the proximal term sense * ||x - x*||^2 added to the
// objective so that x* stays optimal, written in the shift x - x*. The duals of the copy's rows
// are Pi (linear rows, then one per quadratic constraint, QCPi), its reduced costs RC.
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The barrier point is inaccurate for a dual computation above these gaps and violations.
constexpr double QCPDUALGAP = 1e-5;
constexpr double QCPDUALVIO = 1e-4;
// Gradient entries of the linearised rows at or below this magnitude are left out.
constexpr double QCPDUALGRAD = 1e-10;
// Marks the copy's data as the auxiliary model of a QCP dual computation.
constexpr int32_t KIND_QCPDUAL = 7;

enum class ending { none, refused, inaccurate };

// The dual arrays of the record become absent, and an attempt that ended without duals is
// marked so that no further attempt is made for this solution.
int closing(ZLVmodel *model, int result, ending why) {
  ZLVenv *env = model->env;
  mdlsolution *sol = model->solution;
  if (sol == nullptr) return result;
  envfree(env, sol->pi);
  sol->pi = nullptr;
  sol->qcpi = nullptr;
  envfree(env, sol->rc);
  sol->rc = nullptr;
  const mdldata *d = model->data;
  const bool pwl = d->numpwlobjvars > 0 || d->npwlcols != 0;
  if (!pwl && env->par[P_QCPDual].i == 1 && sol->qcpdualtried == 0) {
    logmsg(env, "Warning: failed to compute QCP dual solution");
    if (why == ending::inaccurate) {
      logmsg(env, " due to inaccurate barrier solution\n");
      logmsg(env, "         Try decreasing BarQCPConvTol for more accuracy\n");
    } else {
      logmsg(env, "\n");
    }
  }
  sol->qcpdualtried = 1;
  return result;
}

// Appends the linearisation of quadratic constraint k at x to the copy.
int addlinearised(ZLVmodel *copy, const mdldata *d, int32_t k, const double *x,
                  std::vector<double> &grad, std::vector<int> &ind, std::vector<double> &val) {
  double S = 0.0, M = 0.0;
  for (int32_t p = d->qclbeg[k]; p < d->qclbeg[k + 1]; ++p) {
    grad[d->qclind[p]] += d->qclval[p];
    S += d->qclval[p] * x[d->qclind[p]];
  }
  for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; ++p) {
    const int32_t r = d->qcqrow[p], c = d->qcqcol[p];
    const double q = d->qcqval[p];
    grad[r] += q * x[c];
    grad[c] += q * x[r];
    M += q * x[r] * x[c];
  }
  ind.clear();
  val.clear();
  auto collect = [&](int32_t v) {
    if (std::fabs(grad[v]) > QCPDUALGRAD) {
      ind.push_back(v);
      val.push_back(grad[v]);
    }
    grad[v] = 0.0;
  };
  for (int32_t p = d->qclbeg[k]; p < d->qclbeg[k + 1]; ++p) collect(d->qclind[p]);
  for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; ++p) {
    collect(d->qcqrow[p]);
    collect(d->qcqcol[p]);
  }
  // An inactive constraint keeps its distance from x*; an active or violated one is tight.
  const char sense = d->qcsense[k];
  double s = d->qcrhs[k] - (S + M);
  if (sense == '<') {
    s = s > 0.0 ? s : 0.0;
  } else if (sense == '>') {
    s = s < 0.0 ? s : 0.0;
  } else {
    s = 0.0;
  }
  // In x the row reads grad . x <sense> (M + M) + S + s; grad . x* = S + M + M, so in the shift
  // d = x - x* it is grad . d <sense> s.
  return ZLVaddconstr(copy, static_cast<int>(ind.size()), ind.data(), val.data(), sense, s,
                      nullptr);
}

// The copy in the shifted variables d = x - x* (bounds, right-hand sides, and the objective
// f(x* + d) with its constant f(x*)), with the proximal term sense * ||d||^2: written around x*
// rather than around 0, its objective does not carry sense * ||x*||^2 against the huge terms
// that cancel it when x* is large, which kept the barrier from a meaningful gap.
int shiftcopy(ZLVmodel *model, ZLVmodel *copy, int32_t n, int32_t m, double sigma,
              const double *x) {
  std::vector<double> obj(static_cast<size_t>(n)), lb(static_cast<size_t>(n)),
      ub(static_cast<size_t>(n));
  int rc = ZLVgetdblattrarray(copy, "Obj", 0, n, obj.data());
  if (rc == 0) rc = ZLVgetdblattrarray(copy, "LB", 0, n, lb.data());
  if (rc == 0) rc = ZLVgetdblattrarray(copy, "UB", 0, n, ub.data());
  double con = 0.0;
  if (rc == 0) rc = ZLVgetdblattr(copy, "ObjCon", &con);
  int nq = 0;
  if (rc == 0) rc = ZLVgetq(copy, &nq, nullptr, nullptr, nullptr);
  if (rc != 0) return rc;
  std::vector<int> qr(static_cast<size_t>(nq)), qc(static_cast<size_t>(nq));
  std::vector<double> qv(static_cast<size_t>(nq));
  if (nq > 0) rc = ZLVgetq(copy, &nq, qr.data(), qc.data(), qv.data());
  if (rc != 0) return rc;
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t j = 0; j < n; ++j) {
    con += obj[j] * x[j];
    if (lb[j] > -inf) lb[j] -= x[j];
    if (ub[j] < inf) ub[j] -= x[j];
  }
  for (int k = 0; k < nq; ++k) {
    con += qv[k] * x[qr[k]] * x[qc[k]];
    obj[qr[k]] += qv[k] * x[qc[k]];
    obj[qc[k]] += qv[k] * x[qr[k]];
  }
  // Right-hand side minus activity at x*, in the caller's orientation.
  std::vector<double> rhs(static_cast<size_t>(m > 0 ? m : 1));
  if (m > 0) rc = statrowslack(model, x, rhs.data(), 1);
  std::vector<int> idx(static_cast<size_t>(n));
  std::vector<double> diag(static_cast<size_t>(n), sigma);
  for (int32_t j = 0; j < n; ++j) idx[j] = j;
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "Obj", 0, n, obj.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "LB", 0, n, lb.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, ub.data());
  if (rc == 0 && m > 0) rc = ZLVsetdblattrarray(copy, "RHS", 0, m, rhs.data());
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", con);
  if (rc == 0) rc = ZLVaddqpterms(copy, n, idx.data(), idx.data(), diag.data());
  if (rc == 0) rc = mdlupdate(copy);
  return rc;
}

}  // namespace

int statqcpdual(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  if (d->numpwlobjvars > 0 || d->npwlcols != 0) {
    logmsg(env, "Dual isn't supported for models with both Q constraints and PWL obj.\n");
    return closing(model, 0, ending::refused);
  }
  if (d->numbilinear > 0) {
    logmsg(env, "Dual isn't supported for models with bilinear constraints.\n");
    return closing(model, 0, ending::refused);
  }
  if (modelhasnlcons(model) != 0 || d->numnlobjterms > 0) {
    logmsg(env, "Dual isn't supported for models with nonlinear constraints.\n");
    return closing(model, 0, ending::refused);
  }
  mdlsolution *sol = model->solution;
  if ((model->status != ZLV_OPTIMAL && model->status != ZLV_SUBOPTIMAL) || sol == nullptr ||
      sol->x == nullptr || sol->qcpdualtried != 0) {
    return closing(model, 0, ending::refused);
  }
  if (sol->pi != nullptr && sol->rc != nullptr) return 0;
  const double *xs = sol->x;
  double vio = 0.0;
  int rc = statsolvio(model, xs, 1, &vio, nullptr, 0);
  if (rc != 0) return closing(model, rc, ending::none);
  const double primal = sol->primalobj, dual = mdlsoldualobj(sol);
  if (std::fabs(primal - dual) > std::fabs(primal) * QCPDUALGAP + QCPDUALGAP || vio > QCPDUALVIO) {
    return closing(model, 0, ending::inaccurate);
  }
  if (env->par[P_QCPDual].i == 0) {
    if (sol->qcpdualhinted == 0) {
      sol->qcpdualhinted = 1;
      logmsg(env, "Warning: to get QCP duals, please set parameter QCPDual to 1\n");
    }
    return 0;
  }
  const int32_t n = d->numvars, m = d->numconstrs, nqc = d->numqconstrs;
  const int32_t rows = m + nqc;
  envfree(env, sol->pi);
  envfree(env, sol->rc);
  sol->pi = rows > 0 ? static_cast<double *>(envcalloc(env, static_cast<size_t>(rows),
                                                       sizeof(double)))
                     : nullptr;
  sol->qcpi = sol->pi != nullptr ? sol->pi + m : nullptr;
  sol->rc = n > 0 ? static_cast<double *>(envcalloc(env, static_cast<size_t>(n), sizeof(double)))
                  : nullptr;
  if ((rows > 0 && sol->pi == nullptr) || (n > 0 && sol->rc == nullptr)) {
    return closing(model, ZLV_ERROR_OUT_OF_MEMORY, ending::none);
  }
  // The solution point is kept aside: the copy's solve and the record's arrays are separate.
  std::vector<double> x(xs, xs + n);
  ZLVmodel *copy = nullptr;
  auto fail = [&](int code) {
    mdlfree(&copy);
    return closing(model, code, ending::none);
  };
  try {
    d->numqconstrs = 0;
    rc = dercopynonames(model, nullptr, &copy);
    d->numqconstrs = nqc;
    if (rc != 0) return fail(rc);
    std::vector<double> grad(static_cast<size_t>(n), 0.0);
    std::vector<int> ind;
    std::vector<double> val;
    ind.reserve(static_cast<size_t>(n));
    val.reserve(static_cast<size_t>(n));
    const double sigma = d->objsense < 0 ? -1.0 : 1.0;
    if (n > 0) rc = shiftcopy(model, copy, n, m, sigma, x.data());
    for (int32_t k = 0; k < nqc && rc == 0; ++k) {
      rc = addlinearised(copy, d, k, x.data(), grad, ind, val);
    }
    if (rc == 0) rc = mdlupdate(copy);
    if (rc != 0) return fail(rc);
    logmsg(env, "Solving KKT system to obtain QCP duals...\n");
    logmsg(env, "\n");
    ZLVenv *cenv = ZLVgetenv(copy);
    rc = ZLVsetdblparam(cenv, "Cutoff", 1e100);
    // The copy keeps the model's cones, so its own solve would ask for these duals again
    // without end.
    if (rc == 0) rc = ZLVsetintparam(cenv, "QCPDual", 0);
    const int method = cenv->par[P_Method].i;
    if (rc == 0 && (method == -1 || method >= 3)) rc = ZLVsetintparam(cenv, "Method", 2);
    if (rc != 0) return fail(rc);
    copy->data->state = KIND_QCPDUAL;
    workctr local;
    workctrinit(&local, 0);
    rc = optsolve(copy, limits != nullptr ? limits : &local);
    if (rc != 0) return fail(rc);
    int status = 0;
    rc = ZLVgetintattr(copy, "Status", &status);
    if (rc != 0) return fail(rc);
    if (status != ZLV_OPTIMAL) return fail(0);
    double objval = 0.0;
    rc = ZLVgetdblattr(copy, "ObjVal", &objval);
    if (rc == 0 && rows > 0) rc = ZLVgetdblattrarray(copy, "Pi", 0, rows, sol->pi);
    if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(copy, "RC", 0, n, sol->rc);
    // A copy that keeps cones is solved without dual values: the model gets none either, and
    // its own solve stands.
    if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return fail(0);
    if (rc != 0) return fail(rc);
    // The copy's optimum is a dual objective; the objective of the solution stays that of
    // x*. (Where the linearisation loses a constraint, at the apex of a cone, the copy's
    // optimum lies below the model's.)
    sol->dualobj = objval;
    sol->hasdualobj = 1;
    // The record holds multipliers in the minimisation form of the model data.
    if (d->objsense > 0) {
      for (int32_t i = 0; i < rows; ++i) sol->pi[i] = -sol->pi[i];
    } else {
      for (int32_t j = 0; j < n; ++j) sol->rc[j] = -sol->rc[j];
    }
    mdlfree(&copy);
    return 0;
  } catch (const std::bad_alloc &) {
    d->numqconstrs = nqc;
    return fail(ZLV_ERROR_OUT_OF_MEMORY);
  }
}

}  // namespace zelvon
