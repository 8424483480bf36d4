// Strong branching over parallel jobs (a given number of candidates, several threads, outside
// the parallel phase of the tree): the jobs' results are taken, the solves reach the
// enumerated optimum, the same settings give the same tree every run whatever the timing
// of the jobs, and a work limit stops every job. The suite also runs in the thread-sanitizer
// build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "enumerate.h"
#include "mip/branch/branch.h"
#include "mip/mip.h"
#include "mip/symmetry/symmetry.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;

struct jobcount {
  int rounds = 0;  // rounds split over jobs
  int taken = 0;   // of them, those whose results were taken
  int fewest = 1 << 30;
  int relayed = 0;   // rounds whose calling-thread job relayed the user's callback
  int elsewhere = 0; // rounds in which another job relayed it
};

void countjobs(int32_t jobs, int32_t candidates, int taken, int relays, void *data) {
  auto *c = static_cast<jobcount *>(data);
  ++c->rounds;
  c->taken += taken;
  c->fewest = std::min<int>(c->fewest, candidates);
  c->relayed += relays & 1;
  c->elsewhere += (relays & 2) != 0 ? 1 : 0;
  EXPECT_GE(jobs, 2);
  EXPECT_LE(jobs, candidates);
}

class ThreadsStrongBranchJobs : public miptest::MipEnv {
 protected:
  void TearDown() override {
    zelvon::brsetjobobserver(nullptr, nullptr);
    zelvon::brsetsbreuseobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
};

// A vertex cover (a row x_i + x_j >= 1 per edge) of an odd cycle of 21 nodes with 20 random
// chords: a root LP with many columns at 1/2, none of them with pseudocosts yet. The best
// value by enumeration.
mipdef vertexcover(unsigned seed, double *best) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cost(10, 12);
  const int n = 21;
  std::uniform_int_distribution<int> pick(0, n - 1);
  mipdef d;
  for (int j = 0; j < n; ++j) d.addcol(cost(rng), 0, 1, 'B');
  auto edge = [&](int a, int b) { d.rows.push_back(miptest::row{{{a, 1.0}, {b, 1.0}}, '>', 1}); };
  for (int j = 0; j < n; ++j) edge(j, (j + 1) % n);
  for (int k = 0; k < 20; ++k) {
    const int a = pick(rng), b = pick(rng);
    if (a != b) edge(a, b);
  }
  *best = 1e100;
  for (const auto &x : miptest::feasiblepoints(d)) *best = std::min(*best, miptest::pointobjective(d, x));
  return d;
}

struct outcome {
  int status = 0;
  double nodes = 0, iters = 0;
  std::vector<double> x;
  bool operator==(const outcome &o) const {
    return status == o.status && nodes == o.nodes && iters == o.iters && x == o.x;
  }
};

outcome solve(ZLVmodel *m, int threads, int maxcands) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
  EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", maxcands), 0);
  // Trials solve their LPs without an iteration limit (not one-pivot estimates).
  EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  EXPECT_EQ(ZLVoptimize(m), 0);
  outcome o;
  o.status = intattr(m, "Status");
  o.nodes = dblattr(m, "NodeCount");
  o.iters = dblattr(m, "IterCount");
  if (intattr(m, "SolCount") > 0) o.x = miptest::solution(m);
  return o;
}

// Many runs of the same settings: the jobs' results are taken and every run explores the same
// tree, with the same iterations, to the same point at the enumerated optimum.
TEST_F(ThreadsStrongBranchJobs, SameTreeEveryRun) {
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  for (unsigned seed : {3u, 8u}) {
    double best = 0;
    const mipdef d = vertexcover(seed, &best);
    for (int threads : {2, 4}) {
      outcome first;
      for (int rep = 0; rep < 12; ++rep) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) + " run " +
                     std::to_string(rep));
        const int before = count.taken;
        ZLVmodel *m = build(d);
        const outcome o = solve(m, threads, 12);
        miptest::expectoptimal(m, best);
        EXPECT_GT(count.taken, before) << "no round was split over the jobs; nodes " << o.nodes;
        if (rep == 0) {
          first = o;
        } else {
          EXPECT_TRUE(o == first) << "nodes " << o.nodes << " vs " << first.nodes << ", iterations "
                                  << o.iters << " vs " << first.iters;
        }
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GE(count.fewest, 6);
  EXPECT_EQ(count.taken, count.rounds);
}

