// Solution quality of a point.
#include "model/stats/statquality.h"

#include <cmath>
#include <cstring>

#include "env/attrs/attrstats.h"
#include "env/params/params.h"
#include "lp/driver/lpmodeldata.h"
#include "lp/pwl/pwlobj.h"
#include "model/optimize/optimize.h"
#include "model/stats/statgc.h"
#include "model/stats/statviolation.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/expr/nlattr.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "nonlinear/genconstr/gcviol.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A running maximum with its sum and the first index reaching it.
struct violation {
  // A max of 0 with index -1 means that nothing was violated. Callers can raise max and index
  // directly without touching sum, so sum covers only what went through add.
  double max = 0.0;
  double sum = 0.0;
  int32_t index = -1;
  // Zero and negative values change nothing, so callers may pass signed values and let the
  // harmless sign drop out. The strict comparison keeps the first index on ties: 0.2, 0.5, 0.5
  // gives sum 1.2, max 0.5 and index 1.
  void add(double v, int32_t i) {
    if (v > 0.0) sum += v;
    if (v > max) {
      max = v;
      index = i;
    }
  }
};

// The nonlinear constraints of the model's store and the nonlinear rows of its data raise the
// constraint maximum and its index, which counts on from base past the constraint kinds before
// them: the store's constraints, then the rows. 0 or an evaluation error.
int nlviolations(ZLVmodel *model, const double *x, int32_t base, violation *con) {
  const int32_t nlc = nlnumconstrs(model);
  if (nlc > 0) {
    double v = 0.0;
    int32_t k = -1;
    const int rc = nlmaxviol(model, x, &v, &k);
    if (rc != 0) return rc;
    // The comparison is strict, so on a tie the constraint kinds checked earlier keep the index.
    // The sum stays as it was.
    if (k >= 0 && v > con->max) {
      con->max = v;
      con->index = base + k;
    }
  }
  if (model->data->numnlrows > 0) {
    double v = 0.0;
    int32_t k = -1;
    const int rc = nlrowmaxviol(model, x, &v, &k);
    if (rc != 0) return rc;
    if (k >= 0 && v > con->max) {
      con->max = v;
      // Rows are numbered after the store's constraints: with base 12, three constraints and row
      // 1, the index is 16.
      con->index = base + nlc + k;
    }
  }
  return 0;
}

// Frees the scratch arrays of one computation on every path.
class scratch {
 public:
  explicit scratch(ZLVenv *env) : env_(env) {}
  ~scratch() {
    for (double *p : blocks_) envfree(env_, p);
  }
  // A copy would hold the same pointers and free each block a second time.
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  // Returns null when the allocation fails or all eight slots are taken; a ninth block could not
  // be recorded for the destructor. A count of 0 still allocates one value, so an empty model does
  // not depend on how a zero-byte request is answered.
  double *get(int32_t n) {
    if (count_ == MAXBLOCKS) return nullptr;
    auto *p = static_cast<double *>(envmalloc(env_, static_cast<size_t>(n > 0 ? n : 1) * 8));
    if (p != nullptr) blocks_[count_++] = p;
    return p;
  }

 private:
  static constexpr int MAXBLOCKS = 8;
  ZLVenv *env_;
  double *blocks_[MAXBLOCKS] = {};
  int count_ = 0;
};

// Without column scaling the factor is 1, so callers can multiply and divide by it without testing
// for scaling first.
double colfactor(const mdldata *d, int32_t j) {
  return d->colscale != nullptr ? d->colscale[j] : 1.0;
}

// Row factors count only when column factors exist as well; otherwise the factor is 1.
double rowfactor(const mdldata *d, int32_t i) {
  return d->colscale != nullptr && d->rowscale != nullptr ? d->rowscale[i] : 1.0;
}

// The caller's coefficient of stored matrix entry k in column j.
double usercoef(const mdldata *d, int32_t j, int64_t k) {
  // A stored value is the caller's coefficient times its column and row factors: stored 6 with
  // factors 2 and 3 gives 1. The sign flips once for a negated column and once for a '>' row, so
  // the two cancel when both apply.
  const int32_t i = d->vind[k];
  double v = d->vval[k] / (colfactor(d, j) * rowfactor(d, i));
  if (mdlcolnegated(d, j)) v = -v;
  if (d->sense[i] == '>') v = -v;
  return v;
}

