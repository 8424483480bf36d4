// Evaluation of the NL barrier problem: model-space rows, objective, Jacobian and Hessian
// entries, their scatter into barrier numbering through the triplet maps, the sparse products
// and norms, and the mapping of the solution, slacks and duals back to the model.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "nonlinear/barrier/nlbar.h"
#include "nonlinear/barrier/nlbarterms.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/expr/nlhesspattern.h"
#include "nonlinear/expr/nlhessvals.h"
#include "nonlinear/expr/nlrow.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Bounds of this size or beyond count as absent: nlbarrowbounds writes them for a missing side and
// nlbarviol skips them.
constexpr double INF30 = 1e30;

// Row ranges of a model in the barrier's model order.
struct rowblocks {
  // Each field is the end of its block and the start of the next, so cone k is row lin + k and
  // nonlinear row k is bil + k. With 3 linear rows, 1 cone and 2 quadratic rows, lin = 3, cone =
  // 4, quad = 6, and the quadratic rows are 4 and 5. The initializers read earlier fields, so the
  // declaration order matters.
  int32_t lin, cone, quad, bil, nl;
  explicit rowblocks(const mdldata *d)
      : lin(d->numconstrs),
        cone(lin + d->numcones),
        quad(cone + d->numqconstrs),
        bil(quad + d->numbilinear),
        nl(bil + d->numnlrows) {}
};

// Emits one entry: pattern, value, or only a count.
struct emitter {
  // rows and cols are given or null together, since put tests rows alone. n is both the next write
  // position and the final count.
  int32_t *rows;
  int32_t *cols;
  double *vals;
  int64_t n = 0;
  void put(int32_t r, int32_t c, double v) {
    if (rows != nullptr) {
      rows[n] = r;
      cols[n] = c;
    }
    if (vals != nullptr) vals[n] = v;
    ++n;
  }
};

bool isexprrow(const nlrow *row) { return nlrowtype(row) == NLROW_NL; }

}  // namespace

// Widening the first term makes the whole sum 64-bit, unlike the int32_t offsets in rowblocks.
int64_t nlbarmodelrows(const mdldata *d) {
  return int64_t{d->numconstrs} + d->numcones + d->numqconstrs + d->numbilinear + d->numnlrows;
}

void nlbarrowbounds(const mdldata *d, double *lb, double *ub) {
  const rowblocks rb(d);
  for (int32_t r = 0; r < rb.lin; ++r) {
    const double rhs = d->rhs[r];
    if (d->sense[r] == '=') {
      lb[r] = ub[r] = rhs;
    } else {
      // Rows of sense '>' are stored negated: every inequality reads as a less-than row.
      lb[r] = -INF30;
      // The cap just under INF30 keeps this side finite for the tests against INF30, so a huge
      // right-hand side still counts as a bound.
      ub[r] = std::min(rhs, 9.9999999999999e29);
    }
  }
  // A cone row is the sum of the squared tail entries minus the squared head, which must not
  // exceed 0.
  for (int32_t r = rb.lin; r < rb.cone; ++r) {
    lb[r] = -INF30;
    ub[r] = 0.0;
  }
  // Here '>' rows are kept as they are, not negated. A sense other than '<' and '>' sets both
  // sides and so means equality.
  auto bysense = [&](int32_t r, char sense, double rhs) {
    lb[r] = sense == '<' ? -INF30 : rhs;
    ub[r] = sense == '>' ? INF30 : rhs;
  };
  for (int32_t k = 0; k < d->numqconstrs; ++k) bysense(rb.cone + k, d->qcsense[k], d->qcrhs[k]);
  for (int32_t k = 0; k < d->numbilinear; ++k)
    bysense(rb.quad + k, d->bilinsense[k], d->bilinrhs[k]);
  // A nonlinear row reads result (sense) f(x); its barrier row is f(x) - result.
  for (int32_t k = 0; k < d->numnlrows; ++k) {
    // With sense '>' the result is at least f(x), so f(x) - result <= 0: no lower bound and an
    // upper bound of 0.
    const char sense = nlrowsense(d->nlrows[k]);
    lb[rb.bil + k] = sense == '>' ? -INF30 : 0.0;
    ub[rb.bil + k] = sense == '<' ? INF30 : 0.0;
  }
}

