// Shared helpers of the heuristic tests: a search set up on a small model (presolve off, so that
// the search's columns are the model's) with a node to run heuristics at (HeurNode; HeurSearch
// marks it as the root and merges no rows at set-up) and a hand-made LP point at that node, points
// handed to the search as incumbent or stored, and the checks that every point the search stored
// is feasible for the model as written and no better than its optimum.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/heuristics/heurtable.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipcarry.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace heurtest {

// Parameters for the tests' searches: one thread, no cuts, and no rows merged at set-up.
inline void quietparams(ZLVmodel *m) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
}

// The two-knapsack model of miptest::knapsacks (minimised) with its binary bounds written out.
inline miptest::mipdef knapsack(unsigned seed, int n) {
  double best = 0.0;
  miptest::mipdef d = miptest::knapsacks(seed, n, 1, &best);
  d.lb.assign(static_cast<size_t>(n), 0.0);
  d.ub.assign(static_cast<size_t>(n), 1.0);
  d.vtype.assign(static_cast<size_t>(n), 'B');
  return d;
}

// The store's points, each dense in the search's columns.
inline std::vector<std::vector<double>> storedpoints(const zelvon::mipsearch *s) {
  std::vector<std::vector<double>> out;
  const zelvon::solstore *store = s->main->store;
  for (int32_t k = 0; store != nullptr && k < store->count; ++k) {
    std::vector<double> x(static_cast<size_t>(s->prob.n));
    int found = 0;
    zelvon::solstoreget(store, k, x.data(), &found);
    if (found != 0) out.push_back(x);
  }
  return out;
}

// Every stored point meets the bounds, rows and integrality of the model d as written (a
// minimisation model; its objective is the stored one). Use under ASSERT_NO_FATAL_FAILURE.
inline void expectstorefeasible(const zelvon::mipsearch *s, const miptest::mipdef &d) {
  const zelvon::solstore *store = s->main->store;
  const auto points = storedpoints(s);
  for (size_t k = 0; k < points.size(); ++k) {
    const std::vector<double> &x = points[k];
    for (size_t j = 0; j < x.size(); ++j) {
      ASSERT_GE(x[j], d.lb[j] - 1e-6) << "point " << k << " column " << j;
      ASSERT_LE(x[j], d.ub[j] + 1e-6) << "point " << k << " column " << j;
      if (d.vtype[j] != 'C') {
        ASSERT_LE(std::fabs(x[j] - std::round(x[j])), 1e-5) << "point " << k << " column " << j;
      }
    }
    std::vector<double> r(x);
    for (size_t j = 0; j < r.size(); ++j) {
      if (d.vtype[j] != 'C') r[j] = std::round(r[j]);
    }
    ASSERT_TRUE(miptest::feasible(d, r)) << "point " << k;
    ASSERT_NEAR(store->entries[k].obj, miptest::pointobjective(d, x), 1e-6) << "point " << k;
  }
}

// Hands x (the model's columns) to the search as a solution; true when it became the
// incumbent.
inline bool giveincumbent(zelvon::mipsearch *s, const std::vector<double> &x, zelvon::workctr *wc) {
  int improved = 0;
  EXPECT_EQ(zelvon::solsubmit(s, nullptr, x.data(), zelvon::SOL_HEURISTIC, &improved, wc), 0);
  return improved != 0;
}

// The least objective over the enumerated points (1e100 when none).
inline double bestof(const miptest::mipdef &d, const std::vector<std::vector<double>> &points) {
  double best = 1e100;
  for (const auto &pt : points) best = std::min(best, miptest::pointobjective(d, pt));
  return best;
}

// The worst feasible point (largest objective), the incumbent a neighbourhood starts from.
inline std::vector<double> worstof(const miptest::mipdef &d,
                                   const std::vector<std::vector<double>> &points) {
  std::vector<double> worst;
  double v = -1e100;
  for (const auto &pt : points) {
    const double o = miptest::pointobjective(d, pt);
    if (o > v) {
      v = o;
      worst = pt;
    }
  }
  return worst;
}

using namespace zelvon;

