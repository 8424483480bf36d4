// Construction of the working model from a model: copy and normalise ('>' rows as '<',
// semi-continuous columns zero-based, Q symmetric and column-wise, quadratic constraints in '<'
// form, a single quadratic constraint folded into the objective), matrix build, row and column
// counts, huge values, the change queue, lazy rows and the cutoff. Also the column negation and
// the SOS member marks that construction and the presolved-model build share.
#include "presolve/core/premodelcreate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlpresolve.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/genconstr/gcpresolve.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prematbuild.h"
#include "presolve/core/prerec.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "runtime/arena.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// premodelcreate drives the construction: it refuses unsupported structure, allocates the record,
// copies the vectors and then each special structure, and only then builds the matrix, the free
// node list, the counts, the change queue and the cutoff. Column flags are the main shared state:
// the copy steps set bits that foldsingleqc, negativesemis and the matrix build read, so the order
// of the steps matters. Helpers attach their arrays to the record and return 0 or a code; on a
// non-zero code the driver frees the whole record, so they do not clean up themselves. prenegcols
// changes a column's sign in every structure that holds it, which is why a new kind of structure
// has to be added there as well.
template <typename T>
T *newarray(ZLVenv *env, int64_t n) {
  return static_cast<T *>(envcalloc(env, static_cast<size_t>(std::max<int64_t>(n, 1)), sizeof(T)));
}

// altdata, when present, replaces the model's own data for the whole construction. Lazy marks,
// priorities and the incumbent are still read from the model itself.
const mdldata *sourcedata(const ZLVmodel *model) {
  return model->altdata != nullptr ? model->altdata : model->data;
}

// Structure the working model cannot carry yet answers 10024. General constraints reach the
// main presolve, whose translation step decides about them; the LP presolve never meets them
// (they make a model discrete).
int unsupported(ZLVmodel *model, const mdldata *d, int mipmode) {
  // The first match wins, so a model with several such structures reports only one. Scenarios and
  // multiple objectives are refused in both modes, the other kinds only in LP mode.
  const char *what = nullptr;
  if (d->numgenconstrs > 0 && mipmode == 0) {
    what = "general constraints";
  } else if ((d->nl != nullptr || d->numnlconstrs > 0 || d->numnlobjterms > 0 ||
              d->numnlrows > 0) &&
             mipmode == 0) {
    what = "nonlinear constraints or objectives";
  } else if ((d->numpwlobjvars > 0 || d->npwlcols != 0) && mipmode == 0 && d->npwlnonconvex > 0) {
    what = "piecewise-linear objectives";
  } else if (d->numscenarios > 0) {
    what = "multiple scenarios";
  } else if (d->numobj > 1) {
    what = "multiple objectives";
  }
  if (what == nullptr) return 0;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Presolve of models with %s not available",
                what);
  return ZLV_ERROR_NOT_SUPPORTED;
}

// Convex piecewise-linear objective terms: the segment form of every column (minimisation
// sense, right ends in increasing order, the last one at the column's upper bound).
int copypwl(prewmodel *w, const mdldata *d) {
  // Returning here leaves the pwl arrays null, which is how prenegcols sees that there are no
  // segments.
  if (d->npwlcols <= 0 || d->segcount == nullptr || d->segstart == nullptr) return 0;
  ZLVenv *env = w->env;
  const int32_t n = d->numvars;
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) total += d->segcount[j];
  w->pwlbeg = newarray<int32_t>(env, int64_t{w->colcap} + 1);
  w->pwlcnt = newarray<int32_t>(env, w->colcap);
  w->pwlslope = newarray<double>(env, total);
  w->pwlicpt = newarray<double>(env, total);
  w->pwlend = newarray<double>(env, total);
  if (w->pwlbeg == nullptr || w->pwlcnt == nullptr || w->pwlslope == nullptr ||
      w->pwlicpt == nullptr || w->pwlend == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t run = 0;
  for (int32_t j = 0; j < n; ++j) {
    // Segments are packed without gaps whatever segstart says, and a column without segments still
    // gets a start: counts 2, 0, 3 give starts 0, 2, 2 and the end 5.
    w->pwlbeg[j] = run;
    const int32_t c = d->segcount[j];
    if (c <= 0) continue;
    const int32_t b = d->segstart[j];
    for (int32_t s = 0; s < c; ++s) {
      w->pwlslope[run + s] = d->segslope[b + s];
      w->pwlicpt[run + s] = d->segicpt[b + s];
      w->pwlend[run + s] = d->segend[b + s];
    }
    w->pwlcnt[j] = c;
    w->colflags[j] |= PRE_FPWL;
    ++w->npwl;
    run += c;
  }
  w->pwlbeg[n] = run;
  prework(w, 3.0 * static_cast<double>(total) + n);
  return 0;
}

// Second-order cones pass through presolve untouched: their members are marked so that no
// reduction removes, substitutes or dual-fixes them (their values are tied by the cone, which
// the linear rows do not show), and the build rebuilds each cone over the presolved columns.
// The records then carry primal data only, as with quadratic constraints.
void markcones(prewmodel *w, const mdldata *d) {
  w->ncones = d->numcones > 0 ? d->numcones : 0;
  if (w->ncones == 0) return;
  // The member lists of all cones lie one after another, so a single loop from the first start to
  // the last end reaches every member.
  for (int32_t p = d->conebeg[0]; p < d->conebeg[d->numcones]; ++p) {
    w->colflags[d->coneind[p]] |= PRE_FCONE;
  }
  prework(w, static_cast<double>(d->conebeg[d->numcones]));
}

