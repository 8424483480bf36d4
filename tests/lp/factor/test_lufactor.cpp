// LU factorization of the simplex basis: a property test over the table of basis shapes in both
// widths (reconstruction, solves, storage invariants, dependent counts), the edge cases of the
// storage statistics and the kernels, the sizing, and the refactorization with its repairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/spxsolget.h"
#include "lutestbases.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

// Factors the loaded basis directly, growing the storage as the refactorization would.
template <typename T>
int factordirect(lutestwork<T> &tw, int32_t *nsing) {
  lufactor<T> *f = tw.factor();
  spxwork *w = tw.w;
  for (int tries = 0; tries < 60; tries++) {
    // Each try starts from empty storage, so the arrays swapped in after a short try need no copy
    // of the old entries. stortop begins at the last index, storcap - 1.
    f->workblock.used = 0;
    f->storused = 0;
    f->stortop = f->storcap - 1;
    int32_t ls = 0;
    int rc = lufactorize<T>(w, 0, w->m, w->n, w->colbeg, w->colcnt, w->colind, w->colval,
                            w->zerotol, w->markowitztol, f->basishead, f, nsing, &ls, &tw.wc);
    // Any result but LU_STORAGESMALL ends the loop, failures included, so callers must check the
    // return value as well as nsing.
    if (rc != LU_STORAGESMALL) return rc;
    envfree(tw.env, f->storidx);
    envfree(tw.env, f->storval);
    // Growth is by half: 600 entries become 900, then 1350. If the call returned with stortop
    // equal to storcap, the capacity is kept as it stands and the arrays are only allocated anew
    // at that size.
    if (f->stortop != f->storcap) f->storcap = f->storcap + f->storcap / 2;
    f->storidx = static_cast<int32_t *>(envmalloc(tw.env, f->storcap * sizeof(int32_t)));
    f->storval = static_cast<T *>(envmalloc(tw.env, f->storcap * sizeof(T)));
  }
  return LU_STORAGESMALL;
}

// B x = a through FTRAN and B^T y = e_r through BTRAN, against the explicit basis.
template <typename T>
void checksolves(lutestwork<T> &tw, uint64_t seed) {
  // Two index spaces meet here: a and y run over rows, x and the unit vector over basis positions.
  // Position k stands for the column of variable basishead[k], which is why both products below
  // fetch their columns through basishead.
  lufactor<T> *f = tw.factor();
  const lubasis &b = tw.basis;
  int32_t m = b.m;
  std::vector<int32_t> i1(m), i2(m);
  std::vector<T> v1(m), v2(m);
  // Both vectors start empty over arrays of m entries, so the solve has room for a full result.
  luvec<T> in{0, i1.data(), v1.data()}, out{0, i2.data(), v2.data()};
  lurng r(seed);
  std::vector<double> a(m, 0.0);
  for (int32_t i = 0; i < m; i++) {
    // About three rows in ten get an entry, which keeps the right-hand side sparse. Should none be
    // drawn, a stays zero and x is expected to be zero as well.
    if (r.uniform() < 0.3) {
      a[i] = r.signedval(0.5, 2.0);
      in.idx[in.count] = i;
      in.val[in.count++] = static_cast<T>(a[i]);
    }
  }
  luftran<T>(f, &in, &out, 0, &tw.wc);
  std::vector<double> x(m, 0.0);
  // A negative count marks a dense result, where val is indexed by position. Otherwise val is
  // packed and val[t] belongs to idx[t]; x was zeroed first because positions missing from the
  // list are zero.
  if (out.count < 0) {
    for (int32_t k = 0; k < m; k++) x[k] = static_cast<double>(out.val[k]);
  } else {
    for (int32_t t = 0; t < out.count; t++) x[out.idx[t]] = static_cast<double>(out.val[t]);
  }
  std::vector<double> bx(m, 0.0);
  // Starting at 1 makes the test absolute for small solutions and relative for large ones, and the
  // divisor can't be zero.
  double xmax = 1;
  for (int32_t k = 0; k < m; k++) {
    if (x[k] == 0) continue;
    xmax = std::max(xmax, std::fabs(x[k]));
    std::vector<double> c = b.column(f->basishead[k]);
    for (int32_t i = 0; i < m; i++) bx[i] += c[i] * x[k];
  }
  double dev = 0;
  for (int32_t i = 0; i < m; i++) dev = std::max(dev, std::fabs(bx[i] - a[i]));
  EXPECT_LE(dev / xmax, 1e-9) << b.name << " FTRAN";
  // wval and wmark belong to the factor and not to the call, so a solve has to leave them zero for
  // whoever uses the factor next, here the BTRAN below.
  for (int32_t i = 0; i < m; i++) {
    EXPECT_EQ(f->wval[i], 0);
    EXPECT_EQ(f->wmark[i], 0);
  }
  // BTRAN of a unit vector.
  int32_t rpos = r.below(m);
  std::vector<int32_t> j1(m), j2(m);
  std::vector<T> w1(m), w2(m);
  // A right-hand side of one entry: a 1 at basis position rpos.
  luvec<T> bin{1, j1.data(), w1.data()}, bout{0, j2.data(), w2.data()};
  bin.idx[0] = rpos;
  bin.val[0] = 1;
  lubtran<T>(f, &bin, &bout, &tw.wc);
  std::vector<double> y(m, 0.0);
  if (bout.count < 0) {
    for (int32_t i = 0; i < m; i++) y[i] = static_cast<double>(bout.val[i]);
  } else {
    for (int32_t t = 0; t < bout.count; t++) y[bout.idx[t]] = static_cast<double>(bout.val[t]);
  }
  double ymax = 1;
  for (double v : y) ymax = std::max(ymax, std::fabs(v));
  double bdev = 0;
  // B^T y is formed one basis column at a time: the product of column k with y must be 1 for k ==
  // rpos and 0 at the other positions.
  for (int32_t k = 0; k < m; k++) {
    std::vector<double> c = b.column(f->basishead[k]);
    double s = 0;
    for (int32_t i = 0; i < m; i++) s += c[i] * y[i];
    bdev = std::max(bdev, std::fabs(s - (k == rpos ? 1.0 : 0.0)));
  }
  EXPECT_LE(bdev / ymax, 1e-9) << b.name << " BTRAN";
  for (int32_t i = 0; i < m; i++) {
    EXPECT_EQ(f->wval[i], 0);
    EXPECT_EQ(f->wmark[i], 0);
  }
}

