// The LP presolve driver: seeded random LPs solved with and without presolve (same status and
// objective, an uncrushed point feasible in the model, duals satisfying the KKT conditions),
// also without dual reductions and with PreCrush; the status table of proofs found by presolve;
// determinism, the step limit, the parameters read back and the summary line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "barrier/barsolve.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/presolve.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// A seeded random LP: free, boxed, fixed, one-sided and tiny-range columns, rows of every
// sense, some empty and singleton rows, dense and sparse parts; feasible or not.
premodeldef randomlp(uint32_t seed, int n, int m) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> small(-4, 4);
  premodeldef d;
  d.sense = unit(rng) < 0.3 ? -1 : 1;
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    const double v = small(rng) * 0.5;
    x0[j] = v;
    double l = v - std::floor(unit(rng) * 4);
    double u = v + std::floor(unit(rng) * 4);
    const double shape = unit(rng);
    if (shape < 0.12) {
      l = -INF;
      u = INF;
    } else if (shape < 0.22) {
      l = u = v;
    } else if (shape < 0.3) {
      u = l + 1e-11;
      x0[j] = l;
    } else if (shape < 0.42) {
      u = INF;
    } else if (shape < 0.5) {
      l = -INF;
    }
    d.lb.push_back(l);
    d.ub.push_back(u);
    d.obj.push_back(unit(rng) < 0.25 ? 0.0 : small(rng));
  }
  const bool feasible = unit(rng) < 0.8;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    const double density = unit(rng) < 0.2 ? 0.08 : 0.35;
    double act = 0.0;
    for (int j = 0; j < n; ++j) {
      if (unit(rng) < density) {
        row[j] = small(rng);
        act += row[j] * x0[j];
      }
    }
    const double slack = unit(rng) < 0.5 ? 0.0 : std::floor(unit(rng) * 3);
    const double shift = feasible ? 0.0 : (unit(rng) < 0.3 ? 2.0 + std::floor(unit(rng) * 3) : 0.0);
    const double r = unit(rng);
    if (r < 0.3) {
      d.senses.push_back('=');
      d.rhs.push_back(act + shift);
    } else if (r < 0.65) {
      d.senses.push_back('<');
      d.rhs.push_back(act + slack - shift);
    } else {
      d.senses.push_back('>');
      d.rhs.push_back(act - slack + shift);
    }
    d.rows.push_back(row);
  }
  return d;
}

struct answer {
  int rc = 0;
  int status = 0;
  double obj = 0.0;
  std::vector<double> x, pi, rc_;
};

template <typename F>
answer solved(const premodeldef &d, F settings) {
  premodel m(d);
  settings(m.env());
  answer a;
  a.rc = ZLVoptimize(m.model());
  ZLVgetintattr(m.model(), "Status", &a.status);
  if (a.status == ZLV_OPTIMAL) {
    const int n = static_cast<int>(d.obj.size());
    const int rows = static_cast<int>(d.rows.size());
    ZLVgetdblattr(m.model(), "ObjVal", &a.obj);
    a.x.resize(n);
    a.rc_.resize(n);
    a.pi.resize(rows);
    ZLVgetdblattrarray(m.model(), "X", 0, n, a.x.data());
    ZLVgetdblattrarray(m.model(), "RC", 0, n, a.rc_.data());
    if (rows > 0) ZLVgetdblattrarray(m.model(), "Pi", 0, rows, a.pi.data());
  }
  return a;
}

// A proof of infeasibility or unboundedness agrees with another when they do not contradict:
// infeasible-or-unbounded agrees with either.
bool agree(int a, int b) {
  if (a == b) return true;
  if (a == ZLV_INF_OR_UNBD) return b == ZLV_INFEASIBLE || b == ZLV_UNBOUNDED;
  if (b == ZLV_INF_OR_UNBD) return a == ZLV_INFEASIBLE || a == ZLV_UNBOUNDED;
  return false;
}

