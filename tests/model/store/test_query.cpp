// Model-data queries: every query returns what the caller gave, although the data is held in
// the internal form (and scaled in place while a solve runs).
#include <cstring>
#include <string>
#include <vector>

#include "modeltest.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

// max 1 x0 - 2 x1 + 3 x2 + 4 x3 + 5  subject to
//   r0:  x0 + 2 x1            <= 4
//   r1:  x0        - x2       >= -2
//   r2:               3 x3    =  1
//   r3:       -x1   + 0.5 x3  >= 1
// with a coefficient of 1e-14 on (r2, x0) that is not stored.
struct querymodel {
  std::vector<double> obj{1, -2, 3, 4};
  // Row 3 uses the letter form 'G', so both spellings of a greater-or-equal row go through the
  // load.
  std::vector<char> sense{'<', '>', '=', 'G'};
  std::vector<double> rhs{4, -2, 1, 1};
  // Column j owns the vlen[j] entries of vind and vval from vbeg[j] on. Column 1 starts at 3 with
  // length 2, which gives rows 0 and 3 with values 2 and -1.
  std::vector<int> vbeg{0, 3, 5, 6};
  std::vector<int> vlen{3, 2, 1, 2};
  std::vector<int> vind{0, 1, 2, 0, 3, 1, 2, 3};
  std::vector<double> vval{1, 1, 1e-14, 2, -1, -1, 3, 0.5};
  // The caller's matrix as it reads back (the small coefficient gone).
  double dense[4][4] = {{1, 2, 0, 0}, {1, 0, -1, 0}, {0, 0, 0, 3}, {0, -1, 0, 0.5}};

  // Sense -1 makes this a maximization and 5.0 is the objective constant. The arrays are members,
  // so a test can compare against the same numbers later.
  int load(ZLVenv *env, ZLVmodel **modelP) {
    return ZLVloadmodel(env, modelP, nullptr, 4, 4, -1, 5.0, obj.data(), sense.data(), rhs.data(),
                        vbeg.data(), vlen.data(), vind.data(), vval.data(), nullptr, nullptr,
                        nullptr, nullptr, nullptr);
  }
};

class QueryTest : public modelfixture {
 protected:
  void SetUp() override {
    modelfixture::SetUp();
    // The load writes the handle into the slot that keep() adds to models, so model can be taken
    // from models.back() only after this call.
    ASSERT_EQ(q.load(env, &keep(nullptr)), 0) << message();
    model = models.back();
  }

  // Checks every coefficient, all columns and all rows against the dense matrix.
  void expectcallersmatrix(const char *what) {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        // The start value -99 appears nowhere in the matrix, so a query that returns 0 without
        // writing its result is noticed even where the expected coefficient is 0.
        double v = -99;
        ASSERT_EQ(ZLVgetcoeff(model, i, j, &v), 0);
        EXPECT_DOUBLE_EQ(v, q.dense[i][j]) << what << " coefficient " << i << "," << j;
      }
    }
    int nnz = -1;
    int beg[4];
    int ind[8];
    double val[8];
    ASSERT_EQ(ZLVgetvars(model, &nnz, beg, ind, val, 0, 4), 0);
    // Eight entries were loaded and the 1e-14 one was dropped, which leaves seven.
    ASSERT_EQ(nnz, 7);
    for (int j = 0; j < 4; ++j) {
      // The query fills one start per column and no closing entry, so the last column ends at nnz.
      // The row loop below works the same way.
      int end = j < 3 ? beg[j + 1] : nnz;
      for (int k = beg[j]; k < end; ++k) {
        EXPECT_DOUBLE_EQ(val[k], q.dense[ind[k]][j]) << what << " column " << j;
      }
    }
    ASSERT_EQ(ZLVgetconstrs(model, &nnz, beg, ind, val, 0, 4), 0);
    ASSERT_EQ(nnz, 7);
    for (int i = 0; i < 4; ++i) {
      int end = i < 3 ? beg[i + 1] : nnz;
      int previous = -1;
      for (int k = beg[i]; k < end; ++k) {
        EXPECT_GT(ind[k], previous) << "row entries in column order";
        previous = ind[k];
        EXPECT_DOUBLE_EQ(val[k], q.dense[i][ind[k]]) << what << " row " << i;
      }
    }
  }

  querymodel q;
  ZLVmodel *model = nullptr;
};

