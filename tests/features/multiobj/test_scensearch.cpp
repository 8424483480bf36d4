// The single-tree solve of multi-scenario models: on seeded small MIPs every scenario's value,
// solution and bound from the one search over the combined model agree with solving that
// scenario's own model alone; the scenario services of the search on a search and a model
// without scenarios do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "features/multiobj/multiobj.h"
#include "features/multiobj/scensearch.h"
#include "features/multiobj/scenslots.h"
#include "featuretest.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

struct randmodel {
  int n = 0;
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<char> vtype;
  struct rowdef {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
  };
  std::vector<rowdef> rows;
  struct change {
    int scen;
    const char *attr;
    int index;
    double value;
  };
  std::vector<change> changes;
  int S = 0;
};

// A small bounded MIP (packing rows and one covering row) with S scenarios that move right-hand
// sides, bounds and objective coefficients; some scenarios are infeasible.
randmodel makemodel(unsigned seed) {
  std::mt19937 rng(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  randmodel r;
  r.n = uni(4, 7);
  r.sense = seed % 4 == 3 ? -1 : 1;
  for (int j = 0; j < r.n; ++j) {
    r.obj.push_back(r.sense * -uni(1, 9) + (uni(0, 4) == 0 ? r.sense * 3 : 0));
    r.lb.push_back(0);
    r.ub.push_back(uni(1, 6));
    r.vtype.push_back(uni(0, 3) == 0 ? 'C' : 'I');
  }
  const int m = uni(2, 4);
  for (int i = 0; i < m; ++i) {
    randmodel::rowdef row;
    for (int j = 0; j < r.n; ++j) {
      if (uni(0, 3) == 0) continue;
      row.ind.push_back(j);
      row.val.push_back(uni(1, 9) + (uni(0, 2) == 0 ? 0.5 : 0.0));
    }
    if (row.ind.empty()) continue;
    row.sense = '<';
    row.rhs = uni(8, 25) + 0.5 * uni(0, 1);
    r.rows.push_back(row);
  }
  randmodel::rowdef cover;
  for (int j = 0; j < r.n; j += 2) {
    cover.ind.push_back(j);
    cover.val.push_back(1);
  }
  cover.sense = '>';
  cover.rhs = 1;
  r.rows.push_back(cover);
  r.S = uni(2, 5);
  const int ncover = static_cast<int>(r.rows.size()) - 1;
  for (int s = 0; s < r.S; ++s) {
    const int kinds = uni(1, 3);
    for (int c = 0; c < kinds; ++c) {
      switch (uni(0, 4)) {
        case 0:
          r.changes.push_back({s, "ScenNRHS", uni(0, ncover - 1), uni(3, 30) + 0.5});
          break;
        case 1:
          r.changes.push_back({s, "ScenNUB", uni(0, r.n - 1), static_cast<double>(uni(0, 3))});
          break;
        case 2:
          r.changes.push_back({s, "ScenNLB", uni(0, r.n - 1), static_cast<double>(uni(1, 3))});
          break;
        case 3:
          r.changes.push_back({s, "ScenNObj", uni(0, r.n - 1), static_cast<double>(uni(-9, 9))});
          break;
        default:
          // The covering row pushed beyond what the packing rows allow: often infeasible.
          r.changes.push_back({s, "ScenNRHS", ncover, static_cast<double>(uni(2, 40))});
          break;
      }
    }
  }
  return r;
}

// A packing model (maximise the value of items under capacity rows) with S scenarios that move
// capacities and item values; large enough that its tree runs long past its root.
randmodel makepacking(unsigned seed, int n, int m, int S) {
  std::mt19937 rng(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  randmodel r;
  r.n = n;
  r.sense = -1;
  for (int j = 0; j < n; ++j) {
    r.obj.push_back(uni(5, 40));
    r.lb.push_back(0);
    r.ub.push_back(uni(1, 3));
    r.vtype.push_back('I');
  }
  for (int i = 0; i < m; ++i) {
    randmodel::rowdef row;
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      if (uni(0, 2) != 0) continue;
      row.ind.push_back(j);
      row.val.push_back(uni(3, 30));
      sum += row.val.back() * r.ub[j];
    }
    if (row.ind.empty()) continue;
    row.sense = '<';
    row.rhs = std::floor(sum * 0.3) + 0.5;
    r.rows.push_back(row);
  }
  r.S = S;
  const int rows = static_cast<int>(r.rows.size());
  for (int s = 0; s < S; ++s) {
    for (int c = 0; c < 3; ++c) {
      const int i = uni(0, rows - 1);
      r.changes.push_back({s, "ScenNRHS", i, std::floor(r.rows[i].rhs * (0.6 + 0.1 * uni(0, 6))) + 0.5});
      r.changes.push_back({s, "ScenNObj", uni(0, n - 1), static_cast<double>(uni(5, 40))});
    }
  }
  return r;
}

class ScenarioTreeTest : public featurefixture {
 protected:
  ZLVmodel *build(const randmodel &r) {
    ZLVmodel *m = newmodel(r.obj, r.lb, r.ub, r.sense);
    for (int j = 0; j < r.n; ++j) {
      EXPECT_EQ(ZLVsetcharattrelement(m, "VType", j, r.vtype[j]), 0);
    }
    for (const auto &row : r.rows) this->row(m, row.ind, row.val, row.sense, row.rhs);
    EXPECT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
    EXPECT_EQ(ZLVsetintattr(m, "NumScenarios", r.S), 0);
    for (const auto &c : r.changes) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", c.scen), 0);
      EXPECT_EQ(ZLVsetdblattrelement(m, c.attr, c.index, c.value), 0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  int poolscenarios = 0;  // most scenarios one pool held points of
  static double scenattr(ZLVmodel *m, int s, const char *attr) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", s), 0);
    return dblattr(m, attr);
  }
  // Solves the seeded model in one tree with the given threads and compares every scenario
  // with its own model solved alone; counts tree solves and infeasible scenarios.
  // Integer settings of the scenario model's environment for the next compare.
  struct intsetting {
    const char *name;
    int value;
  };
  std::vector<intsetting> settings;
  void compare(unsigned seed, int threads, int *tree, int *infeasible) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
    ZLVmodel *m = nullptr;
    compare(makemodel(seed), threads, -1, tree, infeasible, &m);
  }
  // The same for a given model, with the share of the single-scenario sub-models (-1 the
  // automatic share); the model solved in *out.
  void compare(const randmodel &r, int threads, double share, int *tree, int *infeasible,
               ZLVmodel **out) {
    ZLVmodel *m = build(r);
    *out = m;
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_SINGLESCENARIO", share), 0);
    for (const intsetting &t : settings) ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), t.name, t.value), 0);
    const int status = solve(m);
    *tree += m->scenmodel != nullptr ? 1 : 0;
    double best = 1e100 * r.sense;
    bool anysolution = false;
    std::vector<ZLVmodel *> singles;
    for (int s = 0; s < r.S; ++s) {
      SCOPED_TRACE("scenario " + std::to_string(s));
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", s), 0);
      ZLVmodel *single = nullptr;
      ASSERT_EQ(ZLVsinglescenariomodel(m, &single), 0);
      models.push_back(single);
      singles.push_back(single);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(single), "OutputFlag", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(single), "MIPGap", 0), 0);
      const int alone = solve(single);
      const double v = scenattr(m, s, "ScenNObjVal");
      const double b = scenattr(m, s, "ScenNObjBound");
      if (alone == ZLV_INFEASIBLE) {
        ++*infeasible;
        EXPECT_GE(std::fabs(v), 1e100);
        continue;
      }
      ASSERT_EQ(alone, ZLV_OPTIMAL);
      const double opt = dblattr(single, "ObjVal");
      EXPECT_NEAR(v, opt, 1e-6 * (1 + std::fabs(opt)));
      EXPECT_NEAR(b, opt, 1e-6 * (1 + std::fabs(opt)));
      std::vector<double> x(r.n);
      ASSERT_EQ(ZLVgetdblattrarray(m, "ScenNX", 0, r.n, x.data()), 0);
      double xobj = 0;
      EXPECT_LE(violation(single, x, &xobj), 1e-6);
      EXPECT_NEAR(xobj, opt, 1e-6 * (1 + std::fabs(opt)));
      anysolution = true;
      best = r.sense > 0 ? std::min(best, opt) : std::max(best, opt);
    }
    if (anysolution) {
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_NEAR(dblattr(m, "ObjVal"), best, 1e-6 * (1 + std::fabs(best)));
    } else {
      EXPECT_EQ(status, ZLV_INFEASIBLE);
    }
    if (m->scenmodel != nullptr) {
      int held = 0;
      checkpool(m, r, singles, &held);
      poolscenarios = std::max(poolscenarios, held);
    }
  }
  // Every pool solution of a tree solve is a point of some scenario's own model (the scenario
  // model's pool cut to the model's columns); the first is the answer. *scenarios (optional)
  // counts the distinct scenarios the pool holds points of.
  void checkpool(ZLVmodel *m, const randmodel &r, const std::vector<ZLVmodel *> &singles,
                 int *scenarios = nullptr) {
    const int count = intattr(m, "SolCount");
    std::vector<char> seen(r.S, 0);
    const std::vector<double> answer = dblarray(m, "X", r.n);
    for (int k = 0; k < count; ++k) {
      SCOPED_TRACE("pool solution " + std::to_string(k));
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "SolutionNumber", k), 0);
      std::vector<double> x(r.n);
      ASSERT_EQ(ZLVgetdblattrarray(m, "Xn", 0, r.n, x.data()), 0);
      bool found = false;
      for (int s = 0; s < r.S; ++s) {
        double obj = 0;
        if (violation(singles[s], x, &obj) <= 1e-6) {
          found = true;
          seen[s] = 1;
        }
      }
      EXPECT_TRUE(found);
      if (k == 0) {
        for (int j = 0; j < r.n; ++j) EXPECT_NEAR(x[j], answer[j], 1e-9);
      }
    }
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "SolutionNumber", 0), 0);
    if (scenarios != nullptr) *scenarios = static_cast<int>(std::count(seen.begin(), seen.end(), 1));
  }
  // Largest bound, row or integrality violation of x in the model, and its objective.
  static double violation(ZLVmodel *m, const std::vector<double> &x, double *objval) {
    const int n = intattr(m, "NumVars");
    const int rows = intattr(m, "NumConstrs");
    const std::vector<double> lb = dblarray(m, "LB", n), ub = dblarray(m, "UB", n);
    const std::vector<double> c = dblarray(m, "Obj", n);
    std::vector<char> vt(n);
    EXPECT_EQ(ZLVgetcharattrarray(m, "VType", 0, n, vt.data()), 0);
    double v = 0, obj = dblattr(m, "ObjCon");
    for (int j = 0; j < n; ++j) {
      v = std::max({v, lb[j] - x[j], x[j] - ub[j]});
      if (vt[j] != 'C') v = std::max(v, std::fabs(x[j] - std::round(x[j])));
      obj += c[j] * x[j];
    }
    for (int i = 0; i < rows; ++i) {
      int nz = 0;
      int beg[2];
      EXPECT_EQ(ZLVgetconstrs(m, &nz, beg, nullptr, nullptr, i, 1), 0);
      std::vector<int> ind(std::max(nz, 1));
      std::vector<double> val(std::max(nz, 1));
      EXPECT_EQ(ZLVgetconstrs(m, &nz, beg, ind.data(), val.data(), i, 1), 0);
      double act = 0;
      for (int p = 0; p < nz; ++p) act += val[p] * x[ind[p]];
      char sense = 0;
      double rhs = 0;
      EXPECT_EQ(ZLVgetcharattrelement(m, "Sense", i, &sense), 0);
      EXPECT_EQ(ZLVgetdblattrelement(m, "RHS", i, &rhs), 0);
      if (sense != '>') v = std::max(v, act - rhs);
      if (sense != '<') v = std::max(v, rhs - act);
    }
    *objval = obj;
    return v;
  }
};