// The fixture is empty because each typed test builds its own environment; it exists to carry the
// scalar type.
template <typename T>
class LuShapes : public ::testing::Test {};
using Widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(LuShapes, Widths);

// Each shape goes through two separate work areas: the bare factorization, which may leave
// dependent columns, and the refactorization, which must have replaced them by the time it
// returns.
TYPED_TEST(LuShapes, FactorsEveryShapeOfTheTable) {
  using T = TypeParam;
  lutestenv E;
  ASSERT_NE(E.env, nullptr);
  for (const lushape &shape : lushapes()) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      // Large shapes run with the first seed alone to bound the running time.
      if (shape.large && seed > 1) continue;
      lubasis b = shape.build(seed);
      SCOPED_TRACE(b.name + " seed " + std::to_string(seed));
      {
        // Direct factorization: dependent count, invariants, reconstruction.
        lutestwork<T> tw(E.env, b);
        ASSERT_EQ(tw.size(), 0);
        // The count starts at -1 so that one never written can't be mistaken for a regular basis.
        int32_t nsing = -1;
        double work0 = tw.wc.work;
        ASSERT_EQ(factordirect(tw, &nsing), 0);
        EXPECT_GT(tw.wc.work, work0);
        // A negative expectsing means that the shape makes no promise about its number of
        // dependent columns.
        if (b.expectsing >= 0) {
          EXPECT_EQ(nsing, b.expectsing);
        }
        lufactor<T> *f = tw.factor();
        lucheckstorage(f);
        // The direct factorization is measured against the original head, since no repair has run
        // that could exchange columns.
        EXPECT_LE(lufactorresidual(f, b, b.head.data()), 1e-9);
        // Dependent columns take the last nsing positions, with pivot 1 and an empty L column.
        // With m = 40 and nsing = 3 these are positions 37, 38 and 39.
        for (int32_t k = b.m - nsing; k < b.m; k++) {
          EXPECT_EQ(f->pivval[k], 1);
          EXPECT_EQ(f->lcolstart[k + 1], f->lcolstart[k]);
        }
      }
      {
        // Through the refactorization: repaired, renumbered and solvable.
        lutestwork<T> tw(E.env, b);
        ASSERT_EQ(tw.size(), 0);
        ASSERT_EQ(tw.refactor(), 0);
        lufactor<T> *f = tw.factor();
        EXPECT_EQ(f->nsing, 0);
        lucheckstorage(f);
        // The reference is now the factor's own basishead, because a repair may have put slacks in
        // place of columns of b.head.
        EXPECT_LE(lufactorresidual(f, b, f->basishead), 1e-9);
        // For a basic variable vstat holds its basis position, so vstat and basishead must be
        // inverse to each other. The U order is the identity and no position has an eta, as no
        // update has followed the factorization.
        for (int32_t k = 0; k < b.m; k++) {
          EXPECT_EQ(tw.w->vstat[f->basishead[k]], k);
          EXPECT_EQ(f->upos[k], k);
          EXPECT_EQ(f->uidx[k], k);
          EXPECT_EQ(f->firsteta[k], LU_NOETA);
        }
        EXPECT_EQ(f->unpos, b.m);
        EXPECT_EQ(f->ntrirow, f->ntri - f->utrifirst);
        // The start arrays count off-diagonal entries alone, while lnz and unz include the m
        // diagonal ones. A slack basis of 50 rows thus has lnz = unz = 50.
        EXPECT_EQ(f->lnz, f->lcolstart[b.m] + b.m);
        EXPECT_EQ(f->unz, f->urowstart[b.m] + b.m);
        EXPECT_EQ(tw.w->factorfresh, 1);
        // The check expands a dense column of m entries for each position, so its cost grows with
        // the square of m.
        if (b.m <= 300) checksolves(tw, seed);
      }
    }
  }
}

// Work is a deterministic count and not a time, so two fresh runs on the same basis are compared
// for exact equality although the counter is a double.
TYPED_TEST(LuShapes, IdenticalFactorizationsChargeIdenticalWork) {
  using T = TypeParam;
  lutestenv E;
  lubasis b = lubasisbyname("randomnucleus", 5);
  double work[2];
  for (double &wk : work) {
    lutestwork<T> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    ASSERT_EQ(tw.refactor(), 0);
    wk = tw.wc.work;
  }
  EXPECT_GT(work[0], 0);
  EXPECT_EQ(work[0], work[1]);
}

// ---- Structure and statistics of particular bases -------------------------------------------

class LuFactorCases : public ::testing::Test {
 protected:
  lutestenv E;
};

// A slack basis needs no elimination: L and U have no off-diagonal entries and each pivot is 1.
// The phase boundaries show it too, with lfirst at 0 and the other three at m, so that nothing is
// left for the nucleus.
TEST_F(LuFactorCases, SlackBasisHasOnlyFreeSlackPivots) {
  lubasis b = lubasisbyname("slack");
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  int32_t nsing = -1;
  ASSERT_EQ(factordirect(tw, &nsing), 0);
  lufactor<double> *f = tw.factor();
  EXPECT_EQ(f->lfirst, 0);
  EXPECT_EQ(f->utrifirst, b.m);
  EXPECT_EQ(f->ntri, b.m);
  EXPECT_EQ(f->lnuc, b.m);
  EXPECT_EQ(f->lcolstart[b.m], 0);
  EXPECT_EQ(f->urowstart[b.m], 0);
  EXPECT_EQ(f->densefac, 2);
  EXPECT_EQ(f->ustat1, 1.5);
  for (int32_t k = 0; k < b.m; k++) EXPECT_EQ(f->pivval[k], 1.0);
}

// Upper and lower triangles end the same way: the entries off the pivots land in L and U has none
// besides its diagonal. A basis of 5 rows with 9 nonzeros would give 4 entries in L.
TEST_F(LuFactorCases, TriangularBasesFactorInTheRowSingletonPhase) {
  for (int lower = 0; lower < 2; lower++) {
    lubasis b = lubasisbyname(lower ? "lowertri" : "uppertri", 3);
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    int32_t nsing = -1;
    ASSERT_EQ(factordirect(tw, &nsing), 0);
    lufactor<double> *f = tw.factor();
    EXPECT_EQ(f->lfirst, b.m) << lower;
    EXPECT_EQ(f->urowstart[b.m], 0) << lower;
    EXPECT_EQ(static_cast<size_t>(f->lcolstart[b.m]), b.rowind.size() - b.m) << lower;
  }
}

