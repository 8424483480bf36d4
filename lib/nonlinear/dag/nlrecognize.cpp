// Normalisation of expressions and recognition of simple nonlinear relations.
#include "nonlinear/dag/nlrecognize.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "env/params/partable.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlpresolve.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/dag/nlexprcurv.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/core/presubst.h"
#include "presolve/quad/prequad.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/qexpr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Marks of removed nodes during an in-place edit: a spliced node hands its children to its
// parent; a dropped node takes its whole subtree with it.
constexpr int32_t SPLICED = -1;
constexpr int32_t DROPPED = -2;
// Coefficients and merged constants at or below this magnitude count as zero. It is also the slack
// of the integer test, and the two recognisers pass it as the tolerance for taking a column as
// fixed.
constexpr double ZEROTOL = 1e-13;

// A null counter is accepted and nothing is recorded; otherwise the units are scaled by the
// counter's own rate.
inline void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// Relies on operator codes being non-negative, so that the negative marks can sit in the opcode
// array itself while an edit is under way.
inline bool live(int32_t op) { return op >= 0; }

// Sets ends[i] to one past the last node of i's subtree. Nodes must be stored in prefix order,
// parents before children. The backward pass makes a child's end final before it is handed to the
// parent: parents -1, 0, 1, 0 give ends 4, 3, 3, 4. Afterwards the first child of l is l + 1 and
// the next sibling of c is ends[c], which is how the tree walks below step.
void subtreeends(int32_t n, const int32_t *parent, int32_t *ends) {
  for (int32_t i = 0; i < n; ++i) ends[i] = i + 1;
  for (int32_t i = n - 1; i >= 1; --i) {
    const int32_t p = parent[i];
    if (p >= 0 && p < i && ends[i] > ends[p]) ends[p] = ends[i];
  }
}

// The live children of l in order, looking through spliced nodes.
void gatherlive(int32_t l, const int32_t *op, const int32_t *ends, int32_t *out, int32_t *k) {
  // The ends may date from before the edit: marked nodes keep their places until compact runs, so
  // the ranges still hold. A dropped child is stepped over together with its subtree.
  for (int32_t c = l + 1; c < ends[l]; c = ends[c]) {
    if (op[c] == SPLICED) {
      gatherlive(c, op, ends, out, k);
    } else if (op[c] != DROPPED) {
      out[(*k)++] = c;
    }
  }
}

// Marking the full range leaves no live node below a dropped one, which compact counts on when it
// looks up new parent indices.
void dropsubtree(int32_t l, int32_t *op, const int32_t *ends) {
  for (int32_t i = l; i < ends[l]; ++i) op[i] = DROPPED;
}

// Removes the marked nodes: live nodes move down in order, parents follow. map holds n ints.
void compact(nlexpr *e, int32_t *map) {
  const int32_t n = e->nnodes;
  int32_t *op = e->opcode;
  int32_t *par = e->parent;
  bool any = false;
  for (int32_t i = 0; i < n && !any; ++i) any = !live(op[i]);
  if (!any) return;
  for (int32_t i = 0; i < n; ++i) {
    if (!live(op[i])) continue;
    // A node below a spliced parent attaches to the nearest ancestor that was not spliced. If the
    // root was spliced the walk ends at -1 and the node becomes the new root.
    int32_t p = par[i];
    while (p >= 0 && op[p] == SPLICED) p = par[p];
    par[i] = p;
  }
  // The move needs a pass of its own, because it overwrites the marks that the parent walk above
  // reads. Parents come before children, so map already holds the parent's new index, and m never
  // passes i, so no node is overwritten before it has been read.
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!live(op[i])) continue;
    map[i] = m;
    op[m] = op[i];
    e->data[m] = e->data[i];
    par[m] = par[i] < 0 ? -1 : map[par[i]];
    ++m;
  }
  nlexprsetlen(e, m);
}

// Adding the slack before the floor accepts values just below an integer as well as just above: 3
// - 5e-14 floors to 3 and leaves a negative difference, which passes, while 2.5 leaves 0.5 and
// fails.
inline bool isint13(double e) { return e - std::floor(e + ZEROTOL) <= ZEROTOL; }

// Evaluates an operator over constant operands; false on a domain error.
bool applyop(int32_t op, int32_t k, double *vals, double *out) {
  // Domain errors are caught before the operator is applied. A negative base is accepted only with
  // an integer exponent, and a base or radicand within NLEVAL_NEGZERO below zero is not treated as
  // an error.
  switch (op) {
    case NLOP_DIVIDE:
      if (vals[1] == 0.0) return false;
      break;
    case NLOP_SQRT:
      if (vals[0] < -NLEVAL_NEGZERO) return false;
      break;
    case NLOP_POW:
    case NLOP_POWCONSTEXP:
    case NLOP_POWCONSTBASE:
      if (vals[0] < -NLEVAL_NEGZERO && !isint13(vals[1])) return false;
      break;
    case NLOP_LOG:
    case NLOP_LOG2:
    case NLOP_LOG10:
      if (vals[0] <= 0.0) return false;
      break;
    default:
      break;
  }
  // An operator left without operands gets its neutral value: 1 for a product, 0 otherwise.
  const double v = k == 0 ? (op == NLOP_MULTIPLY ? 1.0 : 0.0) : nlopapply(op, k, vals);
  if (std::isnan(v)) return false;
  *out = v;
  return true;
}

inline bool ispow(int32_t op) {
  return op == NLOP_POW || op == NLOP_POWCONSTEXP || op == NLOP_POWCONSTBASE;
}

// Adds a term to the dense accumulator; the marker keeps a cancelled entry listed once.
constexpr double ACCMARK = 1e-200;
// acc[j] == 0 means that j is not listed yet, so a sum that returns to zero is stored as the tiny
// mark instead. Adding 3 and then -3 to column 5 leaves the mark; a further 2 makes the entry 2,
// and column 5 is still listed once. The accumulator must be all zero before the first call, and
// whoever reads it must turn the mark back into 0.
inline void accadd(double *acc, int32_t *cols, int32_t *n, int32_t j, double v) {
  if (acc[j] == 0.0) {
    cols[(*n)++] = j;
    acc[j] = v == 0.0 ? ACCMARK : v;
  } else {
    acc[j] += v;
    if (acc[j] == 0.0) acc[j] = ACCMARK;
  }
}

// The working model may carry no change record (chgq null); then there is nothing to mark.
void markchanged(prewmodel *w, int32_t j) {
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
}

// Appends one row of the working model: terms, sense ('<' or '='), right-hand side.
int addrow(ZLVenv *env, prewmodel *w, int32_t n, const int32_t *cols, const double *vals, char s,
           double rhs) {
  // A '>' relation must be negated by the caller before it gets here, both coefficients and
  // right-hand side.
  nlassertrowsense(s);
  // Taken before preaddrows, so that i is the index of the row being added.
  const int32_t i = w->nrows;
  int rc = preaddrows(env, w, 1);
  if (rc != 0) return rc;
  w->sense[i] = s;
  w->rhs[i] = rhs;
  for (int32_t t = 0; t < n; ++t) {
    rc = preaddnz(env, w, i, cols[t], nullptr, vals[t]);
    if (rc != 0) return rc;
    markchanged(w, cols[t]);
  }
  if (w->chgq != nullptr) premarkrow(w->chgq, i);
  return 0;
}