// s_i = rhs_i - activity_i of the linear rows, in the caller's orientation.
int rowslacks(ZLVmodel *model, const double *x, double *s) {
  const mdldata *d = model->data;
  // s starts as the right-hand sides and the columns are then subtracted in place. With right-hand
  // side 10, coefficient 2 and x = 3 the slack becomes 4. On an error s must not be used.
  int rc = lpgetrhs(model, 0, -1, nullptr, s);
  if (rc != 0) return rc;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (x[j] == 0.0) continue;
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      s[d->vind[k]] -= usercoef(d, j, k) * x[j];
    }
  }
  return 0;
}

// Violation of a row with slack s by its sense.
double senseviolation(char sense, double s) {
  // A '<' row is broken by a negative slack and a '>' row by a positive one: slack -0.5 gives 0.5
  // for '<' and 0 for '>'. Any other sense is treated as an equality, where either sign counts.
  if (sense == '<') return s < 0.0 ? -s : 0.0;
  if (sense == '>') return s > 0.0 ? s : 0.0;
  return std::fabs(s);
}

// Reduced costs from duals: r_j = sense * c_j + sum_i a_ij * y_i (+ the quadratic objective's
// gradient at x when x is given), in the minimisation form.
void reducedcosts(ZLVmodel *model, const double *y, const double *x, const double *c, double *r) {
  const mdldata *d = model->data;
  for (int32_t j = 0; j < d->numvars; ++j) {
    // Multiplying by the objective sense turns a maximisation cost into minimisation form.
    double v = c[j] * d->objsense;
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      v += usercoef(d, j, k) * y[d->vind[k]];
    }
    r[j] = v;
  }
  // Without a point there is no gradient to add, and r keeps its linear part.
  if (x == nullptr) return;
  // The stored quadratic values carry the objective scale and the column factors as the costs
  // do, and the signs of columns stored negated.
  const double objscale = d->objscale != 0.0 ? d->objscale : 1.0;
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    const int32_t i = d->qrow[k];
    const int32_t j = d->qcol[k];
    // A quadratic entry belongs to two columns, so both column factors are divided out along with
    // the objective scale.
    double q = d->qval[k] / (colfactor(d, i) * colfactor(d, j) * objscale);
    // Two negated columns cancel each other, so the sign changes only when exactly one of them is
    // stored negated.
    if (mdlcolnegated(d, i) != mdlcolnegated(d, j)) q = -q;
    // Each entry adds half of its product to both of its columns. On a diagonal entry both halves
    // land on the same column: q = 4 and x = 3 add 6 twice, 12 in all.
    r[i] += q * x[j] / 2;
    r[j] += q * x[i] / 2;
  }
}

// The three arrays are indexed by the same measure number, so a maximum, its sum and its index are
// always written together.
void store(lpqualblock *q, int32_t measure, const violation &v) {
  q->vio[measure] = v.max;
  q->sum[measure] = v.sum;
  q->index[measure] = v.index;
}

// Dual violation and complementarity of column j with reduced cost g (minimisation form).
void columndual(bool basic, double x, double l, double u, double g, double inf, double tol,
                double *dv, double *cv) {
  *cv = 0.0;
  // A bound at or beyond inf counts as absent, which is why callers must map their own infinite
  // values to it first.
  const bool haslo = l > -inf;
  const bool hasup = u < inf;
  // In the basic case only the dual violation is set and complementarity stays 0. At the upper
  // bound a positive g is wrong, at the lower bound a negative one, and between them any nonzero
  // g. The result may be negative; violation::add ignores it then.
  if (basic) {
    if (hasup && u - x < tol) {
      *dv = g;
    } else if (haslo && x - l < tol) {
      *dv = -g;
    } else {
      *dv = std::fabs(g);
    }
    return;
  }
  *dv = 0.0;
  // A free column has no bound to lean on, so any nonzero reduced cost is a violation.
  if (!haslo && !hasup) {
    *dv = std::fabs(g);
    *cv = std::fabs(g * x);
  } else if (!haslo) {
    // With only an upper bound, g >= 0 would push x down without limit and is a violation. A
    // negative g pushes x towards u, and the remaining distance is the gap: u = 10, x = 8, g = -3
    // gives 6.
    if (g >= 0.0) {
      *dv = g;
    } else {
      *cv = (x - u) * g;
    }
  } else if (!hasup) {
    // Mirror case with only a lower bound: g > 0 pushes x down to l and yields a gap, while g <= 0
    // has nothing above to stop it.
    if (g <= 0.0) {
      *dv = -g;
    } else {
      *cv = (x - l) * g;
    }
  } else if (g >= 0.0) {
    // With both bounds, the distance decides how g is reported. More than 10 away from the lower
    // bound it is a dual violation, otherwise a gap: l = 0, g = 3 gives gap 6 at x = 2, but
    // violation 3 at x = 12. For g = 0 both results stay 0.
    const double t = (x - l) * g;
    if (t > 10 * g) {
      *dv = g;
    } else {
      *cv = t;
    }
  } else {
    const double t = (x - u) * g;
    // g is negative here, so -10 * g is positive and the test again reads as a distance over 10,
    // this time from the upper bound.
    if (t > -10 * g) {
      *dv = -g;
    } else {
      *cv = t;
    }
  }
}

