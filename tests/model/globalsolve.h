// Building blocks of the tables of models solved to their global optima: a model from its
// column data, linear rows and quadratic constraints from short lists.
#pragma once

#include <vector>

#include "modeltest.h"

namespace zelvon::test {

class globalsolvefixture : public modelfixture {
 public:
  ZLVmodel *model(int n, const double *obj, const double *lb, const double *ub, const char *vtype) {
    ZLVmodel *&m = keep(nullptr);
    EXPECT_EQ(ZLVnewmodel(env, &m, "global", n, const_cast<double *>(obj),
                          const_cast<double *>(lb), const_cast<double *>(ub),
                          const_cast<char *>(vtype), nullptr),
              0);
    return m;
  }
  static void row(ZLVmodel *m, std::vector<int> c, std::vector<double> v, char sense, double rhs) {
    ASSERT_EQ(ZLVaddconstr(m, static_cast<int>(c.size()), c.data(), v.data(), sense, rhs, nullptr),
              0);
  }
  // One quadratic constraint: linear part (cols, vals), terms (r, c, q), sense, rhs.
  static void qc(ZLVmodel *m, std::vector<int> lc, std::vector<double> lv, std::vector<int> qr,
                 std::vector<int> qcol, std::vector<double> qv, char sense, double rhs) {
    ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(lc.size()), lc.data(), lv.data(),
                            static_cast<int>(qr.size()), qr.data(), qcol.data(), qv.data(), sense,
                            rhs, nullptr),
              0);
  }
};

}  // namespace zelvon::test
