// Aggregation of equality quadratic constraints on the working model: a continuous column that
// lies linearly in an equality quadratic constraint is replaced by the rest of that constraint
// in the objective, in its rows and (widest mode) in the other quadratic constraints; the
// constraint keeps what the column's bounds still ask. The rewritten working model is read back
// term by term, checked for references to removed columns, and the postsolve record is
// evaluated; whole solves compare the optimum with presolve on and off against a hand optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../preharness.h"
#include "presolve/core/prerec.h"
#include "presolve/quad/prequad.h"

namespace zelvon::test {
namespace {

using qterm = std::tuple<int, int, double>;

struct qcdef {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<qterm> quad;
  char sense;
  double rhs;
};

// A model with quadratic constraints; the fold of a lone quadratic constraint at construction is
// switched off so that the aggregation itself is what the tests see.
class qcmodel {
 public:
  qcmodel(const premodeldef &def, const std::vector<qcdef> &qcs) : pm_(def) {
    for (const qcdef &q : qcs) {
      std::vector<int> lind = q.lind, qr, qc;
      std::vector<double> lval = q.lval, qv;
      for (auto [i, j, v] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(v);
      EXPECT_EQ(ZLVaddqconstr(pm_.model(), static_cast<int>(lind.size()), lind.data(),
                              lval.data(), static_cast<int>(qr.size()), qr.data(), qc.data(),
                              qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(pm_.model()), 0);
    EXPECT_EQ(ZLVsetintparam(pm_.env(), "ZELV_PAR_QCAGG", 0), 0);
  }
  ZLVmodel *model() const { return pm_.model(); }
  ZLVenv *env() const { return pm_.env(); }

 private:
  premodel pm_;
};

// One quadratic constraint of the working model in a comparable form: linear terms by column,
// products by (smaller, larger) column.
struct wqc {
  std::map<int, double> lin;
  std::map<std::pair<int, int>, double> quad;
  char sense;
  double rhs;
};

std::vector<wqc> readqcs(const prewmodel *w) {
  std::vector<wqc> out;
  for (int32_t k = 0; k < w->nqc; ++k) {
    wqc c;
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) c.lin[w->qclind[p]] += w->qclval[p];
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      const int a = std::min(w->qcqrow[p], w->qcqcol[p]), b = std::max(w->qcqrow[p], w->qcqcol[p]);
      c.quad[{a, b}] += w->qcqval[p];
    }
    c.sense = w->qcsense[k];
    c.rhs = w->qcrhs[k];
    out.push_back(c);
  }
  return out;
}

// Every live quadratic constraint, row and objective term refers to live columns only.
std::string liveonly(const prewmodel *w) {
  auto dead = [&](int32_t j) { return w->colcnt[j] < 0 && w->colcnt[j] == PRE_COLSUBST; };
  for (int32_t k = 0; k < w->nqc; ++k) {
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      if (dead(w->qclind[p])) return "constraint " + std::to_string(k) + " keeps a removed column";
    }
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      if (dead(w->qcqrow[p]) || dead(w->qcqcol[p])) {
        return "constraint " + std::to_string(k) + " keeps a removed column in a product";
      }
    }
  }
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < w->ncols; ++j) {
      if (!dead(j)) continue;
      if (w->qdiag[j] != 0 || w->qcnt[j] != 0) return "objective keeps a removed column";
    }
  }
  return "";
}

// The value postsolve gives the removed column at a point of the others.
double replay(const prek16 &r, const std::vector<double> &x) {
  double v = r.constant;
  for (int32_t k = 0; k < r.nl; ++k) v += r.lcoefs[k] * x[r.lcols[k]];
  for (int32_t k = 0; k < r.nq; ++k) v += r.qcoefs[k] * x[r.qa[k]] * x[r.qb[k]];
  return v;
}

const prek16 *lastrec16(const prewmodel *w) {
  for (const prerec *r = w->records; r != nullptr; r = r->next) {
    if (r->kind == 16) return static_cast<const prek16 *>(r->payload);
  }
  return nullptr;
}

constexpr double kFree = 1e100;