// Each scenario's value, point and bound from the one tree against its own model solved alone.
TEST_F(ScenarioTreeTest, EveryScenarioMatchesItsOwnSolve) {
  int tree = 0, runs = 0, infeasible = 0;
  for (unsigned seed = 0; seed < 40; ++seed) {
    for (int threads : {1, 3}) {
      ++runs;
      compare(seed, threads, &tree, &infeasible);
    }
  }
  // Most models go through the one tree (a combined model whose scenario binaries presolve
  // merges is solved scenario by scenario), and the set holds infeasible scenarios.
  EXPECT_GE(tree, runs * 3 / 4);
  EXPECT_GT(infeasible, 0);
  // The pools hold the points of more than one scenario.
  EXPECT_GT(poolscenarios, 1);
}

// The log counts the scenarios down as each one's own gap closes (scenarios that presolve
// already fixed out are not counted).
TEST_F(ScenarioTreeTest, LogCountsScenariosDown) {
  const randmodel r = makemodel(8);
  ZLVmodel *m = build(r);
  const std::string path = ::testing::TempDir() + "scentree.log";
  std::remove(path.c_str());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 1), 0);
  ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(m), "LogFile", path.c_str()), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  ASSERT_NE(m->scenmodel, nullptr);
  ASSERT_EQ(ZLVsetstrparam(ZLVgetenv(m), "LogFile", ""), 0);
  std::ifstream in(path);
  std::string line;
  std::vector<int> left;
  while (std::getline(in, line)) {
    int k = 0, l = 0, s = 0;
    if (line.find("has been solved") == std::string::npos) continue;
    const size_t dot = line.find(". ");
    ASSERT_NE(dot, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str(), "Scenario %d", &k), 1) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + dot + 2, "%d/%d scenarios left.", &l, &s), 2) << line;
    EXPECT_EQ(s, r.S);
    EXPECT_GE(k, 0);
    EXPECT_LT(k, r.S);
    left.push_back(l);
  }
  ASSERT_GE(left.size(), 2u);
  ASSERT_LE(static_cast<int>(left.size()), r.S);
  for (size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(left[i], static_cast<int>(left.size() - 1 - i));
  }
  std::remove(path.c_str());
}

