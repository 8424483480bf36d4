// MIP starts, start files and the solution pool: starts are checked, completed or rejected,
// start files round-trip and malformed ones give clear errors, and the pool keeps the solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "enumerate.h"
#include "mip/solutions/solpool.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using miptest::dblattr;
using miptest::intattr;
using miptest::mipdef;

class Solutions : public miptest::MipEnv {
 protected:
  // max 10x0 + 13x1 + 7x2 + 8x3 + 9x4 + 11x5 + 6x6 + 12x7, weights within 26: optimum 46.
  mipdef knapsack() {
    mipdef s;
    s.obj = {10, 13, 7, 8, 9, 11, 6, 12};
    s.sense = -1;
    s.rows = {{{{0, 5}, {1, 7}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 3}, {7, 8}}, '<', 26}};
    return s;
  }
  std::string tmpfile(const char *name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("zlvmip_") + std::to_string(::getpid()) + "_" + name))
        .string();
  }
  static double brute(const mipdef &s) {
    double best = -1;
    const int n = static_cast<int>(s.obj.size());
    for (int mask = 0; mask < (1 << n); ++mask) {
      double w = 0, v = 0;
      for (const auto &t : s.rows[0].terms) w += ((mask >> t.first) & 1) * t.second;
      for (int j = 0; j < n; ++j) v += ((mask >> j) & 1) * s.obj[j];
      if (w <= s.rows[0].rhs) best = std::max(best, v);
    }
    return best;
  }
};

TEST_F(Solutions, StartsAreLoadedCompletedOrRejected) {
  const double best = brute(knapsack());
  struct startcase {
    const char *name;
    std::vector<double> start;
    const char *line;
  } cases[] = {
      {"complete and feasible", {1, 1, 0, 0, 0, 1, 1, 0}, "Loaded user MIP start with objective 40"},
      {"complete and infeasible", {1, 1, 1, 1, 1, 1, 1, 1},
       "User MIP start did not produce a new incumbent solution"},
      {"partial", {1, 1, ZLV_UNDEFINED, ZLV_UNDEFINED, ZLV_UNDEFINED, ZLV_UNDEFINED, ZLV_UNDEFINED,
                   ZLV_UNDEFINED},
       "Loaded user MIP start with objective"},
      {"nothing given", std::vector<double>(8, ZLV_UNDEFINED), "No start values specified in MIP start"},
  };
  for (const startcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(knapsack());
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, const_cast<double *>(c.start.data())), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_TRUE(log.contains(c.line)) << c.line;
    miptest::expectoptimal(m, best);
  }
  // An infeasible start names the row it violates.
  ZLVmodel *m = build(knapsack());
  miptest::logrec log;
  miptest::capturelog(m, &log);
  std::vector<double> all(8, 1.0);
  ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, all.data()), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  EXPECT_TRUE(log.contains("User MIP start violates constraint R0 by 19.000000000"));
}

// A semi-continuous column given 0 (outside its range [2, 5] but allowed) is fixed like any
// other value: the complete start is loaded as it is, without a sub-MIP that would move the
// column; a value above the range leaves the column to the completion.
TEST_F(Solutions, SemiContinuousZerosOfAStartAreFixed) {
  // min x - y, x binary, y semi-continuous in [2, 5], x + y <= 10: optimum -5.
  mipdef s;
  s.addcol(1, 0, 1, 'B');
  s.addcol(-1, 2, 5, 'S');
  s.rows = {{{{0, 1}, {1, 1}}, '<', 10}};
  struct sccase {
    const char *name;
    double y;
    const char *line;
    bool submip;
  } cases[] = {
      {"zero", 0, "Loaded user MIP start with objective 1", false},
      {"within the range", 3, "Loaded user MIP start with objective -2", false},
      {"above the range", 7, "Loaded user MIP start with objective -4", true},
  };
  for (const sccase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(s);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    std::vector<double> start = {1, c.y};
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 2, start.data()), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_TRUE(log.contains(c.line)) << c.line;
    EXPECT_EQ(log.contains("produced solution"), c.submip);
    miptest::expectoptimal(m, -5);
  }
}

