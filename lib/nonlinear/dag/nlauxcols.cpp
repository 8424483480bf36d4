// Completion of auxiliary columns in solution vectors and small expression services.
#include "nonlinear/dag/nlauxcols.h"

#include <algorithm>
#include <cmath>

namespace zelvon {

namespace {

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
    if (p >= 0 && po != NLOP_PLUS && po != NLOP_MINUS && po != NLOP_MULTIPLY &&
        po != NLOP_DIVIDE && po != NLOP_UMINUS) {
      continue;
    }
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
    if (!lin && nodeflags[p] != 0) {
      const int32_t po = opcode[p];
      lin = po == NLOP_PLUS || po == NLOP_MINUS || po == NLOP_UMINUS ||
            (curv != nullptr && (curv[p] == 10 || curv[p] == 11));
    }
    nodeflags[l] = lin ? 1 : 0;
    if (opcode[l] == NLOP_VARIABLE) {
      int32_t &st = states[nlexprcol(data[l])];
      st = lin && st == 0 ? 1 : -1;
    }
  }
  charge(work, 7.0 * n);
  int32_t found = -1;
  for (int32_t l = 0; l < n; ++l) {
    if (opcode[l] != NLOP_VARIABLE) continue;
    int32_t &st = states[nlexprcol(data[l])];
    if (found < 0 && st == 1) found = nlexprcol(data[l]);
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

}  // namespace zelvon
