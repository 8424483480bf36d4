// The shared cut builders: the Gomory coefficient functions on a table of cases and by
// enumeration of one-row integer systems; tableau rows in dense and sparse form against each
// other; the slack write-back and cleaning of the cut hand-off by hand; the rounding of mixed
// rows on a table of edge cases and by enumeration of random mixed rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mip/separators/sepbuild.h"

namespace {

using namespace zelvon;

// ---------------------------------------------------------------------------------------------
// Gomory coefficients.

TEST(SepBuildGmi, CoefficientTable) {
  struct tcase {
    double a, f0, plain, strong;
  };
  const double e = std::ldexp(1.0, -52);
  const tcase cases[] = {
      {3.0, 0.4, 0.0, 0.0},            // integral: no term
      {-2.0, 0.7, 0.0, 0.0},           //
      {0.25, 0.5, 0.5, 0.5},           // f < f0: f / f0 in both
      {1.3, 0.5, 0.6, 0.6},            //
      {2.5, 0.5, 1.0, 1.0},            // f = f0: (1 - f) / (1 - f0) plain, f / f0 strong
      {0.5 + e / 2, 0.5, 1.0, 1.0},    // within 2^-52 above f0: still f / f0
      {0.75, 0.5, 0.5, 0.5},           // h = 2, p = q = 1: the cap 1 - p / h
      {-0.25, 0.4, 0.25 / 0.6, -1.0},  // strong value checked below
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " f0 " << c.f0);
    EXPECT_NEAR(sepgmicoef(c.a, c.f0), c.plain, 1e-12);
    EXPECT_NEAR(static_cast<double>(sepgmicoef<long double>(c.a, c.f0)), c.plain, 1e-12);
    if (c.strong >= 0.0) {
      EXPECT_NEAR(sepgmicoefk(c.a, c.f0), c.strong, 1e-12);
      EXPECT_NEAR(static_cast<double>(sepgmicoefk<long double>(c.a, c.f0)), c.strong, 1e-12);
    }
    // The strengthened coefficient is never weaker than the plain one.
    EXPECT_LE(sepgmicoefk(c.a, c.f0), sepgmicoef(c.a, c.f0) + 1e-12);
  }
  EXPECT_EQ(sepgmicoeffns<double>[0], &sepgmicoef<double>);
  EXPECT_EQ(sepgmicoeffns<double>[1], &sepgmicoefk<double>);
  // f / f0 whenever the fractional part is at most f0 + 2^-52.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.001, 0.999);
  for (int t = 0; t < 2000; ++t) {
    const double f0 = u(rng);
    const double f = f0 * u(rng);
    const double a = std::floor(10.0 * u(rng) - 5.0) + f;
    const double fa = a - std::floor(a);
    EXPECT_NEAR(sepgmicoefk(a, f0), fa / f0, 1e-9);
  }
}

