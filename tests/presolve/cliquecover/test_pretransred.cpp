// Transitive reduction of two-entry implication rows: the worked cases (an implied row of a
// chain, merges of a cycle, a literal equivalent to its complement, the continuous range limit,
// difference rows between general integers), and on seeded small models no feasible point cut
// off and the optimum kept by the whole presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/cliquecover/pretransred.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prewmodel.h"
#include "presolve/driver/predrvsteps.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

premodeldef typed(std::vector<char> types, std::vector<double> lb, std::vector<double> ub,
                  std::vector<std::vector<double>> rows, std::vector<double> rhs) {
  premodeldef d;
  d.obj.assign(types.size(), 0.0);
  d.types = std::move(types);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses.assign(d.rows.size(), '<');
  d.rhs = std::move(rhs);
  return d;
}

premodeldef binaries(int n, std::vector<std::vector<double>> rows, std::vector<double> rhs) {
  return typed(std::vector<char>(static_cast<size_t>(n), 'B'),
               std::vector<double>(static_cast<size_t>(n), 0.0),
               std::vector<double>(static_cast<size_t>(n), 1.0), std::move(rows), std::move(rhs));
}

// The working model after pretransred, with the presolve parameter value given.
struct reduced {
  int rc = -1;
  std::vector<int32_t> rowcnt, colcnt;
  std::vector<double> lb, ub;
  int32_t infcol = -1;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
};
reduced runtrans(const premodeldef &d, int param = -1) {
  premodel pm(d);
  ZLVsetintparam(pm.env(), "ZELV_PAR_PRETRANSRED", param);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  reduced s;
  if (w == nullptr) return s;
  EXPECT_EQ(preintround(w, w->ncols, w->lb, w->ub, w->coltype), 0);
  prerowact(w, w->env, 0, nullptr);
  w->infcol = -1;
  s.rc = pretransred(w, w->env);
  EXPECT_EQ(wcheck(w), "");
  s.rowcnt.assign(w->rowcnt, w->rowcnt + w->nrows);
  s.colcnt.assign(w->colcnt, w->colcnt + w->ncols);
  s.lb.assign(w->lb, w->lb + w->ncols);
  s.ub.assign(w->ub, w->ub + w->ncols);
  s.infcol = w->infcol;
  for (int32_t i = 0; i < w->nrows; ++i) {
    std::vector<double> a(static_cast<size_t>(w->ncols), 0.0);
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) a[static_cast<size_t>(e->col)] += e->coef;
    }
    s.rows.push_back(a);
    s.rhs.push_back(w->rhs[i]);
  }
  return s;
}

