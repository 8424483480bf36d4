// The dual simplex's hooks on the piecewise-linear segment state, on a built work area: the
// dual-feasibility pass (segment moves, flips, the count of variables left dual infeasible at an
// infinite end), the canonical placement of nonbasic columns, the cost shift and the segment
// search of the ratio test. Every case states the segment, status, stored reduced cost and
// count by hand; the row copy must hold every column at upper negated afterwards. Also the
// re-placement of basic columns by their values, listed or all of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../spxharness.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxprecision.h"
#include "lp/pwl/pwldual.h"
#include "lp/pwl/pwlseg.h"

namespace zelvon::test {
namespace {

// Factors the basis that the statuses in the work area give and switches the dual pricing to
// full mode, where a rejected row is marked and listed.
void factorforratiotest(spxwork *w, workctr *wc) {
  lufactor<double> *f = spxfactorof<double>(w);
  ASSERT_NE(f, nullptr);
  std::vector<int32_t> status(w->vstat, w->vstat + w->n + w->m);
  spxsetvstat(w, status.data(), f->basishead, nullptr);
  ASSERT_EQ(spxrefactorloop<double>(w, wc), 0);
  if (spxdualrecof(w) == nullptr) {
    ASSERT_EQ(spxallocdualrec(w), 0);
  }
  spxdualrecof(w)->fullmode = 1;
}

// The slack of row 0, basic at position 0, leaves below its lower bound 0 (value -1); the pivot
// row holds the given (variable, entry) pairs.
void leaverowzero(spxwork *w, const std::vector<std::pair<int32_t, double>> &row) {
  w->leaverow = 0;
  w->vd.xb[0] = -1.0;
  luvec<double> &pr = w->vd.pivrow;
  pr.count = static_cast<int32_t>(row.size());
  for (size_t k = 0; k < row.size(); ++k) {
    pr.idx[k] = row[k].first;
    pr.val[k] = row[k].second;
  }
}

// Three columns in one row x0 + 2 x1 + 3 x2 <= 10:
//   x0 in [0, 3], points (0,0) (1,1) (2,3) (3,7): slopes 1, 2, 4, ends 1, 2, 3;
//   x1 in [0, inf), linear cost 1;
//   x2 in [0, inf), points (0,0) (1,-1) (2,1): slopes -1, 2, the last one open to infinity.
class PwlDualHookTest : public spxmodeltest {
 protected:
  spxwork *w = nullptr;
  pwlseg *rec = nullptr;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(spxmodeltest::SetUp());
    ASSERT_NO_FATAL_FAILURE(
        load({{1, 2, 3}}, {0, 1, 0}, {0, 0, 0}, {3, 1e100, 1e100}, {'<'}, {10}));
    const double x0[] = {0, 1, 2, 3}, y0[] = {0, 1, 3, 7};
    const double x2[] = {0, 1, 2}, y2[] = {0, -1, 1};
    ASSERT_EQ(ZLVsetpwlobj(model, 0, 4, x0, y0), 0);
    ASSERT_EQ(ZLVsetpwlobj(model, 2, 3, x2, y2), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    w = build(1);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(pwlsegstate(model), 0);
    pwldualload(model);
    rec = w->pwl;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->state, 1);
  }

  // Every variable basic in some position except those given; the row copy built afterwards
  // with columns at upper negated.
  void place(const std::vector<int32_t> &status, const std::vector<int32_t> &seg,
             const std::vector<double> &dj) {
    for (int32_t j = 0; j < w->n + w->m; ++j) w->vstat[j] = status[static_cast<size_t>(j)];
    for (int32_t j = 0; j < w->n; ++j) {
      if (seg[static_cast<size_t>(j)] >= 0) pwlsegcost(w, j, seg[static_cast<size_t>(j)]);
    }
    for (int32_t j = 0; j < w->n + w->m; ++j) w->vd.dj[j] = dj[static_cast<size_t>(j)];
    if (w->rowcopy == nullptr) {
      ASSERT_EQ(spxrowcopycreate(w, &w->rowcopy, 1), 0);
    }
    spxrowcopyfill(w->rowcopy, w, 1, &wc);
    ASSERT_TRUE(spxrowcopyactive(w->rowcopy));
  }

