// The pseudo-Boolean (OPB) reader and writer: small files read to the model the format defines,
// models written and read back equal, malformed files refused.
#include <string>
#include <vector>

#include "auxmodel.h"

namespace zelvon::test {
namespace {

int varindex(ZLVmodel *m, const char *name) {
  int index = -1;
  EXPECT_EQ(ZLVgetvarbyname(m, name, &index), 0) << name;
  return index;
}

double coeff(ZLVmodel *m, int row, int col) {
  double v = 0;
  EXPECT_EQ(ZLVgetcoeff(m, row, col, &v), 0);
  return v;
}

TEST_F(auxfiles, opbreadsnegatedliteralsandtheconstant) {
  writefile("neg.opb", "min: 2 x1 -3 ~x2 ;\n1 x1 1 x2 >= 1 ;\n");
  ZLVmodel *m = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, "neg.opb", &m), 0) << ZLVgeterrormsg(env_);
  const int x1 = varindex(m, "x1"), x2 = varindex(m, "x2");
  const int k = varindex(m, "objconstant");
  ASSERT_GE(x1, 0);
  ASSERT_GE(x2, 0);
  ASSERT_GE(k, 0);
  double v = 0;
  ASSERT_EQ(ZLVgetdblattrelement(m, "Obj", x1, &v), 0);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(ZLVgetdblattrelement(m, "Obj", x2, &v), 0);
  EXPECT_EQ(v, 3);
  ASSERT_EQ(ZLVgetdblattrelement(m, "Obj", k, &v), 0);
  EXPECT_EQ(v, -3);
  ASSERT_EQ(ZLVgetdblattrelement(m, "LB", k, &v), 0);
  EXPECT_EQ(v, 1);
  char vtype = 0;
  ASSERT_EQ(ZLVgetcharattrelement(m, "VType", x1, &vtype), 0);
  EXPECT_EQ(vtype, 'B');
  ZLVfreemodel(m);
}

TEST_F(auxfiles, opbproductsbecomelinkedcolumns) {
  writefile("prod.opb", "* a product term\nmin: 1 x1 ;\n1 x1 x2 >= 1 ;\n");
  ZLVmodel *m = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, "prod.opb", &m), 0) << ZLVgeterrormsg(env_);
  int rows = 0, cols = 0;
  ASSERT_EQ(ZLVgetintattr(m, "NumConstrs", &rows), 0);
  ASSERT_EQ(ZLVgetintattr(m, "NumVars", &cols), 0);
  EXPECT_EQ(cols, 3);
  ASSERT_EQ(rows, 4);
  const int x1 = varindex(m, "x1"), x2 = varindex(m, "x2"), r0 = varindex(m, "r0");
  // The file's row reads r0 >= 1, then r0 - x1 - x2 >= -1, r0 - x1 <= 0, r0 - x2 <= 0.
  struct rowwant {
    double r0, x1, x2, rhs;
    char sense;
  };
  const rowwant want[] = {{1, 0, 0, 1, '>'}, {1, -1, -1, -1, '>'}, {1, -1, 0, 0, '<'},
                          {1, 0, -1, 0, '<'}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(coeff(m, i, r0), want[i].r0);
    EXPECT_EQ(coeff(m, i, x1), want[i].x1);
    EXPECT_EQ(coeff(m, i, x2), want[i].x2);
    double rhs = 0;
    char sense = 0;
    ASSERT_EQ(ZLVgetdblattrelement(m, "RHS", i, &rhs), 0);
    ASSERT_EQ(ZLVgetcharattrelement(m, "Sense", i, &sense), 0);
    EXPECT_EQ(rhs, want[i].rhs);
    EXPECT_EQ(sense, want[i].sense);
  }
  ZLVfreemodel(m);
}

TEST_F(auxfiles, opbgeneratednamesavoidthefiles) {
  // The file names its own variables r0 and objconstant; the product column and the constant
  // column the reader adds must take other names.
  ZLVmodel *m = nullptr;
  writefile("clash.opb", "min: 1 r0 -1 ~objconstant ;\n1 r0 objconstant >= 1 ;\n");
  ASSERT_EQ(ZLVreadmodel(env_, "clash.opb", &m), 0) << ZLVgeterrormsg(env_);
  int cols = 0;
  ASSERT_EQ(ZLVgetintattr(m, "NumVars", &cols), 0);
  std::vector<std::string> names;
  for (int j = 0; j < cols; ++j) {
    char *name = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(m, "VarName", j, &name), 0);
    names.emplace_back(name);
  }
  for (size_t a = 0; a < names.size(); ++a) {
    for (size_t b = a + 1; b < names.size(); ++b) EXPECT_NE(names[a], names[b]);
  }
  ZLVfreemodel(m);
}

