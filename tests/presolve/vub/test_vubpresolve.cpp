// The variable-bound reductions inside the whole main presolve: seeded tiny models with
// variable-bound, clique and indicator rows keep their enumerated optimum, and its point maps
// back feasible, with the reductions on (smart disaggregation at K = 2 so that it acts on
// models this small) and with each of them off, dual reductions on and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mainred/preenum.h"
#include "vubfixture.h"

namespace zelvon::test {
namespace {

struct setting {
  const char *name;
  std::vector<std::pair<const char *, int>> params;
};

class VubPresolve : public ::testing::TestWithParam<setting> {};

TEST_P(VubPresolve, SeededModelsKeepTheirOptimum) {
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = vubmodel(seed);
    checkpresolvedoptimum(d, static_cast<int>(seed % 2), false, GetParam().params);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VubPresolve,
    ::testing::Values(
        setting{"all", {{"ZELV_PAR_PRESMARTDISAGG", 2}, {"ZELV_PAR_PREMERGEVUBS", 1}}},
        setting{"nomerge", {{"ZELV_PAR_PRESMARTDISAGG", 2}, {"ZELV_PAR_PREMERGEVUBS", 0}}},
        setting{"nolift", {{"ZELV_PAR_PRESMARTDISAGG", 2}, {"ZELV_PAR_PREVUBLIFT", 0}}},
        setting{"nodisagg", {{"ZELV_PAR_PRESMARTDISAGG", 0}}}),
    [](const ::testing::TestParamInfo<setting> &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zelvon::test
