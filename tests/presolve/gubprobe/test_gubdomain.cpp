// The GUB probing data layer: link-row states, encoded activity updates, bound changes with
// their queues and conflicts, implication chains (also on a thread with a small stack), literal
// fixing, the part hash callbacks and the objective minimum over bounds.
#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <string>
#include <vector>

#include "gubfixture.h"
#include "presolve/core/preobjmin.h"
#include "runtime/threads.h"

namespace zelvon::test {
namespace {

// Link rows over five binaries 0..4 (the head is column 5).
struct linkcase {
  const char *name;
  char sense;
  std::vector<std::tuple<int32_t, double, int>> literals;
  std::vector<std::pair<int32_t, double>> fixes;  // column, value
  double headlb, headub;
  int32_t first, last;  // positions or codes
  int32_t statefirst, statelast;
  double lo, hi;
};

TEST(GubLinkState, Table) {
  const double inf = GUB_INF;
  const std::vector<linkcase> cases = {
      {"all false, '<'",
       '<',
       {{0, 2, 0}, {1, 5, 0}},
       {{0, 0}, {1, 0}},
       -inf,
       inf,
       -2,
       -2,
       -2,
       -2,
       1,
       1},
      {"all false, '='",
       '=',
       {{0, 2, 0}, {1, 5, 0}},
       {{0, 0}, {1, 0}},
       -inf,
       inf,
       -1,
       -1,
       -1,
       -1,
       -inf,
       inf},
      {"all false, '<', head above the constant",
       '<',
       {{0, 2, 0}},
       {{0, 0}},
       2,
       inf,
       -1,
       -1,
       -1,
       -1,
       2,
       1},
      {"one true in the middle",
       '<',
       {{0, 2, 0}, {1, 5, 0}, {2, 7, 0}},
       {{1, 1}},
       -inf,
       inf,
       1,
       1,
       1,
       1,
       6,
       6},
      {"one true at the end",
       '<',
       {{0, 2, 0}, {1, 5, 0}, {2, 7, 0}},
       {{2, 1}},
       -inf,
       inf,
       2,
       2,
       2,
       2,
       8,
       8},
      {"complemented literal true",
       '=',
       {{3, -4, 0}, {0, 3, 1}},
       {{0, 0}},
       -inf,
       inf,
       1,
       1,
       0,
       0,
       -2,
       -2},
      {"2 5 7 open", '<', {{0, 2, 0}, {1, 5, 0}, {2, 7, 0}}, {}, -inf, inf, -2, 2, -2, 2, 1, 8},
      {"-4 -1 open", '<', {{0, -4, 0}, {1, -1, 0}}, {}, -inf, inf, 0, -2, 0, -2, -3, 1},
      {"-1 3 open", '<', {{0, -1, 0}, {1, 3, 0}}, {}, -inf, inf, 0, 1, 0, 1, 0, 4},
      {"2 5 7 open, '='", '=', {{0, 2, 0}, {1, 5, 0}, {2, 7, 0}}, {}, -inf, inf, 0, 2, 0, 2, 3, 8},
      {"2 5 7, head above the constant",
       '<',
       {{0, 2, 0}, {1, 5, 0}, {2, 7, 0}},
       {},
       2,
       inf,
       0,
       2,
       0,
       2,
       3,
       8},
      {"first false, last false",
       '<',
       {{0, 2, 0}, {1, 5, 0}, {2, 7, 0}, {3, 9, 0}},
       {{0, 0}, {3, 0}},
       -inf,
       inf,
       -2,
       2,
       -2,
       2,
       1,
       8},
  };
  for (const linkcase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> lb(5, 0.0), ub(5, 1.0);
    for (const auto &[col, v] : c.fixes) lb[col] = ub[col] = v;
    double cons = 1.0;
    // Complemented literals carry their coefficient in the constant.
    for (const auto &[col, a, pol] : c.literals) {
      if (pol == 1) cons += a;
    }
    gubctxfix f(5, lb, ub, std::vector<char>(5, 'B'), {}, {{c.sense, cons, c.literals}});
    f.lb()[5] = c.headlb;
    f.ub()[5] = c.headub;
    std::vector<int32_t> state(2, 99);
    double nlb = 0, nub = 0, k = 0;
    int32_t first = 99, last = 99;
    const int32_t slot = pregublinkstate(f.ctx(), 0, f.lb(), f.ub(), state.data(), &nlb, &nub,
                                         &first, &last, f.work(), &k);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(k, cons);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(state[0], c.statefirst);
    EXPECT_EQ(state[1], c.statelast);
    const double lo = c.lo + (c.lo > -inf ? cons - 1.0 : 0.0);
    const double hi = c.hi + (c.hi < inf ? cons - 1.0 : 0.0);
    if (c.first == -1) {
      // No choice possible: the range is the constant alone, clipped by the head bounds.
      EXPECT_EQ(nlb, std::max(c.headlb, cons));
      EXPECT_EQ(nub, std::min(c.headub, cons));
    } else {
      EXPECT_DOUBLE_EQ(nlb, std::max(c.headlb, lo));
      EXPECT_DOUBLE_EQ(nub, std::min(c.headub, hi));
    }
  }
}

TEST(GubActivity, InfiniteTermsAndLargeSteps) {
  const double inf = GUB_INF;
  // Row 0: x0 + x1 + 2 x2 <= 4 with one infinite lower bound; row 1: two infinite terms.
  gubctxfix f(3, {-inf, 0, -inf}, {5, 1, 3}, {'C', 'C', 'C'},
              {{{{0, 1}, {1, 1}, {2, 2}}, '<', 4}, {{{0, 1}, {2, 1}}, '<', 10}});
  EXPECT_EQ(f.minact(0), -3 * GUB_INFUNIT);
  EXPECT_EQ(f.minact(1), -3 * GUB_INFUNIT);
  EXPECT_EQ(f.raise(0, -2), 0);
  // Row 0 has x2 left infinite; row 1 too.
  EXPECT_EQ(f.minact(0), -2 * GUB_INFUNIT);
  EXPECT_EQ(f.minact(1), -2 * GUB_INFUNIT);
  // Removing the last infinite term recomputes the finite minimum from the row.
  EXPECT_EQ(f.raise(2, -1), 0);
  EXPECT_EQ(f.minact(0), -2 + 0 - 2 - 4);
  EXPECT_EQ(f.minact(1), -2 - 1 - 10);
  // A finite step updates incrementally.
  EXPECT_EQ(f.raise(1, 0.5), 0);
  EXPECT_EQ(f.minact(0), -7.5);
}

// Random rows and random bound changes up to the first conflict: the stored activities always
// bound the exact ones from the safe side, equal them within rounding, and count infinite
// terms exactly.
TEST(GubActivity, RandomChangesMatchRecomputation) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const int32_t n = 6;
    std::vector<double> lb(n), ub(n);
    for (int32_t j = 0; j < n; ++j) {
      lb[j] = rng() % 4 == 0 ? -GUB_INF : -static_cast<double>(rng() % 7);
      ub[j] = rng() % 4 == 0 ? GUB_INF : static_cast<double>(rng() % 7) + 0.5;
    }
    std::vector<gublinrow> rows;
    for (int r = 0; r < 4; ++r) {
      gublinrow row{{}, rng() % 4 != 0 ? '<' : '=', static_cast<double>(rng() % 9) * 0.37};
      for (int32_t j = 0; j < n; ++j) {
        if (rng() % 2)
          row.entries.push_back({j, (static_cast<double>(rng() % 11) - 5) * 0.3 + 0.1});
      }
      rows.push_back(row);
    }
    gubctxfix f(n, lb, ub, std::vector<char>(n, 'C'), rows);
    for (int step = 0; step < 12; ++step) {
      const int32_t j = static_cast<int32_t>(rng() % n);
      const double l = f.lb()[j], u = f.ub()[j];
      const double lo = l <= -GUB_INF ? -8.0 : l;
      const double hi = u >= GUB_INF ? 8.0 : u;
      if (hi - lo < 0.5) continue;
      const double v = lo + (hi - lo) * static_cast<double>(rng() % 100) / 100.0;
      // A conflict abandons the probe (rows after it are left as they were): stop there.
      int conflict = 0;
      if (rng() % 2) {
        if (v > l) conflict = f.raise(j, v);
      } else if (v < u) {
        conflict = f.lower(j, v);
      }
      if (conflict != 0) break;
      std::vector<double> nl(f.lb(), f.lb() + n), nu(f.ub(), f.ub() + n);
      for (int32_t r = 0; r < 4; ++r) {
        const double wantmin = gubencodedact(rows[r].entries, rows[r].rhs, nl, nu, false);
        const double wantmax = gubencodedact(rows[r].entries, rows[r].rhs, nl, nu, true);
        const std::string at = "seed " + std::to_string(seed) + " step " + std::to_string(step);
        if (wantmin <= -GUB_INFUNIT) {
          EXPECT_EQ(f.minact(r), wantmin) << at;
        } else {
          EXPECT_LE(f.minact(r), wantmin + 1e-12 * std::fabs(wantmin)) << at;
          EXPECT_NEAR(f.minact(r), wantmin, 1e-9) << at;
        }
        if (wantmax >= GUB_INFUNIT) {
          EXPECT_EQ(f.maxact(r), wantmax) << at;
        } else {
          EXPECT_GE(f.maxact(r), wantmax - 1e-12 * std::fabs(wantmax)) << at;
          EXPECT_NEAR(f.maxact(r), wantmax, 1e-9) << at;
        }
      }
    }
  }
}

