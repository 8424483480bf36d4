// Shared pieces of the integer-arithmetic reduction tests: a working model with every row and
// column queued, the live part of a working model read back, and the soundness check of one
// reduction against a reference optimum (by enumeration for integer models, by the solve
// without presolve when continuous columns take part).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "preharness.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "probe/probecheck.h"

namespace zelvon::test {

// Live entries of row r as a dense vector.
inline std::vector<double> liverow(const prewmodel *w, int32_t r) {
  std::vector<double> a(static_cast<size_t>(w->ncols), 0.0);
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) a[static_cast<size_t>(e->col)] += e->coef;
  }
  return a;
}

// The stored activity sums of every live row match a recomputation.
inline std::string activitiescurrent(prewmodel *w) {
  std::vector<double> mx(w->rowmaxact, w->rowmaxact + w->nrows);
  std::vector<double> mn(w->rowminact, w->rowminact + w->nrows);
  std::vector<int32_t> ix(w->rowmaxinf, w->rowmaxinf + w->nrows);
  std::vector<int32_t> in(w->rowmininf, w->rowmininf + w->nrows);
  prerowact(w, w->env, 0, nullptr);
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    const double scale = 1e-9 * (1 + std::fabs(w->rowmaxact[i]) + std::fabs(w->rowminact[i]));
    if (ix[i] != w->rowmaxinf[i] || in[i] != w->rowmininf[i] ||
        std::fabs(mx[i] - w->rowmaxact[i]) > scale || std::fabs(mn[i] - w->rowminact[i]) > scale) {
      return "row " + std::to_string(i) + " activity stale";
    }
  }
  return "";
}

// Runs reduction on the MIP working model of d and checks the presolved model built from it:
// its optimum uncrushed is feasible for d with d's optimum (or both have none). The reference
// optimum is enumerated when d has integer columns only, else solved without presolve. fired
// (optional) counts the models on which the reduction changed the working model.
inline void checkstep(const premodeldef &d, const std::function<int(prewmodel *)> &reduction,
                      const std::string &label, int *fired = nullptr,
                      const std::vector<std::pair<const char *, int>> &params = {}) {
  SCOPED_TRACE(label);
  bool integer = !d.types.empty();
  for (char t : d.types) integer = integer && t != 'C';
  double optimum = NOOPTIMUM;
  if (integer) {
    optimum = enumerateall(d);
  } else {
    const solvedmodel r = solvedef(d, {{"Presolve", "0"}, {"MIPGap", "0"}});
    ASSERT_TRUE(r.status == ZLV_OPTIMAL || r.status == ZLV_INFEASIBLE) << r.status;
    if (r.status == ZLV_OPTIMAL) optimum = r.value;
  }
  premodel pm(d);
  for (const auto &[name, value] : params) ZLVsetintparam(pm.env(), name, value);
  ZLVmodel *model = pm.model();
  prework pw(model, 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  queueall(w);
  const int32_t recs = w->records != nullptr ? 1 : 0;
  std::vector<double> before;
  for (int32_t j = 0; j < w->ncols; ++j) before.push_back(w->lb[j]), before.push_back(w->ub[j]);
  for (int32_t i = 0; i < w->nrows; ++i) {
    for (double v : liverow(w, i)) before.push_back(v);
    before.push_back(w->rhs[i]);
  }
  const int rc = reduction(w);
  if (rc == PRE_INFEASIBLE) {
    EXPECT_EQ(optimum, NOOPTIMUM) << "a feasible model was called infeasible";
    if (fired != nullptr) ++*fired;
    return;
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(wcheck(w), "");
  ASSERT_EQ(activitiescurrent(w), "");
  std::vector<double> after;
  for (int32_t j = 0; j < w->ncols; ++j) after.push_back(w->lb[j]), after.push_back(w->ub[j]);
  for (int32_t i = 0; i < w->nrows; ++i) {
    for (double v : liverow(w, i)) after.push_back(v);
    after.push_back(w->rhs[i]);
  }
  if (fired != nullptr && (after != before || (recs == 0 && w->records != nullptr))) ++*fired;
  checkpresolved(d, model, w, optimum, true);
}

}  // namespace zelvon::test
