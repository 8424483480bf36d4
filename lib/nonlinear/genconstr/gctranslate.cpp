// The translation driver, the lock flags, the shared bound steps and the pending blocks of the
// translation of general constraints into the presolve working model.
#include "nonlinear/genconstr/gctranslate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/store/mdladd.h"
#include "model/store/mdlnames.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/core/preconst.h"
#include "presolve/core/presubst.h"
#include "presolve/mipred/premipred.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// A propagated bound of a function result that is tighter by less is not applied.
constexpr double PROPTOL = 1e-6;
// The error assumed for approximations placed by piece count or piece length.
constexpr double PIECEERROR = 0.001;

// Column marks that leave a column's effect on the model unanalysed.
constexpr int32_t UNANALYSED =
    PRE_FSEMI | PRE_FQCQUAD | PRE_FQCLIN | PRE_FPWL | PRE_FGEN2 | PRE_FNLCON | PRE_FAUX;

// Collects the directions in which moving column j can be rewarded: GC_LOCKDOWN when something
// gains from decreasing it, GC_LOCKUP when something gains from increasing it. The result starts
// at 0 and bits are only added, so the function leaves as soon as both are set. Any structure it
// cannot judge must yield GC_LOCKBOTH, because gcnlsense relaxes an equation on the strength of a
// missing bit.
uint8_t lockofcol(const prewmodel *w, int32_t j) {
  uint8_t v = 0;
  const double c = w->obj[j];
  // The objective is read as a minimisation: a coefficient of 3 rewards decreasing the column, one
  // of -3 increasing it.
  if (c > 0) v |= GC_LOCKDOWN;
  if (c < 0) v |= GC_LOCKUP;
  if (v == GC_LOCKBOTH) return v;
  const int32_t f = w->colflags[j];
  if ((f & PRE_FQOBJ) != 0 && w->qdiag != nullptr) {
    const double q = w->qdiag[j];
    // A convex square pulls the column towards 0. With q = 1 and bounds [0, 5] only decreasing
    // helps; with [-2, 5] both sides of 0 are reachable and both bits are set.
    if (q > 0) {
      if (w->ub[j] > 0) v |= GC_LOCKDOWN;
      if (w->lb[j] < 0) v |= GC_LOCKUP;
    } else if (q < 0) {
      // A concave square pushes the column away from 0, so the two bits swap roles.
      if (w->ub[j] > 0) v |= GC_LOCKUP;
      if (w->lb[j] < 0) v |= GC_LOCKDOWN;
    }
    // An off-diagonal product acts on column j like a linear coefficient qk times the partner's
    // value, so its direction is known only if the partner cannot change sign.
    for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j] && v != GC_LOCKBOTH; ++p) {
      const int32_t k = w->qind[p];
      const double qk = w->qval[p];
      const char tk = w->coltype != nullptr ? w->coltype[k] : 'C';
      // The accepted partners take the values 0 and 1, or -1 and 0. Every other partner ends the
      // analysis with both bits.
      const bool unit = tk == 'B' || (tk == 'I' && w->ub[k] - w->lb[k] == 1.0 &&
                                      (w->lb[k] == 0.0 || w->ub[k] == 0.0));
      if (!unit) return GC_LOCKBOTH;
      if (w->ub[k] > 0) {
        if (qk > 0) v |= GC_LOCKDOWN;
        if (qk < 0) v |= GC_LOCKUP;
      } else {
        // Here the partner is at most 0, so the product's effect on column j has the opposite sign
        // of qk.
        if (qk > 0) v |= GC_LOCKUP;
        if (qk < 0) v |= GC_LOCKDOWN;
      }
    }
    if (v == GC_LOCKBOTH) return v;
  }
  if ((f & (PRE_FSOS1 | PRE_FSOS2)) != 0) {
    // Membership in a special ordered set rewards moving to 0: up from a negative range, down from
    // a positive one.
    if (w->lb[j] < 0) v |= GC_LOCKUP;
    if (w->ub[j] > 0) v |= GC_LOCKDOWN;
    if (v == GC_LOCKBOTH) return v;
  }
  if ((f & UNANALYSED) != 0) return GC_LOCKBOTH;
  // Rows are stored in '<' or '=' form only: a positive coefficient of a '<' row makes
  // decreasing the column helpful, a negative one increasing it.
  for (const prenode *e = w->colhead[j]; e != nullptr && v != GC_LOCKBOTH; e = e->nextincol) {
    // Entries with a negative column and rows with a negative count are passed over and leave no
    // bit.
    if (e->col < 0 || w->rowcnt[e->row] < 0) continue;
    // An equation may need the column moved either way, so one is enough to give up.
    if (w->sense[e->row] == '=') return GC_LOCKBOTH;
    v |= e->coef > 0 ? GC_LOCKDOWN : GC_LOCKUP;
  }
  return v;
}

// Until gcpendtowork runs, a new column has the index ncols plus its position in t.cols. With
// ncols = 100, column 103 is position 3 of the block. This numbering holds only while w->ncols
// stays unchanged during the encoding.
bool ispending(const gcxlate &t, int32_t j) { return j >= t.w->ncols; }
int32_t pendpos(const gcxlate &t, int32_t j) { return j - t.w->ncols; }

