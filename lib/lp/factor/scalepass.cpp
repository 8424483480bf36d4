// The passes that compute row and column scale factors over the column-wise matrix.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lp/factor/scaling.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Threshold of the row extremes that is never reached: the unbounded-column rule stays off.
constexpr double SCL_NOTHETA = 1e100;
// Threshold of the iterative method's row extremes.
constexpr double SCL_ITERTHETA = 1e8;
// Step limit of the iterative method's rounds, and of the unlimited passes.
constexpr double SCL_ITERSTEP = 2.0;
// So large that the step tests need no separate branch for an unlimited pass.
constexpr double SCL_NOSTEP = 1e100;
// The iterative method runs at most this many row passes; the last one is unlimited.
constexpr int SCL_ITERROUNDS = 9;
// Geometric-mean scaling: rounds, the start of the column minima, the weight of the largest
// entry in the geometric mean, and the required progress of the worst column ratio per round.
constexpr int SCL_GEOROUNDS = 10;
constexpr double SCL_GEOMINSTART = 1e50;
// The smallest entry counts as at least this fraction of the largest, so one tiny coefficient
// cannot inflate the whole factor.
constexpr double SCL_GEOSPREAD = 1e-4;
constexpr double SCL_GEOPROGRESS = 0.9;
// Rounds of max-equilibration.
constexpr int SCL_EQUILROUNDS = 10;

// Factor of a row (or column) from its largest scaled entry: values in (0.5, 2) keep 1.
double factorfrommax(double f) { return f <= 0.5 || f >= 2.0 ? sclpow2floor(f) : 1.0; }

}  // namespace

// Largest power of two not above x. frexp returns a mantissa in [0.5, 1), so 6 = 0.75 * 2^3 gives
// 2^2 = 4, and 0.3 gives 0.25.
double sclpow2floor(double x) {
  // Written as a negated test so that NaN, like zero and negative values, gives the neutral factor
  // 1.
  if (!(x > 0.0)) return 1.0;
  // The exponent frexp reports for infinity is unspecified, so the largest finite power of two is
  // returned directly.
  if (std::isinf(x)) return 0x1p1023;
  int exponent = 0;
  std::frexp(x, &exponent);
  return std::ldexp(1.0, exponent - 1);
}

double sclclamp(double x) { return std::min(std::max(x, SCL_FACTORMIN), SCL_FACTORMAX); }

// Rows without entries end with maximum 0 and minimum inf, which callers detect by the zero
// maximum. rowmin may be null when only the maxima are needed.
void sclrowextremes(const mdldata *data, const double *colf, double inf, double theta,
                    double *rowmin, double *rowmax) {
  const int32_t m = data->numconstrs;
  for (int32_t i = 0; i < m; ++i) {
    rowmax[i] = 0.0;
    if (rowmin != nullptr) rowmin[i] = inf;
  }
  for (int32_t j = 0; j < data->numvars; ++j) {
    // Free columns carry their factor negated, so only the magnitude counts here.
    const double cj = std::fabs(colf[j]);
    const bool noupper = data->ub[j] >= inf;
    const int64_t end = data->vbeg[j] + data->vlen[j];
    for (int64_t k = data->vbeg[j]; k < end; ++k) {
      const int32_t i = data->vind[k];
      const double v = std::fabs(data->vval[k]) * cj;
      // The comparison uses the damped value: with theta 1e8, an entry of 1e20 in an unbounded
      // column leaves 1e10, and a later 1e11 from a bounded column still replaces it.
      if (v > rowmax[i]) {
        rowmax[i] = v;
        // An unbounded column with a huge entry would dictate the row's factor alone.
        if (noupper && v > theta) rowmax[i] = std::max(std::sqrt(v), theta);
      }
      if (rowmin != nullptr && v < rowmin[i]) rowmin[i] = v;
    }
  }
}