// x + y^2 = 4 with y in [-1, 1]: x free, x >= 0 or x in [3, 4] (the constraint implies
// [3, 4]) goes with its constraint, and postsolve gives x = 4 - y^2. With x in [3.5, 10] the
// constraint stays as what x >= 3.5 asks, y^2 <= 0.5; with a cost on x mode 1 wants both bounds
// implied and leaves it.
TEST(QcAggregate, DefinedColumnLeavesWithItsConstraint) {
  struct bcase {
    const char *name;
    double xlb, xub, cost;
    bool removed;
    bool onebound;
  };
  const bcase cases[] = {{"free", -kFree, kFree, 0, true, false},
                         {"implied lower bound", 0, kFree, 0, true, false},
                         {"implied bounds", 3, 4, 0, true, false},
                         {"one bound left", 3.5, 10, 0, true, true},
                         {"costed, one bound left", 3.5, 10, 1, false, false}};
  for (const bcase &bc : cases) {
    SCOPED_TRACE(bc.name);
    premodeldef d;
    d.obj = {bc.cost, 1, 0};
    d.lb = {bc.xlb, -1, 0};
    d.ub = {bc.xub, 1, 1};
    // A second constraint in z keeps the model from the construction-time fold.
    qcmodel qm(d, {{{0}, {1}, {{1, 1, 1}}, '=', 4}, {{}, {}, {{2, 2, 1}}, '<', 1}});
    prework pw(qm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(preqcpresolve(qm.env(), w, 1, 0, 1, 0, pw.work()), 0);
    EXPECT_EQ(w->colcnt[0] == PRE_COLSUBST, bc.removed);
    EXPECT_EQ(liveonly(w), "");
    const auto qcs = readqcs(w);
    EXPECT_EQ(qcs.size(), bc.removed && !bc.onebound ? 1u : 2u);
    if (!bc.removed) continue;
    const prek16 *r = lastrec16(w);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->col, 0);
    for (double y : {-1.0, 0.25, 0.5}) EXPECT_NEAR(replay(*r, {0, y, 0}), 4 - y * y, 1e-12);
    if (bc.onebound) {
      const wqc &c = qcs[0];
      EXPECT_EQ(c.sense, '<');
      EXPECT_TRUE(c.lin.empty());
      EXPECT_NEAR(c.quad.at({1, 1}), 1, 1e-12);
      EXPECT_NEAR(c.rhs, 0.5, 1e-12);
    }
  }
}

