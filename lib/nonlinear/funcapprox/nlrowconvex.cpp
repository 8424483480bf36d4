// Fingerprint, curvature, convexity and heuristic services of nonlinear rows (see
// nlrowconvex.h).
#include "nonlinear/funcapprox/nlrowconvex.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nonlinear/dag/nlauxcols.h"
#include "nonlinear/dag/nlexprcurv.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlapproxrows.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nlpolyanal.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Classifies the curvature of a nonlinear row over a box, judges from the classes whether a set of
// rows is convex, and answers a few questions about one row at a point. nlrowsconvex drives the
// first part: it prepares the polynomials, sizes one scratch for the largest expression and lets
// nlrowcurvature reuse it row by row. The other routines split on NLROW_NL: expression rows go
// through their node arrays or the evaluator, function rows through their result column and
// nlrowfuncvalat.
int nlcurvscratchnew(ZLVenv *env, int32_t nodes, nlcurvscratch *s) {
  // At least one element is requested, so a null result means a failed allocation and not an empty
  // request.
  const size_t ni = static_cast<size_t>(std::max<int32_t>(nodes, 1)) * sizeof(int32_t);
  const size_t nd = static_cast<size_t>(std::max<int32_t>(nodes, 1)) * sizeof(double);
  s->childstack = static_cast<int32_t *>(envmalloc(env, ni));
  s->childcount = static_cast<int32_t *>(envmalloc(env, ni));
  s->nodelb = static_cast<double *>(envmalloc(env, nd));
  s->nodeub = static_cast<double *>(envmalloc(env, nd));
  s->oplb = static_cast<double *>(envmalloc(env, nd + sizeof(double)));
  s->opub = static_cast<double *>(envmalloc(env, nd + sizeof(double)));
  s->mono = static_cast<int32_t *>(envmalloc(env, ni));
  s->curv = static_cast<int32_t *>(envmalloc(env, ni));
  // One check covers all eight requests, so the failure path hands nlcurvscratchfree a mix of null
  // and live pointers.
  if (s->childstack == nullptr || s->childcount == nullptr || s->nodelb == nullptr ||
      s->nodeub == nullptr || s->oplb == nullptr || s->opub == nullptr || s->mono == nullptr ||
      s->curv == nullptr) {
    nlcurvscratchfree(env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void nlcurvscratchfree(ZLVenv *env, nlcurvscratch *s) {
  for (void **p : {reinterpret_cast<void **>(&s->childstack),
                   reinterpret_cast<void **>(&s->childcount), reinterpret_cast<void **>(&s->nodelb),
                   reinterpret_cast<void **>(&s->nodeub), reinterpret_cast<void **>(&s->oplb),
                   reinterpret_cast<void **>(&s->opub), reinterpret_cast<void **>(&s->mono),
                   reinterpret_cast<void **>(&s->curv)}) {
    envfree(env, *p);
    *p = nullptr;
  }
}

void nlrowfingerprint(ZLVmodel *model, uint64_t *h) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  nlrechash(count, rows, h);
}

int nlrowcurvature(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                   nlcurvscratch *scratch, int *cls, workctr *work) {
  int32_t kind = 0, y = -1, x = -1, n = 0;
  char sense = '=';
  double a = 0.0;
  const double *coef = nullptr;
  nlrowget(row, &kind, &sense, &y, &x, &a, &n, &coef);
  if (kind == NLROW_NL) {
    const nlexpr *e = nlrowexpr(row);
    if (e == nullptr || e->nnodes <= 0) {
      *cls = NLC_CONST;
      return 0;
    }
    const int32_t nn = e->nnodes;
    // The scratch still holds the bounds of the row handled before, so each node is reset to the
    // infinite interval.
    for (int32_t k = 0; k < nn; ++k) {
      scratch->nodelb[k] = -1e30;
      scratch->nodeub[k] = 1e30;
    }
    double rlo = -1e30, rhi = 1e30;
    int infeasible = 0;
    const int rc = nlexprbounds(env, e, lb, ub, scratch->childstack, scratch->childcount,
                                scratch->nodelb, scratch->nodeub, scratch->oplb, scratch->opub,
                                &rlo, &rhi, &infeasible, work);
    if (rc != 0) return rc;
    // The three passes build on each other: node bounds first, then monotonicity from those
    // bounds, then curvature from both.
    nlexprmonoall(nn, e->opcode, e->data, e->parent, lb, ub, scratch->childstack,
                  scratch->childcount, scratch->nodelb, scratch->nodeub, scratch->mono, work);
    int32_t root = NLCURV_UNDEF;
    nlexprcurv(nn, e->opcode, e->data, e->parent, lb, ub, scratch->curv, scratch->childstack,
               scratch->childcount, scratch->nodelb, scratch->nodeub, nullptr, scratch->mono,
               &root, work);
    *cls = root;
    return 0;
  }
  // Without an argument column there is no box to look up, and lb[x] would read before the array.
  if (x < 0) {
    *cls = NLC_NONE;
    return 0;
  }
  const double l = lb[x], u = ub[x];
  switch (kind) {
    case NLF_POLY:
      // With force 0 a polynomial of degree five or more is reported as neither convex nor
      // concave, since its tail alone proves nothing about the whole.
      nlpolycurv(nlrowpoly(row), cls, 0, work, l, u);
      break;
    case NLF_SIN:
      nlcurvsin(cls, lb[y], ub[y], l, u, 0.0);
      break;
    case NLF_COS:
      // cos(x) = sin(x + pi/2), so the sine classifier serves both with a phase shift.
      nlcurvsin(cls, lb[y], ub[y], l, u, std::numbers::pi / 2);
      break;
    case NLF_EXP:
    case NLF_EXPA:
    case NLF_LOG:
    case NLF_LOGA:
    case NLF_POW:
    case NLF_TAN:
    case NLF_LOGISTIC:
    case NLF_TANH:
    case NLF_SIGNPOW:
      nlcurvclass(nullptr, kind, cls, work, a, lb[y], ub[y], l, u);
      break;
    default:
      *cls = NLC_NONE;
      break;
  }
  return 0;
}

int nlrowsconvex(ZLVenv *env, int32_t count, nlrow *const *rows, const double *lb,
                 const double *ub, int *convex, workctr *work) {
  *convex = 0;
  // nlpolycurv reads the stored analysis of a polynomial, so this has to come before the first
  // nlrowcurvature call.
  int rc = nlpolyprepare(env, count, rows, work);
  if (rc != 0) return rc;
  const int32_t nodes = std::max<int32_t>(nlrowmaxnodes(count, rows, work), 1);
  nlcurvscratch s;
  rc = nlcurvscratchnew(env, nodes, &s);
  if (rc != 0) return rc;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    workcharge(work, 1.0);
    int cls = NLC_NONE;
    rc = nlrowcurvature(env, rows[i], lb, ub, &s, &cls, work);
    // Leaves the loop instead of returning, so that the scratch is still freed below.
    if (rc != 0) break;
    const char sense = nlrowsense(rows[i]);
    const bool flat = cls == NLC_LINEAR || cls == NLC_CONST;
    // The feasible side must be a convex set: y >= x^2 passes (convex, '>'), while y <= x^2 and y
    // = x^2 fail. A flat function passes with any sense.
    ok = flat || (cls == NLC_CONVEX && sense == '>') || (cls == NLC_CONCAVE && sense == '<');
  }
  nlcurvscratchfree(env, &s);
  if (rc != 0) return rc;
  *convex = ok ? 1 : 0;
  return 0;
}

int nlrowvalue(ZLVenv *env, const nlrow *row, const double *point, double *value) {
  if (nlrowtype(row) == NLROW_NL) return nlexpreval(env, nlrowexpr(row), point, value);
  *value = nlrowfuncvalat(row, 0, point);
  return 0;
}

int32_t nlrowsolvecol(const nlrow *row, int32_t *nodeflags, int32_t *states, workctr *work) {
  // A function row has the form y (sense) f(x), so its result column can be solved for directly.
  if (nlrowtype(row) != NLROW_NL) return nlrowresvar(row);
  const nlexpr *e = nlrowexpr(row);
  if (e == nullptr || e->nnodes <= 0) return -1;
  return nlexprlinonce(e->nnodes, e->opcode, e->data, e->parent, nodeflags, states, nullptr,
                       work);
}

int nlrowcolsign(const nlrow *row, int32_t column, workctr *work) {
  if (nlrowtype(row) != NLROW_NL) return 1;
  const nlexpr *e = nlrowexpr(row);
  if (e == nullptr) return 1;
  for (int32_t k = 0; k < e->nnodes; ++k) {
    workcharge(work, 3.0);
    // Nodes are scanned in storage order and the first match decides; later occurrences of the
    // column are not looked at.
    if (e->opcode[k] != NLOP_VARIABLE || nlexprcol(e->data[k]) != column) continue;
    const int32_t p = e->parent[k];
    // The whole expression: y - x.
    if (p < 0) return -1;
    // Only the direct parent is consulted. Under UMINUS, y - (-x) = y + x gives 1; under PLUS, y -
    // (x + z) gives -1.
    switch (e->opcode[p]) {
      case NLOP_UMINUS:
        return 1;
      case NLOP_PLUS:
        return -1;
      case NLOP_MINUS: {
        // Operands follow their operator in order: an earlier sibling makes k the second.
        bool second = false;
        // For x - z stored as MINUS at 0, x at 1 and z at 2, the scan for z finds node 1 with
        // parent 0, so z is second and y - (x - z) gives it +1. For x the scan is empty and the
        // result is -1.
        for (int32_t j = p + 1; j < k && !second; ++j) second = e->parent[j] == p;
        return second ? 1 : -1;
      }
      default:
        return 0;
    }
  }
  return 1;
}

int nlrowviolany(ZLVenv *env, const nlrow *row, double *point, double *viol) {
  if (nlrowtype(row) != NLROW_NL) {
    *viol = nlrowviol(row, point);
    return 0;
  }
  const int32_t y = nlrowresvar(row);
  const double saved = point[y];
  // With y at 0 the residual y - v of nlrownlviol becomes -v, so '<' measures max(-v, 0). The
  // caller's array is modified during the call and restored on the error path too.
  point[y] = 0.0;
  const int rc = nlrownlviol(env, row, point, viol);
  point[y] = saved;
  return rc;
}

int nlrowbodyviol(ZLVenv *env, const nlrow *row, const double *point, double *viol) {
  if (nlrowtype(row) == NLROW_NL) return nlrowexprviol(env, row, point, viol);
  // With y = 5 and f(x) = 3, d is 2: a violation of 2 for '<' and '=', and 0 for '>'.
  const double d = point[nlrowresvar(row)] - nlrowfuncvalat(row, 0, point);
  switch (nlrowsense(row)) {
    case '<':
      *viol = std::max(d, 0.0);
      break;
    case '>':
      *viol = std::max(-d, 0.0);
      break;
    default:
      *viol = std::fabs(d);
      break;
  }
  return 0;
}

}  // namespace zelvon
