// Local search on a point of the search's problem: the incremental point state against a fresh
// evaluation after random shift sequences, the acceptance test and the SOS rules, the repair of
// violated constraints by shift chains, the one-opt and shift-and-repair passes, and incumbent
// improvement on seeded tiny MIPs (every submitted point feasible, never worse, reproducible).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "heurprob.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/localsearch/heurimprovesol.h"
#include "mip/heuristics/localsearch/lspoint.h"
#include "mip/heuristics/localsearch/lsshift.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::handprob;

// The point state of a problem, built fresh at a point.
struct lsstate {
  std::vector<double> x, slack;
  std::vector<int32_t> count, first;
  heurlspoint pt;
  std::vector<int32_t> logcols;
  std::vector<double> logdeltas;
  heurlsmovelog log;

  lsstate(const lsmodel &model, const std::vector<double> &at, workctr *wc)
      : x(at),
        slack(static_cast<size_t>(model.p->m) + 1),
        count(static_cast<size_t>(model.p->nsos) + 1),
        first(static_cast<size_t>(model.p->nsos) + 1, -1),
        logcols(x.size() + 64),
        logdeltas(x.size() + 64) {
    pt.x = x.data();
    pt.rowslack = slack.data();
    pt.soscount = count.data();
    pt.sosfirst = first.data();
    heurlsrowslacks(model, pt.x, pt.rowslack, wc);
    heurlssoscensus(model, pt.x, pt.soscount, pt.sosfirst, 0, nullptr, wc);
    log.cols = logcols.data();
    log.deltas = logdeltas.data();
  }
};

double freshobj(const mipprob &p, const std::vector<double> &x) { return mipprobobj(p, x.data()); }

// The incremental state equals a fresh evaluation at its point; the SOS first entries keep their
// invariant.
void expectmatchesfresh(const lsmodel &model, const lsstate &st) {
  const mipprob &p = *model.p;
  for (int32_t i = 0; i < p.m; ++i) {
    const double fresh = p.rhs[i] - mipprobrowact(p, i, st.x.data());
    ASSERT_NEAR(st.slack[static_cast<size_t>(i)], fresh, 1e-9) << "row " << i;
  }
  for (int32_t s = 0; s < p.nsos; ++s) {
    int32_t c = 0;
    int32_t only = -1;
    for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
      if (std::fabs(st.x[static_cast<size_t>(p.sosind[q])]) > model.inttol) {
        ++c;
        only = q;
      }
    }
    ASSERT_EQ(st.count[static_cast<size_t>(s)], c) << "set " << s;
    const int32_t f = st.first[static_cast<size_t>(s)];
    if (p.sostype[s] == 1) {
      ASSERT_EQ(f, -1);
    } else if (f >= 0) {
      ASSERT_GT(std::fabs(st.x[static_cast<size_t>(p.sosind[f])]), model.inttol) << "set " << s;
      if (c == 1) {
        ASSERT_EQ(f, only);
      }
    }
  }
}

// A random problem of n columns (integer and continuous, some free of bounds above), m rows of
// both senses, a type-1 and a type-2 SOS, and a convex quadratic objective part.
handprob randomprob(std::mt19937 &rng, int32_t n, int32_t m) {
  handprob f;
  std::uniform_int_distribution<int> coef(-5, 5);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int32_t j = 0; j < n; ++j) {
    const bool cont = pick(rng) == 0;
    f.addcol(coef(rng), -2.0, pick(rng) == 0 ? 1e30 : 6.0, cont ? 'C' : 'I');
  }
  for (int32_t i = 0; i < m; ++i) {
    std::vector<std::pair<int32_t, double>> t;
    for (int32_t j = 0; j < n; ++j) {
      const int a = coef(rng);
      if (a != 0 && pick(rng) != 0) t.push_back({j, a + 0.25 * pick(rng)});
    }
    if (t.empty()) t.push_back({i % n, 1.0});
    f.addrow(t, pick(rng) == 0 ? '=' : '<', coef(rng));
  }
  f.sostype = {1, 2};
  f.sos = {{0, 2, 4}, {1, 3, 5, 6}};
  // Diagonal terms and one off-diagonal pair (a positive semi-definite block).
  f.qr = {0, 1, 1, 2};
  f.qc = {0, 1, 2, 1};
  f.qv = {2.0, 3.0, 1.0, 1.0};
  return f;
}

