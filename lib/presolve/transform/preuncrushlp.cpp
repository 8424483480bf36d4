// The LP solution record of a model from its presolved model's (status rules, full or primal
// uncrush, dual-form maps), the violation check after an uncrush, and the maps from a dual
// model's solution to its primal model's.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "model/model.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "model/store/mdldata.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/preconst.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

double sensesign(const ZLVmodel *model) { return model->data->objsense < 0 ? -1.0 : 1.0; }

double *newvec(ZLVenv *env, int64_t n) {
  return static_cast<double *>(
      envcalloc(env, static_cast<size_t>(std::max<int64_t>(n, 1)), sizeof(double)));
}

int ensuresolution(ZLVmodel *model) {
  if (model->solution != nullptr) return 0;
  model->solution = static_cast<mdlsolution *>(envcalloc(model->env, 1, sizeof(mdlsolution)));
  if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdlclearsolution(model->env, model->solution);
  return 0;
}

// Replaces a vector of the solution record.
void install(ZLVenv *env, double **slot, double *v) {
  envfree(env, *slot);
  *slot = v;
}

bool infstatus(int s) { return s == ZLV_INFEASIBLE || s == ZLV_INF_OR_UNBD || s == ZLV_UNBOUNDED; }

// The model's verdict from its dual form's: an unbounded dual leaves the model infeasible, an
// infeasible dual leaves it infeasible or unbounded.
int dualverdict(int s) {
  return s == ZLV_INFEASIBLE ? ZLV_INF_OR_UNBD : s == ZLV_UNBOUNDED ? ZLV_INFEASIBLE : s;
}

// Status rule for infeasible and unbounded answers when dual reductions may have decided them.
int statusrule(ZLVmodel *model, int s) {
  ZLVenv *env = model->env;
  if (env->par[P_DualReductions].i == 0 || env->par[P_Presolve].i == 0) return s;
  if (s == ZLV_INFEASIBLE && objbndsfinite(model, env->par[P_ZELV_PAR_INFBOUND].d) == 0) {
    return ZLV_INF_OR_UNBD;
  }
  if (s == ZLV_UNBOUNDED && modelisboundonly(model) == 0) return ZLV_INF_OR_UNBD;
  return s;
}

// Status and result values from the presolved model, or OPTIMAL at the objective constant when
// presolve removed everything. 0 with *stop set when there is nothing to uncrush.
int takestatus(ZLVmodel *model, bool linear, bool *stop) {
  *stop = false;
  mdlsolution *sol = model->solution;
  ZLVmodel *p = model->presolved;
  const pretrans *t = model->pretrans;
  const double sense = sensesign(model);
  if (p != nullptr) {
    const mdlsolution *ps = p->solution;
    const int s = ps != nullptr ? ps->status : p->status;
    sol->status = s;
    model->status = s;
    if (ps != nullptr) {
      sol->objval = ps->objval;
      sol->objbound = ps->objbound;
      // The primal objective beside the value: the QCP duals test the gap of the two.
      sol->primalobj = ps->primalobj;
      sol->dualobj = ps->dualobj;
      sol->hasdualobj = ps->hasdualobj;
      sol->itercount = ps->itercount;
      sol->pdhgitercount = ps->pdhgitercount;
      sol->kind = ps->kind;
      sol->isconvex = ps->isconvex;
    }
    if (infstatus(s)) {
      // A dual form's verdict is the dual's.
      const int own = model->altdata != nullptr ? dualverdict(s) : s;
      const int mapped = statusrule(model, own);
      sol->status = model->status = mapped;
      *stop = true;
      return 0;
    }
    if (s == ZLV_CUTOFF) {
      *stop = true;
      return 0;
    }
    if (s == ZLV_NUMERIC && (!linear || model->env->par[P_ZELV_PAR_BARNUMERICALX].i == 0)) {
      *stop = true;
      return 0;
    }
    const mdldata *pd = p->data;
    if (ps == nullptr || (pd->numvars > 0 && ps->x == nullptr) ||
        (linear && pd->numvars > 0 && ps->rc == nullptr) ||
        (linear && pd->numconstrs > 0 && (ps->slack == nullptr || ps->pi == nullptr))) {
      *stop = true;
    }
    return 0;
  }
  // Without a presolved model the transform must say that presolve removed everything; an
  // incomplete or stale transform is never read as a solved model.
  if (t == nullptr || t->complete == 0 || t->keptcols > 0) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No presolved solution to map back");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  sol->status = model->status = ZLV_OPTIMAL;
  // A dual form's constant is the dual's objective, the model's own with the other sign.
  const double value = model->altdata != nullptr ? -t->objcon : t->objcon;
  sol->objval = sol->objbound = sense * value;
  sol->itercount = 0;
  return 0;
}

