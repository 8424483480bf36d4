// Forrest-Tomlin updates: sequences up to the update limit keep FTRAN and BTRAN exact against the
// explicit basis, the position layout stays consistent, a tiny new diagonal is refused without a
// trace, storage exhaustion grows the storage or refactorizes, and the position capacity and the
// shift-cost switch behave as the factor's bookkeeping promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lp/factor/lusolve.h"
#include "luharness.h"

namespace zelvon::test {
namespace {

constexpr double TOL = 1e-9;

template <typename T>
class luupdatetest : public ::testing::Test {};
using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(luupdatetest, widths);

// The layout the solves rely on: uidx/upos inverse on the positions in use, triangular
// positions with empty columns, every column's triangular rows behind ucolmid, triangular
// indices with row entries listed in trirowlist, and the row and column copies of U equal.
template <typename T>
void expectconsistent(const lufactor<T> *f, const char *what) {
  const int32_t m = f->m;
  std::vector<int32_t> seen(m, 0);
  for (int32_t p = 0; p < f->unpos; p++) {
    const int32_t j = f->uidx[p];
    if (j < 0) continue;
    ASSERT_TRUE(j < m) << what;
    EXPECT_EQ(f->upos[j], p) << what;
    seen[j]++;
  }
  for (int32_t j = 0; j < m; j++) ASSERT_EQ(seen[j], 1) << what << " index " << j;
  std::vector<std::vector<std::pair<int32_t, long double>>> cols(m), rows(m);
  for (int32_t j = 0; j < m; j++) {
    const bool tri = f->upos[j] < f->ntri;
    if (tri) {
      EXPECT_EQ(f->ucolend[j], f->ucolstart[j]) << what << ": triangular column " << j;
      EXPECT_NE(f->utype[j], -2) << what;
    } else {
      EXPECT_EQ(f->utype[j], -2) << what << " index " << j;
    }
    for (int64_t k = f->ucolstart[j]; k < f->ucolend[j]; k++) {
      const int32_t i = f->ucolrow[k];
      EXPECT_LT(f->upos[i], f->upos[j]) << what << ": U not triangular";
      EXPECT_EQ(f->upos[i] < f->ntri, k >= f->ucolmid[j]) << what << ": column parts of " << j;
      cols[j].emplace_back(i, f->ucolval[k]);
    }
    for (int64_t k = f->urowstart[j]; k < f->urowend[j]; k++) {
      rows[f->urowcol[k]].emplace_back(j, f->urowval[k]);
    }
    if (tri && f->urowend[j] > f->urowstart[j]) {
      ASSERT_GE(f->utype[j], 0) << what;
      EXPECT_EQ(f->trirowlist[f->utype[j]], j) << what;
    }
  }
  for (int32_t j = 0; j < m; j++) {
    std::sort(cols[j].begin(), cols[j].end());
    std::sort(rows[j].begin(), rows[j].end());
    EXPECT_EQ(cols[j], rows[j]) << what << ": row and column copies of column " << j;
  }
}

template <typename T>
int32_t pickentering(luharness<T> &h, std::mt19937 &rng) {
  const int32_t m = h.def.m, n = h.def.n;
  for (int tries = 0; tries < 200; tries++) {
    const int32_t j = static_cast<int32_t>(rng() % (n + m));
    if (h.vstat[j] < 0) return j;
  }
  return -1;
}

// Leaving position with a large pivot element, chosen at random among the good ones.
int32_t pickleaving(const std::vector<long double> &alpha, std::mt19937 &rng) {
  long double big = 0;
  for (long double a : alpha) big = std::max(big, std::fabs(a));
  std::vector<int32_t> good;
  for (size_t i = 0; i < alpha.size(); i++) {
    if (std::fabs(alpha[i]) >= 0.2L * big && big > 1e-6L) good.push_back(static_cast<int32_t>(i));
  }
  if (good.empty()) return -1;
  return good[rng() % good.size()];
}

TYPED_TEST(luupdatetest, SequencesUpToTheLimitKeepSolvesExact) {
  using T = TypeParam;
  const std::vector<lubasisdef> cases = {
      luslackbasis(12, {{{0, 1.0}, {4, -2.0}, {7, 1.5}},
                        {{3, 2.0}},
                        {{1, 1.0}, {2, 1.0}, {3, 1.0}, {11, -1.0}},
                        {{5, 3.0}, {6, -1.0}},
                        {{8, 1.0}, {9, 1.0}, {10, 1.0}, {0, 0.5}}}),
      lurandombasis("sparse40", 40, 25, 40, 2, 11),
      lurandombasis("sparse150", 150, 120, 80, 3, 12),
      lurandombasis("nucleus50", 50, 50, 30, 10, 13),
      lurandombasis("wide300", 300, 250, 100, 2, 14),
  };
  for (const lubasisdef &def : cases) {
    const int32_t updlimit = 40;
    luharness<T> h;
    // A stricter threshold than the default keeps the factor's growth small, so that the
    // residuals measure the updates rather than the pivot growth of the factorization.
    h.markowitztol = 0.1;
    ASSERT_EQ(h.build(def, updlimit), 0) << def.name;
    std::mt19937 rng(7 + def.m);
    const int32_t m = def.m;
    int accepted = 0, withetas = 0;
    for (int it = 0; it < updlimit; it++) {
      const int32_t q = pickentering(h, rng);
      ASSERT_GE(q, 0);
      const auto alpha = h.ftran(h.column(q));
      const int32_t r = pickleaving(alpha, rng);
      if (r < 0) continue;
      const int32_t etas = h.f()->netas;
      const int rc = h.pivot(r, q, it % 3 != 0);
      ASSERT_TRUE(rc == 0 || rc == LU_REFACTOR) << def.name << " rc=" << rc;
      if (rc == 0) {
        accepted++;
        withetas += h.f()->netas > etas ? 1 : 0;
        EXPECT_EQ(h.f()->spike.count, 0);
      }
      ASSERT_TRUE(h.workzero()) << def.name << " after update " << it;
      expectconsistent(h.f(), def.name.c_str());
      for (int k = 0; k < 3; k++) {
        std::vector<std::pair<int32_t, double>> a;
        for (int t = 0; t < 1 + k * 3; t++) a.emplace_back(rng() % m, 1.0 + t);
        std::sort(a.begin(), a.end());
        a.erase(std::unique(a.begin(), a.end(),
                            [](const auto &x, const auto &y) { return x.first == y.first; }),
                a.end());
        const auto x = h.ftran(a);
        EXPECT_LT(h.ftranresidual(a, x), TOL) << def.name << " after update " << it;
        const std::vector<std::pair<int32_t, double>> e = {{static_cast<int32_t>(rng() % m), 1.0}};
        const auto y = h.btran(e);
        EXPECT_LT(h.btranresidual(e, y), TOL) << def.name << " after update " << it;
      }
      ASSERT_TRUE(h.workzero()) << def.name;
    }
    EXPECT_GT(accepted, updlimit / 2) << def.name;
    EXPECT_LE(h.f()->netas, h.f()->updcount) << def.name;
    if (def.m >= 40) {
      EXPECT_GT(withetas, 0) << def.name;
    }
  }
}

// An entering column that cancels the pivot: the new diagonal 1e-14 is refused.
TYPED_TEST(luupdatetest, TinyDiagonalIsRefusedWithoutATrace) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(luslackbasis(3, {{{0, 1e-14}, {1, 1.0}}}), 40, 1e-16), 0);
  lufactor<T> *f = h.f();
  const std::vector<int32_t> upos(f->upos, f->upos + 3), uidx(f->uidx, f->uidx + f->unpos);
  const std::vector<T> piv(f->pivval, f->pivval + 3);
  const int32_t ntri = f->ntri, unpos = f->unpos, netas = f->netas;
  luvec<T> &ci = h.vec().colin;
  h.load(&ci, h.column(0));
  luftran(f, &ci, &h.vec().colout, 1, &h.wc);
  h.work->leaverow = 0;
  h.work->request = 0;
  EXPECT_EQ(lurefactor<T>(h.work, &h.wc), LU_REFACTOR);
  EXPECT_EQ(h.work->request, 6);
  EXPECT_EQ(h.work->numtrouble, 10);
  EXPECT_EQ(f->netas, netas);
  EXPECT_EQ(f->ntri, ntri);
  EXPECT_EQ(f->unpos, unpos);
  EXPECT_EQ(f->updcount, 0);
  EXPECT_EQ(std::vector<int32_t>(f->upos, f->upos + 3), upos);
  EXPECT_EQ(std::vector<int32_t>(f->uidx, f->uidx + f->unpos), uidx);
  EXPECT_EQ(std::vector<T>(f->pivval, f->pivval + 3), piv);
  EXPECT_TRUE(h.workzero());
  // Past 99 troubles right after a factorization the method ends.
  h.work->numtrouble = 100;
  h.load(&ci, h.column(0));
  luftran(f, &ci, &h.vec().colout, 1, &h.wc);
  h.work->request = 0;
  EXPECT_EQ(lurefactor<T>(h.work, &h.wc), LU_NUMTROUBLE);
}

