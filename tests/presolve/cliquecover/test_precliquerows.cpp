// Clique-row merging: the worked cases, on seeded small binary models the same integer points
// before and after the merging, and the optimum kept by the whole presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/cliquecover/precliquerows.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prewmodel.h"
#include "presolve/driver/predrvsteps.h"

namespace zelvon::test {
namespace {

// Binaries with the given rows.
premodeldef binaries(int n, std::vector<std::vector<double>> rows, std::vector<char> senses,
                     std::vector<double> rhs) {
  premodeldef d;
  d.obj.assign(static_cast<size_t>(n), 0.0);
  d.lb.assign(static_cast<size_t>(n), 0.0);
  d.ub.assign(static_cast<size_t>(n), 1.0);
  d.types.assign(static_cast<size_t>(n), 'B');
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

// Appends k disjoint pair rows x_a + x_b <= 1 on new columns (no triangle among them), so that
// the rows of a case reach the ten two-literal rows the merging asks for.
void addfillers(premodeldef *d, int k) {
  const int n0 = static_cast<int>(d->obj.size());
  const int n = n0 + 2 * k;
  for (auto &r : d->rows) r.resize(static_cast<size_t>(n), 0.0);
  d->obj.resize(static_cast<size_t>(n), 0.0);
  d->lb.resize(static_cast<size_t>(n), 0.0);
  d->ub.resize(static_cast<size_t>(n), 1.0);
  d->types.resize(static_cast<size_t>(n), 'B');
  for (int q = 0; q < k; ++q) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    r[static_cast<size_t>(n0 + 2 * q)] = 1;
    r[static_cast<size_t>(n0 + 2 * q + 1)] = 1;
    d->rows.push_back(r);
    d->senses.push_back('<');
    d->rhs.push_back(1);
  }
}

void intround(prewmodel *w) { ASSERT_EQ(preintround(w, w->ncols, w->lb, w->ub, w->coltype), 0); }

// The working model after precliquerows.
struct merged {
  int rc = -1;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs, lb, ub, maxact, minact;
  std::vector<int32_t> rowcnt;
  int32_t infcol = -1;
  int32_t ndelrows = 0;
};
merged runrows(const premodeldef &d) {
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  merged s;
  if (w == nullptr) return s;
  intround(w);
  prerowact(w, w->env, 0, nullptr);
  w->infcol = -1;
  const int32_t del0 = w->ndelrows;
  s.rc = precliquerows(w, w->env, nullptr);
  EXPECT_EQ(wcheck(w), "");
  for (int32_t i = 0; i < w->nrows; ++i) {
    std::vector<double> a(static_cast<size_t>(w->ncols), 0.0);
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) a[static_cast<size_t>(e->col)] += e->coef;
    }
    s.rows.push_back(a);
    s.rhs.push_back(w->rhs[i]);
    s.rowcnt.push_back(w->rowcnt[i]);
    s.maxact.push_back(w->rowmaxact[i]);
    s.minact.push_back(w->rowminact[i]);
  }
  s.lb.assign(w->lb, w->lb + w->ncols);
  s.ub.assign(w->ub, w->ub + w->ncols);
  s.infcol = w->infcol;
  s.ndelrows = w->ndelrows - del0;
  // The activities kept by the step are those of the rows as they stand.
  std::vector<double> mx = s.maxact, mn = s.minact;
  prerowact(w, w->env, 0, nullptr);
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    EXPECT_NEAR(mx[static_cast<size_t>(i)], w->rowmaxact[i], 1e-9) << "row " << i;
    EXPECT_NEAR(mn[static_cast<size_t>(i)], w->rowminact[i], 1e-9) << "row " << i;
  }
  return s;
}

std::vector<double> head(const std::vector<double> &r, size_t k) {
  return {r.begin(), r.begin() + k};
}

TEST(PreCliqueRows, TriangleOfRowsBecomesOneRow) {
  premodeldef d = binaries(3, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {'<', '<', '<'}, {1, 1, 1});
  addfillers(&d, 7);
  const merged s = runrows(d);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(head(s.rows[0], 3), (std::vector<double>{1, 1, 1}));
  EXPECT_DOUBLE_EQ(s.rhs[0], 1.0);
  EXPECT_EQ(s.rowcnt[1], PRE_ROWDROP);
  EXPECT_EQ(s.rowcnt[2], PRE_ROWDROP);
  EXPECT_EQ(s.ndelrows, 2);
  for (size_t i = 3; i < s.rowcnt.size(); ++i) EXPECT_EQ(s.rowcnt[i], 2) << "filler " << i;
}

