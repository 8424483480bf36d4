// Model statistics: the fingerprint fold, and objective values and slacks of a point.
#include "model/stats/stats.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lp/factor/scaling.h"
#include "model/stats/statsum.h"
#include "model/update/pending.h"
#include "model/update/warmstart.h"
#include "nonlinear/genconstr/gccols.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/expr/nlattr.h"
#include "nonlinear/expr/nlstats.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// Folds a model into a 32-bit hash, and evaluates the objective, row activities and slacks at a
// given point. The hash runs through one accumulator in a fixed order, so each reordered or added
// step changes the result; the cached variant wraps it with unscaling and keeps the value in the
// model. The evaluators for the objective and the linear rows choose between the alternate and the
// ordinary data through one helper and divide scale factors out as they go. Quadratic and bilinear
// slacks read the ordinary data directly. The value 1e101 is passed on as a marker for undefined,
// not used in arithmetic.
constexpr double FP_DOUBLEMUL = 1.9554777523817772;
constexpr double STAT_UNDEFINED = 1e101;

// The running hash of the fingerprint: integer, character and double steps.
struct fphash {
  uint64_t h = 0;

  // The multiplication by 31 makes the fold depend on order: from h = 0, folding 2 then 3 gives 2
  // * 31 + 3 = 65, while 3 then 2 gives 95. Negative values are sign-extended to 64 bits before
  // the wrapping unsigned addition.
  void i(int32_t v) { h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(v)); }
  // Going through signed char gives the same value on platforms where plain char is unsigned.
  void c(char ch) { i(static_cast<int32_t>(static_cast<signed char>(ch))); }
  void d(double x) {
    // Negative zero compares equal to 0.0 and is replaced by positive zero here; otherwise two
    // equal models could hash differently through the sign bit.
    if (x == 0.0) x = 0.0;
    double y = x * FP_DOUBLEMUL;
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    uint64_t old = h;
    // Adding the top 12 bits of the old state keeps them in play, since the multiplication by 31
    // pushes high bits out of the 64-bit word.
    h = old * 31 + (old >> 52) + bits;
  }
  uint32_t result() const {
    uint32_t f = static_cast<uint32_t>((h >> 32) + h);
    // Zero is mapped to 1 because statfingerprintcached reads a stored 0 as an empty cache.
    return f != 0 ? f : 1;
  }
};

// True when the row is held with its sign turned, which is the case for '>' rows while greaterrows
// is 1. Matrix values and right-hand side must both be turned back, so that the hash does not
// depend on the storage form.
bool rownegated(const mdldata &d, int32_t row) {
  return d.greaterrows == 1 && d.sense != nullptr && d.sense[row] == '>';
}

// An absent array adds nothing, not even its tag. The tag keeps two arrays with equal contents
// apart, for example a partition and a branching priority of the same numbers.
void foldintarray(fphash &fp, int32_t tag, const int32_t *values, int32_t count) {
  if (values == nullptr) return;
  fp.i(tag);
  for (int32_t k = 0; k < count; ++k) fp.i(values[k]);
}

void foldwarmstart(fphash &fp, ZLVmodel *model, int32_t n, int32_t m) {
  const mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr || ws->size <= 0) return;
  if (ws->starts != nullptr) {
    int32_t st = ws->startstate;
    // The start vector holds n column values followed by m row values. Which of the two parts
    // enter the hash depends on the state: state 3 folds the columns alone, state 2 folds both.
    if (ws->size >= n + m || st == 3 || st == 2) {
      for (int32_t k = 0; k < n; ++k) fp.d(ws->starts[k]);
      if (st == 4 || st == 2) {
        for (int32_t k = n; k < n + m; ++k) fp.d(ws->starts[k]);
      }
    } else if (st == 4) {
      for (int32_t k = n; k < n + m; ++k) fp.d(ws->starts[k]);
    }
  }
  // A basis that has not reached the accepted state is left out, so it does not influence the
  // fingerprint.
  if (ws->basis != nullptr && ws->basisstate == WARM_ACCEPTED) {
    for (int32_t k = 0; k < n + m; ++k) fp.i(ws->basis[k]);
    // The values kept for basic positions count only when every basic position has one.
    if (mdlchkwarmvals(model) != 0) {
      for (int32_t k = 0; k < n + m; ++k) {
        if (ws->basis[k] >= 0) fp.d(ws->norms[k]);
      }
    }
  }
}

}  // namespace

