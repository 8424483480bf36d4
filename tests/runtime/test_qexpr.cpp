/*
 * Tests the quadratic expression accumulator by applying the same operations to it and to a simple
 * reference built on standard maps, then comparing term by term in slot order. Coefficients are
 * compared exactly, so both sides must do the same additions in the same order. A shared work
 * counter is checked along the way, and allocation budgets from the base fixture force failures to
 * show that stored terms survive them.
 */
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "containertest.h"
#include "runtime/hashtab.h"
#include "runtime/qexpr.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

// Reference accumulator: terms in order of first addition, merged by variable or sorted pair.
struct refexpr {
  std::vector<int32_t> linvars;
  std::vector<double> lincoefs;
  std::vector<std::pair<int32_t, int32_t>> quadpairs;
  std::vector<double> quadcoefs;
  // Maps a variable to its index in the two parallel arrays above. Slots are handed out in order
  // of first addition and stay fixed until the whole expression is reset.
  std::map<int32_t, size_t> linslot;
  std::map<std::pair<int32_t, int32_t>, size_t> quadslot;
  double constant = 0.0;

  void addlin(int32_t v, double c) {
    // The current size is the slot a new variable will take, so it must be read before the push.
    // For a known variable emplace changes nothing and returns the existing slot.
    auto [it, fresh] = linslot.emplace(v, linvars.size());
    if (fresh) {
      linvars.push_back(v);
      lincoefs.push_back(c);
    } else {
      lincoefs[it->second] += c;
    }
  }
  void addquad(int32_t i, int32_t j, double c) {
    // Sorting the pair makes (7, 3) and (3, 7) the same term, and the sorted form is also what the
    // comparison expects back.
    std::pair<int32_t, int32_t> key(std::min(i, j), std::max(i, j));
    auto [it, fresh] = quadslot.emplace(key, quadpairs.size());
    if (fresh) {
      quadpairs.push_back(key);
      quadcoefs.push_back(c);
    } else {
      quadcoefs[it->second] += c;
    }
  }
  void add(const refexpr &other) {
    refexpr copy = other;  // other may be this
    for (size_t k = 0; k < copy.linvars.size(); ++k) addlin(copy.linvars[k], copy.lincoefs[k]);
    constant += copy.constant;
    for (size_t k = 0; k < copy.quadpairs.size(); ++k) {
      addquad(copy.quadpairs[k].first, copy.quadpairs[k].second, copy.quadcoefs[k]);
    }
  }
  void scale(double f) {
    // Scaling by zero removes the terms instead of leaving zero coefficients. That differs from
    // terms that cancel by addition, which keep their slot.
    if (f == 0.0) {
      *this = refexpr();
      return;
    }
    for (double &c : lincoefs) c *= f;
    for (double &c : quadcoefs) c *= f;
    constant *= f;
  }
};

class QexprTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    workctrinit(&wc, 0);
  }
  qexpr *make(int32_t capacity = 0) {
    qexpr *expr = nullptr;
    EXPECT_EQ(qexprcreate(env, &expr, capacity), 0);
    return expr;
  }
  // Terms, in slot order, must equal the reference exactly (same additions in the same order).
  static void expectsame(const qexpr *expr, const refexpr &ref) {
    // A failing ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_EQ(qexprnlin(expr), static_cast<int32_t>(ref.linvars.size()));
    ASSERT_EQ(qexprnquad(expr), static_cast<int32_t>(ref.quadpairs.size()));
    // Both quadratic counters have to agree after any mix of operations.
    ASSERT_EQ(qexprnquad2(expr), qexprnquad(expr));
    for (int32_t k = 0; k < qexprnlin(expr); ++k) {
      int32_t v;
      double c;
      qexprlinterm(expr, k, &v, &c);
      ASSERT_EQ(v, ref.linvars[k]);
      ASSERT_EQ(c, ref.lincoefs[k]);
    }
    for (int32_t k = 0; k < qexprnquad(expr); ++k) {
      int32_t i, j;
      double c;
      qexprquadterm(expr, k, &i, &j, &c);
      ASSERT_EQ(std::make_pair(i, j), ref.quadpairs[k]);
      ASSERT_EQ(c, ref.quadcoefs[k]);
    }
    ASSERT_EQ(qexprconst(expr), ref.constant);
  }
  workctr wc{};
};

