// Special structures found at set-up: continuous SOS members, chains of binaries to branch on,
// flow chains that set the aggregation passes, and columns defined by equations. Hand-made
// models with hand-worked results, the readers of the structures, and solves that end at the
// enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstruct.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::mipdef;
using miptest::row;

class MipStruct : public miptest::SearchEnv {
 protected:
  // Presolve and the implied-integer step stay off, so that the search sees the columns of d as
  // they are typed there.
  void plain(ZLVmodel *m) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_IMPLIEDINT", 0), 0);
  }
  // The search of d with the given integer parameters.
  mipsearch *search(const mipdef &d, const std::vector<std::pair<std::string, int>> &params = {}) {
    ZLVmodel *m = build(d);
    plain(m);
    for (const auto &p : params)
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), p.first.c_str(), p.second), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    searches.push_back(s);
    return s;
  }
  // Solves d and checks the optimum.
  void expectsolve(const mipdef &d, double optimum) {
    ZLVmodel *m = build(d);
    plain(m);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, optimum);
  }
};

// Binaries z_0..z_{k-1} (columns 0..k-1) in the row sum z = 1 with continuous y in [0, 1] after
// them. Linking rows follow chain: a path y_0 - z_{c0} <= 0, y_t - z_{c(t-1)} - z_{ct} <= 0,
// y_k - z_{c(k-1)} <= 0 (k + 1 rows), or a cycle y_t - z_{ct} - z_{c(t+1)} <= 0 (k rows). Costs:
// z_j costs 3 + j % 4, y_t gains 1 + t % 3.
mipdef setchain(const std::vector<int> &chain, bool cycle) {
  mipdef d;
  const int k = static_cast<int>(chain.size());
  for (int j = 0; j < k; ++j) d.addcol(3.0 + j % 4, 0, 1, 'B');
  row part{{}, '=', 1.0};
  for (int j = 0; j < k; ++j) part.terms.push_back({j, 1.0});
  d.rows.push_back(part);
  const int ny = cycle ? k : k + 1;
  for (int t = 0; t < ny; ++t) {
    d.addcol(-(1.0 + t % 3), 0, 1, 'C');
    row link{{{k + t, 1.0}}, '<', 0.0};
    if (cycle) {
      link.terms.push_back({chain[t], -1.0});
      link.terms.push_back({chain[(t + 1) % k], -1.0});
    } else {
      if (t > 0) link.terms.push_back({chain[t - 1], -1.0});
      if (t < k) link.terms.push_back({chain[t], -1.0});
    }
    d.rows.push_back(link);
  }
  return d;
}

// The optimum of a set-chain model by enumeration of its feasible binary points (one z_i = 1),
// each y then at 1 where its row allows it.
double setchainoptimum(const mipdef &d, int k) {
  double best = 1e100;
  for (int i = 0; i < k; ++i) {
    double v = d.obj[i];
    for (size_t r = 1; r < d.rows.size(); ++r) {
      const row &link = d.rows[r];
      bool holds = false;
      for (const auto &t : link.terms) holds = holds || t.first == i;
      if (holds) v += std::min(0.0, d.obj[link.terms[0].first]);
    }
    best = std::min(best, v);
  }
  return best;
}

