// The deletion strategies and the size estimate of the general IIS algorithm. The fixtures have
// one irreducible subsystem known by hand, hidden among many rows that play no part (some
// sharing variables with it, most in components of their own); every strategy must find it,
// alone or finished by single-element tests, and the whole computation must find it for LP and
// MIP models, with one and with several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "featuretest.h"
#include "features/iis/iis.h"
#include "features/iis/iisdelete.h"
#include "features/iis/iisestimate.h"
#include "features/iis/iisfilter.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

// ---- size estimate ----

// Test records drawn from a hypergeometric model: m IIS elements among n candidates, groups of
// s drawn from the open ones; a group without IIS element leaves (outcome 3).
std::vector<iistestrec> drawrecords(uint32_t seed, int n0, int m, int count, int s) {
  std::mt19937 gen(seed);
  std::vector<iistestrec> out;
  int n = n0, confirmed = 0;
  for (int k = 0; k < count && n - confirmed > s; ++k) {
    const int open = n - confirmed, removable = n - m;
    // Probability that none of the s drawn elements is an IIS element.
    double p = 1.0;
    for (int t = 0; t < s; ++t) p *= static_cast<double>(removable - t) / (open - t);
    const bool clean = std::uniform_real_distribution<double>(0, 1)(gen) < p;
    out.push_back({n, s, open, clean ? 3 : 2});
    if (clean) n -= s;
    if (!clean && s == 1) ++confirmed;
  }
  return out;
}

double loglik(int64_t m, const std::vector<iistestrec> &recs) {
  double sum = 0;
  for (const iistestrec &r : recs) sum += iisloglikterm(r.s, r.n - m, r.u, r.outcome);
  return sum;
}

TEST(IISEstimate, MatchesTheBruteForceMaximumAfterEveryRecord) {
  struct scenario {
    uint32_t seed;
    int n, m, count, s;
  };
  const scenario table[] = {{1, 400, 30, 60, 5}, {2, 200, 12, 80, 1}, {3, 1000, 100, 50, 8},
                            {4, 300, 5, 40, 20}, {5, 150, 60, 70, 2}, {6, 800, 40, 120, 6}};
  for (const scenario &sc : table) {
    SCOPED_TRACE(sc.seed);
    const std::vector<iistestrec> recs = drawrecords(sc.seed, sc.n, sc.m, sc.count, sc.s);
    iishistory ring;
    iisestimatestate state;
    std::vector<iistestrec> seen;
    int checked = 0;
    for (const iistestrec &r : recs) {
      seen.push_back(r);
      int64_t est = -1;
      int32_t evals = 0, status = 0;
      iisestimate(ring, &r, 1, state, 0, r.n, 100, &est, &evals, &status);
      // The interval the records allow.
      int64_t lo = 0, hi = r.n;
      bool removal = false, feasible = false;
      for (const iistestrec &q : seen) {
        if (q.outcome == 3) {
          lo = std::max<int64_t>(lo, q.n - q.u);
          hi = std::min<int64_t>(hi, q.n - q.s);
          removal = true;
        } else {
          lo = std::max<int64_t>(lo, q.n - q.u + 1);
          feasible = true;
        }
      }
      lo = std::min(lo, hi);
      ASSERT_GE(est, lo);
      ASSERT_LE(est, hi);
      if (!removal) {
        EXPECT_EQ(est, hi);
        continue;
      }
      if (!feasible) {
        EXPECT_EQ(est, lo);
        continue;
      }
      double best = -1e300;
      for (int64_t m = lo; m <= hi; ++m) best = std::max(best, loglik(m, seen));
      EXPECT_EQ(status, 2);
      EXPECT_NEAR(loglik(est, seen), best, 1e-7 * (1 + std::fabs(best))) << "after " << seen.size();
      ++checked;
    }
    EXPECT_GT(checked, 5);
  }
}

