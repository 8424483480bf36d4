// The cleanup of a MIP solution. Every value is read and written in the model data's own form:
// objective in minimisation form, rows of sense '>' negated, so that right-hand side minus
// activity is non-negative for every satisfied inequality.
#include "lp/cleanup/lpcleanup.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "lp/driver/lpsolve.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "presolve/transform/precrush.h"
#include "runtime/modelclass.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using envvec = std::vector<T, envallocator<T>>;

// 1/1260: the grid of simple fractions the snapping step rounds to.
constexpr double FRACSTEP = 0.0007936507936507937;

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
double roundhalf(double v) { return std::floor(v + 0.5); }
// Whole numbers lie on the grid as well as fractions such as 1/3: 0.3333333 times 1260 is
// 419.99996, which rounds to 420 and gives back 1/3 to double precision.
double snapped(double v) { return roundhalf(1260.0 * v) * FRACSTEP; }
// Everything but 'C' and 'S' counts as integer, so 'N' does too.
bool integertype(char t) { return t != 'C' && t != 'S'; }

// State shared by the steps of one cleanup. It owns nothing and must not outlive the model.
// Because x is the model's own incumbent, each write to it takes effect at once; steps that may be
// rejected therefore need a second copy of the last accepted point to return to.
struct cleaner {
  ZLVmodel *model;
  ZLVenv *env;
  const mdldata &d;
  mdlmipinfo *mip;
  workctr *work;
  int32_t n, m;
  // Converts between the two objective forms in both directions: obj() returns the minimisation
  // form, mip->objval holds the model's own sense, and either times s is the other.
  double s;  // ModelSense
  double ft, ift;
  int32_t mc;  // ZELV_PAR_MIPCLEANUP
  bool qnl;  // quadratic, bilinear or nonlinear constraints, or a nonlinear objective
  double *x;  // the record's incumbent, changed in place

  cleaner(ZLVmodel *mdl, workctr *w)
      : model(mdl),
        env(mdl->env),
        d(*mdl->data),
        mip(mdl->mipinfo),
        work(w),
        n(d.numvars),
        m(d.numconstrs),
        s(d.objsense == -1 ? -1.0 : 1.0),
        ft(env->par[P_FeasibilityTol].d),
        ift(env->par[P_IntFeasTol].d),
        mc(env->par[P_ZELV_PAR_MIPCLEANUP].i),
        qnl(d.numbilinear > 0 || modelhasqcornl(mdl) != 0),
        x(mip->x) {}

  // The costs in objextra take precedence over obj when they exist.
  const double *cost() const { return d.objextra != nullptr ? d.objextra : d.obj; }
  int obj(const double *p, double *o) const { return statobjvalacc(model, p, o); }
  // Reduces the two measures of statsolvio to the larger one. The value means something only when
  // the return code is 0.
  int viol(const double *p, double *v) const {
    double rows = 0.0, ints = 0.0;
    const int rc = statsolvio(model, p, 1, &rows, &ints, 0);
    *v = std::max(rows, ints);
    return rc;
  }
  int store(const double *p) {
    double o = 0.0;
    const int rc = obj(p, &o);
    if (rc == 0) mip->objval = s * o;
    return rc;
  }
  void assign(double *to, const double *from) const { std::copy(from, from + n, to); }
};

// Snapping to multiples of 1/1260, in levels of growing tolerance.
int snapstep(cleaner &c, envvec<double> &y, bool *improved) {
  // dmin is the smallest non-zero distance to the grid and dmax the largest one below 1e-6.
  // Together they tell which tolerance levels can move anything.
  double dmin = 1e100, dmax = 0.0;
  for (int32_t j = 0; j < c.n; ++j) {
    const double dj = std::fabs(snapped(c.x[j]) - c.x[j]);
    if (dj > 0.0) dmin = std::min(dmin, dj);
    if (dj < 1e-6) dmax = std::max(dmax, dj);
  }
  // Each value is either on the grid or at least 1e-6 away from it, so there is nothing to snap.
  if (dmax == 0.0) return 0;
  double obj0 = 0.0, v = 0.0;
  int rc = c.obj(c.x, &obj0);
  if (rc == 0) rc = c.viol(c.x, &v);
  if (rc != 0) return rc;
  double best = obj0;
  c.assign(y.data(), c.x);
  double tol = 1e-10;
  // The levels run from 1e-10 to 1e-6. A rejected level does not reset y, so the next one is
  // judged with the earlier moves included.
  for (int level = 0; level < 5; ++level, tol *= 10.0) {
    if (tol >= dmin) {
      int32_t count = 0;
      for (int32_t j = 0; j < c.n; ++j) {
        // Written as a negated comparison so that a NaN is passed over along with values of 1e10
        // and more.
        if (!(std::fabs(y[j]) < 1e10)) continue;
        const double r = snapped(y[j]);
        if (r != y[j] && std::fabs(r - y[j]) <= tol) {
          y[j] = r;
          ++count;
        }
      }
      if (count > 0) {
        double o = 0.0, w = 0.0;
        rc = c.obj(y.data(), &o);
        if (rc == 0) rc = c.viol(y.data(), &w);
        if (rc != 0) return rc;
        // The objective is compared with the starting value and not with the last accepted one, so
        // small losses cannot add up over the levels. The violation may grow only by rounding
        // noise, or stay below 1e-10.
        if (w <= std::max(1.000001 * v, 1e-10) && o <= obj0 + 1e-10 * std::fabs(best) + 1e-10) {
          c.assign(c.x, y.data());
          c.mip->objval = c.s * o;
          best = o;
          v = w;
          *improved = true;
        }
      }
    }
    // No distance under 1e-6 is left for a wider level to pick up.
    if (tol > dmax) break;
  }
  return 0;
}

