// The rounding heuristics for nonlinear constraints, run directly at a node of a search set up
// without presolve, with a hand-made LP record (point, fractional columns, status): the cases
// worked by hand, and on seeded tiny models with an exponential row and a square row every
// stored point checked against the model as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnlround.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

// A function row y (sense) exp(x), and a quadratic row lin.x + q x_c^2 <= rhs.
struct exprow {
  int res, arg;
  char sense;
};
struct sqrow {
  std::vector<std::pair<int, double>> lin;
  int col;
  double q, rhs;
};

struct nlmodel {
  miptest::mipdef d;
  std::vector<exprow> ex;
  std::vector<sqrow> sq;
};

// Whether x meets the model as written: bounds, integrality, rows and quadratic rows within
// 1e-6, exponential rows within 1e-6.
bool meets(const nlmodel &m, const std::vector<double> &x) {
  const double tol = 1e-6;
  for (size_t j = 0; j < x.size(); ++j) {
    if (x[j] < m.d.lb[j] - tol || x[j] > m.d.ub[j] + tol) return false;
    if (m.d.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
  }
  for (const miptest::row &r : m.d.rows) {
    double a = 0.0;
    for (const auto &[j, v] : r.terms) a += v * x[static_cast<size_t>(j)];
    if (r.sense == '<' && a > r.rhs + tol) return false;
    if (r.sense == '>' && a < r.rhs - tol) return false;
    if (r.sense == '=' && std::fabs(a - r.rhs) > tol) return false;
  }
  for (const sqrow &q : m.sq) {
    double a = q.q * x[static_cast<size_t>(q.col)] * x[static_cast<size_t>(q.col)];
    for (const auto &[j, v] : q.lin) a += v * x[static_cast<size_t>(j)];
    if (a > q.rhs + tol) return false;
  }
  for (const exprow &e : m.ex) {
    const double r = std::exp(x[static_cast<size_t>(e.arg)]) - x[static_cast<size_t>(e.res)];
    if (e.sense == '<' && r < -tol) return false;
    if (e.sense == '>' && r > tol) return false;
    if (e.sense == '=' && std::fabs(r) > tol) return false;
  }
  return true;
}

class NlRound : public miptest::SearchEnv {
 protected:
  void TearDown() override {
    for (mipnode *n : nodes) noderelease(env, n, nullptr, NODE_GONE);
    SearchEnv::TearDown();
  }
  // A search over the model (no presolve) with a root node.
  mipsearch *setup(const nlmodel &nm) {
    ZLVmodel *m = build(nm.d);
    for (const exprow &e : nm.ex) {
      EXPECT_EQ(nlrowaddv(m, nullptr, NLF_EXP, e.sense, e.res, e.arg, 0.0), 0);
    }
    for (const sqrow &q : nm.sq) {
      std::vector<int> lc;
      std::vector<double> lv;
      for (const auto &[j, v] : q.lin) {
        lc.push_back(j);
        lv.push_back(v);
      }
      int qr = q.col, qc = q.col;
      double qv = q.q;
      EXPECT_EQ(ZLVaddqconstr(m, static_cast<int>(lc.size()), lc.data(), lv.data(), 1, &qr, &qc,
                              &qv, '<', q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    ZLVenv *e = ZLVgetenv(m);
    for (const char *name : {"Presolve", "ZELV_PAR_IMPLIEDINT", "Cuts", "ZELV_PAR_CANCEL"}) {
      EXPECT_EQ(ZLVsetintparam(e, name, 0), 0);
    }
    EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s == nullptr) return nullptr;
    searches.push_back(s);
    node = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
    if (node != nullptr) {
      node->data->isroot = 1;
      nodes.push_back(node);
    }
    return s;
  }
  // Gives the node an LP record with point x (none when withx is false) and LP status; the
  // integer columns of x away from integers are listed as fractional.
  void setlp(mipsearch *s, const std::vector<double> &x, int32_t status = 2, bool withx = true) {
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    const size_t n = static_cast<size_t>(s->prob.n), m = static_cast<size_t>(s->prob.m);
    info->status = status;
    for (int32_t &c : info->ncand) c = 0;
    info->nsosviol = 0;
    if (!withx) return;
    info->sol = static_cast<double *>(envcalloc(env, 2 * (n + m), sizeof(double)));
    ASSERT_NE(info->sol, nullptr);
    info->solcap = static_cast<int32_t>(2 * (n + m));
    info->x = info->sol;
    info->rowval = info->sol + n;
    info->pi = info->sol + 2 * n + m;
    std::copy(x.begin(), x.end(), info->x);
    std::vector<int32_t> frac;
    for (size_t j = 0; j < n; ++j) {
      if (s->prob.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) {
        frac.push_back(static_cast<int32_t>(j));
      }
    }
    info->cand = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (frac.size() + 1)));
    ASSERT_NE(info->cand, nullptr);
    info->candcap = static_cast<int32_t>(frac.size() + 1);
    std::copy(frac.begin(), frac.end(), info->cand);
    info->ncand[0] = static_cast<int32_t>(frac.size());
    node->data->lpval = mipprobobj(s->prob, x.data());
  }
  // Runs one of the heuristics: variant 0/1 heurnlround without/with its repair flag, 2/3
  // heurnlround2 in mode 0/1.
  int run(int variant, double *obj) {
    if (variant <= 1) return heurnlround(node, nullptr, obj, variant, &wc);
    return heurnlround2(node, nullptr, variant - 2, obj, &wc, 1e100);
  }
  static std::vector<std::vector<double>> stored(const mipsearch *s) {
    std::vector<std::vector<double>> out;
    for (int32_t k = 0; k < s->store->count; ++k) {
      std::vector<double> x(static_cast<size_t>(s->prob.n));
      int found = 0;
      solstoreget(s->store, k, x.data(), &found);
      if (found != 0) out.push_back(x);
    }
    return out;
  }

  mipnode *node = nullptr;
  std::vector<mipnode *> nodes;
};

// x0 integer in [0, 3] with cost c, y1 <= exp(x0) (y1 in [0, 30]), x0 + y1 <= 10; with eq, also
// x0 + z2 = 3 (z2 in [0, 3]).
nlmodel expmodel(double c, bool eq) {
  nlmodel m;
  m.d.addcol(c, 0, 3, 'I');
  m.d.addcol(0, 0, 30, 'C');
  m.d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 10.0});
  if (eq) {
    m.d.addcol(0, 0, 3, 'C');
    m.d.rows.push_back({{{0, 1.0}, {2, 1.0}}, '=', 3.0});
  }
  m.ex.push_back({1, 0, '<'});
  return m;
}