// The sign of colf is a marker: a negative value is a free column whose current factor is the
// magnitude, while zero or a positive value is left alone. Results are stored negated again, so
// sweeps can be repeated until sclfinalize or sclgeomean removes the sign.
void sclcolsweep(const mdldata *data, const double *rowf, double *colf, double limit, int usebounds,
                 int *changed) {
  for (int32_t j = 0; j < data->numvars; ++j) {
    if (colf[j] >= 0.0) continue;  // fixed by the caller
    const double p = -colf[j];
    double big = 0.0;
    const int64_t end = data->vbeg[j] + data->vlen[j];
    for (int64_t k = data->vbeg[j]; k < end; ++k) {
      big = std::max(big, std::fabs(rowf[data->vind[k]] * data->vval[k]));
    }
    double f = big > 0.0 ? 1.0 / big : 1.0;
    if (usebounds != 0) {
      // Bounds are later divided by the column factor while entries are multiplied by it, so the
      // square root balances both. With largest entry 4 and bounds 0 and 100, f is sqrt(100 *
      // 0.25) = 5, rounded down to 4; without bounds it would be 0.25. Bounds from SCL_BOUNDCUT
      // upwards do not count.
      const double lo = std::fabs(data->lb[j]);
      const double up = std::fabs(data->ub[j]);
      double beta = lo < SCL_BOUNDCUT ? std::max(1.0, lo) : 1.0;
      if (up < SCL_BOUNDCUT) beta = std::max(beta, up);
      f = std::sqrt(beta * f);
    }
    f = factorfrommax(f);
    // The new factor stays within a factor of limit from the previous one. With p = 1 and limit 2,
    // a wanted 0.125 becomes 0.5. The flag reports only such cut-off steps and is not cleared
    // here, so the caller must zero it first.
    if (f > limit * p) {
      f = limit * p;
      if (changed != nullptr) *changed = 1;
    } else if (f < p / limit) {
      f = p / limit;
      if (changed != nullptr) *changed = 1;
    }
    colf[j] = -f;
  }
}

// Applies the factors to the matrix, which the passes before it only read. Clamping comes first so
// that the matrix is multiplied by exactly the factors that are kept. A second call would scale
// the matrix twice.
void sclfinalize(mdldata *data, double *rowf, double *colf) {
  for (int32_t j = 0; j < data->numvars; ++j) colf[j] = sclclamp(std::fabs(colf[j]));
  for (int32_t i = 0; i < data->numconstrs; ++i) rowf[i] = sclclamp(rowf[i]);
  for (int32_t j = 0; j < data->numvars; ++j) {
    const int64_t end = data->vbeg[j] + data->vlen[j];
    for (int64_t k = data->vbeg[j]; k < end; ++k) {
      data->vval[k] *= rowf[data->vind[k]] * colf[j];
    }
  }
}

void sclonepass(const mdldata *data, double *rowf, double *colf, double *rowwork, double inf) {
  sclrowextremes(data, colf, inf, SCL_NOTHETA, nullptr, rowwork);
  // Rows are set from the current column factors, then the columns from the new row factors, so
  // the order matters. A row whose largest entry is 10 gets 0.1 rounded down to 0.0625; an empty
  // row keeps its factor.
  for (int32_t i = 0; i < data->numconstrs; ++i) {
    const double v = rowwork[i];
    if (v <= 0.0) continue;
    const double f = factorfrommax(1.0 / v);
    rowf[i] = std::min(std::max(f, rowf[i] * 1e-100), rowf[i] * 1e100);
  }
  sclcolsweep(data, rowf, colf, SCL_NOSTEP, 0, nullptr);
}

// Alternates row and column passes with damped steps. It ends once a round has cut no step at the
// limit, even if factors still moved within it, or after the unlimited last round.
void scliterative(const mdldata *data, double *rowf, double *colf, double *rowwork, double inf) {
  sclcolsweep(data, rowf, colf, SCL_ITERSTEP, 1, nullptr);
  int changed = 0;
  for (int k = 1;; ++k) {
    changed = 0;
    const double limit = k == SCL_ITERROUNDS ? SCL_NOSTEP : SCL_ITERSTEP;
    sclrowextremes(data, colf, inf, SCL_ITERTHETA, nullptr, rowwork);
    for (int32_t i = 0; i < data->numconstrs; ++i) {
      const double v = rowwork[i];
      if (v <= 0.0) continue;
      const double f = factorfrommax(1.0 / v);
      // A row starting at 1 that steadily wants 1/32 is halved in four rounds and takes the value
      // exactly in the fifth.
      if (f > rowf[i] * limit) {
        rowf[i] *= limit;
        changed = 1;
      } else if (f < rowf[i] / limit) {
        rowf[i] /= limit;
        changed = 1;
      } else {
        rowf[i] = f;
      }
    }
    // Bounds influence the columns only in the first two rounds; later rounds look at the matrix
    // entries alone.
    sclcolsweep(data, rowf, colf, limit, k < 3 ? 1 : 0, &changed);
    if (changed == 0 && k <= 2) {
      // Converged while the bounds still steered the columns: one sweep without them.
      sclcolsweep(data, rowf, colf, SCL_ITERSTEP, 0, &changed);
      // If the extra sweep hit its limit, the loop goes on with round 4, where bounds stay out;
      // otherwise the test below ends it.
      k = 3;
    }
    if (changed == 0 || k >= SCL_ITERROUNDS) break;
  }
}