TEST(GubActivity, JumpOfTenBillionRecomputes) {
  gubctxfix f(2, {-1e20, 0}, {5, 1}, {'C', 'C'}, {{{{0, 1}, {1, 1}}, '<', 10}});
  EXPECT_EQ(f.minact(0), -1e20 - 10);
  EXPECT_EQ(f.raise(0, 0), 0);
  EXPECT_EQ(f.minact(0), -10);
  // The maximum side: an upper bound that falls by 1e10 or more.
  gubctxfix g(2, {0, 0}, {1e20, 1}, {'C', 'C'}, {{{{0, 1}, {1, 1}}, '<', 10}});
  EXPECT_EQ(g.lower(0, 3), 0);
  EXPECT_EQ(g.maxact(0), 3 + 1 - 10);
}

TEST(GubActivity, EqualityConflictThreshold) {
  struct eqcase {
    double ub;
    int conflict;
  };
  for (const eqcase &c : {eqcase{-1e-4, 1}, eqcase{-0.99e-4, 0}, eqcase{-2e-4, 1}}) {
    gubctxfix f(1, {-1}, {0}, {'C'}, {{{{0, 1}}, '=', 0}});
    EXPECT_EQ(f.maxact(0), 0);
    EXPECT_EQ(f.lower(0, c.ub), c.conflict) << c.ub;
  }
  // A '<' row whose minimum passes the rhs by 1e-4.
  gubctxfix g(1, {0}, {1}, {'C'}, {{{{0, 1}}, '<', 0.5}});
  EXPECT_EQ(g.raise(0, 0.5 + 0.99e-4), 0);
  gubctxfix h(1, {0}, {1}, {'C'}, {{{{0, 1}}, '<', 0.5}});
  EXPECT_EQ(h.raise(0, 0.5 + 2e-4), 1);
}

