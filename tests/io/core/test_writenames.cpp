// Names the LP and MPS readers accept but a file of the format cannot hold as they are: the
// writer then uses default names for that kind (with a warning), so that every model can be
// written and reads back as the same model; names the format holds stay.
#include <string>
#include <vector>

#include "badinput.h"

namespace zelvon::test {
namespace {

struct namecase {
  const char *title;
  const char *file;  // written and read back
  bool variable;     // the name is given to variable 0, else to constraint 0
  const char *name;
  bool kept;  // the name reads back; else default names and the warning
  const char *warning;
};

TEST_F(badinput, writernamestable) {
  const char *lpvars = "Warning: default variable names used to write lp file";
  const char *lpcons = "Warning: default constraint names used to write lp file";
  const char *mpsvars = "Warning: default variable names used to write mps file";
  const char *mpscons = "Warning: default constraint names used to write mps file";
  const namecase cases[] = {
      {"17: a caret ends an LP token (Netlib forplan)", "c.lp", true, "M012T1_^", false, lpvars},
      {"17: a tab separates LP tokens", "t.lp", true, "a\tb", false, lpvars},
      {"17: a keyword cannot name a variable", "k.lp", true, "end", false, lpvars},
      {"17: a leading minus reads as a sign", "m.lp", true, "-x", false, lpvars},
      {"17: a number reads as an objective constant", "n.lp", true, "7", false, lpvars},
      {"17: a backslash starts an LP comment", "b.lp", false, "c\\1", false, lpcons},
      {"17: a name that begins with a digit stays", "d.lp", true, "3x", true, nullptr},
      {"17: a quoted row name fits the fixed MPS columns (Netlib standgub)", "q.mps", false,
       "'EGROUP'", true, nullptr},
      {"17: a quoted row name longer than eight characters", "ql.mps", false, "'LONGROW1'", false,
       mpscons},
      {"17: the marker word cannot name a row", "qm.mps", false, "'MARKER'", false, mpscons},
      {"17: OBJ names the objective row", "o.mps", false, "OBJ", false, mpscons},
      {"17: a tab separates MPS fields", "t.mps", true, "a\tb", false, mpsvars},
      {"17: a quoted column name stays", "qc.mps", true, "'COL'", true, nullptr},
  };
  for (const namecase &c : cases) {
    SCOPED_TRACE(c.title);
    // min x0 + 2 x1 subject to x0 + x1 >= 1: optimum 1.
    double obj[] = {1, 2};
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVnewmodel(env_, &m, "names", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    const int ind[] = {0, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLVaddconstr(m, 2, ind, val, '>', 1, "row"), 0);
    ASSERT_EQ(ZLVsetstrattrelement(m, c.variable ? "VarName" : "ConstrName", 0, c.name), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    log_.clear();
    ASSERT_EQ(ZLVwrite(m, c.file), 0) << ZLVgeterrormsg(env_);
    if (c.warning != nullptr) {
      EXPECT_NE(log_.find(c.warning), std::string::npos) << log_;
    } else {
      EXPECT_EQ(log_.find("default"), std::string::npos) << log_;
    }
    ZLVmodel *back = nullptr;
    ASSERT_EQ(ZLVreadmodel(env_, c.file, &back), 0) << ZLVgeterrormsg(env_) << "\n" << log_;
    int n = 0, rows = 0;
    EXPECT_EQ(ZLVgetintattr(back, "NumVars", &n), 0);
    EXPECT_EQ(ZLVgetintattr(back, "NumConstrs", &rows), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(rows, 1);
    char *name = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(back, c.variable ? "VarName" : "ConstrName", 0, &name), 0);
    if (c.kept) {
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_STRNE(name, c.name);
    }
    EXPECT_EQ(solvestatus(back), ZLV_OPTIMAL);
    EXPECT_NEAR(objval(back), 1.0, 1e-12);
    ZLVfreemodel(back);
    ZLVfreemodel(m);
  }
}

// General-constraint names fall back to default names the same way.
TEST_F(badinput, generalconstraintnames) {
  struct gccase {
    const char *file;
    const char *name;
    const char *warning;
  };
  const gccase cases[] = {
      {"g.lp", "g^1", "Warning: default general constraint names used to write lp file"},
      {"g.mps", "g\t1", "Warning: default general constraint names used to write mps file"},
  };
  for (const gccase &c : cases) {
    SCOPED_TRACE(c.file);
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVnewmodel(env_, &m, "gc", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const int ops[] = {1, 2};
    ASSERT_EQ(ZLVaddgenconstrMax(m, c.name, 0, 2, ops, 1.0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    log_.clear();
    ASSERT_EQ(ZLVwrite(m, c.file), 0) << ZLVgeterrormsg(env_);
    EXPECT_NE(log_.find(c.warning), std::string::npos) << log_;
    ZLVmodel *back = nullptr;
    ASSERT_EQ(ZLVreadmodel(env_, c.file, &back), 0) << ZLVgeterrormsg(env_) << "\n" << log_;
    EXPECT_EQ(intattr(back, "NumGenConstrs"), 1);
    EXPECT_EQ(intattr(back, "NumVars"), 3);
    ZLVfreemodel(back);
    ZLVfreemodel(m);
  }
}

// The LP file names every variable in the objective in index order, so that the variables read
// back in the model's order also when the first ones have no cost.
TEST_F(badinput, lpkeepsthevariableorder) {
  double obj[] = {0, 0, 1};
  ZLVmodel *m = nullptr;
  ASSERT_EQ(ZLVnewmodel(env_, &m, "order", 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
  const int ind[] = {2, 1, 0};
  const double val[] = {1, 2, 3};
  ASSERT_EQ(ZLVaddconstr(m, 3, ind, val, '>', 1, "r"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, "order.lp"), 0);
  ZLVmodel *back = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, "order.lp", &back), 0) << log_;
  for (int j = 0; j < 3; ++j) {
    char *a = nullptr, *b = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(m, "VarName", j, &a), 0);
    ASSERT_EQ(ZLVgetstrattrelement(back, "VarName", j, &b), 0);
    EXPECT_STREQ(a, b) << j;
    double ca = 0, cb = 0;
    ASSERT_EQ(ZLVgetcoeff(m, 0, j, &ca), 0);
    ASSERT_EQ(ZLVgetcoeff(back, 0, j, &cb), 0);
    EXPECT_EQ(ca, cb) << j;
  }
  ZLVfreemodel(back);
  ZLVfreemodel(m);
}

}  // namespace
}  // namespace zelvon::test