class HeurNode : public miptest::SearchEnv {
 protected:
  // A search over the model (no presolve, the model's own column types) with a node; sos lists
  // the members of SOS constraints of type 1 (weights 1, 2, ...) added to the model.
  mipsearch *setup(const miptest::mipdef &d, const std::vector<std::vector<int>> &sos = {}) {
    ZLVmodel *m = build(d);
    for (const std::vector<int> &set : sos) {
      const int type = 1, beg = 0;
      std::vector<double> weight;
      for (size_t k = 0; k < set.size(); ++k) weight.push_back(static_cast<double>(k + 1));
      EXPECT_EQ(
          ZLVaddsos(m, 1, static_cast<int>(set.size()), &type, &beg, set.data(), weight.data()), 0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    if (nocancel) {
      EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    }
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s == nullptr) return nullptr;
    searches.push_back(s);
    node = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
    if (node != nullptr) {
      if (asroot) node->data->isroot = 1;
      nodes.push_back(node);
    }
    return s;
  }
  void TearDown() override {
    for (mipnode *n : nodes) noderelease(env, n, nullptr, NODE_GONE);
    SearchEnv::TearDown();
  }
  // Gives the node an LP record with point x, reduced costs rc (empty: none) and LP value.
  void setlp(mipsearch *s, const std::vector<double> &x, const std::vector<double> &rc,
             double lpval) {
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    const size_t n = static_cast<size_t>(s->prob.n), m = static_cast<size_t>(s->prob.m);
    info->sol = static_cast<double *>(envcalloc(env, 2 * (n + m), sizeof(double)));
    ASSERT_NE(info->sol, nullptr);
    info->solcap = static_cast<int32_t>(2 * (n + m));
    info->x = info->sol;
    info->rowval = info->sol + n;
    info->rc = rc.empty() ? nullptr : info->sol + n + m;
    info->pi = info->sol + 2 * n + m;
    std::copy(x.begin(), x.end(), info->x);
    if (!rc.empty()) std::copy(rc.begin(), rc.end(), info->rc);
    info->status = 2;
    node->data->lpval = lpval;
  }
  // Stores a point with its objective (the search's minimisation form).
  void store(mipsearch *s, const std::vector<double> &x) {
    int stored = 0;
    ASSERT_EQ(solstoreinsert(s, x.data(), 1, &wc, mipprobobj(s->prob, x.data()), &stored), 0);
    ASSERT_EQ(stored, 1);
  }
  // Every stored point is feasible for the model and, in the model's sense, no better than
  // optimum. Use under ASSERT_NO_FATAL_FAILURE.
  static void expectstoresound(const mipsearch *s, const miptest::mipdef &d, double optimum) {
    const solstore *st = s->store;
    std::vector<double> x(static_cast<size_t>(s->prob.n));
    for (int32_t k = 0; k < st->count; ++k) {
      int found = 0;
      solstoreget(st, k, x.data(), &found);
      if (found == 0) continue;
      ASSERT_TRUE(miptest::feasible(d, x)) << "stored point " << k;
      const double v = miptest::pointobjective(d, x);
      ASSERT_GE(d.sense * (v - optimum), -1e-6) << "stored point " << k;
    }
  }
  // Runs the registered heuristic id on the node through its table entry; *obj its objective.
  int runentry(mipsearch *s, int32_t id, uint64_t *rng, int32_t mode, double fraction, int32_t flag,
               double *obj) {
    const heurrow *row = heurlookup(id);
    EXPECT_NE(row, nullptr) << "identifier " << id;
    if (row == nullptr) return -1;
    heurargs a;
    a.node = node;
    a.worker = s->workers[0];
    a.rng = rng;
    a.id = id;
    a.mode = mode;
    a.fraction = fraction;
    a.budget = 1e12;
    a.flag = flag;
    a.objout = obj;
    a.work = &wc;
    return row->entry(a);
  }
  // The objectives of the stored points, best first.
  static std::vector<double> storedobjs(const mipsearch *s) {
    std::vector<double> v;
    for (int32_t k = 0; k < s->store->count; ++k) v.push_back(s->store->entries[k].obj);
    return v;
  }

  // A heuristic's objective (1e100: nothing found; the search's minimisation form) is no better
  // than the optimum best of a maximisation model.
  static void expectnotbelow(double obj, double best) {
    if (obj < 1e100) {
      EXPECT_GE(obj, -best - 1e-6);
    }
  }
  // The seeded-runs check: for seeds 1 to 6, the maximisation model make(seed, &best) (optimum
  // best) is set up twice; on each search run(s, d, best, seed, &rng) (rng starts at the seed)
  // readies the node and runs heuristics. Every stored point is feasible and no better than the
  // optimum, and both set-ups store the same objectives. Use under ASSERT_NO_FATAL_FAILURE.
  template <typename Make, typename Run>
  void expectseededruns(Make make, Run run) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(seed);
      double best = 0.0;
      const miptest::mipdef d = make(seed, &best);
      std::vector<std::vector<double>> runs;
      for (int rep = 0; rep < 2; ++rep) {
        mipsearch *s = setup(d);
        ASSERT_NE(s, nullptr);
        uint64_t rng = seed;
        run(s, d, best, seed, &rng);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(expectstoresound(s, d, best));
        runs.push_back(storedobjs(s));
      }
      EXPECT_EQ(runs[0], runs[1]);
    }
  }

  mipnode *node = nullptr;
  std::vector<mipnode *> nodes;
  bool nocancel = false;  // no rows merged at set-up
  bool asroot = false;    // the node is marked as the root
};

// A search whose node is the root, with no rows merged at set-up.
class HeurSearch : public HeurNode {
 protected:
  HeurSearch() {
    nocancel = true;
    asroot = true;
  }
  // The node of the last set-up.
  mipnode *lastnode() { return nodes.back(); }
};