TEST(LocalSearchState, IncrementalStateEqualsFreshEvaluation) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    handprob f = randomprob(rng, 9, 6);
    const mipprob &p = f.build();
    workctr wc;
    workctrinit(&wc, 0);
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    std::uniform_int_distribution<int> val(-2, 4);
    std::vector<double> x0(static_cast<size_t>(p.n));
    for (double &v : x0) v = val(rng) >= 2 ? 0.0 : val(rng);
    lsstate st(model, x0, &wc);
    ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
    double acc = 0.0;
    std::uniform_int_distribution<int32_t> col(0, p.n - 1);
    std::uniform_int_distribution<int> kind(0, 4);
    for (int step = 0; step < 60; ++step) {
      const int32_t j = col(rng);
      const double xj = st.x[static_cast<size_t>(j)];
      double t = 0.0;
      switch (kind(rng)) {
        case 0:
          t = -xj;
          break;  // to zero
        case 1:
          t = xj == 0.0 ? 1.0 : 2.0;
          break;  // from zero, or between non-zero values
        case 2:
          t = -1.0;
          break;
        case 3:
          t = 0.5;
          break;
        default:
          t = val(rng);
          break;
      }
      if (t == 0.0) t = 1.0;
      // The acceptance test's row part against a fresh evaluation of the shifted point.
      std::vector<double> y = st.x;
      y[static_cast<size_t>(j)] += t;
      bool rowsok = true;
      for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
        const int32_t r = p.cind[e];
        const double s = p.rhs[r] - mipprobrowact(p, r, y.data());
        if (s < -1e-6 || (p.sense[r] == '=' && s > 1e-6)) rowsok = false;
      }
      heurlspoint rowsonly{st.pt.x, st.pt.rowslack, nullptr, nullptr};
      EXPECT_EQ(heurlstest(model, nullptr, nullptr, rowsonly, j, LS_NOOBJ, t, &wc), rowsok ? 1 : 0);
      const double before = freshobj(p, st.x);
      const double d = heurlsobjdelta(model, st.x.data(), j, &wc, t);
      heurlsapply(model, &acc, st.pt, &st.log, j, t, &wc);
      EXPECT_NEAR(d, freshobj(p, st.x) - before, 1e-9);
      ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
      for (int32_t s = 0; s < p.nsos; ++s) {
        const int viol =
            heurlssosviol(model, st.x.data(), st.count.data(), st.first.data(), s, &wc);
        EXPECT_EQ(viol, mipprobsosviol(p, s, st.x.data(), nullptr, nullptr) > 1e-5 ? 1 : 0) << s;
      }
      ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
    }
    EXPECT_NEAR(acc, freshobj(p, st.x) - freshobj(p, x0), 1e-7);
    EXPECT_EQ(st.log.count, 60);
    // Undoing the moves (here in log order) gives the starting state back.
    const int32_t moves = st.log.count;
    for (int32_t k = 0; k < moves; ++k) {
      heurlsapply(model, nullptr, st.pt, nullptr, st.log.cols[k], -st.log.deltas[k], &wc);
    }
    for (size_t j = 0; j < x0.size(); ++j) EXPECT_NEAR(st.x[j], x0[j], 1e-9);
    ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
  }
}

// Four binaries in a type-2 SOS, two of them also in a row x0 + x1 <= 1.
handprob sosmodel(int32_t type) {
  handprob f;
  for (int k = 0; k < 4; ++k) f.addcol(-1.0, 0.0, 1.0, 'B');
  f.addrow({{0, 1.0}, {1, 1.0}}, '<', 1.0);
  f.sostype = {type};
  f.sos = {{0, 1, 2, 3}};
  return f;
}