// Work the single-scenario sub-models of the model's last tree took, and how many were built.
double slicework(ZLVmodel *m, int *built) {
  *built = 0;
  if (m->scenmodel == nullptr || m->scenmodel->presolved == nullptr) return 0;
  const mipsearch *s = m->scenmodel->presolved->search;
  if (s == nullptr || s->scen == nullptr || s->scen->slots == nullptr) return 0;
  const scenslots *sl = s->scen->slots;
  double spent = 0;
  for (int i = 0; i < sl->count; ++i) {
    spent += sl->spent[i];
    *built += sl->sub[i] != nullptr ? 1 : 0;
  }
  return spent;
}

// The scenarios the sub-models closed, as the heuristic statistics of the search count them.
double closedbyslots(ZLVmodel *m) {
  if (m->scenmodel == nullptr || m->scenmodel->presolved == nullptr) return 0;
  const mipsearch *s = m->scenmodel->presolved->search;
  return s != nullptr ? s->main->heur.scenclosed : 0;
}

// Sub-models of single scenarios run beside the tree and take most of its work: every scenario's
// value, point and bound stay its own, and the sub-models did run and closed scenarios (each at
// most once); with no share none is built and none closes.
TEST_F(ScenarioTreeTest, SubModelsBesideTheTreeKeepEveryScenarioApart) {
  int tree = 0, infeasible = 0;
  double spent = 0, closed = 0;
  for (unsigned seed : {1000u, 1001u}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("packing seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      ZLVmodel *m = nullptr;
      compare(makepacking(seed, 40, 15, 4), threads, 0.9, &tree, &infeasible, &m);
      int built = 0;
      spent += slicework(m, &built);
      EXPECT_LE(closedbyslots(m), 4);
      closed += closedbyslots(m);
    }
  }
  EXPECT_GT(spent, 0);
  EXPECT_GT(closed, 0);
  ZLVmodel *m = nullptr;
  compare(makepacking(100, 30, 12, 6), 1, 0.0, &tree, &infeasible, &m);
  int built = 0;
  EXPECT_EQ(slicework(m, &built), 0);
  EXPECT_EQ(built, 0);
  EXPECT_EQ(closedbyslots(m), 0);
}

