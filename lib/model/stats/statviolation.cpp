// Violation measures per constraint class, the whole-model check and incumbent rounding.
#include "model/stats/statviolation.h"

#include <cfloat>
#include <cmath>

#include "env/params/params.h"
#include "model/stats/stats.h"
#include "model/store/deactview.h"
#include "nonlinear/genconstr/gcviol.h"
#include "nonlinear/expr/nlattr.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Measures how far a point breaks the constraints, bounds and integrality of a model, and rounds
// an incumbent where that does no harm. One scan visits the constraint classes in a fixed order
// and keeps the largest violation with a combined index; thin entry points call it with different
// tolerances and outputs. A finite tolerance lets a scan end at the first violation above it, so
// the figure returned is then a proof of violation and not necessarily the maximum. Integrality,
// semi-continuous gaps and SOS conditions are measured by a separate scan with the same stopping
// rule.
constexpr double UNDEF = 1e101;
constexpr double INFBND = 1e30;       // stored form of an infinite bound
constexpr double BIGDIAG = 100000.0;  // diagonal terms this large are combined first
constexpr double SEMIEPS = 1e-10;
constexpr double SNAPREL = 1e-10;

// Takes t as activity minus right-hand side and gives the size of the violation. For '<' a t of 2
// counts as 2 and -2 as 0; for '>' it is the other way round; any other sense counts both.
double bysense(char sense, double t) {
  if (sense == '<') return t > 0.0 ? t : 0.0;
  if (sense == '>') return t < 0.0 ? -t : 0.0;
  return std::fabs(t);
}

const mdldata &rowview(const ZLVmodel *model) {
  return model->altdata != nullptr ? *model->altdata : *model->data;
}

// Distance to the nearest integer: 2.7 gives |2.7 - 3| = 0.3 and -1.2 gives 0.2. The result is at
// most about 0.5.
double frac(double v) { return std::fabs(v - std::floor(v + 0.5)); }

// t of quadratic constraint k recomputed with its largest diagonal terms of opposite sign
// combined as one difference of squares, so that their rounding does not leave a spurious
// remainder.
double qcguarded(const mdldata &d, const double *x, int32_t k) {
  double t = -d.qcrhs[k];
  for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) t += d.qclval[p] * x[d.qclind[p]];
  // Each diagonal term q * x * x is seen as the square of sqrt(|q|) * x. This pass finds the
  // largest such root on the positive and on the negative side, looking at roots above zero.
  double pbest = 0.0, nbest = 0.0;
  int32_t ppos = -1, npos = -1;
  const int32_t beg = d.qcqbeg[k];
  const int32_t end = d.qcqbeg[k + 1];
  for (int32_t p = beg; p < end; ++p) {
    if (d.qcqrow[p] != d.qcqcol[p]) continue;
    const double q = d.qcqval[p];
    const double xv = x[d.qcqrow[p]];
    if (q > 0.0) {
      const double s = std::sqrt(q) * xv;
      if (s > 0.0 && s > pbest) {
        pbest = s;
        ppos = p;
      }
    } else {
      const double s = std::sqrt(-q) * xv;
      if (s > 0.0 && s > nbest) {
        nbest = s;
        npos = p;
      }
    }
  }
  int32_t bigpos = -1, chosen = -1;
  // The rearrangement needs a diagonal term of each sign, and at least one root above BIGDIAG;
  // below that the plain loop at the end does all the work.
  if (ppos >= 0 && npos >= 0 && (pbest > BIGDIAG || nbest > BIGDIAG)) {
    const bool positive = pbest > nbest;
    // The larger root b becomes the anchor, and e is the sign of the terms to pair it with: -1
    // when the anchor is positive.
    const double e = positive ? -1.0 : 1.0;
    const double b = positive ? pbest : nbest;
    bigpos = positive ? ppos : npos;
    double bestgap = DBL_MAX;
    double echosen = 0.0;
    for (int32_t p = beg; p < end; ++p) {
      if (d.qcqrow[p] != d.qcqcol[p] || d.qcqval[p] * e <= 0.0) continue;
      const double s = std::sqrt(d.qcqval[p] * e) * x[d.qcqrow[p]];
      // The partner sought is the one whose square comes closest to that of the anchor. Comparing
      // with both s + b and s - b lets a negative root such as s = -b match too.
      const double gap = std::fmin(s + b, std::fabs(s - b));
      if (gap < bestgap) {
        bestgap = gap;
        chosen = p;
        echosen = s;
      }
    }
    if (chosen >= 0) {
      // Adds e * (s * s - b * b) in factored form. With anchor b = 1e6, partner s = 1000001 and e
      // = -1 this is 1 * (2000001 * -1) = -2000001, without first forming two squares near 1e12
      // and losing digits in their difference.
      t += (echosen - b) * ((echosen + b) * e);
    } else {
      bigpos = -1;
    }
  }
  for (int32_t p = beg; p < end; ++p) {
    // The paired entries are already in t and must not be added twice. When no pair was formed
    // both positions are -1, which matches no entry.
    if (p == bigpos || p == chosen) continue;
    t += d.qcqval[p] * x[d.qcqrow[p]] * x[d.qcqcol[p]];
  }
  return bysense(d.qcsense[k], t);
}

