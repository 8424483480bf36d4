// SOS constraints in the search: the split of a set into its two children, small models with
// hand-computed optima (SOS1 and SOS2, minimise and maximise, members given out of weight
// order), and random models checked against the enumeration of their integer points. Every
// answer is checked for feasibility, the SOS conditions included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/mip.h"
#include "mip/branch/branch.h"
#include "mip/search/mipprob.h"
#include "miptest.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;
using miptest::row;

// An SOS constraint of a test model: type and members with their weights, in the order given.
struct sosdef {
  int type;
  std::vector<int> members;
  std::vector<double> weights;
};

// Whether x satisfies the set within tol: the members ordered by weight may be non-zero on one
// position (type 1) or two adjacent positions (type 2) only.
bool sosholds(const sosdef &s, const std::vector<double> &x, double tol) {
  std::vector<size_t> order(s.members.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.weights[a] < s.weights[b]; });
  int first = -1;
  int last = -1;
  for (size_t q = 0; q < order.size(); ++q) {
    if (std::fabs(x[s.members[order[q]]]) > tol) {
      if (first < 0) first = static_cast<int>(q);
      last = static_cast<int>(q);
    }
  }
  return first < 0 || last - first < s.type;
}

// ---------------------------------------------------------------------------------------------
// The split of a set.

struct splitcase {
  const char *name;
  int type;
  std::vector<double> x;  // LP values by position (the members are columns 0 .. L-1)
  std::string vtype;
  int downend;
  int upstart;
  int downnonzero;
  int upnonzero;
};

TEST(SosSplit, ChildrenFixTheSidesOfTheSet) {
  const splitcase cases[] = {
      // Non-zeros at positions 1 and 4 of 6: o = 6, k = 3.
      {"sos1 at 1 and 4", 1, {0, 0.5, 0, 0, 0.5, 0}, "CCCCCC", 3, 3, -1, -1},
      {"sos2 at 1 and 4", 2, {0, 0.5, 0, 0, 0.5, 0}, "CCCCCC", 3, 4, -1, -1},
      // First member binary, non-zeros at 0 and 1: the up child requires it non-zero.
      {"sos1 binary first", 1, {0.5, 0.5, 0, 0}, "BBBB", 1, 1, -1, 0},
      // The same with a continuous first member: no extra bound.
      {"sos1 continuous first", 1, {0.5, 0.5, 0, 0}, "CBBB", 1, 1, -1, -1},
      // Non-zeros at the last two positions of 3 members: the up child fixes only the last
      // member, the down child requires it non-zero.
      {"sos1 last pair", 1, {0, 0.5, 0.5}, "CBB", 2, 2, 2, -1},
      {"sos2 ends", 2, {0.5, 0, 0.5}, "CCC", 1, 2, -1, -1},
  };
  for (const splitcase &c : cases) {
    SCOPED_TRACE(c.name);
    const int len = static_cast<int>(c.x.size());
    std::vector<double> lb(len, 0.0), ub(len, 1.0);
    std::vector<char> vtype(c.vtype.begin(), c.vtype.end());
    std::vector<int32_t> type = {c.type}, beg = {0, len}, ind(len);
    for (int q = 0; q < len; ++q) ind[q] = q;
    zelvon::mipprob p{};
    p.n = len;
    p.lb = lb.data();
    p.ub = ub.data();
    p.vtype = vtype.data();
    p.nsos = 1;
    p.sostype = type.data();
    p.sosbeg = beg.data();
    p.sosind = ind.data();
    zelvon::brsossides sides{};
    EXPECT_EQ(zelvon::brsossplit(p, 0, c.x.data(), lb.data(), ub.data(), 1e-5, &sides), 1);
    EXPECT_EQ(sides.downend, c.downend);
    EXPECT_EQ(sides.upstart, c.upstart);
    EXPECT_EQ(sides.downnonzero, c.downnonzero);
    EXPECT_EQ(sides.upnonzero, c.upnonzero);
    // Each child cuts the LP point off, and every pattern the set allows lies in a child.
    double down = 0.0;
    double up = 0.0;
    for (int q = 0; q < sides.downend; ++q) down += c.x[q];
    for (int q = sides.upstart; q < len; ++q) up += c.x[q];
    EXPECT_GT(down, 0.0);
    EXPECT_GT(up, 0.0);
    for (int q = 0; q + c.type <= len; ++q) {
      const int hi = q + c.type - 1;  // the pattern occupies positions q .. hi
      const bool indown = q >= sides.downend;
      const bool inup = hi < sides.upstart;
      EXPECT_TRUE(indown || inup) << "pattern at " << q;
    }
  }
}