// The search's solution store keeps one best point per scenario: each is a feasible point of its
// own scenario with the objective the slot records, no stored solution of that scenario is
// better, its cutoff is the one its objective implies, and exactly the scenarios the solve
// reports a value for hold one.
TEST_F(ScenarioTreeTest, SolutionStoreKeepsTheBestPointOfEachScenario) {
  int checked = 0;
  for (unsigned seed : {1000u, 1003u}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("packing seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      const randmodel r = makepacking(seed, 30, 11, 4);
      ZLVmodel *m = build(r);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
      solve(m);
      if (m->scenmodel == nullptr || m->scenmodel->presolved == nullptr) continue;
      mipsearch *s = m->scenmodel->presolved->search;
      if (s == nullptr || s->scen == nullptr || s->store == nullptr) continue;
      const solstore *store = s->store;
      ASSERT_EQ(store->scencount, r.S);
      ++checked;
      for (int k = 0; k < r.S; ++k) {
        SCOPED_TRACE("scenario " + std::to_string(k));
        const double reported = scenattr(m, k, "ScenNObjVal");
        const double *x = solstorescenx(store, k);
        if (std::fabs(reported) >= 1e100) {
          EXPECT_EQ(x, nullptr);
          continue;
        }
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(scenofsol(s, x), k);
        double obj = 0;
        EXPECT_EQ(solcheck(s, x, &obj), 1);
        EXPECT_NEAR(obj, solstorescenobj(store, k), 1e-9 * (1 + std::fabs(obj)));
        EXPECT_EQ(solstorescencutoff(store, k), solcutofffromobj(s, solstorescenobj(store, k)));
        std::vector<double> y(static_cast<size_t>(std::max(s->prob.n, 1)));
        for (int32_t q = 0; q < store->count; ++q) {
          int found = 0;
          solstoreget(store, q, y.data(), &found);
          ASSERT_EQ(found, 1);
          if (scenofsol(s, y.data()) != k) continue;
          EXPECT_GE(store->entries[q].obj, solstorescenobj(store, k) - 1e-9);
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// The sub-models' MIP starts: the search's point for the scenario and, when the model has a MIP
// start of its own, that start moved to the scenario as a second one. The first slot's
// sub-model runs on the calling thread and relays the user's callback; with no callback set it
// has none.
int pollcount(ZLVmodel *, void *, int, void *usrdata) {
  ++*static_cast<int *>(usrdata);
  return 0;
}

TEST_F(ScenarioTreeTest, SubModelsTakeTheModelsStartAndRelayTheCallback) {
  for (int withstart : {0, 1}) {
    SCOPED_TRACE(withstart);
    const randmodel r = makepacking(1000, 40, 15, 4);
    ZLVmodel *m = build(r);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_SINGLESCENARIO", 0.9), 0);
    // Only the user's start reaches the pool: no start heuristic pools a point of its own.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PREPREHEUR", 0), 0);
    int polls = 0;
    if (withstart != 0) {
      // Nothing packed is a point of every scenario.
      const std::vector<double> zero(static_cast<size_t>(r.n), 0.0);
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, r.n, zero.data()), 0);
      ASSERT_EQ(ZLVsetcallbackfunc(m, pollcount, &polls), 0);
    }
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    int built = 0;
    EXPECT_GT(slicework(m, &built), 0);
    ASSERT_GE(built, 1);
    const scenslots *sl = m->scenmodel->presolved->search->scen->slots;
    ASSERT_NE(sl->sub[0], nullptr);
    EXPECT_EQ(intattr(sl->sub[0], "NumStart"), 1 + withstart);
    EXPECT_EQ(sl->sub[0]->env->internalcb.fn != nullptr, withstart != 0);
    if (withstart != 0) {
      EXPECT_GT(polls, 0);
    }
  }
}

// A point of one scenario is offered to the others: with scenarios whose changes the points never
// meet (a row no point comes near), the first point found serves every scenario at once, so after
// the root alone every scenario holds a point, each feasible in its own model at its value; the
// full solve still gives every scenario its own optimum.
TEST_F(ScenarioTreeTest, PointsAreOfferedToTheOtherScenarios) {
  int rooted = 0;
  for (unsigned seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    randmodel r = makepacking(3000 + seed, 16, 6, 4);
    r.changes.clear();
    randmodel::rowdef far;
    far.ind = {0, 1};
    far.val = {1, 1};
    far.sense = '<';
    far.rhs = 50;
    r.rows.push_back(far);
    const int row = static_cast<int>(r.rows.size()) - 1;
    for (int s = 0; s < r.S; ++s) r.changes.push_back({s, "ScenNRHS", row, 60.0 + 10 * s});
    for (int limited = 1; limited >= 0; --limited) {
      ZLVmodel *m = build(r);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_SINGLESCENARIO", 0), 0);
      if (limited != 0) {
        ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 0), 0);
      }
      solve(m);
      if (m->scenmodel == nullptr) break;  // solved scenario by scenario
      for (int s = 0; s < r.S; ++s) {
        SCOPED_TRACE("scenario " + std::to_string(s) + (limited != 0 ? " root only" : " full"));
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", s), 0);
        ZLVmodel *single = nullptr;
        ASSERT_EQ(ZLVsinglescenariomodel(m, &single), 0);
        models.push_back(single);
        const double v = scenattr(m, s, "ScenNObjVal");
        ASSERT_LT(std::fabs(v), 1e100);
        std::vector<double> x(r.n);
        ASSERT_EQ(ZLVgetdblattrarray(m, "ScenNX", 0, r.n, x.data()), 0);
        double xobj = 0;
        EXPECT_LE(violation(single, x, &xobj), 1e-6);
        EXPECT_NEAR(xobj, v, 1e-6 * (1 + std::fabs(v)));
        if (limited == 0) {
          ASSERT_EQ(ZLVsetintparam(ZLVgetenv(single), "OutputFlag", 0), 0);
          ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(single), "MIPGap", 0), 0);
          ASSERT_EQ(solve(single), ZLV_OPTIMAL);
          EXPECT_NEAR(v, dblattr(single, "ObjVal"), 1e-6 * (1 + std::fabs(v)));
        }
      }
      rooted += limited;
    }
  }
  EXPECT_GT(rooted, 0);
}

