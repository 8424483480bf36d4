// Switched columns: the switch map and its on-bounds, the split of the objective's squares onto
// copies that vanish with the switch (its structure on hand cases, and the optimum of random
// switched MIQPs against enumeration), the classification of small quadratic constraints and the
// perspective-gap estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/store/mdlrec.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "presolve/quad/prequad.h"
#include "zelvon_c.h"

namespace {

struct envholder {
  ZLVenv *env = nullptr;
  envholder() {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
  }
  ~envholder() { ZLVfreeenv(env); }
  envholder(const envholder &) = delete;
  envholder &operator=(const envholder &) = delete;
};

ZLVmodel *newmodel(ZLVenv *env, const std::vector<double> &lb, const std::vector<double> &ub,
                   const std::string &types) {
  ZLVmodel *m = nullptr;
  std::vector<double> l = lb, u = ub;
  std::vector<char> t(types.begin(), types.end());
  EXPECT_EQ(ZLVnewmodel(env, &m, "switch", static_cast<int>(l.size()), nullptr, l.data(),
                        u.data(), t.data(), nullptr),
            0);
  return m;
}

void addrow(ZLVmodel *m, std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
  EXPECT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs,
                         nullptr),
            0);
}

TEST(SwitchedColumns, MapAndOnBounds) {
  envholder e;
  // x0 <= 4 z3 (x0 >= 0): on-bounds (0, 4). x1 in [-5, 5] with x1 <= 3 z4 and x1 >= 1 z4 (written
  // as a '>' row): (1, 3). x2 switched by z3 and later by z4: the later binary wins, (0, 2).
  ZLVmodel *m = newmodel(e.env, {0, -5, 0, 0, 0}, {10, 5, 10, 1, 1}, "CCCBB");
  addrow(m, {0, 3}, {1, -4}, '<', 0);
  addrow(m, {1, 4}, {1, -3}, '<', 0);
  addrow(m, {1, 4}, {1, -1}, '>', 0);
  addrow(m, {2, 3}, {1, -6}, '<', 0);
  addrow(m, {4, 2}, {-2, 1}, '<', 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(zelvon::statrowmatrix(m), 0);
  std::vector<int32_t> map(5);
  std::vector<double> lo(5), hi(5);
  ASSERT_EQ(zelvon::preqswitchmap(m->data, e.env, map.data(), lo.data(), hi.data()), 0);
  const int32_t wantmap[5] = {3, 4, 4, -1, -1};
  const double wantlo[3] = {0, 1, 0}, wanthi[3] = {4, 3, 2};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(map[j], wantmap[j]) << j;
  for (int j = 0; j < 3; ++j) {
    EXPECT_DOUBLE_EQ(lo[j], wantlo[j]) << j;
    EXPECT_DOUBLE_EQ(hi[j], wanthi[j]) << j;
  }
  ZLVfreemodel(m);
}

// min x^2 + 0 over x in {0} U [2, 5] (x <= 5 z, x >= 2 z): the whole square moves onto s with
// x = s + 2 z and s <= 3 z. On [0, 5] (x <= 5 z only) nothing moves.
TEST(SwitchedColumns, SeparableSquareMovesWhenTheOnRangeExcludesZero) {
  envholder e;
  for (int withlower = 0; withlower < 2; ++withlower) {
    SCOPED_TRACE(withlower);
    ZLVmodel *m = newmodel(e.env, {0, 0}, {5, 1}, "CB");
    addrow(m, {0, 1}, {1, -5}, '<', 0);
    if (withlower != 0) addrow(m, {0, 1}, {-1, 2}, '<', 0);
    const int q = 0;
    const double one = 1;
    ASSERT_EQ(ZLVaddqpterms(m, 1, &q, &q, &one), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(zelvon::preqobjsplit(m, nullptr, nullptr), 0);
    const zelvon::mdldata *d = m->data;
    if (withlower == 0) {
      EXPECT_EQ(d->numvars, 2);
      EXPECT_EQ(d->numqnzs, 1);
    } else {
      ASSERT_EQ(d->numvars, 3);
      ASSERT_EQ(d->numqnzs, 1);
      EXPECT_EQ(d->qrow[0], 2);
      EXPECT_EQ(d->qcol[0], 2);
      EXPECT_DOUBLE_EQ(d->qval[0], 2.0);  // twice the coefficient 1
      EXPECT_DOUBLE_EQ(d->ub[2], 3.0);
      EXPECT_DOUBLE_EQ(d->obj[2], 4.0);  // 2 c with c = 2, from x^2 = s^2 + 4 s + 4 z
      EXPECT_DOUBLE_EQ(d->obj[1], 4.0);
      EXPECT_EQ(d->numconstrs, 4);
    }
    ZLVfreemodel(m);
  }
}

// Random switched MIQPs: columns x_j in {0} U [l_j, u_j] (l_j > 0) by x_j <= u_j z_j and
// x_j >= l_j z_j, separable squares plus linear costs, a cover row on the switches. For fixed
// switches each x_j solves alone, so enumeration gives the optimum.
struct switchcase {
  int sense = 1;
  int k = 0;  // switched columns
  std::vector<double> q, c, f, l, u;
  int cover = 1;
};

double enumerate(const switchcase &s) {
  double best = std::numeric_limits<double>::infinity();
  for (int mask = 0; mask < (1 << s.k); ++mask) {
    if (__builtin_popcount(mask) < s.cover) continue;
    double v = 0;
    for (int j = 0; j < s.k; ++j) {
      if (((mask >> j) & 1) == 0) continue;
      // Minimization form of q x^2 + c x + f on [l, u].
      const double q = s.sense * s.q[j], c = s.sense * s.c[j];
      const double x = std::clamp(-c / (2 * q), s.l[j], s.u[j]);
      v += q * x * x + c * x + s.sense * s.f[j];
    }
    best = std::min(best, v);
  }
  return s.sense * best;
}

double solvecase(const switchcase &s, int presolve, double *check) {
  envholder e;
  const int n = 2 * s.k;
  std::vector<double> lb(n, 0.0), ub(n, 1.0), obj(n, 0.0);
  std::string types(n, 'B');
  for (int j = 0; j < s.k; ++j) {
    ub[j] = s.u[j];
    types[j] = 'C';
    obj[j] = s.c[j];
    obj[s.k + j] = s.f[j];
  }
  ZLVmodel *m = newmodel(e.env, lb, ub, types);
  ZLVsetdblattrarray(m, "Obj", 0, n, obj.data());
  ZLVsetintattr(m, "ModelSense", s.sense);
  for (int j = 0; j < s.k; ++j) {
    addrow(m, {j, s.k + j}, {1, -s.u[j]}, '<', 0);
    addrow(m, {j, s.k + j}, {1, -s.l[j]}, '>', 0);
    const double q = s.q[j];
    EXPECT_EQ(ZLVaddqpterms(m, 1, &j, &j, &q), 0);
  }
  std::vector<int> ind(s.k);
  for (int j = 0; j < s.k; ++j) ind[j] = s.k + j;
  addrow(m, ind, std::vector<double>(s.k, 1.0), '>', s.cover);
  ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve);
  ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0);
  ZLVsetdblparam(ZLVgetenv(m), "MIPGapAbs", 0);
  EXPECT_EQ(ZLVoptimize(m), 0);
  int status = 0;
  double val = std::numeric_limits<double>::quiet_NaN();
  ZLVgetintattr(m, "Status", &status);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  ZLVgetdblattr(m, "ObjVal", &val);
  std::vector<double> x(n);
  ZLVgetdblattrarray(m, "X", 0, n, x.data());
  // The objective and the rows recomputed at X.
  double f = 0, vio = 0;
  int on = 0;
  for (int j = 0; j < s.k; ++j) {
    const double z = x[s.k + j];
    vio = std::max(vio, std::fabs(z - std::round(z)));
    on += z > 0.5 ? 1 : 0;
    vio = std::max({vio, x[j] - s.u[j] * z, s.l[j] * z - x[j], -x[j]});
    f += s.q[j] * x[j] * x[j] + s.c[j] * x[j] + s.f[j] * z;
  }
  vio = std::max(vio, static_cast<double>(s.cover - on));
  check[0] = f;
  check[1] = vio;
  ZLVfreemodel(m);
  return val;
}