// Works in three modes: all arrays null only counts, rows and cols give the pattern, vals alone
// gives the values at x. Each mode must emit the same triplets in the same order, because jacmap
// addresses them by position. x is read only for values. colpos must be -1 throughout on entry and
// is left so.
int64_t nlbarjac(ZLVmodel *model, nlevalstate *state, int32_t *colpos, const double *x,
                 int32_t *rows, int32_t *cols, double *vals, workctr *work) {
  const mdldata *d = model->data;
  const rowblocks rb(d);
  emitter e{rows, cols, vals};
  for (int32_t j = 0; j < d->numvars; ++j) {
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q) e.put(d->vind[q], j, d->vval[q]);
  }
  for (int32_t k = 0; k < d->numcones; ++k) {
    for (int32_t q = d->conebeg[k]; q < d->conebeg[k + 1]; ++q) {
      const int32_t c = d->coneind[q];
      const double v = vals != nullptr ? (q == d->conebeg[k] ? -2.0 : 2.0) * x[c] : 0.0;
      // The row index equals rb.lin + k, the place where nlbarrowvals puts this cone.
      e.put(rb.cone - d->numcones + k, c, v);
    }
  }
  std::vector<int32_t> used;
  std::vector<double> acc;
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    used.clear();
    acc.clear();
    // Returns the position of column c in the current row and opens one on first use, so each
    // column gives one triplet however many terms hold it. The row 3 x0^2 + 2 x0 x1 + 5 x0 gives
    // two: 6 x0 + 2 x1 + 5 for x0, and 2 x0 for x1.
    auto slot = [&](int32_t c) {
      if (colpos[c] < 0) {
        colpos[c] = static_cast<int32_t>(used.size());
        used.push_back(c);
        acc.push_back(0.0);
      }
      return colpos[c];
    };
    for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1]; ++t) {
      const int32_t i = d->qcqrow[t], j = d->qcqcol[t];
      const double q = d->qcqval[t];
      // Slots are taken even without values, so that the count and pattern modes see the same
      // columns in the same order. They are indexes, not references, because a later slot call may
      // reallocate acc.
      const int32_t a = slot(i);
      const int32_t b = slot(j);
      if (vals != nullptr) {
        if (i == j) {
          acc[a] += 2.0 * q * x[i];
        } else {
          acc[a] += q * x[j];
          acc[b] += q * x[i];
        }
      }
    }
    for (int32_t t = d->qclbeg[k]; t < d->qclbeg[k + 1]; ++t) {
      const int32_t a = slot(d->qclind[t]);
      acc[a] += d->qclval[t];
    }
    for (size_t q = 0; q < used.size(); ++q) {
      e.put(rb.cone + k, used[q], acc[q]);
      // Resetting only the touched columns restores the -1 state without a pass over the whole of
      // colpos for each row.
      colpos[used[q]] = -1;
    }
  }
  for (int32_t k = 0; k < d->numbilinear; ++k) {
    const int32_t i = d->bilinleft[k], j = d->bilinright[k];
    const double q = d->bilincoef[k];
    const int32_t r = rb.quad + k;
    if (i == j) {
      e.put(r, i, vals != nullptr ? 2.0 * q * x[i] : 0.0);
    } else {
      e.put(r, i, vals != nullptr ? q * x[j] : 0.0);
      e.put(r, j, vals != nullptr ? q * x[i] : 0.0);
    }
    // Linear terms are not merged with the product columns. A column in both yields two triplets,
    // which is fine as long as users add triplets up, as the scatter and nlbardualout do.
    for (int32_t t = d->bilinbeg[k]; t < d->bilinbeg[k + 1]; ++t) {
      e.put(r, d->bilinind[t], d->bilinval[t]);
    }
  }
  // The list may still hold the columns of the last quadratic row, whose colpos marks are already
  // cleared. It must be empty before the count below uses it.
  used.clear();
  for (int32_t k = 0; k < d->numnlrows; ++k) {
    const nlrow *row = d->nlrows[k];
    const int32_t r = rb.bil + k;
    if (isexprrow(row)) {
      // Counting walks the expression nodes and does not touch the evaluator state. colpos serves
      // as a seen mark, so a repeated variable counts once, and the extra 1 is the entry of the
      // result column.
      if (rows == nullptr && vals == nullptr) {
        const nlexpr *ex = nlrowexpr(row);
        int32_t distinct = 0;
        for (int32_t i = 0; i < ex->nnodes; ++i) {
          if (ex->opcode[i] != NLOP_VARIABLE) continue;
          const int32_t c = nlexprcol(ex->data[i]);
          if (colpos[c] >= 0) continue;
          colpos[c] = 0;
          used.push_back(c);
          ++distinct;
        }
        for (int32_t c : used) colpos[c] = -1;
        used.clear();
        e.n += distinct + 1;
      } else if (vals == nullptr) {
        e.n += nlevaljacpattern(state, row, r, rows + e.n, cols + e.n);
      } else {
        double value = 0.0;
        e.n += nlevalgradrow(state, row, x, vals + e.n, &value, work);
      }
    } else {
      const int32_t arg = nlrowargvar(row);
      // A function row has two triplets: the first derivative at its argument, and -1 for the
      // result, since the row is f(x) - result.
      e.put(r, arg, vals != nullptr ? nlrowfuncval(row, 1, x[arg]) : 0.0);
      e.put(r, nlrowresvar(row), -1.0);
    }
  }
  workcharge(work, 2.0 * static_cast<double>(e.n));
  return e.n;
}