TEST(LocalSearchState, EdgeCases) {
  workctr wc;
  workctrinit(&wc, 0);
  {
    SCOPED_TRACE("non-zero to non-zero keeps the count; zero and back restores first");
    handprob f = sosmodel(2);
    f.ub.assign(4, 3.0);
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, {0, 1, 0, 0}, &wc);
    ASSERT_EQ(st.count[0], 1);
    ASSERT_EQ(st.first[0], 1);
    heurlsapply(model, nullptr, st.pt, nullptr, 1, 1.0, &wc);
    EXPECT_EQ(st.count[0], 1);
    EXPECT_EQ(st.first[0], 1);
    heurlsapply(model, nullptr, st.pt, nullptr, 1, -2.0, &wc);
    EXPECT_EQ(st.count[0], 0);
    EXPECT_EQ(st.first[0], -1);
    heurlsapply(model, nullptr, st.pt, nullptr, 2, 1.0, &wc);
    heurlsapply(model, nullptr, st.pt, nullptr, 2, -1.0, &wc);
    EXPECT_EQ(st.count[0], 0);
    EXPECT_EQ(st.first[0], -1);
  }
  {
    SCOPED_TRACE("without derived arrays only the point, the log and the objective change");
    handprob f = sosmodel(1);
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    std::vector<double> x = {0, 0, 0, 0};
    heurlspoint bare;
    bare.x = x.data();
    int32_t cols[4];
    double deltas[4];
    heurlsmovelog log{0, cols, deltas};
    double acc = 0.0;
    heurlsapply(model, &acc, bare, &log, 2, 1.0, &wc);
    EXPECT_EQ(x, (std::vector<double>{0, 0, 1, 0}));
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(cols[0], 2);
    EXPECT_EQ(deltas[0], 1.0);
    EXPECT_DOUBLE_EQ(acc, -1.0);
  }
  {
    SCOPED_TRACE("no objective reference and no bounds: a worsening shift out of bounds passes");
    handprob f = sosmodel(2);
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, {0, 0, 1, 0}, &wc);
    // Column 2 to -3: worse objective, below its bound 0; no row holds it.
    EXPECT_EQ(heurlstest(model, nullptr, nullptr, st.pt, 2, LS_NOOBJ, -3.0, &wc), 1);
    EXPECT_EQ(heurlstest(model, p.lb, p.ub, st.pt, 2, LS_NOOBJ, -3.0, &wc), 0);
    EXPECT_EQ(heurlstest(model, nullptr, nullptr, st.pt, 2, 0.0, -3.0, &wc), 0);
    // The row breaks: x0 + x1 <= 1 at x0 = 0, x1 = 2.
    lsstate st2(model, {0, 0, 0, 0}, &wc);
    EXPECT_EQ(heurlstest(model, nullptr, nullptr, st2.pt, 1, LS_NOOBJ, 2.0, &wc), 0);
  }
  {
    SCOPED_TRACE("a type-2 set with one non-zero member takes a second one only beside it");
    handprob f = sosmodel(2);
    f.rows.clear();
    f.sense.clear();
    f.rhs.clear();
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, {0, 1, 0, 0}, &wc);
    st.first[0] = -1;                  // found by a scan
    const int want[4] = {1, 1, 1, 0};  // column 1 itself is non-zero: no SOS step
    for (int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(heurlstest(model, p.lb, p.ub, st.pt, j, LS_NOOBJ, j == 1 ? -1.0 : 1.0, &wc),
                want[j])
          << j;
    }
    EXPECT_EQ(st.first[0], 1);
    // Two adjacent non-zero members fill the set.
    heurlsapply(model, nullptr, st.pt, nullptr, 2, 1.0, &wc);
    EXPECT_EQ(heurlssosviol(model, st.x.data(), st.count.data(), st.first.data(), 0, &wc), 0);
    EXPECT_EQ(heurlstest(model, p.lb, p.ub, st.pt, 3, LS_NOOBJ, 1.0, &wc), 0);
    // Members 1 and 3 alone are too far apart.
    heurlsapply(model, nullptr, st.pt, nullptr, 2, -1.0, &wc);
    heurlsapply(model, nullptr, st.pt, nullptr, 3, 1.0, &wc);
    EXPECT_EQ(heurlssosviol(model, st.x.data(), st.count.data(), st.first.data(), 0, &wc), 1);
    int viol = 0;
    heurlssoscensus(model, st.x.data(), st.count.data(), st.first.data(), 1, &viol, &wc);
    EXPECT_EQ(viol, 1);
  }
}