TEST(IISEstimate, EdgeCases) {
  // All outcome 2: the upper end; all outcome 3: the lower end.
  {
    iishistory ring;
    iisestimatestate state;
    const iistestrec recs[] = {{100, 10, 100, 2}, {100, 10, 100, 2}};
    int64_t est = 0;
    int32_t evals = 0, status = 0;
    iisestimate(ring, recs, 2, state, 0, 100, 100, &est, &evals, &status);
    EXPECT_EQ(est, 100);
  }
  {
    iishistory ring;
    iisestimatestate state;
    const iistestrec recs[] = {{100, 10, 95, 3}, {90, 10, 85, 3}};
    int64_t est = 0;
    int32_t evals = 0, status = 0;
    iisestimate(ring, recs, 2, state, 0, 80, 100, &est, &evals, &status);
    EXPECT_EQ(est, 5);  // the confirmed count of the records
  }
  // A group that covered every open element and left adds nothing.
  EXPECT_EQ(iisloglikterm(7, 7, 7, 3), 0.0);
  EXPECT_EQ(iisblockfreeprob(7, 3, 7), 1.0);
  // b = s takes no logarithm of zero.
  EXPECT_TRUE(std::isfinite(iisloglikterm(5, 5, 20, 3)));
  EXPECT_TRUE(std::isfinite(iisloglikterm(5, 5, 20, 2)));
  EXPECT_TRUE(std::isfinite(iisloglikslopeterm(5, 5, 20, 2)));
  // The probability is close to the exact ratio of binomial coefficients.
  const double exact = (40.0 * 39 * 38) / (50.0 * 49 * 48);
  EXPECT_NEAR(iisblockfreeprob(3, 40, 50), exact, 1e-2 * exact);
  // A saved bracket outside the new interval starts afresh.
  {
    iishistory ring;
    iisestimatestate state;
    state.bracketlo = 500;
    state.brackethi = 600;
    const iistestrec recs[] = {{50, 5, 50, 3}, {45, 5, 45, 2}, {45, 5, 45, 3}, {40, 5, 40, 2}};
    int64_t est = 0;
    int32_t evals = 0, status = 0;
    iisestimate(ring, recs, 4, state, 0, 40, 100, &est, &evals, &status);
    double best = -1e300;
    int64_t arg = -1;
    const std::vector<iistestrec> v(recs, recs + 4);
    for (int64_t m = 1; m <= 35; ++m) {
      if (loglik(m, v) > best) {
        best = loglik(m, v);
        arg = m;
      }
    }
    EXPECT_NEAR(loglik(est, v), best, 1e-9) << arg;
  }
}

// ---- strategies ----

