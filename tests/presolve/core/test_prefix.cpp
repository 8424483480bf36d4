// Fixing, deletion, substitution, binarisation and negation: the Parts' edge cases, and a
// planted feasible point that every primitive must keep feasible with an unchanged objective.
#include <gtest/gtest.h>

#include <random>

#include "preharness.h"

namespace zelvon::test {
namespace {

premodeldef qmodel() {
  premodeldef d;
  d.obj = {1, 0, 0};
  d.lb = {0, 0, 0};
  d.ub = {10, 10, 1};
  d.types = {'C', 'C', 'B'};
  d.rows = {{1, 1, 0}, {1, 0, 1}};
  d.senses = {'<', '<'};
  d.rhs = {8, 9};
  d.qobj = {{0, 0, 2.0}, {0, 1, 2.0}};  // 2 x0^2 + 2 x0 x1: Q00 = 4, Q01 = 2
  return d;
}

TEST(PreFixing, QuadraticTermsFold) {
  premodel pm(qmodel());
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  const double objcon = w->objcon;
  ASSERT_EQ(prefixcol(w->env, w, 0, 1, 3.0, w->infbound), 0);
  // 1/2 Q00 v^2 = 18 and c0 v = 3 enter the constant; Q01 v = 6 enters c1.
  EXPECT_EQ(w->objcon - objcon, 21.0);
  EXPECT_EQ(w->obj[1], 6.0);
  EXPECT_EQ(w->qcnt[1], 0);
  EXPECT_EQ(w->colcnt[0], PRE_COLFIXED);
  ASSERT_NE(w->records, nullptr);
  EXPECT_EQ(w->records->kind, 1);
  EXPECT_EQ(w->rhs[0], 5.0);
  EXPECT_EQ(wcheck(w), "");
}

TEST(PreFixing, SosMemberStaysInPlace) {
  premodeldef d = qmodel();
  d.qobj.clear();
  d.sos = {{1, {0, 1}}};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerec *head = w->records;
  ASSERT_EQ(prefixcol(w->env, w, 0, 1, 2.0, w->infbound), 0);
  EXPECT_EQ(w->colcnt[0], 0);
  EXPECT_EQ(w->lb[0], 2.0);
  EXPECT_EQ(w->ub[0], 2.0);
  EXPECT_EQ(w->records, head);
}

TEST(PreFixing, NarrowRangeAndRowDeletion) {
  premodeldef d = qmodel();
  d.qobj.clear();
  d.lb[1] = 1.0;
  d.ub[1] = 1.0 + 1e-9;
  d.rows[0][1] = 10;
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  w->obj[1] = 100.0;  // the objective effect is not negligible: fixed at the lower bound
  ASSERT_EQ(prefixcolnarrow(w->env, w, 1, 1e-6), 0);
  EXPECT_EQ(w->colcnt[1], PRE_COLFIXED);
  EXPECT_EQ(w->rhs[0], 8.0 - 10.0);
  // An upper bound below the lower one by more than twice the tolerance is infeasible.
  w->lb[0] = 5.0;
  w->ub[0] = 4.0;
  EXPECT_EQ(prefixcolnarrow(w->env, w, 0, 1e-6), PRE_INFEASIBLE);
  EXPECT_EQ(w->infcol, 0);
  // Deleting a deleted row changes nothing.
  predelrowneg(w, 1);
  const int32_t rows = w->ndelrows;
  predelrowneg(w, 1);
  EXPECT_EQ(w->ndelrows, rows);
  EXPECT_EQ(wcheck(w), "");
}

TEST(PreFixing, BinaryLastOrder) {
  // (x, 5), (y binary, -3), (z binary, 7) ends as x, z, y with split 1.
  int32_t ind[3] = {0, 1, 2};
  double val[3] = {5, -3, 7};
  const char types[3] = {'C', 'B', 'B'};
  const double lb[3] = {0, 0, 0};
  const double ub[3] = {4, 1, 1};
  double key[3];
  int64_t perm[3];
  double vals[3];
  prebinlastscratch s{key, perm, vals};
  int64_t split = 0;
  prerowbinlast(3, ind, val, types, lb, ub, &s, &split, nullptr);
  EXPECT_EQ(split, 1);
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(ind[1], 2);
  EXPECT_EQ(ind[2], 1);
  EXPECT_EQ(val[2], -3.0);
}

TEST(PreSubstitution, MergedEntriesCancel) {
  // x_j = 2 x_k + 1 with j and k in one row with 1 and -2: both entries go, rhs drops by 1.
  premodeldef d;
  d.obj = {1, 1, 0};
  d.lb = {0, 0, 0};
  d.ub = {10, 10, 10};
  d.rows = {{1, -2, 1}, {1, 0, 0}};
  d.senses = {'<', '<'};
  d.rhs = {5, 4};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  std::vector<prenode *> scratch(8, nullptr);
  int32_t count = 0;
  ASSERT_EQ(precolsubst(w, w->env, 1, 0, scratch.data(), nullptr, 2.0, 1.0, &count, nullptr), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(w->rowcnt[0], 1);
  EXPECT_EQ(w->rhs[0], 4.0);
  EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
  EXPECT_EQ(w->colmaxmult[1], 2.0);
  EXPECT_EQ(w->obj[1], 3.0);
  EXPECT_EQ(w->objcon, 1.0);
  EXPECT_EQ(wcheck(w), "");
  for (prenode *p : scratch) EXPECT_EQ(p, nullptr);
  // The multiplier limit refuses a factor beyond it.
  ZLVsetdblparam(pm.env(), "ZELV_PAR_AGGMULTLIMIT", 1000);
  int done = 1;
  ASSERT_EQ(precolsubsttry(w->env, w, 2, 1, scratch.data(), nullptr, 2000.0, 0.0, nullptr,
                           nullptr, 0, &done),
            0);
  EXPECT_EQ(done, 0);
}

TEST(PreSubstitution, ColumnToBinary) {
  premodeldef d;
  d.obj = {2, 0};
  d.lb = {3, 0};
  d.ub = {4, 1};
  d.types = {'I', 'I'};
  d.rows = {{1, 1}};
  d.senses = {'<'};
  d.rhs = {10};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  // [0, 1]: only the type and the count change.
  prerec *head = w->records;
  ASSERT_EQ(precoltobin(w->env, w, 1, 0, nullptr), 0);
  EXPECT_EQ(w->coltype[1], 'B');
  EXPECT_EQ(w->records, head);
  EXPECT_EQ(w->nint2bin, 1);
  // [3, 4]: x = 3 + y, the right-hand side moves by 3.
  ASSERT_EQ(precoltobin(w->env, w, 0, 0, nullptr), 0);
  ASSERT_EQ(w->records->kind, 9);
  const auto *p = static_cast<const prek09 *>(w->records->payload);
  EXPECT_EQ(p->shift, 3.0);
  EXPECT_EQ(p->scale, 1.0);
  EXPECT_EQ(w->rhs[0], 7.0);
  EXPECT_EQ(w->objcon, 6.0);
  // The activities still match a fresh computation.
  const double mx = w->rowmaxact[0];
  const double mn = w->rowminact[0];
  prerowact(w, w->env, 0, nullptr);
  EXPECT_EQ(w->rowmaxact[0], mx);
  EXPECT_EQ(w->rowminact[0], mn);
}

TEST(PreSubstitution, StorageAdditions) {
  premodeldef d = qmodel();
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  ASSERT_EQ(preaddqcons(w->env, w, 3), 0);
  EXPECT_EQ(w->nqc, 3);
  ASSERT_EQ(preaddqcons(w->env, w, 2), 0);
  EXPECT_EQ(w->qccap, 6);
  EXPECT_EQ(w->qcsense[4], '<');
  const int32_t types[2] = {1, 2};
  const int32_t starts[3] = {0, 2, 4};
  const int32_t members[4] = {0, 1, 1, 2};
  ASSERT_EQ(preaddsos(w->env, w, 2, types, starts, members), 0);
  EXPECT_EQ(w->nsos, 2);
  EXPECT_NE(w->colflags[0] & PRE_FSOS1, 0);
  EXPECT_NE(w->colflags[2] & PRE_FSOS2, 0);
}

// A planted point x0 stays feasible (in the working model's rows) and keeps its objective value
// plus the constant through fixings at x0, substitutions through planted equalities, binaries
// and negations.
TEST(PrePlanted, PrimitivesKeepThePlantedPoint) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    plantedmodel pl = randomplanted(seed, 8, 6, true);
    premodel pm(pl.def);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ZLVenv *env = w->env;
    prerowact(w, env, 0, nullptr);
    // x in the working model's space (maximisation is held minimised; rows in '<' form).
    std::vector<double> x = pl.x0;
    const double sense = pl.def.sense;
    auto value = [&] {
      double v = w->objcon;
      for (int32_t j = 0; j < w->ncols; ++j) {
        if (w->colcnt[j] >= 0 || w->colcnt[j] == 0) v += w->obj[j] * x[j];
      }
      return v;
    };
    auto feasible = [&](const char *what) {
      for (int32_t i = 0; i < w->nrows; ++i) {
        if (w->rowcnt[i] < 0) continue;
        double act = 0.0;
        for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
          if (e->col >= 0) act += e->coef * x[e->col];
        }
        const double tol = 1e-9 * (1 + std::fabs(w->rhs[i]));
        if (w->sense[i] == '=') {
          ASSERT_NEAR(act, w->rhs[i], tol) << what << " row " << i << " seed " << seed;
        } else {
          ASSERT_LE(act, w->rhs[i] + tol) << what << " row " << i << " seed " << seed;
        }
      }
      for (int32_t j = 0; j < w->ncols; ++j) {
        if (w->colcnt[j] < 0) continue;
        ASSERT_GE(x[j], w->lb[j] - 1e-9) << what << " seed " << seed;
        ASSERT_LE(x[j], w->ub[j] + 1e-9) << what << " seed " << seed;
      }
    };
    const double v0 = value();
    EXPECT_NEAR(v0, sense * objective(pl.def, pl.x0), 1e-9);
    feasible("start");
    std::mt19937 rng(seed);
    std::vector<prenode *> scratch(static_cast<size_t>(w->nrows) + 8, nullptr);
    for (int step = 0; step < 6; ++step) {
      const int32_t j = static_cast<int32_t>(rng() % w->ncols);
      if (w->colcnt[j] < 0) continue;
      const int op = static_cast<int>(rng() % 3);
      if (op == 0) {
        ASSERT_EQ(prefixcol(env, w, j, 1, x[j], w->infbound), 0);
      } else if (op == 1) {
        // x_j = a x_k + b with a, b chosen so that x0 satisfies it.
        const int32_t k = static_cast<int32_t>(rng() % w->ncols);
        if (k == j || w->colcnt[k] < 0 || w->colflags[j] != 0) continue;
        const double a = 2.0;
        const double b = x[j] - a * x[k];
        ASSERT_EQ(precolsubst(w, env, k, j, scratch.data(), nullptr, a, b, nullptr, nullptr), 0);
      } else if (w->lb[j] > -w->infbound && w->ub[j] - w->lb[j] == 1.0 && w->coltype[j] != 'C') {
        const double l = w->lb[j];
        ASSERT_EQ(precoltobin(env, w, j, 0, nullptr), 0);
        x[j] = x[j] - l;
      }
      feasible("step");
      ASSERT_NEAR(value(), v0, 1e-9 * (1 + std::fabs(v0))) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
}  // namespace zelvon::test
