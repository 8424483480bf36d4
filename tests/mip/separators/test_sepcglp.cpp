// The cut-generating LP of the aggregation separator: the runs that build no LP, the signs the
// multipliers may take, the rows a cancelling combination marks done, and a chain of rows whose
// combination the greedy aggregation misses while the LP finds it and its rounding cuts the point
// off without cutting off a feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepaggr.h"
#include "mip/separators/sepbuild.h"
#include "mip/separators/sepcglp.h"
#include "mip/separators/sepgeneral.h"
#include "sepaggrrun.h"
#include "sepnode.h"

namespace {

using namespace zelvon;

// A combined row as the LP handed it on.
struct combo {
  std::vector<double> coef;  // over the extended columns
  double rhs;
  int32_t rank;
  int32_t rows;
};

class Cglp : public septest::SepNode {
 protected:
  // The context over the search's model rows (each '<' row with its slack last) at the point x
  // (structural columns): slacks at the point, flags by type and position in the bounds, the
  // inside entries of each row gathered just before its slack. The last poolrows rows are read
  // as rows of the pool.
  void makectx(const std::vector<double> &xs, int32_t poolrows = 0) {
    const mipprob &p = s->prob;
    const int32_t n = p.n, m = p.m;
    ext = static_cast<size_t>(n + m);
    x.assign(ext, 0.0);
    lb.assign(ext, 0.0);
    ub.assign(ext, 1e30);
    flags.assign(ext, 0);
    type.assign(ext, 'C');
    for (int32_t j = 0; j < n; ++j) {
      x[j] = xs[j];
      lb[j] = mipcurlb(s)[j];
      ub[j] = mipcurub(s)[j];
      type[j] = p.vtype[j];
    }
    rhs.clear();
    beg.clear();
    len.clear();
    idx.clear();
    val.clear();
    insbeg.clear();
    inslen.clear();
    sense.clear();
    for (int32_t i = 0; i < m; ++i) {
      double act = 0.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * x[p.rind[k]];
      x[n + i] = p.rhs[i] - act;
      ub[n + i] = p.sense[i] == '<' ? 1e30 : 0.0;
    }
    for (size_t j = 0; j < ext; ++j) {
      const bool inside = x[j] > lb[j] + 1e-6 && x[j] < ub[j] - 1e-6;
      flags[j] = (type[j] == 'B'   ? AGGF_BINARY
                  : type[j] == 'I' ? AGGF_INTEGER
                                   : AGGF_CONTINUOUS) |
                 (inside ? AGGF_INSIDE : 0);
    }
    for (int32_t i = 0; i < m; ++i) {
      rhs.push_back(p.rhs[i]);
      beg.push_back(static_cast<int64_t>(idx.size()));
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) insbeg.push_back(static_cast<int64_t>(idx.size()));
        for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
          if (((flags[p.rind[k]] & AGGF_INSIDE) != 0) != (pass == 1)) continue;
          idx.push_back(p.rind[k]);
          val.push_back(p.rval[k]);
        }
      }
      inslen.push_back(static_cast<int32_t>(idx.size() - insbeg.back()));
      sense.push_back(p.sense[i]);
      if (p.sense[i] == '<') {
        idx.push_back(n + i);
        val.push_back(1.0);
      }
      len.push_back(static_cast<int32_t>(idx.size() - beg.back()));
    }
    rowclass.assign(static_cast<size_t>(m), ROWCLS_MIXED);
    rank.assign(static_cast<size_t>(m), 0);
    ctx = sepaggrctx{};
    ctx.node = node;
    ctx.search = s;
    ctx.x = x.data();
    ctx.n = n;
    ctx.m = m - poolrows;
    ctx.ncols = static_cast<int32_t>(ext);
    ctx.nrows = m;
    ctx.flags = flags.data();
    ctx.rowclass = rowclass.data();
    ctx.rowrhs = rhs.data();
    ctx.rowbeg = beg.data();
    ctx.rowlen = len.data();
    ctx.rowidx = idx.data();
    ctx.rowval = val.data();
    ctx.rank = rank.data();
    ctx.insbeg = insbeg.data();
    ctx.inslen = inslen.data();
    ctx.lb = lb.data();
    ctx.ub = ub.data();
    ctx.coltype = type.data();
    ctx.rowsense = sense.data();
  }

  // Runs the LP on the candidate rows; the combined rows are collected (and, with filing, their
  // c-MIR cuts filed). Returns the cuts reported.
  int32_t run(const std::vector<int32_t> &cands, bool filing = false) {
    std::vector<int32_t> buf(ext + 1, 0);
    std::vector<double> dense(ext + 1, SEPABSENT);
    combos.clear();
    filecuts = filing;
    int32_t out = -1;
    EXPECT_EQ(sepcglprun(&ctx, static_cast<int32_t>(cands.size()), cands.data(), buf.data(),
                         dense.data(), stats, &Cglp::visit, this, &out, &wc),
              0);
    for (size_t j = 0; j <= ext; ++j) EXPECT_EQ(dense[j], SEPABSENT) << "dense " << j;
    return out;
  }

  static int visit(void *cb, int32_t n, const int32_t *ind, const double *dense, double rhs,
                   int32_t rank, int32_t rows, int32_t *found) {
    Cglp *t = static_cast<Cglp *>(cb);
    combo c{std::vector<double>(t->ext, 0.0), rhs, rank, rows};
    for (int32_t k = 0; k < n; ++k) c.coef[ind[k]] = dense[ind[k]];
    t->combos.push_back(c);
    *found = 0;
    if (!t->filecuts) return 0;
    return t->cmircut(n, ind, dense, rhs, rank, found);
  }

  // The c-MIR cut of the combined row (an equality), filed as the aggregation core would.
  int cmircut(int32_t n, const int32_t *ind, const double *dense, double rhs, int32_t rank,
              int32_t *found) {
    const size_t room = 2 * ext + 4;
    std::vector<double> dist(room), tcoef(room), cand(1000), outdense(room, SEPABSENT);
    std::vector<double> outval(room);
    std::vector<int32_t> kind(room), tidx(room), outidx(room), vb(ext, -1);
    int32_t status = 0;
    double cutrhs = 0.0;
    sepcmir(n, '=', ind, dense, s->prob.n, lb.data(), rhs, 1e30, 1e-6, 9.999999999999999e-06,
            ub.data(), vb.data(), x.data(), dist.data(), type.data(), nullptr, kind.data(), 1000,
            cand.data(), tidx.data(), tcoef.data(), &status, &cutrhs, outidx.data(),
            outdense.data(), &wc);
    if (status <= 0) return 0;
    return sepbuildcut(node, s, x.data(), status, outidx.data(), outdense.data(), cutrhs, 0.0, 1e-6,
                       -1.0, outval.data(), rhs_.data(), beg.data(), len.data(), idx.data(),
                       val.data(), 7, rank + 1, found, &wc);
  }

  // The chain 2 z1 - y1 <= 0, y_k - y_(k+1) <= 0 (k = 1 .. 5), 2 z2 + y6 <= 3 (sum:
  // 2 z1 + 2 z2 <= 3) tight at z = 0.75, y = 1.5, with the four-cycle w_k + w_(k+1) <= 1 at
  // w = 0.5 beside it: eleven tight rows (chain rows 0 to 6, cycle rows 7 to 10) over the
  // columns z1 z2 y1..y6 w0..w3.
  static miptest::mipdef chain() {
    miptest::mipdef d;
    d.addcol(-1, 0, 1, 'B');
    d.addcol(-1, 0, 1, 'B');
    for (int k = 0; k < 6; ++k) d.addcol(0, 0, 10, 'C');
    for (int k = 0; k < 4; ++k) d.addcol(-1, 0, 1, 'B');
    d.rows.push_back({{{0, 2.0}, {2, -1.0}}, '<', 0.0});
    for (int k = 0; k < 5; ++k) d.rows.push_back({{{2 + k, 1.0}, {3 + k, -1.0}}, '<', 0.0});
    d.rows.push_back({{{1, 2.0}, {7, 1.0}}, '<', 3.0});
    for (int k = 0; k < 4; ++k)
      d.rows.push_back({{{8 + k, 1.0}, {8 + (k + 1) % 4, 1.0}}, '<', 1.0});
    return d;
  }
  static std::vector<double> chainpoint() {
    std::vector<double> xs = {0.75, 0.75};
    for (int k = 0; k < 6; ++k) xs.push_back(1.5);
    for (int k = 0; k < 4; ++k) xs.push_back(0.5);
    return xs;
  }

  size_t ext = 0;
  sepaggrctx ctx{};
  std::vector<double> x, lb, ub, rhs, val;
  const std::vector<double> &rhs_ = rhs;
  std::vector<int64_t> beg, insbeg;
  std::vector<uint32_t> flags;
  std::vector<int32_t> len, idx, inslen, rowclass, rank;
  std::vector<char> type, sense;
  double stats[SEPCGLP_STATS] = {0.0, 0.0};
  std::vector<combo> combos;
  bool filecuts = false;
};

