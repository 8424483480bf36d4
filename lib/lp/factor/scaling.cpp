// Scaling of the model data: column negation, the choice and run of a scaling method, the
// objective and right-hand-side factors, the adoption of saved factors, and the row factors of
// rows appended while the factors are saved.
#include "lp/factor/scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "model/stats/coefstats.h"
#include "model/store/deactview.h"
#include "model/store/rowmatrix.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Entries of the coefficient-range record of the model: largest |obj_j| and largest |a_ij|.
constexpr int STATS_MAXOBJ = 0;
constexpr int STATS_MAXCOEF = 8;

// Model-data kinds that change the rules.
constexpr int32_t KIND_DUALOBJ = 1;  // the objective factor comes from the plain rule
constexpr int32_t KIND_ONEPASS = 4;  // always one-pass scaling

// Internal objective settings: the plain geometric rule, and no objective factor.
constexpr double OBJ_GEOMETRIC = -2.0;
constexpr double OBJ_NONE = -3.0;

// Automatic choice: the geometric mean only pays off on models at least this large, and
// bounds this large make it unreliable.
constexpr int32_t AUTO_MINCOLS = 10000;
constexpr int32_t AUTO_MINROWS = 500;
constexpr double AUTO_BIGBOUND = 1e10;
constexpr double AUTO_DENSEROWS = 3000.0;
constexpr double AUTO_DENSECOLS = 100.0;

// Small-objective rule: values at most this large count as small, and the smallest spread that
// is worth a rescaling.
constexpr double SMALLOBJ_LIMIT = 0.01;
constexpr double SMALLOBJ_MINENTRY = 1e-13;
constexpr double SMALLOBJ_MINSIGMA = 1e-6;

bool isfinitebound(double v, double inf) { return v > -inf && v < inf; }

bool haspwl(const mdldata *d) { return d->npwlcols != 0; }

bool hascones(const mdldata *d) { return d->numcones > 0 && d->conebeg != nullptr; }

// Allocations of one scaling run; whatever is not handed to the data is freed on return.
struct scratch {
  ZLVenv *env;
  double *block = nullptr;  // column factors, then row factors
  double *rowwork = nullptr;
  int32_t *rowmark = nullptr;

  explicit scratch(ZLVenv *e) : env(e) {}
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  ~scratch() {
    envfree(env, block);
    envfree(env, rowwork);
    envfree(env, rowmark);
  }
};

// Column negation: decided once per scaled life of the data (negcols leaves 0).
void negatecolumns(ZLVmodel *model, mdldata *d) {
  if (model->derived1 != nullptr || model->derived2 != nullptr || d->negcols != 0 ||
      d->bndflags == nullptr || d->numqnzs > 0 || hascones(d)) {
    return;
  }
  // The marks double as the columns' bound flags, which the model store still needs; with a
  // piecewise-linear objective nothing is negated and negcols stays 0.
  if (haspwl(d)) return;
  bool any = false;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (d->bndflags[j] == BND_LOINF) {
      sclnegatecolumn(d, j);
      any = true;
    }
  }
  d->negcols = any ? 1 : -1;
}

// Bounds, objective (by c_j only) and right-hand sides by the factors.
void scalevectors(mdldata *d, const double *rowf, const double *colf, double inf) {
  for (int32_t j = 0; j < d->numvars; ++j) {
    const double c = colf[j];
    if (d->lb[j] > -inf) d->lb[j] /= c;
    if (d->ub[j] < inf) d->ub[j] /= c;
    d->obj[j] *= c;
  }
  double *vrhs = sclviewrhs(d);
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    const double r = rowf[i];
    if (isfinitebound(d->rhs[i], inf)) d->rhs[i] *= r;
    if (vrhs != nullptr && isfinitebound(vrhs[i], inf)) vrhs[i] *= r;
  }
}

