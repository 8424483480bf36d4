// FTRAN, BTRAN and the two-vector FTRAN against an explicit basis matrix, in both widths: every
// kernel strategy gives the dense result, work arrays are zero after every call, and the
// partial, spike and entering-column variants agree with the full solve. Also the density
// estimates, the update-file replay and the simplex memory estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lp/factor/lusolve.h"
#include "luharness.h"
#include "lutestbases.h"
#include "model/store/mdlrec.h"

namespace zelvon::test {
namespace {

// Residual checks use this as an absolute bound, while entry-by-entry comparisons scale it by 1 +
// |reference|. Both widths share it, so long double is held to no tighter bound than double.
constexpr double TOL = 1e-9;

// Row counts run from 1 to 400. The one-row basis is the boundary case: nearly every loop over
// "the other rows" is empty there, and larger entry counts are clamped by randomrhs.
std::vector<lubasisdef> solvecases() {
  std::vector<lubasisdef> c;
  c.push_back(luslackbasis(40, {{{0, 1.0}, {3, 2.0}}, {{5, -1.0}}}));
  c.push_back(lurandombasis("single", 1, 1, 2, 0, 1));
  c.push_back(lurandombasis("sparse30", 30, 20, 10, 2, 2));
  c.push_back(lurandombasis("sparse120", 120, 100, 30, 3, 3));
  c.push_back(lurandombasis("nucleus60", 60, 60, 20, 12, 4));
  c.push_back(lurandombasis("wide400", 400, 320, 60, 2, 5));
  return c;
}

// Random sparse right-hand side of k entries (k >= m gives a dense one as a sparse list).
std::vector<std::pair<int32_t, double>> randomrhs(std::mt19937 &rng, int32_t m, int32_t k) {
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  // Shuffling all row numbers and taking a prefix gives distinct rows, so a right-hand side never
  // names a row twice. With m = 1 and k = 5 the result has one entry. Values lie in [-1, 1) or,
  // after the shift by 2, in [1, 3).
  std::vector<int32_t> idx(m);
  for (int32_t i = 0; i < m; i++) idx[i] = i;
  std::shuffle(idx.begin(), idx.end(), rng);
  std::vector<std::pair<int32_t, double>> e;
  for (int32_t t = 0; t < std::min(k, m); t++)
    e.emplace_back(idx[t], uni(rng) + 2.0 * (uni(rng) > 0));
  return e;
}

// The strategy settings of the factor statistics that choose kernels; results must not depend
// on them.
struct strategy {
  const char *name;
  // The "keep" convention of densefac holds for ustat1 and ustat2 too: a negative value leaves
  // what the factorization chose.
  double densefac;  // < 0: keep
  double ustat1;
  double ustat2;
  // True leaves the factor's level counts alone, so it cannot add levels to a factor that has
  // none. False sets both counts to -1 for the lifetime of the scope.
  bool levels;
};
// The first row overrides nothing and so runs the choice made by the factorization itself. The
// other rows push the thresholds to extremes so that small test bases also reach kernels they
// would not pick on their own.
const strategy STRATEGIES[] = {
    {"as factored", -1, -1, -1, true},
    {"all dense", 1e9, 100, 100, true},
    {"hypersparse heap, topological L", 1, 1e-3, 1e-3, false},
    {"sparse sequential U, scan U^T, levels", 1, 6, 0.5, true},
    {"sparse sequential U, heap U^T, heap L^T", 1, 3, 40, false},
};

// Overrides the kernel-choosing statistics of a factor for one block and puts them back on exit.
// The factor must outlive the scope and must not be updated or refactorized inside it, because the
// destructor would write old statistics over new ones. The tests therefore call someupdates before
// opening a scope.
template <typename T>
struct strategyscope {
  lufactor<T> *f;
  int32_t densefac, nllevel, nltlevel;
  double ustat1, ustat2;
  // All five values are copied from F in the initializer list, before the body overwrites any of
  // them.
  strategyscope(lufactor<T> *F, const strategy &s)
      : f(F),
        densefac(F->densefac),
        nllevel(F->nllevel),
        nltlevel(F->nltlevel),
        ustat1(F->ustat1),
        ustat2(F->ustat2) {
    // The clamp to 2e9 keeps the conversion within int32_t, whose largest value is 2147483647.
    if (s.densefac >= 0) f->densefac = static_cast<int32_t>(std::min(s.densefac, 2e9));
    if (s.ustat1 >= 0) f->ustat1 = s.ustat1;
    if (s.ustat2 >= 0) f->ustat2 = s.ustat2;
    if (!s.levels) f->nllevel = f->nltlevel = -1;
  }
  // Restoring here rather than at the end of a loop body also covers early exits, and it lets the
  // next strategy in a loop start from the factor's own settings.
  ~strategyscope() {
    f->densefac = densefac;
    f->nllevel = nllevel;
    f->nltlevel = nltlevel;
    f->ustat1 = ustat1;
    f->ustat2 = ustat2;
  }
};

// The fixture holds no state. It exists to run each typed test once for double and once for long
// double, with the width available as TypeParam.
template <typename T>
class lusolvetest : public ::testing::Test {};
using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(lusolvetest, widths);

// Brings a factor into a state with etas: a few accepted pivots with entering columns chosen
// for a large pivot element.
template <typename T>
void someupdates(luharness<T> &h, std::mt19937 &rng, int count) {
  // count limits the attempts, not the updates: an entering column without a usable pivot uses up
  // an attempt. Callers that need at least one eta have to check for it, as the replay test does.
  const int32_t m = h.def.m, n = h.def.n;
  for (int u = 0; u < count; u++) {
    int32_t q = -1;
    // A negative vstat marks a nonbasic variable, and a basic one holds its position in the basis.
    // Fifty draws that hit only basic variables end the updates early instead of looping forever.
    for (int tries = 0; tries < 50 && q < 0; tries++) {
      const int32_t j = static_cast<int32_t>(rng() % (n + m));
      if (h.vstat[j] < 0) q = j;
    }
    if (q < 0) return;
    const auto alpha = h.ftran(h.column(q));
    int32_t r = 0;
    // Takes the row with the largest |alpha|, which keeps the updated basis well conditioned. Row
    // 0 is the starting candidate, so m must be at least 1.
    for (int32_t i = 1; i < m; i++) {
      if (std::fabs(alpha[i]) > std::fabs(alpha[r])) r = i;
    }
    // The pivot element becomes a divisor in the update. Accepting one near zero would leave an
    // almost singular basis, and later residuals could then exceed TOL for reasons unrelated to
    // the kernels.
    if (std::fabs(alpha[r]) < 1e-3) continue;
    // The third argument alternates, so a run of updates exercises both of its values.
    h.pivot(r, q, u % 2 == 0);
  }
}

TYPED_TEST(lusolvetest, FtranBtranMatchTheBasisUnderEveryStrategy) {
  using T = TypeParam;
  for (const lubasisdef &def : solvecases()) {
    for (int withetas = 0; withetas < 2; withetas++) {
      // A new harness for each round keeps the pass without etas free of updates from the other
      // pass.
      luharness<T> h;
      ASSERT_EQ(h.build(def, 60), 0) << def.name;
      ASSERT_TRUE(h.workzero()) << def.name;
      std::mt19937 rng(17 + def.m);
      if (withetas) someupdates(h, rng, 12);
      const int32_t m = def.m;
      for (const strategy &s : STRATEGIES) {
        strategyscope<T> scope(h.f(), s);
        // For m = 40 these are 1, 2, 5, 14 and 40 entries, from hypersparse to full. The densities
        // matter because the solver picks kernels by them as well as by the strategy.
        for (int32_t k : {1, 2, 5, m / 3 + 1, m}) {
          const auto a = randomrhs(rng, m, k);
          const auto x = h.ftran(a);
          // The check multiplies back by the basis instead of comparing with a second solve, so an
          // error common to all kernels still shows.
          EXPECT_LT(h.ftranresidual(a, x), TOL) << def.name << " " << s.name << " k=" << k;
          // The kernels share the factor's scratch arrays and expect them to be zero on entry. A
          // leftover value would spoil some later solve, so the check follows each call rather
          // than the end of the test.
          EXPECT_TRUE(h.workzero()) << def.name << " " << s.name;
          const auto e = randomrhs(rng, m, k);
          const auto y = h.btran(e);
          EXPECT_LT(h.btranresidual(e, y), TOL) << def.name << " " << s.name << " k=" << k;
          EXPECT_TRUE(h.workzero()) << def.name << " " << s.name;
        }
        // Dense right-hand sides.
        std::vector<long double> ad(m);
        // The sine of a nonzero integer is never zero, so this vector is full. It is computed in
        // double, so the cast to double for the residual below loses nothing.
        for (int32_t i = 0; i < m; i++) ad[i] = std::sin(1.0 + i);
        luvec<T> i = h.in(), o = h.out();
        h.loaddense(&i, ad);
        luftran(h.f(), &i, &o, 1, &h.wc);
        std::vector<std::pair<int32_t, double>> as;
        for (int32_t r = 0; r < m; r++) as.emplace_back(r, static_cast<double>(ad[r]));
        EXPECT_LT(h.ftranresidual(as, h.todense(o, m)), TOL) << def.name << " dense " << s.name;
        // The vectors are fetched and loaded again because the input is not assumed to survive the
        // first solve, and the counts in i and o were changed by it.
        i = h.in();
        o = h.out();
        h.loaddense(&i, ad);
        lubtran(h.f(), &i, &o, &h.wc);
        EXPECT_LT(h.btranresidual(as, h.todense(o, m)), TOL) << def.name << " dense " << s.name;
        EXPECT_TRUE(h.workzero()) << def.name;
      }
    }
  }
}

// The basis shapes of the factorization tests (singular ones after their repair), with and
// without updates.
TYPED_TEST(lusolvetest, ShapesOfTheFactorTable) {
  using T = TypeParam;
  for (const lushape &shape : lushapes()) {
    const lubasis b = shape.build(1);
    // The harness takes a lubasisdef, so the shape is copied over field by field. A field added to
    // both types has to be added here as well.
    lubasisdef def;
    def.name = b.name;
    def.m = b.m;
    def.n = b.n;
    def.colbeg = b.colbeg;
    def.collen = b.collen;
    def.rowind = b.rowind;
    def.colval = b.colval;
    def.head = b.head;
    luharness<T> h;
    ASSERT_EQ(h.build(def, 60), 0) << def.name;
    std::mt19937 rng(3);
    // Both rounds use the same harness: the second continues from the first one's factor and adds
    // etas to it, with no new factorization between them.
    for (int withetas = 0; withetas < 2; withetas++) {
      if (withetas) someupdates(h, rng, 10);
      for (const strategy &s : STRATEGIES) {
        strategyscope<T> scope(h.f(), s);
        for (int32_t k : {1, 3, def.m}) {
          const auto a = randomrhs(rng, def.m, k);
          EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL) << def.name << " " << s.name;
          const auto e = randomrhs(rng, def.m, k);
          EXPECT_LT(h.btranresidual(e, h.btran(e)), TOL) << def.name << " " << s.name;
          EXPECT_TRUE(h.workzero()) << def.name;
        }
      }
    }
  }
}

// Direct kernel comparisons: every sparse L and U strategy against the dense kernel.
TYPED_TEST(lusolvetest, SparseKernelsMatchDenseKernels) {
  using T = TypeParam;
  int splitcases = 0;
  for (const lubasisdef &def : solvecases()) {
    luharness<T> h;
    ASSERT_EQ(h.build(def, 60), 0) << def.name;
    std::mt19937 rng(5 + def.m);
    someupdates(h, rng, 8);
    lufactor<T> *f = h.f();
    const int32_t m = def.m;
    const int32_t d = m - f->lnuc;
    // Counts the bases whose trailing part of L, of order d = m - lnuc, is large and filled enough
    // for the split L solve. With m = 60 and d = 20, 10 * 400 exceeds 60, and the part needs more
    // than 200 entries. The condition must follow the one in the solver, or the final check on
    // splitcases loses its meaning.
    if (d >= 6 && 10.0 * d * d > m && f->lcolstart[m] - f->lcolstart[f->lnuc] > 10LL * d) {
      splitcases++;
    }
    std::vector<int32_t> bi(m), bo(m);
    std::vector<T> bv(m), bw(m);
    for (int32_t k : {0, 1, 3, m / 4 + 1}) {
      // A vector in pivot space; k = 0: entries before the L nucleus.
      std::vector<std::pair<int32_t, double>> v = randomrhs(rng, m, k);
      // Three entries before the nucleus and, if there is a nucleus, one at the last index. The
      // solve then starts outside the nucleus and also has work inside it. The rows cannot
      // collide, as randomrhs only draws from below lnuc.
      if (k == 0) {
        if (f->lnuc == 0) continue;
        v = randomrhs(rng, f->lnuc, 3);
        if (f->lnuc < m) v.emplace_back(m - 1, 0.5);
      }
      // Runs one kernel on v and returns the result as a full vector. All runs share the same four
      // buffers, so the result has to be copied out before the next kernel starts. Each kernel
      // must also report a nonnegative operation count and leave the work arrays zero.
      auto run = [&](auto kernel) {
        luvec<T> i{0, bi.data(), bv.data()}, o{0, bo.data(), bw.data()};
        h.load(&i, v);
        double ops = 0;
        kernel(&i, &o, &ops);
        EXPECT_GE(ops, 0);
        EXPECT_TRUE(h.workzero());
        return h.todense(o, m);
      };
      auto close = [&](const std::vector<long double> &a, const std::vector<long double> &b,
                       const char *what) {
        for (int32_t t = 0; t < m; t++) {
          EXPECT_NEAR(static_cast<double>(a[t]), static_cast<double>(b[t]),
                      TOL * (1 + std::fabs(static_cast<double>(a[t]))))
              << def.name << " " << what << " at " << t;
        }
      };
      // The kernels are called directly, past the selection in luftran, so both the dense and the
      // sparse one run whatever the density of v.
      const auto ldense =
          run([&](luvec<T> *i, luvec<T> *o, double *ops) { lulsolvedense(f, i, o, ops); });
      for (bool levels : {true, false}) {
        const int32_t keep = f->nllevel;
        // Setting only nllevel to -1 makes the sparse L solve find its order topologically instead
        // of by levels. The saved value goes back at once, because the kernels below use the same
        // factor.
        if (!levels) f->nllevel = -1;
        close(ldense, run([&](luvec<T> *i, luvec<T> *o, double *ops) {
                lulsolvesparse(f, i, o, f->wval, f->wmark, f->wlist, ops);
              }),
              levels ? "L levels/split" : "L topological/split");
        f->nllevel = keep;
      }
      close(run([&](luvec<T> *i, luvec<T> *o, double *ops) { luetadense(f, i, o, ops); }),
            run([&](luvec<T> *i, luvec<T> *o, double *ops) {
              luetasparse(f, i, o, f->wval, f->wmark, ops);
            }),
            "update file");
      const auto udense =
          run([&](luvec<T> *i, luvec<T> *o, double *ops) { luusolvedense(f, i, o, ops); });
      // Both thresholds take the same value, swept from far below to far above 1, to move the
      // sparse U solve across its switching points. The negative densefac keeps the factor's own
      // setting.
      for (double c : {1e-3, 0.3, 1.0, 50.0}) {
        strategy s{"", -1, c, c, true};
        strategyscope<T> scope(f, s);
        close(udense, run([&](luvec<T> *i, luvec<T> *o, double *ops) {
                luusolvesparse(f, i, o, f->wval, f->wmark, f->wlist, ops);
              }),
              "U sparse");
      }
      // Partial U solves at a wanted list of indices.
      std::vector<int32_t> want;
      // For m = 30 this yields 0, 21, 12, 3, 24, 15, 6, 27, 18, 9, which sorts to 0, 3, ..., 27.
      // The U kernels are given a strictly increasing list here; luftranpart is tested separately
      // with a scrambled one.
      for (int32_t t = 0; t < m; t += 3) want.push_back((t * 7) % m);
      std::sort(want.begin(), want.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      const int32_t w = static_cast<int32_t>(want.size());
      // A copy of the column kinds, compared after each partial solve: if a solve changes them
      // while it runs, it must put them back, or later solves would treat columns wrongly.
      std::vector<int32_t> kinds(f->utype, f->utype + m);
      for (double c : {1e-3, 50.0}) {
        strategy s{"", -1, c, c, true};
        strategyscope<T> scope(f, s);
        for (int dense = 0; dense < 2; dense++) {
          luvec<T> i{0, bi.data(), bv.data()}, o{0, bo.data(), bw.data()};
          h.load(&i, v);
          double ops = 0;
          if (dense) {
            luusolvepartdense(f, &i, &o, w, want.data(), &ops);
          } else {
            luusolvepart(f, &i, &o, w, want.data(), f->wval, f->wmark, f->wlist, &ops);
          }
          EXPECT_TRUE(h.workzero());
          // A partial result is packed by position in the list: o.val[t] belongs to index want[t],
          // not to index t.
          for (int32_t t = 0; t < w; t++) {
            EXPECT_NEAR(static_cast<double>(o.val[t]), static_cast<double>(udense[want[t]]),
                        TOL * (1 + std::fabs(static_cast<double>(udense[want[t]]))))
                << def.name << " partial " << dense << " at " << want[t];
          }
          EXPECT_EQ(std::vector<int32_t>(f->utype, f->utype + m), kinds);
        }
      }
    }
  }
  // Without this guard a change to the test bases could leave the split strategy unexercised while
  // every comparison still passed.
  EXPECT_GT(splitcases, 0) << "no case exercises the split L strategy";
}

TYPED_TEST(lusolvetest, CallerWorkArraysServeLikeTheFactors) {
  using T = TypeParam;
  luharness<T> h;
  const lubasisdef def = lurandombasis("r", 90, 80, 10, 3, 19);
  ASSERT_EQ(h.build(def, 60), 0);
  std::mt19937 rng(2);
  someupdates(h, rng, 5);
  const int32_t m = def.m;
  std::vector<T> wval(m, T(0));
  // wlist needs room for the level heads besides the m indices. nllevel can be -1 when there are
  // no levels, hence the clamp: with m = 90 the length is then 91.
  std::vector<int32_t> wmark(m, 0), wlist(m + std::max(h.f()->nllevel, 0) + 1, 0);
  std::vector<int32_t> sidx(m);
  std::vector<T> sval(m, T(0));
  // A luscvec keeps each value at its own index, val[idx[t]], so sval has full length m. A sparse
  // luvec packs values beside the indices, val[t] with idx[t].
  luscvec<T> spike{0, sidx.data(), sval.data()};
  for (int32_t k : {1, 4, m}) {
    const auto a = randomrhs(rng, m, k);
    const auto x = h.ftran(a, 1);
    luvec<T> i = h.in(), o = h.out();
    h.load(&i, a);
    luftranbuf(h.f(), &i, &o, &spike, wval.data(), wmark.data(), wlist.data(), &h.wc);
    const auto y = h.todense(o, m);
    for (int32_t t = 0; t < m; t++) {
      // Exact equality is intended. Both calls do the same arithmetic in the same order and differ
      // only in where the scratch data and the spike are stored.
      EXPECT_EQ(y[t], x[t]);
      EXPECT_EQ(sval[t], h.f()->spike.val[t]);
      EXPECT_EQ(wval[t], 0);
      EXPECT_EQ(wmark[t], 0);
    }
    EXPECT_EQ(spike.count, h.f()->spike.count);
    for (int32_t v : wlist) EXPECT_EQ(v, 0);
    EXPECT_TRUE(h.workzero());
  }
}

TYPED_TEST(lusolvetest, EmptyRightHandSides) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(lurandombasis("r", 20, 15, 5, 2, 9)), 0);
  luvec<T> i = h.in(), o = h.out();
  i.count = 0;
  h.f()->spike.count = 0;
  // Work is compared exactly after both solves: an empty right-hand side must not charge anything
  // to the work counter.
  const double before = h.wc.work;
  luftran(h.f(), &i, &o, 1, &h.wc);
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(h.f()->spike.count, 0);
  i.count = 0;
  lubtran(h.f(), &i, &o, &h.wc);
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(h.wc.work, before);
  std::vector<int32_t> want{0, 3, 7};
  std::vector<T> sentinel(3, T(5));
  i.count = 0;
  // The outputs start at 5, so the zeros checked below must have been written by the call. A
  // partial solve has to store explicit zeros, because its caller reads o.val by position without
  // looking at a list.
  o.val[0] = o.val[1] = o.val[2] = 5;
  luftranpart(h.f(), &i, &o, 3, want.data(), &h.wc);
  for (int t = 0; t < 3; t++) EXPECT_EQ(o.val[t], 0);
  EXPECT_TRUE(h.workzero());
}