TEST(PreTransRed, RowImpliedByAChainGoes) {
  const reduced s = runtrans(binaries(3, {{1, -1, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}));
  ASSERT_EQ(s.rc, 0);
  EXPECT_GE(s.rowcnt[0], 0);
  EXPECT_GE(s.rowcnt[1], 0);
  EXPECT_LT(s.rowcnt[2], 0) << "x0 <= x2 follows from x0 <= x1 <= x2";
}

TEST(PreTransRed, CycleMergesTheMembersColumn) {
  const reduced s = runtrans(binaries(2, {{1, -1}, {-1, 1}}, {0, 0}));
  ASSERT_EQ(s.rc, 0);
  EXPECT_GE(s.colcnt[0], 0);
  EXPECT_EQ(s.colcnt[1], PRE_COLSUBST) << "x1 goes into x0";
}

TEST(PreTransRed, ComplementCycleSubstitutesTheComplement) {
  // x0 + x1 <= 1 and x0 + x1 >= 1: x0 = 1 - x1.
  const reduced s = runtrans(binaries(3, {{1, 1, 0}, {-1, -1, 0}, {1, 0, 1}}, {1, -1, 1}));
  ASSERT_EQ(s.rc, 0);
  EXPECT_TRUE((s.colcnt[0] == PRE_COLSUBST) != (s.colcnt[1] == PRE_COLSUBST));
  // The third row x0 + x2 <= 1 now reads over the column that stays: with x0 = 1 - x1 it is
  // -x1 + x2 <= 0.
  if (s.colcnt[0] == PRE_COLSUBST) {
    EXPECT_DOUBLE_EQ(s.rows[2][1], -1.0);
    EXPECT_DOUBLE_EQ(s.rhs[2], 0.0);
  }
}

TEST(PreTransRed, LiteralEquivalentToItsComplementIsInfeasible) {
  // x -> y -> not x (x + y <= 1) -> z -> x.
  const premodeldef d =
      binaries(3, {{1, -1, 0}, {1, 1, 0}, {-1, 0, -1}, {-1, 0, 1}}, {0, 1, -1, 0});
  ASSERT_EQ(enumerate(d).value, NOPOINT);
  const reduced s = runtrans(d);
  EXPECT_EQ(s.rc, 3);
  EXPECT_EQ(s.infcol, 0);
}

TEST(PreTransRed, ContinuousRangeLimit) {
  struct tcase {
    double ub;
    bool enters;
  };
  for (const tcase c : {tcase{10.0, true}, tcase{10000.0, true}, tcase{20000.0, false}}) {
    SCOPED_TRACE(c.ub);
    // x_c - ub * y <= 0: x_c at its upper bound implies y = 1.
    premodeldef d = typed({'C', 'B'}, {0, 0}, {c.ub, 1}, {{1, -c.ub}}, {0});
    premodel pm(d);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(preintround(w, w->ncols, w->lb, w->ub, w->coltype), 0);
    std::vector<int32_t> outdeg(4);
    std::vector<int64_t> starts(5);
    int32_t *tg = nullptr;
    int32_t *rw = nullptr;
    int64_t narcs = -1;
    ASSERT_EQ(pretransgraph(w->env, w, 1, outdeg.data(), starts.data(), &tg, &rw, &narcs, nullptr,
                            nullptr),
              0);
    EXPECT_EQ(narcs, c.enters ? 2 : 0);
    if (c.enters) {
      ASSERT_EQ(outdeg[0], 1);
      EXPECT_EQ(tg[starts[0]], 1) << "upper bound of x_c -> y = 1";
      EXPECT_EQ(tg[starts[3]], 2) << "y = 0 -> x_c at its lower bound";
    }
    envfree(w->env, tg);
    envfree(w->env, rw);
  }
}

TEST(PreTransRed, DifferenceRowsBetweenIntegersNeedTheSecondMode) {
  const premodeldef d = typed({'I', 'I'}, {0, 2}, {5, 8}, {{1, -1}, {-1, 1}}, {0, 0});
  {
    const reduced s = runtrans(d, 2);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.colcnt[1], PRE_COLSUBST);
    EXPECT_DOUBLE_EQ(s.lb[0], 2.0) << "the bounds intersect";
    EXPECT_DOUBLE_EQ(s.ub[0], 5.0);
  }
  for (int param : {-1, 1}) {
    SCOPED_TRACE(param);
    const reduced s = runtrans(d, param);
    ASSERT_EQ(s.rc, 0);
    EXPECT_GE(s.colcnt[1], 0) << "mode 2 is off below 2";
    EXPECT_DOUBLE_EQ(s.lb[0], 0.0);
  }
}

