// Search senses of quadratic constraints and bilinear rows: the locks of quadratic terms, the
// rows that may be read as equalities, and the envelope violation record. Whether a row read as
// an equality keeps the optimum is checked by enumeration over a fine grid on seeded tiny
// models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipqsenses.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

using miptest::qrow;
using term = miptest::qterm;

struct qmodel {
  mipdef base;
  std::vector<qrow> qcs;
  std::vector<term> qobj;  // objective terms c x_i x_j
};

class QSenses : public miptest::SearchEnv {
 protected:
  mipsearch *setupq(const qmodel &m, int dualreductions = 1) {
    ZLVmodel *model = build(m.base);
    miptest::addqrows(model, m.qcs);
    for (const term &t : m.qobj) {
      EXPECT_EQ(ZLVaddqpterms(model, 1, &t.i, &t.j, &t.c), 0);
    }
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), "DualReductions", dualreductions), 0);
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(model, nullptr, &search, &wc), 0);
    if (search != nullptr) searches.push_back(search);
    return search;
  }

  // The search sense of each quadratic constraint of the model, in the model's order.
  static std::vector<char> modelsenses(const mipsearch *s, int nqc) {
    const mipprob &p = s->prob;
    std::vector<char> out(static_cast<size_t>(nqc), '?');
    std::vector<char> convex(static_cast<size_t>(nqc), 0);
    for (int32_t i = 0; i < p.nqc; ++i) {
      out[p.qcsrc[i]] = mipqsense(s, i);
      convex[p.qcsrc[i]] = 1;
    }
    int32_t t = 0;
    for (int k = 0; k < nqc; ++k) {
      if (convex[k] == 0) out[k] = mipqsense(s, p.nqc + t++);
    }
    return out;
  }
};

TEST_F(QSenses, QuadLocksOfSquaresAndProducts) {
  struct lockcase {
    const char *name;
    double lb[2], ub[2];
    int i, j;
    double c, sign;
    int down[2], up[2];
  };
  const lockcase cases[] = {
      {"square across 0", {-1, 0}, {2, 0}, 0, 0, 1.0, 1.0, {2, 0}, {2, 0}},
      {"square at or above 0, c > 0", {0, 0}, {2, 0}, 0, 0, 1.0, 1.0, {0, 0}, {2, 0}},
      {"square at or above 0, c < 0", {0, 0}, {2, 0}, 0, 0, -1.0, 1.0, {2, 0}, {0, 0}},
      {"square at or above 0, sign -1", {1, 0}, {2, 0}, 0, 0, 1.0, -1.0, {2, 0}, {0, 0}},
      // On a range at or below 0 the square grows as its column falls.
      {"square at or below 0, c > 0", {-3, 0}, {-1, 0}, 0, 0, 1.0, 1.0, {2, 0}, {0, 0}},
      {"square at or below 0, c < 0", {-3, 0}, {0, 0}, 0, 0, -1.0, 1.0, {0, 0}, {2, 0}},
      {"product, both non-negative", {0, 0}, {1, 1}, 0, 1, 1.0, 1.0, {0, 0}, {1, 1}},
      {"product, negative coefficient", {0, 0}, {1, 1}, 0, 1, -1.0, 1.0, {1, 1}, {0, 0}},
      {"product, partner across 0", {0, -1}, {1, 1}, 0, 1, 1.0, 1.0, {1, 0}, {1, 1}},
      {"product, both non-positive", {-1, -1}, {0, 0}, 0, 1, 1.0, 1.0, {1, 1}, {0, 0}},
  };
  for (const lockcase &k : cases) {
    int32_t down[2] = {0, 0}, up[2] = {0, 0};
    mipquadlocks(1, &k.i, &k.j, &k.c, k.lb, k.ub, k.sign, down, up, nullptr);
    for (int q = 0; q < 2; ++q) {
      EXPECT_EQ(down[q], k.down[q]) << k.name << " column " << q;
      EXPECT_EQ(up[q], k.up[q]) << k.name << " column " << q;
    }
  }
}

