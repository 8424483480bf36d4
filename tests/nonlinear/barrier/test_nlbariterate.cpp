// The termination tests of the NL barrier's iteration loop on work areas set by hand, and the
// proximal term of the feasibility-relaxation phase.
#include <cmath>
#include <limits>

#include "barrier/nlbartest.h"

namespace zelvon::test {
namespace {

// Calls nlbarstatus and nlbarproxvalue directly on records filled by hand, so no barrier run is
// needed. The status test goes through a table whose entries each alter one running state; the
// proximal test compares a single value with its closed form.
class NlbarIterate : public nlbarfixture {};

TEST_F(NlbarIterate, StatusTests) {
  struct row {
    const char *what;
    void (*set)(nlbarwork &w, nlbareval &e);
    int status;
  };
  // The first entry changes nothing and must stay ZLV_LOADED, which proves that any other status
  // comes from the entry's own change.
  const row rows[] = {
      {"running", [](nlbarwork &, nlbareval &) {}, ZLV_LOADED},
      {"huge complementarity", [](nlbarwork &w, nlbareval &) { w.maxcompl = 2e100; }, ZLV_NUMERIC},
      {"huge y norm", [](nlbarwork &w, nlbareval &) { w.ynorm = 2e100; }, ZLV_NUMERIC},
      {"objective not a number",
       [](nlbarwork &, nlbareval &e) { e.obj = std::numeric_limits<double>::quiet_NaN(); },
       ZLV_NUMERIC},
      {"iteration limit", [](nlbarwork &w, nlbareval &) { w.iteration = 50; }, ZLV_ITERATION_LIMIT},
      // Sloppy limit 20: at 20 iterations a residual above 0.8 of the previous one stops.
      {"sloppy at the limit",
       [](nlbarwork &w, nlbareval &) {
         w.iteration = 20;
         w.presmax = 0.85;
       },
       ZLV_ITERATION_LIMIT},
      {"progress at the limit",
       [](nlbarwork &w, nlbareval &) {
         w.iteration = 20;
         w.presmax = 0.75;
       },
       ZLV_LOADED},
      {"sloppy past 1.05 of the limit",
       [](nlbarwork &w, nlbareval &) {
         // 21 is 1.05 times the limit of 20. A ratio of 0.6 stops here, though it is below the 0.8
         // that counts at 20 iterations.
         w.iteration = 21;
         w.presmax = 0.6;
       },
       ZLV_ITERATION_LIMIT},
      {"sloppy past 1.1 of the limit",
       [](nlbarwork &w, nlbareval &) {
         w.iteration = 22;
         w.presmax = 0.2;
       },
       ZLV_ITERATION_LIMIT},
      {"converged",
       [](nlbarwork &w, nlbareval &) {
         w.dresmax = 1e-9;
         w.presmax = 1e-9;
         w.maxcompl = 1e-9;
       },
       ZLV_LOCALLY_OPTIMAL},
      {"converged in phase 1, feasible",
       [](nlbarwork &w, nlbareval &) {
         // This entry and the next differ only in the violation, which alone decides between
         // suboptimal and locally infeasible.
         w.phase = 1;
         w.dresmax = w.presmax = w.maxcompl = 1e-9;
         w.violation = 1e-7;
       },
       ZLV_SUBOPTIMAL},
      {"converged in phase 1, infeasible",
       [](nlbarwork &w, nlbareval &) {
         w.phase = 1;
         w.dresmax = w.presmax = w.maxcompl = 1e-9;
         w.violation = 1e-3;
       },
       ZLV_LOCALLY_INFEASIBLE},
      {"tolerances held four iterations",
       [](nlbarwork &w, nlbareval &) {
         // 9 - 5 = 4 iterations since the mark are enough even with the residuals still at 1; the
         // next entry has 8 - 5 = 3 and goes on.
         w.iteration = 9;
         w.tolmark = 5;
       },
       ZLV_LOCALLY_OPTIMAL},
      {"tolerances held three iterations",
       [](nlbarwork &w, nlbareval &) {
         w.iteration = 8;
         w.tolmark = 5;
       },
       ZLV_LOADED},
      {"four vanishing steps",
       [](nlbarwork &w, nlbareval &) {
         w.minstep = 0.0;
         w.maxstep = 1e-31;
       },
       ZLV_NUMERIC},
      {"history not full",
       [](nlbarwork &w, nlbareval &) {
         // A negative minimum marks a step history that is not yet full, so the same tiny maximum
         // does not stop the run.
         w.minstep = -1.0;
         w.maxstep = 1e-31;
       },
       ZLV_LOADED},
  };
  workctr wc;
  workctrinit(&wc, 0);
  ASSERT_EQ(ZLVsetintparam(env, "NLBarIterLimit", 50), 0);
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_NLBARSLOPPYLIMIT", 20), 0);
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // Fresh records for each entry keep one case's changes out of the next. The entry's own change
    // must come after the common values, or they would overwrite it.
    nlbarwork w{};
    nlbareval e{};
    w.iteration = 3;
    w.presmax = 1.0;
    w.prevpres = 1.0;
    w.dresmax = 1.0;
    w.maxcompl = 1.0;
    w.minstep = 0.5;
    w.maxstep = 1.0;
    w.tolmark = NLBAR_NOMARK;
    r.set(w, e);
    EXPECT_EQ(nlbarstatus(ZLV_LOADED, env, &w, &e, &wc), r.status);
  }
  nlbarwork w{};
  nlbareval e{};
  // This value gave ZLV_NUMERIC in the table, but a status other than ZLV_LOADED passed in is
  // returned unchanged.
  w.maxcompl = 2e100;
  EXPECT_EQ(nlbarstatus(ZLV_TIME_LIMIT, env, &w, &e, &wc), ZLV_TIME_LIMIT) << "kept";
}

TEST_F(NlbarIterate, ProximalValueLeavesDefinedVariablesOut) {
  nlbarprob p{};
  p.nx = 3;
  p.nd = 1;
  nlbarwork w{};
  // The last variable is the defined one. Its distance of 95 would add 0.25 * 95^2, about 2256, to
  // the expected 2 if it were counted.
  std::vector<double> xr = {1, -2, 5}, wt = {1, 0.25, 1}, x = {3, 2, 100};
  w.xref = xr.data();
  w.proxw = wt.data();
  w.zeta = 0.5;
  // 0.5 zeta (1 * 2^2 + 0.25 * 4^2) over the first two variables.
  EXPECT_DOUBLE_EQ(nlbarproxvalue(&p, &w, x.data(), nullptr), 0.25 * (4 + 4));
}

}  // namespace
}  // namespace zelvon::test
