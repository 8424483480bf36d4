// Conditional rows: the form chosen for each case, and the rows added admit exactly the points
// with (z = v implies a x sense b) over enumerated binaries.
#include <gtest/gtest.h>

#include "preharness.h"

namespace zelvon::test {
namespace {

// x1, x2 binary, z binary (column 2), w continuous in [0, 100] (column 3).
premodeldef condmodel() {
  premodeldef d;
  d.obj = {0, 0, 0, 0};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 1, 1, 100};
  d.types = {'B', 'B', 'B', 'C'};
  return d;
}

TEST(PreConditionalRows, FormsOfTheEdgeCases) {
  struct row {
    const char *what;
    double zlb, zub;
    int v;
    std::vector<int32_t> cols;
    std::vector<double> coefs;
    char sense;
    double b;
    double bigm;
    int form;
  };
  const row rows[] = {
      {"big-M of two binaries", 0, 1, 1, {0, 1}, {1, 1}, '<', 1, 1000, PRE_CONDBIGM},
      {"z fixed at v: plain row", 1, 1, 1, {0, 1}, {1, 1}, '<', 1, 1000, PRE_CONDPLAIN},
      {"z fixed at 1 - v: nothing", 0, 0, 1, {0, 1}, {1, 1}, '<', 1, 1000, PRE_CONDNONE},
      {"empty row that fails: z fixed", 0, 1, 0, {}, {}, '<', -1, 1000, PRE_CONDNEVER},
      {"a row that always holds", 0, 1, 1, {0, 1}, {1, 1}, '<', 2, 1000, PRE_CONDNONE},
      {"a slack with SOS1 beyond the limit", 0, 1, 1, {3}, {60}, '<', 1000, -1, PRE_CONDSOS},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    premodel pm(condmodel());
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    w->lb[2] = r.zlb;
    w->ub[2] = r.zub;
    prerowact(w, w->env, 0, nullptr);
    int form = -9;
    ASSERT_EQ(precondrowadd(w->env, w, 2, r.v, static_cast<int32_t>(r.cols.size()), r.cols.data(),
                            r.coefs.data(), r.sense, r.b, -1e100, 1e100, r.bigm, &form, nullptr),
              0);
    EXPECT_EQ(form, r.form);
    // The dry run changed nothing.
    EXPECT_EQ(w->nrows, 0);
    EXPECT_EQ(w->ncols, 4);
  }
}

TEST(PreConditionalRows, AddedRowsAdmitExactlyTheImplication) {
  // z = 1 implies x1 + x2 <= 1 by big-M, and z = 0 implies 60 w <= 1000 by a slack and SOS1.
  struct row {
    int v;
    std::vector<int32_t> cols;
    std::vector<double> coefs;
    double b;
  };
  const row rows[] = {{1, {0, 1}, {1, 1}, 1}, {0, {0, 1}, {1, 1}, 0}, {1, {3}, {60}, 1000}};
  for (const row &r : rows) {
    premodel pm(condmodel());
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    ASSERT_EQ(precondrowadd(w->env, w, 2, r.v, static_cast<int32_t>(r.cols.size()), r.cols.data(),
                            r.coefs.data(), '<', r.b, -1e100, 1e100, -1, nullptr, nullptr),
              0);
    ASSERT_EQ(wcheck(w), "");
    // Enumerate x1, x2, z and a grid of w (and of added columns over their bounds).
    for (int x1 = 0; x1 <= 1; ++x1) {
      for (int x2 = 0; x2 <= 1; ++x2) {
        for (int z = 0; z <= 1; ++z) {
          for (double wv : {0.0, 10.0, 16.0, 17.0, 50.0, 100.0}) {
            const double vals[4] = {double(x1), double(x2), double(z), wv};
            double act = 0.0;
            for (size_t k = 0; k < r.cols.size(); ++k) act += r.coefs[k] * vals[r.cols[k]];
            const bool wanted = z != r.v || act <= r.b + 1e-9;
            // Is there a completion of the added columns satisfying every row and SOS?
            const int32_t extra = w->ncols - 4;
            bool found = false;
            const int steps = 200;
            for (int a = 0; a <= (extra > 0 ? steps : 0) && !found; ++a) {
              for (int b = 0; b <= (extra > 1 ? 1 : 0) && !found; ++b) {
                std::vector<double> x(vals, vals + 4);
                if (extra > 0) {
                  const double lo = w->lb[4];
                  const double hi = std::min(w->ub[4], 1e4);
                  x.push_back(lo + (hi - lo) * a / steps);
                }
                if (extra > 1) x.push_back(b);
                bool ok = true;
                for (int32_t i = 0; i < w->nrows && ok; ++i) {
                  double s = 0.0;
                  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
                    if (e->col >= 0) s += e->coef * x[e->col];
                  }
                  ok = w->sense[i] == '=' ? std::fabs(s - w->rhs[i]) <= 1e-9
                                          : s <= w->rhs[i] + 1e-9;
                }
                for (int32_t s = 0; s < w->nsos && ok; ++s) {
                  int nz = 0;
                  for (int32_t q = w->sosbeg[s]; q < w->sosend[s]; ++q) {
                    nz += std::fabs(x[w->sosmem[q]]) > 1e-9 ? 1 : 0;
                  }
                  ok = nz <= 1;
                }
                found = ok;
              }
            }
            EXPECT_EQ(found, wanted) << "v " << r.v << " x " << x1 << x2 << " z " << z << " w "
                                     << wv;
          }
        }
      }
    }
  }
}

TEST(PreConditionalRows, FixingWhenTheRowNeverHolds) {
  premodel pm(condmodel());
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(precondrowadd(w->env, w, 2, 0, 0, nullptr, nullptr, '<', -1, -1e100, 1e100, 1000,
                          nullptr, nullptr),
            0);
  EXPECT_EQ(w->lb[2], 1.0);
  // Fixing it the other way now empties the domain.
  EXPECT_EQ(precondfix(w, 2, 1, w->infbound), PRE_INFEASIBLE);
  EXPECT_EQ(w->infcol, 2);
}

// Without a known range an inequality goes through coefficient tightening (the rhs of
// 2 x1 + 2 x2 <= 3 over integers in [0, 3] falls to the divisor's multiple 2); with a known upper
// end it is folded and divided by the divisor of its coefficients instead (x1 + x2 <= 1).
TEST(PreConditionalRows, RowPreparationWithAndWithoutARange) {
  premodeldef d;
  d.obj = {0, 0};
  d.lb = {0, 0};
  d.ub = {3, 3};
  d.types = {'I', 'I'};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "known upper end" : "no range");
    int32_t n = 2;
    int32_t cols[] = {0, 1};
    double coefs[] = {2, 2};
    double b = 3;
    double lo = -1e100;
    double hi = known ? 12 : 1e100;
    ASSERT_EQ(precondrowprep(w->env, &n, cols, coefs, '<', &b, &lo, &hi, w->lb, w->ub, w->coltype,
                             nullptr),
              0);
    ASSERT_EQ(n, 2);
    EXPECT_DOUBLE_EQ(coefs[0], known ? 1.0 : 2.0);
    EXPECT_DOUBLE_EQ(coefs[1], known ? 1.0 : 2.0);
    EXPECT_DOUBLE_EQ(b, known ? 1.0 : 2.0);
  }
}

}  // namespace
}  // namespace zelvon::test