// What strong branching at a processed root leaves: the node's bound changes and the
// pseudocost observations of every column.
struct selection {
  std::vector<std::tuple<char, int32_t, double>> changes;
  std::vector<int32_t> counts;
  std::vector<double> sums;
};

selection selectatroot(ZLVmodel *m, jobcount *count) {
  using namespace zelvon;
  selection out;
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  if (s == nullptr) return out;
  mipworker *w = s->workers[0];
  w->work = &wc;
  mipnode *node = nullptr;
  EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
  EXPECT_EQ(nodeprocess(node, w, &wc), 0);
  EXPECT_EQ(node->data->status, NODE_BRANCH);
  const int before = count->taken;
  if (node->data->status == NODE_BRANCH) {
    const int32_t first = node->nbdchg;
    int32_t col = -2;
    EXPECT_EQ(brselect(node, w, &col, &wc), 0);
    for (int32_t k = first; k < node->nbdchg; ++k) {
      out.changes.emplace_back(node->bdchg[k].sense, node->bdchg[k].col, node->bdchg[k].value);
    }
    const brpctable *pc = s->pc;
    for (int dir = 0; dir < 2; ++dir) {
      out.counts.insert(out.counts.end(), pc->cnt[dir], pc->cnt[dir] + pc->n);
      out.sums.insert(out.sums.end(), pc->sum[dir], pc->sum[dir] + pc->n);
    }
  }
  if (s->main->threads > 1) {
    EXPECT_EQ(count->taken, before + 1) << "the round was not split over the jobs";
  } else {
    EXPECT_EQ(count->taken, before);
  }
  ZLVenv *e = mipenv(s);
  noderelease(e, node, nullptr, NODE_GONE);
  mipfree(e, &s);
  return out;
}

// The jobs' results are the sequential round's: strong branching at the same root with one
// thread and with several makes the same fixings and records the same observations for every
// column. (The column chosen afterwards may differ: a parallel round counts the work of its
// longest job, not the sum, and later steps of the selection are rationed by work.)
TEST_F(ThreadsStrongBranchJobs, JobsGiveTheSequentialResults) {
  int fixings = 0;
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  for (unsigned seed : {3u, 4u, 9u}) {
    double best = 0;
    const mipdef d = vertexcover(seed, &best);
    for (int cands : {7, 12}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " candidates " + std::to_string(cands));
      selection one;
      for (int threads : {1, 2, 4}) {
        ZLVmodel *m = build(d);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", cands), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        // A cutoff lets trials cut children off and fix columns at the root.
        ASSERT_EQ(ZLVsetdblparam(e, "Cutoff", best + 12), 0);
        // Every side of every candidate is solved, in the jobs and in the one-thread round
        // (no side settled by another trial's point, no candidate skipped), so that each
        // candidate's results are its own trials' whatever the split.
        zelvon::brsetsbreuse(0);
        const selection sel = selectatroot(m, &count);
        zelvon::brsetsbreuse(1);
        if (threads == 1) {
          one = sel;
          fixings += static_cast<int>(sel.changes.size());
        } else {
          EXPECT_EQ(sel.changes, one.changes) << "threads " << threads;
          EXPECT_EQ(sel.counts, one.counts) << "threads " << threads;
          EXPECT_EQ(sel.sums, one.sums) << "threads " << threads;
        }
      }
    }
  }
  EXPECT_GT(fixings, 0);
}