// Mode 2, x in [0, 2], y free, row x + z <= 5 with x + y^2 = 4: the row becomes
// z - y^2 <= 1 and the constraint becomes 0 <= 4 - y^2 <= 2, i.e. y^2 - 4 <= 0 and
// -y^2 + 2 <= 0.
TEST(QcAggregate, RowsBecomeQuadraticConstraintsAndBoundsStay) {
  premodeldef d;
  d.obj = {0, 0, 1, 0};
  d.lb = {0, -kFree, -kFree, 0};
  d.ub = {2, kFree, kFree, 1};
  d.rows = {{1, 0, 1, 0}};
  d.senses = {'<'};
  d.rhs = {5};
  qcmodel qm(d, {{{0}, {1}, {{1, 1, 1}}, '=', 4}, {{}, {}, {{3, 3, 1}}, '<', 1}});
  prework pw(qm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  ASSERT_EQ(w->listmode, 1);
  ASSERT_EQ(preqcpresolve(qm.env(), w, 1, 1, 2, 0, pw.work()), 0);
  EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
  EXPECT_LT(w->rowcnt[0], 0);
  EXPECT_EQ(liveonly(w), "");
  const auto qcs = readqcs(w);
  // The untouched constraint, then the rewritten row, then the two bound constraints.
  ASSERT_EQ(qcs.size(), 4u);
  EXPECT_EQ(qcs[0].quad.count({3, 3}), 1u);
  const wqc &row = qcs[1];
  EXPECT_EQ(row.sense, '<');
  EXPECT_NEAR(row.rhs, 1, 1e-12);
  EXPECT_NEAR(row.lin.at(2), 1, 1e-12);
  EXPECT_NEAR(row.quad.at({1, 1}), -1, 1e-12);
  const wqc &up = qcs[2], &down = qcs[3];
  EXPECT_EQ(up.sense, '<');
  EXPECT_EQ(down.sense, '<');
  EXPECT_NEAR(up.quad.at({1, 1}), 1, 1e-12);
  EXPECT_NEAR(up.rhs, 4, 1e-12);
  EXPECT_NEAR(down.quad.at({1, 1}), -1, 1e-12);
  EXPECT_NEAR(down.rhs, -2, 1e-12);
}

// The objective takes the column's cost: min 2 x + y with x + 3 y^2 - z = 4 (x free) becomes
// 8 - 6 y^2 + 2 z + y, i.e. the constant 8, the cost 2 of z and the term -6 y^2 (diagonal
// -12 of 1/2 x'Hx). In a restart presolve the same constraint is not used, since c w > 0 needs
// the negated quadratic part to be positive semi-definite.
TEST(QcAggregate, CostOfTheColumnMovesIntoTheObjective) {
  for (int restarts : {0, 1}) {
    SCOPED_TRACE("restarts " + std::to_string(restarts));
    premodeldef d;
    d.obj = {2, 1, 0, 0};
    d.lb = {-kFree, -1, 0, 0};
    d.ub = {kFree, 1, 1, 1};
    qcmodel qm(d, {{{0, 2}, {1, -1}, {{1, 1, 3}}, '=', 4}, {{}, {}, {{3, 3, 1}}, '<', 1}});
    prework pw(qm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    const double con0 = w->objcon;
    ASSERT_EQ(preqcpresolve(qm.env(), w, 1, 0, 1, restarts, pw.work()), 0);
    if (restarts > 0) {
      EXPECT_EQ(w->colcnt[0], 0);
      continue;
    }
    ASSERT_EQ(w->colcnt[0], PRE_COLSUBST);
    EXPECT_NEAR(w->objcon - con0, 8, 1e-12);
    EXPECT_NEAR(w->obj[0], 0, 0);
    EXPECT_NEAR(w->obj[1], 1, 1e-12);
    EXPECT_NEAR(w->obj[2], 2, 1e-12);
    ASSERT_NE(w->qdiag, nullptr);
    EXPECT_NEAR(w->qdiag[1], -12, 1e-12);
    EXPECT_NE(w->colflags[1] & PRE_FQOBJ, 0);
    EXPECT_EQ(liveonly(w), "");
  }
}

// A column in two equality constraints is removed only in mode 3, which rewrites the second
// one: x + y^2 = 4 and x + u + z^2 = 6 give u - y^2 + z^2 = 2.
TEST(QcAggregate, WidestModeRewritesTheOtherConstraints) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    premodeldef d;
    d.obj = {0, 0, 0, 1};
    d.lb = {-kFree, -1, -1, -kFree};
    d.ub = {kFree, 1, 1, kFree};
    qcmodel qm(d, {{{0}, {1}, {{1, 1, 1}}, '=', 4}, {{0, 3}, {1, 1}, {{2, 2, 1}}, '=', 6}});
    prework pw(qm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(preqcpresolve(qm.env(), w, mode == 3 ? 0 : 1, mode == 3 ? 2000000000 : mode - 1,
                            mode, 0, pw.work()),
              0);
    EXPECT_EQ(liveonly(w), "");
    const auto qcs = readqcs(w);
    if (mode != 3) {
      // x lies in two constraints; u of the second is taken instead.
      EXPECT_EQ(w->colcnt[0], 0);
      EXPECT_EQ(w->colcnt[3], PRE_COLSUBST);
      continue;
    }
    ASSERT_EQ(w->colcnt[0], PRE_COLSUBST);
    // The first constraint went; the second was emptied and its rewrite appended.
    const wqc *found = nullptr;
    for (const wqc &c : qcs) {
      if (!c.lin.empty() || !c.quad.empty()) found = found == nullptr ? &c : nullptr;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->sense, '=');
    EXPECT_NEAR(found->rhs, 2, 1e-12);
    EXPECT_NEAR(found->lin.at(3), 1, 1e-12);
    EXPECT_NEAR(found->quad.at({1, 1}), -1, 1e-12);
    EXPECT_NEAR(found->quad.at({2, 2}), 1, 1e-12);
  }
}

// Rewrites reach columns that later constraints would also take: a row holding both defined
// columns (mode 2), or a constraint that the widest mode rewrites and that holds another
// candidate. The second column must then stay, else a constraint keeps a removed column.
TEST(QcAggregate, ColumnsInRewrittenConstraintsStay) {
  {
    SCOPED_TRACE("shared row");
    premodeldef d;
    d.obj = {0, 0, 0, 0};
    d.lb = {-kFree, -kFree, -1, -1};
    d.ub = {kFree, kFree, 1, 1};
    d.rows = {{1, 1, 0, 0}};
    d.senses = {'<'};
    d.rhs = {5};
    qcmodel qm(d, {{{0}, {1}, {{2, 2, 1}}, '=', 4}, {{1}, {1}, {{3, 3, 1}}, '=', 1}});
    prework pw(qm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(preqcpresolve(qm.env(), w, 1, 1, 2, 0, pw.work()), 0);
    EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
    EXPECT_NE(w->colcnt[1], PRE_COLSUBST);
    EXPECT_EQ(liveonly(w), "");
  }
  {
    SCOPED_TRACE("rewritten constraint");
    premodeldef d;
    d.obj = {0, 0, 0, 0, 0};
    d.lb = {-kFree, -kFree, -1, -1, -1};
    d.ub = {kFree, kFree, 1, 1, 1};
    // e + y^2 = 1; e + f + z^2 = 2; f + u^2 = 3 (columns e 0, f 1, y 2, z 3, u 4).
    qcmodel qm(d, {{{0}, {1}, {{2, 2, 1}}, '=', 1},
                   {{0, 1}, {1, 1}, {{3, 3, 1}}, '=', 2},
                   {{1}, {1}, {{4, 4, 1}}, '=', 3}});
    prework pw(qm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(preqcpresolve(qm.env(), w, 0, 2000000000, 3, 0, pw.work()), 0);
    EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
    EXPECT_EQ(liveonly(w), "");
  }
}

// max x + u + c y + k with x + y^2 = 4, u + z^2 = 1 (x, u free; y, z in [-1, 1]), optionally
// with the row -x + y <= -3, and the mirrored minimisation. Once x and u go the model is convex:
// without the row the optimum is 5 + c^2 / 4 + k at y = c / 2; with it (c = 2) y^2 + y <= 1
// stops y at (sqrt 5 - 1) / 2 and the optimum is 2.5 + 1.5 sqrt 5 + k.
struct aggcase {
  const char *name;
  int agg;
  bool row;
  double c;
  double k;
  double optimum;
};

ZLVmodel *aggmodel(ZLVenv *env, const aggcase &sc, int sense) {
  // Minimisation of the negated objective is the mirror of the maximisation.
  const double f = sense < 0 ? 1.0 : -1.0;
  double obj[4] = {f, f, f * sc.c, 0}, lb[4] = {-1e100, -1e100, -1, -1},
         ub[4] = {1e100, 1e100, 1, 1};
  ZLVmodel *m = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &m, "agg", 4, obj, lb, ub, nullptr, nullptr), 0);
  EXPECT_EQ(ZLVsetintattr(m, "ModelSense", sense), 0);
  EXPECT_EQ(ZLVsetdblattr(m, "ObjCon", f * sc.k), 0);
  int x = 0, u = 1, y = 2, z = 3;
  double one = 1;
  EXPECT_EQ(ZLVaddqconstr(m, 1, &x, &one, 1, &y, &y, &one, '=', 4, nullptr), 0);
  EXPECT_EQ(ZLVaddqconstr(m, 1, &u, &one, 1, &z, &z, &one, '=', 1, nullptr), 0);
  if (sc.row) {
    int ind[2] = {0, 2};
    double val[2] = {-1, 1};
    EXPECT_EQ(ZLVaddconstr(m, 2, ind, val, '<', -3, nullptr), 0);
  }
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_QCAGG", sc.agg), 0);
  return m;
}

// The same problem written convex from the start, with an auxiliary column t >= y^2 for the
// square that x brings into the objective and the row: max 5 + k - t - z^2 + c y, with
// t + y <= 1 when the row is there (columns y, z, t).
double convexform(ZLVenv *env, const aggcase &sc, int sense) {
  const double f = sense < 0 ? 1.0 : -1.0;
  double obj[3] = {f * sc.c, 0, -f}, lb[3] = {-1, -1, -1e100}, ub[3] = {1, 1, 1e100};
  ZLVmodel *m = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &m, "convex", 3, obj, lb, ub, nullptr, nullptr), 0);
  EXPECT_EQ(ZLVsetintattr(m, "ModelSense", sense), 0);
  EXPECT_EQ(ZLVsetdblattr(m, "ObjCon", f * (5 + sc.k)), 0);
  int z = 1;
  double qz = -f;
  EXPECT_EQ(ZLVaddqpterms(m, 1, &z, &z, &qz), 0);
  int y = 0, t = 2;
  double one = 1, minus = -1;
  EXPECT_EQ(ZLVaddqconstr(m, 1, &t, &minus, 1, &y, &y, &one, '<', 0, nullptr), 0);
  if (sc.row) {
    int ind[2] = {2, 0};
    double val[2] = {1, 1};
    EXPECT_EQ(ZLVaddconstr(m, 2, ind, val, '<', 1, nullptr), 0);
  }
  double value = std::nan("");
  int status = 0;
  EXPECT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
  ZLVgetintattr(m, "Status", &status);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  ZLVgetdblattr(m, "ObjVal", &value);
  ZLVfreemodel(m);
  return value;
}

