// The body of every thread of a PDHG run: the first iterate, the iteration loop with a check
// every hundred iterations (residuals, callback, termination, log, concurrent crossover,
// restart), the restart step with the PID primal weight, the power-iteration step size, and the
// log row. Beside the checks of the method's description, every restart tests the difference of
// the PDHG outputs between restarts for a certificate of infeasibility or unboundedness, and the
// loop ends as suboptimal when its measures stop improving, so that no run goes on forever under
// the default limits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barsolve.h"
#include "barrier/pdhg/pdhgwork.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "model/callbacks/callback.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double INF = 1e30;
// A ray proves its case when its violations are at most CERTTOL of its objective and that
// objective is more than CERTSIG of the absolute terms summed into it.
constexpr double CERTTOL = 1e-8;
constexpr double CERTSIG = 1e-9;
// The run counts as stalled when its largest relative measure has not improved by 1 % for this
// many iterations, or for four times the iterations it took to reach its best.
constexpr int64_t STALLITERS = 500000;

void barriersync(pdhgthread *th) { barrierwait(th->barrier); }

void charge(pdhgthread *th, double amount) {
  if (th->index == 0 && th->workcnt != nullptr) {
    workadd(th->workcnt, amount * workrate(th->workcnt));
  }
}

void logrow(ZLVmodel *model, pdhgwork *w, int force, workctr *counter) {
  const double s = barseconds(counter);
  const double every = std::max(model->env->par[P_DisplayInterval].i, 1);
  if (force == 0 && model->status == ZLV_LOADED &&
      std::floor(s / every) == std::floor(w->lastlog / every)) {
    return;
  }
  logmsg(model->env, "%9lld  %15.8e %15.8e  %.2e %.2e %9.2e %4.0fs\n",
         static_cast<long long>(w->iters), w->pobj * w->repsign, w->dobj * w->repsign, w->presinf,
         w->dresinf, w->compl_, s);
  w->lastlog = s;
}

double statusfactor(const pdhgwork *w) {
  return w->xcopy != nullptr && w->xstarted < w->xmax ? 0.01 : 1.0;
}

// Power iteration on A A': steps S at most, until the residual is below tol.
void poweriter(ZLVmodel *model, pdhgthread *th, int64_t S, double tol, int64_t *done, double *eps,
               double *norm) {
  pdhgwork *w = th->work;
  const mdldata *d = model->data;
  const int32_t m = d->numconstrs;
  *done = 0;
  *norm = 1e50;
  if (tol > 1e100 || S <= 0) return;
  double *v = w->scratch;        // rows first here
  double *col = w->scratch + m;  // then the columns
  const int32_t ra = th->rowfirst, rb = th->rowfirst + th->rowcount;
  double rho = 0;
  double e = 1e100;
  while (*done < S) {
    for (int32_t i = ra; i < rb; ++i) v[i] = w->powvec[i];
    barriersync(th);
    const double nn = pdhgdot(th, m, v, v);
    const double g = nn > 0 ? 1.0 / std::sqrt(nn) : 1.0;
    for (int32_t i = ra; i < rb; ++i) v[i] *= g;
    barriersync(th);
    pdhgmattvec(w->partition, th, v, col, th->workcnt);
    pdhgmatvec(w->partition, th, col, w->powvec, th->workcnt);
    rho = pdhgdot(th, m, w->powvec, v);
    for (int32_t i = ra; i < rb; ++i) v[i] = w->powvec[i] - rho * v[i];
    barriersync(th);
    e = std::sqrt(pdhgdot(th, m, v, v));
    if (th->index == 0) envpollcallback(model->env, th->workcnt);
    ++*done;
    if (e < tol) break;
  }
  *eps = e;
  *norm = rho > 0 ? std::sqrt(rho) : 0.0;
  charge(th, static_cast<double>(*done) * 8.0 * th->rowcount + (th->index == 0 ? m : 0));
}

