// Products with binary columns in the objective and in quadratic constraints: presolve replaces
// them by product columns with linking rows, so non-convex objectives of that kind solve. The
// answers are checked against enumeration of the binary columns (the continuous columns then
// solve a small LP by its vertices) and against the model's own rows and terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/store/mdlrec.h"
#include "model/model.h"
#include "presolve/quad/prequad.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using term = std::tuple<int, int, double>;

struct qcdef {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<term> quad;
  char sense;
  double rhs;
};

// Columns 0 .. nb-1 are binary, the rest continuous.
struct mcase {
  std::string name;
  int sense = 1;
  int nb = 0;
  std::vector<double> obj, lb, ub;
  std::vector<term> qobj;
  std::vector<std::vector<double>> rows;  // dense linear rows
  std::vector<char> senses;
  std::vector<double> rhs;
  std::vector<qcdef> qcs;
};

double evalterms(const std::vector<term> &t, const std::vector<double> &x) {
  double v = 0;
  for (auto [i, j, c] : t) v += c * x[i] * x[j];
  return v;
}

double objective(const mcase &c, const std::vector<double> &x) {
  double f = evalterms(c.qobj, x);
  for (size_t j = 0; j < x.size(); ++j) f += c.obj[j] * x[j];
  return f;
}

// Largest violation of bounds, integrality, rows and quadratic constraints.
double violation(const mcase &c, const std::vector<double> &x) {
  auto side = [](char s, double act, double rhs) {
    if (s == '<') return act - rhs;
    if (s == '>') return rhs - act;
    return std::fabs(act - rhs);
  };
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    v = std::max({v, c.lb[j] - x[j], x[j] - c.ub[j]});
    if (static_cast<int>(j) < c.nb) v = std::max(v, std::fabs(x[j] - std::round(x[j])));
  }
  for (size_t r = 0; r < c.rows.size(); ++r) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += c.rows[r][j] * x[j];
    v = std::max(v, side(c.senses[r], a, c.rhs[r]));
  }
  for (const qcdef &q : c.qcs) {
    double a = evalterms(q.quad, x);
    for (size_t k = 0; k < q.lind.size(); ++k) a += q.lval[k] * x[q.lind[k]];
    v = std::max(v, side(q.sense, a, q.rhs));
  }
  return v;
}