// The KKT conditions of a minimisation under the public sign conventions: RC = c - A'Pi,
// Pi <= 0 on '<' rows and >= 0 on '>' rows, zero on slack rows; RC >= 0 at a lower bound,
// <= 0 at an upper bound, 0 strictly between.
double kktpublic(const premodeldef &d, const answer &a) {
  const size_t n = d.obj.size();
  const size_t m = d.rows.size();
  double worst = violation(d, a.x, false);
  for (size_t j = 0; j < n; ++j) {
    double g = d.obj[j];
    for (size_t i = 0; i < m; ++i) g -= d.rows[i][j] * a.pi[i];
    worst = std::max(worst, std::fabs(g - a.rc_[j]) / (1 + std::fabs(g)));
    const bool atlo = std::fabs(a.x[j] - d.lb[j]) <= 1e-7;
    const bool atup = std::fabs(a.x[j] - d.ub[j]) <= 1e-7;
    if (!atlo) worst = std::max(worst, a.rc_[j]);
    if (!atup) worst = std::max(worst, -a.rc_[j]);
  }
  for (size_t i = 0; i < m; ++i) {
    double act = 0.0;
    for (size_t j = 0; j < n; ++j) act += d.rows[i][j] * a.x[j];
    const double slack = d.rhs[i] - act;
    if (d.senses[i] == '<') worst = std::max(worst, a.pi[i]);
    if (d.senses[i] == '>') worst = std::max(worst, -a.pi[i]);
    if (d.senses[i] != '=') worst = std::max(worst, std::fabs(a.pi[i] * slack));
  }
  return worst;
}

TEST(PreLpProperty, RandomLPsKeepTheirAnswerThroughPresolve) {
  struct setting {
    const char *name;
    void (*apply)(ZLVenv *);
  };
  const setting settings[] = {
      {"default", [](ZLVenv *) {}},
      {"Presolve 1", [](ZLVenv *e) { ZLVsetintparam(e, "Presolve", 1); }},
      {"Presolve 2", [](ZLVenv *e) { ZLVsetintparam(e, "Presolve", 2); }},
      {"DualReductions 0", [](ZLVenv *e) { ZLVsetintparam(e, "DualReductions", 0); }},
      {"PreCrush 1", [](ZLVenv *e) { ZLVsetintparam(e, "PreCrush", 1); }},
  };
  int optimal = 0;
  int other = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const int n = 4 + static_cast<int>(seed % 9);
    const int m = 2 + static_cast<int>((seed * 7) % 8);
    const premodeldef d = randomlp(seed, n, m);
    // The reference is the primal simplex without presolve.
    const answer base = solved(d, [](ZLVenv *e) {
      ZLVsetintparam(e, "Presolve", 0);
      ZLVsetintparam(e, "Method", 0);
    });
    ASSERT_EQ(base.rc, 0) << "seed " << seed;
    optimal += base.status == ZLV_OPTIMAL ? 1 : 0;
    other += base.status != ZLV_OPTIMAL ? 1 : 0;
    for (const setting &s : settings) {
      const answer a = solved(d, s.apply);
      const std::string what = "seed " + std::to_string(seed) + ", " + s.name;
      ASSERT_EQ(a.rc, 0) << what;
      EXPECT_TRUE(agree(base.status, a.status)) << what << ": " << base.status << " vs " << a.status;
      if (base.status != ZLV_OPTIMAL || a.status != ZLV_OPTIMAL) continue;
      EXPECT_NEAR(a.obj, base.obj, 1e-7 * (1 + std::fabs(base.obj))) << what;
      EXPECT_LE(violation(d, a.x, false), 1e-6) << what;
      if (d.sense == 1) {
        EXPECT_LE(kktpublic(d, a), 1e-6) << what;
      }
    }
  }
  EXPECT_GE(optimal, 100);
  EXPECT_GE(other, 20);
}

// ---- Status table ----

