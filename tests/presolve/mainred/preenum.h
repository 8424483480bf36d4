// Brute force for the main presolve's tests on small integer models: the best integer point of
// a definition's box, a presolved model read back into the definition form, and the check that
// the main presolve keeps the enumerated optimum.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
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

// Feasibility of an integer point in d with its SOS sets and semi-integer columns ('N': 0 or
// within its bounds).
inline bool feasiblefull(const premodeldef &d, const std::vector<double> &x) {
  premodeldef e = d;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    if (!d.types.empty() && d.types[j] == 'N' && x[j] == 0.0) e.lb[j] = 0.0;
  }
  if (violation(e, x, true) > 1e-9) return false;
  for (const auto &[type, members] : d.sos) {
    int nonzero = 0;
    int first = -1;
    int last = -1;
    for (size_t k = 0; k < members.size(); ++k) {
      if (x[static_cast<size_t>(members[k])] == 0.0) continue;
      ++nonzero;
      if (first < 0) first = static_cast<int>(k);
      last = static_cast<int>(k);
    }
    if (type == 1 && nonzero > 1) return false;
    if (type == 2 && (nonzero > 2 || last - first > 1)) return false;
  }
  return true;
}

// Visits every integer point of d's box, semi-integer columns from 0, the first column
// fastest.
inline void foreachpoint(const premodeldef &d,
                         const std::function<void(const std::vector<double> &)> &visit) {
  const size_t n = d.obj.size();
  std::vector<double> lo(n), x(n);
  for (size_t j = 0; j < n; ++j) {
    lo[j] = std::ceil(d.lb[j] - 1e-9);
    if (!d.types.empty() && d.types[j] == 'N') lo[j] = std::min(lo[j], 0.0);
    x[j] = lo[j];
  }
  for (;;) {
    visit(x);
    size_t j = 0;
    for (; j < n; ++j) {
      if (x[j] + 1 <= d.ub[j] + 1e-9) {
        x[j] += 1;
        break;
      }
      x[j] = lo[j];
    }
    if (j == n) break;
  }
}

// The best integer point of d's box with its SOS sets and semi-integer columns.
inline enumerated enumeratefull(const premodeldef &d) {
  enumerated best;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    double lo = std::ceil(d.lb[j] - 1e-9);
    if (!d.types.empty() && d.types[j] == 'N') lo = std::min(lo, 0.0);
    EXPECT_LE(d.ub[j] - lo, 12.0) << "column " << j << " too wide to enumerate";
    if (d.ub[j] - lo > 12.0 || lo > d.ub[j]) return best;
  }
  foreachpoint(d, [&](const std::vector<double> &x) {
    if (!feasiblefull(d, x)) return;
    const double v = d.sense * objective(d, x);
    if (best.value == NOPOINT || v < best.value - 1e-9) {
      best.value = v;
      best.x = x;
    }
  });
  if (best.value != NOPOINT) best.value *= d.sense;
  return best;
}

// The SOS sets of a model appended to its definition.
inline void readsos(ZLVmodel *p, premodeldef *d) {
  int nsos = 0;
  ZLVgetintattr(p, "NumSOS", &nsos);
  if (nsos <= 0) return;
  int nmem = 0;
  std::vector<int> types(static_cast<size_t>(nsos)), beg(static_cast<size_t>(nsos) + 1);
  ZLVgetsos(p, &nmem, nullptr, nullptr, nullptr, nullptr, 0, nsos);
  std::vector<int> ind(static_cast<size_t>(nmem) + 1);
  std::vector<double> wt(static_cast<size_t>(nmem) + 1);
  ZLVgetsos(p, &nmem, types.data(), beg.data(), ind.data(), wt.data(), 0, nsos);
  beg[static_cast<size_t>(nsos)] = nmem;
  for (int s = 0; s < nsos; ++s) {
    d->sos.emplace_back(types[static_cast<size_t>(s)],
                        std::vector<int>(ind.begin() + beg[static_cast<size_t>(s)],
                                         ind.begin() + beg[static_cast<size_t>(s) + 1]));
  }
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

// Presolves d through the main presolve (with DualReductions dualred and the integer
// parameters given) and checks the enumerated optimum of the presolved model, and its best
// point uncrushed, against the original's; SOS sets and semi-integer columns count on both
// sides. shrinks: the presolved model must have fewer rows and columns together. A model of
// integer columns only must keep them integer.
inline void checkpresolvedoptimum(const premodeldef &d, int dualred, bool shrinks = false,
                                  const std::vector<std::pair<const char *, int>> &params = {}) {
  SCOPED_TRACE(dualred != 0 ? "DualReductions 1" : "DualReductions 0");
  const enumerated original = enumeratefull(d);
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVsetintparam(pm.env(), "DualReductions", dualred);
  for (const auto &[name, value] : params) ZLVsetintparam(pm.env(), name, value);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  ASSERT_EQ(prepresolve(model, 1, nullptr, &work, &status), 0);
  auto presolved = [&](double *objcon) {
    premodeldef pd = readback(model->presolved, objcon);
    readsos(model->presolved, &pd);
    return pd;
  };
  if (original.value == NOPOINT) {
    // Infeasible: presolve says so (3, or 4 with dual reductions on), or the presolved model
    // has no point either.
    if (status == 3 || status == 4) return;
    ASSERT_EQ(status, 0);
    ASSERT_NE(model->presolved, nullptr) << "an infeasible model presolved to nothing";
    double objcon = 0.0;
    EXPECT_EQ(enumeratefull(presolved(&objcon)).value, NOPOINT);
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
    const premodeldef pd = presolved(&objcon);
    if (allinteger) {
      for (char t : pd.types) ASSERT_NE(t, 'C') << "an integer column lost its integrality";
    }
    if (shrinks) {
      EXPECT_LT(pd.obj.size() + pd.rows.size(), d.obj.size() + d.rows.size());
    }
    const enumerated reduced = enumeratefull(pd);
    ASSERT_NE(reduced.value, NOPOINT) << "the presolved model lost every point";
    EXPECT_NEAR(reduced.value + objcon, original.value, 1e-9 * (1 + std::fabs(original.value)));
    y = reduced.x;
  }
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(preuncrushx(pm.env(), model->pretrans, y.data(), x.data(), n), 0);
  EXPECT_TRUE(feasiblefull(d, x)) << "the uncrushed point is infeasible";
  EXPECT_NEAR(objective(d, x), original.value, 1e-9 * (1 + std::fabs(original.value)));
}

}  // namespace zelvon::test
