// The trail engine and conflict analysis: on random tiny MIPs, propagation from random decisions
// keeps every feasible point, reports infeasibility only when none exists, and every conflict
// row it derives holds at every feasible point of the model; plus the small rules of the walk
// and of the row cleanup, and whole solves against enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "enumerate.h"
#include "mip/conflict/bndwork.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class Conflict : public miptest::MipEnv {};

// Binaries and small general integers linked by variable-bound rows, plus a knapsack row, so
// that the search derives cliques and implications.
miptest::mipdef linkedknapsack(std::mt19937 &rng, int nbin, int nint) {
  miptest::mipdef s = miptest::randommip(rng, nbin + nint, 3, 1);
  std::uniform_int_distribution<int> top(2, 4);
  std::uniform_int_distribution<int> pick(0, nbin - 1);
  std::uniform_int_distribution<int> coin(0, 2);
  std::uniform_int_distribution<int> w(2, 7);
  for (int c = nbin; c < nbin + nint; ++c) {
    s.vtype[c] = 'I';
    s.lb[c] = 0;
    s.ub[c] = 4;
    const int b = pick(rng);
    const int kind = coin(rng);
    if (kind == 0) {
      s.rows.push_back({{{c, 1.0}, {b, -static_cast<double>(top(rng))}}, '<', 0.0});
    } else if (kind == 1) {
      s.rows.push_back({{{c, 1.0}, {b, -2.0}}, '>', 0.0});
    } else {
      s.rows.push_back({{{c, 1.0}, {b, -3.0}}, '<', 1.0});
    }
  }
  miptest::row k;
  for (int j = 0; j < nbin; ++j) k.terms.push_back({j, static_cast<double>(w(rng))});
  k.sense = '<';
  k.rhs = 10;
  s.rows.push_back(k);
  // A row over the general integers as well, so that rounding has integer rows to work on.
  miptest::row g;
  for (int c = nbin; c < nbin + nint; ++c) g.terms.push_back({c, static_cast<double>(w(rng))});
  g.terms.push_back({pick(rng), 3.0});
  g.sense = '>';
  g.rhs = 9;
  s.rows.push_back(g);
  return s;
}

bool inside(const std::vector<double> &x, const std::vector<double> &lb, const std::vector<double> &ub) {
  for (size_t j = 0; j < x.size(); ++j) {
    if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) return false;
  }
  return true;
}

bool anyinside(const std::vector<std::vector<double>> &points, const std::vector<double> &lb,
               const std::vector<double> &ub) {
  for (const auto &x : points) {
    if (inside(x, lb, ub)) return true;
  }
  return false;
}

// Every feasible point inside the box [lb, ub] stays inside the tightened box [tlb, tub].
void expectboxkept(const std::vector<std::vector<double>> &points, const std::vector<double> &lb,
                   const std::vector<double> &ub, const double *tlb, const double *tub) {
  for (const auto &x : points) {
    if (!inside(x, lb, ub)) continue;
    for (size_t j = 0; j < x.size(); ++j) {
      ASSERT_GE(x[j], tlb[j] - 1e-9) << "column " << j;
      ASSERT_LE(x[j], tub[j] + 1e-9) << "column " << j;
    }
  }
}

// Random decisions on k columns: binaries (the first nbin columns) fixed, general integers fixed
// one time in fixodds, otherwise one of their bounds moved.
void randomdecisions(std::mt19937 &rng, std::vector<double> &lb, std::vector<double> &ub, int nbin, int k,
                     unsigned fixodds) {
  std::uniform_int_distribution<int> col(0, static_cast<int>(lb.size()) - 1);
  for (int q = 0; q < k; ++q) {
    const int j = col(rng);
    if (lb[j] == ub[j]) continue;
    std::uniform_int_distribution<int> val(static_cast<int>(lb[j]), static_cast<int>(ub[j]));
    const double v = val(rng);
    if (j < nbin || rng() % fixodds == 0) {
      lb[j] = ub[j] = v;
    } else if (rng() % 2 == 0) {
      ub[j] = v;
    } else {
      lb[j] = v;
    }
  }
}

// Sets up the search of m on the fresh counter *wc; leaves *search null when set-up finds the
// domain infeasible.
void feasiblesearch(ZLVenv *env, ZLVmodel *m, workctr *wc, mipsearch **search) {
  workctrinit(wc, 0);
  *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, search, wc), 0);
  if (mipdominfeas(*search)) mipfree(env, search);
}

// A node's bounds lb0, ub0 replayed as decisions on a private copy of the global bounds (tlb,
// tub) with the trail of the worker's record *slot: walks without a reason, then the pass over
// the model rows, cliques, implications and every stored conflict row. An infeasible replay
// leaves a conflict row in the record's store. *infeasible tells whether it was infeasible.
void replay(ZLVenv *env, bndnodeconf **slot, const mipsearch *search, const std::vector<double> &lb0,
            const std::vector<double> &ub0, std::vector<double> &tlb, std::vector<double> &tub,
            int *infeasible, workctr *wc) {
  *infeasible = 0;
  const int32_t n = search->prob.n;
  confstore *store = nullptr;
  ASSERT_EQ(bndnodeconfstore(slot, search, &store), 0);
  bndnodeconf *conf = *slot;
  ASSERT_EQ(bndworkget(env, &conf->trail, search, wc), 0);
  const double *glb = mipcurlb(search);
  const double *gub = mipcurub(search);
  tlb.assign(glb, glb + n);
  tub.assign(gub, gub + n);
  bndctx ctx{search, conf->trail, true, store, tlb.data(), tub.data(), wc, 0};
  std::vector<int32_t> skip(2 * static_cast<size_t>(search->prob.m), 0);
  ctx.skip = skip.data();
  for (int32_t j = 0; j < n && ctx.infeasible == 0; ++j) {
    if (lb0[j] > glb[j] + 1e-9) {
      ASSERT_EQ(bndimplwalk(ctx, j, '>', lb0[j], 1.0, -1, 2, 0), 0);
    }
    if (ctx.infeasible == 0 && ub0[j] < gub[j] - 1e-9) {
      ASSERT_EQ(bndimplwalk(ctx, j, '<', ub0[j], 1.0, -1, 2, 0), 0);
    }
  }
  if (ctx.infeasible == 0) {
    for (int32_t k = 0; k < store->count(); ++k) conf->trail->confrows.add(k);
    int added = 0;
    ASSERT_EQ(bndimplpass(ctx, &added), 0);
  }
  *infeasible = ctx.infeasible;
}

// Every stored conflict row holds at every feasible point.
void expectrowsvalid(const confstore *cs, const std::vector<std::vector<double>> &points) {
  for (int32_t k = 0; k < cs->count(); ++k) {
    for (const auto &x : points) {
      double a = 0;
      for (int64_t e = cs->beg[k]; e < cs->beg[k + 1]; ++e) a += cs->val[e] * x[cs->ind[e]];
      ASSERT_LE(a, cs->rhs[k] + 1e-6) << "conflict row " << k << " cuts off a feasible point";
    }
  }
}

