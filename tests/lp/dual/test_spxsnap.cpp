// Snapshots of a work area: trial solves (one bound moved, as in strong branching) started after
// the snapshot is put back must give, bit for bit, what the same trial gives when started from
// the saved state itself (a twin model solved the same way and never touched by other trials).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxsnap.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "model/store/deactview.h"
#include "model/model.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

struct lpdata {
  int n = 0, m = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::vector<char> sense;
  std::vector<int> beg, len, ind;
  std::vector<double> val;
};

// A bounded random LP that a point inside the bounds meets (rows of every sense).
lpdata makelp(uint32_t seed, int n, int m) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(-5, 9), pick(0, 2);
  lpdata p;
  p.n = n;
  p.m = m;
  std::vector<double> x0(n);
  std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j) {
    x0[j] = 0.5 + (rng() % 5);
    p.lb.push_back(0);
    p.ub.push_back(x0[j] + 1 + (rng() % 4));
    p.obj.push_back(coef(rng));
  }
  for (int i = 0; i < m; ++i) {
    double act = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(rng) != 0) continue;
      a[i][j] = coef(rng);
      act += a[i][j] * x0[j];
    }
    const int s = rng() % 3;
    p.sense.push_back(s == 0 ? '<' : (s == 1 ? '>' : '='));
    p.rhs.push_back(s == 0 ? act + 1 : (s == 1 ? act - 1 : act));
  }
  for (int j = 0; j < n; ++j) {
    p.beg.push_back(static_cast<int>(p.ind.size()));
    for (int i = 0; i < m; ++i) {
      if (a[i][j] != 0) p.ind.push_back(i), p.val.push_back(a[i][j]);
    }
    p.len.push_back(static_cast<int>(p.ind.size()) - p.beg.back());
  }
  return p;
}

struct answer {
  int status = 0;
  double obj = 0, iters = 0;
  int factors = 0;  // factorizations the trial computed
  int updates = 0;  // basis updates its factor carries at the end
  std::vector<double> x;
  std::vector<int> vbasis;
  bool operator==(const answer &o) const {
    if (status != o.status || iters != o.iters) return false;
    if (std::memcmp(&obj, &o.obj, sizeof obj) != 0 || x.size() != o.x.size()) return false;
    return x.empty() || std::memcmp(x.data(), o.x.data(), x.size() * sizeof(double)) == 0;
  }
};

class lpmodel {
 public:
  lpmodel(const lpdata &p, int quad, int scale, int pricing = -1, int endfac = 0) : p_(p) {
    ZLVemptyenv(&env_);
    ZLVsetintparam(env_, "OutputFlag", 0);
    ZLVstartenv(env_);
    lpdata q = p;
    ZLVloadmodel(env_, &model_, "snap", q.n, q.m, 1, 0.0, q.obj.data(), q.sense.data(),
                 q.rhs.data(), q.beg.data(), q.len.data(), q.ind.data(), q.val.data(),
                 q.lb.data(), q.ub.data(), nullptr, nullptr, nullptr);
    ZLVsetintparam(ZLVgetenv(model_), "Quad", quad);
    ZLVsetintparam(ZLVgetenv(model_), "ScaleFlag", scale);
    ZLVsetintparam(ZLVgetenv(model_), "Threads", 1);
    ZLVsetintparam(ZLVgetenv(model_), "SimplexPricing", pricing);
    // A solve that ends on a fresh factorization: the next solve starts from that factor.
    if (endfac != 0) parsetinternalint(ZLVgetenv(model_), P_ZELV_PAR_SIMPLEXENDFAC, 1);
    ZLVupdatemodel(model_);
    workctrinit(&wc_, 0);
  }
  ~lpmodel() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  lpmodel(const lpmodel &) = delete;
  lpmodel &operator=(const lpmodel &) = delete;