TEST_F(QexprTest, RepeatedTermsMerge) {
  qexpr *expr = make();
  ASSERT_EQ(qexpraddlin(env, expr, 5, 2.0), 0);
  ASSERT_EQ(qexpraddlin(env, expr, 5, -2.0), 0);
  ASSERT_EQ(qexpraddquad(env, expr, 3, 7, 1.0), 0);
  // The reversed pair merges into the first one: 1 + 4 = 5 under (3, 7).
  ASSERT_EQ(qexpraddquad(env, expr, 7, 3, 4.0), 0);
  ASSERT_EQ(qexpraddquad(env, expr, 4, 4, 1.0), 0);
  refexpr ref;
  ref.linvars = {5};
  ref.lincoefs = {0.0};  // a coefficient that cancels stays as a term
  ref.quadpairs = {{3, 7}, {4, 4}};
  ref.quadcoefs = {5.0, 1.0};
  expectsame(expr, ref);
  qexprfree(env, &expr);
  EXPECT_EQ(expr, nullptr);
  qexprfree(env, &expr);
  qexprfree(env, nullptr);
}

TEST_F(QexprTest, TermMapsGrowByOnePointTwoAndStillMerge) {
  qexpr *expr = make(10);
  // The requested capacity of 10 is raised to 128.
  EXPECT_EQ(expr->lin->capacity, 128);
  EXPECT_EQ(expr->quad->capacity, 128);
  EXPECT_EQ(hashtabnbuckets(expr->lin->hash), 131u);  // nextprime(128)
  // Each size fits 1.2 times the previous one, truncated, plus 1: 128 gives 153 + 1 = 154, and 185
  // gives 222 + 1 = 223.
  const int32_t capacities[] = {128, 154, 185, 223, 268};
  int32_t added = 0;
  for (size_t step = 0; step + 1 < std::size(capacities); ++step) {
    // The counter carries over between steps, so this fills the map exactly to its capacity
    // without growing it; only the one extra add below may do that.
    for (; added < capacities[step]; ++added)
      ASSERT_EQ(qexpraddlin(env, expr, 1000 - added, 1.0), 0);
    EXPECT_EQ(expr->lin->capacity, capacities[step]);
    ASSERT_EQ(qexpraddlin(env, expr, 1000 - added, 1.0), 0);
    ++added;
    EXPECT_EQ(expr->lin->capacity, capacities[step + 1]);
  }
  EXPECT_EQ(hashtabnbuckets(expr->lin->hash), 269u);  // nextprime(268)
  // The second pass must find each variable in the regrown hash. A missed lookup would add a new
  // slot and change the term count; with all found, every coefficient is 1 + 0.5.
  for (int32_t k = 0; k < added; ++k) ASSERT_EQ(qexpraddlin(env, expr, 1000 - k, 0.5), 0);
  ASSERT_EQ(qexprnlin(expr), added);
  for (int32_t k = 0; k < added; ++k) {
    int32_t v;
    double c;
    qexprlinterm(expr, k, &v, &c);
    EXPECT_EQ(v, 1000 - k);
    EXPECT_EQ(c, 1.5);
  }
  qexprfree(env, &expr);
}

TEST_F(QexprTest, ScaleAndClear) {
  qexpr *expr = make();
  ASSERT_EQ(qexpraddlin(env, expr, 1, 3.0), 0);
  ASSERT_EQ(qexpraddquad(env, expr, 2, 3, -1.5), 0);
  qexprsetconst(expr, 5.0);
  ASSERT_EQ(qexprscale(env, expr, &wc, 2.0), 0);
  // One tick for the linear term and one for the quadratic term; the constant is free.
  EXPECT_EQ(wc.work, 2.0);
  refexpr ref;
  ref.addlin(1, 6.0);
  ref.addquad(2, 3, -3.0);
  ref.constant = 10.0;
  expectsame(expr, ref);

  ASSERT_EQ(qexprscale(env, expr, &wc, 0.0), 0);
  EXPECT_EQ(wc.work, 2.0);  // emptying charges nothing
  expectsame(expr, refexpr());
  EXPECT_EQ(expr->lin->capacity, 128);
  ASSERT_EQ(qexpraddlin(env, expr, 1, 1.0), 0);  // the old term is really gone
  int32_t v;
  double c;
  qexprlinterm(expr, 0, &v, &c);
  EXPECT_EQ(c, 1.0);
  ASSERT_EQ(qexprclear(env, expr), 0);
  expectsame(expr, refexpr());
  qexprfree(env, &expr);
}