TYPED_TEST(lusolvetest, PartialAndSpikeVariantsAgreeWithTheFullSolve) {
  using T = TypeParam;
  for (const lubasisdef &def : solvecases()) {
    luharness<T> h;
    ASSERT_EQ(h.build(def, 60), 0);
    std::mt19937 rng(23);
    someupdates(h, rng, 6);
    const int32_t m = def.m;
    for (int32_t k : {1, 4, m}) {
      const auto a = randomrhs(rng, m, k);
      const auto x = h.ftran(a, 1);
      // Spike holder of the full solve equals the spike of luftranspike.
      std::vector<long double> spike(m, 0.0L);
      // The spike is copied out first, since luftranspike below writes its own result into the
      // same holder.
      for (int32_t t = 0; t < h.f()->spike.count; t++) {
        spike[h.f()->spike.idx[t]] = h.f()->spike.val[h.f()->spike.idx[t]];
      }
      luvec<T> i = h.in(), o = h.out();
      h.load(&i, a);
      luftranspike(h.f(), &i, &o, &h.wc);
      const auto sp = h.todense(o, m);
      for (int32_t t = 0; t < m; t++) {
        EXPECT_NEAR(static_cast<double>(sp[t]), static_cast<double>(spike[t]), 1e-12) << def.name;
        // This comparison is exact, unlike the one above, because it sets the output of
        // luftranspike against the holder filled by that same call. The one above compares two
        // separate solves.
        EXPECT_EQ(h.f()->spike.val[t], static_cast<T>(sp[t])) << def.name;
      }
      // Partial solve at every third index, in a scrambled order.
      std::vector<int32_t> want;
      for (int32_t t = m - 1; t >= 0; t -= 3) want.push_back(t);
      std::shuffle(want.begin(), want.end(), rng);
      i = h.in();
      o = h.out();
      h.load(&i, a);
      luftranpart(h.f(), &i, &o, static_cast<int32_t>(want.size()), want.data(), &h.wc);
      for (size_t t = 0; t < want.size(); t++) {
        EXPECT_NEAR(static_cast<double>(o.val[t]), static_cast<double>(x[want[t]]),
                    TOL * (1 + std::fabs(static_cast<double>(x[want[t]]))))
            << def.name << " partial at " << want[t];
      }
      EXPECT_TRUE(h.workzero());
    }
  }
}

