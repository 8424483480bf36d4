// The variable-bound reductions inside the whole main presolve: seeded tiny models with
// variable-bound, clique and indicator rows keep their enumerated optimum, and its point maps
// back feasible (both generators), with the reductions on (smart disaggregation at K = 2 so that it
// acts on models this small) and with each of them off, dual reductions on and off.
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
    checkpresolvedoptimum(vubmodel(seed), static_cast<int>(seed % 2), false, GetParam().params);
    SCOPED_TRACE("wide");
    checkpresolvedoptimum(vubwidemodel(seed), static_cast<int>(seed % 2), false, GetParam().params);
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

// The presolved model of d (dual reductions off, so that fewer columns go) as bounds and rows
// of (column, coefficient) text, for comparing two presolves.
std::string presolvedtext(const premodeldef &d,
                          const std::vector<std::pair<const char *, int>> &params) {
  premodel pm(d);
  ZLVsetintparam(pm.env(), "DualReductions", 0);
  for (const auto &[name, value] : params) ZLVsetintparam(pm.env(), name, value);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
  if (status != 0 || pm.model()->presolved == nullptr) return "status " + std::to_string(status);
  double objcon = 0.0;
  const premodeldef p = readback(pm.model()->presolved, &objcon);
  std::string s;
  for (size_t j = 0; j < p.obj.size(); ++j) {
    s += std::to_string(p.lb[j]) + " " + std::to_string(p.ub[j]) + ";";
  }
  for (size_t i = 0; i < p.rows.size(); ++i) {
    for (size_t j = 0; j < p.obj.size(); ++j) {
      if (p.rows[i][j] != 0) s += std::to_string(j) + ":" + std::to_string(p.rows[i][j]) + " ";
    }
    s += std::string(1, p.senses[i]) + std::to_string(p.rhs[i]) + "\n";
  }
  return s;
}

// Each reduction changes the presolved model of some of the wider seeded models: the table
// above runs it where it acts.
TEST(VubPresolveActs, EachReductionChangesSomePresolvedModels) {
  const std::vector<std::pair<const char *, int>> on = {{"ZELV_PAR_PRESMARTDISAGG", 2},
                                                        {"ZELV_PAR_PREMERGEVUBS", 1}};
  const std::vector<setting> off = {
      {"merge", {{"ZELV_PAR_PRESMARTDISAGG", 2}, {"ZELV_PAR_PREMERGEVUBS", 0}}},
      {"lift",
       {{"ZELV_PAR_PRESMARTDISAGG", 2}, {"ZELV_PAR_PREMERGEVUBS", 1}, {"ZELV_PAR_PREVUBLIFT", 0}}},
      {"disagg", {{"ZELV_PAR_PRESMARTDISAGG", 0}, {"ZELV_PAR_PREMERGEVUBS", 1}}}};
  std::vector<int> differ(off.size(), 0);
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    const premodeldef d = vubwidemodel(seed);
    const std::string all = presolvedtext(d, on);
    for (size_t k = 0; k < off.size(); ++k) {
      differ[k] += presolvedtext(d, off[k].params) != all ? 1 : 0;
    }
  }
  const std::vector<int> least = {4, 8, 3};
  for (size_t k = 0; k < off.size(); ++k) EXPECT_GT(differ[k], least[k]) << off[k].name;
}

}  // namespace
}  // namespace zelvon::test
