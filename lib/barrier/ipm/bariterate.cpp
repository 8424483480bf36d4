// The predictor-corrector iteration of the barrier: the iteration log, the centering rule, the
// adaptive corrector loop, step caps, the precision switch, histories and the best iterate,
// restarts, and the forecast of the work of the next iterations.
#include <algorithm>
#include <cmath>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/ipm.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t HISTSTEP = 100;

double elapsed(const workctr *c) {
  return c != nullptr && c->starttime >= 0 ? walltime() - c->starttime : 0.0;
}

double *workreading(barwork *w, workctr *c) { return c != nullptr ? &c->work : &w->workfcst; }

void timed(barwork *w, bartimer t, workctr *c, bool start) {
  if (start) {
    swresume(&w->timers[t], workreading(w, c));
  } else {
    swstopat(&w->timers[t], workreading(w, c));
  }
}

}  // namespace

int barrecord(ZLVenv *env, barwork *w, int final) {
  if (w->iter >= w->histcap) {
    const int32_t cap = w->histcap + HISTSTEP;
    for (double **h : {&w->histpobj, &w->histpres, &w->histpresu, &w->histdobj, &w->histdres,
                       &w->histdresu, &w->histmu, &w->histmuu}) {
      auto *grown =
          static_cast<double *>(envrealloc(env, *h, static_cast<size_t>(cap) * sizeof(double)));
      if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      *h = grown;
    }
    w->histcap = cap;
  }
  const int32_t i = w->iter;
  w->histpobj[i] = w->pobj;
  w->histpres[i] = w->pres;
  w->histpresu[i] = w->presu;
  w->histdobj[i] = w->dobj;
  w->histdres[i] = w->dres;
  w->histdresu[i] = w->dresu;
  w->histmu[i] = w->mu;
  w->histmuu[i] = w->muu;
  w->bestpres = std::min(w->bestpres, w->pres);
  w->bestdres = std::min(w->bestdres, w->dres);
  w->bestmu = std::min(w->bestmu, w->mu);
  w->bestpresu = std::min(w->bestpresu, w->presu);
  w->bestdresu = std::min(w->bestdresu, w->dresu);
  w->bestmuu = std::min(w->bestmuu, w->muu);
  // Near-optimality ranks first: a near-optimal iterate replaces one that is not, and gives way
  // only to another near-optimal one. Past the point of convergence the residuals of a badly
  // scaled model rise again while the complementarity still falls, and the dual residual can
  // sit at its rounding floor far above its absolute target; the merit comparison alone would
  // pass over the near-optimal iterate or let a worse one replace it.
  bool take = final != 0 || w->bestiter < 0;
  if (!take) {
    const bool near = barnearoptimal(w, 0.0) && baruserviol(w) <= w->feastol;
    take = near != (w->bestnear != 0) ? near : barisbest(w, 0) != 0;
  }
  if (take) {
    const int32_t mn = w->nrows + w->ncols;
    const double tau = w->tau;
    for (int32_t j = 0; j < mn; ++j) w->bestx[j] = w->x[j] / tau;
    for (int32_t j = w->nconevars; j < w->ncols; ++j) {
      if (w->lb[j] > -1e30) w->bestx[j] += w->lb[j];
    }
    for (int32_t i2 = 0; i2 < w->nrows; ++i2) w->besty[i2] = w->y[i2] / tau;
    for (int32_t j = 0; j < mn; ++j) w->bestzl[j] = w->zl[j] / tau;
    for (int32_t j = 0; j < w->ncols; ++j) w->bestzu[j] = w->zu[j] / tau;
    w->bestiter = w->iter;
    w->bestuviol = baruserviol(w);
    w->bestuvrel = baruserviolrel(w);
    w->bestnear = barnearoptimal(w, w->bestuviol) ? 1 : 0;
  }
  if (barisbest(w, 1)) w->bestiteru = w->iter;
  return 0;
}

double barmerit(const barwork *w, int32_t i, int measure) {
  double p, d;
  if (i < 0) {
    p = measure == 0 ? w->bestpres : w->bestpresu;
    d = measure == 0 ? w->bestdres : w->bestdresu;
  } else {
    p = measure == 0 ? w->histpres[i] : w->histpresu[i];
    d = measure == 0 ? w->histdres[i] : w->histdresu[i];
  }
  return std::max(p / (w->bnorm2 + 1), d / (w->cnorm2 + 1));
}