// An entering column solved negated with spike sign -1 (a decreasing entering variable) must
// still enter the basis as the column itself.
TYPED_TEST(lusolvetest, NegatedEnteringColumnWithSignMinusOneEntersAsItself) {
  using T = TypeParam;
  for (const lubasisdef &def : solvecases()) {
    const int32_t m = def.m, n = def.n;
    luharness<T> h;
    ASSERT_EQ(h.build(def, 60), 0) << def.name;
    std::mt19937 rng(31 + m);
    int32_t q = -1, r = 0;
    for (int32_t j = 0; j < n + m && q < 0; j++) {
      if (h.vstat[j] >= 0) continue;
      const auto alpha = h.ftran(h.column(j));
      for (int32_t i = 1; i < m; i++) {
        if (std::fabs(alpha[i]) > std::fabs(alpha[r])) r = i;
      }
      // The search stops at the first nonbasic column with a usable pivot; r is then its pivot
      // row. If no column qualifies, the basis is skipped.
      if (std::fabs(alpha[r]) > 1e-3) q = j;
    }
    if (q < 0) continue;
    auto neg = h.column(q);
    for (auto &e : neg) e.second = -e.second;
    // The column goes through the work area's own colin and colout, because lurefactor receives
    // only the work area. The reference matters: load sets the count in the work area itself, not
    // in a copy.
    luvec<T> &ci = h.vec().colin;
    h.load(&ci, neg);
    // The sign -1 tells the solve that its input was negated, so that the stored spike is turned
    // back and the update inserts the column with its true sign.
    luftran(h.f(), &ci, &h.vec().colout, -1, &h.wc);
    // The leaving variable has to be read before the header entry is overwritten. Header and
    // statuses change only after lurefactor has succeeded, and they must agree with the factor
    // before the next residual check.
    const int32_t leaving = h.f()->basishead[r];
    h.work->leaverow = r;
    h.work->request = 0;
    ASSERT_EQ(lurefactor<T>(h.work, &h.wc), 0) << def.name;
    h.f()->basishead[r] = q;
    h.vstat[leaving] = VSTAT_LOWER;
    h.vstat[q] = r;
    h.work->leaverow = -1;
    // The updated factor solves with the header's columns: q itself at position r.
    const auto x = h.ftran(h.column(q));
    // Solving B x = (column q) with q at position r gives the unit vector e_r. Had the negated
    // column entered, x[r] would be -1.
    for (int32_t i = 0; i < m; i++) {
      EXPECT_NEAR(static_cast<double>(x[i]), i == r ? 1.0 : 0.0, 1e-9) << def.name << " " << i;
    }
    // A full right-hand side checks the rest of the basis too, which the unit-vector result alone
    // would not.
    const auto a = randomrhs(rng, m, m);
    EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL) << def.name;
    EXPECT_TRUE(h.workzero()) << def.name;
  }
}