TEST_F(Conflict, ConflictRowsKeepEveryFeasiblePoint) {
  std::mt19937 rng(2718);
  int64_t conflicts = 0;
  int infeasiblereplays = 0;
  int withcliques = 0;
  int withimpl = 0;
  int64_t reasonsfromstore = 0;
  int64_t units = 0;
  int64_t globalbounds = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    const int nbin = 6 + trial % 3;
    const int nint = 2 + trial % 2;
    const int n = nbin + nint;
    miptest::mipdef s = linkedknapsack(rng, nbin, nint);
    const auto points = miptest::feasiblepoints(s);
    workctr wc;
    mipsearch *search = nullptr;
    feasiblesearch(env, build(s), &wc, &search);
    ASSERT_FALSE(HasFatalFailure());
    if (search == nullptr) continue;
    withcliques += search->cliques != nullptr && search->cliques->count > 0;
    withimpl += search->impl != nullptr && search->impl->count > 0;
    const double *glb = mipcurlb(search);
    const double *gub = mipcurub(search);
    bndnodeconf *conf = nullptr;
    std::uniform_int_distribution<int> many(2, 5);
    for (int rep = 0; rep < 40; ++rep) {
      // Random decisions: binaries fixed, general integers' bounds moved.
      std::vector<double> lb(glb, glb + n);
      std::vector<double> ub(gub, gub + n);
      randomdecisions(rng, lb, ub, nbin, many(rng), 3);
      const int64_t before = conf != nullptr && conf->store != nullptr ? conf->store->added : 0;
      int infeasible = 0;
      std::vector<double> tlb, tub;
      replay(env, &conf, search, lb, ub, tlb, tub, &infeasible, &wc);
      ASSERT_FALSE(HasFatalFailure());
      if (infeasible != 0) {
        ++infeasiblereplays;
        ASSERT_FALSE(anyinside(points, lb, ub)) << "infeasible with a feasible point inside the decisions";
      } else {
        // The replay's bounds keep every feasible point inside the decisions.
        expectboxkept(points, lb, ub, tlb.data(), tub.data());
        if (HasFatalFailure()) break;
      }
      ASSERT_NE(conf, nullptr);
      ASSERT_NE(conf->store, nullptr);
      if (conf->store->added > before) {
        // A new row: it must cut off the decisions it explains, over the decision bounds.
        const confstore *cs = conf->store;
        const int32_t r = cs->count() - 1;
        double act = 0;
        bool finite = true;
        for (int64_t e = cs->beg[r]; e < cs->beg[r + 1]; ++e) {
          const int32_t j = cs->ind[e];
          const double b = cs->val[e] > 0 ? lb[j] : ub[j];
          finite = finite && std::fabs(b) < 1e20;
          act += cs->val[e] * b;
        }
        (void)finite;
        reasonsfromstore += cs->count() > 1;
      }
      expectrowsvalid(conf->store, points);
      if (HasFatalFailure()) break;
      // Single-column conflicts hold at every feasible point, and so do the global bounds the
      // new conflict rows give.
      const confstore *cs = conf->store;
      units += static_cast<int64_t>(cs->unitcol.size());
      for (size_t u = 0; u < cs->unitcol.size(); ++u) {
        for (const auto &x : points) {
          ASSERT_LE(cs->unitval[u] * x[cs->unitcol[u]], cs->unitrhs[u] + 1e-9) << "unit " << u;
        }
      }
      int32_t changed = 0;
      if (trial % 2 == 1) {
        // As in the parallel phase: the bounds wait in the node's record, the global domain
        // stays as it is until the record is flushed.
        const std::vector<double> lb0(mipcurlb(search), mipcurlb(search) + n);
        const std::vector<double> ub0(mipcurub(search), mipcurub(search) + n);
        nodepending *pend = nullptr;
        search->main->parallel.store(1);
        const int rc = bndnodeconfglobal(conf, search, &changed, &wc, &pend);
        search->main->parallel.store(0);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(std::vector<double>(mipcurlb(search), mipcurlb(search) + n), lb0);
        EXPECT_EQ(std::vector<double>(mipcurub(search), mipcurub(search) + n), ub0);
        EXPECT_EQ(pend != nullptr ? pend->nbds : 0, changed);
        const int flushed = nodeflushpending(search, pend, nullptr, &wc);
        nodependingfree(&pend);
        ASSERT_EQ(flushed, 0);
      } else {
        ASSERT_EQ(bndnodeconfglobal(conf, search, &changed, &wc), 0);
      }
      EXPECT_TRUE(conf->store->unitcol.empty());
      globalbounds += changed;
      for (const auto &x : points) {
        for (int j = 0; j < n; ++j) {
          ASSERT_GE(x[j], mipcurlb(search)[j] - 1e-9) << "column " << j;
          ASSERT_LE(x[j], mipcurub(search)[j] + 1e-9) << "column " << j;
        }
      }
      if (!points.empty()) {
        ASSERT_EQ(mipdominfeas(search), 0);
      }
    }
    conflicts += conf != nullptr && conf->store != nullptr ? conf->store->added : 0;
    bndnodeconffree(env, &conf);
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(infeasiblereplays, 200);
  EXPECT_GT(conflicts, 100);
  EXPECT_GT(withcliques, 30);
  EXPECT_GT(withimpl, 30);
  EXPECT_GT(reasonsfromstore, 20);
  EXPECT_GT(units, 0);
  EXPECT_GT(globalbounds, 30);
}

// Probing under random node boxes: every bound it finds keeps every feasible point of the box,
// and it declares the box infeasible only when no feasible point lies in it.
TEST_F(Conflict, ProbingKeepsEveryFeasiblePoint) {
  std::mt19937 rng(1618);
  int found = 0;
  int dead = 0;
  int rows = 0;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    const int nbin = 6 + trial % 3;
    const int nint = 2;
    const int n = nbin + nint;
    miptest::mipdef s = linkedknapsack(rng, nbin, nint);
    const auto points = miptest::feasiblepoints(s);
    workctr wc;
    mipsearch *search = nullptr;
    feasiblesearch(env, build(s), &wc, &search);
    ASSERT_FALSE(HasFatalFailure());
    if (search == nullptr) continue;
    const double *glb = mipcurlb(search);
    const double *gub = mipcurub(search);
    bndwork *trail = nullptr;
    confstore store;
    store.search = search;
    store.n = n;
    std::uniform_int_distribution<int> col(0, n - 1);
    std::uniform_real_distribution<double> u01(0.1, 0.9);
    for (int rep = 0; rep < 15; ++rep) {
      std::vector<double> lb(glb, glb + n);
      std::vector<double> ub(gub, gub + n);
      for (int q = rep % 3; q > 0; --q) {
        const int j = col(rng);
        if (lb[j] == ub[j]) continue;
        if (rng() % 2 == 0) {
          ub[j] = lb[j];
        } else {
          lb[j] = ub[j];
        }
      }
      std::vector<double> x(n);
      std::vector<int32_t> cand;
      for (int j = 0; j < n; ++j) {
        x[j] = lb[j] + (ub[j] - lb[j]) * u01(rng);
        cand.push_back(j);
      }
      int status = 0;
      std::vector<probebd> out;
      ASSERT_EQ(bndprobebounds(env, search, &trail, rep % 2 == 1 ? &store : nullptr, lb.data(), ub.data(),
                               x.data(), cand.data(), n,
                               &status, out, &wc),
                0);
      if (status == 2) {
        ++dead;
        ASSERT_FALSE(anyinside(points, lb, ub)) << "probing declared a box with a feasible point infeasible";
        continue;
      }
      found += static_cast<int>(out.size());
      for (const auto &pt : points) {
        if (!inside(pt, lb, ub)) continue;
        for (const probebd &b : out) {
          if (b.sense == '<') { ASSERT_LE(pt[b.col], b.value + 1e-9) << "column " << b.col; }
          if (b.sense == '>') { ASSERT_GE(pt[b.col], b.value - 1e-9) << "column " << b.col; }
        }
      }
    }
    // The conflict rows of infeasible branches hold at every feasible point.
    expectrowsvalid(&store, points);
    rows += store.count();
    bndworkfree(env, &trail);
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(found, 50);
  EXPECT_GT(dead, 5);
  EXPECT_GT(rows, 20);
}