// A column of a function row is locked both ways by it. In x0^2 + x1 <= 4 with x1 in [1, 10],
// x1 <= exp(x2) and x2 minimised, pushing x1 up asks more of exp(x2): read as an equality the
// row would force x1 >= 3 and lose the optimum x2 = 0 (x1 = 1). The same holds with x1 the
// argument (x2 >= exp(x1), x2 minimised, or x2 = exp(x1)); without the function row the row is
// read as an equality.
TEST_F(QSenses, FunctionRowColumnsBlockTheEqualityReading) {
  struct fcase {
    const char *what;
    char sense;
    int32_t res, arg;
    double x1lo, x1up;
  };
  const fcase cases[] = {
      {"x1 <= exp(x2)", '<', 1, 2, 1, 10},
      {"x2 >= exp(x1)", '>', 2, 1, 0, 10},
      {"x2 = exp(x1), x1 unbounded above", '=', 2, 1, 0, 1e30},
      {"no function row: an equality", 0, 1, 2, 1, 10},
  };
  for (const fcase &c : cases) {
    SCOPED_TRACE(c.what);
    qmodel m;
    m.base.addcol(0, -1, 1, 'C');
    m.base.addcol(0, c.x1lo, c.x1up, 'C');
    m.base.addcol(1, -1e30, 1e30, 'C');
    m.qcs = {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4.0}};
    ZLVmodel *model = build(m.base);
    miptest::addqrows(model, m.qcs);
    if (c.sense != 0) {
      EXPECT_EQ(nlrowaddv(model, nullptr, NLF_EXP, c.sense, c.res, c.arg), 0);
    }
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(model, nullptr, &s, &wc), 0);
    ASSERT_NE(s, nullptr);
    searches.push_back(s);
    ASSERT_EQ(s->prob.nfr, c.sense != 0 ? 1 : 0);
    ASSERT_EQ(modelsenses(s, 1), std::vector<char>{c.sense != 0 ? '<' : '='});
  }
}

TEST_F(QSenses, RowsReadAsEqualities) {
  struct sensecase {
    const char *name;
    qmodel model;
    int dual;
    std::string expected;  // per model quadratic constraint
  };
  // x^2 + z <= 4: z continuous, in no other row, no cost, unbounded above.
  qmodel free;
  free.base.addcol(-1, -2, 2, 'C');
  free.base.addcol(0, 0, 1e100, 'C');
  free.qcs = {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4.0}};
  // x^2 + v <= 4 with v unbounded below and locked by a second row: nothing pushes the row.
  qmodel blocked;
  blocked.base.addcol(-1, -2, 2, 'C');
  blocked.base.addcol(1, -1e100, 5, 'C');
  blocked.qcs = {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4.0}};
  // The same with a further column that is unbounded and free to push: an equality.
  qmodel blockedpush = blocked;
  blockedpush.base.addcol(0, 0, 1e100, 'C');
  blockedpush.qcs[0].lin.push_back({2, 1.0});
  // x^2 + z <= 4 with z in [0, 1]: z cannot lift x^2 (at least 0) up to 4 when x is near 0...
  // but x itself is pushable (cost 0, only this row): x^2 reaches 4 on [-2, 2].
  qmodel bounded;
  bounded.base.addcol(0, -2, 2, 'C');
  bounded.base.addcol(0, 0, 1, 'C');
  bounded.qcs = {{{{1, 1.0}}, {{0, 0, 1.0}}, '<', 4.0}};
  // z in [0, 1] alone (x has a cost that locks it both ways through the objective and a row).
  qmodel short1 = bounded;
  short1.base.obj[0] = 1.0;
  short1.base.rows = {{{{0, -1.0}}, '<', 1.0}};
  // x - x y <= 5, x in [0, 10], y in [1, 2]: x is in two terms and the row never exceeds 0.
  qmodel twice;
  twice.base.addcol(0, 0, 10, 'C');
  twice.base.addcol(0, 1, 2, 'C');
  twice.qcs = {{{{0, 1.0}}, {{0, 1, -1.0}}, '<', 5.0}};
  // -x <= 1 (no terms) and x^2 <= 0.25 on x in [-5, 0]: x = -1 misses the square.
  qmodel nonpos;
  nonpos.base.addcol(0, -5, 0, 'C');
  nonpos.qcs = {{{{0, -1.0}}, {}, '<', 1.0}, {{}, {{0, 0, 1.0}}, '<', 0.25}};
  // x y <= 1 on [0, 4]^2, maximize x + y: raising the product is what the objective wants too,
  // so the row is pushed (the optimum (4, 1/4) meets it); minimizing x + y it is not.
  qmodel prod;
  prod.base.addcol(-1, 0, 4, 'C');
  prod.base.addcol(-1, 0, 4, 'C');
  prod.qcs = {{{}, {{0, 1, 1.0}}, '<', 1.0}};
  qmodel prodmin = prod;
  prodmin.base.obj = {1, 1};
  const sensecase cases[] = {
      {"free push column", free, 1, "="},
      {"free push column, no dual reductions", free, 0, "<"},
      {"blocking term unbounded below", blocked, 1, "<"},
      {"blocking unbounded, pushable unbounded", blockedpush, 1, "="},
      {"pushable square reaches the rhs", bounded, 1, "="},
      {"bounded push column short of the rhs", short1, 1, "<"},
      {"column in two terms", twice, 1, "<"},
      {"square on a non-positive range", nonpos, 1, "<<"},
      {"product the objective raises", prod, 1, "="},
      {"product the objective lowers", prodmin, 1, "<"},
  };
  for (const sensecase &c : cases) {
    mipsearch *s = setupq(c.model, c.dual);
    ASSERT_NE(s, nullptr) << c.name;
    const std::vector<char> got = modelsenses(s, static_cast<int>(c.model.qcs.size()));
    EXPECT_EQ(std::string(got.begin(), got.end()), c.expected) << c.name;
  }
}