// The re-solve of a copy with quadratic constraints: the barrier with a tight convergence
// tolerance and careful numerics, nonconvex rows allowed, through the internal optimize.
int qnlresolve(ZLVmodel *copy, workctr *work) {
  ZLVenv *cenv = copy->env;
  // The parameters are set on the copy's environment. A convergence tolerance already at or below
  // 1e-8 and a NumericFocus of 2 or more are kept.
  parsetinternalint(cenv, P_Method, 2);
  if (cenv->par[P_BarQCPConvTol].d > 1e-8) parsetinternaldbl(cenv, P_BarQCPConvTol, 1e-8);
  if (cenv->par[P_NumericFocus].i < 2) parsetinternalint(cenv, P_NumericFocus, 2);
  parsetinternalint(cenv, P_NonConvex, 1);
  return optsolve(copy, work);
}

// The integers rounded and the continuous part re-solved with them fixed. *stop is set when
// the routine must go to its finish.
int roundingcycle(cleaner &c, int mode, envvec<double> &xs, double *va, bool *improved,
                  bool *stop) {
  // On entry xs holds the last accepted point and equals c.x; a negative *va means its violation
  // has not been measured yet. Unless an error is returned, c.x and xs are equal again at the end,
  // either both new or both old.
  for (int32_t j = 0; j < c.n; ++j) {
    if (integertype(c.d.vtype[j])) c.x[j] = roundhalf(c.x[j]);
  }
  ZLVmodel *copy = nullptr;
  const int32_t busy = c.model->busy;
  // The busy mark is lifted only for the copy and put back before the return code is looked at, so
  // a failing copy leaves it as it was.
  c.model->busy = 0;
  int rc = dercopyfix(c.model, c.x, 1, &copy);
  c.model->busy = busy;
  // These two codes mean only that no such copy can be had. The copy stays null, the rounding is
  // undone and the cleanup moves on to its finish.
  if (rc == ZLV_ERROR_NOT_SUPPORTED || rc == ZLV_ERROR_DATA_NOT_AVAILABLE) rc = 0;
  if (rc != 0) return rc;
  if (copy == nullptr) {
    c.assign(c.x, xs.data());
    *stop = true;
    return 0;
  }
  if (c.qnl) {
    // A copy that is still the model itself (nothing was fixed) is not solved again.
    uint32_t own = 0;
    int got = 0;
    rc = statfingerprintcached(c.model, &own);
    if (rc == 0) rc = ZLVgetintattr(copy, "Fingerprint", &got);
    // The attribute is a signed int, so it is cast before the comparison with the unsigned
    // fingerprint.
    if (rc != 0 || static_cast<uint32_t>(got) == own) {
      mdlfree(&copy);
      if (rc != 0) return rc;
      c.assign(c.x, xs.data());
      *stop = true;
      return 0;
    }
  }
  // The limit grows with the work already spent but is capped by the model's size. For example, in
  // the strict case with w = 5e6, n = 1000 and m = 500, a tenth of w is 5e5, below the cap of 6e6,
  // and with 1e7 added the limit is 1.05e7.
  const double w = c.work->work;
  const bool lenient = c.mc == 2 || (c.mc == -1 && c.env->par[P_IntegralityFocus].i != 0);
  const double k = lenient ? 10.0 : 0.1;
  const double cap = lenient ? 1e5 * c.n + 1e6 * c.m : 1000.0 * c.n + 10000.0 * c.m;
  const double add = lenient ? 1e9 : 1e7;
  ZLVenv *cenv = copy->env;
  vtimelimitclamp(cenv, c.work, std::min(k * w, cap) + add);
  parsetinternalint(cenv, P_OutputFlag, -1);
  // A re-solve that fails is taken like one that ends without an optimal answer: the rounded
  // point is judged as it is.
  if (c.qnl) {
    rc = qnlresolve(copy, c.work);
  } else {
    parsetinternalint(cenv, P_Threads, 1);
    if (cenv->par[P_Method].i != 0) parsetinternalint(cenv, P_Method, 1);
    rc = lpsolve(copy, c.work);
  }
  // Only lack of memory ends the cleanup; rc is cleared below for any other failure.
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
    mdlfree(&copy);
    return rc;
  }
  rc = 0;
  if (copy->status == ZLV_OPTIMAL) {
    envvec<double> got(static_cast<size_t>(std::max(c.n, 1)), 0.0, envallocator<double>(c.env));
    if (ZLVgetdblattrarray(copy, "X", 0, c.n, got.data()) == 0) c.assign(c.x, got.data());
  }
  mdlfree(&copy);
  // Measured on xs, which is still the point from before the rounding. The value is kept in *va,
  // so later steps need not compute it again.
  if (*va < 0.0) rc = c.viol(xs.data(), va);
  double vc = 0.0, o = 0.0;
  if (rc == 0) rc = c.viol(c.x, &vc);
  if (rc == 0) rc = c.obj(c.x, &o);
  if (rc != 0) return rc;
  // The new point must be no more violated than the old one or lie within FeasibilityTol, and only
  // then does lpcleanupaccept decide whether its objective is acceptable.
  if ((vc <= *va || vc < c.ft) && lpcleanupaccept(c.model, o, *va, vc) != 0) {
    c.mip->objval = c.s * o;
    c.assign(xs.data(), c.x);
    *va = vc;
    *improved = true;
  } else {
    c.assign(c.x, xs.data());
    // Mode 2 is the second round, which exists only for this rounding, so a rejection ends the
    // loop. In mode 1 the remaining steps still run on the restored point.
    if (mode == 2) *stop = true;
  }
  return 0;
}

