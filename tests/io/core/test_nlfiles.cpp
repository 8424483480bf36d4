// Nonlinear parts in model files: the nonlinear objective, nonlinear constraints, NL general
// constraints and nonlinear rows written to LP and MPS files and read back to the same arrays,
// the comment lines of the LP writer, and the messages of the readers for bad nonlinear text.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "iotest.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// An expression tree written as nested nodes, and its array form.
struct tree {
  int32_t op;
  // The value of a constant, the column index of a variable, and 0 for an operator.
  double data;
  std::vector<tree> kids;
};
// Short builders for a constant, a variable by column index, and an operator with its operands in
// order.
tree C(double v) { return {NLOP_CONSTANT, v, {}}; }
tree V(int32_t col) { return {NLOP_VARIABLE, static_cast<double>(col), {}}; }
tree N(int32_t op, std::initializer_list<tree> kids) { return {op, 0.0, kids}; }

// Parallel arrays with one entry per node. A parent is the index of another node, or -1 for the
// root.
struct arrays {
  std::vector<int> opcode;
  std::vector<double> data;
  std::vector<int> parent;
  int n() const { return static_cast<int>(opcode.size()); }
  // Doubles are compared exactly, so a value such as 1.0 / 3.0 has to come back from the text of a
  // file without any rounding.
  bool operator==(const arrays &o) const {
    return opcode == o.opcode && data == o.data && parent == o.parent;
  }
};

// Appends the nodes depth first, parent before children and operands from left to right. The index
// is taken before anything is pushed, because the children need it as their parent. For sin(w) +
// 2.5 * x the nodes are PLUS, SIN, w, MULTIPLY, 2.5, x and the parents -1, 0, 1, 0, 3, 3.
void flatten(const tree &t, int parent, arrays &out) {
  const int me = out.n();
  out.opcode.push_back(t.op);
  out.data.push_back(t.data);
  out.parent.push_back(parent);
  for (const tree &k : t.kids) flatten(k, me, out);
}
arrays flat(const tree &t) {
  arrays a;
  flatten(t, -1, a);
  return a;
}

// Lets a failed comparison print the nodes as (opcode,data,parent).
std::ostream &operator<<(std::ostream &os, const arrays &a) {
  for (int k = 0; k < a.n(); ++k) {
    os << "(" << a.opcode[k] << "," << a.data[k] << "," << a.parent[k] << ")";
  }
  return os;
}

// Every operator and function of the array form, over the four columns.
const std::vector<tree> &expressions() {
  // Built on the first call and kept, so the returned reference stays valid. Other tests pick
  // entries 0 to 2 by index and compare their exact text, so new expressions belong at the end.
  // The last entry holds numbers that are hard to print: a third, 1e-7 and -1e20.
  static const std::vector<tree> exprs = {
      N(NLOP_PLUS, {N(NLOP_SIN, {V(3)}), N(NLOP_MULTIPLY, {C(2.5), V(0)})}),
      N(NLOP_MINUS, {V(1), N(NLOP_DIVIDE, {V(2), V(3)})}),
      N(NLOP_SIGNPOW, {V(1), C(3)}),
      N(NLOP_MULTIPLY, {N(NLOP_UMINUS, {N(NLOP_SQUARE, {V(0)})}), N(NLOP_SQRT, {V(1)})}),
      N(NLOP_PLUS,
        {N(NLOP_COS, {V(0)}), N(NLOP_TAN, {V(1)}), N(NLOP_EXP, {V(2)}), N(NLOP_LOG, {V(3)})}),
      N(NLOP_MINUS, {N(NLOP_PLUS, {N(NLOP_MULTIPLY, {N(NLOP_LOG2, {V(0)}), N(NLOP_LOG10, {V(1)})}),
                                   N(NLOP_LOGISTIC, {V(2)})}),
                     N(NLOP_TANH, {V(3)})}),
      N(NLOP_DIVIDE,
        {N(NLOP_POW, {V(0), C(2.5)}), N(NLOP_PLUS, {C(1.0 / 3.0), C(1e-7), C(-1e20), V(2)})}),
  };
  return exprs;
}

// One nonlinear constraint as read from a model, for comparing the original with the copy from a
// file.
struct nlcon {
  arrays expr;
  char sense;
  double rhs;
  std::string name;  // as the model reports it
};

