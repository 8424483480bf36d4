// The parallel probing step's own decisions, on hand-made probe results: the split of the
// candidates into tasks, the application of merged results to the working model (empty
// domains, links checked against the merged bounds, rounded bounds, equality rows) and the
// coefficient strengthening from recorded row redundancies.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "preharness.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubdriver.h"
#include "presolve/gubprobe/gubstrength.h"

namespace zelvon::test {
namespace {

// ---------------------------------------------------------------------------------------------
// Task split.

// Every candidate in exactly one chunk, each of at least 10, and each chunk's weight within one
// candidate's weight of the even share of the total.
void checksplit(const std::vector<double> &weights, int t, const std::vector<int32_t> &starts) {
  const int32_t n = static_cast<int32_t>(weights.size());
  const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
  const double wmax = *std::max_element(weights.begin(), weights.end());
  EXPECT_EQ(starts[0], 0);
  EXPECT_EQ(starts[t], n) << "candidates left out of every chunk";
  for (int k = 0; k < t; ++k) {
    EXPECT_GE(starts[k + 1] - starts[k], 10) << "chunk " << k;
    double wk = 0.0;
    for (int32_t p = starts[k]; p < starts[k + 1]; ++p) wk += weights[p];
    EXPECT_LE(std::fabs(wk - total / t), wmax + 1e-9) << "chunk " << k << " unbalanced";
  }
}

TEST(GubProbeSplit, TaskCountTable) {
  struct tcase {
    int32_t nbin;
    int32_t nrows;  // GUB-row candidates after the binaries
    double rowweight;
    int threads;
    int expected;
  };
  const tcase cases[] = {
      {49, 0, 0.0, 8, 1},    // fewer than 50 candidates: one task
      {60, 0, 0.0, 1, 1},    // one thread
      {60, 0, 0.0, 4, 4},    // 15 each
      {50, 0, 0.0, 12, 5},   // 12 chunks of 4 fail, down to 5 of 10
      {40, 40, 2.0, 4, 4},   // GUB rows weigh their entries and are shared out
      {40, 20, 5.0, 4, 2},   // 4 and 3 chunks would leave fewer than 10 rows in one
      {60, 20, 50.0, 3, 2},  // heavy GUB rows at the end of the list
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.nbin << " binaries, " << c.nrows << " rows, " << c.threads << " threads");
    std::vector<double> w(static_cast<size_t>(c.nbin), 1.0);
    w.insert(w.end(), static_cast<size_t>(c.nrows), c.rowweight);
    std::vector<int32_t> starts(14, -1);
    const int t = pregubtaskcount(static_cast<int32_t>(w.size()), 1e9, 2e9, c.threads, w.data(),
                                  starts.data());
    EXPECT_EQ(t, c.expected);
    if (t > 1) checksplit(w, t, starts);
    if (t == 1) {
      EXPECT_EQ(starts[0], 0);
      EXPECT_EQ(starts[1], static_cast<int32_t>(w.size()));
    }
  }
}

TEST(GubProbeSplit, SmallWorkStaysOneTask) {
  std::vector<double> w(100, 1.0);
  std::vector<int32_t> starts(14, -1);
  // Candidates times entries below 1e9, or a budget below 2e9: one task.
  EXPECT_EQ(pregubtaskcount(100, 1e6, 2e9, 8, w.data(), starts.data()), 1);
  EXPECT_EQ(pregubtaskcount(100, 1e9, 1e9, 8, w.data(), starts.data()), 1);
  // 19 candidates cannot make two chunks of 10.
  EXPECT_EQ(pregubsplit(19, w.data(), 2, starts.data()), 1);
}

// ---------------------------------------------------------------------------------------------
// Applying merged results.

// A context over a working model with only the fields the application reads: the base bounds
// are the working model's, no link, no equality row.
struct fakectx {
  pregubctx c{};
  std::vector<double> lb, ub, slope, offset;
  std::vector<int32_t> linkcol, nchgdown, nchgup, redhead, rednext, redlit;
  std::vector<double> redslack;
  std::vector<char> sense;
  std::vector<int32_t> rowmap, selrows;

