// The set-value step: a target out of range, an integer column fixed at its target or, when
// propagation rules the target out, at the neighbouring value, a continuous column fixed at a
// fractional target or kept at the range below it, a fixed column, the fallback after a failed
// first side, and a column for which both sides fail.
#include <gtest/gtest.h>

#include <vector>

#include "heurprob.h"
#include "mip/heuristics/heursetvalue.h"
#include "mip/propagate/propdomain.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

class HeurSetValue : public miptest::MipEnv {};

TEST_F(HeurSetValue, MovesTheColumnOntoTheTargetOrItsNeighbour) {
  // Column 0 is moved; column 1, continuous in [0, 1], takes part in the rows.
  struct setcase {
    const char *name;
    char type;
    double lo, up;
    std::vector<miptest::row> rows;
    double target;
    int result;  // 0 feasible, 1 infeasible
    double wantlo, wantup;
  };
  const miptest::row below2 = {{{0, 1.0}, {1, 1.0}}, '<', 2.0};
  const miptest::row above25 = {{{0, 1.0}}, '>', 2.5};
  const miptest::row above55 = {{{0, 1.0}}, '>', 5.5};
  const std::vector<setcase> cases = {
      {"a target above 1e10 changes nothing", 'I', 0, 10, {}, 2e10, 0, 0, 10},
      {"a target below -1e10 changes nothing", 'C', -1e30, 1e30, {}, -3e10, 0, -1e30, 1e30},
      {"integer [0, 10], target 3", 'I', 0, 10, {}, 3, 0, 3, 3},
      {"integer [0, 10], target 3 ruled out: 2", 'I', 0, 10, {below2}, 3, 0, 2, 2},
      {"continuous [0, 10], target 3.6", 'C', 0, 10, {}, 3.6, 0, 3.6, 3.6},
      {"continuous [0, 0.5], target 0.2 keeps the range below", 'C', 0, 0.5, {}, 0.2, 0, 0, 0.2},
      {"a fixed column stays, whatever the target", 'I', 4, 4, {}, 7, 0, 4, 4},
      {"integer [5, 9], target 5", 'I', 5, 9, {}, 5, 0, 5, 5},
      {"integer [5, 9], target 5 ruled out: 6", 'I', 5, 9, {above55}, 5, 0, 6, 6},
      {"integer [2, 3], target 3 fails, fallback 2", 'I', 2, 3, {below2}, 3, 0, 2, 2},
      {"integer [2, 3], both sides fail", 'I', 2, 3, {below2, above25}, 3, 1, -1, -1},
  };
  for (const setcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipdef d;
    d.addcol(0, c.lo, c.up, c.type);
    d.addcol(0, 0, 1, 'C');
    d.rows = c.rows;
    miptest::probholder h(d);
    workctr wc;
    workctrinit(&wc, 0);
    propdomain *dom = propdomcreate(env, &h.p, h.p.lb, h.p.ub, &wc);
    ASSERT_NE(dom, nullptr);
    const int r = heursetvalue(dom, 0, &wc, c.target);
    EXPECT_EQ(r != 0 ? 1 : 0, c.result);
    EXPECT_EQ(propdominfeas(dom) != 0 ? 1 : 0, c.result);
    if (c.result == 0) {
      EXPECT_EQ(propdomlb(dom)[0], c.wantlo);
      EXPECT_EQ(propdomub(dom)[0], c.wantup);
    }
    // Everything left in the domain is committed.
    EXPECT_EQ(dom->nchglb, 0);
    EXPECT_EQ(dom->nchgub, 0);
    propdomfree(env, &dom);
  }
}

}  // namespace
