// Mixing cuts: the collector's row sets, the mixing step's edge cases on hand-worked rows, and
// on seeded tiny models every mixing cut of random row combinations keeps every feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/separators/sepbuild.h"
#include "mip/separators/sepmixing.h"
#include "sepnode.h"

namespace {

using namespace zelvon;

// A row handed to the collector: sum val x_ind <= rhs over the extended columns.
struct mixin {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  int32_t rank = 0;
};

// A filed cut as sum coef x <= rhs over the columns.
struct filedcut {
  std::vector<double> coef;
  double rhs;
  int32_t rank;
};

class Mixing : public septest::SepNode {
 protected:
  // The model's rows as the aggregation separator's row copy: each '<' row ends with its slack.
  void rowtable() {
    const mipprob &p = s->prob;
    rrhs.clear();
    rstart.clear();
    rlen.clear();
    ridx.clear();
    rval.clear();
    for (int32_t i = 0; i < p.m; ++i) {
      rrhs.push_back(p.rhs[i]);
      rstart.push_back(static_cast<int64_t>(ridx.size()));
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        ridx.push_back(p.rind[k]);
        rval.push_back(p.rval[k]);
      }
      if (p.sense[i] == '<') {
        ridx.push_back(p.n + i);
        rval.push_back(1.0);
      }
      rlen.push_back(static_cast<int32_t>(ridx.size() - rstart.back()));
    }
    rstart.push_back(static_cast<int64_t>(ridx.size()));
  }

  // Collects the rows and runs the mixing step at x (over the extended columns; vub per
  // extended column, empty for none). Returns the cuts filed; the collector stays in set.
  std::vector<filedcut> run(const std::vector<mixin> &rows, const std::vector<double> &x,
                            std::vector<int32_t> vub = {}) {
    const int32_t n = s->prob.n;
    const size_t ext = static_cast<size_t>(n) + static_cast<size_t>(s->prob.m);
    rowtable();
    if (vub.empty()) vub.assign(ext, -1);
    type.assign(ext, 'C');
    for (int32_t j = 0; j < n; ++j) type[j] = s->prob.vtype[j];
    kind.assign(ext, 0);
    collist.assign(ext, 0);
    dist.assign(ext, 0.0);
    A.assign(ext, 0.0);
    B.assign(ext, 0.0);
    C.assign(ext, 0.0);
    idx.assign(2 * ext + 1, 0);
    dense.assign(2 * ext + 1, SEPABSENT);
    outval.assign(2 * ext + 1, 0.0);
    sepmixsetfree(env, &set);
    EXPECT_EQ(sepmixsetnew(env, s, &set, static_cast<int32_t>(rows.size()) + 1, n, 0), 0);
    for (const mixin &r : rows) {
      for (size_t k = 0; k < r.ind.size(); ++k) dense[r.ind[k]] = r.val[k];
      int32_t flag = 0;
      EXPECT_EQ(sepmixsetadd(env, set, static_cast<int32_t>(r.ind.size()), r.rank, r.ind.data(),
                             dense.data(), r.rhs, &flag, &wc),
                0);
      EXPECT_EQ(flag, 1);
      for (int32_t j : r.ind) dense[j] = SEPABSENT;
    }
    const int32_t before = s->pool->stored.count;
    int32_t count = 0;
    EXPECT_EQ(sepmixing(node, nullptr, x.data(), rrhs.data(), rstart.data(), rlen.data(),
                        ridx.data(), rval.data(), type.data(), vub.data(), set, kind.data(),
                        dist.data(), collist.data(), A.data(), B.data(), C.data(), idx.data(),
                        dense.data(), outval.data(), &count, &wc),
              0);
    for (size_t j = 0; j < dense.size(); ++j) EXPECT_EQ(dense[j], SEPABSENT) << "dense " << j;
    for (size_t j = 0; j < ext; ++j) EXPECT_EQ(set->colmark[j], 0) << "mark " << j;
    std::vector<filedcut> cuts;
    for (int32_t k = before; k < s->pool->stored.count; ++k) {
      const mipcut *cut = s->pool->stored.cuts[k];
      EXPECT_EQ(cut->type, 30);
      filedcut f{std::vector<double>(static_cast<size_t>(n), 0.0), cut->rhs, cut->rank};
      for (int32_t t = 0; t < cut->nnz; ++t) f.coef[cut->ind[t]] = cut->val[t];
      cuts.push_back(f);
    }
    EXPECT_EQ(count, static_cast<int32_t>(cuts.size()));
    return cuts;
  }

