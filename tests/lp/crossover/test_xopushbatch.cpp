// Batched basis solves of the crossover primal push: the size of a batch follows the running
// totals; columns solved together with one factor and taken one after another, each after the
// pivots of the earlier ones, equal fresh solves with the updated factor (column and spike),
// and the factor updated with the batch's spikes still solves exactly; the same batch solved by
// one task or by several gives the same bits. The spike update replays only the newer etas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lp/crossover/xopushbatch.h"
#include "lp/factor/luspikeupdate.h"
#include "luharness.h"

namespace zelvon::test {
namespace {

constexpr double TOL = 1e-9;

std::vector<long double> spikeofactor(const lufactor<double> *f) {
  std::vector<long double> s(f->m, 0.0L);
  for (int32_t k = 0; k < f->spike.count; k++) s[f->spike.idx[k]] = f->spike.val[f->spike.idx[k]];
  return s;
}

double maxdiff(const std::vector<long double> &a, const std::vector<long double> &b) {
  long double d = 0, scale = 1;
  for (size_t i = 0; i < a.size(); i++) {
    d = std::max(d, std::fabs(a[i] - b[i]));
    scale = std::max(scale, std::fabs(b[i]));
  }
  return static_cast<double>(d / scale);
}

// A random basis with entering columns; the queue sized for eight threads (capacity 4 at this
// size) and the first K entering columns put into its slots.
struct batchcase {
  luharness<double> h;
  xopushqueue<double> q;
  std::vector<int32_t> entering;

  explicit batchcase(uint32_t seed) {
    h.markowitztol = 0.1;
    EXPECT_EQ(h.build(lurandombasis("batch", 600, 420, 60, 4, seed), 200), 0);
    EXPECT_EQ(xopushqueueinit(&q, h.work, 8), 0);
    for (int32_t j = 420; j < 480; j++) entering.push_back(j);
  }
  ~batchcase() { xopushqueuefree(&q); }
  batchcase(const batchcase &) = delete;
  batchcase &operator=(const batchcase &) = delete;

