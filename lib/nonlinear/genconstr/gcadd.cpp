// Adding general constraints: one entry per call, built and validated kind by kind.
#include "nonlinear/genconstr/gcadd.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "model/store/mdladd.h"
#include "model/store/mdlchecks.h"
#include "model/store/mdlnames.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/genconstr/gcpend.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Room for "general constraint NL " and a name.
constexpr int GC_NLWHATSIZE = 285;
// A MAX constant at or below this is "no constant" (stored as -GC_NOCONST), a MIN constant at or
// above its negation likewise.
constexpr double GC_CONSTLIMIT = 1e20;
constexpr double GC_NOCONST = 1e30;
// Larger piece counts are lowered to this with a warning. It also keeps the value within int32_t
// for the cast in addfunc.
constexpr int32_t GC_MAXFUNCPIECES = 20000000;
// Positive lengths below this are raised to it, while zero and negative ones are refused; the
// error limit below works the same way.
constexpr double GC_MINPIECELENGTH = 1e-5;
constexpr double GC_MINPIECEERROR = 1e-6;
// Polynomial coefficients below this magnitude count as zero when the leading ones are trimmed.
constexpr double GC_POLYZERO = 1e-13;
// Breakpoint test: points closer than GC_PWLSAME in x share an x value; GC_PWLORDER is the slack
// of the sorting test; values at or beyond GC_PWLBIG are too big.
constexpr double GC_PWLSAME = 1e-6;
constexpr double GC_PWLORDER = 1e-10;
constexpr double GC_PWLBIG = 1e30;

// The number of columns queued changes may address at this moment.
int32_t columncount(const ZLVmodel *model) {
  // While changes are queued, the pending record's own count applies, so a constraint can refer to
  // columns that the model data does not hold yet.
  const mdlpending *pend = model->pending;
  if (pend != nullptr && (pend->flags & PEND_ACTIVE) != 0) return pend->numvars;
  return model->data->numvars;
}

int32_t queuedcount(const ZLVmodel *model) {
  const mdlpending *pend = model->pending;
  return pend != nullptr && pend->genconstrs != nullptr ? pend->genconstrs->nadded : 0;
}

int checkcol(int32_t j, int32_t n) { return j < 0 || j >= n ? ZLV_ERROR_INDEX_OUT_OF_RANGE : 0; }