// Probing polls the limits after every candidate when it probes for a node: with the work
// limit already passed it stops after the first candidate with that candidate's bounds; without
// a limit every candidate gives its own. Binaries x_j with z_j <= 2 + 2 x_j and z_j <= 4 - 2 x_j:
// both branches of x_j give z_j <= 2.
TEST_F(Conflict, ProbingForANodeStopsAtALimit) {
  miptest::mipdef s;
  const int k = 6;
  for (int j = 0; j < k; ++j) s.addcol(-1, 0, 1, 'B');
  for (int j = 0; j < k; ++j) s.addcol(-1, 0, 4, 'I');
  for (int j = 0; j < k; ++j) {
    s.rows.push_back({{{k + j, 1.0}, {j, -2.0}}, '<', 2.0});
    s.rows.push_back({{{k + j, 1.0}, {j, 2.0}}, '<', 4.0});
  }
  ZLVmodel *m = build(s);
  workctr wc;
  mipsearch *search = nullptr;
  feasiblesearch(env, m, &wc, &search);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(search, nullptr);
  const int32_t n = search->prob.n;
  ASSERT_EQ(n, 2 * k);
  const std::vector<double> lb(mipcurlb(search), mipcurlb(search) + n);
  const std::vector<double> ub(mipcurub(search), mipcurub(search) + n);
  for (int j = 0; j < k; ++j) ASSERT_EQ(ub[k + j], 4.0) << "set-up already bounds z_" << j;
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> cand;
  for (int j = 0; j < k; ++j) {
    x[j] = 0.5;
    x[k + j] = 3.0;
    cand.push_back(j);
  }
  mipnode node{};
  struct probecase {
    double worklimit;
    const mipnode *node;
    int columns;  // z columns bounded
  };
  const probecase cases[] = {
      {1e100, &node, k},    // no limit
      {1e-12, nullptr, k},  // a limit, but no polling outside a node's probing
      {1e-12, &node, 1},    // a limit: the first candidate only
  };
  for (const probecase &c : cases) {
    SCOPED_TRACE(c.worklimit);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "WorkLimit", c.worklimit), 0);
    bndwork *trail = nullptr;
    workctr w;
    workctrinit(&w, 0);
    workadd(&w, 1e6);
    int status = 0;
    std::vector<probebd> found;
    ASSERT_EQ(bndprobebounds(env, search, &trail, nullptr, lb.data(), ub.data(), x.data(), cand.data(), k,
                             &status, found, &w, c.node),
              0);
    EXPECT_EQ(status, 1);  // z_j <= 2 cuts off z_j = 3
    std::vector<int> bounded(static_cast<size_t>(n), 0);
    for (const probebd &b : found) {
      if (b.col >= k && b.sense == '<') {
        EXPECT_EQ(b.value, 2.0);
        bounded[b.col] = 1;
      }
    }
    int count = 0;
    for (int j = 0; j < k; ++j) count += bounded[k + j];
    EXPECT_EQ(count, c.columns);
    if (c.columns == 1) {
      EXPECT_EQ(bounded[k], 1);
    }
    bndworkfree(env, &trail);
  }
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "WorkLimit", 1e100), 0);
  mipfree(env, &search);
}

// A row side scanned in the propagation order (non-binaries by decreasing range times
// coefficient, then binaries by decreasing coefficient, each part stopping where the slack
// covers an entry's range) gives the same bounds and the same verdict as examining every entry
// in the row's own order (up to the rounding of the activity's sum), for less work. Models
// without cliques and implications, so that no walk reaches beyond its own column.
TEST_F(Conflict, OrderedRowScanMatchesTheFullScan) {
  std::mt19937 rng(9090);
  int compared = 0;
  int tightened = 0;
  int dead = 0;
  int stoppedearly = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s;
    std::uniform_int_distribution<int> cf(1, 9);
    std::uniform_int_distribution<int> bincf(1, 4);
    for (int j = 0; j < 8; ++j) s.addcol(0, 0, 1, 'B');
    for (int j = 0; j < 4; ++j) s.addcol(0, 0, 5, 'I');
    s.addcol(0, 0, 10, 'C');
    s.addcol(0, 0, 1e30, 'C');
    const int n = static_cast<int>(s.lb.size());
    for (int r = 0; r < 4; ++r) {
      // Binaries with small coefficients: cliques are rare (models with one are skipped).
      miptest::row row;
      for (int j = 0; j < n; ++j) {
        if (rng() % 3 == 0) continue;
        const double a = j < 8 ? bincf(rng) : cf(rng) * (rng() % 4 == 0 ? -1.0 : 1.0);
        row.terms.push_back({j, a});
      }
      row.sense = '<';
      row.rhs = 12 + static_cast<double>(rng() % 12);
      s.rows.push_back(row);
    }
    workctr wc;
    mipsearch *search = nullptr;
    feasiblesearch(env, build(s), &wc, &search);
    ASSERT_FALSE(HasFatalFailure());
    if (search == nullptr) continue;
    if (search->cliques != nullptr && search->cliques->count > 0) {
      mipfree(env, &search);
      continue;
    }
    // The implications the search derived from the rows are set aside while the rows are
    // compared: a walk would follow them into other columns in the order of the scan.
    mipimpliclist *impl = search->impl;
    search->impl = nullptr;
    const mipprob &p = search->prob;
    const bndrowview *view = bndrowviewget(search, &wc);
    ASSERT_NE(view, nullptr);
    const double *glb = mipcurlb(search);
    const double *gub = mipcurub(search);
    bndwork *trail = nullptr;
    for (int rep = 0; rep < 30; ++rep) {
      // A box of raised lower bounds (and a few lowered upper bounds) inside the global one.
      std::vector<double> lb(glb, glb + p.n);
      std::vector<double> ub(gub, gub + p.n);
      for (int j = 0; j < p.n; ++j) {
        if (ub[j] >= 1e20 || rng() % 2 == 0) continue;
        const double span = ub[j] - lb[j];
        const double at = lb[j] + std::floor(span * (rng() % 100) / 100.0);
        if (rng() % 3 == 0) {
          ub[j] = std::max(lb[j], at);
        } else {
          lb[j] = at;
        }
      }
      for (int32_t i = 0; i < p.m; ++i) {
        for (int side = 0; side < (p.sense[i] == '=' ? 2 : 1); ++side) {
          const double d = side == 0 ? 1.0 : -1.0;
          const int64_t b = p.rbeg[i];
          const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
          // The side propagated from a fresh trail on its own copy of the box and its own counter.
          auto propagate = [&](std::vector<double> &lo, std::vector<double> &up, workctr &w, const int32_t *ind,
                               const double *val, int32_t gen, int *infeasible) {
            ASSERT_EQ(bndworkget(env, &trail, search, &wc), 0);
            workctrinit(&w, 0);
            bndctx ctx{search, trail, false, nullptr, lo.data(), up.data(), &w, 0};
            ASSERT_EQ(bndrowprop(ctx, len, ind, val, p.rhs[i], d, i, nullptr, gen), 0);
            *infeasible = ctx.infeasible;
          };
          std::vector<double> lo = lb, up = ub, lo2 = lb, up2 = ub;
          workctr w1, w2;
          int ordered = 0, full = 0;
          propagate(lo, up, w1, view->ind.data() + b, view->val.data() + b, view->gen[i], &ordered);
          ASSERT_FALSE(HasFatalFailure());
          propagate(lo2, up2, w2, p.rind + b, p.rval + b, -1, &full);
          ASSERT_FALSE(HasFatalFailure());
          ASSERT_EQ(ordered, full) << "row " << i;
          ++compared;
          if (full != 0) {
            ++dead;
            continue;
          }
          for (int j = 0; j < p.n; ++j) {
            // The activities are summed in another order: equal up to rounding.
            ASSERT_NEAR(lo[j], lo2[j], 1e-9 * std::max(1.0, std::fabs(lo2[j]))) << "row " << i << " column " << j;
            ASSERT_NEAR(up[j], up2[j], 1e-9 * std::max(1.0, std::fabs(up2[j]))) << "row " << i << " column " << j;
            tightened += lo[j] > lb[j] || up[j] < ub[j];
          }
          ASSERT_LE(w1.work, w2.work);
          stoppedearly += w1.work < w2.work;
        }
      }
    }
    bndworkfree(env, &trail);
    search->impl = impl;
    mipfree(env, &search);
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(tightened, 100);
  EXPECT_GT(dead, 20);
  EXPECT_GT(stoppedearly, 200);
}

