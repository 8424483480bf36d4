// Substitution of the columns of two-term constraints h x_a^2 + g x_u x_b through their defining
// rows, and the two-term equality aggregation: hand-worked cases, the objective of a point mapped
// back through the records, and a seeded table of tiny models whose optimum (both senses) and
// mapped-back optimal point survive the substitution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../preharness.h"
#include "presolve/core/preconst.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "quad/qcterms.h"

namespace zelvon::test {
namespace {

// A model of the definition with its constraints, and its working model (MIP mode).
struct qcfixture {
  premodel pm;
  prework pw;
  qcfixture(const premodeldef &d, const std::vector<qcdef> &qcs) : pm(d), pw(build(pm, qcs), 1) {}
  static ZLVmodel *build(premodel &pm, const std::vector<qcdef> &qcs) {
    for (const qcdef &q : qcs) {
      std::vector<int> li, qi, qj;
      std::vector<double> lv, qv;
      for (const auto &[j, v] : q.lin) li.push_back(j), lv.push_back(v);
      for (const auto &[i, j, v] : q.quad) qi.push_back(i), qj.push_back(j), qv.push_back(v);
      EXPECT_EQ(ZLVaddqconstr(pm.model(), static_cast<int>(li.size()), li.data(), lv.data(),
                              static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data(), q.sense,
                              q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(pm.model()), 0);
    return pm.model();
  }
  prewmodel *w() const { return pw.w(); }
  ZLVenv *env() const { return pm.env(); }
};

double qcviolation(const std::vector<qcdef> &qcs, const std::vector<double> &x) {
  double worst = 0;
  for (const qcdef &q : qcs) {
    double act = 0;
    for (const auto &[j, v] : q.lin) act += v * x[static_cast<size_t>(j)];
    for (const auto &[i, j, v] : q.quad) {
      act += v * x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
    }
    const double diff = act - q.rhs;
    worst = std::max(worst, q.sense == '<' ? diff : std::fabs(diff));
  }
  return worst;
}

// The columns of the working model mapped back to the original ones through the records: x
// holds one value per working column (removed ones are ignored).
std::vector<double> mapback(qcfixture &f, const std::vector<double> &x) {
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  prewmodel *w = f.w();
  const int32_t n = w->ncols;
  std::vector<int32_t> live;
  for (int32_t j = 0; j < n; ++j) live.push_back(w->colcnt[j]);
  EXPECT_EQ(prebuildpresolved(f.pm.model(), w, nullptr, 0, &p, &t), 0);
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  if (t == nullptr) return out;
  EXPECT_EQ(pretransprepare(f.env(), t), 0);
  t->complete = 1;
  int pn = 0;
  if (p != nullptr) ZLVgetintattr(p, "NumVars", &pn);
  std::vector<double> y(static_cast<size_t>(std::max(pn, 1)), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = t->crushstat[j];
    if (c >= 0 && c < pn) y[static_cast<size_t>(c)] = x[static_cast<size_t>(j)];
  }
  EXPECT_EQ(preuncrushx(f.env(), t, y.data(), out.data(), n), 0);
  f.pm.model()->presolved = p;
  f.pm.model()->pretrans = t;
  return out;
}

// Columns: x_a 0, o 1, x_u 2, x_b 3, y 4, z 5; x_a^2 - rho x_u x_b <= 0 with x_a = o,
// x_u = 1 + o (or o + z), x_b = (o - y) / rho, y - 4 z <= 0.
struct shape {
  double rho = 1;
  bool zform = false;
  char sense = '<';
  char btype = 'C';
  double h = 1;
  bool threeentrycopy = false;  // x_a's row has a third entry
  bool novub = false;
};

premodeldef shapemodel(const shape &s) {
  premodeldef d;
  d.lb = {0, 0, 0, 0, 0, 0};
  d.ub = {3, 5, 10, 10, 4, 1};
  d.types = {'C', 'C', 'C', s.btype, 'C', 'B'};
  d.obj = {1, 2, 3, 5, 1, 0};
  d.rows = {{1, -1, 0, 0, 0, s.threeentrycopy ? 1.0 : 0.0},
            {0, -1, 1, 0, 0, s.zform ? -1.0 : 0.0},
            {0, -1 / s.rho, 0, 1, 1 / s.rho, 0},
            {0, 0, 0, 0, 1, s.novub ? 0.0 : -4.0}};
  d.senses = {'=', '=', '=', '<'};
  d.rhs = {0, s.zform ? 0.0 : 1.0, 0, 0};
  return d;
}

std::vector<qcdef> shapeqc(const shape &s) {
  return {{{}, {{0, 0, s.h}, {2, 3, -s.rho * s.h}}, s.sense, 0}};
}

TEST(PreQcTwoTermSub, ProductConstraintBecomesTwoColumns) {
  struct fixture {
    const char *what;
    shape s;
    bool rewritten;
  };
  const fixture cases[] = {
      {"x_u = 1 + o, rho 1", {}, true},
      {"x_u = 1 + o, rho 2", {2}, true},
      {"x_u = o + z", {1, true}, true},
      {"x_u = 1 + o, equality", {1, false, '='}, true},
      {"x_u = o + z, equality", {1, true, '='}, false},
      {"x_b integer", {1, false, '<', 'I'}, false},
      {"negative square", {1, false, '<', 'C', -1}, false},
      {"x_a's row has three entries", {1, false, '<', 'C', 1, true}, false},
      {"y without its bounding row", {1, false, '<', 'C', 1, false, true}, false},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    const premodeldef d = shapemodel(c.s);
    qcfixture f(d, shapeqc(c.s));
    prewmodel *w = f.w();
    ASSERT_EQ(w->fullmode, 0);
    const double objcon = w->objcon;
    ASSERT_EQ(preqctwotermsub(f.env(), w, nullptr), 0);
    EXPECT_EQ(wcheck(w), "");
    if (!c.rewritten) {
      expectterms(termsof(w, 0), {{{0, 0}, c.s.h}, {{2, 3}, -c.s.rho * c.s.h}});
      for (int32_t j = 0; j < 6; ++j) EXPECT_GE(w->colcnt[j], 0);
      continue;
    }
    expectterms(termsof(w, 0), {{{1, 4}, 1.0}, {{4, -1}, 1.0}, {{1, -1}, -1.0}});
    EXPECT_EQ(w->qcrhs[0], 0.0);
    EXPECT_EQ(w->qcsense[0], c.s.sense);
    for (int32_t j : {0, 2, 3}) EXPECT_LT(w->colcnt[j], 0) << j;
    for (int32_t j : {1, 4}) EXPECT_EQ(w->colflags[j], PRE_FQCQUAD | PRE_FQCLIN) << j;
    // o takes x_a's bounds; the objective of x_a, x_u and x_b moves onto o, y, z and the
    // constant: c_o = 2 + 1 + 3 + 5 / rho, c_y = 1 - 5 / rho.
    EXPECT_EQ(w->ub[1], 3.0);
    EXPECT_NEAR(w->obj[1], 6 + 5 / c.s.rho, 1e-12);
    EXPECT_NEAR(w->obj[4], 1 - 5 / c.s.rho, 1e-12);
    EXPECT_NEAR(w->obj[5], c.s.zform ? 3.0 : 0.0, 1e-12);
    EXPECT_NEAR(w->objcon - objcon, c.s.zform ? 0.0 : 3.0, 1e-12);
    // A point of the rewritten model, mapped back, is feasible and keeps its objective.
    const double o = 2, y = 2.0 / 3, z = 1;
    std::vector<double> xw(static_cast<size_t>(w->ncols), 0.0);
    xw[1] = o;
    xw[4] = y;
    xw[5] = z;
    const double before = w->obj[1] * o + w->obj[4] * y + w->obj[5] * z + w->objcon - objcon;
    EXPECT_LE(qcviolation({{{{4, 1.0}, {1, -1.0}}, {{1, 4, 1.0}}, c.s.sense, 0}}, xw), 1e-12);
    const std::vector<double> x = mapback(f, xw);
    EXPECT_NEAR(x[0], o, 1e-12);
    EXPECT_NEAR(x[2], c.s.zform ? o + z : 1 + o, 1e-12);
    EXPECT_NEAR(x[3], (o - y) / c.s.rho, 1e-12);
    EXPECT_LE(violation(d, x, true), 1e-9);
    EXPECT_NEAR(objective(d, x), before, 1e-9);
  }
}

// Seeded tiny models of the product shape over integer grids (continuous columns too: every
// substitution maps grid points onto grid points with rho = +-1), with random bounds,
// objective, row scales and a side row: the reduced model's optimum of either sense is the
// original's, and the reduced optimum mapped back is feasible with the same objective.
struct tinymodel {
  premodeldef d;
  std::vector<qcdef> qcs;
};

tinymodel randomshape(std::mt19937 &rng) {
  std::uniform_int_distribution<int> coef(-3, 3);
  tinymodel m;
  const double rho = rng() % 2 == 0 ? 1.0 : -1.0;
  const bool zform = rng() % 2 == 0;
  const double su = 1 + static_cast<double>(rng() % 2), sb = rng() % 2 == 0 ? 1.0 : -2.0;
  m.d.lb = {0, -static_cast<double>(rng() % 2), 0, 0, 0, 0};
  m.d.ub = {static_cast<double>(1 + rng() % 3), 3,
            static_cast<double>(3 + rng() % 4), static_cast<double>(1 + rng() % 4),
            static_cast<double>(1 + rng() % 2), 1};
  m.d.types = {'C', rng() % 2 == 0 ? 'I' : 'C', 'C', 'C', 'C', 'B'};
  for (int j = 0; j < 6; ++j) m.d.obj.push_back(coef(rng));
  m.d.rows = {{1, -1, 0, 0, 0, 0},
              {0, -su, su, 0, 0, zform ? -su : 0.0},
              {0, -sb / rho, 0, sb, sb / rho, 0},
              {0, 0, 0, 0, 1, -static_cast<double>(1 + rng() % 2)},
              {rng() % 4 == 0 ? 1.0 : 0.0, 0, 0, 0, static_cast<double>(coef(rng)),
               static_cast<double>(coef(rng))}};
  m.d.senses = {'=', '=', '=', '<', '<'};
  m.d.rhs = {0, zform ? 0.0 : su, 0, 0, static_cast<double>(rng() % 4)};
  const double h = 1 + static_cast<double>(rng() % 2);
  m.qcs = {{{}, {{0, 0, h}, {2, 3, -rho * h}}, rng() % 3 == 0 ? '=' : '<', 0}};
  return m;
}

// The best objective of sense s over the integer points of the box that pass feasible, and the
// point; 1e100 * s when none.
template <class F>
std::pair<double, std::vector<double>> gridoptimum(const std::vector<double> &lb,
                                                   const std::vector<double> &ub, int s,
                                                   const std::vector<double> &obj, F feasible) {
  const size_t n = lb.size();
  std::vector<double> x(n), best;
  for (size_t j = 0; j < n; ++j) x[j] = std::ceil(lb[j] - 1e-9);
  double value = 1e100;
  for (;;) {
    if (feasible(x)) {
      double v = 0;
      for (size_t j = 0; j < n; ++j) v += obj[j] * x[j];
      if (s * v < value) value = s * v, best = x;
    }
    size_t j = 0;
    for (; j < n; ++j) {
      if (x[j] + 1 <= ub[j] + 1e-9) {
        x[j] += 1;
        break;
      }
      x[j] = std::ceil(lb[j] - 1e-9);
    }
    if (j == n) break;
  }
  return {value * s, best};
}

TEST(PreQcTwoTermSub, SeededTinyModelsKeepTheirOptimum) {
  std::mt19937 rng(31207);
  int rewritten = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const tinymodel m = randomshape(rng);
    const auto origfeas = [&](const std::vector<double> &x) {
      return violation(m.d, x, true) <= 1e-9 && qcviolation(m.qcs, x) <= 1e-9;
    };
    for (int s : {1, -1}) {
      qcfixture f(m.d, m.qcs);
      prewmodel *w = f.w();
      const double objcon = w->objcon;
      ASSERT_EQ(preqctwotermsub(f.env(), w, nullptr), 0);
      ASSERT_EQ(wcheck(w), "");
      const bool acted = w->colcnt[3] < 0;
      if (s == 1 && acted) ++rewritten;
      std::vector<qcdef> rq;
      for (int32_t k = 0; k < w->nqc; ++k) {
        qcdef q;
        for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
          q.lin.emplace_back(w->qclind[p], w->qclval[p]);
        }
        for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
          q.quad.emplace_back(w->qcqrow[p], w->qcqcol[p], w->qcqval[p]);
        }
        q.sense = w->qcsense[k];
        q.rhs = w->qcrhs[k];
        rq.push_back(q);
      }
      const auto nw = static_cast<size_t>(w->ncols);
      std::vector<double> lb(w->lb, w->lb + nw), ub(w->ub, w->ub + nw), obj(w->obj, w->obj + nw);
      for (size_t j = 0; j < nw; ++j) {
        if (w->colcnt[j] < 0) lb[j] = ub[j] = 0;
      }
      const auto redfeas = [&](const std::vector<double> &x) {
        for (int32_t i = 0; i < w->nrows; ++i) {
          if (w->rowcnt[i] < 0) continue;
          double act = 0;
          for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
            if (e->col >= 0) act += e->coef * x[static_cast<size_t>(e->col)];
          }
          const double diff = act - w->rhs[i];
          if (w->sense[i] == '<' ? diff > 1e-9 : std::fabs(diff) > 1e-9) return false;
        }
        return qcviolation(rq, x) <= 1e-9;
      };
      const auto orig = gridoptimum(m.d.lb, m.d.ub, s, m.d.obj, origfeas);
      const auto red = gridoptimum(lb, ub, s, obj, redfeas);
      const double shift = w->objcon - objcon;
      if (orig.first * s >= 1e99) {
        EXPECT_GE(red.first * s, 1e99) << "sense " << s;
        continue;
      }
      ASSERT_LT(red.first * s, 1e99) << "the reduced model lost every point, sense " << s;
      EXPECT_NEAR(red.first + shift, orig.first, 1e-9) << "sense " << s;
      const std::vector<double> x = mapback(f, red.second);
      EXPECT_TRUE(origfeas(x)) << "mapped-back optimum infeasible, sense " << s;
      EXPECT_NEAR(objective(m.d, x), orig.first, 1e-9) << "sense " << s;
    }
  }
  EXPECT_GT(rewritten, 20);
}