// Best objective by enumeration: every binary vector, and for the continuous columns (at most
// two) every vertex of their box cut by the rows that are linear once the binaries are fixed.
// Returns +-inf (in the sense's worse direction) when nothing is feasible.
double enumerate(const mcase &c) {
  const int n = static_cast<int>(c.obj.size());
  const int nc = n - c.nb;
  double best = c.sense > 0 ? std::numeric_limits<double>::infinity()
                            : -std::numeric_limits<double>::infinity();
  std::vector<double> x(n, 0.0);
  for (int mask = 0; mask < (1 << c.nb); ++mask) {
    for (int j = 0; j < c.nb; ++j) x[j] = (mask >> j) & 1;
    // Candidate values of the continuous columns: box corners and points where one row (linear
    // in them now) meets a box edge.
    std::vector<std::vector<double>> cands;
    std::vector<std::vector<double>> lines;  // a, b, rhs of a . xc (=) rhs rows
    auto addline = [&](const std::vector<double> &coef, double rhs) {
      std::vector<double> l(coef);
      l.push_back(rhs);
      lines.push_back(l);
    };
    for (size_t r = 0; r < c.rows.size(); ++r) {
      std::vector<double> coef(nc);
      double rhs = c.rhs[r];
      for (int j = 0; j < n; ++j) {
        if (j < c.nb) {
          rhs -= c.rows[r][j] * x[j];
        } else {
          coef[j - c.nb] = c.rows[r][j];
        }
      }
      addline(coef, rhs);
    }
    for (const qcdef &q : c.qcs) {
      std::vector<double> coef(nc, 0.0);
      double rhs = q.rhs;
      for (size_t k = 0; k < q.lind.size(); ++k) {
        const int j = q.lind[k];
        if (j < c.nb) {
          rhs -= q.lval[k] * x[j];
        } else {
          coef[j - c.nb] += q.lval[k];
        }
      }
      for (auto [i, j, v] : q.quad) {
        if (i < c.nb && j < c.nb) {
          rhs -= v * x[i] * x[j];
        } else if (i < c.nb) {
          coef[j - c.nb] += v * x[i];
        } else {
          coef[i - c.nb] += v * x[j];
        }
      }
      addline(coef, rhs);
    }
    if (nc == 0) {
      cands.push_back({});
    } else if (nc == 1) {
      cands.push_back({c.lb[c.nb]});
      cands.push_back({c.ub[c.nb]});
      for (const auto &l : lines) {
        if (std::fabs(l[0]) > 1e-12) cands.push_back({l[1] / l[0]});
      }
    } else {
      const double lo[2] = {c.lb[c.nb], c.lb[c.nb + 1]};
      const double hi[2] = {c.ub[c.nb], c.ub[c.nb + 1]};
      for (double a : {lo[0], hi[0]}) {
        for (double b : {lo[1], hi[1]}) cands.push_back({a, b});
      }
      for (const auto &l : lines) {
        for (int k = 0; k < 2; ++k) {
          const int o = 1 - k;
          if (std::fabs(l[o]) < 1e-12) continue;
          for (double fix : {lo[k], hi[k]}) {
            std::vector<double> p(2);
            p[k] = fix;
            p[o] = (l[2] - l[k] * fix) / l[o];
            cands.push_back(p);
          }
        }
      }
      for (size_t a = 0; a < lines.size(); ++a) {
        for (size_t b = a + 1; b < lines.size(); ++b) {
          const double det = lines[a][0] * lines[b][1] - lines[a][1] * lines[b][0];
          if (std::fabs(det) < 1e-12) continue;
          cands.push_back({(lines[a][2] * lines[b][1] - lines[a][1] * lines[b][2]) / det,
                           (lines[a][0] * lines[b][2] - lines[a][2] * lines[b][0]) / det});
        }
      }
    }
    for (const auto &p : cands) {
      for (int k = 0; k < nc; ++k) x[c.nb + k] = p[k];
      if (violation(c, x) > 1e-9) continue;
      const double f = objective(c, x);
      best = c.sense > 0 ? std::min(best, f) : std::max(best, f);
    }
  }
  return best;
}

struct solved {
  int rc = 0;
  int status = 0;
  double obj = 0;
  std::vector<double> x;
};

solved solve(const mcase &c, int presolve, int nonconvex = -1, int linearize = -1,
             const char *extra = nullptr, int extravalue = 0) {
  solved out;
  ZLVenv *env = nullptr;
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  EXPECT_EQ(ZLVstartenv(env), 0);
  const int n = static_cast<int>(c.obj.size());
  std::vector<double> obj = c.obj, lb = c.lb, ub = c.ub;
  std::vector<char> types(n, 'C');
  for (int j = 0; j < c.nb; ++j) types[j] = 'B';
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, c.name.c_str(), n, obj.data(), lb.data(), ub.data(),
                        types.data(), nullptr),
            0);
  ZLVsetintattr(model, "ModelSense", c.sense);
  for (size_t r = 0; r < c.rows.size(); ++r) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      if (c.rows[r][j] != 0) {
        ind.push_back(j);
        val.push_back(c.rows[r][j]);
      }
    }
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(),
                           c.senses[r], c.rhs[r], nullptr),
              0);
  }
  auto split = [](const std::vector<term> &t, std::vector<int> &qr, std::vector<int> &qc,
                  std::vector<double> &qv) {
    for (auto [i, j, v] : t) {
      qr.push_back(i);
      qc.push_back(j);
      qv.push_back(v);
    }
  };
  for (const qcdef &q : c.qcs) {
    std::vector<int> qr, qc;
    std::vector<double> qv;
    split(q.quad, qr, qc, qv);
    EXPECT_EQ(ZLVaddqconstr(model, static_cast<int>(q.lind.size()), q.lind.data(),
                            q.lval.data(), static_cast<int>(qr.size()), qr.data(), qc.data(),
                            qv.data(), q.sense, q.rhs, nullptr),
              0);
  }
  if (!c.qobj.empty()) {
    std::vector<int> qr, qc;
    std::vector<double> qv;
    split(c.qobj, qr, qc, qv);
    EXPECT_EQ(ZLVaddqpterms(model, static_cast<int>(qr.size()), qr.data(), qc.data(),
                            qv.data()),
              0);
  }
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "Presolve", presolve);
  ZLVsetintparam(menv, "NonConvex", nonconvex);
  ZLVsetintparam(menv, "PreQLinearize", linearize);
  if (extra != nullptr) {
    EXPECT_EQ(ZLVsetintparam(menv, extra, extravalue), 0);
  }
  ZLVsetdblparam(menv, "MIPGap", 0);
  ZLVsetdblparam(menv, "MIPGapAbs", 0);
  out.rc = ZLVoptimize(model);
  ZLVgetintattr(model, "Status", &out.status);
  if (out.rc == 0 && out.status == ZLV_OPTIMAL) {
    ZLVgetdblattr(model, "ObjVal", &out.obj);
    out.x.assign(n, 0.0);
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, out.x.data()), 0);
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return out;
}

