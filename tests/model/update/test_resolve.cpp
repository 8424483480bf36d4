// Re-solving after a model change: the answer of a model that was solved, changed, updated and
// solved again must be the answer of a fresh model built with the change, whatever the update
// kept of the first solve (work area, basis statuses or nothing).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "modeltest.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;
constexpr double TOL = 1e-6;

// An LP (optionally with a diagonal quadratic objective) held densely, so that a change can be
// applied both to a solved model and to this description, from which a fresh model is built.
struct lpdesc {
  std::vector<double> obj, lb, ub, qdiag;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<std::vector<double>> a;  // a[i][j]

  int n() const { return static_cast<int>(obj.size()); }
  int m() const { return static_cast<int>(rhs.size()); }
};

enum class chg {
  coef,     // set a[i][j] = v (a new nonzero, a new value or a removal)
  delrow,   // remove row i
  delcol,   // remove column j
  lower,    // lb[j] = v
  upper,    // ub[j] = v
  obj,      // obj[j] = v
  addrow,   // add the row sum_j a_j x_j <= v with a_j = 1 for j in {i, j}
  addcol,   // add a column with cost v in [0, 1] and coefficient 1 in row i
  qterm,    // add v x_j^2 to the objective
  rhs,      // rhs[i] = v
};

struct change {
  chg kind;
  int i;
  int j;
  double v;
};

std::string describe(const change &c) {
  static const char *names[] = {"coef",  "delrow", "delcol", "lower", "upper",
                                "obj",   "addrow", "addcol", "qterm", "rhs"};
  return std::string(names[static_cast<int>(c.kind)]) + "(" + std::to_string(c.i) + "," +
         std::to_string(c.j) + "," + std::to_string(c.v) + ")";
}

void applydesc(lpdesc &d, const change &c) {
  switch (c.kind) {
    case chg::coef:
      d.a[c.i][c.j] = c.v;
      break;
    case chg::delrow:
      d.a.erase(d.a.begin() + c.i);
      d.rhs.erase(d.rhs.begin() + c.i);
      d.sense.erase(d.sense.begin() + c.i);
      break;
    case chg::delcol:
      for (auto &row : d.a) row.erase(row.begin() + c.j);
      d.obj.erase(d.obj.begin() + c.j);
      d.lb.erase(d.lb.begin() + c.j);
      d.ub.erase(d.ub.begin() + c.j);
      d.qdiag.erase(d.qdiag.begin() + c.j);
      break;
    case chg::lower:
      d.lb[c.j] = c.v;
      break;
    case chg::upper:
      d.ub[c.j] = c.v;
      break;
    case chg::obj:
      d.obj[c.j] = c.v;
      break;
    case chg::addrow: {
      std::vector<double> row(d.n(), 0.0);
      row[c.i] = 1.0;
      row[c.j] = 1.0;
      d.a.push_back(row);
      d.sense.push_back('<');
      d.rhs.push_back(c.v);
      break;
    }
    case chg::addcol:
      for (int r = 0; r < d.m(); ++r) d.a[r].push_back(r == c.i ? 1.0 : 0.0);
      d.obj.push_back(c.v);
      d.lb.push_back(0.0);
      d.ub.push_back(1.0);
      d.qdiag.push_back(0.0);
      break;
    case chg::qterm:
      d.qdiag[c.j] += c.v;
      break;
    case chg::rhs:
      d.rhs[c.i] = c.v;
      break;
  }
}

void applymodel(ZLVmodel *model, const change &c) {
  switch (c.kind) {
    case chg::coef:
      ASSERT_EQ(ZLVchgcoeffs(model, 1, &c.i, &c.j, &c.v), 0);
      break;
    case chg::delrow:
      ASSERT_EQ(ZLVdelconstrs(model, 1, &c.i), 0);
      break;
    case chg::delcol:
      ASSERT_EQ(ZLVdelvars(model, 1, &c.j), 0);
      break;
    case chg::lower:
      ASSERT_EQ(ZLVsetdblattrelement(model, "LB", c.j, c.v), 0);
      break;
    case chg::upper:
      ASSERT_EQ(ZLVsetdblattrelement(model, "UB", c.j, c.v), 0);
      break;
    case chg::obj:
      ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", c.j, c.v), 0);
      break;
    case chg::addrow: {
      const int ind[] = {c.i, c.j};
      const double val[] = {1.0, 1.0};
      ASSERT_EQ(ZLVaddconstr(model, c.i == c.j ? 1 : 2, ind, val, '<', c.v, nullptr), 0);
      break;
    }
    case chg::addcol: {
      const double one = 1.0;
      ASSERT_EQ(ZLVaddvar(model, 1, &c.i, &one, c.v, 0.0, 1.0, 'C', nullptr), 0);
      break;
    }
    case chg::qterm:
      ASSERT_EQ(ZLVaddqpterms(model, 1, &c.j, &c.j, &c.v), 0);
      break;
    case chg::rhs:
      ASSERT_EQ(ZLVsetdblattrelement(model, "RHS", c.i, c.v), 0);
      break;
  }
}