TEST(LocalSearchRepair, Cases) {
  workctr wc;
  workctrinit(&wc, 0);
  struct repaircase {
    const char *name;
    handprob f;
    std::vector<double> x;
    std::vector<int32_t> list;
    double objchange;
    int32_t wantmoves;                 // -1 failure
    std::vector<double> wantrepaired;  // the point after applying the chain (when it succeeds)
  };
  std::vector<repaircase> cases;
  {
    handprob f = sosmodel(1);
    cases.push_back({"empty list", f, {1, 0, 0, 0}, {}, -5.0, 0, {1, 0, 0, 0}});
  }
  {
    // x0 + x1 <= 1 at (1, 1): x0 goes down; the second mention finds the row repaired.
    handprob f = sosmodel(1);
    f.sos.clear();
    f.sostype.clear();
    cases.push_back({"row listed twice", f, {1, 1, 0, 0}, {0, 0}, LS_NOOBJ, 1, {0, 1, 0, 0}});
  }
  {
    // 2 x0 + 2 x1 = 3 over integers: no integral ratio.
    handprob f;
    f.addcol(0, 0, 5, 'I');
    f.addcol(0, 0, 5, 'I');
    f.addrow({{0, 2.0}, {1, 2.0}}, '=', 3.0);
    cases.push_back({"equation with non-integral ratios", f, {1, 1}, {0}, LS_NOOBJ, -1, {}});
  }
  {
    // Type 1 with three non-zero members: the first two are zeroed.
    handprob f = sosmodel(1);
    f.rows.clear();
    f.sense.clear();
    f.rhs.clear();
    f.obj.assign(4, 0.0);
    cases.push_back(
        {"type-1 set with three members", f, {1, 1, 0, 1}, {0}, LS_NOOBJ, 2, {0, 0, 0, 1}});
  }
  {
    // The only repair costs 2 against a gain of 1.5 so far: the chain would not improve.
    handprob f;
    f.addcol(2.0, 0, 5, 'I');
    f.addcol(0.0, 0, 5, 'C');
    f.addrow({{0, -1.0}, {1, 1.0}}, '<', 0.0);
    f.ub[1] = 1.0;
    f.lb[1] = 1.0;
    cases.push_back({"repair that loses the improvement", f, {0, 1}, {0}, -1.5, -1, {}});
    cases.push_back({"repair within the improvement", f, {0, 1}, {0}, -2.5, 1, {1, 1}});
  }
  for (repaircase &c : cases) {
    SCOPED_TRACE(c.name);
    const mipprob &p = c.f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, c.x, &wc);
    const std::vector<double> slack0 = st.slack;
    const std::vector<int32_t> count0 = st.count;
    double change = c.objchange;
    heurlsrepair(MIP_INF, model, static_cast<int32_t>(c.list.size()), c.list.data(), st.pt, nullptr,
                 nullptr, nullptr, &st.log,
                 &change, &wc);
    EXPECT_EQ(st.log.count, c.wantmoves);
    // The state is as on entry.
    EXPECT_EQ(st.x, c.x);
    for (size_t i = 0; i < slack0.size(); ++i) EXPECT_NEAR(st.slack[i], slack0[i], 1e-12);
    EXPECT_EQ(st.count, count0);
    if (c.wantmoves == 0) {
      EXPECT_EQ(change, c.objchange);
    }
    if (c.wantmoves <= 0) continue;
    for (int32_t k = 0; k < st.log.count; ++k) {
      heurlsapply(model, nullptr, st.pt, nullptr, st.log.cols[k], st.log.deltas[k], &wc);
    }
    EXPECT_EQ(st.x, c.wantrepaired);
    ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
    if (c.objchange > LS_NOOBJ) {
      EXPECT_LT(change, -1e-6);
    }
  }
}

