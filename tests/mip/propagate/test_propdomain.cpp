// Propagation soundness: on random tiny MIPs no bound that propagation derives, at the root or
// under branching bounds, excludes a feasible integer point, and the infeasible flag is set only
// when there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "enumerate.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class Propagation : public miptest::MipEnv {};

// The domain's bounds hold every point that satisfies the given column bounds, and so do the
// bounds of the problem rows' slacks (rhs - activity).
void expectsound(const propdomain *dom, const std::vector<std::vector<double>> &points,
                 const std::vector<double> &lb, const std::vector<double> &ub) {
  int kept = 0;
  for (const auto &x : points) {
    bool inside = true;
    for (size_t j = 0; j < x.size(); ++j) inside = inside && x[j] >= lb[j] && x[j] <= ub[j];
    if (!inside) continue;
    ++kept;
    ASSERT_EQ(dom->infeasible, 0) << "a feasible point exists";
    for (size_t j = 0; j < x.size(); ++j) {
      ASSERT_GE(x[j], dom->lb[j] - 1e-9) << "column " << j;
      ASSERT_LE(x[j], dom->ub[j] + 1e-9) << "column " << j;
    }
    for (int32_t i = 0; i < dom->m; ++i) {
      const double slack = dom->prob->rhs[i] - mipprobrowact(*dom->prob, i, x.data());
      ASSERT_GE(slack, dom->lb[dom->n + i] - 1e-9) << "slack of row " << i;
      ASSERT_LE(slack, dom->ub[dom->n + i] + 1e-9) << "slack of row " << i;
    }
  }
  (void)kept;
}

// Slack types as the search gives them: 'I' for a row over integer columns with integral
// coefficients and right-hand side, else 'C'.
std::vector<char> integralslacks(const mipprob &p) {
  std::vector<char> t(static_cast<size_t>(p.m), 'I');
  for (int32_t i = 0; i < p.m; ++i) {
    bool integral = p.rhs[i] == std::floor(p.rhs[i]);
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      integral = integral && p.vtype[p.rind[k]] != 'C' && p.rval[k] == std::floor(p.rval[k]);
    }
    t[static_cast<size_t>(i)] = integral ? 'I' : 'C';
  }
  return t;
}

TEST_F(Propagation, DerivedBoundsKeepEveryFeasiblePoint) {
  std::mt19937 rng(12345);
  int infeasiblemodels = 0;
  int tightened = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 4 + trial % 5;
    const int maxval = trial % 3 == 0 ? 2 : 1;
    miptest::mipdef s = miptest::randommip(rng, n, 2 + trial % 4, maxval);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    workctr wc;
    workctrinit(&wc, 0);
    propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
    ASSERT_NE(dom, nullptr);
    // Every other model with integral slacks, whose derived slack bounds are rounded.
    const std::vector<char> slacks = integralslacks(p);
    if (trial % 2 == 1) {
      dom->slacktype = slacks.data();
      propdomload(dom, p.lb, p.ub, &wc);
    }
    const auto points = miptest::feasiblepoints(s);
    expectsound(dom, points, s.lb, s.ub);
    propqueueall(dom);
    proppropagatek(dom, &wc);
    if (points.empty()) ++infeasiblemodels;
    expectsound(dom, points, s.lb, s.ub);
    for (int j = 0; j < n; ++j) tightened += dom->lb[j] > s.lb[j] || dom->ub[j] < s.ub[j];
    // Nodes: branch on each column at each value, propagate, compare, undo.
    propdomcommit(dom);
    for (int j = 0; j < n && dom->infeasible == 0; ++j) {
      for (double v = s.lb[j]; v <= s.ub[j]; v += 1) {
        std::vector<double> lb = s.lb;
        std::vector<double> ub = s.ub;
        lb[j] = ub[j] = v;
        propchgbound(dom, j, '=', v, &wc);
        proppropagatek(dom, &wc);
        expectsound(dom, points, lb, ub);
        propdomundo(dom, &wc);
        for (int k = 0; k < n; ++k) {
          ASSERT_EQ(dom->lb[k], dom->clb[k]);
          ASSERT_EQ(dom->ub[k], dom->cub[k]);
        }
      }
    }
    // A dive: fix the columns one by one, committing after each; every commit, and the one
    // after a reload of the bounds, leaves the committed bounds equal to the current ones over
    // columns and slacks, and an undo returns to them.
    auto committed = [&]() {
      const int32_t e = dom->n + propdomrows(dom);
      for (int32_t k = 0; k < e; ++k) {
        if (dom->lb[k] != dom->clb[k] || dom->ub[k] != dom->cub[k]) return false;
      }
      return true;
    };
    for (int round = 0; round < 2; ++round) {
      for (int j = 0; j < n && dom->infeasible == 0; ++j) {
        const double v = round == 0 ? dom->lb[j] : dom->ub[j];
        propchgbound(dom, j, '=', v, &wc);
        proppropagatek(dom, &wc);
        if (j % 2 == 1) {
          propdomundo(dom, &wc);
          EXPECT_TRUE(committed()) << "undo at column " << j;
          continue;
        }
        propdomcommit(dom);
        EXPECT_TRUE(committed()) << "commit at column " << j;
      }
      propdomload(dom, p.lb, p.ub, &wc);
      EXPECT_TRUE(committed()) << "reload";
    }
    propdomfree(env, &dom);
    mipprobfree(env, &p);
  }
  // The random set is not trivial: some models are infeasible, and bounds do get tightened.
  EXPECT_GT(infeasiblemodels, 0);
  EXPECT_GT(tightened, 0);
}

// A clique {x3, x5, ~x7} of a hand-made table over eight binaries without rows: fixing x3 to 1
// puts x5 at 0 and x7 at 1; fixing x3 to 0 leaves both alone.
TEST_F(Propagation, FixingALiteralFalsifiesItsCliquePartners) {
  miptest::mipdef s;
  s.obj.assign(8, 1.0);
  ZLVmodel *m = build(s);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  workctr wc;
  workctrinit(&wc, 0);
  int64_t beg[2] = {0, 3};
  int32_t members[3] = {3, 5, ~7};
  std::vector<int32_t> litbeg(17, 0);
  int32_t litcliques[3] = {0, 0, 0};
  // Literal slots: c for x_c = 1, 8 + c for x_c = 0; slots 3, 5 and 15 hold the clique.
  for (int k = 0; k <= 16; ++k) litbeg[k] = (k > 3) + (k > 5) + (k > 15);
  mipcliquetab tab{};
  tab.n = 8;
  tab.count = 1;
  tab.beg = beg;
  tab.members = members;
  tab.nmembers = 3;
  tab.litbeg = litbeg.data();
  tab.litcliques = litcliques;
  propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
  ASSERT_NE(dom, nullptr);
  EXPECT_EQ(propdomsetcliques(dom, &tab, &wc), 0);
  EXPECT_EQ(propchgbound(dom, 3, '>', 1.0, &wc), 0);
  EXPECT_EQ(dom->ub[5], 0.0);
  EXPECT_EQ(dom->lb[7], 1.0);
  propdomundo(dom, &wc);
  EXPECT_EQ(propchgbound(dom, 3, '<', 0.0, &wc), 0);
  EXPECT_EQ(dom->ub[5], 1.0);
  EXPECT_EQ(dom->lb[7], 0.0);
  propdomundo(dom, &wc);
  // Beyond a depth of 1000 a change takes no clique steps.
  EXPECT_EQ(propchgbound(dom, 3, '>', 1.0, 2, 1001, &wc), 0);
  EXPECT_EQ(dom->ub[5], 1.0);
  propdomundo(dom, &wc);
  EXPECT_EQ(propchgbound(dom, 3, '>', 1.0, 2, 1000, &wc), 0);
  EXPECT_EQ(dom->ub[5], 0.0);
  propdomundo(dom, &wc);
  // Two literals of the clique true at once: infeasible.
  EXPECT_EQ(propchgbound(dom, 7, '<', 0.0, &wc), 0);
  EXPECT_EQ(dom->ub[3], 0.0);
  EXPECT_EQ(propchgbound(dom, 3, '>', 1.0, &wc), 1);
  propdomfree(env, &dom);
  mipprobfree(env, &p);
}

// With the cliques the search derives from knapsack rows, fixings under every single branching
// bound keep every feasible point.
TEST_F(Propagation, CliqueStepsKeepEveryFeasiblePoint) {
  std::mt19937 rng(8080);
  int withcliques = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = miptest::randommip(rng, 8, 3, 1);
    // A knapsack row with heavy items gives cliques beyond the rows' own propagation.
    std::uniform_int_distribution<int> w(2, 7);
    miptest::row k;
    for (int j = 0; j < 8; ++j) k.terms.push_back({j, static_cast<double>(w(rng))});
    k.sense = '<';
    k.rhs = 9;
    s.rows.push_back(k);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    withcliques += search->cliques != nullptr && search->cliques->count > 0;
    const propdomain *global = search->domain->dom;
    expectsound(global, points, s.lb, s.ub);
    propdomain *dom = propdomcreate(env, &search->prob, global->lb, global->ub, &wc);
    ASSERT_NE(dom, nullptr);
    propdomcopy(dom, global, &wc);
    for (int j = 0; j < 8 && dom->infeasible == 0; ++j) {
      for (double v = 0; v <= 1; v += 1) {
        if (v < dom->lb[j] || v > dom->ub[j]) continue;
        std::vector<double> lb = s.lb;
        std::vector<double> ub = s.ub;
        lb[j] = ub[j] = v;
        propchgbound(dom, j, '=', v, &wc);
        proppropagatek(dom, &wc);
        expectsound(dom, points, lb, ub);
        propdomundo(dom, &wc);
      }
    }
    propdomfree(env, &dom);
    mipfree(env, &search);
  }
  EXPECT_GT(withcliques, 20);
}

