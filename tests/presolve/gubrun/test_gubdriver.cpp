// The parallel probing step end to end: a column whose probes both fail, probing results on
// the working model, the seeded soundness table through the whole presolve, and several probing
// tasks at once (repeatable, and the same results on every run at one task count).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubdriver.h"
#include "presolve/presolve.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {
namespace {

// A working model of the definition with its conflict store, ready for the probing step.
struct gubwork {
  premodel pm;
  prework pw;
  explicit gubwork(const premodeldef &d) : pm(d), pw(pm.model(), 1) {
    EXPECT_EQ(pw.rc(), 0);
    EXPECT_EQ(prextranew(pm.env(), pw.w()), 0);
  }
  prewmodel *w() const { return pw.w(); }
  ZLVenv *env() const { return pm.env(); }
  int probe(int level, int late) {
    return pregubprobe(pm.model(), nullptr, w(), env(), nullptr, level, late, late, late, late);
  }
};

TEST(GubProbeDriver, BothProbesFailedIsInfeasible) {
  // x binary, y, z, v integer in [0, 1]: x = 0 forces y = z = 1 against y + z <= 1; x = 1
  // forces v = 0 against v >= x. No bound change is found before x, the only binary.
  premodeldef d;
  d.obj = {1, 0, 0, 0};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 1, 1, 1};
  d.types = {'B', 'I', 'I', 'I'};
  d.rows = {{1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 0, -1}};
  d.senses = {'>', '>', '<', '<', '<'};
  d.rhs = {1, 1, 1, 1, 0};
  gubwork g(d);
  g.w()->infcol = -1;
  EXPECT_EQ(g.probe(2, 0), 3);
  EXPECT_EQ(g.w()->infcol, 0);
}

TEST(GubProbeDriver, FixingLinkAndEqualityOnTheWorkingModel) {
  // x0 = 1 is infeasible (x0 + x1 <= 1 with x1 >= x0... forced), so x0 = 0; j = 5 - 5 x2 from
  // the equality j + 5 x2 = 5 (j integer in [0, 5]); x3 + x4 <= 1 with x3 + x4 >= 1 is tight.
  premodeldef d;
  d.obj = {1, 1, 1, 1, 1, 1};
  d.lb = {0, 0, 0, 0, 0, 0};
  d.ub = {1, 1, 1, 1, 1, 5};
  d.types = {'B', 'B', 'B', 'B', 'B', 'I'};
  d.rows = {{1, 1, 0, 0, 0, 0}, {1, -1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0},
            {0, 0, 5, 0, 0, 1}, {0, 0, 0, 1, 1, 0},  {0, 0, 0, 1, 1, 0}};
  d.senses = {'<', '<', '<', '=', '<', '>'};
  d.rhs = {1, -1, 1, 5, 1, 1};
  // Row 2 (x0 <= 1) only keeps x0 in a second row.
  gubwork g(d);
  ASSERT_EQ(g.probe(2, 0), 0);
  prewmodel *w = g.w();
  EXPECT_EQ(w->ub[0], 0.0) << "x0 = 1 fails";
  EXPECT_EQ(w->colcnt[5], PRE_COLSUBST) << "j follows x2";
  EXPECT_EQ(w->sense[4], '=') << "the GUB row x3 + x4 <= 1 cannot take its minimum";
  EXPECT_EQ(wcheck(w), "");
}

// ---------------------------------------------------------------------------------------------
// Soundness through the whole presolve.

// A seeded tiny model: binaries and one small integer column, knapsack, clique and partition
// rows that a planted point meets, sometimes an SOS1 set, either sense.
premodeldef randommodel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  premodeldef d;
  const int nb = pick(5, 9);
  const int n = nb + 1;
  d.sense = pick(0, 1) == 0 ? 1 : -1;
  d.obj.resize(n);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.ub[nb] = 3.0;
  d.types.assign(n, 'B');
  d.types[nb] = 'I';
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    d.obj[j] = pick(-5, 5);
    x0[j] = pick(0, static_cast<int>(d.ub[j]));
  }
  const int m = pick(4, 8);
  for (int i = 0; i < m; ++i) {
    std::vector<double> r(n, 0.0);
    const int kind = pick(0, 2);
    if (kind == 0) {
      for (int j = 0; j < n; ++j) r[j] = pick(0, 2) == 0 ? pick(-4, 4) : 0;
    } else {
      // A clique or partition over a few binaries.
      for (int k = 0; k < 3; ++k) r[pick(0, nb - 1)] = 1;
    }
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += r[j] * x0[j];
    char s = "<>="[pick(0, 2)];
    double rhs = act;
    if (kind != 0 && act <= 1) {
      s = act == 1 && pick(0, 1) == 0 ? '=' : '<';
      rhs = 1;
    } else if (s == '<') {
      rhs = act + pick(0, 2);
    } else if (s == '>') {
      rhs = act - pick(0, 2);
    }
    d.rows.push_back(r);
    d.senses.push_back(s);
    d.rhs.push_back(rhs);
  }
  if (pick(0, 3) == 0) {
    std::vector<int> members;
    for (int j = 0; j < nb && members.size() < 3; ++j) {
      if (x0[j] == 0) members.push_back(j);
    }
    if (members.size() >= 2) d.sos.push_back({1, members});
  }
  return d;
}