class nlfiles : public scratchdir {
 protected:
  void SetUp() override {
    scratchdir::SetUp();
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
    // The callback writes into log_, so the environment must not outlive the fixture; TearDown
    // frees it.
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env_, capture, &log_), 0);
  }
  void TearDown() override {
    ZLVfreeenv(env_);
    scratchdir::TearDown();
  }
  static void capture(const char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
  }

  // Four columns in [1, 10] that all occur in the objective, so that a file keeps their order.
  ZLVmodel *newmodel(bool names) {
    // The name arrays are writable because the interface takes char pointers. When names is false
    // a null goes in their place and the columns keep their default names.
    ZLVmodel *m = nullptr;
    char x[] = "x", y[] = "y", z[] = "z", w[] = "w";
    char *vn[] = {x, y, z, w};
    double obj[] = {1, 2, 3, 4}, lb[] = {1, 1, 1, 1}, ub[] = {10, 10, 10, 10};
    EXPECT_EQ(ZLVnewmodel(env_, &m, "nl", 4, obj, lb, ub, nullptr, names ? vn : nullptr), 0);
    return m;
  }

  // Asks twice: the first call, with null arrays, gives only the node count, and the second fills
  // arrays of that size. A model without a nonlinear objective gives a count of 0 and empty
  // arrays.
  static arrays objective(ZLVmodel *m) {
    int n = 0;
    EXPECT_EQ(ZLVgetnlobj(m, &n, nullptr, nullptr, nullptr), 0);
    arrays a;
    a.opcode.resize(n);
    a.data.resize(n);
    a.parent.resize(n);
    if (n > 0) {
      EXPECT_EQ(ZLVgetnlobj(m, &n, a.opcode.data(), a.data.data(), a.parent.data()), 0);
    }
    return a;
  }

  // Uses the same two calls for each constraint and takes sense, right-hand side and name from
  // attributes. Pending constraints aren't counted, so update the model first.
  static std::vector<nlcon> constraints(ZLVmodel *m) {
    int count = 0;
    EXPECT_EQ(ZLVgetintattr(m, "NumNLConstrs", &count), 0);
    std::vector<nlcon> out;
    for (int i = 0; i < count; ++i) {
      nlcon c;
      int n = 0;
      EXPECT_EQ(ZLVgetnlconstr(m, i, &n, nullptr, nullptr, nullptr), 0);
      c.expr.opcode.resize(n);
      c.expr.data.resize(n);
      c.expr.parent.resize(n);
      EXPECT_EQ(
          ZLVgetnlconstr(m, i, &n, c.expr.opcode.data(), c.expr.data.data(), c.expr.parent.data()),
          0);
      EXPECT_EQ(ZLVgetcharattrelement(m, "NLCSense", i, &c.sense), 0);
      EXPECT_EQ(ZLVgetdblattrelement(m, "NLCRHS", i, &c.rhs), 0);
      char *name = nullptr;
      EXPECT_EQ(ZLVgetstrattrelement(m, "NLCName", i, &name), 0);
      // Stored as a string of its own, with a null name becoming an empty one.
      c.name = name != nullptr ? name : "";
      out.push_back(c);
    }
    return out;
  }

  // The model's nonlinear rows as text, one per row: type, sense, result, argument, a,
  // coefficients and the expression.
  static std::vector<std::string> rows(ZLVmodel *m) {
    int32_t count = 0;
    nlrow *const *list = nlrowmodelrows(m, &count);
    std::vector<std::string> out;
    for (int32_t k = 0; k < count; ++k) {
      int type = 0, res = 0, arg = 0, plen = 0;
      char sense = 0;
      double a = 0;
      const double *coef = nullptr;
      nlrowget(list[k], &type, &sense, &res, &arg, &a, &plen, &coef);
      // std::to_string prints six decimals, so this comparison is coarser than the exact one of
      // the array form: 1e-7 would read as 0.000000. Row names aren't part of the text.
      std::string s = std::to_string(type) + " " + sense + " " + std::to_string(res) + " " +
                      std::to_string(arg) + " " + std::to_string(a);
      for (int t = 0; t < plen; ++t) s += " " + std::to_string(coef[t]);
      // Type 6 is the one whose content is an expression tree; the other types are described by
      // the argument column, a and the coefficients.
      if (type == 6) {
        int32_t n = 0;
        int32_t *op = nullptr, *par = nullptr;
        double *dat = nullptr;
        nlexprget(nlrowexpr(list[k]), &n, &op, &dat, &par);
        for (int32_t t = 0; t < n; ++t) {
          s += " (" + std::to_string(op[t]) + "," + std::to_string(dat[t]) + "," +
               std::to_string(par[t]) + ")";
        }
      }
      out.push_back(s);
    }
    return out;
  }

  // Writes the model and reads the file into a new one, which the caller frees. The result is null
  // when the read fails, so callers assert on it before use. The log is cleared between the two
  // steps, so a failure shows the reader's messages only, along with the file.
  ZLVmodel *writeread(ZLVmodel *m, const std::string &file) {
    EXPECT_EQ(ZLVwrite(m, file.c_str()), 0) << ZLVgeterrormsg(env_);
    ZLVmodel *back = nullptr;
    log_.clear();
    EXPECT_EQ(ZLVreadmodel(env_, file.c_str(), &back), 0) << ZLVgeterrormsg(env_) << "\n"
                                                          << log_ << "\n"
                                                          << readfile(file);
    return back;
  }

  ZLVenv *env_ = nullptr;
  std::string log_;
};