bool usercallback(const ZLVenv *env) { return env->callback != nullptr; }

// The reduced costs (minimisation form) of a piecewise-linear column j on the segments that meet
// at its value: base is its reduced cost without objective; false for other columns.
bool pwlrates(const mdldata *d, int32_t j, const double *x, double tol, double base, double *lo,
              double *hi) {
  // When the result is false, lo and hi are left untouched. When true they are ordered, lo <= hi,
  // whichever segment is steeper: base 1 with slopes -4 and 2 gives the range -3 to 3.
  double left = 0, right = 0;
  if (x == nullptr || !pwlslopesat(d, j, x[j], tol, &left, &right)) return false;
  // Both the slopes and the reduced costs here are in the minimisation form.
  const double a = base + left, b = base + right;
  *lo = std::fmin(a, b);
  *hi = std::fmax(a, b);
  return true;
}

}  // namespace

// Reads the mark that statsolquality leaves in current. Values marked 2 stay valid; values marked
// 1 hold only while output is off, that is, with a negative OutputFlag, or with 0 and no callback.
// Turning output on or setting a callback therefore makes them stale.
int statqualvalid(ZLVenv *env, const mdllpinfo *lpinfo) {
  if (lpinfo == nullptr || lpinfo->quality.current <= 0) return 0;
  if (lpinfo->quality.current == 2) return 1;
  const int32_t outputflag = env->par[P_OutputFlag].i;
  return outputflag < 0 || (outputflag == 0 && !usercallback(env)) ? 1 : 0;
}