// Whole solves, both senses, with and without an objective constant, presolve on and off: the
// returned point (x and u from their postsolve records) meets the original constraints and gives
// the hand optimum and that of the convex formulation. The model is non-convex before presolve
// and goes to the route of non-convex models; presolved, it is a convex QP (no row) or a convex
// QCP (row), and either must end Optimal. With presolve off the equalities stay, and a solve that
// ends Optimal must agree.
TEST(QcAggregate, SolvesReachTheHandOptimum) {
  const double withrow = 2.5 + 1.5 * std::sqrt(5.0);
  const aggcase cases[] = {{"no row, first mode", 1, false, 1, 0, 5.25},
                           {"no row, second mode", 2, false, 1, 0, 5.25},
                           {"no row, widest mode", 3, false, 1, 3, 5.25},
                           {"row, second mode", 2, true, 2, 0, withrow},
                           {"row, widest mode", 3, true, 2, 0, withrow},
                           {"row, second mode, constant", 2, true, 2, -7.5, withrow},
                           {"row, widest mode, constant", 3, true, 2, 2, withrow}};
  for (const aggcase &sc : cases) {
    for (int sense : {-1, 1}) {
      for (int presolve : {-1, 0}) {
        SCOPED_TRACE(std::string(sc.name) + (sense < 0 ? " max" : " min") +
                     (presolve == 0 ? " presolve off" : ""));
        ZLVenv *env = nullptr;
        ASSERT_EQ(ZLVemptyenv(&env), 0);
        ZLVsetintparam(env, "OutputFlag", 0);
        ASSERT_EQ(ZLVstartenv(env), 0);
        const double f = sense < 0 ? 1.0 : -1.0;
        const double want = f * (sc.optimum + sc.k);
        EXPECT_NEAR(convexform(env, sc, sense), want, 1e-6 * (1 + std::fabs(want)));
        ZLVmodel *m = aggmodel(env, sc, sense);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
        const int rc = ZLVoptimize(m);
        int status = 0;
        ZLVgetintattr(m, "Status", &status);
        if (presolve != 0) {
          ASSERT_EQ(rc, 0) << ZLVgeterrormsg(env);
          ASSERT_EQ(status, ZLV_OPTIMAL);
        }
        if (rc == 0 && status == ZLV_OPTIMAL) {
          double value = 0, bound = 0;
          std::vector<double> xs(4);
          ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &value), 0);
          ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
          ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 4, xs.data()), 0);
          // Optimal means within the default MIPGap: without presolve the search splits the
          // products itself and may stop at a point within that gap.
          EXPECT_NEAR(value, want, 1e-4 * (1 + std::fabs(want)));
          // The bound is on the far side of the optimum, within the default MIPGap.
          EXPECT_LE(sense * (bound - value), 1e-6 * (1 + std::fabs(want)));
          EXPECT_NEAR(bound, want, 1e-4 * (1 + std::fabs(want)));
          EXPECT_NEAR(xs[0] + xs[2] * xs[2], 4, 1e-6);
          EXPECT_NEAR(xs[1] + xs[3] * xs[3], 1, 1e-6);
          if (sc.row) {
            EXPECT_LE(-xs[0] + xs[2], -3 + 1e-6);
          }
          for (int j = 2; j < 4; ++j) {
            EXPECT_GE(xs[j], -1 - 1e-9);
            EXPECT_LE(xs[j], 1 + 1e-9);
          }
          const double direct = f * (xs[0] + xs[1] + sc.c * xs[2] + sc.k);
          EXPECT_NEAR(direct, value, 1e-6 * (1 + std::fabs(want)));
        }
        ZLVfreemodel(m);
        ZLVfreeenv(env);
      }
    }
  }
}

