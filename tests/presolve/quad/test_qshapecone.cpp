// Non-convex quadratic inequalities that are cones in disguise: a negative square of a shifted
// column, a product of two shifted private columns, an indefinite two-column block, a hub column
// times private columns, and a triangle of three products. The linearization writes each as a
// cone over new columns tied to the original ones by equality rows. Checked on tiny integer
// boxes against enumeration: the rewritten model and the whole solve reach the enumerated
// optimum, and the solve's point satisfies the original constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/model.h"
#include "presolve/driver/predriver.h"
#include "presolve/quad/prequad.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using term = std::tuple<int, int, double>;

struct qdef {
  std::vector<std::pair<int, double>> lin;
  std::vector<term> quad;
  char sense = '<';
  double rhs = 0;
};

// A model of integer columns over a small box.
struct imodel {
  std::string name;
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<qdef> qcs;
  std::vector<char> types;  // all 'I' when empty
};

double activity(const qdef &q, const std::vector<double> &x) {
  double a = 0;
  for (const auto &[i, j, c] : q.quad) a += c * x[i] * x[j];
  for (const auto &[j, c] : q.lin) a += c * x[j];
  return a;
}

double violation(const imodel &m, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < m.lb.size(); ++j) {
    v = std::max({v, m.lb[j] - x[j], x[j] - m.ub[j], std::fabs(x[j] - std::round(x[j]))});
  }
  for (const qdef &q : m.qcs) {
    const double a = activity(q, x);
    v = std::max(v,
                 q.sense == '<' ? a - q.rhs : (q.sense == '>' ? q.rhs - a : std::fabs(a - q.rhs)));
  }
  return v;
}

// The best objective value (in the model's sense) over the box, or nothing when no point holds.
bool enumerate(const imodel &m, double *best) {
  const size_t n = m.lb.size();
  std::vector<double> x(m.lb);
  bool found = false;
  *best = 0;
  while (true) {
    if (violation(m, x) <= 1e-9) {
      double f = 0;
      for (size_t j = 0; j < n; ++j) f += m.obj[j] * x[j];
      if (!found || m.sense * f < m.sense * *best) *best = f;
      found = true;
    }
    size_t j = 0;
    while (j < n && x[j] >= m.ub[j]) x[j++] = 0;
    if (j == n) break;
    for (size_t k = 0; k < j; ++k) x[k] = m.lb[k];
    x[j] += 1;
  }
  return found;
}

ZLVmodel *build(ZLVenv *env, const imodel &m) {
  const int n = static_cast<int>(m.obj.size());
  std::vector<double> obj = m.obj, lb = m.lb, ub = m.ub;
  std::vector<char> types = m.types.empty() ? std::vector<char>(n, 'I') : m.types;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, m.name.c_str(), n, obj.data(), lb.data(), ub.data(),
                        types.data(), nullptr),
            0);
  ZLVsetintattr(model, "ModelSense", m.sense);
  for (const qdef &q : m.qcs) {
    std::vector<int> li, qi, qj;
    std::vector<double> lv, qv;
    for (const auto &[j, v] : q.lin) li.push_back(j), lv.push_back(v);
    for (const auto &[i, j, v] : q.quad) qi.push_back(i), qj.push_back(j), qv.push_back(v);
    EXPECT_EQ(ZLVaddqconstr(model, static_cast<int>(li.size()), li.data(), lv.data(),
                            static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data(), q.sense,
                            q.rhs, nullptr),
              0);
  }
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return model;
}

struct envholder {
  ZLVenv *env = nullptr;
  envholder() {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
  }
  ~envholder() { ZLVfreeenv(env); }
};

struct solved {
  int rc = -1;
  int status = 0;
  double obj = 0;
  std::vector<double> x;
};