// Quadratic objective: Q_jj from diagonal terms, Q_ij = Q_ji = v / 2 from off-diagonal ones,
// partner lists merged so every pair is stored once per column.
int copyqobj(ZLVmodel *model, prewmodel *w, const mdldata *d) {
  ZLVenv *env = w->env;
  const int32_t n = d->numvars;
  int64_t sym = 0;
  // Each off-diagonal term is stored in both of its columns. The sum is 64-bit so that the limit
  // is tested before the 32-bit starts in qbeg could overflow.
  for (int32_t t = 0; t < d->numqnzs; ++t) sym += d->qrow[t] != d->qcol[t] ? 2 : 0;
  prework(w, 2.0 * d->numqnzs);
  if (sym > PRE_STEPMAX) {
    logmsg(env, "Error: converted symmetric Q matrix has more than two billion nonzeros\n");
    setmodelerror(model, ZLV_ERROR_EXCEED_2B_NONZEROS, 1,
                  "converted symmetric Q matrix has more than two billion nonzeros");
    return ZLV_ERROR_EXCEED_2B_NONZEROS;
  }
  // A non-null qdiag is what tells the other steps, such as the granularity and class tests, that
  // a quadratic objective exists.
  w->qdiag = newarray<double>(env, w->colcap);
  w->qbeg = newarray<int32_t>(env, int64_t{w->colcap} + 1);
  w->qcnt = newarray<int32_t>(env, w->colcap);
  w->qind = newarray<int32_t>(env, sym);
  w->qval = newarray<double>(env, sym);
  if (w->qdiag == nullptr || w->qbeg == nullptr || w->qcnt == nullptr || w->qind == nullptr ||
      w->qval == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t t = 0; t < d->numqnzs; ++t) {
    if (d->qrow[t] == d->qcol[t]) continue;
    ++w->qcnt[d->qrow[t]];
    ++w->qcnt[d->qcol[t]];
  }
  // Turns the counts into starts and resets them, because qcnt is the fill cursor in the next
  // loop.
  for (int32_t j = 0; j < n; ++j) {
    w->qbeg[j + 1] = w->qbeg[j] + w->qcnt[j];
    w->qcnt[j] = 0;
  }
  for (int32_t t = 0; t < d->numqnzs; ++t) {
    const int32_t i = d->qrow[t];
    const int32_t j = d->qcol[t];
    const double v = d->qval[t];
    w->colflags[i] |= PRE_FQOBJ;
    w->colflags[j] |= PRE_FQOBJ;
    if (i == j) {
      w->qdiag[j] += v;
      continue;
    }
    // A value of 6 on the pair (1, 2) puts 3 into column 1 under partner 2 and 3 into column 2
    // under partner 1. Code that changes one half must change the other as well.
    w->qind[w->qbeg[i] + w->qcnt[i]] = j;
    w->qval[w->qbeg[i] + w->qcnt[i]++] = v / 2;
    w->qind[w->qbeg[j] + w->qcnt[j]] = i;
    w->qval[w->qbeg[j] + w->qcnt[j]++] = v / 2;
  }
  // Equal partners (a pair given twice) are added into one entry.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t beg = w->qbeg[j];
    int32_t *ind = w->qind + beg;
    double *val = w->qval + beg;
    const int32_t cnt = w->qcnt[j];
    // Insertion sort by partner, done in place on both arrays; equal partners have to be
    // neighbours for the merge below.
    for (int32_t a = 1; a < cnt; ++a) {
      for (int32_t b = a; b > 0 && ind[b - 1] > ind[b]; --b) {
        std::swap(ind[b - 1], ind[b]);
        std::swap(val[b - 1], val[b]);
      }
    }
    // Partners 3, 5, 5 with values 2, 1, 4 become 3, 5 with values 2, 5. The list shrinks but qbeg
    // stays, so a column ends at qbeg + qcnt and not at the next column's start.
    int32_t k = 0;
    for (int32_t a = 0; a < cnt; ++a) {
      if (k > 0 && ind[k - 1] == ind[a]) {
        val[k - 1] += val[a];
      } else {
        ind[k] = ind[a];
        val[k++] = val[a];
      }
    }
    w->qcnt[j] = k;
  }
  // Counts the slots before merging, so it is an upper bound on the stored entries.
  w->qnnz = w->qbeg[n];
  prework(w, 4.0 * d->numqnzs + 2.0 * n + 8.0 * static_cast<double>(sym / 2) +
                 2.0 * d->numqnzs);
  return 0;
}

// The constraint count of both quadratic kinds.
int32_t qccount(const mdldata *d) { return d->numqconstrs + d->numbilinear; }

// Quadratic constraint k of the model (both kinds, quadratic constraints first) as linear and
// quadratic term lists in the user's orientation.
struct qcview {
  // The pointers are borrowed from the model data; a view owns nothing and is valid only as long
  // as that data is.
  int32_t nl;
  const int32_t *lind;
  const double *lval;
  int32_t nq;
  const int32_t *qrow;
  const int32_t *qcol;
  const double *qval;
  char sense;
  double rhs;
};

qcview qcof(const mdldata *d, int32_t k) {
  qcview v{};
  if (k < d->numqconstrs) {
    v.nl = d->qclbeg[k + 1] - d->qclbeg[k];
    v.lind = d->qclind + d->qclbeg[k];
    v.lval = d->qclval + d->qclbeg[k];
    v.nq = d->qcqbeg[k + 1] - d->qcqbeg[k];
    v.qrow = d->qcqrow + d->qcqbeg[k];
    v.qcol = d->qcqcol + d->qcqbeg[k];
    v.qval = d->qcqval + d->qcqbeg[k];
    v.sense = d->qcsense[k];
    v.rhs = d->qcrhs[k];
    return v;
  }
  // Bilinear constraints are numbered after the quadratic ones and hold exactly one product each,
  // so the quadratic pointers address a single element and need no start array.
  const int32_t b = k - d->numqconstrs;
  v.nl = d->bilinbeg[b + 1] - d->bilinbeg[b];
  v.lind = d->bilinind + d->bilinbeg[b];
  v.lval = d->bilinval + d->bilinbeg[b];
  v.nq = 1;
  v.qrow = d->bilinleft + b;
  v.qcol = d->bilinright + b;
  v.qval = d->bilincoef + b;
  v.sense = d->bilinsense[b];
  v.rhs = d->bilinrhs[b];
  return v;
}

// The kind-16 record of the fold: x_t = rhs / a_t - sum (a_k / a_t) x_k - sum (q / a_t) x_i x_j.
int prerec16b(ZLVenv *env, prewmodel *w, const qcview &qc, int32_t tpos) {
  // The caller has checked that this coefficient is not zero; every value of the record is divided
  // by it.
  const double at = qc.lval[tpos];
  const int32_t nl = qc.nl - 1;
  int32_t *lcols = nullptr;
  double *lcoefs = nullptr;
  int32_t *qa = nullptr;
  int32_t *qb = nullptr;
  double *qv = nullptr;
  // Sizes are in bytes, 4 per index and 8 per double. The push has to come before the payload is
  // written, since the payload takes over the array pointers.
  const prerecarray arrays[] = {{&lcols, 4 * int64_t{nl}},
                                {&lcoefs, 8 * int64_t{nl}},
                                {&qa, 4 * int64_t{qc.nq}},
                                {&qb, 4 * int64_t{qc.nq}},
                                {&qv, 8 * int64_t{qc.nq}}};
  prerec *r = prerecpush(env, w->recarena, &w->records, 16, sizeof(prek16), arrays, 5);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *p = static_cast<prek16 *>(r->payload);
  *p = prek16{qc.lind[tpos], nl, qc.nq, qc.rhs / at, lcols, lcoefs, qa, qb, qv};
  // For 2t + 4x + 6xy = 8 the record holds the constant 4, the linear coefficient -2 and the
  // product coefficient -3, that is t = 4 - 2x - 3xy. An inequality is recorded as an equation in
  // the same way.
  int32_t k = 0;
  for (int32_t t = 0; t < qc.nl; ++t) {
    if (t == tpos) continue;
    lcols[k] = qc.lind[t];
    lcoefs[k++] = -qc.lval[t] / at;
  }
  for (int32_t t = 0; t < qc.nq; ++t) {
    qa[t] = qc.qrow[t];
    qb[t] = qc.qcol[t];
    qv[t] = -qc.qval[t] / at;
  }
  return 0;
}