TYPED_TEST(lusolvetest, SavedRowIsTheUTransposeSolve) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(lurandombasis("r", 80, 70, 10, 3, 31)), 0);
  lufactor<T> *f = h.f();
  int checked = 0;
  for (int32_t r = 0; r < 80; r++) {
    luvec<T> i = h.in(), o = h.out();
    h.load(&i, {{r, 1.0}});
    lubtransave(f, &i, &o, &h.wc);
    const bool filled = f->urowend[r] > f->urowstart[r];
    if (!filled) {
      // A row of U without off-diagonal entries gives a trivial solution, and nothing is saved for
      // it.
      EXPECT_EQ(f->savedrow.count, 0);
      continue;
    }
    EXPECT_EQ(f->savedidx, r);
    // saved^T U = e_r^T: check it column by column.
    std::vector<long double> s(80, 0.0L);
    for (int32_t t = 0; t < f->savedrow.count; t++) s[f->savedrow.idx[t]] = f->savedrow.val[t];
    for (int32_t c = 0; c < 80; c++) {
      // The diagonal of U is stored apart in pivval, so it is added to the off-diagonal entries of
      // the column. With pivots 2 and 4 and an entry 1 at row 0, column 1, r = 0 gives s = (0.5,
      // -0.125), and column 1 sums to -0.5 + 0.5 = 0.
      long double v = s[c] * f->pivval[c];
      for (int64_t k = f->ucolstart[c]; k < f->ucolend[c]; k++)
        v += s[f->ucolrow[k]] * f->ucolval[k];
      EXPECT_NEAR(static_cast<double>(v), c == r ? 1.0 : 0.0, 1e-10) << "r=" << r << " c=" << c;
    }
    // lubtranunit gives the same vector.
    std::vector<long double> saved = s;
    // lubtranunit takes the index r in place of a loaded unit vector and overwrites savedrow, so
    // the earlier row is compared from its copy.
    luvec<T> scratch = h.in();
    lubtranunit(f, &scratch, r, &h.wc);
    std::vector<long double> u(80, 0.0L);
    for (int32_t t = 0; t < f->savedrow.count; t++) u[f->savedrow.idx[t]] = f->savedrow.val[t];
    for (int32_t c = 0; c < 80; c++) EXPECT_NEAR(static_cast<double>(u[c] - saved[c]), 0, 1e-14);
    checked++;
    EXPECT_TRUE(h.workzero());
  }
  // Fails if every row of U was empty, in which case the equations above would never have been
  // tested.
  EXPECT_GT(checked, 0);
}