  // The sign with which the row copy holds column j (its only entry).
  double heldsign(int32_t j) const {
    const spxrowcopy *rc = w->rowcopy;
    const int64_t p = rc->entpos[w->colbeg[j]];
    double v = rc->entval[p];
    if (v == 0) v = (static_cast<uint32_t>(rc->entcol[p]) & 0x80000000u) != 0 ? -1.0 : 1.0;
    return (v < 0) == (w->colval[w->colbeg[j]] < 0) ? 1.0 : -1.0;
  }

  void expectcopyfollowsstatuses() const {
    for (int32_t j = 0; j < w->n; ++j) {
      const int32_t st = w->vstat[j];
      if (st != VSTAT_LOWER && st != VSTAT_UPPER) continue;
      EXPECT_EQ(heldsign(j), st == VSTAT_UPPER ? -1.0 : 1.0) << "column " << j;
    }
  }
};

TEST_F(PwlDualHookTest, StartPutsAColumnWithAnOpenEndOnItsLastSegment) {
  EXPECT_EQ(rec->curseg[0], 0);
  EXPECT_EQ(rec->curseg[1], -1);
  EXPECT_EQ(rec->curseg[2], 1);
  EXPECT_DOUBLE_EQ(w->cost[2], 2.0);
  EXPECT_DOUBLE_EQ(w->lb[2], 1.0);
  EXPECT_GE(w->ub[2], 1e30);
}

// Column 0 (ends 1, 2, 3; intercepts 0, -1, -5) basic at position 0: a listed position goes onto
// the segment that holds its value, a value on a breakpoint onto the segment that ends there,
// with no tolerance; the re-placement of all positions keeps a value within 0.1 times the
// feasibility tolerance of its segment.
TEST_F(PwlDualHookTest, BasicColumnsGoOntoTheSegmentOfTheirValue) {
  struct move {
    const char *name;
    int32_t from;
    double value;
    int32_t listed, all;  // segment after pwlseglist, after pwlsegbasic
  };
  const move cases[] = {
      {"just past a breakpoint", 1, 2 + 1e-9, 2, 1},
      {"on a breakpoint", 1, 2, 1, 1},
      {"two breakpoints back", 2, 0.5, 0, 0},
      {"on the first breakpoint", 2, 1, 0, 0},
      {"beyond the range", 0, 3.5, 2, 2},
  };
  const double icpt[] = {0, -1, -5};
  const int32_t head[] = {0}, pos[] = {0};
  for (const move &c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool listed : {true, false}) {
      pwlsegcost(w, 0, c.from);
      const double offset = rec->objoffset;
      const double xb[] = {c.value};
      if (listed) {
        pwlseglist<double>(w, 1, pos, xb, head);
      } else {
        pwlsegbasic(w, xb, head);
      }
      const int32_t to = listed ? c.listed : c.all;
      EXPECT_EQ(rec->curseg[0], to);
      EXPECT_DOUBLE_EQ(rec->objoffset - offset, icpt[to] - icpt[c.from]);
      EXPECT_DOUBLE_EQ(rec->ub[0], 1.0 + to);
    }
  }
}