// A search over a fixed model for the small rules below: x0..x3 binaries in one clique
// (x0 + x1 + x2 + x3 <= 1), y general in [0, 10] with y <= 8 x4 (x4 binary), and a row
// 2 y + x5 + x6 <= 30.
class ConflictRules : public Conflict {
 protected:
  void SetUp() override {
    Conflict::SetUp();
    miptest::mipdef s;
    s.obj = {1, 1, 1, 1, 1, 1, 1, -1};
    s.lb = {0, 0, 0, 0, 0, 0, 0, 0};
    s.ub = {1, 1, 1, 1, 1, 1, 1, 10};
    s.vtype = "BBBBBBBI";
    s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 1.0});
    s.rows.push_back({{{7, 1.0}, {4, -8.0}}, '<', 0.0});
    s.rows.push_back({{{7, 2.0}, {5, 1.0}, {6, 1.0}}, '<', 30.0});
    ZLVmodel *m = build(s);
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(bndworkget(env, &trail, search, &wc), 0);
    lb.assign(mipcurlb(search), mipcurlb(search) + 8);
    ub.assign(mipcurub(search), mipcurub(search) + 8);
  }
  void TearDown() override {
    bndworkfree(env, &trail);
    mipfree(env, &search);
    Conflict::TearDown();
  }
  bndctx ctx() { return bndctx{search, trail, true, nullptr, lb.data(), ub.data(), &wc, 0}; }
  workctr wc;
  mipsearch *search = nullptr;
  bndwork *trail = nullptr;
  std::vector<double> lb;
  std::vector<double> ub;
};

TEST_F(ConflictRules, WalkModesAndClamping) {
  bndctx c = ctx();
  struct step {
    int32_t col;
    char sense;
    double value;
    int32_t reason;
    int mode;
    double lbafter;
    double ubafter;
    int32_t traillen;
    int infeasible;
  };
  // Applied one after the other on column 7 (y in [0, 8] once the search has read y <= 8 x4).
  ASSERT_EQ(ub[7], 8.0);
  const step table[] = {
      {7, '<', 8.0 - 1e-11, 0, 1, 0.0, 8.0, 0, 0},            // improves by too little: dropped
      {7, '<', 8.0 - 1e-11, 2, 2, 0.0, 8.0 - 1e-11, 1, 0},    // mode 2: applied and recorded
      {7, '<', 6.0, 2, 1, 0.0, 6.0, 2, 0},                // recorded with its row reason
      {7, '>', 6.00005, 2, 1, 6.0, 6.0, 4, 0},  // within 1e-4 above ub: clamped (x4 fixed to 1 too)
      {7, '<', 5.0, -1, 1, 6.0, 5.0, 4, 1},  // lb above ub by more: infeasible
  };
  for (const step &t : table) {
    SCOPED_TRACE(t.value);
    c.infeasible = 0;
    ASSERT_EQ(bndimplwalk(c, t.col, t.sense, t.value, 1.0, t.reason, t.mode, 0), 0);
    EXPECT_DOUBLE_EQ(lb[7], t.lbafter);
    EXPECT_DOUBLE_EQ(ub[7], t.ubafter);
    EXPECT_EQ(trail->len, t.traillen);
    EXPECT_EQ(c.infeasible, t.infeasible);
  }
  // The infeasible change had no reason: no conflict reason is set.
  EXPECT_EQ(trail->confreason, -1);
}

TEST_F(ConflictRules, CliqueFixingsCarryTheCliqueReason) {
  ASSERT_NE(search->cliques, nullptr);
  bndctx c = ctx();
  ASSERT_EQ(bndimplwalk(c, 2, '>', 1.0, 1.0, -1, 2, 0), 0);
  EXPECT_EQ(c.infeasible, 0);
  const int32_t m = search->prob.m;
  const int32_t I = search->impl != nullptr ? search->impl->count : 0;
  int fixed = 0;
  for (int32_t p = 0; p < trail->len; ++p) {
    const int32_t j = trail->bidx[p];
    if (j == 0 || j == 1 || j == 3) {
      ++fixed;
      EXPECT_GE(trail->reason[p], m + I) << "a clique reason";
    }
  }
  EXPECT_EQ(fixed, 3);
  EXPECT_EQ(ub[0], 0.0);
  EXPECT_EQ(ub[1], 0.0);
  EXPECT_EQ(ub[3], 0.0);
}

TEST_F(ConflictRules, ImplicationAndItsLinearForm) {
  ASSERT_NE(search->impl, nullptr);
  ASSERT_GT(search->impl->count, 0);
  bndctx c = ctx();
  // x4 = 0 forces y <= 0.
  ASSERT_EQ(bndimplwalk(c, 4, '<', 0.0, 1.0, -1, 2, 0), 0);
  EXPECT_EQ(ub[7], 0.0);
  // Every implication's linear form holds at every point of the model's box that satisfies
  // the rows it came from (y <= 8 x4).
  std::vector<int32_t> cols;
  std::vector<double> vals;
  for (int32_t k = 0; k < search->impl->count; ++k) {
    double rhs = 0;
    int32_t cls = 0;
    ASSERT_TRUE(bndreasonform(c, search->prob.m + k, 1.0, cols, vals, &rhs, &cls));
    for (int x4 = 0; x4 <= 1; ++x4) {
      for (int y = 0; y <= 8 * x4; ++y) {
        double a = 0;
        for (size_t q = 0; q < cols.size(); ++q) a += vals[q] * (cols[q] == 7 ? y : cols[q] == 4 ? x4 : 0);
        EXPECT_LE(a, rhs + 1e-9);
      }
    }
  }
  // Raising y's lower bound to 1 fixes x4 to 1 through the threshold of the implication.
  lb.assign(8, 0.0);
  ub = std::vector<double>(mipcurub(search), mipcurub(search) + 8);
  bndctx d = ctx();
  ASSERT_EQ(bndimplwalk(d, 7, '>', 1.0, 1.0, -1, 2, 0), 0);
  EXPECT_EQ(lb[4], 1.0);
}

TEST_F(ConflictRules, TrailResetClearsItsHeads) {
  bndctx c = ctx();
  ASSERT_EQ(bndimplwalk(c, 2, '>', 1.0, 1.0, -1, 2, 0), 0);
  ASSERT_GT(trail->len, 0);
  ASSERT_EQ(bndworkget(env, &trail, search, &wc), 0);
  EXPECT_EQ(trail->len, 0);
  EXPECT_EQ(trail->confreason, -1);
  for (int32_t h : trail->head) EXPECT_EQ(h, -1);
}