// The three cases sit on both sides of the switch from 2 to 20: 21 entries in 21 rows still give
// 2, while one entry more, or one row fewer, gives 20.
TEST_F(LuFactorCases, DensityMultiplierFollowsTheLCount) {
  struct row {
    int32_t m;
    int32_t lentries;
    int32_t densefac;
  };
  for (row c : {row{21, 21, 2}, row{21, 22, 20}, row{20, 21, 20}}) {
    // Lower bidiagonal plus extra entries in the last row: exactly lentries L entries.
    lubasis b;
    b.m = c.m;
    // The subdiagonal supplies m - 1 entries and the rest go to the last row. For m = 21 and 22
    // wanted entries, 20 come from the subdiagonal and extra is 2, so columns 0 and 1 get one more
    // each.
    int32_t extra = c.lentries - (c.m - 1);
    for (int32_t j = 0; j < c.m; j++) {
      std::vector<std::pair<int32_t, double>> e{{j, 2.0}};
      if (j + 1 < c.m) e.push_back({j + 1, 1.0});
      // Column m - 2 is left out because its subdiagonal entry already lies in the last row; a
      // second one would duplicate the index.
      if (j < extra && j + 1 < c.m - 1) e.push_back({c.m - 1, 0.5});
      b.head.push_back(b.addcol(e));
    }
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    int32_t nsing = -1;
    ASSERT_EQ(factordirect(tw, &nsing), 0);
    // This confirms that the constructed basis has the intended L count, without which the
    // multiplier below would prove nothing.
    ASSERT_EQ(tw.factor()->lcolstart[c.m], c.lentries);
    EXPECT_EQ(tw.factor()->densefac, c.densefac) << c.m << " " << c.lentries;
  }
}

// With m = 0 the call has to return before it touches its null arrays. The odd starting values
// tell what it writes: nsing and ls go from 5 to 0, while storused keeps its 7 and no work is
// charged.
TEST_F(LuFactorCases, NoDimensionWritesNothing) {
  lubasis b;
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  lufactor<double> *f = tw.factor();
  f->storused = 7;
  int32_t nsing = 5, ls = 5;
  EXPECT_EQ(lufactorize<double>(tw.w, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 1e-13, 0.01,
                                nullptr, f, &nsing, &ls, &tw.wc),
            0);
  EXPECT_EQ(nsing, 0);
  EXPECT_EQ(ls, 0);
  EXPECT_EQ(f->storused, 7);
  EXPECT_EQ(tw.wc.work, 0);
}

// The kernel is called directly because factordirect would grow the storage and hide the result.
TEST_F(LuFactorCases, TooSmallStorageStopsBeforeAnyPivot) {
  lubasis b = lubasisbyname("randomnucleus", 2);
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  lufactor<double> *f = tw.factor();
  // Only the recorded capacity shrinks; the arrays keep their allocated size. stortop has to
  // follow as storcap - 1.
  f->storcap = 40;
  f->stortop = 39;
  // The marker -7 can't be a row index, so a pivot written before the storage check would show.
  for (int32_t k = 0; k < b.m; k++) f->pivrow[k] = -7;
  int32_t nsing = 0, ls = 0;
  EXPECT_EQ(lufactorize<double>(tw.w, 0, b.m, b.n, tw.w->colbeg, tw.w->colcnt, tw.w->colind,
                                tw.w->colval, 1e-13, 0.01, f->basishead, f, &nsing, &ls, &tw.wc),
            LU_STORAGESMALL);
  for (int32_t k = 0; k < b.m; k++) EXPECT_EQ(f->pivrow[k], -7);
  // A failed call must also hand back cleared work arrays, since the usual answer to
  // LU_STORAGESMALL is to call again with the same factor.
  for (int32_t i = 0; i < b.m; i++) {
    EXPECT_EQ(f->wmark[i], 0);
    EXPECT_EQ(f->wval[i], 0);
  }
}

TEST_F(LuFactorCases, TwoByTwoStepPairsDoubletonRowsAndSkipsVanishingPivots) {
  for (const char *name : {"pairs2x2", "pairsingular"}) {
    lubasis b = lubasisbyname(name);
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    int32_t nsing = -1;
    ASSERT_EQ(factordirect(tw, &nsing), 0);
    // lu2x2runs counts runs of the step and not pairs, so it is 1 for the singular case too, where
    // nsing accounts for the pivots that vanished.
    EXPECT_EQ(tw.w->lu2x2runs, 1);
    EXPECT_EQ(nsing, b.expectsing);
    EXPECT_LE(lufactorresidual(tw.factor(), b, b.head.data()), 1e-12);
  }
  // Switched off by the parameter value 0 (mode -1).
  lubasis b = lubasisbyname("pairs2x2");
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  tw.w->lu2x2mode = -1;
  int32_t nsing = -1;
  ASSERT_EQ(factordirect(tw, &nsing), 0);
  EXPECT_EQ(tw.w->lu2x2runs, 0);
}

TEST_F(LuFactorCases, TwoByTwoRowPairEliminatesTheFillOfItsFirstColumn) {
  // Rows 0 and 1 are doubletons over columns A and B. A has a further entry in row 2, B one in
  // row 3, so the first pivot of the pair leaves a fill in the second column at the row of the
  // first column's extra entry, which the second pivot must eliminate as well. Columns C..F and
  // rows 2..5 form a nucleus without singletons.
  lubasis b;
  b.name = "pairfill";
  b.m = 6;
  b.head.push_back(b.addcol({{0, 2.0}, {1, 1.0}, {2, 1.0}}));  // A
  b.head.push_back(b.addcol({{0, 1.0}, {1, 3.0}, {3, 1.0}}));  // B
  b.head.push_back(b.addcol({{2, 4.0}, {3, 1.0}, {4, 1.0}}));  // C
  b.head.push_back(b.addcol({{3, 4.0}, {4, 1.0}, {5, 1.0}}));  // D
  b.head.push_back(b.addcol({{4, 4.0}, {5, 1.0}, {2, 1.0}}));  // E
  b.head.push_back(b.addcol({{5, 4.0}, {2, 1.0}, {3, 1.0}}));  // F
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  // The mode is forced so that the test doesn't hang on the rule that decides when the step is
  // worthwhile.
  tw.w->lu2x2mode = LU_2X2ALWAYS;
  int32_t nsing = -1;
  // If the pair starts with the 2 of column A in row 0, the multipliers for rows 1 and 2 are both
  // 0.5. Column B then becomes 3 - 0.5 = 2.5 in row 1 and gets the fill -0.5 in row 2, which the
  // second pivot has to eliminate along with the 1 in row 3.
  ASSERT_EQ(factordirect(tw, &nsing), 0);
  EXPECT_EQ(tw.w->lu2x2runs, 1);
  EXPECT_EQ(nsing, 0);
  EXPECT_LE(lufactorresidual(tw.factor(), b, b.head.data()), 1e-12);
}

