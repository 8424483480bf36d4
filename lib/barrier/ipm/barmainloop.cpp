// One barrier solve of a prepared model: the cases that need no iteration, the work area, the
// ordering attempts with their dense-column choices, the symbolic analysis and memory check, the
// starting point and the iteration loop, the final messages and the stored solution.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/ipm.h"
#include "barrier/ordering/ordering.h"
#include "barrier/psd/barpsd.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "env/params/partable.h"
#include "lp/factor/scaling.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

double elapsed(const workctr *c) {
  return c != nullptr && c->starttime >= 0 ? walltime() - c->starttime : 0.0;
}

double workunits(const workctr *c) { return c != nullptr ? c->work * 1e-9 : 0.0; }

double *reading(barwork *w, workctr *c) { return c != nullptr ? &c->work : &w->workfcst; }

int ensuresolution(ZLVmodel *model) {
  if (model->solution != nullptr) return 0;
  model->solution = static_cast<mdlsolution *>(envcalloc(model->env, 1, sizeof(mdlsolution)));
  if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdlclearsolution(model->env, model->solution);
  return 0;
}

void setstatus(ZLVmodel *model, int status) {
  model->status = status;
  if (model->solution != nullptr) model->solution->status = status;
}

void statusmessage(ZLVmodel *model, barwork *w, int status, int error) {
  ZLVenv *env = model->env;
  switch (status) {
    case ZLV_OPTIMAL:
      logmsg(env, "Optimal objective %.8e\n", w->pobj * w->dispsign);
      break;
    case ZLV_INFEASIBLE:
      logmsg(env, "Infeasible model\n");
      break;
    case ZLV_INF_OR_UNBD:
      logmsg(env, "Infeasible or unbounded model\n");
      break;
    case ZLV_UNBOUNDED:
      logmsg(env, "Unbounded model\n");
      break;
    case ZLV_CUTOFF:
      logmsg(env, "Objective cutoff exceeded\n");
      break;
    case ZLV_ITERATION_LIMIT:
      logmsg(env, "Iteration limit reached\n");
      break;
    case ZLV_TIME_LIMIT:
      if (env->concrole != 0 && (env->par[P_TimeLimit].d >= 1e100 || env->concstop != 0)) {
        logmsg(env, "Barrier solve interrupted - model solved by another algorithm\n");
      } else {
        logmsg(env, "Time limit reached\n");
      }
      break;
    case ZLV_INTERRUPTED:
      logmsg(env, env->concrole != 0
                      ? "Barrier solve interrupted - model solved by another algorithm\n"
                      : "Optimization interrupted\n");
      break;
    case ZLV_NUMERIC:
      logmsg(env, "Numerical trouble encountered\n");
      if (w == nullptr || w->homogeneous == 0) {
        logmsg(env, "\n");
        logmsg(env, "Model may be infeasible or unbounded.  Consider using the\n");
        logmsg(env, "homogeneous algorithm (through parameter 'BarHomogeneous')\n");
      }
      break;
    case ZLV_SUBOPTIMAL:
      logmsg(env, "Sub-optimal termination - objective %.8e\n",
             w != nullptr && w->bestiter >= 0 ? w->histpobj[w->bestiter] * w->dispsign : 0.0);
      break;
    case ZLV_WORK_LIMIT:
      logmsg(env, "Work limit reached\n");
      break;
    case ZLV_MEM_LIMIT:
      logmsg(env, "Memory limit reached\n");
      break;
    default:
      if (error == 0) {
        logmsg(env, "Unknown termination status\n");
      } else if (error == ZLV_ERROR_OUT_OF_MEMORY) {
        logmsg(env, "Optimization exhausted available memory\n");
      } else {
        logmsg(env, "Error termination\n");
      }
      break;
  }
}

// Depth of the solves that the barrier runs for itself (the violation, feasibility and recession
// problems below); an infeasible end of theirs is not checked again.
thread_local int ownsolves = 0;
struct ownsolve {
  ownsolve() { ++ownsolves; }
  ~ownsolve() { --ownsolves; }
  ownsolve(const ownsolve &) = delete;
  ownsolve &operator=(const ownsolve &) = delete;
};

// The settings of a solve the barrier runs for itself: no output, no presolve, no crossover, no
// cutoff.
void quietsubsolve(ZLVenv *env) {
  parsetinternalint(env, P_OutputFlag, 0);
  parsetinternalint(env, P_Presolve, 0);
  parsetinternalint(env, P_Crossover, 0);
  parsetinternalint(env, P_ZELV_PAR_PRESYMMPASSES, 0);
  env->par[P_Cutoff].d = 1e100;
}