TEST_F(PwlDualHookTest, FeasibilityPassMovesAndFlipsByHand) {
  struct fixcase {
    const char *name;
    int32_t var, status, seg;
    double dj;
    int flag;
    int32_t wantstatus, wantseg;
    double wantdj;
    int32_t wantcount;
  };
  // Reduced costs stored as the work area keeps them (negated at upper).
  const std::vector<fixcase> table = {
      // A linear column at lower whose upper end is infinite is flipped there and counted.
      {"linear to an open end", 1, VSTAT_LOWER, -1, -0.5, 0, VSTAT_UPPER, -1, 0.5, 1},
      // -2.5 prices -1.5 on the second segment and 0.5 on the third: up to the third.
      {"up two segments", 0, VSTAT_LOWER, 0, -2.5, 0, VSTAT_LOWER, 2, 0.5, 0},
      // No segment prices positive: the upper end of the last one (finite, not counted).
      {"up to the last end", 0, VSTAT_LOWER, 0, -5, 0, VSTAT_UPPER, 2, 2, 0},
      // The last segment of x2 is open: its upper end is infinite and counted.
      {"up to an open end", 2, VSTAT_LOWER, 1, -1, 0, VSTAT_UPPER, 1, 1, 1},
      // At the upper end of the last segment with reduced cost 1: down to the lower end of the
      // third segment, whose neighbour prices -1.
      {"down from upper", 0, VSTAT_UPPER, 2, -1, 0, VSTAT_LOWER, 2, 1, 0},
      // At lower on the third segment with reduced cost 3: the second prices 1, the first 0.
      {"down at lower", 0, VSTAT_LOWER, 2, 3, 0, VSTAT_LOWER, 1, 1, 0},
      // Dual feasible at lower: nothing moves.
      {"feasible", 0, VSTAT_LOWER, 0, 0.25, 0, VSTAT_LOWER, 0, 0.25, 0},
      // At an open upper end within the tolerance: counted, kept; with flag 1 moved down.
      {"open upper end kept", 2, VSTAT_UPPER, 1, 1e-9, 0, VSTAT_UPPER, 1, 1e-9, 1},
      {"open upper end left", 2, VSTAT_UPPER, 1, -1e-9, 1, VSTAT_LOWER, 1, 1e-9, 0},
  };
  for (const fixcase &c : table) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> status = {0, 0, 0, 0};
    std::vector<int32_t> seg = {0, -1, 1};
    std::vector<double> dj = {0, 0, 0, 0};
    status[static_cast<size_t>(c.var)] = c.status;
    seg[static_cast<size_t>(c.var)] = c.seg;
    dj[static_cast<size_t>(c.var)] = c.dj;
    ASSERT_NO_FATAL_FAILURE(place(status, seg, dj));
    int32_t count = -1;
    EXPECT_EQ(pwldualfix(w, c.flag, &count), 0);
    EXPECT_EQ(count, c.wantcount);
    EXPECT_EQ(w->vstat[c.var], c.wantstatus);
    EXPECT_EQ(rec->curseg[c.var], c.wantseg);
    EXPECT_NEAR(w->vd.dj[c.var], c.wantdj, 1e-12);
    expectcopyfollowsstatuses();
  }
}

TEST_F(PwlDualHookTest, FeasibilityPassSendsARowLogicalToItsUpperEnd) {
  ASSERT_NO_FATAL_FAILURE(place({0, 0, 0, VSTAT_LOWER}, {0, -1, 1}, {0, 0, 0, -2}));
  int32_t count = -1;
  pwldualfix(w, 0, &count);
  EXPECT_EQ(w->vstat[3], VSTAT_UPPER);
  EXPECT_DOUBLE_EQ(w->vd.dj[3], 2.0);
  EXPECT_EQ(count, 1);  // the slack of a '<' row has no finite upper end
}

TEST_F(PwlDualHookTest, NormalPlacementMovesAnUpperEndToTheNextSegment) {
  ASSERT_NO_FATAL_FAILURE(place({VSTAT_UPPER, 0, VSTAT_UPPER, 0}, {1, -1, 1}, {0, 0, 0, 0}));
  pwldualnormal(model);
  // x0 at the upper end of its second segment: the lower end of the third.
  EXPECT_EQ(w->vstat[0], VSTAT_LOWER);
  EXPECT_EQ(rec->curseg[0], 2);
  EXPECT_DOUBLE_EQ(w->lb[0], 2.0);
  EXPECT_DOUBLE_EQ(w->cost[0], 4.0);
  // x2 is on its last segment: it stays.
  EXPECT_EQ(w->vstat[2], VSTAT_UPPER);
  EXPECT_EQ(rec->curseg[2], 1);
  EXPECT_EQ(rec->state, 1);
  expectcopyfollowsstatuses();
}