// Uses the same modes and the same fixed triplet order as nlbarjac, here for hessmap. An
// off-diagonal pair is emitted once and stands for both symmetric positions. y holds multipliers
// by model row, sigma weights the objective part, and weights is scratch with one entry per
// expression row.
int64_t nlbarhess(ZLVmodel *model, nlevalstate *state, const double *x, const double *y,
                  double sigma, double *weights, int32_t *rows, int32_t *cols, double *vals,
                  workctr *work) {
  const mdldata *d = model->data;
  const rowblocks rb(d);
  const bool value = vals != nullptr;
  emitter e{rows, cols, vals};
  for (int32_t t = 0; t < d->numqnzs; ++t) {
    const int32_t i = d->qrow[t], j = d->qcol[t];
    const double q = d->qval[t];
    // An objective term is 0.5 q xi xj, so its second derivative is q on the diagonal and 0.5 q
    // off it. With sigma = 1, q = 4 on (0, 1) means 2 x0 x1 and gives the entry 2.
    e.put(i, j, value ? (i == j ? sigma * q : 0.5 * sigma * q) : 0.0);
  }
  for (int32_t k = 0; k < d->numcones; ++k) {
    const double yk = value ? y[rb.lin + k] : 0.0;
    for (int32_t q = d->conebeg[k]; q < d->conebeg[k + 1]; ++q) {
      const int32_t c = d->coneind[q];
      e.put(c, c, (q == d->conebeg[k] ? -2.0 : 2.0) * yk);
    }
  }
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    const double yk = value ? y[rb.cone + k] : 0.0;
    for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1]; ++t) {
      const int32_t i = d->qcqrow[t], j = d->qcqcol[t];
      // Row terms carry no factor 0.5, unlike the objective: q = 3 gives 6 yk on the diagonal and
      // 3 yk off it.
      e.put(i, j, (i == j ? 2.0 : 1.0) * yk * d->qcqval[t]);
    }
  }
  for (int32_t k = 0; k < d->numbilinear; ++k) {
    const double yk = value ? y[rb.quad + k] : 0.0;
    const int32_t i = d->bilinleft[k], j = d->bilinright[k];
    e.put(i, j, (i == j ? 2.0 : 1.0) * yk * d->bilincoef[k]);
  }
  // Expression rows together, in the evaluator's order.
  const int32_t nexpr = state != nullptr ? nlevalcount(state) : 0;
  if (nexpr > 0) {
    if (!value) {
      for (int32_t p = 0; p < nexpr; ++p) {
        int64_t cnt = 0;
        const int32_t listrow = state->rowidx[p];
        nlevalhesspattern(state, listrow, &cnt, rows != nullptr ? rows + e.n : nullptr,
                          rows != nullptr ? cols + e.n : nullptr, work);
        e.n += cnt;
      }
    } else {
      // The evaluator has its own row order, so the multiplier of position p is looked up through
      // rowidx.
      for (int32_t p = 0; p < nexpr; ++p) weights[p] = y[rb.bil + state->rowidx[p]];
      const int64_t total = nlevalhessnnz(state);
      if (total > 0) {
        std::fill(vals + e.n, vals + e.n + total, 0.0);
        workctr local;
        // A caller may pass no counter. The evaluator is then given a local one, whose charges are
        // dropped.
        if (work == nullptr) workctrinit(&local, 0);
        nlevalpar(model, state, d->nlrows, x, weights, vals + e.n, work != nullptr ? work : &local);
      }
      // This total must equal the sum of the pattern counts above, or the function-row triplets
      // that follow would no longer line up with hessmap.
      e.n += total;
    }
  }
  // Function rows come after the block of expression rows in every mode. The result column enters
  // linearly and the function has one argument, so a single diagonal entry is enough.
  for (int32_t k = 0; k < d->numnlrows; ++k) {
    const nlrow *row = d->nlrows[k];
    if (isexprrow(row)) continue;
    const int32_t arg = nlrowargvar(row);
    e.put(arg, arg, value ? y[rb.bil + k] * nlrowfuncval(row, 2, x[arg]) : 0.0);
  }
  return e.n;
}