// The least largest row violation over the model's bounds and cones: minimise t >= 0 with every
// row a x <= b relaxed to a x - r t <= b and every equality to b - r t <= a x <= b + r t, where r
// is the row's scale factor so that t reads in the caller's units. That problem always has an
// optimum when the bounds and cones admit a point, so its solve ends cleanly where a
// feasibility solve of the model itself can stall. An optimum t above ten times the
// feasibility tolerance (and a dual bound as high) proves the model infeasible (status
// Infeasible); one within the tolerance is a feasible point (status Optimal); bounds and cones
// without a common point make the model infeasible too. Any other end leaves the status.
int violationcheck(ZLVmodel *model, workctr *counter, int *statusP) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  ZLVmodel *viol = nullptr;
  int rc = 0;
  try {
    // Equality rows come twice: the copy at index m + k reads a x + r t >= b.
    std::vector<int32_t> twin(static_cast<size_t>(m), -1);
    std::vector<char> sense(static_cast<size_t>(m), '<');
    std::vector<double> rhs(d->rhs, d->rhs + m);
    for (int32_t i = 0; i < m; ++i) {
      if (d->sense[i] != '=') continue;
      twin[i] = static_cast<int32_t>(sense.size());
      sense.push_back('>');
      rhs.push_back(d->rhs[i]);
    }
    const int32_t rows = static_cast<int32_t>(sense.size());
    std::vector<int64_t> beg(static_cast<size_t>(n) + 2, 0);
    std::vector<int32_t> len(static_cast<size_t>(n) + 1);
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      beg[j] = static_cast<int64_t>(ind.size());
      for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
        ind.push_back(d->vind[k]);
        val.push_back(d->vval[k]);
        if (twin[d->vind[k]] >= 0) ind.push_back(twin[d->vind[k]]), val.push_back(d->vval[k]);
      }
      len[j] = static_cast<int32_t>(ind.size() - beg[j]);
    }
    beg[n] = static_cast<int64_t>(ind.size());
    for (int32_t i = 0; i < m; ++i) {
      const double r = d->rowscale != nullptr ? d->rowscale[i] : 1.0;
      ind.push_back(i), val.push_back(-r);
      if (twin[i] >= 0) ind.push_back(twin[i]), val.push_back(r);
    }
    len[n] = static_cast<int32_t>(ind.size() - beg[n]);
    std::vector<double> obj(static_cast<size_t>(n) + 1, 0.0), lb(d->lb, d->lb + n),
        ub(d->ub, d->ub + n);
    obj[n] = 1.0;
    lb.push_back(0.0);
    ub.push_back(1e100);
    if (ind.empty()) ind.push_back(0), val.push_back(0.0);
    rc = mdlloadcsc(env, &viol, 1, 0, d->modelname, n + 1, 0.0, rows, 1, obj.data(), sense.data(),
                    rhs.data(), beg.data(), len.data(), ind.data(), val.data(), lb.data(),
                    ub.data(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    for (int32_t c = 0; rc == 0 && c < d->numcones; ++c) {
      rc = ZLVaddcone(viol, d->conebeg[c + 1] - d->conebeg[c], d->coneind + d->conebeg[c]);
    }
    if (rc == 0 && d->numcones > 0) rc = mdlupdate(viol);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    mdlfree(&viol);
    return rc;
  }
  ZLVenv *venv = viol->env;
  quietsubsolve(venv);
  barwork *vw = nullptr;
  {
    ownsolve own;
    rc = barmainloop(viol, &vw, counter);
  }
  barworkfree(venv, vw);
  const double tol = env->par[P_FeasibilityTol].d;
  const mdlsolution *sol = viol->solution;
  if (rc == 0 && viol->status == ZLV_INFEASIBLE) *statusP = ZLV_INFEASIBLE;
  if (rc == 0 && viol->status == ZLV_OPTIMAL && sol != nullptr && sol->x != nullptr) {
    const double t = sol->x[n];
    if (t > 10 * tol && sol->dualobj > 10 * tol) *statusP = ZLV_INFEASIBLE;
    if (t <= tol) *statusP = ZLV_OPTIMAL;
  }
  mdlfree(&viol);
  return rc;
}

