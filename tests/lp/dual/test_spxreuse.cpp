// A basis of one state installed over the work area a solve of another state left: random small
// LPs are solved in state A (bounds, added rows), then the bounds of state B are set and B's
// stored basis is installed in the SAME work area; the answer must be the one a cold solve of B
// gives, and the point must meet the rows, bounds and reduced-cost signs of the caller's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/dual/spxfinalcheck.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "model/store/deactview.h"
#include "model/model.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

constexpr double INF = ZLV_INFINITY;

struct lpstate {
  std::vector<double> lb, ub;
};

struct randlp {
  int n = 0, m = 0;
  std::vector<double> obj, lb, ub, rhs, x0;
  std::vector<char> sense;
  std::vector<std::vector<double>> a;  // dense rows
  std::vector<std::vector<double>> cuts;
  std::vector<char> cutsense;
  std::vector<double> cutrhs;
};

// Columns of every bound kind around an interior point x0; rows of small integers that x0 meets,
// so the base LP is feasible; a bounded objective is not promised (an unbounded B is compared by
// status).
randlp makelp(std::mt19937 &rng) {
  randlp p;
  std::uniform_int_distribution<int> nn(4, 14), mm(3, 11), coef(-4, 5), kind(0, 9), val(-3, 6);
  p.n = nn(rng);
  p.m = mm(rng);
  for (int j = 0; j < p.n; ++j) {
    const double x = val(rng);
    p.x0.push_back(x);
    double lo = x - 1 - (rng() % 4), up = x + 1 + (rng() % 4);
    switch (kind(rng)) {
      case 0: lo = -INF; break;                 // upper bound only
      case 1: up = INF; break;                  // lower bound only
      case 2: if (rng() % 4 == 0) { lo = -INF; up = INF; } break;  // sometimes free
      case 3: lo = up = x; break;               // fixed
      default: break;
    }
    p.lb.push_back(lo);
    p.ub.push_back(up);
    p.obj.push_back(coef(rng));
  }
  for (int i = 0; i < p.m; ++i) {
    std::vector<double> r(p.n, 0.0);
    double act = 0;
    for (int j = 0; j < p.n; ++j) {
      if (rng() % 3 == 0) continue;
      r[j] = coef(rng);
      act += r[j] * p.x0[j];
    }
    const int s = rng() % 5;
    p.sense.push_back(s < 2 ? '<' : (s < 4 ? '>' : '='));
    const double slack = rng() % 5;
    p.rhs.push_back(p.sense.back() == '<' ? act + slack : (p.sense.back() == '>' ? act - slack : act));
    p.a.push_back(r);
  }
  // Cuts: rows x0 meets, added in state A before B's basis is installed.
  const int ncuts = rng() % 3;
  for (int k = 0; k < ncuts; ++k) {
    std::vector<double> r(p.n, 0.0);
    double act = 0;
    for (int j = 0; j < p.n; ++j) {
      if (rng() % 2 == 0) continue;
      r[j] = coef(rng);
      act += r[j] * p.x0[j];
    }
    p.cuts.push_back(r);
    p.cutsense.push_back(rng() % 2 == 0 ? '<' : '>');
    p.cutrhs.push_back(p.cutsense.back() == '<' ? act + (rng() % 2) : act - (rng() % 2));
  }
  return p;
}

// A state: some columns branched (bounds tightened towards or away from x0, sometimes making a
// lower-bound-only column boxed or a boxed column one-sided).
lpstate makestate(std::mt19937 &rng, const randlp &p) {
  lpstate s{p.lb, p.ub};
  for (int j = 0; j < p.n; ++j) {
    const int r = rng() % 8;
    if (r == 0) s.ub[j] = std::max(s.lb[j], p.x0[j] - (rng() % 2));
    if (r == 1) s.lb[j] = std::min(s.ub[j], p.x0[j] + (rng() % 2));
    if (r == 2 && s.lb[j] <= -INF) s.lb[j] = p.x0[j] - 3;
    if (r == 3 && s.ub[j] >= INF) s.ub[j] = p.x0[j] + 2;
    if (r == 4 && s.lb[j] > -INF && s.ub[j] > s.lb[j]) s.lb[j] = -INF;
    if (r == 5) s.ub[j] = s.lb[j] > -INF ? s.lb[j] : p.x0[j];
  }
  return s;
}

