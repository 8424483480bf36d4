// Fixtures for tests on the simplex work area: a started environment with output off and a fresh
// work counter, a zeroed work area with a zeroed factor for the policy routines, a small model
// loaded from dense rows with its work area built by spxbuildwork, and the width-T factor of a
// basis given by statuses.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "lp/factor/lufactor.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

// Refactors the basis in the factor's header on request req until the factorization stops
// asking for another pass; the request is cleared afterwards.
template <typename T>
int spxrefactorloop(spxwork *w, workctr *wc, int32_t req = 1) {
  w->request = req;
  w->leaverow = -1;
  int rc;
  do {
    rc = lurefactor<T>(w, wc);
  } while (rc == LU_REFACTOR);
  w->request = 0;
  return rc;
}

// A started environment with output off and a fresh work counter.
class spxenvtest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  workctr wc{};

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    workctrinit(&wc, 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
};

// A zeroed work area on the environment with a zeroed double factor and the tolerances the
// policy routines read.
class spxzeroedworktest : public spxenvtest {
 protected:
  spxwork work{};
  lufactor<double> factor{};

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(spxenvtest::SetUp());
    work.env = env;
    work.factor = &factor;
    work.markowitztol = 0.0078125;
    work.infbound = 1e30;
    work.opttol = 1e-6;
    work.objscale = 1.0;
  }
};

// A model on the environment, loaded from dense rows; it is freed before the environment.
class spxmodeltest : public spxenvtest {
 protected:
  ZLVmodel *model = nullptr;

  void TearDown() override {
    ZLVfreemodel(model);
    spxenvtest::TearDown();
  }

  // Loads rows (dense, row-major) with senses and right-hand sides, and columns with costs and
  // bounds; ScaleFlag 0 keeps the numbers as given unless scale is set.
  void load(const std::vector<std::vector<double>> &a, std::vector<double> obj,
            std::vector<double> lb, std::vector<double> ub, std::vector<char> sense,
            std::vector<double> rhs, bool scale = false) {
    const int m = static_cast<int>(a.size()), n = static_cast<int>(obj.size());
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; i++) {
        if (a[i][j] == 0) continue;
        ind.push_back(i);
        val.push_back(a[i][j]);
      }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ASSERT_EQ(ZLVloadmodel(env, &model, "spx", n, m, 1, 0.0, obj.data(), sense.data(), rhs.data(),
                           beg.data(), len.data(), ind.data(), val.data(), lb.data(), ub.data(),
                           nullptr, nullptr, nullptr),
              0);
    setint("ScaleFlag", scale ? -1 : 0);
  }
  void setint(const char *name, int v) { ASSERT_EQ(ZLVsetintparam(model->env, name, v), 0); }

  // Builds the work area for algo (0 primal, 1 dual).
  spxwork *build(int algo) {
    EXPECT_EQ(spxbuildwork(model, algo, &wc), 0);
    return model->lpwork;
  }
};

// The model's work area built in width T, and the factor of a basis given by statuses.
template <typename T>
class spxwidthmodeltest : public spxmodeltest {
 protected:
  static constexpr int quad = sizeof(T) == sizeof(double) ? 0 : 1;
  spxwork *w = nullptr;

  // Loads the LP unscaled and builds the work area for algo in width T.
  void loadwork(int algo, const std::vector<std::vector<double>> &a, std::vector<double> obj,
                std::vector<double> lb, std::vector<double> ub, std::vector<char> sense,
                std::vector<double> rhs) {
    ASSERT_NO_FATAL_FAILURE(load(a, obj, lb, ub, sense, rhs));
    ASSERT_NO_FATAL_FAILURE(setint("Quad", quad));
    ASSERT_EQ(spxbuildwork(model, algo, &wc), 0);
    w = model->lpwork;
    ASSERT_NE(w, nullptr);
  }

  // Installs the statuses (>= 0 basic) and factors that basis afresh.
  void factorstatus(const std::vector<int32_t> &status) {
    spxsetvstat(w, status.data(), spxfactorof<T>(w)->basishead, nullptr);
    ASSERT_EQ(spxrefactorloop<T>(w, &wc), 0);
  }

  T *dj() { return spxwidthof<T>(w).dj; }
  // Entry of row i in column j (j >= n: the slack of row j - n).
  double column(int32_t j, int32_t i) const {
    if (j >= w->n) return j - w->n == i ? 1.0 : 0.0;
    for (int64_t t = w->colbeg[j]; t < w->colbeg[j] + w->colcnt[j]; t++) {
      if (w->colind[t] == i) return w->colval[t];
    }
    return 0.0;
  }

  // Solves B'y = rhs (transpose = false: B x = rhs) densely, B by basis position.
  std::vector<long double> densesolve(std::vector<long double> rhs, bool transpose) {
    const int32_t m = w->m;
    const int32_t *head = spxfactorof<T>(w)->basishead;
    std::vector<std::vector<long double>> a(m, std::vector<long double>(m + 1, 0));
    for (int32_t k = 0; k < m; k++) {
      for (int32_t i = 0; i < m; i++) {
        if (transpose) {
          a[k][i] = column(head[k], i);
        } else {
          a[i][k] = column(head[k], i);
        }
      }
    }
    for (int32_t k = 0; k < m; k++) a[k][m] = rhs[k];
    for (int32_t c = 0; c < m; c++) {
      int32_t piv = c;
      for (int32_t r = c + 1; r < m; r++) {
        if (std::fabs(static_cast<double>(a[r][c])) > std::fabs(static_cast<double>(a[piv][c])))
          piv = r;
      }
      std::swap(a[c], a[piv]);
      for (int32_t r = 0; r < m; r++) {
        if (r == c) continue;
        const long double f = a[r][c] / a[c][c];
        for (int32_t k = c; k <= m; k++) a[r][k] -= f * a[c][k];
      }
    }
    std::vector<long double> x(m);
    for (int32_t i = 0; i < m; i++) x[i] = a[i][m] / a[i][i];
    return x;
  }
};

}  // namespace zelvon::test