int checklist(int32_t count, const int32_t *list, int32_t n) {
  // A null list is accepted when the count is zero.
  if (count > 0 && list == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  for (int32_t k = 0; k < count; ++k) {
    if (int rc = checkcol(list[k], n); rc != 0) return rc;
  }
  return 0;
}

// Type and bounds of column j as the queued changes leave it.
struct colstate {
  char type;
  double lb;
  double ub;
};

// Builds the state in layers: first the stored column or the queued new one, then queued changes
// of type and bounds on top. The caller must have checked j against columncount.
colstate columnstate(const ZLVmodel *model, int32_t j) {
  const mdldata *d = model->data;
  const mdlpending *pend = model->pending;
  const bool active = pend != nullptr && (pend->flags & PEND_ACTIVE) != 0;
  colstate c{'C', 0.0, 0.0};
  if (j < d->numvars) {
    c.type = d->vtype != nullptr ? d->vtype[j] : 'C';
    // A negated column is stored mirrored, so its bounds swap places and signs: stored bounds [2,
    // 5] are reported as [-5, -2].
    if (mdlcolnegated(d, j)) {
      c.lb = -d->ub[j];
      c.ub = -d->lb[j];
    } else {
      c.lb = d->lb[j];
      c.ub = d->ub[j];
    }
  } else if (active && pend->cols != nullptr && j - d->numvars < pend->cols->count) {
    // Queued columns are numbered on from the stored ones: with 10 stored columns, column 12 is
    // queued entry 2.
    const int32_t k = j - d->numvars;
    c.type = pend->cols->vtype != nullptr ? pend->cols->vtype[k] : 'C';
    c.lb = pend->cols->lb[k];
    c.ub = pend->cols->ub[k];
  }
  if (!active) return c;
  // The change arrays are indexed by the full column number, not by k, and a type entry counts
  // only when the column's own flag is set.
  if ((pend->flags & PEND_VARFLAGS) != 0 && pend->varflags != nullptr && pend->vtype != nullptr &&
      (pend->varflags[j] & VCHG_VTYPE) != 0) {
    c.type = pend->vtype[j];
  }
  // Each side is replaced on its own; the sentinel values mark a bound that has no queued change.
  if (const mdlpendbnds *b = pend->bounds; b != nullptr) {
    if (b->lo != nullptr && b->lo[j] != PEND_LOUNCHANGED) c.lb = b->lo[j];
    if (b->up != nullptr && b->up[j] != PEND_UPUNCHANGED) c.ub = b->up[j];
  }
  return c;
}

// The name of column j for messages: its own, or the default "C%d".
void columnname(const ZLVmodel *model, int32_t j, char *buf, size_t size) {
  const mdldata *d = model->data;
  const mdlpending *pend = model->pending;
  const char *name = nullptr;
  if (j < d->numvars) {
    name = d->varname != nullptr ? d->varname[j] : nullptr;
  } else if (pend != nullptr && pend->cols != nullptr && pend->cols->name != nullptr &&
             j - d->numvars < pend->cols->count) {
    name = pend->cols->name[j - d->numvars];
  }
  if (name != nullptr && name[0] != '\0') {
    std::snprintf(buf, size, "%s", name);
  } else {
    std::snprintf(buf, size, "C%d", j);
  }
}

// The columns of AND, OR and INDICATOR constraints must be binary: of type 'B', or integer within
// [0, 1]. Anything else would have to be retyped behind the caller's back.
int checkbinary(ZLVmodel *model, int32_t j, const char *kindname) {
  // A remote model's stub holds counts but no column data: the server that keeps the columns
  // checks the binary when the update adds the constraint there.
  if (model->remotenum > 0) return 0;
  const colstate c = columnstate(model, j);
  // An integer column with bounds [0, 1] or [1, 1] passes and one with [0, 2] does not. A
  // continuous column fails even within [0, 1]. As the state includes queued changes, a bound
  // tightened just before this call already counts.
  if (c.type == 'B' || (c.type == 'I' && c.lb >= 0.0 && c.ub <= 1.0)) return 0;
  char name[MDL_NAMEBUFSIZE + 16];
  columnname(model, j, name, sizeof name);
  setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Variable %s of %s constraint is not binary",
                name, kindname);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

template <typename T>
int copyarray(ZLVenv *env, T **dst, const T *src, int32_t count) {
  *dst = nullptr;
  // Leaves a null pointer and reports success when there is nothing to copy. Copies that an entry
  // holds when a later one fails are released by gcadd, so the callers here simply return the
  // code.
  if (src == nullptr || count <= 0) return 0;
  *dst = static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(count)));
  if (*dst == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(count));
  return 0;
}

int fail(ZLVmodel *model, const char *text) {
  // The text goes through a format of its own, so a percent sign in it would not be read as a
  // conversion.
  setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "%s", text);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

// MAX and MIN.
int addextremum(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  if (int rc = checkcol(a.resvar, n); rc != 0) return rc;
  if (a.nvars < 0) return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  if (int rc = checklist(a.nvars, a.vars, n); rc != 0) return rc;
  // A NaN would compare false with both limits below and be stored as it is, so it is looked for
  // first.
  if (int rc = mdlchknanval(model->env, a.constant); rc != 0) return rc;
  e->resvar = a.resvar;
  e->nvars = a.nvars;
  if (int rc = copyarray(model->env, &e->vars, a.vars, a.nvars); rc != 0) return rc;
  e->constant = a.constant;
  // A MAX constant of -5e20 is stored as -1e30, while one of +1e25 stays unchanged, because only
  // the side that cannot affect a maximum is folded. MIN mirrors this.
  if (e->type == GC_MAX && a.constant <= -GC_CONSTLIMIT) e->constant = -GC_NOCONST;
  if (e->type == GC_MIN && a.constant >= GC_CONSTLIMIT) e->constant = GC_NOCONST;
  return 0;
}