TEST(SwitchedColumns, RandomSwitchedMiqpsMatchEnumeration) {
  std::mt19937_64 gen(1627);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 30; ++trial) {
    switchcase s;
    s.sense = trial % 2 == 0 ? 1 : -1;
    s.k = 2 + trial % 4;
    s.cover = 1 + static_cast<int>(gen() % 2);
    for (int j = 0; j < s.k; ++j) {
      s.q.push_back(s.sense * (0.5 + 2 * u(gen)));
      s.c.push_back(s.sense * (-8 * u(gen)));
      s.f.push_back(s.sense * (4 * u(gen) - 1));
      s.l.push_back(0.5 + 2 * u(gen));
      s.u.push_back(s.l.back() + 0.5 + 4 * u(gen));
    }
    const double best = enumerate(s);
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " + std::to_string(presolve));
      double check[2] = {0, 0};
      const double v = solvecase(s, presolve, check);
      EXPECT_NEAR(v, best, 1e-6 * (1 + std::fabs(best)));
      EXPECT_NEAR(check[0], best, 1e-6 * (1 + std::fabs(best)));
      EXPECT_LE(check[1], 1e-6);
    }
  }
}

TEST(SwitchedColumns, ClassificationOfSmallQuadraticConstraints) {
  envholder e;
  // Columns: 0, 1 continuous >= 0; 2 binary; 3 continuous <= 0; 4 integer [0, 5].
  ZLVmodel *m = newmodel(e.env, {0, 0, 0, -5, 0}, {5, 5, 1, 0, 5}, "CCBCI");
  struct qc {
    std::vector<int> li;
    std::vector<double> lv;
    std::vector<int> qr, qcl;
    std::vector<double> qv;
    char sense;
    double rhs;
  };
  const std::vector<qc> qcs = {
      // x0 + 2 x3 - 2 x0 x3 <= 0: hyperbolic (kind 1).
      {{0, 3}, {1, 2}, {0}, {3}, {-2}, '<', 0},
      // 0.5 x3 + x0 - 0.5 x0 x3 <= 0: the linear entries are swapped first; hyperbolic too.
      {{3, 0}, {0.5, 1}, {0}, {3}, {-0.5}, '<', 0},
      // -2 x1 x4 <= -4 over nonnegative columns, x4 integer: product lower bound (kind 4),
      // normalized to -x1 x4 <= -2.
      {{}, {}, {1}, {4}, {-2}, '<', -4},
      // 3 x1^2 - 2 x0 <= 0: square bound (kind 5), but x1 is continuous and not switched: 0.
      {{0}, {-2}, {1}, {1}, {3}, '<', 0},
  };
  for (const qc &c : qcs) {
    std::vector<int> li = c.li, qr = c.qr, qcl = c.qcl;
    std::vector<double> lv = c.lv, qv = c.qv;
    ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(),
                            static_cast<int>(qr.size()), qr.data(), qcl.data(), qv.data(),
                            c.sense, c.rhs, nullptr),
              0);
  }
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<int32_t> kind(4, -1), counters(9, -1);
  ASSERT_EQ(zelvon::preqcclassify(m, kind.data(), counters.data(), nullptr, nullptr), 0);
  const int32_t want[4] = {1, 1, 4, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(kind[k], want[k]) << k;
  EXPECT_EQ(counters[1], 2);
  EXPECT_EQ(counters[4], 1);
  EXPECT_EQ(counters[5], 0);
  EXPECT_EQ(counters[0], 0);
  const zelvon::mdldata *d = m->data;
  EXPECT_EQ(d->qclind[d->qclbeg[1]], 0);  // swapped
  EXPECT_DOUBLE_EQ(d->qcrhs[2], -2.0);
  EXPECT_DOUBLE_EQ(d->qcqval[d->qcqbeg[2]], -1.0);
  ZLVfreemodel(m);
}