// Unlike the other methods, this one multiplies the matrix itself at the end, so sclfinalize must
// not follow. When it fails or falls back, the matrix is still untouched.
int sclgeomean(ZLVenv *env, mdldata *data, double *rowf, double *colf, double *rowwork, double inf,
               int *fallback) {
  const int32_t n = data->numvars;
  const int32_t m = data->numconstrs;
  auto *fixed = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n), sizeof(int32_t)));
  auto *rowmin = static_cast<double *>(envmalloc(env, static_cast<size_t>(m) * sizeof(double)));
  // A null block is a failure only if its size was not zero.
  if ((n > 0 && fixed == nullptr) || (m > 0 && rowmin == nullptr)) {
    envfree(env, fixed);
    envfree(env, rowmin);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) {
    // The sign marker moves into fixed[], because from here on colf holds plain positive factors.
    if (colf[j] > 0.0) {
      fixed[j] = 1;
    } else {
      colf[j] = std::fabs(colf[j]);
    }
  }
  for (int32_t i = 0; i < m; ++i) rowf[i] = 1.0;

  // Largest and smallest |a_ij * r_i| of column j.
  auto colextremes = [&](int32_t j, double *cmax, double *cmin) {
    *cmax = 0.0;
    *cmin = SCL_GEOMINSTART;
    const int64_t end = data->vbeg[j] + data->vlen[j];
    for (int64_t k = data->vbeg[j]; k < end; ++k) {
      const double v = std::fabs(data->vval[k] * rowf[data->vind[k]]);
      *cmax = std::max(*cmax, v);
      *cmin = std::min(*cmin, v);
    }
  };

  double firstworst = 0.0;
  double prevworst = 0.0;
  // Round 0 only measures the unscaled columns and sets the rows; column factors change from round
  // 1 on.
  for (int round = 0; round < SCL_GEOROUNDS; ++round) {
    double worst = 0.0;
    double allmax = 0.0;
    double allmin = SCL_GEOMINSTART;
    for (int32_t j = 0; j < n; ++j) {
      if (fixed[j] != 0) continue;
      double cmax = 0.0;
      double cmin = 0.0;
      colextremes(j, &cmax, &cmin);
      // The column's own factor would cancel in this ratio, so it is left out. An empty column
      // gives 0.
      worst = std::max(worst, cmin > 0.0 ? cmax / cmin : 0.0);
      allmax = std::max(allmax, cmax);
      allmin = std::min(allmin, cmin);
      if (round > 0) {
        // Entries 1 and 100 give 1 / sqrt(1 * 100) = 0.1 and become 0.1 and 10. For 1e-8 and 1 the
        // minimum is raised to 1e-4, giving a factor of 100.
        colf[j] = cmax == 0.0
                      ? 1.0
                      : sclclamp(1.0 / std::sqrt(std::max(cmin, SCL_GEOSPREAD * cmax) * cmax));
      }
    }
    // Every entry in the free columns already has magnitude 1 under the row factors, so further
    // rounds gain nothing.
    if (allmin == 1.0 && allmax == 1.0) break;
    if (round > 0) {
      if (fallback != nullptr && round == 1 && worst >= firstworst) {
        // The first round made the worst column no better: leave it to the iterative method.
        *fallback = 1;
        for (int32_t i = 0; i < m; ++i) rowf[i] = 1.0;
        for (int32_t j = 0; j < n; ++j) {
          // Restores the free marker that scliterative expects; fixed columns still hold their
          // given factor.
          if (fixed[j] == 0) colf[j] = -1.0;
        }
        envfree(env, fixed);
        envfree(env, rowmin);
        return 0;
      }
      // A worst ratio going from 1000 to 950 stops the rounds, while 800 lets them continue.
      if (worst >= SCL_GEOPROGRESS * prevworst) break;
    } else {
      firstworst = worst;
    }
    prevworst = worst;
    sclrowextremes(data, colf, inf, SCL_NOTHETA, rowmin, rowwork);
    for (int32_t i = 0; i < m; ++i) {
      const double rmax = rowwork[i];
      rowf[i] = rmax == 0.0
                    ? 1.0
                    : sclclamp(1.0 / std::sqrt(std::max(rowmin[i], SCL_GEOSPREAD * rmax) * rmax));
    }
  }

  // Final equilibration: every free column's largest entry to 1, then every row's.
  for (int32_t j = 0; j < n; ++j) {
    if (fixed[j] != 0) continue;
    double cmax = 0.0;
    double cmin = 0.0;
    colextremes(j, &cmax, &cmin);
    colf[j] = cmax == 0.0 ? 1.0 : sclclamp(1.0 / cmax);
  }
  sclrowextremes(data, colf, inf, SCL_NOTHETA, nullptr, rowwork);
  for (int32_t i = 0; i < m; ++i) {
    const double rmax = rowwork[i];
    if (rmax == 0.0) {
      rowf[i] = 1.0;
    } else {
      const double f = 1.0 / rmax;
      rowf[i] = f < SCL_FACTORMIN ? SCL_FACTORMIN : std::min(f, SCL_FACTORMAX);
    }
  }

  // Powers of two change only the exponent of an entry, so scaling adds no rounding error barring
  // underflow or overflow. Rounding down costs each factor less than half, so an entry keeps more
  // than a quarter of its equilibrated size.
  for (int32_t i = 0; i < m; ++i) rowf[i] = sclpow2floor(rowf[i]);
  for (int32_t j = 0; j < n; ++j) {
    colf[j] = sclpow2floor(colf[j]);
    const int64_t end = data->vbeg[j] + data->vlen[j];
    for (int64_t k = data->vbeg[j]; k < end; ++k) {
      data->vval[k] *= rowf[data->vind[k]] * colf[j];
    }
  }
  envfree(env, fixed);
  envfree(env, rowmin);
  return 0;
}

