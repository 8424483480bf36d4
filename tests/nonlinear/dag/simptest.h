// Shared pieces of the simplification pass tests: a started environment, a small working model
// with a few columns (no rows), DAG building node by node, and an evaluator of DAG references at a
// point that mirrors the evaluation of written expressions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "nonlinear/dag/nldag.h"
#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlfunc.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon::test {

// A value counts as undefined when it is not finite or beyond the function library's infinity.
inline bool undefinedvalue(double v) { return !std::isfinite(v) || std::fabs(v) >= 1e99; }

class simpfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    if (w.nldag != nullptr) nldagfree(env, &w.nldag);
    ZLVfreeenv(env);
  }

  // A working model with columns of the given bounds (all continuous unless types is given).
  void columns(const std::vector<double> &l, const std::vector<double> &u,
               const char *types = nullptr) {
    lb = l;
    ub = u;
    const size_t n = l.size();
    coltype.assign(n, 'C');
    if (types != nullptr) coltype.assign(types, types + n);
    heads.assign(n, nullptr);
    w = prewmodel{};
    w.env = env;
    w.ncols = static_cast<int32_t>(n);
    w.lb = lb.data();
    w.ub = ub.data();
    w.coltype = coltype.data();
    w.listmode = 1;
    w.colhead = heads.data();
    w.infbound = 1e100;
    w.infcol = -1;
    w.infidx = -1;
    ASSERT_EQ(nldagnew(env, &dag, 64, 8, static_cast<int32_t>(n)), 0);
    w.nldag = dag;
  }

  static int32_t var(int32_t j) { return nldagvarref(j); }
  int32_t unary(int32_t type, int32_t child, double value = 0.0) {
    int32_t out = -1;
    const int valued = nldaghasparam(type, 1) ? 1 : 0;
    EXPECT_EQ(nldagaddunary(env, &w, dag, type, '=', -1, value, child, valued, 0, &out, nullptr),
              0);
    return out;
  }
  int32_t binary(int32_t type, int32_t a, int32_t b) {
    int32_t out = -1;
    EXPECT_EQ(nldagaddbinary(env, dag, type, '=', -1, a, b, &out, nullptr), 0);
    return out;
  }
  int32_t nary(int32_t type, std::initializer_list<int32_t> kids) {
    std::vector<int32_t> k(kids);
    return naryv(type, k);
  }
  int32_t naryv(int32_t type, const std::vector<int32_t> &k) {
    int32_t out = -1;
    EXPECT_EQ(nldagaddnode(env, dag, type, '=', -1, k.data(), static_cast<int32_t>(k.size()), &out,
                           nullptr),
              0);
    return out;
  }
  int32_t scale(double c, int32_t x) { return unary(NLDAG_MULTIPLY, x, c); }
  int32_t shift(double k, int32_t x) { return unary(NLDAG_PLUS, x, k); }
  int32_t pow(int32_t x, double p) { return unary(NLDAG_POW, x, p); }
  void bounds(int32_t node, double l, double u) {
    dag->nodes[node]->lb = l;
    dag->nodes[node]->ub = u;
  }
  // Column y owns node: y = node. Then the order list is the creation order, as the build leaves
  // it.
  void own(int32_t node, int32_t y, char sense = '=') {
    ASSERT_EQ(nldagaddowner(env, dag, dag->nodes[node], y, sense), 0);
  }
  void seal() {
    for (int32_t i = 0; i < dag->nodecount; ++i) dag->order[i] = i;
    dag->ordercount = dag->nodecount;
  }

  // What column y equals now: a live node it owns with '=', a column it is equated with, or its
  // own fixed value. INT32_MIN when none.
  int32_t ownedref(int32_t y) const {
    for (int32_t i = 0; i < dag->ordercount; ++i) {
      const nldagnode *N = dag->nodes[dag->order[i]];
      for (int32_t o = 0; o < N->nowners; ++o) {
        if (N->owners[o] == y && N->ownersense[o] == '=') return N->id;
      }
    }
    for (int32_t e = 0; e < dag->eqcount; ++e) {
      if (dag->eqsense[e] != '=') continue;
      if (dag->eqvar1[e] == y) return var(dag->eqvar2[e]);
      if (dag->eqvar2[e] == y) return var(dag->eqvar1[e]);
    }
    return INT32_MIN;
  }

  // Value of a reference at x, as the written expression evaluates; NaN where an operation on
  // the way is undefined.
  double eval(int32_t ref, const std::vector<double> &x) const {
    if (ref < 0) return x[nldagrefcol(ref)];
    const nldagnode *N = dag->nodes[ref];
    if (N->state == NLDAG_CONST) return N->value;
    std::vector<double> v(N->nchildren + 2);
    for (int32_t j = 0; j < N->nchildren; ++j) {
      v[j] = eval(N->children[j], x);
      // An undefined operand leaves the whole expression undefined, even where the arithmetic
      // would carry on with an infinity (1 / (x / 0) is 0 in floating point).
      if (undefinedvalue(v[j])) return NAN;
    }
    int32_t k = N->nchildren;
    const int32_t t = N->type;
    if (t == NLDAG_LOGA) return nlfuncval(NLF_LOGA, 0, nullptr, v[0], N->value);
    if (t == NLDAG_EXPA) {
      v[1] = v[0];
      v[0] = N->value;
      k = 2;
    } else if (((t == NLDAG_PLUS || t == NLDAG_MULTIPLY) && k == 1) || t == NLDAG_POW ||
               (t == NLDAG_SIGNPOW && k == 1)) {
      v[k++] = N->value;
    }
    return nlopapply(nldagtoopcodeall(t, N->value), k, v.data());
  }

  // The expression of a reference as text: x<j> for a column, c<v> for a constant node, else
  // NAME[value](children) (the value only where the type carries one).
  std::string str(int32_t ref) const {
    if (ref < 0) return "x" + std::to_string(nldagrefcol(ref));
    const nldagnode *N = dag->nodes[ref];
    char buf[64];
    if (N->state == NLDAG_CONST) {
      std::snprintf(buf, sizeof buf, "c%.10g", N->value);
      return buf;
    }
    std::string out = nldagtype2name(N->type);
    if (nldaghasparam(N->type, N->nchildren) || (N->type == NLDAG_SIGNPOW && N->nchildren == 1)) {
      std::snprintf(buf, sizeof buf, "[%.10g]", N->value);
      out += buf;
    }
    out += "(";
    for (int32_t j = 0; j < N->nchildren; ++j) {
      if (j > 0) out += ",";
      out += str(N->children[j]);
    }
    return out + ")";
  }
  // The expression column y equals now.
  std::string owned(int32_t y) const {
    const int32_t r = ownedref(y);
    return r == INT32_MIN ? std::string("none") : str(r);
  }

  // Every live node reachable from the order list keeps the link invariants.
  void checklinks() const {
    for (int32_t i = 0; i < dag->ordercount; ++i) {
      const nldagnode *P = dag->nodes[dag->order[i]];
      ASSERT_EQ(P->state, NLDAG_LIVE);
      for (int32_t j = 0; j < P->nchildren; ++j) {
        const int32_t c = P->children[j];
        if (c < 0) continue;
        const nldagnode *C = dag->nodes[c];
        ASSERT_LT(P->childpos[j], C->nparents);
        ASSERT_EQ(C->parents[P->childpos[j]], P->id);
        ASSERT_EQ(C->parentpos[P->childpos[j]], j);
      }
    }
  }

  ZLVenv *env = nullptr;
  prewmodel w{};
  nldag *dag = nullptr;
  std::vector<double> lb, ub;
  std::vector<char> coltype;
  std::vector<prenode *> heads;
};

}  // namespace zelvon::test
