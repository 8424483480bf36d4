// The zero-objective heuristic: nothing is built with ZeroObjNodes 0; on seeded tiny models both
// forms store only feasible points, find one whenever the model has one and prove infeasibility
// exactly when it has none; an infeasible sub-MIP over a box cut by an incumbent or a finite
// cutoff proves nothing; the size measure; the loud run's log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurzeroobj.h"
#include "mip/search/mipstate.h"
#include "miptest.h"
#include "model/store/mdlrec.h"

namespace {

using namespace zelvon;

class ZeroObj : public heurtest::HeurSearch {
 protected:
  // Runs the heuristic in the form at the node; *infeas and *obj its outputs.
  int run(mipsearch *s, int form, int32_t *infeas, double *obj) {
    return heurzeroobj(node, s->workers[0], infeas, obj, form, &wc, 1e12);
  }
};

TEST_F(ZeroObj, NothingWithZeroObjNodesZero) {
  const miptest::mipdef d = heurtest::cover(6, 3.0);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  mipenv(s)->par[P_ZeroObjNodes].i = 0;
  const double work = wc.work;
  int32_t infeas = 7;
  double obj = 0.0;
  ASSERT_EQ(run(s, 0, &infeas, &obj), 0);
  EXPECT_EQ(infeas, 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(s->store->count, 0);
  EXPECT_EQ(wc.work, work);
}

TEST_F(ZeroObj, SeededModelsBothForms) {
  struct formcase {
    const char *name;
    int form;
    int32_t nodes;  // ZeroObjNodes
    double heuristics;
  };
  // Heuristics 0.5 keeps the quiet run clear of the size test (the tiny models do not shrink).
  const std::vector<formcase> cases = {
      {"plain, quiet", 0, -1, 0.5},
      {"plain, 500 nodes", 0, 500, 0.05},
      {"reduced costs", 1, 500, 0.05},
  };
  int found = 0, proven = 0, missed = 0;
  for (const formcase &c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(seed);
      const miptest::mipdef d = heurtest::seededmip(seed, seed % 4 == 0, 4, seed % 3 == 0 ? 1 : 2);
      const auto points = miptest::feasiblepoints(d);
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      mipenv(s)->par[P_ZeroObjNodes].i = c.nodes;
      mipenv(s)->par[P_Heuristics].d = c.heuristics;
      const int32_t n = s->prob.n, m = s->prob.m;
      // A made-up relaxation point with reduced costs of either sign and row duals.
      std::vector<double> x(static_cast<size_t>(n), 0.5), rc(static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) rc[j] = (j % 3) - 1.0;
      ASSERT_NO_FATAL_FAILURE(setlp(s, x, rc, 0.0));
      for (int32_t i = 0; i < m; ++i) node->data->lp->pi[i] = -0.5 * (i % 2);
      int32_t infeas = 0;
      double obj = 0.0;
      ASSERT_EQ(run(s, c.form, &infeas, &obj), 0);
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      // A proof only for a model without points (presolve of the sub-model may prove it
      // first, which ends the call without one); a point only for a model with points.
      if (infeas != 0) {
        EXPECT_TRUE(points.empty());
        proven += 1;
      }
      if (obj < 1e100) {
        ASSERT_FALSE(points.empty());
        EXPECT_GE(d.sense * obj, heurtest::bestof(d, points) - 1e-6);
        EXPECT_GE(s->store->count, 1);
        found += 1;
      } else if (!points.empty()) {
        EXPECT_EQ(s->store->count, 0);
        missed += 1;
      }
    }
  }
  EXPECT_GE(found, 30);
  EXPECT_EQ(missed, 0);
  (void)proven;
}

// Pigeons 0..P-1 and holes 0..H-1: column p * H + h puts pigeon p into hole h (cost 1); every
// pigeon sits in one hole, every hole holds at most one pigeon.
miptest::mipdef pigeons(int P, int H) {
  miptest::mipdef d;
  for (int k = 0; k < P * H; ++k) d.addcol(1, 0, 1, 'B');
  for (int p = 0; p < P; ++p) {
    miptest::row r{{}, '=', 1.0};
    for (int h = 0; h < H; ++h) r.terms.push_back({p * H + h, 1.0});
    d.rows.push_back(r);
  }
  for (int h = 0; h < H; ++h) {
    miptest::row r{{}, '<', 1.0};
    for (int p = 0; p < P; ++p) r.terms.push_back({p * H + h, 1.0});
    d.rows.push_back(r);
  }
  return d;
}

// Four pigeons and four holes, the node's box closing the last hole: it holds no point, and
// only the sub-MIP's search finds out. With an incumbent or a finite cutoff the box may have been
// cut by them (reduced-cost fixing at the root does so): nothing is proven then.
TEST_F(ZeroObj, InfeasibleBoxProvesOnlyWithoutIncumbentOrCutoff) {
  struct boxcase {
    const char *name;
    bool incumbent;
    double cutoff;  // the store's cutoff, 1e100 none
    int32_t proven;
  };
  const std::vector<boxcase> cases = {
      {"no incumbent, no cutoff", false, 1e100, 1},
      {"an incumbent", true, 1e100, 0},
      {"a finite cutoff", false, 4.5, 0},
  };
  const miptest::mipdef d = pigeons(4, 4);
  for (const boxcase &c : cases) {
    SCOPED_TRACE(c.name);
    for (const int form : {0, 1}) {
      SCOPED_TRACE(form);
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      mipenv(s)->par[P_ZeroObjNodes].i = 500;
      if (c.incumbent) {
        std::vector<double> x(16, 0.0);
        for (int p = 0; p < 4; ++p) x[p * 4 + p] = 1.0;
        ASSERT_TRUE(heurtest::giveincumbent(s, x, &wc));
      }
      if (c.cutoff < 1e100) s->store->cutoff.store(c.cutoff);
      std::vector<double> lb(16, 0.0), ub(16, 1.0);
      for (int p = 0; p < 4; ++p) ub[p * 4 + 3] = 0.0;
      ASSERT_EQ(nodesetlocalbds(env, node, 16, lb.data(), ub.data()), 0);
      ASSERT_NO_FATAL_FAILURE(
          setlp(s, std::vector<double>(16, 0.25), std::vector<double>(16, 1.0), 4.0));
      int32_t infeas = 7;
      double obj = 0.0;
      ASSERT_EQ(run(s, form, &infeas, &obj), 0);
      EXPECT_EQ(infeas, c.proven);
      EXPECT_EQ(obj, 1e100);
    }
  }
}

TEST_F(ZeroObj, SizeMeasure) {
  struct sizecase {
    const char *name;
    int32_t rows, qc, qcnz, bil, bilentries, nl;
    int64_t nnz;
    double R, Z;
  };
  const std::vector<sizecase> cases = {
      {"linear rows only", 4, 0, 0, 0, 0, 0, 9, 4, 9},
      {"two quadratic constraints", 4, 2, 5, 0, 0, 0, 9, 24, 59},
      {"a bilinear row with three entries", 4, 0, 0, 1, 3, 0, 9, 14, 49},
      {"three nonlinear rows", 4, 0, 0, 0, 0, 3, 9, 34, 69},
  };
  for (const sizecase &c : cases) {
    SCOPED_TRACE(c.name);
    mdldata data{};
    data.numconstrs = c.rows;
    data.numnzs = c.nnz;
    data.numqconstrs = c.qc;
    data.numqcnzs = c.qcnz;
    std::vector<int32_t> bilbeg = {0, c.bilentries};
    data.numbilinear = c.bil;
    data.bilinbeg = c.bil > 0 ? bilbeg.data() : nullptr;
    data.numnlrows = c.nl;
    double R = 0.0, Z = 0.0;
    heurzeroobjsize(&data, &R, &Z);
    EXPECT_EQ(R, c.R);
    EXPECT_EQ(Z, c.Z);
  }
}

TEST(ZeroObjTolerance, RelativeSlackOfOneMillionth) {
  struct tolcase {
    const char *name;
    double vio, intvio;
    bool within;
  };
  const double ft = 1e-6, it = 1e-5;
  const std::vector<tolcase> cases = {
      {"integrality 1.0000005 x IntFeasTol", 0.0, 1.0000005 * it, true},
      {"integrality 1.000002 x IntFeasTol", 0.0, 1.000002 * it, false},
      {"rows 1.0000005 x FeasibilityTol", 1.0000005 * ft, 0.0, true},
      {"rows 1.000002 x FeasibilityTol", 1.000002 * ft, 0.0, false},
      {"both at the tolerances", ft, it, true},
  };
  for (const tolcase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heurzeroobjwithin(c.vio, c.intvio, ft, it), c.within);
  }
}