// Quadratic and piecewise-linear objective by the column factors and s.
void scalequadpwl(mdldata *d, const double *colf, double s, double inf) {
  for (int32_t k = 0; k < d->numqnzs; ++k) d->qval[k] *= colf[d->qrow[k]] * s * colf[d->qcol[k]];
  if (!haspwl(d) || d->segcount == nullptr || d->segstart == nullptr) return;
  for (int32_t j = 0; j < d->numvars; ++j) {
    const int32_t k = d->segcount[j];
    if (k == 0) continue;
    const int32_t b = d->segstart[j];
    const double c = colf[j];
    for (int32_t q = b; q < b + k; ++q) {
      if (d->segslope != nullptr) d->segslope[q] *= c * s;
      if (d->segicpt != nullptr) d->segicpt[q] *= s;
    }
    if (d->segend == nullptr) continue;
    for (int32_t q = b; q <= b + k - 2; ++q) d->segend[q] *= 1.0 / c;
    const int32_t last = std::max(b + k - 1, b);
    if (d->segend[last] < inf) d->segend[last] /= c;
  }
}

// Applies saved factors of the right size as they are.
void adoptsaved(mdldata *d, double inf) {
  double *colf = d->scalework;
  double *rowf = colf + d->numvars;
  const double s = d->savedobjscale > 0.0 ? d->savedobjscale : 1.0;
  d->scalework = nullptr;
  d->scalevalid = 0;
  for (int32_t j = 0; j < d->numvars; ++j) {
    const double c = colf[j];
    const int64_t end = d->vbeg[j] + d->vlen[j];
    for (int64_t k = d->vbeg[j]; k < end; ++k) d->vval[k] *= rowf[d->vind[k]] * c;
    if (d->lb[j] > -inf) d->lb[j] /= c;
    if (d->ub[j] < inf) d->ub[j] /= c;
    d->obj[j] *= s * c;
  }
  double *vrhs = sclviewrhs(d);
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    const double r = rowf[i];
    if (isfinitebound(d->rhs[i], inf)) d->rhs[i] *= r;
    if (vrhs != nullptr && isfinitebound(vrhs[i], inf)) vrhs[i] *= r;
  }
  scalequadpwl(d, colf, s, inf);
  d->objscale = s;
  d->colscale = colf;
  d->rowscale = rowf;
}

// First stage of the objective factor. Without quadratic terms only the effective setting o is
// decided; with them the factor s and the fixed factors of the columns on the Q diagonal.
void objfirststage(const mdldata *d, double *colf, int e, double objpar, double *o, double *s) {
  *o = objpar;
  *s = 1.0;
  if (d->numqnzs <= 0) {
    if (objpar == 0.0 && d->state == KIND_DUALOBJ) *o = OBJ_GEOMETRIC;
    if (objpar == 1.0) *o = OBJ_NONE;
    return;
  }
  if (objpar == OBJ_NONE) {
    // The integer search's code for an objective left unscaled: read as a power of the
    // largest cost it would shrink the costs of a QP below every tolerance.
    *s = 1.0;
  } else if (objpar > 0.0) {
    *s = sclpow2floor(1.0 / objpar);
  } else if (objpar < 0.0) {
    double big = 0.0;
    for (int32_t j = 0; j < d->numvars; ++j) big = std::max(big, std::fabs(d->obj[j]));
    *s = big == 0.0 ? 1.0 : sclpow2floor(std::pow(big, objpar));
  } else {
    double big = 0.0;
    double small = 1e100;
    auto take = [&](double v) {
      v = std::fabs(v);
      if (v == 0.0) return;
      big = std::max(big, v);
      small = std::min(small, v);
    };
    for (int32_t j = 0; j < d->numvars; ++j) take(d->obj[j]);
    for (int32_t k = 0; k < d->numqnzs; ++k) {
      if (d->qrow[k] == d->qcol[k]) take(d->qval[k]);
    }
    if (big == 0.0 || (big < 10.0 && small > 0.1)) {
      *s = 1.0;
    } else {
      const double t = std::sqrt(std::max(small, 1e-6) * big);
      if (t > 1.0) {
        double g = 1.0 / t;
        if (e == 2) g = std::min(g, 100.0 / big);
        *s = g < 0.001 ? sclpow2floor(0.001) : g >= 0.5 ? 1.0 : sclpow2floor(g);
      } else {
        const double g = std::min(100.0 / big, 0.1 / t);
        *s = g > 10000.0 ? sclpow2floor(10000.0) : g <= 2.0 ? 1.0 : sclpow2floor(g);
      }
    }
  }
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    if (d->qrow[k] != d->qcol[k]) continue;
    const double u = std::sqrt(std::fabs(d->qval[k]) * *s);
    if (u > 0.0) {
      colf[d->qrow[k]] =
          u < SCL_FACTORMIN ? SCL_FACTORMAX : sclpow2floor(1.0 / std::min(u, SCL_FACTORMAX));
    }
  }
}

