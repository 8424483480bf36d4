// The substitution core: column elimination through affine maps (chains, cycles, refusals, SOS
// sets of type 1, quadratic objectives), substitution through doubleton equalities and through
// equalities tied to one binary, and the homogeneous doubleton substitution. Each case checks
// the working model and the way back: the presolved model solved or enumerated, its point
// uncrushed and checked in the original model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/subst/presubstcore.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

premodeldef def(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                std::vector<std::vector<double>> rows, std::vector<char> senses,
                std::vector<double> rhs, std::vector<char> types = {}) {
  premodeldef d;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  d.types = std::move(types);
  return d;
}

// Switches the elimination check on for one test and expects no count from it.
class elimcheck {
 public:
  elimcheck() {
    preelimcheckon = 1;
    preelimcheckbad = 0;
  }
  ~elimcheck() { preelimcheckon = 0; }
  int64_t bad() const { return preelimcheckbad.load(); }
};

// The main presolve's working model of a definition (linked lists, activities computed).
class mipwork {
 public:
  explicit mipwork(const premodeldef &d, const std::vector<std::pair<const char *, int>> &ip = {},
                   const std::vector<std::pair<const char *, double>> &dp = {})
      : m_(d) {
    for (const auto &[name, value] : ip) ZLVsetintparam(m_.env(), name, value);
    for (const auto &[name, value] : dp) ZLVsetdblparam(m_.env(), name, value);
    workctrinit(&work_, 0);
    EXPECT_EQ(premodelcreate(m_.model(), nullptr, 1, &work_, &w_), 0);
    if (w_ != nullptr) prerowact(w_, m_.env(), 0, nullptr);
  }
  ~mipwork() {
    premodelfree(m_.env(), &w_);
    mdlfree(&m_.model()->presolved);
    pretransfree(m_.env(), &m_.model()->pretrans);
  }
  mipwork(const mipwork &) = delete;
  mipwork &operator=(const mipwork &) = delete;
  prewmodel *w() const { return w_; }
  ZLVenv *env() const { return m_.env(); }
  ZLVmodel *model() const { return m_.model(); }

  // Builds the presolved model and its transform; the working model is gone afterwards.
  void build(ZLVmodel **p, pretrans **t) {
    ASSERT_EQ(prebuildpresolved(m_.model(), w_, nullptr, 0, p, t), 0);
    premodelfree(m_.env(), &w_);
    ASSERT_EQ(pretransprepare(m_.env(), *t), 0);
    (*t)->complete = 1;
    m_.model()->presolved = *p;
    m_.model()->pretrans = *t;
  }

 private:
  premodel m_;
  workctr work_{};
  prewmodel *w_ = nullptr;
};

// Largest violation of the definition's SOS sets of type 1: the smaller of every two non-zero
// members.
double sosviolation(const premodeldef &d, const std::vector<double> &x) {
  double worst = 0.0;
  for (const auto &[type, members] : d.sos) {
    if (type != 1) continue;
    std::vector<double> mags;
    for (int j : members) mags.push_back(std::fabs(x[static_cast<size_t>(j)]));
    std::sort(mags.begin(), mags.end());
    if (mags.size() >= 2) worst = std::max(worst, mags[mags.size() - 2]);
  }
  return worst;
}

// The presolved model's best point (by enumeration when every column is integer, else by a
// solve) uncrushed: its objective in the original is the original's optimum and it is feasible
// there within the feasibility tolerance.
void roundtrip(mipwork &mw, const premodeldef &d, double optimum) {
  // The read-back form has no SOS sets: with sets the presolved model is solved.
  const bool hassos = !d.sos.empty();
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  mw.build(&p, &t);
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<double> y;
  if (p != nullptr) {
    double objcon = 0.0;
    const premodeldef pd = readback(p, &objcon);
    const bool allint =
        std::find(pd.types.begin(), pd.types.end(), 'C') == pd.types.end() && pd.qobj.empty();
    bool enumerable = allint;
    for (size_t j = 0; j < pd.lb.size(); ++j) {
      enumerable = enumerable && pd.ub[j] - pd.lb[j] <= 12.0;
    }
    if (enumerable && !d.types.empty() && !hassos) {
      const enumerated e = enumerate(pd);
      ASSERT_NE(e.value, NOPOINT) << "the presolved model lost every point";
      EXPECT_NEAR(e.value + objcon, optimum, 1e-9 * (1 + std::fabs(optimum)));
      y = e.x;
    } else {
      ZLVsetintparam(ZLVgetenv(p), "Presolve", 0);
      ZLVsetdblparam(ZLVgetenv(p), "MIPGap", 0.0);
      ASSERT_EQ(ZLVoptimize(p), 0);
      int status = 0;
      ZLVgetintattr(p, "Status", &status);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      int n = 0;
      ZLVgetintattr(p, "NumVars", &n);
      y.resize(static_cast<size_t>(n));
      ZLVgetdblattrarray(p, "X", 0, n, y.data());
    }
  }
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(preuncrushx(ZLVgetenv(mw.model()), t, y.data(), x.data(), n), 0);
  EXPECT_LE(violation(d, x, true), 1e-6);
  EXPECT_LE(sosviolation(d, x), 1e-6);
  EXPECT_NEAR(objective(d, x), optimum, 1e-6 * (1 + std::fabs(optimum)));
}