// Minimum and maximum activity of a quadratic constraint's terms other than position skip,
// term by term with outward rounding; infinite terms counted.
void qcrange(const prewmodel *w, const qcview &qc, int32_t skip, double *minsum, int32_t *mininf,
             double *maxsum, int32_t *maxinf) {
  const double *lb = w->scratchd;  // scratch copies with semi-continuous ranges widened
  const double *ub = w->dimscratch6;
  double lo = 0.0;
  double hi = 0.0;
  int32_t nlo = 0;
  int32_t nhi = 0;
  // Takes the smallest value of one term. An infinite one is counted instead of added, so the
  // caller can tell a usable sum from an unbounded one.
  auto addlo = [&](double v) {
    if (v <= -1e100) {
      ++nlo;
    } else {
      lo = rounddown(lo + v);
    }
  };
  // Takes the smallest value of the negated term, so subtracting it adds the term's maximum: for
  // 2x with x in [1, 3] it gets -6 and adds 6. The double negation turns rounding down into
  // rounding up.
  auto addhi = [&](double v) {
    if (v <= -1e100) {
      ++nhi;
    } else {
      hi = -rounddown(-(hi - v));
    }
  };
  for (int32_t t = 0; t < qc.nl; ++t) {
    if (t == skip) continue;
    const int32_t j = qc.lind[t];
    addlo(termbound(j, lb, ub, qc.lval[t], PRE_INF));
    addhi(termbound(j, lb, ub, -qc.lval[t], PRE_INF));
  }
  for (int32_t t = 0; t < qc.nq; ++t) {
    const int32_t i = qc.qrow[t];
    const int32_t j = qc.qcol[t];
    const double q = qc.qval[t];
    // A square is bounded as such and not as a product of two columns: for x in [-1, 2] the square
    // lies in [0, 4], while a general product would give [-2, 4].
    if (i == j) {
      addlo(sqtermbound(j, lb, ub, q, PRE_INF));
      addhi(sqtermbound(j, lb, ub, -q, PRE_INF));
    } else {
      addlo(bilintermbound(i, j, lb, ub, q, PRE_INF));
      addhi(bilintermbound(i, j, lb, ub, -q, PRE_INF));
    }
  }
  *minsum = lo;
  *mininf = nlo;
  *maxsum = hi;
  *maxinf = nhi;
}

// Moves the model's single quadratic constraint into the objective when one of its linear
// columns is free (or has implied bounds) and appears nowhere else. Returns 1 when folded.
int foldsingleqc(ZLVenv *env, prewmodel *w, const mdldata *d, int *folded) {
  *folded = 0;
  const qcview qc = qcof(d, 0);
  // Without quadratic terms there is nothing to move, and the constraint is left to copyqcs.
  if (qc.nq == 0) return 0;
  // The column must be continuous, in no linear row, free of flags and absent from the quadratic
  // terms, so that this constraint alone ties it. The flag test works only because SOS,
  // semi-continuous, piecewise-linear, cone and general constraint columns were marked before the
  // call.
  auto candidate = [&](int32_t t) {
    const int32_t j = qc.lind[t];
    if (d->vlen[j] != 0 || w->colflags[j] != 0) return false;
    if (w->coltype != nullptr && w->coltype[j] != 'C') return false;
    for (int32_t s = 0; s < qc.nq; ++s) {
      if (qc.qrow[s] == j || qc.qcol[s] == j) return false;
    }
    // The coefficient becomes a divisor later, so zero is ruled out.
    return std::fabs(qc.lval[t]) > 0.0;
  };
  // The first pass looks for a column that is free by its own bounds, which needs no activity
  // computation. The second, dearer pass runs only if some candidate exists but none is free.
  int32_t found = -1;
  bool any = false;
  for (int32_t t = 0; t < qc.nl && found < 0; ++t) {
    if (!candidate(t)) continue;
    any = true;
    const int32_t j = qc.lind[t];
    if (w->lb[j] <= -PRE_INF && w->ub[j] >= PRE_INF) found = t;
  }
  if (found < 0 && any) {
    // Bounds with semi-continuous ranges widened to include 0.
    double *lb = w->scratchd;
    double *ub = w->dimscratch6;
    for (int32_t j = 0; j < d->numvars; ++j) {
      lb[j] = w->lb[j];
      ub[j] = w->ub[j];
      if ((w->colflags[j] & PRE_FSEMI) != 0) {
        lb[j] = std::min(lb[j], 0.0);
        ub[j] = std::max(ub[j], 0.0);
      }
    }
    for (int32_t t = 0; t < qc.nl && found < 0; ++t) {
      if (!candidate(t)) continue;
      const int32_t j = qc.lind[t];
      double mn = 0.0;
      double mx = 0.0;
      int32_t nmn = 0;
      int32_t nmx = 0;
      qcrange(w, qc, t, &mn, &nmn, &mx, &nmx);
      // Turn the row so that the coefficient is positive: a x + rest (sense) rhs.
      double a = qc.lval[t];
      char sense = qc.sense;
      double rhs = qc.rhs;
      // Negating the row mirrors the range of the rest: -2x + r <= 4 with r in [1, 5] becomes 2x -
      // r >= -4 with the rest in [-5, -1]. The counts of infinite terms have to change sides along
      // with the sums.
      if (a < 0) {
        a = -a;
        rhs = -rhs;
        std::swap(mn, mx);
        std::swap(nmn, nmx);
        mn = -mn;
        mx = -mx;
        sense = sense == '<' ? '>' : sense == '>' ? '<' : '=';
      }
      // x <= (rhs - rest) / a holds for every rest when the sense gives an upper side.
      bool upper = ub[j] >= PRE_INF ||
                   (sense != '>' && nmn == 0 && -1e-6 + (rhs - mn) / a <= ub[j]);
      // For 2x + r <= 10 with r in [0, 6], x cannot exceed 5, so an upper bound of 5 or more is
      // implied. A '<' row says nothing about the lower side, so there the lower bound must itself
      // be infinite; for '>' it is the reverse.
      bool lower = lb[j] <= -PRE_INF ||
                   (sense != '<' && nmx == 0 && lb[j] <= 1e-6 + (rhs - mx) / a);
      if (upper && lower) found = t;
    }
    // Scratch space is handed back zeroed, whether or not a column was found.
    for (int32_t j = 0; j < d->numvars; ++j) {
      lb[j] = 0.0;
      ub[j] = 0.0;
    }
  }
  if (found < 0) return 0;
  const int32_t t = qc.lind[found];
  // Stays set in LP mode even though the constraint goes away, so later tests still treat the
  // model as one with a quadratic constraint; precompressbuild, for one, then skips classes 5 and
  // 6.
  if (w->mipmode == 0) w->hasqc = 1;
  int rc = prerec16b(env, w, qc, found);
  if (rc != 0) return rc;
  const double at = qc.lval[found];
  const double ct = w->obj[t];
  const double signedcoef = qc.sense == '>' ? -at : at;
  // Substituting is right only if the row is tight at an optimum: it is an equation, or the cost
  // pushes the column against it. With '<', a positive coefficient needs a negative cost.
  // Otherwise the objective stays unchanged, but the constraint still counts as folded.
  if (std::fabs(ct) > PRE_ZERO && (qc.sense == '=' || signedcoef * ct <= 0)) {
    // Minimising -4t with 2t + x + x*x <= 10 gives lambda = 2: x gains cost 2, the constant drops
    // by 20 and the cost of t becomes 0. This equals putting t = (10 - x - x*x) / 2 into the
    // objective.
    const double lambda = -ct / at;
    for (int32_t k = 0; k < qc.nl; ++k) w->obj[qc.lind[k]] += qc.lval[k] * lambda;
    // Set outright so that no rounding remainder of the sum above is left as a cost.
    w->obj[t] = 0.0;
    w->objcon -= lambda * qc.rhs;
    // The quadratic objective is built here from the constraint's terms.
    const int32_t n = d->numvars;
    int64_t sym = 0;
    for (int32_t s = 0; s < qc.nq; ++s) sym += qc.qrow[s] != qc.qcol[s] ? 2 : 0;
    w->qdiag = newarray<double>(env, w->colcap);
    w->qbeg = newarray<int32_t>(env, int64_t{w->colcap} + 1);
    w->qcnt = newarray<int32_t>(env, w->colcap);
    w->qind = newarray<int32_t>(env, sym);
    w->qval = newarray<double>(env, sym);
    if (w->qdiag == nullptr || w->qbeg == nullptr || w->qcnt == nullptr || w->qind == nullptr ||
        w->qval == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t s = 0; s < qc.nq; ++s) {
      if (qc.qrow[s] == qc.qcol[s]) continue;
      ++w->qcnt[qc.qrow[s]];
      ++w->qcnt[qc.qcol[s]];
    }
    for (int32_t j = 0; j < n; ++j) {
      w->qbeg[j + 1] = w->qbeg[j] + w->qcnt[j];
      w->qcnt[j] = 0;
    }
    for (int32_t s = 0; s < qc.nq; ++s) {
      const int32_t i = qc.qrow[s];
      const int32_t j = qc.qcol[s];
      const double q = qc.qval[s];
      w->colflags[i] |= PRE_FQOBJ;
      w->colflags[j] |= PRE_FQOBJ;
      if (i == j) {
        // The diagonal gets twice what each off-diagonal half gets, the same ratio copyqobj
        // produces from equal input values. In the example above, x*x with lambda 2 stores 4.
        w->qdiag[i] += 2 * lambda * q;
        continue;
      }
      w->qind[w->qbeg[i] + w->qcnt[i]] = j;
      w->qval[w->qbeg[i] + w->qcnt[i]++] = lambda * q;
      w->qind[w->qbeg[j] + w->qcnt[j]] = i;
      w->qval[w->qbeg[j] + w->qcnt[j]++] = lambda * q;
    }
    w->qnnz = w->qbeg[n];
  }
  *folded = 1;
  return 0;
}

