// Stops of a MIP solve: a termination request reaches the long phases of the search (the root's
// LP among them) at their next limit check, and the solution limit ends the search with as many
// solutions as it allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using miptest::dblattr;
using miptest::intattr;

class MipStop : public miptest::MipEnv {};

// A packing model with a dense random matrix whose LP relaxation takes many simplex iterations:
// 80 rows over 160 columns in [0, 10], the first 8 of them integer.
miptest::mipdef denselp() {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> coef(1.0, 10.0);
  miptest::mipdef s;
  s.sense = -1;
  const int n = 160;
  for (int j = 0; j < n; ++j) s.addcol(coef(rng), 0, 10, j < 8 ? 'I' : 'C');
  for (int i = 0; i < 80; ++i) {
    miptest::row r{{}, '<', 0.0};
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      if (rng() % 2 == 0) continue;
      const double a = coef(rng);
      r.terms.push_back({j, a});
      sum += a;
    }
    r.rhs = 0.5 * sum;
    s.rows.push_back(r);
  }
  return s;
}

// The iteration count of the "Root relaxation:" line, -1 without one.
double rootiterations(const miptest::logrec &log, std::string *line) {
  for (const std::string &l : log.lines) {
    if (l.rfind("Root relaxation:", 0) != 0) continue;
    *line = l;
    const size_t comma = l.find(", ");
    return comma == std::string::npos ? -1.0 : std::stod(l.substr(comma + 2));
  }
  return -1.0;
}

// The model whose first simplex limit check asks the run to stop (set per test).
ZLVmodel *stopmodel = nullptr;

void stopinsimplex(const zelvon::workctr *wc) {
  if (stopmodel != nullptr && wc->phaseid == zelvon::WORK_SIMPLEX) {
    ZLVterminate(stopmodel);
    stopmodel = nullptr;
  }
}

// A termination request made while the root LP runs stops that LP at its next limit check, as a
// time limit would: the root relaxation line reports it interrupted after few of the iterations
// the LP needs, and the solve ends interrupted.
TEST_F(MipStop, TerminateReachesTheRootLp) {
  double full = 0.0;
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "terminated in the root LP" : "the root LP in full");
    ZLVmodel *m = build(denselp());
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 0), 0);
    stopmodel = stop ? m : nullptr;
    const zelvon::workwatchfn before = zelvon::workwatchset(stopinsimplex);
    const int rc = ZLVoptimize(m);
    zelvon::workwatchset(before);
    stopmodel = nullptr;
    ASSERT_EQ(rc, 0);
    std::string line;
    const double iters = rootiterations(log, &line);
    if (!stop) {
      full = iters;
      ASSERT_GT(full, 50) << "the fixture's root LP is no longer long: " << line;
      continue;
    }
    EXPECT_EQ(intattr(m, "Status"), ZLV_INTERRUPTED);
    EXPECT_NE(line.find("interrupted"), std::string::npos) << line;
    EXPECT_LT(iters, 0.5 * full) << line;
    EXPECT_LT(dblattr(m, "IterCount"), 0.5 * full);
  }
}

// A two-row knapsack over 14 binaries; every single item is a feasible packing of its own value.
miptest::mipdef knapsack14(double *best) {
  miptest::mipdef s;
  s.sense = -1;
  const double w1[14] = {23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 12, 17, 27, 41};
  const double w2[14] = {41, 12, 37, 26, 19, 55, 33, 47, 21, 64, 38, 29, 51, 17};
  const double v[14] = {92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 21, 30, 38, 55};
  s.rows.push_back({{}, '<', 263});
  s.rows.push_back({{}, '<', 197});
  for (int j = 0; j < 14; ++j) {
    s.addcol(v[j], 0, 1, 'B');
    s.rows[0].terms.push_back({j, w1[j]});
    s.rows[1].terms.push_back({j, w2[j]});
  }
  *best = -1;
  for (int mask = 0; mask < (1 << 14); ++mask) {
    double a = 0, b = 0, c = 0;
    for (int j = 0; j < 14; ++j) {
      if ((mask >> j) & 1) {
        a += w1[j];
        b += w2[j];
        c += v[j];
      }
    }
    if (a <= 263 && b <= 197) *best = std::max(*best, c);
  }
  return s;
}

// A callback that hands the search the given number of one-item packings in one call, in the
// order of increasing value (each improves the incumbent), at the first MIP callback (they wait
// for the next node callback) or the first node callback (taken at once).
struct handout {
  int where;
  int count;
  bool done = false;
};

int onhandout(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *h = static_cast<handout *>(usrdata);
  if (where != h->where || h->done) return 0;
  h->done = true;
  const int order[6] = {10, 11, 12, 5, 2, 1};  // values 21, 30, 38, 43, 49, 57
  for (int k = 0; k < h->count; ++k) {
    double x[14] = {0};
    x[order[k]] = 1.0;
    if (ZLVcbsolution(cbdata, x, nullptr) != 0) return 1;
  }
  return 0;
}

// However many solutions one step hands over, the search takes no more than SolutionLimit and
// ends on the limit; without a limit it takes them all and goes on to the optimum.
TEST_F(MipStop, SolutionLimitHoldsWithinAStep) {
  struct limitcase {
    const char *what;
    int where;
    int limit;
  } cases[] = {{"pending from the MIP callback", ZLV_CB_MIP, 3},
               {"at once from the node callback", ZLV_CB_MIPNODE, 3},
               {"a limit of one", ZLV_CB_MIPNODE, 1},
               {"no limit", ZLV_CB_MIPNODE, 2000000000}};
  for (const limitcase &c : cases) {
    SCOPED_TRACE(c.what);
    double best = 0;
    ZLVmodel *m = build(knapsack14(&best));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "SolutionLimit", c.limit), 0);
    handout h{c.where, 6};
    ASSERT_EQ(ZLVsetcallbackfunc(m, onhandout, &h), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_TRUE(h.done);
    if (c.limit < 6) {
      EXPECT_EQ(intattr(m, "Status"), ZLV_SOLUTION_LIMIT);
      EXPECT_EQ(intattr(m, "SolCount"), c.limit);
      // The best of the solutions taken: the last one the limit let in.
      const double values[6] = {21, 30, 38, 43, 49, 57};
      EXPECT_NEAR(dblattr(m, "ObjVal"), values[c.limit - 1], 1e-6);
      double intvio = 0.0;
      EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
    } else {
      miptest::expectoptimal(m, best);
      EXPECT_GE(intattr(m, "SolCount"), 6);
    }
  }
}

}  // namespace
