// Probing the nonbasic columns before a restart: no fixing and no conditional bound may exclude
// a feasible point whose objective beats the cutoff. Checked against every enumerated point of
// small models, at the cutoff of the probing and at every lower cutoff the conditional bounds
// are later applied at. The implicit equalities of the relaxation found before the probes hold
// at every enumerated point, on hand models and on random ones with equalities planted in them,
// and solves that restart with them keep the enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/search/miprebuild.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "model/model.h"
#include "model/store/mdlchange.h"
#include "model/update/mdlupdate.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class BranchRestartProbe : public miptest::MipEnv {
 protected:
  void TearDown() override {
    brsettrialobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
};

// The points of pts with objective below c that the search's global bounds exclude.
int excluded(const mipsearch *s, const std::vector<std::vector<double>> &pts, double c,
             std::string *first) {
  int bad = 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (const auto &x : pts) {
    if (mipprobobj(s->prob, x.data()) >= c - 1e-6) continue;
    for (int32_t j = 0; j < s->prob.n; ++j) {
      if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) {
        if (bad++ == 0) {
          *first = "column " + std::to_string(j) + " value " + std::to_string(x[j]) + " outside [" +
                   std::to_string(lb[j]) + ", " + std::to_string(ub[j]) + "]";
        }
        break;
      }
    }
  }
  return bad;
}

// A probe LP whose reported value lies above its optimum (on hard models within what its duals'
// tolerances allow) raised here beyond the cutoff (by one more without reaching it): a fixing or
// conditional bound taken on that value would exclude points below the cutoff.
int raisedprobes = 0;
void raiseprobe(ZLVmodel *lp, int32_t, int, int status, double objval, double cutoff, void *) {
  if (status != ZLV_OPTIMAL || lp->lpinfo == nullptr) return;
  ++raisedprobes;
  lp->lpinfo->objval = (raisedprobes % 2 == 0 ? std::max(objval, cutoff) : objval) + 1.0;
}

// Probes solved by a work area that fixes columns against the cutoff on its own.
int fixingprobes = 0;
void countfixingprobe(ZLVmodel *lp, int32_t, int, int, double, double, void *) {
  if (lp->lpwork != nullptr && lp->lpwork->rcfixstate != 0) ++fixingprobes;
}

// The third pass leaves the relaxation as a node that fixed row slacks at zero leaves it: every
// other inequality row of the LP an equation. The probes fix columns for the whole search, so
// they read the rows in their global form.
TEST_F(BranchRestartProbe, NoPointBelowTheCutoffIsExcluded) {
  for (const int mode : {0, 1, 2}) {
    const bool raised = mode == 1;
    SCOPED_TRACE(mode == 0 ? "probe values as solved"
                           : (raised ? "raised probe values" : "rows left as a node's equations"));
    brsettrialobserver(raised ? raiseprobe : countfixingprobe, nullptr);
    fixingprobes = 0;
    raisedprobes = 0;
    std::mt19937 rng(4242);
    int fixedtotal = 0, checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      const bool binary = trial % 3 == 0;
      const miptest::mipdef def = miptest::randommip(rng, binary ? 10 + trial % 3 : 7 + trial % 3,
                                                     3 + trial % 3, binary ? 1 : 2);
      const auto pts = miptest::feasiblepoints(def);
      if (pts.size() < 3) continue;
      ZLVmodel *m = build(def);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
      // An integral root keeps its solved parts open: that fixing keeps only optimal points.
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Disconnected", 0), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      ASSERT_EQ(s->prob.n, static_cast<int32_t>(def.obj.size()));
      mipworker *w = s->workers[0];
      w->work = &wc;
      ZLVenv *env = mipenv(s);
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
      ASSERT_EQ(nodeprocess(root, w, &wc), 0);
      std::vector<double> objs;
      for (const auto &x : pts) objs.push_back(mipprobobj(s->prob, x.data()));
      std::sort(objs.begin(), objs.end());
      // A cutoff a little above the optimum at first, then halfway through the points.
      const double cutoff = trial % 2 == 0 ? objs[0] + 0.5 : objs[objs.size() / 2] + 0.5;
      s->store->cutoff.store(cutoff);
      if (mode == 2) {
        ZLVmodel *lp = w->ctx->lp;
        std::vector<int> rows;
        for (int32_t i = 0; i < s->prob.m && i < lp->data->numconstrs; ++i) {
          if (s->prob.sense[i] != '=' && i % 2 == 0) rows.push_back(i);
        }
        const std::vector<char> eq(rows.size(), '=');
        if (!rows.empty()) {
          ASSERT_EQ(mdlpendsense(lp, 0, static_cast<int>(rows.size()), rows.data(), eq.data()), 0);
          ASSERT_EQ(mdlupdate(lp), 0);
        }
      }
      int32_t fixed = 0;
      const int32_t rcfix = w->ctx->lp->env->par[P_ZELV_PAR_RCFIX].i;
      ASSERT_EQ(brrestartprobe(s, w->ctx, 0, 1e100, &fixed, &wc), 0);
      // The probes' own setting is put back.
      EXPECT_EQ(w->ctx->lp->env->par[P_ZELV_PAR_RCFIX].i, rcfix);
      fixedtotal += fixed;
      std::string first;
      EXPECT_EQ(excluded(s, pts, cutoff, &first), 0) << "after probing: " << first;
      // The conditional bounds, applied as the cutoff falls through the objective values.
      for (auto it = objs.rbegin(); it != objs.rend(); ++it) {
        if (*it >= cutoff) continue;
        s->store->cutoff.store(*it + 1e-3);
        ASSERT_EQ(mipapplylurkbds(s, &wc), 0);
        if (mipdominfeas(s) != 0) break;
        EXPECT_EQ(excluded(s, pts, *it + 1e-3, &first), 0) << "at cutoff " << *it << ": " << first;
        ++checked;
        if (HasFailure()) break;
      }
      w->current = nullptr;
      nodefreelevel(env, root, 2);
      nodefreelevel(env, root, 0);
      mipfree(env, &s);
      if (HasFailure()) break;
    }
    brsettrialobserver(nullptr, nullptr);
    if (HasFailure()) return;
    EXPECT_GT(fixedtotal, 5);
    EXPECT_GT(checked, 40);
    if (raised) {
      EXPECT_GT(raisedprobes, 20);
    }
    EXPECT_EQ(fixingprobes, 0);
  }
}