// The largest magnitude of a variable without objective, -1 when every variable has one.
double zeroobjmax(const cleaner &c) {
  const double *cj = c.cost();
  // The start value of -1 fails the callers' test against 1e5, so a model with a cost on each
  // variable leaves both reductions at once.
  double mx = -1.0;
  for (int32_t j = 0; j < c.n; ++j) {
    if (cj[j] == 0.0) mx = std::max(mx, std::fabs(c.x[j]));
  }
  return mx;
}

// The move of x toward zero, stopped at the bound on that side (0 when x is at or beyond it).
double towardzero(double x, double lb, double ub) {
  // The value never crosses zero: 5 with lower bound -10 moves by -5, and with lower bound 2 it
  // moves by -3.
  if (x > 0.0) return x > lb ? -std::min(x, x - lb) : 0.0;
  if (x < 0.0) return x < ub ? std::min(-x, ub - x) : 0.0;
  return 0.0;
}

// Accepts X after a reduction of the large zero-objective values when it is no less feasible
// than the last accepted point and its largest such value fell below 0.99 of the old one.
int acceptreduced(cleaner &c, envvec<double> &xs, double *va, double *maxx, bool *improved,
                  bool objtest) {
  const double newmax = zeroobjmax(c);
  int rc = *va < 0.0 ? c.viol(xs.data(), va) : 0;
  double vc = 0.0, o = 0.0;
  if (rc == 0) rc = c.viol(c.x, &vc);
  // With objtest set, a point that cannot be measured is simply rejected; without it the error
  // goes back to the caller. reducelocal passes false because it moves only variables of zero
  // cost.
  if (rc != 0 && objtest) {
    c.assign(c.x, xs.data());
    return 0;
  }
  if (rc == 0) rc = c.obj(c.x, &o);
  if (rc != 0) return rc;
  const bool ok = (vc < c.ft || vc <= *va) && newmax < 0.99 * *maxx &&
                  (!objtest || lpcleanupaccept(c.model, o, *va, vc) != 0);
  if (!ok) {
    c.assign(c.x, xs.data());
    return 0;
  }
  logmsg(c.env, "Max x value for zero objective variables reduced from %g to %g\n", *maxx, newmax);
  c.mip->objval = c.s * o;
  c.assign(xs.data(), c.x);
  *va = vc;
  *maxx = newmax;
  *improved = true;
  return 0;
}

// Local reduction of large values of variables without objective: each moves toward zero as
// far as its rows' slacks and the room of the rows' singleton columns allow.
int reducelocal(cleaner &c, envvec<double> &xs, double *va, double *maxx, bool *improved) {
  const mdldata &d = c.d;
  const double *cj = c.cost();
  // The maximum is computed once and shared through *maxx with the other reduction; acceptreduced
  // lowers it after each success.
  if (*maxx < 0.0) *maxx = zeroobjmax(c);
  if (!(*maxx > 1e5)) return 0;
  const size_t rows = static_cast<size_t>(std::max(c.m, 1));
  envvec<double> slack(rows, 0.0, envallocator<double>(c.env));
  int rc = statrowslack(c.model, c.x, slack.data(), 0);
  if (rc != 0) return rc;
  // For each row, lowroom and highroom collect how much the activity would fall or rise if its
  // singleton columns moved toward zero. An inequality starts highroom at 1e100, meaning its slack
  // may grow without limit, while an equality starts at 0.
  envvec<double> lowroom(rows, 0.0, envallocator<double>(c.env));
  envvec<double> highroom(rows, 1e100, envallocator<double>(c.env));
  for (int32_t i = 0; i < c.m; ++i) {
    if (d.sense[i] == '=') highroom[i] = 0.0;
  }
  envvec<int32_t> singlerow(static_cast<size_t>(std::max(c.n, 1)), -1,
                            envallocator<int32_t>(c.env));
  for (int32_t j = 0; j < c.n; ++j) {
    // Singletons are continuous zero-cost columns with one entry and a non-zero value. They are
    // marked in singlerow and left out of the main loop, since their room is already counted for
    // the row.
    if (cj[j] != 0.0 || d.vtype[j] != 'C' || d.vlen[j] != 1 || c.x[j] == 0.0) continue;
    const int32_t r = d.vind[d.vbeg[j]];
    const double change = d.vval[d.vbeg[j]] * towardzero(c.x[j], d.lb[j], d.ub[j]);
    if (change < 0.0) {
      lowroom[r] += change;
    } else if (change > 0.0 && highroom[r] < 1e100) {
      highroom[r] += change;
    }
    singlerow[j] = r;
  }
  int64_t moved = 0;
  for (int32_t j = 0; j < c.n; ++j) {
    const char t0 = d.vtype[j];
    // Candidates are zero-cost columns above 1000 in magnitude that are not singletons. Types 'N'
    // and 'S' are left alone.
    if (cj[j] != 0.0 || singlerow[j] != -1 || !(std::fabs(c.x[j]) > 1000.0) || t0 == 'N' ||
        t0 == 'S') {
      continue;
    }
    double t = towardzero(c.x[j], d.lb[j], d.ub[j]);
    const int64_t b = d.vbeg[j], e = b + d.vlen[j];
    for (int64_t p = b; p < e && t != 0.0; ++p) {
      const int32_t r = d.vind[p];
      const double a = d.vval[p];
      double cut = t;
      // A product of zero or less means the activity falls and the slack grows, which is limited
      // by highroom. Otherwise the slack shrinks and may go down to lowroom. With a = 2, t = 5000,
      // slack 100 and lowroom -300, the room is 400 and t is cut to 200.
      if (a * t <= 0.0) {
        if (highroom[r] == 1e100) continue;
        if (slack[r] < highroom[r]) {
          cut = (slack[r] - highroom[r]) / a;
        } else {
          t = 0.0;
        }
      } else {
        const double q = slack[r] - lowroom[r];
        if (q <= 0.0) {
          t = 0.0;
        } else {
          cut = q / a;
        }
      }
      if (t != 0.0 && std::fabs(cut) < std::fabs(t)) t = cut;
    }
    double newx = c.x[j] + t;
    // A move must bring the value below half its magnitude to be worth making: -5000 moved by 200
    // gives -4800, so the variable stays where it is.
    if (!(std::fabs(newx) < 0.5 * std::fabs(c.x[j]))) continue;
    if (t0 != 'C') {
      if (std::fabs(newx) > 2e9) continue;
      // Rounding goes back toward the old value, which shortens the move and so keeps it within
      // the limits found above.
      newx = t <= 0.0 ? std::ceil(newx) : std::floor(newx);
      t = newx - c.x[j];
    }
    c.x[j] += t;
    // The slacks are updated at once, so the next column is limited by what this one has used up.
    for (int64_t p = b; p < e; ++p) slack[d.vind[p]] -= d.vval[p] * t;
    ++moved;
  }
  if (moved == 0) return 0;
  for (int32_t j = 0; j < c.n; ++j) {
    const int32_t r = singlerow[j];
    if (r < 0) continue;
    const double a = d.vval[d.vbeg[j]];
    const double v = c.x[j];
    const bool low = v * a <= 0.0 && slack[r] < -1e-10;
    const bool high = v * a > 0.0 && d.sense[r] == '=' && slack[r] > 1e-10;
    if (!low && !high) continue;
    const double delta = v > 0.0 ? std::min(v, v - d.lb[j]) : -std::min(-v, d.ub[j] - v);
    const bool whole = low ? slack[r] <= a * delta : a * delta <= slack[r];
    if (whole) {
      c.x[j] += delta;
      slack[r] -= a * delta;
    } else {
      c.x[j] += slack[r] / a;
      slack[r] = 0.0;
    }
  }
  return acceptreduced(c, xs, va, maxx, improved, false);
}

