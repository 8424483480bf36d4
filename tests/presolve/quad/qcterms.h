// Quadratic constraints in the presolve tests: a constraint's definition added to a model, and
// the terms of a working model's constraint compared with the expected ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "preharness.h"

namespace zelvon::test {

struct qcdef {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense = '<';
  double rhs = 0;
};

inline void addqc(ZLVmodel *m, const qcdef &q) {
  std::vector<int> li, qi, qj;
  std::vector<double> lv, qv;
  for (const auto &[j, v] : q.lin) li.push_back(j), lv.push_back(v);
  for (const auto &[i, j, v] : q.quad) qi.push_back(i), qj.push_back(j), qv.push_back(v);
  ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(),
                          static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data(), q.sense,
                          q.rhs, nullptr),
            0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
}

using termmap = std::map<std::pair<int, int>, double>;

// The terms of quadratic constraint k of the working model: linear ones under (j, -1), products
// under (min, max).
inline termmap termsof(const prewmodel *w, int32_t k) {
  termmap t;
  for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) t[{w->qclind[p], -1}] += w->qclval[p];
  for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
    const int i = std::min(w->qcqrow[p], w->qcqcol[p]), j = std::max(w->qcqrow[p], w->qcqcol[p]);
    t[{i, j}] += w->qcqval[p];
  }
  return t;
}

inline void expectterms(const termmap &got, const termmap &want) {
  EXPECT_EQ(got.size(), want.size());
  for (const auto &[key, v] : want) {
    const auto it = got.find(key);
    ASSERT_NE(it, got.end()) << key.first << " " << key.second;
    EXPECT_NEAR(it->second, v, 1e-12) << key.first << " " << key.second;
  }
}

}  // namespace zelvon::test