// The value is in model terms. evalat applies objscale afterwards.
double nlbarobjval(const mdldata *d, const double *x) {
  double f = d->objcon;
  for (int32_t j = 0; j < d->numvars; ++j) f += d->obj[j] * x[j];
  for (int32_t t = 0; t < d->numqnzs; ++t) f += 0.5 * d->qval[t] * x[d->qrow[t]] * x[d->qcol[t]];
  return f;
}

void nlbarobjgrad(const mdldata *d, const double *x, double *grad) {
  for (int32_t j = 0; j < d->numvars; ++j) grad[j] = d->obj[j];
  for (int32_t t = 0; t < d->numqnzs; ++t) {
    const int32_t i = d->qrow[t], j = d->qcol[t];
    // For a diagonal term i equals j and both lines hit the same entry: q = 4 at x = 3 adds 6
    // twice, giving q x = 12.
    grad[i] += 0.5 * d->qval[t] * x[j];
    grad[j] += 0.5 * d->qval[t] * x[i];
  }
}

// Writes unscaled values in model row order, matching the bounds of nlbarrowbounds. out needs
// nlbarmodelrows entries, and the zero fill is needed because linear rows are summed up column by
// column.
void nlbarrowvals(ZLVmodel *model, nlevalstate *state, const double *x, double *out,
                  workctr *work) {
  const mdldata *d = model->data;
  const rowblocks rb(d);
  std::fill(out, out + rb.nl, 0.0);
  for (int32_t j = 0; j < d->numvars; ++j) {
    const double xj = x[j];
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q)
      out[d->vind[q]] += d->vval[q] * xj;
  }
  for (int32_t k = 0; k < d->numcones; ++k) {
    const int32_t h = d->coneind[d->conebeg[k]];
    // The first member is the head and enters negatively. Head 5 with tail 3 and 4 gives -25 + 9 +
    // 16 = 0, a point on the cone's boundary.
    double v = -x[h] * x[h];
    for (int32_t q = d->conebeg[k] + 1; q < d->conebeg[k + 1]; ++q) {
      v += x[d->coneind[q]] * x[d->coneind[q]];
    }
    out[rb.lin + k] = v;
  }
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    double v = 0.0;
    for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1]; ++t) {
      v += d->qcqval[t] * x[d->qcqrow[t]] * x[d->qcqcol[t]];
    }
    for (int32_t t = d->qclbeg[k]; t < d->qclbeg[k + 1]; ++t) v += d->qclval[t] * x[d->qclind[t]];
    out[rb.cone + k] = v;
  }
  for (int32_t k = 0; k < d->numbilinear; ++k) {
    double v = d->bilincoef[k] * x[d->bilinleft[k]] * x[d->bilinright[k]];
    for (int32_t t = d->bilinbeg[k]; t < d->bilinbeg[k + 1]; ++t) {
      v += d->bilinval[t] * x[d->bilinind[t]];
    }
    out[rb.quad + k] = v;
  }
  for (int32_t k = 0; k < d->numnlrows; ++k) {
    const nlrow *row = d->nlrows[k];
    double f = 0.0;
    if (isexprrow(row)) {
      nlevalrow(row, state, x, &f, work);
    } else {
      f = nlrowfuncvalat(row, 0, x);
    }
    out[rb.bil + k] = f - x[nlrowresvar(row)];
  }
  workcharge(work, static_cast<double>(d->numnzs + rb.nl));
}