ZLVmodel *build(ZLVenv *env, const lpdesc &d) {
  ZLVmodel *model = nullptr;
  std::vector<double> obj = d.obj, lb = d.lb, ub = d.ub;
  if (ZLVnewmodel(env, &model, "fresh", d.n(), obj.data(), lb.data(), ub.data(), nullptr,
                  nullptr) != 0) {
    return nullptr;
  }
  for (int i = 0; i < d.m(); ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < d.n(); ++j) {
      if (d.a[i][j] != 0.0) {
        ind.push_back(j);
        val.push_back(d.a[i][j]);
      }
    }
    if (ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), d.sense[i],
                     d.rhs[i], nullptr) != 0) {
      ZLVfreemodel(model);
      return nullptr;
    }
  }
  for (int j = 0; j < d.n(); ++j) {
    if (d.qdiag[j] != 0.0 && ZLVaddqpterms(model, 1, &j, &j, &d.qdiag[j]) != 0) {
      ZLVfreemodel(model);
      return nullptr;
    }
  }
  if (ZLVupdatemodel(model) != 0) {
    ZLVfreemodel(model);
    return nullptr;
  }
  return model;
}

int status(ZLVmodel *model) {
  int s = -1;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &s), 0);
  return s;
}

double objval(ZLVmodel *model) {
  double v = NAN;
  EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &v), 0);
  return v;
}

// The model holds the description's data, and its solution satisfies the description's bounds
// and rows and reaches the objective value it reports.
void expectsolution(ZLVmodel *model, const lpdesc &d) {
  int n = -1, m = -1;
  ASSERT_EQ(ZLVgetintattr(model, "NumVars", &n), 0);
  ASSERT_EQ(ZLVgetintattr(model, "NumConstrs", &m), 0);
  ASSERT_EQ(n, d.n());
  ASSERT_EQ(m, d.m());
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double a = NAN;
      ASSERT_EQ(ZLVgetcoeff(model, i, j, &a), 0);
      EXPECT_EQ(a, d.a[i][j]) << "coefficient of row " << i << ", column " << j;
    }
  }
  std::vector<double> x(n);
  ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
  double value = 0.0;
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], d.lb[j] - TOL) << "column " << j;
    EXPECT_LE(x[j], d.ub[j] + TOL) << "column " << j;
    value += d.obj[j] * x[j] + d.qdiag[j] * x[j] * x[j];
  }
  for (int i = 0; i < m; ++i) {
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += d.a[i][j] * x[j];
    if (d.sense[i] != '>') {
      EXPECT_LE(act, d.rhs[i] + TOL) << "row " << i;
    }
    if (d.sense[i] != '<') {
      EXPECT_GE(act, d.rhs[i] - TOL) << "row " << i;
    }
  }
  EXPECT_NEAR(value, objval(model), TOL);
}

class ResolveTest : public modelfixture {
 protected:
  // Solves model (the changed one) and a fresh model from d, and compares them.
  void expectlikefresh(ZLVmodel *model, const lpdesc &d) {
    ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgetmerrormsg(model);
    ZLVmodel *&fresh = keep(build(env, d));
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(fresh), "Method", method), 0);
    ASSERT_EQ(ZLVoptimize(fresh), 0);
    const int want = status(fresh);
    ASSERT_EQ(status(model), want);
    if (want == ZLV_OPTIMAL) {
      EXPECT_NEAR(objval(model), objval(fresh), TOL);
      expectsolution(model, d);
    }
    EXPECT_EQ(ZLVfreemodel(fresh), 0);
    fresh = nullptr;
  }

  ZLVmodel *solved(const lpdesc &d) {
    ZLVmodel *&model = keep(build(env, d));
    EXPECT_NE(model, nullptr);
    if (model == nullptr) return nullptr;
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", method), 0);
    EXPECT_EQ(ZLVoptimize(model), 0);
    EXPECT_EQ(status(model), ZLV_OPTIMAL);
    return model;
  }

  int method = 1;
};