// The pointer is replaced only on success, so after a failure the owner still holds the old one.
// At least one element is requested, so a null return is not confused with an empty request.
template <typename T>
bool growterms(ZLVenv *env, T **p, int64_t count) {
  auto *r = static_cast<T *>(
      envrealloc(env, *p, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1))));
  if (r == nullptr) return false;
  *p = r;
  return true;
}

// Appends one quadratic constraint in '<' or '=' form.
int addqc(ZLVenv *env, prewmodel *w, const qexpr *q, int32_t y, double ycoef, double flip,
          char s, double rhs) {
  nlassertrowsense(s);
  const int32_t nl = qexprnlin(q);
  const int32_t nq = qexprnquad(q);
  const int32_t k = w->nqc;
  int rc = preaddqcons(env, w, 1);
  if (rc != 0) return rc;
  // Upper bound on the linear slots: 2 linear terms, a y column and 3 quadratic terms reserve 6.
  // It is summed in 64 bits because the start indices are 32-bit; the check against PRE_STEPMAX
  // must come before anything is narrowed back.
  const int64_t lroom = int64_t{nl} + (y >= 0 ? 1 : 0) + nq;
  const int64_t lend = int64_t{w->qclbeg[k]} + lroom;
  const int64_t qend = int64_t{w->qcqbeg[k]} + nq;
  if (lend > PRE_STEPMAX || qend > PRE_STEPMAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  // Each array pointer is updated as soon as its own resize succeeds, so a failure halfway leaves
  // the model with valid pointers for the arrays already moved.
  if (!growterms(env, &w->qclind, lend) || !growterms(env, &w->qclval, lend) ||
      !growterms(env, &w->qcqrow, qend) || !growterms(env, &w->qcqcol, qend) ||
      !growterms(env, &w->qcqval, qend)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t lp = w->qclbeg[k];
  for (int32_t t = 0; t < nl; ++t) {
    int32_t j;
    double v;
    qexprlinterm(q, t, &j, &v);
    if (std::fabs(v) <= ZEROTOL) continue;
    w->qclind[lp] = j;
    w->qclval[lp++] = flip * v;
    w->colflags[j] |= PRE_FQCLIN;
    markchanged(w, j);
  }
  // The coefficient of y arrives with its final sign, so unlike the terms of q it is not
  // multiplied by flip. A negative y means the relation has no result column.
  if (y >= 0) {
    w->qclind[lp] = y;
    w->qclval[lp++] = ycoef;
    w->colflags[y] |= PRE_FQCLIN;
    markchanged(w, y);
  }
  w->qclend[k] = lp;
  int32_t qp = w->qcqbeg[k];
  for (int32_t t = 0; t < nq; ++t) {
    int32_t i;
    int32_t j;
    double v;
    qexprquadterm(q, t, &i, &j, &v);
    if (std::fabs(v) <= ZEROTOL) continue;
    w->qcqrow[qp] = i;
    w->qcqcol[qp] = j;
    w->qcqval[qp++] = flip * v;
    w->colflags[i] |= PRE_FQCQUAD;
    w->colflags[j] |= PRE_FQCQUAD;
    markchanged(w, i);
    markchanged(w, j);
  }
  w->qcqend[k] = qp;
  // The linear part keeps its whole reserved room, so there may be unused slots between qclend[k]
  // and the next start; readers have to stop at qclend. The quadratic part is packed, its next
  // start being the end just written.
  w->qclbeg[k + 1] = static_cast<int32_t>(w->qclbeg[k] + lroom);
  w->qcqbeg[k + 1] = qp;
  w->qcsense[k] = s;
  w->qcrhs[k] = rhs;
  w->qcorig[k] = -1;
  return 0;
}

// The value of a degree-0 subtree [l, end).
double constvalue(const nlexpr *e, int32_t l, int32_t end, nlrecscratch *s) {
  if (e->opcode[l] == NLOP_CONSTANT) return e->data[l];
  // The evaluation below overwrites flags, counts and values of the scratch, so a caller must not
  // keep anything there across this call.
  const int32_t n = end - l;
  // The subtree as an expression of its own: parents relative to l.
  for (int32_t i = 0; i < n; ++i) s->flags[i] = i == 0 ? -1 : e->parent[l + i] - l;
  double v = 0.0;
  for (int32_t i = 0; i < n; ++i) s->counts[i] = 0;
  nlevalnodes(n, e->opcode + l, e->data + l, s->flags, nullptr, &v, s->values, s->counts,
              nullptr, nullptr);
  return v;
}

// The view shares the arrays of e and owns nothing. Its parent indices still count from the start
// of e: in a view from node 4 the first child has parent 4, not 0. Users therefore have to
// subtract first, which nlexprlinform does through its offset argument.
nlexpr viewof(const nlexpr *e, int32_t first, int32_t end) {
  return nlexpr{end - first, e->opcode + first, e->parent + first, e->data + first, 1};
}

// Linear form of the subtree [l, end) added into q with factor f.
int addlinear(ZLVenv *env, const nlexpr *e, int32_t l, int32_t end, nlrecscratch *s, qexpr *q,
              double f, workctr *work) {
  // The terms land in the shared termcols and termvals and are moved into q at once, so the lists
  // are free again when this returns.
  const nlexpr v = viewof(e, l, end);
  double c = 0.0;
  int32_t nt = 0;
  int rc = nlexprlinform(-1, &v, s->values, s->termcols, s->termvals, s->acc, &c, &nt, l, work);
  if (rc != 0) return rc;
  for (int32_t t = 0; t < nt; ++t) {
    rc = qexpraddlin(env, q, s->termcols[t], f * s->termvals[t]);
    if (rc != 0) return rc;
  }
  qexprsetconst(q, qexprconst(q) + f * c);
  return 0;
}

// Linear form of the subtree [l, end) into a list of terms (columns, values) and a constant.
struct linterms {
  int32_t n;
  // Both lists point into the scratch arrays and are not owned.
  int32_t *cols;
  double *vals;
  double c;
};

// Declared ahead because quadrec and addchild call each other down the tree.
int quadrec(ZLVenv *env, const nlexpr *e, int32_t l, const int32_t *ends, nlrecscratch *s,
            qexpr *q, workctr *work);

// Quadratic form of a child of degree <= 2, scaled by f, added into q.
int addchild(ZLVenv *env, const nlexpr *e, int32_t c, const int32_t *ends, nlrecscratch *s,
             qexpr *q, double f, workctr *work) {
  // The degree decides the route, so nlexprdegree must have filled s->degrees for the whole
  // expression, and nothing in between may overwrite that array.
  const int32_t d = s->degrees[c];
  if (d == 0) {
    qexprsetconst(q, qexprconst(q) + f * constvalue(e, c, ends[c], s));
    return 0;
  }
  if (d == 1) return addlinear(env, e, c, ends[c], s, q, f, work);
  // quadrec adds its result unscaled, so a scaled child is built in a form of its own, multiplied
  // by f and then merged. Working directly in q would scale the terms that siblings have already
  // put there.
  qexpr *t = nullptr;
  int rc = qexprcreate(env, &t, 10);
  if (rc != 0) return rc;
  rc = quadrec(env, e, c, ends, s, t, work);
  if (rc == 0 && f != 1.0) rc = qexprscale(env, t, work, f);
  if (rc == 0) rc = qexpradd(env, q, t, work);
  qexprfree(env, &t);
  return rc;
}

// Adds the form of node l, which must have degree exactly 2. The cases rely on that: the factors
// of a product are then constants plus either one child of degree 2 or two of degree 1, and the
// base of a power is linear. On an error q may already hold part of the terms.
int quadrec(ZLVenv *env, const nlexpr *e, int32_t l, const int32_t *ends, nlrecscratch *s,
            qexpr *q, workctr *work) {
  int32_t kids[2];
  int32_t k = 0;
  auto children = [&](auto &&fn) {
    for (int32_t c = l + 1; c < ends[l]; c = ends[c]) {
      int rc = fn(c);
      if (rc != 0) return rc;
    }
    return 0;
  };
  charge(work, 4.0);
  switch (e->opcode[l]) {
    case NLOP_PLUS:
      return children([&](int32_t c) { return addchild(env, e, c, ends, s, q, 1.0, work); });
    // The first child keeps its sign and the later ones are subtracted; the counter i tells them
    // apart.
    case NLOP_MINUS: {
      int32_t i = 0;
      return children([&](int32_t c) {
        return addchild(env, e, c, ends, s, q, i++ == 0 ? 1.0 : -1.0, work);
      });
    }
    case NLOP_UMINUS: {
      const int32_t c = l + 1;
      return addchild(env, e, c, ends, s, q, -1.0, work);
    }
    case NLOP_DIVIDE: {
      // A quotient of degree 2 has a constant denominator.
      const int32_t num = l + 1;
      const int32_t den = ends[num];
      const double d = constvalue(e, den, ends[den], s);
      if (d == 0.0) return ZLV_ERROR_NOT_SUPPORTED;
      return addchild(env, e, num, ends, s, q, 1.0 / d, work);
    }
    case NLOP_MULTIPLY: {
      // Constant factors are gathered in f first and applied to whichever remaining shape is
      // found, so their position among the factors does not matter.
      double f = 1.0;
      int32_t quadchild = -1;
      int rc = children([&](int32_t c) {
        const int32_t d = s->degrees[c];
        if (d == 0) {
          f *= constvalue(e, c, ends[c], s);
        } else if (d == 2) {
          quadchild = c;
        } else if (k < 2) {
          kids[k++] = c;
        } else {
          return static_cast<int>(ZLV_ERROR_NOT_SUPPORTED);
        }
        return 0;
      });
      if (rc != 0) return rc;
      if (quadchild >= 0) {
        rc = addchild(env, e, quadchild, ends, s, q, f, work);
        return rc;
      }
      if (k != 2) return ZLV_ERROR_NOT_SUPPORTED;
      // (a0 + sum a_i x_i) (b0 + sum b_j y_j) with both forms held in two term lists.
      const int32_t cap = s->cap;
      linterms a{0, s->termcols, s->termvals, 0.0};
      const nlexpr va = viewof(e, kids[0], ends[kids[0]]);
      rc = nlexprlinform(-1, &va, s->values, a.cols, a.vals, s->acc, &a.c, &a.n, kids[0], work);
      if (rc != 0) return rc;
      // Second list behind the first one in the same arrays.
      linterms b{0, s->termcols + a.n, s->termvals + a.n, 0.0};
      // The second linear form may list one term per node of its subtree before zeros are filtered
      // out, so the bound uses the subtree size rather than the final term count. A product that
      // does not fit is reported as not supported, and the callers then leave the relation
      // nonlinear.
      if (a.n + (ends[kids[1]] - kids[1]) > std::max(cap, s->colcap)) {
        return ZLV_ERROR_NOT_SUPPORTED;
      }
      const nlexpr vb = viewof(e, kids[1], ends[kids[1]]);
      rc = nlexprlinform(-1, &vb, s->values, b.cols, b.vals, s->acc, &b.c, &b.n, kids[1], work);
      if (rc != 0) return rc;
      // Expands the product term by term. For (x + 2)(3y + 4) with f = 1 this loop adds 3xy, the
      // next one 4x, and the last one 6y together with the constant 8.
      for (int32_t i = 0; i < a.n && rc == 0; ++i) {
        for (int32_t j = 0; j < b.n && rc == 0; ++j) {
          rc = qexpraddquad(env, q, a.cols[i], b.cols[j], f * a.vals[i] * b.vals[j]);
        }
      }
      if (std::fabs(b.c) > ZEROTOL) {
        for (int32_t i = 0; i < a.n && rc == 0; ++i) {
          rc = qexpraddlin(env, q, a.cols[i], f * b.c * a.vals[i]);
        }
      }
      if (std::fabs(a.c) > ZEROTOL) {
        for (int32_t j = 0; j < b.n && rc == 0; ++j) {
          rc = qexpraddlin(env, q, b.cols[j], f * a.c * b.vals[j]);
        }
        // The constant product belongs in this branch because it vanishes along with a.c.
        qexprsetconst(q, qexprconst(q) + f * a.c * b.c);
      }
      return rc;
    }
    case NLOP_SQUARE:
    case NLOP_POW:
    case NLOP_POWCONSTEXP: {
      // The exponent is not read: a power node of degree 2 is a linear base squared. For (x + 3)^2
      // the double loop gives x*x, the linear step 2 * 3 * x = 6x, and the constant is 9. Mixed
      // terms are added once in each order, which supplies their factor 2.
      const int32_t c = l + 1;
      linterms a{0, s->termcols, s->termvals, 0.0};
      const nlexpr va = viewof(e, c, ends[c]);
      int rc = nlexprlinform(-1, &va, s->values, a.cols, a.vals, s->acc, &a.c, &a.n, c, work);
      if (rc != 0) return rc;
      for (int32_t i = 0; i < a.n && rc == 0; ++i) {
        for (int32_t j = 0; j < a.n && rc == 0; ++j) {
          rc = qexpraddquad(env, q, a.cols[i], a.cols[j], a.vals[i] * a.vals[j]);
        }
      }
      if (std::fabs(a.c) > ZEROTOL) {
        for (int32_t i = 0; i < a.n && rc == 0; ++i) {
          rc = qexpraddlin(env, q, a.cols[i], 2.0 * a.c * a.vals[i]);
        }
      }
      qexprsetconst(q, qexprconst(q) + a.c * a.c);
      return rc;
    }
    default:
      return ZLV_ERROR_NOT_SUPPORTED;
  }
}

}  // namespace

// Debug check of the convention that rows and quadratic constraints are stored as '<' or '='. The
// cast keeps the parameter used when assertions are compiled out.
void nlassertrowsense(char s) {
  assert(s == '<' || s == '=');
  (void)s;
}

int nlrecscratchalloc(ZLVenv *env, nlrecscratch *s, int32_t nodes, int32_t cols) {
  *s = nlrecscratch{};
  // Sizes are raised to at least 1 so that empty input still gets real arrays. stack, counts and
  // values are indexed by node and acc by column; the rest serve lists of either kind and take the
  // larger size. The two spare entries leave room for the y term that nlexprlinform adds beyond
  // one term per node.
  s->cap = std::max(nodes, 1);
  s->colcap = std::max(cols, 1);
  const int32_t big = std::max(s->cap, s->colcap) + 2;
  const auto sz = static_cast<size_t>(s->cap) + 2;
  s->stack = static_cast<int32_t *>(envcalloc(env, sz, sizeof(int32_t)));
  s->counts = static_cast<int32_t *>(envcalloc(env, sz, sizeof(int32_t)));
  s->values = static_cast<double *>(envcalloc(env, sz, sizeof(double)));
  s->degrees = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(big), sizeof(int32_t)));
  s->flags = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(big), sizeof(int32_t)));
  s->termcols = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(big), sizeof(int32_t)));
  s->termvals = static_cast<double *>(envcalloc(env, static_cast<size_t>(big), sizeof(double)));
  s->acc = static_cast<double *>(envcalloc(env, static_cast<size_t>(s->colcap), sizeof(double)));
  // The struct was cleared before the first allocation, so at this point each pointer is either an
  // allocated array or null.
  if (s->stack == nullptr || s->counts == nullptr || s->values == nullptr ||
      s->degrees == nullptr || s->flags == nullptr || s->termcols == nullptr ||
      s->termvals == nullptr || s->acc == nullptr) {
    nlrecscratchfree(env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void nlrecscratchfree(ZLVenv *env, nlrecscratch *s) {
  envfree(env, s->stack);
  envfree(env, s->counts);
  envfree(env, s->values);
  envfree(env, s->degrees);
  envfree(env, s->flags);
  envfree(env, s->termcols);
  envfree(env, s->termvals);
  envfree(env, s->acc);
  *s = nlrecscratch{};
}

// Removes operators that do nothing: sums and products with a single child, and powers with
// exponent 1. The walk goes from the last node to the first, so inner nodes are settled before
// outer ones, and gatherlive sees through those already spliced. x^1 inside a one-term sum thus
// reduces to x in one pass.
void nlexprtrim(nlexpr *expr, int32_t *stack, int32_t *counts, workctr *work) {
  const int32_t n = expr->nnodes;
  if (n <= 1) return;
  int32_t *op = expr->opcode;
  const double *data = expr->data;
  subtreeends(n, expr->parent, counts);
  bool changed = false;
  for (int32_t l = n - 1; l >= 0; --l) {
    const int32_t o = op[l];
    if (o != NLOP_PLUS && o != NLOP_MULTIPLY && !ispow(o) && o != NLOP_SIGNPOW) continue;
    int32_t k = 0;
    gatherlive(l, op, counts, stack, &k);
    if ((o == NLOP_PLUS || o == NLOP_MULTIPLY) && k == 1) {
      op[l] = SPLICED;
      changed = true;
    } else if ((o == NLOP_POW || o == NLOP_POWCONSTEXP || o == NLOP_SIGNPOW) && k == 2 &&
               op[stack[1]] == NLOP_CONSTANT) {
      const double e = data[stack[1]];
      // The base takes the place of the power node, and the exponent has to be dropped as well or
      // it would become a second child of the parent.
      if (std::fabs(e - 1.0) <= ZEROTOL) {
        op[l] = SPLICED;
        dropsubtree(stack[1], op, counts);
        changed = true;
      } else if (o == NLOP_SIGNPOW && e > 0 && isint13(e)) {
        // For an odd integer exponent the signed power equals the ordinary one, as in sign(x)|x|^3
        // = x^3, so the node becomes a plain power. Even exponents differ for negative x and keep
        // the signed operator.
        const double r = std::floor(e + 0.5);
        if (std::fmod(r, 2.0) == 1.0) op[l] = NLOP_POW;
      }
    }
  }
  charge(work, 2.0 * n);
  // The stack serves as the index map here, since the gathered children are no longer needed.
  if (changed) compact(expr, stack);
}

void nlexprfold(nlexpr *expr, int32_t *stack, int32_t *counts, double *values, const double *lb,
                const double *ub, double tol, int *infeasible, workctr *work) {
  const int32_t n = expr->nnodes;
  if (n <= 0) return;
  int32_t *op = expr->opcode;
  double *data = expr->data;
  // The subtree ends stay in counts for the whole pass. The pass runs bottom-up, so a constant
  // produced at a child is already visible when its parent is examined.
  subtreeends(n, expr->parent, counts);
  charge(work, 3.0 * n);
  for (int32_t l = n - 1; l >= 0; --l) {
    const int32_t o = op[l];
    if (o == NLOP_VARIABLE) {
      const int32_t j = nlexprcol(data[l]);
      // A column whose bounds coincide within tol becomes a constant at its lower bound, which
      // lets the operators above it fold in the same pass.
      if (std::fabs(ub[j] - lb[j]) <= tol) {
        op[l] = NLOP_CONSTANT;
        data[l] = lb[j];
      }
      continue;
    }
    if (!live(o) || o == NLOP_CONSTANT) continue;
    int32_t k = 0;
    gatherlive(l, op, counts, stack, &k);
    int32_t nconst = 0;
    for (int32_t i = 0; i < k; ++i) nconst += op[stack[i]] == NLOP_CONSTANT ? 1 : 0;
    // Also true for an operator with no live children, which then becomes its neutral value.
    if (nconst == k) {
      for (int32_t i = 0; i < k; ++i) values[i] = data[stack[i]];
      double v = 0.0;
      if (!applyop(o, k, values, &v)) {
        *infeasible = 1;
        // Leaving the loop rather than returning lets compact run, so an infeasible expression is
        // not left with removal marks in its opcodes.
        break;
      }
      for (int32_t i = l + 1; i < counts[l]; ++i) op[i] = DROPPED;
      op[l] = NLOP_CONSTANT;
      data[l] = v;
      continue;
    }
    // A single constant needs no merging; it is dropped if neutral (0 in a sum, 1 in a product).
    // Position matters for a quotient, where only a zero in second place is a domain error.
    if (nconst == 1) {
      int32_t c = -1;
      int32_t pos = -1;
      for (int32_t i = 0; i < k && c < 0; ++i) {
        if (op[stack[i]] == NLOP_CONSTANT) {
          c = stack[i];
          pos = i;
        }
      }
      const double v = data[c];
      if (o == NLOP_PLUS && std::fabs(v) <= tol) {
        dropsubtree(c, op, counts);
      } else if (o == NLOP_MULTIPLY && std::fabs(1.0 - v) <= tol) {
        dropsubtree(c, op, counts);
      } else if (o == NLOP_DIVIDE && pos == 1 && v == 0.0) {
        *infeasible = 1;
        break;
      }
      continue;
    }
    // Several constants of a sum or product are merged into the first one's node: 2 + x + 3
    // becomes 5 + x. If they cancel, as in 2 + x - 2 written as a sum with constant -2, the merged
    // node goes too and the sum keeps x alone, which nlexprtrim later splices away.
    if (nconst >= 2 && (o == NLOP_PLUS || o == NLOP_MULTIPLY)) {
      int32_t first = -1;
      int32_t m = 0;
      for (int32_t i = 0; i < k; ++i) {
        if (op[stack[i]] != NLOP_CONSTANT) continue;
        values[m++] = data[stack[i]];
        if (first < 0) {
          first = stack[i];
        } else {
          dropsubtree(stack[i], op, counts);
        }
      }
      const double v = nlopapply(o, m, values);
      data[first] = v;
      if ((o == NLOP_PLUS && std::fabs(v) <= ZEROTOL) ||
          (o == NLOP_MULTIPLY && std::fabs(1.0 - v) <= ZEROTOL)) {
        dropsubtree(first, op, counts);
      }
    }
  }
  compact(expr, stack);
}

// Merges a sum directly inside a sum, and a product inside a product, into the outer one, so a +
// (b + (c + d)) becomes one sum with four children. Parents are visited before children, so a node
// looks past ancestors already spliced to find the operator it will really end up under.
void nlexprflatten(nlexpr *expr, int32_t *posmap, workctr *work) {
  const int32_t n = expr->nnodes;
  int32_t *op = expr->opcode;
  const int32_t *par = expr->parent;
  bool changed = false;
  for (int32_t i = 1; i < n; ++i) {
    if (op[i] != NLOP_PLUS && op[i] != NLOP_MULTIPLY) continue;
    int32_t p = par[i];
    while (p >= 0 && op[p] == SPLICED) p = par[p];
    if (p >= 0 && op[p] == op[i]) {
      op[i] = SPLICED;
      changed = true;
    }
  }
  charge(work, 2.0 * n);
  if (changed) compact(expr, posmap);
}

void nlexprnormalize(nlexpr *expr, nlrecscratch *s, const double *lb, const double *ub,
                     double tol, int *infeasible, workctr *work) {
  *infeasible = 0;
  // The order matters. Flattening brings constants from different levels under one operator, as 2
  // + (x + 3) becomes 2 + x + 3, so folding must run again to reach 5 + x. Folding can in turn
  // leave sums with one child or an exponent that has become the constant 1, which the closing
  // trim removes. All three steps edit the expression in place.
  nlexprtrim(expr, s->stack, s->counts, work);
  nlexprfold(expr, s->stack, s->counts, s->values, lb, ub, tol, infeasible, work);
  if (*infeasible) return;
  nlexprflatten(expr, s->stack, work);
  nlexprfold(expr, s->stack, s->counts, s->values, lb, ub, tol, infeasible, work);
  if (*infeasible) return;
  nlexprtrim(expr, s->stack, s->counts, work);
}

// Polynomial degree of the expression, worked out from the leaves up with children gathered in
// stack. counts receives the subtree ends. Degrees are stored per node for quadrec, but only a
// result below NLDEG_NONPOLY means they are complete.
int32_t nlexprdegree(const nlexpr *expr, int32_t *stack, int32_t *degrees, int32_t *counts,
                     int32_t *flags, workctr *work) {
  (void)flags;
  const int32_t n = expr->nnodes;
  if (n <= 0) return 0;
  const int32_t *op = expr->opcode;
  const double *data = expr->data;
  subtreeends(n, expr->parent, counts);
  charge(work, 3.0 * n);
  for (int32_t l = n - 1; l >= 0; --l) {
    int32_t k = 0;
    for (int32_t c = l + 1; c < counts[l]; c = counts[c]) stack[k++] = c;
    int64_t d = 0;
    switch (op[l]) {
      case NLOP_CONSTANT:
        d = 0;
        break;
      case NLOP_VARIABLE:
        d = 1;
        break;
      case NLOP_PLUS:
      case NLOP_MINUS:
      case NLOP_UMINUS:
        for (int32_t i = 0; i < k; ++i) d = std::max<int64_t>(d, degrees[stack[i]]);
        break;
      case NLOP_MULTIPLY:
        for (int32_t i = 0; i < k; ++i) d += degrees[stack[i]];
        break;
      case NLOP_DIVIDE:
        // Dividing by a constant subtree keeps the degree of the numerator; any other quotient is
        // not a polynomial.
        d = k == 2 && degrees[stack[1]] == 0 ? degrees[stack[0]] : NLDEG_NONPOLY;
        break;
      case NLOP_SQUARE:
        d = 2 * int64_t{degrees[stack[0]]};
        break;
      case NLOP_POW:
      case NLOP_POWCONSTEXP: {
        // A power counts as polynomial only with a constant integer exponent above 1, which
        // multiplies the degree of the base: (x*y)^3 has degree 6.
        d = NLDEG_NONPOLY;
        if (k == 2 && op[stack[1]] == NLOP_CONSTANT) {
          const double v = data[stack[1]];
          if (v > 1 && isint13(v)) d = static_cast<int64_t>(std::floor(v * degrees[stack[0]]));
        }
        break;
      }
      default:
        d = NLDEG_NONPOLY;
        break;
    }
    // The sum is kept in 64 bits so that large degrees cannot wrap before this test. The early
    // return leaves the degrees of this node and of those before it unset.
    if (d > NLDEG_NONPOLY - 1) return NLDEG_NONPOLY;
    degrees[l] = static_cast<int32_t>(d);
  }
  return degrees[0];
}

int nlexprlinform(int32_t y, const nlexpr *expr, double *factors, int32_t *termcols,
                  double *termvals, double *acc, double *constant, int32_t *nterms,
                  int32_t offset, workctr *work) {
  const int32_t n = expr->nnodes;
  const int32_t *op = expr->opcode;
  const double *data = expr->data;
  *constant = 0.0;
  *nterms = 0;
  // Subtracting offset lets the same code run on a whole expression (offset 0) and on a view into
  // a larger one.
  auto parentof = [&](int32_t i) { return i == 0 ? -1 : expr->parent[i] - offset; };
  // Local factors.
  for (int32_t l = 0; l < n; ++l) {
    // Each node gets a factor, and the coefficient of a leaf is the product of the factors on its
    // path to the root. Constants start at 0, so a constant that acts as a multiplier adds nothing
    // to the constant term. The input must already have degree at most 1: products of variables
    // are not detected here.
    double f = 0.0;
    switch (op[l]) {
      case NLOP_VARIABLE:
      case NLOP_PLUS:
      case NLOP_MINUS:
        f = 1.0;
        break;
      case NLOP_UMINUS:
        f = -1.0;
        break;
      case NLOP_MULTIPLY:
      case NLOP_DIVIDE:
        f = 1.0;
        break;
      case NLOP_CONSTANT:
        f = 0.0;
        break;
      default:
        // This and the other error return come before acc is touched, so the accumulator stays all
        // zero on failure.
        return ZLV_ERROR_NOT_SUPPORTED;
    }
    factors[l] = f;
  }
  // Adjustments that a node's operator makes to its children.
  for (int32_t l = 1; l < n; ++l) {
    const int32_t p = parentof(l);
    const int32_t po = op[p];
    // A constant under a sum, difference or negation contributes its value, whereas under a
    // product it scales the product node and so reaches the other factors. In x - 2*y the product
    // node first gets -1 as second operand of the difference, then is multiplied by 2, and y ends
    // with coefficient -2.
    if (op[l] == NLOP_CONSTANT && (po == NLOP_PLUS || po == NLOP_MINUS || po == NLOP_UMINUS)) {
      factors[l] = data[l];
    }
    if (op[l] == NLOP_CONSTANT && po == NLOP_MULTIPLY) factors[p] *= data[l];
    // The first child sits right behind its parent, so l != p + 1 picks out the later operands.
    // The sign change comes after a constant's value was set above, so a subtracted constant is
    // negated as well.
    if (po == NLOP_MINUS && l != p + 1) factors[l] = -factors[l];
    if (po == NLOP_DIVIDE && l != p + 1) {
      if (op[l] != NLOP_CONSTANT || data[l] == 0.0) return ZLV_ERROR_NOT_SUPPORTED;
      factors[p] /= data[l];
    }
  }
  // A lone constant has no parent to give it its value in the loop above.
  if (n == 1 && op[0] == NLOP_CONSTANT) factors[0] = data[0];
  // Root first, each factor times its parent's.
  for (int32_t l = 1; l < n; ++l) factors[l] *= factors[parentof(l)];
  int32_t m = 0;
  double c = 0.0;
  for (int32_t l = 0; l < n; ++l) {
    if (op[l] == NLOP_CONSTANT) {
      c += factors[l];
    } else if (op[l] == NLOP_VARIABLE) {
      accadd(acc, termcols, &m, nlexprcol(data[l]), factors[l]);
    }
  }
  // With a result column the form becomes expr - y. Going through the same accumulator merges y
  // with its own occurrences in the expression: y against y + x leaves x alone.
  if (y >= 0) accadd(acc, termcols, &m, y, -1.0);
  int32_t kept = 0;
  // Each listed entry is put back to zero, including those dropped as too small, because the next
  // call expects a clean accumulator. Writing at kept is fine since it never runs ahead of t.
  for (int32_t t = 0; t < m; ++t) {
    const int32_t j = termcols[t];
    const double v = acc[j] == ACCMARK ? 0.0 : acc[j];
    acc[j] = 0.0;
    if (std::fabs(v) <= ZEROTOL) continue;
    termcols[kept] = j;
    termvals[kept++] = v;
  }
  *constant = c;
  *nterms = kept;
  charge(work, 5.0 * n);
  return 0;
}

int nlexprquadform(ZLVenv *env, const nlexpr *expr, nlrecscratch *s, qexpr *q, workctr *work) {
  // Degrees of every node and subtree ends: degrees in s->degrees, ends in s->flags.
  const int32_t d = nlexprdegree(expr, s->stack, s->degrees, s->counts, s->flags, work);
  // Lower degrees are refused too: quadrec takes its cases for granted only at degree 2, and
  // linear relations go through nlrowtolin.
  if (d != 2) return ZLV_ERROR_NOT_SUPPORTED;
  subtreeends(expr->nnodes, expr->parent, s->counts);
  // The ends move to a buffer of their own: constvalue uses counts and flags as scratch.
  int32_t *ends = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * static_cast<size_t>(expr->nnodes)));
  if (ends == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::copy(s->counts, s->counts + expr->nnodes, ends);
  const int rc = quadrec(env, expr, 0, ends, s, q, work);
  envfree(env, ends);
  return rc;
}

// Handles an expression reduced to one node. Without y the relation is expr (s) b, with y it is y
// (s) expr + b. Returns 3 when a relation between constants is violated by more than the
// feasibility tolerance; a satisfied one adds no row.
int nlsingletolin(ZLVenv *env, prewmodel *w, int32_t y, char s, const nlexpr *expr, double b) {
  const int32_t o = expr->opcode[0];
  bool isconst = true;
  double v = 0.0;
  int32_t c = -1;
  if (o == NLOP_CONSTANT) {
    v = expr->data[0];
  } else if (o == NLOP_PLUS) {
    // A sum or product node standing alone has no children, so it has the value 0 or 1.
    v = 0.0;
  } else if (o == NLOP_MULTIPLY) {
    v = 1.0;
  } else if (o == NLOP_VARIABLE) {
    isconst = false;
    c = nlexprcol(expr->data[0]);
  } else {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // A '>' relation is multiplied by -1 and stored as '<': x > 4 becomes -x < -4.
  const double flip = s == '>' ? -1.0 : 1.0;
  const char rs = s == '=' ? '=' : '<';
  if (y < 0) {
    if (isconst) {
      // d is the amount of violation, positive when the relation fails.
      const double d = s == '<' ? v - b : s == '>' ? b - v : std::fabs(v - b);
      return d > env->par[P_FeasibilityTol].d ? 3 : 0;
    }
    const double one = flip;
    return addrow(env, w, 1, &c, &one, rs, flip * b);
  }
  // y (s) c + b, or y (s) v + b.
  if (isconst) {
    const double one = flip;
    return addrow(env, w, 1, &y, &one, rs, flip * (b + v));
  }
  if (c == y) {
    // y (s) y + b: no column is left.
    const double d = s == '<' ? -b : s == '>' ? b : std::fabs(b);
    return d > env->par[P_FeasibilityTol].d ? 3 : 0;
  }
  // Both columns move to the left: y < x + 3 gives y - x < 3.
  const int32_t cols[2] = {y, c};
  const double vals[2] = {flip, -flip};
  return addrow(env, w, 2, cols, vals, rs, flip * b);
}

int nlrowtolin(ZLVenv *env, prewmodel *w, int32_t y, const nlexpr *expr, char s, double b,
               nlrecscratch *scr, workctr *work) {
  double c = 0.0;
  int32_t nt = 0;
  int rc = nlexprlinform(y, expr, scr->values, scr->termcols, scr->termvals, scr->acc, &c, &nt, 0,
                         work);
  if (rc != 0) return rc;
  // The form at hand is expr - y, so y on the smaller side needs the same negation as a '>'
  // relation without y. For y < 2x + 3 with b = 0 the form is 2x - y with constant 3, and the
  // factor -1 turns it into -2x + y < 3. Without y, 2x + 3 > 7 becomes -2x < -4.
  const double m = (s == '<' && y >= 0) || (s == '>' && y < 0) ? -1.0 : 1.0;
  for (int32_t t = 0; t < nt; ++t) scr->termvals[t] *= m;
  if (nt == 0) {
    // A relation between constants.
    const double d = (b - c) * m;
    const double tol = env->par[P_FeasibilityTol].d;
    const bool ok = s == '=' ? std::fabs(d) <= tol : d >= -tol;
    return ok ? 0 : 3;
  }
  // The constant of the form moves to the right-hand side and takes the same sign change as the
  // terms.
  return addrow(env, w, nt, scr->termcols, scr->termvals, s == '=' ? '=' : '<', (b - c) * m);
}

int nlrowtoquad(ZLVenv *env, prewmodel *w, nlrecscratch *scr, double b, int32_t y, char s,
                const nlexpr *expr, workctr *work) {
  qexpr *q = nullptr;
  int rc = qexprcreate(env, &q, 10);
  if (rc != 0) return rc;
  rc = nlexprquadform(env, expr, scr, q, work);
  if (rc == 0) {
    // Same sign rule as nlrowtolin. y takes no part in the quadratic form, so its coefficient is
    // chosen here: y < x^2 + 3 with b = 0 becomes -x^2 + y < 3.
    const bool neg = (s == '<' && y >= 0) || (s == '>' && y < 0);
    const double flip = neg ? -1.0 : 1.0;
    const double rhs = (b - qexprconst(q)) * flip;
    rc = addqc(env, w, q, y, neg ? 1.0 : -1.0, flip, s == '=' ? '=' : '<', rhs);
  }
  // Also reached when building the form failed, so the temporary is released on both outcomes.
  qexprfree(env, &q);
  return rc;
}

int nlexprcheckpow(ZLVenv *env, const nlexpr *expr, workctr *work) {
  const int32_t n = expr->nnodes;
  const int32_t *op = expr->opcode;
  charge(work, n);
  for (int32_t l = 0; l < n; ++l) {
    // A power needs a constant base or a constant exponent as a direct child. The scan starts
    // after l because children follow their parent. Run it after normalisation, when a computed
    // exponent such as 1 + 1 has been folded into one node.
    if (!ispow(op[l])) continue;
    bool hasconst = false;
    for (int32_t i = l + 1; i < n && !hasconst; ++i) {
      if (expr->parent[i] == l && op[i] == NLOP_CONSTANT) hasconst = true;
    }
    if (!hasconst) {
      seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1,
               "In a nonlinear expression POW should have at least one constant argument");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
  }
  return 0;
}

void nlexprfixstate(const double *lb, const double *ub, const nlexpr *expr, int *state,
                    workctr *work) {
  // The state is 1 when all variable occurrences are fixed, 2 when some are and 0 when none are.
  // Occurrences are counted, not distinct columns, which does not change the answer. An expression
  // without variables counts as fully fixed.
  int32_t fixed = 0;
  int32_t vars = 0;
  for (int32_t l = 0; l < expr->nnodes; ++l) {
    if (expr->opcode[l] != NLOP_VARIABLE) continue;
    const int32_t j = nlexprcol(expr->data[l]);
    ++vars;
    fixed += ub[j] - lb[j] <= 1e-10 ? 1 : 0;
  }
  charge(work, expr->nnodes);
  *state = fixed == vars ? 1 : fixed > 0 ? 2 : 0;
}

int nlexprfoldfixed(ZLVenv *env, const double *lb, const double *ub, nlexpr *expr,
                    int *infeasible, workctr *work) {
  *infeasible = 0;
  // Looks for a fixed column first, so that an expression with nothing to substitute costs no
  // allocation and stays unchanged.
  bool anyfixed = false;
  for (int32_t l = 0; l < expr->nnodes && !anyfixed; ++l) {
    if (expr->opcode[l] != NLOP_VARIABLE) continue;
    const int32_t j = nlexprcol(expr->data[l]);
    anyfixed = ub[j] - lb[j] <= 1e-10;
  }
  if (!anyfixed) return 0;
  nlrecscratch s;
  // One column is enough for the scratch: normalisation works by node and never uses the
  // column-indexed accumulator.
  int rc = nlrecscratchalloc(env, &s, expr->nnodes, 1);
  if (rc != 0) return rc;
  nlexprnormalize(expr, &s, lb, ub, 1e-10, infeasible, work);
  nlrecscratchfree(env, &s);
  return 0;
}

int nlrowtosubmodel(ZLVmodel *sub, const nlrow *row, const int32_t *map, const double *lb,
                    const double *ub, int *infeasible, workctr *work) {
  *infeasible = 0;
  ZLVenv *env = sub->env;
  if (row->type != NLROW_NL) return nlrowqueueadd(sub, 1, const_cast<nlrow *const *>(&row), map);
  int state = 0;
  nlexprfixstate(lb, ub, row->u.expr, &state, work);
  if (state == 1) {
    double f = 0.0;
    const int rc = nlexpreval(env, row->u.expr, lb, &f);
    if (rc != 0) return rc;
    const int32_t y = row->resvar;
    // The row reads y (sense) f: only the side its sense constrains can fail.
    const bool low = row->sense != '>' && f < lb[y] - 1e-6;   // y <= f or y = f
    const bool high = row->sense != '<' && f > ub[y] + 1e-6;  // y >= f or y = f
    if (!std::isfinite(f) || low || high) *infeasible = 1;
    return 0;
  }
  if (state == 0) return nlrowqueueadd(sub, 1, const_cast<nlrow *const *>(&row), map);
  // The caller's row is const and folding edits in place, so the fixed columns are substituted in
  // a copy. The copy is freed below whether or not it was queued.
  nlrow *copy = nullptr;
  int rc = nlrowcopy(env, &copy, row);
  if (rc != 0) return rc;
  rc = nlexprfoldfixed(env, lb, ub, copy->u.expr, infeasible, work);
  if (rc == 0 && *infeasible == 0) rc = nlrowqueueadd(sub, 1, &copy, map);
  nlrowfree(env, &copy);
  return rc;
}

// Tries to replace each nonlinear constraint expr (s) r by a linear row or a quadratic constraint
// of the working model. Those that resist stay nonlinear after a check of their powers. Returns 0,
// an error code, or 3 when a constraint is found infeasible.
int nlconrecognize(ZLVenv *env, prewmodel *w, workctr *work) {
  const int32_t ncons = nlprenumconstrs(w);
  if (ncons <= 0) return 0;
  int32_t maxn = 1;
  for (int32_t i = 0; i < ncons; ++i) {
    nlexpr *e = nullptr;
    char s = 0;
    double r = 0.0;
    nlpreconrec(w, i, &e, &s, &r);
    // The scratch is allocated once for the largest expression; normalisation does not add nodes,
    // so it stays large enough.
    if (s != NLPRE_DELETED) maxn = std::max(maxn, e->nnodes);
  }
  charge(work, 2.0 * ncons);
  nlrecscratch scr;
  int rc = nlrecscratchalloc(env, &scr, maxn, w->ncols);
  if (rc != 0) return rc;
  // Remembers where the new rows and quadratic constraints begin, for the updates after the loop.
  const int32_t row0 = w->nrows;
  const int32_t qc0 = w->nqc;
  const int prenl = env->par[P_ZELV_PAR_PRENL].i;
  for (int32_t i = 0; i < ncons && rc == 0; ++i) {
    nlexpr *e = nullptr;
    char s = 0;
    double r = 0.0;
    nlpreconrec(w, i, &e, &s, &r);
    if (s == NLPRE_DELETED) continue;
    int infeasible = 0;
    nlexprnormalize(e, &scr, w->lb, w->ub, ZEROTOL, &infeasible, work);
    if (infeasible) {
      rc = 3;
      break;
    }
    if (e->nnodes == 1) {
      rc = nlsingletolin(env, w, -1, s, e, r);
      // The constraint is deleted only after its replacement has been stored, so a failure does
      // not lose it.
      if (rc == 0) nlpredelcon(w, i);
      continue;
    }
    const int32_t d = nlexprdegree(e, scr.stack, scr.degrees, scr.counts, scr.flags, work);
    // Starting from not supported lets a relation of higher degree, or a quadratic one with the
    // parameter at 0, share the path of a failed conversion: it stays nonlinear. Any other
    // non-zero code stops the loop.
    int conv = ZLV_ERROR_NOT_SUPPORTED;
    if (d <= 1) {
      conv = nlrowtolin(env, w, -1, e, s, r, &scr, work);
    } else if (d == 2 && prenl != 0) {
      conv = nlrowtoquad(env, w, &scr, r, -1, s, e, work);
    }
    if (conv == 0) {
      nlpredelcon(w, i);
      continue;
    }
    if (conv != ZLV_ERROR_NOT_SUPPORTED) {
      rc = conv;
      break;
    }
    rc = nlexprcheckpow(env, e, work);
  }
  // Runs after an early stop too, since quadratic constraints added before it remain in the model
  // and their column marks must match.
  if (w->nqc > qc0) {
    preclrqcmarks(w, work);
    premarkqccols(w, work);
  }
  if (w->nrows > row0) {
    const int32_t added = w->nrows - row0;
    int32_t *rows =
        static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(added)));
    // An error from the loop takes precedence over running out of memory here.
    if (rows == nullptr) {
      if (rc == 0) rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      for (int32_t t = 0; t < added; ++t) rows[t] = row0 + t;
      prerowact(w, env, added, rows);
      envfree(env, rows);
    }
  }
  nlrecscratchfree(env, &scr);
  return rc;
}