// Fixed columns have no barrier variable, so their values come from fixval. A column with only the
// upper bound 7 is held negated with lower bound -7, and x = -5 gives the point value 5. x must
// point at the x block of a primal vector.
void nlbarmodelpoint(const nlbarprob *p, const double *x, double *point) {
  for (int32_t k = 0; k < p->nfixed; ++k) point[p->fixcol[k]] = p->fixval[k];
  for (int32_t i = 0; i < p->nx; ++i) {
    const int32_t j = p->var2col[i];
    point[j] = x[i] * p->colsign[j];
  }
}

// Reads the model-space point from ev->point, so that must be set first. tripwork receives the raw
// triplets and is overwritten.
void nlbarjacvals(ZLVmodel *model, const nlbarprob *p, nlbareval *ev, workctr *work) {
  nlbarjac(model, p->nleval, p->colpos, ev->point, nullptr, nullptr, ev->tripwork, work);
  std::fill(ev->jval, ev->jval + ev->jnz, 0.0);
  for (int64_t k = 0; k < p->jaccount; ++k) {
    // A map entry is a signed, one-based position: -4 subtracts the triplet from jval[3], and 0
    // drops it. Several triplets may share a target, hence the zero fill and the summing.
    const int64_t e = p->jacmap[k];
    if (e == 0) continue;
    const double v = ev->tripwork[k];
    ev->jval[std::abs(e) - 1] += e < 0 ? -v : v;
  }
  if (p->rowscale != nullptr) {
    // Scaling follows the scatter, so it is applied once per merged entry. jrow is a barrier row,
    // as rowscale expects.
    for (int64_t k = 0; k < ev->jnz; ++k) ev->jval[k] *= p->rowscale[ev->jrow[k]];
  }
  workcharge(work, static_cast<double>(p->jaccount + ev->jnz));
}

namespace {

// Recomputes the defined variables from their rows, level by level, in the model-space point
// and in the barrier iterate.
void defvals(ZLVmodel *model, const nlbarprob *p, double *primal, double *point, workctr *work) {
  const mdldata *d = model->data;
  for (int32_t k = 0; k < p->nd; ++k) {
    const nlrow *row = d->nlrows[p->defnlrow[k]];
    double f = 0.0;
    if (isexprrow(row)) {
      nlevalrow(row, p->nleval, point, &f, work);
    } else {
      f = nlrowfuncvalat(row, 0, point);
    }
    // The result goes into point at once because rows of later levels may read it. The defining
    // rows must therefore stay in level order.
    point[nlrowresvar(row)] = f;
  }
  // The defined variables are the last nd barrier variables. Writing them back keeps the iterate
  // equal to the point, which is why the evaluation functions take primal as non-const.
  for (int32_t i = p->nx - p->nd; i < p->nx; ++i) {
    const int32_t j = p->var2col[i];
    primal[i] = point[j] * p->colsign[j];
  }
}

void evalat(ZLVmodel *model, const nlbarprob *p, double *primal, nlbareval *ev, double *obj,
            double *rowval, workctr *work) {
  nlbarmodelpoint(p, primal, ev->point);
  // This must come before the objective and the rows, since both read the defined columns from the
  // point.
  if (p->nd > 0) defvals(model, p, primal, ev->point, work);
  *obj = nlbarobjval(model->data, ev->point) * p->objscale;
  nlbarrowvals(model, p->nleval, ev->point, ev->vec, work);
  for (int32_t r = 0; r < p->nrows; ++r) {
    const int32_t j = p->row2bar[r];
    // rowsign is indexed by model row but rowscale by barrier row. Mixing the two indexes would
    // scale the wrong rows.
    double v = ev->vec[r] * p->rowsign[r];
    if (p->rowscale != nullptr) v *= p->rowscale[j];
    rowval[j] = v;
  }
}

}  // namespace