// Every expression as the objective and as constraints of each sense, named and unnamed, with
// named and default column names: LP and MPS files read back to the same arrays.
TEST_F(nlfiles, storeroundtrip) {
  const char senses[] = {'<', '=', '>'};
  for (bool varnames : {true, false}) {
    for (size_t e = 0; e < expressions().size(); ++e) {
      ZLVmodel *m = newmodel(varnames);
      ASSERT_NE(m, nullptr);
      const arrays obj = flat(expressions()[e]);
      ASSERT_EQ(ZLVsetnlobj(m, obj.n(), obj.opcode.data(), obj.data.data(), obj.parent.data()), 0)
          << ZLVgeterrormsg(env_);
      for (size_t c = 0; c < expressions().size(); ++c) {
        // Rotates the list by e, so over the outer loop every expression stands at every position
        // c. As the position fixes sense and naming, each expression meets all three senses, with
        // and without a name.
        const arrays a = flat(expressions()[(e + c) % expressions().size()]);
        const std::string name = c % 2 == 0 ? "r" + std::to_string(c) : "";
        // The right-hand sides run from -1 to 2 in steps of 0.5, so negative values and zero occur
        // too. An empty name is passed as null, which leaves the naming to the model.
        ASSERT_EQ(ZLVaddnlconstr(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data(),
                                 senses[c % 3], 0.5 * static_cast<double>(c) - 1.0,
                                 name.empty() ? nullptr : name.c_str()),
                  0)
            << ZLVgeterrormsg(env_);
      }
      // Without the update the new constraints would still be pending and not be seen by the
      // queries or the writer.
      ASSERT_EQ(ZLVupdatemodel(m), 0) << ZLVgeterrormsg(env_);
      // Read from the model and not taken from the input, because the unnamed constraints have
      // received their default names by now.
      const std::vector<nlcon> cons = constraints(m);
      ASSERT_EQ(cons.size(), expressions().size());
      for (const char *file : {"a.lp", "a.mps"}) {
        SCOPED_TRACE(std::string(file) + " expression " + std::to_string(e) +
                     (varnames ? " named columns" : " default columns"));
        ZLVmodel *back = writeread(m, file);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(objective(back), obj);
        const std::vector<nlcon> got = constraints(back);
        ASSERT_EQ(got.size(), cons.size());
        for (size_t c = 0; c < cons.size(); ++c) {
          EXPECT_EQ(got[c].expr, cons[c].expr) << c;
          EXPECT_EQ(got[c].sense, cons[c].sense) << c;
          EXPECT_EQ(got[c].rhs, cons[c].rhs) << c;
          EXPECT_EQ(got[c].name, cons[c].name) << c;
        }
        ZLVfreemodel(back);
      }
      ZLVfreemodel(m);
    }
  }
}