  explicit fakectx(const prewmodel *w) {
    const int32_t n = w->ncols;
    lb.assign(w->lb, w->lb + n);
    ub.assign(w->ub, w->ub + n);
    slope.assign(n, 0.0);
    offset.assign(n, 0.0);
    linkcol.assign(n, -1);
    nchgdown.assign(n, 0);
    nchgup.assign(n, 0);
    redhead.assign(w->nrows, -1);
    sense.assign(w->sense, w->sense + w->nrows);
    for (int32_t i = 0; i < w->nrows; ++i) {
      rowmap.push_back(i);
      selrows.push_back(i);
    }
    c.wmodel = const_cast<prewmodel *>(w);
    c.ncols = n;
    c.ncolsctx = n;
    c.nlin = w->nrows;
    c.nrowsall = w->nrows;
    refresh();
  }
  void refresh() {
    c.lb = lb.data();
    c.ub = ub.data();
    c.linkcol = linkcol.data();
    c.linkslope = slope.data();
    c.linkoffset = offset.data();
    c.nchgdown = nchgdown.data();
    c.nchgup = nchgup.data();
    c.sense = sense.data();
    c.redhead = redhead.data();
    c.rednext = rednext.data();
    c.redlit = redlit.data();
    c.redslack = redslack.data();
    c.nredund = static_cast<int32_t>(redlit.size());
  }
  // Column j linked to the probed column a as x_j = offset + slope x_a.
  void link(int32_t j, int32_t a, double s, double o) {
    linkcol[j] = a;
    slope[j] = s;
    offset[j] = o;
    ++c.nlinked;
  }
  // A redundancy of context row r under the probe literal lit.
  void redund(int32_t r, int32_t lit, double slack) {
    rednext.push_back(redhead[r]);
    redhead[r] = static_cast<int32_t>(redlit.size());
    redlit.push_back(lit);
    redslack.push_back(slack);
    refresh();
  }
};

int apply(prewmodel *w, fakectx *f) {
  pregubcliques cl{};
  cl.ncliques = 0;
  return pregubapply(w->env, nullptr, w, &f->c, f->rowmap.data(), f->selrows.data(), 1, nullptr,
                     &cl, 10.0, 2, 1, 1);
}

// a binary, b binary, j integer in [0, 5]; rows keep every column in the model.
premodeldef linkmodel() {
  premodeldef d;
  d.obj = {1, 1, 1};
  d.lb = {0, 0, 0};
  d.ub = {1, 1, 5};
  d.types = {'B', 'B', 'I'};
  d.rows = {{1, 1, 1}, {1, -1, 1}};
  d.senses = {'<', '<'};
  d.rhs = {7, 6};
  return d;
}

TEST(GubProbeApply, EmptyDomainIsInfeasibleWithoutBoundChanges) {
  premodel pm(linkmodel());
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  // Both probes of column 1 failed: lower bound 1 over upper bound 0, no bound change counted.
  f.lb[1] = 1.0;
  f.ub[1] = 0.0;
  w->infcol = -1;
  EXPECT_EQ(apply(w, &f), 3);
  EXPECT_EQ(w->infcol, 1);
}

TEST(GubProbeApply, LinkOutsideMergedBoundsFixesProbedColumn) {
  premodel pm(linkmodel());
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  // x_2 = 5 - 5 x_0 from the probes of x_0, while the merged bounds say x_2 <= 3: x_0 = 0 would
  // put x_2 at 5, so x_0 is 1 and x_2 is 0.
  f.link(2, 0, -5.0, 5.0);
  f.ub[2] = 3.0;
  f.c.nchg = 1;
  ASSERT_EQ(apply(w, &f), 0);
  EXPECT_EQ(w->lb[0], 1.0);
  EXPECT_EQ(w->ub[0], 1.0);
  EXPECT_EQ(w->lb[2], 0.0);
  EXPECT_EQ(w->ub[2], 0.0);
  EXPECT_EQ(wcheck(w), "");
}

TEST(GubProbeApply, LinkWithBothValuesOutsideIsInfeasible) {
  premodel pm(linkmodel());
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  f.link(2, 0, -5.0, 5.0);
  f.lb[2] = 1.0;
  f.ub[2] = 3.0;
  f.c.nchg = 2;
  w->infcol = -1;
  EXPECT_EQ(apply(w, &f), 3);
  EXPECT_EQ(w->infcol, 2);
}

TEST(GubProbeApply, LinkOfFixedProbedColumnOnlyTestsItsValue) {
  premodel pm(linkmodel());
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  // x_0 is fixed at 1 by the merged bounds, so the value 5 of x_2 at x_0 = 0 does not matter.
  f.link(2, 0, -5.0, 5.0);
  f.lb[0] = 1.0;
  f.lb[2] = 0.0;
  f.ub[2] = 3.0;
  f.c.nchg = 2;
  ASSERT_EQ(apply(w, &f), 0);
  EXPECT_EQ(w->lb[0], 1.0);
}

TEST(GubProbeApply, MergedBoundsRoundedAndThresholded) {
  premodeldef d = linkmodel();
  premodel pm(d);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  f.ub[0] = 0.9999995;  // not more than 1e-6 below 1: not applied
  f.lb[2] = 0.3;        // integer: ceil(0.3 - IntFeasTol) = 1
  f.ub[2] = 3.999995;   // integer: floor(3.999995 + IntFeasTol) = 4
  f.c.nchg = 3;
  ASSERT_EQ(apply(w, &f), 0);
  EXPECT_EQ(w->ub[0], 1.0);
  EXPECT_EQ(w->lb[2], 1.0);
  EXPECT_EQ(w->ub[2], 4.0);
  EXPECT_EQ(wcheck(w), "");
}

TEST(GubProbeApply, RowsFoundTightBecomeEqualities) {
  premodel pm(linkmodel());
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  f.sense[1] = '=';
  f.c.nroweq = 1;
  const int32_t before = w->nineqtoeq;
  ASSERT_EQ(apply(w, &f), 0);
  EXPECT_EQ(w->sense[0], '<');
  EXPECT_EQ(w->sense[1], '=');
  EXPECT_EQ(w->nineqtoeq, before + 1);
}

// ---------------------------------------------------------------------------------------------
// Coefficient strengthening.

// The coefficient of column j in row i of the working model (0 without a live entry).
double coefof(const prewmodel *w, int32_t i, int32_t j) {
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col == j) return e->coef;
  }
  return 0.0;
}