TEST(PreCliqueRows, EqualitySeedFixesTheOtherLiterals) {
  premodeldef d = binaries(3, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {'=', '=', '='}, {1, 1, 1});
  addfillers(&d, 7);
  const merged s = runrows(d);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(head(s.rows[0], 3), (std::vector<double>{1, 1, 0})) << "the seed row stays";
  EXPECT_DOUBLE_EQ(s.lb[2], 0.0);
  EXPECT_DOUBLE_EQ(s.ub[2], 0.0) << "z is fixed at 0";
  EXPECT_GE(s.rowcnt[1], 0);
  EXPECT_GE(s.rowcnt[2], 0);
  EXPECT_EQ(s.ndelrows, 0);
}

TEST(PreCliqueRows, ComplementedLiteralsTakePart) {
  // -x0 + x1 <= 0 has the literals "x0 = 0" and "x1 = 1"; with x1 + x2 <= 1 and -x0 + x2 <= 0
  // the three literals conflict pairwise, and x1 + x2 <= 1 (the first pair in literal order)
  // becomes x1 + x2 - x0 <= 0.
  premodeldef d = binaries(3, {{-1, 1, 0}, {0, 1, 1}, {-1, 0, 1}}, {'<', '<', '<'}, {0, 1, 0});
  addfillers(&d, 7);
  const merged s = runrows(d);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.rowcnt[0], PRE_ROWDROP);
  EXPECT_EQ(s.rowcnt[2], PRE_ROWDROP);
  EXPECT_EQ(head(s.rows[1], 3), (std::vector<double>{-1, 1, 1}));
  EXPECT_DOUBLE_EQ(s.rhs[1], 0.0);
}

TEST(PreCliqueRows, RepeatedRowGoesWithoutTriangle) {
  premodeldef d = binaries(2, {{1, 1}, {1, 1}}, {'<', '<'}, {1, 1});
  addfillers(&d, 8);
  const merged s = runrows(d);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.ndelrows, 1);
  EXPECT_TRUE((s.rowcnt[0] < 0) != (s.rowcnt[1] < 0)) << "exactly one of the two goes";
}

TEST(PreCliqueRows, FewerThanTenPairRowsChangeNothing) {
  premodeldef d =
      binaries(3, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}}, {'<', '<', '<', '<'}, {1, 1, 1, 1});
  addfillers(&d, 5);  // nine two-literal rows
  const merged s = runrows(d);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.ndelrows, 0);
  for (size_t i = 0; i < s.rowcnt.size(); ++i) EXPECT_EQ(s.rowcnt[i], 2);
}

TEST(PreCliqueRows, CliqueRowTest) {
  struct tcase {
    const char *what;
    std::vector<double> row;
    std::vector<char> types;
    std::vector<double> lb, ub;
    double rhs;
    std::vector<int32_t> lits;  // empty: no clique row
  };
  const int32_t n = 4;
  const std::vector<tcase> cases = {
      {"plain", {1, 1, 1, 0}, {'B', 'B', 'B', 'B'}, {0, 0, 0, 0}, {1, 1, 1, 1}, 1, {0, 1, 2}},
      {"complemented",
       {-1, 1, 0, 0},
       {'B', 'B', 'B', 'B'},
       {0, 0, 0, 0},
       {1, 1, 1, 1},
       0,
       {n + 0, 1}},
      {"general integer", {1, 1, 1, 0}, {'B', 'B', 'I', 'B'}, {0, 0, 0, 0}, {1, 1, 3, 1}, 1, {}},
      {"continuous", {1, 1, 0, 1}, {'B', 'B', 'B', 'C'}, {0, 0, 0, 0}, {1, 1, 1, 1}, 1, {}},
      {"fixed binary skipped",
       {1, 1, 1, 0},
       {'B', 'B', 'B', 'B'},
       {0, 0, 1, 0},
       {1, 1, 1, 1},
       2,
       {0, 1}},
      {"coefficient 2", {2, 1, 0, 0}, {'B', 'B', 'B', 'B'}, {0, 0, 0, 0}, {1, 1, 1, 1}, 2, {}},
      {"room of two", {1, 1, 1, 0}, {'B', 'B', 'B', 'B'}, {0, 0, 0, 0}, {1, 1, 1, 1}, 2, {}},
      {"one literal", {1, 0, 1, 0}, {'B', 'B', 'B', 'B'}, {0, 0, 1, 0}, {1, 1, 1, 1}, 1, {}},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    premodeldef d = binaries(n, {c.row}, {'<'}, {c.rhs});
    d.types = c.types;
    d.lb = c.lb;
    d.ub = c.ub;
    premodel pm(d);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    intround(w);
    prerowact(w, w->env, 0, nullptr);
    std::vector<int32_t> lits(8, -1);
    int32_t k = -1;
    prerowclique(w, 0, 8, &k, lits.data(), 1e-6);
    lits.resize(static_cast<size_t>(std::max(k, 0)));
    std::sort(lits.begin(), lits.end());
    std::vector<int32_t> want = c.lits;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lits, want);
    if (!want.empty()) {
      prerowclique(w, 0, static_cast<int32_t>(want.size()) - 1, &k, nullptr, 1e-6);
      EXPECT_EQ(k, 0) << "more literals than the limit";
    }
  }
}