TEST(LocalSearchPasses, OneOptAndShiftRepair) {
  workctr wc;
  workctrinit(&wc, 0);
  {
    SCOPED_TRACE("linear objective: up to the bound or as far as the rows allow, whole steps");
    handprob f;
    f.addcol(-1.0, 0, 7, 'I');   // bounded by its bound
    f.addcol(-2.0, 0, 10, 'I');  // bounded by the row: 3 x1 <= 10.5 - x0's share
    f.addcol(-1.0, 0, 10, 'I');  // in an equation: not moved
    f.addcol(1.0, -3, 10, 'I');  // positive cost: down to its bound
    f.addrow({{1, 3.0}}, '<', 10.5);
    f.addrow({{2, 1.0}, {3, 1.0}}, '<', 100.0);
    f.addrow({{2, 1.0}}, '=', 2.0);
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, {0, 0, 2, 0}, &wc);
    double v = 0.0;
    heurlsoneopt(model, st.pt, &v, &wc);
    EXPECT_EQ(st.x, (std::vector<double>{7, 3, 2, -3}));
    EXPECT_DOUBLE_EQ(v, -7.0 - 6.0 - 3.0);
    ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
  }
  {
    SCOPED_TRACE("quadratic objective: the nearest whole step to the minimum along the column");
    handprob f;
    f.addcol(-5.0, 0, 10, 'I');
    f.qr = {0};
    f.qc = {0};
    f.qv = {2.0};  // x^2 - 5 x: minimum at 2.5, floor(2.5 + 0.5) = 3
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, {0}, &wc);
    double v = 0.0;
    heurlsoneopt(model, st.pt, &v, &wc);
    EXPECT_EQ(st.x[0], 3.0);
    EXPECT_DOUBLE_EQ(v, 9.0 - 15.0);
  }
  {
    SCOPED_TRACE("a column unbounded in its improving direction stays");
    handprob f;
    f.addcol(-1.0, 0, 1e30, 'I');
    f.addcol(0.0, 0, 1, 'B');
    f.addrow({{0, -1.0}, {1, 1.0}}, '<', 0.0);
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, {0, 0}, &wc);
    double v = 0.0;
    heurlsoneopt(model, st.pt, &v, &wc);
    EXPECT_EQ(st.x, (std::vector<double>{0, 0}));
    EXPECT_EQ(v, 0.0);
  }
  {
    SCOPED_TRACE("SOS sets: one-opt adds members the set allows, shift and repair zeroes one");
    // Binaries x0, x1, x2 in a type-1 set, costs -1, -3, -2, and x3 (cost -1) beside x2 in a
    // type-2 set {x3, x2, x1}.
    handprob f;
    f.addcol(-1.0, 0, 1, 'B');
    f.addcol(-3.0, 0, 1, 'B');
    f.addcol(-2.0, 0, 1, 'B');
    f.addcol(-1.0, 0, 1, 'B');
    f.sostype = {1, 2};
    f.sos = {{0, 1, 2}, {3, 2, 1}};
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    // One-opt from zero: x0 enters the type-1 set, which then takes no other; x3 enters the
    // type-2 set.
    lsstate st(model, {0, 0, 0, 0}, &wc);
    double v = 0.0;
    heurlsoneopt(model, st.pt, &v, &wc);
    EXPECT_EQ(st.x, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(v, -2.0);
    ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
    // Shift and repair from there: x1 up breaks the type-1 set, zeroing x0 repairs it (gain 2);
    // x1 and x3 are not neighbours in the type-2 set, so that one is broken too and x3 goes.
    double w = 0.0;
    ASSERT_EQ(heurlsshiftrepair(nullptr, model, st.pt, &w, &wc), 0);
    EXPECT_EQ(st.x, (std::vector<double>{0, 1, 0, 0}));
    EXPECT_DOUBLE_EQ(w, -3.0 + 1.0 + 1.0);
    ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
  }
  {
    SCOPED_TRACE("shift and repair: an equation's column moves with a repair, a failed one not");
    // x0 + x1 = 1 binaries, costs 1 and 3, at x1 = 1: x1 down, x0 up repairs (gain 2).
    // x2 + x3 = 1 with x3 fixed at 0 by its bound, costs 0 and 4, at x2 = 1: no move.
    // x4 alone (cost -1, in no row): its unit step needs no repair and stays.
    handprob f;
    f.addcol(1.0, 0, 1, 'B');
    f.addcol(3.0, 0, 1, 'B');
    f.addcol(4.0, 0, 1, 'B');
    f.addcol(0.0, 0, 0, 'B');
    f.addcol(-1.0, 0, 3, 'I');
    f.addrow({{0, 1.0}, {1, 1.0}}, '=', 1.0);
    f.addrow({{2, 1.0}, {3, 1.0}}, '=', 1.0);
    const mipprob &p = f.build();
    lsmodel model(nullptr);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    lsstate st(model, {0, 1, 1, 0, 0}, &wc);
    double v = 0.0;
    ASSERT_EQ(heurlsshiftrepair(nullptr, model, st.pt, &v, &wc), 0);
    // One unit step per column and pass: x4 rises by one.
    EXPECT_EQ(st.x, (std::vector<double>{1, 0, 1, 0, 1}));
    EXPECT_DOUBLE_EQ(v, -2.0 - 1.0);
    ASSERT_NO_FATAL_FAILURE(expectmatchesfresh(model, st));
    // One-opt leaves the equations' columns.
    lsstate st2(model, {0, 1, 1, 0, 0}, &wc);
    double v2 = 0.0;
    heurlsoneopt(model, st2.pt, &v2, &wc);
    EXPECT_EQ(st2.x, (std::vector<double>{0, 1, 1, 0, 3}));
  }
}

