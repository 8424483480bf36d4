// The translation of general constraints on a presolve working model: lock flags read from the
// stored row form, bounds propagated through approximated functions, the parameters restored,
// and the refusal of discrete structures in a local optimization.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../presolve/preharness.h"
#include "nonlinear/genconstr/gctranslate.h"

namespace zelvon::test {
namespace {

struct lockcase {
  const char *what;
  std::vector<double> row;  // over x0, x1
  char sense;
  double obj0;
  uint8_t lock0;
};

TEST(GcLockFlags, ReadFromStoredRows) {
  // A '>' row is stored negated as '<': x0 + x1 >= 1 rewards increasing x0.
  const lockcase table[] = {
      {"x0 + x1 >= 1", {1, 1}, '>', 0, GC_LOCKUP},
      {"x0 + x1 <= 1", {1, 1}, '<', 0, GC_LOCKDOWN},
      {"-x0 + x1 >= 1", {-1, 1}, '>', 0, GC_LOCKDOWN},
      {"x0 + x1 = 1", {1, 1}, '=', 0, GC_LOCKBOTH},
      {"objective only, min", {0, 1}, '<', 2, GC_LOCKDOWN},
      {"objective and row", {1, 1}, '>', 2, GC_LOCKBOTH},
  };
  for (const lockcase &c : table) {
    SCOPED_TRACE(c.what);
    premodeldef def;
    def.obj = {c.obj0, 0};
    def.lb = {0, 0};
    def.ub = {5, 5};
    def.rows = {c.row};
    def.senses = {c.sense};
    def.rhs = {1};
    premodel pm(def);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    gcxlate t{};
    t.env = pm.env();
    t.model = pm.model();
    t.w = pw.w();
    std::vector<uint8_t> locks(2, 9);
    gclockflags(t, locks.data());
    EXPECT_EQ(locks[0], c.lock0);
  }
}

TEST(GcTranslateWork, FunctionBoundsWidenedByTheError) {
  // y = exp(x), x in [0, 1], y in [-10, 10], approximated: y gets [1, e] widened by the
  // absolute error 0.001 of FuncPieces 0 (run as -2 during the translation, 0 again after).
  premodeldef def;
  def.obj = {0, 1};
  def.lb = {0, -10};
  def.ub = {1, 10};
  premodel pm(def);
  ASSERT_EQ(ZLVaddgenconstrExp(pm.model(), "e", 0, 1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(gcpwltranslate(pm.env(), pm.model(), w), 0);
  EXPECT_NEAR(w->lb[1], 1.0 - 0.001, 1e-9);
  EXPECT_NEAR(w->ub[1], std::exp(1.0) + 0.001, 1e-9);
  EXPECT_EQ(w->ngencons, 0);
  EXPECT_EQ(w->colflags[0] & (PRE_FGEN | PRE_FGEN2), 0);
  int pieces = -9;
  ASSERT_EQ(ZLVgetintparam(pm.env(), "FuncPieces", &pieces), 0);
  EXPECT_EQ(pieces, 0);
}

TEST(GcTranslateWork, LocalOptimizationRefusesDiscreteStructures) {
  // y = max(x1, x2) with y pushed up needs binaries or SOS1 sets, which a local optimization
  // cannot take.
  premodeldef def;
  def.obj = {0, 0, -1};
  def.lb = {0, 0, 0};
  def.ub = {3, 3, 10};
  premodel pm(def);
  const int ops[2] = {0, 1};
  ASSERT_EQ(ZLVaddgenconstrMax(pm.model(), "m", 2, 2, ops, -ZLV_INFINITY), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  w->notlocal = 0;
  EXPECT_EQ(gcpwltranslate(pm.env(), pm.model(), w), ZLV_ERROR_NOT_FOR_MIP);
  EXPECT_STREQ(ZLVgeterrormsg(pm.env()),
               "Local optimization cannot be used with discrete variables or SOS constraints");
}

}  // namespace
}  // namespace zelvon::test