TEST(SosSplit, WithoutPointTheUnfixedMembersDecide) {
  std::vector<double> lb = {0, 0, 0, 0, 0}, ub = {0, 1, 1, 0, 1};
  std::vector<char> vtype(5, 'C');
  std::vector<int32_t> type = {1}, beg = {0, 5}, ind = {0, 1, 2, 3, 4};
  zelvon::mipprob p{};
  p.n = 5;
  p.lb = lb.data();
  p.ub = ub.data();
  p.vtype = vtype.data();
  p.nsos = 1;
  p.sostype = type.data();
  p.sosbeg = beg.data();
  p.sosind = ind.data();
  zelvon::brsossides sides{};
  // Unfixed at positions 1 and 4: o = 6.
  EXPECT_EQ(zelvon::brsossplit(p, 0, nullptr, lb.data(), ub.data(), 1e-5, &sides), 1);
  EXPECT_EQ(sides.downend, 3);
  EXPECT_EQ(sides.upstart, 3);
}

// The pseudocost split scores of a set without observations: each non-zero member of a side
// adds 1e-5; type 2 leaves the middle member out of both sides.
TEST(BranchSosSplit, PseudocostScoresCountTheNonZeroMembersOfEachSide) {
  struct scorecase {
    const char *what;
    int type;
    std::vector<double> x;
    int left;  // non-zero members counted on each side
    int right;
  };
  const std::vector<scorecase> cases = {
      {"sos1 over members 1 to 4", 1, {0, 0.3, 0, 0.5, 0.2, 0}, 1, 2},
      {"sos2 over members 1 to 4", 2, {0, 0.3, 0, 0.5, 0.2, 0}, 1, 1},
      {"sos1 two adjacent", 1, {0.5, 0.5, 0}, 1, 1},
      {"sos2 two apart", 2, {0.5, 0, 0.5}, 1, 1},
      {"nothing non-zero", 1, {0, 0, 0}, 0, 0},
  };
  for (const scorecase &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t len = static_cast<int32_t>(c.x.size());
    std::vector<int32_t> type = {c.type};
    std::vector<int32_t> beg = {0, len};
    std::vector<int32_t> ind(static_cast<size_t>(len));
    for (int32_t q = 0; q < len; ++q) ind[static_cast<size_t>(q)] = q;
    zelvon::mipprob p{};
    p.n = len;
    p.nsos = 1;
    p.sostype = type.data();
    p.sosbeg = beg.data();
    p.sosind = ind.data();
    double left = -1.0, right = -1.0;
    zelvon::brsospcsplit(nullptr, p, 0, c.x.data(), nullptr, nullptr, 1e-5, &left, &right);
    EXPECT_NEAR(left, 1e-5 * c.left, 1e-12);
    EXPECT_NEAR(right, 1e-5 * c.right, 1e-12);
  }
}

// The column-score split of a set: the members non-zero at the point split at the middle of
// their span (an SOS2's middle member on neither side), each adding 1e-5 and its column-score
// pair at the weights of its value; members at zero add nothing.
class BranchSosColumnSplit : public miptest::MipEnv {};