// Infeasibility is a flag beside the return codes: functions that detect it may still return 0, so
// callers have to test t.infeasible as well.
void setinfeasible(gcxlate &t, int32_t j) {
  t.infeasible = 1;
  t.w->infcol = j;
}

// Stores a new bound of an existing column: activities, counter, change queue.
void storebound(gcxlate &t, int32_t j, double nl, double nu) {
  prewmodel *w = t.w;
  // The activity update is given the old and the new bounds, so it must run before w->lb and w->ub
  // are overwritten.
  preactbndupd(w, j, w->lb[j], w->ub[j], nl, nu, t.infbound);
  w->lb[j] = nl;
  w->ub[j] = nu;
  ++w->nbndtight;
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
}

}  // namespace

// With Presolve or DualReductions at 0 every column gets both bits, which makes gcnlsense keep all
// its rows as equations.
void gclockflags(const gcxlate &t, uint8_t *locks) {
  const prewmodel *w = t.w;
  const parslot *par = t.env->par;
  const bool analyse = par[P_Presolve].i != 0 && par[P_DualReductions].i != 0;
  for (int32_t j = 0; j < w->ncols; ++j) locks[j] = analyse ? lockofcol(w, j) : GC_LOCKBOTH;
  prework(w, 2.0 * w->ncols + static_cast<double>(w->nnz));
}

// gclb, gcub and gctype let the encoders treat stored and pending columns alike; reading w->lb
// directly with a pending index would run past the stored columns.
double gclb(const gcxlate &t, int32_t j) {
  return ispending(t, j) ? t.cols->lb[pendpos(t, j)] : t.w->lb[j];
}
double gcub(const gcxlate &t, int32_t j) {
  return ispending(t, j) ? t.cols->ub[pendpos(t, j)] : t.w->ub[j];
}
char gctype(const gcxlate &t, int32_t j) {
  if (ispending(t, j)) return t.cols->vtype[pendpos(t, j)];
  // A working model without a type array is purely continuous.
  return t.w->coltype != nullptr ? t.w->coltype[j] : 'C';
}
uint8_t gclock(const gcxlate &t, int32_t j) {
  // Pending columns are never analysed, so they count as wanted in both directions.
  return ispending(t, j) || t.locks == nullptr ? GC_LOCKBOTH : t.locks[j];
}

bool gcisbinary(const gcxlate &t, int32_t j) {
  const char c = gctype(t, j);
  if (c == 'B') return true;
  // A general integer column within [0, 1] qualifies too, while a continuous column with the same
  // bounds does not.
  return c == 'I' && gclb(t, j) >= 0.0 && gcub(t, j) <= 1.0;
}

// The index is computed before the append and therefore refers to a column only if the call
// returns 0. The column is created without coefficients; rows refer to it later through the index.
int gcnewcol(gcxlate &t, char type, double lb, double ub, int32_t *index) {
  *index = t.w->ncols + t.cols->count;
  const double l = lb;
  const double u = ub;
  return mdlpendaddcols(t.env, t.cols, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, &l, &u, nullptr,
                        type);
}

void gcsetpendub(gcxlate &t, int32_t j, double ub) {
  // An index of a stored column is silently ignored, since changing such a bound would also need
  // the steps of storebound.
  if (ispending(t, j)) t.cols->ub[pendpos(t, j)] = ub;
}

int gcpendrow(gcxlate &t, int32_t n, const int32_t *ind, const double *val, char sense,
              double rhs) {
  int64_t small = 0;
  // Coefficients smaller in magnitude than t.zero are counted here because the adder takes their
  // number along with the row.
  for (int32_t k = 0; k < n; ++k) small += std::fabs(val[k]) < t.zero ? 1 : 0;
  const int64_t beg[1] = {0};
  return mdlpendaddrows(t.env, nullptr, t.rows, 1, n, small, beg, ind, val, &sense, nullptr, &rhs);
}

int gcpendsos(gcxlate &t, int32_t type, int32_t n, const int32_t *members) {
  const int32_t beg[1] = {0};
  return mdlpendaddsos(t.env, t.sos, 1, n, &type, beg, members, nullptr);
}

// Raises the lower bound to v if that is tighter. The result is false only for a v above the upper
// bound by more than the feasibility tolerance; a v that changes nothing gives true.
bool gcraiselb(gcxlate &t, int32_t j, double v) {
  const double lb = gclb(t, j);
  const double ub = gcub(t, j);
  if (v > ub + t.feastol) {
    setinfeasible(t, j);
    return false;
  }
  // A v that passes the upper bound within the tolerance is cut back to it, so the bounds do not
  // cross by rounding noise.
  double nl = std::max(lb, std::min(v, ub));
  // The tolerance is subtracted before rounding up. With 1e-6, v = 2.3 becomes 3, but 2.0000005
  // stays 2 instead of jumping to 3.
  if (gctype(t, j) != 'C') nl = std::ceil(nl - t.feastol);
  if (nl == lb || !(nl > lb)) return true;
  // A pending column has no activities or change-queue entry yet, so writing the block is enough;
  // a stored one must go through storebound.
  if (ispending(t, j)) {
    t.cols->lb[pendpos(t, j)] = nl;
  } else {
    storebound(t, j, nl, ub);
  }
  return true;
}