// Solves the model at default settings but for the given parameters; the point keeps the first
// n columns.
solved solve(ZLVmodel *model, int n, const std::vector<std::pair<const char *, int>> &pars) {
  solved s;
  ZLVenv *me = ZLVgetenv(model);
  ZLVsetdblparam(me, "MIPGap", 0);
  ZLVsetdblparam(me, "MIPGapAbs", 0);
  for (const auto &[name, v] : pars) EXPECT_EQ(ZLVsetintparam(me, name, v), 0) << name;
  s.rc = ZLVoptimize(model);
  if (s.rc != 0) return s;
  ZLVgetintattr(model, "Status", &s.status);
  if (s.status != ZLV_OPTIMAL) return s;
  ZLVgetdblattr(model, "ObjVal", &s.obj);
  s.x.resize(n);
  ZLVgetdblattrarray(model, "X", 0, n, s.x.data());
  return s;
}

// The solve reaches the enumerated optimum with a point that satisfies the original model
// within the feasibility tolerance.
void expectoptimal(const imodel &m, const solved &s) {
  double best = 0;
  const bool feasible = enumerate(m, &best);
  ASSERT_EQ(s.rc, 0);
  if (!feasible) {
    EXPECT_TRUE(s.status == ZLV_INFEASIBLE || s.status == ZLV_INF_OR_UNBD) << s.status;
    return;
  }
  ASSERT_EQ(s.status, ZLV_OPTIMAL);
  EXPECT_NEAR(s.obj, best, 1e-6);
  EXPECT_LE(violation(m, s.x), 1e-6);
}

// Every point of the box is feasible for the original model exactly when it is feasible for the
// rewritten one with the new columns set by their defining rows (each row holds one new
// column).
void expectsameset(const imodel &m, ZLVmodel *copy) {
  const int n0 = static_cast<int>(m.obj.size());
  int n = 0, rows = 0, nq = 0;
  ZLVgetintattr(copy, "NumVars", &n);
  ZLVgetintattr(copy, "NumConstrs", &rows);
  ZLVgetintattr(copy, "NumQConstrs", &nq);
  std::vector<double> lb(n), ub(n);
  ZLVgetdblattrarray(copy, "LB", 0, n, lb.data());
  ZLVgetdblattrarray(copy, "UB", 0, n, ub.data());
  struct lrow {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
  };
  std::vector<lrow> lin(rows);
  for (int r = 0; r < rows; ++r) {
    int nz = 0, beg[1] = {0};
    ZLVgetconstrs(copy, &nz, nullptr, nullptr, nullptr, r, 1);
    lin[r].ind.resize(nz + 1);
    lin[r].val.resize(nz + 1);
    ZLVgetconstrs(copy, &nz, beg, lin[r].ind.data(), lin[r].val.data(), r, 1);
    lin[r].ind.resize(nz);
    lin[r].val.resize(nz);
    ZLVgetcharattrelement(copy, "Sense", r, &lin[r].sense);
    ZLVgetdblattrelement(copy, "RHS", r, &lin[r].rhs);
  }
  imodel rw;
  rw.lb = lb;
  rw.ub = ub;
  rw.obj.assign(n, 0.0);
  for (int k = 0; k < nq; ++k) {
    int nl = 0, nt = 0;
    ZLVgetqconstr(copy, k, &nl, nullptr, nullptr, &nt, nullptr, nullptr, nullptr);
    std::vector<int> li(nl + 1), a(nt + 1), b(nt + 1);
    std::vector<double> lv(nl + 1), v(nt + 1);
    ZLVgetqconstr(copy, k, &nl, li.data(), lv.data(), &nt, a.data(), b.data(), v.data());
    qdef q;
    for (int t = 0; t < nl; ++t) q.lin.emplace_back(li[t], lv[t]);
    for (int t = 0; t < nt; ++t) q.quad.emplace_back(a[t], b[t], v[t]);
    ZLVgetcharattrelement(copy, "QCSense", k, &q.sense);
    ZLVgetdblattrelement(copy, "QCRHS", k, &q.rhs);
    rw.qcs.push_back(q);
  }
  std::vector<double> x(m.lb);
  int inside = 0, outside = 0;
  while (true) {
    std::vector<double> y(x);
    y.resize(n, 0.0);
    double v = 0;
    for (const lrow &r : lin) {
      int open = -1;
      double act = 0, coef = 0;
      for (size_t k = 0; k < r.ind.size(); ++k) {
        if (r.ind[k] >= n0 && open < 0) {
          open = r.ind[k];
          coef = r.val[k];
        } else {
          act += r.val[k] * y[r.ind[k]];
        }
      }
      ASSERT_GE(open, 0) << "a row without a new column";
      y[open] = (r.rhs - act) / coef;
    }
    for (int j = 0; j < n; ++j) v = std::max({v, lb[j] - y[j], y[j] - ub[j]});
    for (const qdef &q : rw.qcs) {
      const double a = activity(q, y);
      v = std::max(
          v, q.sense == '<' ? a - q.rhs : (q.sense == '>' ? q.rhs - a : std::fabs(a - q.rhs)));
    }
    const bool accepted = violation(m, x) <= 1e-9;
    ++*(accepted ? &inside : &outside);
    EXPECT_EQ(accepted, v <= 1e-9) << "point " << x[0] << " " << x[1] << " " << x[2];
    size_t j = 0;
    while (j < x.size() && x[j] >= m.ub[j]) ++j;
    if (j == x.size()) break;
    for (size_t k = 0; k < j; ++k) x[k] = m.lb[k];
    x[j] += 1;
  }
  // Hand cases have points on both sides; seeded ones may not.
  if (m.name.rfind("seeded", 0) != 0) {
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
  }
}