// What a solution callback reads of the scenarios while the tree runs: per scenario its best value
// so far, its bound and its point (the point of that scenario's own model with that value).
struct liveread {
  int S = 0;
  int n = 0;
  int calls = 0;
  int points = 0;
  int failures = 0;
  std::vector<double> last;
  std::vector<ZLVmodel *> singles;
  double (*violation)(ZLVmodel *, const std::vector<double> &, double *) = nullptr;
};

int readscenarios(ZLVmodel *model, void *, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *lr = static_cast<liveread *>(usrdata);
  ++lr->calls;
  int sense = 1;
  ZLVgetintattr(model, "ModelSense", &sense);
  // The attributes read the scenario ScenarioNumber selected before the solve (0).
  double v0 = 0;
  if (ZLVgetdblattr(model, "ScenNObjVal", &v0) != 0) ++lr->failures;
  for (int k = 0; k < lr->S; ++k) {
    double v = 0, b = 0;
    if (scengetobjval(model, k, &v) != 0 || scengetobjbound(model, k, &b) != 0) {
      ++lr->failures;
      continue;
    }
    v *= sense;
    b *= sense;
    if (k == 0 && v != v0) ++lr->failures;
    // Values only improve, and the bound never passes the value.
    if (sense * v > sense * lr->last[k] + 1e-9 || sense * b > sense * v + 1e-9) ++lr->failures;
    lr->last[k] = v;
    std::vector<double> x(lr->n);
    const int rc = scengetx(model, k, 0, lr->n, nullptr, x.data());
    if (std::fabs(v) >= 1e100) {
      if (rc != ZLV_ERROR_DATA_NOT_AVAILABLE) ++lr->failures;
      continue;
    }
    double obj = 0;
    if (rc != 0 || lr->violation(lr->singles[k], x, &obj) > 1e-6 ||
        std::fabs(obj - v) > 1e-6 * (1 + std::fabs(v))) {
      ++lr->failures;
    }
    ++lr->points;
  }
  return 0;
}