// Two right-hand sides at once: out1 = B^-1 a, out2 = (B^-1 w) at out1's places, for sparse,
// dense and mixed second vectors under the strategy settings.
TYPED_TEST(lusolvetest, TwoVectorFtranMatchesTwoSolves) {
  using T = TypeParam;
  for (const lubasisdef &def : solvecases()) {
    luharness<T> h;
    ASSERT_EQ(h.build(def, 60), 0);
    std::mt19937 rng(41 + def.m);
    someupdates(h, rng, 6);
    const int32_t m = def.m;
    lufactor<T> *f = h.f();
    for (const strategy &s : STRATEGIES) {
      strategyscope<T> scope(f, s);
      for (int32_t k2 : {1, 3, m / 2 + 1, -1}) {
        const auto a = randomrhs(rng, m, 3);
        // k2 = -1 selects a full second vector that is passed in dense form. Positive values are
        // passed as sparse lists, even when they cover over half the rows.
        const auto wv = k2 > 0 ? randomrhs(rng, m, k2) : randomrhs(rng, m, m);
        const auto x1 = h.ftran(a);
        const auto x2 = h.ftran(wv);
        std::vector<int32_t> i1(m + 1), o1(m + 1), i2(m + 1), o2(m + 1);
        std::vector<T> v1(m + 1), w1(m + 1), v2(m + 1), w2(m + 1);
        luvec<T> in1{0, i1.data(), v1.data()}, out1{0, o1.data(), w1.data()};
        luvec<T> in2{0, i2.data(), v2.data()}, out2{0, o2.data(), w2.data()};
        h.load(&in1, a);
        if (k2 > 0) {
          h.load(&in2, wv);
        } else {
          std::vector<long double> dv(m, 0.0L);
          for (const auto &[r, v] : wv) dv[r] = v;
          h.loaddense(&in2, dv);
        }
        const int32_t r = static_cast<int32_t>(rng() % m);
        // A negative starting value, so that the check effort >= 0 proves luftran2 has set it.
        double effort = -7;
        luftran2(f, &out1, &in1, &out2, &in2, &effort, r, &h.wc);
        EXPECT_TRUE(h.workzero()) << def.name;
        // The first result must come back as a sparse list, because its indices are also the
        // positions at which out2 is reported.
        ASSERT_GE(out1.count, 0) << def.name;
        std::vector<char> seen(m, 0);
        for (int32_t t = 0; t < out1.count; t++) {
          const int32_t j = out1.idx[t];
          ASSERT_TRUE(j >= 0 && j < m);
          EXPECT_FALSE(seen[j]);
          seen[j] = 1;
          EXPECT_NEAR(static_cast<double>(out1.val[t]), static_cast<double>(x1[j]),
                      TOL * (1 + std::fabs(static_cast<double>(x1[j]))))
              << def.name << " " << s.name;
          // out2.val[t] belongs to out1.idx[t]; out2 has no index list of its own to consult.
          // Places where only the second solution is nonzero are not returned, so they are not
          // checked.
          EXPECT_NEAR(static_cast<double>(out2.val[t]), static_cast<double>(x2[j]),
                      TOL * (1 + std::fabs(static_cast<double>(x2[j]))))
              << def.name << " " << s.name << " k2=" << k2;
        }
        for (int32_t j = 0; j < m; j++) {
          if (!seen[j]) {
            // An index absent from the list is allowed only if its exact value is negligible,
            // which permits dropping tiny entries but not losing real ones.
            EXPECT_LT(std::fabs(static_cast<double>(x1[j])), 1e-12) << def.name;
          }
        }
        EXPECT_GE(effort, 0) << def.name;
        // The spike holder holds the first vector's spike.
        luvec<T> i = h.in(), o = h.out();
        h.load(&i, a);
        std::vector<long double> spike(m, 0.0L);
        for (int32_t t = 0; t < f->spike.count; t++)
          spike[f->spike.idx[t]] = f->spike.val[f->spike.idx[t]];
        // This call overwrites the factor's spike holder, which is why the spike left by luftran2
        // was copied before it.
        luftranspike(f, &i, &o, &h.wc);
        const auto sp = h.todense(o, m);
        for (int32_t t = 0; t < m; t++) {
          EXPECT_NEAR(static_cast<double>(sp[t]), static_cast<double>(spike[t]), 1e-12);
        }
      }
    }
  }
}

