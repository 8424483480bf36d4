// Envelope rows of bilinear rows: hand-worked rows of the shapes a bilinear row can take, and the
// validity of every produced row on a grid of the box (every point of the box that meets the
// bilinear row meets each of its envelope rows) for seeded random rows of all senses, products
// and squares of both signs, and boxes with infinite bounds; the small tests on auxiliary rows
// and rows of one entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mip/propagate/bndaux.h"
#include "mip/search/mipprob.h"

namespace {

using namespace zelvon;

// A problem holding bilinear rows only, backed by its own vectors.
struct bilprob {
  int32_t n = 0;
  std::vector<int32_t> beg{0}, ind, left, right, aux{0};
  std::vector<double> val, coef, rhs, lb, ub;
  std::string sense;
  mipprob p{};

  // a.x + c x_l x_r (s) r with the linear part given by column.
  void add(std::vector<std::pair<int32_t, double>> lin, int32_t l, int32_t r, double c, char s,
           double rr) {
    for (auto [j, v] : lin) {
      ind.push_back(j);
      val.push_back(v);
    }
    beg.push_back(static_cast<int32_t>(ind.size()));
    left.push_back(l);
    right.push_back(r);
    coef.push_back(c);
    sense.push_back(s);
    rhs.push_back(rr);
    aux.push_back(static_cast<int32_t>(4 * left.size()));
  }
  const mipprob &get() {
    std::memset(&p, 0, sizeof p);
    p.n = n;
    p.lb = lb.data();
    p.ub = ub.data();
    p.nbil = static_cast<int32_t>(left.size());
    p.bilbeg = beg.data();
    p.bilind = ind.data();
    p.bilval = val.data();
    p.billeft = left.data();
    p.bilright = right.data();
    p.bilcoef = coef.data();
    p.bilsense = sense.data();
    p.bilrhs = rhs.data();
    p.bilaux = aux.data();
    p.auxrow0 = 0;
    p.m = 4 * p.nbil;
    return p;
  }
};

// The four rows of bilinear row t over the bounds, as the problem holds them.
struct auxrows {
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val, rhs;
  bilenvelope env{};
  double act(int k, const std::vector<double> &x) const {
    double a = 0.0;
    for (int64_t q = beg[k]; q < beg[k + 1]; ++q) a += val[q] * x[ind[q]];
    return a;
  }
  bool empty(int k) const { return beg[k] == beg[k + 1] && rhs[k] == 0.0; }
};

auxrows envelope(const mipprob &p, int32_t t, const double *lb, const double *ub) {
  auxrows r;
  double a1 = 0.0, a2 = 0.0;
  bndbilinlincoefs(p, t, &a1, &a2);
  bndbilinenv(a1, a2, p, lb, ub, t, nullptr, nullptr, &r.env, 0);
  mipauxrows(p, t, r.env, &r.beg, &r.ind, &r.val, &r.rhs);
  return r;
}

// The hand-worked rows: x*y <= 4 on [0, 10]^2; x^2 = 9 on [1, 5] (secant, midpoint tangent and
// the tangents at the bounds); the same square on [-0.5, 0.5] (no midpoint tangent); an
// infinite bound of x.
TEST(BndAuxTest, EnvelopeRowsOfHandWorkedRows) {
  struct slot {
    bool empty;
    double cx, rhs;  // coefficient of column 0 and rhs when not empty
    double cy;       // coefficient of column 1
  };
  struct caseinfo {
    const char *name;
    int32_t l, r;
    double c;
    char s;
    double rr, lx, ux, ly, uy;
    slot want[4];
  };
  const caseinfo cases[] = {
      {"x*y <= 4", 0, 1, 1.0, '<', 4.0, 0.0, 10.0, 0.0, 10.0,
       {{true, 0, 0, 0}, {true, 0, 0, 0}, {true, 0, 4.0, 0}, {false, 10.0, 104.0, 10.0}}},
      {"x^2 = 9", 0, 0, 1.0, '=', 9.0, 1.0, 5.0, 1.0, 5.0,
       {{false, -6.0, -14.0, 0}, {false, 6.0, 18.0, 0}, {false, 2.0, 10.0, 0},
        {false, 10.0, 34.0, 0}}},
      {"x^2 = 9 across 0", 0, 0, 1.0, '=', 9.0, -0.5, 0.5, -0.5, 0.5,
       {{false, 0.0, -8.75, 0}, {true, 0, 0, 0}, {false, -1.0, 9.25, 0},
        {false, 1.0, 9.25, 0}}},
      {"x*y >= 1, x unbounded", 0, 1, 1.0, '>', 1.0, 0.0, 1e30, 1.0, 2.0,
       {{true, 0, 0, 0}, {false, -2.0, -1.0, 0.0}, {true, 0, 0, 0}, {true, 0, 0, 0}}},
  };
  for (const caseinfo &c : cases) {
    SCOPED_TRACE(c.name);
    bilprob b;
    b.n = 2;
    b.lb = {c.lx, c.ly};
    b.ub = {c.ux, c.uy};
    b.add({}, c.l, c.r, c.c, c.s, c.rr);
    const mipprob &p = b.get();
    const auxrows r = envelope(p, 0, p.lb, p.ub);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const slot &w = c.want[k];
      if (w.empty) {
        // An empty slot is 0 <= 0, or a row of zero coefficients whose rhs holds.
        for (int64_t q = r.beg[k]; q < r.beg[k + 1]; ++q) EXPECT_EQ(r.val[q], 0.0);
        EXPECT_GE(r.rhs[k], 0.0);
        continue;
      }
      const std::vector<double> e0{1.0, 0.0}, e1{0.0, 1.0};
      EXPECT_NEAR(r.act(k, e0), w.cx, 1e-12);
      EXPECT_NEAR(r.act(k, e1), w.cy, 1e-12);
      EXPECT_NEAR(r.rhs[k], w.rhs, 1e-12);
    }
  }
}