int barisbest(const barwork *w, int measure) {
  const int32_t b = measure == 0 ? w->bestiter : w->bestiteru;
  if (b < 0) return 1;
  const double *mu = measure == 0 ? w->histmu : w->histmuu;
  const double rb = barmerit(w, b, measure);
  const double rc = barmerit(w, w->iter, measure);
  const double rm = barmerit(w, -1, measure);
  const double nn = static_cast<double>(w->npairs);
  const double scale = std::sqrt(w->xnormsq * w->gapnormsq) + 1;
  const double gb = nn * mu[b] / scale;
  const double gc = nn * mu[w->iter] / scale;
  if (std::max(rb, gb) - 1e-10 > std::max(rc, gc)) return 1;
  if (10 * rm > rc && gc < 0.1 * gb) return 1;
  return gc < 0.01 * gb && rc < 100 * rm ? 1 : 0;
}

void barcorradapt(barwork *w) {
  const double lg = std::floor(std::log10(std::max(w->ncols, 1)));
  const int32_t base = lg < 3 ? 1 : static_cast<int32_t>(lg) - 2;
  const double s = w->iter < 3 ? 1.0 : (w->stepprod1 + w->stepprod2 + w->stepprod3) / 3.0;
  const double other = w->timers[BT_FACTOR].work + w->timers[BT_PREDICTOR].work +
                       w->timers[BT_CORRECTOR1].work + w->timers[BT_STEP].work;
  const double f = other > 0 ? w->timers[BT_CORRECTORS].work / other : 0.0;
  int32_t o = w->xcorr;
  if (o <= 19 && f < 0.25) {
    ++o;
  } else if (o < base && f < 0.5 && s < 0.1) {
    ++o;
  } else if (o > base && f > 0.25) {
    --o;
  } else if (o >= 2 && f > 0.25 && s > 0.1) {
    --o;
  }
  w->xcorr = o;
  w->maxcorr = o < 3 ? 3 : o < 9 ? o + 1 : 10;
}

int barrestartcheck(ZLVenv *env, barwork *w) {
  double g = static_cast<double>(w->npairs) * w->muu / (std::fabs(w->pobju) + 1);
  if (w->presmax < 1e-7 && w->dresmax < 1e-7) g *= 0.1;
  const int32_t i = w->iter;
  bool pprog = false, dprog = false;
  if (i >= 2) {
    pprog = w->prtarget > w->presmax || 0.9 * w->histpres[i - 2] > w->histpres[i];
    dprog = w->drtarget > w->dresmax || 0.9 * w->histdres[i - 2] > w->histdres[i];
  }
  const bool stalled =
      i - w->restartiter >= 3 && (w->histmu[i - 3] == 0 || w->histmu[i] / w->histmu[i - 3] > 0.98);
  if (w->restartiter == 0) {
    if (w->safety == 0 && w->ncones == 0 && w->stepprod3 < 0.001 && w->stepprod2 < 0.001 &&
        w->stepprod1 < 0.001 && stalled && w->dpres < 0.001 && w->ddres < 0.001 && g > 1e-4) {
      return 1;
    }
    if (w->stepprod1 == 0 && w->stepprod2 == 0 && g > 1e-4) return 1;
  }
  if (env->par[P_BarHomogeneous].i == -1 && w->homogeneous == 0) {
    const double s1 = std::sqrt(w->xnormsq), s2 = std::sqrt(w->ynormsq);
    const double B = std::max(w->bnorminf, 1.0), C = std::max(w->cnorminf, 1.0);
    if (s2 > 1e15 * C || s1 > 1e15 * B) return 2;
    if (i >= 10 && ((s1 > 1e8 * B && !pprog) || (s2 > 1e8 * C && !dprog))) return 2;
    // A primal iterate running away while the dual residual makes no progress follows a ray
    // of an unbounded model (a model without rows moves along it forever, every residual
    // unchanged): the homogeneous form decides it.
    if (i >= 10 && s1 > 1e8 * B && !dprog) return 2;
  }
  return 0;
}

int barrestart(ZLVmodel *model, barwork *w, barfactor *f, int kind, workctr *counter) {
  if (kind == 2) {
    w->homogeneous = 1;
  } else {
    const double v = w->qdiag != nullptr ? 5000.0 : w->careful != 0 ? 5000.0 : 1000.0;
    w->safety = std::max(v, 10 * w->safebase);
  }
  const int rc = barinititer(model, w, f, counter);
  if (rc == 0) {
    w->bestdobj = -1e100;
    w->restartiter = w->iter + 1;
    // The reference sizes of the residuals belong to the iterate of the last step; the new
    // start has made no step yet (the final status adjustment would read the residuals of the
    // start point against the size of the abandoned iterate).
    w->pscale = w->dscale = 0;
  }
  return rc;
}