// A solution limit that the starts alone reach stops the solve before any search: the best
// start is its result. The second model's continuous column x (at 3.5 in the start) rounds down
// to the integral bound that x >= 3 b gives it at every optimal point; the start is feasible
// with it fractional and is kept as given.
TEST_F(Solutions, StartsAreTheResultWhenTheSolutionLimitStopsTheSolve) {
  mipdef rounded;
  rounded.addcol(1, 0, 10, 'C');
  rounded.addcol(-2, 0, 1, 'B');
  rounded.addcol(0, 0, 1, 'B');
  rounded.rows = {{{{0, 1}, {1, -3}}, '>', 0}, {{{0, 1}, {2, 2}}, '<', 7}};
  struct limitcase {
    const char *name;
    mipdef model;
    std::vector<double> start;
    double startobj;
  } cases[] = {{"knapsack", knapsack(), {1, 1, 0, 0, 0, 1, 1, 0}, 40},
               {"fractional continuous column", rounded, {3.5, 1, 1}, 1.5}};
  for (const limitcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.model);
    const int n = static_cast<int>(c.start.size());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "SolutionLimit", 1), 0);
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, n, const_cast<double *>(c.start.data())), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), ZLV_SOLUTION_LIMIT);
    ASSERT_GE(intattr(m, "SolCount"), 1);
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0);
    double intvio = 0.0;
    EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
    EXPECT_LE(intvio, 1e-6);
    // Nothing worse than the start.
    const double obj = dblattr(m, "ObjVal");
    EXPECT_LE(c.model.sense * obj, c.model.sense * c.startobj + 1e-9);
    double value = 0.0;
    for (int j = 0; j < n; ++j) value += c.model.obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    EXPECT_NEAR(obj, value, 1e-9);
  }
}

// A start whose values pass every linear row but break a quadratic constraint names that
// constraint.
TEST_F(Solutions, AStartBreakingAQuadraticConstraintNamesIt) {
  // max x0 + x1 + x2 over integers in [0, 3] with x0 + x1 + x2 <= 6 and x0^2 + x1^2 <= 5.
  mipdef s;
  s.sense = -1;
  for (int j = 0; j < 3; ++j) s.addcol(1, 0, 3, 'I');
  s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '<', 6}};
  ZLVmodel *m = build(s);
  const int qrow[2] = {0, 1};
  const int qcol[2] = {0, 1};
  const double qval[2] = {1, 1};
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, qrow, qcol, qval, '<', 5, "disc"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  std::vector<double> start = {2, 2, 2};
  ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 3, start.data()), 0);
  // The starts are processed before the search, whatever the search makes of the model.
  const int rc = ZLVoptimize(m);
  EXPECT_TRUE(rc == 0 || rc == ZLV_ERROR_NOT_SUPPORTED) << rc;
  EXPECT_TRUE(log.contains("User MIP start did not produce a new incumbent solution"));
  EXPECT_TRUE(log.contains("User MIP start violates quadratic constraint disc by 3.000000000"));
  EXPECT_FALSE(log.contains("violates constraint"));
  EXPECT_FALSE(log.contains("Loaded user MIP start"));
}

