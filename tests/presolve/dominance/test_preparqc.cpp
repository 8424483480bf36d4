// Parallel quadratic constraints in the main presolve's working model: whole constraints that
// are multiples of each other (one kept, an equality made of two opposite ones, or the pair
// infeasible) and constraints sharing a multiple of one quadratic form (the form moved into a
// new column, or substituted through an equality of the group). The rewritten constraints are
// checked on sampled points against the originals: a point meets the originals exactly when it
// meets the rewritten ones with the new column at the value of the form.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "preharness.h"
#include "presolve/dominance/predominance.h"

namespace zelvon::test {
namespace {

struct qcdef {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

// Columns in [-5, 5] with zero costs, one integer column so that the model is a MIP, and the
// quadratic constraints; the working model of the main presolve.
class qcwork {
 public:
  qcwork(int n, const std::vector<qcdef> &qcs) : m_(columns(n)), pw_(add(qcs), 1) {}
  prewmodel *w() const { return pw_.w(); }
  ZLVenv *env() const { return m_.env(); }
  // The step with the quadratic-constraint pass that follows it held to its bookkeeping: no
  // dual fixings and no bound propagation, which would change the solution set compared here.
  int pass(int mode) {
    ZLVsetintparam(m_.env(), "DualReductions", 0);
    ZLVsetintparam(m_.env(), "ZELV_PAR_PREBOUND", 0);
    return preparallel(pw_.w(), m_.env(), nullptr, mode, 0, nullptr);
  }
  // The value of constraint k's left-hand side at x (columns beyond x count 0).
  double lhs(int32_t k, const std::vector<double> &x) const {
    const prewmodel *w = pw_.w();
    double v = 0.0;
    auto at = [&](int32_t j) { return j < static_cast<int32_t>(x.size()) ? x[j] : 0.0; };
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) v += w->qclval[p] * at(w->qclind[p]);
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      v += w->qcqval[p] * at(w->qcqrow[p]) * at(w->qcqcol[p]);
    }
    return v;
  }
  // Whether x meets every constraint of the working model within tol.
  bool meets(const std::vector<double> &x, double tol) const {
    const prewmodel *w = pw_.w();
    for (int32_t k = 0; k < w->nqc; ++k) {
      const double d = lhs(k, x) - w->qcrhs[k];
      if (d > tol || (w->qcsense[k] == '=' && d < -tol)) return false;
    }
    return true;
  }