void expectoptimal(const mcase &c, int presolve) {
  const double best = enumerate(c);
  ASSERT_TRUE(std::isfinite(best)) << "the case must be feasible";
  const solved s = solve(c, presolve);
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(s.status, ZLV_OPTIMAL);
  const double tol = 1e-6 * (1 + std::fabs(best));
  EXPECT_NEAR(s.obj, best, tol);
  EXPECT_LE(violation(c, s.x), 1e-6);
  EXPECT_NEAR(objective(c, s.x), best, tol);
}

mcase mk(const std::string &name, int sense, int nb, std::vector<double> obj,
         std::vector<double> lb, std::vector<double> ub, std::vector<term> qobj,
         std::vector<std::vector<double>> rows = {}, std::vector<char> senses = {},
         std::vector<double> rhs = {}, std::vector<qcdef> qcs = {}) {
  mcase c;
  c.name = name;
  c.sense = sense;
  c.nb = nb;
  c.obj = std::move(obj);
  c.lb = std::move(lb);
  c.ub = std::move(ub);
  c.qobj = std::move(qobj);
  c.rows = std::move(rows);
  c.senses = std::move(senses);
  c.rhs = std::move(rhs);
  c.qcs = std::move(qcs);
  return c;
}

// Hand cases: the optimum is stated beside each and the enumeration agrees with it.
std::vector<std::pair<mcase, double>> handcases() {
  std::vector<std::pair<mcase, double>> t;
  {
    // min -3 b0 b1 + b0 + b1 on binaries: both 1, objective -1 (not convex: the product alone).
    mcase c = mk("binpair", 1, 2, {1, 1}, {0, 0}, {1, 1}, {{0, 1, -3}});
    t.emplace_back(c, -1);
  }
  {
    // max 2 b0 b1 - b0 b2 - b1 b2 with b0 + b1 + b2 <= 2: b0 = b1 = 1, b2 = 0, objective 2.
    mcase c = mk("binmax", -1, 3, {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
            {{0, 1, 2}, {0, 2, -1}, {1, 2, -1}}, {{1, 1, 1}}, {'<'}, {2});
    t.emplace_back(c, 2);
  }
  {
    // min -b x + 0.5 x with x in [-2, 6]: b = 1, x = 6, objective -3 (the shifted product).
    mcase c = mk("shifted", 1, 1, {0, 0.5}, {0, -2}, {1, 6}, {{0, 1, -1}});
    t.emplace_back(c, -3);
  }
  {
    // min b x - b + 0.1 x with x in [-5000, 10], a range that needs the SOS1 form:
    // b = 1, x = -5000 gives -5501.
    mcase c = mk("wide", 1, 1, {-1, 0.1}, {0, -5000}, {1, 10}, {{0, 1, 1}});
    t.emplace_back(c, -5501);
  }
  {
    // A binary square and a product: min b0^2 - 2 b0 b1 + b1 with b0 + b1 >= 1: b0 = b1 = 1, 0.
    mcase c = mk("square", 1, 2, {0, 1}, {0, 0}, {1, 1}, {{0, 0, 1}, {0, 1, -2}}, {{1, 1}}, {'>'},
            {1});
    t.emplace_back(c, 0);
  }
  {
    // A quadratic constraint of binary products: max x with x - 2 b1 + 3 b0 b1 <= 4 and a row
    // b0 + b1 >= 1; best is b0 = 0, b1 = 1, x = 6.
    mcase c = mk("constraint", -1, 2, {0, 0, 1}, {0, 0, 0}, {1, 1, 10}, {}, {{1, 1, 0}}, {'>'}, {1},
            {{{2, 1}, {1, -2}, {{0, 1, 3}}, '<', 4}});
    t.emplace_back(c, 6);
  }
  {
    // A fixed binary in a product: b0 fixed at 1, min -b0 x with x in [0, 3]: -3.
    mcase c = mk("fixed", 1, 1, {0, 0}, {1, 0}, {1, 3}, {{0, 1, -1}});
    t.emplace_back(c, -3);
  }
  {
    // An equality of products: b0 b1 + b1 b2 = 1, min b0 + 2 b1 + b2 - 4 b0 b2: b1 = 1 and one
    // of b0, b2, objective 3.
    mcase c = mk("equality", 1, 3, {1, 2, 1}, {0, 0, 0}, {1, 1, 1}, {{0, 2, -4}}, {}, {}, {},
            {{{}, {}, {{0, 1, 1}, {1, 2, 1}}, '=', 1}});
    t.emplace_back(c, 3);
  }
  return t;
}

TEST(QuadraticLinearization, HandCasesReachTheirOptimum) {
  for (auto &[c, optimum] : handcases()) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(enumerate(c), optimum, 1e-9);
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("Presolve " + std::to_string(presolve));
      expectoptimal(c, presolve);
    }
  }
}