// With the row the rewritten model is left with the quadratic constraint y^2 + y <= 1, which
// the pass turns into the bounds of y between the roots: the presolved model, solved on its own,
// has the hand optimum (minimisation; the presolved model of the maximisation is the same model
// in the other sense).
TEST(QcAggregate, PresolvedModelWithRowsKeepsTheOptimum) {
  const double withrow = 2.5 + 1.5 * std::sqrt(5.0);
  for (int agg : {2, 3}) {
    SCOPED_TRACE("mode " + std::to_string(agg));
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    const aggcase sc{"row", agg, true, 2, 0, withrow};
    ZLVmodel *m = aggmodel(env, sc, 1);
    ZLVmodel *p = nullptr;
    ASSERT_EQ(ZLVpresolvemodel(m, &p), 0);
    ASSERT_NE(p, nullptr);
    int nvars = 0, nqc = 0;
    ZLVgetintattr(p, "NumVars", &nvars);
    ZLVgetintattr(p, "NumQConstrs", &nqc);
    EXPECT_LT(nvars, 3);
    EXPECT_EQ(nqc, 0);
    ZLVsetintparam(ZLVgetenv(p), "OutputFlag", 0);
    ASSERT_EQ(ZLVoptimize(p), 0) << ZLVgeterrormsg(ZLVgetenv(p));
    int status = 0;
    double value = 0;
    ZLVgetintattr(p, "Status", &status);
    ZLVgetdblattr(p, "ObjVal", &value);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    EXPECT_NEAR(value, -withrow, 1e-6 * (1 + withrow));
    ZLVfreemodel(p);
    ZLVfreemodel(m);
    ZLVfreeenv(env);
  }
}