// AND, OR and NORM (NORM needs no binary columns and keeps its norm type as given).
int addlist(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  if (int rc = checkcol(a.resvar, n); rc != 0) return rc;
  if (a.nvars < 0) return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  if (int rc = checklist(a.nvars, a.vars, n); rc != 0) return rc;
  // The result column has to be binary as well as the operands. All columns are checked before
  // anything is written to the entry.
  if (e->type != GC_NORM) {
    const char *kindname = e->type == GC_AND ? "AND" : "OR";
    if (int rc = checkbinary(model, a.resvar, kindname); rc != 0) return rc;
    for (int32_t k = 0; k < a.nvars; ++k) {
      if (int rc = checkbinary(model, a.vars[k], kindname); rc != 0) return rc;
    }
  }
  e->resvar = a.resvar;
  e->nvars = a.nvars;
  e->which = a.which;
  return copyarray(model->env, &e->vars, a.vars, a.nvars);
}

// The five functions from here to gcaddnorm only forward; the shared helpers tell the kinds apart
// by e->type, which gcadd sets before it calls them.
int gcaddmax(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  return addextremum(model, e, a, n);
}
int gcaddmin(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  return addextremum(model, e, a, n);
}
int gcaddand(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  return addlist(model, e, a, n);
}
int gcaddor(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  return addlist(model, e, a, n);
}
int gcaddnorm(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  return addlist(model, e, a, n);
}

int gcaddabs(gcentry *e, const gcentry &a, int32_t n) {
  if (int rc = checkcol(a.resvar, n); rc != 0) return rc;
  if (int rc = checkcol(a.argvar, n); rc != 0) return rc;
  e->resvar = a.resvar;
  e->argvar = a.argvar;
  return 0;
}

int gcaddnl(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  if (int rc = checkcol(a.resvar, n); rc != 0) return rc;
  char what[GC_NLWHATSIZE];
  // The text passed to the expression check carries the constraint's name when it has one. gcadd
  // has filled savedname by now, with the default name if the caller gave none.
  if (e->savedname != nullptr && e->savedname[0] != '\0') {
    std::snprintf(what, sizeof what, "general constraint NL %s", e->savedname);
  } else {
    std::snprintf(what, sizeof what, "general constraint NL");
  }
  // The expression is checked as a whole before its three arrays are copied, with n as the number
  // of columns it may refer to.
  if (int rc = nlexprcheck(model->env, n, a.nnodes, a.opcode, a.data, a.parent, what); rc != 0) {
    return rc;
  }
  e->resvar = a.resvar;
  e->nnodes = a.nnodes;
  ZLVenv *env = model->env;
  if (int rc = copyarray(env, &e->opcode, a.opcode, a.nnodes); rc != 0) return rc;
  if (int rc = copyarray(env, &e->data, a.data, a.nnodes); rc != 0) return rc;
  return copyarray(env, &e->parent, a.parent, a.nnodes);
}

int gcaddind(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  ZLVenv *env = model->env;
  if (int rc = checkcol(a.binvar, n); rc != 0) return rc;
  if ((a.binval != 0 && a.binval != 1) || a.nvars < 0) return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  if (int rc = checkbinary(model, a.binvar, "INDICATOR"); rc != 0) return rc;
  if (a.nvars > 0 && (a.ind == nullptr || a.val == nullptr)) return ZLV_ERROR_NULL_ARGUMENT;
  // The marker array belongs to the pending record, so that record is obtained first and
  // model->pending is read only after the call.
  if (int rc = mdlpendget(model); rc != 0) return rc;
  mdlpending *pend = model->pending;
  if (int rc = mdlpendusevarmark(env, pend); rc != 0) return rc;
  // Repeated columns are found with the record's marker array, which is all zero between calls.
  int32_t *mark = pend->varmark;
  int rc = 0;
  int32_t k = 0;
  // For the columns 3, 7, 3 the first two are marked and the third finds its mark set, so the loop
  // ends with k = 2 and the duplicate code.
  for (; k < a.nvars; ++k) {
    if ((rc = checkcol(a.ind[k], n)) != 0) break;
    if (mark[a.ind[k]] != 0) {
      rc = ZLV_ERROR_DUPLICATES;
      break;
    }
    mark[a.ind[k]] = 1;
  }
  // Resets exactly the k entries that were marked, on success and on failure alike. Entry k itself
  // may be out of range after a break and must not be used as an index. No return may be added
  // between the marking and this loop, or the next user of the array would find stale marks.
  for (int32_t i = 0; i < k; ++i) mark[a.ind[i]] = 0;
  if (rc != 0) return rc;
  if ((rc = mdlchknaninf(env, a.nvars, a.val)) != 0) return rc;
  char sense;
  // The entry stores the normalized sense, while the message shows the character the caller
  // passed.
  if (!mdlnormsense(a.sense, &sense)) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'", a.sense);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if ((rc = mdlchknanval(env, a.rhs)) != 0) return rc;
  e->binvar = a.binvar;
  e->binval = a.binval;
  e->nvars = a.nvars;
  e->sense = sense;
  e->rhs = a.rhs;
  if ((rc = copyarray(env, &e->ind, a.ind, a.nvars)) != 0) return rc;
  return copyarray(env, &e->val, a.val, a.nvars);
}