TEST_F(MipStruct, BranchSetsInChainOrder) {
  struct setcase {
    const char *name;
    std::vector<int> chain;
    bool cycle;
    std::vector<int> stored;  // the set in its stored order, empty when none is stored
  };
  const std::vector<int> shuffled = {4, 0, 7, 2, 9, 11, 1, 5, 10, 3, 8, 6};
  const std::vector<setcase> cases = {
      {"z1..z12 in a path",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       false,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      // The ends are columns 4 and 6: the chain starts at the end first in the row, 4.
      {"a shuffled path", shuffled, false, shuffled},
      // Ends 6 and 4 (the chain reversed): it still starts at column 4.
      {"the shuffled path reversed", {6, 8, 3, 10, 5, 1, 11, 9, 2, 7, 0, 4}, false, shuffled},
      {"a cycle of 12", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true, {}},
      {"a path of 9", {0, 1, 2, 3, 4, 5, 6, 7, 8}, false, {}},
      {"a path of 10", {3, 1, 2, 0, 4, 5, 6, 7, 8, 9}, false, {3, 1, 2, 0, 4, 5, 6, 7, 8, 9}},
  };
  for (const setcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = search(setchain(c.chain, c.cycle));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->nbrsets, c.stored.empty() ? 0 : 1);
    if (c.stored.empty()) {
      EXPECT_EQ(s->brsetbeg, nullptr);
      continue;
    }
    ASSERT_NE(s->brsetbeg, nullptr);
    EXPECT_EQ(s->brsetbeg[0], 0);
    EXPECT_EQ(s->brsetbeg[1], static_cast<int32_t>(c.stored.size()));
    EXPECT_EQ(std::vector<int>(s->brsetind, s->brsetind + s->brsetbeg[1]), c.stored);
    // The restart decision reads the count.
    EXPECT_EQ(miprestartinputs(s).branchsets, 1);
  }
}

