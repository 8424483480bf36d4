// Rows that are parallel once their continuous singleton columns are hidden, replaced (when
// asked for) by one row in the common columns and piece columns carrying the summed cheapest
// cost of the singletons: the table of groups replaced, left and found infeasible, and seeded
// MIPs that give the answer of the solve without presolve with the singleton values filled
// again from the records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "presolve/core/prerec.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// Integer columns x0, x1 in [0, 3] (costs -1, -2) and, per row, two singleton columns with the
// given costs and bounds; row r reads s_r (x0 + x1) + the singletons (sense_r) rhs_r.
struct rowspec {
  double s;
  char sense;
  double rhs;
  double c1, c2;
  double l1, u1, l2, u2;
  char t1 = 'C';
};

premodeldef grouped(const std::vector<rowspec> &rows) {
  premodeldef d;
  d.obj = {-1, -2};
  d.lb = {0, 0};
  d.ub = {3, 3};
  d.types = {'I', 'I'};
  for (const rowspec &r : rows) {
    d.obj.push_back(r.c1);
    d.obj.push_back(r.c2);
    d.lb.push_back(r.l1);
    d.ub.push_back(r.u1);
    d.lb.push_back(r.l2);
    d.ub.push_back(r.u2);
    d.types.push_back(r.t1);
    d.types.push_back('C');
  }
  const size_t n = d.obj.size();
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<double> row(n, 0.0);
    row[0] = row[1] = rows[i].s;
    row[2 + 2 * i] = 1;
    row[3 + 2 * i] = -1;
    d.rows.push_back(row);
    d.senses.push_back(rows[i].sense);
    d.rhs.push_back(rows[i].rhs);
  }
  return d;
}

int records(const prewmodel *w, int kind) {
  int k = 0;
  for (const prerec *r = w->records; r != nullptr; r = r->next) k += r->kind == kind ? 1 : 0;
  return k;
}