// Copies the quadratic constraints (both kinds) in '<' or '=' form.
int copyqcs(ZLVenv *env, prewmodel *w, const mdldata *d) {
  const int32_t nqc = qccount(d);
  int64_t nlin = 0;
  int64_t nquad = 0;
  for (int32_t k = 0; k < nqc; ++k) {
    const qcview qc = qcof(d, k);
    // Reserves one spare linear slot for each quadratic term. The fill loop skips the same number
    // after every constraint, so the two must be changed together.
    nlin += qc.nl + qc.nq;
    nquad += qc.nq;
  }
  w->hasqc = 1;
  w->nqc = nqc;
  w->qccap = nqc;
  w->qcorig = newarray<int32_t>(env, nqc);
  w->qclbeg = newarray<int32_t>(env, int64_t{nqc} + 1);
  w->qclend = newarray<int32_t>(env, nqc);
  w->qclind = newarray<int32_t>(env, nlin);
  w->qclval = newarray<double>(env, nlin);
  w->qcqbeg = newarray<int32_t>(env, int64_t{nqc} + 1);
  w->qcqend = newarray<int32_t>(env, nqc);
  w->qcqrow = newarray<int32_t>(env, nquad);
  w->qcqcol = newarray<int32_t>(env, nquad);
  w->qcqval = newarray<double>(env, nquad);
  w->qcsense = newarray<char>(env, nqc);
  w->qcrhs = newarray<double>(env, nqc);
  if (w->qcorig == nullptr || w->qclbeg == nullptr || w->qclend == nullptr ||
      w->qclind == nullptr || w->qclval == nullptr || w->qcqbeg == nullptr ||
      w->qcqend == nullptr || w->qcqrow == nullptr || w->qcqcol == nullptr ||
      w->qcqval == nullptr || w->qcsense == nullptr || w->qcrhs == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t lp = 0;
  int32_t qp = 0;
  for (int32_t k = 0; k < nqc; ++k) {
    const qcview qc = qcof(d, k);
    // A '>' constraint is negated as a whole: x*x >= 4 becomes -x*x <= -4. Equations keep their
    // sign and sense.
    const double s = qc.sense == '>' ? -1.0 : 1.0;
    w->qcorig[k] = k;
    w->qcsense[k] = qc.sense == '=' ? '=' : '<';
    w->qcrhs[k] = s * qc.rhs;
    w->qclbeg[k] = lp;
    for (int32_t t = 0; t < qc.nl; ++t) {
      w->qclind[lp] = qc.lind[t];
      w->qclval[lp++] = s * qc.lval[t];
      w->colflags[qc.lind[t]] |= PRE_FQCLIN;
    }
    // The end is stored separately because spare slots follow; the next constraint's start is not
    // this one's end.
    w->qclend[k] = lp;
    lp += qc.nq;  // room to grow
    w->qcqbeg[k] = qp;
    for (int32_t t = 0; t < qc.nq; ++t) {
      int32_t i = qc.qrow[t];
      int32_t j = qc.qcol[t];
      // Bilinear pairs are put in ascending column order, while pairs of quadratic constraints
      // keep the order of the model data.
      if (k >= d->numqconstrs && j < i) std::swap(i, j);
      w->qcqrow[qp] = i;
      w->qcqcol[qp] = j;
      w->qcqval[qp++] = s * qc.qval[t];
      w->colflags[i] |= PRE_FQCQUAD;
      w->colflags[j] |= PRE_FQCQUAD;
    }
    w->qcqend[k] = qp;
  }
  w->qclbeg[nqc] = lp;
  w->qcqbeg[nqc] = qp;
  return 0;
}

// Semi-continuous and semi-integer columns: zero-based ranges with the threshold in semival.
int semicolumns(ZLVenv *env, prewmodel *w, const mdldata *d, int32_t nsemi) {
  const int32_t n = d->numvars;
  // nsemi counts all columns of type 'S' or 'N' and is thus an upper bound; the loop may list
  // fewer.
  w->semilist = newarray<int32_t>(env, nsemi);
  w->semival = newarray<double>(env, w->colcap);
  if (w->semilist == nullptr || w->semival == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t listed = 0;
  for (int32_t j = 0; j < n; ++j) {
    const char t = d->vtype[j];
    if (t != 'S' && t != 'N') continue;
    w->coltype[j] = t == 'S' ? 'C' : 'I';
    double &lb = w->lb[j];
    double &ub = w->ub[j];
    // With crossed bounds the non-zero part of the domain is empty and only 0 is left, so the
    // column is fixed there and not listed.
    if (lb > ub + 1e-5) {
      lb = ub = 0.0;
      continue;
    }
    // The range already contains 0, so the column is an ordinary one and needs no threshold.
    if (lb <= 0.0 && ub >= 0.0) continue;
    if (lb > 0) {
      // A range [2, 10] becomes [0, 10] with threshold 2. For a semi-integer column 2.3 is rounded
      // up to 3, and the small shift keeps 3.000001 at 3 instead of 4.
      w->semival[j] = t == 'N' ? std::ceil(lb - 1e-5) : lb;
      lb = 0.0;
    } else {
      // The mirror case: [-10, -2] becomes [-10, 0] with threshold -2. negativesemis later removes
      // negative thresholds.
      w->semival[j] = t == 'N' ? std::floor(ub + 1e-5) : ub;
      ub = 0.0;
    }
    w->colflags[j] |= PRE_FSEMI;
    w->semilist[listed++] = j;
  }
  prework(w, 5.0 * listed + n);
  w->nsemi = listed;
  // Nothing was listed, so the arrays are released and nulled; nsemi = 0 then tells later steps
  // not to touch them.
  if (listed == 0) {
    envfree(env, w->semilist);
    envfree(env, w->semival);
    w->semilist = nullptr;
    w->semival = nullptr;
  }
  return 0;
}

// Negative thresholds: negate the column, or, for a column of a general or nonlinear
// constraint, tie a new non-negative copy to it through an '=' row.
int negativesemis(ZLVenv *env, prewmodel *w) {
  if (w->nsemi == 0) return 0;
  uint8_t *mark = w->colmark;
  bool any = false;
  for (int32_t t = 0; t < w->nsemi; ++t) {
    const int32_t j = w->semilist[t];
    if (w->semival[j] >= 0) continue;
    // The mask keeps the bits from PRE_FGEN upward; a column with none of them may simply change
    // sign. The test therefore depends on the order in which the flag bits are numbered.
    if ((w->colflags[j] & ~(PRE_FGEN - 1)) == 0) {
      mark[j] = 1;
      // prenegcols does not touch semival, so the threshold changes sign here. The marked columns
      // are negated together in one call after the loop.
      w->semival[j] = -w->semival[j];
      any = true;
      continue;
    }
    const int32_t c = w->ncols;
    int rc = preaddcols(env, w, 1);
    if (rc == 0) rc = preaddrows(env, w, 1);
    const int32_t r = w->nrows - 1;
    // Both entries are 1, so the new row reads x_j + x_c = 0, provided the row arrives with a zero
    // right-hand side, which is not set here.
    if (rc == 0) rc = preaddnz(env, w, r, j, nullptr, 1.0);
    if (rc == 0) rc = preaddnz(env, w, r, c, nullptr, 1.0);
    if (rc != 0) return rc;
    if (w->coltype != nullptr) w->coltype[c] = w->coltype[j];
    w->lb[c] = 0.0;
    // A column in [-10, 0] with threshold -2 gets a copy in [0, 10] with threshold 2.
    w->ub[c] = -w->lb[j];
    w->semival[c] = -w->semival[j];
    w->colflags[c] = PRE_FSEMI;
    w->sense[r] = '=';
    // The semi-continuous property moves to the copy, which also takes over the list slot, so
    // nsemi does not change. The old column keeps its cost and its place in the general or
    // nonlinear constraint.
    w->colflags[j] &= ~PRE_FSEMI;
    w->semival[j] = 0.0;
    w->semilist[t] = c;
  }
  int rc = any ? prenegcols(env, w, mark, w->work) : 0;
  // Runs over the current column count, including columns added above, so the shared mark array is
  // left zeroed.
  for (int32_t j = 0; j < w->ncols; ++j) mark[j] = 0;
  return rc;
}

}  // namespace

void presosmarkcols(prewmodel *w, int32_t first, int32_t end, workctr *) {
  for (int32_t s = first; s < end; ++s) {
    // Sets with a type of 0 or less are passed over, here and when unmarking.
    if (w->sostype[s] <= 0) continue;
    const int32_t bit = w->sostype[s] == 1 ? PRE_FSOS1 : PRE_FSOS2;
    // The bits are or-ed in, so a column in sets of both types carries both marks.
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) w->colflags[w->sosmem[p]] |= bit;
    prework(w, 2.0 * (w->sosend[s] - w->sosbeg[s]) + 3.0);
  }
}