TEST(PreTransRed, DriverGate) {
  // The chain x0 <= x1 <= x2 <= x3 with its three implied rows, under two knapsack rows: the
  // implied rows go with the reduction on (its default) and stay with it off.
  premodeldef d = binaries(5,
                           {{1, -1, 0, 0, 0},
                            {0, 1, -1, 0, 0},
                            {0, 0, 1, -1, 0},
                            {1, 0, -1, 0, 0},
                            {0, 1, 0, -1, 0},
                            {1, 0, 0, -1, 0},
                            {3, 2, 4, 3, 2},
                            {1, 4, 2, 1, 3}},
                           {0, 0, 0, 0, 0, 0, 7, 6});
  d.obj = {5, 4, 6, 5, 3};
  d.sense = -1;
  std::vector<size_t> rows;
  for (int on : {-1, 0}) {
    SCOPED_TRACE(on);
    premodel pm(d);
    ZLVsetintparam(pm.env(), "ZELV_PAR_PRETRANSRED", on);
    ZLVsetintparam(pm.env(), "DualReductions", 0);
    // Other steps that also find the implied rows stay off in both runs.
    for (const char *p :
         {"ZELV_PAR_PREPROBE", "ZELV_PAR_PREGUBPROBE", "ZELV_PAR_PRECLIQUE", "ZELV_PAR_PREDOMINATE",
          "ZELV_PAR_PRESUBSUME", "ZELV_PAR_PRECOVERS", "ZELV_PAR_PRETWOROWS"}) {
      ZLVsetintparam(pm.env(), p, 0);
    }
    workctr work;
    workctrinit(&work, 0);
    int status = -1;
    ASSERT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
    ASSERT_EQ(status, 0);
    ASSERT_NE(pm.model()->presolved, nullptr);
    double objcon = 0;
    rows.push_back(readback(pm.model()->presolved, &objcon).rows.size());
  }
  EXPECT_LT(rows[0], rows[1]) << rows[0] << " " << rows[1];
  for (int dual : {0, 1}) checkpresolvedoptimum(d, dual);
}

// A seeded small model: binaries, one or two general integers and maybe a continuous column,
// with implication rows of every accepted form, difference rows between the integers, one
// general row, and sometimes an SOS1 set.
premodeldef randomimplmodel(uint32_t seed, bool continuous) {
  std::mt19937 rng(seed);
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
  const int nb = 4 + pick(5);
  const int ni = 1 + pick(2);
  const int nc = continuous ? pick(2) : 0;
  const int n = nb + ni + nc;
  premodeldef d;
  d.sense = seed % 2 == 0 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const bool bin = j < nb;
    const bool integer = j >= nb && j < nb + ni;
    d.types.push_back(bin ? 'B' : integer ? 'I' : 'C');
    d.lb.push_back(integer ? pick(2) : 0);
    d.ub.push_back(bin ? 1 : integer ? 2 + pick(2) : 2);
    d.obj.push_back(pick(9) - 4);
  }
  auto row = [&]() { return std::vector<double>(static_cast<size_t>(n), 0.0); };
  const int nrows = 6 + pick(8);
  for (int q = 0; q < nrows; ++q) {
    const int a = pick(nb);
    int b = pick(nb - 1);
    if (b >= a) ++b;
    std::vector<double> r = row();
    switch (pick(3)) {
      case 0:  // x_a <= x_b
        r[static_cast<size_t>(a)] = 1, r[static_cast<size_t>(b)] = -1;
        d.rhs.push_back(0);
        break;
      case 1:  // x_a + x_b <= 1
        r[static_cast<size_t>(a)] = 1, r[static_cast<size_t>(b)] = 1;
        d.rhs.push_back(1);
        break;
      default:  // x_a + x_b >= 1
        r[static_cast<size_t>(a)] = -1, r[static_cast<size_t>(b)] = -1;
        d.rhs.push_back(-1);
        break;
    }
    d.rows.push_back(r);
  }
  for (int q = pick(3); q > 0 && ni >= 1; --q) {
    // Difference rows among the integers and a binary.
    const int a = nb + pick(ni);
    int b = pick(ni + 1) == 0 ? pick(nb) : nb + pick(ni);
    if (b == a) b = (a + 1 - nb) % ni + nb;
    if (b == a) continue;
    std::vector<double> r = row();
    r[static_cast<size_t>(a)] = 1;
    r[static_cast<size_t>(b)] = -1;
    d.rows.push_back(r);
    d.rhs.push_back(0);
    std::vector<double> back = row();
    back[static_cast<size_t>(a)] = -1;
    back[static_cast<size_t>(b)] = 1;
    if (pick(2) == 0) d.rows.push_back(back), d.rhs.push_back(0);
  }
  if (nc > 0) {
    // x_c - 2 x_b <= 0 and its way back: x_c = 2 x_b when both are there.
    const int c = n - 1;
    const int b = pick(nb);
    std::vector<double> r = row();
    r[static_cast<size_t>(c)] = 1;
    r[static_cast<size_t>(b)] = -2;
    d.rows.push_back(r);
    d.rhs.push_back(0);
    if (pick(2) == 0) {
      std::vector<double> back = row();
      back[static_cast<size_t>(c)] = -1;
      back[static_cast<size_t>(b)] = 2;
      d.rows.push_back(back);
      d.rhs.push_back(0);
    }
  }
  std::vector<double> r = row();
  double top = 0;
  for (int j = 0; j < n; ++j) {
    r[static_cast<size_t>(j)] = pick(5) - 1;
    top += std::max(r[static_cast<size_t>(j)], 0.0) * d.ub[static_cast<size_t>(j)];
  }
  d.rows.push_back(r);
  d.rhs.push_back(std::floor(0.6 * top));
  d.senses.assign(d.rows.size(), '<');
  // Now and then an SOS1 set over two binaries: its members never go.
  if (pick(3) == 0) d.sos.push_back({1, {pick(nb / 2), nb / 2 + pick(nb - nb / 2)}});
  return d;
}