TEST_F(PwlDualHookTest, CostShiftRemovesTheInfeasibilityByTheSideOfTheBound) {
  ASSERT_NO_FATAL_FAILURE(place({VSTAT_LOWER, 0, 0, 0}, {0, -1, 1}, {-0.5, 0, 0, 0}));
  spxdualrec *dr = spxdualrecof(w);
  const double before = dr != nullptr ? dr->costshift[0] : 0.0;
  const double shiftobj = w->shiftobj;
  EXPECT_EQ(pwlcostshift<double>(w, 0, 0, 0.25), 0.0);  // nothing to remove
  const double s = pwlcostshift<double>(w, 0, 0, -0.5);
  EXPECT_GE(s, 0.5);
  EXPECT_LT(s, 1.0);
  EXPECT_NEAR(w->vd.dj[0], -0.5 + s, 1e-15);
  if (dr != nullptr) {
    EXPECT_NEAR(dr->costshift[0], before + s, 1e-15);
  }
  EXPECT_NEAR(w->shiftobj, shiftobj - w->lb[0] * s, 1e-15);
  EXPECT_GE(w->shiftstate, 2);
}

// A row whose only candidate has a pivot of 1e-8 against the pivot tolerance 3e-8, every
// candidate below ten times the tolerance. While rows may be rejected (full pricing), the row is
// marked rejected and nothing else changes; on the retry of a rejected row a fresh factor is asked for first, and
// after updates the primal simplex takes over (-1004). No variable enters in any case.
TEST_F(PwlDualHookTest, SmallPivotsRejectTheRowOrEndTheDualByTheRetryState) {
  struct pivotcase {
    const char *name;
    int32_t nreject;
    int32_t updates;
    int32_t request, status;
    bool rejected;
  };
  const std::vector<pivotcase> table = {
      {"rejection on, fresh factor", 0, 0, 0, 1, true},
      {"rejection on, after updates", 0, 3, 0, 1, true},
      {"retry, fresh factor", -1, 0, 5, 1, false},
      {"retry, after updates", -1, 3, 0, SPX_CYCLING, false},
  };
  for (const pivotcase &c : table) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(place({VSTAT_LOWER, VSTAT_LOWER, VSTAT_LOWER, 0}, {0, -1, 1},
                                  {1, 1, 1, 0}));
    ASSERT_NO_FATAL_FAILURE(factorforratiotest(w, &wc));
    spxfactorof<double>(w)->updcount = c.updates;
    ASSERT_EQ(luupdatecount(w), c.updates);
    w->status = 1;
    w->request = 0;
    w->pivottol = 3e-8;
    w->nreject = c.nreject;
    w->rowflag[0] = 1;
    w->bestrejectpiv = 0;
    // x1 (linear, at lower) has the pivot-row entry -1e-8.
    leaverowzero(w, {{1, -1e-8}});
    EXPECT_EQ(pwldualratio<double>(w, 0, &wc), 0);
    EXPECT_EQ(w->request, c.request);
    EXPECT_EQ(w->status, c.status);
    EXPECT_EQ(w->rowflag[0] == 5, c.rejected);
    EXPECT_LT(w->entervar, 0);
    EXPECT_EQ(w->vstat[1], VSTAT_LOWER);
    EXPECT_EQ(w->vd.dj[1], 1.0);
  }
}

