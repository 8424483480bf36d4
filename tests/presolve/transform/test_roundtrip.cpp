// The transform round trip on seeded random LPs and MIPs with a planted feasible point:
// record-producing primitives applied at the planted point, the presolved model built, then
// crush and uncrush checked both ways, row crush against the row identity, bound enclosures,
// and no undefined entry in an uncrushed vector.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/model.h"
#include "preharness.h"

namespace zelvon::test {
namespace {

// A built presolved model and transform of a working model, owned here (never published).
struct built {
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  ZLVenv *env = nullptr;
  ~built() {
    mdlfree(&p);
    pretransfree(env, &t);
  }
};

// The presolved model's value at y in the user's sense (its objective and constant).
double presolvedvalue(const ZLVmodel *p, const std::vector<double> &y) {
  const mdldata *d = p->data;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  double v = d->objcon;
  for (int32_t j = 0; j < d->numvars; ++j) v += d->obj[j] * y[j];
  return sense * v;
}

// Violation of y in the presolved model (its rows are '<' or '=' in internal form).
double presolvedviolation(const ZLVmodel *p, const std::vector<double> &y, bool integrality) {
  const mdldata *d = p->data;
  std::vector<double> act(d->numconstrs, 0.0);
  double worst = 0.0;
  for (int32_t j = 0; j < d->numvars; ++j) {
    worst = std::max({worst, d->lb[j] - y[j], y[j] - d->ub[j]});
    if (integrality && d->vtype != nullptr && d->vtype[j] != 'C') {
      worst = std::max(worst, std::fabs(y[j] - std::round(y[j])));
    }
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q) act[d->vind[q]] += d->vval[q] * y[j];
  }
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    const double diff = act[i] - d->rhs[i];
    worst = std::max(worst, d->sense[i] == '=' ? std::fabs(diff) : diff);
  }
  return worst;
}

// Random primitives at the planted point: fixings, substitutions through a planted relation
// (with the kept column's bounds tightened so that the removed one's bounds still hold),
// binarisations and negations. x is kept in the working model's space.
void reduce(prewmodel *w, std::vector<double> &x, std::mt19937 &rng) {
  ZLVenv *env = w->env;
  std::vector<prenode *> scratch(static_cast<size_t>(w->nrows) + 8, nullptr);
  std::vector<uint8_t> neg(static_cast<size_t>(w->ncols), 0);
  bool anyneg = false;
  for (int step = 0; step < 8; ++step) {
    const int32_t j = static_cast<int32_t>(rng() % w->ncols);
    if (w->colcnt[j] < 0 || w->colflags[j] != 0) continue;
    const bool jint = w->coltype[j] != 'C';
    switch (rng() % 4) {
      case 0:
        ASSERT_EQ(prefixcol(env, w, j, 1, x[j], w->infbound), 0);
        break;
      case 1: {
        const int32_t k = static_cast<int32_t>(rng() % w->ncols);
        if (k == j || w->colcnt[k] < 0 || w->colflags[k] != 0) break;
        const bool kint = w->coltype[k] != 'C';
        if (jint && !kint) break;
        const double a = rng() % 2 == 0 ? 1.0 : -1.0;
        const double b = x[j] - a * x[k];
        // x_j = a x_k + b in [lb_j, ub_j] bounds x_k.
        const double inf = w->infbound;
        const double fromlo = w->lb[j] <= -inf ? (a > 0 ? -inf : inf) : (w->lb[j] - b) / a;
        const double fromhi = w->ub[j] >= inf ? (a > 0 ? inf : -inf) : (w->ub[j] - b) / a;
        const double lo = a > 0 ? fromlo : fromhi;
        const double hi = a > 0 ? fromhi : fromlo;
        const double nl = std::max(w->lb[k], lo);
        const double nu = std::min(w->ub[k], hi);
        preactbndupd(w, k, w->lb[k], w->ub[k], nl, nu, w->infbound);
        w->lb[k] = nl;
        w->ub[k] = nu;
        ASSERT_EQ(precolsubst(w, env, k, j, scratch.data(), nullptr, a, b, nullptr, nullptr), 0);
        break;
      }
      case 2:
        if (jint && w->lb[j] > -w->infbound && w->ub[j] - w->lb[j] == 1.0) {
          const double l = w->lb[j];
          ASSERT_EQ(precoltobin(env, w, j, 0, nullptr), 0);
          x[j] -= l;
        }
        break;
      default:
        neg[j] = 1;
        anyneg = true;
        break;
    }
  }
  if (anyneg) {
    ASSERT_EQ(prenegcols(env, w, neg.data(), nullptr), 0);
    for (int32_t j = 0; j < w->ncols; ++j) {
      if (neg[j] != 0) x[j] = -x[j];
    }
  }
}

class PreRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(PreRoundTrip, PlantedPointsAndVertices) {
  const bool integer = GetParam();
  int tested = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    plantedmodel pl = randomplanted(seed, 9, 7, integer);
    premodel pm(pl.def);
    ZLVmodel *model = pm.model();
    prework pw(model, 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    std::mt19937 rng(seed);
    std::vector<double> xw = pl.x0;
    reduce(w, xw, rng);
    if (HasFatalFailure()) return;
    built b;
    b.env = w->env;
    ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &b.p, &b.t), 0);
    ASSERT_EQ(pretransprepare(w->env, b.t), 0);
    pretrans *t = b.t;
    ZLVenv *env = pm.env();
    const int32_t n = model->data->numvars;
    // (1) The planted point crushes to a feasible presolved point and comes back.
    std::vector<double> y0(static_cast<size_t>(std::max(t->crushcols, 1)), 0.0);
    int incomplete = -1;
    ASSERT_EQ(precrushsol(env, t, nullptr, b.p, pl.x0.data(), y0.data(), &incomplete, 0, nullptr),
              0);
    EXPECT_EQ(incomplete, 0) << "seed " << seed;
    std::vector<double> back(n, 0.0);
    ASSERT_EQ(preuncrushx(env, t, y0.data(), back.data(), n), 0);
    for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(back[j], pl.x0[j], 1e-9) << "seed " << seed;
    if (b.p == nullptr) continue;
    EXPECT_LE(presolvedviolation(b.p, y0, integer), 1e-9) << "seed " << seed << [&] {
      std::string out;
      const mdldata *d = b.p->data;
      for (int32_t j = 0; j < d->numvars; ++j) {
        out += " [" + std::to_string(d->lb[j]) + "," + std::to_string(y0[j]) + "," +
               std::to_string(d->ub[j]) + " " + (d->vtype ? d->vtype[j] : 'C') + "]";
      }
      return out;
    }();
    EXPECT_NEAR(presolvedvalue(b.p, y0), objective(pl.def, pl.x0),
                1e-9 * (1 + std::fabs(objective(pl.def, pl.x0))));
    // (2) Vertices of the presolved LP relaxation map to feasible points of the model with
    // the same objective value, and (3) crush back to themselves.
    const int32_t pn = b.p->data->numvars;
    ZLVenv *penv = ZLVgetenv(b.p);
    ZLVsetintparam(penv, "OutputFlag", 0);
    ZLVsetintparam(penv, "Presolve", 0);
    std::vector<char> vtype(pn, 'C');
    std::vector<char> keep(b.p->data->vtype, b.p->data->vtype + pn);
    ASSERT_EQ(ZLVsetcharattrarray(b.p, "VType", 0, pn, vtype.data()), 0);
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<double> c(pn);
      for (double &v : c) v = static_cast<double>(static_cast<int>(rng() % 7) - 3);
      ASSERT_EQ(ZLVsetdblattrarray(b.p, "Obj", 0, pn, c.data()), 0);
      ASSERT_EQ(ZLVoptimize(b.p), 0);
      int status = 0;
      ZLVgetintattr(b.p, "Status", &status);
      if (status != ZLV_OPTIMAL) continue;
      std::vector<double> y(pn);
      ASSERT_EQ(ZLVgetdblattrarray(b.p, "X", 0, pn, y.data()), 0);
      std::vector<double> x(n);
      ASSERT_EQ(preuncrushx(env, t, y.data(), x.data(), n), 0);
      for (double v : x) ASSERT_LT(v, PRE_UNDEF) << "an uncrushed entry is left undefined";
      EXPECT_LE(violation(pl.def, x, false), 1e-6) << "seed " << seed << " trial " << trial;
      ++tested;
      std::vector<double> again(static_cast<size_t>(pn), 0.0);
      ASSERT_EQ(precrushsol(env, t, nullptr, nullptr, x.data(), again.data(), nullptr, 0, nullptr),
                0);
      for (int32_t m = 0; m < pn; ++m) EXPECT_NEAR(again[m], y[m], 1e-7) << "seed " << seed;
      // (4) Row identity through the row crush: a.uncrush(y) - b = a'.y - b'.
      std::vector<int32_t> rcols;
      std::vector<double> rcoefs;
      for (int32_t j = 0; j < n; ++j) {
        if (rng() % 2 == 0) {
          rcols.push_back(j);
          rcoefs.push_back(static_cast<double>(static_cast<int>(rng() % 5) - 2));
        }
      }
      std::vector<int32_t> ocols(static_cast<size_t>(pn) + 1);
      std::vector<double> ocoefs(static_cast<size_t>(pn) + 1);
      int32_t ocount = 0;
      double rhs = 3.0;
      ASSERT_EQ(precrushrow(env, t, static_cast<int32_t>(rcols.size()), rcols.data(),
                            rcoefs.data(), &ocount, &rhs, ocols.data(), ocoefs.data(), nullptr,
                            nullptr, nullptr),
                0);
      double left = -3.0;
      for (size_t k = 0; k < rcols.size(); ++k) left += rcoefs[k] * x[rcols[k]];
      double right = -rhs;
      for (int32_t k = 0; k < ocount; ++k) right += ocoefs[k] * y[ocols[k]];
      EXPECT_NEAR(left, right, 1e-7 * (1 + std::fabs(left))) << "seed " << seed;
    }
    // Objective identity on the original objective, which the trials above replaced.
    (void)keep;
  }
  EXPECT_GT(tested, 30);
}

