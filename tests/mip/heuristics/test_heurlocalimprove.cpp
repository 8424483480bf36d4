// Local improvement of 0/1 points of binary quadratic models: the compact form of a hand model
// and its gains, stored terms in both orders against one merged term, diagonal-only models, the
// small-model guard, and tabu search with descent on seeded models: the returned objective is
// the point's own, never worse than the entry, and where the linear part dominates (a single
// local minimum) it is the enumerated optimum; the descent leaves no improving single flip. The
// table entry improves a handed point, and the start heuristic improves the pool of such models.
#include <gtest/gtest.h>

#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurlocalimprove.h"
#include "mip/heuristics/heurmipstart.h"
#include "mip/heuristics/heurtable.h"
#include "mip/solutions/solpool.h"
#include "miptest.h"
#include "model/model.h"
#include "model/stats/stats.h"
#include "quboprob.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using qubotest::qubodef;

class HeurLocalImprove : public miptest::MipEnv {
 protected:
  ZLVmodel *model(const qubodef &d) {
    ZLVmodel *m = qubotest::buildqubo(env, d);
    models.push_back(m);
    return m;
  }
  double objective(ZLVmodel *m, const std::vector<double> &x) {
    double v = 0.0;
    EXPECT_EQ(statobjvalacc(m, x.data(), &v), 0);
    return v;
  }
  // The compact form's arrays of m.
  struct form {
    ZLVenv *env = nullptr;
    int32_t *rowbeg = nullptr, *nbind = nullptr;
    double *nbwt = nullptr, *lin = nullptr;
    ~form() {
      envfree(env, rowbeg);
      envfree(env, nbind);
      envfree(env, nbwt);
      envfree(env, lin);
    }
  };
  void buildform(ZLVmodel *m, form *f) {
    f->env = ZLVgetenv(m);
    ASSERT_EQ(heurquboform(m, &f->rowbeg, &f->nbind, &f->nbwt, &f->lin, &wc), 0);
  }
  std::vector<double> gains(ZLVmodel *m, const std::vector<double> &x) {
    form f;
    buildform(m, &f);
    std::vector<double> g(x.size());
    heurqubogains(static_cast<int32_t>(x.size()), f.rowbeg, f.nbind, f.nbwt, f.lin, x.data(),
                  g.data(), &wc);
    return g;
  }
  void SetUp() override {
    miptest::MipEnv::SetUp();
    workctrinit(&wc, 0);
  }
  workctr wc{};
};