// Partial starts that leave nearly all of many integer columns free warn about it, at most five
// times for a model, over all its solves.
TEST_F(Solutions, TheCompletionWarningComesAtMostFiveTimes) {
  mipdef s;
  s.sense = -1;
  miptest::row r{{}, '<', 0};
  const int n = 120;
  for (int j = 0; j < n; ++j) {
    s.addcol(1 + j % 7, 0, 1, 'B');
    r.terms.push_back({j, 1.0 + j % 5});
  }
  r.rhs = 100;
  s.rows = {r};
  ZLVmodel *m = build(s);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "TimeLimit", 30), 0);
  ASSERT_EQ(ZLVsetintattr(m, "NumStart", 3), 0);
  for (int k = 0; k < 3; ++k) {
    std::vector<double> start(n, ZLV_UNDEFINED);
    start[k] = 1;
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "StartNumber", k), 0);
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, n, start.data()), 0);
  }
  int total = 0;
  for (int solve = 0; solve < 3; ++solve) {
    log.lines.clear();
    ASSERT_EQ(ZLVreset(m, 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    int count = 0;
    for (const std::string &l : log.lines) {
      if (l.find("Warning: Completing partial solution with 119 unfixed non-continuous variables "
                 "out of 120") != std::string::npos) {
        ++count;
      }
    }
    EXPECT_EQ(count, solve == 0 ? 3 : solve == 1 ? 2 : 0) << solve;
    total += count;
  }
  EXPECT_EQ(total, 5);
}

// The sub-MIP that completes a partial start reports each solution it finds, under the start's
// label, with its objective; the best of them is the objective the start is loaded with.
TEST_F(Solutions, StartCompletionReportsItsSolutions) {
  const double best = brute(knapsack());
  const double u = ZLV_UNDEFINED;
  for (int starts : {1, 2}) {
    SCOPED_TRACE(std::to_string(starts) + " starts");
    ZLVmodel *m = build(knapsack());
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintattr(m, "NumStart", starts), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    std::vector<double> partial = {1, 1, u, u, u, u, u, u};
    std::vector<double> other = {0, 0, u, u, u, u, u, u};
    for (int k = 0; k < starts; ++k) {
      ASSERT_EQ(ZLVsetintparam(e, "StartNumber", k), 0);
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, (k == 0 ? partial : other).data()), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    for (int k = 0; k < starts; ++k) {
      const std::string label = starts == 1 ? "User MIP start" : "User MIP start " + std::to_string(k);
      const std::string produced = label + " produced solution with objective ";
      double last = -1;
      int lines = 0;
      for (const std::string &l : log.lines) {
        if (l.rfind(produced, 0) != 0) continue;
        ++lines;
        last = std::stod(l.substr(produced.size()));
        EXPECT_LE(last, best + 1e-9) << l;
        EXPECT_NE(l.find("s)\n"), std::string::npos) << l;
      }
      // The second start's completion has the first start's objective as its cutoff.
      if (k == 0) {
        EXPECT_GE(lines, 1) << produced;
        // The first start is loaded with the best solution its completion produced.
        char loaded[96];
        std::snprintf(loaded, sizeof loaded, "Loaded %s with objective %g",
                      starts == 1 ? "user MIP start" : "user MIP start 0", last);
        EXPECT_TRUE(log.contains(loaded)) << loaded;
      }
    }
  }
}

// The completion of a partial start is an optimization of its own: when the model it completes
// is the rebuilt model of a restart (whose search continues the restarts behind it), the
// completion starts with no restarts behind it all the same, and finds the optimum that agrees
// with the start within the start's node limit alike. (The knapsacks are ones whose completion
// the root and a few nodes decide: with restarts behind, the root's steps would count as nodes
// and use up the limit.)
TEST_F(Solutions, StartCompletionIgnoresTheRestartsBehindTheModel) {
  const struct {
    unsigned seed;
    int nodelimit;
  } cases[] = {{9, 0}, {10, 10}, {2, 3}, {3, 5}, {8, 10}};
  for (const auto &c : cases) {
    double best = 0;
    const mipdef s = miptest::dpknapsacks(c.seed, 40, &best);
    ZLVmodel *full = build(s);
    ASSERT_EQ(ZLVoptimize(full), 0);
    miptest::expectoptimal(full, best);
    // An optimal point's first three values as the partial start: its best completion is the
    // optimum.
    const std::vector<double> opt = miptest::solution(full);
    std::vector<double> start(opt.size(), ZLV_UNDEFINED);
    std::copy(opt.begin(), opt.begin() + 3, start.begin());
    for (int behind : {0, 3}) {
      SCOPED_TRACE("seed " + std::to_string(c.seed) + " StartNodeLimit " +
                   std::to_string(c.nodelimit) + " restarts behind " + std::to_string(behind));
      ZLVmodel *m = build(s);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "StartNodeLimit", c.nodelimit), 0);
      ZLVgetenv(m)->miptreerestarts = behind;
      std::vector<double> out(opt.size(), 0.0);
      zelvon::workctr wc;
      zelvon::workctrinit(&wc, 0);
      double obj = 0;
      int status = 0;
      ASSERT_EQ(
          zelvon::solcompletepartial(m, start.data(), out.data(), 0, &obj, &status, 1e100, 0, &wc),
          0);
      EXPECT_EQ(status, ZLV_OPTIMAL);
      // The objective in the model's minimisation form.
      EXPECT_NEAR(obj, -best, 1e-6);
      double intvio = 0;
      EXPECT_LE(miptest::violation(m, out, &intvio), 1e-6);
      EXPECT_LE(intvio, 1e-6);
      EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 3),
                std::vector<double>(opt.begin(), opt.begin() + 3));
    }
  }
}

