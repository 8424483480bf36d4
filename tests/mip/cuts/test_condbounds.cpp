// Conditional bounds (a bound that holds for every point below an objective threshold) and
// reduced-cost bounds (a bound for any cutoff) of the search domain: which records are kept,
// when they are applied, how they are rounded; symmetry spreads them over orbits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "miptest.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/solutions/solstore.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CondBounds : public miptest::MipEnv {
 protected:
  // Three integers in [0, 10] (column 2 free below) and one row over them.
  mipsearch *setup() {
    miptest::mipdef s;
    s.obj = {1, 2, 3};
    s.lb = {0, 0, -1e30};
    s.ub = {10, 10, 10};
    s.vtype = "III";
    s.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 25});
    ZLVmodel *m = build(s);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
  workctr wc;
};

TEST_F(CondBounds, RecordsKeepTheLargestThreshold) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  const mipdomain *d = s->domain;
  int32_t improved = 0;
  // A fractional bound is never stored.
  ASSERT_EQ(mipaddlurkbd(s, 0, '<', &improved, 5.0, 2.5), 0);
  EXPECT_TRUE(d->condthresh == nullptr || d->condthresh[0] == -MIP_INF);
  EXPECT_EQ(improved, 0);
  ASSERT_EQ(mipaddlurkbd(s, 0, '<', &improved, 5.0, 2.0), 0);
  EXPECT_EQ(improved, 1);
  // The other sense with an equal threshold is ignored, with a larger one it replaces.
  ASSERT_EQ(mipaddlurkbd(s, 0, '>', &improved, 5.0, 1.0), 0);
  EXPECT_EQ(d->condsense[0], '<');
  ASSERT_EQ(mipaddlurkbd(s, 0, '>', &improved, 5.01, 1.0), 0);
  EXPECT_EQ(d->condsense[0], '>');
  EXPECT_EQ(d->condbound[0], 1.0);
  // A rise of 0.01 is not counted as an improvement.
  EXPECT_EQ(improved, 1);
  // Reduced-cost bounds: the stronger lpobj + rc wins.
  ASSERT_EQ(mipaddrcbd(s, 1, '<', &improved, 0.0, 3.0, 2.0), 0);
  ASSERT_EQ(mipaddrcbd(s, 1, '<', &improved, 0.0, 1.0, 3.0), 0);
  EXPECT_EQ(d->rcobj[1], 3.0);
  ASSERT_EQ(mipaddrcbd(s, 1, '<', &improved, 0.0, 4.0, 2.0), 0);
  EXPECT_EQ(d->rcobj[1], 4.0);
  // The first record and the rise from 5 to 6 (more than 0.1 * 6 + 0.1) count.
  EXPECT_EQ(improved, 3);
  mipfree(env, &s);
}

// The branch test: column 0 has x0 <= 3 and column 1 has x1 >= 4 below threshold 10 (column 2
// no record). A branch that keeps the column beyond its bound returns the threshold.
TEST_F(CondBounds, BranchBeyondARecordGetsItsThreshold) {
  struct tcase {
    int32_t col;
    char sense;
    double value;
    double threshold;
  } cases[] = {
      {0, '>', 4, 10},       {0, '>', 3.5, -MIP_INF}, {0, '>', 3, -MIP_INF}, {0, '<', 0, -MIP_INF},
      {1, '<', 3, 10},       {1, '<', 3.5, -MIP_INF}, {1, '<', 4, -MIP_INF}, {1, '>', 9, -MIP_INF},
      {2, '>', 9, -MIP_INF}, {2, '<', 0, -MIP_INF},   {-1, '<', 0, -MIP_INF}, {99, '>', 0, -MIP_INF},
  };
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  // Without any record nothing is contradicted.
  EXPECT_EQ(miplurkbdget(s, 0, '>', 9.0), -MIP_INF);
  ASSERT_EQ(mipaddlurkbd(s, 0, '<', nullptr, 10.0, 3.0), 0);
  ASSERT_EQ(mipaddlurkbd(s, 1, '>', nullptr, 10.0, 4.0), 0);
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.col * 1000 + c.sense * 10 + c.value);
    EXPECT_EQ(miplurkbdget(s, c.col, c.sense, c.value), c.threshold);
  }
  mipfree(env, &s);
}