TEST(PreParallelPwlRows, Table) {
  struct pwlcase {
    const char *name;
    std::vector<rowspec> rows;
    int rc;
    bool replaced;
  };
  const std::vector<pwlcase> cases = {
      {"two equalities",
       {{1, '=', 4, 1, 2, 0, 10, 0, 10}, {1, '=', 6, 2, 1, 0, 10, 0, 10}},
       0,
       true},
      {"an equality and an inequality, scaled",
       {{1, '=', 4, 1, 2, 0, 10, 0, 10}, {-2, '<', -6, 3, 1, 0, 5, -1, 5}},
       0,
       true},
      {"three rows, one with free singletons",
       {{1, '=', 4, 1, 2, 0, 10, 0, 10},
        {1, '<', 6, 0.5, 1, 0, 4, 0, 4},
        {1, '=', 5, 1, 1.5, -INF, INF, 0, 3}},
       0,
       true},
      {"an integer singleton keeps its row out",
       {{1, '=', 4, 1, 2, 0, 10, 0, 10, 'I'}, {1, '=', 6, 2, 1, 0, 10, 0, 10}},
       0,
       false},
      {"scales 1e5 apart",
       {{1, '=', 4, 1, 2, 0, 10, 0, 10}, {1e5, '=', 6e5, 2, 1, 0, 10, 0, 10}},
       0,
       false},
      {"ranges of the common part that do not meet",
       {{1, '=', 4, 1, 2, 0, 1, 0, 1}, {1, '=', 10, 2, 1, 0, 1, 0, 1}},
       PRE_INFEASIBLE,
       false},
  };
  for (const pwlcase &c : cases) {
    SCOPED_TRACE(c.name);
    const premodeldef d = grouped(c.rows);
    changedwork t(d, workform::lists, true, {{"ZELV_PAR_PREPWLRED", 1}});
    prewmodel *w = t.w();
    ASSERT_NE(w, nullptr);
    const int32_t m = w->nrows;
    const int32_t n = w->ncols;
    ASSERT_EQ(preparallel(w, t.env(), nullptr, 0, 1, nullptr), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(wcheck(w), "");
    for (int32_t i = 0; i < w->nrows; ++i) {
      EXPECT_TRUE(w->sense[i] == '<' || w->sense[i] == '=') << "row " << i;
    }
    if (!c.replaced) {
      EXPECT_EQ(w->nrows, m);
      EXPECT_EQ(records(w, 20), 0);
      continue;
    }
    EXPECT_EQ(w->nrows, m + 1) << "one new row";
    EXPECT_GT(w->ncols, n) << "piece columns";
    EXPECT_EQ(records(w, 20), static_cast<int>(c.rows.size()));
    for (int32_t i = 0; i < m; ++i) EXPECT_LT(w->rowcnt[i], 0) << "row " << i << " left";
    for (int32_t j = 2; j < n; ++j) EXPECT_LT(w->colcnt[j], 0) << "singleton " << j << " left";
  }
}

// Soft limits on a common expression whose range is open: x0, x1 integer in [0, inf), row r
// reads s_r (x0 - x1) + its singleton columns (sense_r) rhs_r. Penalty columns that only relax
// their row leave the summed cost flat towards one end, so the replacing row bounds the
// expression from one side only.
struct single {
  double a, cost, lo, hi;
};
struct softrow {
  double s;
  char sense;
  double rhs;
  std::vector<single> ys;
};

premodeldef softgroup(const std::vector<softrow> &rows) {
  premodeldef d;
  d.obj = {0, 0};
  d.lb = {0, 0};
  d.ub = {INF, INF};
  d.types = {'I', 'I'};
  for (const softrow &r : rows) {
    for (const single &y : r.ys) {
      d.obj.push_back(y.cost);
      d.lb.push_back(y.lo);
      d.ub.push_back(y.hi);
      d.types.push_back('C');
    }
  }
  const size_t n = d.obj.size();
  size_t at = 2;
  for (const softrow &r : rows) {
    std::vector<double> row(n, 0.0);
    row[0] = r.s;
    row[1] = -r.s;
    for (const single &y : r.ys) row[at++] = y.a;
    d.rows.push_back(row);
    d.senses.push_back(r.sense);
    d.rhs.push_back(r.rhs);
  }
  return d;
}

// The live part of a working model in definition form (every column kept, removed ones at
// their fixed value), with its objective constant.
premodeldef livepart(const prewmodel *w, double *objcon) {
  premodeldef d;
  for (int32_t j = 0; j < w->ncols; ++j) {
    const bool gone = w->colcnt[j] < 0;
    d.obj.push_back(gone ? 0.0 : w->obj[j]);
    d.lb.push_back(gone ? 0.0 : w->lb[j]);
    d.ub.push_back(gone ? 0.0 : w->ub[j]);
    d.types.push_back(w->coltype != nullptr ? w->coltype[j] : 'C');
  }
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    std::vector<double> row(static_cast<size_t>(w->ncols), 0.0);
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) row[static_cast<size_t>(e->col)] += e->coef;
    }
    d.rows.push_back(row);
    d.senses.push_back(w->sense[i]);
    d.rhs.push_back(w->rhs[i]);
  }
  *objcon = w->objcon;
  return d;
}

// The least cost of d over its other columns with x0 and x1 fixed; NOPOINT when infeasible.
double costat(premodeldef d, double x0, double x1) {
  d.lb[0] = d.ub[0] = x0;
  d.lb[1] = d.ub[1] = x1;
  const solvedmodel r = solvedef(d, {{"Presolve", "0"}});
  EXPECT_TRUE(r.status == ZLV_OPTIMAL || r.status == ZLV_INFEASIBLE) << r.status;
  return r.status == ZLV_OPTIMAL ? r.value : std::numeric_limits<double>::infinity();
}