// Incumbent improvement on a search set up on a model without presolve.
class LocalSearchImprove : public miptest::MipEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &d, workctr *wc, double feastol = 1e-6) {
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "FeasibilityTol", feastol), 0);
    workctrinit(wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, wc), 0);
    return search;
  }
  // Submits x as the search's incumbent and runs the heuristic at a fresh node.
  int run(mipsearch *s, const std::vector<double> &x, int32_t tag, double *lastobj, double *obj,
          workctr *wc) {
    int improved = 0;
    EXPECT_EQ(solsubmit(s, nullptr, x.data(), tag, &improved, wc), 0);
    EXPECT_EQ(improved, 1);
    mipnode *node = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
    const int rc = heurimprovesol(node, nullptr, nullptr, lastobj, obj, wc);
    noderelease(env, node, nullptr, NODE_GONE);
    return rc;
  }
};

bool isfeasible(const miptest::mipdef &d, const double *x) {
  std::vector<double> y(x, x + d.obj.size());
  for (size_t j = 0; j < y.size(); ++j) {
    if (y[j] < d.lb[j] - 1e-9 || y[j] > d.ub[j] + 1e-9) return false;
    if (d.vtype[j] != 'C' && std::fabs(y[j] - std::round(y[j])) > 1e-9) return false;
  }
  return miptest::feasible(d, y);
}

TEST_F(LocalSearchImprove, SubmittedPointsAreFeasibleNeverWorseAndRepeatable) {
  int improvements = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const miptest::mipdef d = miptest::randommip(rng, 6, 4, seed % 2 == 0 ? 1 : 3);
    const auto points = miptest::feasiblepoints(d);
    if (points.empty()) continue;
    // Start from the worst feasible point.
    const auto worst =
        std::max_element(points.begin(), points.end(), [&](const auto &a, const auto &b) {
          return miptest::pointobjective(d, a) < miptest::pointobjective(d, b);
        });
    double best = 1e100;
    for (const auto &pt : points) best = std::min(best, miptest::pointobjective(d, pt));
    // Two runs of the same set-up: the second must repeat the first exactly.
    std::vector<double> firstinc;
    double firstwork = 0.0;
    for (int rep = 0; rep < 2; ++rep) {
      workctr wc;
      mipsearch *s = setup(d, &wc);
      ASSERT_NE(s, nullptr);
      const double z = miptest::pointobjective(d, *worst);
      double last = 0.5;  // no incumbent had this objective
      double obj = 0.0;
      ASSERT_EQ(run(s, *worst, SOL_HEURISTIC, &last, &obj, &wc), 0);
      EXPECT_EQ(last, z);
      const double *inc = mipincumbentx(s);
      ASSERT_NE(inc, nullptr);
      EXPECT_TRUE(isfeasible(d, inc));
      const double incobj = mipbestsolobj(s);
      EXPECT_LE(incobj, z + 1e-9);
      EXPECT_GE(incobj, best - 1e-9);
      if (obj < 1e100) {
        improvements += rep == 0 ? 1 : 0;
        EXPECT_LT(obj, z - 1e-6);
        EXPECT_NEAR(incobj, obj, 1e-9);
        EXPECT_EQ(mipincumbenttag(s), LS_IMPROVEID | LS_SOLFLAG);
      } else {
        EXPECT_EQ(incobj, z);
      }
      const std::vector<double> got(inc, inc + d.obj.size());
      if (rep == 0) {
        firstinc = got;
        firstwork = wc.work;
      } else {
        EXPECT_EQ(got, firstinc);
        EXPECT_EQ(wc.work, firstwork);
      }
      mipfree(env, &s);
    }
  }
  EXPECT_GT(improvements, 5);
}