// The output is cleared first and set on the last step, so an error return from a table fold
// leaves 0 there. The data must already be unscaled; statfingerprintcached sees to that.
int statfingerprint(ZLVmodel *model, uint32_t *fingerprint) {
  *fingerprint = 0;
  ZLVenv *env = model->env;
  mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  fphash fp;
  // Counts.
  fp.i(d.numobj);
  fp.d(d.objcon);
  fp.i(d.objsense);
  fp.d(d.pwlobjcon);
  fp.i(d.numpwlobjvars);
  fp.i(d.numqnzs);
  fp.i(n);
  fp.i(m);
  fp.d(static_cast<double>(d.numnzs));
  fp.i(d.numqconstrs);
  fp.i(d.numqcnzs);
  fp.i(d.numcones);
  fp.i(d.numsos);
  fp.i(d.numgenconstrs);
  fp.i(d.numscenarios);
  // Folded only when such rows exist, so a model without them gets no extra step here, not even a
  // zero.
  if (d.numnlrows > 0) fp.i(d.numnlrows);
  // Objective.
  if (d.numobj > 0) {
    // With several objectives, the rows of the objn table stand in for the single objective; the
    // linear, piecewise, quadratic and nonlinear objective data of the other branch are then not
    // folded.
    for (int32_t k = 0; k < d.numobj; ++k) {
      fp.d(d.objncon[k]);
      fp.d(d.objnweight[k]);
      fp.i(d.objnpriority[k]);
      fp.d(d.objnreltol[k]);
      fp.d(d.objnabstol[k]);
      int rc = dfltabhashrow(env, d.objn, k, &fp.h);
      if (rc != 0) return rc;
    }
  } else {
    for (int32_t j = 0; j < n; ++j) fp.d(d.obj[j]);
    if (d.numpwlobjvars > 0) {
      for (int32_t j = 0; j < n; ++j) {
        // The column index separates the breakpoint lists, so the same points attached to another
        // variable give a different hash.
        fp.i(j);
        int32_t cnt = d.ptcount != nullptr ? d.ptcount[j] : 0;
        for (int32_t k = 0; k < cnt; ++k) {
          fp.d(d.ptx[d.ptstart[j] + k]);
          fp.d(d.pty[d.ptstart[j] + k]);
        }
      }
    }
    for (int32_t k = 0; k < d.numqnzs; ++k) {
      fp.d(d.qval[k]);
      fp.i(d.qrow[k]);
      fp.i(d.qcol[k]);
    }
    if (d.nl != nullptr) nlstorehash(d.nl, &fp.h);
  }
  // Matrix, column by column, with negated '>' rows turned back.
  for (int32_t j = 0; j < n; ++j) {
    int32_t len = d.vlen[j];
    // An empty column leaves a mark of its own, so that moving entries from one column to its
    // empty neighbour changes the sequence folded.
    if (len == 0) fp.i(0);
    // Entries are folded in stored order, so the same column with its entries permuted hashes
    // differently.
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + len; ++p) {
      int32_t row = d.vind[p];
      fp.d(rownegated(d, row) ? -d.vval[p] : d.vval[p]);
      fp.i(row);
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    fp.c(d.sense[i]);
    fp.d(rownegated(d, i) ? -d.rhs[i] : d.rhs[i]);
  }
  for (int32_t j = 0; j < n; ++j) {
    fp.d(d.lb[j]);
    fp.d(d.ub[j]);
    // A missing type array counts as all continuous, so it hashes the same as an explicit array of
    // 'C'.
    fp.c(d.vtype != nullptr ? d.vtype[j] : 'C');
  }
  for (int32_t s = 0; s < d.numsos; ++s) {
    fp.i(d.sostype[s]);
    for (int32_t p = d.sosbeg[s]; p < d.sosbeg[s + 1]; ++p) {
      fp.d(d.sosweight[p]);
      fp.i(d.sosind[p]);
    }
  }
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) {
      fp.d(d.qclval[p]);
      fp.i(d.qclind[p]);
    }
    for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1]; ++p) {
      fp.d(d.qcqval[p]);
      fp.i(d.qcqrow[p]);
      fp.i(d.qcqcol[p]);
    }
    fp.c(d.qcsense[k]);
    fp.d(d.qcrhs[k]);
  }
  for (int32_t k = 0; k < d.numbilinear; ++k) {
    for (int32_t p = d.bilinbeg[k]; p < d.bilinbeg[k + 1]; ++p) {
      fp.d(d.bilinval[p]);
      fp.i(d.bilinind[p]);
    }
    fp.d(d.bilincoef[k]);
    fp.i(d.bilinleft[k]);
    fp.i(d.bilinright[k]);
    fp.c(d.bilinsense[k]);
    fp.d(d.bilinrhs[k]);
  }
  for (int32_t k = 0; k < d.numcones; ++k) {
    fp.i(k);
    for (int32_t p = d.conebeg[k]; p < d.conebeg[k + 1]; ++p) fp.i(d.coneind[p]);
  }
  gcfingerprint(model, &fp.h);
  if (d.numnlrows > 0) nlrechash(d.numnlrows, d.nlrows, &fp.h);
  for (int32_t s = 0; s < d.numscenarios; ++s) {
    // The table order is part of the hash. A table that does not exist is passed over without a
    // step.
    for (dfltab *table : {d.scenlb, d.scenub, d.scenobj, d.scenrhs}) {
      int rc = table != nullptr ? dfltabhashrow(env, table, s, &fp.h) : 0;
      if (rc != 0) return rc;
    }
  }
  // Per-model arrays, each introduced by its tag.
  if (model->lazy != nullptr) {
    // A lazy array holding only zeros is treated like no array at all, so allocating it without
    // setting an entry leaves the fingerprint unchanged.
    bool any = false;
    for (int32_t i = 0; i < m && !any; ++i) any = model->lazy[i] != 0;
    if (any) foldintarray(fp, 1, model->lazy, m);
  }
  for (int32_t s = 0; model->starts != nullptr && s < model->numstart; ++s) {
    fp.i(2);
    for (int32_t j = 0; j < n; ++j) fp.d(model->starts[s][j]);
  }
  foldintarray(fp, 3, model->branchpriority, n);
  if (model->varhintval != nullptr) {
    fp.i(4);
    for (int32_t j = 0; j < n; ++j) {
      fp.d(model->varhintval[j]);
      // Missing hint priorities are folded as 0, the same as an explicit array of zeros.
      fp.i(model->varhintpri != nullptr ? model->varhintpri[j] : 0);
    }
  }
  foldintarray(fp, 5, model->partition, n);
  foldintarray(fp, 6, model->poolignore, n);
  foldintarray(fp, 7, model->iislbforce, n);
  foldintarray(fp, 8, model->iisubforce, n);
  foldintarray(fp, 9, model->iisconstrforce, m);
  foldintarray(fp, 10, model->iissosforce, d.numsos);
  foldintarray(fp, 11, model->iisqconstrforce, d.numqconstrs);
  foldintarray(fp, 12, model->iisgenconstrforce, d.numgenconstrs);
  foldintarray(fp, 13, model->iisnlconstrforce, nlnumconstrs(model));
  foldwarmstart(fp, model, n, m);
  *fingerprint = fp.result();
  return 0;
}

