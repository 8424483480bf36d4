// The parallel rows and columns pass on the LP presolve's compressed arrays: the groups it forms
// and the pair reductions it calls (looser rows removed, opposite inequalities counted and then
// merged into ranged rows by the build of the presolved model, proportional columns merged),
// the full uncrush of a ranged row, and seeded LPs with parallel rows and columns that give the
// same answer with the pass on as without presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/partable.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/dominance/predominance.h"
#include "presolve/lp/prelpsteps.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

premodeldef lp(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
               std::vector<std::vector<double>> rows, std::vector<char> senses,
               std::vector<double> rhs) {
  premodeldef d;
  d.sense = 1;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

// The LP presolve's working model of d with every row and column offered as changed.
class parwork {
 public:
  explicit parwork(const premodeldef &d) : m_(d) {
    workctrinit(&work_, 0);
    EXPECT_EQ(premodelcreate(m_.model(), nullptr, 0, &work_, &w_), 0);
    if (w_ == nullptr) return;
    prerowactc(w_, m_.env(), 0, nullptr);
    std::vector<int32_t> rows(static_cast<size_t>(w_->nrows));
    for (int32_t i = 0; i < w_->nrows; ++i) rows[static_cast<size_t>(i)] = i;
    premarkrows(w_->chgq, w_->nrows, rows.data());
    std::vector<int32_t> cols(static_cast<size_t>(w_->ncols));
    for (int32_t j = 0; j < w_->ncols; ++j) cols[static_cast<size_t>(j)] = j;
    premarkcols(w_->chgq, w_->ncols, cols.data());
  }
  ~parwork() { premodelfree(m_.env(), &w_); }
  prewmodel *w() const { return w_; }
  ZLVenv *env() const { return m_.env(); }
  int pass(int mode) { return preparallel(w_, m_.env(), nullptr, mode, 0, nullptr); }
  int32_t liverows() const {
    int32_t k = 0;
    for (int32_t i = 0; i < w_->nrows; ++i) k += w_->rowcnt[i] >= 0 ? 1 : 0;
    return k;
  }
  int32_t kind() const { return w_->records != nullptr ? w_->records->kind : 0; }

 private:
  premodel m_;
  workctr work_{};
  prewmodel *w_ = nullptr;
};

TEST(PreParallelPass, RowGroups) {
  {
    SCOPED_TRACE("three proportional rows: only the tightest stays");
    parwork t(lp({-1, -1, 0}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {1, 0, 1}},
                 {'<', '<', '<', '<'}, {4, 6, 20, 7}));
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 2);
    EXPECT_GE(t.w()->rowcnt[1], 0) << "2x + 2y <= 6 is the tightest";
    EXPECT_GE(t.w()->rowcnt[3], 0);
    EXPECT_EQ(t.w()->nranged, 0);
  }
  {
    SCOPED_TRACE("rows with one differing coefficient are no group");
    parwork t(lp({-1, -1}, {0, 0}, {5, 5}, {{1, 1}, {1, 1.5}}, {'<', '<'}, {4, 6}));
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 2);
  }
  {
    SCOPED_TRACE("opposite inequalities with room between them are counted as a range pair");
    parwork t(lp({1, 2}, {0, 0}, {5, 5}, {{1, 1}, {-2, -2}}, {'<', '<'}, {4, -2}));
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 2);
    EXPECT_EQ(t.w()->nranged, 1);
  }
  {
    SCOPED_TRACE("opposite inequalities of zero width make an equality");
    parwork t(lp({1, 2}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}}, {'<', '<'}, {4, -4}));
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 1);
    EXPECT_EQ(t.kind(), 5);
  }
  {
    SCOPED_TRACE("parallel equalities that disagree");
    parwork t(lp({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}}, {'=', '='}, {1, 3}));
    EXPECT_EQ(t.pass(0), PRE_INFEASIBLE);
  }
}