TEST(PreCliqueRows, AlwaysTrueLiteralLowersTheRhs) {
  // x0 + x1 = 1 with x0 + x2 <= 1, x1 + x2 <= 1 fixes x2 at 0. The clique of x3 + x4 <= 1,
  // x3 - x2 <= 0 and x4 - x2 <= 0 holds "x2 = 0", which is then always true: x3 + x4 <= 0.
  premodeldef d = binaries(5,
                           {{1, 1, 0, 0, 0},
                            {1, 0, 1, 0, 0},
                            {0, 1, 1, 0, 0},
                            {0, 0, 0, 1, 1},
                            {0, 0, -1, 1, 0},
                            {0, 0, -1, 0, 1}},
                           {'=', '<', '<', '<', '<', '<'}, {1, 1, 1, 1, 0, 0});
  addfillers(&d, 4);
  const merged s = runrows(d);
  ASSERT_EQ(s.rc, 0);
  EXPECT_DOUBLE_EQ(s.ub[2], 0.0);
  EXPECT_GE(s.rowcnt[3], 0);
  EXPECT_EQ(head(s.rows[3], 5), (std::vector<double>{0, 0, 0, 1, 1}));
  EXPECT_DOUBLE_EQ(s.rhs[3], 0.0);
  EXPECT_DOUBLE_EQ(s.minact[3], 0.0) << "the row forces its literals to false";
}

TEST(PreCliqueRows, ForcedLiteralAlreadyTrueIsInfeasible) {
  // x0 + x1 = 1 with x0 - x4 <= 0, x1 - x4 <= 0 fixes x4 at 1 (its literal "x4 = 0" is false);
  // x2 + x3 = 1 with x2 + x4 <= 1, x3 + x4 <= 1 then asks x4 = 0.
  premodeldef d = binaries(5,
                           {{1, 1, 0, 0, 0},
                            {1, 0, 0, 0, -1},
                            {0, 1, 0, 0, -1},
                            {0, 0, 1, 1, 0},
                            {0, 0, 1, 0, 1},
                            {0, 0, 0, 1, 1}},
                           {'=', '<', '<', '=', '<', '<'}, {1, 0, 0, 1, 1, 1});
  addfillers(&d, 4);
  ASSERT_EQ(enumerate(d).value, NOPOINT);
  const merged s = runrows(d);
  EXPECT_EQ(s.rc, 3);
  EXPECT_EQ(s.infcol, 4);
}

// Fault of the literal form: a two-literal row whose right-hand side lies less than one unit
// above its minimum activity (x0 + x1 <= 0.5: each literal alone violates it) must not be
// extended by the clique's third literal, which would forbid x2 = 1 with x0 = x1 = 0.
TEST(PreCliqueRows, RowWithLessThanUnitRoomIsNotExtended) {
  premodeldef d = binaries(3, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {'<', '<', '<'}, {0.5, 1, 1});
  addfillers(&d, 7);
  const merged s = runrows(d);
  ASSERT_EQ(s.rc, 0);
  std::vector<double> x(s.lb.size(), 0.0);
  x[2] = 1.0;
  ASSERT_LE(violation(d, x, true), 0.0);
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rowcnt[i] < 0) continue;
    double act = 0;
    for (size_t j = 0; j < x.size(); ++j) act += s.rows[i][j] * x[j];
    EXPECT_LE(act, s.rhs[i] + 1e-9) << "row " << i << " cuts off x2 = 1";
  }
}