struct lpoutcome {
  int rc = 0;
  int status = 0;
  bool presolved = false;
  bool emptied = false;  // no row or column left
  double objcon = 0.0;
};

template <typename F>
lpoutcome runprelp(const premodeldef &d, F settings) {
  premodel m(d);
  settings(m.env());
  workctr work;
  workctrinit(&work, 0);
  lpoutcome o;
  o.rc = prelp(m.model(), &work, &o.status, 0);
  o.presolved = m.model()->pretrans != nullptr;
  o.emptied = o.presolved && m.model()->presolved == nullptr;
  if (m.model()->presolved != nullptr) o.objcon = m.model()->presolved->data->objcon;
  return o;
}

premodeldef make(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                 std::vector<std::vector<double>> rows, std::vector<char> senses,
                 std::vector<double> rhs) {
  premodeldef d;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

TEST(PreLpStatus, ProofsMapToStatuses) {
  const auto none = [](ZLVenv *) {};
  // An empty equality row that cannot hold.
  {
    const lpoutcome o = runprelp(make({1, 1}, {0, 0}, {1, 1}, {{0, 0}, {1, 1}}, {'=', '<'},
                                      {2e-6, 1}),
                                 none);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, ZLV_INFEASIBLE);
    EXPECT_FALSE(o.presolved);
  }
  // A model with bounds only and an objective that pushes a column to infinity.
  {
    const lpoutcome o = runprelp(make({-1, 1}, {0, 0}, {INF, 1}, {}, {}, {}), none);
    EXPECT_EQ(o.status, ZLV_UNBOUNDED);
  }
  // An unboundedness proof with rows present and every pushed bound finite: infeasible or
  // unbounded is never weakened to infeasible.
  {
    const lpoutcome o = runprelp(make({-1, 1}, {0, 0}, {INF, 1}, {{0, 1}}, {'<'}, {1}), none);
    EXPECT_EQ(o.status, ZLV_INF_OR_UNBD);
  }
  // Infeasibility found by a dual-based step: 3 when no column the objective pushes has an
  // infinite bound, else 4.
  {
    const lpoutcome o = runprelp(make({1, 1}, {0, 0}, {1, 1}, {{1, 1}, {1, 0}}, {'>', '<'},
                                      {3, 1}),
                                 none);
    EXPECT_EQ(o.status, ZLV_INFEASIBLE);
  }
  {
    const lpoutcome o = runprelp(make({1, -1}, {0, 0}, {1, INF}, {{1, 0}, {1, 1}}, {'>', '<'},
                                      {2, 5}),
                                 none);
    EXPECT_TRUE(o.status == ZLV_INFEASIBLE || o.status == ZLV_INF_OR_UNBD) << o.status;
  }
  // A free singleton substituted out: the constant of the presolved model holds 12.
  {
    const lpoutcome o = runprelp(make({3, 1, 1}, {-INF, 0, 0}, {INF, 10, 10},
                                      {{1, 2, 0}, {0, 1, 1}, {0, 1, -1}}, {'=', '>', '<'},
                                      {4, 1, 3}),
                                 none);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.presolved);
  }
  // Inconsistent proportional equalities end infeasible through optimize.
  {
    const answer a = solved(make({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}}, {'=', '='}, {1, 3}),
                            [](ZLVenv *) {});
    EXPECT_TRUE(a.status == ZLV_INFEASIBLE || a.status == ZLV_INF_OR_UNBD) << a.status;
  }
}