// Re-solve with the variables of non-zero objective fixed, minimising a weighted sum of the
// magnitudes of the free-ranging zero-objective variables.
int reducesolve(cleaner &c, envvec<double> &xs, double *va, double *maxx, bool *improved) {
  const mdldata &d = c.d;
  const double *cj = c.cost();
  if (*maxx < 0.0) *maxx = zeroobjmax(c);
  if (!(*maxx > 1e5)) return 0;
  const int32_t reducex = c.env->par[P_ZELV_PAR_REDUCEX].i;
  ZLVmodel *copy = nullptr;
  int rc = 0;
  // At 2 the integers are fixed at their rounded values before the re-solve. At higher settings
  // the plain copy keeps them free, so the re-solve may be a MIP itself.
  if (reducex == 2) {
    for (int32_t j = 0; j < c.n; ++j) {
      if (integertype(d.vtype[j])) c.x[j] = roundhalf(c.x[j]);
    }
    const int32_t busy = c.model->busy;
    c.model->busy = 0;
    rc = dercopyfix(c.model, c.x, 1, &copy);
    c.model->busy = busy;
    if (rc == ZLV_ERROR_NOT_SUPPORTED || rc == ZLV_ERROR_DATA_NOT_AVAILABLE) rc = 0;
  } else {
    rc = dercopy(c.model, nullptr, &copy);
  }
  if (rc != 0) return rc;
  if (copy == nullptr) {
    c.assign(c.x, xs.data());
    return 0;
  }
  envallocator<double> alloc(c.env);
  const size_t cols = static_cast<size_t>(std::max(c.n, 1));
  envvec<double> lb(cols, 0.0, alloc), ub(cols, 0.0, alloc), w(cols, 0.0, alloc);
  rc = ZLVgetdblattrarray(copy, "LB", 0, c.n, lb.data());
  if (rc == 0) rc = ZLVgetdblattrarray(copy, "UB", 0, c.n, ub.data());
  for (int32_t j = 0; j < c.n && rc == 0; ++j) {
    if (cj[j] != 0.0) {
      // Fixing each variable that has a cost keeps the linear objective at its present value,
      // whatever the re-solve does with the others.
      lb[j] = ub[j] = c.x[j];
    } else if (!(lb[j] > -1e5 && ub[j] < 1e5)) {
      // The weights fall slowly with the index, 1.1 for column 0 and 1.01 for column 90, so no two
      // columns have the same one.
      const double weight = 1.0 + 1.0 / (j + 10.0);
      // Each such variable is held on its side of zero. The sign of its weight then makes the
      // linear term equal to weight times magnitude, so no absolute values have to be modelled.
      if (c.x[j] < 0.0) {
        ub[j] = std::min(ub[j], 0.0);
        w[j] = -weight;
      } else {
        lb[j] = std::max(lb[j], 0.0);
        w[j] = weight;
      }
    }
  }
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "LB", 0, c.n, lb.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, c.n, ub.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "Obj", 0, c.n, w.data());
  // The weights are meant for minimisation, so a sense copied from a maximisation model must be
  // replaced.
  if (rc == 0) rc = ZLVsetintattr(copy, "ModelSense", 1);
  // The changed bounds, costs and sense have to be applied to the copy before it is solved.
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  ZLVenv *cenv = copy->env;
  vtimelimitclamp(cenv, c.work, c.work->work);
  parsetinternalint(cenv, P_OutputFlag, -1);
  // At 0 both reductions are off, so the copy's solve cannot start another one should it come
  // through this cleanup.
  parsetinternalint(cenv, P_ZELV_PAR_REDUCEX, 0);
  logmsg(c.env, "\n");
  logmsg(c.env, "Solving model by fixing variables with nonzero objective to reduce X\n");
  bool solved = false;
  // The kind of the copy selects the solver: optsolve for discrete structure, the barrier settings
  // for quadratic or bilinear rows, and lpsolve for the rest. The first route is judged by the
  // status in mipinfo, the other two by the model's status.
  if (copy->data->numintvars > 0 || copy->data->numsos > 0 || copy->data->numgenconstrs > 0) {
    rc = optsolve(copy, c.work);
    solved = rc == 0 && copy->mipinfo != nullptr && copy->mipinfo->status == ZLV_OPTIMAL;
  } else if (copy->data->numqconstrs > 0 || copy->data->numbilinear > 0) {
    rc = qnlresolve(copy, c.work);
    solved = rc == 0 && copy->status == ZLV_OPTIMAL;
  } else {
    parsetinternalint(cenv, P_Threads, 1);
    if (cenv->par[P_Method].i != 0) parsetinternalint(cenv, P_Method, 1);
    rc = lpsolve(copy, c.work);
    solved = rc == 0 && copy->status == ZLV_OPTIMAL;
  }
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
    mdlfree(&copy);
    return rc;
  }
  envvec<double> got(cols, 0.0, alloc);
  // X has to be read before the copy is freed. A re-solve without an optimal answer is no error:
  // the last accepted point is restored.
  solved = solved && ZLVgetdblattrarray(copy, "X", 0, c.n, got.data()) == 0;
  mdlfree(&copy);
  if (!solved) {
    c.assign(c.x, xs.data());
    return 0;
  }
  c.assign(c.x, got.data());
  return acceptreduced(c, xs, va, maxx, improved, true);
}