// f = x0 - 2 x1 + 3 x0 x1 + 4 x2^2: lin = (1, -2, 4), the pair entry 3/2 in both lists; every
// gain is the change of f by one flip.
TEST_F(HeurLocalImprove, CompactFormAndGainsOfAHandModel) {
  qubodef d;
  d.c = {1, -2, 0};
  d.term(0, 1, 3);
  d.term(2, 2, 4);
  ZLVmodel *m = model(d);
  form f;
  ASSERT_NO_FATAL_FAILURE(buildform(m, &f));
  EXPECT_EQ(std::vector<int32_t>(f.rowbeg, f.rowbeg + 4), (std::vector<int32_t>{0, 1, 2, 2}));
  EXPECT_EQ(std::vector<int32_t>(f.nbind, f.nbind + 2), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(std::vector<double>(f.nbwt, f.nbwt + 2), (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(std::vector<double>(f.lin, f.lin + 3), (std::vector<double>{1, -2, 4}));
  for (const std::vector<double> &x :
       std::vector<std::vector<double>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}) {
    const std::vector<double> g = gains(m, x);
    for (int i = 0; i < 3; ++i) {
      std::vector<double> y = x;
      y[i] = 1 - y[i];
      EXPECT_DOUBLE_EQ(g[i], d.value(y) - d.value(x)) << i;
    }
  }
}

// Stored terms (0, 1) and (1, 0) give two entries each and the gains of one merged term (the
// model store merges them, so the split is written into the data directly); a model of diagonal
// terms only has no neighbour arrays, and its gains are +-lin.
TEST_F(HeurLocalImprove, SplitTermsAndDiagonalOnlyModels) {
  qubodef split, merged, diag;
  split.c = merged.c = diag.c = {1, -1, 2};
  split.term(0, 1, 2);
  split.term(0, 2, 3);
  merged.term(0, 1, 5);
  diag.term(0, 0, 2);
  diag.term(2, 2, -6);
  ZLVmodel *ms = model(split), *mm = model(merged), *md = model(diag);
  mdldata &sd = *ms->data;
  ASSERT_EQ(sd.numqnzs, 2);
  for (int k = 0; k < 2; ++k) {
    if (sd.qcol[k] == 2) {
      sd.qrow[k] = 1;
      sd.qcol[k] = 0;
    }
  }
  form f;
  ASSERT_NO_FATAL_FAILURE(buildform(ms, &f));
  EXPECT_EQ(f.rowbeg[3], 4);
  form g;
  ASSERT_NO_FATAL_FAILURE(buildform(md, &g));
  EXPECT_EQ(g.nbind, nullptr);
  EXPECT_EQ(g.nbwt, nullptr);
  EXPECT_EQ(std::vector<double>(g.lin, g.lin + 3), (std::vector<double>{3, -1, -4}));
  for (const std::vector<double> &x :
       std::vector<std::vector<double>>{{0, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}}) {
    const std::vector<double> a = gains(ms, x), b = gains(mm, x), c = gains(md, x);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(a[i], b[i]);
      EXPECT_DOUBLE_EQ(c[i], (x[i] < 0.5 ? 1.0 : -1.0) * g.lin[i]);
    }
  }
  // The diagonal-only model still improves by single flips to its optimum.
  std::vector<double> x = {1, 1, 0};
  double obj = objective(md, x);
  ASSERT_EQ(heurlocalimprove(md, x.data(), &obj, 0, nullptr, &wc), 0);
  EXPECT_DOUBLE_EQ(obj, diag.optimum());
  EXPECT_DOUBLE_EQ(obj, objective(md, x));
}

TEST_F(HeurLocalImprove, FewerThanThreeColumnsChangeNothing) {
  qubodef d;
  d.c = {1, 1};
  d.term(0, 1, -5);
  ZLVmodel *m = model(d);
  std::vector<double> x = {1, 0};
  double obj = 7.0;  // deliberately not the point's value: nothing may touch it
  const double before = wc.work;
  ASSERT_EQ(heurlocalimprove(m, x.data(), &obj, 1, nullptr, &wc), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 0}));
  EXPECT_EQ(obj, 7.0);
  EXPECT_EQ(wc.work, before);
}

