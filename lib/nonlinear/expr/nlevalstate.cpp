// The evaluator state of the nonlinear barrier, the Jacobian pattern and the gradient of an
// expression by reverse mode over its pre-order arrays.
#include "nonlinear/expr/nlevalstate.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlexprscratch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlhesspattern.h"
#include "nonlinear/expr/nlhessvals.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Work units per node of the value pass and of the adjoint pass of a gradient.
constexpr double GRADVALUEWORK = 7.3;
constexpr double GRADADJOINTWORK = 6.5;

// Operators whose adjoints need no values of their children.
inline bool linearop(int32_t op) {
  return op == NLOP_PLUS || op == NLOP_MINUS || op == NLOP_UMINUS;
}

// The first derivative of a power c0^c1 by its base. Written as c1 c0^(c1 - 1) rather than
// c1 c0^c1 / c0, which is 0/0 at a zero base.
inline double powbase(double c0, double c1) { return c1 * std::pow(c0, c1 - 1.0); }

// The first derivative of a power c0^c1 by its exponent: 0 at a zero base with a positive
// exponent (where c0^c1 ln c0 would be 0 times -inf), c0^c1 ln c0 elsewhere.
inline double powexponent(double c0, double c1) {
  if (c0 == 0.0 && c1 > 0.0) return 0.0;
  return std::pow(c0, c1) * std::log(c0);
}

// A square-root argument the evaluation reads as 0.
inline bool sqrtzero(double c0) { return c0 <= 0.0 && c0 >= -NLEVAL_NEGZERO; }

// Adjoint of a one-argument function node at the child's value c0.
double unaryadjoint(int32_t op, double g, double c0) {
  switch (op) {
    case NLOP_SQUARE:
      return 2.0 * c0 * g;
    case NLOP_SQRT:
      return sqrtzero(c0) ? 0.0 : g / (2.0 * std::sqrt(c0));
    case NLOP_SIN:
      return g * nlfuncderiv(NLF_SIN, 0, nullptr, c0, 0.0);
    case NLOP_COS:
      return g * nlfuncderiv(NLF_COS, 0, nullptr, c0, 0.0);
    case NLOP_TAN:
      return g * nlfuncderiv(NLF_TAN, 0, nullptr, c0, 0.0);
    case NLOP_EXP:
      return g * nlfuncderiv(NLF_EXP, 0, nullptr, c0, 0.0);
    case NLOP_LOGISTIC:
      return g * nlfuncderiv(NLF_LOGISTIC, 0, nullptr, c0, 0.0);
    case NLOP_LOG:
      return g / c0;
    case NLOP_LOG2:
      return g / (c0 * std::log(2.0));
    case NLOP_LOG10:
      return g / (c0 * std::log(10.0));
    case NLOP_TANH: {
      const double ch = std::cosh(c0);
      return g / (ch * ch);
    }
    default:
      return 0.0;
  }
}

}  // namespace

