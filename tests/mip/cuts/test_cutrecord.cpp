// Single cut records: creation, normalisation to unit Euclidean norm with the integrality kind
// and the scale back to the row as given, small coefficients moved into the right-hand side,
// the triviality test of empty cuts, and what filing in the pool makes of a cut: unit norm,
// duplicates found across a positive factor, lazy rows measured in their own units.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "miptest.h"
#include "mip/cuts/cutlist.h"
#include "searchenv.h"
#include "mip/search/mipsearch.h"

namespace {

using namespace zelvon;

class CutRecord : public miptest::SearchEnv {
 protected:
  // Four binaries and one continuous column in [0, 10] under one loose row (fractional on the
  // continuous column, which so stays continuous).
  mipsearch *smallsearch() {
    miptest::mipdef d;
    d.obj = {-1, -1, -1, -1, -1};
    d.lb.assign(5, 0.0);
    d.ub = {1, 1, 1, 1, 10};
    d.vtype = "BBBBC";
    d.rows = {miptest::row{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0.7}}, '<', 20}};
    return setupsearch(d, "Presolve", 0);
  }
};

double norm(const mipcut *c) {
  double s = 0.0;
  for (int32_t k = 0; k < c->nnz; ++k) s += c->val[k] * c->val[k];
  return std::sqrt(s);
}