// Bound and integrality repair: each variable moves toward its bound, its integer or (when its
// cost allows) the better bound, as far as the rows' slacks let it.
int boundrepair(cleaner &c, bool *changed) {
  const mdldata &d = c.d;
  const double *cj = c.cost();
  envallocator<double> alloc(c.env);
  envvec<double> slack(static_cast<size_t>(std::max(c.m, 1)), 0.0, alloc);
  int rc = statrowslack(c.model, c.x, slack.data(), 0);
  if (rc != 0) return rc;
  envvec<char> sosmark(static_cast<size_t>(std::max(c.n, 1)), 0, envallocator<char>(c.env));
  for (int32_t k = 0; k < d.numsos; ++k) {
    for (int32_t p = d.sosbeg[k]; p < d.sosbeg[k + 1]; ++p) sosmark[d.sosind[p]] = 1;
  }
  // The number of entries in each row, used below to divide the row's extra tolerance among its
  // columns.
  envvec<int32_t> rowlen(static_cast<size_t>(std::max(c.m, 1)), 0, envallocator<int32_t>(c.env));
  for (int32_t j = 0; j < c.n; ++j) {
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) ++rowlen[d.vind[p]];
  }
  int64_t cnt = 0;
  for (int32_t j = 0; j < c.n; ++j) {
    const double v = c.x[j];
    if (v < d.lb[j] || v > d.ub[j]) {
      ++cnt;
    } else if (integertype(d.vtype[j]) && std::fabs(v) < 2e9 && roundhalf(v) != v) {
      ++cnt;
    }
  }
  double o = 0.0;
  rc = c.obj(c.x, &o);
  if (rc != 0) return rc;
  // The objective allowance is divided by the number of values that need repair plus one. With an
  // objective of 1000 and three such values, each move may cost about 2.5e-8.
  const double budget = (1e-10 * std::fabs(o) + 1e-10) / static_cast<double>(cnt + 1);
  for (int32_t j = 0; j < c.n; ++j) {
    const char t = d.vtype[j];
    const double v = c.x[j], lb = d.lb[j], ub = d.ub[j];
    double delta = 0.0, u0 = 0.0;
    // A semi-continuous or semi-integer value nearer to zero than to its bound goes to zero,
    // otherwise to the bound: with lower bound 10, a value of 3 aims at 0 and a value of 7 at 10.
    if ((t == 'S' || t == 'N') && ((lb > 0.0 && v < 0.5 * lb) || (ub < 0.0 && v > 0.5 * ub))) {
      delta = -v;
      // Repairs may overdraw a row by a hundredth of FeasibilityTol in total. Moves that only
      // improve the cost keep u0 at 0 and get no such allowance.
      u0 = 0.01 * c.ft;
    } else if (v < lb) {
      delta = lb - v;
      u0 = 0.01 * c.ft;
    } else if (v > ub) {
      delta = ub - v;
      u0 = 0.01 * c.ft;
    } else if (t == 'C' || t == 'S') {
      if (v > lb && cj[j] > 1e-10) {
        delta = lb - v;
      } else if (v < ub && cj[j] < -1e-10) {
        delta = ub - v;
      }
    } else if (std::fabs(v) < 2e9) {
      delta = roundhalf(v) - v;
      u0 = 0.01 * c.ft;
    }
    if (delta == 0.0 || std::isnan(delta)) continue;
    double lo = -1e100, hi = 1e100;
    // A set member at zero within IntFeasTol must not become non-zero. A small positive value may
    // only shrink to zero, and any other one is held in place.
    if (sosmark[j] != 0 && std::fabs(v) <= c.ift) {
      if (v > 0.0) {
        lo = -v;
        hi = 0.0;
      } else {
        lo = hi = 0.0;
      }
    }
    // Moves that raise the cost are limited to the budget, while those that lower it are not
    // limited here.
    if (cj[j] > 0.0) hi = std::min(hi, budget / cj[j]);
    if (cj[j] < 0.0) lo = std::max(lo, budget / cj[j]);
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      const int32_t r = d.vind[p];
      const double a = d.vval[p];
      const double u = u0 / rowlen[r];
      // A step t changes the slack by -a * t, and the slack must not fall below -u. In an equality
      // row it must not rise above u either, which gives the limit on the other side. Dividing by
      // a negative coefficient swaps the two sides.
      if (a > 0.0) {
        hi = std::min(hi, (slack[r] + u) / a);
        if (d.sense[r] == '=') lo = std::max(lo, (slack[r] - u) / a);
      } else if (a < 0.0) {
        lo = std::max(lo, (slack[r] + u) / a);
        if (d.sense[r] == '=') hi = std::min(hi, (slack[r] - u) / a);
      }
    }
    // The limits are widened to include 0, so a row that is already violated permits standing
    // still and never forces a move. A step may be partial: delta 0.3 with hi 0.1 gives 0.1.
    const double step = std::min(std::max(delta, std::min(lo, 0.0)), std::max(hi, 0.0));
    if (step == 0.0 || std::isnan(step)) continue;
    c.x[j] += step;
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      slack[d.vind[p]] -= d.vval[p] * step;
    }
    *changed = true;
  }
  return 0;
}