// The chain's combination: the candidate's multiplier 1 and the six other chain rows at 1, the
// y columns cancelled, 2 z1 + 2 z2 plus the seven slacks = 3; its rounding z1 + z2 <= 1 cuts
// the point off and keeps every feasible point. The greedy aggregation (two added rows by
// default, one more per inside continuous column) finds no cut at that point.
TEST_F(Cglp, ChainOfRowsGivesTheCutGreedyMisses) {
  const miptest::mipdef d = chain();
  ASSERT_TRUE(prepare(d, {}));
  ASSERT_EQ(s->prob.m, 11);
  const std::vector<double> xs = chainpoint();
  int32_t greedy = 0;
  ASSERT_EQ(septest::aggrsep(s, xs.data(), &greedy, &wc), 0);
  EXPECT_EQ(greedy, 0);
  const int32_t before = s->pool->stored.count;
  makectx(xs);
  EXPECT_EQ(run({0}, true), 1);
  EXPECT_EQ(stats[SEPCGLP_RUNS], 1.0);
  EXPECT_EQ(stats[SEPCGLP_CUTS], 1.0);
  ASSERT_EQ(combos.size(), 1u);
  const combo &c = combos[0];
  EXPECT_EQ(c.rows, 7);
  EXPECT_EQ(c.rank, 0);
  EXPECT_NEAR(c.rhs, 3.0, 1e-9);
  EXPECT_NEAR(c.coef[0], 2.0, 1e-9);
  EXPECT_NEAR(c.coef[1], 2.0, 1e-9);
  for (int k = 2; k < 12; ++k) EXPECT_NEAR(c.coef[k], 0.0, 1e-9) << k;
  for (int r = 0; r < 7; ++r) EXPECT_NEAR(c.coef[12 + r], 1.0, 1e-9) << r;
  for (int r = 7; r < 11; ++r) EXPECT_EQ(c.coef[12 + r], 0.0) << r;
  ASSERT_EQ(s->pool->stored.count, before + 1);
  const mipcut *cut = s->pool->stored.cuts[before];
  EXPECT_GT(cutviolation(cut, xs.data()), 0.1);
  for (const auto &pt : miptest::feasiblepoints(d)) {
    ASSERT_LE(cutviolation(cut, pt.data()), 1e-9);
  }
  // A second call builds the LP again and counts another run.
  EXPECT_EQ(run({0}), 0);
  EXPECT_EQ(stats[SEPCGLP_RUNS], 2.0);
  EXPECT_EQ(stats[SEPCGLP_CUTS], 1.0);
}

