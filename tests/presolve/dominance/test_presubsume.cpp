// Clique rows made redundant by another row, and rows implied by a proportional row: which row
// goes on hand-worked fixtures (thresholds, signs, equalities), and seeded small models whose
// presolved optimum, mapped back, is the original's at a feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dominance/predomcheck.h"
#include "presolve/dominance/predomred.h"

namespace zelvon::test {
namespace {

// Binding the third argument to null gives both reductions the one signature that runrows and
// applydomstep take as a plain function pointer.
int cliqsub(prewmodel *w, ZLVenv *env) { return precliqsub(w, env, nullptr); }
int subsume(prewmodel *w, ZLVenv *env) { return presubsume(w, env, nullptr); }

// All columns are binary. An empty objective becomes -1 for each column, and every row must hold n
// coefficients, zeros included.
premodeldef binaries(int n, std::vector<std::vector<double>> rows, std::vector<char> senses,
                     std::vector<double> rhs, std::vector<double> obj = {}) {
  if (obj.empty()) obj.assign(static_cast<size_t>(n), -1.0);
  return defmodel(obj, std::vector<double>(static_cast<size_t>(n), 0.0),
                  std::vector<double>(static_cast<size_t>(n), 1.0), std::move(rows),
                  std::move(senses), std::move(rhs),
                  std::vector<char>(static_cast<size_t>(n), 'B'));
}

// The indices in deleted are positions in def.rows. Each may appear once only, because the list's
// size is compared with the number of rows removed.
struct rowcase {
  const char *name;
  premodeldef def;
  std::vector<int> deleted;  // rows expected deleted, all others kept
};

// Runs one reduction on each case and reads the result from the row counts, where a negative count
// marks a deleted row. The total is compared first, then the loop names each row whose fate
// differs from the list.
void runrows(const std::vector<rowcase> &cases, int (*step)(prewmodel *, ZLVenv *)) {
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    const domoutcome o = applydomstep(c.def, step);
    ASSERT_EQ(o.rc, 0);
    EXPECT_TRUE(o.checked);
    EXPECT_EQ(o.rowsremoved, static_cast<int32_t>(c.deleted.size()));
    for (size_t i = 0; i < o.rowcnt.size(); ++i) {
      const bool expect =
          std::find(c.deleted.begin(), c.deleted.end(), static_cast<int>(i)) != c.deleted.end();
      EXPECT_EQ(o.rowcnt[i] < 0, expect) << "row " << i;
    }
  }
}

// A clique row goes when another row already forbids every pair of its literals. With 3, 3, 3
// against 5, two literals give 6, an excess of 1. In the third case 2 * 4.9e-5 = 9.8e-5 stays
// under the 1e-4 threshold. With complemented literals, 2x0 - 2x1 <= 0.5 reads 2x0 + 2(1 - x1) <=
// 2.5, and both literals together give 4. Of two identical cliques just one may go, since each is
// covered only while the other stays.
TEST(PreCliqSub, Fixtures) {
  runrows(
      {
          {"a knapsack where any two literals exceed the side deletes the clique",
           binaries(4, {{1, 1, 1, 0}, {3, 3, 3, 1}}, {'<', '<'}, {1, 5}),
           {0}},
          {"an excess of exactly 1e-4 deletes it too",
           binaries(3, {{1, 1, 1}, {5e-5, 5e-5, 5e-5}}, {'<', '<'}, {1, 0}),
           {0}},
          {"an excess below 1e-4 keeps it",
           binaries(3, {{1, 1, 1}, {4.9e-5, 4.9e-5, 4.9e-5}}, {'<', '<'}, {1, 0}),
           {}},
          {"complemented literals: x0 <= x1 implied by 2x0 - 2x1 <= 0.5",
           binaries(2, {{1, -1}, {2, -2}}, {'<', '<'}, {0, 0.5}),
           {0}},
          {"a row missing one literal does not cover the clique",
           binaries(3, {{1, 1, 1}, {3, 3, 0}}, {'<', '<'}, {1, 4}),
           {}},
          {"an equality is never a clique row",
           binaries(3, {{1, 1, 1}, {3, 3, 3}}, {'=', '<'}, {1, 5}),
           {}},
          {"of two identical cliques one goes",
           binaries(3, {{1, 1, 1}, {1, 1, 1}}, {'<', '<'}, {1, 1}),
           {0}},
      },
      cliqsub);
}

// The rows are compared after scaling, with the bounds covering the entries they do not share. Row
// 2x0 + 2x1 + x2 <= 3 with x2 >= 0 gives 2x0 + 2x1 <= 3, inside twice the shorter row's side, 4.
// The other way, x0 + x1 <= 1 and x2 <= 1 give at most 2 + 1 = 3, inside 4, so there the longer
// row goes.
TEST(PreSubsume, Fixtures) {
  const std::vector<char> ints = {'I', 'I', 'I'};
  runrows(
      {
          {"two identical rows: one goes",
           defmodel({-1, -1, 0}, {0, 0, 0}, {3, 3, 3}, {{1, 2, 0}, {1, 2, 0}}, {'<', '<'}, {3, 3},
                    ints),
           {0}},
          {"a proportional longer row implies the shorter one",
           defmodel({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {2, 2, 1}}, {'<', '<'}, {2, 3},
                    ints),
           {0}},
          {"the shorter row implies the longer one",
           defmodel({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {2, 2, 1}}, {'<', '<'}, {1, 4},
                    ints),
           {1}},
          {"an equality implies a proportional inequality",
           defmodel({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {1, 1, 1}}, {'<', '='}, {2, 1},
                    ints),
           {0}},
          {"a negative ratio is never compared",
           defmodel({-1, 1, 0}, {0, 0, 0}, {3, 3, 3}, {{1, 1, 0}, {-1, -1, 0}}, {'<', '<'}, {3, -1},
                    ints),
           {}},
          {"rows that are not proportional stay",
           defmodel({-1, -1, 0}, {0, 0, 0}, {3, 3, 3}, {{1, 2, 0}, {1, 3, 0}}, {'<', '<'}, {3, 3},
                    ints),
           {}},
      },
      subsume);
}

// Seeded binary and integer models with near-duplicate rows and clique rows.
premodeldef randomrows(uint32_t seed) {
  // The seed alone decides the model, so the tests below see the same one for the same seed.
  // Adding or reordering a draw changes everything generated after it.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> pick(0, 9);
  premodeldef d;
  d.sense = pick(rng) < 5 ? 1 : -1;
  const int n = 4 + static_cast<int>(seed % 4);
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(coef(rng));
    d.lb.push_back(0);
    const bool bin = pick(rng) < 7;
    d.ub.push_back(bin ? 1 : 2);
    d.types.push_back(bin ? 'B' : 'I');
  }
  const int m = 3 + static_cast<int>(seed % 3);
  for (int i = 0; i < m; ++i) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    const int shape = pick(rng);
    // The first row has nothing to copy, so a shape below 4 falls through to the clique branch.
    if (shape < 4 && !d.rows.empty()) {
      // A multiple of an earlier row, maybe with one more entry, and a side nearby.
      const size_t src = static_cast<size_t>(pick(rng)) % d.rows.size();
      // The factor is positive, so an unmodified copy keeps a positive ratio to its source.
      const double q = pick(rng) < 5 ? 1.0 : 2.0;
      for (int j = 0; j < n; ++j)
        r[static_cast<size_t>(j)] = q * d.rows[src][static_cast<size_t>(j)];
      if (pick(rng) < 5) r[static_cast<size_t>(pick(rng) % n)] += 1;
      d.rows.push_back(r);
      d.senses.push_back(pick(rng) < 8 ? '<' : '=');
      // The remainder keeps its sign, so the side moves by -1, 0 or 1 and the copy may be tighter
      // than, equal to or looser than its source.
      d.rhs.push_back(q * d.rhs[src] + coef(rng) % 2);
      continue;
    }
    if (shape < 7) {
      // A clique over binaries, some literals complemented.
      double rhs = 1;
      for (int j = 0; j < n; ++j) {
        // Integer columns with upper bound 2 are skipped because a literal needs a 0/1 column.
        if (d.types[static_cast<size_t>(j)] != 'B' || pick(rng) < 5) continue;
        r[static_cast<size_t>(j)] = pick(rng) < 7 ? 1 : -1;
        // Each complemented literal 1 - x moves its constant to the right: x0 + x1 + (1 - x2) <= 1
        // is stored as x0 + x1 - x2 <= 0.
        if (r[static_cast<size_t>(j)] < 0) rhs -= 1;
      }
      d.rows.push_back(r);
      d.senses.push_back('<');
      d.rhs.push_back(rhs);
      continue;
    }
    for (double &a : r) a = pick(rng) < 6 ? coef(rng) : 0;
    d.rows.push_back(r);
    d.senses.push_back(pick(rng) < 7 ? '<' : '>');
    // The side lies in 1 to 3 for '<' and in -3 to -1 for '>', so the all-zero point satisfies
    // every row of this shape.
    d.rhs.push_back(d.senses.back() == '<' ? 2 + coef(rng) % 2 : -2 + coef(rng) % 2);
  }
  return d;
}