// The quadratic constraints of a model in the form the search holds as a cone: no linear part,
// right-hand side at most 0, positive squares and one negative term on non-negative columns.
int conecount(ZLVmodel *model) {
  int n = 0, nq = 0, cones = 0;
  ZLVgetintattr(model, "NumVars", &n);
  ZLVgetintattr(model, "NumQConstrs", &nq);
  std::vector<double> lb(n);
  ZLVgetdblattrarray(model, "LB", 0, n, lb.data());
  for (int k = 0; k < nq; ++k) {
    int nl = 0, nt = 0;
    ZLVgetqconstr(model, k, &nl, nullptr, nullptr, &nt, nullptr, nullptr, nullptr);
    std::vector<int> li(nl + 1), a(nt + 1), b(nt + 1);
    std::vector<double> lv(nl + 1), v(nt + 1);
    ZLVgetqconstr(model, k, &nl, li.data(), lv.data(), &nt, a.data(), b.data(), v.data());
    double rhs = 0;
    char sense = '<';
    ZLVgetdblattrelement(model, "QCRHS", k, &rhs);
    ZLVgetcharattrelement(model, "QCSense", k, &sense);
    int negatives = 0;
    bool cone = nl == 0 && rhs <= 0 && nt >= 2 && sense == '<';
    for (int t = 0; t < nt && cone; ++t) {
      if (v[t] > 0) {
        cone = a[t] == b[t];
      } else {
        ++negatives;
        cone = lb[a[t]] >= 0 && lb[b[t]] >= 0;
      }
    }
    if (cone && negatives == 1) ++cones;
  }
  return cones;
}

struct pass {
  int rc = -1;
  int added = 0;  // columns added
  int cones = 0;  // quadratic constraints in cone form
  int qcs = 0;
};

// One linearization pass on a copy of the model; with solve set the rewritten copy is solved
// without presolve and checked against the original model.
pass onepass(const imodel &m, int toconvex, bool check) {
  pass out;
  envholder e;
  ZLVmodel *model = build(e.env, m);
  ZLVmodel *copy = nullptr;
  EXPECT_EQ(ZLVcopymodeltoenv(model, e.env, &copy), 0);
  for (ZLVenv *env : {ZLVgetenv(model), ZLVgetenv(copy)}) {
    EXPECT_EQ(ZLVsetintparam(env, "ZELV_PAR_PREQTOCONVEX", toconvex), 0);
  }
  int fa = 0, fb = 0;
  out.rc = zelvon::preqtermson(model, copy, 0, &fa, &fb, nullptr);
  if (out.rc == 0) {
    int n = 0;
    ZLVgetintattr(copy, "NumVars", &n);
    ZLVgetintattr(copy, "NumQConstrs", &out.qcs);
    out.added = n - static_cast<int>(m.obj.size());
    out.cones = conecount(copy);
    if (check) {
      // The product columns of the other routes have no defining equalities; the split of a
      // signed head into two parts of an SOS1 set has no single column per row.
      int sos = 0;
      ZLVgetintattr(copy, "NumSOS", &sos);
      if (out.cones > 0 && sos == 0) expectsameset(m, copy);
      const solved s = solve(copy, static_cast<int>(m.obj.size()), {{"Presolve", 0}});
      expectoptimal(m, s);
    }
  }
  ZLVfreemodel(copy);
  ZLVfreemodel(model);
  return out;
}

