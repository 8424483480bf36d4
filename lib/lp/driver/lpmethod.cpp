// Automatic method choice of the LP driver and its dualization rules.
#include "lp/driver/lpmethod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barsolve.h"
#include "env/attrs/attrstats.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/driver/lpsolve.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// Slot names of the feature vector, in slot order.
constexpr const char *featurenames[LP_NFEATURES] = {
    "density",    "nz_per_cols", "nz_per_rows", "rel_equality", "rel_dense8",  "ub_relinf",
    "obj_relmax", "obj_relsame", "rhs_relmax",  "rhs_relsame",  "coef_relmax", "coef_relgunk"};

// Slots that the trees test, given as positions in featurenames. A change in the order of the
// names must be made here too, or a tree would test the wrong feature.
enum : int32_t {
  F_DENSITY = 0,
  F_NZPERCOLS = 1,
  F_NZPERROWS = 2,
  F_RELEQUALITY = 3,
  F_OBJRELMAX = 6,
  F_OBJRELSAME = 7,
  F_COEFRELMAX = 10,
  F_COEFRELGUNK = 11,
};

// Negative, so that the walk in lptreewalk stops there; the node's value is then an output and no
// longer a split point.
constexpr int32_t LEAF = -1;
constexpr double INFBND = 1e30;  // bound magnitude that counts as infinite in the dual tests

// The stored trees keep their top three levels of tests; every leaf below them outputs 0, so
// the score is the positive constant of the combination and the driver keeps running
// concurrent optimization (with the dual simplex among its jobs) as it did before the trees
// were consulted. Trained leaves replace these zeros without changing the layout.
constexpr lptreenode t0leaf{LEAF, 0.0, nullptr, nullptr};
constexpr lptreenode t0ll{F_OBJRELMAX, 9521.8896484375, &t0leaf, &t0leaf};
constexpr lptreenode t0lr{F_NZPERCOLS, 50.60770034790039, &t0leaf, &t0leaf};
constexpr lptreenode t0rl{F_COEFRELMAX, 1.0000050067901611, &t0leaf, &t0leaf};
constexpr lptreenode t0rr{F_NZPERCOLS, 2.9313050508499146, &t0leaf, &t0leaf};
constexpr lptreenode t0l{F_DENSITY, 0.0006155255250632763, &t0ll, &t0lr};
constexpr lptreenode t0r{F_COEFRELGUNK, 8.43719499243889e-06, &t0rl, &t0rr};
// Each node sends a feature at or below its value to the first child. Here a model with at most
// about 75% equality rows goes on to the density test, any other to the coef_relgunk test.
// Children are defined before their parents because the parents take their addresses.
constexpr lptreenode t0root{F_RELEQUALITY, 0.7546359896659851, &t0l, &t0r};

constexpr lptreenode t1leaf{LEAF, 0.0, nullptr, nullptr};
constexpr lptreenode t1ll{F_OBJRELMAX, 3.4859299659729004, &t1leaf, &t1leaf};
constexpr lptreenode t1lr{F_NZPERROWS, 3.7297050952911377, &t1leaf, &t1leaf};
constexpr lptreenode t1rl{F_COEFRELMAX, 1.861715018749237, &t1leaf, &t1leaf};
constexpr lptreenode t1rr{F_OBJRELSAME, 0.020662100054323673, &t1leaf, &t1leaf};
constexpr lptreenode t1l{F_COEFRELMAX, 13.468400001525879, &t1ll, &t1lr};
constexpr lptreenode t1r{F_COEFRELGUNK, 8.43719499243889e-06, &t1rl, &t1rr};
constexpr lptreenode t1root{F_RELEQUALITY, 0.5833659768104553, &t1l, &t1r};

// Uses the fixed 1e30 and not the infinity parameter, so a bound of 1e30 is infinite here even if
// the parameter is larger.
bool isinf(double v) { return v >= INFBND || v <= -INFBND; }

// Distinct non-zero values, counting stops after 7.
int32_t distinct(int32_t count, const double *values) {
  // An empty or null array gives 0, which falls outside the 1 to 6 range that callers treat as few
  // distinct values.
  if (count <= 0 || values == nullptr) return 0;
  return spxdistinctvals(count, values);
}

}  // namespace

const lptreenode *const tree0 = &t0root;
const lptreenode *const tree1 = &t1root;

bool lpsmallmodel(const ZLVmodel *model) { return model->data->numvars < 500; }