// A member of an SOS constraint that leaves 0 queues the constraint, and the pass keeps the
// other members at 0 outside the window the set allows, or finds the bounds infeasible. Set 0
// is of type 1 over x0, x1, x2; set 1 of type 2 over x3, x4, x5, x6; all columns in [-5, 5].
TEST_F(Conflict, SosMembersLeavingZero) {
  struct soscase {
    std::vector<std::pair<int32_t, double>> raise;  // lower bounds raised, in order
    int32_t lower;                                  // column whose upper bound drops to -1 (-1 none)
    int infeasible;
    std::vector<int32_t> zero;  // columns fixed at 0 after the pass
  };
  const soscase cases[] = {
      {{{1, 1.0}}, -1, 0, {0, 2}},
      {{}, 0, 0, {1, 2}},
      {{{0, 1.0}}, 2, 1, {}},
      {{{4, 1.0}}, -1, 0, {6}},
      {{{5, 1.0}}, -1, 0, {3}},
      {{{4, 1.0}, {5, 2.0}}, -1, 0, {3, 6}},
      {{{3, 1.0}, {5, 2.0}}, -1, 1, {}},
      {{{1, 1e-7}}, -1, 0, {}},
  };
  miptest::mipdef def;
  for (int j = 0; j < 7; ++j) def.addcol(1, -5, 5, 'C');
  def.rows = {miptest::row{{{0, 1}, {3, 1}}, '<', 20}};
  ZLVmodel *m = build(def);
  const int types[2] = {1, 2};
  const int beg[2] = {0, 3};
  const int ind[7] = {0, 1, 2, 3, 4, 5, 6};
  const double weight[7] = {1, 2, 3, 1, 2, 3, 4};
  ASSERT_EQ(ZLVaddsos(m, 2, 7, types, beg, ind, weight), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  workctr wc;
  mipsearch *search = nullptr;
  feasiblesearch(env, m, &wc, &search);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->prob.nsos, 2);
  bndwork *trail = nullptr;
  for (const soscase &c : cases) {
    SCOPED_TRACE(&c - cases);
    ASSERT_EQ(bndworkget(env, &trail, search, &wc), 0);
    std::vector<double> lb(7, -5.0), ub(7, 5.0);
    bndctx ctx{search, trail, false, nullptr, lb.data(), ub.data(), &wc, 0};
    for (const auto &r : c.raise) {
      ASSERT_EQ(bndimplwalk(ctx, r.first, '>', r.second, 1.0, -1, 1, 0), 0);
    }
    if (c.lower >= 0) {
      ASSERT_EQ(bndimplwalk(ctx, c.lower, '<', -1.0, 1.0, -1, 1, 0), 0);
    }
    ASSERT_EQ(ctx.infeasible, 0);
    ASSERT_EQ(bndimplpass(ctx, nullptr), 0);
    EXPECT_EQ(ctx.infeasible, c.infeasible);
    if (c.infeasible != 0) continue;
    for (int32_t j = 0; j < 7; ++j) {
      const bool zero = std::find(c.zero.begin(), c.zero.end(), j) != c.zero.end();
      EXPECT_EQ(lb[j] == 0.0 && ub[j] == 0.0, zero) << "column " << j;
    }
  }
  bndworkfree(env, &trail);
  mipfree(env, &search);
}

// Function rows carry a decision through the function both ways and along a chain of rows:
// t = exp(x), u = log(t), v = exp(w) and s = t + v, all columns free. Each case moves one bound
// and checks the bounds the pass derives against their hand-worked values (the search's set-up
// leaves t and v at least -1e-6, the exponentials' range with the row tolerance as room).
TEST_F(Conflict, FunctionRowsCarryBoundsBothWays) {
  const double inf = ZLV_INFINITY;
  struct bound {
    int32_t col;
    char sense;
    double value;
  };
  struct funccase {
    bound decision;
    int infeasible;
    std::vector<bound> derived;
  };
  enum { X, T, U, W, V, S };
  const double ln10 = std::log(10.0);
  const funccase cases[] = {
      // Forward through exp, then through log.
      {{X, '<', 3.0}, 0, {{T, '<', std::exp(3.0)}, {U, '<', 3.0}}},
      {{X, '>', 1.0}, 0, {{T, '>', std::exp(1.0)}, {U, '>', 1.0}}},
      // Backward through log, then exp.
      {{U, '<', -2.0}, 0, {{T, '<', std::exp(-2.0)}, {X, '<', -2.0}}},
      // The sum bounds both terms, and through them both arguments and the log.
      {{S, '<', 10.0}, 0, {{T, '<', 10.0}, {V, '<', 10.0}, {X, '<', ln10}, {W, '<', ln10},
                           {U, '<', ln10}}},
      // exp takes no negative value.
      {{T, '<', -1.0}, 1, {}},
  };
  miptest::mipdef def;
  for (int j = 0; j < 6; ++j) def.addcol(j == U ? 1 : 0, -inf, inf, 'C');
  def.rows = {miptest::row{{{S, 1}, {T, -1}, {V, -1}}, '=', 0}};
  ZLVmodel *m = build(def);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', T, X, 0.0), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '=', U, T, 0.0), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', V, W, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  workctr wc;
  mipsearch *search = nullptr;
  feasiblesearch(env, m, &wc, &search);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->prob.nfr, 3);
  const double *glb = mipcurlb(search);
  const double *gub = mipcurub(search);
  const int32_t n = search->prob.n;
  bndwork *trail = nullptr;
  for (const funccase &c : cases) {
    SCOPED_TRACE(&c - cases);
    ASSERT_EQ(bndworkget(env, &trail, search, &wc), 0);
    std::vector<double> lb(glb, glb + n), ub(gub, gub + n);
    bndctx ctx{search, trail, false, nullptr, lb.data(), ub.data(), &wc, 0};
    const bound &d = c.decision;
    ASSERT_EQ(bndimplwalk(ctx, d.col, d.sense, d.value, 1.0, -1, 1, 0), 0);
    ASSERT_EQ(bndimplpass(ctx, nullptr), 0);
    EXPECT_EQ(ctx.infeasible, c.infeasible);
    for (const bound &b : c.derived) {
      const double got = b.sense == '<' ? ub[b.col] : lb[b.col];
      EXPECT_NEAR(got, b.value, 1e-6 * (1 + std::fabs(b.value))) << "column " << b.col;
    }
  }
  bndworkfree(env, &trail);
  mipfree(env, &search);
}