// A random model of binaries and small general integers linked by variable-bound rows
// (x_c <= u z_b, x_c >= l z_b), so that the search derives implications between them.
miptest::mipdef linkedmip(std::mt19937 &rng, int nbin, int nint) {
  miptest::mipdef s = miptest::randommip(rng, nbin + nint, 2, 1);
  std::uniform_int_distribution<int> top(2, 4);
  std::uniform_int_distribution<int> pick(0, nbin - 1);
  std::uniform_int_distribution<int> coin(0, 2);
  for (int c = nbin; c < nbin + nint; ++c) {
    s.vtype[c] = 'I';
    s.lb[c] = 0;
    s.ub[c] = 4;
    const int b = pick(rng);
    const int kind = coin(rng);
    if (kind == 0) {
      s.rows.push_back({{{c, 1.0}, {b, -static_cast<double>(top(rng))}}, '<', 0.0});
    } else if (kind == 1) {
      // x_c >= 2 when z_b = 1: x_c - 2 z_b >= 0.
      s.rows.push_back({{{c, 1.0}, {b, -2.0}}, '>', 0.0});
    } else {
      // x_c <= 1 when z_b = 0: x_c - 3 z_b <= 1.
      s.rows.push_back({{{c, 1.0}, {b, -3.0}}, '<', 1.0});
    }
  }
  return s;
}

// The bound changes of a single branching step (a binary fixed, or a general integer's bound
// moved) with the implication steps they trigger keep every feasible point, both right after the
// bound change and after the propagation loop.
TEST_F(Propagation, ImplicationStepsKeepEveryFeasiblePoint) {
  std::mt19937 rng(4711);
  int withimplications = 0;
  int fixedbyimplication = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const int nbin = 4 + trial % 3;
    const int nint = 2 + trial % 2;
    miptest::mipdef s = linkedmip(rng, nbin, nint);
    const int n = nbin + nint;
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    withimplications += search->impl != nullptr && search->impl->count > 0;
    const propdomain *global = search->domain->dom;
    expectsound(global, points, s.lb, s.ub);
    propdomain *dom = propdomcreate(env, &search->prob, global->lb, global->ub, &wc);
    ASSERT_NE(dom, nullptr);
    propdomcopy(dom, global, &wc);
    ASSERT_EQ(dom->impl, search->impl);
    for (int j = 0; j < n && dom->infeasible == 0; ++j) {
      for (double v = s.lb[j]; v <= s.ub[j]; v += 1) {
        if (v < dom->lb[j] || v > dom->ub[j]) continue;
        for (char sense : {'=', '<', '>'}) {
          if (j < nbin && sense != '=') continue;
          std::vector<double> lb = s.lb;
          std::vector<double> ub = s.ub;
          if (sense != '<') lb[j] = v;
          if (sense != '>') ub[j] = v;
          propchgbound(dom, j, sense, v, &wc);
          expectsound(dom, points, lb, ub);
          for (int k = 0; k < nbin; ++k) {
            fixedbyimplication += k != j && dom->lb[k] == dom->ub[k] && dom->clb[k] != dom->cub[k];
          }
          proppropagatek(dom, &wc);
          expectsound(dom, points, lb, ub);
          propdomundo(dom, &wc);
        }
      }
    }
    propdomfree(env, &dom);
    mipfree(env, &search);
  }
  EXPECT_GT(withimplications, 40);
  EXPECT_GT(fixedbyimplication, 0);
}

// One implication "x0 = 1 implies x1 <= 4" over a binary x0 and a continuous x1 in [0, 5]: it
// fires on fixing x0 to 1 unless x1's bound is within 1e-10 of 4; a lower bound on x1 beyond 4
// by more than 1e-5 fixes x0 to 0, one within it does not.
TEST_F(Propagation, ImplicationThresholds) {
  miptest::mipdef s;
  s.obj = {1, 1};
  s.lb = {0, 0};
  s.vtype = "BC";
  struct cs {
    double ub1;      // upper bound of x1
    bool fixbinary;  // the change: x0 fixed to 1, or x1's lower bound raised to value
    double value;
    double expectub;   // x1's upper bound afterwards
    double expectub0;  // x0's upper bound afterwards
  };
  const cs cases[] = {
      {5.0, true, 1.0, 4.0, 1.0},
      {4.0 + 1e-11, true, 1.0, 4.0 + 1e-11, 1.0},
      {5.0, false, 4.0 + 2e-5, 5.0, 0.0},
      {5.0, false, 4.0 + 5e-6, 5.0, 1.0},
  };
  for (const cs &c : cases) {
    SCOPED_TRACE(c.value);
    s.ub = {1, c.ub1};
    ZLVmodel *m = build(s);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipimplic im{0, 1, 1, '<', 4.0};
    int32_t colbeg[3] = {0, 0, 1};
    int32_t colmid[2] = {0, 1};
    int32_t binbeg[5] = {0, 1, 1, 1, 1};
    int32_t binidx[1] = {0};
    mipimpliclist l{};
    l.count = 1;
    l.list = &im;
    l.colbeg = colbeg;
    l.colmid = colmid;
    l.binbeg = binbeg;
    l.binidx = binidx;
    propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
    ASSERT_NE(dom, nullptr);
    EXPECT_EQ(propdomsetimpl(dom, &l, &wc), 0);
    if (c.fixbinary) {
      EXPECT_EQ(propchgbound(dom, 0, '>', 1.0, &wc), 0);
    } else {
      EXPECT_EQ(propchgbound(dom, 1, '>', c.value, &wc), 0);
    }
    EXPECT_EQ(dom->ub[1], c.expectub);
    EXPECT_EQ(dom->ub[0], c.expectub0);
    propdomfree(env, &dom);
    mipprobfree(env, &p);
  }
}

double objectiveof(const miptest::mipdef &s, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
  return v;
}

// Objective propagation against enumeration: under an upper limit U every feasible point with
// objective at most U survives the objective row, and the domain is infeasible only when there
// is none; against a proven lower bound B every point with objective at least B survives.
// Single branching bounds on top of an upper limit keep the same points.
TEST_F(Propagation, ObjectiveLimitsKeepEveryPointOfInterest) {
  std::mt19937 rng(9090);
  int tightened = 0;
  int provedinfeasible = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 4 + trial % 4;
    miptest::mipdef s = miptest::randommip(rng, n, 1 + trial % 3, trial % 2 == 0 ? 3 : 1);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    double lo = 1e100;
    double hi = -1e100;
    for (const auto &x : points) {
      lo = std::min(lo, objectiveof(s, x));
      hi = std::max(hi, objectiveof(s, x));
    }
    ZLVmodel *m = build(s);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    workctr wc;
    workctrinit(&wc, 0);
    for (double u : {lo - 1.0, lo, lo + 1.0, (lo + hi) / 2}) {
      SCOPED_TRACE(u);
      std::vector<std::vector<double>> wanted;
      for (const auto &x : points) {
        if (objectiveof(s, x) <= u) wanted.push_back(x);
      }
      propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
      ASSERT_NE(dom, nullptr);
      propdomsetobj(dom, nullptr);
      dom->objupper = u;
      propobjrow(dom, &wc);
      provedinfeasible += dom->infeasible != 0;
      expectsound(dom, wanted, s.lb, s.ub);
      for (int j = 0; j < n; ++j) tightened += dom->lb[j] > s.lb[j] || dom->ub[j] < s.ub[j];
      if (dom->infeasible == 0) {
        propdomcommit(dom);
        for (int j = 0; j < n && dom->infeasible == 0; ++j) {
          for (double v = dom->lb[j]; v <= dom->ub[j]; v += 1) {
            std::vector<double> lb = s.lb;
            std::vector<double> ub = s.ub;
            lb[j] = ub[j] = v;
            propchgbound(dom, j, '=', v, &wc);
            proppropagatek(dom, &wc);
            expectsound(dom, wanted, lb, ub);
            propdomundo(dom, &wc);
          }
        }
      }
      propdomfree(env, &dom);
    }
    for (double b : {lo, (lo + hi) / 2, hi, hi + 1.0}) {
      SCOPED_TRACE(b);
      std::vector<std::vector<double>> wanted;
      for (const auto &x : points) {
        if (objectiveof(s, x) >= b) wanted.push_back(x);
      }
      propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
      ASSERT_NE(dom, nullptr);
      propdomsetobj(dom, nullptr);
      propobjrowb(dom, b, &wc);
      provedinfeasible += dom->infeasible != 0;
      expectsound(dom, wanted, s.lb, s.ub);
      propdomfree(env, &dom);
    }
    mipprobfree(env, &p);
  }
  EXPECT_GT(tightened, 0);
  EXPECT_GT(provedinfeasible, 0);
}

// Solves of linked models with a mix of binaries and general integers end at the enumerated
// optimum (implication and cutoff propagation take part in the search).
TEST_F(Propagation, LinkedModelsSolveToTheEnumeratedOptimum) {
  std::mt19937 rng(31337);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = linkedmip(rng, 5 + trial % 3, 2 + trial % 2);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

// The search's global domain against the root's bound: with the enumerated optimum as the
// bound every feasible point keeps its place in the global bounds; a bound above the largest
// objective over the box leaves no point.
TEST_F(Propagation, RootBoundOnTheGlobalDomainKeepsEveryFeasiblePoint) {
  std::mt19937 rng(2718);
  int models = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = linkedmip(rng, 4 + trial % 3, 1 + trial % 2);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    ++models;
    double lo = 1e100;
    for (const auto &x : points) lo = std::min(lo, objectiveof(s, x));
    double top = 0.0;
    for (size_t j = 0; j < s.obj.size(); ++j)
      top += std::max(s.obj[j] * s.lb[j], s.obj[j] * s.ub[j]);
    for (double b : {lo, top + 1.0}) {
      ZLVmodel *m = build(s);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *search = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
      ASSERT_EQ(mipobjpropbound(search, b, &wc), 0);
      if (b > lo) {
        EXPECT_NE(mipdominfeas(search), 0);
      } else {
        ASSERT_EQ(mipdominfeas(search), 0);
        for (const auto &x : points) {
          for (size_t j = 0; j < x.size(); ++j) {
            ASSERT_GE(x[j], mipcurlb(search)[j] - 1e-9) << j;
            ASSERT_LE(x[j], mipcurub(search)[j] + 1e-9) << j;
          }
        }
      }
      mipfree(env, &search);
    }
  }
  EXPECT_GT(models, 30);
}

TEST_F(Propagation, TwoXEqualsOneIsInfeasible) {
  miptest::mipdef s;
  s.obj = {1};
  s.lb = {0};
  s.ub = {5};
  s.vtype = "I";
  s.rows = {{{{0, 2}}, '=', 1}};
  ZLVmodel *m = build(s);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  workctr wc;
  workctrinit(&wc, 0);
  propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
  propqueueall(dom);
  EXPECT_EQ(proppropagatek(dom, &wc), 1);
  propdomfree(env, &dom);
  mipprobfree(env, &p);
}