void barworkforecast(int32_t limit, barwork *w, barfactor *f, workctr *counter) {
  const double rate = counter != nullptr ? workrate(counter) : 1.0;
  double e, q;
  int32_t count;
  if (w->iter < 0) {
    e = rate * f->factorwork;
    count = 1;
    q = 0.01;
  } else {
    e = rate * (f->solvework + f->factorwork + 2 * w->matvecwork);
    count = w->xoverfollows != 0 ? std::min(limit - w->iter, 5) : 1;
    q = w->iter > 0 && w->histmu[w->iter - 1] > 1e-20 ? w->mu / w->histmu[w->iter - 1] : 0.01;
  }
  if (w->mu < 1e-20) {
    count = 1;
  } else {
    const double target = 1000 * w->convtol;
    const double r = q >= 1 ? 5.0 : (std::log(target) - std::log(w->mu)) / std::log(q);
    if (r < 2 || w->mu < target) {
      count = 1;
    } else if (count > r) {
      count = std::min(count, static_cast<int32_t>(r));
    }
  }
  count = std::max(count, 1);
  const double now = counter != nullptr ? counter->work : 0.0;
  w->workfcst = std::max(w->workfcst, now + e * count);
}

void barxbprogress(ZLVenv *env, double *ref, const workctr *counter) {
  if (env->xbrun == 0) return;
  const double t = elapsed(counter);
  const double every = std::max(env->par[P_DisplayInterval].i, 1);
  if (std::floor(t / every) <= std::floor(*ref / every)) return;
  parsetinternalint(env, P_OutputFlag, env->xbsavedout);
  logmsg(env, "  Building initial crossover basis %33.0fs\n", t);
  *ref = t;
  parsetinternalint(env, P_OutputFlag, -1);
}