// A barrier solve of the model's rows, bounds and cones with no objective (homogeneous form,
// which proves infeasibility). It serves two ends. The solve found a ray along which the objective
// falls without limit but no primal feasible iterate, so the model is unbounded or infeasible
// (ray set): a feasible point makes the model unbounded, a proof of infeasibility makes it
// infeasible. Or the solve ended without an answer and no iterate was ever primal feasible: a
// proof of infeasibility is the answer, a feasible point leaves the status as it was. Any other
// end keeps the status open.
int feasibilitycheck(ZLVmodel *model, workctr *counter, bool ray, int *statusP) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  if (d->numqconstrs > 0) return 0;
  ZLVmodel *feas = nullptr;
  int rc = 0;
  try {
    // The model's internal arrays: minimisation, '>' rows already negated.
    std::vector<char> sense(d->sense, d->sense + m);
    for (char &c : sense) {
      if (c == '>') c = '<';
    }
    const std::vector<double> zero(static_cast<size_t>(n), 0.0);
    rc = mdlloadcsc(env, &feas, 1, 0, d->modelname, n, 0.0, m, 1, zero.data(), sense.data(),
                    d->rhs, d->vbeg, d->vlen, d->vind, d->vval, d->lb, d->ub, nullptr, 0, nullptr,
                    nullptr, nullptr, nullptr, nullptr, 0);
    for (int32_t c = 0; rc == 0 && c < d->numcones; ++c) {
      rc = ZLVaddcone(feas, d->conebeg[c + 1] - d->conebeg[c], d->coneind + d->conebeg[c]);
    }
    if (rc == 0 && d->numcones > 0) rc = mdlupdate(feas);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    mdlfree(&feas);
    return rc;
  }
  ZLVenv *fenv = feas->env;
  quietsubsolve(fenv);
  parsetinternalint(fenv, P_BarHomogeneous, 1);
  barwork *fw = nullptr;
  {
    ownsolve own;
    rc = barmainloop(feas, &fw, counter);
  }
  barworkfree(fenv, fw);
  int fs = feas->status;
  mdlfree(&feas);
  // The homogeneous form can close in on its trivial zero point instead of a certificate
  // (tau and kappa vanish together while the residual stays); the violation solve decides then.
  if (rc == 0 && fs != ZLV_OPTIMAL && fs != ZLV_INFEASIBLE) rc = violationcheck(model, counter, &fs);
  if (rc == 0 && fs == ZLV_OPTIMAL && ray) *statusP = ZLV_UNBOUNDED;
  if (rc == 0 && fs == ZLV_INFEASIBLE) *statusP = ZLV_INFEASIBLE;
  return rc;
}