TEST_F(LuFactorCases, LevelSetsOrderTheLIndices) {
  // A permuted lower-triangular basis of 300 rows: sparse L, levels built.
  lurng r(4);
  lubasis b;
  b.m = 300;
  // Column j has its pivot in row rp[j] and its other entries in rows rp[i] with i > j, so the
  // matrix is triangular up to a row order that the factorization has to find.
  std::vector<int32_t> rp = r.perm(b.m);
  for (int32_t j = 0; j < b.m; j++) {
    std::vector<std::pair<int32_t, double>> e{{rp[j], 2.0}};
    for (int32_t t = 0; t < 2 && j + 1 < b.m; t++) {
      int32_t i = j + 1 + r.below(b.m - j - 1);
      // A row drawn twice is skipped, because a column must not list the same row more than once.
      // Columns therefore have one to three entries.
      if (i != j && std::none_of(e.begin(), e.end(), [&](auto &x) { return x.first == rp[i]; }))
        e.push_back({rp[i], 0.5});
    }
    b.head.push_back(b.addcol(e));
  }
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  ASSERT_EQ(tw.refactor(), 0);
  lufactor<double> *f = tw.factor();
  ASSERT_LT(f->densefac, b.m);
  ASSERT_GE(f->nllevel, 1);
  ASSERT_GE(f->nltlevel, 1);
  // An L entry in column k at position p means that p needs the result of k, so p must lie on a
  // strictly higher level. Positions on one level are then independent of each other. ltlevel
  // states the same for the transposed solve, read through the rows of L.
  for (int32_t k = 0; k < b.m; k++) {
    for (int64_t t = f->lcolstart[k]; t < f->lcolstart[k + 1]; t++) {
      EXPECT_GT(f->llevel[f->lcolrow[t]], f->llevel[k]);
    }
    for (int64_t t = f->lrowstart[k]; t < f->lrowstart[k + 1]; t++) {
      EXPECT_GT(f->ltlevel[f->lrowcol[t]], f->ltlevel[k]);
    }
  }
  // Bucket starts: cumulative counts per level.
  std::vector<int32_t> cnt(f->nllevel + 1, 0);
  for (int32_t k = 0; k < b.m; k++) cnt[f->llevel[k]]++;
  // Levels run from 0 to nllevel inclusive, and one more start closes the last bucket. Four
  // positions on levels 0, 0, 1 and 2 have counts 2, 1, 1 and starts 0, 2, 3, 4, with nllevel = 2.
  int32_t run = 0;
  for (int32_t l = 0; l <= f->nllevel; l++) {
    EXPECT_EQ(f->llevelstart[l], run);
    run += cnt[l];
  }
  EXPECT_EQ(f->llevelstart[f->nllevel + 1], b.m);
  EXPECT_EQ(f->ltlevelstart[f->nltlevel + 1], b.m);
  // Below 250 rows no levels are built.
  lutestwork<double> small(E.env, lubasisbyname("randomnucleus"));
  ASSERT_EQ(small.size(), 0);
  ASSERT_EQ(small.refactor(), 0);
  // The value -1 stands for levels not built, as 0 would be a valid highest level.
  EXPECT_EQ(small.factor()->nllevel, -1);
  EXPECT_EQ(small.factor()->nltlevel, -1);
}

TEST_F(LuFactorCases, PivotAboveTheStartLimitIsRefused) {
  // A doubleton cycle of huge entries goes to the nucleus; before any iteration a warm basis
  // of kind 1 or 2 limits pivots to ZELV_PAR_INFBOUND.
  for (int kind : {-1, 1}) {
    lubasis b = lubasisbyname("doubletoncycle");
    // Scaling the values leaves the pattern alone, so the phases see the same cycle and only the
    // size of the pivots differs.
    for (double &v : b.colval) v *= 1e40;
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    tw.w->warmbasis = kind;
    int32_t nsing = -1;
    // The same matrix factors normally with kind -1, which shows that the refusal comes from the
    // start limit and not from the numbers. The work arrays have to be zero after either outcome.
    EXPECT_EQ(factordirect(tw, &nsing), kind == 1 ? LU_NOSTABLEFACTOR : 0);
    for (int32_t i = 0; i < b.m; i++) {
      EXPECT_EQ(tw.factor()->wmark[i], 0);
      EXPECT_EQ(tw.factor()->wval[i], 0);
    }
  }
}