TEST_F(CondBounds, ApplyingFollowsTheCutoff) {
  // Column 0 has the conditional bound x0 <= 3 below threshold 10; column 1 the reduced-cost
  // bound of an LP at value 0 with objective 4 and rate 2: x1 <= (cutoff - 4) / 2, rounded down.
  struct tcase {
    double cutoff;
    double ub0;
    double ub1;
  } cases[] = {
      {10.0 - 1e-9, 10, 3},  // the threshold less 1e-9: the conditional bound is not applied
      {10.0 - 2e-9, 3, 3},
      {9.0, 3, 2},
      {6.0, 3, 1},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.cutoff);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(mipaddlurkbd(s, 0, '<', nullptr, 10.0, 3.0), 0);
    ASSERT_EQ(mipaddrcbd(s, 1, '<', nullptr, 0.0, 4.0, 2.0 + 1e-6), 0);
    // A lower bound at minus infinity is not replaced by one below -1e6.
    ASSERT_EQ(mipaddrcbd(s, 2, '>', nullptr, 0.0, 1.0, 1e-6 + 1e-7), 0);
    s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(mipapplylurkbds(s, &wc), 0);
    EXPECT_EQ(mipcurub(s)[0], c.ub0);
    EXPECT_EQ(mipcurub(s)[1], c.ub1);
    EXPECT_LE(mipcurlb(s)[2], -1e29);
    mipfree(env, &s);
  }
}

// The objective records of the set-up on seeded models of binaries with packing rows (cliques)
// and variable-bound rows (implications): every enumerated point below a record's threshold
// obeys it; so does every point after applying the records for a cutoff just above the optimum.
TEST_F(CondBounds, ObjectiveRecordsHoldBelowTheirThreshold) {
  int records = 0;
  int useful = 0;
  for (unsigned seed = 0; seed < 80; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    miptest::mipdef def = miptest::randommip(rng, 10, 2, 1);
    std::uniform_int_distribution<int> col(0, 9);
    for (int k = 0; k < 3; ++k) {
      const int a = col(rng), b = col(rng), c = col(rng);
      if (a == b || b == c || a == c) continue;
      def.rows.push_back({{{a, 1.0}, {b, 1.0}, {c, 1.0}}, '<', 1.0});
    }
    const int a = col(rng), b = col(rng);
    if (a != b) def.rows.push_back({{{a, 1.0}, {b, -1.0}}, '<', 0.0});
    const auto points = miptest::feasiblepoints(def);
    double best = 1e100;
    auto objof = [&](const std::vector<double> &pt) {
      double v = 0.0;
      for (size_t k = 0; k < pt.size(); ++k) v += def.obj[k] * pt[k];
      return v;
    };
    for (const auto &pt : points) best = std::min(best, objof(pt));
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    const mipdomain *d = s->domain;
    for (int32_t j = 0; j < s->prob.n && d->condthresh != nullptr; ++j) {
      const double t = d->condthresh[j];
      if (!(t > -MIP_INF)) continue;
      ++records;
      useful += t > best + 0.5 ? 1 : 0;
      for (const auto &pt : points) {
        if (objof(pt) >= t - 1e-9) continue;
        if (d->condsense[j] == '<') {
          ASSERT_LE(pt[j], d->condbound[j]) << "column " << j;
        } else {
          ASSERT_GE(pt[j], d->condbound[j]) << "column " << j;
        }
      }
    }
    if (!points.empty()) {
      s->store->cutoff.store(best + 0.5);
      ASSERT_EQ(mipapplylurkbds(s, &wc), 0);
      for (const auto &pt : points) {
        if (objof(pt) > best + 1e-9) continue;
        for (int32_t j = 0; j < s->prob.n; ++j) {
          ASSERT_GE(pt[j], mipcurlb(s)[j]) << "column " << j;
          ASSERT_LE(pt[j], mipcurub(s)[j]) << "column " << j;
        }
      }
    }
    mipfree(env, &s);
  }
  EXPECT_GT(records, 100);
  EXPECT_GT(useful, 20);
}

