#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/modelclass.h"
#include "testenv.h"

namespace zelvon::test {
namespace {

// A two-variable model with one linear constraint, continuous variables in [0, 1] and a zero
// objective; each case changes what it needs.
struct smallmodel {
  ZLVenv *env = maketestenv();
  double obj[2] = {0, 0};
  double lb[2] = {0, 0};
  double ub[2] = {1, 1};
  char vtype[2] = {'C', 'C'};
  int32_t qrow[2] = {0, 0};
  int32_t qcol[2] = {1, 1};
  double qval[2] = {0, 0};
  mdldata data{};
  ZLVmodel model{};

  smallmodel() {
    data.numvars = 2;
    data.numconstrs = 1;
    data.obj = obj;
    data.lb = lb;
    data.ub = ub;
    data.vtype = vtype;
    data.qrow = qrow;
    data.qcol = qcol;
    data.qval = qval;
    data.objbndscache = 2;
    model.magic = MODEL_MAGIC;
    model.env = env;
    model.data = &data;
  }
  ~smallmodel() { freetestenv(env); }
  smallmodel(const smallmodel &) = delete;
  smallmodel &operator=(const smallmodel &) = delete;

  void par(parid id, int value) { env->par[id].i = value; }
  // Two integer variables, no constraints, one quadratic objective term, QUBO parameter on.
  void qubo(bool binary) {
    par(P_ZELV_PAR_QUBO, 1);
    data.numconstrs = 0;
    data.numqnzs = 1;
    data.numintvars = 2;
    data.numbinvars = binary ? 2 : 0;
    vtype[0] = vtype[1] = binary ? 'B' : 'I';
  }
};

struct predicate {
  const char *name;
  int (*fn)(ZLVmodel *);
};

const predicate predicates[] = {
    {"ismip", modelismip},
    {"hasdiscrete", modelhasdiscrete},
    {"iscontinuous", modeliscontinuous},
    {"hasqobj", modelhasqobj},
    {"hasqcons", modelhasqcons},
    {"hasquad", modelhasquad},
    {"hasnorm2", modelhasnorm2},
    {"hasgencons", modelhasgencons},
    {"hasnlobj", modelhasnlobj},
    {"hasnlgen", modelhasnlgen},
    {"hasnlcons", modelhasnlcons},
    {"hasnonlin", modelhasnonlin},
    {"hasqcornl", modelhasqcornl},
    {"isqp", modelisqp},
    {"isqcp", modelisqcp},
    {"ismultiscen", modelismultiscen},
    {"isqubo", modelisqubo},
    {"isboundonly", modelisboundonly},
};

struct classcase {
  const char *what;
  void (*setup)(smallmodel &m);
  std::set<std::string> truepredicates;
};

const std::set<std::string> qcpset = {"iscontinuous", "hasqcons",  "hasquad",
                                      "hasnonlin",    "hasqcornl", "isqcp"};
const std::set<std::string> nlconsset = {"iscontinuous", "hasnlcons", "hasnonlin", "hasqcornl"};
const std::set<std::string> nlgenset = {"iscontinuous", "hasnlgen", "hasnlcons", "hasnonlin",
                                        "hasqcornl"};
const std::set<std::string> quboset = {"ismip",     "hasdiscrete", "hasqobj", "hasquad",
                                       "hasnonlin", "isqp",        "isqubo",  "isboundonly"};
const std::set<std::string> intqpset = {"ismip",     "hasdiscrete", "hasqobj",    "hasquad",
                                        "hasnonlin", "isqp",        "isboundonly"};

const classcase classcases[] = {
    {"lp", [](smallmodel &) {}, {"iscontinuous"}},
    {"bounds only", [](smallmodel &m) { m.data.numconstrs = 0; }, {"iscontinuous", "isboundonly"}},
    {"empty box",
     [](smallmodel &m) {
       m.data.numconstrs = 0;
       m.lb[0] = 1;
       m.ub[0] = 0;
     },
     {"iscontinuous"}},
    {"box empty within tolerance",
     [](smallmodel &m) {
       m.data.numconstrs = 0;
       m.lb[0] = 1 + 5e-11;
       m.ub[0] = 1;
     },
     {"iscontinuous", "isboundonly"}},
    {"solve as mip", [](smallmodel &m) { m.data.solveasmip = 1; }, {"ismip", "iscontinuous"}},
    {"integers", [](smallmodel &m) { m.data.numintvars = 1; }, {"ismip", "hasdiscrete"}},
    {"sos", [](smallmodel &m) { m.data.numsos = 1; }, {"ismip", "hasdiscrete"}},
    {"convex pwl objective", [](smallmodel &m) { m.data.numpwlobjvars = 1; }, {"iscontinuous"}},
    {"non-convex pwl objective",
     [](smallmodel &m) {
       m.data.numpwlobjvars = 1;
       m.data.npwlnonconvex = 1;
     },
     {"ismip", "hasdiscrete"}},
    {"bilinear",
     [](smallmodel &m) { m.data.numbilinear = 1; },
     {"ismip", "hasdiscrete", "iscontinuous", "hasqcons", "hasquad", "hasnonlin", "hasqcornl",
      "isqcp"}},
    {"general constraints",
     [](smallmodel &m) { m.data.numgenconstrs = 1; },
     {"ismip", "hasdiscrete", "hasgencons"}},
    {"nonlinear constraints",
     [](smallmodel &m) { m.data.numnlconstrs = 1; },
     {"ismip", "hasdiscrete", "iscontinuous", "hasnlcons", "hasnonlin", "hasqcornl"}},
    {"second nonlinear count", [](smallmodel &m) { m.data.numnlconstrs2 = 1; }, nlconsset},
    {"further discrete word",
     [](smallmodel &m) { m.data.extradiscrete = -1; },
     {"ismip", "hasdiscrete"}},
    {"scenarios",
     [](smallmodel &m) { m.data.numscenarios = 2; },
     {"ismip", "hasdiscrete", "ismultiscen"}},
    {"second scenario count",
     [](smallmodel &m) { m.data.numscenarios2 = 2; },
     {"iscontinuous", "ismultiscen"}},
    {"forced mip",
     [](smallmodel &m) { m.data.forcedmip = 1; },
     {"ismip", "hasdiscrete", "iscontinuous"}},
    {"nonlinear objective",
     [](smallmodel &m) { m.data.numnlobjterms = 1; },
     {"ismip", "hasdiscrete", "iscontinuous", "hasnlobj", "hasnonlin", "hasqcornl"}},
    {"qp",
     [](smallmodel &m) { m.data.numqnzs = 1; },
     {"iscontinuous", "hasqobj", "hasquad", "hasnonlin", "isqp"}},
    {"forced qp",
     [](smallmodel &m) { m.par(P_ZELV_PAR_FORCEQP, 1); },
     {"iscontinuous", "hasqobj", "hasquad", "hasnonlin", "isqp"}},
    {"qcp", [](smallmodel &m) { m.data.numqconstrs = 1; }, qcpset},
    {"qp with quadratic constraint",
     [](smallmodel &m) {
       m.data.numqnzs = 1;
       m.data.numqconstrs = 1;
     },
     {"iscontinuous", "hasqobj", "hasqcons", "hasquad", "hasnonlin", "hasqcornl", "isqcp"}},
    {"forced socp", [](smallmodel &m) { m.par(P_ZELV_PAR_FORCESOCP, 1); }, qcpset},
    {"further quadratic word", [](smallmodel &m) { m.data.extraquad = 1; }, qcpset},
    {"2-norm",
     [](smallmodel &m) { m.data.numnorm2gc = 1; },
     {"iscontinuous", "hasnorm2", "hasqcons", "hasquad", "hasnonlin", "hasqcornl", "isqcp"}},
    {"nonlinear general", [](smallmodel &m) { m.data.numnlgc = 1; }, nlgenset},
    {"function constraints, linearised",
     [](smallmodel &m) {
       m.data.numfuncnlauto = 1;
       m.par(P_FuncNonlinear, 0);
     },
     {"iscontinuous"}},
    {"function constraints, nonlinear",
     [](smallmodel &m) {
       m.data.numfuncnlauto = 1;
       m.par(P_FuncNonlinear, 1);
     },
     nlgenset},
    {"further nonlinear general", [](smallmodel &m) { m.data.numfuncnl = 1; }, nlgenset},
    {"qcp with nonlinear constraint",
     [](smallmodel &m) {
       m.data.numqconstrs = 1;
       m.data.numnlconstrs2 = 1;
     },
     {"iscontinuous", "hasqcons", "hasquad", "hasnlcons", "hasnonlin", "hasqcornl"}},
    {"qp with nonlinear objective",
     [](smallmodel &m) {
       m.data.numqnzs = 1;
       m.data.numnlobjterms = 1;
     },
     {"ismip", "hasdiscrete", "iscontinuous", "hasqobj", "hasquad", "hasnlobj", "hasnonlin",
      "hasqcornl"}},
    {"qubo binary", [](smallmodel &m) { m.qubo(true); }, quboset},
    {"qubo integers in [0, 1]", [](smallmodel &m) { m.qubo(false); }, quboset},
    {"qubo integer above 1",
     [](smallmodel &m) {
       m.qubo(false);
       m.ub[1] = 2;
     },
     intqpset},
    {"qubo with a constraint",
     [](smallmodel &m) {
       m.qubo(true);
       m.data.numconstrs = 1;
     },
     {"ismip", "hasdiscrete", "hasqobj", "hasquad", "hasnonlin", "isqp"}},
    {"qubo without its parameter",
     [](smallmodel &m) {
       m.qubo(true);
       m.par(P_ZELV_PAR_QUBO, 0);
     },
     intqpset},
    {"qubo with a continuous variable",
     [](smallmodel &m) {
       m.qubo(true);
       m.data.numintvars = 1;
       m.data.numbinvars = 1;
     },
     intqpset},
};

TEST(Modelclass, PredicateTable) {
  for (const classcase &c : classcases) {
    smallmodel m;
    c.setup(m);
    for (const predicate &p : predicates) {
      int expect = c.truepredicates.count(p.name) > 0 ? 1 : 0;
      EXPECT_EQ(p.fn(&m.model), expect) << c.what << ": " << p.name;
    }
  }
}

TEST(Modelclass, NullModelOrDataIsNothing) {
  smallmodel m;
  m.data.numintvars = 1;
  m.data.numqnzs = 1;
  m.data.numconstrs = 0;
  m.model.data = nullptr;
  for (const predicate &p : predicates) {
    EXPECT_EQ(p.fn(nullptr), 0) << p.name;
    EXPECT_EQ(p.fn(&m.model), 0) << p.name;
  }
  int flag = -1;
  EXPECT_EQ(modelisquboflip(nullptr, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(objbndsfinite(nullptr, 1e20), 0);
}

struct flipcase {
  const char *what;
  void (*setup)(smallmodel &m);
  int expect;
};

// Base: x0 + x1 - 2 x0 x1 (stored Q value -4), which is unchanged by x -> 1 - x.
const flipcase flipcases[] = {
    {"symmetric binary", [](smallmodel &) {}, 1},
    {"symmetric integers in exact [0, 1]", [](smallmodel &m) { m.qubo(false); }, 1},
    {"integer bound inside [0, 1]",
     [](smallmodel &m) {
       m.qubo(false);
       m.ub[1] = 0.5;
     },
     0},
    {"binary fixed at 0", [](smallmodel &m) { m.ub[1] = 0; }, 0},
    {"linear term off", [](smallmodel &m) { m.obj[0] = 2; }, 0},
    {"within tolerance", [](smallmodel &m) { m.obj[0] = 1 + 1e-7; }, 1},
    {"diagonal term x0 - x0^2",
     [](smallmodel &m) {
       m.obj[1] = 0;
       m.qcol[0] = 0;
       m.qval[0] = -2;
     },
     1},
    {"split off-diagonal terms",
     [](smallmodel &m) {
       m.data.numqnzs = 2;
       m.qval[0] = m.qval[1] = -2;
       m.qrow[1] = 1;
       m.qcol[1] = 0;
     },
     1},
    {"constraint present", [](smallmodel &m) { m.data.numconstrs = 1; }, 0},
    {"no qubo parameter", [](smallmodel &m) { m.par(P_ZELV_PAR_QUBO, 0); }, 0},
};

TEST(Modelclass, Flipsym) {
  for (const flipcase &c : flipcases) {
    smallmodel m;
    m.qubo(true);
    m.obj[0] = m.obj[1] = 1;
    m.qval[0] = -4;
    c.setup(m);
    int flag = -1;
    ASSERT_EQ(modelisquboflip(&m.model, &flag), 0) << c.what;
    EXPECT_EQ(flag, c.expect) << c.what;
  }
}

struct boundcase {
  const char *what;
  void (*setup)(smallmodel &m);
  int expect;
};

inline constexpr double BIG = 1e20;

// Base: continuous, no Q terms, bounds [0, 1], zero objective.
const boundcase boundcases[] = {
    {"bounded box", [](smallmodel &) {}, 1},
    {"cost up, free below",
     [](smallmodel &m) {
       m.obj[0] = 1;
       m.lb[0] = -1e30;
     },
     0},
    {"cost down, free above",
     [](smallmodel &m) {
       m.obj[1] = -1;
       m.ub[1] = 1e30;
     },
     0},
    {"cost up, free above only",
     [](smallmodel &m) {
       m.obj[0] = 1;
       m.ub[0] = 1e30;
     },
     1},
    {"zero cost, free", [](smallmodel &m) { m.lb[0] = -1e30; }, 1},
    {"all binary",
     [](smallmodel &m) {
       m.data.numbinvars = 2;
       m.obj[0] = 1;
       m.lb[0] = -1e30;
     },
     1},
    {"binary variable skipped",
     [](smallmodel &m) {
       m.data.numbinvars = 1;
       m.vtype[0] = 'B';
       m.obj[0] = 1;
       m.lb[0] = -1e30;
     },
     1},
    {"no type array",
     [](smallmodel &m) {
       m.data.vtype = nullptr;
       m.data.numbinvars = 1;
       m.obj[0] = 1;
       m.lb[0] = -1e30;
     },
     0},
    {"costs held in minimisation form whatever the sense",
     [](smallmodel &m) {
       m.data.objsense = -1;
       m.obj[0] = 1;
       m.lb[0] = -1e30;
     },
     0},
    {"q term on a free variable",
     [](smallmodel &m) {
       m.data.numqnzs = 1;
       m.ub[1] = 1e30;
     },
     0},
    {"q term on a binary",
     [](smallmodel &m) {
       m.data.numqnzs = 1;
       m.qrow[0] = 1;
       m.data.numbinvars = 1;
       m.vtype[1] = 'B';
       m.ub[1] = 1e30;
     },
     1},
};

TEST(Modelclass, Objbndsfinite) {
  for (const boundcase &c : boundcases) {
    smallmodel m;
    c.setup(m);
    EXPECT_EQ(objbndsfinite(&m.model, BIG), c.expect) << c.what;
    EXPECT_EQ(m.data.objbndscache, c.expect) << c.what;
  }
}

// A term goes on beyond its end points with the slope of its end pieces; the objective is bounded
// unless an end piece falls (in minimisation form) towards an infinite bound.
TEST(Modelclass, ObjbndsfinitePiecewise) {
  struct {
    const char *what;
    int sense;
    double lb, ub;
    double y[3];  // ordinates at 0, 1, 2
    int expect;
  } cases[] = {
      {"free below, first piece rising", 1, -1e30, 1, {0, 1, 1}, 0},
      {"free below, first piece falling from a positive ordinate", 1, -1e30, 1, {1, 0, 0}, 1},
      {"free below, flat first piece", 1, -1e30, 1, {0, 0, -1}, 1},
      {"free above, last piece falling", 1, 0, 1e30, {1, 1, -1}, 0},
      {"free above, last piece rising from a negative ordinate", 1, 0, 1e30, {-3, -2, -1}, 1},
      {"free both ways, convex", 1, -1e30, 1e30, {1, -1, 1}, 1},
      {"bounded", 1, 0, 1, {1, 5, -1}, 1},
      {"maximised, free above, last piece rising", -1, 0, 1e30, {-3, -2, -1}, 0},
      {"maximised, free below, first piece rising", -1, -1e30, 1, {0, 1, 1}, 1},
      {"maximised, free both ways, concave", -1, -1e30, 1e30, {-1, 1, -1}, 1},
  };
  for (const auto &c : cases) {
    smallmodel m;
    int32_t cnt[2] = {0, 3};
    int32_t beg[2] = {0, 0};
    double px[3] = {0, 1, 2};
    double py[3] = {c.y[0], c.y[1], c.y[2]};
    m.data.objsense = c.sense;
    m.data.numpwlobjvars = 1;
    m.data.ptcount = cnt;
    m.data.ptstart = beg;
    m.data.ptx = px;
    m.data.pty = py;
    m.lb[1] = c.lb;
    m.ub[1] = c.ub;
    EXPECT_EQ(objbndsfinite(&m.model, BIG), c.expect) << c.what;
  }
}

TEST(Modelclass, ObjbndsfiniteUsesCache) {
  smallmodel m;
  m.obj[0] = 1;
  m.lb[0] = -1e30;
  m.data.objbndscache = 1;
  EXPECT_EQ(objbndsfinite(&m.model, BIG), 1);
  m.data.objbndscache = 2;
  EXPECT_EQ(objbndsfinite(&m.model, BIG), 0);
  m.lb[0] = 0;
  EXPECT_EQ(objbndsfinite(&m.model, BIG), 0);
}

}  // namespace
}  // namespace zelvon::test