class IISStrategyTest : public featurefixture {
 protected:
  // Chain x0 .. x6 in [0, 5] with x(i+1) - x(i) >= 1: x6 >= 6 cannot hold. The IIS is the six
  // chain rows, x0 >= 0 and x6 <= 5. Seven rows x(i) + w(i) <= 100 share the chain's columns;
  // sixty rows y + z <= 10 stand alone. integer: the chain is replaced by binaries x0, x1, x2
  // and v in [0, 0.4] with x0 + x1 + x2 + v >= 2.5 and x0 + x1 <= 1.5, feasible as an LP (the
  // IIS: both rows and v <= 0.4; the bounds of a binary are no elements).
  struct fixture {
    ZLVmodel *model;
    std::vector<int> lb, ub, rows;  // the known IIS
  };
  fixture build(bool integer) {
    fixture f{};
    std::vector<double> obj, lo, up;
    const int chain = integer ? 4 : 7;
    for (int i = 0; i < chain; ++i) {
      obj.push_back(1);
      lo.push_back(0);
      up.push_back(integer ? (i < 3 ? 1 : 0.4) : 5);
    }
    for (int i = 0; i < chain; ++i) {  // w
      obj.push_back(0);
      lo.push_back(0);
      up.push_back(10);
    }
    for (int j = 0; j < 120; ++j) {  // y, z
      obj.push_back(0);
      lo.push_back(0);
      up.push_back(10);
    }
    ZLVmodel *m = newmodel(obj, lo, up);
    const int n = static_cast<int>(obj.size());
    f.model = m;
    f.lb.assign(n, 0);
    f.ub.assign(n, 0);
    if (integer) {
      EXPECT_EQ(ZLVupdatemodel(m), 0);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(ZLVsetcharattrelement(m, "VType", i, 'B'), 0);
      row(m, {0, 1, 2, 3}, {1, 1, 1, 1}, '>', 2.5);
      row(m, {0, 1}, {1, 1}, '<', 1.5);
      f.rows = {1, 1};
      f.ub[3] = 1;
    } else {
      for (int i = 0; i + 1 < chain; ++i) {
        row(m, {i + 1, i}, {1, -1}, '>', 1);
        f.rows.push_back(1);
      }
      f.lb[0] = 1;
      f.ub[chain - 1] = 1;
    }
    for (int i = 0; i < chain; ++i) {
      row(m, {i, chain + i}, {1, 1}, '<', 100);
      f.rows.push_back(0);
    }
    for (int j = 0; j < 60; ++j) {
      row(m, {2 * chain + 2 * j, 2 * chain + 2 * j + 1}, {1, 1}, '<', 10);
      f.rows.push_back(0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return f;
  }

  static void expectiis(ZLVmodel *m, const fixture &f) {
    const int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    EXPECT_EQ(intarray(m, "IISConstr", rows), f.rows);
    EXPECT_EQ(intarray(m, "IISLB", n), f.lb);
    EXPECT_EQ(intarray(m, "IISUB", n), f.ub);
    EXPECT_EQ(intattr(m, "IISMinimal"), 1);
  }

  // Runs one strategy directly on the full candidate set until it stops changing, finishes
  // with single-element tests, and compares with the known IIS.
  void runstrategy(const fixture &f, int which, int threads, bool musttest = true) {
    ZLVmodel *m = f.model;
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
    const int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    const int64_t total = n + rows;
    std::vector<int32_t> members(total, 0), confirmed(total, 0), scratch(total, 0);
    for (int j = 0; j < n; ++j) members[j] = 3;
    for (int i = 0; i < rows; ++i) members[n + i] = 1;
    workctr limits;
    workctrinit(&limits, 1);
    iisrows r(m->env);
    ASSERT_EQ(r.build(m), 0);
    iiscontext c;
    c.model = m;
    c.limits = &limits;
    c.n = n;
    c.total = total;
    c.members = members.data();
    c.confirmed = confirmed.data();
    c.scratch = scratch.data();
    c.threads = threads;
    c.rows = &r;
    c.ringsmall.cap = std::max(2, 20 / (4 * threads));
    int64_t worked = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int round = 0; round < 200; ++round) {
        int k[4];
        iiscontextcounts(c, k);
        if ((pass == 0 ? k[0] == k[2] : k[1] == k[3])) break;
        int64_t a = 0, b = 0, d = 0;
        int trouble = 0;
        if (which == 1) {
          ASSERT_EQ(iisparalleldelete(c, 1e100, pass, 2000000000, &a, &b, &d), 0);
          worked += b;
          if (b > 0) continue;
        } else if (which == 2) {
          ASSERT_EQ(iisgroupdelete(c, 1e100, pass, 2000000000, &a), 0);
          worked += a;
          if (a > 0 && round == 0) continue;
        }
        ASSERT_EQ(iisseqdelete(c, 1e100, pass, 2000000000, &trouble, &a, &b, &d), 0);
        ASSERT_EQ(trouble, 0);
      }
      if (pass == 0) iisprunebounds(c);
    }
    if (which != 0 && musttest) {
      EXPECT_GT(worked, 0) << "the strategy tested nothing";
    }
    std::vector<int> lb(n), ub(n), rw(rows);
    for (int j = 0; j < n; ++j) {
      lb[j] = (members[j] & 1) != 0;
      ub[j] = (members[j] & 2) != 0;
    }
    for (int i = 0; i < rows; ++i) rw[i] = members[n + i] != 0;
    EXPECT_EQ(rw, f.rows);
    EXPECT_EQ(lb, f.lb);
    EXPECT_EQ(ub, f.ub);
    // Everything left was proven necessary.
    EXPECT_EQ(members, confirmed);
  }
};

TEST_F(IISStrategyTest, EveryStrategyFindsTheKnownSubsystem) {
  const char *names[] = {"sequential", "parallel", "grouped"};
  for (int integer : {0, 1}) {
    for (int which : {0, 1, 2}) {
      for (int components : {1, 0}) {
        SCOPED_TRACE(std::string(names[which]) + (integer ? " MIP" : " LP") +
                     (components ? "" : " without components"));
        fixture f = build(integer != 0);
        ASSERT_EQ(ZLVsetintparam(ZLVgetenv(f.model), "ZELV_PAR_IISCOMPONENTS", components), 0);
        // After the component split too few open rows may remain for a group or a batch.
        runstrategy(f, which, which == 1 ? 3 : 1, components == 0);
      }
    }
  }
}