// The working model as a set of constraints and an objective: live columns with bounds, live
// rows, quadratic constraints and the objective c'x + objcon + 1/2 x'Hx.
struct wstate {
  std::vector<bool> alive;
  std::vector<double> lb, ub, obj;
  double objcon = 0;
  std::vector<std::tuple<int, int, double>> half;  // terms of 1/2 x'Hx, as stored
  struct lrow {
    std::vector<std::pair<int, double>> e;
    char sense;
    double rhs;
  };
  std::vector<lrow> rows;
  std::vector<wqc> qcs;
};

wstate capture(const prewmodel *w) {
  wstate s;
  const int n = w->ncols;
  for (int j = 0; j < n; ++j) {
    s.alive.push_back(w->colcnt[j] >= 0);
    s.lb.push_back(w->lb[j]);
    s.ub.push_back(w->ub[j]);
    s.obj.push_back(w->obj[j]);
  }
  s.objcon = w->objcon;
  if (w->qdiag != nullptr) {
    for (int j = 0; j < n; ++j) {
      if (w->qdiag[j] != 0) s.half.emplace_back(j, j, w->qdiag[j]);
      for (int t = 0; t < w->qcnt[j]; ++t) {
        s.half.emplace_back(j, w->qind[w->qbeg[j] + t], w->qval[w->qbeg[j] + t]);
      }
    }
  }
  for (int r = 0; r < w->nrows; ++r) {
    if (w->rowcnt[r] < 0) continue;
    wstate::lrow row{{}, w->sense[r], w->rhs[r]};
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) row.e.emplace_back(e->col, e->coef);
    }
    s.rows.push_back(row);
  }
  s.qcs = readqcs(w);
  return s;
}

