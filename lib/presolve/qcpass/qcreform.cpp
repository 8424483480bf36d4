// Reformulation of the constraint -h g + h f + g f <= 0 of a binary h, with f bounded through h
// by a row f - c h <= 0, into a signed sum of three squares of new free columns defined by linear
// rows: with y0 = 2h - g + f, y1 = g + f and y2 = h + g - f,
// y0^2 + 3 y1^2 - 4 y2^2 = 12 (-h g + h f + g f).
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qcpass/qcmembers.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool binary(const prewmodel *w, int32_t j) { return w->coltype != nullptr && w->coltype[j] == 'B'; }

}  // namespace

int preqcsqsplit(ZLVenv *env, prewmodel *w) {
  if (w->coltype == nullptr || w->nqc == 0) return 0;
  std::vector<int32_t> vub;
  try {
    vub.assign(static_cast<size_t>(w->ncols), -1);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Variable upper bounds x - c z <= 0 of a non-binary x on a binary z.
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] != 2 || w->sense[i] != '<' || w->rhs[i] != 0.0) continue;
    const prenode *ez = nullptr;
    const prenode *ex = nullptr;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      if (binary(w, e->col) && e->coef < 0) {
        ez = e;
      } else if (!binary(w, e->col) && std::fabs(e->coef - 1.0) <= 1e-10) {
        ex = e;
      }
    }
    if (ez == nullptr || ex == nullptr) continue;
    const double c = -ez->coef;
    const double l = w->lb[ex->col];
    if (l >= -1e-10 && l <= c + 1e-10) vub[static_cast<size_t>(ex->col)] = ez->col;
  }
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t qb = w->qcqbeg[k];
    if (w->qcsense[k] != '<' || w->qcrhs[k] != 0.0 || w->qclend[k] != w->qclbeg[k] ||
        w->qcqend[k] - qb != 3) {
      continue;
    }
    // The binary and non-binary column of a term, or false.
    const auto split = [&](int32_t t, int32_t *b, int32_t *o) {
      const int32_t i = w->qcqrow[t], j = w->qcqcol[t];
      if (binary(w, i) && !binary(w, j)) {
        *b = i, *o = j;
        return true;
      }
      if (binary(w, j) && !binary(w, i)) {
        *b = j, *o = i;
        return true;
      }
      return false;
    };
    int32_t h = -1, g = -1, f = -1, tg = -1, tf = -1;
    for (int32_t t = qb; t < qb + 3; ++t) {
      int32_t b = -1, o = -1;
      if (w->qcqval[t] == -1.0 && tg < 0 && split(t, &b, &o)) {
        h = b, g = o, tg = t;
      }
    }
    for (int32_t t = qb; t < qb + 3 && tg >= 0; ++t) {
      int32_t b = -1, o = -1;
      if (t != tg && w->qcqval[t] == 1.0 && split(t, &b, &o) && b == h &&
          vub[static_cast<size_t>(o)] == b) {
        f = o, tf = t;
        break;
      }
    }
    if (tg < 0 || tf < 0 || f == g) continue;
    const int32_t t3 = 3 * qb + 3 - tg - tf;
    const int32_t i3 = w->qcqrow[t3], j3 = w->qcqcol[t3];
    if (w->qcqval[t3] != 1.0 || !((i3 == g && j3 == f) || (i3 == f && j3 == g))) continue;
    if (w->lb[g] < -1e-10 || w->ub[f] > 1.0000000001) continue;
    if (w->colcnt[h] < 0 || w->colcnt[g] < 0 || w->colcnt[f] < 0) continue;
    const int32_t n = w->ncols, m = w->nrows;
    int rc = preaddcols(env, w, 3);
    if (rc == 0) rc = preaddrows(env, w, 3);
    if (rc != 0) return rc;
    w->lb[n] = -1e30;
    w->lb[n + 1] = -1e30;
    const int32_t cols[3][4] = {{h, g, f, n}, {g, f, n + 1, -1}, {h, g, f, n + 2}};
    const double coefs[3][4] = {{2, -1, 1, -1}, {1, 1, -1, 0}, {1, 1, -1, -1}};
    for (int32_t r = 0; r < 3; ++r) {
      const int32_t row = m + r;
      w->sense[row] = '=';
      w->rhs[row] = 0.0;
      for (int32_t e = 0; e < 4 && cols[r][e] >= 0; ++e) {
        rc = preaddnz(env, w, row, cols[r][e], nullptr, coefs[r][e]);
        if (rc != 0) return rc;
      }
      prerowact(w, env, 1, &row);
      if (w->chgq != nullptr) {
        premarkrow(w->chgq, row);
        premarkrowcols(w->chgq, w, row);
      }
    }
    const double sq[3] = {1.0, 3.0, -4.0};
    for (int32_t t = 0; t < 3; ++t) {
      w->qcqrow[qb + t] = n + t;
      w->qcqcol[qb + t] = n + t;
      w->qcqval[qb + t] = sq[t];
    }
  }
  return 0;
}

}  // namespace zelvon