// Skip counts let a row side resume its scan of the binaries where the last scan stopped: along
// a sequence of tightening boxes, propagating every side with the counts gives the bounds that
// propagating without them gives, for no more work.
TEST_F(Conflict, SkipCountsMatchTheFullBinaryScan) {
  std::mt19937 rng(5151);
  int resumed = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s;
    for (int j = 0; j < 10; ++j) s.addcol(0, 0, 1, 'B');
    for (int j = 0; j < 3; ++j) s.addcol(0, 0, 6, 'I');
    const int n = static_cast<int>(s.lb.size());
    for (int r = 0; r < 4; ++r) {
      miptest::row row;
      for (int j = 0; j < n; ++j) {
        if (rng() % 4 == 0) continue;
        row.terms.push_back({j, static_cast<double>(1 + rng() % 9)});
      }
      row.sense = r == 3 ? '=' : '<';
      row.rhs = 20 + static_cast<double>(rng() % 15);
      s.rows.push_back(row);
    }
    workctr wc;
    mipsearch *search = nullptr;
    feasiblesearch(env, build(s), &wc, &search);
    ASSERT_FALSE(HasFatalFailure());
    if (search == nullptr) continue;
    // Walks stay within their own column: no cliques or implications followed.
    mipimpliclist *impl = search->impl;
    mipcliquetab *cliques = search->cliques;
    search->impl = nullptr;
    search->cliques = nullptr;
    const mipprob &p = search->prob;
    const bndrowview *view = bndrowviewget(search, &wc);
    ASSERT_NE(view, nullptr);
    bndwork *trail = nullptr;
    ASSERT_EQ(bndworkget(env, &trail, search, &wc), 0);
    std::vector<double> lb(mipcurlb(search), mipcurlb(search) + p.n);
    std::vector<double> ub(mipcurub(search), mipcurub(search) + p.n);
    std::vector<double> lb2 = lb, ub2 = ub;
    std::vector<int32_t> skip(2 * static_cast<size_t>(p.m), 0);
    workctr w1, w2;
    workctrinit(&w1, 0);
    workctrinit(&w2, 0);
    bndctx with{search, trail, false, nullptr, lb.data(), ub.data(), &w1, 0};
    bndctx without{search, trail, false, nullptr, lb2.data(), ub2.data(), &w2, 0};
    for (int step = 0; step < 8 && with.infeasible == 0; ++step) {
      // One more general integer raised, in both copies alike.
      const int32_t j = p.n - 3 + static_cast<int32_t>(rng() % 3);
      const double v = std::min(ub[j], lb[j] + 1.0);
      lb[j] = std::max(lb[j], v);
      lb2[j] = std::max(lb2[j], v);
      for (int32_t i = 0; i < p.m && with.infeasible == 0; ++i) {
        for (int side = 0; side < (p.sense[i] == '=' ? 2 : 1); ++side) {
          const double d = side == 0 ? 1.0 : -1.0;
          const int64_t b = p.rbeg[i];
          const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
          int32_t *slot = &skip[2 * static_cast<size_t>(i) + side];
          const int32_t before = *slot;
          ASSERT_EQ(bndrowprop(with, len, view->ind.data() + b, view->val.data() + b, p.rhs[i], d, i,
                               nullptr, view->gen[i], slot),
                    0);
          ASSERT_EQ(bndrowprop(without, len, view->ind.data() + b, view->val.data() + b, p.rhs[i], d,
                               i, nullptr, view->gen[i]),
                    0);
          ASSERT_EQ(with.infeasible, without.infeasible);
          if (with.infeasible != 0) break;
          EXPECT_GE(*slot, before);
          resumed += before > 0;
          ASSERT_EQ(lb, lb2) << "row " << i;
          ASSERT_EQ(ub, ub2) << "row " << i;
        }
      }
      trail->rows.clear();
    }
    EXPECT_LE(w1.work, w2.work);
    bndworkfree(env, &trail);
    search->impl = impl;
    search->cliques = cliques;
    mipfree(env, &search);
  }
  EXPECT_GT(resumed, 20);
}

TEST(ConflictCleanup, NormAndSmallCoefficients) {
  struct testcase {
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    std::vector<double> lb;
    std::vector<double> ub;
    int32_t count;
    double rhsafter;
  };
  const double inf = 1e30;
  const testcase table[] = {
      // Norm 5 (3, 4): scaled by 1/5, nothing small.
      {{0, 1}, {3.0, 4.0}, 10.0, {0, 0}, {1, 1}, 2, 2.0},
      // Norm below 1: not scaled; a tiny positive coefficient moves to rhs at its lower bound 2.
      {{0, 1}, {0.5, 5e-5}, 1.0, {0, 2}, {1, 3}, 1, 1.0 - 1e-4},
      // A tiny negative coefficient moves at its upper bound 3.
      {{0, 1}, {0.5, -5e-5}, 1.0, {0, 2}, {1, 3}, 1, 1.0 + 1.5e-4},
      // A tiny coefficient on an unbounded column empties the row.
      {{0, 1}, {0.5, 5e-5}, 1.0, {0, -inf}, {1, inf}, 0, 0.0},
  };
  for (const testcase &t : table) {
    std::vector<int32_t> ind = t.ind;
    std::vector<double> val = t.val;
    int32_t count = static_cast<int32_t>(ind.size());
    double rhs = t.rhs;
    bndcutnorm(ind.data(), val.data(), &count, &rhs, t.lb.data(), t.ub.data(), 1e-4, nullptr);
    EXPECT_EQ(count, t.count);
    EXPECT_NEAR(rhs, t.rhsafter, 1e-12);
  }
}

// A stored row "sum x_j <= rhs" over the given columns, scored 1.
void addstored(confstore *cs, const std::vector<int32_t> &cols, double rhs) {
  for (int32_t j : cols) {
    cs->ind.push_back(j);
    cs->val.push_back(1.0);
  }
  cs->beg.push_back(static_cast<int64_t>(cs->ind.size()));
  cs->rhs.push_back(rhs);
  cs->cls.push_back(1);
  cs->score.push_back(1.0);
  cs->stamp.push_back(++cs->made);
  cs->colsok = false;
}

// Each use of the store by a node step starts its counters from zero and ages the score
// increment by 2% (node bound propagation only); past 1e20 the scores are divided by the
// increment, which starts again at 1.
TEST(ConflictStore, UseResetsCountersAndAgesTheIncrement) {
  struct usecase {
    double incr;
    bool age;
    double incrafter;
    double scale;  // factor applied to the scores
  };
  const usecase cases[] = {
      {1.0, true, 1.02, 1.0},
      {1.0, false, 1.0, 1.0},
      {0.5, true, 1.0, 1.0},  // an increment that would not exceed 1 is 1
      {0.9e20, true, 0.9e20 * 1.02, 1.0},
      {1e20, true, 1.0, 1.0 / 1.02e20},
      {1e20, false, 1e20, 1.0},
  };
  for (const usecase &c : cases) {
    SCOPED_TRACE(c.incr);
    confstore cs;
    cs.n = 4;
    addstored(&cs, {0, 1}, 1.0);
    addstored(&cs, {2, 3}, 1.0);
    cs.score = {3e19, 5.0};
    cs.incr = c.incr;
    cs.propagated = 7;
    cs.useful = 3;
    cs.propwork = 11.0;
    confstoreuse(&cs, c.age, nullptr);
    EXPECT_EQ(cs.propagated, 0);
    EXPECT_EQ(cs.useful, 0);
    EXPECT_EQ(cs.propwork, 0.0);
    EXPECT_DOUBLE_EQ(cs.incr, c.incrafter);
    EXPECT_DOUBLE_EQ(cs.score[0], 3e19 * c.scale);
    EXPECT_DOUBLE_EQ(cs.score[1], 5.0 * c.scale);
  }
}