imodel box(const std::string &name, std::vector<double> lb, std::vector<double> ub,
           std::vector<double> obj, int sense) {
  imodel m;
  m.name = name;
  m.lb = std::move(lb);
  m.ub = std::move(ub);
  m.obj = std::move(obj);
  m.sense = sense;
  return m;
}

struct shapecase {
  imodel m;
  int added;  // new columns of the cone form
};

std::vector<shapecase> shapecases() {
  std::vector<shapecase> t;
  {
    // x^2 + y^2 - (t - 2)^2 <= -4 with t - 2 in [1, 4]: the head t - 2.
    imodel m = box("negative square, shifted head", {-3, -3, 3}, {3, 3, 6}, {1, 1, 0}, -1);
    m.qcs.push_back({{{2, 4}}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0});
    t.push_back({m, 1});
  }
  {
    // The same with t - 2 in [-6, -1]: the head is 2 - t.
    imodel m = box("negative square, negative head", {-3, -3, -4}, {3, 3, 1}, {1, 2, 1}, -1);
    m.qcs.push_back({{{2, 4}}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0});
    t.push_back({m, 1});
  }
  {
    // (x + 1)^2 + y^2 - (t - 2)^2 <= -3, written with its linear terms and as a '>' row.
    imodel m = box("negative square, shifted members", {-4, -3, 3}, {3, 3, 7}, {1, -1, 1}, -1);
    m.qcs.push_back({{{0, -2}, {2, -4}}, {{0, 0, -1}, {1, 1, -1}, {2, 2, 1}}, '>', 0});
    t.push_back({m, 2});
  }
  {
    // x^2 + y^2 - (u - 3)(v - 2) <= -6 with u - 3, v - 2 in [1, 5].
    imodel m = box("private product", {-3, -3, 4, 3}, {3, 3, 8, 7}, {1, 1, -1, -1}, -1);
    m.qcs.push_back({{{2, 2}, {3, 3}}, {{0, 0, 1}, {1, 1, 1}, {2, 3, -1}}, '<', 0});
    t.push_back({m, 2});
  }
  {
    // The same with both factors negative: the heads are 3 - u and 2 - v.
    imodel m =
        box("private product, negative factors", {-3, -3, -6, -5}, {3, 3, 2, 1}, {1, 1, 1, 1}, -1);
    m.qcs.push_back({{{2, 2}, {3, 3}}, {{0, 0, 1}, {1, 1, 1}, {2, 3, -1}}, '<', 0});
    t.push_back({m, 2});
  }
  {
    // x y - x^2 + z^2 - 2 y <= -5: (x - 2)((y - 4) - (x - 2)) + z^2 <= -1 with x - 2 >= 1.
    imodel m = box("two-column block", {3, 0, -3}, {5, 8, 3}, {-1, 1, 1}, -1);
    m.qcs.push_back({{{1, -2}}, {{0, 1, 1}, {0, 0, -1}, {2, 2, 1}}, '<', -5});
    t.push_back({m, 2});
  }
  {
    // -x^2 + 3 x y + y^2 + z^2 <= -1: an indefinite block of three terms.
    imodel m = box("three-term block", {5, 0, -3}, {8, 1, 3}, {-1, 1, 1}, -1);
    m.qcs.push_back({{}, {{0, 0, -1}, {0, 1, 3}, {1, 1, 1}, {2, 2, 1}}, '<', -1});
    t.push_back({m, 2});
  }
  {
    // x^2 + u y1 + 2 u y2 + y1 + 2 y2 + 3 u <= -3: x^2 + (u + 1)(y1 + 2 y2 + 3) <= 0.
    imodel m = box("hub column", {-2, 0, -4, -4}, {2, 3, 1, 1}, {1, 1, 1, 1}, -1);
    m.qcs.push_back({{{2, 1}, {3, 2}, {1, 3}}, {{0, 0, 1}, {1, 2, 1}, {1, 3, 2}}, '<', -3});
    t.push_back({m, 2});
  }
  {
    // a b + b c - a c <= 0: (a + c)(b - c) + c^2 <= 0.
    imodel m = box("triangle of products", {1, 0, 0}, {3, 4, 4}, {1, 1, 1}, -1);
    m.qcs.push_back({{}, {{0, 1, 1}, {1, 2, 1}, {0, 2, -1}}, '<', 0});
    t.push_back({m, 2});
  }
  {
    // The same with a from 0: A = a + c reaches 0 and A - B = a - b + 2 c changes sign, so the
    // cone holds for |A - B| = p + m, with p - m = A - B and p, m an SOS1 pair.
    imodel m = box("triangle of products through zero", {0, 0, 0}, {3, 4, 4}, {1, 1, 1}, -1);
    m.qcs.push_back({{}, {{0, 1, 1}, {1, 2, 1}, {0, 2, -1}}, '<', 0});
    t.push_back({m, 4});
  }
  {
    // The same where s (A - B) = (a - b + 2 c) / 2 reaches -10 but only 3 upwards: its absolute
    // value w0 needs the bound 10, and the optimum (0, 20, 0) sits there.
    imodel m = box("triangle of products, long negative head", {0, 0, 0}, {2, 20, 2}, {1, 1, 1}, -1);
    m.qcs.push_back({{}, {{0, 1, 1}, {1, 2, 1}, {0, 2, -1}}, '<', 0});
    t.push_back({m, 4});
  }
  {
    // The same with c binary: at c = 1, A > 0 > B, so the negative part m is 0 there.
    imodel m = box("triangle of products through zero, binary c", {0, 0, 0}, {3, 4, 1}, {1, 2, 3}, -1);
    m.types = {'I', 'I', 'B'};
    m.qcs.push_back({{}, {{0, 1, 1}, {1, 2, 1}, {0, 2, -1}}, '<', 0});
    t.push_back({m, 4});
  }
  return t;
}

