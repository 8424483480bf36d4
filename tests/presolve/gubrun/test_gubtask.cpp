// One probing task on a context built from a small working model: the item order, which items
// are probed, implication chains with and without the collecting mode, links and hull bounds of
// two probes, SOS and GUB-row probes, the cutoff test, and the redundancies recorded for the
// coefficient strengthening.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "preharness.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubtask.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

// The context of every row of d's working model, and the deferred and implication lists a
// task needs.
class taskfix {
 public:
  explicit taskfix(const premodeldef &d, int recimpl = 1, int recredund = 0,
                   std::vector<std::pair<int32_t, int32_t>> pairs = {})
      : pm_(d), pw_(pm_.model(), 1) {
    EXPECT_EQ(pw_.rc(), 0);
    EXPECT_EQ(prextranew(env(), w()), 0);
    for (const auto &[a, b] : pairs) {
      int full = 0;
      EXPECT_EQ(preconfladd(env(), w(), w()->conflicts, a, b, &full, nullptr), 0);
    }
    EXPECT_EQ(preconflmerge(env(), w(), w()->conflicts, nullptr, nullptr), 0);
    std::vector<int32_t> sel;
    double S = 0.0;
    for (int32_t i = 0; i < w()->nrows; ++i) {
      if (w()->rowcnt[i] >= 1) sel.push_back(i);
    }
    for (int32_t j = 0; j < w()->ncols; ++j) S += prelen(w()->colcnt[j]);
    EXPECT_EQ(pregubctxbuild(env(), pm_.model(), w(), static_cast<int32_t>(sel.size()), sel.data(),
                             nullptr, S, 2, 0, recredund, 1e9, &ctx_, w()->work),
              0);
    EXPECT_NE(ctx_, nullptr);
    ctx_->recimpl = recimpl;
    ctx_->impllimit = 2000000000;
    ctx_->deferred = static_cast<int32_t *>(
        envmalloc(env(), sizeof(int32_t) * (2 * ctx_->nrowsall + w()->nsos + ctx_->nqrows + 1)));
    ctx_->implbeg = static_cast<int32_t *>(envcalloc(env(), 2 * 64 + 1, sizeof(int32_t)));
    ctx_->implcap = 1000;
    ctx_->impl = static_cast<int32_t *>(envmalloc(env(), sizeof(int32_t) * 1000));
  }
  ~taskfix() { pregubctxfree(env(), &ctx_); }
  taskfix(const taskfix &) = delete;
  taskfix &operator=(const taskfix &) = delete;

  prewmodel *w() const { return pw_.w(); }
  ZLVenv *env() const { return pm_.env(); }
  pregubctx *ctx() const { return ctx_; }
  int run(std::vector<int32_t> *items) {
    return pregubprobetask(w(), ctx_, items->data(), static_cast<int32_t>(items->size()),
                           w()->work);
  }

 private:
  premodel pm_;
  prework pw_;
  pregubctx *ctx_ = nullptr;
};