TEST(PreParallelPwlRows, CostFreeEndsLeaveOneSidedRows) {
  struct softcase {
    const char *name;
    std::vector<softrow> rows;
    int newrows;  // rows added: 0 when the sum is flat throughout
    char sense;   // of the added row
  };
  const single over{-1, 1, 0, INF};  // pays for the excess of the common expression
  const single under{1, 1, 0, INF};  // pays for its shortfall
  const single gives{-1, 0, 0, INF};  // cost-free either way
  const single takes{1, 0, 0, INF};
  const std::vector<softcase> cases = {
      {"soft upper limits around 0",
       {{1, '<', 4, {over}}, {1, '<', 6, {{-1, 2, 0, INF}}}},
       1,
       '<'},
      {"soft upper limits below 0",
       {{1, '<', -3, {over}}, {1, '<', -1, {{-1, 2, 0, INF}}}},
       1,
       '<'},
      {"soft lower limits above 0",
       {{1, '>', 4, {under}}, {1, '>', 6, {{1, 3, 0, INF}}}},
       1,
       '<'},
      {"soft lower limits around 0",
       {{1, '>', -4, {under}}, {1, '>', -2, {{1, 3, 0, INF}}}},
       1,
       '<'},
      {"scaled soft lower limits",
       {{-2, '<', -8, {{-1, 1, 0, INF}}}, {3, '>', 15, {{1, 2, 0, INF}}}},
       1,
       '<'},
      {"penalties in steps",
       {{1, '<', 4, {{-1, 1, 0, 2}, {-1, 5, 0, INF}}}, {1, '<', 5, {{-1, 2, 0, INF}}}},
       1,
       '<'},
      {"an upper and a lower soft limit",
       {{1, '<', 4, {over}}, {1, '>', -2, {under}}},
       1,
       '='},
      {"cost-free singletons both ways",
       {{1, '=', 4, {gives, takes}}, {2, '=', 6, {gives, takes}}},
       0,
       ' '},
  };
  for (const softcase &c : cases) {
    SCOPED_TRACE(c.name);
    const premodeldef d = softgroup(c.rows);
    changedwork t(d, workform::lists, true, {{"ZELV_PAR_PREPWLRED", 1}});
    prewmodel *w = t.w();
    ASSERT_NE(w, nullptr);
    const int32_t m = w->nrows;
    ASSERT_EQ(preparallel(w, t.env(), nullptr, 0, 1, nullptr), 0);
    EXPECT_EQ(wcheck(w), "");
    ASSERT_EQ(records(w, 20), static_cast<int>(c.rows.size())) << "the group is replaced";
    ASSERT_EQ(w->nrows, m + c.newrows);
    for (int32_t i = 0; i < m; ++i) EXPECT_LT(w->rowcnt[i], 0) << "row " << i << " left";
    if (c.newrows > 0) {
      EXPECT_EQ(w->sense[m], c.sense);
      EXPECT_GE(w->rowcnt[m], 2);
    }
    // At every point of a grid of the common columns, the least cost of the rest is unchanged.
    double objcon = 0.0;
    const premodeldef reduced = livepart(w, &objcon);
    for (int x0 = 0; x0 <= 7; ++x0) {
      for (int x1 = 0; x1 <= 7; ++x1) {
        SCOPED_TRACE("x0 " + std::to_string(x0) + " x1 " + std::to_string(x1));
        const double before = costat(d, x0, x1);
        const double after = costat(reduced, x0, x1) + objcon;
        if (std::isinf(before)) {
          EXPECT_TRUE(std::isinf(after));
        } else {
          EXPECT_NEAR(after, before, 1e-7 * (1 + std::fabs(before)));
        }
      }
    }
  }
}

TEST(PreParallelPwlRows, LeftAloneUnlessAskedFor) {
  const premodeldef d = grouped({{1, '=', 4, 1, 2, 0, 10, 0, 10}, {1, '=', 6, 2, 1, 0, 10, 0, 10}});
  for (const auto &[name, flag, value] :
       {std::tuple{"by default", 1, 0}, std::tuple{"the first row pass", 0, 1}}) {
    SCOPED_TRACE(name);
    changedwork t(d, workform::lists, true, {{"ZELV_PAR_PREPWLRED", value}});
    ASSERT_EQ(preparallel(t.w(), t.env(), nullptr, 0, flag, nullptr), 0);
    EXPECT_EQ(t.w()->nrows, 2);
    EXPECT_EQ(records(t.w(), 20), 0);
  }
}