// The slack of the row leaves below its lower bound 0 (infeasibility 1). Column 1 (linear, at
// lower, reduced cost 0) has the pivot-row entry -1e-8; column 0 (the term column x0) has an entry
// of magnitude 1e-9 whose sign makes it move into the piece the case names, a piece whose reduced
// cost is -1e-3 (wrong-signed). With column 1 unbounded above, its piece alone makes up the
// infeasibility: the short step shifts column 0's wrong-signed piece away before the choice. On
// its current segment that is a shift of its cost; on the segment next to it all its segments'
// reduced costs move together, no further than keeps the current one dual feasible. With column
// 1 bounded by 0.1 the step is a long one and nothing is shifted. Either way the row is then
// rejected for its small pivots. Reduced costs as stored (negated at the upper end).
TEST_F(PwlDualHookTest, ShortStepShiftsWrongSignedReducedCostsBeforeTheChoice) {
  struct shiftcase {
    const char *name;
    int32_t status0, seg0;
    double dj0, alpha0;
    double ub1;
    bool shifted;
    double lo, hi;  // the stored reduced cost of column 0 afterwards lies in [lo, hi]
  };
  const std::vector<shiftcase> table = {
      {"lower end, up its segment", VSTAT_LOWER, 0, -1e-3, -1e-9, 1e100, true, 0, 1e-3},
      {"lower end, up, long step", VSTAT_LOWER, 0, -1e-3, -1e-9, 0.1, false, -1e-3, -1e-3},
      // At the upper end of the last segment, moving down it.
      {"upper end, down its segment", VSTAT_UPPER, 2, -1e-3, -1e-9, 1e100, true, 0, 1e-3},
      // At the lower end of the second segment (slope 2) with reduced cost 1.001: the first
      // segment (slope 1) prices 0.001.
      {"lower end, down to the previous segment", VSTAT_LOWER, 1, 1.001, 1e-9, 1e100, true, 0.999,
       1.0},
      {"lower end, down, long step", VSTAT_LOWER, 1, 1.001, 1e-9, 0.1, false, 1.001, 1.001},
      // At the upper end of the first segment with reduced cost -1.001: the second prices
      // -0.001.
      {"upper end, up to the next segment", VSTAT_UPPER, 0, 1.001, 1e-9, 1e100, true, 0.999,
       1.0},
  };
  for (const shiftcase &c : table) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(place({c.status0, VSTAT_LOWER, VSTAT_LOWER, 0}, {c.seg0, -1, 1},
                                  {c.dj0, 0, 1, 0}));
    ASSERT_NO_FATAL_FAILURE(factorforratiotest(w, &wc));
    w->ub[1] = c.ub1;
    w->status = 1;
    w->request = 0;
    w->pivottol = 3e-8;
    w->nreject = 0;
    w->shiftstate = 0;
    w->bestrejectpiv = 0;
    w->rowflag[0] = 1;
    leaverowzero(w, {{0, c.alpha0}, {1, -1e-8}});
    EXPECT_EQ(pwldualratio<double>(w, 0, &wc), 0);
    EXPECT_LT(w->entervar, 0);
    EXPECT_GE(w->vd.dj[0], c.lo);
    EXPECT_LE(w->vd.dj[0], c.hi);
    EXPECT_EQ(w->shiftstate, c.shifted ? 2 : 0);
    if (c.shifted) {
      EXPECT_EQ(w->rowflag[0], 5);
    }
    EXPECT_EQ(w->vd.dj[1], 0.0);
    EXPECT_EQ(w->vstat[0], c.status0);
    EXPECT_EQ(rec->curseg[0], c.seg0);
    EXPECT_EQ(w->vstat[1], VSTAT_LOWER);
  }
}

// Row 0 of a slack basis leaves below its lower bound 0 (infeasibility 1); its pivot row holds
// x0 (linear, one nonzero) with -3e-8 and x1 (linear, 25 nonzeros, unbounded above) with -5e-7,
// both reduced costs putting their breakpoints at the step 1e4, where the step is a long one
// (neither prices within the tolerance at 0). By rate over column size x0 is chosen; its pivot is
// below ten times the pivot tolerance 2e-8 while x1's is not. While rows may be rejected, x0's
// pivot, above the tolerance itself, stands; on the retry of a rejected row x1, whose rate is more
// than ten times x0's, enters in its place. A term column elsewhere gives the work area its
// segment state.
class PwlDualPivotTest : public spxmodeltest {};

