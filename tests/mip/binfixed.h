// Small mixed models with their binaries fixed, for the validity tests of cuts over flows: the
// largest value of a linear function over the points whose binaries take a given setting (an
// LP over the other columns), the optimum by enumerating the settings, and the check that a cut
// holds at every setting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "miptest.h"

namespace miptest {

class BinFixed : public MipEnv {
 protected:
  static int nbinaries(const mipdef &s) {
    return static_cast<int>(std::count(s.vtype.begin(), s.vtype.end(), 'B'));
  }

  // The LP relaxation's point of the model; empty when the relaxation has none.
  std::vector<double> lppoint(const mipdef &s) {
    mipdef t = s;
    std::fill(t.vtype.begin(), t.vtype.end(), 'C');
    ZLVmodel *m = build(t);
    EXPECT_EQ(ZLVoptimize(m), 0);
    if (intattr(m, "Status") != ZLV_OPTIMAL) return {};
    std::vector<double> x(s.obj.size());
    EXPECT_EQ(ZLVgetdblattrarray(m, "X", 0, static_cast<int>(x.size()), x.data()), 0);
    return x;
  }

  // The largest value of sum val[q] x_ind[q] over the model's points with the binaries at bits
  // (bit b for the b-th binary in column order); -1e100 when that setting has no point.
  double lpmax(const mipdef &s, int32_t len, const int32_t *ind, const double *val, unsigned bits) {
    mipdef t = s;
    std::fill(t.obj.begin(), t.obj.end(), 0.0);
    for (int32_t q = 0; q < len; ++q) t.obj[ind[q]] += val[q];
    int b = 0;
    for (size_t j = 0; j < t.obj.size(); ++j) {
      if (s.vtype[j] == 'C') continue;
      t.lb[j] = t.ub[j] = ((bits >> b++) & 1u) != 0 ? 1.0 : 0.0;
      t.vtype[j] = 'C';
    }
    t.sense = -1;
    ZLVmodel *m = build(t);
    EXPECT_EQ(ZLVoptimize(m), 0);
    const int st = intattr(m, "Status");
    double v = -1e100;
    if (st != ZLV_INFEASIBLE && st != ZLV_INF_OR_UNBD) {
      EXPECT_EQ(st, ZLV_OPTIMAL);
      v = dblattr(m, "ObjVal");
    }
    // Thousands of these per test: each is freed at once.
    models.pop_back();
    ZLVfreemodel(m);
    return v;
  }

  // The least objective over the settings of the binaries; 1e100 when none has a point.
  double enumoptimum(const mipdef &s) {
    std::vector<int32_t> ind(s.obj.size());
    std::vector<double> val(s.obj.size());
    for (size_t j = 0; j < s.obj.size(); ++j) {
      ind[j] = static_cast<int32_t>(j);
      val[j] = -s.obj[j];
    }
    double best = 1e100;
    for (unsigned bits = 0; bits < (1u << nbinaries(s)); ++bits) {
      const double v = lpmax(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), bits);
      if (v > -1e99) best = std::min(best, -v);
    }
    return best;
  }

  // The cut sum val x <= rhs holds at every setting of the binaries (within tol).
  void expectvalid(const mipdef &s, int32_t len, const int32_t *ind, const double *val, double rhs,
                   double tol) {
    for (unsigned bits = 0; bits < (1u << nbinaries(s)); ++bits) {
      const double v = lpmax(s, len, ind, val, bits);
      ASSERT_LE(v, rhs + tol) << "binaries " << bits << " reach " << v;
    }
  }
};

}  // namespace miptest