TEST_F(IISStrategyTest, WholeComputationOnLPAndMIP) {
  for (int integer : {0, 1}) {
    for (int threads : {1, 4}) {
      for (int check : {0, 2}) {
        SCOPED_TRACE(testing::Message() << (integer ? "MIP" : "LP") << " threads " << threads
                                        << " check " << check);
        fixture f = build(integer != 0);
        ZLVenv *e = ZLVgetenv(f.model);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "IISMethod", 1), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IISCHECK", check), 0);
        ASSERT_EQ(ZLVcomputeIIS(f.model), 0);
        expectiis(f.model, f);
      }
    }
  }
}

// The constraint pass alone leaves the bounds undecided; a second call with unchanged forces
// reports the stored result again.
TEST_F(IISStrategyTest, ConstraintPassOnlyAndStoredResult) {
  fixture f = build(true);
  ZLVenv *e = ZLVgetenv(f.model);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "IISMethod", 2), 0);
  ASSERT_EQ(ZLVcomputeIIS(f.model), 0);
  const int rows = intattr(f.model, "NumConstrs");
  EXPECT_EQ(intarray(f.model, "IISConstr", rows), f.rows);
  EXPECT_EQ(intattr(f.model, "IISMinimal"), 0);
  fixture g = build(true);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(g.model), "IISMethod", 1), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(g.model), "Threads", 2), 0);
  ASSERT_EQ(ZLVcomputeIIS(g.model), 0);
  expectiis(g.model, g);
  ASSERT_EQ(ZLVcomputeIIS(g.model), 0);
  expectiis(g.model, g);
}

// Forces over two disjoint conflicts x >= 6, x <= 4 and y >= 6, y <= 4 (rows 0 to 3, x and y
// in [0, 10]) under the general algorithm.
TEST_F(IISStrategyTest, ForcesChooseTheSubsystem) {
  struct forcecase {
    const char *what;
    std::vector<int> force;  // IISConstrForce of the four rows
    int code;                // expected return
    std::vector<int> rows;   // expected IISConstr (when code is 0)
  };
  const forcecase table[] = {
      {"first row left out", {0, -1, -1, -1}, 0, {0, 0, 1, 1}},
      {"both lower rows left out", {0, -1, 0, -1}, ZLV_ERROR_IIS_NOT_INFEASIBLE, {}},
      {"no forces", {-1, -1, -1, -1}, 0, {}},
      // A forced-in element belongs to the result whatever else it holds.
      {"third row forced in", {-1, -1, 1, -1}, 0, {1, 1, 1, 0}},
  };
  for (const forcecase &fc : table) {
    SCOPED_TRACE(fc.what);
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {10, 10});
    row(m, {0}, {1}, '>', 6);
    row(m, {0}, {1}, '<', 4);
    row(m, {1}, {1}, '>', 6);
    row(m, {1}, {1}, '<', 4);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "IISMethod", 1), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintattrarray(m, "IISConstrForce", 0, 4, const_cast<int *>(fc.force.data())), 0);
    ASSERT_EQ(ZLVcomputeIIS(m), fc.code);
    if (fc.code != 0) continue;
    const std::vector<int> got = intarray(m, "IISConstr", 4);
    EXPECT_EQ(intattr(m, "IISMinimal"), 1);
    if (!fc.rows.empty()) {
      EXPECT_EQ(got, fc.rows);
    } else {
      // Either conflict alone.
      EXPECT_TRUE(got == (std::vector<int>{1, 1, 0, 0}) || got == (std::vector<int>{0, 0, 1, 1}));
    }
    EXPECT_EQ(intarray(m, "IISLB", 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(intarray(m, "IISUB", 2), (std::vector<int>{0, 0}));
  }
}