  int solve() { return spxsolve(model_, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc_); }
  // Column j bounded at value v from above (up 0) or below (up 1), solved, bounds put back.
  answer trial(int j, double v, int up, bool statuses = false) {
    std::vector<double> lb = p_.lb, ub = p_.ub;
    if (up != 0) {
      lb[j] = v;
    } else {
      ub[j] = v;
    }
    mdlsetbndsdirect(model_, lb.data(), ub.data());
    answer a;
    const int before = model_->lpwork->factorcount;
    EXPECT_EQ(solve(), 0);
    a.factors = model_->lpwork->factorcount - before;
    a.updates = luupdatecount(model_->lpwork);
    a.status = model_->status;
    a.iters = model_->lpinfo->itercount;
    if (a.status == ZLV_OPTIMAL) {
      a.obj = model_->lpinfo->objval;
      a.x.resize(p_.n);
      ZLVgetdblattrarray(model_, "X", 0, p_.n, a.x.data());
      if (statuses) {
        a.vbasis.resize(p_.n + p_.m);
        ZLVgetintattrarray(model_, "VBasis", 0, p_.n, a.vbasis.data());
        ZLVgetintattrarray(model_, "CBasis", 0, p_.m, a.vbasis.data() + p_.n);
      }
    }
    mdlsetbndsdirect(model_, p_.lb.data(), p_.ub.data());
    return a;
  }
  ZLVmodel *model() { return model_; }
  workctr &wc() { return wc_; }
  double x(int j) {
    double v = 0;
    ZLVgetdblattrelement(model_, "X", j, &v);
    return v;
  }

 private:
  const lpdata &p_;
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  workctr wc_{};
};

// Both number widths, scaled and not, three pricing rules, solves that end on a fresh factor
// or not: every fractional column of the optimum is tried down and up. Each trial after a
// restore equals, bit for bit, the first trial after a restore in a twin solved to the same
// state; it starts hot (no factorization the re-solve of a work area left as it is would
// compute) and ends at the answer of that plain re-solve.
TEST(SpxSnap, TrialAfterRestoreEqualsTrialFromTheSavedState) {
  int trials = 0, hotfactors = 0, plainfactors = 0;
  for (int quad : {0, 1}) {
    for (int scale : {0, -1}) {
      for (uint32_t seed = 1; seed <= 8; ++seed) {
        const int pricing = static_cast<int>(seed % 3);  // partial, steepest edge, devex
        const int endfac = static_cast<int>(seed % 2);
        const lpdata p = makelp(seed, 24, 14);
        lpmodel live(p, quad, scale, pricing, endfac);
        ASSERT_EQ(live.solve(), 0);
        if (live.model()->status != ZLV_OPTIMAL) continue;
        spxsnap *snap = nullptr;
        ASSERT_EQ(spxsnapnew(live.model(), &snap), 0);
        ASSERT_EQ(spxsnapsave(live.model(), snap), 0);
        std::vector<double> x(p.n);
        for (int j = 0; j < p.n; ++j) x[j] = live.x(j);
        // Trials: a fractional column branched down and up; a column at a bound has that bound
        // moved inwards (a nonbasic column's value changes under the restored basis).
        struct move {
          int j, up;
          double v;
        };
        std::vector<move> moves;
        for (int j = 0; j < p.n; ++j) {
          const double f = x[j] - std::floor(x[j]);
          if (f >= 1e-6 && f <= 1 - 1e-6) {
            moves.push_back({j, 0, std::floor(x[j])});
            moves.push_back({j, 1, std::ceil(x[j])});
          } else if (x[j] == p.ub[j] && j % 3 == 0) {
            moves.push_back({j, 0, x[j] - 0.5});
          } else if (x[j] == p.lb[j] && j % 3 == 0) {
            moves.push_back({j, 1, x[j] + 0.5});
          }
        }
        for (const move &mv : moves) {
          const int j = mv.j, up = mv.up;
          {
            const double v = mv.v;
            lpmodel plain(p, quad, scale, pricing, endfac);
            ASSERT_EQ(plain.solve(), 0);
            const answer reference = plain.trial(j, v, up);
            lpmodel twin(p, quad, scale, pricing, endfac);
            ASSERT_EQ(twin.solve(), 0);
            spxsnap *first = nullptr;
            ASSERT_EQ(spxsnapnew(twin.model(), &first), 0);
            ASSERT_EQ(spxsnapsave(twin.model(), first), 0);
            ASSERT_EQ(spxsnaprestore(twin.model(), first), 0);
            spxsnapfree(twin.model()->env, &first);
            const answer expected = twin.trial(j, v, up);
            const answer got = live.trial(j, v, up);
            EXPECT_EQ(got.status, reference.status);
            EXPECT_NEAR(got.obj, reference.obj, 1e-9 * std::max(1.0, std::fabs(reference.obj)));
            EXPECT_LE(got.factors, reference.factors);
            hotfactors += got.factors;
            plainfactors += reference.factors;
            EXPECT_TRUE(got == expected)
                << "quad " << quad << " scale " << scale << " seed " << seed << " column " << j
                << " up " << up << ": " << got.status << " " << got.obj << " (" << got.iters
                << ") against " << expected.status << " " << expected.obj << " ("
                << expected.iters << ")";
            ++trials;
            ASSERT_EQ(spxsnaprestore(live.model(), snap), 0);
          }
        }
        spxsnapfree(live.model()->env, &snap);
        EXPECT_EQ(snap, nullptr);
      }
    }
  }
  EXPECT_GT(trials, 20);
  EXPECT_LT(hotfactors, plainfactors);
}