// Random models: binary-binary and binary-continuous products in the objective (not convex) and
// sometimes in a quadratic constraint, a knapsack row on the binaries, continuous ranges small
// and large (both linking forms).
mcase randomcase(std::mt19937_64 &gen, int trial) {
  std::uniform_real_distribution<double> u(-1, 1);
  mcase c;
  c.name = "random" + std::to_string(trial);
  c.sense = trial % 2 == 0 ? 1 : -1;
  c.nb = 2 + static_cast<int>(gen() % 4);
  const int nc = static_cast<int>(gen() % 3);
  const int n = c.nb + nc;
  for (int j = 0; j < n; ++j) {
    c.obj.push_back(std::round(10 * u(gen)) / 2);
    if (j < c.nb) {
      c.lb.push_back(0);
      c.ub.push_back(1);
    } else {
      const double lo = std::round(5 * u(gen));
      const double width = u(gen) < 0.5 ? 1 + std::round(10 * std::fabs(u(gen))) : 1500;
      c.lb.push_back(lo);
      c.ub.push_back(lo + width);
    }
  }
  for (int i = 0; i < c.nb; ++i) {
    for (int j = i; j < n; ++j) {
      if (u(gen) < 0.2) continue;
      c.qobj.emplace_back(i, j, std::round(8 * u(gen)) / 2);
    }
  }
  std::vector<double> row(n, 0.0);
  for (int j = 0; j < c.nb; ++j) row[j] = 1 + static_cast<double>(gen() % 3);
  c.rows.push_back(row);
  c.senses.push_back('<');
  c.rhs.push_back(std::floor(0.6 * c.nb) + 1);
  if (trial % 3 == 0) {
    qcdef q;
    for (int j = 0; j < n; ++j) {
      if (u(gen) < 0) continue;
      q.lind.push_back(j);
      q.lval.push_back(std::round(4 * u(gen)));
    }
    for (int i = 0; i < c.nb; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (u(gen) < 0.3) continue;
        q.quad.emplace_back(i, j, std::round(6 * u(gen)) / 2);
      }
    }
    q.sense = u(gen) < 0 ? '<' : '>';
    // The all-zero binaries with the continuous columns at their lower bounds stay feasible.
    double act = 0;
    for (size_t k = 0; k < q.lind.size(); ++k) {
      if (q.lind[k] >= c.nb) act += q.lval[k] * c.lb[q.lind[k]];
    }
    q.rhs = q.sense == '<' ? act + 2 : act - 2;
    c.qcs.push_back(q);
  }
  return c;
}