void nlbarevalcur(ZLVmodel *model, const nlbarprob *p, double *primal, nlbareval *ev,
                  workctr *work) {
  evalat(model, p, primal, ev, &ev->obj, ev->rowval, work);
}

// Shares point and vec with nlbarevalcur. Only the objective and row values are kept apart, so a
// rejected trial leaves the current ones intact.
void nlbarevaltrial(ZLVmodel *model, const nlbarprob *p, double *primal, nlbareval *ev,
                    workctr *work) {
  evalat(model, p, primal, ev, &ev->trialobj, ev->trialrowval, work);
}

// Derivatives are not carried over. nlbarlagderiv must run at the accepted point to renew them.
void nlbaraccepttrial(const nlbarprob *p, nlbareval *ev) {
  ev->obj = ev->trialobj;
  if (p->m > 0) std::memcpy(ev->rowval, ev->trialrowval, sizeof(double) * p->m);
}

// Fills grad, jval and hval at primal and overwrites the entries of y that belong to defining
// rows. sigma weights only the objective's Hessian, not grad. Returns the number of Jacobian and
// Hessian entries, or 0 if the model's status has left ZLV_LOADED, in which case hval is not
// updated.
int64_t nlbarlagderiv(ZLVmodel *model, const nlbarprob *p, const double *primal, double *y,
                      nlbareval *ev, workctr *work, double sigma) {
  const mdldata *d = model->data;
  nlbarmodelpoint(p, primal, ev->point);
  nlbarobjgrad(d, ev->point, ev->vec);
  for (int32_t i = 0; i < p->nx; ++i) {
    const int32_t j = p->var2col[i];
    ev->grad[i] = p->colsign[j] * p->objscale * ev->vec[j];
  }
  nlbarjacvals(model, p, ev, work);
  // Multipliers of the defining rows from the stationarity of their defined variables, from the
  // last level to the first.
  if (p->nd > 0) {
    // Cleared first so that each level sees only the ordinary rows and the defining rows of later
    // levels, which are already solved.
    for (int32_t k = 0; k < p->nd; ++k) y[p->defrow[k]] = 0.0;
    double *jty = ev->mult;
    for (int32_t l = p->nlevels - 1; l >= 0; --l) {
      // Passing jrow as input index and jcol as output index gives J^T y. jty borrows ev->mult,
      // which must hold nx entries here and is refilled with row multipliers below.
      nlbarcoomv(p->nx, ev->jnz, ev->jrow, ev->jcol, ev->jval, y, jty, work);
      for (int32_t k = p->levelstart[l]; k < p->levelstart[l + 1]; ++k) {
        const int32_t v = p->nx - p->nd + k;
        const int32_t row = p->defrow[k];
        // The defining row has the entry -scale at its defined variable, so stationarity needs
        // scale * y = gradient + J^T y. With gradient 3, J^T y = 1 and scale 2, y is 2 and the
        // row's share -4 cancels the 4.
        double val = jty[v] + ev->grad[v];
        if (p->rowscale != nullptr) val /= p->rowscale[row];
        y[row] = val;
      }
    }
  }
  for (int32_t r = 0; r < p->nrows; ++r) {
    const int32_t j = p->row2bar[r];
    // A barrier row is sign * scale * model row, so the same factors turn its multiplier into that
    // of the model row.
    double v = y[j] * p->rowsign[r];
    if (p->rowscale != nullptr) v *= p->rowscale[j];
    ev->mult[r] = v;
  }
  nlbarhess(model, p->nleval, ev->point, ev->mult, sigma * p->objscale, p->nlweights, nullptr,
            nullptr, ev->tripwork, work);
  if (model->status != ZLV_LOADED) return 0;
  std::fill(ev->hval, ev->hval + ev->hnz, 0.0);
  for (int64_t k = 0; k < p->hesscount; ++k) {
    const int64_t e = p->hessmap[k];
    if (e == 0) continue;
    const double v = ev->tripwork[k];
    ev->hval[std::abs(e) - 1] += e < 0 ? -v : v;
  }
  workcharge(work, static_cast<double>(p->hesscount + ev->hnz + p->nx + p->nrows));
  return ev->jnz + ev->hnz;
}

