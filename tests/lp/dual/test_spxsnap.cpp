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
  std::vector<double> x;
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
  answer trial(int j, double v, int up) {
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
    a.status = model_->status;
    a.iters = model_->lpinfo->itercount;
    if (a.status == ZLV_OPTIMAL) {
      a.obj = model_->lpinfo->objval;
      a.x.resize(p_.n);
      ZLVgetdblattrarray(model_, "X", 0, p_.n, a.x.data());
    }
    mdlsetbndsdirect(model_, p_.lb.data(), p_.ub.data());
    return a;
  }
  ZLVmodel *model() { return model_; }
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

}  // namespace