TEST_F(QexprTest, WorkIsChargedPerTerm) {
  qexpr *expr = make();
  qexpr *other = make();
  const int32_t vars[] = {4, 2, 4};
  const double coefs[] = {1.0, 2.0, 3.0};
  ASSERT_EQ(qexpraddlinarr(env, other, vars, coefs, 3, &wc), 0);
  // The charge is per array entry, not per distinct variable: 4 appears twice, yet three entries
  // cost 3.
  EXPECT_EQ(wc.work, 3.0);
  ASSERT_EQ(qexpraddlinarr(env, other, vars, coefs, 3, nullptr), 0);
  ASSERT_EQ(qexpraddquad(env, other, 1, 2, 1.0), 0);
  qexprsetconst(other, 0.25);
  ASSERT_EQ(qexpradd(env, expr, other, &wc), 0);
  // The call with a null counter added nothing, and adding the expression costs its 2 linear terms
  // and 1 quadratic term.
  EXPECT_EQ(wc.work, 3.0 + 2.0 + 1.0);
  refexpr ref;
  // Variable 4 collects 1 + 3 in each of the two array calls, which makes 8.
  ref.addlin(4, 8.0);
  ref.addlin(2, 4.0);
  ref.addquad(1, 2, 1.0);
  ref.constant = 0.25;
  expectsame(expr, ref);
  qexprfree(env, &expr);
  qexprfree(env, &other);
}

TEST_F(QexprTest, FailedAllocationsChangeNoStoredTerm) {
  for (int64_t budget = 0; budget < 12; ++budget) {
    allowallocs(budget);
    // A recognisable non-null address that is never dereferenced; it shows whether a failed create
    // writes to the output pointer.
    qexpr *expr = reinterpret_cast<qexpr *>(&wc);
    int rc = qexprcreate(env, &expr, 0);
    unlimitedallocs();
    if (rc == 0) {
      qexprfree(env, &expr);
      break;
    }
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(expr, reinterpret_cast<qexpr *>(&wc));  // not written on failure
  }
  qexpr *expr = make();
  refexpr ref;
  // 128 terms of each kind fill both maps to their initial capacity, so the next new term must
  // allocate.
  for (int32_t k = 0; k < 128; ++k) {
    ASSERT_EQ(qexpraddlin(env, expr, k, 1.0), 0);
    ASSERT_EQ(qexpraddquad(env, expr, k, k + 1, 1.0), 0);
    ref.addlin(k, 1.0);
    ref.addquad(k, k + 1, 1.0);
  }
  for (int64_t budget = 0; budget < 10; ++budget) {
    allowallocs(budget);
    // Both adds draw on the same budget, so either can fail alone. The reference follows each
    // return code separately; after a term has gone in, later rounds merge another 2.0 into it.
    int rclin = qexpraddlin(env, expr, 500, 2.0);
    int rcquad = qexpraddquad(env, expr, 500, 501, 2.0);
    unlimitedallocs();
    if (rclin == 0) ref.addlin(500, 2.0);
    if (rcquad == 0) ref.addquad(500, 501, 2.0);
    EXPECT_TRUE(rclin == 0 || rclin == ZLV_ERROR_OUT_OF_MEMORY) << rclin;
    EXPECT_TRUE(rcquad == 0 || rcquad == ZLV_ERROR_OUT_OF_MEMORY) << rcquad;
    expectsame(expr, ref);
  }
  // Adding the old variables again shows that lookups still work after failed growth, since a lost
  // entry would appear as an extra term.
  for (int32_t k = 0; k < 128; ++k) {
    ASSERT_EQ(qexpraddlin(env, expr, k, 1.0), 0);
    ref.addlin(k, 1.0);
  }
  expectsame(expr, ref);
  // A clear that cannot make its new tables leaves the expression as it was.
  allowallocs(0);
  EXPECT_EQ(qexprclear(env, expr), ZLV_ERROR_OUT_OF_MEMORY);
  unlimitedallocs();
  expectsame(expr, ref);
  qexprfree(env, &expr);
}

void collectline(const char *line, void *data) {
  // Copies the text into a string, so the logger's buffer need not outlive the call.
  static_cast<std::vector<std::string> *>(data)->push_back(line);
}