double nlevalgrad(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                  const double *x, double *saved, double *stack, int32_t *childcount,
                  int32_t *colmark, int32_t *k, int32_t *cols, double *grads, workctr *work) {
  *k = 0;
  if (n <= 0) return 0.0;
  // Value pass: the stack fills downward from n, children's values of the nonlinear operators
  // are kept on the saved stack, which fills downward from n as well. The child counters stay
  // set for the adjoint pass.
  int32_t m = n;
  int32_t s = n;
  double value = 0.0;
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t op = opcode[i];
    double t;
    if (op == NLOP_VARIABLE) {
      t = x[nlexprcol(data[i])];
    } else if (op == NLOP_CONSTANT) {
      t = data[i];
    } else {
      const int32_t kc = childcount[i];
      if (kc >= 1 && !linearop(op)) {
        s -= kc;
        std::copy(stack + m, stack + m + kc, saved + s);
      }
      t = nlopapply(op, kc, stack + m);
      m += kc;
    }
    stack[--m] = t;
    if (i == 0) {
      value = t;
      break;
    }
    ++childcount[parent[i]];
  }
  workcharge(work, GRADVALUEWORK * n);

  // Adjoint pass in pre-order: the current node's adjoint is stack[p]; its children's adjoints
  // replace it, the last child lowest, so that the first child (the next node) is on top.
  int32_t p = 0;
  stack[0] = 1.0;
  int32_t found = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t op = opcode[i];
    const double g = stack[p];
    if (op == NLOP_CONSTANT) {
      --p;
      continue;
    }
    if (op == NLOP_VARIABLE) {
      const int32_t j = nlexprcol(data[i]);
      if (colmark[j] == 0) {
        colmark[j] = ~found;
        cols[found] = j;
        grads[found] = g;
        ++found;
      } else {
        grads[~colmark[j]] += g;
      }
      --p;
      continue;
    }
    const int32_t kc = childcount[i];
    childcount[i] = 0;
    double *adj = stack + p;  // child c's adjoint goes to adj[kc - 1 - c]
    const double *c = saved + s;
    switch (op) {
      case NLOP_PLUS:
        for (int32_t q = 0; q < kc; ++q) adj[q] = g;
        break;
      case NLOP_MINUS:
        adj[1] = g;
        adj[0] = -g;
        break;
      case NLOP_UMINUS:
        adj[0] = -g;
        break;
      case NLOP_MULTIPLY: {
        // Prefix products first, then the suffix products from the right; no division.
        double prefix = 1.0;
        for (int32_t q = 0; q < kc; ++q) {
          adj[kc - 1 - q] = prefix;
          prefix *= c[q];
        }
        double suffix = 1.0;
        for (int32_t q = kc - 1; q >= 0; --q) {
          adj[kc - 1 - q] = g * (adj[kc - 1 - q] * suffix);
          suffix *= c[q];
        }
        break;
      }
      case NLOP_DIVIDE:
        adj[1] = g / c[1];
        adj[0] = -g * c[0] / (c[1] * c[1]);
        break;
      case NLOP_POW:
        adj[1] = g * powbase(c[0], c[1]);
        adj[0] = g * powexponent(c[0], c[1]);
        break;
      case NLOP_POWCONSTEXP:
        adj[1] = g * powbase(c[0], c[1]);
        adj[0] = 0.0;
        break;
      case NLOP_POWCONSTBASE:
        adj[1] = 0.0;
        adj[0] = (c[0] == 0.0 && c[1] >= 0.0) ? 0.0 : g * std::pow(c[0], c[1]) * std::log(c[0]);
        break;
      case NLOP_SIGNPOW:
        adj[1] = g * nlfuncderiv(NLF_SIGNPOW, 0, nullptr, c[0], c[1]);
        adj[0] = 0.0;
        break;
      default:
        if (kc >= 1) adj[0] = unaryadjoint(op, g, c[0]);
        break;
    }
    if (kc >= 1 && !linearop(op)) s += kc;
    p += kc - 1;
  }
  workcharge(work, GRADADJOINTWORK * n + found);
  for (int32_t q = 0; q < found; ++q) colmark[cols[q]] = 0;
  *k = found;
  return value;
}

