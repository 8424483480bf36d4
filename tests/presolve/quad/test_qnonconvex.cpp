// Non-convex quadratic parts when NonConvex allows them: the quadratic rewrite of the presolved
// model leaves linear rows, convex quadratic constraints and rows with a single product term,
// through product columns that such rows define. Checked by sampling points of the box: the
// point extended by its products satisfies the rewritten model exactly when it satisfies the
// original one, with the same objective value, and moving a product column the way its
// definition lets it move never admits a point that the original model refuses.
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

// A model over a box; types empty for continuous columns. solvefor[k] >= 0 names a column that
// stands linearly, with coefficient 1, in equality k only: the sampler sets it from the others
// so that sampled points lie on the equality.
struct ncmodel {
  std::string name;
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<char> types;
  std::vector<term> qobj;
  std::vector<qdef> qcs;
  std::vector<int> solvefor;
};

// The rewritten model as read back through the interface.
struct lrow {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};
struct qrow {
  std::vector<int> ind;
  std::vector<double> val;
  std::vector<term> quad;
  char sense;
  double rhs;
};
struct flat {
  int n = 0;
  int sense = 1;
  int nsos = 0;
  std::vector<double> lb, ub, obj;
  double objcon = 0;
  std::vector<term> qobj;
  std::vector<lrow> rows;
  std::vector<qrow> qcs;
};

double side(char s, double act, double rhs) {
  if (s == '<') return act - rhs;
  if (s == '>') return rhs - act;
  return std::fabs(act - rhs);
}

double quadvalue(const std::vector<term> &t, const std::vector<double> &x) {
  double v = 0;
  for (const auto &[i, j, c] : t) v += c * x[i] * x[j];
  return v;
}

double objective(const ncmodel &m, const std::vector<double> &x) {
  double f = quadvalue(m.qobj, x);
  for (size_t j = 0; j < m.obj.size(); ++j) f += m.obj[j] * x[j];
  return f;
}

// Largest violation of the original constraints (bounds included).
double violation(const ncmodel &m, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) v = std::max({v, m.lb[j] - x[j], x[j] - m.ub[j]});
  for (const qdef &q : m.qcs) {
    double a = quadvalue(q.quad, x);
    for (const auto &[j, c] : q.lin) a += c * x[j];
    v = std::max(v, side(q.sense, a, q.rhs));
  }
  return v;
}

double violation(const flat &f, const std::vector<double> &x) {
  double v = 0;
  for (int j = 0; j < f.n; ++j) v = std::max({v, f.lb[j] - x[j], x[j] - f.ub[j]});
  for (const lrow &r : f.rows) {
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
    v = std::max(v, side(r.sense, a, r.rhs));
  }
  for (const qrow &q : f.qcs) {
    double a = quadvalue(q.quad, x);
    for (size_t k = 0; k < q.ind.size(); ++k) a += q.val[k] * x[q.ind[k]];
    v = std::max(v, side(q.sense, a, q.rhs));
  }
  return v;
}

double objective(const flat &f, const std::vector<double> &x) {
  double v = f.objcon + quadvalue(f.qobj, x);
  for (int j = 0; j < f.n; ++j) v += f.obj[j] * x[j];
  return v;
}