// x_B + sum a_j x_j + c s = beta with x_B integer, x_j integers in [0, 3] and s >= 0
// continuous (c > 0): every solution satisfies sum F(a_j, f0) x_j + (c / f0) s >= 1 for the
// plain and the strengthened coefficient F, f0 the fractional part of beta.
TEST(SepBuildGmi, StrengthenedCutKeepsEveryIntegerPoint) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> num(-40, 40);
  std::uniform_int_distribution<int> dens(1, 4);
  std::uniform_int_distribution<int> nterms(1, 4);
  int checked = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int k = nterms(rng);
    const double den = 3.0 * dens(rng) + 1.0;
    std::vector<double> a(k);
    for (double &v : a) v = num(rng) / den;
    const double beta = num(rng) / (den + 2.0) + 0.001;
    const double f0 = beta - std::floor(beta);
    if (f0 < 0.0003 || f0 > 0.9997) continue;
    const double c = (trial % 3 == 0) ? 0.0 : 0.5 + (trial % 7);
    for (int variant = 0; variant < 2; ++variant) {
      std::vector<double> g(k);
      for (int j = 0; j < k; ++j) g[j] = sepgmicoeffns<double>[variant](a[j], f0);
      std::vector<int> xv(k, 0);
      for (;;) {
        double lhs = 0.0;
        double row = 0.0;
        for (int j = 0; j < k; ++j) {
          lhs += g[j] * xv[j];
          row += a[j] * xv[j];
        }
        // The least s that makes x_B integral (none without s unless the row is).
        const double rest = beta - row;
        const double fr = rest - std::floor(rest + 1e-9);
        bool feasible = true;
        double s = 0.0;
        if (std::fabs(fr) > 1e-9) {
          if (c == 0.0) {
            feasible = false;
          } else {
            s = fr / c;
          }
        }
        if (feasible) {
          ++checked;
          const double cut = lhs + (c > 0.0 ? c / f0 * s : 0.0);
          ASSERT_GE(cut, 1.0 - 1e-7) << "variant " << variant << " trial " << trial;
        }
        int j = 0;
        while (j < k && xv[j] == 3) xv[j++] = 0;
        if (j == k) break;
        ++xv[j];
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

// ---------------------------------------------------------------------------------------------
// Tableau rows.

struct augmented {
  int32_t m, n;
  std::vector<int64_t> beg;
  std::vector<int32_t> len, ind;
  std::vector<double> val;
};

// m random rows over n columns, each carrying its slack n + i.
augmented randomrows(std::mt19937 &rng, int32_t m, int32_t n) {
  augmented a{m, n, {}, {}, {}, {}};
  std::uniform_int_distribution<int> coef(-5, 5);
  std::bernoulli_distribution take(0.4);
  for (int32_t i = 0; i < m; ++i) {
    a.beg.push_back(static_cast<int64_t>(a.ind.size()));
    int32_t l = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int v = coef(rng);
      if (v == 0 || !take(rng)) continue;
      a.ind.push_back(j);
      a.val.push_back(v * 0.5);
      ++l;
    }
    a.ind.push_back(n + i);
    a.val.push_back(1.0);
    a.len.push_back(l + 1);
  }
  return a;
}

template <typename T>
struct tabrow {
  std::vector<T> dense;
  T lo, hi;
};

template <typename T>
tabrow<T> buildrow(const augmented &a, const std::vector<int32_t> &bind,
                   const std::vector<double> &bval, bool densemode, std::vector<int32_t> &mark,
                   const int32_t *submap, int32_t nsub, const int32_t *vub, const double *ubs) {
  const int32_t nv = a.n + a.m;
  std::vector<int32_t> bi(bind);
  std::vector<T> bv(bval.begin(), bval.end());
  binvvec<T> binv{static_cast<int32_t>(bi.size()), bi.data(), bv.data()};
  std::vector<T> scratch(nv, T(12345));  // never cleared: every entry is written first
  std::vector<int32_t> oind(nv);
  std::vector<T> oval(nv);
  binvvec<T> out{0, oind.data(), oval.data()};
  tabrow<T> r{std::vector<T>(nv, T(0)), T(-1), T(-1)};
  septabrow<T>(densemode ? 1 : 0, a.m, a.n, scratch.data(), mark.data(), a.beg.data(), T(1e-13),
               a.len.data(), a.ind.data(), a.val.data(), &binv, &out, submap, nsub, vub, ubs, &r.lo,
               &r.hi, nullptr);
  if (densemode) {
    EXPECT_EQ(out.count, -1);
    for (int32_t v = 0; v < nv; ++v) r.dense[v] = oval[v];
  } else {
    EXPECT_GE(out.count, 0);
    for (int32_t q = 0; q < out.count; ++q) r.dense[oind[q]] = oval[q];
  }
  return r;
}

TEST(SepBuildTabrow, DenseAndSparseGiveTheSameRow) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t m = 2 + trial % 7;
    const int32_t n = 3 + trial % 11;
    const augmented a = randomrows(rng, m, n);
    std::vector<int32_t> bind;
    std::vector<double> bval;
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int32_t i = 0; i < m; ++i) {
      if (rng() % 2 == 0) continue;
      bind.push_back(i);
      bval.push_back(u(rng));
    }
    // Substitution: a column with coefficient +-1 in some row that is eliminated through it.
    std::vector<int32_t> submap(n, -1);
    int32_t nsub = 0;
    augmented b = a;
    if (trial % 3 != 0) {
      // Make column 0 a unit entry of row 0 (sign by trial) and eliminate it there.
      bool found = false;
      for (int32_t t = 0; t + 1 < b.len[0]; ++t) {
        if (b.ind[b.beg[0] + t] == 0) {
          b.val[b.beg[0] + t] = (trial % 2 == 0) ? 1.0 : -1.0;
          found = true;
        }
      }
      if (found) {
        submap[0] = (trial % 2 == 0) ? 0 : -3;
        nsub = 1;
      }
    }
    std::vector<int32_t> vub(n, -1);
    std::vector<double> ubs(n, 0.0);
    for (int32_t j = 0; j < n; ++j) ubs[j] = 1.0 + j;
    const bool usevub = trial % 4 == 1;
    if (usevub) vub[n - 1] = n - 2;
    std::vector<int32_t> mark(n + m, 0);
    const int32_t *sm = nsub > 0 ? submap.data() : nullptr;
    const int32_t *vm = usevub ? vub.data() : nullptr;
    const tabrow<double> d = buildrow<double>(b, bind, bval, true, mark, sm, nsub, vm, ubs.data());
    const tabrow<double> s = buildrow<double>(b, bind, bval, false, mark, sm, nsub, vm, ubs.data());
    const tabrow<long double> l =
        buildrow<long double>(b, bind, bval, false, mark, sm, nsub, vm, ubs.data());
    for (int32_t v = 0; v < n + m; ++v) {
      EXPECT_EQ(mark[v], 0);
      // Entries at or below the tolerance are left out of the sparse row only.
      const double dv = std::fabs(d.dense[v]) > 1e-13 ? d.dense[v] : 0.0;
      EXPECT_NEAR(s.dense[v], dv, 1e-12) << "trial " << trial << " var " << v;
      EXPECT_NEAR(static_cast<double>(l.dense[v]), dv, 1e-12);
    }
    if (nsub > 0) {
      EXPECT_EQ(d.dense[0], 0.0);  // the eliminated column
      EXPECT_EQ(s.dense[0], 0.0);
    }
    EXPECT_EQ(d.lo, s.lo);
    EXPECT_EQ(d.hi, s.hi);
    if (bind.empty()) {
      EXPECT_EQ(d.lo, 1e100);
      EXPECT_EQ(d.hi, 0.0);
    }
  }
}