void freepresolve(ZLVmodel *model) {
  mdlfree(&model->presolved);
  mdlfreedata(model->env, &model->altdata);
  pretransfree(model->env, &model->pretrans);
}

int uncrushqc(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  const pretrans *t = model->pretrans;
  bool stop = false;
  int rc = takestatus(model, false, &stop);
  if (rc != 0 || stop) return rc;
  const mdldata *d = model->data;
  const int32_t nqc = d->numqconstrs;
  double *x = newvec(env, t->workcols);
  double *slack = newvec(env, int64_t{d->numconstrs} + nqc);
  if (x == nullptr || slack == nullptr) {
    envfree(env, x);
    envfree(env, slack);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlsolution *sol = model->solution;
  install(env, &sol->x, x);
  install(env, &sol->slack, slack);
  const double *px = model->presolved != nullptr ? model->presolved->solution->x : nullptr;
  rc = preuncrushx(env, t, px, x, t->workcols);
  if (rc == 0) rc = preuncrushviol(model);
  if (rc != 0) return rc;
  if (model->presolved == nullptr && d->numqnzs > 0) {
    // Presolve removed everything: the objective of the mapped point, quadratic terms included.
    double value = 0;
    if (statobjvalacc(model, x, &value) == 0) {
      sol->objval = sol->objbound = sensesign(model) * value;
    }
  }
  statrowslack(model, x, slack, 1);
  if (nqc > 0) statqcslack(model, x, slack + d->numconstrs);
  if (env->par[P_QCPDual].i != 0) rc = statqcpdual(model, work);
  return rc;
}

}  // namespace

int preuncrushviol(ZLVmodel *model) {
  if (model->status != ZLV_OPTIMAL || model->solution == nullptr || model->solution->x == nullptr) {
    return 0;
  }
  ZLVenv *env = model->env;
  // The check measures the model itself: its dual form and transform are set aside meanwhile.
  mdldata *alt = model->altdata;
  pretrans *t = model->pretrans;
  model->altdata = nullptr;
  model->pretrans = nullptr;
  double f = 1.0;
  // The violation the presolved solve left: the primal residual an interior or first-order
  // method stores with its point (0 after simplex).
  const ZLVmodel *pm = model->presolved;
  const double p = pm != nullptr && pm->solution != nullptr ? pm->solution->primalinf : 0.0;
  if (pm != nullptr) {
    const mdldata *pd = pm->data;
    if (pd->colscale != nullptr && pd->rowscale != nullptr) {
      double s = 1.0;
      for (int32_t j = 0; j < pd->numvars; ++j) s = std::min(s, pd->colscale[j]);
      for (int32_t i = 0; i < pd->numconstrs; ++i) s = std::min(s, pd->rowscale[i]);
      if (s > 0) f = 1.0 / s;
    }
  }
  double vio = 0.0;
  double intvio = 0.0;
  int rc = statsolvio(model, model->solution->x, 1, &vio, &intvio, 0);
  model->altdata = alt;
  model->pretrans = t;
  if (rc != 0) return rc;
  const double tol = env->par[P_FeasibilityTol].d;
  if (std::max(10000.0, f) * std::max(tol, p) < vio) {
    logmsg(env,
           "Warning: Changing status from ZLV_OPTIMAL to ZLV_SUBOPTIMAL due to big uncrush "
           "violation %g (presolved model = %g).\n",
           vio, p);
    model->solution->status = ZLV_SUBOPTIMAL;
    model->status = ZLV_SUBOPTIMAL;
  }
  return 0;
}

