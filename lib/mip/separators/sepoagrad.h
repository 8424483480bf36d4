// The pieces the outer-approximation builders and separators share: one quadratic constraint
// a.x + sum q_k x_{qrow_k} x_{qcol_k} <= rhs as arrays, its slack and its gradient cut.
#pragma once

#include <cmath>
#include <cstdint>

#include "mip/separators/sepoa.h"

namespace zelvon {

struct oacon {
  double rhs;
  int32_t nlin;
  const int32_t *lind;
  const double *lval;
  int32_t nterm;
  const int32_t *qrow;
  const int32_t *qcol;
  const double *qval;
};

// The quadratic part sum q_k z_r z_c, the linear part a.z and the slack b - a.z - quadratic.
inline double oaquadpart(const oacon &c, const double *z) {
  double v = 0.0;
  for (int32_t k = 0; k < c.nterm; ++k) v += c.qval[k] * z[c.qrow[k]] * z[c.qcol[k]];
  return v;
}
inline double oalinpart(const oacon &c, const double *z) {
  double v = 0.0;
  for (int32_t k = 0; k < c.nlin; ++k) v += c.lval[k] * z[c.lind[k]];
  return v;
}
inline double oaslack(const oacon &c, const double *z) {
  return c.rhs - oalinpart(c, z) - oaquadpart(c, z);
}

// Calls f(j) for every column entry of the constraint (a column may come more than once).
template <class F>
void oaconcols(const oacon &c, F &&f) {
  for (int32_t k = 0; k < c.nlin; ++k) f(c.lind[k]);
  for (int32_t k = 0; k < c.nterm; ++k) {
    f(c.qrow[k]);
    f(c.qcol[k]);
  }
}

// Adds v to the entry of column j of the cut (appended when j has none).
inline void oacutadd(int32_t j, double v, int32_t *len, int32_t *ind, double *val) {
  for (int32_t k = 0; k < *len; ++k) {
    if (ind[k] == j) {
      val[k] += v;
      return;
    }
  }
  ind[*len] = j;
  val[(*len)++] = v;
}

// The gradient at z of the linear part and of the terms from term k0 on, accumulated in the
// dense array of w (linear entries first, then each term's second column before its first): its
// entries above 1e-10 in magnitude go to ind/val (*len of them, in order of arrival), and the
// result is the sum over all accumulated entries of gradient times z. The accumulator is
// OA_ABSENT everywhere again on return.
inline double oagradcut(const oacon &c, int32_t k0, const double *z, const oawork &w, int32_t *len,
                        int32_t *ind, double *val) {
  int32_t ns = 0;
  auto add = [&](int32_t j, double v) {
    if (w.dense[j] == OA_ABSENT) {
      w.dense[j] = v;
      w.support[ns++] = j;
    } else {
      w.dense[j] += v;
    }
    if (w.dense[j] == OA_ABSENT) w.dense[j] = 0.0;
  };
  for (int32_t k = 0; k < c.nlin; ++k) add(c.lind[k], c.lval[k]);
  for (int32_t k = k0; k < c.nterm; ++k) {
    add(c.qcol[k], c.qval[k] * z[c.qrow[k]]);
    add(c.qrow[k], c.qval[k] * z[c.qcol[k]]);
  }
  double r = 0.0;
  int32_t n = 0;
  for (int32_t t = 0; t < ns; ++t) {
    const int32_t j = w.support[t];
    const double v = w.dense[j];
    r += v * z[j];
    if (std::fabs(v) > 1e-10) {
      ind[n] = j;
      val[n++] = v;
    }
    w.dense[j] = OA_ABSENT;
  }
  *len = n;
  return r;
}

}  // namespace zelvon