// Strong branching at the root of seeded small models: a child whose proven bound lies above
// the root LP leaves a conditional bound on its column (stronger than the set-up's); every enumerated point below the
// threshold obeys it.
TEST_F(CondBounds, StrongBranchingRecordsHoldBelowTheirThreshold) {
  int records = 0;
  for (unsigned seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const miptest::mipdef def = miptest::randommip(rng, 8, 4, seed % 2 == 0 ? 1 : 2);
    const auto points = miptest::feasiblepoints(def);
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->isroot = 1;
    ASSERT_EQ(nodeprocess(root, w, &wc), 0);
    if (root->data->status == NODE_BRANCH) {
      const mipdomain *d = s->domain;
      // The set-up's objective records come before.
      std::vector<double> before(static_cast<size_t>(s->prob.n), -MIP_INF);
      for (int32_t j = 0; j < s->prob.n && d->condthresh != nullptr; ++j) before[j] = d->condthresh[j];
      int32_t col = -2;
      ASSERT_EQ(brselect(root, w, &col, &wc), 0);
      for (int32_t j = 0; j < s->prob.n && d->condthresh != nullptr; ++j) {
        const double t = d->condthresh[j];
        if (!(t > before[j])) continue;
        ++records;
        EXPECT_GT(t, root->data->lpval);
        for (const auto &pt : points) {
          double v = 0.0;
          for (size_t k = 0; k < pt.size(); ++k) v += def.obj[k] * pt[k];
          if (v >= t - 1e-9) continue;
          if (d->condsense[j] == '<') {
            ASSERT_LE(pt[j], d->condbound[j]) << "column " << j;
          } else {
            ASSERT_GE(pt[j], d->condbound[j]) << "column " << j;
          }
        }
      }
    }
    noderelease(env, root, nullptr, NODE_GONE);
    mipfree(env, &s);
  }
  EXPECT_GT(records, 10);
}

// Symmetry spreads the strongest conditional bound of an orbit over its members.
TEST_F(CondBounds, OrbitMembersShareTheStrongestRecord) {
  miptest::mipdef s;
  const int n = 6;
  s.obj.assign(n, 1.0);
  s.lb.assign(n, 0.0);
  s.ub.assign(n, 4.0);
  s.vtype.assign(n, 'I');
  for (int i = 0; i < n; ++i) s.rows.push_back(miptest::row{{{i, 1.0}, {(i + 1) % n, 1.0}}, '>', 3});
  ZLVmodel *m = build(s);
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  ASSERT_EQ(symdetect(search, &search->sym, &wc), 0);
  ASSERT_NE(search->sym, nullptr);
  ASSERT_EQ(mipaddlurkbd(search, 2, '<', nullptr, 14.0, 3.0), 0);
  ASSERT_EQ(mipaddlurkbd(search, 4, '<', nullptr, 12.0, 2.0), 0);
  ASSERT_EQ(mipaddrcbd(search, 1, '<', nullptr, 0.0, 9.0, 2.0), 0);
  ASSERT_EQ(symorbitfix(search, search->sym, nullptr, &wc), 0);
  const mipdomain *d = search->domain;
  for (int j = 0; j < n; ++j) {
    if (search->sym->orbitstart[j] != search->sym->orbitstart[2]) continue;
    EXPECT_EQ(d->condthresh[j], 14.0) << j;
    EXPECT_EQ(d->condbound[j], 3.0) << j;
  }
  for (int j = 0; j < n; ++j) {
    if (search->sym->orbitstart[j] != search->sym->orbitstart[1]) continue;
    EXPECT_EQ(d->rcobj[j], 9.0) << j;
  }
  mipfree(env, &search);
}

}  // namespace

namespace {

using namespace zelvon;

class SearchDomain : public miptest::MipEnv {};

// A global bound change travels along the rows x0 <= x1 <= x2 while root bound propagation is
// on; with ZELV_PAR_ROOTBOUNDPROP 0 the global domain keeps its rows' activities only. Solves
// of seeded small models keep their enumerated optima either way.
TEST_F(SearchDomain, RootBoundPropagationSwitch) {
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    miptest::mipdef s;
    s.obj = {1, 1, 1};
    s.lb = {0, 0, 0};
    s.ub = {5, 5, 5};
    s.vtype = "III";
    s.rows.push_back(miptest::row{{{0, 1.0}, {1, -1.0}}, '<', 0});
    s.rows.push_back(miptest::row{{{1, 1.0}, {2, -1.0}}, '<', 0});
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTBOUNDPROP", on), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(mipchgbound(search, 0, '>', &wc, 3.0), 0);
    EXPECT_EQ(mipcurlb(search)[0], 3.0);
    EXPECT_EQ(mipcurlb(search)[2], on != 0 ? 3.0 : 0.0);
    mipfree(env, &search);
  }
  std::mt19937 rng(20261230);
  for (int t = 0; t < 12; ++t) {
    const miptest::mipdef s = miptest::randommip(rng, 6, 4, 2);
    ZLVmodel *m = build(s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTBOUNDPROP", t % 2), 0);
    miptest::expectenumeratedanswer(m, s, miptest::feasiblepoints(s));
  }
}

}  // namespace