int preremovedobj(ZLVmodel *model, double *value) {
  const pretrans *t = model->pretrans;
  if (t == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  const int32_t cols = std::max(t->workcols, model->data->numvars);
  double *x = newvec(env, cols);
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double v = 0;
  int rc = preuncrushx(env, t, nullptr, x, cols);
  if (rc == 0) rc = statobjvalacc(model, x, &v);
  envfree(env, x);
  if (rc == 0) *value = v;
  return rc;
}

int preuncrushlp(ZLVmodel *model, int keep, workctr *work) {
  ZLVenv *env = model->env;
  if (model->pretrans == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No presolve transform");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  int rc = ensuresolution(model);
  if (rc != 0) return rc;
  const mdldata *d = model->data;
  // Quadratic and cone models are presolved with primal records only.
  if (d->numqconstrs > 0 || d->numbilinear > 0 || d->numcones > 0) return uncrushqc(model, work);
  mdlfreelpwork(&model->lpwork);
  bool stop = false;
  rc = takestatus(model, true, &stop);
  if (rc != 0 || stop) {
    if (keep == 0 && model->altdata != nullptr) freepresolve(model);
    return rc;
  }
  const pretrans *t = model->pretrans;
  const bool dual = model->altdata != nullptr;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  mdlsolution *sol = model->solution;
  double *x = newvec(env, dual ? n : t->workcols);
  double *rcv = newvec(env, dual ? n : t->workcols);
  double *slack = newvec(env, m);
  double *pi = newvec(env, m);
  if (x == nullptr || rcv == nullptr || slack == nullptr || pi == nullptr) {
    envfree(env, x);
    envfree(env, rcv);
    envfree(env, slack);
    envfree(env, pi);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  install(env, &sol->x, x);
  install(env, &sol->rc, rcv);
  install(env, &sol->slack, slack);
  install(env, &sol->pi, pi);
  const ZLVmodel *p = model->presolved;
  const mdlsolution *ps = p != nullptr ? p->solution : nullptr;
  const double *px = ps != nullptr ? ps->x : nullptr;
  const double *pslack = ps != nullptr ? ps->slack : nullptr;
  const double *prc = ps != nullptr ? ps->rc : nullptr;
  const double *ppi = ps != nullptr ? ps->pi : nullptr;
  if (!dual) {
    // The working rows beyond the model's own (added by presolve) get their own room.
    prebuf<double> yw(env, t->workrows);
    if (!yw.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    rc = preuncrushsol(model, p, px, pslack, prc, ppi, x, slack, rcv, yw.get());
    if (rc != 0) return rc;
    std::copy(yw.get(), yw.get() + std::min(m, t->workrows), pi);
    if (p == nullptr && d->numqnzs > 0) {
      // Presolve removed everything: the transform's constant holds no quadratic terms, the
      // objective of the mapped point does.
      double value = 0;
      if (statobjvalacc(model, x, &value) == 0) {
        sol->objval = sol->objbound = sensesign(model) * value;
      }
    }
  } else {
    // The dual form's solution: its columns are the model's rows and its rows the model's
    // columns; a finite upper bound adds a column of its own.
    const mdldata *ad = model->altdata;
    prebuf<double> x2(env, t->workcols);
    prebuf<double> s2(env, ad->numconstrs);
    prebuf<double> d2(env, t->workcols);
    prebuf<double> y2(env, t->workrows);
    if (!x2.ok() || !s2.ok() || !d2.ok() || !y2.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    rc = preuncrushsol(model, p, px, pslack, prc, ppi, x2.get(), s2.get(), d2.get(), y2.get());
    if (rc != 0) return rc;
    const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
    const double h = std::min(env->par[P_ZELV_PAR_PREINFBND].d, inf);
    for (int32_t k = 0; k < n; ++k) {
      x[k] = y2[k] + (d->lb[k] > -h ? d->lb[k] : 0.0);
      rcv[k] = s2[k];
    }
    for (int32_t i = 0; i < m; ++i) {
      pi[i] = x2[i];
      slack[i] = d2[i];
    }
    int32_t next = m;
    for (int32_t k = 0; k < n; ++k) {
      if (d->ub[k] < h) rcv[k] -= x2[next++];
    }
    if (keep == 0) freepresolve(model);
    sclflipnegcols(d, x, slack, rcv, pi);
    // The dual's objective bounds the model's; the model's own value is its objective at the
    // mapped point (the dual's bound slot may hold no value: a first-order method leaves it
    // infinite). The objective is the model's own, so its dual data is set aside meanwhile.
    const double dualvalue = sol->objval;
    sol->objbound = sol->status == ZLV_OPTIMAL ? dualvalue : -sensesign(model) * 1e100;
    mdldata *alt = model->altdata;
    model->altdata = nullptr;
    double value = 0;
    rc = statobjvalacc(model, x, &value);
    model->altdata = alt;
    if (rc != 0) return rc;
    sol->objval = sensesign(model) * value;
  }
  rc = preuncrushviol(model);
  if (keep == 0 && model->presolved != nullptr && model->altdata != nullptr) freepresolve(model);
  return rc;
}

int preuncrushlpres(ZLVmodel *model) {
  mdllpinfo *lp = model->lpinfo;
  if (lp == nullptr) return 0;
  ZLVenv *env = model->env;
  ZLVmodel *p = model->presolved;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  const pretrans *t = model->pretrans;
  if (p == nullptr || t == nullptr || p->lpinfo == nullptr || p->lpinfo->cache1 == nullptr) {
    if (lp->cache1 != nullptr) lp->barstatus = model->status;
    return 0;
  }
  const int32_t pn = p->data->numvars;
  const mdllpinfo *plp = p->lpinfo;
  prebuf<double> x(env, t->workcols);
  prebuf<double> s(env, m);
  prebuf<double> dv(env, t->workcols);
  prebuf<double> y(env, t->workrows);
  if (!x.ok() || !s.ok() || !dv.ok() || !y.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  const double *v1 = plp->cache1;
  const double *v2 = plp->cache2;
  int rc = preuncrushsol(model, p, v1, v1 + pn, v2 != nullptr ? v2 : nullptr,
                         v2 != nullptr ? v2 + pn : nullptr, x.get(), s.get(), dv.get(), y.get());
  if (rc != 0) return rc;
  double *first = newvec(env, int64_t{n} + m);
  double *second = newvec(env, int64_t{n} + m);
  if (first == nullptr || second == nullptr) {
    envfree(env, first);
    envfree(env, second);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::copy(x.get(), x.get() + n, first);
  std::copy(s.get(), s.get() + m, first + n);
  std::copy(dv.get(), dv.get() + n, second);
  std::copy(y.get(), y.get() + std::min(m, t->workrows), second + n);
  install(env, &lp->cache1, first);
  install(env, &lp->cache2, second);
  lp->barstatus = plp->barstatus;
  return 0;
}

namespace {

// The common part of the two dual maps: status and the result values.
int mapstatus(ZLVmodel *dual, ZLVmodel *primal) {
  int rc = ensuresolution(primal);
  if (rc != 0) return rc;
  const mdlsolution *ds = dual->solution;
  mdlsolution *ps = primal->solution;
  const int s = ds != nullptr ? ds->status : dual->status;
  ps->status = dualverdict(s);
  primal->status = ps->status;
  if (ds != nullptr) {
    ps->objval = ds->objbound;
    ps->objbound = mdlsoldualobj(ds);
    ps->itercount = ds->itercount;
    ps->pdhgitercount = ds->pdhgitercount;
  }
  return 0;
}

}  // namespace

int predualsolmap(ZLVmodel *dual, ZLVmodel *primal) {
  sclsoltoscaled(dual);
  int rc = mapstatus(dual, primal);
  mdlsolution *ds = dual->solution;
  if (rc == 0 && ds != nullptr && ds->x != nullptr) {
    ZLVenv *env = primal->env;
    const mdldata *d = primal->data;
    const int32_t n = d->numvars;
    const int32_t m = d->numconstrs;
    sclvecstoorig(dual, ds->x, ds->slack, ds->rc, ds->pi);
    double *x = newvec(env, n);
    double *rcv = newvec(env, n);
    double *slack = newvec(env, m);
    double *pi = newvec(env, m);
    if (x == nullptr || rcv == nullptr || slack == nullptr || pi == nullptr) {
      envfree(env, x);
      envfree(env, rcv);
      envfree(env, slack);
      envfree(env, pi);
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
      const double *xd = ds->x;
      const double *sd = ds->slack;
      const double *dd = ds->rc;
      const double *yd = ds->pi;
      for (int32_t k = 0; k < n; ++k) {
        x[k] = d->lb[k] > -inf ? d->lb[k] - yd[k] : -yd[k];
        rcv[k] = sd[k];
      }
      for (int32_t i = 0; i < m; ++i) {
        pi[i] = -xd[n + i];
        slack[i] = d->sense[i] != '=' ? dd[n + i] : 0.0;
      }
      int32_t next = n + m;
      for (int32_t k = 0; k < n; ++k) {
        if (d->ub[k] < inf) rcv[k] -= xd[next++];
      }
      mdlsolution *ps = primal->solution;
      install(env, &ps->x, x);
      install(env, &ps->rc, rcv);
      install(env, &ps->slack, slack);
      install(env, &ps->pi, pi);
      sclflipnegcols(d, x, slack, rcv, pi);
      sclsoltoorig(primal);
    }
    sclvecstoscaled(dual, ds->x, ds->slack, ds->rc, ds->pi);
  }
  sclsoltoorig(dual);
  return rc;
}

int predualsolmap2(ZLVmodel *dual, ZLVmodel *primal) {
  int rc = mapstatus(dual, primal);
  const mdlsolution *ds = dual->solution;
  if (rc != 0 || ds == nullptr || ds->x == nullptr) return rc;
  ZLVenv *env = primal->env;
  const mdldata *d = primal->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  double *x = newvec(env, n);
  double *rcv = newvec(env, n);
  double *slack = newvec(env, int64_t{m} + d->numqconstrs);
  double *pi = newvec(env, m);
  if (x == nullptr || rcv == nullptr || slack == nullptr || pi == nullptr) {
    envfree(env, x);
    envfree(env, rcv);
    envfree(env, slack);
    envfree(env, pi);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t k = 0; k < n; ++k) {
    x[k] = ds->pi[k] + (d->lb[k] > -inf ? d->lb[k] : 0.0);
    rcv[k] = ds->slack[k];
  }
  for (int32_t i = 0; i < m; ++i) {
    pi[i] = ds->x[i];
    slack[i] = ds->rc[i];
  }
  int32_t next = m;
  for (int32_t k = 0; k < n; ++k) {
    if (d->ub[k] < inf) rcv[k] += ds->x[next++];
  }
  mdlsolution *ps = primal->solution;
  install(env, &ps->x, x);
  install(env, &ps->rc, rcv);
  install(env, &ps->slack, slack);
  install(env, &ps->pi, pi);
  sclflipnegcols(d, x, slack, rcv, pi);
  for (int32_t c = 0; c < d->numcones; ++c) {
    for (int32_t q = d->conebeg[c]; q < d->conebeg[c + 1]; ++q) rcv[d->coneind[q]] += ds->x[next++];
  }
  sclsoltoorig(primal);
  return 0;
}

}  // namespace zelvon
