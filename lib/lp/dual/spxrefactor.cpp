// Policies between simplex iterations: the refactorization rule, the shortening of the
// refactorization interval, the dual optimality and cutoff tests, and reduced-cost fixing.
#include "lp/dual/spxrefactor.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxprecision.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The default MarkowitzTol (1/128): a tolerance above it means the numerics were tightened, and
// the tests below then confirm their conclusions on a fresh factorization.
constexpr double kDefaultMarkowitzTol = 0.0078125;
// Margin taken off a reduced cost before it proves an objective bound for fixing.
constexpr double kRcFixMargin = 1e-6;
// A cutoff at or beyond this value means no cutoff.
constexpr double kNoCutoff = 1e100;

// Either sign is enough: a nonzero endfac, or a tolerance strictly above the default. A tolerance
// equal to the default does not count.
bool numericstightened(const spxwork *work) {
  return work->endfac != 0 || work->markowitztol > kDefaultMarkowitzTol;
}

template <typename T>
T *djof(spxwork *work) {
  return spxwidthof<T>(work).dj;
}

// The optimality test on the reduced costs of width T.
template <typename T>
void dualoptcheck(spxwork *work) {
  const int32_t n = work->n, nm = work->n + work->m;
  const double inf = work->infbound, opttol = work->opttol;
  const T *dj = djof<T>(work);
  const bool pwl = work->pwl != nullptr;
  int32_t *vstat = work->vstat;

  // A variable at an artificial bound whose reduced cost still points beyond it proves
  // unboundedness.
  for (int32_t j = 0; j < nm; j++) {
    // The low case needs pwl and a structural column, so without pwl just the upper side is
    // examined.
    const bool up = vstat[j] == VSTAT_UPPER && work->ub[j] >= inf;
    const bool low = pwl && j < n && vstat[j] == VSTAT_LOWER && work->lb[j] <= -inf;
    // This scan ends before any status changes, so an unbounded exit leaves vstat and the row copy
    // as they were. The first index found is the one reported.
    if ((up || low) && dj[j] > opttol) {
      work->entervar = -1;
      work->unbdvar = j;
      work->status = 5;
      return;
    }
  }
  // Drop the artificial bounds and continue from a recomputed basic solution.
  for (int32_t j = 0; j < nm; j++) {
    if (vstat[j] == VSTAT_UPPER && work->ub[j] >= inf) {
      vstat[j] = VSTAT_LOWER;
    } else if (pwl && j < n && vstat[j] == VSTAT_LOWER && work->lb[j] <= -inf) {
      vstat[j] = VSTAT_UPPER;
    } else {
      continue;
    }
    // An active row copy with uppersign -1 stores the entries of columns at upper negated, so a
    // move between the bounds has to negate them too. Slacks have no entries there.
    if (j < n) spxrowcopynegcol(work->rowcopy, work, j);
  }
  // With artbound at 0, a later spxdualoptcheck can reach status 2; the recompute flag makes it
  // return early until it is cleared.
  work->artbound = 0;
  work->recompute = 1;
}

}  // namespace

void spxrefactortest(int32_t u, int32_t ulimit, int64_t nnz1, int64_t nnz2, int32_t m,
                     int64_t spikennz, int32_t etannz, int32_t fillfrom, spxwork *work,
                     workctr *wc) {
  if (u >= ulimit) {
    work->request = 2;
    return;
  }
  const double md = m;
  if (u >= fillfrom) {
    // Example: m = 1000, etannz = 20, spikennz = 14000 give fill = (40 + 21000) * 1000 =
    // 21,040,000. With both counts 3000 and fillfrom = 10, f = 4500 and cost = min(40,000,000,
    // 20,250,000), so request becomes 10.
    const double fill = (2.0 * etannz + 1.5 * static_cast<double>(spikennz)) * md;
    const double f = static_cast<double>(nnz1) + static_cast<double>(nnz2) - 1.5 * md;
    const double cost = std::min(4.0 * fillfrom * md * md, f * f);
    if (fill - cost > 0) {
      work->request = 10;
      return;
    }
  }
  // The work rule is tried at u = 9, 19, 29 and so on, and needs a positive facwork. With nnz =
  // 10000 and facwork = 50000 it fires once more than 1,700,000 units have passed since facstart.
  if (u % 10 == 9 && work->facwork > 0) {
    const double w = wc != nullptr ? wc->work : 0.0;
    if (w - work->facstart > 100.0 * static_cast<double>(work->nnz) + 14.0 * work->facwork) {
      work->request = 10;
    }
  }
}