double objectiveat(const wstate &s, const std::vector<double> &x) {
  double v = s.objcon;
  for (size_t j = 0; j < x.size(); ++j) {
    if (s.alive[j]) v += s.obj[j] * x[j];
  }
  for (auto [i, j, q] : s.half) v += 0.5 * q * x[i] * x[j];
  return v;
}

std::string eqkey(const wqc &c) {
  std::string k;
  for (auto [j, v] : c.lin) k += "l" + std::to_string(j) + ":" + std::to_string(v);
  for (auto [p, v] : c.quad) {
    k += "q" + std::to_string(p.first) + "," + std::to_string(p.second) + ":" + std::to_string(v);
  }
  return k + "=" + std::to_string(c.rhs);
}

// 1 feasible, 0 infeasible, -1 too close to a boundary to tell. Equality constraints in skip
// (the ones that stand unchanged before and after) are left out: a random point misses them
// either way.
int feasibleat(const wstate &s, const std::vector<double> &x, const std::set<std::string> &skip) {
  constexpr double margin = 1e-7;
  bool ok = true;
  auto side = [&](char sense, double excess) {
    if (sense == '=') {
      if (std::fabs(excess) > margin) ok = false;
      return true;
    }
    if (std::fabs(excess) <= margin) return false;
    if (excess > 0) ok = false;
    return true;
  };
  for (size_t j = 0; j < x.size(); ++j) {
    if (!s.alive[j]) continue;
    if (s.lb[j] > -1e30 && !side('<', s.lb[j] - x[j])) return -1;
    if (s.ub[j] < 1e30 && !side('<', x[j] - s.ub[j])) return -1;
  }
  for (const auto &r : s.rows) {
    double a = -r.rhs;
    for (auto [j, v] : r.e) a += v * x[j];
    if (!side(r.sense, a)) return -1;
  }
  for (const wqc &c : s.qcs) {
    if (c.sense == '=' && skip.count(eqkey(c)) != 0) continue;
    double a = -c.rhs;
    for (auto [j, v] : c.lin) a += v * x[j];
    for (auto [p, v] : c.quad) a += v * x[p.first] * x[p.second];
    if (!side(c.sense, a)) return -1;
  }
  return ok ? 1 : 0;
}

