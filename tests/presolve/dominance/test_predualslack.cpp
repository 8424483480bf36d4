// Dual slack fixing in equality rows and the switch-row aggregation: which columns are fixed or
// substituted on hand-worked fixtures, the share threshold and the multiplier guard of the
// aggregation, and seeded small models whose presolved optimum, mapped back, is the original's.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dominance/predomcheck.h"
#include "presolve/dominance/predomred.h"

namespace zelvon::test {
namespace {

int dualslack(prewmodel *w, ZLVenv *env) { return predualslack(w, env); }
int aggrstep(prewmodel *w, ZLVenv *env) { return preaggrstep(w, env); }

// The entries of fixed and values pair up by position, so both lists need the same length. A
// column left out of fixed only has to keep a lower bound strictly below its upper one.
struct fixcase {
  const char *name;
  premodeldef def;
  std::vector<int> fixed;  // columns expected fixed (others keep their range)
  std::vector<double> values;
};

TEST(PreDualSlack, Fixtures) {
  // Worked numbers: in the first case x + c = 5 with x at 0 leaves c = 5, inside [0, 10]. In the
  // second -x + c = 1 with x at 4 again needs c = 5. In the last c stops at 2, so x = 0 cannot
  // reach 5 and x has to stay free to take 3 or more.
  const std::vector<fixcase> cases = {
      {"an integer column balanced by a free continuous one goes to its bound",
       defmodel({1, 0}, {0, 0}, {10, 10}, {{1, 1}}, {'='}, {5}, {'I', 'C'}),
       {0},
       {0}},
      {"a negative coefficient fixes at the upper bound",
       defmodel({-1, 0}, {0, 0}, {4, 10}, {{-1, 1}}, {'='}, {1}, {'I', 'C'}),
       {0},
       {4}},
      {"a column in two equality rows is never fixed",
       defmodel({1, 0, 0}, {0, 0, 0}, {10, 10, 10}, {{1, 1, 0}, {1, 0, 1}}, {'=', '='}, {5, 3},
                {'I', 'C', 'C'}),
       {},
       {}},
      {"without free continuous columns nothing is fixed",
       defmodel({1, 0}, {0, 0}, {10, 10}, {{1, 1}}, {'='}, {5}, {'I', 'I'}),
       {},
       {}},
      {"the continuous column is not free when a '<' row holds it",
       defmodel({1, 0}, {0, 0}, {10, 10}, {{1, 1}, {0, 1}}, {'=', '<'}, {5, 4}, {'I', 'C'}),
       {},
       {}},
      {"the continuous columns cannot make up the difference",
       defmodel({1, 0}, {0, 0}, {10, 2}, {{1, 1}}, {'='}, {5}, {'I', 'C'}),
       {},
       {}},
  };
  for (const fixcase &c : cases) {
    SCOPED_TRACE(c.name);
    const domoutcome o = applydomstep(c.def, dualslack);
    ASSERT_EQ(o.rc, 0);
    // Stays false when the run ends before the optimum is mapped back, so a fixture without a
    // feasible point would fail here.
    EXPECT_TRUE(o.checked);
    for (size_t j = 0; j < o.lb.size(); ++j) {
      const auto it = std::find(c.fixed.begin(), c.fixed.end(), static_cast<int>(j));
      if (it == c.fixed.end()) {
        EXPECT_LT(o.lb[j], o.ub[j]) << "column " << j;
      } else {
        const double v = c.values[static_cast<size_t>(it - c.fixed.begin())];
        EXPECT_EQ(o.lb[j], v) << "column " << j;
        EXPECT_EQ(o.ub[j], v) << "column " << j;
      }
    }
  }
}

// k switch patterns x - 10 y <= 0 (x continuous [0, 10] with cost -1, y binary with cost 3) and
// f filler columns in one row of their own.
premodeldef switches(int k, int f) {
  // Pattern p owns columns 2p (x) and 2p + 1 (y), and the fillers start at 2k. Opening y pays off:
  // x = 10 at y = 1 costs -10 + 3 = -7 against 0 when closed.
  premodeldef d;
  const int n = 2 * k + f;
  d.obj.assign(static_cast<size_t>(n), 1.0);
  d.lb.assign(static_cast<size_t>(n), 0.0);
  d.ub.assign(static_cast<size_t>(n), 1.0);
  d.types.assign(static_cast<size_t>(n), 'C');
  for (int p = 0; p < k; ++p) {
    const size_t x = static_cast<size_t>(2 * p);
    d.obj[x] = -1;
    d.ub[x] = 10;
    d.obj[x + 1] = 3;
    d.types[x + 1] = 'B';
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    r[x] = 1;
    r[x + 1] = -10;
    d.rows.push_back(r);
    d.senses.push_back('<');
    d.rhs.push_back(0);
  }
  // Without fillers this row would read 0 >= 1 and make the model infeasible.
  if (f > 0) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    for (int j = 2 * k; j < n; ++j) r[static_cast<size_t>(j)] = 1;
    d.rows.push_back(r);
    d.senses.push_back('>');
    d.rhs.push_back(1);
  }
  return d;
}

TEST(PreAggrStep, SwitchRows) {
  struct aggcase {
    const char *name;
    premodeldef def;
    double multlimit;
    int substituted;
  };
  // The share is taken over all columns, 2k + f: 2 + 98 and 4 + 96 both give 100, a fiftieth of
  // which is 2, so one pattern falls short and two just reach it. The last case has the multiplier
  // 10 from x = 10 y against a limit of 5.
  const std::vector<aggcase> cases = {
      {"x <= 10 y: x follows y", switches(1, 0), 1e14, 1},
      {"fewer than 50 columns: the threshold is 0", switches(3, 10), 1e14, 3},
      {"one pattern among 100 columns is below a fiftieth: nothing changes", switches(1, 98), 1e14,
       0},
      {"two patterns among 100 columns reach a fiftieth", switches(2, 96), 1e14, 2},
      {"a multiplier beyond the limit is neither counted nor made", switches(1, 0), 5, 0},
  };
  for (const aggcase &c : cases) {
    SCOPED_TRACE(c.name);
    const double limit = c.multlimit;
    const domoutcome o = applydomstep(c.def, [limit](prewmodel *w, ZLVenv *env) {
      // Set inside the step because the params of applydomstep take integer parameters only; it
      // takes effect after the working model is built and before the reduction reads it.
      ZLVsetdblparam(env, "ZELV_PAR_AGGMULTLIMIT", limit);
      return preaggrstep(w, env);
    });
    ASSERT_EQ(o.rc, 0);
    EXPECT_TRUE(o.checked);
    int substituted = 0;
    // A substituted column is recognised by the marker PRE_COLSUBST stored in place of its entry
    // count.
    for (int32_t cnt : o.colcnt) substituted += cnt == PRE_COLSUBST ? 1 : 0;
    EXPECT_EQ(substituted, c.substituted);
  }
}

// Seeded models with equality rows and switch rows over integer columns, both senses.
premodeldef randomdual(uint32_t seed) {
  // The sequence of draws defines the model, and some draws are skipped by short-circuit
  // conditions. Adding or reordering one changes the models of the seeds and with them the counts
  // the tests below compare with their thresholds.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> pick(0, 9);
  premodeldef d;
  d.sense = pick(rng) < 5 ? 1 : -1;
  const int n = 4 + static_cast<int>(seed % 4);
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(coef(rng));
    const bool bin = pick(rng) < 4;
    d.lb.push_back(bin || pick(rng) < 7 ? 0 : -1);
    d.ub.push_back(bin ? 1 : d.lb.back() + 1 + pick(rng) % 3);
    // Continuous columns appear for even seeds only; odd seeds give purely integer models, which
    // are solved by enumeration.
    d.types.push_back(bin ? 'B' : seed % 2 == 0 && pick(rng) < 4 ? 'C' : 'I');
  }
  const int m = 2 + static_cast<int>(seed % 3);
  for (int i = 0; i < m; ++i) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    for (double &a : r) a = pick(rng) < 4 ? coef(rng) : 0;
    const int shape = pick(rng);
    if (shape < 4) {
      // A switch row: x_j <= u_j y with a binary y.
      int y = -1;
      // Settles on the last binary column. If there is none, the random row drawn above is kept
      // and, as shape is below 7, becomes an equality.
      for (int j = 0; j < n; ++j) {
        if (d.types[static_cast<size_t>(j)] == 'B') y = j;
      }
      if (y >= 0) {
        std::fill(r.begin(), r.end(), 0.0);
        // The offset from y runs from 1 to n - 1, so x is never y itself: n = 4, y = 3 and a draw
        // of 5 give (3 + 1 + 2) % 4 = 2.
        const int x = (y + 1 + pick(rng) % (n - 1)) % n;
        r[static_cast<size_t>(x)] = 1;
        // Written for a general lower bound: x - (u - l) y <= l holds x at l when y = 0 and allows
        // u when y = 1. For x in [-1, 2] the row is x - 3 y <= -1.
        r[static_cast<size_t>(y)] = -(d.ub[static_cast<size_t>(x)] - d.lb[static_cast<size_t>(x)]);
        d.rows.push_back(r);
        d.senses.push_back('<');
        d.rhs.push_back(d.lb[static_cast<size_t>(x)]);
        continue;
      }
    }
    d.rows.push_back(r);
    d.senses.push_back(shape < 7 ? '=' : '<');
    // Reads the sense pushed just before. The extra 2 loosens '<' rows, whose sides run from -1 to
    // 5, while equality sides run from -3 to 3.
    d.rhs.push_back(coef(rng) + (d.senses.back() == '<' ? 2 : 0));
  }
  return d;
}