void stepsize(ZLVmodel *model, pdhgthread *th) {
  pdhgwork *w = th->work;
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  const double a = static_cast<double>(w->iters);
  const double q = static_cast<double>(w->poweriters);
  double B;
  if (q > 0 && w->fpres != 0) {
    B = std::floor(0.1 * a - q);
  } else if (q > 0) {
    B = 1000;
    if (th->index == 0 && w->powtol >= w->powres) w->powtol = std::max(0.1 * w->powtol, 1e-16);
  } else {
    B = w->startused == 1 ? 1000 : 250;
  }
  barriersync(th);
  if (w->powtol >= w->powres || B <= 100 || m == 0 || n == 0) return;
  const double limit = model->env->par[P_PDHGIterLimit].d;
  const double H = std::trunc(std::min(B, limit - a));
  if (H <= 0) return;
  int64_t total = 0;
  double eps = 1e100, norm = 1e50;
  const int64_t Hn = static_cast<int64_t>(H);
  while (total < Hn) {
    int64_t done = 0;
    poweriter(model, th, std::min<int64_t>(100, Hn - total), w->powtol, &done, &eps, &norm);
    if (th->index == 0) {
      const int64_t steps = std::max<int64_t>(done, 1);
      w->poweriters += steps;
      w->iters += steps;
      const int rc = cbinvoke(model->env, nullptr, CB_WHERE_PDHG, w, 0, th->workcnt);
      if (rc != 0) th->result->store(rc, std::memory_order_relaxed);
      model->status = pdhgstatus(model, w, th->workcnt, statusfactor(w));
      logrow(model, w, 0, th->workcnt);
    }
    barriersync(th);
    total += done;
    if (model->status != ZLV_LOADED || th->result->load(std::memory_order_relaxed) != 0 ||
        eps <= w->powtol || done == 0) {
      break;
    }
  }
  if (th->index == 0) {
    if (norm > 0 && eps < 1e100) {
      w->eta = (eps < 0.5 ? 1 - 2 * eps : 0.01) / norm;
      w->powres = eps;
    }
  }
  charge(th, 2.0 * (th->rowcount + th->colcount));
  barriersync(th);
}

void primalweight(ZLVmodel *model, pdhgthread *th) {
  pdhgwork *w = th->work;
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  const double dx = std::sqrt(pdhgdistsq(th, n, w->xout, w->xanchor));
  const double dy = std::sqrt(pdhgdistsq(th, m, w->yout, w->yanchor));
  if (th->index == 0) {
    double om = w->omega;
    const double ratio = w->prel != 0 ? w->drel / w->prel : 1e100;
    if (dx > 1e-16 && dx < 1e12 && dy > 1e-16 && dy < 1e12 && ratio > 1e-8 && ratio < 1e8) {
      const double e = std::log(dy) - (std::log(om) + std::log(dx));
      w->pidint = e + 0.3 * w->pidint;
      om = om * std::exp(0.99 * e + 0.01 * w->pidint);
      w->piderr = e;
    } else {
      om = w->omegabest;
      w->pidint = 0;
      w->piderr = 0;
    }
    if (w->prel > 0 && w->drel > 0) {
      const double b = std::fabs(std::log10(w->drel / w->prel));
      if (b < w->balbest) {
        w->balbest = b;
        w->omegabest = om;
      }
    }
    const double r = rngdbl(&w->rngstate);
    om = om + (2 * r - 1) * 1e-8 * om;
    w->omega = om;
    pdhghalpernset(w, 1);
    w->fpresprev = 1e100;
  }
  for (int32_t j = th->colfirst; j < th->colfirst + th->colcount; ++j) {
    w->xanchor[j] = w->x[j] = w->xout[j];
  }
  for (int32_t i = th->rowfirst; i < th->rowfirst + th->rowcount; ++i) {
    w->yanchor[i] = w->y[i] = w->yout[i];
  }
  barriersync(th);
}

// The measures of one candidate ray, in the units of the caller's model (scale factors undone).
struct raymeasure {
  double obj;   // objective of the ray: b'y + bound terms (dual), -c'x (primal); > 0 proves
  double size;  // sum of the absolute terms of that objective
  double viol;  // largest violation of the ray's conditions
};