TEST(PreParallelPass, RangeSplit) {
  {
    SCOPED_TRACE("a range pair becomes one ranged row");
    // 1 <= x + y <= 4 written as x + y <= 4 and -2x - 2y <= -2.
    parwork t(lp({1, 2}, {0, 0}, {5, 5}, {{1, 1}, {-2, -2}}, {'<', '<'}, {4, -2}));
    ASSERT_EQ(t.pass(0), 0);
    ASSERT_EQ(t.pass(2), 0);
    prewmodel *w = t.w();
    ASSERT_EQ(w->nranged, 1);
    EXPECT_EQ(w->rangedrow[0], 0);
    EXPECT_DOUBLE_EQ(w->rangedwidth[0], 1.0) << "the lower side in the kept row's scale";
    EXPECT_EQ(w->sense[0], '=');
    EXPECT_EQ(w->rowcnt[1], PRE_ROWDROP);
    EXPECT_EQ(t.kind(), 14);
  }
  {
    SCOPED_TRACE("the kept row is the one with the positive scale");
    parwork t(lp({1, 2}, {0, 0}, {5, 5}, {{-1, -1}, {3, 3}}, {'<', '<'}, {-1, 12}));
    ASSERT_EQ(t.pass(2), 0);
    prewmodel *w = t.w();
    ASSERT_EQ(w->nranged, 1);
    EXPECT_EQ(w->rangedrow[0], 1);
    EXPECT_DOUBLE_EQ(w->rangedwidth[0], 3.0);
    EXPECT_EQ(w->rowcnt[0], PRE_ROWDROP);
  }
  struct leftcase {
    const char *name;
    premodeldef def;
  };
  const std::vector<leftcase> left = {
      {"a group of three parallel inequalities",
       lp({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}, {2, 2}}, {'<', '<', '<'}, {4, -1, 10})},
      {"a range narrower than the feasibility tolerance",
       lp({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}}, {'<', '<'}, {4, -4 + 1e-8})},
      {"two rows of the same orientation",
       lp({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}}, {'<', '<'}, {4, 10})},
      {"a single candidate", lp({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {1, -1}}, {'<', '='}, {4, 1})},
  };
  for (const leftcase &c : left) {
    SCOPED_TRACE(c.name);
    parwork t(c.def);
    ASSERT_EQ(t.pass(2), 0);
    EXPECT_EQ(t.w()->nranged, 0);
    EXPECT_EQ(t.w()->rangedrow, nullptr);
    EXPECT_EQ(t.w()->rangedwidth, nullptr);
    EXPECT_EQ(t.liverows(), static_cast<int32_t>(c.def.rows.size()));
    EXPECT_EQ(t.kind(), 0);
  }
}

// The build of the presolved model merges the counted pair into a ranged row; the presolved LP
// solved and uncrushed gives the optimum, duals satisfying the KKT conditions and a basis the
// model starts from in no iteration.
TEST(PreParallelPass, RangedRowUncrushes) {
  struct rangecase {
    const char *name;
    premodeldef def;
  };
  const std::vector<rangecase> cases = {
      {"the lower side binds",
       lp({1, 2, 0}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {-2, -2, 0}, {0, 1, 1}}, {'<', '<', '>'},
          {4, -2, 1})},
      {"the upper side binds",
       lp({-1, -2, 0}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {-2, -2, 0}, {0, 1, 1}}, {'<', '<', '>'},
          {4, -2, 1})},
      {"neither side binds",
       lp({1, -1, 1}, {0, 0, 0}, {5, 2, 5}, {{1, 1, 1}, {-1, -1, -1}, {1, -1, 0}}, {'<', '<', '>'},
          {10, -1, -1})},
  };
  for (const rangecase &c : cases) {
    SCOPED_TRACE(c.name);
    fulluncrushfixture(
        c.def,
        [](prewmodel *w) {
          std::vector<int32_t> rows(static_cast<size_t>(w->nrows));
          for (int32_t i = 0; i < w->nrows; ++i) rows[static_cast<size_t>(i)] = i;
          premarkrows(w->chgq, w->nrows, rows.data());
          ASSERT_EQ(preparallel(w, w->env, nullptr, 0, 0, nullptr), 0);
          ASSERT_EQ(w->nranged, 1);
        },
        0, false);
  }
}