// Mirror of gcraiselb for the upper bound: false only for a v below the lower bound by more than
// the tolerance.
bool gclowerub(gcxlate &t, int32_t j, double v) {
  const double lb = gclb(t, j);
  const double ub = gcub(t, j);
  if (v < lb - t.feastol) {
    setinfeasible(t, j);
    return false;
  }
  double nu = std::min(ub, std::max(v, lb));
  // Rounding down adds the tolerance first: with 1e-6, 2.7 becomes 2 while 2.9999995 becomes 3.
  if (gctype(t, j) != 'C') nu = std::floor(nu + t.feastol);
  if (nu == ub || !(nu < ub)) return true;
  if (ispending(t, j)) {
    t.cols->ub[pendpos(t, j)] = nu;
  } else {
    storebound(t, j, lb, nu);
  }
  return true;
}

bool gcforcenonneg(gcxlate &t, int32_t j) {
  if (gcub(t, j) + t.feastol < 0) {
    setinfeasible(t, j);
    return false;
  }
  // If the upper bound is slightly negative but within the tolerance, say -5e-7, the target is
  // that bound instead of 0, which fixes the column there rather than crossing its bounds.
  return gcraiselb(t, j, std::min(0.0, gcub(t, j)));
}

bool gcforcenonpos(gcxlate &t, int32_t j) {
  if (gclb(t, j) - t.feastol > 0) {
    setinfeasible(t, j);
    return false;
  }
  // The target follows a lower bound that is positive within the tolerance, for the same reason as
  // in gcforcenonneg.
  return gclowerub(t, j, std::max(0.0, gclb(t, j)));
}

// Requires column j to be binary and turns an integer column within [0, 1] into type 'B'. A
// non-binary column is an error with a message; contradictory bounds return 0 and only set
// t.infeasible, so callers check both.
int gcmakebinary(gcxlate &t, int32_t j, const char *gcname) {
  if (!gcisbinary(t, j)) {
    // The column's name, or its default name "C%d".
    const mdldata *d = t.model->data;
    const char *named = j < d->numvars && d->varname != nullptr ? d->varname[j] : nullptr;
    char col[MDL_NAMEBUFSIZE];
    if (named != nullptr) {
      std::snprintf(col, sizeof col, "%s", named);
    } else {
      std::snprintf(col, sizeof col, "C%d", j);
    }
    setmodelerror(t.model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "General constraint \"%s\" needs binary column %s, which is not binary",
                  gcshownname(gcname), col);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (gctype(t, j) != 'B' && !ispending(t, j)) {
    // The type array exists here: without one gctype answers 'C' and the test above has already
    // failed.
    t.w->coltype[j] = 'B';
    ++t.w->nint2bin;
    ++t.w->nbin;
    if (t.w->chgq != nullptr) premarkcol(t.w->chgq, j);
  }
  if (!gcraiselb(t, j, 0.0)) return 0;
  gclowerub(t, j, 1.0);
  return 0;
}

namespace {

template <typename T>
bool growqcterms(ZLVenv *env, T **p, int64_t count) {
  auto *r = static_cast<T *>(
      envrealloc(env, *p, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1))));
  // On failure the holder keeps its old pointer, so the array still belongs to the working model.
  if (r == nullptr) return false;
  *p = r;
  return true;
}