// The completion of a partial start is a sub-MIP of its own; the user's callback is polled while
// it runs, so a callback can stop the solve there.
TEST_F(Solutions, StartCompletionPollsTheCallback) {
  const double best = brute(knapsack());
  const double u = ZLV_UNDEFINED;
  struct pollrec {
    ZLVmodel *model;
    miptest::logrec *log;
    int terminate;
    int pollsincompletion;  // polls before the completed start was loaded
  };
  auto cb = [](ZLVmodel *, void *, int where, void *data) -> int {
    auto *p = static_cast<pollrec *>(data);
    if (p->log->contains("Loaded user MIP start")) return 0;
    // Polls come at most once a millisecond: the log lines of the completion take longer here.
    if (where == ZLV_CB_MESSAGE) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (where != ZLV_CB_POLLING) return 0;
    ++p->pollsincompletion;
    if (p->terminate != 0) ZLVterminate(p->model);
    return 0;
  };
  for (int terminate : {0, 1}) {
    SCOPED_TRACE(terminate != 0 ? "terminated" : "polled");
    ZLVmodel *m = build(knapsack());
    miptest::logrec log;
    miptest::capturelog(m, &log);
    std::vector<double> partial = {1, 1, u, u, u, u, u, u};
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, partial.data()), 0);
    pollrec rec{m, &log, terminate, 0};
    ASSERT_EQ(ZLVsetcallbackfunc(m, cb, &rec), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_GE(rec.pollsincompletion, 1);
    if (terminate == 0) {
      miptest::expectoptimal(m, best);
    } else {
      EXPECT_EQ(intattr(m, "Status"), ZLV_INTERRUPTED);
    }
  }
}

// A start that gives no solution before the root gets a second try near the root LP point:
// its integer values are fixed as far as propagation lets them be and a sub-MIP solves the
// rest. Here the root is the only node (no heuristics, no cuts); a complete infeasible start is
// repaired at the search set-up into the optimum, which closes the root before any try, and a
// start that gave the best solution already is not tried again.
TEST_F(Solutions, StartsGetASecondTryAtTheRoot) {
  const double best = brute(knapsack());
  struct retrycase {
    const char *name;
    std::vector<double> start;
    bool retried;
    bool optimum;  // the solve ends at the optimum (the root is its only node)
  } cases[] = {
      {"infeasible complete start", {1, 1, 1, 1, 1, 1, 1, 1}, false, true},
      {"infeasible partial start", {1, 1, 1, 1, 1, ZLV_UNDEFINED, ZLV_UNDEFINED, 1}, true, false},
      {"optimal start", {1, 1, 0, 0, 0, 1, 1, 0}, false, false},
  };
  for (const retrycase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(knapsack());
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, const_cast<double *>(c.start.data())), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(log.contains("Another try with MIP start"), c.retried);
    ASSERT_GE(intattr(m, "SolCount"), 1);
    // The solution holds the knapsack row and is no better than the optimum.
    std::vector<double> x(8);
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 8, x.data()), 0);
    const mipdef k = knapsack();
    double w = 0, v = 0;
    for (const auto &t : k.rows[0].terms) w += t.second * x[t.first];
    for (int j = 0; j < 8; ++j) v += k.obj[j] * x[j];
    EXPECT_LE(w, 26 + 1e-6);
    EXPECT_LE(v, best + 1e-6);
    if (c.optimum) {
      EXPECT_NEAR(v, best, 1e-6);
    }
    EXPECT_NEAR(dblattr(m, "ObjVal"), v, 1e-6);
  }
}

TEST_F(Solutions, StartFilesRoundTrip) {
  // Plain and compressed (through gzip) files give back every value bit for bit.
  for (const char *name : {"round.mst", "round.mst.gz"}) {
    SCOPED_TRACE(name);
    ZLVmodel *m = build(knapsack());
    std::vector<double> start = {3, 1e10, 1.0 / 3.0, ZLV_UNDEFINED, 0, 1, 0.1, ZLV_UNDEFINED};
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, start.data()), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    const std::string path = tmpfile(name);
    ASSERT_EQ(ZLVwrite(m, path.c_str()), 0);
    if (std::string(name) == "round.mst") {
      std::ifstream in(path);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.rfind("# MIP start\n", 0), 0u);
      EXPECT_NE(text.find("C0 3\n"), std::string::npos);
      EXPECT_NE(text.find("C1 10000000000\n"), std::string::npos);
      EXPECT_NE(text.find("C6 0.1\n"), std::string::npos);
      EXPECT_EQ(text.find("C3 "), std::string::npos);
    }
    ZLVmodel *other = build(knapsack());
    ASSERT_EQ(ZLVread(other, path.c_str()), 0);
    ASSERT_EQ(ZLVupdatemodel(other), 0);
    std::vector<double> back(8);
    ASSERT_EQ(ZLVgetdblattrarray(other, "Start", 0, 8, back.data()), 0);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(back[j], start[j]) << j;
    std::remove(path.c_str());
  }
}

