// Duplicate function rows: which rows go, how one-sided rows merge, and which linear rows link
// the result columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "dagpassfixture.h"
#include "nonlinear/dag/nlsimplify.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlfunc.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// Rows are handed to an empty set in the order listed, with keep parallel to them, so reordering
// the rows changes the expected links. The equations are compared in order too. An empty
// firstentry means that the set must end with no entry at all.
struct dupcase {
  const char *name;
  struct row {
    int32_t type;
    char sense;
    int32_t res, arg;
    double a;
    std::vector<double> poly;
  };
  std::vector<row> rows;
  std::vector<int> keep;                              // per row
  std::vector<std::tuple<int, int, char>> equations;  // x_a - x_b (s) 0
  std::vector<std::pair<int, char>> firstentry;       // result and sense of entry 0 at the end
};

// Each test gets an environment of its own. OutputFlag is set between ZLVemptyenv and ZLVstartenv,
// so it is in place before the environment starts.
class NlDupFuncs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override { ZLVfreeenv(env_); }
  ZLVenv *env_ = nullptr;
};

TEST_F(NlDupFuncs, MergeTable) {
  // An equality beats a one-sided row: after y5 <= x0^2, the row y6 = x0^2 takes over entry 0, and
  // y5 - y6 <= 0 remains as the link. '<' and '>' on the same result join into '=' without a link.
  // Two '<' rows with different results say nothing about each other, so both stay. Exponents
  // 1e-10 apart count as equal, those 1e-6 apart do not, and one polynomial coefficient of 3.1
  // against 3 keeps two rows separate.
  const dupcase cases[] = {
      {"exp twice", {{NLF_EXP, '=', 5, 0, 0, {}}, {NLF_EXP, '=', 6, 0, 0, {}}}, {1, 0}, {{6, 5, '='}}, {{5, '='}}},
      {"sin both sides", {{NLF_SIN, '<', 5, 0, 0, {}}, {NLF_SIN, '>', 5, 0, 0, {}}}, {1, 0}, {}, {{5, '='}}},
      {"pow below then equal", {{NLF_POW, '<', 5, 0, 2, {}}, {NLF_POW, '=', 6, 0, 2, {}}}, {1, 0}, {{5, 6, '<'}},
       {{6, '='}}},
      {"two log below", {{NLF_LOG, '<', 5, 0, 0, {}}, {NLF_LOG, '<', 6, 0, 0, {}}}, {1, 1}, {}, {{5, '<'}}},
      {"pow within 1e-9", {{NLF_POW, '=', 5, 0, 2.0000000001, {}}, {NLF_POW, '=', 6, 0, 2, {}}}, {1, 0},
       {{6, 5, '='}}, {{5, '='}}},
      {"pow apart", {{NLF_POW, '=', 5, 0, 2, {}}, {NLF_POW, '=', 6, 0, 2.000001, {}}}, {1, 1}, {}, {{5, '='}}},
      {"other argument", {{NLF_EXP, '=', 5, 0, 0, {}}, {NLF_EXP, '=', 6, 1, 0, {}}}, {1, 1}, {}, {{5, '='}}},
      {"polynomials",
       {{NLF_POLY, '=', 5, 0, 0, {1, 2, 3}}, {NLF_POLY, '=', 6, 0, 0, {1, 2, 3.1}}, {NLF_POLY, '=', 7, 0, 0, {1, 2, 3}}},
       {1, 1, 0},
       {{7, 5, '='}},
       {{5, '='}}},
      {"expression rows never take part", {{6, '=', 5, -1, 0, {}}, {6, '=', 6, -1, 0, {}}}, {1, 1}, {}, {}},
  };
  for (const dupcase &c : cases) {
    nldupset *s = nullptr;
    ASSERT_EQ(nldupnew(env_, &s, 0), 0);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      const auto &row = c.rows[r];
      int keep = -1;
      int32_t entry = -2;
      ASSERT_EQ(nldupadd(env_, s, row.type, row.sense, row.res, row.arg, row.a, static_cast<int32_t>(row.poly.size()),
                         row.poly.data(), &keep, &entry),
                0);
      EXPECT_EQ(keep, c.keep[r]) << c.name << " row " << r;
    }
    // This check is fatal because the loop below runs to s->neq and indexes the expected list with
    // it.
    ASSERT_EQ(s->neq, static_cast<int32_t>(c.equations.size())) << c.name;
    for (int32_t q = 0; q < s->neq; ++q) {
      EXPECT_EQ(s->eq1[q], std::get<0>(c.equations[q])) << c.name;
      EXPECT_EQ(s->eq2[q], std::get<1>(c.equations[q])) << c.name;
      EXPECT_EQ(s->eqsense[q], std::get<2>(c.equations[q])) << c.name;
    }
    // Only entry 0 is compared, as it is the one that a later row of these cases can rewrite in
    // result or sense.
    if (!c.firstentry.empty()) {
      EXPECT_EQ(s->res[0], c.firstentry[0].first) << c.name;
      EXPECT_EQ(s->sense[0], c.firstentry[0].second) << c.name;
    } else {
      EXPECT_EQ(s->count, 0) << c.name;
    }
    nldupfree(env_, &s);
    EXPECT_EQ(s, nullptr);
  }
}