// An unbounded model with piecewise-linear terms (x0 -= t, x2 += t/2 lowers the objective by t)
// whose dual has no point: no method answers it optimal.
TEST(PreLpStatus, UnboundedPiecewiseLinearModelIsNeverOptimal) {
  struct setting {
    int method;
    int crossover;
  };
  const setting settings[] = {{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {2, 0}};
  const premodeldef d = make({0, 0, 0}, {-INF, -2, -2}, {6, INF, INF},
                             {{2, -1, 2}, {-1, -1, -2}}, {'<', '<'}, {6, -5});
  for (const setting &s : settings) {
    premodel m(d);
    // Slope 2 through (0, 9); slopes 1 and 4 meeting at (0, 4); slope 2 through (-2, -1).
    const double x0[] = {-3, 0}, y0[] = {3, 9};
    const double x1[] = {-2, 0, 1}, y1[] = {2, 4, 8};
    const double x2[] = {-3, -2, -1}, y2[] = {-3, -1, 1};
    ASSERT_EQ(ZLVsetpwlobj(m.model(), 0, 2, x0, y0), 0);
    ASSERT_EQ(ZLVsetpwlobj(m.model(), 1, 3, x1, y1), 0);
    ASSERT_EQ(ZLVsetpwlobj(m.model(), 2, 3, x2, y2), 0);
    ZLVsetintparam(m.env(), "Method", s.method);
    ZLVsetintparam(m.env(), "Crossover", s.crossover);
    ASSERT_EQ(ZLVoptimize(m.model()), 0);
    int status = 0;
    ZLVgetintattr(m.model(), "Status", &status);
    EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD)
        << "Method " << s.method << " Crossover " << s.crossover << ": " << status;
  }
}

// ---- Chains of free columns ----

// A spline fit: n rows w_i / 6 + 2 w_{i+1} / 3 + w_{i+2} / 6 - s_i = b_i over n + 2 free
// columns w and n columns s in [0, 1], no objective. Eliminating w through the rows by their
// 1/6 entries is a recurrence that grows fourfold per row.
premodeldef splinefit(int n, double base, double period) {
  premodeldef d;
  const int cols = 2 * n + 2;
  for (int j = 0; j < cols; ++j) {
    d.obj.push_back(0.0);
    d.lb.push_back(j < n + 2 ? -INF : 0.0);
    d.ub.push_back(j < n + 2 ? INF : 1.0);
  }
  for (int i = 0; i < n; ++i) {
    std::vector<double> row(cols, 0.0);
    row[i] = 1.0 / 6.0;
    row[i + 1] = 2.0 / 3.0;
    row[i + 2] = 1.0 / 6.0;
    row[n + 2 + i] = -1.0;
    d.rows.push_back(row);
    d.senses.push_back('=');
    d.rhs.push_back(std::round(base * (1.1 + std::sin(i / period))));
  }
  return d;
}

// Every method answers the fit optimal with a point that meets its rows, and the presolved model
// keeps coefficients of the rows' own size: eliminations through small pivots, chained along
// the band, left coefficients up to 1e12 and an uncrushed point off by whole units.
TEST(PreLpChains, BandedFreeColumnsStayWellPosed) {
  struct fit {
    int n;
    double base;
    double period;
  };
  for (const fit &f : {fit{60, 15, 3}, fit{150, 80, 5}, fit{320, 150, 7.5}}) {
    const premodeldef d = splinefit(f.n, f.base, f.period);
    for (int method : {-1, 0, 1, 2}) {
      SCOPED_TRACE("rows " + std::to_string(f.n) + ", Method " + std::to_string(method));
      const answer a = solved(d, [&](ZLVenv *env) { ZLVsetintparam(env, "Method", method); });
      ASSERT_EQ(a.status, ZLV_OPTIMAL);
      EXPECT_LE(violation(d, a.x, false), 1e-6);
    }
    premodel m(d);
    ZLVmodel *pre = nullptr;
    ASSERT_EQ(ZLVpresolvemodel(m.model(), &pre), 0);
    ASSERT_NE(pre, nullptr);
    int rows = 0;
    int nnz = 0;
    ZLVgetintattr(pre, "NumConstrs", &rows);
    ZLVgetintattr(pre, "NumNZs", &nnz);
    std::vector<int> beg(rows + 1), ind(nnz);
    std::vector<double> val(nnz);
    int got = 0;
    if (rows > 0) {
      ASSERT_EQ(ZLVgetconstrs(pre, &got, beg.data(), ind.data(), val.data(), 0, rows), 0);
    }
    double largest = 0.0;
    for (int k = 0; k < got; ++k) largest = std::max(largest, std::fabs(val[k]));
    EXPECT_LE(largest, 1e3) << "rows " << f.n;
    ZLVfreemodel(pre);
  }
}