int bariterate(ZLVmodel *model, barwork *w, barfactor *f, workctr *counter, double t0) {
  ZLVenv *env = model->env;
  double shown = t0;
  logmsg(env, "\n");
  logmsg(env, "                  Objective                Residual\n");
  logmsg(env, "Iter       Primal          Dual         Primal    Dual     Compl     Time\n");
  const int32_t iterlimit = env->par[P_BarIterLimit].i;
  const int32_t corrpar = env->par[P_BarCorrectors].i;
  int rc = 0;
  for (int32_t k = 0;; ++k) {
    w->iter = k;
    timed(w, BT_RESIDUAL, counter, true);
    if (k > 0) barstep(model, w, 1, counter);
    timed(w, BT_RESIDUAL, counter, false);
    const bool marked = w->tau < 1e-6 || (w->tau < 0.01 && w->kappa > 1e4 * w->tau);
    if (marked) {
      logmsg(env, " %3d%c %15.8e %15.8e  %.2e %.2e  %.2e  %4.0fs\n", k, '*', w->pobj * w->dispsign,
             w->dobj * w->dispsign,
             std::sqrt(w->presu * w->presu + w->pres1u * w->pres1u + w->pres2u * w->pres2u),
             w->dresu, w->muu, elapsed(counter));
    } else {
      logmsg(env, " %3d%c %15.8e %15.8e  %.2e %.2e  %.2e  %4.0fs\n", k, ' ', w->pobj * w->dispsign,
             w->dobj * w->dispsign, w->presmax, w->dresmax, w->mu, elapsed(counter));
    }
    if (env->xbrun != 0) {
      // The crossover-basis solve only lets the callback poll.
      barxbprogress(env, &shown, counter);
      envpollcallback(env, counter);
    } else {
      rc = cbinvoke(env, nullptr, CB_WHERE_BARRIER, w, 0, counter);
      if (rc != 0) return rc;
    }
    rc = barrecord(env, w, 0);
    if (rc != 0) return rc;
    if (w->homogeneous != 0 && w->kappa == 0) {
      rc = barhomogstart(model, w, counter);
      if (rc != 0) return rc;
    }
    w->qdiagstep = w->qdiag != nullptr ? 1 : 0;
    const double mu0 = w->muu;
    barworkforecast(iterlimit, w, f, counter);
    int s = barcheckstop(model, w, counter);
    // A plain run that stalls short of an optimum (steps too short to make progress, or no
    // better iterate for many iterations) is started again once in the homogeneous form, whose
    // path through the interior differs, before the solve gives up.
    if (s == ZLV_SUBOPTIMAL && barstallswitch(env, w)) {
      rc = barrestart(model, w, f, 2, counter);
      if (rc != 0) return rc;
      if (model->status != ZLV_LOADED) break;
      continue;
    }
    model->status = s;
    if (s != ZLV_LOADED) break;
    bariterswitch(model, w, f);
    if (w->itersolve == 0) {
      timed(w, BT_FACTOR, counter, true);
      rc = barfactornum(model, w, f, counter);
      timed(w, BT_FACTOR, counter, false);
      if (rc != 0) return rc;
      if (model->status != ZLV_LOADED) break;
      s = barcheckstop(model, w, counter);
      model->status = s;
      if (s != ZLV_LOADED) break;
    }
    // The residuals are per unit tau, the directions' residuals (which the refinement and the
    // step caps read) are those of the homogeneous iterate: the tolerances are taken in the
    // units of the directions. A direction refined only to a tenth of the residual per unit tau
    // carries, at a tau far below 1, an error as large as the residual it is to remove, and the
    // residual stops falling. Without the homogeneous form tau is 1.
    const double tau = w->tau;
    w->regbound = w->careful == 0
                      ? std::max(0.1 * tau * std::sqrt(w->pres * w->pres + w->dres * w->dres), 1e-8)
                      : 0.0;
    w->refinetol = w->extradamp != 0 ? 0.0 : w->regbound;
    // Predictor.
    timed(w, BT_PREDICTOR, counter, true);
    if (w->kappa > 0) rc = barhsdrhs(model, w, f, counter);
    if (rc == 0) rc = bardirection(model, w, f, 0, counter);
    if (rc != 0) {
      timed(w, BT_PREDICTOR, counter, false);
      return rc;
    }
    barstepsizes(w, &w->alphap, &w->alphad, counter, 0.0);
    const double muaff = barcompmu(w, w->alphap, w->alphad);
    timed(w, BT_PREDICTOR, counter, false);
    // Centering target and corrector count.
    double target;
    if (w->iter > w->lastgood) {
      target = 0.9 * mu0;
      if (w->itersolve != 0) w->xcorr = 1;
    } else {
      const double r = muaff / std::max(mu0, 1e-30);
      double sigma = r * r * std::min(w->qdiag != nullptr ? 0.9 : 0.1, r);
      if (w->itersolve != 0) {
        sigma = std::max(sigma, 0.1);
        w->xcorr = 1;
      }
      target = sigma * mu0;
    }
    if (w->itersolve == 0 && corrpar >= 0) w->xcorr = std::max(corrpar, 1);
    // Correctors.
    const int32_t lcut = w->xcorr / 10 >= 2 ? w->xcorr / 10 : 1;
    for (int32_t j = 1; j <= w->xcorr; ++j) {
      const bartimer t = j == 1 ? BT_CORRECTOR1 : BT_CORRECTORS;
      timed(w, t, counter, true);
      barnewtonrhs(model, w, j, counter, target);
      rc = bardirection(model, w, f, 1, counter);
      if (rc != 0) {
        timed(w, t, counter, false);
        return rc;
      }
      bool stop = barcorrweight(model, w, j, w->maxcorr, counter) != 0;
      timed(w, t, counter, false);
      if (w->alphaptry >= 1.001 && w->alphadtry >= 1.001) stop = true;
      if (j >= 2 && w->alphaptry * w->alphadtry < 1e-100) stop = true;
      if (j > lcut && w->alphap * w->alphad > 0.99 * w->alphaptry * w->alphadtry) stop = true;
      if (w->dpres > 1e30 || w->ddres > 1e30) stop = true;
      w->alphap = w->alphaptry;
      w->alphad = w->alphadtry;
      if (stop) break;
    }
    barcorradapt(w);
    bool capped = false;
    if (w->mu < 1e-4) {
      const double p = std::max(1.2 * w->pres, w->ptarget) * tau;
      if (w->dpres > p) {
        w->alphap = std::min(w->alphap, p / w->dpres);
        if (w->qdiagstep != 0) w->alphad = std::min(w->alphad, w->alphap);
        capped = true;
      }
      const double d = std::max(1.2 * w->dres, w->dtarget) * tau;
      if (w->ddres > d) {
        w->alphad = std::min(w->alphad, d / w->ddres);
        if (w->qdiagstep != 0) w->alphap = std::min(w->alphap, w->alphad);
        capped = true;
      }
    }
    w->stepprod3 = w->stepprod2;
    w->stepprod2 = w->stepprod1;
    w->stepprod1 = w->alphap * w->alphad;
    if (f->singleprec != 0 && w->itersolve == 0 && (f->minpivot < 1e-4 || w->mu < 1e-8 || capped)) {
      f->singleprec = 0;
      rc = barfactoralloc(env, f);
      if (rc != 0) return rc;
    }
    timed(w, BT_STEP, counter, true);
    barupdate(w, w->alphap, w->alphad);
    timed(w, BT_STEP, counter, false);
    const int kind = barrestartcheck(env, w);
    if (kind != 0) {
      rc = barrestart(model, w, f, kind, counter);
      if (rc != 0) return rc;
      if (model->status != ZLV_LOADED) break;
    } else if (w->iter > w->lastgood && corrpar == -1) {
      if (w->xcorr < 11) w->xcorr = 10;
      w->maxcorr = 10;
    }
  }
  return rc;
}

}  // namespace zelvon