// The running maximum of the whole-model check: strict comparison, stop above the tolerance.
struct maxscan {
  double best = 0.0;
  int32_t index = -1;
  // Has no default, so it must be set before the first call of consider.
  double tol;
  bool consider(double v, int32_t i) {
    // Written as a negated comparison so that a NaN is passed over as well. As best starts at 0, a
    // satisfied constraint changes nothing and index stays -1.
    if (!(v > best)) return false;
    best = v;
    index = i;
    return v > tol;
  }
};

// Runs the checks in their fixed order; the caller writes the outputs.
int solvioscan(ZLVmodel *model, const double *x, int full, int skipdeact, maxscan &scan) {
  ZLVenv *env = model->env;
  const mdldata &v = rowview(model);
  const mdldata &d = *model->data;
  const int32_t m = v.numconstrs;
  const int32_t n = v.numvars;
  if (m > 0) {
    auto *s = static_cast<double *>(envmalloc(env, static_cast<size_t>(m) * sizeof(double)));
    if (s == nullptr) {
      scan.best = 0.0;
      scan.index = -1;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // The flip argument puts '>' rows in the user's orientation, which the sign tests below rely
    // on: a positive slack there is a violation.
    statrowslack(model, x, s, 1);
    bool stop = false;
    for (int32_t i = 0; i < m && !stop; ++i) {
      if (skipdeact && mdlrowisdeact(model, i)) continue;
      double vio = 0.0;
      if (v.sense[i] == '<') {
        vio = s[i] < 0.0 ? -s[i] : 0.0;
      } else if (v.sense[i] == '>') {
        vio = s[i] > 0.0 ? s[i] : 0.0;
      } else {
        vio = std::fabs(s[i]);
      }
      // The slacks come back unscaled, so this expresses the violation in the units of the scaled
      // row: 0.002 with a row factor of 4 counts as 0.008.
      if (v.rowscale != nullptr) vio *= v.rowscale[i];
      stop = scan.consider(vio, i);
    }
    // The buffer is released before the stop flag is acted on, so the early return does not leak
    // it.
    envfree(env, s);
    if (stop) return 0;
  }
  for (int32_t j = 0; j < n; ++j) {
    double lo = v.lb[j];
    double up = v.ub[j];
    double xv = x[j];
    if (v.colscale != nullptr) {
      xv /= v.colscale[j];
    } else if (v.vtype != nullptr) {
      const char t = v.vtype[j];
      if (t == 'B') {
        // A binary is held to 0 and 1 even when its stored bounds are wider.
        lo = std::fmax(lo, 0.0);
        up = std::fmin(up, 1.0);
      } else if (t == 'S' || t == 'N') {
        // A semi-continuous variable may also be zero, so its range is widened to include it:
        // bounds 2 and 5 become 0 and 5. A value of 1 passes here and is caught by statintvio
        // instead.
        lo = std::fmin(lo, 0.0);
        up = std::fmax(up, 0.0);
      }
    }
    if (lo > -INFBND && scan.consider(lo - xv, -1)) return 0;
    if (up < INFBND && scan.consider(xv - up, -1)) return 0;
  }
  const int32_t nq = d.numqconstrs;
  const int32_t nb = d.numbilinear;
  // Quadratic constraints are left out when a partial check is asked for on a MIP with MIQCPMethod
  // nonzero; a full check includes them in all cases.
  if (nq > 0 && !(full == 0 && modelismip(model) && env->par[P_MIQCPMethod].i != 0)) {
    double vio = 0.0;
    int32_t k = -1;
    statqcmaxvio(model, x, &vio, &k);
    // When nothing is violated k is still -1, but the violation is then 0 and consider rejects it,
    // so the index m - 1 is not recorded.
    if (scan.consider(vio, m + k)) return 0;
  }
  if (nb > 0 && full) {
    double vio = 0.0;
    int32_t k = -1;
    statbilmaxvio(model, x, &vio, &k);
    if (scan.consider(vio, m + nq + k)) return 0;
  }
  // The first entry of a cone is its head. The measure is in squared units: members 3 and 4 with
  // head 4 give 25 - 16 = 9, not 1.
  for (int32_t k = 0; k < d.numcones; ++k) {
    const int32_t head = d.coneind[d.conebeg[k]];
    double sum = 0.0;
    for (int32_t p = d.conebeg[k] + 1; p < d.conebeg[k + 1]; ++p) {
      sum += x[d.coneind[p]] * x[d.coneind[p]];
    }
    if (scan.consider(sum - x[head] * x[head], -1)) return 0;
  }
  if (d.numgenconstrs > 0) {
    double vio = 0.0;
    int32_t k = -1;
    const int rc = gcviolation(model, x, &vio, &k);
    // On an error the scan keeps what it found so far, and statsolviocore still writes it out next
    // to the error code.
    if (rc != 0) return rc;
    if (scan.consider(vio, m + nq + nb + k)) return 0;
  }
  if (full && nlnumconstrs(model) > 0) {
    double vio = 0.0;
    int32_t k = -1;
    const int rc = nlmaxviol(model, x, &vio, &k);
    if (rc != 0) return rc;
    if (scan.consider(vio, m + nq + nb + d.numgenconstrs + k)) return 0;
  }
  if (full && d.numnlrows > 0) {
    double vio = 0.0;
    int32_t k = -1;
    const int rc = nlrowmaxviol(model, x, &vio, &k);
    if (rc != 0) return rc;
    if (scan.consider(vio, m + nq + nb + d.numgenconstrs + nlnumconstrs(model) + k)) return 0;
  }
  return 0;
}

}  // namespace