// Runs that build no LP: too small a budget, fewer than ten nearly tight rows, fewer than ten
// distinct rows, fewer than ten rows after the column reduction.
TEST_F(Cglp, RunsWithoutLp) {
  const struct {
    const char *what;
    int shape;     // 0 the chain, 1 and 2 one and two cycle rows slack by 0.2, 3 copies of
                   // rows, 4 rows over columns of their own
    double below;  // the budget less 1e7 (0: the c-MIR separator spent nothing)
    int32_t runs;
  } cases[] = {
      {"the chain", 0, 0.0, 1},
      {"budget below 1e7", 0, -1e4, 0},
      {"budget just above 1e7", 0, 1e4, 1},
      {"ten rows tight, one slack by 0.2", 1, 0.0, 1},
      {"nine rows tight, two slack by 0.2", 2, 0.0, 0},
      {"copies and negations: nine distinct rows", 3, 0.0, 0},
      {"the column reduction leaves six rows", 4, 0.0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d = chain();
    std::vector<double> xs = chainpoint();
    if (c.shape == 1) d.rows[7].rhs = 1.2;
    if (c.shape == 2) d.rows[7].rhs = d.rows[8].rhs = 1.2;
    if (c.shape == 3) {
      // Two cycle rows slack, and copies of a tight one: scaled, negated, repeated.
      d.rows[7].rhs = d.rows[8].rhs = 1.2;
      d.rows.push_back({{{10, 2.0}, {11, 2.0}}, '<', 2.0});
      d.rows.push_back({{{10, -1.0}, {11, -1.0}}, '>', -1.0});
      d.rows.push_back({{{10, 1.0}, {11, 1.0}}, '<', 1.0});
    }
    if (c.shape == 4) {
      // Thirteen tight rows over pairs of columns of their own: the reduction to
      // trunc(sqrt(13) + 10) = 13 columns takes each removed column's row with it.
      d = miptest::mipdef();
      for (int k = 0; k < 26; ++k) d.addcol(-1, 0, 1, 'B');
      for (int k = 0; k < 13; ++k) d.rows.push_back({{{2 * k, 1.0}, {2 * k + 1, 1.0}}, '<', 1.0});
      xs.assign(26, 0.5);
    }
    ASSERT_TRUE(prepare(d, {}));
    // The search keeps every row (the copies too): the LP must find them alike itself.
    ASSERT_EQ(s->prob.m, static_cast<int32_t>(d.rows.size()));
    if (c.below != 0.0) {
      const double total = mipsumtimer(s, -1, &wc);
      s->ctr.watch[MIPSW_SEPSLOT + 7].work += 1e8 + 0.1 * total - 1e7 - c.below;
    }
    stats[SEPCGLP_RUNS] = stats[SEPCGLP_CUTS] = 0.0;
    makectx(xs);
    EXPECT_EQ(run({0, 1, 2}), 0);
    EXPECT_EQ(stats[SEPCGLP_RUNS], c.runs);
    EXPECT_EQ(stats[SEPCGLP_CUTS], 0.0);
  }
}

// The signs a multiplier may take: the chain's first link y1 - y2 <= 0 read with the other
// sign (y2 - y1 >= 0, kept negated) leaves no combination as an inequality; as a model equality
// it enters with -1; as a pool equality it may not.
TEST_F(Cglp, MultiplierSigns) {
  const struct {
    const char *what;
    char sense;
    int32_t poolrows;
    size_t combos;
  } cases[] = {
      {"inequality", '<', 0, 0},
      {"model equality", '=', 0, 1},
      {"pool equality", '=', 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d = chain();
    // The link, negated, goes last (the pool row when there is one).
    d.rows.erase(d.rows.begin() + 1);
    d.rows.push_back({{{2, -1.0}, {3, 1.0}}, c.sense, 0.0});
    ASSERT_TRUE(prepare(d, {}));
    makectx(chainpoint(), c.poolrows);
    run({0});
    EXPECT_EQ(combos.size(), c.combos);
    if (c.combos == 1) {
      EXPECT_NEAR(combos[0].coef[0], 2.0, 1e-9);
      EXPECT_NEAR(combos[0].coef[1], 2.0, 1e-9);
      EXPECT_NEAR(combos[0].coef[2], 0.0, 1e-9);
    }
  }
}

// A combination without inside columns marks its rows done: with the integer columns of the
// chain at their bounds every inside column cancels, and the later candidates among the
// combined rows are not solved again; with z inside the combination keeps them and each
// candidate is solved.
TEST_F(Cglp, CancellingCombinationMarksItsRowsDone) {
  const miptest::mipdef d = chain();
  ASSERT_TRUE(prepare(d, {}));
  for (const bool zinside : {true, false}) {
    SCOPED_TRACE(zinside);
    makectx(chainpoint());
    if (!zinside) {
      flags[0] &= ~AGGF_INSIDE;
      flags[1] &= ~AGGF_INSIDE;
    }
    run({0, 1, 4});
    EXPECT_EQ(combos.size(), zinside ? 3u : 1u);
  }
}

// Seeded tiny models whose twelve rows are all nearly tight at a fractional point (eight
// binaries, two continuous columns in [0, 4]): every combined row the LP gives is a sum of the
// rows with their slacks, so its c-MIR cuts keep every feasible point (binaries enumerated, the
// continuous columns on a grid of half steps).
TEST_F(Cglp, CutsOfCombinedRowsKeepEveryFeasiblePoint) {
  std::mt19937 rng(6626);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> coef(-3, 3);
  int32_t combined = 0, cuts = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef d;
    std::vector<double> xs;
    for (int j = 0; j < 10; ++j) {
      const bool cont = j >= 8;
      d.addcol(-1 - static_cast<int>(rng() % 3), 0, cont ? 4 : 1, cont ? 'C' : 'B');
      xs.push_back(cont ? 4.0 * unit(rng) : 0.1 + 0.8 * unit(rng));
    }
    for (int r = 0; r < 12; ++r) {
      miptest::row row;
      double act = 0.0;
      for (int j = 0; j < 10; ++j) {
        const int a = coef(rng);
        if (a == 0 || unit(rng) < 0.5) continue;
        row.terms.push_back({j, static_cast<double>(a)});
        act += a * xs[j];
      }
      if (row.terms.empty()) row.terms.push_back({r % 10, 1.0}), act = xs[r % 10];
      if (act < 0.0) {
        for (auto &t : row.terms) t.second = -t.second;
        act = -act;
      }
      row.sense = '<';
      row.rhs = act + 0.1 * unit(rng);
      d.rows.push_back(row);
    }
    std::vector<std::vector<double>> points;
    std::vector<double> p(10, 0.0);
    for (;;) {
      if (miptest::feasible(d, p)) points.push_back(p);
      int j = 0;
      while (j < 10 && p[j] >= d.ub[j]) p[j++] = 0.0;
      if (j == 10) break;
      p[j] += j >= 8 ? 0.5 : 1.0;
    }
    if (!prepare(d, {})) continue;
    makectx(xs);
    std::vector<int32_t> cands;
    for (int32_t r = 0; r < s->prob.m; ++r) cands.push_back(r);
    cuts += run(cands, true);
    combined += static_cast<int32_t>(combos.size());
    for (const combo &c : combos) {
      // The combination holds at the point as an equation over the columns and slacks.
      double act = 0.0;
      for (size_t j = 0; j < ext; ++j) act += c.coef[j] * x[j];
      EXPECT_NEAR(act, c.rhs, 1e-6 * (1.0 + std::fabs(c.rhs)));
    }
    for (int32_t k = 0; k < s->pool->stored.count; ++k) {
      const mipcut *cut = s->pool->stored.cuts[k];
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(cut, pt.data()), 1e-7) << "cut " << k << " cuts off a point";
      }
    }
  }
  EXPECT_GT(combined, 100);
  EXPECT_GT(cuts, 50);
}

// The statistics record belongs to the sweep: a run in the search's parallel phase must not
// write it.
TEST_F(Cglp, ParallelPhaseWritesNoStatistics) {
  ASSERT_TRUE(prepare(chain(), {}));
  makectx(chainpoint());
  s->parallel.store(1);
  std::vector<int32_t> buf(ext + 1, 0);
  std::vector<double> dense(ext + 1, SEPABSENT);
  const int32_t cand = 0;
  int32_t out = 0;
  // A build with assertions stops there; without them the call does nothing.
  EXPECT_DEBUG_DEATH(
      sepcglprun(&ctx, 1, &cand, buf.data(), dense.data(), stats, &Cglp::visit, this, &out, &wc),
      "mipinparallel");
  s->parallel.store(0);
  EXPECT_EQ(stats[SEPCGLP_RUNS], 0.0);
  EXPECT_EQ(out, 0);
}

}  // namespace