// A bilinear row of sense '>' is read negated: x y >= 1 on [0, 4]^2 is met with equality by
// every optimum of min x + y, and by none of max x + y (the problem's own arrays, as a search
// holds them).
TEST_F(QSenses, GreaterRowsAreReadNegated) {
  struct gecase {
    const char *name;
    double cost;
    char expected;
  };
  const gecase cases[] = {{"min x + y", 1.0, '='}, {"max x + y", -1.0, '>'}};
  for (const gecase &c : cases) {
    double obj[2] = {c.cost, c.cost}, lb[2] = {0, 0}, ub[2] = {4, 4};
    char vtype[2] = {'C', 'C'};
    int64_t rbeg[1] = {0};
    int32_t bilbeg[2] = {0, 0}, left[1] = {0}, right[1] = {1};
    double coef[1] = {1.0}, rhs[1] = {1.0};
    char sense[1] = {'>'};
    mipprob p{};
    p.n = 2;
    p.obj = obj;
    p.lb = lb;
    p.ub = ub;
    p.vtype = vtype;
    p.rbeg = rbeg;
    p.nbil = 1;
    p.bilbeg = bilbeg;
    p.billeft = left;
    p.bilright = right;
    p.bilcoef = coef;
    p.bilsense = sense;
    p.bilrhs = rhs;
    char got = '?';
    ASSERT_EQ(mipqsensesprob(env, p, lb, ub, 1, &got, nullptr), 0) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(QSenses, EnvelopeRecordOfTightenedRows) {
  // x y <= 1 on [0, 4]^2 with a free push column z: x y + z <= 1 becomes an equality; the
  // envelope of the equality at (4, 4, 0) over the box is violated, at a point on x y = 1 inside
  // small bounds it is nearly met.
  qmodel m;
  m.base.addcol(-1, 0, 4, 'C');
  m.base.addcol(-1, 0, 4, 'C');
  m.base.addcol(0, -1e100, 1e100, 'C');
  m.qcs = {{{{2, 1.0}}, {{0, 1, 1.0}}, '<', 1.0}};
  // An equality row of the model is never scanned.
  m.qcs.push_back({{}, {{0, 1, 1.0}}, '=', 2.0});
  mipsearch *s = setupq(m);
  ASSERT_NE(s, nullptr);
  const mipprob &p = s->prob;
  ASSERT_EQ(p.nbil, 2);
  ASSERT_EQ(mipqsense(s, p.nqc + 0), '=');
  ASSERT_EQ(p.bilsense[1], '=');
  std::vector<double> record(2, 0.0);
  const double lb[3] = {0, 0, -1e30}, ub[3] = {4, 4, 1e30};
  const double far[3] = {0, 0, 1};
  ASSERT_EQ(mipqconstrscan(p, s->qsenses, lb, ub, far, record.data(), nullptr), 0);
  // At (0, 0) with z = 1 the equality x y = 1 - z = 0 holds: the record stays 0.
  EXPECT_NEAR(record[0], 0.0, 1e-12);
  // x y = 1 - z = 1, but the under-estimator 4x + 4y - 16 of x y gives 16.
  const double bad[3] = {4, 4, 0};
  ASSERT_EQ(mipqconstrscan(p, s->qsenses, lb, ub, bad, record.data(), nullptr), 0);
  EXPECT_NEAR(record[0], 15.0, 1e-9);
  EXPECT_EQ(record[1], 0.0);
  // The record only rises.
  ASSERT_EQ(mipqconstrscan(p, s->qsenses, lb, ub, far, record.data(), nullptr), 0);
  EXPECT_NEAR(record[0], 15.0, 1e-9);
  std::vector<double> other = {20.0, 0.0};
  mipqenvmerge(2, record.data(), other.data());
  EXPECT_EQ(record[0], 20.0);
}

// The node processing raises the search's record at every LP point it solves: after the root,
// the record of x y + z <= 1 (read as x y = 1 - z) holds the McCormick violation of the root's
// LP point over the root's bounds, worked by hand from the four envelope rows of x y.
TEST_F(QSenses, NodeLpPointsRaiseTheEnvelopeRecord) {
  qmodel m;
  m.base.addcol(1, 0, 4, 'C');
  m.base.addcol(1, 0, 4, 'C');
  m.base.addcol(0, -10, 1, 'C');
  m.base.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}}, '>', 1.0});
  m.qcs = {{{{2, 1.0}}, {{0, 1, 1.0}}, '<', 1.0}};
  mipsearch *s = setupq(m);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nbil, 1);
  ASSERT_EQ(mipqsense(s, s->prob.nqc), '=');
  ASSERT_NE(s->envviol, nullptr);
  s->envviol[0] = 0.0;
  ASSERT_EQ(ZLVsetintparam(mipenv(s), "Cuts", 0), 0);
  mipworker *w = s->workers[0];
  w->work = &wc;
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  ASSERT_EQ(nodeprocess(root, w, &wc), 0);
  ASSERT_TRUE(root->data->status == NODE_BRANCH || root->data->status == NODE_LEAF);
  ASSERT_NE(root->data->lp, nullptr);
  const double *x = root->data->lp->x;
  const double lx = w->dom->lb[0], ux = w->dom->ub[0], ly = w->dom->lb[1], uy = w->dom->ub[1];
  const double prod = 1.0 - x[2];  // what x y equals when the row is met with equality
  const double viol[4] = {
      ly * x[0] + lx * x[1] - lx * ly - prod, uy * x[0] + ux * x[1] - ux * uy - prod,
      prod - (uy * x[0] + lx * x[1] - lx * uy), prod - (ly * x[0] + ux * x[1] - ux * ly)};
  const double want = std::max({0.0, viol[0], viol[1], viol[2], viol[3]});
  EXPECT_NEAR(s->envviol[0], want, 1e-7);
  EXPECT_GT(want, 0.0);  // the root point breaks the equality's envelope
  w->current = nullptr;
  noderelease(mipenv(s), root, nullptr, NODE_GONE);
}