// The index arrays choose the product: columns in and rows out give J x, swapped they give J^T y.
// out is cleared first and must not alias x.
void nlbarcoomv(int64_t outlen, int64_t count, const int32_t *in, const int32_t *outidx,
                const double *vals, const double *x, double *out, workctr *work) {
  std::fill(out, out + outlen, 0.0);
  for (int64_t k = 0; k < count; ++k) out[outidx[k]] += vals[k] * x[in[k]];
  workcharge(work, 0.5 * static_cast<double>(outlen) + 2.0 * static_cast<double>(count));
}

// Expects each off-diagonal pair once. An entry 3 at (2, 1) adds 3 x[1] to out[2] and 3 x[2] to
// out[1], while a diagonal entry is applied once.
void nlbarcoosymv(int64_t outlen, int64_t count, const int32_t *rows, const int32_t *cols,
                  const double *vals, const double *x, double *out, workctr *work) {
  std::fill(out, out + outlen, 0.0);
  for (int64_t k = 0; k < count; ++k) {
    const int32_t r = rows[k], c = cols[k];
    out[r] += vals[k] * x[c];
    if (r != c) out[c] += vals[k] * x[r];
  }
  workcharge(work, 0.5 * static_cast<double>(outlen) + 3.0 * static_cast<double>(count));
}

// Supports p = 1, p = 2 and, for p >= 1e100, the largest absolute value. Other p and an empty
// vector give 0.
double nlbarnorm(int64_t len, const double *x, double p) {
  if (len <= 0) return 0.0;
  if (p == 1.0) {
    double s = 0.0;
    for (int64_t i = 0; i < len; ++i) s += std::fabs(x[i]);
    return s;
  }
  if (p == 2.0) {
    double s = 0.0;
    for (int64_t i = 0; i < len; ++i) s += x[i] * x[i];
    return std::sqrt(s);
  }
  if (p >= 1e100) {
    double s = 0.0;
    for (int64_t i = 0; i < len; ++i) s = std::max(s, std::fabs(x[i]));
    return s;
  }
  return 0.0;
}

void nlbarxout(const nlbarprob *p, const double *x, double *out) { nlbarmodelpoint(p, x, out); }

// Inverse of nlbarmodelpoint for the unfixed columns: the sign is its own inverse. Values given
// for fixed columns are ignored.
void nlbarxin(const nlbarprob *p, const double *point, double *x) {
  for (int32_t i = 0; i < p->nx; ++i) {
    const int32_t j = p->var2col[i];
    x[i] = point[j] * p->colsign[j];
  }
}

void nlbarslackout(const nlbarprob *p, const double *s, double *out) {
  for (int32_t r = 0; r < p->nrows; ++r) {
    const int32_t j = p->row2bar[r];
    // From g + s = b, the result is the model row's value minus its bound. With sign 1, scale 2
    // and s = 6 it is -3: the row lies 3 below its bound. s is read for every barrier row,
    // equality rows included.
    double v = -p->rowsign[r] * s[j];
    if (p->rowscale != nullptr) v /= p->rowscale[j];
    out[r] = v;
  }
}