// During the solve a callback reads every scenario's best value, bound and point from the running
// search; the same scenario numbers are checked as after the solve.
TEST_F(ScenarioTreeTest, CallbackReadsEachScenarioDuringTheSolve) {
  int reads = 0;
  for (unsigned seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const randmodel r = makemodel(seed);
    ZLVmodel *m = build(r);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    liveread lr;
    lr.S = r.S;
    lr.n = r.n;
    lr.last.assign(r.S, r.sense * 1e100);
    lr.violation = &ScenarioTreeTest::violation;
    for (int k = 0; k < r.S; ++k) {
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", k), 0);
      ZLVmodel *single = nullptr;
      ASSERT_EQ(ZLVsinglescenariomodel(m, &single), 0);
      models.push_back(single);
      lr.singles.push_back(single);
    }
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 0), 0);
    ASSERT_EQ(ZLVsetcallbackfunc(m, readscenarios, &lr), 0);
    solve(m);
    if (m->scenmodel == nullptr) continue;  // solved scenario by scenario
    EXPECT_EQ(lr.failures, 0);
    reads += lr.points;
    // The last values read are those the solve ends with, or worse.
    for (int k = 0; k < r.S; ++k) {
      const double v = scenattr(m, k, "ScenNObjVal");
      EXPECT_LE(r.sense * v, r.sense * lr.last[k] + 1e-9);
    }
  }
  EXPECT_GT(reads, 0);
}