// A name that matches no slot changes nothing and reports nothing, so a misspelt name would leave
// its feature at 0.
void lpfeatureslot(double *vector, const char *name, double value) {
  for (int k = 0; k < LP_NFEATURES; ++k) {
    if (std::strcmp(featurenames[k], name) == 0) {
      vector[k] = value;
      return;
    }
  }
}

// Works on the magnitudes of the nonzero values. For 1, 1, 2, 0 the largest over the mean is 2 * 3
// / 4 = 1.5, and same is 1 / 4, one repeat over all four values. Note the divisors: same is taken
// over count, zeros included, but gunk over the nonzeros only.
int lpcoefstats(ZLVenv *env, const double *values, int64_t count, double *maxratio, double *same,
                double *gunk) {
  *maxratio = 0.0;
  if (same != nullptr) *same = 0.0;
  if (gunk != nullptr) *gunk = 0.0;
  if (count < 1) return 0;
  auto *mags = static_cast<double *>(envmalloc(env, static_cast<size_t>(count) * sizeof(double)));
  if (mags == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int64_t k = 0;
  double sum = 0.0;
  double biggest = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    if (values[i] == 0.0) continue;
    const double a = std::fabs(values[i]);
    mags[k++] = a;
    sum += a;
    biggest = std::max(biggest, a);
  }
  if (k > 0) *maxratio = biggest * static_cast<double>(k) / sum;
  if (k > 0 && (same != nullptr || gunk != nullptr)) {
    // Sorting brings equal and nearly equal magnitudes together, so one pass can count the repeats
    // at both tolerances.
    std::sort(mags, mags + k);
    // Both limits start below every magnitude, so the first value opens a group. A limit is set
    // from the group's first value and does not move with later members, which keeps a chain of
    // tiny steps from merging into one group.
    double fine = -1.0;
    double coarse = -1.0;
    int64_t exact = 0;
    int64_t near = 0;
    for (int64_t i = 0; i < k; ++i) {
      const double v = mags[i];
      if (v > fine) {
        fine = v + 1e-12 + 1e-12 * std::fabs(v);
      } else {
        ++exact;
      }
      if (v > coarse) {
        coarse = v + 1e-8 + 1e-8 * std::fabs(v);
      } else {
        ++near;
      }
    }
    if (same != nullptr) *same = static_cast<double>(exact) / static_cast<double>(count);
    // The share of values that match only at the coarse tolerance. For 1 and 1 + 1e-9 the second
    // is new at 1e-12 but a repeat at 1e-8, so gunk is 1 / 2.
    if (gunk != nullptr) *gunk = static_cast<double>(near - exact) / static_cast<double>(k);
  }
  envfree(env, mags);
  return 0;
}

double lptreewalk(const lptreenode *root, const double *vector) {
  const lptreenode *node = root;
  while (node->feature >= 0) {
    const double v = vector[node->feature];
    // A value that is not a number fails the comparison and takes the second child.
    node = node->value >= v ? node->yes : node->no;
  }
  return node->value;
}

lpmethodresult lpmethodscore(const double *vector) {
  const double a = lptreewalk(tree0, vector);
  const double b = lptreewalk(tree1, vector);
  // While every leaf gives 0 the score is the constant, about 0.963, so the class is 1 for any
  // model.
  double score = 0.6 * a;
  score += 0.9630875542099469;
  score += 0.6 * b;
  return lpmethodresult{score >= 0.0 ? 1 : 0, score};
}