// Names a reader could not take back make the writer use default names for that file, with a
// warning; the model keeps its own names.
TEST_F(Solutions, StartFilesFallBackToDefaultNames) {
  struct namecase {
    const char *name;
    std::vector<std::string> names;  // of columns 0 and 1
    bool fallback;
  };
  const std::vector<namecase> cases = {
      {"plain names", {"first", "second"}, false},
      {"duplicate names", {"same", "same"}, true},
      {"a blank in a name", {"has blank", "second"}, true},
  };
  for (const namecase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(knapsack());
    miptest::logrec log;
    miptest::capturelog(m, &log);
    for (int j = 0; j < 2; ++j) {
      ASSERT_EQ(ZLVsetstrattrelement(m, "VarName", j, c.names[j].c_str()), 0);
    }
    std::vector<double> start = {1, 0, 1, 0, 0, 1, 0, 0};
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, start.data()), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    const std::string path = tmpfile("names.mst");
    ASSERT_EQ(ZLVwrite(m, path.c_str()), 0);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.contains("Warning: default variable names used to write MIP start file"),
              c.fallback);
    EXPECT_EQ(text.find(c.names[0] + " 1\n") != std::string::npos, !c.fallback) << text;
    char *name = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(m, "VarName", 0, &name), 0);
    EXPECT_EQ(std::string(name), c.names[0]);
    // Every written variable is named once and holds its start value.
    int lines = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) ++lines;
    EXPECT_EQ(lines, 1 + 8);
    std::remove(path.c_str());
  }
}

