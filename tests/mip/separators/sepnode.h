// A search on a small model (presolve off, so that the search's columns are the model's) with a
// root node whose LP record holds the solved LP relaxation of a node-LP context: what the
// separators that read a node's LP point, reduced costs, duals and basis are handed in the
// sweep.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "enumerate.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "searchenv.h"

namespace septest {

using namespace zelvon;

class SepNode : public miptest::SearchEnv {
 protected:
  // Sets the search up on d with the integer parameters given, creates the root node and the
  // node-LP context; lpbounds (when given) replace the LP's column bounds, as a node's local
  // bounds would. The LP is solved and its point, reduced costs and duals go into the node's
  // LP record. False when the LP has no optimal solution.
  bool prepare(const miptest::mipdef &d, const std::vector<std::pair<const char *, int>> &params,
               const std::vector<double> *lpl = nullptr, const std::vector<double> *lpu = nullptr) {
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    for (const auto &p : params) EXPECT_EQ(ZLVsetintparam(e, p.first, p.second), 0);
    workctrinit(&wc, 0);
    s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s == nullptr) return false;
    searches.push_back(s);
    node = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
    if (node == nullptr) return false;
    nodes.push_back(node);
    node->data->isroot = 1;
    ctx = nullptr;
    EXPECT_EQ(nodelpctxnew(s, &ctx), 0);
    if (ctx == nullptr) return false;
    ctxs.push_back(ctx);
    const int n = s->prob.n;
    if (lpl != nullptr) {
      EXPECT_EQ(ZLVsetdblattrarray(ctx->lp, "LB", 0, n, lpl->data()), 0);
    }
    if (lpu != nullptr) {
      EXPECT_EQ(ZLVsetdblattrarray(ctx->lp, "UB", 0, n, lpu->data()), 0);
    }
    EXPECT_EQ(ZLVoptimize(ctx->lp), 0);
    if (miptest::intattr(ctx->lp, "Status") != ZLV_OPTIMAL) return false;
    int rows = 0;
    EXPECT_EQ(ZLVgetintattr(ctx->lp, "NumConstrs", &rows), 0);
    EXPECT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    const size_t nn = static_cast<size_t>(n), mm = static_cast<size_t>(rows);
    info->sol = static_cast<double *>(envcalloc(env, 2 * (nn + mm) + 1, sizeof(double)));
    info->solcap = static_cast<int32_t>(2 * (nn + mm) + 1);
    info->x = info->sol;
    info->rowval = info->sol + nn;
    info->rc = info->sol + nn + mm;
    info->pi = info->sol + 2 * nn + mm;
    info->rows = rows;
    EXPECT_EQ(ZLVgetdblattrarray(ctx->lp, "X", 0, n, info->x), 0);
    if (rows > 0) {
      EXPECT_EQ(ZLVgetdblattrarray(ctx->lp, "Slack", 0, rows, info->rowval), 0);
    }
    EXPECT_EQ(ZLVgetdblattrarray(ctx->lp, "RC", 0, n, info->rc), 0);
    if (rows > 0) {
      EXPECT_EQ(ZLVgetdblattrarray(ctx->lp, "Pi", 0, rows, info->pi), 0);
    }
    info->status = 2;
    info->objval = miptest::dblattr(ctx->lp, "ObjVal");
    node->data->lpval = info->objval;
    return true;
  }
  // Gives the search the history of a solve that has run a while (work in its first phase
  // stopwatch, simplex iterations), from which the separators take their budgets.
  void age(double work, double iters) {
    s->ctr.watch[0].work += work;
    s->ctr.iters += iters;
  }
  void TearDown() override {
    for (nodelpctx *c : ctxs) nodelpctxfree(env, &c);
    for (mipnode *n : nodes) noderelease(env, n, nullptr, NODE_GONE);
    SearchEnv::TearDown();
  }

  mipsearch *s = nullptr;
  mipnode *node = nullptr;
  nodelpctx *ctx = nullptr;
  std::vector<mipnode *> nodes;
  std::vector<nodelpctx *> ctxs;
};

// Twelve columns (binaries, now and then a general integer in [0, 3]) that the objective pushes
// up against knapsack rows of positive weights and a few random rows, so the LP point has
// several fractional columns; with vubs, columns 9 to 11 are continuous in [0, 3] under the
// variable upper bounds x_j <= 3 x_(j-6) of binaries 3 to 5.
inline miptest::mipdef knapmodel(std::mt19937 &rng, bool vubs = false) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> weight(1, 9);
  std::uniform_int_distribution<int> cost(-9, -1);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int> coef(-3, 3);
  for (int j = 0; j < 12; ++j) {
    const bool general = j < 3 && coin(rng) == 0;
    if (vubs && j >= 9) {
      s.addcol(cost(rng), 0, 3, 'C');
      continue;
    }
    s.addcol(cost(rng), 0, general ? 3 : 1, general ? 'I' : 'B');
  }
  if (vubs) {
    for (int j = 9; j < 12; ++j) s.rows.push_back({{{j, 1}, {j - 6, -3}}, '<', 0});
  }
  for (int r = 0; r < 7; ++r) {
    miptest::row row;
    int sum = 0;
    for (int j = 0; j < 12; ++j) {
      if (coin(rng) == 0) continue;
      const int w = weight(rng);
      row.terms.push_back({j, static_cast<double>(w)});
      sum += w * static_cast<int>(s.ub[j]);
    }
    if (row.terms.empty()) row.terms.push_back({r, 1.0});
    row.sense = '<';
    row.rhs = std::max(1, sum * 2 / 5);
    s.rows.push_back(row);
  }
  for (int r = 0; r < 2; ++r) {
    miptest::row row;
    for (int j = 0; j < 12; ++j) {
      const int a = coef(rng);
      if (a != 0 && coin(rng) == 0) row.terms.push_back({j, static_cast<double>(a)});
    }
    if (row.terms.empty()) continue;
    row.sense = r == 0 ? '<' : '>';
    row.rhs = r == 0 ? 2 : -2;
    s.rows.push_back(row);
  }
  return s;
}

}  // namespace septest
