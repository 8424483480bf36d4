// The hail-mary heuristic: nothing on a model with SOS constraints, a presolve that settles every
// column gives its point directly, every point it submits on seeded tiny models is feasible and
// repeatable from the same random state, and the search's model and environment are the same
// after the call as before (its second presolve works on a private copy).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heurhailmary.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "model/store/mdlrec.h"

namespace {

using namespace zelvon;

class HailMary : public heurtest::HeurRoot {};

int countingcb(ZLVmodel *, void *, int, void *usrdata) {
  ++*static_cast<int *>(usrdata);
  return 0;
}

TEST_F(HailMary, SosModelIsLeftAtOnce) {
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(-1, 0, 1, 'C');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 2.5});
  ZLVmodel *m = build(d);
  const int types[1] = {1}, beg[1] = {0}, ind[3] = {0, 1, 2};
  const double weight[3] = {1, 2, 3};
  ASSERT_EQ(ZLVaddsos(m, 1, 3, types, beg, ind, weight), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  brtest::rootnode r;
  mipnode *node = nullptr;
  ASSERT_NO_FATAL_FAILURE(searchwithnode(m, &r, &node));
  uint64_t rng = 7;
  const double work = r.wc.work;
  double obj = 0.0;
  ASSERT_EQ(heurhailmary(node, r.w, &rng, &obj, &r.wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(rng, 7u);
  EXPECT_EQ(r.wc.work, work);
  EXPECT_EQ(r.s->store->count, 0);
  noderelease(env, node, nullptr, NODE_GONE);
}

// x + y = 2 over binaries leaves presolve nothing to search: its point goes to the search as it
// is.
TEST_F(HailMary, PresolveThatSettlesEveryColumnGivesItsPoint) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(2, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '=', 2.0});
  ZLVmodel *m = build(d);
  brtest::rootnode r;
  mipnode *node = nullptr;
  ASSERT_NO_FATAL_FAILURE(searchwithnode(m, &r, &node));
  uint64_t rng = 7;
  double obj = 0.0;
  ASSERT_EQ(heurhailmary(node, r.w, &rng, &obj, &r.wc), 0);
  EXPECT_EQ(obj, 3.0);
  ASSERT_EQ(miphassol(r.s), 1);
  const double *x = mipincumbentx(r.s);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 1.0);
  noderelease(env, node, nullptr, NODE_GONE);
}

// What the search's model and environment hold that the second presolve could touch.
struct modelstate {
  std::vector<double> obj;
  const void *presolved;
  const void *trans;
  int32_t submiplevel;
  int32_t outputflag;
  usercallbackfn usercb;
  void *usercbdata;
  int32_t rows, cols;
  bool operator==(const modelstate &) const = default;
};

modelstate stateof(const mipsearch *s) {
  const ZLVmodel *P = s->model;
  const mdldata *data = P->data;
  modelstate st;
  st.obj.assign(data->obj, data->obj + data->numvars);
  st.presolved = P->presolved;
  st.trans = P->pretrans;
  st.submiplevel = P->env->submiplevel;
  st.outputflag = P->env->par[P_OutputFlag].i;
  st.usercb = P->env->log.usercb;
  st.usercbdata = P->env->log.usercbdata;
  st.rows = data->numconstrs;
  st.cols = data->numvars;
  return st;
}

miptest::mipdef seeded(unsigned seed) { return heurtest::seededmip(seed, seed % 2 == 0, 5, 2); }

// Seeded tiny models with the root processed: every stored point is feasible and never better
// than the optimum, the model and environment of the search are unchanged, and the same random
// state gives the same points and advances the same way.
TEST_F(HailMary, PointsAreFeasibleAndTheSearchModelStays) {
  seedcount count;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = seeded(seed);
    const auto points = miptest::feasiblepoints(d);
    int calls = 0;
    ASSERT_NO_FATAL_FAILURE(expectrepeatable(
        d, heurtest::bestof(d, points), &count,
        [&](ZLVmodel *m) { ASSERT_EQ(ZLVsetcallbackfunc(m, countingcb, &calls), 0); },
        [&](brtest::rootnode &r, double *obj, uint64_t *rng, bool *pass) {
          if (miphassol(r.s) != 0) {
            *pass = true;
            return;
          }
          const modelstate before = stateof(r.s);
          *rng = 12345 + seed;
          ASSERT_EQ(heurhailmary(r.root, r.w, rng, obj, &r.wc), 0);
          EXPECT_TRUE(stateof(r.s) == before);
        }));
  }
  EXPECT_GE(count.ran, 8);
  EXPECT_GE(count.found, 1);
}

TEST(HailMaryRules, StartsAndRoundLengths) {
  struct startcase {
    const char *name;
    double lb, ub;
    double want[3];  // rounds 0, 1, 2
  };
  const std::vector<startcase> starts = {
      {"range [-3, -1]", -3, -1, {-1, -3, -1}}, {"free column", -1e30, 1e30, {0, 0, 0}},
      {"range [2, 7]", 2, 7, {2, 2, 7}},        {"range [-4, 6]", -4, 6, {0, -4, 6}},
      {"lower bound only", 1, 1e30, {1, 1, 1}}, {"upper bound only", -1e30, -2, {-2, -2, -2}},
  };
  for (const startcase &c : starts) {
    SCOPED_TRACE(c.name);
    for (int32_t round = 0; round < 3; ++round) {
      EXPECT_EQ(heurhailmarystart(round, c.lb, c.ub), c.want[round]) << round;
    }
  }
  struct growcase {
    const char *name;
    double heuristics;
    int32_t v;
    int32_t start, grown;
  };
  const std::vector<growcase> grows = {
      {"default share: 4 and no growth", 0.05, 2, 4, 4},
      {"half: 20, two violations give 160", 0.5, 2, 20, 160},
      {"half: five violations give 100", 0.5, 5, 20, 100},
      {"half: ten violations give 60", 0.5, 10, 20, 60},
      {"half: eleven violations leave 20", 0.5, 11, 20, 20},
      {"no heuristics: 4", 0.0, 0, 4, 4},
  };
  for (const growcase &c : grows) {
    SCOPED_TRACE(c.name);
    const int32_t q0 = heurhailmaryiters(c.heuristics);
    EXPECT_EQ(q0, c.start);
    EXPECT_EQ(heurhailmarygrow(c.heuristics, q0, q0, c.v), c.grown);
  }
}

TEST_F(HailMary, EntryIsRegistered) {
  const heurrow *row = heurlookup(22);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, &heurhailmaryentry);
}

}  // namespace
