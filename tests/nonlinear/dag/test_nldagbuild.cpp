// Building the expression DAG from nonlinear rows and writing it back: the normal forms of the
// build, sharing across rows, and a round trip on seeded random expressions checked by evaluating
// the written rows against the original expressions at random points.
#include <cmath>
#include <random>
#include <vector>

#include "dagtest.h"
#include "nonlinear/dag/nldagprop.h"
#include "nonlinear/dag/nldagwrite.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlrow.h"

namespace zelvon::test {
namespace {

class nldagbuildtest : public dagfixture {
 protected:
  void SetUp() override {
    dagfixture::SetUp();
    nldagfree(env, &w->nldag);  // the build makes its own
    dag = nullptr;
  }
  // Queues y (sense) expression as an NL row of the working model.
  void addrow(int32_t y, char sense, const tree &t) {
    const arrays a = flat(t);
    nlrowlist *list = nullptr;
    ASSERT_EQ(nlrowlistnew(env, &list, 1), 0);
    ASSERT_EQ(nlrowlistaddv(env, list, nullptr, NLROW_NL, sense, y, -1, a.n(), a.opcode.data(),
                            a.data.data(), a.parent.data()),
              0);
    ASSERT_EQ(nlrowlistappend(env, list, w), 0);
    nlrowlistfree(env, &list);
    w->nlhastype6 = 1;
  }
  void addfunc(int32_t type, int32_t y, int32_t x, double a) {
    nlrowlist *list = nullptr;
    ASSERT_EQ(nlrowlistnew(env, &list, 1), 0);
    ASSERT_EQ(nlrowlistaddv(env, list, nullptr, type, '=', y, x, a), 0);
    ASSERT_EQ(nlrowlistappend(env, list, w), 0);
    nlrowlistfree(env, &list);
  }
  int build() {
    const int rc = nldagbuild(env, w, nullptr);
    dag = w->nldag;
    return rc;
  }
  // The root node that column y owns.
  const nldagnode *rootof(int32_t y) const {
    for (int32_t r = 0; r < dag->rootcount; ++r) {
      const nldagnode *n = dag->nodes[dag->roots[r]];
      for (int32_t k = 0; k < n->nowners; ++k)
        if (n->owners[k] == y) return n;
    }
    return nullptr;
  }
};

TEST_F(nldagbuildtest, NormalForms) {
  // Each row y_k = expression; the expected root type, value and child shape.
  struct formcase {
    const char *what;
    tree t;
    int32_t type;
    double value;
    int32_t childtype;  // type of the single node child, -1 when the child is a column
    double childvalue;
  };
  const formcase cases[] = {
      {"x - 3", N(NLOP_MINUS, {V(0), C(3)}), NLDAG_PLUS, -3, -1, 0},
      {"3 - x", N(NLOP_MINUS, {C(3), V(0)}), NLDAG_PLUS, 3, NLDAG_MULTIPLY, -1},
      {"x / 4", N(NLOP_DIVIDE, {V(0), C(4)}), NLDAG_MULTIPLY, 0.25, -1, 0},
      {"4 / x", N(NLOP_DIVIDE, {C(4), V(0)}), NLDAG_MULTIPLY, 4, NLDAG_POW, -1},
      {"2 + x + 3 + y", N(NLOP_PLUS, {C(2), V(0), C(3), V(1)}), NLDAG_PLUS, 5, NLDAG_PLUS, 0},
      {"x * y * 2 * 3", N(NLOP_MULTIPLY, {V(0), V(1), C(2), C(3)}), NLDAG_MULTIPLY, 6, NLDAG_MULTIPLY, 0},
      {"x + 3", N(NLOP_PLUS, {V(0), C(3)}), NLDAG_PLUS, 3, -1, 0},
      // One operand left after folding: a one-child node over it, never an n-ary node of one
      // child (which would read as 0 * x).
      {"x * 2 * 3", N(NLOP_MULTIPLY, {V(0), C(2), C(3)}), NLDAG_MULTIPLY, 6, -1, 0},
      {"2 + x + 3", N(NLOP_PLUS, {C(2), V(0), C(3)}), NLDAG_PLUS, 5, -1, 0},
      {"signpow(x, 3)", N(NLOP_SIGNPOW, {V(0), C(3)}), NLDAG_POW, 3, -1, 0},
      {"signpow(x, 2)", N(NLOP_SIGNPOW, {V(0), C(2)}), NLDAG_SIGNPOW, 2, -1, 0},
      {"signpow(x, 2.5)", N(NLOP_SIGNPOW, {V(0), C(2.5)}), NLDAG_SIGNPOW, 2.5, -1, 0},
      {"signpow(x, 2.99999999999)", N(NLOP_SIGNPOW, {V(0), C(2.99999999999)}), NLDAG_POW, 3, -1, 0},
      {"-x", N(NLOP_UMINUS, {V(0)}), NLDAG_MULTIPLY, -1, -1, 0},
      {"log10(x)", N(NLOP_LOG10, {V(0)}), NLDAG_LOGA, 10, -1, 0},
      {"2^x", N(NLOP_POW, {C(2), V(0)}), NLDAG_EXPA, 2, -1, 0},
      {"sin(1 + 2) * x", N(NLOP_MULTIPLY, {N(NLOP_SIN, {N(NLOP_PLUS, {C(1), C(2)})}), V(0)}),
       NLDAG_MULTIPLY, std::sin(3.0), -1, 0},
  };
  for (const formcase &c : cases) {
    SCOPED_TRACE(c.what);
    addrow(5, '=', c.t);
    ASSERT_EQ(build(), 0);
    const nldagnode *r = rootof(5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, c.type);
    EXPECT_NEAR(r->value, c.value, 1e-15);
    if (c.childtype >= 0) {
      ASSERT_GE(r->children[0], 0);
      EXPECT_EQ(dag->nodes[r->children[0]]->type, c.childtype);
      EXPECT_NEAR(dag->nodes[r->children[0]]->value, c.childvalue, 1e-15);
    } else {
      EXPECT_LT(r->children[0], -1);
    }
    EXPECT_EQ(w->nnlcons, 0);
    nldagfree(env, &w->nldag);
  }
}

TEST_F(nldagbuildtest, RowsShareNodesAndOwners) {
  addrow(3, '=', N(NLOP_SQRT, {V(0)}));
  addrow(4, '<', N(NLOP_POW, {V(0), C(0.5)}));
  addfunc(13, 5, 1, 2.0);                  // y5 = log2(x1) as a function row
  addrow(2, '=', N(NLOP_LOG2, {V(1)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(w->nnlcons, 0);
  EXPECT_EQ(dag->nodecount, 2);
  const nldagnode *s = rootof(3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nowners, 1);  // y4 <= y3 became an equation
  // The '<' owner meets the '=' owner: an equation y4 <= y3.
  ASSERT_EQ(dag->eqcount, 2);
  EXPECT_EQ(dag->eqvar1[0], 4);
  EXPECT_EQ(dag->eqvar2[0], 3);
  EXPECT_EQ(dag->eqsense[0], '<');
  const nldagnode *l = rootof(2);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->isfunc, 1);
  EXPECT_EQ(l->owners[0], 2);  // the smaller column represents the node
}

TEST_F(nldagbuildtest, RefusedOperations) {
  addrow(3, '=', N(NLOP_POW, {V(0), V(1)}));
  EXPECT_EQ(build(), 10024);
  EXPECT_NE(message().find("POW(VARIABLE, VARIABLE)"), std::string::npos);
  EXPECT_EQ(w->nldag, nullptr);
  EXPECT_EQ(w->nnlcons, 1);  // rows stay untouched
  nlrowprefree(env, w);
  // A negative constant base is refused, never reported as infeasible.
  addrow(3, '=', N(NLOP_POW, {C(-2), V(0)}));
  EXPECT_EQ(build(), 10024);
  EXPECT_EQ(w->infidx, -1);
  nlrowprefree(env, w);
  // A signed power of a constant base under a variable exponent: a one-child node would read
  // the base as its exponent.
  addrow(3, '=', N(NLOP_SIGNPOW, {C(2), V(0)}));
  EXPECT_EQ(build(), 10024);
}

// Constant sub-expressions without a value are not folded into coefficients: that would define
// the row where the original is undefined. Such rows stay as they are.
TEST_F(nldagbuildtest, UndefinedConstantsKeepTheRow) {
  const tree undefined[] = {
      N(NLOP_PLUS, {V(0), N(NLOP_LOG, {C(0)})}),
      N(NLOP_MULTIPLY, {N(NLOP_EXP, {N(NLOP_LOG, {C(0)})}), V(1)}),
      N(NLOP_PLUS, {N(NLOP_SIN, {N(NLOP_DIVIDE, {C(1), N(NLOP_SIN, {C(0)})})}), V(2)}),
  };
  for (int k = 0; k < 3; ++k) addrow(2 + k, '=', undefined[k]);
  addrow(5, '=', N(NLOP_EXP, {V(0)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(w->nnlcons, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(nlrowresvar(w->nlcons[k]), 2 + k);
    EXPECT_EQ(nlexprlen(nlrowexpr(w->nlcons[k])), flat(undefined[k]).n());
  }
  EXPECT_EQ(dag->rootcount, 1);
  EXPECT_EQ(w->nlhastype6, 1);
}

TEST_F(nldagbuildtest, FunctionRowsAloneBuildNothing) {
  addfunc(10, 3, 0, 0);
  addfunc(15, 4, 1, 0);
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(w->nldag, nullptr);
  EXPECT_EQ(w->nnlcons, 2);
}

// The written operator entries name their node's order position, where the working model keeps
// the node's final bounds.
TEST_F(nldagbuildtest, WrittenBoundsByOrderPosition) {
  w->lb[0] = 0;
  w->ub[0] = 1;
  w->lb[3] = -1e30;
  w->ub[3] = 1e30;
  addrow(3, '=', N(NLOP_PLUS, {N(NLOP_EXP, {V(0)}), V(0)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(nldagprop(env, w, nullptr), 0);
  ASSERT_EQ(nldagtogcons(env, w, nullptr), 0);
  ASSERT_EQ(w->nnlcons, 1);
  int32_t n = 0;
  int32_t *op = nullptr;
  double *data = nullptr;
  nlexprget(nlrowexpr(w->nlcons[0]), &n, &op, &data, nullptr);
  ASSERT_EQ(n, 4);
  ASSERT_EQ(op[0], NLOP_PLUS);
  ASSERT_EQ(op[1], NLOP_EXP);
  ASSERT_EQ(w->ndagids, 2);
  const int32_t pe = static_cast<int32_t>(data[1]), pp = static_cast<int32_t>(data[0]);
  EXPECT_NEAR(w->dagidlb[pe], 1, 1e-9);
  EXPECT_NEAR(w->dagidub[pe], std::exp(1.0), 1e-9);
  EXPECT_NEAR(w->dagidlb[pp], 1, 1e-9);
  EXPECT_NEAR(w->dagidub[pp], std::exp(1.0) + 1, 1e-9);
  EXPECT_NEAR(w->lb[3], 1, 1e-9);
}

TEST_F(nldagbuildtest, BoundingBoxClipsExpressionColumns) {
  ASSERT_EQ(ZLVsetdblparam(env, "ZELV_PAR_BOUNDINGBOX", 1e4), 0);
  w->lb[0] = -1e30;
  w->ub[0] = 5;
  addrow(3, '=', N(NLOP_EXP, {V(0)}));
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(w->lb[0], -1e4);
  EXPECT_EQ(w->ub[0], 5);
  EXPECT_NE(logged().find("artificially bounded to be in [-10000,10000]"), std::string::npos);
}

// ---- round trip on random expressions ----

struct gen {
  std::mt19937 rng;
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  tree leaf() {
    if (pick(3) == 0) return C(std::round(unit() * 40 - 20) / 4);
    return V(pick(3));
  }
  tree make(int depth) {
    if (depth == 0 || pick(5) == 0) return leaf();
    static const int32_t unary[] = {NLOP_UMINUS, NLOP_SQUARE, NLOP_SQRT, NLOP_SIN,  NLOP_COS,
                                    NLOP_EXP,    NLOP_LOG,    NLOP_LOG2, NLOP_LOG10, NLOP_TANH,
                                    NLOP_LOGISTIC};
    switch (pick(9)) {
      case 0:
      case 1:
        return tree{NLOP_PLUS, 0, kids(depth, 2 + pick(2))};
      case 2:
      case 3:
        return tree{NLOP_MULTIPLY, 0, kids(depth, 2 + pick(2))};
      case 4:
        return N(NLOP_MINUS, {make(depth - 1), make(depth - 1)});
      case 5:
        return N(NLOP_DIVIDE, {make(depth - 1), make(depth - 1)});
      case 6:
        return N(NLOP_POW, {make(depth - 1), C(static_cast<double>(pick(5)) - 1.5 * pick(2))});
      case 7:
        return N(NLOP_POW, {C(0.5 + pick(3)), make(depth - 1)});
      default:
        return N(unary[pick(11)], {make(depth - 1)});
    }
  }
  std::vector<tree> kids(int depth, int n) {
    std::vector<tree> k;
    for (int i = 0; i < n; ++i) k.push_back(make(depth - 1));
    return k;
  }
};

double evaltree(ZLVenv *env, const tree &t, const std::vector<double> &x) {
  const arrays a = flat(t);
  double v = 0;
  EXPECT_EQ(nlevalarrays(env, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &v, nullptr), 0);
  return v;
}

bool usable(double v) { return std::isfinite(v) && std::fabs(v) < 1e12; }

TEST_F(nldagbuildtest, RoundTripKeepsValues) {
  const double lo[3] = {0.5, -1.0, 1.0}, hi[3] = {2.0, 1.5, 3.0};
  int checked = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    nlrowprefree(env, w);
    gen g{std::mt19937(seed)};
    // Rows y3 = f3, y4 = f4, y5 = f5; every third row repeats an earlier one, so sharing and the
    // equations between owners are exercised.
    std::vector<tree> trees;
    for (int k = 0; k < 3; ++k) trees.push_back(k == 2 && seed % 3 == 0 ? trees[0] : g.make(5));
    for (int j = 0; j < 3; ++j) {
      w->lb[j] = lo[j];
      w->ub[j] = hi[j];
    }
    for (int j = 3; j < NCOLS; ++j) {
      w->lb[j] = -1e30;
      w->ub[j] = 1e30;
    }
    const int32_t rows0 = w->nrows;
    for (int k = 0; k < 3; ++k) addrow(3 + k, '=', trees[static_cast<size_t>(k)]);
    ASSERT_EQ(build(), 0);
    ASSERT_EQ(nldagtogcons(env, w, nullptr), 0);
    EXPECT_EQ(w->nldag, nullptr);
    // Every result column keeps a definition: its own row, or an equation row with another one.
    std::vector<int> defined(NCOLS, 0);
    for (int32_t i = 0; i < w->nnlcons; ++i) defined[static_cast<size_t>(nlrowresvar(w->nlcons[i]))] = 1;
    for (int32_t i = rows0; i < w->nrows; ++i) {
      for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) defined[static_cast<size_t>(e->col)] = 1;
    }
    for (int j = 3; j < NCOLS; ++j) EXPECT_TRUE(defined[static_cast<size_t>(j)]) << "column " << j;

    for (int p = 0; p < 20; ++p) {
      std::vector<double> x(NCOLS, 0.0);
      for (int j = 0; j < 3; ++j) x[static_cast<size_t>(j)] = lo[j] + g.unit() * (hi[j] - lo[j]);
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        x[static_cast<size_t>(3 + k)] = evaltree(env, trees[static_cast<size_t>(k)], x);
        ok = ok && usable(x[static_cast<size_t>(3 + k)]);
      }
      if (!ok) continue;
      for (int32_t i = 0; i < w->nnlcons; ++i) {
        const nlrow *r = w->nlcons[i];
        ASSERT_EQ(nlrowtype(r), NLROW_NL);
        double v = 0;
        ASSERT_EQ(nlexpreval(env, nlrowexpr(r), x.data(), &v), 0);
        const double want = x[static_cast<size_t>(nlrowresvar(r))];
        EXPECT_NEAR(v, want, 1e-9 * (1 + std::fabs(want))) << "row " << i;
        ++checked;
      }
      for (int32_t i = rows0; i < w->nrows; ++i) {
        double act = 0;
        for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) act += e->coef * x[static_cast<size_t>(e->col)];
        EXPECT_NEAR(act, 0.0, 1e-9 * (1 + std::fabs(x[3]))) << "equation row " << i;
      }
    }
    // Operator entries carry the order position of their node (rows that folded to a constant
    // or a column stay as they were).
    for (int32_t i = 0; i < w->nnlcons && w->ndagids > 0; ++i) {
      int32_t n = 0;
      int32_t *op = nullptr;
      double *data = nullptr;
      nlexprget(nlrowexpr(w->nlcons[i]), &n, &op, &data, nullptr);
      for (int32_t m = 0; m < n; ++m) {
        if (op[m] == NLOP_CONSTANT || op[m] == NLOP_VARIABLE) continue;
        EXPECT_GE(data[m], 0);
        EXPECT_LT(data[m], w->ndagids);
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST_F(nldagbuildtest, WrittenFormsOfOneChildNodes) {
  // The write-back's own forms, without the final passes that make squares and roots.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_NLDAGRECOGNIZEART", 0), 0);
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_NLDAGPULLOUTCONSTDIV", 0), 0);
  addrow(3, '=', N(NLOP_MULTIPLY, {C(3), V(0)}));
  addrow(4, '=', N(NLOP_POW, {V(1), C(2)}));
  addrow(5, '=', N(NLOP_POW, {C(2), V(2)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(nldagtogcons(env, w, nullptr), 0);
  ASSERT_EQ(w->nnlcons, 3);
  const std::vector<std::vector<int32_t>> want = {
      {NLOP_MULTIPLY, NLOP_CONSTANT, NLOP_VARIABLE},
      {NLOP_POWCONSTEXP, NLOP_VARIABLE, NLOP_CONSTANT},
      {NLOP_POWCONSTBASE, NLOP_CONSTANT, NLOP_VARIABLE},
  };
  for (int32_t i = 0; i < 3; ++i) {
    int32_t n = 0;
    int32_t *op = nullptr, *par = nullptr;
    nlexprget(nlrowexpr(w->nlcons[i]), &n, &op, nullptr, &par);
    ASSERT_EQ(n, 3);
    for (int32_t m = 0; m < 3; ++m) EXPECT_EQ(op[m], want[static_cast<size_t>(i)][static_cast<size_t>(m)]);
    EXPECT_EQ(par[0], -1);
    EXPECT_EQ(par[1], 0);
    EXPECT_EQ(par[2], 0);
  }
}

TEST_F(nldagbuildtest, SharedDefinitionsAndSenses) {
  for (int j = 0; j < NCOLS; ++j) {
    w->lb[j] = 0.5;
    w->ub[j] = 4;
  }
  addfunc(14, 2, 1, 2.5);  // a function row stays one: y2 = x1^2.5
  addrow(3, '=', N(NLOP_EXP, {V(0)}));
  addrow(4, '=', N(NLOP_PLUS, {N(NLOP_EXP, {V(0)}), V(1)}));
  addrow(5, '<', N(NLOP_SIN, {V(1)}));
  ASSERT_EQ(build(), 0);
  // A second owner of the other sense: x0 >= sin(x1).
  ASSERT_EQ(nldagaddowner(env, dag, const_cast<nldagnode *>(rootof(5)), 0, '>'), 0);
  const int32_t rows0 = w->nrows;
  ASSERT_EQ(nldagtogcons(env, w, nullptr), 0);
  EXPECT_EQ(w->nrows, rows0);
  ASSERT_EQ(w->nnlcons, 5);
  int nsin = 0;
  for (int32_t i = 0; i < w->nnlcons; ++i) {
    const nlrow *r = w->nlcons[i];
    int32_t n = 0;
    int32_t *op = nullptr;
    double *data = nullptr;
    if (nlrowtype(r) == NLROW_NL) nlexprget(nlrowexpr(r), &n, &op, &data, nullptr);
    if (nlrowtype(r) == 14) {
      double a = 0;
      nlrowget(r, nullptr, nullptr, nullptr, nullptr, &a, nullptr, nullptr);
      EXPECT_EQ(nlrowresvar(r), 2);
      EXPECT_EQ(nlrowargvar(r), 1);
      EXPECT_EQ(a, 2.5);
    } else if (nlrowresvar(r) == 4) {
      // exp(x0) is defined by y3 and written as that column.
      ASSERT_EQ(n, 3);
      EXPECT_EQ(op[0], NLOP_PLUS);
      EXPECT_EQ(op[1], NLOP_VARIABLE);
      EXPECT_EQ(data[1], 3);
    } else if (n == 2 && op[0] == NLOP_SIN) {
      ++nsin;
      EXPECT_EQ(nlrowsense(r), nlrowresvar(r) == 5 ? '<' : '>');
    }
  }
  EXPECT_EQ(nsin, 2);
}

TEST_F(nldagbuildtest, EquationsBecomeRowsInLessOrEqualForm) {
  for (int j = 0; j < NCOLS; ++j) {
    w->lb[j] = 0;
    w->ub[j] = 10;
  }
  addrow(3, '=', N(NLOP_LOG, {V(0)}));
  addrow(4, '<', N(NLOP_LOG, {V(0)}));
  addrow(5, '>', N(NLOP_LOG, {V(0)}));
  ASSERT_EQ(build(), 0);
  const int32_t rows0 = w->nrows;
  ASSERT_EQ(nldageqtorows(env, w, nullptr), 0);
  EXPECT_EQ(dag->eqcount, 0);
  ASSERT_EQ(w->nrows, rows0 + 2);
  // y4 <= y3 and y5 >= y3, both as '<' rows with right-hand side 0.
  struct want {
    int32_t col;
    double coef;
  };
  const std::vector<std::vector<want>> rows = {{{4, 1}, {3, -1}}, {{5, -1}, {3, 1}}};
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(w->sense[rows0 + i], '<');
    EXPECT_EQ(w->rhs[rows0 + i], 0);
    for (const want &e : rows[static_cast<size_t>(i)]) {
      double c = 0;
      for (prenode *p = w->rowhead[rows0 + i]; p != nullptr; p = p->nextinrow)
        if (p->col == e.col) c = p->coef;
      EXPECT_EQ(c, e.coef) << "row " << i << " column " << e.col;
    }
  }
}

// A logarithm to a base other than 2 or 10 has no opcode: it is written as log(x) / log(a).
TEST_F(nldagbuildtest, OtherLogarithmBaseIsWrittenAsQuotient) {
  ASSERT_EQ(nldagnew(env, &w->nldag, 16, 16, NCOLS), 0);
  dag = w->nldag;
  int32_t l = -1, p = -1;
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_LOGA, '=', -1, 3.0, var(0), 1, 0, &l, nullptr), 0);
  ASSERT_EQ(nldagaddunary(env, w, dag, NLDAG_PLUS, '=', 4, 1.0, l, 1, 0, &p, nullptr), 0);
  dag->ordercount = 2;
  dag->order[0] = l;
  dag->order[1] = p;
  ASSERT_EQ(nldagtogcons(env, w, nullptr), 0);
  ASSERT_EQ(w->nnlcons, 1);
  for (double x0 : {0.5, 3.0, 81.0}) {
    std::vector<double> x(NCOLS, 0.0);
    x[0] = x0;
    double v = 0;
    ASSERT_EQ(nlexpreval(env, nlrowexpr(w->nlcons[0]), x.data(), &v), 0);
    EXPECT_NEAR(v, 1 + std::log(x0) / std::log(3.0), 1e-14) << x0;
  }
}

}  // namespace
}  // namespace zelvon::test