TEST_F(ZeroObj, LoudRunLogsItsLines) {
  const miptest::mipdef d = heurtest::cover(6, 3.0);
  for (const int32_t nodes : {500, -1}) {
    SCOPED_TRACE(nodes);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    ZLVenv *e = mipenv(s);
    miptest::logrec log;
    ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, miptest::logcollect, &log), 0);
    e->par[P_ZeroObjNodes].i = nodes;
    int32_t infeas = 0;
    double obj = 0.0;
    ASSERT_EQ(run(s, 0, &infeas, &obj), 0);
    EXPECT_LT(obj, 1e100);
    EXPECT_EQ(log.contains("Exploring 500 nodes in zero objective heuristic"), nodes == 500);
    EXPECT_EQ(log.contains("Feasible solution found by zero objective heuristic at node"),
              nodes == 500);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, nullptr, nullptr), 0);
  }
}

// Searches with the loud run at the root (ZeroObjNodes 500) and the quiet default find the
// enumerated optimum, or prove the model infeasible.
TEST_F(ZeroObj, SearchFindsTheOptimum) {
  for (const int nodes : {500, -1}) {
    SCOPED_TRACE(nodes);
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(seed);
      const miptest::mipdef d = heurtest::seededmip(seed, seed % 4 == 0, 4, seed % 3 == 0 ? 1 : 2);
      ZLVmodel *m = build(d);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZeroObjNodes", nodes), 0);
      miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d));
    }
  }
}