TEST_F(QexprTest, PrintWritesOneLogLine) {
  std::vector<std::string> lines;
  env->par[P_LogToConsole].i = 0;
  env->log.logcb = collectline;
  env->log.logcbdata = &lines;
  qexpr *expr = make();
  ASSERT_EQ(qexpraddlin(env, expr, 1, 3.0), 0);
  ASSERT_EQ(qexpraddquad(env, expr, 3, 2, -1.0), 0);
  qexprsetconst(expr, 5.0);
  qexprprint(env, expr);
  // The pair added as (3, 2) prints as x2 x3, after the linear terms and before the constant.
  EXPECT_EQ(lines, (std::vector<std::string>{"+3 x1 -1 x2 x3  +5\n"}));
  // The line vector is a local that is gone before TearDown runs, so the callback must be removed
  // first.
  env->log.logcb = nullptr;
  qexprfree(env, &expr);
}

TEST_F(QexprTest, RandomAccumulationMatchesAReference) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> coef(-4.0, 4.0);
  // One expression starts at the minimum capacity and must grow early; the other starts at 300.
  qexpr *exprs[2] = {make(), make(300)};
  refexpr refs[2];
  double expectedwork = 0.0;
  for (int op = 0; op < 20000; ++op) {
    int e = static_cast<int>(rng() % 2);
    // Yields -50 to 349, so negative variable indices are covered too.
    auto var = [&] { return static_cast<int32_t>(rng() % 400) - 50; };
    switch (rng() % 40) {
      case 0: {
        double f = rng() % 4 == 0 ? 0.0 : coef(rng);
        ASSERT_EQ(qexprscale(env, exprs[e], &wc, f), 0);
        // Emptying by a zero factor charges nothing. The sizes are read before the reference is
        // scaled.
        if (f != 0.0) {
          expectedwork += static_cast<double>(refs[e].linvars.size() + refs[e].quadpairs.size());
        }
        refs[e].scale(f);
        break;
      }
      case 1:
        // Makes a clear rare, about one in 400 operations, so the expressions have time to fill
        // up.
        if (rng() % 10 != 0) break;
        ASSERT_EQ(qexprclear(env, exprs[e]), 0);
        refs[e] = refexpr();
        break;
      case 2: {
        int o = rng() % 4 == 0 ? e : 1 - e;  // sometimes the expression is added to itself
        // The charge depends on the size of the expression being added, not on how many terms are
        // new in the target.
        expectedwork += static_cast<double>(refs[o].linvars.size() + refs[o].quadpairs.size());
        ASSERT_EQ(qexpradd(env, exprs[e], exprs[o], &wc), 0);
        refs[e].add(refs[o]);
        break;
      }
      case 3: {
        double c = coef(rng);
        qexprsetconst(exprs[e], qexprconst(exprs[e]) + c);
        refs[e].constant += c;
        break;
      }
      case 4: {
        std::vector<int32_t> vars(rng() % 20);
        std::vector<double> coefs(vars.size());
        for (size_t k = 0; k < vars.size(); ++k) {
          vars[k] = var();
          coefs[k] = coef(rng);
          refs[e].addlin(vars[k], coefs[k]);
        }
        ASSERT_EQ(qexpraddlinarr(env, exprs[e], vars.data(), coefs.data(),
                                 static_cast<int32_t>(vars.size()), &wc),
                  0);
        expectedwork += static_cast<double>(vars.size());
        break;
      }
      default:
        if (rng() % 2 == 0) {
          int32_t v = var();
          double c = coef(rng);
          ASSERT_EQ(qexpraddlin(env, exprs[e], v, c), 0);
          refs[e].addlin(v, c);
        } else {
          // Dividing by 4 narrows the indices to -12 to 87, so pairs repeat and merge more often.
          int32_t i = var() / 4, j = var() / 4;
          double c = coef(rng);
          ASSERT_EQ(qexpraddquad(env, exprs[e], i, j, c), 0);
          refs[e].addquad(i, j, c);
        }
    }
    // A full comparison walks every term, so it runs only now and then, with a final one after the
    // loop.
    if (op % 997 == 0) {
      expectsame(exprs[0], refs[0]);
      expectsame(exprs[1], refs[1]);
    }
  }
  expectsame(exprs[0], refs[0]);
  expectsame(exprs[1], refs[1]);
  // Exact equality is fine because the work is a sum of whole term counts, which doubles hold
  // without rounding at this size.
  EXPECT_EQ(wc.work, expectedwork);
  qexprfree(env, &exprs[0]);
  qexprfree(env, &exprs[1]);
}

}  // namespace
}  // namespace zelvon::test