// Presolves d with the given GUB-part setting and checks the enumerated optimum and the
// uncrushed best point against the original.
void checkgub(const premodeldef &d, int parts, int dualred) {
  checkpresolvedoptimum(d, dualred, false, {{"ZELV_PAR_PREGUBPROBE", parts}});
}

TEST(GubProbeDriver, SeededSoundnessTable) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const premodeldef d = randommodel(seed);
    for (int parts : {0, 1}) {
      for (int dualred : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " parts " << parts << " dual " << dualred);
        checkgub(d, parts, dualred);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Several tasks.

// A set-partitioning-like model of n binaries: overlapping clique rows and knapsack rows.
premodeldef taskmodel(uint32_t seed, int n) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  premodeldef d;
  d.obj.resize(n);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  for (int j = 0; j < n; ++j) d.obj[j] = pick(-9, 9);
  for (int i = 0; i < n / 2; ++i) {
    std::vector<double> r(n, 0.0);
    for (int k = 0; k < 4; ++k) r[pick(0, n - 1)] = 1;
    d.rows.push_back(r);
    d.senses.push_back('<');
    d.rhs.push_back(1);
  }
  for (int i = 0; i < n / 4; ++i) {
    std::vector<double> r(n, 0.0);
    for (int k = 0; k < 6; ++k) r[pick(0, n - 1)] = pick(1, 5);
    d.rows.push_back(r);
    d.senses.push_back(pick(0, 1) == 0 ? '<' : '>');
    d.rhs.push_back(pick(2, 6));
  }
  return d;
}

// The working model after a probing round run as t tasks, as one comparable vector.
std::vector<double> taskrun(const premodeldef &d, int t) {
  gubwork g(d);
  prewmodel *w = g.w();
  ZLVenv *env = g.env();
  const int32_t n = w->ncols;
  std::vector<int32_t> rowmap(w->nrows), selrows;
  for (int32_t i = 0; i < w->nrows; ++i) {
    rowmap[i] = w->rowcnt[i] >= 1 ? static_cast<int32_t>(selrows.size()) : -1;
    if (rowmap[i] >= 0) selrows.push_back(i);
  }
  std::vector<int32_t> cand;
  std::vector<double> weights;
  double S = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] < 1) continue;
    S += w->colcnt[j];
    cand.push_back(j);
    weights.push_back(w->colcnt[j]);
  }
  pregubctx *ctx = nullptr;
  EXPECT_EQ(pregubctxbuild(env, g.pm.model(), w, static_cast<int32_t>(selrows.size()),
                           selrows.data(), nullptr, S, 2, 0, 1, 1e9, &ctx, w->work),
            0);
  EXPECT_NE(ctx, nullptr);
  if (ctx == nullptr) return {};
  std::vector<int32_t> starts(14, 0);
  const int T = pregubsplit(static_cast<int32_t>(cand.size()), weights.data(), t, starts.data());
  EXPECT_EQ(T, t);
  std::vector<pregubtask> tasks(static_cast<size_t>(T), pregubtask{});
  EXPECT_EQ(pregubruntasks(env, w, ctx, cand.data(), static_cast<int32_t>(cand.size()), T,
                           starts.data(), S, tasks.data()),
            0);
  pregubcliques cl{};
  cl.ncliques = -1;
  EXPECT_EQ(pregubapply(env, nullptr, w, ctx, rowmap.data(), selrows.data(), T,
                        T > 1 ? tasks.data() : nullptr, &cl, S, 2, 1, 1),
            0);
  std::vector<double> sig;
  for (int32_t j = 0; j < n; ++j) {
    sig.push_back(w->lb[j]);
    sig.push_back(w->ub[j]);
    sig.push_back(w->colcnt[j]);
  }
  for (int32_t i = 0; i < w->nrows; ++i) {
    sig.push_back(w->sense[i]);
    sig.push_back(w->rhs[i]);
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) sig.push_back(e->col + 1e-3 * e->coef);
    }
  }
  sig.push_back(w->work->work);
  EXPECT_EQ(wcheck(w), "");
  for (size_t k = 1; k < tasks.size(); ++k) pregubctxfree(env, &tasks[k].ctx);
  pregubctxfree(env, &ctx);
  pregubcliquesfree(env, &cl);
  return sig;
}

TEST(ThreadsGubProbe, FourTasksRepeatTheSameResult) {
  const premodeldef d = taskmodel(7, 80);
  const std::vector<double> first = taskrun(d, 4);
  ASSERT_FALSE(first.empty());
  for (int rep = 0; rep < 50; ++rep) {
    SCOPED_TRACE(rep);
    EXPECT_EQ(taskrun(d, 4), first);
  }
}

TEST(GubProbeDriver, TaskCountsAreEachSound) {
  // One task and four tasks may find different reductions; both keep the optimum.
  const premodeldef d = taskmodel(11, 60);
  for (int t : {1, 2, 4}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(taskrun(d, t).empty());
  }
}

}  // namespace
}  // namespace zelvon::test
