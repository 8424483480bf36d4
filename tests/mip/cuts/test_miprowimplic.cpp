// Implications of one valid row with its binaries last: each free binary at the value that
// raises the row's activity bounds the row's other columns through the least activity of the
// rest; integral columns are rounded inwards, a complemented literal reads as 1 - x, and a
// column with an infinite least activity leaves room only for itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/cuts/mipimplic.h"
#include "mip/cuts/miprowimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class MipRowImplic : public miptest::MipEnv {};

TEST_F(MipRowImplic, BinariesBoundTheOtherColumns) {
  struct col {
    double lb, ub;
    char type;
  };
  struct implic {
    int32_t binary, value, col;
    char sense;
    double bound;
  };
  const struct {
    const char *what;
    std::vector<col> cols;
    std::vector<int32_t> ind;  // binaries last
    std::vector<double> val;
    int32_t nonbin;
    double rhs;
    std::vector<implic> expect;  // exactly these, in any order
    double inttol = 1e-5;        // IntFeasTol
    double near = 1e-5;          // how far beyond its bound an implication may lie
  } cases[] = {
      {"x + 5 z1 + 3 z2 <= 8",
       {{0, 10, 'C'}, {0, 1, 'B'}, {0, 1, 'B'}},
       {0, 1, 2},
       {1, 5, 3},
       1,
       8,
       {{1, 1, 0, '<', 3}, {2, 1, 0, '<', 5}}},
      {"x - 4 z <= 0: z at 0 closes x",
       {{0, 10, 'C'}, {0, 1, 'B'}},
       {0, 1},
       {1, -4},
       1,
       0,
       {{1, 0, 0, '<', 0}}},
      {"an integral column is rounded down",
       {{0, 10, 'I'}, {0, 1, 'B'}},
       {0, 1},
       {1, 3},
       1,
       7.5,
       {{1, 1, 0, '<', 4}}},
      {"-x + 2 z <= -1 raises x",
       {{0, 10, 'C'}, {0, 1, 'B'}},
       {0, 1},
       {-1, 2},
       1,
       -1,
       {{1, 1, 0, '>', 3}}},
      {"only the column of the infinite least activity is bounded",
       {{0, 1e100, 'C'}, {0, 10, 'C'}, {0, 1, 'B'}},
       {0, 1, 2},
       {-1, 1, 2},
       2,
       0,
       {{2, 1, 0, '>', 2}}},
      {"a complemented literal: x + 5 (1 - z) <= 8",
       {{0, 10, 'C'}, {0, 1, 'B'}},
       {0, ~1},
       {1, 5},
       1,
       8,
       {{1, 0, 0, '<', 3}}},
      {"a bound the column has already gives nothing",
       {{0, 10, 'C'}, {0, 1, 'B'}},
       {0, 1},
       {1, 1},
       1,
       20,
       {}},
      {"a row without binaries gives nothing",
       {{0, 10, 'C'}, {0, 10, 'C'}},
       {0, 1},
       {1, 1},
       2,
       5,
       {}},
      // A small coefficient: the row's tolerance leaves x feastol / 0.001 beyond the bound, so
      // x = 3 with z = 1 (activity 1.003, 2e-9 over the right-hand side) stays.
      {"0.001 x + z <= 1.003 - 2e-9 keeps x = 3 for an integral x",
       {{0, 10, 'I'}, {0, 1, 'B'}},
       {0, 1},
       {0.001, 1},
       1,
       1.003 - 2e-9,
       {{1, 1, 0, '<', 3}},
       1e-9},
      {"0.001 x + z <= 1.0025 rounds x down to 2",
       {{0, 10, 'I'}, {0, 1, 'B'}},
       {0, 1},
       {0.001, 1},
       1,
       1.0025,
       {{1, 1, 0, '<', 2}},
       1e-9},
      // x = 0.5009 with z = 1 exceeds the right-hand side by 9e-7 only.
      {"0.001 x + z <= 1.0005 keeps x = 0.5009 for a continuous x",
       {{0, 10, 'C'}, {0, 1, 'B'}},
       {0, 1},
       {0.001, 1},
       1,
       1.0005,
       {{1, 1, 0, '<', 0.5009}},
       1e-9,
       2e-4},
      {"-0.001 x + z <= 0.9995 keeps x = 0.4991 from below",
       {{0, 10, 'C'}, {0, 1, 'B'}},
       {0, 1},
       {-0.001, 1},
       1,
       0.9995,
       {{1, 1, 0, '>', 0.4991}},
       1e-9,
       2e-4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef def;
    for (const col &k : c.cols) def.addcol(0, k.lb, k.ub, k.type);
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "IntFeasTol", c.inttol), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    const int32_t before = s->impl->count;
    nodepending *pend = nullptr;
    ASSERT_EQ(miprowimplics(mipenv(s), &pend, s, mipcurlb(s), mipcurub(s), s->prob.vtype, c.rhs,
                            static_cast<int32_t>(c.ind.size()), c.nonbin, c.ind.data(),
                            c.val.data(), '<', &wc),
              0);
    EXPECT_EQ(pend, nullptr);
    ASSERT_EQ(s->impl->count - before, static_cast<int32_t>(c.expect.size()));
    for (const implic &e : c.expect) {
      bool found = false;
      for (int32_t q = before; q < s->impl->count; ++q) {
        const mipimplic &im = s->impl->list[q];
        if (im.binary != e.binary || im.value != e.value || im.col != e.col ||
            im.sense != e.sense) {
          continue;
        }
        found = true;
        // Relaxed by the feasibility tolerance at most, never tighter than the row allows.
        if (e.sense == '<') {
          EXPECT_GE(im.bound, e.bound);
        } else {
          EXPECT_LE(im.bound, e.bound);
        }
        EXPECT_NEAR(im.bound, e.bound, c.near);
      }
      EXPECT_TRUE(found) << "binary " << e.binary << " at " << e.value << " on column " << e.col;
    }
    mipfree(env, &s);
  }
}

}  // namespace