int nlbardualout(ZLVmodel *model, const nlbarprob *p, const nlbarlayout *lay, nlbareval *ev,
                 const double *primal, const double *dual, double *rowdual, double *redcost,
                 workctr *work) {
  const auto [y, zl, zu] = nlbardualof(lay, dual);
  for (int32_t r = 0; r < p->nrows; ++r) {
    const int32_t j = p->row2bar[r];
    double v = y[j] * p->rowsign[r];
    if (p->rowscale != nullptr) v *= p->rowscale[j];
    // The barrier objective is objscale times the model's, so the duals are divided by it.
    rowdual[r] = v / p->objscale;
  }
  for (int32_t i = 0; i < p->nx; ++i) {
    const int32_t j = p->var2col[i];
    // The multiplier of an absent bound is taken as 0 whatever the vector holds. The sign turns a
    // negated column back: zl = 4, colsign -1 and objscale 2 give a reduced cost of -2.
    const double lo = p->lb[i] > -1e100 ? zl[i] : 0.0;
    const double up = p->ub[i] < 1e100 ? zu[i] : 0.0;
    redcost[j] = (lo - up) * p->colsign[j] / p->objscale;
  }
  if (p->nfixed == 0) return 0;
  // Fixed columns: gradient plus J^T times the row duals, in model numbering.
  nlbarmodelpoint(p, primal + lay->px, ev->point);
  nlbarobjgrad(model->data, ev->point, ev->vec);
  // Pattern and values need separate calls. They replace the barrier Jacobian in ev with
  // model-space triplets, so nlbarevalcur and nlbarlagderiv data there are no longer valid for
  // further iterations when columns are fixed.
  nlbarjac(model, p->nleval, p->colpos, nullptr, ev->jrow, ev->jcol, nullptr, work);
  nlbarjac(model, p->nleval, p->colpos, ev->point, nullptr, nullptr, ev->jval, work);
  std::vector<double> jty(static_cast<size_t>(p->ncols), 0.0);
  for (int64_t k = 0; k < p->jaccount; ++k) jty[ev->jcol[k]] += ev->jval[k] * rowdual[ev->jrow[k]];
  for (int32_t k = 0; k < p->nfixed; ++k) {
    const int32_t j = p->fixcol[k];
    // A fixed column has no bound multipliers, so its reduced cost is the gradient plus J^T y,
    // which equals zl - zu at stationarity. rowdual is already free of scaling, so no division by
    // objscale is needed.
    redcost[j] = ev->vec[j] + jty[j];
  }
  return 0;
}

int nlbarviol(ZLVmodel *model, const double *point, double *rowviol, double *boundviol) {
  const mdldata *d = model->data;
  const int64_t nrows = nlbarmodelrows(d);
  std::vector<double> lb(nrows), ub(nrows), val(nrows);
  nlevalstate *state = nullptr;
  // The evaluator is built only when there are nonlinear rows. If that fails, both results are set
  // to 1e100, so the point cannot pass for feasible.
  if (d->numnlrows > 0) {
    const int rc = nlevalnew(model->env, d->numvars, d->numnlrows, d->nlrows, 0, &state);
    if (rc != 0) {
      *rowviol = *boundviol = 1e100;
      return rc;
    }
  }
  nlbarrowvals(model, state, point, val.data(), nullptr);
  nlevalfree(model->env, &state);
  nlbarrowbounds(d, lb.data(), ub.data());
  // Starting from 0 makes a point within its bounds report 0. The amounts are absolute and
  // unscaled: a lower bound of 2 with value 1.5 gives 0.5.
  double rv = 0.0, bv = 0.0;
  for (int64_t r = 0; r < nrows; ++r) {
    if (lb[r] > -INF30) rv = std::max(rv, lb[r] - val[r]);
    if (ub[r] < INF30) rv = std::max(rv, val[r] - ub[r]);
  }
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (d->lb[j] > -INF30) bv = std::max(bv, d->lb[j] - point[j]);
    if (d->ub[j] < INF30) bv = std::max(bv, point[j] - d->ub[j]);
  }
  *rowviol = rv;
  *boundviol = bv;
  return 0;
}

}  // namespace zelvon