// Forces over two disjoint chains that no single row or bound shows: x0 >= x1 + 1 >= x2 + 2
// with x0 <= 0 and x2 >= 0 (rows 0, 1), and the same over x3, x4, x5 (rows 2, 3); the other
// bounds are infinite. A seventh column in [0, 3] (integer in the MIP form) takes no part. Every
// IIS method on the LP and on the MIP form must honour every force.
TEST_F(IISStrategyTest, ForcesHonouredOnEveryRoute) {
  const double inf = 1e100;
  struct subsystem {
    std::vector<int> rows, lb, ub;
  };
  const subsystem first{{1, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}};
  const subsystem second{{0, 0, 1, 1}, {0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0}};
  auto with = [](subsystem s, int row) {
    s.rows[row] = 1;
    return s;
  };
  struct forcecase {
    const char *what;
    std::vector<int> constr, lb, ub;  // forces (empty: not set)
    int code;
    std::vector<subsystem> accepted;  // the results that meet the forces
  };
  const std::vector<forcecase> table = {
      {"no forces", {}, {}, {}, 0, {first, second}},
      {"row 0 forced out", {0, -1, -1, -1}, {}, {}, 0, {second}},
      {"upper bound of x3 forced out", {}, {}, {-1, -1, -1, 0, -1, -1, -1}, 0, {first}},
      {"lower bound of x2 and upper bound of x3 forced out",
       {},
       {-1, -1, 0, -1, -1, -1, -1},
       {-1, -1, -1, 0, -1, -1, -1},
       ZLV_ERROR_IIS_NOT_INFEASIBLE,
       {}},
      {"row 2 forced in", {-1, -1, 1, -1}, {}, {}, 0, {second, with(first, 2)}},
      {"row 0 forced out, row 2 forced in", {0, -1, 1, -1}, {}, {}, 0, {second}},
      {"lower bound of x2 forced in, row 3 forced out",
       {-1, -1, -1, 0},
       {-1, -1, 1, -1, -1, -1, -1},
       {},
       0,
       {first}},
  };
  for (int integer : {0, 1}) {
    for (int method : {-1, 0, 1, 2, 3}) {
      for (const forcecase &fc : table) {
        SCOPED_TRACE(testing::Message()
                     << fc.what << (integer ? " MIP" : " LP") << " IISMethod " << method);
        ZLVmodel *m = newmodel({0, 0, 0, 0, 0, 0, 1}, {-inf, -inf, 0, -inf, -inf, 0, 0},
                               {0, inf, inf, 0, inf, inf, 3});
        row(m, {0, 1}, {1, -1}, '>', 1);
        row(m, {1, 2}, {1, -1}, '>', 1);
        row(m, {3, 4}, {1, -1}, '>', 1);
        row(m, {4, 5}, {1, -1}, '>', 1);
        ASSERT_EQ(ZLVupdatemodel(m), 0);
        if (integer) {
          ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 6, 'I'), 0);
        }
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "IISMethod", method), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
        auto setforce = [m](const char *name, const std::vector<int> &v) {
          if (v.empty()) return;
          ASSERT_EQ(ZLVsetintattrarray(m, name, 0, static_cast<int>(v.size()),
                                       const_cast<int *>(v.data())),
                    0);
        };
        setforce("IISConstrForce", fc.constr);
        setforce("IISLBForce", fc.lb);
        setforce("IISUBForce", fc.ub);
        const int rc = ZLVcomputeIIS(m);
        EXPECT_EQ(rc, fc.code);
        if (rc != 0 || fc.code != 0) continue;
        const subsystem got{intarray(m, "IISConstr", 4), intarray(m, "IISLB", 7),
                            intarray(m, "IISUB", 7)};
        // The constraint pass alone (IISMethod 2 on the general algorithm) may leave bounds
        // that no member needs: the rows decide, and the bounds must include the needed ones.
        const bool boundsdecided = !(integer && method == 2);
        bool matched = false;
        for (const subsystem &want : fc.accepted) {
          bool same = got.rows == want.rows;
          for (int j = 0; j < 7 && same; ++j) {
            if (boundsdecided) {
              same = got.lb[j] == want.lb[j] && got.ub[j] == want.ub[j];
            } else {
              same = got.lb[j] >= want.lb[j] && got.ub[j] >= want.ub[j];
            }
          }
          matched = matched || same;
        }
        EXPECT_TRUE(matched) << "rows " << testing::PrintToString(got.rows) << " lb "
                             << testing::PrintToString(got.lb) << " ub "
                             << testing::PrintToString(got.ub);
        // A forced-out element is never reported, a forced-in one always.
        for (size_t i = 0; i < fc.constr.size(); ++i) {
          if (fc.constr[i] >= 0) {
            EXPECT_EQ(got.rows[i], fc.constr[i]) << "row " << i;
          }
        }
        for (size_t j = 0; j < fc.lb.size(); ++j) {
          if (fc.lb[j] >= 0) {
            EXPECT_EQ(got.lb[j], fc.lb[j]) << "lower bound " << j;
          }
        }
        for (size_t j = 0; j < fc.ub.size(); ++j) {
          if (fc.ub[j] >= 0) {
            EXPECT_EQ(got.ub[j], fc.ub[j]) << "upper bound " << j;
          }
        }
      }
    }
  }
}