struct settings {
  int scale;    // ScaleFlag
  int algo;     // 0 primal, 1 dual
  int pricing;  // SimplexPricing
  int threads;
  int cutoff;   // 0 none; 1 just above B's optimum (A's solve may end at the cutoff)
};

struct outcome {
  int status = 0;
  double obj = 0;
};

class reuse {
 public:
  reuse(const randlp &p, const settings &s) : p_(p) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    std::vector<int> beg, len, ind;
    std::vector<double> v;
    for (int j = 0; j < p.n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < p.m; ++i) {
        if (p.a[i][j] == 0) continue;
        ind.push_back(i);
        v.push_back(p.a[i][j]);
      }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    std::vector<double> obj = p.obj, lb = p.lb, ub = p.ub, rhs = p.rhs;
    std::vector<char> sense = p.sense;
    EXPECT_EQ(ZLVloadmodel(env_, &model_, "reuse", p.n, p.m, 1, 0.0, obj.data(), sense.data(),
                           rhs.data(), beg.data(), len.data(), ind.data(), v.data(), lb.data(),
                           ub.data(), nullptr, nullptr, nullptr),
              0);
    ZLVenv *e = model_->env;
    ZLVsetintparam(e, "ScaleFlag", s.scale);
    ZLVsetintparam(e, "SimplexPricing", s.pricing);
    ZLVsetintparam(e, "Threads", s.threads);
    ZLVsetintparam(e, "Presolve", 0);
    ZLVupdatemodel(model_);
    workctrinit(&wc_, 0);
    algo_ = s.algo;
  }
  ~reuse() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  reuse(const reuse &) = delete;
  reuse &operator=(const reuse &) = delete;

  void setstate(const lpstate &st) { mdlsetbndsdirect(model_, st.lb.data(), st.ub.data()); }
  void addcuts() {
    for (size_t k = 0; k < p_.cuts.size(); ++k) {
      std::vector<int> ind;
      std::vector<double> v;
      for (int j = 0; j < p_.n; ++j) {
        if (p_.cuts[k][j] != 0) ind.push_back(j), v.push_back(p_.cuts[k][j]);
      }
      ZLVaddconstr(model_, static_cast<int>(ind.size()), ind.data(), v.data(), p_.cutsense[k],
                   p_.cutrhs[k], nullptr);
    }
    mdlupdate(model_);
  }
  outcome solve(const int *vb, const int *cb) {
    const int rc = spxsolve(model_, algo_, vb, cb, nullptr, nullptr, nullptr, nullptr, &wc_);
    EXPECT_EQ(rc, 0);
    outcome o;
    o.status = model_->status;
    if (o.status == ZLV_OPTIMAL) o.obj = model_->lpinfo->objval;
    return o;
  }
  outcome cold() {
    mdlfreelpwork(&model_->lpwork);
    return solve(nullptr, nullptr);
  }
  void basis(std::vector<int> *vb, std::vector<int> *cb) {
    vb->assign(model_->data->numvars, 0);
    cb->assign(model_->data->numconstrs, 0);
    EXPECT_EQ(lpgetbasis(model_, vb->data(), cb->data()), 0);
  }
  // Largest violation of rows, bounds and reduced-cost signs on the caller's model.
  double violation() {
    spxfinalvio vio;
    EXPECT_EQ(spxfinalviolations(model_, 1e-6, &vio), 0);
    return std::max(vio.primal, vio.dual);
  }
  ZLVmodel *model() { return model_; }
  void setcutoff(double v) { model_->env->par[P_Cutoff].d = v; }

 private:
  const randlp &p_;
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  workctr wc_{};
  int algo_ = 1;
};