TEST(SepBuildTabrow, NoMultiplierGivesAnEmptyRow) {
  std::mt19937 rng(5);
  const augmented a = randomrows(rng, 3, 4);
  std::vector<int32_t> mark(7, 0);
  for (bool densemode : {true, false}) {
    const tabrow<double> r =
        buildrow<double>(a, {}, {}, densemode, mark, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(r.lo, 1e100);
    EXPECT_EQ(r.hi, 0.0);
    for (double v : r.dense) EXPECT_EQ(v, 0.0);
  }
  // A dense basis-inverse row whose entries all lie below the tolerance applies nothing.
  std::vector<double> bv = {1e-15, -1e-14, 0.0};
  binvvec<double> binv{-1, nullptr, bv.data()};
  std::vector<int32_t> oind(7);
  std::vector<double> oval(7, 5.0);
  binvvec<double> out{0, oind.data(), oval.data()};
  double lo = 0.0, hi = 1.0;
  septabrow<double>(1, 3, 4, nullptr, nullptr, a.beg.data(), 1e-13, a.len.data(), a.ind.data(),
                    a.val.data(), &binv, &out, nullptr, 0, nullptr, nullptr, &lo, &hi, nullptr);
  EXPECT_EQ(lo, 1e100);
  EXPECT_EQ(hi, 0.0);
  for (double v : oval) EXPECT_EQ(v, 0.0);
}

// The tableau row of a textbook LP and the Gomory mixed-integer cut of it, by hand:
//   max x1 s.t. 3x0 + 2x1 + s0 = 6, -3x0 + 2x1 + s1 = 0, x integer >= 0.
// The optimal basis {x0, x1} (rows 0, 1) has B^-1 = [[1/6, -1/6], [1/4, 1/4]]; the row of x1
// (position 1) is x1 + s0 / 4 + s1 / 4 = 3/2. With f0 = 1/2 and s0, s1 integral (the rows are
// integral) the cut is sepgmicoef(1/4) (s0 + s1) >= 1, i.e. s0 + s1 >= 2, which is x1 <= 1 in
// the columns (s0 = 6 - 3x0 - 2x1, s1 = 3x0 - 2x1).
TEST(SepBuildTabrow, TextbookGomoryCut) {
  augmented a{2, 2, {0, 3}, {3, 3}, {0, 1, 2, 0, 1, 3}, {3.0, 2.0, 1.0, -3.0, 2.0, 1.0}};
  std::vector<int32_t> mark(4, 0);
  for (bool densemode : {true, false}) {
    const tabrow<double> r =
        buildrow<double>(a, {0, 1}, {0.25, 0.25}, densemode, mark, nullptr, 0, nullptr, nullptr);
    EXPECT_NEAR(r.dense[0], 0.0, 1e-12);
    EXPECT_NEAR(r.dense[1], 1.0, 1e-12);
    EXPECT_NEAR(r.dense[2], 0.25, 1e-12);
    EXPECT_NEAR(r.dense[3], 0.25, 1e-12);
    EXPECT_EQ(r.lo, 0.25);
    EXPECT_EQ(r.hi, 0.25);
    const double beta = 0.25 * 6.0 + 0.25 * 0.0;
    const double f0 = beta - std::floor(beta);
    const double g0 = sepgmicoef(r.dense[2], f0);
    const double g1 = sepgmicoef(r.dense[3], f0);
    EXPECT_DOUBLE_EQ(g0, 0.5);
    EXPECT_DOUBLE_EQ(g1, 0.5);
    // g0 (6 - 3x0 - 2x1) + g1 (3x0 - 2x1) >= 1 in the columns: -2 x1 >= -2.
    EXPECT_DOUBLE_EQ(-3.0 * g0 + 3.0 * g1, 0.0);
    EXPECT_DOUBLE_EQ(-2.0 * g0 - 2.0 * g1, -2.0);
    EXPECT_DOUBLE_EQ(1.0 - 6.0 * g0, -2.0);
  }
}

// ---------------------------------------------------------------------------------------------
// Slack write-back and cleaning.

TEST(SepBuildRow, SlackSubstitutionAndCleaning) {
  // Columns 0..2, slacks 3 (row 0: x0 + 2 x1 + s0 = 4) and 4 (row 1: x2 + s1 = 1).
  const std::vector<double> rowrhs = {4.0, 1.0};
  const std::vector<int64_t> start = {0, 3};
  const std::vector<int32_t> rlen = {3, 2};
  const std::vector<int32_t> ridx = {0, 1, 3, 2, 4};
  const std::vector<double> rval = {1.0, 2.0, 1.0, 1.0, 1.0};
  const std::vector<double> lb = {0.0, 0.0, 0.0}, ub = {5.0, 5.0, 1e30};
  std::vector<double> dense(5, SEPABSENT);
  std::vector<int32_t> idx(5);
  std::vector<double> out(5);
  // x0 + 3 s0 + 1e-11 s1 <= 5 becomes -2 x0 - 6 x1 <= -7; the tiny slack is dropped.
  dense[0] = 1.0;
  dense[3] = 3.0;
  dense[4] = 1e-11;
  idx[0] = 0;
  idx[1] = 3;
  idx[2] = 4;
  double rhs = 5.0;
  int32_t len =
      sepbuildrow(3, 3, idx.data(), dense.data(), &rhs, -1.0, 1, out.data(), rowrhs.data(),
                  start.data(), rlen.data(), ridx.data(), rval.data(), lb.data(), ub.data());
  ASSERT_EQ(len, 2);
  EXPECT_EQ(idx[0], 0);
  EXPECT_DOUBLE_EQ(out[0], -2.0);
  EXPECT_EQ(idx[1], 1);
  EXPECT_DOUBLE_EQ(out[1], -6.0);
  EXPECT_DOUBLE_EQ(rhs, -7.0);
  for (double v : dense) EXPECT_EQ(v, SEPABSENT);
  // Dynamic range: rank 1 keeps a ratio of 1e7 and drops one beyond 1e8 at its bound.
  struct rcase {
    double small;
    int32_t rank;
    double ratio;
    int32_t len;
  };
  const rcase rcases[] = {{1e-7, 1, -1.0, 2},
                          {1e-9, 1, -1.0, 1},
                          {1e-7, 2, -1.0, 1},
                          {1e-5, 2, -1.0, 2},
                          {1e-3, 1, 100.0, 1}};
  for (const rcase &c : rcases) {
    SCOPED_TRACE(testing::Message() << "small " << c.small << " rank " << c.rank);
    dense[0] = 1.0;
    dense[1] = c.small;
    idx[0] = 0;
    idx[1] = 1;
    rhs = 3.0;
    std::vector<double> lb2 = {0.0, 2.0, 0.0};
    len = sepbuildrow(2, 3, idx.data(), dense.data(), &rhs, c.ratio, c.rank, out.data(),
                      rowrhs.data(), start.data(), rlen.data(), ridx.data(), rval.data(),
                      lb2.data(), ub.data());
    EXPECT_EQ(len, c.len);
    EXPECT_DOUBLE_EQ(rhs, c.len == 2 ? 3.0 : 3.0 - 2.0 * c.small);
    for (double v : dense) EXPECT_EQ(v, SEPABSENT);
  }
  // A coefficient dropped on a column without the bound it needs empties the cut.
  dense[0] = 1.0;
  dense[2] = -1e-9;
  idx[0] = 0;
  idx[1] = 2;
  rhs = 3.0;
  len = sepbuildrow(2, 3, idx.data(), dense.data(), &rhs, -1.0, 1, out.data(), rowrhs.data(),
                    start.data(), rlen.data(), ridx.data(), rval.data(), lb.data(), ub.data());
  EXPECT_EQ(len, 0);
  EXPECT_EQ(rhs, 0.0);
  for (double v : dense) EXPECT_EQ(v, SEPABSENT);
}

// ---------------------------------------------------------------------------------------------
// Complemented mixed-integer rounding.

struct mixedrow {
  std::vector<int32_t> idx;
  std::vector<double> a;  // by column
  char sense = '<';
  double rhs = 0.0;
  std::vector<double> lb, ub, x;
  std::string type;
  std::vector<int32_t> vb;  // by column
  int32_t nstruct = 0;
};

struct cmirout {
  int32_t status = 0;
  double rhs = 0.0;
  std::vector<double> cut;  // by column
};

cmirout runcmir(mixedrow &r, double mineff, int32_t capacity = 1000,
                const int32_t *markers = nullptr) {
  const int32_t ncol = static_cast<int32_t>(r.lb.size());
  std::vector<double> dense(ncol, SEPABSENT);
  for (int32_t j : r.idx) dense[j] = r.a[j];
  const int32_t room = ncol + 4;
  std::vector<double> dist(room), tcoef(room), cand(std::max(capacity, 1));
  std::vector<int32_t> kind(room), tidx(room), outidx(room);
  std::vector<double> outdense(ncol, SEPABSENT);
  const std::vector<int32_t> vbbefore = r.vb;
  cmirout o;
  sepcmir(static_cast<int32_t>(r.idx.size()), r.sense, r.idx.data(), dense.data(), r.nstruct,
          r.lb.data(), r.rhs, 1e30, 1e-6, mineff, r.ub.data(), r.vb.data(), r.x.data(), dist.data(),
          r.type.data(), markers, kind.data(), capacity, cand.data(), tidx.data(), tcoef.data(),
          &o.status, &o.rhs, outidx.data(), outdense.data(), nullptr);
  o.cut.assign(ncol, 0.0);
  if (o.status > 0) {
    for (int32_t q = 0; q < o.status; ++q) {
      o.cut[outidx[q]] = outdense[outidx[q]];
      outdense[outidx[q]] = SEPABSENT;
    }
  }
  for (double v : outdense) EXPECT_EQ(v, SEPABSENT);
  if (markers == nullptr) {
    EXPECT_EQ(r.vb, vbbefore);
  }
  return o;
}

TEST(SepBuildCmir, StatusTable) {
  struct scase {
    const char *what;
    std::vector<double> a;
    double rhs;
    std::vector<double> lb, ub, x;
    std::string type;
    int32_t status;
  };
  const scase cases[] = {
      {"free column", {1.0, 1.0}, 1.5, {0.0, -1e30}, {3.0, 1e30}, {0.5, 1.0}, "IC", -1},
      {"integers at bounds", {1.0, 2.0}, 1.5, {0.0, 0.0}, {3.0, 3.0}, {0.0, 3.0}, "II", -1},
      {"only continuous", {1.0, 2.0}, 1.5, {0.0, 0.0}, {3.0, 3.0}, {0.5, 0.5}, "CC", -1},
      {"huge coefficient", {2e8, 1.0}, 1.5, {0.0, 0.0}, {3.0, 3.0}, {0.5, 0.5}, "II", -1},
      {"tiny range", {1.0, 1e-11}, 1.5, {0.0, 0.0}, {3.0, 3.0}, {0.5, 0.5}, "II", -1},
      {"zero rhs", {1.0, 1.0}, 1e-11, {0.0, 0.0}, {3.0, 3.0}, {0.5, 0.5}, "II", -2},
      {"integral divisions", {2.0, 2.0}, 2.0, {0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5}, "BB", -3},
      {"not violated", {1.0, 1.0}, 1.5, {0.0, 0.0}, {1.0, 1.0}, {0.2, 0.2}, "BB", -3},
      {"violated", {1.0, 1.0}, 1.5, {0.0, 0.0}, {1.0, 1.0}, {0.75, 0.75}, "BB", 2},
  };
  for (const scase &c : cases) {
    SCOPED_TRACE(c.what);
    mixedrow r;
    r.a = c.a;
    r.idx = {0, 1};
    r.rhs = c.rhs;
    r.lb = c.lb;
    r.ub = c.ub;
    r.x = c.x;
    r.type = c.type;
    r.vb = {-1, -1};
    r.nstruct = 2;
    const cmirout o = runcmir(r, 1e-4);
    EXPECT_EQ(o.status, c.status);
    if (c.status == 2) {
      // x0 + x1 <= 1.5 over binaries: x0 + x1 <= 1.
      EXPECT_NEAR(o.cut[0] / o.rhs, 1.0, 1e-9);
      EXPECT_NEAR(o.cut[1] / o.rhs, 1.0, 1e-9);
    }
  }
  // A free column leaves the variable upper bound map as it was, also with a substitution made.
  mixedrow r;
  r.a = {1.0, 1.0, 2.0, 1.0};
  r.idx = {0, 1, 2, 3};
  r.rhs = 1.5;
  r.lb = {0.0, 0.0, 0.0, -1e30};
  r.ub = {1.0, 4.0, 1.0, 1e30};
  r.x = {0.5, 0.1, 0.5, 0.0};
  r.type = "BCBC";
  r.vb = {-1, 2, -1, -1};
  r.nstruct = 4;
  EXPECT_EQ(runcmir(r, 1e-4).status, -1);
}

TEST(SepBuildCmir, EvalForms) {
  // One general integer off its bound (coefficient 0.7, distance 2.5), one at its bound with a
  // negative and one with a positive coefficient; rhs 1.4 over divisor 1 (f0 = 0.4).
  const double tc[] = {0.7, -0.3, 0.2};
  const double ds[] = {2.5, 0.0, 0.0};
  int flag = 7;
  // Sense '<' never takes the difference form.
  const double e1 = sepcmireval(1, 1, 1, '<', tc, ds, 1.4, 0.0, 0.0, 0.0, 1.0, 0.0, &flag, nullptr);
  // F = 0.5 on the first term (violation -1 + 2.5 F), -0.5 on the second; S3 is not counted.
  EXPECT_NEAR(e1, 0.25 / std::sqrt(0.5 + 1e-13), 1e-12);
  EXPECT_EQ(flag, 0);
  // An '=' row with heavy negative continuous weight: with S3 empty the difference form wins as
  // soon as it is smaller.
  const double ds2[] = {10.0, 0.0, 0.0};
  flag = 7;
  EXPECT_GT(sepcmireval(1, 0, 0, '=', tc, ds2, 1.4, 0.0, 4.0, -1.0, 1.0, 0.0, &flag, nullptr), 0.0);
  EXPECT_EQ(flag, 1);
  // The same with sense '<': the plain form.
  flag = 7;
  EXPECT_GT(sepcmireval(1, 0, 0, '<', tc, ds2, 1.4, 0.0, 4.0, -1.0, 1.0, 0.0, &flag, nullptr), 0.0);
  EXPECT_EQ(flag, 0);
  // A divisor with rhs / d within 0.01 of an integer evaluates to 0.
  flag = 7;
  EXPECT_EQ(sepcmireval(1, 0, 0, '<', tc, ds, 2.005, 0.0, 0.0, 0.0, 1.0, -1.0, &flag, nullptr),
            0.0);
  EXPECT_EQ(flag, 0);
}

// The largest value of sum c_j x_j over the box lo <= x <= up under sum a_j x_j (sense) b: the
// minimum of the convex dual function over its breakpoints.
double lpmax(const std::vector<double> &c, const std::vector<double> &a, char sense, double b,
             const std::vector<double> &lo, const std::vector<double> &up, bool *feasible) {
  const size_t k = c.size();
  double amin = 0.0, amax = 0.0;
  for (size_t j = 0; j < k; ++j) {
    amin += std::min(a[j] * lo[j], a[j] * up[j]);
    amax += std::max(a[j] * lo[j], a[j] * up[j]);
  }
  *feasible = amin <= b + 1e-9 && (sense == '<' || amax >= b - 1e-9);
  if (!*feasible) return 0.0;
  std::vector<double> lams = {0.0};
  for (size_t j = 0; j < k; ++j) {
    if (a[j] != 0.0) lams.push_back(c[j] / a[j]);
  }
  double best = 1e300;
  for (double lam : lams) {
    if (sense == '<' && lam < 0.0) continue;
    double v = lam * b;
    for (size_t j = 0; j < k; ++j)
      v += std::max((c[j] - lam * a[j]) * lo[j], (c[j] - lam * a[j]) * up[j]);
    best = std::min(best, v);
  }
  return best;
}

TEST(SepBuildCmir, RandomMixedRowsKeepEveryPoint) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coef(-9, 9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int cuts = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    mixedrow r;
    const int32_t ni = 1 + trial % 4;  // integers first: binaries and general integers
    const int32_t nc = trial % 3;      // then continuous columns
    const int32_t ncol = ni + nc;
    r.nstruct = ncol;
    r.sense = trial % 5 == 0 ? '=' : '<';
    for (int32_t j = 0; j < ncol; ++j) {
      const bool integer = j < ni;
      const bool binary = integer && j % 2 == 0;
      r.type.push_back(integer ? (binary ? 'B' : 'I') : 'C');
      r.lb.push_back(binary ? 0.0 : (integer ? -1.0 * (trial % 2) : 0.0));
      r.ub.push_back(binary ? 1.0 : (integer ? 3.0 : 2.5));
      double a = coef(rng) * 0.5 + (trial % 7 == 0 ? 0.3 : 0.0);
      if (a == 0.0) a = 1.25;
      r.a.push_back(a);
      r.idx.push_back(j);
      r.vb.push_back(-1);
    }
    // A continuous column bounded by binary 0: x_j <= ub_j x_0.
    const bool usevb = nc > 0 && trial % 2 == 0;
    if (usevb) r.vb[ni] = 0;
    // A point inside the box that meets the row (rhs set from it, then loosened for '<').
    for (int32_t j = 0; j < ncol; ++j) r.x.push_back(r.lb[j] + u(rng) * (r.ub[j] - r.lb[j]));
    if (usevb) r.x[ni] = std::min(r.x[ni], r.ub[ni] * r.x[0]);
    double act = 0.0;
    for (int32_t j = 0; j < ncol; ++j) act += r.a[j] * r.x[j];
    r.rhs = r.sense == '=' ? act : act + (trial % 3) * 0.25;
    const std::vector<int32_t> vbkeep = r.vb;
    const cmirout o = runcmir(r, trial % 4 == 0 ? 1e-4 : -1.0);
    r.vb = vbkeep;
    if (o.status < 0) continue;
    ++cuts;
    // Every integer assignment, with the continuous part at its worst for the cut, keeps it.
    std::vector<int> iv(ni);
    for (int32_t j = 0; j < ni; ++j) iv[j] = static_cast<int>(r.lb[j]);
    for (;;) {
      double rest = r.rhs;
      double cutint = 0.0;
      for (int32_t j = 0; j < ni; ++j) {
        rest -= r.a[j] * iv[j];
        cutint += o.cut[j] * iv[j];
      }
      std::vector<double> cc, ac, lo, up;
      for (int32_t j = ni; j < ncol; ++j) {
        cc.push_back(o.cut[j]);
        ac.push_back(r.a[j]);
        lo.push_back(r.lb[j]);
        up.push_back(r.vb[j] >= 0 ? r.ub[j] * iv[r.vb[j]] : r.ub[j]);
      }
      bool feasible = true;
      const double worst = lpmax(cc, ac, r.sense, rest, lo, up, &feasible);
      if (feasible) {
        ASSERT_LE(cutint + worst, o.rhs + 1e-7 * (1.0 + std::fabs(o.rhs))) << "trial " << trial;
      }
      int32_t j = 0;
      while (j < ni && iv[j] == static_cast<int>(r.ub[j])) {
        iv[j] = static_cast<int>(r.lb[j]);
        ++j;
      }
      if (j == ni) break;
      ++iv[j];
    }
  }
  EXPECT_GT(cuts, 500);
}

