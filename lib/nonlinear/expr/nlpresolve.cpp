// The working model's copy of the nonlinear store: copy, accessors and the domain pass.
#include "nonlinear/expr/nlpresolve.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/dag/nlauxcols.h"
#include "nonlinear/dag/nlrecognize.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexprscratch.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Keeps the working model's own copy of the nonlinear objective and constraints during presolve
// and finally turns it into nonlinear rows. nlprecopy builds the copy and flags the columns it
// uses; nlpreconrec and nlpredelcon read or drop constraints by index, and nlpredomains runs the
// domain pass over the column bounds. nlpretorows ends the copy's life: it writes the remaining
// expressions as rows of the form column, sense, expression, collects them in a list, moves them
// into the working model and frees the copy. Deleted constraints keep their index until then.
nlprestore *copyof(const prewmodel *w) { return static_cast<nlprestore *>(w->nlcopy); }

void freecopy(ZLVenv *env, nlprestore **slot) {
  nlprestore *c = *slot;
  if (c == nullptr) return;
  nlexprfree(env, &c->obj);
  if (c->cons != nullptr) {
    for (int32_t i = 0; i < c->ncons; ++i) nlexprfree(env, &c->cons[i]);
  }
  envfree(env, c->cons);
  envfree(env, c->sense);
  envfree(env, c->rhs);
  // The array of pointers is freed but not the names, which the copy only borrows from the caller.
  envfree(env, c->names);
  envfree(env, c);
  *slot = nullptr;
}

}  // namespace

// Copies the expressions but borrows the names, which must outlive the copy. The copy is attached
// to the working model only when complete; a failure frees the partial one and returns the
// out-of-memory code.
int nlprecopy(ZLVenv *env, prewmodel *w, const nlexpr *obj, int32_t ncons,
              const nlexpr *const *cons, const char *sense, const double *rhs,
              const char *const *names) {
  auto *c = static_cast<nlprestore *>(envcalloc(env, 1, sizeof(nlprestore)));
  if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto fail = [&] {
    freecopy(env, &c);
    return ZLV_ERROR_OUT_OF_MEMORY;
  };
  if (obj != nullptr && obj->nnodes >= 1) {
    if (nlexprcopy(env, &c->obj, obj) != 0) return fail();
    nlexprmarkvars(c->obj, w->colflags, PRE_FNLOBJ);
  }
  if (ncons > 0) {
    const auto n = static_cast<size_t>(ncons);
    c->cons = static_cast<nlexpr **>(envcalloc(env, n, sizeof(nlexpr *)));
    c->sense = static_cast<char *>(envcalloc(env, n, sizeof(char)));
    c->rhs = static_cast<double *>(envcalloc(env, n, sizeof(double)));
    c->names = static_cast<const char **>(envcalloc(env, n, sizeof(const char *)));
    if (c->cons == nullptr || c->sense == nullptr || c->rhs == nullptr || c->names == nullptr) {
      return fail();
    }
    // Set before the expressions are copied, so that a failure partway lets freecopy visit all
    // entries; those not reached are still null from the zeroed allocation.
    c->ncons = ncons;
    for (int32_t i = 0; i < ncons; ++i) {
      if (nlexprcopy(env, &c->cons[i], cons[i]) != 0) return fail();
    }
    prework(w, 2.0 * ncons);
    for (int32_t i = 0; i < ncons; ++i) {
      c->sense[i] = sense[i];
      c->rhs[i] = rhs[i];
      c->names[i] = names != nullptr ? names[i] : nullptr;
      nlexprmarkvars(c->cons[i], w->colflags, PRE_FNLCON);
    }
  }
  w->nlcopy = c;
  return 0;
}

void nlprefree(ZLVenv *env, prewmodel *w) {
  auto *c = copyof(w);
  freecopy(env, &c);
  w->nlcopy = nullptr;
}

int32_t nlprenumconstrs(const prewmodel *w) {
  const nlprestore *c = copyof(w);
  return c != nullptr ? c->ncons : 0;
}

// Only marks the constraint, so the indices of the others stay valid; the expression is freed
// later by nlpretorows. The copy must exist.
void nlpredelcon(prewmodel *w, int32_t i) { copyof(w)->sense[i] = NLPRE_DELETED; }