// Without a cutoff nothing is probed; the relaxation keeps the node LP's bounds afterwards.
TEST_F(BranchRestartProbe, NothingWithoutACutoff) {
  ZLVmodel *m = build(brtest::smallintmodel());
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  mipsearch *s = r.s;
  mipworker *w = r.w;
  workctr &wc = r.wc;
  const std::vector<double> lb(mipcurlb(s), mipcurlb(s) + 3), ub(mipcurub(s), mipcurub(s) + 3);
  int32_t fixed = -1;
  ASSERT_EQ(brrestartprobe(s, w->ctx, 0, 1e100, &fixed, &wc), 0);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(std::vector<double>(mipcurlb(s), mipcurlb(s) + 3), lb);
  EXPECT_EQ(std::vector<double>(mipcurub(s), mipcurub(s) + 3), ub);
}

// The rows the implicit-equality search handed to the next rebuilt model (all equalities).
std::vector<miptest::row> equalityrows(const mipsearch *s) {
  std::vector<miptest::row> out;
  const rebuildrows *r = s->main->subcuts;
  if (r == nullptr) return out;
  for (int32_t k = 0; k < r->count(); ++k) {
    miptest::row row{{}, r->sense.empty() ? '<' : r->sense[k], r->rhs[k]};
    for (int64_t q = r->beg[k]; q < r->beg[k + 1]; ++q) row.terms.push_back({r->ind[q], r->val[q]});
    out.push_back(row);
  }
  return out;
}

double activity(const miptest::row &r, const std::vector<double> &x) {
  double a = 0.0;
  for (const auto &t : r.terms) a += t.second * x[t.first];
  return a;
}

// Plants three '<' rows whose sum is 0 <= 0, or x_j <= lb_j (or -x_j <= -ub_j) with a column
// j that the point holds at that bound: at every feasible point all three rows are tight, and
// in the second form column j is fixed, while no single row (nor propagation on it) shows it.
// Returns the column (-1 for rows only).
int plant(std::mt19937 &rng, miptest::mipdef &d, const std::vector<double> &pt, bool column) {
  const int n = static_cast<int>(d.obj.size());
  std::uniform_int_distribution<int> coef(-3, 3);
  std::vector<double> a1(n), a2(n);
  for (int j = 0; j < n; ++j) {
    a1[j] = coef(rng);
    a2[j] = coef(rng);
  }
  int col = -1;
  double sign = 0.0, bound = 0.0;
  if (column) {
    std::uniform_int_distribution<int> pick(0, n - 1);
    col = pick(rng);
    sign = pt[col] <= d.lb[col] ? 1.0 : pt[col] >= d.ub[col] ? -1.0 : 0.0;
    if (sign == 0.0) col = -1;
    bound = sign > 0 ? d.lb[std::max(col, 0)] : -d.ub[std::max(col, 0)];
  }
  miptest::row r1{{}, '<', 0.0}, r2{{}, '<', 0.0}, r3{{}, '<', 0.0};
  for (int j = 0; j < n; ++j) {
    const double a3 = -(a1[j] + a2[j]) + (j == col ? sign : 0.0);
    if (a1[j] != 0.0) r1.terms.push_back({j, a1[j]});
    if (a2[j] != 0.0) r2.terms.push_back({j, a2[j]});
    if (a3 != 0.0) r3.terms.push_back({j, a3});
    r1.rhs += a1[j] * pt[j];
    r2.rhs += a2[j] * pt[j];
  }
  r3.rhs = -(r1.rhs + r2.rhs) + (col >= 0 ? bound : 0.0);
  for (miptest::row *r : {&r1, &r2, &r3}) {
    if (!r->terms.empty()) d.rows.push_back(*r);
  }
  return col;
}