int strengthen(prewmodel *w, fakectx *f, pregubcliques *cl, int64_t filllimit) {
  return pregubcoefstrengthen(w->env, nullptr, w, &f->c, f->selrows.data(), 1, nullptr, cl,
                              filllimit, 0, w->work);
}

premodeldef binrows(const std::vector<std::vector<double>> &rows, const std::vector<double> &rhs,
                    int n) {
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  d.rows = rows;
  d.senses.assign(rows.size(), '<');
  d.rhs = rhs;
  return d;
}

TEST(GubProbeStrengthen, SingleLiteralForms) {
  // Row 0: 5 x0 + 3 x1 + 3 x2 <= 9, the probe x0 = 0 leaves it slack by 2: coefficient 3 on x0
  // and rhs 7. Row 1: -4 x0 + x1 + x2 <= 1, the probe x0 = 1 leaves it slack by 4: the entry of
  // x0 goes (-4 + 4 = 0).
  premodel pm(binrows({{5, 3, 3}, {-4, 1, 1}}, {9, 1}, 3));
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  f.nchgup[0] = 10;
  f.nchgdown[0] = 10;
  f.redund(0, 0, 2.0);
  f.redund(1, ~0, 4.0);
  pregubcliques cl{};
  cl.ncliques = 0;
  const int32_t len1 = w->rowcnt[1];
  const int32_t coefmod = w->ncoefmod;
  ASSERT_EQ(strengthen(w, &f, &cl, 1000), 0);
  EXPECT_DOUBLE_EQ(coefof(w, 0, 0), 3.0);
  EXPECT_DOUBLE_EQ(w->rhs[0], 7.0);
  EXPECT_EQ(coefof(w, 1, 0), 0.0);
  EXPECT_EQ(w->rowcnt[1], len1 - 1);
  EXPECT_DOUBLE_EQ(w->rhs[1], 1.0);
  EXPECT_EQ(w->ncoefmod, coefmod + 2);
  EXPECT_EQ(wcheck(w), "");
}