// Without a work area there is nothing to snapshot; an empty snapshot restores nothing; the
// snapshot refuses a work area of another size.
TEST(SpxSnap, MissingOrForeignStatesAreRefused) {
  const lpdata p = makelp(3, 10, 6);
  lpmodel a(p, 0, 0);
  spxsnap *snap = nullptr;
  EXPECT_EQ(spxsnapnew(a.model(), &snap), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(snap, nullptr);
  ASSERT_EQ(a.solve(), 0);
  ASSERT_EQ(spxsnapnew(a.model(), &snap), 0);
  EXPECT_EQ(spxsnaprestore(a.model(), snap), ZLV_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(spxsnapsave(a.model(), snap), 0);
  const lpdata q = makelp(4, 12, 6);
  lpmodel b(q, 0, 0);
  ASSERT_EQ(b.solve(), 0);
  EXPECT_EQ(spxsnaprestore(b.model(), snap), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(spxsnaprestore(a.model(), snap), 0);
  spxsnapfree(a.model()->env, &snap);
  spxsnapfree(a.model()->env, &snap);
}

// A work area saved while the model was scaled holds scaled values: once a solve has left the
// model unscaled (the unscaled clean-up pass does), restoring them gave a trial "optimal" above
// the child's optimum. The snapshot refuses, and takes the model's state again once it is
// scaled as at the save.
TEST(SpxSnap, ModelScaledOtherwiseIsRefused) {
  const lpdata p = makelp(5, 24, 14);
  lpmodel a(p, 0, -1);
  ASSERT_EQ(a.solve(), 0);
  ASSERT_NE(sclactivedata(a.model())->colscale, nullptr);
  spxsnap *snap = nullptr;
  ASSERT_EQ(spxsnapnew(a.model(), &snap), 0);
  ASSERT_EQ(spxsnapsave(a.model(), snap), 0);
  EXPECT_EQ(spxsnaprestore(a.model(), snap), 0);
  sclunscalemodel(a.model(), SCL_UNSCALESAVE);
  ASSERT_EQ(sclactivedata(a.model())->colscale, nullptr);
  ASSERT_NE(a.model()->lpwork, nullptr);
  EXPECT_EQ(spxsnaprestore(a.model(), snap), ZLV_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(spxsnapsave(a.model(), snap), 0);
  EXPECT_EQ(spxsnaprestore(a.model(), snap), 0);
  spxsnapfree(a.model()->env, &snap);
}

// Strong branching takes its snapshot straight from the solve that found the node's optimum
// when that solve left a factor of the optimal basis without updates, instead of factoring the
// node's basis again in a new work area; its trials then end without refactoring their last
// basis. Seeded LPs, scaled and not, three pricing rules: every trial from the kept state ends
// as the same trial from a work area the optimal basis was installed in afresh (same status,
// objective, basis statuses at an optimum) and as a cold solve of the trial's LP (same status
// and objective), and the kept starts save the factorizations of the fresh ones.
TEST(SpxSnap, KeptOptimumGivesTrialsTheAnswersOfAFreshlyFactoredStart) {
  int trials = 0, compared = 0, keptfactors = 0, freshfactors = 0, endedupdated = 0;
  for (int scale : {0, -1}) {
    for (uint32_t seed = 11; seed <= 22; ++seed) {
      const int pricing = static_cast<int>(seed % 3);
      const lpdata p = makelp(seed, 24, 14);
      lpmodel kept(p, 0, scale, pricing, 1);
      ASSERT_EQ(kept.solve(), 0);
      if (kept.model()->status != ZLV_OPTIMAL) continue;
      const spxwork *w = kept.model()->lpwork;
      ASSERT_NE(w, nullptr);
      // The solve under the default end rule leaves a fresh factor of its optimal basis.
      ASSERT_EQ(luupdatecount(w), 0);
      ASSERT_NE(w->factorfresh, 0);
      std::vector<int> vb(p.n), cb(p.m);
      ASSERT_EQ(ZLVgetintattrarray(kept.model(), "VBasis", 0, p.n, vb.data()), 0);
      ASSERT_EQ(ZLVgetintattrarray(kept.model(), "CBasis", 0, p.m, cb.data()), 0);
      std::vector<double> x(p.n);
      for (int j = 0; j < p.n; ++j) x[j] = kept.x(j);
      spxsnap *ksnap = nullptr;
      ASSERT_EQ(spxsnapnew(kept.model(), &ksnap), 0);
      ASSERT_EQ(spxsnapsave(kept.model(), ksnap), 0);
      // The same optimal basis installed in a new work area and factored there.
      lpmodel fresh(p, 0, scale, pricing, 1);
      ASSERT_EQ(fresh.solve(), 0);
      mdlfreelpwork(&fresh.model()->lpwork);
      ASSERT_EQ(spxsolve(fresh.model(), 1, vb.data(), cb.data(), nullptr, nullptr, nullptr,
                         nullptr, &fresh.wc()),
                0);
      ASSERT_EQ(fresh.model()->status, ZLV_OPTIMAL);
      EXPECT_EQ(fresh.model()->lpinfo->itercount, 0);
      freshfactors += fresh.model()->lpwork->factorcount;
      spxsnap *fsnap = nullptr;
      ASSERT_EQ(spxsnapnew(fresh.model(), &fsnap), 0);
      ASSERT_EQ(spxsnapsave(fresh.model(), fsnap), 0);
      for (lpmodel *m : {&kept, &fresh}) {
        parsetinternalint(ZLVgetenv(m->model()), P_ZELV_PAR_SIMPLEXENDFAC, 0);
      }
      for (int j = 0; j < p.n; ++j) {
        const double f = x[j] - std::floor(x[j]);
        if (f < 1e-6 || f > 1 - 1e-6) continue;
        for (int up : {0, 1}) {
          const double v = up != 0 ? std::ceil(x[j]) : std::floor(x[j]);
          SCOPED_TRACE("scale " + std::to_string(scale) + " seed " + std::to_string(seed) +
                       " column " + std::to_string(j) + " up " + std::to_string(up));
          ASSERT_EQ(spxsnaprestore(kept.model(), ksnap), 0);
          ASSERT_EQ(spxsnaprestore(fresh.model(), fsnap), 0);
          const answer a = kept.trial(j, v, up, true);
          const answer b = fresh.trial(j, v, up, true);
          keptfactors += a.factors;
          freshfactors += b.factors;
          if (a.status == ZLV_OPTIMAL && a.iters > 0 && a.updates > 0) ++endedupdated;
          ++trials;
          EXPECT_EQ(a.status, b.status);
          if (a.status == ZLV_OPTIMAL && b.status == ZLV_OPTIMAL) {
            const double tol = 1e-7 * std::max(1.0, std::fabs(b.obj));
            EXPECT_NEAR(a.obj, b.obj, tol);
            // Equal objectives from two pivot paths name one basis unless the trial's optimum
            // is degenerate; the statuses are compared where the points agree.
            bool samepoint = true;
            for (int k = 0; k < p.n; ++k) samepoint = samepoint && std::fabs(a.x[k] - b.x[k]) <= 1e-7;
            if (samepoint) {
              EXPECT_EQ(a.vbasis, b.vbasis);
              ++compared;
            }
          }
          // A cold solve of the trial's LP.
          lpdata q = p;
          (up != 0 ? q.lb : q.ub)[j] = v;
          lpmodel cold(q, 0, scale, pricing, 1);
          ASSERT_EQ(cold.solve(), 0);
          EXPECT_EQ(a.status, cold.model()->status);
          if (a.status == ZLV_OPTIMAL && cold.model()->status == ZLV_OPTIMAL) {
            EXPECT_NEAR(a.obj, cold.model()->lpinfo->objval,
                        1e-7 * std::max(1.0, std::fabs(a.obj)));
          }
        }
      }
      spxsnapfree(kept.model()->env, &ksnap);
      spxsnapfree(fresh.model()->env, &fsnap);
    }
  }
  EXPECT_GT(trials, 40);
  EXPECT_GT(compared, trials / 2);
  EXPECT_GT(endedupdated, 0);
  EXPECT_LT(keptfactors, freshfactors);
}

}  // namespace