// A model without a quadratic objective whose solve ended without an answer may have a ray
// along which the objective falls without limit (the iterates run away and the homogeneous
// form wanders instead of settling). The recession problem decides: minimise the objective over
// directions that keep every row (right-hand sides zero), every finite bound (bound zero), every
// cone, and every convex quadratic constraint q(x) = x'Qx + a'x <= b (Q d = 0 and a'd <= 0),
// inside the box [-1, 1]. A direction of clearly negative cost that the model data confirms
// (within the tolerance per unit of cost) is a ray: the model is unbounded when it has a
// feasible point (an iterate that was primal feasible, or the feasibility solve), infeasible
// when the feasibility solve proves that, and infeasible or unbounded otherwise. Without such a
// direction the status stays.
int raycheck(ZLVmodel *model, const barwork *w, workctr *counter, int *statusP) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  if (n == 0) return 0;
  ZLVmodel *rays = nullptr;
  int rc = 0;
  // The recession rows by columns: the model's rows, then per quadratic constraint one row
  // (Q d)_i = 0 per column i of its quadratic part and its linear part a'd <= 0.
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  std::vector<char> sense;
  int32_t hessend = m;
  try {
    cols.resize(static_cast<size_t>(n));
    sense.assign(d->sense, d->sense + m);
    for (char &c : sense) {
      if (c == '>') c = '<';
    }
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
        cols[j].emplace_back(d->vind[k], d->vval[k]);
      }
    }
    std::vector<int32_t> rowof(static_cast<size_t>(n), -1);
    // The objective's Hessian H (the stored terms read 0.5 v x_r x_c, so a diagonal term gives
    // H_rr = v and an off-diagonal one H_rc = H_cr = v / 2): one row (H d)_i = 0 per column i
    // of a term. A convex objective keeps its value along d only when H d = 0.
    for (int32_t t = 0; t < d->numqnzs; ++t) {
      const int32_t r = d->qrow[t], c = d->qcol[t];
      const double v = d->qval[t];
      for (int32_t u : {r, c}) {
        if (rowof[u] < 0) {
          rowof[u] = static_cast<int32_t>(sense.size());
          sense.push_back('=');
        }
      }
      if (r == c) {
        cols[r].emplace_back(rowof[r], v);
      } else {
        cols[c].emplace_back(rowof[r], 0.5 * v);
        cols[r].emplace_back(rowof[c], 0.5 * v);
      }
    }
    hessend = static_cast<int32_t>(sense.size());
    for (int32_t u = 0; u < n; ++u) rowof[u] = -1;
    for (int32_t q = 0; q < d->numqconstrs; ++q) {
      const double sign = d->qcsense[q] == '>' ? -1.0 : 1.0;
      std::vector<int32_t> touched;
      for (int32_t t = d->qcqbeg[q]; t < d->qcqbeg[q + 1]; ++t) {
        const int32_t r = d->qcqrow[t], c = d->qcqcol[t];
        const double v = d->qcqval[t];
        for (int32_t u : {r, c}) {
          if (rowof[u] < 0) {
            rowof[u] = static_cast<int32_t>(sense.size());
            sense.push_back('=');
            touched.push_back(u);
          }
        }
        // v x_r x_c: the gradient's row r gets v x_c and row c gets v x_r (2 v x_r when r = c).
        if (r == c) {
          cols[r].emplace_back(rowof[r], 2 * v);
        } else {
          cols[c].emplace_back(rowof[r], v);
          cols[r].emplace_back(rowof[c], v);
        }
      }
      for (int32_t u : touched) rowof[u] = -1;
      const int32_t lin = static_cast<int32_t>(sense.size());
      sense.push_back('<');
      for (int32_t t = d->qclbeg[q]; t < d->qclbeg[q + 1]; ++t) {
        cols[d->qclind[t]].emplace_back(lin, sign * d->qclval[t]);
      }
    }
    const int32_t rows = static_cast<int32_t>(sense.size());
    std::vector<int64_t> beg(static_cast<size_t>(n) + 1, 0);
    std::vector<int32_t> len(static_cast<size_t>(n)), ind;
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      beg[j] = static_cast<int64_t>(ind.size());
      len[j] = static_cast<int32_t>(cols[j].size());
      for (const auto &e : cols[j]) ind.push_back(e.first), val.push_back(e.second);
    }
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      lb[j] = d->lb[j] > -1e30 ? 0.0 : -1.0;
      ub[j] = d->ub[j] < 1e30 ? 0.0 : 1.0;
    }
    const std::vector<double> zero(static_cast<size_t>(std::max(rows, 1)), 0.0);
    if (ind.empty()) ind.push_back(0), val.push_back(0.0);
    rc = mdlloadcsc(env, &rays, 1, 0, d->modelname, n, 0.0, rows, 1, d->obj, sense.data(),
                    zero.data(), beg.data(), len.data(), ind.data(), val.data(), lb.data(),
                    ub.data(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    for (int32_t c = 0; rc == 0 && c < d->numcones; ++c) {
      rc = ZLVaddcone(rays, d->conebeg[c + 1] - d->conebeg[c], d->coneind + d->conebeg[c]);
    }
    if (rc == 0) rc = mdlupdate(rays);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    mdlfree(&rays);
    return rc;
  }
  ZLVenv *renv = rays->env;
  quietsubsolve(renv);
  barwork *rw = nullptr;
  {
    ownsolve own;
    rc = barmainloop(rays, &rw, counter);
  }
  barworkfree(renv, rw);
  bool ray = false;
  // A ray of a model whose cones meet its rows only on their boundary (the recession of a
  // rotated cone) has no interior, so the recession solve may end short of optimal with a
  // point that still is a ray: its point is read whenever it has one.
  const int rs = rays->status;
  if (rc == 0 && (rs == ZLV_OPTIMAL || rs == ZLV_SUBOPTIMAL || rs == ZLV_NUMERIC) &&
      rays->solution != nullptr && rays->solution->x != nullptr) {
    const double *x = rays->solution->x;
    double cost = 0, cmax = 0;
    for (int32_t j = 0; j < n; ++j) {
      cost += d->obj[j] * x[j];
      cmax = std::max(cmax, std::fabs(d->obj[j]));
    }
    // A cone violated by e lets a direction gain about sqrt(e) in cost, so only a clearly
    // negative cost counts, checked against a violation far below its square.
    if (cost < -1e-3 * std::max(1.0, cmax)) {
      // The direction read against the model data (scaled rows): rows, bounds and cones within
      // 1e-5 per unit of cost. A ray on a cone's boundary comes from an interior point of the
      // recession solve, which keeps a few 1e-6 away from the rows that hold it there.
      const double tol = 1e-5 * std::fabs(cost);
      std::vector<double> act(sense.size(), 0.0);
      double viol = 0;
      for (int32_t j = 0; j < n; ++j) {
        for (const auto &e : cols[j]) act[e.first] += e.second * x[j];
        if (d->lb[j] > -1e30) viol = std::max(viol, -x[j]);
        if (d->ub[j] < 1e30) viol = std::max(viol, x[j]);
      }
      double hviol = 0;
      for (size_t i = 0; i < sense.size(); ++i) {
        const double e = sense[i] == '=' ? std::fabs(act[i]) : act[i];
        if (static_cast<int32_t>(i) >= m && static_cast<int32_t>(i) < hessend) {
          hviol = std::max(hviol, e);
        } else {
          viol = std::max(viol, e);
        }
      }
      // Each cone: its head at least the norm of its other members.
      for (int32_t c = 0; c < d->numcones; ++c) {
        const int32_t *mem = d->coneind + d->conebeg[c];
        const int32_t size = d->conebeg[c + 1] - d->conebeg[c];
        double sq = 0;
        for (int32_t t = 1; t < size; ++t) sq += x[mem[t]] * x[mem[t]];
        viol = std::max(viol, std::sqrt(sq) - x[mem[0]]);
      }
      // The objective along x + s d rises by s^2 d'Hd / 2 <= s^2 |d|_1 |H d|_max / 2, so the
      // Hessian rows are held far tighter: a bounded model whose H has a tiny eigenvalue is no
      // ray model, and an exact null direction comes out of the recession solve within about
      // 1e-11 per unit of cost.
      double hmax = 0;
      for (int32_t t = 0; t < d->numqnzs; ++t) hmax = std::max(hmax, std::fabs(d->qval[t]));
      ray = viol <= tol && hviol <= 1e-8 * std::fabs(cost) * std::max(1.0, hmax);
    }
  }
  mdlfree(&rays);
  if (rc != 0 || !ray) return rc;
  if (w->pfeasseen != 0) {
    *statusP = ZLV_UNBOUNDED;
    return 0;
  }
  *statusP = ZLV_INF_OR_UNBD;
  return feasibilitycheck(model, counter, true, statusP);
}

}  // namespace