// Requested bounds are cleaned before they are compared: a value within 1e-10 of an integer on
// its relaxing side moves to the integer, one within 1e-13 of zero becomes zero, a change of at
// most 1e-10 is not made, and a crossing of up to the feasibility tolerance fixes the column.
TEST_F(Propagation, BoundValuesAreCleaned) {
  struct cleancase {
    double lb, ub;  // the continuous column's bounds before the change
    char sense;
    double value;
    int infeasible;
    double wantlb, wantub;
    int fixed;
  };
  const cleancase cases[] = {
      {0, 5, '<', 2.99999999995, 0, 0, 3, 0},
      {0, 5, '<', 2.5, 0, 0, 2.5, 0},
      {0, 5, '<', -0.5e-6, 0, 0, 0, 1},
      {0, 5, '<', -2e-6, 1, 0, 5, 0},
      {-1, 5, '>', 1e-14, 0, 0, 5, 0},
      {-1, 5, '<', -1e-14, 0, -1, 0, 0},
      {0, 5, '>', 2.00000000005, 0, 2, 5, 0},
      {0, 5, '>', 1.99999999995, 0, 1.99999999995, 5, 0},
      {0, 4.5, '<', 4.5 - 5e-11, 0, 0, 4.5, 0},
      {0.5, 5, '>', 0.5 + 5e-11, 0, 0.5, 5, 0},
      {0, 4.5, '<', 4.5 - 2e-10, 0, 0, 4.5 - 2e-10, 0},
  };
  for (const cleancase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sense << " " << c.value << " on [" << c.lb << ", " << c.ub << "]");
    miptest::mipdef s;
    s.obj = {1, 1};
    s.lb = {c.lb, 0};
    s.ub = {c.ub, 10};
    s.vtype = "CC";
    s.rows = {{{{0, 1}, {1, 1}}, '<', 20}};
    ZLVmodel *m = build(s);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    workctr wc;
    workctrinit(&wc, 0);
    propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
    ASSERT_NE(dom, nullptr);
    EXPECT_EQ(propchgboundk(dom, 0, c.sense, c.value, &wc), c.infeasible);
    // An infeasible change leaves the bounds as they were.
    EXPECT_EQ(dom->lb[0], c.wantlb);
    EXPECT_EQ(dom->ub[0], c.wantub);
    EXPECT_EQ(propdomnfixed(dom), c.fixed);
    // Whatever the change did, an undo returns the column to its bounds.
    propdomundo(dom, &wc);
    EXPECT_EQ(dom->lb[0], c.lb);
    EXPECT_EQ(dom->ub[0], c.ub);
    propdomfree(env, &dom);
    mipprobfree(env, &p);
  }
}

// A column whose bounds come to exclude 0 queues its SOS constraints: two forced members of a
// set of type 1, or two more than one position apart in a set of type 2, make the domain
// infeasible; otherwise the members outside the allowed window are fixed at 0. Set 0 is of type
// 1 over columns 0..2, set 1 of type 2 over columns 3..8; every column lies in [-5, 5].
TEST_F(Propagation, SosSetsKeepTheirWindow) {
  struct soscase {
    std::vector<std::pair<int32_t, char>> force;  // column, '>' lower bound 1 or '<' upper bound -1
    int infeasible;
    std::vector<int32_t> zero;  // columns fixed at 0
  };
  const soscase cases[] = {
      {{{1, '>'}}, 0, {0, 2}},       {{{0, '<'}}, 0, {1, 2}},
      {{{0, '>'}, {2, '>'}}, 1, {}}, {{{6, '>'}, {7, '<'}}, 0, {3, 4, 5, 8}},
      {{{6, '>'}}, 0, {3, 4, 8}},    {{{3, '>'}}, 0, {5, 6, 7, 8}},
      {{{4, '>'}, {6, '>'}}, 1, {}},
  };
  miptest::mipdef def;
  for (int j = 0; j < 9; ++j) def.addcol(1, -5, 5, 'C');
  def.rows = {{{{0, 1}, {3, 1}}, '<', 20}};
  ZLVmodel *m = build(def);
  const int types[2] = {1, 2};
  const int beg[2] = {0, 3};
  const int ind[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const double weight[9] = {1, 2, 3, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(ZLVaddsos(m, 2, 9, types, beg, ind, weight), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nsos, 2);
  for (const soscase &c : cases) {
    SCOPED_TRACE(&c - cases);
    workctr wc;
    workctrinit(&wc, 0);
    propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
    ASSERT_NE(dom, nullptr);
    int infeasible = 0;
    for (const auto &f : c.force) {
      infeasible = propchgboundk(dom, f.first, f.second, f.second == '>' ? 1.0 : -1.0, &wc);
      if (infeasible == 0) infeasible = proppropagatek(dom, &wc);
    }
    EXPECT_EQ(infeasible, c.infeasible);
    if (c.infeasible == 0) {
      for (int32_t j = 0; j < 9; ++j) {
        const bool zero = std::find(c.zero.begin(), c.zero.end(), j) != c.zero.end();
        EXPECT_EQ(dom->lb[j] == 0.0 && dom->ub[j] == 0.0, zero) << "column " << j;
      }
      // An undo returns every member to [-5, 5].
      propdomundo(dom, &wc);
      for (int32_t j = 0; j < 9; ++j) EXPECT_EQ(dom->ub[j] - dom->lb[j], 10.0) << "column " << j;
    }
    propdomfree(env, &dom);
  }
  mipprobfree(env, &p);
}

// Two rows over free integers that push each other's bounds outward by one unit per pass
// (x + y >= 3.2, x + y <= 3.5, x <= 1 from a branch) must settle after a few passes instead of
// walking the bounds towards infinity; the bounds they leave keep every feasible point.
TEST_F(Propagation, RowsOverFreeIntegersSettle) {
  miptest::mipdef s;
  s.obj = {1, 1};
  s.lb = {-ZLV_INFINITY, -ZLV_INFINITY};
  s.ub = {ZLV_INFINITY, ZLV_INFINITY};
  s.vtype = "II";
  s.rows = {{{{0, 1}, {1, 1}}, '>', 3.2}, {{{0, 1}, {1, 1}}, '<', 3.5}};
  ZLVmodel *m = build(s);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  workctr wc;
  workctrinit(&wc, 0);
  propdomain *dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
  const double before = wc.work;
  ASSERT_EQ(propchgboundk(dom, 0, '<', 1.0, &wc), 0);
  (void)proppropagatek(dom, &wc);
  // A handful of passes over two rows of two entries; the walk needed about 1e9.
  EXPECT_LT(wc.work - before, 1e4);
  EXPECT_LE(dom->ub[0], 1.0);
  EXPECT_GE(dom->lb[1], 3.0);
  propdomfree(env, &dom);
  mipprobfree(env, &p);
}

// A propagation domain over a small model at the model's bounds, freed with the object.
struct testdomain {
  ZLVenv *env;
  mipprob p{};
  workctr wc;
  propdomain *dom = nullptr;
  testdomain(ZLVenv *e, ZLVmodel *m) : env(e) {
    workctrinit(&wc, 0);
    if (mipprobbuild(m, &p) == 0) dom = propdomcreate(env, &p, p.lb, p.ub, &wc);
  }
  testdomain(const testdomain &) = delete;
  testdomain &operator=(const testdomain &) = delete;
  ~testdomain() {
    propdomfree(env, &dom);
    mipprobfree(env, &p);
  }
};

// A row side with one infinite contribution bounds that column from the finite part of the
// others: x0 + 2 x1 + x2 <= 10 with x1, x2 in [1, 3] and x0 as given (row 0), and x0 >= -3
// from x0 - x1 >= -4 (row 1). Two infinite contributions, a far bound from an infinite one and
// a tiny coefficient give nothing.
TEST_F(Propagation, OneInfiniteContributionBoundsItsColumn) {
  struct sparsecase {
    double lb0, ub0;
    char type0;
    double a0;    // coefficient of x0 in row 0
    double rhs0;  // right-hand side of row 0
    double lb2;   // lower bound of x2 (-inf for two infinite contributions)
    double wantub;
  };
  const double inf = ZLV_INFINITY;
  const sparsecase cases[] = {
      {-inf, inf, 'C', 1, 10, 1, 7},       // x0 <= 10 - 2 - 1
      {-inf, inf, 'I', 2, 10.5, 1, 3},     // 2 x0 <= 7.5 gives 3 for an integer
      {-inf, inf, 'C', 1, 10, -inf, inf},  // two infinite contributions in row 0
      {-inf, inf, 'C', 1, 3e9, 1, inf},    // 3e9 from an infinite bound is not applied
      {-inf, inf, 'C', 1e-9, 10, 1, inf},  // tiny coefficient
      {-inf, 5, 'C', 1, 10, 1, 5},         // 7 does not tighten 5
  };
  for (const sparsecase &c : cases) {
    SCOPED_TRACE(&c - cases);
    miptest::mipdef s;
    s.addcol(0, c.lb0, c.ub0, c.type0);
    s.addcol(0, 1, 3, 'C');
    s.addcol(0, c.lb2, 3, 'C');
    s.rows = {{{{0, c.a0}, {1, 2}, {2, 1}}, '<', c.rhs0}, {{{0, 1}, {1, -1}}, '>', -4}};
    testdomain t(env, build(s));
    propdomain *dom = t.dom;
    ASSERT_NE(dom, nullptr);
    propqueueall(dom);
    EXPECT_EQ(proppropagatek(dom, &t.wc), 0);
    EXPECT_NEAR(dom->lb[0], -3.0, 1e-6);
    if (c.wantub < inf) {
      EXPECT_NEAR(dom->ub[0], c.wantub, 1e-6);
    } else {
      EXPECT_GE(dom->ub[0], 1e30);
    }
  }
}

// A continuous column left with a range below 1e-10 is fixed when the range moves none of its
// rows by the feasibility tolerance; with a coefficient of 1e5 the same range is kept. A move of
// a continuous column small against its range and the bound queues nothing; a wide move, or
// any move of an integer column, queues its rows.
TEST_F(Propagation, NearlyFixedColumnsCloseAndSmallMovesQueueNothing) {
  struct movecase {
    double lb, ub;
    char type;
    double coef;
    char sense;
    double value;
    int fixed;   // the column ends fixed
    int queued;  // its row is queued
  };
  const movecase cases[] = {
      {0, 5, 'C', 1, '<', 5e-11, 1, 1},  {0, 5, 'C', 1e5, '<', 5e-11, 0, 1},
      {0, 100, 'C', 1, '<', 99.5, 0, 0}, {0, 100, 'C', 1, '<', 50, 0, 1},
      {0, 1000, 'I', 1, '<', 999, 0, 1}, {0, 1, 'B', 1, '<', 0, 1, 1},
      {0, 100, 'C', 1, '>', 1e-4, 0, 1},
  };
  for (const movecase &c : cases) {
    SCOPED_TRACE(&c - cases);
    miptest::mipdef s;
    s.addcol(1, c.lb, c.ub, c.type);
    s.addcol(1, 0, 10, 'C');
    // An equation that x1 in [0, 10] keeps feasible after each move, whose moved side can
    // still tighten (its room stays below the row's spread).
    s.rows = {{{{0, c.coef}, {1, 1}}, '=', c.coef * c.lb + 9.5}};
    testdomain t(env, build(s));
    propdomain *dom = t.dom;
    ASSERT_NE(dom, nullptr);
    EXPECT_EQ(propchgboundk(dom, 0, c.sense, c.value, &t.wc), 0);
    EXPECT_EQ(dom->lb[0] == dom->ub[0], c.fixed != 0);
    EXPECT_EQ(propdomnfixed(dom), c.fixed);
    EXPECT_EQ(dom->nqueue > 0, c.queued != 0);
    propdomundo(dom, &t.wc);
    EXPECT_EQ(dom->lb[0], c.lb);
    EXPECT_EQ(dom->ub[0], c.ub);
    EXPECT_EQ(propdomnfixed(dom), 0);
  }
}

// A change followed by propagation: x0 + x1 <= 1 over binaries, x0 fixed to 1 puts x1 at 0; a
// change that crosses the opposite bound leaves the domain infeasible.
TEST_F(Propagation, ChangeAndPropagate) {
  miptest::mipdef s;
  s.addcol(1, 0, 1, 'B');
  s.addcol(1, 0, 1, 'B');
  s.rows = {{{{0, 1}, {1, 1}}, '<', 1}};
  testdomain t(env, build(s));
  propdomain *dom = t.dom;
  ASSERT_NE(dom, nullptr);
  EXPECT_EQ(propchgbndprop(dom, 0, '>', 1.0, &t.wc), 0);
  EXPECT_EQ(dom->ub[1], 0.0);
  EXPECT_EQ(propchgbndprop(dom, 1, '>', 1.0, &t.wc), 1);
  EXPECT_EQ(propdominfeas(dom), 1);
}

// A domain made from the search starts from the search's global domain (bounds that the search
// tightened, row activities) with its own work limit, and its changes stay its own; without a
// source the given column bounds load it.
TEST_F(Propagation, DomainsOfTheSearchStartFromItsGlobalDomain) {
  miptest::mipdef def;
  def.addcol(1, 0, 1, 'B');
  def.addcol(1, 0, 1, 'B');
  def.addcol(1, 0, 5, 'I');
  def.rows = {{{{0, 1}, {1, 1}}, '<', 1}, {{{2, 1}, {0, -3}}, '<', 2}};
  ZLVmodel *m = build(def);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ASSERT_EQ(mipchgbound(s, 2, '<', &wc, 3.0), 0);
  const propdomain *g = s->domain->dom;
  propdomain *d = propdomfromsearch(env, s, 7.0, &wc);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->worklimit, 7.0);
  for (int32_t k = 0; k < g->n + g->m; ++k) {
    EXPECT_EQ(d->lb[k], g->lb[k]) << k;
    EXPECT_EQ(d->ub[k], g->ub[k]) << k;
  }
  for (int32_t i = 0; i < g->m; ++i) {
    EXPECT_EQ(d->minact[i], g->minact[i]) << i;
    EXPECT_EQ(d->maxact[i], g->maxact[i]) << i;
  }
  EXPECT_EQ(propchgbndprop(d, 0, '>', 1.0, &wc), 0);
  EXPECT_EQ(d->ub[1], 0.0);
  EXPECT_EQ(g->ub[1], 1.0);
  EXPECT_EQ(g->lb[0], 0.0);
  const std::vector<double> lb{0, 1, 0}, ub{1, 1, 2};
  propdomain *own = propdomalloc(env, &s->prob, nullptr, lb.data(), ub.data(), MIP_INF, &wc);
  ASSERT_NE(own, nullptr);
  propqueueall(own);
  EXPECT_EQ(proppropagatek(own, &wc), 0);
  EXPECT_EQ(own->ub[0], 0.0);
  EXPECT_EQ(own->ub[2], 2.0);
  propdomfree(env, &own);
  propdomfree(env, &d);
  mipfree(env, &s);
}

// A row whose coefficients count as integral within 1e-10 has an integral slack; at a column
// value of 1000 its activity strays from an integer by 8e-9, more than IntFeasTol 1e-9. The
// point that meets the row (x0 = 1000, x1 = 0: slack 1399998.999999992) stays in the search's
// domain once both columns are fixed there, its slack rounded to the nearest integer.
TEST_F(Propagation, IntegralSlackOfNearlyIntegralCoefficientsKeepsItsPoint) {
  miptest::mipdef def;
  def.addcol(0, 0, 1000, 'I');
  def.addcol(1, 0, 1, 'B');
  def.rows = {{{{0, -1399.999999999992}, {1, -1}}, '<', -1}};
  ZLVmodel *m = build(def);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "IntFeasTol", 1e-9), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ASSERT_NE(s->slacktypes, nullptr);
  EXPECT_EQ(s->slacktypes[0], 'I');
  ASSERT_EQ(mipchgbound(s, 0, '>', &wc, 1000.0), 0);
  ASSERT_EQ(mipchgbound(s, 1, '<', &wc, 0.0), 0);
  EXPECT_EQ(mipdominfeas(s), 0);
  const propdomain *d = s->domain->dom;
  const double slack = -1.0 + 1399.999999999992 * 1000.0;
  EXPECT_LE(d->lb[d->n], slack + 1e-6);
  EXPECT_GE(d->ub[d->n], slack - 1e-6);
  mipfree(env, &s);
}

