// The kinds of the search's quadratic constraints (the shapes with cuts of their own, the cone
// mark, the switching binaries), the MIQCPMethod rule, and small MIQCPs of hand-worked optima
// solved under every MIQCPMethod.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/search/mipqrowkinds.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepoa.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::qrow;

class MipQRowKinds : public miptest::SearchEnv {
 protected:
  mipsearch *setup(const miptest::mipdef &d, const std::vector<qrow> &qs, int method = -1) {
    ZLVmodel *m = withq(d, qs);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "MIQCPMethod", method), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s != nullptr) searches.push_back(s);
    return s;
  }
};

// Columns: x (0), y (1), z (2), u (3), v (4), t (5), w (6).
miptest::mipdef columns(char xtype, char utype) {
  miptest::mipdef d;
  d.addcol(0, 0, 3, xtype);
  d.addcol(0, 0, 10, 'C');
  d.addcol(0, 0, 1, 'B');
  d.addcol(0, 0, 4, utype);
  d.addcol(0, 0, 4, 'C');
  d.addcol(0, 0, 10, 'C');
  d.addcol(0, -2, 2, 'C');
  return d;
}

TEST_F(MipQRowKinds, StructureCodes) {
  struct kcase {
    const char *name;
    char xtype;
    bool switched;  // the row x - 3 z <= 0
    qrow q;
    int32_t kind;
  };
  const std::vector<kcase> cases = {
      {"square bounded by a column", 'C', false, {{{1, -2.0}}, {{0, 0, 1.5}}, '<', 0.0}, 5},
      {"the same with a switching binary", 'I', true, {{{1, -1.0}}, {{0, 0, 1.0}}, '<', 0.0}, 6},
      {"as '>'", 'C', false, {{{1, 1.0}}, {{0, 0, -1.0}}, '>', 0.0}, 5},
      {"right-hand side not 0", 'C', false, {{{1, -1.0}}, {{0, 0, 1.0}}, '<', 1.0}, 0},
      {"two linear entries", 'C', false, {{{1, -1.0}, {5, 1.0}}, {{0, 0, 1.0}}, '<', 0.0}, 0},
      {"two squares", 'C', false, {{{1, -1.0}}, {{0, 0, 1.0}, {6, 6, 1.0}}, '<', 0.0}, 0},
      {"product over a binary square", 'C', false, {{}, {{3, 4, -1.0}, {2, 2, 2.0}}, '<', 0.0}, 8},
      {"product over a square of a continuous column",
       'C',
       false,
       {{}, {{3, 4, -1.0}, {6, 6, 2.0}}, '<', 0.0},
       0},
      {"a disk", 'C', false, {{}, {{0, 0, 1.0}, {6, 6, 1.0}}, '<', 4.0}, 0},
  };
  for (const kcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d = columns(c.xtype, 'C');
    if (c.switched) d.rows.push_back({{{0, 1.0}, {2, -3.0}}, '<', 0.0});
    mipsearch *s = setup(d, {c.q});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nqc, 1);
    ASSERT_NE(s->qrows, nullptr);
    EXPECT_EQ(s->qrows->cone, 0);
    ASSERT_NE(s->qrows->kind, nullptr);
    EXPECT_EQ(s->qrows->kind[0], c.kind);
    EXPECT_EQ(s->qrows->count[c.kind], 1);
    EXPECT_EQ(s->qrows->switchbin[0], c.switched ? 2 : -1);
  }
}

TEST_F(MipQRowKinds, ConeMark) {
  struct ccase {
    const char *name;
    std::vector<qrow> qs;
    double tlb;
    int32_t cone;
  };
  const qrow cone1{{}, {{5, 5, -1.0}, {0, 0, 1.0}, {6, 6, 1.0}}, '<', 0.0};
  const qrow cone2{{}, {{3, 3, 1.0}, {1, 1, -1.0}, {4, 4, 1.0}}, '<', 0.0};
  const std::vector<ccase> cases = {
      {"two cones", {cone1, cone2}, 0.0, 1},
      {"a cone as '>'", {{{}, {{5, 5, 1.0}, {0, 0, -1.0}, {6, 6, -1.0}}, '>', 0.0}}, 0.0, 1},
      {"a cone and a disk", {cone1, {{}, {{0, 0, 1.0}, {6, 6, 1.0}}, '<', 4.0}}, 0.0, 0},
      {"members not of unit coefficient",
       {{{}, {{5, 5, -1.0}, {0, 0, 2.0}, {6, 6, 1.0}}, '<', 0.0}},
       0.0,
       0},
  };
  for (const ccase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(columns('C', 'C'), c.qs);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nqc, static_cast<int32_t>(c.qs.size()));
    ASSERT_NE(s->qrows, nullptr);
    EXPECT_EQ(s->qrows->cone, c.cone);
    EXPECT_EQ(s->qrows->kind == nullptr, c.cone == 1);
  }
}