flat readback(ZLVmodel *p) {
  flat f;
  int m = 0, nq = 0, nqnz = 0;
  EXPECT_EQ(ZLVgetintattr(p, "NumVars", &f.n), 0);
  EXPECT_EQ(ZLVgetintattr(p, "NumConstrs", &m), 0);
  EXPECT_EQ(ZLVgetintattr(p, "NumQConstrs", &nq), 0);
  EXPECT_EQ(ZLVgetintattr(p, "NumSOS", &f.nsos), 0);
  EXPECT_EQ(ZLVgetintattr(p, "ModelSense", &f.sense), 0);
  f.lb.resize(f.n);
  f.ub.resize(f.n);
  f.obj.resize(f.n);
  EXPECT_EQ(ZLVgetdblattrarray(p, "LB", 0, f.n, f.lb.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(p, "UB", 0, f.n, f.ub.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(p, "Obj", 0, f.n, f.obj.data()), 0);
  EXPECT_EQ(ZLVgetdblattr(p, "ObjCon", &f.objcon), 0);
  EXPECT_EQ(ZLVgetq(p, &nqnz, nullptr, nullptr, nullptr), 0);
  std::vector<int> qr(nqnz + 1), qc(nqnz + 1);
  std::vector<double> qv(nqnz + 1);
  EXPECT_EQ(ZLVgetq(p, &nqnz, qr.data(), qc.data(), qv.data()), 0);
  for (int k = 0; k < nqnz; ++k) f.qobj.emplace_back(qr[k], qc[k], qv[k]);
  for (int r = 0; r < m; ++r) {
    lrow row;
    int nz = 0, beg[1] = {0};
    EXPECT_EQ(ZLVgetconstrs(p, &nz, nullptr, nullptr, nullptr, r, 1), 0);
    row.ind.resize(nz + 1);
    row.val.resize(nz + 1);
    EXPECT_EQ(ZLVgetconstrs(p, &nz, beg, row.ind.data(), row.val.data(), r, 1), 0);
    row.ind.resize(nz);
    row.val.resize(nz);
    EXPECT_EQ(ZLVgetcharattrelement(p, "Sense", r, &row.sense), 0);
    EXPECT_EQ(ZLVgetdblattrelement(p, "RHS", r, &row.rhs), 0);
    f.rows.push_back(row);
  }
  for (int k = 0; k < nq; ++k) {
    qrow q;
    int nl = 0, nt = 0;
    EXPECT_EQ(ZLVgetqconstr(p, k, &nl, nullptr, nullptr, &nt, nullptr, nullptr, nullptr), 0);
    q.ind.resize(nl + 1);
    q.val.resize(nl + 1);
    std::vector<int> a(nt + 1), b(nt + 1);
    std::vector<double> v(nt + 1);
    EXPECT_EQ(ZLVgetqconstr(p, k, &nl, q.ind.data(), q.val.data(), &nt, a.data(), b.data(),
                            v.data()),
              0);
    q.ind.resize(nl);
    q.val.resize(nl);
    for (int t = 0; t < nt; ++t) q.quad.emplace_back(a[t], b[t], v[t]);
    EXPECT_EQ(ZLVgetcharattrelement(p, "QCSense", k, &q.sense), 0);
    EXPECT_EQ(ZLVgetdblattrelement(p, "QCRHS", k, &q.rhs), 0);
    f.qcs.push_back(q);
  }
  return f;
}

// A row with one product term, or one square: what the spatial search takes as a product row.
bool productrow(const qrow &q) { return q.quad.size() == 1; }

// A sum of squares below one square of a nonnegative column or below a product with a factor of
// one sign (the constraint then fixes the sign of the other), right-hand side at most 0: a
// second-order cone, which stays for the cone form.
bool conerow(const qrow &q, const std::vector<double> &lb, const std::vector<double> &ub) {
  if (!q.ind.empty() || q.sense == '=') return false;
  const double sign = q.sense == '>' ? -1.0 : 1.0;
  if (sign * q.rhs > 0) return false;
  int negatives = 0;
  for (const auto &[i, j, c] : q.quad) {
    if (i == j && sign * c >= 0) continue;
    ++negatives;
    if (i == j && lb[i] < 0) return false;
    const auto onesign = [&](int k) { return lb[k] >= 0 || ub[k] <= 0; };
    if (i != j && !onesign(i) && !onesign(j)) return false;
  }
  return negatives <= 1;
}

// Several terms: the constraint must be convex on its side, sampled over random directions.
bool sampledconvex(const qrow &q, int n, std::mt19937_64 &gen) {
  if (q.sense == '=') return false;
  const double sign = q.sense == '>' ? -1.0 : 1.0;
  std::normal_distribution<double> g(0, 1);
  for (int s = 0; s < 400; ++s) {
    std::vector<double> v(n);
    double norm = 0;
    for (double &e : v) {
      e = g(gen);
      norm += e * e;
    }
    if (sign * quadvalue(q.quad, v) < -1e-9 * norm) return false;
  }
  return true;
}

// The values of the columns that the rewrite added, at the point x of the original columns.
// Equalities give them first: a single-product row a w + q x_i x_j = 0 over columns with values,
// or a linear equality in which w is the only column without a value. A column left over is
// bounded by single-product inequalities a w + q x_i x_j (sense) 0; each of them gives a
// candidate value (the one that defines the column among them, and rows that only use the
// column), and of all combinations of candidates the first one that the rewritten model accepts
// is taken, else the first one. dir[j] tells which way column j may move with its candidate row
// still met (+1, -1, or 0). The epigraph column is given by the caller.
bool extend(const flat &f, int n0, std::vector<double> &x, std::vector<int> &dir,
            std::vector<bool> &known) {
  auto single = [&](const qrow &q, int *w, double *value, int *way) {
    if (q.ind.size() != 1 || q.quad.size() != 1 || q.rhs != 0.0) return false;
    *w = q.ind[0];
    const auto [i, j, c] = q.quad[0];
    if (*w < n0 || known[*w] || !known[i] || !known[j] || *w == i || *w == j) return false;
    const double a = q.val[0];
    *value = -c * x[i] * x[j] / a;
    const double s = q.sense == '<' ? -1.0 : (q.sense == '>' ? 1.0 : 0.0);
    *way = static_cast<int>(s * (a > 0 ? 1 : -1));
    return true;
  };
  auto equalities = [&] {
    for (bool progress = true; progress;) {
      progress = false;
      for (const qrow &q : f.qcs) {
        int w = -1, way = 0;
        double value = 0;
        if (q.sense != '=' || !single(q, &w, &value, &way)) continue;
        x[w] = value;
        known[w] = true;
        progress = true;
      }
      for (const lrow &r : f.rows) {
        if (r.sense != '=') continue;
        int open = -1, count = 0;
        double act = 0, coef = 0;
        for (size_t k = 0; k < r.ind.size(); ++k) {
          if (known[r.ind[k]]) {
            act += r.val[k] * x[r.ind[k]];
          } else {
            open = r.ind[k];
            coef = r.val[k];
            ++count;
          }
        }
        if (count != 1 || open < n0) continue;
        x[open] = (r.rhs - act) / coef;
        known[open] = true;
        progress = true;
      }
    }
  };
  equalities();
  std::vector<int> open;
  std::vector<std::vector<std::pair<double, int>>> cands;
  for (int j = n0; j < f.n; ++j) {
    if (known[j]) continue;
    open.push_back(j);
    cands.emplace_back();
  }
  for (const qrow &q : f.qcs) {
    int w = -1, way = 0;
    double value = 0;
    if (q.sense == '=' || !single(q, &w, &value, &way)) continue;
    const auto at = std::find(open.begin(), open.end(), w) - open.begin();
    cands[at].emplace_back(value, way);
  }
  size_t combos = 1;
  for (const auto &c : cands) {
    if (c.empty()) return false;
    combos = std::min<size_t>(combos * c.size(), 4096);
  }
  for (size_t pick = 0; pick < combos; ++pick) {
    size_t rest = pick;
    for (size_t k = 0; k < open.size(); ++k) {
      const auto &[value, way] = cands[k][rest % cands[k].size()];
      rest /= cands[k].size();
      x[open[k]] = value;
      dir[open[k]] = way;
    }
    if (violation(f, x) <= 1e-9) break;
    if (pick + 1 == combos) {
      for (size_t k = 0; k < open.size(); ++k) {
        x[open[k]] = cands[k][0].first;
        dir[open[k]] = cands[k][0].second;
      }
    }
  }
  return true;
}

// The model of the definition in the environment.
ZLVmodel *buildmodel(ZLVenv *env, const ncmodel &m) {
  const int n = static_cast<int>(m.obj.size());
  std::vector<double> obj = m.obj, lb = m.lb, ub = m.ub;
  std::vector<char> types = m.types;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, m.name.c_str(), n, obj.data(), lb.data(), ub.data(),
                        types.empty() ? nullptr : types.data(), nullptr),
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
  if (!m.qobj.empty()) {
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (const auto &[i, j, v] : m.qobj) qi.push_back(i), qj.push_back(j), qv.push_back(v);
    EXPECT_EQ(ZLVaddqpterms(model, static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data()),
              0);
  }
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return model;
}

struct rewritten {
  int rc = -1;
  int flaga = -1, flagb = -1;
  flat f;
  std::string message;
};

// The whole quadratic step on a copy of the model, or (onepass) one linearization pass only.
rewritten rewrite(const ncmodel &m, int nonconvex, int linearize = -1, int form = -1,
                  int rotcone = -1, bool onepass = false) {
  rewritten out;
  ZLVenv *env = nullptr;
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  EXPECT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = buildmodel(env, m);
  ZLVmodel *copy = nullptr;
  EXPECT_EQ(ZLVcopymodeltoenv(model, env, &copy), 0);
  // The presolve's reductions run with NonConvex -1 in place of 0, and the presolved model's
  // environment keeps that value: the user's setting is the one that counts.
  EXPECT_EQ(ZLVsetintparam(ZLVgetenv(model), "NonConvex", nonconvex), 0);
  EXPECT_EQ(ZLVsetintparam(ZLVgetenv(copy), "NonConvex", nonconvex == 0 ? -1 : nonconvex), 0);
  for (ZLVenv *e : {ZLVgetenv(model), ZLVgetenv(copy)}) {
    EXPECT_EQ(ZLVsetintparam(e, "PreQLinearize", linearize), 0);
    EXPECT_EQ(ZLVsetintparam(e, "PreMIQCPForm", form), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROTCONEASBILIN", rotcone), 0);
  }
  if (onepass) {
    out.rc = zelvon::preqtermson(model, copy, 0, &out.flaga, &out.flagb, nullptr);
  } else {
    out.rc = zelvon::preqobjtoconstron(model, copy, nullptr, 0, 0, -1, nullptr);
  }
  if (out.rc != 0) out.message = ZLVgeterrormsg(ZLVgetenv(model));
  if (out.rc == 0) out.f = readback(copy);
  ZLVfreemodel(copy);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return out;
}

// The rewritten model holds linear rows, convex quadratic constraints and product rows only,
// and agrees with the original model on sampled points of the box. *inside and *outside count
// the sampled points that the original model accepts and refuses.
void expectequivalent(const ncmodel &m, const flat &f, std::mt19937_64 &gen, int *inside,
                      int *outside) {
  *inside = *outside = 0;
  const int n0 = static_cast<int>(m.obj.size());
  ASSERT_GE(f.n, n0);
  EXPECT_EQ(f.nsos, 0);
  EXPECT_TRUE(f.qobj.empty() || !m.qobj.empty());
  for (const qrow &q : f.qcs) {
    std::string text;
    for (const auto &[i, j, c] : q.quad) {
      text += " " + std::to_string(c) + " x" + std::to_string(i) + " x" + std::to_string(j);
    }
    for (size_t k = 0; k < q.ind.size(); ++k) {
      text += " " + std::to_string(q.val[k]) + " x" + std::to_string(q.ind[k]);
    }
    EXPECT_TRUE(productrow(q) || sampledconvex(q, f.n, gen) || conerow(q, f.lb, f.ub))
        << text << " " << q.sense << " " << q.rhs;
  }
  // The objective moved into a constraint on a new column, the one new column with a cost: the
  // cost times the column is the quadratic part.
  int epigraph = -1;
  if (!m.qobj.empty() && f.qobj.empty()) {
    for (int j = n0; j < f.n && epigraph < 0; ++j) {
      if (f.obj[j] != 0) epigraph = j;
    }
    ASSERT_GE(epigraph, 0) << "the objective's terms are gone without an epigraph column";
  }
  std::uniform_real_distribution<double> u(0, 1);
  for (int s = 0; s < 300; ++s) {
    std::vector<double> x(f.n, 0.0);
    std::vector<int> dir(f.n, 0);
    std::vector<bool> known(f.n, false);
    for (int j = 0; j < n0; ++j) {
      x[j] = m.lb[j] + u(gen) * (m.ub[j] - m.lb[j]);
      if (!m.types.empty() && m.types[j] != 'C') x[j] = std::round(x[j]);
      known[j] = true;
    }
    for (size_t k = 0; k < m.qcs.size(); ++k) {
      const int t = k < m.solvefor.size() ? m.solvefor[k] : -1;
      // Half of the points on the equality, the others off it.
      if (t < 0 || u(gen) < 0.5) continue;
      x[t] = 0;
      double a = quadvalue(m.qcs[k].quad, x);
      for (const auto &[j, c] : m.qcs[k].lin) a += c * x[j];
      x[t] = m.qcs[k].rhs - a;
    }
    if (epigraph >= 0) {
      x[epigraph] = quadvalue(m.qobj, x) / f.obj[epigraph];
      dir[epigraph] = 1;
      known[epigraph] = true;
    }
    ASSERT_TRUE(extend(f, n0, x, dir, known)) << "a new column has no definition";
    const double before = violation(m, std::vector<double>(x.begin(), x.begin() + n0));
    const double after = violation(f, x);
    const bool accepted = before <= 1e-9;
    ++*(accepted ? inside : outside);
    EXPECT_EQ(accepted, after <= 1e-9) << "sample " << s << ": " << before << " " << after;
    if (accepted) {
      EXPECT_NEAR(objective(f, x), objective(m, x), 1e-9 * (1 + std::fabs(objective(m, x))));
    }
    // Product columns moved as far as their definitions allow them.
    for (int j = n0; j < f.n; ++j) x[j] += dir[j] * u(gen) * (1 + std::fabs(x[j]));
    if (violation(f, x) <= 1e-9) {
      EXPECT_LE(before, 1e-9) << "sample " << s << " moved";
    }
  }
}

ncmodel box(const std::string &name, std::vector<double> lb, std::vector<double> ub) {
  ncmodel m;
  m.name = name;
  m.obj.assign(lb.size(), 0.0);
  m.lb = std::move(lb);
  m.ub = std::move(ub);
  return m;
}

// Hand cases of the shapes that reach the search.
std::vector<ncmodel> handcases() {
  std::vector<ncmodel> t;
  {
    ncmodel m = box("product below", {-2, -2}, {3, 3});
    m.qcs.push_back({{}, {{0, 1, 1}}, '<', 1});
    t.push_back(m);
  }
  {
    // Outside a disc: not convex, two squares.
    ncmodel m = box("outside a disc", {-3, -3}, {3, 3});
    m.qcs.push_back({{}, {{0, 0, 1}, {1, 1, 1}}, '>', 4});
    t.push_back(m);
  }
  {
    // An indefinite equality, sampled on its surface through t.
    ncmodel m = box("indefinite equality", {-2, -2, -40}, {2, 2, 40});
    m.qcs.push_back({{{2, 1}}, {{0, 0, 1}, {0, 1, 1}, {1, 1, -1}}, '=', 3});
    m.solvefor = {2};
    t.push_back(m);
  }
  {
    // x^2 - y z <= 1: the square stays, y z gets a product column.
    ncmodel m = box("square minus a product", {-2, -1, 0}, {2, 3, 2});
    m.qcs.push_back({{}, {{0, 0, 1}, {1, 2, -1}}, '<', 1});
    t.push_back(m);
  }
  {
    // A concave objective, and a product of an integer and a continuous column with a square.
    ncmodel m = box("concave objective", {-2, -3, 0}, {3, 1, 2});
    m.types = {'C', 'I', 'C'};
    m.obj = {1, -1, 0.5};
    m.qobj = {{0, 0, -1}, {1, 2, 2}, {2, 2, -0.5}};
    m.qcs.push_back({{{2, 1}}, {{0, 1, 1}, {2, 2, -1}}, '>', -1});
    t.push_back(m);
  }
  {
    // Maximizing a convex objective is not convex either.
    ncmodel m = box("maximized square", {-1, -2}, {2, 1});
    m.sense = -1;
    m.obj = {0, 1};
    m.qobj = {{0, 0, 1}, {0, 1, -1}, {1, 1, 2}};
    m.qcs.push_back({{{0, 1}, {1, 1}}, {{0, 1, 1}}, '>', -0.5});
    t.push_back(m);
  }
  return t;
}

TEST(NonConvexRewrite, HandCasesAgreeOnSampledPoints) {
  std::mt19937_64 gen(70);
  for (const ncmodel &m : handcases()) {
    for (int nonconvex : {2, -1}) {
      for (int linearize : {-1, 0}) {
        SCOPED_TRACE(m.name + " NonConvex " + std::to_string(nonconvex) + " PreQLinearize " +
                     std::to_string(linearize));
        const rewritten r = rewrite(m, nonconvex, linearize);
        ASSERT_EQ(r.rc, 0);
        int inside = 0, outside = 0;
        expectequivalent(m, r.f, gen, &inside, &outside);
        EXPECT_GT(inside, 0);
        EXPECT_GT(outside, 0);
      }
    }
  }
}

// Seeded random models: two to four columns (one of them sometimes integer), one to three
// quadratic constraints of every sense with random terms, and sometimes an indefinite objective.
ncmodel randomcase(std::mt19937_64 &gen, int trial) {
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 2 + static_cast<int>(gen() % 3);
  ncmodel m = box("random " + std::to_string(trial), {}, {});
  m.sense = trial % 2 == 0 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const double lo = std::round(4 * u(gen)) / 2;
    m.lb.push_back(lo);
    m.ub.push_back(lo + 0.5 + std::round(4 * std::fabs(u(gen))) / 2);
    m.obj.push_back(std::round(4 * u(gen)) / 2);
    m.types.push_back(j == 0 && trial % 3 == 0 ? 'I' : 'C');
  }
  if (m.types[0] == 'I') {
    m.lb[0] = -2;
    m.ub[0] = 2;
  }
  const int ncons = 1 + static_cast<int>(gen() % 3);
  for (int k = 0; k < ncons; ++k) {
    qdef q;
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) {
        if (u(gen) < 0.2) continue;
        const double c = std::round(4 * u(gen)) / 2;
        if (c != 0) q.quad.emplace_back(i, j, c);
      }
      if (u(gen) < 0) q.lin.emplace_back(i, std::round(4 * u(gen)) / 2);
    }
    if (q.quad.empty()) q.quad.emplace_back(0, n - 1, -1);
    const int s = static_cast<int>(gen() % 3);
    q.sense = s == 0 ? '<' : (s == 1 ? '>' : '=');
    // The right-hand side is the value at a point of the box, so both sides are sampled.
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) x[j] = m.lb[j] + (0.5 + 0.4 * u(gen)) * (m.ub[j] - m.lb[j]);
    double act = quadvalue(q.quad, x);
    for (const auto &[j, c] : q.lin) act += c * x[j];
    q.rhs = std::round(4 * act) / 4;
    if (q.sense == '=') {
      // A column of its own that the equality sets.
      const int t = static_cast<int>(m.obj.size());
      m.obj.push_back(0.5);
      m.lb.push_back(-100);
      m.ub.push_back(100);
      m.types.push_back('C');
      q.lin.emplace_back(t, 1.0);
      m.solvefor.resize(m.qcs.size() + 1, -1);
      m.solvefor[m.qcs.size()] = t;
    }
    m.qcs.push_back(q);
  }
  if (trial % 2 == 1) {
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) {
        if (u(gen) < 0.4) m.qobj.emplace_back(i, j, std::round(4 * u(gen)) / 2);
      }
    }
  }
  return m;
}