int statfingerprintcached(ZLVmodel *model, uint32_t *fingerprint) {
  const mdlpending *pending = model->pending;
  // Changes still waiting to be applied are not in the model data, so a fingerprint taken now
  // would describe the old model.
  if (pending != nullptr && (pending->flags & PEND_ACTIVE) != 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  // The stored value is reused without any check against the data as long as it is nonzero. A
  // failed computation leaves 0 in the field, so the next call tries again.
  if (model->fingerprint == 0) {
    // The fingerprint describes the unscaled data: unscale with the factors kept, rescale with
    // the same factors afterwards.
    bool scaled = model->data->colscale != nullptr;
    if (scaled) sclunscalemodel(model, 1);
    int rc = statfingerprint(model, &model->fingerprint);
    if (scaled) {
      // Scaling is restored even when the hash failed, since the caller expects the data in the
      // form it had. The hash error takes precedence over one from rescaling.
      int rescale = sclscalemodel(model, 1);
      if (rc == 0) rc = rescale;
    }
    if (rc != 0) return rc;
  }
  *fingerprint = model->fingerprint;
  return 0;
}

namespace {

constexpr double TERM_EPS = 1e-16;  // relative rounding of one double term
constexpr double RECOMPUTE_REL = 1e-6;
constexpr double PWL_NEAR = 1e-6;  // a point this close to a breakpoint takes the smaller piece
constexpr double NAN_OBJECTIVE = 1e100;

// The data the objective and the linear rows are read from: the alternate (dual) form while
// the model carries one.
const mdldata &rowdata(const ZLVmodel *model) {
  return model->altdata != nullptr ? *model->altdata : *model->data;
}

bool haspwlsegments(const mdldata &d) { return d.npwlcols != 0 && d.segcount != nullptr; }

// When present, objextra replaces the ordinary coefficients completely; the two are not added.
const double *objective(const mdldata &d) { return d.objextra != nullptr ? d.objextra : d.obj; }

// The objective term of variable j at x (linear or piecewise-linear), unscaled.
double objterm(const mdldata &d, const double *c, const double *x, int32_t j) {
  // Only the column factor is removed here. The objective factor stays in the term, and the
  // callers divide the finished sum by objscale.
  const bool scaled = d.colscale != nullptr;
  if (!haspwlsegments(d)) {
    double t = c[j] * x[j];
    return scaled ? t / d.colscale[j] : t;
  }
  const double g = scaled ? x[j] / d.colscale[j] : x[j];
  const int32_t cnt = d.segcount[j];
  if (cnt <= 0) return g * c[j];
  const int32_t s = d.segstart[j];
  const int32_t last = s + cnt - 1;
  // Segment ends must ascend for this search. With ends 2 and 5, g = 2 picks the first piece, g =
  // 3 the second, and g = 7 lies beyond the last end and extends the last piece.
  int32_t k = s;
  while (k <= last && d.segend[k] < g) ++k;
  if (k > last) return d.segslope[last] * g + d.segicpt[last];
  double t = d.segslope[k] * g + d.segicpt[k];
  // Near a breakpoint the neighbouring piece is tried too, so rounding in g cannot decide which
  // side of a jump is charged. With an end at 2 and g = 1.9999995, the gap 5e-7 is below PWL_NEAR
  // and the lower of both values is taken.
  if (k < last && d.segend[k] - g < PWL_NEAR) {
    t = std::fmin(t, d.segslope[k + 1] * g + d.segicpt[k + 1]);
  }
  if (k > s && g - d.segend[k - 1] < PWL_NEAR) {
    t = std::fmin(t, d.segslope[k - 1] * g + d.segicpt[k - 1]);
  }
  return t;
}

double qobjterm(const mdldata &d, const double *x, int32_t k) {
  const int32_t i = d.qrow[k];
  const int32_t j = d.qcol[k];
  // The factor 0.5 applies to each stored entry: a diagonal value of 4 at x = 3 contributes 4 *
  // 0.5 * 3 * 3 = 18. An off-diagonal entry is counted once per stored occurrence.
  double t = d.qval[k] * 0.5 * x[i] * x[j];
  if (d.colscale != nullptr) t /= d.colscale[j] * d.colscale[i];
  return t;
}

// Sets the row activities of x from the column-wise matrix, 1e101 where an undefined value
// enters; scaled activities are divided by their row factors.
void rowactivities(const mdldata &d, const double *x, double *act) {
  const bool scaled = d.colscale != nullptr;
  for (int32_t i = 0; i < d.numconstrs; ++i) act[i] = 0.0;
  for (int32_t j = 0; j < d.numvars; ++j) {
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      const int32_t r = d.vind[p];
      if (x[j] == STAT_UNDEFINED) {
        // The marker is sticky: once a row has it, later columns no longer add to it. The test is
        // on the stored entry, so even a zero coefficient passes the marker on.
        act[r] = STAT_UNDEFINED;
      } else if (act[r] != STAT_UNDEFINED) {
        act[r] += scaled ? (d.vval[p] * x[j]) * (1.0 / d.colscale[j]) : d.vval[p] * x[j];
      }
    }
  }
  if (!scaled || d.rowscale == nullptr) return;
  for (int32_t i = 0; i < d.numconstrs; ++i) {
    // Dividing the marker would change its value, and the exact comparisons with 1e101 in the
    // callers would then miss it.
    if (act[i] != STAT_UNDEFINED) act[i] /= d.rowscale[i];
  }
}

}  // namespace