// The parallel tree: the scenario services run under the workers' tree lock; the same answers,
// repeated.
class ThreadsScenarioTree : public ScenarioTreeTest {};

// The workers of the parallel tree run their scenario sub-models outside the tree lock while
// the calling thread hands scenarios out and takes the results in. With a share that gives any
// slice all the work it asks for, the calling thread solves its scenario's sub-model before the
// tree starts, whatever the timing of the threads; the other slots' sub-models run while the
// tree does. With the share 0.9 the sub-models run in slices as the work allows. Slots are
// handed out only while two scenarios are open; the root's cuts close all but one of this
// packing's scenarios before the tree, so the root runs without them here.
TEST_F(ThreadsScenarioTree, SubModelsBesideTheParallelTree) {
  int tree = 0, infeasible = 0;
  settings = {{"Cuts", 0}};
  for (double share : {1e6, 0.9}) {
    SCOPED_TRACE("share " + std::to_string(share));
    ZLVmodel *m = nullptr;
    compare(makepacking(1001, 30, 11, 4), 4, share, &tree, &infeasible, &m);
    int built = 0;
    const double spent = slicework(m, &built);
    if (share > 1) {
      EXPECT_GT(spent, 0);
      EXPECT_GE(built, 1);
    }
  }
  settings.clear();
  EXPECT_EQ(tree, 2);
}

// Scenarios raised by root jobs that solve single scenarios: with no sub-models beside the tree
// (share 0) only those jobs raise a scenario's own bound record.
int jobraised(ZLVmodel *m) {
  if (m->scenmodel == nullptr || m->scenmodel->presolved == nullptr) return 0;
  const mipsearch *s = m->scenmodel->presolved->search;
  if (s == nullptr || s->scen == nullptr || s->scen->slotbound == nullptr) return 0;
  int raised = 0;
  for (int k = 0; k < s->scen->count; ++k) raised += s->scen->slotbound[k] > -1e100 ? 1 : 0;
  return raised;
}

// The root's spare threads solve the open scenarios one by one in copies beside the root; what
// they prove raises each scenario's bound, and every scenario's value, point and bound stay its
// own.
TEST_F(ThreadsScenarioTree, RootJobsSolveSingleScenarios) {
  int tree = 0, infeasible = 0, raised = 0;
  for (unsigned seed : {1001u, 1002u, 1003u}) {
    SCOPED_TRACE("packing seed " + std::to_string(seed));
    ZLVmodel *m = nullptr;
    compare(makepacking(seed, 30, 11, 4), 4, 0.0, &tree, &infeasible, &m);
    raised += jobraised(m);
  }
  EXPECT_EQ(tree, 3);
  EXPECT_GT(raised, 0);
}

// The copies that solve single scenarios presolve with the fixing in place and take their own
// seeds; the main search's method, presolve and seed settings change neither the answers nor
// the bounds the copies prove.
TEST_F(ThreadsScenarioTree, RootJobsUnderTheMainSearchsSettings) {
  const std::vector<std::vector<intsetting>> table = {
      {{"Presolve", 2}, {"Seed", 7}},
      {{"Presolve", 0}, {"Seed", 1999999999}},
      {{"Method", 6}, {"NodeMethod", 6}},
  };
  for (size_t row = 0; row < table.size(); ++row) {
    SCOPED_TRACE("settings row " + std::to_string(row));
    settings = table[row];
    int tree = 0, infeasible = 0, raised = 0;
    for (unsigned seed : {1001u, 1004u}) {
      SCOPED_TRACE("packing seed " + std::to_string(seed));
      ZLVmodel *m = nullptr;
      compare(makepacking(seed, 30, 11, 4), 4, 0.0, &tree, &infeasible, &m);
      raised += jobraised(m);
    }
    EXPECT_EQ(tree, 2);
    EXPECT_GT(raised, 0);
  }
  settings.clear();
}

TEST_F(ThreadsScenarioTree, ParallelTreeKeepsEveryScenarioApart) {
  int tree = 0, infeasible = 0;
  for (int round = 0; round < 4; ++round) {
    for (unsigned seed = 0; seed < 8; ++seed) compare(seed, 4, &tree, &infeasible);
  }
  EXPECT_GT(tree, 0);
}