// "x*y >= 1, x unbounded": slot 0 needs ux and is neutral; slot 1 is the row with x's lower
// bound, -(uy) x - (lx) y <= -(1 + lx uy): -2 x <= -1. The last case above checks it.

// Every grid point of the box that meets the bilinear row meets each produced row: random rows
// over columns x (0), y (1) and a third column z (2) of the linear part, all senses, products
// and squares of both signs, some bounds infinite (the grid then covers a finite part).
TEST(BndAuxTest, EnvelopeRowsHoldOnAGridOfTheBox) {
  std::mt19937 rng(7001);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  int checked = 0, produced = 0;
  for (int trial = 0; trial < 400; ++trial) {
    bilprob b;
    b.n = 3;
    const bool square = trial % 3 == 0;
    const double c = (trial % 2 == 0 ? 1.0 : -1.0) * (0.25 + std::fabs(u(rng)));
    const char s = "<>="[trial % 5 % 3];
    double lx = std::round(4 * u(rng)) / 4, ux = lx + 0.25 + std::fabs(u(rng));
    double ly = std::round(4 * u(rng)) / 4, uy = ly + 0.25 + std::fabs(u(rng));
    // Infinite bounds now and then.
    if (trial % 7 == 1) lx = -1e30;
    if (trial % 11 == 2) uy = 1e30;
    if (trial % 13 == 3) ux = 1e30;
    const double az = trial % 4 == 0 ? 0.0 : u(rng);
    std::vector<std::pair<int32_t, double>> lin;
    if (az != 0.0) lin.push_back({2, az});
    if (trial % 3 != 2) lin.push_back({0, u(rng)});
    if (!square && trial % 5 != 1) lin.push_back({1, u(rng)});
    b.lb = {lx, square ? lx : ly, -1e30};
    b.ub = {ux, square ? ux : uy, 1e30};
    b.add(lin, 0, square ? 0 : 1, c, s, u(rng));
    const mipprob &p = b.get();
    const auxrows r = envelope(p, 0, p.lb, p.ub);
    for (int k = 0; k < 4; ++k) produced += r.empty(k) ? 0 : 1;
    auto finite = [](double l, double h, int i, int steps) {
      const double lo = l <= -1e30 ? (h >= 1e30 ? -4.0 : h - 8.0) : l;
      const double hi = h >= 1e30 ? lo + 8.0 : h;
      return lo + (hi - lo) * i / steps;
    };
    const int steps = 12;
    for (int i = 0; i <= steps; ++i) {
      for (int j = 0; j <= (square ? 0 : steps); ++j) {
        const double x = finite(b.lb[0], b.ub[0], i, steps);
        const double y = square ? x : finite(b.lb[1], b.ub[1], j, steps);
        // The linear part without z, then z values that meet the row.
        double rest = c * x * y;
        for (auto [col, v] : lin) {
          if (col == 0) rest += v * x;
          if (col == 1) rest += v * y;
        }
        std::vector<double> zs;
        const double gap = p.bilrhs[0] - rest;  // az z (sense) gap
        if (az == 0.0) {
          const bool meets = s == '<' ? gap >= 0 : s == '>' ? gap <= 0 : std::fabs(gap) < 1e-12;
          if (meets) zs.push_back(0.0);
        } else {
          const double z0 = gap / az;
          zs.push_back(z0);
          if (s != '=') {
            // Further points on the side the sense allows.
            const double dir = (s == '<') == (az > 0) ? -1.0 : 1.0;
            zs.push_back(z0 + dir * 0.5);
            zs.push_back(z0 + dir * 3.0);
          }
        }
        for (double z : zs) {
          const std::vector<double> pt{x, y, z};
          for (int k = 0; k < 4; ++k) {
            const double a = r.act(k, pt);
            const double tol = 1e-9 * (1.0 + std::fabs(r.rhs[k]) + std::fabs(a));
            EXPECT_LE(a, r.rhs[k] + tol) << "trial " << trial << " slot " << k << " x=" << x
                                         << " y=" << y << " z=" << z;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 10000);
  EXPECT_GT(produced, 300);
}

// The envelope over a box that is a point (both ranges at most 1e-9) moves the product columns
// into the rhs: the rows then hold the linear part only, and still hold at the point.
TEST(BndAuxTest, EnvelopeOverAPointBox) {
  bilprob b;
  b.n = 3;
  b.lb = {2.0, 3.0, -1e30};
  b.ub = {2.0 + 1e-10, 3.0, 1e30};
  b.add({{2, 1.0}}, 0, 1, 1.0, '=', 10.0);  // z + x y = 10
  const mipprob &p = b.get();
  const auxrows r = envelope(p, 0, p.lb, p.ub);
  const std::vector<double> pt{2.0, 3.0, 4.0};
  for (int k = 0; k < 4; ++k) {
    for (int64_t q = r.beg[k]; q < r.beg[k + 1]; ++q) EXPECT_EQ(r.ind[q], 2);
    EXPECT_LE(r.act(k, pt), r.rhs[k] + 1e-9);
  }
}

TEST(BndAuxTest, AuxiliaryRowsAreThoseOfTheBlocks) {
  bilprob b;
  b.n = 2;
  b.lb = {0.0, 0.0};
  b.ub = {1.0, 1.0};
  mipprob none{};
  none.m = 3;
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(bndauxrow(none, i), 0);
  b.add({}, 0, 1, 1.0, '<', 1.0);
  b.add({}, 1, 1, -1.0, '<', 1.0);
  mipprob p = b.get();
  // Two model rows, then the two blocks.
  p.m = 10;
  std::vector<int32_t> aux{2, 6, 10};
  p.bilaux = aux.data();
  p.auxrow0 = 2;
  std::vector<char> mark(10, 7);
  bndauxrowmark(p, mark.data());
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(bndauxrow(p, i), i >= 2 ? 1 : 0) << i;
    EXPECT_EQ(mark[i], i >= 2 ? 1 : 0) << i;
  }
  std::vector<char> cols(2, 5);
  bndauxnlcols(p, cols.data());
  EXPECT_EQ(cols[0], 1);
  EXPECT_EQ(cols[1], 1);
}

TEST(BndAuxTest, SingleRowTest) {
  const int32_t one[] = {3};
  const double pos[] = {2.0}, neg[] = {-2.0};
  std::vector<double> x(5, 1.0), xneg(5, -1.0);
  struct caseinfo {
    int flag;
    int32_t count;
    int32_t col;
    const double *val;
    const std::vector<double> *x;
    char sense;
    int want;
  };
  const caseinfo cases[] = {
      {0, 2, 3, pos, &x, '<', 0},     // two entries
      {0, 0, 3, pos, &x, '<', 0},     // none
      {0, 1, 3, pos, &x, '=', 1},     // an equation
      {0, 1, 4, pos, &x, '<', 1},     // another column
      {0, 1, 3, pos, &x, '<', 0},     // v = 2 >= 0
      {0, 1, 3, neg, &x, '>', 0},     // '>' negates: v = 2
      {1, 1, 3, neg, &x, '<', 1},     // v < 0, positive flag
      {0, 1, 3, neg, &x, '<', 0},     // v < 0, value not negative
      {0, 1, 3, neg, &xneg, '<', 1},  // v < 0, value negative
      {0, 1, 3, pos, &xneg, '>', 1},  // '>' negates: v = -2, value negative
  };
  for (const caseinfo &c : cases) {
    EXPECT_EQ(bndsingrowtest(c.flag, c.count, one, c.col, c.val, c.x->data(), c.sense), c.want)
        << c.flag << " " << c.count << " " << c.col << " " << c.sense;
  }
}

}  // namespace