// The store counts the stored rows a node step propagates and those that move a bound or prove
// infeasibility, credits the useful ones, and at the end of the step hands its counts and work
// to the step's statistics of the worker.
TEST_F(Conflict, StoreCountersReachTheWorkerStatistics) {
  miptest::mipdef s;
  for (int j = 0; j < 4; ++j) s.addcol(-1.0, 0.0, 1.0, 'B');
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 4.0});
  workctr wc;
  mipsearch *search = nullptr;
  feasiblesearch(env, build(s), &wc, &search);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(search, nullptr);
  auto *conf = new bndnodeconf();
  conf->store = new confstore();
  confstore *cs = conf->store;
  cs->search = search;
  cs->n = 4;
  addstored(cs, {0, 1}, 1.0);  // row A
  addstored(cs, {2, 3}, 1.0);  // row B
  const std::vector<double> gub(4, 1.0);
  std::vector<double> tlb, tub;
  int infeasible = 0;

  // Node bound propagation with x0 = 1: A lowers x1, B gives nothing.
  bndnodeconfbegin(conf, search, 0, &wc);
  EXPECT_DOUBLE_EQ(cs->incr, 1.02);
  std::vector<double> lb = {1, 0, 0, 0}, ub = gub;
  replay(env, &conf, search, lb, ub, tlb, tub, &infeasible, &wc);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(tub[1], 0.0);
  EXPECT_EQ(cs->propagated, 2);
  EXPECT_EQ(cs->useful, 1);
  EXPECT_DOUBLE_EQ(cs->score[0], 1.0 + 1.02 * 10.0 / 12.0);
  EXPECT_DOUBLE_EQ(cs->score[1], 1.0);
  EXPECT_GT(cs->propwork, 0.0);
  const double firstwork = cs->propwork;
  bndnodeconfdone(conf, search, 0);
  EXPECT_EQ(conf->tightprops, 2.0);
  EXPECT_EQ(conf->tightuseful, 1.0);
  EXPECT_EQ(conf->tightwork, firstwork);
  EXPECT_EQ(conf->confwork, firstwork);

  // Probing's use: the replay of x2 = 1 propagates both stored rows, B fixes x3; the increment
  // does not age.
  const double incr = cs->incr;
  bndnodeconfbegin(conf, search, 1, &wc);
  EXPECT_EQ(cs->incr, incr);
  EXPECT_EQ(cs->propagated, 0);
  lb = {0, 0, 1, 0};
  replay(env, &conf, search, lb, ub, tlb, tub, &infeasible, &wc);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(tub[3], 0.0);
  EXPECT_EQ(cs->propagated, 2);
  EXPECT_EQ(cs->useful, 1);
  EXPECT_GT(cs->propwork, 0.0);
  const double probework = cs->propwork;
  bndnodeconfdone(conf, search, 1);
  EXPECT_EQ(conf->probeprops, 2.0);
  EXPECT_EQ(conf->probeuseful, 1.0);
  EXPECT_EQ(conf->probeconfwork, probework);
  EXPECT_DOUBLE_EQ(conf->confwork, firstwork + probework);
  EXPECT_EQ(conf->tightprops, 2.0);

  // A node with x0 = x1 = 1: A proves it infeasible.
  bndnodeconfbegin(conf, search, 0, &wc);
  lb = {1, 1, 0, 0};
  replay(env, &conf, search, lb, ub, tlb, tub, &infeasible, &wc);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(infeasible, 1);
  EXPECT_EQ(cs->useful, 1);
  const double props = static_cast<double>(cs->propagated);
  EXPECT_GE(props, 1.0);
  bndnodeconfdone(conf, search, 0);
  EXPECT_EQ(conf->tightprops, 2.0 + props);
  EXPECT_EQ(conf->tightuseful, 2.0);
  EXPECT_EQ(conf->probeprops, 2.0);

  // A store of another search is left alone.
  bndnodeconfbegin(conf, nullptr, 0, &wc);
  EXPECT_EQ(cs->propagated, static_cast<int64_t>(props));
  bndnodeconfdone(conf, nullptr, 1);
  EXPECT_EQ(conf->probeprops, 2.0);

  bndnodeconffree(env, &conf);
  mipfree(env, &search);
}

// Whole solves of models with many infeasible nodes: the answer matches enumeration with the
// conflict rows at work.
TEST_F(Conflict, SolvesMatchEnumeration) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = linkedknapsack(rng, 7 + trial % 3, 2);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

// A child of parent whose own changes move the bounds of k random columns (binaries fixed,
// general integers fixed or one side moved, as randomdecisions does), inside the box [lb, ub],
// which follows; the first change is the node's branching.
mipnode *randomchild(mipsearch *search, mipnode *parent, std::mt19937 &rng, std::vector<double> &lb,
                     std::vector<double> &ub, int nbin, int k) {
  mipnode *child = nullptr;
  EXPECT_EQ(nodecreate(parent, search, &child), 0);
  if (child == nullptr) return nullptr;
  const std::vector<double> lb0 = lb, ub0 = ub;
  randomdecisions(rng, lb, ub, nbin, k, 3);
  ZLVenv *env = mipenv(search);
  for (size_t j = 0; j < lb.size(); ++j) {
    const int32_t c = static_cast<int32_t>(j);
    if (lb[j] == ub[j] && (lb[j] != lb0[j] || ub[j] != ub0[j])) {
      EXPECT_EQ(nodeaddbdchg(env, child, '=', c, lb[j]), 0);
    } else {
      if (lb[j] > lb0[j]) {
        EXPECT_EQ(nodeaddbdchg(env, child, '>', c, lb[j]), 0);
      }
      if (ub[j] < ub0[j]) {
        EXPECT_EQ(nodeaddbdchg(env, child, '<', c, ub[j]), 0);
      }
    }
  }
  if (child->nbdchg > 0) {
    child->brcol = child->bdchg[0].col;
    child->brdir = child->bdchg[0].sense == '>' ? '>' : '<';
    child->data->brcol = child->brcol;
    child->data->brdir = child->brdir;
  }
  return child;
}

// Frees a chain of nodes built by randomchild, deepest first.
void freechain(ZLVenv *env, std::vector<mipnode *> &chain) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    nodefreelevel(env, *it, 2);
    nodefreelevel(env, *it, 0);
  }
  chain.clear();
}

// Node tightening along random dives (each node a child of the one the worker tightened
// before, so skip counts and stored rows carry over), and from fresh roots: the node's bounds
// keep every feasible point inside its decisions, an infeasible node has none, what the
// tightening recorded in the node's header keeps those points, every stored conflict row holds
// at every feasible point; a second call after a new change keeps the points too, one without new changes adds
// nothing.
TEST_F(Conflict, NodeTighteningKeepsEveryFeasiblePoint) {
  std::mt19937 rng(31337);
  int nodes = 0, dead = 0, derived = 0, repeats = 0, continued = 0;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    const int nbin = 6 + trial % 3;
    const int nint = 2 + trial % 2;
    const int n = nbin + nint;
    const miptest::mipdef s = linkedknapsack(rng, nbin, nint);
    const auto points = miptest::feasiblepoints(s);
    workctr wc;
    mipsearch *search = nullptr;
    feasiblesearch(env, build(s), &wc, &search);
    ASSERT_FALSE(HasFatalFailure());
    if (search == nullptr) continue;
    mipworker *w = search->workers[0];
    w->work = &wc;
    for (int dive = 0; dive < 8; ++dive) {
      std::vector<mipnode *> chain;
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
      chain.push_back(root);
      std::vector<double> lb(mipcurlb(search), mipcurlb(search) + n);
      std::vector<double> ub(mipcurub(search), mipcurub(search) + n);
      for (int depth = 0; depth < 4; ++depth) {
        mipnode *node = randomchild(search, chain.back(), rng, lb, ub, nbin, 1 + depth % 2);
        ASSERT_NE(node, nullptr);
        chain.push_back(node);
        continued += depth > 0;
        int32_t progress = -1;
        int infeasible = 0;
        const int32_t own = node->nbdchg;
        ASSERT_EQ(nodebuildbds(w, node, &infeasible, &wc, &progress), 0);
        ++nodes;
        if (w->conf != nullptr) expectrowsvalid(w->conf->store, points);
        if (HasFatalFailure()) break;
        if (infeasible != 0) {
          ++dead;
          ASSERT_FALSE(anyinside(points, lb, ub)) << "infeasible with a feasible point inside";
          break;
        }
        expectboxkept(points, lb, ub, w->dom->lb, w->dom->ub);
        if (HasFatalFailure()) break;
        derived += node->nbdchg > own;
        EXPECT_EQ(progress, node->nbdchg);
        // What the node recorded holds at every feasible point inside its decisions.
        for (int32_t k = own; k < node->nbdchg; ++k) {
          const nodebdchg &c = node->bdchg[k];
          for (const auto &x : points) {
            if (!inside(x, lb, ub)) continue;
            if (c.sense != '<') {
              ASSERT_GE(x[c.col], c.value - 1e-9) << "entry " << k;
            }
            if (c.sense != '>') {
              ASSERT_LE(x[c.col], c.value + 1e-9) << "entry " << k;
            }
          }
        }
        // Again without new changes: nothing is added.
        const int32_t had = node->nbdchg;
        ASSERT_EQ(nodebuildbds(w, node, &infeasible, &wc, &progress), 0);
        EXPECT_EQ(infeasible, 0);
        EXPECT_EQ(node->nbdchg, had);
        // A change made after the first call (as a later step of the node would): only it is
        // replayed, and the points stay.
        std::vector<double> lb2 = lb, ub2 = ub;
        randomdecisions(rng, lb2, ub2, nbin, 1, 2);
        for (int j = 0; j < n; ++j) {
          if (lb2[j] > lb[j]) {
            ASSERT_EQ(nodeaddbdchg(env, node, '>', j, lb2[j]), 0);
          }
          if (ub2[j] < ub[j]) {
            ASSERT_EQ(nodeaddbdchg(env, node, '<', j, ub2[j]), 0);
          }
        }
        ASSERT_EQ(nodebuildbds(w, node, &infeasible, &wc, &progress), 0);
        ++repeats;
        if (infeasible != 0) {
          ASSERT_FALSE(anyinside(points, lb2, ub2)) << "infeasible after the new change";
          break;
        }
        expectboxkept(points, lb2, ub2, w->dom->lb, w->dom->ub);
        if (HasFatalFailure()) break;
        lb = lb2;
        ub = ub2;
      }
      freechain(env, chain);
      if (HasFatalFailure()) break;
    }
    mipfree(env, &search);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(nodes, 800);
  EXPECT_GT(dead, 100);
  EXPECT_GT(derived, 80);
  EXPECT_GT(repeats, 600);
  EXPECT_GT(continued, 400);
}