// The LP of a state solved in a model of its own, built from the data (rows, cuts when added,
// the state's bounds) through the C interface at default settings.
outcome fresh(const randlp &p, const lpstate &st, bool cuts, double cutoff) {
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  ZLVemptyenv(&env);
  ZLVsetintparam(env, "OutputFlag", 0);
  ZLVstartenv(env);
  std::vector<double> obj = p.obj, lb = st.lb, ub = st.ub;
  for (double &v : lb) v = v <= -INF ? -ZLV_INFINITY : v;
  ZLVnewmodel(env, &model, "fresh", p.n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
  auto addrow = [&](const std::vector<double> &r, char sense, double rhs) {
    std::vector<int> ind;
    std::vector<double> v;
    for (int j = 0; j < p.n; ++j) {
      if (r[j] != 0) ind.push_back(j), v.push_back(r[j]);
    }
    ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), v.data(), sense, rhs, nullptr);
  };
  for (int i = 0; i < p.m; ++i) addrow(p.a[i], p.sense[i], p.rhs[i]);
  if (cuts) {
    for (size_t k = 0; k < p.cuts.size(); ++k) addrow(p.cuts[k], p.cutsense[k], p.cutrhs[k]);
  }
  if (cutoff < INF) ZLVsetdblparam(ZLVgetenv(model), "Cutoff", cutoff);
  ZLVsetintparam(ZLVgetenv(model), "DualReductions", 0);
  ZLVoptimize(model);
  outcome o;
  ZLVgetintattr(model, "Status", &o.status);
  if (o.status == ZLV_OPTIMAL) ZLVgetdblattr(model, "ObjVal", &o.obj);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
  return o;
}

// A solve's answer against the fresh one; Numeric (no answer claimed) passes when numericok.
bool agree(const outcome &w, const outcome &c, double cutoff, bool numericok) {
  if (w.status == ZLV_NUMERIC) return numericok;
  const double tol = 1e-6 * std::max(1.0, std::fabs(c.obj));
  if (w.status == c.status) return w.status != ZLV_OPTIMAL || std::fabs(w.obj - c.obj) <= tol;
  // At a cutoff an infeasible relaxation and one beyond the cutoff are both pruned.
  const auto pruned = [&](const outcome &o) {
    return o.status == ZLV_CUTOFF || o.status == ZLV_INFEASIBLE ||
           (o.status == ZLV_OPTIMAL && o.obj >= cutoff - tol);
  };
  return cutoff < INF && pruned(w) && pruned(c);
}

// One trial: a sequence of solves over a few states, each warm (no basis) or from the stored
// basis of an earlier solve, cuts added on the way; every answer (and that of a cold solve of
// the same LP in a twin model) against a fresh model of the state solved at default settings,
// and every optimal point against the caller's model. Returns a description of the first
// disagreement, empty when none.
std::string trial(uint32_t seed, const settings &s, bool numericok = true) {
  std::mt19937 rng(seed);
  const randlp p = makelp(rng);
  std::vector<lpstate> states;
  for (int k = 0; k < 4; ++k) states.push_back(makestate(rng, p));
  reuse r(p, s), twin(p, s);
  std::vector<std::vector<int>> vbs, cbs;
  double cutoff = INF;
  bool cutsin = false;
  for (int step = 0; step < 10; ++step) {
    const int k = rng() % states.size();
    r.setstate(states[k]);
    twin.setstate(states[k]);
    if (!cutsin && step >= 3 && rng() % 3 == 0) {
      cutsin = true;
      r.addcuts();
      twin.addcuts();
    }
    const outcome ref = twin.cold();
    const outcome truth = fresh(p, states[k], cutsin, cutoff);
    const int mode = rng() % 3;  // 0 warm, else a stored basis
    outcome got;
    if (mode != 0 && !vbs.empty()) {
      const size_t b = rng() % vbs.size();
      std::vector<int> vb = vbs[b], cb = cbs[b];
      cb.resize(r.model()->data->numconstrs, 0);  // added rows basic
      got = r.solve(vb.data(), cb.data());
    } else {
      got = r.solve(nullptr, nullptr);
    }
    const double vio = got.status == ZLV_OPTIMAL ? r.violation() : 0.0;
    if (!agree(got, truth, cutoff, numericok) || !agree(ref, truth, cutoff, numericok) ||
        vio > 1e-5) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "seed %u scale %d algo %d pricing %d cutoff %d step %d mode %d: got %d %.9g vio "
                    "%.3g, cold %d %.9g, fresh %d %.9g",
                    seed, s.scale, s.algo, s.pricing, s.cutoff, step, mode, got.status, got.obj, vio,
                    ref.status, ref.obj, truth.status, truth.obj);
      return text;
    }
    if (got.status == ZLV_OPTIMAL) {
      std::vector<int> vb, cb;
      r.basis(&vb, &cb);
      vbs.push_back(vb);
      cbs.push_back(cb);
      if (s.cutoff == 1 && cutoff >= INF) {
        cutoff = got.obj + 0.25 + (seed % 3);
        r.setcutoff(cutoff);
        twin.setcutoff(cutoff);
      }
    }
  }
  return "";
}