// ---- Enumeration over a grid on seeded tiny models ----

constexpr double kStep = 1.0 / 16.0;

struct gridmodel {
  int n;
  std::vector<double> lb, ub, obj;
  std::string vtype;
  std::vector<term> qobj;
  std::vector<qrow> rows;  // linear rows (no terms) and quadratic constraints alike
  std::vector<int> qcindex;  // per entry of rows: index among the quadratic constraints, -1
};

double activity(const qrow &r, const double *x) {
  double a = 0.0;
  for (const auto &[j, v] : r.lin) a += v * x[j];
  for (const term &t : r.q) a += t.c * x[t.i] * x[t.j];
  return a;
}

// How far a row's activity can move between a point and its nearest grid point.
double gridslack(const gridmodel &g, const std::vector<std::pair<int, double>> &lin,
                 const std::vector<term> &q) {
  double big = 0.0;
  for (int j = 0; j < g.n; ++j) big = std::max({big, std::fabs(g.lb[j]), std::fabs(g.ub[j])});
  std::vector<double> grad(static_cast<size_t>(g.n), 0.0);
  double second = 0.0;
  for (const auto &[j, v] : lin) grad[j] += std::fabs(v);
  for (const term &t : q) {
    grad[t.i] += std::fabs(t.c) * big * (t.i == t.j ? 2.0 : 1.0);
    if (t.i != t.j) grad[t.j] += std::fabs(t.c) * big;
    second += std::fabs(t.c);
  }
  double d = 0.0;
  for (int j = 0; j < g.n; ++j) {
    if (g.vtype[j] == 'C') d += grad[j] * kStep / 2.0;
  }
  return d + second * kStep * kStep / 4.0 + 1e-9;
}