// The bound a row gives an integral column keeps the integers that meet the row within
// FeasibilityTol: a x + z <= b with z fixed at 1 (upper bounds of x) and x - w >= b with w fixed at
// 0 (lower bounds), x integer in [0, 10]. Noise of 4e-8 under IntFeasTol 1e-9, or a coefficient of
// 0.001 that turns a row violation of 2e-9 into 2e-6 of the column, leaves the integer; a real
// shortfall does not.
TEST_F(Propagation, RowBoundsOfIntegralColumnsKeepWhatTheRowsMeetWithinTolerance) {
  const struct {
    double a, b;
    char sense;
    double inttol;
    double bound;  // the upper (sense '<') or lower (sense '>') bound of x
  } cases[] = {{0.001, 1.003 - 2e-9, '<', 1e-5, 3}, {1, 4 - 4e-8, '<', 1e-9, 3},
               {1, 4 - 1e-3, '<', 1e-9, 2},         {0.001, 1.0029, '<', 1e-5, 2},
               {1, 1 + 4e-8, '>', 1e-9, 1},         {1, 1 + 1e-3, '>', 1e-9, 2},
               {0.001, 0.003 + 2e-9, '>', 1e-5, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + c.sense);
    miptest::mipdef def;
    def.addcol(0, 0, 10, 'I');
    def.addcol(0, 0, 1, 'B');
    const double other = c.sense == '<' ? 1.0 : -1.0;
    def.rows = {{{{0, c.a}, {1, other}}, c.sense, c.sense == '<' ? c.b : c.b - 1.0}};
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "IntFeasTol", c.inttol), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    // z at 1: the row leaves x the room (b - 1) / a, or asks for it.
    ASSERT_EQ(mipchgbound(s, 1, '>', &wc, 1.0), 0);
    EXPECT_EQ(mipdominfeas(s), 0);
    if (c.sense == '<') {
      EXPECT_EQ(mipcurub(s)[0], c.bound);
    } else {
      EXPECT_EQ(mipcurlb(s)[0], c.bound);
    }
    mipfree(env, &s);
  }
}

// x0 + x1 + x2 >= 1 over binaries, min x0 + x1: the objective's bound is 0 (x2 covers the row).
miptest::mipdef coverthree() {
  miptest::mipdef def;
  def.addcol(1, 0, 1, 'B');
  def.addcol(1, 0, 1, 'B');
  def.addcol(0, 0, 1, 'B');
  def.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '>', 1}};
  return def;
}

// No point of the problem has an objective below the search's best bound: the root bound once
// the root is done, or the bound the tree published when that is larger. A domain whose
// objective cannot reach the larger of the two is infeasible; with neither known it is not.
TEST_F(Propagation, ObjectiveBelowTheBestBoundLeavesNoPoint) {
  ZLVmodel *m = build(coverthree());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  struct tcase {
    const char *what;
    int rootdone;
    double rootbound;
    double live;  // the published bound
    int fixed;    // columns 0 and 1 fixed at 0 (objective maximum 0) or only column 0 (maximum 1)
    int infeasible;
  };
  const tcase cases[] = {
      {"root bound above the maximum", 1, 1.5, -1e100, 1, 1},
      {"root bound above the maximum 0", 1, 1.5, -1e100, 2, 1},
      {"root bound below", 1, 0.5, -1e100, 1, 0},
      {"root bound at the maximum", 1, 1.0, -1e100, 1, 0},
      {"root not done", 0, 1.5, -1e100, 2, 0},
      {"published bound above the root bound", 1, 0.5, 1.5, 1, 1},
      {"published bound at the maximum", 1, 0.5, 1.0, 1, 0},
      {"published bound below the root bound", 1, 1.5, 0.5, 1, 1},
      {"published bound before the root is done", 0, -1e100, 0.5, 2, 1},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    s->rootdone = c.rootdone;
    s->rootbound = c.rootbound;
    s->livebound = c.live;
    propdomain *d = propdomfromsearch(env, s, MIP_INF, &wc);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->obj, nullptr);
    for (int32_t j = 0; j < c.fixed; ++j) propchgbound(d, j, '<', 0.0, &wc);
    EXPECT_EQ(proppropagatek(d, &wc), c.infeasible);
    propdomfree(env, &d);
    mipfree(env, &s);
  }
}