namespace {

// Recomputes the activities of the rows added since row0.
int newrowactivities(ZLVenv *env, prewmodel *w, int32_t row0) {
  // Nothing is allocated when no row was added.
  if (w->nrows <= row0) return 0;
  const int32_t added = w->nrows - row0;
  auto *rows = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(added)));
  if (rows == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t t = 0; t < added; ++t) rows[t] = row0 + t;
  prerowact(w, env, added, rows);
  envfree(env, rows);
  return 0;
}

// The function row type of a one-argument operator (with its parameter), or -1.
int32_t unarytype(int32_t op, double *a) {
  *a = 0.0;
  // Operators that are special cases of a parametrised row type supply the parameter: the square
  // is a power with exponent 2, the root one with 0.5, and log2 and log10 are logarithms with base
  // 2 and 10. The others map directly and leave the parameter at 0.
  switch (op) {
    case NLOP_SQUARE:
      *a = 2.0;
      return NLF_POW;
    case NLOP_SQRT:
      *a = 0.5;
      return NLF_POW;
    case NLOP_LOG2:
      *a = 2.0;
      return NLF_LOGA;
    case NLOP_LOG10:
      *a = 10.0;
      return NLF_LOGA;
    case NLOP_SIN:
    case NLOP_COS:
    case NLOP_TAN:
    case NLOP_EXP:
    case NLOP_LOG:
    case NLOP_LOGISTIC:
    case NLOP_TANH:
      return opcodetogc(op);
    default:
      return -1;
  }
}

}  // namespace