// Least objective over the grid: rows as given (tight = -1), or with row tight read as an
// equality within its grid slack and the other rows within theirs.
double gridopt(const gridmodel &g, int tight) {
  std::vector<std::vector<double>> values(static_cast<size_t>(g.n));
  for (int j = 0; j < g.n; ++j) {
    const double h = g.vtype[j] == 'C' ? kStep : 1.0;
    for (double v = g.lb[j]; v <= g.ub[j] + 1e-12; v += h) values[j].push_back(v);
  }
  std::vector<double> slack;
  for (const qrow &r : g.rows) slack.push_back(tight >= 0 ? gridslack(g, r.lin, r.q) : 1e-12);
  double best = std::numeric_limits<double>::infinity();
  std::vector<int> at(static_cast<size_t>(g.n), 0);
  std::vector<double> x(static_cast<size_t>(g.n));
  while (true) {
    for (int j = 0; j < g.n; ++j) x[j] = values[j][at[j]];
    bool ok = true;
    for (size_t r = 0; r < g.rows.size() && ok; ++r) {
      const qrow &row = g.rows[r];
      const double e = activity(row, x.data()) - row.rhs;
      const double tol = slack[r];
      if (static_cast<int>(r) == tight) {
        ok = std::fabs(e) <= tol;
      } else {
        ok = row.sense == '<' ? e <= tol : e >= -tol;
      }
    }
    if (ok) {
      double o = 0.0;
      for (int j = 0; j < g.n; ++j) o += g.obj[j] * x[j];
      for (const term &t : g.qobj) o += t.c * x[t.i] * x[t.j];
      best = std::min(best, o);
    }
    int j = 0;
    while (j < g.n && ++at[j] == static_cast<int>(values[j].size())) at[j++] = 0;
    if (j == g.n) break;
  }
  return best;
}

gridmodel randommodel(std::mt19937 &rng) {
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  gridmodel g;
  g.n = 3;
  const double bounds[][2] = {{0, 2}, {-1, 1}, {-2, 0}, {0, 1}, {-1, 2}};
  for (int j = 0; j < g.n; ++j) {
    const auto &b = bounds[pick(5)];
    g.lb.push_back(b[0]);
    g.ub.push_back(b[1]);
    g.vtype.push_back(pick(5) == 0 ? 'I' : 'C');
    const double costs[] = {-1, 0, 0, 0, 1, 2};
    g.obj.push_back(costs[pick(6)]);
  }
  if (pick(4) == 0) g.qobj.push_back({pick(g.n), 0, 1.0});
  if (!g.qobj.empty()) g.qobj[0].j = g.qobj[0].i;
  // A grid point every row holds, so that the model is feasible on the grid.
  std::vector<double> pt(static_cast<size_t>(g.n));
  for (int j = 0; j < g.n; ++j) {
    const int steps = static_cast<int>(std::lround((g.ub[j] - g.lb[j]) / (g.vtype[j] == 'C' ? kStep : 1.0)));
    pt[j] = g.lb[j] + (g.vtype[j] == 'C' ? kStep : 1.0) * pick(steps + 1);
  }
  const double coefs[] = {-2, -1, 1, 2};
  auto linpart = [&](int count) {
    std::vector<std::pair<int, double>> lin;
    for (int k = 0; k < count; ++k) {
      const int j = pick(g.n);
      const bool seen = std::any_of(lin.begin(), lin.end(), [j](const auto &e) { return e.first == j; });
      if (!seen) lin.push_back({j, coefs[pick(4)]});
    }
    return lin;
  };
  auto finish = [&](qrow r) {
    const double a = activity(r, pt.data());
    const double room[] = {0.0, 0.25, 0.5, 1.0};
    const double s = room[pick(4)];
    r.rhs = r.sense == '<' ? a + s : a - s;
    return r;
  };
  const int linrows = pick(3);
  for (int k = 0; k < linrows; ++k) {
    g.rows.push_back(finish({linpart(1 + pick(2)), {}, pick(2) == 0 ? '<' : '>', 0.0}));
    g.qcindex.push_back(-1);
  }
  const int qcs = 1 + pick(2);
  for (int k = 0; k < qcs; ++k) {
    qrow r{linpart(pick(3)), {}, '<', 0.0};
    const int kind = pick(3);
    const int i = pick(g.n);
    int j = pick(g.n);
    if (kind == 0) {
      // A convex square.
      r.sense = pick(2) == 0 ? '<' : '>';
      r.q.push_back({i, i, r.sense == '<' ? 1.0 : -1.0});
    } else if (kind == 1) {
      if (j == i) j = (i + 1) % g.n;
      r.sense = pick(2) == 0 ? '<' : '>';
      r.q.push_back({i, j, coefs[pick(4)]});
    } else {
      // A concave square.
      r.sense = pick(2) == 0 ? '<' : '>';
      r.q.push_back({i, i, r.sense == '<' ? -1.0 : 1.0});
    }
    g.rows.push_back(finish(r));
    g.qcindex.push_back(k);
  }
  return g;
}