// Lends out the expression, which stays owned by the copy; each output may be null.
void nlpreconrec(const prewmodel *w, int32_t i, nlexpr **expr, char *sense, double *rhs) {
  const nlprestore *c = copyof(w);
  if (expr != nullptr) *expr = c->cons[i];
  if (sense != nullptr) *sense = c->sense[i];
  if (rhs != nullptr) *rhs = c->rhs[i];
}

// Runs nldomaindiv over the constraints not marked deleted, passing it lb and ub. Returns 3 as
// soon as one constraint is reported fatal, and 0 when there is nothing to do.
int nlpredomains(prewmodel *w, double *lb, double *ub) {
  const nlprestore *c = copyof(w);
  if (c == nullptr || c->ncons <= 0) return 0;
  ZLVenv *env = w->env;
  prework(w, c->ncons);
  int32_t largest = 0;
  // One scratch buffer, sized for the longest expression, serves all constraints.
  for (int32_t i = 0; i < c->ncons; ++i) largest = std::max(largest, nlexprlen(c->cons[i]));
  nlexprscratch<int32_t> scratch(env, largest, true);
  if (!scratch.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // The warning states are declared outside the loop, so they carry over from one constraint to
  // the next.
  int warnlog = 0;
  int warnpowlow = 0;
  int warnpowup = 0;
  int warndivlow = 0;
  int warndivup = 0;
  int32_t visited = 0;
  int rc = 0;
  for (int32_t i = 0; i < c->ncons; ++i) {
    ++visited;
    if (c->sense[i] == NLPRE_DELETED) continue;
    const nlexpr *e = c->cons[i];
    int fatal = 0;
    nldomaindiv(env, e->opcode, e->data, e->parent, e->nnodes, lb, ub, w->coltype, &warnlog,
                &warnpowlow, &warnpowup, &warndivlow, &warndivup, &fatal, scratch.get(), w->work);
    if (fatal) {
      rc = 3;
      break;
    }
  }
  prework(w, visited);
  return rc;
}

// Conversion of the copy into nonlinear rows.

namespace {

constexpr double ZEROTOL = 1e-13;

bool hasvariable(const nlexpr *e) {
  for (int32_t i = 0; i < e->nnodes; ++i) {
    if (e->opcode[i] == NLOP_VARIABLE) return true;
  }
  return false;
}

// Adds one column with the given bounds and objective; its index in *j.
int addcolumn(ZLVenv *env, prewmodel *w, double lb, double ub, double obj, int32_t *j) {
  *j = w->ncols;
  // The index is the column count before the addition, and the new column's entries can be written
  // only after this call has succeeded.
  int rc = preaddcols(env, w, 1);
  if (rc != 0) return rc;
  w->lb[*j] = lb;
  w->ub[*j] = ub;
  w->obj[*j] = obj;
  if (w->coltype != nullptr) w->coltype[*j] = 'C';
  if (w->chgq != nullptr) premarkcol(w->chgq, *j);
  return 0;
}

// The rows the conversion makes, collected in a row list and moved into the working model at
// the end.
class nlprerows {
 public:
  // The destructor frees the list, so the object cannot be copied, and rows not moved on are
  // released on any exit.
  explicit nlprerows(ZLVenv *env) : env_(env) {}
  ~nlprerows() { nlrowlistfree(env_, &list_); }
  nlprerows(const nlprerows &) = delete;
  nlprerows &operator=(const nlprerows &) = delete;

  // Queues result (sense) expression as an NL row without argument column.
  int add(char sense, int32_t result, const nlexpr *e, const char *name) {
    // The list is created with the first row; a conversion that makes no row allocates nothing.
    if (list_ == nullptr) {
      const int rc = nlrowlistnew(env_, &list_, 4);
      if (rc != 0) return rc;
    }
    return nlrowlistaddv(env_, list_, name, NLROW_NL, sense, result, -1, e->nnodes, e->opcode,
                         e->data, e->parent);
  }
  int moveinto(prewmodel *w) {
    if (list_ == nullptr || list_->count == 0) return 0;
    return nlrowlistappend(env_, list_, w);
  }

 private:
  ZLVenv *env_;
  nlrowlist *list_ = nullptr;
};

}  // namespace

// Converts the objective first, then equalities, then the other constraints. Once a copy exists it
// is freed on success and on failure alike, so nlprenumconstrs returns 0 afterwards. Returns 0, 3
// for an objective constant without a value, or the code of the step that failed.
int nlpretorows(ZLVenv *env, prewmodel *w, workctr *work) {
  nlprestore *c = copyof(w);
  if (c == nullptr) return 0;
  auto units = [&](double u) {
    if (work != nullptr) work->work += u * work->rate;
  };
  nlprerows rows(env);
  int rc = 0;
  // Objective contributions are multiplied by this sign: when maximising, a constant term of 5
  // adds -5 to the objective constant, and z gets coefficient -1.
  const double sense = w->model->data->objsense == -1 ? -1.0 : 1.0;
  // The objective term: a constant joins the objective constant, anything else becomes
  // z >= term (minimisation) or z <= term (maximisation) with z in the objective.
  if (c->obj != nullptr && c->obj->nnodes > 0) {
    nlexpr *e = c->obj;
    units(e->nnodes);
    if (!hasvariable(e)) {
      double v = 0.0;
      rc = nlevalarrays(env, e->nnodes, e->opcode, e->data, e->parent, nullptr, &v, nullptr);
      if (rc == 0 && (std::isnan(v) || v == NLEVAL_UNDEF)) rc = 3;
      if (rc == 0) w->objcon += v * sense;
    } else {
      int32_t z = -1;
      rc = addcolumn(env, w, -1e100, 1e100, sense, &z);
      if (rc == 0) rc = prerec26a(env, w, z, e->nnodes, e->opcode, e->data, e->parent);
      if (rc == 0) rc = rows.add(sense > 0 ? '>' : '<', z, e, nullptr);
      if (rc == 0) {
        nlexprunmarkvars(e, w->colflags, PRE_FNLOBJ);
        w->nlhastype6 = 1;
      }
    }
  }
  if (rc == 0 && c->ncons > 0) {
    // Includes constraints marked deleted, because nlpredelcon leaves their column flags set; it
    // must happen before the compaction frees their expressions.
    for (int32_t i = 0; i < c->ncons; ++i) nlexprunmarkvars(c->cons[i], w->colflags, PRE_FNLCON);
    rc = nlconrecognize(env, w, work);
    // Compaction of the constraints that stay.
    int32_t kept = 0;
    for (int32_t i = 0; i < c->ncons; ++i) {
      if (c->sense[i] == NLPRE_DELETED) {
        nlexprfree(env, &c->cons[i]);
        continue;
      }
      c->cons[kept] = c->cons[i];
      c->sense[kept] = c->sense[i];
      c->rhs[kept] = c->rhs[i];
      c->names[kept] = c->names[i];
      ++kept;
    }
    units(3.0 * kept + 2.0 * c->ncons);
    // Entries past kept still hold stale pointers after the compaction; shortening the count keeps
    // freecopy from freeing those expressions twice.
    c->ncons = kept;
    int32_t nmax = 0;
    int32_t neq = 0;
    int32_t nineq = 0;
    for (int32_t i = 0; i < kept; ++i) {
      nmax = std::max(nmax, c->cons[i]->nnodes);
      if (c->sense[i] == '=') {
        ++neq;
      } else {
        ++nineq;
      }
    }
    units(2.0 * kept);
    // Two extra entries leave room for the minus and constant nodes that a nonzero right-hand side
    // adds below.
    nlexprscratch<int32_t> flags(env, nmax + 2, false);
    nlexprscratch<int32_t> states(env, w->ncols + kept + 2, true);
    if (rc == 0 && (!flags.ok() || !states.ok())) rc = ZLV_ERROR_OUT_OF_MEMORY;
    // All equalities share one column fixed at 0, so that expression = 0 can be written as column
    // = expression.
    if (rc == 0 && neq > 0) {
      int32_t zero = -1;
      rc = addcolumn(env, w, 0.0, 0.0, 0.0, &zero);
      for (int32_t i = 0; rc == 0 && i < kept; ++i) {
        if (c->sense[i] != '=') continue;
        nlexpr *e = c->cons[i];
        const double r = c->rhs[i];
        // A right-hand side within 1e-13 of zero is taken as zero and the expression stays
        // unchanged.
        if (std::fabs(r) > ZEROTOL) {
          // expression - rhs
          nlexpr *d = nullptr;
          const int32_t n = e->nnodes;
          rc = nlexprnewempty(env, &d);
          if (rc != 0) break;
          d->opcode = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(n) + 2)));
          d->parent = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(n) + 2)));
          d->data = static_cast<double *>(envmalloc(env, sizeof(double) * (size_t(n) + 2)));
          if (d->opcode == nullptr || d->parent == nullptr || d->data == nullptr) {
            nlexprfree(env, &d);
            rc = ZLV_ERROR_OUT_OF_MEMORY;
            break;
          }
          d->nnodes = n + 2;
          d->opcode[0] = NLOP_MINUS;
          d->data[0] = -1.0;
          d->parent[0] = -1;
          for (int32_t k = 0; k < n; ++k) {
            d->opcode[k + 1] = e->opcode[k];
            d->data[k + 1] = e->data[k];
            // All nodes move up by one, so parents do too, and the old root's -1 becomes 0, the
            // new minus node. For x + y = 5, parents -1, 0, 0 become -1, 0, 1, 1, 0, the last for
            // the constant.
            d->parent[k + 1] = e->parent[k] + 1;
          }
          d->opcode[n + 1] = NLOP_CONSTANT;
          d->data[n + 1] = r;
          d->parent[n + 1] = 0;
          units(2.5 * n);
          nlexprfree(env, &c->cons[i]);
          // The copy owns the new expression from here, so later failures need no separate free.
          c->cons[i] = d;
          e = d;
        }
        int32_t res = zero;
        const int32_t x = nlexprlinonce(e->nnodes, e->opcode, e->data, e->parent, flags.get(),
                                        states.get(), nullptr, work);
        // If column x is a direct operand of the top minus, it can serve as the result itself: x -
        // f = 0 and f - x = 0 both become x = f. The parent test on the last node excludes a
        // variable deeper in the tree. After a right-hand side was subtracted the last node is a
        // constant, so only the first operand can match.
        if (x >= 0 && e->opcode[0] == NLOP_MINUS && w->colcnt[x] >= 0) {
          const int32_t last = e->nnodes - 1;
          const bool first = e->opcode[1] == NLOP_VARIABLE && nlexprcol(e->data[1]) == x;
          const bool atend = e->opcode[last] == NLOP_VARIABLE && e->parent[last] == 0 &&
                             nlexprcol(e->data[last]) == x;
          if ((first || atend) && nlexprisolate(e, first ? 1 : last) != 0) {
            res = x;
            units(6.0 * e->nnodes);
          }
        }
        rc = prerec26a(env, w, res, e->nnodes, e->opcode, e->data, e->parent);
        if (rc == 0) rc = rows.add('=', res, e, c->names[i]);
      }
      units(4.0 * kept + 6.0 * neq);
    }
    if (rc == 0 && nineq > 0) {
      for (int32_t i = 0; rc == 0 && i < kept; ++i) {
        const char s = c->sense[i];
        if (s == '=') continue;
        nlexpr *e = c->cons[i];
        const double r = c->rhs[i];
        int32_t z = -1;
        // expression <= r becomes z >= expression with z <= r; expression >= r the mirror.
        char rowsense = s;
        // For x * y <= 4 the new column z gets upper bound 4 and the row z >= x * y; for x * y >=
        // 4 it gets lower bound 4 and the row z <= x * y.
        if (s == '<') {
          rc = addcolumn(env, w, -1e30, r, 0.0, &z);
          rowsense = '>';
        } else {
          rc = addcolumn(env, w, r, 1e30, 0.0, &z);
          if (s == '>') rowsense = '<';
        }
        if (rc == 0) rc = prerec26a(env, w, z, e->nnodes, e->opcode, e->data, e->parent);
        if (rc == 0) rc = rows.add(rowsense, z, e, c->names[i]);
        units(1.5 * e->nnodes);
      }
      units(4.0 * kept + 3.0 * nineq);
    }
    if (rc == 0) w->nlhastype6 = 1;
  }
  // Rows reach the working model only if every step succeeded; otherwise the list's destructor
  // frees them.
  if (rc == 0) rc = rows.moveinto(w);
  nlprefree(env, w);
  return rc;
}

}  // namespace zelvon