namespace {

// One sweep of |a_ij| * c_j * r_i into the column and row accumulators, by maximum or by sum.
void equilsweep(const mdldata *data, double *rowf, double *colf, double *colacc, double *rowacc,
                bool bysum) {
  const int32_t n = data->numvars;
  const int32_t m = data->numconstrs;
  std::fill(colacc, colacc + n, 0.0);
  std::fill(rowacc, rowacc + m, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    const int64_t end = data->vbeg[j] + data->vlen[j];
    for (int64_t k = data->vbeg[j]; k < end; ++k) {
      const int32_t i = data->vind[k];
      // Both accumulators are built from the same old factors, and the factors change only after
      // the full sweep.
      const double v = std::fabs(data->vval[k]) * colf[j] * rowf[i];
      if (bysum) {
        colacc[j] += v;
        rowacc[i] += v;
      } else {
        colacc[j] = std::max(colacc[j], v);
        rowacc[i] = std::max(rowacc[i], v);
      }
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    // Row and column each take the square root because both act on the same entry: a lone 16 gets
    // 1/4 from each side and becomes 1. Empty rows and columns keep their factor.
    if (colacc[j] > 0.0) colf[j] *= 1.0 / std::sqrt(colacc[j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    if (rowacc[i] > 0.0) rowf[i] *= 1.0 / std::sqrt(rowacc[i]);
  }
}

int equilrounds(ZLVenv *env, const mdldata *data, double *rowf, double *colf, int rounds,
                bool bysum) {
  const size_t count = static_cast<size_t>(data->numvars) + static_cast<size_t>(data->numconstrs);
  // One block serves both accumulators, columns first and rows after them.
  auto *acc = static_cast<double *>(envmalloc(env, count * sizeof(double)));
  if (count > 0 && acc == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int r = 0; r < rounds; ++r) {
    equilsweep(data, rowf, colf, acc, acc + data->numvars, bysum);
  }
  envfree(env, acc);
  return 0;
}

}  // namespace

// The sweeps multiply into existing factors and use colf with its sign, so both arrays must start
// from positive values.
int sclequilibrate(ZLVenv *env, const mdldata *data, double *rowf, double *colf) {
  std::fill(colf, colf + data->numvars, 1.0);
  std::fill(rowf, rowf + data->numconstrs, 1.0);
  return equilrounds(env, data, rowf, colf, SCL_EQUILROUNDS, false);
}

// Refines the factors it is given by one sweep over absolute sums, so it belongs after
// sclequilibrate.
int sclsumsweep(ZLVenv *env, const mdldata *data, double *rowf, double *colf) {
  return equilrounds(env, data, rowf, colf, 1, true);
}

// Changes the factors only, so it has to run before sclfinalize applies them to the matrix.
void sclroundpow2(const mdldata *data, double *rowf, double *colf) {
  for (int32_t i = 0; i < data->numconstrs; ++i) rowf[i] = sclpow2floor(rowf[i]);
  for (int32_t j = 0; j < data->numvars; ++j) colf[j] = sclpow2floor(colf[j]);
}

// Zeros are skipped so that they cannot become the minimum. If nothing nonzero is found, the
// maximum is 0 and the minimum stays 1e100.
void sclcoefranges(int n, const double *vec, const int64_t *beg, const int32_t *len,
                   const double *val, double *vecmax, double *vecmin, double *matmax,
                   double *matmin) {
  double vmax = 0.0;
  double vmin = 1e100;
  double amax = 0.0;
  double amin = 1e100;
  for (int j = 0; j < n; ++j) {
    const double v = std::fabs(vec[j]);
    if (v != 0.0) {
      vmax = std::max(vmax, v);
      vmin = std::min(vmin, v);
    }
    for (int64_t k = beg[j]; k < beg[j] + len[j]; ++k) {
      const double a = std::fabs(val[k]);
      if (a != 0.0) {
        amax = std::max(amax, a);
        amin = std::min(amin, a);
      }
    }
  }
  *vecmax = vmax;
  *vecmin = vmin;
  *matmax = amax;
  *matmin = amin;
}

}  // namespace zelvon