// Rows with tiny right-hand sides whose single-entry columns carry them, in a model whose other
// objective coefficients and entries in those rows are tiny too, are scaled up together with
// those columns; the factor becomes the objective factor. False when the rule does not apply.
bool smallobjrule(mdldata *d, double *rowf, double *colf, int32_t *rowmark, double inf,
                  double *factor) {
  if (rowmark == nullptr) return false;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  std::fill(rowmark, rowmark + m, 0);
  double rmax = 0.0;
  double omax = 0.0;
  double qmax = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (d->vlen[j] == 1) {
      const int32_t i = d->vind[d->vbeg[j]];
      if (std::fabs(d->rhs[i]) < SMALLOBJ_LIMIT) {
        rowmark[i] = 1;
        rmax = std::max(rmax, std::fabs(d->rhs[i]));
        continue;
      }
    }
    if (std::fabs(d->obj[j]) > SMALLOBJ_LIMIT) return false;
    omax = std::max(omax, std::fabs(d->obj[j]));
  }
  for (int32_t j = 0; j < n; ++j) {
    if (d->vlen[j] < 2) continue;
    const int64_t end = d->vbeg[j] + d->vlen[j];
    for (int64_t k = d->vbeg[j]; k < end; ++k) {
      if (rowmark[d->vind[k]] == 0) continue;
      const double v = std::fabs(d->vval[k]);
      if (v > SMALLOBJ_LIMIT) return false;
      qmax = std::max(qmax, v);
    }
  }
  if (qmax < SMALLOBJ_MINENTRY) return false;
  const double t = std::max(omax, qmax);
  const double sigma = rmax > 0.0 ? std::min(rmax, t) : t;
  const double f = sigma >= SMALLOBJ_MINSIGMA ? sclpow2floor(1.0 / sigma) : sclpow2floor(1e6);
  for (int32_t j = 0; j < n; ++j) {
    if (d->vlen[j] == 1) {
      if (rowmark[d->vind[d->vbeg[j]]] == 0) continue;
      colf[j] /= f;
      d->obj[j] /= f;
      if (d->lb[j] > -inf) d->lb[j] *= f;
      if (d->ub[j] < inf) d->ub[j] *= f;
    } else if (d->vlen[j] >= 2) {
      const int64_t end = d->vbeg[j] + d->vlen[j];
      for (int64_t k = d->vbeg[j]; k < end; ++k) {
        if (rowmark[d->vind[k]] != 0) d->vval[k] *= f;
      }
    }
  }
  double *vrhs = sclviewrhs(d);
  for (int32_t i = 0; i < m; ++i) {
    if (rowmark[i] == 0) continue;
    rowf[i] *= f;
    if (isfinitebound(d->rhs[i], inf)) d->rhs[i] *= f;
    if (vrhs != nullptr && isfinitebound(vrhs[i], inf)) vrhs[i] *= f;
  }
  *factor = f;
  return true;
}

// g from the largest and smallest objective magnitudes.
double geomobj(double big, double small) {
  return std::sqrt(big / small) > 10000.0 ? big * 1e-4 : std::sqrt(small * big);
}

// Decade histogram of the objective magnitudes: when the largest ones stand apart from the
// bulk by a gap of empty decades, the bulk's top decade replaces the largest magnitude.
double refinebydecades(const mdldata *d, double small, double g) {
  constexpr int buckets = 16;
  int64_t count[buckets] = {};
  for (int32_t j = 0; j < d->numvars; ++j) {
    const double v = std::fabs(d->obj[j]);
    if (v == 0.0) continue;
    int b = 0;
    if (v >= 1.0) {
      b = 1;
      double top = 10.0;
      while (b < buckets - 1 && v >= top) {
        ++b;
        top *= 10.0;
      }
    }
    ++count[b];
  }
  int high = buckets - 1;
  while (high >= 0 && count[high] == 0) --high;
  if (high < 0) return g;
  int gap = -1;
  for (int b = high - 1; b >= 0; --b) {
    if (count[b] == 0) {
      gap = b;
      break;
    }
  }
  if (gap < 0) return g;
  int below = -1;
  for (int b = gap - 1; b >= 0; --b) {
    if (count[b] > 0) {
      below = b;
      break;
    }
  }
  if (below < 0 || below + 3 >= gap) return g;
  double top = 1.0;
  for (int b = 0; b < below; ++b) top *= 10.0;
  return geomobj(top, small);
}