// Row repair in extended precision: single variables move to close a violated inequality row
// without opening another.
int extendedrepair(cleaner &c, bool *changed) {
  const mdldata &d = c.d;
  const double *cj = c.cost();
  // The search works on a copy; c.x is written only when at least one row has been closed.
  envvec<double> y(c.x, c.x + c.n, envallocator<double>(c.env));
  envvec<long double> resid(static_cast<size_t>(std::max(c.m, 1)), 0.0L,
                            envallocator<long double>(c.env));
  for (int32_t j = 0; j < c.n; ++j) {
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      resid[d.vind[p]] += static_cast<long double>(d.vval[p] * y[j]);
    }
  }
  const long double ft = c.ft;
  int32_t eqbad = 0, inbad = 0;
  for (int32_t i = 0; i < c.m; ++i) {
    // Residuals are activity minus right-hand side, the opposite sign of the slacks used
    // elsewhere, so a positive one means a violated inequality.
    resid[i] -= d.rhs[i];
    if (d.sense[i] == '=') {
      if (std::fabs(resid[i]) > ft) ++eqbad;
    } else if (resid[i] > ft) {
      ++inbad;
    }
  }
  // There must be an inequality to repair, and no equality may be out of tolerance, because only
  // single inequality rows are closed here.
  if (inbad < 1 || eqbad != 0) return 0;
  const double budget2 = 1e-9 * std::fabs(c.mip->objval) + 1e-9;
  int32_t remaining = inbad;
  for (int pass = 0; pass < 2 && remaining > 0; ++pass) {
    for (int32_t j = 0; j < c.n && remaining > 0; ++j) {
      const bool continuous = d.vtype[j] == 'C';
      // The first pass takes the continuous columns, the second the others, so integers are moved
      // only for rows still open after that.
      if (continuous != (pass == 0) || d.vlen[j] == 0) continue;
      const int64_t b = d.vbeg[j], e = b + d.vlen[j];
      int64_t bad = -1;
      bool two = false;
      for (int64_t p = b; p < e && !two; ++p) {
        if (resid[d.vind[p]] > ft) {
          two = bad >= 0;
          bad = p;
        }
      }
      // A column must touch exactly one violated row, since the step is computed from that row
      // alone.
      if (bad < 0 || two) continue;
      // This step brings the residual to zero: 0.5 with coefficient 2 gives -0.25.
      const double step = static_cast<double>(-resid[d.vind[bad]] / d.vval[bad]);
      const double newx = y[j] + step;
      if (!(newx > d.lb[j] - c.ft && newx < d.ub[j] + c.ft)) continue;
      if (!(std::fabs(cj[j] * step) < budget2)) continue;
      // Accepts values within IntFeasTol of an integer on either side. With 1e-5, 2.9999999 is
      // compared with 3 and passes, while 3.4 is compared with 3 and fails.
      if (pass == 1 && !(newx - std::floor(newx + c.ift) <= c.ift)) continue;
      bool ok = true;
      // All rows of the column are tested before anything is changed. An accepted step thus closes
      // one row and opens none, which is why remaining drops by exactly one.
      for (int64_t p = b; p < e && ok; ++p) {
        const int32_t r = d.vind[p];
        const long double nr = resid[r] + static_cast<long double>(d.vval[p] * step);
        ok = nr <= ft && (d.sense[r] != '=' || nr >= -ft);
      }
      if (!ok) continue;
      y[j] = newx;
      for (int64_t p = b; p < e; ++p) {
        resid[d.vind[p]] += static_cast<long double>(d.vval[p] * step);
      }
      --remaining;
    }
  }
  if (remaining < inbad) {
    c.assign(c.x, y.data());
    *changed = true;
  }
  return 0;
}

// The largest right-hand side and matrix coefficient exceed 1e10.
bool hugenumbers(const mdldata &d) {
  // One entry of either kind is enough: the first right-hand side or coefficient above 1e10 in
  // magnitude ends the search.
  for (int32_t i = 0; i < d.numconstrs; ++i) {
    if (std::fabs(d.rhs[i]) > 1e10) return true;
  }
  for (int32_t j = 0; j < d.numvars; ++j) {
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      if (std::fabs(d.vval[p]) > 1e10) return true;
    }
  }
  return false;
}

// A quadratic objective term over two continuous (or semi-continuous) variables.
bool continuousquad(const mdldata &d) {
  for (int32_t k = 0; k < d.numqnzs; ++k) {
    if (!integertype(d.vtype[d.qrow[k]]) && !integertype(d.vtype[d.qcol[k]])) return true;
  }
  return false;
}