TEST(SwitchedColumns, PerspectiveGapNeedsMoreThanFourteenBinaries) {
  envholder e;
  for (int nbin : {14, 15}) {
    // Three switched squares x_j <= 10 z_j with x = 2, z = 0.1: gap 3 * 4 * 0.9 * 2 / 0.1.
    std::vector<double> lb(3 + nbin, 0.0), ub(3 + nbin, 1.0);
    std::string types(3, 'C');
    types += std::string(nbin, 'B');
    for (int j = 0; j < 3; ++j) ub[j] = 10;
    ZLVmodel *m = newmodel(e.env, lb, ub, types);
    for (int j = 0; j < 3; ++j) {
      addrow(m, {j, 3 + j}, {1, -10}, '<', 0);
      const double one = 1;
      ASSERT_EQ(ZLVaddqpterms(m, 1, &j, &j, &one), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    std::vector<double> x(3 + nbin, 0.0);
    for (int j = 0; j < 3; ++j) {
      x[j] = 2;
      x[3 + j] = 0.1;
    }
    int significant = -1;
    ASSERT_EQ(zelvon::preqpersgap(m, x.data(), &significant, nullptr, 12.0), 0);
    EXPECT_EQ(significant, nbin > 14 ? 1 : 0) << nbin;
    // A relaxation objective so large that the gap is below 1% of it.
    ASSERT_EQ(zelvon::preqpersgap(m, x.data(), &significant, nullptr, 1e6), 0);
    EXPECT_EQ(significant, 0);
    ZLVfreemodel(m);
  }
}

// The objective mode that moves the separable squares of switched columns into a constraint:
// min x0^2 + x1^2 + x1 x2 + x2^2 - 2 x0 - x1 with x0 in {0} U [1, 4]. Only x0^2 moves (x1, x2
// stand in a product), and its constraint takes the perspective form q x0^2 - z t <= 0 with
// the switch z; with the switch fixed at 1 the optimum is -1 - 1/3 either way.
TEST(SwitchedColumns, ObjectiveModeOneMovesSwitchedSquaresIntoAConstraint) {
  envholder e;
  ZLVmodel *m = newmodel(e.env, {0, -3, -3, 0}, {4, 3, 3, 1}, "CCCB");
  const double obj[4] = {-2, -1, 0, 0};
  ASSERT_EQ(ZLVsetdblattrarray(m, "Obj", 0, 4, const_cast<double *>(obj)), 0);
  addrow(m, {0, 3}, {1, -4}, '<', 0);
  addrow(m, {0, 3}, {1, -1}, '>', 0);
  const int qr[4] = {0, 1, 1, 2}, qc[4] = {0, 1, 2, 2};
  const double qv[4] = {1, 1, 1, 1};
  ASSERT_EQ(ZLVaddqpterms(m, 4, qr, qc, qv), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *copy = nullptr;
  ASSERT_EQ(ZLVcopymodeltoenv(m, e.env, &copy), 0);
  ASSERT_EQ(zelvon::preqobjtoconstron(m, copy, nullptr, 0, 0, 1, nullptr), 0);
  const zelvon::mdldata *d = copy->data;
  ASSERT_EQ(d->numvars, 5);
  ASSERT_EQ(d->numqconstrs, 1);
  EXPECT_EQ(d->numqnzs, 3);
  EXPECT_DOUBLE_EQ(d->obj[4], 0.5);
  ASSERT_EQ(d->qcqbeg[1] - d->qcqbeg[0], 2);
  EXPECT_EQ(d->qclbeg[1] - d->qclbeg[0], 0);
  EXPECT_EQ(d->qcqrow[0], 3);
  EXPECT_EQ(d->qcqcol[0], 4);
  EXPECT_DOUBLE_EQ(d->qcqval[0], -1.0);
  EXPECT_EQ(d->qcqrow[1], 0);
  EXPECT_EQ(d->qcqcol[1], 0);
  ASSERT_EQ(ZLVsetcharattrelement(copy, "VType", 3, 'C'), 0);
  ASSERT_EQ(ZLVsetdblattrelement(copy, "LB", 3, 1.0), 0);
  ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0);
  ASSERT_EQ(ZLVoptimize(copy), 0) << ZLVgeterrormsg(ZLVgetenv(copy));
  int status = 0;
  double value = 0;
  ZLVgetintattr(copy, "Status", &status);
  ZLVgetdblattr(copy, "ObjVal", &value);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(value, -4.0 / 3.0, 1e-5);
  ZLVfreemodel(copy);
  ZLVfreemodel(m);
}

}  // namespace

namespace {

// Activity minus right-hand side of quadratic constraint k of the model data at x, in the
// constraint's own sense (positive: violated).
double qcexcess(const zelvon::mdldata *d, int k, const std::vector<double> &x) {
  double a = 0;
  for (int32_t t = d->qclbeg[k]; t < d->qclbeg[k + 1]; ++t) a += d->qclval[t] * x[d->qclind[t]];
  for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1]; ++t) {
    a += d->qcqval[t] * x[d->qcqrow[t]] * x[d->qcqcol[t]];
  }
  const double r = d->qcrhs[k];
  if (d->qcsense[k] == '<') return a - r;
  if (d->qcsense[k] == '>') return r - a;
  return std::fabs(a - r);
}

}  // namespace