// A convex quadratic model, so that the root runs the reduced-cost form (ZeroObjNodes 500):
// min (x0 - 1.4)^2 + (x1 - 2.6)^2 over integers in [0, 5] with x0 + x1 >= 3, minus its constant
// (optimum -8.4 at (1, 3)). Given the optimal point as MIP start, the root's bounds may be cut
// by it: the search still ends optimal with that objective.
TEST_F(ZeroObj, QuadraticSearchWithAndWithoutStart) {
  for (const bool start : {false, true}) {
    SCOPED_TRACE(start);
    miptest::mipdef d;
    d.addcol(-2.8, 0, 5, 'I');
    d.addcol(-5.2, 0, 5, 'I');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 3.0});
    ZLVmodel *m = build(d);
    const int qrow[2] = {0, 1}, qcol[2] = {0, 1};
    const double qval[2] = {1.0, 1.0};
    ASSERT_EQ(ZLVaddqpterms(m, 2, qrow, qcol, qval), 0);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZeroObjNodes", 500), 0);
    if (start) {
      const double x[2] = {1.0, 3.0};
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 2, x), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, -8.4, 1e-6);
  }
}

TEST_F(ZeroObj, EntryIsRegistered) {
  const heurrow *row = heurlookup(HEUR_ZEROOBJ);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, heurzeroobjentry);
}

}  // namespace