TEST(NonConvexRewrite, RandomModelsAgreeOnSampledPoints) {
  std::mt19937_64 gen(2027);
  int split = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const ncmodel m = randomcase(gen, trial);
    SCOPED_TRACE(m.name);
    const rewritten r = rewrite(m, trial % 4 < 2 ? 2 : -1, trial % 5 == 0 ? 0 : -1);
    ASSERT_EQ(r.rc, 0);
    int inside = 0, outside = 0;
    expectequivalent(m, r.f, gen, &inside, &outside);
    if (inside > 0 && outside > 0) ++split;
  }
  // Most models have sampled points on both sides of their constraints.
  EXPECT_GT(split, 30);
}

// One pass on the shapes of the decision: what stays, what gets product columns, what is
// refused, and the flags that call for another pass.
TEST(NonConvexRewrite, OnePassDecidesByShapeAndSetting) {
  struct passcase {
    const char *what;
    ncmodel m;
    int nonconvex;
    int rotcone;
    int rc;
    int flaga, flagb;
    int qcs;    // quadratic constraints after the pass
    int added;  // columns added
  };
  ncmodel prod = box("x y - z = 0", {-1, -1, -1}, {1, 1, 1});
  prod.qcs.push_back({{{2, -1}}, {{0, 1, 1}}, '=', 0});
  ncmodel sqprod = box("x^2 - y z <= 1", {-2, -1, 0}, {2, 3, 2});
  sqprod.qcs.push_back({{}, {{0, 0, 1}, {1, 2, -1}}, '<', 1});
  ncmodel concave = box("concave objective", {-1, -1}, {2, 2});
  concave.qobj = {{0, 0, -1}, {1, 1, -2}};
  ncmodel below = box("x y <= 1", {-2, -2}, {3, 3});
  below.qcs.push_back({{}, {{0, 1, 1}}, '<', 1});
  // x^2 + y^2 <= w z with w, z >= 0: a rotated cone, or products by ZELV_PAR_ROTCONEASBILIN.
  auto rotated = [](const char *what, char tx, char ty) {
    ncmodel m = box(what, {0, 0, 0, 0}, {1, 1, 4, 4});
    m.types = {tx, ty, 'C', 'C'};
    m.qcs.push_back({{}, {{0, 0, 1}, {1, 1, 1}, {2, 3, -1}}, '<', 0});
    return m;
  };
  const ncmodel cont = rotated("rotated cone", 'C', 'C');
  const ncmodel bins = rotated("rotated cone on binaries", 'B', 'B');
  const ncmodel onebin = rotated("rotated cone on one binary", 'B', 'C');
  const passcase table[] = {
      {"equality refused", prod, 0, -1, ZLV_ERROR_QCP_EQUALITY_CONSTRAINT, 0, 0, 0, 0},
      {"equality stays a product row", prod, 2, -1, 0, 0, 0, 1, 0},
      {"equality stays a product row", prod, -1, -1, 0, 0, 0, 1, 0},
      {"square stays, product column", sqprod, 2, -1, 0, 0, 1, 2, 1},
      {"left for the cone rewrite", sqprod, 0, -1, 0, 0, 0, 1, 0},
      {"product row stays", below, 2, -1, 0, 0, 0, 1, 0},
      {"concave objective refused", concave, 1, -1, ZLV_ERROR_Q_NOT_PSD, 0, 0, 0, 0},
      {"concave objective refused", concave, 0, -1, ZLV_ERROR_Q_NOT_PSD, 0, 0, 0, 0},
      {"concave objective to an epigraph", concave, 2, -1, 0, 1, 0, 1, 1},
      {"cone stays", cont, 0, 0, 0, 0, 0, 1, 0},
      {"cone stays", cont, 0, 1, 0, 0, 0, 1, 0},
      // The rebuilt x^2 + y^2 - w <= 0 splits further into x^2 <= w1, y^2 <= w2.
      {"cone as products", cont, 0, 2, 0, 0, 1, 3, 3},
      {"binary squares as products", bins, 0, 1, 0, 0, 0, 1, 1},
      {"one binary square stays a cone", onebin, 0, 1, 0, 0, 0, 1, 0},
  };
  for (const passcase &c : table) {
    SCOPED_TRACE(std::string(c.what) + " NonConvex " + std::to_string(c.nonconvex) +
                 " ZELV_PAR_ROTCONEASBILIN " + std::to_string(c.rotcone));
    const rewritten r = rewrite(c.m, c.nonconvex, -1, -1, c.rotcone, true);
    ASSERT_EQ(r.rc, c.rc) << r.message;
    if (c.rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT) {
      EXPECT_EQ(r.message,
                "Quadratic equality constraints are non-convex. Set NonConvex parameter to -1 "
                "or 2 to solve model.");
    }
    if (c.rc != 0) continue;
    EXPECT_EQ(r.flaga, c.flaga);
    EXPECT_EQ(r.flagb, c.flagb);
    EXPECT_EQ(static_cast<int>(r.f.qcs.size()), c.qcs);
    EXPECT_EQ(r.f.n - static_cast<int>(c.m.obj.size()), c.added);
  }
}