TYPED_TEST(LuShapes, BorderedModePivotsTheBlockStructure) {
  using T = TypeParam;
  // Rows and variables from 30 on form the border: each column below it has its pivot row and
  // two border rows, each row below it holds its column and border columns.
  lutestenv E;
  lurng r(8);
  lubasis b;
  b.m = 40;
  const int32_t B = 30;
  std::vector<std::vector<std::pair<int32_t, double>>> cols(40);
  for (int32_t j = 0; j < B; j++) {
    cols[j].push_back({j, r.signedval(1, 2)});
    // The two border entries are drawn from separate ranges, rows 30 to 34 and 35 to 39, so they
    // can't fall on the same row.
    cols[j].push_back({B + r.below(5), r.signedval(0.1, 1)});
    cols[j].push_back({B + 5 + r.below(5), r.signedval(0.1, 1)});
  }
  for (int32_t j = B; j < 40; j++) {
    // The corner of the border is a dense 10 by 10 block, with 3 added on its diagonal to keep it
    // well away from singular.
    for (int32_t i = B; i < 40; i++) cols[j].push_back({i, r.signedval(0.1, 1) + (i == j ? 3 : 0)});
    // These rows lie 5 apart: column 30 gets rows 0, 5, 10 and 15. They are appended after the
    // higher border rows, so the sort below is needed for ascending order.
    for (int32_t t = 0; t < 4; t++) cols[j].push_back({(j * 7 + t * 5) % B, r.signedval(0.1, 1)});
    std::sort(cols[j].begin(), cols[j].end());
    cols[j].erase(std::unique(cols[j].begin(), cols[j].end(),
                              [](auto &x, auto &y) { return x.first == y.first; }),
                  cols[j].end());
  }
  for (auto &c : cols) b.head.push_back(b.addcol(c));
  lutestwork<T> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  lufactor<T> *f = tw.factor();
  int32_t nsing = -1, ls = 0;
  // The second argument is the size of the block part; the other direct calls pass 0 there for the
  // ordinary mode. The storage isn't grown here, so the first sizing has to be enough.
  ASSERT_EQ(lufactorize<T>(tw.w, B, b.m, b.n, tw.w->colbeg, tw.w->colcnt, tw.w->colind,
                           tw.w->colval, 1e-13, 0.01, f->basishead, f, &nsing, &ls, &tw.wc),
            0);
  EXPECT_EQ(nsing, 0);
  lucheckstorage(f);
  EXPECT_LE(lufactorresidual(f, b, b.head.data()), 1e-9);
}

// ---- Dense kernel ---------------------------------------------------------------------------

template <typename T>
double densecheck(int32_t d, const std::vector<T> &orig, const std::vector<T> &lu,
                  const std::vector<int32_t> &rl, const std::vector<int32_t> &cl, int32_t ndep) {
  // lu is stored by rows, with U on and above the diagonal and L below it with an implied unit
  // diagonal. Entry (i, j) of the product belongs to row rl[i] and column cl[j] of the original.
  // The last ndep columns are left out, as they have no pivots.
  double dev = 0;
  for (int32_t i = 0; i < d; i++) {
    for (int32_t j = 0; j < d - ndep; j++) {
      // Summing in long double keeps the rounding of the check itself below that of a factor in
      // double.
      long double s = 0;
      for (int32_t q = 0; q <= std::min(i, j); q++) {
        long double l = q == i ? 1 : lu[static_cast<size_t>(i) * d + q];
        s += l * lu[static_cast<size_t>(q) * d + j];
      }
      dev = std::max(
          dev, static_cast<double>(std::fabs(
                   static_cast<long double>(orig[static_cast<size_t>(rl[i]) * d + cl[j]]) - s)));
    }
  }
  return dev;
}

TYPED_TEST(LuShapes, DenseKernelVariants) {
  using T = TypeParam;
  struct kcase {
    int32_t d;
    int blocked;
    int32_t zerocol;  // -1 none
    int32_t expect;   // result of the first call
  };
  // A zero column separates the variants at d = 9: the blocked one answers -1, meaning that its
  // result is rejected, while the unblocked one counts one dependent column. At d = 3 the result
  // is 1 even with blocked set.
  for (kcase c : {kcase{9, 1, -1, 0}, kcase{9, 1, 3, -1}, kcase{9, 0, 3, 1}, kcase{3, 1, -1, 0},
                  kcase{3, 1, 1, 1}, kcase{13, 1, -1, 0}}) {
    lurng r(c.d * 7 + c.blocked);
    std::vector<T> a(static_cast<size_t>(c.d) * c.d);
    for (auto &v : a) v = static_cast<T>(r.signedval(0.1, 1.0));
    if (c.zerocol >= 0)
      for (int32_t i = 0; i < c.d; i++) a[static_cast<size_t>(i) * c.d + c.zerocol] = 0;
    std::vector<T> orig = a, wk(c.d);
    std::vector<int32_t> rl(c.d), cl(c.d);
    for (int32_t i = 0; i < c.d; i++) rl[i] = cl[i] = i;
    int32_t nd = ludensekernel<T>(c.d, a.data(), rl.data(), cl.data(), wk.data(), c.blocked, 1e-13);
    EXPECT_EQ(nd, c.expect) << c.d << " " << c.blocked << " " << c.zerocol;
    // After a rejection there is no factor to compare, and a caller has to start again from the
    // original values.
    if (nd < 0) continue;
    EXPECT_LE(densecheck(c.d, orig, a, rl, cl, nd), 1e-12);
    if (c.zerocol >= 0) {
      // The dependent column is moved behind the pivoted ones, so the column list must end with
      // it.
      EXPECT_EQ(cl[c.d - 1], c.zerocol);
    }
  }
}

TEST_F(LuFactorCases, RejectedLapackFactorFallsBackToTheUnblockedKernel) {
  // A dense 1001 block with one column a copy of another: dgetrf ends with a tiny diagonal.
  lurng r(11);
  lubasis b;
  b.m = 1001;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  for (int32_t j = 0; j < b.m; j++) {
    std::vector<std::pair<int32_t, double>> e;
    for (int32_t i = 0; i < b.m; i++) e.push_back({i, r.signedval(0.05, 1.0) + (i == j ? 2 : 0)});
    cols.push_back(e);
  }
  // The copy is made after the columns are drawn and includes the raised entry in row 200, so the
  // two are identical and exactly one dependent column is expected.
  cols[600] = cols[200];
  for (auto &e : cols) b.head.push_back(b.addcol(e));
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  int32_t nsing = -1;
  ASSERT_EQ(factordirect(tw, &nsing), 0);
  EXPECT_EQ(nsing, 1);
  EXPECT_LE(lufactorresidual(tw.factor(), b, b.head.data()), 1e-9);
}

// ---- Sizing ---------------------------------------------------------------------------------