// A dual ray y (projected onto its signs: y <= 0 on inequality rows, 0 on rows without a
// finite right-hand side) with r = -A'y: it proves the LP infeasible when its objective
// b'y + sum of l r+ + u r- is positive and every r the bounds cannot take is tiny against it.
// The column bounds are those the iteration runs on; bound strengthening only implies them.
raymeasure dualray(const mdldata *d, pdhgthread *th, double *ray) {
  pdhgwork *w = th->work;
  const int32_t ca = th->colfirst, cb = th->colfirst + th->colcount;
  const int32_t ra = th->rowfirst, rb = th->rowfirst + th->rowcount;
  for (int32_t i = ra; i < rb; ++i) {
    if (std::fabs(d->rhs[i]) >= INF) {
      ray[i] = 0;
    } else if (d->sense[i] != '=') {
      ray[i] = std::min(ray[i], 0.0);
    }
  }
  pdhgmattvec(w->partition, th, ray, w->aty, th->workcnt);
  double obj = 0, size = 0, viol = 0;
  for (int32_t i = ra; i < rb; ++i) {
    const double t = d->rhs[i] * ray[i];
    obj += t;
    size += std::fabs(t);
  }
  for (int32_t j = ca; j < cb; ++j) {
    const double r = -w->aty[j];
    if (r > 0 && w->lb[j] > -INF) {
      obj += w->lb[j] * r;
      size += std::fabs(w->lb[j] * r);
    } else if (r < 0 && w->ub[j] < INF) {
      obj += w->ub[j] * r;
      size += std::fabs(w->ub[j] * r);
    } else {
      viol = std::max(viol, std::fabs(r) * w->colunscale[j]);
    }
  }
  raymeasure out;
  out.obj = pdhgthreadsum(th, obj);
  out.size = pdhgthreadsum(th, size);
  out.viol = pdhgthreadmax(th, viol);
  return out;
}

// A primal ray x (projected onto the directions its bounds allow) with c'x < 0, A x <= 0 on
// inequality rows and A x = 0 on equality rows proves the LP unbounded once it is feasible.
raymeasure primalray(const mdldata *d, pdhgthread *th, double *ray) {
  pdhgwork *w = th->work;
  const int32_t ca = th->colfirst, cb = th->colfirst + th->colcount;
  const int32_t ra = th->rowfirst, rb = th->rowfirst + th->rowcount;
  for (int32_t j = ca; j < cb; ++j) {
    if (w->lb[j] > -INF) ray[j] = std::max(ray[j], 0.0);
    if (w->ub[j] < INF) ray[j] = std::min(ray[j], 0.0);
  }
  pdhgmatvec(w->partition, th, ray, w->ax, th->workcnt);
  double obj = 0, size = 0, viol = 0;
  for (int32_t j = ca; j < cb; ++j) {
    const double t = d->obj[j] * ray[j];
    obj -= t;
    size += std::fabs(t);
  }
  for (int32_t i = ra; i < rb; ++i) {
    const double a = d->sense[i] == '=' ? std::fabs(w->ax[i]) : std::max(w->ax[i], 0.0);
    viol = std::max(viol, a * w->rowunscale[i]);
  }
  const double scale = d->objscale != 0.0 ? d->objscale : 1.0;
  raymeasure out;
  out.obj = pdhgthreadsum(th, obj) / scale;
  out.size = pdhgthreadsum(th, size) / scale;
  out.viol = pdhgthreadmax(th, viol);
  return out;
}

// A ray proves its case when its objective is positive, is not the rounding left of larger
// terms that cancel, and its violations are at most CERTTOL of the objective. In the dual the
// objective and the violations carry the same objective-scale factor, so their ratio is that of
// the caller's model.
bool rayproves(const raymeasure &r) {
  return r.obj > 0 && r.obj > CERTSIG * r.size && r.viol <= CERTTOL * r.obj;
}

