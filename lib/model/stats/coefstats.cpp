// Coefficient statistics and the large-bound warning.
#include "model/stats/coefstats.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "env/attrs/attrstats.h"
#include "env/params/params.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "nonlinear/expr/nlstats.h"
#include "nonlinear/genconstr/gccols.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double EMPTY_MIN = 1e100;  // a range minimum that saw no value
constexpr double RANGE_EPS = 1e-10;
constexpr double BIG_BOUND = 1e9;

// Positions in the statistics of attrgetmodelstats.
enum statpos : int {
  // These are indices into the array that attrgetmodelstats fills, from MAXOBJ at 0 to MINQCRHS at
  // 15, so inserting or reordering a name would silently read the wrong statistic. Each maximum
  // sits directly before its minimum.
  MAXOBJ, MINOBJ, MAXQOBJ, MINQOBJ, MAXRHS, MINRHS, MAXBOUND, MINBOUND,
  MAXCOEFF, MINCOEFF, MAXQC, MINQC, MAXQCL, MINQCL, MAXQCRHS, MINQCRHS
};

// Tracks the extent of absolute values. The empty state is max 0 and min 1e100, so the first
// ordinary value sets both: adding -3 and then 0.5 gives max 3 and min 0.5. A value of 0 counts as
// seen and pulls min down to 0.
struct range {
  double max = 0.0;
  double min = EMPTY_MIN;
  void add(double v) {
    v = std::fabs(v);
    max = std::max(max, v);
    min = std::min(min, v);
  }
  bool seen() const { return min < EMPTY_MIN; }
};

// A range of exactly k decades counts as k: the 1e-10 that guards log10(0) shifts a range such
// as [1e-3, 1e9] just below 12.
constexpr double DECADE_SLACK = 1e-6;

// Decades between a and b.
double decades(double a, double b) {
  // Adding 1e-10 to both arguments keeps a zero finite: it counts as 1e-10, so a range from 0 to 1
  // spans 10 decades. For 1e9 and 1e-3 the logarithms differ by about 11.99999996, and the slack
  // lifts that just over 12, so a test for >= 12 holds.
  return std::log10(a + RANGE_EPS) - std::log10(b + RANGE_EPS) + DECADE_SLACK;
}

// Middle points (all but the first and last) of point lists with at least three points.
void middlepoints(const double *xs, const double *ys, int32_t count, range *x, range *y) {
  // With k + 1 < count, lists of 0, 1 or 2 points add nothing; of 4 points, those at positions 1
  // and 2 are taken.
  for (int32_t k = 1; k + 1 < count; ++k) {
    x->add(xs[k]);
    y->add(ys[k]);
  }
}

struct gcranges {
  range pwlx, pwly, maxconst, minconst, indcoef, indrhs;
};

void gatherranges(ZLVmodel *model, gcranges *g) {
  double r[GCR_COUNT];
  gccoefranges(model, r);
  // The braces fill a range in field order, max before min; with a pair swapped, seen() would test
  // the maximum.
  g->pwlx = {r[GCR_MAXPWLX], r[GCR_MINPWLX]};
  g->pwly = {r[GCR_MAXPWLY], r[GCR_MINPWLY]};
  g->maxconst = {r[GCR_MAXMAXC], r[GCR_MINMAXC]};
  g->minconst = {r[GCR_MAXMINC], r[GCR_MINMINC]};
  g->indcoef = {r[GCR_MAXINDCOEF], r[GCR_MININDCOEF]};
  g->indrhs = {r[GCR_MAXINDRHS], r[GCR_MININDRHS]};
}

// Takes the low end first, the reverse of the order in statpos and range. Only one digit is
// printed, so 1234 shows as 1e+03, while the warnings compare the unrounded values.
void printrange(ZLVenv *env, const char *label, double lo, double hi) {
  logmsg(env, "  %s[%.0e, %.0e]\n", label, lo, hi);
}

// "x and y", "x" or "y" values of middle points too large.
bool largemiddle(ZLVenv *env, const range &x, const range &y, const char *what) {
  // One side above 1e7 is enough: x up to 5e7 with y up to 10 is reported as "x". The result tells
  // the caller whether to set its warned flag.
  if (!x.seen() || !y.seen() || (x.max <= 1e7 && y.max <= 1e7)) return false;
  const char *which = x.max > 1e7 && y.max > 1e7 ? "x and y" : (x.max > 1e7 ? "x" : "y");
  logmsg(env, "Warning: Model contains large %s values for middle points of %s\n", which, what);
  return true;
}

}  // namespace