TEST(GubActivity, QueuesAndMarks) {
  // Row 0: x0 + x1 + x2 <= 1 (binaries); row 1: x0 + 3 x3 = 3 with x3 continuous in [0, 1].
  gubctxfix f(4, {0, 0, 0, 0}, {1, 1, 1, 1}, {'B', 'B', 'B', 'C'},
              {{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}, {{{0, 1}, {3, 3}}, '=', 3}});
  EXPECT_EQ(f.raise(0, 1), 0);
  // Row 0's minimum reaches its rhs (forcing): queue a; row 1's minimum is 1 - 3 = -2.
  EXPECT_TRUE(idxsethas(f.ctx()->queuea, 0));
  EXPECT_TRUE(idxsethas(f.ctx()->queueb, 1));
  EXPECT_EQ(f.rowcount(), 2);
  EXPECT_EQ(f.colcount(), 1);
  EXPECT_EQ(f.rowmark(0) & GUB_ROWLISTED, GUB_ROWLISTED);
  // Lowering x3's upper bound: row 1's maximum 1 + 2.7 - 3 leaves less than the spread: ~1
  // queued.
  EXPECT_EQ(f.lower(3, 0.9), 0);
  EXPECT_TRUE(idxsethas(f.ctx()->queuea, ~1) || idxsethas(f.ctx()->queueb, ~1));
  // A '<' row whose maximum falls more than 0.001 below its rhs gets bit 8.
  gubctxfix g(2, {0, 0}, {1, 1}, {'C', 'C'}, {{{{0, 1}, {1, 1}}, '<', 2}});
  EXPECT_EQ(g.lower(0, 0.99), 0);
  EXPECT_EQ(g.rowmark(0) & GUB_ROWSLACK, GUB_ROWSLACK);
  // Without the queue flag nothing is queued.
  gubctxfix h(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}});
  EXPECT_EQ(h.raise(0, 1, GUB_DEPTHNONE, 0), 0);
  EXPECT_EQ(idxsetsize(h.ctx()->queuea) + idxsetsize(h.ctx()->queueb), 0);
}