int gcpwladd(ZLVmodel *model, gcentry *e, const gcentry &a, int32_t n) {
  ZLVenv *env = model->env;
  if (int rc = checkcol(a.xvar, n); rc != 0) return rc;
  if (int rc = checkcol(a.yvar, n); rc != 0) return rc;
  // Tested before the pointers, so a call with no points and null arrays gets the message about
  // missing points.
  if (a.npts < 1) {
    logmsg(env, "Error: no points for PWL constraint\n");
    return fail(model, "no points for PWL constraint");
  }
  if (a.xpts == nullptr || a.ypts == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  // The comparisons in gcpwlcheck are false for a NaN, which could slip through its order and size
  // tests.
  if (int rc = mdlchknan(env, a.npts, a.xpts); rc != 0) return rc;
  if (int rc = mdlchknan(env, a.npts, a.ypts); rc != 0) return rc;
  // The outer points themselves are passed as bounds, so the two tests for a short first or last
  // piece cannot trigger here. They matter to a caller that passes bounds reaching beyond the
  // points.
  if (int c = gcpwlcheck(a.npts, a.xpts, a.ypts, a.xpts[0], a.xpts[a.npts - 1]); c != 0) {
    logmsg(env, "Error: %s\n", gcpwlchecktext(c));
    return fail(model, gcpwlchecktext(c));
  }
  e->xvar = a.xvar;
  e->yvar = a.yvar;
  e->npts = a.npts;
  if (int rc = copyarray(env, &e->xpts, a.xpts, a.npts); rc != 0) return rc;
  return copyarray(env, &e->ypts, a.ypts, a.npts);
}

// The options come in the order pieces, length, error, ratio, nonlinear. Nothing is written to the
// entry until the options and the parameters of the kind have passed.
int addfunc(ZLVmodel *model, gcentry *e, const gcentry &a, const double *opts, int32_t n) {
  ZLVenv *env = model->env;
  if (int rc = checkcol(a.xvar, n); rc != 0) return rc;
  if (int rc = checkcol(a.yvar, n); rc != 0) return rc;
  if (opts == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  // A NaN option would pass every range test below; it is refused as any NaN argument is.
  if (int rc = mdlchknan(env, GC_FUNCOPTS, opts); rc != 0) return rc;
  // The integer options arrive as doubles and lose their fraction before the tests: 1.9 acts as 1,
  // and -2.5 becomes -2 and is accepted.
  double fp = std::trunc(opts[0]);
  double len = opts[1];
  double err = opts[2];
  const double ratio = opts[3];
  const double fnl = std::trunc(opts[4]);
  if (fp < -2) return fail(model, "FuncPieces < -2 for function constraint");
  if (fp > GC_MAXFUNCPIECES) {
    logmsg(env, "Warning: FuncPieces too large, set to %d\n", GC_MAXFUNCPIECES);
    fp = GC_MAXFUNCPIECES;
  } else if (fp == 1) {
    if (len <= 0) return fail(model, "non-positive FuncPieceLen for function constraint");
    if (len < GC_MINPIECELENGTH) {
      logmsg(env, "Warning: FuncPieceLength too small, set to 1E-5\n");
      len = GC_MINPIECELENGTH;
    }
  } else if (fp == -1 || fp == -2) {
    if (err <= 0) return fail(model, "non-postive FuncPieceError for function constraint");
    if (err < GC_MINPIECEERROR) {
      logmsg(env, "Warning: FuncPieceError too small, set to 1E-6\n");
      err = GC_MINPIECEERROR;
    }
  }
  // The two special values must match exactly: 0.5 and -1 pass, -1.5 is refused.
  if (ratio != -1 && ratio != -2 && (ratio < 0 || ratio > 1)) {
    return fail(model, "FuncPieceRatio either = -2, -1 or in [0, 1]");
  }
  if (fnl != -1 && fnl != 0 && fnl != 1) return fail(model, "FuncNonlinear either = -1, 0 or 1");
  double av = 0;
  int32_t plen = 0;
  switch (e->type) {
    case GC_EXPA:
    case GC_LOGA:
    case GC_POW:
      // The finite test comes first because a NaN base would pass the sign tests below. POW
      // accepts every finite exponent, including zero and negative ones.
      if (!std::isfinite(a.a)) return fail(model, "Double value is Nan or Inf.");
      if (e->type == GC_EXPA && a.a <= 0) {
        return fail(model, "non-positive base for exponential function not supported");
      }
      if (e->type == GC_LOGA && a.a <= 0) {
        return fail(model, "non-positive base for log function not supported");
      }
      av = a.a;
      break;
    case GC_POLY:
      if (a.plen < 1 || a.p == nullptr) return fail(model, "empty polynomial function");
      for (int32_t k = 0; k < a.plen; ++k) {
        if (!std::isfinite(a.p[k])) {
          setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                        "Element %d of a double array is Nan or Inf.", k);
          return ZLV_ERROR_INVALID_ARGUMENT;
        }
      }
      plen = a.plen;
      break;
    // The remaining function kinds have no parameter; av and plen stay 0 whatever the caller
    // passed.
    default:
      break;
  }
  e->xvar = a.xvar;
  e->yvar = a.yvar;
  e->a = av;
  e->plen = plen;
  e->funcpieces = static_cast<int32_t>(fp);
  e->funcpiecelength = len;
  e->funcpieceerror = err;
  e->funcpieceratio = ratio;
  e->funcnonlinear = static_cast<int32_t>(fnl);
  if (e->type != GC_POLY) return 0;
  // The leading coefficients that are (almost) zero are dropped; the constant term always stays.
  int32_t first = plen - 1;
  // Coefficients run from the highest power down to the constant term. For 0, 1e-14, 2, 5 the loop
  // stops at first = 2 and the entry keeps 2, 5. If no coefficient before the last is large
  // enough, first stays at the last one.
  for (int32_t k = 0; k < plen - 1; ++k) {
    if (std::fabs(a.p[k]) >= GC_POLYZERO) {
      first = k;
      break;
    }
  }
  if (first > 0) {
    logmsg(env,
           "Warning: zero or small (< %g) coefficient for the highest term of polynomial "
           "function.\n",
           GC_POLYZERO);
  }
  e->plen = plen - first;
  // Three coefficients are the least that include a square term. A shorter polynomial is still
  // accepted and only draws the warning.
  if (e->plen < 3) logmsg(env, "Warning: no quadratic or higher terms for polynomial function.\n");
  return copyarray(env, &e->p, a.p + first, e->plen);
}

}  // namespace