// Reads the row-wise copy of the matrix, which must exist and match the column-wise one. Every
// sense other than '=' is treated as "at most", so a '>' row is measured correctly only in its
// negated form.
double statrowvio1(ZLVmodel *model, const double *x, int32_t i) {
  const mdldata &d = *model->data;
  double a0 = 0.0, a1 = 0.0;
  int64_t p = d.rowbeg[i];
  const int64_t end = d.rowend[i];
  // Two partial sums take the even and odd entries in turn; the last entry of an odd-length row is
  // added below. Merging them into one sum would alter the rounding.
  for (; p + 1 < end; p += 2) {
    a0 += d.rowval[p] * x[d.rowind[p]];
    a1 += d.rowval[p + 1] * x[d.rowind[p + 1]];
  }
  if (p < end) a0 += d.rowval[p] * x[d.rowind[p]];
  const double diff = (a0 + a1) - d.rhs[i];
  if (d.sense[i] == '=') return std::fabs(diff);
  return diff > 0.0 ? diff : 0.0;
}

double statqcvio1(ZLVmodel *model, const double *x, int32_t k) {
  const mdldata &d = *model->data;
  double t = -d.qcrhs[k];
  for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) {
    const double xv = x[d.qclind[p]];
    if (xv == UNDEF) return UNDEF;
    t += d.qclval[p] * xv;
  }
  for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1]; ++p) {
    const double xi = x[d.qcqrow[p]];
    const double xj = x[d.qcqcol[p]];
    if (xi == UNDEF || xj == UNDEF) return UNDEF;
    t += d.qcqval[p] * xi * xj;
  }
  return bysense(d.qcsense[k], t);
}

void statqcmaxvio(ZLVmodel *model, const double *x, double *vio, int32_t *index) {
  const mdldata &d = *model->data;
  double best = 0.0;
  int32_t at = -1;
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    const double v = statqcvio1(model, x, k);
    // Constraints that cannot beat the current best are passed over before the more expensive
    // recomputation. An undefined result does not count as a violation.
    if (v == UNDEF || v <= best) continue;
    // Taking the smaller of the two evaluations means the guarded form can lower a violation
    // caused by rounding but not raise one.
    const double w = std::fmin(qcguarded(d, x, k), v);
    if (w > best) {
      best = w;
      at = k;
    }
  }
  if (vio != nullptr) *vio = best;
  if (index != nullptr) *index = at;
}