// The jobs of a round run on the threads the search does not keep busy with its own jobs (its
// re-presolve job and its background root jobs): with 4 threads, none kept gives 4 jobs, one
// kept 3, all but one kept a sequential round. The kept jobs stand as markers only.
TEST_F(ThreadsStrongBranchJobs, JobsLeaveTheThreadsTheSearchKeeps) {
  using namespace zelvon;
  struct keptcase {
    bool prejob;
    int32_t rootjobs;
    int32_t wantjobs;  // 0: no round split over jobs
  };
  const keptcase table[] = {{false, 0, 4}, {true, 0, 3}, {false, 2, 2}, {true, 2, 0}};
  double best = 0;
  const mipdef d = vertexcover(3, &best);
  for (const keptcase &c : table) {
    SCOPED_TRACE("kept " + std::to_string((c.prejob ? 1 : 0) + c.rootjobs));
    std::vector<int32_t> seen;
    brsetjobobserver(
        [](int32_t jobs, int32_t, int, int, void *data) {
          static_cast<std::vector<int32_t> *>(data)->push_back(jobs);
        },
        &seen);
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", 12), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    ASSERT_EQ(nodeprocess(node, w, &wc), 0);
    ASSERT_EQ(node->data->status, NODE_BRANCH);
    // Markers only: nothing reads the records during the selection.
    miprootjob *marker = reinterpret_cast<miprootjob *>(&seen);
    if (c.prejob) s->prejob = marker;
    const int32_t saved = s->nrootjobs;
    for (int32_t k = 0; k < c.rootjobs; ++k) s->rootjobs[saved + k] = marker;
    s->nrootjobs = saved + c.rootjobs;
    EXPECT_EQ(mipthreadsused(s), (c.prejob ? 1 : 0) + c.rootjobs);
    int32_t col = -2;
    EXPECT_EQ(brselect(node, w, &col, &wc), 0);
    s->prejob = nullptr;
    for (int32_t k = 0; k < c.rootjobs; ++k) s->rootjobs[saved + k] = nullptr;
    s->nrootjobs = saved;
    if (c.wantjobs == 0) {
      EXPECT_TRUE(seen.empty());
    } else {
      ASSERT_FALSE(seen.empty());
      for (int32_t jobs : seen) EXPECT_EQ(jobs, c.wantjobs);
    }
    brsetjobobserver(nullptr, nullptr);
    noderelease(mipenv(s), node, nullptr, NODE_GONE);
    mipfree(mipenv(s), &s);
  }
}

// One strong-branching round at the processed root under a work limit: the steps of the round
// (a trial or a settled side of a candidate, or a candidate skipped) per LP they ran on, in the
// order of each LP's first step (a job's copy per job), what the selection chose and left.
struct step {
  int32_t col;
  int side;
  int event;
  bool operator==(const step &o) const {
    return col == o.col && side == o.side && event == o.event;
  }
};

void PrintTo(const step &t, std::ostream *os) {
  *os << "(column " << t.col << " side " << t.side << " event " << t.event << ")";
}

struct steplog {
  std::mutex lock;
  std::vector<ZLVmodel *> lps;
  std::vector<std::vector<step>> steps;
};

void logstep(ZLVmodel *lp, int32_t col, int side, int event, double, double, void *data) {
  auto *g = static_cast<steplog *>(data);
  std::lock_guard<std::mutex> hold(g->lock);
  const auto at = std::find(g->lps.begin(), g->lps.end(), lp);
  const size_t k = static_cast<size_t>(at - g->lps.begin());
  if (at == g->lps.end()) {
    g->lps.push_back(lp);
    g->steps.emplace_back();
  }
  g->steps[k].push_back(step{col, side, event});
}

struct limitround {
  int32_t col = -1;
  bool fractional = false;  // the chosen column is fractional at the root
  std::vector<std::vector<step>> steps;
  size_t nsteps = 0;
  std::vector<int32_t> counts;  // the objective pseudocosts' observations, down then up
  std::vector<double> sums;
  std::vector<std::tuple<char, int32_t, double>> changes;  // the root's bound changes
  bool reopened = false;  // the root is to be solved again over fixings (no column chosen)
  double work = 0;        // the selection's work
  jobcount jobs;
};