TEST(PreSubsume, RandomModelsKeepTheOptimum) {
  // These count models in which a reduction removed at least one row, not the rows themselves.
  int cliq = 0;
  int sub = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = randomrows(seed);
    const domoutcome a = applydomstep(d, cliqsub);
    ASSERT_EQ(a.rc, 0);
    cliq += a.rowsremoved > 0 ? 1 : 0;
    // Starts again from d, not from the outcome of the clique step, so each reduction is tested
    // alone.
    const domoutcome b = applydomstep(d, subsume);
    ASSERT_EQ(b.rc, 0);
    sub += b.rowsremoved > 0 ? 1 : 0;
  }
  // Without these floors the loop would also pass if the reductions never fired. They depend on
  // the generator's mix of row shapes, so a change there can move the counts.
  EXPECT_GT(cliq, 20) << cliq;
  EXPECT_GT(sub, 40) << sub;
}

// The same models through the whole main presolve with both reductions switched on.
TEST(PreSubsume, MainPresolveKeepsTheOptimum) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = randomrows(seed);
    for (int dualred : {0, 1}) {
      mainpresolvekeeps(d, dualred, {{"ZELV_PAR_PRESUBSUME", 1}, {"ZELV_PAR_PRECLIQSUB", 1}});
    }
  }
}

}  // namespace
}  // namespace zelvon::test