template <typename T>
void spxshrinkluint(spxwork *work) {
  if (work->env != nullptr && work->env->par[P_ZELV_PAR_LUINTERVAL].i > 0) return;
  const double root = std::trunc(std::sqrt(static_cast<double>(work->m)));
  // Example: m = 10000 and an interval of 100 give min(100, 90) = 90, and the next call gives 81.
  // For m = 3600 the root caps the first result at 60.
  double r = std::trunc(std::min(root, 0.9 * work->luinterval));
  r = std::max(r, 50.0);
  // The floor of 50 must not lengthen an interval that is already shorter, so the value changes
  // just when it drops.
  if (r < work->luinterval) {
    work->luinterval = static_cast<int32_t>(r);
    lufactor<T> *f = spxfactorof<T>(work);
    // The factor keeps its own update limit, which has to follow luinterval.
    if (f != nullptr) f->updlimit = work->luinterval;
  }
}

void spxshrinkluintsel(spxwork *work) {
  if (work->quad == 1) {
    spxshrinkluint<long double>(work);
  } else {
    spxshrinkluint<double>(work);
  }
}

void spxdualoptcheck(spxwork *work) {
  if (work->recompute == 1 || work->forcedleft > 0) return;
  // With a shift in place and no switch made yet, optimality is not concluded: the basis is
  // refactorized or the solution recomputed first.
  if (work->shiftstate != 0 && work->switchcount == 0) {
    if (numericstightened(work)) {
      work->request = 4;
    } else {
      work->recompute = 1;
    }
    return;
  }
  if (luupdatecount(work) > 0 && numericstightened(work)) {
    work->request = 4;
    return;
  }
  if (work->artbound == 0) {
    work->status = 2;
    return;
  }
  if (work->quad == 1) {
    dualoptcheck<long double>(work);
  } else {
    dualoptcheck<double>(work);
  }
}

double spxcutofftest(spxwork *work, double z) {
  if (work->artbound != 0 || work->forcedleft != 0 || z <= work->cutoff) return z;
  // Remembers the iteration at which z first exceeded the cutoff; 0 means not yet set. With
  // cutoffiter = 500 and pivots = 10, iterations 500 to 509 return here without a conclusion.
  // Without an environment, pivots = -1 imposes no wait.
  if (work->cutoffiter == 0) work->cutoffiter = work->iters;
  const ZLVenv *env = work->env;
  const double pivots = env != nullptr ? env->par[P_ZELV_PAR_CUTOFFPIVOTS].d : -1.0;
  if (work->iters < work->cutoffiter + pivots || work->shiftstate > 1 ||
      work->markowitztol > kDefaultMarkowitzTol) {
    return z;
  }
  const int32_t sublevel = env != nullptr ? env->submiplevel : 0;
  // From sublevel 2 on, neither this test nor the next one holds back status 6.
  if (work->objvalid == 0 && sublevel <= 1) {
    work->request = 2;
    return z;
  }
  if (luupdatecount(work) > 0 && work->endfac != 0 && sublevel < 2) {
    work->request = 2;
    return z;
  }
  work->status = 6;
  work->objbound = z;
  return z;
}

