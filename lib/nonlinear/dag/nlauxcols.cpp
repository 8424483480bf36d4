// Completion of auxiliary columns in solution vectors and small expression services.
#include "nonlinear/dag/nlauxcols.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexprscratch.h"
#include "nonlinear/expr/nlrow.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A null work record turns the accounting off, which is how nlrowfillaux calls nlrowmaxnodes.
inline void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

}  // namespace

void nlexprcoefrange(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                     double *largest, double *smallest) {
  for (int32_t l = 0; l < n; ++l) {
    if (opcode[l] != NLOP_CONSTANT) continue;
    const int32_t p = parent[l];
    const int32_t po = p >= 0 ? opcode[p] : -1;
    // A constant at the root has no parent and counts; one under an operator outside this list is
    // passed over.
    if (p >= 0 && po != NLOP_PLUS && po != NLOP_MINUS && po != NLOP_MULTIPLY &&
        po != NLOP_DIVIDE && po != NLOP_UMINUS) {
      continue;
    }
    // Both outputs are only widened, so the caller has to seed them. A constant 0 drops *smallest
    // to 0.
    const double v = std::fabs(data[l]);
    *largest = std::max(*largest, v);
    *smallest = std::min(*smallest, v);
  }
}

int32_t nlexprlinonce(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                      int32_t *nodeflags, int32_t *states, const int32_t *curv, workctr *work) {
  if (n <= 0) return -1;
  for (int32_t l = 0; l < n; ++l) {
    const int32_t p = parent[l];
    bool lin = p < 0;
    // The parent's flag is read here, so a parent has to stand before its children in the arrays.
    if (!lin && nodeflags[p] != 0) {
      const int32_t po = opcode[p];
      lin = po == NLOP_PLUS || po == NLOP_MINUS || po == NLOP_UMINUS ||
            (curv != nullptr && (curv[p] == 10 || curv[p] == 11));
    }
    nodeflags[l] = lin ? 1 : 0;
    if (opcode[l] == NLOP_VARIABLE) {
      int32_t &st = states[nlexprcol(data[l])];
      // A state goes from 0 to 1 at a first, linear occurrence and to -1 at anything else, where
      // it stays. In x - x * y, x reaches 1 and then -1 under the product, and y goes straight to
      // -1, so the result is -1.
      st = lin && st == 0 ? 1 : -1;
    }
  }
  charge(work, 7.0 * n);
  int32_t found = -1;
  for (int32_t l = 0; l < n; ++l) {
    if (opcode[l] != NLOP_VARIABLE) continue;
    int32_t &st = states[nlexprcol(data[l])];
    if (found < 0 && st == 1) found = nlexprcol(data[l]);
    // Zeroing at the first visit restores the caller's array and cannot hide a hit: a state of 1
    // means there is no second occurrence.
    st = 0;
  }
  charge(work, 3.0 * n);
  return found;
}

int nlexprisolate(nlexpr *expr, int32_t node) {
  const int32_t n = expr->nnodes;
  if (n < 3 || expr->opcode[0] != NLOP_MINUS || expr->opcode[node] != NLOP_VARIABLE ||
      expr->parent[node] != 0 || (node != 1 && node != n - 1)) {
    return 0;
  }
  // The other operand is nodes 2 .. n-1 (x first) or 1 .. n-2 (x last).
  const int32_t first = node == 1 ? 2 : 1;
  const int32_t end = node == 1 ? n : n - 1;
  // The forward copy works in place because k stays below i. For x - y * z with node 1, first is 2
  // and end is 5: the product becomes the root with parent -1, and the parent of y and z changes
  // from 2 to 0.
  for (int32_t i = first; i < end; ++i) {
    const int32_t k = i - first;
    expr->opcode[k] = expr->opcode[i];
    expr->data[k] = expr->data[i];
    expr->parent[k] = k == 0 ? -1 : expr->parent[i] - first;
  }
  nlexprsetlen(expr, end - first);
  return 1;
}

int32_t nlexprnodecol(const nlexpr *expr, int32_t k) { return nlexprcol(expr->data[k]); }

int32_t nlrowmaxnodes(int32_t count, nlrow *const *rows, workctr *work) {
  int32_t m = 0;
  for (int32_t i = 0; i < count; ++i) {
    const nlexpr *e = nlrowexpr(rows[i]);
    if (e != nullptr) m = std::max(m, e->nnodes);
  }
  charge(work, 2.0 * count);
  return m;
}

int nlrowsetresvals(ZLVmodel *model, double *x) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  for (int32_t i = 0; i < count; ++i) {
    const nlexpr *e = nlrowexpr(rows[i]);
    if (e == nullptr) continue;
    double v = 0.0;
    const int rc = nlevalarrays(model->env, e->nnodes, e->opcode, e->data, e->parent, x, &v,
                                nullptr);
    if (rc != 0) return rc;
    // Overwrites whatever x held, unlike nlrowfillaux. After an error, the rows before the failing
    // one keep their new values.
    x[nlrowresvar(rows[i])] = v;
  }
  return 0;
}

int nlrowfillaux(ZLVenv *env, ZLVmodel *model, double *x, const int32_t *map) {
  const ZLVmodel *src = model->linkedcopy != nullptr ? model->linkedcopy : model;
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(src, &count);
  const int32_t nmax = nlrowmaxnodes(count, rows, nullptr);
  nlexprscratch<double> vals(env, nmax, false);
  if (!vals.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Without a map this stage is skipped, but the quadratic equalities below are still used.
  for (int32_t i = 0; i < count && map != nullptr; ++i) {
    const nlexpr *e = nlrowexpr(rows[i]);
    if (e == nullptr) continue;
    double v = 0.0;
    const int rc = nlevalarrays(env, e->nnodes, e->opcode, e->data, e->parent, x, &v, vals.get());
    if (rc != 0) return rc;
    if (v == NLEVAL_UNDEF) continue;
    for (int32_t k = 0; k < e->nnodes; ++k) {
      if (e->opcode[k] < NLOP_PLUS) continue;
      const int32_t c = map[nlexprcol(e->data[k])];
      // Only a missing entry is filled; a value that x already has wins over the computed one.
      if (c >= 0 && x[c] == NLEVAL_UNDEF) x[c] = vals[k];
    }
  }
  // Single-term quadratic equalities t = (rhs - sum q x_i x_j) / b in index order, so that the
  // pairs of a product chain fill before the pairs that use them.
  const mdldata *d = model->data;
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    const int32_t lb = d->qclbeg[k];
    // With -t + x * y = 0, x = 2 and y = 3, v becomes 0 - 6 = -6, and dividing by b = -1 gives t =
    // 6.
    if (d->qclbeg[k + 1] - lb != 1 || d->qcsense[k] != '=') continue;
    const int32_t t = d->qclind[lb];
    if (x[t] != NLEVAL_UNDEF) continue;
    double v = d->qcrhs[k];
    bool skip = false;
    for (int32_t q = d->qcqbeg[k]; q < d->qcqbeg[k + 1] && !skip; ++q) {
      const double xi = x[d->qcqrow[q]];
      const double xj = x[d->qcqcol[q]];
      // One missing operand leaves t missing and discards v. This also covers a t that occurs in
      // its own quadratic part, as it has no value yet.
      if (xi == NLEVAL_UNDEF || xj == NLEVAL_UNDEF) skip = true;
      v -= d->qcqval[q] * xi * xj;
    }
    if (!skip) x[t] = v / d->qclval[lb];
  }
  return 0;
}

}  // namespace zelvon