TEST_F(LocalSearchImprove, EachIncumbentOnceAndSameRunsAlike) {
  // x0 + x1 = 1 binaries with costs 1 and 3, x2 in [0, 4] with cost -1 below x2 <= 2.5 + x0.
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(3, 0, 1, 'B');
  d.addcol(-1, 0, 4, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 1.0});
  d.rows.push_back({{{2, 1.0}, {0, -1.0}}, '<', 2.5});
  std::vector<double> first;
  double firstwork = 0.0;
  for (int rep = 0; rep < 2; ++rep) {
    SCOPED_TRACE(rep);
    workctr wc;
    mipsearch *s = setup(d, &wc);
    ASSERT_NE(s, nullptr);
    double last = 0.0;
    double obj = 0.0;
    ASSERT_EQ(run(s, {0, 1, 0}, SOL_HEURISTIC, &last, &obj, &wc), 0);
    // One-opt raises x2 to 2 (the row allows 2.5); shift and repair swaps x1 for x0, and then
    // finds room for one more unit of x2: the objective goes from 3 to 1 - 3 = -2.
    EXPECT_DOUBLE_EQ(obj, -2.0);
    const double *inc = mipincumbentx(s);
    ASSERT_NE(inc, nullptr);
    const std::vector<double> got(inc, inc + 3);
    EXPECT_EQ(got, (std::vector<double>{1, 0, 3}));
    EXPECT_TRUE(isfeasible(d, inc));
    if (rep == 0) {
      first = got;
      firstwork = wc.work;
    } else {
      EXPECT_EQ(got, first);
      EXPECT_EQ(wc.work, firstwork);
    }
    // The same incumbent again: nothing runs.
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    last = mipbestsolobj(s);
    const double before = wc.work;
    ASSERT_EQ(heurimprovesol(node, nullptr, nullptr, &last, &obj, &wc), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(wc.work, before);
    noderelease(env, node, nullptr, NODE_GONE);
    mipfree(env, &s);
  }
}

TEST_F(LocalSearchImprove, LocalSearchPointsGetOneOptOnly) {
  // Only shift and repair improves (1, 0) -> (0, 1): both columns sit in the equation.
  miptest::mipdef d;
  d.addcol(3, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 1.0});
  struct tagcase {
    int32_t tag;
    double want;
  };
  for (const tagcase &c : {tagcase{SOL_HEURISTIC, 1.0}, tagcase{LS_IMPROVEID | LS_SOLFLAG, 1e100},
                           tagcase{29, 1e100}, tagcase{SOL_HEURISTIC | 0x2000, 1e100}}) {
    SCOPED_TRACE(c.tag);
    workctr wc;
    mipsearch *s = setup(d, &wc);
    ASSERT_NE(s, nullptr);
    double obj = 0.0;
    ASSERT_EQ(run(s, {1, 0}, c.tag, nullptr, &obj, &wc), 0);
    EXPECT_EQ(obj, c.want);
    mipfree(env, &s);
  }
}

// A repair may leave a row short of its right-hand side by less than the moves' own margin of
// 1e-6; with a tighter FeasibilityTol such a point must not become the incumbent.
TEST_F(LocalSearchImprove, SubmittedPointsMeetTheFeasibilityTolerance) {
  // x0 + x1 = 1 binaries with costs 1 and 3; 0.3 x0 + 0.7 x2 <= 0.2999995 with x2 integer in
  // [-1, 1] at 0. Swapping x1 for x0 leaves the second row violated by 5e-7, and no continuous
  // column can take that up.
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(3, 0, 1, 'B');
  d.addcol(0, -1, 1, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 1.0});
  d.rows.push_back({{{0, 0.3}, {2, 0.7}}, '<', 0.2999995});
  for (const double tol : {1e-7, 1e-6}) {
    SCOPED_TRACE(tol);
    workctr wc;
    mipsearch *s = setup(d, &wc, tol);
    ASSERT_NE(s, nullptr);
    double obj = 0.0;
    ASSERT_EQ(run(s, {0, 1, 0}, SOL_HEURISTIC, nullptr, &obj, &wc), 0);
    const double *inc = mipincumbentx(s);
    ASSERT_NE(inc, nullptr);
    const double excess = 0.3 * inc[0] + 0.7 * inc[2] - 0.2999995;
    EXPECT_LE(excess, tol);
    if (tol >= 1e-6) {
      EXPECT_EQ(obj, 1.0);
    }
    mipfree(env, &s);
  }
}