void presosunmarkcols(prewmodel *w, int32_t first, int32_t end, workctr *) {
  for (int32_t s = first; s < end; ++s) {
    if (w->sostype[s] <= 0) continue;
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
      // Clears both bits whatever the set's type. A column that also belongs to a set outside the
      // given range loses its marks too, so such sets must be marked again.
      w->colflags[w->sosmem[p]] &= ~(PRE_FSOS1 | PRE_FSOS2);
    }
    prework(w, 2.0 * (w->sosend[s] - w->sosbeg[s]) + 3.0);
  }
}

int prenegcols(ZLVenv *env, prewmodel *w, const uint8_t *flags, workctr *) {
  const int32_t n = w->ncols;
  int32_t negated = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (flags[j] == 0) continue;
    // The record with offset 0 and factor -1 is written before the column changes. A failure here
    // leaves earlier columns already negated, so the caller has to give up the working model.
    int rc = prerec09a(env, w, j, 0.0, -1.0);
    if (rc != 0) return rc;
    ++negated;
    // The old lower bound is saved because it is overwritten before the new upper bound is formed,
    // and the segment code needs it again: [2, 5] becomes [-5, -2].
    const double lo = w->lb[j];
    w->lb[j] = -w->ub[j];
    w->ub[j] = -lo;
    w->obj[j] = -w->obj[j];
    // A negated binary ranges over [-1, 0]: an integer column, no longer a binary one.
    if (w->coltype != nullptr && w->coltype[j] == 'B') w->coltype[j] = 'I';
    if (w->pwlcnt != nullptr && w->pwlcnt[j] > 0) {
      // Reversed segments: slopes negated, intercepts kept, each new right end the negated left
      // end of the old segment, the last one the new upper bound.
      const int32_t beg = w->pwlbeg[j];
      const int32_t cnt = w->pwlcnt[j];
      double *sl = w->pwlslope + beg;
      double *ic = w->pwlicpt + beg;
      double *en = w->pwlend + beg;
      double *left = w->dimscratch4;
      // On [0, 10] with ends 4, 10 and slopes 1, 3, the left ends are 0, 4. The result is slopes
      // -3, -1 with ends -4, 0.
      for (int32_t s = 0; s < cnt; ++s) left[s] = s == 0 ? lo : en[s - 1];
      std::reverse(sl, sl + cnt);
      std::reverse(ic, ic + cnt);
      for (int32_t s = 0; s < cnt; ++s) {
        sl[s] = -sl[s];
        en[s] = -left[cnt - 1 - s];
      }
      en[cnt - 1] = w->ub[j];
      for (int32_t s = 0; s < cnt; ++s) left[s] = 0.0;
      prework(w, 8.0 * cnt + 6.0);
    }
    if (w->ccolbeg != nullptr) {
      // In compressed storage both copies must change. The row copy has no link from the column
      // entry, so each row is searched for the column.
      for (int64_t p = w->ccolbeg[j]; p < w->ccolbeg[j] + w->ccollen[j]; ++p) {
        w->ccolval[p] = -w->ccolval[p];
        const int32_t i = w->ccolind[p];
        if (i < 0 || w->crowbeg == nullptr) continue;
        for (int64_t q = w->crowbeg[i]; q < w->crowbeg[i] + w->crowlen[i]; ++q) {
          if (w->crowind[q] == j) w->crowval[q] = -w->crowval[q];
        }
      }
    }
    // In list storage a node belongs to its row list and its column list at once, so one change is
    // enough.
    for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) e->coef = -e->coef;
  }
  prework(w, 4.0 * negated + 2.0 * n);
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
        // A product changes sign only if exactly one of its two columns is negated. qdiag needs no
        // change, since a square keeps its value.
        if ((flags[j] != 0) != (flags[w->qind[p]] != 0)) w->qval[p] = -w->qval[p];
      }
    }
    prework(w, 2.0 * static_cast<double>(w->qnnz) + 2.0 * n);
  }
  for (int32_t k = 0; k < w->nqc; ++k) {
    // Linear terms follow their column, products again only when exactly one factor is negated.
    // The right-hand sides stay, because the negation has no offset.
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      if (flags[w->qclind[p]] != 0) w->qclval[p] = -w->qclval[p];
    }
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      if ((flags[w->qcqrow[p]] != 0) != (flags[w->qcqcol[p]] != 0)) w->qcqval[p] = -w->qcqval[p];
    }
    prework(w, 3.0 * (w->qcqend[k] - w->qcqbeg[k]) + 2.0 * (w->qclend[k] - w->qclbeg[k]) + 2.0);
  }
  return 0;
}