TEST(QuadraticLinearization, RandomBinaryProductModelsMatchEnumeration) {
  std::mt19937_64 gen(27);
  int solvedcount = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const mcase c = randomcase(gen, trial);
    if (!std::isfinite(enumerate(c))) continue;
    SCOPED_TRACE(c.name);
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("Presolve " + std::to_string(presolve));
      expectoptimal(c, presolve);
    }
    ++solvedcount;
  }
  EXPECT_GT(solvedcount, 40);
}

// A product of two continuous columns cannot be linearized: a non-convex objective of that kind
// is refused, whatever the binaries. (The equality row keeps the objective's dual fixings from
// deciding the columns.)
TEST(QuadraticLinearization, ProductsOfContinuousColumnsAreRefused) {
  mcase c = mk("continuous", 1, 1, {0, 0, 0}, {0, 0, 0}, {1, 2, 2}, {{0, 1, 1}, {1, 2, -1}},
               {{1, 1, 1}}, {'='}, {2});
  for (int presolve : {-1, 0}) {
    for (int nonconvex : {0, 1}) {
      const solved s = solve(c, presolve, nonconvex);
      EXPECT_EQ(s.rc, ZLV_ERROR_Q_NOT_PSD) << presolve << " " << nonconvex;
    }
  }
}

// With PreQLinearize 0 a non-convex objective with a product of a binary and a continuous
// column is not linearized: refused under NonConvex 0.
TEST(QuadraticLinearization, LinearizationOffRefusesNonConvexObjectives) {
  const mcase c = mk("shifted", 1, 1, {0, 0.5}, {0, -2}, {1, 6}, {{0, 1, -1}});
  for (int presolve : {-1, 0}) {
    EXPECT_EQ(solve(c, presolve, 0, 0).rc, ZLV_ERROR_Q_NOT_PSD) << presolve;
    EXPECT_EQ(solve(c, presolve, 0, 1).status, ZLV_OPTIMAL) << presolve;
  }
}