TEST_F(PwlDualPivotTest, RetryReplacesASmallPivotByTheLargestRateWithinTheBound) {
  constexpr int32_t kRows = 25;
  std::vector<std::vector<double>> a(kRows, std::vector<double>(3, 0.0));
  a[0][0] = -3e-8;
  for (int32_t i = 0; i < kRows; ++i) a[i][1] = i == 0 ? -5e-7 : 1.0;
  a[1][2] = 1.0;
  struct replacecase {
    const char *name;
    int32_t nreject;
    int32_t enters;
  };
  const std::vector<replacecase> table = {
      {"rejection on", 0, 0},
      {"retry", -1, 1},
  };
  for (const replacecase &c : table) {
    SCOPED_TRACE(c.name);
    ZLVfreemodel(model);
    model = nullptr;
    ASSERT_NO_FATAL_FAILURE(load(a, {0, 0, 0}, {0, 0, 0}, {1, 1e100, 3},
                                 std::vector<char>(kRows, '<'), std::vector<double>(kRows, 10)));
    const double px[] = {0, 1, 3}, py[] = {0, 1, 4};
    ASSERT_EQ(ZLVsetpwlobj(model, 2, 3, px, py), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    spxwork *w = build(1);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(pwlsegstate(model), 0);
    pwldualload(model);
    ASSERT_NE(w->pwl, nullptr);
    for (int32_t j = 0; j < 3; ++j) w->vstat[j] = VSTAT_LOWER;
    for (int32_t i = 0; i < kRows; ++i) w->vstat[3 + i] = i;
    ASSERT_NO_FATAL_FAILURE(factorforratiotest(w, &wc));
    w->status = 1;
    w->request = 0;
    w->pivottol = 2e-8;
    w->opttol = 1e-6;
    w->nreject = c.nreject;
    w->shiftstate = 0;
    w->bestrejectpiv = 0;
    w->rowflag[0] = 1;
    w->vd.dj[0] = 3e-4;
    w->vd.dj[1] = 5e-3;
    leaverowzero(w, {{0, -3e-8}, {1, -5e-7}});
    EXPECT_EQ(pwldualratio<double>(w, 0, &wc), 0);
    EXPECT_EQ(w->status, 1);
    EXPECT_EQ(w->vstat[c.enters], 0) << "enters at the leaving row's position";
    EXPECT_LT(w->vstat[1 - c.enters], 0);
    EXPECT_LT(w->vstat[3], 0) << "the slack of row 0 left";
  }
}

TEST(PwlSegSearchTest, TheSegmentWhereAColumnComesToRest) {
  // Slopes of one column (global segments 2..5 of a longer list); reduced cost d = 0.5 on the
  // segment of cost 1, so the segments price d - 1 + slope.
  const double slopes[] = {9, 9, 0, 1, 3, 6};
  struct searchcase {
    const char *name;
    int32_t b, c;
    double theta, alpha;
    int32_t want;
  };
  const std::vector<searchcase> table = {
      // Upwards with alpha < 0: first reduced cost >= theta*alpha - tol.
      {"up, first that prices enough", 0, 4, 1.0, -2.0, 0},
      {"up, from the second", 1, 4, 2.0, 1.0, 1},
      // Upwards with alpha >= 0: first reduced cost <= theta*alpha + tol; none: max(c, b+1).
      {"up, none", 1, 3, -1.0, -10.0, 3},
      {"up, none past the end", 2, 3, -1.0, 0.1, 3},
      // Downwards.
      {"down, alpha >= 0", 3, 0, 2.0, 1.0, 1},
      {"down, alpha < 0", 3, 0, 1.0, -1.0, 1},
      {"down, none", 3, 1, -10.0, 1.0, 0},
  };
  for (const searchcase &c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pwlsegsearch(2, c.b, c.c, slopes, c.theta, c.alpha, 0.5, 1.0, 1e-9), c.want);
  }
}

}  // namespace
}  // namespace zelvon::test