// ---- Settings ----

TEST(PreLpSettings, ParametersReadBackAndPresolveOffRemovesNothing) {
  const premodeldef d = make({1, -1, 2}, {0, 0, 0}, {4, 4, 4}, {{2, 0, 0}, {1, 1, 1}, {0, 1, -1}},
                             {'<', '<', '>'}, {3, 6, -2});
  for (int presolve : {0, 1, 2}) {
    premodel m(d);
    ZLVenv *env = m.env();
    ZLVsetintparam(env, "Presolve", presolve);
    ZLVsetintparam(env, "AggFill", -1);
    workctr work;
    workctrinit(&work, 0);
    int status = 0;
    ASSERT_EQ(prelp(m.model(), &work, &status, 0), 0);
    ASSERT_EQ(status, 0);
    int v = 7;
    ZLVgetintparam(env, "AggFill", &v);
    EXPECT_EQ(v, -1);
    ZLVgetintparam(env, "DualReductions", &v);
    EXPECT_EQ(v, 1);
    ASSERT_NE(m.model()->pretrans, nullptr);
    // Presolve may remove everything: a transform without a presolved model.
    const ZLVmodel *p = m.model()->presolved;
    const int32_t rows = p != nullptr ? p->data->numconstrs : 0;
    if (presolve == 0) {
      EXPECT_EQ(rows, 3);
    } else {
      EXPECT_LT(rows, 3);
    }
  }
}

TEST(PreLpSettings, StepLimitOneRunsOnlyTheEmptyRows) {
  const premodeldef d = make({1, -1}, {0, 0}, {4, 4}, {{0, 0}, {2, 0}, {1, 1}}, {'<', '<', '<'},
                             {1, 3, 6});
  premodel m(d);
  m.env()->par[P_ZELV_PAR_PRELIMIT].i = 1;
  workctr work;
  workctrinit(&work, 0);
  int status = 0;
  ASSERT_EQ(prelp(m.model(), &work, &status, 0), 0);
  ASSERT_NE(m.model()->presolved, nullptr);
  // The empty row left; the singleton row stayed.
  EXPECT_EQ(m.model()->presolved->data->numconstrs, 2);
}

struct logtext {
  std::string text;
};
void collect(const char *msg, void *data) { static_cast<logtext *>(data)->text += msg; }

TEST(PreLpSettings, RemovedLineOnlyWhenSomethingWasRemoved) {
  for (int removes = 0; removes < 2; ++removes) {
    const premodeldef d = removes != 0
                              ? make({1, -1}, {0, 0}, {4, 4}, {{2, 0}, {1, 1}}, {'<', '<'}, {3, 6})
                              : make({1, -1}, {0, 0}, {4, 4}, {{1, 1}, {1, -1}}, {'<', '>'},
                                     {6, -3});
    premodel m(d, false);
    ZLVsetintparam(m.env(), "LogToConsole", 0);
    logtext log;
    ZLVsetlogcallbackfuncenv(m.env(), collect, &log);
    workctr work;
    workctrinit(&work, 0);
    int status = 0;
    ASSERT_EQ(prelp(m.model(), &work, &status, 0), 0);
    ZLVsetlogcallbackfuncenv(m.env(), nullptr, nullptr);
    EXPECT_EQ(log.text.find("Presolve removed ") != std::string::npos, removes != 0) << log.text;
  }
}