// A binary's bounds 0 and 1 are no elements; a binary fixed at 0 has its upper bound as one.
TEST_F(IISStrategyTest, BinaryBounds) {
  for (int fixed : {0, 1}) {
    SCOPED_TRACE(fixed);
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {fixed ? 0.0 : 1.0, 10});
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
    row(m, {0}, {1}, '>', 0.5);
    if (fixed == 0) row(m, {0, 1}, {1, 1}, '<', 0.4);
    row(m, {1}, {1}, '<', 5);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVcomputeIIS(m), 0);
    const int rows = intattr(m, "NumConstrs");
    EXPECT_EQ(intarray(m, "IISConstr", rows), fixed ? (std::vector<int>{1, 0}) : (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(intarray(m, "IISUB", 2), fixed ? (std::vector<int>{1, 0}) : (std::vector<int>{0, 0}));
    // y >= 0 carries the second row when x is a free binary.
    EXPECT_EQ(intarray(m, "IISLB", 2), fixed ? (std::vector<int>{0, 0}) : (std::vector<int>{0, 1}));
    EXPECT_EQ(intattr(m, "IISMinimal"), 1);
  }
}

// ---- propagation filters ----

// The filters on a context holding every row and bound of a small model; the member set they
// leave is checked infeasible by a separate solve of a copy reduced to it.
class IISPropagationTest : public featurefixture {
 protected:
  struct state {
    std::vector<int32_t> members, confirmed, scratch;
    workctr limits;
    std::unique_ptr<iisrows> rows;
    iiscontext c;
  };
  void start(ZLVmodel *m, state &s, const std::vector<int> &confirmedrows = {}) {
    const int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    s.members.assign(n + rows, 1);
    for (int j = 0; j < n; ++j) s.members[j] = 3;
    s.confirmed.assign(n + rows, 0);
    for (int i : confirmedrows) s.confirmed[n + i] = 1;
    s.scratch.assign(n + rows, 0);
    workctrinit(&s.limits, 1);
    s.rows = std::make_unique<iisrows>(m->env);
    ASSERT_EQ(s.rows->build(m), 0);
    s.c.model = m;
    s.c.limits = &s.limits;
    s.c.n = n;
    s.c.total = n + rows;
    s.c.members = s.members.data();
    s.c.confirmed = s.confirmed.data();
    s.c.scratch = s.scratch.data();
    s.c.rows = s.rows.get();
  }
  static std::vector<int> rowsof(const state &s) {
    std::vector<int> out;
    for (int64_t e = s.c.n; e < s.c.total; ++e) out.push_back(s.members[e] != 0);
    return out;
  }
  static std::vector<int> boundsof(const state &s) {
    return std::vector<int>(s.members.begin(), s.members.begin() + s.c.n);
  }
  // Status of the model reduced to the members: other rows deleted, other bounds opened.
  static int subsetstatus(ZLVmodel *m, const state &s) {
    ZLVmodel *c = ZLVcopymodel(m);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return -1;
    const int n = s.c.n;
    std::vector<int> del;
    for (int64_t e = n; e < s.c.total; ++e) {
      if (s.members[e] == 0) del.push_back(static_cast<int>(e - n));
    }
    for (int j = 0; j < n; ++j) {
      if ((s.members[j] & 1) == 0) {
        EXPECT_EQ(ZLVsetdblattrelement(c, "LB", j, -1e100), 0);
      }
      if ((s.members[j] & 2) == 0) {
        EXPECT_EQ(ZLVsetdblattrelement(c, "UB", j, 1e100), 0);
      }
    }
    if (!del.empty()) {
      EXPECT_EQ(ZLVdelconstrs(c, static_cast<int>(del.size()), del.data()), 0);
    }
    EXPECT_EQ(ZLVupdatemodel(c), 0);
    const int st = solve(c);
    ZLVfreemodel(c);
    return st;
  }
};