// Hand models: what the relaxation holds at a bound everywhere is found, and nothing that
// can move is.
TEST_F(BranchRestartProbe, ImplicitEqualitiesOfHandModels) {
  struct handcase {
    const char *what;
    miptest::mipdef def;
    std::vector<int> fixedcols;  // columns fixed by the search
    std::vector<double> fixedat;
    int equalities;              // rows handed on as equalities
    bool newcut;                 // a cut the pool activated after the LP's solve
  };
  // min -x - y - z, x + y + z <= 2, x + y <= 1, x + y + z >= 2 over binaries: z = 1 and all
  // three rows are tight everywhere.
  miptest::mipdef forced;
  for (int j = 0; j < 3; ++j) forced.addcol(-1 - 0.1 * j, 0, 1, 'B');
  forced.rows = {miptest::row{{{0, 1}, {1, 1}, {2, 1}}, '<', 2},
                 miptest::row{{{0, 1}, {1, 1}}, '<', 1},
                 miptest::row{{{0, 1}, {1, 1}, {2, 1}}, '>', 2}};
  // min -x - y, 2 x + 2 y <= 3: the tight row and the column at its bound can both move.
  miptest::mipdef loose;
  loose.addcol(-1, 0, 1, 'I');
  loose.addcol(-1.5, 0, 1, 'I');
  loose.rows = {miptest::row{{{0, 2}, {1, 2}}, '<', 3}};
  // min x + y + w, x + y >= 1, w >= x + y - 1 (w continuous in [0, 5]): nothing is implicit.
  miptest::mipdef mixed;
  mixed.addcol(1, 0, 1, 'B');
  mixed.addcol(1.2, 0, 1, 'B');
  mixed.addcol(1, 0, 5, 'C');
  mixed.rows = {miptest::row{{{0, 1}, {1, 1}}, '>', 1},
                miptest::row{{{0, 1}, {1, 1}, {2, -1}}, '<', 1}};
  const handcase cases[] = {
      {"forced column and rows", forced, {2}, {1.0}, 3, false},
      {"a cut the LP does not hold yet", forced, {2}, {1.0}, 3, true},
      {"everything can move", loose, {}, {}, 0, false},
      {"continuous column", mixed, {}, {}, 0, false},
  };
  for (const handcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(c.def);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    mipsearch *s = r.s;
    ASSERT_EQ(miphassol(s), 0);
    const int32_t n = s->prob.n;
    if (c.newcut) {
      // x + y <= 1 once more: active in the pool, not yet a row of the worker's LP.
      const int32_t ind[] = {0, 1};
      const double val[] = {1.0, 1.0};
      int added = 0, moved = 0;
      ASSERT_EQ(cutaddpool(s, 2, ind, val, '<', CUT_CLIQUE, 1.0, 0, &added, &r.wc, 0, 0, 1), 0);
      ASSERT_EQ(cutpoolactivatenew(s, &moved, &r.wc), 0);
      ASSERT_EQ(moved, 1);
    }
    const std::vector<double> lb0(mipcurlb(s), mipcurlb(s) + n), ub0(mipcurub(s), mipcurub(s) + n);
    int32_t found = 0;
    ASSERT_EQ(brrestartprobe(s, r.w->ctx, 1, 1e100, &found, &r.wc), 0);
    std::vector<int> fixedcols;
    std::vector<double> fixedat;
    for (int32_t j = 0; j < n; ++j) {
      if (ub0[j] > lb0[j] && mipcurlb(s)[j] == mipcurub(s)[j]) {
        fixedcols.push_back(j);
        fixedat.push_back(mipcurlb(s)[j]);
      }
    }
    EXPECT_EQ(fixedcols, c.fixedcols);
    EXPECT_EQ(fixedat, c.fixedat);
    const std::vector<miptest::row> eqs = equalityrows(s);
    EXPECT_EQ(static_cast<int>(eqs.size()), c.equalities);
    for (const miptest::row &e : eqs) EXPECT_EQ(e.sense, '=');
    EXPECT_EQ(found, static_cast<int32_t>(c.fixedcols.size()) + c.equalities);
    EXPECT_EQ(mipdominfeas(s), 0);
  }
}