// Gathers every range first, then prints the block, then holds the same ranges against fixed
// limits. Errors can only arise while gathering, so a failing call leaves no half-printed block.
int statcoefstats(ZLVmodel *model, int mode) {
  if (optasyncstate(model) != 0) return 0;
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  double s[STAT_COUNT];
  int rc = attrgetmodelstats(model, s);
  if (rc != 0) return rc;
  range pwlx, pwly;
  const bool pwlobj = d.numpwlobjvars > 0 && d.ptcount != nullptr;
  if (pwlobj) {
    for (int32_t j = 0; j < d.numvars; ++j) {
      middlepoints(d.ptx + d.ptstart[j], d.pty + d.ptstart[j], d.ptcount[j], &pwlx, &pwly);
    }
  }
  gcranges g;
  const bool gencons = d.numgenconstrs > 0;
  if (gencons) gatherranges(model, &g);
  // Nonlinear ranges: the objective's constants, and one constraint range merged over the
  // nonlinear constraints and the nonlinear general constraints.
  double nlobjmax = 0.0, nlobjmin = EMPTY_MIN, nlconmax = 0.0, nlconmin = EMPTY_MIN;
  double nlrhsmax = 0.0;
  const bool nlparts = d.nl != nullptr || modelhasnlcons(model) != 0;
  if (nlparts) {
    nlstats(model, &nlobjmax, &nlobjmin, &nlconmax, &nlconmin, &nlrhsmax);
    // The start values 0 and 1e100 are neutral in the merge below, so the constraint range stays
    // as it was if nlrowstats leaves them untouched.
    double rowmax = 0.0, rowmin = EMPTY_MIN;
    rc = nlrowstats(model, &rowmax, &rowmin);
    if (rc != 0) return rc;
    nlconmax = std::max(nlconmax, rowmax);
    nlconmin = std::min(nlconmin, rowmin);
  }
  // Mode 0 ends here, after the gathering, so its caller still receives an error from
  // attrgetmodelstats or nlrowstats.
  if (mode == 0) return 0;

  logmsg(env, mode == 2 ? "Coefficient statistics after scaling:\n" : "Coefficient statistics:\n");
  printrange(env, "Matrix range     ", s[MINCOEFF], s[MAXCOEFF]);
  // The matrix, objective, bounds and RHS lines are printed for every model; the quadratic classes
  // appear only when their maximum is not 0.
  if (s[MAXQC] != 0.0) printrange(env, "QMatrix range    ", s[MINQC], s[MAXQC]);
  if (s[MAXQCL] != 0.0) printrange(env, "QLMatrix range   ", s[MINQCL], s[MAXQCL]);
  printrange(env, "Objective range  ", s[MINOBJ], s[MAXOBJ]);
  if (s[MAXQOBJ] != 0.0) printrange(env, "QObjective range ", s[MINQOBJ], s[MAXQOBJ]);
  printrange(env, "Bounds range     ", s[MINBOUND], s[MAXBOUND]);
  printrange(env, "RHS range        ", s[MINRHS], s[MAXRHS]);
  if (s[MAXQCRHS] != 0.0) printrange(env, "QRHS range       ", s[MINQCRHS], s[MAXQCRHS]);
  if (pwlobj && pwlx.seen() && pwly.seen()) {
    printrange(env, "PWLObj x range   ", pwlx.min, pwlx.max);
    printrange(env, "PWLObj obj range ", pwly.min, pwly.max);
  }
  if (gencons) {
    if (g.pwlx.seen() && g.pwly.seen()) {
      printrange(env, "PWLCon x range   ", g.pwlx.min, g.pwlx.max);
      printrange(env, "PWLCon y range   ", g.pwly.min, g.pwly.max);
    }
    if (g.indrhs.seen()) printrange(env, "GenCon rhs range ", g.indrhs.min, g.indrhs.max);
    if (g.indcoef.seen()) printrange(env, "GenCon coe range ", g.indcoef.min, g.indcoef.max);
    // The constants of MAX and MIN constraints share one printed line, although the warnings
    // further down judge them separately.
    const double cmin = std::min(g.maxconst.min, g.minconst.min);
    if (cmin < EMPTY_MIN) {
      printrange(env, "GenCon const rng ", cmin, std::max(g.maxconst.max, g.minconst.max));
    }
  }
  if (nlhasobj(model) != 0 && nlobjmin < EMPTY_MIN) {
    printrange(env, "NLObj coe range  ", nlobjmin, nlobjmax);
  }
  if (nlparts && nlconmin < EMPTY_MIN) printrange(env, "NLCon coe range  ", nlconmin, nlconmax);

  bool warned = false;
  // For fixed texts only. A warning with inserted words calls logmsg itself and must set warned
  // too, or the closing advice would be missing.
  auto warn = [&](const char *text) {
    logmsg(env, "%s", text);
    warned = true;
  };
  // The spread is tested before the size, so at most one of the two messages appears. Coefficients
  // from 1 to 5e8 span about 8.7 decades and pass the first test, but exceed 1e8 and get the
  // second message.
  if (decades(s[MAXCOEFF], s[MINCOEFF]) >= 12) {
    warn("Warning: Model contains large matrix coefficient range\n");
  } else if (s[MAXCOEFF] > 1e8) {
    warn("Warning: Model contains large matrix coefficients\n");
  }
  if (s[MAXOBJ] > 1e9) warn("Warning: Model contains large objective coefficients\n");
  if (s[MAXRHS] > 1e9) warn("Warning: Model contains large rhs\n");
  if (s[MAXBOUND] > 1e9) warn("Warning: Model contains large bounds\n");
  const char *subject =
      d.numqconstrs >= 2 ? "Quadratic constraints contain" : "Quadratic constraint contains";
  if (s[MAXQC] != 0.0) {
    // Quadratic coefficients are held to 10 decades, not the 12 used for linear ones: 1e-4 to 1e6
    // warns here, but would not on the linear part.
    if (decades(s[MAXQC], s[MINQC]) >= 10) {
      logmsg(env, "Warning: %s large coefficient range\n", subject);
      warned = true;
    } else if (s[MAXQC] > 1e8) {
      logmsg(env, "Warning: %s large coefficients\n", subject);
      warned = true;
    }
  }
  if (s[MAXQCL] != 0.0) {
    if (decades(s[MAXQCL], s[MINQCL]) >= 12) {
      logmsg(env, "Warning: %s large coefficient range on linear part\n", subject);
      warned = true;
    } else if (s[MAXQCL] > 1e8) {
      logmsg(env, "Warning: %s large coefficients on linear part\n", subject);
      warned = true;
    }
  }
  if (s[MAXQCRHS] > 1e9) warn("Warning: Model contains large rhs on quadratic constraints\n");
  if (s[MAXQOBJ] != 0.0) {
    if (decades(s[MAXQOBJ], s[MINQOBJ]) >= 10) {
      warn("Warning: Model contains large quadratic objective coefficient range\n");
    } else if (s[MAXQOBJ] > 1e8) {
      warn("Warning: Model contains large quadratic objective coefficients\n");
    }
  }
  if (pwlobj && largemiddle(env, pwlx, pwly, "PWL objective")) warned = true;
  if (gencons) {
    if (largemiddle(env, g.pwlx, g.pwly, "PWL constraints")) warned = true;
    if (g.indrhs.seen() && g.indrhs.max > 1e9) {
      warn("Warning: Model contains large rhs on indicator constraints\n");
    }
    if (g.indcoef.seen() && decades(g.indcoef.max, g.indcoef.min) >= 12) {
      warn("Warning: Model contains large coefficient range on indicator constraints\n");
    }
    if (g.maxconst.max > 1e9) {
      warn("Warning: Model contains large constants on general MAX constraints\n");
    }
    if (g.minconst.max > 1e9) {
      warn("Warning: Model contains large constants on general MIN constraints\n");
    }
  }
  // The advice follows at most once, after all warnings, and is dropped when NumericFocus has
  // already been set to something other than 0.
  if (warned && env->par[P_NumericFocus].i == 0) {
    logmsg(env,
           "         Consider reformulating model or setting NumericFocus parameter\n"
           "         to avoid numerical issues.\n");
  }
  return 0;
}