 private:
  static premodeldef columns(int n) {
    premodeldef d;
    d.obj.assign(n, 0.0);
    d.lb.assign(n, -5.0);
    d.ub.assign(n, 5.0);
    d.types.assign(n, 'C');
    d.types[0] = 'I';
    return d;
  }
  ZLVmodel *add(const std::vector<qcdef> &qcs) {
    for (const qcdef &q : qcs) {
      std::vector<int> li, qi, qj;
      std::vector<double> lv, qv;
      for (const auto &[j, a] : q.lin) li.push_back(j), lv.push_back(a);
      for (const auto &[i, j, a] : q.quad) qi.push_back(i), qj.push_back(j), qv.push_back(a);
      EXPECT_EQ(ZLVaddqconstr(m_.model(), static_cast<int>(li.size()), li.data(), lv.data(),
                              static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data(), q.sense,
                              q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(m_.model()), 0);
    return m_.model();
  }

  premodel m_;
  prework pw_;
};

// x^2 + y^2 scaled, with the linear part scaled alike.
qcdef disc(double s, char sense, double rhs, std::vector<std::pair<int, double>> lin = {}) {
  for (auto &t : lin) t.second *= s;
  return {lin, {{1, 1, s}, {2, 2, s}}, sense, rhs};
}

bool deleted(const prewmodel *w, int32_t k) {
  return w->qcqend[k] == w->qcqbeg[k] && w->qclend[k] == w->qclbeg[k] && w->qcrhs[k] == 0.0;
}

TEST(PreParallelQuadratic, WholeConstraintPairs) {
  struct paircase {
    const char *name;
    std::vector<qcdef> qcs;
    int rc;
    int32_t gone;  // the deleted constraint (-1: none)
    char sense;    // sense of the kept one (the other of the pair when none is deleted)
    double rhs;
  };
  const std::vector<paircase> cases = {
      {"same orientation: the looser goes", {disc(1, '<', 4), disc(2, '<', 6)}, 0, 0, '<', 6},
      {"and the looser may come second", {disc(1, '<', 2), disc(2, '<', 6)}, 0, 1, '<', 2},
      {"with equal linear parts",
       {disc(1, '<', 4, {{3, 1}}), disc(2, '<', 6, {{3, 1}})},
       0,
       0,
       '<',
       6},
      {"opposite without room: one equality", {disc(1, '<', 4), disc(-1, '<', -4)}, 0, 1, '=', 4},
      {"opposite with room: both stay", {disc(1, '<', 4), disc(-1, '<', -2)}, 0, -1, '<', -2},
      {"opposite with an empty range",
       {disc(1, '<', 4), disc(-1, '<', -5)},
       PRE_INFEASIBLE,
       -1,
       '<',
       -5},
      {"two equalities that disagree",
       {disc(1, '=', 1), disc(2, '=', 3)},
       PRE_INFEASIBLE,
       -1,
       '=',
       3},
      {"two equalities that agree", {disc(1, '=', 1), disc(3, '=', 3)}, 0, 1, '=', 1},
      {"an equality and an inequality it meets", {disc(2, '<', 6), disc(1, '=', 1)}, 0, 0, '=', 1},
      {"an equality and an inequality it violates",
       {disc(1, '=', 2), disc(2, '<', 3)},
       PRE_INFEASIBLE,
       -1,
       '<',
       3},
      {"linear parts that differ",
       {disc(1, '<', 4, {{3, 1}}), disc(2, '<', 6, {{3, 1.5}})},
       0,
       -1,
       '<',
       6},
      {"a scale beyond 1e13", {disc(1, '<', 4), disc(1e14, '<', 6e14)}, 0, -1, '<', 6e14},
  };
  for (const paircase &c : cases) {
    SCOPED_TRACE(c.name);
    qcwork t(4, c.qcs);
    prewmodel *w = t.w();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(t.pass(4), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(w->ndelqc, c.gone >= 0 ? 1 : 0);
    if (c.gone < 0) {
      EXPECT_FALSE(deleted(w, 0));
      EXPECT_FALSE(deleted(w, 1));
      EXPECT_EQ(w->qcsense[1], c.sense);
      EXPECT_DOUBLE_EQ(w->qcrhs[1], c.rhs);
      continue;
    }
    const int32_t kept = 1 - c.gone;
    EXPECT_TRUE(deleted(w, c.gone));
    EXPECT_FALSE(deleted(w, kept));
    EXPECT_EQ(w->qcsense[kept], c.sense);
    EXPECT_DOUBLE_EQ(w->qcrhs[kept], c.rhs);
  }
}

// Points in [-3, 3]^n met by the originals are met by the rewritten constraints with each new
// column at the value that its defining constraint gives it (the form), and the other way round.
void samesolutions(qcwork *t, const std::vector<qcdef> &original, int n) {
  const prewmodel *w = t->w();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-3, 3);
  int met = 0;
  for (int s = 0; s < 4000; ++s) {
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x) v = std::round(4 * u(rng)) / 4;
    auto value = [&](const qcdef &q) {
      double v = 0.0;
      for (const auto &[j, a] : q.lin) v += a * x[j];
      for (const auto &[i, j, a] : q.quad) v += a * x[i] * x[j];
      return v;
    };
    // Every other sample meets the equalities: their last linear column takes up the rest.
    for (const qcdef &q : original) {
      if (q.sense != '=' || q.lin.empty() || s % 2 == 0) continue;
      const auto [j, a] = q.lin.back();
      x[j] = 0.0;
      x[j] = (q.rhs - value(q)) / a;
    }
    bool ok = true;
    for (const qcdef &q : original) {
      const double d = value(q) - q.rhs;
      if (d > 1e-9 || (q.sense == '=' && d < -1e-9)) ok = false;
    }
    // The new columns at the value of their forms: the defining constraints hold with equality.
    std::vector<double> y = x;
    y.resize(static_cast<size_t>(w->ncols), 0.0);
    for (int32_t k = 0; k < w->nqc; ++k) {
      if (w->qcorig[k] >= 0) continue;
      const int32_t aux = w->qclind[w->qclbeg[k]];
      y[aux] = 0.0;
      y[aux] = t->lhs(k, y);  // the form minus 0 times the column
    }
    met += ok ? 1 : 0;
    EXPECT_EQ(t->meets(y, 1e-9), ok) << "sample " << s;
    if (t->meets(y, 1e-9) != ok) return;
  }
  EXPECT_GT(met, 20);
}

TEST(PreParallelQuadratic, SharedFormsFactoredOut) {
  struct mergecase {
    const char *name;
    std::vector<qcdef> qcs;
    int32_t newcols;
    int32_t linearized;  // constraints left without quadratic terms
  };
  const std::vector<mergecase> cases = {
      // x^2 + y^2 + z = 1 and 3x^2 + 3y^2 + w <= 5: w - 3z <= 2.
      {"through an equality with one linear term",
       {{{{3, 1}}, {{1, 1, 1}, {2, 2, 1}}, '=', 1}, {{{4, 1}}, {{1, 1, 3}, {2, 2, 3}}, '<', 5}},
       0,
       1},
      {"three inequalities share one column",
       {{{{3, 1}}, {{1, 1, 1}, {2, 2, 1}}, '<', 4},
        {{{4, 1}}, {{1, 1, 2}, {2, 2, 2}}, '<', 9},
        {{{3, -1}, {4, 2}}, {{1, 1, 3}, {2, 2, 3}}, '<', 14}},
       1,
       3},
      {"positive and negative multiples get a column each",
       {{{{3, 1}}, {{1, 1, 1}, {2, 2, 1}}, '<', 4},
        {{{4, 1}}, {{1, 1, 2}, {2, 2, 2}}, '<', 9},
        {{{3, 1}}, {{1, 1, -1}, {2, 2, -1}}, '<', -1},
        {{{4, -1}}, {{1, 1, -2}, {2, 2, -2}}, '<', -1}},
       2,
       4},
      {"an equality with many linear terms defines the column",
       {{{{0, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, {{1, 1, 1}, {2, 2, 1}}, '=', 3},
        {{{4, 1}}, {{1, 1, -2}, {2, 2, -2}}, '<', 1}},
       1,
       2},
      {"scales too far apart stay",
       {{{{3, 1}}, {{1, 1, 1}, {2, 2, 1}}, '<', 4}, {{{4, 1}}, {{1, 1, 2e5}, {2, 2, 2e5}}, '<', 2e6}},
       0,
       0},
      {"forms that differ stay",
       {{{{3, 1}}, {{1, 1, 1}, {2, 2, 1}}, '<', 4}, {{{4, 1}}, {{1, 1, 2}, {2, 2, 3}}, '<', 9}},
       0,
       0},
  };
  for (const mergecase &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 8;
    qcwork t(n, c.qcs);
    prewmodel *w = t.w();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(t.pass(5), 0);
    EXPECT_EQ(w->ncols, n + c.newcols);
    EXPECT_EQ(w->nqc, static_cast<int32_t>(c.qcs.size()) + c.newcols);
    int32_t linear = 0;
    for (int32_t k = 0; k < static_cast<int32_t>(c.qcs.size()); ++k) {
      linear += w->qcqend[k] == w->qcqbeg[k] ? 1 : 0;
    }
    EXPECT_EQ(linear, c.linearized);
    for (int32_t j = n; j < w->ncols; ++j) {
      EXPECT_LE(w->lb[j], -1e20) << "the new column is free";
      EXPECT_NE(w->colflags[j], 0) << "and marked as a linear term of quadratic constraints";
    }
    samesolutions(&t, c.qcs, n);
  }
}

TEST(PreParallelQuadratic, SharedFormThroughEqualityMatchesTheClosedForm) {
  // x^2 + y^2 + z = 1 and 3x^2 + 3y^2 + w <= 5 become ... and w - 3z <= 2.
  qcwork t(
      5, {{{{3, 1}}, {{1, 1, 1}, {2, 2, 1}}, '=', 1}, {{{4, 1}}, {{1, 1, 3}, {2, 2, 3}}, '<', 5}});
  prewmodel *w = t.w();
  ASSERT_EQ(t.pass(5), 0);
  ASSERT_EQ(w->nqc, 2);
  EXPECT_EQ(w->qcqend[0] - w->qcqbeg[0], 2) << "the equality keeps its form";
  EXPECT_EQ(w->qcqend[1], w->qcqbeg[1]);
  ASSERT_EQ(w->qclend[1] - w->qclbeg[1], 2);
  for (int32_t p = w->qclbeg[1]; p < w->qclend[1]; ++p) {
    EXPECT_DOUBLE_EQ(w->qclval[p], w->qclind[p] == 4 ? 1.0 : -3.0);
    EXPECT_TRUE(w->qclind[p] == 3 || w->qclind[p] == 4);
  }
  EXPECT_DOUBLE_EQ(w->qcrhs[1], 2.0);
  EXPECT_EQ(w->qcsense[1], '<');
}

}  // namespace
}  // namespace zelvon::test