// min -x0 - x1 - 1.5 x2 + x3 over [0,1] x [0,1] x [0,1] x [0,2] with
//   r0: x0 + x2 <= 1.5,  r1: x1 + 2 x2 <= 2,  r2: x0 <= 0.5,  r3: x0 + x1 + x3 >= 0.2.
lpdesc baselp() {
  lpdesc d;
  d.obj = {-1, -1, -1.5, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 1, 1, 2};
  d.qdiag = {0, 0, 0, 0};
  d.sense = {'<', '<', '<', '>'};
  d.rhs = {1.5, 2, 0.5, 0.2};
  d.a = {{1, 0, 1, 0}, {0, 1, 2, 0}, {1, 0, 0, 0}, {1, 1, 0, 1}};
  return d;
}

TEST_F(ResolveTest, TwoColumnsGetACommonRowAfterASolve) {
  // min -x - y over [0,1]^2 with x <= 0.5; then the row becomes x + y <= 0.5.
  lpdesc d;
  d.obj = {-1, -1};
  d.lb = {0, 0};
  d.ub = {1, 1};
  d.qdiag = {0, 0};
  d.sense = {'<'};
  d.rhs = {0.5};
  d.a = {{1, 0}};
  for (int m : {0, 1}) {
    SCOPED_TRACE("Method " + std::to_string(m));
    method = m;
    ZLVmodel *model = solved(d);
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(objval(model), -1.5, TOL);
    const change c{chg::coef, 0, 1, 1.0};
    applymodel(model, c);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    lpdesc changed = d;
    applydesc(changed, c);
    ASSERT_EQ(ZLVoptimize(model), 0);
    ASSERT_EQ(status(model), ZLV_OPTIMAL);
    EXPECT_NEAR(objval(model), -0.5, TOL);
    expectsolution(model, changed);
  }
}

TEST_F(ResolveTest, EachChangeKindReSolvesLikeAFreshModel) {
  // The base LP's optimum -2.25 is x0 = 0.5, x1 = 1 (at its bound), x2 = 0.5 and x3 = 0 (at
  // its bound), with r1 and r2 tight and r0 and r3 slack.
  const std::vector<std::pair<const char *, change>> cases = {
      {"a new nonzero in a nonbasic column", {chg::coef, 0, 1, 1.0}},
      {"a new nonzero in a basic column", {chg::coef, 2, 2, 1.0}},
      {"a new nonzero in a column at zero", {chg::coef, 1, 3, -1.0}},
      {"a coefficient value change", {chg::coef, 1, 2, 3.0}},
      {"a coefficient value change of a nonbasic column", {chg::coef, 3, 3, 2.0}},
      {"a coefficient removal", {chg::coef, 0, 2, 0.0}},
      {"a coefficient removal of a nonbasic column", {chg::coef, 3, 3, 0.0}},
      {"deleting a row with a basic slack", {chg::delrow, 0, 0, 0}},
      {"deleting a tight row", {chg::delrow, 2, 0, 0}},
      {"deleting the covering row", {chg::delrow, 3, 0, 0}},
      {"deleting a nonbasic column", {chg::delcol, 0, 3, 0}},
      {"deleting a basic column", {chg::delcol, 0, 2, 0}},
      {"deleting the first column", {chg::delcol, 0, 0, 0}},
      {"moving an upper bound a column sits on", {chg::upper, 0, 1, 0.4}},
      {"tightening the upper bound of a basic column", {chg::upper, 0, 2, 0.3}},
      {"raising a lower bound", {chg::lower, 0, 3, 0.5}},
      {"freeing a lower bound", {chg::lower, 0, 3, -INF}},
      {"an objective change that moves the optimum", {chg::obj, 0, 3, -1.0}},
      {"an objective change of a basic column", {chg::obj, 0, 2, 0.5}},
      {"a right-hand side change", {chg::rhs, 1, 0, 1.0}},
      {"an added row", {chg::addrow, 1, 2, 1.2}},
      {"an added column", {chg::addcol, 1, 0, -3.0}},
      {"a quadratic term", {chg::qterm, 0, 2, 2.0}},
  };
  for (int m : {0, 1}) {
    method = m;
    for (const auto &[what, c] : cases) {
      SCOPED_TRACE(std::string(what) + ", Method " + std::to_string(m));
      lpdesc d = baselp();
      ZLVmodel *model = solved(d);
      ASSERT_NE(model, nullptr);
      EXPECT_NEAR(objval(model), -2.25, TOL);
      applymodel(model, c);
      ASSERT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
      applydesc(d, c);
      expectlikefresh(model, d);
    }
  }
}