TEST(PreParallelPass, ProportionalColumnsMerge) {
  // Columns (1, 2) and (-2, -4) with costs 1 and -2, free: one column.
  parwork t(lp({1, -2, 1}, {-INF, -INF, 0}, {INF, INF, 10}, {{1, -2, 1}, {2, -4, 0}}, {'>', '<'},
               {1, 8}));
  ASSERT_EQ(t.pass(1), 0);
  EXPECT_EQ(t.kind(), 4);
  EXPECT_TRUE(t.w()->colcnt[0] < 0 || t.w()->colcnt[1] < 0);
  EXPECT_GE(t.w()->colcnt[2], 0);
}

// A row and a copy of it (possibly scaled) whose right-hand sides contradict it, over boxes where
// each row alone can be met and no column is implied free: presolve at default settings decides
// them infeasible, for linear and quadratic objectives; under the barrier no iteration is spent on
// them (the simplex may decide such a model in its first pricing without the pass, so the barrier
// shows whether presolve caught it). The consistent twin keeps its optimum.
TEST(PreParallelPass, ContradictingCopiesEndInPresolveAtDefaultSettings) {
  auto qp = [](premodeldef d) {
    for (int j = 0; j < static_cast<int>(d.obj.size()); ++j) d.qobj.emplace_back(j, j, 1.0);
    return d;
  };
  const premodeldef eqcopy = lp({1, -1, 2}, {-2, -1, -1}, {3, 5, 1}, {{1, -1, 3}, {1, -1, 3}},
                                {'=', '>'}, {2.5, 3.5});
  const premodeldef scaled =
      lp({1, 1, -1}, {-5, -5, -5}, {5, 5, 5}, {{1, 1, -1}, {-2, -2, 2}}, {'<', '<'}, {1, -4});
  const premodeldef three = lp({1, 2, -1}, {0, 0, 0}, {10, 10, 10},
                               {{1, 2, -1}, {1, 2, -1}, {1, 2, -1}}, {'>', '<', '>'}, {3, 8, 9});
  const std::vector<std::pair<const char *, premodeldef>> cases = {
      {"equality and a greater-or-equal copy beyond it", eqcopy},
      {"a row and its negated double with an empty range", scaled},
      {"three copies, the third beyond the second", three},
      {"quadratic objective, equality and copy", qp(eqcopy)},
      {"quadratic objective, empty range", qp(scaled)},
  };
  for (const auto &[name, d] : cases) {
    for (int method : {-1, 2}) {
      SCOPED_TRACE(std::string(name) + ", Method " + std::to_string(method));
      premodel pm(d);
      if (method != -1) ZLVsetintparam(pm.env(), "Method", method);
      ASSERT_EQ(ZLVoptimize(pm.model()), 0);
      int status = 0;
      ZLVgetintattr(pm.model(), "Status", &status);
      EXPECT_EQ(status, ZLV_INFEASIBLE);
      if (method != 2) continue;
      int bariters = -1;
      ZLVgetintattr(pm.model(), "BarIterCount", &bariters);
      EXPECT_EQ(bariters, 0) << "presolve left the contradiction to the barrier";
    }
  }
  // min x + y - z over x + y - z <= 1 and x + y - z >= 0.5 in the boxes above: 0.5.
  premodel twin(lp({1, 1, -1}, {-5, -5, -5}, {5, 5, 5}, {{1, 1, -1}, {-2, -2, 2}}, {'<', '<'},
                   {1, -1}));
  ASSERT_EQ(ZLVoptimize(twin.model()), 0);
  int status = 0;
  double obj = 0.0;
  ZLVgetintattr(twin.model(), "Status", &status);
  ZLVgetdblattr(twin.model(), "ObjVal", &obj);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(obj, 0.5, 1e-8);
}