void spxrcfix(spxwork *work, int32_t count, const int32_t *list, workctr *wc) {
  const double *dj = work->vd.dj;
  if (dj == nullptr || work->rcfixa == nullptr || work->rcfixb == nullptr ||
      work->vtype == nullptr) {
    return;
  }
  const int32_t n = work->n;
  const double objval = work->objval, cutoff = work->cutoffmax;
  const bool hascutoff = cutoff < kNoCutoff;
  // A negative rcfixstate marks the first pass, which gives rcfixa and rcfixb their starting
  // values. It therefore covers the structural columns even when a list is passed.
  const bool first = work->rcfixstate < 0;
  int32_t nfixed = 0;

  auto visit = [&](int32_t j) {
    if (j < 0 || j >= n || work->vtype[j] == 'C') return;
    const int32_t st = work->vstat[j];
    double g = dj[j];
    // Undoes column and objective scaling so that the reduced cost is in the units of objval and
    // cutoffmax.
    if (work->colscale != nullptr) g /= work->colscale[j] * work->objscale;
    // Example: g = 2.5 and objval = 100 give 102.499999, which exceeds a cutoff of 102 and fixes
    // the column. A negative g leaves the bound at objval.
    const double bound = std::max(0.0, g - kRcFixMargin) + objval;
    if (first) {
      work->rcfixa[j] = st == VSTAT_LOWER ? bound : objval;
      work->rcfixb[j] = st == VSTAT_UPPER ? bound : objval;
    } else if (st == VSTAT_LOWER) {
      // Later passes keep the strongest bound seen so far, while the cutoff comparison below uses
      // the current one.
      work->rcfixa[j] = std::max(work->rcfixa[j], bound);
    } else if (st == VSTAT_UPPER) {
      work->rcfixb[j] = std::max(work->rcfixb[j], bound);
    }
    if (!hascutoff || bound <= cutoff) return;
    if (st == VSTAT_LOWER) {
      work->ub[j] = work->lb[j];
      // The new status matches neither branch, so a column listed twice is fixed and counted once.
      // Fixed columns do not belong in the row copy, hence the deletion that follows.
      work->vstat[j] = VSTAT_FIXED;
      spxrowcopydelcol(work->rowcopy, work, j);
      spxunflipcol(work, j, work->infbound);
      nfixed++;
    } else if (st == VSTAT_UPPER) {
      work->lb[j] = work->ub[j];
      work->vstat[j] = VSTAT_UPPERFIXED;
      spxrowcopydelcol(work->rowcopy, work, j);
      nfixed++;
    }
  };

  double units;
  if (first || count < 0) {
    for (int32_t j = 0; j < n; j++) visit(j);
    units = 8.0 * n;
  } else {
    for (int32_t k = 0; k < count; k++) visit(list[k]);
    units = 12.0 * count;
  }
  if (first) {
    // Turning the sign positive ends the first-pass state, so later calls add to rcfixcount
    // instead of restarting it.
    work->rcfixstate = -work->rcfixstate;
    work->rcfixcount = nfixed;
  } else {
    work->rcfixcount += nfixed;
  }
  if (wc != nullptr) workadd(wc, units * wc->rate);
}

void spxunflipcol(spxwork *work, int32_t j, double limit) {
  mdldata *d = work->model != nullptr ? mdlsolvedata(work->model) : nullptr;
  if (d == nullptr || !mdlcolnegated(d, j) || !(d->ub[j] < limit)) return;
  // Both old bounds are read before either is written, because negation swaps them: [-5, -2]
  // becomes [2, 5].
  const double oldlb = d->lb[j], oldub = d->ub[j];
  d->lb[j] = -oldub;
  d->ub[j] = -oldlb;
  d->obj[j] = -d->obj[j];
  const int64_t beg = d->vbeg[j], end = beg + d->vlen[j];
  for (int64_t t = beg; t < end; t++) d->vval[t] = -d->vval[t];
  work->rowserial = 0;
  // The row-wise matrix must agree with the negated column. It has no link from a column entry to
  // its row position, so each row of the column is searched for j.
  if (work->rowbeg != nullptr) {
    for (int64_t t = beg; t < end; t++) {
      const int32_t i = d->vind[t];
      const int64_t rbeg = work->rowbeg[i], rend = rbeg + work->rowcnt[i];
      for (int64_t s = rbeg; s < rend; s++) {
        if (work->rowind[s] == j) {
          work->rowval[s] = -work->rowval[s];
          break;
        }
      }
    }
  }
  d->bndflags[j] = 0;
}

// The template body lives in this source file, so both widths are instantiated here for callers
// elsewhere.
template void spxshrinkluint<double>(spxwork *work);
template void spxshrinkluint<long double>(spxwork *work);

}  // namespace zelvon
