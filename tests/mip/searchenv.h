// Shared helpers of the tests that work on a set-up search of a small model: a fixture that
// sets searches up and frees them, and checks that what a search derived (its global bounds,
// the cuts in its pool) keeps every feasible point of the model.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "miptest.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace miptest {

class SearchEnv : public MipEnv {
 protected:
  // Builds the model and sets a search up on it; param (may be null) is an integer parameter
  // set to value on the model's environment first. The search is freed at tear-down.
  zelvon::mipsearch *setupsearch(const mipdef &s, const char *param = nullptr, int value = 0) {
    ZLVmodel *m = build(s);
    if (param != nullptr) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), param, value), 0);
    }
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *search = nullptr;
    EXPECT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    return search;
  }
  void TearDown() override {
    for (zelvon::mipsearch *s : searches) zelvon::mipfree(env, &s);
    MipEnv::TearDown();
  }

  zelvon::workctr wc;
  std::vector<zelvon::mipsearch *> searches;
};

// Every point lies within the search's global bounds. Use under ASSERT_NO_FATAL_FAILURE.
inline void expectboundskeep(zelvon::mipsearch *search,
                             const std::vector<std::vector<double>> &points) {
  const double *lb = zelvon::mipcurlb(search);
  const double *ub = zelvon::mipcurub(search);
  for (const auto &pt : points) {
    for (size_t j = 0; j < pt.size(); ++j) {
      ASSERT_GE(pt[j], lb[j] - 1e-9) << "column " << j;
      ASSERT_LE(pt[j], ub[j] + 1e-9) << "column " << j;
    }
  }
}

// No cut stored in the pool cuts off a point by more than tol. Use under
// ASSERT_NO_FATAL_FAILURE.
inline void expectpoolkeeps(const zelvon::cutpool *pool,
                            const std::vector<std::vector<double>> &points, double tol = 1e-9) {
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    const zelvon::mipcut *cut = pool->stored.cuts[k];
    for (const auto &pt : points) {
      ASSERT_LE(zelvon::cutviolation(cut, pt.data()), tol) << "stored cut " << k
                                                            << " cuts off a point";
    }
  }
}

}  // namespace miptest