// Seeded tiny models with a type-1 or type-2 SOS over four of the columns: the improved
// incumbent satisfies rows, bounds, integrality and the set.
TEST_F(LocalSearchImprove, SubmittedPointsKeepTheirSosSets) {
  int improvements = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed + 100);
    const miptest::mipdef d = miptest::randommip(rng, 6, 3, 2);
    const int type = seed % 2 == 0 ? 1 : 2;
    const std::vector<int> members = {0, 2, 3, 5};
    auto sosok = [&](const double *x) {
      int first = -1;
      int last = -1;
      for (int q = 0; q < 4; ++q) {
        if (std::fabs(x[members[static_cast<size_t>(q)]]) > 1e-9) {
          if (first < 0) first = q;
          last = q;
        }
      }
      return first < 0 || last - first < type;
    };
    std::vector<std::vector<double>> points;
    for (const auto &pt : miptest::feasiblepoints(d)) {
      if (sosok(pt.data())) points.push_back(pt);
    }
    if (points.empty()) continue;
    const auto worst =
        std::max_element(points.begin(), points.end(), [&](const auto &a, const auto &b) {
          return miptest::pointobjective(d, a) < miptest::pointobjective(d, b);
        });
    ZLVmodel *m = build(d);
    const int types[1] = {type};
    const int beg[1] = {0};
    const double weight[4] = {1, 2, 3, 4};
    ASSERT_EQ(ZLVaddsos(m, 1, 4, types, beg, members.data(), weight), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    const double z = miptest::pointobjective(d, *worst);
    double obj = 0.0;
    ASSERT_EQ(run(s, *worst, SOL_HEURISTIC, nullptr, &obj, &wc), 0);
    const double *inc = mipincumbentx(s);
    ASSERT_NE(inc, nullptr);
    EXPECT_TRUE(isfeasible(d, inc));
    EXPECT_TRUE(sosok(inc));
    EXPECT_LE(mipbestsolobj(s), z + 1e-9);
    if (obj < 1e100) ++improvements;
    mipfree(env, &s);
  }
  EXPECT_GT(improvements, 3);
}

// The run is skipped while the heuristic's slot stopwatch holds more than 0.2 x the search's
// total work + 1e9.
TEST_F(LocalSearchImprove, SlotWorkGate) {
  miptest::mipdef d;
  d.addcol(3, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 1.0});
  for (const double slotwork : {2e9, 0.0}) {
    SCOPED_TRACE(slotwork);
    workctr wc;
    mipsearch *s = setup(d, &wc);
    ASSERT_NE(s, nullptr);
    int improved = 0;
    ASSERT_EQ(
        solsubmit(s, nullptr, std::vector<double>{1, 0}.data(), SOL_HEURISTIC, &improved, &wc), 0);
    std::vector<stopwatch> slots(MIPSW_HEURSLOTS);
    for (stopwatch &w : slots) swinit(&w, 0);
    slots[LS_IMPROVEID].work = slotwork;
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    double last = 0.0;
    double obj = 0.0;
    ASSERT_EQ(heurimprovesol(node, nullptr, slots.data(), &last, &obj, &wc), 0);
    noderelease(env, node, nullptr, NODE_GONE);
    EXPECT_EQ(last, slotwork > 0.0 ? 0.0 : 3.0);
    EXPECT_EQ(obj, slotwork > 0.0 ? 1e100 : 1.0);
    mipfree(env, &s);
  }
}

TEST(LocalSearchTable, RegisteredUnderItsIdentifier) {
  const heurrow *r = heurlookup(LS_IMPROVEID);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->entry, &heurimprovesolentry);
}

}  // namespace