// The entering-column step in its four pricing modes.
TYPED_TEST(lusolvetest, EnteringColumnStep) {
  using T = TypeParam;
  luharness<T> h;
  const lubasisdef def = lurandombasis("r", 50, 40, 15, 3, 77);
  ASSERT_EQ(h.build(def, 60), 0);
  std::mt19937 rng(3);
  someupdates(h, rng, 5);
  const int32_t m = def.m, n = def.n;
  spxwork *w = h.work;
  for (int mode = 0; mode < 4; mode++) {
    // One variable below n and one of the m variables after it, to cover both column types. No
    // pivot is made here, so the same factor serves all eight combinations of mode and variable.
    for (int32_t q : {n - 1, n + 7}) {
      const auto alpha = h.ftran(h.column(q));
      const int32_t r = static_cast<int32_t>(std::max_element(alpha.begin(), alpha.end(),
                                                              [](long double a, long double b) {
                                                                return std::fabs(a) < std::fabs(b);
                                                              }) -
                                             alpha.begin());
      w->entervar = q;
      w->leaverow = r;
      w->pricingmode = mode;
      // The second vector: by row in modes 1 and 2, by variable in mode 3.
      luvec<T> &v = h.vec().col2out;
      std::vector<std::pair<int32_t, double>> ventries;
      if (mode == 3 && q < n) {
        ventries = {{2, 0.5}, {n + 4, -1.5}, {11, 2.0}};
      } else if (mode == 3) {
        // Enough entries that w is accumulated densely.
        for (int32_t j = 0; j < n + m; j += 2) ventries.emplace_back(j, 0.1 * (j % 7) - 0.3);
      } else {
        ventries = randomrhs(rng, m, 4);
      }
      h.load(&v, ventries);
      // The squared norm and the row form are taken before the call, because spxftranenter2 reads
      // col2out as input and replaces it with the solved values.
      long double nsq = 0;
      for (const auto &e : ventries) nsq += static_cast<long double>(e.second) * e.second;
      std::vector<std::pair<int32_t, double>> wrow;  // the second right-hand side by row
      if (mode == 3) {
        // In mode 3 the entries belong to variables, so the right-hand side is the sum of v_j
        // times column j. For example, v_2 = 0.5 and a column 2 with 4 in row 7 contribute 2 to
        // row 7. The step has to form the same sum itself.
        std::vector<double> acc(m, 0.0);
        for (const auto &[j, vj] : ventries) {
          for (const auto &[row, a] : h.column(j)) acc[row] += vj * a;
        }
        for (int32_t i = 0; i < m; i++) {
          if (acc[i] != 0) wrow.emplace_back(i, acc[i]);
        }
      } else {
        wrow = ventries;
      }
      const auto tau = h.ftran(wrow);
      spxftranenter2<T>(w, &h.wc);
      EXPECT_TRUE(h.workzero());
      EXPECT_NEAR(static_cast<double>(h.vec().pivotelem), static_cast<double>(alpha[r]), 1e-10);
      const luvec<T> &col = h.vec().colout;
      ASSERT_GE(col.count, 0);
      for (int32_t t = 0; t < col.count; t++) {
        const int32_t j = col.idx[t];
        // The pivot row is taken out of the column and delivered as pivotelem, so it must not
        // appear in the list as well.
        EXPECT_NE(j, r);
        EXPECT_NEAR(static_cast<double>(col.val[t]), static_cast<double>(alpha[j]), 1e-10);
        // The second result is compared only in modes 1 and 3. In mode 2 only its squared norm is
        // checked, and in mode 0 neither is.
        if (mode == 1 || mode == 3) {
          EXPECT_NEAR(static_cast<double>(h.vec().col2out.val[t]), static_cast<double>(tau[j]),
                      1e-10)
              << "mode " << mode;
        }
      }
      if (mode != 0) {
        // The norm is that of the entries as loaded, before any solve. In mode 3 this means by
        // variable, not of the accumulated row vector.
        EXPECT_NEAR(static_cast<double>(h.vec().col2normsq), static_cast<double>(nsq), 1e-12);
      }
    }
  }
}

