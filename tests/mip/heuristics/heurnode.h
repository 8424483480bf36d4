// Shared helpers of the tests of the dive and fixing heuristics: a search set up on a small
// model with its root processed (presolve off, so that the search's columns are the model's),
// a point handed to it as incumbent, and the check that every point the search stored is
// feasible for the model as written.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"

namespace heurtest {

// Parameters for the tests' searches: one thread, no cuts, and no rows merged at set-up.
inline void quietparams(ZLVmodel *m) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
}

// The two-knapsack model of miptest::knapsacks (minimised) with its binary bounds written out.
inline miptest::mipdef knapsack(unsigned seed, int n) {
  double best = 0.0;
  miptest::mipdef d = miptest::knapsacks(seed, n, 1, &best);
  d.lb.assign(static_cast<size_t>(n), 0.0);
  d.ub.assign(static_cast<size_t>(n), 1.0);
  d.vtype.assign(static_cast<size_t>(n), 'B');
  return d;
}

// The store's points, each dense in the search's columns.
inline std::vector<std::vector<double>> storedpoints(const zelvon::mipsearch *s) {
  std::vector<std::vector<double>> out;
  const zelvon::solstore *store = s->main->store;
  for (int32_t k = 0; store != nullptr && k < store->count; ++k) {
    std::vector<double> x(static_cast<size_t>(s->prob.n));
    int found = 0;
    zelvon::solstoreget(store, k, x.data(), &found);
    if (found != 0) out.push_back(x);
  }
  return out;
}

// Every stored point meets the bounds, rows and integrality of the model d as written (a
// minimisation model; its objective is the stored one). Use under ASSERT_NO_FATAL_FAILURE.
inline void expectstorefeasible(const zelvon::mipsearch *s, const miptest::mipdef &d) {
  const zelvon::solstore *store = s->main->store;
  const auto points = storedpoints(s);
  for (size_t k = 0; k < points.size(); ++k) {
    const std::vector<double> &x = points[k];
    for (size_t j = 0; j < x.size(); ++j) {
      ASSERT_GE(x[j], d.lb[j] - 1e-6) << "point " << k << " column " << j;
      ASSERT_LE(x[j], d.ub[j] + 1e-6) << "point " << k << " column " << j;
      if (d.vtype[j] != 'C') {
        ASSERT_LE(std::fabs(x[j] - std::round(x[j])), 1e-5) << "point " << k << " column " << j;
      }
    }
    std::vector<double> r(x);
    for (size_t j = 0; j < r.size(); ++j) {
      if (d.vtype[j] != 'C') r[j] = std::round(r[j]);
    }
    ASSERT_TRUE(miptest::feasible(d, r)) << "point " << k;
    ASSERT_NEAR(store->entries[k].obj, miptest::pointobjective(d, x), 1e-6) << "point " << k;
  }
}

// Hands x (the model's columns) to the search as a solution; true when it became the
// incumbent.
inline bool giveincumbent(zelvon::mipsearch *s, const std::vector<double> &x, zelvon::workctr *wc) {
  int improved = 0;
  EXPECT_EQ(zelvon::solsubmit(s, nullptr, x.data(), zelvon::SOL_HEURISTIC, &improved, wc), 0);
  return improved != 0;
}

// The least objective over the enumerated points (1e100 when none).
inline double bestof(const miptest::mipdef &d, const std::vector<std::vector<double>> &points) {
  double best = 1e100;
  for (const auto &pt : points) best = std::min(best, miptest::pointobjective(d, pt));
  return best;
}

// The worst feasible point (largest objective), the incumbent a neighbourhood starts from.
inline std::vector<double> worstof(const miptest::mipdef &d,
                                   const std::vector<std::vector<double>> &points) {
  std::vector<double> worst;
  double v = -1e100;
  for (const auto &pt : points) {
    const double o = miptest::pointobjective(d, pt);
    if (o > v) {
      v = o;
      worst = pt;
    }
  }
  return worst;
}

}  // namespace heurtest