// Binary linear terms of a constraint bounded by zero hold as their squares (b = b^2): with
// x^2 + y^2 - z^2 + 2 b <= 0 and z >= 0 the constraint stays in one pass, written as the cone
// x^2 + y^2 + 2 b^2 - z^2 <= 0 without a linear part; with a negative binary coefficient, or a
// positive right-hand side, the linear term stays. Every form agrees with the original model
// on sampled points.
TEST(NonConvexRewrite, BinaryLinearTermsBecomeSquares) {
  struct sqcase {
    const char *what;
    double coef;  // of b
    double rhs;
    bool moved;
  } cases[] = {
      {"moved", 2.0, 0.0, true},
      {"negative coefficient: stays linear", -2.0, 0.0, false},
      {"positive right-hand side: stays linear", 2.0, 1.0, false},
  };
  std::mt19937_64 gen(105);
  for (const sqcase &c : cases) {
    SCOPED_TRACE(c.what);
    ncmodel m = box(c.what, {-2, -2, 0, 0}, {2, 2, 3, 1});
    m.types = {'C', 'C', 'C', 'B'};
    m.qcs.push_back({{{3, c.coef}}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', c.rhs});
    for (int nonconvex : {0, 2}) {
      SCOPED_TRACE(nonconvex);
      const rewritten r = rewrite(m, nonconvex, -1, -1, -1, true);
      ASSERT_EQ(r.rc, 0) << r.message;
      double bsquare = 0.0;
      for (const qrow &q : r.f.qcs) {
        for (const term &t : q.quad) {
          if (std::get<0>(t) == 3 && std::get<1>(t) == 3) bsquare += std::get<2>(t);
        }
      }
      EXPECT_EQ(bsquare, c.moved ? 2.0 : 0.0);
      if (c.moved) {
        ASSERT_EQ(r.f.qcs.size(), 1u);
        EXPECT_TRUE(r.f.qcs[0].ind.empty());
      }
      // Without NonConvex a constraint that is neither convex nor a cone stays as it was.
      if (!c.moved && nonconvex == 0) continue;
      int inside = 0, outside = 0;
      expectequivalent(m, r.f, gen, &inside, &outside);
      EXPECT_GT(inside, 0);
      EXPECT_GT(outside, 0);
    }
  }
}

// Seeded integer models x0^2 + x1^2 - x2^2 + a3 b3 + a4 b4 <= 0 (a >= 0, x0, x1 in [-2, 2],
// x2 in [0, 3], b binary) with random objectives: the solve's optimum equals the best integer
// point by enumeration, for every setting of the presolve.
TEST(NonConvexRewrite, BinarySquaresKeepTheOptimumOfSeededModels) {
  std::mt19937_64 gen(1051);
  for (int trial = 0; trial < 16; ++trial) {
    ncmodel m = box("seeded " + std::to_string(trial), {-2, -2, 0, 0, 0}, {2, 2, 3, 1, 1});
    m.types = {'I', 'I', 'I', 'B', 'B'};
    m.sense = trial % 2 == 0 ? 1 : -1;
    for (double &c : m.obj) c = static_cast<double>(static_cast<int>(gen() % 7) - 3);
    const double a3 = static_cast<double>(gen() % 4), a4 = static_cast<double>(gen() % 3);
    m.qcs.push_back({{{3, a3}, {4, a4}}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0.0});
    double best = 1e100;
    for (int x0 = -2; x0 <= 2; ++x0) {
      for (int x1 = -2; x1 <= 2; ++x1) {
        for (int x2 = 0; x2 <= 3; ++x2) {
          for (int b = 0; b < 4; ++b) {
            const double x[5] = {double(x0), double(x1), double(x2), double(b & 1), double(b >> 1)};
            if (x[0] * x[0] + x[1] * x[1] - x[2] * x[2] + a3 * x[3] + a4 * x[4] > 1e-9) continue;
            double v = 0.0;
            for (int j = 0; j < 5; ++j) v += m.obj[j] * x[j];
            best = std::min(best, m.sense * v);
          }
        }
      }
    }
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE(m.name + " Presolve " + std::to_string(presolve));
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ZLVsetintparam(env, "OutputFlag", 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *model = buildmodel(env, m);
      ZLVenv *me = ZLVgetenv(model);
      ZLVsetintparam(me, "NonConvex", 2);
      ZLVsetintparam(me, "Presolve", presolve);
      ZLVsetdblparam(me, "MIPGap", 0);
      ZLVsetdblparam(me, "MIPGapAbs", 0);
      EXPECT_EQ(ZLVoptimize(model), 0);
      int status = 0;
      double val = 0.0;
      ZLVgetintattr(model, "Status", &status);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      ZLVgetdblattr(model, "ObjVal", &val);
      EXPECT_NEAR(m.sense * val, best, 1e-6);
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

// x^2 - y z <= 1 after one pass: x^2 - w <= 1 and w <= y z, written w - y z <= 0, with the
// bounds of y z on w.
TEST(NonConvexRewrite, ProductColumnOfARebuiltConstraint) {
  ncmodel m = box("x^2 - y z <= 1", {-2, -1, 0}, {2, 3, 2});
  m.qcs.push_back({{}, {{0, 0, 1}, {1, 2, -1}}, '<', 1});
  const rewritten r = rewrite(m, 2, -1, -1, -1, true);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.f.n, 4);
  EXPECT_DOUBLE_EQ(r.f.lb[3], -2);
  EXPECT_DOUBLE_EQ(r.f.ub[3], 6);
  ASSERT_EQ(r.f.qcs.size(), 2u);
  int squares = 0, definitions = 0;
  for (const qrow &q : r.f.qcs) {
    ASSERT_EQ(q.quad.size(), 1u);
    ASSERT_EQ(q.ind.size(), 1u);
    EXPECT_EQ(q.ind[0], 3);
    const auto [i, j, c] = q.quad[0];
    if (i == 0 && j == 0) {
      // x^2 - w <= 1
      ++squares;
      EXPECT_EQ(q.sense, '<');
      EXPECT_DOUBLE_EQ(c, 1);
      EXPECT_DOUBLE_EQ(q.val[0], -1);
      EXPECT_DOUBLE_EQ(q.rhs, 1);
    } else {
      // w - y z <= 0
      ++definitions;
      EXPECT_EQ(std::minmax(i, j), std::minmax(1, 2));
      EXPECT_EQ(q.sense, '<');
      EXPECT_DOUBLE_EQ(q.val[0], 1);
      EXPECT_DOUBLE_EQ(c, -1);
      EXPECT_DOUBLE_EQ(q.rhs, 0);
    }
  }
  EXPECT_EQ(squares, 1);
  EXPECT_EQ(definitions, 1);
}

// b^2 + x y - z = 0.5 with b binary: the square is the linear term b, x y a product column
// defined by an equality.
TEST(NonConvexRewrite, BinarySquareOfARebuiltEqualityIsLinear) {
  ncmodel m = box("b^2 + x y - z = 0.5", {0, -1, -1, -2}, {1, 2, 2, 5});
  m.types = {'B', 'C', 'C', 'C'};
  m.qcs.push_back({{{3, -1}}, {{0, 0, 1}, {1, 2, 1}}, '=', 0.5});
  const rewritten r = rewrite(m, 2, -1, -1, -1, true);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.flagb, 0);
  ASSERT_EQ(r.f.n, 5);
  ASSERT_EQ(r.f.rows.size(), 1u);
  const lrow &row = r.f.rows[0];
  EXPECT_EQ(row.sense, '=');
  EXPECT_DOUBLE_EQ(row.rhs, 0.5);
  std::vector<double> coef(5, 0.0);
  for (size_t k = 0; k < row.ind.size(); ++k) coef[row.ind[k]] += row.val[k];
  EXPECT_EQ(coef, (std::vector<double>{1, 0, 0, -1, 1}));
  ASSERT_EQ(r.f.qcs.size(), 1u);
  EXPECT_EQ(r.f.qcs[0].sense, '=');
}

// A semi-continuous column may be 0 outside its bounds: the product column of z^2 - x y <= 1
// with x in {0} or [2, 5] and y in [1, 3] ranges over [0, 15], not [2, 15], so x = 0 stays
// possible.
TEST(NonConvexRewrite, ProductBoundsHoldASemicontinuousZero) {
  ncmodel m = box("z^2 - x y <= 1", {2, 1, -1}, {5, 3, 1});
  m.types = {'S', 'C', 'C'};
  m.qcs.push_back({{}, {{2, 2, 1}, {0, 1, -1}}, '<', 1});
  const rewritten r = rewrite(m, 2, -1, 0, -1, true);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.f.n, 4);
  EXPECT_DOUBLE_EQ(r.f.lb[3], 0);
  EXPECT_DOUBLE_EQ(r.f.ub[3], 15);
  // The same for the epigraph column of min -x^2 - y^2: it bounds 2 (x^2 + y^2) from below
  // by -2 (25 + 9) and from above by -2 (0 + 1) at x = 0, not by -2 (4 + 1).
  ncmodel e = box("min -x^2 - y^2", {2, 1}, {5, 3});
  e.types = {'S', 'C'};
  e.qobj = {{0, 0, -1}, {1, 1, -1}};
  const rewritten epi = rewrite(e, 2, -1, 0, -1, true);
  ASSERT_EQ(epi.rc, 0);
  EXPECT_EQ(epi.flaga, 1);
  ASSERT_EQ(epi.f.n, 3);
  EXPECT_DOUBLE_EQ(epi.f.lb[2], -68);
  EXPECT_DOUBLE_EQ(epi.f.ub[2], -2);
}

// Product rows are for the spatial search: the cone form, asked for with PreMIQCPForm 1, leaves
// a model that holds them as it is instead of refusing its equalities.
TEST(NonConvexRewrite, ConeFormLeavesProductRows) {
  ncmodel m = box("x y - z = 0", {-1e30, -1e30, -1e30}, {1e30, 1e30, 1e30});
  m.qcs.push_back({{{2, -1}}, {{0, 1, 1}}, '=', 0});
  for (int form : {1, -1}) {
    SCOPED_TRACE("PreMIQCPForm " + std::to_string(form));
    const rewritten r = rewrite(m, 2, -1, form);
    ASSERT_EQ(r.rc, 0) << r.message;
    ASSERT_EQ(r.f.qcs.size(), 1u);
    EXPECT_EQ(r.f.qcs[0].quad.size(), 1u);
  }
}

// Through the whole presolve, with and without reductions: the presolved model that the MIP
// search gets holds linear rows, convex quadratic constraints and product rows only.
TEST(NonConvexRewrite, PresolvedModelHoldsProductRowsOnly) {
  std::mt19937_64 gen(7);
  int rows = 0;
  for (const ncmodel &m : handcases()) {
    for (int presolve : {0, -1}) {
      SCOPED_TRACE(m.name + " Presolve " + std::to_string(presolve));
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ZLVsetintparam(env, "OutputFlag", 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      ZLVmodel *model = buildmodel(env, m);
      ZLVenv *menv = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(menv, "NonConvex", 2), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", presolve), 0);
      zelvon::workctr work{};
      zelvon::workctrinit(&work, 0);
      int status = -1;
      ASSERT_EQ(zelvon::prepresolve(model, 1, nullptr, &work, &status), 0);
      if (model->presolved != nullptr) {
        const flat f = readback(model->presolved);
        for (const qrow &q : f.qcs) {
          EXPECT_TRUE(productrow(q) || sampledconvex(q, f.n, gen) || conerow(q, f.lb, f.ub));
        }
        for (const qrow &q : f.qcs) rows += productrow(q) ? 1 : 0;
      }
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
  // The reductions leave product rows to the search in most of the cases.
  EXPECT_GE(rows, 6);
}

}  // namespace