premodeldef binaries(int n, const std::vector<std::vector<double>> &rows,
                     const std::vector<char> &senses, const std::vector<double> &rhs) {
  premodeldef d;
  d.obj.assign(n, 0.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  d.rows = rows;
  d.senses = senses;
  d.rhs = rhs;
  return d;
}

TEST(GubProbeTask, ImplicationChainWithAndWithoutCollecting) {
  // Conflict store: x0 = 0 forces x1 = 1 (pair (~0, ~1)), x1 = 1 forces x2 = 0 (pair (1, 2)).
  // A row keeps every column in the context.
  const premodeldef d = binaries(3, {{1, 1, 1}}, {'<'}, {3});
  const std::vector<std::pair<int32_t, int32_t>> pairs = {{~0, ~1}, {1, 2}};
  for (int recimpl : {0, 1}) {
    SCOPED_TRACE(recimpl);
    taskfix f(d, recimpl, 0, pairs);
    std::vector<int32_t> items = {0};
    ASSERT_EQ(f.run(&items), 0);
    // Both probes feasible; the probe x0 = 0 changed x0, x1 and (without collecting) x2.
    EXPECT_EQ(f.ctx()->nchgdown[0], recimpl != 0 ? 2 : 3);
    EXPECT_EQ(f.ctx()->nchgup[0], 1);
  }
}

TEST(GubProbeTask, OnlyOpenUnlinkedColumnsAreProbed) {
  // x0 = 1 is infeasible (2 x0 + x1 <= 1).
  premodeldef d = binaries(3, {{2, 1, 0}, {0, -1, 0}, {1, 1, 1}}, {'<', '<', '<'}, {1, -1, 3});
  {
    taskfix f(d);
    f.ctx()->linkcol[0] = 2;  // linked: not probed
    std::vector<int32_t> items = {0};
    ASSERT_EQ(f.run(&items), 0);
    EXPECT_EQ(f.ctx()->ub[0], 1.0);
    EXPECT_EQ(f.ctx()->nchg, 0);
  }
  {
    taskfix f(d);
    f.ctx()->ub[0] = 0.5;  // not a 0/1 column in the base: not probed
    std::vector<int32_t> items = {0};
    ASSERT_EQ(f.run(&items), 0);
    EXPECT_EQ(f.ctx()->ub[0], 0.5);
  }
  {
    taskfix f(d);
    std::vector<int32_t> items = {0};
    ASSERT_EQ(f.run(&items), 0);
    EXPECT_EQ(f.ctx()->ub[0], 0.0) << "the failed probe x0 = 1 fixes x0 at 0";
    EXPECT_GE(f.ctx()->nchg, 1);
  }
}

TEST(GubProbeTask, BothProbesFailingLeaveAnEmptyDomain) {
  // x0 + x1 >= 1, x1 <= 0 and x0 + x2 <= 0.5 have no point: whichever column is probed first
  // fails both probes, keeps lower bound 1 over upper bound 0 and ends the task.
  premodeldef d = binaries(3, {{-1, -1, 0}, {0, 1, 0}, {1, 0, 1}}, {'<', '<', '<'}, {-1, 0, 0.5});
  taskfix f(d);
  std::vector<int32_t> items = {0, 1};
  ASSERT_EQ(f.run(&items), 0);
  const int32_t first = items[0];
  EXPECT_EQ(f.ctx()->lb[first], 1.0);
  EXPECT_EQ(f.ctx()->ub[first], 0.0);
}

TEST(GubProbeTask, LinksFromTwoProbes) {
  // j integer in [0, 5] with j + 5 x0 = 5: x0 = 0 puts j at 5, x0 = 1 at 0 (slope -5, offset 5).
  // k integer in [0, 3] with k - 3 x1 = 0: slope 3, offset 0. x2 links nothing.
  premodeldef d;
  d.obj = {0, 0, 0, 0, 0};
  d.lb = {0, 0, 0, 0, 0};
  d.ub = {1, 1, 1, 5, 3};
  d.types = {'B', 'B', 'B', 'I', 'I'};
  d.rows = {{5, 0, 0, 1, 0}, {0, -3, 0, 0, 1}, {0, 0, 1, 1, 1}};
  d.senses = {'=', '=', '<'};
  d.rhs = {5, 0, 9};
  taskfix f(d);
  std::vector<int32_t> items = {0, 1, 2};
  ASSERT_EQ(f.run(&items), 0);
  const pregubctx *c = f.ctx();
  EXPECT_EQ(c->linkcol[3], 0);
  EXPECT_EQ(c->linkslope[3], -5.0);
  EXPECT_EQ(c->linkoffset[3], 5.0);
  EXPECT_EQ(c->linkcol[4], 1);
  EXPECT_EQ(c->linkslope[4], 3.0);
  EXPECT_EQ(c->linkoffset[4], 0.0);
  EXPECT_EQ(c->nlinked, 2);
}

TEST(GubProbeTask, TightGubRowBecomesEquality) {
  // x0 + x1 + x2 <= 1 with x0 + x1 + x2 >= 1: all at 0 fails, the row is '='. A GUB row with a
  // single free column is probed by fixing it alone.
  premodeldef d = binaries(3, {{1, 1, 1}, {-1, -1, -1}}, {'<', '<'}, {1, -1});
  taskfix f(d, 0);
  const int32_t row = f.ctx()->ncolsctx + 0;
  std::vector<int32_t> items = {row};
  ASSERT_EQ(f.run(&items), 0);
  EXPECT_EQ(f.ctx()->sense[0], '=');
  EXPECT_EQ(f.ctx()->nroweq, 1);
}

TEST(GubProbeTask, ItemOrderPutsRowsLastShorterFirst) {
  premodeldef d =
      binaries(4, {{1, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}}, {'<', '<', '<'}, {1, 1, 1});
  taskfix f(d, 0);
  const int32_t nc = f.ctx()->ncolsctx;
  std::vector<int32_t> items = {nc + 0, 0, nc + 1, 1, 2, 3};
  ASSERT_EQ(f.run(&items), 0);
  for (int k = 0; k < 4; ++k) EXPECT_LT(items[k], nc) << k;
  EXPECT_EQ(items[4], nc + 1) << "the shorter row first";
  EXPECT_EQ(items[5], nc + 0);
}

TEST(GubProbeTask, SlackRowsAreRecordedAsRedundancies) {
  // Row 0: 3 x0 + x1 + x2 <= 4 has its maximum 2 below the rhs at x0 = 0.
  premodeldef d = binaries(3, {{3, 1, 1}, {1, 1, 1}}, {'<', '<'}, {4, 3});
  taskfix f(d, 0, 1);
  std::vector<int32_t> items = {0};
  ASSERT_EQ(f.run(&items), 0);
  const pregubctx *c = f.ctx();
  ASSERT_NE(c->redhead, nullptr);
  bool found = false;
  for (int32_t e = c->redhead[0]; e >= 0; e = c->rednext[e]) {
    if (c->redlit[e] == 0) {
      found = true;
      EXPECT_DOUBLE_EQ(c->redslack[e], 2.0);
    }
  }
  EXPECT_TRUE(found) << "the probe x0 = 0 leaves row 0 slack by 2";
}

TEST(GubProbeTask, SosPairsOutsideTheWindowAreFixed) {
  // SOS2 over x0..x3 and x1 >= 0.5: the probe x3 = 1 leaves x1 outside the window of x3 and
  // fails, so x3 = 0.
  premodeldef d;
  d.obj = {0, 0, 0, 0};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 1, 1, 1};
  d.types = {'C', 'C', 'C', 'B'};
  d.rows = {{1, 1, 1, 1}, {0, -1, 0, 0}};
  d.senses = {'<', '<'};
  d.rhs = {4, -0.5};
  d.sos.push_back({2, {0, 1, 2, 3}});
  taskfix f(d, 0);
  std::vector<int32_t> items = {3};
  ASSERT_EQ(f.run(&items), 0);
  EXPECT_EQ(f.ctx()->ub[3], 0.0);
}