bool wfeasible(const prewmodel *w, const std::vector<double> &x) {
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] < 0 && w->colcnt[j] != PRE_COLEMPTY && w->colcnt[j] != PRE_COLFIXED) {
      continue;  // substituted: its value follows from the column it went into
    }
    const double v = x[static_cast<size_t>(j)];
    if (v < w->lb[j] - 1e-9 || v > w->ub[j] + 1e-9) return false;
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

// No point of the box (continuous columns on a grid of 0.5) that meets the model is cut off:
// merged columns keep the relation every feasible point already has.
TEST(PreTransRedSoundness, NoFeasiblePointCutOff) {
  int changed = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    const premodeldef d = randomimplmodel(seed, true);
    premodel pm(d);
    ZLVsetintparam(pm.env(), "ZELV_PAR_PRETRANSRED", seed % 2 == 0 ? 2 : -1);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(preintround(w, w->ncols, w->lb, w->ub, w->coltype), 0);
    prerowact(w, w->env, 0, nullptr);
    const int32_t rows0 = w->ndelrows;
    const int32_t cols0 = w->ndelcols;
    const int rc = pretransred(w, w->env);
    ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    ASSERT_EQ(wcheck(w), "");
    if (w->ndelrows != rows0 || w->ndelcols != cols0) ++changed;
    const int n = static_cast<int>(d.obj.size());
    std::vector<double> x(d.lb);
    for (;;) {
      const bool before = violation(d, x, true) <= 1e-9;
      if (before) {
        ASSERT_EQ(rc, 0) << "an infeasible verdict on a feasible model";
        ASSERT_TRUE(wfeasible(w, x)) << "a feasible point is cut off";
      }
      int j = 0;
      for (; j < n; ++j) {
        const double step = d.types[static_cast<size_t>(j)] == 'C' ? 0.5 : 1.0;
        if (x[static_cast<size_t>(j)] + step <= d.ub[static_cast<size_t>(j)] + 1e-9) {
          x[static_cast<size_t>(j)] += step;
          break;
        }
        x[static_cast<size_t>(j)] = d.lb[static_cast<size_t>(j)];
      }
      if (j == n) break;
    }
  }
  EXPECT_GT(changed, 200) << "the reduction should act on most of these models";
}

// The whole presolve with the reduction (both modes) keeps the enumerated optimum and
// uncrushes to a feasible point of the original.
TEST(PreTransRedSoundness, PresolveKeepsTheOptimum) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    const premodeldef d = randomimplmodel(seed, false);
    checkpresolvedoptimum(d, static_cast<int>(seed % 3 != 0), false,
                          {{"ZELV_PAR_PRETRANSRED", seed % 2 == 0 ? 2 : -1}});
  }
}

}  // namespace
}  // namespace zelvon::test