// Needs at least one point. The codes are found in a fixed order, so points with several defects
// report the first one tested here.
int gcpwlcheck(int npts, const double *x, const double *y, double lb, double ub) {
  // A single point also ends here, since its difference is 0. The reads of x[1] and x[npts - 2]
  // further down rely on that.
  if (std::fabs(x[npts - 1] - x[0]) < GC_PWLSAME) return GCPWL_NARROW;
  double anchor = x[0];
  int group = 1;
  for (int k = 1; k < npts; ++k) {
    // A step back of up to 1e-10 is tolerated as rounding.
    if (x[k] < x[k - 1] - GC_PWLORDER) return GCPWL_UNSORTED;
    // Closeness is measured from the first point of the group, not from the previous point. With x
    // values 0, 6e-7 and 1.2e-6 the third starts a new group, although it is only 6e-7 from the
    // second.
    if (x[k] < anchor + GC_PWLSAME) {
      ++group;
    } else {
      if (group > 3) return GCPWL_CROWDED;
      anchor = x[k];
      group = 1;
    }
  }
  // The loop judges a group when the next one starts, so the last group is judged here.
  if (group > 3) return GCPWL_CROWDED;
  // The first piece would have to be extended down to lb, and a piece this short gives no usable
  // slope. It is accepted when lb does not reach below the first point.
  if (x[1] - x[0] < GC_PWLSAME && lb < x[0] - GC_PWLSAME) return GCPWL_SHORTFIRST;
  if (x[npts - 1] - x[npts - 2] < GC_PWLSAME && ub > x[npts - 1] + GC_PWLSAME) {
    return GCPWL_SHORTLAST;
  }
  // With the x values in order the two ends bound all the others, whereas the y values have to be
  // looked at one by one.
  if (x[0] <= -GC_PWLBIG || x[npts - 1] >= GC_PWLBIG) return GCPWL_TOOBIG;
  for (int k = 0; k < npts; ++k) {
    if (std::fabs(y[k]) >= GC_PWLBIG) return GCPWL_TOOBIG;
  }
  return 0;
}