int statsolquality(ZLVmodel *model, const double *x, const double *y, const double *slack,
                   const double *rc, mdllpinfo *lpinfo) {
  const mdldata *d = model->data;
  // Nothing has been written to the quality block at this point, nor by the memory and query
  // errors that follow before the x block.
  if (d == nullptr || lpinfo == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double feastol = env->par[P_FeasibilityTol].d;
  const bool scaled = d->colscale != nullptr;
  const double objscale = d->objscale != 0.0 ? d->objscale : 1.0;
  // This choice selects the branch taken in columndual and also whether rows contribute to
  // complementarity further down.
  const bool basic = model->solution == nullptr || model->lpwork != nullptr;
  lpqualblock *q = &lpinfo->quality;

  scratch buf(env);
  double *lb = buf.get(n);
  double *ub = buf.get(n);
  double *s = buf.get(m);
  double *r = buf.get(n);
  double *c = buf.get(n);
  if (lb == nullptr || ub == nullptr || s == nullptr || r == nullptr || c == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int code = lpgetlb(model, 0, -1, nullptr, lb);
  if (code == 0) code = lpgetub(model, 0, -1, nullptr, ub);
  if (code == 0) code = lpgetobj(model, 0, -1, nullptr, c);
  if (code != 0) return code;

  if (x != nullptr) {
    // The slacks are recomputed from x rather than taken from the argument, so that the stored
    // ones can be checked against them below.
    code = rowslacks(model, x, s);
    if (code != 0) return code;
    if (slack != nullptr) {
      violation res, sres;
      for (int32_t i = 0; i < m; ++i) {
        const double v = std::fabs(slack[i] - s[i]);
        res.add(v, i);
        // A row's slack grows with its row factor, so the scaled residual multiplies by it.
        sres.add(v * rowfactor(d, i), i);
      }
      store(q, QUAL_CONSTRRESIDUAL, res);
      // Without scaling both measures report the same figures.
      store(q, QUAL_CONSTRSRESIDUAL, scaled ? sres : res);
      // A plain assignment, not a maximum: when slacks are given it restarts the overall figure,
      // which the later steps only raise. It must therefore stay ahead of them.
      q->vio[QUAL_MAXVIO] = res.max;
    }
    violation con, scon;
    for (int32_t i = 0; i < m; ++i) {
      const double v = senseviolation(d->sense[i], s[i]);
      con.add(v, i);
      scon.add(v * rowfactor(d, i), i);
    }
    // Quadratic and bilinear constraints raise only the maximum and its index.
    double qv = 0.0;
    int32_t qk = -1;
    statqcmaxvio(model, x, &qv, &qk);
    if (qk >= 0 && qv > con.max) {
      con.max = qv;
      con.index = m + qk;
    }
    statbilmaxvio(model, x, &qv, &qk);
    if (qk >= 0 && qv > con.max) {
      con.max = qv;
      // Constraint indices run through the kinds in a fixed order: linear, quadratic, bilinear,
      // SOS, general, nonlinear. With 10 linear and 3 quadratic constraints, bilinear constraint 1
      // gets index 14.
      con.index = m + d->numqconstrs + qk;
    }
    // SOS and general constraints add no violation in this function, but their counts stay in the
    // base so that nonlinear indices agree with those of statmipquality.
    code = nlviolations(model, x,
                        m + d->numqconstrs + d->numbilinear + d->numsos + d->numgenconstrs, &con);
    if (code != 0) return code;
    violation bnd, sbnd;
    for (int32_t j = 0; j < n; ++j) {
      // Infinite bounds read as -+1e100 and are not checked.
      double v = 0.0;
      if (x[j] < lb[j]) {
        if (lb[j] > -ZLV_INFINITY) v = lb[j] - x[j];
      } else if (x[j] > ub[j] && ub[j] < ZLV_INFINITY) {
        v = x[j] - ub[j];
      }
      bnd.add(v, j);
      // A column's scaled value is its own value divided by the column factor, the reverse of how
      // coefficients scale, so the violation is divided too.
      sbnd.add(v / colfactor(d, j), j);
    }
    store(q, QUAL_BOUNDVIO, bnd);
    store(q, QUAL_BOUNDSVIO, scaled ? sbnd : bnd);
    store(q, QUAL_CONSTRVIO, con);
    store(q, QUAL_CONSTRSVIO, scaled ? scon : con);
    q->vio[QUAL_MAXVIO] = std::fmax(q->vio[QUAL_MAXVIO], std::fmax(bnd.max, con.max));
  }

  // The primal measures above are already stored when this error is returned, but current is not
  // updated.
  if (y != nullptr && (d->numbilinear > 0 || d->numnlrows > 0)) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (y != nullptr) {
    // g is the reduced cost vector to be judged: the stored one when given, otherwise the one
    // computed into r. With quadratic constraints nothing is computed, so without stored values g
    // is null and the column checks are skipped.
    const double *g = rc;
    if (d->numqconstrs == 0) {
      reducedcosts(model, y, d->numqnzs > 0 ? x : nullptr, c, r);
      if (rc != nullptr) {
        violation res, sres;
        for (int32_t j = 0; j < n; ++j) {
          double v = std::fabs(r[j] - rc[j]);
          double lo = 0, hi = 0;
          if (pwlrates(d, j, x, feastol, r[j], &lo, &hi)) {
            // At a breakpoint either neighbouring segment may explain the stored value, so the
            // nearer end counts: a range of -3 to 3 and a stored 2.5 leave a residual of 0.5.
            v = std::fmin(std::fabs(lo - rc[j]), std::fabs(hi - rc[j]));
          }
          res.add(v, j);
          // The scaled residual is also relative to the size of the stored reduced cost; the 1
          // keeps the divisor away from zero.
          sres.add(v * colfactor(d, j) * objscale / (1 + std::fabs(rc[j])), j);
        }
        store(q, QUAL_DUALRESIDUAL, res);
        store(q, QUAL_DUALSRESIDUAL, scaled ? sres : res);
        q->vio[QUAL_MAXVIO] = std::fmax(q->vio[QUAL_MAXVIO], res.max);
      } else {
        g = r;
      }
    } else if (rc == nullptr) {
      g = nullptr;
    }
    // The dual and complementarity measures share one index space: columns take 0 to n-1 and row i
    // takes n + i.
    violation dual, sdual, compl_;
    if (g != nullptr && x != nullptr) {
      for (int32_t j = 0; j < n; ++j) {
        const double cs = colfactor(d, j);
        // A column fixed within the tolerance accepts a reduced cost of either sign, so there is
        // nothing to check.
        if (ub[j] - lb[j] <= feastol) continue;
        // Infinite bounds are replaced by the InfBound value because columndual compares against
        // exactly that value to tell whether a bound exists.
        const double l = lb[j] <= -ZLV_INFINITY ? -inf : lb[j];
        const double u = ub[j] >= ZLV_INFINITY ? inf : ub[j];
        double dv = 0.0, cv = 0.0;
        double gj = g[j], lo = 0, hi = 0;
        // A piecewise-linear column takes any rate between those of the segments at x, and
        // within those segments it is bounded by their ends: a rate that pushes x towards a
        // breakpoint it lies just beyond is a complementarity gap, as for a column near its
        // bound, not a dual violation.
        double sl = l, su = u;
        if (pwlrates(d, j, x, feastol, r[j], &lo, &hi)) {
          // Takes the rate of the range that is nearest to zero, the most favourable one for x: 1
          // to 4 gives 1, -5 to -2 gives -2, and -3 to 3 gives 0.
          gj = lo > 0 ? lo : (hi < 0 ? hi : 0.0);
          double a = 0, b = 0;
          if (pwlsegendsat(d, j, x[j], feastol, &a, &b)) {
            // A segment end can only tighten the column's own bounds; an infinite end leaves them
            // as they are.
            if (a > -ZLV_INFINITY) sl = std::fmax(sl, a);
            if (b < ZLV_INFINITY) su = std::fmin(su, b);
          }
        }
        columndual(basic, x[j], sl, su, gj, inf, feastol, &dv, &cv);
        dual.add(dv, j);
        sdual.add(dv * cs * objscale, j);
        compl_.add(cv, j);
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      // The dual should be >= 0 on a '<' row and <= 0 on a '>' row, so the wrong sign comes out
      // positive: y = -0.5 on a '<' row counts 0.5. Equality rows accept both signs.
      const double dv = d->sense[i] == '<' ? -y[i] : (d->sense[i] == '>' ? y[i] : 0.0);
      dual.add(dv, n + i);
      // Row duals scale against the row factor, while the reduced costs above are multiplied by
      // their column factor.
      sdual.add(dv * objscale / rowfactor(d, i), n + i);
      if (!basic && slack != nullptr) compl_.add(std::fabs(y[i] * slack[i]), n + i);
    }
    store(q, QUAL_DUALVIO, dual);
    store(q, QUAL_DUALSVIO, scaled ? sdual : dual);
    store(q, QUAL_COMPLVIO, compl_);
    q->vio[QUAL_MAXVIO] = std::fmax(q->vio[QUAL_MAXVIO], std::fmax(dual.max, compl_.max));
  }

  // The block is marked current only when both x and y were given, since only then were primal and
  // dual measures computed. The mark records whether output was active at the time, which
  // statqualvalid reads back.
  if (x != nullptr && y != nullptr) {
    const int32_t outputflag = env->par[P_OutputFlag].i;
    q->current = outputflag > 0 || (outputflag == 0 && usercallback(env)) ? 2 : 1;
  }
  return 0;
}

int statmipquality(ZLVmodel *model, const double *x, mipqualblock *block, int report) {
  const mdldata *d = model->data;
  if (d == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inttol = env->par[P_IntFeasTol].d;

  scratch buf(env);
  double *s = buf.get(m);
  double *lb = buf.get(n);
  double *ub = buf.get(n);
  if (s == nullptr || lb == nullptr || ub == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int code = rowslacks(model, x, s);
  if (code == 0) code = lpgetlb(model, 0, -1, nullptr, lb);
  if (code == 0) code = lpgetub(model, 0, -1, nullptr, ub);
  if (code != 0) return code;

  violation con;
  for (int32_t i = 0; i < m; ++i) con.add(senseviolation(d->sense[i], s[i]), i);
  // The sum is taken before other constraint kinds raise the maximum, so it covers the linear rows
  // alone.
  const double rowsum = con.sum;
  double qv = 0.0, bv = 0.0;
  int32_t qk = -1, bk = -1;
  statqcmaxvio(model, x, &qv, &qk);
  // con.max is never negative, so this passes only for a positive qv.
  if (qv > con.max) {
    con.max = qv;
    con.index = m + qk;
  }
  statbilmaxvio(model, x, &bv, &bk);
  if (bv > con.max) {
    con.max = bv;
    con.index = m + d->numqconstrs + bk;
  }
  // Models with quadratic or bilinear constraints get a hundred times more room before a
  // constraint violation counts as large: at a tolerance of 1e-6 the limit is 0.1 instead of
  // 0.001.
  const double factor = d->numqconstrs > 0 || d->numbilinear > 0 ? 100.0 : 1.0;

  violation bnd, integ;
  double imax = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const char type = d->vtype != nullptr ? d->vtype[j] : 'C';
    double v = 0.0;
    // Bounds of magnitude 1e30 or more are treated as absent. At most one of the two distances is
    // positive when the lower bound does not exceed the upper.
    if (lb[j] > -1e30) v = std::fmax(lb[j] - x[j], 0.0);
    if (ub[j] < 1e30) v = std::fmax(x[j] - ub[j], v);
    // These types may also take the value 0 outside their bounds, so the distance to 0 competes
    // with the distance to the bounds: bounds 5 to 10 with x = 0.1 give 0.1, not 4.9.
    if (type == 'S' || type == 'N') v = std::fmin(v, std::fabs(x[j]));
    bnd.add(v, j);
    // Type 'N' is checked for both the zero alternative and integrality, type 'S' for the former
    // only.
    if (type != 'C' && type != 'S') {
      imax = std::fmax(imax, std::fabs(x[j]));
      // Distance to the nearest integer: 2.7 rounds to 3 and gives 0.3.
      integ.add(std::fabs(x[j] - std::floor(x[j] + 0.5)), j);
    }
  }

  violation sos;
  for (int32_t k = 0; k < d->numsos; ++k) sos.add(statsosvio(model, x, nullptr, nullptr, k), k);
  if (sos.max > con.max) {
    con.max = sos.max;
    con.index = m + d->numqconstrs + d->numbilinear + sos.index;
  }

  // A function constraint far off its relation points at its piecewise-linear approximation.
  double gcmax = 0.0;
  int32_t gck = -1;
  bool pwlsuspect = false;
  if (d->numgenconstrs > 0) {
    code = gcviolation(model, x, &gcmax, &gck);
    if (code != 0) return code;
    if (gcmax > con.max) {
      con.max = gcmax;
      con.index = m + d->numqconstrs + d->numbilinear + d->numsos + gck;
      // Set only if the general constraint is the worst so far, exceeds a thousand tolerances and
      // is of a function type. It replaces the general hint on causes with the one about
      // approximation.
      pwlsuspect = gcmax > 1000 * feastol && statgcfunc(d->genconstrs[gck]->type) != 0;
    }
  }

  code = nlviolations(model, x,
                      m + d->numqconstrs + d->numbilinear + d->numsos + d->numgenconstrs, &con);
  if (code != 0) return code;

  // Reporting only writes to the log; the figures are complete before it starts.
  if (report != 0) {
    if (imax > 2e9) {
      logmsg(env, "Warning: max integer variable value (%.4e) is larger than %d\n", imax,
             ZLV_MAXINT);
    }
    if (con.max > feastol) {
      logmsg(env, "Warning: max constraint violation (%.4e) exceeds tolerance\n", con.max);
    }
    if (bnd.max > feastol) {
      logmsg(env, "Warning: max bound violation (%.4e) exceeds tolerance\n", bnd.max);
    }
    if (integ.max > inttol) {
      logmsg(env, "Warning: max integrality violation (%.4e) exceeds tolerance\n", integ.max);
    }
    if (sos.max > inttol) {
      logmsg(env, "Warning: max SOS violation (%.4e) exceeds tolerance\n", sos.max);
    }
    const bool presolve = env->par[P_Presolve].i != 0;
    if (gcmax > feastol) {
      logmsg(env, "Warning: max general constraint violation (%.4e) exceeds tolerance\n", gcmax);
      if (pwlsuspect) {
        logmsg(env,
               "  Piecewise linearization of function constraints often causes big "
               "violation.\n");
        if (presolve) {
          logmsg(env,
                 "  Try to adjust the settings of the related parameters, such as "
                 "FuncPieces.\n");
        } else {
          logmsg(env,
                 "  Try turning presolve on to tighten the bounds of the functional "
                 "variables.\n");
        }
      }
    }
    const bool large = con.max > factor * 1000 * feastol || bnd.max > 1000 * feastol ||
                       integ.max > 1000 * inttol || sos.max > 1000 * inttol ||
                       gcmax > 1000 * feastol;
    // The hint is left out when the approximation already explains the violation, while an
    // asynchronous optimize is active, or when presolve is off, since the last message suggests
    // turning it off.
    if (large && !pwlsuspect && optasyncstate(model) == 0 && presolve) {
      // Read through the internal statistics path: the model is busy during an optimize and
      // its busy mark must not be touched for this.
      double st[STAT_COUNT];
      code = attrgetmodelstats(model, st);
      if (code != 0) return code;
      const double maxcoeff = st[8], mincoeff = st[9], maxbound = st[6], maxrhs = st[4];
      // The causes are tested in order and only the first match is logged, so large coefficients
      // hide a wide range or large bounds.
      if (maxcoeff > 1e7) {
        // The small term in the divisor of the next test avoids dividing by a zero minimum.
        // Coefficients from 1e-5 to 1e5 give a ratio near 1e10 and trigger the range message.
        logmsg(env, "         (possibly due to large matrix coefficients)\n");
      } else if (maxcoeff / (mincoeff + 1e-10) > 1e9) {
        logmsg(env, "         (possibly due to large matrix coefficient range)\n");
      } else if (maxbound > 1e7) {
        logmsg(env, "         (possibly due to large variable bounds)\n");
      } else if (maxrhs > 1e7) {
        logmsg(env, "         (possibly due to large right hand sides)\n");
      } else {
        logmsg(env, "         (model may be infeasible or unbounded - try turning presolve off)\n");
      }
    }
  }

  // The block is filled last, so every error return above leaves it unchanged.
  if (block != nullptr) {
    block->boundvio = bnd.max;
    block->constrvio = con.max;
    block->intvio = integ.max;
    block->boundviosum = bnd.sum;
    // constrviosum covers the linear rows only, whereas constrvio is the maximum over all the
    // kinds checked, so the sum can be smaller than the maximum.
    block->constrviosum = rowsum;
    block->intviosum = integ.sum;
    block->boundvioindex = bnd.index;
    block->constrvioindex = con.index;
    block->intvioindex = integ.index;
    block->maxvio = std::fmax(bnd.max, std::fmax(con.max, integ.max));
  }
  return 0;
}

double statmipgap(double sense, double bound, double objval) {
  // The undefined marker is tested first so that it never enters the arithmetic below.
  if (bound == ZLV_UNDEFINED) return ZLV_UNDEFINED;
  if (std::fabs(objval) >= ZLV_INFINITY || std::fabs(bound) >= ZLV_INFINITY) return ZLV_INFINITY;
  // Multiplying by sense lets one test serve both directions: a bound that meets or passes the
  // objective closes the gap. Minimising with objective 100 and bound 100.5 gives 0; maximising
  // with objective 100 and bound 110 goes on and gives 0.1.
  if (bound * sense > objval * sense - 1e-10) return 0.0;
  // The gap is relative to the objective, so a value this close to zero gives infinity. The test
  // must follow the closed-gap test, or objective 0 with bound 0 would report infinity instead of
  // 0.
  if (std::fabs(objval) < 1e-6) return ZLV_INFINITY;
  return std::fabs((objval - bound) / objval);
}

}  // namespace zelvon