// The edge cases of both heuristics on expmodel: what is stored (the stored x0, -1 for
// nothing) for each heuristic variant.
TEST_F(NlRound, EdgeCases) {
  struct ecase {
    const char *what;
    double cost;
    bool eq;
    std::vector<double> x;
    int32_t status;
    bool withx;
    int variant;
    double wantx0;  // -1: nothing stored
  };
  const std::vector<double> p = {1.5, 2.0}, pe = {1.5, 2.0, 1.5};
  const std::vector<ecase> table = {
      {"LP not optimal (nlround)", 1, false, p, 3, true, 1, -1},
      {"LP not optimal (nlround2)", 1, false, p, 3, true, 3, -1},
      {"no LP solution (nlround)", 1, false, p, 2, false, 0, -1},
      {"no LP solution (nlround2)", 1, false, p, 2, false, 3, -1},
      {"column in an equality row ends nlround", 1, true, pe, 2, true, 0, -1},
      {"column in an equality row ends nlround with repair", 1, true, pe, 2, true, 1, -1},
      {"positive cost, both sides feasible: down", 1, false, p, 2, true, 0, 1},
      {"negative cost, both sides feasible: up", -1, false, p, 2, true, 0, 2},
      {"zero cost, both sides feasible: up", 0, false, p, 2, true, 0, 2},
      {"nearest rounding breaks the equation: mode 0 stores nothing", 1, true, pe, 2, true, 2, -1},
      {"nearest rounding breaks the equation: mode 1 repairs it", 1, true, pe, 2, true, 3, 2},
      {"nearest rounding meets every row: mode 0 stores it", 1, false, p, 2, true, 2, 2},
  };
  for (const ecase &c : table) {
    SCOPED_TRACE(c.what);
    const nlmodel m = expmodel(c.cost, c.eq);
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    ASSERT_NO_FATAL_FAILURE(setlp(s, c.x, c.status, c.withx));
    double obj = 0.0;
    ASSERT_EQ(run(c.variant, &obj), 0);
    const auto pts = stored(s);
    if (c.wantx0 < 0) {
      EXPECT_TRUE(pts.empty());
      EXPECT_EQ(obj, 1e100);
      continue;
    }
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0][0], c.wantx0);
    EXPECT_TRUE(meets(m, pts[0]));
    EXPECT_NEAR(obj, c.cost * c.wantx0, 1e-9);
  }
}