// A member with a third linking row, a set row with a coefficient other than 1, and a set row
// that is an inequality give no set; a model with SOS constraints marks its continuous members
// instead of looking for sets.
TEST_F(MipStruct, BranchSetsRefusedAndSosMarks) {
  const std::vector<int> path = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  struct refusecase {
    const char *name;
    mipdef d;
  };
  std::vector<refusecase> cases;
  {
    mipdef d = setchain(path, false);
    d.addcol(-1, 0, 1, 'C');
    d.rows.push_back(row{{{25, 1.0}, {5, -1.0}}, '<', 0.0});
    cases.push_back({"a third linking row", d});
  }
  {
    mipdef d = setchain(path, false);
    d.rows[0].terms[3].second = 2.0;
    cases.push_back({"a coefficient 2", d});
  }
  {
    mipdef d = setchain(path, false);
    d.rows[0].sense = '<';
    cases.push_back({"a packing row", d});
  }
  for (const refusecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = search(c.d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nbrsets, 0);
    EXPECT_EQ(s->soscont, nullptr);
  }
  // The path of 12 with an SOS1 over y_0, z_0, y_1 and an SOS2 over y_5, y_6.
  ZLVmodel *m = build(setchain(path, false));
  plain(m);
  const int types[] = {1, 2};
  const int beg[] = {0, 3};
  const int ind[] = {12, 0, 13, 17, 18};
  const double weight[] = {1, 2, 3, 1, 2};
  ASSERT_EQ(ZLVaddsos(m, 2, 5, types, beg, ind, weight), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  searches.push_back(s);
  EXPECT_EQ(s->nbrsets, 0);
  ASSERT_NE(s->soscont, nullptr);
  for (int j = 0; j < s->prob.n; ++j) {
    EXPECT_EQ(s->soscont[j], j == 12 || j == 13 || j == 17 || j == 18 ? 1 : 0) << "column " << j;
  }
}

// A flow model: a chain of chain rows x_{k-1} - x_k (- s_k with switched) = 0 over continuous
// x in [0, 10], pairs of flow rows a - b = 0, b - c = 0, then pad rows w <= 1 over binaries.
// A switched s_k in [0, 5] has its own row s_k - 5 v_k <= 0 with a binary v_k.
mipdef flowmodel(int chain, int pairs, int pad, bool switched) {
  mipdef d;
  for (int k = 0; k <= chain; ++k) d.addcol(0, 0, 10, 'C');
  for (int k = 1; k <= chain; ++k) {
    row r{{{k - 1, 1.0}, {k, -1.0}}, '=', 0.0};
    if (switched) {
      const int sk = static_cast<int>(d.obj.size());
      d.addcol(0, 0, 5, 'C');
      d.addcol(1, 0, 1, 'B');
      r.terms.push_back({sk, -1.0});
      d.rows.push_back(row{{{sk, 1.0}, {sk + 1, -5.0}}, '<', 0.0});
    }
    d.rows.push_back(r);
  }
  for (int q = 0; q < pairs; ++q) {
    const int a = static_cast<int>(d.obj.size());
    for (int t = 0; t < 3; ++t) d.addcol(0, 0, 10, 'C');
    d.rows.push_back(row{{{a, 1.0}, {a + 1, -1.0}}, '=', 0.0});
    d.rows.push_back(row{{{a + 1, 1.0}, {a + 2, -1.0}}, '=', 0.0});
  }
  for (int q = 0; q < pad; ++q) {
    const int w = static_cast<int>(d.obj.size());
    d.addcol(1, 0, 1, 'B');
    d.rows.push_back(row{{{w, 1.0}}, '<', 1.0});
  }
  return d;
}

TEST_F(MipStruct, FlowChainsSetTheAggregationPasses) {
  struct flowcase {
    const char *name;
    int chain, pairs, pad;
    bool switched;
    int cutaggpasses;  // the parameter
    int passes;        // the search's working value
  };
  const std::vector<flowcase> cases = {
      // 150 flow rows, one chain of 40 rows, 200 rows.
      {"a chain of 40", 40, 55, 50, false, -1, 10},
      {"a chain of 16", 16, 67, 50, false, -1, 8},
      {"a chain of 11", 11, 70, 59, false, -1, 5},
      {"a chain of 10 is too short", 10, 70, 60, false, -1, -1},
      // Switched columns in the chain rows are passed over.
      {"a switched chain of 40", 40, 55, 10, true, -1, 10},
      {"CutAggPasses 3 stands", 40, 55, 50, false, 3, 3},
      {"CutAggPasses 0 stands", 40, 55, 50, false, 0, 0},
      {"99 flow rows", 41, 29, 101, false, -1, -1},
      {"100 flow rows", 40, 30, 100, false, -1, 10},
      {"199 rows", 40, 55, 49, false, -1, -1},
  };
  for (const flowcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s =
        search(flowmodel(c.chain, c.pairs, c.pad, c.switched), {{"CutAggPasses", c.cutaggpasses}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cutaggpasses, c.passes);
  }
  // A positive job mark allows 15 passes; a chain of 16 rows still gives 8.
  for (const auto &[chain, pairs, passes] : {std::tuple{40, 55, 15}, std::tuple{16, 67, 8}}) {
    SCOPED_TRACE("job mark, chain " + std::to_string(chain));
    mipsearch *s = search(flowmodel(chain, pairs, 50, false));
    ASSERT_NE(s, nullptr);
    s->jobmark = 1;
    s->cutaggpasses = -1;
    ASSERT_EQ(mipflowchains(s, &wc), 0);
    EXPECT_EQ(s->cutaggpasses, passes);
  }
}

// A search copy goes on with the working passes of the search it copies.
TEST_F(MipStruct, SearchCopyTakesTheWorkingPasses) {
  mipsearch *s = search(flowmodel(40, 55, 50, false));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->cutaggpasses, 10);
  s->cutaggpasses = 7;
  ZLVmodel *m = build(setchain({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false));
  plain(m);
  mipsearch *copy = nullptr;
  ASSERT_EQ(mipsetup(m, s, &copy, &wc), 0);
  EXPECT_EQ(copy->cutaggpasses, 7);
  // Its own structures are its model's.
  EXPECT_EQ(copy->nbrsets, 1);
  EXPECT_EQ(s->nbrsets, 0);
  mipfree(env, &copy);
}

// The sweep's mixing gate reads the search's working value: chains that raise it to 10 turn the
// automatic mixing level on at the root.
TEST_F(MipStruct, MixingGateReadsTheWorkingPasses) {
  for (const int chain : {40, 10}) {
    SCOPED_TRACE("chain " + std::to_string(chain));
    mipsearch *s = search(flowmodel(chain, 55, 50 + 40 - chain, false));
    ASSERT_NE(s, nullptr);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    const sepgates g = sepgatesfor(s, node, 0, nullptr, sepreadingtake(s, &wc));
    EXPECT_EQ(g.mixing, chain == 40 ? 1 : 0);
    ASSERT_EQ(noderelease(env, node, nullptr, 0), 0);
  }
}

TEST_F(MipStruct, DefinedColumnsInRowOrder) {
  struct defcase {
    const char *name;
    mipdef d;
    std::vector<std::pair<int, int>> pairs;  // (column, row)
  };
  std::vector<defcase> cases;
  auto cols = [](const std::string &types, const std::vector<double> &ub) {
    mipdef d;
    for (size_t j = 0; j < types.size(); ++j) d.addcol(0, 0, ub[j], types[j]);
    return d;
  };
  {
    // y - x1 - x2 = 0 with y continuous.
    mipdef d = cols("CBB", {2, 1, 1});
    d.rows.push_back(row{{{0, 1.0}, {1, -1.0}, {2, -1.0}}, '=', 0.0});
    cases.push_back({"y - x1 - x2", d, {{0, 0}}});
  }
  {
    // x - y1 - y2 - y3 = 0 with x integer in [0, 10], y in [0, 4], [0, 3], [0, 3]: the range
    // rule (largest activity 10 = -least = the range of x).
    mipdef d = cols("ICCC", {10, 4, 3, 3});
    d.rows.push_back(row{{{0, 1.0}, {1, -1.0}, {2, -1.0}, {3, -1.0}}, '=', 0.0});
    cases.push_back({"the range rule", d, {{0, 0}}});
  }
  {
    // Three entries are too few for the range rule; ranges summing to 11 do not match 10.
    mipdef d = cols("ICCICCC", {10, 4, 6, 10, 4, 4, 3});
    d.rows.push_back(row{{{0, 1.0}, {1, -1.0}, {2, -1.0}}, '=', 0.0});
    d.rows.push_back(row{{{3, 1.0}, {4, -1.0}, {5, -1.0}, {6, -1.0}}, '=', 0.0});
    cases.push_back({"range rule refused", d, {}});
  }
  {
    // A binary P beside a continuous column is spoiled, the continuous N is taken; then only
    // binaries: P is taken; a used column spoils the row after it.
    mipdef d = cols("BCBBBC", {1, 1, 1, 1, 1, 1});
    d.rows.push_back(row{{{0, 1.0}, {1, -1.0}}, '=', 0.0});
    d.rows.push_back(row{{{2, 1.0}, {3, -1.0}, {4, -1.0}}, '=', 0.0});
    d.rows.push_back(row{{{5, 1.0}, {1, -1.0}}, '=', 0.0});
    cases.push_back({"binaries and used columns", d, {{1, 0}, {2, 1}}});
  }
  {
    // N continuous when P is integer; a right-hand side 1, an inequality and a coefficient 2
    // define nothing.
    mipdef d = cols("ICCCCCC", {3, 3, 3, 3, 3, 3, 3});
    d.rows.push_back(row{{{0, 1.0}, {1, -1.0}}, '=', 0.0});
    d.rows.push_back(row{{{2, 1.0}, {3, -1.0}}, '=', 1.0});
    d.rows.push_back(row{{{2, 1.0}, {3, -1.0}}, '<', 0.0});
    d.rows.push_back(row{{{4, 2.0}, {5, -1.0}, {6, -1.0}}, '=', 0.0});
    cases.push_back({"N, and rows that define nothing", d, {{1, 0}}});
  }
  {
    // General integers only: P is taken.
    mipdef d = cols("III", {4, 2, 2});
    d.rows.push_back(row{{{1, -1.0}, {0, 1.0}, {2, -1.0}}, '=', 0.0});
    cases.push_back({"integers", d, {{0, 0}}});
  }
  for (const defcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = search(c.d);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ndefcols, static_cast<int32_t>(c.pairs.size()));
    if (c.pairs.empty()) {
      EXPECT_EQ(s->defcol, nullptr);
      EXPECT_EQ(s->defrow, nullptr);
      continue;
    }
    for (size_t k = 0; k < c.pairs.size(); ++k) {
      EXPECT_EQ(s->defcol[k], c.pairs[k].first) << k;
      EXPECT_EQ(s->defrow[k], c.pairs[k].second) << k;
    }
  }
}

// Models with the structures solve to the optimum found by enumeration.
TEST_F(MipStruct, SolvesWithStructuresEndAtTheOptimum) {
  {
    SCOPED_TRACE("set chains");
    for (const bool cycle : {false, true}) {
      const std::vector<int> chain = {4, 0, 7, 2, 9, 11, 1, 5, 10, 3, 8, 6};
      const mipdef d = setchain(chain, cycle);
      expectsolve(d, setchainoptimum(d, 12));
    }
  }
  {
    // A chain of 40 rows makes every x equal to t; x_40 - 3 w <= 0 for the first pad binary w,
    // objective -x_0 + 2 w: t = 0 with w = 0 (0), or t = 3 with w = 1 (-1).
    SCOPED_TRACE("flow chain");
    mipdef d = flowmodel(40, 55, 50, false);
    const int w = static_cast<int>(d.obj.size()) - 50;
    d.obj[0] = -1.0;
    d.obj[w] = 2.0;
    d.rows.push_back(row{{{40, 1.0}, {w, -3.0}}, '<', 0.0});
    for (int j = w + 1; j < static_cast<int>(d.obj.size()); ++j) d.obj[j] = 0.0;
    expectsolve(d, -1.0);
  }
  {
    // Defined columns: y = x1 + x2 and z = x3 + x4 + x5 (range rule, z integer) under a
    // knapsack; enumerated over all integer points.
    SCOPED_TRACE("defined columns");
    mipdef d;
    d.addcol(-3, 0, 2, 'C');
    d.addcol(1, 0, 1, 'B');
    d.addcol(2, 0, 1, 'B');
    d.addcol(-1, 0, 3, 'I');
    d.addcol(1, 0, 1, 'C');
    d.addcol(0, 0, 1, 'C');
    d.addcol(1, 0, 1, 'C');
    d.rows.push_back(row{{{0, 1.0}, {1, -1.0}, {2, -1.0}}, '=', 0.0});
    d.rows.push_back(row{{{3, 1.0}, {4, -1.0}, {5, -1.0}, {6, -1.0}}, '=', 0.0});
    d.rows.push_back(row{{{1, 2.0}, {2, 3.0}, {3, 2.0}, {5, 1.0}}, '<', 6.0});
    mipsearch *s = search(d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ndefcols, 2);
    ZLVmodel *m = build(d);
    plain(m);
    miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d));
  }
  {
    // SOS1 over continuous x0 in [0, 2], x1 in [0, 1], x2 in [0, 2] with x2 <= 2 b: costs -1,
    // -2, -1.5 and 0.6 for b. One member non-zero: -2, -2, or -3 + 0.6 = -2.4.
    SCOPED_TRACE("continuous SOS members");
    mipdef d;
    d.addcol(-1, 0, 2, 'C');
    d.addcol(-2, 0, 1, 'C');
    d.addcol(-1.5, 0, 2, 'C');
    d.addcol(0.6, 0, 1, 'B');
    d.rows.push_back(row{{{2, 1.0}, {3, -2.0}}, '<', 0.0});
    ZLVmodel *m = build(d);
    const int types[] = {1};
    const int beg[] = {0};
    const int ind[] = {0, 1, 2};
    const double weight[] = {1, 2, 3};
    ASSERT_EQ(ZLVaddsos(m, 1, 3, types, beg, ind, weight), 0);
    plain(m);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, -2.4);
  }
}

}  // namespace