TEST(PreDualSlack, RandomModelsKeepTheOptimum) {
  int fixedsome = 0;
  int substsome = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = randomdual(seed);
    // Each reduction gets a fresh working model of the same definition, so neither sees the
    // changes of the other.
    const domoutcome a = applydomstep(d, dualslack);
    ASSERT_EQ(a.rc, 0);
    fixedsome += a.colsremoved > 0 ? 1 : 0;
    const domoutcome b = applydomstep(d, aggrstep);
    ASSERT_EQ(b.rc, 0);
    for (int32_t cnt : b.colcnt) {
      // Counts models rather than columns, hence the break at the first substituted one.
      if (cnt == PRE_COLSUBST) {
        ++substsome;
        break;
      }
    }
  }
  // Keeps the test from passing on seeds where the reductions find next to nothing.
  EXPECT_GT(substsome, 20) << substsome;
  EXPECT_GT(fixedsome, 5) << fixedsome;
}

// The integer models (odd seeds) through the whole main presolve with the slack fixing on.
TEST(PreDualSlack, MainPresolveKeepsTheOptimum) {
  // The step of 2 keeps to odd seeds, whose models have no continuous column.
  for (uint32_t seed = 1; seed <= 200; seed += 2) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = randomdual(seed);
    for (int dualred : {0, 1}) mainpresolvekeeps(d, dualred, {{"ZELV_PAR_PREDUALSLACK", 1}});
  }
}

}  // namespace
}  // namespace zelvon::test