// Candidate rays at a restart: the difference of the PDHG outputs since the previous restart
// (the iterates of an LP without optimum drift along a ray) and the current output itself,
// normalized by the scale-free tests. A dual ray proves the LP infeasible, a primal ray proves
// it unbounded when the LP is feasible; both, or a primal ray alone while the LP may be
// infeasible, end as infeasible or unbounded.
void certificates(ZLVmodel *model, pdhgthread *th) {
  pdhgwork *w = th->work;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t ca = th->colfirst, cb = th->colfirst + th->colcount;
  const int32_t ra = th->rowfirst, rb = th->rowfirst + th->rowcount;
  double *dcol = w->scratch, *drow = w->scratch + n;
  bool infeasible = false, unbounded = false;
  for (int form = 0; form < 2; ++form) {
    for (int32_t j = ca; j < cb; ++j) dcol[j] = w->xout[j] - (form == 0 ? w->xlast[j] : 0.0);
    for (int32_t i = ra; i < rb; ++i) drow[i] = w->yout[i] - (form == 0 ? w->ylast[i] : 0.0);
    barriersync(th);
    const raymeasure yr = dualray(d, th, drow);
    const raymeasure xr = primalray(d, th, dcol);
    infeasible = infeasible || rayproves(yr);
    unbounded = unbounded || rayproves(xr);
  }
  for (int32_t j = ca; j < cb; ++j) w->xlast[j] = w->xout[j];
  for (int32_t i = ra; i < rb; ++i) w->ylast[i] = w->yout[i];
  if (th->index == 0 && model->status == ZLV_LOADED) {
    // A primal ray alone proves unboundedness only for a feasible LP: the primal residual of
    // the current output says whether the LP looks feasible.
    const bool feasible = w->presinf < model->env->par[P_PDHGAbsTol].d ||
                          w->prel < model->env->par[P_PDHGRelTol].d;
    if (infeasible && unbounded) {
      model->status = ZLV_INF_OR_UNBD;
    } else if (infeasible) {
      model->status = ZLV_INFEASIBLE;
    } else if (unbounded) {
      model->status = feasible ? ZLV_UNBOUNDED : ZLV_INF_OR_UNBD;
    }
  }
  barriersync(th);
}

void stalltest(ZLVmodel *model, pdhgwork *w) {
  const double r = std::max({w->prel, w->drel, w->gaprel});
  if (r < 0.99 * w->stallbest) {
    w->stallbest = r;
    w->stalliter = w->iters;
    return;
  }
  const int64_t quiet = w->iters - w->stalliter;
  if (model->status == ZLV_LOADED && quiet > STALLITERS && quiet > 4 * w->stalliter) {
    model->status = ZLV_SUBOPTIMAL;
  }
}

// An optimum found under tightened working bounds: its duals count only when they are
// feasible for the model's own bounds. The bounds go back to the model's, the output is
// evaluated again, and when it fails the test the run goes on from it on the model's bounds
// (returns true on every thread), with a restart at the output.
bool releasebounds(ZLVmodel *model, pdhgthread *th) {
  pdhgwork *w = th->work;
  if (w->tightened == 0 || model->status != ZLV_OPTIMAL) return false;
  const mdldata *d = model->data;
  barriersync(th);
  for (int32_t j = th->colfirst; j < th->colfirst + th->colcount; ++j) {
    w->lb[j] = d->lb[j];
    w->ub[j] = d->ub[j];
  }
  barriersync(th);
  if (th->index == 0) {
    w->tightened = 0;
    w->nbounded = pdhgcountbounded(model, w);
  }
  pdhgresiduals(th, 1);
  if (th->index == 0) {
    model->status = ZLV_LOADED;
    model->status = pdhgstatus(model, w, th->workcnt, statusfactor(w));
    if (model->status == ZLV_LOADED) {
      pdhghalpernset(w, 1);
      w->fpresprev = 1e100;
    }
  }
  barriersync(th);
  if (model->status != ZLV_LOADED) return false;
  for (int32_t j = th->colfirst; j < th->colfirst + th->colcount; ++j) {
    w->xanchor[j] = w->x[j] = w->xout[j];
  }
  for (int32_t i = th->rowfirst; i < th->rowfirst + th->rowcount; ++i) {
    w->yanchor[i] = w->y[i] = w->yout[i];
  }
  barriersync(th);
  return true;
}

}  // namespace