// Second stage of the objective factor, after bounds, objective and right-hand sides carry the
// row and column factors; the objective is multiplied by the returned factor.
double objsecondstage(mdldata *d, double *rowf, double *colf, int32_t *rowmark, bool smallobj,
                      double o, double sfirst, double inf) {
  double s = 1.0;
  if (!(smallobj && smallobjrule(d, rowf, colf, rowmark, inf, &s))) {
    if (d->numconstrs == 0 || o == OBJ_NONE) {
      s = 1.0;
    } else if (d->numqnzs > 0) {
      s = sfirst;
    } else if (o > 0.0) {
      s = sclpow2floor(1.0 / o);
    } else if (haspwl(d)) {
      s = 1.0;
    } else {
      double big = 0.0;
      double small = 1e100;
      for (int32_t j = 0; j < d->numvars; ++j) {
        const double v = std::fabs(d->obj[j]);
        if (v == 0.0) continue;
        big = std::max(big, v);
        small = std::min(small, v);
      }
      double g = geomobj(big, small);
      if (o == OBJ_GEOMETRIC && big >= 1e7) g = refinebydecades(d, small, g);
      if (o != 0.0 && o != OBJ_GEOMETRIC && g != 0.0) s = sclpow2floor(std::pow(big, o));
      if (o == OBJ_GEOMETRIC || g == 0.0) {
        s = g == 0.0 || (g > 0.5 && g < 2.0) ? 1.0 : sclpow2floor(1.0 / g);
      }
      if (o == 0.0) {
        if (big == 0.0) {
          s = 1.0;
        } else {
          const double t = std::sqrt(std::max(small, 1e-6) * big);
          const double h = std::min(100.0 / big, 0.1 / t);
          s = h >= 2.0 ? sclpow2floor(std::min(h, 1000.0)) : 1.0;
        }
      }
    }
  }
  if (s != 1.0) {
    for (int32_t j = 0; j < d->numvars; ++j) d->obj[j] *= s;
  }
  return s;
}

// Right-hand-side factor: rows and right-hand sides down by P, columns and bounds with them,
// the objective factor down by P while the objective coefficients stay.
void rhsfactor(mdldata *d, double *rowf, double *colf, double *s, double rhsscale, double inf) {
  const double p = sclpow2floor(rhsscale);
  double *vrhs = sclviewrhs(d);
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    rowf[i] /= p;
    if (isfinitebound(d->rhs[i], inf)) d->rhs[i] /= p;
    if (vrhs != nullptr && isfinitebound(vrhs[i], inf)) vrhs[i] /= p;
  }
  for (int32_t j = 0; j < d->numvars; ++j) {
    colf[j] *= p;
    if (d->lb[j] > -inf) d->lb[j] /= p;
    if (d->ub[j] < inf) d->ub[j] /= p;
  }
  *s /= p;
}

// Largest finite bound magnitude of the lower bounds (negated) and upper bounds, from 0.
double largestbound(const mdldata *d, double inf) {
  double big = 0.0;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (isfinitebound(d->lb[j], inf)) big = std::max(big, -d->lb[j]);
    if (isfinitebound(d->ub[j], inf)) big = std::max(big, d->ub[j]);
  }
  return big;
}