limitround limitedselect(ZLVmodel *m, double limit) {
  using namespace zelvon;
  limitround out;
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  if (s == nullptr) return out;
  mipworker *w = s->workers[0];
  w->work = &wc;
  mipnode *node = nullptr;
  EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
  EXPECT_EQ(nodeprocess(node, w, &wc), 0);
  EXPECT_EQ(node->data->status, NODE_BRANCH);
  if (node->data->status == NODE_BRANCH) {
    const std::vector<double> x(node->data->lp->x, node->data->lp->x + s->prob.n);
    const int32_t first = node->nbdchg;
    steplog log;
    brsetsbreuseobserver(logstep, &log);
    brsetjobobserver(countjobs, &out.jobs);
    const double w0 = wc.work;
    EXPECT_EQ(brselect(node, w, &out.col, limit, 0, &wc), 0);
    out.work = wc.work - w0;
    brsetjobobserver(nullptr, nullptr);
    brsetsbreuseobserver(nullptr, nullptr);
    out.steps = std::move(log.steps);
    for (const auto &st : out.steps) out.nsteps += st.size();
    if (out.col >= 0 && out.col < s->prob.n) {
      const double v = x[static_cast<size_t>(out.col)];
      out.fractional = std::fabs(v - std::round(v)) > 1e-6;
    }
    for (int32_t k = first; k < node->nbdchg; ++k) {
      out.changes.emplace_back(node->bdchg[k].sense, node->bdchg[k].col, node->bdchg[k].value);
    }
    out.reopened = node->data->status == NODE_OPEN;
    const brpctable *pc = s->pc;
    for (int dir = 0; dir < 2; ++dir) {
      out.counts.insert(out.counts.end(), pc->cnt[dir], pc->cnt[dir] + pc->n);
      out.sums.insert(out.sums.end(), pc->sum[dir], pc->sum[dir] + pc->n);
    }
  }
  ZLVenv *e = mipenv(s);
  noderelease(e, node, nullptr, NODE_GONE);
  mipfree(e, &s);
  return out;
}

// A work limit holds in every job of a round: each job stops before a candidate once its own
// trials spent the limit and hands back what it has. Under limit 0 only the round's first
// candidate is evaluated, as in the one-thread round; under limits between the work of that
// round and of the unlimited one the jobs stop part of the way. Every job's steps are the
// start of the same job's steps without a limit, only evaluated candidates record
// observations, the selection picks a fractional column (or has fixed columns, the root to be
// solved again), and the fixings keep the enumerated optimum.
TEST_F(ThreadsStrongBranchJobs, JobsStopAtTheWorkLimit) {
  // The limits by the share of the way from the work of the round under limit 0 to the work
  // of the unlimited round; -1 limit 0, 2 no limit.
  const double shares[] = {-1.0, 0.25, 0.5, 2.0};
  auto round = [&](const mipdef &d, double cutoff, int threads, double limit) {
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", 20), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    // A cutoff lets trials cut children off and fix columns at the root.
    EXPECT_EQ(ZLVsetdblparam(e, "Cutoff", cutoff), 0);
    return limitedselect(m, limit);
  };
  int stopped = 0, picked = 0, fixings = 0;
  for (unsigned seed : {3u, 4u, 9u}) {
    double best = 0;
    const mipdef d = vertexcover(seed, &best);
    const limitround alone = round(d, best + 12, 1, 0.0);
    ASSERT_EQ(alone.steps.size(), 1u);
    for (const step &t : alone.steps[0]) {
      ASSERT_EQ(t.col, alone.steps[0][0].col) << "the one-thread round under limit 0 went on";
    }
    for (int threads : {2, 4}) {
      const limitround full = round(d, best + 12, threads, 1e100);
      const limitround least = round(d, best + 12, threads, 0.0);
      for (double share : shares) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) +
                     " share " + std::to_string(share));
        const limitround r = share < 0   ? least
                             : share > 1 ? full
                                         : round(d, best + 12, threads,
                                                 least.work + share * (full.work - least.work));
        EXPECT_EQ(r.jobs.rounds, 1);
        EXPECT_EQ(r.jobs.taken, 1);
        if (r.reopened) {
          EXPECT_FALSE(r.changes.empty()) << "the root is solved again without a fixing";
        } else {
          EXPECT_TRUE(r.col >= 0 && r.fractional) << "column " << r.col;
          ++picked;
        }
        // Each job's steps start its steps without a limit (matched by the first step).
        for (const auto &st : r.steps) {
          ASSERT_FALSE(st.empty());
          const auto at = std::find_if(full.steps.begin(), full.steps.end(),
                                       [&](const std::vector<step> &f) { return f[0] == st[0]; });
          ASSERT_NE(at, full.steps.end()) << "a job starts at candidate " << st[0].col;
          ASSERT_LE(st.size(), at->size());
          EXPECT_TRUE(std::equal(st.begin(), st.end(), at->begin()))
              << "a job's steps under the limit are not the start of its unlimited steps";
        }
        // Observations only for the candidates a job evaluated.
        const size_t n = d.obj.size();
        for (size_t j = 0; j < n; ++j) {
          if (r.counts[j] == 0 && r.counts[j + n] == 0) continue;
          bool seen = false;
          for (const auto &st : r.steps) {
            for (const step &t : st) {
              seen = seen || (t.col == static_cast<int32_t>(j) && t.event != zelvon::BRSB_SKIPPED);
            }
          }
          EXPECT_TRUE(seen) << "column " << j << " has an observation but was not evaluated";
        }
        if (share < 0) {
          // Only the calling thread's job evaluates its first candidate: the one-thread round's.
          EXPECT_EQ(r.steps, alone.steps);
          EXPECT_EQ(r.counts, alone.counts);
          EXPECT_EQ(r.sums, alone.sums);
          EXPECT_EQ(r.changes, alone.changes);
        } else if (share <= 1) {
          EXPECT_LE(r.nsteps, full.nsteps);
          EXPECT_GE(r.nsteps, least.nsteps);
          stopped += r.nsteps > least.nsteps && r.nsteps < full.nsteps ? 1 : 0;
        }
        // The root's fixings keep the enumerated optimum.
        fixings += static_cast<int>(r.changes.size());
        ZLVmodel *m = build(d);
        for (const auto &[sense, col, value] : r.changes) {
          ASSERT_EQ(ZLVsetdblattrelement(m, sense == '<' ? "UB" : "LB", col, value), 0);
        }
        solve(m, 1, -1);
        miptest::expectoptimal(m, best);
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(stopped, 0);
  EXPECT_GT(picked, 0);
  EXPECT_GT(fixings, 0);
}