// Runs the steps in a fixed order: snapping, then rounding with a re-solve, reduction of large
// values, repair of bounds and rows, and last the update of objective and bound. Each step starts
// from the point the previous one left in c.x.
int cleanupbody(ZLVmodel *model, workctr *work) {
  cleaner c(model, work);
  const mdldata &d = c.d;
  envallocator<double> alloc(c.env);
  envvec<double> y(static_cast<size_t>(std::max(c.n, 1)), 0.0, alloc);
  // Saved before snapping, because the steps overwrite the objective value and the comparisons at
  // the end need the original pair.
  const double entrybound = c.mip->objbound;
  const double entryval = c.mip->objval;
  bool improved = false;
  int rc = snapstep(c, y, &improved);
  if (rc != 0) return rc;
  const int32_t lazy = c.env->par[P_LazyConstraints].i;
  const bool gated =
      c.mc != 0 && c.env->par[P_DualReductions].i != 0 && lazy == 0 && !continuousquad(d);
  if (gated) {
    const int32_t level = c.env->submiplevel;
    // xs is the last accepted point, and va its violation with -1 for not measured. Nonlinear
    // models measure it now because the choice of mode reads it.
    envvec<double> xs(c.x, c.x + c.n, alloc);
    double va = -1.0;
    double maxx = -1.0;
    if (c.qnl) rc = c.viol(c.x, &va);
    if (rc != 0) return rc;
    bool bigints = false;
    for (int32_t j = 0; j < c.n; ++j) {
      bigints = bigints || (integertype(d.vtype[j]) && !(std::fabs(c.x[j]) < 2e9));
    }
    const int32_t focus = c.env->par[P_IntegralityFocus].i;
    // Mode 1 rounds in the first round and mode 0 skips the rounding. Setting 2 always asks for
    // it, while -1 and 1 need a sign of trouble first. Deep submodels and integers of 2e9 or more
    // rule it out.
    int mode = level <= 1 && !bigints &&
                       (c.mc == 2 ||
                        ((c.mc == -1 || c.mc == 1) &&
                         ((c.qnl && va > 10.0 * c.ft) || c.mip->nodecount > 30600 || focus > 0)))
                   ? 1
                   : 0;
    // At most two rounds run: a second one needs mode 0 in the first and sets mode 2, which leads
    // to the break below.
    for (;;) {
      bool stop = false;
      if (mode != 0) {
        rc = roundingcycle(c, mode, xs, &va, &improved, &stop);
        if (rc != 0) return rc;
        if (stop) break;
      }
      const bool reduce = level <= 1 && c.env->par[P_ZELV_PAR_FEASHELPER].i >= -1;
      const int32_t reducex = c.env->par[P_ZELV_PAR_REDUCEX].i;
      if (reduce && reducex >= 1 && !c.qnl) {
        rc = reducelocal(c, xs, &va, &maxx, &improved);
        if (rc != 0) return rc;
      }
      if (reduce && reducex >= 2 && d.numqnzs == 0) {
        rc = reducesolve(c, xs, &va, &maxx, &improved);
        if (rc != 0) return rc;
      }
      bool changed = false;
      // The repair tracks linear row slacks only, so models with nonlinear or general constraints
      // are kept out.
      if (!c.qnl && d.numgenconstrs == 0) {
        rc = boundrepair(c, &changed);
        if (rc != 0) return rc;
      }
      if (!c.qnl && d.numsos == 0 && d.numgenconstrs == 0 && level <= 1 && hugenumbers(d)) {
        rc = extendedrepair(c, &changed);
        if (rc != 0) return rc;
      }
      double o = 0.0;
      rc = c.obj(c.x, &o);
      if (rc != 0) return rc;
      if (c.mc == -1) {
        // Under the automatic setting, repairs that worsen the objective beyond the tolerance are
        // undone. As xs equals the point from before them, the earlier steps are kept.
        if (o > c.s * c.mip->objval + 1e-6 * std::fabs(o) + 1e-7) {
          changed = false;
          c.assign(c.x, xs.data());
          rc = c.obj(c.x, &o);
          if (rc != 0) return rc;
        } else {
          improved = improved || changed;
        }
      } else {
        improved = improved || changed;
      }
      const double old = c.s * c.mip->objval;
      c.mip->objval = c.s * o;
      if (old > o + 1e-6 + 1e-5 * std::fabs(old)) {
        logmsg(c.env, "\n");
        // An objective better than the proven bound shows that the bound was off numerically,
        // which is reported differently from an ordinary improvement.
        if (c.s * entrybound > o + 1e-10 + 1e-10 * std::fabs(old)) {
          logmsg(c.env, "Warning: cleanup yields a better solution due to numeric instability\n");
        } else {
          logmsg(c.env, "Cleanup yields a better solution\n");
        }
        improved = true;
      }
      // If the gap was closed on entry it stays closed. Otherwise the bound moves only when the
      // objective has passed it, as with bound 10 and objective 9.9 in a minimisation.
      if (entrybound - entryval == 0.0 || (c.mip->objval - entrybound) * c.s < 0.0) {
        c.mip->objbound = c.mip->objval;
      }
      bool small = true;
      for (int32_t j = 0; j < c.n && small; ++j) small = std::fabs(c.x[j]) < 2e9;
      // Only the automatic setting gets a second round, and only for a linear model without huge
      // values whose final point is still violated by 10 times FeasibilityTol or more.
      if (mode != 0 || c.mc != -1 || level > 1 || c.qnl || !small) break;
      rc = c.viol(c.x, &va);
      if (rc != 0) return rc;
      if (va < 10.0 * c.ft) break;
      mode = 2;
      // The repairs have changed c.x since the last acceptance, so xs must be refreshed before the
      // next rounding can fall back on it.
      c.assign(xs.data(), c.x);
    }
  }
  if (improved && lazy == 0) return lpcleanupsubmit(model, work);
  return 0;
}

}  // namespace