qmodel tomodel(const gridmodel &g) {
  qmodel m;
  for (int j = 0; j < g.n; ++j) m.base.addcol(g.obj[j], g.lb[j], g.ub[j], g.vtype[j]);
  m.qobj = g.qobj;
  for (size_t r = 0; r < g.rows.size(); ++r) {
    if (g.qcindex[r] < 0) {
      m.base.rows.push_back({g.rows[r].lin, g.rows[r].sense, g.rows[r].rhs});
    } else {
      m.qcs.push_back(g.rows[r]);
    }
  }
  return m;
}

double objslack(const gridmodel &g) {
  std::vector<std::pair<int, double>> lin;
  for (int j = 0; j < g.n; ++j) lin.push_back({j, g.obj[j]});
  return gridslack(g, lin, g.qobj);
}

TEST_F(QSenses, EqualitiesKeepTheOptimumOnSeededModels) {
  int tightened = 0;
  int discriminated = 0;  // inequality rows whose forced equality would lose the optimum
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    const gridmodel g = randommodel(rng);
    const qmodel m = tomodel(g);
    mipsearch *s = setupq(m);
    ASSERT_NE(s, nullptr) << "seed " << seed;
    if (mipdominfeas(s) != 0) continue;
    const std::vector<char> senses = modelsenses(s, static_cast<int>(m.qcs.size()));
    const double opt = gridopt(g, -1);
    ASSERT_TRUE(std::isfinite(opt)) << "seed " << seed;
    for (size_t r = 0; r < g.rows.size(); ++r) {
      if (g.qcindex[r] < 0) continue;
      const double eq = gridopt(g, static_cast<int>(r));
      if (senses[g.qcindex[r]] == '=') {
        ++tightened;
        EXPECT_LE(eq, opt + objslack(g)) << "seed " << seed << " constraint " << g.qcindex[r];
      } else if (!(eq <= opt + objslack(g) + 0.1)) {
        ++discriminated;
      }
    }
  }
  // The models hold both kinds: rows read as equalities, and rows that must not be.
  EXPECT_GT(tightened, 10);
  EXPECT_GT(discriminated, 10);
}

TEST_F(QSenses, MendedRulesMatterOnTheGrid) {
  // The two rows that a rule without the term-sharing test and with no locks for squares on a
  // non-positive range would read as equalities lose the optimum when read so.
  gridmodel twice;
  twice.n = 2;
  twice.lb = {0, 1};
  twice.ub = {2, 2};
  twice.obj = {0, 0};
  twice.vtype = "CC";
  twice.rows = {{{{0, 1.0}}, {{0, 1, -1.0}}, '<', 1.0}};
  twice.qcindex = {0};
  gridmodel nonpos;
  nonpos.n = 1;
  nonpos.lb = {-2};
  nonpos.ub = {0};
  nonpos.obj = {0};
  nonpos.vtype = "C";
  nonpos.rows = {{{{0, -1.0}}, {}, '<', 1.0}, {{}, {{0, 0, 1.0}}, '<', 0.25}};
  nonpos.qcindex = {0, 1};
  for (const gridmodel *g : {&twice, &nonpos}) {
    const qmodel m = tomodel(*g);
    mipsearch *s = setupq(m);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(modelsenses(s, static_cast<int>(m.qcs.size()))[0], '<');
    EXPECT_FALSE(gridopt(*g, 0) <= gridopt(*g, -1) + 0.1);
  }
}

}  // namespace