// The automatic rule: 0 without quadratic constraints or for cones only, 1 with bilinear rows,
// else 0 with the deferral mark when the quadratic rows are mostly not cone-shaped (more than
// 30 times the cone-shaped ones plus half the rows), else 1; a set value stays. The search runs
// the relaxations holding the quadratic constraints (0) for a pick of 0 without deferral, else
// outer approximation (1), with its separator on.
TEST_F(MipQRowKinds, MethodRule) {
  const qrow disk{{}, {{0, 0, 1.0}, {6, 6, 1.0}}, '<', 4.0};
  const qrow cone{{}, {{5, 5, -1.0}, {0, 0, 1.0}, {6, 6, 1.0}}, '<', 0.0};
  const qrow rotated{{}, {{3, 4, -1.0}, {6, 6, 1.0}}, '<', 0.0};
  const qrow bilinear{{{1, 1.0}}, {{0, 6, 1.0}}, '<', 1.0};
  struct rcase {
    const char *name;
    std::vector<qrow> qs;
    int param;
    int32_t rule, defer;
    int32_t route;
  };
  const std::vector<rcase> cases = {
      {"no quadratic constraint", {}, -1, 0, 0, 0},
      {"cones only", {cone}, -1, 0, 0, 0},
      {"convex rows", {disk, disk}, -1, 0, 1, 1},
      {"a convex row and a rotated cone", {disk, rotated}, -1, 1, 0, 1},
      {"with a bilinear row", {disk, bilinear}, -1, 1, 0, 1},
      {"set to 0", {disk, rotated}, 0, 0, 0, 0},
      {"set to 0 with a bilinear row", {disk, bilinear}, 0, 0, 0, 1},
      {"set to 1", {disk, disk}, 1, 1, 0, 1},
  };
  for (const rcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(columns('C', 'C'), c.qs, c.param);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->qmethodrule, c.rule);
    EXPECT_EQ(s->qdefer, c.defer);
    EXPECT_EQ(s->qmethod, c.route);
    EXPECT_EQ(sepoaswitch(s), c.qs.empty() ? 0 : c.route);
  }
}

// MIQCPs of hand-worked optima, solved under each MIQCPMethod.
class MipQMethodSolve : public miptest::MipEnv {};

TEST_F(MipQMethodSolve, HandWorkedOptima) {
  struct scase {
    const char *name;
    miptest::mipdef d;
    std::vector<qrow> qs;
    double optimum;
  };
  std::vector<scase> cases;
  {
    // max x + y, x^2 + y^2 <= 10, x, y integer in [0, 5]: 4 at (3, 1), (2, 2) or (1, 3).
    miptest::mipdef d;
    d.sense = -1;
    d.addcol(1, 0, 5, 'I');
    d.addcol(1, 0, 5, 'I');
    cases.push_back({"integer disk", d, {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 10.0}}, 4.0});
  }
  {
    // min t, x1^2 + x2^2 <= t^2, x1 + x2 >= 3.5, x integer in [0, 5], t >= 0: (2, 2), t = sqrt 8.
    miptest::mipdef d;
    d.addcol(0, 0, 5, 'I');
    d.addcol(0, 0, 5, 'I');
    d.addcol(1, 0, 100, 'C');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 3.5});
    cases.push_back({"integer cone",
                     d,
                     {{{}, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, -1.0}}, '<', 0.0}},
                     std::sqrt(8.0)});
  }
  {
    // Two switched items: x_i <= 3 z_i, x_i^2 <= y_i, min sum y_i - 4 x_i + c_i z_i with
    // c = (1, 5), x_0 integer, x_1 continuous. An open item costs x^2 - 4x + c, least at x = 2:
    // -3 for item 0, +1 for item 1 (left closed). Optimum -3.
    miptest::mipdef d;
    d.addcol(-4, 0, 3, 'I');  // x0
    d.addcol(-4, 0, 3, 'C');  // x1
    d.addcol(1, 0, 20, 'C');  // y0
    d.addcol(1, 0, 20, 'C');  // y1
    d.addcol(1, 0, 1, 'B');   // z0
    d.addcol(5, 0, 1, 'B');   // z1
    d.rows.push_back({{{0, 1.0}, {4, -3.0}}, '<', 0.0});
    d.rows.push_back({{{1, 1.0}, {5, -3.0}}, '<', 0.0});
    cases.push_back({"switched squares",
                     d,
                     {{{{2, -1.0}}, {{0, 0, 1.0}}, '<', 0.0}, {{{3, -1.0}}, {{1, 1, 1.0}}, '<', 0.0}},
                     -3.0});
  }
  {
    // x^2 + y^2 <= 4 z, x <= 2 z, y <= 2 z, min 1.5 z - x - y: open, x = y = sqrt 2.
    miptest::mipdef d;
    d.addcol(-1, 0, 2, 'C');
    d.addcol(-1, 0, 2, 'C');
    d.addcol(1.5, 0, 1, 'B');
    d.rows.push_back({{{0, 1.0}, {2, -2.0}}, '<', 0.0});
    d.rows.push_back({{{1, 1.0}, {2, -2.0}}, '<', 0.0});
    cases.push_back({"switched disk",
                     d,
                     {{{{2, -4.0}}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 0.0}},
                     1.5 - 2.0 * std::sqrt(2.0)});
  }
  {
    // u v >= 2 z^2 over u, v in [0, 4] (u integer), z binary, max 3 z - u - v: with z = 1 the
    // least u + v with u v >= 2 and u integer is 3 (u = 1, v = 2 or u = 2, v = 1): 0; z = 0
    // gives 0 as well; with a reward of 4: 1.
    miptest::mipdef d;
    d.sense = -1;
    d.addcol(-1, 0, 4, 'I');
    d.addcol(-1, 0, 4, 'C');
    d.addcol(4, 0, 1, 'B');
    cases.push_back({"product over a binary",
                     d,
                     {{{}, {{0, 1, -1.0}, {2, 2, 2.0}}, '<', 0.0}},
                     1.0});
  }
  for (const scase &c : cases) {
    for (int method : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", MIQCPMethod " + std::to_string(method));
      ZLVmodel *m = withq(c.d, c.qs);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "MIQCPMethod", method), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, c.optimum);
    }
  }
}

}  // namespace