TEST(SepBuildCmir, TieGoesToTheUpperBound) {
  // x0 integer in [0, 2] at its midpoint 1 is complemented, and the row is used as it stands.
  mixedrow r;
  r.a = {1.0, 1.0};
  r.idx = {0, 1};
  r.rhs = 1.5;
  r.lb = {0.0, 0.0};
  r.ub = {2.0, 1.0};
  r.x = {1.0, 0.5};
  r.type = "IB";
  r.vb = {-1, -1};
  r.nstruct = 2;
  const cmirout o = runcmir(r, -1.0);
  ASSERT_GE(o.status, 0);
  // Valid for every integer point of x0 + x1 <= 1.5 (x0 in 0..2, x1 in 0..1).
  for (int a = 0; a <= 2; ++a) {
    for (int b = 0; b <= 1; ++b) {
      if (a + b > 1.5) continue;
      EXPECT_LE(o.cut[0] * a + o.cut[1] * b, o.rhs + 1e-9);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Row signatures.

TEST(SepBuildSignature, SupportAndSignPattern) {
  // Rows: 0 = x1 - 2 x4; 1 = -3 x1 + x4 (negation pattern); 2 = 5 x1 - 0.5 x4 (magnitudes);
  // 3 = x1 + x4 (pattern differs); 4 = x1 (length); 5 and 6 empty.
  const std::vector<int64_t> start = {0, 2, 4, 6, 8, 9, 9};
  const std::vector<int32_t> len = {2, 2, 2, 2, 1, 0, 0};
  const std::vector<int32_t> idx = {1, 4, 1, 4, 1, 4, 1, 4, 1};
  const std::vector<double> val = {1.0, -2.0, -3.0, 1.0, 5.0, -0.5, 1.0, 1.0, 1.0};
  const std::vector<double> rhs(7, 0.0);
  const seprowtable t{rhs.data(), start.data(), len.data(), idx.data(), val.data(), 100};
  EXPECT_EQ(seprowsighash(&t, 0), seprowsighash(&t, 1));
  EXPECT_EQ(seprowsighash(&t, 0), seprowsighash(&t, 2));
  EXPECT_NE(seprowsighash(&t, 0), seprowsighash(&t, 3));
  EXPECT_EQ(seprowsighash(&t, 5), 0u);
  EXPECT_EQ(seprowsigequal(&t, 0, 1), 0);
  EXPECT_EQ(seprowsigequal(&t, 0, 2), 0);
  EXPECT_EQ(seprowsigequal(&t, 0, 3), 1);
  EXPECT_EQ(seprowsigequal(&t, 0, 4), 1);
  EXPECT_EQ(seprowsigequal(&t, 5, 6), 0);
  EXPECT_EQ(seprowsigequal(&t, 4, 5), 1);
}

}  // namespace