int barstoresol(ZLVmodel *model, barwork *w) {
  ZLVenv *env = model->env;
  int rc = ensuresolution(model);
  if (rc != 0) return rc;
  mdlsolution *sol = model->solution;
  attrunbindall(model);
  mdlclearsolution(env, sol);
  sol->itercount = std::max(w->iter, 0);
  // The primal objective (also the value reported for the stored point), the dual objective,
  // the best bound and the residuals of the point; an optimal solve whose bound came from an
  // earlier iterate above the final dual objective is marked doubtful.
  sol->primalobj = w->sense * w->pobj;
  sol->objval = w->sense * w->pobj;
  sol->dualobj = w->sense * w->dobj;
  sol->hasdualobj = 1;
  sol->objbound = w->sense * w->bestdobj;
  sol->primalinf = w->pres;
  sol->dualinf = w->dres;
  sol->doubtful =
      model->status == ZLV_OPTIMAL && w->dobj < w->bestdobj - 1e-6 - 1e-6 * std::fabs(w->dobj) ? 1
                                                                                               : 0;
  sol->kind = 2;
  sol->status = model->presolved != nullptr ? model->presolved->status : model->status;
  sol->isconvex = 1;
  const int32_t n = w->ncols, m = w->nrows;
  if (w->x != nullptr || n + m == 0) {
    // Every array gets at least one element: the record tells whether it holds primal and dual
    // values by the arrays being there, so a model without rows (or columns) keeps its reduced
    // costs (or duals) readable.
    sol->x = barcalloc<double>(env, std::max(n, 1));
    sol->rc = barcalloc<double>(env, std::max(n, 1));
    sol->slack = barcalloc<double>(env, std::max(m, 1));
    sol->pi = barcalloc<double>(env, std::max(m, 1));
    if (sol->x == nullptr || sol->rc == nullptr || sol->slack == nullptr || sol->pi == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    if (model->presolved == nullptr) {
      for (int32_t j = 0; j < n; ++j) {
        sol->x[j] = w->x[j];
        sol->rc[j] = w->zl[j] - w->zu[j];
      }
      for (int32_t i = 0; i < m; ++i) {
        sol->slack[i] = w->x[n + i];
        sol->pi[i] = w->y[i];
      }
      // A free row's slack is its distance to its right-hand side, its dual 0.
      const mdldata *d = model->data;
      if (d != nullptr && d->numconstrs == m && d->numvars == n) {
        const std::vector<char> freerows = barfreerows(d);
        for (int32_t i = 0; i < m; ++i) {
          if (freerows[i] == 0) continue;
          sol->slack[i] = d->rhs[i];
          sol->pi[i] = 0.0;
        }
        for (int32_t j = 0; j < n; ++j) {
          for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
            if (freerows[d->vind[k]] != 0) sol->slack[d->vind[k]] -= d->vval[k] * sol->x[j];
          }
        }
      }
      sclsoltoorig(model);
    }
  }
  attrbindcontres(model);
  return 0;
}