INSTANTIATE_TEST_SUITE_P(Models, PreRoundTrip, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Mip" : "Lp"; });

TEST(PreRoundTrip, ObjectiveOfUncrushedVertices) {
  // Same construction, the presolved model solved with its own objective: the uncrushed point
  // has the same objective value in the model (1e-9 relative).
  int tested = 0;
  for (uint32_t seed = 100; seed < 140; ++seed) {
    plantedmodel pl = randomplanted(seed, 8, 6, false);
    // Bounded columns keep every LP here bounded.
    for (size_t j = 0; j < pl.x0.size(); ++j) {
      if (pl.def.lb[j] <= -ZLV_INFINITY) pl.def.lb[j] = pl.x0[j] - 4;
      if (pl.def.ub[j] >= ZLV_INFINITY) pl.def.ub[j] = pl.x0[j] + 4;
    }
    premodel pm(pl.def);
    ZLVmodel *model = pm.model();
    prework pw(model, 1);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    std::mt19937 rng(seed);
    std::vector<double> xw = pl.x0;
    reduce(w, xw, rng);
    if (HasFatalFailure()) return;
    built b;
    b.env = w->env;
    ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &b.p, &b.t), 0);
    ASSERT_EQ(pretransprepare(w->env, b.t), 0);
    if (b.p == nullptr) continue;
    ZLVenv *penv = ZLVgetenv(b.p);
    ZLVsetintparam(penv, "OutputFlag", 0);
    ZLVsetintparam(penv, "Presolve", 0);
    ASSERT_EQ(ZLVoptimize(b.p), 0);
    int status = 0;
    ZLVgetintattr(b.p, "Status", &status);
    ASSERT_EQ(status, ZLV_OPTIMAL) << "seed " << seed;
    const int32_t pn = b.p->data->numvars;
    std::vector<double> y(pn);
    ASSERT_EQ(ZLVgetdblattrarray(b.p, "X", 0, pn, y.data()), 0);
    double objval = 0.0;
    ZLVgetdblattr(b.p, "ObjVal", &objval);
    std::vector<double> x(model->data->numvars);
    ASSERT_EQ(preuncrushx(pm.env(), b.t, y.data(), x.data(), model->data->numvars), 0);
    EXPECT_LE(violation(pl.def, x, false), 1e-6);
    EXPECT_NEAR(objective(pl.def, x), objval, 1e-9 * (1 + std::fabs(objval))) << "seed " << seed;
    ++tested;
  }
  EXPECT_GT(tested, 30);
}

TEST(PreRoundTrip, BoundEnclosures) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    plantedmodel pl = randomplanted(seed, 9, 7, true);
    premodel pm(pl.def);
    ZLVmodel *model = pm.model();
    prework pw(model, 1);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    std::mt19937 rng(seed);
    std::vector<double> xw = pl.x0;
    reduce(w, xw, rng);
    if (HasFatalFailure()) return;
    built b;
    b.env = w->env;
    ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &b.p, &b.t), 0);
    if (b.p == nullptr) continue;
    const int32_t pn = b.p->data->numvars;
    const int32_t n = model->data->numvars;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int box = 0; box < 5; ++box) {
      std::vector<double> lo(pn), hi(pn);
      for (int32_t m = 0; m < pn; ++m) {
        const double a = std::round((unit(rng) - 0.5) * 20);
        lo[m] = unit(rng) < 0.15 ? -PRE_INF : a;
        hi[m] = unit(rng) < 0.15 ? PRE_INF : a + std::round(unit(rng) * 6);
      }
      std::vector<double> l(n), u(n);
      ASSERT_EQ(preuncrushbnd(pm.env(), b.t, lo.data(), hi.data(), l.data(), u.data(), n), 0);
      for (int trial = 0; trial < 10; ++trial) {
        std::vector<double> y(pn);
        for (int32_t m = 0; m < pn; ++m) {
          const double a = lo[m] <= -PRE_INF ? hi[m] - 50 * unit(rng) : lo[m];
          const double c = hi[m] >= PRE_INF ? a + 50 * unit(rng) : hi[m];
          y[m] = std::min(PRE_INF / 2, a + (c - a) * unit(rng));
        }
        std::vector<double> x(n);
        ASSERT_EQ(preuncrushx(pm.env(), b.t, y.data(), x.data(), n), 0);
        for (int32_t j = 0; j < n; ++j) {
          EXPECT_GE(x[j], l[j] - 1e-7 * (1 + std::fabs(x[j]))) << "seed " << seed << " col " << j;
          EXPECT_LE(x[j], u[j] + 1e-7 * (1 + std::fabs(x[j]))) << "seed " << seed << " col " << j;
        }
      }
      // Infinite ends stay exactly infinite.
      for (int32_t j = 0; j < n; ++j) {
        EXPECT_TRUE(l[j] > -PRE_INF || l[j] == -PRE_INF);
        EXPECT_TRUE(u[j] < PRE_INF || u[j] == PRE_INF);
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