TYPED_TEST(luupdatetest, SpikeBehindTheLeavingPositionWritesNoEta) {
  using T = TypeParam;
  luharness<T> h;
  // Slack basis: replace the slack of row 2 by a column in row 2 only, then by one that also
  // reaches row 0 (still no later position after the triangular part).
  ASSERT_EQ(h.build(luslackbasis(5, {{{2, 4.0}}, {{2, 2.0}, {4, 1.0}}}), 40), 0);
  const int32_t r = h.f()->rowpiv[2];
  EXPECT_EQ(h.pivot(r, 0, true), 0);
  EXPECT_EQ(h.f()->netas, 0);
  EXPECT_EQ(h.f()->updcount, 1);
  const std::vector<std::pair<int32_t, double>> a = {{2, 1.0}, {3, 1.0}};
  EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL);
  EXPECT_EQ(h.pivot(h.f()->rowpiv[4], 1, false), 0);
  EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL);
  const std::vector<std::pair<int32_t, double>> e = {{0, 1.0}, {h.f()->rowpiv[4], 2.0}};
  EXPECT_LT(h.btranresidual(e, h.btran(e)), TOL);
  expectconsistent(h.f(), "slacks");
}

// Storage exhaustion: with few updates behind, the storage grows by half and a refactorization
// follows; past 30 updates the refactorization alone answers.
TYPED_TEST(luupdatetest, StorageExhaustion) {
  using T = TypeParam;
  for (int many = 0; many < 2; many++) {
    luharness<T> h;
    const lubasisdef def = lurandombasis("r", 60, 45, 60, 3, 21 + many);
    ASSERT_EQ(h.build(def, 60), 0);
    std::mt19937 rng(4);
    int done = 0;
    while (done < (many ? 31 : 1)) {
      const int32_t q = pickentering(h, rng);
      const int32_t r = pickleaving(h.ftran(h.column(q)), rng);
      if (r < 0) continue;
      if (h.pivot(r, q, true) == 0) done++;
      if (h.f()->updcount == 0) done = 0;  // refactored: start over
    }
    lufactor<T> *f = h.f();
    const int64_t cap = f->storcap;
    const int32_t grows = f->growcount;
    // Leave no free entry behind the used storage, then pivot on a column that needs room.
    f->stortop = f->storused;
    int rc = 0;
    int32_t q = -1;
    for (int tries = 0; tries < 100 && rc == 0; tries++) {
      q = pickentering(h, rng);
      const auto alpha = h.ftran(h.column(q));
      const int32_t r = pickleaving(alpha, rng);
      if (r < 0) continue;
      luvec<T> &ci = h.vec().colin;
      h.load(&ci, h.column(q));
      luftran(f, &ci, &h.vec().colout, 1, &h.wc);
      h.work->leaverow = r;
      h.work->request = 0;
      rc = lurefactor<T>(h.work, &h.wc);
      if (rc == 0) {
        f->basishead[r] = q;
        h.vstat[q] = r;
      }
    }
    ASSERT_EQ(rc, LU_REFACTOR);
    EXPECT_EQ(h.work->request, 11);
    if (many) {
      EXPECT_EQ(f->storcap, cap);
      EXPECT_EQ(f->growcount, grows);
    } else {
      EXPECT_EQ(f->storcap, static_cast<int64_t>(std::floor(1.5 * static_cast<double>(cap))));
      EXPECT_EQ(f->growcount, grows + 1);
    }
    // The refactorization that follows yields exact solves again.
    ASSERT_EQ(h.refactor(h.work->request), 0);
    const std::vector<std::pair<int32_t, double>> a = {{1, 1.0}, {17, -2.0}};
    EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL);
    EXPECT_TRUE(h.workzero());
  }
}