// Seeded LPs built with parallel and opposite rows and proportional columns: the LP presolve with
// the parallel pass on gives the status and objective of the solve without presolve and a point
// feasible in the model, also without dual reductions.
TEST(PreParallelPass, RandomLpsSameAnswerWithThePass) {
  int optimal = 0;
  int ranged = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 3 + static_cast<int>(seed % 4);
    premodeldef d;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(coef(rng));
      const double lo = pick(rng) < 2 ? -INF : coef(rng);
      d.lb.push_back(lo);
      d.ub.push_back(pick(rng) < 2 ? INF : (lo > -INF ? lo : 0) + pick(rng) % 5);
    }
    const int m = 2 + static_cast<int>(seed % 3);
    for (int i = 0; i < m; ++i) {
      std::vector<double> r(static_cast<size_t>(n));
      for (double &a : r) a = pick(rng) < 6 ? coef(rng) : 0;
      r[static_cast<size_t>(i % n)] = 1 + pick(rng) % 3;
      const double act = coef(rng);
      d.rows.push_back(r);
      d.senses.push_back('<');
      d.rhs.push_back(act + pick(rng) % 3);
      // A multiple of the row, same or opposite orientation, sometimes an equality.
      const double s = (pick(rng) < 5 ? -1.0 : 1.0) * (1 + pick(rng) % 3);
      std::vector<double> q = r;
      for (double &a : q) a *= s;
      const int kind = pick(rng);
      d.rows.push_back(q);
      d.senses.push_back(kind < 7 ? '<' : kind < 9 ? '>' : '=');
      d.rhs.push_back(s * (act - pick(rng) % 3));
    }
    // A column proportional to the first one.
    if (pick(rng) < 6) {
      const double e = pick(rng) < 5 ? -2.0 : 0.5;
      d.obj.push_back(d.obj[0] * e + (pick(rng) < 5 ? 0 : coef(rng)));
      d.lb.push_back(pick(rng) < 5 ? -INF : 0);
      d.ub.push_back(pick(rng) < 5 ? INF : 3);
      for (auto &r : d.rows) r.push_back(r[0] * e);
    }
    const int cols = static_cast<int>(d.obj.size());
    for (int dualred = 1; dualred >= 0; --dualred) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", DualReductions " + std::to_string(dualred));
      auto solve = [&](bool presolve, double *value, std::vector<double> *x) {
        premodel pm(d);
        ZLVenv *env = pm.env();
        ZLVsetintparam(env, "DualReductions", dualred);
        if (presolve) {
          ZLVsetintparam(env, "ZELV_PAR_PREPARALLEL", 1);
        } else {
          ZLVsetintparam(env, "Presolve", 0);
        }
        EXPECT_EQ(ZLVoptimize(pm.model()), 0);
        int status = 0;
        ZLVgetintattr(pm.model(), "Status", &status);
        if (status == ZLV_OPTIMAL) {
          ZLVgetdblattr(pm.model(), "ObjVal", value);
          x->resize(static_cast<size_t>(cols));
          ZLVgetdblattrarray(pm.model(), "X", 0, cols, x->data());
        }
        return status;
      };
      double v0 = 0.0;
      double v1 = 0.0;
      std::vector<double> x0, x1;
      const int s0 = solve(false, &v0, &x0);
      const int s1 = solve(true, &v1, &x1);
      if (s0 == ZLV_OPTIMAL) {
        ++optimal;
        ASSERT_EQ(s1, ZLV_OPTIMAL);
        EXPECT_NEAR(v1, v0, 1e-7 * (1 + std::fabs(v0)));
        EXPECT_LE(violation(d, x1, false), 1e-6);
      } else if (s0 == ZLV_INFEASIBLE) {
        // An unbounded ray may be reported without a feasible point.
        EXPECT_TRUE(s1 == ZLV_INFEASIBLE || s1 == ZLV_INF_OR_UNBD || s1 == ZLV_UNBOUNDED)
            << "status " << s1;
      } else {
        EXPECT_NE(s1, ZLV_OPTIMAL) << "status without presolve " << s0;
      }
    }
    // How many seeds have a pair the build merges into a ranged row.
    parwork t(d);
    if (t.pass(0) == 0 && t.w()->nranged > 0) ++ranged;
  }
  EXPECT_GT(optimal, 60);
  EXPECT_GT(ranged, 20);
}

}  // namespace
}  // namespace zelvon::test
