// Brute force for the main presolve's tests on small integer models: the best integer point of
// a definition's box, a presolved model read back into the definition form, and the check that
// the main presolve keeps the enumerated optimum.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "preharness.h"
#include "presolve/transform/preuncrush.h"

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

// Presolves d through the main presolve (with DualReductions dualred) and checks the enumerated
// optimum of the presolved model, and its best point uncrushed, against the original's. shrinks:
// the presolved model must have fewer rows and columns together. A model of integer columns
// only must keep them integer.
inline void checkpresolvedoptimum(const premodeldef &d, int dualred, bool shrinks = false) {
  SCOPED_TRACE(dualred != 0 ? "DualReductions 1" : "DualReductions 0");
  const enumerated original = enumerate(d);
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVsetintparam(pm.env(), "DualReductions", dualred);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  ASSERT_EQ(prepresolve(model, 1, nullptr, &work, &status), 0);
  if (original.value == NOPOINT) {
    // Infeasible: presolve says so (3, or 4 with dual reductions on), or the presolved model
    // has no point either.
    if (status == 3 || status == 4) return;
    ASSERT_EQ(status, 0);
    ASSERT_NE(model->presolved, nullptr);
    double objcon = 0.0;
    EXPECT_EQ(enumerate(readback(model->presolved, &objcon)).value, NOPOINT);
    return;
  }
  ASSERT_EQ(status, 0) << "a feasible model is not infeasible";
  ASSERT_NE(model->pretrans, nullptr);
  const int n = static_cast<int>(d.obj.size());
  const bool allinteger =
      !d.types.empty() && std::find(d.types.begin(), d.types.end(), 'C') == d.types.end();
  std::vector<double> y;
  if (model->presolved != nullptr) {
    double objcon = 0.0;
    const premodeldef pd = readback(model->presolved, &objcon);
    if (allinteger) {
      for (char t : pd.types) ASSERT_NE(t, 'C') << "an integer column lost its integrality";
    }
    if (shrinks) {
      EXPECT_LT(pd.obj.size() + pd.rows.size(), d.obj.size() + d.rows.size());
    }
    const enumerated reduced = enumerate(pd);
    ASSERT_NE(reduced.value, NOPOINT) << "the presolved model lost every point";
    EXPECT_NEAR(reduced.value + objcon, original.value, 1e-9 * (1 + std::fabs(original.value)));
    y = reduced.x;
  }
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(preuncrushx(pm.env(), model->pretrans, y.data(), x.data(), n), 0);
  EXPECT_LE(violation(d, x, true), 1e-9);
  EXPECT_NEAR(objective(d, x), original.value, 1e-9 * (1 + std::fabs(original.value)));
}

}  // namespace zelvon::test