// x^2 + y^2 - 2 b y <= 1 is not convex, but its part without the binary is: the rewrite keeps
// x^2 + y^2 <= c and moves the product into a linear row with c. With b fixed at 0 the disc of
// radius 1 remains (max x + y = sqrt 2), at 1 the disc of radius sqrt 2 around (0, 1) (max 3).
TEST(QuadraticLinearization, ConvexPartBesideABinaryProductSplitsOff) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ZLVsetintparam(env, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  const double obj[3] = {0, 1, 1}, lb[3] = {0, -5, -5}, ub[3] = {1, 5, 5};
  const char types[3] = {'B', 'C', 'C'};
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "split", 3, const_cast<double *>(obj),
                        const_cast<double *>(lb), const_cast<double *>(ub),
                        const_cast<char *>(types), nullptr),
            0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
  const int qr[3] = {1, 2, 0}, qc[3] = {1, 2, 2};
  const double qv[3] = {1, 1, -2};
  ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, 3, qr, qc, qv, '<', 1, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  for (int fixb = 0; fixb < 2; ++fixb) {
    SCOPED_TRACE("b = " + std::to_string(fixb));
    ZLVmodel *copy = nullptr;
    ASSERT_EQ(ZLVcopymodeltoenv(model, env, &copy), 0);
    int fa = 1, fb = 1;
    ASSERT_EQ(zelvon::preqtermson(model, copy, 0, &fa, &fb, nullptr), 0);
    EXPECT_EQ(fa, 0);
    EXPECT_EQ(fb, 0);
    const zelvon::mdldata *d = copy->data;
    ASSERT_GE(d->numqconstrs, 1);
    // The kept constraints have no binary left.
    for (int32_t k = 0; k < d->qcqbeg[d->numqconstrs]; ++k) {
      EXPECT_NE(d->qcqrow[k], 0);
      EXPECT_NE(d->qcqcol[k], 0);
    }
    EXPECT_GT(d->numconstrs, 1);
    // Fixed and continuous, the binary leaves a convex model.
    ASSERT_EQ(ZLVsetcharattrelement(copy, "VType", 0, 'C'), 0);
    ASSERT_EQ(ZLVsetdblattrelement(copy, "LB", 0, fixb), 0);
    ASSERT_EQ(ZLVsetdblattrelement(copy, "UB", 0, fixb), 0);
    ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0);
    ASSERT_EQ(ZLVoptimize(copy), 0) << ZLVgeterrormsg(ZLVgetenv(copy));
    int status = 0;
    double value = 0;
    ZLVgetintattr(copy, "Status", &status);
    ZLVgetdblattr(copy, "ObjVal", &value);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_NEAR(value, fixb == 0 ? std::sqrt(2.0) : 3.0, 1e-5);
    ZLVfreemodel(copy);
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

// A convexity test whose factorization reaches the work limit decides nothing: the rewrite
// ends with the limit status, for the objective's test and for a constraint's. The coupled
// terms x^2 + 3 x y + 3 y^2 (convex, not diagonally dominant) need the factorization; without
// the limit the rewrite goes through.
TEST(QuadraticLinearization, LimitInsideTheConvexityTestEndsTheRewrite) {
  const int qr[3] = {0, 0, 1}, qc[3] = {0, 1, 1};
  const double qv[3] = {1, 3, 3};
  for (bool objective : {true, false}) {
    for (bool limited : {true, false}) {
      SCOPED_TRACE(std::string(objective ? "objective" : "constraint") +
                   (limited ? ", work limit reached" : ""));
      ZLVenv *env = nullptr;
      ASSERT_EQ(ZLVemptyenv(&env), 0);
      ZLVsetintparam(env, "OutputFlag", 0);
      ASSERT_EQ(ZLVstartenv(env), 0);
      const double obj[2] = {1, 1}, lb[2] = {-5, -5}, ub[2] = {5, 5};
      ZLVmodel *model = nullptr;
      ASSERT_EQ(ZLVnewmodel(env, &model, "limit", 2, const_cast<double *>(obj),
                            const_cast<double *>(lb), const_cast<double *>(ub), nullptr, nullptr),
                0);
      if (objective) {
        ASSERT_EQ(ZLVaddqpterms(model, 3, qr, qc, qv), 0);
      } else {
        ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, 3, qr, qc, qv, '<', 1, nullptr), 0);
      }
      ASSERT_EQ(ZLVupdatemodel(model), 0);
      ZLVmodel *copy = nullptr;
      ASSERT_EQ(ZLVcopymodeltoenv(model, env, &copy), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(copy), "WorkLimit", limited ? 0.0 : 1e100), 0);
      zelvon::workctr counter{};
      counter.rate = 1;
      counter.scale = 1;
      counter.phasefactor = 1;
      counter.starttime = -1;
      counter.work = 1;
      int fa = 1, fb = 1;
      EXPECT_EQ(zelvon::preqtermson(model, copy, 0, &fa, &fb, &counter),
                limited ? ZLV_WORK_LIMIT : 0);
      ZLVfreemodel(copy);
      ZLVfreemodel(model);
      ZLVfreeenv(env);
    }
  }
}