struct badopb {
  const char *title;
  std::string text;
};

TEST_F(auxfiles, opbmalformedfiles) {
  const badopb cases[] = {
      {"a reversed operator", "min: 1 x1 ;\n1 x1 =< 3 ;\n"},
      {"maximisation", "max: 1 x1 ;\n"},
      {"a 311-character token", "min: 1 x" + std::string(310, 'a') + " ;\n"},
      {"a 1000-character word", "min: 1 x1 ;\n1 x1 >= 1 " + std::string(1000, 'b') + " ;\n"},
      {"no semicolon", "min: 1 x1 ;\n1 x1 >= 1\n"},
      {"right-hand side not a number", "min: 1 x1 ;\n1 x1 >= abc ;\n"},
      {"NUL byte", std::string("min: 1 x1 ;\n1 x\0 >= 1 ;\n", 24)},
      {"absurd size estimate", "* #variable= 1e300 #constraint= -5\nmin: 1 x1 ;\n1 x1 >= 1 ;\n"},
  };
  for (const badopb &c : cases) {
    SCOPED_TRACE(c.title);
    writefile("bad.opb", c.text);
    ZLVmodel *m = nullptr;
    const int rc = ZLVreadmodel(env_, "bad.opb", &m);
    if (std::string(c.title) == "absurd size estimate") {
      // The estimate is only a hint: the file itself is fine.
      EXPECT_EQ(rc, 0) << ZLVgeterrormsg(env_);
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(m, nullptr);
      EXPECT_GT(std::string(ZLVgeterrormsg(env_)).size(), 0u);
    }
    ZLVfreemodel(m);
  }
}

TEST_F(auxfiles, opbwriterlinesandroundtrip) {
  // min -3 x1 subject to x1 + x2 >= 1, -x1 - x2 >= -1, x1 - x2 = 0; binaries.
  ZLVmodel *m = nullptr;
  const double obj[] = {-3, 0};
  char vtype[] = {'B', 'B'};
  const char *names[] = {"x1", "x2"};
  ASSERT_EQ(ZLVnewmodel(env_, &m, "opb", 2, const_cast<double *>(obj), nullptr, nullptr, vtype,
                        const_cast<char **>(names)),
            0);
  const int ind[] = {0, 1};
  const double plus[] = {1, 1}, minus[] = {-1, -1}, diff[] = {1, -1};
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, plus, '>', 1, "a"), 0);
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, minus, '>', -1, "b"), 0);
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, diff, '=', 0, "c"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, "m.opb"), 0) << ZLVgeterrormsg(env_);
  const std::string text = readfile("m.opb");
  for (const char *line : {"min:  - 3 x1 ;\n", " 1 x1 + 1 x2 >= 1 ;\n", " - 1 x1 - 1 x2 >= -1 ;\n",
                           " 1 x1 - 1 x2 = 0 ;\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  ZLVmodel *back = nullptr;
  ASSERT_EQ(ZLVreadmodel(env_, "m.opb", &back), 0) << ZLVgeterrormsg(env_);
  // The format has no row names: the rows read back with default names.
  const char *rownames[] = {"R0", "R1", "R2"};
  ASSERT_EQ(ZLVsetstrattrarray(m, "ConstrName", 0, 3, const_cast<char **>(rownames)), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, "m.lp"), 0);
  ASSERT_EQ(ZLVwrite(back, "back.lp"), 0);
  // The LP texts agree from the objective on.
  auto body = [](std::string s) {
    const size_t at = s.find("Minimize");
    return at == std::string::npos ? s : s.substr(at);
  };
  EXPECT_EQ(body(readfile("back.lp")), body(readfile("m.lp")));
  ZLVfreemodel(back);

  // A general integer cannot be written: the call fails and no file appears.
  ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'I'), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 0, 5), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_NE(ZLVwrite(m, "int.opb"), 0);
  EXPECT_FALSE(exists("int.opb"));
  ZLVfreemodel(m);
}

}  // namespace
}  // namespace zelvon::test
