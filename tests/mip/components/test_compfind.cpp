// Connected components of a whole model: the groups of columns and constraints linked through
// shared columns, over rows, SOS constraints, quadratic and general constraints and cones,
// restricted by column and constraint masks, and through the quadratic objective on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "mip/components/compfind.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using groupset = std::set<std::set<int32_t>>;

class CompFind : public miptest::MipEnv {
 protected:
  // Columns 0 .. 9 in [0, 1]. Elements: rows 10 .. 13, the SOS 14, the quadratic constraint
  // 15, the general constraint 16, the cone 17.
  //   row 10: x0 + x1 <= 1     row 11: x1 + x2 <= 1     row 12: x5 <= 1
  //   row 13: x7 + x0 <= 1     SOS 14: {x3, x4}         quadratic 15: x8 + x8 * x8 <= 1
  //   general 16: x9 = max(x8)  cone 17: {x9, x8}
  // x6 lies in no constraint. Objective term x3 * x5.
  ZLVmodel *model() {
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &m, "f", 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    models.push_back(m);
    const int r0[] = {0, 1}, r1[] = {1, 2}, r2[] = {5}, r3[] = {7, 0};
    const double one[] = {1, 1};
    EXPECT_EQ(ZLVaddconstr(m, 2, r0, one, '<', 1, nullptr), 0);
    EXPECT_EQ(ZLVaddconstr(m, 2, r1, one, '<', 1, nullptr), 0);
    EXPECT_EQ(ZLVaddconstr(m, 1, r2, one, '<', 1, nullptr), 0);
    EXPECT_EQ(ZLVaddconstr(m, 2, r3, one, '<', 1, nullptr), 0);
    const int type = 1, beg = 0, sos[] = {3, 4};
    const double wt[] = {1, 2};
    EXPECT_EQ(ZLVaddsos(m, 1, 2, &type, &beg, sos, wt), 0);
    const int lin = 8, qr = 8, qc = 8;
    const double lv = 1, qv = 1;
    EXPECT_EQ(ZLVaddqconstr(m, 1, &lin, &lv, 1, &qr, &qc, &qv, '<', 1, nullptr), 0);
    const int arg = 8;
    EXPECT_EQ(ZLVaddgenconstrMax(m, nullptr, 9, 1, &arg, -1e100), 0);
    const int cone[] = {9, 8};
    EXPECT_EQ(ZLVaddcone(m, 2, cone), 0);
    const int q0 = 3, q1 = 5;
    const double q = 1;
    EXPECT_EQ(ZLVaddqpterms(m, 1, &q0, &q1, &q), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  groupset find(ZLVmodel *m, const int32_t *colmask, const int32_t *consmask, int32_t objflag) {
    const mdldata &d = *m->data;
    const size_t total = static_cast<size_t>(d.numvars + d.numconstrs + d.numsos +
                                             d.numqconstrs + d.numgenconstrs + d.numcones);
    std::vector<int32_t> starts(total + 1, -1), list(total, -1);
    int32_t groups = -1;
    workctr wc;
    workctrinit(&wc, 0);
    EXPECT_EQ(compfind(env, m, colmask, consmask, &groups, starts.data(), list.data(), objflag,
                       &wc),
              0);
    EXPECT_GT(wc.work, 0.0);
    groupset out;
    for (int32_t k = 0; k < groups; ++k) {
      out.insert(std::set<int32_t>(list.begin() + starts[k], list.begin() + starts[k + 1]));
    }
    return out;
  }
};

TEST_F(CompFind, GroupsFollowTheSharedColumns) {
  ZLVmodel *m = model();
  EXPECT_EQ(m->data->rowbeg, nullptr);
  // Constraint mask without row 13, column mask without x5.
  std::vector<int32_t> consmask(8, 1);
  consmask[3] = 0;
  std::vector<int32_t> colmask(10, 1);
  colmask[5] = 0;
  struct scase {
    const char *what;
    const int32_t *colmask;
    const int32_t *consmask;
    int32_t objflag;
    groupset expected;
  };
  const groupset base = {{0, 1, 2, 7, 10, 11, 13}, {3, 4, 14}, {5, 12}, {8, 9, 15, 16, 17}};
  const std::vector<scase> cases = {
      // The objective is left out; x6 links nothing and is listed nowhere; the single-column row
      // 12 forms a group of two.
      {"whole model", nullptr, nullptr, 1, base},
      // The objective term x3 * x5 joins the SOS group and the group of row 12.
      {"with the objective",
       nullptr,
       nullptr,
       0,
       {{0, 1, 2, 7, 10, 11, 13}, {3, 4, 5, 12, 14}, {8, 9, 15, 16, 17}}},
      // x7 lay only in the masked row 13, which is listed nowhere.
      {"constraint mask",
       nullptr,
       consmask.data(),
       1,
       {{0, 1, 2, 10, 11}, {3, 4, 14}, {5, 12}, {8, 9, 15, 16, 17}}},
      // Row 12 has no column left; the objective term loses x5 as well.
      {"column mask",
       colmask.data(),
       nullptr,
       0,
       {{0, 1, 2, 7, 10, 11, 13}, {3, 4, 14}, {8, 9, 15, 16, 17}}},
  };
  for (const scase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find(m, c.colmask, c.consmask, c.objflag), c.expected);
  }
  // The row-wise copy built for the call is gone again.
  EXPECT_EQ(m->data->rowbeg, nullptr);
}

// The columns of a general constraint: each distinct one once in first-visit order, the words of
// the listed columns cleared whatever bits the caller kept there.
TEST_F(CompFind, GeneralConstraintColumnsOnceEach) {
  ZLVmodel *m = nullptr;
  char vtype[] = {'C', 'B', 'C', 'C', 'C', 'C', 'C', 'C'};  // the indicator's column is binary
  ASSERT_EQ(ZLVnewmodel(env, &m, "g", 8, nullptr, nullptr, nullptr, vtype, nullptr), 0);
  models.push_back(m);
  const int vars[] = {2, 5, 5};
  ASSERT_EQ(ZLVaddgenconstrMax(m, nullptr, 2, 3, vars, -1e100), 0);
  const int ind[] = {4, 6};
  const double val[] = {1, 2};
  ASSERT_EQ(ZLVaddgenconstrIndicator(m, nullptr, 1, 1, 2, ind, val, '<', 3), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 7, 3), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(m->data->numgenconstrs, 3);
  struct gcase {
    int32_t index;
    std::vector<int32_t> cols;
  };
  const std::vector<gcase> cases = {{0, {2, 5}}, {1, {1, 4, 6}}, {2, {7, 3}}};
  std::vector<int32_t> flags(8, 0x7);
  std::vector<int32_t> list(8, -1);
  for (const gcase &c : cases) {
    SCOPED_TRACE(c.index);
    int32_t count = -1;
    gccolumnsclr(m, flags.data(), c.index, &count, list.data());
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + std::max(count, 0)), c.cols);
    for (int32_t j : c.cols) EXPECT_EQ(flags[j], 0) << j;
  }
  // gccolumns alone marks repeated columns.
  std::vector<int32_t> marks(8, 0);
  gccolumns(*m->data->genconstrs[0], marks.data(), nullptr, nullptr);
  EXPECT_EQ(marks[2], GC_COLSEEN | GC_COLREPEAT);
  EXPECT_EQ(marks[5], GC_COLSEEN | GC_COLREPEAT);
}

}  // namespace