// Runs the method, choosing one first for -1. 0 or 10001; on 10001 the matrix is unscaled.
int runmethod(ZLVmodel *model, mdldata *d, int method, int e, bool isqcp, double *rowf,
              double *colf, double *rowwork, double inf) {
  ZLVenv *env = model->env;
  if (d->sclmethod >= SCL_EQUILPOW2 || d->sclmethod < 0) d->sclmethod = SCL_NONE;
  int chosen = method;
  bool done = false;
  if (method == SCL_AUTO) {
    const int32_t n = d->numvars;
    const int32_t m = d->numconstrs;
    const double nnz = static_cast<double>(d->numnzs);
    if (d->sclmethod >= SCL_ONEPASS && d->sclmethod <= SCL_ITERATIVE) {
      chosen = d->sclmethod;
    } else if (d->state == KIND_ONEPASS) {
      chosen = SCL_ONEPASS;
    } else if (e == 2 && nnz > AUTO_DENSEROWS * m && nnz > AUTO_DENSECOLS * n &&
               model->stats != nullptr && model->stats[STATS_MAXCOEF] <= 1.0 &&
               model->stats[STATS_MAXOBJ] <= 1.0) {
      chosen = SCL_ONEPASS;
    } else if (isqcp) {
      chosen = SCL_ITERATIVE;
    } else if (env->par[P_ZELV_PAR_INTBASIS].i > 0 || e != 2 || n < AUTO_MINCOLS ||
               m < AUTO_MINROWS) {
      chosen = SCL_ITERATIVE;
    } else if (largestbound(d, inf) >= AUTO_BIGBOUND) {
      chosen = SCL_ITERATIVE;
    } else {
      int fallback = 0;
      const int rc = sclgeomean(env, d, rowf, colf, rowwork, inf, &fallback);
      if (rc != 0) return rc;
      chosen = fallback != 0 ? SCL_ITERATIVE : SCL_GEOMEAN;
      done = fallback == 0;
    }
  }
  d->sclmethod = chosen;
  if (done) return 0;
  int rc = 0;
  switch (chosen) {
    case SCL_ONEPASS:
      sclonepass(d, rowf, colf, rowwork, inf);
      sclfinalize(d, rowf, colf);
      break;
    case SCL_GEOMEAN:
      rc = sclgeomean(env, d, rowf, colf, rowwork, inf, nullptr);
      break;
    case SCL_ITERATIVE:
      scliterative(d, rowf, colf, rowwork, inf);
      sclfinalize(d, rowf, colf);
      break;
    default:  // the two equilibration methods
      rc = sclequilibrate(env, d, rowf, colf);
      if (rc == 0) rc = sclsumsweep(env, d, rowf, colf);
      if (rc != 0) break;
      if (chosen == SCL_EQUILPOW2) sclroundpow2(d, rowf, colf);
      sclfinalize(d, rowf, colf);
      break;
  }
  return rc;
}

// Everything between the negation and the stored factors, for data with at least one column.
int scaledata(ZLVmodel *model, mdldata *d, int method, int e, bool isqcp) {
  ZLVenv *env = model->env;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double objpar = env->par[P_ObjScale].d;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const bool smallobj = method == SCL_AUTO && d->numqnzs <= 0 && objpar == 0.0;

  negatecolumns(model, d);
  if (method == SCL_NONE) return 0;
  if (d->scalework != nullptr) {
    if (d->scalevalid == n + m) {
      adoptsaved(d, inf);
      return 0;
    }
    envfree(env, d->scalework);
    d->scalework = nullptr;
    d->scalevalid = 0;
  }

  // Every block the run may need is taken before any value changes, so that a failure leaves
  // the data unscaled.
  scratch mem(env);
  const size_t count = static_cast<size_t>(n) + static_cast<size_t>(m);
  mem.block = static_cast<double *>(envmalloc(env, count * sizeof(double)));
  if (m > 0) {
    mem.rowwork = static_cast<double *>(envmalloc(env, static_cast<size_t>(m) * sizeof(double)));
    if (smallobj) {
      mem.rowmark = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(m), sizeof(int32_t)));
    }
  }
  if (mem.block == nullptr || (m > 0 && mem.rowwork == nullptr) ||
      (m > 0 && smallobj && mem.rowmark == nullptr)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double *colf = mem.block;
  double *rowf = mem.block + n;
  // Cone members keep factor 1; the other columns start free.
  const int32_t conecols = hascones(d) ? std::min(d->conebeg[d->numcones], n) : 0;
  for (int32_t j = 0; j < n; ++j) colf[j] = j < conecols ? 1.0 : -1.0;
  for (int32_t i = 0; i < m; ++i) rowf[i] = 1.0;

  double o = 0.0;
  double sfirst = 1.0;
  objfirststage(d, colf, e, objpar, &o, &sfirst);
  const int rc = runmethod(model, d, method, e, isqcp, rowf, colf, mem.rowwork, inf);
  if (rc != 0) return rc;

  scalevectors(d, rowf, colf, inf);
  double s = objsecondstage(d, rowf, colf, mem.rowmark, smallobj, o, sfirst, inf);
  const double rhsscale = env->par[P_ZELV_PAR_RHSSCALE].d;
  if (rhsscale != 1.0 && d->numqnzs <= 0) rhsfactor(d, rowf, colf, &s, rhsscale, inf);
  scalequadpwl(d, colf, s, inf);
  d->objscale = s;
  d->colscale = colf;
  d->rowscale = rowf;
  mem.block = nullptr;
  return 0;
}