TEST_F(Solutions, MalformedStartFiles) {
  struct filecase {
    const char *name;
    std::string content;
    int rc;
    const char *message;  // error message or log line
    double c0;            // Start of C0 afterwards
  } cases[] = {
      {"header and comments only", "# MIP start\n# nothing\n\n   \n", 0, "", ZLV_UNDEFINED},
      {"three tokens", "C0 1 2\n", ZLV_ERROR_FILE_READ,
       "Expected format '[var_name] [float_value]', found 'C0 1 2'", ZLV_UNDEFINED},
      {"not a number", "C0 abc\nC1 1\n", 0,
       "Warning: Start attribute must be numerical value - ignoring value 'abc' for 'C0'",
       ZLV_UNDEFINED},
      {"trailing text", "C0 1.5abc\n", 0, "ignoring value '1.5abc'", ZLV_UNDEFINED},
      {"nan", "C0 nan\n", 0, "ignoring value 'nan'", ZLV_UNDEFINED},
      {"infinite", "C0 1e999\n", 0, "ignoring value '1e999'", ZLV_UNDEFINED},
      {"unknown name", "nosuch 1\nC0 1\n", 0, "Unknown name 'nosuch' for Start - ignored", 1},
      {"carriage returns", "C0 1\r\nC1 0\r\n", 0, "", 1},
      {"long line", "C0 " + std::string(21000, '1') + "\n", ZLV_ERROR_FILE_READ,
       "Unable to parse long line", ZLV_UNDEFINED},
      {"comment after blanks is no comment", "  # C0 1\n", ZLV_ERROR_FILE_READ,
       "Expected format", ZLV_UNDEFINED},
      {"257 tokens", [] {
         std::string line = "C0";
         for (int k = 0; k < 256; ++k) line += " 1";
         return line + "\n";
       }(),
       ZLV_ERROR_FILE_READ, "Unable to parse a line with more than 256 tokens", ZLV_UNDEFINED},
      {"a name without a value", "C0 1\nC1\n", ZLV_ERROR_FILE_READ,
       "Expected format '[var_name] [float_value]', found 'C1'", ZLV_UNDEFINED},
  };
  for (const filecase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(knapsack());
    miptest::logrec log;
    miptest::capturelog(m, &log);
    const std::string path = tmpfile("bad.mst");
    {
      std::ofstream out(path, std::ios::binary);
      out << c.content;
    }
    EXPECT_EQ(ZLVread(m, path.c_str()), c.rc);
    if (c.rc != 0) {
      EXPECT_NE(std::string(ZLVgetmerrormsg(m)).find(c.message), std::string::npos)
          << ZLVgetmerrormsg(m);
    } else if (c.message[0] != '\0') {
      EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    double v = 0;
    ASSERT_EQ(ZLVgetdblattrelement(m, "Start", 0, &v), 0);
    EXPECT_EQ(v, c.c0);
    std::remove(path.c_str());
  }
}

TEST_F(Solutions, SolutionsReadBack) {
  ZLVmodel *m = build(knapsack());
  ASSERT_EQ(ZLVoptimize(m), 0);
  const int count = intattr(m, "SolCount");
  ASSERT_GE(count, 1);
  ZLVenv *e = ZLVgetenv(m);
  for (int k = 0; k <= count; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", k), 0);
    std::vector<double> x(8);
    const int rc = ZLVgetdblattrarray(m, "Xn", 0, 8, x.data());
    if (k == count) {
      EXPECT_EQ(rc, ZLV_ERROR_DATA_NOT_AVAILABLE);
      continue;
    }
    ASSERT_EQ(rc, 0);
    double intvio = 0;
    EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
    EXPECT_LE(intvio, 1e-9);
  }
}

// Lazy marks: whether one reaches the search (a mark above 0 on a row presolve keeps), and an
// array whose marks were all set back to 0 is dropped at the next optimize, reading zeros.
TEST_F(Solutions, LazyMarksThatReachTheSearch) {
  struct markcase {
    const char *what;
    int redundant;  // mark of x0 + x1 <= 5, which presolve removes
    int binding;    // mark of x1 + x7 <= 1, which presolve keeps
    int before, after;
  } cases[] = {
      {"no marks", 0, 0, 0, 0},
      {"lazy row kept by presolve", 0, 1, 1, 1},
      {"lazy row removed by presolve", 2, 0, 1, 0},
      {"both", 3, 2, 1, 1},
      {"user cut", 0, -1, 0, 0},
  };
  for (const markcase &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef s = knapsack();
    s.rows.push_back({{{0, 1}, {1, 1}}, '<', 5});
    s.rows.push_back({{{1, 1}, {7, 1}}, '<', 1});
    ZLVmodel *m = build(s);
    ASSERT_NE(m, nullptr);
    // Dominated-column fixing would remove the binding row too; the cases need it kept.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PREDOMINATE", 0), 0);
    ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 1, c.redundant), 0);
    ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 2, c.binding), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(zelvon::miplazyactive(m), c.before);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_EQ(zelvon::miplazyactive(m), c.after);
    // Every mark back at 0: the next optimize drops the array.
    const int zero[3] = {0, 0, 0};
    ASSERT_EQ(ZLVsetintattrarray(m, "Lazy", 0, 3, zero), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(m->lazy, nullptr);
    EXPECT_EQ(zelvon::miplazyactive(m), 0);
    int marks[3] = {7, 7, 7};
    const int list[3] = {2, 0, 1};
    ASSERT_EQ(ZLVgetintattrlist(m, "Lazy", 3, list, marks), 0);
    for (int v : marks) EXPECT_EQ(v, 0);
  }
}

}  // namespace

namespace {

class PoolSearch : public miptest::MipEnv {};

TEST_F(PoolSearch, ModeTwoReturnsTheBestSolutions) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = miptest::randommip(rng, 8, 3, trial % 2 == 0 ? 1 : 2);
    const auto points = miptest::feasiblepoints(s);
    std::vector<double> values;
    for (const auto &pt : points) {
      double v = 0;
      for (size_t j = 0; j < pt.size(); ++j) v += s.obj[j] * pt[j];
      values.push_back(v);
    }
    std::sort(values.begin(), values.end());
    const int k = 5;
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", k), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int expected = std::min<int>(k, static_cast<int>(values.size()));
    ASSERT_EQ(miptest::intattr(m, "SolCount"), expected);
    if (expected == 0) continue;
    EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    for (int q = 0; q < expected; ++q) {
      SCOPED_TRACE(q);
      ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", q), 0);
      std::vector<double> x(s.obj.size());
      ASSERT_EQ(ZLVgetdblattrarray(m, "Xn", 0, static_cast<int>(x.size()), x.data()), 0);
      double v = 0;
      for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
      EXPECT_NEAR(v, values[q], 1e-6);
      EXPECT_NEAR(miptest::dblattr(m, "PoolObjVal"), values[q], 1e-6);
      double intvio = 0;
      EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
      EXPECT_LE(intvio, 1e-9);
    }
  }
}

}  // namespace