// Appends the pending quadratic constraints after the stored ones, in the working model's '<'
// or '=' form (a '>' constraint is stored negated). As for the model's own constraints, each
// linear part keeps room for as many terms as the constraint has quadratic terms.
int pendqctowork(gcxlate &t) {
  prewmodel *w = t.w;
  ZLVenv *env = t.env;
  const mdlpendqc *qc = t.qc;
  if (qc->count == 0) return 0;
  // Taken before the new constraints are added, so it is the index of the first of them.
  const int32_t k0 = w->nqc;
  int rc = preaddqcons(env, w, qc->count);
  if (rc != 0) return rc;
  // The linear size includes qnnz for the spare room behind each linear part. The sums are formed
  // in 64 bits so that they can be compared with the limit before positions are narrowed to
  // int32_t.
  const int64_t lend = int64_t{w->qclbeg[k0]} + qc->lnnz + qc->qnnz;
  const int64_t qend = int64_t{w->qcqbeg[k0]} + qc->qnnz;
  if (lend > PRE_STEPMAX || qend > PRE_STEPMAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  if (!growqcterms(env, &w->qclind, lend) || !growqcterms(env, &w->qclval, lend) ||
      !growqcterms(env, &w->qcqrow, qend) || !growqcterms(env, &w->qcqcol, qend) ||
      !growqcterms(env, &w->qcqval, qend)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  auto lp = static_cast<int32_t>(w->qclbeg[k0]);
  auto qp = static_cast<int32_t>(w->qcqbeg[k0]);
  for (int32_t c = 0; c < qc->count; ++c) {
    const int32_t k = k0 + c;
    const char sense = qc->sense[c];
    // Negating a '>' constraint flips its right-hand side and both its linear and quadratic
    // coefficients; flipping only some of them would change its meaning.
    const double flip = sense == '>' ? -1.0 : 1.0;
    w->qcsense[k] = sense == '=' ? '=' : '<';
    w->qcrhs[k] = flip * qc->rhs[c];
    w->qcorig[k] = -1;
    w->qclbeg[k] = lp;
    for (int32_t p = qc->lbeg[c]; p < qc->lbeg[c + 1]; ++p) {
      w->qclind[lp] = qc->lind[p];
      w->qclval[lp++] = flip * qc->lval[p];
      w->colflags[qc->lind[p]] |= PRE_FQCLIN;
    }
    w->qclend[k] = lp;
    // Skips the spare room. A constraint with 2 linear and 3 quadratic terms starting at 10 has
    // its linear part in 10 to 11, qclend 12, and the next constraint starts at 15.
    lp += qc->qbeg[c + 1] - qc->qbeg[c];
    w->qcqbeg[k] = qp;
    for (int32_t p = qc->qbeg[c]; p < qc->qbeg[c + 1]; ++p) {
      w->qcqrow[qp] = qc->qrow[p];
      w->qcqcol[qp] = qc->qcol[p];
      w->qcqval[qp++] = flip * qc->qval[p];
      w->colflags[qc->qrow[p]] |= PRE_FQCQUAD;
      w->colflags[qc->qcol[p]] |= PRE_FQCQUAD;
      if (w->chgq != nullptr) {
        premarkcol(w->chgq, qc->qrow[p]);
        premarkcol(w->chgq, qc->qcol[p]);
      }
    }
    w->qcqend[k] = qp;
  }
  // The begin arrays get one closing entry past the last constraint, which is also where a later
  // append would start.
  w->qclbeg[k0 + qc->count] = lp;
  w->qcqbeg[k0 + qc->count] = qp;
  return 0;
}

}  // namespace

// Moves the pending blocks into the working model in one go. Columns come first: rows, sets and
// quadratic constraints already name them by the indices gcnewcol handed out, which match because
// the block is appended in order from n0. An error leaves the steps done so far in place.
int gcpendtowork(gcxlate &t) {
  prewmodel *w = t.w;
  ZLVenv *env = t.env;
  const int32_t n0 = w->ncols;
  const int32_t nc = t.cols->count;
  int rc = preaddcols(env, w, nc);
  if (rc != 0) return rc;
  for (int32_t k = 0; k < nc; ++k) {
    const int32_t j = n0 + k;
    // Pending bounds may be larger than the working model's infinity, so they are cut to it on
    // both sides.
    w->lb[j] = std::max(t.cols->lb[k], -t.infbound);
    w->ub[j] = std::min(t.cols->ub[k], t.infbound);
    // New columns carry no cost; they influence the solution only through the constraints that
    // contain them.
    w->obj[j] = 0.0;
    const char type = t.cols->vtype[k];
    if (w->coltype != nullptr) w->coltype[j] = type;
    if (type != 'C') ++w->nint;
    if (type == 'B') ++w->nbin;
    if (w->chgq != nullptr) premarkcol(w->chgq, j);
  }
  const int32_t m0 = w->nrows;
  const int32_t nr = t.rows->count;
  rc = preaddrows(env, w, nr);
  if (rc != 0) return rc;
  for (int32_t r = 0; r < nr; ++r) {
    const int32_t i = m0 + r;
    // The working model keeps rows as '<' or '='; a '>' row is stored negated.
    const char s = t.rows->sense[r];
    // For example, x - y >= 2 is stored as -x + y <= -2.
    const double flip = s == '>' ? -1.0 : 1.0;
    w->sense[i] = s == '=' ? '=' : '<';
    w->rhs[i] = flip * t.rows->rhs[r];
    for (int64_t p = t.rows->beg[r]; p < t.rows->beg[r + 1]; ++p) {
      rc = preaddnz(env, w, i, t.rows->ind[p], nullptr, flip * t.rows->val[p]);
      if (rc != 0) return rc;
    }
    if (w->chgq != nullptr) premarkrow(w->chgq, i);
  }
  if (nr > 0) {
    std::vector<int32_t, envallocator<int32_t>> list(static_cast<size_t>(nr), 0,
                                                     envallocator<int32_t>(env));
    for (int32_t r = 0; r < nr; ++r) list[r] = m0 + r;
    // Called once for all new rows, m0 to m0 + nr - 1, after their last coefficient is in place.
    prerowact(w, env, nr, list.data());
  }
  if (t.sos->count > 0) {
    rc = preaddsos(env, w, t.sos->count, t.sos->type, t.sos->beg, t.sos->ind);
    if (rc != 0) return rc;
  }
  rc = pendqctowork(t);
  if (rc != 0) return rc;
  // The nonlinear rows come last: their columns, new ones included, exist by now.
  rc = nlrowlistappend(env, t.nlrows, w);
  if (rc != 0) return rc;
  prework(w, static_cast<double>(nc) + nr + static_cast<double>(t.rows->nnz) + t.sos->nnz +
                 t.qc->lnnz + t.qc->qnnz);
  return 0;
}

// Reduces the simple kinds to gcencodemax, whose sign argument is 1 for a maximum and -1 for a
// minimum, and hands the others to their own encoders. Results go to the pending blocks, though
// bounds and types of stored columns may change at once. A return of 0 does not exclude
// infeasibility.
int gcencode(gcxlate &t, const gcentry &g) {
  const char *name = g.name;
  int rc = 0;
  switch (g.type) {
    case GC_MAX:
      rc = gcencodemax(t, g.resvar, g.nvars, g.vars, g.constant, 1, nullptr, name);
      break;
    case GC_MIN:
      rc = gcencodemax(t, g.resvar, g.nvars, g.vars, g.constant, -1, nullptr, name);
      break;
    case GC_ABS: {
      // An absolute value cannot be negative, so the result column is tightened first, and an
      // impossible bound ends the encoding here.
      if (!gcforcenonneg(t, g.resvar)) return 0;
      const int32_t cols[2] = {g.argvar, g.argvar};
      const double weights[2] = {1.0, -1.0};
      // |x| is written as max(x, -x): the same column twice with weights 1 and -1. For x = -3 this
      // gives max(-3, 3) = 3. The constant -1e100 is low enough not to win the maximum.
      rc = gcencodemax(t, g.resvar, 2, cols, -1e100, 1, weights, name);
      break;
    }
    case GC_AND:
    case GC_OR: {
      rc = gcmakebinary(t, g.resvar, name);
      for (int32_t k = 0; rc == 0 && t.infeasible == 0 && k < g.nvars; ++k) {
        // Operands are converted one by one, and the loop stops at the first error or
        // infeasibility.
        rc = gcmakebinary(t, g.vars[k], name);
      }
      if (rc != 0 || t.infeasible != 0) return rc;
      const bool isand = g.type == GC_AND;
      // Over binaries, AND is a minimum with constant 1 and OR a maximum with constant 0. Operands
      // 1 and 0 give min(1, 0, 1) = 0 and max(1, 0, 0) = 1; the constants are neutral and do not
      // alter the result.
      rc = gcencodemax(t, g.resvar, g.nvars, g.vars, isand ? 1.0 : 0.0, isand ? -1 : 1, nullptr,
                       name);
      break;
    }
    case GC_NORM:
      rc = gcencodenorm(t, g);
      break;
    case GC_INDICATOR:
      rc = gcencodeindicator(t, g);
      break;
    case GC_NL:
      // Expressions have no encoding here; gcnlrowadd takes them, and it does the counting for
      // them.
      return 0;
    case GC_PWL: {
      int32_t infeasible = 0;
      rc = gcencodepwl(t.env, t.w, g.xvar, g.yvar, g.npts, g.xpts, gclb(t, g.xvar), gcub(t, g.xvar),
                       g.ypts, t.cols, t.rows, t.sos, t.iwork, t.dwork, &infeasible);
      if (infeasible != 0) t.infeasible = 1;
      break;
    }
    default: {
      if (g.type > GC_LOGISTIC || g.type < 0) return ZLV_ERROR_INVALID_ARGUMENT;
      int32_t infeasible = 0;
      rc =
          gcencodefunc(t.env, t.w, &g, t.pwl, t.cols, t.rows, t.sos, t.iwork, t.dwork, &infeasible);
      if (infeasible != 0) t.infeasible = 1;
      break;
    }
  }
  // Only constraints that were fully encoded count as removed.
  if (rc == 0 && t.infeasible == 0) ++t.w->ndelgencons;
  return rc;
}

namespace {

// A bound beyond this magnitude counts as infinite for the one-sided rows.
constexpr double NLSIDEINF = 1e30;
// Objective coefficients within this of 0 decide no side.
constexpr double NLSIDEOBJ = 1e-10;
// Column marks a result column may carry and still get a one-sided row: branching priority and
// "in one general constraint".
constexpr int32_t NLSIDEMARKS = PRE_FPRIO | PRE_FGEN;
// Work charged per node of an NL constraint while counting its columns.
constexpr double NLNODEWORK = 1.0;

}  // namespace

// Picks the sense of the row "y sense expression". Everything doubtful answers '=', which is
// correct in any case; a one-sided row is chosen only if y is a stored, continuous column that
// nothing else ties down.
char gcnlsense(const gcxlate &t, int32_t y) {
  const prewmodel *w = t.w;
  if (t.precrush != 0 || y < 0 || y >= w->ncols) return '=';
  const uint8_t lock = gclock(t, y);
  if (lock == GC_LOCKBOTH) return '=';
  if ((w->colflags[y] & ~NLSIDEMARKS) != 0) return '=';
  // The count covers results and variable nodes of all NL constraints, so 1 means y occurs only as
  // this result. In y = y*y + x it would be at least 2, and the row stays an equation.
  if (t.usecount == nullptr || t.usecount[y] != 1) return '=';
  if (gctype(t, y) != 'C') return '=';
  const bool lbinf = w->lb[y] <= -NLSIDEINF;
  const bool ubinf = w->ub[y] >= NLSIDEINF;
  // y >= expression suffices when nothing rewards increasing y (y then settles on the
  // expression from above), y <= expression when nothing rewards decreasing it; a finite bound
  // on the side y would settle towards could be what holds it, so that side stays exact.
  if (lbinf && !ubinf) return (lock & GC_LOCKUP) == 0 ? '>' : '=';
  // For y in [0, infinity) the row becomes '<' only if nothing rewards decreasing y, since y would
  // otherwise settle on its bound 0 rather than on the expression.
  if (!lbinf && ubinf) return (lock & GC_LOCKDOWN) == 0 ? '<' : '=';
  if (!lbinf && !ubinf) return '=';
  const double c = w->obj[y];
  if (lock == 0) {
    if (c > NLSIDEOBJ) return '>';
    if (c < -NLSIDEOBJ) return '<';
    return '=';
  }
  // For a free y with cost 2 the only reward is for decreasing, so y >= expression is enough:
  // minimising brings y down onto the expression. With cost -2 the next line gives '<' by the same
  // argument.
  if (lock == GC_LOCKDOWN) return c >= 0 ? '>' : '=';
  return c <= 0 ? '<' : '=';
}

// Records a constraint that stays nonlinear as a row in t.nlrows. The row waits there until
// gcpendtowork appends the list, so it may be added in any order relative to the encoded
// constraints.
int gcnlrowadd(gcxlate &t, const gcentry &g) {
  ZLVenv *env = t.env;
  int rc = 0;
  switch (g.type) {
    case GC_NL: {
      const char sense = gcnlsense(t, g.resvar);
      if (sense != '=') {
        // Postsolve gives y back the expression's value, which the one-sided row only bounds.
        rc = prerec18b(env, t.w, g.resvar, g.nnodes, g.opcode, g.data, g.parent,
                       sense == '<' ? 1 : 0);
      }
      if (rc == 0) {
        rc = nlrowlistaddv(env, t.nlrows, g.name, NLROW_NL, sense, g.resvar, -1, g.nnodes,
                           g.opcode, g.data, g.parent);
      }
      if (rc == 0) t.w->nlhastype6 = 1;
      break;
    }
    case GC_POLY:
      // A polynomial passes its coefficient count and array, whereas the other function kinds pass
      // the single parameter a. Both are always equations.
      rc = nlrowlistaddv(env, t.nlrows, g.name, g.type, '=', g.yvar, g.xvar, g.plen, g.p);
      break;
    default:
      if (g.type < GC_POLY || g.type > GC_LOGISTIC) return ZLV_ERROR_INVALID_ARGUMENT;
      rc = nlrowlistaddv(env, t.nlrows, g.name, g.type, '=', g.yvar, g.xvar, g.a);
      break;
  }
  if (rc == 0) ++t.w->ndelgencons;
  return rc;
}

namespace {

// The translation's blocks and arrays, freed on every exit.
struct xlateholder {
  ZLVenv *env;
  // Its work pointers refer to the vectors below, so they are valid only as long as the holder
  // lives and the vectors are not resized.
  gcxlate t{};
  std::vector<uint8_t, envallocator<uint8_t>> locks;
  std::vector<int32_t, envallocator<int32_t>> usecount, iwork, iwork2;
  std::vector<double, envallocator<double>> dwork, dwork2;

  // Every vector allocates through the environment; running out of memory surfaces as
  // std::bad_alloc, which gcpwltranslate turns into an error code.
  explicit xlateholder(ZLVenv *e)
      : env(e),
        locks(envallocator<uint8_t>(e)),
        usecount(envallocator<int32_t>(e)),
        iwork(envallocator<int32_t>(e)),
        iwork2(envallocator<int32_t>(e)),
        dwork(envallocator<double>(e)),
        dwork2(envallocator<double>(e)) {}
  // Runs after success and failure alike; after an early exit some of the blocks may still be
  // NULL.
  ~xlateholder() {
    nlrowlistfree(env, &t.nlrows);
    mdlpendcolsfree(env, &t.cols);
    mdlpendrowsfree(env, &t.rows);
    mdlpendsosfree(env, &t.sos);
    mdlpendqcfree(env, &t.qc);
  }
};

// The error by which an approximation of the constraint may miss the function, as an absolute
// value near the bound v.
double approxerror(const gcxlate &t, const gcentry &g, double v) {
  const parslot *par = t.env->par;
  // A constraint whose own piece setting is 0 follows the global parameters instead of its own
  // error value.
  if (g.funcpieces == 0) return par[P_FuncPieces].i < 0 ? par[P_FuncPieceError].d : PIECEERROR;
  if (g.funcpieces == -1) return g.funcpieceerror;
  // Relative error with a floor of 1 on the magnitude: an error of 0.01 allows 5 near v = 500 but
  // still 0.01 near v = 0.2.
  if (g.funcpieces == -2) return g.funcpieceerror * std::max(1.0, std::fabs(v));
  return PIECEERROR;
}

// Bounds of y = f(x) propagated both ways over the x and y intervals cut to FuncMaxVal; the y
// bounds are widened by the approximation error, so that the approximation cannot cut off
// points within it. False when the intervals do not meet.
bool propagate(gcxlate &t, const gcentry &g) {
  const double m = t.env->par[P_FuncMaxVal].d;
  const int32_t x = g.xvar;
  const int32_t y = g.yvar;
  // Starting from the cut interval means that a free x ends up bounded by FuncMaxVal in both
  // directions, even if the function itself implies nothing tighter.
  double xlo = std::max(gclb(t, x), -m);
  double xhi = std::min(gcub(t, x), m);
  double ylo = std::max(gclb(t, y), -m);
  double yhi = std::min(gcub(t, y), m);
  int infeasible = 0;
  const bool poly = g.type == GC_POLY;
  // The four interval ends are updated in place, x from y and y from x.
  nlfuncpropbnds(t.env, g.type, poly ? g.plen : 0, poly ? g.p : nullptr, &xlo, &xhi, g.a, &ylo,
                 &yhi, &infeasible, 1, 1);
  if (infeasible != 0) {
    t.infeasible = 1;
    t.w->infcol = x;
    return false;
  }
  if (xlo > gclb(t, x) && !gcraiselb(t, x, xlo)) return false;
  if (xhi < gcub(t, x) && !gclowerub(t, x, xhi)) return false;
  const double lb = gclb(t, y);
  const double ub = gcub(t, y);
  if (ylo > lb + PROPTOL || yhi < ub - PROPTOL) {
    // With a stored lower bound of 0 and an error of 0.001, ylo = 0.5 gives the bound 0.499, while
    // ylo = 0.0005 widens to -0.0005 and is dropped by the second test.
    const double wlo = ylo - approxerror(t, g, ylo);
    const double whi = yhi + approxerror(t, g, yhi);
    if (wlo > lb + PROPTOL && !gcraiselb(t, y, wlo)) return false;
    if (whi < ub - PROPTOL && !gclowerub(t, y, whi)) return false;
  }
  return true;
}

// Runs the translation in a fixed order: locks, bound propagation, piece budget, work arrays,
// encoding of each constraint, then the transfer of the pending blocks. Returns 0, an error code
// or PRE_INFEASIBLE; the holder releases everything in each case.
int translate(xlateholder &h, ZLVenv *env, ZLVmodel *model, prewmodel *w) {
  const mdldata *d = model->data;
  const parslot *par = env->par;
  gcxlate &t = h.t;
  t.env = env;
  t.model = model;
  t.w = w;
  t.feastol = par[P_FeasibilityTol].d;
  t.intfeastol = par[P_IntFeasTol].d;
  t.infbound = par[P_ZELV_PAR_INFBOUND].d;
  t.zero = par[P_ZELV_PAR_ZERO].d;
  t.presolve = par[P_Presolve].i;
  t.precrush = par[P_PreCrush].i;
  presosbigm(env, &t.sos1bigm, nullptr, nullptr);
  // At least one element keeps data() usable for a model without columns; gclock and gcnlsense
  // give a NULL array a meaning of its own.
  h.usecount.assign(static_cast<size_t>(std::max(w->ncols, 1)), 0);
  t.usecount = h.usecount.data();
  h.locks.assign(static_cast<size_t>(std::max(w->ncols, 1)), 0);
  t.locks = h.locks.data();
  gclockflags(t, t.locks);
  t.cols = mdlpendcolsnew(env, 128, 1024);
  t.rows = mdlpendrowsnew(env, 128, 1024);
  t.sos = mdlpendsosnew(env, 128, 1024);
  t.qc = mdlpendqcnew(env, 128, 1024, 1024);
  if (t.cols == nullptr || t.rows == nullptr || t.sos == nullptr || t.qc == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The function constraints approximated here share one piece budget.
  std::vector<const gcentry *, envallocator<const gcentry *>> funcs{
      envallocator<const gcentry *>(env)};
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    const gcentry *e = d->genconstrs[g];
    if (e != nullptr && e->type >= GC_POLY && e->type <= GC_LOGISTIC &&
        mdlgcisnl(env, e) == 0) {
      funcs.push_back(e);
    }
  }
  if (!funcs.empty()) {
    for (const gcentry *e : funcs) {
      // All functions are propagated before the budget is computed, so that it works with the
      // tightened bounds. This is a single pass: a bound tightened by a later function is not fed
      // back to earlier ones.
      if (!propagate(t, *e)) return PRE_INFEASIBLE;
    }
    const int rc = gcpwlbudget(env, w, funcs.data(), static_cast<int32_t>(funcs.size()), &t.pwl);
    if (rc != 0) return rc;
  }
  // The work arrays are sized once for the largest constraint. With 10 columns and a
  // piecewise-linear constraint of 20 points, size is max(11, 23) = 23.
  int32_t size = std::max(w->ncols, 2) + 1;
  int32_t size2 = 2;
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    const gcentry *e = d->genconstrs[g];
    if (e == nullptr) continue;
    if (e->type == GC_PWL) size = std::max(size, e->npts + 3);
    if (e->type <= GC_NORM && e->type != GC_ABS) size2 = std::max(size2, e->nvars);
    if (e->type == GC_INDICATOR) size = std::max(size, e->nvars + 2);
    if (e->type == GC_NL) {
      // The result and every variable node of an NL constraint count as uses of their columns.
      if (e->resvar >= 0 && e->resvar < w->ncols) ++t.usecount[e->resvar];
      for (int32_t k = 0; k < e->nnodes; ++k) {
        if (e->opcode[k] != NLOP_VARIABLE) continue;
        const int32_t j = nlexprcol(e->data[k]);
        if (j >= 0 && j < w->ncols) ++t.usecount[j];
      }
      prework(w, NLNODEWORK * e->nnodes);
    }
  }
  const int32_t k = t.pwl.maxpts;
  const int32_t isize = k > 0 ? std::max({k + 1, size, 8}) : size;
  // The function encoder's needs grow with the largest point count: for k = 100 and size 23 there
  // are 101 integers and 301 doubles.
  const int32_t dsize = k > 0 ? std::max({3 * k + 1, size, 8}) : size;
  h.iwork.assign(static_cast<size_t>(isize), 0);
  h.dwork.assign(static_cast<size_t>(dsize), 0.0);
  h.iwork2.assign(static_cast<size_t>(2 * size2 + 2), 0);
  h.dwork2.assign(static_cast<size_t>(2 * size2 + 2), 0.0);
  // The pointers are taken after the last assign, which may move the storage.
  t.iwork = h.iwork.data();
  t.dwork = h.dwork.data();
  t.iwork2 = h.iwork2.data();
  t.dwork2 = h.dwork2.data();
  t.worksize = size;
  t.worksize2 = 2 * size2 + 2;
  // The loop ends at the first infeasibility, which is reported below rather than through rc.
  for (int32_t g = 0; g < d->numgenconstrs && t.infeasible == 0; ++g) {
    const gcentry *e = d->genconstrs[g];
    if (e == nullptr) continue;
    const int rc = mdlgcisnl(env, e) != 0 ? gcnlrowadd(t, *e) : gcencode(t, *e);
    if (rc != 0) return rc;
  }
  if (t.infeasible != 0) return PRE_INFEASIBLE;
  if (t.zeronormwarn != 0) {
    logmsg(env, "Warning: Greater-than sense for 0-norm general constraint may produce\n");
    logmsg(env, "         unexpected results\n");
  }
  // The transfer waits until every constraint is encoded, since adding columns earlier would shift
  // the numbering of the pending ones.
  const int rc = gcpendtowork(t);
  if (rc != 0) return rc;
  if (w->notlocal == 0 && (t.cols->count > 0 || t.sos->count > 0)) {
    // Special ordered sets count as discrete even if all new columns are continuous.
    bool discrete = t.sos->count > 0;
    for (int32_t k = 0; k < t.cols->count && !discrete; ++k) discrete = t.cols->vtype[k] != 'C';
    if (discrete) {
      logmsg(env,
             "\nWarning: A general constraint introduced discrete structures into the model\n");
      setmodelerror(model, ZLV_ERROR_NOT_FOR_MIP, 0,
                    "Local optimization cannot be used with discrete variables or SOS "
                    "constraints");
      return ZLV_ERROR_NOT_FOR_MIP;
    }
  }
  // The marks are cleared only at the end, because gclockflags and gcnlsense read them during the
  // translation.
  for (int32_t j = 0; j < w->ncols; ++j) w->colflags[j] &= ~(PRE_FGEN | PRE_FGEN2);
  w->ngencons = 0;
  return 0;
}

}  // namespace

int gcpwltranslate(ZLVenv *env, ZLVmodel *model, prewmodel *w) {
  if (model->data->numgenconstrs <= 0) {
    w->ngencons = 0;
    return 0;
  }
  // FuncPieces 0 runs as -2 (relative error control) for the duration of the translation.
  const int32_t savedpieces = env->par[P_FuncPieces].i;
  // The substitute value lives in the shared environment, so every path must reach the restore at
  // the end; approxerror, too, sees the negative value meanwhile.
  if (savedpieces == 0) env->par[P_FuncPieces].i = -2;
  w->gcmode = 1;
  int rc = 0;
  try {
    // Declared inside the try block, so the holder is destroyed before the mode and the parameter
    // are set back, on an exception as well.
    xlateholder h(env);
    rc = nlrowlistnew(env, &h.t.nlrows, 128);
    if (rc == 0) rc = translate(h, env, model, w);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  w->gcmode = 0;
  env->par[P_FuncPieces].i = savedpieces;
  return rc;
}

}  // namespace zelvon