int lpfeaturevector(ZLVmodel *model, double *vec) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  std::fill(vec, vec + LP_NFEATURES, 0.0);
  // An empty model keeps the all-zero vector, which also avoids dividing by zero rows or columns
  // below.
  if (d->numvars < 1 || d->numconstrs < 1) return 0;
  const int32_t m = d->numconstrs;
  const int32_t n = d->numvars;
  const double dm = m;
  const double dn = n;
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j) nz += d->vlen[j];
  const double dnz = static_cast<double>(nz);
  lpfeatureslot(vec, "density", dnz / (dm * dn));
  lpfeatureslot(vec, "nz_per_cols", dnz / dn);
  lpfeatureslot(vec, "nz_per_rows", dnz / dm);
  int32_t equal = 0;
  for (int32_t i = 0; i < m; ++i) equal += d->sense[i] == '=' ? 1 : 0;
  lpfeatureslot(vec, "rel_equality", equal / dm);
  // Eight times the average column length. With 1000 nonzeros in 100 columns the average is 10,
  // and a column counts as dense from 80 entries.
  const double densecut = 8.0 * dnz / dn;
  const double infbound = env->par[P_ZELV_PAR_INFBOUND].d;
  int32_t dense = 0;
  int32_t upinf = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (static_cast<double>(d->vlen[j]) >= densecut) ++dense;
    if (d->ub[j] >= infbound) ++upinf;
  }
  lpfeatureslot(vec, "rel_dense8", dense / dn);
  lpfeatureslot(vec, "ub_relinf", upinf / dn);

  double ratio = 0.0;
  double same = 0.0;
  double gunk = 0.0;
  int rc = lpcoefstats(env, d->obj, n, &ratio, &same, nullptr);
  if (rc != 0) return rc;
  lpfeatureslot(vec, "obj_relmax", ratio);
  lpfeatureslot(vec, "obj_relsame", same);
  rc = lpcoefstats(env, d->rhs, m, &ratio, &same, nullptr);
  if (rc != 0) return rc;
  lpfeatureslot(vec, "rhs_relmax", ratio);
  lpfeatureslot(vec, "rhs_relsame", same);
  // The matrix values of the columns, packed (columns may leave room between them).
  auto *vals = static_cast<double *>(envmalloc(env, std::max<int64_t>(nz, 1) * sizeof(double)));
  if (vals == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int64_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t beg = d->vbeg[j];
    for (int32_t t = 0; t < d->vlen[j]; ++t) vals[p++] = d->vval[beg + t];
  }
  rc = lpcoefstats(env, vals, nz, &ratio, nullptr, &gunk);
  // Freed before the return code is checked, so the error path does not leak the packed values.
  envfree(env, vals);
  if (rc != 0) return rc;
  lpfeatureslot(vec, "coef_relmax", ratio);
  lpfeatureslot(vec, "coef_relgunk", gunk);
  return 0;
}

// Inverts the class of lpmethodscore: score class 0 is reported as 1, and score class 1 as 0. A
// result of 0 therefore also covers a disabled selection and an empty model.
int lpfeatures(ZLVmodel *model, int *cls) {
  *cls = 0;
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  if (env->par[P_SolutionTarget].i != 1 || env->par[P_ZELV_PAR_MLALGSELECTION].i == 0 ||
      d->numvars < 1 || d->numconstrs < 1) {
    return 0;
  }
  double vec[LP_NFEATURES];
  const int rc = lpfeaturevector(model, vec);
  if (rc != 0) return rc;
  *cls = lpmethodscore(vec).cls == 0 ? 1 : 0;
  return 0;
}

// Barrier has no dualization of its own on this path. When the dual is wanted, the run goes back
// through lpsolve with Method 2 and PreDual 1, which makes the presolve step dualize without
// asking again. PreDual is saved first because it is overwritten here.
int lpbarrierpath(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  parsaver saver(env);
  int rc = saver.save(P_PreDual);
  if (rc == 0) rc = saver.setint(P_Method, 2);
  if (rc != 0) return rc;
  int predual = 0;
  if (env->par[P_Presolve].i != 0 && env->par[P_PreDual].i != 0) {
    rc = barpredualauto(model, &predual);
    if (rc != 0) return rc;
  }
  if (predual != 0) {
    parsetinternalint(env, P_PreDual, 1);
    return lpsolve(model, work);
  }
  return barsolve(model, work);
}