TEST(LuSizing, StorageEstimate) {
  EXPECT_EQ(lustorageestimate(0, 0, 0, 5, 0), 606.0);
  double base = lustorageestimate(400, 900, 4000, 5, 0);
  // The last argument counts growth steps of one half each: three steps give 1.5 * 1.5 * 1.5 =
  // 3.375.
  EXPECT_DOUBLE_EQ(lustorageestimate(400, 900, 4000, 5, 3), base * 3.375);
  // m < n, m <= 499, nnz <= 10 n: d = 4000 / 900.
  double d = 4000.0 / 900.0;
  // Here d * d is about 19.75 and stays below the cap of 202, so e = floor(7901.2) + 1 = 7902 and
  // base is about 26666.7 + 47412 = 74078.7.
  double e = std::floor(std::min(202.0, d * d) * 400) + 1;
  EXPECT_DOUBLE_EQ(base, 3.0 * 400 * 5 * 4000.0 / 900.0 + 6 * e);
  // m >= n with nnz > 10 n.
  double d2 = 5000.0 / 300.0;
  // Here d2 * d2 is about 277.8 and is cut to 100, so e2 = 2500 + 20000 + 1 = 22501 and the
  // estimate is 45000 + 135006 = 180006.
  double e2 = std::floor(0.5 * 5000 + std::min(100.0, d2 * d2) * 200) + 1;
  EXPECT_DOUBLE_EQ(lustorageestimate(300, 200, 5000, 5, 0), 30.0 * 300 * 5 + 6 * e2);
}

TEST(LuSizing, EmptyFactorAndArrayCounts) {
  lutestenv E;
  lubasis b;
  {
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    lufactor<double> *f = tw.factor();
    EXPECT_EQ(f->storcap, 455);
    EXPECT_EQ(f->stortop, 454);
    EXPECT_NE(f->pospiv, nullptr);  // updlimit entries
    // The position arrays hold m plus the update limit, which is 100 even for m = 0.
    EXPECT_EQ(f->poscap, 100);
    // Arrays of exactly m entries are null for an empty basis, whereas those with an extra closing
    // entry, such as urowstart, still exist.
    EXPECT_EQ(f->pivrow, nullptr);
    EXPECT_EQ(f->basishead, nullptr);
    EXPECT_NE(f->urowstart, nullptr);
    EXPECT_NE(f->llevelstart, nullptr);
    EXPECT_EQ(f->llevel, nullptr);
    EXPECT_NE(f->workblock.block, nullptr);
    EXPECT_EQ(tw.w->reducedstorage, 0);
  }
  // With an update limit so large that m + limit would pass 2e9, the position capacity is m.
  lubasis c = lubasisbyname("slack");
  lutestwork<double> tw(E.env, c);
  ASSERT_EQ(tw.size(), 0);
  tw.factor()->updlimit = 1999999990;
  ASSERT_EQ(lureallocarrays(E.env, c.m, tw.factor(), 0), 0);
  EXPECT_EQ(tw.factor()->poscap, c.m);
}

TEST(LuSizing, LevelArraysFollowTheParameterUntilReallocated) {
  lutestenv E;
  // The environment is local to this test, so the parameter needn't be put back.
  E.env->par[P_ZELV_PAR_SPXLHEIGHT].i = 0;
  lubasis b = lubasisbyname("randomnucleus");
  lutestwork<long double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  lufactor<long double> *f = tw.factor();
  EXPECT_EQ(f->llevel, nullptr);
  EXPECT_EQ(f->ltlevelstart, nullptr);
  EXPECT_EQ(f->poscap, b.m + 100);
  // A factor that is sized but not yet computed asks for a factorization, and its lnz already
  // counts the m unit diagonal entries of L.
  EXPECT_EQ(f->refactorneeded, 1);
  EXPECT_EQ(f->savedidx, -1);
  EXPECT_EQ(f->lnz, b.m);
  // A nonzero arraystate requests new arrays. The parameter is still 0 at this point, yet the
  // level arrays are there afterwards and the request is cleared.
  f->arraystate = 1;
  ASSERT_EQ(lureallocarrays(E.env, b.m, f, 0), 0);
  EXPECT_EQ(f->arraystate, 0);
  EXPECT_NE(f->llevel, nullptr);
  EXPECT_NE(f->ltlevelstart, nullptr);
  // The refactorization still factors it (and rebuilds the storage when asked).
  f->arraystate = 1;
  ASSERT_EQ(tw.refactor(), 0);
  EXPECT_LE(lufactorresidual(f, b, f->basishead), 1e-9);
}

TEST(LuSizing, WorkspaceBlockLayout) {
  lutestenv E;
  lubasis b = lubasisbyname("permtri");
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  lufactor<double> *f = tw.factor();
  char *blk = static_cast<char *>(f->workblock.block);
  int64_t u = 100;
  // The parts follow each other without gaps: 24 bytes per eta, 8 per wlist entry, 4 per firsteta
  // entry. For m = 10, n = 20 and 100 updates, wlist starts at 2400, firsteta at 2400 + 248 = 2648
  // and savedrow.idx at 2688.
  EXPECT_EQ(reinterpret_cast<char *>(f->etas), blk);
  EXPECT_EQ(reinterpret_cast<char *>(f->wlist), blk + 24 * u);
  EXPECT_EQ(reinterpret_cast<char *>(f->firsteta), blk + 24 * u + 8 * (b.m + b.n + 1));
  EXPECT_EQ(reinterpret_cast<char *>(f->savedrow.idx),
            reinterpret_cast<char *>(f->firsteta) + 4 * b.m);
  EXPECT_GE(f->workblock.scratchstart, 24 * u + 8 * (b.m + b.n + 1) + 16 * b.m + 8);
  EXPECT_EQ(f->workblock.size, luworkblocksize<double>(b.m, b.n, 100));
}

// ---- Refactorization ------------------------------------------------------------------------

class LuRefactor : public ::testing::Test {
 protected:
  lutestenv E;
  lubasis shape(const char *name, uint64_t seed = 1) { return lubasisbyname(name, seed); }
};

TEST_F(LuRefactor, GrowsTheStorageUntilTheFactorFits) {
  lubasis b = shape("semidense");
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  lufactor<double> *f = tw.factor();
  // Both arrays are replaced together, since storcap describes the two of them at once.
  envfree(E.env, f->storidx);
  envfree(E.env, f->storval);
  f->storcap = 600;
  f->storidx = static_cast<int32_t *>(envmalloc(E.env, 600 * sizeof(int32_t)));
  f->storval = static_cast<double *>(envmalloc(E.env, 600 * sizeof(double)));
  ASSERT_EQ(tw.refactor(), 0);
  EXPECT_GT(f->growcount, 0);
  EXPECT_GT(f->storcap, 600);
  EXPECT_LE(lufactorresidual(f, b, f->basishead), 1e-9);
}