// Storage exhausted by the very first update of a fresh factor (inside a started simplex, where a
// fresh factor without updates is normally kept as it is): the grown storage holds no factor, so
// the refactorization that follows must factor the basis again and the solves stay exact.
TYPED_TEST(luupdatetest, StorageExhaustedByTheFirstUpdate) {
  using T = TypeParam;
  luharness<T> h;
  const lubasisdef def = lurandombasis("r", 60, 45, 60, 3, 21);
  ASSERT_EQ(h.build(def, 60), 0);
  h.work->wflags = SPX_WSTARTED;
  lufactor<T> *f = h.f();
  ASSERT_EQ(f->updcount, 0);
  const int32_t grows = f->growcount;
  f->stortop = f->storused;
  std::mt19937 rng(4);
  int rc = 0;
  for (int tries = 0; tries < 100 && rc == 0; tries++) {
    const int32_t q = pickentering(h, rng);
    const int32_t r = pickleaving(h.ftran(h.column(q)), rng);
    if (r < 0) continue;
    luvec<T> &ci = h.vec().colin;
    h.load(&ci, h.column(q));
    luftran(f, &ci, &h.vec().colout, 1, &h.wc);
    h.work->leaverow = r;
    h.work->request = 0;
    rc = lurefactor<T>(h.work, &h.wc);
    if (rc == 0) {
      // An update that fitted: keep the layout of a fresh factor for the next try.
      f->basishead[r] = q;
      h.vstat[q] = r;
      ASSERT_EQ(h.refactor(2), 0);
      h.work->wflags = SPX_WSTARTED;
      f = h.f();
      f->stortop = f->storused;
    }
  }
  ASSERT_EQ(rc, LU_REFACTOR);
  EXPECT_EQ(h.f()->growcount, grows + 1);
  ASSERT_EQ(h.refactor(h.work->request), 0);
  const std::vector<std::pair<int32_t, double>> a = {{1, 1.0}, {17, -2.0}};
  EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL);
  const std::vector<std::pair<int32_t, double>> e = {{0, 1.0}, {30, 2.0}};
  EXPECT_LT(h.btranresidual(e, h.btran(e)), TOL);
}