// Two-term equalities a x_s + b x_k = 0 substitute x_s = m x_k: a merged coefficient that
// cancels leaves the row, and a column two rows could substitute is substituted by the first.
TEST(PreQcEqAggregate, MergesAndFirstRowWins) {
  // x_s (0) = 2 x_k (1) through row 0; row 1 holds x_s - 2 x_k... as x_s + (-2) x_k + z <= 3,
  // so x_k's merged coefficient -2 + 2 vanishes. Row 2: x_s - x_z2 = 0 would also substitute
  // x_s.
  premodeldef d;
  d.lb = {0, -10, 0, -10};
  d.ub = {4, 10, 1, 10};
  d.types = {'C', 'C', 'C', 'C'};
  d.obj = {1, 0, 0, 0};
  d.rows = {{1, -2, 0, 0}, {1, -2, 1, 0}, {1, 0, 0, -1}};
  d.senses = {'=', '<', '='};
  d.rhs = {0, 3, 0};
  qcfixture f(d, {{{{2, 1.0}}, {{0, 0, 3.0}}, '<', 40}});
  prewmodel *w = f.w();
  ASSERT_EQ(preqceqaggregate(f.env(), w, nullptr), 0);
  EXPECT_EQ(wcheck(w), "");
  EXPECT_LT(w->colcnt[0], 0);
  expectterms(termsof(w, 0), {{{1, 1}, 12.0}, {{2, -1}, 1.0}});
  // Row 1 is z <= 3 now: x_k's coefficient cancelled.
  std::map<int, double> row1;
  for (const prenode *e = w->rowhead[1]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) row1[e->col] += e->coef;
  }
  EXPECT_EQ(row1.size(), 1u);
  EXPECT_EQ(row1.count(2), 1u);
  // Row 2 now reads 2 x_k - x_3 = 0 and was not used again for x_s.
  EXPECT_GE(w->colcnt[3], 0);
  EXPECT_GE(w->rowcnt[2], 0);
}

}  // namespace
}  // namespace zelvon::test