// ---- Density estimates and update-file replay ------------------------------------------------

TYPED_TEST(lusolvetest, DensityEstimates) {
  using T = TypeParam;
  for (int32_t m : {5, 40, 2000}) {
    luharness<T> h;
    ASSERT_EQ(h.build(luslackbasis(m, {{{0, 1.0}}})), 0);
    std::vector<double> est(m, 0.0);
    int32_t mode = 0;
    luestdensity(h.f(), &mode, m, est.data(), &h.wc);
    // In mode 0 the estimate is capped at 101: m = 5 gives 100.5, while 40 and 2000 both give 101.
    // Mode 2 below has no cap and gives 100.5, 104 and 300.
    for (int32_t i = 0; i < m; i++) EXPECT_EQ(est[i], std::min(101.0, 0.1 * m + 100));
    EXPECT_EQ(mode, 0);
    mode = 2;
    luestdensity(h.f(), &mode, m, est.data(), &h.wc);
    for (int32_t i = 0; i < m; i++) EXPECT_EQ(est[i], 0.1 * m + 100);
  }
  // A dense-ish factor saturates the estimates.
  luharness<T> h;
  ASSERT_EQ(h.build(lurandombasis("r", 300, 300, 0, 60, 8)), 0);
  std::vector<double> est(300, 0.0);
  int32_t mode = 0;
  luestdensity(h.f(), &mode, 300, est.data(), &h.wc);
  // The call itself moves the mode from 0 to 2, and the estimates then take the uncapped value 0.1
  // * 300 + 100 = 130.
  EXPECT_EQ(mode, 2);
  for (double e : est) EXPECT_EQ(e, 130.0);

  std::vector<double> b = {1, 10, 200, 3};
  std::vector<int32_t> idx = {0, 2};
  // The value pointer is null because the update of the estimates reads only the index list. Entry
  // 1 is not listed and stays 10, while entry 3, named by the third argument, is raised from 3 to
  // 101.5.
  luvec<T> v{2, idx.data(), nullptr};
  lubumpdensity(4, &v, 3, b.data(), 1.5);
  EXPECT_EQ(b, (std::vector<double>{2, 10, 2, 101.5}));
  b = {1, 10, 200, 500};
  lubumpdensity(4, &v, 3, b.data(), 1.5);
  EXPECT_EQ(b[3], 500);  // never lowered
}