// A seeded LP over [0, u] boxes with mixed rows that the origin satisfies, so it stays feasible
// and bounded while columns and rows come and go.
lpdesc seededlp(uint32_t seed, int n, int m) {
  uint64_t state = seed * 2654435761ull + 7;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>((state >> 33) % 1000) / 1000.0;
  };
  lpdesc d;
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(std::round(-10.0 + 12.0 * next()));
    d.lb.push_back(0.0);
    d.ub.push_back(1.0 + std::round(4.0 * next()));
    d.qdiag.push_back(0.0);
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    for (int j = 0; j < n; ++j) {
      if (next() < 0.4) row[j] = std::round(1.0 + 5.0 * next());
    }
    d.a.push_back(row);
    d.sense.push_back(i % 4 == 3 ? '>' : '<');
    d.rhs.push_back(i % 4 == 3 ? 0.0 : std::round(2.0 + 10.0 * next()));
  }
  return d;
}

TEST_F(ResolveTest, RepeatedChangesAndReSolvesOfASeededModel) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    method = static_cast<int>(seed % 2);
    lpdesc d = seededlp(seed, 9, 7);
    ZLVmodel *model = solved(d);
    ASSERT_NE(model, nullptr);
    uint64_t state = seed;
    auto pick = [&state](int k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<int>((state >> 33) % static_cast<uint64_t>(k));
    };
    for (int cycle = 0; cycle < 14; ++cycle) {
      std::vector<change> batch;
      const int count = 1 + pick(3);
      lpdesc next = d;
      for (int t = 0; t < count; ++t) {
        const int n = next.n(), m = next.m();
        change c{};
        switch (pick(9)) {
          case 0:
          case 1:
            c = {chg::coef, pick(m), pick(n), static_cast<double>(pick(3) == 0 ? 0 : 1 + pick(4))};
            break;
          case 2:
            if (m <= 3) continue;
            c = {chg::delrow, pick(m), 0, 0};
            break;
          case 3:
            if (n <= 4) continue;
            c = {chg::delcol, 0, pick(n), 0};
            break;
          case 4:
            c = {chg::upper, 0, pick(n), static_cast<double>(1 + pick(4))};
            break;
          case 5:
            c = {chg::obj, 0, pick(n), static_cast<double>(pick(9) - 6)};
            break;
          case 6:
            c = {chg::addrow, pick(n), pick(n), static_cast<double>(1 + pick(3))};
            break;
          case 7:
            c = {chg::addcol, pick(m), 0, static_cast<double>(-pick(5))};
            break;
          default:
            c = {chg::rhs, pick(m), 0, static_cast<double>(1 + pick(8))};
            break;
        }
        // A '>' row keeps its zero right-hand side so the origin stays feasible.
        if (c.kind == chg::rhs && next.sense[c.i] == '>') c.v = 0.0;
        applydesc(next, c);
        batch.push_back(c);
        // Indices of one update refer to the model before it; the update removes last, and
        // new rows and columns are not referred to in the update that adds them.
        if (c.kind == chg::delrow || c.kind == chg::delcol || c.kind == chg::addrow ||
            c.kind == chg::addcol) {
          break;
        }
      }
      std::string trace = "seed " + std::to_string(seed) + ", cycle " + std::to_string(cycle);
      for (const change &c : batch) trace += " " + describe(c);
      SCOPED_TRACE(trace);
      for (const change &c : batch) applymodel(model, c);
      ASSERT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
      d = next;
      expectlikefresh(model, d);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zelvon::test