// Seeded MIPs: groups of two or three rows over integer columns, each row with two or three
// continuous singleton columns of random costs and bounds (some free, some one-sided), rows of
// both senses and scales. With the replacement asked for, the solve gives the optimum of the
// solve without presolve and a point feasible in the model.
TEST(PreParallelPwlRows, RandomMipsSameAnswer) {
  int optimal = 0;
  int replaced = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int nx = 2 + static_cast<int>(seed % 2);
    premodeldef d;
    for (int j = 0; j < nx; ++j) {
      // The first common column is sometimes unbounded above (at a cost that keeps the
      // objective bounded), so that the common part's range can be open.
      const bool open = j == 0 && pick(rng) < 4;
      d.obj.push_back(open ? std::abs(coef(rng)) : coef(rng));
      d.lb.push_back(0);
      d.ub.push_back(open ? INF : 1 + pick(rng) % 3);
      d.types.push_back('I');
    }
    std::vector<double> common(static_cast<size_t>(nx));
    for (double &a : common) a = coef(rng) == 0 ? 1 : 1 + pick(rng) % 2;
    const int rows = 2 + static_cast<int>(seed % 2);
    std::vector<std::vector<std::pair<int, double>>> singles(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      const int k = 2 + pick(rng) % 2;
      for (int t = 0; t < k; ++t) {
        const int kind = pick(rng);
        const double lo = kind < 2 ? -INF : kind < 4 ? -2 : 0;
        const double hi = kind == 4 ? INF : (lo > -INF ? lo : 0) + 1 + pick(rng) % 4;
        singles[r].push_back({static_cast<int>(d.obj.size()), pick(rng) < 5 ? 1.0 : -1.0});
        // Costs that keep the rows bounded: a free or open singleton costs nothing.
        d.obj.push_back(lo <= -INF || hi >= INF ? 0.0 : coef(rng) + 0.5 * t);
        d.lb.push_back(lo);
        d.ub.push_back(hi);
        d.types.push_back('C');
      }
    }
    const size_t n = d.obj.size();
    for (int r = 0; r < rows; ++r) {
      std::vector<double> row(n, 0.0);
      const double s = (pick(rng) < 3 ? -1.0 : 1.0) * (1 + pick(rng) % 2);
      for (int j = 0; j < nx; ++j) row[static_cast<size_t>(j)] = s * common[static_cast<size_t>(j)];
      for (const auto &[j, a] : singles[r]) row[static_cast<size_t>(j)] = a;
      d.rows.push_back(row);
      const int kind = pick(rng);
      d.senses.push_back(kind < 5 ? '=' : kind < 8 ? '<' : '>');
      d.rhs.push_back(coef(rng) + s);
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (sameanswerwith(d, "ZELV_PAR_PREPWLRED", true)) ++optimal;
    changedwork t(d, workform::lists, true, {{"ZELV_PAR_PREPWLRED", 1}});
    if (preparallel(t.w(), t.env(), nullptr, 0, 1, nullptr) == 0 && records(t.w(), 20) > 0) {
      ++replaced;
    }
  }
  EXPECT_GT(optimal, 40) << optimal;
  EXPECT_GT(replaced, 40) << replaced;
}