double statobjvalerr(ZLVmodel *model, const double *x, double *error) {
  const mdldata &d = rowdata(model);
  const double *c = objective(d);
  const double a = d.objcon;
  // The estimate adds up the sizes of the terms, not of their sum, so cancellation shows: terms
  // 1e12 and -1e12 sum to 0 but give an error of about 2e-4.
  double e = std::fabs(a) * TERM_EPS;
  double sum = 0.0;
  for (int32_t j = 0; j < d.numvars; ++j) {
    const double t = objterm(d, c, x, j);
    sum += t;
    e += std::fabs(t) * TERM_EPS;
  }
  for (int32_t k = 0; k < d.numqnzs; ++k) {
    const double t = qobjterm(d, x, k);
    sum += t;
    e += std::fabs(t) * TERM_EPS;
  }
  // The constant is kept out of the objective scaling and is added after the division: terms
  // adding to 30 with objscale 10 and a constant of 5 give 3 + 5 = 8.
  if (d.colscale != nullptr) sum /= d.objscale;
  if (error != nullptr) *error = e;
  return sum + a;
}

double statobjval(ZLVmodel *model, const double *x) { return statobjvalerr(model, x, nullptr); }

// Failures in the nonlinear part return before *value is written. A failed allocation for the
// recomputation comes later and still stores the plain sum along with the error code.
int statobjvalacc(ZLVmodel *model, const double *x, double *value) {
  const mdldata &d = rowdata(model);
  // The nonlinear objective term reads unscaled columns of the model data itself.
  double nlterm = 0.0;
  if (nlhasobj(model) != 0) {
    // The dual form holds other columns: the expression cannot be read over them.
    if (&d != model->data) {
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "Objective value of nonlinear objectives not available");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    int rc = 0;
    if (d.colscale != nullptr || d.negcols == 1) {
      // Scaled data or negated columns: the expression reads the point in the user's columns.
      double *xu = static_cast<double *>(
          envmalloc(model->env, sizeof(double) * static_cast<size_t>(std::max(d.numvars, 1))));
      if (xu == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      for (int32_t j = 0; j < d.numvars; ++j) {
        // The factor is divided out first and the sign turned afterwards, giving the expression
        // the same orientation and units as an unscaled model. The copy is needed because x
        // belongs to the caller and is const.
        xu[j] = d.colscale != nullptr ? x[j] / d.colscale[j] : x[j];
        if (mdlcolnegated(&d, j)) xu[j] = -xu[j];
      }
      rc = nlobjval(model->env, d.nl, xu, &nlterm);
      envfree(model->env, xu);
    } else {
      rc = nlobjval(model->env, d.nl, x, &nlterm);
    }
    if (rc != 0) return rc;
    // The expression value is turned into the minimisation form of the other terms: with objsense
    // -1, a value of 7 counts as -7.
    nlterm *= d.objsense;
  }
  double e = 0.0;
  double v = statobjvalerr(model, x, &e);
  int rc = 0;
  // The limit is both relative and absolute, so it stays positive when v is near zero. For v = 0
  // and e = 2e-4 the sum is redone; for v = 1e6 and e = 1e-10 it is kept. A NaN in v makes the
  // comparison false and goes on to the replacement below.
  if (e > std::fabs(v) * RECOMPUTE_REL + RECOMPUTE_REL) {
    // The sum is formed in 64 bits because columns and quadratic entries together may exceed the
    // 32-bit range.
    const int64_t count = static_cast<int64_t>(d.numvars) + d.numqnzs;
    long double *terms = nullptr;
    if (count > 0) {
      terms = static_cast<long double *>(
          envmalloc(model->env, static_cast<size_t>(count) * sizeof(long double)));
    }
    if (count > 0 && terms == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      const double *c = objective(d);
      int64_t at = 0;
      // The terms themselves are the same doubles as before; what improves is the rounding of
      // their summation. The array is reordered by statsumordered and is of no use afterwards.
      for (int32_t j = 0; j < d.numvars; ++j) terms[at++] = objterm(d, c, x, j);
      for (int32_t k = 0; k < d.numqnzs; ++k) terms[at++] = qobjterm(d, x, k);
      double sum = static_cast<double>(statsumordered(count, terms));
      if (d.colscale != nullptr) sum /= d.objscale;
      v = sum + d.objcon;
      envfree(model->env, terms);
    }
  }
  v += nlterm;
  // In the minimisation form a NaN objective is the worst value, never a candidate for best.
  if (std::isnan(v)) v = NAN_OBJECTIVE;
  *value = v;
  return rc;
}

void statrowactall(ZLVmodel *model, const double *x, double *activity) {
  rowactivities(rowdata(model), x, activity);
}

int statrowslack(ZLVmodel *model, const double *x, double *slack, int flip) {
  const mdldata &d = rowdata(model);
  // The output array first receives the activities and is then overwritten in place with the
  // slacks, so no extra buffer is needed.
  rowactivities(d, x, slack);
  const bool scaled = d.colscale != nullptr && d.rowscale != nullptr;
  // Right-hand sides at or beyond the infinite bound are not scaled.
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t i = 0; i < d.numconstrs; ++i) {
    if (slack[i] == STAT_UNDEFINED) continue;
    const bool finite = d.rhs[i] > -inf && d.rhs[i] < inf;
    // An infinite right-hand side is a marker and not a quantity; dividing it by a row factor
    // could bring it below the bound and make it look finite.
    const double rhs = scaled && finite ? d.rhs[i] / d.rowscale[i] : d.rhs[i];
    slack[i] = rhs - slack[i];
    // Turns a negated row back: x >= 3 held as -x with right-hand side -3 has slack -3 + 1 = -2 at
    // x = 1, and the flip gives 2, which is 3 - 1. A positive value on a '>' row then means that
    // it is violated.
    if (flip && d.sense[i] == '>') slack[i] = -slack[i];
  }
  return 0;
}