TEST(GubActivity, LinkRowQueuedOnlyAtItsEnds) {
  // Link row over literals 0, 1, 2 (values 1, 2, 3); the head is column 3.
  for (int32_t col : {0, 1, 2}) {
    gubctxfix f(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {},
                {{'=', 0, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}}});
    f.linkstates();
    EXPECT_EQ(f.state(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(f.lower(col, 0), 0);
    EXPECT_EQ(idxsethas(f.ctx()->queuea, 0), col != 1) << col;
  }
  // A change of the head always queues the row.
  gubctxfix f(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {},
              {{'=', 0, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}}});
  f.linkstates();
  EXPECT_EQ(f.lower(3, 2.5), 0);
  EXPECT_TRUE(idxsethas(f.ctx()->queuea, 0));
}

TEST(GubImplications, CollectingModeFindsOppositeRequests) {
  gubctxfix f(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {});
  // x0 = 1 forbids x1 = 1 and x1 = 0.
  f.pairs({{0, 1}, {0, ~1}});
  EXPECT_EQ(f.raise(0, 1, GUB_DEPTHCOLLECT), 1);
  // One request only: pending, bounds unchanged.
  gubctxfix g(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {});
  g.pairs({{0, 1}, {~0, 2}});
  EXPECT_EQ(g.raise(0, 1, GUB_DEPTHCOLLECT), 0);
  EXPECT_TRUE(idxsethas(g.ctx()->pending, 1));
  EXPECT_FALSE(idxsethas(g.ctx()->pending, 2));
  EXPECT_EQ(g.ub()[1], 1);
  // Depth -2 follows nothing.
  gubctxfix h(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {});
  h.pairs({{0, 1}});
  EXPECT_EQ(h.raise(0, 1, GUB_DEPTHNONE), 0);
  EXPECT_EQ(h.ub()[1], 1);
  EXPECT_EQ(idxsetsize(h.ctx()->pending), 0);
}

TEST(GubImplications, AppliedAndConflicting) {
  // x0 = 0 forces x1 = 1 (pair ~0, ~1) and x1 = 1 forces x2 = 0 (pair 1, 2).
  gubctxfix f(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {{{{1, 1}, {2, 1}}, '<', 1}});
  f.pairs({{~0, ~1}, {1, 2}});
  EXPECT_EQ(f.lower(0, 0, 0), 0);
  EXPECT_EQ(f.lb()[1], 1);
  EXPECT_EQ(f.ub()[2], 0);
  EXPECT_EQ(f.minact(0), 1 - 1);
  EXPECT_EQ(f.colcount(), 3);
  // An implied value against a fixed column is a conflict.
  gubctxfix g(3, {0, 0, 1}, {1, 1, 1}, {'B', 'B', 'B'}, {});
  g.pairs({{~0, ~1}, {1, 2}});
  EXPECT_EQ(g.lower(0, 0, 0), 1);
  // Removed columns are skipped.
  gubctxfix h(3, {0, 0, 0}, {1, 1, 1}, {'B', 'B', 'B'}, {});
  h.pairs({{~0, ~1}});
  h.w()->colcnt[1] = -2;
  EXPECT_EQ(h.lower(0, 0, 0), 0);
  EXPECT_EQ(h.lb()[1], 0);
}