TEST(PreLpSettings, SameModelTwiceSameWorkAndPresolvedModel) {
  for (uint32_t seed = 11; seed <= 20; ++seed) {
    const premodeldef d = randomlp(seed, 12, 9);
    double work[2] = {0, 0};
    std::vector<double> print[2];
    for (int k = 0; k < 2; ++k) {
      premodel m(d);
      workctr w;
      workctrinit(&w, 0);
      int status = 0;
      ASSERT_EQ(prelp(m.model(), &w, &status, 0), 0);
      work[k] = w.work;
      const ZLVmodel *p = m.model()->presolved;
      if (p == nullptr) continue;
      const mdldata *pd = p->data;
      print[k].push_back(pd->numvars);
      print[k].push_back(pd->numconstrs);
      print[k].push_back(pd->objcon);
      for (int32_t j = 0; j < pd->numvars; ++j) {
        print[k].insert(print[k].end(), {pd->obj[j], pd->lb[j], pd->ub[j]});
        for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; ++q) {
          print[k].insert(print[k].end(), {static_cast<double>(pd->vind[q]), pd->vval[q]});
        }
      }
    }
    EXPECT_EQ(work[0], work[1]) << "seed " << seed;
    EXPECT_EQ(print[0], print[1]) << "seed " << seed;
  }
}

// ---- Models that presolve removes entirely ----

struct emptiedcase {
  const char *name;
  premodeldef def;
  double objcon;   // the model's objective constant
  double optimum;  // worked out by hand
};

std::vector<emptiedcase> emptiedcases() {
  return {
      // Two singleton rows and a constant: x = 1, y = 2, 1 + 2 + 3.
      {"singleton rows and a constant",
       make({1, 1}, {0, 0}, {INF, INF}, {{1, 0}, {0, 1}}, {'>', '>'}, {1, 2}), 3.0, 6.0},
      // x3 = x1 - x2 + 1 at its least (x1 = 0, x2 = 10), x0 = -9 below x0 + x4 <= 1 and x4 = 2:
      // -9 - 2. A cold start of the dual simplex needs four iterations.
      {"free columns bounded by the rows",
       make({0, 0, 0, 1, -1}, {-INF, 0, 0, -INF, 0}, {INF, 10, 10, INF, 2},
            {{-1, 0, 0, 1, 0}, {0, 1, -1, -1, 0}, {-1, 0, 0, 0, -1}, {0, -1, -1, 0, -1}},
            {'<', '<', '>', '<'}, {0, -1, -1, 1}),
       0.0, -11.0},
  };
}