TEST_F(LuRefactor, FreshFactorIsReusedUnlessRequestSix) {
  lubasis b = shape("randomnucleus");
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  ASSERT_EQ(tw.refactor(), 0);
  // The count of lpstatprecision grows by one per factorization, so it tells a real one from a
  // call that kept the factor.
  EXPECT_EQ(tw.w->lpstatprecision.count, 1);
  ASSERT_EQ(tw.refactor(), 0);
  EXPECT_EQ(tw.w->lpstatprecision.count, 1);  // skipped
  tw.w->request = 6;
  ASSERT_EQ(lurefactor<double>(tw.w, &tw.wc), 0);
  EXPECT_EQ(tw.w->lpstatprecision.count, 2);
  EXPECT_GE(tw.w->markowitztol, 0.5);  // request 6 with the end-factor setting on
}

// A refactorization that fails after it gave up the factor's entries (here the storage cannot
// grow) leaves a factor that waits for the next one: the basis duals are refused instead of
// being solved from released storage, and the next refactorization factors the basis again
// rather than keeping the factor as a fresh one.
TEST_F(LuRefactor, AFailedRefactorizationLeavesNoFactorToSolveWith) {
  lubasis b = shape("semidense");
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  ASSERT_EQ(tw.refactor(), 0);
  lufactor<double> *f = tw.factor();
  ASSERT_EQ(f->refactorneeded, 0);
  ASSERT_EQ(tw.w->factorfresh, 1);
  envfree(E.env, f->storidx);
  envfree(E.env, f->storval);
  f->storcap = 600;
  f->storidx = static_cast<int32_t *>(envmalloc(E.env, 600 * sizeof(int32_t)));
  f->storval = static_cast<double *>(envmalloc(E.env, 600 * sizeof(double)));
  const double memlimit = E.env->par[P_MemLimit].d;
  // Without memory to grow into, the 600 entries can't be replaced by larger arrays. The old limit
  // has to come back before the last refactorization, which needs that growth.
  E.env->par[P_MemLimit].d = 0;
  // Request 6 forces a factorization; otherwise the fresh factor would be kept and nothing would
  // fail.
  tw.w->request = 6;
  EXPECT_EQ(lurefactor<double>(tw.w, &tw.wc), ZLV_ERROR_OUT_OF_MEMORY);
  E.env->par[P_MemLimit].d = memlimit;
  ASSERT_EQ(f->refactorneeded, 1);
  ASSERT_EQ(tw.w->factorfresh, 0);
  std::vector<double> cost(static_cast<size_t>(b.m + b.n), 1.0), y(static_cast<size_t>(b.m));
  tw.w->cost = cost.data();
  EXPECT_EQ(spxbasisduals<double>(tw.w, y.data(), &tw.wc), ZLV_ERROR_DATA_NOT_AVAILABLE);
  // cost is destroyed before tw, so the work area must let go of the pointer first.
  tw.w->cost = nullptr;
  ASSERT_EQ(tw.refactor(), 0);
  EXPECT_EQ(f->refactorneeded, 0);
  EXPECT_EQ(tw.w->factorfresh, 1);
  EXPECT_LE(lufactorresidual(f, b, f->basishead), 1e-9);
}

// In long double a second call factors again, where the double version above keeps its fresh
// factor.
TEST_F(LuRefactor, ExtendedPrecisionAlwaysFactorsAgain) {
  lubasis b = shape("randomnucleus");
  lutestwork<long double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  ASSERT_EQ(tw.refactor(), 0);
  ASSERT_EQ(tw.refactor(), 0);
  EXPECT_EQ(tw.w->lpstatprecision.count, 2);
  EXPECT_EQ(tw.w->lpstatprecision.last, 1);
}

TEST_F(LuRefactor, QpRepairCutsTheHistory) {
  // A QP work area of n = 2 columns over m = 2 rows with 2n variables in the first block.
  lubasis b;
  b.m = 2;
  b.head.push_back(b.addcol({{0, 1.0}}));
  b.head.push_back(b.addcol({{1, 1.0}}));
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  spxqprec qp{};
  std::vector<int32_t> hv(40), hp(40, -1), hc(40, 5), mark(8, 0);
  qp.histvar = hv.data();
  qp.histpartner = hp.data();
  qp.histcode = hc.data();
  qp.mark = mark.data();
  qp.ncols = 0;
  tw.w->qprec = &qp;
  // Too short a history: nothing to cut.
  qp.nhist = 4;
  EXPECT_EQ(luqprepair(tw.w), 0);
  // Entry 12 is flagged (score 0 + 500 for a code below 10 after the flag): the latest lowest
  // score wins among the entries before the scan limit.
  qp.nhist = 30;
  for (int32_t i = 0; i < 30; i++) {
    hv[i] = i % 2;
    hc[i] = -1;  // undone entries leave their variable at the lower bound
  }
  hc[12] = 2000 + 50;  // flagged, code 50 after the flag: score 0
  // Both variables start basic, at positions 0 and 1, so the statuses set while undoing are what
  // takes them out of the basis.
  tw.w->vstat[0] = 0;
  tw.w->vstat[1] = 1;
  tw.w->entervar = -1;
  tw.w->leaverow = 3;
  tw.w->pendingexch = -1;
  tw.w->nshift = 0;
  EXPECT_EQ(luqprepair(tw.w), 0);  // every undone variable is nonbasic now: not n basic
  // The history is cut at the chosen entry: entries 12 to 29 are undone, 12 included, and 0 to 11
  // remain.
  EXPECT_EQ(qp.nhist, 12);
  EXPECT_EQ(tw.w->leaverow, -1);
  EXPECT_EQ(qp.pendingvar, -1);
  tw.w->qprec = nullptr;
}

TEST_F(LuRefactor, SingularStartBasisByWarmBasisKind) {
  for (int kind : {1, 2}) {
    lubasis b = shape("duplicatecol");
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    tw.w->warmbasis = kind;
    std::vector<int32_t> before(tw.factor()->basishead, tw.factor()->basishead + b.m);
    EXPECT_EQ(tw.refactor(), kind == 1 ? LU_SINGULARSTART1 : LU_SINGULARSTART2);
    // A singular warm start is reported by its kind and not repaired, so no drop is recorded.
    EXPECT_EQ(tw.w->lpstatdropped.count, 0);
  }
}