// Each shape is written as a cone over its new columns; the rewritten model and the whole solve
// reach the enumerated optimum, and without the completion the constraint keeps its old route.
TEST(ShapeCone, EachShapeIsACone) {
  int presolvedcones = 0;
  for (const shapecase &c : shapecases()) {
    SCOPED_TRACE(c.m.name);
    const pass p = onepass(c.m, -1, true);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.added, c.added);
    EXPECT_EQ(p.qcs, 1);
    EXPECT_EQ(p.cones, 1);
    const pass off = onepass(c.m, 0, false);
    ASSERT_EQ(off.rc, 0);
    EXPECT_EQ(off.cones, 0);
    for (int toconvex : {-1, 0}) {
      SCOPED_TRACE(toconvex);
      envholder e;
      ZLVmodel *model = build(e.env, c.m);
      expectoptimal(c.m, solve(model, static_cast<int>(c.m.obj.size()),
                               {{"ZELV_PAR_PREQTOCONVEX", toconvex}}));
      ZLVfreemodel(model);
    }
    // Through the whole presolve the shape reaches the presolved model as a cone.
    envholder e;
    ZLVmodel *model = build(e.env, c.m);
    zelvon::workctr work{};
    zelvon::workctrinit(&work, 0);
    int status = -1;
    ASSERT_EQ(zelvon::prepresolve(model, 1, nullptr, &work, &status), 0);
    if (model->presolved != nullptr) presolvedcones += conecount(model->presolved);
    ZLVfreemodel(model);
  }
  // Most of them: the reductions before the linearization may already have settled a constraint.
  EXPECT_GE(presolvedcones, 4);
}