// x_k = 1 forces x_{k+1} = 1 along a chain of n binaries.
std::vector<std::pair<int32_t, int32_t>> chainpairs(int32_t n) {
  std::vector<std::pair<int32_t, int32_t>> p;
  for (int32_t k = 0; k + 1 < n; ++k) p.push_back({k, ~(k + 1)});
  return p;
}

TEST(GubImplications, ChainStopsAtDepthThousand) {
  struct chaincase {
    int depth;
    int32_t lastfixed;
  };
  for (const chaincase &c : {chaincase{999, 1}, chaincase{998, 2}, chaincase{0, 1000}}) {
    const int32_t n = 1100;
    gubctxfix f(n, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                std::vector<char>(n, 'B'), {});
    f.pairs(chainpairs(n));
    EXPECT_EQ(f.raise(0, 1, c.depth), 0);
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_EQ(f.lb()[k], k <= c.lastfixed ? 1 : 0) << "depth " << c.depth << " column " << k;
    }
    EXPECT_EQ(f.colcount(), c.lastfixed + 1);
  }
}

// The same chain walked on a thread with a 128 KB stack, as a caller's thread callback may give
// the worker threads: the walk must not need a stack frame per level.
struct smallstackjob {
  gubctxfix *fix;
  int result = -1;
  static void run(void *arg) {
    auto *job = static_cast<smallstackjob *>(arg);
    job->result = job->fix->raise(0, 1, 0);
  }
};

int smallstackcreate(void **threadP, void (*start)(void *), void *arg, void *) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  auto *t = new pthread_t;
  struct trampoline {
    void (*start)(void *);
    void *arg;
  };
  auto *tr = new trampoline{start, arg};
  const int rc = pthread_create(
      t, &attr,
      [](void *p) -> void * {
        auto *tp = static_cast<trampoline *>(p);
        tp->start(tp->arg);
        delete tp;
        return nullptr;
      },
      tr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete tr;
    delete t;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *threadP = t;
  return 0;
}

void smallstackjoin(void *thread, void *) {
  auto *t = static_cast<pthread_t *>(thread);
  pthread_join(*t, nullptr);
  delete t;
}

