// Strengthened complemented mixed-integer rounding: the rounding function's values, the
// divisor candidates of a small row, and on random integer knapsack rows (with variable upper
// bounds on binaries and a continuous column) no cut cuts off a point of the row's box.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/separators/sepcmirstrong.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class CmirStrong : public miptest::SearchEnv {
 protected:
  // A search whose environment gives the infinity bound.
  mipsearch *anysearch() {
    miptest::mipdef s;
    s.addcol(1, 0, 1, 'B');
    s.rows.push_back({{{0, 1.0}}, '<', 1.0});
    return setupsearch(s);
  }
};

TEST_F(CmirStrong, RoundingFunctionValues) {
  const struct {
    double a, f0, want;
  } cases[] = {
      {0.75, 0.5, 0.5}, {2.3, 0.5, 2.0}, {0.5, 0.3, 0.25}, {-0.75, 0.5, -1.0}, {3.0, 0.4, 3.0}};
  for (const auto &c : cases) {
    EXPECT_NEAR(cmirstrongfn(c.a, c.f0), c.want, 1e-12) << c.a << " " << c.f0;
  }
  // The rounded value never exceeds the value and stays above its floor.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> av(-5.0, 5.0), fv(0.05, 0.95);
  for (int k = 0; k < 2000; ++k) {
    const double a = av(rng), f = fv(rng);
    const double g = cmirstrongfn(a, f);
    EXPECT_LE(g, a + 1e-12);
    EXPECT_GE(g, std::floor(a) - 1e-12);
  }
}

// One row for sepcmirstrong over columns 0 .. n-1 with its point, flags and partners.
struct cmirrow {
  std::vector<int32_t> ind;
  std::vector<double> val, lb, ub, x;
  std::vector<int32_t> flags, partner;
  double beta = 0.0;
};

struct cmirresult {
  int32_t count = 0;
  double rhs = 0.0;
  std::vector<double> coef;  // dense over the columns
};

cmirresult runcmir(const mipsearch *s, const cmirrow &r, int32_t maxcand = 8) {
  const int32_t n = static_cast<int32_t>(r.lb.size());
  std::vector<double> dense(n, 1e-200), cand(6 * maxcand), d1(n), d2(n);
  std::vector<int32_t> out(2 * n + 2), i1(n), i2(n);
  cmirresult res;
  EXPECT_EQ(
      sepcmirstrong(s, r.flags.data(), static_cast<int32_t>(r.ind.size()), r.ind.data(),
                    r.val.data(), r.lb.data(), r.beta, 9.999999999999999e-06, 0.01, r.ub.data(),
                    r.x.data(), r.partner.data(), maxcand, cand.data(), &res.count, &res.rhs,
                    out.data(), dense.data(), i1.data(), i2.data(), d1.data(), d2.data(), nullptr),
      0);
  res.coef.assign(n, 0.0);
  for (int32_t q = 0; q < res.count; ++q) {
    res.coef[out[q]] = dense[out[q]];
    dense[out[q]] = 1e-200;
  }
  for (int32_t j = 0; j < n; ++j) EXPECT_EQ(dense[j], 1e-200) << "dense entry " << j;
  return res;
}

TEST_F(CmirStrong, RowsWithoutCut) {
  mipsearch *s = anysearch();
  // A free column ends the rounding.
  cmirrow free{{0, 1}, {2.0, 1.0}, {0, -1e30}, {3, 1e30}, {1.5, 0.3}, {0, 8}, {-1, -1}, 3.3};
  EXPECT_EQ(runcmir(s, free).count, 0);
  // Integer columns all within the distance threshold of a bound: no divisor.
  cmirrow near{{0, 1}, {2.0, 3.0}, {0, 0}, {3, 3}, {0.005, 2.997}, {0, 0}, {-1, -1}, 9.001};
  EXPECT_EQ(runcmir(s, near).count, 0);
}

TEST_F(CmirStrong, FindsTheRoundingOfAKnapsack) {
  mipsearch *s = anysearch();
  // 2 x0 + 2 x1 <= 3 over binaries at (0.75, 0.75): x0 + x1 <= 1 is the rounding.
  cmirrow r{{0, 1}, {2.0, 2.0}, {0, 0}, {1, 1}, {0.75, 0.75}, {0, 0}, {-1, -1}, 3.0};
  const cmirresult c = runcmir(s, r);
  ASSERT_GT(c.count, 0);
  EXPECT_NEAR(c.coef[0] / c.rhs, 1.0, 1e-9);
  EXPECT_NEAR(c.coef[1] / c.rhs, 1.0, 1e-9);
}