// Looks at the bounds left in the presolved model, and does nothing without one, but logs through
// the environment of the model passed in. The result is 0 whether or not the warning is printed;
// only a failed allocation gives an error.
int statbigbndwarn(ZLVmodel *model) {
  ZLVmodel *pm = model->presolved;
  if (pm == nullptr || pm->data == nullptr) return 0;
  ZLVenv *env = model->env;
  const mdldata &d = *pm->data;
  const int32_t n = d.numvars;
  auto *mark = static_cast<char *>(envcalloc(env, n > 0 ? n : 1, 1));
  if (mark == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double e = 0.0;
  // The scan stops once a bound reaches 1e9, because the message names no variable and one case is
  // enough. The marks spare a variable that occurs in many products from being examined again.
  for (int32_t k = 0; k < d.numbilinear && e < BIG_BOUND; ++k) {
    for (int32_t v : {d.bilinleft[k], d.bilinright[k]}) {
      if (mark[v] != 0) continue;
      mark[v] = 1;
      e = std::max({e, std::fabs(d.lb[v]), std::fabs(d.ub[v])});
    }
  }
  envfree(env, mark);
  if (e >= BIG_BOUND) {
    logmsg(env,
           "Warning: Model contains unbounded variables or variables with very large\n"
           "         bounds participating in %s.\n",
           "product terms");
    if (env->par[P_Presolve].i != 0) {
      logmsg(env, "         Presolve was not able to compute smaller bounds for these variables.\n");
    }
    logmsg(env, "         Consider bounding these variables or reformulating the model.\n\n");
  }
  return 0;
}

}  // namespace zelvon