TEST(ThreadsGubImplications, LongChainOnSmallStackWorker) {
  ZLVenv *tenv = nullptr;
  ASSERT_EQ(ZLVemptyenvadvinternal(&tenv, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                   ZLV_VERSION_TECHNICAL, nullptr, nullptr, nullptr, nullptr,
                                   smallstackcreate, smallstackjoin, nullptr),
            0);
  ASSERT_EQ(ZLVsetintparam(tenv, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(tenv), 0);
  for (int rep = 0; rep < 5; ++rep) {
    const int32_t n = 1100;
    gubctxfix f(n, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                std::vector<char>(n, 'B'), {});
    f.pairs(chainpairs(n));
    smallstackjob job{&f};
    taskrec *task = taskrun(tenv, smallstackjob::run, &job);
    ASSERT_NE(task, nullptr);
    taskwait(tenv, task);
    EXPECT_EQ(job.result, 0);
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(f.lb()[k], k <= 1000 ? 1 : 0) << k;
  }
  ZLVfreeenv(tenv);
}

TEST(GubFixLiteral, Table) {
  struct fixcase {
    double lb, ub;
    int pol, want;
    int conflict;
    double newlb, newub;
  };
  const std::vector<fixcase> cases = {
      {0, 1, 0, 0, 0, 0, 0},  // x false: x = 0
      {0, 1, 0, 1, 0, 1, 1},  // x true: x = 1
      {0, 1, 1, 0, 0, 1, 1},  // 1 - x false: x = 1
      {0, 1, 1, 1, 0, 0, 0},  // 1 - x true: x = 0
      {1, 1, 0, 0, 1, 1, 1},  // x = 0 wanted, fixed at 1
      {0, 0, 0, 1, 1, 0, 0},  // x = 1 wanted, fixed at 0
      {0, 0, 0, 0, 0, 0, 0},  // nothing to do
      {1, 1, 1, 0, 0, 1, 1},
  };
  for (const fixcase &c : cases) {
    gubctxfix f(1, {c.lb}, {c.ub}, {'B'}, {{{{0, 1}}, '<', 1}});
    EXPECT_EQ(f.fixlit(0, c.pol, c.want), c.conflict);
    EXPECT_EQ(f.lb()[0], c.newlb);
    EXPECT_EQ(f.ub()[0], c.newub);
  }
}

TEST(GubPartHash, EqualPartsHashAndCompareEqual) {
  const std::vector<int32_t> beg = {0, 3, 6, 9, 11, 11};
  const std::vector<int32_t> lit = {0, ~2, 5, 0, ~2, 5, 0, ~2, 5, 0, ~2};
  const std::vector<double> val = {1, 2, 3, 1, 2 + 1e-11, 3, 1, 2.5, 3, 1, 2};
  pregubpartdata d{beg.data(), lit.data(), val.data()};
  EXPECT_EQ(pregubrowhash(&d, 0, nullptr), pregubrowhash(&d, 1, nullptr));
  EXPECT_EQ(pregubrowcmp(&d, 0, 1, nullptr), 0);
  EXPECT_EQ(pregubrowcmp(&d, 0, 2, nullptr), 1);
  EXPECT_EQ(pregubrowcmp(&d, 0, 3, nullptr), 1);
  EXPECT_EQ(pregubrowhash(&d, 4, nullptr), 0);
  uint32_t h = 0;
  for (int32_t c : {0, ~2, 5}) h = 31u * h + static_cast<uint32_t>(c);
  EXPECT_EQ(static_cast<uint32_t>(pregubrowhash(&d, 0, nullptr)), h);
}

TEST(PreObjMinAct, Table) {
  premodeldef d = gubbinaries(3);
  premodel pm(d);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  w->objcon = 1.5;
  w->cutoff = 10;
  struct objcase {
    std::vector<double> obj, lb, ub;
    int dual;
    double cutoff;
    double want;
    int usable;
  };
  const double inf = GUB_INF;
  const std::vector<objcase> cases = {
      {{2, -3, 0}, {1, 0, -inf}, {4, 2, inf}, 1, 10, 1.5 + 2 - 6, 1},
      {{2, -3, 0}, {1, 0, -inf}, {4, 2, inf}, 2, 10, 1.5 + 2 - 6, 2},
      {{2, -3, 0}, {1, 0, -inf}, {4, 2, inf}, 0, 10, 1.5, 0},
      {{2, -3, 0}, {1, 0, -inf}, {4, 2, inf}, 1, 5e99, 1.5, 0},
      {{2, -3, 1}, {1, 0, -inf}, {4, 2, inf}, 1, 10, -1e100, 0},
      {{0, 0, 0}, {1, 0, 0}, {4, 2, 1}, 1, 10, 1.5, 0},
  };
  for (const objcase &c : cases) {
    w->cutoff = c.cutoff;
    int usable = -1;
    EXPECT_EQ(preobjminact(w, c.dual, c.lb.data(), c.ub.data(), c.obj.data(), &usable), c.want);
    EXPECT_EQ(usable, c.usable);
  }
  // An inexact sum is rounded down.
  w->cutoff = 10;
  w->objcon = 0.1;
  const std::vector<double> obj = {0.2, 0, 0}, lb = {1, 0, 0}, ub = {1, 1, 1};
  int usable = 0;
  const double v = preobjminact(w, 1, lb.data(), ub.data(), obj.data(), &usable);
  EXPECT_LT(v, 0.1 + 0.2);
  EXPECT_GT(v, 0.3 - 1e-15);
}

}  // namespace
}  // namespace zelvon::test