double optimumof(const premodeldef &d) {
  if (!d.types.empty() && d.qobj.empty()) {
    bool small = true;
    for (size_t j = 0; j < d.lb.size(); ++j) small = small && d.ub[j] - d.lb[j] <= 12.0;
    if (small && std::find(d.types.begin(), d.types.end(), 'C') == d.types.end()) {
      return enumerate(d).value;
    }
  }
  premodel pm(d);
  ZLVsetintparam(pm.env(), "Presolve", 0);
  ZLVsetdblparam(pm.env(), "MIPGap", 0.0);
  EXPECT_EQ(ZLVoptimize(pm.model()), 0);
  double v = 0.0;
  EXPECT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
  return v;
}

double coefof(const prewmodel *w, int32_t row, int32_t col) {
  for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    if (e->col == col) return e->coef;
  }
  return 0.0;
}

// ---- column elimination ----

TEST(PreElimCols, ChainsComposeAndCyclesBreakTowardsTheFirstColumn) {
  // x0 + x2 <= 10, x1 - x0 <= 4, x1 + x2 <= 8.
  const premodeldef d = def({1, 1, 1}, {0, 0, 0}, {10, 10, 10}, {{1, 0, 1}, {-1, 1, 0}, {0, 1, 1}},
                            {'<', '<', '<'}, {10, 4, 8});
  {
    SCOPED_TRACE("chain x0 = 2 x1 + 1, x1 = 3 x2");
    mipwork mw(d);
    prewmodel *w = mw.w();
    std::vector<int32_t> map = {1, 2, -1};
    std::vector<double> mult = {2, 3, 1};
    std::vector<double> cnst = {1, 0, 0};
    const std::vector<int32_t> list = {0, 1};
    int32_t out = -1;
    ASSERT_EQ(
        preelimcols(w, mw.env(), 2, list.data(), map.data(), mult.data(), cnst.data(), 1, &out), 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(map[0], 2);
    EXPECT_EQ(mult[0], 6.0);
    EXPECT_EQ(cnst[0], 1.0);
    EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
    EXPECT_EQ(w->colcnt[1], PRE_COLSUBST);
    // Row 0: 6 x2 + 1 + x2 <= 10; row 1: 3 x2 - 6 x2 - 1 <= 4; row 2: 3 x2 + x2 <= 8.
    EXPECT_EQ(coefof(w, 0, 2), 7.0);
    EXPECT_EQ(w->rhs[0], 9.0);
    EXPECT_EQ(coefof(w, 1, 2), -3.0);
    EXPECT_EQ(w->rhs[1], 5.0);
    EXPECT_EQ(coefof(w, 2, 2), 4.0);
    EXPECT_EQ(w->ndelcols, 2);
    EXPECT_EQ(wcheck(w), "");
    ASSERT_NE(w->records, nullptr);
    const auto *r = static_cast<const prek02 *>(w->records->payload);
    EXPECT_EQ(w->records->kind, 2);
    EXPECT_EQ(r->keptbnd, 1) << "the eliminated column's bounds stay in its record";
    EXPECT_EQ(r->keptub, 10.0);
    // Activities stay current: the row sums equal a fresh computation.
    std::vector<double> mx(w->rowmaxact, w->rowmaxact + 3), mn(w->rowminact, w->rowminact + 3);
    prerowact(w, mw.env(), 0, nullptr);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(mx[i], w->rowmaxact[i], 1e-12) << i;
      EXPECT_NEAR(mn[i], w->rowminact[i], 1e-12) << i;
    }
  }
  {
    SCOPED_TRACE("two-cycle");
    mipwork mw(d);
    prewmodel *w = mw.w();
    std::vector<int32_t> map = {1, 0, -1};
    const std::vector<int32_t> list = {0, 1};
    int32_t out = -1;
    ASSERT_EQ(preelimcols(w, mw.env(), 2, list.data(), map.data(), nullptr, nullptr, 1, &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], -1);
    EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
    EXPECT_EQ(w->colcnt[1], 2);
    EXPECT_EQ(coefof(w, 1, 1), 0.0) << "x1 - x1 cancels in row 1";
    EXPECT_EQ(w->rowcnt[1], 0);
    EXPECT_EQ(wcheck(w), "");
  }
}