TEST_F(IISPropagationTest, RowFilter) {
  struct rowcase {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<char> types;  // empty: continuous
    struct r {
      std::vector<int> ind;
      std::vector<double> val;
      char sense;
      double rhs;
    };
    std::vector<r> rows;
    std::vector<int> confirmedrows;
    std::vector<int> expect;  // member rows after the filter in ascending order
  };
  const rowcase table[] = {
      // The propagated chain x0 <= x1 - 1 <= ... proves x6 >= 6 > 5 at the last chain row;
      // the rows after it leave.
      {"chain",
       {0, 0, 0, 0, 0, 0, 0, 0},
       {5, 5, 5, 5, 5, 5, 5, 10},
       {},
       {{{1, 0}, {1, -1}, '>', 1},
        {{2, 1}, {1, -1}, '>', 1},
        {{3, 2}, {1, -1}, '>', 1},
        {{4, 3}, {1, -1}, '>', 1},
        {{5, 4}, {1, -1}, '>', 1},
        {{6, 5}, {1, -1}, '>', 1},
        {{6, 7}, {1, 1}, '<', 100},
        {{0, 7}, {1, 1}, '<', 100}},
       {},
       {1, 1, 1, 1, 1, 1, 0, 0}},
      // x + y <= 5 holds for every x, y in [0, 1]; x + y >= 3 cannot.
      {"redundant row", {0, 0}, {1, 1}, {}, {{{0, 1}, {1, 1}, '<', 5}, {{0, 1}, {1, 1}, '>', 3}}, {}, {0, 1}},
      {"redundant but confirmed", {0, 0}, {1, 1}, {}, {{{0, 1}, {1, 1}, '<', 5}, {{0, 1}, {1, 1}, '>', 3}}, {0}, {1, 1}},
      // An integer column with lower bound 0.5 is at least 1: x <= 0.8 is the conflict and must
      // stay although x appears with a positive coefficient only.
      {"integer above a fractional bound",
       {0.5, 0},
       {10, 10},
       {'I', 'C'},
       {{{0}, {1}, '<', 0.8}, {{1}, {1}, '<', 3}},
       {},
       {1, 0}},
      // An equality row fixed by the bounds is redundant; a row slightly violated (by less than
      // the infeasibility margin) keeps the rows after it.
      {"equality and small violation",
       {1, 2, 0},
       {1, 2, 10},
       {},
       {{{0, 1}, {1, 1}, '=', 3}, {{0, 2}, {1, 1}, '<', 0.99999}, {{2}, {1}, '>', 0.5}},
       {},
       {0, 1, 1}},
  };
  for (const rowcase &rc : table) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(rc.what) + (descending ? " descending" : ""));
      const std::vector<double> obj(rc.lb.size(), 0.0);
      ZLVmodel *m = newmodel(obj, rc.lb, rc.ub);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      for (size_t j = 0; j < rc.types.size(); ++j) {
        ASSERT_EQ(ZLVsetcharattrelement(m, "VType", static_cast<int>(j), rc.types[j]), 0);
      }
      for (const auto &r : rc.rows) row(m, r.ind, r.val, r.sense, r.rhs);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      state s;
      start(m, s, rc.confirmedrows);
      const std::vector<int> bounds = boundsof(s);
      ASSERT_EQ(iispropfilter(s.c, descending), 0);
      // Rows of one length keep their index order; the descending list differs for the chain
      // only in which end it reaches first, and every case has one answer either way.
      if (!descending || std::string(rc.what) != "chain") {
        EXPECT_EQ(rowsof(s), rc.expect);
      }
      EXPECT_EQ(boundsof(s), bounds) << "the row filter keeps every bound";
      EXPECT_EQ(subsetstatus(m, s), ZLV_INFEASIBLE);
    }
  }
}

