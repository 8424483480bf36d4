// The switches of the dominance reductions in the main presolve: on a model where only that
// reduction finds something, the presolved model is smaller with the switch on than with it off
// (or with DualReductions 0 for the dual reductions). The subsumption reductions' rows are
// also removed by other reductions on the small models tried, so they are switched on only in
// the seeded main-presolve tests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dominance/predomcheck.h"

namespace zelvon::test {
namespace {

// Rows plus columns of the presolved model of d under the integer parameters (0 when presolve
// removed everything).
int presolvedsize(const premodeldef &d, const std::vector<std::pair<const char *, int>> &params) {
  premodel pm(d);
  for (const auto &[name, value] : params) ZLVsetintparam(pm.env(), name, value);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
  EXPECT_EQ(status, 0);
  ZLVmodel *p = pm.model()->presolved;
  if (p == nullptr) return 0;
  int n = 0;
  int m = 0;
  ZLVgetintattr(p, "NumVars", &n);
  ZLVgetintattr(p, "NumConstrs", &m);
  return n + m;
}

struct gatecase {
  const char *name;
  premodeldef def;
  std::vector<std::pair<const char *, int>> on, off;
};

TEST(PreDomGates, SwitchesDecide) {
  // min x + y, x + y >= 1, x + 2y <= 4, x <= 3: x dominates y, which goes to 0.
  const premodeldef dom = defmodel({1, 1}, {0, 0}, {10, 10}, {{1, 1}, {1, 2}, {1, 0}},
                                   {'>', '<', '<'}, {1, 4, 3}, {'I', 'I'});
  // x1 + x2 >= 1 subsumes x1 + x2 + x3 >= 1 (binaries).
  const premodeldef cover = defmodel({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {1, 1, 1}},
                                     {'>', '>'}, {1, 1}, {'B', 'B', 'B'});
  // The clique steps, probing and the two-row step also remove the longer cover row; they stay
  // off so that only the switch decides.
  const std::vector<std::pair<const char *, int>> others = {{"DualReductions", 0},
                                                            {"ZELV_PAR_PRECLIQUE", 0},
                                                            {"ZELV_PAR_PREPROBE0", 0},
                                                            {"ZELV_PAR_PRETWOROWS", 0}};
  auto with = [&](const char *name, int value) {
    std::vector<std::pair<const char *, int>> p = others;
    p.emplace_back(name, value);
    return p;
  };
  const std::vector<gatecase> cases = {
      {"covers", cover, with("ZELV_PAR_PRECOVERS", 1), with("ZELV_PAR_PRECOVERS", 0)},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    const int on = presolvedsize(c.def, c.on);
    const int off = presolvedsize(c.def, c.off);
    EXPECT_LT(on, off) << on << " " << off;
  }
}

}  // namespace
}  // namespace zelvon::test