// Coefficient statistics of the scaled data on request (once: the request is cleared).
void reportstats(ZLVmodel *model, mdldata *d) {
  ZLVenv *env = model->env;
  if (env->par[P_ZELV_PAR_SCALINGSTATS].i == 0) return;
  env->par[P_ZELV_PAR_SCALINGSTATS].i = 0;
  double *rowscale = d->rowscale;
  double *colscale = d->colscale;
  d->rowscale = nullptr;
  d->colscale = nullptr;
  (void)statcoefstats(model, 2);
  d->rowscale = rowscale;
  d->colscale = colscale;
}

}  // namespace

mdldata *sclactivedata(ZLVmodel *model) {
  return model->altdata != nullptr ? model->altdata : model->data;
}

void sclnegatecolumn(mdldata *data, int32_t j) {
  data->obj[j] = -data->obj[j];
  const double lo = data->lb[j];
  data->lb[j] = -data->ub[j];
  data->ub[j] = -lo;
  const int64_t end = data->vbeg[j] + data->vlen[j];
  for (int64_t k = data->vbeg[j]; k < end; ++k) data->vval[k] = -data->vval[k];
}

double *sclviewrhs(mdldata *data) {
  const mdldeactview *view = data->deact;
  return view != nullptr && view->valid != 0 ? view->rhs : nullptr;
}

int sclscalemodel(ZLVmodel *model, int method) {
  if (model == nullptr) return 0;
  mdldata *d = sclactivedata(model);
  if (d == nullptr || d->colscale != nullptr) return 0;
  ZLVenv *env = model->env;
  if (method < SCL_AUTO || method > SCL_EQUILPOW2) method = SCL_NONE;
  if (d == model->data) {
    statfreerowmatrix(model);
  } else {
    rowmatrixfree(env, d);
  }
  const bool isqp = modelisqp(model) != 0;
  const bool isqcp = modelisqcp(model) != 0;
  const int methodpar = env->par[P_Method].i;
  const int e = methodpar != -1 ? methodpar : (isqp || isqcp ? 2 : -1);
  mdldeactswap(d);
  int rc = 0;
  if (d->numvars > 0) rc = scaledata(model, d, method, e, isqcp);
  if (rc == 0) reportstats(model, d);
  mdldeactswap(d);
  return rc;
}

void sclscalenewrows(mdldata *data, int first, double *minout) {
  double smallest = 1e100;
  const int32_t n = data->numvars;
  const int32_t m = data->numconstrs;
  if (first < m && data->scalework != nullptr) {
    const double *colf = data->scalework;
    double *rowf = data->scalework + n;
    const int32_t from = std::max(first, 0);
    for (int32_t i = from; i < m; ++i) rowf[i] = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const int64_t end = data->vbeg[j] + data->vlen[j];
      for (int64_t k = data->vbeg[j]; k < end; ++k) {
        const int32_t i = data->vind[k];
        if (i < from) continue;
        const double v = std::fabs(data->vval[k] * colf[j]);
        if (v > rowf[i]) rowf[i] = sclclamp(v);
      }
    }
    for (int32_t i = from; i < m; ++i) {
      rowf[i] = rowf[i] == 0.0 ? 1.0 : sclpow2floor(1.0 / rowf[i]);
      smallest = std::min(smallest, rowf[i]);
    }
    data->scalevalid = n + m;
  }
  if (minout != nullptr) *minout = smallest;
}

}  // namespace zelvon