// An update raises the dual pricing's density estimates on the spike's pattern.
TYPED_TEST(luupdatetest, UpdateBumpsTheDensityEstimates) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(luslackbasis(6, {{{1, 2.0}, {3, 1.0}, {5, -1.0}}}), 40), 0);
  std::vector<double> est(6, 10.0);
  spxdualrec dual{};
  dual.density = est.data();
  dual.densityinc = 1.0;
  h.work->dualrec = &dual;
  const int32_t r = h.f()->rowpiv[1];
  ASSERT_EQ(h.pivot(r, 0, true), 0);
  h.work->dualrec = nullptr;
  for (int32_t row : {3, 5}) EXPECT_EQ(est[h.f()->rowpiv[row]], 3.0);  // min(0.5 m, 10 + 1)
  EXPECT_EQ(est[r], 101.0);
  EXPECT_EQ(est[h.f()->rowpiv[0]], 10.0);
}

TYPED_TEST(luupdatetest, PositionCapacityAndShiftCost) {
  using T = TypeParam;
  luharness<T> h;
  const lubasisdef def = lurandombasis("r", 80, 70, 60, 3, 33);
  ASSERT_EQ(h.build(def, 50), 0);
  lufactor<T> *f = h.f();
  EXPECT_EQ(f->poscap, 80 + 50);
  // A shift limit of zero switches the shifts off after the first shifting update: every later
  // elimination takes a new position.
  f->shiftlimit = 0;
  std::mt19937 rng(8);
  int newpositions = 0;
  for (int it = 0; it < 30; it++) {
    const int32_t q = pickentering(h, rng);
    const int32_t r = pickleaving(h.ftran(h.column(q)), rng);
    if (r < 0) continue;
    const int32_t unpos = f->unpos;
    if (h.pivot(r, q, it % 2 == 0) != 0) {
      f->shiftlimit = 0;  // the refactorization reset it
      continue;
    }
    if (f->unpos > unpos) newpositions++;
  }
  EXPECT_TRUE(f->shiftmode == 0 || f->updcount == 0);
  EXPECT_GT(newpositions, 0);
  expectconsistent(f, "new positions");
  const std::vector<std::pair<int32_t, double>> a = {{3, 1.0}, {40, -1.0}, {79, 2.0}};
  EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL);
  const std::vector<std::pair<int32_t, double>> e = {{5, 1.0}, {60, 1.0}};
  EXPECT_LT(h.btranresidual(e, h.btran(e)), TOL);
  // Positions used up: the next update asks for a refactorization.
  f->unpos = f->poscap;
  const int32_t q = pickentering(h, rng);
  luvec<T> &ci = h.vec().colin;
  h.load(&ci, h.column(q));
  luftran(f, &ci, &h.vec().colout, 1, &h.wc);
  h.work->leaverow = 0;
  h.work->request = 0;
  EXPECT_EQ(lurefactor<T>(h.work, &h.wc), LU_REFACTOR);
  EXPECT_EQ(h.work->request, 11);
}