  void fill(int32_t first, int marking) {
    xopushbatchreset(&q, 0, nullptr);
    for (int32_t s = 0; s < q.capacity; s++) {
      q.slots[s].var = entering[first + s];
      q.slots[s].pivrow = -1;
      q.slotpos[s] = s;
    }
    q.nslots = q.capacity;
    q.marking = marking;
  }
};

TEST(PushBatchTest, BatchSizeFollowsTheRunningTotals) {
  batchcase c(3);
  ASSERT_EQ(c.q.capacity, 4);
  struct row {
    double solves, nnz;
    int32_t cands, tasks;
  };
  // Capacity 4, eight threads: no batch while the solves do not exceed the capacity or average
  // below 128 nonzeros per task.
  const row table[] = {
      {0, 0, 1, 1},      {3, 3000, 1, 1},   {4, 4000, 1, 1},     {10, 1270, 1, 1},
      {10, 1280, 1, 1},  {10, 2560, 2, 2},  {10, 3839, 2, 2},    {10, 3840, 3, 3},
      {10, 12800, 4, 8}, {50, 1e6, 4, 8},
  };
  for (const row &r : table) {
    c.q.solves = r.solves;
    c.q.solvennz = r.nnz;
    int32_t cands = 0, tasks = 0;
    xopushbatchsize(&c.q, &cands, &tasks);
    EXPECT_EQ(cands, r.cands) << r.solves << " " << r.nnz;
    EXPECT_EQ(tasks, r.tasks) << r.solves << " " << r.nnz;
  }
  // Tiny models and single threads never batch.
  xopushqueue<double> tiny;
  luharness<double> small;
  ASSERT_EQ(small.build(lurandombasis("tiny", 5, 3, 2, 1, 4)), 0);
  ASSERT_EQ(xopushqueueinit(&tiny, small.work, 8), 0);
  EXPECT_EQ(tiny.capacity, 0);
  xopushqueuefree(&tiny);
  xopushqueue<double> one;
  ASSERT_EQ(xopushqueueinit(&one, c.h.work, 1), 0);
  EXPECT_EQ(one.capacity, 0);
  xopushqueuefree(&one);
}

// Runs batches of four over the entering columns; each slot is taken after the earlier ones
// pivoted (leaving at the largest entry) and compared with a fresh solve; the update uses the
// slot's spike.
TEST(PushBatchTest, TakenColumnsAndSpikesEqualFreshSolves) {
  batchcase c(5);
  luharness<double> &h = c.h;
  const int32_t m = h.def.m;
  int pivots = 0, corrected = 0, replayed = 0;
  for (int32_t first = 0; first + c.q.capacity <= 24; first += c.q.capacity) {
    c.fill(first, 0);
    xopushbatchrun(&c.q, 4, &h.wc);
    for (int32_t s = 0; s < c.q.nslots; s++) {
      const int32_t j = c.q.slots[s].var;
      // Fresh solve with the current factor, keeping its spike.
      luvec<double> &ci = h.vec().colin;
      luharness<double>::load(&ci, h.column(j));
      luftran(h.f(), &ci, &h.vec().colout, 1, &h.wc);
      const auto fresh = luharness<double>::todense(h.vec().colout, m);
      const auto freshspike = spikeofactor(h.f());
      const int32_t etasbefore = c.q.etamark;
      std::vector<double> qv(m + 1, 0.0);
      std::vector<int32_t> ql;
      xopushslottake(&c.q, s, &qv, &ql, 1e-13, &h.wc);
      std::vector<long double> taken(m, 0.0L);
      for (int32_t i : ql) taken[i] = qv[i];
      EXPECT_LT(maxdiff(taken, fresh), TOL) << "slot " << s << " of batch " << first;
      EXPECT_LT(maxdiff(spikeofactor(h.f()), freshspike), TOL) << "slot " << s;
      if (s > 0) corrected++;
      if (h.f()->netas > etasbefore) replayed++;
      // Pivot at the largest entry with the slot's spike.
      int32_t r = -1;
      for (int32_t i : ql) {
        if (r < 0 || std::fabs(qv[i]) > std::fabs(qv[r])) r = i;
      }
      ASSERT_GE(r, 0);
      luvec<double> one = h.in(), row = h.out();
      luharness<double>::load(&one, {{r, 1.0}});
      lubtransave(h.f(), &one, &row, &h.wc);
      const int32_t leaving = h.f()->basishead[r];
      h.work->leaverow = r;
      h.work->request = 0;
      ASSERT_EQ(lurefactor<double>(h.work, &h.wc), 0);
      h.f()->basishead[r] = j;
      h.vstat[leaving] = VSTAT_LOWER;
      h.vstat[j] = r;
      h.work->leaverow = -1;
      xopushslotpivot(&c.q, s, r, qv[r], 0, qv, ql);
      pivots++;
      for (int32_t i : ql) qv[i] = 0;
    }
    // The updated factor solves exactly.
    std::mt19937 rng(first + 1);
    for (int k = 0; k < 3; k++) {
      std::vector<std::pair<int32_t, double>> a;
      for (int t = 0; t < 5; t++) a.emplace_back(static_cast<int32_t>(rng() % m), 1.0 + t);
      std::sort(a.begin(), a.end());
      a.erase(std::unique(a.begin(), a.end(),
                          [](const auto &x, const auto &y) { return x.first == y.first; }),
              a.end());
      const auto x = h.ftran(a);
      EXPECT_LT(h.ftranresidual(a, x), TOL) << "after batch " << first;
    }
    ASSERT_TRUE(h.workzero());
  }
  EXPECT_EQ(pivots, 24);
  EXPECT_GT(corrected, 0);
  EXPECT_GT(replayed, 0);
}

// A replay from the current eta count changes nothing and counts no work; from an earlier mark
// it gives the spike of a fresh solve.
TEST(PushBatchTest, SpikeUpdateReplaysOnlyNewerEtas) {
  luharness<double> h;
  h.markowitztol = 0.1;
  ASSERT_EQ(h.build(lurandombasis("replay", 80, 60, 20, 3, 9), 100), 0);
  const int32_t m = h.def.m;
  const int32_t q0 = 60, q1 = 61;
  // Spike of q1 with the fresh factor, saved aside.
  h.ftran(h.column(q1), 1);
  std::vector<int32_t> sidx(m + 1, 0);
  std::vector<double> sval(m + 1, 0.0);
  luscvec<double> saved{0, sidx.data(), sval.data()};
  for (int32_t k = 0; k < h.f()->spike.count; k++) {
    const int32_t i = h.f()->spike.idx[k];
    saved.idx[saved.count++] = i;
    saved.val[i] = h.f()->spike.val[i];
  }
  const int32_t mark = lurowetacount(h.f());
  workctr none{};
  none.rate = 1.0;
  luspikeupdate(h.f(), mark, &saved, &none);
  EXPECT_EQ(none.work, 0.0);
  // Pivot q0 in at its largest entry.
  const auto a0 = h.ftran(h.column(q0));
  int32_t r = 0;
  for (int32_t i = 0; i < m; i++) {
    if (std::fabs(a0[i]) > std::fabs(a0[r])) r = i;
  }
  ASSERT_EQ(h.pivot(r, q0, true), 0);
  ASSERT_GT(lurowetacount(h.f()), mark);
  luspikeupdate(h.f(), mark, &saved, &none);
  h.ftran(h.column(q1), 1);
  std::vector<long double> got(m, 0.0L);
  for (int32_t k = 0; k < saved.count; k++) got[saved.idx[k]] = saved.val[saved.idx[k]];
  EXPECT_LT(maxdiff(got, spikeofactor(h.f())), TOL);
  // Zero off the list.
  std::vector<char> listed(m, 0);
  for (int32_t k = 0; k < saved.count; k++) listed[saved.idx[k]] = 1;
  for (int32_t i = 0; i < m; i++) {
    if (!listed[i]) {
      EXPECT_EQ(saved.val[i], 0.0) << i;
    }
  }
}

// The same batch solved by four tasks and by one: identical bits in every slot, run after run.
TEST(ThreadsPushBatch, TasksGiveTheBitsOfOneTask) {
  for (int marking = 0; marking <= 1; marking++) {
    batchcase c(7);
    const int32_t m = c.h.def.m;
    c.fill(0, marking);
    const double start = c.h.wc.work;
    xopushbatchrun(&c.q, 1, &c.h.wc);
    const double onework = c.h.wc.work - start;
    std::vector<std::vector<long double>> ref, refspike;
    for (int32_t s = 0; s < c.q.nslots; s++) {
      ref.push_back(luharness<double>::todense(c.q.slots[s].col, m));
      std::vector<long double> sp(m, 0.0L);
      for (int32_t k = 0; k < c.q.slots[s].spike.count; k++) {
        const int32_t i = c.q.slots[s].spike.idx[k];
        sp[i] = c.q.slots[s].spike.val[i];
      }
      refspike.push_back(sp);
    }
    for (int rep = 0; rep < 40; rep++) {
      c.fill(0, marking);
      const double before = c.h.wc.work;
      xopushbatchrun(&c.q, 4, &c.h.wc);
      EXPECT_DOUBLE_EQ(c.h.wc.work - before, onework);
      for (int32_t s = 0; s < c.q.nslots; s++) {
        EXPECT_EQ(luharness<double>::todense(c.q.slots[s].col, m), ref[s]) << rep << " " << s;
        std::vector<long double> sp(m, 0.0L);
        for (int32_t k = 0; k < c.q.slots[s].spike.count; k++) {
          const int32_t i = c.q.slots[s].spike.idx[k];
          sp[i] = c.q.slots[s].spike.val[i];
        }
        EXPECT_EQ(sp, refspike[s]) << rep << " " << s;
      }
    }
    ASSERT_TRUE(c.h.workzero());
  }
}

}  // namespace
}  // namespace zelvon::test
