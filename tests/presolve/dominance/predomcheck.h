// Shared set-up of the dominance-reduction tests: one reduction applied to the MIP working model
// of a small definition (every row and column offered as changed), then the presolved model
// solved and its optimum mapped back: the original's optimum, at a point feasible in the
// original. Integer models are solved by enumeration, others by the solver without presolve.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {

struct domoutcome {
  int rc = 0;
  int32_t rowsremoved = 0;
  int32_t colsremoved = 0;
  int32_t coefsmodified = 0;
  std::vector<double> lb, ub;  // working bounds after the step
  std::vector<int32_t> rowcnt, colcnt;
  std::vector<double> rhs;
  int32_t infcol = -1;   // witness column of an infeasible answer
  bool checked = false;  // the optimum was compared
};

inline bool allinteger(const premodeldef &d) {
  if (d.types.empty()) return false;
  for (char t : d.types) {
    if (t == 'C') return false;
  }
  return true;
}

// The optimum of d without presolve (value NOPOINT when there is none).
inline enumerated solvedoptimum(const premodeldef &d) {
  if (allinteger(d)) return enumeratefull(d);
  const solvedmodel r = solvedef(d, {{"Presolve", "0"}, {"MIPGap", "0"}});
  enumerated e;
  if (r.status == ZLV_OPTIMAL) {
    e.value = r.value;
    e.x = r.x;
  }
  return e;
}

// Runs step on the working model of d and checks the presolved model's optimum against d's.
// params are integer parameters set before the working model is built; without solve only the
// working model is looked at.
inline domoutcome applydomstep(const premodeldef &d,
                               const std::function<int(prewmodel *, ZLVenv *)> &step,
                               const std::vector<std::pair<const char *, int>> &params = {},
                               bool solve = true) {
  domoutcome out;
  const enumerated original = solve ? solvedoptimum(d) : enumerated{};
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  ZLVsetintparam(env, "DualReductions", 1);
  for (const auto &[name, value] : params) ZLVsetintparam(env, name, value);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(model, nullptr, 1, &work, &w), 0);
  if (w == nullptr) return out;
  queueall(w);
  const int32_t rows0 = w->ndelrows;
  const int32_t cols0 = w->ndelcols;
  const int32_t coefs0 = w->ncoefmod;
  out.rc = step(w, env);
  out.rowsremoved = w->ndelrows - rows0;
  out.colsremoved = w->ndelcols - cols0;
  out.coefsmodified = w->ncoefmod - coefs0;
  out.lb.assign(w->lb, w->lb + w->ncols);
  out.ub.assign(w->ub, w->ub + w->ncols);
  out.colcnt.assign(w->colcnt, w->colcnt + w->ncols);
  out.rowcnt.assign(w->rowcnt, w->rowcnt + w->nrows);
  out.rhs.assign(w->rhs, w->rhs + w->nrows);
  out.infcol = w->infcol;
  EXPECT_EQ(wcheck(w), "");
  if (!solve) {
    premodelfree(env, &w);
    return out;
  }
  if (out.rc == PRE_INFEASIBLE) {
    EXPECT_EQ(original.value, NOPOINT) << "a model with a point is not infeasible";
    premodelfree(env, &w);
    return out;
  }
  EXPECT_EQ(out.rc, 0);
  pretrans *t = publishpresolved(env, model, &w);
  if (t == nullptr) return out;
  ZLVmodel *p = model->presolved;
  std::vector<double> y;
  if (p != nullptr) {
    double objcon = 0.0;
    premodeldef pd = readback(p, &objcon);
    readsos(p, &pd);
    const enumerated reduced = solvedoptimum(pd);
    if (original.value == NOPOINT) {
      EXPECT_EQ(reduced.value, NOPOINT);
      return out;
    }
    EXPECT_NE(reduced.value, NOPOINT) << "the presolved model lost every point";
    if (reduced.value == NOPOINT) return out;
    EXPECT_NEAR(reduced.value + objcon, original.value, 1e-6 * (1 + std::fabs(original.value)));
    y = reduced.x;
  } else if (original.value == NOPOINT) {
    return out;
  }
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> x(static_cast<size_t>(n));
  EXPECT_EQ(preuncrushx(env, t, y.data(), x.data(), n), 0);
  if (allinteger(d)) {
    EXPECT_TRUE(feasiblefull(d, x)) << "the mapped-back point is infeasible";
  } else {
    EXPECT_LE(violation(d, x, true), 1e-6);
  }
  EXPECT_NEAR(objective(d, x), original.value, 1e-6 * (1 + std::fabs(original.value)));
  out.checked = true;
  return out;
}

// The whole main presolve of integer model d (DualReductions dualred, and the integer
// parameters given) keeps the enumerated optimum, and its best point maps back to a feasible
// point of d of that value.
inline void mainpresolvekeeps(const premodeldef &d, int dualred,
                              const std::vector<std::pair<const char *, int>> &params) {
  checkpresolvedoptimum(d, dualred, false, params);
}

}  // namespace zelvon::test