// The published bound is the best bound over the open nodes, and it only rises: a node with a
// lower bound queued later (which a sound tree never makes) does not take it back down, and
// neither does an empty queue.
TEST_F(Propagation, PublishedBestBoundOnlyRises) {
  ZLVmodel *m = build(coverthree());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  s->rootdone = 1;
  EXPECT_EQ(miplivebound(s), -MIP_INF);
  mippublishbound(s);
  EXPECT_EQ(miplivebound(s), -MIP_INF) << "no open node: nothing to publish";
  const double bounds[] = {2.0, 1.0};
  const double want[] = {2.0, 2.0};
  std::vector<mipnode *> queued;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    node->data->bound = bounds[k];
    ASSERT_EQ(nodequeuepush(s, node), 0);
    EXPECT_EQ(mipqueuebound(s), bounds[k]);
    mippublishbound(s);
    EXPECT_EQ(miplivebound(s), want[k]);
  }
  nodequeueprune(s, -MIP_INF);
  mippublishbound(s);
  EXPECT_EQ(miplivebound(s), 2.0);
  mipfree(env, &s);
}

class ThreadsPropagation : public miptest::MipEnv {};

// Parallel trees publish the best bound between nodes while the workers' propagation reads it
// as its objective lower limit: the enumerated optimum at every repetition (and, under the
// thread sanitizer, no race between the publishing and the reads).
TEST_F(ThreadsPropagation, PublishedBoundInParallelTreesKeepsTheOptimum) {
  for (unsigned seed : {4u, 5u}) {
    double best = 0;
    const miptest::mipdef def = miptest::knapsacks(seed, 18, -1, &best);
    for (int threads : {2, 4}) {
      for (int rep = 0; rep < 4; ++rep) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) +
                     " repetition " + std::to_string(rep));
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, best);
        EXPECT_GT(miptest::dblattr(m, "NodeCount"), 10.0);
      }
    }
  }
}

// A chain x0 <= x1 <= ... over integers: raising x0 lifts every column, unless the solve's work
// limit has passed; the loop looks at the limits once its work reaches 1e9 ticks and stops there,
// the domain marked stopped and still sound (the columns it did not reach keep their bounds).
TEST_F(Propagation, LongLoopsStopAtTheSolvesLimits) {
  constexpr int N = 30;
  miptest::mipdef s;
  for (int j = 0; j < N; ++j) s.addcol(0, 0, 10, 'I');
  for (int j = 0; j + 1 < N; ++j) s.rows.push_back({{{j, 1}, {j + 1, -1}}, '<', 0});
  for (double worklimit : {1e100, 0.0}) {
    SCOPED_TRACE(worklimit);
    ASSERT_EQ(ZLVsetdblparam(env, "WorkLimit", worklimit), 0);
    testdomain t(env, build(s));
    ASSERT_NE(t.dom, nullptr);
    // Every work unit of the loop counts 1e9 ticks.
    t.wc.rate = 1e9;
    EXPECT_EQ(propchgbndprop(t.dom, 0, '>', 5.0, &t.wc), 0);
    const bool limited = worklimit < 1e100;
    EXPECT_EQ(propdomstopped(t.dom) != 0, limited);
    EXPECT_EQ(t.dom->lb[N - 1], limited ? 0.0 : 5.0);
    for (int j = 0; j < N; ++j) EXPECT_LE(t.dom->lb[j], 5.0);
  }
  ASSERT_EQ(ZLVsetdblparam(env, "WorkLimit", 1e100), 0);
}

}  // namespace

namespace {

using namespace zelvon;

class ReducedCostRow : public miptest::MipEnv {};

// Root reduced costs and point of the search's LP relaxation saved as the root does.
bool saverootlp(ZLVenv *env, mipsearch *search) {
  nodelpctx *ctx = nullptr;
  if (nodelpctxnew(search, &ctx) != 0) return false;
  bool ok = ZLVoptimize(ctx->lp) == 0 && miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL;
  const int32_t n = search->prob.n;
  if (ok) {
    std::vector<double> x(static_cast<size_t>(miptest::intattr(ctx->lp, "NumVars")));
    std::vector<double> rc(x.size());
    ok = ZLVgetdblattrarray(ctx->lp, "X", 0, static_cast<int>(x.size()), x.data()) == 0 &&
         ZLVgetdblattrarray(ctx->lp, "RC", 0, static_cast<int>(rc.size()), rc.data()) == 0;
    if (ok) {
      search->rootrc = static_cast<double *>(envmalloc(mipenv(search), sizeof(double) * 4 * n));
      for (int32_t j = 0; j < n; ++j) {
        search->rootrc[j] = rc[j];
        search->rootrc[n + j] = x[j];
        search->rootrc[2 * n + j] = search->prob.lb[j];
        search->rootrc[3 * n + j] = search->prob.ub[j];
      }
    }
  }
  nodelpctxfree(env, &ctx);
  return ok;
}

// Under random branching bounds and cutoffs at and above the optimum, the reduced-cost row of
// the root LP keeps every feasible point whose objective is within the cutoff.
TEST_F(ReducedCostRow, KeepsEveryPointWithinTheCutoff) {
  std::mt19937 rng(9876);
  int fixings = 0;
  int pruned = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = miptest::randommip(rng, 7, 3, trial % 2 == 0 ? 1 : 3);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    if (mipdominfeas(search) || !saverootlp(env, search)) {
      mipfree(env, &search);
      continue;
    }
    auto objof = [&](const std::vector<double> &x) {
      double v = 0;
      for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
      return v;
    };
    double opt = 1e100;
    double worst = -1e100;
    for (const auto &pt : points) {
      opt = std::min(opt, objof(pt));
      worst = std::max(worst, objof(pt));
    }
    const propdomain *global = search->domain->dom;
    propdomain *dom = propdomcreate(env, &search->prob, global->lb, global->ub, &wc);
    ASSERT_NE(dom, nullptr);
    for (double limit : {opt, opt + 1.0, 0.5 * (opt + worst)}) {
      search->store->cutoff.store(limit);
      for (int rep = 0; rep < 6; ++rep) {
        propdomcopy(dom, global, &wc);
        ASSERT_NE(dom->obj, nullptr);
        std::vector<double> lb = s.lb;
        std::vector<double> ub = s.ub;
        const int j = static_cast<int>(rng() % 7);
        if (rep > 0 && dom->lb[j] < dom->ub[j]) {
          const double v = rng() % 2 == 0 ? dom->lb[j] : dom->ub[j];
          lb[j] = ub[j] = v;
          propchgbound(dom, j, '=', v, &wc);
        }
        const double before = dom->nfixed;
        const int inf = propobjcutoff(dom, search, &wc);
        pruned += inf;
        fixings += inf == 0 && dom->nfixed > before;
        for (const auto &pt : points) {
          bool in = objof(pt) <= limit + 1e-9;
          for (int c = 0; c < 7; ++c) in = in && pt[c] >= lb[c] && pt[c] <= ub[c];
          if (!in) continue;
          ASSERT_EQ(inf, 0) << "a point within the cutoff exists";
          for (int c = 0; c < 7; ++c) {
            ASSERT_GE(pt[c], dom->lb[c] - 1e-9) << "column " << c;
            ASSERT_LE(pt[c], dom->ub[c] + 1e-9) << "column " << c;
          }
        }
        propdomundo(dom, &wc);
      }
    }
    propdomfree(env, &dom);
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(fixings + pruned, 20);
}

// Without rows the objective is its own reduced-cost row: with cutoff 2 and the point 0, the
// binary of cost 5 is fixed to 0, the continuous column of cost 5 keeps its range (it may stop
// at 0.4), the binary of cost 1 stays free; with cutoff -1 the domain is infeasible.
TEST_F(ReducedCostRow, FixesIntegerColumnsOnly) {
  miptest::mipdef s;
  s.obj = {5, 5, 1};
  s.lb = {0, 0, 0};
  s.ub = {1, 1, 1};
  s.vtype = "BCB";
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  search->rootrc = static_cast<double *>(envmalloc(mipenv(search), sizeof(double) * 12));
  const double saved[12] = {5, 5, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  std::copy(saved, saved + 12, search->rootrc);
  const propdomain *global = search->domain->dom;
  propdomain *dom = propdomcreate(env, &search->prob, global->lb, global->ub, &wc);
  ASSERT_NE(dom, nullptr);
  propdomcopy(dom, global, &wc);
  search->store->cutoff.store(2.0);
  EXPECT_EQ(propobjcutoff(dom, search, &wc), 0);
  EXPECT_EQ(dom->ub[0], 0.0);
  EXPECT_EQ(dom->ub[1], 1.0);
  EXPECT_EQ(dom->ub[2], 1.0);
  propdomundo(dom, &wc);
  search->store->cutoff.store(-1.0);
  EXPECT_EQ(propobjcutoff(dom, search, &wc), 1);
  propdomfree(env, &dom);
  // A domain over another problem of the same size (a copy of the search, a sub-model) may not
  // use the row: it is over the main search's columns and objective.
  mipprob other{};
  ASSERT_EQ(mipprobbuild(m, &other), 0);
  ASSERT_EQ(other.n, 3);
  propdomain *odom = propdomcreate(env, &other, other.lb, other.ub, &wc);
  ASSERT_NE(odom, nullptr);
  propdomsetobj(odom, search);
  search->store->cutoff.store(2.0);
  EXPECT_EQ(propobjcutoff(odom, search, &wc), 0);
  EXPECT_EQ(odom->ub[0], 1.0);
  propdomfree(env, &odom);
  mipprobfree(env, &other);
  mipfree(env, &search);
}

}  // namespace

namespace {

class CutRows : public miptest::MipEnv {};

// The cut rows' activities equal a fresh sum over the domain's bounds (after any chain of
// changes and undos the incremental updates must not drift).
void expectcutactivities(const propdomain *d) {
  for (int32_t c = 0; c < d->ncut; ++c) {
    const int32_t i = d->m + c;
    double mn = -d->cutrhs[c];
    double mx = -d->cutrhs[c];
    for (int64_t k = d->cutbeg[c]; k < d->cutbeg[c + 1]; ++k) {
      const double a = d->cutval[k];
      const int32_t j = d->cutind[k];
      mn += a * (a > 0 ? d->lb[j] : d->ub[j]);
      mx += a * (a > 0 ? d->ub[j] : d->lb[j]);
    }
    ASSERT_EQ(d->mininf[i], 0) << "cut " << c;
    ASSERT_EQ(d->maxinf[i], 0) << "cut " << c;
    ASSERT_NEAR(d->minact[i], mn, 1e-9) << "cut " << c;
    ASSERT_NEAR(d->maxact[i], mx, 1e-9) << "cut " << c;
  }
}

}  // namespace

// Valid cuts of the pool (tight for the enumerated points) as rows of a node domain: no bound
// derived at the root of the domain or under a fixing excludes a feasible point, undo restores
// the cut activities, and the cut rows prove more than the model's rows alone on some models.
// Cuts activated later are taken over by the next sync; a copy from the search's global domain
// (no cut rows) keeps the destination's own cut rows consistent.
TEST_F(CutRows, PoolCutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(777);
  int stronger = 0;
  int trials = 0;
  int withcuts = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 4 + trial % 4;
    miptest::mipdef s = miptest::randommip(rng, n, 1 + trial % 3, trial % 2 == 0 ? 1 : 2);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *srch = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &srch, &wc), 0);
    if (srch->prob.n != n || mipdominfeas(srch) != 0) {
      mipfree(env, &srch);
      continue;
    }
    ++trials;
    // Random cuts a x <= max over the feasible points of a x: valid and tight.
    std::uniform_int_distribution<int> coef(-3, 3);
    auto addcuts = [&](int count) {
      for (int c = 0; c < count; ++c) {
        std::vector<int32_t> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
          const int a = coef(rng);
          if (a == 0) continue;
          ind.push_back(j);
          val.push_back(a);
        }
        if (ind.empty()) continue;
        double rhs = -1e100;
        for (const auto &x : points) {
          double v = 0.0;
          for (size_t k = 0; k < ind.size(); ++k) v += val[k] * x[ind[k]];
          rhs = std::max(rhs, v);
        }
        int added = 0;
        ASSERT_EQ(cutaddpool(srch, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', 1,
                             rhs, 0, &added, &wc, 0, 0, 1),
                  0);
      }
      int32_t moved = 0;
      ASSERT_EQ(cutpoolactivatenew(srch, &moved, &wc), 0);
    };
    addcuts(3);
    propdomain *plain = propdomcreate(env, &srch->prob, mipcurlb(srch), mipcurub(srch), &wc);
    propdomain *d = propdomcreate(env, &srch->prob, mipcurlb(srch), mipcurub(srch), &wc);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(d, nullptr);
    propdomsetcutrows(d, srch);
    ASSERT_EQ(propdomsync(env, d, &wc), 0);
    withcuts += d->ncut > 0 ? 1 : 0;
    EXPECT_EQ(d->cutstamp, propcutstamp(srch->pool));
    expectcutactivities(d);
    for (int round = 0; round < 2; ++round) {
      propqueueall(d);
      proppropagatek(d, &wc);
      propqueueall(plain);
      proppropagatek(plain, &wc);
      expectsound(d, points, s.lb, s.ub);
      for (int j = 0; j < n && d->infeasible == 0; ++j) {
        for (double v = s.lb[j]; v <= s.ub[j]; v += 1) {
          std::vector<double> lb = s.lb;
          std::vector<double> ub = s.ub;
          lb[j] = ub[j] = v;
          propchgbndprop(d, j, '=', v, &wc);
          propchgbndprop(plain, j, '=', v, &wc);
          expectsound(d, points, lb, ub);
          if (plain->infeasible == 0) {
            bool tighter = d->infeasible != 0;
            for (int k = 0; k < n && !tighter; ++k) {
              tighter = d->lb[k] > plain->lb[k] || d->ub[k] < plain->ub[k];
            }
            stronger += tighter ? 1 : 0;
          }
          propdomundo(d, &wc);
          propdomundo(plain, &wc);
          expectcutactivities(d);
        }
      }
      // Later cuts come in at the next sync; a copy from the global domain keeps them.
      const int32_t before = d->ncut;
      addcuts(2);
      ASSERT_EQ(propdomsync(env, d, &wc), 0);
      EXPECT_GE(d->ncut, before);
      // The global domain takes the cuts over when its bounds propagate, and a domain made from
      // the search starts with them.
      ASSERT_EQ(mippropagate(srch, &wc), 0);
      const propdomain *g = srch->domain->dom;
      EXPECT_EQ(g->cutstamp, propcutstamp(srch->pool));
      expectcutactivities(g);
      expectsound(g, points, s.lb, s.ub);
      propdomain *f = propdomfromsearch(env, srch, MIP_INF, &wc);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->ncut, g->ncut);
      EXPECT_EQ(f->cutstamp, g->cutstamp);
      expectcutactivities(f);
      propdomfree(env, &f);
      propdomcopy(d, srch->domain->dom, &wc);
      expectcutactivities(d);
      propdomcopy(plain, srch->domain->dom, &wc);
    }
    propdomfree(env, &d);
    propdomfree(env, &plain);
    mipfree(env, &srch);
  }
  EXPECT_GT(trials, 20);
  EXPECT_GT(withcuts, 10);
  EXPECT_GT(stronger, 0);
}