// Every array pointer of f into storage or workspace lies in f's own storage or block.
template <typename T>
bool ownspointers(const lufactor<T> *f) {
  auto in = [&](const auto *p, const auto *base, int64_t count) {
    return p == nullptr || (p >= base && p <= base + count);
  };
  const int64_t c = f->storcap;
  bool ok = in(f->urowcol, f->storidx, c) && in(f->urowval, f->storval, c) &&
            in(f->lcolrow, f->storidx, c) && in(f->lcolval, f->storval, c) &&
            in(f->ucolrow, f->storidx, c) && in(f->ucolval, f->storval, c) &&
            in(f->lrowcol, f->storidx, c) && in(f->lrowval, f->storval, c);
  for (int32_t k = 0; k < f->netas; k++) {
    ok = ok && in(f->etas[k].idx, f->storidx, c) && in(f->etas[k].val, f->storval, c);
  }
  const char *b = static_cast<const char *>(f->workblock.block);
  const int64_t bs = f->workblock.size;
  auto inb = [&](const void *p) { return p == nullptr || in(static_cast<const char *>(p), b, bs); };
  return ok && inb(f->etas) && inb(f->wlist) && inb(f->firsteta) && inb(f->savedrow.idx) &&
         inb(f->savedrow.val) && (f->upos == nullptr || f->upos == f->pivpos) &&
         (f->uidx == nullptr || f->uidx == f->pospiv);
}