TEST_F(QueryTest, MatrixQueriesReturnTheCallersCoefficients) {
  expectcallersmatrix("unscaled");
  // The '>' rows are held negated.
  EXPECT_EQ(model->data->vval[1], -1.0);
}

TEST_F(QueryTest, RangesAndCountOnlyCalls) {
  size_t nnz64 = 0;
  size_t beg64[2];
  int ind[8];
  double val[8];
  // Takes two columns from column 1 on. The starts count from the beginning of the returned slice,
  // so column 1 begins at 0 and column 2 at 2, although they sit at 3 and 5 in the caller's
  // arrays.
  ASSERT_EQ(ZLVXgetvars(model, &nnz64, beg64, ind, val, 1, 2), 0);
  EXPECT_EQ(nnz64, 3u);
  EXPECT_EQ(beg64[0], 0u);
  EXPECT_EQ(beg64[1], 2u);
  EXPECT_EQ(std::vector<int>(ind, ind + 3), (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(std::vector<double>(val, val + 3), (std::vector<double>{2, -1, -1}));

  // Row 3 is held negated, so this also checks that a partial row query restores the signs.
  ASSERT_EQ(ZLVXgetconstrs(model, &nnz64, beg64, ind, val, 3, 1), 0);
  EXPECT_EQ(nnz64, 2u);
  EXPECT_EQ(std::vector<int>(ind, ind + 2), (std::vector<int>{1, 3}));
  EXPECT_EQ(std::vector<double>(val, val + 2), (std::vector<double>{-1, 0.5}));

  int nnz = -1;
  ASSERT_EQ(ZLVgetvars(model, &nnz, nullptr, nullptr, nullptr, 0, 4), 0);
  EXPECT_EQ(nnz, 7);
  nnz = -1;
  // A null start array is accepted even when index and value arrays are passed. The count covers
  // rows 0 and 1 with two entries each.
  ASSERT_EQ(ZLVgetconstrs(model, &nnz, nullptr, ind, val, 0, 2), 0);
  EXPECT_EQ(nnz, 4);
  nnz = -1;
  // The int version accepts a length of zero or less and reports 0 entries, whatever the start.
  // ZLVXgetvars rejects a zero length, as the failure table below shows.
  EXPECT_EQ(ZLVgetvars(model, &nnz, nullptr, nullptr, nullptr, 99, 0), 0) << "no range check";
  EXPECT_EQ(nnz, 0);
  EXPECT_EQ(ZLVgetconstrs(model, &nnz, nullptr, nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(nnz, 0);
}

struct failcase {
  const char *what;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must work
  // from the model they receive.
  int (*call)(ZLVmodel *model);
  int code;
  const char *msg;
};

TEST_F(QueryTest, FailuresGiveTheSpecificMessageFirst) {
  static const failcase cases[] = {
      {"row out of range",
       [](ZLVmodel *m) {
         double v;
         return ZLVgetcoeff(m, 4, 0, &v);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Row index 4 out of range in coefficient query"},
      {"column out of range",
       [](ZLVmodel *m) {
         double v;
         return ZLVgetcoeff(m, 0, -1, &v);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Column index -1 out of range in coefficient query"},
      {"coefficient address missing", [](ZLVmodel *m) { return ZLVgetcoeff(m, 0, 0, nullptr); },
       ZLV_ERROR_NULL_ARGUMENT, "Failed to retrieve coefficient"},
      {"variable range",
       [](ZLVmodel *m) {
         size_t n;
         // The second number in the message is start plus length, 3 + 2 = 5, not the last index
         // asked for. The constraint case follows the same rule: -1 + 2 = 1.
         return ZLVXgetvars(m, &n, nullptr, nullptr, nullptr, 3, 2);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Invalid index range for variable query: [3, 5]"},
      {"variable range of zero length",
       [](ZLVmodel *m) {
         size_t n;
         return ZLVXgetvars(m, &n, nullptr, nullptr, nullptr, 0, 0);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Invalid index range for variable query: [0, 0]"},
      {"constraint range",
       [](ZLVmodel *m) {
         int n;
         return ZLVgetconstrs(m, &n, nullptr, nullptr, nullptr, -1, 2);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Invalid index range for constraint query: [-1, 1]"},
      {"count address missing",
       [](ZLVmodel *m) { return ZLVgetvars(m, nullptr, nullptr, nullptr, nullptr, 0, 1); },
       ZLV_ERROR_NULL_ARGUMENT, "Failed to retrieve variables"},
      {"SOS range on a model without SOS",
       [](ZLVmodel *m) {
         int n;
         return ZLVgetsos(m, &n, nullptr, nullptr, nullptr, nullptr, 0, 1);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Invalid index range for SOS query: [0, 1]"},
      {"quadratic constraint index",
       [](ZLVmodel *m) {
         int l;
         int n;
         // Both count addresses are given so that the index is the only thing wrong with the call.
         return ZLVgetqconstr(m, 0, &l, nullptr, nullptr, &n, nullptr, nullptr, nullptr);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Invalid index (0) for quadratic constraint query"},
      {"piecewise-linear index",
       [](ZLVmodel *m) {
         int n;
         return ZLVgetpwlobj(m, 4, &n, nullptr, nullptr);
       },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Invalid variable index for getpwobj query"},
      {"general constraint index",
       [](ZLVmodel *m) { return ZLVgetgenconstrAbs(m, 5, nullptr, nullptr); },
       ZLV_ERROR_INDEX_OUT_OF_RANGE, "Invalid index range for general constraint query: 5"},
      {"Q count address missing",
       [](ZLVmodel *m) { return ZLVgetq(m, nullptr, nullptr, nullptr, nullptr); },
       ZLV_ERROR_NULL_ARGUMENT, "Failed to retrieve Q matrix"},
  };
  // The cases share one model, so each failure has to replace the message left by the one before.
  for (const failcase &c : cases) {
    EXPECT_EQ(c.call(model), c.code) << c.what;
    EXPECT_EQ(message(), c.msg) << c.what;
  }
  double v;
  ASSERT_EQ(ZLVgetcoeff(model, 0, 0, &v), 0);
  EXPECT_EQ(message(), "") << "success clears the message";
}

TEST_F(QueryTest, HandleChecksComeFirst) {
  double v;
  EXPECT_EQ(ZLVgetcoeff(nullptr, 0, 0, &v), ZLV_ERROR_NULL_ARGUMENT);
  // Setting busy by hand stands for a running solve. The arguments are otherwise valid, so the
  // code can come only from the handle check.
  model->busy = 1;
  EXPECT_EQ(ZLVgetcoeff(model, 0, 0, &v), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  int n;
  EXPECT_EQ(ZLVgetq(model, &n, nullptr, nullptr, nullptr), ZLV_ERROR_OPTIMIZATION_IN_PROGRESS);
  model->busy = 0;
}

TEST_F(QueryTest, ScaledAndNegatedDataReadsBackUnchanged) {
  // Scale the stored data in place as the scaling code does: coefficient * rowscale * colscale.
  mdldata *d = model->data;
  // The factors are powers of two, so scaling and unscaling these values loses no bits.
  const double colscale[] = {2, 0.5, 4, 0.25};
  const double rowscale[] = {8, 0.125, 2, 0.5};
  // One block holds both vectors, columns first. rowscale points into its middle and must not be
  // released separately.
  auto *scale = static_cast<double *>(envmalloc(model->env, sizeof(double) * 8));
  ASSERT_NE(scale, nullptr);
  std::memcpy(scale, colscale, sizeof colscale);
  std::memcpy(scale + 4, rowscale, sizeof rowscale);
  d->colscale = scale;
  d->rowscale = scale + 4;
  for (int j = 0; j < 4; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      // For (r0, x1) the stored 2 becomes 2 * 8 * 0.5 = 8. For (r1, x0) the already negated -1
      // becomes -1 * 0.125 * 2 = -0.25.
      d->vval[k] *= rowscale[d->vind[k]] * colscale[j];
    }
  }
  // A row-wise copy built earlier would not follow edits made directly in vval, so it is dropped
  // before rows are queried.
  statfreerowmatrix(model);
  expectcallersmatrix("scaled");

  // A column whose only finite bound is the upper one, kept negated by the LP code.
  d->bndflags[2] = BND_LOINF;
  d->negcols = 1;
  // The one entry, (r1, x2), was given as -1, is held as 1 because of its row, is scaled to 0.5
  // and becomes -0.5 here. Reading it back must undo the scale and both sign changes.
  for (int64_t k = d->vbeg[2]; k < d->vbeg[2] + d->vlen[2]; ++k) d->vval[k] = -d->vval[k];
  // Needed again, because the row queries in the previous check may have built a new row-wise
  // copy.
  statfreerowmatrix(model);
  expectcallersmatrix("scaled with a negated column");
}

TEST_F(QueryTest, QuadraticObjectiveReadsBackWithTheCallersSign) {
  // The same stored numbers are loaded for both senses and must read back alike: halved, with no
  // sign change for maximization.
  for (int sense : {1, -1}) {
    const int64_t vbeg[] = {0, 0};
    const int vlen[] = {0, 0};
    const int qrow[] = {0, 0};
    const int qcol[] = {0, 1};
    const double stored[] = {3.0, -1.0};  // twice the caller's 1.5 and -0.5
    ZLVmodel *&qm = keep(nullptr);
    ASSERT_EQ(mdlloadcsc(env, &qm, 1, 1, nullptr, 2, 0.0, 0, sense, nullptr, nullptr, nullptr, vbeg,
                         vlen, nullptr, nullptr, nullptr, nullptr, nullptr, 2, qrow, qcol, stored,
                         nullptr, nullptr, 1),
              0);
    int n = -1;
    int rows[2];
    int cols[2];
    double vals[2];
    ASSERT_EQ(ZLVgetq(qm, &n, rows, cols, vals), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(rows[1], 0);
    EXPECT_EQ(cols[1], 1);
    EXPECT_EQ(vals[0], 1.5) << "sense " << sense;
    EXPECT_EQ(vals[1], -0.5) << "sense " << sense;
  }
}

// SOS, quadratic constraints and piecewise-linear objectives are filled by the model update;
// here the arrays are written into the data directly.
template <typename T>
T *copyin(ZLVenv *env, std::initializer_list<T> values) {
  // The block comes from the model's environment because it becomes part of the model's data. T
  // follows the literals, so double fields need 1.0 rather than 1.
  auto *p = static_cast<T *>(envmalloc(env, sizeof(T) * values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

TEST_F(QueryTest, SosQuadraticConstraintsAndPiecewiseLinear) {
  mdldata *d = model->data;
  ZLVenv *e = model->env;
  d->numsos = 2;
  d->sostype = copyin(e, {1, 2});
  // The stored starts have one entry more than there are sets: set 0 covers entries 0 to 1 and set
  // 1 covers 2 to 4. The query returns starts without that closing entry.
  d->sosbeg = copyin(e, {0, 2, 5});
  d->sosind = copyin(e, {0, 1, 1, 2, 3});
  d->sosweight = copyin(e, {1.0, 2.0, 1.0, 2.0, 3.0});
  int n = -1;
  int types[2];
  int beg[2];
  int ind[5];
  double weight[5];
  ASSERT_EQ(ZLVgetsos(model, &n, types, beg, ind, weight, 0, 2), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::vector<int>(types, types + 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::vector<int>(beg, beg + 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(std::vector<int>(ind, ind + 5), (std::vector<int>{0, 1, 1, 2, 3}));
  // Asking for the second set alone moves its start from 2 to 0, and the three members begin at
  // index 0 of the output.
  ASSERT_EQ(ZLVgetsos(model, &n, types, beg, ind, weight, 1, 1), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(beg[0], 0);
  EXPECT_EQ(ind[0], 1);
  EXPECT_EQ(weight[2], 3.0);
  n = -1;
  // Leaving out the types array alone is enough to turn this into a count query.
  ASSERT_EQ(ZLVgetsos(model, &n, nullptr, beg, ind, weight, 0, 1), 0) << "count only";
  EXPECT_EQ(n, 2);

  d->numqconstrs = 1;
  d->qclbeg = copyin(e, {0, 2});
  d->qclind = copyin(e, {0, 3});
  d->qclval = copyin(e, {1.0, -1.0});
  d->qcqbeg = copyin(e, {0, 1});
  d->qcqrow = copyin(e, {1});
  d->qcqcol = copyin(e, {2});
  d->qcqval = copyin(e, {4.0});
  int nl = -1;
  int nq = -1;
  int lind[2];
  int qrow[1];
  double qval[1];
  // Here single output arrays may be left out while the others are still filled, unlike in the SOS
  // query. The two count addresses are required, as the last call on this constraint shows.
  ASSERT_EQ(ZLVgetqconstr(model, 0, &nl, lind, nullptr, &nq, qrow, nullptr, qval), 0);
  EXPECT_EQ(nl, 2);
  EXPECT_EQ(nq, 1);
  EXPECT_EQ(lind[1], 3);
  EXPECT_EQ(qrow[0], 1);
  EXPECT_EQ(qval[0], 4.0);
  EXPECT_EQ(ZLVgetqconstr(model, 0, nullptr, nullptr, nullptr, &nq, nullptr, nullptr, nullptr),
            ZLV_ERROR_NULL_ARGUMENT);

  int np = -1;
  ASSERT_EQ(ZLVgetpwlobj(model, 1, &np, nullptr, nullptr), 0);
  EXPECT_EQ(np, 0) << "no piecewise-linear objective at all";
  // Counts and starts are held per variable: x1 owns the three points from 0 on. A variable with
  // count 0 is a valid query that gives 0 points.
  d->ptcount = copyin(e, {0, 3, 0, 0});
  d->ptstart = copyin(e, {0, 0, 3, 3});
  d->ptx = copyin(e, {0.0, 1.0, 2.0});
  d->pty = copyin(e, {5.0, 3.0, 4.0});
  double x[3];
  double y[3];
  ASSERT_EQ(ZLVgetpwlobj(model, 1, &np, x, y), 0);
  EXPECT_EQ(np, 3);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{5, 3, 4}));
  ASSERT_EQ(ZLVgetpwlobj(model, 0, &np, x, y), 0);
  EXPECT_EQ(np, 0);
}

TEST_F(QueryTest, GeneralConstraintsByKind) {
  ZLVenv *e = model->env;
  int vars[] = {0, 2};
  double coefs[] = {1.5, -2.0};
  // Value initialization clears the fields not set below. With savedname left null, this record
  // gets a name made from its position, GC0.
  gcentry max{};
  max.type = GC_MAX;
  max.resvar = 3;
  max.nvars = 2;
  max.vars = vars;
  max.constant = 7.5;
  gcentry ind{};
  ind.type = GC_INDICATOR;
  ind.savedname = const_cast<char *>("ind");
  ind.binvar = 1;
  ind.binval = 1;
  ind.nvars = 2;
  ind.ind = vars;
  ind.val = coefs;
  ind.sense = '<';
  ind.rhs = 4;
  // gcreccopy makes an independent record and gcstoreappend puts it into the model's store. Both
  // sources share vars, so the change after the loop would show up in either if the copy were
  // shallow.
  for (gcentry *src : {&max, &ind}) {
    gcentry *rec = nullptr;
    ASSERT_EQ(gcreccopy(e, *src, &rec), 0);
    ASSERT_EQ(gcstoreappend(e, model->data, rec), 0);
  }
  vars[0] = -1;  // the store holds its own copies
  EXPECT_STREQ(model->data->genconstrs[0]->name, "GC0");
  EXPECT_STREQ(model->data->genconstrs[1]->name, "ind");

  int resvar = -1;
  int nvars = -1;
  int got[2];
  double constant = 0;
  ASSERT_EQ(ZLVgetgenconstrMax(model, 0, &resvar, &nvars, got, &constant), 0);
  EXPECT_EQ(resvar, 3);
  EXPECT_EQ(nvars, 2);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 2);
  EXPECT_EQ(constant, 7.5);
  // Outputs that are not wanted may be null.
  ASSERT_EQ(ZLVgetgenconstrMax(model, 0, nullptr, &nvars, nullptr, nullptr), 0);

  // The getter must match the kind of the stored record; record 0 is a maximum, so the minimum
  // getter refuses it.
  EXPECT_EQ(ZLVgetgenconstrMin(model, 0, &resvar, &nvars, got, &constant),
            ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(), "General constraint has type 0, but called get method for type 1");

  int binvar = -1;
  int binval = -1;
  double vals[2];
  char sense = 0;
  double rhs = 0;
  // Index 1 is the position among all general constraints, not among the indicators.
  ASSERT_EQ(ZLVgetgenconstrIndicator(model, 1, &binvar, &binval, &nvars, got, vals, &sense, &rhs),
            0);
  EXPECT_EQ(binvar, 1);
  EXPECT_EQ(binval, 1);
  EXPECT_EQ(vals[1], -2.0);
  EXPECT_EQ(sense, '<');
  EXPECT_EQ(rhs, 4.0);
}

}  // namespace
}  // namespace zelvon::test