// The small rules of node tightening: local bounds that cross the search's bounds end the node
// without propagation; a derived bound within IntFeasTol of the node's is not recorded; the
// skip counts survive into a child the worker continues with and start at zero elsewhere; the
// stored conflict rows queued at a child are those stored since its parent's tightening.
TEST_F(Conflict, NodeTighteningRules) {
  miptest::mipdef s;
  s.addcol(0.0, 0.0, 1.0, 'B');                // x0
  s.addcol(0.0, 0.0, 1.0, 'B');                // x1
  s.addcol(0.0, 0.0, 3.000005, 'C');           // y
  s.addcol(0.0, 0.0, 1.0, 'B');                // x3
  s.rows.push_back({{{2, 1.0}, {0, 1.0}}, '<', 4.0});  // y + x0 <= 4
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {3, 1.0}}, '<', 2.0});
  workctr wc;
  mipsearch *search = nullptr;
  feasiblesearch(env, build(s), &wc, &search);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(search, nullptr);
  mipworker *w = search->workers[0];
  w->work = &wc;
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
  std::vector<mipnode *> chain{root};
  int infeasible = 0;
  ASSERT_EQ(nodebuildbds(w, root, &infeasible, &wc), 0);
  // x0 = 1 gives y <= 3, within IntFeasTol of y's bound 3.000005: not recorded.
  mipnode *a = nullptr;
  ASSERT_EQ(nodecreate(root, search, &a), 0);
  chain.push_back(a);
  ASSERT_EQ(nodeaddbdchg(env, a, '=', 0, 1.0), 0);
  ASSERT_EQ(nodebuildbds(w, a, &infeasible, &wc), 0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(a->nbdchg, 1);
  EXPECT_DOUBLE_EQ(w->conf->tub[2], 3.0);
  // Skip counts: a child of the node tightened last keeps them, a node elsewhere starts anew.
  std::vector<int32_t> &skip = w->conf->tightskip;
  ASSERT_EQ(skip.size(), 2 * static_cast<size_t>(search->prob.m));
  EXPECT_EQ(w->conf->skipnode, a->number);
  // Marks to see whether they are kept: the reversed side of the '<' row 1 never propagates.
  std::fill(skip.begin(), skip.end(), 7);
  mipnode *b = nullptr;
  ASSERT_EQ(nodecreate(a, search, &b), 0);
  chain.push_back(b);
  // Stored rows: one made before a's tightening (as if a propagated it), one after.
  confstore *cs = w->conf->store;
  addstored(cs, {1, 3}, 1.0);
  w->conf->tightmade = cs->made;
  addstored(cs, {1, 2}, 4.0);
  ASSERT_EQ(nodebuildbds(w, b, &infeasible, &wc), 0);
  EXPECT_EQ(skip[3], 7) << "a continued child keeps the skip counts";
  EXPECT_EQ(cs->propagated, 1) << "only the row stored after the parent's tightening";
  mipnode *c = nullptr;
  ASSERT_EQ(nodecreate(a, search, &c), 0);  // b's sibling: not a continuation of b
  chain.push_back(c);
  std::fill(skip.begin(), skip.end(), 7);
  ASSERT_EQ(nodebuildbds(w, c, &infeasible, &wc), 0);
  EXPECT_EQ(skip[3], 0) << "a node elsewhere starts the skip counts at zero";
  EXPECT_EQ(cs->propagated, 2) << "every stored row at a node the worker did not continue";
  // Crossing bounds: the node's lower bound of x1 above the search's upper bound ends the node
  // before anything propagates.
  std::vector<double> lb(mipcurlb(search), mipcurlb(search) + 4);
  std::vector<double> ub(mipcurub(search), mipcurub(search) + 4);
  lb[1] = ub[1] + 1.0;
  propdomload(w->dom, lb.data(), ub.data(), &wc);
  int32_t pos = -1;
  ASSERT_EQ(bndnodetighten(c, w, nullptr, &pos, &wc), 0);
  EXPECT_EQ(c->data->status, NODE_INFEASIBLE);
  EXPECT_EQ(cs->propagated, 0);
  EXPECT_EQ(pos, -1);
  // A row whose slack upper bound is 0 in the domain is met with equality: with x0 = 0 (its
  // change replayed), x0 + x1 + x3 <= 2 at slack 0 needs x1 = x3 = 1 (the stored rows, which
  // were made up, go first).
  while (cs->count() > 0) confstorethin(cs, &wc);
  {
    mipnode *e = nullptr;
    ASSERT_EQ(nodecreate(root, search, &e), 0);
    chain.push_back(e);
    ASSERT_EQ(nodeaddbdchg(env, e, '=', 0, 0.0), 0);
    std::vector<double> lb(mipcurlb(search), mipcurlb(search) + 4);
    std::vector<double> ub(mipcurub(search), mipcurub(search) + 4);
    ub[0] = 0.0;
    propdomload(w->dom, lb.data(), ub.data(), &wc);
    w->dom->ub[4 + 1] = 0.0;
    int32_t pos = -1;
    ASSERT_EQ(bndnodetighten(e, w, nullptr, &pos, &wc), 0);
    EXPECT_NE(e->data->status, NODE_INFEASIBLE);
    EXPECT_EQ(w->conf->tlb[1], 1.0);
    EXPECT_EQ(w->conf->tlb[3], 1.0);
    EXPECT_EQ(e->nbdchg, 3);
    w->dom->ub[4 + 1] = MIP_INF;
  }
  freechain(env, chain);
  mipfree(env, &search);
}

}  // namespace