TEST_F(BranchSosColumnSplit, SidesSumTheirMembersColumnScores) {
  struct splitcase {
    const char *what;
    int type;
    std::vector<double> x;
    std::vector<int32_t> left, right;
  };
  const std::vector<splitcase> cases = {
      {"sos1", 1, {0, 0.4, 0.3, 0.3, 0}, {1}, {2, 3}},
      {"sos2", 2, {0, 0.4, 0.3, 0.3, 0}, {1}, {3}},
      {"sos1 spread", 1, {0.5, 0, 0, 0, 0.5}, {0, 1}, {2, 3, 4}},
      {"nothing non-zero", 1, {0, 0, 0, 0, 0}, {}, {}},
  };
  for (const splitcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef d;
    d.obj = {1, 2, 3, 4, 5};
    d.lb.assign(5, 0.0);
    d.ub.assign(5, 1.0);
    d.vtype = "CCCCC";
    d.rows = {row{{{0, 1}, {1, 2}, {2, 1}, {3, 3}, {4, 1}}, '<', 4.0}};
    ZLVmodel *m = build(d);
    const int beg[1] = {0};
    const int type[1] = {c.type};
    const int ind[5] = {0, 1, 2, 3, 4};
    const double weight[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(ZLVaddsos(m, 1, 5, type, beg, ind, weight), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.s->prob.nsos, 1);
    ASSERT_EQ(zelvon::nodecreate(nullptr, r.s, &r.root), 0);
    ASSERT_EQ(zelvon::nodelpinfonew(r.env, r.root), 0);
    std::vector<double> x = c.x;
    r.root->data->lp->x = x.data();
    for (int j = 0; j < 5; ++j) {
      r.w->dom->lb[j] = 0.0;
      r.w->dom->ub[j] = 1.0;
    }
    std::vector<double> cache(2, 0.0);
    auto side = [&](const std::vector<int32_t> &members) {
      double sum = 0.0;
      for (int32_t j : members) {
        if (!(std::fabs(x[j]) > r.s->inttol)) continue;
        double dn = 0.0, up = 0.0;
        EXPECT_EQ(zelvon::brcolscore(r.root, r.w, 1, j, cache.data(), &dn, x[j], 0.0, &up, &r.wc), 0);
        sum += 1e-5 + dn + up;
      }
      return sum;
    };
    double left = -1.0, right = -1.0;
    ASSERT_EQ(zelvon::brsoscolsplit(r.root, r.w, 1, 0, cache.data(), &left, &right, &r.wc), 0);
    EXPECT_NEAR(left, side(c.left), 1e-12);
    EXPECT_NEAR(right, side(c.right), 1e-12);
    if (!c.left.empty()) {
      EXPECT_GT(left, 1e-5);
    }
    r.root->data->lp->x = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// End-to-end solves.

class MipSos : public miptest::MipEnv {
 protected:
  ZLVmodel *buildsos(const mipdef &d, const std::vector<sosdef> &sets) {
    ZLVmodel *m = build(d);
    for (const sosdef &s : sets) {
      const int beg[1] = {0};
      const int type[1] = {s.type};
      EXPECT_EQ(ZLVaddsos(m, 1, static_cast<int>(s.members.size()), type, beg, s.members.data(),
                          s.weights.data()),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  // Solves and checks status, objective and the feasibility of X, the SOS conditions included.
  void expectsolved(ZLVmodel *m, const std::vector<sosdef> &sets, double optimum) {
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, optimum);
    if (intattr(m, "SolCount") < 1) return;
    const std::vector<double> x = miptest::solution(m);
    for (const sosdef &s : sets) EXPECT_TRUE(sosholds(s, x, 1e-6));
  }
};

struct sosmodel {
  const char *name;
  mipdef d;
  std::vector<sosdef> sets;
  double optimum;
};

// y = sum of breakpoints times lambda, f = sum of values times lambda, sum lambda = 1, the
// lambdas an SOS2 in breakpoint order: f follows the piecewise-linear function through the
// points. Column 5 is y, the members 0..4 are added out of weight order.
mipdef pwl(const std::vector<double> &values, double ylo, double yhi, int sense) {
  mipdef d;
  d.obj = {values[0], values[1], values[2], values[3], values[4], 0.0};
  d.lb = {0, 0, 0, 0, 0, ylo};
  d.ub = {1, 1, 1, 1, 1, yhi};
  d.vtype = "CCCCCC";
  d.sense = sense;
  d.rows = {row{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, '=', 1.0},
            row{{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, -1}}, '=', 0.0}};
  return d;
}

std::vector<sosmodel> handmodels() {
  std::vector<sosmodel> t;
  {
    // max 3x0 + 2x1 + 4x2 with x2 <= 0.6: one member only, so max(3, 2, 2.4) = 3 (the LP
    // without the set gives 3 + 2 + 2.4).
    mipdef d;
    d.obj = {3, 2, 4};
    d.lb = {0, 0, 0};
    d.ub = {1, 1, 1};
    d.vtype = "CCC";
    d.sense = -1;
    d.rows = {row{{{2, 1}}, '<', 0.6}};
    t.push_back({"sos1 max continuous", d, {{1, {0, 1, 2}, {1, 2, 3}}}, 3.0});
  }
  {
    // min x0 + x1 on [-2, 1]: one of them at -2 (the LP gives -4).
    mipdef d;
    d.obj = {1, 1};
    d.lb = {-2, -2};
    d.ub = {1, 1};
    d.vtype = "CC";
    t.push_back({"sos1 min negative", d, {{1, {0, 1}, {5, 7}}}, -2.0});
  }
  {
    // max x0 + 2.5x1 + 3x2, integers in [0, 3], x0 + x1 + x2 <= 4, 2x2 <= 5: one non-zero,
    // so max(3, 7.5, 6) = 7.5.
    mipdef d;
    d.obj = {1, 2.5, 3};
    d.lb = {0, 0, 0};
    d.ub = {3, 3, 3};
    d.vtype = "III";
    d.sense = -1;
    d.rows = {row{{{0, 1}, {1, 1}, {2, 1}}, '<', 4}, row{{{2, 2}}, '<', 5}};
    t.push_back({"sos1 max integer", d, {{1, {2, 0, 1}, {3, 1, 2}}}, 7.5});
  }
  // Piecewise-linear f through (0,0) (1,5) (2,3) (3,4) (4,0) on y in [1, 3]: the minimum is 3
  // at y = 2; the LP mixes the two ends to 0.
  t.push_back({"sos2 min pwl", pwl({0, 5, 3, 4, 0}, 1, 3, 1),
               {{2, {2, 0, 4, 1, 3}, {30, 10, 50, 20, 40}}}, 3.0});
  // g through (0,0) (1,2) (2,5) (3,1) (4,7) on y in [0.5, 3.5]: the maximum is 5 at y = 2
  // (4 at y = 3.5); the LP reaches 6.125.
  t.push_back({"sos2 max pwl", pwl({0, 2, 5, 1, 7}, 0.5, 3.5, -1),
               {{2, {4, 3, 2, 1, 0}, {5, 4, 3, 2, 1}}}, 5.0});
  {
    // Two SOS1 sets sharing a member: max x0 + x1 + x2 + x3 with sets {0,1,2} and {2,3}:
    // x2 alone gives 1, x0 (or x1) with x3 gives 2.
    mipdef d;
    d.obj = {1, 1, 1, 1};
    d.lb = {0, 0, 0, 0};
    d.ub = {1, 1, 1, 1};
    d.vtype = "CCCC";
    d.sense = -1;
    t.push_back({"two sos1 sets", d, {{1, {0, 1, 2}, {1, 2, 3}}, {1, {2, 3}, {1, 2}}}, 2.0});
  }
  {
    // A relaxation that is unbounded while the set is open: max x0 + x1 + x2, x0 = x1 with
    // both free above, x2 integer in [0, 3]. The set {x0, x1} forces x0 = x1 = 0, so 3; without
    // it the objective grows along x0 = x1 without limit.
    mipdef d;
    d.obj = {1, 1, 1};
    d.lb = {0, 0, 0};
    d.ub = {1e100, 1e100, 3};
    d.vtype = "CCI";
    d.sense = -1;
    d.rows = {row{{{0, 1}, {1, -1}}, '=', 0.0}};
    t.push_back({"sos1 over an unbounded relaxation", d, {{1, {0, 1}, {1, 2}}}, 3.0});
  }
  {
    // The same with an SOS2 set {a, b, c}, a = c free above, b <= 4: a and c are no
    // neighbours, so both vanish, and max a + b + c + w with w <= 3 is 7.
    mipdef d;
    d.obj = {1, 1, 1, 1};
    d.lb = {0, 0, 0, 0};
    d.ub = {1e100, 4, 1e100, 3};
    d.vtype = "CCCI";
    d.sense = -1;
    d.rows = {row{{{0, 1}, {2, -1}}, '=', 0.0}};
    t.push_back({"sos2 over an unbounded relaxation", d, {{2, {0, 1, 2}, {1, 2, 3}}}, 7.0});
  }
  return t;
}

TEST_F(MipSos, HandModelsReachTheirOptima) {
  for (const sosmodel &c : handmodels()) {
    for (int presolve : {0, -1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::string(c.name) + " Presolve " + std::to_string(presolve) + " Threads " +
                     std::to_string(threads));
        ZLVmodel *m = buildsos(c.d, c.sets);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        expectsolved(m, c.sets, c.optimum);
      }
    }
  }
}

// A set that cannot close the relaxation's ray leaves the model unbounded: max x0 + x1 + x2
// with x0, x1 free above and the set {x0, x1} (x0 alone grows without limit).
TEST_F(MipSos, OpenRayThroughTheSetStaysUnbounded) {
  mipdef d;
  d.obj = {1, 1, 1};
  d.lb = {0, 0, 0};
  d.ub = {1e100, 1e100, 3};
  d.vtype = "CCI";
  d.sense = -1;
  d.rows = {row{{{0, 1}, {1, 1}, {2, 1}}, '>', 1.0}};
  for (int presolve : {0, -1}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    ZLVmodel *m = buildsos(d, {{1, {0, 1}, {1, 2}}});
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int status = intattr(m, "Status");
    EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
  }
}

// An unbounded relaxation whose integer part has no point: max x0 + x1 with x0, x1 free above
// in the set {x0, x1} and three binaries summing to 1.5. Each child of the set keeps a ray, but
// no child holds an integral point, so the model is infeasible, not unbounded; a model whose
// binaries can sum to 2 is unbounded.
TEST_F(MipSos, UnboundedChildrenWithoutAnIntegralPointAreNoRay) {
  for (const double sum : {1.5, 2.0}) {
    mipdef d;
    d.obj = {1, 1, 0, 0, 0};
    d.lb = {0, 0, 0, 0, 0};
    d.ub = {1e100, 1e100, 1, 1, 1};
    d.vtype = "CCBBB";
    d.sense = -1;
    d.rows = {row{{{2, 1}, {3, 1}, {4, 1}}, '=', sum}};
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("sum " + std::to_string(sum) + " Presolve " + std::to_string(presolve));
      ZLVmodel *m = buildsos(d, {{1, {0, 1}, {1, 2}}});
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      const int status = intattr(m, "Status");
      if (sum == 1.5) {
        EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
      } else {
        EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
      }
    }
  }
}

// Random models over small integer boxes with one SOS1 and one SOS2 set on random members in
// random weight order: the search's optimum equals the best enumerated point that satisfies
// the rows and both sets, and an empty set of such points is reported infeasible.
TEST_F(MipSos, RandomModelsMatchEnumeration) {
  std::mt19937 rng(20261227);
  int feasiblecount = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 6;
    mipdef d = miptest::randommip(rng, n, 2 + trial % 2, 2);
    if (trial % 3 == 0) d.sense = -1;
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[j] = j;
    std::vector<sosdef> sets;
    for (int type : {1, 2}) {
      std::shuffle(cols.begin(), cols.end(), rng);
      sosdef s;
      s.type = type;
      const int len = 3 + static_cast<int>(rng() % 2);
      for (int q = 0; q < len; ++q) {
        s.members.push_back(cols[q]);
        s.weights.push_back(static_cast<double>(rng() % 100) + 0.5 * q);
      }
      sets.push_back(s);
    }
    // Enumeration over every integer point of the box.
    std::vector<double> x(n);
    double best = d.sense > 0 ? 1e100 : -1e100;
    bool any = false;
    std::vector<int> v(n);
    for (int j = 0; j < n; ++j) v[j] = static_cast<int>(d.lb[j]);
    while (true) {
      for (int j = 0; j < n; ++j) x[j] = v[j];
      bool ok = miptest::feasible(d, x);
      for (const sosdef &s : sets) ok = ok && sosholds(s, x, 0.5);
      if (ok) {
        double obj = 0;
        for (int j = 0; j < n; ++j) obj += d.obj[j] * x[j];
        best = d.sense > 0 ? std::min(best, obj) : std::max(best, obj);
        any = true;
      }
      int j = 0;
      while (j < n && v[j] == static_cast<int>(d.ub[j])) {
        v[j] = static_cast<int>(d.lb[j]);
        ++j;
      }
      if (j == n) break;
      ++v[j];
    }
    for (int presolve : {0, -1}) {
      // The weight of the sets' scores against the columns': never, by default or always first.
      const double ratios[3] = {0.0, 2.0, 1e6};
      const double ratio = ratios[(trial + (presolve == 0 ? 0 : 1)) % 3];
      SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " + std::to_string(presolve) +
                   " ZELV_PAR_SOSBRRAT " + std::to_string(ratio));
      ZLVmodel *m = buildsos(d, sets);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_SOSBRRAT", ratio), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1 + trial % 2), 0);
      if (any) {
        expectsolved(m, sets, best);
      } else {
        ASSERT_EQ(ZLVoptimize(m), 0);
        EXPECT_EQ(intattr(m, "Status"), ZLV_INFEASIBLE);
      }
    }
    feasiblecount += any ? 1 : 0;
  }
  // Both outcomes occur in the table.
  EXPECT_GT(feasiblecount, 10);
  EXPECT_LT(feasiblecount, 60);
}

}  // namespace