// Seeded models from several starts, with and without the perturbation: the result is the
// returned point's objective, never above the entry; the point is 0/1; no single flip of a
// variable with neighbours improves it by 1e-6 once the search improved by more than 1e-6; where
// every |c_i| exceeds the sum of its pair weights the only local minimum is the optimum.
TEST_F(HeurLocalImprove, SeededModelsImproveToALocalOptimum) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const bool dominant = seed % 2 == 0;
    const qubodef d = qubotest::randomqubo(seed, 12, 0.3, dominant ? 0 : 6);
    qubodef e = d;
    if (dominant) {
      // Linear costs of magnitude above the sum of the pair weights.
      std::vector<double> reach(12, 0.0);
      for (size_t k = 0; k < e.q.size(); ++k) {
        reach[e.r[k]] += std::fabs(e.q[k]);
        reach[e.col[k]] += std::fabs(e.q[k]);
      }
      for (int i = 0; i < 12; ++i) e.c[i] = (i % 3 == 0 ? -1.0 : 1.0) * (reach[i] + 1.0);
    }
    ZLVmodel *m = model(e);
    for (int perturb = 0; perturb <= 1; ++perturb) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " perturb " << perturb);
      std::vector<double> x(12, 0.0);
      for (int i = 0; i < 12; ++i) x[i] = (seed >> (i % 4)) & 1u;
      const double entry = objective(m, x);
      double obj = entry;
      uint64_t rng = seed;
      ASSERT_EQ(heurlocalimprove(m, x.data(), &obj, perturb, &rng, &wc), 0);
      EXPECT_LE(obj, entry);
      EXPECT_NEAR(obj, objective(m, x), 1e-9);
      for (double v : x) EXPECT_TRUE(v == 0.0 || v == 1.0);
      if (obj < entry - 1e-6) {
        const std::vector<double> g = gains(m, x);
        form f;
        ASSERT_NO_FATAL_FAILURE(buildform(m, &f));
        for (int i = 0; i < 12; ++i) {
          if (f.rowbeg[i + 1] > f.rowbeg[i]) {
            EXPECT_GE(g[i], -1e-6) << i;
          }
        }
      }
      if (dominant) {
        EXPECT_NEAR(obj, e.optimum(), 1e-9);
      }
    }
  }
}

// The table entry of identifier 46 called without a node improves the point it is handed, as
// the NoRel jobs call it.
TEST_F(HeurLocalImprove, EntryWithoutANodeImprovesThePointInPlace) {
  const qubodef d = qubotest::randomqubo(21, 10, 0.4, 3);
  ZLVmodel *m = model(d);
  const heurrow *row = heurlookup(HEUR_QUBOLS);
  ASSERT_NE(row, nullptr);
  std::vector<double> x(10, 1.0);
  const double entry = objective(m, x);
  double obj = entry;
  uint64_t rng = 3;
  heurargs a;
  a.model = m;
  a.point = x.data();
  a.objout = &obj;
  a.rng = &rng;
  a.work = &wc;
  ASSERT_EQ(row->entry(a), 0);
  EXPECT_LE(obj, entry);
  EXPECT_NEAR(obj, objective(m, x), 1e-9);
  EXPECT_NEAR(obj, d.value(x), 1e-9);
}

// The start heuristic on a binary quadratic model, with and without the rank-2 run: every pooled
// point is a 0/1 point with its own objective, and the best one admits no improving single flip.
TEST_F(HeurLocalImprove, StartHeuristicImprovesThePointsOfSuchModels) {
  for (int rank2 : {0, 1}) {
    for (unsigned seed = 30; seed <= 33; ++seed) {
      SCOPED_TRACE(testing::Message() << "rank2 " << rank2 << " seed " << seed);
      const qubodef d = qubotest::randomqubo(seed, 12, 0.4, 4);
      ZLVmodel *m = model(d);
      ASSERT_NE(modelisqubo(m), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_QUBORANK2HEUR", rank2), 0);
      m->mipinfo = static_cast<mdlmipinfo *>(envcalloc(ZLVgetenv(m), 1, sizeof(mdlmipinfo)));
      mdlresetmipinfo(m);
      ASSERT_EQ(heurmipstart(m, &wc), 0);
      ASSERT_GE(poolcount(m), 1);
      for (int32_t k = 0; k < poolcount(m); ++k) {
        std::vector<double> x(poolsol(m, k), poolsol(m, k) + 12);
        for (double v : x) ASSERT_TRUE(v == 0.0 || v == 1.0);
        EXPECT_NEAR(poolobj(m, k), d.value(x), 1e-9);
      }
      std::vector<double> best(poolsol(m, 0), poolsol(m, 0) + 12);
      for (int i = 0; i < 12; ++i) {
        std::vector<double> y = best;
        y[i] = 1 - y[i];
        EXPECT_GE(d.value(y), poolobj(m, 0) - 1e-6) << i;
      }
    }
  }
}

}  // namespace