namespace {

// Columns marked PoolIgnore do not tell solutions apart: with the ignored columns out of the
// objective, the pool of mode 2 holds the k best solutions that differ in the other columns,
// with and without presolve.
TEST_F(PoolSearch, IgnoredColumnsDoNotTellSolutionsApart) {
  std::mt19937 rng(4242);
  const int n = 8;
  const int ignoredfrom = 5;  // columns 5, 6 and 7
  int merged = 0;
  for (int trial = 0; trial < 12; ++trial) {
    miptest::mipdef s = miptest::randommip(rng, n, 3, trial % 2 == 0 ? 1 : 2);
    for (int j = ignoredfrom; j < n; ++j) s.obj[j] = 0.0;
    // The best objective of each class of points that agree outside the ignored columns.
    std::map<std::vector<double>, double> classes;
    const auto points = miptest::feasiblepoints(s);
    for (const auto &pt : points) {
      double v = 0;
      for (int j = 0; j < n; ++j) v += s.obj[j] * pt[j];
      classes[std::vector<double>(pt.begin(), pt.begin() + ignoredfrom)] = v;
    }
    merged += static_cast<int>(points.size() - classes.size());
    std::vector<double> values;
    for (const auto &c : classes) values.push_back(c.second);
    std::sort(values.begin(), values.end());
    const int k = 6;
    const int expected = std::min<int>(k, static_cast<int>(values.size()));
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " Presolve " + std::to_string(presolve));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      for (int j = ignoredfrom; j < n; ++j) ASSERT_EQ(ZLVsetintattrelement(m, "PoolIgnore", j, 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", 2), 0);
      ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", k), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      ASSERT_EQ(miptest::intattr(m, "SolCount"), expected);
      std::set<std::vector<double>> seen;
      for (int q = 0; q < expected; ++q) {
        SCOPED_TRACE(q);
        ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", q), 0);
        std::vector<double> x(n);
        ASSERT_EQ(ZLVgetdblattrarray(m, "Xn", 0, n, x.data()), 0);
        double v = 0;
        for (int j = 0; j < n; ++j) v += s.obj[j] * x[j];
        EXPECT_NEAR(v, values[q], 1e-6);
        double intvio = 0;
        EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
        EXPECT_LE(intvio, 1e-9);
        std::vector<double> key(ignoredfrom);
        for (int j = 0; j < ignoredfrom; ++j) key[j] = std::round(x[j]);
        EXPECT_TRUE(seen.insert(key).second) << "two pool solutions agree outside the ignored columns";
      }
    }
  }
  // The models have points that only the ignored columns tell apart.
  EXPECT_GT(merged, 20);
}

}  // namespace

namespace {

// The pool read value by value (Xn by element) gives the same vectors as whole-array reads, in
// any order of SolutionNumber, and a solve after a model change reads its own solutions.
TEST_F(PoolSearch, SolutionsReadByElementMatchArrays) {
  std::mt19937 rng(7);
  const int n = 8;
  const miptest::mipdef s = miptest::randommip(rng, n, 3, 2);
  ZLVmodel *m = build(s);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", 2), 0);
  ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", 4), 0);
  for (int solve = 0; solve < 2; ++solve) {
    SCOPED_TRACE(solve);
    if (solve == 1) {
      // Another model: column 0 fixed at its lower bound.
      ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 0, s.lb[0]), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int count = miptest::intattr(m, "SolCount");
    ASSERT_GE(count, 2);
    std::vector<std::vector<double>> arrays(count, std::vector<double>(n));
    for (int q = 0; q < count; ++q) {
      ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", q), 0);
      ASSERT_EQ(ZLVgetdblattrarray(m, "Xn", 0, n, arrays[q].data()), 0);
      if (solve == 1) {
        EXPECT_EQ(arrays[q][0], s.lb[0]);
      }
    }
    const int order[] = {1, 0, 1, count - 1, 0};
    for (int q : order) {
      SCOPED_TRACE(q);
      ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", q), 0);
      for (int j = 0; j < n; ++j) {
        double v = -99;
        ASSERT_EQ(ZLVgetdblattrelement(m, "Xn", j, &v), 0);
        EXPECT_EQ(v, arrays[q][j]) << j;
      }
    }
    ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", 0), 0);
  }
}

}  // namespace