// NL general constraints and nonlinear rows of every type and sense survive both formats.
TEST_F(nlfiles, rowsandgeneralconstraints) {
  // The general constraint and the nonlinear rows are separate lists: the former is read back with
  // ZLVgetgenconstrNL, the latter through rows().
  ZLVmodel *m = newmodel(true);
  ASSERT_NE(m, nullptr);
  const arrays g = flat(expressions()[0]);
  ASSERT_EQ(ZLVaddgenconstrNL(m, "gnl", 3, g.n(), g.opcode.data(), g.data.data(), g.parent.data()),
            0);
  const arrays r = flat(expressions()[1]);
  // The argument column is -1 because a type 6 row takes its expression from the arrays. What
  // follows that column depends on the type: a node count with three arrays for 6, a count with
  // coefficients for 9, one double for types 10 to 20.
  ASSERT_EQ(
      nlrowaddv(m, "rnl", 6, '<', 3, -1, r.n(), r.opcode.data(), r.data.data(), r.parent.data()), 0)
      << ZLVgeterrormsg(env_);
  ASSERT_EQ(
      nlrowaddv(m, nullptr, 6, '=', 2, -1, g.n(), g.opcode.data(), g.data.data(), g.parent.data()),
      0);
  const double poly[] = {3, 0, -1, 0.5};
  ASSERT_EQ(nlrowaddv(m, "rpoly", 9, '>', 1, 0, int32_t{4}, poly), 0) << ZLVgeterrormsg(env_);
  struct funcrow {
    int type;
    double a;
  } funcs[] = {{10, 0}, {11, 2}, {12, 0}, {13, 10}, {14, 2.5}, {15, 0},
               {16, 0}, {17, 0}, {18, 0}, {19, 0},  {20, 1.5}};
  for (const funcrow &f : funcs) {
    // The remainder picks the sense: type 10 gives '=', 11 gives '>' and 12 gives '<'. Odd types
    // are named and all share the name "f", even ones have none.
    const char sense = "<=>"[f.type % 3];
    ASSERT_EQ(nlrowaddv(m, f.type % 2 ? "f" : nullptr, f.type, sense, 3, 0, f.a), 0)
        << f.type << " " << ZLVgeterrormsg(env_);
  }
  ASSERT_EQ(ZLVupdatemodel(m), 0) << ZLVgeterrormsg(env_);
  const std::vector<std::string> want = rows(m);
  // Two expression rows, the polynomial and the eleven function rows. The general constraint isn't
  // among them.
  ASSERT_EQ(want.size(), 14u);
  // Files with generic names hide the rows' names for the write only.
  for (const char *file : {"h.rlp", "h.rew"}) {
    ASSERT_EQ(ZLVwrite(m, file), 0) << ZLVgeterrormsg(env_);
    EXPECT_EQ(readfile(file).find("rnl"), std::string::npos) << file;
    int32_t count = 0;
    char name[300];
    // Row 0 is rnl, the first one added. Its name must be back after the write, or later writes to
    // named formats would lose it.
    nlrowname(nlrowmodelrows(m, &count)[0], name);
    EXPECT_STREQ(name, "rnl") << file;
  }
  for (const char *file : {"b.lp", "b.mps"}) {
    SCOPED_TRACE(file);
    ZLVmodel *back = writeread(m, file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rows(back), want) << readfile(file);
    int res = -1, n = 0;
    // With null arrays this call gives the node count, which sizes the arrays for the next one.
    ASSERT_EQ(ZLVgetgenconstrNL(back, 0, &res, &n, nullptr, nullptr, nullptr), 0);
    arrays a;
    a.opcode.resize(n);
    a.data.resize(n);
    a.parent.resize(n);
    ASSERT_EQ(ZLVgetgenconstrNL(back, 0, &res, &n, a.opcode.data(), a.data.data(), a.parent.data()),
              0);
    EXPECT_EQ(res, 3);
    EXPECT_EQ(a, g);
    ZLVfreemodel(back);
  }
  ZLVfreemodel(m);
}