// A copy of the factor taken after some updates, put back after more updates (and possibly a
// refactorization), gives the solves of the moment it was taken, bit for bit, and takes
// further updates; the copy itself solves like the factor it came from.
TYPED_TEST(luupdatetest, CopyPutBackRestoresTheSolvesExactly) {
  using T = TypeParam;
  for (const lubasisdef &def : {lurandombasis("sparse150", 150, 120, 80, 3, 21),
                                lurandombasis("nucleus60", 60, 60, 40, 10, 22)}) {
    luharness<T> h;
    h.markowitztol = 0.1;
    ASSERT_EQ(h.build(def, 30), 0) << def.name;
    std::mt19937 rng(3 + def.m);
    auto pivots = [&](int count) {
      for (int it = 0; it < count; it++) {
        const int32_t q = pickentering(h, rng);
        ASSERT_GE(q, 0);
        const int32_t r = pickleaving(h.ftran(h.column(q)), rng);
        if (r < 0) continue;
        const int rc = h.pivot(r, q, it % 2 == 0);
        ASSERT_TRUE(rc == 0 || rc == LU_REFACTOR) << def.name;
      }
    };
    pivots(8);
    ASSERT_GT(h.f()->updcount, 0) << def.name;
    lufactor<T> *snap = nullptr;
    ASSERT_EQ(lucopyfactor<T>(h.env, h.f(), &snap), 0);
    EXPECT_TRUE(ownspointers(snap)) << def.name;
    const std::vector<int32_t> vstat = h.vstat;
    const std::vector<int32_t> head(h.f()->basishead, h.f()->basishead + def.m);
    const std::vector<std::vector<std::pair<int32_t, double>>> rhs = {
        {{0, 1.0}}, {{3, 2.0}, {17, -1.0}, {40, 0.5}}, {{def.m - 1, 1.0}, {def.m / 2, 3.0}}};
    std::vector<std::vector<long double>> xs, ys;
    for (const auto &a : rhs) {
      xs.push_back(h.ftran(a));
      ys.push_back(h.btran(a));
    }
    pivots(25);
    // Back to the copy: the header, the statuses and every solve as they were.
    ASSERT_EQ(lucopyfactor<T>(h.env, snap, &spxfactorof<T>(h.work)), 0);
    h.vstat = vstat;
    h.work->vstat = h.vstat.data();
    EXPECT_EQ(std::vector<int32_t>(h.f()->basishead, h.f()->basishead + def.m), head);
    EXPECT_EQ(h.f()->work, h.work);
    for (size_t k = 0; k < rhs.size(); k++) {
      EXPECT_EQ(h.ftran(rhs[k]), xs[k]) << def.name << " rhs " << k;
      EXPECT_EQ(h.btran(rhs[k]), ys[k]) << def.name << " rhs " << k;
    }
    EXPECT_TRUE(h.workzero()) << def.name;
    EXPECT_TRUE(ownspointers(h.f())) << def.name;
    expectconsistent(h.f(), def.name.c_str());
    // The restored factor goes on with updates and stays exact.
    pivots(10);
    for (const auto &a : rhs) EXPECT_LT(h.ftranresidual(a, h.ftran(a)), TOL) << def.name;
    // A second put-back reuses the arrays.
    ASSERT_EQ(lucopyfactor<T>(h.env, snap, &spxfactorof<T>(h.work)), 0);
    h.vstat = vstat;
    h.work->vstat = h.vstat.data();
    EXPECT_EQ(h.ftran(rhs[1]), xs[1]) << def.name;
    lufreefactor<T>(h.env, &snap);
  }
}

// A factor whose arrays were released has no state to copy.
TYPED_TEST(luupdatetest, CopyOfAReleasedFactorIsRefused) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(luslackbasis(4, {{{0, 2.0}}}), 10), 0);
  lufactor<T> *snap = nullptr;
  h.f()->arraystate = 1;
  EXPECT_EQ(lucopyfactor<T>(h.env, h.f(), &snap), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(snap, nullptr);
  h.f()->arraystate = 0;
}

}  // namespace
}  // namespace zelvon::test