namespace {

// The model's pool on its own: sorted by objective (internal form), then fingerprint, then the
// values; no exact duplicate; cut to PoolSolutions and to the pool gap; "added" only for a
// vector the pool holds afterwards; the solution count follows every insertion.
class PoolTable : public miptest::MipEnv {};

TEST_F(PoolTable, InsertionsKeepOrderLimitAndGap) {
  struct insertion {
    std::vector<double> x;
    int added;
  };
  struct poolcase {
    const char *name;
    std::vector<double> obj;  // of the two columns
    int sense;
    int poolsolutions;
    double poolgap;
    std::vector<insertion> inserts;
    std::vector<std::vector<double>> expected;  // the pool afterwards, in order
  };
  const std::vector<poolcase> cases = {
      {"a duplicate is not added", {1, 1}, 1, 10, 1e100,
       {{{1, 2}, 1}, {{1, 2}, 0}}, {{1, 2}}},
      {"ascending objective", {1, 1}, 1, 10, 1e100,
       {{{3, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 1}}, {{1, 0}, {2, 0}, {3, 0}}},
      // Objective 0 and fingerprint x0 + x1 / 2 = 1 both: the values decide.
      {"equal objective and fingerprint go by the values", {0, 0}, 1, 10, 1e100,
       {{{1, 0}, 1}, {{0, 2}, 1}}, {{0, 2}, {1, 0}}},
      {"PoolSolutions 1: a better one replaces the first", {1, 0}, 1, 1, 1e100,
       {{{5, 0}, 1}, {{4, 0}, 1}}, {{4, 0}}},
      {"PoolSolutions 1: a worse one is not added", {1, 0}, 1, 1, 1e100,
       {{{4, 0}, 1}, {{5, 0}, 0}}, {{4, 0}}},
      {"pool gap 0.1: a new best 90 drops 100 and 105", {1, 0}, 1, 10, 0.1,
       {{{100, 0}, 1}, {{105, 0}, 1}, {{90, 0}, 1}}, {{90, 0}}},
      {"pool gap 0.1: a last one beyond the gap is not added", {1, 0}, 1, 10, 0.1,
       {{{100, 0}, 1}, {{111, 0}, 0}}, {{100, 0}}},
      // The same on the internal (negated) objectives of a maximisation model.
      {"pool gap 0.1 on a maximisation model", {1, 0}, -1, 10, 0.1,
       {{{-100, 0}, 1}, {{-105, 0}, 1}, {{-90, 0}, 1}}, {{-90, 0}}},
  };
  for (const poolcase &c : cases) {
    SCOPED_TRACE(c.name);
    mipdef s;
    s.obj = c.obj;
    s.sense = c.sense;
    s.lb = {-1e3, -1e3};
    s.ub = {1e3, 1e3};
    s.vtype = "CC";
    ZLVmodel *m = build(s);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSolutions", c.poolsolutions), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "PoolGap", c.poolgap), 0);
    ASSERT_EQ(zelvon::mdlnewmipinfo(m), 0);
    for (const insertion &ins : c.inserts) {
      int added = -1;
      ASSERT_EQ(zelvon::pooladdsol(m, ins.x.data(), &added), 0);
      EXPECT_EQ(added, ins.added);
    }
    const zelvon::solpool *p = m->mipinfo->pool;
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(m->mipinfo->solcount, p->count);
    for (size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_EQ(std::vector<double>(p->vectors[k], p->vectors[k] + 2), c.expected[k]) << k;
      if (k > 0) {
        EXPECT_LE(p->objs[k - 1], p->objs[k]);
      }
    }
  }
}

// The arrays start at 100 entries and grow to 1.2 x 100 + 100 = 220 at the 101st solution.
TEST_F(PoolTable, CapacityGrowsFromOneHundredToTwoHundredTwenty) {
  mipdef s;
  s.obj = {1};
  s.lb = {0};
  s.ub = {1e3};
  s.vtype = "C";
  ZLVmodel *m = build(s);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSolutions", 1000), 0);
  ASSERT_EQ(zelvon::mdlnewmipinfo(m), 0);
  for (int k = 0; k < 101; ++k) {
    const double x = k;
    int added = 0;
    ASSERT_EQ(zelvon::pooladdsol(m, &x, &added), 0);
    ASSERT_EQ(added, 1);
    EXPECT_EQ(m->mipinfo->pool->cap, k < 100 ? 100 : 220) << k;
  }
  EXPECT_EQ(m->mipinfo->pool->count, 101);
}

}  // namespace
