// The aggregation separator and its core: cuts keep every enumerated point of seeded tiny MIPs
// at the root and at nodes; the next-row choice, the substitution of row-defined columns and
// the global propagation of aggregated rows on hand-made row copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/separators/sepaggr.h"
#include "mip/separators/sepbuild.h"
#include "runtime/workctr.h"
#include "sepaggrrun.h"
#include "sepnode.h"

namespace {

using namespace zelvon;

void expectkeeps(const cutpool *pool, const std::vector<std::vector<double>> &points) {
  for (int32_t k = 0; k < pool->stored.count; ++k) {
    const mipcut *cut = pool->stored.cuts[k];
    for (const auto &pt : points) {
      ASSERT_LE(cutviolation(cut, pt.data()), 1e-7)
          << "cut " << k << " of type " << cut->type << " cuts off a feasible point";
    }
  }
}

class AggrCuts : public septest::SepNode {};

// Every family of the core at its highest level, at the root LP point and at nodes whose LP
// has a few binaries fixed (node cuts are checked against every point of the model, which
// contains the node's box).
TEST_F(AggrCuts, CutsKeepEveryEnumeratedPoint) {
  std::mt19937 rng(20270101);
  int cuts = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef d = septest::knapmodel(rng, trial % 2 == 1);
    const auto points = miptest::feasiblepoints(d);
    for (int atnode = 0; atnode < 2; ++atnode) {
      std::vector<double> lpl = d.lb, lpu = d.ub;
      if (atnode != 0) {
        std::uniform_int_distribution<int> col(0, 8);
        for (int k = 0; k < 2; ++k) {
          const int j = col(rng);
          lpl[j] = lpu[j] = k == 0 ? d.lb[j] : d.ub[j];
        }
      }
      if (!prepare(d, {{"CutAggPasses", 3}}, &lpl, &lpu)) continue;
      node->data->depth = atnode != 0 ? 2 : 0;
      node->data->isroot = atnode != 0 ? 0 : 1;
      gubtable gub;
      ASSERT_EQ(gubtablebuild(s, mipcurlb(s), mipcurub(s), &gub), 0);
      int32_t count = 0;
      std::vector<int32_t> marks(static_cast<size_t>(s->prob.m) + 1, 0);
      ASSERT_EQ(
          sepaggr(node, nullptr, node->data->lp->x, node->data->lp->rc, 2, 2, 2, gub.built ? 1 : 0,
                  2, 2, 2, gub.built ? &gub : nullptr, nullptr, marks.data(), &count, nullptr, &wc),
          0);
      cuts += s->pool->stored.count;
      expectkeeps(s->pool, points);
      gubtablefree(&gub);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(cuts, 0);
}

// The cuts of mixed models hold over every point of the model, not only over the integer points
// of the enumeration: for each integer assignment the continuous part is a polytope (every
// continuous column is bounded), and a cut holds over it when it holds at every vertex. The
// vertices are the feasible solutions of every choice of k tight constraints (rows and bounds) for
// the k continuous columns.
class MixedPoints {
 public:
  explicit MixedPoints(const miptest::mipdef &d) : d_(d) {
    for (int j = 0; j < static_cast<int>(d.obj.size()); ++j) {
      (d.vtype[j] == 'C' ? cont_ : ints_).push_back(j);
    }
    std::vector<double> x(d.obj.size());
    for (int j : ints_) x[j] = d.lb[j];
    for (;;) {
      addvertices(x);
      size_t t = 0;
      while (t < ints_.size() && x[ints_[t]] >= d.ub[ints_[t]]) {
        x[ints_[t]] = d.lb[ints_[t]];
        ++t;
      }
      if (t == ints_.size()) break;
      x[ints_[t]] += 1.0;
    }
  }
  const std::vector<std::vector<double>> &points() const { return pts_; }

 private:
  // One constraint over the continuous columns: sum a x (sense) b.
  struct lin {
    std::vector<double> a;
    char sense;
    double b;
  };
  void addvertices(std::vector<double> x) {
    const size_t k = cont_.size();
    std::vector<lin> cons;
    for (const miptest::row &r : d_.rows) {
      lin c{std::vector<double>(k, 0.0), r.sense, r.rhs};
      for (const auto &t : r.terms) {
        const auto it = std::find(cont_.begin(), cont_.end(), t.first);
        if (it == cont_.end()) {
          c.b -= t.second * x[t.first];
        } else {
          c.a[it - cont_.begin()] += t.second;
        }
      }
      cons.push_back(c);
    }
    for (size_t q = 0; q < k; ++q) {
      lin lo{std::vector<double>(k, 0.0), '>', d_.lb[cont_[q]]};
      lo.a[q] = 1.0;
      lin up{std::vector<double>(k, 0.0), '<', d_.ub[cont_[q]]};
      up.a[q] = 1.0;
      cons.push_back(lo);
      cons.push_back(up);
    }
    auto meets = [&](const std::vector<double> &y) {
      for (const lin &c : cons) {
        double v = 0.0;
        for (size_t q = 0; q < k; ++q) v += c.a[q] * y[q];
        if ((c.sense != '>' && v > c.b + 1e-9) || (c.sense != '<' && v < c.b - 1e-9)) return false;
      }
      return true;
    };
    if (k == 0) {
      if (meets({})) pts_.push_back(x);
      return;
    }
    // Every k-subset of the constraints as equations, by Gaussian elimination.
    std::vector<size_t> pick(k);
    for (size_t q = 0; q < k; ++q) pick[q] = q;
    const size_t nc = cons.size();
    for (;;) {
      std::vector<std::vector<double>> m(k, std::vector<double>(k + 1));
      for (size_t r = 0; r < k; ++r) {
        for (size_t q = 0; q < k; ++q) m[r][q] = cons[pick[r]].a[q];
        m[r][k] = cons[pick[r]].b;
      }
      bool regular = true;
      for (size_t col = 0; col < k && regular; ++col) {
        size_t piv = col;
        for (size_t r = col + 1; r < k; ++r) {
          if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
        }
        if (std::fabs(m[piv][col]) < 1e-12) {
          regular = false;
          break;
        }
        std::swap(m[piv], m[col]);
        for (size_t r = 0; r < k; ++r) {
          if (r == col) continue;
          const double f = m[r][col] / m[col][col];
          for (size_t q = col; q <= k; ++q) m[r][q] -= f * m[col][q];
        }
      }
      if (regular) {
        std::vector<double> y(k);
        for (size_t q = 0; q < k; ++q) y[q] = m[q][k] / m[q][q];
        if (meets(y)) {
          for (size_t q = 0; q < k; ++q) x[cont_[q]] = y[q];
          pts_.push_back(x);
        }
      }
      // The next subset in lexicographic order.
      size_t t = k;
      while (t > 0 && pick[t - 1] == nc - k + t - 1) --t;
      if (t == 0) break;
      ++pick[t - 1];
      for (size_t q = t; q < k; ++q) pick[q] = pick[q - 1] + 1;
    }
  }
  const miptest::mipdef &d_;
  std::vector<int> cont_, ints_;
  std::vector<std::vector<double>> pts_;
};

// A small fixed-charge flow network: nodes 0 .. 2 with demands, five arcs whose flows x_a in
// [0, u_a] need their binary y_a (x_a <= u_a y_a, y_a costs more than the flow), balance rows
// inflow - outflow >= demand or = demand, and node 0 a source of supply up to 12.
miptest::mipdef flownet(std::mt19937 &rng) {
  miptest::mipdef d;
  std::uniform_int_distribution<int> cap(2, 8);
  std::uniform_int_distribution<int> cost(1, 9);
  std::uniform_int_distribution<int> demand(1, 5);
  std::uniform_int_distribution<int> coin(0, 1);
  const int arcs[5][2] = {{0, 1}, {0, 2}, {1, 2}, {2, 1}, {0, 1}};
  for (int a = 0; a < 5; ++a) d.addcol(cost(rng), 0, cap(rng), 'C');
  for (int a = 0; a < 5; ++a) d.addcol(5.0 * cost(rng), 0, 1, 'B');
  for (int a = 0; a < 5; ++a) d.rows.push_back({{{a, 1.0}, {5 + a, -d.ub[a]}}, '<', 0.0});
  miptest::row supply{{}, '<', 12.0};
  for (int a = 0; a < 5; ++a) {
    if (arcs[a][0] == 0) supply.terms.push_back({a, 1.0});
  }
  d.rows.push_back(supply);
  for (int v = 1; v < 3; ++v) {
    miptest::row r{{}, coin(rng) == 0 ? '=' : '>', static_cast<double>(demand(rng))};
    for (int a = 0; a < 5; ++a) {
      if (arcs[a][1] == v) r.terms.push_back({a, 1.0});
      if (arcs[a][0] == v) r.terms.push_back({a, -1.0});
    }
    d.rows.push_back(r);
  }
  return d;
}

// Every family of the core at its highest level on mixed models (knapsack rows over binaries
// and continuous columns under variable upper bounds; fixed-charge flow networks), at the root
// and at nodes with a few binaries fixed: no cut cuts off a point of the model, continuous
// columns anywhere in their ranges.
TEST_F(AggrCuts, MixedCutsKeepEveryPointOfTheModel) {
  std::mt19937 rng(20270102);
  int cuts = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef d = trial % 2 == 0 ? septest::knapmodel(rng, true) : flownet(rng);
    const MixedPoints all(d);
    if (all.points().empty()) continue;
    const int nint = trial % 2 == 0 ? 9 : 5;
    const int first = trial % 2 == 0 ? 0 : 5;
    for (int atnode = 0; atnode < 2; ++atnode) {
      std::vector<double> lpl = d.lb, lpu = d.ub;
      if (atnode != 0) {
        std::uniform_int_distribution<int> col(first, first + nint - 1);
        const int j = col(rng);
        lpl[j] = lpu[j] = d.ub[j];
      }
      if (!prepare(d, {{"CutAggPasses", 3}}, &lpl, &lpu)) continue;
      node->data->depth = atnode != 0 ? 2 : 0;
      node->data->isroot = atnode != 0 ? 0 : 1;
      gubtable gub;
      ASSERT_EQ(gubtablebuild(s, mipcurlb(s), mipcurub(s), &gub), 0);
      int32_t count = 0;
      std::vector<int32_t> marks(static_cast<size_t>(s->prob.m) + 1, 0);
      ASSERT_EQ(
          sepaggr(node, nullptr, node->data->lp->x, node->data->lp->rc, 2, 2, 2, gub.built ? 1 : 0,
                  2, 2, 2, gub.built ? &gub : nullptr, nullptr, marks.data(), &count, nullptr, &wc),
          0);
      cuts += s->pool->stored.count;
      expectkeeps(s->pool, all.points());
      gubtablefree(&gub);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(cuts, 0);
}

// c-MIR alone. 2 x0 + 2 x1 + 2 x2 <= 3 over binaries at (0.75, 0.75, 0): the row alone gives
// its rounding cut, so its mark is set; a row of that kind reached only by eliminating a
// continuous column (one added row) gives its cut after the aggregation and sets no mark, and
// none with CutAggPasses 0 (every starting row on its own).
TEST_F(AggrCuts, RowMarkOnlyForCutsOfTheRowAlone) {
  struct cs {
    const char *name;
    miptest::mipdef def;
    std::vector<double> x;
    int32_t row;
    int32_t mark;
    int32_t passes;  // CutAggPasses
    bool cut;
  };
  miptest::mipdef alone;
  alone.obj = {-3.0, -2.0, -1.0};
  alone.lb.assign(3, 0.0);
  alone.ub.assign(3, 1.0);
  alone.vtype = "BBB";
  alone.rows.push_back({{{0, 2.0}, {1, 2.0}, {2, 2.0}}, '<', 3.0});
  // 2 x0 + 2 x1 - c <= 0 and c + 2 x2 - 7 y <= 3, c continuous in [0, 10] at 3, y binary at
  // 0: neither row bounds c below 10; their sum 2 x0 + 2 x1 + 2 x2 - 7 y <= 3 gives the cut.
  miptest::mipdef split;
  split.obj = {-3.0, -2.0, -1.0, 0.0, 1.0};
  split.lb.assign(5, 0.0);
  split.ub = {1.0, 1.0, 1.0, 10.0, 1.0};
  split.vtype = "BBBCB";
  split.rows.push_back({{{0, 2.0}, {1, 2.0}, {3, -1.0}}, '<', 0.0});
  split.rows.push_back({{{3, 1.0}, {2, 2.0}, {4, -7.0}}, '<', 3.0});
  const cs cases[] = {
      {"alone", alone, {0.75, 0.75, 0.0}, 0, 1, -1, true},
      {"alone, no added rows", alone, {0.75, 0.75, 0.0}, 0, 1, 0, true},
      {"split", split, {0.75, 0.75, 0.0, 3.0, 0.0}, 0, 0, -1, true},
      {"split, no added rows", split, {0.75, 0.75, 0.0, 3.0, 0.0}, 0, 0, 0, false},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "CutAggPasses", c.passes), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    searches.push_back(search);
    ASSERT_EQ(search->prob.n, static_cast<int32_t>(c.def.obj.size()));
    std::vector<int32_t> marks(static_cast<size_t>(search->prob.m), 0);
    int32_t count = 0;
    septest::aggrlevels lv;
    lv.flow = 0;
    ASSERT_EQ(septest::aggrsep(search, c.x.data(), &count, &wc, lv, marks.data()), 0);
    EXPECT_EQ(count >= 1, c.cut);
    EXPECT_EQ(marks[c.row], c.mark);
    int32_t marked = 0;
    for (int32_t v : marks) marked += v;
    EXPECT_EQ(marked, c.mark);
    expectkeeps(search->pool, miptest::feasiblepoints(c.def));
  }
}

// A model of more than 4999 columns with at most ten integer ones, MIRCuts and FlowCoverCuts
// automatic and levels at most 1 before any restart: no cut and no work. At level 2 the same
// call works.
TEST_F(AggrCuts, WideModelsWithFewIntegersAreLeftAlone) {
  miptest::mipdef d;
  const int n = 5002;
  for (int j = 0; j < n; ++j) d.addcol(-1.0, 0.0, 1.0, j < 2 ? 'B' : 'C');
  for (int r = 0; r < 20; ++r) {
    miptest::row row;
    for (int j = 2 + r; j < n; j += 20) row.terms.push_back({j, 1.0 + (j % 3)});
    row.terms.push_back({r % 2, 2.0});
    row.sense = '<';
    row.rhs = 7.5;
    d.rows.push_back(row);
  }
  ZLVmodel *m = build(d);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  searches.push_back(search);
  std::vector<double> x(static_cast<size_t>(search->prob.n), 0.3);
  struct cs {
    int32_t level;
    bool works;
  };
  for (const cs &c : {cs{1, false}, cs{2, true}}) {
    SCOPED_TRACE(c.level);
    septest::aggrlevels lv;
    lv.mir = c.level;
    lv.flow = c.level;
    const double w0 = wc.work;
    int32_t count = 0;
    ASSERT_EQ(septest::aggrsep(search, x.data(), &count, &wc, lv), 0);
    if (c.works) {
      EXPECT_GT(wc.work, w0);
    } else {
      EXPECT_EQ(wc.work, w0);
      EXPECT_EQ(count, 0);
    }
  }
}

// A hand-made row copy over n columns and the given rows (each row: entries, sense, rhs; an
// inequality gets its slack n + r last). Every column continuous in [0, 10] and inside at the
// point (distance 1), unless changed; classes ROWCLS_MIXED. The inside parts and column lists
// are filled by finish().
struct handctx {
  int32_t n, m;
  std::vector<uint32_t> flags;
  std::vector<int32_t> rowclass, defrow, rank, rowlen, inslen, colcnt, colrow, vub, widx, oidx;
  std::vector<double> defcoef, rowrhs, rowval, colval, lb, ub, x, dist, wdense, odense, oval;
  std::vector<int64_t> rowbeg, insbeg, colbeg;
  std::vector<int32_t> rowidx;
  std::vector<char> coltype, rowsense;
  sepaggrctx c{};
  sepaggrbuilders *builders = nullptr;

  handctx(int32_t ncols, const std::vector<miptest::row> &rows) : n(ncols) {
    m = static_cast<int32_t>(rows.size());
    const int32_t nc = n + m;
    flags.assign(nc, AGGF_CONTINUOUS | AGGF_INSIDE);
    coltype.assign(nc, 'C');
    lb.assign(nc, 0.0);
    ub.assign(nc, 10.0);
    x.assign(nc, 1.0);
    dist.assign(nc, 1.0);
    defrow.assign(nc, -1);
    defcoef.assign(nc, 0.0);
    vub.assign(nc, -1);
    wdense.assign(nc, SEPABSENT);
    odense.assign(nc, SEPABSENT);
    widx.assign(nc, 0);
    oidx.assign(2 * nc, 0);
    oval.assign(2 * nc, 0.0);
    rowclass.assign(m, ROWCLS_MIXED);
    rank.assign(m, 0);
    for (int32_t r = 0; r < m; ++r) {
      rowbeg.push_back(static_cast<int64_t>(rowidx.size()));
      for (const auto &t : rows[r].terms) {
        rowidx.push_back(t.first);
        rowval.push_back(t.second);
      }
      if (rows[r].sense != '=') {
        rowidx.push_back(n + r);
        rowval.push_back(1.0);
      }
      rowlen.push_back(static_cast<int32_t>(rowidx.size() - rowbeg.back()));
      rowrhs.push_back(rows[r].rhs);
      rowsense.push_back(rows[r].sense == '=' ? '=' : '<');
    }
    rowbeg.push_back(static_cast<int64_t>(rowidx.size()));
  }
  ~handctx() { sepaggrbuildersfree(builders); }
  // Inside parts (all entries but the slack; the tests keep inside columns together) and the
  // column lists in row order.
  sepaggrctx *finish(mipsearch *s) {
    insbeg.assign(m, 0);
    inslen.assign(m, 0);
    colbeg.assign(n + 1, 0);
    colcnt.assign(n, 0);
    std::vector<std::vector<std::pair<int32_t, double>>> lists(n);
    for (int32_t r = 0; r < m; ++r) {
      const int32_t body = rowsense[r] == '=' ? rowlen[r] : rowlen[r] - 1;
      insbeg[r] = rowbeg[r];
      inslen[r] = body;
      for (int32_t t = 0; t < body; ++t) {
        const int32_t j = rowidx[rowbeg[r] + t];
        if (j < n) lists[j].push_back({r, rowval[rowbeg[r] + t]});
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      colbeg[j] = static_cast<int64_t>(colrow.size());
      colcnt[j] = static_cast<int32_t>(lists[j].size());
      for (const auto &e : lists[j]) {
        colrow.push_back(e.first);
        colval.push_back(e.second);
      }
    }
    colbeg[n] = static_cast<int64_t>(colrow.size());
    builders = sepaggrbuildersnew();
    c.node = nullptr;
    c.search = s;
    c.x = x.data();
    c.n = n;
    c.m = m;
    c.ncols = n + m;
    c.nrows = m;
    c.flags = flags.data();
    c.rowclass = rowclass.data();
    c.defrow = defrow.data();
    c.defcoef = defcoef.data();
    c.rowrhs = rowrhs.data();
    c.rowbeg = rowbeg.data();
    c.rowlen = rowlen.data();
    c.rowidx = rowidx.data();
    c.rowval = rowval.data();
    c.rank = rank.data();
    c.insbeg = insbeg.data();
    c.inslen = inslen.data();
    c.colbeg = colbeg.data();
    c.colcnt = colcnt.data();
    c.colrow = colrow.data();
    c.colval = colval.data();
    c.lb = lb.data();
    c.ub = ub.data();
    c.coltype = coltype.data();
    c.vub = vub.data();
    c.maxmult = 100.0;
    c.wdense = wdense.data();
    c.widx = widx.data();
    c.odense = odense.data();
    c.oidx = oidx.data();
    c.oval = oval.data();
    c.builders = builders;
    c.rowsense = rowsense.data();
    c.dist = dist.data();
    c.srclb = s != nullptr ? mipcurlb(s) : nullptr;
    c.srcub = s != nullptr ? mipcurub(s) : nullptr;
    return &c;
  }
};

// An aggregated row over the hand-made context's columns.
struct aggrow {
  std::vector<double> dense;
  std::vector<int32_t> idx, path;
  sepaggrrow row{};
  aggrow(int32_t ncols, const std::vector<std::pair<int32_t, double>> &entries, double rhs)
      : dense(ncols, SEPABSENT), idx(ncols, 0), path(8, 0) {
    row.dense = dense.data();
    row.idx = idx.data();
    for (const auto &e : entries) {
      dense[e.first] = e.second;
      idx[row.len++] = e.first;
    }
    row.rhs = rhs;
    row.sense = '<';
    row.path = path.data();
    row.npath = 0;
  }
};

struct nextbuf {
  std::vector<int32_t> candrow, touched, elim;
  std::vector<double> candmult, lastmult, sortbuf;
  sepaggrnextbuf b{};
  nextbuf(int32_t n, int32_t m)
      : candrow(100), touched(100 + m), elim(n), candmult(100), lastmult(m, 0.0), sortbuf(100) {
    b.candrow = candrow.data();
    b.candmult = candmult.data();
    b.lastmult = lastmult.data();
    b.touched = touched.data();
    b.elim = elim.data();
    b.sortbuf = sortbuf.data();
  }
};

// The next-row choice on one aggregated row c0 + 2 c1 <= 5 (both continuous and inside):
// which row (and multiplier) it adds, or none.
TEST(AggrNextRow, ChoosesByScoreClassAndMultiplier) {
  struct cs {
    const char *name;
    std::vector<miptest::row> rows;
    double maxmult;
    int32_t rowclass0;  // class of row 0 (others ROWCLS_MIXED)
    int32_t added;      // 1 when a row is added
    double c0, c1;      // coefficients after the addition (0: removed)
    double rhs;
  };
  const cs cases[] = {
      // Row 0 holds both columns with coefficient 1: the multipliers -1 (through c0) and -2
      // (through c1) score alike; the larger one, -1, is taken.
      {"equal scores take the larger multiplier",
       {{{{0, 1.0}, {1, 1.0}}, '=', 1.0}},
       100.0,
       ROWCLS_MIXED,
       1,
       0.0,
       1.0,
       4.0},
      // Multipliers -20 and -40 lie outside [1/X, X] = [0.1, 10].
      {"multipliers beyond the limit",
       {{{{0, 0.05}, {1, 0.05}}, '=', 1.0}},
       10.0,
       ROWCLS_MIXED,
       0,
       1.0,
       2.0,
       5.0},
      {"multipliers within 100",
       {{{{0, 0.05}, {1, 0.1}}, '=', 1.0}},
       100.0,
       ROWCLS_MIXED,
       1,
       0.0,
       0.0,
       5.0 - 20.0},
      // A variable-bound row and a row already in the path are never added.
      {"variable-bound rows stay out",
       {{{{0, 1.0}, {1, 1.0}}, '=', 1.0}},
       100.0,
       ROWCLS_VUB,
       0,
       1.0,
       2.0,
       5.0},
      {"rows in the path stay out",
       {{{{0, 1.0}, {1, 1.0}}, '=', 1.0}},
       100.0,
       ROWCLS_MIXED + 10,
       0,
       1.0,
       2.0,
       5.0},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.name);
    handctx h(2, c.rows);
    h.rowclass[0] = c.rowclass0;
    sepaggrctx *ctx = h.finish(nullptr);
    ctx->maxmult = c.maxmult;
    aggrow a(ctx->ncols, {{0, 1.0}, {1, 2.0}}, 5.0);
    nextbuf nb(h.n, h.m);
    int32_t elim = -1;
    const int added = sepaggrnextrow(ctx, &a.row, &nb.b, 100, &elim, nullptr);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(elim, 2);
    auto coef = [&](int32_t j) { return a.dense[j] == SEPABSENT ? 0.0 : a.dense[j]; };
    EXPECT_NEAR(coef(0), c.c0, 1e-12);
    EXPECT_NEAR(coef(1), c.c1, 1e-12);
    EXPECT_NEAR(a.row.rhs, c.rhs, 1e-12);
    for (double v : nb.lastmult) EXPECT_EQ(v, 0.0);
    if (added != 0) {
      EXPECT_EQ(a.row.npath, 1);
      EXPECT_EQ(h.rowclass[0], c.rowclass0 + 10);
    }
  }
}

class AggrCore : public miptest::MipEnv {};

// The core substitutes a row-defined column only after rows were added and only with a
// multiplier within [1/X, X]; the substituted row goes to the global bounds. Columns x0, x1
// integer in [0, 5] and c continuous in [0, 10]; the aggregated row x0 + c <= 3 and c's
// defining row a c - x1 = 0. After the substitution x0 + x1 / a <= 3, whose propagation gives
// x0 <= 3 (x1 at 0 is possible); without it nothing is propagated. The propagation also needs
// the working bounds to be the global store's.
TEST_F(AggrCore, RowDefinedColumnsAndGlobalPropagation) {
  struct cs {
    const char *name;
    int32_t pass;
    double defcoef;
    bool ownbounds;  // working bounds made from another array than the global store
    double ub0;      // global upper bound of x0 afterwards
  };
  const cs cases[] = {
      {"first pass keeps the column", 0, 1.0, false, 5.0},
      {"after a row the column is substituted", 1, 1.0, false, 3.0},
      {"multiplier 200 beyond X = 100", 1, 1.0 / 200.0, false, 5.0},
      {"multiplier 50 within X", 1, 1.0 / 50.0, false, 3.0},
      {"bounds not of the global store", 1, 1.0, true, 5.0},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.addcol(-1.0, 0.0, 5.0, 'I');
    d.addcol(-1.0, 0.0, 5.0, 'I');
    d.addcol(0.0, 0.0, 10.0, 'C');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 100.0});
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_EQ(mipcurub(s)[0], 5.0);
    // The row copy: row 0 the defining row a c - x1 = 0.
    handctx h(3, {{{{2, c.defcoef}, {1, -1.0}}, '=', 0.0}});
    h.coltype = {'I', 'I', 'C', 'C'};
    h.ub = {5.0, 5.0, 10.0, 0.0};
    h.flags = {AGGF_INTEGER | AGGF_INSIDE, AGGF_INTEGER | AGGF_INSIDE,
               AGGF_CONTINUOUS | AGGF_INSIDE | AGGF_ROWDEF, AGGF_FIXED};
    h.defrow[2] = 0;
    h.defcoef[2] = c.defcoef;
    h.rowclass[0] = ROWCLS_DEFINING;
    sepaggrctx *ctx = h.finish(s);
    std::vector<double> other(mipcurlb(s), mipcurlb(s) + 4);
    if (c.ownbounds) ctx->srclb = other.data();
    std::vector<double> vals(4, SEPABSENT);
    vals[0] = 1.0;
    vals[2] = 1.0;
    const int32_t idx[] = {0, 2};
    int32_t found = -5;
    ASSERT_EQ(sepaggrcore(ctx, 2, '<', idx, vals.data(), 0, 3.0, c.pass, 0, 0, &found, &wc), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(mipcurub(s)[0], c.ub0);
    // The caller's row and the context's working row are left as they were.
    EXPECT_EQ(vals[0], 1.0);
    EXPECT_EQ(vals[2], 1.0);
    for (double v : h.wdense) EXPECT_EQ(v, SEPABSENT);
    mipfree(env, &s);
  }
}

// Rows the cleaning empties (only fixed columns and tiny coefficients) report -1 and run no
// family; an empty row as well.
TEST_F(AggrCore, EmptyRowsReportMinusOne) {
  miptest::mipdef d;
  d.addcol(-1.0, 0.0, 1.0, 'B');
  d.addcol(-1.0, 0.0, 1.0, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  ZLVmodel *m = build(d);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  handctx h(2, {});
  h.lb = {1.0, 0.0};
  h.ub = {1.0, 1.0};
  h.flags = {AGGF_FIXED, AGGF_BINARY | AGGF_INSIDE};
  sepaggrctx *ctx = h.finish(s);
  ctx->mirlevel = 2;
  ctx->flowlevel = 2;
  ctx->scglevel = 2;
  std::vector<double> vals = {3.0, 1e-11};
  const int32_t idx[] = {0, 1};
  int32_t found = 0;
  ASSERT_EQ(sepaggrcore(ctx, 2, '<', idx, vals.data(), 0, 2.5, 1, 0, 0, &found, &wc), 0);
  EXPECT_EQ(found, -1);
  ASSERT_EQ(sepaggrcore(ctx, 0, '<', idx, vals.data(), 0, 2.5, 1, 0, 0, &found, &wc), 0);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(s->pool->stored.count, 0);
  for (double v : h.wdense) EXPECT_EQ(v, SEPABSENT);
  mipfree(env, &s);
}

// Fixed columns leave the aggregated row into the right-hand side at their midpoint.
TEST(AggrDropFixed, FixedColumnsMoveToTheRightHandSide) {
  handctx h(3, {});
  h.lb = {2.0, 0.0, 0.0};
  h.ub = {2.0, 1.0, 0.0};
  sepaggrctx *ctx = h.finish(nullptr);
  aggrow a(ctx->ncols, {{0, 3.0}, {1, 1.0}, {2, 4.0}}, 10.0);
  sepaggrdropfixed(ctx, &a.row, nullptr);
  ASSERT_EQ(a.row.len, 1);
  EXPECT_EQ(a.row.idx[0], 1);
  EXPECT_DOUBLE_EQ(a.row.rhs, 4.0);
  EXPECT_EQ(a.dense[0], SEPABSENT);
  EXPECT_EQ(a.dense[2], SEPABSENT);
}

}  // namespace

namespace {

// The small-coefficient drop of a finished cut reads the bounds the cut was formed over. The
// cut 2 x0 + 3 x1 - 1e-9 y <= 4.5 (x integer in [0, 3]) has a coefficient range of 3e9; its
// tiny term moves to the right-hand side at y's upper bound. Over the search's bounds
// (y <= 1e7) that gives 2 x0 + 3 x1 <= 4.51, filed; over the aggregation's working bounds, where
// bounds beyond 1e6 are infinite, the term has no finite bound and the cut is not filed.
TEST_F(AggrCore, SmallCoefficientsDropAtTheWorkingBounds) {
  struct cs {
    const char *name;
    bool working;
    int32_t filed;
  };
  for (const cs &c : {cs{"search bounds", false, 1}, cs{"working bounds", true, 0}}) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.addcol(-1.0, 0.0, 3.0, 'I');
    d.addcol(-1.0, 0.0, 3.0, 'I');
    d.addcol(0.0, 0.0, 1e7, 'C');
    d.rows.push_back({{{0, 2.0}, {1, 3.0}, {2, -1.0}}, '<', 6.0});
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_EQ(mipcurub(s)[2], 1e7);
    const std::vector<double> wlb = {0.0, 0.0, 0.0}, wub = {3.0, 3.0, 1e30};
    const std::vector<double> x = {1.5, 1.0, 0.0, 0.0};
    std::vector<double> dense = {2.0, 3.0, -1e-9, SEPABSENT};
    std::vector<int32_t> idx = {0, 1, 2, 0};
    std::vector<double> out(4);
    const double rr[] = {0.0};
    const int64_t rs[] = {0};
    const int32_t rl[] = {0};
    int32_t counter = 0;
    const int32_t before = s->pool->stored.count;
    ASSERT_EQ(sepbuildcut(nullptr, s, x.data(), 3, idx.data(), dense.data(), 4.5, 0.0, 0.0, -1.0,
                          out.data(), rr, rs, rl, nullptr, nullptr, CUT_MIR, 1, &counter, &wc,
                          c.working ? wlb.data() : nullptr, c.working ? wub.data() : nullptr),
              0);
    EXPECT_EQ(counter, c.filed);
    EXPECT_EQ(s->pool->stored.count - before, c.filed);
    mipfree(env, &s);
  }
}

}  // namespace