// A seeded small binary model rich in two-literal rows (some complemented, some equalities),
// a few longer clique rows and one general row.
premodeldef randompairmodel(uint32_t seed, int extra = 0) {
  std::mt19937 rng(seed);
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
  const int n = 6 + pick(7);
  premodeldef d = binaries(n, {}, {}, {});
  for (int j = 0; j < n; ++j) d.obj[static_cast<size_t>(j)] = pick(11) - 5;
  d.sense = seed % 2 == 0 ? 1 : -1;
  const int npairs = 10 + extra + pick(12);
  for (int q = 0; q < npairs; ++q) {
    const int a = pick(n);
    int b = pick(n - 1);
    if (b >= a) ++b;
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    int neg = 0;
    for (int j : {a, b}) {
      const bool comp = pick(4) == 0;
      row[static_cast<size_t>(j)] = comp ? -1 : 1;
      neg += comp ? 1 : 0;
    }
    d.rows.push_back(row);
    d.senses.push_back(pick(8) == 0 ? '=' : '<');
    // Mostly one unit of room; now and then less (each literal alone then violates the row).
    d.rhs.push_back(1 - neg - (pick(10) == 0 ? 0.5 : 0.0));
  }
  for (int q = pick(3); q > 0; --q) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
      if (pick(3) == 0) row[static_cast<size_t>(j)] = 1;
    }
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(1);
  }
  std::vector<double> row(static_cast<size_t>(n), 0.0);
  double top = 0;
  for (int j = 0; j < n; ++j) {
    row[static_cast<size_t>(j)] = pick(7) - 2;
    top += std::max(row[static_cast<size_t>(j)], 0.0);
  }
  d.rows.push_back(row);
  d.senses.push_back('<');
  d.rhs.push_back(std::floor(top * 0.5));
  return d;
}

// Whether x meets the working model: bounds and live rows.
bool wfeasible(const prewmodel *w, const std::vector<double> &x) {
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (x[static_cast<size_t>(j)] < w->lb[j] - 1e-9 ||
        x[static_cast<size_t>(j)] > w->ub[j] + 1e-9) {
      return false;
    }
  }
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    double act = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) act += e->coef * x[static_cast<size_t>(e->col)];
    }
    if (act > w->rhs[i] + 1e-9) return false;
    if (w->sense[i] == '=' && act < w->rhs[i] - 1e-9) return false;
  }
  return true;
}

// Every binary point meets the model after the merging exactly when it met it before.
TEST(PreCliqueRowsSoundness, SameIntegerPointsOnSeededModels) {
  int changed = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    const premodeldef d = randompairmodel(seed);
    premodel pm(d);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    intround(w);
    prerowact(w, w->env, 0, nullptr);
    const int32_t del0 = w->ndelrows;
    const int64_t nnz0 = w->nnz;
    int32_t fixed0 = 0;
    for (int32_t j = 0; j < w->ncols; ++j) fixed0 += w->lb[j] == w->ub[j] ? 1 : 0;
    w->infcol = -1;
    const int rc = precliquerows(w, w->env, nullptr);
    ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    ASSERT_EQ(wcheck(w), "");
    int32_t fixed = 0;
    for (int32_t j = 0; j < w->ncols; ++j) fixed += w->lb[j] == w->ub[j] ? 1 : 0;
    if (w->ndelrows != del0 || w->nnz != nnz0 || fixed != fixed0) ++changed;
    const int n = static_cast<int>(d.obj.size());
    for (uint32_t bits = 0; bits < (1u << n); ++bits) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) x[static_cast<size_t>(j)] = (bits >> j) & 1u;
      const bool before = violation(d, x, true) <= 1e-9;
      if (rc == 0) {
        ASSERT_EQ(wfeasible(w, x), before) << "point " << bits << " lost or gained";
      } else {
        ASSERT_FALSE(before) << "an infeasible verdict on a feasible model";
      }
    }
  }
  EXPECT_GT(changed, 200) << "the merging should act on most of these models";
}

// The whole presolve (the merging is on by default) keeps the enumerated optimum and uncrushes
// to a feasible point of the original.
TEST(PreCliqueRowsSoundness, PresolveKeepsTheOptimum) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(seed);
    checkpresolvedoptimum(randompairmodel(seed, 12), static_cast<int>(seed % 3 != 0));
  }
}

// Four triangles of pair rows and a knapsack row over all twelve binaries: the merging acts in
// the driver, and the optimum survives.
TEST(PreCliqueRowsSoundness, DriverMergesTriangles) {
  premodeldef d = binaries(12, {}, {}, {});
  for (int t = 0; t < 4; ++t) {
    for (auto [a, b] : {std::pair<int, int>{0, 1}, {1, 2}, {0, 2}}) {
      std::vector<double> r(12, 0.0);
      r[static_cast<size_t>(3 * t + a)] = 1;
      r[static_cast<size_t>(3 * t + b)] = 1;
      d.rows.push_back(r);
      d.senses.push_back('<');
      d.rhs.push_back(1);
    }
  }
  d.rows.push_back({3, 2, 4, 3, 2, 4, 5, 1, 3, 2, 2, 3});
  d.senses.push_back('<');
  d.rhs.push_back(9);
  d.obj = {5, 4, 6, 5, 3, 7, 6, 2, 5, 4, 3, 5};
  d.sense = -1;
  for (int dual : {0, 1}) checkpresolvedoptimum(d, dual, true);
}

}  // namespace
}  // namespace zelvon::test
