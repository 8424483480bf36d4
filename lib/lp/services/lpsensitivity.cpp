// Sensitivity ranging of an optimal simplex basis by primal ratio tests on the basis columns
// (bounds, right-hand sides) and dual ratio tests on tableau rows (objective coefficients).
#include "lp/services/lpsensitivity.h"

#include <algorithm>
#include <cmath>

#include "env/params/parsaver.h"
#include "lp/factor/lusolve.h"
#include "lp/services/spxsolget.h"
#include "lp/dual/spxsolve.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The ratio tests mark an unlimited side with the work area's infbound. The callers test for that
// value before unscaling and store this constant instead, so a scale factor never multiplies it.
constexpr double SA_BIG = 1e100;
// Entries of a solved column or tableau row at most this large take no part in a ratio test.
constexpr double SA_PIVOTDROP = 1e-10;

// ready() and the three public range functions share this test, so the factor checked for
// freshness is the one the ranging then solves with.
bool extwidth(const spxwork *w) { return w->quad != 0 && w->factorext != nullptr; }

template <typename T>
bool freshfactor(spxwork *w) {
  const lufactor<T> *f = spxfactorof<T>(w);
  return f != nullptr && f->basishead != nullptr && f->updcount == 0 && f->refactorneeded == 0;
}

// A QP record passes here too; preparedwork turns it away later.
bool ready(spxwork *w) {
  if (w->dualrec == nullptr && w->qprec == nullptr) return false;
  return extwidth(w) ? freshfactor<long double>(w) : freshfactor<double>(w);
}

// Calls fn(k, j) for the k-th addressed object j; false when an index is out of range.
template <typename Fn>
bool foreachitem(int32_t n, int start, int count, const int *list, Fn fn) {
  if (count < 0) {
    for (int32_t j = 0; j < n; ++j) fn(j, j);
    return true;
  }
  // All indices are checked before the first call of fn, so a bad one leaves the output arrays
  // untouched: with n = 5, start = 3 and count = 3, index 5 fails and nothing is written for 3 and
  // 4.
  for (int k = 0; k < count; ++k) {
    const int j = list != nullptr ? list[k] : start + k;
    if (j < 0 || j >= n) return false;
  }
  for (int k = 0; k < count; ++k) fn(k, list != nullptr ? list[k] : start + k);
  return true;
}

// Internal value of the basic variable at basis position p.
template <typename T>
double basicvalue(spxwork *w, int32_t p, int32_t v) {
  double x = static_cast<double>(spxwidthof<T>(w).xb[p]);
  // The dual simplex keeps absolute basic values; otherwise they are offsets from a finite
  // lower bound.
  if (w->dualrec == nullptr && w->pwl == nullptr && w->lb[v] > -w->infbound) x += w->lb[v];
  return x;
}

// Multiplying an internal value or bound of column j by this gives the caller's value. Objective
// coefficients go the other way and are divided by it, as in saobj.
double colfactor(const spxwork *w, int32_t j) {
  return w->colscale != nullptr ? w->colscale[j] : 1.0;
}

bool negatedcol(ZLVmodel *model, int32_t j) {
  const mdldata *sd = mdlsolvedata(model);
  return sd != nullptr && mdlcolnegated(sd, j);
}

}  // namespace

int spxsaprepare(ZLVmodel *model, workctr *wc) {
  spxwork *w = model->lpwork;
  if (w == nullptr || model->data == nullptr || model->status != ZLV_OPTIMAL) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  // A usable factor returns here, before any parameter or the callback is touched.
  if (ready(w)) return 0;
  ZLVenv *env = model->env;
  parsaver saved(env);
  const usercallbackfn callback = env->callback;
  // The callback is detached so that the repeated solves do not call into user code. From here to
  // the restore below, the function must leave the loop by break, not by return.
  env->callback = nullptr;
  int code = saved.setint(P_ZELV_PAR_SIMPLEXENDFAC, 1);
  if (code == 0) code = saved.setint(P_OutputFlag, -1);
  if (code == 0) code = saved.setint(P_Sifting, 0);
  bool fresh = false;
  int solves = 0;
  // A solve can end optimal with a factor that still carries updates, so it is repeated until
  // ready() holds, ten times at most.
  while (code == 0 && solves < 10) {
    code = spxsolve(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wc);
    ++solves;
    if (code != 0) break;
    // The work area is fetched again after each solve; the pointer taken at the top is not relied
    // on.
    w = model->lpwork;
    if (w == nullptr || model->status != ZLV_OPTIMAL) {
      code = ZLV_ERROR_NUMERIC;
      break;
    }
    if (ready(w)) {
      fresh = true;
      break;
    }
  }
  saved.restore();
  env->callback = callback;
  if (code != 0) return code;
  if (!fresh) return ZLV_ERROR_NUMERIC;
  // Iterations in the last solve, or more than one solve, mean the final basis may differ from the
  // one the caller's solve ended with. The ranges then describe the final basis, which earns a
  // warning but not an error.
  if (solves > 1 || w->iters != 0) {
    logmsg(env, "Warning: basis changed during sensitity analysis.\n");
  }
  return 0;
}