void prelinkpresolved(ZLVmodel *model) {
  ZLVmodel *p = model->presolved;
  // Without a presolved model there is nothing to link. The parameter values are copied as they
  // stand at this call and do not follow later changes.
  if (p == nullptr) return;
  p->ownermodel = model->ownermodel;
  p->presolvedlazyattr = model->env->par[P_ZELV_PAR_LAZYATTR].i;
  p->presolvedtarget = model->env->par[P_OptimalityTarget].i;
}

bool presplitrowsactive(ZLVenv *env, const prewmodel *w) {
  const int32_t split = env->par[P_ZELV_PAR_PRESPLITROWS].i;
  if (w->nranged == 0 || (w->mipmode == 0 && w->precrush > 1) || split == 0 ||
      env->submiplevel != 0) {
    return false;
  }
  // A positive setting forces splitting. A negative one allows it in LP mode, or in MIP mode when
  // at least one column is not integer: 100 integer columns out of 100 give false.
  return split > 0 || w->mipmode == 0 || w->nint < w->ncols;
}

// Sets out to null first and to the finished record only on success. A non-zero result need not be
// an error: infeasibility and the method hint of the matrix build come back the same way, with the
// record already freed.
int premodelcreate(ZLVmodel *model, presearch *search, int mipmode, workctr *work,
                   prewmodel **out) {
  *out = nullptr;
  ZLVenv *env = model->env;
  const mdldata *d = sourcedata(model);
  int rc = unsupported(model, d, mipmode);
  if (rc != 0) return rc;
  auto *w = static_cast<prewmodel *>(envcalloc(env, 1, sizeof(prewmodel)));
  if (w == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  w->model = model;
  w->env = env;
  w->work = work;
  w->search = search;
  // The work counter may be null, and a negative start time also turns timing off.
  const bool timed = work != nullptr && work->starttime >= 0;
  swinit(&w->timer, timed ? 1 : 0);
  if (work != nullptr) swstart(&w->timer, &work->work, timed ? 1 : 0);
  const parslot *par = env->par;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const int64_t nnz = d->numnzs;
  w->infbound = par[P_ZELV_PAR_INFBOUND].d;
  // Semi-continuous count and branching priorities (MIP mode).
  int32_t nsemi = 0;
  const int32_t *priority = nullptr;
  if (mipmode != 0) {
    for (int32_t j = 0; j < n; ++j) nsemi += d->vtype[j] == 'S' || d->vtype[j] == 'N' ? 1 : 0;
    prework(w, n);
    if (par[P_ZELV_PAR_MINBPFORBID].i < PRE_STEPMAX) {
      // The model's own priorities come before those of the search; if both are missing, no column
      // is flagged.
      priority = model->branchpriority != nullptr ? model->branchpriority
                 : search != nullptr              ? search->priority
                                                  : nullptr;
    }
  }
  w->compressed = mipmode == 0 && d->numsos == 0 ? 1 : 0;
  int64_t sosmem = d->numsos > 0 ? d->sosbeg[d->numsos] : 0;
  const int32_t nqc = qccount(d);
  const int32_t dim = std::max({n, m, d->numsos, nqc});
  // Spare nodes allow for entries added later: 1,000,000 nonzeros and a largest dimension of
  // 50,000 give 100,000 spare nodes.
  int64_t spare = std::max<int64_t>({10000, nnz / 10, dim});
  if (nnz >= 20000000010LL) spare = PRE_STEPMAX;
  if (d->numsos > 0) spare = std::max(spare, sosmem);
  w->nfree = w->lastrepackfree = spare;
  w->poolsize = nnz + spare;
  int64_t qcterms = 0;
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    qcterms += (d->qclbeg[k + 1] - d->qclbeg[k]) + (d->qcqbeg[k + 1] - d->qcqbeg[k]);
  }
  int64_t bilterms = 0;
  for (int32_t b = 0; b < d->numbilinear; ++b) bilterms += d->bilinbeg[b + 1] - d->bilinbeg[b] + 1;
  w->arenasize = nnz / 5 + 10 + qcterms / 5 + bilterms / 5 + sosmem / 5 + d->numqnzs / 5 +
                 d->numpwlpoints / 5 + d->numgenconstrs + d->numnlconstrs;
  // The first matching case decides. In MIP mode solkind keeps the 0 it got from the zeroed
  // allocation.
  if (mipmode == 0) {
    if (nqc > 0 || d->numcones > 0) {
      w->solkind = 1;
    } else if (par[P_SolutionTarget].i == 1) {
      w->solkind = 1;
    } else if (d->numqnzs == 0 && (par[P_Method].i == 2 || par[P_Method].i == 6) &&
               par[P_Crossover].i == 0) {
      w->solkind = 1;
    } else if (d->numqnzs > 0 && (par[P_Method].i == -1 || par[P_Method].i == 2)) {
      w->solkind = 1;
    } else {
      w->solkind = par[P_NumericFocus].i >= 1 ? 2 : 0;
    }
  }
  w->ncols = w->ncols0 = n;
  w->nrows = w->nrows0 = m;
  w->nsos = d->numsos;
  w->soscap = d->numsos;
  w->objcon = d->objcon;
  w->mipmode = mipmode;
  // 0 is a valid row or column index, so -1 stands for "none".
  w->infcol = w->infcol2 = w->infrow = w->infrow2 = w->infidx = w->infidx2 = -1;
  w->precrush = par[P_PreCrush].i;
  w->prelimit = par[P_ZELV_PAR_PRELIMIT].i;
  w->intfeastol = par[P_IntFeasTol].d;
  w->workbudget = PRE_NOVALUE;
  w->insearch = search != nullptr ? 1 : 0;
  int fail = 0;
  // Stores the code and answers whether it is non-zero, so each step can leave the single-pass
  // loop below and reach the common cleanup. In "pointer is null && failed(...)" the code is
  // stored only if the pointer really is null.
  auto failed = [&](int code) {
    fail = code;
    return code != 0;
  };
  do {
    if (failed(prewmodelalloc(env, w, n, m, dim, mipmode))) break;
    w->pool = static_cast<prenode *>(
        envcalloc(env, static_cast<size_t>(std::max<int64_t>(w->poolsize, 1)), sizeof(prenode)));
    if (w->pool == nullptr && failed(ZLV_ERROR_OUT_OF_MEMORY)) break;
    precopy(w->obj, d->obj, n);
    precopy(w->lb, d->lb, n);
    precopy(w->ub, d->ub, n);
    precopy(w->rhs, d->rhs, m);
    precopy(w->sense, d->sense, m);
    prework(w, 1.5 * n + m);
    for (int32_t j = 0; j < n; ++j) w->colminmult[j] = w->colmaxmult[j] = 1.0;
    prework(w, 2.0 * n);
    w->recarena = arenacreate(env, static_cast<uint64_t>(std::max<int64_t>(w->arenasize, 64)));
    if (w->recarena == nullptr && failed(ZLV_ERROR_OUT_OF_MEMORY)) break;
    w->fullmode = mipmode == 0 && nqc == 0 && d->numcones == 0 ? 1 : 0;
    if (mipmode != 0) {
      // 'S' and 'N' are copied as they are; semicolumns replaces them with 'C' and 'I' further
      // down.
      for (int32_t j = 0; j < n; ++j) w->coltype[j] = d->vtype[j];
      prework(w, 0.5 * n);
      if (priority != nullptr) {
        for (int32_t j = 0; j < n; ++j) {
          if (priority[j] >= par[P_ZELV_PAR_MINBPFORBID].i) w->colflags[j] |= PRE_FPRIO;
        }
        prework(w, n);
      }
    }
    if (d->numsos > 0) {
      w->nsosmem = static_cast<int32_t>(sosmem);
      w->sostype = newarray<int32_t>(env, d->numsos);
      w->sosbeg = newarray<int32_t>(env, int64_t{d->numsos} + 1);
      w->sosend = newarray<int32_t>(env, d->numsos);
      w->sosmem = newarray<int32_t>(env, sosmem);
      if ((w->sostype == nullptr || w->sosbeg == nullptr || w->sosend == nullptr ||
           w->sosmem == nullptr) &&
          failed(ZLV_ERROR_OUT_OF_MEMORY)) {
        break;
      }
      for (int32_t s = 0; s < d->numsos; ++s) {
        w->sostype[s] = d->sostype[s];
        w->sosbeg[s] = d->sosbeg[s];
        w->sosend[s] = d->sosbeg[s + 1];
      }
      w->sosbeg[d->numsos] = static_cast<int32_t>(sosmem);
      precopy(w->sosmem, d->sosind, sosmem);
      prework(w, 0.5 * static_cast<double>(sosmem) + 1.5 * d->numsos);
      presosmarkcols(w, 0, d->numsos, work);
    }
    // Must come before the fold, which reads the semi-continuous flags and widens those ranges to
    // include 0.
    if (mipmode != 0 && nsemi > 0 && failed(semicolumns(env, w, d, nsemi))) break;
    if (d->numqnzs > 0 && failed(copyqobj(model, w, d))) break;
    if (failed(copypwl(w, d))) break;
    markcones(w, d);
    w->ngencons = d->numgenconstrs;
    if (w->ngencons > 0) gcmarkcolspre(model, w);
    // The nonlinear objective term and constraints: a private copy, their columns flagged.
    if (d->nl != nullptr) {
      const nlstore *nl = d->nl;
      if (failed(nlprecopy(env, w, nl->objective, nl->count, nl->exprs, nl->senses, nl->rhs,
                           nl->names))) {
        break;
      }
    }
    if (d->numnlrows > 0 && failed(nlrowprecopy(env, w, d->numnlrows, d->nlrows))) break;
    // The model data's auxiliary range (the scenario model's indicator columns, its last
    // columns): flagged, those columns stay in place when fixed, so every later step can still
    // tell them apart.
    if (d->numscenarios2 > 0 && d->numscenarios2 <= n) {
      w->auxfirst = n - d->numscenarios2;
      w->auxcols = d->numscenarios2;
      for (int32_t j = w->auxfirst; j < n; ++j) w->colflags[j] |= PRE_FAUX;
      prework(w, w->auxcols);
    }
    int folded = 0;
    // The fold builds the quadratic objective arrays itself, so the model must not have a
    // quadratic objective of its own. It also handles only constraint 0, hence exactly one
    // quadratic and no bilinear constraint.
    if (par[P_ZELV_PAR_QCAGG].i != 0 && w->precrush == 0 && d->numqnzs == 0 &&
        d->numqconstrs == 1 && d->numbilinear == 0 && d->nl == nullptr &&
        d->numnlrows == 0) {
      if (failed(foldsingleqc(env, w, d, &folded))) break;
    }
    if (folded == 0 && nqc > 0 && failed(copyqcs(env, w, d))) break;
    // Settled only now because copyqcs may have set hasqc since the first setting. A fold clears
    // it in either case.
    if (folded == 0) w->fullmode = mipmode == 0 && w->hasqc == 0 && d->numcones == 0 ? 1 : 0;
    if (folded != 0) w->fullmode = 0;
    // Matrix: the pool's first nodes (list mode) or the compressed copies.
    auto *rowstart = newarray<int64_t>(env, int64_t{m} + 2);
    if (rowstart == nullptr && failed(ZLV_ERROR_OUT_OF_MEMORY)) break;
    // The builders read flags, bounds, costs, hasqc and qdiag, so all copies above must be
    // complete.
    rc = w->compressed != 0 ? precompressbuild(model, d, w, rowstart)
                            : prelistbuild(env, w, d, rowstart);
    if (rc != 0) {
      // rowstart does not belong to the working model, so premodelfree would not release it.
      envfree(env, rowstart);
      fail = rc;
      break;
    }
    const int64_t used = w->compressed != 0 ? 0 : rowstart[m];
    w->freelist = nullptr;
    w->nfree = 0;
    // Going backwards puts the lowest free node at the head of the list. Column -1 marks a node as
    // unused, the same mark a deleted entry carries.
    for (int64_t p = w->poolsize - 1; p >= used; --p) {
      w->pool[p].col = -1;
      w->pool[p].nextincol = w->freelist;
      w->freelist = &w->pool[p];
      ++w->nfree;
    }
    w->nnz = w->compressed != 0 ? w->crownnz : used;
    w->listmode = w->compressed != 0 ? 0 : 1;
    for (int32_t i = 0; i < m; ++i) {
      // Only the label changes: neither coefficients nor right-hand side are negated, so the model
      // data must already hold '>' rows in negated form.
      if (w->sense[i] == '>') w->sense[i] = '<';
      w->rowcnt[i] = static_cast<int32_t>(rowstart[i + 1] - rowstart[i]);
    }
    envfree(env, rowstart);
    prework(w, 3.0 * m);
    // Counts with the same threshold as the builders, so the count matches the kept entries. It is
    // needed in both storage forms, because ccollen also includes dropped entries.
    for (int32_t j = 0; j < n; ++j) {
      int32_t c = 0;
      for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
        c += std::fabs(d->vval[p]) > PRE_TINY ? 1 : 0;
      }
      w->colcnt[j] = c;
    }
    prework(w, 2.0 * static_cast<double>(nnz) + 3.0 * n);
    const double inf = w->infbound;
    const double preinfbnd = par[P_ZELV_PAR_PREINFBND].d;
    if (preinfbnd < inf) {
      for (int32_t j = 0; j < n; ++j) {
        // A finite but huge bound becomes infinite, so that later comparisons with infbound treat
        // the column as unbounded on that side.
        if (w->lb[j] <= -preinfbnd) w->lb[j] = -inf;
        if (w->ub[j] >= preinfbnd) w->ub[j] = inf;
      }
      prework(w, 2.0 * n);
    }
    const double preinfobj = par[P_ZELV_PAR_PREINFOBJ].d;
    if (inf > preinfobj) {
      for (int32_t j = 0; j < n; ++j) {
        // Under minimisation a hugely negative cost drives the column to its upper bound, so it is
        // fixed there if that bound is below 1e5; the next line is the mirror case.
        if (w->obj[j] < -preinfobj && w->ub[j] < 1e5) w->lb[j] = w->ub[j];
        if (w->obj[j] > preinfobj && w->lb[j] > -1e5) w->ub[j] = w->lb[j];
      }
      prework(w, 3.0 * n);
    }
    if (failed(preqcreate(&w->chgq, env, w))) break;
    if (failed(negativesemis(env, w))) break;
    if (mipmode != 0 && model->lazy != nullptr) {
      int64_t units = m;
      for (int32_t i = 0; i < m; ++i) {
        // Rows marked -1 are taken out of the working model: their entries are deleted and leave
        // the column counts. The loop ends at the original m, so tie rows added by negativesemis,
        // which lie behind it, are not affected.
        if (model->lazy[i] != -1) continue;
        for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
          units += 3;
          if (e->col < 0) continue;
          --w->colcnt[e->col];
          e->col = -1;
        }
        w->rowcnt[i] = PRE_ROWDROP;
        ++w->ndelrows;
      }
      prework(w, static_cast<double>(units));
    }
    w->notlocal = par[P_OptimalityTarget].i != 1 ? 1 : 0;
    double cut = PRE_NOVALUE;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    if (model->mipinfo != nullptr && par[P_PoolSearchMode].i == 0 &&
        par[P_ZELV_PAR_NOSOLCUTOFF].i == 0 && w->auxcols == 0) {
      const double v = model->mipinfo->objval;
      // Turned into minimisation sense and lowered slightly, so only strictly better solutions
      // pass: a value of 100 gives about 100 - 1.01e-8, and when maximising about -100 - 1.01e-8.
      cut = sense * v - 1e-10 - 1e-10 * std::fabs(v);
    } else if (search != nullptr) {
      cut = search->cutoff;
    }
    // The tighter of the found cutoff and the Cutoff parameter applies; without an incumbent or a
    // search the parameter competes only with PRE_NOVALUE.
    w->cutoff = std::min(cut, par[P_Cutoff].d);
  } while (false);
  if (fail != 0) {
    premodelfree(env, &w);
    return fail;
  }
  *out = w;
  return 0;
}

}  // namespace zelvon