const char *gcpwlchecktext(int code) {
  switch (code) {
    case GCPWL_UNSORTED:
      return "x values for PWL constraint aren't sorted";
    case GCPWL_NARROW:
      return "all x values for PWL constraint differ less than 1E-6";
    case GCPWL_TOOBIG:
      return "some x or y values are too big (>= 1e+30)";
    case GCPWL_SHORTFIRST:
      return "the first piece of PWL constraint has length < 1e-6, cannot be extended to x's lb";
    case GCPWL_SHORTLAST:
      return "the last piece of PWL constraint has length < 1e-6, cannot be extended to x's ub";
    case GCPWL_CROWDED:
      return "more than three points for PWL constraint have (almost) the same x values";
    // Code 0 and unknown codes give an empty text, not a null pointer.
    default:
      return "";
  }
}

int gcadd(ZLVmodel *model, gcentry **entry, const char *name, int kind, const gcentry &args,
          const double *funcopts) {
  ZLVenv *env = model->env;
  *entry = nullptr;
  // The entry starts zeroed, so arrays that a failing kind has not reached are null when mdlgcfree
  // releases it.
  auto *e = static_cast<gcentry *>(envcalloc(env, 1, sizeof(gcentry)));
  if (e == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  e->type = kind;
  // The buffer lives outside the if block because name points into it until the copy is made.
  char dflt[32];
  if (name == nullptr) {
    // Numbering continues over stored and queued constraints: with 4 stored and 2 queued the next
    // is GC6. Only a null name gets this default; an empty string is kept as given.
    std::snprintf(dflt, sizeof dflt, "GC%d", model->data->numgenconstrs + queuedcount(model));
    name = dflt;
  }
  int rc = 0;
  const size_t len = std::strlen(name);
  // From here on errors are collected in rc instead of returned, so the entry is released at one
  // place at the end.
  if (len > static_cast<size_t>(GC_MAXNAMELEN)) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                  "Name too long (maximum name length is %d characters)", GC_MAXNAMELEN);
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (rc == 0) {
    e->savedname = gccopystring(env, name);
    if (e->savedname == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      // name shares the storage of savedname; there is one string, not two.
      e->name = e->savedname;
    }
  }
  // The default branch below takes every kind without a case of its own, so kinds outside the
  // range have to be stopped before the switch.
  if (rc == 0 && (kind < 0 || kind >= GC_NUMKINDS)) rc = ZLV_ERROR_INVALID_ARGUMENT;
  if (rc == 0) {
    const int32_t n = columncount(model);
    switch (kind) {
      case GC_MAX:
        rc = gcaddmax(model, e, args, n);
        break;
      case GC_MIN:
        rc = gcaddmin(model, e, args, n);
        break;
      case GC_ABS:
        rc = gcaddabs(e, args, n);
        break;
      case GC_AND:
        rc = gcaddand(model, e, args, n);
        break;
      case GC_OR:
        rc = gcaddor(model, e, args, n);
        break;
      case GC_NORM:
        rc = gcaddnorm(model, e, args, n);
        break;
      case GC_NL:
        rc = gcaddnl(model, e, args, n);
        break;
      case GC_INDICATOR:
        rc = gcaddind(model, e, args, n);
        break;
      case GC_PWL:
        rc = gcpwladd(model, e, args, n);
        break;
      // The function kinds from GC_POLY up end here. They alone read funcopts, so it may be null
      // for the others.
      default:
        rc = addfunc(model, e, args, funcopts, n);
        break;
    }
  }
  if (rc != 0) {
    mdlgcfree(env, &e);
    return rc;
  }
  *entry = e;
  return 0;
}