int quietcallback(ZLVmodel *, void *, int, void *) { return 0; }

// With a user callback, the job in the calling thread relays it from its copy's solves and no
// job on a pooled thread does; without one nothing is relayed. The answers stay the optima.
TEST_F(ThreadsStrongBranchJobs, CallingThreadJobRelaysTheCallback) {
  double best = 0;
  const mipdef d = vertexcover(3, &best);
  for (bool withcb : {false, true}) {
    SCOPED_TRACE(withcb ? "with a callback" : "without a callback");
    jobcount count;
    zelvon::brsetjobobserver(countjobs, &count);
    ZLVmodel *m = build(d);
    if (withcb) {
      ASSERT_EQ(ZLVsetcallbackfunc(m, quietcallback, nullptr), 0);
    }
    solve(m, 3, 12);
    miptest::expectoptimal(m, best);
    EXPECT_GT(count.taken, 0);
    EXPECT_EQ(count.relayed, withcb ? count.rounds : 0);
    EXPECT_EQ(count.elsewhere, 0);
  }
}

// A circulant graph: node i joined to i + s (mod n) for each step s, every cost equal, so that
// rotations map the vertex cover problem onto itself; costs repeating with a period p keep only
// the rotations by multiples of p.
mipdef circulant(int n, std::vector<int> steps, std::vector<double> costs, double *best) {
  mipdef d;
  for (int j = 0; j < n; ++j) d.addcol(costs[static_cast<size_t>(j) % costs.size()], 0, 1, 'B');
  for (int j = 0; j < n; ++j) {
    for (int st : steps) d.rows.push_back(miptest::row{{{j, 1.0}, {(j + st) % n, 1.0}}, '>', 1});
  }
  *best = 1e100;
  for (const auto &x : miptest::feasiblepoints(d)) *best = std::min(*best, miptest::pointobjective(d, x));
  return d;
}

struct trialcount {
  std::vector<int32_t> cols;  // the columns of the trials, in order
};

void counttrials(ZLVmodel *, int32_t col, int, int, double, double, void *data) {
  static_cast<trialcount *>(data)->cols.push_back(col);
}

// Strong branching at a processed root, with or without the symmetry of the problem found
// first: the trials' columns and the objective pseudocost table afterwards.
struct orbitround {
  std::vector<int32_t> trialcols;
  std::vector<int32_t> orbit;  // per column its orbit (empty without symmetry)
  std::vector<int32_t> counts[2];
  std::vector<double> sums[2];
  std::vector<double> x;  // the root's LP point
};