// Counterpart of nlconrecognize for rows y (sense) expr. In mode 1 an operator applied to a single
// column first becomes a function row; otherwise linear and quadratic forms replace the row. The
// array is compacted in place, with kept never ahead of i.
int nlrowrecognize(ZLVenv *env, prewmodel *w, int mode, workctr *work) {
  const int32_t nrows = w->nnlcons;
  if (nrows <= 0) return 0;
  nlrow **rows = w->nlcons;
  int32_t maxn = 1;
  for (int32_t i = 0; i < nrows; ++i) {
    const nlexpr *e = nlrowexpr(rows[i]);
    if (e != nullptr) maxn = std::max(maxn, e->nnodes);
  }
  charge(work, 2.0 * nrows);
  // The marks are withdrawn for all rows while they still have their old contents. Rows are freed
  // or changed below, and the rows left at the end are marked again. Each way out after this point
  // has to restore the marks, as the allocation failure does.
  nlrowunmarkvars(nrows, rows, w->colflags);
  nlrecscratch scr;
  int rc = nlrecscratchalloc(env, &scr, maxn, w->ncols);
  if (rc != 0) {
    nlrowmarkvars(nrows, rows, w->colflags);
    return rc;
  }
  const int32_t row0 = w->nrows;
  const int32_t qc0 = w->nqc;
  const int prenl = env->par[P_ZELV_PAR_PRENL].i;
  int32_t kept = 0;
  int32_t i = 0;
  for (; i < nrows; ++i) {
    nlrow *row = rows[i];
    nlexpr *e = nlrowexpr(row);
    // Rows without an expression are already in a simple form and are kept as they are.
    if (e == nullptr) {
      rows[kept++] = row;
      continue;
    }
    int infeasible = 0;
    nlexprnormalize(e, &scr, w->lb, w->ub, ZEROTOL, &infeasible, work);
    if (infeasible) {
      rc = 3;
      break;
    }
    const int32_t y = nlrowresvar(row);
    // The row's own sense: a linear or quadratic form of the relation keeps its feasible set.
    const char s = nlrowsense(row);
    if (e->nnodes == 1) {
      rc = nlsingletolin(env, w, y, s, e, 0.0);
      if (rc != 0) break;
      // Freed only once the replacement row exists; if adding it fails, the loop stops with the
      // row still in place and the tail loop keeps it.
      nlrowfree(env, &rows[i]);
      continue;
    }
    bool converted = false;
    // Two nodes mean an operator over one leaf. Sums, products and negations are let through to
    // the linear conversion below; other operators without a function row type are refused as
    // invalid.
    if (mode == 1 && e->nnodes == 2) {
      const int32_t op = e->opcode[0];
      double a = 0.0;
      const int32_t type = unarytype(op, &a);
      if (type >= 0 && e->opcode[1] == NLOP_VARIABLE) {
        nlrowsettype(env, row, type, nlexprcol(e->data[1]), a);
        converted = true;
      } else if (op != NLOP_PLUS && op != NLOP_MULTIPLY && op != NLOP_UMINUS) {
        rc = ZLV_ERROR_INVALID_ARGUMENT;
        break;
      }
    }
    // Three nodes with a power on top: the position of the constant tells x^a from a^x, and a^x
    // needs a positive base. As this comes before the degree test, y = x^2 becomes a power row in
    // mode 1 and reaches the quadratic conversion only in other modes.
    if (!converted && mode == 1 && e->nnodes == 3) {
      const int32_t op = e->opcode[0];
      const int32_t b = e->opcode[1];
      const int32_t x = e->opcode[2];
      if (op == NLOP_SIGNPOW && b == NLOP_VARIABLE && x == NLOP_CONSTANT) {
        nlrowsettype(env, row, NLF_SIGNPOW, nlexprcol(e->data[1]), e->data[2]);
        converted = true;
      } else if (ispow(op) && b == NLOP_VARIABLE && x == NLOP_CONSTANT) {
        nlrowsettype(env, row, NLF_POW, nlexprcol(e->data[1]), e->data[2]);
        converted = true;
      } else if (ispow(op) && b == NLOP_CONSTANT && x == NLOP_VARIABLE && e->data[1] > 0) {
        nlrowsettype(env, row, NLF_EXPA, nlexprcol(e->data[2]), e->data[1]);
        converted = true;
      }
    }
    if (converted) {
      rows[kept++] = row;
      continue;
    }
    const int32_t d = nlexprdegree(e, scr.stack, scr.degrees, scr.counts, scr.flags, work);
    int conv = ZLV_ERROR_NOT_SUPPORTED;
    if (d <= 1) {
      conv = nlrowtolin(env, w, y, e, s, 0.0, &scr, work);
    } else if (d == 2 && prenl != 0) {
      conv = nlrowtoquad(env, w, &scr, 0.0, y, s, e, work);
    }
    if (conv == 0) {
      nlrowfree(env, &rows[i]);
      continue;
    }
    if (conv != ZLV_ERROR_NOT_SUPPORTED) {
      rc = conv;
      break;
    }
    rc = nlexprcheckpow(env, e, work);
    if (rc != 0) break;
    rows[kept++] = row;
  }
  // After an early stop the row where it stopped and those not visited stay behind the kept
  // ones.
  for (; i < nrows; ++i) rows[kept++] = rows[i];
  // Clears the slots behind the kept rows, which still hold pointers of rows that were moved
  // forward, so that each row appears once in the array.
  for (int32_t k = kept; k < nrows; ++k) rows[k] = nullptr;
  w->nnlcons = kept;
  int nl = 0;
  // Recomputed from the rows that remain, because conversions may have removed the last general
  // expression.
  for (int32_t k = 0; k < kept; ++k) nl |= nlrowisnl(rows[k]);
  w->nlhastype6 = nl;
  if (w->nqc > qc0) {
    preclrqcmarks(w, work);
    premarkqccols(w, work);
  }
  nlrowmarkvars(kept, rows, w->colflags);
  // Needed after an early stop as well, for the rows already added. The first error is the one
  // returned.
  const int arc = newrowactivities(env, w, row0);
  if (rc == 0) rc = arc;
  nlrecscratchfree(env, &scr);
  return rc;
}

}  // namespace zelvon