TEST(GubProbeTask, ImplicationListsAndTheirLimit) {
  // x0 + y >= 1 and y + x1 <= 1 with y continuous: the probe x0 = 0 gives y = 1 and then x1 = 0
  // after the collecting phase; the probe x0 = 1 leaves x1 open. With room the item's list of
  // the probe x0 = 0 holds 1 (x1 = 0 implied); with a limit of 0 the task stops recording.
  premodeldef d;
  d.obj = {0, 0, 0};
  d.lb = {0, 0, 0};
  d.ub = {1, 1, 1};
  d.types = {'B', 'B', 'C'};
  d.rows = {{-1, 0, -1}, {0, 1, 1}};
  d.senses = {'<', '<'};
  d.rhs = {-1, 1};
  for (int limited : {0, 1}) {
    SCOPED_TRACE(limited);
    taskfix f(d, 1);
    if (limited != 0) {
      f.ctx()->implcap = 0;
      f.ctx()->impllimit = 0;
    }
    std::vector<int32_t> items = {0};
    ASSERT_EQ(f.run(&items), 0);
    const pregubctx *c = f.ctx();
    if (limited == 0) {
      EXPECT_EQ(c->recimpl, 1);
      ASSERT_EQ(c->implbeg[1] - c->implbeg[0], 1);
      EXPECT_EQ(c->impl[c->implbeg[0]], 1);
      EXPECT_EQ(c->implbeg[2], c->implbeg[1]);
    } else {
      EXPECT_EQ(c->recimpl, 0);
      EXPECT_EQ(c->nimpl, 0);
    }
  }
}