// Decides whether a point with objective o1, in minimisation form, may replace the incumbent; va
// and vc are the old and the new violation. A loss within the small tolerance e passes under any
// setting, a larger one only under setting 2 or, with -1 and IntegralityFocus on, in exchange for
// better feasibility.
int lpcleanupaccept(ZLVmodel *model, double o1, double va, double vc) {
  const ZLVenv *env = model->env;
  const double s = model->data->objsense == -1 ? -1.0 : 1.0;
  const double e = 1e-7 * std::fabs(o1) + 1e-8;
  const double d = o1 - s * model->mipinfo->objval;
  if (d <= e) return 1;
  const int32_t mc = env->par[P_ZELV_PAR_MIPCLEANUP].i;
  if (mc == 2) return 1;
  if (mc != -1 || env->par[P_IntegralityFocus].i == 0) return 0;
  if (va > env->par[P_FeasibilityTol].d) return 1;
  if (va > 1e-10 && vc <= 1e-13) return 1;
  // The permitted loss grows with the gain in feasibility. With o1 = 100, e is about 1e-5; if the
  // violation falls from 1e-7 to 1e-9, a loss of about 1e-3 is accepted.
  return d <= e * va / std::max(vc, 1e-13) ? 1 : 0;
}

// Announces the changed incumbent through the callback and then records it. Without a presolved
// search it goes straight to the solution pool; otherwise it is offered to the search's store, and
// the objective, bounds, counts and status are brought into line.
int lpcleanupsubmit(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  mdlmipinfo *mip = model->mipinfo;
  const double *x = mip->x;
  ZLVmodel *presolved = model->presolved;
  mipsearch *search = presolved != nullptr ? presolved->search : nullptr;
  if (search == nullptr || model->pretrans == nullptr) {
    int rc = cbinvokemipsol(env, nullptr, nullptr, x, 0, work);
    int added = 0;
    if (rc == 0) rc = pooladdsol(model, x, &added);
    return rc;
  }
  int rc = cbinvokemipsol(env, mipmainsearch(search), nullptr, x, 1, work);
  if (rc != 0) return rc;
  // The store holds points of the search's columns: the incumbent is crushed into them and
  // enters the store when the search's own check accepts it.
  const size_t pn = static_cast<size_t>(std::max(search->prob.n, 1));
  auto *px = static_cast<double *>(envmalloc(env, sizeof(double) * pn));
  if (px == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int incomplete = 0;
  const int crush =
      precrushsol(env, model->pretrans, nullptr, search->model, x, px, &incomplete, -4, work);
  // Only lack of memory is passed on. A point that cannot be crushed completely just stays out of
  // the store, and the figures below are still refreshed.
  if (crush == ZLV_ERROR_OUT_OF_MEMORY) rc = crush;
  double obj = 0.0;
  if (rc == 0 && crush == 0 && incomplete == 0 && solcheck(search, px, &obj) != 0) {
    int stored = 0;
    rc = solstoreinsert(search, px, SOL_HEURISTIC, work, obj, &stored);
  }
  envfree(env, px);
  if (rc != 0) return rc;
  // Internal values are in minimisation form; sp turns them back to the presolved model's sense.
  const double best = mipbestsolobj(search);
  const double sp = presolved->data->objsense == -1 ? -1.0 : 1.0;
  mdlmipinfo *pmip = presolved->mipinfo;
  // The solutions the model reports are the store's entries now (an improving duplicate
  // replaces the entries it matches), not the insertions ever made: a larger count would name
  // pool solutions that cannot be read.
  const solstore *store = mipmainsearch(search)->store;
  const int32_t count = store != nullptr ? store->count : 0;
  if (pmip != nullptr) {
    pmip->objval = sp * best;
    // Taking the minimum with best keeps a reported bound from lying beyond the incumbent.
    pmip->objbound = sp * std::min(mipobjbounds(search, 2), best);
    pmip->objboundc = sp * std::min(mipobjbounds(search, 0), best);
    pmip->solcount = count;
  }
  if (count > 0) mip->solcount = count;
  // A better incumbent can close the gap after the search has stopped. If the bound of the open
  // nodes now reaches the cutoff, the suboptimal status becomes optimal; the model's own status
  // follows only if it was suboptimal too.
  if (mip->status == ZLV_SUBOPTIMAL && mipopennodes(search) > 0.0 && best < 1e100 &&
      mipqueuebound(search) >= mipgapcutoff(env, best)) {
    mip->status = ZLV_OPTIMAL;
    if (model->status == ZLV_SUBOPTIMAL) model->status = ZLV_OPTIMAL;
  }
  return 0;
}

// The entry point. It makes sure that the data and the incumbent exist, which the cleaner reads
// without testing, and returns 0 when there is nothing to clean.
int lpcleanup(ZLVmodel *model, workctr *work) {
  mdlmipinfo *mip = model->mipinfo;
  if (mip == nullptr || mip->x == nullptr || model->data == nullptr) return 0;
  const mdldata &d = *model->data;
  // Points are read in the data's own form; data held scaled or with negated columns, and
  // structure whose violation is not measured here, keep their solution as it is.
  if (d.colscale != nullptr || d.negcols == 1 || d.numnlconstrs > 0 || d.numnlrows > 0 ||
      d.numnlobjterms > 0 || d.numpwlobjvars > 0 || d.numscenarios > 0) {
    return 0;
  }
  try {
    return cleanupbody(model, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