TEST(PreElimCols, NothingListedOrEverythingRefusedChangesNothing) {
  const premodeldef d = def({1, 1, 1}, {0, 0, 0}, {10, 10, 10}, {{1, 1, 1}}, {'<'}, {10});
  mipwork mw(d);
  prewmodel *w = mw.w();
  std::vector<int32_t> map = {1, -1, -1};
  int32_t out = -1;
  ASSERT_EQ(preelimcols(w, mw.env(), 0, nullptr, map.data(), nullptr, nullptr, 1, &out), 0);
  EXPECT_EQ(out, 0);
  w->colflags[0] |= PRE_FPRIO;
  std::vector<double> mult = {1e-20, 1, 1};
  std::vector<double> cnst = {0, 0, 0};
  ASSERT_EQ(preelimcols(w, mw.env(), -1, nullptr, map.data(), nullptr, nullptr, 1, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(map[0], -1) << "a refused column's map entry is -1";
  w->colflags[0] &= ~PRE_FPRIO;
  map[0] = 1;
  ASSERT_EQ(preelimcols(w, mw.env(), -1, nullptr, map.data(), mult.data(), cnst.data(), 1, &out),
            0);
  EXPECT_EQ(out, 0) << "a multiplier beyond the limit is refused";
  EXPECT_EQ(w->rowcnt[0], 3);
  EXPECT_EQ(w->ndelcols, 0);
  EXPECT_EQ(w->records, nullptr);
}

TEST(PreElimCols, SosMembersOnOneColumn) {
  struct soscase {
    const char *name;
    double lb1, ub1;
    int rc;
  };
  for (const soscase &c : {soscase{"fixed at zero", 0, 5, 0}, soscase{"infeasible", 1, 2, 3}}) {
    SCOPED_TRACE(c.name);
    premodeldef d =
        def({-1, -1, -1}, {0, c.lb1, 0}, {5, c.ub1, 5}, {{1, 1, 1}}, {'<'}, {8}, {'I', 'I', 'I'});
    d.sos = {{1, {0, 1, 2}}};
    mipwork mw(d);
    prewmodel *w = mw.w();
    std::vector<int32_t> map = {1, -1, -1};
    int32_t out = -1;
    const int32_t col = 0;
    ASSERT_EQ(preelimcols(w, mw.env(), 1, &col, map.data(), nullptr, nullptr, 1, &out), c.rc);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(w->nsos, 1);
    if (c.rc == 3) {
      EXPECT_EQ(w->infidx, 0);
      continue;
    }
    EXPECT_EQ(w->sosend[0] - w->sosbeg[0], 2) << "the set keeps one copy";
    EXPECT_EQ(w->lb[1], 0.0);
    EXPECT_EQ(w->ub[1], 0.0);
    EXPECT_NE(w->colflags[1] & PRE_FSOS1, 0);
  }
}

TEST(PreElimCols, QuadraticObjectiveFollowsAndTheParameterKeepsItOut) {
  // 3 x0 x1 + x0 with x0 = x1: a diagonal term of x1 with twice the off-diagonal value.
  premodeldef d = def({1, 0, 1}, {0, 0, 0}, {4, 4, 4}, {{1, -1, 0}, {0, 1, 1}}, {'=', '<'}, {0, 5});
  d.qobj = {{0, 1, 3.0}};
  {
    mipwork mw(d);
    prewmodel *w = mw.w();
    ASSERT_NE(w->qdiag, nullptr);
    const double off = w->qval[w->qbeg[0]];
    std::vector<int32_t> map = {1, -1, -1};
    int32_t out = -1;
    const int32_t col = 0;
    ASSERT_EQ(preelimcols(w, mw.env(), 1, &col, map.data(), nullptr, nullptr, 1, &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(w->qdiag[1], 2 * off);
    EXPECT_EQ(w->qcnt[1], 0);
    EXPECT_EQ(w->qcnt[0], 0);
    EXPECT_EQ(w->colflags[0] & PRE_FQOBJ, 0);
    EXPECT_NE(w->qsubstflag[0], 0);
  }
  {
    mipwork mw(d, {{"ZELV_PAR_PREQSUBST", 0}});
    prewmodel *w = mw.w();
    std::vector<int32_t> map = {1, -1, -1};
    int32_t out = -1;
    const int32_t col = 0;
    ASSERT_EQ(preelimcols(w, mw.env(), 1, &col, map.data(), nullptr, nullptr, 1, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(w->colcnt[0], 1);
  }
}

// ---- substitution through equality rows ----

struct substcase {
  const char *name;
  premodeldef def;
  int32_t delcols;             // columns eliminated
  int32_t delrows;             // rows deleted
  int status;                  // 0 or 3
  std::vector<double> lb, ub;  // bounds afterwards (empty: not checked)
};

std::vector<substcase> substcases() {
  const std::vector<char> II = {'I', 'I'};
  return {
      {"2x + 4y = 6 eliminates x",
       def({1, -1}, {0, 0}, {10, 10}, {{2, 4}, {1, 1}}, {'=', '<'}, {6, 9}, II),
       1,
       1,
       0,
       {0, 0},
       {10, 1}},
      {"2x + 3y = 6 is left",
       def({1, -1}, {0, 0}, {10, 10}, {{2, 3}, {1, 1}}, {'=', '<'}, {6, 9}, II),
       0,
       0,
       0,
       {},
       {}},
      {"right-hand side 5e-7 is left",
       def({1, -1}, {0, 0}, {10, 10}, {{1, -1}, {1, 1}}, {'=', '<'}, {5e-7, 9}),
       0,
       0,
       0,
       {},
       {}},
      {"right-hand side 0 is used",
       def({1, -1}, {0, 0}, {10, 10}, {{1, -1}, {1, 1}}, {'=', '<'}, {0, 9}),
       1,
       1,
       0,
       {},
       {}},
      {"continuous x = 1 - y with y binary",
       def({1, 2}, {0, 0}, {1, 1}, {{1, 1}, {1, 0}}, {'=', '>'}, {1, 0.5}, {'C', 'B'}),
       1,
       1,
       0,
       {0, 0},
       {1, 1}},
      {"general integer y tightened to [0, 1] first",
       def({1, 2}, {0, 0}, {1, 5}, {{1, 1}, {1, 0}}, {'=', '>'}, {1, 0.5}, {'C', 'I'}),
       1,
       1,
       0,
       {0, 0},
       {1, 1}},
      {"x - y = 0 and y - z = 0: one column",
       def({1, 1, 1}, {0, 0, 0}, {4, 4, 4}, {{1, -1, 0}, {0, 1, -1}, {1, 1, 1}, {1, 0, 1}},
           {'=', '=', '<', '>'}, {0, 0, 6, 1}),
       2,
       2,
       0,
       {},
       {}},
      {"same root twice: x = x is redundant",
       def({1, 1, 0}, {0, 0, 0}, {4, 4, 4}, {{1, -1, 0}, {2, -2, 0}, {1, 0, 1}, {0, 1, 1}},
           {'=', '=', '<', '>'}, {0, 0, 6, 1}),
       1,
       2,
       0,
       {},
       {}},
      {"same root twice: x = x + 3 is infeasible",
       def({1, 1, 0}, {0, 0, 0}, {4, 4, 4}, {{1, -1, 0}, {1, -1, 0}, {1, 0, 1}, {0, 1, 1}},
           {'=', '=', '<', '>'}, {0, 3, 6, 1}),
       0,
       1,
       3,
       {},
       {}},
      {"same root twice: x = 1 - x has no integer solution",
       def({1, 1, 0}, {0, 0, 0}, {1, 1, 4}, {{1, -1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}},
           {'=', '=', '<', '>'}, {0, 1, 6, 1}, {'B', 'B', 'C'}),
       0,
       1,
       3,
       {},
       {}},
      {"2b - y - z = 0 ties y and z to b",
       def({1, -1, 2, 1}, {0, 0, 0, 0}, {1, 1, 1, 3}, {{2, -1, -1, 0}, {0, 1, 0, 1}, {1, 0, 1, 1}},
           {'=', '<', '>'}, {0, 3, 1}, {'B', 'C', 'C', 'I'}),
       2,
       1,
       0,
       {},
       {}},
      {"b + y + z = 1 is not tied",
       def({1, -1, 2}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {0, 1, 1}}, {'=', '<'}, {1, 3},
           {'B', 'C', 'C'}),
       0,
       0,
       0,
       {},
       {}},
  };
}

TEST(PreSubstCols, EachCaseChangesTheModelAsExpectedAndMapsBack) {
  for (const substcase &c : substcases()) {
    SCOPED_TRACE(c.name);
    elimcheck check;
    const double optimum = c.status == 0 ? optimumof(c.def) : 0.0;
    mipwork mw(c.def);
    prewmodel *w = mw.w();
    int status = -1;
    ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(w->ndelcols, c.delcols);
    EXPECT_EQ(w->ndelrows, c.delrows);
    EXPECT_EQ(wcheck(w), "");
    for (size_t j = 0; j < c.lb.size(); ++j) {
      if (w->colcnt[j] < 0) continue;
      EXPECT_EQ(w->lb[j], c.lb[j]) << j;
      EXPECT_EQ(w->ub[j], c.ub[j]) << j;
    }
    EXPECT_EQ(check.bad(), 0);
    if (c.status != 0) continue;
    roundtrip(mw, c.def, optimum);
  }
}

TEST(PreSubstCols, ChainedRowsLeaveOneEntryWhereTheColumnsMet) {
  const substcase c = substcases()[6];
  mipwork mw(c.def);
  prewmodel *w = mw.w();
  int status = -1;
  ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
  int32_t root = -1;
  for (int32_t j = 0; j < 3; ++j) {
    if (w->colcnt[j] >= 0) root = j;
  }
  ASSERT_GE(root, 0);
  EXPECT_EQ(w->rowcnt[2], 1);
  EXPECT_EQ(coefof(w, 2, root), 3.0);
  EXPECT_EQ(w->rowcnt[3], 1);
  EXPECT_EQ(std::fabs(coefof(w, 3, root)), 2.0) << "the '>' row is kept as '<'";
}

TEST(PreSubstCols, QuadraticColumnsFollowTheModeAndTheParameter) {
  // x0 - x1 = 0 with x0 in the quadratic objective.
  premodeldef d =
      def({1, -2, 0}, {0, 0, 0}, {4, 4, 4}, {{1, -1, 0}, {0, 1, 1}}, {'=', '<'}, {0, 5});
  d.qobj = {{0, 0, 1.0}};
  struct qcase {
    int mode;
    int qpar;
    int32_t eliminated;  // the column eliminated
  };
  for (const qcase &q : {qcase{2, -1, 0}, qcase{2, 0, 1}, qcase{1, -1, 1}}) {
    SCOPED_TRACE("mode " + std::to_string(q.mode) + " parameter " + std::to_string(q.qpar));
    const double optimum = optimumof(d);
    mipwork mw(d, {{"ZELV_PAR_PREQSUBST", q.qpar}});
    prewmodel *w = mw.w();
    const double diag = w->qdiag[0];
    int status = -1;
    ASSERT_EQ(presubstcols(w, mw.env(), q.mode, w->nrows, nullptr, &status), 0);
    EXPECT_EQ(w->ndelcols, 1);
    EXPECT_EQ(w->colcnt[q.eliminated], PRE_COLSUBST);
    EXPECT_EQ(w->qdiag[1 - q.eliminated], diag);
    EXPECT_EQ(w->qdiag[q.eliminated], 0.0);
    roundtrip(mw, d, optimum);
  }
}

// A multiplier that composes below 1e-8 keeps the row that would make it: x0 = 1e-5 x1 is
// used, x1 = 1e-5 x2 is not.
TEST(PreSubstCols, ComposedMultiplierBelowTheLimitKeepsItsRow) {
  const premodeldef d =
      def({-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1e5, 1e10, 1},
          {{1, -1e-5, 0, 0}, {0, 1, -1e-5, 0}, {0, 1, 1e-5, 0}, {1, 0, 0, 1}, {0, 0, 1e-5, 1}},
          {'=', '=', '<', '<', '<'}, {0, 0, 1e6, 0.5, 1e6});
  mipwork mw(d);
  prewmodel *w = mw.w();
  int status = -1;
  ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(w->colcnt[0], PRE_COLSUBST);
  EXPECT_EQ(w->rowcnt[0], PRE_ROWDELNEG);
  EXPECT_GE(w->colcnt[1], 0) << "x1 stays";
  EXPECT_GE(w->rowcnt[1], 0) << "the row x1 = 1e-5 x2 stays";
  EXPECT_EQ(wcheck(w), "");
  for (const prerec *r = w->records; r != nullptr; r = r->next) {
    if (r->kind != 2) continue;
    const auto *p = static_cast<const prek02 *>(r->payload);
    EXPECT_GE(std::fabs(p->coefs[0]), 1e-8) << "column " << p->col;
  }
}

// x - y = 0 puts x on y (or y on x); x + y = 4 then reads 2 y = 4 and fixes the root at 2: the
// pending column becomes a fixing at 2 as well.
TEST(PreSubstCols, PendingColumnsOfAFixedRootAreFixed) {
  const premodeldef d =
      def({1, 1, -1}, {0, 0, 0}, {10, 10, 10}, {{1, -1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}},
          {'=', '=', '<', '<'}, {0, 4, 5, 6});
  const double optimum = optimumof(d);
  mipwork mw(d);
  prewmodel *w = mw.w();
  int status = -1;
  ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(w->colcnt[0], PRE_COLFIXED);
  EXPECT_EQ(w->colcnt[1], PRE_COLFIXED);
  EXPECT_EQ(w->lb[0], 2.0);
  EXPECT_EQ(w->lb[1], 2.0);
  EXPECT_EQ(wcheck(w), "");
  roundtrip(mw, d, optimum);
}

// x = 1e6 y with x in [0, 1] and y's upper bound 1e-6 + 9e-11: y's bound is tightened to the
// image of x's, so the uncrushed x keeps its bound within the feasibility tolerance.
TEST(PreSubstCols, EliminatedColumnKeepsItsBoundsWhenUncrushed) {
  const premodeldef d = def({0, -1}, {0, -10}, {1, 1e-6 + 9e-11}, {{1, -1e6}, {1, 1}, {0, 1}},
                            {'=', '<', '>'}, {0, 5, -5});
  elimcheck check;
  mipwork mw(d);
  prewmodel *w = mw.w();
  int status = -1;
  ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
  ASSERT_EQ(w->colcnt[0], PRE_COLSUBST);
  EXPECT_LE(w->ub[1], 1e-6 + 1e-12);
  EXPECT_EQ(check.bad(), 0);
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  mw.build(&p, &t);
  ASSERT_NE(p, nullptr);
  ZLVsetintparam(ZLVgetenv(p), "Presolve", 0);
  ASSERT_EQ(ZLVoptimize(p), 0);
  int n = 0;
  ZLVgetintattr(p, "NumVars", &n);
  std::vector<double> y(static_cast<size_t>(n));
  ZLVgetdblattrarray(p, "X", 0, n, y.data());
  std::vector<double> x(2);
  ASSERT_EQ(preuncrushx(ZLVgetenv(mw.model()), t, y.data(), x.data(), 2), 0);
  EXPECT_LE(x[0], 1.0 + 1e-6);
}

// 1000 e + k = 5.0005 with k integer: k is fixed at 5 by e's bounds, e's value 5e-7 is then
// its only value; the row leaves and e must not keep a range that breaks it.
TEST(PreSubstCols, FixedKeptColumnFixesTheEliminatedOne) {
  const premodeldef d =
      def({1, 0}, {0, 0}, {0.0009, 10}, {{1000, 1}, {0, 1}}, {'=', '<'}, {5.0005, 8}, {'C', 'I'});
  const double optimum = optimumof(d);
  mipwork mw(d);
  prewmodel *w = mw.w();
  int status = -1;
  ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_LT(w->rowcnt[0], 0);
  EXPECT_EQ(w->lb[1], 5.0);
  EXPECT_EQ(w->ub[1], 5.0);
  EXPECT_NEAR(w->lb[0], 5e-7, 1e-15);
  EXPECT_NEAR(w->ub[0], 5e-7, 1e-15);
  roundtrip(mw, d, optimum);
}

// y = r with r in [0, 0.5] makes 2b - y - z = 0 force b to 0 (b = 1 needs y = 1): the binary
// row sees y's range [0, 1] but y's root has half of it, so y and z are not tied to b.
TEST(PreSubstCols, BinaryRowReadsThePendingColumnsAtTheirRoots) {
  const premodeldef d = def({-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0.5},
                            {{0, 1, 0, -1}, {2, -1, -1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}},
                            {'=', '=', '<', '>'}, {0, 0, 5, -1}, {'B', 'C', 'C', 'C'});
  const double optimum = optimumof(d);
  EXPECT_EQ(optimum, 0.0);
  mipwork mw(d);
  prewmodel *w = mw.w();
  int status = -1;
  ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
  EXPECT_EQ(w->colcnt[1], PRE_COLSUBST) << "y = r is used";
  roundtrip(mw, d, optimum);
}

// ---- homogeneous doubletons ----

TEST(PreZeroDoubleton, ScalesOneColumnWhenTheRowImpliesItsBounds) {
  struct zcase {
    const char *name;
    premodeldef def;
    int32_t delcols;
  };
  const std::vector<zcase> cases = {
      {"2x - 4y = 0 gives x = 2y",
       def({1, 1}, {0, 0}, {20, 10}, {{2, -4}, {1, 1}}, {'=', '<'}, {0, 9}), 1},
      {"slope 0.0005", def({1, 1}, {0, 0}, {20, 10}, {{2000, -1}, {1, 1}}, {'=', '<'}, {0, 9}), 0},
      {"slope 2000", def({1, 1}, {0, 0}, {1e5, 10}, {{1, -2000}, {1, 1}}, {'=', '<'}, {0, 9}), 0},
      {"right-hand side 1e-9",
       def({1, 1}, {0, 0}, {20, 10}, {{2, -4}, {1, 1}}, {'=', '<'}, {1e-9, 9}), 0},
      {"integer x = 1.5 y is rejected",
       def({1, 1}, {0, 0}, {30, 10}, {{2, -3}, {1, 1}}, {'=', '<'}, {0, 9}, {'I', 'I'}), 0},
      {"integer x = 2 y is accepted",
       def({1, 1}, {0, 0}, {20, 10}, {{1, -2}, {1, 1}}, {'=', '<'}, {0, 9}, {'I', 'I'}), 1},
      {"x's bounds tighter than implied",
       def({1, 1}, {0, 0}, {5, 10}, {{2, -4}, {1, 1}}, {'=', '<'}, {0, 9}), 1},
      {"chain x = 2y, y = 3z",
       def({1, 1, 1}, {0, 0, 0}, {60, 30, 10}, {{1, -2, 0}, {0, 1, -3}, {1, 1, 1}}, {'=', '=', '<'},
           {0, 0, 20}),
       2},
  };
  for (const zcase &c : cases) {
    SCOPED_TRACE(c.name);
    elimcheck check;
    const double optimum = optimumof(c.def);
    mipwork mw(c.def);
    prewmodel *w = mw.w();
    ASSERT_EQ(prezerodoubleton(mw.env(), w), 0);
    EXPECT_EQ(w->ndelcols, c.delcols);
    EXPECT_EQ(wcheck(w), "");
    EXPECT_EQ(check.bad(), 0);
    roundtrip(mw, c.def, optimum);
  }
}

// x - 2y = 0 with x^2 + y^2 <= 5: y = x / 2 and the constraint in x alone; the optimum of
// -x - y is -3 at (2, 1), with presolve as without.
TEST(PreZeroDoubleton, QuadraticConstraintModelKeepsItsOptimum) {
  for (int presolve : {0, 1, 2}) {
    SCOPED_TRACE("Presolve " + std::to_string(presolve));
    premodel pm(def({-1, -1}, {0, 0}, {10, 10}, {{1, -2}}, {'='}, {0}));
    ZLVmodel *m = pm.model();
    int ind[2] = {0, 1};
    double one[2] = {1, 1};
    ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, ind, ind, one, '<', 5.0, "disc"), 0);
    ZLVsetintparam(pm.env(), "Presolve", presolve);
    ASSERT_EQ(ZLVoptimize(m), 0);
    int status = 0;
    ZLVgetintattr(m, "Status", &status);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    double v = 0;
    double x[2] = {0, 0};
    ZLVgetdblattr(m, "ObjVal", &v);
    ZLVgetdblattrarray(m, "X", 0, 2, x);
    EXPECT_NEAR(v, -3.0, 1e-5);
    EXPECT_NEAR(x[0], 2 * x[1], 1e-6);
    EXPECT_LE(x[0] * x[0] + x[1] * x[1], 5.0 + 1e-6);
  }
}

// ---- seeded soundness ----

// Tiny integer models of both senses with doubleton equalities, equalities tied to a binary,
// rows of every sense and some SOS sets: after the substitutions the enumerated optimum is the
// original's and the uncrushed point is feasible.
TEST(PreSubstCols, SeededTinyModelsKeepTheirOptimum) {
  int checked = 0;
  int32_t eliminated = 0;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int n = pick(4, 6);
    premodeldef d;
    d.sense = pick(0, 1) == 0 ? 1 : -1;
    for (int j = 0; j < n; ++j) {
      const bool bin = pick(0, 2) == 0;
      d.obj.push_back(pick(-5, 5));
      d.lb.push_back(bin ? 0 : pick(-2, 1));
      d.ub.push_back(bin ? 1 : d.lb.back() + pick(1, 3));
      d.types.push_back(bin ? 'B' : 'I');
    }
    const int m = pick(3, 6);
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(static_cast<size_t>(n), 0.0);
      const int kind = pick(0, 3);
      if (kind == 0) {
        // Doubleton equality with a planted solution.
        const int a = pick(0, n - 1);
        int b = pick(0, n - 1);
        if (b == a) b = (a + 1) % n;
        row[a] = pick(1, 3) * (pick(0, 1) == 0 ? 1 : -1);
        row[b] = pick(1, 4) * (pick(0, 1) == 0 ? 1 : -1);
        const double xa = pick(static_cast<int>(d.lb[a]), static_cast<int>(d.ub[a]));
        const double xb = pick(static_cast<int>(d.lb[b]), static_cast<int>(d.ub[b]));
        d.rows.push_back(row);
        d.senses.push_back('=');
        d.rhs.push_back(row[a] * xa + row[b] * xb);
        continue;
      }
      if (kind == 1) {
        // a b - sum of others = 0 with the others' swing the binary's.
        int b = -1;
        for (int j = 0; j < n; ++j) {
          if (d.types[j] == 'B') b = j;
        }
        if (b >= 0) {
          const int o1 = (b + 1) % n;
          const int o2 = (b + 2) % n;
          const double w1 = d.ub[o1] - d.lb[o1];
          const double w2 = d.ub[o2] - d.lb[o2];
          row[b] = w1 + w2;
          row[o1] = -1;
          row[o2] = -1;
          d.rows.push_back(row);
          d.senses.push_back('=');
          d.rhs.push_back(-d.lb[o1] - d.lb[o2]);
          continue;
        }
      }
      for (int j = 0; j < n; ++j) row[j] = pick(0, 2) == 0 ? pick(-3, 3) : 0;
      d.rows.push_back(row);
      const char s = "<>="[pick(0, 2)];
      d.senses.push_back(s == '=' ? '<' : s);
      d.rhs.push_back(pick(-3, 6));
    }
    // Some models carry an SOS set of type 1 over two columns that no row ties together.
    if (pick(0, 2) == 0) d.sos = {{1, {n - 2, n - 1}}};
    const enumerated original = enumeratefull(d);
    elimcheck check;
    mipwork mw(d);
    prewmodel *w = mw.w();
    ASSERT_NE(w, nullptr);
    int status = -1;
    ASSERT_EQ(presubstcols(w, mw.env(), 0, w->nrows, nullptr, &status), 0);
    EXPECT_EQ(wcheck(w), "");
    EXPECT_EQ(check.bad(), 0);
    eliminated += w->ndelcols;
    if (original.value == NOPOINT) continue;
    ASSERT_EQ(status, 0) << "a feasible model is not infeasible";
    ++checked;
    roundtrip(mw, d, original.value);
  }
  EXPECT_GE(checked, 25);
  EXPECT_GE(eliminated, 25) << "the models reach the substitutions";
}

}  // namespace
}  // namespace zelvon::test