int barmainloop(ZLVmodel *model, barwork **workout, workctr *counter) {
  ZLVenv *env = model->env;
  *workout = nullptr;
  // A caller without a work counter gets one of the solve's own: the work phases, the limit
  // checks and the timers all read one.
  workctr own;
  if (counter == nullptr) {
    workctrinit(&own, 1);
    counter = &own;
  }
  const int32_t savedsymm = env->par[P_ZELV_PAR_PRESYMMPASSES].i;
  const int32_t savedoutput = env->par[P_OutputFlag].i;
  int rc = ensuresolution(model);
  if (rc != 0) return rc;
  setstatus(model, ZLV_LOADED);
  mdldata *d = model->data;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  // Bounds that cross, or a row without entries whose right-hand side its zero activity misses
  // (read in the caller's units), make the model infeasible before any iteration; the
  // iteration would only stall on them.
  bool crossing = false;
  for (int32_t j = 0; j < d->numvars && !crossing; ++j) crossing = d->ub[j] < d->lb[j];
  if (!crossing && d->numconstrs > 0) {
    std::vector<char> filled(static_cast<size_t>(d->numconstrs), 0);
    for (int32_t j = 0; j < d->numvars; ++j) {
      for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
        if (d->vval[k] != 0.0) filled[d->vind[k]] = 1;
      }
    }
    const double tol = env->par[P_FeasibilityTol].d;
    for (int32_t i = 0; i < d->numconstrs && !crossing; ++i) {
      if (filled[i] != 0) continue;
      const double b = d->rowscale != nullptr ? d->rhs[i] / d->rowscale[i] : d->rhs[i];
      // Internally every row other than an equality reads a x <= b.
      crossing = d->sense[i] == '=' ? std::fabs(b) > tol : b < -tol;
    }
  }
  if (crossing) {
    logmsg(env, "Barrier solved model in 0 iterations and %.2f seconds (%.2f work units)\n",
           elapsed(counter), workunits(counter));
    setstatus(model, ZLV_INFEASIBLE);
    model->solution->primalobj = model->solution->objval = sense * 1e100;
    model->solution->dualobj = model->solution->objbound = -sense * 1e100;
    model->solution->hasdualobj = 1;
    model->solution->itercount = 0;
    if (model->lpinfo != nullptr) {
      model->lpinfo->itercount = 0;
      model->lpinfo->baritercount = 0;
    }
    attrbindcontres(model);
    logmsg(env, "Model is infeasible\n");
    return 0;
  }
  // A quadratic objective with cross terms, or with terms on cone members, is solved in its
  // separable form.
  ZLVmodel *solvemodel = model;
  if (lpqobjkind(model) == 2 || barqonconemembers(model->data)) {
    rc = barqsepreform(model, counter);
    if (rc != 0) return rc;
    if (model->barmodel != nullptr) solvemodel = model->barmodel;
  }
  // Cone members lead the columns of the model the iteration sees.
  ZLVmodel *coneparent = solvemodel;
  ZLVmodel *coneview = nullptr;
  int32_t *coneorder = nullptr;
  if (barconeslead(solvemodel) == 0) {
    rc = barconelead(solvemodel, &coneview, &coneorder);
    if (rc != 0) return rc;
    solvemodel = coneview;
  }
  auto dropview = [&]() {
    mdlfree(&coneview);
    envfree(env, coneorder);
    coneorder = nullptr;
  };
  int32_t savedkind = 0;
  double savedfactor = 0;
  workphasepushalg(env, counter, WORK_BARRIER, solvemodel->data, &savedkind, &savedfactor);
  barwork *w = nullptr;
  barfactor *f = nullptr;
  int status = ZLV_LOADED;
  bool loopstop = false;
  bool permuted = false;
  int32_t *inverse = nullptr;
  rc = barbuildwork(solvemodel, &w);
  if (rc != 0) {
    workphasepop(counter, &savedkind, &savedfactor);
    dropview();
    return rc;
  }
  // The reordered cone copy is held in minimisation form; the log shows the objective in the
  // sense of the model it stands for.
  if (coneview != nullptr) {
    const double sense = coneparent->data->objsense < 0 ? -1.0 : 1.0;
    w->dispsign = env->rootlogmark == -1 ? -sense : sense;
  }
  // The definition rows of the separable form follow the model's own rows.
  if (coneparent != nullptr && coneparent == model->barmodel) {
    w->ndefrows = w->nrows - model->data->numconstrs;
  }
  ZLVenv *senv = solvemodel->env;
  swaddtime(&w->timers[BT_SETUP], elapsed(counter), counter != nullptr ? counter->work : 0.0);
  const double t0 = elapsed(counter);
  double shown = t0;
  setstatus(solvemodel, ZLV_LOADED);
  w->stepprod1 = w->stepprod2 = w->stepprod3 = 1e100;
  if (env->rootlogmark != 0) {
    logmsg(env, "Root barrier log...\n");
    logmsg(env, "\n");
  }
  const double *work = reading(w, counter);
  // Ordering attempts with their dense-column choices.
  double cost[3] = {0, 0, 0};
  for (int attempt = 0; attempt < 3 && rc == 0; ++attempt) {
    rc = orddensecols(solvemodel, w, counter);
    if (rc == 0 && w->ncones > 0) rc = barconepatterns(solvemodel, w);
    if (rc != 0 || solvemodel->status != ZLV_LOADED) break;
    barfactorfree(senv, f);
    f = nullptr;
    rc = barfactornew(senv, 0, w->nsys + w->ndense, &f);
    if (rc != 0) break;
    f->posblock = w->nsys;
    if (w->ndense > 0) {
      f->augmented = senv->par[P_ZELV_PAR_BARDENSEGS].i != 0 || w->ndensegroups != 0 ? 1 : 0;
    }
    swresume(&w->timers[BT_ORDERING], work);
    rc = ordpatternbuild(solvemodel, w, counter);
    int64_t nnz = 0;
    double ops = 0;
    if (rc == 0 && solvemodel->status == ZLV_LOADED) {
      rc = ordcompute(solvemodel, w, f, 1, &nnz, &ops, &w->factimer, counter);
    }
    ordpatternfree(senv, w);
    swstopat(&w->timers[BT_ORDERING], work);
    if (rc != 0 || solvemodel->status != ZLV_LOADED) break;
    cost[attempt] = f->ops;
    barxbprogress(senv, &shown, counter);
    const int32_t sepparam = senv->par[P_ZELV_PAR_BARDENSESEP].i;
    if (attempt == 0 && w->densesep != sepparam) continue;
    if (attempt == 1 && cost[1] > cost[0]) {
      w->densesep = 0;
      continue;
    }
    break;
  }
  if (rc == 0 && solvemodel->status == ZLV_LOADED) {
    swresume(&w->timers[BT_SYMBOLIC], work);
    rc = barsymbolic(solvemodel, w, f, counter);
    if (rc == 0 && f->ops < 1e6 && f->formops < 1e6) f->nthreads = 1;
    if (rc == 0) rc = barpermuterows(solvemodel, w, f->perm);
    permuted = rc == 0;
    if (rc == 0) rc = barimpliedbounds(solvemodel, w, counter);
    if (rc == 0) rc = barcolgroups(solvemodel, w, f);
    if (rc == 0) rc = barstatslog(solvemodel, w, f);
    if (rc == 0) {
      double bytes = 0;
      rc = barfactorestimate(solvemodel, w, f, &bytes, nullptr);
      if (rc == 0 && (oversoftmemlimit(senv, static_cast<size_t>(bytes)) ||
                      bytes > senv->par[P_ZELV_PAR_BARMEMLIMIT].d * 1e9)) {
        barraisememflag(senv);
        setstatus(solvemodel, ZLV_MEM_LIMIT);
      }
    }
    if (rc == 0 && solvemodel->status == ZLV_LOADED) barshiftbounds(solvemodel, w);
    swstopat(&w->timers[BT_SYMBOLIC], work);
  }
  if (rc == 0 && solvemodel->status == ZLV_LOADED) {
    const int32_t quick = senv->par[P_ZELV_PAR_BARQUICKSTART].i;
    if (quick != 0 && !modelhasqcons(solvemodel) && f->augmented == 0 && w->gpuon == 0) {
      const double annz = static_cast<double>(w->nnz);
      if (quick == 1 || (f->ops > 1e10 && f->ops > 1000 * f->formops &&
                         f->ops > 500 * static_cast<double>(f->nnz) && f->ops > 1000 * annz)) {
        f->singleprec = 1;
      }
    }
    rc = barthreadsetup(solvemodel, w, f, counter);
    if (rc == 0) {
      barworkforecast(senv->par[P_BarIterLimit].i, w, f, counter);
      setstatus(solvemodel, barcheckstop(solvemodel, w, counter));
    }
  }
  if (rc == 0 && solvemodel->status == ZLV_LOADED) {
    rc = barfactoralloc(senv, f);
    if (rc == 0) {
      bariterswitch(solvemodel, w, f);
      rc = barinititer(solvemodel, w, f, counter);
    }
    if (rc == 0 && solvemodel->status == ZLV_LOADED) {
      barworkforecast(senv->par[P_BarIterLimit].i, w, f, counter);
      setstatus(solvemodel, barcheckstop(solvemodel, w, counter));
    }
    if (rc == 0 && solvemodel->status == ZLV_LOADED) {
      w->iter = 0;
      rc = bariterate(solvemodel, w, f, counter, t0);
      loopstop = rc == 0 && w->iter >= 0;
    }
  }
  // Finish.
  status = solvemodel->status;
  if (rc == 0 && loopstop && w->iter >= 0) {
    int adjusted = status;
    rc = barfinaladjust(solvemodel, w, status, &adjusted);
    status = adjusted;
  }
  const double seconds = elapsed(counter);
  for (bartimer t : {BT_ORDERING, BT_SYMBOLIC, BT_FACTOR, BT_PREDICTOR, BT_CORRECTOR1,
                     BT_CORRECTORS, BT_STEP, BT_GPUSYMBOLIC}) {
    if (w->timers[t].running) swstopat(&w->timers[t], work);
  }
  if (rc == 0 && w->bestiter >= 0) status = barfinalrestore(w, status);
  setstatus(solvemodel, status);
  // With no rows there is nothing to permute back (a model of bounds and cones only).
  if (permuted && w->nsys + w->ndense > 0) {
    const int32_t dim = w->nsys + w->ndense;
    inverse = baralloc<int32_t>(senv, dim);
    if (inverse != nullptr) {
      for (int32_t i = 0; i < dim; ++i) inverse[f->perm[i]] = i;
      const int prc = barpermuterows(solvemodel, w, inverse);
      if (rc == 0) rc = prc;
    } else if (rc == 0) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    envfree(senv, inverse);
  }
  if (rc == 0 && status == ZLV_INF_OR_UNBD) {
    rc = feasibilitycheck(model, counter, true, &status);
    setstatus(solvemodel, status);
  }
  // An infeasibility that the stop test reads off the iterates is checked by the violation
  // solve, whose optimum is the least largest row violation: a point within the tolerance means
  // the model is feasible after all (the homogeneous form of a badly scaled QP can drift into a
  // false certificate), and the solve ends sub-optimal at its last point.
  if (rc == 0 && status == ZLV_INFEASIBLE && ownsolves == 0 && model->data->numcones == 0 &&
      model->data->numqconstrs == 0) {
    int verdict = ZLV_INFEASIBLE;
    rc = violationcheck(model, counter, &verdict);
    if (rc == 0 && verdict == ZLV_OPTIMAL) {
      status = ZLV_SUBOPTIMAL;
      setstatus(solvemodel, status);
    }
  }
  // A ray that the stop test reads off the iterates (a point far out whose residuals are small
  // against its size) is taken only when the recession problem below confirms it: a bounded
  // model with right-hand sides near 1e19 passes that test too. Unconfirmed, the solve ends
  // sub-optimal at its last point.
  if (rc == 0 && status == ZLV_UNBOUNDED && model->data->numcones == 0 &&
      model->data->numqconstrs == 0) {
    status = ZLV_SUBOPTIMAL;
    setstatus(solvemodel, status);
  }
  // An infeasible QP or cone model whose iterate stalls short of its rows (the plain form's row
  // duals run away while the primal residual stalls; the homogeneous form can jam near the
  // boundary before its certificate shows) would end in numerical trouble or sub-optimal; the
  // feasibility solve settles it. The feasibility solve has neither a quadratic term nor an
  // objective, so it never asks for another.
  bool costs = false;
  for (int32_t j = 0; j < model->data->numvars && !costs; ++j) costs = model->data->obj[j] != 0;
  if (rc == 0 && (status == ZLV_NUMERIC || status == ZLV_SUBOPTIMAL) && w->pfeasseen == 0 &&
      w->nrows > 0 && (model->data->numqnzs > 0 || (model->data->numcones > 0 && costs))) {
    rc = feasibilitycheck(model, counter, false, &status);
    setstatus(solvemodel, status);
  }
  if (rc == 0 && (status == ZLV_NUMERIC || status == ZLV_SUBOPTIMAL)) {
    rc = raycheck(model, w, counter, &status);
    setstatus(solvemodel, status);
  }
  if (rc == 0 && status == ZLV_SUBOPTIMAL && !barpointusable(w)) {
    status = ZLV_NUMERIC;
    setstatus(solvemodel, status);
  }
  const int32_t iters = std::max(w->iter, 0);
  logmsg(env, "\n");
  if (status == ZLV_OPTIMAL) {
    logmsg(env, "Barrier solved model in %d iterations and %.2f seconds (%.2f work units)\n", iters,
           seconds, workunits(counter));
  } else {
    logmsg(env, "Barrier performed %d iterations in %.2f seconds (%.2f work units)\n", iters,
           seconds, workunits(counter));
  }
  statusmessage(model, w, status, rc);
  logmsg(env, "\n");
  barfactorfree(senv, f);
  if (rc == 0) rc = barstoresol(solvemodel, w);
  if (rc == 0 && coneview != nullptr) rc = barconeleadresult(coneparent, coneview, coneorder);
  if (rc == 0 && coneparent != model) rc = barqsepresult(model);
  if (rc == 0 && solvemodel != model) {
    sclflipnegcols(model->data, model->solution->x, model->solution->slack, model->solution->rc,
                   model->solution->pi);
  }
  dropview();
  parsetinternalint(env, P_OutputFlag, savedoutput);
  parsetinternalint(env, P_ZELV_PAR_PRESYMMPASSES, savedsymm);
  if (model->lpinfo != nullptr && model->solution != nullptr) {
    mdllpinfo *lp = model->lpinfo;
    const mdlsolution *sol = model->solution;
    lp->baritercount = sol->itercount;
    if (model->status == ZLV_CUTOFF) {
      lp->objval = lp->objbound = sol->objbound;
    } else {
      lp->objval = sol->objval;
      lp->objbound = sol->objbound;
    }
  }
  *workout = w;
  workphasepop(counter, &savedkind, &savedfactor);
  return rc;
}

}  // namespace zelvon