// Here the result is signed: a satisfied inequality gives a negative number, its distance to the
// bound. statbilmaxvio starts from 0 and so ignores these.
double statbilvio1(ZLVmodel *model, const double *x, int32_t k) {
  const double s = statbilslackone(model, x, k);
  if (s == UNDEF) return UNDEF;
  const char sense = model->data->bilinsense[k];
  if (sense == '>') return s;
  if (sense == '<') return -s;
  return std::fabs(s);
}

void statbilmaxvio(ZLVmodel *model, const double *x, double *vio, int32_t *index) {
  double best = 0.0;
  int32_t at = -1;
  for (int32_t k = 0; k < model->data->numbilinear; ++k) {
    const double v = statbilvio1(model, x, k);
    if (v > best) {
      best = v;
      at = k;
    }
  }
  if (vio != nullptr) *vio = best;
  if (index != nullptr) *index = at;
}

double statsosvio(ZLVmodel *model, const double *x, const double *lower, const double *upper,
                  int32_t k) {
  const mdldata &d = *model->data;
  const int32_t beg = d.sosbeg[k];
  const int32_t cnt = d.sosbeg[k + 1] - beg;
  // Magnitude of one member, after clamping it into the bounds the caller passed; either array may
  // be null.
  auto mag = [&](int32_t pos) {
    const int32_t j = d.sosind[beg + pos];
    double y = x[j];
    if (lower != nullptr) y = std::fmax(y, lower[j]);
    if (upper != nullptr) y = std::fmin(y, upper[j]);
    return std::fabs(y);
  };
  int32_t a = -1;
  double largest = 0.0;
  for (int32_t p = 0; p < cnt; ++p) {
    if (mag(p) > largest) {
      largest = mag(p);
      a = p;
    }
  }
  if (a < 0) return 0.0;
  double vio = 0.0;
  if (d.sostype[k] == 1) {
    // At most one member may be nonzero, so the violation is the second largest magnitude.
    for (int32_t p = 0; p < cnt; ++p) {
      if (p != a) vio = std::fmax(vio, mag(p));
    }
    return vio;
  }
  // Nonzeros may sit at the largest member and one neighbour. Magnitudes 0.2, 5, 3, 1 have the
  // largest at position 1: position 3 is too far away and counts 1, the neighbours count min(0.2,
  // 3) = 0.2, and the result is 1.
  for (int32_t p = 0; p < cnt; ++p) {
    if (p <= a - 2 || p >= a + 2) vio = std::fmax(vio, mag(p));
  }
  if (a >= 1 && a + 1 < cnt) vio = std::fmax(vio, std::fmin(mag(a - 1), mag(a + 1)));
  return vio;
}

// The index is a column number, or numvars + k for SOS constraint k. It stays -1 when nothing is
// violated.
int statintvio(ZLVmodel *model, const double *x, double *vio, int32_t *index, double tol) {
  const mdldata &d = *model->data;
  double best = 0.0;
  int32_t at = -1;
  auto done = [&](double v, int32_t i) {
    if (!(v > best)) return false;
    best = v;
    at = i;
    return v > tol;
  };
  bool stop = false;
  if (d.vtype != nullptr) {
    for (int32_t j = 0; j < d.numvars && !stop; ++j) {
      const char t = d.vtype[j];
      if (t == 'B' || t == 'I' || t == 'N') stop = done(frac(x[j]), j);
      if (!stop && (t == 'S' || t == 'N')) {
        double v = 0.0;
        if (d.lb[j] > SEMIEPS) {
          // Distance to the nearer of zero and the lower bound: with bound 2, x = 0.5 gives
          // min(0.5, 1.5) = 0.5 and x = 1.8 gives 0.2. At x = 3 the result is negative and is
          // ignored. The next branch mirrors this for ranges below zero.
          v = std::fmin(std::fabs(x[j]), d.lb[j] - std::fmax(x[j], 0.0));
        } else if (d.ub[j] < -SEMIEPS) {
          v = std::fmin(std::fabs(x[j]), std::fmin(x[j], 0.0) - d.ub[j]);
        }
        stop = done(v, j);
      }
    }
    for (int32_t k = 0; k < d.numsos && !stop; ++k) {
      stop = done(statsosvio(model, x, nullptr, nullptr, k), d.numvars + k);
    }
  }
  *vio = best;
  if (index != nullptr) *index = at;
  return 0;
}

