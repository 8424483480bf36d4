// Stops of a MIP solve: a termination request reaches the long phases of the search (the root's
// LP among them) at their next limit check, and the solution limit ends the search with as many
// solutions as it allows.
#include <gtest/gtest.h>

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

}  // namespace