orbitround orbitsatroot(ZLVmodel *m, bool symmetry) {
  using namespace zelvon;
  orbitround out;
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  if (s == nullptr) return out;
  if (symmetry) {
    EXPECT_EQ(symdetect(s, &s->sym, &wc), 0);
    EXPECT_NE(s->sym, nullptr);
    if (s->sym != nullptr) out.orbit.assign(s->sym->orbit, s->sym->orbit + s->sym->n);
  }
  mipworker *w = s->workers[0];
  w->work = &wc;
  mipnode *node = nullptr;
  EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
  if (node == nullptr) return out;
  node->data->isroot = 1;
  EXPECT_EQ(nodeprocess(node, w, &wc), 0);
  EXPECT_EQ(node->data->status, NODE_BRANCH) << "value " << node->data->lpval;
  if (node->data->status == NODE_BRANCH) {
    out.x.assign(node->data->lp->x, node->data->lp->x + s->prob.n);
    trialcount tc;
    brsettrialobserver(counttrials, &tc);
    int32_t col = -2;
    EXPECT_EQ(brselect(node, w, &col, &wc), 0);
    brsettrialobserver(nullptr, nullptr);
    out.trialcols = tc.cols;
    const brpctable *pc = s->pc;
    for (int dir = 0; dir < 2; ++dir) {
      out.counts[dir].assign(pc->cnt[dir], pc->cnt[dir] + pc->n);
      out.sums[dir].assign(pc->sum[dir], pc->sum[dir] + pc->n);
    }
  }
  ZLVenv *e = mipenv(s);
  noderelease(e, node, nullptr, NODE_GONE);
  mipfree(e, &s);
  return out;
}

class StrongBranchOrbits : public miptest::MipEnv {
 protected:
  void TearDown() override {
    zelvon::brsetjobobserver(nullptr, nullptr);
    zelvon::brsettrialobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
};

// At the root, binary candidates of one orbit share one evaluation: every orbit's trials are
// those of one column, and each of its evaluated columns records the same observation as that
// column. Without the symmetry each candidate is solved on its own.
TEST_F(StrongBranchOrbits, OneEvaluationPerOrbitAtTheRoot) {
  struct orbitcase {
    int n;
    std::vector<int> steps;
    std::vector<double> costs;
    int orbits;  // orbits of the rotations the costs keep
  } cases[] = {
      {15, {1, 4}, {10}, 1},
      {17, {1, 3}, {10}, 1},
      {18, {1, 2}, {10, 11, 12}, 3},
  };
  for (const orbitcase &c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " period " + std::to_string(c.costs.size()));
    double best = 0;
    const mipdef d = circulant(c.n, c.steps, c.costs, &best);
    orbitround with, without;
    for (bool symmetry : {true, false}) {
      ZLVmodel *m = build(d);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", 12), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Symmetry", 2), 0);
      (symmetry ? with : without) = orbitsatroot(m, symmetry);
    }
    ASSERT_FALSE(with.orbit.empty());
    // The trials of each orbit are those of its first column tried.
    std::vector<int32_t> tried(static_cast<size_t>(c.n), -1);
    for (int32_t j : with.trialcols) {
      int32_t &t = tried[static_cast<size_t>(with.orbit[static_cast<size_t>(j)])];
      if (t < 0) t = j;
      EXPECT_EQ(t, j) << "column " << j << " was tried besides column " << t << " of its orbit";
    }
    int orbitstried = 0;
    for (int32_t t : tried) orbitstried += t >= 0 ? 1 : 0;
    EXPECT_GE(orbitstried, 1);
    EXPECT_LE(orbitstried, c.orbits);
    EXPECT_GT(without.trialcols.size(), with.trialcols.size());
    // Every column with an observation records its representative's gains per unit, scaled
    // by its own distance to the branch.
    int merged = 0;
    for (int32_t j = 0; j < c.n; ++j) {
      const int32_t r = tried[static_cast<size_t>(with.orbit[static_cast<size_t>(j)])];
      if (with.counts[0][static_cast<size_t>(j)] == 0 || r < 0 || r == j) continue;
      ++merged;
      for (int dir = 0; dir < 2; ++dir) {
        EXPECT_EQ(with.counts[dir][static_cast<size_t>(j)], with.counts[dir][static_cast<size_t>(r)]);
        const double fj = dir == 0 ? with.x[static_cast<size_t>(j)] : 1.0 - with.x[static_cast<size_t>(j)];
        const double fr = dir == 0 ? with.x[static_cast<size_t>(r)] : 1.0 - with.x[static_cast<size_t>(r)];
        EXPECT_NEAR(with.sums[dir][static_cast<size_t>(j)] * fj, with.sums[dir][static_cast<size_t>(r)] * fr,
                    1e-9 * (1.0 + std::fabs(with.sums[dir][static_cast<size_t>(r)])))
            << "column " << j << " direction " << dir;
      }
    }
    EXPECT_GT(merged, 0);
  }
}

