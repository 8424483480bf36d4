// The streams of a background root job: what the writers accept and drop, and the hand-over of
// stamped entries from a job thread to a reader that waits on the job's published reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "mip/jobs/mipjobs.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

using namespace zelvon;

namespace {

miprootjob *newjob(int32_t kind, int32_t ncols) {
  workctr w;
  workctrinit(&w, 0);
  return mipjobnew(nullptr, kind, ncols, 3, &w);
}

TEST(JobStream, BoundChangesKeptAndDropped) {
  miprootjob *job = newjob(JOB_PLAIN, 4);
  ASSERT_NE(job, nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct bdcase {
    int32_t col;
    char sense;
    double value;
    bool kept;
  };
  const bdcase cases[] = {
      {0, '>', 1.0, true},   {3, '<', 2.5, true},  {-1, '>', 1.0, false}, {4, '>', 1.0, false},
      {1, '=', 1.0, false},  {1, '>', nan, false}, {2, '<', inf, false},  {2, '<', -3.0, true},
  };
  int32_t expect = 0;
  for (const bdcase &c : cases) {
    jobaddbdchg(job, c.col, c.sense, 7.0, c.value);
    if (c.kept) {
      ASSERT_EQ(mipjobboundcount(job), expect + 1) << c.col << c.sense;
      const jobbound &e = job->bounds[expect];
      EXPECT_EQ(e.lit, c.sense == '>' ? c.col : ~c.col);
      EXPECT_EQ(e.value, c.value);
      EXPECT_EQ(e.stamp, 7.0);
      ++expect;
    }
    EXPECT_EQ(mipjobboundcount(job), expect);
  }
  jobaddbdchg(nullptr, 0, '>', 1.0, 1.0);  // no job: nothing to do
  // A full stream drops further changes silently.
  while (mipjobboundcount(job) < job->boundcap) jobaddbdchg(job, 1, '>', 8.0, 1.0);
  jobaddbdchg(job, 1, '>', 9.0, 2.0);
  EXPECT_EQ(mipjobboundcount(job), job->boundcap);
  EXPECT_EQ(job->boundcap, 4 + JOB_BOUNDEXTRA);
  mipjobrelease(nullptr, job);
}

TEST(JobStream, StampsNeverBelowPublishedReading) {
  miprootjob *job = newjob(JOB_PLAIN, 2);
  ASSERT_NE(job, nullptr);
  mipjobpublish(job, 50.0);
  mipjobpublish(job, 20.0);  // a reading never falls
  EXPECT_EQ(mipjobreading(job), 50.0);
  jobaddbdchg(job, 0, '>', 30.0, 1.0);
  jobaddbdchg(job, 0, '>', 60.0, 1.0);
  ASSERT_EQ(mipjobboundcount(job), 2);
  EXPECT_EQ(job->bounds[0].stamp, 50.0);
  EXPECT_EQ(job->bounds[1].stamp, 60.0);
  mipjobrelease(nullptr, job);
}

TEST(JobStream, SolutionQueueTakesOnlyImprovingPoints) {
  miprootjob *job = newjob(JOB_PLAIN, 3);
  ASSERT_NE(job, nullptr);
  std::vector<double> x = {1.0, 2.0, 3.0};
  ASSERT_EQ(solhelperqueue(job, x.data(), 10.0, 1, 5.0), 0);
  x[0] = 99.0;  // the queue keeps its own copy
  ASSERT_EQ(solhelperqueue(job, x.data(), 10.0, 1, 6.0), 0);  // not below the best queued
  ASSERT_EQ(solhelperqueue(job, x.data(), 12.0, 1, 6.0), 0);
  ASSERT_EQ(mipjobsolcount(job), 1);
  EXPECT_EQ(job->sols[0].x[0], 1.0);
  EXPECT_EQ(job->sols[0].stamp, 5.0);
  // A full queue accepts no more, even better points.
  for (int k = 1; k < JOB_MAXSOLS; ++k) ASSERT_EQ(solhelperqueue(job, x.data(), 10.0 - k, 1, 7.0), 0);
  ASSERT_EQ(mipjobsolcount(job), JOB_MAXSOLS);
  ASSERT_EQ(solhelperqueue(job, x.data(), -1000.0, 1, 8.0), 0);
  EXPECT_EQ(mipjobsolcount(job), JOB_MAXSOLS);
  EXPECT_EQ(job->bestqueued, 10.0 - (JOB_MAXSOLS - 1));
  mipjobrelease(nullptr, job);
}

TEST(JobStream, ObjectiveBoundsRiseAndStayBelowSolutions) {
  miprootjob *job = newjob(JOB_PLAIN, 1);
  ASSERT_NE(job, nullptr);
  struct objcase {
    double value;
    bool written;
    double stored;
  };
  const double x = 0.0;
  ASSERT_EQ(solhelperqueue(job, &x, 8.0, 1, 1.0), 0);
  const objcase cases[] = {
      {-1e100, false, 0.0}, {2.0, true, 2.0},         {2.0 + 1e-11, false, 0.0},
      {1.0, false, 0.0},    {3.0, true, 3.0},         {9.0, true, 8.0},  // capped by the solution
      {8.5, false, 0.0},
  };
  int32_t expect = 0;
  for (const objcase &c : cases) {
    miprootjobnoteobjbd(job, 2.0, c.value);
    if (c.written) {
      ASSERT_EQ(mipjobobjcount(job), expect + 1) << c.value;
      EXPECT_EQ(job->objs[expect].value, c.stored);
      EXPECT_EQ(job->objs[expect].tag, -1);
      ++expect;
    }
    EXPECT_EQ(mipjobobjcount(job), expect) << c.value;
  }
  job->objon = 0;
  miprootjobnoteobjbd(job, 3.0, 100.0);
  EXPECT_EQ(mipjobobjcount(job), expect);
  mipjobrelease(nullptr, job);
}

// A job thread writes stamped entries and publishes its reading after them, the way the job's
// limit checks do; a reader that waits until the reading has passed its own and then takes the
// entries stamped at or below its own sees the same entries whatever the timing.
struct writerarg {
  miprootjob *job;
  int32_t count;
};

void writerentry(void *arg) {
  auto *a = static_cast<writerarg *>(arg);
  miprootjob *job = a->job;
  std::atomic_ref<int32_t>(job->started).store(1, std::memory_order_release);
  // The queue copies one value per column of the job.
  std::vector<double> x(static_cast<size_t>(std::max(job->ncols, 1)), 0.0);
  for (int32_t i = 0; i < a->count; ++i) {
    const double w = 10.0 * i;
    jobaddbdchg(job, i % job->ncols, (i & 1) != 0 ? '<' : '>', w, static_cast<double>(i));
    if (i % 7 == 0) {
      x[0] = i;
      solhelperqueue(job, x.data(), 1e6 - i, 1, w);
    }
    if (i % 3 == 0) miprootjobnoteobjbd(job, w, static_cast<double>(i));
    mipjobpublish(job, w + 5.0);
    if (i % 64 == 0) std::this_thread::yield();
  }
  std::atomic_ref<int32_t>(job->done).store(1, std::memory_order_release);
}

TEST(ThreadsJobStream, ReaderSeesExactlyTheEntriesStampedBelowItsReading) {
  const int32_t count = 600;
  for (int rep = 0; rep < 40; ++rep) {
    miprootjob *job = newjob(JOB_PLAIN, 5);
    ASSERT_NE(job, nullptr);
    writerarg a{job, count};
    std::thread t(writerentry, &a);
    int32_t taken = 0, solstaken = 0, objstaken = 0;
    for (double own = 3.0 + rep; own < 10.0 * count; own += 97.0 + rep) {
      // Wait while the job's reading has not passed the reader's and the job runs.
      while (mipjobreading(job) <= own &&
             std::atomic_ref<int32_t>(job->done).load(std::memory_order_acquire) == 0) {
        spinpause(1);
      }
      const int32_t nb = mipjobboundcount(job);
      while (taken < nb && job->bounds[taken].stamp <= own) {
        const jobbound &e = job->bounds[taken];
        ASSERT_EQ(e.stamp, 10.0 * taken);
        ASSERT_EQ(e.lit, (taken & 1) != 0 ? ~(taken % 5) : taken % 5);
        ++taken;
      }
      const int32_t ns = mipjobsolcount(job);
      while (solstaken < ns && job->sols[solstaken].stamp <= own) {
        ASSERT_EQ(job->sols[solstaken].x[0], 7.0 * solstaken);
        ++solstaken;
      }
      const int32_t no = mipjobobjcount(job);
      while (objstaken < no && job->objs[objstaken].stamp <= own) ++objstaken;
      // Exactly the entries the schedule stamps at or below the reader's reading.
      const int32_t last = static_cast<int32_t>(std::floor(own / 10.0));
      ASSERT_EQ(taken, last + 1) << own;
      ASSERT_EQ(solstaken, std::min(last / 7 + 1, JOB_MAXSOLS)) << own;
      ASSERT_EQ(objstaken, last / 3 + 1) << own;
    }
    t.join();
    mipjobrelease(nullptr, job);
  }
}

}  // namespace

#include "mip/search/mipsearch.h"

namespace {

// The cut stream of a job: which cuts of the job's search are appended (in the copy's columns,
// with their stamp) and which are dropped.
TEST(JobStream, CutsKeptAndDropped) {
  struct cutcase {
    const char *what;
    int32_t kind;
    std::vector<int32_t> ind;
    int32_t type;
    bool kept;
  } cases[] = {
      {"plain cut", JOB_PLAIN, {0, 2}, 3, true},
      {"cut of the no-cut kind 2", JOB_NOCUTS, {1, 3}, 7, true},
      {"kind 3 streams no cuts", 3, {0, 1}, 3, false},
      {"the helper streams no cuts", JOB_FEASHELPER, {0, 1}, 3, false},
      {"the hinted-columns copy streams no cuts", JOB_HINTFIX, {0, 1}, 3, false},
      {"column beyond the copy", JOB_PLAIN, {0, 4}, 3, false},
      {"negative column", JOB_PLAIN, {-1, 2}, 3, false},
      {"lazy constraint", JOB_PLAIN, {0, 1}, 16, false},
      {"outer approximation", JOB_PLAIN, {0, 1}, 17, false},
  };
  for (const cutcase &c : cases) {
    SCOPED_TRACE(c.what);
    miprootjob *job = newjob(c.kind, 4);
    ASSERT_NE(job, nullptr);
    mipsearch s{};
    s.job = job;
    const std::vector<double> val(c.ind.size(), 1.5);
    ASSERT_EQ(miprootjobnotecut(&s, static_cast<int32_t>(c.ind.size()), c.ind.data(), val.data(), '<',
                                c.type, 2.0, 10.0),
              0);
    ASSERT_EQ(mipjobcutcount(job), c.kept ? 1 : 0);
    if (c.kept) {
      const jobcut &e = job->cuts[0];
      EXPECT_EQ(e.len, static_cast<int32_t>(c.ind.size()));
      EXPECT_EQ(e.ind[1], c.ind[1]);
      EXPECT_EQ(e.val[0], 1.5);
      EXPECT_EQ(e.rhs, 2.0);
      EXPECT_EQ(e.type, c.type);
      EXPECT_GE(e.stamp, 10.0);
    }
    mipjobrelease(nullptr, job);
  }
  // A full stream drops further cuts.
  miprootjob *job = newjob(JOB_PLAIN, 4);
  ASSERT_NE(job, nullptr);
  mipsearch s{};
  s.job = job;
  const int32_t ind[2] = {0, 1};
  const double val[2] = {1.0, 1.0};
  for (int32_t k = 0; k < job->cutcap + 5; ++k) {
    ASSERT_EQ(miprootjobnotecut(&s, 2, ind, val, '<', 3, 1.0, k), 0);
  }
  EXPECT_EQ(mipjobcutcount(job), job->cutcap);
  mipjobrelease(nullptr, job);
}

}  // namespace

namespace {

// The root statistics a job's search takes over at its root: the starting search's root LP
// work and heuristic statistics for kinds 1, 4, 5, 6 and 10, with the job's own random
// sequence kept and its cut rounds from zero; nothing for the other kinds.
TEST(JobStream, RootStatisticsTakenOverByTheirKinds) {
  struct kindcase {
    int32_t kind;
    bool taken;
  } cases[] = {{JOB_PLAIN, true}, {JOB_NOCUTS, false}, {3, false}, {4, true},
               {5, true},         {6, true},          {JOB_REPRESOLVE, true},
               {JOB_FEASHELPER, false}, {JOB_PRESOLVEJOB, false}};
  for (const kindcase &c : cases) {
    SCOPED_TRACE(c.kind);
    miprootjob *job = newjob(c.kind, 4);
    ASSERT_NE(job, nullptr);
    job->rootwork = 123.0;
    job->rootheurwatch[zelvon::MIPSW_HEUR].work = 4.5e6;
    job->rootheurwatch[zelvon::MIPSW_HEURSLOT + HEUR_RINS].work = 2.5e6;
    job->rootheur.calls[HEUR_RINS] = 3.0;
    job->rootheur.found[HEUR_RINS] = 1.0;
    job->rootheur.rinsfrac = 0.7;
    job->rootheur.rootmark = 9e6;
    job->rootheur.rng = 11;
    mipsearch s{};
    s.heur.rinsfrac = 0.9;
    s.heur.rng = 77;
    s.rootpasses = 5;
    mipjobtakerootstats(&s, job);
    EXPECT_EQ(s.heur.rng, 77u);
    if (c.taken) {
      EXPECT_EQ(s.rootwork, 123.0);
      EXPECT_EQ(s.ctr.watch[zelvon::MIPSW_HEUR].work, 4.5e6);
      EXPECT_EQ(s.ctr.watch[zelvon::MIPSW_HEURSLOT + HEUR_RINS].work, 2.5e6);
      EXPECT_EQ(s.heur.calls[HEUR_RINS], 3.0);
      EXPECT_EQ(s.heur.found[HEUR_RINS], 1.0);
      EXPECT_EQ(s.heur.rinsfrac, 0.7);
      EXPECT_EQ(s.heur.rootmark, 9e6);
      EXPECT_EQ(s.rootpasses, 0);
    } else {
      EXPECT_EQ(s.rootwork, 0.0);
      EXPECT_EQ(s.ctr.watch[zelvon::MIPSW_HEUR].work, 0.0);
      EXPECT_EQ(s.heur.rinsfrac, 0.9);
      EXPECT_EQ(s.rootpasses, 5);
    }
    mipjobtakerootstats(&s, nullptr);  // an ordinary search: nothing
    mipjobrelease(nullptr, job);
  }
}

}  // namespace

namespace {

// The bound stream by kind: the copies that fix columns (one scenario in force, hinted columns)
// are restrictions of the model and stream no bound changes.
TEST(JobStream, RestrictedKindsStreamNoBounds) {
  struct kindcase {
    int32_t kind;
    bool kept;
  } cases[] = {{JOB_PLAIN, true}, {JOB_NOCUTS, true}, {7, true}, {JOB_HINTFIX, false}, {9, false}};
  for (const kindcase &c : cases) {
    SCOPED_TRACE(c.kind);
    miprootjob *job = newjob(c.kind, 4);
    ASSERT_NE(job, nullptr);
    miprootjobnotebound(job, nullptr, 1, '>', 3.0, 1.0);
    miprootjobnotebound(job, nullptr, 2, '<', 3.0, 0.0);
    EXPECT_EQ(mipjobboundcount(job), c.kept ? 2 : 0);
    mipjobrelease(nullptr, job);
  }
}

// The fixings of the hinted-columns copy: a column is fixed at its hint when the hint is set,
// its priority is at least 2 and it lies within the bounds (1e-6 tolerance; just outside, at the
// bound); other columns keep their bounds.
TEST(JobStream, HintFixings) {
  const double undef = 1e101;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct fixcase {
    const char *what;
    double hint;
    int32_t pri;
    double lb, ub;
    bool fixed;
    double at;
  } cases[] = {
      {"inside, priority 2", 1.0, 2, 0.0, 1.0, true, 1.0},
      {"inside, high priority", 3.5, 9, -10.0, 10.0, true, 3.5},
      {"priority 1", 1.0, 1, 0.0, 1.0, false, 0.0},
      {"negative priority", 1.0, -4, 0.0, 1.0, false, 0.0},
      {"no hint", undef, 5, 0.0, 1.0, false, 0.0},
      {"not a number", nan, 5, 0.0, 1.0, false, 0.0},
      {"below the bounds", -0.5, 2, 0.0, 1.0, false, 0.0},
      {"above the bounds", 2.0, 2, 0.0, 1.0, false, 0.0},
      {"just above the upper bound", 1.0 + 5e-7, 2, 0.0, 1.0, true, 1.0},
      {"just below the lower bound", -5e-7, 2, 0.0, 1.0, true, 0.0},
      {"free column", -7.25, 2, -1e30, 1e30, true, -7.25},
  };
  std::vector<double> hint, lb, ub;
  std::vector<int32_t> pri;
  for (const fixcase &c : cases) {
    hint.push_back(c.hint);
    pri.push_back(c.pri);
    lb.push_back(c.lb);
    ub.push_back(c.ub);
  }
  const auto n = static_cast<int32_t>(hint.size());
  int32_t expect = 0;
  for (const fixcase &c : cases) expect += c.fixed ? 1 : 0;
  EXPECT_EQ(miphintfixings(n, hint.data(), pri.data(), lb.data(), ub.data()), expect);
  for (int32_t j = 0; j < n; ++j) {
    const fixcase &c = cases[j];
    SCOPED_TRACE(c.what);
    if (c.fixed) {
      EXPECT_EQ(lb[j], c.at);
      EXPECT_EQ(ub[j], c.at);
    } else {
      EXPECT_EQ(lb[j], c.lb);
      EXPECT_EQ(ub[j], c.ub);
    }
  }
  // Without priorities nothing is fixed; without hints neither.
  EXPECT_EQ(miphintfixings(n, hint.data(), nullptr, lb.data(), ub.data()), 0);
  EXPECT_EQ(miphintfixings(n, nullptr, pri.data(), lb.data(), ub.data()), 0);
}

}  // namespace

namespace {

// A job whose search holds an improving solution that the main search cannot receive (the
// queue is full, or the point has another size than the copy) has a cutoff below anything the
// main search learns from the queue; bound changes and cuts found under that cutoff would cut
// off points the main search still needs, so neither stream takes anything from then on. A
// solution that does not improve on the queue, or one that is queued, changes nothing.
TEST(JobStream, UnsharedSolutionStopsBoundAndCutStreams) {
  struct unsharedcase {
    const char *what;
    int32_t queued;   // solutions queued first (objectives 100, 99, ...)
    double obj;       // the incumbent the job's search reports next
    int32_t probn;    // columns of the job's search (the copy has 4)
    bool streams;     // bound changes and cuts still streamed afterwards
  } cases[] = {
      {"queued improving solution", 3, 50.0, 4, true},
      {"no improvement on a full queue", JOB_MAXSOLS, 1000.0, 4, true},
      {"improving solution on a full queue", JOB_MAXSOLS, -5.0, 4, false},
      {"improving point of another size", 1, 50.0, 2, false},
      {"point of another size that does not improve", 1, 500.0, 2, true},
  };
  for (const unsharedcase &c : cases) {
    SCOPED_TRACE(c.what);
    miprootjob *job = newjob(JOB_PLAIN, 4);
    ASSERT_NE(job, nullptr);
    const std::vector<double> x = {1.0, 0.0, 2.0, 0.0};
    for (int32_t k = 0; k < c.queued; ++k) ASSERT_EQ(solhelperqueue(job, x.data(), 100.0 - k, 1, 1.0), 0);
    mipsearch s{};
    s.job = job;
    s.prob.n = c.probn;
    const int32_t ind[2] = {0, 2};
    const double val[2] = {1.0, 1.0};
    // Before the report both streams take entries.
    jobaddbdchg(job, 1, '<', 2.0, 0.0);
    ASSERT_EQ(miprootjobnotecut(&s, 2, ind, val, '<', 3, 3.0, 2.0), 0);
    ASSERT_EQ(mipjobboundcount(job), 1);
    ASSERT_EQ(mipjobcutcount(job), 1);
    const int32_t sols = mipjobsolcount(job);
    ASSERT_EQ(mipjobnewinc(&s, x.data(), c.obj, 1, nullptr), 0);
    const bool queued = mipjobsolcount(job) == sols + 1;
    EXPECT_EQ(queued, c.obj < 100.0 - (c.queued - 1) && c.queued < JOB_MAXSOLS && c.probn == 4);
    jobaddbdchg(job, 3, '>', 4.0, 1.0);
    ASSERT_EQ(miprootjobnotecut(&s, 2, ind, val, '<', 3, 2.0, 4.0), 0);
    EXPECT_EQ(mipjobboundcount(job), c.streams ? 2 : 1);
    EXPECT_EQ(mipjobcutcount(job), c.streams ? 2 : 1);
    mipjobrelease(nullptr, job);
  }
}

}  // namespace
