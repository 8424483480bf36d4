// Soundness of one variable-bound reduction on a tiny integer model: the reduction alone on the
// main presolve's working model, then the presolved model built. Every integer point of the
// original (SOS sets and semi-integer columns counted) crushes to a point of the presolved
// model (no point is cut off); the presolved model's enumerated optimum equals the original's;
// its best point maps back to a point feasible in the original of that value.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/core.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "vubfixture.h"

namespace zelvon::test {

// Feasibility of an integer point within tol, with SOS sets and semi-integer columns.
inline bool feasibletol(const premodeldef &d, const std::vector<double> &x, double tol) {
  premodeldef e = d;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    if (!d.types.empty() && d.types[j] == 'N' && std::fabs(x[j]) <= tol) e.lb[j] = 0.0;
  }
  if (violation(e, x, true) > tol) return false;
  for (const auto &[type, members] : d.sos) {
    int nonzero = 0, first = -1, last = -1;
    for (size_t k = 0; k < members.size(); ++k) {
      if (std::fabs(x[static_cast<size_t>(members[k])]) <= tol) continue;
      ++nonzero;
      if (first < 0) first = static_cast<int>(k);
      last = static_cast<int>(k);
    }
    if (type == 1 && nonzero > 1) return false;
    if (type == 2 && (nonzero > 2 || last - first > 1)) return false;
  }
  return true;
}

// Every integer point of d's box that is feasible.
inline std::vector<std::vector<double>> feasiblepoints(const premodeldef &d) {
  std::vector<std::vector<double>> out;
  foreachpoint(d, [&](const std::vector<double> &x) {
    if (feasiblefull(d, x)) out.push_back(x);
  });
  return out;
}

struct vubsoundout {
  bool changed = false;  // the reduction changed the working model
  bool rewrote = false;  // it changed, added or removed coefficients of rows
  bool checked = false;  // an optimum was compared
};

// Runs step on d's working model (every row and column offered as changed; the integer
// parameters given are set first) and checks the three properties above. The feasibility
// tolerance is the model's FeasibilityTol.
inline vubsoundout vubsoundcheck(const premodeldef &d,
                                 const std::function<int(prewmodel *, ZLVenv *)> &step,
                                 const std::vector<std::pair<const char *, int>> &params) {
  vubsoundout out;
  const std::vector<std::vector<double>> points = feasiblepoints(d);
  const enumerated original = enumeratefull(d);
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  for (const auto &[name, value] : params) ZLVsetintparam(env, name, value);
  double tol = 0.0;
  ZLVgetdblparam(env, "FeasibilityTol", &tol);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(model, nullptr, 1, &work, &w), 0);
  if (w == nullptr) return out;
  queueall(w);
  const int32_t before = w->ndelrows + w->ndelcols + w->ncoefmod + w->nbndtight + w->nrows;
  const int32_t coefs0 = w->ncoefmod;
  std::vector<double> lb0(w->lb, w->lb + w->ncols), ub0(w->ub, w->ub + w->ncols);
  const int rc = step(w, env);
  out.changed = w->ndelrows + w->ndelcols + w->ncoefmod + w->nbndtight + w->nrows != before;
  out.rewrote = w->ncoefmod != coefs0;
  for (int32_t j = 0; j < w->ncols && !out.changed; ++j) {
    out.changed =
        w->lb[j] != lb0[static_cast<size_t>(j)] || w->ub[j] != ub0[static_cast<size_t>(j)];
  }
  EXPECT_EQ(wcheck(w), "");
  if (rc == PRE_INFEASIBLE) {
    EXPECT_TRUE(points.empty()) << "a model with a point is not infeasible";
    premodelfree(env, &w);
    return out;
  }
  EXPECT_EQ(rc, 0);
  expectactivities(w, env);
  pretrans *t = publishpresolved(env, model, &w);
  if (t == nullptr) return out;
  ZLVmodel *p = model->presolved;
  premodeldef pd;
  double objcon = 0.0;
  if (p != nullptr) {
    pd = readback(p, &objcon);
    readsos(p, &pd);
    // No original point is cut off.
    std::vector<double> y(pd.obj.size() + 1);
    for (const std::vector<double> &x : points) {
      int incomplete = 0;
      const int crc = precrushsol(env, t, nullptr, p, x.data(), y.data(), &incomplete, 0, nullptr);
      EXPECT_EQ(crc, 0);
      EXPECT_EQ(incomplete, 0);
      if (crc != 0) break;
      std::vector<double> yy(y.begin(), y.begin() + static_cast<long>(pd.obj.size()));
      EXPECT_TRUE(feasibletol(pd, yy, tol)) << "an original point is cut off";
      if (!feasibletol(pd, yy, tol)) break;
    }
  }
  if (original.value == NOPOINT) {
    if (p != nullptr) {
      EXPECT_EQ(enumeratefull(pd).value, NOPOINT);
    }
    return out;
  }
  std::vector<double> y;
  if (p != nullptr) {
    const enumerated reduced = enumeratefull(pd);
    EXPECT_NE(reduced.value, NOPOINT) << "the presolved model lost every point";
    if (reduced.value == NOPOINT) return out;
    EXPECT_NEAR(reduced.value + objcon, original.value, 1e-9 * (1 + std::fabs(original.value)));
    y = reduced.x;
  }
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> x(static_cast<size_t>(n));
  EXPECT_EQ(preuncrushx(env, t, y.data(), x.data(), n), 0);
  EXPECT_TRUE(feasibletol(d, x, tol)) << "the mapped-back point is infeasible";
  EXPECT_NEAR(objective(d, x), original.value, 1e-9 * (1 + std::fabs(original.value)));
  out.checked = true;
  return out;
}

}  // namespace zelvon::test
