// Strong Chvatal-Gomory cuts of one row: a hand-worked row gives its strong rounding; rows
// that an unbounded continuous column or an integral right-hand side leave without a cut give
// none; on seeded rows with general integers (measured from either bound), continuous columns
// under variable upper bounds and row slacks, every cut holds at every integer point of the row
// and is violated at the point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/separators/sepbuild.h"
#include "mip/separators/sepstrongcg.h"
#include "rowcases.h"

namespace {

using namespace zelvon;
using septest::rowcase;

using cut = septest::rowcut;

// The strong CG cut of the case (no search: the routine reads none), with its dense output
// checked to hold 1e-200 outside the cut.
cut strongcg(const rowcase &c, double mineff = 1e-5) {
  std::vector<uint32_t> flags(static_cast<size_t>(c.size()));
  for (int j = 0; j < c.size(); ++j) {
    flags[j] = c.ub[j] - c.lb[j] < 1e-10 ? 0x1u
               : c.type[j] == 'B'        ? 0x2u
               : c.type[j] == 'I'        ? 0x4u
                                         : 0x8u;
  }
  std::vector<double> out(static_cast<size_t>(c.size()), SEPABSENT);
  std::vector<int32_t> outidx(c.idx.size(), -1);
  sepstrongcgscratch sc;
  cut k;
  k.rc = sepstrongcg(c.rhs, mineff, 1e-6, nullptr, flags.data(), static_cast<int32_t>(c.idx.size()),
                     c.idx.data(), c.dense.data(), c.lb.data(), c.ub.data(), c.x.data(),
                     c.vub.data(), c.n, sc, &k.count, &k.rhs, outidx.data(), out.data(), nullptr);
  std::vector<char> in(static_cast<size_t>(c.size()), 0);
  for (int32_t p = 0; p < k.count; ++p) {
    k.ind.push_back(outidx[p]);
    k.val.push_back(out[outidx[p]]);
    in[outidx[p]] = 1;
  }
  for (int j = 0; j < c.size(); ++j) {
    if (in[j] == 0) {
      EXPECT_EQ(out[j], SEPABSENT) << j;
    }
  }
  return k;
}

rowcase introw(const std::vector<double> &a, const std::vector<double> &ub, double rhs,
               const std::vector<double> &x) {
  rowcase c;
  c.n = static_cast<int>(a.size());
  for (size_t j = 0; j < a.size(); ++j) {
    c.type.push_back(ub[j] == 1.0 ? 'B' : 'I');
    c.lb.push_back(0.0);
    c.ub.push_back(ub[j]);
    c.vub.push_back(-1);
    c.idx.push_back(static_cast<int>(j));
    c.dense.push_back(a[j]);
    c.x.push_back(x[j]);
  }
  c.rhs = rhs;
  return c;
}

// Appends a continuous column with coefficient a, bounds [0, u], switch z (-1 none), value v.
void addcont(rowcase &c, double a, double u, int z, double v) {
  c.type.push_back('C');
  c.lb.push_back(0.0);
  c.ub.push_back(u);
  c.vub.push_back(z);
  c.idx.push_back(c.size() - 1);
  c.dense.push_back(a);
  c.x.push_back(v);
}

TEST(StrongCG, HandWorkedRows) {
  // 1.4 y1 + 0.7 y2 <= 1.5 over integers in [0, 3]: f0 = 1/2, k = 1; 1.4 rounds to 1 (its
  // fraction 0.4 is below f0), 0.7 to 1/2: y1 + y2 / 2 <= 1, violated at (0.6, 0.9) by 0.05.
  {
    const rowcase c = introw({1.4, 0.7}, {3, 3}, 1.5, {0.6, 0.9});
    const cut k = strongcg(c);
    ASSERT_EQ(k.rc, 0);
    ASSERT_EQ(k.count, 2);
    std::vector<double> g(2);
    for (int p = 0; p < 2; ++p) g[k.ind[p]] = k.val[p];
    EXPECT_NEAR(g[1] / g[0], 0.5, 1e-12);
    EXPECT_NEAR(k.rhs / g[0], 1.0, 1e-12);
    EXPECT_NO_FATAL_FAILURE(septest::expectcutkeeps(c, septest::casepoints(c), k.count,
                                                    k.ind.data(), k.val.data(), k.rhs));
  }
  // The same row with y1 near its upper bound 3 is measured from it (3 - y1), and the cut
  // comes back over y1 with a negative right-hand side shift; it holds at every point.
  {
    const rowcase c = introw({-1.4, 0.7}, {3, 3}, -2.7, {2.4, 0.9});
    const cut k = strongcg(c);
    ASSERT_EQ(k.rc, 0);
    ASSERT_GT(k.count, 0);
    EXPECT_GT(septest::cutviolationat(c, k.count, k.ind.data(), k.val.data(), k.rhs), 0.0);
    EXPECT_NO_FATAL_FAILURE(septest::expectcutkeeps(c, septest::casepoints(c), k.count,
                                                    k.ind.data(), k.val.data(), k.rhs));
  }
  // A negative continuous term under x2 <= 2 x0 moves -2 x0 onto the binary:
  // 1.4 y1 + 0.7 x0 + (-1) x2 <= 0.5 reads 1.4 y1 - 1.3 x0 <= 0.5.
  {
    rowcase c = introw({0.7, 1.4}, {1, 3}, 0.5, {0.5, 0.7});
    addcont(c, -1.0, 2.0, 0, 1.0);
    const cut k = strongcg(c);
    ASSERT_EQ(k.rc, 0);
    ASSERT_GT(k.count, 0);
    EXPECT_NO_FATAL_FAILURE(septest::expectcutkeeps(c, septest::casepoints(c), k.count,
                                                    k.ind.data(), k.val.data(), k.rhs));
  }
  const struct {
    const char *what;
    rowcase c;
  } none[] = {
      {"an integral right-hand side over integral coefficients",
       introw({1, 1}, {3, 3}, 2, {0.5, 0.5})},
      {"an efficacy the cut cannot reach", introw({1.4, 0.7}, {3, 3}, 1.5, {0.6, 0.9})},
  };
  const cut a = strongcg(none[0].c);
  EXPECT_EQ(a.count, 0) << none[0].what;
  const cut b = strongcg(none[1].c, 0.5);
  EXPECT_EQ(b.count, 0) << none[1].what;
  // A negative continuous term without an upper bound or a switch leaves no relaxation.
  rowcase u = introw({1.4, 0.7}, {3, 3}, 1.5, {0.6, 0.9});
  addcont(u, -1.0, 1e100, -1, 0.0);
  EXPECT_EQ(strongcg(u).count, 0);
}

TEST(StrongCG, SeededRowsGiveValidViolatedCuts) {
  std::mt19937 rng(1612);
  int found = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    rowcase c = septest::randomrow(rng);
    if (round % 5 >= 3) c = septest::atnode(rng, c);
    const cut k = strongcg(c);
    ASSERT_EQ(k.rc, 0);
    if (k.count == 0) continue;
    ++found;
    ASSERT_NO_FATAL_FAILURE(septest::expectcutkeeps(c, septest::casepoints(c), k.count,
                                                    k.ind.data(), k.val.data(), k.rhs));
    EXPECT_GT(septest::cutviolationat(c, k.count, k.ind.data(), k.val.data(), k.rhs), 0.0);
  }
  EXPECT_GE(found, 40);
}

}  // namespace