// Symmetric models solved with strong branching on given candidates (sequential and over
// jobs) and symmetry handling: the merged results keep the enumerated optimum.
TEST_F(StrongBranchOrbits, SymmetricModelsKeepTheirOptima) {
  struct modelcase {
    int n;
    std::vector<int> steps;
    std::vector<double> costs;
  } cases[] = {
      {15, {1}, {10}},
      {17, {1, 3}, {10}},
      {18, {1, 5}, {10, 11, 12}},
      {16, {1, 2}, {7, 9}},
  };
  for (const modelcase &c : cases) {
    double best = 0;
    const mipdef d = circulant(c.n, c.steps, c.costs, &best);
    for (int threads : {1, 3}) {
      for (int symmetry : {-1, 2}) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " threads " + std::to_string(threads) + " symmetry " +
                     std::to_string(symmetry));
        ZLVmodel *m = build(d);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Symmetry", symmetry), 0);
        // A cutoff just above the optimum lets trials cut children off and fix columns.
        ASSERT_EQ(ZLVsetdblparam(e, "Cutoff", best + 1), 0);
        solve(m, threads, 12);
        miptest::expectoptimal(m, best);
      }
    }
  }
}

// One thread, or strong branching with its automatic limits: no round goes to jobs, and the
// answers stay the enumerated ones.
TEST_F(ThreadsStrongBranchJobs, NoJobsWithoutThreadsOrAGivenCount) {
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  double best = 0;
  const mipdef d = vertexcover(5, &best);
  for (const auto &[threads, maxcands] : {std::pair{1, 12}, std::pair{4, -1}}) {
    SCOPED_TRACE("threads " + std::to_string(threads) + " candidates " + std::to_string(maxcands));
    ZLVmodel *m = build(d);
    solve(m, threads, maxcands);
    miptest::expectoptimal(m, best);
  }
  EXPECT_EQ(count.rounds, 0);
}

// MIPLIB models with jobs at the root (trials with and without an iteration limit): the known
// optima, and a repeated run gives the same tree.
TEST_F(ThreadsStrongBranchJobs, MiplibModels) {
  struct optcase {
    const char *model;
    double optimum;
  } cases[] = {{"p0033", 3089}, {"lseu", 1120}, {"stein27", 18}};
  jobcount count;
  zelvon::brsetjobobserver(countjobs, &count);
  for (const optcase &c : cases) {
    if (!miptest::haveshared(c.model)) GTEST_SKIP() << "shared MIPLIB models not found";
    for (int itlimit : {-2, 30}) {
      outcome first;
      for (int rep = 0; rep < 2; ++rep) {
        SCOPED_TRACE(std::string(c.model) + " iteration limit " + std::to_string(itlimit) + " run " +
                     std::to_string(rep));
        ZLVmodel *m = read(c.model);
        ASSERT_NE(m, nullptr);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", 4), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", 20), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", itlimit), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, c.optimum);
        outcome o;
        o.status = intattr(m, "Status");
        o.nodes = dblattr(m, "NodeCount");
        o.iters = dblattr(m, "IterCount");
        o.x = miptest::solution(m);
        if (rep == 0) {
          first = o;
        } else {
          EXPECT_TRUE(o == first) << "nodes " << o.nodes << " vs " << first.nodes;
        }
      }
    }
  }
  EXPECT_GT(count.taken, 0);
}

}  // namespace