// The node services on a hand-made record of four scenarios told by columns 0-3 of the node's
// bounds: the scenario to branch on, a node that has its scenario, pruning at the node's bound.
TEST_F(ScenarioTreeTest, NodeServicesReadTheNodeBounds) {
  ZLVmodel *m = newmodel({0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 5});
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int32_t col[4] = {0, 1, 2, 3};
  int8_t val[4] = {1, 1, 1, 1};
  int32_t orig[4] = {0, 1, 2, 3};
  // The best objectives per scenario, as the search's solution store keeps them.
  solentry best[4] = {};
  double cutoffs[4] = {5, 7, 7, 1e100};
  for (int k = 0; k < 4; ++k) best[k].obj = cutoffs[k];
  solstore store{};
  store.scencount = 4;
  store.scen = best;
  store.scencutoff = cutoffs;
  double bound[4] = {-1e100, -1e100, -1e100, -1e100};
  int32_t closed[4] = {0, 0, 0, 0};
  scensearch rec{};
  rec.count = 4;
  rec.col = col;
  rec.val = val;
  rec.orig = orig;
  rec.store = &store;
  rec.bound = bound;
  rec.closed = closed;
  auto *s = new mipsearch{};
  s->model = m;
  s->main = s;
  s->scen = &rec;
  double lb[5] = {0, 0, 0, 0, 0}, ub[5] = {1, 1, 1, 0, 5};
  propdomain dom{};
  dom.lb = lb;
  dom.ub = ub;
  mipworker w{};
  w.dom = &dom;
  mipnodedata data{};
  data.search = s;
  mipnode node{};
  node.data = &data;
  // Scenario 3 is out at the node; 1 and 2 tie on the largest incumbent: the first is picked.
  EXPECT_EQ(scennodeundecided(&node, &w), 1);
  EXPECT_EQ(scenbranchpick(&node, &w), 1);
  const double point[5] = {0, 0, 1, 0, 2};
  EXPECT_EQ(scenofsol(s, point), 2);
  // Scenario 2 fixed in force at the node: nothing to branch on, the node is decided.
  lb[2] = 1;
  EXPECT_EQ(scennodeundecided(&node, &w), 0);
  EXPECT_EQ(scenbranchpick(&node, &w), -1);
  lb[2] = 0;
  // The complement form of two scenarios told by one column.
  val[1] = 0;
  col[1] = 0;
  const double at0[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(scenofsol(s, at0), 1);
  val[1] = 1;
  col[1] = 1;
  s->scen = nullptr;
  delete s;
}

// Without scenarios every service answers "none" and changes nothing.
TEST_F(ScenarioTreeTest, ServicesIdleWithoutScenarios) {
  ZLVmodel *m = newmodel({1, 1}, {0, 0}, {1, 1});
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  for (int j = -1; j < 3; ++j) EXPECT_EQ(scenisindcol(m, j), 0);
  EXPECT_EQ(scenisindcol(nullptr, 0), 0);
  auto *s = new mipsearch{};
  s->model = m;
  s->main = s;
  EXPECT_EQ(scensearchnew(s, nullptr), 0);
  EXPECT_EQ(s->scen, nullptr);
  EXPECT_EQ(scenrecof(s), nullptr);
  const double x[2] = {1, 1};
  EXPECT_EQ(scenofsol(s, x), -1);
  EXPECT_EQ(scenopencount(s), 0);
  EXPECT_EQ(scenallsolved(s), 0);
  scenbestchanged(s);
  int32_t solved = 7;
  EXPECT_EQ(scenprogress(s, &solved, 1, nullptr), 0);
  EXPECT_EQ(solved, 0);
  scenclosefixed(s);
  int32_t out = 5;
  EXPECT_EQ(scenmapindex(s, 2, &out), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(scenorigindex(s, 2, &out), 0);
  EXPECT_EQ(out, 2);
  mipnodedata data{};
  data.search = s;
  mipnode node{};
  node.data = &data;
  EXPECT_EQ(scennodeundecided(&node, nullptr), 0);
  EXPECT_EQ(scenbranchpick(&node, nullptr), -1);
  int cut = 3;
  int32_t count = 3;
  EXPECT_EQ(scennodeprune(&node, nullptr, &cut, &count, nullptr), 0);
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(scenbranchleaf(&node, nullptr, nullptr), 0);
  delete s;
}

}  // namespace
}  // namespace zelvon::test