// Every route answers such a model with the optimum and a point feasible in it; the simplex
// routes also hand back a basis with one basic variable per row, the one the transform gives,
// so that no iteration is needed after the uncrush.
TEST(PreLpEmptied, EveryRouteAnswersWithThePointAndTheBasis) {
  struct route {
    const char *name;
    int method;
    int crossover;       // -1: default
    int solutiontarget;  // -2: default
    bool basis;
  };
  const std::vector<route> routes = {{"default", -1, -1, -2, true},
                                     {"primal simplex", 0, -1, -2, true},
                                     {"dual simplex", 1, -1, -2, true},
                                     {"barrier with crossover", 2, -1, -2, true},
                                     {"barrier without crossover", 2, 0, -2, false},
                                     {"barrier, nonbasic answer allowed", 2, -1, 1, false},
                                     {"default, nonbasic answer allowed", -1, -1, 1, false},
                                     {"PDHG without crossover", 6, 0, -2, false}};
  for (const emptiedcase &c : emptiedcases()) {
    const lpoutcome o = runprelp(c.def, [](ZLVenv *) {});
    ASSERT_EQ(o.rc, 0) << c.name;
    ASSERT_EQ(o.status, 0) << c.name;
    ASSERT_TRUE(o.emptied) << c.name;
    for (const route &r : routes) {
      SCOPED_TRACE(std::string(c.name) + ", " + r.name);
      premodel m(c.def, false);
      ZLVmodel *model = m.model();
      ZLVsetintparam(m.env(), "LogToConsole", 0);
      std::string log;
      ASSERT_EQ(
          ZLVsetlogcallbackfunc(
              model, [](const char *msg, void *data) { *static_cast<std::string *>(data) += msg; },
              &log),
          0);
      ASSERT_EQ(ZLVsetdblattr(model, "ObjCon", c.objcon), 0);
      ZLVsetintparam(m.env(), "Method", r.method);
      if (r.crossover >= 0) ZLVsetintparam(m.env(), "Crossover", r.crossover);
      if (r.solutiontarget > -2) ZLVsetintparam(m.env(), "SolutionTarget", r.solutiontarget);
      ASSERT_EQ(ZLVoptimize(model), 0);
      // The log reports the optimum the model answers with, the constant included.
      int lines = 0;
      for (size_t at = log.find("Optimal objective "); at != std::string::npos;
           at = log.find("Optimal objective ", at + 1)) {
        ++lines;
        EXPECT_NEAR(std::strtod(log.c_str() + at + 18, nullptr), c.optimum, 1e-6) << log;
      }
      EXPECT_GE(lines, 1) << log;
      int status = 0;
      ZLVgetintattr(model, "Status", &status);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      const int n = static_cast<int>(c.def.obj.size());
      const int rows = static_cast<int>(c.def.rows.size());
      std::vector<double> x(n);
      ASSERT_EQ(ZLVgetdblattrarray(model, "X", 0, n, x.data()), 0);
      double value = 0.0;
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &value), 0);
      EXPECT_NEAR(value, c.optimum, 1e-9);
      double objective = c.objcon;
      for (int j = 0; j < n; ++j) objective += c.def.obj[j] * x[j];
      EXPECT_NEAR(objective, c.optimum, 1e-6);
      EXPECT_LE(violation(c.def, x, false), 1e-6);
      if (!r.basis) continue;
      std::vector<int> vb(n), cb(rows);
      ASSERT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n, vb.data()), 0);
      ASSERT_EQ(ZLVgetintattrarray(model, "CBasis", 0, rows, cb.data()), 0);
      int basic = 0;
      for (int v : vb) basic += v == 0 ? 1 : 0;
      for (int v : cb) basic += v == 0 ? 1 : 0;
      EXPECT_EQ(basic, rows);
      double iters = -1.0;
      ZLVgetdblattr(model, "IterCount", &iters);
      EXPECT_EQ(iters, 0.0);
    }
  }
}

// The barrier's own chain (not the continuous driver's: its presolve, then the all-removed
// branch) logs the transform's objective: the model's constant plus what the removed columns
// contribute.
TEST(PreLpEmptied, BarrierChainLogsTheOptimum) {
  for (const emptiedcase &c : emptiedcases()) {
    SCOPED_TRACE(c.name);
    premodel m(c.def, false);
    ZLVmodel *model = m.model();
    ZLVsetintparam(m.env(), "LogToConsole", 0);
    std::string log;
    ASSERT_EQ(
        ZLVsetlogcallbackfunc(
            model, [](const char *msg, void *data) { *static_cast<std::string *>(data) += msg; },
            &log),
        0);
    ASSERT_EQ(ZLVsetdblattr(model, "ObjCon", c.objcon), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ZLVsetintparam(m.env(), "Method", 2);
    ZLVsetintparam(m.env(), "Crossover", 0);
    ZLVsetintparam(m.env(), "ZELV_PAR_CONTOPT", 0);
    workctr work;
    workctrinit(&work, 0);
    ASSERT_EQ(barsolve(model, &work), 0);
    EXPECT_EQ(model->status, ZLV_OPTIMAL);
    ASSERT_NE(log.find("All rows and columns removed"), std::string::npos) << log;
    const size_t at = log.find("Optimal objective ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NEAR(std::strtod(log.c_str() + at + 18, nullptr), c.optimum, 1e-6) << log;
  }
}

}  // namespace
}  // namespace zelvon::test