// The LP writer's forms: comment lines with the infix text before every node list, labels,
// senses carried as FuncNonlinear codes, and the function bodies of nonlinear rows.
TEST_F(nlfiles, lpwriterforms) {
  // Fixes the text itself, which a round trip can't do, since the reader would accept other
  // spacing or ignore a wrong comment.
  ZLVmodel *m = newmodel(true);
  ASSERT_NE(m, nullptr);
  const arrays obj = flat(expressions()[0]);
  ASSERT_EQ(ZLVsetnlobj(m, obj.n(), obj.opcode.data(), obj.data.data(), obj.parent.data()), 0);
  const arrays c = flat(expressions()[1]);
  ASSERT_EQ(ZLVaddnlconstr(m, c.n(), c.opcode.data(), c.data.data(), c.parent.data(), '<', 4, "r"),
            0);
  ASSERT_EQ(
      ZLVaddnlconstr(m, c.n(), c.opcode.data(), c.data.data(), c.parent.data(), '=', 1, nullptr),
      0);
  const arrays s = flat(expressions()[2]);
  ASSERT_EQ(
      nlrowaddv(m, "q", 6, '>', 0, -1, s.n(), s.opcode.data(), s.data.data(), s.parent.data()), 0);
  // A function row without a name. It is the second row, at index 1, and so appears as NLC1, the
  // same default name as the second constraint gets in its own section.
  ASSERT_EQ(nlrowaddv(m, nullptr, 20, '<', 2, 1, 1.5), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVwrite(m, "c.lp"), 0) << ZLVgeterrormsg(env_);
  const std::string text = readfile("c.lp");
  // Each piece must occur somewhere in the file; the order of the pieces isn't checked. Pieces
  // that contain line breaks tie a comment line to the node list below it. The sense of a row
  // shows in its code: -4 for the '>' row, -3 for the '<' row, while the text after the label
  // always has an equals sign.
  const char *pieces[] = {
      "Nonlinear Objective\n\\ sin(w) + (2.5 * x)\n( PLUS , 0 , -1 ) ( SIN , 0 , 0 ) "
      "( VARIABLE , w , 1 ) \n  ( MULTIPLY , 0 , 0 ) ",
      "( CONSTANT , 2.5 , 3 ) ( VARIABLE , x , 3 )\n",
      "Nonlinear Constraints\n\\ r: y - (z / w) <= 4\n r: ( MINUS , 0 , -1 ) ",
      "( VARIABLE , w , 2 ) <= 4\n",
      "\\ NLC1: y - (z / w) = 1\n NLC1: ( MINUS , 0 , -1 )",
      "( VARIABLE , w , 2 ) = 1\n",
      "General Constraints\n\\ x >= signpow(y,3)\n q: ( FuncNonlinear=-4 ) x = NL : "
      "( SIGNPOW , 0 , -1 ) ",
      "( VARIABLE , y , 0 ) ( CONSTANT , 3 , 0 )\n",
      " NLC1: ( FuncNonlinear=-3 ) z = SIGNPOW ( y ^ 1.5 )\n",
  };
  for (const char *p : pieces) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
  ZLVfreemodel(m);
}

// A comment word of more than 998 characters is left out, and nothing of the text after it.
TEST_F(nlfiles, lpcommentomitsalongword) {
  ZLVmodel *m = newmodel(true);
  ASSERT_NE(m, nullptr);
  tree t = V(0);
  // Each exp adds five characters, "exp(" and ")", to the single letter x, and the word has no
  // spaces. 200 levels give 1001 characters and 199 would give 996, so 200 is the smallest depth
  // that passes the limit of 998.
  for (int k = 0; k < 200; ++k) t = N(NLOP_EXP, {t});
  // The y after the long word shows whether the writer goes on with the comment once a word has
  // been left out.
  t = N(NLOP_PLUS, {t, V(1)});
  const arrays a = flat(t);
  ASSERT_EQ(
      ZLVaddnlconstr(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), '<', 4, "long"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, "d.lp"), 0);
  const std::string text = readfile("d.lp");
  EXPECT_NE(text.find("\\ long: <omitted comment>\n long: ( PLUS , 0 , -1 )"), std::string::npos)
      << text;
  // The node list spells operators in capitals with spaces around them, so lower case exp( could
  // come only from the comment.
  EXPECT_EQ(text.find("exp(exp("), std::string::npos);
  EXPECT_EQ(text.find("+ y"), std::string::npos);
  ZLVmodel *back = writeread(m, "d.lp");
  ASSERT_NE(back, nullptr);
  // Leaving out the comment must not cost any nodes: all 203 of them come back.
  EXPECT_EQ(constraints(back)[0].expr, a);
  ZLVfreemodel(back);
  ZLVfreemodel(m);
}