// Seeds and settings where the answer was wrong: a basic column whose sign the new bounds
// changed kept its old factor and row-wise entries (a warm start ending Infeasible at once);
// a column given only an upper bound in data that held no negated column sat at an infinite
// lower bound (Infeasible, Sub-optimal or a cold Infeasible for a feasible LP); and the dual's
// ray on an infeasible LP answered Unbounded.
struct fixture {
  uint32_t seed;
  settings s;
};
constexpr fixture FIXTURES[] = {
    {34, {0, 1, -1, 1, 0}},   {34, {-1, 0, 2, 1, 0}},   {105, {-1, 1, -1, 1, 1}},
    {259, {-1, 1, 0, 1, 1}},  {146, {0, 0, -1, 1, 0}},  {29, {0, 0, -1, 1, 1}},
    {297, {0, 0, 1, 1, 1}},   {10, {-1, 1, -1, 1, 0}},  {39, {0, 1, -1, 1, 1}},
    {45, {0, 1, 2, 1, 0}},    {139, {0, 1, 1, 1, 1}},   {269, {0, 1, 0, 1, 1}},
};

TEST(SpxReuse, FixturesAgreeWithFreshSolves) {
  for (const fixture &f : FIXTURES) {
    EXPECT_EQ(trial(f.seed, f.s), "");
  }
}

// Sequences whose re-solve meets an unbounded LP after a weighted primal pass of an earlier
// solve: the dual hands the unbounded verdict to the primal for a feasible point, and the
// primal's partial pricing must not read the residual measure that pass left behind (it ended
// Numeric from a fresh factor). Numeric is no answer here: every solve must end Unbounded as the
// fresh model does.
constexpr fixture UNBOUNDEDFIXTURES[] = {
    {228, {0, 1, -1, 1, 0}},  {242, {0, 1, -1, 1, 0}},  {282, {0, 1, -1, 1, 1}},
    {396, {0, 1, -1, 1, 0}},  {441, {0, 1, -1, 1, 1}},  {119, {-1, 1, -1, 1, 0}},
    {453, {-1, 1, -1, 1, 1}}, {560, {-1, 1, -1, 1, 0}},
};

TEST(SpxReuse, UnboundedReSolvesEndUnbounded) {
  for (const fixture &f : UNBOUNDEDFIXTURES) {
    EXPECT_EQ(trial(f.seed, f.s, false), "");
  }
}

// A sweep of seeds over scaling, both methods and a cutoff (the pricing rules behave alike here).
TEST(SpxReuse, RandomSequencesAgreeWithFreshSolves) {
  for (int scale : {0, -1}) {
    for (int algo : {1, 0}) {
      for (uint32_t seed = 1; seed <= 40; ++seed) {
        EXPECT_EQ(trial(seed, {scale, algo, static_cast<int>(seed % 4) - 1, 1,
                               static_cast<int>(seed % 2)}),
                  "");
      }
    }
  }
}

}  // namespace