// The search's global store keeps its bound arrays where mipcurlb and mipcurub put them while it
// takes over ever more cuts (separators hold those pointers across the filing of cuts, which
// propagates the store); past its reserved room it takes the first cuts only, stays sound and
// keeps its cut activities exact, while domains that can grow take every cut. A cut marked
// local never becomes a row, neither of the store nor of a node domain.
TEST_F(CutRows, GlobalStoreKeepsItsArraysAndTakesOnlyGlobalCuts) {
  std::mt19937 rng(4242);
  miptest::mipdef s;
  int n = 0;
  std::vector<std::vector<double>> points;
  for (int tries = 0; tries < 50 && points.empty(); ++tries) {
    n = 5;
    s = miptest::randommip(rng, n, 2, 2);
    points = miptest::feasiblepoints(s);
  }
  ASSERT_FALSE(points.empty());
  ZLVmodel *m = build(s);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *srch = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &srch, &wc), 0);
  ASSERT_EQ(srch->prob.n, n);
  const double *lb = mipcurlb(srch);
  const double *ub = mipcurub(srch);
  const propdomain *g = srch->domain->dom;
  const int32_t room = g->slackcap - g->m;
  ASSERT_GT(room, 16);
  std::uniform_int_distribution<int> coef(-4, 4);
  // Valid cuts a x <= max over the feasible points of a x, filed as given.
  auto cut = [&](bool local) {
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      const int a = coef(rng);
      if (a == 0) continue;
      ind.push_back(j);
      val.push_back(a);
    }
    if (ind.empty()) return;
    double rhs = -1e100;
    for (const auto &x : points) {
      double v = 0.0;
      for (size_t k = 0; k < ind.size(); ++k) v += val[k] * x[ind[k]];
      rhs = std::max(rhs, v);
    }
    // A local cut gets a right-hand side below every feasible point's activity: were it a row of
    // a domain, that domain would lose points.
    if (local) rhs -= 1.0;
    int added = 0;
    ASSERT_EQ(cutaddpool(srch, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', 1,
                         rhs, 0, &added, &wc, 0, 0, 1),
              0);
    // The pool refuses local cuts at filing; one marked afterwards stands for a local row that
    // reached the active list.
    if (added != 0 && local) srch->pool->stored.cuts[srch->pool->stored.count - 1]->local = 1;
  };
  propdomain *node = propdomcreate(env, &srch->prob, lb, ub, &wc);
  ASSERT_NE(node, nullptr);
  propdomsetcutrows(node, srch);
  int32_t locals = 0;
  for (int round = 0; round < 6 && g->infeasible == 0; ++round) {
    SCOPED_TRACE(round);
    const int32_t count = round < 5 ? room / 4 + 7 : room;
    for (int c = 0; c < count; ++c) cut(c % 5 == 2);
    int32_t moved = 0;
    ASSERT_EQ(cutpoolactivatenew(srch, &moved, &wc), 0);
    ASSERT_EQ(mippropagate(srch, &wc), 0);
    EXPECT_EQ(mipcurlb(srch), lb);
    EXPECT_EQ(mipcurub(srch), ub);
    EXPECT_EQ(g->cutstamp, propcutstamp(srch->pool));
    EXPECT_LE(g->ncut, room);
    locals = 0;
    for (int32_t k = 0; k < srch->pool->active.count; ++k) {
      locals += srch->pool->active.cuts[k]->local != 0 ? 1 : 0;
    }
    EXPECT_GT(locals, 0);
    if (srch->pool->active.count - locals <= room) {
      EXPECT_EQ(g->ncut, srch->pool->active.count - locals);
    } else {
      EXPECT_EQ(g->ncut, room);
    }
    expectcutactivities(g);
    expectsound(g, points, s.lb, s.ub);
    ASSERT_EQ(propdomsync(env, node, &wc), 0);
    propdomcopy(node, g, &wc);
    propqueueall(node);
    proppropagatek(node, &wc);
    expectcutactivities(node);
    expectsound(node, points, s.lb, s.ub);
  }
  // The last round passed the room. A domain that can grow takes every cut from the pool
  // rather than the store's first ones.
  EXPECT_GT(srch->pool->active.count - locals, room);
  propdomain *f = propdomfromsearch(env, srch, MIP_INF, &wc);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ncut, srch->pool->active.count - locals);
  EXPECT_EQ(node->ncut, srch->pool->active.count - locals);
  expectcutactivities(f);
  expectsound(f, points, s.lb, s.ub);
  propdomfree(env, &f);
  propdomfree(env, &node);
  mipfree(env, &srch);
}