// Growth past the initial capacity keeps every entry findable.
TEST_F(NlDupFuncs, GrowthKeepsEntries) {
  nldupset *s = nullptr;
  ASSERT_EQ(nldupnew(env_, &s, 0), 0);
  int keep;
  int32_t entry;
  for (int32_t x = 0; x < 300; ++x) {
    // The rows differ only in argument and result, so none may match an earlier one while the set
    // grows to 300 entries.
    ASSERT_EQ(nldupadd(env_, s, NLF_EXPA, '=', 1000 + x, x, 2.0, 0, nullptr, &keep, &entry), 0);
    ASSERT_EQ(keep, 1);
  }
  for (int32_t x = 0; x < 300; ++x) {
    // The same functions come again with new results, so each row must find its entry from the
    // first pass and leave one link.
    ASSERT_EQ(nldupadd(env_, s, NLF_EXPA, '=', 2000 + x, x, 2.0, 0, nullptr, &keep, &entry), 0);
    EXPECT_EQ(keep, 0);
  }
  EXPECT_EQ(s->neq, 300);
  // Links are stored in the order found: the last is for x = 299 and pairs 2299 with the
  // first-pass result 1299.
  EXPECT_EQ(s->eq2[299], 1299);
  nldupfree(env_, &s);
}

// On a working model: y0 = exp(x0), y1 = exp(x0), y2 <= x1^2, y3 = x1^2 leave two rows
// y0 = exp(x0), y3 = x1^2 and the linear rows y1 - y0 = 0 and y2 - y3 <= 0.
TEST(NlDupFuncsModel, RowsMergeAndLink) {
  dagcolumns c;
  c.lb = {-1, -1, -1};
  c.ub = {1, 1, 1};
  dagpass f(c);
  prewmodel *w = f.w();
  nlrowlist *list = nullptr;
  ASSERT_EQ(nlrowlistnew(f.env(), &list, 4), 0);
  const int y0 = dagpass::ycol(0), y1 = dagpass::ycol(1), y2 = dagpass::ycol(2), y3 = dagpass::ycol(3);
  ASSERT_EQ(nlrowlistaddv(f.env(), list, nullptr, NLF_EXP, '=', y0, 0, 0.0), 0);
  ASSERT_EQ(nlrowlistaddv(f.env(), list, nullptr, NLF_EXP, '=', y1, 0, 0.0), 0);
  ASSERT_EQ(nlrowlistaddv(f.env(), list, nullptr, NLF_POW, '<', y2, 1, 2.0), 0);
  ASSERT_EQ(nlrowlistaddv(f.env(), list, nullptr, NLF_POW, '=', y3, 1, 2.0), 0);
  ASSERT_EQ(nlrowlistappend(f.env(), list, w), 0);
  // The rows are read through w from here on, so they must outlive the list.
  nlrowlistfree(f.env(), &list);
  // The count before the merge gives the index of the first linear row that the merge appends.
  int32_t rows0 = w->nrows;
  ASSERT_EQ(nldupfuncs(f.env(), w, f.work()), 0);
  ASSERT_EQ(w->nnlcons, 2);
  int32_t t, res;
  char sense;
  nlrowget(w->nlcons[0], &t, &sense, &res, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(t, NLF_EXP);
  EXPECT_EQ(res, y0);
  nlrowget(w->nlcons[1], &t, &sense, &res, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(t, NLF_POW);
  EXPECT_EQ(res, y3);
  EXPECT_EQ(sense, '=');
  ASSERT_EQ(w->nrows, rows0 + 2);
  // Each new row, read as a map column -> coefficient, with its sense.
  auto rowof = [&](int32_t r) {
    std::vector<std::pair<int32_t, double>> e;
    // The entries are sorted by column because their order in the linked row is not part of what
    // is tested.
    for (const prenode *n = w->rowhead[r]; n != nullptr; n = n->nextinrow) e.push_back({n->col, n->coef});
    std::sort(e.begin(), e.end());
    return e;
  };
  using entries = std::vector<std::pair<int32_t, double>>;
  EXPECT_EQ(w->sense[rows0], '=');
  EXPECT_EQ(rowof(rows0), (entries{{y0, -1}, {y1, 1}}));
  EXPECT_EQ(w->sense[rows0 + 1], '<');
  // y2 <= x1^2 and y3 = x1^2 give y2 <= y3, which is all that is left of the dropped row.
  EXPECT_EQ(rowof(rows0 + 1), (entries{{y2, 1}, {y3, -1}}));
  EXPECT_EQ(w->rhs[rows0 + 1], 0);
}

}  // namespace
}  // namespace zelvon::test