TEST_F(CutRecord, NormalizeGivesUnitNormKindAndScale) {
  const struct {
    const char *name;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    double scale;  // the record's scale before normalising
    const char *types;
    char kind;
    std::vector<int32_t> sorted;
    double norm;  // the scale normalising multiplies in; 0: the cut becomes empty
  } cases[] = {
      {"integral on integers", {1, 0}, {3, 4}, 10, 1, "IIC", 'I', {0, 1}, 5},
      {"a continuous column", {2, 1}, {3, 4}, 10, 1, "IIC", 'C', {1, 2}, 5},
      {"fractional coefficient", {0, 1}, {0.5, 1}, 1, 1, "II", 'C', {0, 1}, std::sqrt(1.25)},
      {"fractional rhs", {0, 1}, {1, 1}, 1.5, 1, "II", 'C', {0, 1}, std::sqrt(2.0)},
      {"no column types", {0, 1}, {1, 1}, 1, 1, nullptr, 'C', {0, 1}, std::sqrt(2.0)},
      {"integral as first given", {1, 0}, {0.5, 1.5}, 2.5, 2, "II", 'I', {0, 1},
       std::sqrt(2.5)},
      {"negligible norm", {0, 1}, {1e-7, -2e-7}, 3, 1, "II", 'C', {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    mipcut cut{};
    cut.nnz = static_cast<int32_t>(ind.size());
    cut.ind = ind.data();
    cut.val = val.data();
    cut.sense = '<';
    cut.rhs = c.rhs;
    cut.scale = c.scale;
    // The row as first given, column by column.
    std::vector<double> given(3, 0.0);
    for (size_t k = 0; k < ind.size(); ++k) given[static_cast<size_t>(ind[k])] = c.scale * val[k];
    cutnormalize(&cut, c.types);
    EXPECT_EQ(cut.kind, c.kind);
    if (c.norm == 0) {
      EXPECT_EQ(cut.nnz, 0);
      EXPECT_EQ(cut.rhs, 0.0);
      EXPECT_EQ(cut.scale, 1.0);
      continue;
    }
    ASSERT_EQ(cut.nnz, static_cast<int32_t>(c.sorted.size()));
    EXPECT_NEAR(norm(&cut), 1.0, 1e-15);
    EXPECT_NEAR(cut.scale, c.scale * c.norm, 1e-12);
    for (int32_t k = 0; k < cut.nnz; ++k) {
      EXPECT_EQ(cut.ind[k], c.sorted[static_cast<size_t>(k)]);
      EXPECT_NEAR(cut.scale * cut.val[k], given[static_cast<size_t>(cut.ind[k])], 1e-12);
    }
    EXPECT_NEAR(cut.scale * cut.rhs, c.scale * c.rhs, 1e-12);
    cutscale(&cut);
    EXPECT_EQ(cut.scale, 1.0);
    EXPECT_NEAR(cut.rhs, c.scale * c.rhs, 1e-12);
  }
  // Without entries nothing changes.
  mipcut empty{};
  empty.rhs = -1.0;
  empty.scale = 1.0;
  cutnormalize(&empty, "I");
  EXPECT_EQ(empty.rhs, -1.0);
  EXPECT_EQ(empty.scale, 1.0);
}

TEST_F(CutRecord, NewCopiesScalesAndSortsTheEntries) {
  const int32_t ind[] = {3, 0, 2};
  const double val[] = {1.0, -2.0, 0.5};
  mipcut *cut = nullptr;
  ASSERT_EQ(cutnew(env, &cut, 3, ind, val, '<', 1.5, 2.0, CUT_COVER, 2, 1, 0, &wc), 0);
  ASSERT_NE(cut, nullptr);
  ASSERT_EQ(cut->nnz, 3);
  const int32_t wantind[] = {0, 2, 3};
  const double wantval[] = {-4.0, 1.0, 2.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cut->ind[k], wantind[k]);
    EXPECT_EQ(cut->val[k], wantval[k]);
  }
  EXPECT_EQ(cut->rhs, 3.0);
  EXPECT_EQ(cut->scale, 1.0);
  EXPECT_EQ(cut->kind, 'C');
  EXPECT_EQ(cut->listpos, -1);
  EXPECT_EQ(cut->rank, 2);
  EXPECT_EQ(cut->force, 1);
  EXPECT_EQ(cut->objthresh, -1e100);
  mipcut *copy = nullptr;
  ASSERT_EQ(cutdup(env, cut, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->ind, cut->ind);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(copy->val[k], cut->val[k]);
  cutfree(env, &cut);
  cutfree(env, &copy);
  EXPECT_EQ(cut, nullptr);
  cutfree(env, &cut);  // a cleared pointer is accepted
  mipcut *none = nullptr;
  ASSERT_EQ(cutnew(env, &none, 0, nullptr, nullptr, '<', 1.0, 1.0, CUT_COVER, 1, 0, 0, &wc), 0);
  EXPECT_EQ(none->ind, nullptr);
  EXPECT_EQ(none->val, nullptr);
  cutfree(env, &none);
}

TEST_F(CutRecord, DropSmallMovesTheLeastBoundIntoTheRhs) {
  const double lb[] = {0.0, -2.0, -1e30, 1.0};
  const double ub[] = {1.0, 3.0, 5.0, 1e30};
  const struct {
    const char *name;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    std::vector<int32_t> keptind;
    double newrhs;
  } cases[] = {
      {"nothing small", {0, 1}, {1.0, -2.0}, 4.0, {0, 1}, 4.0},
      {"positive takes the lower bound", {1, 0, 3}, {1e-11, 1.0, 2.0}, 4.0, {0, 3}, 4.0 + 2e-11},
      {"negative takes the upper bound", {0, 1}, {1.0, -1e-11}, 4.0, {0}, 4.0 + 3e-11},
      {"no lower bound empties the cut", {0, 2}, {1.0, 1e-11}, 4.0, {}, 0.0},
      {"no upper bound empties the cut", {3, 0}, {-1e-12, 1.0}, 4.0, {}, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    int32_t n = static_cast<int32_t>(ind.size());
    double rhs = c.rhs;
    const int32_t got = cutdropsmall(lb, ub, &n, &rhs, ind.data(), val.data(), 1e-10);
    EXPECT_EQ(got, n);
    ASSERT_EQ(n, static_cast<int32_t>(c.keptind.size()));
    for (int32_t k = 0; k < n; ++k) EXPECT_EQ(ind[static_cast<size_t>(k)], c.keptind[static_cast<size_t>(k)]);
    EXPECT_DOUBLE_EQ(rhs, c.newrhs);
  }
}

TEST_F(CutRecord, EmptyCutsAreTrivialWithinTheirTolerance) {
  const struct {
    char sense;
    double rhs;
    int trivial;
  } cases[] = {{'=', 9.9e-6, 1}, {'=', -9.9e-6, 1}, {'=', 1e-5, 0}, {'<', 0.0, 1},
               {'<', -9.9e-6, 1}, {'<', -1e-5, 0},  {'<', -1.0, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(cuttrivial(c.sense, c.rhs), c.trivial) << c.sense << " " << c.rhs;
  }
}

// Files x0 + x1 + x2 <= 2 (given as 3x0 + 3x1 + 3x2 <= 6 first, then unscaled): the pool holds it
// once, at unit norm and as an integral cut, and the row as given is scale times the stored one.
TEST_F(CutRecord, FiledCutsHaveUnitNormAndRepeatAcrossAFactor) {
  mipsearch *s = smallsearch();
  ASSERT_NE(s, nullptr);
  const int32_t ind[] = {2, 0, 1};
  const double three[] = {3.0, 3.0, 3.0};
  const double one[] = {1.0, 1.0, 1.0};
  int added = 0;
  ASSERT_EQ(cutaddpool(s, 3, ind, three, '<', CUT_COVER, 6.0, 0, &added, &wc), 0);
  ASSERT_EQ(added, 1);
  ASSERT_EQ(s->pool->stored.count, 1);
  const mipcut *cut = s->pool->stored.cuts[0];
  EXPECT_NEAR(norm(cut), 1.0, 1e-15);
  EXPECT_EQ(cut->kind, 'I');
  EXPECT_EQ(cut->rank, 1);
  for (int32_t k = 0; k < cut->nnz; ++k) {
    EXPECT_EQ(cut->ind[k], k);  // sorted
    EXPECT_NEAR(cut->scale * cut->val[k] / (cut->scale * cut->rhs), 0.5, 1e-12);
  }
  ASSERT_EQ(cutaddpool(s, 3, ind, one, '<', CUT_COVER, 2.0, 0, &added, &wc), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(s->pool->stored.count, 1);
  // The continuous column makes the cut continuous.
  const int32_t mixed[] = {0, 4};
  const double mval[] = {4.0, 1.0};
  ASSERT_EQ(cutaddpool(s, 2, mixed, mval, '<', CUT_MIR, 6.0, 0, &added, &wc), 0);
  ASSERT_EQ(added, 1);
  EXPECT_EQ(s->pool->stored.cuts[s->pool->stored.count - 1]->kind, 'C');
  EXPECT_NEAR(norm(s->pool->stored.cuts[s->pool->stored.count - 1]), 1.0, 1e-15);
}

// A cut left without entries (all its coefficients zero) is dropped when every point satisfies
// it; one that no point satisfies is filed, lazy rows and equations too: it proves the model
// infeasible.
TEST_F(CutRecord, EmptyCutsStayWhenNoPointSatisfiesThem) {
  miptest::mipdef d;
  d.obj = {-1.0, -1.0};
  d.vtype = "CC";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.5});
  mipsearch *s = setupsearch(d, "Presolve", 0);
  ASSERT_NE(s, nullptr);
  const int32_t ind[] = {0, 1};
  const double zero[] = {0.0, 0.0};
  const struct {
    const char *name;
    char sense;
    double rhs;
    int32_t lazy;
    int added;
  } cases[] = {
      {"0 <= 0", '<', 0.0, 0, 0},       {"0 <= -1", '<', -1.0, 0, 1},
      {"0 = 0", '=', 0.0, 0, 0},        {"0 = 0.5", '=', 0.5, 0, 1},
      {"lazy 0 <= 2", '<', 2.0, 1, 0},  {"lazy 0 <= -1", '<', -1.0, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int added = -1;
    // The other cuts are filed exact: propagating a row that no point satisfies would mark the
    // search infeasible before the cut is filed.
    ASSERT_EQ(cutaddpool(s, 2, ind, zero, c.sense, c.lazy != 0 ? CUT_LAZYROW : CUT_MIR, c.rhs,
                         c.lazy, &added, &wc, 0, 0, c.lazy != 0 ? 0 : 1),
              0);
    EXPECT_EQ(added, c.added);
  }
}

// A lazy row's violation is measured in the row's own units, whatever normalisation did to it:
// the tolerance is FeasibilityTol, absolute, on the row as given.
TEST_F(CutRecord, LazyRowsAreMeasuredInTheirOwnUnits) {
  miptest::mipdef d;
  const int n = 100;
  d.obj.assign(n, -1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.vtype.assign(n, 'C');
  miptest::row r;
  for (int j = 0; j < n; ++j) r.terms.push_back({j, 1.0});
  r.sense = '<';
  r.rhs = 100.0;
  d.rows = {r};
  mipsearch *s = setupsearch(d, "Presolve", 0);
  ASSERT_NE(s, nullptr);
  const double tol = s->feastol;
  std::vector<int32_t> all(n);
  for (int j = 0; j < n; ++j) all[static_cast<size_t>(j)] = j;
  const std::vector<double> ones(n, 1.0);
  const int32_t first[] = {0};
  const double big[] = {1e4};
  struct lazyrow {
    int32_t len;
    const int32_t *ind;
    const double *val;
    double rhs;
  };
  // 100 unit entries (norm 10) over rhs 0.5, and 1e4 x0 <= 5000: the tolerance holds for the row
  // as given, whatever its norm or its rhs.
  const lazyrow rows[] = {{n, all.data(), ones.data(), 0.5}, {1, first, big, 5000.0}};
  for (const lazyrow &l : rows) {
    int added = 0;
    ASSERT_EQ(cutaddpool(s, l.len, l.ind, l.val, '<', CUT_LAZYROW, l.rhs, 1, &added, &wc), 0);
    ASSERT_EQ(added, 1);
  }
  ASSERT_EQ(s->pool->lazy.count, 2);
  const struct {
    const char *name;
    int row;
    double over;  // amount x0 passes rhs / coefficient by
    int violated;
  } cases[] = {
      {"long row, violated", 0, 5 * tol, 1},
      {"long row, within", 0, 0.5 * tol, 0},
      {"large coefficient, violated", 1, 1.6 * tol / 1e4, 1},
      {"large coefficient, within", 1, 0.5 * tol / 1e4, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const lazyrow &l = rows[c.row];
    std::vector<double> x(n, 0.0);
    x[0] = l.rhs / l.val[0] + c.over;
    EXPECT_EQ(cutsviolated(s->pool->lazy.cuts + c.row, 1, 0, x.data(), tol), c.violated);
  }
}

// A cut written to the log: the plain form, and the detailed form with and without bounds,
// point and the grouping of terms at their smallest bound and at zero.
TEST_F(CutRecord, PrintWritesOneLinePerCut) {
  miptest::logrec log;
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, miptest::logcollect, &log), 0);
  int32_t ind[2] = {0, 2};
  double val[2] = {1.0, -2.5};
  mipcut cut{};
  cut.nnz = 2;
  cut.ind = ind;
  cut.val = val;
  cut.rhs = 3.0;
  for (char sense : {'<', '='}) {
    cut.sense = sense;
    log.lines.clear();
    cutprint(env, &cut);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], sense == '=' ? " +1x0 -2.5x2 == 3\n" : " +1x0 -2.5x2 <= 3\n");
  }
  const int32_t idx[4] = {0, 1, 2, 3};
  const double a[4] = {2.0, 1.0, -1.0, -3.0};
  const double lb[4] = {0, 0, 0, 0};
  const double ub[4] = {1, 1, 1, 1};
  const double x[4] = {0, 0.5, 1, 0};
  const char types[4] = {'B', 'C', 'B', 'B'};
  struct printcase {
    const char *what;
    bool bounds, point;
    int collapse;
    int32_t type, rank;
    const char *line;
  };
  const printcase cases[] = {
      {"bare", false, false, 0, 3, 1,
       "(cuttype 3) (rank = 1) (len = 4)  +2 B0 +1 C1 -1 B2 -3 B3 <= 1\n"},
      {"bounds and point", true, true, 0, -1, -1,
       "(len = 4)  +2 B0[0,1][0] +1 C1[0,1][0.5] -1 B2[0,1][1] -3 B3[0,1][0] <= 1 (viol: -1.5)\n"},
      // x0 and x2 sit where their terms are smallest, x3 is at zero: only x1 is written alone.
      {"grouped", true, true, 1, 7, -1,
       "(cuttype 7) (len = 4)  +1 C1[0,1][0.5] + ...[-1,2][-1]... + ...[-3,0]... <= 1 (viol: -0.5)\n"},
  };
  for (const printcase &c : cases) {
    log.lines.clear();
    cutprintdetail(env, c.bounds ? lb : nullptr, c.bounds ? ub : nullptr, types,
                   c.point ? x : nullptr, c.type, 1.0, c.rank, 4, idx, a, '<', c.collapse);
    ASSERT_EQ(log.lines.size(), 1u) << c.what;
    EXPECT_EQ(log.lines[0], c.line) << c.what;
  }
}

}  // namespace