TYPED_TEST(lusolvetest, EtaReplayBringsAVectorUpToDate) {
  using T = TypeParam;
  luharness<T> h;
  const lubasisdef def = lurandombasis("r", 70, 60, 20, 3, 12);
  ASSERT_EQ(h.build(def, 60), 0);
  std::mt19937 rng(99);
  someupdates(h, rng, 3);
  lufactor<T> *f = h.f();
  const int32_t m = def.m;
  const int32_t a = luetacount(f);
  EXPECT_EQ(a, f->netas);
  const auto rhs = randomrhs(rng, m, 6);
  // Spike now (through the etas so far), then more updates, then replay of the new etas.
  luvec<T> i = h.in(), o = h.out();
  h.load(&i, rhs);
  luftranspike(f, &i, &o, &h.wc);
  std::vector<int32_t> sidx(m);
  std::vector<T> sval(m, T(0));
  luscvec<T> kept{0, sidx.data(), sval.data()};
  // The spike is moved to storage owned by the test, since the solves inside someupdates overwrite
  // the factor's holder.
  for (int32_t t = 0; t < f->spike.count; t++) {
    const int32_t j = f->spike.idx[t];
    kept.idx[kept.count++] = j;
    kept.val[j] = f->spike.val[j];
  }
  const double before = h.wc.work;
  // Starting at the current eta count makes the range empty, so both the vector and the work
  // counter must stay as they are.
  luetareplay(f, f->netas, &kept, &h.wc);
  EXPECT_EQ(h.wc.work, before);  // nothing to replay, no work
  // Etas appended by later updates (without refactorization) are replayed.
  const int32_t etas0 = f->netas;
  const int32_t refactors = h.work->refactors;
  someupdates(h, rng, 4);
  // A refactorization would replace the factor and its etas, so a replay from etas0 would have no
  // meaning. The next check makes sure that at least one eta was really added.
  ASSERT_EQ(h.work->refactors, refactors) << "an update was refused";
  ASSERT_GT(f->netas, etas0);
  luetareplay(f, etas0, &kept, &h.wc);
  i = h.in();
  h.load(&i, rhs);
  // Updates leave L as it is and append to the update file, so the old spike with the new etas
  // applied must equal the spike of a fresh solve.
  luftranspike(f, &i, &o, &h.wc);
  const auto now = h.todense(o, m);
  std::vector<char> listed(m, 0);
  for (int32_t t = 0; t < kept.count; t++) {
    EXPECT_FALSE(listed[kept.idx[t]]);
    listed[kept.idx[t]] = 1;
    // Listed entries must exceed the drop tolerance, and the check below requires exact zeros
    // elsewhere: an entry dropped from the list must also be cleared in val.
    EXPECT_GT(std::fabs(static_cast<double>(kept.val[kept.idx[t]])), f->droptol);
  }
  for (int32_t t = 0; t < m; t++) {
    if (!listed[t]) {
      EXPECT_EQ(kept.val[t], 0);
    }
    EXPECT_NEAR(static_cast<double>(kept.val[t]), static_cast<double>(now[t]), 1e-10);
  }
}

TYPED_TEST(lusolvetest, VecSparsifyKeepsIncreasingOrder) {
  using T = TypeParam;
  std::vector<int32_t> idx(6, -1);
  std::vector<T> val = {0, 2, 1e-20, -3, 0, 4};
  // A count of -1 marks the vector as dense. Zeros and 1e-20, which lies below the tolerance, are
  // dropped, and the rest is packed to the front of the same arrays with idx giving the original
  // places 1, 3 and 5.
  luvec<T> v{-1, idx.data(), val.data()};
  vecsparsify(&v, 6, 1e-13);
  ASSERT_EQ(v.count, 3);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 3);
  EXPECT_EQ(idx[2], 5);
  EXPECT_EQ(val[0], 2);
  EXPECT_EQ(val[1], -3);
  EXPECT_EQ(val[2], 4);
  // Length 0 must give an empty sparse vector, not leave the count from the previous call.
  vecsparsify(&v, 0, 1e-13);
  EXPECT_EQ(v.count, 0);
}

// ---- Simplex memory estimate -----------------------------------------------------------------

TEST(spxmemestimate, FromModelDataWorkAreaAndFactor) {
  // At first the harness only supplies an environment for the parameters. Its work area is used in
  // the last part, after build.
  luharness<double> h;
  ZLVmodel model{};
  model.env = h.env;
  EXPECT_EQ(spxmemestimate(&model), 0.0);
  mdldata data{};
  model.data = &data;
  // The estimate for a model with no rows, columns or nonzeros. The factor is spelled out in full
  // so that the comparison can be exact.
  EXPECT_EQ(spxmemestimate(&model), 600 * 1.2000000000000002);
  // 10 rows, 20 columns, 30 nonzeros: m < n, Z <= 10 n.
  data.numconstrs = 10;
  data.numvars = 20;
  data.numnzs = 30;
  // The parameter is read from the environment, so the expected value does not depend on its
  // default.
  const double p = h.env->par[P_ZELV_PAR_SIMPLEXALLOCS].i;
  // r is nonzeros per column, 30 / 20. Its square 2.25 is below the cap of 7, so g = 22.5 and fill
  // = 135 + 45 p. The size terms add up to 4550 + 3080 + 1560 = 9190, and the maximum picks 480
  // over 400.
  const double r = 1.5, g = std::min(r * r, 7.0) * 10;
  const double fill = 6 * g + 3 * 10 * 30 * p / 20;
  EXPECT_DOUBLE_EQ(spxmemestimate(&model), 455 * 10 + 154 * 20 + 52 * 30 +
                                               0.1 * std::max(8.0 * 30 + 160, 480.0) +
                                               1.2000000000000002 * fill);
  mdldata derived{};
  // A derived model takes precedence over the original data: the estimate falls back to the
  // empty-model value although data still describes 10 rows and 20 columns.
  model.derived1 = &derived;
  EXPECT_EQ(mdlsolvedata(&model), &derived);
  EXPECT_EQ(spxmemestimate(&model), 600 * 1.2000000000000002);
  model.derived1 = nullptr;
  // A work area with a factor: base plus the factor's storage and workspace.
  ASSERT_EQ(h.build(lurandombasis("r", 30, 20, 10, 2, 4)), 0);
  // With a factor present the estimate uses its actual storage and workspace in place of the
  // predicted fill. The dimensions are those of the work area, not of the model data set above.
  model.lpwork = h.work;
  const lufactor<double> *f = h.f();
  const double m = 30, n = 30, z = static_cast<double>(h.work->nnz);
  EXPECT_EQ(spxmemestimate(&model), 455 * m + 154 * n + 52 * z +
                                        (f->storcap - f->stortop + f->storused) * 12.0 +
                                        static_cast<double>(f->workblock.used));
  // The model only borrowed the harness's work area, so the pointer is cleared before either
  // object goes out of scope.
  model.lpwork = nullptr;
}

}  // namespace
}  // namespace zelvon::test