int nlevalgradalloc(ZLVenv *env, int32_t ncols, int32_t n, const int32_t *opcode,
                    const double *data, const int32_t *parent, const double *x, double *value,
                    int32_t *k, int32_t *cols, double *grads) {
  nlexprscratch<double> saved(env, n, false);
  nlexprscratch<double> stack(env, n, false);
  nlexprscratch<int32_t> childcount(env, n, true);
  nlexprscratch<int32_t> colmark(env, ncols, true);
  if (!saved.ok() || !stack.ok() || !childcount.ok() || !colmark.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *value = nlevalgrad(n, opcode, data, parent, x, saved.get(), stack.get(), childcount.get(),
                      colmark.get(), k, cols, grads, nullptr);
  return 0;
}

namespace {

// The expression of a list row when it is an expression row, else null.
const nlexpr *rowexpr(const nlrow *row) {
  return nlrowtype(row) == NLROW_NL ? nlrowexpr(row) : nullptr;
}

template <typename T>
T *allocate(ZLVenv *env, int64_t n, bool zeroed, bool *ok) {
  const size_t count = n > 0 ? static_cast<size_t>(n) : 1;
  void *p = zeroed ? envcalloc(env, count, sizeof(T)) : envmalloc(env, count * sizeof(T));
  if (p == nullptr) *ok = false;
  return static_cast<T *>(p);
}

}  // namespace

int nlevalnew(ZLVenv *env, int32_t ncols, int32_t nrows, nlrow *const *rows, int withhessian,
              nlevalstate **stateP) {
  int32_t count = 0;
  int32_t c = 0;
  for (int32_t j = 0; j < nrows; ++j) {
    const nlexpr *e = rowexpr(rows[j]);
    if (e == nullptr) continue;
    ++count;
    c = std::max(c, nlexprlen(e));
  }
  auto *s = static_cast<nlevalstate *>(envcalloc(env, 1, sizeof(nlevalstate)));
  if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->count = count;
  s->ncols = ncols;
  s->maxnodes = c;
  s->hessnnz = -1;
  if (count == 0) {
    if (withhessian != 0) s->hessnnz = 0;
    *stateP = s;
    return 0;
  }
  bool ok = true;
  s->rowidx = allocate<int32_t>(env, count, false, &ok);
  s->rowpos = allocate<int32_t>(env, nrows, false, &ok);
  s->colmark = allocate<int32_t>(env, ncols, true, &ok);
  s->collist = allocate<int32_t>(env, ncols, false, &ok);
  s->childcount = allocate<int32_t>(env, c, true, &ok);
  s->buffer = allocate<double>(env, 4 * static_cast<int64_t>(c), false, &ok);
  if (!ok) {
    nlevalfree(env, &s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  s->stack = s->buffer;
  s->saved = s->buffer + 2 * static_cast<int64_t>(c);

  int32_t p = 0;
  for (int32_t j = 0; j < nrows; ++j) {
    s->rowpos[j] = -1;
    const nlexpr *e = rowexpr(rows[j]);
    if (e == nullptr) continue;
    s->rowpos[j] = p;
    s->rowidx[p++] = j;
    int32_t k = 0;
    int32_t l = 0;
    for (int32_t i = 0; i < e->nnodes; ++i) {
      if (e->opcode[i] != NLOP_VARIABLE) continue;
      ++l;
      const int32_t col = nlexprcol(e->data[i]);
      if (s->colmark[col] == 0) {
        s->colmark[col] = 1;
        s->collist[k++] = col;
      }
    }
    for (int32_t q = 0; q < k; ++q) s->colmark[s->collist[q]] = 0;
    s->jacnnz += static_cast<uint64_t>(k) + 1;
    s->maxdistinct = std::max(s->maxdistinct, k);
    s->maxvarnodes = std::max(s->maxvarnodes, l);
  }
  if (withhessian == 0) {
    *stateP = s;
    return 0;
  }
  int code = nlevalpatternbuild(env, s, rows);
  if (code == 0) code = nlevalblocks(env, s, rows, ncols, c);
  if (code != 0) {
    nlevalfree(env, &s);
    return code;
  }
  *stateP = s;
  return 0;
}

void nlevalfree(ZLVenv *env, nlevalstate **stateP) {
  if (stateP == nullptr || *stateP == nullptr) return;
  nlevalstate *s = *stateP;
  for (int32_t t = 0; t < s->nitems && s->items != nullptr; ++t) {
    nlevalitem &item = s->items[t];
    if (t > 0) {
      envfree(env, item.childcount);
      envfree(env, item.pairs);
    }
    envfree(env, item.direction);
    envfree(env, item.product);
  }
  envfree(env, s->items);
  if (s->mutex != nullptr) mutexfree(env, s->mutex);
  envfree(env, s->blockrow);
  envfree(env, s->blockentry);
  envfree(env, s->hessstart);
  envfree(env, s->hessdir);
  envfree(env, s->hessread);
  envfree(env, s->hesscolour);
  envfree(env, s->rowidx);
  envfree(env, s->rowpos);
  envfree(env, s->colmark);
  envfree(env, s->collist);
  envfree(env, s->childcount);
  envfree(env, s->buffer);
  envfree(env, s);
  *stateP = nullptr;
}

int32_t nlevalcount(const nlevalstate *state) { return state != nullptr ? state->count : 0; }
uint64_t nlevaljacnnz(const nlevalstate *state) { return state != nullptr ? state->jacnnz : 0; }
int64_t nlevalhessnnz(const nlevalstate *state) { return state != nullptr ? state->hessnnz : 0; }

int32_t nlevaljacpattern(nlevalstate *state, const nlrow *row, int32_t rowindex, int32_t *rowsout,
                         int32_t *colsout) {
  const nlexpr *e = nlrowexpr(row);
  int32_t k = 0;
  for (int32_t i = 0; i < e->nnodes; ++i) {
    if (e->opcode[i] != NLOP_VARIABLE) continue;
    const int32_t col = nlexprcol(e->data[i]);
    if (state->colmark[col] != 0) continue;
    state->colmark[col] = 1;
    state->collist[k] = col;
    rowsout[k] = rowindex;
    colsout[k] = col;
    ++k;
  }
  for (int32_t q = 0; q < k; ++q) state->colmark[state->collist[q]] = 0;
  rowsout[k] = rowindex;
  colsout[k] = nlrowresvar(row);
  return k + 1;
}

int32_t nlevalgradrow(nlevalstate *state, const nlrow *row, const double *x, double *grad,
                      double *value, workctr *work) {
  const nlexpr *e = nlrowexpr(row);
  int32_t k = 0;
  *value = nlevalgrad(e->nnodes, e->opcode, e->data, e->parent, x, state->saved, state->stack,
                      state->childcount, state->colmark, &k, state->collist, grad, work);
  grad[k] = -1.0;
  return k + 1;
}

void nlevalrow(const nlrow *row, nlevalstate *state, const double *x, double *value,
               workctr *work) {
  const nlexpr *e = nlrowexpr(row);
  nlevalnodes(e->nnodes, e->opcode, e->data, e->parent, x, value, state->stack, state->childcount,
              nullptr, work);
}

}  // namespace zelvon