// Two copies of a domain follow the source's pending changes (and drop their own): bounds,
// committed bounds, activities and the infeasible flag equal the source's afterwards.
TEST_F(CutRows, CopyFollowsTheSourcesPendingChanges) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    // Every other trial the domains keep changed-row sets, which the copy follows instead of the
    // rows of the moved columns.
    const int32_t sets = trial % 2;
    miptest::mipdef s = miptest::randommip(rng, 6, 3, 2);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    workctr wc;
    workctrinit(&wc, 0);
    auto make = [&]() {
      return propdomalloc(env, &p, nullptr, p.lb, p.ub, MIP_INF, 1, 3, nullptr, sets, &wc);
    };
    propdomain *src = make();
    propdomain *a = make();
    propdomain *b = make();
    ASSERT_TRUE(src != nullptr && a != nullptr && b != nullptr);
    EXPECT_EQ(src->chgrows != nullptr, sets != 0);
    // a moved a bound of its own, which the copy must take back.
    propchgbound(a, 1, '<', s.lb[1], &wc);
    propchgbound(src, trial % 6, '>', s.ub[trial % 6], &wc);
    proppropagatek(src, &wc);
    propdomain *const dst[2] = {a, b};
    propdomcopyq(src, dst, &wc);
    for (propdomain *d : dst) {
      EXPECT_EQ(d->infeasible, src->infeasible);
      if (src->infeasible != 0) continue;
      for (int32_t k = 0; k < p.n + p.m; ++k) {
        EXPECT_EQ(d->lb[k], src->lb[k]) << k;
        EXPECT_EQ(d->ub[k], src->ub[k]) << k;
        EXPECT_EQ(d->clb[k], src->lb[k]) << k;
        EXPECT_EQ(d->cub[k], src->ub[k]) << k;
      }
      for (int32_t i = 0; i < p.m; ++i) {
        EXPECT_EQ(d->minact[i], src->minact[i]) << i;
        EXPECT_EQ(d->maxact[i], src->maxact[i]) << i;
        EXPECT_EQ(d->mininf[i], src->mininf[i]) << i;
        EXPECT_EQ(d->maxinf[i], src->maxinf[i]) << i;
        EXPECT_EQ(d->scanpos[2 * i], src->scanpos[2 * i]) << i;
        EXPECT_EQ(d->scanpos[2 * i + 1], src->scanpos[2 * i + 1]) << i;
      }
      EXPECT_EQ(d->nchglb + d->nchgub, 0);
      EXPECT_EQ(d->nchgrows, 0);
    }
    EXPECT_EQ(src->nchgrows, 0);
    propdomfree(env, &src);
    propdomfree(env, &a);
    propdomfree(env, &b);
    mipprobfree(env, &p);
  }
}

// The row tests and the creation settings, one small model each: the tolerance of a row's
// room grows with its width (a room of -5e-5 passes, -2e-4 does not); a domain without
// keep-pending commits after each loop; below mode 2 a derived bound queues no further rows.
TEST_F(Propagation, RowRoomAndCreationSettings) {
  struct rowcase {
    double rhs;
    int infeasible;
  };
  for (const rowcase &c : {rowcase{2 - 5e-5, 0}, rowcase{2 - 2e-4, 1}, rowcase{2.0, 0}}) {
    SCOPED_TRACE(c.rhs);
    miptest::mipdef def;
    def.addcol(0, 0, 1, 'C');
    def.addcol(0, 1, 1, 'C');
    def.rows = {{{{0, 1}, {1, 1}}, '<', c.rhs}};
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    mipprob p{};
    ASSERT_EQ(mipprobbuild(m, &p), 0);
    workctr wc;
    workctrinit(&wc, 0);
    propdomain *d = propdomcreate(env, &p, p.lb, p.ub, &wc);
    ASSERT_NE(d, nullptr);
    propchgbound(d, 0, '>', 1.0, &wc);
    EXPECT_EQ(proppropagatek(d, &wc), c.infeasible);
    propdomfree(env, &d);
    mipprobfree(env, &p);
  }
  // x0 <= x1 <= x2 over binaries.
  miptest::mipdef def;
  for (int j = 0; j < 3; ++j) def.addcol(0, 0, 1, 'B');
  def.rows = {{{{0, 1}, {1, -1}}, '<', 0}, {{{1, 1}, {2, -1}}, '<', 0}};
  ZLVmodel *m = build(def);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  workctr wc;
  workctrinit(&wc, 0);
  struct setting {
    int32_t keeppending, mode;
    double x2lb;  // lower bound of x2 after fixing x0 to 1
    int pending;  // changes left in the lists after the loop
  };
  for (const setting &t : {setting{1, 3, 1.0, 1}, setting{0, 3, 1.0, 0}, setting{1, 1, 0.0, 1},
                           setting{0, 2, 1.0, 0}}) {
    SCOPED_TRACE(t.mode * 10 + t.keeppending);
    propdomain *d =
        propdomalloc(env, &p, nullptr, p.lb, p.ub, MIP_INF, t.keeppending, t.mode, nullptr, 0, &wc);
    ASSERT_NE(d, nullptr);
    propchgbound(d, 0, '>', 1.0, &wc);
    EXPECT_EQ(proppropagatek(d, &wc), 0);
    EXPECT_EQ(d->lb[1], 1.0);
    EXPECT_EQ(d->lb[2], t.x2lb);
    EXPECT_EQ(d->nchglb + d->nchgub > 0 ? 1 : 0, t.pending);
    propdomundo(d, &wc);
    EXPECT_EQ(d->lb[0], t.pending != 0 ? 0.0 : 1.0);
    propdomfree(env, &d);
  }
  mipprobfree(env, &p);
}

// The mode of one bound change: x0 + x1 <= 3 over integers in [0, 5] (slack in [0, 3]) and
// x0 >= 2. Mode 0 moves the activities only, mode 1 also the slack's bounds, mode 2 also queues
// the row, whose propagation then bounds x1.
TEST_F(Propagation, ModeOfABoundChange) {
  miptest::mipdef def;
  def.addcol(0, 0, 5, 'I');
  def.addcol(0, 0, 5, 'I');
  def.rows = {{{{0, 1}, {1, 1}}, '<', 3}};
  testdomain t(env, build(def));
  propdomain *d = t.dom;
  ASSERT_NE(d, nullptr);
  // Activities are rounded outward, so sums carry a relative 2e-16.
  EXPECT_EQ(d->lb[2], 0.0);
  EXPECT_NEAR(d->ub[2], 3.0, 1e-12);
  struct modecase {
    int32_t mode;
    double slackub;
    int32_t queued;
    double x1ub;
  };
  for (const modecase &c : {modecase{0, 3, 0, 5}, modecase{1, 1, 0, 5}, modecase{2, 1, 1, 1}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(propchgbound(d, 0, '>', 2.0, c.mode, 0, &t.wc), 0);
    EXPECT_NEAR(d->minact[0], -1.0, 1e-12);
    EXPECT_NEAR(d->ub[2], c.slackub, 1e-12);
    EXPECT_EQ(d->nqueue, c.queued);
    EXPECT_EQ(proppropagatek(d, &t.wc), 0);
    EXPECT_EQ(d->ub[1], c.x1ub);
    propdomundo(d, &t.wc);
    EXPECT_NEAR(d->ub[2], 3.0, 1e-12);
    EXPECT_EQ(d->ub[1], 5.0);
  }
}

// The queue holds row sides: on x0 + 2 x1 = 4 (x0 in [0, 4], x1 in [0, 2], integers) a raised
// lower bound of x0 queues the side activity <= 4 alone, a lowered upper bound adds the side
// activity >= 4, a further move queues neither again; propagating both sides, each with its own
// room, fixes x1 at 1. An SOS set waits in the same queue.
TEST_F(Propagation, QueueHoldsEachRowSideOnce) {
  miptest::mipdef def;
  def.addcol(0, 0, 4, 'I');
  def.addcol(0, 0, 2, 'I');
  def.addcol(0, 0, 1, 'C');
  def.addcol(0, 0, 1, 'C');
  def.rows = {{{{0, 1}, {1, 2}}, '=', 4}};
  ZLVmodel *m = build(def);
  const int type = 1;
  const int beg = 0;
  const int ind[2] = {2, 3};
  const double weight[2] = {1, 2};
  ASSERT_EQ(ZLVaddsos(m, 1, 2, &type, &beg, ind, weight), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  testdomain t(env, m);
  propdomain *d = t.dom;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->prob->nsos, 1);
  EXPECT_EQ(propchgbound(d, 0, '>', 1.0, &t.wc), 0);
  EXPECT_EQ(d->nqueue, 1);
  EXPECT_EQ(propchgbound(d, 0, '<', 2.0, &t.wc), 0);
  EXPECT_EQ(d->nqueue, 2);
  EXPECT_EQ(propchgbound(d, 0, '>', 2.0, &t.wc), 0);
  EXPECT_EQ(d->nqueue, 2);
  // x2 leaves 0: its set is queued on top of the row sides and fixes x3 at 0.
  EXPECT_EQ(propchgbound(d, 2, '>', 0.5, &t.wc), 0);
  EXPECT_EQ(d->nqueue, 3);
  EXPECT_EQ(proppropagatek(d, &t.wc), 0);
  EXPECT_EQ(d->nqueue, 0);
  EXPECT_EQ(d->lb[1], 1.0);
  EXPECT_EQ(d->ub[1], 1.0);
  EXPECT_EQ(d->ub[3], 0.0);
}

// A room slightly below 0 (x0 + x1 <= 1 - 5e-5 with x0 at 1, x1 integer in [0, 3]) counts as 0
// in the user's solve and in a sub-MIP, and x1 is fixed at 0; in a sub-MIP nested twice the room
// stays negative and the row leaves x1 no integer value.
TEST_F(Propagation, SlightlyNegativeRoomBySubMipLevel) {
  for (const int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    miptest::mipdef def;
    def.addcol(0, 0, 1, 'C');
    def.addcol(0, 0, 3, 'I');
    def.rows = {{{{0, 1}, {1, 1}}, '<', 1 - 5e-5}};
    testdomain t(env, build(def));
    propdomain *d = t.dom;
    ASSERT_NE(d, nullptr);
    d->submiplevel = level;
    propchgbound(d, 0, '>', 1.0, &t.wc);
    EXPECT_EQ(d->infeasible, 0);
    EXPECT_EQ(proppropagatek(d, &t.wc), level < 2 ? 0 : 1);
    if (level < 2) {
      EXPECT_EQ(d->ub[1], 0.0);
    }
  }
}

// The binary scan of a row resumes where it stopped, and an undo that unfixes a binary of the
// row starts it over: 5 x0 + 3 x1 + 2 x2 + x3 <= 6 over binaries.
TEST_F(Propagation, BinaryScanRestartsAfterAnUnfix) {
  miptest::mipdef def;
  for (int j = 0; j < 4; ++j) def.addcol(0, 0, 1, 'B');
  def.rows = {{{{0, 5}, {1, 3}, {2, 2}, {3, 1}}, '<', 6}};
  testdomain t(env, build(def));
  propdomain *d = t.dom;
  ASSERT_NE(d, nullptr);
  // x2 = 1 leaves room 4: x0 goes to 0, the scan stops at x1.
  EXPECT_EQ(propchgbndprop(d, 2, '>', 1.0, &t.wc), 0);
  EXPECT_EQ(d->ub[0], 0.0);
  EXPECT_EQ(d->ub[1], 1.0);
  EXPECT_EQ(d->scanpos[0], 1);
  propdomundo(d, &t.wc);
  EXPECT_EQ(d->scanpos[0], 0);
  // x1 = 1 leaves room 3: x0 must be fixed again.
  EXPECT_EQ(propchgbndprop(d, 1, '>', 1.0, &t.wc), 0);
  EXPECT_EQ(d->ub[0], 0.0);
  EXPECT_EQ(d->ub[2], 1.0);
}

// Activities are kept up to date by every bound change and undo rather than summed: after any
// sequence of changes of every mode, propagation loops, commits and undos on random tiny MIPs
// (one continuous column with an infinite side, so that infinite contributions come and go),
// each row's infinite counts equal those of a fresh sum over the current bounds, its finite parts
// lie within rounding of that sum, every queued row side is marked once, and an undo returns
// every column and slack to its committed bounds.
TEST_F(Propagation, ActivitiesFollowEveryChangeAndUndo) {
  std::mt19937 rng(2027);
  int changes = 0;
  int undos = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 4 + trial % 4;
    miptest::mipdef s = miptest::randommip(rng, n, 2 + trial % 3, 3);
    s.vtype[0] = 'C';
    if (trial % 2 == 0) {
      s.ub[0] = MIP_INF;
    } else {
      s.lb[0] = -MIP_INF;
    }
    testdomain t(env, build(s));
    propdomain *d = t.dom;
    ASSERT_NE(d, nullptr);
    const mipprob &p = t.p;
    auto consistent = [&]() {
      for (int32_t i = 0; i < p.m; ++i) {
        long double mn = -p.rhs[i];
        long double mx = -p.rhs[i];
        long double scale = std::fabs(p.rhs[i]);
        int32_t ni = 0;
        int32_t xi = 0;
        for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
          const double a = p.rval[k];
          const double l = d->lb[p.rind[k]];
          const double u = d->ub[p.rind[k]];
          const double lo = a > 0 ? l : u;
          const double hi = a > 0 ? u : l;
          if (std::fabs(lo) >= 1e30) ++ni; else mn += static_cast<long double>(a) * lo;
          if (std::fabs(hi) >= 1e30) ++xi; else mx += static_cast<long double>(a) * hi;
          scale += std::fabs(a) * std::max(std::fabs(l < -1e30 ? 0 : l), std::fabs(u > 1e30 ? 0 : u));
        }
        const double tol = 1e-9 * (1.0 + static_cast<double>(scale));
        if (d->mininf[i] != ni || d->maxinf[i] != xi) return false;
        if (std::fabs(d->minact[i] - static_cast<double>(mn)) > tol) return false;
        if (std::fabs(d->maxact[i] - static_cast<double>(mx)) > tol) return false;
      }
      int32_t marked = 0;
      for (int32_t i = 0; i < p.m; ++i) marked += (d->inqueue[i] & 1) + ((d->inqueue[i] & 2) >> 1);
      return marked == d->nqueue;
    };
    ASSERT_TRUE(consistent());
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      const int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        const int32_t j = static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
        const bool upper = rng() % 2 == 0;
        const double lo = d->lb[j] > -1e30 ? d->lb[j] : d->ub[j] - 3.0;
        const double hi = d->ub[j] < 1e30 ? d->ub[j] : d->lb[j] + 3.0;
        const double v = lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const int32_t mode = static_cast<int32_t>(rng() % 3);
        propchgbound(d, j, upper ? '<' : '>', v, mode, 0, &t.wc);
        ++changes;
      } else if (op < 7) {
        proppropagatek(d, &t.wc);
      } else if (op < 8 && d->infeasible == 0) {
        propdomcommit(d);
      } else {
        propdomundo(d, &t.wc);
        for (int32_t e = 0; e < d->n + p.m; ++e) {
          ASSERT_EQ(d->lb[e], d->clb[e]) << "entry " << e;
          ASSERT_EQ(d->ub[e], d->cub[e]) << "entry " << e;
        }
        ++undos;
      }
      ASSERT_TRUE(consistent());
    }
  }
  EXPECT_GT(changes, 1000);
  EXPECT_GT(undos, 200);
}