TEST(GubProbeStrengthen, UnprobedLiteralScoresZero) {
  // Without LP values a literal whose column was not probed with both probes feasible (no
  // change count) is not used.
  premodel pm(binrows({{5, 3, 3}}, {9}, 3));
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  fakectx f(w);
  f.redund(0, 0, 2.0);
  pregubcliques cl{};
  cl.ncliques = 0;
  ASSERT_EQ(strengthen(w, &f, &cl, 1000), 0);
  EXPECT_DOUBLE_EQ(coefof(w, 0, 0), 5.0);
  EXPECT_DOUBLE_EQ(w->rhs[0], 9.0);
}

TEST(GubProbeStrengthen, FillLimitKeepsLiteralsInTheRow) {
  // Row 0: x1 + x2 <= 1 (row 1 keeps x0 and x3 in the model). Literal x3 = 1 (not in row 0)
  // scores best, x1 = 1 lower; with the fill limit reached only x1 may be used.
  premodel pm(binrows({{0, 1, 1, 0}, {1, 0, 0, 1}}, {1, 1}, 4));
  for (int64_t limit : {int64_t{0}, int64_t{10}}) {
    SCOPED_TRACE(limit);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    fakectx f(w);
    f.nchgdown[3] = 500;
    f.nchgdown[1] = 50;
    f.redund(0, ~3, 0.5);
    f.redund(0, ~1, 0.5);
    pregubcliques cl{};
    cl.ncliques = 0;
    ASSERT_EQ(strengthen(w, &f, &cl, limit), 0);
    if (limit == 0) {
      EXPECT_DOUBLE_EQ(coefof(w, 0, 1), 1.5);
      EXPECT_EQ(coefof(w, 0, 3), 0.0);
    } else {
      EXPECT_DOUBLE_EQ(coefof(w, 0, 1), 1.0);
      EXPECT_DOUBLE_EQ(coefof(w, 0, 3), 0.5);
    }
    EXPECT_EQ(wcheck(w), "");
  }
}

TEST(GubProbeStrengthen, CliqueAgainstSingleLiteral) {
  // Row 0: x0 + x1 + x2 + x3 + x4 <= 4 over binaries. Literals x0 = 1 (g 100), x1 = 1 and
  // x2 = 1 (g 60 each, one clique), x3 = 1 with no change count (score 0) in a clique with x0.
  // The clique {x1, x2} scores more than x0 alone and is applied; the clique {x0, x3} scores
  // exactly as x0 and is not.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    premodel pm(binrows({{1, 1, 1, 1, 1}}, {4}, 5));
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    fakectx f(w);
    f.nchgdown[0] = 100;
    f.redund(0, ~0, 1.0);
    f.redund(0, ~3, 1.0);
    if (variant == 0) {
      f.nchgdown[1] = 60;
      f.nchgdown[2] = 60;
      f.redund(0, ~1, 1.0);
      f.redund(0, ~2, 1.0);
    }
    // Clique 0 = {x1, x2}, clique 1 = {x0, x3}.
    std::vector<char> csense = {'<', '<'};
    std::vector<int32_t> beg = {0, 2, 4};
    std::vector<int32_t> lit = {1, 2, 0, 3};
    std::vector<int32_t> colbeg = {0, 1, 2, 3, 4, 4};
    std::vector<int32_t> colclq = {1, 0, 0, 1};
    pregubcliques cl{};
    cl.ncliques = 2;
    cl.sense = csense.data();
    cl.beg = beg.data();
    cl.lit = lit.data();
    cl.colbeg = colbeg.data();
    cl.colclq = colclq.data();
    ASSERT_EQ(strengthen(w, &f, &cl, 1000), 0);
    if (variant == 0) {
      EXPECT_DOUBLE_EQ(coefof(w, 0, 0), 1.0);
      EXPECT_DOUBLE_EQ(coefof(w, 0, 1), 2.0);
      EXPECT_DOUBLE_EQ(coefof(w, 0, 2), 2.0);
    } else {
      EXPECT_DOUBLE_EQ(coefof(w, 0, 0), 2.0);
      EXPECT_DOUBLE_EQ(coefof(w, 0, 3), 1.0);
    }
    cl = pregubcliques{};
  }
}

}  // namespace
}  // namespace zelvon::test