// Compares the primal's rows with the rows its dual would have. Returns 1 to dualize, 2 to
// presolve the dual as a trial and compare again, 0 to stay with the primal. The weight b divides
// the dual's size, so a larger b favors the dual.
int lpdualizeauto(ZLVenv *env, ZLVmodel *model, const mdldata *primal, const mdldata *dual,
                  double *ratio) {
  const int intbasis = env->par[P_ZELV_PAR_INTBASIS].i;
  double b = std::max(1.0, *ratio);
  // With a positive intbasis the fixed row minimums are five times as high, for instance 25000
  // instead of 5000.
  const double k = intbasis > 0 ? 5.0 : 1.0;
  const double r = primal->numconstrs;
  const double c = primal->numvars;
  // A ratio of 0 means that no weight has been worked out yet. The 1.5 is given only to very
  // large, roughly square models with few distinct costs and many distinct right-hand sides,
  // before and after presolve alike in size.
  if (intbasis <= 0 && *ratio == 0.0) {
    const mdldata *user = model->data;
    if (user->numvars > 100000 && user->numconstrs > 100000 && c > 100000 && r > 100000 &&
        c < 2.0 * r && r < 10.0 * c) {
      const int32_t objvals = distinct(user->numvars, user->obj);
      const int32_t rhsvals = distinct(user->numconstrs, user->rhs);
      if (objvals >= 1 && objvals <= 6 && rhsvals > 7) b = 1.5;
    }
    *ratio = b;
  }
  double n = 0.0;
  if (dual != nullptr) {
    bool freecol = false;
    for (int32_t j = 0; j < dual->numvars && !freecol; ++j) {
      const bool loinf = isinf(dual->lb[j]);
      const bool upinf = isinf(dual->ub[j]);
      // Looks for a column that is free or whose cost pulls toward an infinite bound. One is
      // enough to take back any bonus, so the search stops there.
      freecol = (loinf && upinf) || (loinf && dual->obj[j] > 1e-10) ||
                (upinf && dual->obj[j] < -1e-10);
    }
    if (freecol) {
      b = 1.0;
    } else {
      const int32_t objvals = distinct(dual->numvars, dual->obj);
      // A dual with few distinct costs loses the bonus as well; otherwise the weight grows by
      // half, for instance from 1.5 to 2.25.
      b = objvals >= 1 && objvals <= 6 ? 1.0 : b * 1.5;
    }
    *ratio = b;
    n = dual->numconstrs;
  } else if (2000.0 * k < c) {
    // Estimates the dual's rows without building it. A column with a single entry only bounds one
    // multiplier, so it is not expected to remain as a row if one of its bounds is infinite or its
    // row is an equality.
    int32_t drop = 0;
    for (int32_t j = 0; j < primal->numvars; ++j) {
      if (primal->vlen[j] != 1) continue;
      if (isinf(primal->lb[j]) || isinf(primal->ub[j])) {
        ++drop;
      } else if (primal->sense[primal->vind[primal->vbeg[j]]] == '=') {
        ++drop;
      }
    }
    n = c - drop;
  }
  // With k = 1, n = 10000 and b = 1 the dual is taken above 30000 rows and tried above 17000. At
  // 2000 * k columns or fewer and no presolved dual, n is 0 and only the fixed minimums count.
  if (r > 5000.0 * k + 2.5 * n / b) return 1;
  // Once a presolved dual is given, the answer is final: 1 or 0.
  if (dual == nullptr && r > 2000.0 * k + 1.5 * n / b) return 2;
  return 0;
}

double lpinfbndauto(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const double infbound = env->par[P_ZELV_PAR_INFBOUND].d;
  double a = env->par[P_ZELV_PAR_PREINFBND].d;
  const mdldata *d = model->data;
  // Adjusts the threshold only while it stands at 1e100; any other value is kept, apart from the
  // cap by infbound at the end.
  if (a == 1e100 && env->par[P_NumericFocus].i == 0 && env->par[P_ZELV_PAR_INTBASIS].i <= 0 &&
      d->numqnzs == 0 && d->numqconstrs == 0 && model->stats != nullptr) {
    const double bigm = model->stats[STAT_MAXBOUND];
    const double bigc = model->stats[STAT_MAXRHS];
    if (bigm >= 1e11 && bigm > 1e4 * bigc) {
      // e becomes the smallest bound magnitude of at least 1e11, f the largest among the ordinary
      // bounds. With a bound of 1e12, ordinary bounds up to 1000 and a right-hand side up to 500,
      // e exceeds 10000 * 1000, so the threshold drops to 1e11 and the 1e12 bound counts as
      // infinite.
      double e = infbound;
      double f = 0.0;
      for (int32_t j = 0; j < d->numvars; ++j) {
        const double lo = d->lb[j];
        const double up = d->ub[j];
        if (std::fabs(lo) >= 1e11) e = std::min(e, std::fabs(lo));
        if (std::fabs(up) >= 1e11) e = std::min(e, std::fabs(up));
        if (lo < 0.0 && lo > -1e11) f = std::max(f, -lo);
        if (up < 1e11) f = std::max(f, std::fabs(up));
      }
      a = e > 10000.0 * std::max(f, bigc) ? 1e11 : 1e100;
    }
  }
  return std::min(infbound, a);
}

bool lprootdualize(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  if (env->par[P_PreDual].i != -1) return false;
  // Declines models with ten or more rows per column, and thereby also models without columns.
  if (!(static_cast<double>(d->numconstrs) < 10.0 * d->numvars)) return false;
  // Starting at 1 and not 0 skips the search for a larger weight in lpdualizeauto. Its answers 1
  // and 2 both count as yes here.
  double ratio = 1.0;
  return lpdualizeauto(env, model, d, nullptr, &ratio) != 0;
}

}  // namespace zelvon
