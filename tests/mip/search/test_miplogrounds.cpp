// Incumbent lines that workers report during a round of the parallel tree: each worker formats
// its lines at once and keeps them in its own record, nothing reaches the log (or the log state
// of the main search) while the round runs, and after it the driver prints them in worker order,
// the header first when it is due. The workers run as real threads side by side, so the suite
// also runs in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipturns.h"
#include "miptest.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

class ThreadsMipLog : public miptest::MipEnv {};

// The time column of line i of worker k: distinct for every line, so the order shows.
double secondsof(int32_t k, int i) { return 100.0 * (k + 1) + 10.0 * i + 5.0; }

// The time column of a line (its last field).
std::string timeof(const std::string &line) {
  std::string t = line;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t.substr(t.find_last_of(' ') + 1);
}

TEST_F(ThreadsMipLog, WorkerLinesWaitForTheDriverAndComeInWorkerOrder) {
  constexpr int32_t WORKERS = 3;
  constexpr int LINES = 4;
  miptest::mipdef d;
  d.obj = {-1, -2};
  d.vtype = "BB";
  d.rows = {miptest::row{{{0, 1}, {1, 1}}, '<', 1}};
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr setup;
  workctrinit(&setup, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &setup), 0);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  // The round's workers stand in for the search's own records while it runs.
  std::vector<mipworker> workers(WORKERS);
  mipworker *ptrs[WORKERS] = {};
  for (int32_t k = 0; k < WORKERS; ++k) {
    workers[k].index = k;
    ptrs[k] = &workers[k];
  }
  mipworker **ownworkers = s->workers;
  const int32_t ownrecs = s->workerrecs;
  s->workers = ptrs;
  s->workerrecs = WORKERS;
  ASSERT_EQ(mipturnsnew(ZLVgetenv(m), WORKERS, &s->turns), 0);
  for (int rep = 0; rep < 3; ++rep) {
    SCOPED_TRACE("round " + std::to_string(rep));
    s->headerprinted = 0;
    s->lastlinetime = 0.0;
    s->forcenext = 0;
    log.lines.clear();
    s->parallel.store(1);
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < WORKERS; ++k) {
      threads.emplace_back([s, k] {
        workctr wc;
        workctrinit(&wc, 0);
        mipturnbinding b = miptest::workerbinding(s, k);
        mipturnbind(&b);
        for (int i = 0; i < LINES; ++i) {
          wc.starttime = walltime() - secondsof(k, i);
          // The last line of the last worker is a blank-marked progress line.
          mipprogresslogline(s, k == WORKERS - 1 && i == LINES - 1 ? 1 : 0, &wc);
        }
        mipturnunbind(&b);
      });
    }
    for (std::thread &t : threads) t.join();
    s->parallel.store(0);
    logworkerflush(ZLVgetenv(m));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(s->headerprinted, 0);
    EXPECT_EQ(s->lastlinetime, 0.0);
    miplogroundend(s);
    // The header once, then every worker's lines in its order, worker after worker.
    std::vector<std::string> lines;
    int headers = 0;
    for (const std::string &l : log.lines) {
      if (l.find("Expl Unexpl") != std::string::npos) headers++;
      if (!l.empty() && (l[0] == 'H' || (l[0] == ' ' && l.find('|') == std::string::npos &&
                                         l.size() > 2))) {
        EXPECT_EQ(headers, 1) << l;
        lines.push_back(l);
      }
    }
    EXPECT_EQ(headers, 1);
    ASSERT_EQ(lines.size(), static_cast<size_t>(WORKERS * LINES));
    for (int32_t k = 0; k < WORKERS; ++k) {
      for (int i = 0; i < LINES; ++i) {
        const std::string &l = lines[static_cast<size_t>(k * LINES + i)];
        const bool blank = k == WORKERS - 1 && i == LINES - 1;
        EXPECT_EQ(l[0], blank ? ' ' : 'H') << l;
        EXPECT_EQ(timeof(l), std::to_string(static_cast<int>(secondsof(k, i))) + "s") << l;
        EXPECT_EQ(l.back(), '\n');
      }
    }
    // The log state is the last line's.
    EXPECT_EQ(s->headerprinted, 1);
    EXPECT_GE(s->lastlinetime, secondsof(WORKERS - 1, LINES - 1));
    EXPECT_LT(s->lastlinetime, secondsof(WORKERS - 1, LINES - 1) + 5.0);
    EXPECT_EQ(s->forcenext, 1);
    for (const mipworker &w : workers) EXPECT_EQ(w.ctrs.log, nullptr);
  }
  // Outside a round the line goes out at once.
  log.lines.clear();
  workctr wc;
  workctrinit(&wc, 0);
  wc.starttime = walltime() - 7.0;
  mipprogresslogline(s, 0, &wc);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(timeof(log.lines[0]), "7s");
  EXPECT_EQ(s->forcenext, 0);
  mipturnsfree(ZLVgetenv(m), &s->turns);
  s->workers = ownworkers;
  s->workerrecs = ownrecs;
  mipfree(env, &s);
}

}  // namespace
