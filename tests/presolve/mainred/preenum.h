// Brute force for the main presolve's tests on small integer models: the best integer point of
// a definition's box, and a presolved model read back into the definition form.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "preharness.h"

namespace zelvon::test {

constexpr double NOPOINT = std::numeric_limits<double>::infinity();

// The best objective (in the definition's sense) over the integer points of the box, and the
// point; NOPOINT when none is feasible.
struct enumerated {
  double value = NOPOINT;
  std::vector<double> x;
};

inline enumerated enumerate(const premodeldef &d) {
  enumerated best;
  const size_t n = d.obj.size();
  std::vector<double> x(n);
  for (size_t j = 0; j < n; ++j) {
    EXPECT_LE(d.ub[j] - d.lb[j], 12.0) << "column " << j << " too wide to enumerate";
    if (d.ub[j] - d.lb[j] > 12.0 || d.lb[j] > d.ub[j]) return best;
    x[j] = std::ceil(d.lb[j] - 1e-9);
  }
  for (;;) {
    if (violation(d, x, true) <= 1e-9) {
      const double v = d.sense * objective(d, x);
      if (best.value == NOPOINT || v < best.value - 1e-9) {
        best.value = v;
        best.x = x;
      }
    }
    size_t j = 0;
    for (; j < n; ++j) {
      if (x[j] + 1 <= d.ub[j] + 1e-9) {
        x[j] += 1;
        break;
      }
      x[j] = std::ceil(d.lb[j] - 1e-9);
    }
    if (j == n) break;
  }
  if (best.value != NOPOINT) best.value *= d.sense;
  return best;
}

// The presolved model read back into the caller's form, with its objective constant.
inline premodeldef readback(ZLVmodel *p, double *objcon) {
  premodeldef d;
  int n = 0;
  int m = 0;
  ZLVgetintattr(p, "NumVars", &n);
  ZLVgetintattr(p, "NumConstrs", &m);
  ZLVgetintattr(p, "ModelSense", &d.sense);
  ZLVgetdblattr(p, "ObjCon", objcon);
  d.obj.resize(n);
  d.lb.resize(n);
  d.ub.resize(n);
  d.types.resize(n);
  if (n > 0) {
    ZLVgetdblattrarray(p, "Obj", 0, n, d.obj.data());
    ZLVgetdblattrarray(p, "LB", 0, n, d.lb.data());
    ZLVgetdblattrarray(p, "UB", 0, n, d.ub.data());
    ZLVgetcharattrarray(p, "VType", 0, n, d.types.data());
  }
  d.senses.resize(m);
  d.rhs.resize(m);
  d.rows.assign(m, std::vector<double>(n, 0.0));
  if (m > 0) {
    ZLVgetcharattrarray(p, "Sense", 0, m, d.senses.data());
    ZLVgetdblattrarray(p, "RHS", 0, m, d.rhs.data());
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) ZLVgetcoeff(p, i, j, &d.rows[i][j]);
    }
  }
  return d;
}

}  // namespace zelvon::test