// Solves B z = a_j. Raising j by t moves the basic variable at position p by -t * z_p, so each
// entry above the drop tolerance limits the step through one bound in each direction, and the
// smallest limit wins.
template <typename T>
void spxsastep(spxwork *w, int32_t j, double *down, double *up, workctr *wc) {
  const double inf = w->infbound;
  *down = *up = inf;
  const int32_t m = w->m;
  lufactor<T> *f = spxfactorof<T>(w);
  spxreadvec<T> in(w->env, m), out(w->env, m);
  if (!in.ok() || !out.ok()) return;
  // The column of j in row space (a slack: the unit vector of its row).
  if (j >= w->n) {
    in.unit(m, j - w->n);
  } else {
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    int32_t c = 0;
    for (int64_t t = b; t < e; ++t) {
      in.v.idx[c] = w->colind[t];
      in.v.val[c++] = static_cast<T>(w->colval[t]);
    }
    in.v.count = c;
  }
  // An empty column moves no basic variable, so both steps stay unlimited and no solve is needed.
  if (in.v.count == 0) return;
  {
    spxreadlock lock;
    luftran(f, &in.v, &out.v, 0, wc);
  }
  // A negative count marks a dense result, where the entry's place is the basis position itself;
  // otherwise idx holds the position.
  const int32_t cnt = out.v.count < 0 ? m : out.v.count;
  for (int32_t t = 0; t < cnt; ++t) {
    const double a = static_cast<double>(out.v.val[t]);
    if (std::fabs(a) <= SA_PIVOTDROP) continue;
    const int32_t p = out.v.count < 0 ? t : out.v.idx[t];
    const int32_t v = f->basishead[p];
    const double x = basicvalue<T>(w, p, v);
    const double l = w->lb[v], u = w->ub[v];
    const bool hasl = l > -inf, hasu = u < inf;
    auto lower = [](double *lim, double r) {
      if (r < *lim) *lim = r;
    };
    // With a = 2, x = 5 and bounds 1 and 11, raising j drives x down to 1 after (5 - 1) / 2 = 2,
    // and lowering j drives it up to 11 after (11 - 5) / 2 = 3. A value slightly outside its bound
    // gives a negative ratio, which the final clamp turns into a zero step.
    if (a > 0) {
      if (hasl) lower(up, (x - l) / a);
      if (hasu) lower(down, (u - x) / a);
    } else {
      if (hasu) lower(up, (x - u) / a);
      if (hasl) lower(down, (l - x) / a);
    }
  }
  *down = std::max(*down, 0.0);
  *up = std::max(*up, 0.0);
}

template void spxsastep<double>(spxwork *, int32_t, double *, double *, workctr *);
template void spxsastep<long double>(spxwork *, int32_t, double *, double *, workctr *);