// x0 integer in [0, 3] with cost -1, y1 in [0, 5], x0 - y1 <= 1, x0 + y1 >= 0, and w3 = exp(v2)
// apart. y1 moves up without harming any row, so both rows are repairable at the first level;
// x0 harms one of them either way and repairs nothing. At the LP point x0 = 1.5, y1 = 0.5
// rounding x0 up breaks the first row. Without the repair flag the row is checked and x0 goes
// down; with it the row is left to the repair: x0 goes up and y1 follows to 1.
TEST_F(NlRound, RepairFlagLeavesRepairableRowsToTheRepair) {
  nlmodel m;
  m.d.addcol(-1, 0, 3, 'I');
  m.d.addcol(0, 0, 5, 'C');
  m.d.addcol(0, 0, 1, 'C');
  m.d.addcol(0, 1, 3, 'C');
  m.d.rows.push_back({{{0, 1.0}, {1, -1.0}}, '<', 1.0});
  m.d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 0.0});
  m.ex.push_back({3, 2, '='});
  const std::vector<double> x = {1.5, 0.5, 0.0, 1.0};
  for (int flag = 0; flag <= 1; ++flag) {
    SCOPED_TRACE(flag);
    mipsearch *s = setup(m);
    ASSERT_NE(s, nullptr);
    ASSERT_NO_FATAL_FAILURE(setlp(s, x));
    double obj = 0.0;
    ASSERT_EQ(run(flag, &obj), 0);
    const auto pts = stored(s);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_TRUE(meets(m, pts[0]));
    EXPECT_EQ(pts[0][0], flag == 0 ? 1.0 : 2.0);
    EXPECT_NEAR(pts[0][1], flag == 0 ? 0.5 : 1.0, 1e-9);
  }
}

// Seeded tiny models: three integer columns in [-2, 3], y3 <= exp(x0), y4 >= x1^2, two random
// rows, random cost, and LP points drawn at random in the bounds (y3 near exp(x0)). Every point
// any variant stores meets the model as written, and the variants do find points.
TEST_F(NlRound, StoredPointsMeetTheModel) {
  int found = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> coef(-3, 3);
    nlmodel m;
    for (int j = 0; j < 3; ++j) m.d.addcol(coef(rng), -2, 3, 'I');
    m.d.addcol(-1, 0, 25, 'C');
    m.d.addcol(coef(rng), 0, 10, 'C');
    m.ex.push_back({3, 0, '<'});
    m.sq.push_back({{{4, -1.0}}, 1, 1.0, 0.0});
    // Rows that the integer point (1, 1, 0) with y3 = 1, y4 = 1 meets with some room.
    const std::vector<double> anchor = {1, 1, 0, 1, 1};
    for (int r = 0; r < 2; ++r) {
      miptest::row row{{}, '<', 0.0};
      double act = 0.0;
      for (int j = 0; j < 5; ++j) {
        const int a = coef(rng);
        if (a == 0) continue;
        row.terms.push_back({j, static_cast<double>(a)});
        act += a * anchor[static_cast<size_t>(j)];
      }
      row.rhs = act + std::floor(3.0 * u(rng));
      m.d.rows.push_back(row);
    }
    for (int variant = 0; variant < 4; ++variant) {
      SCOPED_TRACE(variant);
      mipsearch *s = setup(m);
      ASSERT_NE(s, nullptr);
      std::vector<double> x(5);
      for (int j = 0; j < 3; ++j) x[static_cast<size_t>(j)] = -2.0 + 5.0 * u(rng);
      x[3] = std::min(25.0, std::exp(x[0]) * (0.8 + 0.2 * u(rng)));
      x[4] = std::min(10.0, x[1] * x[1] + u(rng));
      ASSERT_NO_FATAL_FAILURE(setlp(s, x));
      double obj = 0.0;
      ASSERT_EQ(run(variant, &obj), 0);
      for (const auto &pt : stored(s)) {
        EXPECT_TRUE(meets(m, pt));
        ++found;
      }
    }
  }
  EXPECT_GT(found, 10);
}

}  // namespace