// Heuristics run at the processed root of a search set up by brtest::rootnode.
class HeurRoot : public miptest::MipEnv {
 protected:
  // How many seeds ran (the root was left to branch) and how many of them found a point.
  struct seedcount {
    int ran = 0, found = 0;
  };
  // Sets the search of m (quiet parameters) up in r with a fresh node *node, not processed (the
  // caller releases it). Use under ASSERT_NO_FATAL_FAILURE.
  static void searchwithnode(ZLVmodel *m, brtest::rootnode *r, zelvon::mipnode **node) {
    quietparams(m);
    ASSERT_EQ(r->setup(m), 0);
    ASSERT_EQ(zelvon::nodecreate(nullptr, r->s, node), 0);
  }
  // Builds d (quiet parameters) into r and processes its root, which must be left to branch.
  // Use under ASSERT_NO_FATAL_FAILURE.
  void processedroot(const miptest::mipdef &d, brtest::rootnode *r) {
    ZLVmodel *m = build(d);
    quietparams(m);
    ASSERT_EQ(r->make(m), 0);
    ASSERT_EQ(r->root->data->status, NODE_BRANCH);
  }
  // Two runs on d: each builds the model (quiet parameters, then prep(m)) and processes its
  // root; where the root is left to branch, run(r, &obj, &state, &pass) calls the heuristic
  // (or sets pass: the state does not suit it, the seed is passed over). Every stored point is
  // feasible for d, a found objective is the incumbent's and no better than best (the least
  // objective of d), and the second run gives the objective, state and stored points of the first.
  // Use under ASSERT_NO_FATAL_FAILURE.
  template <typename Prep, typename Run>
  void expectrepeatable(const miptest::mipdef &d, double best, seedcount *count, Prep prep,
                        Run run) {
    double first = 0.0;
    uint64_t firststate = 0;
    std::vector<std::vector<double>> firstpoints;
    for (int rep = 0; rep < 2; ++rep) {
      ZLVmodel *m = build(d);
      quietparams(m);
      prep(m);
      if (::testing::Test::HasFatalFailure()) return;
      brtest::rootnode r;
      ASSERT_EQ(r.make(m), 0);
      if (r.root->data->status != NODE_BRANCH) break;
      double obj = 0.0;
      uint64_t state = 0;
      bool pass = false;
      run(r, &obj, &state, &pass);
      if (::testing::Test::HasFatalFailure()) return;
      if (pass) break;
      ASSERT_NO_FATAL_FAILURE(expectstorefeasible(r.s, d));
      if (obj < 1e100) {
        EXPECT_GE(obj, best - 1e-6);
        EXPECT_EQ(mipbestsolobj(r.s), obj);
      }
      if (rep == 0) {
        ++count->ran;
        first = obj;
        firststate = state;
        count->found += obj < 1e100 ? 1 : 0;
        firstpoints = storedpoints(r.s);
      } else {
        EXPECT_EQ(obj, first);
        EXPECT_EQ(state, firststate);
        EXPECT_EQ(storedpoints(r.s), firstpoints);
      }
    }
  }
};

// A seeded tiny model: miptest::widemip when wide, else miptest::randommip over 9 columns with
// the given rows and largest value.
inline miptest::mipdef seededmip(unsigned seed, bool wide, int rows, int maxval) {
  std::mt19937 rng(seed);
  return wide ? miptest::widemip(rng) : miptest::randommip(rng, 9, rows, maxval);
}

// n columns of cost 1 in [0, ub] of type t and one row sum x >= k (minimised).
inline miptest::mipdef cover(int n, double k, double ub = 1.0, char t = 'B') {
  miptest::mipdef d;
  miptest::row r{{}, '>', k};
  for (int j = 0; j < n; ++j) {
    d.addcol(1, 0, ub, t);
    r.terms.push_back({j, 1.0});
  }
  d.rows = {r};
  return d;
}

// n binaries, each with cost -1 (minimised), and one row sum x <= cap: the optimum is -cap.
inline miptest::mipdef unitknapsack(int n, int cap) {
  miptest::mipdef d;
  miptest::row r{{}, '<', static_cast<double>(cap)};
  for (int j = 0; j < n; ++j) {
    d.addcol(-1, 0, 1, 'B');
    r.terms.push_back({j, 1.0});
  }
  d.rows = {r};
  return d;
}

// Gives the search the partition numbers part (one per column).
inline void setpartitions(zelvon::mipsearch *s, const std::vector<int32_t> &part) {
  ZLVenv *e = zelvon::mipenv(s);
  zelvon::mippartitionfree(e, s);
  s->partition = static_cast<int32_t *>(zelvon::envmalloc(e, sizeof(int32_t) * part.size()));
  ASSERT_NE(s->partition, nullptr);
  std::copy(part.begin(), part.end(), s->partition);
}

}  // namespace heurtest