namespace {

template <typename T>
int sabound(ZLVmodel *model, int start, int count, const int *list, double *lblow, double *lbup,
            double *ublow, double *ubup, workctr *wc) {
  spxwork *w = model->lpwork;
  const double inf = w->infbound;
  const bool ok = foreachitem(w->n, start, count, list, [&](int k, int32_t j) {
    const double t = colfactor(w, j);
    const double l = w->lb[j], u = w->ub[j];
    const bool hasl = l > -inf, hasu = u < inf;
    const int32_t st = w->vstat[j];
    double r[4];  // SALBLow, SALBUp, SAUBLow, SAUBUp
    if (st == VSTAT_FREE) {
      r[0] = -SA_BIG, r[1] = SA_BIG, r[2] = -SA_BIG, r[3] = SA_BIG;
    } else if (st == VSTAT_LOWER || st == VSTAT_UPPER) {
      double down = 0, up = 0;
      spxsastep<T>(w, j, &down, &up, wc);
      // The variable sits on its lower bound and moves with it, so the primal step limits that
      // bound, which also may not pass the upper one. With l = 1, u = 5, down = 3, up = 8 and no
      // scaling, the lower bound ranges over -2 to 5 and the idle upper bound from 1 upwards.
      if (st == VSTAT_LOWER) {
        r[0] = down >= inf ? -SA_BIG : (l - down) * t;
        r[1] = hasu ? std::min(u, l + up) * t : (up >= inf ? SA_BIG : (l + up) * t);
        r[2] = l * t;
        r[3] = SA_BIG;
      } else {
        r[0] = -SA_BIG;
        r[1] = u * t;
        r[2] = hasl ? std::max(l, u - down) * t : (down >= inf ? -SA_BIG : (u - down) * t);
        r[3] = up >= inf ? SA_BIG : (u + up) * t;
      }
    } else if (st < 0) {
      // The remaining nonbasic states get no room: both ends of each range are the present bound.
      r[0] = r[1] = l * t;
      r[2] = r[3] = u * t;
    } else {
      // For a basic variable the state is its basis position. Neither bound holds it, so each may
      // move until it meets the value: x = 4 within 0 and 10 lets the lower bound rise to 4 and
      // the upper fall to 4. The max and min keep the present bound in range when x lies slightly
      // outside it.
      const double x = basicvalue<T>(w, st, j);
      r[0] = -SA_BIG;
      r[1] = std::max(l, x) * t;
      r[2] = std::min(u, x) * t;
      r[3] = SA_BIG;
    }
    // Negation turns the upper bound into the caller's lower one, so the pairs trade places as
    // well as signs: {1, 5, 2, 1e100} becomes {-1e100, -2, -5, -1}. The first two entries are
    // saved because they are overwritten first.
    if (negatedcol(model, j)) {
      const double a = r[0], b = r[1];
      r[0] = -r[3], r[1] = -r[2], r[2] = -b, r[3] = -a;
    }
    if (lblow != nullptr) lblow[k] = r[0];
    if (lbup != nullptr) lbup[k] = r[1];
    if (ublow != nullptr) ublow[k] = r[2];
    if (ubup != nullptr) ubup[k] = r[3];
  });
  return ok ? 0 : ZLV_ERROR_DATA_NOT_AVAILABLE;
}

template <typename T>
int sarhs(ZLVmodel *model, int start, int count, const int *list, double *low, double *up,
          workctr *wc) {
  spxwork *w = model->lpwork;
  const double inf = w->infbound;
  const bool ok = foreachitem(w->m, start, count, list, [&](int k, int32_t i) {
    const int32_t v = w->n + i;
    const double r = w->rowscale != nullptr ? 1.0 / w->rowscale[i] : 1.0;
    const double b = w->rhs[i];
    const char sense = w->rowsense != nullptr ? w->rowsense[i] : '<';
    const int32_t st = w->vstat[v];
    double lo, hi;
    // A nonbasic slack means the row is binding. Raising the right-hand side acts like lowering
    // the slack, so the slack's down step gives the upper limit and its up step the lower: b = 10,
    // dn = 4, upv = 1 gives 9 to 14.
    if (st < 0) {
      double dn = 0, upv = 0;
      spxsastep<T>(w, v, &dn, &upv, wc);
      lo = upv >= inf ? -SA_BIG : (b - upv) * r;
      hi = dn >= inf ? SA_BIG : (b + dn) * r;
    } else if (sense == '=') {
      lo = hi = b * r;
    } else {
      // A basic slack of 3 under b = 10 lets the right-hand side fall to 7 and rise without limit.
      lo = (b - std::max(0.0, basicvalue<T>(w, st, v))) * r;
      hi = SA_BIG;
    }
    // A '>' row is held with its signs reversed, so 7 to 1e100 becomes -1e100 to -7 for the
    // caller.
    if (sense == '>') std::swap(lo, hi), lo = -lo, hi = -hi;
    if (low != nullptr) low[k] = lo;
    if (up != nullptr) up[k] = hi;
  });
  return ok ? 0 : ZLV_ERROR_DATA_NOT_AVAILABLE;
}

template <typename T>
int saobj(ZLVmodel *model, int start, int count, const int *list, double *low, double *up,
          workctr *wc) {
  spxwork *w = model->lpwork;
  const int32_t n = w->n, m = w->m, nm = n + m;
  const double inf = w->infbound;
  lufactor<T> *f = spxfactorof<T>(w);
  const double s = w->objscale != 0.0 ? w->objscale : 1.0;
  // A negative sense and a negated column each reverse the cost's sign. Together they cancel, so
  // the range is mirrored at the end when exactly one of them applies.
  const double sense = w->objsense < 0 ? -1.0 : 1.0;
  // One block holds the m duals, the n + m reduced costs and the m entries of a row of B^-1;
  // freeing y releases all three.
  const size_t cells = static_cast<size_t>(nm) + 2 * static_cast<size_t>(m) + 1;
  double *y = static_cast<double *>(envmalloc(w->env, sizeof(double) * cells));
  if (y == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double *d = y + m;        // oriented reduced costs (non-negative at an optimal basis)
  double *rowp = d + nm;    // row p of B^-1
  spxreadvec<T> e(w->env, m), res(w->env, m);
  int code = e.ok() && res.ok() ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
  if (code == 0) {
    spxreadlock lock;
    code = spxbasisduals<T>(w, y, wc);
  }
  if (code != 0) {
    envfree(w->env, y);
    return code;
  }
  for (int32_t v = 0; v < nm; ++v) {
    const double dj = w->vstat[v] >= 0 ? 0.0 : spxinternaldj(w, y, v);
    d[v] = w->vstat[v] == VSTAT_UPPER ? -dj : dj;
  }
  const bool ok = foreachitem(n, start, count, list, [&](int kk, int32_t j) {
    const double k = 1.0 / (colfactor(w, j) * s);
    const double c = w->cost[j];
    const int32_t st = w->vstat[j];
    double lo, hi;
    if (st == VSTAT_FREE) {
      lo = hi = c * k;
    } else if (st == VSTAT_LOWER) {
      // The reduced cost moves one for one with the variable's own cost, so at the lower bound the
      // cost can drop by d[j] before the sign turns: c = 5 and d = 2 give 3 upwards.
      lo = (c - d[j]) * k, hi = SA_BIG;
    } else if (st == VSTAT_UPPER) {
      lo = -SA_BIG, hi = (c + d[j]) * k;
    } else if (st < 0) {
      lo = -SA_BIG, hi = SA_BIG;
    } else {
      // Tableau row of position st over the nonbasic variables: rho_k = (e_st^T B^-1) a_k,
      // negated for variables at their upper bound so that every d_k reads non-negative.
      e.unit(m, st);
      res.clear(m);
      {
        spxreadlock lock;
        lubtran(f, &e.v, &res.v, wc);
      }
      res.todense(m, rowp);
      for (int32_t i = 0; i < m; ++i) {
        if (std::fabs(rowp[i]) <= w->zerotol) rowp[i] = 0.0;
      }
      double dn = inf, upv = inf;
      bool pinned = false;
      for (int32_t v = 0; v < nm && !pinned; ++v) {
        const int32_t sv = w->vstat[v];
        // Basic variables have no reduced cost to protect, and states below VSTAT_FREE, treated
        // above as unlimited in cost, cannot block either.
        if (sv >= 0 || sv < VSTAT_FREE) continue;
        double rho;
        if (v >= n) {
          rho = rowp[v - n];
        } else {
          rho = 0.0;
          const int64_t b = w->colbeg[v], en = b + w->colcnt[v];
          for (int64_t t = b; t < en; ++t) rho += rowp[w->colind[t]] * w->colval[t];
        }
        if (std::fabs(rho) < SA_PIVOTDROP) continue;
        // A free nonbasic variable needs a zero reduced cost, so any change of this cost that
        // reaches it ends optimality. The range shrinks to the present coefficient.
        if (sv == VSTAT_FREE) {
          pinned = true;
          break;
        }
        if (sv == VSTAT_UPPER) rho = -rho;
        // Raising the basic cost by t changes d[v] by -t * rho. With d = 6, rho = 2 allows a rise
        // of 3, and rho = -3 allows a fall of 2. The comparison multiplies, so a division happens
        // just when the limit tightens.
        if (rho > 0) {
          if (d[v] < rho * upv) upv = d[v] / rho;
        } else if (d[v] < -rho * dn) {
          dn = -d[v] / rho;
        }
      }
      if (pinned) {
        dn = upv = 0.0;
      }
      dn = std::max(dn, 0.0);
      upv = std::max(upv, 0.0);
      lo = dn >= inf ? -SA_BIG : (c - dn) * k;
      hi = upv >= inf ? SA_BIG : (c + upv) * k;
    }
    // The internal cost is the caller's times ModelSense, negated again for a negated column.
    if ((sense == 1.0) == negatedcol(model, j)) std::swap(lo, hi), lo = -lo, hi = -hi;
    if (low != nullptr) low[kk] = lo;
    if (up != nullptr) up[kk] = hi;
  });
  envfree(w->env, y);
  return ok ? 0 : ZLV_ERROR_DATA_NOT_AVAILABLE;
}

// The work area after a successful preparation, for an LP whose sizes match the model.
int preparedwork(ZLVmodel *model, workctr *wc) {
  const int code = spxsaprepare(model, wc);
  if (code != 0) return code;
  const spxwork *w = model->lpwork;
  // Results are indexed by the model's own columns and rows, so a work area of other dimensions
  // cannot be mapped back and is refused.
  if (w->qprec != nullptr || w->n != model->data->numvars || w->m != model->data->numconstrs) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  return 0;
}

}  // namespace

int spxsaobj(ZLVmodel *model, int start, int count, const int *list, double *low, double *up,
             workctr *wc) {
  const int code = preparedwork(model, wc);
  if (code != 0) return code;
  // The width is read after the preparation, because a re-solve may have changed the work area.
  return extwidth(model->lpwork) ? saobj<long double>(model, start, count, list, low, up, wc)
                                 : saobj<double>(model, start, count, list, low, up, wc);
}

int spxsabound(ZLVmodel *model, int start, int count, const int *list, double *lblow,
               double *lbup, double *ublow, double *ubup, workctr *wc) {
  const int code = preparedwork(model, wc);
  if (code != 0) return code;
  return extwidth(model->lpwork)
             ? sabound<long double>(model, start, count, list, lblow, lbup, ublow, ubup, wc)
             : sabound<double>(model, start, count, list, lblow, lbup, ublow, ubup, wc);
}

int spxsarhs(ZLVmodel *model, int start, int count, const int *list, double *low, double *up,
             workctr *wc) {
  const int code = preparedwork(model, wc);
  if (code != 0) return code;
  return extwidth(model->lpwork) ? sarhs<long double>(model, start, count, list, low, up, wc)
                                 : sarhs<double>(model, start, count, list, low, up, wc);
}

int spxsaobjsel(ZLVmodel *model, int start, int length, const int *list, double *values, int upper,
                workctr *wc) {
  return spxsaobj(model, start, length, list, upper ? nullptr : values, upper ? values : nullptr,
                  wc);
}

int spxsaboundsel(ZLVmodel *model, int start, int length, const int *list, double *values, int ub,
                  int upper, workctr *wc) {
  double *out[4] = {nullptr, nullptr, nullptr, nullptr};
  // The slot follows the argument order of spxsabound: ub = 1 with upper = 0 gives slot 2, the low
  // end of the upper bound's range. The other three stay null and are skipped.
  out[(ub ? 2 : 0) + (upper ? 1 : 0)] = values;
  return spxsabound(model, start, length, list, out[0], out[1], out[2], out[3], wc);
}

int spxsarhssel(ZLVmodel *model, int start, int length, const int *list, double *values, int upper,
                workctr *wc) {
  return spxsarhs(model, start, length, list, upper ? nullptr : values, upper ? values : nullptr,
                  wc);
}

}  // namespace zelvon