TEST_F(LuRefactor, RepairDropsDependentColumnsAndFixesTheLastOne) {
  lubasis b = shape("rankdeficient");  // three dependent columns
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  tw.w->lb[0] = -1e30;  // a free variable becomes free at zero when dropped
  ASSERT_EQ(tw.refactor(), 0);
  EXPECT_EQ(tw.w->repaircount, 1);
  EXPECT_GE(tw.w->markowitztol, 0.5);
  EXPECT_EQ(tw.w->lpstatdropped.count, 1);
  EXPECT_EQ(tw.w->lpstatdropped.last, 3);
  // Of the three dependent columns two become ordinary nonbasic variables and the last is fixed
  // temporarily, while three slacks take over their positions.
  ASSERT_EQ(tw.w->ntmpfix, 1);
  int32_t fixedvar = tw.w->tmpfixlist[0];
  // Which variable ends up fixed depends on the pivot order. Variable 0 has lost its lower bound,
  // so it would carry the status VSTAT_TEMPFIXED instead of VSTAT_FIXED.
  EXPECT_EQ(tw.w->vstat[fixedvar], fixedvar == 0 ? VSTAT_TEMPFIXED : VSTAT_FIXED);
  int32_t dropped = 0;
  for (int32_t j = 0; j < b.n; j++)
    if (tw.w->vstat[j] == VSTAT_LOWER || tw.w->vstat[j] == VSTAT_FREE) dropped++;
  EXPECT_EQ(dropped, 2);
  int32_t slacks = 0;
  // Variables from n on are slacks, so this counts the positions that the repair filled.
  for (int32_t k = 0; k < b.m; k++) slacks += tw.factor()->basishead[k] >= b.n;
  EXPECT_EQ(slacks, 3);
  EXPECT_LE(lufactorresidual(tw.factor(), b, tw.factor()->basishead), 1e-9);
}

TEST_F(LuRefactor, RepairGivesUpAtTheLimits) {
  {
    lubasis b = shape("duplicatecol");
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    // With no temporary fixing allowed, the first repair already fails.
    tw.w->tempfixlimit = 0;
    EXPECT_EQ(tw.refactor(), LU_NUMTROUBLE);
  }
  {
    E.env->par[P_ZELV_PAR_SIMPLEXENDFAC].i = 0;
    lubasis b = shape("duplicatecol");
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    tw.w->repaircount = 5;
    EXPECT_EQ(tw.refactor(), LU_NUMTROUBLE);
    // The drop is recorded before the repair limit ends the attempt, unlike the refused warm
    // starts, which record none.
    EXPECT_EQ(tw.w->lpstatdropped.count, 1);
    // E is shared by both blocks and the setting has to return to 1 for anything added after this
    // one.
    E.env->par[P_ZELV_PAR_SIMPLEXENDFAC].i = 1;
  }
}

TEST_F(LuRefactor, RestoreModeTwoGivesBackSavedStatuses) {
  lubasis b = shape("emptycol");  // the empty column at position 17 is dependent
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  tw.w->repairmode = 2;
  int32_t var = b.head[17];
  tw.w->vstatsave[var] = VSTAT_UPPER;
  // Mode 2 is used up by one repair and falls back to 1. The dropped variable takes its saved
  // status instead of a temporary fixing, and the repair isn't counted.
  ASSERT_EQ(tw.refactor(), 0);
  EXPECT_EQ(tw.w->repairmode, 1);
  EXPECT_EQ(tw.w->vstat[var], VSTAT_UPPER);
  EXPECT_EQ(tw.w->ntmpfix, 0);
  EXPECT_EQ(tw.w->repaircount, 0);
}

TEST_F(LuRefactor, CyclingWatchStopsBeforeFactoring) {
  lubasis b = shape("slack");
  lutestwork<double> tw(E.env, b);
  ASSERT_EQ(tw.size(), 0);
  tw.w->iters = 100;
  tw.w->cyclestart = 0;
  tw.w->cyclehits = 31;
  // The return value is 0 here, so a caller learns of the cycling from status alone; the zero
  // count shows that no factorization took place.
  EXPECT_EQ(tw.refactor(), 0);
  EXPECT_EQ(tw.w->status, SPX_CYCLING);
  EXPECT_EQ(tw.w->lpstatprecision.count, 0);
}

TEST_F(LuRefactor, WidelySpreadPivotsTightenTheThreshold) {
  struct tcase {
    double small;
    double big;
    bool scaled;
    double tolin;
    double tolout;
  };
  for (tcase c :
       {tcase{1e-8, 1e8, false, 0.0078125, 0.9}, tcase{1e-5, 1e8, false, 0.0078125, 0.0078125},
        tcase{1e-5, 1e8, true, 0.0078125, 0.9}, tcase{1e-8, 1e8, false, 0.9, 0.9}}) {
    lubasis b;
    b.m = 4;
    // Columns 0, 2 and 3 are singletons, so the small and the big value become pivots under any
    // threshold and the spread persists through each new factorization.
    b.head.push_back(b.addcol({{0, c.small}}));
    b.head.push_back(b.addcol({{1, 1.0}, {0, 0.5}}));
    b.head.push_back(b.addcol({{2, c.big}}));
    b.head.push_back(b.addcol({{3, 1.0}}));
    lutestwork<double> tw(E.env, b);
    ASSERT_EQ(tw.size(), 0);
    tw.w->markowitztol = c.tolin;
    // One factor for each of the 4 columns and 4 slacks, all equal to 1: the presence of scales
    // matters here, not their values.
    std::vector<double> scale(8, 1.0);
    if (c.scaled) tw.w->colscale = scale.data();
    ASSERT_EQ(tw.refactor(), 0);
    EXPECT_EQ(tw.w->markowitztol, c.tolout) << c.small << " " << c.scaled;
    // The loop factors once more per tightening.
    EXPECT_EQ(tw.w->lpstatprecision.count, c.tolout == c.tolin ? 1 : (c.tolin < 0.5 ? 3 : 2));
    tw.w->colscale = nullptr;
  }
}

}  // namespace
}  // namespace zelvon::test