// Continuous columns: max x + y with x^2 + y^2 - t^2 + 4 t <= 0, t in [3, 6], reaches
// x = y = sqrt(6) at t = 6, with and without the cone form, and its point holds the constraint.
TEST(ShapeCone, ContinuousConeReachesItsOptimum) {
  imodel m = box("continuous cone", {-3, -3, 3}, {3, 3, 6}, {1, 1, 0}, -1);
  m.types = {'C', 'C', 'C'};
  m.qcs.push_back({{{2, 4}}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0});
  EXPECT_EQ(onepass(m, -1, false).cones, 1);
  for (int toconvex : {-1, 0}) {
    SCOPED_TRACE(toconvex);
    envholder e;
    ZLVmodel *model = build(e.env, m);
    const solved s = solve(model, 3, {{"ZELV_PAR_PREQTOCONVEX", toconvex}});
    ZLVfreemodel(model);
    ASSERT_EQ(s.rc, 0);
    ASSERT_EQ(s.status, ZLV_OPTIMAL);
    EXPECT_NEAR(s.obj, 2 * std::sqrt(6.0), 1e-5);
    EXPECT_LE(activity(m.qcs[0], s.x), 1e-6);
  }
}

// The triangle whose first factor reaches 0, max a + b + c with a b + b c - a c <= 0 over
// [0, 3] x [0, 4] x [0, 4]. With continuous columns (b <= a c / (a + c) grows with a and c: the
// optimum is 3 + 12/7 + 4 = 61/7) the constraint keeps its product columns, and NonConvex 0
// refuses it. With integer columns its cone form with the SOS1 split needs no non-convex search:
// NonConvex 0 solves it to the enumerated optimum.
TEST(ShapeCone, SignedTriangleSplitsWithIntegerColumns) {
  imodel m = box("triangle through zero", {0, 0, 0}, {3, 4, 4}, {1, 1, 1}, -1);
  m.qcs.push_back({{}, {{0, 1, 1}, {1, 2, 1}, {0, 2, -1}}, '<', 0});
  for (int nonconvex : {-1, 0}) {
    SCOPED_TRACE(nonconvex);
    envholder e;
    ZLVmodel *model = build(e.env, m);
    expectoptimal(m, solve(model, 3, {{"NonConvex", nonconvex}}));
    ZLVfreemodel(model);
  }
  m.types = {'C', 'C', 'C'};
  EXPECT_EQ(onepass(m, -1, false).cones, 0);
  envholder e;
  ZLVmodel *model = build(e.env, m);
  const solved s = solve(model, 3, {});
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(s.status, ZLV_OPTIMAL);
  EXPECT_NEAR(s.obj, 61.0 / 7.0, 1e-5);
  EXPECT_LE(activity(m.qcs[0], s.x), 1e-5);
  ZLVfreemodel(model);
  model = build(e.env, m);
  EXPECT_EQ(solve(model, 3, {{"NonConvex", 0}}).rc, ZLV_ERROR_Q_NOT_PSD);
  ZLVfreemodel(model);
}

// A head whose shifted interval holds 0 inside is no cone: the completion refuses it and the
// constraint keeps its old route, with the same optimum.
TEST(ShapeCone, HeadThroughZeroIsRefused) {
  imodel m = box("head through zero", {-3, -3, 0}, {3, 3, 6}, {1, 1, 1}, -1);
  m.qcs.push_back({{{2, 4}}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0});
  const pass p = onepass(m, -1, true);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.cones, 0);
  envholder e;
  ZLVmodel *model = build(e.env, m);
  expectoptimal(m, solve(model, 3, {}));
  ZLVfreemodel(model);
}

// A semi-continuous head may also be 0, outside the interval its cone column would get: such a
// constraint keeps its old route.
TEST(ShapeCone, SemicontinuousHeadIsLeftAlone) {
  imodel m = shapecases()[0].m;
  m.types = {'I', 'I', 'S'};
  const pass p = onepass(m, -1, false);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.cones, 0);
}