// The same row up to the order of its terms.
bool samerow(const miptest::row &a, const miptest::row &b) {
  if (a.terms.size() != b.terms.size() || std::fabs(a.rhs - b.rhs) > 1e-9) return false;
  auto x = a.terms, y = b.terms;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  for (size_t k = 0; k < x.size(); ++k) {
    if (x[k].first != y[k].first || std::fabs(x[k].second - y[k].second) > 1e-9) return false;
  }
  return true;
}

// Random models with planted equalities: every column fixed and every row handed on as an
// equality holds at every enumerated point the search still looks for (all of them without an
// incumbent), and the planted ones are found.
TEST_F(BranchRestartProbe, ImplicitEqualitiesHoldAtEveryFeasiblePoint) {
  std::mt19937 rng(9090);
  int open = 0, trials = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const bool binary = trial % 3 == 0;
    miptest::mipdef def = miptest::randommip(rng, binary ? 8 : 6, 2 + trial % 3, binary ? 1 : 2);
    auto pts = miptest::feasiblepoints(def);
    if (pts.empty()) continue;
    const size_t rows0 = def.rows.size();
    const std::vector<double> pt = pts[rng() % pts.size()];
    const int col = plant(rng, def, pt, trial % 2 == 0);
    const std::vector<miptest::row> planted(def.rows.begin() + static_cast<std::ptrdiff_t>(rows0), def.rows.end());
    pts = miptest::feasiblepoints(def);
    ASSERT_FALSE(pts.empty());
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Symmetry", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", trial % 4 == 1 ? 0.05 : 0.0), 0);
    if (trial % 5 == 0) {
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    }
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    mipsearch *s = r.s;
    const int32_t n = s->prob.n;
    ASSERT_EQ(n, static_cast<int32_t>(def.obj.size()));
    const std::vector<double> lb0(mipcurlb(s), mipcurlb(s) + n), ub0(mipcurub(s), mipcurub(s) + n);
    int32_t found = 0;
    ASSERT_EQ(brrestartprobe(s, r.w->ctx, 1, 1e100, &found, &r.wc), 0);
    const double cutoff = mipcutoffval(s);
    ++trials;
    std::string first;
    EXPECT_EQ(excluded(s, pts, cutoff, &first), 0) << first;
    const std::vector<miptest::row> eqs = equalityrows(s);
    for (const miptest::row &eq : eqs) {
      EXPECT_EQ(eq.sense, '=');
      for (const auto &x : pts) {
        if (mipprobobj(s->prob, x.data()) >= cutoff - 1e-6) continue;
        EXPECT_NEAR(activity(eq, x), eq.rhs, 1e-6);
      }
    }
    // Each planted row is tight everywhere: it is handed on (in its stored "<=" form).
    for (const miptest::row &p : planted) {
      bool seen = false;
      for (const miptest::row &eq : eqs) seen = seen || samerow(p, eq);
      EXPECT_TRUE(seen) << "a planted row is not handed on";
    }
    // A planted column the root left open is fixed at the planted point's value.
    if (col >= 0 && ub0[col] > lb0[col]) {
      ++open;
      EXPECT_EQ(mipcurlb(s)[col], pt[col]);
      EXPECT_EQ(mipcurub(s)[col], pt[col]);
    }
    EXPECT_GE(found, static_cast<int32_t>(planted.size()));
    if (HasFailure()) return;
  }
  EXPECT_GT(trials, 40);
  EXPECT_GT(open, 8);
}

// Solves whose restarts look for implicit equalities (asked for, and so also at a root restart
// and without an incumbent) keep the enumerated optimum.
TEST_F(BranchRestartProbe, RestartsWithImplicitEqualitiesKeepTheOptimum) {
  std::mt19937 rng(5150);
  int solved = 0;
  for (int k = 0; k < 24; ++k) {
    miptest::mipdef def = miptest::randommip(rng, 7, 3, 2);
    auto pts = miptest::feasiblepoints(def);
    if (pts.empty()) continue;
    plant(rng, def, pts[rng() % pts.size()], k % 2 == 0);
    pts = miptest::feasiblepoints(def);
    for (int threads : {1, 3}) {
      SCOPED_TRACE("model " + std::to_string(k) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLICITEQ", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTREPRE", k % 3 == 0 ? 1 : 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", k % 3 == 1 ? 510 : 3), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", k % 2 == 0 ? 0.0 : 0.05), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, def, pts);
      ++solved;
    }
  }
  EXPECT_GT(solved, 30);
}

}  // namespace