// Works on the ordinary data without dividing by any scale factor. Unlike the quadratic objective,
// the stored coefficients carry no factor 0.5.
int statqcslack(ZLVmodel *model, const double *x, double *slack) {
  const mdldata &d = *model->data;
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    double s = d.qcrhs[k];
    // The loop conditions end both loops at the first undefined value, so the marker reaches
    // slack[k] unchanged.
    for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1] && s != STAT_UNDEFINED; ++p) {
      const double xv = x[d.qclind[p]];
      s = xv == STAT_UNDEFINED ? STAT_UNDEFINED : s - d.qclval[p] * xv;
    }
    for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1] && s != STAT_UNDEFINED; ++p) {
      const double xi = x[d.qcqrow[p]];
      const double xj = x[d.qcqcol[p]];
      s = xi == STAT_UNDEFINED || xj == STAT_UNDEFINED ? STAT_UNDEFINED
                                                       : s - d.qcqval[p] * xi * xj;
    }
    slack[k] = s;
  }
  return 0;
}

double statbilslackone(ZLVmodel *model, const double *x, int32_t k) {
  const mdldata &d = *model->data;
  const double x1 = x[d.bilinleft[k]];
  const double x2 = x[d.bilinright[k]];
  // The two factors of the product are tested before the linear part, and any undefined operand
  // ends the evaluation, so the marker does not enter the subtraction.
  if (x1 == STAT_UNDEFINED || x2 == STAT_UNDEFINED) return STAT_UNDEFINED;
  double s = d.bilinrhs[k];
  for (int32_t p = d.bilinbeg[k]; p < d.bilinbeg[k + 1]; ++p) {
    const double xv = x[d.bilinind[p]];
    if (xv == STAT_UNDEFINED) return STAT_UNDEFINED;
    s -= d.bilinval[p] * xv;
  }
  return s - x2 * d.bilincoef[k] * x1;
}

int statbilslack(ZLVmodel *model, const double *x, double *slack) {
  for (int32_t k = 0; k < model->data->numbilinear; ++k) slack[k] = statbilslackone(model, x, k);
  return 0;
}

}  // namespace zelvon