// The points of the row's box (integer columns integral, the continuous column on a grid, each
// variable upper bound x_j <= ub_j x_p kept) that satisfy the row.
std::vector<std::vector<double>> boxpoints(const cmirrow &r) {
  const size_t n = r.lb.size();
  std::vector<std::vector<double>> out;
  std::vector<double> p(r.lb);
  const double step[] = {1.0, 0.25};
  for (;;) {
    bool ok = true;
    double act = 0.0;
    for (size_t t = 0; t < r.ind.size(); ++t) act += r.val[t] * p[r.ind[t]];
    if (act > r.beta + 1e-9) ok = false;
    for (size_t j = 0; j < n && ok; ++j) {
      if (r.partner[j] >= 0 && p[j] > r.ub[j] * p[r.partner[j]] + 1e-9) ok = false;
    }
    if (ok) out.push_back(p);
    size_t j = 0;
    for (; j < n; ++j) {
      const double d = step[(r.flags[j] & CMIRS_CONT) != 0 ? 1 : 0];
      if (p[j] + d <= r.ub[j] + 1e-9) {
        p[j] += d;
        break;
      }
      p[j] = r.lb[j];
    }
    if (j == n) break;
  }
  return out;
}

TEST_F(CmirStrong, CutsKeepEveryPointOfTheRow) {
  mipsearch *s = anysearch();
  std::mt19937 rng(4021);
  std::uniform_int_distribution<int> coef(-7, 9), lo(-2, 0), span(1, 4), cnt(2, 4), coin(0, 3);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int cuts = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    cmirrow r;
    const int ni = cnt(rng);
    // Integer columns 0 .. ni-1, then a binary, then a column it switches (x <= ub z), then a
    // continuous column.
    for (int j = 0; j < ni; ++j) {
      const int l = lo(rng);
      r.lb.push_back(l);
      r.ub.push_back(l + span(rng));
      r.flags.push_back(0);
      r.partner.push_back(-1);
    }
    const int z = ni;
    r.lb.push_back(0), r.ub.push_back(1), r.flags.push_back(0), r.partner.push_back(-1);
    const int y = ni + 1;
    const bool ycont = coin(rng) == 0;
    r.lb.push_back(0), r.ub.push_back(ycont ? 2.5 : 3), r.flags.push_back(ycont ? CMIRS_CONT : 0);
    r.partner.push_back(z);
    const int c = ni + 2;
    r.lb.push_back(0), r.ub.push_back(1.5), r.flags.push_back(CMIRS_CONT), r.partner.push_back(-1);
    const int n = ni + 3;
    for (int j = 0; j < n; ++j) {
      if (j == z && coin(rng) == 0) continue;
      const int a = coef(rng);
      if (a == 0) continue;
      r.ind.push_back(j);
      r.val.push_back(a + (coin(rng) == 0 ? 0.5 : 0.0));
    }
    if (r.ind.size() < 2) continue;
    // A point on the row: random within the bounds (the switched column under its bound).
    r.x.resize(n);
    for (int j = 0; j < n; ++j) r.x[j] = r.lb[j] + u01(rng) * (r.ub[j] - r.lb[j]);
    r.x[y] = std::min(r.x[y], r.ub[y] * r.x[z]);
    double act = 0.0;
    for (size_t t = 0; t < r.ind.size(); ++t) act += r.val[t] * r.x[r.ind[t]];
    r.beta = act;
    (void)c;
    const cmirresult res = runcmir(s, r, 1 + trial % 8);
    if (res.count == 0) continue;
    ++cuts;
    double cutact = 0.0;
    for (int j = 0; j < n; ++j) cutact += res.coef[j] * r.x[j];
    EXPECT_GT(cutact, res.rhs) << "the point satisfies its cut";
    for (const auto &p : boxpoints(r)) {
      double v = 0.0;
      for (int j = 0; j < n; ++j) v += res.coef[j] * p[j];
      ASSERT_LE(v, res.rhs + 1e-7) << "a point of the row violates the cut";
    }
  }
  EXPECT_GT(cuts, 300);
}

}  // namespace