TEST(GubProbeTask, PropagatedBoundsAreRoundedAndClamped) {
  // j integer in [0, 10]: j + 6.999996 x0 <= 10 and j - 6.999996 x0 <= 3.000004 give j <=
  // 3.000004 in both probes of x0, which an integer column rounds to 3 (IntFeasTol 1e-5).
  // y continuous in [0, 1]: -y + x0 <= -5e-7 and -y - x0 <= -1.0000005 give y >= 1.0000005 in
  // both probes, 5e-7 above its upper bound, which becomes y = 1.
  premodeldef d;
  d.obj = {0, 0, 0};
  d.lb = {0, 0, 0};
  d.ub = {1, 10, 1};
  d.types = {'B', 'I', 'C'};
  d.rows = {{6.999996, 1, 0}, {-6.999996, 1, 0}, {1, 0, -1}, {-1, 0, -1}};
  d.senses = {'<', '<', '<', '<'};
  d.rhs = {10, 3.000004, -5e-7, -1.0000005};
  taskfix f(d, 0);
  std::vector<int32_t> items = {0};
  ASSERT_EQ(f.run(&items), 0);
  EXPECT_EQ(f.ctx()->ub[1], 3.0);
  EXPECT_EQ(f.ctx()->lb[2], 1.0);
  EXPECT_EQ(f.ctx()->ub[2], 1.0);
}

TEST(GubProbeTask, FarBoundFromTheOneInfiniteTermIsLeftOut) {
  // y free: -y + c x0 <= 0. The probe x0 = 1 gives y >= c through the row's one infinite term,
  // left out at c = 1e9 (beyond 1e8) and applied at c = 1e7.
  for (double c : {1e9, 1e7}) {
    SCOPED_TRACE(c);
    premodeldef d;
    d.obj = {0, 0};
    d.lb = {0, -1e30};
    d.ub = {1, 1e30};
    d.types = {'B', 'C'};
    d.rows = {{c, -1}};
    d.senses = {'<'};
    d.rhs = {0};
    taskfix f(d, 0);
    std::vector<int32_t> items = {0};
    ASSERT_EQ(f.run(&items), 0);
    EXPECT_EQ(f.ctx()->nchgup[0], c > 1e8 ? 1 : 2);
  }
}

TEST(GubProbeTask, ObjectiveIncreaseOfAProbe) {
  // From 10: x0 raised from 0 to 1 at cost 2 adds 2, x1 lowered from 1 to 0 at cost -3 adds 3,
  // x2 has no cost, x3 (cost 4) did not move.
  const std::vector<double> base_lb = {0, 0, 0, 0}, base_ub = {1, 1, 1, 1};
  const std::vector<double> plb = {1, 0, 1, 0}, pub = {1, 0, 1, 1};
  const std::vector<double> obj = {2, -3, 0, 4};
  const std::vector<int32_t> list = {0, 1, 2};
  EXPECT_DOUBLE_EQ(preobjincrease(10.0, 4, base_lb.data(), base_ub.data(), obj.data(), 3,
                                  list.data(), plb.data(), pub.data()),
                   15.0);
}

TEST(GubProbeTask, CutoffTestKeepsAProbeAtTheThreshold) {
  // Minimal objective 0 with cutoff 0: the probe x0 = 1 at cost c raises it by c. It fails only
  // when c exceeds 1e-6 (1 + |cutoff|).
  for (double c : {1e-6, 2e-6}) {
    SCOPED_TRACE(c);
    premodeldef d = binaries(2, {{1, 1}}, {'<'}, {2});
    d.obj = {c, 0};
    taskfix f(d, 0);
    f.w()->cutoff = 0.0;
    std::vector<int32_t> items = {0};
    ASSERT_EQ(f.run(&items), 0);
    EXPECT_EQ(f.ctx()->ub[0], c > 1.5e-6 ? 0.0 : 1.0);
  }
}

}  // namespace
}  // namespace zelvon::test