// The arguments must follow in exactly the order and types read below, as the compiler cannot
// check them: a literal 0 where a double is expected would be misread. The arrays are only
// borrowed; gcadd copies what it keeps and does not write through them, which is why the casts may
// drop const.
int gcaddva(ZLVmodel *model, gcentry **entry, const char *name, int kind, ...) {
  gcentry a{};
  const double *opts = nullptr;
  std::va_list ap;
  va_start(ap, kind);
  switch (kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      a.resvar = va_arg(ap, int);
      a.nvars = va_arg(ap, int);
      a.vars = const_cast<int32_t *>(va_arg(ap, const int32_t *));
      if (kind == GC_MAX || kind == GC_MIN) a.constant = va_arg(ap, double);
      if (kind == GC_NORM) a.which = va_arg(ap, double);
      break;
    case GC_ABS:
      a.resvar = va_arg(ap, int);
      a.argvar = va_arg(ap, int);
      break;
    case GC_NL:
      a.resvar = va_arg(ap, int);
      a.nnodes = va_arg(ap, int);
      a.opcode = const_cast<int32_t *>(va_arg(ap, const int32_t *));
      a.data = const_cast<double *>(va_arg(ap, const double *));
      a.parent = const_cast<int32_t *>(va_arg(ap, const int32_t *));
      break;
    case GC_INDICATOR:
      a.binvar = va_arg(ap, int);
      a.binval = va_arg(ap, int);
      a.nvars = va_arg(ap, int);
      a.ind = const_cast<int32_t *>(va_arg(ap, const int32_t *));
      a.val = const_cast<double *>(va_arg(ap, const double *));
      // A char is promoted to int when passed through the ellipsis and has to be read as one.
      a.sense = static_cast<char>(va_arg(ap, int));
      a.rhs = va_arg(ap, double);
      break;
    case GC_PWL:
      a.xvar = va_arg(ap, int);
      a.yvar = va_arg(ap, int);
      a.npts = va_arg(ap, int);
      a.xpts = const_cast<double *>(va_arg(ap, const double *));
      a.ypts = const_cast<double *>(va_arg(ap, const double *));
      break;
    default:
      // For an unknown kind the argument types are not known, so none is read and gcadd rejects
      // the kind.
      if (kind < GC_POLY || kind >= GC_NUMKINDS) break;
      // All function kinds take the same six arguments, so a caller adding a GC_SIN must still
      // pass values for a, plen and p.
      a.xvar = va_arg(ap, int);
      a.yvar = va_arg(ap, int);
      a.a = va_arg(ap, double);
      a.plen = va_arg(ap, int);
      a.p = const_cast<double *>(va_arg(ap, const double *));
      opts = va_arg(ap, const double *);
      break;
  }
  va_end(ap);
  return gcadd(model, entry, name, kind, a, opts);
}

int gcaddqueue(ZLVmodel *model, const char *name, int kind, const gcentry &args,
               const double *funcopts) {
  // Dropping the name makes gcadd use the default one, so the caller's name is not even checked
  // for length.
  if (model->env->par[P_IgnoreNames].i != 0) name = nullptr;
  gcentry *e = nullptr;
  int rc = gcadd(model, &e, name, kind, args, funcopts);
  if (rc == 0) rc = gcpendpush(model, &e);
  // Runs on success and failure. After a failed gcadd the pointer is still null; otherwise this
  // releases whatever gcpendpush has left in e.
  mdlgcfree(model->env, &e);
  return rc;
}

}  // namespace zelvon
