// Integer-equation reasoning at the root: the equations over integer columns, each divided by
// the gcd of its coefficients, add up to one equation whose coefficients prove infeasibility
// when they do not divide its right-hand side, or give a column the residue it must take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../branch/brroot.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/mip.h"
#include "mip/search/mipinteq.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

class IntegerEquations : public miptest::MipEnv {};

struct eqcase {
  const char *name;
  std::vector<miptest::row> rows;
  std::string vtype;  // columns x, y, z, f (fixed at 1), w
  bool infeasible;
  double zlb, zub;  // z's bounds afterwards
};

// x, y in [0, 20], z and w in [0, 10], f fixed at 1; minimise z. The bounds leave propagation
// nothing to find.
mipdef eqmodel(const eqcase &c) {
  mipdef d;
  d.obj = {0, 0, 1, 0, 0};
  d.lb = {0, 0, 0, 1, 0};
  d.ub = {20, 20, 10, 1, 10};
  d.vtype = c.vtype;
  d.rows = c.rows;
  return d;
}

const eqcase kCases[] = {
    {"x + 2y + 3z = 20.5", {{{{0, 1}, {1, 2}, {2, 3}}, '=', 20.5}}, "IIIII", true, 0, 10},
    {"x + 2y + 3z + 2f = 22.5 (f fixed)",
     {{{{0, 1}, {1, 2}, {2, 3}, {3, 2}}, '=', 22.5}},
     "IIIII",
     true,
     0,
     10},
    {"3x + 3y + 3z = 30", {{{{0, 3}, {1, 3}, {2, 3}}, '=', 30}}, "IIIII", false, 0, 10},
    {"2x + 4y + 3z = 31: z odd", {{{{0, 2}, {1, 4}, {2, 3}}, '=', 31}}, "IIIII", false, 1, 9},
    {"4x + 8y + 6z = 62 (gcd 2): z odd",
     {{{{0, 4}, {1, 8}, {2, 6}}, '=', 62}},
     "IIIII",
     false,
     1,
     9},
    {"x - y = 0 and x + y + 4z + 6w = 21 add up to 2x + 4z + 6w = 21",
     {{{{0, 1}, {1, -1}}, '=', 0}, {{{0, 1}, {1, 1}, {2, 4}, {4, 6}}, '=', 21}},
     "IIIII",
     true,
     0,
     10},
    {"with a continuous column the equation says nothing",
     {{{{0, 1}, {1, 2}, {2, 3}}, '=', 20.5}},
     "CIIII",
     false,
     0,
     6},
};

TEST_F(IntegerEquations, AggregatedEquationOverTheSearchBounds) {
  for (const eqcase &c : kCases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(eqmodel(c));
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(mipdominfeas(r.s), 0);
    ASSERT_EQ(mipeqaggrgcd(r.s, &r.wc), 0);
    EXPECT_EQ(mipdominfeas(r.s) != 0, c.infeasible);
    if (c.infeasible) continue;
    EXPECT_EQ(mipcurlb(r.s)[2], c.zlb);
    EXPECT_EQ(mipcurub(r.s)[2], c.zub);
  }
}

TEST_F(IntegerEquations, NothingWithoutBoundStrengthening) {
  const eqcase &c = kCases[3];
  ZLVmodel *m = build(eqmodel(c));
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_MIPBDSTRENGTH", 0), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.setup(m), 0);
  ASSERT_EQ(mipeqaggrgcd(r.s, &r.wc), 0);
  EXPECT_EQ(mipcurlb(r.s)[2], 0.0);
  EXPECT_EQ(mipcurub(r.s)[2], 10.0);
}

// Through a node: in the parallel phase the bounds (or the proof, an upper bound below the
// first column's lower bound) are the node's recorded bound changes and the search domain stays;
// outside it they apply to the search domain at once.
TEST_F(IntegerEquations, ThroughANodeTheBoundsAreRecorded) {
  struct nodecase {
    int index;
    std::vector<double> coef;
    double rhs;
    std::vector<std::pair<char, double>> recorded;  // on the columns 0, 1, 2 in order of record
  } cases[] = {
      {3, {2, 4, 3}, 31, {{'>', 1}, {'<', 9}}},
      {0, {1, 2, 3}, 20.5, {{'<', -1}}},
  };
  for (const nodecase &c : cases) {
    SCOPED_TRACE(kCases[c.index].name);
    for (int parallel : {1, 0}) {
      SCOPED_TRACE(parallel);
      ZLVmodel *m = build(eqmodel(kCases[c.index]));
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
      const std::vector<int32_t> cols = {0, 1, 2};
      const double zlb = mipcurlb(r.s)[2];
      const double zub = mipcurub(r.s)[2];
      r.s->parallel.store(parallel);
      ASSERT_EQ(mipinteqtighten(r.s, r.root, 3, cols.data(), c.coef.data(), c.rhs, &r.wc), 0);
      r.s->parallel.store(0);
      const nodepending *pend = r.root->data->pend;
      if (parallel == 0) {
        EXPECT_TRUE(pend == nullptr || pend->nbds == 0);
        EXPECT_EQ(mipdominfeas(r.s) != 0, kCases[c.index].infeasible);
        if (!kCases[c.index].infeasible) {
          EXPECT_EQ(mipcurlb(r.s)[2], 1.0);
          EXPECT_EQ(mipcurub(r.s)[2], 9.0);
        }
        continue;
      }
      EXPECT_EQ(mipdominfeas(r.s), 0);
      EXPECT_EQ(mipcurlb(r.s)[2], zlb);
      EXPECT_EQ(mipcurub(r.s)[2], zub);
      ASSERT_NE(pend, nullptr);
      ASSERT_EQ(pend->nbds, static_cast<int32_t>(c.recorded.size()));
      for (int32_t k = 0; k < pend->nbds; ++k) {
        EXPECT_EQ(pend->bdsense[k], c.recorded[k].first);
        EXPECT_EQ(pend->bdval[k], c.recorded[k].second);
        EXPECT_EQ(pend->bdcol[k], kCases[c.index].infeasible ? 0 : 2);
      }
    }
  }
}

// The whole solve without presolve: the infeasible equations end Infeasible, the others at
// their optimum (the least z that the equation allows).
TEST_F(IntegerEquations, SolvesEndAtTheKnownAnswer) {
  struct solvecase {
    int index;
    int status;
    double obj;
  } cases[] = {{0, ZLV_INFEASIBLE, 0},
               {1, ZLV_INFEASIBLE, 0},
               {3, ZLV_OPTIMAL, 1},
               {4, ZLV_OPTIMAL, 1},
               {5, ZLV_INFEASIBLE, 0}};
  for (const solvecase &sc : cases) {
    const eqcase &c = kCases[sc.index];
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(eqmodel(c));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(miptest::intattr(m, "Status"), sc.status);
    if (sc.status == ZLV_OPTIMAL) {
      EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), sc.obj, 1e-9);
    }
  }
}

}  // namespace