// An equality whose products share the binary b0 (b0 x + 2 b0 b1 - b0 b2 + b0 + x = 4) is also
// written as b0 w + x = 4 with w = x + 2 b1 - b2 + 1: the same optimum with the factoring on.
TEST(QuadraticLinearization, EqualityFactoringKeepsTheOptimum) {
  for (int sense : {1, -1}) {
    const mcase c = mk("factor", sense, 3, {-3, 1, 0.5, -1}, {0, 0, 0, 0}, {1, 1, 1, 5}, {},
                       {}, {}, {},
                       {{{0, 3}, {1, 1}, {{0, 3, 1}, {0, 1, 2}, {0, 2, -1}}, '=', 4}});
    const double best = enumerate(c);
    ASSERT_TRUE(std::isfinite(best));
    for (int factor : {0, 1}) {
      SCOPED_TRACE("sense " + std::to_string(sense) + " factoring " + std::to_string(factor));
      const solved s = solve(c, -1, -1, -1, "ZELV_PAR_QCPEQFACTOR", factor);
      ASSERT_EQ(s.rc, 0);
      ASSERT_EQ(s.status, ZLV_OPTIMAL);
      EXPECT_NEAR(s.obj, best, 1e-6 * (1 + std::fabs(best)));
      EXPECT_LE(violation(c, s.x), 1e-6);
    }
  }
}

// A sum of squares bounded above, sum x_j^2 <= 1, becomes one linear row sqrt(k) sum w_j <=
// sqrt(k) and x_j^2 <= w_j, from six squares at PreMIQCPForm -1 and from four at 2; the optimum
// of min c'x stays -|c|.
TEST(QuadraticLinearization, SumsOfSquaresSplitIntoEpigraphs) {
  struct splitcase {
    int k;
    int form;
    bool splits;
  };
  const splitcase cases[] = {{6, -1, true}, {5, -1, false}, {5, 2, true}, {3, 2, false},
                             {6, 0, false}};
  for (const splitcase &sc : cases) {
    SCOPED_TRACE("k " + std::to_string(sc.k) + " form " + std::to_string(sc.form));
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ZLVsetintparam(env, "PreMIQCPForm", sc.form);
    ASSERT_EQ(ZLVstartenv(env), 0);
    std::vector<double> obj(sc.k), lb(sc.k, -2), ub(sc.k, 2);
    double norm = 0;
    for (int j = 0; j < sc.k; ++j) {
      obj[j] = 1 + 0.5 * j;
      norm += obj[j] * obj[j];
    }
    norm = std::sqrt(norm);
    ZLVmodel *model = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &model, "sos", sc.k, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    std::vector<int> cols(sc.k);
    std::vector<double> ones(sc.k, 1.0);
    for (int j = 0; j < sc.k; ++j) cols[j] = j;
    ASSERT_EQ(ZLVaddqconstr(model, 0, nullptr, nullptr, sc.k, cols.data(), cols.data(),
                            ones.data(), '<', 1.0, nullptr),
              0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ZLVmodel *copy = nullptr;
    ASSERT_EQ(ZLVcopymodeltoenv(model, env, &copy), 0);
    int fa = 0, fb = 0;
    ASSERT_EQ(zelvon::preqtermson(model, copy, 0, &fa, &fb, nullptr), 0);
    EXPECT_EQ(copy->data->numqconstrs, sc.splits ? sc.k : 1);
    EXPECT_EQ(copy->data->numconstrs, sc.splits ? 1 : 0);
    ZLVfreemodel(copy);
    for (int presolve : {-1, 0}) {
      ZLVsetintparam(ZLVgetenv(model), "Presolve", presolve);
      ASSERT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(env);
      int status = 0;
      double value = 0, vio = 1;
      ZLVgetintattr(model, "Status", &status);
      ZLVgetdblattr(model, "ObjVal", &value);
      ZLVgetdblattr(model, "MaxVio", &vio);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      EXPECT_NEAR(value, -norm, 1e-5 * norm);
      EXPECT_LE(vio, 1e-5);
    }
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
}

}  // namespace