// Seeded MIPs of soft limits: groups of two or three rows over integer columns whose common
// expression is often open on one side, each row a soft upper or lower limit with penalty
// columns in steps (dearer ones open), sometimes a cost-free slack either way, both senses and
// scales; a few carry a hard row besides. With the replacement asked for, the solve gives the
// answer of the solve without presolve, a point feasible in the model, and the presolved model
// alone the same optimum.
TEST(PreParallelPwlRows, RandomSoftLimitsSameAnswer) {
  int optimal = 0;
  int onesided = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 9);
    const int nx = 2 + static_cast<int>(seed % 2);
    const int rows = 2 + static_cast<int>(seed % 2);
    // Mostly all limits one way (the summed cost is then flat towards the other end), and the
    // objective rewarding a move towards the penalties, less than one penalty step costs.
    const int way = pick(rng) % 3;  // 0 upper limits, 1 lower limits, 2 mixed
    const double reward = 0.25 * (pick(rng) % 4);
    premodeldef d;
    std::vector<double> common;
    for (int j = 0; j < nx; ++j) {
      const int kind = pick(rng);
      d.lb.push_back(kind < 2 ? -INF : kind < 8 ? 0 : -2);
      d.ub.push_back(kind < 2 ? 5 : kind < 6 ? INF : 4 + pick(rng) % 3);
      d.types.push_back('I');
      common.push_back((j % 2 == 0 ? 1.0 : -1.0) * (1 + pick(rng) % 2));
      const double toward = way == 0 ? -1.0 : way == 1 ? 1.0 : 0.0;
      d.obj.push_back(toward * reward * common.back() + 0.25 * (pick(rng) % 3 - 1));
    }
    std::vector<std::vector<std::pair<int, double>>> singles(static_cast<size_t>(rows));
    std::vector<bool> upper(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      upper[r] = way == 0 || (way == 2 && pick(rng) < 5);
      // Penalty columns in steps of rising cost; the last one is open.
      const int k = 1 + pick(rng) % 3;
      double cost = 1 + pick(rng) % 3;
      for (int t = 0; t < k; ++t) {
        const bool last = t + 1 == k;
        singles[r].push_back({static_cast<int>(d.obj.size()), upper[r] ? -1.0 : 1.0});
        d.obj.push_back(cost);
        d.lb.push_back(0);
        d.ub.push_back(last ? INF : 1 + pick(rng) % 3);
        d.types.push_back('C');
        cost += 1 + pick(rng) % 4;
      }
      if (pick(rng) < 2) {
        // A cost-free slack that may move either way within a box.
        singles[r].push_back({static_cast<int>(d.obj.size()), 1.0});
        d.obj.push_back(0);
        d.lb.push_back(-1 - pick(rng) % 2);
        d.ub.push_back(1 + pick(rng) % 2);
        d.types.push_back('C');
      }
    }
    const size_t n = d.obj.size();
    for (int r = 0; r < rows; ++r) {
      std::vector<double> row(n, 0.0);
      const double s = (pick(rng) < 3 ? -1.0 : 1.0) * (1 + pick(rng) % 3);
      for (int j = 0; j < nx; ++j) row[static_cast<size_t>(j)] = s * common[static_cast<size_t>(j)];
      // A penalty relaxes the limit: for a negative scale the sense turns, and so does its sign.
      for (const auto &[j, a] : singles[r]) row[static_cast<size_t>(j)] = s > 0 ? a : -a;
      // s n'x <= or >= rhs as an upper or lower limit of n'x, written either way round.
      const double limit = pick(rng) - 4;
      const bool flip = pick(rng) < 5;
      const bool le = upper[r] == (s > 0);
      if (flip) {
        for (double &a : row) a = -a;
      }
      d.rows.push_back(row);
      d.senses.push_back(le != flip ? '<' : '>');
      d.rhs.push_back((flip ? -1 : 1) * s * limit);
    }
    if (pick(rng) < 3) {
      // A hard row on the common columns alone.
      std::vector<double> row(n, 0.0);
      for (int j = 0; j < nx; ++j) row[static_cast<size_t>(j)] = 1;
      d.rows.push_back(row);
      d.senses.push_back('<');
      d.rhs.push_back(6 + pick(rng));
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    changedwork t(d, workform::lists, true, {{"ZELV_PAR_PREPWLRED", 1}});
    const int32_t m = t.w()->nrows;
    if (preparallel(t.w(), t.env(), nullptr, 0, 1, nullptr) == 0 && records(t.w(), 20) > 0 &&
        (t.w()->nrows == m || t.w()->sense[m] == '<')) {
      ++onesided;
    }
    if (sameanswerwith(d, "ZELV_PAR_PREPWLRED", true)) ++optimal;
  }
  EXPECT_GT(optimal, 60) << optimal;
  EXPECT_GT(onesided, 30) << onesided;
}

}  // namespace
}  // namespace zelvon::test