// x in [0, 4] is switched off by z (x - 4 z <= 0). The square bound 2 x^2 - 3 y <= 0 becomes the
// perspective form (2/3) x^2 - z y <= 0; at every point with z in {0, 1} that the switch row
// admits, both forms agree. The same bound with '>' keeps its form (for z = 0 it forces y = 0,
// the perspective form would not), and so does everything at MIQCPMethod 1 or with a given map.
TEST(SwitchedColumns, PerspectiveFormOfSwitchedSquareBounds) {
  for (int method : {-1, 1}) {
    for (bool given : {false, true}) {
      SCOPED_TRACE("MIQCPMethod " + std::to_string(method) + (given ? " with map" : ""));
      envholder e;
      // Columns: x 0, y 1, z 2 (binary), w 3 (continuous, not switched).
      ZLVmodel *m = newmodel(e.env, {0, 0, 0, 0}, {4, 100, 1, 3}, "CCBC");
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MIQCPMethod", method), 0);
      addrow(m, {0, 2}, {1, -4}, '<', 0);
      int x = 0, y = 1, w = 3;
      double two = 2, one = 1, minus3 = -3;
      ASSERT_EQ(ZLVaddqconstr(m, 1, &y, &minus3, 1, &x, &x, &two, '<', 0, nullptr), 0);
      ASSERT_EQ(ZLVaddqconstr(m, 1, &y, &minus3, 1, &x, &x, &two, '>', 0, nullptr), 0);
      ASSERT_EQ(ZLVaddqconstr(m, 1, &y, &minus3, 1, &w, &w, &one, '<', 0, nullptr), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      std::vector<int32_t> map(4, -1);
      if (given) {
        ASSERT_EQ(zelvon::statrowmatrix(m), 0);
        ASSERT_EQ(zelvon::preqswitchmap(m->data, ZLVgetenv(m), map.data(), nullptr, nullptr), 0);
        ASSERT_EQ(map[0], 2);
      }
      std::vector<int32_t> kind(3, -1), counters(9, -1);
      ASSERT_EQ(zelvon::preqcclassify(m, kind.data(), counters.data(),
                                      given ? map.data() : nullptr, nullptr),
                0);
      const bool rewrite = method <= 0 && !given;
      EXPECT_EQ(kind[0], rewrite ? 7 : 6);
      EXPECT_EQ(kind[1], 6);
      EXPECT_EQ(kind[2], 0);
      EXPECT_EQ(counters[6], rewrite ? 1 : 2);
      EXPECT_EQ(counters[7], rewrite ? 1 : 0);
      const zelvon::mdldata *d = m->data;
      ASSERT_EQ(d->numqconstrs, 3);
      EXPECT_EQ(d->qclbeg[1] - d->qclbeg[0], rewrite ? 0 : 1);
      EXPECT_EQ(d->qcqbeg[1] - d->qcqbeg[0], rewrite ? 2 : 1);
      // The other constraints kept their (normalized) terms.
      EXPECT_EQ(d->qclbeg[3] - d->qclbeg[1], 2);
      EXPECT_EQ(d->qcqbeg[3] - d->qcqbeg[1], 2);
      EXPECT_EQ(d->qclind[d->qclbeg[2]], y);
      EXPECT_EQ(d->qcqrow[d->qcqbeg[2]], w);
      for (double z : {0.0, 1.0}) {
        for (double xv : {0.0, 0.5, 1.0, 2.0, 4.0}) {
          if (xv > 4 * z) continue;
          for (double yv : {0.0, 0.1, 0.5, 1.0, 3.0, 20.0}) {
            const std::vector<double> pt = {xv, yv, z, 0.0};
            const bool before = 2 * xv * xv - 3 * yv <= 1e-12;
            EXPECT_EQ(qcexcess(d, 0, pt) <= 1e-12, before) << xv << " " << yv << " " << z;
            EXPECT_EQ(qcexcess(d, 1, pt) <= 1e-12, 2 * xv * xv - 3 * yv >= -1e-12);
          }
        }
      }
      ZLVfreemodel(m);
    }
  }
}