// Random small models with equality quadratic constraints: at random points of the columns
// that remain, with the removed ones recomputed from their records, the rewritten model and the
// original agree on the objective everywhere and on feasibility wherever the point is clear of
// every boundary. All three modes, with and without the convexity requirement of a restart.
TEST(QcAggregate, RandomModelsKeepObjectiveAndFeasibleSet) {
  std::mt19937 rng(2712);
  std::uniform_int_distribution<int> coef(-3, 3), pick(0, 99);
  std::uniform_real_distribution<double> unit(0, 1);
  int removedtotal = 0, feasiblepoints = 0;
  for (int trial = 0; trial < 60; ++trial) {
    // Columns: one definition column per equality constraint (first), then the others.
    const int nqc = 2 + trial % 2, nother = 3 + trial % 3, n = nqc + nother;
    premodeldef d;
    for (int j = 0; j < n; ++j) {
      const int kind = pick(rng) % 4;
      const double lo = coef(rng), hi = lo + 1 + pick(rng) % 4;
      d.lb.push_back(kind == 0 || kind == 2 ? -kFree : lo);
      d.ub.push_back(kind == 0 || kind == 1 ? kFree : hi);
      d.obj.push_back(pick(rng) < 60 ? coef(rng) : 0);
    }
    auto other = [&] { return nqc + pick(rng) % nother; };
    for (int j = nqc; j < n; ++j) {
      if (pick(rng) < 25) d.qobj.emplace_back(j, j, 1 + pick(rng) % 2);
    }
    // '<' rows with room; some hold a definition column.
    const int nrows = pick(rng) % 4;
    for (int r = 0; r < nrows; ++r) {
      std::vector<double> row(n, 0.0);
      row[pick(rng) < 60 ? pick(rng) % nqc : other()] = pick(rng) < 50 ? 1 : -1;
      row[other()] += coef(rng) == 0 ? 1 : coef(rng);
      d.rows.push_back(row);
      d.senses.push_back('<');
      d.rhs.push_back(4 + pick(rng) % 8);
    }
    std::vector<qcdef> qcs;
    for (int k = 0; k < nqc; ++k) {
      qcdef q;
      q.lind.push_back(k);
      q.lval.push_back(pick(rng) < 50 ? 1 : -2);
      for (int t = 0; t < 1 + pick(rng) % 2; ++t) {
        const int a = other(), b = pick(rng) < 50 ? a : other();
        q.quad.emplace_back(a, b, coef(rng) == 0 ? 1 : coef(rng));
      }
      const int c = other();
      bool inquad = false;
      for (auto [a, b, v] : q.quad) inquad = inquad || a == c || b == c;
      if (!inquad && pick(rng) < 50) {
        q.lind.push_back(c);
        q.lval.push_back(coef(rng) == 0 ? 1 : coef(rng));
      }
      q.sense = '=';
      q.rhs = coef(rng);
      qcs.push_back(q);
    }
    // In the widest mode a definition column may also stand in the next constraint.
    for (int k = 0; k + 1 < nqc; ++k) {
      if (pick(rng) < 30) {
        qcs[k + 1].lind.push_back(k);
        qcs[k + 1].lval.push_back(1);
      }
    }
    for (int mode = 1; mode <= 3; ++mode) {
      for (int restarts : {0, 1}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " mode " + std::to_string(mode) +
                     " restarts " + std::to_string(restarts));
        qcmodel qm(d, qcs);
        prework pw(qm.model(), 1);
        ASSERT_EQ(pw.rc(), 0);
        prewmodel *w = pw.w();
        if (w->listmode == 0 || w->nqc == 0) continue;
        const wstate before = capture(w);
        const prerec *oldhead = w->records;
        const int32_t limit = mode == 1 ? 0 : (mode == 2 ? 1 : 2000000000);
        ASSERT_EQ(preqcpresolve(qm.env(), w, mode == 3 ? 0 : 1, limit, mode, restarts,
                                pw.work()),
                  0);
        ASSERT_EQ(liveonly(w), "");
        const wstate after = capture(w);
        std::set<std::string> skip, seen;
        for (const wqc &c : before.qcs) {
          if (c.sense == '=') seen.insert(eqkey(c));
        }
        for (const wqc &c : after.qcs) {
          if (c.sense == '=' && seen.count(eqkey(c)) != 0) skip.insert(eqkey(c));
        }
        std::vector<const prek16 *> recs;
        for (const prerec *r = w->records; r != oldhead; r = r->next) {
          if (r->kind == 16) recs.push_back(static_cast<const prek16 *>(r->payload));
        }
        removedtotal += static_cast<int>(recs.size());
        for (int sample = 0; sample < 300; ++sample) {
          std::vector<double> x(static_cast<size_t>(w->ncols), 0.0);
          for (int j = 0; j < w->ncols; ++j) {
            const double lo = std::max(before.lb[j], -4.0), hi = std::min(before.ub[j], 4.0);
            x[j] = lo + (hi - lo) * unit(rng);
          }
          for (const prek16 *r : recs) x[r->col] = replay(*r, x);
          const double fb = objectiveat(before, x), fa = objectiveat(after, x);
          ASSERT_NEAR(fa, fb, 1e-9 * (1 + std::fabs(fb)));
          const int b = feasibleat(before, x, skip), a = feasibleat(after, x, skip);
          if (a < 0 || b < 0) continue;
          EXPECT_EQ(a, b) << "sample " << sample;
          feasiblepoints += b;
        }
      }
    }
  }
  EXPECT_GT(removedtotal, 40);
  EXPECT_GT(feasiblepoints, 100);
}

}  // namespace
}  // namespace zelvon::test