int statintviomax(ZLVmodel *model, const double *x, double *vio) {
  return statintvio(model, x, vio, nullptr, DBL_MAX);
}

int statsolviocore(ZLVmodel *model, const double *x, int full, double *vio, int32_t *index,
                   int skipdeact, double tol) {
  maxscan scan;
  scan.tol = tol;
  const int rc = solvioscan(model, x, full, skipdeact, scan);
  *vio = scan.best;
  if (index != nullptr) *index = scan.index;
  return rc;
}

int statsolvio(ZLVmodel *model, const double *x, int full, double *vio, double *intvio,
               int skipdeact) {
  // DBL_MAX as tolerance keeps the scan from stopping at a finite violation, so the true maximum
  // comes back.
  if (intvio != nullptr) statintvio(model, x, intvio, nullptr, DBL_MAX);
  return statsolviocore(model, x, full, vio, nullptr, skipdeact, DBL_MAX);
}

int statsolviotol(ZLVmodel *model, const double *x, int full, double *vio, int skipdeact,
                  double tol) {
  return statsolviocore(model, x, full, vio, nullptr, skipdeact, tol);
}

int statsolvioidx(ZLVmodel *model, const double *x, int full, double *vio, int32_t *index,
                  double *intvio, int32_t *intindex, int skipdeact) {
  *index = -1;
  if (intvio != nullptr) {
    statintvio(model, x, intvio, intindex, DBL_MAX);
  } else if (intindex != nullptr) {
    *intindex = -1;
  }
  return statsolviocore(model, x, full, vio, index, skipdeact, DBL_MAX);
}

int statisfeasible(ZLVmodel *model, const double *x, int *feasible) {
  *feasible = 0;
  const double feastol = model->env->par[P_FeasibilityTol].d;
  const double inttol = model->env->par[P_IntFeasTol].d;
  double vio = 0.0;
  // Stopping at the first violation above the tolerance is enough for a yes or no answer. A return
  // of 0 with *feasible at 0 means the point was checked and rejected.
  int rc = statsolviocore(model, x, 1, &vio, nullptr, 0, feastol);
  if (rc != 0 || vio > feastol) return rc;
  double intvio = 0.0;
  statintvio(model, x, &intvio, nullptr, inttol);
  *feasible = intvio <= inttol ? 1 : 0;
  return 0;
}

int statsnapincumbent(ZLVmodel *model) {
  mdlmipinfo *mip = model->mipinfo;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  if (mip == nullptr || mip->x == nullptr || n == 0 || d.vtype == nullptr) return 0;
  auto integral = [&](int32_t j) { return d.vtype[j] != 'C' && d.vtype[j] != 'S'; };
  bool any = false;
  // An incumbent that is already integral is left as it is, which saves the copy and the full
  // check.
  for (int32_t j = 0; j < n && !any; ++j) any = integral(j) && frac(mip->x[j]) > 0.0;
  if (!any) return 0;
  ZLVenv *env = model->env;
  auto *y = static_cast<double *>(envmalloc(env, static_cast<size_t>(n) * sizeof(double)));
  if (y == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double before = d.objcon, after = d.objcon;
  for (int32_t j = 0; j < n; ++j) {
    y[j] = integral(j) ? std::floor(mip->x[j] + 0.5) : mip->x[j];
    before += d.obj[j] * mip->x[j];
    after += d.obj[j] * y[j];
  }
  int rc = 0;
  // Rounding must not worsen the minimisation objective beyond a tiny margin: for a value of -100
  // the margin is 1e-8 + 1e-10.
  if (after <= before + SNAPREL * std::fabs(before) + SNAPREL) {
    const double feastol = env->par[P_FeasibilityTol].d;
    double vio = 0.0;
    // Rounding 2.9999999 to 3 can push a row with large coefficients past its tolerance, so the
    // rounded point has to pass the full check before it is used.
    rc = statsolviocore(model, y, 1, &vio, nullptr, 0, feastol);
    if (rc == 0 && vio <= feastol) {
      // The incumbent is overwritten only at this point, so a rejected rounding or a failed check
      // leaves both x and its objective value as they were.
      for (int32_t j = 0; j < n; ++j) mip->x[j] = y[j];
      // The record keeps objective values in the caller's sense.
      mip->objval = after * d.objsense;
    }
  }
  envfree(env, y);
  return rc;
}

}  // namespace zelvon