// Saved points between commits: random changes (with and without propagation, some crossing
// into infeasibility) with points set on the way; an undo to a random point gives back exactly
// the bounds of every entry, the infinite counts, the fixed count and the infeasible flag it had
// there, activities equal to the sums over those bounds, and points above it are gone. The
// change lists stay right: an undo to the committed bounds after any of this lands on them, and
// a commit drops every point.
TEST_F(Propagation, UndoToASavedPointGivesBackItsState) {
  std::mt19937 rng(77);
  int restored = 0;
  int deep = 0;
  int refused = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 5 + trial % 4;
    miptest::mipdef s = miptest::randommip(rng, n, 3 + trial % 3, 3);
    s.vtype[0] = 'C';
    testdomain t(env, build(s));
    propdomain *d = t.dom;
    ASSERT_NE(d, nullptr);
    const mipprob &p = t.p;
    const int32_t e = d->n + p.m;
    struct state {
      int32_t level;
      std::vector<double> lb, ub;
      std::vector<int32_t> mininf, maxinf;
      int32_t nfixed, infeasible;
    };
    std::vector<state> points;
    auto sums = [&]() {
      for (int32_t i = 0; i < p.m; ++i) {
        long double mn = -p.rhs[i];
        long double mx = -p.rhs[i];
        long double scale = 1.0L + std::fabs(p.rhs[i]);
        for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
          const double a = p.rval[k];
          const double lo = a > 0 ? d->lb[p.rind[k]] : d->ub[p.rind[k]];
          const double hi = a > 0 ? d->ub[p.rind[k]] : d->lb[p.rind[k]];
          if (std::fabs(lo) < 1e30) mn += static_cast<long double>(a) * lo;
          if (std::fabs(hi) < 1e30) mx += static_cast<long double>(a) * hi;
          scale += std::fabs(a) * 10.0L;
        }
        const double tol = 1e-9 * static_cast<double>(scale);
        if (d->mininf[i] == 0 && std::fabs(d->minact[i] - static_cast<double>(mn)) > tol) return false;
        if (d->maxinf[i] == 0 && std::fabs(d->maxact[i] - static_cast<double>(mx)) > tol) return false;
      }
      return true;
    };
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      const int op = static_cast<int>(rng() % 12);
      if (op < 6) {
        const int32_t j = static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
        const double lo = d->lb[j] > -1e30 ? d->lb[j] : d->ub[j] - 3.0;
        const double hi = d->ub[j] < 1e30 ? d->ub[j] : d->lb[j] + 3.0;
        // Now and then a value past the other bound: the domain turns infeasible.
        const double v = lo + (hi - lo) * std::uniform_real_distribution<double>(-0.1, 1.1)(rng);
        propchgbound(d, j, rng() % 2 == 0 ? '<' : '>', v, &t.wc);
        if (rng() % 2 == 0) proppropagatek(d, &t.wc);
      } else if (op < 8) {
        const int32_t level = propdomsavept(d);
        ASSERT_EQ(level, propdomnsave(d));
        ASSERT_EQ(level, static_cast<int32_t>(points.size()) + 1);
        points.push_back({level, std::vector<double>(d->lb, d->lb + e),
                          std::vector<double>(d->ub, d->ub + e),
                          std::vector<int32_t>(d->mininf, d->mininf + p.m),
                          std::vector<int32_t>(d->maxinf, d->maxinf + p.m), d->nfixed,
                          d->infeasible});
      } else if (op < 10 && !points.empty()) {
        const size_t k = rng() % points.size();
        const state &at = points[k];
        deep += k + 1 < points.size() ? 1 : 0;
        ASSERT_EQ(propdomundoto(d, at.level, &t.wc), 0);
        for (int32_t q = 0; q < e; ++q) {
          ASSERT_EQ(d->lb[q], at.lb[static_cast<size_t>(q)]) << "entry " << q;
          ASSERT_EQ(d->ub[q], at.ub[static_cast<size_t>(q)]) << "entry " << q;
        }
        for (int32_t i = 0; i < p.m; ++i) {
          ASSERT_EQ(d->mininf[i], at.mininf[static_cast<size_t>(i)]) << "row " << i;
          ASSERT_EQ(d->maxinf[i], at.maxinf[static_cast<size_t>(i)]) << "row " << i;
        }
        ASSERT_EQ(d->nfixed, at.nfixed);
        ASSERT_EQ(d->infeasible, at.infeasible);
        ASSERT_EQ(d->nqueue, 0);
        ASSERT_TRUE(sums());
        ASSERT_EQ(propdomnsave(d), at.level);
        // The points above are gone.
        ASSERT_NE(propdomundoto(d, at.level + 1, &t.wc), 0);
        points.resize(k + 1);
        ++restored;
      } else if (op < 11) {
        propdomundo(d, &t.wc);
        for (int32_t q = 0; q < e; ++q) {
          ASSERT_EQ(d->lb[q], d->clb[q]) << "entry " << q;
          ASSERT_EQ(d->ub[q], d->cub[q]) << "entry " << q;
        }
        ASSERT_TRUE(sums());
        ASSERT_EQ(propdomnsave(d), 0);
        if (!points.empty()) {
          ASSERT_NE(propdomundoto(d, points.back().level, &t.wc), 0);
          ++refused;
        }
        points.clear();
      } else if (d->infeasible == 0) {
        const uint64_t gen = propdomsavegen(d);
        propdomcommit(d);
        ASSERT_EQ(propdomnsave(d), 0);
        if (!points.empty()) {
          ASSERT_NE(propdomsavegen(d), gen);
          ASSERT_NE(propdomundoto(d, 1, &t.wc), 0);
          ++refused;
        }
        points.clear();
      }
    }
  }
  EXPECT_GT(restored, 250);
  EXPECT_GT(deep, 70);
  EXPECT_GT(refused, 50);
}