// Bad nonlinear text: the read fails with the reader's message.
TEST_F(nlfiles, badtext) {
  // Both heads are valid beginnings that end where a nonlinear section may follow, so a row adds
  // only the bad section and the end line. The x and y they define are the columns the rows refer
  // to.
  const std::string lphead = "Minimize\n x + y\n";
  const std::string mpshead =
      "NAME t\nROWS\n N  obj\n L  c1\nCOLUMNS\n    x  obj  1\n    x  c1  1\n    y  obj  1\n"
      "RHS\n    rhs  c1  4\n";
  // The extension in file chooses the reader. Rows with a null message have text that parses but
  // an expression that can't be stored, such as MINUS or DIVIDE with a single operand.
  struct badcase {
    const char *name;
    const char *file;
    std::string text;
    const char *message;  // null: any message
  } cases[] = {
      {"lp unknown opcode", "e.lp",
       lphead + "Nonlinear Constraints\n c: ( FOO , 0 , -1 ) <= 1\nEnd\n",
       "Unknown opcode ' FOO ' in nonlinear constraint"},
      {"lp objective without nodes", "e.lp", lphead + "Nonlinear Objective\n x\nEnd\n",
       "Nonlinear objective section, broken or missing node definition, read x"},
      {"lp constraint without sense", "e.lp",
       lphead + "Nonlinear Constraints\n c: ( VARIABLE , x , -1 ) 3\nEnd\n",
       "Incomplete constraint or incorrect sense"},
      {"lp missing separator", "e.lp",
       lphead + "Nonlinear Constraints\n c: ( SIN 0 , -1 ) <= 1\nEnd\n",
       "Expected separator ' , ' in nonlinear constraint, read '0'"},
      {"lp constant data with letters", "e.lp",
       lphead + "Nonlinear Objective\n ( CONSTANT , 2x , -1 )\nEnd\n",
       "Invalid data value in nonlinear objective, read '2x'"},
      {"lp expression rejected by the store", "e.lp",
       lphead + "Nonlinear Constraints\n c: ( MINUS , 0 , -1 ) ( VARIABLE , x , 0 ) <= 1\nEnd\n",
       nullptr},
      {"mps node line without parent", "e.mps", mpshead + "NLOBJ\n  SIN  0\nENDATA\n",
       "expecting a triple of values"},
      {"mps unknown variable", "e.mps", mpshead + "NLCONS\n r L 2\n  VARIABLE  q  -1\nENDATA\n",
       "unknown variable name"},
      {"mps sense letter", "e.mps", mpshead + "NLCONS\n r X 2\n  VARIABLE  x  -1\nENDATA\n",
       "Field sense is not a valid value"},
      {"mps header without rhs", "e.mps", mpshead + "NLCONS\n r L\n  VARIABLE  x  -1\nENDATA\n",
       "Missing name, sense or right-hand-side in nonlinear constraint definition"},
      {"mps expression rejected by the store", "e.mps",
       mpshead + "NLOBJ\n  DIVIDE  0  -1\n  VARIABLE  x  0\nENDATA\n", nullptr},
  };
  for (const badcase &c : cases) {
    writefile(c.file, c.text);
    ZLVmodel *m = nullptr;
    // Keeps a message of an earlier row from satisfying this one.
    log_.clear();
    EXPECT_NE(ZLVreadmodel(env_, c.file, &m), 0) << c.name;
    EXPECT_EQ(m, nullptr) << c.name;
    // The text may arrive as the error message or as a log line, so both are searched together.
    const std::string both = std::string(ZLVgeterrormsg(env_)) + "\n" + log_;
    if (c.message != nullptr) {
      EXPECT_NE(both.find(c.message), std::string::npos) << c.name << ": " << both;
    }
    // The checks above don't stop the test, so a read that succeeds against expectation still has
    // its model freed.
    if (m != nullptr) ZLVfreemodel(m);
  }
}

}  // namespace
}  // namespace zelvon::test