  void TearDown() override {
    sepmixsetfree(env, &set);
    SepNode::TearDown();
  }

  // Columns s (continuous in [0, 10]), z1 and z2 (integers in [0, 3]), c (continuous in
  // [0, 4]) under c <= 4 b over the binary b, and w (free, in no row).
  bool smallmodel() {
    miptest::mipdef d;
    d.addcol(1, 0, 10, 'C');
    d.addcol(1, 0, 3, 'I');
    d.addcol(1, 0, 3, 'I');
    d.addcol(1, 0, 4, 'C');
    d.addcol(1, 0, 1, 'B');
    d.addcol(0, -1e100, 1e100, 'C');
    d.rows.push_back({{{3, 1.0}, {4, -4.0}}, '<', 0.0});
    d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 20.0});
    return prepare(d, {});
  }

  sepmixset *set = nullptr;
  std::vector<double> rrhs, rval, dist, A, B, C, dense, outval;
  std::vector<int64_t> rstart;
  std::vector<int32_t> rlen, ridx, kind, collist, idx;
  std::vector<char> type;
};

TEST_F(Mixing, RowSetsGrowAndFree) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  ASSERT_TRUE(prepare(d, {}));
  const int32_t ext = s->prob.n + s->prob.m;
  sepmixset *one = nullptr;
  ASSERT_EQ(sepmixsetalloc(env, s, &one, 2, 3, 0), 0);
  EXPECT_EQ(one->colcap, ext);
  EXPECT_EQ(one->next, nullptr);
  std::vector<double> dense(9, SEPABSENT);
  for (int j = 0; j < 9; ++j) dense[j] = j + 1.0;
  const std::vector<int32_t> idx = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const double w0 = wc.work;
  // Entry room: 3, then max(2 * 3, 4) = 6, then max(12, 13) = 13, then max(26, 14) = 26; rows
  // beyond the row room are stored as well.
  const struct {
    int32_t len;
    int32_t nzcap;
  } adds[] = {{2, 3}, {2, 6}, {9, 13}, {1, 26}};
  int64_t total = 0;
  for (const auto &a : adds) {
    int32_t flag = 0;
    ASSERT_EQ(sepmixsetadd(env, one, a.len, 7, idx.data(), dense.data(), -1.5, &flag, &wc), 0);
    total += a.len;
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(one->nzcap, a.nzcap);
    EXPECT_EQ(one->starts[one->count], total);
  }
  EXPECT_EQ(one->count, 4);
  EXPECT_EQ(one->lengths[2], 9);
  EXPECT_EQ(one->values[one->starts[2] + 8], 9.0);
  EXPECT_EQ(one->indices[one->starts[3]], 0);
  EXPECT_EQ(one->ranks[3], 7);
  EXPECT_EQ(one->rhs[1], -1.5);
  EXPECT_DOUBLE_EQ(wc.work - w0, 3.0 * 14 * wc.rate);
  sepmixsetclear(one);
  EXPECT_EQ(one->count, 0);
  EXPECT_EQ(one->colcount, 0);
  // A row that would take the entries beyond 2000000000 is not added, and that is no error.
  one->count = 1;
  one->lengths[0] = 0;
  one->starts[1] = SEPMIX_MAXNZ - 1;
  int32_t flag = 1;
  ASSERT_EQ(sepmixsetadd(env, one, 2, 0, idx.data(), dense.data(), 0.0, &flag, &wc), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(one->count, 1);
  EXPECT_EQ(one->nzcap, 26);
  one->count = 0;
  sepmixsetfree(env, &one);
  EXPECT_EQ(one, nullptr);
  // Without a search no column arrays, with a negative row room no row arrays.
  ASSERT_EQ(sepmixsetalloc(env, nullptr, &one, -1, 0, 0), 0);
  EXPECT_EQ(one->collist, nullptr);
  EXPECT_EQ(one->starts, nullptr);
  EXPECT_EQ(one->values, nullptr);
  ASSERT_EQ(sepmixsetadd(env, one, 3, 1, idx.data(), dense.data(), 2.0, &flag, &wc), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(one->count, 1);
  EXPECT_EQ(one->values[2], 3.0);
  sepmixsetfree(env, &one);
  // The collector: two linked sets, the second with the column room of columns and rows.
  ASSERT_EQ(sepmixsetnew(env, s, &one, 3, 2, 1), 0);
  ASSERT_NE(one->next, nullptr);
  EXPECT_EQ(one->colcap, ext + s->pool->active.count);
  EXPECT_EQ(one->next->colcap, ext);
  EXPECT_EQ(one->next->next, nullptr);
  sepmixsetfree(env, &one);
  EXPECT_EQ(one, nullptr);
}

// s + z1 >= 0.3 and s + z2 >= 0.7 (s continuous, z integer, all measured from 0) mix into
// s + 0.3 z1 + 0.4 z2 >= 0.7, which the point s = 0, z = (0.3, 0.7) violates.
TEST_F(Mixing, TwoRowsMixIntoOneCut) {
  ASSERT_TRUE(smallmodel());
  std::vector<double> x(8, 0.0);
  x[1] = 0.3;
  x[2] = 0.7;
  const auto cuts = run({{{0, 1}, {-1, -1}, -0.3}, {{0, 2}, {-1, -1}, -0.7}}, x);
  ASSERT_EQ(cuts.size(), 1u);
  const double f = -0.7 / cuts[0].rhs;
  EXPECT_NEAR(cuts[0].coef[0] * f, -1.0, 1e-9);
  EXPECT_NEAR(cuts[0].coef[1] * f, -0.3, 1e-9);
  EXPECT_NEAR(cuts[0].coef[2] * f, -0.4, 1e-9);
  EXPECT_EQ(set->colcount, 3);
  EXPECT_EQ(set->next->count, 2);
}

// The edge cases on two rows -s - z1 <= -b1 and -s - z2 <= -b2 (rewritten: s + z1 >= b1 and
// s + z2 >= b2) with z at 0. With b = (1, 1.953125) the scale is 2, so T = 0.9765625 and the
// violation is T - 0.5 x(s) exactly; 0.001 T rounds to 2^-10, which x(s) = 1.951171875 meets
// exactly.
TEST_F(Mixing, EdgeCasesOfTheMixingStep) {
  ASSERT_EQ(0.001 * std::max(0.001, 0.9765625), 0.0009765625);
  const struct {
    const char *what;
    double b1, b2, xs;
    int32_t rank1, rank2;
    int32_t rows2;  // rows in the rewritten set
    int32_t cuts;
    int32_t rank;  // of the cut
  } cases[] = {
      {"rewritten right-hand sides 1 and 1.000001", 1.0, 1.000001, 0.0, 0, 0, 1, 0, 0},
      {"rise above 1e-5", 1.0, 1.0000101, 0.0, 0, 0, 2, 1, 2},
      {"a first right-hand side of 1e-5", 1e-5, 1.0, 0.0, 0, 0, 1, 0, 0},
      {"violation exactly 0.001 T", 1.0, 1.953125, 1.951171875, 0, 0, 2, 0, 0},
      {"violation just above 0.001 T", 1.0, 1.953125, 1.95, 0, 0, 2, 1, 2},
      {"rank one above the prefix's largest", 1.0, 1.953125, 1.95, 3, 5, 2, 1, 6},
      {"rank of the larger first row", 1.0, 1.953125, 1.95, 4, 1, 2, 1, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A search of its own, so that the pool takes each case's cut.
    ASSERT_TRUE(smallmodel());
    std::vector<double> x(8, 0.0);
    x[0] = c.xs;
    const auto cuts =
        run({{{0, 1}, {-1, -1}, -c.b1, c.rank1}, {{0, 2}, {-1, -1}, -c.b2, c.rank2}}, x);
    EXPECT_EQ(set->next->count, c.rows2);
    ASSERT_EQ(static_cast<int32_t>(cuts.size()), c.cuts);
    if (c.cuts == 0) continue;
    EXPECT_EQ(cuts[0].rank, c.rank);
    if (c.b2 == 1.953125) {
      // 0.5 s + 0.5 z1 + 0.4765625 z2 >= 0.9765625, filed as its negation.
      const double f = -1.953125 / cuts[0].rhs;
      EXPECT_NEAR(cuts[0].coef[0] * f, -1.0, 1e-9);
      EXPECT_NEAR(cuts[0].coef[1] * f, -1.0, 1e-9);
      EXPECT_NEAR(cuts[0].coef[2] * f, -0.953125, 1e-9);
    }
  }
}

// Runs that end without a cut: only continuous columns, a free column, fewer than two rows.
TEST_F(Mixing, RowsWithoutMixingSet) {
  ASSERT_TRUE(smallmodel());
  std::vector<double> x(8, 0.0);
  x[3] = 0.5;
  EXPECT_TRUE(run({{{0, 3}, {-1, -1}, -0.3}, {{0}, {-1}, -0.7}}, x).empty());
  EXPECT_EQ(set->next->count, 0);
  x[1] = 0.3;
  x[2] = 0.7;
  EXPECT_TRUE(run({{{0, 1, 5}, {-1, -1, 1}, -0.3}, {{0, 2}, {-1, -1}, -0.7}}, x).empty());
  EXPECT_EQ(set->next->count, 0);
  EXPECT_TRUE(run({{{0, 1}, {-1, -1}, -0.3}}, x).empty());
  // The same rows with the free column's coefficient on the slack of row 0 (column 6, bounded
  // below) instead give the cut.
  ASSERT_EQ(s->prob.n, 6);
  ASSERT_GE(s->prob.m, 1);
  EXPECT_EQ(run({{{0, 1, 6}, {-1, -1, 1}, -0.3}, {{0, 2}, {-1, -1}, -0.7}}, x).size(), 1u);
}

// A continuous column c with the variable upper bound c <= 4 b: with x(b) * 4 = 3 x(c) it stays
// a plain column, with x(b) * 4 = 2 x(c) it is written through its bound and brings b in.
TEST_F(Mixing, VariableUpperBoundThreshold) {
  ASSERT_TRUE(smallmodel());
  std::vector<int32_t> vub(8, -1);
  vub[3] = 4;
  const struct {
    double xc;
    int32_t kind;
    int32_t listed;
  } cases[] = {{2.0 / 3.0, 1, 3}, {1.0, 2, 4}};
  for (const auto &c : cases) {
    std::vector<double> x(8, 0.0);
    x[3] = c.xc;
    x[4] = 0.5;
    x[1] = 0.3;
    run({{{3, 1}, {-1, -1}, -0.5}, {{3, 2}, {-1, -1}, -0.9}}, x, vub);
    EXPECT_EQ(std::abs(kind[3]), c.kind) << c.xc;
    EXPECT_EQ(set->colcount, c.listed) << c.xc;
  }
}

// Random combinations of the model rows with their slacks (the rows the aggregation builds),
// handed to the mixing step in sequences at random points: no mixing cut cuts off a feasible
// point. Integer models are checked against all their points; the models with continuous
// columns under variable upper bounds against a grid of half steps in those columns.
TEST_F(Mixing, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(20270101);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int32_t total = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const bool vubs = trial % 2 == 1;
    miptest::mipdef d;
    if (vubs) {
      d = septest::knapmodel(rng, true);
      // Columns 6 to 8 fixed at 0, so that the grid stays small.
      for (int j = 6; j < 9; ++j) d.ub[j] = 0;
    } else {
      d = miptest::randommip(rng, 8, 4, 2);
      miptest::row r;
      for (int j = 0; j < 5; ++j) r.terms.push_back({j, (1 + static_cast<int>(rng() % 7)) / 2.0});
      r.sense = '<';
      r.rhs = 3.5;
      d.rows.push_back(r);
    }
    std::vector<std::vector<double>> points;
    const int nc = static_cast<int>(d.obj.size());
    std::vector<double> p(nc);
    for (int j = 0; j < nc; ++j) p[j] = d.lb[j];
    for (;;) {
      if (miptest::feasible(d, p)) points.push_back(p);
      int j = 0;
      while (j < nc && p[j] >= d.ub[j]) {
        p[j] = d.lb[j];
        ++j;
      }
      if (j == nc) break;
      p[j] += d.vtype[j] == 'C' ? 0.5 : 1.0;
    }
    if (!prepare(d, {})) continue;
    const mipprob &mp = s->prob;
    const int32_t n = mp.n, m = mp.m;
    const size_t ext = static_cast<size_t>(n + m);
    std::vector<int32_t> vub(ext, -1);
    if (vubs) {
      for (int j = 9; j < 12; ++j) vub[j] = j - 6;
    }
    for (int seq = 0; seq < 30; ++seq) {
      std::vector<double> x(ext);
      for (int32_t j = 0; j < n; ++j) x[j] = mp.lb[j] + unit(rng) * (mp.ub[j] - mp.lb[j]);
      if (vubs && seq % 2 == 0) {
        for (int j = 9; j < 12; ++j) x[j] = std::min(x[j], 3.0 * x[j - 6]);
      }
      for (int32_t i = 0; i < m; ++i) {
        double act = 0.0;
        for (int64_t k = mp.rbeg[i]; k < mp.rbeg[i + 1]; ++k) act += mp.rval[k] * x[mp.rind[k]];
        x[n + i] = std::max(0.0, mp.rhs[i] - act);
      }
      std::vector<mixin> rows;
      std::vector<double> acc(ext, 0.0);
      double rhs = 0.0;
      for (int step = 0; step < 4; ++step) {
        const int32_t i = static_cast<int32_t>(rng() % static_cast<unsigned>(m));
        const double lambda = (unit(rng) < 0.2 ? -1.0 : 1.0) * (0.5 + 2.0 * unit(rng));
        for (int64_t k = mp.rbeg[i]; k < mp.rbeg[i + 1]; ++k)
          acc[mp.rind[k]] += lambda * mp.rval[k];
        if (mp.sense[i] == '<') acc[n + i] += lambda;
        rhs += lambda * mp.rhs[i];
        mixin r{{}, {}, rhs, static_cast<int32_t>(step)};
        for (size_t v = 0; v < ext; ++v) {
          if (std::fabs(acc[v]) > 1e-10) {
            r.ind.push_back(static_cast<int32_t>(v));
            r.val.push_back(acc[v]);
          }
        }
        if (!r.ind.empty()) rows.push_back(r);
      }
      total += static_cast<int32_t>(run(rows, x, vub).size());
    }
    for (int32_t k = 0; k < s->pool->stored.count; ++k) {
      const mipcut *cut = s->pool->stored.cuts[k];
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-7) << "cut " << k << " cuts off a point";
      }
    }
  }
  EXPECT_GT(total, 100);
}

}  // namespace