TEST_F(IISPropagationTest, BoundFilter) {
  struct boundcase {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<char> types;
    struct r {
      std::vector<int> ind;
      std::vector<double> val;
      char sense;
      double rhs;
    };
    std::vector<r> rows;
    std::vector<int> expect;  // bound bits per column after the filter
  };
  const boundcase table[] = {
      // x + y <= 4 caps both columns below their upper bounds 10.
      {"implied upper bounds", {0, 0}, {10, 10}, {}, {{{0, 1}, {1, 1}, '<', 4}, {{0, 1}, {1, 1}, '>', 6}}, {1, 1}},
      // x <= y drops x <= 3 and y >= 0 from y <= 3 and x >= 0, which then stay although
      // y <= x would imply them in turn: without that protection no upper bound is left and
      // x + y >= 7 can hold.
      {"protected bounds",
       {0, 0},
       {3, 3},
       {},
       {{{0, 1}, {1, -1}, '<', 0}, {{1, 0}, {1, -1}, '<', 0}, {{0, 1}, {1, 1}, '>', 7}},
       {1, 2}},
      // x semi-continuous in {0} or [1, 10]: x >= 0.5 does not imply x >= 1, so its bounds stay.
      {"semi-continuous", {1}, {10}, {'S'}, {{{0}, {1}, '>', 0.5}, {{0}, {1}, '<', 0.7}}, {3}},
      // An equality in both directions: x + y = 2 implies x <= 2 and y <= 2.
      {"equality", {0, 0}, {5, 5}, {}, {{{0, 1}, {1, 1}, '=', 2}, {{0, 1}, {1, -1}, '>', 3}}, {1, 1}},
  };
  for (const boundcase &bc : table) {
    SCOPED_TRACE(bc.what);
    const std::vector<double> obj(bc.lb.size(), 0.0);
    ZLVmodel *m = newmodel(obj, bc.lb, bc.ub);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    for (size_t j = 0; j < bc.types.size(); ++j) {
      ASSERT_EQ(ZLVsetcharattrelement(m, "VType", static_cast<int>(j), bc.types[j]), 0);
    }
    for (const auto &r : bc.rows) row(m, r.ind, r.val, r.sense, r.rhs);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    state s;
    start(m, s);
    const std::vector<int> rows = rowsof(s);
    ASSERT_EQ(iisboundfilter(s.c), 0);
    EXPECT_EQ(boundsof(s), bc.expect);
    EXPECT_EQ(rowsof(s), rows) << "the bound filter keeps every row";
    if (bc.types.empty()) {
      EXPECT_EQ(subsetstatus(m, s), ZLV_INFEASIBLE);
    }
  }
}

// The whole computation of a semi-continuous conflict keeps the lower bound that makes it one.
TEST_F(IISPropagationTest, SemiContinuousConflict) {
  ZLVmodel *m = newmodel({0}, {1}, {10});
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'S'), 0);
  row(m, {0}, {1}, '>', 0.5);
  row(m, {0}, {1}, '<', 0.7);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "IISMethod", 1), 0);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  EXPECT_EQ(intarray(m, "IISConstr", 2), (std::vector<int>{1, 1}));
  EXPECT_EQ(intarray(m, "IISLB", 1), (std::vector<int>{1}));
  EXPECT_EQ(intarray(m, "IISUB", 1), (std::vector<int>{0}));
  EXPECT_EQ(intattr(m, "IISMinimal"), 1);
}

// The parallel strategy's workers share the candidate list and the batch counter.
class ThreadsIISStrategy : public IISStrategyTest {};

TEST_F(ThreadsIISStrategy, ParallelDeletionRepeated) {
  for (int rep = 0; rep < 8; ++rep) {
    SCOPED_TRACE(rep);
    fixture f = build(rep % 2 == 1);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(f.model), "ZELV_PAR_IISCOMPONENTS", 0), 0);
    runstrategy(f, 1, 2 + rep % 3);
  }
}

}  // namespace
}  // namespace zelvon::test