// Seeded tiny models of the shapes' families with random coefficients, shifts and boxes, and
// fully random non-convex inequalities besides: solved at default settings, with and without the
// cone forms, they reach the enumerated optimum.
TEST(ShapeCone, SeededModelsReachTheEnumeratedOptimum) {
  std::mt19937_64 gen(70105);
  auto pick = [&](int lo, int hi) {
    return static_cast<double>(lo + static_cast<int>(gen() % static_cast<uint64_t>(hi - lo + 1)));
  };
  int fired = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int family = trial % 6;
    imodel m;
    m.name = "seeded " + std::to_string(trial);
    m.sense = trial % 2 == 0 ? 1 : -1;
    const int n = family == 5 ? 3 : 4;
    for (int j = 0; j < n; ++j) {
      const double lo = pick(-3, 2);
      m.lb.push_back(lo);
      m.ub.push_back(lo + pick(1, 3));
      m.obj.push_back(pick(-2, 2));
    }
    qdef q;
    switch (family) {
      case 0:  // squares below a shifted square
        q.quad = {{0, 0, pick(1, 2)}, {1, 1, 1}, {3, 3, -pick(1, 2)}};
        q.lin = {{3, pick(-6, 6)}, {0, pick(-2, 2)}};
        q.rhs = pick(-4, 0);
        break;
      case 1:  // squares below a product of shifted columns
        q.quad = {{0, 0, 1}, {1, 1, pick(1, 2)}, {2, 3, -pick(1, 2)}};
        q.lin = {{2, pick(-4, 4)}, {3, pick(-4, 4)}};
        q.rhs = pick(-4, 0);
        break;
      case 2:  // a two-column block and a square
        q.quad = {{0, 1, pick(1, 3)}, {0, 0, -1}, {2, 2, 1}};
        q.lin = {{1, pick(-3, 3)}};
        q.rhs = pick(-6, 0);
        break;
      case 3:  // a hub column
      {
        const double a = pick(1, 2), rho = pick(-2, 2);
        q.quad = {{0, 0, 1}, {1, 2, 1}, {1, 3, a}};
        q.lin = {{2, rho}, {3, a * rho}, {1, pick(-3, 3)}};
        q.rhs = pick(-4, 0);
        break;
      }
      case 4:  // anything, non-convex most of the time
        for (int i = 0; i < n; ++i) {
          for (int j = i; j < n; ++j) {
            if (gen() % 3 == 0) q.quad.emplace_back(i, j, pick(-2, 2));
          }
          if (gen() % 2 == 0) q.lin.emplace_back(i, pick(-2, 2));
        }
        if (q.quad.empty()) q.quad.emplace_back(0, 1, -1);
        q.rhs = pick(-2, 2);
        break;
      default:  // a triangle of products over non-negative columns
        // Now and then a from 0, where the cone needs the split of its signed head.
        for (int j = 0; j < n; ++j) {
          m.lb[j] = std::max(m.lb[j], j == 0 && trial % 12 != 5 ? 1.0 : 0.0);
          m.ub[j] = std::max(m.ub[j], m.lb[j] + 1);
        }
        q.quad = {{0, 1, pick(1, 2)}, {1, 2, pick(1, 2)}, {0, 2, -pick(1, 2)}};
        q.rhs = 0;
        break;
    }
    if (trial % 4 == 3) {
      // The same constraint as a '>' row.
      for (auto &[i, j, v] : q.quad) v = -v;
      for (auto &[j, v] : q.lin) v = -v;
      q.rhs = -q.rhs;
      q.sense = '>';
    }
    m.qcs.push_back(q);
    SCOPED_TRACE(m.name + " family " + std::to_string(family));
    const pass p = onepass(m, -1, true);
    ASSERT_EQ(p.rc, 0);
    fired += p.cones > 0 ? 1 : 0;
    for (int toconvex : {-1, 0}) {
      SCOPED_TRACE(toconvex);
      envholder e;
      ZLVmodel *model = build(e.env, m);
      expectoptimal(m, solve(model, n, {{"ZELV_PAR_PREQTOCONVEX", toconvex}}));
      ZLVfreemodel(model);
    }
  }
  // The families reach the cone forms often.
  EXPECT_GE(fired, 10);
}

}  // namespace