int pdhgrestartkind(const pdhgwork *w, int32_t n, int32_t m) {
  const double p = static_cast<double>(w->pdhgiters);
  const double k = static_cast<double>(w->stepctl->hcount);
  const double N = std::max<double>({50000.0, static_cast<double>(n), static_cast<double>(m)});
  if (p < 100) return 0;
  if (p == 100) return 1;
  if (w->fpres == 0) return 5;
  if (w->fpres <= 0.2 * w->fpresstart) return 2;
  if (w->fpres <= 0.5 * w->fpresstart && w->fpres > w->fpresprev) return 3;
  if (k >= 0.36 * p) return 4;
  if (w->restartkind == 6) return 0;
  if (p > N && k >= 0.36 * (std::pow(p, 0.85) + N - std::pow(N, 0.85))) return 6;
  return 0;
}

int pdhgiterate(pdhgthread *th) {
  pdhgwork *w = th->work;
  ZLVmodel *model = th->model;
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  if (th->index > 0) {
    while (w->startflag.load(std::memory_order_acquire) == 0) spinpause(1);
    if (w->startflag.load(std::memory_order_acquire) < 0) return -1;
  }
  const int32_t ca = th->colfirst, cb = th->colfirst + th->colcount;
  const int32_t ra = th->rowfirst, rb = th->rowfirst + th->rowcount;
  if (th->index == 0) {
    double *sx = w->scratch, *sy = w->scratch + n;
    const bool starts = (mdlwarmstartmode(env, model) & 2) != 0 && model->warmstart != nullptr &&
                        model->warmstart->starts != nullptr;
    if (starts) {
      logmsg(env, "PDHG: use start vectors\n");
      w->startused = 1;
      const double *ps = model->warmstart->starts;
      const double *ds = ps + n;
      const double sense = d->objsense < 0 ? -1.0 : 1.0;
      const double objscale = d->objscale != 0.0 ? d->objscale : 1.0;
      for (int32_t j = 0; j < n; ++j) {
        double v = ps[j] < 1e100 && ps[j] > -1e100 ? ps[j] : 0.0;
        if (d->colscale != nullptr) v /= d->colscale[j];
        if (mdlcolnegated(d, j)) v = -v;
        sx[j] = v;
      }
      for (int32_t i = 0; i < m; ++i) {
        double v = ds[i] < 1e100 && ds[i] > -1e100 ? ds[i] : 0.0;
        if (d->rowscale != nullptr) v = v * objscale / d->rowscale[i];
        if (d->sense[i] == '>') v = -v;
        sx[n + i] = v * sense;
      }
    } else {
      std::fill(sx, sx + n + m, 0.0);
    }
    for (int32_t j = 0; j < n; ++j) sx[j] = std::min(std::max(sx[j], w->lb[j]), w->ub[j]);
    for (int32_t i = 0; i < m; ++i) {
      if (d->sense[i] != '=') sy[i] = std::min(sy[i], 0.0);
    }
    mdlfreewarmstart(model);
  }
  barriersync(th);
  for (int32_t j = ca; j < cb; ++j) {
    w->x[j] = w->xout[j] = w->xanchor[j] = w->xlast[j] = w->scratch[j];
  }
  for (int32_t i = ra; i < rb; ++i) {
    w->y[i] = w->yout[i] = w->yanchor[i] = w->ylast[i] = w->scratch[n + i];
  }
  barriersync(th);
  pdhgmatvec(w->partition, th, w->x, w->ax, th->workcnt);
  pdhgmattvec(w->partition, th, w->y, w->aty, th->workcnt);
  barriersync(th);
  if (th->index == 0) {
    for (int32_t i = 0; i < m; ++i) w->scratch[i] = rngdbl(&model->randstate);
  }
  barriersync(th);
  for (int32_t i = ra; i < rb; ++i) w->powvec[i] = w->scratch[i];
  barriersync(th);
  double loopstart = 0;
  if (th->index == 0) {
    logmsg(env, "\n");
    logmsg(env, "                       Objective                Residual\n");
    logmsg(env, "     Iter       Primal          Dual         Primal    Dual     Compl    Time\n");
    loopstart = walltime();
  }
  const double iterlimit = env->par[P_PDHGIterLimit].d;
  bool evaluate = true;
  bool restartnext = false;
  for (;;) {
  for (;;) {
    if (th->index == 0) envpollcallback(env, th->workcnt);
    int kind = 0;
    if (evaluate || static_cast<double>(w->iters) >= iterlimit) {
      pdhgresiduals(th, w->iters == 0 ? 1 : 0);
      if (th->index == 0) {
        if (w->pdhgiters % 100 == 0) {
          const int rc = cbinvoke(env, nullptr, CB_WHERE_PDHG, w, 0, th->workcnt);
          if (rc != 0) th->result->store(rc, std::memory_order_relaxed);
        }
        model->status = pdhgstatus(model, w, th->workcnt, statusfactor(w));
        // Deterministic concurrent crossover: once a copy reached an optimal basis with less
        // work than PDHG has spent, PDHG stops as at a work deadline.
        if (model->status == ZLV_LOADED && w->xdeterministic != 0 && w->xstarted > 0 &&
            th->workcnt != nullptr && th->workcnt->work > pdhgxcap(w)) {
          model->status = ZLV_TIME_LIMIT;
        }
        stalltest(model, w);
        if (evaluate || model->status != ZLV_LOADED) logrow(model, w, 0, th->workcnt);
        if (w->xcopy != nullptr && model->status == ZLV_LOADED && w->iters >= 1000 &&
            w->xstarted < w->xmax && pdhgstatus(model, w, th->workcnt, w->xfactor) == ZLV_OPTIMAL) {
          const int rc = pdhgxlaunch(model, w, th->workcnt);
          if (rc != 0) th->result->store(rc, std::memory_order_relaxed);
        }
      }
      barriersync(th);
      if (model->status != ZLV_LOADED || th->result->load(std::memory_order_relaxed) != 0) break;
      kind = pdhgrestartkind(w, n, m);
      barriersync(th);
      if (th->index == 0) w->fpresprev = w->fpres;
      barriersync(th);
      bool size = false;
      if (kind != 0) {
        if (th->index == 0) w->restartkind = kind;
        certificates(model, th);
        primalweight(model, th);
        size = true;
      } else if (w->iters == 0) {
        size = true;
      }
      if (size) {
        stepsize(model, th);
        if (th->index == 0) {
          w->stepctl->tau = w->eta / w->omega;
          w->stepctl->sigma = w->eta * w->omega;
        }
        barriersync(th);
        if (model->status != ZLV_LOADED || th->result->load(std::memory_order_relaxed) != 0) {
          break;
        }
      }
      charge(th, 3.0 * (th->rowcount + th->colcount));
    }
    evaluate = (w->pdhgiters + 1) % 100 == 0;
    pdhgstep(th, evaluate ? 1 : 0, restartnext ? 1 : kind);
    restartnext = false;
    barriersync(th);
  }
  if (!releasebounds(model, th)) break;
  evaluate = false;
  restartnext = true;
  }
  if (th->index == 0) {
    w->looptime = walltime() - loopstart;
    w->relmax = std::max({w->prel, w->drel, w->gaprel});
  }
  barriersync(th);
  pdhgresiduals(th, 1);
  return 0;
}

void pdhgiteratetask(void *arg) { pdhgiterate(static_cast<pdhgthread *>(arg)); }

}  // namespace zelvon
